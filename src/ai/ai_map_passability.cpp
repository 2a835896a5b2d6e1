// Passability of the AI map: the per-class values of every tile from ground,
// water, tile kind and spans, the footprints of the classes, slopes and the
// border, and the update batches that collect changed rectangles.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ai/ai_map.h"
#include "ai/ai_math.h"

namespace {

// Passability value by speed level (columns) for five ranges of cost (rows).
constexpr uint8_t kValueByCost[5][16] = {
    {0, 0, 1, 1, 1, 1, 4, 7, 11, 12, 14, 14, 15, 15, 15, 15},  // below 2
    {0, 0, 1, 1, 1, 1, 4, 7, 11, 12, 13, 13, 13, 13, 13, 13},  // 2
    {0, 0, 1, 1, 1, 1, 4, 7, 8, 9, 10, 10, 10, 10, 10, 10},    // 3 to 9
    {0, 0, 1, 1, 1, 1, 4, 5, 6, 6, 6, 6, 6, 6, 6, 6},          // 10 to 34
    {0, 0, 1, 1, 1, 1, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3},          // 35 and above
};

// Costs of 0 or less share row 0 with cost 1. The doubled cost goes through here too, so a tile of
// cost 1 moves from row 0 to row 1, and one of cost 5 from row 2 to row 3.
int CostRow(int32_t cost) {
    if (cost < 2) return 0;
    if (cost == 2) return 1;
    if (cost <= 9) return 2;
    if (cost <= 34) return 3;
    return 4;
}

struct SOffset {
    int8_t dx;
    int8_t dy;
};

constexpr SOffset kCross[] = {{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}};

// The 13 tiles of |dx| + |dy| <= 2.
constexpr SOffset kDiamond[] = {{0, 0},  {1, 0},  {-1, 0}, {0, 1},  {0, -1}, {1, 1},  {1, -1},
                                {-1, 1}, {-1, -1}, {2, 0}, {-2, 0}, {0, 2},  {0, -2}};

// Every tile with |dx| <= 2 and |dy| <= 2, plus the four tiles 3 away.
constexpr SOffset kWide[] = {{-2, -2}, {-1, -2}, {0, -2}, {1, -2}, {2, -2}, {-2, -1}, {-1, -1}, {0, -1},
                             {1, -1},  {2, -1},  {-2, 0}, {-1, 0}, {0, 0},  {1, 0},   {2, 0},   {-2, 1},
                             {-1, 1},  {0, 1},   {1, 1},  {2, 1},  {-2, 2}, {-1, 2},  {0, 2},   {1, 2},
                             {2, 2},   {-3, 0},  {3, 0},  {0, -3}, {0, 3}};

// Class c owns bits 4c to 4c + 3 of a passability word, so class 5 sits in bits 20 to 23.
constexpr uint32_t kClassMask[kMovementClasses] = {0xFu,      0xF0u,      0xF00u,      0xF000u,
                                                   0xF0000u,  0xF00000u,  0xF000000u,  0xF0000000u};

} // namespace

// Bounds are inclusive tile indices. An open batch keeps one bounding rectangle, not a list:
// changes at columns 0 to 1 and 100 to 101 later recompute columns 0 to 101.
void CAIMap::ChangeRect(int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
    if (m_batchOpen) {
        m_dirty.x0 = std::min(m_dirty.x0, x0);
        m_dirty.x1 = std::max(m_dirty.x1, x1);
        m_dirty.y0 = std::min(m_dirty.y0, y0);
        m_dirty.y1 = std::max(m_dirty.y1, y1);
        return;
    }
    UpdatePassability(x0, x1, y0, y1);
}

// Batches do not nest. A second call applies what has been collected so far and then starts an
// empty batch, so no change is lost.
void CAIMap::BeginUpdate() {
    if (m_batchOpen) {
        m_batchOpen = false;
        UpdatePassability(m_dirty.x0, m_dirty.x1, m_dirty.y0, m_dirty.y1);
    }
    // The rectangle starts inverted so that the first min and max take over the incoming bounds. A
    // batch that collects nothing stays inverted, and UpdatePassability returns at once.
    m_dirty = SAIRect{10000, 0, 10000, 0};
    m_batchOpen = true;
}

void CAIMap::EndUpdate() {
    // The batch closes first so that changes made while the block graph is
    // refreshed (units taken off and put back) apply at once.
    m_batchOpen = false;
    // Copied out because the member is reset before the update runs.
    const SAIRect dirty = m_dirty;
    m_dirty = SAIRect{10000, 0, 10000, 0};
    UpdatePassability(dirty.x0, dirty.x1, dirty.y0, dirty.y1);
}

// Returns the value of one class, 0 to 15, with 0 for impassable. The working figures stay in
// eval, except on a dry tile without spans, where the value comes straight from the description
// and eval is left untouched.
int CAIMap::EvaluateTile(SAITileEval& eval, int movementClass, int32_t bodyHeight, int32_t column,
                         int32_t row) const {
    const SAITile& tile = Tile(column, row);
    const uint32_t spanWord = SpanWord(column, row);
    const int depth = tile.water & kWaterDepthMask;
    // The kind is taken from the low bits of the span word by masking, which relies on kTileKinds
    // being a power of two.
    const CTileDescription& description = m_descriptions[spanWord & (kTileKinds - 1)];
    const bool hasSpans = (spanWord & kSpanNone) == 0;
    if (!hasSpans && depth == 0) return static_cast<int>((description.packed >> (4 * movementClass)) & 15u);

    eval.doubled = 0;
    // Class 0 stands on the water surface, so depth neither slows nor stops it, and its base cost
    // ignores the tile's CostMul. The other classes stand on the ground below the water.
    if (movementClass == 0) {
        eval.feet = tile.height + depth;
        eval.head = eval.feet + bodyHeight;
        eval.speed = 1024;
        eval.cost = 1;
        eval.wadeDepth = 0;
    } else {
        eval.feet = tile.height;
        eval.head = eval.feet + bodyHeight;
        eval.speed = 1024;
        eval.cost = description.CostMul;
        // With a wading depth of 0, class 1 fails the test below in water of any depth.
        eval.wadeDepth = movementClass == 1 ? 0 : bodyHeight;
        if (depth > 0) {
            // For a body height of 20, and short of kMaxWaterDepth, depths 1 to 10 give speed 880,
            // depths 11 to 18 give speed 800 and 30 more cost, and 19 or deeper blocks.
            if (depth == kMaxWaterDepth || depth >= eval.wadeDepth - 1) {
                eval.speed = -1;
            } else if (eval.wadeDepth < 1024) {
                if (depth > eval.wadeDepth / 2) {
                    eval.speed = 800;
                    eval.cost += 30;
                } else {
                    eval.speed = 880;
                }
            }
        }
    }

    if (hasSpans) {
        auto apply = [&](int kind, int32_t top, int32_t bottom) {
            // This kind applies at any height, and as it only sets a flag, several such spans
            // still double the cost once.
            if (kind == kSpanCostDoubling) {
                eval.doubled = 1;
                return;
            }
            if (kind != kSpanDense && kind != kSpanLight) return;
            // Spans wholly above the head or below the feet do not matter. A blocked tile keeps
            // its speed of -1, which the final test looks for.
            if (eval.speed < 0 || bottom > eval.head || top < eval.feet) return;
            // f is the share of the body that the span covers. Feet 100, head 120 and a light span
            // from 110 to 130 give f = 0.5: cost 1 becomes 11 and speed 1024 becomes 614, which is
            // level 6 in row 3, value 4. A dense span adds over 70 from a quarter of the body
            // upwards.
            const int32_t span = eval.head - eval.feet;
            const float f = span != 0 ? static_cast<float>(std::min(top, eval.head) - std::max(bottom, eval.feet)) /
                                            static_cast<float>(span)
                                      : 1.0f;
            const float added = kind == kSpanDense ? 290.0f * f : 20.0f * f;
            const double factor = std::pow(0.6, kind == kSpanDense ? 7.0 * f : 2.0 * f);
            eval.cost += AIRound(static_cast<double>(added));
            eval.speed = AIRound(static_cast<double>(eval.speed) * factor);
        };
        // A single span is packed into the word itself. Otherwise the word holds the index of the
        // first record in the block's pool, and the records are linked by next until -1.
        if ((spanWord & kSpanChain) == 0) {
            apply(static_cast<int>((spanWord >> kSpanInlineKindShift) & 7u),
                  static_cast<int32_t>((spanWord >> kSpanInlineTopShift) & 1023u),
                  static_cast<int32_t>((spanWord >> kSpanInlineBottomShift) & 1023u));
        } else if (const CAIMapBlock* block = m_objectGrid.GetBlockOfTile(column, row)) {
            for (int32_t i = static_cast<int32_t>((spanWord >> kSpanHeadShift) & kSpanHeadMask); i != -1;) {
                if (i < 0 || static_cast<size_t>(i) >= block->PoolSize()) break;
                const SSpanRecord& record = block->Record(i);
                apply(record.kind, record.top, record.bottom);
                i = record.next;
            }
        }
    }

    // The limit is tested before doubling, so a cost of 60 that doubles to 120 still gets a value
    // from the last row.
    if (eval.speed < 0 || eval.cost > 70) return 0;
    // Full speed 1024 gives level 10, 880 gives 9 and 800 gives 8.
    const int level = std::min(15, (eval.speed + 50) / 102);
    const int32_t cost = eval.doubled ? 2 * eval.cost : eval.cost;
    return kValueByCost[CostRow(cost)][level];
}

// Packs the values of the eight classes, four bits each. The description's packed word has the
// same layout, so a dry tile without spans can copy it whole.
uint32_t CAIMap::EvaluateWord(int32_t column, int32_t row,
                              const std::array<int32_t, kMovementClasses>& bodies) const {
    const uint32_t spanWord = SpanWord(column, row);
    if ((spanWord & kSpanNone) != 0 && (Tile(column, row).water & kWaterDepthMask) == 0) {
        return m_descriptions[spanWord & (kTileKinds - 1)].packed;
    }
    SAITileEval eval;
    uint32_t word = 0;
    for (int c = 0; c < kMovementClasses; ++c) {
        word |= static_cast<uint32_t>(EvaluateTile(eval, c, bodies[static_cast<size_t>(c)], column, row)) << (4 * c);
    }
    return word;
}

// Rebuilds the rectangle in stages whose order matters: raw values are written first, and the
// later stages only take values away. Bounds are inclusive and get clipped to the map; an empty
// rectangle does nothing.
void CAIMap::UpdatePassability(int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
    if (x0 > x1 || y0 > y1) return;
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, m_width - 1);
    y1 = std::min(y1, m_height - 1);
    if (x0 > x1 || y0 > y1) return;
    // The margin of 3 is the reach of kWide, so footprints at the rim of the rectangle still read
    // freshly computed scratch values.
    const int32_t ox0 = std::max(x0 - 3, 0);
    const int32_t oy0 = std::max(y0 - 3, 0);
    const int32_t ox1 = std::min(x1 + 3, m_width - 1);
    const int32_t oy1 = std::min(y1 + 3, m_height - 1);

    std::array<int32_t, kMovementClasses> bodies{};
    for (int c = 0; c < kMovementClasses; ++c) {
        // Body heights are scaled by m_q to the units of the tile heights they are added to.
        bodies[static_cast<size_t>(c)] =
            AIRound(static_cast<double>(kMovementClassTable[static_cast<size_t>(c)].bodyHeight * m_q));
    }

    // Raw values: the inner tiles take them as their passability; the scratch
    // grid keeps, for the outer rectangle, which classes have a value there.
    for (int32_t y = oy0; y <= oy1; ++y) {
        const bool innerRow = y >= y0 && y <= y1;
        for (int32_t x = ox0; x <= ox1; ++x) {
            const uint32_t word = EvaluateWord(x, y, bodies);
            uint8_t present = 0;
            for (int c = 0; c < kMovementClasses; ++c) {
                if ((word & kClassMask[c]) != 0) present |= static_cast<uint8_t>(1u << c);
            }
            m_scratch.At(x, y) = present;
            // Outside the inner rectangle only the scratch grid is refreshed; the stored raw value
            // there would wipe out earlier footprint and slope results.
            if (innerRow && x >= x0 && x <= x1) Tile(x, y).passability = word;
        }
    }

    // Footprints: a class keeps its value only where it has one on every tile
    // of its footprint that lies inside the map.
    auto footprint = [&](const auto& offsets, int32_t x, int32_t y) {
        // Reads the scratch grid, not the passability words, because those are being cleared in
        // the same pass and a blocked tile would otherwise spread from neighbour to neighbour.
        uint8_t mask = 0xFF;
        for (const SOffset& o : offsets) {
            const int32_t nx = x + o.dx;
            const int32_t ny = y + o.dy;
            if (InMap(nx, ny)) mask &= m_scratch.At(nx, ny);
        }
        return mask;
    };
    for (int32_t y = y0; y <= y1; ++y) {
        for (int32_t x = x0; x <= x1; ++x) {
            // Bits 0 to 4 use the cross, bits 5 and 6 the diamond, and bit 7 the wide footprint.
            const uint8_t keep = static_cast<uint8_t>((footprint(kCross, x, y) & 0x1F) |
                                                      (footprint(kDiamond, x, y) & 0x60) |
                                                      (footprint(kWide, x, y) & 0x80));
            if (keep == 0xFF) continue;
            uint32_t& word = Tile(x, y).passability;
            for (int c = 0; c < kMovementClasses; ++c) {
                if ((keep & (1u << c)) == 0) word &= ~kClassMask[c];
            }
        }
    }

    // Slopes: steps steeper than the cost table allows leave only class 0,
    // steeper than the limit table nothing; the wide classes also lose the
    // tiles around such a step.
    const int32_t sx0 = std::max(x0, 2);
    const int32_t sx1 = std::min(x1, m_width - 3);
    const int32_t sy0 = std::max(y0, 2);
    const int32_t sy1 = std::min(y1, m_height - 3);
    for (int32_t y = sy0; y <= sy1; ++y) {
        for (int32_t x = sx0; x <= sx1; ++x) {
            const int32_t h = Tile(x, y).height;
            const int32_t m = std::max({std::abs(h - Tile(x + 1, y).height), std::abs(h - Tile(x - 1, y).height),
                                        std::abs(h - Tile(x, y + 1).height), std::abs(h - Tile(x, y - 1).height)});
            // A step exactly at a limit still counts as within it.
            if (m <= m_slopeLimit40) continue;
            uint32_t& word = Tile(x, y).passability;
            word = m > m_slopeLimit60 ? 0 : (word & kClassMask[0]);
            for (const SOffset& o : kCross) {
                // The centre can be skipped, as its word now holds class 0 at most.
                if (o.dx != 0 || o.dy != 0) Tile(x + o.dx, y + o.dy).passability &= ~(kClassMask[5] | kClassMask[6]);
            }
            for (const SOffset& o : kDiamond) Tile(x + o.dx, y + o.dy).passability &= ~kClassMask[7];
        }
    }

    // Border: the band along the edges (the three outermost rows and columns,
    // or the zone's wider walk border) is never passable.
    const int32_t band = m_borderTiles;
    for (int32_t y = oy0; y <= oy1; ++y) {
        // With a band of 3 and a height of 100, rows 0 to 2 and 97 to 99 are cleared whole; the
        // rows between lose only their two ends.
        if (y < band || y >= m_height - band) {
            for (int32_t x = ox0; x <= ox1; ++x) Tile(x, y).passability = 0;
            continue;
        }
        for (int32_t x = ox0; x <= std::min(ox1, band - 1); ++x) Tile(x, y).passability = 0;
        for (int32_t x = std::max(ox0, m_width - band); x <= ox1; ++x) Tile(x, y).passability = 0;
    }

    // Runs last so that the graph reads finished values, and takes the outer rectangle because the
    // border stage writes there as well.
    if (m_live) RefreshBlockGraph(ox0, ox1, oy0, oy1);
}

void CAIMap::RefreshBlockGraph(int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
    if (m_blockGraph == nullptr) return;
    // Tiles are half a world unit wide, so the middle of columns 10 to 20 lies at 7.5: the sum
    // over 4. The radius below is half the diagonal of the rectangle, widened by one unit each
    // way.
    const CVector centre{static_cast<float>(x0 + x1) / 4.0f, static_cast<float>(y0 + y1) / 4.0f, 0.0f};
    const float w = static_cast<float>(x1 - x0) / 2.0f + 1.0f;
    const float h = static_cast<float>(y1 - y0) / 2.0f + 1.0f;
    const float radius = 0.5f * std::sqrt(w * w + h * h);
    std::vector<IAIMapObject*> units;
    m_objectGrid.FindInRadius(centre, units, radius);
    // Standing units must not block the graph's local searches.
    std::vector<IAIMapObject*> removed;
    for (IAIMapObject* unit : units) {
        // Only units that were really taken off are remembered, so the loop at the end does not
        // add one that was not in the grid.
        if (m_objectGrid.RemoveObject(*unit)) removed.push_back(unit);
    }
    // Tiles 10 to 20 refresh blocks 0 to 2: one block before the first is included, which makes
    // the lower index -1 when the rectangle starts below tile 8.
    m_blockGraph->UpdateBlocks(*this, x0 / 8 - 1, x1 / 8, y0 / 8 - 1, y1 / 8);
    for (IAIMapObject* unit : removed) m_objectGrid.AddObject(*unit);
}
