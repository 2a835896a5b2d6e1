/*
 * Converts MMP headers between bytes and fields, and works out where mip levels lie and which of
 * them an image really holds. One table of pixel layouts supplies both the bit counts and the
 * channel masks. PlanMmpLevels checks a loaded header against the image size, then walks the
 * levels using MmpLevelOffset for the start and LevelSize for each step.
 */
#include "gfx/mmp_format.h"

#include <algorithm>

namespace {

uint32_t Get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

struct SPixelLayout {
    uint32_t code;
    uint32_t bits;
    SMmpChannel alpha, red, green, blue;
};

// The channels stand in the order alpha, red, green, blue, each as mask, shift, bit count: green
// 0x07E0 starts at bit 5 and is 6 bits wide.
constexpr SPixelLayout kLayouts[] = {
    {0x5650, 16, {0, 0, 0}, {0xF800, 11, 5}, {0x07E0, 5, 6}, {0x001F, 0, 5}},
    {0x5550, 16, {0, 0, 0}, {0x7C00, 10, 5}, {0x03E0, 5, 5}, {0x001F, 0, 5}},
    {0x5551, 16, {0x8000, 15, 1}, {0x7C00, 10, 5}, {0x03E0, 5, 5}, {0x001F, 0, 5}},
    {0x4444, 16, {0xF000, 12, 4}, {0x0F00, 8, 4}, {0x00F0, 4, 4}, {0x000F, 0, 4}},
    {0x8888, 32, {0xFF000000, 24, 8}, {0xFF0000, 16, 8}, {0xFF00, 8, 8}, {0xFF, 0, 8}},
};

const SPixelLayout* FindLayout(uint32_t code) {
    for (const SPixelLayout& layout : kLayouts)
        if (layout.code == code) return &layout;
    return nullptr;
}

} // namespace

// Needs 76 readable bytes at p, 19 fields of 4. The pointer list sets the file order and must
// match the list in Store, or a header would not survive a round trip.
SMmpHeader SMmpHeader::Load(const uint8_t* p) {
    SMmpHeader h;
    uint32_t* fields[19] = {&h.magic,       &h.width,      &h.height,      &h.levels,       &h.format,
                            &h.bitsPerPixel, &h.alpha.mask, &h.alpha.shift, &h.alpha.bits,   &h.red.mask,
                            &h.red.shift,   &h.red.bits,   &h.green.mask,  &h.green.shift,  &h.green.bits,
                            &h.blue.mask,   &h.blue.shift, &h.blue.bits,   &h.extraSize};
    for (size_t i = 0; i < 19; ++i) *fields[i] = Get32(p + 4 * i);
    return h;
}

void SMmpHeader::Store(uint8_t* p) const {
    const uint32_t fields[19] = {magic,      width,      height,      levels,     format,     bitsPerPixel, alpha.mask,
                                 alpha.shift, alpha.bits, red.mask,    red.shift,  red.bits,   green.mask,   green.shift,
                                 green.bits, blue.mask,  blue.shift,  blue.bits,  extraSize};
    for (size_t i = 0; i < 19; ++i) Put32(p + 4 * i, fields[i]);
}

uint64_t SMmpHeader::LevelZeroSize() const { return LevelSize(0); }

uint64_t SMmpHeader::LevelSize(uint32_t level) const {
    // Shifting a 32-bit side by 32 or more is undefined, so such levels count as empty.
    if (level >= 32) return 0;
    // The product is formed in 64 bits: a 16384 × 16384 level at 32 bits per pixel has 2^33 bits.
    // A side halved to 0 gives 0 bytes.
    return (uint64_t{width >> level} * (height >> level) * bitsPerPixel) >> 3;
}

SMmpHeader MakeMmpHeader(uint32_t width, uint32_t height, uint32_t levels, uint32_t format, uint32_t extraSize,
                         uint32_t layout) {
    SMmpHeader h;
    h.width = width;
    h.height = height;
    h.levels = levels;
    h.format = format;
    h.bitsPerPixel = MmpBitsPerPixel(format);
    h.extraSize = extraSize;
    const SPixelLayout* channels = FindLayout(format);
    // Compressed and layer codes are not in the table, so the lookup falls to the caller's layout.
    // If that is not found either, the channel fields stay 0.
    if (!channels) channels = FindLayout(layout);
    if (channels) {
        h.alpha = channels->alpha;
        h.red = channels->red;
        h.green = channels->green;
        h.blue = channels->blue;
    }
    return h;
}

uint32_t MmpBitsPerPixel(uint32_t format) {
    if (const SPixelLayout* layout = FindLayout(format)) return layout->bits;
    if (format == kMmpFormatDxt1) return 4;
    if (IsMmpDxt(format)) return 8;
    if (format == kMmpFormatPnt2 || format == kMmpFormatPnt3) return 32;
    return 0;
}

uint64_t MmpLevelOffset(uint64_t levelZeroSize, uint32_t level) {
    if (level == 0) return 0;
    // Keeps the shift below at most 62, within a 64-bit value.
    if (level > 31) level = 31;
    // (4^k − 1) × 4 / (3 × 4^k) = ((4^k − 1) / 3) / 4^(k−1), where the first
    // division is exact.
    const uint64_t power = uint64_t{1} << (2 * level);
    // For level 2 the power is 16, the sum 5 and the scale 4, so a level 0 of 4096 bytes gives
    // 1024 × 5 = 5120, which is 4096 + 1024.
    const uint64_t sum = (power - 1) / 3;
    const uint64_t scale = power / 4;
    // levelZeroSize × sum / scale without overflowing 64 bits.
    return levelZeroSize / scale * sum + levelZeroSize % scale * sum / scale;
}

// The plan is written only on success; a false answer leaves it untouched.
bool PlanMmpLevels(const SMmpHeader& header, size_t size, uint32_t first, uint32_t maxCount, SMmpLevelPlan* plan) {
    if (!plan || size < kMmpHeaderSize) return false;
    // Added in 64 bits, so a huge extraSize cannot wrap round and pass the size test.
    const uint64_t dataStart = uint64_t{kMmpHeaderSize} + header.extraSize;
    if (dataStart > size) return false;
    if (header.width == 0 || header.height == 0 || header.width > kMmpMaxSide || header.height > kMmpMaxSide ||
        header.levels == 0)
        return false;
    const uint32_t bits = MmpBitsPerPixel(header.format);
    // An unknown code has 0 bits here and skips this test; the next one still demands 16 or 32
    // stored bits of it.
    if (bits != 0 && bits != header.bitsPerPixel) return false;
    if (header.bitsPerPixel != 16 && header.bitsPerPixel != 32 && !(IsMmpDxt(header.format) && bits != 0))
        return false;

    // Levels that exist: no side halved to 0.
    uint32_t usable = 1;
    while (usable < header.levels && (header.width >> usable) != 0 && (header.height >> usable) != 0) ++usable;
    // An 8 × 2 picture with 4 stored levels has 2 usable ones, as level 2 would be 2 × 0; a
    // request for level 3 then becomes level 1. Since usable is at least 1, the subtraction cannot
    // wrap.
    first = std::min(first, usable - 1);

    const uint64_t available = size - dataStart;
    uint64_t at = MmpLevelOffset(header.LevelZeroSize(), first);
    uint32_t count = 0;
    while (first + count < usable && count < maxCount) {
        const uint64_t bytes = header.LevelSize(first + count);
        // The offset is compared first so that the subtraction cannot wrap.
        if (at > available || available - at < bytes) break;
        at += bytes;
        ++count;
    }
    // Reached when the first level is incomplete, and also when maxCount is 0.
    if (count == 0) return false;
    plan->first = first;
    plan->count = count;
    plan->width = header.width >> first;
    plan->height = header.height >> first;
    // Computed afresh because the loop has moved its own position past the counted levels.
    plan->offset = dataStart + MmpLevelOffset(header.LevelZeroSize(), first);
    return true;
}
