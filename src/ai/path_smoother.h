#pragma once
// Straightens a tile path: every stretch may run through any tile next to the
// one the search chose; a dynamic programme over nine walking variants per
// step charges the tiles entered, the length and the turns, picks the
// cheapest variant and repeats on the new path while the cost keeps falling.
#include <cstdint>
#include <span>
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

    // The cost of the cheapest variant of the path as it stands: one pass of
    // Smooth without rebuilding, which is what Smooth reports for the path it
    // hands back. A path without a step costs 0. (Smooth leaves paths of
    // fewer than 3 waypoints alone and reports 0 for them, but prices a path
    // it has refined down to 2.)
    int32_t Evaluate(const CAIMap& map, const SCostProfile& profile, int32_t clearance,
                     const std::vector<CWaypoint>& path, int facingCode, float edgeFactor);

    // The charge for turning by t eighths: 600 per eighth beyond the first.
    static int32_t TurnCharge(int t);

    // One link of a variant's chain: the code of the move into the tile and
    // the link taken before it (-1 at the start).
    struct SChainNode {
        int32_t code;
        int32_t previous;
    };
    // Rebuilds a path backward from its last waypoint along the chain that
    // ends at node. Nodes shared between variants can be rewritten after
    // others link to them, so the walk is bounded by the pool; false when it
    // runs past that or does not come back to the first waypoint.
    static bool Rebuild(std::span<const SChainNode> pool, int32_t node, const CWaypoint& first,
                        const CWaypoint& last, std::vector<CWaypoint>& out);

    // A walking variant during a pass: its cost so far and the chain node it holds.
    struct SState {
        int32_t cost;
        int32_t node;
    };
    // A rewrite of a chain node by a pass: its value before and after.
    struct SUndo {
        int32_t node;
        SChainNode was;
        SChainNode now;
    };

private:
    // One pass over the path: the cheapest end state's cost and node. The
    // steps before resume are taken as the previous pass left them: the
    // caller vouches that the path up to waypoint resume + 1 is the previous
    // pass's (0 runs every step). From step tail on the path is the previous
    // pass's too (waypoints tail - 1 to the last, at the same places), and
    // so are the rest of the steps once the states meet the previous pass's
    // (past the path's size: no such step).
    int32_t RunPass(const std::vector<CWaypoint>& path, int facingCode, float edgeFactor, size_t resume, size_t tail,
                    int32_t& endNode);
    // Takes the previous pass's steps from step onward for this pass's when
    // the states entering it are the previous pass's costs plus one amount;
    // false (nothing changed) when they are not or a sum could come near the
    // unreached cost.
    bool JoinPrevious(size_t step, size_t steps, const SState* states, size_t oldLogEnd, size_t joinAt);
    // The states entering step (past the last: the end states) as kept.
    void EntryStates(size_t step, SState* states) const;
    // The most a walk of a segment can cost on the bound map and profile.
    int32_t MostPrice() const;
    void StartStates(const std::vector<CWaypoint>& path, int facingCode, SState* states);
    void Bind(const CAIMap& map, const SCostProfile& profile, int32_t clearance);
    bool Allowed(int32_t fc, int32_t fr, int32_t ec, int32_t er, int32_t& price) const;

    const CAIMap* m_map = nullptr;
    const SAITile* m_tiles = nullptr;  // the map's tiles, rows of m_width
    size_t m_width = 0;
    int32_t m_height = 0;
    const int32_t* m_slope = nullptr;  // centre of the profile's slope table
    SCostProfile m_profile;
    int32_t m_clearance = 0;
    std::vector<SChainNode> m_pool;    // chain nodes of the current pass
    // The prices of one step of a pass: the path tile (-1 near the map's
    // edge, where they are not kept), the transition set, and one price per
    // segment of the set.
    struct SStepPrices {
        int64_t tile;
        int32_t set;
        int32_t price[9];
    };
    // Per step, the prices of the latest pass that reached it; a pass reads
    // the previous pass's at a step before it writes its own there.
    std::vector<SStepPrices> m_stepPrices;
    size_t m_pricesKnown = 0;  // steps of the previous pass's prices
    size_t m_used = 0;
    std::vector<CWaypoint> m_rebuilt;  // scratch, kept between calls
    // What a pass needs to take up the previous one at a later step: the
    // nine states entering every step (and after the last, the end states),
    // and the rewrites of the chain nodes of earlier steps that a step made
    // (a state carried over unchanged keeps its older node, and a cheaper
    // way into it rewrites that node), with where each step's rewrites begin.
    std::vector<SState> m_entry;
    // Per step, what a later pass that took the step over added to the
    // reached costs of its entering states.
    std::vector<int64_t> m_entryOffset;
    int32_t m_mostPrice = -1;  // MostPrice once a call needs it, -1 before
    std::vector<SUndo> m_undo;
    std::vector<size_t> m_undoMark;
    size_t m_undoUsed = 0;
    std::vector<SUndo> m_passLog;  // the current pass's rewrites, before they join m_undo
    size_t m_lastSteps = 0;        // steps of the previous pass of this call (0: none)
};
