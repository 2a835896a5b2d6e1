#pragma once
// What one end of a session knows about one peer: the records it publishes to
// the peer (with per-kind instance ids), the records received from it, the
// update datagrams in flight with their loss and acknowledgement, the pacing
// clock, and the reliable byte stream cut into chunks that ride in the update
// datagrams.
//
// Update datagram (after the kind byte 0): sequence u16, acknowledgement u16,
// acknowledgement mask u32, chunk position u16, chunk length u8, chunk bytes,
// record count u8, records. A record is a presence bit (packed into flag
// bytes), the kind u8, the id u16 and, when present, the record's fields.
#include <array>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/byte_cursor.h"
#include "net/net_address.h"
#include "net/session_payloads.h"

class CPeerLink;

// One record published to a peer.
class CPublishedRecord : public CCloneable {
public:
    // The version at the last sending; 0 to be sent (again); 1 once the
    // removal went out.
    int32_t versionSent = 0;
    uint16_t id = 0;
    uint8_t kind = 0;
    // Bit 0: the kind's delivery flag; bits 1..7: the priority.
    uint8_t flags = 0;
    // A plain reference to the record; null once it was withdrawn.
    CRefPtr<CNetMessage> record;

    int GetPriority() const { return flags >> 1; }

    void Destruct() override;
    CCloneable* Clone() const override;

private:
    friend class CPeerState;
    bool m_inSet = false;
    std::list<CRefPtr<CPublishedRecord>>::iterator m_setPosition;
};

// One update datagram sent and not yet acknowledged.
struct CSentDatagram {
    enum NoteMode : uint8_t { kData = 0, kRemoval = 2 };
    struct Note {
        CRefPtr<CPublishedRecord> entry;
        uint8_t mode = kData;
        int32_t version = 0;
    };
    double sendTime = 0;
    uint16_t sequence = 0;
    uint16_t chunkPosition = 0;
    std::vector<uint8_t> chunk;
    std::vector<Note> notes;
    bool processed = false;
};

class CPeerState : public CCloneable {
public:
    static constexpr int kPriorities = 11;
    static constexpr int32_t kDatagramBudget = 220;
    // A peer whose unsent stream bytes reach this is dropped.
    static constexpr size_t kMaxOutgoingBytes = 32000;
    // Bounds on what a peer can make this side keep: chunks held ahead of a
    // gap, assembled bytes nobody has read yet, records made for references
    // before their data, and received records in all.
    static constexpr size_t kMaxEarlyChunkBytes = 65536;
    static constexpr size_t kMaxIncomingBytes = 1 << 20;
    static constexpr size_t kMaxPlaceholders = 1024;
    static constexpr size_t kMaxReceivedRecords = 1 << 17;

    explicit CPeerState(int32_t linkNumber = 0);
    ~CPeerState() override;

    void Destruct() override;
    CCloneable* Clone() const override;

    // Pacing, loss, id quarantine and liveness for dt seconds; false when the
    // peer is to be dropped.
    bool Tick(double dt);
    bool IsSilent() const { return m_silence > 3.0f * m_meanRoundTrip; }
    // 250 / rate seconds, the rate clamped to 500..50000 bytes per second.
    void SetRate(int32_t rate);

    void Publish(CNetMessage* record, int priority);
    void OnDatagramLost(CSentDatagram& datagram);
    void OnDatagramAcknowledged(CSentDatagram& datagram);
    void AddRoundTrip(double sample);
    float GetResendTimeout() const;

    // Building and reading update datagrams.
    void RefreshPublished();
    bool BuildUpdate(int32_t budget);
    // From just after the kind byte; false when the datagram is incorrect.
    bool ReadUpdate(CByteCursor& cursor);
    void WriteReference(CStreamWriteCursor& cursor, const CNetMessage* record);
    // The record a reference names (null for a null reference); false when
    // the bytes run out or the peer has made too many records in advance.
    bool ReadReference(CByteCursor& cursor, CNetMessage*& record);

    // The reliable byte stream: bytes to send, and bytes received in order.
    void AppendOutgoing(const uint8_t* data, size_t size);
    size_t GetOutgoingSize() const { return m_outgoing.size(); }
    // Drops the bytes not yet cut into chunks.
    void ClearOutgoing() { m_outgoing.clear(); }
    const std::vector<uint8_t>& GetIncoming() const { return m_incoming; }
    // Takes up to size bytes from the front of the incoming bytes.
    size_t TakeIncoming(uint8_t* data, size_t size);
    // Puts bytes taken but not used back in front of the incoming bytes.
    void ReturnIncoming(const uint8_t* data, size_t size);
    // Marks a peer that broke the stream's rules: its next tick fails, so the
    // link drops it.
    void RequestDrop() { m_dropRequested = true; }
    bool IsDropRequested() const { return m_dropRequested; }

    // The record received under a kind and id, or null.
    CNetMessage* FindReceived(uint8_t kind, uint16_t id) const;
    size_t GetReceivedCount() const { return m_receivedByKey.size(); }
    // Every received record that has its data, in no particular order.
    std::vector<CNetMessage*> GetReceivedRecords() const;
    // The entry of one of this side's records, or null.
    CPublishedRecord* FindPublished(const CNetMessage* record) const;

    // Gives up the received records: each live one goes to the remove
    // handlers of its kind and is released (used when the link drops the peer).
    void ReleaseReceived(CPeerLink& link);

    const CNetAddress& GetAddress() const { return m_address; }
    void SetAddress(const CNetAddress& address) { m_address = address; }
    int32_t GetLinkNumber() const { return m_linkNumber; }
    float GetSendInterval() const { return m_sendInterval; }
    void SetSendInterval(float seconds) { m_sendInterval = seconds; }
    float GetSendAccumulator() const { return m_sendAccumulator; }
    float GetSilence() const { return m_silence; }
    double GetClock() const { return m_clock; }
    float GetMeanRoundTrip() const { return m_meanRoundTrip; }
    void SetRoundTrip(float mean, float meanSquare) {
        m_meanRoundTrip = mean;
        m_meanSquare = meanSquare;
    }
    uint16_t GetNextSequence() const { return m_nextSequence; }
    uint32_t GetHighestReceived() const { return m_highestReceived; }
    size_t GetInFlightCount() const { return m_inFlight.size(); }
    size_t GetGivenUpCount() const { return m_givenUp.size(); }
    size_t GetPendingChunkCount() const { return m_pendingChunks.size(); }
    size_t GetEarlyChunkBytes() const { return m_earlyBytes; }
    // Ids: the next one a kind would hand out, without taking it.
    uint16_t PeekId(uint8_t kind) const;

private:
    struct Chunk {
        uint16_t position = 0;
        std::vector<uint8_t> bytes;
    };
    struct IdPool {
        std::vector<uint16_t> free;
        uint16_t last = 0;
    };
    struct Received {
        CRefPtr<CNetMessage> record;
        uint32_t version = 0;
    };
    using PriorityList = std::list<CRefPtr<CPublishedRecord>>;

    static uint32_t WireKey(uint8_t kind, uint16_t id) { return uint32_t(kind) << 16 | id; }
    // Half range: a is later than b.
    static bool IsAhead(uint16_t a, uint16_t b) {
        const uint16_t d = static_cast<uint16_t>(a - b);
        return d >= 1 && d <= 32768;
    }

    void Reset(int32_t linkNumber);
    bool TakeId(CPublishedRecord& entry);
    void ReleaseId(CPublishedRecord& entry);
    void RemoveFromSet(CPublishedRecord& entry);
    void Withdraw(CPublishedRecord& entry);
    void RegisterReceived(CNetMessage* record, uint8_t kind, uint16_t id);
    void UnregisterReceived(const CNetMessage* record);
    // Makes a record of the kind through the current link's factory.
    CNetMessage* MakeRecord(uint8_t kind) const;

    bool AcceptSequence(uint32_t c);
    void WriteAcknowledgement(CStreamWriteCursor& cursor);
    void ReadAcknowledgement(uint16_t ack, uint32_t mask);
    void AcknowledgeSequence(uint16_t sequence);
    void CutChunk(size_t limit);
    // False when the peer has sent more than this side will hold for it.
    bool AcceptChunk(uint16_t position, const uint8_t* data, size_t size);
    bool AssembleChunks();
    bool ReadRecord(CByteCursor& cursor, uint32_t c);
    void Notify(int event, uint8_t kind, CNetMessage& record);
    static bool IsPlaceholder(const Received& r) { return r.version == 0 && r.record; }

    uint16_t m_nextSequence = 0;
    uint32_t m_highestReceived = 0;
    uint32_t m_extensionBase = 65536;
    std::vector<uint32_t> m_receivedSequences;
    int32_t m_linkNumber = 0;
    float m_meanRoundTrip = 5.0f;
    float m_meanSquare = 25.0f;
    CNetAddress m_address;
    float m_sendInterval = 0.04f;
    float m_sendAccumulator = 0.0f;
    float m_silence = 0.0f;
    double m_clock = 0.0;
    int32_t m_budget = kDatagramBudget;
    std::array<IdPool, 256> m_pools;
    std::deque<std::vector<std::pair<uint16_t, uint8_t>>> m_released;
    float m_bucketTimer = 0.0f;
    std::unordered_map<uint32_t, CPublishedRecord*> m_ownByKey;
    std::map<const CNetMessage*, CPublishedRecord*> m_ownByObject;
    std::array<PriorityList, kPriorities> m_prioritySets;
    std::list<CSentDatagram> m_inFlight;
    std::list<CSentDatagram> m_givenUp;
    std::unordered_map<uint32_t, Received> m_receivedByKey;
    std::unordered_map<const CNetMessage*, uint32_t> m_receivedByObject;
    size_t m_placeholders = 0;
    uint16_t m_streamSent = 0;
    uint16_t m_streamReceived = 0;
    std::deque<Chunk> m_pendingChunks;
    std::vector<Chunk> m_earlyChunks;
    size_t m_earlyBytes = 0;
    uint32_t m_ackMask = 0;
    uint16_t m_lastAck = 0;
    std::vector<uint8_t> m_outgoing;
    std::vector<uint8_t> m_incoming;
    bool m_dropRequested = false;
};

// The peer being served while a link ticks a peer, reads its datagram or
// removes it; null otherwise. Record references are written and read through it.
CPeerState* GetCurrentPeer();

// Makes a peer the current one for a scope, restoring the previous one after.
class CCurrentPeerScope {
public:
    explicit CCurrentPeerScope(CPeerState* peer);
    ~CCurrentPeerScope();
    CCurrentPeerScope(const CCurrentPeerScope&) = delete;
    CCurrentPeerScope& operator=(const CCurrentPeerScope&) = delete;

private:
    CPeerState* m_previous;
};
