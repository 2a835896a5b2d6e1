#pragma once
// The drifting clouds of the global map: value noise of four octaves built
// piecewise, one step per animation step, into the third of three frames
// while the picture fades from the first frame to the second; the noise
// values become 4:4:4:4 pixels (white, alpha by value) through a table.
#include <cstdint>
#include <functional>
#include <vector>

class CNoiseTexture {
public:
    explicit CNoiseTexture(int32_t size);
    virtual ~CNoiseTexture() = default;
    CNoiseTexture(const CNoiseTexture&) = delete;
    CNoiseTexture& operator=(const CNoiseTexture&) = delete;

    // Builds the first two frames whole.
    void Init();
    void SetAlphaTable(int32_t threshold, int32_t steepness, float speed);
    // Advances by the seconds and writes size x size pixels.
    void Animate(uint16_t* out, float seconds);

    // The blend weight of frame B (1 .. 255).
    int32_t GetWeight() const;
    int32_t GetStep() const { return m_step; }
    float GetPhase() const { return m_phase; }
    int32_t GetSize() const { return m_size; }
    uint16_t GetAlphaEntry(int32_t value) const { return m_alpha[static_cast<size_t>(value & 0xFF)]; }
    const std::vector<uint8_t>& FrameA() const { return *m_frames[0]; }
    const std::vector<uint8_t>& FrameB() const { return *m_frames[1]; }
    const std::vector<uint8_t>& FrameC() const { return *m_frames[2]; }
    const std::vector<uint8_t>& Octave(int32_t i) const { return m_octaves[static_cast<size_t>(i & 3)]; }

protected:
    // One 32 x 32 octave map.
    virtual void GenerateOctave(std::vector<uint8_t>& out) = 0;
    virtual void BuildStep(std::vector<uint8_t>& frame, int32_t step) = 0;

    std::vector<uint32_t> m_raw;
    std::vector<uint8_t> m_octaves[4];

private:
    int32_t m_threshold = 0;
    int32_t m_steepness = 0;
    float m_speed = 0.0f;
    uint16_t m_alpha[256] = {};
    std::vector<uint8_t> m_store[3];
    std::vector<uint8_t>* m_frames[3];
    float m_phase = 0.0f;
    int32_t m_step = 0;
    int32_t m_size = 0;
};

class CGlobalMapNoise final : public CNoiseTexture {
public:
    static constexpr int32_t kSize = 256;
    // The random words come from the generator (the game's shared stream).
    explicit CGlobalMapNoise(std::function<uint32_t()> random);

protected:
    void GenerateOctave(std::vector<uint8_t>& out) override;
    void BuildStep(std::vector<uint8_t>& frame, int32_t step) override;

private:
    std::function<uint32_t()> m_random;
};
