// Scripts on the world server: the commands reach its players, relations,
// clock and units with their AI, objects it removes leave every script
// variable, and the demo zone's script runs on the zone's own objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <set>

#include "ai/motivations.h"
#include "party/campaign.h"
#include "rpg/item_database.h"
#include "rpg/lever_database.h"
#include "rpg/spell_database.h"
#include "world/game_state_vars.h"
#include "server/world_server_scripts.h"
#include "support/demo_databases.h"
#include "support/fatal_trap.h"
#include "support/script_generator.h"
#include "rpg/perk_database.h"
#include "units/unit.h"
#include "units/unit_ai_host.h"
#include "rpg/unit_database.h"
#include "units/unit_server.h"
#include "world/lever_object.h"
#include "units/mob_file.h"
#include "units/mob_loader.h"
#include "world/world_effects.h"
#include "units/zone_objects.h"
#include "world_server_support.h"

namespace server_testing {
namespace {

using namespace link_packets;

const std::filesystem::path kDemoZone = std::filesystem::path(DM_DEMO_DATA_DIR) / "maps" / "fenbridge.mob";

// Units of the test are made with the program's server part and its AI.
struct ScriptsProgramUnitParts {
    ScriptsProgramUnitParts() : previous(CServerSpecificManager::SetUnitPartMaker(&MakeUnitServerPart)) {}
    ~ScriptsProgramUnitParts() { CServerSpecificManager::SetUnitPartMaker(previous); }
    CServerSpecificManager::PartMaker previous;
};

CUnitAI* AIOf(CGameObject* object) {
    auto* unit = dynamic_cast<CUnit*>(object);
    auto* part = unit ? dynamic_cast<CUnitServer*>(unit->GetUnitSpecific()) : nullptr;
    return part ? GetUnitAI(*part) : nullptr;
}

CGameObject* GlobalObject(const CScript& holder, const std::string& name) {
    const int32_t index = holder.GetGlobals().FindInKind(script_kind::kObject, name);
    return index < 0 ? nullptr : holder.GetGlobals().objectValues[static_cast<size_t>(index)].Get();
}

float GlobalFloat(const CScript& holder, const std::string& name) {
    const int32_t index = holder.GetGlobals().FindInKind(script_kind::kFloat, name);
    return index < 0 ? -12345.0f : holder.GetGlobals().floatValues[static_cast<size_t>(index)];
}

// Whether a link's outgoing bytes hold the packet bytes.
bool Contains(const CMemoryStream& out, const std::vector<uint8_t>& bytes) {
    const auto* data = static_cast<const uint8_t*>(out.GetData());
    return std::search(data, data + out.GetSize(), bytes.begin(), bytes.end()) != data + out.GetSize();
}

class WorldServerScripts : public testing::Test {
protected:
    void SetUp() override {
        f.StartZone();
        ASSERT_NE(f.Link(), nullptr);
        f.Link()->SetState(CPlayerServer::kInZone);
    }
    void TearDown() override {
        ClearUnits();
        GetCampaign().Clear();  // scripts may have changed the campaign's parties
    }
    void ClearUnits() {
        f.server.ClearWorld();
        for (CUnit* unit : units) unit->Release();
        units.clear();
    }
    CUnit* MakeUnit(int32_t player, int32_t key = -1) {
        auto* unit = dynamic_cast<CUnit*>(f.server.GetMapObjectManager()->RegisterInstant(CUnit::kHuman, key));
        EXPECT_NE(unit, nullptr);
        unit->AddRef();
        unit->SetPlayerNumber(player);
        f.server.AddObject(unit);
        units.push_back(unit);
        return unit;
    }
    // Compiles a world script into the run-time holder and runs one step
    // without flushing the links.
    void Run(const std::string& text) {
        std::string source = text;
        ASSERT_EQ(Scripts().LoadSource(source, 1), 1) << Scripts().GetErrorText();
        f.server.Step(false);
    }
    CScript& Scripts() { return f.server.GetScripts().GetRunTimeScript(); }

    ScriptsProgramUnitParts parts;
    ServerFixture f;
    std::vector<CUnit*> units;
};

// The menu scene's storms and the screens' day light: the night flag with
// its transition time, which every player's next time update carries.
TEST_F(WorldServerScripts, NightModeKeepsItsTransitionAndResendsTheTime) {
    CPlayer& player = *f.Player();
    player.SetPendingUpdates(0);
    f.server.SetNightMode(true, 20.0f);
    EXPECT_TRUE(f.server.IsNightMode());
    EXPECT_EQ(f.server.GetNightTransition(), 20.0f);
    EXPECT_EQ(player.GetPendingUpdates(), kUpdateTime);
    f.server.SetNightMode(false, 0.0f);
    EXPECT_FALSE(f.server.IsNightMode());
    EXPECT_EQ(f.server.GetNightTransition(), 0.0f);
}

TEST_F(WorldServerScripts, PlayersRelationsAndClock) {
    f.Link()->Outgoing().Clear();
    Run("GlobalVars( ally : float, enemy : float, gate : float, money : float )\n"
        "WorldScript( SetDiplomacy(0, 1, 0.5) SetDiplomacy(0, 2, -1) ally = GetDiplomacy(0, 1)"
        " enemy = GetDiplomacy(0, 2) GSSetVar(0, \"gate\", 3) gate = GSGetVar(0, \"gate\")"
        " GiveMoney(0, 25) GiveMoney(4, 25) money = GetMoney(0) SendEvent(3, 7) PlayMusic(0, \"fen\")"
        " SetWind(0, 1, 0, 5) FixWorldTime(6) )\n");
    CPlayer& player = *f.Player();
    EXPECT_EQ(GlobalFloat(Scripts(), "ally"), 1.0f);
    EXPECT_EQ(GlobalFloat(Scripts(), "enemy"), -1.0f);
    EXPECT_EQ(f.server.GetRelations().GetRelation(0, 2), 2);
    EXPECT_EQ(GlobalFloat(Scripts(), "gate"), 3.0f);
    EXPECT_EQ(player.GetParty().Vars().GetVar("gate"), 3.0f);
    EXPECT_EQ(GlobalFloat(Scripts(), "money"), 25.0f) << "player 4 does not exist";
    EXPECT_FLOAT_EQ(f.server.GetWindStrength(), 1.0f);
    EXPECT_NE(player.GetPendingUpdates() & (kUpdateWind | kUpdateTime), 0);
    EXPECT_NEAR(f.server.GetHour(), 6.0f, 1e-4f);

    const CMemoryStream& out = f.Link()->Outgoing();
    EXPECT_TRUE(Contains(out, {kServerValue, 0, 7, 0, 0, 0})) << "the value goes, the event number does not";
    EXPECT_TRUE(Contains(out, {kPartyVariable, 'g', 'a', 't', 'e', 0}));
    EXPECT_TRUE(Contains(out, {kMusic, 'f', 'e', 'n', 0}));

    const int32_t count = player.GetParty().Vars().GetCount();
    Run("WorldScript( GSSetVar(0, \"gate\", 0) )\n");
    EXPECT_EQ(player.GetParty().Vars().GetCount(), count - 1) << "the value 0 removes the variable";
}

TEST_F(WorldServerScripts, UnitsTakeOrdersMotivationsAndOwners) {
    CUnit* unit = MakeUnit(1);
    ASSERT_NE(AIOf(unit), nullptr);
    const std::string key = std::to_string(unit->GetKey());
    Run("GlobalVars( u : object, mine : object, count : float )\n"
        "WorldScript( u = GetObject(" + key + ") UMAg(u, 2) UMPatrol(u) UMPatrolAddPoint(u, 10, 10)"
        " UMPatrolAddPointLook(u, 1.5, 30, 2) UMPatrolAddPoint(u, 20, 10) SetEnemy(u, 33)"
        " AddUnitUnderControl(0, u) mine = GetUnitOfPlayer(0, 0) count = GroupSize(GetPlayerUnits(1))"
        " SetCP(u, 5, 6, 0) )\n");
    CUnitAI& ai = *AIOf(unit);
    for (int32_t kind : {CMotivation::kAggression, CMotivation::kFear, CMotivation::kSuspection,
                         CMotivation::kCorpseWatcher, CMotivation::kPatrol})
        EXPECT_NE(ai.FindMotivation(kind), nullptr) << kind;
    auto* patrol = dynamic_cast<CMotivationPatrol*>(ai.FindPatrolMotivation());
    ASSERT_NE(patrol, nullptr);
    ASSERT_EQ(patrol->points.size(), 2u);
    ASSERT_EQ(patrol->points[0].steps.size(), 1u);
    EXPECT_FLOAT_EQ(patrol->points[0].steps[0].angle, 1.5f);
    EXPECT_EQ(patrol->points[0].steps[0].turn, std::bit_cast<int32_t>(2.0f)) << "the value's bit pattern";
    EXPECT_FLOAT_EQ(patrol->points[0].steps[0].wait, 30.0f);
    EXPECT_EQ(unit->GetEnemyMask() & 2, 2);
    EXPECT_EQ(unit->GetPlayer(), f.Player());
    EXPECT_EQ(GlobalObject(Scripts(), "mine"), unit);
    EXPECT_EQ(GlobalFloat(Scripts(), "count"), 1.0f);
    EXPECT_EQ(unit->Position(), CVector(5.0f, 6.0f, 0.0f)) << "without a map the unit just moves";

    // The order as the script gives it, before the unit's own step.
    std::string order = "WorldScript( MoveToPoint(GetObject(" + key + "), 12, 14) )\n";
    ASSERT_EQ(Scripts().LoadSource(order, 1), 1);
    Scripts().Process();
    EXPECT_EQ(ai.GetOrderMode(), CUnitAI::kMoveOrder);

    Run("WorldScript( UMAg(GetObject(" + key + "), 5) RemoveUnitFromControl(0, GetObject(" + key + ")) )\n");
    for (int32_t kind : {CMotivation::kAggression, CMotivation::kFear, CMotivation::kSuspection,
                         CMotivation::kCorpseWatcher})
        EXPECT_EQ(ai.FindMotivation(kind), nullptr) << kind;
    EXPECT_NE(ai.FindMotivation(CMotivation::kPatrol), nullptr);
    EXPECT_EQ(unit->GetPlayer(), nullptr);
}

TEST_F(WorldServerScripts, AlarmsAreTheWorldServersSlots) {
    Run("GlobalVars( raised : float, quiet : float, x : float, y : float )\n"
        "WorldScript( InvokeAlarm(2, 5, 6) raised = IsAlarm(2) quiet = IsAlarm(1)"
        " x = AlarmPosX(1.6) y = AlarmPosY(2) )\n");
    EXPECT_EQ(f.server.GetAlarm(2).active, 1);
    EXPECT_EQ(f.server.GetAlarm(2).tick, f.server.GetTick());
    EXPECT_EQ(GlobalFloat(Scripts(), "raised"), 1.0f);
    EXPECT_EQ(GlobalFloat(Scripts(), "quiet"), 0.0f);
    EXPECT_EQ(GlobalFloat(Scripts(), "x"), 5.0f) << "the slot is rounded";
    EXPECT_EQ(GlobalFloat(Scripts(), "y"), 6.0f);
}

// The texts the world server's services build (hero placement, briefings,
// lightning) run in its own holders.
TEST_F(WorldServerScripts, TheServicesTextsRunInTheServersHolders) {
    IServerScriptHost* host = f.server.GetScriptHost();
    ASSERT_EQ(host, &f.server.GetScripts());
    std::string message;
    EXPECT_TRUE(host->RunWorldScriptText("WorldScript( GSSetVar(0, \"lit\", 2) )\n", true, &message)) << message;
    EXPECT_EQ(f.Player()->GetParty().Vars().GetVar("lit"), 2.0f) << "run now";
    EXPECT_FALSE(host->RunWorldScriptText("WorldScript( NoSuchCommand( )\n", true, &message));
    EXPECT_FALSE(message.empty());

    EXPECT_TRUE(host->RunZoneScriptText("WorldScript( GSSetVar(0, \"zoned\", 3) )\n"));
    EXPECT_EQ(f.Player()->GetParty().Vars().GetVar("zoned"), 0.0f) << "queued for the zone holder's next tick";
    host->ProcessZoneScript();
    EXPECT_EQ(f.Player()->GetParty().Vars().GetVar("zoned"), 3.0f);
}

TEST_F(WorldServerScripts, RemovedObjectsLeaveEveryScriptVariable) {
    CUnit* unit = MakeUnit(1);
    const std::string key = std::to_string(unit->GetKey());
    Run("GlobalVars( u : object, g : group, size : float )\n"
        "WorldScript( u = GetObject(" + key + ") AddObject(g, u) Sleep(1) RemoveObjectFromServer(u)"
        " size = GroupSize(g) )\n");
    EXPECT_EQ(GlobalObject(Scripts(), "u"), unit);
    const int32_t before = unit->GetRefCount();
    f.server.Step(false);
    EXPECT_EQ(f.server.GetObjectByKey(unit->GetKey()), nullptr);
    EXPECT_EQ(GlobalObject(Scripts(), "u"), nullptr);
    EXPECT_EQ(GlobalFloat(Scripts(), "size"), 0.0f);
    EXPECT_EQ(unit->GetRefCount(), before - 3) << "the table's, the variable's and the group's references";
}

TEST_F(WorldServerScripts, RandomScriptsRunBoundedTicksOnTheServer) {
    testing_support::ScriptGenerator generator(1213);
    for (int round = 0; round < 24; ++round) {
        ClearUnits();
        for (int32_t key = 1; key <= 4; ++key) ASSERT_NE(MakeUnit(key % 2, key), nullptr);
        std::string text = generator.Text();
        ASSERT_EQ(Scripts().LoadSource(text, 1), 1) << Scripts().GetErrorText() << " in\n" << text;
        const std::string end = testing_support::FatalTextOf([&] {
            for (int tick = 0; tick < 25; ++tick) f.server.Step(false);
        });
        EXPECT_TRUE(end == "<none>" || end == "KillScript command not allowed here") << end << " in\n" << text;
    }
}

// The demo zone loaded into the world server as zone loading will: every
// object entry made and filed, the script compiled into the zone holder.
class ServerLoadTarget : public IZoneLoadTarget {
public:
    explicit ServerLoadTarget(CWorldServer& server) : m_server(server) {}
    void SetWorldTime(float hour) override { m_server.SetWorldTime(hour); }
    void SetWind(const CVector& direction, float strength) override { m_server.SetWind(direction, strength); }
    void SetRelation(int32_t i, int32_t j, int32_t relation) override {
        m_server.GetRelations().SetRelation(i, j, relation, &m_server);
    }
    int32_t CreateMapObject(CMobEntry& entry) override {
        // Lights, sounds and particles wait for the effect manager.
        auto* placed = dynamic_cast<CMobObject*>(&entry);
        if (!placed) return -1;
        CMapObject* made =
            MakeZoneObject(m_server, *placed, m_server.GetRelations().GetHostileMask(placed->playerNumber));
        if (!made) return -1;
        m_server.AddObject(made);
        return made->GetKey();
    }
    void SetBehaviours(CMapObject*, const std::array<CUnitAISetup, 5>&) override {}
    void ShowProgressMovie(int32_t) override {}
    void LoadZoneScript(std::string& text) override { compiled = m_server.GetScripts().LoadZoneScript(text); }

    int32_t compiled = -1;

private:
    CWorldServer& m_server;
};

class DemoZoneScript : public WorldServerScripts {
protected:
    void SetUp() override {
        ASSERT_TRUE(testing_support::LoadDemoDatabases());
        GetLeverDatabase().LoadLeverDatabase(testing_support::DemoResourcesFolder());
        WorldServerScripts::SetUp();
        ServerLoadTarget target(f.server);
        ASSERT_TRUE(LoadMobFile(kDemoZone, target, false));
        ASSERT_EQ(target.compiled, 1) << Zone().GetErrorText() << " at line " << Zone().GetErrorLine();
        f.server.SetRunZoneScript(true);
    }
    void TearDown() override {
        WorldServerScripts::TearDown();
        GetLeverDatabase().Clear();
        GetItemDatabase().Clear();
        GetSpellDatabase().Clear();
        GetUnitDatabase().Clear();
        GetPerkDatabase().Clear();
    }
    CScript& Zone() { return f.server.GetScripts().GetZoneScript(); }
    float Var(const std::string& name) { return f.Player()->GetParty().Vars().GetVar(name); }
};

TEST_F(DemoZoneScript, PatrolGateAndQuest) {
    auto* sluice = dynamic_cast<CLeverObject*>(f.server.GetObjectByKey(MakeNameId("Sluice lever")));
    auto* gate = dynamic_cast<CLeverObject*>(f.server.GetObjectByKey(MakeNameId("Flood gate")));
    ASSERT_NE(sluice, nullptr);
    ASSERT_NE(gate, nullptr);
    // The party's hero on the meadow: the zone tells what happens in it
    // while the party is there.
    CPlayer* player = f.Player();
    ASSERT_NE(player, nullptr);
    CPartyMember* member = player->GetParty().AddMember("Hero", "Human Hero", "");
    ASSERT_NE(member, nullptr);
    std::vector<CPartyMember*> members = {member};
    f.server.PlaceHeroes(player, members, CVector(46.0f, 42.0f, 0.0f), CQuaternion(), nullptr);
    f.Tick();
    f.Tick();
    EXPECT_EQ(GlobalObject(Zone(), "gate"), gate);

    // The hound's patrol round the fire, with the unit's standard drives.
    CUnitAI* hound = AIOf(f.server.GetObjectByKey(102));
    ASSERT_NE(hound, nullptr);
    auto* patrol = dynamic_cast<CMotivationPatrol*>(hound->FindPatrolMotivation());
    ASSERT_NE(patrol, nullptr);
    EXPECT_EQ(patrol->points.size(), 3u);
    EXPECT_EQ(patrol->points.back().steps.size(), 1u);
    EXPECT_NE(hound->FindMotivation(CMotivation::kAggression), nullptr);

    // The zone has handed the party its quest, the task open, under the
    // names the quest log reads. Nothing opens the gate until someone pulls
    // the lever.
    EXPECT_EQ(Var("q.gz1g.q_sluice"), 1.0f);
    for (int i = 0; i < 5; ++i) f.Tick();
    EXPECT_EQ(gate->GetState(), 0);
    EXPECT_EQ(Var("q.gz1g.q_sluice.1"), 1.0f);
    sluice->SetState(1, -1);
    f.Tick();
    EXPECT_EQ(gate->GetState(), 1);
    f.Tick();
    EXPECT_NE(f.console.find("The flood gate opens.\n"), std::string::npos);
    // The water's roar and the spray over the gate are world effects.
    CEffectSound* roar = nullptr;
    CEffectParticle* spray = nullptr;
    for (auto& [key, effect] : f.server.GetEffects()) {
        if (auto* sound = dynamic_cast<CEffectSound*>(effect)) roar = sound;
        if (auto* particle = dynamic_cast<CEffectParticle*>(effect)) spray = particle;
    }
    ASSERT_NE(roar, nullptr);
    ASSERT_NE(spray, nullptr);
    EXPECT_EQ(roar->GetSampleName(), "nature\\sluice.wav");
    EXPECT_EQ(spray->GetPosition(), CVector(116.0f, 66.0f, 0.5f));

    // The open gate is the task done, and with it the quest.
    EXPECT_EQ(Var("q.gz1g.q_sluice.1"), 2.0f);
    EXPECT_EQ(Var("q.gz1g.q_sluice"), 2.0f);
    // Still running: the camp fight's script, waiting for its first fallen,
    // and what the toll hut quest needs (the heroes, kept up to date, and
    // the quest's script, waiting for a hero in the yard).
    const auto running = [this] {
        std::multiset<std::string> names;
        for (const CScriptInstance& instance : Zone().GetInstances()) {
            std::string name = instance.name;
            // Scripts compiled later carry their compile's number before the name.
            if (!name.empty() && name[0] == '!') name = name.substr(name.find('!', 1) + 1);
            names.insert(name);
        }
        return names;
    };
    EXPECT_EQ(running(), (std::multiset<std::string>{"FirstBlood", "KnowHeroes", "TollHutReached"}));

    // The hound leaves the zone, and the script's variable with it; the camp
    // fight counts it as fallen.
    f.server.RemoveObject(102);
    EXPECT_EQ(GlobalObject(Zone(), "hound"), nullptr);
    f.Tick();
    EXPECT_EQ(Var("fenbridge.camp"), 1.0f);
    EXPECT_EQ(running(), (std::multiset<std::string>{"KnowHeroes", "TollHutReached"}))
        << "the camp fight has finished";
}

}  // namespace
}  // namespace server_testing
