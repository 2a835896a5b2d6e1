/*
 * Builds 16 x 16 occupancy masks from a radius and keeps a byte grid at the tile-wise maximum of
 * the stamps placed on it. Add cuts a mask into 4 x 4 cells, links a record for each non-empty one
 * into a hashed bucket and raises the grid. Remove unlinks the owner's records and rebuilds those
 * cells from what is left. The derived layers decide which grid SetCell and MaxCell write.
 */
#include "ai/ai_grid_visitor.h"

#include <algorithm>
#include <cmath>

#include "ai/ai_map.h"
#include "ai/ai_math.h"

namespace {

// Rounds towards minus infinity where plain division rounds towards zero, so tile -1 falls in cell
// -1 and not in cell 0; FloorMod4 then stays in 0 to 3.
int32_t FloorDiv4(int32_t v) { return v >= 0 ? v / 4 : -((-v + 3) / 4); }
int32_t FloorMod4(int32_t v) { return v - 4 * FloorDiv4(v); }

} // namespace

CAIMapRecord::CAIMapRecord() = default;

// Values fall by 8 per tile of distance and reach 0 at 2 x radius + 4 tiles: radius 1 gives 48 at
// the centre, 32 two tiles away and 0 from six tiles on.
CAIMapRecord::CAIMapRecord(float radius) : m_radius(radius) {
    for (int i = 0; i < kSize; ++i) {
        for (int j = 0; j < kSize; ++j) {
            const float d = std::sqrt(static_cast<float>((i - kCentre) * (i - kCentre) + (j - kCentre) * (j - kCentre)));
            // Discs of 14 units and more would pass 255 at their centre; they
            // saturate there.
            const int32_t value = AIRound(static_cast<double>((radius + 2.0f - d / 2.0f) * 16.0f));
            m_mask[static_cast<size_t>(i * kSize + j)] = static_cast<uint8_t>(std::clamp(value, 0, 255));
        }
    }
}

void CAIMapRecord::Destruct() {
    m_mask.fill(0);
    m_radius = -1.0f;
}

CAIMapRecord* CAIMapRecord::Clone() const {
    auto* copy = new CAIMapRecord();
    copy->m_radius = m_radius;
    copy->m_mask = m_mask;
    return copy;
}

CAIDiscCache::~CAIDiscCache() {
    // Gives back the one reference that Get took for the cache.
    for (auto& [radius, record] : m_records) record->Release();
}

CAIMapRecord* CAIDiscCache::CreateRecord(float radius) { return new CAIMapRecord(radius); }

const CAIMapRecord& CAIDiscCache::Get(float radius) {
    // The key is the exact float, so radii differing in the last bit get separate discs. A new
    // radius first appears as a null entry, which is the sign to build it.
    CAIMapRecord*& record = m_records[radius];
    if (record == nullptr) {
        record = CreateRecord(radius);
        record->AddRef();
    }
    return *record;
}

int CAIGridVisitor::BucketOf(int32_t cellColumn, int32_t cellRow) {
    // Cells wrap around (cells just off the map's edges, and those of larger
    // maps, share buckets); the walks compare the cell of every record.
    const uint32_t column = static_cast<uint32_t>(cellColumn) & (kBucketSide - 1);
    // The unsigned conversion makes negatives wrap too: cell -1 shares index 127 with cell 127.
    const uint32_t row = static_cast<uint32_t>(cellRow) & (kBucketSide - 1);
    return static_cast<int>(row * kBucketSide + column);
}

// A recycled record still holds its old fields, so the caller must set them all. Growing the
// vector can move it, so no Record reference may be held across this call.
int32_t CAIGridVisitor::NewRecord() {
    if (m_free != -1) {
        const int32_t index = m_free;
        m_free = m_records[static_cast<size_t>(index)].next;
        return index;
    }
    m_records.emplace_back();
    return static_cast<int32_t>(m_records.size() - 1);
}

void CAIGridVisitor::Add(uint64_t owner, const uint8_t* mask16x16, int32_t column, int32_t row) {
    // Column 10 gives offset 2 in cell 2. The offset is at most 3, so the mask ends within 19
    // entries and 5 cells a side are enough.
    const int32_t ox = FloorMod4(column);
    const int32_t oy = FloorMod4(row);
    const int32_t cell0x = FloorDiv4(column);
    const int32_t cell0y = FloorDiv4(row);
    // The mask placed in a 20 x 20 frame of whole cells.
    std::array<uint8_t, 20 * 20> frame{};
    for (int i = 0; i < 16; ++i) std::copy_n(mask16x16 + i * 16, 16, &frame[static_cast<size_t>((oy + i) * 20 + ox)]);
    for (int cy = 0; cy < 5; ++cy) {
        for (int cx = 0; cx < 5; ++cx) {
            std::array<uint8_t, 16> bytes;
            uint8_t any = 0;
            for (int r = 0; r < 4; ++r) {
                const uint8_t* const source = &frame[static_cast<size_t>((cy * 4 + r) * 20 + cx * 4)];
                for (int c = 0; c < 4; ++c) {
                    bytes[static_cast<size_t>(r * 4 + c)] = source[c];
                    any |= source[c];
                }
            }
            // An empty cell gets no record, such as the fifth column when the offset is 0.
            if (any == 0) continue;
            const int32_t cellColumn = cell0x + cx;
            const int32_t cellRow = cell0y + cy;
            const int32_t index = NewRecord();
            Record& record = m_records[static_cast<size_t>(index)];
            record.cellColumn = static_cast<int16_t>(cellColumn);
            record.cellRow = static_cast<int16_t>(cellRow);
            record.bytes = bytes;
            record.owner = owner;
            const int bucket = BucketOf(cellColumn, cellRow);
            record.next = m_heads[static_cast<size_t>(bucket)];
            m_heads[static_cast<size_t>(bucket)] = index;
            // Adding can only raise the maximum, so the cell's other records need not be read.
            MaxCell(cellColumn, cellRow, bytes.data());
        }
    }
}

// The position must lie in the same cell as the one given to Add, or records outside these 5 x 5
// cells stay linked.
void CAIGridVisitor::Remove(uint64_t owner, int32_t column, int32_t row) {
    const int32_t cell0x = FloorDiv4(column);
    const int32_t cell0y = FloorDiv4(row);
    for (int cy = 0; cy < 5; ++cy) {
        for (int cx = 0; cx < 5; ++cx) {
            const int16_t cellColumn = static_cast<int16_t>(cell0x + cx);
            const int16_t cellRow = static_cast<int16_t>(cell0y + cy);
            const size_t bucket = static_cast<size_t>(BucketOf(cellColumn, cellRow));
            // One walk of the bucket takes the owner's records of the cell
            // out and gathers the maximum of the others there.
            bool removed = false;
            std::array<uint8_t, 16> maximum{};
            // Points at the index leading to the current record, either a bucket head or a next
            // field, so unlinking the first record needs no special case.
            int32_t* link = &m_heads[bucket];
            while (*link != -1) {
                Record& record = m_records[static_cast<size_t>(*link)];
                if (record.cellColumn != cellColumn || record.cellRow != cellRow) {
                    link = &record.next;
                } else if (record.owner == owner) {
                    const int32_t index = *link;
                    *link = record.next;
                    // Only now may next be reused for the free list, as the chain has just been
                    // closed over the record; link already leads to the following one.
                    record.next = m_free;
                    m_free = index;
                    removed = true;
                } else {
                    for (size_t k = 0; k < 16; ++k) maximum[k] = std::max(maximum[k], record.bytes[k]);
                    link = &record.next;
                }
            }
            if (!removed) continue;
            // Lowering needs an overwrite: with 48 taken off and 32 left, a tile drops to 32; with
            // no record left it drops to 0.
            SetCell(cellColumn, cellRow, maximum.data());
        }
    }
}

// Forgets the records but leaves the grid bytes as they are, so the grid has to be reset
// separately. The free list must go too, as its indices would point into the emptied vector.
void CAIGridVisitor::Clear() {
    std::fill(m_heads.begin(), m_heads.end(), -1);
    m_records.clear();
    m_free = -1;
}

size_t CAIGridVisitor::RecordCount() const {
    size_t count = 0;
    for (int32_t head : m_heads) {
        for (int32_t i = head; i != -1; i = m_records[static_cast<size_t>(i)].next) ++count;
    }
    return count;
}

uint8_t* CAIGridVisitor::TileByte(std::vector<uint8_t>& grid, int32_t width, int32_t height, int32_t column,
                                  int32_t row) {
    if (column < 0 || row < 0 || column >= width || row >= height) return nullptr;
    const size_t index = static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(column);
    // The size test covers a grid not yet sized to the map.
    return index < grid.size() ? &grid[index] : nullptr;
}

// A cell wholly inside the map is written row by row; one on the map's edge
// tile by tile, leaving the tiles outside alone.
void CAIGridVisitorA::SetCell(int32_t cellColumn, int32_t cellRow, const uint8_t* bytes) {
    const int32_t x0 = cellColumn * 4;
    const int32_t y0 = cellRow * 4;
    // With two opposite corners of the aligned cell inside, its other tiles are inside as well,
    // and one lookup per row is enough.
    if (m_map.InMap(x0, y0) && m_map.InMap(x0 + 3, y0 + 3)) {
        for (int r = 0; r < 4; ++r) {
            SAITile* const tiles = &m_map.Tile(x0, y0 + r);
            for (int c = 0; c < 4; ++c) tiles[c].occupancy = bytes[r * 4 + c];
        }
        return;
    }
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            const int32_t x = x0 + c;
            const int32_t y = y0 + r;
            if (m_map.InMap(x, y)) m_map.Tile(x, y).occupancy = bytes[r * 4 + c];
        }
    }
}

void CAIGridVisitorA::MaxCell(int32_t cellColumn, int32_t cellRow, const uint8_t* bytes) {
    const int32_t x0 = cellColumn * 4;
    const int32_t y0 = cellRow * 4;
    if (m_map.InMap(x0, y0) && m_map.InMap(x0 + 3, y0 + 3)) {
        for (int r = 0; r < 4; ++r) {
            SAITile* const tiles = &m_map.Tile(x0, y0 + r);
            for (int c = 0; c < 4; ++c) tiles[c].occupancy = std::max(tiles[c].occupancy, bytes[r * 4 + c]);
        }
        return;
    }
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            const int32_t x = x0 + c;
            const int32_t y = y0 + r;
            if (m_map.InMap(x, y)) {
                uint8_t& occupancy = m_map.Tile(x, y).occupancy;
                occupancy = std::max(occupancy, bytes[r * 4 + c]);
            }
        }
    }
}

void CAIGridVisitorB::SetCell(int32_t cellColumn, int32_t cellRow, const uint8_t* bytes) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            // Edge cells need no separate path here, because TileByte gives null for tiles off the
            // map.
            uint8_t* b = TileByte(m_map.SecondOccupancyGrid(), m_map.GetWidth(), m_map.GetHeight(), cellColumn * 4 + c,
                                  cellRow * 4 + r);
            if (b != nullptr) *b = bytes[r * 4 + c];
        }
    }
}

void CAIGridVisitorB::MaxCell(int32_t cellColumn, int32_t cellRow, const uint8_t* bytes) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            uint8_t* b = TileByte(m_map.SecondOccupancyGrid(), m_map.GetWidth(), m_map.GetHeight(), cellColumn * 4 + c,
                                  cellRow * 4 + r);
            if (b != nullptr) *b = std::max(*b, bytes[r * 4 + c]);
        }
    }
}
