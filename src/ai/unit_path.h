#pragma once
// A unit's movement order: the order part that travels to every client in the
// update packets and drives the motion, and the planning part that only the
// world server keeps (the rest of the path, the target and the retry state).
#include <cstdint>
#include <utility>
#include <vector>

#include "ai/ai_math.h"

class CMemoryStream;
class CStream;
class CUpdateStream;
class IAIMapObject;

// One tile of a path, 8 bytes in both stored forms.
struct CWaypoint {
    int16_t column = 0;
    int16_t row = 0;
    uint16_t speed = 512;  // 512 = the unit's base speed
    uint16_t flags = 0;    // bit 0: next tile is water; bit 1: next step costs more than 12000

    bool SameTile(const CWaypoint& o) const { return column == o.column && row == o.row; }
};

constexpr uint16_t kWaypointWater = 1;
constexpr uint16_t kWaypointCostly = 2;
constexpr size_t kMaxWindowWaypoints = 32;

class CUnitPath {
public:
    enum Kind : int32_t { kStand = 0, kTurn = 1, kFollowPath = 2, kFaceObject = 3, kFaceDirection = 4 };

    CUnitPath() { Reset(); }

    void Reset();
    void ClearOrder();

    // Order setters. SetStand returns false only when the order already was a
    // stand order with the same heading and position.
    bool SetStand(const CVector& position, float dx, float dy, int32_t startTick);
    void SetTurn(float dx, float dy, float rate);
    void SetFaceObject(int32_t objectId, int32_t sampleTick, int32_t endTick);
    void SetFaceDirection(float dx, float dy, int32_t tick1, int32_t tick2);
    void SetPathTarget(float x, float y);

    // Order makers of the unit server part: clear everything, stand where the
    // unit stands facing its facing direction, then the named order.
    void MakeStandOrder(const IAIMapObject& unit);
    void MakeTurnOrder(int32_t tick, const IAIMapObject& unit, float dx, float dy, float rate);
    void MakeFaceOrder(int32_t tick, const IAIMapObject& unit, int32_t objectId, int32_t sampleTick, int32_t endTick);
    void MakeFaceDirectionOrder(int32_t tick, const IAIMapObject& unit, float dx, float dy, int32_t tick1,
                                int32_t tick2);

    // Copies the order (and for a path order the whole remaining path as one
    // window) into the destination.
    void CopyTo(CUnitPath& destination) const;
    void SetWindowSpeeds(uint16_t speed);
    // End point in world units (z 0): a path order's end point, else its position.
    CVector GetEndPoint() const;
    // Where the whole path ends: a follow-path order carries only its first
    // window of a long path, whose end is not the path's; the planned target
    // is kept for that.
    CVector GetPathEnd() const;
    void ForgetTarget(int32_t objectId);
    void ShiftTime(int32_t ticks);

    // Packet form through the update stream.
    void Write(CUpdateStream& stream) const;
    void Read(CUpdateStream& stream);
    // The packet form alone, as a client receives it (appended to the stream).
    void WritePacketForm(CMemoryStream& out) const;
    // Rounds the order part to what a client reads from its packet, so that
    // the server's controller runs on exactly the values the clients get.
    void MatchPacketForm();

    // Stored form.
    void Save(CStream& stream) const;
    // Appends to the lists it finds; false on a short or malformed stream.
    bool Load(CStream& stream);

    // Order part.
    int32_t kind = kStand;
    float positionX = 0.0f;  // half units
    float positionY = 0.0f;
    float heading = 0.0f;  // radians
    int32_t startTick = 0;
    uint32_t words[3] = {0, 0, 0};  // kind-specific, see the accessors
    std::vector<CWaypoint> window;

    // Planning part.
    std::vector<CWaypoint> remaining;
    float targetX = 0.0f;  // half units
    float targetY = 0.0f;
    CVector requestedGoal;
    uint8_t finalWindow = 1;
    uint8_t failed = 0;
    uint8_t firstRetry = 0;
    uint8_t secondRetry = 1;
    std::vector<std::pair<int32_t, int32_t>> excludedBlocks;
    int32_t pathCost = 0;

    // Kind-specific words.
    float GetWordFloat(int i) const;
    void SetWordFloat(int i, float v);
    int32_t GetWordInt(int i) const { return static_cast<int32_t>(words[i]); }
    void SetWordInt(int i, int32_t v) { words[i] = static_cast<uint32_t>(v); }
    float GetTargetHeading() const { return GetWordFloat(0); }
    float GetTurnRate() const { return GetWordFloat(1); }
    float GetEndX() const { return GetWordFloat(0); }
    float GetEndY() const { return GetWordFloat(1); }
    int32_t GetTargetObject() const { return GetWordInt(0); }
    int32_t GetSampleTick() const { return GetWordInt(1); }
    int32_t GetEndTick() const { return GetWordInt(2); }

private:
    void ResetPlanning(const IAIMapObject& unit);
};

// Heading of a direction (0 for a zero direction).
float HeadingOf(float dx, float dy);
// Brings an angle into -pi to pi.
float WrapAngle(float a);
// The facing direction of a unit: the negated Y axis of its orientation.
CVector UnitFacing(const IAIMapObject& unit);
