// Update datagrams read by hand on one peer state, and records replicated
// between a server link and a client link on the in-process hub.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "net_test_support.h"

namespace {

using namespace net_test;

CRefPtr<CGameVarMessage> Var(const std::string& name, float value) {
    auto var = Make<CGameVarMessage>();
    var->m.name = name;
    var->m.value = value;
    return var;
}

TEST(Replication, SequenceNumbersWrapAndKeepRising) {
    Receiver r;
    LogCapture log;
    uint32_t last = 0;
    for (uint16_t s : {65534, 65535, 0, 1, 2}) {
        ASSERT_TRUE(r.Read(UpdateBuilder(s).Build()));
        EXPECT_GT(r.peer->GetHighestReceived(), last) << s;
        last = r.peer->GetHighestReceived();
    }
    EXPECT_EQ(last, 2u * 65536 + 2);
    EXPECT_TRUE(log.Lines().empty());
}

TEST(Replication, TheWindowIsThirtyTwoDatagrams) {
    Receiver r;
    LogCapture log;
    ASSERT_TRUE(r.Read(UpdateBuilder(100).Build()));
    auto var = Var("a", 1);
    ASSERT_TRUE(r.Read(UpdateBuilder(67).Data(10, 1, *var).Build()));
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"SKIP too old update, dif=33"});
    EXPECT_EQ(r.counts.created, 0);
    ASSERT_TRUE(r.Read(UpdateBuilder(68).Data(10, 1, *var).Build()));
    EXPECT_EQ(r.counts.created, 1);
    EXPECT_EQ(log.Lines().size(), 1u);
}

TEST(Replication, ADuplicateIsAppliedOnce) {
    Receiver r;
    LogCapture log;
    auto var = Var("a", 1);
    const Bytes update = UpdateBuilder(5).Data(10, 1, *var).Build();
    ASSERT_TRUE(r.Read(update));
    ASSERT_TRUE(r.Read(update));
    EXPECT_EQ(r.counts.created, 1);
    EXPECT_EQ(r.counts.updated, 0);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"DUPLICATE update received from 10.0.0.2:5000"});
}

TEST(Replication, StaleDataAndStaleRemovalsAreSkipped) {
    auto var = Var("a", 1);
    {
        // The removal came first: the late data stays out.
        Receiver r;
        LogCapture log;
        ASSERT_TRUE(r.Read(UpdateBuilder(10).Removal(10, 1).Build()));
        // The record after the skipped one is still read correctly.
        auto other = Var("b", 2);
        ASSERT_TRUE(r.Read(UpdateBuilder(9).Data(10, 1, *var).Data(10, 2, *other).Build()));
        EXPECT_EQ(log.Lines(), std::vector<std::string>{"SKIP update, newer version of object is already here"});
        EXPECT_EQ(r.peer->FindReceived(10, 1), nullptr);
        auto* b = static_cast<CGameVarMessage*>(r.peer->FindReceived(10, 2));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->m.name, "b");
        EXPECT_EQ(r.counts.created, 1);
    }
    {
        // The data is newer than the removal that arrives late.
        Receiver r;
        LogCapture log;
        ASSERT_TRUE(r.Read(UpdateBuilder(10).Data(10, 1, *var).Build()));
        ASSERT_TRUE(r.Read(UpdateBuilder(9).Removal(10, 1).Build()));
        EXPECT_EQ(log.Lines(), std::vector<std::string>{"SKIP remove, newer version of object is already here"});
        EXPECT_NE(r.peer->FindReceived(10, 1), nullptr);
        EXPECT_EQ(r.counts.removed, 0);
    }
}

TEST(Replication, UpdatesAndRemovalsRunTheirHandlers) {
    Receiver r;
    auto var = Var("a", 1);
    ASSERT_TRUE(r.Read(UpdateBuilder(1).Data(10, 1, *var).Build()));
    var->m.value = 2;
    ASSERT_TRUE(r.Read(UpdateBuilder(2).Data(10, 1, *var).Build()));
    auto* got = static_cast<CGameVarMessage*>(r.peer->FindReceived(10, 1));
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->m.value, 2.0f);
    CRefPtr<CNetMessage> held;
    held.Assign(got);
    ASSERT_TRUE(r.Read(UpdateBuilder(3).Removal(10, 1).Build()));
    EXPECT_EQ(r.counts.created, 1);
    EXPECT_EQ(r.counts.updated, 1);
    EXPECT_EQ(r.counts.removed, 1);
    // Whoever still holds the record sees it gone.
    EXPECT_TRUE(held->IsDestructed());
    // Its id comes back later for a new record: that is a creation again.
    ASSERT_TRUE(r.Read(UpdateBuilder(4).Data(10, 1, *var).Build()));
    EXPECT_EQ(r.counts.created, 2);
}

TEST(Replication, AReferenceBeforeTheDataMakesAnEmptyRecordThatTheDataFills) {
    Receiver r;
    auto binding = Make<CPlayerBindingMessage>();
    // The binding names the peer's player 3 (origin 0, kind 1, id 3).
    Bytes update = UpdateBuilder(1).Data(4, 1, *binding).Build();
    // The null reference written above becomes one to player 3: the flag byte
    // at 12 holds the presence bit and the origin bit (0); the record's kind
    // and id follow, then the reference's kind and id.
    ASSERT_EQ(update.size(), 19u);
    update[16] = 1;
    update[17] = 3;
    ASSERT_TRUE(r.Read(update));
    auto* got = static_cast<CPlayerBindingMessage*>(r.peer->FindReceived(4, 1));
    ASSERT_NE(got, nullptr);
    ASSERT_TRUE(got->m.player);
    CNetMessage* placeholder = got->m.player.Get();
    EXPECT_EQ(r.peer->FindReceived(1, 3), placeholder);
    EXPECT_EQ(r.counts.created, 1);

    auto player = Make<CPlayerInfoMessage>();
    player->m.name = "Ann";
    ASSERT_TRUE(r.Read(UpdateBuilder(2).Data(1, 3, *player).Build()));
    EXPECT_EQ(r.counts.created, 2);
    EXPECT_EQ(static_cast<CPlayerInfoMessage*>(placeholder)->m.name, "Ann");
}

TEST(Replication, ChunksAreJoinedInStreamOrder) {
    Receiver r;
    ASSERT_TRUE(r.Read(UpdateBuilder(1).Chunk(6, {'g', 'h', 'i'}).Build()));
    EXPECT_TRUE(r.peer->GetIncoming().empty());
    ASSERT_TRUE(r.Read(UpdateBuilder(2).Chunk(0, {'a', 'b', 'c'}).Build()));
    EXPECT_EQ(r.peer->GetIncoming(), (Bytes{'a', 'b', 'c'}));
    // A copy of what was already joined changes nothing.
    ASSERT_TRUE(r.Read(UpdateBuilder(3).Chunk(0, {'a', 'b', 'c'}).Build()));
    ASSERT_TRUE(r.Read(UpdateBuilder(4).Chunk(3, {'d', 'e', 'f'}).Build()));
    EXPECT_EQ(r.peer->GetIncoming(), (Bytes{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'}));
    uint8_t taken[4];
    EXPECT_EQ(r.peer->TakeIncoming(taken, 4), 4u);
    EXPECT_EQ(r.peer->GetIncoming().size(), 5u);
}

TEST(Replication, AcknowledgementsRepeatedOrFarAheadAcknowledgeOnlyWhatIsNew) {
    HubPair pair;
    ASSERT_TRUE(pair.Login());
    CPeerState& peer = pair.ServerPeer();
    CCurrentLinkScope link(pair.server.Get());
    CCurrentPeerScope current(&peer);
    const uint16_t first = peer.GetNextSequence();
    for (int i = 0; i < 50; ++i) peer.BuildUpdate(CPeerState::kDatagramBudget);
    const size_t inFlight = peer.GetInFlightCount();

    uint16_t s = static_cast<uint16_t>(pair.ClientPeer().GetNextSequence() + 100);
    const auto ack = [&](uint16_t a, uint32_t mask) {
        const Bytes update = UpdateBuilder(s++, a, mask).Build();
        CByteCursor cursor(update.data(), update.size());
        ASSERT_TRUE(peer.ReadUpdate(cursor));
    };
    ack(static_cast<uint16_t>(first + 1), 0b1);  // the second and the first
    EXPECT_EQ(peer.GetInFlightCount(), inFlight - 2);
    ack(static_cast<uint16_t>(first + 1), 0b1);  // a repeat: nothing new
    EXPECT_EQ(peer.GetInFlightCount(), inFlight - 2);
    // A jump of 40 forgets the history and takes only its own mask: the
    // acknowledged one, the one before it and the one 20 before it.
    ack(static_cast<uint16_t>(first + 41), 1u | 1u << 19);
    EXPECT_EQ(peer.GetInFlightCount(), inFlight - 5);
    ack(static_cast<uint16_t>(first + 41), 1u | 1u << 19);
    EXPECT_EQ(peer.GetInFlightCount(), inFlight - 5);
}

TEST(Replication, RecordsReachThePeerAndFollowTheirVersions) {
    HubPair pair;
    ASSERT_TRUE(pair.Login());
    auto* var = static_cast<CGameVarMessage*>(pair.server->Publish(Var("gold", 5).Get()));
    for (int i = 0; i < 20; ++i) pair.Step(20);
    ASSERT_EQ(pair.clientCounts.created, 1);
    auto* copy = static_cast<CGameVarMessage*>(pair.ClientPeer().FindReceived(10, 1));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->m.value, 5.0f);

    // Unchanged records cost nothing; a raised version goes out once.
    for (int i = 0; i < 20; ++i) pair.Step(20);
    EXPECT_EQ(pair.clientCounts.updated, 0);
    var->m.value = 7;
    var->RaiseVersion();
    for (int i = 0; i < 20; ++i) pair.Step(20);
    EXPECT_EQ(pair.clientCounts.updated, 1);
    EXPECT_EQ(copy->m.value, 7.0f);

    // The owner lets go: the peer removes its copy.
    pair.server->Withdraw(var);
    for (int i = 0; i < 20; ++i) pair.Step(20);
    EXPECT_EQ(pair.clientCounts.removed, 1);
    EXPECT_EQ(pair.ClientPeer().FindReceived(10, 1), nullptr);
}

TEST(Replication, RepublishingSendsARemovalAndANewId) {
    HubPair pair;
    ASSERT_TRUE(pair.Login());
    CNetMessage* var = pair.server->Publish(Var("v", 1).Get());
    for (int i = 0; i < 20; ++i) pair.Step(20);
    ASSERT_NE(pair.ClientPeer().FindReceived(10, 1), nullptr);
    pair.server->hidden.insert(var);
    for (int i = 0; i < 3; ++i) pair.Step(20);
    pair.server->hidden.clear();
    for (int i = 0; i < 20; ++i) pair.Step(20);
    EXPECT_EQ(pair.clientCounts.removed, 1);
    EXPECT_EQ(pair.clientCounts.created, 2);
    EXPECT_EQ(pair.ClientPeer().FindReceived(10, 1), nullptr);
    EXPECT_NE(pair.ClientPeer().FindReceived(10, 2), nullptr);
}

TEST(Replication, ARecordPassingTheBudgetWaitsForTheNextDatagram) {
    HubPair pair;
    ASSERT_TRUE(pair.Login());
    // Each record: kind, id, 20 characters and the NUL; eight share a flag byte.
    // Twelve header bytes + 1 + 8 x 24 = 205; the ninth would end at 230.
    for (int i = 0; i < 9; ++i) {
        auto say = Make<CSayMessage>();
        say->m.text = std::string(19, 'a') + static_cast<char>('a' + i);
        pair.server->Publish(say.Get());
    }
    CPeerState& peer = pair.ServerPeer();
    {
        CCurrentLinkScope link(pair.server.Get());
        CCurrentPeerScope current(&peer);
        EXPECT_FALSE(peer.BuildUpdate(CPeerState::kDatagramBudget));
    }
    pair.client->Tick(0);
    EXPECT_EQ(pair.clientCounts.created, 8);
    {
        CCurrentLinkScope link(pair.server.Get());
        CCurrentPeerScope current(&peer);
        EXPECT_TRUE(peer.BuildUpdate(CPeerState::kDatagramBudget));
    }
    pair.client->Tick(0);
    EXPECT_EQ(pair.clientCounts.created, 9);
}

TEST(Replication, RecordsListedTogetherReachThePeerInTheListsOrderWhateverTheirAddresses) {
    HubPair pair;
    ASSERT_TRUE(pair.Login());
    for (int i = 0; i < 6; ++i) {
        auto say = Make<CSayMessage>();
        say->m.text = std::string(1, static_cast<char>('a' + i));
        pair.server->Publish(say.Get());
    }
    // Listed from the highest address down, so that an order by address
    // would turn it round.
    auto& published = pair.server->published;
    std::sort(published.begin(), published.end(), [](const auto& a, const auto& b) {
        return std::greater<const CNetMessage*>()(a.first.Get(), b.first.Get());
    });
    std::vector<std::string> listed, arrived;
    for (const auto& [record, priority] : published) listed.push_back(static_cast<CSayMessage&>(*record).m.text);
    const auto kind = static_cast<uint8_t>(pair.client->GetRegistry().FindKind(*published.front().first));
    pair.client->AddHandler(kOnCreate, kind, [&arrived](CPeerLink&, CNetMessage& record) {
        arrived.push_back(static_cast<CSayMessage&>(record).m.text);
    });
    for (int i = 0; i < 20; ++i) pair.Step(20);
    EXPECT_EQ(arrived, listed);
}

TEST(Replication, TheReliableStreamCrossesInOrder) {
    HubPair pair;
    ASSERT_TRUE(pair.Login());
    Bytes sent(5000);
    for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<uint8_t>(i * 7);
    pair.ServerPeer().AppendOutgoing(sent.data(), sent.size());
    for (int i = 0; i < 100 && pair.ClientPeer().GetIncoming().size() < sent.size(); ++i) pair.Step(20);
    EXPECT_EQ(pair.ClientPeer().GetIncoming(), sent);
}

// ---- what a peer cannot make this side keep ---------------------------------------

TEST(ReplicationLimits, EarlyChunksAreBoundedPerPeer) {
    {
        // Overlapping chunks at every position ahead of a gap.
        Receiver r;
        for (uint16_t position = 1; position <= 600; ++position)
            ASSERT_TRUE(r.Read(UpdateBuilder(position).Chunk(position, Bytes(255, 1)).Build()));
        EXPECT_LE(r.peer->GetEarlyChunkBytes(), CPeerState::kMaxEarlyChunkBytes);
    }
    Receiver r;
    // A gap at 0 that is never filled, then chunks far ahead of it.
    const Bytes chunk(255, 1);
    uint16_t sequence = 1;
    for (uint32_t position = 255; position < 32768; position += 255)
        ASSERT_TRUE(r.Read(UpdateBuilder(sequence++).Chunk(static_cast<uint16_t>(position), chunk).Build()));
    // The same positions again, and chunks behind the stream, add nothing.
    for (uint32_t position = 255; position < 32768; position += 255)
        ASSERT_TRUE(r.Read(UpdateBuilder(sequence++).Chunk(static_cast<uint16_t>(position), chunk).Build()));
    ASSERT_TRUE(r.Read(UpdateBuilder(sequence++).Chunk(0, Bytes(255, 2)).Build()));
    // Filling the gap joins everything held.
    EXPECT_EQ(r.peer->GetIncoming().size(), 255u * 129);
}

TEST(ReplicationLimits, RecordsMadeForReferencesAreBounded) {
    Receiver r;
    // Exchange offers each naming 200 items that never arrive.
    std::vector<CRefPtr<CExchangeItemMessage>> items;
    uint16_t sequence = 1;
    bool refused = false;
    for (uint16_t offer = 1; offer <= 10 && !refused; ++offer) {
        Bytes update = UpdateBuilder(sequence++).Build();
        // Hand-made record: presence 1, kind 15, id, count 200, 200 references
        // to fresh item ids (origin 0), money, accepted, two changes, two nulls.
        CMemoryByteStream stream;
        CStreamWriteCursor w;
        w.Attach(stream, 2048);
        w.Write(update.data(), update.size() - 1);
        w.WriteByte(1);
        w.WriteBit(1);
        w.WriteByte(15);
        w.WriteUInt16(offer);
        w.WriteInt32(200);
        for (uint16_t i = 0; i < 200; ++i) {
            w.WriteBit(0);
            w.WriteByte(16);
            w.WriteUInt16(static_cast<uint16_t>(offer * 200 + i));
        }
        for (int i = 0; i < 4; ++i) w.WriteInt32(0);
        for (int i = 0; i < 2; ++i) {
            w.WriteBit(0);
            w.WriteByte(0);
            w.WriteUInt16(0);
        }
        w.Flush();
        const Bytes bytes = stream.GetBytes();
        refused = !r.Read(bytes);
    }
    EXPECT_TRUE(refused);
    EXPECT_LE(r.peer->GetReceivedCount(), CPeerState::kMaxPlaceholders + 10);
}

TEST(ReplicationLimits, IncorrectDatagramsAreRefused) {
    auto var = Var("a", 1);
    const Bytes good = UpdateBuilder(1).Data(10, 1, *var).Build();
    // Every cut of a datagram with one record is refused (or, cut inside the
    // header, refused before anything changes).
    for (size_t cut = 0; cut < good.size(); ++cut) {
        Receiver r;
        EXPECT_FALSE(r.Read(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)))) << cut;
        EXPECT_EQ(r.counts.created, 0);
    }
    // A kind without a factory.
    Receiver r;
    Bytes unknown = good;
    unknown[12 + 1] = 99;
    EXPECT_FALSE(r.Read(unknown));
    // A chunk length beyond the datagram.
    Bytes longChunk = UpdateBuilder(2).Chunk(0, {1, 2}).Build();
    longChunk[10] = 200;
    EXPECT_FALSE(r.Read(longChunk));
}

} // namespace
