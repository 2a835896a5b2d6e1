#pragma once
// Shared pieces of the network tests: records written to bytes, links on an
// in-process hub driven by a manual clock, a link that serves a fixed set of
// records, and the network log switched on and read back.
#include <algorithm>
#include <memory>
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
inline Bytes Txt(const std::string& s) {
    Bytes out(s.begin(), s.end());
    out.push_back(0);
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
            if (record) list.emplace_back(record.Get(), priority);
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
