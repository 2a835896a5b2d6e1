/*
 * Keeps one remote peer's half of the session: the records published to it, the records received
 * from it, the datagrams still awaiting an answer, the record ids and a reliable byte stream.
 * Publish places entries in priority sets, and Tick then ages the datagrams, sends updates through
 * BuildUpdate at a paced rate and reports whether the peer is still worth keeping. A lost datagram
 * puts its records and its stream chunk back in line, while an acknowledged one feeds the
 * round-trip estimate and completes removals. Limits and record kinds come from the current link,
 * with fixed defaults for the limits when there is none.
 */
#include "net/peer_state.h"

#include <algorithm>
#include <cmath>

#include "net/net_log.h"
#include "net/peer_link.h"
#include "platform/clock.h"

namespace {

// Changed only through CCurrentPeerScope, which puts the previous value back, so scopes may nest.
CPeerState* g_currentPeer = nullptr;

// The link settings a peer state reads, with their values when no link is
// current.
double ResendCap() {
    const CPeerLink* link = GetCurrentLink();
    return link ? link->GetResendCap() : 5.0;
}

} // namespace

CPeerState* GetCurrentPeer() { return g_currentPeer; }

CCurrentPeerScope::CCurrentPeerScope(CPeerState* peer) : m_previous(g_currentPeer) { g_currentPeer = peer; }
CCurrentPeerScope::~CCurrentPeerScope() { g_currentPeer = m_previous; }

// ---- published records ----------------------------------------------------------

void CPublishedRecord::Destruct() {
    record.Release();
    versionSent = 0;
    id = 0;
}

// Copies the entry but shares the record it points to. Set membership is left out, since a stored
// position is valid only in its own set; whoever places the copy must set it.
CCloneable* CPublishedRecord::Clone() const {
    auto* copy = new CPublishedRecord;
    copy->versionSent = versionSent;
    copy->id = id;
    copy->kind = kind;
    copy->flags = flags;
    copy->record.Assign(record.Get());
    return copy;
}

// ---- construction ------------------------------------------------------------------

CPeerState::CPeerState(int32_t linkNumber) { Reset(linkNumber); }

CPeerState::~CPeerState() {
    // Entries and datagrams hold plain references; received records are owned.
    for (auto& [key, received] : m_receivedByKey) received.record.ReleaseShared();
}

void CPeerState::Reset(int32_t linkNumber) {
    for (auto& [key, received] : m_receivedByKey) received.record.ReleaseShared();
    m_receivedByKey.clear();
    m_receivedByObject.clear();
    m_placeholders = 0;
    m_ownByKey.clear();
    m_ownByObject.clear();
    for (auto& set : m_prioritySets) {
        // An entry can outlive this clear through another reference. With the flag down,
        // RemoveFromSet leaves it alone instead of erasing through a stale position.
        for (auto& entry : set) entry->m_inSet = false;
        set.clear();
    }
    m_inFlight.clear();
    m_givenUp.clear();
    for (auto& pool : m_pools) pool = IdPool{};
    // Tick takes from the front bucket and ReleaseId adds to the back one, so there must be two at
    // all times.
    m_released.assign(2, {});
    m_bucketTimer = 0.0f;

    m_nextSequence = static_cast<uint16_t>(platform::TimeGetTime());
    // Sequence 0 reads like the acknowledgement of a peer that has received
    // nothing yet, so no datagram carries it.
    if (m_nextSequence == 0) m_nextSequence = 1;
    m_highestReceived = 0;
    m_extensionBase = 65536;
    m_receivedSequences.clear();
    m_linkNumber = linkNumber;
    // Starts the estimate at its worst: with a cap of 5 the mean is 5 and the mean square 25, so
    // the spread is 0 and the first timeout is the full 5 seconds.
    m_meanRoundTrip = static_cast<float>(ResendCap());
    m_meanSquare = m_meanRoundTrip * m_meanRoundTrip;
    m_address = CNetAddress();
    // Holds until SetRate is called; it matches a rate of 6250, since 250 / 6250 = 0.04.
    m_sendInterval = 0.04f;
    m_sendAccumulator = 0.0f;
    m_silence = 0.0f;
    m_clock = 0.0;
    m_budget = kDatagramBudget;
    m_streamSent = 0;
    m_streamReceived = 0;
    m_pendingChunks.clear();
    m_earlyChunks.clear();
    m_earlyBytes = 0;
    m_ackMask = 0;
    m_lastAck = 0;
    m_outgoing.clear();
    m_incoming.clear();
    m_dropRequested = false;
}

void CPeerState::Destruct() { Reset(0); }

CCloneable* CPeerState::Clone() const {
    auto* copy = new CPeerState(m_linkNumber);
    copy->m_nextSequence = m_nextSequence;
    copy->m_highestReceived = m_highestReceived;
    copy->m_extensionBase = m_extensionBase;
    copy->m_receivedSequences = m_receivedSequences;
    copy->m_meanRoundTrip = m_meanRoundTrip;
    copy->m_meanSquare = m_meanSquare;
    copy->m_address = m_address;
    copy->m_sendInterval = m_sendInterval;
    copy->m_sendAccumulator = m_sendAccumulator;
    copy->m_silence = m_silence;
    copy->m_clock = m_clock;
    copy->m_budget = m_budget;
    copy->m_pools = m_pools;
    copy->m_released = m_released;
    copy->m_bucketTimer = m_bucketTimer;
    // Entries are copied one by one; the copies' datagrams note the copies.
    std::map<const CPublishedRecord*, CPublishedRecord*> copies;
    // The sets go first because this pass fills the map from original to copy, which the lookups
    // and datagram notes below need to avoid pointing into the source's entries.
    for (int priority = 0; priority < kPriorities; ++priority)
        for (const auto& entry : m_prioritySets[static_cast<size_t>(priority)]) {
            auto* twin = static_cast<CPublishedRecord*>(entry->Clone());
            auto& set = copy->m_prioritySets[static_cast<size_t>(priority)];
            set.emplace_back().Attach(twin);
            twin->m_inSet = true;
            twin->m_setPosition = std::prev(set.end());
            copies[entry.Get()] = twin;
        }
    // Entries that are no longer in a set have no copy and are left out of both lookups.
    for (const auto& [key, entry] : m_ownByKey)
        if (copies.count(entry)) copy->m_ownByKey[key] = copies[entry];
    for (const auto& [record, entry] : m_ownByObject)
        if (copies.count(entry)) copy->m_ownByObject[record] = copies[entry];
    const auto copyDatagrams = [&](const std::list<CSentDatagram>& from, std::list<CSentDatagram>& to) {
        for (const CSentDatagram& datagram : from) {
            // The copied datagram's notes still refer to the source's entries until the loop below
            // redirects them.
            CSentDatagram& twin = to.emplace_back(datagram);
            for (auto& note : twin.notes) {
                const auto found = copies.find(note.entry.Get());
                if (found != copies.end()) note.entry.Assign(found->second);
            }
        }
    };
    copyDatagrams(m_inFlight, copy->m_inFlight);
    copyDatagrams(m_givenUp, copy->m_givenUp);
    // Received records are shared, not owned, by the copy.
    for (const auto& [key, received] : m_receivedByKey) {
        Received& twin = copy->m_receivedByKey[key];
        twin.record.Assign(received.record.Get());
        twin.version = received.version;
    }
    copy->m_receivedByObject = m_receivedByObject;
    copy->m_placeholders = m_placeholders;
    copy->m_streamSent = m_streamSent;
    copy->m_streamReceived = m_streamReceived;
    copy->m_pendingChunks = m_pendingChunks;
    copy->m_earlyChunks = m_earlyChunks;
    copy->m_earlyBytes = m_earlyBytes;
    copy->m_ackMask = m_ackMask;
    copy->m_lastAck = m_lastAck;
    copy->m_outgoing = m_outgoing;
    copy->m_incoming = m_incoming;
    copy->m_dropRequested = m_dropRequested;
    return copy;
}

// Turns a rate into the seconds between datagrams, at 250 bytes per datagram: 2500 gives 0.1 s and
// 12500 gives 0.02 s. The clamp keeps the interval between 0.005 and 0.5 s and rules out a
// division by zero.
void CPeerState::SetRate(int32_t rate) {
    rate = std::clamp(rate, 500, 50000);
    m_sendInterval = 250.0f / static_cast<float>(rate);
}

// ---- tick ------------------------------------------------------------------------

float CPeerState::GetResendTimeout() const {
    // Standard deviation from the two running means. The difference is the variance with its sign
    // turned, hence the absolute value. A mean of 0.2 and a mean square of 0.05 give a spread of
    // 0.1 and a timeout of 0.2 + 3 * 0.1 = 0.5 s.
    const double spread = std::sqrt(std::fabs(double(m_meanRoundTrip) * m_meanRoundTrip - m_meanSquare));
    return static_cast<float>(std::min(ResendCap(), std::max(0.1, m_meanRoundTrip + 3.0 * spread)));
}

bool CPeerState::Tick(double dt) {
    CCurrentPeerScope scope(this);
    const CPeerLink* link = GetCurrentLink();
    m_silence += static_cast<float>(dt);
    m_clock += dt;

    // Loss: the overdue datagrams from the oldest on.
    const double timeout = GetResendTimeout();
    // Relies on the list being in send order, as it stops at the first datagram that is not
    // overdue. Splicing moves the node, so the datagram is kept in m_givenUp until its age passes
    // the cap; when the timeout equals the cap, it goes in this same tick.
    while (!m_inFlight.empty() && m_clock - m_inFlight.front().sendTime > timeout) {
        OnDatagramLost(m_inFlight.front());
        m_givenUp.splice(m_givenUp.end(), m_inFlight, m_inFlight.begin());
    }
    const double cap = ResendCap();
    m_givenUp.remove_if([&](const CSentDatagram& d) { return m_clock - d.sendTime > cap; });

    // Pacing: one datagram per interval while there is something to send, at
    // least one when an interval passed; spare time is not saved up.
    m_sendAccumulator += static_cast<float>(dt);
    // With an interval of 0.1 and 0.35 s saved up, up to three updates go out. If the first leaves
    // nothing waiting, the loop ends there and the one below cuts the remaining 0.25 to about
    // 0.05.
    while (m_sendAccumulator > m_sendInterval) {
        m_sendAccumulator -= m_sendInterval;
        const bool all = BuildUpdate(m_budget);
        if (all && m_pendingChunks.empty() && m_outgoing.empty()) break;
        // Building an update can end with this peer destructed, and its state must not be used
        // after that.
        if (IsDestructed()) return false;
    }
    while (m_sendAccumulator > m_sendInterval) m_sendAccumulator -= m_sendInterval;

    // Released ids come back to their pools after one to two periods.
    m_bucketTimer += static_cast<float>(dt);
    if (m_bucketTimer > static_cast<float>(link ? link->GetQuarantine() : 75)) {
        m_bucketTimer = 0.0f;
        // An id released just before a turn waits one more full period and one released just after
        // it waits nearly two: 75 to 150 seconds by default. The emptied bucket goes to the back
        // to keep the count at two.
        std::vector<std::pair<uint16_t, uint8_t>> bucket = std::move(m_released.front());
        m_released.pop_front();
        for (const auto& [id, kind] : bucket) m_pools[kind].free.push_back(id);
        bucket.clear();
        m_released.push_back(std::move(bucket));
    }

    const float limit = static_cast<float>(link ? link->GetSilenceLimit() : 60);
    // False asks the caller to drop the peer: it was silent too long, its unsent stream bytes
    // reached the limit, or a drop was requested.
    return m_silence < limit && m_outgoing.size() < kMaxOutgoingBytes && !m_dropRequested;
}

// Adds an entry for the record to the set of its priority; no id is assigned here. A null record
// is ignored and a priority out of range is clamped.
void CPeerState::Publish(CNetMessage* record, int priority) {
    if (!record) return;
    const CPeerLink* link = GetCurrentLink();
    const int32_t kind = link ? link->GetRegistry().FindKind(*record) : -1;
    priority = std::clamp(priority, 0, kPriorities - 1);
    auto* entry = new CPublishedRecord;
    entry->kind = static_cast<uint8_t>(kind);
    // The priority sits above bit 0, which holds the delivery flag: priority 3 with the flag set
    // gives 7.
    entry->flags = static_cast<uint8_t>(priority << 1 | (link ? link->GetDeliveryFlag(entry->kind) & 1 : 0));
    entry->record.Assign(record);
    m_ownByObject[record] = entry;
    auto& set = m_prioritySets[static_cast<size_t>(priority)];
    set.emplace_back().Attach(entry);
    entry->m_inSet = true;
    entry->m_setPosition = std::prev(set.end());
}

// Does nothing for an entry already out of its set. The priority must not change while the entry
// is in a set, because the stored position belongs to that set's list.
void CPeerState::RemoveFromSet(CPublishedRecord& entry) {
    if (!entry.m_inSet) return;
    entry.m_inSet = false;
    // Last: this may drop the entry's final reference.
    m_prioritySets[static_cast<size_t>(entry.GetPriority())].erase(entry.m_setPosition);
}

void CPeerState::OnDatagramLost(CSentDatagram& datagram) {
    if (datagram.processed) return;
    for (auto& note : datagram.notes) {
        CPublishedRecord& entry = *note.entry;
        // An older version needs no repeat once a newer one has gone out: if version 3 is lost
        // after version 4 was sent, versionSent stays 4. A lost removal always resets it.
        if (note.mode == CSentDatagram::kRemoval || note.version == entry.versionSent) entry.versionSent = 0;
    }
    // The chunk keeps its original stream position, so it can be sent again in any later datagram.
    if (!datagram.chunk.empty()) m_pendingChunks.push_back({datagram.chunkPosition, datagram.chunk});
    datagram.processed = true;
}

// Moving averages that give each new sample 7 percent. A first sample of 0.1 s moves a mean of 5
// only to 4.657, and the spread it adds keeps the timeout at the cap for a while.
void CPeerState::AddRoundTrip(double sample) {
    m_meanRoundTrip = static_cast<float>(0.93 * m_meanRoundTrip + 0.07 * sample);
    m_meanSquare = static_cast<float>(0.93 * m_meanSquare + 0.07 * sample * sample);
}

void CPeerState::OnDatagramAcknowledged(CSentDatagram& datagram) {
    AddRoundTrip(m_clock - datagram.sendTime);
    for (auto& note : datagram.notes) {
        CPublishedRecord& entry = *note.entry;
        // Removal may be noted in several datagrams. Only the first acknowledgement finds the
        // entry in its set; releasing the id again would later hand it to two records.
        if (note.mode != CSentDatagram::kRemoval || !entry.m_inSet) continue;
        ReleaseId(entry);
        RemoveFromSet(entry);
    }
}

// ---- ids -----------------------------------------------------------------------------

uint16_t CPeerState::PeekId(uint8_t kind) const {
    // Answers the id TakeId would hand out next without taking it, or 0 when none is left.
    const IdPool& pool = m_pools[kind];
    if (!pool.free.empty()) return pool.free.back();
    return pool.last == 0xFFFF ? 0 : static_cast<uint16_t>(pool.last + 1);
}

// Prefers the id that came back last, else the next unused one. On failure the entry is unchanged
// and can be tried again later.
bool CPeerState::TakeId(CPublishedRecord& entry) {
    IdPool& pool = m_pools[entry.kind];
    uint16_t id = 0;
    if (!pool.free.empty()) {
        id = pool.free.back();
        pool.free.pop_back();
    } else if (pool.last < 0xFFFF) {
        id = ++pool.last;
    } else {
        // Every id of the kind is in use or in quarantine: the record waits.
        return false;
    }
    entry.id = id;
    m_ownByKey[WireKey(entry.kind, id)] = &entry;
    return true;
}

// The id stops resolving to the entry at once but can be reused only after Tick has moved its
// bucket to the pool.
void CPeerState::ReleaseId(CPublishedRecord& entry) {
    m_ownByKey.erase(WireKey(entry.kind, entry.id));
    m_released.back().emplace_back(entry.id, entry.kind);
}

// ---- the reliable byte stream ----------------------------------------------------------

void CPeerState::AppendOutgoing(const uint8_t* data, size_t size) {
    if (size) m_outgoing.insert(m_outgoing.end(), data, data + size);
}

// Puts bytes back at the front so they are read again first: after taking 10 bytes and returning
// the last 4, the next read starts with those 4.
void CPeerState::ReturnIncoming(const uint8_t* data, size_t size) {
    if (size) m_incoming.insert(m_incoming.begin(), data, data + size);
}

// May give fewer bytes than asked for, and 0 when nothing has arrived.
size_t CPeerState::TakeIncoming(uint8_t* data, size_t size) {
    const size_t n = std::min(size, m_incoming.size());
    if (n) {
        std::copy_n(m_incoming.begin(), n, data);
        m_incoming.erase(m_incoming.begin(), m_incoming.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return n;
}

// ---- lookups -------------------------------------------------------------------------------

CNetMessage* CPeerState::FindReceived(uint8_t kind, uint16_t id) const {
    const auto found = m_receivedByKey.find(WireKey(kind, id));
    return found == m_receivedByKey.end() ? nullptr : found->second.record.Get();
}

// Leaves out entries still at version 0 and destructed records, both of which FindReceived can
// return.
std::vector<CNetMessage*> CPeerState::GetReceivedRecords() const {
    std::vector<CNetMessage*> records;
    for (const auto& [key, received] : m_receivedByKey)
        if (received.record && received.version != 0 && !received.record->IsDestructed())
            records.push_back(received.record.Get());
    return records;
}

CPublishedRecord* CPeerState::FindPublished(const CNetMessage* record) const {
    const auto found = m_ownByObject.find(record);
    return found == m_ownByObject.end() ? nullptr : found->second;
}

void CPeerState::ReleaseReceived(CPeerLink& link) {
    CCurrentPeerScope scope(this);
    // The map is emptied before any handler runs, so a handler that looks up or changes received
    // records cannot disturb this loop; it finds none.
    std::unordered_map<uint32_t, Received> received = std::move(m_receivedByKey);
    m_receivedByKey.clear();
    m_receivedByObject.clear();
    m_placeholders = 0;
    for (auto& [key, entry] : received) {
        CRefPtr<CNetMessage> keep;
        // Holds the record through its handler and the release that follows.
        keep.Assign(entry.record.Get());
        if (keep && !keep->IsDestructed()) {
            const int32_t kind = link.GetRegistry().FindKind(*keep);
            // A record whose kind is not registered is reported as 255.
            link.NotifyRemoved(*keep, static_cast<uint8_t>(kind < 0 ? 255 : kind));
        }
        entry.record.ReleaseShared();
    }
}
