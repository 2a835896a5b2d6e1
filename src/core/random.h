#pragma once
// The game's random numbers: one process-wide ISAAC generator (32-bit words,
// 256 words of state), seeded once when the first world is created.
//
// Draws come out of each round from the last result down to the first; a new
// round runs when all 256 were handed out.
#include <cstdint>

class CRandom {
public:
    static constexpr int kSize = 256;

    // Seeds from the clock and the operating system's entropy and runs the
    // first round. Does nothing when already initialised.
    void Init();
    // The same with the given seed words, for repeatable sequences. Does
    // nothing when already initialised.
    void InitWithSeed(const uint32_t (&seed)[kSize]);
    // Seed words: value, then zeros.
    void InitWithSeed(uint32_t value);

    uint32_t Next();
    // One ISAAC round: 256 new results.
    void Generate();
    // Fills the results with seed material from the clock and the system.
    void Seed();

    // lo + Next x (hi - lo) / 4294967295: both ends can occur.
    float Range(float lo, float hi) { return lo + static_cast<float>(Next()) * (hi - lo) / 4294967295.0f; }

    bool IsInitialised() const { return m_initialised != 0; }
    int32_t GetCount() const { return m_count; }
    uint32_t GetResult(int index) const { return m_results[index & (kSize - 1)]; }
    uint32_t GetMemory(int index) const { return m_memory[index & (kSize - 1)]; }
    // Returns to the zero-filled, uninitialised state of start-up.
    void Reset();

private:
    // The reference initialisation over the seed in the results.
    void Scramble();
    void Start();

    uint32_t m_initialised = 0;
    int32_t m_count = 0;
    uint32_t m_results[kSize] = {};
    uint32_t m_memory[kSize] = {};
    uint32_t m_a = 0;
    uint32_t m_b = 0;
    uint32_t m_c = 0;
};

// The process-wide generator that hands random draws to the world.
CRandom& GetRandom();

// Keeps the game's random sequence as it stands and puts it back when it goes
// out of scope: for work (writing a save, a trial restore) that draws numbers
// the game itself must not lose.
class CRandomKeeper {
public:
    CRandomKeeper() : m_saved(GetRandom()) {}
    ~CRandomKeeper() { GetRandom() = m_saved; }
    CRandomKeeper(const CRandomKeeper&) = delete;
    CRandomKeeper& operator=(const CRandomKeeper&) = delete;

private:
    CRandom m_saved;
};

// The choices tuned on the C run-time's 15-bit generator: (n x rand()) / 32767
// mod n, from the platform's generator. n must be positive.
int CrtRandBelow(int n);
