/*
 * Tests the conversion of 32-bit ARGB colours to packed pixel formats and back, and the addressing
 * of pixels in a memory block.
 */
#include "platform/pixel_format.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(PixelFormat, PackAndUnpack) {
    struct Case {
        PixelFormat fmt;
        uint32_t argb;
        uint32_t packed;
        uint32_t unpacked;
    } cases[] = {
        {formats::kRGB565, 0xFFFF0000, 0xF800, 0xFFFF0000},
        {formats::kRGB565, 0xFF00FF00, 0x07E0, 0xFF00FF00},
        {formats::kRGB565, 0xFF0000FF, 0x001F, 0xFF0000FF},
        {formats::kRGB555, 0xFFFFFFFF, 0x7FFF, 0xFFFFFFFF},
        {formats::kARGB1555, 0x80FF0000, 0xFC00, 0xFFFF0000},
        {formats::kARGB4444, 0x12345678, 0x1357, 0x11335577},
        {formats::kARGB8888, 0x12345678, 0x12345678, 0x12345678},
        {formats::kXRGB8888, 0x12345678, 0x00345678, 0xFF345678},
    };
    // Packing keeps the top bits of a channel and unpacking repeats them: in 4444, 0x12345678
    // becomes 0x1357 and returns as 0x11335577. A format without alpha unpacks as opaque.
    for (const auto& c : cases) {
        EXPECT_EQ(PackColor(c.fmt, c.argb), c.packed) << std::hex << c.argb;
        EXPECT_EQ(UnpackColor(c.fmt, c.packed), c.unpacked) << std::hex << c.argb;
    }
}

TEST(SurfaceView, PixelAccessHonoursPitch) {
    uint8_t mem[2 * 8] = {};
    SurfaceView v{mem, 3, 2, 8, formats::kRGB565};
    v.SetPixel(2, 1, 0xBEEF);
    EXPECT_EQ(v.GetPixel(2, 1), 0xBEEFu);
    // Three pixels need 6 bytes but a row takes 8, so pixel (2, 1) starts at 8 + 2 * 2 = 12, low
    // byte first.
    EXPECT_EQ(mem[8 + 4], 0xEF);
    EXPECT_EQ(mem[8 + 5], 0xBE);
}
