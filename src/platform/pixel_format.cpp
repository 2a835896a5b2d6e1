/*
 * Converts colours between 0xAARRGGBB and the layout a PixelFormat's masks describe, and moves raw
 * pixels to and from memory. Packing and unpacking work channel by channel from the mask alone, so
 * a new format needs no code here as long as each mask is one unbroken run of bits.
 */
#include "platform/pixel_format.h"

#include <bit>
#include <cstring>

namespace platform {

namespace {

// Shift and width come from the mask: 0xFF into 0xF800 (5 bits, shift 11) becomes 31, then 0xF800.
uint32_t PackChannel(uint32_t value8, uint32_t mask) {
    if (!mask) return 0;
    int shift = std::countr_zero(mask);
    int width = std::popcount(mask);
    uint32_t v = width >= 8 ? value8 << (width - 8) : value8 >> (8 - width);
    return (v << shift) & mask;
}

uint32_t UnpackChannel(uint32_t pixel, uint32_t mask) {
    if (!mask) return 0;
    int shift = std::countr_zero(mask);
    int width = std::popcount(mask);
    uint32_t v = (pixel & mask) >> shift;
    if (width >= 8) return v >> (width - 8);
    // Replicate the high bits so that full intensity maps to 0xFF.
    uint32_t out = 0;
    // For 5 bits, 16 becomes 16 * 32 + 16 = 528 after two rounds (10 bits), and dropping the 2
    // extra bits gives 132.
    int filled = 0;
    while (filled < 8) {
        out = (out << width) | v;
        filled += width;
    }
    return out >> (filled - 8);
}

} // namespace

uint32_t PackColor(const PixelFormat& fmt, uint32_t argb) {
    uint32_t a = argb >> 24, r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    return PackChannel(r, fmt.rMask) | PackChannel(g, fmt.gMask) | PackChannel(b, fmt.bMask) |
           PackChannel(a, fmt.aMask);
}

uint32_t UnpackColor(const PixelFormat& fmt, uint32_t pixel) {
    // Formats without alpha bits read as opaque.
    uint32_t a = fmt.aMask ? UnpackChannel(pixel, fmt.aMask) : 0xFF;
    return (a << 24) | (UnpackChannel(pixel, fmt.rMask) << 16) | (UnpackChannel(pixel, fmt.gMask) << 8) |
           UnpackChannel(pixel, fmt.bMask);
}

uint32_t ReadPixel(const uint8_t* p, uint32_t bytesPerPixel) {
    switch (bytesPerPixel) {
    case 2: {
        uint16_t v;
        // memcpy because p need not be aligned for a 16-bit load.
        std::memcpy(&v, p, 2);
        return v;
    }
    case 3:
        return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
    case 4: {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    default:
        return p[0];
    }
}

void WritePixel(uint8_t* p, uint32_t bytesPerPixel, uint32_t pixel) {
    switch (bytesPerPixel) {
    case 2: {
        auto v = static_cast<uint16_t>(pixel);
        std::memcpy(p, &v, 2);
        break;
    }
    case 3:
        p[0] = static_cast<uint8_t>(pixel);
        p[1] = static_cast<uint8_t>(pixel >> 8);
        p[2] = static_cast<uint8_t>(pixel >> 16);
        break;
    case 4:
        std::memcpy(p, &pixel, 4);
        break;
    default:
        p[0] = static_cast<uint8_t>(pixel);
    }
}

// No bounds check: x and y must lie inside the view. Widening x first avoids unsigned 32-bit
// arithmetic in the offset.
uint32_t SurfaceView::GetPixel(int32_t x, int32_t y) const {
    return ReadPixel(Row(y) + static_cast<intptr_t>(x) * format.BytesPerPixel(), format.BytesPerPixel());
}

void SurfaceView::SetPixel(int32_t x, int32_t y, uint32_t pixel) const {
    WritePixel(Row(y) + static_cast<intptr_t>(x) * format.BytesPerPixel(), format.BytesPerPixel(), pixel);
}

} // namespace platform
