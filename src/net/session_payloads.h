#pragma once
// Session records: the shared records a server and its clients keep in step
// (players, chat, zone, shared flags and variables, handed-out files, item
// exchange) and their wire forms, written with the core's write cursor and
// read with its bounded byte cursor. Every reader is bounded by the bytes
// received and fails instead of reading past them; a failed read leaves the
// datagram to be dropped by the caller.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/byte_cursor.h"
#include "net/base_object.h"
#include "net/net_address.h"

class CNetMessage;

// References between records, as the peer state of the peer being served
// names them (the current peer of the peer link). Without a current peer a
// reference is written and read as null.
void WriteReference(CStreamWriteCursor& cursor, const CNetMessage* record);
// Replaces the held record; false when the bytes run out or the peer state
// refuses the reference.
bool ReadReference(CByteCursor& cursor, CRefPtr<CNetMessage>& record);

class CNetMessage : public CCloneable {
public:
    int32_t GetVersion() const { return m_version; }
    void SetVersion(int32_t version) { m_version = version; }
    void RaiseVersion() { ++m_version; }

    virtual uint8_t GetKind() const = 0;
    virtual void Write(CStreamWriteCursor& cursor) const = 0;
    // False when the record is cut short or malformed.
    virtual bool Read(CByteCursor& cursor) = 0;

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
    void Write(CStreamWriteCursor& c) const override;
    bool Read(CByteCursor& c) override;
};

class CPeerState;
struct ChatFields {
    int32_t line = 0;
    std::string text;
    CPeerState* addressee = nullptr;  // local
};
class CChatMessage : public CNetRecord<CChatMessage, ChatFields, 2> {
public:
    void Write(CStreamWriteCursor& c) const override;
    bool Read(CByteCursor& c) override;
};

struct ZoneFields {
    std::string hostAddress, zoneName;
};
class CZoneMessage : public CNetRecord<CZoneMessage, ZoneFields, 3> {
public:
    void Write(CStreamWriteCursor& c) const override;
    bool Read(CByteCursor& c) override;
};

struct PlayerBindingFields {
    CRefPtr<CNetMessage> player;  // kind 1
    CPeerState* peer = nullptr;   // local
};
class CPlayerBindingMessage : public CNetRecord<CPlayerBindingMessage, PlayerBindingFields, 4> {
public:
    void Write(CStreamWriteCursor& c) const override;
    bool Read(CByteCursor& c) override;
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
    void Write(CStreamWriteCursor& c) const override;
    bool Read(CByteCursor& c) override;
};

struct TextFields {
    std::string text;
};
class CSayMessage : public CNetRecord<CSayMessage, TextFields, 6> {
public:
    void Write(CStreamWriteCursor& c) const override;
    bool Read(CByteCursor& c) override;
};

struct CommandFields {
    int32_t command = 0;
    std::string argument;
};
class CCommandMessage : public CNetRecord<CCommandMessage, CommandFields, 7> {
public:
    void Write(CStreamWriteCursor& c) const override;
    bool Read(CByteCursor& c) override;
};

class CGameFlagMessage : public CNetRecord<CGameFlagMessage, TextFields, 8> {
public:
    void Write(CStreamWriteCursor& c) const override;
    bool Read(CByteCursor& c) override;
};

class CScenarioMessage : public CNetRecord<CScenarioMessage, TextFields, 9> {
public:
    void Write(CStreamWriteCursor& c) const override;
    bool Read(CByteCursor& c) override;
};

struct GameVarFields {
    std::string name;
    float value = 0.0f;
    int32_t change = 0;
};
class CGameVarMessage : public CNetRecord<CGameVarMessage, GameVarFields, 10> {
public:
    void Write(CStreamWriteCursor& c) const override;
    bool Read(CByteCursor& c) override;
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
    void Write(CStreamWriteCursor& c) const override;
    bool Read(CByteCursor& c) override;
};

struct FileBlockFields {
    CRefPtr<CNetMessage> file;  // kind 11
    uint16_t index = 0;
    uint8_t data[CFileInfoMessage::kBlockSize] = {};
};
class CFileBlockMessage : public CNetRecord<CFileBlockMessage, FileBlockFields, 12> {
public:
    void Write(CStreamWriteCursor& c) const override;
    bool Read(CByteCursor& c) override;
};

struct FileRequestFields {
    CRefPtr<CNetMessage> file;   // kind 11
    CPeerState* peer = nullptr;  // local
};
class CFileRequestMessage : public CNetRecord<CFileRequestMessage, FileRequestFields, 13> {
public:
    void Write(CStreamWriteCursor& c) const override;
    bool Read(CByteCursor& c) override;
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
    void Write(CStreamWriteCursor& c) const override;
    bool Read(CByteCursor& c) override;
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
    void Write(CStreamWriteCursor& c) const override;
    bool Read(CByteCursor& c) override;
};

struct ExchangeItemFields {
    std::vector<uint8_t> bytes;
};
class CExchangeItemMessage : public CNetRecord<CExchangeItemMessage, ExchangeItemFields, 16> {
public:
    static constexpr size_t kMaxBytes = 65535;
    void Write(CStreamWriteCursor& c) const override;
    bool Read(CByteCursor& c) override;
};

struct ExchangeFields {
    CRefPtr<CNetMessage> offer, partnerOffer;  // kind 15
    uint8_t agreed = 0;
    int32_t offerChange = 0, partnerChange = 0;
    CRefPtr<CNetMessage> player, partnerPlayer;  // local, kind 1
};
class CExchangeMessage : public CNetRecord<CExchangeMessage, ExchangeFields, 17> {
public:
    void Write(CStreamWriteCursor& c) const override;
    bool Read(CByteCursor& c) override;
};

// A new default record of a session kind (1..17), or null for any other.
CNetMessage* CreateSessionRecord(uint8_t kind);

// An entry of the client's server list: where a server is, how long the entry
// lives, its ping and where it was found. Nothing of it goes on the wire; the
// game information itself is CLinkInfoMessage's.
class CLinkMessage : public CCloneable {
public:
    enum Origin : int32_t { kLocalNetwork = 0, kAddressBook = 1, kMasterList = 2 };

    virtual void Write(CStreamWriteCursor& cursor) const = 0;
    virtual bool Read(CByteCursor& cursor) = 0;

    CNetAddress address;
    float timeToLive = 0.0f;
    float ping = 9.999f;
    uint8_t versionMismatch = 0;
    int32_t origin = kLocalNetwork;

protected:
    void CopyHeaderTo(CLinkMessage& copy) const {
        copy.address = address;
        copy.timeToLive = timeToLive;
        copy.ping = ping;
        copy.versionMismatch = versionMismatch;
        copy.origin = origin;
    }
    void ClearHeader() {
        address = CNetAddress();
        timeToLive = 0.0f;
        ping = 9.999f;
        versionMismatch = 0;
        origin = kLocalNetwork;
    }
};

// The server's game information in the link's information answers.
struct LinkInfoFields {
    std::string serverName = "?";
    int32_t gameKind = 4;
    std::string description = "?";
    uint8_t playerCount = 0;
    uint8_t playerLimit = 0;
    uint8_t password = 0;
};
class CLinkInfoMessage : public CLinkMessage {
public:
    void Destruct() override {
        ClearHeader();
        m = LinkInfoFields{};
    }
    CCloneable* Clone() const override {
        auto* copy = new CLinkInfoMessage;
        CopyHeaderTo(*copy);
        copy->m = m;
        return copy;
    }
    void Write(CStreamWriteCursor& c) const override;
    bool Read(CByteCursor& c) override;

    LinkInfoFields m;
};
