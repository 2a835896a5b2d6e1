#include "net/udp_socket.h"

#include <gtest/gtest.h>

#include "platform/datagram_hub.h"

namespace {

using Ip = std::array<uint8_t, 4>;

TEST(NetAddress, ParsesHostAndPort) {
    platform::ManualClock clock;
    platform::DatagramHub hub(clock);
    hub.AddName("moorhost", {10, 9, 8, 7});
    auto& network = hub.HostAt({10, 0, 0, 1});
    struct Case {
        const char* text;
        bool ok;
        Ip ip;
        uint16_t port;
    };
    // The default port 8888 applies only when there is no colon. After a colon the leading digits
    // count and the rest is dropped, so "80abc" gives 80, while "x5" and an empty port give 0.
    // Larger numbers keep their low 16 bits: 70000 becomes 4464.
    const Case cases[] = {
        {"10.0.0.1:1234", true, {10, 0, 0, 1}, 1234},
        {"10.0.0.1", true, {10, 0, 0, 1}, 8888},
        {"10.0.0.1:", true, {10, 0, 0, 1}, 0},
        {"10.0.0.1:99:77", true, {10, 0, 0, 1}, 99},
        {"10.0.0.1:x5", true, {10, 0, 0, 1}, 0},
        {"10.0.0.1:80abc", true, {10, 0, 0, 1}, 80},
        {"10.0.0.1:70000", true, {10, 0, 0, 1}, 70000 & 0xFFFF},
        {"moorhost:28004", true, {10, 9, 8, 7}, 28004},
        {"no.such.host:1", false, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CNetAddress address;
        EXPECT_EQ(address.Parse(c.text, 8888, network), c.ok);
        const auto& bytes = address.GetBytes();
        // The family bytes and the zero tail are checked before failed cases are skipped, because
        // they must hold after a failed parse too.
        EXPECT_EQ(bytes[0], 2);
        EXPECT_EQ(bytes[1], 0);
        for (size_t i = 8; i < 16; ++i) EXPECT_EQ(bytes[i], 0);
        if (!c.ok) continue;
        EXPECT_EQ(address.GetIp(), c.ip);
        EXPECT_EQ(address.GetPort(), c.port);
        // The port is stored in network byte order.
        EXPECT_EQ(bytes[2], c.port >> 8);
        // Port 1234 is 0x04D2, so byte 2 holds 0x04 and byte 3 holds 0xD2.
        EXPECT_EQ(bytes[3], c.port & 0xFF);
    }
}

TEST(NetAddress, FormatsAndComparesAllSixteenBytes) {
    const CNetAddress a({192, 168, 0, 5}, 8888);
    EXPECT_EQ(a.Format(), "192.168.0.5:8888");
    CNetAddress parsed;
    // The port in the text wins over the default of 0 passed here.
    ASSERT_TRUE(parsed.Parse("192.168.0.5:8888", 0));
    EXPECT_EQ(parsed, a);
    EXPECT_FALSE(parsed == CNetAddress({192, 168, 0, 5}, 8889));
    EXPECT_TRUE(CNetAddress().IsUnset());
}

TEST(UdpSocket, BroadcastAddressAndLocalNetworkFollowTheHostClass) {
    platform::ManualClock clock;
    platform::DatagramHub hub(clock);
    struct Case {
        Ip host;
        Ip broadcast;
        std::vector<std::pair<Ip, bool>> local;
    };
    // The first number of the host decides how much of the address is the network: one number for
    // 10.x, two for 172.x, three for 192.x. The remaining numbers become 255 in the broadcast
    // address. Loopback counts as local although it lies outside the host's network.
    const Case cases[] = {
        {{192, 168, 1, 7},
         {192, 168, 1, 255},
         {{{192, 168, 1, 200}, true}, {{127, 0, 0, 1}, true}, {{192, 168, 2, 1}, false}}},
        {{10, 1, 2, 3}, {10, 255, 255, 255}, {{{10, 200, 7, 9}, true}, {{11, 0, 0, 1}, false}}},
        {{172, 16, 4, 4}, {172, 16, 255, 255}, {{{172, 16, 9, 9}, true}, {{172, 17, 0, 1}, false}}},
        // Outside the classes only the host itself counts as local.
        {{230, 1, 2, 3}, {230, 1, 2, 3}, {{{230, 1, 2, 3}, true}, {{230, 1, 2, 4}, false}}},
    };
    for (const Case& c : cases) {
        CUdpSocket socket(hub.HostAt(c.host));
        CNetAddress broadcast;
        ASSERT_TRUE(socket.GetBroadcastAddress(0, 8888, broadcast));
        EXPECT_EQ(broadcast, CNetAddress(c.broadcast, 8888));
        EXPECT_FALSE(socket.GetBroadcastAddress(1, 8888, broadcast));
        for (const auto& [ip, local] : c.local) EXPECT_EQ(socket.IsLocal(CNetAddress(ip, 1)), local);
    }
}

TEST(UdpSocket, SendsReceivesAndLosesLongDatagrams) {
    platform::ManualClock clock;
    platform::DatagramHub hub(clock);
    CUdpSocket server(hub.HostAt({10, 0, 0, 1}));
    CUdpSocket client(hub.HostAt({10, 0, 0, 2}));
    ASSERT_TRUE(server.Open(8888));
    ASSERT_TRUE(client.Open(-1));
    const CNetAddress to({10, 0, 0, 1}, 8888);
    // The sizes sit on both sides of the limit: 2048 bytes still arrive, 2049 do not.
    const std::vector<uint8_t> empty, big(2049, 1), fits(2048, 2);
    ASSERT_TRUE(client.Send(to, empty));
    // Sending the oversized datagram still reports success; the loss shows only at the receiver.
    ASSERT_TRUE(client.Send(to, big));
    ASSERT_TRUE(client.Send(to, fits));

    CNetAddress from;
    std::vector<uint8_t> buffer(5, 9);
    ASSERT_TRUE(server.Receive(from, buffer));
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(from.GetIp(), (Ip{10, 0, 0, 2}));
    // The oversized datagram uses up one Receive call, which fails although another datagram is
    // waiting. A false result therefore does not prove that the queue is empty.
    EXPECT_FALSE(server.Receive(from, buffer));
    ASSERT_TRUE(server.Receive(from, buffer));
    EXPECT_EQ(buffer, fits);
    EXPECT_FALSE(server.Receive(from, buffer));

    // A closed socket sends and receives nothing.
    server.Close();
    EXPECT_FALSE(server.Send(to, fits));
    EXPECT_FALSE(server.Receive(from, buffer));
}

} // namespace
