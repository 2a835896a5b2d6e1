/*
 * Streams a zone-exit rectangle and tests points against it; Read and Write must keep the same
 * field order, since the stream carries no field tags.
 */
#include "core/zone_exit.h"

#include <cmath>

#include "core/stream.h"

bool CZoneExit::Read(CStream& stream) {
    for (int32_t& value : carried) value = stream.ReadInt32();
    x0 = stream.ReadFloat();
    y0 = stream.ReadFloat();
    x1 = stream.ReadFloat();
    y1 = stream.ReadFloat();
    if (!stream.ReadSz(name, kMaxNameLength)) {
        stream.SetGood(false);
        return false;
    }
    for (int32_t& value : values) value = stream.ReadInt32();
    if (stream.GetVersion() >= kAngleVersion) {
        flag = stream.ReadUInt8();
        lastValue = stream.ReadInt32();
        angle = stream.ReadFloat();
    } else {
        // Older streams lack these fields, so they are cleared in case the object held values from
        // an earlier read.
        flag = 0;
        lastValue = 0;
        angle = 0.0f;
    }
    return stream.IsGood();
}

void CZoneExit::Write(CStream& stream) const {
    for (int32_t value : carried) stream.WriteInt32(value);
    stream.WriteFloat(x0);
    stream.WriteFloat(y0);
    stream.WriteFloat(x1);
    stream.WriteFloat(y1);
    stream.WriteSz(name);
    for (int32_t value : values) stream.WriteInt32(value);
    stream.WriteUInt8(flag);
    stream.WriteInt32(lastValue);
    stream.WriteFloat(angle);
}

bool CZoneExit::Contains(float x, float y) const {
    // Turns the point back by the angle instead of turning the rectangle: with x 0 to 4, y 0 to 2
    // and a quarter turn, (2, 2.5) becomes (3.5, 1) and is inside.
    if (angle != 0.0f) {
        float cx = (x0 + x1) / 2.0f;
        float cy = (y0 + y1) / 2.0f;
        float dx = x - cx;
        float dy = y - cy;
        float c = std::cos(angle);
        float s = std::sin(angle);
        x = cx + dx * c + dy * s;
        y = cy - dx * s + dy * c;
    }
    return x0 <= x && x <= x1 && y0 <= y && y <= y1;
}
