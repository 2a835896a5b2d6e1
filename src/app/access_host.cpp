/*
 * Connects two access facades to the running program: calls that reach the registered host or
 * client target are passed on to the game flow, the client world, the data service, the settings,
 * the sound manager or the camera. Install has to run before the facades can find this object, and
 * the destructor withdraws it again. A sound manager or camera that is absent makes a call do
 * nothing or give a neutral answer. Pausing has to decide first which world takes the request.
 */
#include "app/access_host.h"

#include "app/game_data_service.h"
#include "app/game_flow_service.h"
#include "app/game_settings.h"
#include "app/world_client_service.h"
#include "audio/sound_manager.h"
#include "client/camera.h"
#include "terrain/terrain.h"
#include "audio/movie_player.h"
#include "audio/sound_manager.h"
#include "net/client_session.h"
#include "net/server_session.h"
#include "net/session_payloads.h"
#include "server/game_flow.h"
#include "server/multiplayer_setup.h"
#include "units/unit.h"

CAccessHost::CAccessHost(CGameFlowService& flow, CWorldClientService& client, CGameDataService& data)
    : m_flow(flow), m_client(client), m_data(data) {}

void CAccessHost::Install() {
    SetGameAccessHost(this);
    SetClientAccessTarget(this);
}

// Each registration is cleared only while it still points here, so a host installed later keeps
// its place when an older one is destroyed.
CAccessHost::~CAccessHost() {
    if (GetGameAccessHost() == this) SetGameAccessHost(nullptr);
    if (GetClientAccessTarget() == this) SetClientAccessTarget(nullptr);
}

float CAccessHost::GetBorderFogDistance() { return g_GameSettings.borderFogDistance; }
void CAccessHost::SetBorderFogDistance(float value) { g_GameSettings.borderFogDistance = value; }
std::string CAccessHost::GetGamePath() { return g_GameSettings.workPath; }
std::string CAccessHost::GetMoviePath() { return g_GameSettings.cdromPath; }
std::string CAccessHost::GetDefaultStream() { return g_GameSettings.defaultStreamingSound; }
bool CAccessHost::IsMultiplayer() { return m_flow.IsMultiplayer(); }
CParty* CAccessHost::GetLocalParty() { return &m_client.Party(); }

namespace {

// The session's event kind of a host's pause ("reserved_02").
constexpr int32_t kPauseEvent = 12;

} // namespace

bool CAccessHost::IsClientPaused() { return m_client.Client().IsPaused(); }

void CAccessHost::SetClientPaused(bool paused) {
    CMultiplayerSetup* setup = m_flow.IsMultiplayer() ? m_flow.Flow().GetMultiplayer() : nullptr;
    CServerSession* hosted = setup ? setup->GetServerSession() : nullptr;
    // A setup without a server session marks a guest: the request goes over the link and the world
    // server of this process is left alone. In single player the setup is null, so the call falls
    // through to SetServerPaused.
    if (setup && !hosted) {
        m_client.Client().RequestPause(paused);
        return;
    }
    CGameAccess::SetServerPaused(paused);
    // A resume ends here, and so does a single player pause; only a host's pause goes on to the
    // event line.
    if (!paused || !hosted) return;
    // The session's event line of a pause names the host's player.
    const CClientSession* session = setup->GetClientSession();
    const CPlayerInfoMessage* own = session ? session->GetOwnPlayer() : nullptr;
    // The name is empty when the client session or its own player record is absent; the event is
    // posted all the same.
    hosted->PostEvent(kPauseEvent, own ? own->m.name : std::string(), nullptr);
}
CPlayerClient* CAccessHost::GetPlayerClient() { return m_client.Client().GetPlayerClient(); }
CUnit* CAccessHost::GetUnit(int32_t key) { return dynamic_cast<CUnit*>(m_client.Client().FindHeldObject(key)); }
void CAccessHost::Deselect(CGameObject* object) { m_client.Client().Deselect(dynamic_cast<CObject3D*>(object)); }
float CAccessHost::GetWorldTime() { return m_client.Client().GetClientTime(); }

// Presets exit to -1 before the search and passes on just x and y, so the height of the point
// plays no part.
int32_t CAccessHost::FindZoneExit(const CVector& point, int32_t& exit) {
    exit = -1;
    return m_client.Client().FindZoneExit(point.x, point.y, &exit) ? 1 : 0;
}

// Compares the one exit found at the unit's position: a unit standing in exit 2 answers false for
// exit 3.
bool CAccessHost::StandsInZoneExit(CUnit& unit, int32_t exit) {
    int32_t found = -1;
    return m_client.Client().FindZoneExit(unit.Position().x, unit.Position().y, &found) && found == exit;
}

// The key is a position in the zone exit list. With 3 exits, keys 0 to 2 give a name, while -1 and
// 3 give an empty string.
std::string CAccessHost::LookupName(int32_t key) {
    const std::vector<CZoneExit>& exits = m_client.Client().GetZoneExits();
    if (key < 0 || static_cast<size_t>(key) >= exits.size()) return {};
    return exits[static_cast<size_t>(key)].name;
}

// Looks the object up first, because the result has to tell whether the client held it.
bool CAccessHost::RemoveObject(int32_t key) {
    if (!m_client.Client().FindHeldObject(key)) return false;
    m_client.Client().RemoveObject(key);
    return true;
}
int32_t CAccessHost::BuildPreviewFigure(const std::vector<CPartyMember*>& members, bool everyItem) {
    return m_client.Client().BuildPreviewFigure(members, everyItem);
}

void CAccessHost::LeaveSessionZone() { m_flow.Flow().LeaveSessionZone(); }
CTextManager* CAccessHost::GetTextManager() {
    CTextManager* texts = m_client.Client().GetTextManager();
    return texts ? texts : &m_data.Texts();
}

// The leading :: picks the global function; without it the name would resolve to this
// one-parameter member.
void CAccessHost::PlayMovieModal(const std::string& path) { ::PlayMovieModal(path, true, true, true); }

void CAccessHost::StopAllSounds(int32_t flag) {
    if (CSoundManager* sounds = GetSoundManager()) sounds->StopAll(flag != 0);
}

namespace {

// Null when the client's terrain is of another type than CTerrain, and the two ambient sound calls
// then do nothing.
CTerrain* ClientTerrain(CWorldClientService& client) { return dynamic_cast<CTerrain*>(&client.Client().Terrain()); }

} // namespace

void CAccessHost::StopAmbientSounds() {
    if (CTerrain* terrain = ClientTerrain(m_client)) terrain->StopAmbientSounds();
}

void CAccessHost::ResumeAmbientSounds() {
    if (CTerrain* terrain = ClientTerrain(m_client)) terrain->SetFlags(terrain->GetFlags() | kTerrainAmbientSounds);
}

void CAccessHost::PlayStream(const std::string& name, int32_t mode) {
    if (CSoundManager* sounds = GetSoundManager()) sounds->RequestStream(name, mode);
}

// The camera is handed in through SetCamera and is null until then, so the camera methods test it
// first.
void CAccessHost::StopCameraPath() {
    if (m_camera) m_camera->StopPlaying();
}

// Ends the camera's recording and then clears the client's recording flag; without a camera
// neither is touched.
void CAccessHost::StopCameraRecording() {
    if (!m_camera) return;
    m_camera->StopRecording();
    m_client.ClearFlags(CWorldClient::kRecordingPath);
}

void CAccessHost::StartCameraRecording(const std::string& name) {
    if (m_camera) m_camera->StartRecording(name);
}

bool CAccessHost::PlayCameraPath(const std::string& name, int32_t count) {
    return m_camera && m_camera->StartPlaying(name, count, m_client.Client().GetClientTime());
}

// The jump happens only after the path has loaded, since GoToPathStart works on the path LoadPath
// brought in.
void CAccessHost::JumpToCameraPath(const std::string& name) {
    if (m_camera && m_camera->LoadPath(name, 0)) m_camera->GoToPathStart();
}

int32_t CAccessHost::IsCameraPathPlaying() {
    return m_camera && (m_camera->GetFlags() & CCamera::kPlaying) ? 1 : 0;
}

CVector CAccessHost::GetCameraPosition() { return m_camera ? m_camera->Position() : CVector(); }
