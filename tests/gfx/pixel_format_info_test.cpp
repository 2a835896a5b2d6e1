/*
 * Checks how a pixel format's masks are turned into channel descriptions and how these convert
 * colours to and from 32-bit ARGB. Analyse has to succeed before Pack and Unpack are used, since
 * both work from the channels it fills.
 */
#include "gfx/pixel_format_info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors.h"

namespace {

using Channel = CPixelFormatInfo::SChannel;

// Here a channel is written as mask, number of bits, shift: green of 565 is 6 bits wide and starts
// at bit 5.
TEST(PixelFormatInfo, AnalyseDescribesEachChannel) {
    const struct {
        platform::PixelFormat format;
        Channel alpha, red, green, blue;
    } cases[] = {
        {platform::formats::kRGB565, {0, 0, 0}, {0xF800, 5, 11}, {0x07E0, 6, 5}, {0x001F, 5, 0}},
        {platform::formats::kARGB1555, {0x8000, 1, 15}, {0x7C00, 5, 10}, {0x03E0, 5, 5}, {0x001F, 5, 0}},
        {platform::formats::kARGB4444, {0xF000, 4, 12}, {0x0F00, 4, 8}, {0x00F0, 4, 4}, {0x000F, 4, 0}},
        {platform::formats::kARGB8888, {0xFF000000, 8, 24}, {0xFF0000, 8, 16}, {0xFF00, 8, 8}, {0xFF, 8, 0}},
    };
    for (const auto& c : cases) {
        CPixelFormatInfo info;
        ASSERT_EQ(info.Analyse(&c.format), 1);
        EXPECT_EQ(info.alpha, c.alpha);
        EXPECT_EQ(info.red, c.red);
        EXPECT_EQ(info.green, c.green);
        EXPECT_EQ(info.blue, c.blue);
    }
}

TEST(PixelFormatInfo, AnalyseRefusesWhatIsNotAnRgbFormatOfByteChannels) {
    std::vector<std::string> warnings;
    // The lambda refers to the local list, so the old hook must be back before the test ends. The
    // checks in between are all EXPECT, which does not return early and skip that.
    TraceWarningHook previous = SetTraceWarningHook([&](const std::string& text) { warnings.push_back(text); });

    CPixelFormatInfo info;
    EXPECT_EQ(info.Analyse(nullptr), 0);
    // A 10-bit red channel: the alpha before it and red itself are filled.
    platform::PixelFormat wide{32, 0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000};
    EXPECT_EQ(info.Analyse(&wide), 0);
    EXPECT_EQ(info.alpha, (Channel{0xC0000000, 2, 30}));
    // Red is stored before its 10 bits are found to exceed 8, so a refused format leaves the
    // object partly filled.
    EXPECT_EQ(info.red, (Channel{0x3FF00000, 10, 20}));
    EXPECT_EQ(info.green, Channel{});
    EXPECT_TRUE(warnings.empty());
    // A depth format has no RGB information: a warning.
    EXPECT_EQ(info.Analyse(&platform::formats::kZ16), 0);
    EXPECT_EQ(warnings, std::vector<std::string>{"Format have no RGB information.\n"});
    SetTraceWarningHook(previous);
}

TEST(PixelFormatInfo, PackKeepsTopBitsAndUnpackLeavesLowBitsZero) {
    CPixelFormatInfo info;
    ASSERT_EQ(info.Analyse(&platform::formats::kRGB565), 1);
    // Each channel loses its low bits: 0xFF >> 3 = 31, 0x80 >> 2 = 32 and 0x40 >> 3 = 8.
    EXPECT_EQ(info.Pack(0x80FF8040), 0xFC08u);  // red 31, green 32, blue 8; alpha dropped
    // 31 << 3 gives 0xF8, not 0xFF. A format without alpha unpacks to alpha 0.
    EXPECT_EQ(info.Unpack(0xFC08), 0x00F88040u);

    ASSERT_EQ(info.Analyse(&platform::formats::kARGB4444), 1);
    EXPECT_EQ(info.Pack(0x9FA5C3E1), 0x9ACEu);
    EXPECT_EQ(info.Unpack(0x9ACE), 0x90A0C0E0u);

    ASSERT_EQ(info.Analyse(&platform::formats::kARGB8888), 1);
    EXPECT_EQ(info.Pack(0x12345678), 0x12345678u);
    EXPECT_EQ(info.Unpack(0x12345678), 0x12345678u);
}

} // namespace
