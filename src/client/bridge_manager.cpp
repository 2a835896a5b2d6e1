/*
 * Turns oriented boxes into flat walkable surfaces and answers height queries against them. AddBox
 * carries the corners and face normals into world space, and AddSurface keeps only the faces that
 * point upward enough. Each kept face is stamped with the box's key, by which RemoveSurfaces later
 * drops it. The queries scan the shared m_surfaces list and leave the geometry to HeightOn.
 */
#include "client/bridge_manager.h"

#include <algorithm>

namespace {

// A face of the box: its outward normal before turning, then the corner it
// starts at and the corners at the ends of its two edges (bit 0 of a corner
// the box's maximum x, bit 1 its maximum y, bit 2 its maximum z).
struct SBoxFace {
    CVector normal;
    int origin, first, second;
};

// In the face {4, 5, 6}, corner 4 is minimum x and y at maximum z; its edges run to 5 along x and
// to 6 along y.
constexpr SBoxFace kFaces[] = {
    {{0.0f, 0.0f, -1.0f}, 0, 1, 2}, {{-1.0f, 0.0f, 0.0f}, 0, 2, 4}, {{0.0f, 1.0f, 0.0f}, 2, 3, 6},
    {{0.0f, 0.0f, 1.0f}, 4, 5, 6},  {{1.0f, 0.0f, 0.0f}, 1, 3, 5},  {{0.0f, -1.0f, 0.0f}, 0, 1, 4},
};

} // namespace

int CBridgeManager::Create() {
    m_surfaces.clear();
    return 1;
}

void CBridgeManager::Destroy() { m_surfaces.clear(); }

void CBridgeManager::AddBox(int32_t key, const SWalkablePart& part, const CVector& position,
                            const CQuaternion& orientation) {
    // Added before the rotation, so the offset turns with the box.
    const CVector offset = part.centreOffset + part.partOffset;
    CVector corners[8];
    for (int i = 0; i < 8; ++i) {
        // For i = 5, binary 101, this picks maximum x, minimum y and maximum z.
        const CVector c((i & 1) ? part.boxMax.x : part.boxMin.x, (i & 2) ? part.boxMax.y : part.boxMin.y,
                        (i & 4) ? part.boxMax.z : part.boxMin.z);
        corners[i] = orientation.Rotate(c + offset) + position;
    }
    const CVector centre = position + orientation.Rotate(offset);
    for (const SBoxFace& face : kFaces) {
        CWalkSurface* surface = AddSurface(corners[face.origin], corners[face.first], corners[face.second],
                                           orientation.Rotate(face.normal));
        // The pointer leads into the vector and holds only until the next AddSurface, which may
        // reallocate it, so the fields are filled in at once.
        if (!surface) continue;
        surface->key = key;
        surface->centre = centre;
        surface->radius = part.radius;
    }
}

CWalkSurface* CBridgeManager::AddSurface(const CVector& a, const CVector& b, const CVector& c, const CVector& normal) {
    // HeightOn divides by normal.z, so kWalkableNormal has to stay above zero. The negated test
    // also refuses a NaN normal.
    if (!(normal.z >= kWalkableNormal)) return nullptr;
    CWalkSurface surface;
    surface.origin = a;
    surface.uLength = (b - a).Length();
    surface.vLength = (c - a).Length();
    surface.u = (b - a).Normalized();
    surface.v = (c - a).Normalized();
    surface.normal = normal;
    m_surfaces.push_back(surface);
    return &m_surfaces.back();
}

void CBridgeManager::RemoveSurfaces(int32_t key) {
    std::erase_if(m_surfaces, [key](const CWalkSurface& surface) { return surface.key == key; });
}

// Finds where the vertical line through (x, y) meets the surface. `height` is written only on
// success.
bool CBridgeManager::HeightOn(const CWalkSurface& surface, float x, float y, float tolerance, float& height) {
    const float cx = x - surface.centre.x;
    const float cy = y - surface.centre.y;
    // A horizontal circle around the centre limits the surface before its edges are tested.
    if (surface.radius * surface.radius < cx * cx + cy * cy) return false;
    const CVector& o = surface.origin;
    const CVector& n = surface.normal;
    const float dx = x - o.x;
    const float dy = y - o.y;
    // The rise of the plane from the origin corner to (x, y): with normal (0.6, 0, 0.8) and dx = 4
    // it is -2.4 / 0.8 = -3.
    const float d = -(dx * n.x + dy * n.y) / n.z;
    // u and v are perpendicular unit vectors, as edges of a box, so these dot products are
    // distances along each edge and compare directly with the lengths and the tolerance.
    const float s = dx * surface.u.x + dy * surface.u.y + d * surface.u.z;
    const float t = dx * surface.v.x + dy * surface.v.y + d * surface.v.z;
    if (s < -tolerance || s > surface.uLength + tolerance || t < -tolerance || t > surface.vLength + tolerance)
        return false;
    height = o.z + s * surface.u.z + t * surface.v.z;
    return true;
}

// Gives the highest surface at the point, but never less than defaultHeight. point.z is not
// consulted, so surfaces above the point count too.
float CBridgeManager::GetHeight(const CVector& point, float defaultHeight) const {
    float result = defaultHeight;
    for (auto it = m_surfaces.rbegin(); it != m_surfaces.rend(); ++it) {
        float height = 0.0f;
        if (HeightOn(*it, point.x, point.y, kHeightTolerance, height)) result = std::max(result, height);
    }
    return result;
}

bool CBridgeManager::IsOnSurface(float x, float y) const {
    float height = 0.0f;
    return std::any_of(m_surfaces.begin(), m_surfaces.end(), [&](const CWalkSurface& surface) {
        return HeightOn(surface, x, y, kOnSurfaceTolerance, height);
    });
}

// Starts from height 0 with a straight-up normal, and a surface replaces these only when strictly
// higher. On equal heights the one added last wins, because the scan runs backwards.
void CBridgeManager::GetSurfaceAt(float x, float y, CVector& normal, float& height) const {
    height = 0.0f;
    normal = CVector(0.0f, 0.0f, 1.0f);
    for (auto it = m_surfaces.rbegin(); it != m_surfaces.rend(); ++it) {
        float on = 0.0f;
        if (HeightOn(*it, x, y, kHeightTolerance, on) && on > height) {
            height = on;
            normal = it->normal;
        }
    }
}
