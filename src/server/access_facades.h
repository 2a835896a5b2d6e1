#pragma once
// The facades through which the interface, the console and the environment
// reach the world server and the game as a whole without holding them. Each
// holds nothing: it forwards to the world server registered with
// SetAccessWorldServer (the program's one world server) and adds at most a
// small decision. The world client's facade joins them when the world client
// exists.
#include <cstdint>
#include <string>

#include "core/vector.h"

class CGameStateVars;
class CPacketStream;
class CParty;
class CTextManager;
class CWorldServer;

// The world server the facades forward to; none until one is registered, and
// then every operation does nothing and answers its default.
void SetAccessWorldServer(CWorldServer* server);
CWorldServer* GetAccessWorldServer();

// What the game facade reads of the program around the world server: the
// settings, the game flow's multiplayer test, the local player's party and
// the world client's paused flag, flags and texts. Every operation has a
// neutral answer, so a part that does not exist yet does nothing.
class IGameAccessHost {
public:
    virtual ~IGameAccessHost() = default;
    virtual float GetBorderFogDistance() { return 0.0f; }
    virtual void SetBorderFogDistance(float value) { (void)value; }
    // "Work path", "CD-ROM Path" and "DefaultStreamingSound".
    virtual std::string GetGamePath() { return {}; }
    virtual std::string GetMoviePath() { return {}; }
    virtual std::string GetDefaultStream() { return {}; }
    virtual bool IsMultiplayer() { return false; }
    // The local player's party; none without a local player.
    virtual CParty* GetLocalParty() { return nullptr; }
    virtual bool IsClientPaused() { return false; }
    virtual void SetClientPaused(bool paused) { (void)paused; }
    virtual void SetClientFlag(uint32_t flag, bool on) {
        (void)flag;
        (void)on;
    }
    virtual CTextManager* GetTextManager() { return nullptr; }
    // Plays the movie file full screen and returns when it ends.
    virtual void PlayMovieModal(const std::string& path) { (void)path; }
};

// The host the game facade and the client facade read; none: neutral answers.
void SetGameAccessHost(IGameAccessHost* host);
IGameAccessHost* GetGameAccessHost();

class CServerAccess {
public:
    // Player 0's party variable "constr.current" takes the value, on both
    // ends of its link.
    static void SetConstructorState(float value);
    // Compiles the text into the run-time world script holder and, with
    // runNow, runs it once; the compiler's message goes to message when given.
    static bool RunWorldScript(const std::string& text, bool runNow, std::string* message);
    static int32_t IsZoneLoaded();
    static void SetPrecipitation(int32_t kind, float strength);
    static void SetWorldTime(float hours);
    // Hours into the day, 0 .. 24.
    static float GetTimeOfDay();
    // Negative hours change nothing.
    static void AdvanceGameTime(float hours);
    // A lightning strike between the points, with its light and sound, three
    // times in four; else a distant thunder at the first point.
    static void StrikeLightning(float x1, float y1, float z1, float x2, float y2, float z2);
    // The world server's night flag with its transition time (seconds).
    static void SetNightMode(bool on, float transition);
    // The script text StrikeLightning runs for the two random draws.
    static std::string LightningScript(uint32_t first, uint32_t second, const CVector& a, const CVector& b);
    // Moves the server's unit to the height in its object grid.
    static void SetUnitHeight(int32_t unitKey, float z);
    // The zone script from the script stored in an object file, or compiled
    // from a script file.
    static void LoadMobScript(const std::string& path);
    static void LoadZoneScript(const std::string& path);
    // The client world of this process loads a zone: the server builds the
    // zone's files when they are not the ones it holds, and hands over the
    // announcements of the zone's static objects. False when a file of the
    // zone is not there (true without a server).
    static bool ReloadZoneIfChanged(const std::string& map, const std::string& objects);
    static CPacketStream& GetStaticObjectPacket();
    // A zone file as named when it exists, else in the server's maps folder.
    static std::string FindZoneFile(const std::string& name);
    // The line of sight between two points on the server's AI map; 1 without
    // a server or a map.
    static float GetLineOfSight(const CVector& from, const CVector& to);
};

class CGameAccess {
public:
    // The variables with the prefix: in multiplayer of the local player's
    // party, else of player 0's; with neither the target is emptied.
    static void SelectVars(const std::string& prefix, CGameStateVars& target);
    static bool IsServerPaused();
    static void SetServerPaused(bool paused);
    // The world client's paused flag.
    static void SetPaused(bool paused);
    static bool IsPaused();
    static float GetBorderFogDistance();
    static void SetBorderFogDistance(float value);
    // Bit 0x20000 of the world client's flags.
    static void SetWorldClientFlag(bool on);
    static std::string GetGamePath();
    static std::string GetMoviePath();
    // The movie of the name in the movie folder's "Movies" folder, full
    // screen; the caller waits while it plays.
    static void PlayMovie(const std::string& name);
    // The game path followed by the maps folder.
    static std::string GetMapsPath();
    static std::string GetDefaultStream();
    // Inverts the game-zone flag; its new value.
    static int32_t ToggleGameZoneFlag();
    static CTextManager* GetTextManager();

    static constexpr uint32_t kWorldClientFlag = 0x20000;
};
