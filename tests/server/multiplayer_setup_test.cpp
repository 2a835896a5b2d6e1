#include "server/multiplayer_setup.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "net/net_sessions.h"
#include "platform/clock.h"
#include "platform/datagram_hub.h"
#include "platform/file.h"
#include "party/party.h"
#include "world/game_state_vars.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct SetupFakeHost : IMultiplayerHost {
    void LoadGameDatabases(int32_t multiplayer) override { databases.push_back(multiplayer); }
    CParty* GetMultiplayerParty() override { return &party; }
    CGameStateVars* GetLocalPartyVars() override { return &vars; }
    bool GetNamedText(const std::string& name, std::string& text) override {
        const auto found = texts.find(name);
        if (found == texts.end()) return false;
        text = found->second;
        return true;
    }
    void AddTextSource(const std::filesystem::path& pack) override { sources.push_back(pack.filename().string()); }
    void RemoveTextSource(const std::filesystem::path& pack) override { std::erase(sources, pack.filename().string()); }
    bool FindZoneMap(const std::string& title, std::string& mapName) override {
        const auto found = zoneMaps.find(title);
        if (found == zoneMaps.end()) return false;
        mapName = found->second;
        return true;
    }

    int32_t GetMainScreen() override { return mainScreen; }
    void RequestMapZone(const std::string& zone) override { requested.push_back(zone); }
    std::vector<std::string> requested;
    void OnQuestNotify(const std::string& name, float) override { notified.push_back(name); }

    int32_t mainScreen = 0;
    std::vector<std::string> notified;
    std::vector<int32_t> databases;
    CParty party;
    CGameStateVars vars;
    std::map<std::string, std::string> texts, zoneMaps;
    std::vector<std::string> sources;
};

// A set-up on a hub host with its own maps folder.
struct SetupBench {
    explicit SetupBench(const std::string& name)
        : clock(100000), hub(clock), maps(testing_support::TestTempDir() / ("maps_" + name)) {
        platform::SetClock(&clock);
        std::filesystem::remove_all(maps);
        std::filesystem::create_directories(maps);
        // The server listens off the usual session port, so a login that
        // went to the usual port instead of the server would be heard there.
        setup = std::make_unique<CMultiplayerSetup>(host, maps, hub.HostAt({10, 0, 0, 1}), 8890);
    }
    ~SetupBench() {
        setup.reset();
        NetSessions().Clear();
        platform::SetClock(nullptr);
    }
    void Pack(const std::string& file, const Bytes& bytes = {1, 2, 3}) {
        ASSERT_TRUE(platform::WriteWholeFile(maps / file, bytes.data(), bytes.size()));
    }

    platform::ManualClock clock;
    platform::DatagramHub hub;
    std::filesystem::path maps;
    SetupFakeHost host;
    std::unique_ptr<CMultiplayerSetup> setup;
};

TEST(MultiplayerSetup, MapTableAndMapClasses) {
    const SMultiplayerMap map = CMultiplayerSetup::GetMapInfo(2);
    EXPECT_EQ(map.zone, "bz3mpg");
    EXPECT_EQ(map.constructorVariable, "b.kuzn.constr_4");
    EXPECT_EQ(map.introduction, "intro_3");
    const SMultiplayerMap other = CMultiplayerSetup::GetMapInfo(7);
    EXPECT_EQ(other.zone, "bz1mpg");
    EXPECT_TRUE(other.constructorVariable.empty());
    EXPECT_TRUE(other.introduction.empty());
    const std::pair<const char*, int32_t> classes[] = {{"zone2", 0}, {"ZONE3OBR", 0}, {"zone9", 0},  {"zone12", 1},
                                                       {"Zone13", 1}, {"zone17", 2},  {"zone18", 2}, {"zone1", 3}};
    for (const auto& [name, mapClass] : classes) EXPECT_EQ(CMultiplayerSetup::GetMapClass(name), mapClass) << name;
}

TEST(MultiplayerSetup, StartServerMakesBothSessionsWithTheirDefaults) {
    SetupBench s("start");
    // A two-hero party joins under the stand-in name.
    s.host.party.Members().resize(2);
    // Another game listens on the usual session port of the same machine.
    auto otherGame = s.hub.HostAt({10, 0, 0, 1}).CreateDatagramSocket();
    ASSERT_TRUE(otherGame->Open(CPeerLink::kGamePort));
    ASSERT_TRUE(s.setup->StartServer("", 6, 2, "", false, 41));

    CServerSession* server = s.setup->GetServerSession();
    CClientSession* client = s.setup->GetClientSession();
    ASSERT_NE(server, nullptr);
    ASSERT_NE(client, nullptr);
    EXPECT_TRUE(s.setup->IsMultiplayer());
    EXPECT_EQ(server->GetServerName(), "Server");
    EXPECT_EQ(server->GetPlayerLimit(), 6);
    EXPECT_FALSE(server->HasPassword());
    EXPECT_TRUE(server->IsPublic());
    EXPECT_EQ(server->GetMasterKey(), 41);
    EXPECT_EQ(server->GetMapIndex(), 2);
    EXPECT_EQ(client->GetMapIndex(), 2);
    EXPECT_EQ(s.setup->GetSessionMapZone(), "bz3mpg");
    EXPECT_EQ(client->GetServerAddress(), CNetAddress({127, 0, 0, 1}, 8890));
    EXPECT_EQ(client->GetJoin().m.hostRequest, 1);
    EXPECT_EQ(client->GetJoin().m.name, "Bug");
    EXPECT_EQ(client->GetJoin().m.secondText, "Human Hero");
    EXPECT_EQ(client->GetJoin().m.stage, 1);
    EXPECT_EQ(s.host.databases, (std::vector<int32_t>{1}));

    // The hosting client logs in to its own server, with 20 zero bytes for
    // the missing password; the other game hears nothing.
    EXPECT_EQ(CMultiplayerSetup::MakePasswordField(""), Bytes(20, 0));
    for (int i = 0; i < 10; ++i) {
        s.clock.Advance(100);
        client->Tick(0.1);
    }
    std::vector<uint8_t> datagram(512);
    platform::Ipv4Endpoint from;
    EXPECT_LT(otherGame->ReceiveFrom(from, datagram.data(), datagram.size()), 0);

    // A one-hero party joins under its hero's name and prototype.
    s.host.party.Members().resize(1);
    s.host.party.Members()[0].name = "Ysolde";
    s.host.party.Members()[0].prototype = "Elf Hero";
    s.setup->JoinServer();
    EXPECT_EQ(s.setup->GetServerSession(), nullptr);
    EXPECT_EQ(s.setup->GetClientSession()->GetJoin().m.name, "Ysolde");
    EXPECT_EQ(s.setup->GetClientSession()->GetJoin().m.secondText, "Elf Hero");
    // Accepted by a server: back to the map zone of the game's map.
    s.setup->GetClientSession()->SetMapIndex(3);
    s.setup->StartNextSessionZone();
    EXPECT_EQ(s.host.requested, (std::vector<std::string>{"bz4mpg"}));
    EXPECT_EQ(s.host.party.GetZoneName(), "bz4mpg");
    EXPECT_EQ(s.host.party.Members()[0].unitId, 1000011214);
    EXPECT_EQ(s.host.party.Vars().GetVar("z.MPGame1"), 1.0f);
    s.setup->CloseSessionsAndDatabases();
    EXPECT_FALSE(s.setup->IsMultiplayer());
    EXPECT_EQ(s.host.databases.back(), 0);
}

// Joining makes a fresh client session; the servers the connection screen
// lists and the address book it saves stay with it, so a refused join
// leaves the list as it was.
TEST(MultiplayerSetup, AJoinKeepsTheListedServersAndTheAddressBook) {
    SetupBench s("join-list");
    s.setup->RecreateClientSession();
    CClientSession* browser = s.setup->GetClientSession();
    ASSERT_NE(browser, nullptr);
    const CNetAddress booked({10, 0, 0, 7}, CPeerLink::kGamePort), listed({10, 0, 0, 8}, CPeerLink::kGamePort);
    browser->SetAddressBook({{booked, {}}}, 1234);
    browser->AddAddress(listed);
    ASSERT_NE(browser->GetServer(1), nullptr);
    browser->GetServer(1)->m.serverName = "Heath";
    browser->GetServer(1)->m.password = 1;

    s.setup->JoinServer();
    CClientSession* joining = s.setup->GetClientSession();
    ASSERT_NE(joining, nullptr);
    ASSERT_NE(joining, browser);
    std::vector<std::string> seen;
    for (size_t n = 0; CLinkInfoMessage* info = joining->GetServer(n); ++n)
        seen.push_back(info->address.Format() + " " + info->m.serverName + " " + std::to_string(info->m.password) +
                       " " + std::to_string(info->origin));
    EXPECT_EQ(seen, (std::vector<std::string>{"10.0.0.7:8888 ? 0 1", "10.0.0.8:8888 Heath 1 1"}));
    EXPECT_EQ(joining->GetAddressBook().tag, 1234);
    ASSERT_EQ(joining->GetAddressBook().records.size(), 2u);
    EXPECT_EQ(joining->GetAddressBook().records[1].address, listed);
}

TEST(MultiplayerSetup, HostingFailsWhenTheServerPortIsTakenAndTheClientJoinsNothing) {
    SetupBench s("port-taken");
    // Another program holds the server's port; a second one listens on the
    // session port where the hosting client would log in.
    auto holder = s.hub.HostAt({10, 0, 0, 1}).CreateDatagramSocket();
    ASSERT_TRUE(holder->Open(8890));
    auto other = s.hub.HostAt({10, 0, 0, 1}).CreateDatagramSocket();
    ASSERT_TRUE(other->Open(CPeerLink::kGamePort));

    EXPECT_FALSE(s.setup->StartServer("Moor", 6, 0, "", true, 0));
    EXPECT_EQ(s.setup->GetServerSession(), nullptr);
    CClientSession* client = s.setup->GetClientSession();
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->GetState(), CClientLink::kIdle);
    for (int i = 0; i < 10; ++i) {
        s.clock.Advance(500);
        client->Tick(0.5);
    }
    std::vector<uint8_t> datagram(512);
    platform::Ipv4Endpoint from;
    EXPECT_LT(other->ReceiveFrom(from, datagram.data(), datagram.size()), 0);
    EXPECT_LT(holder->ReceiveFrom(from, datagram.data(), datagram.size()), 0);

    // Once the port is free again the game is hosted.
    holder.reset();
    EXPECT_TRUE(s.setup->StartServer("Moor", 6, 0, "", true, 0));
    EXPECT_NE(s.setup->GetServerSession(), nullptr);
}

TEST(MultiplayerSetup, AcceptingAQuestFlagLoadsItsPackAndSetsItsVariable) {
    SetupBench s("accept");
    s.Pack("x.mq");
    s.host.texts["briefing x_2"] = "#show Hero hello\n#show smith talk\n";
    s.setup->AcceptQuest("x_2");
    EXPECT_EQ(s.host.sources, (std::vector<std::string>{"x.mq"}));
    EXPECT_EQ(s.host.vars.GetVar("b.smith.x_2"), 1.0f);
    s.setup->DropQuest("x_2");
    EXPECT_EQ(s.host.vars.GetVar("b.smith.x_2"), 0.0f);
    // Without a briefing character the elder gives the quest.
    EXPECT_EQ(s.setup->GetQuestVariable("y"), "b.elder.y");
    // A missing pack loads nothing.
    EXPECT_FALSE(s.setup->LoadQuestPack("missing"));
    EXPECT_FALSE(s.setup->LoadQuest("missing"));
    s.setup->ClearQuestTexts();
    EXPECT_TRUE(s.host.sources.empty());
}

TEST(MultiplayerSetup, QuestsAreOfferedOnePerMapOfTheClass) {
    SetupBench s("catalogue");
    for (const char* file : {"a.mq", "B.mq", "c.mq", "d.mq", "notes.txt"}) s.Pack(file);
    s.host.zoneMaps = {{"a", "zone12"}, {"b", "zone13"}, {"c", "zone12"}, {"d", "zone2"}};
    s.setup->BuildQuestCatalogue();
    ASSERT_EQ(s.setup->GetQuestCatalogue().size(), 4u);
    EXPECT_TRUE(s.host.sources.empty());  // loading for the catalogue leaves no pack registered
    for (int round = 0; round < 10; ++round)
        EXPECT_EQ(s.setup->PickSessionQuests(1, "a"), (std::vector<std::string>{"c", "b"}));
    EXPECT_EQ(s.setup->PickSessionQuests(0, ""), (std::vector<std::string>{"d"}));
    EXPECT_TRUE(s.setup->PickSessionQuests(2, "").empty());
}

// Records as the server's copies arrive in the client session.
template <class T>
CRefPtr<T> Arrive(CClientSession& client, T* record) {
    CRefPtr<T> held;
    held.AssignLive(record);
    client.NotifyCreated(*record, T::kKind);
    return held;
}
CGameVarMessage* Shared(const std::string& name, float value, int32_t change) {
    auto* var = new CGameVarMessage;
    var->m.name = name;
    var->m.value = value;
    var->m.change = change;
    return var;
}

TEST(MultiplayerSetup, TheLocalPartyFollowsTheSessionsMapQuestsAndVariables) {
    SetupBench s("intros");
    s.setup->JoinServer();
    CClientSession& client = *s.setup->GetClientSession();
    client.SetMapIndex(2);
    s.host.vars.SetVar("constr.current", 2.0f);
    s.host.vars.SetVar("left.over", 1.0f);
    auto flag = Arrive(client, [] {
        auto* f = new CGameFlagMessage;
        f->m.text = "x_1";
        return f;
    }());
    auto var = Arrive(client, Shared("q.x.x", 4.0f, 0));
    s.setup->UpdateConstructorIntros();
    const CGameStateVars& v = s.host.vars;
    EXPECT_EQ(v.GetVar("left.over"), 0.0f);
    EXPECT_EQ(v.GetVar("constr.current"), 2.0f);
    EXPECT_EQ(v.GetVar("b.kuzn.constr_4"), 1.0f);
    EXPECT_EQ(v.GetVar("b.elder.intro_3q"), 1.0f);
    EXPECT_EQ(v.GetVar("b.elder.intro_3k"), 1.0f);
    EXPECT_EQ(v.GetVar("b.elder.x_1"), 1.0f);
    EXPECT_EQ(v.GetVar("q.x.x"), 4.0f);
    EXPECT_EQ(v.GetVar("z.MPGame1"), 1.0f);  // no zone announced: the exits stay closed
    EXPECT_TRUE(s.host.notified.empty());     // not on the battle display
}

// The map zone's exits lead to "MPGame1" and stay closed while its variable
// is 1.0: a guest's open once the host has announced its zone, the host's
// once a quest of the session is taken.
TEST(MultiplayerSetup, TheMapZonesExitsOpenForTheHostsZoneOrTheHostsQuest) {
    {
        SetupBench s("guest_gate");
        s.setup->JoinServer();
        CClientSession& client = *s.setup->GetClientSession();
        s.setup->UpdateMapExitVariable();
        EXPECT_EQ(s.host.vars.GetVar("z.MPGame1"), 1.0f);
        auto zone = Arrive(client, new CZoneMessage);
        s.setup->UpdateMapExitVariable();
        EXPECT_EQ(s.host.vars.GetVar("z.MPGame1"), 0.0f);  // deleted
    }
    {
        SetupBench s("host_gate");
        ASSERT_TRUE(s.setup->StartServer("", 6, 0, "", true, 0));
        CClientSession& client = *s.setup->GetClientSession();
        // The host's own zone announcement does not open its exits.
        auto zone = Arrive(client, new CZoneMessage);
        s.setup->UpdateMapExitVariable();
        EXPECT_EQ(s.host.vars.GetVar("z.MPGame1"), 1.0f);
        auto quest = Arrive(client, new CScenarioMessage);
        s.setup->UpdateMapExitVariable();
        EXPECT_EQ(s.host.vars.GetVar("z.MPGame1"), 0.0f);  // deleted
    }
}

TEST(MultiplayerSetup, OnTheBattleDisplaySharedVariablesApplyInTheOrderOfTheirChanges) {
    SetupBench s("order");
    s.setup->JoinServer();
    CClientSession& client = *s.setup->GetClientSession();
    s.host.mainScreen = 1;
    auto c = Arrive(client, Shared("q.c", 1.0f, 2));
    EXPECT_TRUE(s.host.notified.empty());  // waits for the changes before it
    auto a = Arrive(client, Shared("q.a", 1.0f, 0));
    auto b = Arrive(client, Shared("q.b", 1.0f, 1));
    EXPECT_EQ(s.host.notified, (std::vector<std::string>{"q.a", "q.b", "q.c"}));
    EXPECT_EQ(s.host.vars.GetVar("q.c"), 1.0f);
}

TEST(MultiplayerSetup, PacksAreStoredOnlyInsideTheMapsFolder) {
    SetupBench s("store");
    s.setup->StoreQuestPack("ok.mq", {4, 5});
    EXPECT_TRUE(s.setup->QuestPackExists("ok.mq"));
    for (const std::string name : {"../escape.mq", "sub/x.mq", "..", ""}) {
        s.setup->StoreQuestPack(name, {1});
        EXPECT_FALSE(s.setup->QuestPackExists(name)) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(s.maps.parent_path() / "escape.mq"));
    EXPECT_FALSE(s.setup->LoadQuestPack("../maps_store/ok"));
}

} // namespace
