/*
 * Produces random words in rounds of 256 and hands them out one by one. Seed words are first
 * placed in the results; Start mixes them into the memory and runs a round that overwrites them
 * with the first output. CrtRandBelow stands apart: it draws from the C run-time's generator and
 * leaves this state alone.
 */
#include "core/random.h"

#include <exception>
#include <random>

#include "platform/clock.h"
#include "platform/crt_rand.h"

namespace {

void Mix(uint32_t (&w)[8]) {
    uint32_t& a = w[0];
    uint32_t& b = w[1];
    uint32_t& c = w[2];
    uint32_t& d = w[3];
    uint32_t& e = w[4];
    uint32_t& f = w[5];
    uint32_t& g = w[6];
    uint32_t& h = w[7];
    a ^= b << 11; d += a; b += c;
    b ^= c >> 2;  e += b; c += d;
    c ^= d << 8;  f += c; d += e;
    d ^= e >> 16; g += d; e += f;
    e ^= f << 10; h += e; f += g;
    f ^= g >> 4;  a += f; g += h;
    g ^= h << 8;  b += g; h += a;
    h ^= a >> 9;  c += h; a += b;
}

} // namespace

void CRandom::Reset() { *this = CRandom(); }

void CRandom::Generate() {
    m_c += 1;
    m_b += m_c;
    for (int i = 0; i < kSize; ++i) {
        // Kept because the slot is overwritten below, while its old value still picks an index and
        // feeds the result.
        uint32_t x = m_memory[i];
        switch (i & 3) {
            case 0: m_a ^= m_a << 13; break;
            case 1: m_a ^= m_a >> 6; break;
            case 2: m_a ^= m_a << 2; break;
            default: m_a ^= m_a >> 16; break;
        }
        // The mask wraps the index and relies on kSize being a power of two.
        m_a += m_memory[(i + 128) & (kSize - 1)];
        uint32_t y = m_memory[(x >> 2) & (kSize - 1)] + m_a + m_b;
        m_memory[i] = y;
        m_b = m_memory[(y >> 10) & (kSize - 1)] + x;
        m_results[i] = m_b;
    }
}

void CRandom::Scramble() {
    uint32_t w[8];
    for (uint32_t& word : w) word = 0x9E3779B9u;
    for (int i = 0; i < 4; ++i) Mix(w);
    // The second pass runs over the memory just written, so late seed words also affect early
    // memory words.
    for (const uint32_t* source : {m_results, m_memory}) {
        for (int i = 0; i < kSize; i += 8) {
            for (int k = 0; k < 8; ++k) w[k] += source[i + k];
            Mix(w);
            for (int k = 0; k < 8; ++k) m_memory[i + k] = w[k];
        }
    }
}

void CRandom::Start() {
    m_a = m_b = m_c = 0;
    Scramble();
    Generate();
    m_count = kSize;
    m_initialised = 1;
}

void CRandom::Init() {
    if (m_initialised) return;
    Seed();
    Start();
}

void CRandom::InitWithSeed(const uint32_t (&seed)[kSize]) {
    if (m_initialised) return;
    for (int i = 0; i < kSize; ++i) m_results[i] = seed[i];
    Start();
}

void CRandom::InitWithSeed(uint32_t value) {
    uint32_t seed[kSize] = {value};
    InitWithSeed(seed);
}

void CRandom::Seed() {
    // The clock varies the C run-time's sequence between runs, as the game's
    // client-side choices expect; the system's entropy source gives the words.
    uint32_t now = platform::TimeGetTime();
    // This also restarts the sequence behind CrtRandBelow; InitWithSeed does not.
    platform::CrtSrand(now);
    for (int i = 0; i < kSize; ++i) {
        m_results[i] = (now * 0x9E3779B9u + static_cast<uint32_t>(i)) ^ static_cast<uint32_t>(platform::CrtRand());
    }
    try {
        std::random_device entropy;
        for (uint32_t& word : m_results) word ^= entropy();
    } catch (const std::exception&) {
        // No entropy source: the clock-derived words stand alone.
    }
}

uint32_t CRandom::Next() {
    // Counts down from 255 to 0, so the 257th draw starts a new round.
    if (m_count > 0) return m_results[--m_count];
    Generate();
    m_count = kSize - 1;
    return m_results[kSize - 1];
}

CRandom& GetRandom() {
    static CRandom random;
    return random;
}

int CrtRandBelow(int n) {
    if (n <= 0) return 0;
    // The largest draw divides out to exactly n, which the final % n wraps to 0. With n = 10, a
    // draw of 20000 gives 200000 / 32767 = 6. The 64-bit product keeps a large n from overflowing.
    return static_cast<int>(static_cast<int64_t>(n) * platform::CrtRand() / platform::kCrtRandMax % n);
}
