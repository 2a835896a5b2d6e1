/*
 * Runs a server session and its clients over a simulated datagram network whose clock the tests
 * advance themselves. Most tests build a SessionNet, add clients, let the joins settle and then
 * act on the server or through a client's commands, stepping until the effect shows on the other
 * side. Joins and commands take several steps to arrive, so a check made before settling or
 * waiting would see the old state. Tests of password, variable and file rules need no clients and
 * call a lone server session directly.
 */
#include "net/server_session.h"

#include <gtest/gtest.h>

#include "session_test_support.h"

namespace {

using namespace net_test;

// ---- logins --------------------------------------------------------------------------------

struct LoginCase {
    // Becomes part of the generated test's name, so it must be unique among the cases and hold
    // just letters, digits or underscores.
    const char* name;
    const char* password;  // the server's
    const char* given;     // the client's
    // With two peers already in, 2 means a full game and 8 leaves room.
    int limit;
    bool banned;
    int reason;  // 0: accepted
    // Compared just when the login is refused; accepted cases leave it empty.
    const char* key;
};

class LoginDecision : public testing::TestWithParam<LoginCase> {};

TEST_P(LoginDecision, RefusalsCarryTheirReasonAndKey) {
    const LoginCase& c = GetParam();
    SessionNet net;
    net.server->SetPassword(c.password);
    net.server->SetPlayerLimit(c.limit);
    // The host and one guest already in: a full game has them at the limit.
    net.AddClient("Host", 1, c.password, 1);
    net.AddClient("Ann", 2, c.password);
    // The ban below looks up Ann's peer on the server, which exists once her login has gone
    // through.
    ASSERT_TRUE(net.Settle());
    ASSERT_EQ(net.server->GetPeers().size(), 2u);
    if (c.banned) {
        // Banned on one port, back from another: the ban is by address.
        net.server->Ban(net.ServerPeerOf("Ann"));
        ASSERT_EQ(net.server->GetPeers().size(), 1u);
        // One peer is left and the limit is 8, so a full game cannot be the cause of the refusal
        // that follows.
        net.server->SetPlayerLimit(8);
    }
    // Bob comes from host number 2, the same machine as Ann, which is what makes her ban apply to
    // him.
    CClientSession& late = net.AddClient("Bob", 2, c.given);
    // The wait ends on either outcome, since a refused client drops back to idle and an accepted
    // one becomes active.
    net.RunUntil([&] { return late.GetState() != CClientLink::kConnecting; });
    if (c.reason == 0) {
        EXPECT_EQ(late.GetState(), CClientLink::kActive);
    } else {
        EXPECT_EQ(late.GetState(), CClientLink::kIdle);
        EXPECT_EQ(late.GetRejectReason(), c.reason);
        EXPECT_STREQ(CClientSession::RejectionKey(late.GetRejectReason()), c.key);
    }
}

// The last case breaks two rules at once and so fixes their order: a banned address with a wrong
// password gets 2, the ban, and not 3, the password. FullWithRightPassword shows that knowing the
// password does not get a player past the limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoginDecision,
    testing::Values(LoginCase{"Open", "", "", 8, false, 0, ""},
                    LoginCase{"RightPassword", "moor", "moor", 8, false, 0, ""},
                    LoginCase{"WrongPassword", "moor", "mood", 8, false, 3, "lmp_wrong_password"},
                    LoginCase{"Full", "", "", 2, false, 1, "lmp_server_full"},
                    LoginCase{"FullWithRightPassword", "moor", "moor", 2, false, 1, "lmp_server_full"},
                    LoginCase{"BannedWithWrongPassword", "moor", "nope", 8, true, 2, "lmp_you_are_banned"}),
    [](const testing::TestParamInfo<LoginCase>& param) { return std::string(param.param.name); });

TEST(ServerSession, PasswordIsCutToTwentyBytesComparedWholeAndNeverLogged) {
    ClockScope time;
    platform::DatagramHub hub(time.clock);
    LinkHolder<CServerSession> server(new CServerSession(0, nullptr, hub.HostAt({10, 0, 0, 1}), 8888));
    const std::string longPassword = "abcdefghijklmnopqrstuvwxyz";
    server->SetPassword(longPassword);
    LogCapture log;
    const CNetAddress from({10, 0, 0, 2}, 5000);
    // Asks the server for a decision without any network traffic and returns 0 for accepted or the
    // reason otherwise. Each call makes a fresh cursor because reading moves it along the payload.
    auto decide = [&](const std::vector<uint8_t>& payload) {
        CByteCursor cursor(payload.data(), payload.size());
        uint8_t reason = 0;
        const bool accepted = server->CanAccept(from, cursor, reason);
        return accepted ? 0 : reason;
    };
    EXPECT_EQ(decide(CClientSession::MakeLoginPayload(longPassword)), 0);
    // The server was given 26 letters, yet the first 20 are enough; letters u to z play no part.
    EXPECT_EQ(decide(CClientSession::MakeLoginPayload(longPassword.substr(0, 20))), 0);
    EXPECT_EQ(decide(CClientSession::MakeLoginPayload(longPassword.substr(0, 19))), 3);  // padding counts
    // These ten bytes bypass MakeLoginPayload, so the server meets a payload shorter than the
    // password field and must refuse it without reading past its end.
    const std::vector<uint8_t> shortPayload(longPassword.begin(), longPassword.begin() + 10);
    EXPECT_EQ(decide(shortPayload), 3);
    // All four payloads begin with these ten letters, so one search finds the password whether it
    // was logged whole, cut or short.
    for (const std::string& line : log.Lines()) EXPECT_EQ(line.find("abcdefghij"), std::string::npos) << line;

    // Without a password any payload passes.
    server->SetPassword("");
    EXPECT_FALSE(server->HasPassword());
    // Even an empty payload passes, so the length check must not run when no password is set.
    EXPECT_EQ(decide({}), 0);
}

// ---- players -------------------------------------------------------------------------------

std::vector<int32_t> Numbers(const CServerSession& server) {
    // Keeps the server's own order instead of sorting, so a comparison checks the order of the
    // players as well as their numbers.
    std::vector<int32_t> numbers;
    for (const auto& player : server.GetPlayers()) numbers.push_back(player->m.playerNumber);
    return numbers;
}

TEST(ServerSession, PlayerNumbersAreReusedAndTheHostPassesToTheFirstPlayerLeft) {
    SessionNet net;
    net.AddClient("Host", 1, "", 1);
    // Settling after each join fixes the join order, on which both the numbers and the later
    // choice of host depend.
    ASSERT_TRUE(net.Settle());
    net.AddClient("Ann", 2);
    ASSERT_TRUE(net.Settle());
    CClientSession& bob = net.AddClient("Bob", 3);
    ASSERT_TRUE(net.Settle());
    EXPECT_EQ(Numbers(*net.server), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_TRUE(net.ServerPlayer("Host")->m.host);

    // Number 2 leaves; the next player takes 2.
    net.clients[1].Reset();
    // A leaving client is noticed by the server some steps later, and its number is not free
    // before that.
    ASSERT_TRUE(net.RunUntil([&] { return net.server->GetPlayers().size() == 2; }));
    net.AddClient("Cid", 4);
    ASSERT_TRUE(net.Settle());
    // Players 1 and 3 are still in, so Cid fills the gap at 2 instead of becoming 4.
    EXPECT_EQ(net.ServerPlayer("Cid")->m.playerNumber, 2);

    // The host leaves: the first remaining player in join order hosts, and
    // the clients learn it.
    NetSessions().Clear();
    net.clients[0].Reset();
    ASSERT_TRUE(net.RunUntil([&] { return net.server->GetPlayers().size() == 2; }));
    // Bob has number 3 and Cid number 2, so this tells join order from number order: choosing the
    // lowest number would have made Cid the host.
    EXPECT_TRUE(net.ServerPlayer("Bob")->m.host);
    EXPECT_FALSE(net.ServerPlayer("Cid")->m.host);
    // The server has already switched hosts here; the wait is for Bob's copy of the player list to
    // catch up.
    ASSERT_TRUE(net.RunUntil([&] {
        for (const auto& player : bob.GetPlayers())
            if (player->m.name == "Bob") return player->m.host != 0;
        return false;
    }));
}

TEST(ServerSession, OnlyTheHostsOwnClientObtainsTheHostFlag) {
    struct Case {
        const char* name;
        // Chooses host number 1, the server's own machine, for the first client; otherwise it
        // joins from machine 2.
        bool hostMachine;         // the hosting machine's client session exists
        uint8_t hostAsks;         // its join asks to host
        bool hostGetsIt;
    };
    // In the second case nobody ends up as host: the local client did not ask, and Mallory asks
    // but is remote. In the third the first remote player becomes host without asking, because no
    // local client came before it.
    for (const Case& c : {Case{"host asks", true, 1, true}, Case{"host does not ask", true, 0, false},
                          Case{"dedicated server", false, 0, true}}) {
        SCOPED_TRACE(c.name);
        SessionNet net;
        // The first join: the hosting machine's own client, or on a dedicated
        // server the first remote player.
        net.AddClient("First", c.hostMachine ? 1 : 2, "", c.hostAsks);
        ASSERT_TRUE(net.Settle());
        // A remote join asking to host never does.
        net.AddClient("Mallory", 3, "", 1);
        ASSERT_TRUE(net.Settle());
        // Checked after both joins, so a late claim by Mallory that took the flag away from the
        // first player would show too.
        EXPECT_EQ(net.ServerPlayer("First")->m.host != 0, c.hostGetsIt);
        EXPECT_FALSE(net.ServerPlayer("Mallory")->m.host);
    }
}

// ---- chat and commands -----------------------------------------------------------------------

TEST(ServerSession, ChatKeepsFiftyLinesAndANewPlayerSeesOnlyLinesAfterItsMark) {
    SessionNet net;
    CClientSession& host = net.AddClient("Host", 1, "", 1);
    ASSERT_TRUE(net.Settle());
    // Fifty lines fill the list to its limit whatever the host's own join has already put there.
    for (int i = 0; i < 50; ++i) net.server->AddChatLine("line " + std::to_string(i), nullptr);
    ASSERT_EQ(net.server->GetChat().size(), 50u);
    const int32_t first = net.server->GetChat().front()->m.line;
    // Line numbers run on without gaps, so dropping one line from the front moves the front number
    // from first to first + 1.
    net.server->AddChatLine("line 50", nullptr);
    ASSERT_EQ(net.server->GetChat().size(), 50u);
    EXPECT_EQ(net.server->GetChat().front()->m.line, first + 1);

    CClientSession& ann = net.AddClient("Ann", 2);
    ASSERT_TRUE(net.Settle());
    host.Say("hello");
    ASSERT_TRUE(net.RunUntil([&] { return !net.GameOf(ann).chat.empty(); }));
    // The condition is never true, so this simply runs on for a while. Without it a history line
    // arriving after "hello" would go unnoticed.
    net.RunUntil([] { return false; }, 100);
    // Ann sees the line said after she joined, not her own join line nor the
    // history; the host sees her join.
    EXPECT_EQ(net.GameOf(ann).chat, (std::vector<std::string>{"^1Host^7: hello"}));
    // Searched instead of compared whole, because the host was in the game for the numbered lines
    // and may hold many others.
    const auto& hostChat = net.GameOf(host).chat;
    EXPECT_NE(std::find(hostChat.begin(), hostChat.end(), "lmp_player_connected Ann"), hostChat.end());
}

TEST(ServerSession, KickAndBanByNameMatchPrefixesWithoutCaseAndNeverTheHost) {
    SessionNet net;
    // The names are chosen to overlap: "an" begins Ann and anna, while "b" begins both Bert and
    // the host.
    CClientSession& host = net.AddClient("Bob the host", 1, "", 1);
    CClientSession& ann = net.AddClient("Ann", 2);
    net.AddClient("anna", 3);
    net.AddClient("Bert", 4);
    ASSERT_TRUE(net.Settle());
    ASSERT_EQ(net.server->GetPlayers().size(), 4u);

    // A guest's commands are ignored, whatever they ask: by name or by the
    // player id the party panel sends.
    ann.SendTextMessage(CServerSession::kCommandKickByName, "");
    ann.SendTextMessage(CServerSession::kCommandBanByName, "b");
    // Commands carry text, so the player id travels as decimal digits.
    const std::string bert = std::to_string(net.ServerPlayer("Bert")->m.playerId);
    ann.SendTextMessage(CServerSession::kCommandKickById, bert);
    ann.SendTextMessage(CServerSession::kCommandBanById, bert);
    // Ignored commands give no event to wait for, so time is allowed to pass before checking that
    // all four players remain.
    net.RunUntil([] { return false; }, 200);
    EXPECT_EQ(net.server->GetPlayers().size(), 4u);

    // Upper case "AN" takes out Ann and anna together, from four players to two; a kick by name is
    // not limited to the first match.
    host.SendTextMessage(CServerSession::kCommandKickByName, "AN");
    ASSERT_TRUE(net.RunUntil([&] { return net.server->GetPlayers().size() == 2; }));
    EXPECT_NE(net.ServerPlayer("Bert"), nullptr);

    // "b" matches the host too: only Bert goes, and his address is banned.
    host.SendTextMessage(CServerSession::kCommandBanByName, "b");
    ASSERT_TRUE(net.RunUntil([&] { return net.server->GetPlayers().size() == 1; }));
    EXPECT_NE(net.ServerPlayer("Bob the host"), nullptr);
    // Port 1 is not the one Bert played from, so a ban covers the whole address. Ann was kicked
    // but not banned, so her address stays free.
    EXPECT_TRUE(net.server->IsBanned(CNetAddress({10, 0, 0, 4}, 1)));
    EXPECT_FALSE(net.server->IsBanned(CNetAddress({10, 0, 0, 2}, 1)));

    // Kick and ban of the host's own peer do nothing.
    CPeerState* hostPeer = net.ServerPeerOf("Bob the host");
    // These calls go straight to the server, past the handling of commands, so the host's
    // protection has to be in Kick() and Ban() themselves.
    net.server->Kick(hostPeer);
    net.server->Ban(hostPeer);
    EXPECT_EQ(net.server->GetPeers().size(), 1u);
    EXPECT_FALSE(net.server->IsBanned(hostPeer->GetAddress()));
}

// ---- quests, variables, files and notices -----------------------------------------------------

// The line that tells every player a quest was taken names the quest and
// the player who took it.
TEST(ServerSession, TheTakenQuestsLineNamesWhoTookIt) {
    SessionNet net;
    // The game offers "x", and the host is shown it as "x_1".
    net.serverGame.offered = {"x"};
    net.serverGame.questText = "The games";
    CClientSession& host = net.AddClient("Host", 1, "", 1);
    net.AddClient("Ann", 2);
    ASSERT_TRUE(net.Settle());
    net.server->OfferQuests();
    ASSERT_TRUE(net.RunUntil([&] { return net.GameOf(host).accepted == std::vector<std::string>{"x_1"}; }));
    // The host takes the quest by sending back the name it was offered.
    host.SendTextMessage(CServerSession::kCommandQuest, "x_1");
    ASSERT_TRUE(net.RunUntil([&] { return net.server->GetQuest() != nullptr; }));
    ASSERT_FALSE(net.server->GetChat().empty());
    // The text is a message key followed by the quest's text and the player's name, separated by
    // spaces.
    EXPECT_EQ(net.server->GetChat().back()->m.text, "lmp_quest_taken The games Host");
}

TEST(ServerSession, CompletingAQuestSharesItsRewardsAmongThePeers) {
    SessionNet net;
    net.serverGame.offered = {"x"};
    // The x_1 briefing applies when the quest is taken: its item goes to the host and its variable
    // is set to 1.
    net.serverGame.briefings["x_1"] = {0, 0, {"Key"}, {"b.elder.y"}};
    // The x_3 briefing applies on completion. Its two amounts are divided among the three peers,
    // 300 / 3 = 100 and 90 / 3 = 30, while the ring goes undivided to the host.
    net.serverGame.briefings["x_3"] = {300.0f, 90.0f, {"Ring"}, {}};
    CClientSession& host = net.AddClient("Host", 1, "", 1);
    net.AddClient("Ann", 2);
    net.AddClient("Bob", 3);
    ASSERT_TRUE(net.Settle());
    net.server->OfferQuests();
    // Only the host is offered the quest.
    ASSERT_TRUE(net.RunUntil([&] { return net.GameOf(host).accepted == std::vector<std::string>{"x_1"}; }));
    EXPECT_TRUE(net.GameOf(*net.clients[1]).accepted.empty());

    // Called on the server directly, so the quest is taken at once and the checks below need no
    // steps in between.
    net.server->TakeQuest("x");
    ASSERT_NE(net.server->GetQuest(), nullptr);
    // Taking the quest sets three variables: one named in the briefing and two built from the
    // quest's name.
    EXPECT_EQ(net.server->GetGameVar("b.elder.y"), 1.0f);
    EXPECT_EQ(net.server->GetGameVar("q.x.x"), 1.0f);
    EXPECT_EQ(net.server->GetGameVar("q.x.x.1"), 1.0f);
    EXPECT_EQ(net.serverGame.zones.back(), "x");
    ASSERT_EQ(net.server->GetNotices().size(), 1u);  // the key, to the host only
    EXPECT_EQ(net.server->GetNotices()[0].second->m.text, "Key");

    // Answers true just the first time, so a caller can use it to act once when the quest becomes
    // ready.
    EXPECT_TRUE(net.server->QuestReady("x"));
    EXPECT_FALSE(net.server->QuestReady("x"));
    net.server->CompleteQuest("x");
    // Grouping by peer makes the order among peers irrelevant but keeps each peer's notices in the
    // order they were queued.
    std::map<CPeerState*, std::vector<std::pair<int32_t, float>>> byPeer;
    for (const auto& [time, notice] : net.server->GetNotices())
        byPeer[notice->m.peer].emplace_back(notice->m.code, notice->GetFloatValue());
    ASSERT_EQ(byPeer.size(), 3u);
    using Notices = std::vector<std::pair<int32_t, float>>;
    // The pairs are notice code and amount. Codes 0 and 1 carry the divided rewards, 2 an item and
    // 4 the loss of quest items; the last two have no amount and read as 0. The host's first code
    // 2 is the key from taking the quest, the second the ring.
    for (const auto& peer : net.server->GetPeers()) {
        if (peer.Get() == net.ServerPeerOf("Host")) {
            // The host also got the quest's key when it was taken, and now
            // gets the reward item and loses its quest items.
            EXPECT_EQ(byPeer[peer.Get()], (Notices{{2, 0.0f}, {0, 100.0f}, {1, 30.0f}, {2, 0.0f}, {4, 0.0f}}));
        } else {
            EXPECT_EQ(byPeer[peer.Get()], (Notices{{0, 100.0f}, {1, 30.0f}}));
        }
    }
    EXPECT_EQ(net.server->GetQuest(), nullptr);
    // Completion also clears the variables set on taking, b.elder.y included.
    EXPECT_TRUE(net.server->GetVariables().empty());

    // Each peer gets its own notices; a minute later they are gone.
    CClientSession& ann = *net.clients[1];
    ASSERT_TRUE(net.RunUntil([&] { return ann.GetNotices().size() == 2; }));
    EXPECT_EQ(ann.GetNotices()[0]->GetFloatValue(), 100.0f);
    // 62 steps of 1024 ms are 63488 ms, just past the minute that notices are kept.
    for (int i = 0; i < 62; ++i) net.Step(1024);
    EXPECT_TRUE(net.server->GetNotices().empty());
}

TEST(ServerSession, GameVariablesAreRemovedAtZeroAndNeverLowered) {
    ClockScope time;
    platform::DatagramHub hub(time.clock);
    LinkHolder<CServerSession> server(new CServerSession(0, nullptr, hub.HostAt({10, 0, 0, 1}), 8888));
    // Setting an absent variable to zero must not create an entry.
    server->SetGameVar("a", 0.0f);
    EXPECT_TRUE(server->GetVariables().empty());
    server->SetGameVar("a", 2.0f);
    const int32_t change = server->GetVariables()[0]->m.change;
    // Raising to 1 leaves the stored 2 in place but still moves the change number on, so that
    // number counts calls and not just new values.
    server->RaiseGameVar("a", 1.0f);
    EXPECT_EQ(server->GetGameVar("a"), 2.0f);
    EXPECT_GT(server->GetVariables()[0]->m.change, change);
    server->RaiseGameVar("a", 5.0f);
    EXPECT_EQ(server->GetGameVar("a"), 5.0f);
    server->SetGameVar("a", 0.0f);
    EXPECT_TRUE(server->GetVariables().empty());
    // Raising an absent variable to zero leaves no entry either, the same rule as for setting it.
    server->RaiseGameVar("b", 0.0f);
    EXPECT_TRUE(server->GetVariables().empty());
}

TEST(ServerSession, FilesAreCutIntoBlocksOnceByName) {
    ClockScope time;
    platform::DatagramHub hub(time.clock);
    LinkHolder<CServerSession> server(new CServerSession(0, nullptr, hub.HostAt({10, 0, 0, 1}), 8888));
    // An empty file still gets an entry, with no blocks.
    server->OfferFile("empty.mq", {});
    server->OfferFile("x.mq", Filled(130));
    // The second offer under the same name is dropped: the entry keeps size 130 and its three
    // blocks instead of taking the ten new bytes.
    server->OfferFile("x.mq", Filled(10));
    ASSERT_EQ(server->GetFiles().size(), 2u);
    EXPECT_EQ(server->GetFiles()[0]->m.blockCount, 0);
    EXPECT_EQ(server->GetFiles()[1]->m.blockCount, 3);
    EXPECT_EQ(server->GetFiles()[1]->m.size, 130);
    server->ClearFiles();
    EXPECT_TRUE(server->GetFiles().empty());
}

// ---- the master server ---------------------------------------------------------------------------

TEST(ServerSession, ReportsToTheMasterEveryTwentySecondsWhilePublic) {
    // The session times (in ticks of half a second) at which reports reach a
    // master on 10.0.0.9 in 45 s of play.
    auto run = [](const std::string& setting, std::vector<Bytes>& heard, SessionNet& net) {
        // Opened before the first step, because the first report goes out in that step.
        auto master = net.hub.HostAt({10, 0, 0, 9}).CreateDatagramSocket();
        EXPECT_TRUE(master->Open(CServerSession::kMasterPort));
        net.serverGame.masterName = setting;
        net.server->SetServerName("Moor");
        net.server->SetMasterKey(77);
        net.server->SetPublic(true);
        std::vector<int> ticks;
        // Ninety steps of 512 ms make about 46 s. Reports come 41 steps, or 20992 ms, apart, so
        // three fit, at ticks 1, 42 and 83; a fourth would fall at 124.
        for (int tick = 1; tick <= 90; ++tick) {
            net.Step(512);
            // Draining the socket after each step ties every report to the tick in which it
            // arrived.
            for (auto& datagram : ReceiveAll(*master)) {
                heard.push_back(datagram);
                ticks.push_back(tick);
            }
        }
        return ticks;
    };
    {
        SessionNet net(2);
        std::vector<Bytes> heard;
        EXPECT_TRUE(run("", heard, net).empty());
    }
    // The 2 given here comes back as the map index read from the report below.
    SessionNet net(2);
    std::vector<Bytes> heard;
    // The first at the first tick, then each once 20 s have passed.
    EXPECT_EQ(run("10.0.0.9", heard, net), (std::vector<int>{1, 42, 83}));
    EXPECT_EQ(net.server->GetMasterAddress(), CNetAddress({10, 0, 0, 9}, 28004));
    ASSERT_FALSE(heard.empty());
    // The first report was sent long before this call, so the match holds because nothing it
    // describes has changed since.
    EXPECT_EQ(heard[0], net.server->MakeGameReport());
    CByteCursor report(heard[0].data(), heard[0].size());
    // Fields are read in the order they were written, since each read moves the cursor; the key
    // set above comes first.
    EXPECT_EQ(report.ReadInt32(), 77);
    EXPECT_EQ(report.ReadInt32(), 0);
    std::string name, description;
    ASSERT_TRUE(ReadCountedText(report, name, 256));
    ASSERT_TRUE(ReadCountedText(report, description, 256));
    EXPECT_EQ(name, "Moor");
    report.Skip(3);
    EXPECT_EQ(report.ReadByte(), 2);  // the map index
    EXPECT_EQ(report.ReadInt32(), CPeerLink::kProtocolId);

    // Answers: only the master's address with the session's key sets the ticket.
    auto master = net.hub.HostAt({10, 0, 0, 9}).CreateDatagramSocket();
    // The socket opened inside run went away when that call returned, which leaves the port free
    // to open again.
    ASSERT_TRUE(master->Open(CServerSession::kMasterPort));
    auto other = net.hub.HostAt({10, 0, 0, 8}).CreateDatagramSocket();
    ASSERT_TRUE(other->Open(CServerSession::kMasterPort));
    // Sends one datagram to the server, steps twice so that it can arrive and be handled, and
    // returns the ticket then held.
    auto answer = [&](platform::DatagramSocket& from, const Bytes& bytes) {
        from.SendTo({{10, 0, 0, 1}, 8888}, bytes.data(), bytes.size());
        net.Step(10);
        net.Step(10);
        return net.server->GetMasterTicket();
    };
    // An answer is the byte 255, the key and the ticket. The refused ones carry 5 and the good one
    // 6, so a wrongly accepted answer would show by its value.
    EXPECT_EQ(answer(*master, Cat({{255}, I32(78), I32(5)})), 0);  // another key
    EXPECT_EQ(answer(*other, Cat({{255}, I32(77), I32(5)})), 0);   // another address
    EXPECT_EQ(answer(*master, Cat({{255}, I32(77)})), 0);          // cut short
    EXPECT_EQ(answer(*master, Cat({{255}, I32(77), I32(6)})), 6);
}

TEST(ServerSession, GameInfoDescribesTheSession) {
    SessionNet net(3);
    net.server->SetServerName("Moor");
    net.server->SetPlayerLimit(4);
    net.server->SetPassword("x");
    CRefPtr<CLinkInfoMessage> info;
    ASSERT_TRUE(net.server->MakeGameInfo(info));
    EXPECT_EQ(info->m.serverName, "Moor");
    EXPECT_EQ(info->m.gameKind, 3);
    EXPECT_EQ(info->m.description, "");
    EXPECT_EQ(info->m.playerLimit, 4);
    // Tells that a password is set without giving its text.
    EXPECT_EQ(info->m.password, 1);
    info.ReleaseShared();
}

} // namespace
