// A server link and a client link over each wire the transport runs on: the
// in-process hub, the hub with seeded faults, real UDP on 127.0.0.1, and real
// UDP through a relay that drops, duplicates, reorders and delays.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "net_test_support.h"
#include "platform/system_network.h"
#include "udp_relay.h"

namespace {

using namespace net_test;

// Runs the same login, exchange and goodbye tests over every kind of wire. Wire builds a server
// link and a client link on the network its kind calls for, and Step moves the test clock, the
// relay and both links in a fixed order, so time passes only as the tests say. Arrivals counts
// what each side creates and removes, while Copies and Originals reduce a side's records to maps
// by name, so that a test can compare what was published with what arrived. The last test feeds
// damaged datagrams straight into two links and then checks that a new login works.
enum class WireKind { Hub, HubWithFaults, Udp, UdpThroughFaultyRelay };

// The text becomes part of the test's name, where gtest accepts only letters, digits and
// underscores, and it must differ for each wire.
std::string WireName(const testing::TestParamInfo<WireKind>& info) {
    switch (info.param) {
        case WireKind::Hub: return "Hub";
        case WireKind::HubWithFaults: return "HubWithFaults";
        case WireKind::Udp: return "Udp";
        case WireKind::UdpThroughFaultyRelay: return "UdpThroughFaultyRelay";
    }
    return "?";
}

platform::FaultRates TenPercentOfEach() {
    platform::FaultRates rates;
    // The four rates are set separately, so each kind of fault gets its own one in ten.
    rates.drop = rates.duplicate = rates.reorder = rates.delay = 0.1;
    return rates;
}

// The machine's sockets, with the host's own address fixed to 127.0.0.1 so
// that no test ever looks a name up.
class LoopbackNetwork : public platform::SystemNetwork {
public:
    bool GetLocalHostAddress(std::array<uint8_t, 4>& ip) override {
        ip = {127, 0, 0, 1};
        return true;
    }
};

// Counts the creations of each published game variable by name.
struct Arrivals {
    std::map<std::string, int> created;
    int removed = 0;
    void Watch(CPeerLink& link) {
        // Registered for kind 10 only, which is what makes the cast to a game variable valid. A
        // name seen for the first time starts at 0, so a count above 1 means that a record was
        // created again.
        link.AddHandler(kOnCreate, 10, [this](CPeerLink&, CNetMessage& record) {
            ++created[static_cast<CGameVarMessage&>(record).m.name];
        });
        link.AddHandler(kOnRemove, 10, [this](CPeerLink&, CNetMessage&) { ++removed; });
    }
};

struct Wire {
    explicit Wire(WireKind kind) : time(100000) {
        const bool faults = kind == WireKind::HubWithFaults || kind == WireKind::UdpThroughFaultyRelay;
        // Both links share the machine's sockets unless a hub is built, in which case each gets a
        // host of its own.
        platform::Network* serverNet = &loopback;
        platform::Network* clientNet = &loopback;
        if (kind == WireKind::Hub || kind == WireKind::HubWithFaults) {
            hub = std::make_unique<platform::DatagramHub>(time.clock);
            auto& serverHost = hub->HostAt({10, 0, 0, 1});
            auto& clientHost = hub->HostAt({10, 0, 0, 2});
            if (faults) {
                // The two hosts have different seeds, so the directions do not lose the same
                // datagrams in step.
                serverHost.SetFaults(TenPercentOfEach(), 11);
                clientHost.SetFaults(TenPercentOfEach(), 12);
            }
            serverNet = &serverHost;
            clientNet = &clientHost;
        }
        // On the hub the server can have the fixed game port, since the hub belongs to this test
        // alone. On real sockets it asks for port 0 and the system chooses, so the address is read
        // from the socket afterwards.
        server.link.Assign(new RecordingLink<CServerLink>(*serverNet, hub ? CPeerLink::kGamePort : 0));
        client.link.Assign(new RecordingLink<CClientLink>(*clientNet));
        for (CPeerLink* link : {static_cast<CPeerLink*>(server.Get()), static_cast<CPeerLink*>(client.Get())}) {
            // Both ends need the same protocol id and message kinds, set here before any step can
            // bring a datagram.
            link->SetProtocolId(CPeerLink::kProtocolId);
            link->RegisterMessageKinds();
        }
        serverArrivals.Watch(*server);
        clientArrivals.Watch(*client);
        if (hub) {
            serverAddress = CNetAddress({10, 0, 0, 1}, CPeerLink::kGamePort);
        } else {
            serverAddress = CNetAddress({127, 0, 0, 1}, server->GetSocket().GetLocalAddress().GetPort());
            if (faults) {
                // The relay forwards to the server's real port, so it can be built only once the
                // server has one. The client is then given the relay's front address and never
                // learns the real one.
                relay = std::make_unique<UdpRelay>(time.clock, serverAddress.ToEndpoint(), TenPercentOfEach(), 21);
                serverAddress = CNetAddress::FromEndpoint(relay->FrontEndpoint());
            }
        }
    }

    void Step(uint32_t ms = 10) {
        // The relay is pumped before each link's tick, so what the server sends can reach the
        // client within the same step, while the client's answer waits for the pump at the start
        // of the next one. The hub needs no pump.
        time.clock.Advance(ms);
        if (relay) relay->Pump();
        // Either link may have been reset by the goodbye test, and the other must go on ticking
        // alone. The clock moves by ms, while the link is told ms / 1024, about 0.0098 for a step
        // of 10.
        if (server.Get()) server->Tick(ms / 1024.0);
        if (relay) relay->Pump();
        if (client.Get()) client->Tick(ms / 1024.0);
    }
    bool Login() {
        client->Connect(serverAddress, {});
        // Both ends must have finished: the server lists the peer and the client is active, and
        // one can come before the other. The limit of 3000 steps is 30 seconds of test time, room
        // for resends on the faulty wires.
        for (int i = 0; i < 3000 && (server->GetPeers().empty() || client->GetState() != CClientLink::kActive); ++i)
            Step();
        return !server->GetPeers().empty() && client->GetState() == CClientLink::kActive;
    }

    // The clock, the networks and the relay come before the links in the member order, so the
    // links are destroyed while what they run on still exists.
    ClockScope time;
    LoopbackNetwork loopback;
    std::unique_ptr<platform::DatagramHub> hub;
    std::unique_ptr<UdpRelay> relay;
    LinkHolder<RecordingLink<CServerLink>> server{nullptr};
    LinkHolder<RecordingLink<CClientLink>> client{nullptr};
    Arrivals serverArrivals, clientArrivals;
    CNetAddress serverAddress;
};

// Hands back a new record that the caller passes straight to Publish; no test deletes one.
CGameVarMessage* NewVar(const std::string& name, float value) {
    auto* var = new CGameVarMessage;
    var->m.name = name;
    var->m.value = value;
    return var;
}

// The other side's copies of a side's published variables, by name.
std::map<std::string, float> Copies(const CPeerState& peer) {
    // A map would hide a second copy of a name by overwriting the first, so each name is checked
    // before it is stored. Records of other kinds are skipped, as the cast would not fit them.
    std::map<std::string, float> copies;
    for (CNetMessage* record : peer.GetReceivedRecords())
        if (record->GetKind() == 10) {
            const auto& var = static_cast<CGameVarMessage*>(record)->m;
            EXPECT_EQ(copies.count(var.name), 0u) << var.name << " arrived twice";
            copies[var.name] = var.value;
        }
    return copies;
}
// Casts without looking at the kind, so it may be used only on links that publish nothing but game
// variables.
template <class Link>
std::map<std::string, float> Originals(const Link& link) {
    std::map<std::string, float> originals;
    for (const auto& [record, priority] : link.published) {
        const auto& var = static_cast<CGameVarMessage*>(record.Get())->m;
        originals[var.name] = var.value;
    }
    return originals;
}

// The fixtures are empty; there are two because gtest ties a list of wires to a fixture, and the
// goodbye test must not run on the faulty ones.
class Transport : public testing::TestWithParam<WireKind> {};
// Wires that lose nothing: a goodbye arrives at once.
class CleanTransport : public testing::TestWithParam<WireKind> {};

TEST_P(CleanTransport, LogInExchangeRecordsAndSayGoodbye) {
    for (bool serverLeaves : {true, false}) {
        SCOPED_TRACE(serverLeaves ? "the server leaves" : "the client leaves");
        Wire wire(GetParam());
        ASSERT_TRUE(wire.Login());
        wire.server->Publish(NewVar("gold", 5));
        wire.client->Publish(NewVar("ready", 1));
        for (int i = 0; i < 500 && (wire.clientArrivals.created.empty() || wire.serverArrivals.created.empty()); ++i)
            wire.Step();
        EXPECT_EQ(Copies(*wire.client->GetPeers().front()), (std::map<std::string, float>{{"gold", 5}}));
        EXPECT_EQ(Copies(*wire.server->GetPeers().front()), (std::map<std::string, float>{{"ready", 1}}));

        // Opened after the exchange, so the line looked for below can only come from the goodbye.
        LogCapture log;
        if (serverLeaves) {
            // Destroys the link while the wire stays up. From here on Step ticks the client alone,
            // which has to learn of the loss from what the server sent while leaving.
            wire.server.Reset();
            for (int i = 0; i < 500 && wire.client->GetState() != CClientLink::kIdle; ++i) wire.Step();
            EXPECT_EQ(wire.client->GetState(), CClientLink::kIdle);
            EXPECT_TRUE(log.Has("CONNECTION LOST server link is lost, entering idle"));
            EXPECT_EQ(wire.clientArrivals.removed, 1);  // its copies go with it
        } else {
            wire.client.Reset();
            for (int i = 0; i < 500 && !wire.server->GetPeers().empty(); ++i) wire.Step();
            EXPECT_TRUE(wire.server->GetPeers().empty());
            // A peer that said goodbye is counted as disconnected, exactly once.
            EXPECT_EQ(wire.server->disconnected, 1);
        }
    }
}

TEST_P(Transport, EveryRecordArrivesOnceInItsLastVersion) {
    Wire wire(GetParam());
    ASSERT_TRUE(wire.Login());
    std::mt19937 random(99);
    // These hold plain pointers to published records, so a record must leave its list when it is
    // withdrawn.
    std::vector<CGameVarMessage*> serverVars, clientVars;
    for (int i = 0; i < 12; ++i)
        serverVars.push_back(static_cast<CGameVarMessage*>(wire.server->Publish(NewVar("s" + std::to_string(i), 0))));
    for (int i = 0; i < 6; ++i)
        clientVars.push_back(static_cast<CGameVarMessage*>(wire.client->Publish(NewVar("c" + std::to_string(i), 0))));

    // Four seconds of changes, withdrawals and new records.
    for (int step = 0; step < 400; ++step) {
        if (step % 5 == 0) {
            // The server's records are picked two times out of three. With one change every fifth
            // step, the 400 steps make 80 changes.
            auto& vars = random() % 3 ? serverVars : clientVars;
            CGameVarMessage* var = vars[random() % vars.size()];
            var->m.value += 1;
            // The version is raised after the value, so that the record under the new version
            // already has its new content.
            var->RaiseVersion();
        }
        if (step == 150) {
            // Withdrawn by pointer and then taken off the list, so no later change can touch a
            // record that may be gone.
            wire.server->Withdraw(serverVars.back());
            serverVars.pop_back();
            wire.client->Withdraw(clientVars.back());
            clientVars.pop_back();
        }
        if (step == 200) {
            // Both sides use the same name with different values, 3 and 4. Each side's copies are
            // kept apart from its own records, so the two must not mix.
            serverVars.push_back(static_cast<CGameVarMessage*>(wire.server->Publish(NewVar("late", 3))));
            clientVars.push_back(static_cast<CGameVarMessage*>(wire.client->Publish(NewVar("late", 4))));
        }
        wire.Step();
    }
    // Then quiet until everything settled (the resend timeout is at most 5 s).
    for (int step = 0; step < 1500; ++step) wire.Step();

    // The quiet time was 1500 steps, or 15 seconds, three times the longest resend timeout. The
    // session must have lasted through it, or the comparisons below would have no peer to look at.
    ASSERT_EQ(wire.server->GetPeers().size(), 1u);
    ASSERT_EQ(wire.client->GetState(), CClientLink::kActive);
    // Only the final values are compared, so a receiver may skip versions in between. The server
    // ends with 12 - 1 + 1 = 12 records and the client with 6.
    EXPECT_EQ(Copies(*wire.client->GetPeers().front()), Originals(*wire.server));
    EXPECT_EQ(Copies(*wire.server->GetPeers().front()), Originals(*wire.client));
    for (const auto* arrivals : {&wire.clientArrivals, &wire.serverArrivals})
        for (const auto& [name, count] : arrivals->created) EXPECT_EQ(count, 1) << name;
    // Creations include the record withdrawn later, so the server's side counts 12 + 1 = 13 names
    // and the client's 6 + 1 = 7, one more each than the copies left.
    EXPECT_EQ(wire.clientArrivals.created.size(), 13u);
    EXPECT_EQ(wire.serverArrivals.created.size(), 7u);
    EXPECT_EQ(wire.clientArrivals.removed, 1);
    EXPECT_EQ(wire.serverArrivals.removed, 1);

    // Shows that the relay really did each kind of harm in both directions; otherwise the test
    // could pass on a wire that lost nothing.
    if (wire.relay) {
        for (const auto& counts : {wire.relay->ToServer(), wire.relay->ToClient()}) {
            EXPECT_GT(counts.dropped, 0u);
            EXPECT_GT(counts.duplicated, 0u);
            EXPECT_GT(counts.reordered, 0u);
            EXPECT_GT(counts.delayed, 0u);
        }
    }
}

// The wires listed here lose nothing by design, so a single goodbye is enough for the other side.
INSTANTIATE_TEST_SUITE_P(Wires, CleanTransport, testing::Values(WireKind::Hub, WireKind::Udp), WireName);
INSTANTIATE_TEST_SUITE_P(Wires, Transport,
                         testing::Values(WireKind::Hub, WireKind::HubWithFaults, WireKind::Udp,
                                         WireKind::UdpThroughFaultyRelay),
                         WireName);

// ---- random and mutated datagrams ------------------------------------------------------

TEST(TransportFuzz, LinksSurviveRandomAndMutatedDatagrams) {
    HubPair pair;
    ASSERT_TRUE(pair.Login());
    // Kept as a value, because the garbage may make the server drop the peer it was read from.
    // Using the logged-in client's address brings the datagrams into an existing session, not just
    // to the login code.
    const CNetAddress clientAddress = pair.server->GetPeers().front()->GetAddress();
    const std::vector<Bytes> seeds = DatagramSeeds();
    std::mt19937 random(4321);
    for (int round = 0; round < 4000; ++round) {
        Bytes datagram;
        if (round % 3 == 0) {
            datagram.resize(random() % 64);
            for (auto& b : datagram) b = static_cast<uint8_t>(random());
        } else {
            // Works on a copy, so the seeds stay intact for later rounds. They must not be empty,
            // as their size is used as a divisor below.
            datagram = seeds[random() % seeds.size()];
            const int flips = 1 + static_cast<int>(random() % 4);
            for (int k = 0; k < flips; ++k) datagram[random() % datagram.size()] = static_cast<uint8_t>(random());
            // A quarter of the mutated datagrams are cut, possibly down to nothing. An eighth, cut
            // or not, then get 0 to 39 equal bytes added, so length fields inside disagree with
            // the real size both ways.
            if (random() % 4 == 0) datagram.resize(random() % datagram.size());
            if (random() % 8 == 0) datagram.insert(datagram.end(), random() % 40, static_cast<uint8_t>(random()));
        }
        // As if sent by the other end: the server hears the client, the client
        // hears the server.
        if (round % 2) {
            // Dispatch is called directly here, outside a tick, so the scope names the link at
            // work for as long as the call lasts.
            CCurrentLinkScope scope(pair.server.Get());
            pair.server->Dispatch(clientAddress, datagram.data(), datagram.size());
        } else {
            CCurrentLinkScope scope(pair.client.Get());
            pair.client->Dispatch(pair.ServerAddress(), datagram.data(), datagram.size());
        }
        if (round % 50 == 0) {
            // A session the garbage broke is started again.
            if (pair.client->GetState() == CClientLink::kIdle) pair.client->Connect(pair.ServerAddress(), {});
            // One step per 50 rounds lets the links send, resend and expire things between bursts,
            // 80 steps or 800 ms in all.
            pair.Step(10);
        }
    }
    // Whatever became of the session, the links still work: a fresh login goes through.
    pair.client.Reset();
    // The new client has an address of its own, so the server meets it as a newcomer, whatever it
    // still remembers of the old one.
    pair.client.link.Assign(new RecordingLink<CClientLink>(pair.hub.HostAt({10, 0, 0, 3})));
    // A new link starts without these settings, so they are made again before it connects.
    pair.client->SetProtocolId(CPeerLink::kProtocolId);
    pair.client->RegisterMessageKinds();
    pair.client->Connect(pair.ServerAddress(), {});
    for (int i = 0; i < 100 && pair.client->GetState() != CClientLink::kActive; ++i) pair.Step(10);
    EXPECT_EQ(pair.client->GetState(), CClientLink::kActive);
}

} // namespace
