/*
 * Keeps sixteen stacks of accumulated matrices and uses their tops both to decide whether a volume
 * is visible and to drive the vertex pipeline. SetupViewStacks has to run before the transforms
 * give useful results: it rebuilds the view stacks from their base and hands the pipeline the
 * matching projection and screen size. Callers then push further matrices on the screen and clip
 * stacks alike, since ClassifyBox tests with the clip stack while the plain block transform uses
 * the screen stack. A transform call classifies first, and from that answer skips the work, runs
 * the plain transform or runs the clipping one.
 */
#include "gfx/transform_library.h"

#include <cmath>

#include "core/aligned_array.h"
#include "core/errors.h"
#include "core/quaternion.h"
#include "core/world_object.h"
#include "gfx/graphics_library.h"

namespace {

// GetTop returns a reference, so the identity it falls back on needs storage that outlives the
// call.
const CMatrix kIdentity = CMatrix::Identity();

bool ValidStack(int32_t stack) { return stack >= 0 && stack < CTransformLibrary::kStackCount; }

// The six-bit outcode of a clip-space corner.
uint32_t Outcode(float x, float y, float z, float w) {
    uint32_t code = 0;
    if (x < -w) code |= kClipNegX;
    if (x > w) code |= kClipPosX;
    if (y < -w) code |= kClipNegY;
    if (y > w) code |= kClipPosY;
    if (z < 0.0f) code |= kClipNear;
    if (z > w) code |= kClipFar;
    return code;
}

// 2 when every corner is outside one plane, 0 when all are inside, else 1.
int ClassifyCorners(const CMatrix& m, const CVector& centre, const CVector& low, const CVector& high) {
    // Starts with all six plane bits set and is narrowed by each corner; a bit that survives marks
    // a plane every corner is outside of. Corner codes 0x01 and 0x05 leave 0x01, whereas 0x01 and
    // 0x02 leave 0 and count as crossing.
    uint32_t all = 0x3F;
    uint32_t any = 0;
    for (int corner = 0; corner < 8; ++corner) {
        // The three bits of the corner number choose low or high per axis: corner 5 (binary 101)
        // takes high x, low y and high z.
        const float x = centre.x + ((corner & 1) ? high.x : low.x);
        const float y = centre.y + ((corner & 2) ? high.y : low.y);
        const float z = centre.z + ((corner & 4) ? high.z : low.z);
        const uint32_t code = Outcode(m.m[0][0] * x + m.m[0][1] * y + m.m[0][2] * z + m.m[0][3],
                                      m.m[1][0] * x + m.m[1][1] * y + m.m[1][2] * z + m.m[1][3],
                                      m.m[2][0] * x + m.m[2][1] * y + m.m[2][2] * z + m.m[2][3],
                                      m.m[3][0] * x + m.m[3][1] * y + m.m[3][2] * z + m.m[3][3]);
        all &= code;
        any |= code;
    }
    if (all) return 2;
    return any ? 1 : 0;
}

} // namespace

CTransformLibrary::Stack::Stack() : entries(AllocAlignedArray<CMatrix>(kStackDepth)) {}

CTransformLibrary::Stack::~Stack() { FreeAlignedBlock(entries); }

CTransformLibrary::CTransformLibrary(const std::string& workPath) {
    ProbeProcessor();
    m_module = LoadGraphicsLibrary(workPath + "3DidUZI.dll");
    TraceWarning("FPU Transform release library loaded.\n");
    if (!m_module) throw CDXException("Can't load 3D transform library.\n");
    auto getPipeline = reinterpret_cast<GetTLPipelineExport>(GetGraphicsLibraryExport(m_module, "GetTLPipeline"));
    if (!getPipeline) {
        // A destructor does not run for an object whose constructor throws, so the module has to
        // be released here by hand.
        FreeGraphicsLibrary(m_module);
        m_module = nullptr;
        throw CDXException("Loaded 3D transform library have no function \"GetTLPipeline\".\n");
    }
    TraceWarning("Acquiring geometry processor from transform library.\n");
    m_pipeline = getPipeline();
}

CTransformLibrary::CTransformLibrary(ITLPipeline* pipeline) : m_pipeline(pipeline) { ProbeProcessor(); }

CTransformLibrary::~CTransformLibrary() {
    // The pipeline is not the library's to release.
    m_pipeline = nullptr;
    FreeGraphicsLibrary(m_module);
    m_module = nullptr;
}

void CTransformLibrary::PushMultiplied(const CMatrix& matrix, int32_t stack) {
    if (!ValidStack(stack)) return;
    Stack& s = m_stacks[stack];
    // With 18 pushes the count reaches 18 while entry 15 stays the top; two pops bring it back to
    // 16 with that same entry on top, and the next pop uncovers entry 14.
    if (s.count >= kStackDepth) {
        TraceWarning("CTransformLibrary::PushMultiplied.\n Stack %d is full.\n", stack);
        ++s.count;
        return;
    }
    if (s.count == 0) {
        s.entries[0] = matrix;
    } else {
        CMatrix::Multiply(s.entries[s.count], s.entries[s.count - 1], matrix);
    }
    ++s.count;
}

void CTransformLibrary::Pop(int32_t stack) {
    if (ValidStack(stack) && m_stacks[stack].count > 0) --m_stacks[stack].count;
}

// The reference points into the stack's own storage, so a pop followed by a push overwrites the
// matrix it refers to; copy it if it must survive that.
const CMatrix& CTransformLibrary::GetTop(int32_t stack) const {
    if (!ValidStack(stack) || m_stacks[stack].count <= 0) return kIdentity;
    const Stack& s = m_stacks[stack];
    return s.entries[(s.count < kStackDepth ? s.count : kStackDepth) - 1];
}

int32_t CTransformLibrary::GetCount(int32_t stack) const { return ValidStack(stack) ? m_stacks[stack].count : 0; }

void CTransformLibrary::Clear(int32_t stack) {
    if (ValidStack(stack)) m_stacks[stack].count = 0;
}

int CTransformLibrary::ClassifyBox(const CBoundingVolume* volume) const {
    if (!volume) return 1;
    const CMatrix& m = GetTop(kClipStack);
    // The cube around the radius first, then the box; the first form that
    // decides gives the answer.
    if (volume->flags & CBoundingVolume::kRadiusValid) {
        // An answer of 1 is not final here: the cube can cross a plane that the tighter box does
        // not reach, so the box gets a chance to settle it.
        const float r = volume->radius;
        const int answer = ClassifyCorners(m, volume->centre, CVector(-r, -r, -r), CVector(r, r, r));
        if (answer != 1) return answer;
    }
    if (volume->flags & CBoundingVolume::kBoxValid) {
        const int answer = ClassifyCorners(m, volume->centre, volume->boxMin, volume->boxMax);
        if (answer != 1) return answer;
    }
    return 1;
}

// Every row is scaled by the sine of the half angle instead of dividing by it, which the later
// divide by w cancels. At 90 degrees and aspect 4/3 the visible edges lie at x = z and y = 0.75 z.
// The far distance must differ from the near one.
void CTransformLibrary::MakeProjection(CMatrix& out, float fieldOfView, float aspect, float nearClip,
                                       float farClip) {
    out = CMatrix();
    const float c = std::cos(fieldOfView * 0.5f);
    const float s = std::sin(fieldOfView * 0.5f);
    out.m[0][0] = c;
    out.m[1][1] = c * aspect;
    out.m[2][2] = s * farClip / (farClip - nearClip);
    // Makes depth 0 at the near distance and equal to w at the far one. With near 1 and far 101,
    // leaving out the common sine, z becomes 1.01 z - 1.01: 0 at 1 and 101 at 101.
    out.m[2][3] = -nearClip * out.m[2][2];
    out.m[3][2] = s;
}

void CTransformLibrary::MakeViewport(CMatrix& out, const platform::Rect& viewport) {
    out = CMatrix();
    // Integer halves, as the device's viewport has whole pixels.
    const int32_t halfWidth = static_cast<int32_t>((int64_t(viewport.right) - viewport.left) >> 1);
    const int32_t halfHeight = static_cast<int32_t>((int64_t(viewport.bottom) - viewport.top) >> 1);
    out.m[0][0] = out.m[0][3] = static_cast<float>(halfWidth);
    out.m[1][3] = static_cast<float>(halfHeight);
    out.m[1][1] = -static_cast<float>(halfHeight);
    out.m[2][2] = out.m[3][3] = 1.0f;
}

// On the screen stacks this cancels the minus in the viewport's y row, so y grows downwards there.
void CTransformLibrary::MakeAxisFlip(CMatrix& out) {
    out = CMatrix::Identity();
    out.m[1][1] = -1.0f;
}

void CTransformLibrary::MakeViewMatrix(CMatrix& out, const CWorldObject& object) {
    const CQuaternion& q = object.LocalOrientation();
    const CVector& p = object.LocalPosition();
    const CVector axes[3] = {q.GetAxisX(), q.GetAxisY(), q.GetAxisZ()};
    out = CMatrix();
    for (int row = 0; row < 3; ++row) {
        out.m[row][0] = axes[row].x;
        out.m[row][1] = axes[row].y;
        out.m[row][2] = axes[row].z;
        // Moves the object's position to the origin: with unrotated axes and position (10, 0, 0),
        // the point (12, 0, 0) comes out at x = 2.
        out.m[row][3] = -axes[row].Dot(p);
    }
    out.m[3][3] = 1.0f;
}

void CTransformLibrary::MakeShadowMatrix(CMatrix& out, const CVector& d) {
    // Turn the direction about the vertical axis onto the x axis side, then
    // project along it onto z = 0.
    const float horizontal = std::sqrt(d.x * d.x + d.y * d.y);
    float angle = 0.0f;
    CVector axis(0.0f, 0.0f, 1.0f);
    // A vertical direction has no heading; skipping the division leaves the angle at 0 and avoids
    // 0 / 0.
    if (horizontal > 0.0f) {
        angle = std::acos(ClampUnit(d.x / horizontal));
        // acos gives only 0 to pi and loses the side, so the sign of y selects which way to turn.
        if (d.y / horizontal > 0.0f) axis.z = -1.0f;
    }
    CQuaternion q;
    q.SetAxisAngle(axis, angle);
    const CVector v = q.Vec();
    // Rotates the direction by the quaternion, written out in vector form; it relies on a unit
    // quaternion.
    const CVector turned = d * (q.w * q.w - v.LengthSquared()) + v * (2.0f * v.Dot(d)) + v.Cross(d) * (2.0f * q.w);
    out = CMatrix::Identity();
    out.m[2][2] = 0.0f;
    // A horizontal direction casts no shadow onto the plane: keep the plain
    // drop onto it rather than dividing by zero.
    if (turned.z != 0.0f) {
        // The shear shifts a point in proportion to its height. For direction (3, 0, -1) the
        // factor is 3, so a point at height 2 moves 6 along x, just where the ray meets the plane.
        out.m[0][2] = -turned.x / turned.z;
        out.m[1][2] = -turned.y / turned.z;
    }
}

void CTransformLibrary::SetupViewStacks(const ICameraClipSource& camera, const platform::Rect& viewport) {
    float nearClip = 0.0f;
    float farClip = 0.0f;
    float fieldOfView = 0.0f;
    camera.GetClipValues(nearClip, farClip, fieldOfView);
    // The aspect is the fixed standard one, whatever the shape of the viewport.
    SetupViewStacks(nearClip, farClip, fieldOfView, kStandardAspect, viewport);
}

void CTransformLibrary::SetupViewStacks(float nearClip, float farClip, float fieldOfView, float aspect,
                                        const platform::Rect& viewport) {
    CMatrix projection;
    CMatrix flip;
    CMatrix screen;
    MakeProjection(projection, fieldOfView, aspect, nearClip, farClip);
    MakeAxisFlip(flip);
    MakeViewport(screen, viewport);
    // Clearing comes first because a push on a non-empty stack multiplies; leftovers from the
    // previous setup would otherwise end up in the new products. This also discards any camera and
    // object matrices on these stacks, so they must be pushed again afterwards. The camera, world,
    // shadow and render list stacks are left alone.
    for (int32_t stack : {kProjectionStack, kAxisFlipStack, kViewportStack, kScreenStack, kScreenStack2, kClipStack,
                          kClipStack2})
        Clear(stack);
    PushMultiplied(projection, kProjectionStack);
    PushMultiplied(screen, kViewportStack);
    PushMultiplied(flip, kAxisFlipStack);
    for (int32_t stack : {kScreenStack, kScreenStack2}) {
        // Pushed in reverse of the order in which they act: the projection goes last and so
        // reaches the point first. Each screen stack ends with a count of 3 and each clip stack
        // with 2, the levels to which later pops should return.
        PushMultiplied(GetTop(kViewportStack), stack);
        PushMultiplied(GetTop(kAxisFlipStack), stack);
        PushMultiplied(GetTop(kProjectionStack), stack);
    }
    for (int32_t stack : {kClipStack, kClipStack2}) {
        PushMultiplied(GetTop(kAxisFlipStack), stack);
        PushMultiplied(GetTop(kProjectionStack), stack);
    }

    CMatrix transposed;
    const CMatrix& top = GetTop(kProjectionStack);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) transposed.m[r][c] = top.m[c][r];
    m_pipeline->SetProjection(transposed);
    m_pipeline->SetScreenSize(static_cast<float>(viewport.right - viewport.left),
                              static_cast<float>(viewport.bottom - viewport.top));
}

// On 2 neither output array is touched. When the volume is inside, the positions are in screen
// form and the codes are left unwritten; on the crossing path they are in clip form, with codes,
// and still need CompleteClipped before drawing.
int CTransformLibrary::TransformBlocks(const SVertexBlock* blocks, SVector4* out, uint8_t* codes,
                                       int32_t blockCount, const CBoundingVolume* volume) {
    const int classification = ClassifyBox(volume);
    if (classification == 2) return 2;
    if (classification == 0) {
        m_pipeline->Transform(GetTop(kScreenStack), blocks, out, blockCount);
        return 0;
    }
    return m_pipeline->TransformClip(GetTop(kClipStack), blocks, out, codes, blockCount);
}

int CTransformLibrary::TransformTerrain(const SVector4* points, SVector4* out, uint8_t* codes, int32_t count,
                                        const CBoundingVolume* volume) {
    const int classification = ClassifyBox(volume);
    if (classification == 2) return 2;
    if (classification == 0) {
        // Uses the clip stack even for a volume that is inside, unlike TransformBlocks, so terrain
        // positions need the screen mapping on both paths. The codes are not written here.
        m_pipeline->TransformTerrain(GetTop(kClipStack), points, out, count);
        return 0;
    }
    return m_pipeline->TransformTerrainClip(GetTop(kClipStack), points, out, codes, count);
}
