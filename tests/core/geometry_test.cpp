/*
 * Checks four pieces of geometry code with small hand-computed cases and seeded random input. The
 * clipping tests go through ClipFixture, which owns the buffers that ClipScreenTriangle edits in
 * place. The projection tests share one global builder: Begin hands it the fixture's arrays,
 * AddTriangle clips into them, and the arrays are read only after Finish. The zone exit tests
 * write a sample to a memory stream and read it back under two versions, cut short or as random
 * bytes, then probe its rotated rectangle.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/clip_screen_triangle.h"
#include "core/memory_stream.h"
#include "core/projected_mesh_builder.h"
#include "core/vector.h"
#include "core/zone_exit.h"

namespace {

CTLVertex Vertex(float x, float y, float z, uint32_t diffuse = 0) {
    CTLVertex v;
    v.sx = x;
    v.sy = y;
    v.sz = z;
    v.rhw = 1.0f;
    v.diffuse = diffuse;
    return v;
}

// Holds the in and out buffers of one clip call. Clip overwrites indices and both counts, so a
// fixture serves a single call.
struct ClipFixture {
    std::vector<CTLVertex> vertices;
    std::vector<uint32_t> outcodes;
    uint16_t indices[kMaxClippedIndices] = {0, 1, 2};
    int32_t indexCount = 3;
    int32_t vertexCount = 3;

    explicit ClipFixture(std::vector<CTLVertex> corners) : vertices(std::move(corners)) {
        // Outcodes are taken before the resize, so only the three corners get one. The resize then
        // leaves 29 free slots for vertices made by cuts, and 32 is passed as the capacity. The
        // 100 x 100 limits must match those in Clip.
        for (const CTLVertex& v : vertices) outcodes.push_back(ComputeOutcode(v, 100.0f, 100.0f));
        vertices.resize(32);
    }
    int Clip() {
        return ClipScreenTriangle(vertices.data(), outcodes.data(), indices, indexCount, vertexCount,
                                  static_cast<int32_t>(vertices.size()), 100.0f, 100.0f);
    }
};

TEST(ClipScreenTriangle, CommonOutcodeRejects) {
    // The third corner lies exactly on x = 0 and the triangle is still rejected, so touching the
    // left edge does not make it visible.
    ClipFixture f({Vertex(-5, 10, 0.5f), Vertex(-1, 50, 0.5f), Vertex(0, 90, 0.5f)});
    EXPECT_EQ(f.Clip(), -1);
    EXPECT_EQ(f.indexCount, 0);
}

TEST(ClipScreenTriangle, InsideIsUnchanged) {
    // Corners at x = 100, y = 100 and z = 1 sit exactly on the limits and still count as inside. A
    // result of 0 means nothing was cut.
    ClipFixture f({Vertex(10, 10, 0.5f), Vertex(100, 10, 0.5f), Vertex(10, 100, 1.0f)});
    EXPECT_EQ(f.Clip(), 0);
    EXPECT_EQ(f.indexCount, 3);
    EXPECT_EQ(f.vertexCount, 3);
    EXPECT_EQ(f.indices[0], 0);
    EXPECT_EQ(f.indices[2], 2);
}

TEST(ClipScreenTriangle, RightEdgeCrossingGivesAQuadWithByteInterpolatedColours) {
    // The edge from corner 0 to 1 meets x = 100 at t = 90/140 and becomes vertex 3. The edge from
    // 1 to 2 meets it at t = 50/140 and becomes vertex 4. Corner 1 drops out, leaving the polygon
    // 0, 3, 4, 2, which is indexed as a fan around corner 0.
    ClipFixture f({Vertex(10, 10, 0.5f, 0), Vertex(150, 10, 0.5f, 0xFF8040C8), Vertex(10, 50, 0.5f, 0)});
    EXPECT_EQ(f.Clip(), 1);
    ASSERT_EQ(f.indexCount, 6);
    ASSERT_EQ(f.vertexCount, 5);
    EXPECT_EQ(std::vector<uint16_t>(f.indices, f.indices + 6), (std::vector<uint16_t>{0, 3, 4, 0, 4, 2}));
    for (int i : {3, 4}) {
        EXPECT_FLOAT_EQ(f.vertices[i].sx, 100.0f);
        // Each byte: start + round(t x (end - start)), t = 9/14 and 5/14.
        EXPECT_EQ(f.vertices[i].diffuse, 0xA4522981u) << i;
    }
    EXPECT_FLOAT_EQ(f.vertices[4].sy, 10.0f + 40.0f * (50.0f / 140.0f));
}

TEST(ClipScreenTriangle, NearPlaneAndCornerCuts) {
    // One corner behind the viewer and one past the bottom-right corner.
    ClipFixture f({Vertex(50, 50, -1.0f), Vertex(150, 150, 0.5f), Vertex(20, 60, 0.5f)});
    EXPECT_EQ(f.Clip(), 1);
    ASSERT_GE(f.indexCount, 3);
    for (int32_t i = 0; i < f.indexCount; ++i) {
        const CTLVertex& v = f.vertices[f.indices[i]];
        // Only the limits this triangle crosses are checked: right, bottom and near. The small
        // tolerances allow for float rounding at the cuts.
        EXPECT_LE(v.sx, 100.0f + 1e-3f);
        EXPECT_LE(v.sy, 100.0f + 1e-3f);
        EXPECT_GE(v.sz, -1e-6f);
    }
}

TEST(ClipScreenTriangle, RandomTrianglesStayInBounds) {
    std::mt19937 random(7);
    // The range reaches 80 past the screen on both sides, so the rounds mix inside, outside and
    // crossing corners. The fixed seed repeats the same sequence on each run.
    std::uniform_real_distribution<float> coordinate(-80.0f, 180.0f);
    std::uniform_real_distribution<float> depth(-0.5f, 1.5f);
    for (int round = 0; round < 2000; ++round) {
        ClipFixture f({Vertex(coordinate(random), coordinate(random), depth(random)),
                       Vertex(coordinate(random), coordinate(random), depth(random)),
                       Vertex(coordinate(random), coordinate(random), depth(random))});
        int result = f.Clip();
        ASSERT_GE(result, -1);
        // Bounds here means buffer bounds: the index count fits the array and forms whole
        // triangles, and no index points past the vertices in use. Coordinates are not checked.
        ASSERT_LE(f.indexCount, kMaxClippedIndices);
        ASSERT_EQ(f.indexCount % 3, 0);
        for (int32_t i = 0; i < f.indexCount; ++i) ASSERT_LT(f.indices[i], f.vertexCount);
    }
}

// Projector over the square [0, 8] x [0, 8] of the ground, looking down.
class ProjectedMeshTest : public ::testing::Test {
protected:
    // Maps the ground so that u = x / 8 and v = y / 8; the point (4, 1) gets u = 0.5. The builder
    // outlives the fixture whose arrays it is given, so each test calls Finish before it ends.
    void Begin() {
        float projector[3][4] = {};
        // Column 0: A = (0, 8, 0); column 2: B = (8, 0, 0); column 3: T = origin.
        projector[1][0] = 8.0f;
        projector[0][2] = 8.0f;
        GetProjectedMeshBuilder().Begin(&positions, &texCoords, &indices, projector, CVector(0, 0, -2),
                                        CVector(0, 0, 10), 10.0f);
    }
    // Positions are stored four vertices to a block, with separate x, y and z lanes, while
    // texCoords and indices have one element per vertex.
    CAlignedArray<CVertexBlock4> positions;
    CAlignedArray<CTexCoord> texCoords;
    CAlignedArray<uint16_t> indices;
};

TEST_F(ProjectedMeshTest, TriangleInsideComesOutUnchanged) {
    Begin();
    CProjectedMeshBuilder& builder = GetProjectedMeshBuilder();
    builder.Reserve(4);
    builder.AddTriangle(CVector(1, 1, 0), CVector(4, 1, 0), CVector(1, 6, 0));
    EXPECT_EQ(builder.GetVertexCount(), 3);
    builder.Finish();
    // Three vertices round up to one block of four lanes; the other two arrays stay at three
    // elements.
    ASSERT_EQ(positions.GetSize(), 1);
    ASSERT_EQ(texCoords.GetSize(), 3);
    ASSERT_EQ(indices.GetSize(), 3);
    EXPECT_EQ(positions[0].x[1], 4.0f);
    EXPECT_EQ(positions[0].y[2], 6.0f);
    EXPECT_EQ(texCoords[1].u, 0.5f);
    EXPECT_EQ(texCoords[2].v, 0.75f);
    EXPECT_EQ(positions[0].x[3], 1.0f) << "padded with vertex 0";
}

TEST_F(ProjectedMeshTest, TriangleAcrossUOneIsCutExactlyThere) {
    Begin();
    CProjectedMeshBuilder& builder = GetProjectedMeshBuilder();
    // The cuts fall halfway along both crossing edges, at (8, 1) and (8, 3). The remaining quad
    // becomes two triangles with unshared vertices, hence a count of 6.
    builder.AddTriangle(CVector(4, 1, 0), CVector(12, 1, 0), CVector(4, 5, 0));
    ASSERT_EQ(builder.GetVertexCount(), 6) << "two corners inside: two triangles";
    builder.Finish();
    int atEdge = 0;
    for (int32_t i = 0; i < texCoords.GetSize(); ++i) {
        EXPECT_LE(texCoords[i].u, 1.0f);
        // The comparison is exact on purpose: a cut vertex must land on u = 1 itself, not near it.
        // At least two are expected, one per cut edge.
        if (texCoords[i].u == 1.0f) ++atEdge;
    }
    EXPECT_GE(atEdge, 2);

    // A second Begin on the same arrays starts the count again: 3 is expected below, not 9.
    Begin();
    builder.AddTriangle(CVector(12, 1, 0), CVector(4, 1, 0), CVector(12, 5, 0));
    EXPECT_EQ(builder.GetVertexCount(), 3) << "one corner inside: one triangle";
    builder.Finish();
}

TEST_F(ProjectedMeshTest, BehindThePlaneOrOutsideIsDropped) {
    Begin();
    CProjectedMeshBuilder& builder = GetProjectedMeshBuilder();
    // The plane passes 3.3 above the reference point: z <= 13.3 is kept.
    EXPECT_NEAR(builder.PlaneDistance(CVector(0, 0, 13.3f)), 0.0f, 1e-5f);
    // This triangle lies over the square, so only the plane can drop it, z = 20 being above 13.3.
    // The next one is below the plane but has negative u and v throughout.
    builder.AddTriangle(CVector(1, 1, 20), CVector(4, 1, 20), CVector(1, 4, 20));
    builder.AddTriangle(CVector(-5, -5, 0), CVector(-1, -5, 0), CVector(-5, -1, 0));
    EXPECT_EQ(builder.GetVertexCount(), 0);
    builder.Finish();
    EXPECT_EQ(positions.GetSize(), 0);
}

TEST_F(ProjectedMeshTest, SphereReach) {
    Begin();
    const CProjectedMeshBuilder& builder = GetProjectedMeshBuilder();
    EXPECT_TRUE(builder.SphereTouches(CVector(4, 4, 0), 1.0f));
    EXPECT_TRUE(builder.SphereTouches(CVector(-1, 4, 0), 2.0f));
    // A radius of 2 around x = -3 reaches only x = -1, short of the square. Around x = -1 the same
    // radius reaches x = 1 and touches it.
    EXPECT_FALSE(builder.SphereTouches(CVector(-3, 4, 0), 2.0f));
    EXPECT_FALSE(builder.SphereTouches(CVector(100, 100, 0), 1.0f));
    // The local reference is const, so Finish goes through the accessor again.
    GetProjectedMeshBuilder().Finish();
}

TEST(PadVertexBlocks, FiveVerticesGiveTwoBlocksPaddedWithVertexZero) {
    CAlignedArray<CVertexBlock4> positions;
    // Three blocks hold twelve numbered lanes. Five vertices need two, so the third block must go.
    // Lane 0 of block 1 is vertex 4 and stays, while lanes 1 to 3 held 5 to 7 and must become
    // vertex 0, which is (0, 100, 200).
    positions.SetSize(3);
    for (int32_t b = 0; b < 3; ++b)
        for (int lane = 0; lane < 4; ++lane) {
            positions[b].x[lane] = static_cast<float>(b * 4 + lane);
            positions[b].y[lane] = 100.0f + static_cast<float>(b * 4 + lane);
            positions[b].z[lane] = 200.0f + static_cast<float>(b * 4 + lane);
        }
    PadVertexBlocks(positions, 5);
    ASSERT_EQ(positions.GetSize(), 2);
    EXPECT_EQ(positions[1].x[0], 4.0f);
    for (int lane = 1; lane < 4; ++lane) {
        EXPECT_EQ(positions[1].x[lane], 0.0f);
        EXPECT_EQ(positions[1].y[lane], 100.0f);
        EXPECT_EQ(positions[1].z[lane], 200.0f);
    }
}

CZoneExit SampleExit() {
    CZoneExit exit;
    for (int i = 0; i < 5; ++i) exit.carried[i] = i + 1;
    exit.x0 = 0;
    exit.y0 = 0;
    exit.x1 = 10;
    exit.y1 = 2;
    exit.name = "gate";
    exit.values[0] = 7;
    exit.values[1] = 8;
    exit.flag = 1;
    exit.lastValue = 9;
    exit.angle = kHalfPi;
    return exit;
}

TEST(ZoneExit, StreamFormByVersion) {
    CZoneExit exit = SampleExit();
    CMemoryStream stream;
    exit.Write(stream);
    // The sum is 58 bytes: five carried values, four bounds, five bytes for the name, two values,
    // then flag, lastValue and angle.
    EXPECT_EQ(stream.GetSize(), 5 * 4 + 4 * 4 + 5 + 2 * 4 + 1 + 4 + 4);

    stream.Seek(0);
    stream.SetVersion(104);
    CZoneExit back;
    ASSERT_TRUE(back.Read(stream));
    EXPECT_EQ(back.name, "gate");
    EXPECT_EQ(back.carried[4], 5);
    EXPECT_EQ(back.values[1], 8);
    EXPECT_EQ(back.flag, 1);
    EXPECT_EQ(back.lastValue, 9);
    EXPECT_EQ(back.angle, kHalfPi);

    stream.Seek(0);
    stream.SetVersion(103);
    CZoneExit old;
    // Non-zero values set beforehand show that Read itself clears fields which version 103 lacks.
    old.angle = 1.0f;
    old.flag = 5;
    ASSERT_TRUE(old.Read(stream));
    EXPECT_EQ(old.angle, 0.0f);
    EXPECT_EQ(old.flag, 0);
    EXPECT_EQ(old.lastValue, 0);
    // Version 103 stops before the last nine bytes: flag (1), lastValue (4) and angle (4).
    EXPECT_EQ(stream.GetPosition(), stream.GetSize() - 9);
    EXPECT_TRUE(old.Contains(9, 1)) << "unrotated";
    // The point (5, 4) would lie in the rectangle turned by a quarter, so this also shows that the
    // angle was dropped.
    EXPECT_FALSE(old.Contains(5, 4));
}

TEST(ZoneExit, TruncatedStreamFails) {
    CZoneExit exit = SampleExit();
    CMemoryStream full;
    exit.Write(full);
    // By the sizes summed above, the cuts fall before any data, inside the third carried value,
    // one byte into the name, right after the name, and one byte into the angle.
    for (int32_t cut : {0, 10, 37, 41, 55}) {
        CMemoryStream part;
        part.Write(full.GetData(), cut);
        part.Seek(0);
        CZoneExit back;
        EXPECT_FALSE(back.Read(part)) << cut;
    }
}

TEST(ZoneExit, ReaderSurvivesRandomInput) {
    std::mt19937 random(5);
    for (int round = 0; round < 1000; ++round) {
        std::vector<uint8_t> junk(random() % 80);
        // Zeros are made more frequent than chance would give. Lengths run from 0 to 79, on both
        // sides of the 58 bytes of the sample.
        for (auto& byte : junk) byte = static_cast<uint8_t>(random() % 5 == 0 ? 0 : random());
        CMemoryStream stream;
        stream.Assign(junk.data(), static_cast<int32_t>(junk.size()));
        stream.SetVersion(round % 2 ? 103 : 104);
        CZoneExit exit;
        // Failure is an accepted result here; a successful read must not have moved past the end.
        if (exit.Read(stream)) {
            EXPECT_LE(stream.GetPosition(), stream.GetSize());
        }
    }
}

TEST(ZoneExit, ContainsWithRotation) {
    // After the turn it covers x from 4 to 6 and y from -4 to 6, so (5.9, -3.5) is inside and (7,
    // 1) is not.
    CZoneExit exit = SampleExit();  // 10 x 2 centred on (5, 1), turned a quarter
    EXPECT_TRUE(exit.Contains(5, 1));
    EXPECT_TRUE(exit.Contains(5, 5.5f));
    EXPECT_TRUE(exit.Contains(5.9f, -3.5f));
    EXPECT_FALSE(exit.Contains(9, 1)) << "inside the unturned rectangle only";
    EXPECT_FALSE(exit.Contains(7, 1));

    exit.angle = 0.0f;
    EXPECT_TRUE(exit.Contains(0, 0)) << "bounds included";
    EXPECT_TRUE(exit.Contains(10, 2));
    EXPECT_FALSE(exit.Contains(10.01f, 2));
    // The name alone marks an exit as disabled.
    exit.name = "none";
    EXPECT_TRUE(exit.IsDisabled());
}

} // namespace
