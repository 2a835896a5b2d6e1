#pragma once
// The shell's world client service over the program's one client world
// (CWorldClient): made and set up at start-up, attached to the device once it
// is up, stepped once per client tick. Its local player's link ends in the
// client world, over a queue pair to the world server of this process, a
// recording played back, or a session's pipe to a host elsewhere; the game
// flow's connections, the console's ground order and zone exit and the
// session handlers go through it.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/shell_services.h"
#include "app/sound_service.h"
#include "app/zone_music.h"
#include "client/world_client.h"
#include "core/random.h"
#include "party/player.h"

class CWorldServerService;

class CWorldClientService : public IWorldClientService {
public:
    explicit CWorldClientService(CWorldServerService& server);
    ~CWorldClientService() override;

    // IWorldClientService
    // The client's settings come from the program's, then the client world
    // is made.
    bool Create() override;
    void Destroy() override;
    uint32_t GetFlags() override { return m_client.GetFlags(); }
    void ClearFlags(uint32_t flags) override { m_client.SetFlags(m_client.GetFlags() & ~flags); }
    bool IsLinkLost() override { return m_client.IsLinkLost(); }
    bool IsLoggedIn() override { return m_client.IsLoggedIn(); }
    bool HasServerFrame() override { return m_client.HasIncoming(); }
    int32_t GetServerFrameCount() override { return m_client.CountIncoming(); }
    // One client tick, then the music's.
    bool Segment() override;
    bool IsPaused() override { return m_client.IsPaused(); }
    void SetInterpolationFraction(float fraction) override { m_client.SetTickFraction(fraction); }
    uint32_t GetFrameCounter() override { return static_cast<uint32_t>(m_client.GetTick()); }
    // The local player joins the world server of this process.
    void ConnectLocal() override;
    void ClearSendPartyWithLogin() override { SetSendPartyWithLogin(false); }
    // The client world meets the started device.
    void CreateHitPointNumbers() override;
    uint32_t GetStatisticsFlags() override { return static_cast<uint32_t>(m_client.GetStatisticsFlags()); }
    void SetStatisticsFlags(uint32_t flags) override;
    std::optional<std::vector<std::pair<std::string, double>>> GetLocalVariables() override;
    std::vector<std::string> GetManagerOverlayKeys() override { return m_client.GetManagerStatisticsKeys(); }
    // The interface's ground order: every unit of the local party walks to
    // the point; false when the player is not in a zone or its first hero
    // does not stand there (yet).
    bool OrderPartyMove(float x, float y) override;
    // The interface's zone exit: the server checks the index against the
    // zone's exits and moves the party on.
    bool SendZoneExit(int32_t index) override;

    // What the game flow connects and records.
    void SetSendPartyWithLogin(bool on);
    // Plays the recording back through a fresh link, one recorded message
    // per segment; false (no channel) when the file does not open.
    bool ConnectRecording(const std::filesystem::path& file);
    // The local player joins a world server elsewhere through a session's pipe.
    void ConnectRemote(CMessageChannel* channel);
    void SetReplay(bool on);
    bool IsReplay() const;
    bool StartRecording(const std::filesystem::path& file);
    void StopRecording();
    bool IsChannelConnected();
    // Lets the channel go (the link stays, without a channel).
    void DropLink() { m_client.Disconnect(); }
    void SendZoneChange(const std::string& name, int32_t value);
    // The party the local player brings (sent with the login when asked).
    void SetParty(const CParty& party);
    CParty& Party();
    // Where the server's zone changes go (the game flow's zone request), and
    // what a multiplayer game hears of the link: each zone loaded, and each
    // party received or about to go back to the server.
    void SetZoneRequestHandler(std::function<void(const std::string&, int32_t)> handler) {
        m_client.SetZoneRequestHandler(std::move(handler));
    }
    void SetSessionHandlers(std::function<void()> zoneLoaded, std::function<void()> storeParty) {
        m_sessionZoneLoaded = std::move(zoneLoaded);
        m_client.SetPartyStoreHandler(std::move(storeParty));
    }
    // The music that follows the menus, the zones and the fights (made with
    // the client world).
    void SetZoneMusic(CZoneMusic* music) { m_music = music; }
    CZoneMusic* GetZoneMusic() const { return m_music; }
    void SetMultiplayerQuery(std::function<bool()> query) { m_client.SetMultiplayerQuery(std::move(query)); }

    CWorldClient& Client() { return m_client; }
    CUnitNoticeAcks& UnitAcks() { return m_acks; }

private:
    CWorldServerService& m_server;
    // The terrain's own generator (made before the client world that uses
    // it): its ambient sounds and tile animation leave the world server's
    // random sequence alone.
    CRandom m_terrainRandom;
    CWorldClient m_client;
    // The units' spoken answers: what the battle display has them say of the
    // server's notices, its own events and the scripts' named lines.
    CUnitNoticeAcks m_acks;
    std::function<void()> m_sessionZoneLoaded;
    CZoneMusic* m_music = nullptr;
    // The party kept while the client world has no local player (before
    // Create and after Destroy).
    CParty m_noParty;
};
