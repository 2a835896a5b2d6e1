/*
 * Exercises what placing objects on a small flat map does to its tiles, and whether taking them
 * off undoes it. Units write a round stamp of occupancy values around their tile, boxes write
 * vertical spans, and floor parts also replace the water, kind and height of the tiles they cover.
 * Placement runs through the object grid's AddObject and RemoveObject, and the results are read
 * back from the map. A world unit is two tiles wide and ten height units tall, so x 10.25 falls in
 * tile 20 and a top of 1.2 reads as 12.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ai/ai_map.h"
#include "ai_test_support.h"

using namespace ai_test;

namespace {

// GoogleTest constructs a new fixture object for each test, so stamps and spans left by one test
// cannot reach the next.
class MapObjectsTest : public ::testing::Test {
protected:
    void SetUp() override { MakeFlatMap(map); }
    CObjectGrid& grid() { return map.GetObjectGrid(); }
    // Reads a tile through the map, so one inline span and a chain of spans come back in the same
    // form. Each call asks again, so a result never outlives a later change.
    std::vector<SSpanRecord> Spans(int x, int y) {
        std::vector<SSpanRecord> spans;
        map.GetSpans(x, y, spans);
        return spans;
    }
    CAIMap map;
};

// For radius 0.5 the disc holds (2.6 - distance) x 16, rounded, with the centre at (8, 8) and half
// a unit per tile: 2.1 x 16 = 33.6 gives 34 and 1.6 x 16 = 25.6 gives 26.
TEST_F(MapObjectsTest, DiscsByUnitRadius) {
    EXPECT_EQ(map.GetDisc(0.2f), nullptr);
    const CAIMapRecord* disc = map.GetDisc(0.5f);
    ASSERT_NE(disc, nullptr);
    EXPECT_FLOAT_EQ(disc->GetRadius(), 0.6f);
    EXPECT_EQ(disc->At(8, 8), 42);   // rint(2.6 x 16)
    EXPECT_EQ(disc->At(8, 9), 34);   // one tile away
    EXPECT_EQ(disc->At(8, 10), 26);  // two tiles away
    // The corner lies about 5.7 units from the centre, beyond 2.6, so the value stops at 0 and
    // does not go negative.
    EXPECT_EQ(disc->At(0, 0), 0);
    EXPECT_EQ(map.GetDisc(0.5f), disc) << "built once per radius";

    // A radius with no disc is not an error when placing: AddObject succeeds and the unit's own
    // tile stays 0.
    FakeObject small = FakeObject::Unit(10.25f, 10.25f, 0.2f);
    ASSERT_TRUE(grid().AddObject(small));
    EXPECT_EQ(map.Tile(20, 20).occupancy, 0);

    // The reference taken on the clone keeps the object readable after Destruct, which empties it
    // to value 0 and radius -1. Release has to come last, since it gives that reference up.
    CAIMapRecord* copy = disc->Clone();
    copy->AddRef();
    EXPECT_EQ(copy->At(8, 8), 42);
    EXPECT_FLOAT_EQ(copy->GetRadius(), 0.6f);
    copy->Destruct();
    EXPECT_EQ(copy->At(8, 8), 0);
    EXPECT_EQ(copy->GetRadius(), -1.0f);
    copy->Release();
}

// A clearance is the highest occupancy a unit accepts on a tile, so a wider body gets a smaller
// number. Radius 3.0 ends at 0, which no stamped tile can satisfy.
TEST_F(MapObjectsTest, ClearanceLimits) {
    FakeObject unit = FakeObject::Unit(0, 0, 0.4f);
    EXPECT_EQ(CAIMap::GetUnitClearance(unit), 26);
    unit.radius = 3.0f;
    EXPECT_EQ(CAIMap::GetUnitClearance(unit), 0);
    EXPECT_EQ(CAIMap::GetClassClearance(0), 26);
    EXPECT_EQ(CAIMap::GetClassClearance(5), 21);
    EXPECT_EQ(CAIMap::GetClassClearance(7), 8);
}

// The small unit's limit is 26 and the limit itself is still allowed: column 22 holds 26 and fits,
// column 21 holds 34 and does not. Reason 0 means it fits, 1 names the first occupancy layer and 2
// the second.
TEST_F(MapObjectsTest, SmallUnitFitsTwoTilesFromAStandingUnit) {
    FakeObject standing = FakeObject::Unit(10.25f, 10.25f, 0.5f);  // tile (20, 20)
    ASSERT_TRUE(grid().AddObject(standing));
    FakeObject small = FakeObject::Unit(0, 0, 0.4f);
    int reason = -1;
    EXPECT_TRUE(map.UnitFitsOnTile(small, 22, 20, reason));
    EXPECT_EQ(reason, 0);
    EXPECT_FALSE(map.UnitFitsOnTile(small, 21, 20, reason));
    EXPECT_EQ(reason, 1);
    EXPECT_FALSE(map.UnitFitsOnTile(small, -1, 20, reason));
    FakeObject post = FakeObject::Box(0, 0, {}, {});
    EXPECT_TRUE(map.UnitFitsOnTile(post, 20, 20, reason)) << "only units are tested";

    // The unit comes off, changes layer and is placed again. The same 42 then lands in the second
    // occupancy while the tile's own byte stays 0, and the small unit is still kept out, now with
    // reason 2.
    ASSERT_TRUE(grid().RemoveObject(standing));
    EXPECT_EQ(map.Tile(20, 20).occupancy, 0);
    standing.secondLayer = true;
    ASSERT_TRUE(grid().AddObject(standing));
    EXPECT_EQ(map.Tile(20, 20).occupancy, 0);
    EXPECT_EQ(map.SecondOccupancy(20, 20), 42);
    EXPECT_FALSE(map.UnitFitsOnTile(small, 21, 20, reason));
    EXPECT_EQ(reason, 2);

    FakeObject dead = FakeObject::Unit(20.25f, 10.25f, 0.5f);
    dead.dead = true;
    ASSERT_TRUE(grid().AddObject(dead));
    EXPECT_EQ(map.Tile(40, 20).occupancy, 0) << "the dead leave no stamp";
}

// Where stamps overlap, the tile holds the larger value, not the sum: tile 21 gets 34 from both
// units and reads 34, tile 22 gets 26 from a and 42 from b and reads 42. Taking b off must
// therefore bring a's 26 back, so clearing the tiles to 0 would be wrong.
TEST_F(MapObjectsTest, StampsOfNeighboursAddUpAndComeOffAgain) {
    FakeObject a = FakeObject::Unit(10.25f, 10.25f, 0.5f);
    FakeObject b = FakeObject::Unit(11.25f, 10.25f, 0.5f);  // tile (22, 20)
    ASSERT_TRUE(grid().AddObject(a));
    ASSERT_TRUE(grid().AddObject(b));
    EXPECT_EQ(map.Tile(21, 20).occupancy, 34);
    EXPECT_EQ(map.Tile(22, 20).occupancy, 42);
    ASSERT_TRUE(grid().RemoveObject(b));
    EXPECT_EQ(map.Tile(22, 20).occupancy, 26) << "a's disc stays";
    ASSERT_TRUE(grid().RemoveObject(a));
    // A disc reaches just over five tiles, so the two stamps together span columns 15 to 27, and
    // this sweep goes past both ends.
    for (int x = 10; x < 32; ++x) EXPECT_EQ(map.Tile(x, 20).occupancy, 0) << x;
}

// A placed unit comes off with its stamp whatever changed on it since it was
// placed: a radius too small for a disc, or its death.
TEST_F(MapObjectsTest, AUnitsStampComesOffAfterItsRadiusOrLifeChanged) {
    struct Case {
        const char* change;
        float radius;
        bool dead;
    };
    // The unit changes while it stands on the map, so removal cannot go by its present radius or
    // life. Placed again in the changed state it writes no stamp, and the second removal still has
    // to succeed.
    for (const Case& k : {Case{"radius shrank below a disc", 0.2f, false}, Case{"died", 0.5f, true}}) {
        FakeObject unit = FakeObject::Unit(10.25f, 10.25f, 0.5f);  // tile (20, 20)
        ASSERT_TRUE(grid().AddObject(unit));
        ASSERT_EQ(map.Tile(20, 20).occupancy, 42);
        unit.radius = k.radius;
        unit.dead = k.dead;
        ASSERT_TRUE(grid().RemoveObject(unit));
        EXPECT_EQ(map.Tile(20, 20).occupancy, 0) << k.change;
        ASSERT_TRUE(grid().AddObject(unit));
        EXPECT_EQ(map.Tile(20, 20).occupancy, 0) << k.change;
        ASSERT_TRUE(grid().RemoveObject(unit));
    }
}

// Stamps that reach past the map's edge write the tiles inside only, with
// the disc's values, and come off cleanly.
TEST_F(MapObjectsTest, StampsAtTheMapsCornersClipAndComeOff) {
    const int32_t w = map.GetWidth();
    const int32_t h = map.GetHeight();
    FakeObject low = FakeObject::Unit(0.25f, 0.25f, 0.5f);  // tile (0, 0)
    // Half a tile back from the far edge is the centre of the last column: for a width of 64, 63.5
    // x 0.5 = 31.75, which is tile 63.
    FakeObject high = FakeObject::Unit((static_cast<float>(w) - 0.5f) * 0.5f, (static_cast<float>(h) - 0.5f) * 0.5f,
                                       0.5f);  // the last tile
    ASSERT_TRUE(grid().AddObject(low));
    ASSERT_TRUE(grid().AddObject(high));
    struct Case {
        int32_t column;
        int32_t row;
        uint8_t occupancy;
    };
    // Both corners are probed at zero, one and two tiles from the unit. A clipped stamp that began
    // at the wrong disc cell would shift these values.
    const Case cases[] = {{0, 0, 42}, {1, 0, 34}, {0, 2, 26}, {w - 1, h - 1, 42}, {w - 2, h - 1, 34}, {w - 1, h - 3, 26}};
    for (const Case& k : cases) EXPECT_EQ(map.Tile(k.column, k.row).occupancy, k.occupancy) << k.column << "," << k.row;
    ASSERT_TRUE(grid().RemoveObject(low));
    ASSERT_TRUE(grid().RemoveObject(high));
    // Twelve tiles in from each corner is more than twice the stamp's reach, so anything left over
    // at either end shows up.
    for (int32_t r = 0; r < 12; ++r) {
        for (int32_t c = 0; c < 12; ++c) {
            EXPECT_EQ(map.Tile(c, r).occupancy, 0) << c << "," << r;
            EXPECT_EQ(map.Tile(w - 1 - c, h - 1 - r).occupancy, 0) << c << "," << r;
        }
    }
}

// A step is allowed when the target is within the mover's limit of 26, or else is less occupied
// than the tile it stands on. From 34, the 26 passes by the limit, the diagonal 30 passes as the
// smaller number, and 42 fails both. The mover is never placed, so its own stamp is not in these
// numbers.
TEST_F(MapObjectsTest, UnitsLeaveCrowdedTilesForLessCrowdedOnes) {
    FakeObject standing = FakeObject::Unit(10.25f, 10.25f, 0.5f);
    ASSERT_TRUE(grid().AddObject(standing));
    FakeObject mover = FakeObject::Unit(10.75f, 10.25f, 0.4f);  // tile (21, 20): 34, above its limit
    int reason = -1;
    EXPECT_TRUE(map.CanUnitStepOn(mover, 22, 20, reason));
    EXPECT_TRUE(map.CanUnitStepOn(mover, 21, 21, reason)) << "30 is crowded but less than 34";
    EXPECT_FALSE(map.CanUnitStepOn(mover, 20, 20, reason));
    EXPECT_EQ(reason, 1);
    // Columns run from 0 to 63, so 64 is just outside and is refused.
    EXPECT_FALSE(map.CanUnitStepOn(mover, 64, 20, reason));
}

// A unit blocks when its disc, read at the mover's tile, reaches the mover's limit. Equality
// already blocks here, whereas UnitFitsOnTile still accepts a tile of exactly 26; keep the two
// comparisons apart when changing either.
TEST_F(MapObjectsTest, BlockingUnits) {
    FakeObject standing = FakeObject::Unit(10.25f, 10.25f, 0.5f);
    ASSERT_TRUE(grid().AddObject(standing));
    FakeObject mover = FakeObject::Unit(11.25f, 10.25f, 0.4f);  // two tiles off: disc 26, not below 26
    EXPECT_EQ(map.FindBlockingUnit(mover, {10.75f, 10.25f, 0.0f}), &standing);
    mover.position.x = 11.75f;  // three tiles off: disc 18
    EXPECT_EQ(map.FindBlockingUnit(mover, {10.75f, 10.25f, 0.0f}), nullptr);
    EXPECT_EQ(map.FindBlockingUnit(mover, {14.0f, 10.25f, 0.0f}), nullptr) << "too far from the point";
    EXPECT_EQ(map.FindBlockingUnit(standing, {10.25f, 10.25f, 0.0f}), nullptr) << "a unit never blocks itself";
}

// The query must not count the unit's own stamp, yet has to leave the unit as it found it: column
// 20 and the 42 are still there afterwards. A gridColumn of -1 marks an object that is not in the
// grid.
TEST_F(MapObjectsTest, StandingTestsLeaveTheUnitPlaced) {
    FakeObject unit = FakeObject::Unit(10.25f, 10.25f, 0.5f);
    ASSERT_TRUE(grid().AddObject(unit));
    EXPECT_TRUE(map.CanUnitStandAt(unit, {10.25f, 10.25f, 0.0f})) << "its own stamp does not count";
    EXPECT_EQ(unit.gridColumn, 20);
    EXPECT_EQ(map.Tile(20, 20).occupancy, 42);
    FakeObject other = FakeObject::Unit(5.0f, 5.0f, 0.4f);
    // The point falls in tile (21, 20), which holds 34, above the 26 that radius 0.4 allows.
    EXPECT_FALSE(map.CanUnitStandAt(other, {10.75f, 10.25f, 0.0f}));
    EXPECT_EQ(other.gridColumn, -1) << "a unit that was not placed is not placed by the test";
    EXPECT_FALSE(map.CanUnitStandAt(other, {0.5f, 5.0f, 0.0f})) << "the border is impassable";
    FakeObject post = FakeObject::Box(0, 0, {}, {});
    EXPECT_TRUE(map.CanUnitStandAt(post, {0.5f, 0.5f, 0.0f}));
}

// The flag chooses between writing a second-layer stamp into the tiles' own occupancy and taking
// that copy out again. The second layer keeps its 42 throughout, so the unit stays placed.
TEST_F(MapObjectsTest, SecondGridStampCopiesIntoTheOccupancyBytes) {
    FakeObject unit = FakeObject::Unit(10.25f, 10.25f, 0.5f);
    unit.secondLayer = true;
    ASSERT_TRUE(grid().AddObject(unit));
    map.CopySecondGridStamp({10.25f, 10.25f, 0.0f}, true);
    EXPECT_EQ(map.Tile(20, 20).occupancy, 42);
    EXPECT_EQ(map.Tile(22, 20).occupancy, 26);
    map.CopySecondGridStamp({10.25f, 10.25f, 0.0f}, false);
    EXPECT_EQ(map.Tile(20, 20).occupancy, 0);
    EXPECT_EQ(map.SecondOccupancy(20, 20), 42);
}

// A tile's word holds a single span inline. A second span turns it into a chain, marked by
// kSpanChain, and an empty tile carries kSpanNone. The boxes give 0 to 10 and 20 to 30 in height
// units, and the node flags of the second one select kind 1.
TEST_F(MapObjectsTest, TwoObjectsOnOneTileShareItAndPartAgain) {
    FakeObject low = FakeObject::Box(5.25f, 5.25f, {-0.1f, -0.1f, 0.0f}, {0.1f, 0.1f, 1.0f});
    FakeObject high = FakeObject::Box(5.25f, 5.25f, {-0.1f, -0.1f, 2.0f}, {0.1f, 0.1f, 3.0f}, 1u << kNodeSpanKindShift);
    ASSERT_TRUE(grid().AddObject(low));
    ASSERT_EQ(Spans(10, 10).size(), 1u);
    EXPECT_EQ(Spans(10, 10)[0].top, 10);
    ASSERT_TRUE(grid().AddObject(high));
    EXPECT_NE(map.SpanWord(10, 10) & kSpanChain, 0u);
    EXPECT_EQ(Spans(10, 10).size(), 2u);

    // The span placed first goes first, so the survivor has to move from the chain back into the
    // word with its bottom, top and kind intact.
    ASSERT_TRUE(grid().RemoveObject(low));
    EXPECT_EQ(map.SpanWord(10, 10) & kSpanChain, 0u) << "the other span is inline again";
    ASSERT_EQ(Spans(10, 10).size(), 1u);
    EXPECT_EQ(Spans(10, 10)[0].bottom, 20);
    EXPECT_EQ(Spans(10, 10)[0].top, 30);
    EXPECT_EQ(Spans(10, 10)[0].kind, 1);
    ASSERT_TRUE(grid().RemoveObject(high));
    EXPECT_NE(map.SpanWord(10, 10) & kSpanNone, 0u);
}

// The block covers x and y from 9 to 11, so tile (20, 20) is inside it and column 10, at x 5, is
// well clear. Code 14 is plain ground and 0 is closed; removal has to recompute the code as well
// as drop the span.
TEST_F(MapObjectsTest, ObjectSpansChangePassability) {
    // A dense block from the ground to 2 units.
    FakeObject block = FakeObject::Box(10.0f, 10.0f, {-1.0f, -1.0f, 0.0f}, {1.0f, 1.0f, 2.0f});
    ASSERT_TRUE(grid().AddObject(block));
    EXPECT_EQ(map.GetPassability(20, 20, 2), 0);
    EXPECT_EQ(map.GetPassability(10, 20, 2), 14);
    EXPECT_EQ(block.matrix.m[3][0], 10.0f) << "the placement matrix is refreshed";
    ASSERT_TRUE(grid().RemoveObject(block));
    EXPECT_EQ(map.GetPassability(20, 20, 2), 14);
}

// The node flag keeps the part out of the tiles, not the object out of the grid, so AddObject
// still succeeds.
TEST_F(MapObjectsTest, PartsMarkedOffTheMapLeaveNoSpan) {
    FakeObject ghost = FakeObject::Box(5.25f, 5.25f, {-1, -1, 0}, {1, 1, 1}, kNodeNotOnAIMap);
    ASSERT_TRUE(grid().AddObject(ghost));
    EXPECT_TRUE(Spans(10, 10).empty());
}

TEST_F(MapObjectsTest, MissingPartIsFatal) {
    FakeObject house = FakeObject::Box(5.0f, 5.0f, {}, {});
    house.name = "house";
    house.partNames = {"part", "roof"};
    EXPECT_EQ(FatalTextOf([&] { grid().AddObject(house); }), "Bodypart \"roof\" for object \"house\" not found\n");
}

// The beam runs along x from 13.25 to 17.25 and is thin in y. Tile (33, 30) lies on its arm and
// (30, 33) at the same distance across it, so a quarter turn about the vertical swaps the two
// answers.
TEST_F(MapObjectsTest, OrientationTurnsTheSpans) {
    FakeObject beam = FakeObject::Box(15.25f, 15.25f, {-2.0f, -0.1f, 0.0f}, {2.0f, 0.1f, 1.0f});
    ASSERT_TRUE(grid().AddObject(beam));
    EXPECT_FALSE(Spans(33, 30).empty());
    EXPECT_TRUE(Spans(30, 33).empty());
    // The cosine and the sine of 45 degrees, half the turn, are both the root of 0.5, which makes
    // this quaternion a turn of 90 degrees.
    const float h = std::sqrt(0.5f);
    ASSERT_TRUE(map.SetObjectOrientation(beam, {h, 0.0f, 0.0f, h}));
    EXPECT_TRUE(Spans(33, 30).empty());
    EXPECT_FALSE(Spans(30, 33).empty());
}

// Adds a pond to the flat map, 18 tiles square, 10 height units deep and of kind 3, so that a
// floor has distinct values to cover and to give back.
class FloorTest : public MapObjectsTest {
protected:
    void SetUp() override {
        MapObjectsTest::SetUp();
        for (int y = 16; y < 34; ++y) {
            for (int x = 16; x < 34; ++x) {
                map.Tile(x, y).water = static_cast<uint16_t>(10 | kWaterFlag);
                map.SetTileKind(x, y, 3);
            }
        }
        // The tiles were written directly, which leaves their passability codes stale until the
        // whole map is recomputed.
        map.UpdatePassability(0, 63, 0, 63);
    }
    // A slab 0.2 units thick from 10.5 to 14.5 in x and y. The pond reaches from 8 to 17, so open
    // water remains around the bridge.
    static FakeObject Bridge(float top) {
        return FakeObject::Box(12.5f, 12.5f, {-2.0f, -2.0f, top - 0.2f}, {2.0f, 2.0f, top}, kNodeFloorPart);
    }
};

// A floor saves the tile's water, kind and height before writing its own, and kWaterFloored marks
// the tile as covered. Removal writes the saved values back and drops the record, which is why
// FindSavedTile must then find nothing.
TEST_F(FloorTest, BridgeMakesWaterDryAndLeavesItAgain) {
    EXPECT_EQ(map.GetPassability(25, 25, 1), 0);
    FakeObject bridge = Bridge(1.2f);
    ASSERT_TRUE(grid().AddObject(bridge));
    EXPECT_EQ(map.GetWaterDepth(25, 25), 0);
    EXPECT_EQ(map.Tile(25, 25).water & kWaterFlag, 0);
    EXPECT_NE(map.Tile(25, 25).water & kWaterFloored, 0);
    EXPECT_EQ(map.GetTileKind(25, 25), kFloorTileKind);
    EXPECT_EQ(map.Tile(25, 25).height, 12);
    int32_t top = 0;
    EXPECT_TRUE(map.GetFloorTop(25, 25, top));
    EXPECT_EQ(top, 12);
    EXPECT_EQ(map.GetPassability(25, 25, 1), 14) << "dry ground for the class that cannot wade";

    ASSERT_TRUE(grid().RemoveObject(bridge));
    EXPECT_EQ(map.GetWaterDepth(25, 25), 10);
    EXPECT_NE(map.Tile(25, 25).water & kWaterFlag, 0);
    EXPECT_EQ(map.Tile(25, 25).water & kWaterFloored, 0);
    EXPECT_EQ(map.GetTileKind(25, 25), 3);
    EXPECT_EQ(map.Tile(25, 25).height, 0);
    EXPECT_EQ(map.FindSavedTile(25, 25), nullptr);
    EXPECT_FALSE(map.GetFloorTop(25, 25, top));
}

// The higher top decides the tile's height, 15 over 10. When that floor goes, the tile falls to
// the other floor and not to the saved water; the pond returns only with the last removal.
TEST_F(FloorTest, OverlappingFloorsRestoreTheTileWhenTheLastOneGoes) {
    FakeObject low = Bridge(1.0f);
    FakeObject high = Bridge(1.5f);
    ASSERT_TRUE(grid().AddObject(low));
    ASSERT_TRUE(grid().AddObject(high));
    EXPECT_EQ(map.Tile(25, 25).height, 15);
    ASSERT_TRUE(grid().RemoveObject(high));
    EXPECT_EQ(map.Tile(25, 25).height, 10) << "the remaining floor carries the tile";
    EXPECT_EQ(map.GetWaterDepth(25, 25), 0);
    ASSERT_TRUE(grid().RemoveObject(low));
    EXPECT_EQ(map.Tile(25, 25).height, 0);
    EXPECT_EQ(map.GetWaterDepth(25, 25), 10);
    EXPECT_EQ(map.GetTileKind(25, 25), 3);
    EXPECT_NE(map.Tile(25, 25).water & kWaterFlag, 0);
}

TEST_F(FloorTest, FloorRefusedByAFullPoolLeavesTheWaterAsItWas) {
    // A post on one tile under the bridge, then no free span record left in
    // the cell: the bridge cannot share that tile and is refused whole.
    FakeObject post = FakeObject::Box(12.5f, 12.5f, {-0.1f, -0.1f, 0.0f}, {0.1f, 0.1f, 3.0f});
    ASSERT_TRUE(grid().AddObject(post));
    CAIMapBlock* block = grid().GetBlockOfTile(24, 24);
    // Takes records until the cell reports -1 and gives none back, so a second span on the post's
    // tile has nowhere to go.
    while (block->AllocSpanRecord() != -1) {
    }
    FakeObject bridge = Bridge(1.2f);
    EXPECT_FALSE(grid().AddObject(bridge));
    EXPECT_EQ(bridge.gridColumn, -1);
    // Columns near both ends of the bridge and one in its middle are checked, so a tile floored
    // before the refusal and left that way would show.
    for (int x : {22, 24, 27}) {
        EXPECT_EQ(map.GetWaterDepth(x, 25), 10) << x;
        EXPECT_NE(map.Tile(x, 25).water & kWaterFlag, 0) << x;
        EXPECT_EQ(map.Tile(x, 25).water & kWaterFloored, 0) << x;
        EXPECT_EQ(map.GetTileKind(x, 25), 3) << x;
        EXPECT_EQ(map.FindSavedTile(x, 25), nullptr) << x;
    }
}

// The doubled cost turns code 14 into 13. The map is live with a graph attached, so an empty call
// list means the effect path skipped the graph, and IsLive must still be true afterwards.
TEST_F(MapObjectsTest, EffectWallsDoubleTheCostWithoutTouchingTheBlockGraph) {
    FakeBlockGraph graph;
    map.SetBlockGraph(&graph);
    map.SetLive(true);
    CSpanList wall;
    wall.FillDisc(map, {10.0f, 10.0f, 0.0f}, 1.0f);
    ASSERT_TRUE(map.AddEffectSpans(7, wall));
    EXPECT_EQ(map.GetLastEffectKey(), 7);
    EXPECT_EQ(map.GetPassability(20, 20, 2), 13);
    EXPECT_TRUE(map.IsLive());
    EXPECT_TRUE(graph.calls.empty());
    ASSERT_TRUE(map.RemoveEffectSpans(wall));
    EXPECT_EQ(map.GetPassability(20, 20, 2), 14);
    EXPECT_TRUE(graph.calls.empty());
}

// A burning wall and a poison cloud laid as hazards: the units' questions
// (a costly tile) and the path prices see them, the tick of the last one
// laid is the map's last change, and taking one off leaves what else lies
// there: an object's span and the other hazard.
TEST_F(MapObjectsTest, HazardsMarkCostlyTilesAndComeOffAsTheyWereLaid) {
    FakeObject post = FakeObject::Box(10.0f, 12.0f, {-0.2f, -0.2f, 0}, {0.2f, 0.2f, 2});
    ASSERT_TRUE(grid().AddObject(post));
    SHazardShape wall;
    wall.centre = {10.0f, 10.0f, 0.0f};
    // Half extents of 0 by 3 make a line at x 10 from y 7 to y 13, so (10, 12) is on it and (10,
    // 14) is past its end.
    wall.half = {0.0f, 3.0f, 0.0f};
    SHazardShape cloud;
    cloud.circle = true;
    cloud.centre = {11.0f, 10.0f, 0.0f};
    cloud.radius = 1.0f;

    ASSERT_TRUE(map.AddHazard(40, wall));
    EXPECT_EQ(map.GetLastEffectKey(), 40);
    struct Case {
        CVector at;
        bool costly;
    };
    const Case onWall[] = {
        {{10.0f, 10.0f, 0}, true},   // the centre
        {{10.0f, 12.0f, 0}, true},   // along the wall, where the post stands
        {{10.0f, 14.0f, 0}, false},  // beyond its end
        {{30.0f, 30.0f, 0}, false},  // far off
    };
    for (const Case& c : onWall) EXPECT_EQ(map.HasCostlySpanAt(c.at), c.costly) << c.at.x << "," << c.at.y;
    EXPECT_EQ(map.GetPassability(20, 20, 2), 13) << "the price doubles";

    ASSERT_TRUE(map.AddHazard(55, cloud));
    EXPECT_EQ(map.GetLastEffectKey(), 55);
    // A hazard is taken off by passing the same shape again. The point (10, 12) is about 2.2 units
    // from the cloud's centre, outside its radius of 1, so no hazard is left there.
    ASSERT_TRUE(map.RemoveHazard(wall));
    EXPECT_EQ(map.GetLastEffectKey(), 55) << "removal is no new change";
    EXPECT_FALSE(map.HasCostlySpanAt({10.0f, 12.0f, 0}));
    EXPECT_TRUE(map.HasCostlySpanAt({11.0f, 10.0f, 0})) << "the cloud stays";
    std::vector<SSpanRecord> spans;
    map.GetSpans(WorldToTile(10.0f), WorldToTile(12.0f), spans);
    ASSERT_EQ(spans.size(), 1u) << "the post's span stays";
    EXPECT_NE(spans[0].kind, kSpanCostDoubling);

    ASSERT_TRUE(map.RemoveHazard(cloud));
    EXPECT_FALSE(map.HasCostlySpanAt({11.0f, 10.0f, 0}));
    EXPECT_EQ(map.GetPassability(20, 20, 2), 14);
}

// The object itself decides whether the block graph hears of it: the gate adds no call and leaves
// the map live, the house adds exactly one.
TEST_F(MapObjectsTest, ObjectsThatDoNotRefreshTheGraphMarkWithoutIt) {
    FakeBlockGraph graph;
    map.SetBlockGraph(&graph);
    map.SetLive(true);
    FakeObject gate = FakeObject::Box(10.0f, 10.0f, {-1, -1, 0}, {1, 1, 2});
    gate.refreshes = false;
    ASSERT_TRUE(grid().AddObject(gate));
    EXPECT_TRUE(graph.calls.empty());
    EXPECT_TRUE(map.IsLive());
    FakeObject house = FakeObject::Box(20.0f, 10.0f, {-1, -1, 0}, {1, 1, 2});
    ASSERT_TRUE(grid().AddObject(house));
    EXPECT_EQ(graph.calls.size(), 1u);
}

// Neither object is removed before Clear, so the map built afterwards must show no stamp or span
// of theirs.
TEST_F(MapObjectsTest, ClearEmptiesTheMap) {
    FakeObject unit = FakeObject::Unit(10.25f, 10.25f, 0.5f);
    FakeObject house = FakeObject::Box(5.0f, 5.0f, {-1, -1, 0}, {1, 1, 2});
    ASSERT_TRUE(grid().AddObject(unit));
    ASSERT_TRUE(grid().AddObject(house));
    map.Clear();
    EXPECT_EQ(map.GetWidth(), 1);
    EXPECT_FALSE(map.IsLoaded());
    EXPECT_EQ(map.GetObjectGrid().GetWidth(), 0);
    MakeFlatMap(map);
    EXPECT_EQ(map.Tile(20, 20).occupancy, 0);
    EXPECT_NE(map.SpanWord(10, 10) & kSpanNone, 0u);
}

} // namespace
