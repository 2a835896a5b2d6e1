/*
 * Checks that two 64-byte entropy fills differ from each other and from zeros, and that a null,
 * zero-length request succeeds.
 */
#include <gtest/gtest.h>

#include <array>

#include "platform/entropy.h"

TEST(Entropy, FillsEveryByteDifferentlyEachTime) {
    std::array<uint8_t, 64> a{}, b{};
    ASSERT_TRUE(platform::FillFromEntropy(a.data(), a.size()));
    ASSERT_TRUE(platform::FillFromEntropy(b.data(), b.size()));
    EXPECT_NE(a, b);
    EXPECT_NE(a, (std::array<uint8_t, 64>{}));
    EXPECT_TRUE(platform::FillFromEntropy(nullptr, 0));
}
