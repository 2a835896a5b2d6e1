/*
 * Derives shifts and bit counts from a format's channel masks and uses them to convert colours
 * both ways. An analysis has to come first: with the fields still 0, Pack and Unpack answer 0.
 */
#include "gfx/pixel_format_info.h"

#include <bit>

#include "core/errors.h"
#include "platform/surface_types.h"

namespace {

// Fills one channel; false when its run of bits is longer than 8.
bool Describe(uint32_t mask, CPixelFormatInfo::SChannel& c) {
    c.mask = mask;
    // A zero mask must leave here: countr_zero would give 32, and a shift by 32 is undefined.
    if (mask == 0) return true;
    c.shift = static_cast<uint32_t>(std::countr_zero(mask));
    // For 0x07E0 the shift is 5 and the shifted mask 0x3F, hence 6 bits.
    c.bitCount = static_cast<uint32_t>(std::countr_one(mask >> c.shift));
    return c.bitCount <= 8;
}

uint32_t PackChannel(uint32_t value, const CPixelFormatInfo::SChannel& c) {
    // A channel of more than 8 bits can remain after a failed analysis, and 8 - bitCount would
    // wrap for it.
    if (c.bitCount == 0 || c.bitCount > 8) return 0;
    return ((value & 0xFF) >> (8 - c.bitCount)) << c.shift;
}

uint32_t UnpackChannel(uint32_t pixel, const CPixelFormatInfo::SChannel& c) {
    if (c.bitCount == 0 || c.bitCount > 8) return 0;
    // With 5 bits, 0xFF was packed as 0x1F and comes back as 0xF8.
    return (((pixel & c.mask) >> c.shift) << (8 - c.bitCount)) & 0xFF;
}

} // namespace

int CPixelFormatInfo::Analyse(const platform::PixelFormat* format) {
    *this = CPixelFormatInfo{};
    if (!format) return 0;
    if (!(platform::PixelFormatFlags(*format) & platform::DDPF_RGB)) {
        TraceWarning("Format have no RGB information.\n");
        return 0;
    }
    return AnalyseMasks(format->aMask, format->rMask, format->gMask, format->bMask);
}

int CPixelFormatInfo::AnalyseMasks(uint32_t alphaMask, uint32_t redMask, uint32_t greenMask, uint32_t blueMask) {
    *this = CPixelFormatInfo{};
    if (!Describe(alphaMask, alpha) || !Describe(redMask, red) || !Describe(greenMask, green) ||
        !Describe(blueMask, blue))
        return 0;
    return 1;
}

uint32_t CPixelFormatInfo::Pack(uint32_t argb) const {
    return PackChannel(argb >> 24, alpha) | PackChannel(argb >> 16, red) | PackChannel(argb >> 8, green) |
           PackChannel(argb, blue);
}

uint32_t CPixelFormatInfo::Unpack(uint32_t pixel) const {
    return UnpackChannel(pixel, alpha) << 24 | UnpackChannel(pixel, red) << 16 | UnpackChannel(pixel, green) << 8 |
           UnpackChannel(pixel, blue);
}
