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
#include "core/vector.h"
#include "net/message_channel.h"
#include "net/object_array.h"
#include "net/packet_stream.h"

class CPlayerServer;

// A unit command of a client (packets 0x30..0x3b) as read from the wire. The
// world server decides which of the named units the sending player may
// command.
struct SUnitCommand {
    static constexpr int32_t kMaxUnits = 64;
    uint8_t id = 0;
    std::vector<int32_t> units;  // the named units (one for the single-unit commands)
    int32_t flag = 0;
    CVector point;
    int32_t value = 0;      // 0x31 value, 0x38 value, 0x34/0x35/0x3b byte
    int32_t target = -1;    // target key (0x31, 0x33, 0x36), follow target (0x39)
    int32_t index = 0;      // spell or item index (0x32, 0x33)
    int32_t action = 0;     // 0x36 action code
    int32_t parameter = 0;  // 0x36 parameter
};

// What the server end of the link asks of the world server.
class IServerLinkWorld {
public:
    virtual ~IServerLinkWorld() = default;
    virtual int32_t GetCurrentTick() const = 0;
    virtual int32_t GetGameMode() const = 0;
    virtual bool IsMultiplayerGame() const { return false; }
    // 0x02: the player forgets what its client knows; every update bit is set.
    virtual void ResyncPlayer(CPlayerServer& link) = 0;
    // The name and value of the zone exit; false for an index outside the table.
    virtual bool GetZoneExit(int32_t index, std::string& name, int32_t& value) = 0;
    virtual void WithdrawParty(CPlayerServer& link) = 0;
    virtual void DeployParty(CPlayerServer& link) = 0;
    // 0x04 and 0x05: the party steps out of the zone while its player is on
    // another screen (the camp, an exchange) and back in, each hero where it
    // stood.
    virtual void StepOutForScreen(CPlayerServer& link) { WithdrawParty(link); }
    virtual void StepBackFromScreen(CPlayerServer& link) { DeployParty(link); }
    virtual void CompleteBriefing(CPlayerServer& link, const std::string& text) = 0;
    // A pause request of the link's player; the world decides whether it may.
    virtual void RequestPause(CPlayerServer& link, bool paused) = 0;
    virtual void UnitCommand(CPlayerServer& link, const SUnitCommand& command) = 0;
    // The player's screen and its update bits.
    virtual void SetPlayerScreen(CPlayerServer& link, int32_t screen) = 0;
    virtual int32_t GetPlayerScreen(CPlayerServer& link) = 0;
    virtual void ChangeUpdateBits(CPlayerServer& link, int32_t set, int32_t clear) = 0;
    // The party stream form of a peer: read without reset (0x50), or an
    // uploaded multiplayer party (0x08); false refuses it.
    virtual bool ReadPartyUpdate(CPlayerServer& link, CStream& form) = 0;
    virtual bool TakeUploadedParty(CPlayerServer& link, CStream& form) = 0;
    // The campaign keeps the party of a player leaving for another zone.
    virtual void StorePartyForZoneChange(CPlayerServer& link, const std::string& name, int32_t value) = 0;
    // Whether the party's leading unit stands in the zone and may be
    // commanded; a zone change in battle or briefing needs it.
    virtual bool IsLeaderAvailable(CPlayerServer& link) {
        (void)link;
        return true;
    }
    // The party's leading unit is gone (single player: the client is told).
    virtual void OnHeroLost(CPlayerServer& link) { (void)link; }
    // Adds to the fresh announced set the player's own units, the objects
    // they see and those they are aware of (any order; repeats allowed).
    virtual void CollectKnown(CPlayerServer& link, CObjectArray& out) {
        (void)link;
        (void)out;
    }
};

// An effect as the server end sends it (0x50..0x52). The world's effects
// code their state through an update stream: the full state against their
// reset state (output A) and the change against the state last written
// (output B).
class ILinkEffect {
public:
    virtual ~ILinkEffect() = default;
    // Rewrites both outputs from the current fields once per frame, for an
    // effect that was ever changed; a second call in the same frame keeps
    // them (the change must stay coded against the previous frame's state
    // for every player that is sent it).
    virtual void FlushChanges(int32_t frame) = 0;
    // The update frame of the last change (-1 after a reset).
    virtual int32_t GetChangeStamp() const = 0;
    virtual CMemoryStream& GetFullState() = 0;
    virtual CMemoryStream& GetChangeState() = 0;
};

// The header of an object the server announces (0x40).
struct SObjectCreation {
    int32_t id = -1;
    int32_t classId = 0;
    int32_t prototypeIndex = -1;
    int32_t flags = 0;
    CVector scale;
    std::string name, model, texture1, texture2;
    std::vector<std::string> parts;
    std::string unitText;
    int32_t unitValue = 0;
};

// What the client end of the link asks of the world client, the camera and
// the interface. Every answer of false fails the packet.
class IClientLinkWorld {
public:
    virtual ~IClientLinkWorld() = default;
    // 0x02: the player's announced objects go, the zone loads from the block.
    virtual bool LoadZone(CMemoryStream& block) = 0;
    virtual bool ReadStaticObjects(CMemoryStream& block) = 0;
    virtual const std::string& GetZoneName() const = 0;
    // The camera.
    virtual void SetViewCentre(const CVector& centre) = 0;
    virtual void SetCameraView(float distance, float pitch) = 0;
    virtual void RecallCameraShortcut(int32_t shortcut) = 0;
    virtual void SetCameraAngle(float angle) = 0;
    // The interface.
    virtual void SetMainScreen(int32_t screen, int32_t value) = 0;
    virtual void ForwardKey(int32_t key) = 0;
    virtual void RequestZone(const std::string& name, int32_t value) = 0;
    virtual void UnitNotice(int32_t unitId, int32_t value) = 0;
    virtual void InterfaceCommand(const std::string& text) = 0;
    // Objects of the client world; the state is read from the stream.
    virtual bool CreateObject(const SObjectCreation& header, CMemoryStream& state) = 0;
    virtual bool UpdateObject(int32_t id, CMemoryStream& state) = 0;
    virtual bool RemoveObject(int32_t id) = 0;
    // Units.
    virtual std::vector<int32_t> GetOwnUnits() = 0;
    virtual int32_t GetUnitLevel(int32_t unitId) = 0;
    virtual void ShowFlyingNumber(int32_t unitId, int32_t amount, int32_t kind) = 0;
    virtual void SetVisibleUnits(const std::vector<int32_t>& ids, bool paused, int32_t alert) = 0;
    // Marks: selection and highlight.
    virtual bool IsSelected(int32_t id) = 0;
    virtual bool IsHighlighted(int32_t id) = 0;
    virtual void Select(int32_t id) = 0;
    virtual void SetHighlight(int32_t id, bool on) = 0;
    virtual void ClearSelection() = 0;
    // The environment.
    virtual void SetWeather(int32_t kind, int32_t strength) = 0;
    virtual void SetTime(float hour, float speed) = 0;
    virtual void SetWind(const CVector& direction, float strength) = 0;
    virtual bool ReadWater(CStream& levels) = 0;
    virtual void SetServerValue(int32_t value) = 0;
    virtual void PlayMusic(const std::string& track) = 0;
    // 0x0e: a unit's action report; for kinds other than 3 the world reads
    // the unit's movement order that follows from the stream (false: broken).
    virtual bool ShowUnitAction(int32_t kind, int32_t flag, float x, float y, int32_t actor, CMemoryStream& in) = 0;
    // 0x43: the unit's client part is told of the server's notice.
    virtual void UnitPing(int32_t unitId) = 0;
    // 0x05: the spells, then the items, of the objects handed over next.
    virtual bool ReadDefinitions(CMemoryStream& block) = 0;
    // 0x06: the player takes the objects of the ids; the interface is told.
    virtual void ObjectsReceived(int32_t counter, int32_t flag, const std::vector<int32_t>& ids) = 0;
    // 0x0a, 0x17: the player lets one or every handed object go.
    virtual void DropObject(int32_t id) = 0;
    virtual void DropAllObjects() = 0;
    // 0x0c, 0x14: an item's first value; changed: the player notes it.
    virtual void SetItemValue(int32_t id, int32_t value, bool changed) = 0;
    // 0x0f: the camera looks from one point at the other; fixed or free.
    virtual void CameraLookAt(const CVector& from, const CVector& to, bool fixed) = 0;
    // 0x16: the party member of the unit loses the weapon at the index.
    virtual void RemoveWeapon(int32_t unitId, int32_t index) = 0;
    // 0x09: the active screen learns that the player's hero was lost.
    virtual void HeroLost() = 0;
    // 0x50..0x52: effects of the client world; the state is read from the
    // stream. False fails the packet.
    virtual bool CreateEffect(int32_t key, int32_t classId, CMemoryStream& state) = 0;
    virtual bool UpdateEffect(int32_t key, CMemoryStream& state) = 0;
    virtual bool RemoveEffect(int32_t key) = 0;
    // 0x80, 0x83: the player's party took the server's form.
    virtual void PartyReceived(bool full) = 0;
    // The party is about to go back to the server (0x50 before 0x05): what
    // the player holds is kept first.
    virtual void PartyReturning() {}
    // 0x81, 0x82 of a quest variable ("q." and more): value 0 for removal.
    virtual void QuestNotify(const std::string& name, float value) = 0;
    // The keys of the client world's items whose condition is below their
    // maximum: the player's changed items after a full party (0x80).
    virtual std::vector<int32_t> GetChangedItemKeys() { return {}; }
    // Whether the client plays in a multiplayer session.
    virtual bool IsMultiplayer() { return false; }
    // 0x07: the briefing screen (3) lets the world prepare the briefing; the
    // interface selects or deselects each own unit by its selected flag (in
    // multiplayer the session also notes the player's current unit); in
    // multiplayer the session's constructor intros are brought up to date.
    virtual void PrepareBriefing() {}
    virtual void OnOwnUnit(int32_t unitId) { (void)unitId; }
    virtual void UpdateConstructorIntros() {}
    // A unit joined the local player or left it (the player's unit hook);
    // the world tells the interface which of the two.
    virtual void OnUnitsChanged(CGameObject* unit) { (void)unit; }
};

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
    // The server's party form (0x80 with reset, 0x83 without); false leaves
    // the party as it was.
    virtual bool ReadParty(CStream& form, bool reset) {
        (void)form;
        (void)reset;
        return false;
    }
    // The full form (0x80) of a multiplayer game: the party's game-state
    // variables keep the values they had before the read.
    virtual bool ReadPartyKeepingVariables(CStream& form) { return ReadParty(form, true); }
    // The player's changed items become the items of the keys.
    virtual void SetChangedItems(const std::vector<int32_t>& keys) { (void)keys; }

    // Server end.
    // Takes the party for a fresh login by the server's accept mode; false
    // refuses the login.
    virtual bool TakePartyForLogin(int32_t campaignKey) {
        (void)campaignKey;
        return true;
    }
    // Appends the party packet (0x80) to the outgoing stream.
    virtual void WritePartyPacket(CStream& out) { (void)out; }
    // The party's stream form without its full contents (0x83).
    virtual void WritePartyUpdate(CStream& out) { (void)out; }
    // The definitions of objects handed to the player (0x05): first the
    // spells the objects carry, then the objects, each entry u8 1, key,
    // class id, prototype index and the object's stream form, each list
    // closed by u8 0.
    virtual void WriteDefinitions(const std::vector<CGameObject*>& objects, CStream& out) {
        (void)objects;
        out.WriteUInt8(0);
        out.WriteUInt8(0);
    }
    // The counter value sent with handed objects (0x06).
    virtual int32_t GetObjectCounter() { return 0; }
    // An item's first value as its changes are sent (0x0c, 0x14).
    virtual int32_t GetItemValue(CGameObject* item) {
        (void)item;
        return 0;
    }
    // The refusal text for a wrong client version, as a format with two
    // integer conversions (empty when the message base has none).
    virtual std::string GetWrongVersionText() { return {}; }
    // The party's game-state variables.
    virtual float GetPartyVariable(const std::string& name) {
        (void)name;
        return 0.0f;
    }
    virtual void SetPartyVariable(const std::string& name, float value) {
        (void)name;
        (void)value;
    }
    virtual void DeletePartyVariable(const std::string& name) { (void)name; }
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

// Credentials the client sends in its login record: the protocol's fixed
// login name, the same for every player, and a password text the server
// reads but never compares. The password comes from the settings; the
// default is the text every client has always sent.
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
    // protocol turns them into packets. Its announced objects go: the link
    // forgets what it told; a unit joined or left it; a new channel starts
    // the link afresh; the channel goes: the link closes first.
    virtual void OnObjectsReleased() { ClearKnown(); }
    virtual void OnUnitsChanged(CGameObject* unit) { OnOwnUnit(unit); }
    virtual void OnChannelSet() { Reset(); }
    virtual void OnChannelClosing() { Disconnect(); }
    virtual void OnObjectsGiven(const std::vector<CGameObject*>& objects, int32_t flag) {
        (void)objects;
        (void)flag;
    }
    virtual void OnObjectsTakenBack() {}
    virtual void OnHandedObjectRemoved(CGameObject* object) { (void)object; }
    virtual void OnChangedItemsPurged() {}
    virtual void OnItemChanged(CGameObject* item) { (void)item; }
    // The weapon in a slot of one of the player's units broke.
    virtual void OnWeaponBroken(int32_t unitId, int32_t slot) {
        (void)unitId;
        (void)slot;
    }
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
    // A unit joined the player or left it: the client world tells the
    // interface's top screen, and the session whether the hero is held.
    void OnOwnUnit(CGameObject* unit) override;
    int Receive() override;
    int Flush() override;
    int Dispatch();

    CMemoryStream& Incoming() override { return m_in; }
    CMemoryStream& Outgoing() override { return m_out; }
    // Puts the packets of the stream at the end of the message being
    // dispatched, keeping the read position: they are handled after the
    // packets of the message, within the same dispatch. The world client
    // appends the static objects of its zone this way while it loads it.
    void AppendIncoming(const CMemoryStream& packets);
    void SetSendPartyWithLogin(bool on) { m_sendPartyWithLogin = on; }
    void SetReplay(bool on) { m_replay = on; }
    bool IsReplay() const { return m_replay; }
    void SetCredentials(LinkCredentials credentials) { m_credentials = std::move(credentials); }
    // The world client the packets are applied to (none: packets that need
    // it fail).
    void SetWorld(IClientLinkWorld* world) { m_world = world; }
    // The screen the server last put the player on, and the one before.
    int32_t GetScreen() const { return m_screen; }
    int32_t GetPreviousScreen() const { return m_previousScreen; }
    const std::vector<int32_t>& GetVisibleUnits() const { return m_visibleUnits; }
    const std::vector<int32_t>& GetVisibleChests() const { return m_visibleChests; }

    // Command senders (each appends one packet).
    void SendMoveCommand(const std::vector<int32_t>& units, int32_t flag, const CVector& point, bool second = false);
    void SendTargetCommand(const std::vector<int32_t>& units, int32_t flag, int32_t value, int32_t target);
    void SendUseAtPoint(int32_t index, int32_t unit, const CVector& point, uint8_t flag);
    void SendUseOnTarget(int32_t index, int32_t unit, int32_t target, uint8_t flag);
    void SendUnitByte(uint8_t id, int32_t unit, uint8_t value);  // 0x34, 0x35, 0x3b
    void SendAction(const std::vector<int32_t>& units, int32_t flag, int32_t action, int32_t parameter, int32_t target);
    void SendFollow(int32_t unit, int32_t target);
    void SendUnitValue(int32_t unit, int32_t value);  // 0x38
    void SendPause(bool paused);
    // The party without its full contents (0x50).
    void SendParty();
    // After leaving the zone (state 3): the party goes back with 0x05 and
    // the link returns to state 2. Zone packets do this first themselves.
    void ConfirmParty();
    void SendZoneExit(int32_t index);
    void LeaveZone(int32_t value);
    void SendZoneChange(const std::string& name, int32_t value);
    void SendBriefingEnd(const std::string& text);
    void SendReady();
    // The flying number of an amount for a unit of the level.
    static int32_t FlyingNumber(float amount, int32_t level);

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
    void InstallWorldHandlers();
    void InstallItemHandlers();
    void RecordIncoming();

    IClientLinkWorld* m_world = nullptr;
    int32_t m_screen = 0;
    int32_t m_previousScreen = 0;
    std::vector<int32_t> m_visibleUnits;
    std::vector<int32_t> m_visibleChests;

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

    // The world server this link carries commands to (none: commands and
    // state changes that need it fail the message).
    void SetWorld(IServerLinkWorld* world) { m_world = world; }
    IServerLinkWorld* GetWorld() const { return m_world; }

    // Senders of the world's state; each appends one packet.
    void SendWeather(int32_t kind, int32_t strength);                       // 0x70
    void SendTime(float hour, float speed);                                 // 0x71
    void SendWind(const CVector& direction, float strength);                // 0x72
    void SendWater(CMemoryStream& levels);                                  // 0x73
    void SendMainScreen(int32_t screen, int32_t tick);                      // 0x07
    void SendZoneDescription(CMemoryStream& block);                         // 0x02
    void SendViewPosition(const CVector& position, float heading, int32_t mode);  // 0x04
    void SendCameraMove(const CVector& from, const CVector& to, uint8_t mode);    // 0x0f
    void SendZoneRequest(const std::string& name, int32_t value);           // 0x08
    void SendPartyVariable(const std::string& name, float value);           // 0x81
    // Raises the variable to the larger of its value and the given one and
    // sends it only when it changed.
    void RaisePartyVariable(const std::string& name, float value);
    void DeletePartyVariable(const std::string& name);                      // 0x82
    void SendParty();                                                       // 0x80
    void SendServerValue(int32_t value);                                    // 0x12
    void SendCommand(const std::string& text);                              // 0x13
    void SendMusic(const std::string& track);                               // 0x0d
    void SendExperience(float amount);                                      // 0x15
    void SendUnitExperience(int32_t unitId, float amount);                  // 0x18
    void SendObjectMark(uint8_t command, int32_t objectId);                 // 0x19
    void SendWeaponRemoved(int32_t unitId, int32_t weaponIndex);            // 0x16
    void SendVisibility(bool paused, const std::vector<int32_t>& announced, int32_t alert,
                        const std::vector<int32_t>& lootChests);             // 0x60
    void SendPartyUpdate();                                                 // 0x83
    void SendDefinitions(CMemoryStream& block);                             // 0x05
    // Effects of the world (each implements ILinkEffect; others are
    // skipped). New ones (0x50): key, class id and the full state. Changes
    // (0x51): the key and the change of each effect changed in this frame.
    // Removals (0x52): the keys.
    void SendEffects(const CObjectArray& effects, int32_t frame);
    void SendEffectChanges(const CObjectArray& effects, int32_t frame);
    void SendEffectRemovals(const std::vector<int32_t>& keys);
    // Pairs (id, value) of the items, closed by -1.
    void SendItemValues(const std::vector<std::pair<int32_t, int32_t>>& items);  // 0x0c
    void ItemChanged(int32_t itemId, int32_t value);                        // 0x14
    void RemoveItem(int32_t objectId);                                      // 0x0a
    void SendNotice17();                                                    // 0x17
    // Hands objects to the client (state 1 only): their definitions (0x05),
    // then the counter value, the flag and their ids (0x06).
    void AddObject(const std::vector<CGameObject*>& objects, int32_t flag);
    // The party's leading unit is gone: the client learns it (0x09), then
    // the leader's notice 255 (0x0b).
    void SendHeroLost(int32_t leaderKey);

    // What the owning player tells its link end.
    void OnObjectsGiven(const std::vector<CGameObject*>& objects, int32_t flag) override { AddObject(objects, flag); }
    void OnObjectsTakenBack() override {
        if (m_state != kNotLoggedIn && m_state != kClosed) SendNotice17();
    }
    void OnHandedObjectRemoved(CGameObject* object) override;
    void OnItemChanged(CGameObject* item) override;
    // The client's party member loses the weapon (0x16).
    void OnWeaponBroken(int32_t unitId, int32_t slot) override {
        if (m_state != kNotLoggedIn && m_state != kClosed) SendWeaponRemoved(unitId, slot);
    }
    // A closed link is not closed again.
    void OnChannelClosing() override {
        if (m_state != kClosed) Disconnect();
    }
    // A script's events reach the client as the server value (0x12) and the
    // interface command (0x13); the event number stays on the server.
    void SendScriptEvent(int32_t event, int32_t value) override {
        (void)event;
        SendServerValue(value);
    }
    void SendScriptTextEvent(int32_t event, const std::string& text) override {
        (void)event;
        SendCommand(text);
    }

    // The player leaves for another zone (state 1 only): the party goes with
    // it, the link closes after 0x08.
    void ChangeZone(const std::string& name, int32_t value);

    // The view centre: the last placement, x and y from every client 0x40.
    const CVector& GetViewPosition() const { return m_view; }
    void SetViewPosition(const CVector& view) { m_view = view; }
    int32_t GetViewOverride() const { return m_viewOverride; }
    void SetViewOverride(int32_t value) { m_viewOverride = value; }
    bool IsDeployed() const { return m_deployed != 0; }
    void SetDeployed(bool on) { m_deployed = on ? 1 : 0; }
    // What the client was last told about (the world server diffs against them).
    CObjectArray& KnownObjects() { return m_knownObjects; }
    CObjectArray& KnownEffects() { return m_knownEffects; }
    // Forgets what the client was told, the pinned objects and the announced
    // set.
    void ClearKnown() override;

    // The announced set: every object the client knows this step, sorted by
    // key, one reference each. Pinned objects stay in it besides the
    // player's own units.
    const CObjectArray& AnnouncedObjects() const { return m_announced; }
    const CObjectArray& PinnedObjects() const { return m_pinned; }
    bool IsObjectKnown(const CGameObject* object) const;
    void PinObject(CGameObject* object);
    void ClearPinned();
    // The key of the unit the player's possession holds (-1 none).
    int32_t GetPossessedUnit() const { return m_possessed; }
    void SetPossessedUnit(int32_t key) { m_possessed = key; }
    // The announced set becomes the objects (sorted and made unique here).
    void SetAnnounced(CObjectArray& objects);
    // Rebuilds the announced set once per step: the pinned objects and,
    // unless the view is overridden, what the world collects for the
    // player's units. An override lasts for one rebuild.
    void UpdateKnown();
    // The object leaves the client (0x42 when it was sent), the known
    // array, the pinned objects and the announced set.
    void RemoveObject(CGameObject* object);
    // The party is sent again when the countdown runs out (multiplayer).
    int32_t GetResendCountdown() const { return m_resendCountdown; }
    void SetResendCountdown(int32_t value) { m_resendCountdown = value; }
    bool IsResendSuppressed() const { return m_resendSuppressed != 0; }
    void SetResendSuppressed(bool on) { m_resendSuppressed = on ? 1 : 0; }
    void DrawResendCountdown();
    // The zone name and value of the last zone change.
    const std::string& GetZoneChangeName() const { return m_zoneName; }
    int32_t GetZoneChangeValue() const { return m_zoneValue; }

private:
    void InstallHandlers();
    void InstallCommandHandlers();

    CPacketStream m_out;
    uint8_t m_remarksOff = 0;
    IServerLinkWorld* m_world = nullptr;
    int32_t m_viewOverride = -1;
    CVector m_view;
    uint8_t m_deployed = 0;
    CObjectArray m_knownObjects;
    CObjectArray m_knownEffects;
    CObjectArray m_pinned;
    CObjectArray m_announced;
    int32_t m_possessed = -1;
    int32_t m_resendSuppressed = 0;
    int32_t m_resendCountdown = 900;
    std::string m_zoneName;
    int32_t m_zoneValue = 0;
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
// Server to client.
constexpr uint8_t kZoneDescription = 0x02;
constexpr uint8_t kStaticObjects = 0x03;
constexpr uint8_t kViewPlacement = 0x04;
constexpr uint8_t kDefinitions = 0x05;
constexpr uint8_t kObjectsReceived = 0x06;
constexpr uint8_t kMainScreen = 0x07;
constexpr uint8_t kZoneChange = 0x08;
constexpr uint8_t kHeroLost = 0x09;
constexpr uint8_t kObjectTaken = 0x0A;
constexpr uint8_t kItemValues = 0x0C;
constexpr uint8_t kMusic = 0x0D;
constexpr uint8_t kCamera = 0x0F;
constexpr uint8_t kServerValue = 0x12;
constexpr uint8_t kCommand = 0x13;
constexpr uint8_t kItemValue = 0x14;
constexpr uint8_t kExperience = 0x15;
constexpr uint8_t kWeaponRemoved = 0x16;
constexpr uint8_t kAllObjectsTaken = 0x17;
constexpr uint8_t kUnitExperience = 0x18;
constexpr uint8_t kObjectMark = 0x19;
constexpr uint8_t kCreateObject = 0x40;
constexpr uint8_t kUpdateObject = 0x41;
constexpr uint8_t kRemoveObject = 0x42;
constexpr uint8_t kCreateEffect = 0x50;
constexpr uint8_t kUpdateEffect = 0x51;
constexpr uint8_t kRemoveEffect = 0x52;
constexpr uint8_t kVisibility = 0x60;
constexpr uint8_t kWeather = 0x70;
constexpr uint8_t kTime = 0x71;
constexpr uint8_t kWind = 0x72;
constexpr uint8_t kWater = 0x73;
constexpr uint8_t kParty = 0x80;
constexpr uint8_t kPartyVariable = 0x81;
constexpr uint8_t kPartyVariableGone = 0x82;
constexpr uint8_t kPartyUpdate = 0x83;
// Client to server.
constexpr uint8_t kZoneExit = 0x03;
constexpr uint8_t kLeaveZone = 0x04;
constexpr uint8_t kReturnToZone = 0x05;
constexpr uint8_t kZoneByName = 0x06;
constexpr uint8_t kBriefingEnd = 0x07;
constexpr uint8_t kReady = 0x09;
constexpr uint8_t kPause = 0x10;
constexpr uint8_t kMove = 0x30;
constexpr uint8_t kTarget = 0x31;
constexpr uint8_t kUseAtPoint = 0x32;
constexpr uint8_t kUseOnTarget = 0x33;
constexpr uint8_t kUnitOption = 0x34;
constexpr uint8_t kMoveMode = 0x35;
constexpr uint8_t kAction = 0x36;
constexpr uint8_t kNeverValid = 0x37;
constexpr uint8_t kUnitValue = 0x38;
constexpr uint8_t kFollow = 0x39;
constexpr uint8_t kMove2 = 0x3A;
constexpr uint8_t kBehaviourMode = 0x3B;
constexpr uint8_t kPartyReturn = 0x50;
// Update bits of a player.
constexpr int32_t kUpdateZone = 1;
constexpr int32_t kUpdateWeather = 2;
constexpr int32_t kUpdateTime = 4;
constexpr int32_t kUpdateWind = 8;
constexpr int32_t kUpdateScreen = 0x10;
constexpr int32_t kUpdateWater = 0x20;
}  // namespace link_packets

// Formats a refusal text from data with two integer arguments. Only integer
// conversions (%d %i %u %x %X, with flags and width) take an argument and "%%"
// is a percent sign; any other conversion is copied as it stands, so text
// from a data file can never make the formatter read what was not passed.
std::string FormatWithTwoInts(const std::string& format, int a, int b);
