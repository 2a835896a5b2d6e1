#pragma once
// Rounding and the small amount of geometry the AI map needs.
//
// Every rounding to the nearest integer in the AI takes an exact half to the
// even integer: std::nearbyint in the default rounding mode does exactly that
// (std::round would take halves away from zero and move tiles and heights).
#include <cmath>
#include <cstdint>

#include "core/matrix.h"
#include "core/quaternion.h"
#include "core/vector.h"

// Nearest integer, halves to even. Values beyond the int32 range and NaN give
// the nearest representable bound (0 for NaN) instead of undefined behaviour.
inline int32_t AIRound(double v) {
    if (!(v == v)) return 0;
    const double r = std::nearbyint(v);
    if (r >= 2147483647.0) return INT32_MAX;
    if (r <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(r);
}

// The tile that a world coordinate lies on: rint(2v - 0.5), computed in single
// precision like every position of the AI.
inline int32_t WorldToTile(float v) {
    return AIRound(static_cast<double>(2.0f * v - 0.5f));
}

// The vector transformed by the rotation part of a placement matrix: each
// component is one matrix row times the vector.
CVector RotateVector(const CMatrix& matrix, const CVector& v);
