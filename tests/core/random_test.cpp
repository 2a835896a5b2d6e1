/*
 * Checks the order, seeding and reset of CRandom, which produces 256 results per round and hands
 * them out one by one. Tests compare draws with the stored results, with a second generator or
 * with an earlier run, and go past 256 draws where the next round matters. The last test checks
 * CrtRandBelow against a stepped copy of the platform generator.
 */
#include "core/random.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/crt_rand.h"

namespace {

TEST(Random, HandsOutEachRoundFromTheLastResultDown) {
    auto random = std::make_unique<CRandom>();
    random->InitWithSeed(0u);
    ASSERT_TRUE(random->IsInitialised());
    std::vector<uint32_t> round(CRandom::kSize);
    // Seeding has already run a round, so the results can be copied before any draw.
    for (int i = 0; i < CRandom::kSize; ++i) round[i] = random->GetResult(i);

    EXPECT_EQ(random->Next(), round[255]);
    // One draw came before and these are 254 more, which makes the next one the 256th.
    for (int i = 2; i < CRandom::kSize; ++i) random->Next();
    EXPECT_EQ(random->Next(), round[0]) << "256th draw";
    uint32_t next = random->Next();
    EXPECT_NE(random->GetResult(255), round[255]) << "a new round ran";
    EXPECT_EQ(next, random->GetResult(255)) << "257th draw";
    // The count is what remains in the round: 256 less the one just drawn.
    EXPECT_EQ(random->GetCount(), 255);
}

TEST(Random, ZeroSeedMatchesTheReferenceVectors) {
    // The published ISAAC test run: zero seed, initialisation (which runs one
    // round), then a second round starting f650e4c8 e448e96d 98db2fb4 f5fad54f.
    auto random = std::make_unique<CRandom>();
    random->InitWithSeed(0u);
    // Runs the second round directly instead of drawing 256 numbers to reach it.
    random->Generate();
    EXPECT_EQ(random->GetResult(0), 0xf650e4c8u);
    EXPECT_EQ(random->GetResult(1), 0xe448e96du);
    EXPECT_EQ(random->GetResult(2), 0x98db2fb4u);
    EXPECT_EQ(random->GetResult(3), 0xf5fad54fu);
}

TEST(Random, SecondInitChangesNothing) {
    auto random = std::make_unique<CRandom>();
    random->InitWithSeed(5u);
    random->Next();
    // The copy is taken mid-round with 255 results left. Comparing 300 draws therefore also covers
    // the following round, which depends on the generator's inner state.
    CRandom before = *random;
    random->Init();
    random->InitWithSeed(6u);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(random->Next(), before.Next());
}

TEST(Random, DeterministicSeedRepeatsAndSystemSeedDiffers) {
    auto a = std::make_unique<CRandom>();
    auto b = std::make_unique<CRandom>();
    a->InitWithSeed(1234u);
    b->InitWithSeed(1234u);
    // 600 draws span three rounds.
    for (int i = 0; i < 600; ++i) ASSERT_EQ(a->Next(), b->Next());

    auto c = std::make_unique<CRandom>();
    auto d = std::make_unique<CRandom>();
    c->Init();
    d->Init();
    bool differs = false;
    // One equal pair could be chance, so a single difference among eight is enough.
    for (int i = 0; i < 8; ++i) differs |= c->Next() != d->Next();
    EXPECT_TRUE(differs);
}

TEST(Random, RangeCoversBothEnds) {
    auto random = std::make_unique<CRandom>();
    random->InitWithSeed(9u);
    for (int i = 0; i < 1000; ++i) {
        float v = random->Range(-2.0f, 3.0f);
        ASSERT_GE(v, -2.0f);
        ASSERT_LE(v, 3.0f);
    }
}

// The process-wide generator is one object, and a reset puts it back to the
// state a fresh process starts in: uninitialised, so that seeding it again
// repeats the sequence (the program tests' children start from it so).
TEST(Random, TheProcessGeneratorIsOneAndAResetStartsItAfresh) {
    EXPECT_EQ(&GetRandom(), &GetRandom());
    CRandom& random = GetRandom();
    // Earlier tests in the same process may have seeded the shared generator, and a second seeding
    // would be ignored.
    random.Reset();
    EXPECT_FALSE(random.IsInitialised());
    EXPECT_EQ(random.GetCount(), 0);
    random.InitWithSeed(77u);
    ASSERT_TRUE(random.IsInitialised());
    std::vector<uint32_t> first;
    for (int i = 0; i < 300; ++i) first.push_back(random.Next());

    random.Reset();
    EXPECT_FALSE(random.IsInitialised());
    random.InitWithSeed(77u);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(random.Next(), first[static_cast<size_t>(i)]) << i;
    // Leaves the shared object uninitialised for whatever runs next.
    random.Reset();
}

TEST(Random, CrtRandBelowUsesThePlatformGenerator) {
    platform::CrtSrand(42);
    uint32_t state = 42;
    for (int n : {1, 3, 7, 100}) {
        // The local state follows the platform generator one step per n. The product is taken in
        // 64 bits, and the final remainder matters for a draw of 32767: with n = 7 the quotient is
        // 7, which wraps to 0.
        int expected = static_cast<int>(static_cast<int64_t>(n) * platform::CrtRandStep(state) / 32767 % n);
        EXPECT_EQ(CrtRandBelow(n), expected) << n;
    }
}

} // namespace
