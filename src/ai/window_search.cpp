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
    for (int32_t r = r0; r < r1; ++r) {
        for (int32_t c = c0; c < c1; ++c) At(c, r) = 0;
    }
}

void CPathWindow::Create(CAIMap& map, bool backward) {
    m_map = &map;
    m_backward = backward;
    if (!m_cells) {
        m_cells = std::make_unique<std::array<SCell, kWindowCells * kWindowCells>>();
        m_copy = std::make_unique<std::array<SCell, kWindowCells * kWindowCells>>();
    }
    ClearCells();
    m_active = false;
    m_class = -1;
    m_clearance = 0;
}

void CPathWindow::ClearCells() {
    for (int r = 0; r < kWindowCells; ++r) {
        for (int c = 0; c < kWindowCells; ++c) {
            SCell& cell = Cell(c, r);
            cell = SCell();
            cell.column = static_cast<int16_t>(c);
            cell.row = static_cast<int16_t>(r);
            cell.enterable = (c == 0 || r == 0 || c == kWindowCells - 1 || r == kWindowCells - 1) ? 0 : 1;
        }
    }
    m_closed = nullptr;
    for (SCell*& head : m_open) head = nullptr;
    m_current = nullptr;
}

bool CPathWindow::Place(int32_t sc, int32_t sr, int32_t gc, int32_t gr) {
    if (m_map == nullptr || !m_map->InMap(sc, sr) || !m_map->InMap(gc, gr)) return false;
    if (std::abs(sc - gc) >= 32 || std::abs(sr - gr) >= 32) return false;
    m_originColumn = std::min((sc + gc) / 2 - 16, std::min(sc, gc) - 1);
    m_originRow = std::min((sr + gr) / 2 - 16, std::min(sr, gr) - 1);
    return true;
}

bool CPathWindow::Start(const IAIMapObject& unit, int32_t sc, int32_t sr, int32_t gc, int32_t gr, bool inWater) {
    return StartWith(SCostProfile::ForUnit(unit, inWater), unit.GetMovementClass(), CAIMap::GetUnitClearance(unit),
                     sc, sr, gc, gr);
}

bool CPathWindow::StartForClass(int movementClass, int32_t sc, int32_t sr, int32_t gc, int32_t gr) {
    return StartWith(SCostProfile::ForClass(movementClass), movementClass, CAIMap::GetClassClearance(movementClass),
                     sc, sr, gc, gr);
}

bool CPathWindow::StartWith(const SCostProfile& profile, int movementClass, int32_t clearance, int32_t sc,
                            int32_t sr, int32_t gc, int32_t gr) {
    if (m_cells == nullptr || !Place(sc, sr, gc, gr)) return false;
    m_profile = profile;
    m_class = movementClass;
    m_clearance = std::clamp(clearance, 0, 255);
    SCell& start = *CellAt(sc, sr);
    start.cost = 0;
    start.code = 0;
    start.settled = 1;
    m_current = &start;
    m_currentCost = 0;
    for (SCell*& head : m_open) head = nullptr;
    m_active = true;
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
        SCell& cell = Cell(c, height + 2);
        cell.enterable = 0;
        if (cell.list < 0) PushClosed(cell);
    }
    for (int r = 1; r <= height + 2; ++r) {
        SCell& cell = Cell(width + 2, r);
        cell.enterable = 0;
        if (cell.list < 0) PushClosed(cell);
    }
    m_profile = SCostProfile::ForClass(movementClass);
    m_class = movementClass;
    m_clearance = CAIMap::GetClassClearance(movementClass);
    SCell& start = *CellAt(sc, sr);
    start.cost = 0;
    start.code = 0;
    start.settled = 1;
    m_current = &start;
    m_currentCost = 0;
    for (SCell*& head : m_open) head = nullptr;
    m_active = true;
    return true;
}

CPathWindow::SCell* CPathWindow::CellAt(int32_t column, int32_t row) {
    const int32_t c = column - m_originColumn;
    const int32_t r = row - m_originRow;
    if (c < 0 || r < 0 || c >= kWindowCells || r >= kWindowCells) return nullptr;
    return &Cell(c, r);
}

const CPathWindow::SCell* CPathWindow::CellAt(int32_t column, int32_t row) const {
    const int32_t c = column - m_originColumn;
    const int32_t r = row - m_originRow;
    if (c < 0 || r < 0 || c >= kWindowCells || r >= kWindowCells) return nullptr;
    return &Cell(c, r);
}

void CPathWindow::Unlink(SCell& cell) {
    if (cell.list < 0) return;
    SCell*& head = cell.list == 4 ? m_closed : m_open[cell.list];
    if (cell.prev != nullptr) cell.prev->next = cell.next;
    else head = cell.next;
    if (cell.next != nullptr) cell.next->prev = cell.prev;
    cell.next = cell.prev = nullptr;
    cell.list = -1;
}

void CPathWindow::PushClosed(SCell& cell) {
    Unlink(cell);
    cell.next = m_closed;
    if (m_closed != nullptr) m_closed->prev = &cell;
    m_closed = &cell;
    cell.list = 4;
}

void CPathWindow::InsertOpen(SCell& cell) {
    const int list = cell.column % 4;
    SCell*& head = m_open[list];
    if (head == &cell) return;
    Unlink(cell);
    SCell* before = nullptr;
    SCell* at = head;
    while (at != nullptr && at->cost < cell.cost) {
        before = at;
        at = at->next;
    }
    cell.prev = before;
    cell.next = at;
    if (before != nullptr) before->next = &cell;
    else head = &cell;
    if (at != nullptr) at->prev = &cell;
    cell.list = static_cast<int8_t>(list);
}

void CPathWindow::PickCurrent() {
    m_current = nullptr;
    for (SCell* head : m_open) {
        if (head != nullptr && (m_current == nullptr || head->cost < m_current->cost)) m_current = head;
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

void CPathWindow::Expand() {
    if (m_current == nullptr) return;
    ++m_expansions;
    SCell& cur = *m_current;
    cur.settled = 1;
    PushClosed(cur);
    m_currentCost = cur.cost;
    // Relaxation order; equal costs keep the first code that reached a cell.
    static constexpr int kOrder[8] = {8, 1, 2, 3, 7, 6, 5, 4};
    const int32_t column = m_originColumn + cur.column;
    const int32_t row = m_originRow + cur.row;
    for (int code : kOrder) {
        const int nc = cur.column + kCodeMove[code].dx;
        const int nr = cur.row + kCodeMove[code].dy;
        SCell& n = Cell(nc, nr);
        if (n.cost <= m_currentCost || !n.enterable) continue;
        const int32_t step = StepCost(column, row, column + kCodeMove[code].dx, row + kCodeMove[code].dy,
                                      (code % 2 == 0) ? 1448 : 1024);
        if (step < 0) continue;
        const int32_t cost = m_currentCost + step;
        if (cost < n.cost) {
            n.cost = cost;
            n.code = static_cast<uint8_t>(code);
            InsertOpen(n);
        }
    }
    PickCurrent();
}

bool CPathWindow::RunUntil(int32_t column, int32_t row) {
    if (!m_active) return false;
    while (m_current != nullptr) {
        if (m_originColumn + m_current->column == column && m_originRow + m_current->row == row) return true;
        Expand();
    }
    return false;
}

void CPathWindow::RunAll() {
    if (!m_active) return;
    while (m_current != nullptr) Expand();
}

void CPathWindow::GetCurrent(int32_t& column, int32_t& row, int32_t& cost) const {
    if (m_current == nullptr) {
        column = row = -1;
        cost = kUnreached;
        return;
    }
    column = m_originColumn + m_current->column;
    row = m_originRow + m_current->row;
    cost = m_current->cost;
}

int32_t CPathWindow::GetCost(int32_t column, int32_t row) const {
    const SCell* cell = m_cells ? CellAt(column, row) : nullptr;
    return cell != nullptr && cell->settled ? cell->cost : kUnreached;
}

int32_t CPathWindow::GetReachedCost(int32_t column, int32_t row) const {
    const SCell* cell = m_cells ? CellAt(column, row) : nullptr;
    return cell != nullptr ? cell->cost : kUnreached;
}

int CPathWindow::GetCode(int32_t column, int32_t row) const {
    const SCell* cell = m_cells ? CellAt(column, row) : nullptr;
    return cell != nullptr ? cell->code : 0;
}

void CPathWindow::CommitMarks(CPathMarks& marks) const {
    for (int r = 1; r <= 32; ++r) {
        for (int c = 1; c <= 32; ++c) {
            const SCell& cell = Cell(c, r);
            if (cell.cost == kUnreached) continue;
            const int32_t mc = m_originColumn + c;
            const int32_t mr = m_originRow + r;
            if (!marks.InMap(mc, mr)) continue;
            uint8_t& mark = marks.At(mc, mr);
            if (mark == 0) mark = cell.code;
        }
    }
}

void CPathWindow::TracePath(int32_t column, int32_t row, std::vector<CWaypoint>& list) const {
    list.clear();
    const SCell* cell = m_cells ? CellAt(column, row) : nullptr;
    if (cell == nullptr) return;
    int32_t c = column;
    int32_t r = row;
    // Each step leads to a cell with a lower cost, so the walk ends; the bound
    // only guards against a window left in a broken state.
    for (int guard = 0; guard < kWindowCells * kWindowCells; ++guard) {
        CWaypoint w;
        w.column = static_cast<int16_t>(c);
        w.row = static_cast<int16_t>(r);
        list.push_back(w);
        const int code = cell->code;
        if (code == 0) break;
        c -= kCodeMove[code].dx;
        r -= kCodeMove[code].dy;
        cell = CellAt(c, r);
        if (cell == nullptr) break;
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
    const auto clearList = [this](SCell* head) {
        while (head != nullptr) {
            SCell* next = head->next;
            head->cost = kUnreached;
            head->settled = 0;
            head->code = 0;
            head->next = head->prev = nullptr;
            head->list = -1;
            head->enterable = (head->column == 0 || head->row == 0 || head->column == kWindowCells - 1 ||
                               head->row == kWindowCells - 1)
                                  ? 0
                                  : 1;
            head = next;
        }
    };
    if (m_cells) {
        clearList(m_closed);
        for (SCell* head : m_open) clearList(head);
        // The start cell is current without being on a list until it expands.
        if (m_current != nullptr && m_current->list < 0) clearList(m_current);
    }
    m_closed = nullptr;
    for (SCell*& head : m_open) head = nullptr;
    m_current = nullptr;
    m_active = false;
    m_class = -1;
    m_clearance = 0;
}

bool CPathWindow::Continue(int32_t fc, int32_t fr, int32_t tc, int32_t tr, bool reopenAll) {
    const int32_t oldColumn = m_originColumn;
    const int32_t oldRow = m_originRow;
    if (!Place(fc, fr, tc, tr)) return false;
    if (std::abs(m_originColumn - oldColumn) >= 31 || std::abs(m_originRow - oldRow) >= 31) {
        m_originColumn = oldColumn;
        m_originRow = oldRow;
        return false;
    }
    *m_copy = *m_cells;
    int32_t edgeCost = kUnreached;
    for (int r = 0; r < kWindowCells; ++r) {
        for (int c = 0; c < kWindowCells; ++c) {
            SCell& cell = Cell(c, r);
            const bool interior = c >= 1 && c <= 32 && r >= 1 && r <= 32;
            const int oc = c + m_originColumn - oldColumn;
            const int orow = r + m_originRow - oldRow;
            if (interior && oc >= 1 && oc <= 32 && orow >= 1 && orow <= 32) {
                cell = (*m_copy)[static_cast<size_t>(orow) * kWindowCells + static_cast<size_t>(oc)];
                if ((oc == 1 || oc == 32 || orow == 1 || orow == 32) && cell.cost < edgeCost) edgeCost = cell.cost;
            } else {
                cell = SCell();
                cell.enterable = interior ? 1 : 0;
            }
            cell.column = static_cast<int16_t>(c);
            cell.row = static_cast<int16_t>(r);
            cell.next = cell.prev = nullptr;
            cell.list = -1;
        }
    }
    m_closed = nullptr;
    for (SCell*& head : m_open) head = nullptr;
    for (int r = 1; r <= 32; ++r) {
        for (int c = 1; c <= 32; ++c) {
            SCell& cell = Cell(c, r);
            if (cell.cost == kUnreached) continue;
            if (reopenAll) {
                if (cell.cost < edgeCost) {
                    cell.settled = 1;
                    PushClosed(cell);
                } else {
                    cell.settled = 0;
                    InsertOpen(cell);
                }
            } else if (cell.settled) {
                PushClosed(cell);
            } else {
                InsertOpen(cell);
            }
        }
    }
    PickCurrent();
    return true;
}
