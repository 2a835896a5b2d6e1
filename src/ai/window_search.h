#pragma once
// A Dijkstra search over a 32 x 32 window of the tile map (34 x 34 with its
// ring of unenterable cells): integer costs, run step by step, stopped at a
// cell, moved on to the next window keeping what it found, traced back into
// waypoints. All state lives in the window's arrays; a search allocates
// nothing.
#include <cstdint>
#include <array>
#include <memory>
#include <vector>

#include "ai/key_heap.h"
#include "ai/unit_path.h"

class CAIMap;
class IAIMapObject;
struct SAITile;

constexpr int32_t kUnreached = 2147483647;
constexpr int kWindowCells = 34;

// Direction codes: code c is the move by which a tile is entered; the tile
// came from its neighbour at N(c).
struct SDirection {
    int dx;
    int dy;
};
// The move of code c (0 for none).
extern const SDirection kCodeMove[9];
// N(c): where the tile entered by code c was entered from.
inline SDirection CodeNeighbour(int c) { return {-kCodeMove[c].dx, -kCodeMove[c].dy}; }
inline int OppositeCode(int c) { return c == 0 ? 0 : (c <= 4 ? c + 4 : c - 4); }
// The code c whose N(c) is the offset (both steps in -1 to 1).
int CodeOfOffset(int dx, int dy);

// How a unit or a movement class prices its steps.
struct SCostProfile {
    int32_t stepCost[16] = {};
    bool slopeLimitTable = false;  // class 0 uses the slope limit table
    int shift = 0;                 // 4 x class
    float turnRate = 0.1f;
    float turnWeight = 10.0f;
    float moveSpeed = 0.1f;

    static SCostProfile ForClass(int movementClass);
    // A swimming unit is priced with the uniform-cost column.
    static SCostProfile ForUnit(const IAIMapObject& unit, bool inWater, float moveSpeed = 0.1f,
                                float turnRate = 0.1f);
    int32_t Slope(const CAIMap& map, int32_t d) const;
    int32_t Cost(uint32_t passability) const { return stepCost[(passability >> shift) & 15u]; }
};

// The map's byte per tile in which long searches store direction codes.
class CPathMarks {
public:
    void Resize(int32_t width, int32_t height) {
        m_width = width;
        m_height = height;
        m_marks.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    }
    bool InMap(int32_t c, int32_t r) const { return c >= 0 && r >= 0 && c < m_width && r < m_height; }
    uint8_t& At(int32_t c, int32_t r) { return m_marks[static_cast<size_t>(r) * static_cast<size_t>(m_width) + static_cast<size_t>(c)]; }
    void Clear(int32_t c0, int32_t c1, int32_t r0, int32_t r1);  // half-open, clipped
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }

private:
    int32_t m_width = 0;
    int32_t m_height = 0;
    std::vector<uint8_t> m_marks;
};

class CPathWindow {
public:
    CPathWindow() = default;
    CPathWindow(const CPathWindow&) = delete;
    CPathWindow& operator=(const CPathWindow&) = delete;

    void Create(CAIMap& map, bool backward);
    void SetBackward(bool backward) { m_backward = backward; }
    bool IsBackward() const { return m_backward; }

    bool Start(const IAIMapObject& unit, int32_t sc, int32_t sr, int32_t gc, int32_t gr, bool inWater = false);
    bool StartForClass(int movementClass, int32_t sc, int32_t sr, int32_t gc, int32_t gr);
    bool StartWith(const SCostProfile& profile, int movementClass, int32_t clearance, int32_t sc, int32_t sr,
                   int32_t gc, int32_t gr);
    bool Place(int32_t sc, int32_t sr, int32_t gc, int32_t gr);
    bool StartInRectForClass(int movementClass, int32_t c0, int32_t r0, int32_t c1, int32_t r1, int32_t sc,
                             int32_t sr);
    bool Continue(int32_t fc, int32_t fr, int32_t tc, int32_t tr, bool reopenAll);
    void Expand();
    // Expands one cell of each window in turn, the first window first, until
    // the cell one of them settles next is settled in the other (the place
    // of that cell) or either has none left (-1). The windows are placed
    // alike; the flag tells whether the second window's cell met.
    static int Meet(CPathWindow& first, CPathWindow& second, bool& secondMet);
    bool RunUntil(int32_t column, int32_t row);
    void RunAll();
    void GetCurrent(int32_t& column, int32_t& row, int32_t& cost) const {
        if (m_current < 0) {
            column = row = -1;
            cost = kUnreached;
            return;
        }
        column = m_originColumn + m_current % kWindowCells;
        row = m_originRow + m_current / kWindowCells;
        cost = m_cost[m_current];
    }
    bool HasCurrent() const { return m_current >= 0; }
    // The cell settled next by its place in the window (-1 when none), and
    // whether the cell at such a place is settled: for two windows placed
    // alike, which then share their places.
    int GetCurrentPlace() const { return m_current; }
    bool IsSettledAt(int place) const { return (m_flags[place] & kSettled) != 0; }
    bool IsPlacedAs(const CPathWindow& other) const {
        return m_cost != nullptr && other.m_cost != nullptr && m_originColumn == other.m_originColumn &&
               m_originRow == other.m_originRow;
    }
    int32_t GetCost(int32_t column, int32_t row) const {
        const int index = m_cost ? IndexAt(column, row) : -1;
        return index >= 0 && (m_flags[index] & kSettled) ? m_cost[index] : kUnreached;
    }
    bool IsSettled(int32_t column, int32_t row) const { return GetCost(column, row) != kUnreached; }
    // Reached cost (settled or not) of a tile, for tests and tracing.
    int32_t GetReachedCost(int32_t column, int32_t row) const;
    int GetCode(int32_t column, int32_t row) const;
    // Copies the codes of the reached cells not yet committed into the marks
    // of their tiles whose mark is still 0, and notes them as committed.
    // Cells already committed since the window started are passed over: their
    // tile's mark is no longer 0 (or stays 0 for the start cell), as nothing
    // clears the marks while a search commits them.
    void CommitMarks(CPathMarks& marks);
    // The path from the window's start to the tile (empty for a tile outside).
    void TracePath(int32_t column, int32_t row, std::vector<CWaypoint>& list) const;
    void SaveClearance(bool zero);
    void RestoreClearance();
    void Reset();

    bool IsActive() const { return m_active; }
    int64_t GetExpansions() const { return m_expansions; }
    int32_t GetOriginColumn() const { return m_originColumn; }
    int32_t GetOriginRow() const { return m_originRow; }
    // Price of the step from one tile to a neighbour, -1 when it cannot be taken.
    int32_t StepCost(int32_t fromColumn, int32_t fromRow, int32_t toColumn, int32_t toRow, int32_t weight) const;

private:
    static constexpr int kCells = kWindowCells * kWindowCells;
    // Cost of a cell that cannot be entered (the outer ring and fences): below
    // every reachable cost, so one comparison passes over it and settled cells.
    static constexpr int32_t kBlocked = -1;

    // The window's cells live in dense arrays indexed j * 34 + k for window
    // column k and row j (map tile origin column + k, origin row + j): the
    // cost, the direction code by which the cell was reached and its flags.
    static constexpr uint8_t kSettled = 1;
    static constexpr uint8_t kCommitted = 2;  // its code went to the path marks

    int IndexAt(int32_t column, int32_t row) const {
        const int32_t c = column - m_originColumn;
        const int32_t r = row - m_originRow;
        if (c < 0 || r < 0 || c >= kWindowCells || r >= kWindowCells) return -1;
        return r * kWindowCells + c;
    }
    // A cell that leaves its fresh state goes on the list of cells Reset
    // restores.
    void NoteChanged(int index) { m_changed[m_changedCount++] = static_cast<int16_t>(index); }
    void FreshCells(int32_t* cost, uint8_t* code, uint8_t* flags);
    void BeginStart(int32_t sc, int32_t sr);
    void InteriorInMap(int& c0, int& c1, int& r0, int& r1) const;
    void PrepareTiles();
    void PrefetchTiles() const;

    // Open cells are settled cheapest first; among equal costs the cell of
    // the lowest window column mod 4 first, and among those the one opened
    // (or lowered) last. A cell is opened with a fresh sequence number and a
    // key holding cost, column mod 4, reversed sequence number and index, so
    // that a binary min-heap of keys gives that order. Lowering the cost of
    // an open cell pushes a new key; the old one is stale (its sequence
    // number is no longer the cell's) and is dropped when it comes to the top.
    static constexpr int kSeqBits = 19;
    static constexpr uint32_t kSeqMask = (1u << kSeqBits) - 1;
    static constexpr int kIndexBits = 11;
    // Between two emptyings of the open set each cell is opened at most once
    // by a move and once by each of its eight neighbours' expansions.
    static constexpr int kHeapCapacity = 9 * kCells + 8;
    static constexpr int kHeapPlaces = kHeapCapacity + 2;  // unused place 0 and the end mark
    static_assert(kCells < (1 << kIndexBits), "cell index must fit its key field");
    static_assert(kHeapCapacity + kCells + 1 < static_cast<int>(kSeqMask), "sequence numbers must fit their key field");
    static uint64_t OpenKey(int32_t cost, int list, uint32_t seq, int index) {
        return static_cast<uint64_t>(cost) << 32 | static_cast<uint64_t>(list) << 30 |
               static_cast<uint64_t>(kSeqMask - seq) << kIndexBits | static_cast<uint64_t>(index);
    }
    // The column mod 4 of the cell is passed in by callers that know it.
    void PushOpen(int index, int32_t cost, int list) {
        const uint32_t seq = m_nextSeq++;
        m_openSeq[index] = seq;
        HeapPush(OpenKey(cost, list, seq, index));
    }
    // The open keys, in a key heap (key_heap.h) of m_heapSize keys.
    void HeapPush(uint64_t key) { KeyHeapPush(m_heap.get(), m_heapSize, key); }
    // Out of line: inlined into the expansion loops it costs more than the
    // call.
    void HeapPop();
    void ClearOpen();
    // The cell settled next leaves the open set at once: nothing opens or
    // lowers a cell between this choice and its expansion.
    void PickCurrent() {
        while (m_heapSize > 0) {
            const uint64_t top = m_heap[1];
            const int index = static_cast<int>(top & ((1u << kIndexBits) - 1));
            const uint32_t seq = kSeqMask - static_cast<uint32_t>((top >> kIndexBits) & kSeqMask);
            HeapPop();
            if (m_openSeq[index] == seq) {
                m_openSeq[index] = 0;
                m_current = index;
                return;
            }
        }
        m_current = -1;
    }
    // What the relaxation reads of the window that stays the same from one
    // expanded cell to the next, taken once for a run of them.
    struct SRelaxFrame {
        int32_t* costs;
        uint8_t* codes;
        const SAITile* tiles;
        int64_t tileOrigin;
        int64_t width;
        const int32_t* prices;
        const int32_t* stepCosts;
        int64_t lowestPrice[2];
        int32_t clearance;
        int shift;
    };
    SRelaxFrame RelaxFrame() const {
        return {m_cost, m_code, m_tiles, m_tileOrigin, m_mapWidth, m_prices, m_profile.stepCost,
                {m_lowestPrice[0], m_lowestPrice[1]}, m_clearance, m_profile.shift};
    }
    // Relaxes the neighbours of the cell settled at the base cost.
    template <bool kBackward, bool kInside>
    void Relax(const SRelaxFrame& frame, int index, int32_t base);
    // The same, called from Expand: one expansion at a time gains nothing
    // from the relaxation inlined.
    template <bool kBackward, bool kInside>
    void RelaxOne(int index, int32_t base);
    // Meet for a forward first window and a backward second one, with both
    // relaxations inlined and both frames taken once.
    template <bool kInside>
    static int MeetForwardBackward(CPathWindow& first, CPathWindow& second, bool& secondMet);
    // Expands cells until the target cell (an index, -1 for none) is the
    // one settled next or none is left.
    void Run(int target);
    template <bool kBackward, bool kInside>
    void RunTo(int target);

    // Two sets of cell arrays: the current one and the one a move fills.
    std::unique_ptr<int32_t[]> m_costStore;
    std::unique_ptr<uint8_t[]> m_byteStore;
    int32_t* m_cost = nullptr;
    uint8_t* m_code = nullptr;
    uint8_t* m_flags = nullptr;
    int32_t* m_spareCost = nullptr;
    uint8_t* m_spareCode = nullptr;
    uint8_t* m_spareFlags = nullptr;
    std::unique_ptr<uint32_t[]> m_openSeq;  // sequence number of the cell's live key, 0 when not open or current
    std::unique_ptr<uint64_t[]> m_heap;
    int m_heapSize = 0;
    uint32_t m_nextSeq = 1;
    // Cells not in their fresh state, each once. Reset restores a few listed
    // cells one by one and many all at once; once kFewChanged are listed, a
    // move may leave the list short.
    static constexpr int kFewChanged = kCells / 8;
    std::unique_ptr<int16_t[]> m_changedList;
    int16_t* m_changed = nullptr;
    int m_changedCount = 0;
    std::array<uint8_t, kWindowCells * kWindowCells> m_savedOccupancy{};
    CAIMap* m_map = nullptr;
    int m_current = -1;  // cell settled next, -1 when none
    int32_t m_originColumn = 0;
    int32_t m_originRow = 0;
    SCostProfile m_profile;
    int m_class = -1;
    bool m_backward = false;
    bool m_active = false;
    bool m_occupancySaved = false;
    int32_t m_clearance = 0;
    int64_t m_expansions = 0;
    // Taken when the window is placed: the map's tiles, its width, the tile
    // index of window cell (0, 0), whether every cell lies inside the map,
    // and the map's step prices for the profile with the lowest of them.
    const SAITile* m_tiles = nullptr;
    int32_t m_mapWidth = 0;
    int64_t m_tileOrigin = 0;
    bool m_inside = false;
    const int32_t* m_prices = nullptr;
    int32_t m_lowestPrice[2] = {};  // of a straight and a diagonal step, 0 when none
};
