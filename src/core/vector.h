#pragma once
// Three-component vectors of the world (Z up) and the single-precision
// constants the maths code works with.
#include <cmath>

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kQuarterPi = 0.78539819f;
constexpr float kInvPi = 0.31830987f;

// Limits a value to [-1, 1]; used before every arc cosine so rounding never
// produces NaN.
inline float ClampUnit(float value) {
    if (value > 1.0f) return 1.0f;
    if (value < -1.0f) return -1.0f;
    return value;
}

struct CVector {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr CVector() = default;
    constexpr CVector(float ax, float ay, float az) : x(ax), y(ay), z(az) {}

    void Set(float ax, float ay, float az) {
        x = ax;
        y = ay;
        z = az;
    }

    CVector operator+(const CVector& o) const { return {x + o.x, y + o.y, z + o.z}; }
    CVector operator-(const CVector& o) const { return {x - o.x, y - o.y, z - o.z}; }
    CVector operator-() const { return {-x, -y, -z}; }
    CVector& operator+=(const CVector& o) {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    CVector& operator-=(const CVector& o) {
        x -= o.x;
        y -= o.y;
        z -= o.z;
        return *this;
    }
    CVector operator*(float s) const { return {x * s, y * s, z * s}; }
    bool operator==(const CVector& o) const = default;

    void Negate() {
        x = -x;
        y = -y;
        z = -z;
    }

    float Dot(const CVector& o) const { return x * o.x + y * o.y + z * o.z; }
    CVector Cross(const CVector& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
    float LengthSquared() const { return x * x + y * y + z * z; }
    float Length() const { return std::sqrt(LengthSquared()); }

    // The vector scaled to unit length; the zero vector stays zero.
    CVector Normalized() const {
        float length = Length();
        return length > 0.0f ? *this * (1.0f / length) : CVector();
    }

    static const CVector kZero;
};

inline constexpr CVector CVector::kZero{};
