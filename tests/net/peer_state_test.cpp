/*
 * Checks when a CPeerState sends, how it numbers and resends datagrams, and when it counts as
 * dead. Time enters through Tick, which returns false for a dead peer. Tests of sent data use
 * Sender: a tick puts datagrams on the hub, and Arrived returns their raw bytes from a socket at
 * the peer's address. Rates, timeouts and limits need only a bare CPeerState, while the id test
 * needs acknowledgements and so runs a logged-in HubPair.
 */
#include "net/peer_state.h"

#include <gtest/gtest.h>

#include "net_test_support.h"

namespace {

using namespace net_test;

// One peer state on a link, sending to a bare socket the test reads.
struct Sender {
    explicit Sender(uint32_t start = 100000)
        : time(start),
          hub(time.clock),
          link(new RecordingLink<CPeerLink>(hub.HostAt({10, 0, 0, 1}))),
          scope(link.Get()) {
        link->RegisterMessageKinds();
        link->GetSocket().Open(-1);
        far = hub.HostAt({10, 0, 0, 2}).CreateDatagramSocket();
        far->Open(5000);
        peer.Attach(new CPeerState(1));
        peer->SetAddress(CNetAddress({10, 0, 0, 2}, 5000));
    }
    // The datagrams that arrived since the last call.
    std::vector<Bytes> Arrived() { return ReceiveAll(*far); }

    // The order matters: the hub needs the clock, the link a host of the hub, the scope the link.
    // C++ initializes members in declaration order whatever the constructor's list says, so moving
    // one up would use an object not yet built.
    ClockScope time;
    platform::DatagramHub hub;
    LinkHolder<RecordingLink<CPeerLink>> link;
    CCurrentLinkScope scope;
    std::unique_ptr<platform::DatagramSocket> far;
    CRefPtr<CPeerState> peer;
};

TEST(PeerState, TheFirstDatagramTakesItsSequenceFromTheClockAndAcknowledgesNothing) {
    Sender s(0x12345);
    ASSERT_TRUE(s.peer->Tick(0.05));
    const auto arrived = s.Arrived();
    ASSERT_EQ(arrived.size(), 1u);
    // kind, sequence, acknowledgement, mask, chunk position and length, count
    EXPECT_EQ(arrived[0], Cat({{0}, U16(0x2345), U16(0), I32(0), U16(0), {0}, {0}}));
}

TEST(PeerState, SequenceZeroIsNeverSent) {
    // It would read like the acknowledgement of a peer that received nothing.
    Sender s(0x20000);
    s.peer->Tick(0.05);
    const auto arrived = s.Arrived();
    ASSERT_EQ(arrived.size(), 1u);
    // Low byte first. The low 16 bits of 0x20000 are zero, so the sequence moves on to 1.
    EXPECT_EQ(arrived[0][1] | arrived[0][2] << 8, 1);
}

TEST(PeerState, PacingSendsOneDatagramPerIntervalAndSavesNothingUp) {
    struct Case {
        const char* name;
        double intervals;
        size_t waitingBytes;
        size_t datagrams;
        float accumulatorLeft;
    };
    // At 0.25 s per datagram, 3 intervals are 0.75 s: two datagrams cost 0.5 s, and the 0.25 s
    // left, exactly one interval, does not send a third. Ten intervals are 2.5 s, but without data
    // one datagram goes, and the 2.25 s left are cut to one interval.
    const Case cases[] = {
        {"less than an interval", 0.5, 0, 0, 0.125f},
        {"three intervals with data waiting", 3, 5000, 2, 0.25f},
        {"ten intervals with nothing waiting", 10, 0, 1, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sender s;
        s.peer->SetRate(1000);  // 0.25 s, exactly representable
        ASSERT_EQ(s.peer->GetSendInterval(), 0.25f);
        Bytes waiting(c.waitingBytes, 1);
        s.peer->AppendOutgoing(waiting.data(), waiting.size());
        s.peer->Tick(c.intervals * 0.25);
        EXPECT_EQ(s.Arrived().size(), c.datagrams);
        EXPECT_LE(s.peer->GetSendAccumulator(), c.accumulatorLeft);
        EXPECT_EQ(s.peer->GetSendAccumulator(), c.accumulatorLeft);
    }
}

TEST(PeerState, RatesAreClampedIntoSendIntervals) {
    CPeerState peer;
    // These values fit 250 / rate: 12500 gives 0.02 s. 100000 would give 0.0025 s and is raised to
    // 0.005 s; the negative rate gets the longest interval, 0.5 s.
    for (auto [rate, interval] : {std::pair{50000, 0.005f}, {100000, 0.005f}, {12500, 0.02f}, {2500, 0.1f},
                                  {500, 0.5f}, {-7, 0.5f}}) {
        peer.SetRate(rate);
        EXPECT_FLOAT_EQ(peer.GetSendInterval(), interval) << rate;
    }
}

TEST(PeerState, ResendTimeoutFollowsTheRoundTrip) {
    CPeerState peer;
    peer.SetRoundTrip(5.0f, 25.0f);
    EXPECT_FLOAT_EQ(peer.GetResendTimeout(), 5.0f);
    peer.SetRoundTrip(0.01f, 0.0001f);
    EXPECT_FLOAT_EQ(peer.GetResendTimeout(), 0.1f);
    // A spread raises it, up to the cap.
    peer.SetRoundTrip(0.5f, 0.26f);
    // The values fit mean plus three standard deviations, with the second argument as the mean of
    // the squares: 0.26 - 0.25 = 0.01, deviation 0.1, so 0.5 + 0.3 = 0.8.
    EXPECT_FLOAT_EQ(peer.GetResendTimeout(), 0.8f);
    peer.SetRoundTrip(3.0f, 13.0f);
    // Deviation 2 would give 3 + 6 = 9 s, hence the cap.
    EXPECT_FLOAT_EQ(peer.GetResendTimeout(), 5.0f);
}

TEST(PeerState, APeerSilentForSixtySecondsIsDead) {
    CPeerState quiet, silent;
    EXPECT_TRUE(quiet.Tick(59.9));
    EXPECT_FALSE(silent.Tick(60.0));
}

TEST(PeerState, TooMuchUnsentStreamMakesThePeerDead) {
    CPeerState peer;
    Bytes backlog(CPeerState::kMaxOutgoingBytes, 1);
    peer.AppendOutgoing(backlog.data(), backlog.size());
    // One millisecond is far below the 60 s of silence, so the backlog alone ends this peer;
    // holding exactly kMaxOutgoingBytes is already too much.
    EXPECT_FALSE(peer.Tick(0.001));
}

TEST(PeerState, ADatagramLostTwiceIsProcessedOnce) {
    Sender s;
    CNetMessage* var = s.link->Publish(new CGameVarMessage);
    CCurrentPeerScope current(s.peer.Get());
    ASSERT_TRUE(s.peer->BuildUpdate(CPeerState::kDatagramBudget));
    CPublishedRecord* entry = s.peer->FindPublished(var);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->versionSent, 1);

    CSentDatagram datagram;
    datagram.chunk = {1, 2, 3};
    datagram.notes.emplace_back().entry.Assign(entry);
    datagram.notes.back().version = 1;
    s.peer->OnDatagramLost(datagram);
    EXPECT_EQ(entry->versionSent, 0);
    EXPECT_EQ(s.peer->GetPendingChunkCount(), 1u);
    // Set by hand as if the record had gone out again: a second rollback would show as 0, a second
    // return of the chunk as a count of 2.
    entry->versionSent = 1;
    s.peer->OnDatagramLost(datagram);
    EXPECT_EQ(entry->versionSent, 1);
    EXPECT_EQ(s.peer->GetPendingChunkCount(), 1u);
}

TEST(PeerState, LostDatagramsAreSentAgain) {
    Sender s;
    s.link->Publish(new CGameVarMessage);
    Bytes stream = {9, 8, 7};
    s.peer->AppendOutgoing(stream.data(), stream.size());
    s.peer->SetRoundTrip(1.0f, 1.0f);  // a resend timeout of 1 s
    s.peer->Tick(0.05);
    const auto first = s.Arrived();
    ASSERT_EQ(first.size(), 1u);
    // Nothing is acknowledged; past the resend timeout the record and the
    // chunk go again, the same bytes under a new sequence number.
    s.peer->Tick(1.01);
    const auto again = s.Arrived();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(Bytes(again[0].begin() + 3, again[0].end()), Bytes(first[0].begin() + 3, first[0].end()));
    // The lost one is kept for a late acknowledgement until the cap of 5 s.
    EXPECT_EQ(s.peer->GetGivenUpCount(), 1u);
    EXPECT_EQ(s.peer->GetInFlightCount(), 1u);
}

TEST(PeerState, IdsStartAtOneAndComeBackAfterQuarantine) {
    HubPair pair;
    ASSERT_TRUE(pair.Login());
    CPeerState& peer = pair.ServerPeer();
    EXPECT_EQ(peer.PeekId(10), 1);
    auto var = Make<CGameVarMessage>();
    CNetMessage* published = pair.server->Publish(var.Get());
    for (int i = 0; i < 10; ++i) pair.Step(20);
    EXPECT_EQ(peer.FindPublished(published)->id, 1);
    EXPECT_EQ(peer.PeekId(10), 2);

    // Withdrawn; once the removal is acknowledged the id waits in quarantine.
    pair.server->Withdraw(published);
    double since = -1;
    double elapsed = 0;
    // 2000 steps of 100/1024 s are about 195 s, more than the 151 s allowed below, so an id that
    // never returns ends the loop and fails the assertion after it.
    for (int i = 0; i < 2000 && peer.PeekId(10) != 1; ++i) {
        pair.Step(100);
        if (since < 0 && pair.clientCounts.removed == 1) since = elapsed;
        elapsed += 100 / 1024.0;
    }
    ASSERT_EQ(peer.PeekId(10), 1);
    ASSERT_GE(since, 0);
    EXPECT_GE(elapsed - since, 75.0);
    // Time is counted from the client's removal, before its acknowledgement reaches the server;
    // the extra second leaves room for that trip.
    EXPECT_LE(elapsed - since, 150.0 + 1);
}

TEST(PeerState, CloneCopiesTheStateAndDestructEmptiesIt) {
    Sender s;
    auto var = Make<CGameVarMessage>();
    s.peer->Publish(var.Get(), 3);
    Bytes stream = {1, 2};
    s.peer->AppendOutgoing(stream.data(), stream.size());
    CRefPtr<CPeerState> copy;
    copy.Attach(static_cast<CPeerState*>(s.peer->Clone()));
    ASSERT_NE(copy->FindPublished(var.Get()), nullptr);
    EXPECT_NE(copy->FindPublished(var.Get()), s.peer->FindPublished(var.Get()));
    EXPECT_EQ(copy->FindPublished(var.Get())->GetPriority(), 3);
    EXPECT_EQ(copy->GetOutgoingSize(), 2u);
    EXPECT_EQ(copy->GetAddress(), s.peer->GetAddress());

    s.peer->Destruct();
    EXPECT_EQ(s.peer->FindPublished(var.Get()), nullptr);
    EXPECT_EQ(s.peer->GetOutgoingSize(), 0u);
    EXPECT_EQ(s.peer->GetLinkNumber(), 0);
    EXPECT_EQ(var->GetRefCount(), 2);  // the owner and the copy's entry
}

} // namespace
