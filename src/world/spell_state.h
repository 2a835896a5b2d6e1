#pragma once
// One active spell effect on a map object or unit: which effect, its level,
// the server steps it has left, its value, a word the spell code gives a
// meaning, and a flag byte. Map objects keep an array of them; zone saves
// store them in a 14-byte form.
#include <cstdint>

class CStream;

struct CSpellState {
    // Effect kinds index the units' parameter tables, which have this many.
    static constexpr int32_t kKindCount = 40;
    static constexpr int32_t kStoredSize = 14;

    // Kind, level, duration, value and the flag byte become 0; the word stays.
    CSpellState& Clear();
    // One server step: duration - 1; true while the new duration is above 0.
    bool CountDown();
    // Kind, level, duration, value, word (14 bytes, little-endian); the flag
    // byte is not stored.
    void Write(CStream& stream) const;
    // The same 14 bytes; the flag byte keeps its value. False, with the record
    // unchanged, when the stream holds fewer bytes, the kind is 40 or more or
    // the value is not finite.
    bool Read(CStream& stream);

    bool operator==(const CSpellState&) const = default;

    uint8_t kind = 0;
    uint8_t level = 0;
    int32_t duration = 0;
    float value = 0.0f;
    uint32_t word = 0;
    uint8_t flag = 0;
};
