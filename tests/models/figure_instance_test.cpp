/*
 * Checks how a figure instance packs several named meshes into shared arrays and finds each one
 * again through its range of starts and counts. Most tests add small synthetic meshes whose values
 * reveal their origin, then add, remove, recolour or light them and read the arrays back. Screen
 * rectangles live in per-name headers, which GetMeshHeader hands out even for names that have no
 * mesh. Drawing runs a real cube over a headless device, while projection and rasterising run
 * against a recording pipeline.
 */
#include "models/figure_instance.h"

#include <gtest/gtest.h>

#include "figure_library_support.h"
#include "gfx/light.h"
#include "gfx/material.h"
#include "models/figure_data.h"

using namespace models_test;

namespace {

// A mesh whose every element tells its mesh (k) and its place (i).
struct MeshData {
    // Holds the six arrays that AddMesh takes, kept as vectors so that a test can replace one
    // before adding the mesh.
    std::vector<SVertexBlock> blocks;
    std::vector<SVertexBlock> normals;
    std::vector<STexCoord> texCoords;
    std::vector<SVertexRecord> records;
    std::vector<SLightingPair> pairs;
    std::vector<uint16_t> indices;
};

// Values are tags, not usable geometry: x is 100k + 4i + lane, so lane 3 of block 2 in mesh 3 is
// 311, and index 8 of mesh 3 is 38. Such indices may point past the mesh's records, so a test that
// follows them sets its own.
MeshData MakeMesh(int k, int blocks, int normals, int coords, int records, int pairs, int indices) {
    MeshData m;
    for (int i = 0; i < blocks; ++i) {
        SVertexBlock b{};
        for (int l = 0; l < 4; ++l) {
            b.x[l] = float(100 * k + 4 * i + l);
            b.w[l] = 1.0f;
        }
        m.blocks.push_back(b);
    }
    for (int i = 0; i < normals; ++i) {
        SVertexBlock b{};
        b.z[0] = float(k);
        m.normals.push_back(b);
    }
    for (int i = 0; i < coords; ++i) m.texCoords.push_back({float(k), float(i)});
    for (int i = 0; i < records; ++i) m.records.push_back({uint16_t(k), uint16_t(i), 0});
    for (int i = 0; i < pairs; ++i) m.pairs.push_back({uint16_t(k), uint16_t(i)});
    for (int i = 0; i < indices; ++i) m.indices.push_back(uint16_t(10 * k + i));
    return m;
}

// Passes each array with its own length, in the order AddMesh expects. Returns false when the name
// is already held.
bool Add(CFigureInstance& instance, const std::string& name, const MeshData& m) {
    return instance.AddMesh(name, m.blocks.data(), int32_t(m.blocks.size()), m.normals.data(),
                            int32_t(m.normals.size()), m.texCoords.data(), int32_t(m.texCoords.size()),
                            m.records.data(), int32_t(m.records.size()), m.pairs.data(), int32_t(m.pairs.size()),
                            m.indices.data(), int32_t(m.indices.size()));
}

} // namespace

TEST(FigureInstance, AddingKeepsMeshesInOrderAndRefusesAHeldName) {
    CFigureInstance instance(nullptr, "unit", 0.5f, 0.5f, 0.5f);
    EXPECT_EQ(instance.GetMemoryUsage(), 176);

    // A first mesh with nothing in it is held with a range of zeros.
    ASSERT_TRUE(Add(instance, "empty", MakeMesh(0, 0, 0, 0, 0, 0, 0)));
    const SMeshRange* empty = instance.FindRange("empty");
    ASSERT_NE(empty, nullptr);
    // One sum covers three unsigned fields: it is zero here when each of them is.
    EXPECT_EQ(empty->blockCount + empty->indexCount + empty->recordStart, 0u);
    EXPECT_EQ(instance.VertexBlocks().GetSize(), 0);

    ASSERT_TRUE(Add(instance, "a", MakeMesh(1, 2, 1, 3, 4, 5, 6)));
    // The refused mesh has other counts than the held one, so anything appended before the refusal
    // would change the sizes checked next.
    EXPECT_FALSE(Add(instance, "a", MakeMesh(2, 1, 1, 1, 1, 1, 3)));
    EXPECT_EQ(instance.VertexBlocks().GetSize(), 2);
    EXPECT_EQ(instance.Indices().GetSize(), 6);
    // 176 bytes for the instance itself, then element size times count for each array, then 48 for
    // each of the two meshes held, the empty one included: 544 in total.
    EXPECT_EQ(instance.GetMemoryUsage(), 176 + 64 * 2 + 64 * 1 + 8 * 3 + 6 * 4 + 4 * 5 + 2 * 6 + 48 * 2);

    std::vector<std::string> names;
    instance.GetMeshNames(names);
    // Names come back sorted, not in the order of adding: "empty" went in first.
    EXPECT_EQ(names, (std::vector<std::string>{"a", "empty"}));
}

TEST(FigureInstance, RemovingTheFirstOfThreeMovesTheOthersDown) {
    CFigureInstance instance(nullptr, "unit", 0.5f, 0.5f, 0.5f);
    ASSERT_TRUE(Add(instance, "m1", MakeMesh(1, 2, 1, 3, 4, 5, 6)));
    ASSERT_TRUE(Add(instance, "m2", MakeMesh(2, 1, 2, 1, 2, 1, 3)));
    ASSERT_TRUE(Add(instance, "m3", MakeMesh(3, 3, 1, 2, 1, 2, 9)));
    // Marks the header so the test can tell later that removing the mesh leaves its header in
    // place.
    instance.GetMeshHeader("m1").meshValue = 5;

    ASSERT_TRUE(instance.RemoveMesh("m1"));
    EXPECT_FALSE(instance.RemoveMesh("m1"));
    EXPECT_FALSE(instance.HasMesh("m1"));
    EXPECT_EQ(instance.GetMeshHeader("m1").meshValue, 5);

    const SMeshRange* m2 = instance.FindRange("m2");
    const SMeshRange* m3 = instance.FindRange("m3");
    ASSERT_TRUE(m2 && m3);
    // m2 moves to the front of every array. m3 then starts where m2 ends, so its starts equal m2's
    // counts: 1 block, 2 normal blocks, 1 coordinate, 2 records, 1 pair and 3 indices.
    EXPECT_EQ((std::vector<uint32_t>{m2->blockStart, m2->normalStart, m2->texCoordStart, m2->recordStart,
                                     m2->pairStart, m2->indexStart}),
              (std::vector<uint32_t>{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ((std::vector<uint32_t>{m3->blockStart, m3->normalStart, m3->texCoordStart, m3->recordStart,
                                     m3->pairStart, m3->indexStart}),
              (std::vector<uint32_t>{1, 2, 1, 2, 1, 3}));

    const SVertexBlock* blocks = nullptr;
    const SVertexRecord* records = nullptr;
    const uint16_t* indices = nullptr;
    int32_t blockCount = 0, indexCount = 0;
    ASSERT_TRUE(instance.GetMesh("m3", &blocks, &records, &indices, &blockCount, &indexCount));
    EXPECT_EQ(blockCount, 3);
    EXPECT_EQ(indexCount, 9);
    EXPECT_EQ(blocks[0].x[0], 300.0f);
    EXPECT_EQ(blocks[2].x[3], 311.0f);
    EXPECT_EQ(records[0].position, 3);
    // Still 10 * 3 + 8: removal moves the indices but doesn't renumber them, so they stay relative
    // to their own mesh.
    EXPECT_EQ(indices[8], 38);
    // The shared array now begins with m2's first index, 10 * 2 + 0, and holds 3 + 9 = 12 entries.
    EXPECT_EQ(instance.Indices()[0], 20);
    EXPECT_EQ(instance.Indices().GetSize(), 12);
    EXPECT_FALSE(instance.GetMesh("m1", &blocks, &records, &indices, &blockCount, &indexCount));
    // A failed lookup leaves the caller's outputs alone, so the count from m3 is still there.
    EXPECT_EQ(blockCount, 3);
}

TEST(FigureInstance, ScreenRectWidensOverDrawnMeshesFromAnInvertedStart) {
    CFigureInstance instance(nullptr, "unit", 0, 0, 0);
    instance.UpdateScreenRect();
    // Kept as a reference, so the second update below shows through it without another call.
    const platform::Rect& r = instance.GetScreenRect();
    EXPECT_EQ(std::vector<int32_t>({r.left, r.top, r.right, r.bottom}),
              std::vector<int32_t>({2000000000, 2000000000, -2000000000, -2000000000}));

    // No mesh is added; asking for a header is enough to make one that takes part in the update.
    // The result takes the smallest left and top, 5 and 20, and the largest right and bottom, 30
    // and 60. Counting the zero-width "c" would give 0, 0 and 100 instead.
    instance.GetMeshHeader("a").screenRect = {10, 20, 30, 40};
    instance.GetMeshHeader("b").screenRect = {5, 25, 15, 60};
    instance.GetMeshHeader("c").screenRect = {0, 0, 0, 100};  // empty: ignored
    instance.UpdateScreenRect();
    EXPECT_EQ(std::vector<int32_t>({r.left, r.top, r.right, r.bottom}), std::vector<int32_t>({5, 20, 30, 60}));
}

TEST(FigureInstance, ColoursAndVertexBlocks) {
    CFigureInstance instance(nullptr, "unit", 0, 0, 0);
    ASSERT_TRUE(Add(instance, "m", MakeMesh(1, 2, 3, 1, 1, 0, 0)));
    CAlignedArray<uint32_t> diffuse, specular;
    EXPECT_FALSE(instance.FillColours("none", 1, 2, diffuse, specular));
    ASSERT_TRUE(instance.FillColours("m", 0xFF102030u, 0x7F000000u, diffuse, specular));
    // Sized by normals, not positions: 3 normal blocks of four make 12 colours, where the 2 vertex
    // blocks would make 8.
    ASSERT_EQ(diffuse.GetSize(), 12);
    ASSERT_EQ(specular.GetSize(), 12);
    EXPECT_EQ(diffuse[11], 0xFF102030u);
    EXPECT_EQ(specular[0], 0x7F000000u);

    // More blocks than the mesh holds: only the mesh's count is copied.
    std::vector<SVertexBlock> many(5);
    // The marker is negative because the mesh's own x values start at 100, so a copied block can't
    // be mistaken for an old one.
    for (SVertexBlock& b : many) b.x[0] = -1.0f;
    ASSERT_TRUE(instance.SetVertexBlocks("m", many.data(), 5));
    EXPECT_EQ(instance.VertexBlocks().GetSize(), 2);
    EXPECT_EQ(instance.VertexBlocks()[1].x[0], -1.0f);
    EXPECT_FALSE(instance.SetVertexBlocks("none", many.data(), 1));
}

TEST(FigureInstance, LightingFillsTheSpecularColoursFromTheFogAndTheMaterial) {
    CFigureInstance instance(nullptr, "unit", 0, 0, 0);
    ASSERT_TRUE(Add(instance, "m", MakeMesh(1, 1, 1, 1, 1, 1, 0)));
    CMaterial material;
    material.Create();
    material.Block().emissive = {0.5f, 0.25f, 0.0f, 1.0f};
    material.Block().specular = {1.0f, 0.5f, 0.2f, 1.0f};
    CAlignedArray<uint32_t> diffuse, specular;
    EXPECT_FALSE(instance.LightMesh("none", nullptr, 0, material, 0x80, diffuse, specular));

    ASSERT_TRUE(instance.LightMesh("m", nullptr, 0, material, 0x80, diffuse, specular));
    ASSERT_EQ(specular.GetSize(), 4);
    for (uint32_t s : specular) EXPECT_EQ(s, 0x80000000u);
    // The pipeline lit the pair's normal from the emissive colour at least.
    EXPECT_GE((diffuse[0] >> 16) & 0xFF, 0x7Fu);

    material.SetFlags(material.GetFlags() | 0x10);
    ASSERT_TRUE(instance.LightMesh("m", nullptr, 0, material, 0x80, diffuse, specular));
    // With flag 0x10 the lower bytes come from the material's specular colour, cut to whole bytes:
    // 1.0 gives FF, 0.5 gives 7F and 0.2 gives 33. The top byte is still the 0x80 passed in.
    EXPECT_EQ(specular[3], 0x80FF7F33u);
}

TEST(FigureInstance, DrawsSubmitAndKeepTheScreenRectOfTheirMesh) {
    LibraryRig rig({});
    CFigureInstance instance(rig.library.get(), "cube", 0, 0, 0);
    const std::vector<uint8_t> data = TaggedData(CubeMesh(1.0f));
    SFigureLayout layout;
    ASSERT_TRUE(ParseFigureData(data.data(), data.size(), layout));
    CAlignedArray<SVertexBlock> blocks, normals;
    CAlignedArray<STexCoord> coords;
    CAlignedArray<SVertexRecord> records;
    CAlignedArray<SLightingPair> pairs;
    CAlignedArray<uint16_t> indices;
    // Turns the parsed cube into the blocks and lists that AddMesh takes, so this test draws valid
    // topology rather than tagged values.
    BlendVertexBlocks(layout, 0, 0, 0, blocks);
    CopyNormalBlocks(layout, normals);
    CopyTopology(layout, coords, records, pairs, indices);
    // Placed in front of the camera.
    for (SVertexBlock& b : blocks)
        for (float& z : b.z) z += 10.0f;
    ASSERT_TRUE(instance.AddMesh("cube", blocks.GetData(), blocks.GetSize(), normals.GetData(), normals.GetSize(),
                                 coords.GetData(), coords.GetSize(), records.GetData(), records.GetSize(),
                                 pairs.GetData(), pairs.GetSize(), indices.GetData(), indices.GetSize()));
    CAlignedArray<uint32_t> diffuse, specular;
    ASSERT_TRUE(instance.FillColours("cube", 0xFFFFFFFFu, 0xFF000000u, diffuse, specular));

    // An absent mesh draws nothing and makes no header.
    const uint32_t calls = rig.device.device.Statistics().calls;
    // An absent mesh returns 2 where a completed draw returns 1.
    EXPECT_EQ(instance.Draw("ghost", kMeshScreenBounds, diffuse, specular, 0, 0), 2);
    EXPECT_EQ(rig.device.device.Statistics().calls, calls);
    std::vector<std::string> names;
    instance.GetMeshNames(names);
    EXPECT_EQ(names.size(), 1u);

    EXPECT_EQ(instance.Draw("cube", kMeshScreenBounds, diffuse, specular, 0, 0), 1);
    // A copy, unlike the reference taken further down, so it keeps this draw's result when the
    // next draw rewrites the header.
    const platform::Rect drawn = instance.GetMeshHeader("cube").screenRect;
    EXPECT_FALSE(drawn.IsEmpty());
    EXPECT_EQ(drawn.left, rig.device.device.ScreenBounds().left);

    // Without flag 1 the rectangle is emptied.
    EXPECT_EQ(instance.Draw("cube", 0, diffuse, specular, 0, 0), 1);
    const platform::Rect& cleared = instance.GetMeshHeader("cube").screenRect;
    EXPECT_EQ(cleared.left | cleared.top | cleared.right | cleared.bottom, 0);

    // Flag 8 switches specular lighting on around a plain draw only.
    rig.device.recorder.ClearCalls();
    EXPECT_EQ(instance.Draw("cube", CFigureInstance::kSpecularFlag, diffuse, specular, 0, 0), 1);
    using platform::d3d::CallOp;
    const auto states = rig.device.recorder.Of(CallOp::SetRenderState);
    int specularSets = 0;
    for (const auto& call : states)
        if (call.args[0] == 29u) ++specularSets;
    // Two settings of the state, one on each side of the draw. Only their number is checked, not
    // the values.
    EXPECT_EQ(specularSets, 2);

    // A displacement moves the first positions only: the screen bounds shift.
    EXPECT_EQ(instance.Draw("cube", kMeshScreenBounds, diffuse, specular, 0, 0), 1);
    const platform::Rect still = instance.GetMeshHeader("cube").screenRect;
    const CVector none[1] = {{0, 0, 0}};
    // A count of zero means no displacement, even though the pointer is valid.
    EXPECT_EQ(instance.DrawDisplaced("cube", kMeshScreenBounds, diffuse, specular, {none, 0}, 0, 0), 1);
    EXPECT_EQ(instance.GetMeshHeader("cube").screenRect.right, still.right);
    // The cube's first position is on its +x face at (1, -1, 9) after the shift in depth. Pushing
    // it by 3 moves it to x = 4, beyond the old right edge, so the rectangle must widen.
    const CVector push[1] = {{3, 0, 0}};
    EXPECT_EQ(instance.DrawDisplaced("cube", kMeshScreenBounds, diffuse, specular, {push, 1}, 0, 0), 1);
    EXPECT_GT(instance.GetMeshHeader("cube").screenRect.right, still.right);
}

TEST(FigureInstance, ProjectionAndRasterisingOfAMesh) {
    PipelineScope scope;
    CFigureInstance instance(nullptr, "unit", 0, 0, 0);
    MeshData m = MakeMesh(0, 1, 1, 2, 2, 0, 3);
    // A record names a position, a normal and a coordinate. Indices 0, 1, 1 form one triangle
    // whose last two corners share record 1.
    m.records = {{0, 0, 0}, {1, 0, 1}};
    m.indices = {0, 1, 1};
    m.texCoords = {{0.5f, 1.0f}, {0.1f, 0.0f}};
    ASSERT_TRUE(Add(instance, "m", m));

    SProjectedPoint points[4] = {};
    const CVector offsets[1] = {{7, 0, 0}};
    EXPECT_EQ(instance.ProjectVertices("none", {offsets, 1}, CMatrix::Identity(), points, nullptr), 0);
    EXPECT_EQ(scope.pipeline.projectCalls, 0);
    // The displacement moves position 0 only.
    EXPECT_EQ(instance.ProjectVertices("m", {offsets, 1}, CMatrix::Identity(), points, nullptr), 4);
    ASSERT_EQ(scope.pipeline.projected.size(), 1u);
    EXPECT_EQ(scope.pipeline.projected[0].x[0], 7.0f);
    EXPECT_EQ(scope.pipeline.projected[0].x[1], 1.0f);
    EXPECT_EQ(points[1].x, 1);

    // Each triangle's corners: the projected point and the coordinate x 255.
    SFigureTriangle triangle;
    EXPECT_EQ(instance.RasterizeTriangles("none", points, triangle), 0);
    EXPECT_EQ(instance.RasterizeTriangles("m", points, triangle), 4);
    EXPECT_EQ(triangle.raster.corners[0].x, 7);
    // Coordinates round to the nearest whole number: 0.5 * 255 = 127.5 gives 128, and 0.1 * 255 =
    // 25.5 gives 26. Corner 2 reads index 1, hence record 1 with position 1 and coordinate 1.
    EXPECT_EQ(triangle.raster.corners[0].u, 128);
    EXPECT_EQ(triangle.raster.corners[0].v, 255);
    EXPECT_EQ(triangle.raster.corners[2].x, 1);
    EXPECT_EQ(triangle.raster.corners[2].u, 26);
}
