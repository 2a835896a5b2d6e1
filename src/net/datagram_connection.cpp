/*
 * Outgoing bytes are cut into numbered chunks that stay in m_sent until acknowledged. Resend has
 * to be called regularly, as it alone repeats overdue chunks and notices a far side that no longer
 * answers. Incoming datagrams enter through OnDatagram, which tells an acknowledgement from data
 * by its length; data ahead of the expected number waits in m_early until the gap is filled.
 */
#include "net/datagram_connection.h"

#include <algorithm>

#include "net/wire_bytes.h"
#include "platform/clock.h"

bool CDatagramConnection::SendChunk(uint32_t sequence, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> datagram(4 + payload.size());
    StoreU32(datagram.data(), sequence);
    std::copy(payload.begin(), payload.end(), datagram.begin() + 4);
    return SendDatagram(datagram.data(), datagram.size());
}

void CDatagramConnection::SendAcknowledgement(uint32_t sequence) {
    uint8_t datagram[4];
    StoreU32(datagram, sequence);
    SendDatagram(datagram, sizeof datagram);
}

bool CDatagramConnection::SendReliable(const uint8_t* data, size_t size) {
    if (m_closed) return false;
    const uint32_t now = platform::TimeGetTime();
    // A piece is at least one byte even when MaxChunk reports zero or less; otherwise the loop
    // would never advance.
    const size_t piece = std::min(static_cast<size_t>(std::max(MaxChunk(), 1)), kMaxChunkPayload);
    for (size_t at = 0; at < size; at += piece) {
        const size_t n = std::min(piece, size - at);
        const uint32_t sequence = m_nextSend++;
        // Recorded before the first sending, so a chunk whose datagram is lost or fails to go out
        // is still there for Resend.
        SentChunk& chunk = m_sent[sequence];
        chunk.lastSend = chunk.firstSend = now;
        chunk.payload.assign(data + at, data + at + n);
        if (!SendChunk(sequence, chunk.payload)) return false;
    }
    return true;
}

void CDatagramConnection::OnDatagram(const uint8_t* data, size_t size) {
    if (m_closed || size < 4) return;
    const uint32_t now = platform::TimeGetTime();
    const uint32_t sequence = LoadU32(data);
    if (size == 4) {
        OnAcknowledgement(sequence, now);
    } else {
        OnDataChunk(sequence, data + 4, size - 4);
    }
}

void CDatagramConnection::OnAcknowledgement(uint32_t sequence, uint32_t now) {
    const auto found = m_sent.find(sequence);
    if (found == m_sent.end()) return;
    const SentChunk& chunk = found->second;
    const uint32_t sample = now - chunk.lastSend;
    // A sample of at least half the estimate shifts it by an eighth: 1000 and a sample of 600 give
    // 950. A shorter one replaces it outright, but only for a chunk sent once, since after a
    // repeat the acknowledgement may belong to the earlier sending.
    if (sample >= m_roundTrip / 2) {
        m_roundTrip = static_cast<uint32_t>((7ull * m_roundTrip + sample) / 8);
    } else if (chunk.lastSend == chunk.firstSend) {
        m_roundTrip = sample;
    }
    m_sent.erase(found);
}

void CDatagramConnection::OnDataChunk(uint32_t sequence, const uint8_t* payload, size_t size) {
    const bool early = sequence > m_expected;
    if (early && !m_early.count(sequence) &&
        (m_early.size() >= kMaxEarlyChunks || m_earlyBytes + size > kMaxEarlyBytes)) {
        return;
    }
    // Duplicates are acknowledged too: the first acknowledgement may have been lost, and the
    // sender would go on repeating the chunk.
    SendAcknowledgement(sequence);
    if (sequence < m_expected || m_early.count(sequence)) return;
    if (early) {
        m_early[sequence].assign(payload, payload + size);
        m_earlyBytes += size;
        return;
    }
    if (!AppendReceived(payload, size)) return;
    ++m_expected;
    for (auto next = m_early.find(m_expected); next != m_early.end(); next = m_early.find(m_expected)) {
        const std::vector<uint8_t> bytes = std::move(next->second);
        m_earlyBytes -= bytes.size();
        m_early.erase(next);
        ++m_expected;
        if (!AppendReceived(bytes.data(), bytes.size())) return;
    }
}

void CDatagramConnection::Resend() {
    if (m_closed) return;
    const uint32_t now = platform::TimeGetTime();
    for (auto& [sequence, chunk] : m_sent) {
        // Counted from the first sending: however often a chunk went again,
        // a far side that never answers ends the connection.
        if (now - chunk.firstSend > kGiveUpMs) {
            Close();
            return;
        }
        // The unsigned difference stays right when the millisecond clock wraps around.
        if (now - chunk.lastSend > m_roundTrip) {
            chunk.lastSend = now;
            SendChunk(sequence, chunk.payload);
        }
    }
}

void CDatagramConnection::Close() {
    m_closed = true;
    m_sent.clear();
    m_early.clear();
    m_earlyBytes = 0;
}

void CDatagramConnection::Destruct() {
    Close();
    TakeReceived();
    StopRecording();
    // Numbering starts again at zero, so the far side has to start anew as well.
    m_nextSend = m_expected = 0;
    m_roundTrip = kInitialRoundTripMs;
    m_closed = false;
}

void CDatagramConnection::CopyDatagramStateTo(CDatagramConnection& other) const {
    CopyStreamTo(other);
    other.m_sent = m_sent;
    other.m_early = m_early;
    other.m_earlyBytes = m_earlyBytes;
    other.m_nextSend = m_nextSend;
    other.m_expected = m_expected;
    other.m_roundTrip = m_roundTrip;
    other.m_closed = m_closed;
}
