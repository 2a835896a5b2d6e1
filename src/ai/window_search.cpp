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

namespace {

// Where each cell of the window lies: its column and row, whether it is on
// the outer ring and whether on the interior's edge (column or row 1 or 32).
struct SCellPlace {
    uint8_t column;
    uint8_t row;
    uint8_t ring;
    uint8_t edge;
};
struct SCellPlaces {
    SCellPlace at[kWindowCells * kWindowCells];
    constexpr SCellPlaces() : at() {
        for (int i = 0; i < kWindowCells * kWindowCells; ++i) {
            const int c = i % kWindowCells;
            const int r = i / kWindowCells;
            at[i] = {static_cast<uint8_t>(c), static_cast<uint8_t>(r),
                     static_cast<uint8_t>(c == 0 || r == 0 || c == kWindowCells - 1 || r == kWindowCells - 1),
                     static_cast<uint8_t>(c == 1 || r == 1 || c == 32 || r == 32)};
        }
    }
};
constexpr SCellPlaces kCellPlaces;

} // namespace

void CPathWindow::Create(CAIMap& map, bool backward) {
    m_map = &map;
    m_backward = backward;
    if (!m_cells) {
        m_cells = std::make_unique<SCell[]>(2 * kCells);
        m_lists = std::make_unique<int16_t[]>(2 * kCells);
        m_levels = std::make_unique<SLevel[]>(kCells);
        m_freeLevels = std::make_unique<int16_t[]>(kCells);
        m_order = std::make_unique<uint64_t[]>(kCells);
        m_pendingList = std::make_unique<int16_t[]>(kCells);
    }
    m_pending = m_pendingList.get();
    m_pendingCount = 0;
    m_grid = m_cells.get();
    m_spare = m_grid + kCells;
    m_touched = m_lists.get();
    m_spareTouched = m_touched + kCells;
    for (int i = 0; i < kCells; ++i) m_grid[i] = m_spare[i] = FreshCell(i);
    m_touchedCount = 0;
    ClearOpen();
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
    // Cells left open by a search that was not reset leave the open lists.
    for (int16_t level = m_lowest; level >= 0; level = m_levels[level].higher) {
        for (int16_t head : m_levels[level].first) {
            for (int16_t cell = head; cell >= 0; cell = m_grid[cell].below) m_grid[cell].level = -1;
        }
    }
    ClearOpen();
    PrepareTiles();
    const int start = IndexAt(sc, sr);
    SCell& cell = m_grid[start];
    cell.cost = 0;
    cell.code = 0;
    cell.settled = 1;
    TouchReached(start);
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


void CPathWindow::ClearOpen() {
    m_freeCount = 0;
    m_unusedLevel = 0;
    m_lowest = m_highest = -1;
}

// A new, empty level just above the given one (-1: below every level).
int16_t CPathWindow::NewLevel(int32_t cost, int16_t lower) {
    // There are never more levels than open cells.
    const int16_t id = m_freeCount > 0 ? m_freeLevels[--m_freeCount] : static_cast<int16_t>(m_unusedLevel++);
    SLevel& level = m_levels[id];
    level.cost = cost;
    level.first[0] = level.first[1] = level.first[2] = level.first[3] = -1;
    level.lower = lower;
    level.higher = lower >= 0 ? m_levels[lower].higher : m_lowest;
    if (level.higher >= 0) m_levels[level.higher].lower = id;
    else m_highest = id;
    if (lower >= 0) m_levels[lower].higher = id;
    else m_lowest = id;
    return id;
}

// Puts the cell first among the open cells of its cost and list. New costs
// lie near the top of the open costs, so the level is looked for from there.
void CPathWindow::InsertOpen(int index, int32_t cost) {
    if (m_grid[index].level >= 0) RemoveOpen(index);
    int16_t level = m_highest;
    while (level >= 0 && m_levels[level].cost > cost) level = m_levels[level].lower;
    if (level < 0 || m_levels[level].cost != cost) level = NewLevel(cost, level);
    PushFirst(index, level);
}

// Puts the cell first in its list of the level.
void CPathWindow::PushFirst(int index, int16_t level) {
    SCell& cell = m_grid[index];
    int16_t& first = m_levels[level].first[(index % kWindowCells) & 3];
    cell.level = level;
    cell.above = -1;
    cell.below = first;
    if (first >= 0) m_grid[first].above = static_cast<int16_t>(index);
    first = static_cast<int16_t>(index);
}

void CPathWindow::RemoveOpen(int index) {
    SCell& cell = m_grid[index];
    SLevel& level = m_levels[cell.level];
    if (cell.above >= 0) m_grid[cell.above].below = cell.below;
    else level.first[(index % kWindowCells) & 3] = cell.below;
    if (cell.below >= 0) m_grid[cell.below].above = cell.above;
    if (level.first[0] < 0 && level.first[1] < 0 && level.first[2] < 0 && level.first[3] < 0) {
        if (level.lower >= 0) m_levels[level.lower].higher = level.higher;
        else m_lowest = level.higher;
        if (level.higher >= 0) m_levels[level.higher].lower = level.lower;
        else m_highest = level.lower;
        m_freeLevels[m_freeCount++] = cell.level;
    }
    cell.level = cell.above = cell.below = -1;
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
            TouchReached(n);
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
    if (cur.level >= 0) RemoveOpen(index);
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

int32_t CPathWindow::GetReachedCost(int32_t column, int32_t row) const {
    const int index = m_cells ? IndexAt(column, row) : -1;
    return index >= 0 ? m_grid[index].cost : kUnreached;
}

int CPathWindow::GetCode(int32_t column, int32_t row) const {
    const int index = m_cells ? IndexAt(column, row) : -1;
    return index >= 0 ? m_grid[index].code : 0;
}

void CPathWindow::CommitMarks(CPathMarks& marks) {
    // Every reached cell that was not committed is on the pending list.
    for (int i = 0; i < m_pendingCount; ++i) {
        const int index = m_pending[i];
        SCell& cell = m_grid[index];
        if (cell.committed || cell.cost == kUnreached || OnRing(index)) continue;
        cell.committed = 1;
        const int32_t mc = m_originColumn + index % kWindowCells;
        const int32_t mr = m_originRow + index / kWindowCells;
        if (!marks.InMap(mc, mr)) continue;
        uint8_t& mark = marks.At(mc, mr);
        if (mark == 0) mark = cell.code;
    }
    m_pendingCount = 0;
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

// The interior cells (columns and rows 1 to 32) that lie inside the map, as
// half-open window column and row ranges; empty when none does.
void CPathWindow::InteriorInMap(int& c0, int& c1, int& r0, int& r1) const {
    c0 = std::max(1, -m_originColumn);
    c1 = std::min(33, m_map->GetWidth() - m_originColumn);
    r0 = std::max(1, -m_originRow);
    r1 = std::min(33, m_map->GetHeight() - m_originRow);
    if (c0 >= c1 || r0 >= r1) {
        c1 = c0;
        r1 = r0;
    }
}

void CPathWindow::SaveClearance(bool zero) {
    int c0, c1, r0, r1;
    InteriorInMap(c0, c1, r0, r1);
    for (int r = r0; r < r1; ++r) {
        SAITile* const row = &m_map->Tile(m_originColumn + c0, m_originRow + r);
        uint8_t* const saved = &m_savedOccupancy[static_cast<size_t>(r) * kWindowCells + static_cast<size_t>(c0)];
        for (int k = 0; k < c1 - c0; ++k) {
            saved[k] = row[k].occupancy;
            if (zero) row[k].occupancy = 0;
        }
    }
    m_occupancySaved = true;
}

void CPathWindow::RestoreClearance() {
    if (!m_occupancySaved) return;
    int c0, c1, r0, r1;
    InteriorInMap(c0, c1, r0, r1);
    for (int r = r0; r < r1; ++r) {
        SAITile* const row = &m_map->Tile(m_originColumn + c0, m_originRow + r);
        const uint8_t* const saved = &m_savedOccupancy[static_cast<size_t>(r) * kWindowCells + static_cast<size_t>(c0)];
        for (int k = 0; k < c1 - c0; ++k) row[k].occupancy = saved[k];
    }
    m_occupancySaved = false;
}

void CPathWindow::Reset() {
    if (m_cells) {
        for (int i = 0; i < m_touchedCount; ++i) m_grid[m_touched[i]] = FreshCell(m_touched[i]);
    }
    m_touchedCount = 0;
    m_pendingCount = 0;
    ClearOpen();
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
    // the spare grid; everything else starts fresh there. Those that move
    // are the ones whose old column lies within columnSpan of columnFirst and
    // whose old row within rowSpan of rowFirst.
    int moved = 0;
    m_pendingCount = 0;
    int32_t edgeCost = kUnreached;
    const unsigned columnFirst = static_cast<unsigned>(std::max(1, 1 + dc));
    const unsigned columnSpan = static_cast<unsigned>(std::min(32, 32 + dc)) - columnFirst;
    const unsigned rowFirst = static_cast<unsigned>(std::max(1, 1 + dr));
    const unsigned rowSpan = static_cast<unsigned>(std::min(32, 32 + dr)) - rowFirst;
    const int shift = dr * kWindowCells + dc;
    for (int i = 0; i < m_touchedCount; ++i) {
        const int index = m_touched[i];
        const SCellPlace place = kCellPlaces.at[index];
        SCell& from = m_grid[index];
        if (place.column - columnFirst <= columnSpan && place.row - rowFirst <= rowSpan) {
            const int to = index - shift;
            SCell& cell = m_spare[to];
            cell.cost = from.cost;
            cell.code = from.code;
            cell.settled = from.settled;
            cell.enterable = from.enterable;
            cell.committed = from.committed;
            cell.level = cell.above = cell.below = -1;
            cell.touched = 1;
            m_spareTouched[moved++] = static_cast<int16_t>(to);
            if (!from.committed && from.cost != kUnreached) m_pending[m_pendingCount++] = static_cast<int16_t>(to);
            if (place.edge && from.cost < edgeCost) edgeCost = from.cost;
        }
        from = SCell{};
        from.enterable = place.ring ? 0 : 1;
    }
    std::swap(m_grid, m_spare);
    std::swap(m_touched, m_spareTouched);
    m_touchedCount = moved;

    // Reached cells are reopened or closed as if they were visited rows
    // outer, columns inner: by cost, and within a cost in that order, each
    // coming first in its list.
    ClearOpen();
    int open = 0;
    for (int i = 0; i < moved; ++i) {
        const int index = m_touched[i];
        SCell& cell = m_grid[index];
        if (cell.cost == kUnreached) continue;
        bool reopen = !cell.settled;
        if (reopenAll) {
            reopen = cell.cost >= edgeCost;
            cell.settled = reopen ? 0 : 1;
        }
        if (reopen) m_order[open++] = static_cast<uint64_t>(cell.cost) << 11 | static_cast<uint64_t>(index);
    }
    std::sort(m_order.get(), m_order.get() + open);
    for (int i = 0; i < open; ++i) {
        const int index = static_cast<int>(m_order[i] & 0x7FF);
        const int32_t cost = static_cast<int32_t>(m_order[i] >> 11);
        if (m_highest < 0 || m_levels[m_highest].cost != cost) NewLevel(cost, m_highest);
        PushFirst(index, m_highest);
    }
    PrepareTiles();
    PickCurrent();
    return true;
}
