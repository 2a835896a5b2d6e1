#pragma once
// The C run-time's 15-bit generator that the game's formulas were tuned on:
// x = x * 214013 + 2531011, result (x >> 16) & 0x7FFF, seed 1 at start.
// Game code calls these, never the C library's rand().
#include <cstdint>

namespace platform {

constexpr int kCrtRandMax = 32767;

int CrtRand();
void CrtSrand(uint32_t seed);
// The generator's state; CrtSrand of it puts the sequence back there.
uint32_t CrtGetState();

// One step of the same generator on caller-held state (for code that keeps its
// own sequence, such as the text scrambler).
inline int CrtRandStep(uint32_t& state) {
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 0x7FFF);
}

} // namespace platform
