/*
 * Checks how the transform library builds its matrices, keeps its matrix stacks and picks the
 * pipeline operation a transform needs. Static builders are compared with hand-written matrices or
 * by sending points through them. View-dependent tests start from StandardView, whose constructor
 * fills the stacks; ClassifyBox then answers 0 for inside, 1 for crossing and 2 for outside, and
 * the transform calls choose their operation by that answer. RecordingPipeline keeps what reached
 * it, so a test can compare the matrix with a stack top. Points are columns, so the rightmost
 * matrix of a product acts first.
 */
#include "gfx/transform_library.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/quaternion.h"
#include "core/world_object.h"
#include "gfx/graphics_library.h"
#include "transform_test_support.h"

using gfx_test::ExpectMatrixNear;
using gfx_test::FakeCamera;
using gfx_test::Product;

namespace {

// Half the angle is 45 degrees, where sine and cosine agree, so the side planes of this view are
// |x| = z.
constexpr float kRightAngleFov = 1.5707964f;  // 90 degrees

// A pipeline that records its calls and answers a set classification.
class RecordingPipeline final : public ITLPipeline {
public:
    struct Call {
        std::string op;
        CMatrix matrix;
        int32_t count = 0;
    };
    std::vector<Call> calls;
    // Returned by the operations that have a result, except TransformParticles, which gives a
    // fixed 0.
    int answer = 1;
    CMatrix projection;
    float width = 0.0f, height = 0.0f;

    void SetScreenSize(float w, float h) override {
        width = w;
        height = h;
    }
    void SetLight(CLight*) override {}
    void SetAmbient(float, float, float) override {}
    void SetProjection(const CMatrix& transposed) override { projection = transposed; }
    void SetFogRange(float, float) override {}
    void ComputeBounds(CBoundingVolume&, const SVertexBlock*, int32_t) override {}
    // The buffers are neither read nor written, here or in the operations below, so a test may
    // pass uninitialised output arrays.
    int TransformPointsClip(const CMatrix& m, const CVector*, SVector4*, uint8_t*, int32_t n) override {
        calls.push_back({"TransformPointsClip", m, n});
        return answer;
    }
    int TransformClip(const CMatrix& m, const SVertexBlock*, SVector4*, uint8_t*, int32_t n) override {
        calls.push_back({"TransformClip", m, n});
        return answer;
    }
    void TransformPoints(const CMatrix& m, const CVector*, SVector4*, int32_t n) override {
        calls.push_back({"TransformPoints", m, n});
    }
    int Transform(const CMatrix& m, const SVertexBlock*, SVector4*, int32_t n) override {
        calls.push_back({"Transform", m, n});
        return answer;
    }
    int TransformTerrainClip(const CMatrix& m, const SVector4*, SVector4*, uint8_t*, int32_t n) override {
        calls.push_back({"TransformTerrainClip", m, n});
        return answer;
    }
    int TransformTerrain(const CMatrix& m, const SVector4*, SVector4*, int32_t n) override {
        calls.push_back({"TransformTerrain", m, n});
        return answer;
    }
    int TransformParticles(const CMatrix&, const SParticleRecord*, CTLVertex*, uint8_t*, int32_t) override {
        return 0;
    }
    void ProjectBlocks(const CMatrix&, const SVertexBlock*, SProjectedPoint*, int32_t,
                       const SProjectionParams*) override {}
    void CompleteClipped(CTLVertex*, int32_t) override {}
    void PostPass(CTLVertex*, int32_t) override {}
    void ClipTriangles(CTLVertex*, const uint8_t*, const uint16_t*, uint16_t*, int32_t&, int32_t&) override {}
    void LightVertices(const SVertexBlock*, const SVertexBlock*, uint32_t*, const SLightingPair*, int32_t,
                       CLight* const*, int32_t, const float*) override {}
};

struct Placed : CWorldObject {
    int Create() override { return 1; }
    void Destroy() override {}
    const char* GetClassName() const override { return "Placed"; }
    int32_t GetClassId() const override { return 0; }
};

// The offset goes into the fourth column because points are columns: Translation(1, 2, 3) takes
// (0, 0, 0) to (1, 2, 3).
CMatrix Translation(float x, float y, float z) {
    CMatrix m = CMatrix::Identity();
    m.m[0][3] = x;
    m.m[1][3] = y;
    m.m[2][3] = z;
    return m;
}

// low and high are offsets from centre, not positions: centre z 50 with -1 and 1 spans 49 to 51.
// The radius takes no part unless a test adds its flag.
CBoundingVolume Box(const CVector& centre, const CVector& low, const CVector& high) {
    CBoundingVolume v;
    v.flags = CBoundingVolume::kBoxValid;
    v.centre = centre;
    v.boxMin = low;
    v.boxMax = high;
    return v;
}

// A library whose stacks show the standard view: camera at the origin looking
// along +z, near 1, far 100, 90 degrees, 800 x 600.
struct StandardView {
    StandardView() : library(&pipeline) {
        library.SetupViewStacks(FakeCamera(1.0f, 100.0f, kRightAngleFov), platform::Rect{0, 0, 800, 600});
    }
    // Has to stay above library: members are built in this order and destroyed in reverse, so the
    // pipeline exists before its address is handed over and outlives its user.
    RecordingPipeline pipeline;
    CTransformLibrary library;
};

} // namespace

// Depth after the divide is f(z - n) / ((f - n)z), as w is s times z. With n = 2 and f = 250 this
// gives 0 at z = 2 and 250 * 248 / (248 * 250) = 1 at z = 250.
TEST(TransformLibrary, ProjectionMapsNearAndFarToDepthZeroAndOne) {
    const float a = 1.2f, r = 1.3333334f, n = 2.0f, f = 250.0f;
    CMatrix m;
    CTransformLibrary::MakeProjection(m, a, r, n, f);
    const float c = std::cos(a / 2), s = std::sin(a / 2);
    CMatrix expected;
    expected.m[0][0] = c;
    expected.m[1][1] = c * r;
    // With a tolerance of 0 the order of operations matters: s * (f / (f - n)) is equal on paper
    // but may round to another float.
    expected.m[2][2] = s * f / (f - n);
    expected.m[2][3] = -n * expected.m[2][2];
    expected.m[3][2] = s;
    ExpectMatrixNear(m, expected, 0.0f);
    for (float depth : {n, f}) {
        const SVector4 p = gfx_test::Apply(m, 0.0f, 0.0f, depth);
        EXPECT_NEAR(p.z / p.w, depth == n ? 0.0f : 1.0f, 1e-6f);
    }
}

TEST(TransformLibrary, ViewportUsesIntegerHalvesAndIgnoresTheCorner) {
    CMatrix m;
    // The odd width shows the integer division: 801 / 2 is 400, where a float half would be 400.5.
    CTransformLibrary::MakeViewport(m, platform::Rect{0, 0, 801, 600});
    EXPECT_EQ(m.m[0][0], 400.0f);
    EXPECT_EQ(m.m[0][3], 400.0f);
    EXPECT_EQ(m.m[1][1], -300.0f);
    EXPECT_EQ(m.m[1][3], 300.0f);
    EXPECT_EQ(m.m[2][2], 1.0f);
    EXPECT_EQ(m.m[3][3], 1.0f);
    CMatrix shifted;
    // The same 801 x 600 size moved by (100, 50), so an exactly equal matrix proves that the
    // corner does not enter.
    CTransformLibrary::MakeViewport(shifted, platform::Rect{100, 50, 901, 650});
    ExpectMatrixNear(shifted, m, 0.0f);

    CMatrix flip;
    CTransformLibrary::MakeAxisFlip(flip);
    CMatrix expected = CMatrix::Identity();
    expected.m[1][1] = -1.0f;
    ExpectMatrixNear(flip, expected, 0.0f);
}

TEST(TransformLibrary, ViewMatrixIsTheInversePlacement) {
    Placed camera;
    camera.LocalPosition() = CVector(3.0f, -4.0f, 5.0f);
    camera.LocalOrientation() = CQuaternion::FromAxisAngle(CVector(0.3f, -0.2f, 1.0f), 0.7f);
    CMatrix view;
    CTransformLibrary::MakeViewMatrix(view, camera);
    // The camera's own position goes to the origin and a point along its
    // local axes to the matching view axis.
    const SVector4 origin = gfx_test::Apply(view, 3.0f, -4.0f, 5.0f);
    EXPECT_NEAR(origin.x, 0.0f, 1e-5f);
    EXPECT_NEAR(origin.y, 0.0f, 1e-5f);
    EXPECT_NEAR(origin.z, 0.0f, 1e-5f);
    EXPECT_EQ(origin.w, 1.0f);
    // Checks the rotation: seven units along the turned z axis must come out as (0, 0, 7).
    // Applying the orientation instead of its inverse would leave x and y away from zero.
    const CVector ahead = camera.LocalPosition() + camera.LocalOrientation().GetAxisZ() * 7.0f;
    const SVector4 p = gfx_test::Apply(view, ahead.x, ahead.y, ahead.z);
    EXPECT_NEAR(p.x, 0.0f, 1e-5f);
    EXPECT_NEAR(p.y, 0.0f, 1e-5f);
    EXPECT_NEAR(p.z, 7.0f, 1e-5f);
}

// The matrix sends (x, y, z) to (x + m02 z, y + m12 z, 0). In these cases m02 is the horizontal
// length of the direction over its drop, so (0, -2, -1) gives 2 / 1 = 2 and a point at height 3
// lands 6 units along x.
TEST(TransformLibrary, ShadowMatrixProjectsAlongTheTurnedDirection) {
    struct Case {
        CVector direction;
        float m02, m12;
    };
    // (0, 1, -1) is turned onto the x side first; straight down drops points
    // without a shear.
    for (const Case& c : {Case{CVector(1.0f, 0.0f, -1.0f), 1.0f, 0.0f}, Case{CVector(0.0f, 1.0f, -1.0f), 1.0f, 0.0f},
                          Case{CVector(0.0f, -2.0f, -1.0f), 2.0f, 0.0f}, Case{CVector(0.0f, 0.0f, -1.0f), 0.0f, 0.0f}}) {
        CMatrix m;
        CTransformLibrary::MakeShadowMatrix(m, c.direction);
        CMatrix expected = CMatrix::Identity();
        expected.m[2][2] = 0.0f;
        expected.m[0][2] = c.m02;
        expected.m[1][2] = c.m12;
        ExpectMatrixNear(m, expected);
    }
}

TEST(TransformLibrary, PushMultipliesOnTheRightAndPopsBalance) {
    CTransformLibrary library(GetTLPipeline());
    EXPECT_EQ(library.GetPipeline(), GetTLPipeline());
    const CMatrix a = Translation(1.0f, 2.0f, 3.0f);
    CMatrix b = CMatrix::Identity();
    b.m[0][0] = 2.0f;
    library.PushMultiplied(a, kWorldStack);
    // The first push stores the matrix itself.
    ExpectMatrixNear(library.GetTop(kWorldStack), a, 0.0f);
    // The order shows in the translation: a times b keeps the x offset 1, whereas b times a would
    // scale it to 2.
    library.PushMultiplied(b, kWorldStack);
    EXPECT_EQ(library.GetCount(kWorldStack), 2);
    ExpectMatrixNear(library.GetTop(kWorldStack), Product(a, b), 0.0f);
    library.Pop(kWorldStack);
    ExpectMatrixNear(library.GetTop(kWorldStack), a, 0.0f);
    library.Pop(kWorldStack);
    // One pop more than there were pushes: the count must stop at 0, and an empty stack reads as
    // the identity.
    library.Pop(kWorldStack);
    EXPECT_EQ(library.GetCount(kWorldStack), 0);
    ExpectMatrixNear(library.GetTop(kWorldStack), CMatrix::Identity(), 0.0f);

    // Past the depth: counted, not stored; the pops that follow stay balanced.
    for (int i = 0; i < CTransformLibrary::kStackDepth; ++i) library.PushMultiplied(a, kShadowStack);
    const CMatrix deepest = library.GetTop(kShadowStack);
    library.PushMultiplied(b, kShadowStack);
    library.PushMultiplied(b, kShadowStack);
    EXPECT_EQ(library.GetCount(kShadowStack), CTransformLibrary::kStackDepth + 2);
    ExpectMatrixNear(library.GetTop(kShadowStack), deepest, 0.0f);
    library.Pop(kShadowStack);
    library.Pop(kShadowStack);
    // The two pops before take back the pushes that were not stored; this one removes a real
    // entry. a moves x by 1, so 16 stored levels reached 16 and 15 remain.
    library.Pop(kShadowStack);
    EXPECT_NEAR(library.GetTop(kShadowStack).m[0][3], 15.0f, 1e-4f);

    // Stack numbers outside 0..15 are ignored.
    library.PushMultiplied(a, 16);
    library.PushMultiplied(a, -1);
    EXPECT_EQ(library.GetCount(16), 0);
}

TEST(TransformLibrary, SetupFillsTheStandardStacksAndTellsThePipeline) {
    StandardView view;
    CTransformLibrary& library = view.library;
    CMatrix projection, flip, screen;
    CTransformLibrary::MakeProjection(projection, kRightAngleFov, CTransformLibrary::kStandardAspect, 1.0f, 100.0f);
    CTransformLibrary::MakeAxisFlip(flip);
    CTransformLibrary::MakeViewport(screen, platform::Rect{0, 0, 800, 600});
    ExpectMatrixNear(library.GetTop(kProjectionStack), projection);
    // Read from right to left: projection, flip, viewport. The clip stacks stop before the
    // viewport, hence two pushes there and three here.
    ExpectMatrixNear(library.GetTop(kScreenStack), Product(Product(screen, flip), projection));
    ExpectMatrixNear(library.GetTop(kScreenStack2), Product(Product(screen, flip), projection));
    ExpectMatrixNear(library.GetTop(kClipStack), Product(flip, projection));
    ExpectMatrixNear(library.GetTop(kClipStack2), Product(flip, projection));
    EXPECT_EQ(library.GetCount(kScreenStack), 3);
    EXPECT_EQ(library.GetCount(kClipStack), 2);
    // Row and column are swapped because the pipeline gets the transpose. This entry tells the two
    // apart: m[3][2] is 0.707 and m[2][3] is -0.714.
    EXPECT_EQ(view.pipeline.projection.m[2][3], projection.m[3][2]);
    EXPECT_EQ(view.pipeline.width, 800.0f);
    EXPECT_EQ(view.pipeline.height, 600.0f);
}

// A box is outside when its corners are all beyond one shared plane; corners beyond different
// planes mean crossing. The cube built from the radius is tried first, and where it crosses the
// box refines the answer.
TEST(TransformLibrary, ClassifyBoxTestsTheCubeThenTheBox) {
    StandardView view;
    const CVector one(1.0f, 1.0f, 1.0f);
    struct Case {
        const char* what;
        CBoundingVolume volume;
        int expected;
    };
    // Radius 60 about z = 50 reaches from -10 to 110, past the near plane at 1 and the far plane
    // at 100, while the box spans 49 to 51.
    CBoundingVolume both = Box(CVector(0.0f, 0.0f, 50.0f), -one, one);
    both.flags |= CBoundingVolume::kRadiusValid;
    both.radius = 60.0f;  // the cube crosses, the box is inside
    CBoundingVolume cubeOutside = Box(CVector(0.0f, 0.0f, 50.0f), -one, one);
    // Assigned rather than or-ed in, so the box flag goes away and the radius alone decides.
    cubeOutside.flags = CBoundingVolume::kRadiusValid;
    cubeOutside.centre = CVector(0.0f, 0.0f, -50.0f);
    cubeOutside.radius = 5.0f;
    // The far-plane box spans z 97 to 101, with corners on both sides of 100. The wide box has its
    // left corners beyond the left plane and its right ones beyond the right, with no plane
    // shared, hence 1. The per-axis box runs from z 3 to 7; read as positions, 0 to 4 would cross
    // the near plane.
    const Case cases[] = {
        {"behind the camera", Box(CVector(0.0f, 0.0f, -10.0f), -one, one), 2},
        {"inside", Box(CVector(0.0f, 0.0f, 50.0f), -one, one), 0},
        {"far corners beyond the far plane", Box(CVector(0.0f, 0.0f, 98.0f), -one, CVector(-0.5f, -0.5f, 3.0f)), 1},
        {"outside different planes", Box(CVector(0.0f, 0.0f, 50.0f), CVector(-1000.0f, -1.0f, -1.0f),
                                         CVector(1000.0f, 1.0f, 1.0f)),
         1},
        {"cube crosses, box inside", both, 0},
        {"cube outside", cubeOutside, 2},
        {"offsets per axis", Box(CVector(0.0f, 0.0f, 3.0f), CVector(-1.0f, -1.0f, 0.0f), CVector(1.0f, 1.0f, 4.0f)),
         0},
        {"no valid form", CBoundingVolume{}, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(view.library.ClassifyBox(&c.volume), c.expected) << c.what;
    // Without a volume the answer is crossing, which leads the transforms to the clipping
    // operations.
    EXPECT_EQ(view.library.ClassifyBox(nullptr), 1);
}

TEST(TransformLibrary, ForwardsTransformsByClassification) {
    StandardView view;
    const CMatrix screen = view.library.GetTop(kScreenStack);
    const CMatrix clip = view.library.GetTop(kClipStack);
    const CVector one(1.0f, 1.0f, 1.0f);
    const CBoundingVolume inside = Box(CVector(0.0f, 0.0f, 50.0f), -one, one);
    const CBoundingVolume outside = Box(CVector(0.0f, 0.0f, -50.0f), -one, one);
    const CBoundingVolume crossing = Box(CVector(0.0f, 0.0f, 1.0f), -one, one);
    SVertexBlock block{};
    SVector4 out[4];
    uint8_t codes[4];
    RecordingPipeline& pipeline = view.pipeline;
    // Differs from 0, 1 and 2, so the results tell a passed-on pipeline answer from the library's
    // own: an inside volume returns 0 although the pipeline said 7.
    pipeline.answer = 7;

    struct Case {
        const CBoundingVolume* volume;
        int expected;
        const char* blockOp;
        const char* terrainOp;
        // Concerns the block transform: an inside volume needs no clipping, so its vertices go
        // straight to screen coordinates.
        bool screenMatrix;
    };
    for (const Case& c : {Case{&inside, 0, "Transform", "TransformTerrain", true},
                          Case{&crossing, 7, "TransformClip", "TransformTerrainClip", false},
                          Case{nullptr, 7, "TransformClip", "TransformTerrainClip", false},
                          Case{&outside, 2, nullptr, nullptr, false}}) {
        pipeline.calls.clear();
        EXPECT_EQ(view.library.TransformBlocks(&block, out, codes, 1, c.volume), c.expected);
        EXPECT_EQ(view.library.TransformTerrain(out, out, codes, 4, c.volume), c.expected);
        if (!c.blockOp) {
            EXPECT_TRUE(pipeline.calls.empty());
            continue;
        }
        ASSERT_EQ(pipeline.calls.size(), 2u);
        EXPECT_EQ(pipeline.calls[0].op, c.blockOp);
        ExpectMatrixNear(pipeline.calls[0].matrix, c.screenMatrix ? screen : clip, 0.0f);
        EXPECT_EQ(pipeline.calls[0].count, 1);
        // The terrain transforms take the clip stack either way.
        EXPECT_EQ(pipeline.calls[1].op, c.terrainOp);
        ExpectMatrixNear(pipeline.calls[1].matrix, clip, 0.0f);
        EXPECT_EQ(pipeline.calls[1].count, 4);
    }
}

TEST(TransformLibrary, LoadsThePipelineLibraryFromTheWorkPath) {
    {
        CTransformLibrary library(std::string("C:\\Games\\Duskmoor\\"));
        EXPECT_EQ(library.GetPipeline(), GetTLPipeline());
    }
    struct Case {
        std::vector<SGraphicsLibraryEntry> libraries;
        const char* text;
    };
    // Loading can fail in two stages: no library is found, or the one found has an empty list of
    // functions.
    const Case cases[] = {
        {{}, "Can't load 3D transform library.\n"},
        {{{"3DidUZI.dll", {}}}, "Loaded 3D transform library have no function \"GetTLPipeline\".\n"},
    };
    for (const Case& c : cases) {
        SetGraphicsLibraries(c.libraries);
        try {
            CTransformLibrary library(std::string("work\\"));
            ADD_FAILURE() << "loaded without " << c.text;
        } catch (const CDXException& e) {
            EXPECT_STREQ(e.GetMessage(), c.text);
        }
        // Undone in each round, so that neither the next case nor a later test inherits the
        // replaced set.
        ResetGraphicsLibraries();
    }
}

TEST(TransformLibrary, OneCornerBeyondTheFarPlaneCrosses) {
    StandardView view;
    // Turned so that one corner of the cube points straight away from the eye.
    CMatrix turn = CMatrix::Identity();
    // 45 degrees about y and 35.26 about x, the latter being atan(1 / sqrt 2), bring a diagonal of
    // the cube onto the z axis.
    const CQuaternion q = CQuaternion::Product(CQuaternion::FromAxisAngle(CVector(1.0f, 0.0f, 0.0f), -0.61548f),
                                               CQuaternion::FromAxisAngle(CVector(0.0f, 1.0f, 0.0f), 0.785398f));
    q.ToMatrix(turn);
    view.library.PushMultiplied(turn, kClipStack);
    const CMatrix& clip = view.library.GetTop(kClipStack);
    const CVector one(1.0f, 1.0f, 1.0f);
    // The cube's centre 98.8 units ahead: only its farthest corner (1.73 out) passes 100.
    const CVector ahead = q.Conjugate().Rotate(CVector(0.0f, 0.0f, 98.8f));
    // The farthest corner reaches 98.8 + 1.73 = 100.53. The next three lie 1 / sqrt 3 = 0.58 out,
    // at 99.38, and stay in front of the far plane.
    const CBoundingVolume volume = Box(ahead, -one, one);
    int beyond = 0;
    // Bits 0, 1 and 2 of corner choose the signs of x, y and z; 5, binary 101, is (+1, -1, +1).
    for (int corner = 0; corner < 8; ++corner) {
        const CVector c = ahead + CVector(corner & 1 ? 1.0f : -1.0f, corner & 2 ? 1.0f : -1.0f,
                                          corner & 4 ? 1.0f : -1.0f);
        const SVector4 p = gfx_test::Apply(clip, c.x, c.y, c.z);
        beyond += p.z > p.w;
    }
    // Confirms the setup first: with several corners beyond, the answer 1 would not show that a
    // single one is enough.
    ASSERT_EQ(beyond, 1);
    EXPECT_EQ(view.library.ClassifyBox(&volume), 1);
}
