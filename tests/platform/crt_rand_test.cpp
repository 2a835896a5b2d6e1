/*
 * Pins the generator's first values for seed 1, its range and its repeatability after reseeding.
 */
#include "platform/crt_rand.h"

#include <gtest/gtest.h>

TEST(CrtRand, FirstValuesFromSeedOne) {
    platform::CrtSrand(1);
    const int expected[] = {41, 18467, 6334, 26500, 19169};
    for (int e : expected) EXPECT_EQ(platform::CrtRand(), e);
}

TEST(CrtRand, ReseedingRepeatsTheSequenceAndStaysInRange) {
    platform::CrtSrand(12345);
    int first[100];
    for (int& v : first) {
        v = platform::CrtRand();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, platform::kCrtRandMax);
    }
    platform::CrtSrand(12345);
    for (int v : first) EXPECT_EQ(platform::CrtRand(), v);
    // The seed outlives the test, so it is put back to 1.
    platform::CrtSrand(1);
}
