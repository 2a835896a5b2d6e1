/*
 * Runs path searches and their helper queries on small open fields, where a few changed tiles or
 * spans make the expected result easy to work out by hand. Positions go in as world coordinates,
 * with two tiles to a world unit, while settled goals, path targets and waypoints come back in
 * tile units. Each test builds its own map, object grid and block graph, so a tile changed in one
 * test cannot affect another. FindPath leaves its result in a CUnitPath split into a window and a
 * remainder, which the tests join again before checking the tiles.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ai/ai_map.h"
#include "ai/block_graph.h"
#include "ai_test_support.h"
#include "path_test_support.h"

using path_test::Block;
using path_test::MakeOpenField;

namespace {

using path_test::Centre;

struct SearchFixture {
    CAIMap map;

    // The field has to be laid out first, because the object grid and the block graph both take
    // their size from it. The graph is computed here once, from open ground: tiles a test changes
    // afterwards do not reach it without another UpdateBlocks, and the partial path test depends
    // on that.
    explicit SearchFixture(int32_t sectorsAcross = 1, int32_t sectorsDown = 1) {
        MakeOpenField(map, sectorsAcross, sectorsDown);
        map.GetObjectGrid().SetSize(map.GetWidth(), map.GetHeight(), &map);
        CAIBlockGraph& graph = map.GetBlockGraph();
        graph.Resize(map);
        graph.UpdateBlocks(map, 0, graph.GetBlocksAcross(), 0, graph.GetBlocksDown());
    }
};

// Takes tile coordinates and puts the unit on the tile's centre. Class 2 is the movement class
// that the walkability checks below ask about.
ai_test::FakeObject UnitAt(int32_t column, int32_t row) {
    ai_test::FakeObject unit = ai_test::FakeObject::Unit(Centre(column), Centre(row), 0.5f);
    unit.movementClass = 2;
    return unit;
}

// Consecutive waypoints must be neighbours, diagonals included, and must differ. A path with the
// joint still repeated would therefore fail, so split paths go through WholePath first.
void ExpectWalkable(const CAIMap& map, const std::vector<CWaypoint>& path, int movementClass) {
    for (size_t i = 0; i < path.size(); ++i) {
        EXPECT_NE(map.GetPassability(path[i].column, path[i].row, movementClass), 0) << i;
        if (i == 0) continue;
        const int dx = path[i].column - path[i - 1].column;
        const int dy = path[i].row - path[i - 1].row;
        EXPECT_TRUE(std::abs(dx) <= 1 && std::abs(dy) <= 1 && (dx != 0 || dy != 0)) << i;
    }
}

// The remaining path and the window together, without the repeated joint.
std::vector<CWaypoint> WholePath(const CUnitPath& path) {
    std::vector<CWaypoint> all = path.window;
    // The last waypoint of the window is also the first of the remainder, so the copy starts at 1.
    // With an empty window there is no joint and nothing is dropped.
    for (size_t i = all.empty() ? 0 : 1; i < path.remaining.size(); ++i) all.push_back(path.remaining[i]);
    return all;
}

} // namespace

TEST(PathSearch, GoalsFarFromTheOriginAreRefused) {
    SearchFixture f;
    ai_test::FakeObject object = UnitAt(10, 10);
    object.classId = 1;  // not a unit: mode 0 takes any goal at once
    CUnitPath path;
    // The limit is on the distance from the origin: 10001 is beyond 10000, while (7071, 7071)
    // below is about 9999.9 away and gets through.
    EXPECT_FALSE(f.map.FindPath(object, CVector(10001.0f, 0.0f, 0.0f), path, 1e6f, 0.0f));
    EXPECT_EQ(path.targetX, 0.0f);  // refused before settling
    EXPECT_EQ(path.failed, 0);
    EXPECT_EQ(path.secondRetry, 1);
    // The requested goal is recorded even when the order is refused.
    EXPECT_EQ(path.requestedGoal.x, 10001.0f);
    path.Reset();
    // The result is not checked, since the goal lies far off this small map. Only the settling
    // matters, and it shows in the target: 7071 world units are tile coordinate 14142.
    f.map.FindPath(object, CVector(7071.0f, 7071.0f, 0.0f), path, 1e6f, 0.0f);
    EXPECT_EQ(path.targetX, 14142.0f);  // accepted and settled
}

TEST(PathSearch, GoalOnTheOwnTileGivesOneWaypoint) {
    SearchFixture f;
    // 10.1 and 10.2 double to 20.2 and 20.4, so start and goal both fall on tile 20.
    ai_test::FakeObject unit = ai_test::FakeObject::Unit(10.1f, 10.1f, 0.5f);
    CUnitPath path;
    ASSERT_TRUE(f.map.FindPath(unit, CVector(10.2f, 10.2f, 0.0f), path, 1e6f, 0.0f));
    EXPECT_EQ(f.map.GetLastSearchKind(), CAIMap::kSameTileSearch);
    ASSERT_EQ(path.window.size(), 1u);
    EXPECT_EQ(path.window[0].column, 20);
    EXPECT_TRUE(path.remaining.empty());
    EXPECT_EQ(path.kind, CUnitPath::kFollowPath);
    EXPECT_EQ(path.finalWindow, 1);
    EXPECT_EQ(path.pathCost, 0);
    EXPECT_EQ(path.secondRetry, 0);
}

TEST(PathSearch, ShortAndLongSearchesSplitAtOctile24) {
    SearchFixture f;
    struct Case {
        int32_t goalColumn;
        int32_t goalRow;
        CAIMap::ESearchKind mode;
    };
    // From (10, 10), column 34 is exactly 24 tiles away and 35 is one too many. The diagonal pair
    // brackets the same limit: 17 diagonal steps are about 24.04 tiles and must still count as 24,
    // while 30 steps are about 42.
    const Case cases[] = {{34, 10, CAIMap::kShortSearch}, {35, 10, CAIMap::kLongSearch},
                          {27, 27, CAIMap::kShortSearch}, {40, 40, CAIMap::kLongSearch}};
    for (const Case& k : cases) {
        EXPECT_EQ(CAIMap::OctileDistance(10, 10, k.goalColumn, k.goalRow) <= 24, k.mode == CAIMap::kShortSearch);
        ai_test::FakeObject unit = UnitAt(10, 10);
        CUnitPath path;
        ASSERT_TRUE(f.map.FindPath(unit, CVector(Centre(k.goalColumn), Centre(k.goalRow), 0.0f), path, 1e6f, 0.0f))
            << k.goalColumn;
        EXPECT_EQ(f.map.GetLastSearchKind(), k.mode) << k.goalColumn;
        EXPECT_EQ(path.failed, 0);
        const std::vector<CWaypoint> all = WholePath(path);
        ASSERT_FALSE(all.empty());
        EXPECT_EQ(all.front().column, 10);
        EXPECT_EQ(all.back().column, k.goalColumn);
        EXPECT_EQ(all.back().row, k.goalRow);
        ExpectWalkable(f.map, all, 2);
        EXPECT_GT(path.pathCost, 0);
    }
}

TEST(PathSearch, LongSearchThatStopsFarOutKeepsThePartialPath) {
    SearchFixture f(2, 1);
    // A wall that the block graph does not know of yet.
    for (int r = 3; r < 61; ++r) Block(f.map, 31, r);
    ai_test::FakeObject unit = UnitAt(10, 30);
    CUnitPath path;
    // The graph still routes through the wall, so the search gets as far as column 30, 20 tiles
    // from the start. That is far enough to count as success, although failed is set.
    ASSERT_TRUE(f.map.FindPath(unit, CVector(Centre(100), Centre(30), 0.0f), path, 1e6f, 0.0f));
    EXPECT_EQ(f.map.GetLastSearchKind(), CAIMap::kLongSearch);
    EXPECT_EQ(path.failed, 1);
    EXPECT_EQ(path.targetX, 30.5f);
    const std::vector<CWaypoint> all = WholePath(path);
    EXPECT_EQ(all.back().column, 30);
    ExpectWalkable(f.map, all, 2);

    // Stopping within 15 tiles: an order whose retry flags are clear fails at
    // once; a new order (second retry flag set) searches again without the
    // failed block and keeps the blocks it left out.
    ai_test::FakeObject near = UnitAt(24, 30);
    // From column 24 the wall stops the unit after only 6 tiles, so the partial path is not
    // accepted as it was above.
    CUnitPath second;
    second.secondRetry = 0;
    EXPECT_FALSE(f.map.FindPath(near, CVector(Centre(100), Centre(30), 0.0f), second, 1e6f, 0.0f))
        << second.targetX << "," << second.targetY << " " << second.window.size() << " " << second.remaining.size();
    EXPECT_EQ(second.failed, 1);
    EXPECT_TRUE(second.excludedBlocks.empty());
    CUnitPath third;
    f.map.FindPath(near, CVector(Centre(100), Centre(30), 0.0f), third, 1e6f, 0.0f);
    EXPECT_EQ(third.failed, 1);
    EXPECT_FALSE(third.excludedBlocks.empty());
    // The retry uses up the flag, so the same order would not search again a second time.
    EXPECT_EQ(third.secondRetry, 0);
}

TEST(PathSearch, GoalSettlingScansRingsFromTheRadius) {
    SearchFixture f;
    ai_test::FakeObject unit = UnitAt(10, 30);
    // The goal is both input in world units and output in tile units, so it is rebuilt before each
    // call. Passing a settled 35.99 back in would mean tile 71.
    CVector goal(Centre(40), Centre(30), 0.0f);
    ASSERT_TRUE(f.map.FindGoalTile(unit, goal, 1, 3.0f));
    // The result is on tile 35, five tiles short of the goal on the start's side, and just inside
    // the tile edge that faces the goal rather than at its centre.
    EXPECT_FLOAT_EQ(goal.x, 35.99f);
    EXPECT_FLOAT_EQ(goal.y, 30.01f);
    // Mode 0 keeps the goal tile when the unit fits there.
    goal = CVector(Centre(40), Centre(30), 0.0f);
    ASSERT_TRUE(f.map.FindGoalTile(unit, goal, 0, 3.0f));
    EXPECT_FLOAT_EQ(goal.x, 40.5f);
    // A start fewer than 5 tiles away leaves no ring to scan.
    ai_test::FakeObject close = UnitAt(37, 30);
    goal = CVector(Centre(40), Centre(30), 0.0f);
    EXPECT_FALSE(f.map.FindGoalTile(close, goal, 1, 3.0f));
    // A blocked goal tile is replaced by the first free tile back toward the start.
    Block(f.map, 40, 30);
    goal = CVector(Centre(40), Centre(30), 0.0f);
    ASSERT_TRUE(f.map.FindGoalTile(unit, goal, 0, 0.0f));
    // Tile 39 is the neighbour of the blocked tile 40 on the side of the start at column 10.
    EXPECT_FLOAT_EQ(goal.x, 39.99f);
    EXPECT_FLOAT_EQ(goal.y, 30.01f);
}

// A radius that is no number (two units' radii summed from a broken figure)
// settles like a radius of 0: the free goal tile itself.
TEST(PathSearch, GoalSettlingWithARadiusOfNoNumberStartsAtTheGoal) {
    SearchFixture f;
    ai_test::FakeObject unit = UnitAt(10, 30);
    // Comparisons with NaN are false, so a plain test for a negative radius would catch the
    // infinity but let the NaN through. Both values are needed here.
    for (const float radius : {std::nanf(""), -std::numeric_limits<float>::infinity()}) {
        CVector goal(Centre(40), Centre(30), 0.0f);
        ASSERT_TRUE(f.map.FindGoalTile(unit, goal, 0, radius)) << radius;
        EXPECT_FLOAT_EQ(goal.x, 40.5f) << radius;
    }
}

TEST(PathSearch, WindowsHoldThirtyTwoWaypointsAndJoin) {
    SearchFixture f;
    ai_test::FakeObject unit = UnitAt(5, 5);
    CUnitPath path;
    // The columns run from 5 to 44. The first window takes 5 to 36, and the remainder keeps 36 to
    // 44, which is 9 waypoints because 36 stays in both as the joint.
    for (int i = 0; i < 40; ++i) {
        CWaypoint w;
        w.column = static_cast<int16_t>(5 + i);
        w.row = 5;
        path.remaining.push_back(w);
    }
    f.map.FillPathWindow(unit, path);
    ASSERT_EQ(path.window.size(), 32u);
    EXPECT_EQ(path.window.back().column, 36);
    ASSERT_EQ(path.remaining.size(), 9u);
    EXPECT_EQ(path.remaining.front().column, 36);
    EXPECT_EQ(path.finalWindow, 0);
    EXPECT_EQ(path.GetEndX(), 36.5f);
    // The second call replaces the used window with the 9 waypoints left. They fit in one window,
    // so this one is marked final.
    f.map.FillPathWindow(unit, path);
    EXPECT_EQ(path.window.size(), 9u);
    EXPECT_EQ(path.finalWindow, 1);
}

TEST(PathSearch, WaypointSpeedsComeFromTheNextTile) {
    SearchFixture f;
    f.map.Tile(11, 10).passability = path_test::AllClasses(4);  // step cost 12280
    f.map.Tile(11, 10).height = 102;
    f.map.Tile(11, 10).water = kWaterFlag;
    ai_test::FakeObject unit = UnitAt(10, 10);
    std::vector<CWaypoint> window(3);
    window[0].column = 10;
    window[0].row = 10;
    window[1].column = 11;
    window[1].row = 10;
    window[2].column = 12;
    window[2].row = 10;
    f.map.SetWaypointSpeeds(unit, window);
    const int32_t f0 = f.map.GetSlopeCost(2);
    // The first waypoint's speed and flags describe the step onto tile 11: its passability 4, its
    // water and a climb of 2.
    EXPECT_EQ(window[0].speed, CAIMap::GetStepSpeed(4) * 512 / f0);
    EXPECT_EQ(window[0].flags, kWaypointWater | kWaypointCostly);
    // Leaving tile 11 leads down by 2 onto ordinary ground of passability 14, so neither the water
    // nor the cost of tile 11 shows in this waypoint's flags.
    EXPECT_EQ(window[1].speed, CAIMap::GetStepSpeed(14) * 512 / f.map.GetSlopeCost(-2));
    EXPECT_EQ(window[1].flags, 0);
    EXPECT_EQ(window[2].speed, 512);  // the last keeps its speed
}

TEST(PathSearch, TileQuestions) {
    SearchFixture f;
    Block(f.map, 20, 20);
    EXPECT_FALSE(f.map.IsPassable(2, CVector(Centre(20), Centre(20), 0.0f)));
    EXPECT_TRUE(f.map.IsPassable(2, CVector(Centre(21), Centre(20), 0.0f)));
    EXPECT_FALSE(f.map.IsPassable(2, CVector(-5.0f, 1.0f, 0.0f)));
    ai_test::FakeObject unit = UnitAt(10, 10);
    EXPECT_TRUE(f.map.IsPassableForUnit(unit));
    EXPECT_TRUE(f.map.HasReachableNeighbour(unit));

    // A free place keeps its own tile; a blocked one moves to the nearest free tile.
    CVector place(Centre(30), Centre(30), 0.0f);
    // The same vector is passed as reference point and as result. Unlike FindGoalTile, this call
    // answers in world units.
    ASSERT_TRUE(f.map.FindFreePlaceNear(unit, place, place));
    EXPECT_EQ(place.x, Centre(30));
    place = CVector(Centre(20), Centre(20), 0.0f);
    ASSERT_TRUE(f.map.FindFreePlaceNear(unit, CVector(Centre(30), Centre(30), 0.0f), place));
    EXPECT_LE(std::abs(WorldToTile(place.x) - 20) + std::abs(WorldToTile(place.y) - 20), 2);
    EXPECT_NE(f.map.GetPassability(WorldToTile(place.x), WorldToTile(place.y), 2), 0);
    // The place was just shown to be free, so it is the second argument, on tile (0, 0), that
    // makes this call fail.
    EXPECT_FALSE(f.map.FindFreePlaceNear(unit, CVector(0.1f, 0.1f, 0.0f), place));
}

TEST(PathSearch, CostlySpansAreFoundInlineAndInChains) {
    SearchFixture f;
    // A failed ASSERT_TRUE leaves only the lambda, so the test is marked as failed but the
    // statements after the call still run.
    const auto span = [&](int32_t c, int32_t r, int kind, int32_t bottom, int32_t top) {
        SSpanCandidate candidate;
        candidate.column = c;
        candidate.row = r;
        candidate.kind = static_cast<int8_t>(kind);
        candidate.bottom = bottom;
        candidate.top = top;
        ASSERT_TRUE(f.map.AddSpan(candidate));
    };
    span(20, 20, kSpanCostDoubling, 100, 200);  // inline
    span(21, 20, kSpanDense, 100, 200);         // inline, another kind
    span(22, 20, kSpanCostDoubling, 100, 200);  // chained behind a dense span
    span(22, 20, kSpanDense, 300, 400);
    span(23, 20, kSpanLight, 100, 200);  // chained, no costly record
    span(23, 20, kSpanDense, 300, 400);
    // These two checks make sure that the tiles really hold chains. Otherwise the answers below
    // could come from inline spans and the chain walk would go untested.
    ASSERT_NE(f.map.SpanWord(22, 20) & kSpanChain, 0u);
    ASSERT_NE(f.map.SpanWord(23, 20) & kSpanChain, 0u);
    EXPECT_TRUE(f.map.HasCostlySpan(20, 20));
    EXPECT_FALSE(f.map.HasCostlySpan(21, 20));
    EXPECT_TRUE(f.map.HasCostlySpan(22, 20));
    EXPECT_FALSE(f.map.HasCostlySpan(23, 20));
    EXPECT_FALSE(f.map.HasCostlySpan(24, 20));  // no span at all
    EXPECT_TRUE(f.map.HasCostlySpanAt(CVector(Centre(22), Centre(20), 0.0f)));
    EXPECT_FALSE(f.map.HasCostlySpanAt(CVector(-3.0f, 5.0f, 0.0f)));
}

TEST(PathSearch, WalkableTilesHaveAModestStepCost) {
    SearchFixture f;
    f.map.Tile(30, 30).passability = path_test::AllClasses(4);  // step cost 12280
    f.map.Tile(31, 30).passability = path_test::AllClasses(6);  // 16380
    f.map.Tile(32, 30).passability = path_test::AllClasses(7);  // 3580
    f.map.Tile(33, 30).passability = 0;
    struct Case {
        float x;
        float y;
        bool walkable;
    };
    // Step cost does not follow the passability value: 6 costs more than 4, yet 7 costs far less.
    // The accepted limit thus lies between 3580 and 12280. The last case is off the map and must
    // be answered with false.
    const Case cases[] = {{Centre(29), Centre(30), true}, {Centre(30), Centre(30), false},
                          {Centre(31), Centre(30), false}, {Centre(32), Centre(30), true},
                          {Centre(33), Centre(30), false}, {-1.0f, Centre(30), false}};
    for (const Case& k : cases) {
        ai_test::FakeObject unit = ai_test::FakeObject::Unit(k.x, k.y, 0.5f);
        EXPECT_EQ(f.map.IsTileWalkable(unit), k.walkable) << k.x;
    }
    // Under a costly span the tile's own evaluation decides, not its value:
    // a tile whose value says impassable is still ground the unit can use.
    f.map.Tile(34, 30).passability = 0;
    SSpanCandidate shelter;
    shelter.column = 34;
    shelter.row = 30;
    shelter.kind = kSpanCostDoubling;
    shelter.bottom = 150;
    shelter.top = 300;
    ASSERT_TRUE(f.map.AddSpan(shelter));
    ai_test::FakeObject sheltered = ai_test::FakeObject::Unit(Centre(34), Centre(30), 0.5f);
    EXPECT_TRUE(f.map.IsTileWalkable(sheltered));
}

TEST(PathSearch, SearchesLeaveThePathMarksToTheMap) {
    // The passability computation and the long search share one byte grid.
    SearchFixture f(2, 1);
    ai_test::FakeObject unit = UnitAt(10, 30);
    CUnitPath path;
    ASSERT_TRUE(f.map.FindPath(unit, CVector(Centre(100), Centre(30), 0.0f), path, 1e6f, 0.0f));
    EXPECT_EQ(f.map.GetLastSearchKind(), CAIMap::kLongSearch);
    // The start must read 0 and the tile before the goal must not, so a grid left entirely cleared
    // or entirely set fails here.
    EXPECT_EQ(f.map.GetPathMarks().At(10, 30), 0);
    EXPECT_NE(f.map.GetPathMarks().At(99, 30), 0);
    EXPECT_EQ(f.map.GetPathMarks().GetWidth(), 128);
    // The smoother's reported cost is the cost of the path it handed over.
    std::vector<CWaypoint> all = WholePath(path);
    CPathSmoother check;
    // The cost is recomputed with the unit's own profile, clearance and facing and the edge factor
    // of the settled target. These inputs must match those of the search, or the two costs can
    // differ for a correct path.
    EXPECT_EQ(check.Evaluate(f.map, SCostProfile::ForUnit(unit, false), CAIMap::GetUnitClearance(unit), all,
                             CAIMap::GetFacingCode(unit), CAIMap::GetEdgeFactor(path.targetX, path.targetY)),
              path.pathCost);
}
