/*
 * Tests the network layer from both sides: system sockets on loopback, and a simulated hub and
 * faulty line that run on times given by the test. The receiving calls used here do not block and
 * give -1 when nothing is waiting, so the loopback tests look again a bounded number of times,
 * while the simulated ones can expect an answer at the first look. The two Receive helpers keep
 * the returned count and the size of the byte buffer in step.
 */
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "platform/datagram_faults.h"
#include "platform/datagram_hub.h"
#include "platform/system_network.h"

namespace {

using platform::Ipv4Endpoint;
using Ip = std::array<uint8_t, 4>;
using Bytes = std::vector<uint8_t>;

constexpr Ip kLoopback{127, 0, 0, 1};

// Offers the socket a buffer of the given capacity, then trims it to what arrived. Both 0 and -1
// leave it empty, so callers must use the returned count to tell an empty datagram from none.
int Receive(platform::DatagramSocket& socket, Ipv4Endpoint& from, Bytes& bytes, size_t capacity = 2048) {
    bytes.assign(capacity, 0);
    const int got = socket.ReceiveFrom(from, bytes.data(), bytes.size());
    bytes.resize(got < 0 ? 0 : static_cast<size_t>(got));
    return got;
}

// Loopback delivery is immediate on the systems we run on, but a bounded
// number of looks keeps the test from depending on it.
int ReceiveSoon(platform::DatagramSocket& socket, Ipv4Endpoint& from, Bytes& bytes, size_t capacity = 2048) {
    int got = -1;
    for (int look = 0; look < 100000 && got < 0; ++look) got = Receive(socket, from, bytes, capacity);
    return got;
}

TEST(Network, DottedAddressesParseAsTheSystemParserDoes) {
    struct Case {
        const char* text;
        bool ok;
        Ip ip;
    };
    const Case cases[] = {
        {"10.0.0.1", true, {10, 0, 0, 1}},
        {"192.168.1.7", true, {192, 168, 1, 7}},
        {"255.255.255.255", true, {255, 255, 255, 255}},
        {"10.1", true, {10, 0, 0, 1}},
        {"0x7f.1", true, {127, 0, 0, 1}},
        {"", false, {}},
        {"moor.example", false, {}},
        {"1.2.3.256", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Ip ip{};
        EXPECT_EQ(platform::ParseDottedAddress(c.text, ip), c.ok);
        if (c.ok) {
            EXPECT_EQ(ip, c.ip);
        }
    }
}

TEST(Network, UdpSocketsExchangeDatagramsOnLoopback) {
    platform::UdpSocket a, b;
    ASSERT_TRUE(a.Open(-1));
    ASSERT_TRUE(b.Open(-1));
    const Bytes hello = {1, 2, 3};
    // The unbound socket gets its port at its first send.
    EXPECT_EQ(a.LocalEndpoint().port, 0);
    // This send matters only for the port it brings; the result is not checked, and port 9 need
    // not have a listener.
    a.SendTo({kLoopback, 9}, hello.data(), hello.size());
    ASSERT_NE(a.LocalEndpoint().port, 0);
    ASSERT_TRUE(b.SendTo({kLoopback, a.LocalEndpoint().port}, hello.data(), hello.size()));
    Ipv4Endpoint from;
    Bytes got;
    // The port that b sends to was read after a's first send; before that it would have been 0.
    ASSERT_EQ(ReceiveSoon(a, from, got), 3);
    EXPECT_EQ(got, hello);
    EXPECT_EQ(from.ip, kLoopback);
    EXPECT_EQ(from.port, b.LocalEndpoint().port);
    // Nothing waiting: no datagram, no blocking.
    EXPECT_EQ(Receive(a, from, got), -1);
}

TEST(Network, ADatagramLongerThanTheBufferIsLost) {
    platform::UdpSocket a, b;
    ASSERT_TRUE(a.Open(-1));
    ASSERT_TRUE(b.Open(-1));
    // One is a single byte over the default capacity of 2048, the other fits exactly, so the limit
    // itself is tested.
    const Bytes big(2049, 7), small(2048, 8);
    // A one-byte send gives a its port, so that b has somewhere to send.
    a.SendTo({kLoopback, 9}, big.data(), 1);
    ASSERT_TRUE(b.SendTo({kLoopback, a.LocalEndpoint().port}, big.data(), big.size()));
    ASSERT_TRUE(b.SendTo({kLoopback, a.LocalEndpoint().port}, small.data(), small.size()));
    Ipv4Endpoint from;
    Bytes got;
    // The first datagram that arrives whole is the second one.
    EXPECT_EQ(ReceiveSoon(a, from, got), 2048);
    EXPECT_EQ(got, small);
    EXPECT_EQ(Receive(a, from, got), -1);
}

TEST(Network, StreamConnectionOnLoopback) {
    platform::TcpListener listener;
    ASSERT_TRUE(listener.Listen(0));
    platform::TcpSocket client;
    // Success means that the attempt has begun; whether it worked is learned from Poll.
    ASSERT_TRUE(client.StartConnect(listener.LocalEndpoint()));
    std::unique_ptr<platform::StreamSocket> server;
    bool readable = false, writable = false, failed = false;
    // One thread plays both ends, so accepting and polling take turns until the server has its
    // socket and the client can write.
    for (int look = 0; look < 100000 && !(server && writable); ++look) {
        if (!server) server = listener.Accept();
        client.Poll(readable, writable, failed);
        ASSERT_FALSE(failed);
    }
    ASSERT_TRUE(server);
    const Bytes request = {'l', 'i', 's', 't'};
    ASSERT_EQ(client.SendAll(request.data(), request.size()), 4);
    Bytes got(16);
    int n = -1;
    // A result of -1 means nothing has arrived yet, so only a count of 0 or more ends the loop.
    for (int look = 0; look < 100000 && n < 0; ++look) n = server->Receive(got.data(), got.size());
    ASSERT_EQ(n, 4);
    server->Close();
    n = -1;
    for (int look = 0; look < 100000 && n < 0; ++look) n = client.Receive(got.data(), got.size());
    // After the peer has closed, Receive gives 0, which is different from the -1 of a quiet
    // connection.
    EXPECT_EQ(n, 0);
}

TEST(Network, StreamConnectionToAClosedPortFails) {
    Ipv4Endpoint closed;
    {
        platform::TcpListener listener;
        ASSERT_TRUE(listener.Listen(0));
        // The listener gives up its port at the end of this block, leaving a port number that was
        // valid a moment ago and now has nobody behind it.
        closed = listener.LocalEndpoint();
    }
    platform::TcpSocket client;
    ASSERT_TRUE(client.StartConnect(closed));
    bool readable = false, writable = false, failed = false;
    // Stopping on writable as well lets a wrong success end the loop early and show up in the
    // checks below.
    for (int look = 0; look < 100000 && !failed && !writable; ++look) client.Poll(readable, writable, failed);
    EXPECT_TRUE(failed);
    EXPECT_FALSE(writable);
}

TEST(DatagramHub, DeliversByAddressPortAndBroadcast) {
    platform::ManualClock clock;
    platform::DatagramHub hub(clock);
    auto server = hub.HostAt({192, 168, 1, 7}).CreateDatagramSocket();
    auto other = hub.HostAt({192, 168, 1, 9}).CreateDatagramSocket();
    auto far = hub.HostAt({10, 0, 0, 2}).CreateDatagramSocket();
    auto client = hub.HostAt({192, 168, 1, 20}).CreateDatagramSocket();
    ASSERT_TRUE(server->Open(8888));
    ASSERT_TRUE(other->Open(8888));
    ASSERT_TRUE(far->Open(8888));
    ASSERT_TRUE(client->Open(-1));
    // The same port is free on other addresses, as the three sockets above show, but a second
    // socket on the same address and port is refused.
    EXPECT_FALSE(hub.HostAt({192, 168, 1, 7}).CreateDatagramSocket()->Open(8888));

    const Bytes query = {3};
    ASSERT_TRUE(client->SendTo({{192, 168, 1, 255}, 8888}, query.data(), query.size()));
    Ipv4Endpoint from;
    Bytes got;
    EXPECT_EQ(Receive(*server, from, got), 1);
    EXPECT_EQ(from, client->LocalEndpoint());
    EXPECT_EQ(Receive(*other, from, got), 1);
    EXPECT_EQ(Receive(*far, from, got), -1);

    // The reply uses the sender stored by the other host's receive, so the empty receive on the
    // far host must have left it unchanged.
    ASSERT_TRUE(server->SendTo(from, query.data(), query.size()));
    EXPECT_EQ(Receive(*client, from, got), 1);
    EXPECT_EQ(from, (Ipv4Endpoint{{192, 168, 1, 7}, 8888}));
}

TEST(DatagramHub, LongDatagramsAreLostAndNamesResolve) {
    platform::ManualClock clock;
    platform::DatagramHub hub(clock);
    hub.AddName("moorhost", {10, 0, 0, 5});
    auto& host = hub.HostAt({10, 0, 0, 5});
    Ip ip{};
    EXPECT_TRUE(host.ResolveHostName("moorhost", ip));
    EXPECT_EQ(ip, (Ip{10, 0, 0, 5}));
    EXPECT_FALSE(host.ResolveHostName("nowhere", ip));

    auto a = host.CreateDatagramSocket();
    auto b = host.CreateDatagramSocket();
    ASSERT_TRUE(a->Open(5000));
    ASSERT_TRUE(b->Open(-1));
    const Bytes big(3000, 1);
    // Sending succeeds although 3000 bytes exceed the receiver's 2048; the loss shows only at the
    // receiving end.
    ASSERT_TRUE(b->SendTo({{10, 0, 0, 5}, 5000}, big.data(), big.size()));
    Ipv4Endpoint from;
    Bytes got;
    EXPECT_EQ(Receive(*a, from, got), -1);
    // A second look makes sure that the long datagram was removed and does not turn up later.
    EXPECT_EQ(Receive(*a, from, got), -1);
}

TEST(FaultyLine, SeededFaultsAreRepeatableAndEveryDatagramIsAccountedFor) {
    platform::FaultRates rates;
    rates.drop = rates.duplicate = rates.reorder = rates.delay = 0.1;
    // Plays one whole session for a seed and returns what came out and when, so that sessions can
    // be compared as values.
    const auto run = [&](uint32_t seed) {
        platform::FaultyLine line(rates, seed);
        std::vector<std::pair<uint32_t, int>> out;  // (time, payload)
        platform::Delivery d;
        for (uint32_t t = 0; t < 2000; ++t) {
            const uint8_t payload = static_cast<uint8_t>(t);
            line.Send(t, {}, {}, &payload, 1);
            while (line.TakeDue(t, d)) out.emplace_back(t, d.bytes[0]);
        }
        // A thousand further ticks without sends let datagrams that were held back come due before
        // the line is expected to be empty.
        for (uint32_t t = 2000; t < 3000; ++t)
            while (line.TakeDue(t, d)) out.emplace_back(t, d.bytes[0]);
        EXPECT_TRUE(line.IsEmpty());
        const auto& n = line.GetCounts();
        EXPECT_EQ(n.sent, 2000u);
        // A drop takes one delivery away and a duplicate adds one: 2000 sent with 200 dropped and
        // 190 duplicated would give 1990.
        EXPECT_EQ(out.size(), n.sent - n.dropped + n.duplicated);
        // A rate of 0.1 over 2000 sends gives about 200 of a kind; the wide bounds leave room for
        // the chance in a seed.
        for (uint32_t c : {n.dropped, n.duplicated, n.reordered, n.delayed}) {
            EXPECT_GT(c, 120u);
            EXPECT_LT(c, 300u);
        }
        return out;
    };
    const auto first = run(7);
    EXPECT_EQ(run(7), first);
    EXPECT_NE(run(8), first);
    // Some datagrams overtook others.
    bool reordered = false;
    for (size_t i = 1; i < first.size(); ++i) reordered = reordered || first[i].second < first[i - 1].second;
    EXPECT_TRUE(reordered);
}

TEST(FaultyLine, WithoutFaultsDatagramsAreDueAtOnceInOrder) {
    platform::FaultyLine line;
    platform::Delivery d;
    // The variable behind the pointer changes after each send, so the line must keep its own copy
    // of the bytes for the values to come back as 0 to 4.
    for (uint8_t i = 0; i < 5; ++i) line.Send(10, {}, {}, &i, 1);
    for (uint8_t i = 0; i < 5; ++i) {
        ASSERT_TRUE(line.TakeDue(10, d));
        EXPECT_EQ(d.bytes[0], i);
    }
    EXPECT_FALSE(line.TakeDue(10, d));
}

} // namespace
