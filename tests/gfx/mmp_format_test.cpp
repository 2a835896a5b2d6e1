/*
 * Checks the picture header, the offsets of its levels and the plan that selects which levels to
 * load. Pictures come from the shared test support, with the header first, then an optional extra
 * block, then the levels from largest to smallest. The plan is tested in two ways: damaged headers
 * or sizes must be refused, while requests that merely ask for too much are reduced to the levels
 * that exist and are wholly present.
 */
#include "gfx/mmp_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "texture_test_support.h"

using texture_test::MakeMmp;

TEST(MmpFormat, HeaderFieldsFollowTheFormatCode) {
    struct Case {
        uint32_t format, layout, bits;
        // A channel is written as mask, shift, number of bits: 0x07E0 starts at bit 5 and is 6
        // bits wide.
        SMmpChannel alpha, red, green, blue;
    };
    const Case cases[] = {
        {0x5650, 0, 16, {0, 0, 0}, {0xF800, 11, 5}, {0x07E0, 5, 6}, {0x001F, 0, 5}},
        {0x5550, 0, 16, {0, 0, 0}, {0x7C00, 10, 5}, {0x03E0, 5, 5}, {0x001F, 0, 5}},
        {0x5551, 0, 16, {0x8000, 15, 1}, {0x7C00, 10, 5}, {0x03E0, 5, 5}, {0x001F, 0, 5}},
        {0x4444, 0, 16, {0xF000, 12, 4}, {0x0F00, 8, 4}, {0x00F0, 4, 4}, {0x000F, 0, 4}},
        {0x8888, 0, 32, {0xFF000000, 24, 8}, {0xFF0000, 16, 8}, {0xFF00, 8, 8}, {0xFF, 0, 8}},
        // Compressed pictures name the layout they decode into.
        {kMmpFormatDxt1, 0x5551, 4, {0x8000, 15, 1}, {0x7C00, 10, 5}, {0x03E0, 5, 5}, {0x001F, 0, 5}},
        {kMmpFormatDxt3, 0x4444, 8, {0xF000, 12, 4}, {0x0F00, 8, 4}, {0x00F0, 4, 4}, {0x000F, 0, 4}},
        {kMmpFormatPnt2, 0, 32, {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        const SMmpHeader h = MakeMmpHeader(64, 32, 3, c.format, 5, c.layout);
        EXPECT_EQ(h.bitsPerPixel, c.bits) << std::hex << c.format;
        EXPECT_EQ(h.alpha, c.alpha) << std::hex << c.format;
        EXPECT_EQ(h.red, c.red) << std::hex << c.format;
        EXPECT_EQ(h.green, c.green) << std::hex << c.format;
        EXPECT_EQ(h.blue, c.blue) << std::hex << c.format;
        // The header must survive Store and Load unchanged. The single bytes are checked as well,
        // because a mistake made the same way in both directions would pass the round trip; byte
        // 72 holds the 5 passed to MakeMmpHeader.
        uint8_t bytes[kMmpHeaderSize];
        h.Store(bytes);
        EXPECT_EQ(SMmpHeader::Load(bytes), h);
        EXPECT_EQ(bytes[0], 'M');
        EXPECT_EQ(bytes[2], 'P');
        EXPECT_EQ(bytes[3], 0);
        EXPECT_EQ(bytes[72], 5);
    }
}

TEST(MmpFormat, LevelOffsetsAreTheSizesOfTheLargerLevels) {
    // 256 x 256 at 16 bits.
    EXPECT_EQ(MmpLevelOffset(131072, 0), 0u);
    EXPECT_EQ(MmpLevelOffset(131072, 1), 131072u);
    // Each level has a quarter of the bytes of the one before: 131072 + 32768 = 163840.
    EXPECT_EQ(MmpLevelOffset(131072, 2), 163840u);
    // Large pictures do not overflow: 16384 x 16384 at 32 bits, level 8.
    const uint64_t size = uint64_t{16384} * 16384 * 4;
    // The size is 2^30 bytes, and the sum is kept in 64 bits to give an independent reference.
    // Halving both sides shifts the size right by 2 for each level.
    uint64_t sum = 0;
    for (uint32_t k = 0; k < 8; ++k) sum += size >> (2 * k);
    EXPECT_EQ(MmpLevelOffset(size, 8), sum);
}

TEST(MmpFormat, PlanRefusesImagesThatCannotBeTextures) {
    const std::vector<uint8_t> good = MakeMmp(16, 16, 1, 0x5650);
    SMmpLevelPlan plan;
    // The undamaged image has to be accepted first, so that each refusal below can be put down to
    // its one change.
    ASSERT_TRUE(PlanMmpLevels(SMmpHeader::Load(good.data()), good.size(), 0, 8, &plan));
    struct Case {
        const char* what;
        std::function<void(SMmpHeader&)> damage;
        size_t size;
    };
    // An extra size of 0xFFFFFFF0 is 16 short of 2^32, so adding the header size in 32 bits would
    // wrap to a small number that seems to fit. The last case lacks a single byte of the 16 * 16 *
    // 2 = 512 that level 0 needs.
    const Case cases[] = {
        {"shorter than the header", [](SMmpHeader&) {}, kMmpHeaderSize - 1},
        {"extra block past the end", [](SMmpHeader& h) { h.extraSize = 0xFFFFFFF0; }, good.size()},
        {"width 0", [](SMmpHeader& h) { h.width = 0; }, good.size()},
        {"side above the limit", [](SMmpHeader& h) { h.height = kMmpMaxSide * 2; }, good.size()},
        {"no levels", [](SMmpHeader& h) { h.levels = 0; }, good.size()},
        {"bits that do not fit the code", [](SMmpHeader& h) { h.bitsPerPixel = 32; }, good.size()},
        {"level 0 cut short", [](SMmpHeader&) {}, good.size() - 1},
    };
    for (const Case& c : cases) {
        SMmpHeader h = SMmpHeader::Load(good.data());
        c.damage(h);
        EXPECT_FALSE(PlanMmpLevels(h, c.size, 0, 8, &plan)) << c.what;
    }
}

TEST(MmpFormat, PlanKeepsTheLevelsThatExistAndThatTheImageHolds) {
    struct Case {
        const char* what;
        uint32_t width, height, levels, first, maxCount;
        size_t cut;  // bytes removed from the end
        uint32_t planFirst, planCount, planWidth, planHeight;
    };
    // A first level beyond the chain falls back to the last one: of 3 levels, 5 becomes 2. The 8 x
    // 8 picture has just 8, 4, 2 and 1. In the shortened chain the two smallest levels take 8 and
    // 2 bytes, so cutting 10 removes exactly those and leaves 5 of 7.
    const Case cases[] = {
        {"whole chain", 64, 64, 7, 0, 99, 0, 0, 7, 64, 64},
        {"first level skipped", 64, 64, 7, 2, 99, 0, 2, 5, 16, 16},
        {"first level beyond the chain", 64, 64, 3, 5, 99, 0, 2, 1, 16, 16},
        {"one level asked", 64, 64, 7, 1, 1, 0, 1, 1, 32, 32},
        // 256 x 64 halves its height to 0 after level 6.
        {"non-square chain", 256, 64, 9, 0, 99, 0, 0, 7, 256, 64},
        // More levels than the sides allow.
        {"too many levels", 8, 8, 12, 0, 99, 0, 0, 4, 8, 8},
        {"chain cut short", 64, 64, 7, 0, 99, 10, 0, 5, 64, 64},
        {"non-power-of-two", 100, 60, 3, 0, 99, 0, 0, 3, 100, 60},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image = MakeMmp(c.width, c.height, c.levels, 0x5650, 0, {1, 2, 3});
        // The smallest levels are stored last, so cutting the end costs those first.
        image.resize(image.size() - c.cut);
        SMmpLevelPlan plan;
        ASSERT_TRUE(PlanMmpLevels(SMmpHeader::Load(image.data()), image.size(), c.first, c.maxCount, &plan)) << c.what;
        EXPECT_EQ(plan.first, c.planFirst) << c.what;
        EXPECT_EQ(plan.count, c.planCount) << c.what;
        EXPECT_EQ(plan.width, c.planWidth) << c.what;
        EXPECT_EQ(plan.height, c.planHeight) << c.what;
        const SMmpHeader h = SMmpHeader::Load(image.data());
        // The offset counts from the start of the image and includes the 3 extra bytes. Skipping
        // two levels of 64 x 64 adds 8192 + 2048 = 10240.
        EXPECT_EQ(plan.offset, kMmpHeaderSize + 3 + MmpLevelOffset(h.LevelZeroSize(), c.planFirst)) << c.what;
    }
}
