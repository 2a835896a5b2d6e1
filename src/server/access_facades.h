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
class CWorldServer;

// The world server the facades forward to; none until one is registered, and
// then every operation does nothing and answers its default.
void SetAccessWorldServer(CWorldServer* server);
CWorldServer* GetAccessWorldServer();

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
    // The script text StrikeLightning runs for the two random draws.
    static std::string LightningScript(uint32_t first, uint32_t second, const CVector& a, const CVector& b);
    // Moves the server's unit to the height in its object grid.
    static void SetUnitHeight(int32_t unitKey, float z);
};

class CGameAccess {
public:
    // The variables of player 0's party with the prefix; with no player 0
    // the target is emptied.
    static void SelectVars(const std::string& prefix, CGameStateVars& target);
    static bool IsServerPaused();
    static void SetServerPaused(bool paused);
};
