#pragma once
// The zone's index of world objects in cells of 32 x 32 tiles, the span record
// pools of those cells, and the process-wide table of cell offsets sorted by
// distance.
#include <array>
#include <cstdint>
#include <vector>

#include "ai/ai_map_object.h"

class CAIMap;

// One span record of a cell's pool; chains end with next = -1.
struct SSpanRecord {
    int16_t top = 0;
    int16_t bottom = 0;
    int8_t kind = 0;
    int8_t transparency = 0;
    int16_t next = -1;
};

// What a caller keeps between ring lookups with the same radius.
struct CRingCache {
    int32_t count = 0;
    float radius = -1.0f;
};

struct SRingOffset {
    int16_t dx = 0;
    int16_t dy = 0;
};

class CRingOffsetTable {
public:
    static constexpr int kOffsets = 441;  // the 21 x 21 cells around a centre

    // The process-wide table, built on first use.
    static const CRingOffsetTable& Get();

    // The sorted offsets and, in count, how many of them reach every cell that
    // holds a point within radius cell widths of the centre cell.
    const SRingOffset* GetRings(CRingCache& cache, float radius, int32_t& count) const;
    int32_t GetCount(float radius) const;

    const std::array<SRingOffset, kOffsets>& GetOffsets() const { return m_offsets; }
    // Distinct distances and their cumulative counts, ending with 1e30 and 441.
    const std::vector<float>& GetRingDistances() const { return m_distances; }
    const std::vector<int32_t>& GetRingCounts() const { return m_counts; }

    CRingOffsetTable();

private:
    std::array<SRingOffset, kOffsets> m_offsets{};
    std::vector<float> m_distances;
    std::vector<int32_t> m_counts;
    // The distances laid out as an implicit search tree for the lower bound.
    std::vector<float> m_tree;
    int m_levels = 0;
};

// One cell of the object grid.
class CAIMapBlock {
public:
    // Record indices are 16-bit: a pool holds at most this many records.
    static constexpr int32_t kMaxSpanRecords = 32767;

    // The index of a record the caller fills, or -1 when the pool is full.
    int32_t AllocSpanRecord();
    // Unlinks the first record of the chain that matches all four values and
    // answers the chain's new head.
    int32_t UnlinkSpanRecord(int32_t head, int32_t top, int32_t bottom, int32_t kind, int32_t transparency);
    int32_t FreeSpanRecord(int32_t index);
    void Reset();

    SSpanRecord& Record(int32_t index) { return m_pool[static_cast<size_t>(index)]; }
    const SSpanRecord& Record(int32_t index) const { return m_pool[static_cast<size_t>(index)]; }
    size_t PoolSize() const { return m_pool.size(); }

    std::vector<IAIMapObject*> objects;  // placed objects that are not units, in insertion order
    std::vector<IAIMapObject*> units;    // placed units, in insertion order

private:
    std::vector<SSpanRecord> m_pool;
    int32_t m_free = -1;
};

class CObjectGrid {
public:
    static constexpr int32_t kCellTiles = 32;

    // Cell of a tile: the division truncates toward zero, so tiles -31 to -1
    // fall into cell 0.
    static int32_t CellOf(int32_t tile) { return tile / kCellTiles; }

    void SetSize(int32_t widthTiles, int32_t heightTiles, CAIMap* map);
    // Empties every cell (lists and pools).
    void Reset();

    bool AddObject(IAIMapObject& object);
    bool RemoveObject(IAIMapObject& object);
    bool MoveObject(IAIMapObject& object, const CVector& position);

    // The units strictly within the radius (planar), farther rings first.
    void FindInRadius(const CVector& point, std::vector<IAIMapObject*>& result, float radius) const;
    // The cell's unit list, or none outside the grid.
    const std::vector<IAIMapObject*>* GetUnitList(int32_t cellColumn, int32_t cellRow) const;

    // The cell that holds the pool of the tile's span records; none outside.
    CAIMapBlock* GetBlockOfTile(int32_t column, int32_t row);
    const CAIMapBlock* GetBlockOfTile(int32_t column, int32_t row) const;

    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }

private:
    bool InGrid(int32_t cx, int32_t cy) const { return cx >= 0 && cy >= 0 && cx < m_width && cy < m_height; }
    CAIMapBlock& Cell(int32_t cx, int32_t cy) { return m_cells[static_cast<size_t>(cy) * m_width + cx]; }
    static std::vector<IAIMapObject*>& ListOf(CAIMapBlock& cell, const IAIMapObject& object) {
        return object.IsUnit() ? cell.units : cell.objects;
    }
    static bool Unlink(std::vector<IAIMapObject*>& list, const IAIMapObject& object);

    int32_t m_width = 0;
    int32_t m_height = 0;
    std::vector<CAIMapBlock> m_cells;
    CAIMap* m_map = nullptr;
};
