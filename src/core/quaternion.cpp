/*
 * Builds, combines, applies and interpolates rotations held as quaternions. Most of the formulas
 * assume unit length and do not check it: Rotate, for instance, scales its result by the squared
 * length, so a quaternion of length 2 would stretch a vector by 4. Exp and Log work with half the
 * turning angle, as the components themselves do.
 */
#include "core/quaternion.h"

#include <cmath>

CQuaternion CQuaternion::Product(const CQuaternion& a, const CQuaternion& b) {
    // (w1, v1)(w2, v2) = (w1 w2 - v1.v2, w1 v2 + w2 v1 + v1 x v2)
    return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z,
            a.w * b.x + b.w * a.x + a.y * b.z - a.z * b.y,
            a.w * b.y + b.w * a.y + a.z * b.x - a.x * b.z,
            a.w * b.z + b.w * a.z + a.x * b.y - a.y * b.x};
}

CQuaternion CQuaternion::FromAxisAngle(const CVector& axis, float angle) {
    float length = axis.Length();
    if (!(length > 0.0f)) return {};
    // Dividing by the length here normalises the axis and applies the half-angle sine in one step.
    float s = std::sin(angle * 0.5f) / length;
    return {std::cos(angle * 0.5f), axis.x * s, axis.y * s, axis.z * s};
}

CVector CQuaternion::Rotate(const CVector& v) const {
    CVector u = Vec();
    // This is the product q v conj(q) multiplied out, which avoids two full quaternion products.
    return v * (w * w - u.LengthSquared()) + u.Cross(v) * (2.0f * w) + u * (2.0f * u.Dot(v));
}

CVector CQuaternion::GetAxisX() const {
    return {w * w + x * x - y * y - z * z, 2.0f * (x * y + w * z), 2.0f * (x * z - w * y)};
}

CVector CQuaternion::GetAxisY() const {
    return {2.0f * (x * y - w * z), w * w - x * x + y * y - z * z, 2.0f * (y * z + w * x)};
}

CVector CQuaternion::GetAxisZ() const {
    return {2.0f * (x * z + w * y), 2.0f * (y * z - w * x), w * w - x * x - y * y + z * z};
}

// The output is R, while FromMatrix expects R transposed, so passing one straight to the other
// yields the conjugate.
void CQuaternion::ToMatrix(CMatrix& out) const {
    out.m[0][0] = 1.0f - 2.0f * (y * y + z * z);
    out.m[0][1] = 2.0f * (x * y - w * z);
    out.m[0][2] = 2.0f * (x * z + w * y);
    out.m[1][0] = 2.0f * (x * y + w * z);
    out.m[1][1] = 1.0f - 2.0f * (x * x + z * z);
    out.m[1][2] = 2.0f * (y * z - w * x);
    out.m[2][0] = 2.0f * (x * z - w * y);
    out.m[2][1] = 2.0f * (y * z + w * x);
    out.m[2][2] = 1.0f - 2.0f * (x * x + y * y);
}

CQuaternion CQuaternion::FromMatrix(const float (&m)[3][3]) {
    CQuaternion q;
    float trace = m[0][0] + m[1][1] + m[2][2];
    if (trace > 0.0f) {
        // For a rotation, trace + 1 equals 4 w w, so s is 2 w; the identity has trace 3, giving s
        // = 2 and w = 1. The differences below equal 4 w times x, y and z, which k divides out.
        float s = std::sqrt(trace + 1.0f);
        q.w = s * 0.5f;
        float k = 0.5f / s;
        q.x = (m[1][2] - m[2][1]) * k;
        q.y = (m[2][0] - m[0][2]) * k;
        q.z = (m[0][1] - m[1][0]) * k;
        return q;
    }
    static constexpr int kNext[3] = {1, 2, 0};
    // Here w may be near zero, so the largest diagonal element picks the component to divide by. A
    // half turn about X has diagonal (1, -1, -1): i = 0, s = 2, x = 1 and w = 0.
    int i = 0;
    if (m[1][1] > m[0][0]) i = 1;
    if (m[2][2] > m[i][i]) i = 2;
    int j = kNext[i];
    int k = kNext[j];
    float s = std::sqrt(m[i][i] - m[j][j] - m[k][k] + 1.0f);
    float v[3];
    v[i] = s * 0.5f;
    float f = s != 0.0f ? 0.5f / s : 0.0f;
    q.w = (m[j][k] - m[k][j]) * f;
    v[j] = (m[i][j] + m[j][i]) * f;
    v[k] = (m[i][k] + m[k][i]) * f;
    q.x = v[0];
    q.y = v[1];
    q.z = v[2];
    return q;
}

CQuaternion CQuaternion::FromMatrix(const CMatrix& world) {
    float m[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = world.m[i][j];
    return FromMatrix(m);
}

CQuaternion CQuaternion::Exp(const CVector& v) {
    float angle = v.Length();
    float s = std::sin(angle);
    CQuaternion q;
    q.w = std::cos(angle);
    // A zero vector has angle 0, and this test keeps it from dividing 0 by 0; the result is then
    // the identity.
    if (std::fabs(s) >= 0.00001f) {
        CVector r = v * (s / angle);
        q.x = r.x;
        q.y = r.y;
        q.z = r.z;
    } else {
        q.x = v.x;
        q.y = v.y;
        q.z = v.z;
    }
    return q;
}

CQuaternion CQuaternion::Log() const {
    // Rounding can push w slightly past 1, where acos gives NaN; such input skips to the plain
    // vector part.
    if (std::fabs(w) < 1.0f) {
        float angle = std::acos(w);
        float s = std::sin(angle);
        if (std::fabs(s) >= 0.00001f) {
            float k = angle / s;
            return {0.0f, x * k, y * k, z * k};
        }
    }
    return {0.0f, x, y, z};
}

CQuaternion CQuaternion::Slerp(float t, const CQuaternion& a, const CQuaternion& b) {
    float cosine = a.Dot(b);
    CQuaternion end = b;
    // q and -q are the same rotation, so negating one end takes the shorter arc. At t = 1 the
    // result can therefore be -b.
    if (cosine < 0.0f) {
        cosine = -cosine;
        end = {-b.w, -b.x, -b.y, -b.z};
    }
    float ka;
    float kb;
    // Close inputs make sin(theta) approach zero, so plain linear weights replace the division.
    if (1.0f - cosine > 0.0001f) {
        float theta = std::acos(ClampUnit(cosine));
        float s = 1.0f / std::sin(theta);
        ka = std::sin((1.0f - t) * theta) * s;
        kb = std::sin(t * theta) * s;
    } else {
        ka = 1.0f - t;
        kb = t;
    }
    return {ka * a.w + kb * end.w, ka * a.x + kb * end.x, ka * a.y + kb * end.y, ka * a.z + kb * end.z};
}
