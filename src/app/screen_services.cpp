/*
 * Answers what the screens ask of the rest of the program, mostly by passing requests on to the
 * game flow, the client world, the settings record, the sound manager and the zone music. The
 * shell pointer may be null; methods that need it then do nothing, or take the window as active.
 * Lookups that find nothing answer with a fallback, zero, null or empty text. The connection and
 * hero services are made on first use, and one opened movie at a time is held between OpenMovie
 * and CloseMovie.
 */
#include "app/screen_services.h"

#include <ctime>

#include "app/battle_world_service.h"
#include "app/camera_service.h"
#include "app/connection_service.h"
#include "app/hero_management_service.h"
#include "app/game_flow_service.h"
#include "app/game_settings.h"
#include "app/shell.h"
#include "app/world_client_service.h"
#include "app/key_bindings.h"
#include "server/access_facades.h"
#include "server/client_access.h"
#include "server/multiplayer_setup.h"
#include "app/zone_music.h"
#include "ui/mouse_cursor.h"
#include "world/object3d_client.h"
#include "world/world_settings.h"
#include "audio/movie_player.h"
#include "audio/sound_manager.h"
#include "core/random.h"
#include "core/text_compare.h"
#include "models/model_services.h"
#include "party/player.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/system_info.h"
#include "world/map_object.h"
#include "ui/interface3d.h"
#include "world/map_object_manager.h"
#include "world/object3d.h"
#include "world/zone_list.h"

namespace {

// Makes a folder ready to have a file name appended. An empty path stays empty, so the name is
// then taken as a relative one.
std::string WithBackslashEnd(std::string path) {
    if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
    return path;
}

} // namespace

CScreenServices::CScreenServices(CGameFlowService& flow, CWorldClientService& client, CCameraService& camera)
    : m_flow(flow), m_client(client), m_camera(camera), m_battleWorld(flow, client, camera) {
    // Seeded from a constant name rather than from the clock; NextRandom draws from this
    // generator.
    m_random.InitWithSeed(kScreensSeed);
}

CScreenServices::~CScreenServices() = default;

void CScreenServices::RequestNewGame() { m_flow.RequestNewGame(); }

void CScreenServices::RequestMainMenu() { m_flow.RequestMainMenu(); }

void CScreenServices::RequestLoadGame(const std::string& folder) { m_flow.RequestLoadGame(folder); }

// The game flow answers with a number; anything but 0 counts as saved.
bool CScreenServices::SaveGame(const std::string& folder, const std::vector<SSlotFile>& files) {
    return m_flow.Flow().SaveGame(folder, files) != 0;
}

void CScreenServices::RequestQuit(int32_t code) {
    if (m_shell) m_shell->RequestQuit(code);
}

void CScreenServices::PlayMovieModal(const std::string& name, bool keysEnd, bool clearFirst, bool stopSounds) {
    std::error_code ec;
    // The error code overload keeps a failing lookup of the current folder from throwing; the
    // resolver then starts from an empty path. The call below needs its leading `::`, or the name
    // would find this method instead of the movie player's function.
    platform::PathResolver resolver(std::filesystem::current_path(ec));
    ::PlayMovieModal(resolver.Map(WithBackslashEnd(g_GameSettings.cdromPath) + name).string(), keysEnd, clearFirst,
                     stopSounds);
}

void CScreenServices::StopAllSounds() {
    if (CSoundManager* sounds = GetSoundManager()) sounds->StopAll(true);
}

int32_t CScreenServices::GetDifficulty() { return g_GameSettings.currentDifficulty; }

void CScreenServices::SetDifficulty(int32_t level) { g_GameSettings.currentDifficulty = level; }

namespace {

// The settings record's field of a key name and its kind, or null.
void* FindSetting(const std::string& name, CGameSettings::Kind& kind) {
    void* found = nullptr;
    // The visit has no early end, so the `!found` test makes the first match win when a key name
    // occurs twice. The comparison is case-sensitive, and the kind is left as the caller set it
    // when nothing matches.
    g_GameSettings.VisitKeys([&](const char*, const char* key, CGameSettings::Kind k, void* field) {
        if (!found && name == key) {
            found = field;
            kind = k;
        }
    });
    return found;
}

} // namespace

// The field comes back untyped, so the kind decides which type it is read as. A new kind must be
// added both here and in SetSettingFloat with the type its field really has, or the bytes are
// misread.
float CScreenServices::GetSettingFloat(const std::string& name, float fallback) {
    using Kind = CGameSettings::Kind;
    Kind kind = Kind::kInt;
    void* field = FindSetting(name, kind);
    if (!field) return fallback;
    switch (kind) {
    case Kind::kInt:
    case Kind::kIntZeroDefault:
        return static_cast<float>(*static_cast<int32_t*>(field));
    case Kind::kUInt:
        return static_cast<float>(*static_cast<uint32_t*>(field));
    case Kind::kFloat:
    case Kind::kFlipAxis:
    case Kind::kColour:
    case Kind::kRadius:
        return *static_cast<float*>(field);
    // Difficulty is read from the stored value by name and not through the field pointer. It is
    // separate from the current difficulty that GetDifficulty returns.
    case Kind::kDifficulty:
        return static_cast<float>(g_GameSettings.storedDifficulty);
    // Text and resolution have no single number, so the caller gets the fallback as for an unknown
    // name.
    case Kind::kString:
    case Kind::kResolution:
        break;
    }
    return fallback;
}

// Counterpart of GetSettingFloat with the same split by kind. Whole-number settings drop the
// fraction, so 2.9 is stored as 2. An unknown name, a text or a resolution changes nothing.
void CScreenServices::SetSettingFloat(const std::string& name, float value) {
    using Kind = CGameSettings::Kind;
    Kind kind = Kind::kInt;
    void* field = FindSetting(name, kind);
    if (!field) return;
    switch (kind) {
    case Kind::kInt:
    case Kind::kIntZeroDefault:
        *static_cast<int32_t*>(field) = static_cast<int32_t>(value);
        break;
    case Kind::kUInt:
        *static_cast<uint32_t*>(field) = static_cast<uint32_t>(value);
        break;
    case Kind::kFloat:
    case Kind::kFlipAxis:
    case Kind::kColour:
    case Kind::kRadius:
        *static_cast<float*>(field) = value;
        break;
    case Kind::kDifficulty:
        g_GameSettings.storedDifficulty = static_cast<int32_t>(value);
        break;
    case Kind::kString:
    case Kind::kResolution:
        break;
    }
}

// Only these two names are answered from the settings. Another name, or one of the two with an
// empty value, gives the fallback.
std::string CScreenServices::GetSettingText(const std::string& name, const std::string& fallback) {
    if (name == "DefaultStreamingSound" && !g_GameSettings.defaultStreamingSound.empty())
        return g_GameSettings.defaultStreamingSound;
    if (name == "Master Server Name" && !g_GameSettings.masterServerName.empty())
        return g_GameSettings.masterServerName;
    return fallback;
}

// Reads the "gtime" variable of the local player's party, or 0 while there is no local player.
float CScreenServices::GetGameTime() {
    CPlayer* player = m_client.Client().GetLocalPlayer();
    return player ? player->GetParty().Vars().GetVar("gtime") : 0.0f;
}

// The client knows the zone by its objects file ("FenBriefing.mob", or
// "maps\fenbridge.mob" when another machine named it); the screens want the
// zone list's id, which differs from the file where the zone names its own
// objects file ("gz1g" keeps its objects in "fenbridge.mob"). A zone missing
// from the list keeps the file's bare name.
std::string CScreenServices::GetZoneName() {
    std::string name = m_client.Client().GetZoneName();
    if (const SZoneRecord* zone = FindClientZone(name)) return zone->name;
    // For a zone missing from the list, the folder goes first and then the extension:
    // "maps\fenbridge.mob" becomes "fenbridge.mob" and then "fenbridge". The length test leaves a
    // name that is only ".mob" as it is, so the result does not become empty.
    if (const size_t slash = name.find_last_of("\\/"); slash != std::string::npos) name.erase(0, slash + 1);
    if (name.size() > 4 && SameTextNoCase(std::string_view(name).substr(name.size() - 4), ".mob")) name.resize(name.size() - 4);
    return name;
}

// Expects a zone list id, such as GetZoneName gives for a listed zone; an unknown id gives empty
// text.
std::string CScreenServices::GetRegionName(const std::string& zone) {
    const SZoneRecord* record = g_ZoneList.FindZone(zone);
    return record ? record->region : std::string();
}

uint64_t CScreenServices::GetFreeDiskSpace() {
    // Measures the disk that holds the parent of the saves folder. The test below keeps a negative
    // answer from being converted to an unsigned number, which has no defined result.
    const double free = platform::GetDiskFreeBytes(m_flow.Flow().GetSavesFolder().parent_path().string());
    return free > 0.0 ? static_cast<uint64_t>(free) : 0;
}

// A fixed time of 0 or more replaces the system clock, so 0 is a valid fixed time and a negative
// value means that none is set.
int64_t CScreenServices::GetTimeNow() {
    return m_fixedTimeNow >= 0 ? m_fixedTimeNow : static_cast<int64_t>(std::time(nullptr));
}

// Off until the next screen activation, which turns it on again.
void CScreenServices::SetFramePresentation(bool on) { SetInterfaceReady(on); }

CCamera* CScreenServices::GetCamera() { return &m_camera.Camera(); }

namespace {

// Gives null both when the key finds no object and when the object is not a CObject3D, so callers
// need just one test.
CObject3D* MenuObject(CWorldClientService& client, int32_t key) {
    return dynamic_cast<CObject3D*>(client.Client().FindObject(key));
}

} // namespace

bool CScreenServices::HasObject(int32_t key) { return MenuObject(m_client, key) != nullptr; }

// Finds the entry by its index on the object itself. A missing object, animation system or entry
// leaves things as they are.
void CScreenServices::PlayObjectAnimation(int32_t key, int32_t index) {
    CObject3D* object = MenuObject(m_client, key);
    if (!object || !object->GetAnimationSystem()) return;
    if (const CAnimationEntry* entry = object->FindAnimationEntry(index)) object->GetAnimationSystem()->StartEntry(entry);
}

void CScreenServices::PlayObjectAnimationEntry(int32_t key, uint32_t value) {
    CObject3D* object = MenuObject(m_client, key);
    if (!object || !object->GetAnimationSystem()) return;
    // Here the entry is looked up in the object's manager by model name and value, unlike the
    // index lookup of PlayObjectAnimation. Only a CMapObjectManager offers this lookup, so an
    // object under another manager is left alone.
    auto* manager = dynamic_cast<CMapObjectManager*>(object->GetManager());
    if (!manager) return;
    if (const CAnimationEntry* entry = manager->FindAnimation(object->GetModelName(), value))
        object->GetAnimationSystem()->StartEntry(entry);
}

void CScreenServices::PlayMainMenuMusic() {
    // The music object can be there before it has been created in full, so both are tested. The
    // other music methods below do the same.
    CZoneMusic* music = m_client.GetZoneMusic();
    if (music && music->IsCreated()) music->Music().PlayMainMenu();
}

// A path of the work folder's "camera" folder, played from its first key at
// the client world's time.
void CScreenServices::PlayCameraPath(const std::string& name) {
    m_camera.Camera().StartPlaying(name, 0, m_client.Client().GetClientTime());
}

void CScreenServices::StopCameraPath() { m_camera.Camera().StopPlaying(); }

float CScreenServices::GetTimeOfDay() { return m_client.Client().GetHour(); }

void CScreenServices::LoadGameDatabases(bool multiplayer) { m_flow.Flow().LoadGameDatabases(multiplayer); }

// "none" names no track: the stream stays silent.
void CScreenServices::StartStreamingSound(const std::string& name) {
    if (!SameTextNoCase(name, "none")) CClientAccess::PlayStream(name);
}

void CScreenServices::ResumeAmbientSounds() { CClientAccess::ResumeAmbientSounds(); }

void CScreenServices::StopAmbientSounds() { CClientAccess::StopAmbientSounds(); }

void CScreenServices::SetNightMode(bool on, float transition) { CServerAccess::SetNightMode(on, transition); }

void CScreenServices::StrikeLightning(float x0, float y0, float z0, float x1, float y1, float z1) {
    CServerAccess::StrikeLightning(x0, y0, z0, x1, y1, z1);
}

// The main loop sets its active flag at the end of an active pass. During the first active pass
// after a return to the window this therefore still answers false.
bool CScreenServices::IsWindowActive() { return !m_shell || m_shell->GetMainLoop().IsActive(); }

uint32_t CScreenServices::GetTickCount() { return platform::TimeGetTime(); }

// Hands out the address of the game flow's own shared block, not a copy, so what a screen writes
// there is seen by the flow.
CMemoryStream* CScreenServices::GetInterfaceState() { return &m_flow.Flow().GetSharedInterfaceBlock(); }

uint32_t CScreenServices::NextRandom() { return m_random.Next(); }

// Returned by value: changes to the result take effect only when it is handed back through
// SetKeyMap, which replaces the whole map.
KeyActionMap CScreenServices::GetKeyMap() { return ::GetKeyMap(); }

void CScreenServices::SetKeyMap(const KeyActionMap& map) { ::GetKeyMap() = map; }

std::vector<SKeyName> CScreenServices::GetKeyNames() {
    std::vector<SKeyName> names;
    for (const KeyNameRecord& key : GetKeyNameTable()) names.push_back({key.scanCode, key.displayName});
    return names;
}

void CScreenServices::SetSoundVolumes(int32_t effects, int32_t stream, int32_t speech) {
    CSoundManager* sounds = GetSoundManager();
    if (!sounds) return;
    sounds->SetSFXVolume(effects);
    sounds->SetStreamVolume(stream);
    sounds->SetSpeechVolume(speech);
}

void CScreenServices::SetReverseStereo(bool on) {
    if (CSoundManager* sounds = GetSoundManager()) sounds->SetReverseStereo(on);
}

void CScreenServices::SetGamma(float brightness, float contrast, float gamma) {
    // The renderer can be missing even when the shell is there, so both are tested before the ramp
    // is set.
    if (m_shell && m_shell->Services().renderer) m_shell->Services().renderer->SetGammaRamp(brightness, contrast, gamma);
}

// Copies the three shadow switches from the settings record to the world settings, so it must be
// called after the record has changed. The switches are stored before the walk over the objects.
// Parts that no longer want a shadow are reset, and objects without a part of this type are passed
// over.
void CScreenServices::ApplyShadowSettings() {
    CWorldSettings& world = WorldSettings();
    world.unitShadow = g_GameSettings.unitShadow;
    world.buildingShadow = g_GameSettings.buildingShadow;
    world.floraShadow = g_GameSettings.floraShadow;
    for (CMapObject* object : m_client.Client().GetObjects())
        if (auto* part = dynamic_cast<CObject3DClientSpecific*>(object->GetSpecific()))
            if (!part->WantsShadow()) part->ResetShadow();
}

void CScreenServices::PlayMovies(const std::string& section, bool clearFirst) {
    if (m_shell) m_shell->PlayMovies(section, clearFirst, clearFirst, true, true);
}

bool CScreenServices::OpenMovie(const std::string& name) {
    // A movie still held from an earlier call is destroyed here. If opening fails, the new object
    // stays in place unopened, which is why DrawMovie also asks IsOpen.
    m_movie = std::make_unique<CBinkVideo>();
    return m_movie->Open(WithBackslashEnd(g_GameSettings.cdromPath) + name, false);
}

bool CScreenServices::DrawMovie() { return m_movie && m_movie->IsOpen() && m_movie->DrawFrame(false); }

// Harmless when no movie is held.
void CScreenServices::CloseMovie() { m_movie.reset(); }

void CScreenServices::PlayBriefingMusic(const std::string& island) {
    CZoneMusic* music = m_client.GetZoneMusic();
    if (music && music->IsCreated()) music->Music().PlayBriefing(island);
}

void CScreenServices::PlayCampMusic(const std::string& island) {
    CZoneMusic* music = m_client.GetZoneMusic();
    if (music && music->IsCreated()) music->Music().PlayConstructor(island);
}

// Null when the game flow has no multiplayer set-up, and otherwise whatever session the set-up
// holds.
CClientSession* CScreenServices::GetClientSession() {
    CMultiplayerSetup* setup = m_flow.Flow().GetMultiplayer();
    return setup ? setup->GetClientSession() : nullptr;
}

void CScreenServices::StopMusic() {
    CZoneMusic* music = m_client.GetZoneMusic();
    if (music && music->IsCreated()) music->Music().Stop();
}

void CScreenServices::SetCursorVisible(bool visible) { GetMouseCursor().SetVisible(visible); }

std::string CScreenServices::GetResourcesPath() { return g_GameSettings.resourcesPath; }

IConnectionSession& CScreenServices::GetConnectionSession() {
    // Made at the first request; later calls return the same object, so its state carries over
    // from one screen to the next.
    if (!m_connection) m_connection = std::make_unique<CConnectionService>(m_flow);
    return *m_connection;
}

std::string CScreenServices::TakeMissingSessionZone() { return m_flow.TakeMissingSessionZone(); }

IHeroManagementAccess& CScreenServices::GetHeroManagement() {
    // Made on demand and then kept, like the connection service above.
    if (!m_heroes) m_heroes = std::make_unique<CHeroManagementService>(m_flow);
    return *m_heroes;
}
