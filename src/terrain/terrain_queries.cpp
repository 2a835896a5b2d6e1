// Heights, water depth, surface materials and the fog at the map's border.
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/projected_mesh_builder.h"
#include "terrain/terrain.h"

namespace {

// The height at (x, y) of the plane through three points.
float PlaneHeight(const CVector& p0, const CVector& p1, const CVector& p2, float x, float y) {
    const CVector u = p1 - p0;
    const CVector v = p2 - p0;
    // The cross product u x v is the plane's normal; nz is also twice the signed area of the
    // triangle seen from above.
    const float nx = u.y * v.z - u.z * v.y;
    const float ny = v.x * u.z - u.x * v.z;
    const float nz = u.x * v.y - u.y * v.x;
    // Seen from above the triangle is almost a line and dividing by nz would blow up, so the mean
    // height of the corners is used.
    if (std::fabs(nz) < 0.01f) return (p0.z + p1.z + p2.z) * 0.33333334f;
    return -(nx * x + ny * y - (nx * p0.x + ny * p0.y + nz * p0.z)) / nz;
}

// Splits a grid coordinate into sector and local index; a point on a shared
// edge belongs to the sector below it.
void SplitGrid(int32_t g, int32_t& sector, int32_t& local) {
    sector = g / kSectorCells;
    local = g - kSectorCells * sector;
    // With 32 cells to a sector, 33 becomes sector 1, local 1, but 32 becomes sector 0, local 32.
    // Only 0 keeps local index 0.
    if (local == 0 && sector > 0) {
        --sector;
        local = kSectorCells;
    }
}

} // namespace

// Grid points run up to the map's width and height inclusive. Answers false and leaves out
// untouched off the map, without a sector, or when layer 1 is asked of a sector without water.
bool CTerrain::GetVertex(int32_t gx, int32_t gy, int32_t layer, CVector& out) {
    if (!m_loaded || gx < 0 || gy < 0 || static_cast<float>(gx) > m_width || static_cast<float>(gy) > m_height)
        return false;
    int32_t sx = 0, i = 0, sy = 0, j = 0;
    SplitGrid(gx, sx, i);
    SplitGrid(gy, sy, j);
    CTerrainSector* sector = GetSector(sx, sy, kSectorLoaded, true);
    if (!sector || (layer == 1 && !sector->HasWater())) return false;
    out = sector->GetPosition(layer == 1 ? 1 : 0, j * kSectorVertexRow + i);
    return true;
}

// Displaced vertices mean that rounding alone can't name the cell under a point, so this walks
// from cell to cell until the point lies in triangle a-b-d or a-d-c. With undisplaced vertices
// (5.7, 5.2) starts at cell (6, 5), lies left of its edge a-c, moves to (5, 5) and ends in a-b-d.
// The answer 0 also stands for bad coordinates, points off the map and absent water.
float CTerrain::GetHeight(float x, float y, int32_t layer) {
    if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 1e6f || std::fabs(y) > 1e6f) return 0.0f;
    int32_t x0 = static_cast<int32_t>(std::nearbyint(x));
    int32_t y0 = static_cast<int32_t>(std::nearbyint(y));
    for (int32_t steps = 1;; ++steps) {
        CVector a, b, c, d;
        const bool hasA = GetVertex(x0, y0, layer, a);
        const bool hasD = GetVertex(x0 + 1, y0 + 1, layer, d);
        if (!hasA || !hasD) return 0.0f;
        const bool hasB = GetVertex(x0 + 1, y0, layer, b);
        const bool hasC = GetVertex(x0, y0 + 1, layer, c);
        // A cell starting at a multiple of 32 takes its corners from several sectors: for (32, 32)
        // they are (0, 0), (1, 0), (0, 1) and (1, 1). On the water layer one of these can be dry,
        // and the triangle without its corner then serves the whole cell.
        if (!hasB) return PlaneHeight(a, d, c, x, y);
        if (!hasC) return PlaneHeight(a, b, d, x, y);
        // Both cross products are 1 in an undisplaced cell. At 0 or below a triangle is flat or
        // turned over, and the edge tests below can't guide the walk.
        const bool folded = (d.x - b.x) * (a.y - b.y) - (a.x - b.x) * (d.y - b.y) <= 0.0f ||
                            (a.x - c.x) * (d.y - c.y) - (d.x - c.x) * (a.y - c.y) <= 0.0f;
        if (folded) return (d.z + c.z) / 2.0f;
        const float s = (x - a.x) * (d.y - a.y) - (y - a.y) * (d.x - a.x);
        if (s > 0.0f) {
            // After ten moves the plane of the current triangle is extended to the point, so the
            // loop ends even if the walk goes back and forth.
            if (steps > 10) return PlaneHeight(a, b, d, x, y);
            if ((a.y - b.y) * (b.x - x) - (a.x - b.x) * (b.y - y) > 0.0f) {
                --y0;
            } else if ((d.y - b.y) * (b.x - x) - (d.x - b.x) * (b.y - y) >= 0.0f) {
                return PlaneHeight(a, b, d, x, y);
            } else {
                ++x0;
            }
        } else {
            if (steps > 10) return PlaneHeight(a, d, c, x, y);
            if ((a.y - c.y) * (c.x - x) - (a.x - c.x) * (c.y - y) < 0.0f) {
                --x0;
            } else if ((d.y - c.y) * (c.x - x) - (d.x - c.x) * (c.y - y) <= 0.0f) {
                return PlaneHeight(a, d, c, x, y);
            } else {
                ++y0;
            }
        }
    }
}

void CTerrain::GroundAndDepth(float x, float y, float& ground, float& depth) {
    const float water = GetHeight(x, y, 1);
    ground = GetHeight(x, y, 0);
    // Without a water surface GetHeight gives 0 for water, so ground at 0 or above gets depth 0.
    depth = ground < water ? water - ground : 0.0f;
}

int32_t CTerrain::GetTileMaterial(float x, float y) {
    if (!m_loaded || !std::isfinite(x) || !std::isfinite(y)) return kNoSurfaceMaterial;
    const float rx = std::nearbyint(x), ry = std::nearbyint(y);
    if (rx < 0.0f || ry < 0.0f || rx >= m_width || ry >= m_height) return kNoSurfaceMaterial;
    const int32_t cx = static_cast<int32_t>(rx), cy = static_cast<int32_t>(ry);
    // Prepare fills the tile indices, so a sector that is only loaded isn't enough.
    CTerrainSector* sector = GetSector(cx / kSectorCells, cy / kSectorCells, kSectorPrepared, true);
    if (!sector) return kNoSurfaceMaterial;
    // Tiles are 2 x 2 cells, 16 to a row: cell (37, 70) is local (5, 6), so row 3, column 2, tile
    // 50.
    const int32_t t = ((cy % kSectorCells) / 2) * 16 + (cx % kSectorCells) / 2;
    int32_t index = sector->GetTileIndex(0, t);
    // Water without a tile of its own on its surface shows the ground's.
    if (sector->HasWater() && sector->GetWaterMaterial(t) >= 0 && sector->GetTileIndex(1, t) >= 0 &&
        GetHeight(x, y, 0) < GetHeight(x, y, 1))
        index = sector->GetTileIndex(1, t);
    // A hole has no material.
    return index < 0 ? kNoSurfaceMaterial : GetSurfaceMaterial(index);
}

// Answers 255 for no fog down to 0 for full fog. With a border of 10, a point at x = 5 far from
// the other edges is 6 units past the inner line: 255 - 153 = 102.
int32_t CTerrain::GetBorderFog(const CVector& point) const {
    // The negated test also turns away a NaN width, and it keeps the division by b below valid.
    if (!(m_flags & kTerrainBorderFog) || !(m_borderFog > 0.0f)) return 255;
    const float b = m_borderFog;
    const float sides[4] = {point.x - b - 1.0f, point.y - b - 1.0f, m_width - b - point.x - 1.0f,
                            m_height - b - point.y - 1.0f};
    float sum = 0.0f;
    bool inside = true;
    for (float side : sides) {
        if (side < 0.0f) {
            sum += side * side;
            inside = false;
        }
    }
    if (inside) return 255;
    const float w = std::sqrt(sum);
    // Infinite coordinates, or squares that overflow, count as full fog.
    if (!std::isfinite(w)) return 0;
    return 255 - static_cast<int32_t>(std::lround(std::min(w, b) / b * 255.0f));
}

void CTerrain::CollectTriangles(CProjectedMeshBuilder& builder, const float (&projector)[3][4]) {
    if (!m_loaded) return;
    // Columns 0, 2 and 3 give three corners of the projected area; s below is the fourth, opposite
    // r.
    CVector p(projector[0][0], projector[1][0], projector[2][0]);
    CVector q(projector[0][2], projector[1][2], projector[2][2]);
    CVector r(projector[0][3], projector[1][3], projector[2][3]);
    for (const CVector* v : {&p, &q, &r})
        if (!std::isfinite(v->x) || !std::isfinite(v->y) || !std::isfinite(v->z)) return;
    // One unit of height down the projection moves the corners by this much.
    const CVector d = builder.GetDirection();
    // For an almost level direction the shift per unit of height has no usable value, so the
    // corners stay where they are.
    const CVector perHeight = std::fabs(d.z) > 1e-6f ? d * (1.0f / d.z) : CVector();
    const int32_t lastX = static_cast<int32_t>(m_width) - 1;
    const int32_t lastY = static_cast<int32_t>(m_height) - 1;
    if (lastX < 0 || lastY < 0) return;
    int32_t x0 = std::numeric_limits<int32_t>::max(), y0 = std::numeric_limits<int32_t>::max();
    int32_t x1 = 0, y1 = 0;
    float h = p.z;
    float previous = h;
    // Follow the corners down until the lowest ground under the cells they
    // span no longer changes; each round can only widen the cells.
    for (int32_t round = 0; round < 64; ++round) {
        const CVector shift = perHeight * (h - previous);
        p = p + shift;
        q = q + shift;
        r = r + shift;
        const CVector s = q + p - r;
        const float minX = std::min({p.x, q.x, r.x, s.x}), maxX = std::max({p.x, q.x, r.x, s.x});
        const float minY = std::min({p.y, q.y, r.y, s.y}), maxY = std::max({p.y, q.y, r.y, s.y});
        auto cell = [](float v) {
            return static_cast<int32_t>(std::nearbyint(std::min(std::max(v, -1e6f), 1e6f)));
        };
        x0 = std::min(x0, cell(minX - 1.0f));
        y0 = std::min(y0, cell(minY - 1.0f));
        x1 = std::max(x1, cell(maxX + 1.0f));
        y1 = std::max(y1, cell(maxY + 1.0f));
        x0 = std::clamp(x0, 0, lastX);
        x1 = std::clamp(x1, 0, lastX);
        y0 = std::clamp(y0, 0, lastY);
        y1 = std::clamp(y1, 0, lastY);
        // Starting from h means the height can only fall, and a round that finds nothing lower
        // ends the loop.
        float lowest = h;
        for (int32_t j = y0; j <= y1; ++j) {
            for (int32_t i = x0; i <= x1; ++i) {
                CVector v;
                if (GetVertex(i, j, 0, v)) lowest = std::min(lowest, v.z);
            }
        }
        previous = h;
        if (lowest == h) break;
        h = lowest;
    }
    const int32_t cells = (x1 - x0) * (y1 - y0);
    builder.Reserve(4 * (cells + 5 * ((x1 - x0) + (y1 - y0) + 1)));
    for (int32_t i = x0; i < x1; ++i) {
        for (int32_t j = y0; j < y1; ++j) {
            CVector a, b, c, e;
            if (!GetVertex(i, j, 0, a) || !GetVertex(i + 1, j, 0, b) || !GetVertex(i + 1, j + 1, 0, c) ||
                !GetVertex(i, j + 1, 0, e))
                continue;
            // The cell is split along the same diagonal as in GetHeight, so these triangles match
            // the heights it answers.
            builder.AddTriangle(a, b, c);
            builder.AddTriangle(a, c, e);
        }
    }
}
