#pragma once
// The client world's objects by 16-unit cell, so that drawing and radius
// searches look only at the cells near a point. A point lies in column
// round(x) / 16 and row round(y) / 16, rounded to the nearest integer and
// divided as unsigned numbers: a negative coordinate falls outside the grid.
// Every entry holds one reference on its object; an object is in at most one
// cell, the one of its position, and in none while its position lies outside
// the used size.
#include <cstdint>
#include <functional>
#include <vector>

#include "core/vector.h"

class CWorldObject;

class CClientObjectGrid {
public:
    static constexpr int32_t kCellSize = 16;

    CClientObjectGrid() = default;
    ~CClientObjectGrid();
    CClientObjectGrid(const CClientObjectGrid&) = delete;
    CClientObjectGrid& operator=(const CClientObjectGrid&) = delete;

    // Nothing when the size is the allocated one (the cells keep their
    // entries); otherwise drops every entry and allocates the new size, which
    // also becomes the used size.
    void Resize(int32_t columns, int32_t rows);
    // Empty cells of the allocated size; answers the rows made (0 when rows < 1).
    int32_t Allocate();
    // Drops every entry and the cells.
    void Free();
    // Drops the entries of every cell within the used size.
    void ReleaseAll();
    // The part of the allocated cells that the bounds tests use.
    void SetUsedSize(int32_t columns, int32_t rows);

    // The cell of a point; false when it lies outside the used size.
    bool CellOf(const CVector& point, int32_t& column, int32_t& row) const;
    // Appends an entry (with a reference) in the cell of the object's position.
    void Add(CWorldObject* object);
    // Removes every entry of the object from the cell of its position.
    void Remove(CWorldObject* object);
    // Stores the new position in the object, refiling it when the cell changes.
    void MoveObject(CWorldObject* object, const CVector& position);

    // The entries of a cell inside the allocated size (in the order filed).
    const std::vector<CWorldObject*>& GetCell(int32_t column, int32_t row) const;
    // Visits the objects of the cells of a window, rows outer, columns inner,
    // bounds inclusive and clipped to the used size.
    void VisitWindow(int32_t column0, int32_t row0, int32_t column1, int32_t row1,
                     const std::function<void(CWorldObject*)>& visit) const;

    int32_t GetColumns() const { return m_columns; }
    int32_t GetRows() const { return m_rows; }
    int32_t GetUsedColumns() const { return m_usedColumns; }
    int32_t GetUsedRows() const { return m_usedRows; }
    // Entries in every cell together.
    int32_t CountEntries() const;

private:
    std::vector<CWorldObject*>& Cell(int32_t column, int32_t row) {
        return m_cells[static_cast<size_t>(row) * static_cast<size_t>(m_columns) + static_cast<size_t>(column)];
    }
    static void DropEntries(std::vector<CWorldObject*>& cell);

    std::vector<std::vector<CWorldObject*>> m_cells;
    int32_t m_columns = 0;
    int32_t m_rows = 0;
    int32_t m_usedColumns = 0;
    int32_t m_usedRows = 0;
};
