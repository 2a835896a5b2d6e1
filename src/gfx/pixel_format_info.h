#pragma once
// CPixelFormatInfo: an RGB pixel format described by its four channel masks,
// each with its bit count and shift, and the packing of 0xAARRGGBB colours
// into that format and back. A shift is the position of the mask's lowest
// set bit; the bit count the number of consecutive set bits from there; an
// absent channel (mask 0) has count and shift 0.
#include <cstdint>

#include "platform/pixel_format.h"

class CPixelFormatInfo {
public:
    struct SChannel {
        uint32_t mask = 0;
        uint32_t bitCount = 0;
        uint32_t shift = 0;
        bool operator==(const SChannel&) const = default;
    };

    // Clears every field, then describes the format: 0 for no format, for a
    // format without RGB information (a warning) and for a channel wider than
    // 8 bits (the channels before it, and that one, stay filled); else 1.
    int Analyse(const platform::PixelFormat* format);
    // The same for bare masks, without the RGB test.
    int AnalyseMasks(uint32_t alphaMask, uint32_t redMask, uint32_t greenMask, uint32_t blueMask);

    // Each 8-bit channel keeps its top bit-count bits, shifted into place.
    uint32_t Pack(uint32_t argb) const;
    // Each channel back in its byte of 0xAARRGGBB, its low bits 0.
    uint32_t Unpack(uint32_t pixel) const;

    SChannel alpha, red, green, blue;
};
