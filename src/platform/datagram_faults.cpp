/*
 * Decides what happens to each datagram from seeded random numbers and keeps the survivors sorted
 * until the caller's clock reaches them. Send rolls drop and duplicate, then reorder and delay for
 * each copy, and files the copy in the sorted waiting list or the held queue. TakeDue hands out
 * one ready entry per call, so a caller repeats it until it answers false.
 */
#include "platform/datagram_faults.h"

#include <algorithm>

namespace platform {

bool FaultyLine::Chance(double p) {
    // A zero rate uses up no random number, so switching one fault off shifts the decisions that
    // follow. A rate of 0.25 passes 4194304 of the 16777216 values.
    if (p <= 0) return false;
    // 24 bits of the generator: the same decisions on every platform.
    return static_cast<double>(m_random() & 0xFFFFFF) < p * 16777216.0;
}

void FaultyLine::Queue(uint32_t due, Delivery delivery) {
    delivery.due = due;
    delivery.order = m_order++;
    const auto later = [](const Delivery& a, const Delivery& b) {
        // The signed difference survives clock wrap: due 0xFFFFFFF0 sorts before 0x10, since the
        // difference is -32. This holds while the times lie less than 2^31 ms apart.
        return a.due != b.due ? static_cast<int32_t>(a.due - b.due) < 0 : a.order < b.order;
    };
    m_waiting.insert(std::upper_bound(m_waiting.begin(), m_waiting.end(), delivery, later), std::move(delivery));
}

void FaultyLine::Send(uint32_t now, const Ipv4Endpoint& from, const Ipv4Endpoint& to, const uint8_t* data,
                      size_t size) {
    ++m_counts.sent;
    Delivery delivery;
    delivery.from = from;
    delivery.to = to;
    delivery.bytes.assign(data, data + size);
    if (!m_faulty) {
        Queue(now, std::move(delivery));
        return;
    }
    if (Chance(m_rates.drop)) {
        ++m_counts.dropped;
        return;
    }
    int copies = 1;
    if (Chance(m_rates.duplicate)) {
        ++m_counts.duplicated;
        copies = 2;
    }
    for (int copy = 0; copy < copies; ++copy) {
        Delivery d = copy + 1 < copies ? delivery : std::move(delivery);
        if (Chance(m_rates.reorder)) {
            ++m_counts.reordered;
            d.due = now + m_rates.maxHoldMs;
            m_held.push_back(std::move(d));
            continue;
        }
        uint32_t due = now;
        if (Chance(m_rates.delay)) {
            ++m_counts.delayed;
            // The max keeps the modulo from dividing by zero; with 200 the delay is 1 to 200 ms.
            due += 1 + m_random() % std::max<uint32_t>(1, m_rates.maxDelayMs);
        }
        Queue(due, std::move(d));
        // What was held back goes right behind the datagram that overtook it.
        while (!m_held.empty()) {
            Delivery held = std::move(m_held.front());
            m_held.pop_front();
            Queue(due, std::move(held));
        }
    }
}

bool FaultyLine::TakeDue(uint32_t now, Delivery& out) {
    // Held-back datagrams with nothing behind them still go in the end.
    while (!m_held.empty() && static_cast<int32_t>(now - m_held.front().due) >= 0) {
        Delivery held = std::move(m_held.front());
        m_held.pop_front();
        const uint32_t due = held.due;
        Queue(due, std::move(held));
    }
    if (m_waiting.empty() || static_cast<int32_t>(now - m_waiting.front().due) < 0) return false;
    out = std::move(m_waiting.front());
    m_waiting.erase(m_waiting.begin());
    return true;
}

} // namespace platform
