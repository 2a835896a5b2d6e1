#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "ai/ai_map.h"
#include "ai/window_search.h"
#include "path_test_support.h"

// Every step of this profile costs the largest price, half the unreached
// cost: two steps still reach a tile (for just under the unreached cost), a
// third would pass it. The search must stop there without its sums running
// over, and reach every tile within two steps.
TEST(PathWindowPrices, StepsAtTheLargestPriceReachTwoTilesFarAndNoFurther) {
    CAIMap map;
    path_test::MakeOpenField(map);
    SCostProfile profile = SCostProfile::ForClass(2);
    profile.stepCost[14] = kUnreached;
    CPathWindow w;
    w.Create(map, false);
    ASSERT_TRUE(w.StartWith(profile, 2, CAIMap::GetClassClearance(2), 20, 20, 25, 25));
    constexpr int32_t kLargest = kUnreached / 2;
    ASSERT_EQ(w.StepCost(20, 20, 21, 20, 1024), kLargest);
    ASSERT_EQ(w.StepCost(20, 20, 21, 21, 1448), kLargest);
    w.RunAll();
    EXPECT_EQ(w.GetExpansions(), 1 + 8 + 16);
    for (int32_t r = 16; r <= 24; ++r) {
        for (int32_t c = 16; c <= 24; ++c) {
            const int ring = std::max(std::abs(c - 20), std::abs(r - 20));
            const int32_t expected = ring == 0 ? 0 : ring == 1 ? kLargest : ring == 2 ? 2 * kLargest : kUnreached;
            EXPECT_EQ(w.GetReachedCost(c, r), expected) << c << "," << r;
            EXPECT_EQ(w.IsSettled(c, r), ring <= 2) << c << "," << r;
        }
    }
    w.Reset();
}
