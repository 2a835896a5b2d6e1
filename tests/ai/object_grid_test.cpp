/*
 * Checks how objects are placed on, moved over, removed from and searched for on the AI map's
 * grid, whose cells are 16 world units or 32 tiles wide. A shared table of cell offsets, sorted by
 * ring, tells how many cells a radius needs. Placing an object updates its stored tile, the cell's
 * lists and the marks on the map's tiles together, so a refused step must leave all of them as
 * they were. Extra spans on a tile come from a limited pool of records in each block, linked by
 * index.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ai/ai_map.h"
#include "ai/object_grid.h"
#include "ai_test_support.h"

using namespace ai_test;

namespace {

// Radii are in cells, and a ring's distance is the gap between cells, not between their centres.
// The 9 cells around the origin have gap 0; the 12 with one offset of 2 and the other at most 1
// have gap 1, giving 21. A radius between rings takes the next one up, so 0.5 also gives 21.
TEST(RingOffsetTable, CountsByRadius) {
    const CRingOffsetTable& table = CRingOffsetTable::Get();
    const struct {
        float radius;
        int32_t count;
    } cases[] = {
        {0.0f, 9},   {0.5f, 21},  {1.0f, 21},  {std::sqrt(2.0f), 25}, {1.5f, 37},  {2.0f, 37},
        {std::sqrt(5.0f), 45},    {std::sqrt(8.0f), 49},  {3.0f, 61},  {std::sqrt(10.0f), 69},
        {3.125f, 69}, {5.0f, 129}, {10.0f, 393}, {12.7279f, 441}, {13.0f, 441}, {1e20f, 441},
    };
    for (const auto& c : cases) EXPECT_EQ(table.GetCount(c.radius), c.count) << c.radius;
    // Offsets up to 10 leave gaps of 0 to 9 on each axis, which makes 51 distinct distances. The
    // 52nd entry, 1e30, is an end mark that catches larger radii such as 1e20.
    EXPECT_EQ(table.GetRingDistances().size(), 52u);
    EXPECT_EQ(table.GetRingDistances().back(), 1e30f);
    EXPECT_EQ(table.GetRingCounts().back(), 441);
}

TEST(RingOffsetTable, NearestOffsetsComeInTheirOrder) {
    const auto& offsets = CRingOffsetTable::Get().GetOffsets();
    const SRingOffset expected[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {1, -1}, {0, -1}, {-1, -1},
                                    {-2, 0}, {2, 0}};
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(offsets[i].dx, expected[i].dx) << i;
        EXPECT_EQ(offsets[i].dy, expected[i].dy) << i;
    }
    // Index 36 is the last of the 37 offsets that a radius of 2 covers.
    EXPECT_EQ(offsets[36].dx, 0);
    EXPECT_EQ(offsets[36].dy, -3);
    // Every offset of the 21 x 21 square appears once.
    std::set<std::pair<int, int>> seen;
    for (const SRingOffset& o : offsets) seen.insert({o.dx, o.dy});
    EXPECT_EQ(seen.size(), 441u);
}

TEST(RingOffsetTable, CacheKeepsTheLastRadius) {
    const CRingOffsetTable& table = CRingOffsetTable::Get();
    CRingCache cache;
    int32_t count = 0;
    table.GetRings(cache, 2.0f, count);
    EXPECT_EQ(count, 37);
    cache.count = 5;  // a cached pair answers without a lookup
    table.GetRings(cache, 2.0f, count);
    EXPECT_EQ(count, 5);
    table.GetRings(cache, 1.0f, count);
    EXPECT_EQ(count, 21);
    EXPECT_EQ(cache.radius, 1.0f);
}

class ObjectGridTest : public ::testing::Test {
protected:
    void SetUp() override { MakeFlatMap(map, 8, 8); }
    CObjectGrid& grid() { return map.GetObjectGrid(); }
    CAIMap map;
};

TEST_F(ObjectGridTest, NegativeTilesOfCellZeroAreInside) {
    FakeObject near = FakeObject::Unit(-5.0f, 3.0f, 0.5f);
    EXPECT_TRUE(grid().AddObject(near));
    // A negative column does not by itself mean unplaced: this object is on the grid at -10, while
    // -1 is also what a refused or removed object holds.
    EXPECT_EQ(near.gridColumn, -10);
    EXPECT_NE(near.flags & kPlacedOnGridFlag, 0u);
    EXPECT_EQ(grid().GetUnitList(0, 0)->size(), 1u);

    FakeObject far = FakeObject::Unit(-16.5f, 3.0f, 0.5f);
    EXPECT_FALSE(grid().AddObject(far));
    EXPECT_EQ(far.gridColumn, -1);
    EXPECT_FALSE(grid().MoveObject(near, {-16.5f, 3.0f, 0.0f}));
    EXPECT_EQ(near.position.x, -5.0f);
    EXPECT_EQ(grid().GetUnitList(-1, 0), nullptr);
}

// The comparison is strict: 49.9 away is found, exactly 50 is not, and a radius of 0 misses even
// the unit at the centre. The building is near enough but is left out, as only units are returned.
TEST_F(ObjectGridTest, RadiusQuery) {
    FakeObject origin = FakeObject::Unit(15.9f, 10.0f, 0.5f);
    FakeObject inside = FakeObject::Unit(65.8f, 10.0f, 0.5f);
    FakeObject exactly = FakeObject::Unit(15.9f, 60.0f, 0.5f);
    FakeObject beyond = FakeObject::Unit(70.0f, 10.0f, 0.5f);
    FakeObject building = FakeObject::Box(20.0f, 10.0f, {0, 0, 0}, {0, 0, 0});
    for (FakeObject* o : {&origin, &inside, &exactly, &beyond, &building}) ASSERT_TRUE(grid().AddObject(*o));
    std::vector<IAIMapObject*> found;
    grid().FindInRadius({15.9f, 10.0f, 0.0f}, found, 50.0f);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], &inside);  // the farther ring comes first
    EXPECT_EQ(found[1], &origin);

    grid().FindInRadius({15.9f, 10.0f, 0.0f}, found, 0.0f);
    EXPECT_TRUE(found.empty());
}

// The second unit is 11 cells away, one past the largest offset in the table, so even a radius of
// 1000 misses it.
TEST_F(ObjectGridTest, QueriesReachTenCellsAtMost) {
    FakeObject a = FakeObject::Unit(5.0f, 5.0f, 0.5f);
    FakeObject b = FakeObject::Unit(5.0f + 16.0f * 11.0f, 5.0f, 0.5f);
    ASSERT_TRUE(grid().AddObject(a));
    ASSERT_TRUE(grid().AddObject(b));
    std::vector<IAIMapObject*> found;
    grid().FindInRadius({5.0f, 5.0f, 0.0f}, found, 1000.0f);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], &a);
}

TEST_F(ObjectGridTest, RemoveAndMove) {
    FakeObject unit = FakeObject::Unit(5.0f, 5.0f, 0.5f);
    EXPECT_FALSE(grid().RemoveObject(unit)) << "not placed";
    ASSERT_TRUE(grid().AddObject(unit));

    // Within the cell: the stored tile follows, the lists stay.
    EXPECT_TRUE(grid().MoveObject(unit, {6.0f, 5.0f, 0.0f}));
    EXPECT_EQ(unit.gridColumn, 12);
    EXPECT_EQ(grid().GetUnitList(0, 0)->size(), 1u);
    // Into another cell (x = 20 lies on tile rint(39.5) = 40, cell 1).
    EXPECT_TRUE(grid().MoveObject(unit, {20.0f, 5.0f, 0.0f}));
    EXPECT_TRUE(grid().GetUnitList(0, 0)->empty());
    EXPECT_EQ(grid().GetUnitList(1, 0)->size(), 1u);
    EXPECT_EQ(map.Tile(40, 10).occupancy, 42);
    EXPECT_EQ(map.Tile(12, 10).occupancy, 0);

    EXPECT_TRUE(grid().RemoveObject(unit));
    EXPECT_EQ(unit.removedHookCalls, 1);
    EXPECT_EQ(unit.gridColumn, -1);
    EXPECT_EQ(map.Tile(40, 10).occupancy, 0);
    EXPECT_FALSE(grid().RemoveObject(unit));
    EXPECT_EQ(unit.removedHookCalls, 1);
    EXPECT_FALSE(grid().MoveObject(unit, {6.0f, 5.0f, 0.0f})) << "an unplaced object is not moved onto the grid";
}

// Both boxes stand in cell 0, at tiles 10 and 20, so the refusal comes from the full pool and not
// from the grid's bounds. Position, stored tile and span must all survive it.
TEST_F(ObjectGridTest, MoveRefusedByTheMapKeepsTheOldPlace) {
    FakeObject wall = FakeObject::Box(5.0f, 5.0f, {-0.1f, -0.1f, 0.0f}, {0.1f, 0.1f, 1.0f});
    FakeObject post = FakeObject::Box(10.0f, 5.0f, {-0.1f, -0.1f, 0.0f}, {0.1f, 0.1f, 1.0f});
    ASSERT_TRUE(grid().AddObject(wall));
    ASSERT_TRUE(grid().AddObject(post));
    // Fill the span pool of the wall's cell: no second span fits there.
    CAIMapBlock* block = grid().GetBlockOfTile(10, 10);
    while (block->AllocSpanRecord() != -1) {
    }
    EXPECT_EQ(block->PoolSize(), static_cast<size_t>(CAIMapBlock::kMaxSpanRecords));
    EXPECT_FALSE(grid().MoveObject(post, {5.0f, 5.0f, 0.0f}));
    EXPECT_EQ(post.position.x, 10.0f);
    EXPECT_EQ(post.gridColumn, 20);
    std::vector<SSpanRecord> spans;
    map.GetSpans(20, 10, spans);
    EXPECT_EQ(spans.size(), 1u) << "still marked at its old place";
    map.GetSpans(10, 10, spans);
    EXPECT_EQ(spans.size(), 1u) << "the wall's tile is untouched";

    FakeObject late = FakeObject::Box(5.0f, 5.0f, {-0.1f, -0.1f, 0.0f}, {0.1f, 0.1f, 1.0f});
    EXPECT_FALSE(grid().AddObject(late));
    // The refused object must not linger in the cell's list, which still holds just the wall and
    // the post.
    EXPECT_TRUE(grid().GetBlockOfTile(10, 10)->objects.size() == 2u);
}

TEST(AIMapBlock, UnlinkTakesTheFirstMatchOnly) {
    CAIMapBlock block;
    int32_t head = -1;
    for (int i = 0; i < 3; ++i) {
        const int32_t index = block.AllocSpanRecord();
        // Each new record goes in front of the list, so the last one allocated is the head and -1
        // ends the chain.
        block.Record(index) = SSpanRecord{10, 2, 1, 0, static_cast<int16_t>(head)};
        head = index;
    }
    // Read before the unlink, which frees the head's record. The call returns the new head, and a
    // caller has to store it.
    const int32_t second = block.Record(head).next;
    EXPECT_EQ(block.UnlinkSpanRecord(head, 10, 2, 1, 0), second);
    int count = 0;
    for (int32_t i = second; i != -1; i = block.Record(i).next) ++count;
    EXPECT_EQ(count, 2);
    EXPECT_EQ(block.UnlinkSpanRecord(second, 11, 2, 1, 0), second) << "no match";
    EXPECT_EQ(block.UnlinkSpanRecord(-1, 10, 2, 1, 0), -1);
    // The freed record is handed out first.
    EXPECT_EQ(block.AllocSpanRecord(), head);
}

} // namespace
