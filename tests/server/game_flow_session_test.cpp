// The game flow in a multiplayer game: the hand-over of the party as players
// leave and enter the session's zones, the return to the map zone, the
// stored party, the zone-loaded step and the exchange's cover check.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>

#include "net/net_sessions.h"
#include "net/server_session.h"
#include "platform/clock.h"
#include "platform/datagram_hub.h"
#include "platform/file.h"
#include "party/party.h"
#include "party/party_files.h"
#include "server/game_flow.h"
#include "world/game_state_vars.h"
#include "server/multiplayer_setup.h"
#include "server/world_server.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

class FakeWorld : public IGameFlowWorld {
public:
    void EndZone() override {
        acceptMode = 0;
        gameMode = 0;
    }
    int32_t NewZone(const std::string& map, const std::string&, const std::string* name) override {
        log.push_back("new " + map);
        if (name) zone = *name;
        return 1;
    }
    int32_t LoadSave(CMemoryStream&, const std::string*) override { return 1; }
    void WriteSave(CStream&) override {}
    void HealUnitsForSave() override {}
    int32_t GetGameMode() const override { return gameMode; }
    void SetGameMode(int32_t mode) override { gameMode = mode; }
    int32_t GetAcceptMode() const override { return acceptMode; }
    void SetAcceptMode(int32_t mode) override { acceptMode = mode; }
    void SetTimeSpeed(float) override {}
    void SetWorldTime(float) override {}
    void SetWeather(int32_t) override {}
    void SetCaveFlag(int32_t) override {}
    void SetZoneExits(const std::vector<SZoneExitRecord>& e) override { exits = e; }
    void ActivateUnitsNear(const CVector&, float) override {}
    void Step(bool) override {}
    void Segment() override {}
    std::string GetZoneName() const override { return zone; }
    void LoadZoneScript(const std::string&) override {}
    void RestartZoneScript() override {}
    bool GetPlayerParty(int32_t, CParty&) override { return false; }
    void LoadMap(const std::string& file) override { log.push_back("add " + file); }
    bool TakeDeployedParty(int32_t number, CParty& party) override {
        if (number != 0 || !deployed) return false;
        party.Assign(*deployed);
        deployed->Members().clear();
        return true;
    }
    int32_t GetPlayerCount() const override { return players; }
    bool FindPartyOfUnit(int32_t unitKey, CParty& party) override {
        const auto found = purses.find(unitKey);
        if (found == purses.end()) return false;
        party.SetMoney(found->second);
        return true;
    }

    std::vector<std::string> log;
    std::string zone;
    int32_t gameMode = 0, acceptMode = 0, players = 0;
    std::vector<SZoneExitRecord> exits;
    CParty* deployed = nullptr;
    std::map<int32_t, int32_t> purses;
};

class FakeHost : public IGameFlowHost {
public:
    FakeHost() {
        stored.Create();
        local.Create();
    }
    void CloseAllScreens() override { ++closes; }
    void ConnectLocal() override { ++connects; }
    bool ConnectRemote() override { return remoteWorks; }
    void SetSendPartyWithLogin(bool on) override { sendParty = on; }
    void SetLocalParty(const CParty& party) override { local.Assign(party); }
    void LoadPlayerParty(CParty& party) override { party.Assign(stored); }
    void StorePlayerParty(const CParty& party) override { stored.Assign(party); }
    void NewMultiplayerCampaign() override { ++multiplayerCampaigns; }
    void SetLostConnectionReport(bool on) override { lostConnectionReport = on; }
    CParty* GetLocalParty() override { return &local; }
    void SendZoneChange(const std::string& zone, int32_t value) override {
        zoneChanges.push_back(zone + " " + std::to_string(value));
    }

    CParty stored, local;
    int32_t closes = 0, connects = 0, multiplayerCampaigns = 0;
    bool remoteWorks = false, sendParty = false, lostConnectionReport = false;
    std::vector<std::string> zoneChanges;
};

constexpr const char* kZones =
    "#ostel Marsh\na\nb\nc\nd\ne\n"
    "#zone za Marsh game\n#res\nmap_a obj_a\n#exit\nzb 0\n#deploy\n10 20 30 40\n"
    "#zone bz1mpg Marsh edge\n#res\nmap_m obj_m\n";

class GameFlowSessionTest : public ::testing::Test {
protected:
    GameFlowSessionTest() : clock(100000), hub(clock) {}
    void SetUp() override {
        platform::SetClock(&clock);
        root = testing_support::TestTempDir() / ("flow_" + std::string(::testing::UnitTest::GetInstance()
                                                                             ->current_test_info()
                                                                             ->name()));
        fs::remove_all(root);
        fs::create_directories(root);
        zones.ParseText(kZones);
        flow.Attach(&world, &host, &zones, root);
        // The host's sessions listen off the session port, so the hosting
        // client's login to the session port can be heard (see below).
        flow.CreateMultiplayer(nullptr, root / "maps", hub.HostAt({10, 0, 0, 1}), 8890);
        CWorldServer::SetGameZoneFlag(false);
    }
    void TearDown() override {
        NetSessions().Clear();
        platform::SetClock(nullptr);
    }
    CMultiplayerSetup& Sessions() { return *flow.GetMultiplayer(); }
    // The host's session, on another machine of the hub, and this client
    // joining it.
    void JoinRemoteHost(CRefPtr<CServerSession>& server) {
        server.Assign(new CServerSession(1, nullptr, hub.HostAt({10, 0, 0, 9}), CPeerLink::kGamePort));
        Sessions().JoinServer();
        Sessions().ConnectToServer(CNetAddress({10, 0, 0, 9}, CPeerLink::kGamePort), "");
    }
    // Both sides ticked until the client holds the host's zone message.
    void TickUntilTheClientHasTheZone(CServerSession& server) {
        for (int i = 0; i < 300 && !Client().GetZone(); ++i) {
            clock.Advance(10);
            server.Tick(10 / 1024.0);
            Client().Tick(10 / 1024.0);
        }
    }
    CClientSession& Client() { return *Sessions().GetClientSession(); }

    platform::ManualClock clock;
    platform::DatagramHub hub;
    fs::path root;
    CZoneList zones;
    FakeWorld world;
    FakeHost host;
    CGameFlow flow;
};

TEST_F(GameFlowSessionTest, TheHostLeavesForTheSessionZoneAndComesBack) {
    CParty inZone;
    inZone.Create();
    inZone.Members().resize(1);
    inZone.Members().front().name = "Ann";
    world.deployed = &inZone;
    Sessions().StartServer("", 8, 0, "", true, 0);
    Sessions().SetSessionZone("za");
    ASSERT_NE(Sessions().GetServerSession(), nullptr);
    ASSERT_TRUE(flow.IsMultiplayer());

    // First call: the deployed party leaves with the player and the host's
    // zone start is requested.
    flow.LeaveSessionZone();
    EXPECT_TRUE(flow.IsLeavingSessionZone());
    EXPECT_EQ(flow.GetRequestKind(), CGameFlow::kStartGame);
    EXPECT_EQ(flow.GetRequestName(), "za");
    EXPECT_TRUE(inZone.Members().empty()) << "the world's player keeps no members";
    EXPECT_EQ(Client().GetJoin().m.stage, 3);

    flow.Execute();
    EXPECT_EQ(world.gameMode, CWorldServer::kGameZone);
    EXPECT_EQ(world.acceptMode, CWorldServer::kAcceptHost);
    EXPECT_EQ(world.log.back(), "add za.mob");
    ASSERT_EQ(host.local.Members().size(), 1u);
    EXPECT_EQ(host.local.Members().front().name, "Ann");
    EXPECT_EQ(host.local.GetZoneName(), "za");
    EXPECT_TRUE(host.sendParty);
    // The guests hear where the zone runs.
    CZoneMessage* zone = Sessions().GetServerSession()->GetZone();
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(zone->m.hostAddress, "10.0.0.1:8000");
    EXPECT_EQ(zone->m.zoneName, "za");
    for (SZoneExitRecord& exit : world.exits) EXPECT_EQ(exit.targetZone, "MPGame1");

    // The zone loads in the world client: the player is in it.
    flow.OnSessionZoneLoaded();
    EXPECT_EQ(Client().GetJoin().m.stage, 0);

    // Second call: back to the map zone, and the announcement is withdrawn.
    flow.LeaveSessionZone();
    EXPECT_FALSE(flow.IsLeavingSessionZone());
    EXPECT_EQ(Client().GetJoin().m.stage, 1);
    EXPECT_EQ(host.zoneChanges, std::vector<std::string>{"bz1mpg 0"});
    EXPECT_EQ(Sessions().GetServerSession()->GetZone(), nullptr);
}

// The map zone's screen asks to leave every frame while the hero stands in
// the exit: until the zone it leads to has loaded, a joining player's
// further asks neither send it back to the map zone nor undo its leaving
// stage, so the player counts as in the game's zone once it arrives there.
TEST_F(GameFlowSessionTest, LeavingAgainBeforeTheNextZoneLoadedChangesNothing) {
    CRefPtr<CServerSession> server;
    JoinRemoteHost(server);
    host.local.Members().resize(1);
    server->SetZone("10.0.0.9:8000", "za");
    TickUntilTheClientHasTheZone(*server);
    ASSERT_NE(Client().GetZone(), nullptr);
    host.remoteWorks = true;

    flow.LeaveSessionZone();
    ASSERT_EQ(flow.GetRequestKind(), CGameFlow::kJoinGame);
    flow.LeaveSessionZone();  // before the request ran
    flow.Execute();
    flow.LeaveSessionZone();  // the request ran, the host's zone is on its way
    EXPECT_TRUE(flow.IsLeavingSessionZone());
    EXPECT_EQ(Client().GetJoin().m.stage, 3);
    EXPECT_TRUE(host.zoneChanges.empty());
    EXPECT_EQ(flow.GetRequestKind(), CGameFlow::kNoRequest);

    // The game's zone loaded: the player is in it, and the next leave takes
    // it back to the map zone.
    flow.OnSessionZoneLoaded();
    EXPECT_EQ(Client().GetJoin().m.stage, 0);
    flow.LeaveSessionZone();
    EXPECT_FALSE(flow.IsLeavingSessionZone());
    EXPECT_EQ(Client().GetJoin().m.stage, 1);
    EXPECT_EQ(host.zoneChanges, std::vector<std::string>{"bz1mpg 0"});

    server.Release();
}

TEST_F(GameFlowSessionTest, AClientFollowsTheHostsZoneMessageAndFallsBackToTheMapZone) {
    // The host's session runs on another machine of the hub.
    CRefPtr<CServerSession> server;
    JoinRemoteHost(server);
    host.local.Members().resize(1);
    host.local.Members().front().name = "Bob";

    // Without the server's zone message leaving a zone requests nothing.
    flow.LeaveSessionZone();
    EXPECT_EQ(flow.GetRequestKind(), CGameFlow::kNoRequest);
    flow.LeaveSessionZone();

    server->SetZone("10.0.0.9:8000", "za");
    TickUntilTheClientHasTheZone(*server);
    ASSERT_NE(Client().GetZone(), nullptr);
    flow.LeaveSessionZone();
    EXPECT_EQ(flow.GetRequestKind(), CGameFlow::kJoinGame);
    EXPECT_EQ(flow.GetRequestName(), "10.0.0.9:8000");

    // The world client cannot reach the host: the session takes the player
    // back to its map zone with a fresh multiplayer campaign.
    flow.GetMultiplayerParty()->Members().resize(1);
    const int32_t campaigns = host.multiplayerCampaigns;
    flow.Execute();
    EXPECT_EQ(host.multiplayerCampaigns, campaigns + 1);
    EXPECT_EQ(flow.GetRequestKind(), CGameFlow::kZone);
    EXPECT_EQ(flow.GetRequestName(), "bz1mpg");
    EXPECT_FALSE(flow.IsLeavingSessionZone());
    EXPECT_TRUE(host.lostConnectionReport);
    EXPECT_EQ(host.stored.GetZoneName(), "bz1mpg");
    EXPECT_EQ(host.stored.Vars().GetVar("z.MPGame1"), 1.0f);
    ASSERT_EQ(host.stored.Members().size(), 1u);
    EXPECT_EQ(host.stored.Members().front().unitId, MakeNameId("hero"));
    EXPECT_EQ(Client().GetJoin().m.stage, 1);

    server.Release();
}

TEST_F(GameFlowSessionTest, StoredPartyFollowsTheLocalPartyOnlyInAGame) {
    host.local.Members().resize(1);
    host.local.Members().front().name = "Cid";
    host.local.SetMoney(12);
    flow.GetMultiplayerParty()->fileName = "3.mp";

    flow.UpdateStoredParty();  // no session: nothing
    EXPECT_TRUE(host.stored.Members().empty());
    EXPECT_FALSE(fs::exists(root / "mp" / "3.mp"));

    Sessions().JoinServer();
    flow.UpdateStoredParty();
    ASSERT_EQ(host.stored.Members().size(), 1u);
    EXPECT_EQ(flow.GetMultiplayerParty()->GetMoney(), 12);
    EXPECT_EQ(flow.GetMultiplayerParty()->fileName, "3.mp");
    CPartyFileEntry reread;
    reread.fileName = "3.mp";
    ASSERT_TRUE(reread.LoadFromFile(root / "mp"));
    EXPECT_EQ(reread.GetMoney(), 12);
    // The local variables were brought in line with the session: a client
    // without the host's zone message may use the map exits.
    EXPECT_EQ(host.local.Vars().GetVar("z.MPGame1"), 1.0f);
}

// A join given while the main menu's scene is just starting: the session is
// joined, then the menu's player (who holds no party) logs in and its party
// reaches the client before the host accepts the join. The hero the player
// joins with still goes to the map zone and on into the host's game.
TEST_F(GameFlowSessionTest, TheMainMenusPartyDoesNotReplaceTheHeroOfAJoinOnItsWay) {
    Sessions().JoinServer();
    flow.GetMultiplayerParty()->Members().resize(1);
    flow.GetMultiplayerParty()->Members().front().name = "Dag";
    flow.GoToMainMenu();
    ASSERT_EQ(world.gameMode, CWorldServer::kMenuScene);
    ASSERT_TRUE(host.local.Members().empty());

    flow.UpdateStoredParty();
    ASSERT_EQ(flow.GetMultiplayerParty()->Members().size(), 1u);
    EXPECT_EQ(flow.GetMultiplayerParty()->Members().front().name, "Dag");

    // The host accepts: the map zone is entered with the hero, and the party
    // the map zone's player then holds is the session's again.
    flow.StartNextSessionZone();
    ASSERT_EQ(host.stored.Members().size(), 1u);
    EXPECT_EQ(host.stored.Members().front().name, "Dag");
    flow.Execute();
    EXPECT_EQ(world.gameMode, CWorldServer::kEdgeZone);
    host.local.Members().resize(1);
    host.local.Members().front().name = "Dag";
    host.local.SetMoney(7);
    flow.UpdateStoredParty();
    EXPECT_EQ(flow.GetMultiplayerParty()->GetMoney(), 7);
}

TEST_F(GameFlowSessionTest, ALoadedZoneEndsTheLeavingStageOnly) {
    Sessions().JoinServer();
    struct Case {
        int32_t before, after;
    };
    for (const Case c : {Case{3, 0}, Case{1, 1}, Case{0, 0}}) {
        Client().GetJoin().m.stage = c.before;
        flow.OnSessionZoneLoaded();
        EXPECT_EQ(Client().GetJoin().m.stage, c.after) << c.before;
    }
}

TEST_F(GameFlowSessionTest, AnOfferIsCheckedAgainstThePartyOfTheOfferersUnit) {
    world.purses[77] = 50;
    CPlayerInfoMessage player;
    struct Case {
        int32_t unitKey, money;
        bool covered;
    };
    for (const Case c : {Case{77, 50, true}, Case{77, 51, false}, Case{77, -1, false}, Case{-1, 10, true},
                         Case{-1, -5, false}, Case{12, 0, true}}) {
        player.m.unitKey = c.unitKey;
        EXPECT_EQ(Sessions().PartyCovers(player, c.money, {}), c.covered) << c.unitKey << " " << c.money;
    }
    // An item record that makes no item is never covered by the unit's party.
    player.m.unitKey = 77;
    EXPECT_FALSE(Sessions().PartyCovers(player, 0, {{1, 2, 3}}));
}

} // namespace
