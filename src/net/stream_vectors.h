#pragma once
// Three floats of a vector in stored forms (x, y, z, little-endian).
#include "core/stream.h"
#include "core/vector.h"

inline void WriteVector(CStream& stream, const CVector& v) {
    stream.WriteFloat(v.x);
    stream.WriteFloat(v.y);
    stream.WriteFloat(v.z);
}

inline CVector ReadVector(CStream& stream) {
    const float x = stream.ReadFloat();
    const float y = stream.ReadFloat();
    const float z = stream.ReadFloat();
    return CVector(x, y, z);
}

// A vector as the three floats of an update-stream field, and back.
inline void ToArray(const CVector& v, float (&out)[3]) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

inline CVector FromArray(const float (&v)[3]) { return CVector(v[0], v[1], v[2]); }
