#pragma once
// A square byte grid over tiles that visibility queries mark: 1 for a tile
// that a viewer sees, 0 for the rest. It grows to cover what is asked of it
// and keeps its marks while it grows.
#include <cstddef>
#include <cstdint>
#include <vector>

class CStream;

class CVisibilityGrid {
public:
    static constexpr int32_t kEmptyOrigin = 0x7FFFFFFF;
    // No zone is this many tiles wide; a larger square is not covered.
    static constexpr int32_t kMaxHalf = 32767;

    CVisibilityGrid() { Reset(); }

    // Empty: no origin, one byte of 0.
    void Reset();
    // Makes the square of columns centre - half .. centre + half (rows alike)
    // part of the grid, growing it when it is not (up to kMaxHalf).
    void Cover(int32_t centreColumn, int32_t centreRow, int32_t half);
    // False, with the grid unchanged, when the stream ends early or describes
    // a grid that is not square or holds more bytes than the stream.
    bool Read(CStream& stream);
    void Write(CStream& stream) const;

    bool IsEmpty() const { return m_originColumn == kEmptyOrigin && m_originRow == kEmptyOrigin; }
    int32_t GetOriginColumn() const { return m_originColumn; }
    int32_t GetOriginRow() const { return m_originRow; }
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    bool Contains(int32_t column, int32_t row) const;
    // The mark of a tile; 0 for a tile outside the grid.
    uint8_t Get(int32_t column, int32_t row) const;
    // Sets the mark of a tile inside the grid; tiles outside are ignored.
    void Mark(int32_t column, int32_t row);

private:
    size_t Index(int32_t column, int32_t row) const {
        return static_cast<size_t>(row - m_originRow) * static_cast<size_t>(m_width) +
               static_cast<size_t>(column - m_originColumn);
    }

    int32_t m_originColumn = kEmptyOrigin;
    int32_t m_originRow = kEmptyOrigin;
    int32_t m_width = 1;
    int32_t m_height = 1;
    std::vector<uint8_t> m_bytes;
};
