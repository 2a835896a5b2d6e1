#pragma once
// The one place where datagrams can be made to misbehave: a seeded plan that
// drops, duplicates, reorders and delays what passes through it, and the line
// that holds datagrams until they are due. The in-process hub puts one line
// behind every socket's send; a relay between two real sockets puts one in
// each direction. Times are milliseconds of the caller's clock.
#include <cstdint>
#include <deque>
#include <random>
#include <vector>

#include "platform/network.h"

namespace platform {

struct FaultRates {
    // Chances per datagram, each 0..1, decided one after the other.
    double drop = 0;
    double duplicate = 0;
    double reorder = 0;  // held back until the next datagram has gone ahead
    double delay = 0;    // held for 1..maxDelayMs
    uint32_t maxDelayMs = 200;
    // A held-back datagram goes at the latest this long after it was sent.
    uint32_t maxHoldMs = 100;
};

struct FaultCounts {
    uint32_t sent = 0, dropped = 0, duplicated = 0, reordered = 0, delayed = 0;
};

struct Delivery {
    uint32_t due = 0;
    uint64_t order = 0;
    Ipv4Endpoint from, to;
    std::vector<uint8_t> bytes;
};

class FaultyLine {
public:
    // No faults: every datagram is due when it is sent.
    FaultyLine() = default;
    FaultyLine(const FaultRates& rates, uint32_t seed) : m_rates(rates), m_random(seed), m_faulty(true) {}

    void Send(uint32_t now, const Ipv4Endpoint& from, const Ipv4Endpoint& to, const uint8_t* data, size_t size);
    // The next datagram due by `now` (earliest due first, then sending order).
    bool TakeDue(uint32_t now, Delivery& out);
    bool IsEmpty() const { return m_waiting.empty() && m_held.empty(); }
    const FaultCounts& GetCounts() const { return m_counts; }

private:
    bool Chance(double p);
    void Queue(uint32_t due, Delivery delivery);

    FaultRates m_rates;
    std::mt19937 m_random;
    bool m_faulty = false;
    uint64_t m_order = 0;
    std::vector<Delivery> m_waiting;  // kept in (due, order) order
    std::deque<Delivery> m_held;      // released behind the next datagram
    FaultCounts m_counts;
};

} // namespace platform
