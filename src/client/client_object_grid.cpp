/*
 * Files counted references to world objects in a row-by-row array of cells, found from each
 * object's own position. Add, Remove and MoveObject all go through CellOf, so a filed object's
 * position must change through MoveObject, or Remove will search the wrong cell. The used size
 * limits filing and window visits, while the allocated size fixes the array's layout. Entries
 * leave a cell before their references are released.
 */
#include "client/client_object_grid.h"

#include <algorithm>
#include <cmath>

#include "core/world_object.h"

namespace {

// Coordinates beyond this never name a cell (and stay clear of the integer
// conversion's limits).
constexpr float kFarthest = 1.0e9f;

const std::vector<CWorldObject*> kNoEntries;

// The cell index of a coordinate: rounded to the nearest integer, divided as
// an unsigned number, so that a negative coordinate is a huge index.
bool CellIndex(float v, uint32_t& index) {
    // Written as a negated comparison so that NaN is refused too.
    if (!(std::fabs(v) < kFarthest)) return false;
    const auto rounded = static_cast<int32_t>(std::lrint(v));
    // 15.4 rounds to 15 and gives index 0, 15.6 gives 1; -1 becomes 4294967295 and gives
    // 268435455, which the bounds test in CellOf refuses.
    index = static_cast<uint32_t>(rounded) / static_cast<uint32_t>(CClientObjectGrid::kCellSize);
    return true;
}

} // namespace

CClientObjectGrid::~CClientObjectGrid() { Free(); }

void CClientObjectGrid::Resize(int32_t columns, int32_t rows) {
    if (columns == m_columns && rows == m_rows) return;
    // Free also zeroes the sizes, so the new ones are stored after it.
    Free();
    m_columns = std::max(columns, 0);
    m_rows = std::max(rows, 0);
    Allocate();
}

int32_t CClientObjectGrid::Allocate() {
    if (m_rows < 1 || m_columns < 1) {
        m_cells.clear();
        m_usedColumns = m_usedRows = 0;
        return 0;
    }
    // assign discards the old lists without releasing their objects, so the cells must already be
    // empty of entries; Resize sees to that with Free.
    m_cells.assign(static_cast<size_t>(m_columns) * static_cast<size_t>(m_rows), {});
    m_usedColumns = m_columns;
    m_usedRows = m_rows;
    return m_rows;
}

void CClientObjectGrid::DropEntries(std::vector<CWorldObject*>& cell) {
    std::vector<CWorldObject*> entries;
    // The cell is emptied before the first Release, so code run by a dying object finds no stale
    // pointers in it.
    entries.swap(cell);
    for (CWorldObject* object : entries) object->Release();
}

void CClientObjectGrid::Free() {
    for (std::vector<CWorldObject*>& cell : m_cells) DropEntries(cell);
    m_cells.clear();
    m_columns = m_rows = 0;
    m_usedColumns = m_usedRows = 0;
}

void CClientObjectGrid::ReleaseAll() {
    for (int32_t row = 0; row < m_usedRows; ++row)
        for (int32_t column = 0; column < m_usedColumns; ++column) DropEntries(Cell(column, row));
}

void CClientObjectGrid::SetUsedSize(int32_t columns, int32_t rows) {
    m_usedColumns = std::clamp(columns, 0, m_columns);
    m_usedRows = std::clamp(rows, 0, m_rows);
}

bool CClientObjectGrid::CellOf(const CVector& point, int32_t& column, int32_t& row) const {
    uint32_t c = 0, r = 0;
    if (!CellIndex(point.x, c) || !CellIndex(point.y, r)) return false;
    if (c >= static_cast<uint32_t>(m_usedColumns) || r >= static_cast<uint32_t>(m_usedRows)) return false;
    column = static_cast<int32_t>(c);
    row = static_cast<int32_t>(r);
    return true;
}

// There is no check for duplicates: adding an object twice makes two entries with two references,
// and Remove takes out both.
void CClientObjectGrid::Add(CWorldObject* object) {
    int32_t column = 0, row = 0;
    if (!object || !CellOf(object->LocalPosition(), column, row)) return;
    object->AddRef();
    Cell(column, row).push_back(object);
}

void CClientObjectGrid::Remove(CWorldObject* object) {
    int32_t column = 0, row = 0;
    if (!object || !CellOf(object->LocalPosition(), column, row)) return;
    std::vector<CWorldObject*>& cell = Cell(column, row);
    const auto gone = std::remove(cell.begin(), cell.end(), object);
    const auto removed = cell.end() - gone;
    if (removed == 0) return;
    cell.erase(gone, cell.end());
    // The object may go with its last reference: the count is dropped only
    // after the cell no longer names it.
    object->AddRef();
    for (auto i = removed; i > 0; --i) object->Release();
    object->Release();
}

void CClientObjectGrid::MoveObject(CWorldObject* object, const CVector& position) {
    if (!object) return;
    int32_t oldColumn = -1, oldRow = -1, newColumn = -1, newRow = -1;
    // CellOf leaves its outputs alone when it fails, so two points outside both keep -1 and count
    // as the same cell.
    const bool wasIn = CellOf(object->LocalPosition(), oldColumn, oldRow);
    const bool isIn = CellOf(position, newColumn, newRow);
    if (wasIn == isIn && oldColumn == newColumn && oldRow == newRow) {
        object->LocalPosition() = position;
        return;
    }
    // The grid may hold the last reference, and Remove would then destroy the object before its
    // new position is stored.
    object->AddRef();
    Remove(object);
    object->LocalPosition() = position;
    if (isIn) Add(object);
    object->Release();
}

const std::vector<CWorldObject*>& CClientObjectGrid::GetCell(int32_t column, int32_t row) const {
    // Tested against the allocated size, so cells outside the used size can still be read.
    if (column < 0 || row < 0 || column >= m_columns || row >= m_rows) return kNoEntries;
    return m_cells[static_cast<size_t>(row) * static_cast<size_t>(m_columns) + static_cast<size_t>(column)];
}

void CClientObjectGrid::VisitWindow(int32_t column0, int32_t row0, int32_t column1, int32_t row1,
                                    const std::function<void(CWorldObject*)>& visit) const {
    column0 = std::max(column0, 0);
    row0 = std::max(row0, 0);
    // A used size of 0 makes the upper bound -1, and the loops do not run.
    column1 = std::min(column1, m_usedColumns - 1);
    row1 = std::min(row1, m_usedRows - 1);
    for (int32_t row = row0; row <= row1; ++row)
        for (int32_t column = column0; column <= column1; ++column)
            for (CWorldObject* object : GetCell(column, row)) visit(object);
}

int32_t CClientObjectGrid::CountEntries() const {
    size_t count = 0;
    for (const std::vector<CWorldObject*>& cell : m_cells) count += cell.size();
    return static_cast<int32_t>(count);
}
