/*
 * Forwards calls made on CServerAccess and CGameAccess to two registered objects: a world server
 * and a game host, held as plain pointers in globals. Server calls test their pointer first and
 * fall back to doing nothing or to a fixed answer when no server is set. Host calls go through
 * Host(), which substitutes a default host, so they need no test. Besides forwarding, the code
 * builds the script text for a lightning strike, moves a unit to a new height and picks the party
 * whose variables are read.
 */
#include "server/access_facades.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "core/random.h"
#include "party/party.h"
#include "party/player.h"
#include "script/script.h"
#include "world/game_state_vars.h"
#include "server/world_server.h"
#include "server/world_server_scripts.h"
#include "units/unit.h"
#include "units/unit_server.h"
#include "world/map_object.h"
#include "world/world_settings.h"

namespace {

// Neither pointer is owned here: the setters only overwrite it. Whoever registers an object must
// register another or null before destroying it.
CWorldServer* g_accessServer = nullptr;
IGameAccessHost* g_accessHost = nullptr;
IGameAccessHost g_noAccessHost;

// Looks the host up on every call, so a newly registered one takes effect at once; don't keep the
// reference across SetGameAccessHost.
IGameAccessHost& Host() { return g_accessHost ? *g_accessHost : g_noAccessHost; }

constexpr float kHoursPerDay = 24.0f;

// Room for nineteen numbers of the widest %f form and the fixed text.
constexpr size_t kScriptRoom = 2048;

double D(float value) { return static_cast<double>(value); }

} // namespace

void SetAccessWorldServer(CWorldServer* server) { g_accessServer = server; }
CWorldServer* GetAccessWorldServer() { return g_accessServer; }
void SetGameAccessHost(IGameAccessHost* host) { g_accessHost = host; }
// Returns null when no host is registered, not the default one that Host() would use.
IGameAccessHost* GetGameAccessHost() { return g_accessHost; }

// ---------------------------------------------------------------- server

void CServerAccess::SetConstructorState(float value) {
    CPlayer* player = g_accessServer ? g_accessServer->FindPlayer(0) : nullptr;
    // The value is sent only if player 0 exists and its link end is a CPlayerServer; otherwise it
    // is dropped.
    if (auto* link = player ? dynamic_cast<CPlayerServer*>(player->GetLinkEnd()) : nullptr)
        link->SendPartyVariable("constr.current", value);
}

bool CServerAccess::RunWorldScript(const std::string& text, bool runNow, std::string* message) {
    IServerScriptHost* host = g_accessServer ? g_accessServer->GetScriptHost() : nullptr;
    // False covers a missing server or script host as well as a failed run; in the first two cases
    // message is left untouched.
    return host && host->RunWorldScriptText(text, runNow, message);
}

int32_t CServerAccess::IsZoneLoaded() { return g_accessServer && g_accessServer->GetAIMap() ? 1 : 0; }

void CServerAccess::SetPrecipitation(int32_t kind, float strength) {
    if (g_accessServer) g_accessServer->SetPrecipitation(kind, strength);
}

void CServerAccess::SetWorldTime(float hours) {
    if (g_accessServer) g_accessServer->SetWorldTime(hours);
}

float CServerAccess::GetTimeOfDay() {
    if (!g_accessServer) return 0.0f;
    float hour = 0.0f, rate = 0.0f;
    g_accessServer->GetTimeOfDay(hour, rate);
    // fmod keeps the sign of its input, so negative hours need a day added: 49.5 gives 1.5, while
    // -3 gives -3 and then 21.
    hour = std::fmod(hour, kHoursPerDay);
    return hour < 0.0f ? hour + kHoursPerDay : hour;
}

void CServerAccess::AdvanceGameTime(float hours) {
    // The comparison also turns away NaN, not only negative hours.
    if (g_accessServer && hours >= 0.0f) g_accessServer->AdvanceGameTime(hours);
}

std::string CServerAccess::LightningScript(uint32_t first, uint32_t second, const CVector& a, const CVector& b) {
    // Three of the four values of the low two bits give a bolt with light and sound; a multiple of
    // four gives thunder alone. With first 4 and second 6, the text plays thunder 3, as 6 & 3 is
    // 2.
    if ((first & 3u) != 0) {
        const CVector mid((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f);
        char text[kScriptRoom];
        // The arguments must follow the format's order: midpoint for the light, a for the sound,
        // the sound number 1 to 3, then a and b twice. The bolt is drawn, deleted and drawn again
        // between the same points, while the light stays until the end.
        std::snprintf(text, sizeof text, "WorldScript(CreatePointLight(1,%f,%f,%f,80,255,255,255 ) "
                      "CreateFX( %f,%f,%f,60,150,\"nature\\lightning\\%i.wav\" ) "
                      "CreateLightning(1,%f,%f,%f,%f,%f,%f,-7)Sleep(1) DeleteLightning(1) "
                      "Sleep(1)CreateLightning(2,%f,%f,%f,%f,%f,%f,-7)Sleep(1) DeleteLightning(2) DeletePointLight(1) )",
                      D(mid.x), D(mid.y), D(mid.z), D(a.x), D(a.y), D(a.z), static_cast<int>(second % 3u) + 1, D(a.x),
                      D(a.y), D(a.z), D(b.x), D(b.y), D(b.z), D(a.x), D(a.y), D(a.z), D(b.x), D(b.y), D(b.z));
        return text;
    }
    char text[kScriptRoom];
    std::snprintf(text, sizeof text, "WorldScript(CreateFX( %f,%f,%f,60,150,\"nature\\thunder\\%i.wav\" ) )", D(a.x),
                  D(a.y), D(a.z), static_cast<int>(second & 3u) + 1);
    return text;
}

void CServerAccess::StrikeLightning(float x1, float y1, float z1, float x2, float y2, float z2) {
    if (g_accessServer) g_accessServer->StrikeLightning(CVector(x1, y1, z1), CVector(x2, y2, z2));
}

void CServerAccess::SetNightMode(bool on, float transition) {
    if (g_accessServer) g_accessServer->SetNightMode(on, transition);
}

void CServerAccess::SetUnitHeight(int32_t unitKey, float z) {
    auto* unit = g_accessServer ? dynamic_cast<CUnit*>(g_accessServer->GetUnit(unitKey)) : nullptr;
    // An unchanged height returns early, so no change is marked.
    if (!unit || unit->Position().z == z) return;
    const CVector to(unit->Position().x, unit->Position().y, z);
    // Without a server part or an AI map only the grid step is skipped.
    auto* part = dynamic_cast<CUnitServer*>(unit->GetUnitSpecific());
    // The grid moves the unit's marks; the unit stands at the new height
    // whether or not it was on the grid.
    if (CAIMap* map = g_accessServer->GetAIMap(); map && part) map->GetObjectGrid().MoveObject(part->GetMapView(), to);
    unit->Position() = to;
    unit->MarkChanged(CMapObject::kPlacementAspect);
}

void CServerAccess::LoadMobScript(const std::string& path) {
    // Goes through the server's own LoadZoneScript, whereas the LoadZoneScript below loads the
    // file straight into the zone script object.
    if (g_accessServer) g_accessServer->LoadZoneScript(path);
}

void CServerAccess::LoadZoneScript(const std::string& path) {
    if (g_accessServer) g_accessServer->GetScripts().GetZoneScript().LoadFile(std::filesystem::path(path));
}

bool CServerAccess::ReloadZoneIfChanged(const std::string& map, const std::string& objects) {
    // Without a server the answer is true, unlike RunWorldScript, which then answers false.
    return !g_accessServer || g_accessServer->ReloadZoneIfChanged(map, objects);
}

float CServerAccess::GetLineOfSight(const CVector& from, const CVector& to) {
    return g_accessServer ? g_accessServer->GetLineOfSight(from, to) : 1.0f;
}

std::string CServerAccess::FindZoneFile(const std::string& name) {
    return g_accessServer ? g_accessServer->FindZoneFile(name) : name;
}

CPacketStream& CServerAccess::GetStaticObjectPacket() {
    static CPacketStream none;
    if (g_accessServer) return g_accessServer->GetStaticObjectPacket();
    // The fallback packet is shared by all callers, so it is emptied before each use.
    none.Clear();
    return none;
}

// ---------------------------------------------------------------- game

void CGameAccess::SelectVars(const std::string& prefix, CGameStateVars& target) {
    // In multiplayer the variables come from the host's local party, otherwise from player 0's
    // party on the server. With no such party or player the target is cleared, so no earlier
    // selection remains in it.
    if (Host().IsMultiplayer()) {
        if (CParty* party = Host().GetLocalParty())
            party->Vars().SelectByPrefix(prefix, target);
        else
            target.Clear();
        return;
    }
    CPlayer* player = g_accessServer ? g_accessServer->FindPlayer(0) : nullptr;
    if (!player) {
        target.Clear();
        return;
    }
    player->GetParty().Vars().SelectByPrefix(prefix, target);
}

void CGameAccess::SetPaused(bool paused) { Host().SetClientPaused(paused); }
bool CGameAccess::IsPaused() { return Host().IsClientPaused(); }
float CGameAccess::GetBorderFogDistance() { return Host().GetBorderFogDistance(); }
void CGameAccess::SetBorderFogDistance(float value) { Host().SetBorderFogDistance(value); }
void CGameAccess::SetWorldClientFlag(bool on) { Host().SetClientFlag(kWorldClientFlag, on); }
std::string CGameAccess::GetGamePath() { return Host().GetGamePath(); }
std::string CGameAccess::GetMoviePath() { return Host().GetMoviePath(); }

// No separator is inserted before the folder name, so a non-empty movie path must already end in
// one.
void CGameAccess::PlayMovie(const std::string& name) { Host().PlayMovieModal(Host().GetMoviePath() + "Movies\\" + name); }

// The leading :: selects the free function; without it the method would call itself.
std::string CGameAccess::GetMapsPath() { return ::GetMapsPath(); }

std::string CGameAccess::GetDefaultStream() { return Host().GetDefaultStream(); }

int32_t CGameAccess::ToggleGameZoneFlag() {
    // The flag is static in CWorldServer, so this works with no server registered; the result is
    // the state after the switch.
    CWorldServer::SetGameZoneFlag(!CWorldServer::GetGameZoneFlag());
    return CWorldServer::GetGameZoneFlag() ? 1 : 0;
}

CTextManager* CGameAccess::GetTextManager() { return Host().GetTextManager(); }

bool CGameAccess::IsServerPaused() { return g_accessServer && g_accessServer->IsPaused(); }

void CGameAccess::SetServerPaused(bool paused) {
    if (g_accessServer) g_accessServer->SetPaused(paused);
}
