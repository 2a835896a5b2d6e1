// Read-only tile, line and area queries of the AI map, and the upkeep that
// moves a unit's path on window by window.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ai/ai_map.h"
#include "ai/visibility_grid.h"

namespace {

// Transparency of a span for line of sight, by its transparency class.
constexpr float kTransparency[4] = {0.0f, 0.98f, 0.99f, 1.0f};
// The least factor that spans leave; only the ground and the map's edge give 0.
constexpr float kSightFloor = 0.0001f;

// A line walked one sample per tile length, in 16.16 fixed point.
struct SLineWalk {
    float length = 0.0f;  // in tiles
    int32_t samples = 0;
    int64_t x = 0;
    int64_t y = 0;
    int64_t dx = 0;
    int64_t dy = 0;

    // Height difference counts towards the length, so a steep line takes more than one sample per
    // tile on the ground. A level line of 3 world units along x has length 6, 6 samples and a dx
    // of 65536, one whole column each.
    SLineWalk(const CVector& from, const CVector& to) {
        const float ex = to.x - from.x;
        const float ey = to.y - from.y;
        const float ez = to.z - from.z;
        length = std::sqrt(ex * ex + ey * ey + ez * ez) / 0.5f;
        // The sample count and steps stay 0 here; callers test length before they divide by it.
        if (length == 0.0f) return;
        const float step = 1.0f / length;
        samples = AIRound(static_cast<double>(length));
        x = AIRound(static_cast<double>(from.x * 65536.0f / 0.5f));
        y = AIRound(static_cast<double>(from.y * 65536.0f / 0.5f));
        dx = AIRound(static_cast<double>(ex * step * 65536.0f / 0.5f));
        dy = AIRound(static_cast<double>(ey * step * 65536.0f / 0.5f));
    }
    // Serves rows as well as columns. The shift rounds down, so a position just below 0 becomes -1
    // and fails the map test instead of landing in tile 0.
    int32_t Column(int64_t v) const { return static_cast<int32_t>(v >> 16); }
};

} // namespace

bool CAIMap::IsWater(const CVector& position) const {
    const int32_t c = WorldToTile(position.x);
    const int32_t r = WorldToTile(position.y);
    return InMap(c, r) && (Tile(c, r).water & kWaterFlag) != 0;
}

// Ground height plus water depth, in world units; 0 off the map.
float CAIMap::GetSurfaceHeight(const CVector& position) const {
    const int32_t c = WorldToTile(position.x);
    const int32_t r = WorldToTile(position.y);
    if (!InMap(c, r)) return 0.0f;
    const SAITile& tile = Tile(c, r);
    return static_cast<float>(tile.height + (tile.water & kWaterDepthMask)) / m_q;
}

int CAIMap::GetTileKind(const CVector& position) const {
    const int32_t c = WorldToTile(position.x);
    const int32_t r = WorldToTile(position.y);
    return InMap(c, r) ? GetTileKind(c, r) : -1;
}

// Off the map the kind is -1, which must not become an index, so description 0 is returned.
const CTileDescription& CAIMap::GetTileDescription(const CVector& position) const {
    const int kind = GetTileKind(position);
    return m_descriptions[static_cast<size_t>(kind < 0 ? 0 : kind & (kTileKinds - 1))];
}

// The result is the largest height difference to the four neighbours in world units, not an angle.
// The outermost tiles lack a neighbour and give 0, like positions off the map.
float CAIMap::GetSlopeAt(const CVector& position) const {
    const int32_t c = WorldToTile(position.x);
    const int32_t r = WorldToTile(position.y);
    if (c <= 0 || r <= 0 || c > m_width - 2 || r > m_height - 2) return 0.0f;
    const int32_t h = Tile(c, r).height;
    int32_t largest = 0;
    for (const auto& [nc, nr] : {std::pair{c + 1, r}, std::pair{c - 1, r}, std::pair{c, r + 1}, std::pair{c, r - 1}}) {
        largest = std::max(largest, std::abs(static_cast<int32_t>(Tile(nc, nr).height) - h));
    }
    return static_cast<float>(largest) / m_q;
}

// Returns 1 for an open line, 0 if ground or the map's edge stops it, and otherwise the product of
// the transparencies met. Three spans of 0.98 leave about 0.94.
float CAIMap::GetLineOfSight(const CVector& from, const CVector& to) const {
    SLineWalk walk(from, to);
    if (walk.length == 0.0f) return 1.0f;
    const float step = 1.0f / walk.length;
    const int64_t z0 = AIRound(static_cast<double>(from.z * m_q));
    const int64_t z1 = AIRound(static_cast<double>(to.z * m_q));
    // Height runs in 16.16 fixed point beside x and y, so all three advance by one addition per
    // sample.
    int64_t z = z0 * 65536;
    const int64_t dz = AIRound(static_cast<double>(static_cast<float>((z1 - z0) * 65536) * step));
    const int64_t n = walk.samples;
    if (!InMap(walk.Column(walk.x), walk.Column(walk.y)) ||
        !InMap(walk.Column(walk.x + n * walk.dx), walk.Column(walk.y + n * walk.dy))) {
        return 0.0f;
    }
    float factor = 1.0f;
    int64_t x = walk.x;
    int64_t y = walk.y;
    // The walk steps before it reads, so the starting sample itself is never tested and an eye at
    // ground level is not blocked by it.
    for (int64_t i = 0; i < n; ++i) {
        x += walk.dx;
        y += walk.dy;
        z += dz;
        const int32_t c = walk.Column(x);
        const int32_t r = walk.Column(y);
        const int64_t h = z >> 16;
        // The samples lie between the two ends tested above; this only guards the read.
        if (!InMap(c, r)) return 0.0f;
        // A line that merely touches the ground height is blocked.
        if (Tile(c, r).height >= h) return 0.0f;
        const uint32_t word = SpanWord(c, r);
        if ((word & kSpanNone) != 0) continue;
        if ((word & kSpanChain) == 0) {
            const int64_t top = (word >> kSpanInlineTopShift) & 1023u;
            const int64_t bottom = (word >> kSpanInlineBottomShift) & 1023u;
            if (bottom <= h && h <= top) {
                factor *= kTransparency[(word >> kSpanTransparencyShift) & 3u];
                // An opaque span brings the product to 0, but the floor is returned instead, which
                // keeps it distinct from a line stopped by ground.
                if (factor < kSightFloor) return kSightFloor;
            }
            continue;
        }
        const CAIMapBlock* block = m_objectGrid.GetBlockOfTile(c, r);
        if (block == nullptr) continue;
        size_t steps = 0;
        for (int32_t k = static_cast<int32_t>((word >> kSpanHeadShift) & kSpanHeadMask); k != -1; ++steps) {
            // The step count ends the walk even if the records link back into a loop.
            if (k < 0 || static_cast<size_t>(k) >= block->PoolSize() || steps > block->PoolSize()) break;
            const SSpanRecord& record = block->Record(k);
            if (record.bottom <= h && h <= record.top) {
                factor *= kTransparency[record.transparency & 3];
                if (factor < kSightFloor) return kSightFloor;
            }
            k = record.next;
        }
    }
    return factor;
}

// Compares the ground of successive samples and returns the largest jump in world units. A line
// that leaves the map gives 100, one of zero length gives 1.
float CAIMap::GetMaxStepOnLine(const CVector& from, const CVector& to) const {
    SLineWalk walk(from, to);
    if (walk.length == 0.0f) return 1.0f;
    const int64_t n = walk.samples;
    const int32_t c0 = walk.Column(walk.x);
    const int32_t r0 = walk.Column(walk.y);
    if (!InMap(c0, r0) || !InMap(walk.Column(walk.x + n * walk.dx), walk.Column(walk.y + n * walk.dy))) {
        return 100.0f;
    }
    // The starting tile is the first reference, so a jump right at the start is counted.
    int32_t previous = Tile(c0, r0).height;
    int32_t largest = 0;
    int64_t x = walk.x;
    int64_t y = walk.y;
    for (int64_t i = 0; i < n; ++i) {
        x += walk.dx;
        y += walk.dy;
        const int32_t c = walk.Column(x);
        const int32_t r = walk.Column(y);
        if (!InMap(c, r)) return 100.0f;
        const int32_t h = Tile(c, r).height;
        largest = std::max(largest, std::abs(h - previous));
        previous = h;
    }
    return static_cast<float>(largest) / m_q;
}

void CAIMap::MarkVisibleTiles(const CVector& eye, float radius, const CVector& direction, float coneCosine,
                              float heightOffset, CVisibilityGrid& grid) const {
    const int32_t ex = WorldToTile(eye.x);
    const int32_t ey = WorldToTile(eye.y);
    // Half the side of the searched square, in tiles. A radius of 10.25 gives 21, and the loops
    // then run from 21 tiles before the eye to 20 after it.
    const int32_t m = AIRound(static_cast<double>(2.0f * radius - 0.5f)) + 1;
    // A radius too large for the grid marks nothing and leaves the grid as it was.
    if (m < 0 || m > CVisibilityGrid::kMaxHalf) return;
    grid.Cover(ex, ey, m);
    // A cosine of -1 or less turns the cone test off, and a height offset below -100 turns the
    // line of sight test off.
    const bool cone = coneCosine > -1.0f;
    const bool sight = heightOffset >= -100.0f;
    const int32_t r0 = std::max(ey - m, 0);
    const int32_t r1 = std::min(ey + m, m_height);
    const int32_t c0 = std::max(ex - m, 0);
    const int32_t c1 = std::min(ex + m, m_width);
    for (int32_t j = r0; j < r1; ++j) {
        for (int32_t i = c0; i < c1; ++i) {
            const CVector p(static_cast<float>(i) * 0.5f, static_cast<float>(j) * 0.5f, 0.0f);
            const CVector v(p.x - eye.x, p.y - eye.y, -eye.z);
            const float a = std::sqrt(v.x * v.x + v.y * v.y);
            if (radius < a) continue;
            // Multiplying by the distance instead of dividing keeps the test defined for a tile
            // right under the eye, where a is 0.
            if (cone && coneCosine * a > v.x * direction.x + v.y * direction.y + v.z * direction.z) continue;
            if (sight) {
                const CVector target(p.x, p.y, static_cast<float>(Tile(i, j).height) / m_q + heightOffset);
                // Partly transparent spans shorten the view: with a radius of 20 and a factor of
                // 0.5, tiles are seen up to 10 away.
                if (radius * GetLineOfSight(eye, target) < a) continue;
            }
            grid.Mark(i, j);
        }
    }
}

// A failed path with nothing left to walk is searched again from the unit to its requested goal,
// and that result is returned. Otherwise the next window is filled, and the result tells whether
// the path was still short of its final window before the call.
bool CAIMap::AdvancePath(IAIMapObject& unit, CUnitPath& path) {
    if (path.failed != 0 && path.remaining.empty()) {
        return FindPath(unit, path.requestedGoal, path, 1000000.0f, 0.0f);
    }
    // Read before the fill, which works on the same path object.
    const bool more = path.finalWindow == 0;
    FillPathWindow(unit, path);
    // After a failed fill the path no longer counts as finished, so the next call searches again
    // or reports that there is more.
    if (path.failed != 0) path.finalWindow = 0;
    return more;
}
