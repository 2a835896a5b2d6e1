#include <gtest/gtest.h>

#include "ai/ai_map.h"
#include "ai_test_support.h"

using namespace ai_test;

namespace {

uint32_t Word(const CAIMap& map, int x, int y) { return map.Tile(x, y).passability; }

// Adds an inline span to a tile directly.
void PutSpan(CAIMap& map, int x, int y, int kind, int bottom, int top) {
    SSpanCandidate c;
    c.column = x;
    c.row = y;
    c.bottom = bottom;
    c.top = top;
    c.kind = static_cast<int8_t>(kind);
    ASSERT_TRUE(map.AddSpan(c));
}

class PassabilityTest : public ::testing::Test {
protected:
    void SetUp() override { MakeFlatMap(map); }
    void Recompute() { map.UpdatePassability(0, map.GetWidth() - 1, 0, map.GetHeight() - 1); }
    CAIMap map;
};

TEST_F(PassabilityTest, FlatDryMapAndTheFrame) {
    // A kind without a description section keeps CostMul 1: 14 for every class.
    EXPECT_EQ(Word(map, 32, 32), 0xEEEEEEEEu);
    for (int i = 0; i < 64; ++i) {
        for (int edge : {0, 1, 2, 61, 62, 63}) {
            EXPECT_EQ(Word(map, i, edge), 0u);
            EXPECT_EQ(Word(map, edge, i), 0u);
        }
    }
    EXPECT_EQ(Word(map, 3, 3), 0xEEEEEEEEu);
}

TEST_F(PassabilityTest, BorderStaysClosedWhenOnlyItsRectangleIsRecomputed) {
    map.UpdatePassability(0, 4, 0, 4);
    EXPECT_EQ(Word(map, 1, 4), 0u);
    EXPECT_EQ(Word(map, 4, 2), 0u);
    EXPECT_EQ(Word(map, 4, 4), 0xEEEEEEEEu);
}

TEST_F(PassabilityTest, CostMultipliersOfTileKinds) {
    struct Case {
        int32_t costMul;
        bool costDoublingSpan;
        uint32_t word;
    };
    // Class 0 always moves at cost 1; a kind-3 span doubles it to 2 (13).
    const Case cases[] = {
        {1, false, 0xEEEEEEEEu},  {-1, false, 0xEEEEEEEEu},  // no "CostMul": like 1 on a dry tile
        {1, true, 0xDDDDDDDDu},                              // doubled 2: 13
        {-1, true, 0xEEEEEEEDu},                             // doubled -2 is still below 2: 14
        {2, false, 0xDDDDDDDEu},  {5, false, 0xAAAAAAAEu},   {20, false, 0x6666666Eu},
        {40, false, 0x3333333Eu}, {70, false, 0x3333333Eu},  {71, false, 0x0000000Eu},
    };
    for (const Case& c : cases) {
        MakeFlatMap(map);
        map.Descriptions()[0].CostMul = c.costMul;
        map.PackDescriptions();
        if (c.costDoublingSpan) {
            for (int y = 20; y < 30; ++y) {
                for (int x = 20; x < 30; ++x) PutSpan(map, x, y, kSpanCostDoubling, 500, 501);
            }
        }
        Recompute();
        EXPECT_EQ(Word(map, 25, 25), c.word) << c.costMul << " " << c.costDoublingSpan;
    }
}

TEST_F(PassabilityTest, WaterDepths) {
    struct Case {
        int depth;
        uint32_t word;
    };
    // q = 10: class bodies 20, 4, 10, 16, 22, 17, 30, 60 height units; a class
    // wades up to its body height less 1, slowly beyond half of it.
    const Case cases[] = {
        {1, 0xCCCCCC0Eu},   // shallow everywhere but class 1: speed 880
        {6, 0xCCCCC60Eu},   // class 2 over half its height: speed 800, cost + 30
        {9, 0xCC6C600Eu},   // class 2 at its limit; 3 and 5 over half
        {63, 0x0000000Eu},  // only class 0 moves on the surface
    };
    for (const Case& c : cases) {
        MakeFlatMap(map);
        for (int y = 10; y < 40; ++y) {
            for (int x = 10; x < 40; ++x) map.Tile(x, y).water = static_cast<uint16_t>(c.depth);
        }
        Recompute();
        EXPECT_EQ(Word(map, 25, 25), c.word) << c.depth;
        EXPECT_EQ(map.GetPassability(25, 25, 1), 0) << "class 1 never enters water";
    }
}

TEST_F(PassabilityTest, ObstacleSpansSlowAndBlock) {
    // A light span over the whole body of class 2: cost 1 + 20, speed 1024 x 0.36.
    PutSpan(map, 30, 30, kSpanLight, 0, 10);
    // A dense span over the whole body: cost 291, impassable.
    PutSpan(map, 40, 40, kSpanDense, 0, 100);
    // A span above every body changes nothing.
    PutSpan(map, 20, 20, kSpanDense, 200, 300);
    Recompute();
    EXPECT_EQ(map.GetPassability(30, 30, 2), 1);
    EXPECT_EQ(map.GetPassability(40, 40, 2), 0);
    EXPECT_EQ(map.GetPassability(40, 41, 2), 0);  // its footprint covers the blocked tile
    EXPECT_EQ(Word(map, 20, 20), 0xEEEEEEEEu);
    SAITileEval eval;
    EXPECT_EQ(map.EvaluateTile(eval, 2, 10, 30, 30), 1);
    EXPECT_EQ(eval.cost, 21);
    EXPECT_EQ(eval.speed, 369);
}

TEST_F(PassabilityTest, FootprintsOfTheClasses) {
    // One impassable tile closes it and its four neighbours to classes 0-4,
    // the diamond of 13 to classes 5 and 6, and 29 tiles to class 7.
    PutSpan(map, 30, 30, kSpanDense, 0, 1000);
    Recompute();
    EXPECT_EQ(Word(map, 30, 30), 0u);
    EXPECT_EQ(Word(map, 31, 30), 0u);
    EXPECT_EQ(Word(map, 31, 31), 0xEEEEEu);  // diagonal: classes 0-4 keep theirs
    EXPECT_EQ(Word(map, 32, 30), 0xEEEEEu);
    EXPECT_EQ(Word(map, 32, 31), 0x0EEEEEEEu);
    EXPECT_EQ(Word(map, 33, 30), 0x0EEEEEEEu);
    EXPECT_EQ(Word(map, 33, 31), 0xEEEEEEEEu);
    EXPECT_EQ(Word(map, 32, 32), 0x0EEEEEEEu);
}

TEST_F(PassabilityTest, SlopeSteps) {
    // A step of 5 height units (45 degrees at q = 10) from column 30 on.
    for (int y = 0; y < 64; ++y) {
        for (int x = 30; x < 64; ++x) map.Tile(x, y).height = 5;
    }
    Recompute();
    EXPECT_EQ(Word(map, 29, 20), 0xEu);  // both sides of the step keep only class 0
    EXPECT_EQ(Word(map, 30, 20), 0xEu);
    EXPECT_EQ(Word(map, 28, 20), 0x00EEEEEu);  // neighbours lose 5 and 6, the diamond 7
    EXPECT_EQ(Word(map, 31, 20), 0x00EEEEEu);
    EXPECT_EQ(Word(map, 27, 20), 0x0EEEEEEEu);
    EXPECT_EQ(Word(map, 26, 20), 0xEEEEEEEEu);

    // Steeper than 60 degrees closes the tile for every class.
    for (int y = 0; y < 64; ++y) {
        for (int x = 30; x < 64; ++x) map.Tile(x, y).height = 9;
    }
    Recompute();
    EXPECT_EQ(Word(map, 29, 20), 0u);
    EXPECT_EQ(Word(map, 30, 20), 0u);
}

TEST_F(PassabilityTest, InvertedRectangleDoesNothing) {
    map.Tile(20, 20).water = 63;
    map.UpdatePassability(21, 20, 20, 20);
    EXPECT_EQ(Word(map, 20, 20), 0xEEEEEEEEu);
    map.UpdatePassability(20, 20, 20, 20);
    EXPECT_EQ(Word(map, 20, 20), 0xEu);
}

class BatchTest : public PassabilityTest {
protected:
    void SetUp() override {
        map.SetBlockGraph(&graph);
        MakeFlatMap(map);
        map.SetLive(true);
    }
    FakeBlockGraph graph;
};

TEST_F(BatchTest, SecondBeginFlushesTheFirstBatch) {
    map.BeginUpdate();
    map.Tile(20, 20).water = 63;
    map.ChangeRect(20, 20, 20, 20);
    EXPECT_EQ(Word(map, 20, 20), 0xEEEEEEEEu);
    EXPECT_TRUE(graph.calls.empty());
    map.BeginUpdate();
    EXPECT_EQ(Word(map, 20, 20), 0xEu);
    ASSERT_EQ(graph.calls.size(), 1u);
    // Outer rectangle 17..23: blocks from 17 / 8 - 1 to 23 / 8.
    EXPECT_EQ(graph.calls[0].bx0, 1);
    EXPECT_EQ(graph.calls[0].bx1, 2);
    map.EndUpdate();
    EXPECT_EQ(graph.calls.size(), 1u);
    EXPECT_FALSE(map.IsBatchOpen());
}

TEST_F(BatchTest, EmptyBatchComputesNothing) {
    map.BeginUpdate();
    map.EndUpdate();
    EXPECT_TRUE(graph.calls.empty());
}

TEST_F(BatchTest, ChangesOutsideABatchApplyAtOnce) {
    map.ChangeRect(10, 12, 10, 12);
    EXPECT_EQ(graph.calls.size(), 1u);
    map.SetLive(false);
    map.ChangeRect(10, 12, 10, 12);
    EXPECT_EQ(graph.calls.size(), 1u) << "the block graph is refreshed only while the map is live";
}

TEST_F(BatchTest, HundredObjectsInOneBatchUpdateOnce) {
    std::vector<FakeObject> objects;
    for (int i = 0; i < 100; ++i) {
        objects.push_back(FakeObject::Box(3.0f + 0.25f * static_cast<float>(i % 100), 10.0f, {-0.2f, -0.2f, 0.0f},
                                          {0.2f, 0.2f, 1.0f}));
    }
    map.BeginUpdate();
    for (FakeObject& object : objects) ASSERT_TRUE(map.GetObjectGrid().AddObject(object));
    EXPECT_TRUE(graph.calls.empty());
    map.EndUpdate();
    EXPECT_EQ(graph.calls.size(), 1u);

    // Without a batch each object recomputes its own rectangle.
    for (FakeObject& object : objects) ASSERT_TRUE(map.GetObjectGrid().RemoveObject(object));
    EXPECT_EQ(graph.calls.size(), 101u);
}

TEST_F(BatchTest, LiveRefreshTakesNearbyUnitsOffAndPutsThemBack) {
    FakeObject unit = FakeObject::Unit(10.0f, 10.0f, 0.5f);
    ASSERT_TRUE(map.GetObjectGrid().AddObject(unit));
    const uint8_t stamped = map.Tile(20, 20).occupancy;
    EXPECT_GT(stamped, 0);
    map.ChangeRect(18, 22, 18, 22);
    EXPECT_EQ(unit.removedHookCalls, 1);
    EXPECT_EQ(unit.gridColumn, 20);
    EXPECT_EQ(map.Tile(20, 20).occupancy, stamped);
}

} // namespace
