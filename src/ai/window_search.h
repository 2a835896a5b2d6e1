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
    struct SCell {
        int32_t cost = kUnreached;
        SCell* next = nullptr;
        SCell* prev = nullptr;
        int16_t column = 0;  // window column and row
        int16_t row = 0;
        uint8_t enterable = 1;
        uint8_t settled = 0;
        uint8_t code = 0;
        int8_t list = -1;  // -1 none, 0..3 open lists, 4 closed
    };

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
    void GetCurrent(int32_t& column, int32_t& row, int32_t& cost) const;
    bool HasCurrent() const { return m_current != nullptr; }
    int32_t GetCost(int32_t column, int32_t row) const;
    bool IsSettled(int32_t column, int32_t row) const { return GetCost(column, row) != kUnreached; }
    // Reached cost (settled or not) of a tile, for tests and tracing.
    int32_t GetReachedCost(int32_t column, int32_t row) const;
    int GetCode(int32_t column, int32_t row) const;
    void CommitMarks(CPathMarks& marks) const;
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
    SCell& Cell(int c, int r) { return (*m_cells)[static_cast<size_t>(r) * kWindowCells + static_cast<size_t>(c)]; }
    const SCell& Cell(int c, int r) const {
        return (*m_cells)[static_cast<size_t>(r) * kWindowCells + static_cast<size_t>(c)];
    }
    SCell* CellAt(int32_t column, int32_t row);
    const SCell* CellAt(int32_t column, int32_t row) const;
    void Unlink(SCell& cell);
    void PushClosed(SCell& cell);
    void InsertOpen(SCell& cell);
    void PickCurrent();
    void ClearCells();

    std::unique_ptr<std::array<SCell, kWindowCells * kWindowCells>> m_cells;
    std::unique_ptr<std::array<SCell, kWindowCells * kWindowCells>> m_copy;
    std::array<uint8_t, kWindowCells * kWindowCells> m_savedOccupancy{};
    CAIMap* m_map = nullptr;
    SCell* m_closed = nullptr;
    SCell* m_open[4] = {nullptr, nullptr, nullptr, nullptr};
    SCell* m_current = nullptr;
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
};
