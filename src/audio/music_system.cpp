/*
 * Decides what the music stream plays, from themes read out of a registry. Load builds two themes
 * for each zone section, SetZoneMode selects one, and Segment, meant to be called again and again,
 * moves between calm tracks, pauses and combat music by comparing the stream's current track with
 * its own flags. Menu, briefing and constructor music is requested directly, and Segment stays
 * idle in those modes. Track names carry the file extension once they reach the stream, so
 * comparisons with its name must use the extended form.
 */
#include "audio/music_system.h"

#include "audio/music_stream.h"
#include "core/errors.h"
#include "core/file_registry.h"
#include "core/random.h"
#include "core/text_compare.h"
#include "platform/clock.h"

namespace {

constexpr const char* kRegistryName = "music.reg";
constexpr const char* kExtension = ".mp3";
constexpr int32_t kInCombat = 2;

} // namespace

CMusicSystem::CMusicSystem() = default;

CMusicSystem::~CMusicSystem() { CMusicSystem::Destroy(); }

uint32_t CMusicSystem::Now() const { return m_clock ? m_clock->Milliseconds() : platform::TimeGetTime(); }

uint32_t CMusicSystem::Random() { return (m_random ? *m_random : GetRandom()).Next(); }

// The result is a moment on the clock, not a length of time.
uint32_t CMusicSystem::NextPause() { return Now() + kPauseMs + Random() % kPauseSpread; }

// The list must not be empty, as the modulo would divide by zero; callers test that first. A
// single entry uses up no random number.
const std::string& CMusicSystem::Choose(const std::vector<std::string>& list) {
    if (list.size() == 1) return list.front();
    return list[Random() % list.size()];
}

int CMusicSystem::Create() {
    Destroy();
    CFileRegistry registry;
    if (!registry.Open((m_resourcesPath + kRegistryName).c_str()))
        ReportFatalError("CMusicSystem::Create()\nUnable to open file \"%s\"", kRegistryName);
    Load(registry);
    return 1;
}

void CMusicSystem::Load(const CFileRegistry& registry) {
    Destroy();
    m_creditsTrack = registry.GetString("Common", "Credits", "");
    m_mainMenuTrack = registry.GetString("Common", "MainMenu", "");
    std::vector<std::string> sections;
    registry.GetSections(sections);
    for (const std::string& section : sections) {
        if (SameTextNoCase(section, "common")) continue;
        const char* name = section.c_str();
        MusicTheme open;
        open.name = section;
        open.briefing = registry.GetString(name, "Briefing", "");
        open.constructor = registry.GetString(name, "Constructor", "");
        registry.GetStringArray(name, "CalmOpen", open.calm);
        registry.GetStringArray(name, "Combat", open.combat);
        // Copied once the shared values are read, so both themes have the same name, briefing,
        // constructor and combat tracks.
        MusicTheme dungeon = open;
        dungeon.dungeon = 1;
        registry.GetStringArray(name, "CalmDungeon", dungeon.calm);
        m_themes.push_back(std::move(open));
        m_themes.push_back(std::move(dungeon));
    }
}

void CMusicSystem::Destroy() {
    m_themes.clear();
    m_creditsTrack = m_mainMenuTrack = m_combatTrack = m_forcedTrack = "none";
    m_mode = kNone;
    m_combatMusic = m_hold = m_forced = false;
    m_nextStart = 0;
}

void CMusicSystem::SetZoneMode(const std::string& name, int32_t dungeon) {
    if (m_stream) m_stream->StopStream(4);
    m_hold = true;
    for (size_t i = 0; i < m_themes.size(); ++i) {
        if (m_themes[i].dungeon != dungeon || !SameTextNoCase(m_themes[i].name, name)) continue;
        m_themeIndex = static_cast<int32_t>(i);
        m_mode = kZone;
        // 0 would mean that no time is chosen, and Segment would draw a pause first. 1 normally
        // lies in the past already, so a calm track can start as soon as Segment runs.
        m_nextStart = 1;
        if (m_stream) m_stream->StopStream(4);
        m_combatMusic = false;
        m_combatTrack.clear();
        return;
    }
    ReportFatalError("CMusicSystem::SetZoneMode()\nUnable to find sound theme for ostel \"%s\"", name.c_str());
}

// The wait has to stand between the two requests: the stop is itself a request for an empty track
// at the end of the current one, and would replace the new track while that was still pending.
void CMusicSystem::PlayOnce(const std::string& track) {
    m_stream->RequestStream(track, 4);
    m_stream->WaitStreamSwitch();
    m_stream->StopStream(1);
}

int CMusicSystem::Segment() {
    if (m_mode != kZone || m_hold || !m_stream || m_themes.empty()) return 1;
    const MusicTheme& theme = m_themes[static_cast<size_t>(m_themeIndex)];
    const std::string playing = m_stream->GetStreamName();
    if (m_forced) {
        // While the forced track is current, the theme's own choices stand back. Once it is gone,
        // a fresh pause comes before the next calm track.
        if (playing == m_forcedTrack) return 1;
        m_forced = false;
        m_combatMusic = false;
        m_nextStart = NextPause();
    }
    const bool combat = m_combatState && m_combatState() == kInCombat;
    if (m_combatMusic) {
        // The flag holds the answer of the previous pass, so the fade-out is asked for once, when
        // combat ends.
        if (!combat) {
            m_stream->StopStream(2);
            m_nextStart = NextPause();
        }
    } else if (combat) {
        // A new track is drawn only if the last combat track is no longer current, so a fight that
        // resumes during the fade-out keeps its music.
        if (playing != m_combatTrack || m_combatTrack.empty()) {
            if (!theme.combat.empty()) m_combatTrack = Choose(theme.combat) + kExtension;
        }
        // Asked again while it still plays, the combat track goes on and a
        // fade-out of it turns into a fade-in.
        if (!m_combatTrack.empty()) m_stream->RequestStream(m_combatTrack, 3);
    } else if (playing.empty()) {
        m_combatTrack.clear();
        if (m_nextStart == 0) m_nextStart = NextPause();
        // The signed difference stays right when the millisecond clock wraps.
        if (static_cast<int32_t>(Now() - m_nextStart) >= 0) {
            // Cleared so that the next silence draws a new pause.
            m_nextStart = 0;
            if (!theme.calm.empty()) PlayOnce(Choose(theme.calm) + kExtension);
        }
    }
    m_combatMusic = combat;
    return 1;
}

void CMusicSystem::Stop() {
    m_mode = kNone;
    if (m_stream) m_stream->StopStream(4);
}

// The member pointer selects which track of the theme is played. The music stops first, so an
// unknown theme leaves silence.
void CMusicSystem::PlayThemeTrack(const std::string& theme, std::string MusicTheme::*track) {
    if (!m_stream) return;
    m_stream->StopStream(4);
    for (const MusicTheme& t : m_themes) {
        if (!SameTextNoCase(t.name, theme)) continue;
        m_stream->RequestStream(t.*track + kExtension, 4);
        return;
    }
}

void CMusicSystem::PlayBriefing(const std::string& theme) {
    m_mode = kBriefing;
    PlayThemeTrack(theme, &MusicTheme::briefing);
}

void CMusicSystem::PlayConstructor(const std::string& theme) {
    m_mode = kConstructor;
    PlayThemeTrack(theme, &MusicTheme::constructor);
}

void CMusicSystem::PlayMainMenu() {
    m_mode = kMainMenu;
    if (!m_stream) return;
    m_stream->StopStream(4);
    m_stream->RequestStream(m_mainMenuTrack + kExtension, 4);
}

void CMusicSystem::PlayTrack(const std::string& name) {
    if (m_mode != kZone || !m_stream) return;
    // Kept with its extension because Segment compares it with the name the stream reports.
    m_forcedTrack = name + kExtension;
    PlayOnce(m_forcedTrack);
    m_forced = true;
}
