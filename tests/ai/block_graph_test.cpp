#include "ai/block_graph.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "core/memory_stream.h"
#include "path_test_support.h"

using path_test::Block;
using path_test::MakeOpenField;

namespace {

void UpdateAll(CAIBlockGraph& graph, CAIMap& map) {
    graph.Resize(map);
    graph.UpdateBlocks(map, 0, graph.GetBlocksAcross(), 0, graph.GetBlocksDown());
}

} // namespace

TEST(BlockGraph, StreamOfTwoByOneRoundTrips) {
    CMemoryStream s;
    s.WriteInt32(2);
    s.WriteInt32(1);
    for (int i = 0; i < 8 * 2 * 19; ++i) s.WriteUInt8(static_cast<uint8_t>(i * 7));
    ASSERT_EQ(s.GetSize(), 312);
    s.Seek(0);
    CAIBlockGraph graph;
    ASSERT_TRUE(graph.Read(s));
    EXPECT_EQ(graph.GetBlocksAcross(), 2);
    CMemoryStream out;
    graph.Write(out);
    ASSERT_EQ(out.GetSize(), 312);
    EXPECT_EQ(std::memcmp(out.GetData(), s.GetData(), 312), 0);
}

TEST(BlockGraph, RefusesBadSizesAndShortStreams) {
    const int32_t sizes[][2] = {{0, 1}, {257, 1}, {1, 0}, {1, 257}, {-5, 3}};
    for (const auto& size : sizes) {
        CMemoryStream s;
        s.WriteInt32(size[0]);
        s.WriteInt32(size[1]);
        for (int i = 0; i < 400; ++i) s.WriteUInt8(0);
        s.Seek(0);
        CAIBlockGraph graph;
        EXPECT_FALSE(graph.Read(s)) << size[0] << " x " << size[1];
        EXPECT_EQ(graph.GetBlocksAcross(), 1);
    }
    // 256 x 256 announced, a few bytes present: refused before any grid grows.
    CMemoryStream s;
    s.WriteInt32(256);
    s.WriteInt32(256);
    for (int i = 0; i < 100; ++i) s.WriteUInt8(1);
    s.Seek(0);
    CAIBlockGraph graph;
    EXPECT_FALSE(graph.Read(s));
    EXPECT_EQ(graph.GetBlocksAcross(), 1);
}

TEST(BlockGraph, BlockedBlockKeepsTheCentreAndNoEdges) {
    CAIMap map;
    MakeOpenField(map);
    for (int c = 16; c < 24; ++c) {
        for (int r = 16; r < 24; ++r) Block(map, c, r);
    }
    CAIBlockGraph graph;
    UpdateAll(graph, map);
    for (int c = 0; c < kMovementClasses; ++c) {
        EXPECT_EQ(graph.GetRepresentative(c, 2, 2), 0x33);
        for (int d = 0; d < 8; ++d) EXPECT_EQ(graph.GetEdge(c, 2, 2, d), -1);
    }
    // An open block has edges to its open neighbours: 8 straight tiles cost 8 x 1024 / 128.
    EXPECT_EQ(graph.GetEdge(2, 4, 4, 6), 64);
}

TEST(BlockGraph, EdgesAreSymmetricAfterAnUpdate) {
    CAIMap map;
    MakeOpenField(map);
    std::mt19937 rng(5);
    for (int c = 3; c < 61; ++c) {
        for (int r = 3; r < 61; ++r) {
            if (rng() % 4 == 0) Block(map, c, r);
            else map.Tile(c, r).passability = path_test::AllClasses(1 + rng() % 15);
        }
    }
    CAIBlockGraph graph;
    UpdateAll(graph, map);
    for (int c = 0; c < kMovementClasses; ++c) {
        for (int y = 0; y < graph.GetBlocksDown(); ++y) {
            for (int x = 0; x < graph.GetBlocksAcross(); ++x) {
                for (int d = 0; d < 8; ++d) {
                    const int nx = x + CAIBlockGraph::kEdgeStep[d][0];
                    const int ny = y + CAIBlockGraph::kEdgeStep[d][1];
                    if (nx < 0 || ny < 0 || nx >= graph.GetBlocksAcross() || ny >= graph.GetBlocksDown()) {
                        EXPECT_EQ(graph.GetEdge(c, x, y, d), -1);
                        continue;
                    }
                    EXPECT_EQ(graph.GetEdge(c, x, y, d), graph.GetEdge(c, nx, ny, (d + 4) % 8));
                }
            }
        }
    }
}

TEST(BlockGraph, RegionsFollowTheEdges) {
    CAIMap map;
    MakeOpenField(map);
    for (int c = 0; c < 64; ++c) {
        for (int r = 0; r < 64; ++r) {
            const bool corridor = c >= 8 && c < 32 && r >= 24 && r < 32;
            const bool island = c >= 48 && c < 56 && r >= 48 && r < 56;
            if (!corridor && !island) Block(map, c, r);
        }
    }
    CAIBlockGraph graph;
    UpdateAll(graph, map);
    const uint16_t a = graph.GetRegionOfBlock(2, 1, 3);
    EXPECT_NE(a, 0);
    EXPECT_EQ(graph.GetEdge(2, 1, 3, 6), graph.GetEdge(2, 2, 3, 2));
    EXPECT_GE(graph.GetEdge(2, 1, 3, 6), 0);
    EXPECT_EQ(graph.GetRegionOfBlock(2, 2, 3), a);
    EXPECT_EQ(graph.GetRegionOfBlock(2, 3, 3), a);
    const uint16_t island = graph.GetRegionOfBlock(2, 6, 6);
    EXPECT_NE(island, a);
    EXPECT_NE(island, graph.GetRegionOfBlock(2, 5, 6));
    EXPECT_NE(island, graph.GetRegionOfBlock(2, 7, 6));
}

TEST(BlockGraph, RoutesRunThroughConnectedBlocks) {
    CAIMap map;
    MakeOpenField(map);
    for (int c = 0; c < 64; ++c) {
        for (int r = 0; r < 64; ++r) {
            const bool corridor = c >= 8 && c < 48 && r >= 24 && r < 32;
            const bool island = c >= 48 && c < 56 && r >= 48 && r < 56;
            if (!corridor && !island) Block(map, c, r);
        }
    }
    CAIBlockGraph graph;
    UpdateAll(graph, map);
    std::vector<uint32_t> route;
    ASSERT_TRUE(graph.FindRoute(2, 10, 27, 45, 28, route, {}));
    ASSERT_GE(route.size(), 2u);
    EXPECT_LE(std::abs(static_cast<int>(route.front() & 0xFFFF) - 1), 1);
    EXPECT_LE(std::abs(static_cast<int>(route.back() & 0xFFFF) - 5), 1);
    for (size_t i = 1; i < route.size(); ++i) {
        EXPECT_EQ(std::abs(static_cast<int>(route[i] & 0xFFFF) - static_cast<int>(route[i - 1] & 0xFFFF)), 1);
        EXPECT_EQ(route[i] >> 16, 3u);
    }
    // Leaving out a block of the corridor cuts the route; the searches reset
    // themselves, so the next route is found again.
    EXPECT_FALSE(graph.FindRoute(2, 10, 27, 45, 28, route, {{3, 3}}));
    EXPECT_TRUE(graph.FindRoute(2, 10, 27, 45, 28, route, {}));
    EXPECT_FALSE(graph.FindRoute(2, 10, 27, 50, 50, route, {}));

    EXPECT_EQ(graph.GetRegion(2, 20, 28), graph.GetRegionOfBlock(2, 2, 3));
    CPathMarks marks;
    marks.Resize(64, 64);
    EXPECT_TRUE(graph.IsConnectedToRegion(2, 20, 28, graph.GetRegionOfBlock(2, 1, 3), marks));
    EXPECT_EQ(marks.At(20, 28), 1);
    EXPECT_FALSE(graph.IsConnectedToRegion(2, 50, 50, graph.GetRegionOfBlock(2, 1, 3), marks));
    EXPECT_EQ(marks.At(50, 50), 2);
}

namespace {

// The marks hold value on the square of columns and rows from first up to
// end (not included) and 0 everywhere else.
void ExpectMarkedSquare(CPathMarks& marks, int32_t first, int32_t end, uint8_t value) {
    for (int32_t r = 0; r < marks.GetHeight(); ++r) {
        for (int32_t c = 0; c < marks.GetWidth(); ++c) {
            const bool inside = c >= first && c < end && r >= first && r < end;
            EXPECT_EQ(marks.At(c, r), inside ? value : 0) << c << ", " << r;
        }
    }
}

} // namespace

// A pocket walled off in the map's corner: the connection test of a tile in
// it floods the part of its rectangle that lies inside the map, finds no
// block of the region outside and marks exactly what it reached: the pocket
// and the ring of impassable tiles around it (the flood runs toward the tile
// and a step is priced by the tile it enters, so a step from a wall into the
// pocket counts, and none goes on from a wall).
TEST(BlockGraph, ConnectionTestInACornerMarksTheFloodClippedToTheMap) {
    CAIMap map;
    MakeOpenField(map);
    for (int32_t i = 3; i <= 10; ++i) {
        Block(map, 10, i);
        Block(map, i, 10);
    }
    CAIBlockGraph graph;
    UpdateAll(graph, map);
    const uint16_t outside = graph.GetRegionOfBlock(2, 4, 4);
    ASSERT_NE(outside, 0);
    CPathMarks marks;
    marks.Resize(64, 64);
    EXPECT_FALSE(graph.IsConnectedToRegion(2, 5, 5, outside, marks));
    ExpectMarkedSquare(marks, 2, 11, 2);
}

// A connected tile marks all it reaches, not only what settled the answer:
// the marks outlive the search, and a later goal tile search that passes
// over them takes a 1 as connected without testing the tile again.
TEST(BlockGraph, ConnectedTileMarksItsWholeFlood) {
    CAIMap map;
    MakeOpenField(map);
    CAIBlockGraph graph;
    UpdateAll(graph, map);
    const uint16_t region = graph.GetRegionOfBlock(2, 2, 2);
    ASSERT_NE(region, 0);
    CPathMarks marks;
    marks.Resize(64, 64);
    EXPECT_TRUE(graph.IsConnectedToRegion(2, 20, 20, region, marks));
    ExpectMarkedSquare(marks, 8, 32, 1);
}

// The floods around a tile see terrain only: a ring of tiles occupied past
// every clearance around the tile closes none of their steps, and the
// occupancy bytes are as they were afterwards.
TEST(BlockGraph, FloodsPassOverOccupiedTiles) {
    CAIMap map;
    MakeOpenField(map);
    CAIBlockGraph graph;
    UpdateAll(graph, map);
    for (int32_t c = 18; c <= 22; ++c) {
        for (int32_t r = 18; r <= 22; ++r) {
            if (c == 18 || c == 22 || r == 18 || r == 22) map.Tile(c, r).occupancy = 255;
        }
    }
    map.Tile(20, 20).occupancy = 7;
    const uint16_t region = graph.GetRegionOfBlock(2, 2, 2);
    ASSERT_NE(region, 0);
    EXPECT_EQ(graph.GetRegion(2, 20, 20), region);
    CPathMarks marks;
    marks.Resize(64, 64);
    EXPECT_TRUE(graph.IsConnectedToRegion(2, 20, 20, region, marks));
    ExpectMarkedSquare(marks, 8, 32, 1);
    std::vector<uint32_t> route;
    EXPECT_TRUE(graph.FindRoute(2, 20, 20, 50, 50, route, {}));
    EXPECT_TRUE(graph.FindRoute(2, 50, 50, 20, 20, route, {}));
    for (int32_t c = 0; c < 64; ++c) {
        for (int32_t r = 0; r < 64; ++r) {
            const bool ring = c >= 18 && c <= 22 && r >= 18 && r <= 22 && (c == 18 || c == 22 || r == 18 || r == 22);
            const int expected = ring ? 255 : (c == 20 && r == 20 ? 7 : 0);
            EXPECT_EQ(map.Tile(c, r).occupancy, expected) << c << ", " << r;
        }
    }
}

// Edges as dear as an edge can be around a lane of nearly free ones: the
// route keeps to the lane. The dear edges list blocks at costs a whole edge
// beyond the cheapest waiting one, so the search's ring of costs wraps.
TEST(BlockGraph, RouteKeepsToCheapLaneAmongTheDearestEdges) {
    CAIMap map;
    MakeOpenField(map);
    CAIBlockGraph graph;
    UpdateAll(graph, map);
    const auto setBoth = [&](int32_t x, int32_t y, int d, int16_t v) {
        graph.SetEdge(2, x, y, d, v);
        graph.SetEdge(2, x + CAIBlockGraph::kEdgeStep[d][0], y + CAIBlockGraph::kEdgeStep[d][1], (d + 4) % 8, v);
    };
    for (int32_t y = 0; y < 8; ++y) {
        for (int32_t x = 0; x < 8; ++x) {
            for (int d = 0; d < 8; ++d) {
                if (graph.GetEdge(2, x, y, d) >= 0) graph.SetEdge(2, x, y, d, 32767);
            }
        }
    }
    // Along block row 1 to column 6, then down column 6.
    for (int32_t x = 0; x < 6; ++x) setBoth(x, 1, 6, 1);
    for (int32_t y = 1; y < 7; ++y) setBoth(6, y, 4, 0);
    std::vector<uint32_t> route;
    ASSERT_TRUE(graph.FindRoute(2, 12, 12, 52, 52, route, {}));
    std::vector<uint32_t> expected;
    for (uint32_t x = 1; x <= 6; ++x) expected.push_back(x | 1u << 16);
    for (uint32_t y = 2; y <= 6; ++y) expected.push_back(6u | y << 16);
    EXPECT_EQ(route, expected);
    ASSERT_TRUE(graph.FindRoute(2, 52, 52, 12, 12, route, {}));
    EXPECT_EQ(route, std::vector<uint32_t>(expected.rbegin(), expected.rend()));
}

// A tile in a winding corridor of dear tiles: the representatives its flood
// reaches lie so far apart in cost that some of them wait outside the route
// search's ring of costs until it comes near them. The routes are pinned.
TEST(BlockGraph, RouteFromCorridorWithSeedsFarApartInCost) {
    CAIMap map;
    MakeOpenField(map);
    // Rows 16 to 39 of columns 16 to 39: every other row open, joined at
    // alternate ends; walls round it but for the last row's way out.
    for (int32_t r = 8; r < 48; ++r) {
        for (int32_t c = 8; c < 48; ++c) {
            const bool inside = r >= 16 && r < 40 && c >= 16 && c < 40;
            const int32_t k = r - 16;
            const bool open = inside ? k % 2 == 0 || (k % 4 == 1 ? c == 39 : c == 16) : r == 39 && c >= 40;
            map.Tile(c, r).passability = open ? path_test::AllClasses(inside ? 3 : 14) : 0;
        }
    }
    CAIBlockGraph graph;
    UpdateAll(graph, map);
    const auto blocks = [](std::initializer_list<std::pair<uint32_t, uint32_t>> list) {
        std::vector<uint32_t> out;
        for (const auto& [x, y] : list) out.push_back(x | y << 16);
        return out;
    };
    std::vector<uint32_t> route;
    ASSERT_TRUE(graph.FindRoute(2, 25, 24, 56, 56, route, {}));
    EXPECT_EQ(route, blocks({{2, 3}, {3, 3}, {3, 4}, {4, 4}, {5, 4}, {6, 5}, {6, 6}}));
    ASSERT_TRUE(graph.FindRoute(2, 56, 56, 25, 24, route, {}));
    EXPECT_EQ(route, blocks({{6, 6}, {6, 5}, {6, 4}, {5, 4}, {4, 4}, {3, 4}, {3, 3}, {2, 3}}));
    ASSERT_TRUE(graph.FindRoute(2, 25, 24, 5, 5, route, {}));
    EXPECT_EQ(route, blocks({{2, 3}, {3, 3}, {3, 4}, {4, 4}, {5, 4}, {6, 3}, {6, 2}, {6, 1}, {5, 0}, {4, 0}, {3, 0},
                             {2, 0}, {1, 0}}));
}
