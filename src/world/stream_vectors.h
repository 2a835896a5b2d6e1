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
