#include "ai/window_search.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "ai/ai_map.h"
#include "path_test_support.h"

using path_test::Block;
using path_test::MakeOpenField;

TEST(PathWindow, PlacesTilesUpTo31Apart) {
    CAIMap map;
    MakeOpenField(map);
    CPathWindow w;
    w.Create(map, false);
    EXPECT_TRUE(w.Place(10, 10, 41, 10));
    EXPECT_FALSE(w.Place(10, 10, 42, 10));
    EXPECT_TRUE(w.Place(10, 10, 10, 41));
    EXPECT_FALSE(w.Place(10, 10, 10, 42));
    EXPECT_FALSE(w.Place(-1, 10, 5, 10));
    ASSERT_TRUE(w.Place(10, 20, 41, 12));
    // Both tiles lie inside the interior 1 to 32.
    EXPECT_EQ(w.GetOriginColumn(), 9);
    EXPECT_EQ(w.GetOriginRow(), 0);
}

TEST(PathWindow, StepCostsFollowTheFactors) {
    struct Case {
        int value;
        int rise;
        bool diagonal;
    };
    const Case cases[] = {{14, 0, false}, {14, 0, true}, {4, 0, false}, {4, 2, true}, {11, -2, false}, {2, 1, true}};
    for (const Case& k : cases) {
        CAIMap map;
        MakeOpenField(map);
        const int32_t tc = k.diagonal ? 21 : 21;
        const int32_t tr = k.diagonal ? 21 : 20;
        map.Tile(tc, tr).passability = path_test::AllClasses(static_cast<uint32_t>(k.value));
        map.Tile(tc, tr).height = static_cast<uint16_t>(100 + k.rise);
        CPathWindow w;
        w.Create(map, false);
        ASSERT_TRUE(w.StartForClass(2, 20, 20, 25, 25));
        w.Expand();
        const int64_t s = map.GetSlopeCost(k.rise);
        const int64_t c = CAIMap::GetStepCost(k.value);
        const int64_t weight = k.diagonal ? 1448 : 1024;
        EXPECT_EQ(w.GetReachedCost(tc, tr), (((s * c) >> 10) * weight) >> 10) << k.value << " " << k.rise;
        w.Reset();
    }
}

// The map keeps its step prices between searches; a new height scale (a new
// map set up in the same object) must price the next search by its own slopes.
TEST(PathWindow, StepPricesFollowTheMapsHeightScale) {
    CAIMap map;
    CPathWindow w;
    for (const float hmax : {51.1f, 12.0f, 51.1f}) {
        path_test::MakeOpenField(map);
        map.SetupGrids(1, 1, hmax);
        map.Tile(21, 20).height = 104;
        w.Create(map, false);
        ASSERT_TRUE(w.StartForClass(2, 20, 20, 25, 25));
        w.Expand();
        const int64_t expected = (static_cast<int64_t>(map.GetSlopeCost(4)) * CAIMap::GetStepCost(14)) >> 10;
        EXPECT_EQ(w.GetReachedCost(21, 20), expected) << hmax;
        EXPECT_EQ(w.GetReachedCost(21, 20), w.StepCost(20, 20, 21, 20, 1024)) << hmax;
        w.Reset();
    }
}

TEST(PathWindow, EqualCostsKeepTheFirstRelaxation) {
    CAIMap map;
    MakeOpenField(map);
    CPathWindow w;
    w.Create(map, false);
    ASSERT_TRUE(w.StartForClass(2, 20, 20, 30, 30));
    // (22, 21) costs 1024 + 1448 both through (21, 20) and through (21, 21);
    // (21, 20) expands first (cost 1024) and its diagonal relaxation wins.
    ASSERT_TRUE(w.RunUntil(22, 21));
    EXPECT_EQ(w.GetReachedCost(22, 21), 1024 + 1448);
    EXPECT_EQ(w.GetCode(22, 21), 2);
    std::vector<CWaypoint> path;
    w.Expand();
    w.TracePath(22, 21, path);
    ASSERT_EQ(path.size(), 3u);
    EXPECT_EQ(path[1].column, 21);
    EXPECT_EQ(path[1].row, 20);
    w.Reset();
}

TEST(PathWindow, FindsTheWayAroundAWallAndResetsClean) {
    CAIMap map;
    MakeOpenField(map);
    for (int r = 10; r <= 30; ++r) Block(map, 25, r);
    CPathWindow w;
    w.Create(map, false);
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(w.StartForClass(2, 20, 20, 30, 20));
        ASSERT_TRUE(w.RunUntil(30, 20));
        w.Expand();
        std::vector<CWaypoint> path;
        w.TracePath(30, 20, path);
        ASSERT_GE(path.size(), 2u);
        EXPECT_EQ(path.front().column, 20);
        EXPECT_EQ(path.back().column, 30);
        for (size_t i = 1; i < path.size(); ++i) {
            EXPECT_LE(std::abs(path[i].column - path[i - 1].column), 1);
            EXPECT_LE(std::abs(path[i].row - path[i - 1].row), 1);
            EXPECT_NE(map.GetPassability(path[i].column, path[i].row, 2), 0);
        }
        EXPECT_EQ(w.GetCost(30, 20), w.GetCost(30, 20));
        const int32_t cost = w.GetCost(30, 20);
        EXPECT_GT(cost, 10 * 1024);
        w.Reset();
        EXPECT_EQ(w.GetCost(20, 20), kUnreached);
    }
}

TEST(PathWindow, CrowdedTilesCanBeLeftButNotEntered) {
    CAIMap map;
    MakeOpenField(map);
    const int32_t limit = CAIMap::GetClassClearance(2);
    for (int c = 19; c <= 21; ++c) {
        for (int r = 19; r <= 21; ++r) map.Tile(c, r).occupancy = static_cast<uint8_t>(limit + 1);
    }
    map.Tile(20, 20).occupancy = static_cast<uint8_t>(limit + 5);
    CPathWindow w;
    w.Create(map, false);
    // From the most crowded tile the unit walks out through less crowded ones.
    ASSERT_TRUE(w.StartForClass(2, 20, 20, 25, 25));
    ASSERT_TRUE(w.RunUntil(25, 25));
    w.Reset();
    // Into the crowd from the outside it cannot go.
    ASSERT_TRUE(w.StartForClass(2, 25, 25, 20, 20));
    EXPECT_FALSE(w.RunUntil(20, 20));
    w.Reset();
}

TEST(PathWindow, ContinueCarriesTheSearchIntoTheNextWindow) {
    CAIMap map;
    MakeOpenField(map, 2, 1);
    CPathWindow w;
    w.Create(map, false);
    ASSERT_TRUE(w.StartForClass(2, 10, 20, 35, 20));
    ASSERT_TRUE(w.RunUntil(35, 20));
    ASSERT_TRUE(w.Continue(35, 20, 60, 20, false));
    ASSERT_TRUE(w.RunUntil(60, 20));
    w.Expand();
    EXPECT_EQ(w.GetCost(60, 20), 50 * 1024);
    CPathMarks marks;
    marks.Resize(map.GetWidth(), map.GetHeight());
    w.CommitMarks(marks);
    EXPECT_EQ(marks.At(60, 20), 3);
    // A move of the origin by 31 or more is refused.
    EXPECT_FALSE(w.Continue(90, 20, 91, 20, false));
    EXPECT_EQ(w.GetCost(60, 20), 50 * 1024);  // the refused move leaves the window as it was
    w.Reset();
}

TEST(PathWindow, BackwardWindowPricesTheTileItLeaves) {
    CAIMap map;
    MakeOpenField(map);
    map.Tile(20, 20).passability = path_test::AllClasses(4);
    CPathWindow w;
    w.Create(map, true);
    ASSERT_TRUE(w.StartForClass(2, 20, 20, 25, 25));
    w.Expand();
    EXPECT_EQ(w.GetReachedCost(21, 20), 12280);
    w.Reset();
}

TEST(PathWindow, RectSearchStaysInsideItsRectangle) {
    CAIMap map;
    MakeOpenField(map);
    CPathWindow w;
    w.Create(map, false);
    ASSERT_TRUE(w.StartInRectForClass(2, 16, 16, 24, 24, 19, 19));
    w.RunAll();
    EXPECT_NE(w.GetCost(24, 24), kUnreached);
    EXPECT_NE(w.GetCost(16, 16), kUnreached);
    EXPECT_EQ(w.GetCost(25, 20), kUnreached);
    EXPECT_EQ(w.GetCost(20, 25), kUnreached);
    w.Reset();
    EXPECT_FALSE(w.StartInRectForClass(2, 0, 0, 29, 10, 5, 5));
}

// A window reset after a small fenced flood (a few cells put back one by one)
// or after a whole-window flood (everything put back at once) searches like a
// window that was never used.
TEST(PathWindow, ResetWindowSearchesLikeANewOne) {
    CAIMap map;
    MakeOpenField(map);
    for (int r = 12; r <= 28; ++r) Block(map, 24, r);
    const auto flood = [](CPathWindow& w) {
        EXPECT_TRUE(w.StartForClass(2, 20, 20, 30, 22));
        w.RunAll();
    };
    CPathWindow fresh;
    fresh.Create(map, false);
    flood(fresh);
    enum Use { kSmallRect, kWhole, kMovedFew, kMovedMany };
    struct Case {
        const char* name;
        Use use;
    };
    // A move keeps the cells that stay in the window: a few of a short
    // search moved far, or most of a flood moved a little.
    for (const Case& k : {Case{"small fenced flood", kSmallRect}, Case{"whole window", kWhole},
                          Case{"few cells moved", kMovedFew}, Case{"many cells moved", kMovedMany}}) {
        CPathWindow w;
        w.Create(map, false);
        switch (k.use) {
        case kSmallRect:
            ASSERT_TRUE(w.StartInRectForClass(2, 18, 18, 20, 20, 19, 19));
            w.RunAll();
            break;
        case kWhole:
            ASSERT_TRUE(w.StartForClass(2, 30, 22, 20, 20));
            w.RunAll();
            break;
        case kMovedFew:
            ASSERT_TRUE(w.StartForClass(2, 20, 20, 22, 20));
            ASSERT_TRUE(w.RunUntil(21, 20));
            ASSERT_TRUE(w.Continue(21, 20, 50, 20, false));
            break;
        case kMovedMany:
            ASSERT_TRUE(w.StartForClass(2, 20, 20, 30, 22));
            w.RunAll();
            ASSERT_TRUE(w.Continue(30, 22, 36, 22, true));
            w.RunAll();
            break;
        }
        w.Reset();
        flood(w);
        for (int32_t r = fresh.GetOriginRow(); r < fresh.GetOriginRow() + kWindowCells; ++r) {
            for (int32_t c = fresh.GetOriginColumn(); c < fresh.GetOriginColumn() + kWindowCells; ++c) {
                ASSERT_EQ(w.GetReachedCost(c, r), fresh.GetReachedCost(c, r)) << k.name << " " << c << "," << r;
                ASSERT_EQ(w.GetCode(c, r), fresh.GetCode(c, r)) << k.name << " " << c << "," << r;
                ASSERT_EQ(w.IsSettled(c, r), fresh.IsSettled(c, r)) << k.name << " " << c << "," << r;
            }
        }
    }
}

// Committing copies the code of every reached cell inside the map into its
// tile's mark once; later commits pass over the cells already committed and
// leave the marks of the cells a move dropped. The window first reaches past
// the map's corner, then lies wholly inside it.
TEST(PathWindow, CommitMarksCopiesEachReachedCodeOnce) {
    CAIMap map;
    MakeOpenField(map);
    CPathWindow w;
    w.Create(map, false);
    CPathMarks marks;
    marks.Resize(map.GetWidth(), map.GetHeight());
    std::vector<uint8_t> before(static_cast<size_t>(map.GetWidth()) * static_cast<size_t>(map.GetHeight()), 0);
    const auto commitAndCheck = [&](const char* name) {
        w.CommitMarks(marks);
        size_t t = 0;
        for (int32_t r = 0; r < map.GetHeight(); ++r) {
            for (int32_t c = 0; c < map.GetWidth(); ++c, ++t) {
                const bool reached = w.GetReachedCost(c, r) != kUnreached;
                const int expected = before[t] != 0 ? before[t] : reached ? w.GetCode(c, r) : 0;
                ASSERT_EQ(marks.At(c, r), expected) << name << " " << c << "," << r;
                before[t] = marks.At(c, r);
            }
        }
    };
    ASSERT_TRUE(w.StartForClass(2, 5, 5, 12, 9));
    ASSERT_LT(w.GetOriginColumn(), 0);
    ASSERT_TRUE(w.RunUntil(12, 9));
    commitAndCheck("past the corner");
    ASSERT_TRUE(w.Continue(12, 9, 30, 12, false));
    ASSERT_LT(w.GetOriginRow(), 0);
    ASSERT_TRUE(w.RunUntil(30, 12));
    commitAndCheck("moved along the top edge");
    ASSERT_TRUE(w.Continue(30, 12, 45, 30, true));
    ASSERT_GE(w.GetOriginRow(), 0);
    ASSERT_TRUE(w.RunUntil(45, 30));
    commitAndCheck("moved inside");
    w.Reset();
}

// Hiding the occupancy under a window sets the bytes of the window's
// interior tiles inside the map to 0 (or leaves them with zero off) and
// bringing it back restores every byte; no tile outside is touched, also
// where the window hangs over the map's corner.
TEST(PathWindow, SavedClearanceHidesAndRestoresTheOccupancyUnderTheWindow) {
    CAIMap map;
    MakeOpenField(map);
    const auto occupancies = [&map] {
        std::vector<uint8_t> bytes;
        for (int32_t r = 0; r < map.GetHeight(); ++r) {
            for (int32_t c = 0; c < map.GetWidth(); ++c) bytes.push_back(map.Tile(c, r).occupancy);
        }
        return bytes;
    };
    for (int32_t r = 0; r < map.GetHeight(); ++r) {
        for (int32_t c = 0; c < map.GetWidth(); ++c) map.Tile(c, r).occupancy = static_cast<uint8_t>(1 + (c * 7 + r * 3) % 200);
    }
    const std::vector<uint8_t> before = occupancies();
    struct Case {
        int32_t sc, sr, gc, gr;
    };
    for (const Case& k : {Case{20, 30, 40, 45}, Case{0, 0, 5, 5}}) {
        CPathWindow w;
        w.Create(map, false);
        ASSERT_TRUE(w.Place(k.sc, k.sr, k.gc, k.gr));
        for (const bool zero : {true, false}) {
            w.SaveClearance(zero);
            const std::vector<uint8_t> hidden = occupancies();
            for (int32_t r = 0; r < map.GetHeight(); ++r) {
                for (int32_t c = 0; c < map.GetWidth(); ++c) {
                    const int32_t wc = c - w.GetOriginColumn();
                    const int32_t wr = r - w.GetOriginRow();
                    const bool under = zero && wc >= 1 && wc <= 32 && wr >= 1 && wr <= 32;
                    const size_t at = static_cast<size_t>(r) * static_cast<size_t>(map.GetWidth()) + static_cast<size_t>(c);
                    ASSERT_EQ(hidden[at], under ? 0 : before[at]) << c << "," << r;
                }
            }
            w.RestoreClearance();
            ASSERT_EQ(occupancies(), before);
        }
    }
}

// Meet expands one cell of each window in turn and stops at the first cell
// one window settles next that the other has settled: the same place, the
// same cells expanded and the same costs as stepping the windows one
// expansion at a time, inside the map, over its corner, with no way through,
// and for two windows of the same direction.
TEST(PathWindow, MeetStepsBothWindowsInTurn) {
    struct Case {
        int32_t sc, sr, gc, gr;
        bool wall;          // a wall across the way with one gap
        bool closed;        // the gap closed too: the windows never meet
        bool bothForward;   // the second window searches forward as well
    };
    const Case cases[] = {
        {20, 20, 38, 27, false, false, false}, {20, 20, 38, 27, true, false, false},
        {4, 4, 12, 9, true, false, false},     {20, 20, 38, 27, true, true, false},
        {20, 20, 38, 27, true, false, true},
    };
    for (const Case& k : cases) {
        CAIMap map;
        MakeOpenField(map);
        // Uneven ground, so that costs differ by direction.
        for (int32_t r = 0; r < map.GetHeight(); ++r) {
            for (int32_t c = 0; c < map.GetWidth(); ++c) {
                map.Tile(c, r).height = static_cast<uint16_t>(100 + (c * 7 + r * 3) % 5);
            }
        }
        const int32_t wallColumn = (k.sc + k.gc) / 2;
        if (k.wall) {
            for (int32_t r = 0; r < map.GetHeight(); ++r) {
                if (r != k.sr + 2 || k.closed) Block(map, wallColumn, r);
            }
        }
        CPathWindow a, b, stepA, stepB;
        a.Create(map, false);
        b.Create(map, !k.bothForward);
        stepA.Create(map, false);
        stepB.Create(map, !k.bothForward);
        ASSERT_TRUE(a.StartForClass(2, k.sc, k.sr, k.gc, k.gr));
        ASSERT_TRUE(b.StartForClass(2, k.gc, k.gr, k.sc, k.sr));
        ASSERT_TRUE(stepA.StartForClass(2, k.sc, k.sr, k.gc, k.gr));
        ASSERT_TRUE(stepB.StartForClass(2, k.gc, k.gr, k.sc, k.sr));
        ASSERT_TRUE(a.IsPlacedAs(b));

        bool secondMet = false;
        const int place = CPathWindow::Meet(a, b, secondMet);

        int expected = -1;
        bool expectedSecond = false;
        for (;;) {
            stepA.Expand();
            stepB.Expand();
            const int pa = stepA.GetCurrentPlace();
            if (pa < 0) break;
            if (stepB.IsSettledAt(pa)) {
                expected = pa;
                break;
            }
            const int pb = stepB.GetCurrentPlace();
            if (pb < 0) break;
            if (stepA.IsSettledAt(pb)) {
                expected = pb;
                expectedSecond = true;
                break;
            }
        }
        SCOPED_TRACE(testing::Message() << k.sc << "," << k.sr << " wall " << k.wall << " closed " << k.closed
                                        << " forward " << k.bothForward);
        EXPECT_EQ(place, expected);
        if (expected >= 0) {
            EXPECT_EQ(secondMet, expectedSecond);
        }
        EXPECT_EQ(k.closed, expected < 0);
        EXPECT_EQ(a.GetExpansions(), stepA.GetExpansions());
        EXPECT_EQ(b.GetExpansions(), stepB.GetExpansions());
        EXPECT_EQ(a.GetCurrentPlace(), stepA.GetCurrentPlace());
        EXPECT_EQ(b.GetCurrentPlace(), stepB.GetCurrentPlace());
        for (int32_t r = a.GetOriginRow(); r < a.GetOriginRow() + kWindowCells; ++r) {
            for (int32_t c = a.GetOriginColumn(); c < a.GetOriginColumn() + kWindowCells; ++c) {
                ASSERT_EQ(a.GetReachedCost(c, r), stepA.GetReachedCost(c, r)) << c << "," << r;
                ASSERT_EQ(b.GetReachedCost(c, r), stepB.GetReachedCost(c, r)) << c << "," << r;
                ASSERT_EQ(a.GetCost(c, r), stepA.GetCost(c, r)) << c << "," << r;
                ASSERT_EQ(b.GetCost(c, r), stepB.GetCost(c, r)) << c << "," << r;
                ASSERT_EQ(b.GetCode(c, r), stepB.GetCode(c, r)) << c << "," << r;
            }
        }
    }
}

// The key heap gives its keys back smallest first whatever its depth and
// however full its lowest level, up to the most keys its array has room for
// (an array of exactly that size, so that a read past it is caught).
TEST(KeyHeap, GivesKeysBackInOrderAtEveryFill) {
    std::mt19937 rng(17);
    for (int most = 1; most <= 70; ++most) {
        std::vector<uint64_t> heap(static_cast<size_t>(most) + 2, 0);
        heap[0] = 0;
        heap[1] = ~uint64_t{0};
        int size = 0;
        std::multiset<uint64_t> held;
        // Fill to the top, then mix removals and additions, then empty it;
        // a few equal keys among them.
        const auto add = [&]() {
            const uint64_t key = 1 + rng() % 40;
            KeyHeapPush(heap.data(), size, key);
            held.insert(key);
        };
        const auto take = [&]() {
            ASSERT_FALSE(held.empty());
            EXPECT_EQ(heap[1], *held.begin()) << "most " << most << " size " << size;
            held.erase(held.begin());
            KeyHeapRemoveTop(heap.data(), size);
            EXPECT_EQ(size, static_cast<int>(held.size()));
        };
        while (size < most) add();
        for (int step = 0; step < 4 * most; ++step) {
            if (size == most || (size > 0 && rng() % 2 == 0)) take();
            else add();
        }
        while (size > 0) take();
    }
}
