// Framed connections over TCP on 127.0.0.1: the background connect, accepting,
// messages both ways, the end of a connection and its lingering close, broken
// frames, host texts, and the accept failure's trace text.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "core/errors.h"
#include "net/tcp_connection.h"
#include "net_test_support.h"
#include "platform/system_network.h"

namespace {

using namespace net_test;

// Runs two CTcpNetDriver objects in one process against each other over real sockets. Port 0 lets
// the system pick a free port, so parallel runs do not collide, and the listener's real port is
// read back for the client. TcpPair::Connect starts the client's background attempt, waits for its
// result and then polls the server until the accepted channel appears, leaving the two ends in
// near and far. Since sockets and threads work in their own time, the tests repeat a Poll or Flush
// inside WaitFor until the expected state shows.
const platform::Ipv4Endpoint kLoopbackAnyPort{{127, 0, 0, 1}, 0};

// The machine's sockets, with names looked up in a fixed table so that no
// test asks the system's resolver.
class NamedLoopback : public platform::SystemNetwork {
public:
    // Knows a single name; any other fails at once and leaves the address untouched, which gives
    // the tests a lookup failure without waiting.
    bool ResolveHostName(const std::string& name, std::array<uint8_t, 4>& ip) override {
        if (name != "gamehost") return false;
        ip = {127, 0, 0, 1};
        return true;
    }
};

// Real sockets and a real thread: waits, in short naps, at most five seconds.
bool WaitFor(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The condition runs on the calling thread, once per nap, so it may itself poll a driver or
    // collect messages. It is checked before the deadline, so a condition that is already true
    // succeeds without waiting.
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

CMemoryStream TcpMessage(const Bytes& bytes) {
    CMemoryStream message;
    message.Assign(bytes.data(), static_cast<int32_t>(bytes.size()));
    return message;
}

// A listening driver and a client driver connected to it.
struct TcpPair {
    // A failed Listen is only recorded here; Connect returns false on it and the first test checks
    // it directly.
    TcpPair() : server(network, kLoopbackAnyPort), client(network, kLoopbackAnyPort) { listening = server.Listen(); }

    bool Connect(const std::string& host) {
        if (!listening) return false;
        client.Connect(host);
        bool pending = false;
        CTcpConnection* made = nullptr;
        // The wait ends with a connection or with the attempt no longer pending. The second alone
        // means it failed, which the next line tells apart.
        if (!WaitFor([&] { return (made = client.CheckConnect(pending)) != nullptr || !pending; })) return false;
        if (!made) return false;
        near.Assign(made);
        ChannelList accepted;
        // TakeChannel replaces the list on each call, so the wait must stop at the first list that
        // is not empty; one more call would lose the accepted channel.
        if (!WaitFor([&] {
                server.Poll();
                server.TakeChannel(accepted);
                return !accepted.empty();
            }))
            return false;
        far = accepted.front();
        return true;
    }
    std::string Host() const { return "127.0.0.1:" + std::to_string(server.GetListenEndpoint().port); }

    // Both drivers are built on this network, so it is declared before them and destroyed after
    // them.
    NamedLoopback network;
    CTcpNetDriver server, client;
    bool listening = false;
    CRefPtr<CMessageChannel> near, far;
};

TEST(TcpConnection, ConnectsInTheBackgroundAndCarriesMessagesBothWays) {
    TcpPair p;
    ASSERT_TRUE(p.listening);
    EXPECT_TRUE(p.server.IsListening());
    // A driver that already listens refuses a second Listen and keeps the first socket, which the
    // connection below still reaches.
    EXPECT_FALSE(p.server.Listen());
    ASSERT_TRUE(p.Connect(p.Host()));
    EXPECT_TRUE(p.near->IsConnected());
    EXPECT_TRUE(p.far->IsConnected());

    const std::vector<Bytes> messages = {Filled(1, 1), Filled(32764, 2), {}, Filled(5000, 3)};
    for (const Bytes& m : messages) {
        CMemoryStream message = TcpMessage(m);
        ASSERT_TRUE(p.near->Send(message));
    }
    CMemoryStream tooLong = TcpMessage(Filled(32765));
    EXPECT_FALSE(p.near->Send(tooLong));

    // The four messages may come in over several polls, so the list lives outside the condition
    // and grows across its calls. Comparing the whole list also checks the order and the empty
    // message.
    std::vector<Bytes> got;
    ASSERT_TRUE(WaitFor([&] {
        p.server.Poll();
        CMemoryStream out;
        while (p.far->Receive(out)) got.emplace_back(out.GetData(), out.GetData() + out.GetSize());
        return got.size() == messages.size();
    }));
    EXPECT_EQ(got, messages);

    // And back, read through the connection's own flush.
    CMemoryStream answer = TcpMessage(Filled(77, 9));
    ASSERT_TRUE(p.far->Send(answer));
    CMemoryStream out;
    ASSERT_TRUE(WaitFor([&] {
        // The client's driver is not polled here: a connection's own Flush is enough to read its
        // socket.
        p.near->Flush();
        return p.near->Receive(out);
    }));
    EXPECT_EQ(Bytes(out.GetData(), out.GetData() + out.GetSize()), Filled(77, 9));
}

TEST(TcpConnection, EndOfTheStreamClosesKeepsBufferedMessagesAndLingersBriefly) {
    TcpPair p;
    ASSERT_TRUE(p.Connect(p.Host()));
    CMemoryStream last = TcpMessage(Filled(10, 4));
    // The close follows directly on this send, so the message may still be on its way when the
    // socket is given up. It must reach the server all the same.
    ASSERT_TRUE(p.near->Send(last));
    // The client side lets its connection go: the socket closes lingering.
    p.near->Close();
    EXPECT_FALSE(p.near->IsConnected());
    EXPECT_TRUE(WaitFor([] { return GetLingeringSocketCount() == 0; }));

    // The server reads the last message and the end; the closed connection
    // stays while it holds that message and goes once it is read.
    ASSERT_TRUE(WaitFor([&] {
        p.server.Poll();
        return !p.far->IsConnected();
    }));
    // The end of the stream takes away IsConnected, but the connection stays open and in the
    // driver's list while a message is unread. Removing it at once would lose the client's last
    // words.
    EXPECT_TRUE(p.far->IsOpen());
    EXPECT_EQ(p.server.GetConnections().size(), 1u);
    CMemoryStream out;
    EXPECT_TRUE(p.far->Receive(out));
    // Reading the message does not remove the connection; the next Poll finds it empty and ended,
    // and lets it go.
    p.server.Poll();
    EXPECT_TRUE(p.server.GetConnections().empty());
    EXPECT_TRUE(WaitFor([] { return GetLingeringSocketCount() == 0; }));
    WaitForLingeringSockets();
}

TEST(TcpConnection, BrokenFrameLengthClosesTheConnection) {
    TcpPair p;
    ASSERT_TRUE(p.Connect(p.Host()));
    auto* raw = static_cast<CTcpConnection*>(p.near.Get());
    const Bytes bad = Cat({I32(-5), Filled(8)});
    // Send would put a correct length in front, so the broken frame is written past it, with the
    // cast to the TCP class that offers WriteRaw.
    ASSERT_TRUE(raw->WriteRaw(bad.data(), bad.size()));
    ASSERT_TRUE(WaitFor([&] {
        p.server.Poll();
        return !p.far->IsConnected();
    }));
    EXPECT_FALSE(p.far->HasMessage());
    // Nothing was buffered, so the same Poll that closed the connection also removed it, unlike
    // after a normal end with a message unread.
    EXPECT_TRUE(p.server.GetConnections().empty());
}

TEST(TcpConnection, HostsByNameAndAttemptsThatFail) {
    TcpPair p;
    const uint16_t port = p.server.GetListenEndpoint().port;
    ASSERT_TRUE(p.Connect("gamehost:" + std::to_string(port)));

    // The first host fails at the name lookup, the second at the connect, as nothing is expected
    // to listen on port 1. Both must end the same way for the caller.
    for (const std::string& host : {std::string("nohost:") + std::to_string(port), std::string("127.0.0.1:1")}) {
        SCOPED_TRACE(host);
        CTcpNetDriver driver(p.network, kLoopbackAnyPort);
        // Starts as true so that the first CheckConnect can be seen to leave it alone when no
        // attempt was started.
        bool pending = true;
        EXPECT_EQ(driver.CheckConnect(pending), nullptr);  // no attempt yet: untouched
        EXPECT_TRUE(pending);
        // True means only that the attempt has begun. Its failure shows later, as a null
        // connection with pending cleared.
        EXPECT_TRUE(driver.Connect(host));
        CTcpConnection* made = nullptr;
        ASSERT_TRUE(WaitFor([&] {
            made = driver.CheckConnect(pending);
            return !pending;
        }));
        EXPECT_EQ(made, nullptr);
        EXPECT_TRUE(driver.GetConnections().empty());
    }
}

TEST(TcpConnection, HostTextSplitsAtTheFirstColon) {
    struct Case {
        const char* text;
        const char* host;
        uint16_t port;
    };
    // The default 8000 applies only without a colon; an empty port text gives 0. Digits count up
    // to the first other character, and 99999 becomes 0 instead of wrapping to 34463.
    const Case cases[] = {{"10.1.2.3", "10.1.2.3", 8000}, {"gamehost:123", "gamehost", 123},
                          {"gamehost:", "gamehost", 0},   {"gamehost:12ab", "gamehost", 12},
                          {"gamehost:99999", "gamehost", 0}, {"a:1:2", "a", 1},
                          {":7", "", 7}};
    for (const Case& c : cases) {
        std::string host;
        // Starts at 1, which no case but a:1:2 expects, so a port left unwritten would show.
        uint16_t port = 1;
        CConnectJob::SplitHost(c.text, 8000, host, port);
        EXPECT_EQ(host, c.host) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
    }
}

TEST(TcpConnection, TakeChannelReplacesTheListAndAcceptFailureIsTraced) {
    TcpPair p;
    ASSERT_TRUE(p.Connect(p.Host()));
    ChannelList list;
    // Connect has already taken the accepted channel, so the driver has nothing new. The entry put
    // in here must vanish, not stay as it would if TakeChannel appended.
    list.emplace_back().Assign(p.near.Get());
    p.server.TakeChannel(list);
    EXPECT_TRUE(list.empty());

    std::vector<std::string> traced;
    const TraceWarningHook previous = SetTraceWarningHook([&](const std::string& text) { traced.push_back(text); });
    p.server.AcceptNewClient();  // nothing is waiting
    // The hook refers to the local list, so the former one is put back before the list goes out of
    // scope and before the check can report anything.
    SetTraceWarningHook(previous);
    EXPECT_EQ(traced, std::vector<std::string>{"CTcpNetDriver::AcceptNewClient()\nUnable to accept new connection.\n"});
}

} // namespace
