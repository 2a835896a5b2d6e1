// Replicated records: building and reading the update datagrams of one peer.
#include <algorithm>
#include <vector>

#include "net/net_log.h"
#include "net/peer_link.h"
#include "net/peer_state.h"

namespace {

// Shared by every peer: the records collected for one refresh and the
// datagram being built (one peer is served at a time).
CPeerLink::CollectedList g_collected;
CMemoryByteStream g_outgoingDatagram;
// The records listed at the last refresh, in address order for the lookups.
std::vector<const CNetMessage*> g_listed;

void WriteLog(const std::string& line) { NetLog().Write(line); }

} // namespace

// ---- the sending side ----------------------------------------------------------------

void CPeerState::Withdraw(CPublishedRecord& entry) {
    if (entry.id != 0) {
        // The entry now stands for the removal still to be sent.
        entry.record.Release();
        entry.versionSent = 0;
    } else {
        // The peer never heard of it.
        RemoveFromSet(entry);
    }
}

void CPeerState::RefreshPublished() {
    g_collected.clear();
    if (CPeerLink* link = GetCurrentLink()) link->CollectObjects(g_collected);
    // Absent records cannot be published.
    std::erase_if(g_collected, [](const auto& item) { return !item.first || item.first->IsDestructed(); });

    // Records no longer listed are withdrawn.
    g_listed.clear();
    for (const auto& item : g_collected) g_listed.push_back(item.first);
    std::sort(g_listed.begin(), g_listed.end(), std::less<const CNetMessage*>());
    for (auto own = m_ownByObject.begin(); own != m_ownByObject.end();) {
        if (std::binary_search(g_listed.begin(), g_listed.end(), own->first, std::less<const CNetMessage*>())) {
            ++own;
            continue;
        }
        CPublishedRecord* entry = own->second;
        own = m_ownByObject.erase(own);
        Withdraw(*entry);
    }
    // New ones are published in the order the session listed them, which is
    // the order the peer makes them in (never that of their addresses, which
    // differ from run to run); a record listed twice is published once, at
    // its first listing's priority.
    for (const auto& [record, priority] : g_collected)
        if (!m_ownByObject.contains(record)) Publish(record, priority);
}

void CPeerState::WriteAcknowledgement(CStreamWriteCursor& cursor) {
    uint32_t mask = 0;
    for (uint32_t s : m_receivedSequences) {
        const uint32_t j = m_highestReceived - s;
        if (s < m_highestReceived && j >= 1 && j <= 32) mask |= 1u << (j - 1);
    }
    cursor.WriteUInt16(static_cast<uint16_t>(m_highestReceived));
    cursor.WriteUInt32(mask);
    std::erase_if(m_receivedSequences, [&](uint32_t s) { return uint64_t(s) + 32 < m_highestReceived; });
}

void CPeerState::CutChunk(size_t limit) {
    if (m_pendingChunks.empty()) {
        const size_t n = std::min({limit, size_t{255}, m_outgoing.size()});
        Chunk chunk;
        chunk.position = m_streamSent;
        chunk.bytes.assign(m_outgoing.begin(), m_outgoing.begin() + static_cast<std::ptrdiff_t>(n));
        m_outgoing.erase(m_outgoing.begin(), m_outgoing.begin() + static_cast<std::ptrdiff_t>(n));
        m_streamSent = static_cast<uint16_t>(m_streamSent + n);
        m_pendingChunks.push_back(std::move(chunk));
        return;
    }
    // Resent chunks go first, the oldest of them first.
    auto oldest = m_pendingChunks.begin();
    for (auto it = m_pendingChunks.begin(); it != m_pendingChunks.end(); ++it)
        if (IsAhead(oldest->position, it->position)) oldest = it;
    if (oldest != m_pendingChunks.begin()) {
        Chunk chunk = std::move(*oldest);
        m_pendingChunks.erase(oldest);
        m_pendingChunks.push_front(std::move(chunk));
    }
}

bool CPeerState::BuildUpdate(int32_t budget) {
    RefreshPublished();
    CPeerLink* link = GetCurrentLink();
    budget = std::max(budget, 16);

    g_outgoingDatagram.Clear();
    CStreamWriteCursor cursor;
    cursor.Attach(g_outgoingDatagram, static_cast<size_t>(budget) + 1024);
    cursor.WriteByte(CPeerLink::kUpdate);
    const uint16_t sequence = m_nextSequence;
    m_nextSequence = static_cast<uint16_t>(m_nextSequence + 1);
    if (m_nextSequence == 0) m_nextSequence = 1;
    cursor.WriteUInt16(sequence);
    WriteAcknowledgement(cursor);

    CutChunk(static_cast<size_t>(budget - 16));
    Chunk chunk = std::move(m_pendingChunks.front());
    m_pendingChunks.pop_front();
    cursor.WriteUInt16(chunk.position);
    cursor.WriteByte(static_cast<uint8_t>(chunk.bytes.size()));
    cursor.Write(chunk.bytes.data(), chunk.bytes.size());

    CSentDatagram& sent = m_inFlight.emplace_back();
    sent.sendTime = m_clock;
    sent.sequence = sequence;
    sent.chunkPosition = chunk.position;
    sent.chunk = std::move(chunk.bytes);

    const size_t countOffset = cursor.Written();
    cursor.WriteByte(0);
    uint8_t count = 0;
    bool everything = true;
    for (int priority = kPriorities - 1; priority >= 0 && everything; --priority) {
        for (auto& held : m_prioritySets[static_cast<size_t>(priority)]) {
            CPublishedRecord& entry = *held;
            CNetMessage* record = entry.record.Get();
            const bool live = record && !record->IsDestructed();
            if (live) {
                if (entry.versionSent == record->GetVersion()) continue;
                if (entry.id == 0 && !TakeId(entry)) continue;
                cursor.WriteBit(1);
                cursor.WriteByte(entry.kind);
                cursor.WriteUInt16(entry.id);
                record->Write(cursor);
            } else {
                if (entry.id == 0) continue;
                if (record) {
                    // The owner let go of the record: its removal is due.
                    m_ownByObject.erase(record);
                    entry.record.Release();
                    entry.versionSent = 0;
                }
                if (entry.versionSent != 0) continue;
                cursor.WriteBit(0);
                cursor.WriteByte(entry.kind);
                cursor.WriteUInt16(entry.id);
            }
            if (cursor.Written() - 1 > static_cast<size_t>(budget) || count == 255) {
                // This record waits for the next datagram.
                everything = false;
                break;
            }
            ++count;
            CSentDatagram::Note& note = sent.notes.emplace_back();
            note.entry.Assign(&entry);
            if (live) {
                entry.versionSent = record->GetVersion();
                note.mode = CSentDatagram::kData;
                note.version = entry.versionSent;
            } else {
                entry.versionSent = 1;
                note.mode = CSentDatagram::kRemoval;
            }
        }
    }
    const size_t size = cursor.Written();
    cursor.Flush();
    uint8_t* const bytes = g_outgoingDatagram.Begin();
    bytes[countOffset] = count;

    if (!link || !link->SendTo(m_address, bytes, size)) {
        OnDatagramLost(sent);
        m_inFlight.pop_back();
        return false;
    }
    return everything;
}

// ---- references ----------------------------------------------------------------------

void CPeerState::WriteReference(CStreamWriteCursor& cursor, const CNetMessage* record) {
    uint32_t origin = 0;
    uint8_t kind = 0;
    uint16_t id = 0;
    if (record && !record->IsDestructed()) {
        if (CPublishedRecord* entry = FindPublished(record)) {
            if (entry->id != 0 || TakeId(*entry)) {
                kind = entry->kind;
                id = entry->id;
            }
        } else if (const auto found = m_receivedByObject.find(record); found != m_receivedByObject.end()) {
            origin = 1;
            kind = static_cast<uint8_t>(found->second >> 16);
            id = static_cast<uint16_t>(found->second);
        }
    }
    cursor.WriteBit(origin);
    cursor.WriteByte(kind);
    cursor.WriteUInt16(id);
}

bool CPeerState::ReadReference(CByteCursor& cursor, CNetMessage*& record) {
    record = nullptr;
    const uint32_t origin = cursor.ReadBit();
    const uint8_t kind = cursor.ReadByte();
    const uint16_t id = cursor.ReadUInt16();
    if (cursor.IsShort()) return false;
    if (id == 0) return true;
    const uint32_t key = WireKey(kind, id);
    if (origin) {
        // One of this side's records, named as the peer received it.
        const auto found = m_ownByKey.find(key);
        if (found != m_ownByKey.end()) record = found->second->record.Get();
        return true;
    }
    const auto found = m_receivedByKey.find(key);
    if (found != m_receivedByKey.end() && found->second.record && !found->second.record->IsDestructed()) {
        record = found->second.record.Get();
        return true;
    }
    // A record referred to before its data arrived: an empty one stands in.
    const bool wasPlaceholder = found != m_receivedByKey.end() && IsPlaceholder(found->second);
    if (!wasPlaceholder && m_placeholders >= kMaxPlaceholders) return false;
    if (found == m_receivedByKey.end() && m_receivedByKey.size() >= kMaxReceivedRecords) return false;
    CNetMessage* made = MakeRecord(kind);
    if (!made) return true;
    Received& entry = m_receivedByKey[key];
    if (entry.record) UnregisterReceived(entry.record.Get());
    entry.record.AssignLive(made);
    entry.version = 0;
    RegisterReceived(made, kind, id);
    if (!wasPlaceholder) ++m_placeholders;
    record = made;
    return true;
}

void CPeerState::RegisterReceived(CNetMessage* record, uint8_t kind, uint16_t id) {
    m_receivedByObject[record] = WireKey(kind, id);
}

void CPeerState::UnregisterReceived(const CNetMessage* record) { m_receivedByObject.erase(record); }

CNetMessage* CPeerState::MakeRecord(uint8_t kind) const {
    const CPeerLink* link = GetCurrentLink();
    const NetMessageFactory factory = link ? link->GetRegistry().FindFactory(kind) : nullptr;
    return factory ? factory() : nullptr;
}

void CPeerState::Notify(int event, uint8_t kind, CNetMessage& record) {
    CPeerLink* link = GetCurrentLink();
    if (!link) return;
    // The handlers may let go of the record; it lives until they are done.
    CRefPtr<CNetMessage> keep;
    keep.Assign(&record);
    if (event == kOnCreate)
        link->NotifyCreated(record, kind);
    else if (event == kOnUpdate)
        link->NotifyUpdated(record, kind);
    else
        link->NotifyRemoved(record, kind);
}

// ---- the receiving side ------------------------------------------------------------------

bool CPeerState::AcceptSequence(uint32_t c) {
    if (uint64_t(c) + 32 < m_highestReceived) {
        WriteLog("SKIP too old update, dif=" + std::to_string(m_highestReceived - c));
        return false;
    }
    m_highestReceived = std::max(m_highestReceived, c);
    if (std::find(m_receivedSequences.begin(), m_receivedSequences.end(), c) != m_receivedSequences.end()) {
        WriteLog("DUPLICATE update received from " + m_address.Format());
        return false;
    }
    // Older numbers are refused as too old, so the window is all that is kept.
    std::erase_if(m_receivedSequences, [&](uint32_t s) { return uint64_t(s) + 32 < m_highestReceived; });
    m_receivedSequences.push_back(c);
    return true;
}

void CPeerState::ReadAcknowledgement(uint16_t ack, uint32_t mask) {
    const auto d = static_cast<int16_t>(static_cast<uint16_t>(ack - m_lastAck));
    uint32_t shifted = 0;
    if (d > 0)
        shifted = d >= 33 ? 0 : (m_ackMask * 2 + 1) << (d - 1);
    else
        shifted = -d >= 32 ? 0 : m_ackMask >> -d;
    const uint32_t fresh = mask & ~shifted;
    m_lastAck = ack;
    m_ackMask = shifted | fresh;
    AcknowledgeSequence(ack);
    for (int i = 1; i <= 32; ++i)
        if (fresh & (1u << (i - 1))) AcknowledgeSequence(static_cast<uint16_t>(ack - i));
}

void CPeerState::AcknowledgeSequence(uint16_t sequence) {
    for (std::list<CSentDatagram>* list : {&m_inFlight, &m_givenUp}) {
        const auto found = std::find_if(list->begin(), list->end(),
                                        [&](const CSentDatagram& d) { return d.sequence == sequence; });
        if (found == list->end()) continue;
        OnDatagramAcknowledged(*found);
        list->erase(found);
        return;
    }
}

bool CPeerState::AcceptChunk(uint16_t position, const uint8_t* data, size_t size) {
    if (size == 0 || IsAhead(m_streamReceived, position)) return true;
    for (const Chunk& early : m_earlyChunks)
        if (early.position == position) return true;
    // A conforming peer never has more than half the position range ahead.
    if (m_earlyBytes + size > kMaxEarlyChunkBytes) return true;
    m_earlyChunks.push_back({position, std::vector<uint8_t>(data, data + size)});
    m_earlyBytes += size;
    return AssembleChunks();
}

bool CPeerState::AssembleChunks() {
    for (;;) {
        const auto next = std::find_if(m_earlyChunks.begin(), m_earlyChunks.end(),
                                       [&](const Chunk& c) { return c.position == m_streamReceived; });
        if (next == m_earlyChunks.end()) break;
        if (m_incoming.size() + next->bytes.size() > kMaxIncomingBytes) return false;
        m_incoming.insert(m_incoming.end(), next->bytes.begin(), next->bytes.end());
        m_streamReceived = static_cast<uint16_t>(m_streamReceived + next->bytes.size());
        m_earlyBytes -= next->bytes.size();
        m_earlyChunks.erase(next);
    }
    // Copies that fell behind would corrupt the stream once the position wraps.
    std::erase_if(m_earlyChunks, [&](const Chunk& c) {
        if (!IsAhead(m_streamReceived, c.position)) return false;
        m_earlyBytes -= c.bytes.size();
        return true;
    });
    return true;
}

bool CPeerState::ReadUpdate(CByteCursor& cursor) {
    // The link holds a reference while it hands the datagram over, so a
    // handler that drops this peer only empties it.
    CCurrentPeerScope scope(this);

    // The fixed part is checked whole before anything changes.
    const uint16_t sequence = cursor.ReadUInt16();
    const uint16_t ack = cursor.ReadUInt16();
    const uint32_t mask = cursor.ReadUInt32();
    const uint16_t position = cursor.ReadUInt16();
    const uint8_t length = cursor.ReadByte();
    if (cursor.IsShort() || cursor.Remaining() < size_t{length} + 1) return false;
    const uint8_t* chunk = cursor.Position();
    cursor.Skip(length);

    m_silence = 0.0f;
    uint32_t c = m_extensionBase + sequence;
    if (m_highestReceived == 0) m_highestReceived = c;
    const int64_t ahead = int64_t(c) - int64_t(m_highestReceived);
    if (ahead >= 32769) {
        c -= 65536;
    } else if (ahead < -32768) {
        c += 65536;
        m_extensionBase += 65536;
    }
    if (!AcceptSequence(c)) return true;
    ReadAcknowledgement(ack, mask);
    if (!AcceptChunk(position, chunk, length)) return false;

    const uint8_t count = cursor.ReadByte();
    for (uint8_t i = 0; i < count; ++i) {
        if (!ReadRecord(cursor, c)) return false;
        // A handler may have dropped this peer: nothing more is applied then.
        if (IsDestructed()) return true;
    }
    return true;
}

bool CPeerState::ReadRecord(CByteCursor& cursor, uint32_t c) {
    const bool present = cursor.ReadBit() != 0;
    const uint8_t kind = cursor.ReadByte();
    const uint16_t id = cursor.ReadUInt16();
    if (cursor.IsShort()) return false;
    const uint32_t key = WireKey(kind, id);
    auto found = m_receivedByKey.find(key);

    if (!present) {
        if (found == m_receivedByKey.end()) {
            // Removed before its data came: later, older data is skipped.
            if (m_receivedByKey.size() >= kMaxReceivedRecords) return false;
            m_receivedByKey[key].version = c;
            return true;
        }
        Received& entry = found->second;
        if (entry.version >= c) {
            WriteLog("SKIP remove, newer version of object is already here");
            return true;
        }
        if (IsPlaceholder(entry)) --m_placeholders;
        entry.version = c;
        if (!entry.record) return true;
        CRefPtr<CNetMessage> record;
        record.Assign(entry.record.Get());
        UnregisterReceived(record.Get());
        if (!record->IsDestructed()) Notify(kOnRemove, kind, *record);
        // Looked up again: the handlers may have changed the table.
        found = m_receivedByKey.find(key);
        if (found != m_receivedByKey.end() && found->second.record.Get() == record.Get())
            found->second.record.ReleaseShared();
        return true;
    }

    if (found != m_receivedByKey.end() && found->second.version >= c) {
        WriteLog("SKIP update, newer version of object is already here");
        // Read into a scratch record only to move past the fields.
        CRefPtr<CNetMessage> scratch;
        scratch.Attach(MakeRecord(kind));
        return scratch && scratch->Read(cursor);
    }
    if (found == m_receivedByKey.end() && m_receivedByKey.size() >= kMaxReceivedRecords) return false;

    Received& entry = m_receivedByKey[key];
    // New data for a placeholder, or for a key whose earlier record was
    // removed (its id came back from quarantine), makes a new record.
    const bool created = entry.version == 0 || !entry.record || entry.record->IsDestructed();
    if (IsPlaceholder(entry)) --m_placeholders;
    if (!entry.record || entry.record->IsDestructed()) {
        CNetMessage* made = MakeRecord(kind);
        if (!made) {
            if (found == m_receivedByKey.end()) m_receivedByKey.erase(key);
            return false;
        }
        if (entry.record) UnregisterReceived(entry.record.Get());
        entry.record.AssignLive(made);
        RegisterReceived(made, kind, id);
    }
    CRefPtr<CNetMessage> record;
    record.Assign(entry.record.Get());
    // A cut-short record makes the datagram incorrect and drops the peer.
    entry.version = c;
    if (!record->Read(cursor)) return false;
    Notify(created ? kOnCreate : kOnUpdate, kind, *record);
    return true;
}
