#pragma once
// The local player of this process: the client end of the player link to the
// in-process world server over a linked pair of queue channels, stepped as
// the world client's segment. Until the world client exists it also stands in
// for the client world behind the link: it keeps what the game flow, the
// console and the shell ask of it (the zone's name, the party the server
// sends, the server's zone changes, which go to the game flow as requests)
// and answers "ready" to each zone description so that the party is
// deployed, takes in the zone's static objects with each zone description,
// and keeps the keys of the objects and the client's effect table (the
// effects the server announces, with their state); drawing, camera and
// interface packets are taken and dropped.
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/shell_services.h"
#include "net/message_channel.h"
#include "net/player_link.h"
#include "rpg/player.h"
#include "world/world_effects_client.h"

class CWorldServerService;

class CLocalPlayerService : public IWorldClientService, public IClientLinkWorld {
public:
    explicit CLocalPlayerService(CWorldServerService& server);
    ~CLocalPlayerService() override;

    // IWorldClientService
    void Destroy() override;
    bool IsLinkLost() override;
    bool IsLoggedIn() override;
    bool HasServerFrame() override;
    int32_t GetServerFrameCount() override;
    bool Segment() override;
    // Drops the old channel and connects the local player to the world
    // server's local connection point through a new queue pair.
    void ConnectLocal() override;
    void ClearSendPartyWithLogin() override { m_client.SetSendPartyWithLogin(false); }
    std::optional<std::vector<std::pair<std::string, double>>> GetLocalVariables() override;

    void SetSendPartyWithLogin(bool on) { m_client.SetSendPartyWithLogin(on); }
    // Drops the old channel and plays the recording back through a fresh
    // link, one recorded message per segment; false (no channel) when the
    // file does not open.
    bool ConnectRecording(const std::filesystem::path& file);
    void SetReplay(bool on) { m_client.SetReplay(on); }
    bool IsReplay() const { return m_client.IsReplay(); }
    // Records the messages the link receives into the file.
    bool StartRecording(const std::filesystem::path& file) { return m_client.StartRecording(file); }
    void StopRecording() { m_client.StopRecording(); }
    bool IsRecording() const { return m_client.IsRecording(); }
    bool IsChannelConnected();
    // Lets the channel go (the link stays, without a channel).
    void DropLink() { m_player.ReleaseLink(); }
    void SendZoneChange(const std::string& name, int32_t value) { m_client.SendZoneChange(name, value); }
    // The party the local player brings (sent with the login when asked).
    void SetParty(const CParty& party) { m_player.SetParty(party); }
    const CParty& GetParty() const { return m_player.GetParty(); }
    CParty& Party() { return m_player.GetParty(); }
    // The client end of the local player's link.
    CPlayerClient& Client() { return m_client; }
    // Where the server's zone changes go (the game flow's zone request).
    void SetZoneRequestHandler(std::function<void(const std::string&, int32_t)> handler) {
        m_zoneRequest = std::move(handler);
    }
    // Orders every unit of the local party to walk to the point; false when
    // the player is not in a zone or has no unit.
    bool OrderPartyMove(float x, float y) override;
    // Connects the local player to a world server elsewhere through a channel
    // of the client session (its pipe to the host).
    void ConnectRemote(CMessageChannel* channel);
    // What a multiplayer game hears of the link: each zone loaded and each
    // party received.
    void SetSessionHandlers(std::function<void()> zoneLoaded, std::function<void()> partyReceived) {
        m_zoneLoaded = std::move(zoneLoaded);
        m_partyReceived = std::move(partyReceived);
    }
    // The interface's exit order: the server checks the index against the
    // zone's exits and moves the party on.
    bool SendZoneExit(int32_t index) override;
    int32_t GetZoneDescriptions() const { return m_descriptions; }
    const CClientEffectTable& GetEffects() const { return m_effects; }

    // IClientLinkWorld
    bool LoadZone(CMemoryStream& block) override;
    bool ReadStaticObjects(CMemoryStream&) override { return true; }
    const std::string& GetZoneName() const override { return m_zoneName; }
    void SetViewCentre(const CVector& centre) override { m_view = centre; }
    void SetCameraView(float, float) override {}
    void RecallCameraShortcut(int32_t) override {}
    void SetCameraAngle(float) override {}
    void SetMainScreen(int32_t, int32_t) override {}
    void ForwardKey(int32_t) override {}
    void RequestZone(const std::string& name, int32_t value) override;
    void UnitNotice(int32_t, int32_t) override {}
    void InterfaceCommand(const std::string&) override {}
    // The keys of the objects the server announced and has not taken away;
    // their state is not kept.
    bool CreateObject(const SObjectCreation& header, CMemoryStream&) override {
        m_objects.insert(header.id);
        return true;
    }
    bool UpdateObject(int32_t, CMemoryStream&) override { return true; }
    bool RemoveObject(int32_t id) override {
        m_objects.erase(id);
        return true;
    }
    const std::set<int32_t>& GetAnnouncedObjects() const { return m_objects; }
    std::vector<int32_t> GetOwnUnits() override;
    int32_t GetUnitLevel(int32_t) override { return 1; }
    void ShowFlyingNumber(int32_t, int32_t, int32_t) override {}
    void SetVisibleUnits(const std::vector<int32_t>&, bool, int32_t) override {}
    bool IsSelected(int32_t) override { return false; }
    bool IsHighlighted(int32_t) override { return false; }
    void Select(int32_t) override {}
    void SetHighlight(int32_t, bool) override {}
    void ClearSelection() override {}
    void SetWeather(int32_t, int32_t) override {}
    void SetTime(float, float) override {}
    void SetWind(const CVector&, float) override {}
    bool ReadWater(CStream& levels) override;
    void SetServerValue(int32_t) override {}
    void PlayMusic(const std::string&) override {}
    bool ShowUnitAction(int32_t kind, int32_t flag, float x, float y, int32_t actor, CMemoryStream& in) override;
    void UnitPing(int32_t) override {}
    bool ReadDefinitions(CMemoryStream&) override { return true; }
    void ObjectsReceived(int32_t, int32_t, const std::vector<int32_t>&) override {}
    void DropObject(int32_t) override {}
    void DropAllObjects() override {}
    void SetItemValue(int32_t, int32_t, bool) override {}
    void CameraLookAt(const CVector&, const CVector&, bool) override {}
    // The party member of the unit loses the weapon at the index.
    void RemoveWeapon(int32_t unitId, int32_t index) override;
    void HeroLost() override {}
    bool CreateEffect(int32_t key, int32_t classId, CMemoryStream& state) override {
        return m_effects.Create(key, classId, state);
    }
    bool UpdateEffect(int32_t key, CMemoryStream& state) override { return m_effects.Update(key, state); }
    bool RemoveEffect(int32_t key) override { return m_effects.Remove(key); }
    void PartyReceived(bool) override {
        if (m_partyReceived) m_partyReceived();
    }
    void QuestNotify(const std::string&, float) override {}

private:
    void CloseChannel();

    CWorldServerService& m_server;
    CPlayer m_player;
    CPlayerClient m_client{&m_player};
    std::function<void(const std::string&, int32_t)> m_zoneRequest;
    std::function<void()> m_zoneLoaded;
    std::function<void()> m_partyReceived;
    std::string m_zoneName;
    CVector m_view;
    CClientEffectTable m_effects;
    std::set<int32_t> m_objects;
    bool m_readyDue = false;
    bool m_lost = false;
    int32_t m_descriptions = 0;
};
