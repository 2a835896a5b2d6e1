#pragma once
// The MMP picture and texture file: a 76-byte header of little-endian 32-bit
// fields (magic "MMP\0", width and height of level 0, the number of stored
// mip levels, the format code, the stored bits per pixel, mask, shift and bit
// count of the alpha, red, green and blue channels, the length n of the extra
// block), n opaque extra bytes, then the levels one after another, each
// (level width × level height × bits per pixel / 8) bytes, rows from the top
// without padding. Level k is (width >> k) × (height >> k).
//
// Format codes: four hexadecimal digits of the red, green, blue and alpha bit
// counts for plain pixels (0x5650, 0x5550, 0x5551, 0x4444, 0x8888); the
// FourCC codes "DXT1".."DXT5" for compressed blocks, whose channel fields
// name the 16-bit layout to decode them into; "PNT2" and "PNT3" for the 32-bit
// layer pictures of composed skins.
#include <cstddef>
#include <cstdint>

constexpr uint32_t kMmpMagic = 0x00504D4D;
constexpr size_t kMmpHeaderSize = 76;

constexpr uint32_t kMmpFormatDxt1 = 0x31545844;
constexpr uint32_t kMmpFormatDxt2 = 0x32545844;
constexpr uint32_t kMmpFormatDxt3 = 0x33545844;
constexpr uint32_t kMmpFormatDxt4 = 0x34545844;
constexpr uint32_t kMmpFormatDxt5 = 0x35545844;
constexpr uint32_t kMmpFormatPnt2 = 0x32544E50;
constexpr uint32_t kMmpFormatPnt3 = 0x33544E50;

struct SMmpChannel {
    uint32_t mask = 0;
    uint32_t shift = 0;
    uint32_t bits = 0;
    bool operator==(const SMmpChannel&) const = default;
};

struct SMmpHeader {
    uint32_t magic = kMmpMagic;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t levels = 0;
    uint32_t format = 0;
    uint32_t bitsPerPixel = 0;
    SMmpChannel alpha, red, green, blue;
    uint32_t extraSize = 0;

    // From / into 76 bytes, field by field.
    static SMmpHeader Load(const uint8_t* p);
    void Store(uint8_t* p) const;
    bool operator==(const SMmpHeader&) const = default;

    // Bytes of level 0: (width × height × bits per pixel) >> 3.
    uint64_t LevelZeroSize() const;
    // Bytes of level k by the same rule on the level's size.
    uint64_t LevelSize(uint32_t level) const;
};

// The header of a new file: the format's stored bits per pixel and channel
// fields. Compressed and layer codes take the channel fields of `layout`, a
// plain pixel code (0: all fields 0).
SMmpHeader MakeMmpHeader(uint32_t width, uint32_t height, uint32_t levels, uint32_t format, uint32_t extraSize,
                         uint32_t layout = 0);

// The bits per pixel that a format code stores: 16 or 32 for plain pixels, 4
// for DXT1, 8 for DXT2..DXT5, 32 for the layer codes; 0 for an unknown code.
uint32_t MmpBitsPerPixel(uint32_t format);
constexpr bool IsMmpDxt(uint32_t format) {
    return (format & 0x00FFFFFF) == 0x00545844 && (format >> 24) >= '1' && (format >> 24) <= '5';
}

// Offset of level k after the extra block: S × (4^k − 1) × 4 / (3 × 4^k),
// truncated, with S the size of level 0 — for square power-of-two pictures
// the sum of the larger levels. Computed without overflow.
uint64_t MmpLevelOffset(uint64_t levelZeroSize, uint32_t level);

// The levels of an image that a texture can load: from `first` on (lowered to
// the last usable level), at most `maxCount` of them, stopping at the first
// level that would be empty (a side halved to 0) or whose data the image does
// not hold. `offset` is the first level's position in the image.
struct SMmpLevelPlan {
    uint32_t first = 0;
    uint32_t count = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t offset = 0;
};
// The largest side a texture file may have.
constexpr uint32_t kMmpMaxSide = 16384;
// False for an image that cannot be a texture: shorter than its header and
// extra block, a side of 0 or above kMmpMaxSide, no levels, stored bits that
// do not fit the format code, or no complete first level.
bool PlanMmpLevels(const SMmpHeader& header, size_t size, uint32_t first, uint32_t maxCount, SMmpLevelPlan* plan);
