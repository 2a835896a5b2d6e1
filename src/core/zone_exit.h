#pragma once
// A zone-exit region: a named rectangle, possibly rotated about its centre,
// with the values carried for the zone code, its stream form and a point test.
#include <cstdint>
#include <string>

class CStream;

class CZoneExit {
public:
    // Streams from this version on carry the flag byte, the last value and the angle.
    static constexpr int32_t kAngleVersion = 104;
    // The longest name read back.
    static constexpr int32_t kMaxNameLength = 1024;

    // Reads the stream form; false (with the fields read so far) when the data
    // ends early or the name is not terminated.
    bool Read(CStream& stream);
    void Write(CStream& stream) const;
    // Whether the point lies in the rectangle turned by the angle about its
    // centre; the bounds belong to it.
    bool Contains(float x, float y) const;
    // A region named "none" is no exit.
    bool IsDisabled() const { return name == "none"; }

    int32_t carried[5] = {};
    float x0 = 0.0f;
    float y0 = 0.0f;
    float x1 = 0.0f;
    float y1 = 0.0f;
    float angle = 0.0f;
    std::string name;
    int32_t values[2] = {};
    uint8_t flag = 0;
    int32_t lastValue = 0;
};
