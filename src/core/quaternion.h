#pragma once
// Unit quaternions (w, x, y, z; scalar first) for orientations. A quaternion
// acts on column vectors through R (see ToMatrix); world matrices hold R
// transposed.
#include "core/matrix.h"
#include "core/vector.h"

struct CQuaternion {
    float w = 1.0f;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr CQuaternion() = default;
    constexpr CQuaternion(float aw, float ax, float ay, float az) : w(aw), x(ax), y(ay), z(az) {}

    bool operator==(const CQuaternion& o) const = default;

    CVector Vec() const { return {x, y, z}; }
    float Dot(const CQuaternion& o) const { return w * o.w + x * o.x + y * o.y + z * o.z; }
    CQuaternion Conjugate() const { return {w, -x, -y, -z}; }

    // Hamilton product a (x) b: b is applied first, then a.
    static CQuaternion Product(const CQuaternion& a, const CQuaternion& b);

    // Rotation by angle about axis. The axis need not be unit length; a zero
    // axis gives the identity (no turn) rather than NaN.
    static CQuaternion FromAxisAngle(const CVector& axis, float angle);
    static CQuaternion FromAngleAxis(float angle, const CVector& axis) { return FromAxisAngle(axis, angle); }
    void SetAxisAngle(const CVector& axis, float angle) { *this = FromAxisAngle(axis, angle); }

    // this = q (x) this: q is applied after the current rotation.
    void Multiply(const CQuaternion& q) { *this = Product(q, *this); }
    // this = conj(q) (x) this.
    void MultiplyInverse(const CQuaternion& q) { *this = Product(q.Conjugate(), *this); }
    // conj(a) (x) b.
    static CQuaternion Difference(const CQuaternion& a, const CQuaternion& b) { return Product(a.Conjugate(), b); }

    // The vector rotated by this orientation.
    CVector Rotate(const CVector& v) const;

    // The columns of R: the object's X, Y and Z (up) axes in world space.
    CVector GetAxisX() const;
    CVector GetAxisY() const;
    CVector GetAxisZ() const;

    // Writes R into the upper 3 x 3 of out (out row 0 = R row 0); the other
    // elements are left as they are.
    void ToMatrix(CMatrix& out) const;
    // From a 3 x 3 matrix, row-major, in the world-matrix convention (R transposed).
    static CQuaternion FromMatrix(const float (&m)[3][3]);
    static CQuaternion FromMatrix(const CMatrix& world);

    // Exponential of the pure quaternion (0, v) and logarithm of a unit quaternion.
    static CQuaternion Exp(const CVector& v);
    CQuaternion Log() const;

    // Spherical interpolation the short way round; linear for nearly equal
    // inputs. The result is not normalised.
    static CQuaternion Slerp(float t, const CQuaternion& a, const CQuaternion& b);
};
