#include "app/world_client_service.h"

#include "app/debug_channels.h"
#include "app/game_settings.h"
#include "app/screen_text_output.h"
#include "app/world_server_service.h"
#include "audio/movie_player.h"
#include "client/client_settings.h"
#include "client/hit_points.h"
#include "effects/client_effects.h"
#include "gfx/texture_manager.h"
#include "gfx/visualizator.h"
#include "terrain/prints_database.h"
#include "terrain/sky.h"
#include "terrain/terrain.h"
#include "terrain/terrain_pages.h"
#include "terrain/terrain_prints.h"
#include "terrain/terrain_sound_player.h"
#include "units/unit_client.h"
#include "world/zone_list.h"

namespace {

constexpr int32_t kFirstClientLoadingFrame = 8;
constexpr int32_t kLastClientLoadingFrame = 11;
constexpr uint32_t kTerrainSeed = 0x7E44Au;

} // namespace

CWorldClientService::CWorldClientService(CWorldServerService& server) : m_server(server) {
    m_client.SetZoneLoadedHandler([this] {
        if (m_sessionZoneLoaded) m_sessionZoneLoaded();
        // The last steps of the loading picture, then it closes.
        for (int32_t frame = kFirstClientLoadingFrame; frame <= kLastClientLoadingFrame; ++frame)
            ShowProgressMovie(frame);
        CloseProgressMovie();
        if (m_music) m_music->OnZoneLoaded(m_client.GetZoneName(), m_client.GetLightMode() == 1, g_ZoneList);
    });
    // A script's track plays over the zone's music.
    m_client.SetMusicTrackHandler([this](const std::string& track) {
        if (m_music && m_music->IsCreated()) m_music->Music().PlayTrack(track);
    });
}

bool CWorldClientService::Segment() {
    const bool stepped = m_client.Segment() != 0;
    if (m_music) m_music->OnTick(m_client.GetCombatState());
    return stepped;
}

CWorldClientService::~CWorldClientService() {
    CUnitClientSpecific::SetServerWorld(nullptr);
    m_client.Destroy();
}

bool CWorldClientService::Create() {
    const CGameSettings& settings = g_GameSettings;
    SWorldClientSettings& client = ClientSettings();
    client.textures.textureQuality = settings.textureQuality;
    client.textures.mipmapping = settings.mipmapping;
    client.audioSFX = settings.audioSFX;
    client.audioSpeech = settings.audioSpeech;
    client.audioStreaming = settings.audioStreaming;
    client.bloodprintsRelight = settings.enableBloodprintsRelight;
    client.enableBloodprints = settings.enableBloodprints;
    client.enableFootprints = settings.enableFootprints;
    client.enableFireprints = settings.enableFireprints;
    client.relightInterval = settings.shadowLightingFreq;
    client.drawFlyingHitPoints = settings.drawFlyingHP;
    client.fogDayStartDistance = settings.fogDayStartDistance;
    client.fogNightStartDistance = settings.fogNightStartDistance;
    client.farClipDistance = settings.farClipDistance;
    client.enableWaterWaves = settings.enableWaterWaves;
    client.enableSelfShadowing = settings.enableSelfShadowing;
    client.terrainLightingFreq = settings.terrainLightingFreq;
    client.defaultWindForce = settings.defaultWindForce;
    client.drawVisibleOnly = settings.drawVisibleOnly;
    client.selectionType = settings.selectionType;
    client.lod1 = settings.lod1;
    client.lod2 = settings.lod2;
    client.credentials.password = settings.loginPassword;
    m_client.SetOverlayRemover([](const std::string& key) { GetScreenTextOutput().RemoveText(key); });
    // Until the interface shows messages, a link broken by a packet that
    // does not parse says so on the console.
    m_client.SetLinkErrorHandler([](const std::string& text) {
        std::string line = text;
        while (!line.empty() && line.back() == '\n') line.pop_back();
        ConsolePrint(line);
    });
    // The client world's terrain takes its tile pages from the client
    // world's own texture manager, plays its ambient sounds through the
    // program's sound manager at the client world's hour, and draws its
    // random numbers from a generator of its own.
    m_terrainRandom.Reset();
    m_terrainRandom.InitWithSeed(kTerrainSeed);
    SWorldClientMakers makers;
    // Prints take their parameters from the prints database loaded at start-up.
    makers.prints = [this] { return std::make_unique<CTerrainPrints>(m_client, GetPrintsDatabase()); };
    makers.terrain = [this] {
        auto terrain = std::make_unique<CTerrain>();
        terrain->AdoptTexturePages(std::make_unique<CTerrainTexturePages>(
            [this] { return dynamic_cast<CTextureManager*>(m_client.GetTextureManager()); }));
        terrain->AdoptSoundPlayer(
            std::make_unique<CTerrainSoundPlayer>(GetSoundManager, [this] { return m_client.GetHour(); }));
        terrain->SetRandom(&m_terrainRandom);
        return terrain;
    };
    // The floating numbers are made once the device is attached, with the
    // texture "numbers" of the client world's texture manager.
    makers.hitPoints = [this] {
        auto numbers = std::make_unique<CFlyingHitPoints>(m_client);
        numbers->AttachTexture(dynamic_cast<CTextureManager*>(m_client.GetTextureManager()));
        return numbers;
    };
    // The sky dome is made once the device is attached, from the figure
    // archives of the client world.
    makers.sky = [this] {
        auto sky = std::make_unique<CSkyRecord>();
        sky->Create(m_client);
        return sky;
    };
    makers.particles = [this] { return std::make_unique<CClientParticles>(m_client); };
    makers.lightning = [this] { return std::make_unique<CClientLightning>(m_client); };
    makers.fog = [this] { return std::make_unique<CClientVisibilityFog>(m_client); };
    makers.weather = [this] { return std::make_unique<CClientWeather>(m_client); };
    CWorldClient::SetMakers(std::move(makers));
    m_client.Create();
    // The music is made with the client world: the menus ask for their
    // theme before any zone is loaded.
    if (m_music && !m_music->IsCreated()) m_music->Create();
    return true;
}

void CWorldClientService::Destroy() { m_client.Destroy(); }

void CWorldClientService::CreateHitPointNumbers() { m_client.AttachDevice(GetD3DVisualizator().GetDevice()); }

void CWorldClientService::ConnectLocal() {
    CWorldServer& server = m_server.Server();
    // A unit of this machine that speaks marks the world server's copy of it.
    CUnitClientSpecific::SetServerWorld(&server);
    m_client.ConnectLocal(*server.GetLocalConnections());
}

void CWorldClientService::SetStatisticsFlags(uint32_t flags) {
    for (int32_t bit : {CWorldClient::kFrameRateStatistics, CWorldClient::kGeometryStatistics,
                        CWorldClient::kManagerStatistics, CWorldClient::kWorldStatistics}) {
        if (flags & static_cast<uint32_t>(bit)) m_client.EnableStatistics(bit);
        else if (m_client.GetStatisticsFlags() & bit) m_client.DisableStatistics(bit);
    }
}

std::optional<std::vector<std::pair<std::string, double>>> CWorldClientService::GetLocalVariables() {
    std::vector<std::pair<std::string, double>> vars;
    Party().Vars().ForEach([&](const std::string& name, float value) { vars.emplace_back(name, value); });
    return vars;
}

bool CWorldClientService::OrderPartyMove(float x, float y) {
    const std::vector<int32_t> units = m_client.GetOwnUnits();
    CPlayerClient* link = m_client.GetPlayerClient();
    if (units.empty() || !link || !m_client.IsLoggedIn() || !IsChannelConnected()) return false;
    // The party's keys are known from the login on, its heroes stand in the
    // zone only once the server has deployed them: an order before that
    // would be dropped by the server without a word.
    if (!m_client.GetUnit(units.front())) return false;
    link->SendMoveCommand(units, 0, CVector(x, y, 0.0f));
    return true;
}

bool CWorldClientService::SendZoneExit(int32_t index) {
    CPlayerClient* link = m_client.GetPlayerClient();
    if (!link || !m_client.IsLoggedIn() || !IsChannelConnected()) return false;
    link->SendZoneExit(index);
    return true;
}

void CWorldClientService::SetSendPartyWithLogin(bool on) {
    if (CPlayerClient* link = m_client.GetPlayerClient()) link->SetSendPartyWithLogin(on);
}

bool CWorldClientService::ConnectRecording(const std::filesystem::path& file) { return m_client.ConnectFile(file); }

void CWorldClientService::ConnectRemote(CMessageChannel* channel) {
    // The units' server copies live on the host.
    CUnitClientSpecific::SetServerWorld(nullptr);
    m_client.ConnectNetwork(channel);
}

void CWorldClientService::SetReplay(bool on) {
    if (CPlayerClient* link = m_client.GetPlayerClient()) link->SetReplay(on);
}

bool CWorldClientService::IsReplay() const {
    const CPlayerClient* link = m_client.GetPlayerClient();
    return link && link->IsReplay();
}

bool CWorldClientService::StartRecording(const std::filesystem::path& file) {
    CPlayerClient* link = m_client.GetPlayerClient();
    return link && link->StartRecording(file);
}

void CWorldClientService::StopRecording() {
    if (CPlayerClient* link = m_client.GetPlayerClient()) link->StopRecording();
}

bool CWorldClientService::IsChannelConnected() {
    CPlayer* player = m_client.GetLocalPlayer();
    CMessageChannel* channel = player ? player->GetChannel() : nullptr;
    return channel && channel->IsConnected();
}

void CWorldClientService::SendZoneChange(const std::string& name, int32_t value) {
    if (CPlayerClient* link = m_client.GetPlayerClient()) link->SendZoneChange(name, value);
}

void CWorldClientService::SetParty(const CParty& party) {
    if (CPlayer* player = m_client.GetLocalPlayer()) player->SetParty(party);
}

CParty& CWorldClientService::Party() {
    CPlayer* player = m_client.GetLocalPlayer();
    return player ? player->GetParty() : m_noParty;
}
