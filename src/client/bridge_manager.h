#pragma once
// The walkable surfaces that buildings and levers lay over the ground: the
// upward-facing faces of their walkable parts' boxes, newest first. Heights
// on them answer the client's height queries with bridges, and decals and
// settling particles ask whether a point stands on one.
#include <cstdint>
#include <vector>

#include "core/game_object.h"
#include "core/quaternion.h"
#include "core/vector.h"

// One face of a walkable part: the part's centre and radius (a point is only
// tested within that horizontal distance), a corner of the face, the unit
// vectors along its two edges, their lengths and the face's normal.
struct CWalkSurface {
    int32_t key = 0;
    CVector centre;
    float radius = 0.0f;
    CVector origin;
    CVector u;
    CVector v;
    CVector normal;
    float uLength = 0.0f;
    float vLength = 0.0f;
};

// A walkable part in its object's frame: where the part sits, its bounding
// radius and its box (corners relative to the box's centre, which lies at the
// centre offset from the part).
struct SWalkablePart {
    CVector partOffset;
    float radius = 0.0f;
    CVector boxMin;
    CVector boxMax;
    CVector centreOffset;
};

class CBridgeManager : public CGameObject {
public:
    static constexpr int32_t kClassId = 52;
    // A face is walkable when its normal rises at least this much.
    static constexpr float kWalkableNormal = 0.8f;
    // How far beyond a face's edges a point still stands on it.
    static constexpr float kHeightTolerance = 0.5f;
    static constexpr float kOnSurfaceTolerance = 0.1f;

    // Both empty the surface list.
    int Create() override;
    void Destroy() override;
    const char* GetClassName() const override { return "CBridgeManager"; }
    int32_t GetClassId() const override { return kClassId; }

    // The faces of the part's box whose turned normals rise enough, for an
    // object at the position with the orientation.
    void AddBox(int32_t key, const SWalkablePart& part, const CVector& position, const CQuaternion& orientation);
    // A face from its origin, the corners at the ends of its two edges and its
    // normal; null (nothing added) when the normal does not rise enough.
    CWalkSurface* AddSurface(const CVector& a, const CVector& b, const CVector& c, const CVector& normal);
    void RemoveSurfaces(int32_t key);
    // The highest surface above (x, y) within half a unit of its face, or the
    // default; the point's height plays no part.
    float GetHeight(const CVector& point, float defaultHeight) const;
    bool IsOnSurface(float x, float y) const;
    // The highest surface above 0 at the point (newest first among equals)
    // with its normal; height 0 and normal (0, 0, 1) when there is none.
    void GetSurfaceAt(float x, float y, CVector& normal, float& height) const;

    // Newest last.
    const std::vector<CWalkSurface>& GetSurfaces() const { return m_surfaces; }

private:
    // The height of the surface above (x, y) when the point lies within the
    // tolerance of the face.
    static bool HeightOn(const CWalkSurface& surface, float x, float y, float tolerance, float& height);

    std::vector<CWalkSurface> m_surfaces;
};
