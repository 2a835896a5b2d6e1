#include "ai/window_search.h"

#include <algorithm>
#include <cstdlib>

#include "ai/ai_map.h"

const SDirection kCodeMove[9] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};

int CodeOfOffset(int dx, int dy) {
    static constexpr int kCodes[9] = {2, 1, 8, 3, 0, 7, 4, 5, 6};
    if (dx < -1 || dx > 1 || dy < -1 || dy > 1) return 0;
    return kCodes[3 * dy + dx + 4];
}

SCostProfile SCostProfile::ForClass(int movementClass) {
    SCostProfile p;
    const int c = std::clamp(movementClass, 0, kMovementClasses - 1);
    for (int v = 0; v < 16; ++v) p.stepCost[v] = CAIMap::GetStepCost(v);
    p.slopeLimitTable = c == 0;
    p.shift = 4 * c;
    return p;
}

SCostProfile SCostProfile::ForUnit(const IAIMapObject& unit, bool inWater, float moveSpeed, float turnRate) {
    SCostProfile p = ForClass(unit.GetMovementClass());
    if (inWater) {
        for (int v = 0; v < 16; ++v) p.stepCost[v] = CAIMap::GetUniformCost(v);
    }
    p.turnRate = turnRate;
    p.moveSpeed = moveSpeed;
    return p;
}

int32_t SCostProfile::Slope(const CAIMap& map, int32_t d) const {
    // Differences beyond the tables (floors can raise a tile past them) are
    // steps that cannot be taken.
    return slopeLimitTable ? map.GetSlopeLimit(d) : map.GetSlopeCost(d);
}

void CPathMarks::Clear(int32_t c0, int32_t c1, int32_t r0, int32_t r1) {
    c0 = std::max(c0, 0);
    r0 = std::max(r0, 0);
    c1 = std::min(c1, m_width);
    r1 = std::min(r1, m_height);
    if (c0 >= c1) return;
    for (int32_t r = r0; r < r1; ++r) std::fill_n(&At(c0, r), c1 - c0, uint8_t{0});
}

void CPathWindow::Create(CAIMap& map, bool backward) {
    m_map = &map;
    m_backward = backward;
    if (!m_cells) {
        m_cells = std::make_unique<SCell[]>(2 * kCells);
        m_lists = std::make_unique<int16_t[]>(2 * kCells);
        m_heap = std::make_unique<uint64_t[]>(kCells);
    }
    m_grid = m_cells.get();
    m_spare = m_grid + kCells;
    m_touched = m_lists.get();
    m_spareTouched = m_touched + kCells;
    for (int i = 0; i < kCells; ++i) m_grid[i] = m_spare[i] = FreshCell(i);
    m_touchedCount = 0;
    m_heapSize = 0;
    m_current = -1;
    m_active = false;
    m_class = -1;
    m_clearance = 0;
}

bool CPathWindow::Place(int32_t sc, int32_t sr, int32_t gc, int32_t gr) {
    if (m_map == nullptr || !m_map->InMap(sc, sr) || !m_map->InMap(gc, gr)) return false;
    if (std::abs(sc - gc) >= 32 || std::abs(sr - gr) >= 32) return false;
    m_originColumn = std::min((sc + gc) / 2 - 16, std::min(sc, gc) - 1);
    m_originRow = std::min((sr + gr) / 2 - 16, std::min(sr, gr) - 1);
    return true;
}

void CPathWindow::PrepareTiles() {
    m_tiles = &m_map->Tile(0, 0);
    m_mapWidth = m_map->GetWidth();
    m_tileOrigin = static_cast<int64_t>(m_originRow) * m_mapWidth + m_originColumn;
    m_inside = m_originColumn >= 0 && m_originRow >= 0 && m_originColumn + kWindowCells <= m_mapWidth &&
               m_originRow + kWindowCells <= m_map->GetHeight();
    m_slope = m_map->GetSlopeTableCentre(m_profile.slopeLimitTable);
}

bool CPathWindow::Start(const IAIMapObject& unit, int32_t sc, int32_t sr, int32_t gc, int32_t gr, bool inWater) {
    return StartWith(SCostProfile::ForUnit(unit, inWater), unit.GetMovementClass(), CAIMap::GetUnitClearance(unit),
                     sc, sr, gc, gr);
}

bool CPathWindow::StartForClass(int movementClass, int32_t sc, int32_t sr, int32_t gc, int32_t gr) {
    return StartWith(SCostProfile::ForClass(movementClass), movementClass, CAIMap::GetClassClearance(movementClass),
                     sc, sr, gc, gr);
}

// The start cell costs 0, is settled and current; the open set is emptied.
void CPathWindow::BeginStart(int32_t sc, int32_t sr) {
    for (int i = 0; i < m_heapSize; ++i) m_grid[m_heap[i] & 0x7FF].heapSlot = -1;
    m_heapSize = 0;
    m_sequence = 0;
    PrepareTiles();
    const int start = IndexAt(sc, sr);
    SCell& cell = m_grid[start];
    cell.cost = 0;
    cell.code = 0;
    cell.settled = 1;
    Touch(start);
    m_current = start;
    m_currentCost = 0;
    m_active = true;
}

bool CPathWindow::StartWith(const SCostProfile& profile, int movementClass, int32_t clearance, int32_t sc,
                            int32_t sr, int32_t gc, int32_t gr) {
    if (m_cells == nullptr || !Place(sc, sr, gc, gr)) return false;
    m_profile = profile;
    m_class = movementClass;
    m_clearance = std::clamp(clearance, 0, 255);
    BeginStart(sc, sr);
    return true;
}

bool CPathWindow::StartInRectForClass(int movementClass, int32_t c0, int32_t r0, int32_t c1, int32_t r1,
                                      int32_t sc, int32_t sr) {
    if (m_cells == nullptr || m_map == nullptr) return false;
    const int32_t width = std::abs(c1 - c0);
    const int32_t height = std::abs(r1 - r0);
    if (width + 4 > 32 || height + 4 > 32) return false;
    const int32_t left = std::min(c0, c1);
    const int32_t top = std::min(r0, r1);
    if (sc < left || sc > left + width || sr < top || sr > top + height) return false;
    if (!m_map->InMap(sc, sr)) return false;
    m_originColumn = left - 1;
    m_originRow = top - 1;
    // Fence the rectangle: the row and column just past it are closed.
    for (int c = 1; c <= width + 1; ++c) {
        const int index = (height + 2) * kWindowCells + c;
        m_grid[index].enterable = 0;
        Touch(index);
    }
    for (int r = 1; r <= height + 2; ++r) {
        const int index = r * kWindowCells + width + 2;
        m_grid[index].enterable = 0;
        Touch(index);
    }
    m_profile = SCostProfile::ForClass(movementClass);
    m_class = movementClass;
    m_clearance = CAIMap::GetClassClearance(movementClass);
    BeginStart(sc, sr);
    return true;
}

int CPathWindow::IndexAt(int32_t column, int32_t row) const {
    const int32_t c = column - m_originColumn;
    const int32_t r = row - m_originRow;
    if (c < 0 || r < 0 || c >= kWindowCells || r >= kWindowCells) return -1;
    return r * kWindowCells + c;
}

void CPathWindow::SiftUp(int slot, uint64_t key) {
    while (slot > 0) {
        const int parent = (slot - 1) >> 1;
        const uint64_t above = m_heap[parent];
        if (above <= key) break;
        m_heap[slot] = above;
        m_grid[above & 0x7FF].heapSlot = static_cast<int16_t>(slot);
        slot = parent;
    }
    m_heap[slot] = key;
    m_grid[key & 0x7FF].heapSlot = static_cast<int16_t>(slot);
}

void CPathWindow::SiftDown(int slot, uint64_t key) {
    for (;;) {
        int child = 2 * slot + 1;
        if (child >= m_heapSize) break;
        if (child + 1 < m_heapSize && m_heap[child + 1] < m_heap[child]) ++child;
        const uint64_t below = m_heap[child];
        if (key <= below) break;
        m_heap[slot] = below;
        m_grid[below & 0x7FF].heapSlot = static_cast<int16_t>(slot);
        slot = child;
    }
    m_heap[slot] = key;
    m_grid[key & 0x7FF].heapSlot = static_cast<int16_t>(slot);
}

void CPathWindow::RemoveTop() {
    m_grid[m_heap[0] & 0x7FF].heapSlot = -1;
    const uint64_t last = m_heap[--m_heapSize];
    if (m_heapSize > 0) SiftDown(0, last);
}

// A cell whose cost fell is (re)placed among the open cells as the latest of
// its cost.
void CPathWindow::InsertOpen(int index, int32_t cost) {
    const uint64_t key = OpenKey(index, cost);
    const int slot = m_grid[index].heapSlot;
    if (slot < 0) {
        SiftUp(m_heapSize++, key);
    } else {
        // The cost only falls, so the cell can only rise.
        SiftUp(slot, key);
    }
}

int32_t CPathWindow::StepCost(int32_t fc, int32_t fr, int32_t tc, int32_t tr, int32_t weight) const {
    if (!m_map->InMap(fc, fr) || !m_map->InMap(tc, tr)) return -1;
    const SAITile& from = m_map->Tile(fc, fr);
    const SAITile& to = m_map->Tile(tc, tr);
    if (!(to.occupancy <= m_clearance || to.occupancy < from.occupancy)) return -1;
    int32_t c;
    int32_t s;
    if (!m_backward) {
        c = m_profile.Cost(to.passability);
        s = m_profile.Slope(*m_map, static_cast<int32_t>(to.height) - static_cast<int32_t>(from.height));
    } else {
        c = m_profile.Cost(from.passability);
        s = m_profile.Slope(*m_map, static_cast<int32_t>(from.height) - static_cast<int32_t>(to.height));
    }
    if (c < 0 || s < 0) return -1;
    const int64_t cost = (((static_cast<int64_t>(s) * c) >> 10) * weight) >> 10;
    return cost > kUnreached / 2 ? kUnreached / 2 : static_cast<int32_t>(cost);
}

// Relaxes the eight neighbours of the settled cell, in the order that decides
// between equal costs: the first relaxation that reaches a cost keeps it.
// The step prices are those of StepCost, taken straight from the tiles.
template <bool kBackward, bool kInside>
void CPathWindow::Relax(int index) {
    const int32_t base = m_currentCost;
    const int wc = index % kWindowCells;
    const int wr = index / kWindowCells;
    // Locals, so that the byte stores into the cells do not make the
    // compiler reload them on every neighbour.
    SCell* const grid = m_grid;
    const int64_t width = m_mapWidth;
    const SAITile* const from = m_tiles + (m_tileOrigin + static_cast<int64_t>(wr) * width + wc);
    const int32_t fromHeight = from->height;
    const int32_t fromOccupancy = from->occupancy;
    const int32_t clearance = m_clearance;
    const int shift = m_profile.shift;
    const int32_t* const stepCost = m_profile.stepCost;
    const int32_t* const slope = m_slope;
    if (slope == nullptr) return;
    // A backward window prices every step by the tile it leaves.
    const int32_t fromCost = kBackward ? stepCost[(from->passability >> shift) & 15u] : 0;
    if (kBackward && fromCost < 0) return;
    const auto relax = [&]<int kCode, int kDx, int kDy>() {
        const int n = index + kDy * kWindowCells + kDx;
        SCell& cell = grid[n];
        if (cell.cost <= base || !cell.enterable) return;
        if (!kInside && !m_map->InMap(m_originColumn + wc + kDx, m_originRow + wr + kDy)) return;
        const SAITile& to = from[kDy * width + kDx];
        const int32_t occupancy = to.occupancy;
        if (occupancy > clearance && occupancy >= fromOccupancy) return;
        const int32_t rise = kBackward ? fromHeight - to.height : to.height - fromHeight;
        if (rise < -CAIMap::kSlopeTableRange || rise > CAIMap::kSlopeTableRange) return;
        const int32_t s = slope[rise];
        const int32_t c = kBackward ? fromCost : stepCost[(to.passability >> shift) & 15u];
        if (c < 0 || s < 0) return;
        int64_t price = (static_cast<int64_t>(s) * c) >> 10;
        if constexpr (kCode % 2 == 0) price = (price * 1448) >> 10;
        if (price > kUnreached / 2) price = kUnreached / 2;
        const int64_t cost = base + price;
        if (cost < cell.cost) {
            cell.cost = static_cast<int32_t>(cost);
            cell.code = static_cast<uint8_t>(kCode);
            Touch(n);
            InsertOpen(n, cell.cost);
        }
    };
    relax.template operator()<8, -1, 1>();
    relax.template operator()<1, 0, 1>();
    relax.template operator()<2, 1, 1>();
    relax.template operator()<3, 1, 0>();
    relax.template operator()<7, -1, 0>();
    relax.template operator()<6, -1, -1>();
    relax.template operator()<5, 0, -1>();
    relax.template operator()<4, 1, -1>();
}

void CPathWindow::Expand() {
    if (m_current < 0) return;
    ++m_expansions;
    const int index = m_current;
    SCell& cur = m_grid[index];
    if (cur.heapSlot == 0) RemoveTop();
    cur.settled = 1;
    m_currentCost = cur.cost;
    if (m_backward) {
        if (m_inside) Relax<true, true>(index);
        else Relax<true, false>(index);
    } else {
        if (m_inside) Relax<false, true>(index);
        else Relax<false, false>(index);
    }
    PickCurrent();
}

bool CPathWindow::RunUntil(int32_t column, int32_t row) {
    if (!m_active) return false;
    const int target = IndexAt(column, row);
    while (m_current >= 0) {
        if (m_current == target) return true;
        Expand();
    }
    return false;
}

void CPathWindow::RunAll() {
    if (!m_active) return;
    while (m_current >= 0) Expand();
}

void CPathWindow::GetCurrent(int32_t& column, int32_t& row, int32_t& cost) const {
    if (m_current < 0) {
        column = row = -1;
        cost = kUnreached;
        return;
    }
    column = m_originColumn + m_current % kWindowCells;
    row = m_originRow + m_current / kWindowCells;
    cost = m_grid[m_current].cost;
}

int32_t CPathWindow::GetCost(int32_t column, int32_t row) const {
    const int index = m_cells ? IndexAt(column, row) : -1;
    return index >= 0 && m_grid[index].settled ? m_grid[index].cost : kUnreached;
}

int32_t CPathWindow::GetReachedCost(int32_t column, int32_t row) const {
    const int index = m_cells ? IndexAt(column, row) : -1;
    return index >= 0 ? m_grid[index].cost : kUnreached;
}

int CPathWindow::GetCode(int32_t column, int32_t row) const {
    const int index = m_cells ? IndexAt(column, row) : -1;
    return index >= 0 ? m_grid[index].code : 0;
}

void CPathWindow::CommitMarks(CPathMarks& marks) {
    // Every reached cell is on the touched list.
    for (int i = 0; i < m_touchedCount; ++i) {
        const int index = m_touched[i];
        SCell& cell = m_grid[index];
        if (cell.committed || cell.cost == kUnreached || OnRing(index)) continue;
        cell.committed = 1;
        const int32_t mc = m_originColumn + index % kWindowCells;
        const int32_t mr = m_originRow + index / kWindowCells;
        if (!marks.InMap(mc, mr)) continue;
        uint8_t& mark = marks.At(mc, mr);
        if (mark == 0) mark = cell.code;
    }
}

void CPathWindow::TracePath(int32_t column, int32_t row, std::vector<CWaypoint>& list) const {
    list.clear();
    int index = m_cells ? IndexAt(column, row) : -1;
    if (index < 0) return;
    int32_t c = column;
    int32_t r = row;
    // Each step leads to a cell with a lower cost, so the walk ends; the bound
    // only guards against a window left in a broken state.
    for (int guard = 0; guard < kCells; ++guard) {
        CWaypoint w;
        w.column = static_cast<int16_t>(c);
        w.row = static_cast<int16_t>(r);
        list.push_back(w);
        const int code = m_grid[index].code;
        if (code == 0) break;
        c -= kCodeMove[code].dx;
        r -= kCodeMove[code].dy;
        index = IndexAt(c, r);
        if (index < 0) break;
    }
    std::reverse(list.begin(), list.end());
}

void CPathWindow::SaveClearance(bool zero) {
    for (int r = 1; r <= 32; ++r) {
        for (int c = 1; c <= 32; ++c) {
            const int32_t mc = m_originColumn + c;
            const int32_t mr = m_originRow + r;
            if (!m_map->InMap(mc, mr)) continue;
            uint8_t& o = m_map->Tile(mc, mr).occupancy;
            m_savedOccupancy[static_cast<size_t>(r) * kWindowCells + static_cast<size_t>(c)] = o;
            if (zero) o = 0;
        }
    }
    m_occupancySaved = true;
}

void CPathWindow::RestoreClearance() {
    if (!m_occupancySaved) return;
    for (int r = 1; r <= 32; ++r) {
        for (int c = 1; c <= 32; ++c) {
            const int32_t mc = m_originColumn + c;
            const int32_t mr = m_originRow + r;
            if (!m_map->InMap(mc, mr)) continue;
            m_map->Tile(mc, mr).occupancy =
                m_savedOccupancy[static_cast<size_t>(r) * kWindowCells + static_cast<size_t>(c)];
        }
    }
    m_occupancySaved = false;
}

void CPathWindow::Reset() {
    if (m_cells) {
        for (int i = 0; i < m_touchedCount; ++i) m_grid[m_touched[i]] = FreshCell(m_touched[i]);
    }
    m_touchedCount = 0;
    m_heapSize = 0;
    m_current = -1;
    m_active = false;
    m_class = -1;
    m_clearance = 0;
}

bool CPathWindow::Continue(int32_t fc, int32_t fr, int32_t tc, int32_t tr, bool reopenAll) {
    const int32_t oldColumn = m_originColumn;
    const int32_t oldRow = m_originRow;
    if (m_cells == nullptr || !Place(fc, fr, tc, tr)) return false;
    const int32_t dc = m_originColumn - oldColumn;
    const int32_t dr = m_originRow - oldRow;
    if (std::abs(dc) >= 31 || std::abs(dr) >= 31) {
        m_originColumn = oldColumn;
        m_originRow = oldRow;
        return false;
    }
    // Interior cells that stay inside the interior move to their new place in
    // the spare grid; everything else starts fresh there.
    int moved = 0;
    int32_t edgeCost = kUnreached;
    for (int i = 0; i < m_touchedCount; ++i) {
        const int index = m_touched[i];
        const int oc = index % kWindowCells;
        const int orow = index / kWindowCells;
        const int c = oc - dc;
        const int r = orow - dr;
        if (oc < 1 || oc > 32 || orow < 1 || orow > 32 || c < 1 || c > 32 || r < 1 || r > 32) continue;
        const SCell& from = m_grid[index];
        const int to = r * kWindowCells + c;
        SCell& cell = m_spare[to];
        cell.cost = from.cost;
        cell.code = from.code;
        cell.settled = from.settled;
        cell.enterable = from.enterable;
        cell.committed = from.committed;
        cell.heapSlot = -1;
        cell.touched = 1;
        m_spareTouched[moved++] = static_cast<int16_t>(to);
        if ((oc == 1 || oc == 32 || orow == 1 || orow == 32) && from.cost < edgeCost) edgeCost = from.cost;
    }
    for (int i = 0; i < m_touchedCount; ++i) m_grid[m_touched[i]] = FreshCell(m_touched[i]);
    std::swap(m_grid, m_spare);
    std::swap(m_touched, m_spareTouched);
    m_touchedCount = moved;

    // Reached cells are reopened or closed as if they were visited rows
    // outer, columns inner: a cell later in that order comes first among the
    // open cells of its cost and list, so its place in the order is its key.
    m_heapSize = 0;
    for (int i = 0; i < moved; ++i) {
        const int index = m_touched[i];
        SCell& cell = m_grid[index];
        if (cell.cost == kUnreached) continue;
        bool open = !cell.settled;
        if (reopenAll) {
            open = cell.cost >= edgeCost;
            cell.settled = open ? 0 : 1;
        }
        if (!open) continue;
        const uint64_t list = static_cast<uint64_t>(index % kWindowCells) & 3u;
        const uint64_t later = kSeqLimit - static_cast<uint64_t>(index);
        m_heap[m_heapSize++] = static_cast<uint64_t>(cell.cost) << 32 | list << 30 | later << 11 |
                               static_cast<uint64_t>(index);
    }
    for (int slot = m_heapSize / 2 - 1; slot >= 0; --slot) SiftDown(slot, m_heap[slot]);
    for (int slot = 0; slot < m_heapSize; ++slot) m_grid[m_heap[slot] & 0x7FF].heapSlot = static_cast<int16_t>(slot);
    m_sequence = kCells;
    PrepareTiles();
    PickCurrent();
    return true;
}
