/*
 * Collects candidate spans for tiles in one flat vector, filled in either of two ways. AddTop and
 * AddBottom merge samples into a tile's single entry, found through hash chains that hold vector
 * indices rather than pointers and so survive growth of the vector. The Fill methods clear the
 * list first and append tiles directly, leaving the chains untouched. Find cannot see tiles added
 * that way, so a Clear is needed before sampling into a list that held a shape.
 */
#include "ai/span_list.h"

#include <algorithm>
#include <cmath>

#include "ai/ai_map.h"

namespace {

int ChainOf(int32_t column, int32_t row) {
    // Tiles can lie left of or above the map while a part is sampled; the
    // chain index must stay inside the table for them too.
    const int64_t sum = static_cast<int64_t>(column) + row;
    // The remainder of a negative sum is negative in C++: column -1, row 0 gives -1, then 15 after
    // adding 16; the second remainder brings sums that were not negative back under 16.
    return static_cast<int>(((sum % CSpanList::kChains) + CSpanList::kChains) % CSpanList::kChains);
}

} // namespace

// Zeroed heads would all point at entry 0; -1 is what ends a chain.
CSpanList::CSpanList() { m_heads.fill(-1); }

void CSpanList::Clear() {
    m_entries.clear();
    // Old heads would index into the emptied vector. A list filled only with shapes skips this
    // reset.
    if (m_hashed) m_heads.fill(-1);
}

SSpanCandidate* CSpanList::Find(int32_t column, int32_t row) {
    for (int32_t i = m_heads[ChainOf(column, row)]; i != -1; i = m_entries[i].next) {
        if (m_entries[i].column == column && m_entries[i].row == row) return &m_entries[i];
    }
    return nullptr;
}

SSpanCandidate& CSpanList::Append(int32_t column, int32_t row, int32_t bottom, int32_t top, int8_t kind,
                                  int8_t transparency) {
    SSpanCandidate entry;
    entry.column = column;
    entry.row = row;
    entry.bottom = bottom;
    entry.top = top;
    entry.kind = kind;
    entry.transparency = transparency;
    m_entries.push_back(entry);
    return m_entries.back();
}

void CSpanList::AddTop(int32_t column, int32_t row, int32_t top, int8_t kind, int8_t transparency) {
    m_hashed = true;
    if (SSpanCandidate* entry = Find(column, row)) {
        entry->top = std::max(entry->top, top);
        entry->kind = std::min(entry->kind, kind);
        entry->transparency = std::min(entry->transparency, transparency);
        return;
    }
    const int chain = ChainOf(column, row);
    // The huge bottom loses to whatever AddBottom later brings for this tile.
    SSpanCandidate& entry = Append(column, row, INT32_MAX, top, kind, transparency);
    // The new entry goes in front of its chain. The reference from Append holds only until the
    // next push_back.
    entry.next = m_heads[chain];
    m_heads[chain] = static_cast<int32_t>(m_entries.size() - 1);
}

void CSpanList::AddBottom(int32_t column, int32_t row, int32_t bottom, int8_t kind, int8_t transparency) {
    m_hashed = true;
    if (SSpanCandidate* entry = Find(column, row)) {
        entry->bottom = std::min(entry->bottom, bottom);
        return;
    }
    const int chain = ChainOf(column, row);
    SSpanCandidate& entry = Append(column, row, bottom, 0, kind, transparency);
    entry.next = m_heads[chain];
    m_heads[chain] = static_cast<int32_t>(m_entries.size() - 1);
}

void CSpanList::MarkTile(int32_t column, int32_t row) {
    if (SSpanCandidate* entry = Find(column, row)) entry->mark = 1;
}

SAIRect CSpanList::GetBounds() const {
    // An empty list returns these start values, with the minimum above the maximum.
    SAIRect rect{100000, 0, 100000, 0};
    for (const SSpanCandidate& entry : m_entries) {
        rect.x0 = std::min(rect.x0, entry.column);
        rect.x1 = std::max(rect.x1, entry.column);
        rect.y0 = std::min(rect.y0, entry.row);
        rect.y1 = std::max(rect.y1, entry.row);
    }
    return rect;
}

void CSpanList::FillDisc(const CAIMap& map, const CVector& centre, float radius) {
    FillShape(map, centre, 2.0f * radius + 1.0f, false, 0.0f, CVector{});
}

void CSpanList::FillCutDisc(const CAIMap& map, const CVector& centre, float halfWidth, const CVector& vector) {
    const float length = std::sqrt(vector.x * vector.x + vector.y * vector.y + vector.z * vector.z);
    FillShape(map, centre, 2.0f * length + 1.0f, true, halfWidth, vector);
}

void CSpanList::FillHazard(const CAIMap& map, const SHazardShape& shape) {
    if (shape.circle)
        FillDisc(map, shape.centre, shape.radius);
    else
        FillCutDisc(map, shape.centre, shape.halfWidth, shape.half);
}

void CSpanList::FillShape(const CAIMap& map, const CVector& centre, float radius, bool cut, float halfWidth,
                          const CVector& vector) {
    Clear();
    const float cx = 2.0f * centre.x;
    const float cy = 2.0f * centre.y;
    // The extra tile on each side absorbs rounding; the exact test is made per tile below.
    const int32_t x0 = std::max(AIRound(cx - radius) - 1, 0);
    const int32_t x1 = std::min(AIRound(cx + radius) + 1, map.GetWidth() - 1);
    const int32_t y0 = std::max(AIRound(cy - radius) - 1, 0);
    const int32_t y1 = std::min(AIRound(cy + radius) + 1, map.GetHeight() - 1);
    const float planar = std::sqrt(vector.x * vector.x + vector.y * vector.y);
    const bool hasLine = cut && planar > 0.0f;
    const float band = planar * (2.0f * halfWidth + 1.0f);
    for (int32_t y = y0; y <= y1; ++y) {
        for (int32_t x = x0; x <= x1; ++x) {
            const float dx = cx - static_cast<float>(x);
            const float dy = cy - static_cast<float>(y);
            if (!(dx * dx + dy * dy < radius * radius)) continue;
            // Cross product over planar length is the signed distance from the line. For vector
            // (1, 0) and half width 0.5 the band is 2, so tiles with dy of 2 or more drop out,
            // while negative dy passes.
            if (hasLine && !((vector.x * dy - vector.y * dx) / band < 1.0f)) continue;
            Append(x, y, 0, 1, 3, 3);
        }
    }
}
