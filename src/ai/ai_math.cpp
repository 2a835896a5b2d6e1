#include "ai/ai_math.h"

void QuaternionToMatrix(const CAIQuaternion& q, CAIMatrix& out) {
    const float w = q.w, x = q.x, y = q.y, z = q.z;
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

CAIVector RotateVector(const CAIMatrix& matrix, const CAIVector& v) {
    const auto& m = matrix.m;
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z,
            m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
}
