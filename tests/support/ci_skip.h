#pragma once
// A test that cannot run on this machine (a tool or an X server missing)
// skips with the reason, except in CI, where every test must run: there the
// same reason fails it. CI is told by the CI environment variable (set and
// not "0" or "false"), as CI services set it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace testing_support {

inline bool RunningInCi() {
    const char* ci = std::getenv("CI");
    if (!ci || !*ci) return false;
    const std::string value = ci;
    return value != "0" && value != "false";
}

// Whether a program is found on the PATH.
inline bool HaveProgram(const std::string& name) {
    return std::system(("command -v '" + name + "' > /dev/null 2>&1").c_str()) == 0;
}

} // namespace testing_support

// Skips the test with the reason, or fails it in CI. Ends the test body.
#define DM_SKIP_OUTSIDE_CI(why)                                                                     \
    do {                                                                                            \
        const std::string dm_skip_reason_ = (why);                                                  \
        if (::testing_support::RunningInCi())                                                       \
            GTEST_FAIL() << dm_skip_reason_ << " (in CI every test runs; scripts/install-deps installs what the tests use)"; \
        GTEST_SKIP() << dm_skip_reason_;                                                            \
    } while (0)
