#pragma once
// Proportion blends: a stored value exists in several variants, one per body
// build, and three proportion factors pick a value between them.
//
// - Eight corners (trilinear): variant k stands for the factors
//   (k & 1, (k >> 1) & 1, (k >> 2) & 1).
// - Six points: p0..p2 and p3..p5 are two halves; in each, the second factor
//   moves from the first factor's blend of the first two points towards the
//   third; the third factor blends the halves.
// - One variant: the value as stored.
//
// Variants are read from little-endian bytes at any alignment.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/vector.h"

inline float BlendLerp(float p, float q, float t) { return p + t * (q - p); }

inline float LoadFloatLE(const uint8_t* p) {
    uint32_t bits = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline int32_t LoadInt32LE(const uint8_t* p) {
    return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
}

inline uint16_t LoadUInt16LE(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

inline CVector LoadVectorLE(const uint8_t* p) { return {LoadFloatLE(p), LoadFloatLE(p + 4), LoadFloatLE(p + 8)}; }

// The variant counts the blends know.
constexpr int kOneVariant = 1;
constexpr int kSixPoints = 6;
constexpr int kEightCorners = 8;

// Blends the float whose variant k lies at base + k * stride. Any variant
// count other than 6 and 8 takes the first variant.
inline float BlendFloat(const uint8_t* base, size_t stride, int variants, float a, float b, float c) {
    auto v = [&](int k) { return LoadFloatLE(base + static_cast<size_t>(k) * stride); };
    if (variants == kEightCorners) {
        const float lower = BlendLerp(BlendLerp(v(0), v(1), a), BlendLerp(v(2), v(3), a), b);
        const float upper = BlendLerp(BlendLerp(v(4), v(5), a), BlendLerp(v(6), v(7), a), b);
        return BlendLerp(lower, upper, c);
    }
    if (variants == kSixPoints) {
        const float lower = BlendLerp(BlendLerp(v(0), v(1), a), v(2), b);
        const float upper = BlendLerp(BlendLerp(v(3), v(4), a), v(5), b);
        return BlendLerp(lower, upper, c);
    }
    return v(0);
}

// Blends a vector stored as consecutive 12-byte variants.
inline CVector BlendVector(const uint8_t* base, int variants, float a, float b, float c) {
    return {BlendFloat(base, 12, variants, a, b, c), BlendFloat(base + 4, 12, variants, a, b, c),
            BlendFloat(base + 8, 12, variants, a, b, c)};
}
