// Heights, water depth, surface materials and the fog at the map's border.
#include <algorithm>
#include <cmath>

#include "terrain/terrain.h"

namespace {

// The height at (x, y) of the plane through three points.
float PlaneHeight(const CVector& p0, const CVector& p1, const CVector& p2, float x, float y) {
    const CVector u = p1 - p0;
    const CVector v = p2 - p0;
    const float nx = u.y * v.z - u.z * v.y;
    const float ny = v.x * u.z - u.x * v.z;
    const float nz = u.x * v.y - u.y * v.x;
    if (std::fabs(nz) < 0.01f) return (p0.z + p1.z + p2.z) * 0.33333334f;
    return -(nx * x + ny * y - (nx * p0.x + ny * p0.y + nz * p0.z)) / nz;
}

// Splits a grid coordinate into sector and local index; a point on a shared
// edge belongs to the sector below it.
void SplitGrid(int32_t g, int32_t& sector, int32_t& local) {
    sector = g / kSectorCells;
    local = g - kSectorCells * sector;
    if (local == 0 && sector > 0) {
        --sector;
        local = kSectorCells;
    }
}

} // namespace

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
        if (!hasB) return PlaneHeight(a, d, c, x, y);
        if (!hasC) return PlaneHeight(a, b, d, x, y);
        const bool folded = (d.x - b.x) * (a.y - b.y) - (a.x - b.x) * (d.y - b.y) <= 0.0f ||
                            (a.x - c.x) * (d.y - c.y) - (d.x - c.x) * (a.y - c.y) <= 0.0f;
        if (folded) return (d.z + c.z) / 2.0f;
        const float s = (x - a.x) * (d.y - a.y) - (y - a.y) * (d.x - a.x);
        if (s > 0.0f) {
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
    depth = ground < water ? water - ground : 0.0f;
}

int32_t CTerrain::GetTileMaterial(float x, float y) {
    if (!m_loaded || !std::isfinite(x) || !std::isfinite(y)) return kNoSurfaceMaterial;
    const float rx = std::nearbyint(x), ry = std::nearbyint(y);
    if (rx < 0.0f || ry < 0.0f || rx >= m_width || ry >= m_height) return kNoSurfaceMaterial;
    const int32_t cx = static_cast<int32_t>(rx), cy = static_cast<int32_t>(ry);
    CTerrainSector* sector = GetSector(cx / kSectorCells, cy / kSectorCells, kSectorPrepared, true);
    if (!sector) return kNoSurfaceMaterial;
    const int32_t t = ((cy % kSectorCells) / 2) * 16 + (cx % kSectorCells) / 2;
    int32_t index = sector->GetTileIndex(0, t);
    // Water without a tile of its own on its surface shows the ground's.
    if (sector->HasWater() && sector->GetWaterMaterial(t) >= 0 && sector->GetTileIndex(1, t) >= 0 &&
        GetHeight(x, y, 0) < GetHeight(x, y, 1))
        index = sector->GetTileIndex(1, t);
    // A hole has no material.
    return index < 0 ? kNoSurfaceMaterial : GetSurfaceMaterial(index);
}

int32_t CTerrain::GetBorderFog(const CVector& point) const {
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
    if (!std::isfinite(w)) return 0;
    return 255 - static_cast<int32_t>(std::lround(std::min(w, b) / b * 255.0f));
}
