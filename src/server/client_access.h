#pragma once
// The facade through which the interface screens, the interface root and the
// console reach the world client: its camera and camera paths, its sounds,
// the client world's units and zone exits, and the local player with its
// link. It holds nothing: every operation forwards to the target registered
// with SetClientAccessTarget (the program's client side) and adds at most a
// small decision; without a target every operation does nothing and answers
// its default.
#include <cstdint>
#include <string>
#include <vector>

#include "core/vector.h"

class CGameObject;
class CGameStateVars;
class CParty;
class CPartyMember;
class CPlayerClient;
class CUnit;

// What the client facade forwards to. Every operation has a neutral answer,
// so that a part of the client that does not exist yet does nothing.
class IClientAccessTarget {
public:
    virtual ~IClientAccessTarget() = default;
    // Camera: its path playing and recording, its position.
    virtual void StopCameraPath() {}
    virtual void StopCameraRecording() {}
    virtual void StartCameraRecording(const std::string& name) { (void)name; }
    virtual bool PlayCameraPath(const std::string& name, int32_t count) {
        (void)name;
        (void)count;
        return false;
    }
    virtual void JumpToCameraPath(const std::string& name) { (void)name; }
    virtual int32_t IsCameraPathPlaying() { return 0; }
    virtual CVector GetCameraPosition() { return CVector(); }
    // The colour the drawing clears the screen with (alpha, red, green, blue
    // from the high byte down).
    virtual void SetBackgroundColor(uint32_t colour) { (void)colour; }
    // The client world.
    virtual int32_t PickUnitKeyAt(int32_t x, int32_t y) {
        (void)x;
        (void)y;
        return -1;
    }
    virtual void DrawWorld() {}
    // The client world's object of the key when it is a unit; none.
    virtual CUnit* GetUnit(int32_t key) {
        (void)key;
        return nullptr;
    }
    virtual void Deselect(CGameObject* object) { (void)object; }
    // Client units for the interface's hero scenes, one per member under
    // its unit key; how many were made.
    virtual int32_t BuildPreviewFigure(const std::vector<CPartyMember*>& members, bool everyItem) {
        (void)members;
        (void)everyItem;
        return 0;
    }
    // Takes the object out of the client world; false when it has none.
    virtual bool RemoveObject(int32_t key) {
        (void)key;
        return false;
    }
    virtual int32_t FindZoneExit(const CVector& point, int32_t& exit) {
        (void)point;
        exit = -1;
        return 0;
    }
    // Whether the unit stands in the client's zone exit of that index (an
    // exit that leads somewhere).
    virtual bool StandsInZoneExit(CUnit& unit, int32_t exit) {
        (void)unit;
        (void)exit;
        return false;
    }
    virtual std::string LookupName(int32_t key) {
        (void)key;
        return {};
    }
    virtual float GetWorldTime() { return 0.0f; }
    virtual int32_t GetMusicMode() { return 0; }
    // Sounds.
    virtual void StopAllSounds(int32_t flag) { (void)flag; }
    virtual void StopAmbientSounds() {}
    virtual void ResumeAmbientSounds() {}
    virtual void PlayStream(const std::string& name, int32_t mode) {
        (void)name;
        (void)mode;
    }
    // The local player and its link.
    virtual std::string GetPlayerName() { return {}; }
    virtual CParty* GetParty() { return nullptr; }
    virtual CPlayerClient* GetPlayerClient() { return nullptr; }
    // The interface's close-all-screens flag; the game flow's multiplayer
    // test and the way out of a session zone.
    virtual void CloseAllScreens() {}
    virtual bool IsMultiplayer() { return false; }
    virtual void LeaveSessionZone() {}
};

void SetClientAccessTarget(IClientAccessTarget* target);
IClientAccessTarget* GetClientAccessTarget();

class CClientAccess {
public:
    static void StopCameraPath();
    static void StopCameraRecording();
    static void StartCameraRecording(const std::string& name);
    static bool PlayCameraPath(const std::string& name, int32_t count);
    static void JumpToCameraPath(const std::string& name);
    static int32_t IsCameraPathPlaying();
    static CVector GetCameraPosition();
    static void SetBackgroundColor(uint32_t colour);
    // The key of the unit under the screen point; -1.
    static int32_t PickUnitKeyAt(int32_t x, int32_t y);
    static void DrawWorld();
    static void StopAllSounds(int32_t flag);
    static void StopAmbientSounds();
    static void ResumeAmbientSounds();
    // The named stream, or without a name the default streaming sound.
    static void PlayStream(const std::string& name);
    static CUnit* GetUnit(int32_t key);
    static void Deselect(CGameObject* object);
    // Adds each member to the client world as a unit under its unit key,
    // dressed as it is (all its armour with `everyItem`); how many were made.
    static int32_t BuildPreviewFigure(const std::vector<CPartyMember*>& members, bool everyItem);
    // Removes each listed object from the client world; how many were there.
    static int32_t RemoveObjects(const std::vector<int32_t>& keys);
    static int32_t FindZoneExit(const CVector& point, int32_t& exit);
    // Fills `out` with the listed units that exist, live and stand in the
    // exit; 1 when every listed unit does, 0 when one stands elsewhere or
    // the list is empty.
    static int32_t CollectUnitsInExit(const std::vector<int32_t>& units, int32_t exit, std::vector<CUnit*>& out);
    static std::string LookupName(int32_t key);
    static std::string GetPlayerName();
    // Multiplayer: out of the session zone through the game flow; single
    // player: through the exit, over the link.
    static void LeaveZoneByExit(int32_t exit);
    static void LeaveZone(int32_t value);
    static void ConfirmParty();
    static float GetWorldTime();
    // The local player's party variables.
    static float GetVar(const std::string& name);
    static void SelectVars(const std::string& prefix, CGameStateVars& target);
    static CParty* GetParty();
    static CPlayerClient* GetPlayerClient();
    static int32_t GetMusicMode();
    // Multiplayer: the local player's party variable; single player: that of
    // the world server's player 0 (0 without one).
    static float GetGameVar(const std::string& name);

    // The mode in which streams are played.
    static constexpr int32_t kStreamMode = 4;
};
