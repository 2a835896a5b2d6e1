#pragma once
// The player link: the one conversation between the world client and the
// world server. A message on the channel is the squeezed form of a run of
// packets (one id byte, then a payload whose layout the id decides). Each end
// dispatches arriving packets through a table of 256 handlers, and keeps one
// coder state per direction that carries over from message to message.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/buffer_coder.h"
#include "core/game_object.h"
#include "net/message_channel.h"
#include "net/packet_stream.h"

// What a link needs of the player that owns it.
class IPlayerLinkOwner {
public:
    virtual ~IPlayerLinkOwner() = default;
    virtual CMessageChannel* GetChannel() = 0;
    // The world's key of the player (sent in the login reply).
    virtual int32_t GetPlayerKey() = 0;
    // The player's key for stored parties (sent in the login record).
    virtual int32_t GetCampaignKey() = 0;
    virtual bool IsSizeLogging() { return false; }

    // Client end.
    // Writes the party in its wire form (after packet id 0x08).
    virtual void WritePartyStream(CStream& out) { (void)out; }
    // The camera's current point, sent every tick once logged in.
    virtual void GetViewPoint(float& x, float& y) { x = y = 0.0f; }
    // The server's reply named the player's key.
    virtual void OnLoggedIn(int32_t playerKey) { (void)playerKey; }

    // Server end.
    // Takes the party for a fresh login by the server's accept mode; false
    // refuses the login.
    virtual bool TakePartyForLogin(int32_t campaignKey) {
        (void)campaignKey;
        return true;
    }
    // Appends the party packet (0x80) to the outgoing stream.
    virtual void WritePartyPacket(CStream& out) { (void)out; }
    // The refusal text for a wrong client version, as a format with two
    // integer conversions (empty when the message base has none).
    virtual std::string GetWrongVersionText() { return {}; }
};

// The 136-byte login record.
struct LoginRecord {
    static constexpr int32_t kSize = 136;
    static constexpr int32_t kProtocolVersion = 100;
    static constexpr int32_t kFieldSize = 64;

    int32_t version = kProtocolVersion;
    char name[kFieldSize] = {};
    char password[kFieldSize] = {};
    int32_t campaignKey = 0;

    void Write(CStream& out) const;
    void Read(CStream& in);
};

// Credentials the client sends. They come from the settings; the defaults are
// the values every client has always sent.
struct LinkCredentials {
    std::string loginName = "Tango";
    std::string password = "duskmoor-client";
};

class CPlayerLink : public CGameObject {
public:
    using Handler = std::function<int(CPlayerLink& link)>;
    static constexpr int kTableSize = 256;

    explicit CPlayerLink(IPlayerLinkOwner* owner) : m_owner(owner) {}

    // Link operations.
    virtual void ClearKnown() = 0;
    virtual void OnOwnUnit(CGameObject* unit) { (void)unit; }
    virtual void Reset() { Destroy(); }
    virtual void Disconnect() {}
    virtual int Receive() = 0;
    virtual int Flush() = 0;

    // What the owning player tells its link end of its changes; the link
    // protocol turns them into packets. The link ends here send nothing yet.
    virtual void OnObjectsReleased() {}
    virtual void OnUnitsChanged(CGameObject* unit) { (void)unit; }
    virtual void OnChannelSet() {}
    virtual void OnChannelClosing() {}
    virtual void OnObjectsGiven(const std::vector<CGameObject*>& objects, int32_t flag) {
        (void)objects;
        (void)flag;
    }
    virtual void OnObjectsTakenBack() {}
    virtual void OnHandedObjectRemoved(CGameObject* object) { (void)object; }
    virtual void OnChangedItemsPurged() {}
    virtual void OnItemChanged(CGameObject* item) { (void)item; }
    // Script events for the client of a server end: one with two numbers and
    // one with a text.
    virtual void SendScriptEvent(int32_t a, int32_t b) {
        (void)a;
        (void)b;
    }
    virtual void SendScriptTextEvent(int32_t a, const std::string& text) {
        (void)a;
        (void)text;
    }

    int32_t GetState() const { return m_state; }
    void SetState(int32_t state) { m_state = state; }
    IPlayerLinkOwner* GetOwner() const { return m_owner; }
    // The player that owns the link; null leaves the link without one.
    void SetOwner(IPlayerLinkOwner* owner) { m_owner = owner; }
    void SetHandler(uint8_t id, Handler handler) { m_handlers[id] = std::move(handler); }
    bool HasHandler(uint8_t id) const { return static_cast<bool>(m_handlers[id]); }
    // The stream handlers read their payload from.
    virtual CMemoryStream& Incoming() = 0;
    virtual CMemoryStream& Outgoing() = 0;
    CBufferCoder& OutgoingCoder() { return m_outCoder; }
    CBufferCoder& IncomingCoder() { return m_inCoder; }
    // The reason the last receive failed (empty when it did not).
    const std::string& GetLastError() const { return m_lastError; }

protected:
    void ResetLink();
    void ClearTable() {
        for (auto& h : m_handlers) h = nullptr;
    }
    // Records a protocol error: the text goes to the network log and the
    // warning trace; the caller drops the link.
    // what: the text before the ids; end: what follows them.
    int Fail(const char* what, const char* end, int previous, int current);

    IPlayerLinkOwner* m_owner;
    int32_t m_state = 0;
    std::array<Handler, kTableSize> m_handlers;
    CBufferCoder m_outCoder;
    CBufferCoder m_inCoder;
    std::string m_lastError;
};

class CPlayerClient : public CPlayerLink {
public:
    enum State { kNew = 0, kLoginSent = 1, kLoggedIn = 2, kLeavingZone = 3 };

    explicit CPlayerClient(IPlayerLinkOwner* owner) : CPlayerLink(owner) {}

    int Create() override;
    void Destroy() override;
    int Segment() override;
    const char* GetClassName() const override { return "CPlayerClient"; }
    int32_t GetClassId() const override { return 60; }

    void ClearKnown() override {}
    int Receive() override;
    int Flush() override;
    int Dispatch();

    CMemoryStream& Incoming() override { return m_in; }
    CMemoryStream& Outgoing() override { return m_out; }
    void SetSendPartyWithLogin(bool on) { m_sendPartyWithLogin = on; }
    void SetReplay(bool on) { m_replay = on; }
    bool IsReplay() const { return m_replay; }
    void SetCredentials(LinkCredentials credentials) { m_credentials = std::move(credentials); }

    // Asks the server to resend everything (packet 0x02) and records the
    // messages received after the next one. Each recorded message is squeezed
    // anew with a coder of its own that starts fresh with the recording, so a
    // replay through a fresh link decodes it although the live link's coder
    // state was mid-stream.
    bool StartRecording(const std::filesystem::path& file);
    void StopRecording();
    bool IsRecording() const { return m_recording; }

private:
    void InstallHandlers();
    void RecordIncoming();

    CPacketStream m_in;
    CPacketStream m_out;
    bool m_recording = false;
    bool m_skipFirstRecorded = false;
    CFileStream m_recordFile;
    CBufferCoder m_recordCoder;
    bool m_replay = false;
    bool m_sendPartyWithLogin = false;
    LinkCredentials m_credentials;
};

class CPlayerServer : public CPlayerLink {
public:
    enum State { kNotLoggedIn = 0, kInZone = 1, kPartyWithdrawn = 2, kClosed = 3, kDescriptionSent = 4 };

    explicit CPlayerServer(IPlayerLinkOwner* owner) : CPlayerLink(owner) {}

    int Create() override;
    void Destroy() override;
    const char* GetClassName() const override { return "CPlayerServer"; }
    int32_t GetClassId() const override { return 59; }

    void ClearKnown() override {}
    void Disconnect() override;
    int Receive() override;
    int Flush() override;

    // Every server end reads from one shared incoming stream.
    CMemoryStream& Incoming() override;
    CMemoryStream& Outgoing() override { return m_out; }

    // Unit reports to the player's client. A unit notice (0x0B): the unit's
    // key and the notice code. A unit's path report (0x0E): report kind,
    // failed flag, goal x and y, the unit's key, the time, then for kinds
    // other than 3 the movement order's packet form (the unit part writes it
    // through an update stream; it is copied raw). A unit died (0x43).
    void SendUnitNotice(int32_t unitKey, int32_t code);
    void SendUnitAction(int32_t kind, int32_t failed, float goalX, float goalY, int32_t unitKey, float time,
                        const CMemoryStream* order);
    void SendUnitDied(int32_t unitKey);
    // While set, the player's units make no idle remarks.
    bool AreRemarksOff() const { return m_remarksOff != 0; }
    void SetRemarksOff(bool off) { m_remarksOff = off ? 1 : 0; }

private:
    void InstallHandlers();

    CPacketStream m_out;
    uint8_t m_remarksOff = 0;
};

// Packet ids of the login handshake.
namespace link_packets {
constexpr uint8_t kLogin = 0x00;         // client: login record; server: reply with the player key
constexpr uint8_t kDisconnect = 0x01;    // server: the link closes
constexpr uint8_t kResync = 0x02;        // client: resend everything
constexpr uint8_t kPartyUpload = 0x08;   // client: the party sent before the login
constexpr uint8_t kUnitNotice = 0x0B;    // server: unit key, notice code
constexpr uint8_t kUnitAction = 0x0E;    // server: a unit's path report
constexpr uint8_t kRefused = 0x11;       // server: refusal text
constexpr uint8_t kUnitDied = 0x43;      // server: unit key
constexpr uint8_t kViewPoint = 0x40;     // client: camera point
}  // namespace link_packets

// Formats a refusal text from data with two integer arguments. Only integer
// conversions (%d %i %u %x %X, with flags and width) take an argument and "%%"
// is a percent sign; any other conversion is copied as it stands, so text
// from a data file can never make the formatter read what was not passed.
std::string FormatWithTwoInts(const std::string& format, int a, int b);
