// The main of every test executable: Google Test's run, with one more
// answer. A run in which every test that ran was skipped, and nothing failed,
// exits with DM_TEST_SKIPPED_EXIT, the code ctest is told means "skipped"
// (cmake/GTestSuites.cmake); any failure exits with Google Test's non-zero
// code, whatever else was skipped, and a run with a passing test exits 0.
// The process's exit code is the only thing ctest reads: what the tests
// print never decides how a case is reported.
#include <gtest/gtest.h>

#ifndef DM_TEST_SKIPPED_EXIT
#error "DM_TEST_SKIPPED_EXIT must name the exit code of a run whose tests were all skipped"
#endif

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (result != 0) return result;
    // Listing the tests runs none of them.
    if (GTEST_FLAG_GET(list_tests)) return 0;
    const testing::UnitTest& run = *testing::UnitTest::GetInstance();
    if (run.Failed()) return 1;
    const int ran = run.successful_test_count() + run.skipped_test_count() + run.failed_test_count();
    if (ran > 0 && run.skipped_test_count() == ran) return DM_TEST_SKIPPED_EXIT;
    return 0;
}
