#pragma once
// The music system: which track the music stream (music_stream.h) plays. A
// fixed track for the main menu, a briefing and a camp ("constructor") track
// per theme, and in the zones a theme of calm tracks picked at random with
// pauses of 120 to 180 seconds between them, switched to a combat track at
// the next cue while the party fights and faded out when the fight ends.
//
// Themes come from "music.reg": section "Common" with the string keys
// "Credits" and "MainMenu"; every other section is a theme named after it,
// with string keys "Briefing" and "Constructor" and string lists "CalmOpen",
// "CalmDungeon" and "Combat". Each theme section gives an open-zone theme
// (calm = CalmOpen) and a dungeon theme (calm = CalmDungeon), in that order.
// Track names are stored without extension; ".mp3" is added on request.
//
// Main thread only. The clock and the random generator are injected.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/game_object.h"

class CFileRegistry;
class CRandom;
class IMusicStream;
namespace platform {
class Clock;
} // namespace platform

struct MusicTheme {
    std::string name;
    int32_t dungeon = 0;
    std::string briefing;
    std::string constructor;
    std::vector<std::string> calm;
    std::vector<std::string> combat;
};

class CMusicSystem : public CGameObject {
public:
    static constexpr int32_t kClassId = 14;
    static constexpr uint32_t kPauseMs = 120000;
    static constexpr uint32_t kPauseSpread = 60001;

    enum Mode { kNone = 0, kZone = 1, kBriefing = 2, kConstructor = 3, kMainMenu = 4 };

    CMusicSystem();
    ~CMusicSystem() override;

    // What the system works with, set before Create: the stream, the folder
    // "music.reg" lies in (the resources path), the clock and random
    // generator (null: the process's), and the world client's combat state
    // (2 = in combat; none: never).
    void SetStream(IMusicStream* stream) { m_stream = stream; }
    void SetResourcesPath(const std::string& path) { m_resourcesPath = path; }
    void SetClock(platform::Clock* clock) { m_clock = clock; }
    void SetRandom(CRandom* random) { m_random = random; }
    void SetCombatState(std::function<int32_t()> combatState) { m_combatState = std::move(combatState); }

    // Reads "music.reg"; a missing file is fatal. Answers 1.
    int Create() override;
    // Takes the themes of an open registry (what Create does once the file
    // is open).
    void Load(const CFileRegistry& registry);
    void Destroy() override;
    // The zone music step of a world-client tick; answers 1.
    int Segment() override;
    const char* GetClassName() const override { return "CMusicSystem"; }
    int32_t GetClassId() const override { return kClassId; }

    // Selects the zone's theme (fatal when the island has none of the kind).
    void SetZoneMode(const std::string& name, int32_t dungeon);
    void Stop();
    void PlayBriefing(const std::string& theme);
    void PlayConstructor(const std::string& theme);
    void PlayMainMenu();
    // In zone mode: plays the track (no extension) once.
    void PlayTrack(const std::string& name);
    // The world client lets the zone music start (on its 90th tick after a
    // zone load, or earlier in combat).
    void SetHold(bool hold) { m_hold = hold; }

    // Inspection.
    const std::vector<MusicTheme>& Themes() const { return m_themes; }
    const std::string& GetCreditsTrack() const { return m_creditsTrack; }
    const std::string& GetMainMenuTrack() const { return m_mainMenuTrack; }
    int32_t GetMode() const { return m_mode; }
    int32_t GetThemeIndex() const { return m_themeIndex; }
    bool GetHold() const { return m_hold; }
    bool GetCombatMusic() const { return m_combatMusic; }
    const std::string& GetCombatTrack() const { return m_combatTrack; }
    uint32_t GetNextStart() const { return m_nextStart; }

private:
    uint32_t Now() const;
    uint32_t Random();
    uint32_t NextPause();
    // Entry r mod count (the only one of a one-entry list).
    const std::string& Choose(const std::vector<std::string>& list);
    // Requests the track to play once, now.
    void PlayOnce(const std::string& track);
    // Stops the stream at once and plays the found theme's track.
    void PlayThemeTrack(const std::string& theme, std::string MusicTheme::*track);

    IMusicStream* m_stream = nullptr;
    std::string m_resourcesPath;
    platform::Clock* m_clock = nullptr;
    CRandom* m_random = nullptr;
    std::function<int32_t()> m_combatState;

    std::vector<MusicTheme> m_themes;
    std::string m_creditsTrack = "none";
    std::string m_mainMenuTrack = "none";
    int32_t m_mode = kNone;
    int32_t m_themeIndex = 0;
    bool m_combatMusic = false;
    bool m_hold = false;
    std::string m_combatTrack = "none";
    std::string m_forcedTrack = "none";
    bool m_forced = false;
    uint32_t m_nextStart = 0;
};
