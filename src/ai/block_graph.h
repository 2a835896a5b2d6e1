#pragma once
// The coarse layer of the AI map: blocks of 8 x 8 tiles, and for each
// movement class a representative tile per block, the costs of walking from
// it to the representatives of the eight neighbour blocks, and region numbers
// shared by blocks connected through those edges.
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "ai/ai_map.h"
#include "ai/window_search.h"

class CStream;

class CAIBlockGraph : public IAIBlockGraph {
public:
    // Edge directions as (block column step, block row step).
    static constexpr int kEdgeStep[8][2] = {{0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}};
    static constexpr int32_t kMaxBlocks = 256;

    CAIBlockGraph();

    // Reads the stream form; dimensions outside 1 to 256, and a stream too
    // short for the grids it announces, are refused before anything changes.
    bool Read(CStream& stream);
    void Write(CStream& stream) const;
    void Resize(CAIMap& map) override;
    void Clear() override;
    void UpdateBlocks(CAIMap& map, int32_t bx0, int32_t bx1, int32_t by0, int32_t by1) override;

    int32_t GetBlocksAcross() const { return m_bx; }
    int32_t GetBlocksDown() const { return m_by; }
    int16_t GetEdge(int c, int32_t bx, int32_t by, int d) const { return m_edges[c][Index(bx, by) * 8 + d]; }
    uint8_t GetRepresentative(int c, int32_t bx, int32_t by) const { return m_reps[c][Index(bx, by)]; }
    uint16_t GetRegionOfBlock(int c, int32_t bx, int32_t by) const { return m_regions[c][Index(bx, by)]; }
    void SetEdge(int c, int32_t bx, int32_t by, int d, int16_t v) { m_edges[c][Index(bx, by) * 8 + d] = v; }

    // Symmetry, border and regions of the whole graph (the last steps of an update).
    void FinishUpdate();

    // The block route between two tiles (entries: block column in the low 16
    // bits, row in the high 16 bits), start side first; excluded blocks count
    // as impassable.
    bool FindRoute(int c, int32_t sc, int32_t sr, int32_t gc, int32_t gr, std::vector<uint32_t>& route,
                   const std::vector<std::pair<int32_t, int32_t>>& excluded);
    // Most frequent region among the blocks reachable around the tile, 0 for none.
    uint16_t GetRegion(int c, int32_t column, int32_t row);
    // Whether the tile reaches a block of the region; marks what it explored
    // with 1 (connected) or 2 (not): all the tile reaches within the 3 x 3
    // blocks around it, whatever the answer.
    bool IsConnectedToRegion(int c, int32_t column, int32_t row, uint16_t region, CPathMarks& marks);

    // While held, the blocks that a flood around a tile reached are kept (the
    // latest flood in each direction) and given again for the same tile,
    // class and direction. A flood passes over occupied tiles, so it depends on
    // the tiles' heights and passability alone: hold only while they stay as
    // they are, as during one path search.
    void HoldFloods(bool hold) {
        m_holdFloods = hold;
        m_floods[0].valid = m_floods[1].valid = false;
    }

private:
    size_t Index(int32_t bx, int32_t by) const {
        return static_cast<size_t>(by) * static_cast<size_t>(m_bx) + static_cast<size_t>(bx);
    }
    void SetSize(int32_t bx, int32_t by);
    bool Crosses(int c, int32_t bx, int32_t by, int32_t column, int32_t row);
    void UpdateRepresentative(CAIMap& map, int c, int32_t bx, int32_t by);
    void UpdateEdges(int c, int32_t bx, int32_t by);
    void ComputeRegions();

    struct SReached {
        int32_t block;
        int32_t cost;
    };
    // A side's search state per block: the cost (kUnreached, -1 when
    // excluded), whether it is settled and the direction it was reached
    // from. Blocks wait in lists by cost, one per slot of a ring of costs
    // (no edge spans the ring, so every waiting cost has a slot of its own);
    // a list holds its latest block first. The cheapest blocks are settled
    // lowest column mod 8 first and, among those, latest listed first. A
    // block whose cost falls is listed again and its older entry, of a cost
    // it no longer has, is passed over. Seeds wait apart until their cost
    // comes within the ring.
    static constexpr int kRingBits = 15;
    static constexpr int32_t kRingSlots = int32_t{1} << kRingBits;
    static_assert(kRingSlots > 32767, "an edge must not span the ring");
    struct SRingEntry {
        int32_t item;  // block * 8 + its column mod 8
        int32_t next;  // the next entry of its list, -1 at the end
    };
    struct SBlockSearch {
        std::vector<int32_t> cost;
        std::vector<uint8_t> settled;
        std::vector<uint8_t> back;  // direction + 1 of the block it was reached from, 0 for a seed
        std::vector<int32_t> slots;     // first entry per ring slot, -1 for none
        std::vector<uint64_t> full;     // a bit per ring slot whose list is not empty
        std::vector<SRingEntry> entries;
        int32_t entryCount = 0;
        int64_t at = 0;  // no waiting block costs less
        SReached seeds[9] = {};  // the representatives around a tile: nine blocks at most
        int seedCount = 0;
        int32_t next = -1;
        std::vector<int32_t> touched;  // the blocks whose cost is not kUnreached
        // Every touched block back to unreached, every list empty.
        void Clear();
    };
    void ResetSearches();
    void Push(SBlockSearch& s, int32_t node, int64_t cost);
    void PickNext(SBlockSearch& s);
    [[gnu::always_inline]] void ExpandSide(SBlockSearch& s, int c);
    void CollectReachable(int c, int32_t column, int32_t row, bool backward);
    // The flood around a tile: the cheapest cost from the tile (backward: to
    // it) of each tile of the rectangle of the 3 x 3 blocks around its block
    // (25 columns and rows), by the class's step prices; occupied tiles close
    // no step. A tile is settled once, when its cost is final; unless whole,
    // the flood stops once the representatives of those blocks are settled.
    // Only these costs and the settled set are read, and neither depends on
    // the order in which tiles of equal or close costs are settled. False when
    // the tile lies outside the map (nothing settled then).
    bool Flood(int c, int32_t column, int32_t row, bool backward, bool whole);
    // The representatives of the 3 x 3 blocks around (bx, by) that the flood
    // settled, with their costs, into m_reached.
    void GatherReached(int c, int32_t bx, int32_t by);
    // The flood's cell of a tile, -1 outside the rectangle.
    int FloodCell(int32_t column, int32_t row) const {
        const int32_t k = column - m_floodColumn + 1;
        const int32_t r = row - m_floodRow + 1;
        return k >= 1 && r >= 1 && k < kFloodSide - 1 && r < kFloodSide - 1 ? r * kFloodSide + k : -1;
    }
    // Prepares the flood's cells for a flood from the start cell; the number
    // of targets to settle, -1 for a whole flood.
    int PrepareFlood(int c, int start, bool whole);
    template <bool kBackward, bool kBuckets>
    bool RunFlood(const SCostProfile& profile, const int32_t* prices, const int32_t (&lowest)[2], int start,
                  int remaining);
    void FloodPush(uint64_t key);
    uint64_t FloodPop();
    struct SFlood {
        bool valid = false;
        int c = -1;
        int32_t column = 0;
        int32_t row = 0;
        int count = 0;
        SReached reached[9];
    };
    void KeepFlood(int c, int32_t column, int32_t row, bool backward);
    void TraceSide(const SBlockSearch& s, int32_t meet, std::vector<uint32_t>& out) const;
    int32_t ClipX(int32_t column) const { return std::clamp(column >> 3, 0, m_bx - 1); }
    int32_t ClipY(int32_t row) const { return std::clamp(row >> 3, 0, m_by - 1); }

    SBlockSearch m_search[2];
    std::vector<SReached> m_reached;  // scratch of CollectReachable
    std::vector<uint32_t> m_trace;    // scratch of FindRoute
    int32_t m_bx = 1;
    int32_t m_by = 1;
    std::array<std::vector<int16_t>, kMovementClasses> m_edges;
    std::array<std::vector<uint8_t>, kMovementClasses> m_reps;
    std::array<std::vector<uint16_t>, kMovementClasses> m_regions;
    CPathWindow m_window;
    CAIMap* m_map = nullptr;  // the map m_window was created on
    std::vector<int32_t> m_queue;  // flood scratch
    // The flood's cells: the rectangle inside a closed ring, row by row; cell
    // (1, 1) is the tile (m_floodColumn, m_floodRow). The flood's key heap
    // (key_heap.h) holds m_floodHeapSize keys, cost above cell; a cell is
    // pushed again when its cost falls, and an older key is passed over.
    static constexpr int kFloodSide = 27;
    static constexpr int kFloodCells = kFloodSide * kFloodSide;
    static constexpr int kFloodCellBits = 10;
    static_assert(kFloodCells <= (1 << kFloodCellBits), "cell must fit its key field");
    std::vector<int32_t> m_floodCost;   // kUnreached; -1 on the ring and off the map
    std::vector<uint8_t> m_floodSettled;  // 1 settled, kFloodTarget a target not yet settled
    static constexpr uint8_t kFloodTarget = 2;
    std::vector<uint64_t> m_floodHeap;
    int m_floodHeapSize = 0;
    // Or, when every step costs at least some power of two, the cells wait
    // in buckets of that width of cost, taken in turn from a ring of lists:
    // no step from a cell leads into its own bucket, so the cells of the
    // lowest bucket have their final costs and are settled in any order. A
    // step dearer than the ring spans (none is, with the map's step tables)
    // gives up the buckets and the flood starts again with the heap.
    struct SFloodEntry {
        int32_t cost;
        int32_t cell;
        int32_t next;  // the next entry of its bucket, -1 at the end
    };
    static constexpr int kFloodBuckets = 1024;
    std::vector<SFloodEntry> m_floodEntries;
    std::vector<int32_t> m_floodBuckets;
    int32_t m_floodColumn = 0;
    int32_t m_floodRow = 0;
    bool m_holdFloods = false;
    SFlood m_floods[2];  // forward, backward
    // Block column and row of each block index.
    std::vector<uint16_t> m_columnOf;
    std::vector<uint16_t> m_rowOf;
};
