#pragma once
// Shared pieces of the transform tests: a camera stand-in, matrix helpers and
// a pipeline that records which operation was called with which matrix.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/transform_library.h"

namespace gfx_test {

// A camera that answers fixed clip values.
class FakeCamera final : public ICameraClipSource {
public:
    FakeCamera(float nearClip, float farClip, float fieldOfView)
        : m_near(nearClip), m_far(farClip), m_fov(fieldOfView) {}
    void GetClipValues(float& nearClip, float& farClip, float& fieldOfView) const override {
        nearClip = m_near;
        farClip = m_far;
        fieldOfView = m_fov;
    }

private:
    float m_near, m_far, m_fov;
};

inline CMatrix Product(const CMatrix& a, const CMatrix& b) {
    CMatrix r;
    CMatrix::Multiply(r, a, b);
    return r;
}

inline void ExpectMatrixNear(const CMatrix& actual, const CMatrix& expected, float tolerance = 1e-5f) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(actual.m[r][c], expected.m[r][c], tolerance) << r << "," << c;
}

// M (x, y, z, 1).
inline SVector4 Apply(const CMatrix& m, float x, float y, float z) {
    float v[4];
    for (int r = 0; r < 4; ++r) v[r] = m.m[r][0] * x + m.m[r][1] * y + m.m[r][2] * z + m.m[r][3];
    return {v[0], v[1], v[2], v[3]};
}

// One block whose four lanes hold the given positions.
inline SVertexBlock Block(const CVector (&p)[4]) {
    SVertexBlock b{};
    for (int l = 0; l < 4; ++l) {
        b.x[l] = p[l].x;
        b.y[l] = p[l].y;
        b.z[l] = p[l].z;
        b.w[l] = 1.0f;
    }
    return b;
}

} // namespace gfx_test
