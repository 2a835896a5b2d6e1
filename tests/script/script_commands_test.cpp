// Commands of the script library: units and their AI, the world and its
// players, effect objects and areas.
#include <gtest/gtest.h>

#include <bit>

#include "script_fakes.h"
#include "support/demo_databases.h"

using namespace script_test;

namespace {

class ScriptCommands : public ::testing::Test {
protected:
    // The world gets its object before a script runs, as GetObject(1) at the start of each script
    // must find it.
    void SetUp() override {
        holder.SetWorld(&world);
        world.Add(1);
    }
    // Runs the commands as a world script on unit u (key 1).
    void RunCommands(const std::string& commands, int ticks = 1) {
        // The ASSERT leaves only this helper when the text does not compile, so the calling test
        // goes on to its own checks. One Process is enough for commands that do not wait.
        ASSERT_TRUE(Compile(holder, "GlobalVars( u : object, r : float )\nWorldScript( u = GetObject(1) " + commands +
                                        " )\n"));
        for (int i = 0; i < ticks; ++i) holder.Process();
    }

    // The world is declared before the holder and is therefore destroyed after it, since the
    // holder keeps a pointer to it.
    FakeWorld world;
    CScript holder;
};

TEST_F(ScriptCommands, MotivationModes) {
    struct Case {
        const char* commands;
        std::vector<std::string> log;
    };
    // The four bits add up to 8 + 16 + 32 + 128 = 184, so the log line reads "Remove 184".
    const std::string removed = "Remove " + std::to_string((1 << 3) | (1 << 4) | (1 << 5) | (1 << 7));
    // UMAg first removes the four modes and then adds some back by its number: 0.4 brings 7, 3 and
    // 5, 2 brings 4 as well, and 5 brings none. UMStandard and UMFear add without removing. Object
    // 9 does not exist, and the command then leaves no trace in the log.
    const Case cases[] = {
        {"UMAg(u, 5)", {removed}},
        {"UMAg(u, 0.4)", {removed, "Add 7/1", "Add 3/0", "Add 5/0"}},
        {"UMAg(u, 2)", {removed, "Add 4/1", "Add 7/0", "Add 3/0", "Add 5/0"}},
        {"UMStandard(u)", {"Add 4/0", "Add 3/0", "Add 5/0"}},
        {"UMFear(u, 0.1)", {"Add 7/1"}},
        {"UMAg(GetObject(9), 2)", {}},
    };
    for (const Case& c : cases) {
        world.log.clear();
        // Clear drops the script of the case before. The log is emptied as well, so each
        // comparison sees the commands of one case.
        holder.Clear();
        RunCommands(c.commands);
        EXPECT_EQ(world.log, c.log) << c.commands;
    }
}

TEST_F(ScriptCommands, EnemiesDamageAndEvents) {
    RunCommands("SetEnemy(u, 33) KillUnit(u) SendEvent(3, 7) InflictDamage(u, 12)");
    EXPECT_EQ(world.log, (std::vector<std::string>{"Enemies 2", "Damage object", "Value 7", "Damage server"}));
    ASSERT_EQ(world.damages.size(), 2u);
    // Damages are kept in the order of the commands, so the kill comes first and the 12 points of
    // InflictDamage second, although SendEvent ran between them.
    const ScriptDamage& kill = world.damages[0];
    // The bit patterns are compared so that even the last bit of the float has to match.
    EXPECT_EQ(std::bit_cast<uint32_t>(kill.values[1]), 0x7c23d70au);
    EXPECT_EQ(std::bit_cast<uint32_t>(kill.values[2]), 0x7c23d70au);
    EXPECT_EQ(kill.values[3], 1.0f);
    EXPECT_EQ(kill.damageType, 6);
    EXPECT_EQ(kill.factors[6], 1.0f);
    EXPECT_EQ(world.damages[1].values[2], 12.0f);
    EXPECT_EQ(world.damages[1].factors[5], 1.0f);
}

TEST_F(ScriptCommands, FileNamesStayInsideTheData) {
    // A parent step is refused with either slash, also in the middle of a path, and so are a
    // leading slash and a drive letter. Two dots inside a name, as in a..b.avi, are no parent step
    // and pass. A refused name simply leaves no log entry.
    RunCommands("AddMob(\"maps\\cave.mob\") AddMob(\"..\\secret.mob\") AddMob(\"maps/../../x\")"
                " AddMob(\"/etc/passwd\") AddMob(\"c:\\x.mob\") PlayMovie(\"intro.avi\") PlayMovie(\"a..b.avi\")");
    EXPECT_EQ(world.log, (std::vector<std::string>{"AddMob maps\\cave.mob", "PlayMovie intro.avi", "PlayMovie a..b.avi"}));
}

TEST_F(ScriptCommands, DiplomacyRoundTrip) {
    RunCommands("SetDiplomacy(1, 2, 0.5) SetDiplomacy(1, 3, 0) SetDiplomacy(1, 4, -0.1) SetDiplomacy(40, 1, -1)"
                " SetDiplomacy(1, 1, 5)");
    // A second holder reads the values back through the same world, which shows that they are kept
    // there and not in the script that set them.
    CScript reader;
    reader.SetWorld(&world);
    ASSERT_TRUE(Compile(reader, "GlobalVars( a : float, n : float, e : float, out : float )\n"
                                "WorldScript( a = GetDiplomacy(1, 2) n = GetDiplomacy(1, 3) e = GetDiplomacy(1, 4)"
                                " out = GetDiplomacy(40, 1) )\n"));
    reader.Process();
    // Only the sign of the number survives: 0.5 reads back as 1, 0 as 0 and -0.1 as -1. Player 40
    // is out of range, so setting it has no effect and reading it gives 0.
    EXPECT_EQ(GlobalFloat(reader, "a"), 1.0f);
    EXPECT_EQ(GlobalFloat(reader, "n"), 0.0f);
    EXPECT_EQ(GlobalFloat(reader, "e"), -1.0f);
    EXPECT_EQ(GlobalFloat(reader, "out"), 0.0f);
}

TEST_F(ScriptCommands, GameVariableSetToZeroIsRemoved) {
    // The variable is read between the two writes, so r shows that 3 was stored before the zero
    // took the entry out of the map.
    RunCommands("GSSetVar(0, \"gate\", 3) r = GSGetVar(0, \"gate\") GSSetVar(0, \"gate\", 0)");
    EXPECT_EQ(GlobalFloat(holder, "r"), 3.0f);
    EXPECT_EQ(world.vars.count("gate"), 0u);
}

TEST_F(ScriptCommands, LootMoneyBetweenCampaignParties) {
    // An item of the demo data travels with the loot.
    ASSERT_TRUE(testing_support::LoadDemoDatabases());
    CParty own, camp;
    own.Create();
    camp.Create();
    own.SetMoney(50);
    camp.SetMoney(10);
    world.ownParty = &own;
    world.parties = {{"camp", &camp}, {"own", &own}};
    // The source party is named before the target. Adding leaves the source its money, so two
    // valid calls bring 10 + 50 + 50 = 110.
    RunCommands("AddLoot(0, \"own\", \"camp\") AddLoot(1, \"own\", \"camp\") AddLoot(5, \"own\", \"camp\")");
    EXPECT_EQ(camp.GetMoney(), 110) << "player 1 exists, player 5 does not";
    own.AddItem(own.GetItemManager()->CreateItem("salve flask"), false, true);
    ASSERT_EQ(own.Inventory().size(), 1u);
    holder.Clear();
    // Copying replaces where adding piles up: the target's 110 becomes the source's 50, and the
    // source still has its item afterwards.
    RunCommands("CopyLoot(0, \"own\", \"camp\")");
    EXPECT_EQ(camp.GetMoney(), 50);
    EXPECT_EQ(camp.Inventory().size(), 1u);
    holder.Clear();
    RunCommands("CopyLoot(0, \"camp\", \"camp\")");
    EXPECT_EQ(camp.GetMoney(), 50);
    EXPECT_TRUE(camp.Inventory().empty()) << "the target's items go before the source's are added";
    EXPECT_EQ(own.Inventory().size(), 1u);

    // The parties give up their items before the databases those items were created from are
    // cleared.
    own.Reset(true);
    camp.Reset(true);
    testing_support::ClearDemoDatabases();

    std::string member;
    // The name is split at the first "::" only, so the rest may contain another one. A plain name
    // belongs to the own party, and so does one whose prefix, like "stored", matches no listed
    // party.
    EXPECT_EQ(holder.FindPartyOfName(0, "hero", member), &own);
    EXPECT_EQ(member, "hero");
    EXPECT_EQ(holder.FindPartyOfName(0, "stored::a::b", member), &own);
    EXPECT_EQ(member, "a::b");
    EXPECT_EQ(holder.FindPartyOfName(0, "camp::x", member), &camp);
    EXPECT_EQ(member, "x");
}

TEST_F(ScriptCommands, FlagCommandsToggleTheirBits) {
    RunCommands("HideObject(u, 1) BlockUnit(u, 1) r = IsUnitBlocked(u)");
    // Each command owns one bit, 0x800000 and 0x10000. Clearing them must bring the flags back to
    // exactly 0.
    EXPECT_EQ(world.objects[1]->GetFlags(), 0x810000u);
    EXPECT_EQ(GlobalFloat(holder, "r"), 1.0f);
    holder.Clear();
    RunCommands("HideObject(u, 0) BlockUnit(u, 0)");
    EXPECT_EQ(world.objects[1]->GetFlags(), 0u);
}

TEST_F(ScriptCommands, MovingPointLightArrivesThenGoes) {
    RunCommands("CreatePointLight(4, 0, 0, 0, 5, 255, 255, 255) MovePointLight(4, 10, 0, 0, 10, 1)");
    const CGameObject* light = holder.GetPointLight(0).light.Get();
    ASSERT_NE(light, nullptr);
    const auto* fake = static_cast<const FakeObject*>(light);
    // The move of 10 units takes 10 ticks, so the tick that starts it already brings the light to
    // 1. After nine more it stands at 10 and still exists; it is removed one tick later, and the
    // pointer must not be used after that.
    EXPECT_FLOAT_EQ(fake->position[0], 1.0f);
    for (int i = 0; i < 9; ++i) holder.Process();
    EXPECT_FLOAT_EQ(fake->position[0], 10.0f);
    EXPECT_EQ(holder.GetPointLight(0).light.Get(), light);
    holder.Process();
    EXPECT_TRUE(holder.GetPointLight(0).light.IsEmpty());
    EXPECT_TRUE(world.liveEffects.empty());
}

TEST_F(ScriptCommands, PointLightWithTheSameIdTakesItsSlot) {
    // The second light 4 replaces the first in slot 0, and 6 takes slot 1. Deleting 4 frees slot
    // 0, which 8 then gets, so two effects are alive at the end.
    RunCommands("CreatePointLight(4, 0, 0, 0, 5, 0, 0, 0) CreatePointLight(4, 1, 0, 0, 5, 0, 0, 0)"
                " CreatePointLight(6, 0, 0, 0, 5, 0, 0, 0) DeletePointLight(4) CreatePointLight(8, 0, 0, 0, 5, 0, 0, 0)");
    EXPECT_EQ(holder.GetPointLight(0).id, 8);
    EXPECT_EQ(holder.GetPointLight(1).id, 6);
    EXPECT_EQ(world.liveEffects.size(), 2u);
}

TEST_F(ScriptCommands, ParticleLifetimeEndsTheSource) {
    RunCommands("CreateParticleSource(3, 0, 0, 0, 1, \"SPARKS\") CreateParticleSource(4, 0, 0, 0, 1, \"none\")");
    // The unknown effect "none" makes no source, so only the first command leaves one.
    ASSERT_EQ(holder.GetParticleSources().size(), 1u);
    // A lifetime of 1 lasts 20 ticks. The script's own tick and these 19 leave the source alive,
    // and the next one removes it.
    for (int i = 0; i < 19; ++i) holder.Process();
    EXPECT_EQ(holder.GetParticleSources().size(), 1u);
    holder.Process();
    EXPECT_TRUE(holder.GetParticleSources().empty());
    EXPECT_TRUE(world.liveEffects.empty());
}

TEST_F(ScriptCommands, AutomaticIdsCountDownFromMinusTwo) {
    // An id of -1 asks for an automatic one. The particle source gets -2 and the lightning after
    // it -3, so those two count together, while the sound source starts at -2 again. The two
    // lightnings with id 5 both stay, because an equal id does not replace here.
    RunCommands("CreateParticleSource(-1, 0, 0, 0, 1, \"fire\") CreateLightning(-1, 0, 0, 0, 1, 1, 1, 1)"
                " CreateLightning(5, 0, 0, 0, 1, 1, 1, 1) CreateLightning(5, 0, 0, 0, 1, 1, 1, 1)"
                " CreateFXSource(-1, 0, 0, 0, 1, 1, \"wind\")");
    EXPECT_EQ(holder.GetParticleSources().front().id, -2);
    ASSERT_EQ(holder.GetLightnings().size(), 3u);
    EXPECT_EQ(holder.GetLightnings().front().id, -3);
    EXPECT_EQ(holder.GetSoundSources().front().id, -2);
    holder.Clear();
    RunCommands("DeleteLightning(5)");
    EXPECT_TRUE(holder.GetLightnings().empty());
}

TEST_F(ScriptCommands, AreaEdges) {
    RunCommands("AddRoundToArea(1, 0, 0, 5) AddRectToArea(2, 0, 0, 10, 10)");
    struct Case {
        int32_t area;
        float x, y;
        int32_t inside;
    };
    // The circle leaves its edge out: x = 5 with radius 5 is outside and 4.99 inside. The
    // rectangle includes its edges, so both 0, 0 and 10, 10 are inside.
    const Case cases[] = {{1, 5, 0, 0}, {1, 4.99f, 0, 1}, {2, 10, 10, 1}, {2, 0, 0, 1}, {2, 10.01f, 5, 0}, {3, 0, 0, 0}};
    for (const Case& c : cases) EXPECT_EQ(holder.IsInArea(c.area, c.x, c.y), c.inside) << c.area << " " << c.x;
    EXPECT_EQ(holder.GetAreas().size(), 3u) << "asking for an unknown area makes it";
}

}  // namespace
