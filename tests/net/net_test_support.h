#pragma once
// Shared pieces of the network tests: records written to bytes, links on an
// in-process hub driven by a manual clock, a link that serves a fixed set of
// records, and the network log switched on and read back.
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/byte_stream.h"
#include "net/net_log.h"
#include "net/peer_link.h"
#include "platform/clock.h"
#include "platform/datagram_hub.h"

namespace net_test {

using Bytes = std::vector<uint8_t>;

// The wire form of a record (session or link record).
template <class Record>
Bytes WriteRecord(const Record& record) {
    CMemoryByteStream stream;
    CStreamWriteCursor cursor;
    cursor.Attach(stream, 64);
    record.Write(cursor);
    cursor.Flush();
    return stream.GetBytes();
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
inline Bytes I32(int32_t v) {
    auto u = static_cast<uint32_t>(v);
    return {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
}
inline Bytes U16(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
// n bytes of a pattern that differs with the seed.
inline Bytes Filled(size_t n, uint8_t seed = 0) {
    Bytes bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}
inline Bytes Txt(const std::string& s) {
    Bytes out(s.begin(), s.end());
    out.push_back(0);
    return out;
}

// The datagrams waiting on a socket.
inline std::vector<Bytes> ReceiveAll(platform::DatagramSocket& socket) {
    std::vector<Bytes> out;
    platform::Ipv4Endpoint from;
    Bytes buffer(4096);
    for (int n; (n = socket.ReceiveFrom(from, buffer.data(), buffer.size())) >= 0;)
        out.emplace_back(buffer.begin(), buffer.begin() + n);
    return out;
}

// A new record with one reference, released when the holder goes.
template <class T>
CRefPtr<T> Make() {
    CRefPtr<T> held;
    held.AssignLive(new T);
    return held;
}

// Switches the network log on for a test and clears it before and after.
struct LogCapture {
    LogCapture() {
        NetLog().Clear();
        NetLog().Enable(true);
    }
    ~LogCapture() {
        NetLog().Enable(false);
        NetLog().Clear();
    }
    const std::vector<std::string>& Lines() const { return NetLog().GetLines(); }
    size_t Count(const std::string& line) const {
        return static_cast<size_t>(std::count(Lines().begin(), Lines().end(), line));
    }
    bool Has(const std::string& line) const { return Count(line) > 0; }
};

// Installs a manual clock as the process clock for a test.
struct ClockScope {
    explicit ClockScope(uint32_t start = 100000) : clock(start) { platform::SetClock(&clock); }
    ~ClockScope() { platform::SetClock(nullptr); }
    platform::ManualClock clock;
};

// Holds a link created with new (links are counted objects) and lets it go.
template <class T>
struct LinkHolder {
    explicit LinkHolder(T* made) { link.Assign(made); }
    T* operator->() const { return link.Get(); }
    T& operator*() const { return *link; }
    T* Get() const { return link.Get(); }
    void Reset() { link.Release(); }
    CRefPtr<T> link;
};

// A link that replicates whatever the test puts into its published list, and
// records what the peer sent it.
template <class Base>
class RecordingLink : public Base {
public:
    using Base::Base;

    void CollectObjects(CPeerLink::CollectedList& list) override {
        for (const auto& [record, priority] : published)
            if (record && !hidden.count(record.Get())) list.emplace_back(record.Get(), priority);
    }
    void OnPeerTimedOut(CPeerState&) override { ++timedOut; }
    void OnPeerDisconnected(CPeerState&) override { ++disconnected; }

    // Publishes a record to every peer (the link holds it as its owner).
    CNetMessage* Publish(CNetMessage* record, int priority = 1) {
        published.emplace_back();
        published.back().first.AssignLive(record);
        published.back().second = priority;
        return published.back().first.Get();
    }
    // Withdraws a published record (the owner lets go of it).
    void Withdraw(const CNetMessage* record) {
        for (auto it = published.begin(); it != published.end(); ++it)
            if (it->first.Get() == record) {
                it->first.ReleaseShared();
                published.erase(it);
                return;
            }
    }

    std::vector<std::pair<CRefPtr<CNetMessage>, int>> published;
    // Published records left out of the list for now (they stay alive).
    std::set<const CNetMessage*> hidden;
    int timedOut = 0;
    int disconnected = 0;
};

// The record kinds registered and counting handlers for every kind.
struct HandlerCounts {
    int created = 0, updated = 0, removed = 0;
};
inline void CountHandlers(CPeerLink& link, HandlerCounts& counts) {
    for (int kind = 1; kind <= 17; ++kind) {
        link.AddHandler(kOnCreate, static_cast<uint8_t>(kind), [&counts](CPeerLink&, CNetMessage&) { ++counts.created; });
        link.AddHandler(kOnUpdate, static_cast<uint8_t>(kind), [&counts](CPeerLink&, CNetMessage&) { ++counts.updated; });
        link.AddHandler(kOnRemove, static_cast<uint8_t>(kind), [&counts](CPeerLink&, CNetMessage&) { ++counts.removed; });
    }
}

} // namespace net_test

namespace net_test {

// A server link and a client link on an in-process hub, stepped together by
// a manual clock that is also the process clock.
struct HubPair {
    static constexpr std::array<uint8_t, 4> kServerIp{10, 0, 0, 1};
    static constexpr std::array<uint8_t, 4> kClientIp{10, 0, 0, 2};

    explicit HubPair(uint32_t start = 100000)
        : time(start),
          hub(time.clock),
          server(new RecordingLink<CServerLink>(hub.HostAt(kServerIp), CPeerLink::kGamePort)),
          client(new RecordingLink<CClientLink>(hub.HostAt(kClientIp))) {
        for (CPeerLink* link : {static_cast<CPeerLink*>(server.Get()), static_cast<CPeerLink*>(client.Get())}) {
            link->SetProtocolId(CPeerLink::kProtocolId);
            link->RegisterMessageKinds();
        }
        CountHandlers(*server, serverCounts);
        CountHandlers(*client, clientCounts);
    }

    CNetAddress ServerAddress() const { return CNetAddress(kServerIp, CPeerLink::kGamePort); }

    void Step(uint32_t ms) {
        time.clock.Advance(ms);
        server->Tick(ms / 1024.0);
        client->Tick(ms / 1024.0);
    }
    // Logs the client in and runs until the server has it as a peer.
    bool Login() {
        client->Connect(ServerAddress(), {});
        for (int i = 0; i < 200 && server->GetPeers().empty(); ++i) Step(10);
        return client->GetState() == CClientLink::kActive && !server->GetPeers().empty();
    }
    CPeerState& ServerPeer() const { return *server->GetPeers().front(); }
    CPeerState& ClientPeer() const { return *client->GetPeers().front(); }

    ClockScope time;
    platform::DatagramHub hub;
    LinkHolder<RecordingLink<CServerLink>> server;
    LinkHolder<RecordingLink<CClientLink>> client;
    HandlerCounts serverCounts, clientCounts;
};

// Builds the bytes of an update datagram after its kind byte.
class UpdateBuilder {
public:
    UpdateBuilder(uint16_t sequence, uint16_t ack = 0, uint32_t mask = 0) {
        m_cursor.Attach(m_stream, 256);
        m_cursor.WriteUInt16(sequence);
        m_cursor.WriteUInt16(ack);
        m_cursor.WriteUInt32(mask);
    }
    UpdateBuilder& Chunk(uint16_t position, const Bytes& bytes) {
        m_chunkPosition = position;
        m_chunk = bytes;
        return *this;
    }
    UpdateBuilder& Data(uint8_t kind, uint16_t id, const CNetMessage& record) {
        m_records.push_back({true, kind, id, &record});
        return *this;
    }
    UpdateBuilder& Removal(uint8_t kind, uint16_t id) {
        m_records.push_back({false, kind, id, nullptr});
        return *this;
    }
    Bytes Build() {
        m_cursor.WriteUInt16(m_chunkPosition);
        m_cursor.WriteByte(static_cast<uint8_t>(m_chunk.size()));
        m_cursor.Write(m_chunk.data(), m_chunk.size());
        m_cursor.WriteByte(static_cast<uint8_t>(m_records.size()));
        for (const Item& item : m_records) {
            m_cursor.WriteBit(item.present ? 1 : 0);
            m_cursor.WriteByte(item.kind);
            m_cursor.WriteUInt16(item.id);
            if (item.record) item.record->Write(m_cursor);
        }
        m_cursor.Flush();
        return m_stream.GetBytes();
    }

private:
    struct Item {
        bool present;
        uint8_t kind;
        uint16_t id;
        const CNetMessage* record;
    };
    CMemoryByteStream m_stream;
    CStreamWriteCursor m_cursor;
    uint16_t m_chunkPosition = 0;
    Bytes m_chunk;
    std::vector<Item> m_records;
};

// One peer state read by hand, on a link that knows the record kinds.
struct Receiver {
    Receiver()
        : hub(time.clock), link(new CPeerLink(hub.HostAt({10, 0, 0, 1}))), scope(link.Get()) {
        link->RegisterMessageKinds();
        CountHandlers(*link, counts);
        peer.Attach(new CPeerState(1));
        peer->SetAddress(CNetAddress({10, 0, 0, 2}, 5000));
    }
    bool Read(const Bytes& update) {
        CByteCursor cursor(update.data(), update.size());
        return peer->ReadUpdate(cursor);
    }

    ClockScope time;
    platform::DatagramHub hub;
    LinkHolder<CPeerLink> link;
    CCurrentLinkScope scope;
    CRefPtr<CPeerState> peer;
    HandlerCounts counts;
};

// Datagrams of every kind as a session sends them, to mutate.
inline std::vector<Bytes> DatagramSeeds() {
    std::vector<Bytes> seeds = {
        Cat({{CPeerLink::kLogin}, I32(CPeerLink::kProtocolId), I32(5), I32(2500), {1, 2}}),
        Cat({{CPeerLink::kGetInfo}, I32(0)}),
        Cat({{CPeerLink::kInfo}, I32(0), I32(CPeerLink::kProtocolId), Txt("Moor"), I32(4), Txt("?"), {1, 8, 0}}),
        Cat({{CPeerLink::kAccepted}, I32(5)}),
        Cat({{CPeerLink::kRejected}, I32(5), {1}}),
        Cat({{CPeerLink::kDisconnect}, I32(5)}),
        {CPeerLink::kMaster, 1, 2, 3},
    };
    auto player = Make<CPlayerInfoMessage>();
    player->m.name = "Ann";
    auto binding = Make<CPlayerBindingMessage>();
    auto offer = Make<CExchangeOfferMessage>();
    auto item = Make<CExchangeItemMessage>();
    item->m.bytes = {1, 2, 3, 4};
    auto file = Make<CFileInfoMessage>();
    file->m.fileName = "a.map";
    for (uint16_t s = 1; s < 6; ++s) {
        UpdateBuilder update(s, static_cast<uint16_t>(s - 1), 0xFF);
        update.Chunk(static_cast<uint16_t>(s * 3), {1, 2, 3});
        update.Data(1, s, *player).Data(4, 1, *binding).Data(15, 2, *offer).Data(16, 3, *item).Data(11, 1, *file);
        update.Removal(10, s);
        seeds.push_back(Cat({{CPeerLink::kUpdate}, update.Build()}));
    }
    return seeds;
}

} // namespace net_test
