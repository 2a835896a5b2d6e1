/*
 * Checks the map noise against golden octave values, its alpha lookup, and the blending of two
 * frames over time. The word generator is passed in, so every run gives the same numbers. Init
 * builds the octaves and frames before a test reads them, and the alpha table is set before
 * Animate turns blended noise into pixels through it.
 */
#include "screens/map_noise.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// A generator that answers the same three words over and over.
std::function<uint32_t()> FixedWords() {
    // The counter lives in the closure, so each call of FixedWords starts again at the first word.
    return [n = 0]() mutable {
        static constexpr uint32_t kWords[3] = {0x12345678u, 0x9ABCDEF0u, 0x0FEDCBA9u};
        return kWords[n++ % 3];
    };
}

TEST(MapNoise, OctaveHashAndSmoothingGiveGoldenValues) {
    CGlobalMapNoise noise(FixedWords());
    noise.Init();
    const std::vector<uint8_t>& octave = noise.Octave(0);
    struct Case {
        size_t index;
        uint8_t value;
    };
    for (const Case& c : {Case{0, 143}, Case{33, 159}, Case{1023, 142}, Case{500, 163}})
        EXPECT_EQ(octave[c.index], c.value) << c.index;
    // The composition at the first texel weighs the octaves 64 : 32 : 16 : 8.
    const int32_t sum = noise.Octave(0)[0] * 64 + 2 * noise.Octave(1)[0] * 16 +
                        4 * (noise.Octave(2)[0] * 4 + 2 * noise.Octave(3)[0]) - 7168;
    EXPECT_EQ(noise.FrameA()[0], std::clamp(sum >> 6, 0, 255));
}

TEST(MapNoise, AlphaTable) {
    CGlobalMapNoise noise(FixedWords());
    noise.SetAlphaTable(119, 248, 2.0f);
    // The top four bits hold the alpha: this is 0xFFFF, while the 4095 below is 0x0FFF, alpha
    // zero.
    EXPECT_EQ(noise.GetAlphaEntry(255), 15 * 4096 + 4095);
    for (int32_t v : {0, 60, 119}) EXPECT_EQ(noise.GetAlphaEntry(v), 4095) << v;  // fully transparent
}

TEST(MapNoise, WeightAndFrameRotation) {
    // Fresh words for every octave, so each frame differs.
    CGlobalMapNoise noise([n = 1u]() mutable { return n *= 2654435761u; });
    noise.SetAlphaTable(119, 248, 2.0f);
    noise.Init();
    EXPECT_EQ(noise.GetWeight(), 1);
    std::vector<uint16_t> pixels(256 * 256);
    // Copies, because Animate replaces the frames later in the test.
    const std::vector<uint8_t> a = noise.FrameA();
    const std::vector<uint8_t> b = noise.FrameB();
    noise.Animate(pixels.data(), 0.0f);
    EXPECT_EQ(pixels[77], noise.GetAlphaEntry((b[77] + 255 * a[77]) >> 8));

    // Fifteen steps of 0.5 make 7.5 seconds; the sixteenth reaches 8 and moves the old frame B
    // into A.
    for (int i = 0; i < 15; ++i) noise.Animate(pixels.data(), 0.5f);
    EXPECT_EQ(noise.FrameA(), a);  // 7.5 seconds: not yet
    noise.Animate(pixels.data(), 0.5f);
    EXPECT_EQ(noise.GetStep(), 0);
    EXPECT_EQ(noise.FrameA(), b);
    EXPECT_NE(noise.FrameB(), b);
}

} // namespace
