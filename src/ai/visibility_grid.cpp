/*
 * Holds tile marks in one square, row by row, so a tile's byte follows from the origin and the
 * width. Cover must run before Mark, which drops tiles that have no byte yet, while Get reads them
 * as 0. Marks stay until Reset or Read replaces them, since covering a new area only adds tiles.
 */
#include "ai/visibility_grid.h"

#include <algorithm>

#include "core/stream.h"

void CVisibilityGrid::Reset() {
    m_originColumn = kEmptyOrigin;
    m_originRow = kEmptyOrigin;
    // One byte with side 1 keeps even an empty grid square, so what Write stores for it passes the
    // shape test in Read.
    m_width = 1;
    m_height = 1;
    m_bytes.assign(1, 0);
}

bool CVisibilityGrid::Contains(int32_t column, int32_t row) const {
    if (IsEmpty()) return false;
    // Subtracting in 64 bits keeps tiles far from the origin from overflowing.
    const int64_t c = int64_t{column} - m_originColumn;
    const int64_t r = int64_t{row} - m_originRow;
    return c >= 0 && r >= 0 && c < m_width && r < m_height;
}

uint8_t CVisibilityGrid::Get(int32_t column, int32_t row) const {
    return Contains(column, row) ? m_bytes[Index(column, row)] : 0;
}

void CVisibilityGrid::Mark(int32_t column, int32_t row) {
    if (Contains(column, row)) m_bytes[Index(column, row)] = 1;
}

void CVisibilityGrid::Cover(int32_t x, int32_t y, int32_t h) {
    // A negative half counts as 0 and covers just the centre tile.
    h = std::max(h, 0);
    if (h > kMaxHalf) return;
    const int64_t x0 = int64_t{x} - h;
    const int64_t x1 = int64_t{x} + h;
    const int64_t y0 = int64_t{y} - h;
    const int64_t y1 = int64_t{y} + h;
    if (IsEmpty()) {
        m_originColumn = static_cast<int32_t>(x0);
        m_originRow = static_cast<int32_t>(y0);
        m_width = m_height = 2 * h + 1;
        m_bytes.assign(static_cast<size_t>(m_width) * static_cast<size_t>(m_height), 0);
        return;
    }
    const int64_t gx1 = int64_t{m_originColumn} + m_width - 1;
    const int64_t gy1 = int64_t{m_originRow} + m_height - 1;
    if (x0 >= m_originColumn && y0 >= m_originRow && x1 <= gx1 && y1 <= gy1) return;
    const int64_t nx0 = std::min<int64_t>(x0, m_originColumn);
    const int64_t ny0 = std::min<int64_t>(y0, m_originRow);
    const int64_t nx1 = std::max(x1, gx1);
    const int64_t ny1 = std::max(y1, gy1);
    // The longer extent sets both sides, with the spare tiles going to the right or below. A grid
    // over 0..4 both ways, asked for columns -3..-1 and rows 1..3, spans columns -3..4, so the
    // side is 8, the rows become 0..7 and dx is 3.
    const int64_t wanted = std::max(nx1 - nx0, ny1 - ny0) + 1;
    if (wanted > 2 * int64_t{kMaxHalf} + 1) return;
    const int32_t side = static_cast<int32_t>(wanted);
    std::vector<uint8_t> bytes(static_cast<size_t>(side) * static_cast<size_t>(side), 0);
    const size_t dx = static_cast<size_t>(m_originColumn - nx0);
    const size_t dy = static_cast<size_t>(m_originRow - ny0);
    for (int32_t r = 0; r < m_height; ++r) {
        std::copy_n(m_bytes.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(r) * static_cast<size_t>(m_width)),
                    m_width,
                    bytes.begin() + static_cast<std::ptrdiff_t>((dy + static_cast<size_t>(r)) * static_cast<size_t>(side) + dx));
    }
    // Index depends on origin and width, so these change together with the bytes.
    m_bytes.swap(bytes);
    m_originColumn = static_cast<int32_t>(nx0);
    m_originRow = static_cast<int32_t>(ny0);
    m_width = m_height = side;
}

bool CVisibilityGrid::Read(CStream& s) {
    const int32_t column = s.ReadInt32();
    const int32_t row = s.ReadInt32();
    const int32_t width = s.ReadInt32();
    const int32_t height = s.ReadInt32();
    if (!s.IsGood()) return false;
    const int64_t count = int64_t{width} * height;
    // Checking the 64-bit count against the remaining bytes comes before the allocation, so a bad
    // header cannot request a huge buffer.
    if (width < 1 || height != width || count > s.GetRemaining()) {
        s.SetGood(false);
        return false;
    }
    if (static_cast<int64_t>(m_bytes.size()) != count) m_bytes.assign(static_cast<size_t>(count), 0);
    s.Read(m_bytes.data(), static_cast<int32_t>(count));
    m_originColumn = column;
    m_originRow = row;
    m_width = width;
    m_height = height;
    return s.IsGood();
}

void CVisibilityGrid::Write(CStream& s) const {
    s.WriteInt32(m_originColumn);
    s.WriteInt32(m_originRow);
    s.WriteInt32(m_width);
    s.WriteInt32(m_height);
    s.Write(m_bytes.data(), static_cast<int32_t>(m_bytes.size()));
}
