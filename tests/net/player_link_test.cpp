/*
 * Runs a CPlayerClient and a CPlayerServer against each other and checks login, refusals, dispatch
 * errors, squeezing and the replay of recorded traffic. A message starts with a type byte and
 * crosses the channel squeezed by a coder; Receive expands and dispatches it. Coders keep history
 * between messages, so the reading side has to expand them in the order they were squeezed. A
 * result of 0 from the ToServer and ToClient helpers means the message was refused.
 */
#include "net/player_link.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

#include <cstring>
#include <random>

#include "net/net_log.h"
#include "support/link_pair.h"

namespace {

using testing_support::LinkOwner;
using testing_support::LinkPair;

std::vector<uint8_t> LoginPacket(int32_t version, const std::string& name, const std::string& password) {
    LoginRecord r;
    r.version = version;
    // The copy stops at the field's 64 bytes; a name of 64 or more characters leaves no room for a
    // closing NUL.
    std::memcpy(r.name, name.data(), std::min<size_t>(name.size(), 64));
    std::memcpy(r.password, password.data(), std::min<size_t>(password.size(), 64));
    CMemoryStream s;
    s.WriteUInt8(0x00);
    r.Write(s);
    return std::vector<uint8_t>(s.GetData(), s.GetData() + s.GetSize());
}

} // namespace

TEST(PlayerLink, LoginOverAQueuePair) {
    LinkPair p;
    EXPECT_EQ(p.client.Segment(), 1);  // sends the login
    EXPECT_EQ(p.client.GetState(), CPlayerClient::kLoginSent);
    EXPECT_EQ(p.server.Receive(), 1);
    EXPECT_EQ(p.server.GetState(), CPlayerServer::kInZone);
    p.server.Flush();
    EXPECT_EQ(p.client.Receive(), 1);
    EXPECT_EQ(p.client.GetState(), CPlayerClient::kLoggedIn);
    EXPECT_EQ(p.clientOwner.loggedInKey, 42);
    EXPECT_EQ(p.client.Segment(), 1);  // the view point now goes out every tick
}

TEST(PlayerLink, LoginRecordLayout) {
    LoginRecord r;
    std::strcpy(r.name, "Tango");
    std::strcpy(r.password, "pw");
    r.campaignKey = 0x01020304;
    CMemoryStream s;
    r.Write(s);
    ASSERT_EQ(s.GetSize(), LoginRecord::kSize);
    EXPECT_EQ(s.GetData()[0], 100);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.GetData() + 4)), "Tango");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.GetData() + 68)), "pw");
    // The version takes 4 bytes, name and password 64 each, so the key starts at 4 + 64 + 64 =
    // 132, lowest byte first: 0x04 of 0x01020304.
    EXPECT_EQ(s.GetData()[132], 0x04);
}

TEST(PlayerLink, LoginNameRules) {
    struct Case {
        std::string name;
        int result;
    } cases[] = {{std::string(63, 'n'), 1}, {"", 0}, {"bad\x01name", 0}};
    // Each name needs a fresh pair, because a login changes the server's state. 63 characters
    // still leave room for the NUL.
    for (const auto& c : cases) {
        LinkPair p;
        EXPECT_EQ(p.ToServer(LoginPacket(100, c.name, "secret")), c.result) << c.name.size();
    }
}

TEST(PlayerLink, WrongVersionIsRefusedAndCloses) {
    LinkPair p;
    EXPECT_EQ(p.ToServer(LoginPacket(99, "Tango", "pw")), 0);
    EXPECT_EQ(p.server.GetState(), CPlayerServer::kClosed);
    p.server.Flush();
    CPacketStream raw;
    ASSERT_TRUE(p.clientOwner.channel->Receive(raw));
    CPacketStream plain;
    // The test takes the packet off the channel itself to see the raw refusal, so it has to expand
    // it with the client's own incoming coder.
    ASSERT_TRUE(CPacketStream::Unsqueeze(raw, p.client.IncomingCoder(), plain));
    ASSERT_GT(plain.GetSize(), 1);
    EXPECT_EQ(plain.GetData()[0], 0x11);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(plain.GetData() + 1)), "Wrong client version 1.0");
}

TEST(PlayerLink, RefusalFormatNeverReadsMissingArguments) {
    // %s and %n stay as text and %% becomes one percent sign; in printf, %n would write through a
    // missing pointer. Below, the third %d finds both integers used and stays too.
    EXPECT_EQ(FormatWithTwoInts("v%d.%d %s %n %%", 1, 0), "v1.0 %s %n %");
    EXPECT_EQ(FormatWithTwoInts("%03d|%x|%d", 1, 10), "001|a|%d");
}

TEST(PlayerLink, DispatchErrorsDropTheLinkWithTheirTexts) {
    NetLog().Enable(true);
    NetLog().Clear();
    {
        LinkPair p;
        EXPECT_EQ(p.ToClient({}), 1);  // an empty message is fine
        EXPECT_EQ(p.ToClient({0x77}), 0);
        EXPECT_EQ(p.client.GetLastError(), "Packet has no handler prevID=ff curID=77\n");
    }
    {
        LinkPair p;
        EXPECT_EQ(p.ToClient({0x00, 0x01}), 0);  // the reply's key is cut short
        EXPECT_EQ(p.client.GetLastError(), "Pkt read error prevID=ff curID=0\n");
    }
    {
        LinkPair p;
        ASSERT_EQ(p.ToServer(LoginPacket(100, "Tango", "pw")), 1);
        EXPECT_EQ(p.ToServer({0x00}), 0);  // a second login fails
        // This one is still dispatched after the failed login, and its text becomes the last
        // error. It needs the first login: before that, unknown packets are dropped with result 1.
        EXPECT_EQ(p.ToServer({0x99}), 0);
        EXPECT_EQ(p.server.GetLastError(), "Serv packet has no handler prevID=ff curID=99");
    }
    {
        LinkPair p;
        // Before login everything after a packet other than 0x00 and 0x08 is dropped.
        EXPECT_EQ(p.ToServer({0x33, 0x00, 0x01}), 1);
        EXPECT_EQ(p.server.GetState(), CPlayerServer::kNotLoggedIn);
    }
    EXPECT_FALSE(NetLog().GetLines().empty());
    NetLog().Enable(false);
}

TEST(PlayerLink, SqueezingIsDeterministicAndOrdered) {
    CBufferCoder a, b, reader;
    std::vector<CPacketStream> first(3), second(3);
    for (int i = 0; i < 3; ++i) {
        CPacketStream m;
        for (int j = 0; j < 40; ++j) m.WriteUInt8(static_cast<uint8_t>(j * 7 + (i >= 1 ? 1 : 0)));
        CPacketStream copy;
        copy.CopyFrom(m);
        CPacketStream::Squeeze(m, a, first[i]);
        CPacketStream::Squeeze(copy, b, second[i]);
        ASSERT_EQ(first[i].GetSize(), second[i].GetSize());
        EXPECT_EQ(std::memcmp(first[i].GetData(), second[i].GetData(), first[i].GetSize()), 0);
    }
    // The third message repeats the second, so it is coded against the
    // coder's history: it only expands after the first two went through the
    // same coder.
    CPacketStream out;
    CBufferCoder fresh;
    CPacketStream third;
    third.CopyFrom(first[2]);
    bool skipped = CPacketStream::Unsqueeze(third, fresh, out);
    CPacketStream expected;
    for (int j = 0; j < 40; ++j) expected.WriteUInt8(static_cast<uint8_t>(j * 7 + 1));
    // Unsqueeze may fail here or succeed with other bytes; both count as not equal. The message is
    // a copy because first[2] is expanded again below.
    bool equalWithoutHistory = skipped && out.GetSize() == expected.GetSize() &&
                               std::memcmp(out.GetData(), expected.GetData(), out.GetSize()) == 0;
    EXPECT_FALSE(equalWithoutHistory);
    // One coder takes all three in order, and out ends up holding the third.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(CPacketStream::Unsqueeze(first[i], reader, out));
    ASSERT_EQ(out.GetSize(), expected.GetSize());
    EXPECT_EQ(std::memcmp(out.GetData(), expected.GetData(), out.GetSize()), 0);
}

TEST(PlayerLink, RecordingReplaysThroughAFreshLink) {
    auto file = testing_support::TestTempDir() / "dm_link_record.bin";
    LinkPair p;
    p.client.Segment();
    p.server.Receive();
    p.server.Flush();
    p.client.Receive();
    // Some traffic first, so the live coder state is mid-stream.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(p.ToClient({}), 1);
    ASSERT_TRUE(p.client.StartRecording(file));
    for (int i = 0; i < 4; ++i) ASSERT_EQ(p.ToClient({0x00, static_cast<uint8_t>(i), 0, 0, 0}), 1);
    p.client.StopRecording();

    LinkOwner replayOwner;
    auto* channel = new CFileChannel;
    replayOwner.channel.Attach(channel);
    ASSERT_TRUE(channel->Open(file));
    CPlayerClient replay(&replayOwner);
    replay.Create();
    replay.SetReplay(true);
    std::vector<int32_t> keys;
    while (channel->HasMessage()) {
        ASSERT_EQ(replay.Receive(), 1);
        keys.push_back(replayOwner.loggedInKey);
    }
    // Key 0, the first message after StartRecording, is not among the replayed keys. The others
    // expand on a link that never saw the earlier traffic.
    EXPECT_EQ(keys, (std::vector<int32_t>{1, 2, 3}));
    std::filesystem::remove(file);
}

TEST(PlayerLink, FuzzedMessagesNeverCrashEitherEnd) {
    std::mt19937 rng(1234);
    for (int round = 0; round < 300; ++round) {
        LinkPair p;
        if (round % 2) {
            p.client.Segment();
            p.server.Receive();
            p.server.Flush();
            p.client.Receive();
        }
        // At most 63 bytes, while a login record holds its key at offset 132, so a fuzzed login is
        // cut short in every round.
        std::vector<uint8_t> bytes(rng() % 64);
        for (auto& b : bytes) b = static_cast<uint8_t>(rng());
        // Combined with the odd rounds above, the login byte meets both states: rounds 0, 6, 12
        // before login, rounds 3, 9, 15 after it.
        if (!bytes.empty() && round % 3 == 0) bytes[0] = 0x00;
        p.ToServer(bytes);
        p.ToClient(bytes);
        // Raw garbage straight onto the channel, not squeezed.
        CPacketStream raw;
        raw.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
        p.serverOwner.channel->Send(raw);
        p.client.Receive();
        p.clientOwner.channel->Send(raw);
        p.server.Receive();
    }
}
