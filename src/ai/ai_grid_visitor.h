#pragma once
// Occupancy stamps of units: disc masks by radius and the two stamp layers
// that keep every unit's stamp per 4 x 4 cell so that it can be taken off
// again.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/base_object.h"

// A disc of occupancy values around a unit: entry (row i, column j) holds
// rint((R + 2 - d / 2) x 16) for the distance d in tiles from entry (8, 8),
// 0 where that is not above 0. Reference counted like every light record.
class CAIMapRecord : public CBaseObject {
public:
    static constexpr int kSize = 16;
    static constexpr int kCentre = 8;

    CAIMapRecord();
    explicit CAIMapRecord(float radius);

    // Back to empty: zero mask, radius -1.
    void Destruct();
    // A new record with the same mask and radius, without a reference yet.
    CAIMapRecord* Clone() const;

    float GetRadius() const { return m_radius; }
    uint8_t At(int row, int column) const { return m_mask[static_cast<size_t>(row * kSize + column)]; }
    const std::array<uint8_t, kSize * kSize>& GetMask() const { return m_mask; }

private:
    float m_radius = -1.0f;
    std::array<uint8_t, kSize * kSize> m_mask{};
};

// Discs built once per radius and kept for the whole run.
class CAIDiscCache {
public:
    CAIDiscCache() = default;
    virtual ~CAIDiscCache();
    CAIDiscCache(const CAIDiscCache&) = delete;
    CAIDiscCache& operator=(const CAIDiscCache&) = delete;

    const CAIMapRecord& Get(float radius);

private:
    // Makes the record of a radius; the cache holds one reference to it.
    virtual CAIMapRecord* CreateRecord(float radius);

    std::map<float, CAIMapRecord*> m_records;
};

// One stamp layer: records of 4 x 4 tiles in buckets by cell, written into a
// grid of one byte per tile by the derived layer. Cells of maps up to 512 x
// 512 tiles each have a bucket of their own, so that taking a unit off walks
// only the records of the cells it covered.
class CAIGridVisitor {
public:
    static constexpr int kBucketSide = 128;
    static constexpr int kBuckets = kBucketSide * kBucketSide;
    static constexpr int kCell = 4;

    virtual ~CAIGridVisitor() = default;

    // Places the 16 x 16 mask with entry (0, 0) at tile (column, row); every
    // cell of the frame with a non-zero byte keeps a record of the owner.
    void Add(uint64_t owner, const uint8_t* mask16x16, int32_t column, int32_t row);
    // Removes the owner's records from the 5 x 5 cells from the tile's cell and
    // rewrites each changed cell with the maximum of what is left there.
    void Remove(uint64_t owner, int32_t column, int32_t row);
    void Clear();
    size_t RecordCount() const;

    // Writes a cell's 16 bytes into its tiles / raises its tiles to them; tiles
    // outside the map are left alone.
    virtual void SetCell(int32_t cellColumn, int32_t cellRow, const uint8_t* bytes) = 0;
    virtual void MaxCell(int32_t cellColumn, int32_t cellRow, const uint8_t* bytes) = 0;

protected:
    // A grid of one byte per tile, or none; both layers use this to clip.
    static uint8_t* TileByte(std::vector<uint8_t>& grid, int32_t width, int32_t height, int32_t column, int32_t row);

private:
    struct Record {
        int32_t next = -1;
        int16_t cellColumn = 0;
        int16_t cellRow = 0;
        std::array<uint8_t, 16> bytes{};
        uint64_t owner = 0;
    };

    static int BucketOf(int32_t cellColumn, int32_t cellRow);
    int32_t NewRecord();

    std::vector<int32_t> m_heads = std::vector<int32_t>(kBuckets, -1);
    std::vector<Record> m_records;
    int32_t m_free = -1;
};

class CAIMap;

// Layer A: the occupancy bytes of the tile records.
class CAIGridVisitorA final : public CAIGridVisitor {
public:
    explicit CAIGridVisitorA(CAIMap& map) : m_map(map) {}
    void SetCell(int32_t cellColumn, int32_t cellRow, const uint8_t* bytes) override;
    void MaxCell(int32_t cellColumn, int32_t cellRow, const uint8_t* bytes) override;

private:
    CAIMap& m_map;
};

// Layer B: the map's second occupancy grid.
class CAIGridVisitorB final : public CAIGridVisitor {
public:
    explicit CAIGridVisitorB(CAIMap& map) : m_map(map) {}
    void SetCell(int32_t cellColumn, int32_t cellRow, const uint8_t* bytes) override;
    void MaxCell(int32_t cellColumn, int32_t cellRow, const uint8_t* bytes) override;

private:
    CAIMap& m_map;
};
