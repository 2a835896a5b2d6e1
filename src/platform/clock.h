#pragma once
// The game's millisecond clock: 32 bits that wrap like the multimedia timer,
// on a steady clock. Tests install a clock they step by hand.
#include <cstdint>

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary start, wrapping at 2^32.
    virtual uint32_t Milliseconds() = 0;
    virtual void SleepMilliseconds(uint32_t ms) = 0;
};

class SteadyClock final : public Clock {
public:
    uint32_t Milliseconds() override;
    void SleepMilliseconds(uint32_t ms) override;
};

// A clock that moves only when told to; sleeping advances it.
class ManualClock final : public Clock {
public:
    explicit ManualClock(uint32_t start = 0) : m_now(start) {}
    uint32_t Milliseconds() override { return m_now; }
    void SleepMilliseconds(uint32_t ms) override { m_now += ms; }
    void Advance(uint32_t ms) { m_now += ms; }
    void Set(uint32_t ms) { m_now = ms; }

private:
    uint32_t m_now;
};

// The process-wide clock (a SteadyClock unless replaced). SetClock with null
// restores the steady clock; the caller keeps ownership of what it installs.
Clock& GetClock();
void SetClock(Clock* clock);

// Shorthand for GetClock().Milliseconds().
uint32_t TimeGetTime();

} // namespace platform
