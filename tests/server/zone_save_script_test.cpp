// A zone saved and restored with a player present goes on as the saved one:
// its zone script keeps running (its handlers still fire on what happens in
// the restored zone) and its objects reach the player's client as before.
// The demo zone Reedmarsh: its script marks the first hound's death, and once
// both hounds are down and the weir lever is pulled it tells the player's
// interface that the campaign has ended.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "ai/ai_archive_services.h"
#include "core/memory_stream.h"
#include "core/random.h"
#include "platform/crt_rand.h"
#include "party/player.h"
#include "script/script.h"
#include "server/world_server_scripts.h"
#include "units/unit.h"
#include "units/unit_server.h"
#include "rpg/item.h"
#include "world/game_state_vars.h"
#include "world/lever_object.h"
#include "demo_resources.h"
#include "world_server_support.h"

namespace {

constexpr int32_t kWeirLever = 1204018077;
constexpr int32_t kHoundA = 200;
constexpr int32_t kHoundB = 201;

// The offset of the first byte in which two saves differ (the shorter one's
// end when one is the other's start), or -1 when they are the same.
int32_t FirstScriptDifference(const CMemoryStream& a, const CMemoryStream& b) {
    const int32_t size = std::min(a.GetSize(), b.GetSize());
    const auto at = std::mismatch(a.GetData(), a.GetData() + size, b.GetData());
    if (at.first != a.GetData() + size) return static_cast<int32_t>(at.first - a.GetData());
    return a.GetSize() == b.GetSize() ? -1 : size;
}

class ZoneSaveScriptTest : public server_testing::DemoContentTest {
protected:
    static std::unique_ptr<server_testing::ServerFixture> MakeServer() { return server_testing::MakeDemoZoneServer(); }
    // Reedmarsh entered as in a new game, its script running, two ticks on;
    // null when the zone does not load.
    static std::unique_ptr<server_testing::ServerFixture> EnterReedmarsh() {
        auto made = MakeServer();
        const std::string name = "Reedmarsh";
        if (made->server.NewZone("reedmarsh.mpr", "reedmarsh.mob", &name) != 1) return nullptr;
        made->server.SetRunZoneScript(true);
        made->StartZone();
        Play(*made, 2);
        return made;
    }
    // Ticks; the client answers each zone description with its "ready".
    static void Play(server_testing::ServerFixture& f, int ticks) {
        for (int i = 0; i < ticks; ++i) {
            CPlayerServer* link = f.Link();
            ASSERT_NE(link, nullptr) << f.console;
            if (link->GetState() == CPlayerServer::kDescriptionSent) {
                f.client.SendReady();
                f.client.Flush();
            }
            f.Tick();
        }
    }
    static bool Created(const server_testing::ServerFixture& f, int32_t key) {
        const auto& created = f.clientWorld.created;
        return std::find(created.begin(), created.end(), key) != created.end();
    }
    static void Run(server_testing::ServerFixture& f, const std::string& text) {
        std::string message;
        ASSERT_TRUE(f.server.GetScripts().RunWorldScriptText(text, true, &message)) << message;
    }
    // The zone saved and read back into a new server whose player is already
    // there, as a loaded game; null when the save does not load.
    static std::unique_ptr<server_testing::ServerFixture> Restore(server_testing::ServerFixture& original) {
        CMemoryStream save;
        save.SetVersion(116);
        original.server.WriteSave(save);
        auto restored = MakeServer();
        restored->StartZone();
        save.Seek(0);
        if (restored->server.LoadSave(save, nullptr) != 1) return nullptr;
        return restored;
    }
    // The new game's hero placed on the knoll by the weir: the zone tells
    // what happens in it while the party stands there.
    static void PlaceHero(server_testing::ServerFixture& f) {
        CPlayer* player = f.Player();
        ASSERT_NE(player, nullptr);
        CPartyMember* member = player->GetParty().AddMember("Hero", "Human Hero", "");
        ASSERT_NE(member, nullptr);
        std::vector<CPartyMember*> members = {member};
        f.server.PlaceHeroes(player, members, CVector(96.0f, 36.0f, 0.0f), CQuaternion(), nullptr);
        ASSERT_EQ(player->GetUnits().size(), 1u);
    }
    static bool IsDead(server_testing::ServerFixture& f, int32_t key) {
        auto* unit = dynamic_cast<CUnit*>(f.server.GetObjectByKey(key));
        return unit && unit->IsDead();
    }
};

TEST_F(ZoneSaveScriptTest, TheRestoredZonesScriptStillAnswersAndItsLeverReachesTheClient) {
    // Reedmarsh played for a while with its player, then saved.
    auto original = MakeServer();
    const std::string name = "Reedmarsh";
    ASSERT_EQ(original->server.NewZone("reedmarsh.mpr", "reedmarsh.mob", &name), 1);
    const CScript& script = original->server.GetScripts().GetZoneScript();
    ASSERT_TRUE(script.IsEnabled()) << script.GetErrorText() << " on line " << script.GetErrorLine();
    original->StartZone();
    original->server.SetRunZoneScript(true);
    PlaceHero(*original);
    Play(*original, 10);

    // Restored into a server whose player is already there, as a loaded game.
    auto restored = Restore(*original);
    ASSERT_NE(restored, nullptr);
    server_testing::ServerFixture& f = *restored;
    // The client looks at the weir: the lever, far from the zone's corner,
    // is among what the server sends around the view.
    f.clientOwner.viewX = 92.0f;
    f.clientOwner.viewY = 40.0f;
    Play(f, 5);
    EXPECT_TRUE(Created(f, kWeirLever)) << "the weir lever reaches the client";
    EXPECT_TRUE(Created(f, kHoundA));

    // The first hound falls: the script marks it in the party's variable.
    ASSERT_FALSE(f.Player()->GetUnits().empty()) << "the hero is back with the loaded game";
    CPlayer* player = f.Player();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->GetParty().Vars().GetVar("reedmarsh.hounds"), 0.0f);
    Run(f, "WorldScript( InflictDamage( GetObjectByID( \"200\" ), 10000 ) )");
    Play(f, 5);
    ASSERT_TRUE(IsDead(f, kHoundA));
    EXPECT_EQ(player->GetParty().Vars().GetVar("reedmarsh.hounds"), 1.0f) << "the restored script marked the death";

    // Both hounds down and the weir pulled: the campaign's end is told.
    Run(f, "WorldScript( InflictDamage( GetObjectByID( \"201\" ), 10000 ) )");
    Play(f, 5);
    ASSERT_TRUE(IsDead(f, kHoundB));
    EXPECT_TRUE(f.clientWorld.commands.empty()) << "not before the weir is open";
    Run(f, "WorldScript( SwitchLeverState( GetObjectByName( \"Weir lever\" ), 1 ) )");
    Play(f, 20);
    EXPECT_EQ(f.clientWorld.commands, std::vector<std::string>{"endofgame"});
}

// The hunt, under the name the quest log reads ("q." + zone + "." + quest),
// comes with the warden's talk and with the zone, a task for each hound.
// Each hound down is its task done; both down, the hunt is done, and only
// while the party has it.
TEST_F(ZoneSaveScriptTest, EachHoundDownIsATaskAndBothCompleteTheHuntOnlyWhenThePartyHasIt) {
    for (const auto& [taken, after] : {std::pair{0.0f, 0.0f}, std::pair{1.0f, 2.0f}}) {
        SCOPED_TRACE(taken);
        auto made = EnterReedmarsh();
        ASSERT_NE(made, nullptr);
        server_testing::ServerFixture& f = *made;
        CPlayer* player = f.Player();
        ASSERT_NE(player, nullptr);
        CGameStateVars& vars = player->GetParty().Vars();
        EXPECT_EQ(vars.GetVar("q.Reedmarsh.q_hounds"), 1.0f) << "the zone hands the hunt to the party";
        EXPECT_EQ(vars.GetVar("q.Reedmarsh.q_hounds.1"), 1.0f);
        EXPECT_EQ(vars.GetVar("q.Reedmarsh.q_hounds.2"), 1.0f);
        EXPECT_EQ(vars.GetVar("q.Reedmarsh.q_weir"), 1.0f);
        EXPECT_EQ(vars.GetVar("q.Reedmarsh.q_weir.1"), 1.0f);
        vars.SetVar("q.Reedmarsh.q_hounds", taken);
        Run(f, "WorldScript( InflictDamage( GetObjectByID( \"200\" ), 10000 ) )");
        Play(f, 5);
        EXPECT_EQ(vars.GetVar("q.Reedmarsh.q_hounds.1"), 2.0f) << "the first hound's task";
        EXPECT_EQ(vars.GetVar("q.Reedmarsh.q_hounds.2"), 1.0f);
        EXPECT_EQ(vars.GetVar("q.Reedmarsh.q_hounds"), taken) << "one hound is not the hunt";
        Run(f, "WorldScript( InflictDamage( GetObjectByID( \"201\" ), 10000 ) )");
        Play(f, 5);
        ASSERT_TRUE(IsDead(f, kHoundA) && IsDead(f, kHoundB));
        EXPECT_EQ(vars.GetVar("q.Reedmarsh.q_hounds.2"), 2.0f);
        EXPECT_EQ(vars.GetVar("q.Reedmarsh.q_hounds"), after);
    }
}

// The quest log's notes follow the hunt as it goes: the last hound's task is
// told done before the hunt is, whichever hound falls last and also when
// both fall at once.
TEST_F(ZoneSaveScriptTest, TheHuntIsToldDoneAfterItsLastTask) {
    const std::vector<std::vector<int32_t>> orders = {{kHoundA, kHoundB}, {kHoundB, kHoundA}, {kHoundA}};
    for (const std::vector<int32_t>& order : orders) {
        SCOPED_TRACE(order.size() == 1 ? "both at once" : "first " + std::to_string(order.front()));
        auto made = EnterReedmarsh();
        ASSERT_NE(made, nullptr);
        server_testing::ServerFixture& f = *made;
        if (order.size() == 1) {
            Run(f, "WorldScript( InflictDamage( GetObject( 200 ), 10000 ) InflictDamage( GetObject( 201 ), 10000 ) )");
            Play(f, 5);
        }
        for (size_t i = 0; order.size() > 1 && i < order.size(); ++i) {
            Run(f, "WorldScript( InflictDamage( GetObject( " + std::to_string(order[i]) + " ), 10000 ) )");
            Play(f, 5);
        }
        ASSERT_TRUE(IsDead(f, kHoundA) && IsDead(f, kHoundB));
        std::vector<std::string> done;
        for (const auto& [name, value] : f.clientWorld.quests)
            if (value == 2.0f && name.rfind("q.Reedmarsh.q_hounds", 0) == 0) done.push_back(name);
        ASSERT_EQ(done.size(), 3u);
        EXPECT_EQ(done.back(), "q.Reedmarsh.q_hounds") << "the hunt after both of its tasks";
    }
}

// What happens in a zone while the party is away is told once the party is
// back, and once only: the first hound falls while the party has withdrawn
// from Reedmarsh; its fall is told as the hero stands there again.
TEST_F(ZoneSaveScriptTest, AOneTimeEventWhileThePartyIsAwayIsToldOnceItIsBack) {
    auto made = EnterReedmarsh();
    ASSERT_NE(made, nullptr);
    server_testing::ServerFixture& f = *made;
    PlaceHero(f);
    Play(f, 2);
    CPlayer* player = f.Player();
    f.server.WithdrawParty(player, nullptr);
    ASSERT_TRUE(player->GetUnits().empty());
    Run(f, "WorldScript( InflictDamage( GetObject( 200 ), 10000 ) )");
    Play(f, 5);
    ASSERT_TRUE(IsDead(f, kHoundA));
    const std::string told = "A raider hound lies dead in the reeds.";
    EXPECT_EQ(f.console.find(told), std::string::npos) << "told to nobody";
    std::vector<CPartyMember*> members;
    for (CPartyMember& member : player->GetParty().Members()) members.push_back(&member);
    f.server.PlaceHeroes(player, members, CVector(96.0f, 36.0f, 0.0f), CQuaternion(), nullptr);
    ASSERT_FALSE(player->GetUnits().empty());
    Play(f, 20);
    const size_t first = f.console.find(told);
    ASSERT_NE(first, std::string::npos) << "told once the party is back";
    EXPECT_EQ(f.console.find(told, first + 1), std::string::npos) << "told once";
    EXPECT_EQ(player->GetParty().Vars().GetVar("reedmarsh.hounds"), 1.0f);
}

// Reedmarsh entered as in a new game: the party's hero, the clumsiest the
// game makes (its science below nought), pulls the weir lever on the
// player's order, as a click on the lever sends it, and the zone script
// tells of the pool draining.
TEST_F(ZoneSaveScriptTest, TheNewGamesHeroPullsTheWeirLeverOnThePlayersOrder) {
    auto made = EnterReedmarsh();
    ASSERT_NE(made, nullptr);
    server_testing::ServerFixture& f = *made;
    // The new game's party, placed a few steps from the knoll.
    CPlayer* player = f.Player();
    ASSERT_NE(player, nullptr);
    CPartyMember* member = player->GetParty().AddMember("Hero", "Human Hero", "");
    ASSERT_NE(member, nullptr);
    std::vector<CPartyMember*> members = {member};
    f.server.PlaceHeroes(player, members, CVector(84.0f, 40.0f, 0.0f), CQuaternion(), nullptr);
    ASSERT_EQ(player->GetUnits().size(), 1u);
    CUnit* hero = f.Player()->GetUnits().front();
    auto* part = dynamic_cast<CUnitServer*>(hero->GetUnitSpecific());
    ASSERT_NE(part, nullptr);
    EXPECT_LE(part->Stats().GetCraftSkill(0, hero), 3.0f) << "a hero of little science";

    auto* lever = dynamic_cast<CLeverObject*>(f.server.GetObjectByKey(kWeirLever));
    ASSERT_NE(lever, nullptr);
    ASSERT_EQ(lever->GetState(), 0);
    f.client.SendAction({hero->GetKey()}, 0, CUnitServer::kSkillUseObject, -1, kWeirLever);
    for (int i = 0; i < 3000 && lever->GetState() == 0; ++i) Play(f, 1);
    EXPECT_EQ(lever->GetState(), 1) << "the hero pulled the lever; it stands at "
                                    << hero->Position().x << " " << hero->Position().y << f.console;
    Play(f, 5);
    EXPECT_NE(f.console.find("The weir opens"), std::string::npos) << f.console;
}

// A zone saved in play and restored goes on as the saved one: both play on
// from the same random numbers and then write the same bytes. Its running
// zone script (the scripts the world script started, the quests'
// sub-scripts, the variables and what waits to run) comes back whole, before
// and after a handler of the script has run.
TEST_F(ZoneSaveScriptTest, ARestoredZoneWithARunningScriptPlaysOnAndSavesTheSameBytes) {
    auto original = MakeServer();
    const std::string name = "Reedmarsh";
    ASSERT_EQ(original->server.NewZone("reedmarsh.mpr", "reedmarsh.mob", &name), 1);
    original->StartZone();
    original->server.SetRunZoneScript(true);
    PlaceHero(*original);
    Play(*original, 10);
    for (const int32_t fallen : {0, 1, 2}) {
        SCOPED_TRACE(std::to_string(fallen) + " hounds down");
        if (fallen > 0) {
            const int32_t hound = fallen == 1 ? kHoundA : kHoundB;
            Run(*original, "WorldScript( InflictDamage( GetObjectByID( \"" + std::to_string(hound) + "\" ), 10000 ) )");
            Play(*original, 5);
            ASSERT_TRUE(IsDead(*original, hound));
            ASSERT_EQ(original->Player()->GetParty().Vars().GetVar("reedmarsh.hounds"), 1.0f);
        }
        CMemoryStream save;
        save.SetVersion(116);
        original->server.WriteSave(save);
        const CRandom atSave = GetRandom();
        const uint32_t crtAtSave = platform::CrtGetState();
        constexpr int kOn = 3;
        Play(*original, kOn);
        CMemoryStream first;
        first.SetVersion(116);
        original->server.WriteSave(first);
        const CRandom atEnd = GetRandom();
        const uint32_t crtAtEnd = platform::CrtGetState();

        // The two servers share the process's generators (the world's and the
        // C run-time's): the restored one plays on from where they stood at
        // the save.
        auto restored = MakeServer();
        restored->StartZone();
        GetRandom() = atSave;
        platform::CrtSrand(crtAtSave);
        save.Seek(0);
        ASSERT_EQ(restored->server.LoadSave(save, nullptr), 1);
        Play(*restored, kOn);
        CMemoryStream again;
        again.SetVersion(116);
        restored->server.WriteSave(again);
        EXPECT_EQ(FirstScriptDifference(first, again), -1) << "of " << first.GetSize() << " bytes";
        GetRandom() = atEnd;
        platform::CrtSrand(crtAtEnd);
    }
}

// What the party picked up in a zone is the party's once it leaves, also when
// the zone was saved and loaded in between: the restored player holds the
// pelt again, and it reaches the party's goods, once.
TEST_F(ZoneSaveScriptTest, ALootedItemReachesThePartyAfterTheZoneIsSavedAndRestored) {
    auto original = EnterReedmarsh();
    ASSERT_NE(original, nullptr);
    CPlayer* looter = original->Player();
    ASSERT_NE(looter, nullptr);
    CItem* pelt = original->server.CreateItemByName("reed pelt");
    ASSERT_NE(pelt, nullptr);
    pelt->AddRef();
    original->server.HandItemsToPlayer(*looter, {pelt});
    pelt->Release();
    Play(*original, 2);

    auto restored = Restore(*original);
    ASSERT_NE(restored, nullptr);
    server_testing::ServerFixture& f = *restored;
    Play(f, 2);
    CPlayer* player = f.Player();
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(player->GetObjects().size(), 1u) << "the player holds the pelt again";
    f.server.WithdrawParty(player, nullptr);
    size_t pelts = 0;
    for (CItem* item : player->GetParty().Inventory())
        if (item && item->GetPrototype() && item->GetPrototype()->name == "reed pelt") pelts += static_cast<size_t>(item->GetCount());
    EXPECT_EQ(pelts, 1u) << "the pelt is among the party's goods";
}

} // namespace

