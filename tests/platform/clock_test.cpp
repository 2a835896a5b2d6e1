/*
 * Checks that the process clock can be replaced and wraps at 32 bits, and that the steady clock
 * advances.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

TEST(Clock, ManualClockReplacesTheProcessClockAndWraps) {
    platform::ManualClock manual(0xFFFFFFF0u);
    platform::SetClock(&manual);
    uint32_t start = platform::TimeGetTime();
    // 0xFFFFFFF0 + 0x20 passes 2^32 and leaves 0x10.
    manual.Advance(0x20);
    EXPECT_EQ(platform::TimeGetTime(), 0x10u);
    EXPECT_EQ(platform::TimeGetTime() - start, 0x20u);  // unsigned difference survives the wrap
    platform::GetClock().SleepMilliseconds(5);
    EXPECT_EQ(platform::TimeGetTime(), 0x15u);
    // Removes the local clock before it goes out of scope.
    platform::SetClock(nullptr);
}

TEST(Clock, SteadyClockDoesNotGoBackwards) {
    platform::SteadyClock c;
    uint32_t a = c.Milliseconds();
    c.SleepMilliseconds(2);
    uint32_t b = c.Milliseconds();
    EXPECT_GE(b - a, 1u);
}
