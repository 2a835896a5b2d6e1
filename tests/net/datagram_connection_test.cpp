// The reliable datagram connection: duplicates, gaps, acknowledgements, the
// round-trip estimate, resending and giving up, the bound on early chunks,
// framed messages over a lossy line, and random datagrams.
#include <gtest/gtest.h>

#include <random>

#include "net/datagram_connection.h"
#include "net_test_support.h"
#include "platform/datagram_faults.h"

namespace {

using namespace net_test;

// A connection whose datagrams the test collects.
class TestConnection : public CDatagramConnection {
public:
    int32_t MaxChunk() const override { return maxChunk; }
    // The datagram is recorded even when the send is set to fail, so a test can count the
    // attempts.
    bool SendDatagram(const uint8_t* data, size_t size) override {
        sent.emplace_back(data, data + size);
        return sendWorks;
    }
    // Only the connection's own state is copied. The clone starts with an empty sent list and the
    // default chunk size and send result.
    CCloneable* Clone() const override {
        auto* copy = new TestConnection;
        CopyDatagramStateTo(*copy);
        return copy;
    }
    void Feed(const Bytes& datagram) { OnDatagram(datagram.data(), datagram.size()); }

    std::vector<Bytes> sent;
    int32_t maxChunk = 4;
    bool sendWorks = true;
};

// A chunk is a four-byte number followed by its payload, and an acknowledgement is the number
// alone. Only the length tells them apart, so a chunk without payload would read as an
// acknowledgement.
Bytes Chunk(uint32_t sequence, const Bytes& payload) { return Cat({I32(static_cast<int32_t>(sequence)), payload}); }
Bytes Ack(uint32_t sequence) { return I32(static_cast<int32_t>(sequence)); }

TEST(DatagramConnection, ChunkArrivingTwiceIsAcknowledgedTwiceAndAppendedOnce) {
    TestConnection c;
    c.Feed(Chunk(0, {1, 2, 3}));
    c.Feed(Chunk(0, {1, 2, 3}));
    // The second copy is answered too, since the first acknowledgement may have been lost and the
    // sender would otherwise keep resending.
    EXPECT_EQ(c.sent, (std::vector<Bytes>{Ack(0), Ack(0)}));
    EXPECT_EQ(c.GetReceived(), (Bytes{1, 2, 3}));
    EXPECT_EQ(c.GetExpectedSequence(), 1u);
}

TEST(DatagramConnection, ChunksOutOfOrderEndInOrder) {
    // The three chunks make one frame: length 2, then the bytes 30, 31.
    TestConnection c;
    c.Feed(Chunk(0, {2, 0}));
    c.Feed(Chunk(2, {30, 31}));
    EXPECT_EQ(c.GetEarlyCount(), 1u);
    c.Feed(Chunk(2, {30, 31}));  // an early duplicate: acknowledged, kept once
    EXPECT_EQ(c.GetEarlyCount(), 1u);
    // Chunk 1 closes the gap, so the waiting chunk 2 is appended right behind it and the expected
    // number goes from 1 to 3.
    c.Feed(Chunk(1, {0, 0}));
    EXPECT_EQ(c.GetReceived(), (Bytes{2, 0, 0, 0, 30, 31}));
    EXPECT_EQ(c.GetEarlyCount(), 0u);
    EXPECT_EQ(c.GetExpectedSequence(), 3u);
    EXPECT_EQ(c.sent, (std::vector<Bytes>{Ack(0), Ack(2), Ack(2), Ack(1)}));
    CMemoryStream out;
    ASSERT_TRUE(c.Receive(out));
    // The four length bytes 2, 0, 0, 0 are taken off, and only 30 and 31 are handed out.
    EXPECT_EQ(out.GetSize(), 2);
}

TEST(DatagramConnection, BrokenFrameLengthClosesTheConnection) {
    TestConnection c;
    // One more than the largest message is enough to break the frame. The stream has no later
    // point to pick up from, so the connection closes, drops what it holds and ignores the next
    // chunk.
    c.Feed(Chunk(0, I32(CStreamConnection::kMaxMessage + 1)));
    EXPECT_FALSE(c.IsConnected());
    EXPECT_FALSE(c.IsOpen());
    EXPECT_TRUE(c.GetReceived().empty());
    c.Feed(Chunk(1, {0, 0, 0, 0}));
    EXPECT_TRUE(c.GetReceived().empty());
}

TEST(DatagramConnection, ShortDatagramsAndUnknownAcknowledgementsChangeNothing) {
    ClockScope time;
    TestConnection c;
    ASSERT_TRUE(c.SendReliable(Filled(6).data(), 6));
    const size_t datagrams = c.sent.size();
    // The first three are shorter than a sequence number. The last two are well-formed
    // acknowledgements, but only chunks 0 and 1 are outstanding, so they match nothing and must
    // not touch the estimate.
    for (const Bytes& d : std::vector<Bytes>{{}, {1}, {1, 2, 3}, Ack(7), Ack(0xFFFFFFFFu)}) c.Feed(d);
    EXPECT_EQ(c.GetSentCount(), 2u);
    EXPECT_EQ(c.sent.size(), datagrams);
    EXPECT_EQ(c.GetRoundTrip(), CDatagramConnection::kInitialRoundTripMs);
    EXPECT_TRUE(c.GetReceived().empty());
}

TEST(DatagramConnection, BytesGoInNumberedChunksOfTheLargestSize) {
    ClockScope time;
    TestConnection c;
    c.maxChunk = 4;
    const Bytes bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ASSERT_TRUE(c.SendReliable(bytes.data(), bytes.size()));
    EXPECT_EQ(c.sent, (std::vector<Bytes>{Chunk(0, {1, 2, 3, 4}), Chunk(1, {5, 6, 7, 8}), Chunk(2, {9, 10})}));
    EXPECT_EQ(c.GetNextSequence(), 3u);

    // A failing send ends the call at once.
    c.sent.clear();
    c.sendWorks = false;
    EXPECT_FALSE(c.SendReliable(bytes.data(), bytes.size()));
    // Ten bytes would take three chunks, but the first failure stops the loop after one attempt.
    EXPECT_EQ(c.sent.size(), 1u);
}

TEST(DatagramConnection, RoundTripEstimateFollowsTheAcknowledgements) {
    ClockScope time;
    TestConnection c;
    c.maxChunk = 1;
    const Bytes bytes = {1, 2, 3};
    ASSERT_TRUE(c.SendReliable(bytes.data(), bytes.size()));
    // Below half the estimate and never resent: taken as it is.
    time.clock.Advance(300);
    c.Feed(Ack(0));
    EXPECT_EQ(c.GetRoundTrip(), 300u);
    // At least half: blended in at one eighth.
    time.clock.Advance(200);
    c.Feed(Ack(1));
    // Chunk 1 was sent 500 ms ago, so the estimate becomes (7 * 300 + 500) / 8 = 325.
    EXPECT_EQ(c.GetRoundTrip(), (7u * 300 + 500) / 8);
    EXPECT_EQ(c.GetSentCount(), 1u);
}

TEST(DatagramConnection, OverdueChunksGoAgainUntilTheFarSideIsGivenUp) {
    ClockScope time;
    TestConnection c;
    const Bytes bytes = {1, 2, 3};
    ASSERT_TRUE(c.SendReliable(bytes.data(), bytes.size()));
    c.sent.clear();
    // A chunk exactly as old as the estimate is not overdue yet; one millisecond more makes it so.
    time.clock.Advance(CDatagramConnection::kInitialRoundTripMs);
    c.Resend();
    EXPECT_TRUE(c.sent.empty());
    time.clock.Advance(1);
    c.Resend();
    // The chunk goes out again under its old number, which lets the far side recognise a copy it
    // already has.
    EXPECT_EQ(c.sent, (std::vector<Bytes>{Chunk(0, bytes)}));

    // Resending every second never keeps a silent far side alive.
    for (int second = 0; second < 28; ++second) {
        // The steps add up to 28028 ms after the first resend with the connection still open, and
        // the next one, at 29029 ms, ends it. The wait is therefore not restarted by a resend.
        time.clock.Advance(1001);
        c.Resend();
        ASSERT_TRUE(c.IsConnected()) << second;
    }
    time.clock.Advance(1001);
    c.Resend();
    EXPECT_FALSE(c.IsConnected());
    EXPECT_EQ(c.GetSentCount(), 0u);

    std::vector<CRefPtr<TestConnection>> list(1);
    // The clone takes over the closed state, so the sweep removes it from the list.
    list[0].AssignLive(static_cast<TestConnection*>(c.Clone()));
    SweepConnections(list);
    EXPECT_TRUE(list.empty());
}

TEST(DatagramConnection, EarlyChunksAreBoundedAndTheRestComeAgain) {
    TestConnection c;
    c.maxChunk = 1;
    const auto limit = static_cast<uint32_t>(CDatagramConnection::kMaxEarlyChunks);
    // Zero bytes: together they read as empty messages.
    for (uint32_t s = 1; s <= limit + 10; ++s) c.Feed(Chunk(s, {0}));
    EXPECT_EQ(c.GetEarlyCount(), CDatagramConnection::kMaxEarlyChunks);
    // The ones past the bound were not acknowledged: their sender keeps them.
    EXPECT_EQ(c.sent.size(), CDatagramConnection::kMaxEarlyChunks);
    EXPECT_EQ(c.sent.back(), Ack(limit));

    c.Feed(Chunk(0, {0}));
    // Chunk 0 releases the whole waiting row at once: its own byte and one for each of the kept
    // chunks. The next number is then limit + 1, the first one that was turned away, and it is now
    // accepted in order.
    EXPECT_EQ(c.GetReceived().size(), limit + 1);
    c.Feed(Chunk(limit + 1, {0}));
    EXPECT_EQ(c.GetExpectedSequence(), limit + 2);

    // A few huge chunks reach the byte bound first.
    TestConnection big;
    // Four chunks of a quarter each use up the byte bound, so chunks 5 to 8 are not kept although
    // the count bound is far off.
    const Bytes huge(CDatagramConnection::kMaxEarlyBytes / 4, 0);
    for (uint32_t s = 1; s <= 8; ++s) big.Feed(Chunk(s, huge));
    EXPECT_EQ(big.GetEarlyCount(), 4u);
}

TEST(DatagramConnection, FramedMessagesCrossALossyLineInOrder) {
    ClockScope time;
    platform::FaultRates rates;
    rates.drop = rates.duplicate = rates.reorder = rates.delay = 0.1;
    // The fixed seed makes the line drop, double and delay the same datagrams on each run.
    platform::FaultyLine line(rates, 77);
    const platform::Ipv4Endpoint a{{10, 0, 0, 1}, 1}, b{{10, 0, 0, 2}, 2};

    // Each end hands its datagrams to the line, addressed to the other end.
    class LineConnection : public TestConnection {
    public:
        LineConnection(platform::FaultyLine& l, platform::Ipv4Endpoint self, platform::Ipv4Endpoint other)
            : m_line(l), m_self(self), m_other(other) {}
        // The send reports success whatever the line does with the datagram, so a loss shows only
        // through the missing acknowledgement.
        bool SendDatagram(const uint8_t* data, size_t size) override {
            m_line.Send(platform::TimeGetTime(), m_self, m_other, data, size);
            return true;
        }

    private:
        platform::FaultyLine& m_line;
        platform::Ipv4Endpoint m_self, m_other;
    };
    CRefPtr<LineConnection> left, right;
    left.AssignLive(new LineConnection(line, a, b));
    right.AssignLive(new LineConnection(line, b, a));
    left->maxChunk = right->maxChunk = 700;

    std::vector<Bytes> sent;
    for (int i = 0; i < 20; ++i) {
        // The sizes run from 0 to below 6000 bytes, so there is an empty message as well as ones
        // that need several chunks of 700. The fill differs by message, which would show a mix-up.
        sent.push_back(Filled(static_cast<size_t>(i * 1733 % 6000), static_cast<uint8_t>(i)));
        CMemoryStream message;
        message.Assign(sent.back().data(), static_cast<int32_t>(sent.back().size()));
        ASSERT_TRUE(left->Send(message));
    }
    std::vector<Bytes> got;
    std::vector<CRefPtr<LineConnection>> both = {left, right};
    // The step limit makes a stalled transfer fail the comparison below instead of hanging. Due
    // datagrams are delivered before the resend, so acknowledgements that have just arrived spare
    // their chunks another trip.
    for (int step = 0; step < 5000 && got.size() < sent.size(); ++step) {
        time.clock.Advance(10);
        platform::Delivery d;
        while (line.TakeDue(platform::TimeGetTime(), d)) (d.to == a ? left : right)->OnDatagram(d.bytes.data(), d.bytes.size());
        ResendConnections(both);
        CMemoryStream out;
        while (right->Receive(out)) got.emplace_back(out.GetData(), out.GetData() + out.GetSize());
    }
    EXPECT_EQ(got, sent);
    // The last message can be in while its acknowledgements are still lost or on the way, so the
    // line keeps running until the sender has nothing outstanding.
    for (int step = 0; step < 2000 && left->GetSentCount() > 0; ++step) {
        time.clock.Advance(10);
        platform::Delivery d;
        while (line.TakeDue(platform::TimeGetTime(), d)) (d.to == a ? left : right)->OnDatagram(d.bytes.data(), d.bytes.size());
        ResendConnections(both);
    }
    EXPECT_EQ(left->GetSentCount(), 0u);
    // Without a single drop the test would not have exercised resending.
    EXPECT_GT(line.GetCounts().dropped, 0u);
    SweepConnections(both);
    EXPECT_EQ(both.size(), 2u);
}

TEST(DatagramConnection, RandomDatagramsNeverCrashAndStayBounded) {
    std::mt19937 rng(99);
    for (int round = 0; round < 50; ++round) {
        TestConnection c;
        for (int i = 0; i < 400; ++i) {
            // Lengths run from 0 to 23, which covers datagrams too short for a number, bare
            // acknowledgements and chunks.
            Bytes d(rng() % 24);
            for (auto& byte : d) byte = static_cast<uint8_t>(rng());
            // Numbers near the expected one now and then, so chunks land.
            if (d.size() >= 4 && i % 2) {
                // The number is 0 to 7 ahead of the expected one, so some chunks land in order and
                // others wait as early ones.
                const uint32_t near = c.GetExpectedSequence() + rng() % 8;
                std::copy_n(I32(static_cast<int32_t>(near)).begin(), 4, d.begin());
            }
            // Half the rounds carry zero bytes (empty messages), so the stream
            // stays whole and the connection keeps reading.
            if (round % 2 == 0 && d.size() > 4) std::fill(d.begin() + 4, d.end(), 0);
            c.Feed(d);
            ASSERT_LE(c.GetEarlyCount(), CDatagramConnection::kMaxEarlyChunks);
            CMemoryStream out;
            while (c.Receive(out)) ASSERT_LE(out.GetSize(), CStreamConnection::kMaxMessage);
        }
    }
}

} // namespace
