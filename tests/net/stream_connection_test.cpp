// Framed stream connections on session peers: framing limits, frames that
// arrive in pieces, pipes handing unread bytes back, broken frame lengths,
// the session driver that opens and drops pipes, and messages end to end
// through pipes over two links on a lossy hub.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "net/net_sessions.h"
#include "net/relay_message_sink.h"
#include "net/stream_connection.h"
#include "net_test_support.h"

namespace {

using namespace net_test;

// Exercises a pipe, CPipeConnection, which cuts a peer's bytes into messages, and
// CRelayMessageSink, which makes pipes for a link's peers. Bytes wait in the peer's incoming
// queue, move into the pipe at Flush and leave as whole messages through Receive; Send goes the
// other way, into the peer's outgoing queue. The first tests drive one pipe by hand through
// PipeOnPeer, calling Flush themselves. The later ones let the sink's Poll open, flush and drop
// pipes, with the process-wide server session, set by GateScope, deciding which peers may come in.
CMemoryStream Message(const Bytes& bytes) {
    CMemoryStream message;
    message.Assign(bytes.data(), static_cast<int32_t>(bytes.size()));
    return message;
}

// The length in front counts the payload alone, not its own four bytes, so a payload of 10 makes a
// frame of 14 and an empty one a frame of 4.
Bytes Frame(const Bytes& payload) { return Cat({I32(static_cast<int32_t>(payload.size())), payload}); }

Bytes Received(CMemoryStream& message) { return Bytes(message.GetData(), message.GetData() + message.GetSize()); }

// A peer held by the test, and a pipe on it.
struct PipeOnPeer {
    // The peer has to exist first, because the pipe is built on a plain pointer to it.
    PipeOnPeer() {
        peer.AssignLive(new CPeerState);
        pipe.AssignLive(new CPipeConnection(peer.Get()));
    }
    // Appends to the unread bytes by emptying the queue and putting everything back in one piece.
    // With AB unread and C arriving, AB is taken out and ABC returned; without the taking, AB
    // would be in the queue twice.
    void Arrive(const Bytes& bytes) {
        // New bytes go behind the peer's unread ones.
        Bytes all = peer->GetIncoming();
        all.insert(all.end(), bytes.begin(), bytes.end());
        Bytes drop(peer->GetIncoming().size());
        peer->TakeIncoming(drop.data(), drop.size());
        peer->ReturnIncoming(all.data(), all.size());
    }
    CRefPtr<CPeerState> peer;
    CRefPtr<CPipeConnection> pipe;
};

TEST(StreamConnection, LongestMessageIsOneFrameAndOneMoreIsRefused) {
    PipeOnPeer p;
    CMemoryStream longest = Message(Filled(32764, 1));
    ASSERT_TRUE(p.pipe->Send(longest));
    // 32764 bytes of payload and 4 of length make 32768. The refused message below must leave this
    // size as it is, so no part of its frame may be written before the length is checked.
    EXPECT_EQ(p.peer->GetOutgoingSize(), 32768u);

    CMemoryStream tooLong = Message(Filled(32765, 1));
    EXPECT_FALSE(p.pipe->Send(tooLong));
    EXPECT_EQ(p.peer->GetOutgoingSize(), 32768u);
    EXPECT_TRUE(p.pipe->IsConnected());
}

TEST(StreamConnection, SentFramesReadBackWhole) {
    // What one pipe writes is exactly what another reads.
    PipeOnPeer from, to;
    // The sizes cover both ends of the range, 0 and 32764. With their length fields the frames
    // take 5 + 32768 + 4 + 304 = 33081 bytes, which is what the sender's queue is compared with;
    // the reader is fed the same frames built by Frame.
    const std::vector<Bytes> messages = {Filled(1, 3), Filled(32764, 9), {}, Filled(300, 5)};
    for (const Bytes& m : messages) {
        CMemoryStream message = Message(m);
        ASSERT_TRUE(from.pipe->Send(message));
    }
    Bytes wire;
    for (const Bytes& m : messages) wire = Cat({wire, Frame(m)});
    EXPECT_EQ(from.peer->GetOutgoingSize(), wire.size());

    to.Arrive(wire);
    to.pipe->Flush();
    for (const Bytes& m : messages) {
        CMemoryStream out;
        ASSERT_TRUE(to.pipe->Receive(out));
        EXPECT_EQ(Received(out), m);
    }
    EXPECT_FALSE(to.pipe->HasMessage());
}

TEST(StreamConnection, FrameInPiecesWaitsForItsLastByte) {
    PipeOnPeer p;
    const Bytes frame = Frame(Filled(10, 2));
    // The check comes before each arrival, so in the last round, i = 13, the pipe holds 13 of the
    // 14 bytes and must still report nothing. The first four rounds also split the length field
    // itself.
    for (size_t i = 0; i < frame.size(); ++i) {
        EXPECT_FALSE(p.pipe->HasMessage()) << i;
        p.Arrive({frame[i]});
        p.pipe->Flush();
    }
    EXPECT_TRUE(p.pipe->HasMessage());
    EXPECT_EQ(p.pipe->GetPendingCount(), 1);
}

TEST(StreamConnection, TwoFramesAndAHalf) {
    PipeOnPeer p;
    const Bytes third = Frame(Filled(20, 7));
    // Twelve bytes are the whole length field and 8 of the 20 payload bytes, so the pipe knows how
    // long the frame is but cannot complete it.
    const Bytes half(third.begin(), third.begin() + 12);
    p.Arrive(Cat({Frame(Filled(5, 1)), Frame(Filled(6, 2)), half}));
    p.pipe->Flush();
    EXPECT_EQ(p.pipe->GetPendingCount(), 2);
    CMemoryStream out;
    EXPECT_TRUE(p.pipe->Receive(out));
    EXPECT_EQ(Received(out), Filled(5, 1));
    EXPECT_TRUE(p.pipe->Receive(out));
    EXPECT_EQ(Received(out), Filled(6, 2));
    EXPECT_FALSE(p.pipe->Receive(out));
    // A Receive that fails consumes nothing: the unfinished frame stays with its length field,
    // ready for the bytes that follow.
    EXPECT_EQ(p.pipe->GetReceived(), half);
}

TEST(StreamConnection, EmptyMessageIsAFourByteFrameThatStopsTheCount) {
    PipeOnPeer p;
    p.Arrive(Cat({Frame({}), Frame(Filled(3, 1))}));
    p.pipe->Flush();
    EXPECT_TRUE(p.pipe->HasMessage());
    // The count ends at a frame of length zero, so it can be 0 while HasMessage is true. Code that
    // must not miss an empty message has to ask HasMessage or Receive, not the count.
    EXPECT_EQ(p.pipe->GetPendingCount(), 0);
    // The stream starts with four bytes in it, so a size of 0 afterwards shows that Receive
    // replaced the old content instead of leaving it.
    CMemoryStream out = Message(Filled(4, 4));
    ASSERT_TRUE(p.pipe->Receive(out));
    EXPECT_EQ(out.GetSize(), 0);
    EXPECT_EQ(p.pipe->GetPendingCount(), 1);
}

TEST(StreamConnection, ClosedPipeHandsUnreadBytesBackToTheNextPipe) {
    PipeOnPeer p;
    const Bytes frame = Frame(Filled(40, 3));
    const Bytes next = Frame(Filled(8, 9));
    p.Arrive(Bytes(frame.begin(), frame.begin() + 20));
    p.pipe->Flush();
    EXPECT_FALSE(p.pipe->HasMessage());
    // The rest arrives while nobody reads; then the pipe closes.
    p.Arrive(Cat({Bytes(frame.begin() + 20, frame.end()), next}));
    // At this point the pipe holds the first 20 bytes and the peer the other 24 plus the 12 of the
    // next frame. Close must put its 20 in front of those 36; behind them, the next pipe would
    // start reading in the middle of a frame.
    p.pipe->Close();
    EXPECT_FALSE(p.pipe->IsConnected());
    EXPECT_EQ(p.peer->GetIncoming(), Cat({frame, next}));

    CRefPtr<CPipeConnection> again;
    again.AssignLive(new CPipeConnection(p.peer.Get()));
    again->Flush();
    CMemoryStream out;
    ASSERT_TRUE(again->Receive(out));
    EXPECT_EQ(Received(out), Filled(40, 3));
    ASSERT_TRUE(again->Receive(out));
    EXPECT_EQ(Received(out), Filled(8, 9));
}

TEST(StreamConnection, PipeWhosePeerIsGoneSendsNothingAndCloses) {
    PipeOnPeer p;
    p.peer.ReleaseShared();  // the link let the peer go
    EXPECT_FALSE(p.pipe->IsConnected());
    // Losing the peer ends IsConnected at once but does not close the pipe by itself, so IsOpen
    // alone does not tell whether sending can work.
    EXPECT_TRUE(p.pipe->IsOpen());
    CMemoryStream message = Message(Filled(3, 1));
    EXPECT_FALSE(p.pipe->Send(message));
    EXPECT_EQ(p.pipe->GetPeer(), nullptr);
}

TEST(StreamConnection, CloneReadsOnFromTheSamePlace) {
    PipeOnPeer p;
    p.Arrive(Cat({Frame(Filled(3, 1)), Frame(Filled(4, 2))}));
    p.pipe->Flush();
    CRefPtr<CPipeConnection> copy;
    copy.Attach(static_cast<CPipeConnection*>(p.pipe->Clone()));
    EXPECT_EQ(copy->GetPeer(), p.peer.Get());
    // The copy is not flushed here, and the original's Flush has already taken the bytes from the
    // peer, so both messages must come from what the original had buffered.
    EXPECT_EQ(copy->GetPendingCount(), 2);
}

// A server link that lets the test say which peers come into the world, and
// stands as the process's server session meanwhile.
class WorldGate : public CServerLink {
public:
    using CServerLink::CServerLink;
    // The peers asked about belong to another link, the pair's server; this one only answers for
    // them.
    bool IsPeerConnectingToWorld(const CPeerState& peer) const override {
        return admitAll || admitted.count(&peer) > 0;
    }
    // Peers are compared by address alone and not kept alive by being listed.
    std::set<const CPeerState*> admitted;
    bool admitAll = false;
};

struct GateScope {
    // The session is what holds the new link, while the member is a plain pointer for the test's
    // use. It must not be used once the session has been released.
    explicit GateScope(platform::Network& network) {
        gate = new WorldGate(network, 0);
        NetSessions().server.Assign(gate);
    }
    // The session is shared by the whole process, so it is given up here before another test can
    // meet this gate.
    ~GateScope() { NetSessions().server.Release(); }
    WorldGate* gate;
};

TEST(StreamConnection, BadFrameLengthsDropThePeer) {
    struct Case {
        const char* name;
        int32_t length;
    };
    // Valid lengths run from 0 to 32764. The cases are the nearest value on each side and the two
    // extremes, where adding the 4 bytes of the length field to INT32_MAX would overflow.
    const Case cases[] = {{"negative", -1}, {"one over", 32765}, {"lowest", INT32_MIN}, {"highest", INT32_MAX}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HubPair pair;
        LogCapture log;
        // This peer is added directly, without a login, so the bytes put into its queue below are
        // all it ever has.
        CPeerState* peer = pair.server->AddPeer(CNetAddress({10, 0, 0, 5}, 8888), 1, 12500);
        GateScope gate(pair.hub.HostAt({10, 0, 0, 9}));
        gate.gate->admitAll = true;
        CRelayMessageSink sink;

        // A good frame, then one whose length is out of range.
        const Bytes bad = Cat({Frame(Filled(5, 1)), I32(c.length), Filled(8, 1)});
        peer->ReturnIncoming(bad.data(), bad.size());
        // One Poll opens the pipe, reads the bytes, meets the bad length and drops the pipe again.
        // The good 5-byte message in front is lost with it, since no channel is handed out.
        sink.Poll(pair.server.Get());
        ChannelList taken;
        sink.TakeChannel(taken);
        EXPECT_TRUE(taken.empty());
        EXPECT_TRUE(sink.GetConnections().empty());
        // The sink only marks the peer; the link removes it later in its own tick. The bytes are
        // not handed back, or a later pipe would meet the same bad length again.
        EXPECT_TRUE(peer->IsDropRequested());
        EXPECT_TRUE(peer->GetIncoming().empty());

        // No new pipe on it meanwhile, and the link drops it at its next tick.
        const Bytes more = Frame(Filled(3, 3));
        peer->ReturnIncoming(more.data(), more.size());
        sink.Poll(pair.server.Get());
        EXPECT_TRUE(sink.GetConnections().empty());
        // The removal is counted under timedOut, the same counter the link keeps for peers it
        // drops itself.
        pair.Step(10);
        EXPECT_TRUE(pair.server->GetPeers().empty());
        EXPECT_EQ(pair.server->timedOut, 1);
        EXPECT_TRUE(log.Has("ERROR: bad frame length, drop 10.0.0.5:8888"));
    }
}

TEST(RelayMessageSink, OpensPipesOnlyForPeersComingIntoTheWorldWithBytes) {
    HubPair pair;
    // The gate's link runs on a host of the pair's hub, so the scope is declared after the pair
    // and destroyed before it.
    GateScope gate(pair.hub.HostAt({10, 0, 0, 9}));
    // Each of the three peers differs in one condition: quiet is admitted but has no bytes,
    // waiting has bytes but is not admitted, and joining has both. Only joining may get a pipe.
    CPeerState* quiet = pair.server->AddPeer(CNetAddress({10, 0, 0, 5}, 8888), 1, 12500);
    CPeerState* waiting = pair.server->AddPeer(CNetAddress({10, 0, 0, 6}, 8888), 2, 12500);
    CPeerState* joining = pair.server->AddPeer(CNetAddress({10, 0, 0, 7}, 8888), 3, 12500);
    const Bytes hello = Frame(Filled(4, 4));
    waiting->ReturnIncoming(hello.data(), hello.size());
    joining->ReturnIncoming(hello.data(), hello.size());
    // The quiet peer's client has entered the game, but has sent nothing yet.
    gate.gate->admitted = {quiet, joining};

    CRelayMessageSink sink;
    EXPECT_TRUE(sink.IsReady());
    EXPECT_FALSE(CWorldMessageSink().IsReady());
    sink.Poll(pair.server.Get());
    ChannelList taken;
    sink.TakeChannel(taken);
    ASSERT_EQ(taken.size(), 1u);
    auto* pipe = static_cast<CPipeConnection*>(taken.front().Get());
    EXPECT_EQ(pipe->GetPeer(), joining);
    // The test never flushes this pipe: the Poll that opened it has read the peer's bytes too.
    EXPECT_TRUE(pipe->HasMessage());

    // Handed over once; the peer gets no second pipe.
    joining->ReturnIncoming(hello.data(), hello.size());
    sink.Poll(pair.server.Get());
    ChannelList again;
    sink.TakeChannel(again);
    EXPECT_TRUE(again.empty());
    EXPECT_EQ(sink.GetConnections().size(), 1u);
    // The first hello was not read, so the second one, picked up by the same pipe in the second
    // Poll, makes two.
    EXPECT_EQ(pipe->GetPendingCount(), 2);

    // Without a server session nobody comes in.
    gate.gate->admitted.insert(waiting);
    // Waiting now has bytes and is admitted by the gate, so the missing session is the one thing
    // left to keep it out. The gate had to be changed before this line, while the session still
    // held it.
    NetSessions().server.Release();
    sink.Poll(pair.server.Get());
    EXPECT_EQ(sink.GetNewCount(), 0u);
}

TEST(RelayMessageSink, PipeOfARemovedPeerIsDroppedAndItsHolderSeesItGone) {
    HubPair pair;
    GateScope gate(pair.hub.HostAt({10, 0, 0, 9}));
    gate.gate->admitAll = true;
    CPeerState* peer = pair.server->AddPeer(CNetAddress({10, 0, 0, 5}, 8888), 1, 12500);
    const Bytes hello = Frame(Filled(4, 4));
    peer->ReturnIncoming(hello.data(), hello.size());
    CRelayMessageSink sink;
    sink.Poll(pair.server.Get());
    ChannelList players;
    sink.TakeChannel(players);
    ASSERT_EQ(players.size(), 1u);
    EXPECT_TRUE(players.front()->IsConnected());

    pair.server->RemovePeer(pair.server->FindPeer(peer));
    // The holder sees the loss as soon as the link removes the peer, before the sink has polled
    // and dropped its own reference.
    EXPECT_FALSE(players.front()->IsConnected());
    sink.Poll(pair.server.Get());
    EXPECT_TRUE(sink.GetConnections().empty());
    // The player's reference survives, on an emptied pipe.
    EXPECT_FALSE(players.front()->IsLive());
    // The 4-byte hello was never read and is gone: dropping the pipe discards what it had
    // buffered.
    EXPECT_FALSE(players.front()->HasMessage());
}

TEST(RelayMessageSink, ResetDropsCompleteMessagesAndKeepsAPartialOne) {
    PipeOnPeer p;
    const Bytes partial = Frame(Filled(30, 6));
    // The queue holds 7 + 8 + 9 = 24 bytes. The last 9 are the length field and 5 of the 30
    // payload bytes.
    p.Arrive(Cat({Frame(Filled(3, 1)), Frame(Filled(4, 2)), Bytes(partial.begin(), partial.begin() + 9)}));
    CRelayMessageSink sink;
    // Reset reads what the peer has and discards only whole frames, here 15 bytes. Dropping the
    // other 9 too would make the pipe take the middle of a payload for the next length.
    CPipeConnection* pipe = sink.Reset(p.peer.Get());
    EXPECT_FALSE(pipe->HasMessage());
    EXPECT_EQ(pipe->GetReceived(), Bytes(partial.begin(), partial.begin() + 9));
    p.Arrive(Bytes(partial.begin() + 9, partial.end()));
    sink.Poll(nullptr);  // no link: nothing, not even a flush
    EXPECT_FALSE(pipe->HasMessage());
    pipe->Flush();
    CMemoryStream out;
    ASSERT_TRUE(pipe->Receive(out));
    EXPECT_EQ(Received(out), Filled(30, 6));
    // The client's pipe is not a new player channel.
    ChannelList taken;
    sink.TakeChannel(taken);
    EXPECT_TRUE(taken.empty());
}

TEST(RelayMessageSink, MessagesTravelBothWaysThroughPipesOverALossyHub) {
    HubPair pair;
    platform::FaultRates rates;
    rates.drop = rates.duplicate = rates.reorder = rates.delay = 0.1;
    pair.hub.HostAt(HubPair::kServerIp).SetFaults(rates, 31);
    pair.hub.HostAt(HubPair::kClientIp).SetFaults(rates, 32);
    ASSERT_TRUE(pair.Login());
    GateScope gate(pair.hub.HostAt({10, 0, 0, 9}));
    gate.gate->admitAll = true;

    CRelayMessageSink serverSink, clientSink;
    CRefPtr<CMessageChannel> clientPipe;
    clientPipe.Assign(clientSink.Reset(&pair.ClientPeer()));
    std::vector<Bytes> sent;
    // The sizes run 0, 997, 1994 and so on up to 4985, then wrap to 982, so the stream opens with
    // an empty message and the others vary in length.
    for (int i = 0; i < 12; ++i) sent.push_back(Filled(static_cast<size_t>(i * 997 % 5000), static_cast<uint8_t>(i)));
    for (const Bytes& m : sent) {
        CMemoryStream message = Message(m);
        ASSERT_TRUE(clientPipe->Send(message));
    }

    // The sink hands a new channel over once, so the reference has to outlive the step that took
    // it. It stays null until the client's first bytes arrive.
    CRefPtr<CMessageChannel> serverPipe;
    std::vector<Bytes> atServer, atClient;
    // Each step moves the links by 10 ms and then polls both sinks, which carries arrived bytes
    // into the pipes. The limit is 200 seconds of the hub's time; normally the twelfth answer ends
    // the loop.
    for (int step = 0; step < 20000 && atClient.size() < sent.size(); ++step) {
        pair.Step(10);
        serverSink.Poll(pair.server.Get());
        clientSink.Poll(pair.client.Get());
        ChannelList taken;
        serverSink.TakeChannel(taken);
        if (!taken.empty()) serverPipe = taken.front();
        CMemoryStream out;
        while (serverPipe && serverPipe->Receive(out)) {
            atServer.push_back(Received(out));
            // The server answers each message with its reverse.
            Bytes answer(atServer.back().rbegin(), atServer.back().rend());
            CMemoryStream message = Message(answer);
            ASSERT_TRUE(serverPipe->Send(message));
        }
        while (clientPipe->Receive(out)) atClient.push_back(Received(out));
    }
    EXPECT_EQ(atServer, sent);
    ASSERT_EQ(atClient.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(atClient[i], Bytes(sent[i].rbegin(), sent[i].rend()));
}

TEST(StreamConnection, FuzzedStreamsNeverCrashAndWellFormedOnesSurviveAnySplit) {
    std::mt19937 rng(4242);
    for (int round = 0; round < 400; ++round) {
        PipeOnPeer p;
        std::vector<Bytes> messages;
        Bytes wire;
        // Odd rounds are garbage, even ones well formed. In rounds 3, 9, 15 and so on, garbage of
        // four bytes or more keeps only the two low bytes of its first length, which gives 0 to
        // 65535: often acceptable, sometimes still over the limit.
        const bool garbage = round % 2 == 1;
        if (garbage) {
            wire.resize(rng() % 200);
            for (auto& b : wire) b = static_cast<uint8_t>(rng());
            // Now and then a plausible length at the front.
            if (wire.size() >= 4 && round % 3 == 0) wire[2] = wire[3] = 0;
        } else {
            for (int i = static_cast<int>(rng() % 5); i > 0; --i) {
                // The two draws may be made in either order, so the messages can differ between
                // compilers although the seed is fixed. The checks compare with what was drawn and
                // do not depend on it.
                messages.push_back(Filled(rng() % 100, static_cast<uint8_t>(rng())));
                wire = Cat({wire, Frame(messages.back())});
            }
        }
        std::vector<Bytes> got;
        for (size_t at = 0; at < wire.size();) {
            // Pieces are 1 to 40 bytes, cut short at the end of the wire. Many split a length
            // field or a payload, and some carry several small frames.
            const size_t n = std::min<size_t>(wire.size() - at, 1 + rng() % 40);
            p.Arrive(Bytes(wire.begin() + static_cast<std::ptrdiff_t>(at), wire.begin() + static_cast<std::ptrdiff_t>(at + n)));
            at += n;
            p.pipe->Flush();
            CMemoryStream out;
            while (p.pipe->Receive(out)) {
                EXPECT_LE(out.GetSize(), CStreamConnection::kMaxMessage);
                got.push_back(Received(out));
            }
            EXPECT_GE(p.pipe->GetPendingCount(), 0);
        }
        if (!garbage) {
            EXPECT_EQ(got, messages);
        }
        // This holds one way only: a peer marked for dropping must have lost its pipe, while
        // garbage that reads as an unfinished frame leaves both in place.
        if (p.peer->IsDropRequested()) {
            EXPECT_FALSE(p.pipe->IsConnected());
        }
    }
}

} // namespace
