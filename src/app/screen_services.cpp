#include "app/screen_services.h"

#include <ctime>

#include "app/camera_service.h"
#include "app/game_flow_service.h"
#include "app/game_settings.h"
#include "app/shell.h"
#include "app/world_client_service.h"
#include "audio/movie_player.h"
#include "audio/sound_manager.h"
#include "core/random.h"
#include "models/model_services.h"
#include "party/player.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/system_info.h"
#include "world/map_object_manager.h"
#include "world/object3d.h"
#include "world/zone_list.h"

namespace {

std::string WithBackslashEnd(std::string path) {
    if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
    return path;
}

} // namespace

void CScreenServices::RequestNewGame() { m_flow.RequestNewGame(); }

void CScreenServices::RequestMainMenu() { m_flow.RequestMainMenu(); }

void CScreenServices::RequestLoadGame(const std::string& folder) { m_flow.RequestLoadGame(folder); }

bool CScreenServices::SaveGame(const std::string& folder, const std::vector<SSlotFile>& files) {
    return m_flow.Flow().SaveGame(folder, files) != 0;
}

void CScreenServices::RequestQuit(int32_t code) {
    if (m_shell) m_shell->RequestQuit(code);
}

void CScreenServices::PlayMovieModal(const std::string& name, bool keysEnd, bool clearFirst, bool stopSounds) {
    std::error_code ec;
    platform::PathResolver resolver(std::filesystem::current_path(ec));
    ::PlayMovieModal(resolver.Map(WithBackslashEnd(g_GameSettings.cdromPath) + name).string(), keysEnd, clearFirst,
                     stopSounds);
}

void CScreenServices::StopAllSounds() {
    if (CSoundManager* sounds = GetSoundManager()) sounds->StopAll(true);
}

int32_t CScreenServices::GetDifficulty() { return g_GameSettings.currentDifficulty; }

void CScreenServices::SetDifficulty(int32_t level) { g_GameSettings.currentDifficulty = level; }

float CScreenServices::GetSettingFloat(const std::string& name, float fallback) {
    return name == "BorderFogDistance" ? g_GameSettings.borderFogDistance : fallback;
}

void CScreenServices::SetSettingFloat(const std::string& name, float value) {
    if (name == "BorderFogDistance") g_GameSettings.borderFogDistance = value;
}

std::string CScreenServices::GetSettingText(const std::string& name, const std::string& fallback) {
    if (name == "DefaultStreamingSound" && !g_GameSettings.defaultStreamingSound.empty())
        return g_GameSettings.defaultStreamingSound;
    return fallback;
}

float CScreenServices::GetGameTime() {
    CPlayer* player = m_client.Client().GetLocalPlayer();
    return player ? player->GetParty().Vars().GetVar("gtime") : 0.0f;
}

std::string CScreenServices::GetZoneName() { return m_client.Client().GetZoneName(); }

std::string CScreenServices::GetRegionName(const std::string& zone) {
    const SZoneRecord* record = g_ZoneList.FindZone(zone);
    return record ? record->region : std::string();
}

uint64_t CScreenServices::GetFreeDiskSpace() {
    const double free = platform::GetDiskFreeBytes(m_flow.Flow().GetSavesFolder().parent_path().string());
    return free > 0.0 ? static_cast<uint64_t>(free) : 0;
}

int64_t CScreenServices::GetTimeNow() { return static_cast<int64_t>(std::time(nullptr)); }

CCamera* CScreenServices::GetCamera() { return &m_camera.Camera(); }

namespace {

CObject3D* MenuObject(CWorldClientService& client, int32_t key) {
    return dynamic_cast<CObject3D*>(client.Client().FindObject(key));
}

} // namespace

bool CScreenServices::HasObject(int32_t key) { return MenuObject(m_client, key) != nullptr; }

void CScreenServices::PlayObjectAnimation(int32_t key, int32_t index) {
    CObject3D* object = MenuObject(m_client, key);
    if (!object || !object->GetAnimationSystem()) return;
    if (const CAnimationEntry* entry = object->FindAnimationEntry(index)) object->GetAnimationSystem()->StartEntry(entry);
}

void CScreenServices::PlayObjectAnimationEntry(int32_t key, uint32_t value) {
    CObject3D* object = MenuObject(m_client, key);
    if (!object || !object->GetAnimationSystem()) return;
    auto* manager = dynamic_cast<CMapObjectManager*>(object->GetManager());
    if (!manager) return;
    if (const CAnimationEntry* entry = manager->FindAnimation(object->GetModelName(), value))
        object->GetAnimationSystem()->StartEntry(entry);
}

float CScreenServices::GetTimeOfDay() { return m_client.Client().GetHour(); }

uint32_t CScreenServices::GetTickCount() { return platform::TimeGetTime(); }

uint32_t CScreenServices::NextRandom() { return m_random.Next(); }
