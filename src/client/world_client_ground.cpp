// What relates the screen and the world to the ground: the point of the
// ground under a screen pixel, the triangles a flat image is projected onto
// (shadows and prints), and the prints laid on the ground with the parameters
// of the material under them.
#include <algorithm>
#include <cmath>

#include "client/client_settings.h"
#include "client/world_client.h"
#include "gfx/d3d_device.h"
#include "gfx/texture_manager.h"
#include "gfx/transform_library.h"
#include "world/map_object.h"

namespace {

// Each of the two loops in ScreenToHeight may take this many steps, so one query reads the height
// at most 201 times, counting the first guess.
constexpr int32_t kHeightSteps = 100;
constexpr float kHeightTolerance = 0.01f;

// The ray of world points that show at a screen pixel: x(z) = x0 + xz z,
// y(z) = y0 + yz z, from the world-to-screen matrix m (a point p shows at
// (X / W, Y / W) of m p).
struct SScreenRay {
    double x0 = 0.0, xz = 0.0, y0 = 0.0, yz = 0.0;
    // Negative x and y are clamped to zero while z is kept, so a pixel whose ray runs off the low
    // edges still asks for a height at the border.
    CVector At(float z) const {
        const float x = static_cast<float>(x0 + xz * z);
        const float y = static_cast<float>(y0 + yz * z);
        return CVector(x > 0.0f ? x : 0.0f, y > 0.0f ? y : 0.0f, z);
    }
};

// With X = a W and Y = b W, the matrix rows give two linear equations in x and y for a given z,
// solved here by Cramer's rule. The products of a and b cancel in the determinant d, leaving it
// linear in both. When d is zero no single x and y belongs to a height, so the ray is left unset
// and false returned.
bool SolveScreenRay(const CMatrix& matrix, float a, float b, SScreenRay& ray) {
    auto m = [&matrix](int k) -> double { return matrix.m[k / 4][k % 4]; };
    const double d = a * (m(4) * m(13) - m(5) * m(12)) + b * (m(1) * m(12) - m(0) * m(13)) + (m(0) * m(5) - m(1) * m(4));
    if (d == 0.0) return false;
    ray.xz = (b * (m(2) * m(13) - m(1) * m(14)) + a * (m(5) * m(14) - m(6) * m(13)) + (m(1) * m(6) - m(2) * m(5))) / d;
    ray.x0 = (a * (m(5) * m(15) - m(7) * m(13)) + b * (m(3) * m(13) - m(1) * m(15)) + (m(1) * m(7) - m(3) * m(5))) / d;
    ray.yz = -(b * (m(2) * m(12) - m(0) * m(14)) + a * (m(4) * m(14) - m(6) * m(12)) + (m(0) * m(6) - m(2) * m(4))) / d;
    ray.y0 = -(a * (m(4) * m(15) - m(7) * m(12)) + b * (m(3) * m(12) - m(0) * m(15)) + (m(0) * m(7) - m(3) * m(4))) / d;
    return true;
}

} // namespace

CVector CWorldClient::ScreenToTerrain(int32_t x, int32_t y) { return ScreenToHeight(x, y, true); }

CVector CWorldClient::ScreenToGround(int32_t x, int32_t y) { return ScreenToHeight(x, y, false); }

// Draw leaves its view on the camera stack while it pops the others, so a query between frames
// uses the last view drawn. Until the stack has an entry, ScreenToHeight answers with a default
// vector.
bool CWorldClient::HasScreenTransform() const {
    const CTransformLibrary* stacks = GetScreenStacks();
    return stacks && stacks->GetCount(kCameraStack) != 0;
}

// Finds where the pixel's ray meets the ground by fixed-point iteration: take the ray's point at
// height v, read the height there, and use that as the next v until the two agree.
CVector CWorldClient::ScreenToHeight(int32_t sx, int32_t sy, bool withSurfaces) {
    if (!HasScreenTransform()) return CVector();
    CTransformLibrary* stacks = GetScreenStacks();
    const CMatrix worldToScreen = stacks->GetTop(kCameraStack);
    // This push needs its pop on every way out, the early return below included, or the stack
    // grows with each query.
    stacks->PushMultiplied(worldToScreen, kScreenStack2);
    SScreenRay ray;
    if (!SolveScreenRay(worldToScreen, static_cast<float>(sx), static_cast<float>(sy), ray)) {
        stacks->Pop(kScreenStack2);
        return CVector();
    }
    auto height = [this, withSurfaces](const CVector& p) {
        return withSurfaces ? GetFloorHeight(p.x, p.y) : m_terrain->GetGroundHeight(p.x, p.y, 0);
    };
    const float guess = m_terrain->GetMaxHeight() * 0.5f;
    // Starts midway between the guess and the height found there: with a maximum of 20 the guess
    // is 10, and ground of 4 at that point gives 7.
    float v = (guess + height(ray.At(guess))) * 0.5f;
    CVector p;
    float w = 0.0f;
    // Straight iteration first, then a damped one for ground that makes it
    // swing.
    bool settled = false;
    for (int32_t step = 1; step <= kHeightSteps; ++step) {
        p = ray.At(v);
        w = height(p);
        if (std::fabs(w - v) <= kHeightTolerance && step < kHeightSteps) {
            settled = true;
            break;
        }
        // The last step keeps v apart from w, so the damped loop starts from the midpoint of the
        // two. Heights swinging between 2 and 6 then continue from 4.
        if (step < kHeightSteps) v = w;
    }
    if (!settled) {
        for (int32_t step = 1; step <= kHeightSteps; ++step) {
            v = (w + v) * 0.5f;
            p = ray.At(v);
            w = height(p);
            if (std::fabs(w - v) <= kHeightTolerance) break;
        }
    }
    stacks->Pop(kScreenStack2);
    // The z returned is the height read at x and y, not the ray's own, so the point lies on the
    // ground even if the loops ran out of steps.
    return CVector(p.x, p.y, w);
}

// ---------------------------------------------------------------- decals

void CWorldClient::CollectDecalGeometry(const CVector& direction, const CVector& centre, float size,
                                        const CProjectedMeshBuilder::ProjectorMatrix& projector,
                                        CAlignedArray<CVertexBlock4>& positions, CAlignedArray<CTexCoord>& texCoords,
                                        CAlignedArray<uint16_t>& indices, bool skipTerrainOnSurface,
                                        bool withSurfaces) {
    m_decals.Begin(&positions, &texCoords, &indices, projector, direction, centre, size);
    // The centre alone decides: the ground is left out only when the caller asks for it and the
    // centre lies on a walkable surface.
    if (!skipTerrainOnSurface || !m_bridges.IsOnSurface(centre.x, centre.y))
        m_terrain->CollectTriangles(m_decals, projector);
    if (withSurfaces) {
        // The faces of the walkable surfaces stand for the meshes of the
        // objects that lay them; an object gone since takes its faces along.
        for (const CWalkSurface& face : m_bridges.GetSurfaces()) {
            const CMapObject* object = FindHeldObject(face.key);
            if (!object) continue;
            const CVector& at = object->Position();
            // The sphere sits at the object's position, so its radius adds the offset of the
            // bounds' centre, which covers the bounds however the object is turned. An offset of 3
            // and a radius of 5 give 8. The face's own tighter sphere is tested next.
            if (!m_decals.SphereTouches(at, object->GetBoundsCentre().Length() + object->GetBoundingRadius()))
                continue;
            if (!m_decals.SphereTouches(face.centre, face.radius)) continue;
            // Corners run a, b, c, d around the face, with c opposite the origin; both triangles
            // share the diagonal a to c and keep the same winding.
            const CVector a = face.origin;
            const CVector b = face.origin + face.u * face.uLength;
            const CVector d = face.origin + face.v * face.vLength;
            const CVector c = b + face.v * face.vLength;
            m_decals.Reserve(2);
            m_decals.AddTriangle(a, b, c);
            m_decals.AddTriangle(a, c, d);
        }
    }
    m_decals.Finish();
}

void CWorldClient::CollectDecalGeometry(const CVector& direction, const CVector& centre, float radius,
                                        const CVector (&quad)[4], CAlignedArray<CVector>& vertices,
                                        CAlignedArray<float>& texCoords, CAlignedArray<uint16_t>& indices,
                                        int32_t flags, bool withoutBase) {
    // Corner 0 is the origin, corner 1 the end of the U axis, corner 3 the
    // end of the V axis.
    CProjectedMeshBuilder::ProjectorMatrix projector = {};
    // The columns take the corners as points, not as differences from the origin. Column 1 stays
    // zero and quad[2] is not read.
    for (int32_t row = 0; row < 3; ++row) {
        const auto axis = [row](const CVector& v) { return row == 0 ? v.x : row == 1 ? v.y : v.z; };
        projector[row][0] = axis(quad[3]);
        projector[row][2] = axis(quad[1]);
        projector[row][3] = axis(quad[0]);
    }
    CAlignedArray<CVertexBlock4> blocks;
    CAlignedArray<CTexCoord> uv;
    // Any non-zero flags value leaves out the ground under a centre on a surface, and withoutBase
    // arrives as withSurfaces, so true adds the surface faces. The indices go straight into the
    // caller's array.
    CollectDecalGeometry(direction, centre, radius, projector, blocks, uv, indices, flags != 0, withoutBase);
    // The count comes from the texture coordinates because the positions are packed four to a
    // block. Vertex 6 is lane 2 of block 1, and its u and v land at 12 and 13.
    const int32_t count = uv.GetSize();
    vertices.SetSize(count);
    texCoords.SetSize(2 * count);
    for (int32_t i = 0; i < count; ++i) {
        const CVertexBlock4& block = blocks[i / 4];
        vertices[i] = CVector(block.x[i % 4], block.y[i % 4], block.z[i % 4]);
        texCoords[2 * i] = uv[i].u;
        texCoords[2 * i + 1] = uv[i].v;
    }
}

uint8_t CWorldClient::GetFogFactor(const CVector& point) {
    // Clamping has to come before the cast, which would otherwise wrap 300 to 44.
    return static_cast<uint8_t>(std::clamp(m_terrain->GetBorderFog(point), 0, 255));
}

// ---------------------------------------------------------------- prints

SLightColour CWorldClient::GetSunColour() const {
    const float hour = GetHour();
    // A NaN or infinite hour cannot be converted to an integer, so it counts as hour 0. The double
    // remainder below also brings negative hours into the table: in a day of 24 hours, -1 becomes
    // 23 and 25 becomes 1.
    const int32_t index = std::isfinite(hour) ? static_cast<int32_t>(hour) : 0;
    return m_sunlight[static_cast<size_t>(((index % kHoursPerDay) + kHoursPerDay) % kHoursPerDay)];
}

namespace {

// The parameters of the print a table gives the ground under (x, y), or
// false when it gives none.
bool PrintParams(CWorldClient& client, int32_t table, float x, float y, SPrintParams& out) {
    const int32_t material = client.GetTileMaterial(x, y);
    // Any weather other than kNone counts as wet.
    const bool wet = client.Weather().GetKind() != IClientWeather::kNone;
    if (!client.Prints().GetParams(table, material, wet, out)) return false;
    // A lifetime or fade time below 1 counts as no print at all, and the callers then add nothing.
    return out.lifetime >= 1 && out.fadeTime >= 1;
}

// The clamp keeps each channel within eight bits, so the shifts in AddBloodPrint cannot spill into
// a neighbour; 0.5 becomes 128.
uint32_t ColourByte(float v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

} // namespace

void CWorldClient::AddBloodPrint(float x, float y, float halfSize, float targetHalfSize, int32_t atlasBits,
                                 int32_t flag) {
    if (!ClientSettings().enableBloodprints) return;
    SPrintSpec spec;
    if (!PrintParams(*this, IClientPrints::kBloodTable, x, y, spec.params) || !(spec.params.opacity > 0.0f)) return;
    const SLightColour sun = GetSunColour();
    spec.x = x;
    spec.y = y;
    spec.halfX = spec.halfY = halfSize;
    spec.targetHalfSize = targetHalfSize;
    spec.atlasBits = static_cast<uint32_t>(atlasBits);
    // The sun's colour is fixed into the print as it is made, red highest of the three: (1, 0.5,
    // 0) packs to 0x01FF8000.
    spec.colour = 0x01000000u | ColourByte(sun.r) << 16 | ColourByte(sun.g) << 8 | ColourByte(sun.b);
    spec.flag = static_cast<uint8_t>(flag);
    // A null print is not stored, as AddFootPrint reads the list's entries without checking them.
    if (std::unique_ptr<IBloodPrint> print = m_prints->MakeBloodPrint(spec)) m_bloodPrints.push_back(std::move(print));
}

// Returns the variant of the blood pool stepped in, or -1 when there was none or footprints are
// switched off. A variant passed in by the caller is used for the print but is not returned.
int32_t CWorldClient::AddFootPrint(float x, float y, float halfX, float halfY, float angle, uint32_t atlasBits,
                                   float reveal, bool visible, int32_t variant) {
    if (!ClientSettings().enableFootprints) return -1;
    // A foot in a fresh pool of blood leaves a bloody print of the pool's kind.
    int32_t result = -1;
    const float footSize = (halfX + halfY) * 0.5f;
    for (const std::unique_ptr<IBloodPrint>& pool : m_bloodPrints) {
        if (pool->GetFlag() != 0) continue;
        // Foot and pool are compared as circles, the foot's radius being the mean of its half
        // sizes: 0.1 and 0.3 give 0.2, so a pool of 1 is reached from 1.2 away. The first match in
        // the list wins.
        if (std::hypot(pool->GetX() - x, pool->GetY() - y) <= pool->GetHalfSize() + footSize) {
            variant = static_cast<int32_t>(pool->GetVariant());
            result = variant;
            break;
        }
    }
    SPrintSpec spec;
    const int32_t table = variant != -1 ? IClientPrints::kBloodTable : IClientPrints::kFootTable;
    // Even when the ground takes no print, the caller still learns which pool was touched.
    if (!PrintParams(*this, table, x, y, spec.params) || !(spec.params.opacity > 0.0f)) return result;
    spec.x = x;
    spec.y = y;
    spec.halfX = halfX;
    spec.halfY = halfY;
    spec.angle = angle;
    spec.atlasBits = atlasBits;
    spec.revealFactor = reveal;
    spec.visible = visible;
    spec.variant = variant;
    if (std::unique_ptr<IFootPrint> print = m_prints->MakeFootPrint(spec)) m_footPrints.push_back(std::move(print));
    return result;
}

void CWorldClient::AddFirePrint(float x, float y, float halfX, float halfY, float angle, float opacity) {
    if (!ClientSettings().enableFireprints) return;
    SPrintSpec spec;
    // The table must still supply a usable lifetime and fade time, but its opacity is replaced by
    // the caller's, so only the latter is tested.
    if (!PrintParams(*this, IClientPrints::kFireTable, x, y, spec.params) || !(opacity > 0.0f)) return;
    spec.params.opacity = opacity;
    spec.x = x;
    spec.y = y;
    spec.halfX = halfX;
    spec.halfY = halfY;
    spec.angle = angle;
    if (std::unique_ptr<IGroundPrint> print = m_prints->MakeFirePrint(spec)) m_firePrints.push_back(std::move(print));
}

void CWorldClient::RevealFootprints(float x, float y, float factor) {
    for (const std::unique_ptr<IFootPrint>& print : m_footPrints) {
        // The reach scales with each print's own factor: a factor of 10 reveals a print of 0.5
        // from up to 5 units away.
        if (std::hypot(print->GetX() - x, print->GetY() - y) <= factor * print->GetRevealFactor()) print->Reveal();
    }
}

void CWorldClient::SetViewCentre(const CVector& centre) {
    // Draw falls back on this point as the eye when the camera has no placement, so it is stored
    // as well as passed to the camera.
    m_viewCentre = centre;
    CameraOrNull().FocusAt(centre);
}
