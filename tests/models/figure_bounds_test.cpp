/*
 * Checks how a figure adds its box to a larger one, has its bounds computed, projects its points
 * and hands out its triangles. Recording pipelines and processors keep what the figure passes to
 * them, so the tests compare inputs and call counts without drawing anything. Projection comes
 * before rasterizing, because RasterizeTriangles reads the points that ProjectVertices has filled
 * in.
 */
#include <gtest/gtest.h>

#include <cfloat>

#include "models/figure.h"
#include "models_test_support.h"

using models_test::PipelineScope;
using models_test::RecordingPipeline;
using models_test::TaggedQuad;
using models_test::TriangleRecorder;

namespace {

// Starts inside out, with the maxima far below the minima, so the first figure added sets all six
// bounds. A box still at its starting values shows that nothing was added.
struct Box {
    float maxX = -1e30f, maxY = -1e30f, maxZ = -1e30f;
    float minX = 1e30f, minY = 1e30f, minZ = 1e30f;
    // The three maxima come before the three minima; all six are floats, so a swap would still
    // compile.
    void ExtendBy(const CFigure& figure) { figure.ExtendBox(maxX, maxY, maxZ, minX, minY, minZ); }
};

// The box reaches 1 to either side of its centre, so it is 2 units wide.
void GiveUnitBox(CFigure& figure) {
    CBoundingVolume& b = figure.Bounds();
    b.centre = {0, 0, 0};
    b.boxMin = {-1, -1, -1};
    b.boxMax = {1, 1, 1};
}

// Unpacks with all factors at 0. A failure is recorded by the EXPECT, and the figure is returned
// all the same.
std::unique_ptr<CMorphFigure> Unpacked(const std::vector<uint8_t>& data) {
    auto figure = std::make_unique<CMorphFigure>();
    const uint8_t* cursor = data.data();
    EXPECT_TRUE(figure->Unpack(cursor, data.data() + data.size(), 0, 0, 0));
    return figure;
}

} // namespace

TEST(FigureExtendBox, IdentityPlacementMovesTheBoxByThePosition) {
    CMorphFigure figure;
    GiveUnitBox(figure);
    figure.WorldPosition() = {1, 2, 3};
    Box box;
    box.ExtendBy(figure);
    // Each bound is the position less or plus 1: x runs from 0 to 2, y from 1 to 3, z from 2 to 4.
    EXPECT_FLOAT_EQ(box.minX, 0);
    EXPECT_FLOAT_EQ(box.minY, 1);
    EXPECT_FLOAT_EQ(box.minZ, 2);
    EXPECT_FLOAT_EQ(box.maxX, 2);
    EXPECT_FLOAT_EQ(box.maxY, 3);
    EXPECT_FLOAT_EQ(box.maxZ, 4);
}

TEST(FigureExtendBox, FiguresParkedFarFromTheirParentAreLeftOut) {
    struct Case {
        float localX;
        bool extends;
    };
    // The limit is 10000 along the axis and counts as inside: 10000 still extends the box, while
    // -10000.5 is left out, so the sign doesn't matter.
    for (const Case& k : {Case{20000.0f, false}, Case{10000.0f, true}, Case{-10000.5f, false}}) {
        CMorphFigure figure;
        GiveUnitBox(figure);
        // The local position is what decides here, that is, the distance from the parent and not
        // the place in the world.
        figure.LocalPosition() = {k.localX, 0, 0};
        Box box;
        box.ExtendBy(figure);
        EXPECT_EQ(box.maxX > -1e30f, k.extends) << k.localX;
    }
}

TEST(FigureExtendBox, TurnsTheBoxWithTheWorldOrientation) {
    CMorphFigure figure;
    CBoundingVolume& b = figure.Bounds();
    // Only the centre is set. It turns from (1, 0, 0) to (0, 1, 0) and moves to (0, 1, 5), and the
    // box has no size, so its minima and maxima meet there.
    b.centre = {1, 0, 0};
    // A quarter turn about z takes x to y.
    const float h = std::sqrt(0.5f);
    figure.WorldOrientation() = {h, 0, 0, h};
    figure.WorldPosition() = {0, 0, 5};
    Box box;
    box.ExtendBy(figure);
    EXPECT_NEAR(box.minX, 0, 1e-6f);
    EXPECT_NEAR(box.maxX, 0, 1e-6f);
    EXPECT_NEAR(box.minY, 1, 1e-6f);
    EXPECT_NEAR(box.maxZ, 5, 1e-6f);
}

TEST(FigureBounds, UpdateBoundsAsksThePipelineForOwnedPositions) {
    PipelineScope scope;
    auto figure = Unpacked(TaggedQuad(1));
    // Wipes the bounds that came with the data, so the flags checked below can only stem from the
    // update.
    figure->Bounds() = CBoundingVolume();
    figure->UpdateBounds();
    EXPECT_EQ(scope.pipeline.boundsCalls, 2);
    EXPECT_EQ(figure->Bounds().flags & 3u, 3u);
    CMorphFigure empty;
    empty.UpdateBounds();
    // The figure without positions adds no call, and the count stays at 2.
    EXPECT_EQ(scope.pipeline.boundsCalls, 2);
}

TEST(FigureProjection, OffsetsMoveOnlyThePositionsTheyCover) {
    PipelineScope scope;
    modelwriter::FigureMesh mesh;
    std::vector<CVector> eight;
    for (int i = 0; i < 8; ++i) eight.emplace_back(float(i), 0, 0);
    mesh.positions = {eight};
    modelwriter::ComputeBounds(mesh);
    std::vector<uint8_t> data;
    ASSERT_TRUE(modelwriter::WriteTaggedFigure(mesh, data));
    auto figure = Unpacked(data);
    // Eight positions fill two blocks of four lanes. The three offsets cover lanes 0 to 2 of the
    // first block: point 1 goes from (1, 0, 0) to (1, 100, 0), while point 3 and the whole second
    // block stay put.
    const CVector offsets[3] = {{100, 0, 0}, {0, 100, 0}, {0, 0, 100}};
    figure->SetVertexOffsets(offsets, 3);

    RecordingPipeline pipeline;
    CTransformLibrary holder(&pipeline);
    SProjectedPoint out[8];
    const SProjectionParams params;
    EXPECT_EQ(figure->ProjectVertices(holder, CMatrix::Identity(), out, &params), 8);
    EXPECT_EQ(pipeline.lastParams, &params);
    ASSERT_EQ(pipeline.projected.size(), 2u);
    EXPECT_EQ(pipeline.projected[0].x[0], 100.0f);
    EXPECT_EQ(pipeline.projected[0].y[1], 100.0f);
    EXPECT_EQ(pipeline.projected[0].z[2], 100.0f);
    EXPECT_EQ(pipeline.projected[0].x[3], 3.0f);
    EXPECT_EQ(pipeline.projected[0].z[3], 0.0f);
    for (int lane = 0; lane < 4; ++lane) EXPECT_EQ(pipeline.projected[1].x[lane], float(4 + lane));
    // The figure's own positions stay as they were.
    EXPECT_EQ(figure->GetVertexBlocks().data[0].x[0], 0.0f);

    // Without offsets the figure's blocks are projected as they are.
    figure->SetVertexOffsets(nullptr, 0);
    figure->ProjectVertices(holder, CMatrix::Identity(), out, nullptr);
    EXPECT_EQ(pipeline.projected[0].x[1], 1.0f);
}

TEST(FigureRasterize, HandsEachTriangleWithItsTexelCoordinates) {
    PipelineScope scope;
    auto figure = Unpacked(TaggedQuad(1));
    RecordingPipeline pipeline;
    CTransformLibrary holder(&pipeline);
    SProjectedPoint points[4];
    ASSERT_EQ(figure->ProjectVertices(holder, CMatrix::Identity(), points, nullptr), 4);

    TriangleRecorder processor;
    SFigureTriangle triangle;
    // The answer is 4 although two triangles are handed over, so it must not be taken for a count
    // of triangles.
    EXPECT_EQ(figure->RasterizeTriangles(processor, points, triangle), 4);
    ASSERT_EQ(processor.plain.size(), 2u);
    EXPECT_TRUE(processor.textured.empty());
    // Second triangle: records 0, 2, 3; record 3 has (0.25, 1.0) at position (0, 1).
    const SRasterVertex& corner = processor.plain[1].corners[2];
    // Texel coordinates are scaled to the range of a byte: 0.25 becomes 64 and 1.0 becomes 255.
    EXPECT_EQ(corner.u, 64);
    EXPECT_EQ(corner.v, 255);
    EXPECT_EQ(corner.x, 0);
    EXPECT_EQ(corner.y, 1);
    EXPECT_EQ(processor.plain[1].corners[1].x, 1);
    EXPECT_EQ(processor.plain[1].corners[1].u, 255);

    // The mode chooses the processor's entry: the default went to the plain one, 1 goes to the
    // textured one. The plain count therefore stays at 2.
    triangle.mode = 1;
    figure->RasterizeTriangles(processor, points, triangle);
    EXPECT_EQ(processor.textured.size(), 2u);
    EXPECT_EQ(processor.plain.size(), 2u);
}

TEST(FigureRasterize, AnEmptyFigureAnswersZeroAndCallsNothing) {
    CMorphFigure figure;
    RecordingPipeline pipeline;
    CTransformLibrary holder(&pipeline);
    TriangleRecorder processor;
    SFigureTriangle triangle;
    // With no positions there is nothing to write, so a null output is accepted and the pipeline
    // isn't called.
    EXPECT_EQ(figure.ProjectVertices(holder, CMatrix::Identity(), nullptr, nullptr), 0);
    EXPECT_EQ(figure.RasterizeTriangles(processor, nullptr, triangle), 0);
    EXPECT_EQ(pipeline.projectCalls, 0);
    EXPECT_TRUE(processor.plain.empty());
    EXPECT_TRUE(processor.textured.empty());
}
