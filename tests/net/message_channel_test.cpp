/*
 * Exercises message channels in memory and on file, and the file stream on its own. CreatePair
 * returns one end of a queue pair and leaves the other in the sink, where TakeChannel collects it;
 * what one end sends then waits at the other until Receive. A recording made on a queue channel is
 * read back through CFileChannel, which offers the same receiving calls. The file tests share one
 * temporary directory, so each uses a file name of its own.
 */
#include "net/message_channel.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

#include <filesystem>

namespace {

std::unique_ptr<CPacketStream> Message(std::initializer_list<uint8_t> bytes) {
    auto s = std::make_unique<CPacketStream>();
    for (uint8_t b : bytes) s->WriteUInt8(b);
    return s;
}

std::filesystem::path Temp(const char* name) {
    return testing_support::TestTempDir() / (std::string("dm_channel_") + name);
}

} // namespace

TEST(QueueChannel, PairCarriesMessagesBothWaysInOrder) {
    CWorldMessageSink sink;
    CRefPtr<CMessageChannel> client;
    client.Attach(CQueueChannel::CreatePair(sink));
    std::vector<CRefPtr<CMessageChannel>> taken;
    sink.TakeChannel(taken);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_FALSE(sink.HasPending());
    // Only a reference: the vector holds the counted pointer, so it must outlive every use of this
    // end.
    CMessageChannel& server = *taken[0];

    auto m1 = Message({1, 2});
    auto m2 = Message({3});
    EXPECT_TRUE(client->Send(*m1));
    EXPECT_TRUE(client->Send(*m2));
    EXPECT_EQ(server.GetPendingCount(), 2);
    CPacketStream got;
    ASSERT_TRUE(server.Receive(got));
    EXPECT_EQ(got.GetSize(), 2);
    EXPECT_EQ(got.GetData()[1], 2);
    ASSERT_TRUE(server.Receive(got));
    // The same packet stream is reused, and the new message replaces the old one: byte 0 is now 3,
    // not the 1 of the first message.
    EXPECT_EQ(got.GetData()[0], 3);
    EXPECT_FALSE(server.Receive(got));

    auto back = Message({9});
    EXPECT_TRUE(server.Send(*back));
    EXPECT_TRUE(client->HasMessage());
    client->Close();
    server.Close();
}

TEST(QueueChannel, CloseUnconnectsBothEndsButKeepsTheQueue) {
    CWorldMessageSink sink;
    CRefPtr<CMessageChannel> client;
    client.Attach(CQueueChannel::CreatePair(sink));
    std::vector<CRefPtr<CMessageChannel>> taken;
    sink.TakeChannel(taken);
    CMessageChannel& server = *taken[0];
    auto m = Message({7});
    ASSERT_TRUE(client->Send(*m));
    client->Close();
    EXPECT_FALSE(client->IsConnected());
    EXPECT_FALSE(server.IsConnected());
    EXPECT_FALSE(client->Send(*m));
    EXPECT_FALSE(server.Send(*m));
    EXPECT_TRUE(server.IsOpen());  // still open while a message waits
    CPacketStream got;
    // The message was queued before the close and can still be fetched; taking this last one is
    // what ends the open state.
    EXPECT_TRUE(server.Receive(got));
    EXPECT_FALSE(server.IsOpen());
}

TEST(Channels, RecordingSkipsTheFirstMessageAndReplays) {
    auto file = Temp("rec.bin");
    CWorldMessageSink sink;
    CRefPtr<CMessageChannel> client;
    client.Attach(CQueueChannel::CreatePair(sink));
    std::vector<CRefPtr<CMessageChannel>> taken;
    sink.TakeChannel(taken);
    CMessageChannel& server = *taken[0];
    client->StartRecording(file);
    for (uint8_t i = 1; i <= 4; ++i) {
        auto m = Message({i, static_cast<uint8_t>(i * 10)});
        server.Send(*m);
    }
    CPacketStream got;
    // All four messages are taken while the recording runs. The file then holds those starting
    // with 2, 3 and 4, without the first.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(client->Receive(got));
    client->StopRecording();
    client->Close();

    CRefPtr<CMessageChannel> replay;
    auto* fc = new CFileChannel;
    replay.Attach(fc);
    ASSERT_TRUE(fc->Open(file));
    EXPECT_FALSE(replay->IsConnected());
    std::vector<uint8_t> firsts;
    while (replay->HasMessage()) {
        ASSERT_TRUE(replay->Receive(got));
        firsts.push_back(got.GetData()[0]);
    }
    EXPECT_EQ(firsts, (std::vector<uint8_t>{2, 3, 4}));
    EXPECT_FALSE(replay->Receive(got));
    std::filesystem::remove(file);

    CFileChannel missing;
    EXPECT_FALSE(missing.Open(Temp("none.bin")));
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_FALSE(missing.Receive(got));
}

TEST(Channels, TruncatedReplayStopsCleanly) {
    auto file = Temp("trunc.bin");
    {
        CFileStream f;
        ASSERT_TRUE(f.OpenForWriting(file));
        // The length is stored doubled, so 100 stands for 50 bytes. Only one byte follows, and
        // Receive must report failure instead of handing out a partial message.
        f.WriteUInt16(2 * 50);  // announces 50 bytes
        f.WriteUInt8(1);
    }
    CFileChannel channel;
    ASSERT_TRUE(channel.Open(file));
    CPacketStream got;
    EXPECT_FALSE(channel.Receive(got));
    std::filesystem::remove(file);
}

TEST(FileStream, ClearRewindsWithoutTruncating) {
    auto file = Temp("fs.bin");
    CFileStream f;
    ASSERT_TRUE(f.OpenForWriting(file));
    f.WriteUInt32(0x11223344);
    f.Clear();
    EXPECT_EQ(f.GetPosition(), 0);
    EXPECT_EQ(f.GetSize(), 4);
    f.Close();
    CFileStream r;
    ASSERT_TRUE(r.OpenForReading(file));
    EXPECT_EQ(r.ReadUInt32(), 0x11223344u);
    EXPECT_TRUE(r.IsGood());
    // The four bytes written are used up and the stream is still good; only this read past the end
    // turns it bad.
    r.ReadUInt8();
    EXPECT_FALSE(r.IsGood());
    std::filesystem::remove(file);
}
