/*
 * Exercises a server list request against a real TCP listener on the loopback address, with both
 * ends driven from one thread. Each round of a test loop polls the request once and then lets the
 * listening side accept, read or answer, so neither end may block. The request moves from
 * connecting to receiving, and ends complete when the server closes or closed when no connection
 * can be had.
 */
#include "net/server_list_request.h"

#include <gtest/gtest.h>

#include "platform/datagram_hub.h"
#include "platform/system_network.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Polls the request and the listening end by turns until the request stops
// moving or the look budget runs out.
struct ListenerBench {
    // Port 0 lets the system pick a free port, which Address() then reads back from the listener.
    ListenerBench() { listener.Listen(0); }
    CNetAddress Address() const { return CNetAddress({127, 0, 0, 1}, listener.LocalEndpoint().port); }

    platform::SystemNetwork network;
    platform::TcpListener listener;
    // Null until Accept() yields a connection, so the loops use it to tell whether one has been
    // taken.
    std::unique_ptr<platform::StreamSocket> served;
};

TEST(ServerListRequest, SendsTheRequestAndKeepsTheReplyUntilTheServerCloses) {
    ListenerBench bench;
    CServerListRequest request(bench.Address(), bench.network);
    ASSERT_EQ(request.GetState(), CServerListRequest::kConnecting);
    request.request = {'l', 'i', 's', 't'};
    Bytes heard;
    const Bytes answer(5000, 0x5A);
    bool answered = false;
    // The look budget turns a stalled exchange into a failed expectation instead of a hang.
    for (int look = 0; look < 200000 && request.Poll() != CServerListRequest::kComplete; ++look) {
        ASSERT_NE(request.GetState(), CServerListRequest::kClosed);
        if (!bench.served) bench.served = bench.listener.Accept();
        if (bench.served && !answered) {
            uint8_t buffer[64];
            const int got = bench.served->Receive(buffer, sizeof buffer);
            if (got > 0) heard.insert(heard.end(), buffer, buffer + got);
            // TCP may deliver "list" in pieces, so the bytes are gathered until all four are in
            // before the answer goes out.
            if (heard.size() == 4) {
                ASSERT_EQ(bench.served->SendAll(answer.data(), answer.size()), 5000);
                bench.served->Close();
                answered = true;
            }
        }
    }
    EXPECT_EQ(heard, request.request);
    EXPECT_EQ(request.GetState(), CServerListRequest::kComplete);
    EXPECT_EQ(request.reply, answer);
    // Done is done.
    EXPECT_EQ(request.Poll(), CServerListRequest::kComplete);
}

TEST(ServerListRequest, AServerClosingWithoutAReplyCompletesEmpty) {
    ListenerBench bench;
    CServerListRequest request(bench.Address(), bench.network);
    for (int look = 0; look < 200000 && request.Poll() != CServerListRequest::kComplete; ++look) {
        ASSERT_NE(request.GetState(), CServerListRequest::kClosed);
        // The system completes the connection from the listen queue, so the request can reach
        // kReceiving before Accept() is called.
        if (!bench.served && request.GetState() == CServerListRequest::kReceiving) {
            bench.served = bench.listener.Accept();
            if (bench.served) bench.served->Close();
        }
    }
    EXPECT_EQ(request.GetState(), CServerListRequest::kComplete);
    EXPECT_TRUE(request.reply.empty());
}

TEST(ServerListRequest, FailuresEndInTheClosedState) {
    platform::SystemNetwork network;
    CNetAddress closed;
    {
        platform::TcpListener listener;
        ASSERT_TRUE(listener.Listen(0));
        // The port number outlives the listener, which goes at the end of this block and leaves
        // nothing there to connect to.
        closed = CNetAddress({127, 0, 0, 1}, listener.LocalEndpoint().port);
    }
    CServerListRequest refused(closed, network);
    for (int look = 0; look < 200000 && refused.Poll() != CServerListRequest::kClosed; ++look) {
    }
    EXPECT_EQ(refused.GetState(), CServerListRequest::kClosed);

    // A network without stream connections cannot start one.
    platform::ManualClock clock;
    platform::DatagramHub hub(clock);
    CServerListRequest none(closed, hub.HostAt({10, 0, 0, 1}));
    EXPECT_EQ(none.Poll(), CServerListRequest::kClosed);

    ListenerBench bench;
    CServerListRequest aborted(bench.Address(), bench.network);
    // Abort() takes the state to end in, and the later Poll() must leave that state alone.
    aborted.Abort(CServerListRequest::kComplete);
    EXPECT_EQ(aborted.Poll(), CServerListRequest::kComplete);
}

} // namespace
