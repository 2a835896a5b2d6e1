#pragma once
// Rounding and the small amount of geometry the AI map needs.
//
// Every rounding to the nearest integer in the AI takes an exact half to the
// even integer: std::nearbyint in the default rounding mode does exactly that
// (std::round would take halves away from zero and move tiles and heights).
#include <cmath>
#include <cstdint>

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

struct CAIVector {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

inline CAIVector operator+(const CAIVector& a, const CAIVector& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline CAIVector operator-(const CAIVector& a, const CAIVector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline CAIVector operator*(const CAIVector& a, float s) { return {a.x * s, a.y * s, a.z * s}; }

// Orientation stored w, x, y, z.
struct CAIQuaternion {
    float w = 1.0f;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// Placement matrix of a map object: rotation part in rows 0-2 (columns 0-2),
// translation in row 3.
struct CAIMatrix {
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};

// Writes the rotation part of a unit quaternion into the matrix; the local Y
// axis maps to (2(xy - wz), w² - x² + y² - z², 2(yz + wx)), the facing axis of
// the object.
void QuaternionToMatrix(const CAIQuaternion& q, CAIMatrix& out);

// The vector transformed by the rotation part: each component is one matrix
// row times the vector.
CAIVector RotateVector(const CAIMatrix& matrix, const CAIVector& v);
