/*
 * Serves the process-wide millisecond time from an installed clock, or from the built-in steady
 * one when none is set.
 */
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace platform {

uint32_t SteadyClock::Milliseconds() {
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    // Keeps the low 32 bits, so the value wraps after about 49.7 days; unsigned differences stay
    // right across one wrap.
    return static_cast<uint32_t>(static_cast<uint64_t>(ms));
}

void SteadyClock::SleepMilliseconds(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

namespace {
SteadyClock g_steady;
std::atomic<Clock*> g_clock{nullptr};
} // namespace

Clock& GetClock() {
    // Acquire pairs with the release in SetClock, so a thread that sees the pointer also sees the
    // clock's construction.
    Clock* c = g_clock.load(std::memory_order_acquire);
    return c ? *c : g_steady;
}

void SetClock(Clock* clock) { g_clock.store(clock, std::memory_order_release); }

uint32_t TimeGetTime() { return GetClock().Milliseconds(); }

} // namespace platform
