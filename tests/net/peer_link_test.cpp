/*
 * Drives the network links over an in-process hub and a manual clock, with bare sockets playing
 * the other end byte by byte. A test sends a datagram, steps the bench so that the link handles
 * it, then checks the bytes that came back, the peers and pending accepts, and the lines in the
 * network log. The first tests cover what CPeerLink does by itself, the next ones the server's
 * path from login to pending accept to peer, and the last ones the client's connecting, its server
 * list and its address book.
 */
#include "net/peer_link.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/memory_stream.h"
#include "core/random.h"
#include "core/tag_archive.h"
#include "net_test_support.h"

namespace {

using namespace net_test;
using Ip = std::array<uint8_t, 4>;

constexpr Ip kServerIp{10, 0, 0, 1};

// A bare socket on the hub that plays the other end by hand.
struct Raw {
    Raw(platform::DatagramHub& hub, Ip ip, int port = -1) : socket(hub.HostAt(ip).CreateDatagramSocket()) {
        socket->Open(port);
    }
    void Send(const CNetAddress& to, const Bytes& bytes) { socket->SendTo(to.ToEndpoint(), bytes.data(), bytes.size()); }
    // Empties the socket, so a later call returns just what came in after this one; some tests
    // call it and ignore the result for that reason.
    std::vector<Bytes> Arrived() { return ReceiveAll(*socket); }
    CNetAddress Address() const { return CNetAddress::FromEndpoint(socket->LocalEndpoint()); }
    std::unique_ptr<platform::DatagramSocket> socket;
};

// Builds a login as it goes over the wire: the kind byte, then protocol, link id and offered rate
// as 32-bit values with the low byte first, then the payload up to the end.
Bytes Login(int32_t protocol, int32_t linkId, int32_t rate, const Bytes& payload = {}) {
    return Cat({{CPeerLink::kLogin}, I32(protocol), I32(linkId), I32(rate), payload});
}

// A server link on the hub with a game information to answer queries with.
class InfoServer : public RecordingLink<CServerLink> {
public:
    using RecordingLink<CServerLink>::RecordingLink;
    // Copies the game fields anew for each query, so a test can change them between two queries
    // and see the change in the next answer.
    bool MakeGameInfo(CRefPtr<CLinkInfoMessage>& info) override {
        info.AssignLive(new CLinkInfoMessage);
        info->m = game;
        return true;
    }
    // Lets the test choose the verdict through the login itself: an empty payload is accepted,
    // while a payload of {3} is refused with reason 3.
    bool CanAccept(const CNetAddress&, CByteCursor& payload, uint8_t& reason) override {
        if (payload.Remaining() == 0) return true;
        reason = payload.ReadByte();
        return false;
    }
    LinkInfoFields game;
};

struct ServerBench {
    // The members are built in the order clock, hub, server and destroyed in reverse, so the link
    // is let go while its hub and clock still exist.
    ServerBench() : hub(time.clock), server(new InfoServer(hub.HostAt(kServerIp), CPeerLink::kGamePort)) {
        server->SetProtocolId(CPeerLink::kProtocolId);
        server->RegisterMessageKinds();
    }
    void Step(double seconds) {
        // The clock counts in 1/1024 s and the cast drops the fraction: a step of 0.01 s is 10.24
        // units and moves the clock by 10, while Tick is still given 0.01.
        time.clock.Advance(static_cast<uint32_t>(seconds * 1024));
        server->Tick(seconds);
    }
    CNetAddress Address() const { return CNetAddress(kServerIp, CPeerLink::kGamePort); }

    ClockScope time;
    platform::DatagramHub hub;
    LinkHolder<InfoServer> server;
};

// ---- the common base ----------------------------------------------------------------

TEST(PeerLink, DatagramKindsAreDispatchedByTheirFirstByte) {
    ServerBench bench;
    LinkHolder<CPeerLink> bare(new CPeerLink(bench.hub.HostAt({10, 0, 0, 3})));
    bare->GetSocket().Open(7000);
    Raw raw(bench.hub, {10, 0, 0, 4}, 6000);
    const CNetAddress to({10, 0, 0, 3}, 7000);
    struct Case {
        Bytes datagram;
        std::vector<std::string> lines;
    };
    const std::string from = " received from ";
    // Each case pairs a datagram with the log lines it must cause. A plain CPeerLink reports the
    // kinds it has no answer for, and an update is reported because this link has no peers. Kinds
    // 2, 8 and 200 and a goodbye from a stranger leave no line.
    const Case cases[] = {
        {{2, 1, 2}, {}},
        {{8}, {}},
        {{200, 0}, {}},
        {{}, {"ZERO length packet received from " + raw.Address().Format()}},
        {{3, 0, 0, 0, 0}, {"ERROR: Can`t handle get info"}},
        {{4}, {"ERROR: Can`t handle login"}},
        {{5}, {"ERROR: Can`t handle info"}},
        {{6}, {"ERROR: Can`t handle accepted"}},
        {{7}, {"ERROR: Can`t handle rejected"}},
        {{255, 1}, {"ERROR: Can`t handle master packet"}},
        {{0, 1, 2}, {"ERROR: Update from unknown host"}},
        {{1, 1, 2, 3, 4}, {}},
    };
    for (const Case& c : cases) {
        // A new capture in each round clears the log, so the lines of one case cannot show up in
        // the next.
        LogCapture log;
        raw.Send(to, c.datagram);
        bare->Tick(0.01);
        EXPECT_EQ(log.Lines(), c.lines) << (c.datagram.empty() ? -1 : c.datagram[0]);
    }
}

TEST(PeerLink, AddingAPeerForAKnownAddressReplacesIt) {
    ServerBench bench;
    LogCapture log;
    const CNetAddress address({10, 0, 0, 9}, 4000);
    bench.server->AddPeer(address, 1, 2500);
    bench.server->AddPeer(address, 2, 2500);
    ASSERT_EQ(bench.server->GetPeers().size(), 1u);
    EXPECT_EQ(bench.server->GetPeers().front()->GetLinkNumber(), 2);
    const std::string at = address.Format();
    // The new peer is added before the old one is removed. Both have the same address, so the
    // removal has to hit the old peer and leave link number 2 in place.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"ADD client " + at, "ADD client " + at, "REMOVE client " + at}));
}

TEST(PeerLink, RegisteredKindsAndHandlersInRegistrationOrder) {
    ServerBench bench;
    CPeerLink& link = *bench.server;
    for (int kind = 1; kind <= 17; ++kind) {
        CRefPtr<CNetMessage> record;
        // Each factory makes a record that must report the same kind as the registry finds for it,
        // so a kind registered with the wrong class fails here.
        record.Attach(link.GetRegistry().FindFactory(kind)());
        EXPECT_EQ(link.GetRegistry().FindKind(*record), kind);
        EXPECT_EQ(record->GetKind(), kind);
    }
    EXPECT_EQ(link.GetRegistry().FindFactory(18), nullptr);
    std::vector<int> order;
    AddMessageHandler<CChatMessage>(link, kOnCreate, [&](CPeerLink&, CNetMessage&) { order.push_back(1); });
    AddMessageHandler<CChatMessage>(link, kOnCreate, [&](CPeerLink&, CNetMessage&) { order.push_back(2); });
    // Neither of the two notifications below raises event 3, so this handler must stay silent; the
    // update must not reach the create handlers either.
    AddMessageHandler<CChatMessage>(link, 3, [&](CPeerLink&, CNetMessage&) { order.push_back(3); });
    CChatMessage chat;
    chat.AddRef();
    link.NotifyCreated(chat, 2);
    link.NotifyUpdated(chat, 2);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

// ---- the hosting end -----------------------------------------------------------------

Bytes Update(uint16_t sequence) { return Cat({{CPeerLink::kUpdate}, UpdateBuilder(sequence).Build()}); }

TEST(ServerLink, ALoginIsAcceptedOnceAndARepeatKeepsOnePendingAccept) {
    ServerBench bench;
    Raw client(bench.hub, {10, 0, 0, 5});
    const std::string at = client.Address().Format();
    {
        LogCapture log;
        // The first login leaves a pending accept for link id 77. The second comes from the same
        // address with id 78, so it is logged as a mismatch and takes over the entry instead of
        // adding another.
        client.Send(bench.Address(), Login(CPeerLink::kProtocolId, 77, 50000));
        bench.Step(0.01);
        client.Send(bench.Address(), Login(CPeerLink::kProtocolId, 78, 50000));
        bench.Step(0.01);
        const std::string at2 = client.Address().Format();
        EXPECT_EQ(log.Lines(), (std::vector<std::string>{"Accepting client from " + at2,
                                                         "WARNING: LinkID mismatch from " + at2,
                                                         "Reaccepting client from " + at2}));
    }
    // Both logins are answered, each with the link id it carried itself.
    EXPECT_EQ(client.Arrived(), (std::vector<Bytes>{Cat({{6}, I32(77)}), Cat({{6}, I32(78)})}));
    ASSERT_EQ(bench.server->GetPendingAccepts().size(), 1u);
    EXPECT_EQ(bench.server->GetPendingAccepts().front().linkId, 78);

    // The first update makes the client a peer with the new link id.
    LogCapture log;
    client.Send(bench.Address(), Update(1));
    bench.Step(0.01);
    ASSERT_EQ(bench.server->GetPeers().size(), 1u);
    EXPECT_TRUE(bench.server->GetPendingAccepts().empty());
    EXPECT_EQ(bench.server->GetPeers().front()->GetLinkNumber(), 78);
    const std::string address = client.Address().Format();
    // The unknown host line comes first because the sender is not yet a peer when its update
    // arrives; the pending accept then turns it into one.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"ERROR: Update from unknown host", "ADD client " + address}));

    // A login from a current peer gets no answer.
    client.Arrived();
    client.Send(bench.Address(), Login(CPeerLink::kProtocolId, 79, 50000));
    bench.Step(0.01);
    EXPECT_TRUE(log.Has("ERROR: Ignoring login request for active session from " + address));
    // The server may send updates to its new peer in the meantime, so the test looks at the kind
    // of each datagram instead of expecting none.
    for (const Bytes& d : client.Arrived()) EXPECT_NE(d[0], CPeerLink::kAccepted);
}

TEST(ServerLink, APortHeldByAnotherProgramLeavesTheLinkUnboundAndSaysSo) {
    ClockScope time;
    platform::DatagramHub hub(time.clock);
    // The socket has to take the port before the server is made, since the link tries to bind
    // while it is being constructed.
    Raw holder(hub, kServerIp, CPeerLink::kGamePort);
    LogCapture log;
    LinkHolder<CServerLink> server(new CServerLink(hub.HostAt(kServerIp), CPeerLink::kGamePort));
    EXPECT_FALSE(server->IsBound());
    EXPECT_TRUE(log.Has("ERROR: Cannot bind the game port 8888"));
    // Another port on the same host binds.
    LinkHolder<CServerLink> other(new CServerLink(hub.HostAt(kServerIp), 8890));
    EXPECT_TRUE(other->IsBound());
}

TEST(ServerLink, APendingAcceptExpiresAfterSixtySeconds) {
    ServerBench bench;
    Raw client(bench.hub, {10, 0, 0, 5});
    client.Send(bench.Address(), Login(CPeerLink::kProtocolId, 1, 2500));
    bench.Step(0.01);
    LogCapture log;
    // Just short of the limit: the accept is still there after 59.98 s, and the 0.03 s that follow
    // bring it to 60.01 s and past the end.
    bench.Step(59.98);
    EXPECT_EQ(bench.server->GetPendingAccepts().size(), 1u);
    bench.Step(0.03);
    EXPECT_TRUE(bench.server->GetPendingAccepts().empty());
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"Accept period elapsed for " + client.Address().Format()});
    // A later update counts as one from an unknown host.
    client.Send(bench.Address(), Update(1));
    bench.Step(0.01);
    // With the pending accept gone, an update alone no longer makes a peer; the client would have
    // to log in again.
    EXPECT_TRUE(bench.server->GetPeers().empty());
}

TEST(ServerLink, LoginsThatAreNotAnsweredOrAreRefused) {
    ServerBench bench;
    Raw client(bench.hub, {10, 0, 0, 5});
    LogCapture log;
    // Another protocol: dropped without a line.
    client.Send(bench.Address(), Login(CPeerLink::kProtocolId ^ 1, 1, 2500));
    // Cut short: dropped.
    client.Send(bench.Address(), Bytes{CPeerLink::kLogin, 7, 0xAD});
    bench.Step(0.01);
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_TRUE(client.Arrived().empty());
    // Refused by the session: the reason goes back, nothing is kept.
    client.Send(bench.Address(), Login(CPeerLink::kProtocolId, 5, 2500, {3}));
    bench.Step(0.01);
    // The refusal is kind 7, the link id of the login and the one reason byte that CanAccept took
    // from the payload.
    EXPECT_EQ(client.Arrived(), std::vector<Bytes>{Cat({{7}, I32(5), {3}})});
    EXPECT_TRUE(bench.server->GetPendingAccepts().empty());
}

TEST(ServerLink, PendingAcceptsAreBounded) {
    ServerBench bench;
    std::vector<std::unique_ptr<Raw>> clients;
    // Five more clients than the limit log in within one tick. The earliest keep their places and
    // get their answers; those beyond the limit are neither kept nor answered.
    for (size_t i = 0; i < CServerLink::kMaxPendingAccepts + 5; ++i) {
        // The index becomes the last byte of the IP address, so the addresses differ only as long
        // as the limit plus 5 is not above 256.
        clients.push_back(std::make_unique<Raw>(bench.hub, Ip{10, 0, 1, static_cast<uint8_t>(i)}));
        clients.back()->Send(bench.Address(), Login(CPeerLink::kProtocolId, static_cast<int32_t>(i), 2500));
    }
    bench.Step(0.01);
    EXPECT_EQ(bench.server->GetPendingAccepts().size(), CServerLink::kMaxPendingAccepts);
    EXPECT_EQ(clients.back()->Arrived().size(), 0u);
    EXPECT_EQ(clients.front()->Arrived().size(), 1u);
}

TEST(ServerLink, RatesFollowTheNetworkOfTheClient) {
    struct Case {
        Ip client;
        int32_t offered;
        float interval;
    };
    for (const Case& c : {Case{{20, 0, 0, 5}, 50000, 0.1f}, Case{{10, 0, 0, 5}, 50000, 0.02f},
                          Case{{10, 0, 0, 5}, 100, 0.5f}}) {
        ServerBench bench;
        Raw client(bench.hub, c.client);
        client.Send(bench.Address(), Login(CPeerLink::kProtocolId, 1, c.offered));
        // Login and first update wait together and are handled in that order within one tick, so
        // the peer exists right after the step.
        client.Send(bench.Address(), Update(1));
        bench.Step(0.01);
        ASSERT_EQ(bench.server->GetPeers().size(), 1u);
        EXPECT_FLOAT_EQ(bench.server->GetPeers().front()->GetSendInterval(), c.interval);
    }
}

TEST(ServerLink, GameInfoAnswersAreBoundedAndRateLimited) {
    ServerBench bench;
    bench.server->game.serverName = "Moor";
    bench.server->game.description = "Quest";
    Raw client(bench.hub, {10, 0, 0, 5});
    const Bytes query = {CPeerLink::kGetInfo, 1, 2, 3, 4};
    client.Send(bench.Address(), query);
    bench.Step(0.01);
    const auto answers = client.Arrived();
    ASSERT_EQ(answers.size(), 1u);
    // The four bytes after the kind come back as they were sent. A client can put its sending time
    // there and work out the ping from the answer.
    EXPECT_EQ(answers[0], Cat({{5, 1, 2, 3, 4}, I32(CPeerLink::kProtocolId), Txt("Moor"), I32(4), Txt("Quest"),
                               {0, 0, 0}}));

    // A query too short to echo gets nothing.
    client.Send(bench.Address(), Bytes{CPeerLink::kGetInfo, 1});
    bench.Step(0.01);
    EXPECT_TRUE(client.Arrived().empty());

    // Huge texts are shortened: the answer never passes its fixed size.
    bench.server->game.serverName = std::string(3000, 'n');
    bench.server->game.description = std::string(3000, 'd');
    // Gives this source time to regain its allowance, so that the next query is sure to be
    // answered.
    bench.Step(2);
    client.Send(bench.Address(), query);
    bench.Step(0.01);
    const auto big = client.Arrived();
    ASSERT_EQ(big.size(), 1u);
    EXPECT_EQ(big[0].size(), CServerLink::kMaxInfoAnswer);
    CLinkInfoMessage read;
    // The record begins after 9 bytes: 1 for the kind, 4 for the echo and 4 for the protocol.
    CByteCursor cursor(big[0].data() + 9, big[0].size() - 9);
    ASSERT_TRUE(read.Read(cursor));
    // The length of the shortened name is left open; what must hold is that the record still reads
    // in full and the name is a plain beginning of the long one.
    EXPECT_EQ(read.m.serverName, std::string(3000, 'n').substr(0, read.m.serverName.size()));

    // One source asking in a burst gets a few answers, then none until time passes.
    bench.Step(2);
    for (int i = 0; i < 20; ++i) client.Send(bench.Address(), query);
    bench.Step(0.01);
    const size_t burst = client.Arrived().size();
    EXPECT_GE(burst, 1u);
    // The one above the burst size leaves room for allowance regained with time. Straight
    // afterwards 20 more queries bring one answer at most.
    EXPECT_LE(burst, static_cast<size_t>(CServerLink::kInfoBurst) + 1);
    for (int i = 0; i < 20; ++i) client.Send(bench.Address(), query);
    bench.Step(0.01);
    EXPECT_LE(client.Arrived().size(), 1u);
    // Another source is not held back by the first.
    Raw other(bench.hub, {10, 0, 0, 6});
    other.Send(bench.Address(), query);
    bench.Step(0.01);
    EXPECT_EQ(other.Arrived().size(), 1u);
}

TEST(ServerLink, DisconnectsAndIncorrectUpdatesRemoveThePeer) {
    ServerBench bench;
    Raw client(bench.hub, {10, 0, 0, 5});
    client.Send(bench.Address(), Login(CPeerLink::kProtocolId, 42, 2500));
    client.Send(bench.Address(), Update(1));
    bench.Step(0.01);
    ASSERT_EQ(bench.server->GetPeers().size(), 1u);
    // Another link id: ignored.
    client.Send(bench.Address(), Cat({{1}, I32(41)}));
    bench.Step(0.01);
    EXPECT_EQ(bench.server->GetPeers().size(), 1u);
    // This goodbye carries the peer's own link id, so it counts: the peer goes and the session is
    // told once through OnPeerDisconnected.
    client.Send(bench.Address(), Cat({{1}, I32(42)}));
    bench.Step(0.01);
    EXPECT_TRUE(bench.server->GetPeers().empty());
    EXPECT_EQ(bench.server->disconnected, 1);

    client.Send(bench.Address(), Login(CPeerLink::kProtocolId, 43, 2500));
    client.Send(bench.Address(), Update(2));
    bench.Step(0.01);
    ASSERT_EQ(bench.server->GetPeers().size(), 1u);
    LogCapture log;
    // An update that ends after its 16-bit sequence number 3 cannot be read.
    client.Send(bench.Address(), Bytes{0, 3, 0});
    bench.Step(0.01);
    EXPECT_TRUE(bench.server->GetPeers().empty());
    // A peer dropped for a bad update is reported through OnPeerTimedOut, as a silent one is, not
    // through OnPeerDisconnected.
    EXPECT_EQ(bench.server->timedOut, 1);
    EXPECT_TRUE(log.Has("ERROR: client " + client.Address().Format() + " sent incorrect update"));
}

TEST(ServerLink, ASilentPeerIsDroppedAfterSixtySeconds) {
    ServerBench bench;
    Raw client(bench.hub, {10, 0, 0, 5});
    client.Send(bench.Address(), Login(CPeerLink::kProtocolId, 42, 2500));
    client.Send(bench.Address(), Update(1));
    bench.Step(0.01);
    LogCapture log;
    // Nothing more is sent from here on. The peer is still there after 59.5 s, and the further 0.5
    // s makes 60 s of silence and ends it.
    bench.Step(59.5);
    EXPECT_EQ(bench.server->GetPeers().size(), 1u);
    bench.Step(0.5);
    EXPECT_TRUE(bench.server->GetPeers().empty());
    const std::string at = client.Address().Format();
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"TIMEOUT client, drop " + at, "REMOVE client " + at}));
    EXPECT_EQ(bench.server->timedOut, 1);
}

// ---- the joining end -------------------------------------------------------------------

struct ClientBench {
    ClientBench() : hub(time.clock), client(new RecordingLink<CClientLink>(hub.HostAt({10, 0, 0, 2}))) {
        client->SetProtocolId(CPeerLink::kProtocolId);
        client->RegisterMessageKinds();
    }
    void Step(double seconds) {
        // The clock moves in whole units of 1/1024 s: a step of 0.002 s is 2.048 units and
        // advances it by 2, while the link is given the full 0.002.
        time.clock.Advance(static_cast<uint32_t>(std::lround(seconds * 1024)));
        client->Tick(seconds);
    }
    ClockScope time;
    platform::DatagramHub hub;
    LinkHolder<RecordingLink<CClientLink>> client;
};

TEST(ClientLink, UnansweredLoginsBackOffAndFail) {
    ClientBench bench;
    Raw server(bench.hub, {20, 0, 0, 9}, 8888);
    LogCapture log;
    bench.client->Connect(CNetAddress({20, 0, 0, 9}, 8888), {0xAB});
    std::vector<double> sent;
    // 4000 steps of 0.002 s make 8 s, enough for the expected failure at 6.2 s, and the bound ends
    // the loop if the client never gives up.
    for (int i = 0; i < 4000 && bench.client->GetState() == CClientLink::kConnecting; ++i) {
        bench.Step(0.002);
        for (const Bytes& login : server.Arrived()) {
            // A remote server is offered the remote rate.
            EXPECT_EQ(login, Login(CPeerLink::kProtocolId, bench.client->GetLinkId(), 2500, {0xAB}));
            sent.push_back(bench.client->GetClock());
        }
    }
    // The wait doubles after each login: 0.2, 0.4, 0.8, 1.6 and 3.2 s. The first four give the
    // sending times here, and the fifth ends at 6.2 s, when the client gives up.
    const double expected[] = {0.0, 0.2, 0.6, 1.4, 3.0};
    ASSERT_EQ(sent.size(), 5u);
    // Each wait ends on the first tick past it.
    for (size_t i = 0; i < 5; ++i) EXPECT_NEAR(sent[i], expected[i], 0.002 * (i + 1) + 1e-6) << i;
    EXPECT_EQ(bench.client->GetState(), CClientLink::kIdle);
    // Six ticks of slack: one for the tick that sent the first login and one for each of the five
    // waits.
    EXPECT_NEAR(bench.client->GetClock(), 6.2, 0.002 * 6 + 1e-6);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"Connection failed"});
}

TEST(ClientLink, AcceptedAndRejectedAnswersAreCheckedBeforeTheyCount) {
    ClientBench bench;
    Raw server(bench.hub, {10, 0, 0, 9}, 8888);
    Raw stranger(bench.hub, {10, 0, 0, 7}, 8888);
    const CNetAddress serverAddress({10, 0, 0, 9}, 8888);
    LogCapture log;
    bench.client->Connect(serverAddress, {});
    bench.Step(0.01);
    const auto logins = server.Arrived();
    ASSERT_EQ(logins.size(), 1u);
    // A local server is offered the local rate.
    EXPECT_EQ(logins[0], Login(CPeerLink::kProtocolId, bench.client->GetLinkId(), 12500));
    const CNetAddress client = bench.client->GetSocket().GetLocalAddress();
    const int32_t id = bench.client->GetLinkId();

    // Each of these four answers fails just one check: the stranger uses the right link id, the
    // server a wrong one. A tick after each keeps the log lines in the order of sending.
    stranger.Send(client, Cat({{6}, I32(id)}));
    bench.Step(0.01);
    server.Send(client, Cat({{6}, I32(id + 1)}));
    bench.Step(0.01);
    server.Send(client, Cat({{7}, I32(id + 1), {1}}));
    bench.Step(0.01);
    stranger.Send(client, Cat({{7}, I32(id), {1}}));
    bench.Step(0.01);
    EXPECT_EQ(bench.client->GetState(), CClientLink::kConnecting);
    const std::string s = server.Address().Format(), x = stranger.Address().Format();
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"ERROR: Accepted msg received from unknown host " + x,
                                                     "ERROR: Accepted msg received with wrong linkID",
                                                     "ERROR: Rejected msg received with wrong linkID from " + s,
                                                     "ERROR: Rejected msg received from unknown host " + x}));
    // Host and link id both match now, so the refusal counts: the client goes idle and keeps the
    // reason, 2.
    server.Send(client, Cat({{7}, I32(id), {2}}));
    bench.Step(0.01);
    EXPECT_EQ(bench.client->GetState(), CClientLink::kIdle);
    EXPECT_EQ(bench.client->GetRejectReason(), 2);

    // Connecting again draws a new link id; an accept makes the server a peer.
    NetLog().Clear();
    bench.client->Connect(serverAddress, {});
    bench.Step(0.01);
    server.Send(client, Cat({{6}, I32(bench.client->GetLinkId())}));
    bench.Step(0.01);
    EXPECT_EQ(bench.client->GetState(), CClientLink::kActive);
    ASSERT_EQ(bench.client->GetPeers().size(), 1u);
    EXPECT_TRUE(log.Has("Start connection"));
    // A repeated accept, as a server sends when it gets a login twice, is logged and otherwise
    // passed over; the session goes on.
    server.Send(client, Cat({{6}, I32(bench.client->GetLinkId())}));
    bench.Step(0.01);
    EXPECT_TRUE(log.Has("ERROR: Accept for already started session from " + s));

    // The server says goodbye: the client is idle again.
    server.Send(client, Cat({{1}, I32(bench.client->GetLinkId())}));
    bench.Step(0.01);
    EXPECT_EQ(bench.client->GetState(), CClientLink::kIdle);
    EXPECT_TRUE(log.Has("CONNECTION LOST server link is lost, entering idle"));
    // Once idle, the client no longer takes updates, not even from the server it was just
    // connected to.
    server.Send(client, Update(1));
    bench.Step(0.01);
    EXPECT_TRUE(log.Has("ERROR: Normal update when not in active state"));
}

TEST(ClientLink, TheLinkIdComesFromTheGameGenerator) {
    ClientBench bench;
    CRandom expected;
    expected.InitWithSeed(1234u);
    GetRandom().Reset();
    GetRandom().InitWithSeed(1234u);
    bench.client->Connect(CNetAddress({10, 0, 0, 9}, 8888), {});
    // Connect takes exactly one number from the shared generator. One draw more would put the
    // second comparison below out of step with the reference generator.
    EXPECT_EQ(bench.client->GetLinkId(), static_cast<int32_t>(expected.Next()));
    bench.client->Connect(CNetAddress({10, 0, 0, 8}, 8888), {});
    EXPECT_EQ(bench.client->GetLinkId(), static_cast<int32_t>(expected.Next()));
}

Bytes InfoAnswer(int32_t protocol, float echo, const std::string& name) {
    // The echo is a float whose bits are copied into an integer, so that I32 can write them
    // unchanged; a plain conversion would turn 0.25 into 0.
    uint32_t bits;
    std::memcpy(&bits, &echo, 4);
    return Cat({{5}, I32(static_cast<int32_t>(bits)), I32(protocol), Txt(name), I32(4), Txt("?"), {1, 8, 0}});
}

TEST(ClientLink, InfoAnswersFillTheServerList) {
    ClientBench bench;
    Raw local(bench.hub, {10, 0, 0, 9}, 8888);
    Raw minor(bench.hub, {10, 0, 0, 8}, 8888);
    Raw major(bench.hub, {10, 0, 0, 7}, 8888);
    Raw remote(bench.hub, {20, 0, 0, 9}, 8888);
    // Queries: with no book and no master, only the broadcast goes out.
    bench.client->QueryServers();
    // The step carries the link clock to 0.5 s, on which the ping worked out further down depends.
    bench.Step(0.5);
    const CNetAddress client = bench.client->GetSocket().GetLocalAddress();
    for (Raw* raw : {&local, &minor, &major}) EXPECT_EQ(raw->Arrived().size(), 1u);
    EXPECT_TRUE(remote.Arrived().empty());

    local.Send(client, InfoAnswer(CPeerLink::kProtocolId, 0.25f, "Moor"));
    // A protocol that differs in the low byte, here by 0x12, still gets the server listed, marked
    // as a mismatch. The next one differs by 0x100, above the low byte, and is left out.
    minor.Send(client, InfoAnswer(CPeerLink::kProtocolId ^ 0x12, 0.25f, "Minor"));
    major.Send(client, InfoAnswer(CPeerLink::kProtocolId ^ 0x100, 0.25f, "Major"));
    // The protocol matches, but the sender is outside the local network and in neither the address
    // book nor the master list, so its answer adds nothing.
    remote.Send(client, InfoAnswer(CPeerLink::kProtocolId, 0.25f, "Far"));
    bench.Step(0.01);
    const auto& list = bench.client->GetServerList();
    ASSERT_EQ(list.size(), 2u);
    CLinkInfoMessage* moor = bench.client->GetServer(0);
    EXPECT_EQ(moor->m.serverName, "Moor");
    EXPECT_EQ(moor->address, local.Address());
    EXPECT_EQ(moor->versionMismatch, 0);
    EXPECT_EQ(moor->origin, CLinkMessage::kLocalNetwork);
    EXPECT_FLOAT_EQ(moor->timeToLive, 20.0f);
    // The link clock stands at 0.5 + 0.01 s when the answer is read, and the echo says 0.25 s,
    // which leaves a ping of 0.26 s.
    EXPECT_NEAR(moor->ping, 0.51 - 0.25, 1e-4);
    EXPECT_EQ(bench.client->GetServer(1)->versionMismatch, 1);
    EXPECT_EQ(bench.client->GetServer(2), nullptr);

    // A master-listed remote server is refreshed by its answer and never ages.
    CLinkInfoMessage* listed = new CLinkInfoMessage;
    listed->address = remote.Address();
    bench.client->AddMasterEntry(listed);
    // The same answer that was dropped above now finds an entry with its address, so it fills that
    // entry in and leaves its origin as it was.
    remote.Send(client, InfoAnswer(CPeerLink::kProtocolId, 0.25f, "Far"));
    bench.Step(0.01);
    const auto far = bench.client->FindServer(remote.Address());
    ASSERT_NE(far, bench.client->GetServerList().end());
    EXPECT_EQ((*far)->m.serverName, "Far");
    EXPECT_EQ((*far)->origin, CLinkMessage::kMasterList);
    // Local entries run out after 20 s; the master entry stays.
    bench.Step(20);
    EXPECT_EQ(bench.client->GetServerList().size(), 1u);
    EXPECT_EQ(bench.client->FindServer(remote.Address()), bench.client->GetServerList().begin());
}

TEST(ClientLink, TheAddressBookKeepsServersAndTheirLastInformation) {
    ClientBench bench;
    Raw booked(bench.hub, {20, 0, 0, 9}, 8888);
    bench.client->AddAddress(booked.Address());
    const CNetAddress client = bench.client->GetSocket().GetLocalAddress();
    bench.Step(0.01);
    EXPECT_EQ(booked.Arrived().size(), 1u);  // asked at once
    ASSERT_EQ(bench.client->GetServerList().size(), 1u);
    EXPECT_EQ(bench.client->GetServer(0)->origin, CLinkMessage::kAddressBook);

    booked.Send(client, InfoAnswer(CPeerLink::kProtocolId, 0.0f, "Booked"));
    bench.Step(0.01);
    EXPECT_EQ(bench.client->GetServer(0)->m.serverName, "Booked");
    // An entry from the address book gets 20.5 s, half a second more than the 20 s of one found on
    // the local network.
    EXPECT_FLOAT_EQ(bench.client->GetServer(0)->timeToLive, 20.5f);
    ASSERT_EQ(bench.client->GetAddressBook().records.size(), 1u);
    EXPECT_FALSE(bench.client->GetAddressBook().records[0].info.empty());
    // Running out, a book entry stays, shown as not answering.
    bench.Step(21);
    ASSERT_EQ(bench.client->GetServerList().size(), 1u);
    // After 21 s the 20.5 s are used up, and the ping is set to 9.999 as the sign of a server that
    // does not answer.
    EXPECT_FLOAT_EQ(bench.client->GetServer(0)->ping, 9.999f);

    // The book is stored and read back with the same exchange.
    CAddressBook book = bench.client->GetAddressBook();
    // Set on the copy only, so that the value read back shows that the tag travels through the
    // archive along with the records.
    book.tag = 7;
    CMemoryStream stream;
    {
        CTagArchive archive;
        // The second argument gives the direction: false writes the book into the stream, true
        // below reads it back. The writing archive is closed before the stream is rewound.
        archive.Open(stream, false, 1);
        book.Exchange(archive);
        archive.Close(stream);
    }
    stream.Seek(0);
    CAddressBook back;
    {
        CTagArchive archive;
        archive.Open(stream, true, 1);
        back.Exchange(archive);
        archive.Close(stream);
    }
    ASSERT_EQ(back.records.size(), 1u);
    EXPECT_EQ(back.records[0].address, booked.Address());
    EXPECT_EQ(back.records[0].info, book.records[0].info);
    EXPECT_EQ(back.tag, 7);

    // A new client link takes the book and lists its servers with their information.
    ClientBench other;
    other.client->SetAddressBook(back.records, back.tag);
    ASSERT_EQ(other.client->GetServerList().size(), 1u);
    // The new link has not ticked or received anything, so the name can only come from the
    // information bytes stored in the book.
    EXPECT_EQ(other.client->GetServer(0)->m.serverName, "Booked");
    // Removing the address takes the server out of the visible list as well as out of the book.
    bench.client->RemoveAddress(booked.Address());
    EXPECT_TRUE(bench.client->GetServerList().empty());
    EXPECT_TRUE(bench.client->GetAddressBook().records.empty());
}

} // namespace
