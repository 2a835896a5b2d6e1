// The master server's list as the client session reads it, and the cap on
// what the list request keeps.
#include <gtest/gtest.h>

#include "core/buffer_coder.h"
#include "net/client_session.h"
#include "net/net_test_support.h"
#include "net/server_list_request.h"
#include "net/server_session.h"
#include "platform/system_network.h"

namespace {

using net_test::Bytes;

Bytes Game(uint8_t last, const std::string& name, const std::string& description) {
    const CNetAddress address({10, 0, 0, last}, 8888);
    Bytes out(address.GetBytes().begin(), address.GetBytes().end());
    const Bytes reserved = net_test::Cat({net_test::I32(7), net_test::I32(9)});
    out.insert(out.end(), reserved.begin(), reserved.end());
    WriteCountedText(out, name);
    WriteCountedText(out, description);
    out.insert(out.end(), {2, 6, 0, 1});
    const Bytes tail = net_test::I32(0);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

Bytes Packed(const Bytes& plain) {
    CFixedByteStream input(const_cast<uint8_t*>(plain.data()), plain.size());
    CMemoryByteStream output;
    CBufferCoder coder;
    coder.Compress(input, output);
    return output.GetBytes();
}

// The length in front counts its own four bytes, so 30 packed bytes are announced as 34. With a
// lengthChange of -1 the reply announces 33 while the bytes that follow stay the same.
Bytes Reply(const Bytes& plain, int32_t lengthChange = 0) {
    const Bytes packed = Packed(plain);
    return net_test::Cat({net_test::I32(static_cast<int32_t>(packed.size() + 4) + lengthChange), packed});
}

// Members are declared in the order they depend on each other: the hub needs the clock, the client
// needs the hub. Destruction runs backwards, so the client goes while its network still exists.
struct Browser {
    Browser() : hub(time.clock), client(new CClientSession(nullptr, hub.HostAt({10, 0, 0, 2}))) {}
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (size_t i = 0; client->GetServer(i); ++i) names.push_back(client->GetServer(i)->m.serverName);
        return names;
    }
    net_test::ClockScope time;
    platform::DatagramHub hub;
    net_test::LinkHolder<CClientSession> client;
};

TEST(MasterList, AReplyWhoseLengthDiffersFromWhatArrivedAddsNothing) {
    // One byte too few, one too many and far too many: only the announced length is wrong, the
    // packed record itself is well formed.
    for (int32_t change : {-1, 1, 1000}) {
        Browser browser;
        browser.client->ReadMasterList(Reply(Game(1, "Moor", ""), change));
        EXPECT_TRUE(browser.Names().empty()) << change;
    }
}

TEST(MasterList, AStringOverTheLimitStopsTheReadingAndKeepsWhatCameBefore) {
    Browser browser;
    // The middle name is one character over the limit of 256. The third record is well formed, so
    // its absence shows that reading stops at the bad one instead of skipping it.
    const Bytes plain = net_test::Cat(
        {Game(1, "first", "ok"), Game(2, std::string(257, 'n'), ""), Game(3, "after", "")});
    browser.client->ReadMasterList(Reply(plain));
    EXPECT_EQ(browser.Names(), (std::vector<std::string>{"first"}));

    Browser longest;
    longest.client->ReadMasterList(Reply(Game(4, std::string(256, 'n'), std::string(256, 'd'))));
    EXPECT_EQ(longest.Names().size(), 1u);
}

TEST(MasterList, ControlCharactersShowAsBarsAndNewServersComeFromTheMaster) {
    Browser browser;
    browser.client->AddAddress(CNetAddress({10, 0, 0, 2}, 8888));
    browser.client->ReadMasterList(Reply(net_test::Cat({Game(1, "Moor\x01\x1F", "a\nb"), Game(2, "known", "")})));
    ASSERT_EQ(browser.Names().size(), 2u);
    // The known server was added before the reply was read, so it holds index 0 although the reply
    // lists it second.
    const CLinkInfoMessage* known = browser.client->GetServer(0);
    const CLinkInfoMessage* listed = browser.client->GetServer(1);
    EXPECT_EQ(listed->m.serverName, "Moor||");
    EXPECT_EQ(listed->m.description, "a|b");
    EXPECT_EQ(listed->origin, CLinkMessage::kMasterList);
    // A server already known keeps its origin and is only queued for a query.
    EXPECT_EQ(known->origin, CLinkMessage::kAddressBook);
    EXPECT_EQ(browser.client->GetQueryQueue().size(), 2u);
}

TEST(MasterList, TheRequestDropsAReplyLongerThanItKeeps) {
    platform::SystemNetwork network;
    platform::TcpListener listener;
    ASSERT_TRUE(listener.Listen(0));
    CServerListRequest request(CNetAddress({127, 0, 0, 1}, listener.LocalEndpoint().port), network);
    request.request = {1, 2, 3, 4};
    std::unique_ptr<platform::StreamSocket> served;
    const Bytes chunk(1 << 16, 0x33);
    size_t sent = 0;
    for (int look = 0; look < 2000000 && request.Poll() != CServerListRequest::kClosed; ++look) {
        ASSERT_NE(request.GetState(), CServerListRequest::kComplete);
        if (!served) served = listener.Accept();
        // Sending goes on until more than kMaxReply bytes have left, so the cap is overrun by at
        // most one chunk of 65536 bytes.
        if (served && request.GetState() == CServerListRequest::kReceiving && sent <= CServerListRequest::kMaxReply) {
            const int n = served->SendSome(chunk.data(), chunk.size());
            if (n > 0) sent += static_cast<size_t>(n);
        }
    }
    EXPECT_EQ(request.GetState(), CServerListRequest::kClosed);
    EXPECT_LE(request.reply.size(), CServerListRequest::kMaxReply);
}

} // namespace
