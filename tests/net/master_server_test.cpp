// The master server: the reports of hosted games, their answers and ageing,
// and the list readers over loopback sockets.
#include "net/master_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "core/byte_cursor.h"
#include "net/client_session.h"
#include "net/net_test_support.h"
#include "net/server_list_request.h"
#include "net/server_session.h"
#include "platform/system_network.h"

namespace {

using net_test::Bytes;

const CNetAddress kGame({10, 0, 0, 5}, 8888);

Bytes Report(const std::string& name, int32_t key = 77) {
    SGameReport report;
    report.masterKey = key;
    report.name = name;
    report.description = "the heath";
    report.players = 2;
    report.limit = 6;
    report.mapIndex = 3;
    report.protocolId = CPeerLink::kProtocolId;
    Bytes out;
    report.Write(out);
    return out;
}

// The games a client session reads from a reply, by name.
std::vector<std::string> ListedNames(const Bytes& reply) {
    CRefPtr<CClientSession> client;
    client.Assign(new CClientSession());
    client->ReadMasterList(reply);
    std::vector<std::string> names;
    for (size_t i = 0; client->GetServer(i); ++i) names.push_back(client->GetServer(i)->m.serverName);
    return names;
}

TEST(MasterGames, ListsAReportedGameAndAnswersWithItsKeyAndTicket) {
    CMasterList list;
    Bytes answer;
    const Bytes report = Report("Saltcairn");
    ASSERT_TRUE(list.TakeReport(kGame, report.data(), report.size(), 0.0, answer));
    ASSERT_EQ(answer.size(), 9u);
    CByteCursor cursor(answer.data(), answer.size());
    EXPECT_EQ(cursor.ReadByte(), 255);
    EXPECT_EQ(cursor.ReadInt32(), 77);
    const int32_t ticket = cursor.ReadInt32();
    EXPECT_NE(ticket, 0);
    const Bytes first = answer;

    // A later report refreshes the game under the same ticket; the list
    // carries the ticket it was given.
    const Bytes renamed = Report("Moor");
    ASSERT_TRUE(list.TakeReport(kGame, renamed.data(), renamed.size(), 10.0, answer));
    EXPECT_EQ(answer, first);
    EXPECT_EQ(list.GetCount(), 1u);
    EXPECT_EQ(list.Find(kGame)->ticket, ticket);
    EXPECT_EQ(ListedNames(list.MakeReply()), std::vector<std::string>{"Moor"});

    // Another game gets a ticket of its own.
    const CNetAddress other({10, 0, 0, 6}, 8888);
    ASSERT_TRUE(list.TakeReport(other, report.data(), report.size(), 10.0, answer));
    EXPECT_NE(list.Find(other)->ticket, ticket);
}

TEST(MasterGames, RefusesMalformedReports) {
    const Bytes good = Report("Saltcairn");
    SGameReport otherProtocol;
    otherProtocol.name = "Old";
    otherProtocol.protocolId = 0x12345678;
    Bytes oldProtocol;
    otherProtocol.Write(oldProtocol);
    SGameReport longName;
    longName.name = std::string(257, 'x');
    longName.protocolId = CPeerLink::kProtocolId;
    Bytes tooLong;
    longName.Write(tooLong);
    Bytes trailing = good;
    trailing.push_back(0);
    Bytes claims = good;
    claims[8] = 0xFF;  // the name's length prefix claims four bytes of length
    const struct {
        const char* name;
        Bytes bytes;
        CNetAddress from;
    } cases[] = {
        {"empty", {}, kGame},
        {"cut short", Bytes(good.begin(), good.end() - 1), kGame},
        {"a byte too many", trailing, kGame},
        {"a name longer than readers take", tooLong, kGame},
        {"a huge length claim", claims, kGame},
        {"another protocol", oldProtocol, kGame},
        {"from no address", good, CNetAddress()},
        {"from port 0", good, CNetAddress({10, 0, 0, 5}, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CMasterList list;
        Bytes answer{1};
        EXPECT_FALSE(list.TakeReport(c.from, c.bytes.data(), c.bytes.size(), 0.0, answer));
        EXPECT_TRUE(answer.empty());
        EXPECT_EQ(list.GetCount(), 0u);
    }
}

TEST(MasterGames, DropsAGameThatStopsReportingButKeepsFixedOnes) {
    CMasterList list;
    SGameReport fixed;
    fixed.name = "Fixed";
    list.AddFixed(CNetAddress({10, 0, 0, 9}, 8888), fixed);
    Bytes answer;
    const Bytes report = Report("Saltcairn");
    ASSERT_TRUE(list.TakeReport(kGame, report.data(), report.size(), 100.0, answer));
    list.Expire(100.0 + CMasterList::kLifetime);
    EXPECT_EQ(list.GetCount(), 2u);
    list.Expire(100.0 + CMasterList::kLifetime + 0.5);
    EXPECT_EQ(list.GetCount(), 1u);
    EXPECT_EQ(ListedNames(list.MakeReply()), std::vector<std::string>{"Fixed"});
    // A report to a fixed game's address changes nothing.
    EXPECT_FALSE(list.TakeReport(CNetAddress({10, 0, 0, 9}, 8888), report.data(), report.size(), 200.0, answer));
    EXPECT_EQ(list.Find(CNetAddress({10, 0, 0, 9}, 8888))->name, "Fixed");
}

TEST(MasterGames, AnEmptyListIsItsLengthAlone) {
    CMasterList list;
    EXPECT_EQ(list.MakeReply(), (Bytes{4, 0, 0, 0}));
}

// ---- over loopback sockets ----

struct MasterGame : ISessionGame {
    std::string GetMasterServerName() override { return master; }
    std::string master;
};

// A master on a free port and the test's clock for it; every look gives the
// system a moment to carry the loopback traffic.
struct MasterBench {
    MasterBench() : master(network) { EXPECT_TRUE(master.Open(0)); }
    CNetAddress Address() const { return CNetAddress({127, 0, 0, 1}, master.GetPort()); }
    void Look() {
        master.Poll(now);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::unique_ptr<CServerListRequest> Request(uint32_t identity) {
        auto request = std::make_unique<CServerListRequest>(Address(), network);
        request->request = {static_cast<uint8_t>(identity), static_cast<uint8_t>(identity >> 8),
                            static_cast<uint8_t>(identity >> 16), static_cast<uint8_t>(identity >> 24)};
        return request;
    }
    // Polls the requests and the master until every request is done.
    bool Fetch(std::vector<std::unique_ptr<CServerListRequest>>& requests) {
        for (int look = 0; look < 50000; ++look) {
            bool done = true;
            for (auto& request : requests) {
                const auto state = request->Poll();
                done = done && (state == CServerListRequest::kComplete || state == CServerListRequest::kClosed);
            }
            if (done) return true;
            Look();
        }
        return false;
    }

    platform::SystemNetwork network;
    CMasterServer master;
    double now = 0.0;
};

TEST(MasterServer, AHostedGameIsFoundInAnotherPlayersList) {
    MasterBench bench;
    // The host: a public game session on a free port reporting to the master.
    MasterGame game;
    game.master = "127.0.0.1:" + std::to_string(bench.master.GetPort());
    net_test::LinkHolder<CServerSession> server(new CServerSession(2, &game, bench.network, 0));
    server->SetServerName("Saltcairn");
    server->SetMasterKey(4242);
    server->SetPublic(true);
    const uint16_t gamePort = server->GetSocket().GetLocalAddress().GetPort();
    ASSERT_NE(gamePort, 0);
    const CNetAddress gameAddress({127, 0, 0, 1}, gamePort);
    // The first report goes at the first tick; the master's answer brings
    // the ticket back.
    for (int look = 0; look < 50000 && server->GetMasterTicket() == 0; ++look) {
        server->Tick(0.01);
        bench.Look();
    }
    ASSERT_EQ(bench.master.GetList().GetCount(), 1u);
    const SGameReport* listed = bench.master.GetList().Find(gameAddress);
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->masterKey, 4242);
    EXPECT_EQ(server->GetMasterTicket(), listed->ticket);

    // Another player's session fetches the list and finds the game there.
    std::vector<std::unique_ptr<CServerListRequest>> requests;
    requests.push_back(bench.Request(0x0A0B0C0D));
    ASSERT_TRUE(bench.Fetch(requests));
    ASSERT_EQ(requests[0]->GetState(), CServerListRequest::kComplete);
    CRefPtr<CClientSession> player;
    player.Assign(new CClientSession(nullptr, bench.network));
    player->ReadMasterList(requests[0]->reply);
    const CLinkInfoMessage* found = player->GetServer(0);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->address, gameAddress);
    EXPECT_EQ(found->m.serverName, "Saltcairn");
    EXPECT_EQ(found->m.gameKind, 2);
    EXPECT_EQ(found->origin, CLinkMessage::kMasterList);
    EXPECT_EQ(bench.master.TakeAnswered(), (std::vector<std::pair<uint32_t, size_t>>{{0x0A0B0C0Du, requests[0]->reply.size()}}));

    // The host stops reporting: a minute later its game is gone from the list.
    bench.now += CMasterList::kLifetime + 1.0;
    bench.Look();
    requests.clear();
    requests.push_back(bench.Request(1));
    ASSERT_TRUE(bench.Fetch(requests));
    EXPECT_EQ(requests[0]->reply, (Bytes{4, 0, 0, 0}));
}

TEST(MasterServer, ServesManyReadersAtOnceAndLetsSilentOnesGo) {
    MasterBench bench;
    Bytes answer;
    const Bytes report = Report("Saltcairn");
    ASSERT_TRUE(bench.master.GetList().TakeReport(kGame, report.data(), report.size(), 0.0, answer));

    // A reader that connects and never sends its identity, and one that
    // sends half of it, hold nobody up.
    auto silent = bench.network.CreateStreamSocket();
    ASSERT_TRUE(silent->Connect(bench.Address().ToEndpoint()));
    auto half = bench.network.CreateStreamSocket();
    ASSERT_TRUE(half->Connect(bench.Address().ToEndpoint()));
    const uint8_t two[2] = {1, 2};
    ASSERT_EQ(half->SendAll(two, 2), 2);
    for (int look = 0; look < 50000 && bench.master.GetReaderCount() < 2; ++look) bench.Look();
    ASSERT_EQ(bench.master.GetReaderCount(), 2u);

    std::vector<std::unique_ptr<CServerListRequest>> requests;
    for (uint32_t i = 0; i < 24; ++i) requests.push_back(bench.Request(i));
    ASSERT_TRUE(bench.Fetch(requests));
    for (const auto& request : requests) {
        ASSERT_EQ(request->GetState(), CServerListRequest::kComplete);
        EXPECT_EQ(ListedNames(request->reply), std::vector<std::string>{"Saltcairn"});
    }
    EXPECT_EQ(bench.master.GetAnswerCount(), 24u);
    EXPECT_EQ(bench.master.GetReaderCount(), 2u);

    // Past the wait for a request the silent readers are closed unanswered.
    bench.now += CMasterServer::kRequestWait + 0.5;
    bench.Look();
    EXPECT_EQ(bench.master.GetReaderCount(), 0u);
    EXPECT_EQ(bench.master.GetAnswerCount(), 24u);
}

TEST(MasterServer, RefusesMalformedReportsFromTheNetwork) {
    MasterBench bench;
    auto sender = bench.network.CreateDatagramSocket();
    ASSERT_TRUE(sender->Open(0));
    const Bytes junk{1, 2, 3};
    ASSERT_TRUE(sender->SendTo(bench.Address().ToEndpoint(), junk.data(), junk.size()));
    const Bytes report = Report("Moor");
    ASSERT_TRUE(sender->SendTo(bench.Address().ToEndpoint(), report.data(), report.size()));
    // The good report is answered to its sender; the junk is not.
    Bytes heard(64);
    int got = -1;
    platform::Ipv4Endpoint from;
    for (int look = 0; look < 50000 && got < 0; ++look) {
        bench.Look();
        got = sender->ReceiveFrom(from, heard.data(), heard.size());
    }
    ASSERT_EQ(got, 9);
    EXPECT_EQ(heard[0], 255);
    EXPECT_EQ(bench.master.GetRefusedCount(), 1u);
    EXPECT_EQ(bench.master.GetList().GetCount(), 1u);
}

} // namespace
