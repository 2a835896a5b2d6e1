#include "app/zone_music.h"

#include <exception>
#include <random>

#include "app/battle_world_service.h"
#include "app/game_settings.h"
#include "app/sound_service.h"
#include "core/text_compare.h"
#include "world/zone_list.h"

namespace {

constexpr const char* kFinalZone = "gz20g";
constexpr const char* kFinalTheme = "final";
constexpr const char* kMainMenuZone = "MainMenu";
constexpr const char* kMainMenuMap = "ZoneMainMenuNew";
constexpr int32_t kInCombat = 2;

// The file name of a zone's objects without its folder and extension.
std::string BaseName(const std::string& name) {
    std::string file = name;
    if (const size_t slash = file.find_last_of("\\/"); slash != std::string::npos) file.erase(0, slash + 1);
    if (const size_t dot = file.rfind('.'); dot != std::string::npos) file.resize(dot);
    return file;
}

} // namespace

void CZoneMusic::Create() {
    std::string resources = g_GameSettings.resourcesPath;
    if (!resources.empty() && resources.back() != '\\' && resources.back() != '/') resources += '\\';
    // Seeded from the system's entropy alone: the generator's own start-up
    // would reseed the C run-time's sequence, which the game's runs share.
    // A headless run chooses as every other headless run does.
    uint32_t seed = kHeadlessSeed;
    if (!m_sound.GetNullDevice()) {
        try {
            seed = std::random_device{}();
        } catch (const std::exception&) {
        }
    }
    m_random.InitWithSeed(seed);
    m_music.SetRandom(&m_random);
    m_music.SetClock(m_sound.GetClock());
    m_music.SetStream(&m_sound.MusicStream());
    m_music.SetResourcesPath(resources);
    m_music.SetCombatState([this] { return m_combatState; });
    m_music.Create();
    m_created = true;
}

void CZoneMusic::OnZoneLoaded(const std::string& zone, bool dungeon, const CZoneList& zones) {
    m_ticks = 0;
    m_combatState = 0;
    if (!m_created) return;
    CSoundManager& sounds = m_sound.Manager();
    const SZoneRecord* record = FindClientZone(zone, zones);
    // The main menu's scene is no zone of the list: it plays the menu theme,
    // which goes on when the menu has started it already.
    const bool menu = !record && (SameTextNoCase(BaseName(zone), kMainMenuZone) ||
                                  SameTextNoCase(BaseName(zone), kMainMenuMap));
    const bool menuPlaying = menu && m_music.GetMode() == CMusicSystem::kMainMenu &&
                             sounds.GetStreamName() == m_music.GetMainMenuTrack() + ".mp3";
    sounds.StopAll(!menuPlaying);
    if (dungeon) sounds.SetReverb(0.3f, 1.0f, 3.0f);
    else sounds.SetReverb(0.0f, 0.0f, 0.0f);
    if (!record) {
        // Anything else unknown plays nothing.
        if (!menu) m_music.Stop();
        else if (!menuPlaying) m_music.PlayMainMenu();
        return;
    }
    if (g_GameSettings.audio == 0 || g_GameSettings.audioStreaming == 0) return;
    m_music.SetZoneMode(SameTextNoCase(record->name, kFinalZone) ? kFinalTheme : record->region, dungeon ? 1 : 0);
}

void CZoneMusic::OnTick(int32_t combatState) {
    if (!m_created) return;
    m_combatState = combatState;
    ++m_ticks;
    if (m_ticks == kVolumeTick)
        m_sound.SetVolumes(g_GameSettings.audioSFX, g_GameSettings.audioSpeech, g_GameSettings.audioStreaming);
    if (m_music.GetHold() && (m_ticks >= kHoldTicks || combatState == kInCombat)) m_music.SetHold(false);
    m_music.Segment();
}
