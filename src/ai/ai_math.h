#pragma once
// Rounding and the small amount of geometry the AI map needs.
//
// Every rounding to the nearest integer in the AI takes an exact half to the
// even integer: std::nearbyint in the default rounding mode does exactly that
// (std::round would take halves away from zero and move tiles and heights).
#include <cmath>
#include <cstdint>

#include "core/matrix.h"
#include "core/saturate.h"
#include "core/quaternion.h"
#include "core/vector.h"

// Nearest integer, halves to even. Values beyond the int32 range and NaN give
// the nearest representable bound (0 for NaN) instead of undefined behaviour.
inline int32_t AIRound(double v) { return SaturatingInt32(std::nearbyint(v)); }

// The tile that a world coordinate lies on: rint(2v - 0.5), computed in single
// precision like every position of the AI.
inline int32_t WorldToTile(float v) {
    return AIRound(static_cast<double>(2.0f * v - 0.5f));
}

// The vector transformed by the rotation part of a placement matrix: each
// component is one matrix row times the vector.
CVector RotateVector(const CMatrix& matrix, const CVector& v);
