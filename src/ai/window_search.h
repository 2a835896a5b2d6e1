#pragma once
// A Dijkstra search over a 32 x 32 window of the tile map (34 x 34 with its
// ring of unenterable cells): integer costs, run step by step, stopped at a
// cell, moved on to the next window keeping what it found, traced back into
// waypoints. All state lives in the cells; a search allocates nothing.
#include <cstdint>
#include <array>
#include <memory>
#include <vector>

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
        cost = m_grid[m_current].cost;
    }
    bool HasCurrent() const { return m_current >= 0; }
    int32_t GetCost(int32_t column, int32_t row) const {
        const int index = m_cells ? IndexAt(column, row) : -1;
        return index >= 0 && m_grid[index].settled ? m_grid[index].cost : kUnreached;
    }
    bool IsSettled(int32_t column, int32_t row) const { return GetCost(column, row) != kUnreached; }
    // Reached cost (settled or not) of a tile, for tests and tracing.
    int32_t GetReachedCost(int32_t column, int32_t row) const;
    int GetCode(int32_t column, int32_t row) const;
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

    // A cell of the window: window column k and row j stand for map tile
    // (origin column + k, origin row + j); cells are indexed j * 34 + k.
    struct SCell {
        int32_t cost = kUnreached;
        int16_t level = -1;     // open: the level of its cost; -1 when not open
        int16_t above = -1;     // neighbours in its level's open list, newest first
        int16_t below = -1;
        uint8_t code = 0;       // direction code by which the cell was reached
        uint8_t settled = 0;
        uint8_t enterable = 1;  // 0 on the outer ring and on fences
        uint8_t touched = 0;    // on the touched list (differs from a fresh cell)
        uint8_t committed = 0;  // its code went to the path marks
    };

    static bool OnRing(int index) {
        return index < kWindowCells || index >= kCells - kWindowCells || index % kWindowCells == 0 ||
               index % kWindowCells == kWindowCells - 1;
    }
    static SCell FreshCell(int index) {
        SCell cell;
        cell.enterable = OnRing(index) ? 0 : 1;
        return cell;
    }
    int IndexAt(int32_t column, int32_t row) const {
        const int32_t c = column - m_originColumn;
        const int32_t r = row - m_originRow;
        if (c < 0 || r < 0 || c >= kWindowCells || r >= kWindowCells) return -1;
        return r * kWindowCells + c;
    }
    void Touch(int index) {
        SCell& cell = m_grid[index];
        if (!cell.touched) {
            cell.touched = 1;
            m_touched[m_touchedCount++] = static_cast<int16_t>(index);
        }
    }
    // A cell that took a cost: the first time also on the list of cells
    // whose codes CommitMarks has yet to copy.
    void TouchReached(int index) {
        SCell& cell = m_grid[index];
        if (!cell.touched) {
            cell.touched = 1;
            m_touched[m_touchedCount++] = static_cast<int16_t>(index);
            m_pending[m_pendingCount++] = static_cast<int16_t>(index);
        }
    }
    void BeginStart(int32_t sc, int32_t sr);
    void InteriorInMap(int& c0, int& c1, int& r0, int& r1) const;
    void PrepareTiles();
    // Open cells are kept by cost level: a list of the distinct costs of
    // open cells in rising order, each with four open lists (window column
    // mod 4) that hold the cells of that cost, the latest inserted first.
    // The cell settled next is the first cell of the lowest non-empty list of
    // the cheapest level: the order of four cost-sorted open lists whose
    // cheapest head is taken, the lowest list first among equal heads, each
    // list putting a cell before the others of its cost.
    struct SLevel {
        int32_t cost;
        int16_t lower;
        int16_t higher;
        int16_t first[4];
    };
    void InsertOpen(int index, int32_t cost);
    void PushFirst(int index, int16_t level);
    void RemoveOpen(int index);
    int16_t NewLevel(int32_t cost, int16_t lower);
    void ClearOpen();
    void PickCurrent() {
        m_current = -1;
        if (m_lowest < 0) return;
        const SLevel& level = m_levels[m_lowest];
        for (int16_t head : level.first) {
            if (head >= 0) {
                m_current = head;
                return;
            }
        }
    }
    template <bool kBackward, bool kInside>
    void Relax(int index);

    std::unique_ptr<SCell[]> m_cells;  // two grids: the current one and the one a move fills
    SCell* m_grid = nullptr;
    SCell* m_spare = nullptr;
    std::unique_ptr<int16_t[]> m_lists;  // touched lists of both grids
    int16_t* m_touched = nullptr;
    int16_t* m_spareTouched = nullptr;
    int m_touchedCount = 0;
    // Reached cells not yet committed (a cell may also have been committed
    // since it came on the list).
    std::unique_ptr<int16_t[]> m_pendingList;
    int16_t* m_pending = nullptr;
    int m_pendingCount = 0;
    std::unique_ptr<SLevel[]> m_levels;  // at most one per cell
    std::unique_ptr<int16_t[]> m_freeLevels;
    int m_freeCount = 0;
    int m_unusedLevel = 0;  // levels past this one were never taken since the open lists were emptied
    int16_t m_lowest = -1;   // cheapest level
    int16_t m_highest = -1;  // dearest level
    std::unique_ptr<uint64_t[]> m_order;  // scratch of Continue
    std::array<uint8_t, kWindowCells * kWindowCells> m_savedOccupancy{};
    CAIMap* m_map = nullptr;
    int m_current = -1;  // cell settled next, -1 when none
    int32_t m_originColumn = 0;
    int32_t m_originRow = 0;
    int32_t m_currentCost = 0;
    SCostProfile m_profile;
    int m_class = -1;
    bool m_backward = false;
    bool m_active = false;
    bool m_occupancySaved = false;
    int32_t m_clearance = 0;
    int64_t m_expansions = 0;
    // Taken when the window is placed: the map's tiles, its width, the tile
    // index of window cell (0, 0), whether every cell lies inside the map,
    // and the profile's slope table.
    const SAITile* m_tiles = nullptr;
    int32_t m_mapWidth = 0;
    int64_t m_tileOrigin = 0;
    bool m_inside = false;
    const int32_t* m_slope = nullptr;
};
