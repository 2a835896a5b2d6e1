/*
 * Files world objects in coarse map cells and finds the units near a point. Adding, removing and
 * moving change a cell's list together with the map's marks, and when new marks are refused the
 * change is taken back. An object stores the tile it was filed under; removal and moves find its
 * cell by that tile, not by its position. Radius queries walk the front part of a shared table of
 * cell offsets sorted by distance, built once on first use.
 */
#include "ai/object_grid.h"

#include <algorithm>
#include <cmath>

#include "ai/ai_map.h"

namespace {

// The order of the offsets of the four nearest distances, as the path search
// and the sight expect them; farther offsets of equal distance keep their
// generation order.
constexpr SRingOffset kNearOrder[] = {
    // distance 0
    {0, 0}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {1, -1}, {0, -1}, {-1, -1},
    // distance 1
    {-2, 0}, {2, 0}, {-2, 1}, {2, 1}, {1, 2}, {0, 2}, {-1, 2}, {0, -2}, {-1, -2}, {2, -1}, {-2, -1}, {1, -2},
    // distance sqrt(2)
    {2, -2}, {-2, 2}, {2, 2}, {-2, -2},
    // distance 2
    {3, 0}, {-1, 3}, {-3, -1}, {3, -1}, {-3, 0}, {-3, 1}, {3, 1}, {-1, -3}, {0, 3}, {1, 3}, {1, -3}, {0, -3},
};

// Shortest gap, in cell widths, between the centre cell and the cell at this offset. Touching
// cells count as 0 because a point can lie right at the shared edge. Offset (3, -2) gives a = 2, b
// = 1 and sqrt(5).
float OffsetDistance(int dx, int dy) {
    const int a = std::max(std::abs(dx) - 1, 0);
    const int b = std::max(std::abs(dy) - 1, 0);
    return std::sqrt(static_cast<float>(a * a + b * b));
}

} // namespace

const CRingOffsetTable& CRingOffsetTable::Get() {
    static const CRingOffsetTable table;
    return table;
}

CRingOffsetTable::CRingOffsetTable() {
    struct Item {
        SRingOffset offset;
        float distance;
    };
    std::vector<Item> items;
    items.reserve(kOffsets);
    for (int dy = -10; dy <= 10; ++dy) {
        for (int dx = -10; dx <= 10; ++dx) {
            items.push_back({{static_cast<int16_t>(dx), static_cast<int16_t>(dy)}, OffsetDistance(dx, dy)});
        }
    }
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return a.distance < b.distance; });
    // The first 37 sorted items have distances 0, 1, sqrt(2) and 2 (9 + 12 + 4 + 12), the same
    // sets that kNearOrder lists. Replacing the offsets alone therefore leaves the distances right
    // for the counts below, as long as the list keeps this grouping.
    for (size_t i = 0; i < std::size(kNearOrder); ++i) items[i].offset = kNearOrder[i];
    for (size_t i = 0; i < items.size(); ++i) m_offsets[i] = items[i].offset;

    m_distances.push_back(0.0f);
    m_counts.push_back(1);
    // p counts the offsets up to this one, so the last p of a distance is its cumulative count: 9
    // for 0, 21 for 1, 25 for sqrt(2), 37 for 2.
    for (size_t p = 1; p <= items.size(); ++p) {
        const float distance = items[p - 1].distance;
        if (distance != m_distances.back()) {
            m_distances.push_back(distance);
            m_counts.push_back(static_cast<int32_t>(p));
        } else {
            m_counts.back() = static_cast<int32_t>(p);
        }
    }
    m_distances.push_back(1e30f);
    m_counts.push_back(kOffsets);

    // Implicit search tree: on level i < L node j holds the last element of its
    // left half, on level L element j; short lists repeat their last element.
    const int n = static_cast<int>(m_distances.size());
    while ((1 << m_levels) < n) ++m_levels;
    m_tree.assign(static_cast<size_t>(1) << (m_levels + 1), 0.0f);
    for (int level = 0; level <= m_levels; ++level) {
        for (int j = 0; j < (1 << level); ++j) {
            const int c = level < m_levels ? ((1 << (m_levels - level - 1)) - 1) + j * (1 << (m_levels - level)) : j;
            m_tree[static_cast<size_t>((1 << level) + j)] = m_distances[static_cast<size_t>(std::min(c, n - 1))];
        }
    }
}

// Finds the first listed distance not below the radius and returns its count. Going right means
// the node's distance is too small; after m_levels steps, k minus 2^m_levels is the position in
// the list. Radius 0 gives 9, and 1.2 stops at sqrt(2) and gives 25. The clamp catches a radius
// above 1e30.
int32_t CRingOffsetTable::GetCount(float radius) const {
    size_t k = 1;
    for (int step = 0; step < m_levels; ++step) k = m_tree[k] < radius ? 2 * k + 1 : 2 * k;
    const size_t position = std::min(k - (static_cast<size_t>(1) << m_levels), m_counts.size() - 1);
    return m_counts[position];
}

const SRingOffset* CRingOffsetTable::GetRings(CRingCache& cache, float radius, int32_t& count) const {
    if (radius != cache.radius) {
        cache.count = GetCount(radius);
        cache.radius = radius;
    }
    count = cache.count;
    return m_offsets.data();
}

// Takes the most recently freed record before growing the pool. The caller must set next as well:
// a reused record holds old values, and a new one has next = 0, a valid index and not the chain
// end. Growing can invalidate references obtained from Record.
int32_t CAIMapBlock::AllocSpanRecord() {
    if (m_free != -1) {
        const int32_t index = m_free;
        m_free = m_pool[static_cast<size_t>(index)].next;
        return index;
    }
    if (static_cast<int32_t>(m_pool.size()) >= kMaxSpanRecords) return -1;
    m_pool.push_back(SSpanRecord{0, 0, 0, 0, 0});
    return static_cast<int32_t>(m_pool.size() - 1);
}

int32_t CAIMapBlock::UnlinkSpanRecord(int32_t head, int32_t top, int32_t bottom, int32_t kind, int32_t transparency) {
    if (head < 0) return head;
    int32_t previous = -1;
    for (int32_t i = head; i != -1; i = m_pool[static_cast<size_t>(i)].next) {
        SSpanRecord& record = m_pool[static_cast<size_t>(i)];
        if (record.top == top && record.bottom == bottom && record.kind == kind && record.transparency == transparency) {
            // Read before FreeSpanRecord overwrites next with the free list link. In a chain 5, 2,
            // 7, removing 2 links 5 to 7 and keeps head 5; removing 5 makes 2 the head.
            const int32_t next = record.next;
            if (previous == -1) {
                head = next;
            } else {
                m_pool[static_cast<size_t>(previous)].next = static_cast<int16_t>(next);
            }
            FreeSpanRecord(i);
            return head;
        }
        previous = i;
    }
    return head;
}

int32_t CAIMapBlock::FreeSpanRecord(int32_t index) {
    m_pool[static_cast<size_t>(index)].next = static_cast<int16_t>(m_free);
    m_free = index;
    return index;
}

void CAIMapBlock::Reset() {
    objects.clear();
    objects.shrink_to_fit();
    units.clear();
    units.shrink_to_fit();
    m_pool.clear();
    m_pool.shrink_to_fit();
    m_free = -1;
}

void CObjectGrid::SetSize(int32_t widthTiles, int32_t heightTiles, CAIMap* map) {
    // A partial cell at the edge is dropped: 100 tiles give 3 cells, and tiles 96 to 99 lie
    // outside the grid.
    m_width = std::max(widthTiles, 0) / kCellTiles;
    m_height = std::max(heightTiles, 0) / kCellTiles;
    m_map = map;
    m_cells.resize(static_cast<size_t>(m_width) * static_cast<size_t>(m_height));
}

void CObjectGrid::Reset() {
    for (CAIMapBlock& cell : m_cells) cell.Reset();
}

bool CObjectGrid::Unlink(std::vector<IAIMapObject*>& list, const IAIMapObject& object) {
    const auto it = std::find(list.begin(), list.end(), &object);
    if (it == list.end()) return false;
    list.erase(it);
    if (list.empty()) list.shrink_to_fit();
    return true;
}

bool CObjectGrid::AddObject(IAIMapObject& object) {
    const CVector position = object.GetPosition();
    const int32_t tx = WorldToTile(position.x);
    const int32_t ty = WorldToTile(position.y);
    const int32_t cx = CellOf(tx);
    const int32_t cy = CellOf(ty);
    if (!InGrid(cx, cy)) return false;
    std::vector<IAIMapObject*>& list = ListOf(Cell(cx, cy), object);
    list.push_back(&object);
    if (m_map != nullptr && !m_map->MarkObject(object, false)) {
        // The map refused the marks, so the list entry goes again; grid tile and flags are still
        // untouched.
        Unlink(ListOf(Cell(cx, cy), object), object);
        return false;
    }
    object.SetGridTile(tx, ty);
    object.SetFlags(object.GetFlags() | kPlacedOnGridFlag);
    return true;
}

bool CObjectGrid::RemoveObject(IAIMapObject& object) {
    const int32_t cx = CellOf(object.GetGridColumn());
    const int32_t cy = CellOf(object.GetGridRow());
    if (!InGrid(cx, cy)) return false;
    // This catches an object that is not on the grid: its tile -1 truncates to cell 0 and passes
    // InGrid, but the list there does not hold it.
    if (!Unlink(ListOf(Cell(cx, cy), object), object)) return false;
    if (m_map != nullptr && !m_map->MarkObject(object, true)) return false;
    object.OnRemovedFromGrid();
    object.SetGridTile(-1, -1);
    return true;
}

bool CObjectGrid::MoveObject(IAIMapObject& object, const CVector& position) {
    const int32_t oldCx = CellOf(object.GetGridColumn());
    const int32_t oldCy = CellOf(object.GetGridRow());
    const int32_t tx = WorldToTile(position.x);
    const int32_t ty = WorldToTile(position.y);
    const int32_t cx = CellOf(tx);
    const int32_t cy = CellOf(ty);
    if (!InGrid(oldCx, oldCy) || !InGrid(cx, cy)) return false;
    // An object that is not on the grid has no marks to move; placing it is
    // AddObject's work.
    std::vector<IAIMapObject*>& oldList = ListOf(Cell(oldCx, oldCy), object);
    if (std::find(oldList.begin(), oldList.end(), &object) == oldList.end()) return false;
    // MarkObject gets no position, so the old marks are cleared before SetPosition and the new
    // ones set after it. If the new place is refused, position and marks are restored; the lists
    // have not changed yet.
    if (m_map != nullptr && !m_map->MarkObject(object, true)) return false;
    const CVector oldPosition = object.GetPosition();
    object.SetPosition(position);
    if (m_map != nullptr && !m_map->MarkObject(object, false)) {
        object.SetPosition(oldPosition);
        m_map->MarkObject(object, false);
        return false;
    }
    // Within a cell the object keeps its place in the list: column 40 to 50 stays in cell 1, while
    // 63 to 64 appends it to cell 2.
    if (cx != oldCx || cy != oldCy) {
        Unlink(ListOf(Cell(oldCx, oldCy), object), object);
        ListOf(Cell(cx, cy), object).push_back(&object);
    }
    object.SetGridTile(tx, ty);
    object.SetFlags(object.GetFlags() | kPlacedOnGridFlag);
    return true;
}

void CObjectGrid::FindInRadius(const CVector& point, std::vector<IAIMapObject*>& result, float radius) const {
    result.clear();
    result.shrink_to_fit();
    const CRingOffsetTable& table = CRingOffsetTable::Get();
    // A tile is half a world unit, so a radius of 20 is 40 tiles or 1.25 cells and covers 25
    // offsets. The squared distance below then decides for each unit.
    const int32_t count = table.GetCount(radius * 2.0f / 32.0f);
    const int32_t cx = CellOf(WorldToTile(point.x));
    const int32_t cy = CellOf(WorldToTile(point.y));
    const float limit = radius * radius;
    for (int32_t i = 0; i < count; ++i) {
        const SRingOffset& offset = table.GetOffsets()[static_cast<size_t>(i)];
        const int32_t x = cx + offset.dx;
        const int32_t y = cy + offset.dy;
        if (!InGrid(x, y)) continue;
        for (IAIMapObject* unit : m_cells[static_cast<size_t>(y) * m_width + x].units) {
            const CVector p = unit->GetPosition();
            const float dx = p.x - point.x;
            const float dy = p.y - point.y;
            if (dx * dx + dy * dy < limit) result.push_back(unit);
        }
    }
    // Each unit found goes in front of the ones before it.
    std::reverse(result.begin(), result.end());
}

const std::vector<IAIMapObject*>* CObjectGrid::GetUnitList(int32_t cellColumn, int32_t cellRow) const {
    if (!InGrid(cellColumn, cellRow)) return nullptr;
    return &m_cells[static_cast<size_t>(cellRow) * m_width + cellColumn].units;
}

CAIMapBlock* CObjectGrid::GetBlockOfTile(int32_t column, int32_t row) {
    // Tested before the division, which would put tiles -31 to -1 into cell 0.
    if (column < 0 || row < 0) return nullptr;
    const int32_t cx = column / kCellTiles;
    const int32_t cy = row / kCellTiles;
    return InGrid(cx, cy) ? &Cell(cx, cy) : nullptr;
}

const CAIMapBlock* CObjectGrid::GetBlockOfTile(int32_t column, int32_t row) const {
    return const_cast<CObjectGrid*>(this)->GetBlockOfTile(column, row);
}
