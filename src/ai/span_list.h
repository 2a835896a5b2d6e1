#pragma once
// A list of span candidates, at most one per tile, collected before they are
// laid on the AI map: the marking of objects samples their parts into two of
// them, effect walls fill one with a disc or a cut disc of tiles.
#include <array>
#include <cstdint>
#include <vector>

#include "ai/ai_math.h"

class CAIMap;

struct SSpanCandidate {
    int32_t column = 0;
    int32_t row = 0;
    int32_t bottom = 0;
    int32_t top = 0;
    int8_t kind = 0;
    int8_t transparency = 0;
    uint8_t mark = 0;
    int32_t next = -1;  // next entry of the tile's hash chain
};

// Minimum column, maximum column, minimum row, maximum row.
struct SAIRect {
    int32_t x0 = 0;
    int32_t x1 = 0;
    int32_t y0 = 0;
    int32_t y1 = 0;
};

// A place that burns or poisons while a spell lasts, as the AI map lays it:
// a segment (centre, half vector, half width) or a circle (centre, radius).
struct SHazardShape {
    bool circle = false;
    CVector centre;
    CVector half;
    float halfWidth = 0.5f;
    float radius = 0.0f;
};

class CSpanList {
public:
    static constexpr int kChains = 16;

    CSpanList();

    // Empties the entries; once the chains were used, their heads are reset.
    void Clear();
    // A sample on an upward face: the tile's candidate gets the larger top and
    // the smaller kind and transparency class; a new candidate starts with
    // bottom 2147483647.
    void AddTop(int32_t column, int32_t row, int32_t top, int8_t kind, int8_t transparency);
    // Any other sample: the tile's candidate gets the smaller bottom; a new
    // candidate starts with top 0.
    void AddBottom(int32_t column, int32_t row, int32_t bottom, int8_t kind, int8_t transparency);
    void MarkTile(int32_t column, int32_t row);
    // Bounding rectangle of all entries, from 100000, 0, 100000, 0.
    SAIRect GetBounds() const;

    // Effect wall shapes, in half units around the doubled centre; entries have
    // bottom 0, top 1, kind 3 and transparency class 3 and bypass the chains.
    void FillDisc(const CAIMap& map, const CVector& centre, float radius);
    // The disc of radius |vector| minus what lies beyond 2 h + 1 tiles on one
    // side of the line through the centre along the vector. A vector without a
    // horizontal part has no such line and gives the whole disc.
    void FillCutDisc(const CAIMap& map, const CVector& centre, float halfWidth, const CVector& vector);
    // The disc of a circle, the cut disc of a segment.
    void FillHazard(const CAIMap& map, const SHazardShape& shape);

    const std::vector<SSpanCandidate>& GetEntries() const { return m_entries; }
    std::vector<SSpanCandidate>& GetEntries() { return m_entries; }
    size_t Size() const { return m_entries.size(); }

private:
    SSpanCandidate* Find(int32_t column, int32_t row);
    SSpanCandidate& Append(int32_t column, int32_t row, int32_t bottom, int32_t top, int8_t kind,
                           int8_t transparency);
    void FillShape(const CAIMap& map, const CVector& centre, float radius, bool cut, float halfWidth,
                   const CVector& vector);

    std::vector<SSpanCandidate> m_entries;
    std::array<int32_t, kChains> m_heads{};
    bool m_hashed = false;
};
