/*
 * Checks the read-only questions asked of a map (surface, slope, sight, steps along a line,
 * visible tiles), the visibility grid that collects marked tiles, and the handing out of a unit's
 * path in windows. The map tests start from an open field and alter single tiles or add spans,
 * then compare the answer with a value worked out by hand. Sight results feed the visible-tile
 * marking, which writes into a grid that grows as needed and keeps earlier marks. The grid's
 * stream form is tested with good, malformed and randomly damaged bytes.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ai/ai_map.h"
#include "ai/block_graph.h"
#include "ai/visibility_grid.h"
#include "ai_test_support.h"
#include "core/memory_stream.h"
#include "path_test_support.h"

using path_test::MakeOpenField;

namespace {

using path_test::Centre;

// An open 64 x 64 field with ground at 100 height units; the height scale is
// 10 units per world unit, so the ground lies at z = 10.
class QueriesTest : public ::testing::Test {
protected:
    // The object grid is sized to the map here as a separate step after the field is made.
    void SetUp() override {
        MakeOpenField(map);
        map.GetObjectGrid().SetSize(map.GetWidth(), map.GetHeight(), &map);
    }
    // Bottom and top are in height units, so 100 is ground level. A failed ASSERT_TRUE leaves only
    // this helper, and the calling test runs on with the failure recorded.
    void AddSpan(int32_t c, int32_t r, int kind, int transparency, int32_t bottom, int32_t top) {
        SSpanCandidate candidate;
        candidate.column = c;
        candidate.row = r;
        candidate.kind = static_cast<int8_t>(kind);
        candidate.transparency = static_cast<int8_t>(transparency);
        candidate.bottom = bottom;
        candidate.top = top;
        ASSERT_TRUE(map.AddSpan(candidate));
    }
    // A line along tile row 20 at height z from tile column c0 to c1.
    float Sight(int32_t c0, int32_t c1, float z = 11.0f) const {
        // Both ends share one height, so the default 11.0 runs level, one unit above the ground.
        return map.GetLineOfSight(CVector(Centre(c0), Centre(20), z), CVector(Centre(c1), Centre(20), z));
    }
    CAIMap map;
};

// The water's depth is added to the ground: 100 + 7 height units give 10.7. Outside the map each
// query has its own fallback instead of failing: no water, height 0, kind -1, and the description
// of kind 0.
TEST_F(QueriesTest, PointQueriesAndTheirFallbacksOutside) {
    map.Tile(20, 20).water = kWaterFlag | 7;
    map.SetTileKind(20, 20, 5);
    map.Descriptions()[0].Name = "ground";
    map.Descriptions()[5].Name = "marsh";
    const CVector wet(Centre(20), Centre(20), 0.0f);
    const CVector dry(Centre(21), Centre(20), 0.0f);
    const CVector outside(-2.0f, 5.0f, 0.0f);
    EXPECT_TRUE(map.IsWater(wet));
    EXPECT_FALSE(map.IsWater(dry));
    EXPECT_FALSE(map.IsWater(outside));
    EXPECT_FLOAT_EQ(map.GetSurfaceHeight(wet), 10.7f);
    EXPECT_FLOAT_EQ(map.GetSurfaceHeight(dry), 10.0f);
    EXPECT_EQ(map.GetSurfaceHeight(outside), 0.0f);
    EXPECT_EQ(map.GetTileKind(wet), 5);
    EXPECT_EQ(map.GetTileKind(outside), -1);
    EXPECT_EQ(map.GetTileDescription(wet).Name, "marsh");
    EXPECT_EQ(map.GetTileDescription(outside).Name, "ground");
}

// The steps are 30 up to (21, 20) and 20 down to (20, 19), so the larger, 3.0, is the slope.
// Border tiles lack a neighbour and give 0 even beside a step of 200. Column 62 sees the 300 the
// loop left on (63, 30): 200 height units, or 20.0.
TEST_F(QueriesTest, SlopeIsTheLargestStepToAnEdgeNeighbourAwayFromTheBorder) {
    map.Tile(21, 20).height = 130;
    map.Tile(20, 19).height = 80;
    EXPECT_FLOAT_EQ(map.GetSlopeAt(CVector(Centre(20), Centre(20), 0.0f)), 3.0f);
    map.Tile(0, 0).height = 300;
    map.Tile(63, 63).height = 300;
    for (const auto& [c, r] : {std::pair{0, 30}, std::pair{30, 0}, std::pair{63, 30}, std::pair{30, 63}}) {
        map.Tile(c, r).height = 300;
        EXPECT_EQ(map.GetSlopeAt(CVector(Centre(c), Centre(r), 0.0f)), 0.0f) << c << "," << r;
    }
    // One tile in from the last column still has all four neighbours.
    EXPECT_FLOAT_EQ(map.GetSlopeAt(CVector(Centre(62), Centre(30), 0.0f)), 20.0f);
}

TEST_F(QueriesTest, SightAlongClearAndBlockedLines) {
    const CVector p(Centre(20), Centre(20), 11.0f);
    // A line without length gives 1.0 from both functions, for the step as well as for the sight.
    EXPECT_EQ(map.GetLineOfSight(p, p), 1.0f);
    EXPECT_EQ(map.GetMaxStepOnLine(p, p), 1.0f);
    EXPECT_EQ(Sight(10, 40), 1.0f);
    EXPECT_EQ(Sight(10, 40, 9.0f), 0.0f);  // below the ground
    // An end outside the map gives 0.0 even from inside.
    const CVector outside(-3.0f, Centre(20), 11.0f);
    EXPECT_EQ(map.GetLineOfSight(p, outside), 0.0f);
    // For an end outside, the step result is a large 100.0, while the sight result is 0.0; both
    // tell the caller that the line is not usable.
    EXPECT_EQ(map.GetMaxStepOnLine(p, outside), 100.0f);
    // A hill in the way.
    map.Tile(25, 20).height = 115;
    EXPECT_EQ(Sight(10, 40), 0.0f);
}

// Ground at 109 lies at 10.9, under the line at 11.0, and lets it pass. At 110 the ground equals
// the line's height, and that already blocks.
TEST_F(QueriesTest, ALineOneSampleLongTestsOnlyItsEndTile) {
    const CVector from(Centre(20), Centre(20), 11.0f);
    const CVector to(Centre(21), Centre(20), 11.0f);  // half a unit: one sample
    map.Tile(20, 20).height = 500;                    // the start tile is never sampled
    map.Tile(21, 20).height = 109;
    EXPECT_EQ(map.GetLineOfSight(from, to), 1.0f);
    map.Tile(21, 20).height = 110;
    EXPECT_EQ(map.GetLineOfSight(from, to), 0.0f);
}

// The factors of the dense spans on the way multiply: 0.98 x 0.99 = 0.9702. Only spans whose
// height range the line passes through count, so at 12.5 it clears tops of 12.0, and the span from
// 20.0 to 30.0 hangs above it.
TEST_F(QueriesTest, SpansReduceTheSightTheyCross) {
    AddSpan(25, 20, kSpanDense, 1, 100, 120);
    AddSpan(30, 20, kSpanDense, 2, 100, 120);
    AddSpan(30, 20, kSpanLight, 3, 100, 120);  // chained: clear spans change nothing
    EXPECT_NEAR(Sight(10, 40), 0.98f * 0.99f, 1e-6f);
    // Over and under a span.
    EXPECT_NEAR(Sight(10, 40, 12.5f), 1.0f, 1e-6f);
    AddSpan(35, 20, kSpanDense, 1, 200, 300);
    EXPECT_NEAR(Sight(33, 40), 1.0f, 1e-6f);
    // An opaque span gives the floor, and the hill behind it is never reached.
    AddSpan(45, 20, kSpanDense, 0, 100, 120);
    map.Tile(50, 20).height = 400;
    // A span that lets nothing through ends the walk with 0.0001, while ground in the way gives
    // 0.0. Starting at column 46, past the span, the line meets the hill and shows the difference.
    EXPECT_EQ(Sight(40, 55), 0.0001f);
    EXPECT_EQ(Sight(46, 55), 0.0f);
}

// The steps are 30 up, 40 down and 10 up, so the fall between columns 25 and 26 decides: 4.0. The
// second line ends at column 24, before the first step.
TEST_F(QueriesTest, LargestStepAlongALine) {
    map.Tile(25, 20).height = 130;
    map.Tile(26, 20).height = 90;
    EXPECT_FLOAT_EQ(map.GetMaxStepOnLine(CVector(Centre(20), Centre(20), 0.0f), CVector(Centre(30), Centre(20), 0.0f)),
                    4.0f);
    EXPECT_EQ(map.GetMaxStepOnLine(CVector(Centre(20), Centre(20), 0.0f), CVector(Centre(24), Centre(20), 0.0f)), 0.0f);
}

TEST_F(QueriesTest, VisibleTilesFormADiscOrAHalfDisc) {
    const CVector eye(16.0f, 16.0f, 11.0f);
    const float radius = 4.0f;
    // Distance is measured to a tile's low corner, i x 0.5, and not to its centre, so this must
    // match the marking tile for tile.
    const auto inDisc = [&](int32_t i, int32_t j) {
        const float x = static_cast<float>(i) * 0.5f - eye.x;
        const float y = static_cast<float>(j) * 0.5f - eye.y;
        return std::sqrt(x * x + y * y) <= radius;
    };
    CVisibilityGrid grid;
    // A direction limit of -1 accepts the whole circle, and a sight limit of -1000 leaves the
    // sight test without effect. The half size is rint(7.5) + 1 = 9, so the side is 19 and the
    // origin 32 - 9 = 23.
    map.MarkVisibleTiles(eye, radius, CVector(1.0f, 0.0f, 0.0f), -1.0f, -1000.0f, grid);
    // Half size rint(2r - 0.5) + 1 = 9 tiles around the eye's tile 32.
    EXPECT_EQ(grid.GetWidth(), 19);
    EXPECT_EQ(grid.GetOriginColumn(), 23);
    int marked = 0;
    for (int32_t j = 0; j < 64; ++j) {
        for (int32_t i = 0; i < 64; ++i) {
            marked += grid.Get(i, j);
            EXPECT_EQ(grid.Get(i, j) != 0, inDisc(i, j)) << i << "," << j;
        }
    }
    // A radius of 4 units is 8 tiles, and a circle of that radius holds 197 grid points.
    EXPECT_GT(marked, 190);

    // Marks stay in the grid from one marking to the next, so it is emptied before each new shape
    // is checked.
    grid.Reset();
    map.MarkVisibleTiles(eye, radius, CVector(1.0f, 0.0f, 0.0f), 0.0f, -1000.0f, grid);
    EXPECT_EQ(grid.Get(38, 32), 1);  // in front
    EXPECT_EQ(grid.Get(32, 38), 1);  // beside, at the edge of the half disc
    EXPECT_EQ(grid.Get(26, 32), 0);  // behind

    // With the sight test on, a wall hides what lies behind it.
    for (int32_t j = 20; j < 44; ++j) map.Tile(36, j).height = 200;
    grid.Reset();
    map.MarkVisibleTiles(eye, radius, CVector(1.0f, 0.0f, 0.0f), -1.0f, 0.5f, grid);
    EXPECT_EQ(grid.Get(34, 32), 1);
    EXPECT_EQ(grid.Get(38, 32), 0);
}

// Cover takes a centre and a half size. Columns 8 to 12 joined to 0 to 8 need 13 columns, and the
// rows grow to 13 as well to keep the square. Marks are addressed by map tile, so they read the
// same after the origin moves to -4.
TEST(VisibilityGrid, CoverGrowsToASquareKeepingTheMarks) {
    CVisibilityGrid grid;
    EXPECT_TRUE(grid.IsEmpty());
    grid.Cover(4, 4, 4);  // side 9 at origin (0, 0)
    ASSERT_EQ(grid.GetWidth(), 9);
    EXPECT_EQ(grid.GetOriginColumn(), 0);
    grid.Mark(8, 8);
    grid.Mark(0, 3);
    grid.Cover(5, 5, 1);  // inside: nothing changes
    EXPECT_EQ(grid.GetWidth(), 9);
    grid.Cover(10, 4, 2);
    EXPECT_EQ(grid.GetWidth(), 13);
    EXPECT_EQ(grid.GetHeight(), 13);
    EXPECT_EQ(grid.GetOriginColumn(), 0);
    EXPECT_EQ(grid.GetOriginRow(), 0);
    EXPECT_EQ(grid.Get(8, 8), 1);
    EXPECT_EQ(grid.Get(0, 3), 1);
    EXPECT_EQ(grid.Get(12, 12), 0);
    // Growing toward lower columns moves the origin.
    grid.Cover(-3, 2, 1);
    EXPECT_EQ(grid.GetOriginColumn(), -4);
    EXPECT_EQ(grid.Get(8, 8), 1);
    EXPECT_EQ(grid.Get(0, 3), 1);
}

// The form is four 32-bit numbers, the origin pair, width and height, followed by one byte per
// tile: 16 + 9 for a side of 3.
TEST(VisibilityGrid, StreamFormRoundTripsAndBadStreamsAreRefused) {
    CVisibilityGrid grid;
    grid.Cover(10, 20, 1);
    grid.Mark(10, 20);
    CMemoryStream stream;
    grid.Write(stream);
    ASSERT_EQ(stream.GetSize(), 16 + 9);
    stream.Seek(0);
    CVisibilityGrid copy;
    ASSERT_TRUE(copy.Read(stream));
    EXPECT_EQ(copy.GetOriginColumn(), 9);
    EXPECT_EQ(copy.GetOriginRow(), 19);
    EXPECT_EQ(copy.GetWidth(), 3);
    EXPECT_EQ(copy.Get(10, 20), 1);
    EXPECT_EQ(copy.Get(9, 19), 0);

    // An empty grid writes its marker origin and one byte.
    CMemoryStream empty;
    CVisibilityGrid().Write(empty);
    ASSERT_EQ(empty.GetSize(), 17);
    empty.Seek(0);
    EXPECT_EQ(empty.ReadInt32(), 0x7FFFFFFF);

    struct Case {
        const char* what;
        int32_t width;
        int32_t height;
        int32_t bytes;
    };
    const Case bad[] = {{"not square", 3, 2, 6}, {"negative", -3, -3, 9}, {"more bytes than present", 100, 100, 9},
                        {"zero", 0, 0, 0}};
    for (const Case& k : bad) {
        CMemoryStream s;
        s.WriteInt32(0);
        s.WriteInt32(0);
        s.WriteInt32(k.width);
        s.WriteInt32(k.height);
        for (int32_t i = 0; i < k.bytes; ++i) s.WriteUInt8(1);
        s.Seek(0);
        // The target starts as a filled grid, so the checks after the refusal prove that a failed
        // Read leaves the old contents alone.
        CVisibilityGrid target = copy;
        EXPECT_FALSE(target.Read(s)) << k.what;
        EXPECT_EQ(target.GetWidth(), 3) << k.what;
        EXPECT_EQ(target.Get(10, 20), 1) << k.what;
    }
}

// Forty waypoints come out as windows of 32 and 9, because the second window begins with the last
// waypoint of the first: 32 + 9 - 1 = 40. The window that uses up the rest sets finalWindow, and
// the next call returns false.
TEST_F(QueriesTest, AdvancePathMovesWindowsOnAndSearchesAgainAfterAPartialPath) {
    ai_test::FakeObject unit = ai_test::FakeObject::Unit(Centre(5), Centre(5), 0.5f);
    CUnitPath path;
    path.finalWindow = 0;
    for (int i = 0; i < 40; ++i) {
        CWaypoint w;
        w.column = static_cast<int16_t>(5 + i);
        w.row = 5;
        path.remaining.push_back(w);
    }
    EXPECT_TRUE(map.AdvancePath(unit, path));
    EXPECT_EQ(path.window.size(), 32u);
    EXPECT_TRUE(map.AdvancePath(unit, path));
    EXPECT_EQ(path.window.size(), 9u);
    EXPECT_EQ(path.finalWindow, 1);
    EXPECT_FALSE(map.AdvancePath(unit, path));

    // A partial path that has run out is searched again toward the goal it was given.
    CAIBlockGraph& graph = map.GetBlockGraph();
    // The new search runs over the block graph, so the graph is sized to the map and its blocks
    // are computed first.
    graph.Resize(map);
    graph.UpdateBlocks(map, 0, graph.GetBlocksAcross(), 0, graph.GetBlocksDown());
    CUnitPath partial;
    partial.failed = 1;
    partial.requestedGoal = CVector(Centre(40), Centre(30), 0.0f);
    ai_test::FakeObject walker = ai_test::FakeObject::Unit(Centre(10), Centre(30), 0.5f);
    ASSERT_TRUE(map.AdvancePath(walker, partial));
    ASSERT_FALSE(partial.window.empty());
    EXPECT_EQ(partial.window.front().column, 10);
    EXPECT_EQ(partial.targetX, 40.5f);  // half units

    // While the order is partial its last window never counts as final.
    CUnitPath unfinished;
    unfinished.failed = 1;
    unfinished.remaining = partial.window;
    map.AdvancePath(walker, unfinished);
    EXPECT_EQ(unfinished.finalWindow, 0);
}

} // namespace

namespace {

TEST(VisibilityGrid, RandomStreamsNeverCrashTheReader) {
    CVisibilityGrid source;
    source.Cover(5, 5, 3);
    source.Mark(5, 5);
    CMemoryStream good;
    source.Write(good);
    std::vector<uint8_t> bytes(static_cast<size_t>(good.GetSize()));
    good.Seek(0);
    good.Read(bytes.data(), good.GetSize());
    uint32_t seed = 12345;
    const auto next = [&seed]() {
        // The fixed seed repeats the same 2000 streams on each run. Dropping the low eight bits
        // avoids the weakest part of such a generator, whose lowest bits repeat after very few
        // steps.
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> mutated = bytes;
        // The length varies from 0 to 7 bytes more than the 65 of the good stream, so both
        // truncated and overlong input occur; added bytes are zero.
        mutated.resize(next() % (bytes.size() + 8));
        for (int k = static_cast<int>(next() % 4); k > 0 && !mutated.empty(); --k) {
            mutated[next() % mutated.size()] = static_cast<uint8_t>(next());
        }
        CMemoryStream s;
        if (!mutated.empty()) s.Write(mutated.data(), static_cast<int32_t>(mutated.size()));
        s.Seek(0);
        CVisibilityGrid grid;
        if (grid.Read(s)) {
            EXPECT_EQ(grid.GetWidth(), grid.GetHeight());
            // The product is taken in 64 bits, because a damaged header could hold sides whose
            // 32-bit product overflows. An accepted grid may not claim more tiles than the stream
            // had bytes.
            EXPECT_LE(int64_t{grid.GetWidth()} * grid.GetHeight(), static_cast<int64_t>(mutated.size()));
        }
    }
}

} // namespace
