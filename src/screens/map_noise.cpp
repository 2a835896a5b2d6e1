/*
 * Produces a cloud picture that changes without a jump, by blending two finished noise frames
 * while a third is built a step at a time. Init fills the first two frames, SetAlphaTable gives
 * the speed and the value-to-pixel table, and Animate then advances, builds, rotates the frames
 * and writes pixels. Until SetAlphaTable runs, the speed and the table are zero. The octave maps
 * are shared by the frames, so one frame's steps must finish before the next frame's begin.
 */
#include "screens/map_noise.h"

#include <algorithm>
#include <cmath>

namespace {

// The masks 31 and 1023 and the row stride 32 used below are written for this value, so it cannot
// change alone.
constexpr int32_t kCells = 32;
constexpr int32_t kSteps = 16;

} // namespace

CNoiseTexture::CNoiseTexture(int32_t size) : m_size(std::max(size, 8)) {
    const auto cells = static_cast<size_t>(kCells * kCells);
    m_raw.assign(cells, 0);
    for (auto& octave : m_octaves) octave.assign(cells, 0);
    for (int i = 0; i < 3; ++i) {
        m_store[i].assign(static_cast<size_t>(m_size) * static_cast<size_t>(m_size), 0);
        m_frames[i] = &m_store[i];
    }
}

void CNoiseTexture::Init() {
    // Kept out of the constructor because BuildStep is pure virtual there.
    for (int32_t s = 0; s < kSteps; ++s) BuildStep(*m_frames[0], s);
    for (int32_t s = 0; s < kSteps; ++s) BuildStep(*m_frames[1], s);
}

void CNoiseTexture::SetAlphaTable(int32_t threshold, int32_t steepness, float speed) {
    m_threshold = threshold;
    m_steepness = steepness;
    m_speed = speed;
    const float base = static_cast<float>(steepness) / 255.0f;
    for (int32_t v = 0; v < 256; ++v) {
        // Values up to the threshold give x = 1 and so alpha 0; above it, a smaller steepness
        // turns opaque sooner. With threshold 100 and steepness 128, value 101 gives q = 127 and
        // the pixel 7 * 4096 + 4095 = 0x7FFF.
        const float x = std::pow(base, static_cast<float>(std::max(v - threshold, 0)));
        const auto q = static_cast<uint8_t>(static_cast<int32_t>(255.0f - x * 255.0f));
        m_alpha[v] = static_cast<uint16_t>((q / 16) * 4096 + 4095);
    }
}

int32_t CNoiseTexture::GetWeight() const {
    return static_cast<int32_t>((static_cast<float>(m_step) + m_phase) / kSteps * 254.0f + 1.0f);
}

void CNoiseTexture::Animate(uint16_t* out, float seconds) {
    if (std::isfinite(seconds) && seconds > 0.0f) m_phase += seconds * m_speed;
    while (m_phase >= 1.0f) {
        m_phase -= 1.0f;
        BuildStep(*m_frames[2], m_step);
        // By now frame B has almost the full weight, so making it frame A at weight 1 shows no
        // jump. The old A becomes the buffer for the next build.
        if (m_step == kSteps - 1) {
            std::vector<uint8_t>* oldA = m_frames[0];
            m_frames[0] = m_frames[1];
            m_frames[1] = m_frames[2];
            m_frames[2] = oldA;
            m_step = 0;
        } else {
            ++m_step;
        }
    }
    if (!out) return;
    const int32_t w = std::clamp(GetWeight(), 1, 255);
    const std::vector<uint8_t>& a = *m_frames[0];
    const std::vector<uint8_t>& b = *m_frames[1];
    // The two weights add up to 256, which keeps the table index within 0 .. 255.
    for (size_t i = 0; i < a.size(); ++i) out[i] = m_alpha[(w * b[i] + (256 - w) * a[i]) >> 8];
}

CGlobalMapNoise::CGlobalMapNoise(std::function<uint32_t()> random)
    : CNoiseTexture(kSize), m_random(std::move(random)) {}

void CGlobalMapNoise::GenerateOctave(std::vector<uint8_t>& out) {
    const uint32_t b = m_random ? m_random() : 0;
    const uint32_t c = m_random ? m_random() : 0;
    const uint32_t d = m_random ? m_random() : 0;
    for (uint32_t i = 0; i < kCells; ++i)
        for (uint32_t j = 0; j < kCells; ++j) {
            uint32_t e = i + 57 * j;
            e ^= e << 13;
            m_raw[i * kCells + j] = (d + e * (c + e * e * b)) & 0x1FFFFFFFu;
        }
    const auto raw = [&](int32_t k) { return m_raw[static_cast<size_t>(k & (kCells * kCells - 1))]; };
    for (int32_t k = 0; k < kCells * kCells; ++k) {
        // A side weighs 1/8, a corner 1/16 and the centre 1/4, which add up to one. The raw values
        // have 29 bits, so four of them fit in 32 bits and the final shift by 21 leaves 8.
        const uint32_t sides = (raw(k - 1) + raw(k - 32) + raw(k + 1) + raw(k + 32)) >> 3;
        const uint32_t corners = (raw(k - 33) + raw(k - 31) + raw(k + 31) + raw(k + 33)) >> 4;
        out[static_cast<size_t>(k)] = static_cast<uint8_t>((sides + corners + (raw(k) >> 2)) >> 21);
    }
}

void CGlobalMapNoise::BuildStep(std::vector<uint8_t>& frame, int32_t step) {
    if (step >= 1 && step <= 4) {
        GenerateOctave(m_octaves[static_cast<size_t>(step - 1)]);
        return;
    }
    // Steps 0, 5, 6 and 15 do no work. Steps 7 to 14 fill 32 rows each, 256 in all, from the
    // octaves finished in steps 1 to 4.
    if (step < 7 || step > 14) return;
    const auto at = [](const std::vector<uint8_t>& o, int32_t row, int32_t column) {
        return static_cast<int32_t>(o[static_cast<size_t>((row & 31) * kCells + (column & 31))]);
    };
    // Bilinear value of an octave at a cell with weights in 1/n.
    const auto bilinear = [&](const std::vector<uint8_t>& o, int32_t row, int32_t column, int32_t fy, int32_t fx,
                              int32_t n) {
        return at(o, row, column) * (n - fx) * (n - fy) + at(o, row, column + 1) * fx * (n - fy) +
               at(o, row + 1, column) * (n - fx) * fy + at(o, row + 1, column + 1) * fx * fy;
    };
    const int32_t first = 32 * (step - 7);
    for (int32_t y = first; y < first + 32; ++y)
        for (int32_t x = 0; x < kSize; ++x) {
            const int32_t m0 = bilinear(m_octaves[0], y >> 3, x >> 3, y & 7, x & 7, 8);
            const int32_t m1 = bilinear(m_octaves[1], (y >> 2) & 31, (x >> 2) & 31, y & 3, x & 3, 4);
            const int32_t m2 = bilinear(m_octaves[2], (y >> 1) & 31, (x >> 1) & 31, y & 1, x & 1, 2);
            const int32_t m3 = at(m_octaves[3], y, x);
            // The octaves weigh 64, 32, 16 and 8. If every cell is 128, the sum 15360 - 7168 =
            // 8192 gives 128 again; if every cell is 200, the result 263 is clamped to 255.
            const int32_t value = (m0 + 2 * m1 + 4 * (m2 + 2 * m3) - 7168) >> 6;
            frame[static_cast<size_t>(y * kSize + x)] = static_cast<uint8_t>(std::clamp(value, 0, 255));
        }
}
