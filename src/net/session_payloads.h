#pragma once
// Session records: the shared records a server and its clients keep in step
// (players, chat, zone, shared flags and variables, handed-out files, item
// exchange), their wire forms, and the byte cursor they are written with.
// Every reader is bounded by the bytes received and fails instead of reading
// past them; a failed read leaves the datagram to be dropped by the caller.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "net/base_object.h"

// Byte cursor over a datagram. Writing appends to a buffer; reading is bounded
// by an end and clears ok() on the first read that would pass it. Single bits
// are packed into a byte reserved at the position of the first bit of a group
// (lowest bit first); byte access leaves the group open, a ninth bit reserves a
// new byte at the then current position.
class CNetCursor {
public:
    explicit CNetCursor(std::vector<uint8_t>& out) : m_out(&out), m_position(out.size()) {}
    CNetCursor(const uint8_t* data, size_t size) : m_in(data), m_end(size) {}

    size_t GetPosition() const { return m_position; }
    bool ok() const { return m_ok; }
    void Fail() { m_ok = false; }
    size_t Remaining() const { return m_ok && m_in ? m_end - m_position : 0; }

    void WriteU8(uint8_t v);
    void WriteU16(uint16_t v);
    void WriteI32(int32_t v);
    void WriteF32(float v);
    void WriteBytes(const uint8_t* data, size_t n);
    // Characters up to the first NUL (if any), then one NUL.
    void WriteText(const std::string& text);
    void WriteBit(bool bit);

    uint8_t ReadU8();
    uint16_t ReadU16();
    int32_t ReadI32();
    float ReadF32();
    bool ReadBytes(uint8_t* data, size_t n);
    // Refuses (fails the cursor) a text whose NUL is not within the bytes.
    std::string ReadText();
    bool ReadBit();

private:
    bool Need(size_t n);

    std::vector<uint8_t>* m_out = nullptr;
    const uint8_t* m_in = nullptr;
    size_t m_end = 0;
    size_t m_position = 0;
    bool m_ok = true;
    size_t m_bitByte = 0;
    int m_bitCount = 0;
};

class CNetMessage;

// What reference writing and reading needs from the state of the peer being
// served: how one of this side's records or a received record is named for
// that peer, and which record a received name denotes.
class CReferencePeer {
public:
    virtual ~CReferencePeer() = default;
    // Fills origin (0 own, 1 received from this peer), kind and id; false
    // when the peer state knows the record in neither role (written as null).
    virtual bool NameRecord(const CNetMessage& record, bool& origin, uint8_t& kind, uint16_t& id) = 0;
    // The record a received reference denotes, or null.
    virtual CNetMessage* ResolveRecord(bool origin, uint8_t kind, uint16_t id) = 0;
};

// The peer whose references Write and Read use; null while no peer is served
// (then references are written and read as null).
void SetCurrentReferencePeer(CReferencePeer* peer);
CReferencePeer* GetCurrentReferencePeer();

void WriteReference(CNetCursor& cursor, const CNetMessage* record);
// Replaces the held record; false when the bytes run out.
bool ReadReference(CNetCursor& cursor, CRefPtr<CNetMessage>& record);

class CNetMessage : public CCloneable {
public:
    int32_t GetVersion() const { return m_version; }
    void SetVersion(int32_t version) { m_version = version; }
    void RaiseVersion() { ++m_version; }

    virtual uint8_t GetKind() const = 0;
    virtual void Write(CNetCursor& cursor) const = 0;
    // False when the record is cut short or malformed.
    virtual bool Read(CNetCursor& cursor) = 0;

protected:
    int32_t m_version = 1;
};

// Clone and Destruct for a record whose fields live in one copyable member.
template <class T, class Fields, uint8_t Kind>
class CNetRecord : public CNetMessage {
public:
    static constexpr uint8_t kKind = Kind;
    uint8_t GetKind() const override { return Kind; }
    void Destruct() override {
        m = Fields{};
        m_version = 1;
    }
    CCloneable* Clone() const override {
        T* copy = new T;
        copy->m = m;
        copy->m_version = m_version;
        return copy;
    }
    Fields m;
};

struct PlayerInfoFields {
    std::string name, secondText;
    int32_t stage = 1;
    uint8_t host = 0;
    int32_t unitKey = -1;
    int32_t playerId = -1;
    int32_t playerNumber = -1;  // local
    int32_t chatMark = 0;       // local
};
class CPlayerInfoMessage : public CNetRecord<CPlayerInfoMessage, PlayerInfoFields, 1> {
public:
    void Write(CNetCursor& c) const override;
    bool Read(CNetCursor& c) override;
};

class CPeerState;
struct ChatFields {
    int32_t line = 0;
    std::string text;
    CPeerState* addressee = nullptr;  // local
};
class CChatMessage : public CNetRecord<CChatMessage, ChatFields, 2> {
public:
    void Write(CNetCursor& c) const override;
    bool Read(CNetCursor& c) override;
};

struct ZoneFields {
    std::string hostAddress, zoneName;
};
class CZoneMessage : public CNetRecord<CZoneMessage, ZoneFields, 3> {
public:
    void Write(CNetCursor& c) const override;
    bool Read(CNetCursor& c) override;
};

struct PlayerBindingFields {
    CRefPtr<CNetMessage> player;  // kind 1
    CPeerState* peer = nullptr;   // local
};
class CPlayerBindingMessage : public CNetRecord<CPlayerBindingMessage, PlayerBindingFields, 4> {
public:
    void Write(CNetCursor& c) const override;
    bool Read(CNetCursor& c) override;
};

struct ConnectFields {
    std::string name, secondText;
    uint8_t hostRequest = 0;
    int32_t stage = 4;
    int32_t unitKey = -1;
    CRefPtr<CNetMessage> binding;  // local, kind 4
};
class CConnectMessage : public CNetRecord<CConnectMessage, ConnectFields, 5> {
public:
    void Write(CNetCursor& c) const override;
    bool Read(CNetCursor& c) override;
};

struct TextFields {
    std::string text;
};
class CSayMessage : public CNetRecord<CSayMessage, TextFields, 6> {
public:
    void Write(CNetCursor& c) const override;
    bool Read(CNetCursor& c) override;
};

struct CommandFields {
    int32_t command = 0;
    std::string argument;
};
class CCommandMessage : public CNetRecord<CCommandMessage, CommandFields, 7> {
public:
    void Write(CNetCursor& c) const override;
    bool Read(CNetCursor& c) override;
};

class CGameFlagMessage : public CNetRecord<CGameFlagMessage, TextFields, 8> {
public:
    void Write(CNetCursor& c) const override;
    bool Read(CNetCursor& c) override;
};

class CScenarioMessage : public CNetRecord<CScenarioMessage, TextFields, 9> {
public:
    void Write(CNetCursor& c) const override;
    bool Read(CNetCursor& c) override;
};

struct GameVarFields {
    std::string name;
    float value = 0.0f;
    int32_t change = 0;
};
class CGameVarMessage : public CNetRecord<CGameVarMessage, GameVarFields, 10> {
public:
    void Write(CNetCursor& c) const override;
    bool Read(CNetCursor& c) override;
};

struct FileInfoFields {
    uint16_t blockCount = 0;
    int32_t size = 0;
    std::string fileName;
    std::vector<CRefPtr<CNetMessage>> blocks;  // local, kind 12
};
class CFileInfoMessage : public CNetRecord<CFileInfoMessage, FileInfoFields, 11> {
public:
    static constexpr int32_t kBlockSize = 64;
    // Header and blocks for a file's bytes (false when it needs more than
    // 65535 blocks, which the 16-bit count cannot carry).
    bool MakeBlocks(const std::string& fileName, const std::vector<uint8_t>& bytes);
    void Write(CNetCursor& c) const override;
    bool Read(CNetCursor& c) override;
};

struct FileBlockFields {
    CRefPtr<CNetMessage> file;  // kind 11
    uint16_t index = 0;
    uint8_t data[CFileInfoMessage::kBlockSize] = {};
};
class CFileBlockMessage : public CNetRecord<CFileBlockMessage, FileBlockFields, 12> {
public:
    void Write(CNetCursor& c) const override;
    bool Read(CNetCursor& c) override;
};

struct FileRequestFields {
    CRefPtr<CNetMessage> file;   // kind 11
    CPeerState* peer = nullptr;  // local
};
class CFileRequestMessage : public CNetRecord<CFileRequestMessage, FileRequestFields, 13> {
public:
    void Write(CNetCursor& c) const override;
    bool Read(CNetCursor& c) override;
};

struct NoticeFields {
    int32_t code = 0;
    uint8_t value[4] = {};  // a float for codes 0 and 1
    std::string text;
    CPeerState* peer = nullptr;  // local
};
class CNoticeMessage : public CNetRecord<CNoticeMessage, NoticeFields, 14> {
public:
    float GetFloatValue() const;
    void SetFloatValue(float v);
    void Write(CNetCursor& c) const override;
    bool Read(CNetCursor& c) override;
};

struct ExchangeOfferFields {
    std::vector<CRefPtr<CNetMessage>> items;  // kind 16
    int32_t money = 0;
    uint8_t accepted = 0;
    int32_t acceptedChange = 0;
    int32_t change = 1;
    CRefPtr<CNetMessage> ownPlayer, partner;  // kind 1
    uint8_t paired = 0;                       // local
};
class CExchangeOfferMessage : public CNetRecord<CExchangeOfferMessage, ExchangeOfferFields, 15> {
public:
    void Write(CNetCursor& c) const override;
    bool Read(CNetCursor& c) override;
};

struct ExchangeItemFields {
    std::vector<uint8_t> bytes;
};
class CExchangeItemMessage : public CNetRecord<CExchangeItemMessage, ExchangeItemFields, 16> {
public:
    static constexpr size_t kMaxBytes = 65535;
    void Write(CNetCursor& c) const override;
    bool Read(CNetCursor& c) override;
};

struct ExchangeFields {
    CRefPtr<CNetMessage> offer, partnerOffer;  // kind 15
    uint8_t agreed = 0;
    int32_t offerChange = 0, partnerChange = 0;
    CRefPtr<CNetMessage> player, partnerPlayer;  // local, kind 1
};
class CExchangeMessage : public CNetRecord<CExchangeMessage, ExchangeFields, 17> {
public:
    void Write(CNetCursor& c) const override;
    bool Read(CNetCursor& c) override;
};

// A new default record of a session kind (1..17), or null for any other.
CNetMessage* CreateSessionRecord(uint8_t kind);

// The server's game information in the link's information answers; only its
// own fields (the link header is written by the link layer).
struct LinkInfoFields {
    std::string serverName = "?";
    int32_t gameKind = 4;
    std::string description = "?";
    uint8_t playerCount = 0;
    uint8_t playerLimit = 0;
    uint8_t password = 0;
};
class CLinkInfoMessage : public CNetRecord<CLinkInfoMessage, LinkInfoFields, 0> {
public:
    void Write(CNetCursor& c) const override;
    bool Read(CNetCursor& c) override;
};
