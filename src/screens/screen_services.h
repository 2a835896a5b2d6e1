#pragma once
// What the game's screens ask of the program beyond the interface root: the
// game flow (new game, save, load, quit), movies, settings, the local party's
// place and game time, the camera and the menu zone's objects, music and the
// weather of the menu zone. Every operation has a neutral answer, so the
// screens run in tests with no program behind them; the program installs its
// own form.
#include <cstdint>
#include <string>
#include <vector>

#include "screens/battle_world.h"
#include "screens/connection_session.h"
#include "screens/hero_management_access.h"
#include "screens/key_map.h"
#include "server/game_flow.h"

class CCamera;
class CClientSession;

// A file written into a save slot's folder together with the game.
using SSlotFile = SSaveExtraFile;

class IScreenServices {
public:
    virtual ~IScreenServices() = default;

    // Game flow. `SaveGame` writes the running game and the slot's own files
    // into the slot folder of "saves" as one: false when nothing was saved
    // (the slot then keeps what it held).
    virtual void RequestNewGame() {}
    virtual void RequestMainMenu() {}
    virtual void RequestLoadGame(const std::string& folder) { (void)folder; }
    virtual bool SaveGame(const std::string& folder, const std::vector<SSlotFile>& files) {
        (void)folder;
        (void)files;
        return false;
    }
    // Ends the program with the exit code after the current frame.
    virtual void RequestQuit(int32_t code) { (void)code; }
    // Plays a movie of the game folder ("Movies\\Intro.bik") full screen and
    // returns when it ends.
    virtual void PlayMovieModal(const std::string& name, bool keysEnd, bool clearFirst, bool stopSounds) {
        (void)name;
        (void)keysEnd;
        (void)clearFirst;
        (void)stopSounds;
    }
    virtual void StopAllSounds() {}
    // Off: the shell presents no frame until the next screen activation.
    virtual void SetFramePresentation(bool on) { (void)on; }
    // Makes sure the single-player (or multiplayer) databases are loaded.
    virtual void LoadGameDatabases(bool multiplayer) { (void)multiplayer; }
    // The current difficulty (1 easy, 0 hard).
    virtual int32_t GetDifficulty() { return 0; }
    virtual void SetDifficulty(int32_t level) { (void)level; }

    // Settings by name.
    virtual float GetSettingFloat(const std::string& name, float fallback) {
        (void)name;
        return fallback;
    }
    virtual void SetSettingFloat(const std::string& name, float value) {
        (void)name;
        (void)value;
    }
    virtual std::string GetSettingText(const std::string& name, const std::string& fallback) {
        (void)name;
        return fallback;
    }

    // The running game: the local party's game time ("gtime", hours), the zone
    // it is in and that zone's region (island) from the zone list; the free
    // bytes of the drive of the game folder (0: not known).
    virtual float GetGameTime() { return 0.0f; }
    virtual std::string GetZoneName() { return {}; }
    virtual std::string GetRegionName(const std::string& zone) {
        (void)zone;
        return {};
    }
    virtual uint64_t GetFreeDiskSpace() { return 0; }
    // Seconds since 1970.
    virtual int64_t GetTimeNow() { return 0; }
    // The seconds the last frame stands for: the interface's measured time,
    // unless the program steps its frames by a fixed time (headless runs,
    // whose world also steps one fixed tick a frame, so two runs agree).
    virtual float FrameSeconds(float measured) { return measured; }
    // The interface-state stream of the game flow: filled by a loaded game
    // before the main screen is built, written by the main screen's
    // `SaveState` when the game is saved (null: none).
    virtual CMemoryStream* GetInterfaceState() { return nullptr; }

    // The program's camera (null: none) and the client world's objects by
    // key: whether one exists, its animation of kind 1 with an index, and the
    // entry of its animation database with a value.
    virtual CCamera* GetCamera() { return nullptr; }
    virtual bool HasObject(int32_t key) {
        (void)key;
        return false;
    }
    virtual void PlayObjectAnimation(int32_t key, int32_t index) {
        (void)key;
        (void)index;
    }
    virtual void PlayObjectAnimationEntry(int32_t key, uint32_t value) {
        (void)key;
        (void)value;
    }

    // The menu zone: its music, streaming and ambient sounds, camera path,
    // time of day, night mode and lightning; the window's focus, the tick
    // count in milliseconds and the game's random numbers.
    virtual void PlayMainMenuMusic() {}
    // The briefing theme of an island.
    virtual void PlayBriefingMusic(const std::string& island) { (void)island; }
    // The camp track of an island's theme.
    virtual void PlayCampMusic(const std::string& island) { (void)island; }
    virtual void StartStreamingSound(const std::string& name) { (void)name; }
    virtual void ResumeAmbientSounds() {}
    virtual void StopAmbientSounds() {}
    virtual void PlayCameraPath(const std::string& name) { (void)name; }
    // Ends the camera path that plays, leaving the camera where it stands.
    virtual void StopCameraPath() {}
    virtual float GetTimeOfDay() { return 12.0f; }
    virtual void SetNightMode(bool on, float transition) {
        (void)on;
        (void)transition;
    }
    virtual void StrikeLightning(float x0, float y0, float z0, float x1, float y1, float z1) {
        (void)x0;
        (void)y0;
        (void)z0;
        (void)x1;
        (void)y1;
        (void)z1;
    }
    virtual bool IsWindowActive() { return true; }
    virtual uint32_t GetTickCount() { return 0; }
    virtual uint32_t NextRandom() { return 0; }

    // The options: the key map and the keys it may bind; the sound volumes
    // (per cent) and the stereo reversal, the screen's gamma (each -1..1),
    // heard and seen at once; the shadow switches taken over by the world
    // client (objects that no longer cast a shadow drop theirs).
    virtual KeyActionMap GetKeyMap() { return {}; }
    virtual void SetKeyMap(const KeyActionMap& map) { (void)map; }
    virtual std::vector<SKeyName> GetKeyNames() { return {}; }
    virtual void SetSoundVolumes(int32_t effects, int32_t stream, int32_t speech) {
        (void)effects;
        (void)stream;
        (void)speech;
    }
    virtual void SetReverseStereo(bool on) { (void)on; }
    virtual void SetGamma(float brightness, float contrast, float gamma) {
        (void)brightness;
        (void)contrast;
        (void)gamma;
    }
    virtual void ApplyShadowSettings() {}

    // The credits: the movies of a section of "config\movie.ini" played
    // modally; a movie of the game folder played frame by frame behind a
    // screen (`DrawMovie` steps it and answers whether frames remain); the
    // music; the cursor; the folder of the resource packs.
    virtual void PlayMovies(const std::string& section, bool clearFirst) {
        (void)section;
        (void)clearFirst;
    }
    virtual bool OpenMovie(const std::string& name) {
        (void)name;
        return false;
    }
    virtual bool DrawMovie() { return false; }
    virtual void CloseMovie() {}
    virtual void StopMusic() {}
    virtual void SetCursorVisible(bool visible) { (void)visible; }
    virtual std::string GetResourcesPath() { return {}; }

    // What the battle display reads of the world and the game.
    virtual IBattleWorld& GetBattleWorld() { return NoBattleWorld(); }
    // The multiplayer game's client session; none in single player.
    virtual CClientSession* GetClientSession() { return nullptr; }
    // The multiplayer sessions as the connection screen reaches them.
    virtual IConnectionSession& GetConnectionSession() { return NoConnectionSession(); }
    // The stored multiplayer heroes and the party the player takes along.
    virtual IHeroManagementAccess& GetHeroManagement() { return NoHeroManagementAccess(); }
    // The zone of a joined game that this machine's data lacked, once, for
    // the main menu that the game fell back to: it goes on to the connection
    // screen and names the zone there. Empty when there is none.
    virtual std::string TakeMissingSessionZone() { return {}; }
};

// The neutral services, shared.
IScreenServices& NoScreenServices();
