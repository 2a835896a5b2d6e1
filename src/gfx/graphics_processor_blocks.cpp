// Decoding of S3 compressed blocks into 16-bit pixels. A block is 4 × 4
// pixels: a colour part of 8 bytes (two 5-6-5 end colours and sixteen 2-bit
// indexes), preceded in the four-channel kinds by an 8-byte alpha part
// (sixteen explicit 4-bit alphas, or two end alphas and sixteen 3-bit
// indexes). The colours between the end colours are interpolated on the
// 5- and 6-bit channel values with truncation.
#include <algorithm>
#include <cstring>

#include "gfx/graphics_processor.h"

namespace {

inline uint16_t Load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

enum class AlphaKind { kNone, kExplicit, kInterpolated };

struct SDecodeKind {
    bool threeColourMode;  // DXT1: c0 <= c1 selects three colours and "transparent"
    AlphaKind alpha;
    size_t blockBytes;
};

// The colour part as four 16-bit pixels of the output format (without alpha
// for the four-channel outputs); in a three-colour block entry 3 is the
// format's transparent black.
template <class Format>
void ColourPalette(const uint8_t* block, bool threeColourMode, uint16_t palette[4], Format format) {
    const uint32_t c0 = Load16(block), c1 = Load16(block + 2);
    uint32_t r[4], g[4], b[4];
    r[0] = c0 >> 11, g[0] = (c0 >> 5) & 0x3F, b[0] = c0 & 0x1F;
    r[1] = c1 >> 11, g[1] = (c1 >> 5) & 0x3F, b[1] = c1 & 0x1F;
    const bool four = !threeColourMode || c0 > c1;
    if (four) {
        r[2] = (2 * r[0] + r[1]) / 3, g[2] = (2 * g[0] + g[1]) / 3, b[2] = (2 * b[0] + b[1]) / 3;
        r[3] = (r[0] + 2 * r[1]) / 3, g[3] = (g[0] + 2 * g[1]) / 3, b[3] = (b[0] + 2 * b[1]) / 3;
    } else {
        r[2] = (r[0] + r[1]) / 2, g[2] = (g[0] + g[1]) / 2, b[2] = (b[0] + b[1]) / 2;
        r[3] = g[3] = b[3] = 0;
    }
    for (int i = 0; i < 4; ++i) palette[i] = format(r[i], g[i], b[i], true);
    if (!four) palette[3] = format(0, 0, 0, false);
}

// The sixteen 4-bit alphas of a block, each in the top nibble of a 16-bit word.
void AlphaNibbles(const uint8_t* block, AlphaKind kind, uint16_t out[16]) {
    if (kind == AlphaKind::kExplicit) {
        for (int p = 0; p < 16; ++p) out[p] = static_cast<uint16_t>(((block[p >> 1] >> (4 * (p & 1))) & 0xF) << 12);
        return;
    }
    const uint32_t a0 = block[0], a1 = block[1];
    uint32_t alphas[8] = {a0, a1};
    if (a0 > a1) {
        for (uint32_t i = 2; i < 8; ++i) alphas[i] = ((8 - i) * a0 + (i - 1) * a1) / 7;
    } else {
        for (uint32_t i = 2; i < 6; ++i) alphas[i] = ((6 - i) * a0 + (i - 1) * a1) / 5;
        alphas[6] = 0;
        alphas[7] = 255;
    }
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i) bits |= uint64_t{block[2 + i]} << (8 * i);
    for (int p = 0; p < 16; ++p) out[p] = static_cast<uint16_t>((alphas[(bits >> (3 * p)) & 7] >> 4) << 12);
}

// Writes the 4 × 4 pixels of one block, clipped to the picture.
inline void StoreBlock(uint16_t* dst, int32_t width, int32_t height, int32_t bx, int32_t by, const uint16_t pixels[16]) {
    uint16_t* at = dst + static_cast<size_t>(by) * static_cast<size_t>(width) + static_cast<size_t>(bx);
    if (width - bx >= 4 && height - by >= 4) {
        for (int y = 0; y < 4; ++y) std::memcpy(at + static_cast<size_t>(y) * static_cast<size_t>(width), pixels + 4 * y, 8);
        return;
    }
    const int32_t w = std::min(4, width - bx), h = std::min(4, height - by);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) at[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = pixels[4 * y + x];
}

template <class Format>
void Decode(uint16_t* dst, const uint8_t* blocks, size_t size, int32_t width, int32_t height, const SDecodeKind& kind,
            Format format) {
    const size_t colourAt = kind.alpha == AlphaKind::kNone ? 0 : 8;
    size_t at = 0;
    for (int32_t by = 0; by < height; by += 4) {
        for (int32_t bx = 0; bx < width; bx += 4, at += kind.blockBytes) {
            uint16_t pixels[16];
            if (at > size || size - at < kind.blockBytes) {
                std::fill_n(pixels, 16, uint16_t{0});
            } else {
                const uint8_t* block = blocks + at;
                uint16_t palette[4];
                ColourPalette(block + colourAt, kind.threeColourMode, palette, format);
                const uint32_t indexes = Load32(block + colourAt + 4);
                for (int p = 0; p < 16; ++p) pixels[p] = palette[(indexes >> (2 * p)) & 3];
                if (kind.alpha != AlphaKind::kNone) {
                    uint16_t alphas[16];
                    AlphaNibbles(block, kind.alpha, alphas);
                    for (int p = 0; p < 16; ++p) pixels[p] |= alphas[p];
                }
            }
            StoreBlock(dst, width, height, bx, by, pixels);
        }
    }
}

// Output formats from 5-6-5 channel values; `opaque` is false for the
// transparent entry of a three-colour block. Each is its own type so that the
// decoder is compiled once per format with the packing inlined.
struct To565 {
    uint16_t operator()(uint32_t r, uint32_t g, uint32_t b, bool) const { return static_cast<uint16_t>(r << 11 | g << 5 | b); }
};
struct To555 {
    uint16_t operator()(uint32_t r, uint32_t g, uint32_t b, bool) const {
        return static_cast<uint16_t>(r << 10 | (g >> 1) << 5 | b);
    }
};
struct To1555 {
    uint16_t operator()(uint32_t r, uint32_t g, uint32_t b, bool opaque) const {
        return static_cast<uint16_t>((opaque ? 0x8000 : 0) | r << 10 | (g >> 1) << 5 | b);
    }
};
struct To4444Colour {
    uint16_t operator()(uint32_t r, uint32_t g, uint32_t b, bool) const {
        return static_cast<uint16_t>((r >> 1) << 8 | (g >> 2) << 4 | (b >> 1));
    }
};

} // namespace

void CGraphicsProcessor::DecodeBlocks(uint16_t* dst, const uint8_t* blocks, size_t size, int32_t index, int32_t width,
                                      int32_t height) {
    if (!dst || width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide) return;
    if (!blocks) size = 0;
    const SDecodeKind dxt1{true, AlphaKind::kNone, 8};
    const SDecodeKind explicitAlpha{false, AlphaKind::kExplicit, 16};
    const SDecodeKind interpolatedAlpha{false, AlphaKind::kInterpolated, 16};
    switch (index) {
    case kDecodeDxt1To565: Decode(dst, blocks, size, width, height, dxt1, To565{}); return;
    case kDecodeDxt1To555: Decode(dst, blocks, size, width, height, dxt1, To555{}); return;
    case kDecodeDxt1To1555: Decode(dst, blocks, size, width, height, dxt1, To1555{}); return;
    case kDecodeDxt2To4444:
    case kDecodeDxt3To4444: Decode(dst, blocks, size, width, height, explicitAlpha, To4444Colour{}); return;
    case kDecodeDxt4To4444:
    case kDecodeDxt5To4444: Decode(dst, blocks, size, width, height, interpolatedAlpha, To4444Colour{}); return;
    default: std::fill_n(dst, static_cast<size_t>(width) * static_cast<size_t>(height), uint16_t{0}); return;
    }
}
