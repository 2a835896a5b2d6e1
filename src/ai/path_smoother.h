#pragma once
// Straightens a tile path: every stretch may run through any tile next to the
// one the search chose; a dynamic programme over nine walking variants per
// step charges the tiles entered, the length and the turns, picks the
// cheapest variant and repeats on the new path while the cost keeps falling.
#include <cstdint>
#include <vector>

#include "ai/unit_path.h"
#include "ai/window_search.h"

class CAIMap;

class CPathSmoother {
public:
    // Replaces the path by the refined one and returns its cost; a path of
    // fewer than 3 waypoints stays and costs 0. facingCode: the code whose
    // move leads from the faced neighbour into the unit's tile; edgeFactor: 0
    // for a target on a tile edge, 1 at a tile centre.
    int32_t Smooth(const CAIMap& map, const SCostProfile& profile, int32_t clearance, std::vector<CWaypoint>& path,
                   int facingCode, float edgeFactor);

    // The charge for turning by t eighths: 600 per eighth beyond the first.
    static int32_t TurnCharge(int t);

private:
    struct SState {
        int32_t cost;
        int32_t node;
    };
    bool Allowed(int32_t fc, int32_t fr, int32_t ec, int32_t er, int32_t& price) const;
    int32_t NewNode();

    const CAIMap* m_map = nullptr;
    SCostProfile m_profile;
    int32_t m_clearance = 0;
    size_t m_used = 0;
    std::vector<CWaypoint> m_rebuilt;  // scratch, kept between calls
};
