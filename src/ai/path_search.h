#pragma once
// The path search of the AI map: settles the goal on a tile the unit can use,
// searches short distances with two windows growing toward each other and
// long ones along a block route with a chain of windows, refines the tile
// path and hands it to the movement order window by window. The windows, the
// smoother and the mark grid are scratch shared by one search at a time.
#include <cstdint>
#include <vector>

#include "ai/block_graph.h"
#include "ai/path_smoother.h"
#include "ai/unit_path.h"
#include "ai/window_search.h"

class CAIMap;
class IAIMapObject;

class CPathSearch {
public:
    enum Mode { kNone = 0, kSameTile = 1, kShort = 2, kLong = 3 };

    void Create(CAIMap& map, CAIBlockGraph& graph);

    // The unit part sets these for the planning call.
    void SetServerTick(int32_t tick) { m_tick = tick; }
    void SetInWater(bool inWater) { m_inWater = inWater; }

    bool FindPath(IAIMapObject& unit, const CVector& goal, CUnitPath& path, float maxLength, float radius);
    bool FindGoalTile(IAIMapObject& unit, CVector& goal, int mode, float radius);
    bool FindLongPath(IAIMapObject& unit, int32_t sc, int32_t sr, int32_t gc, int32_t gr, CUnitPath& path,
                      bool mayRetry, int32_t maxLength);
    bool JoinWindows(std::vector<CWaypoint>& list, int32_t* total);
    void TraceMarks(int32_t gc, int32_t gr, std::vector<CWaypoint>& list);
    void ClearMarksAround(const std::vector<uint32_t>& route);
    void FillPathWindow(IAIMapObject& unit, CUnitPath& path);
    void SetWaypointSpeeds(const IAIMapObject& unit, std::vector<CWaypoint>& window) const;

    // Tile questions of units, scripts and the world server.
    bool IsPassable(int movementClass, const CVector& point) const;
    bool IsPassableForUnit(const IAIMapObject& unit) const;
    bool HasReachableNeighbour(const IAIMapObject& unit) const;
    // Moves the place (world units) to the nearest tile centre that the unit
    // fits on, can pass and that lies in the reference point's region.
    bool FindFreePlaceNear(const IAIMapObject& unit, const CVector& reference, CVector& place);

    CPathMarks& GetMarks() { return m_marks; }
    // Which search the last FindPath ran, and the cells its windows settled.
    Mode GetLastMode() const { return m_lastMode; }
    int64_t GetExpansions() const { return m_windowA.GetExpansions() + m_windowB.GetExpansions(); }

    static int32_t Octile(int32_t c0, int32_t r0, int32_t c1, int32_t r1);
    // The code whose move leads from the neighbour the unit faces into its tile.
    static int FacingCode(const IAIMapObject& unit);

private:
    bool Fits(const IAIMapObject& unit, int32_t column, int32_t row) const;
    bool LongSearchOnce(IAIMapObject& unit, int32_t sc, int32_t sr, int32_t gc, int32_t gr, CUnitPath& path,
                        int32_t maxLength, bool mayRetry, bool& retry);

    CAIMap* m_map = nullptr;
    CAIBlockGraph* m_graph = nullptr;
    CPathWindow m_windowA;
    CPathWindow m_windowB;
    CPathSmoother m_smoother;
    CPathMarks m_marks;
    CRingCache m_rings;
    CRingCache m_freeRings;
    int32_t m_tick = 0;
    bool m_inWater = false;
    Mode m_lastMode = kNone;
    // Scratch kept between searches so that a search allocates nothing once warm.
    std::vector<uint32_t> m_route;
    std::vector<CWaypoint> m_legs;
    std::vector<int32_t> m_legBlocks;
    std::vector<CWaypoint> m_second;
};
