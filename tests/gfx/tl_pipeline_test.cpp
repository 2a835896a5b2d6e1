#include "gfx/tl_pipeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "gfx/light.h"
#include "gfx/transform_library.h"
#include "transform_test_support.h"

using gfx_test::Apply;
using gfx_test::Block;
using gfx_test::FakeCamera;
using gfx_test::Product;

namespace {

constexpr float kFov = 1.5707964f;

// A library over a pipeline of its own, set up for an 800 x 600 view from the
// origin along +z, near 1, far 100.
struct View {
    View() : pipeline(CreateTLPipeline()), library(pipeline.get()) {
        library.SetupViewStacks(FakeCamera(1.0f, 100.0f, kFov), platform::Rect{0, 0, 800, 600});
    }
    std::unique_ptr<ITLPipeline> pipeline;
    CTransformLibrary library;
};

CTLVertex ClipVertex(const SVector4& p, float tu = 0.0f, uint32_t diffuse = 0xFFFFFFFF, float tv = 0.0f) {
    CTLVertex v;
    v.sx = p.x;
    v.sy = p.y;
    v.sz = p.z;
    v.rhw = p.w;
    v.tu = tu;
    v.tv = tv;
    v.diffuse = diffuse;
    v.specular = 0xFF000000;
    return v;
}

// Clip-form vertices and codes of world points through the clip stack.
struct ClipMesh {
    ClipMesh(View& view, const std::vector<CVector>& points, const std::vector<float>& tus = {},
             const std::vector<float>& tvs = {}) {
        const CMatrix& clip = view.library.GetTop(kClipStack);
        std::vector<uint8_t> pointCodes(points.size());
        std::vector<SVector4> transformed(points.size());
        view.pipeline->TransformPointsClip(clip, points.data(), transformed.data(), pointCodes.data(),
                                           static_cast<int32_t>(points.size()));
        vertices.resize(points.size() * kClipGrowth);
        for (size_t i = 0; i < points.size(); ++i)
            vertices[i] = ClipVertex(transformed[i], tus.empty() ? 0.0f : tus[i], 0xFFFFFFFF, tvs.empty() ? 0.0f : tvs[i]);
        codes = pointCodes;
    }
    // The triangle of the first three points clipped and its new corners put
    // on the screen: the indices drawn, with the counts after the clip.
    std::vector<uint16_t> ClipFirstTriangle(View& view, int32_t& vertexCount, int32_t& indexCount) {
        const uint16_t indices[3] = {0, 1, 2};
        std::vector<uint16_t> out(3 * kClipGrowth);
        vertexCount = 3;
        indexCount = 3;
        view.pipeline->ClipTriangles(vertices.data(), codes.data(), indices, out.data(), vertexCount, indexCount);
        view.pipeline->CompleteClipped(vertices.data(), vertexCount);
        return out;
    }
    std::vector<CTLVertex> vertices;
    std::vector<uint8_t> codes;
};

} // namespace

TEST(TLPipeline, InsideBlocksMatchTheScreenMatrix) {
    View view;
    const CVector points[4] = {CVector(0.0f, 0.0f, 10.0f), CVector(-3.0f, 2.0f, 20.0f), CVector(5.0f, -4.0f, 50.0f),
                               CVector(1.0f, 1.0f, 99.0f)};
    const SVertexBlock block = Block(points);
    CBoundingVolume volume;
    view.pipeline->ComputeBounds(volume, &block, 1);
    ASSERT_EQ(view.library.ClassifyBox(&volume), 0);

    SVector4 out[4];
    uint8_t codes[4] = {9, 9, 9, 9};
    EXPECT_EQ(view.library.TransformBlocks(&block, out, codes, 1, &volume), 0);
    CMatrix projection, flip, screen;
    CTransformLibrary::MakeProjection(projection, kFov, CTransformLibrary::kStandardAspect, 1.0f, 100.0f);
    CTransformLibrary::MakeAxisFlip(flip);
    CTransformLibrary::MakeViewport(screen, platform::Rect{0, 0, 800, 600});
    const CMatrix expected = Product(Product(screen, flip), projection);
    for (int i = 0; i < 4; ++i) {
        const SVector4 p = Apply(expected, points[i].x, points[i].y, points[i].z);
        EXPECT_NEAR(out[i].x, p.x / p.w, 1e-3f);
        EXPECT_NEAR(out[i].y, p.y / p.w, 1e-3f);
        EXPECT_NEAR(out[i].z, p.z / p.w, 1e-6f);
        EXPECT_NEAR(out[i].w, 1.0f / p.w, 1e-6f);
    }
    // The centre of the view is the centre of the screen.
    EXPECT_NEAR(out[0].x, 400.0f, 1e-3f);
    EXPECT_NEAR(out[0].y, 300.0f, 1e-3f);

    // The clipping path, completed, lands on the same screen positions.
    SVector4 clipped[4];
    EXPECT_EQ(view.pipeline->TransformClip(view.library.GetTop(kClipStack), &block, clipped, codes, 1), 0);
    CTLVertex vertices[4];
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(codes[i], 0);
        vertices[i] = ClipVertex(clipped[i]);
    }
    view.pipeline->CompleteClipped(vertices, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(vertices[i].sx, out[i].x, 1e-3f);
        EXPECT_NEAR(vertices[i].sy, out[i].y, 1e-3f);
        EXPECT_NEAR(vertices[i].sz, out[i].z, 1e-6f);
        EXPECT_NEAR(vertices[i].rhw, out[i].w, 1e-6f);
    }
}

TEST(TLPipeline, ClipCodesNameEachViolatedPlane) {
    View view;
    // At depth 10 the view's half width is about 10 and half height 7.5.
    struct Case {
        CVector point;
        uint8_t code;
    };
    const Case cases[] = {
        {CVector(0.0f, 0.0f, 10.0f), 0},          {CVector(-20.0f, 0.0f, 10.0f), kClipNegX},
        {CVector(20.0f, 0.0f, 10.0f), kClipPosX}, {CVector(0.0f, 20.0f, 10.0f), kClipNegY},
        {CVector(0.0f, -20.0f, 10.0f), kClipPosY}, {CVector(0.0f, 0.0f, 0.5f), kClipNear},
        {CVector(0.0f, 0.0f, 150.0f), kClipFar},
        // Behind the eye w is negative: every side plane is violated too.
        {CVector(0.0f, 0.0f, -5.0f), kClipNegX | kClipPosX | kClipNegY | kClipPosY | kClipNear},
    };
    const CMatrix& clip = view.library.GetTop(kClipStack);
    for (const Case& c : cases) {
        SVector4 out;
        uint8_t code = 0xFF;
        const int answer = view.pipeline->TransformPointsClip(clip, &c.point, &out, &code, 1);
        EXPECT_EQ(code, c.code) << c.point.x << " " << c.point.y << " " << c.point.z;
        EXPECT_EQ(answer, c.code ? 2 : 0);
    }
    const CVector mixed[4] = {CVector(0.0f, 0.0f, 10.0f), CVector(-20.0f, 0.0f, 10.0f), CVector(0.0f, 0.0f, 10.0f),
                              CVector(0.0f, 0.0f, 10.0f)};
    const SVertexBlock block = Block(mixed);
    SVector4 out[4];
    uint8_t codes[4];
    EXPECT_EQ(view.pipeline->TransformClip(clip, &block, out, codes, 1), 1);
    EXPECT_EQ(view.pipeline->TransformClip(clip, &block, out, codes, 0), 2);
}

TEST(TLPipeline, ClipTrianglesCutsAtTheLeftEdge) {
    View view;
    // Depth 10: the left edge of the view is at x = -10. The first corner is
    // outside it, with tu running from 0 there to 1 at the right corner.
    ClipMesh mesh(view, {CVector(-20.0f, 0.0f, 10.0f), CVector(5.0f, -5.0f, 10.0f), CVector(5.0f, 5.0f, 10.0f)},
                  {0.0f, 1.0f, 1.0f});
    ASSERT_EQ(mesh.codes[0], kClipNegX);
    int32_t vertexCount = 0, indexCount = 0;
    const std::vector<uint16_t> out = mesh.ClipFirstTriangle(view, vertexCount, indexCount);
    ASSERT_GT(indexCount, 0);
    EXPECT_EQ(indexCount % 3, 0);
    EXPECT_LE(vertexCount, 3 * kClipGrowth);
    EXPECT_LE(indexCount, 3 * kClipGrowth);
    EXPECT_EQ(vertexCount, 5);  // the outside corner is replaced by two on the edge
    for (int32_t i = 0; i < indexCount; ++i) {
        ASSERT_LT(out[i], vertexCount);
        EXPECT_NE(out[i], 0) << "the outside corner is not drawn";
        const CTLVertex& v = mesh.vertices[out[i]];
        EXPECT_GE(v.sx, 0.0f);
        EXPECT_LE(v.sx, 800.0f);
        EXPECT_GE(v.sz, 0.0f);
        EXPECT_LE(v.sz, 1.0f);
    }
    // The cut corners lie on the edge, with tu interpolated along the edge
    // (x from -20 to 5 crosses -10 at 0.4).
    for (int32_t i = 3; i < vertexCount; ++i) {
        EXPECT_EQ(mesh.vertices[i].sx, 0.0f);
        EXPECT_NEAR(mesh.vertices[i].tu, 0.4f, 1e-5f);
    }
}

// A triangle across two edges of the view, in the plane of depth 10 (40
// pixels a unit there), its texture point the world point over 100. One
// edge leaves the view through the left edge beyond the top one: the corner
// made there is cut away at the top edge, not moved onto it, so
// every corner drawn keeps the texture point of the place where it lies
// (a corner moved without it stretched large figures' textures into bands).
TEST(TLPipeline, ClipTrianglesKeepTheTexturePointsWhereTheCornersLie) {
    View view;
    const std::vector<CVector> points = {CVector(-30.0f, -30.0f, 10.0f), CVector(5.0f, -2.0f, 10.0f),
                                         CVector(-2.0f, 5.0f, 10.0f)};
    std::vector<float> tus, tvs;
    for (const CVector& p : points) {
        tus.push_back(p.x / 100.0f);
        tvs.push_back(p.y / 100.0f);
    }
    ClipMesh mesh(view, points, tus, tvs);
    ASSERT_EQ(mesh.codes[0], kClipNegX | kClipPosY);
    int32_t vertexCount = 0, indexCount = 0;
    const std::vector<uint16_t> out = mesh.ClipFirstTriangle(view, vertexCount, indexCount);
    ASSERT_GT(indexCount, 0);
    for (int32_t i = 0; i < indexCount; ++i) {
        const CTLVertex& v = mesh.vertices[out[i]];
        const float x = (v.sx - 400.0f) / 40.0f, y = (v.sy - 300.0f) / 40.0f;
        EXPECT_NEAR(v.tu, x / 100.0f, 1e-4f) << "corner " << out[i] << " at " << v.sx << ", " << v.sy;
        EXPECT_NEAR(v.tv, y / 100.0f, 1e-4f) << "corner " << out[i] << " at " << v.sx << ", " << v.sy;
    }
}

TEST(TLPipeline, ClipTrianglesKeepsDropsAndCutsTheNearPlane) {
    View view;
    ClipMesh mesh(view, {CVector(-1.0f, -1.0f, 10.0f), CVector(1.0f, -1.0f, 10.0f), CVector(0.0f, 1.0f, 10.0f),
                         CVector(-1.0f, -1.0f, -10.0f), CVector(1.0f, -1.0f, -10.0f), CVector(0.0f, 1.0f, -10.0f),
                         CVector(0.0f, 0.0f, -5.0f)});
    // Inside, behind the camera, crossing the near plane, and one with an
    // index past the vertices.
    const uint16_t indices[12] = {0, 1, 2, 3, 4, 5, 0, 1, 6, 0, 1, 7};
    std::vector<uint16_t> out(12 * kClipGrowth);
    int32_t vertexCount = 7, indexCount = 12;
    view.pipeline->ClipTriangles(mesh.vertices.data(), mesh.codes.data(), indices, out.data(), vertexCount,
                                 indexCount);
    ASSERT_GE(indexCount, 6);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 1);
    EXPECT_EQ(out[2], 2);
    view.pipeline->CompleteClipped(mesh.vertices.data(), vertexCount);
    for (int32_t i = 3; i < indexCount; ++i) {
        EXPECT_NE(out[i], 6) << "the corner behind the camera is cut away";
        const CTLVertex& v = mesh.vertices[out[i]];
        EXPECT_GT(v.rhw, 0.0f);
        EXPECT_GE(v.sz, 0.0f);
        EXPECT_LE(v.sz, 1.0f);
    }
}

TEST(TLPipeline, ClipTrianglesStaysWithinTenTimesTheInput) {
    View view;
    // A fan of 60 triangles around one centre, all crossing every side of a
    // view that is far smaller than them: each would add several vertices.
    std::vector<CVector> points{CVector(0.0f, 0.0f, 10.0f)};
    for (int i = 0; i < 4; ++i)
        points.push_back(CVector(i & 1 ? 40.0f : -40.0f, i & 2 ? 40.0f : -40.0f, i & 1 ? 0.2f : 150.0f));
    ClipMesh mesh(view, points);
    std::vector<uint16_t> indices;
    for (int t = 0; t < 60; ++t) {
        indices.push_back(0);
        indices.push_back(static_cast<uint16_t>(1 + t % 4));
        indices.push_back(static_cast<uint16_t>(1 + (t + 1) % 4));
    }
    std::vector<uint16_t> out(indices.size() * kClipGrowth);
    int32_t vertexCount = static_cast<int32_t>(points.size());
    int32_t indexCount = static_cast<int32_t>(indices.size());
    view.pipeline->ClipTriangles(mesh.vertices.data(), mesh.codes.data(), indices.data(), out.data(), vertexCount,
                                 indexCount);
    EXPECT_LE(vertexCount, static_cast<int32_t>(points.size()) * kClipGrowth);
    EXPECT_GT(indexCount, 0);
    for (int32_t i = 0; i < indexCount; ++i) EXPECT_LT(out[i], vertexCount);
}

TEST(TLPipeline, PostPassFogsByViewDepth) {
    View view;
    view.pipeline->SetFogRange(20.0f, 60.0f);
    const CMatrix& screen = view.library.GetTop(kScreenStack);
    struct Case {
        float depth;
        uint32_t alphaIn;
        uint32_t alphaOut;
    };
    for (const Case& c : {Case{10.0f, 0xFF, 0xFF}, Case{40.0f, 0xFF, 0x80}, Case{40.0f, 0x80, 0x40},
                          Case{60.0f, 0xFF, 0x00}, Case{90.0f, 0xFF, 0x00}}) {
        SVector4 p;
        const CVector point(0.0f, 0.0f, c.depth);
        view.pipeline->TransformPoints(screen, &point, &p, 1);
        CTLVertex v = ClipVertex(p);
        v.specular = c.alphaIn << 24 | 0x123456;
        view.pipeline->PostPass(&v, 1);
        EXPECT_EQ(v.specular >> 24, c.alphaOut) << c.depth;
        EXPECT_EQ(v.specular & 0xFFFFFF, 0x123456u);
    }
}

TEST(TLPipeline, LightVerticesAddsAmbientEmissiveAndLights) {
    auto pipeline = CreateTLPipeline();
    const CVector positions[4] = {CVector(0.0f, 0.0f, 0.0f), CVector(0.0f, 0.0f, 5.0f), CVector(0.0f, 0.0f, 20.0f),
                                  CVector(0.0f, 0.0f, 5.0f)};
    const CVector up(0.0f, 0.0f, 1.0f);
    // Seen from position 3 the light straight above is at cos -0.5 from this normal.
    const CVector turned(0.0f, 0.866025f, -0.5f);
    const CVector normals[4] = {turned, up, up, up};
    const SVertexBlock blocks = Block(positions);
    const SVertexBlock normalBlocks = Block(normals);

    CMaterial material;
    material.Block().diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    CLight point;
    point.Place({0.4f, 0.4f, 0.4f, 0.0f}, CVector());
    point.WorldPosition() = CVector(0.0f, 0.0f, 10.0f);
    point.SetSquaredRange(100.0f, 0.01f);
    point.LightMaterial(material, 1.0f);
    CLight* lights[] = {&point};
    const float emissive[3] = {0.1f, 0.0f, 0.0f};
    pipeline->SetAmbient(0.2f, 0.2f, 0.2f);

    // Each pair writes the colour at its normal's index; the pairs name
    // normals in reverse order here.
    const SLightingPair pairs[4] = {{0, 3}, {1, 2}, {2, 1}, {3, 0}};
    uint32_t diffuse[4] = {};
    pipeline->LightVertices(&blocks, &normalBlocks, diffuse, pairs, 4, lights, 1, emissive);
    auto channel = [](uint32_t c, int shift) { return (c >> shift) & 0xFF; };
    // Position 0 at distance 10 is at the edge of the range: base only.
    EXPECT_EQ(diffuse[3], 0xFF000000u | 77u << 16 | 51u << 8 | 51u);
    // Position 1 at distance 5, facing the light: base + 0.75 x 0.4.
    EXPECT_EQ(channel(diffuse[2], 8), 128u);
    // Position 2 at distance 10 the other side: base.
    EXPECT_EQ(channel(diffuse[1], 8), 51u);
    // Position 3 at distance 5 with a normal turned away (s = -0.5): half.
    EXPECT_EQ(channel(diffuse[0], 8), 89u);

    // A scene light shining down adds its lit colour on upward normals.
    CLight sun;
    sun.PlaceDirectional({1.0f, 1.0f, 1.0f, 0.0f}, CVector(0.0f, 0.0f, -1.0f));
    sun.ObjectDirection() = CVector(0.0f, 0.0f, -1.0f);
    material.Block().diffuse = {0.5f, 0.5f, 0.5f, 0.5f};
    sun.LightMaterial(material, 1.0f);
    pipeline->SetLight(&sun);
    pipeline->LightVertices(&blocks, &normalBlocks, diffuse, pairs, 4, nullptr, 0, emissive);
    EXPECT_EQ(diffuse[3], 0x80000000u | 204u << 16 | 179u << 8 | 179u);
    EXPECT_EQ(diffuse[0], 0x80000000u | 77u << 16 | 51u << 8 | 51u);  // facing away: base
    pipeline->SetLight(nullptr);
}

TEST(TLPipeline, ComputeBoundsTakesEveryLane) {
    auto pipeline = CreateTLPipeline();
    const CVector a[4] = {CVector(1.0f, 2.0f, 3.0f), CVector(-1.0f, 0.0f, 3.0f), CVector(3.0f, 2.0f, 5.0f),
                          CVector(1.0f, 4.0f, 1.0f)};
    const CVector b[4] = {CVector(1.0f, 2.0f, 9.0f), CVector(1.0f, 2.0f, 3.0f), CVector(1.0f, 2.0f, 3.0f),
                          CVector(1.0f, 2.0f, 3.0f)};
    const SVertexBlock blocks[2] = {Block(a), Block(b)};
    CBoundingVolume volume;
    pipeline->ComputeBounds(volume, blocks, 2);
    EXPECT_EQ(volume.flags, CBoundingVolume::kRadiusValid | CBoundingVolume::kBoxValid);
    EXPECT_EQ(volume.centre, CVector(1.0f, 2.0f, 5.0f));
    EXPECT_EQ(volume.boxMin, CVector(-2.0f, -2.0f, -4.0f));
    EXPECT_EQ(volume.boxMax, CVector(2.0f, 2.0f, 4.0f));
    EXPECT_FLOAT_EQ(volume.radius, std::sqrt(20.0f));  // to (1, 4, 1)
    pipeline->ComputeBounds(volume, blocks, 0);
    EXPECT_EQ(volume.flags, 0u);
}

TEST(TLPipeline, ParticlesAreScreenSquaresAroundTheirCentre) {
    View view;
    CMatrix transposed;
    const CMatrix& clip = view.library.GetTop(kClipStack);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) transposed.m[r][c] = clip.m[c][r];
    const SParticleRecord particles[3] = {{0.0f, 0.0f, 10.0f, 1.0f}, {0.0f, 0.0f, -10.0f, 1.0f},
                                          {1000.0f, 0.0f, 10.0f, 1.0f}};
    CTLVertex v[12];
    uint8_t codes[12];
    EXPECT_EQ(view.pipeline->TransformParticles(transposed, particles, v, codes, 3), 1);
    // At depth 10 one unit is 400 x cos 45 / (10 sin 45) = 40 pixels.
    const float cx[4] = {360.0f, 440.0f, 440.0f, 360.0f};
    const float cy[4] = {260.0f, 260.0f, 340.0f, 340.0f};
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(v[k].sx, cx[k], 1e-3f);
        EXPECT_NEAR(v[k].sy, cy[k], 1e-3f);
        EXPECT_EQ(codes[k], 0);
        EXPECT_EQ(v[k].sz, v[0].sz);
    }
    EXPECT_LT(v[4].sz, 0.0f);  // behind the camera: dropped by its depth
    EXPECT_NE(codes[8] & codes[9] & codes[10] & codes[11], 0);
    EXPECT_EQ(view.pipeline->TransformParticles(transposed, particles + 1, v, codes, 2), 2);
    EXPECT_EQ(view.pipeline->TransformParticles(transposed, particles, v, codes, 1), 0);
}

TEST(TLPipeline, ProjectBlocksWritesFixedPointWithTheParameters) {
    auto pipeline = CreateTLPipeline();
    const CVector points[4] = {CVector(1.5f, -2.25f, 0.0f), CVector(0.0f, 0.0f, 7.0f), CVector(1e30f, 0.0f, 0.0f),
                               CVector(-1e30f, 0.0f, 0.0f)};
    const SVertexBlock block = Block(points);
    SProjectedPoint out[4];
    const SProjectionParams params{10.0f, 20.0f, 2.0f, 4.0f};
    pipeline->ProjectBlocks(CMatrix::Identity(), &block, out, 1, &params);
    EXPECT_EQ(out[0].x, 13 * 65536);
    EXPECT_EQ(out[0].y, 11 * 65536);
    EXPECT_EQ(out[1].x, 10 * 65536);
    EXPECT_EQ(out[2].x, INT32_MAX);
    EXPECT_EQ(out[3].x, INT32_MIN);
    pipeline->ProjectBlocks(CMatrix::Identity(), &block, out, 1, nullptr);
    EXPECT_EQ(out[0].x, 98304);
}

TEST(TLPipeline, ClipTrianglesSurvivesWildInput) {
    auto pipeline = CreateTLPipeline();
    pipeline->SetScreenSize(640.0f, 480.0f);
    std::mt19937 rng(38);
    const float specials[] = {NAN, INFINITY, -INFINITY, 0.0f, -0.0f, 1e30f, -1e30f, 1e-30f};
    for (int round = 0; round < 300; ++round) {
        const int32_t vertices = 1 + static_cast<int32_t>(rng() % 12);
        const int32_t indices = static_cast<int32_t>(rng() % 40);
        std::vector<CTLVertex> v(static_cast<size_t>(vertices) * kClipGrowth);
        std::vector<uint8_t> codes(static_cast<size_t>(vertices));
        std::uniform_real_distribution<float> coordinate(-50.0f, 50.0f);
        for (int32_t i = 0; i < vertices; ++i) {
            float* f[4] = {&v[i].sx, &v[i].sy, &v[i].sz, &v[i].rhw};
            for (float* c : f) *c = rng() % 8 ? coordinate(rng) : specials[rng() % 8];
            codes[i] = static_cast<uint8_t>(rng() & 0x3F);
        }
        std::vector<uint16_t> in(static_cast<size_t>(indices));
        for (uint16_t& i : in) i = static_cast<uint16_t>(rng() % (vertices + 2));  // some past the end
        std::vector<uint16_t> out(static_cast<size_t>(indices) * kClipGrowth + 1);
        int32_t vertexCount = vertices, indexCount = indices;
        pipeline->ClipTriangles(v.data(), codes.data(), in.data(), out.data(), vertexCount, indexCount);
        ASSERT_LE(vertexCount, vertices * kClipGrowth);
        ASSERT_GE(vertexCount, vertices);
        ASSERT_LE(indexCount, indices * kClipGrowth);
        ASSERT_EQ(indexCount % 3, 0);
        for (int32_t i = 0; i < indexCount; ++i) ASSERT_LT(out[i], vertexCount);
        pipeline->CompleteClipped(v.data(), vertexCount);
    }
}
