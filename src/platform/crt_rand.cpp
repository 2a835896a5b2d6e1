#include "platform/crt_rand.h"

#include <atomic>

namespace platform {

namespace {
// The game draws from the main thread; the atomic only keeps stray draws from
// other threads well-defined.
std::atomic<uint32_t> g_state{1};
} // namespace

int CrtRand() {
    uint32_t s = g_state.load(std::memory_order_relaxed);
    int r = CrtRandStep(s);
    g_state.store(s, std::memory_order_relaxed);
    return r;
}

void CrtSrand(uint32_t seed) { g_state.store(seed, std::memory_order_relaxed); }
uint32_t CrtGetState() { return g_state.load(std::memory_order_relaxed); }

} // namespace platform
