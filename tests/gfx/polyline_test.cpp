/*
 * Checks point storage in blocks of four, face planes and the stream form of a triangle. The plane
 * of a face is computed from plain positions and from vertex blocks, and both must give the same
 * normal.
 */
#include "gfx/polyline.h"

#include <gtest/gtest.h>

#include "core/memory_stream.h"

namespace {

// The plane functions take this test's own type, so they rely on its member names.
struct Face {
    int32_t a, b, c;
    CVector normal;
    float plane;
};

} // namespace

TEST(Polyline, PointsAreKeptFourToABlock) {
    CPolyline line;
    EXPECT_EQ(line.GetPoint(0), CVector());
    line.AddPoint(CVector(1, 2, 3));
    line.AddPoint(CVector(4, 5, 6));
    line.SetPoint(1, CVector(7, 8, 9));
    line.SetPoint(5, CVector(1, 1, 1));  // past the points: ignored
    EXPECT_EQ(line.GetPointCount(), 2);
    EXPECT_EQ(line.GetPoint(1), CVector(7, 8, 9));
    // SetPoint changed lane 1 alone, so lane 3 still has the 4 from AddPoint.
    EXPECT_EQ(line.GetBlocks()[0].x[3], 4.0f);  // the block repeats the last added point
    EXPECT_EQ(line.GetPoint(2), CVector());
}

TEST(Polyline, FacePlanes) {
    const CVector positions[4] = {{0, 0, 1}, {0, 0, 0}, {2, 0, 0}, {0, 0, 0}};
    Face face{0, 1, 2, {}, 0};
    ComputeFacePlane(face, positions);
    EXPECT_EQ(face.normal, CVector(0, -1, 0));
    EXPECT_EQ(face.plane, 0.0f);
    // Corners 1 and 3 coincide, so there is no area. The nines show that the result is cleared,
    // not left alone.
    Face degenerate{1, 3, 2, {9, 9, 9}, 9};
    ComputeFacePlane(degenerate, positions);
    EXPECT_EQ(degenerate.normal, CVector());
    EXPECT_EQ(degenerate.plane, 0.0f);

    SVertexBlock block{};
    for (int l = 0; l < 4; ++l) {
        // Shifting x moves the face within its own plane, so the normal stays the same.
        block.x[l] = positions[l].x + 1;
        block.y[l] = positions[l].y;
        block.z[l] = positions[l].z;
    }
    ComputeFacePlaneBlocks(face, &block);
    EXPECT_EQ(face.normal, CVector(0, -1, 0));
}

TEST(Polyline, TrianglePointsGoThroughAStreamAsTwelveBytesEach) {
    CMemoryStream stream;
    const CVector points[3] = {{1, 2, 3}, {-4, 5.5f, 6}, {7, 8, 1e9f}};
    WriteTrianglePoints(points, stream);
    EXPECT_EQ(stream.GetSize(), 36);
    stream.Seek(0);
    CVector read[3];
    EXPECT_TRUE(ReadTrianglePoints(read, stream));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(read[i], points[i]);
    // Leaves 6 of the 36 bytes, less than one point.
    stream.Seek(30);
    EXPECT_FALSE(ReadTrianglePoints(read, stream));
}
