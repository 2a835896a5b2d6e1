#pragma once
// A framed stream connection that carries its bytes reliably and in order
// over datagrams that may be lost, duplicated or reordered. The bytes go in
// numbered chunks; the receiver acknowledges every chunk it gets, appends the
// chunks in order and keeps the ones that come early; the sender sends a chunk
// again when its acknowledgement is later than the round-trip estimate, and
// gives the connection up when a chunk stays unacknowledged for 30 seconds.
//
// A data chunk is its uint32 number followed by 1 or more payload bytes; an
// acknowledgement is the uint32 number alone. The user supplies the datagram
// transport (MaxChunk, SendDatagram) and feeds received datagrams to
// OnDatagram.
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "net/stream_connection.h"

class CDatagramConnection : public CStreamConnection {
public:
    // The largest chunk payload, whatever MaxChunk says.
    static constexpr size_t kMaxChunkPayload = 8192;
    static constexpr uint32_t kGiveUpMs = 30000;
    // The round-trip estimate before the first acknowledgement.
    static constexpr uint32_t kInitialRoundTripMs = 1000;
    // Chunks held ahead of a gap; past these a chunk is neither kept nor
    // acknowledged, so the sender sends it again later.
    static constexpr size_t kMaxEarlyChunks = 256;
    static constexpr size_t kMaxEarlyBytes = 1u << 20;

    // The largest payload of one datagram, and one datagram to the far side.
    virtual int32_t MaxChunk() const = 0;
    virtual bool SendDatagram(const uint8_t* data, size_t size) = 0;

    // Cuts the bytes into chunks and sends each; false when a send fails.
    bool SendReliable(const uint8_t* data, size_t size);
    // One datagram from the far side (shorter than 4 bytes: ignored).
    void OnDatagram(const uint8_t* data, size_t size);
    // Sends again the chunks whose acknowledgement is overdue.
    void Resend();

    bool IsConnected() const override { return !m_closed; }
    bool IsOpen() const override { return !m_closed || HasMessage(); }
    // Stops sending and receiving; unread messages stay readable.
    void Close() override;
    void Destruct() override;
    bool WriteRaw(const uint8_t* data, size_t size) override { return SendReliable(data, size); }

    size_t GetSentCount() const { return m_sent.size(); }
    size_t GetEarlyCount() const { return m_early.size(); }
    uint32_t GetRoundTrip() const { return m_roundTrip; }
    uint32_t GetNextSequence() const { return m_nextSend; }
    uint32_t GetExpectedSequence() const { return m_expected; }

protected:
    // A clone's share: the stream's and this connection's state.
    void CopyDatagramStateTo(CDatagramConnection& other) const;

private:
    struct SentChunk {
        uint32_t lastSend = 0;
        uint32_t firstSend = 0;
        std::vector<uint8_t> payload;
    };

    bool SendChunk(uint32_t sequence, const std::vector<uint8_t>& payload);
    void SendAcknowledgement(uint32_t sequence);
    void OnAcknowledgement(uint32_t sequence, uint32_t now);
    void OnDataChunk(uint32_t sequence, const uint8_t* payload, size_t size);

    // Keyed by number, which is also the sending order.
    std::map<uint32_t, SentChunk> m_sent;
    std::map<uint32_t, std::vector<uint8_t>> m_early;
    size_t m_earlyBytes = 0;
    uint32_t m_nextSend = 0;
    uint32_t m_expected = 0;
    uint32_t m_roundTrip = kInitialRoundTripMs;
    bool m_closed = false;
};

// The tick of a list of such connections: each sends its overdue chunks.
template <class Connection>
void ResendConnections(std::vector<CRefPtr<Connection>>& connections) {
    for (auto& connection : connections) connection->Resend();
}
