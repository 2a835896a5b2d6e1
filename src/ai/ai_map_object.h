#pragma once
// What the AI map and the object grid need of a world object. Map objects
// (CMapObjectMapView, world/map_object_map_view.h) and units (CUnitMapView,
// units/unit_server.h) answer it; the AI tests answer it with small fakes.
#include <cstdint>
#include <string>
#include <vector>

#include "ai/ai_math.h"

// Class id of units: only units get occupancy stamps, clearance and placement
// tests; every other object lays spans.
constexpr int kUnitClassId = 80;

// Bit of the object's flags word set by every successful placement or move on
// the object grid.
constexpr uint32_t kPlacedOnGridFlag = 0x8000;

// Flags of a figure node that the AI map reads.
constexpr uint32_t kNodeSpanKindShift = 3;      // bits 3-5
constexpr uint32_t kNodeTransparencyShift = 6;  // bits 6-9
constexpr uint32_t kNodeFloorPart = 1u << 10;
constexpr uint32_t kNodeNotOnAIMap = 1u << 11;

// One figure node: its flags and the part box, placed in the object's frame at
// corner + position + offset.
struct SAIFigureNode {
    uint32_t flags = 0;
    CVector position;
    CVector boxMin;
    CVector boxMax;
    CVector offset;
};

class ISenseUnit;

class IAIMapObject {
public:
    virtual ~IAIMapObject() = default;

    virtual int GetClassId() const = 0;
    bool IsUnit() const { return GetClassId() == kUnitClassId; }

    // Position in world units; z is measured from the ground under the object.
    virtual CVector GetPosition() const = 0;
    virtual void SetPosition(const CVector& position) = 0;
    virtual CQuaternion GetOrientation() const = 0;
    virtual void SetOrientation(const CQuaternion& orientation) = 0;
    // The marking refreshes the placement matrix from position and orientation.
    virtual void SetPlacementMatrix(const CMatrix& matrix) = 0;

    virtual float GetRadius() const = 0;
    virtual bool IsDead() const = 0;
    virtual const std::string& GetName() const = 0;

    // Tile column and row at which the object grid last placed the object
    // (-1, -1 when it is not placed) and the object's flags word.
    virtual int32_t GetGridColumn() const = 0;
    virtual int32_t GetGridRow() const = 0;
    virtual void SetGridTile(int32_t column, int32_t row) = 0;
    virtual uint32_t GetFlags() const = 0;
    virtual void SetFlags(uint32_t flags) = 0;

    // Units only: the movement class (0 to 7) and whether the unit's stamp goes
    // to the second occupancy grid.
    virtual int GetMovementClass() const = 0;
    virtual bool UsesSecondOccupancyLayer() const = 0;
    // Set by the unit's server part for the length of a planning call when the
    // unit swims: its steps are then priced alike on every tile.
    virtual bool IsInWater() const { return false; }

    // Map objects only: the names of the figure nodes laid as spans (the
    // prototype's list, or the object's own when the prototype has none), the
    // node lookup and whether marking the object refreshes the block graph.
    virtual const std::vector<std::string>& GetAIPartNames() const = 0;
    virtual int FindNodeIndex(const std::string& name) const = 0;
    virtual const SAIFigureNode& GetNode(int index) const = 0;
    virtual bool RefreshesBlockGraph() const = 0;

    // Units only: the unit as hearing and sight see it; none for a unit
    // without senses.
    virtual ISenseUnit* GetSenseUnit() { return nullptr; }

    // The server part's removal hook, called after the grid took the object off
    // the map.
    virtual void OnRemovedFromGrid() = 0;
};
