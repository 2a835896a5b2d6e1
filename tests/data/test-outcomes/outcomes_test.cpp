// Suites whose tests end each way a test can end, for the check of how ctest
// reports them (check.cmake).
#include <gtest/gtest.h>

TEST(Passes, Passes) { SUCCEED(); }

TEST(Fails, Fails) { ADD_FAILURE() << "fails on purpose"; }

TEST(Skips, Skips) { GTEST_SKIP() << "skips on purpose"; }

TEST(SkipsAndPasses, Skips) { GTEST_SKIP() << "skips on purpose"; }
TEST(SkipsAndPasses, Passes) { SUCCEED(); }

TEST(FailsAndSkips, Fails) { ADD_FAILURE() << "fails on purpose"; }
TEST(FailsAndSkips, Skips) { GTEST_SKIP() << "skips on purpose"; }

TEST(FailsThenSkips, FailsThenSkips) {
    ADD_FAILURE() << "fails on purpose";
    GTEST_SKIP() << "then skips";
}

// The suite's set-up fails outside any test; its one test skips.
class FailingSetUp : public testing::Test {
protected:
    static void SetUpTestSuite() { ADD_FAILURE() << "the suite's set-up fails on purpose"; }
};
TEST_F(FailingSetUp, Skips) { GTEST_SKIP() << "skips on purpose"; }
