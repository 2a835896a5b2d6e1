/*
 * Runs the path smoother over small synthetic maps and checks the paths and costs it gives. Tile
 * paths come from hand-written lists, seeded random walks or a window search; the smoother
 * rewrites a path in place and returns its cost, or kUnreached when it finds no way. The later
 * cases set a smoother kept across calls against one used once, since work carried over from
 * earlier passes must not change a result. Fixed seeds make the random maps repeatable, so adding
 * or reordering a draw changes the maps and walks after it.
 */
#include "ai/path_smoother.h"

#include <gtest/gtest.h>

#include <random>

#include "ai/ai_map.h"
#include "ai/window_search.h"
#include "path_test_support.h"

using path_test::Block;
using path_test::MakeOpenField;

namespace {

// Only column and row are set; the other waypoint fields stay as a default CWaypoint has them. The
// pairs are ints and are narrowed to 16 bits, which is ample for the few hundred tiles these maps
// span.
std::vector<CWaypoint> Tiles(std::initializer_list<std::pair<int, int>> tiles) {
    std::vector<CWaypoint> out;
    for (const auto& [c, r] : tiles) {
        CWaypoint w;
        w.column = static_cast<int16_t>(c);
        w.row = static_cast<int16_t>(r);
        out.push_back(w);
    }
    return out;
}

// Accepts a path whose successive tiles are neighbours, diagonals included. A repeated tile fails,
// and so does a jump such as (10, 10) to (12, 10). Empty and single-tile paths pass, because the
// loop starts at the second waypoint.
bool Connected(const std::vector<CWaypoint>& path) {
    for (size_t i = 1; i < path.size(); ++i) {
        const int dx = path[i].column - path[i - 1].column;
        const int dy = path[i].row - path[i - 1].row;
        if (std::abs(dx) > 1 || std::abs(dy) > 1 || (dx == 0 && dy == 0)) return false;
    }
    return true;
}

// A new smoother per call means no earlier pass can influence the result. The path is changed in
// place, so a caller that still needs the original copies it first.
int32_t Smooth(const CAIMap& map, std::vector<CWaypoint>& path, int facing = 3, float edge = 1.0f) {
    CPathSmoother smoother;
    return smoother.Smooth(map, SCostProfile::ForClass(2), CAIMap::GetClassClearance(2), path, facing, edge);
}

} // namespace

// With no waypoint between the two ends there is nothing to cut, so the cost is 0 and not the
// price of the diagonal step.
TEST(PathSmoother, TwoWaypointsStayWithCostZero) {
    CAIMap map;
    MakeOpenField(map);
    std::vector<CWaypoint> path = Tiles({{10, 10}, {11, 11}});
    EXPECT_EQ(Smooth(map, path), 0);
    EXPECT_EQ(path.size(), 2u);
    EXPECT_EQ(path[1].column, 11);
}

TEST(PathSmoother, CutsTheCornerOfAnLInOpenTerrain) {
    CAIMap map;
    MakeOpenField(map);
    // Seven tiles around the corner (13, 10). The ends lie three columns and three rows apart, so
    // four tiles on the diagonal would join them; the checks ask only for fewer than seven and for
    // the corner to be gone.
    std::vector<CWaypoint> path = Tiles({{10, 10}, {11, 10}, {12, 10}, {13, 10}, {13, 11}, {13, 12}, {13, 13}});
    const int32_t cost = Smooth(map, path);
    EXPECT_GT(cost, 0);
    EXPECT_LT(cost, kUnreached);
    ASSERT_TRUE(Connected(path));
    EXPECT_EQ(path.front().column, 10);
    EXPECT_EQ(path.back().row, 13);
    bool corner = false;
    for (const CWaypoint& w : path) corner |= (w.column == 13 && w.row == 10);
    EXPECT_FALSE(corner);
    EXPECT_LT(path.size(), 7u);
}

TEST(PathSmoother, StraightPathAlongAWallStays) {
    CAIMap map;
    MakeOpenField(map);
    // The wall fills the row next to the path and runs five tiles past both of its ends. The path
    // is already straight, so it must come back tile for tile.
    for (int c = 5; c <= 25; ++c) Block(map, c, 11);
    std::vector<CWaypoint> path;
    for (int c = 10; c <= 20; ++c) path.push_back(Tiles({{c, 10}})[0]);
    const std::vector<CWaypoint> before = path;
    Smooth(map, path, 3);
    ASSERT_EQ(path.size(), before.size());
    for (size_t i = 0; i < path.size(); ++i) EXPECT_TRUE(path[i].SameTile(before[i])) << i;
}

TEST(PathSmoother, TurnChargesGrowPerEighthBeyondTheFirst) {
    // Indexed by the turn in eighths: none and one are free, and each further eighth adds 600, so
    // a half turn of four costs 3 x 600 = 1800.
    const int32_t expected[] = {0, 0, 600, 1200, 1800};
    for (int t = 0; t <= 4; ++t) EXPECT_EQ(CPathSmoother::TurnCharge(t), expected[t]) << t;
    // Facing away from the path costs the unit its turn.
    CAIMap map;
    MakeOpenField(map);
    std::vector<CWaypoint> a = Tiles({{10, 10}, {11, 10}, {12, 10}, {13, 10}});
    // A copy, because the first call rewrites its path. Facings 7 and 3 are four eighths apart, so
    // the same tiles are priced once for each of two opposite facings.
    std::vector<CWaypoint> b = a;
    const int32_t along = Smooth(map, a, 7);
    const int32_t away = Smooth(map, b, 3);
    EXPECT_NE(along, away);
}

TEST(PathSmoother, AllUnreachableLeavesThePath) {
    CAIMap map;
    MakeOpenField(map);
    // Blocks the path's own tiles and two more on every side, leaving no passable tile close by.
    // The result must then be kUnreached with the three waypoints kept.
    for (int c = 8; c <= 14; ++c) {
        for (int r = 8; r <= 12; ++r) Block(map, c, r);
    }
    std::vector<CWaypoint> path = Tiles({{10, 10}, {11, 10}, {12, 10}});
    EXPECT_EQ(Smooth(map, path), kUnreached);
    EXPECT_EQ(path.size(), 3u);
}

TEST(PathSmoother, RefinedPathsOnRandomMapsStayConnectedAndPassable) {
    CAIMap map;
    MakeOpenField(map);
    std::mt19937 rng(11);
    for (int c = 3; c < 61; ++c) {
        for (int r = 3; r < 61; ++r) {
            if (rng() % 5 == 0) Block(map, c, r);
        }
    }
    CPathWindow a;
    a.Create(map, false);
    int smoothed = 0;
    for (int round = 0; round < 200; ++round) {
        const int sc = 5 + static_cast<int>(rng() % 54);
        const int sr = 5 + static_cast<int>(rng() % 54);
        // The goal lies at most 20 tiles from the start on either axis, as the draw gives 0 to 40
        // less 20. The clamp keeps it at least one tile inside the impassable border of three.
        const int gc = std::clamp(sc + static_cast<int>(rng() % 41) - 20, 4, 59);
        const int gr = std::clamp(sr + static_cast<int>(rng() % 41) - 20, 4, 59);
        if (map.GetPassability(sc, sr, 2) == 0 || map.GetPassability(gc, gr, 2) == 0) continue;
        if (!a.StartForClass(2, sc, sr, gc, gr)) continue;
        if (!a.RunUntil(gc, gr)) {
            // A search that was started is reset on both ways out of the round, here and after
            // tracing, before the same window starts another.
            a.Reset();
            continue;
        }
        a.Expand();
        std::vector<CWaypoint> path;
        a.TracePath(gc, gr, path);
        a.Reset();
        const int32_t cost = Smooth(map, path, static_cast<int>(rng() % 8) + 1, 0.5f);
        // Paths of one or two waypoints are left out, since they offer nothing to smooth. The
        // count checked at the end makes sure that skipped rounds have not emptied the test.
        if (path.size() >= 3 && cost < kUnreached) ++smoothed;
        ASSERT_TRUE(Connected(path));
        EXPECT_EQ(path.front().column, sc);
        EXPECT_EQ(path.front().row, sr);
        EXPECT_EQ(path.back().column, gc);
        EXPECT_EQ(path.back().row, gr);
        for (const CWaypoint& w : path) EXPECT_NE(map.GetPassability(w.column, w.row, 2), 0);
    }
    EXPECT_GT(smoothed, 20);
}

TEST(PathSmoother, RebuildingFollowsTheChainAndStopsOnACycle) {
    using Node = CPathSmoother::SChainNode;
    // The first entry is the tile the chain has to arrive at, the second the tile its last node
    // stands on. Rebuild walks backwards from the second to the first.
    const std::vector<CWaypoint> ends = Tiles({{3, 5}, {5, 5}});
    std::vector<CWaypoint> out;
    // Code 3 enters a tile from its left neighbour: two such links lead from
    // (5, 5) back to (3, 5).
    const std::vector<Node> chain = {{3, -1}, {3, 0}};
    ASSERT_TRUE(CPathSmoother::Rebuild(chain, 1, ends[0], ends[1], out));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].column, 3);
    EXPECT_EQ(out[1].column, 4);
    EXPECT_EQ(out[2].column, 5);

    struct Case {
        const char* what;
        std::vector<Node> pool;
        int32_t node;
    };
    // None of these may be accepted. The first two never meet the -1 that ends a chain, the third
    // names node 7 in a pool of one, and the fourth ends properly but its code 1 does not lead
    // from (4, 5) to (3, 5).
    const Case broken[] = {
        {"two nodes linked to each other", {{3, 1}, {3, 0}}, 0},
        {"a node linked to itself", {{1, 0}}, 0},
        {"a link past the pool", {{3, 7}}, 0},
        {"a chain that ends elsewhere", {{1, -1}, {3, 0}}, 1},
    };
    for (const Case& k : broken) {
        EXPECT_FALSE(CPathSmoother::Rebuild(k.pool, k.node, ends[0], ends[1], out)) << k.what;
        // A sound chain gives one waypoint per node plus the start, so anything longer has gone
        // round a cycle. As out is reused and held three waypoints, the one-node pools, limited to
        // two, also show that old contents are dropped.
        EXPECT_LE(out.size(), k.pool.size() + 1) << k.what;
    }
}

TEST(PathSmoother, EvaluateGivesTheCostSmoothReturns) {
    CAIMap map;
    MakeOpenField(map);
    // The path runs down column 14 beside this wall and turns past its lower end by the diagonal
    // step from (14, 20) to (15, 21).
    for (int r = 10; r < 20; ++r) Block(map, 15, r);
    std::vector<CWaypoint> path;
    for (int r = 8; r <= 20; ++r) {
        CWaypoint w;
        w.column = 14;
        w.row = static_cast<int16_t>(r);
        path.push_back(w);
    }
    for (int c = 15; c <= 24; ++c) {
        CWaypoint w;
        w.column = static_cast<int16_t>(c);
        w.row = 21;
        path.push_back(w);
    }
    const int32_t cost = Smooth(map, path, 1, 0.5f);
    CPathSmoother smoother;
    // The path is the refined one by now, since Smooth rewrote it. Facing and edge must be the
    // same as in that call, or the costs would not be comparable.
    EXPECT_EQ(smoother.Evaluate(map, SCostProfile::ForClass(2), CAIMap::GetClassClearance(2), path, 1, 0.5f), cost);
}

// A pass after the first takes up the previous one after the waypoints the
// two paths share; the cost it reports for the refined path must be what a
// pass over the whole of that path gives. Long winding walks over fields with
// blocks and bumps need many passes, each changing the path far from its
// start, and one smoother serves them all, as it serves a map's searches.
TEST(PathSmoother, LaterPassesCostWhatAWholePassCosts) {
    CAIMap map;
    MakeOpenField(map, 4, 4);
    std::mt19937 rng(5);
    for (int c = 3; c < map.GetWidth() - 3; ++c) {
        for (int r = 3; r < map.GetHeight() - 3; ++r) {
            if (rng() % 23 == 0) Block(map, c, r);
            if (rng() % 7 == 0) map.Tile(c, r).height = static_cast<uint16_t>(100 + rng() % 3);
        }
    }
    constexpr int kStep[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
    CPathSmoother smoother;
    const SCostProfile profile = SCostProfile::ForClass(2);
    const int32_t clearance = CAIMap::GetClassClearance(2);
    int refined = 0;
    for (int round = 0; round < 40; ++round) {
        // A walk that keeps a heading and now and then turns by an eighth.
        int c = 40 + static_cast<int>(rng() % 150);
        int r = 40 + static_cast<int>(rng() % 150);
        int heading = static_cast<int>(rng() % 8);
        std::vector<CWaypoint> path = Tiles({{c, r}});
        for (int k = 0; k < 150; ++k) {
            // Adding 7 modulo 8 turns one eighth back without a negative remainder: heading 0
            // becomes 7. Neighbouring entries of kStep are an eighth apart, which is what makes
            // this work.
            if (rng() % 4 == 0) heading = (heading + (rng() % 2 == 0 ? 1 : 7)) % 8;
            const int nc = c + kStep[heading][0];
            const int nr = r + kStep[heading][1];
            if (nc < 4 || nr < 4 || nc >= map.GetWidth() - 4 || nr >= map.GetHeight() - 4) break;
            c = nc;
            r = nr;
            path.push_back(Tiles({{c, r}})[0]);
        }
        const size_t before = path.size();
        const int facing = static_cast<int>(rng() % 8) + 1;
        const int32_t cost = smoother.Smooth(map, profile, clearance, path, facing, 0.5f);
        ASSERT_TRUE(Connected(path)) << round;
        // The walk takes no notice of blocked tiles, so a path without a way through is a valid
        // outcome and has no cost to compare.
        if (cost == kUnreached) continue;
        if (path.size() < before) ++refined;
        // A new smoother has no previous pass to take up, so its Evaluate prices the whole path
        // from the start.
        CPathSmoother fresh;
        EXPECT_EQ(fresh.Evaluate(map, profile, clearance, path, facing, 0.5f), cost) << round;
    }
    EXPECT_GT(refined, 20);
}

// A pass whose states come to differ from the previous pass's by one amount
// past the stretch it changed takes over the previous pass's later steps. One
// smoother kept across calls, on walks long enough for that, must refine
// every path as a smoother used once does, also with step costs so high that
// the costs near the unreached cost and the later steps are run afresh.
TEST(PathSmoother, ASmootherKeptAcrossCallsRefinesAsAFreshOne) {
    CAIMap map;
    MakeOpenField(map, 4, 4);
    std::mt19937 rng(11);
    for (int c = 3; c < map.GetWidth() - 3; ++c) {
        for (int r = 3; r < map.GetHeight() - 3; ++r) {
            if (rng() % 29 == 0) Block(map, c, r);
        }
    }
    SCostProfile dear = SCostProfile::ForClass(2);
    // Negative entries keep their value. A step cost of 1024 becomes 40,960,000, which still fits
    // 32 bits; an entry above 53,687 would overflow at this factor.
    for (int32_t& c : dear.stepCost) c = c < 0 ? c : c * 40000;
    const SCostProfile profiles[] = {SCostProfile::ForClass(2), dear};
    constexpr int kStep[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
    const int32_t clearance = CAIMap::GetClassClearance(2);
    CPathSmoother kept;
    for (int round = 0; round < 30; ++round) {
        // A staircase: two headings an eighth apart, taken in turn.
        int c = 40 + static_cast<int>(rng() % 100);
        int r = 40 + static_cast<int>(rng() % 100);
        const int heading = static_cast<int>(rng() % 8);
        std::vector<CWaypoint> path = Tiles({{c, r}});
        for (int k = 0; k < 120; ++k) {
            const int h = rng() % 3 == 0 ? (heading + 1) % 8 : heading;
            c += kStep[h][0];
            r += kStep[h][1];
            if (c < 4 || r < 4 || c >= map.GetWidth() - 4 || r >= map.GetHeight() - 4) break;
            path.push_back(Tiles({{c, r}})[0]);
        }
        const SCostProfile& profile = profiles[round % 2];
        // Copied before either call, so both smoothers start from the same tiles. The profile
        // alternates by round, so the kept smoother also meets a change of costs between calls.
        std::vector<CWaypoint> once = path;
        CPathSmoother fresh;
        const int32_t expected = fresh.Smooth(map, profile, clearance, once, 3, 1.0f);
        EXPECT_EQ(kept.Smooth(map, profile, clearance, path, 3, 1.0f), expected) << round;
        // Has to stop the test on a mismatch, as the loop below indexes both paths by the length
        // of one.
        ASSERT_EQ(path.size(), once.size()) << round;
        for (size_t i = 0; i < path.size(); ++i) EXPECT_TRUE(path[i].SameTile(once[i])) << round << " " << i;
    }
}
