/*
 * Clears, counts down, stores and restores one spell effect. Write and Read must keep the same
 * field order and widths.
 */
#include "world/spell_state.h"

#include <bit>
#include <cmath>

#include "core/stream.h"

CSpellState& CSpellState::Clear() {
    kind = 0;
    level = 0;
    duration = 0;
    value = 0.0f;
    flag = 0;
    return *this;
}

bool CSpellState::CountDown() {
    // Wraps instead of overflowing on a saved duration of INT32_MIN.
    duration = static_cast<int32_t>(static_cast<uint32_t>(duration) - 1u);
    // A duration of 1 becomes 0 and answers false.
    return duration > 0;
}

void CSpellState::Write(CStream& stream) const {
    stream.WriteUInt8(kind);
    stream.WriteUInt8(level);
    stream.WriteInt32(duration);
    stream.WriteFloat(value);
    stream.WriteUInt32(word);
}

bool CSpellState::Read(CStream& stream) {
    uint8_t bytes[kStoredSize];
    // All bytes are fetched at once and checked before any field is assigned, so a failure cannot
    // leave a half-read record.
    if (stream.Read(bytes, kStoredSize) != kStoredSize) {
        stream.SetGood(false);
        return false;
    }
    auto u32 = [&](int at) {
        return static_cast<uint32_t>(bytes[at]) | (static_cast<uint32_t>(bytes[at + 1]) << 8) |
               (static_cast<uint32_t>(bytes[at + 2]) << 16) | (static_cast<uint32_t>(bytes[at + 3]) << 24);
    };
    const float readValue = std::bit_cast<float>(u32(6));
    // Offsets follow Write: duration at 2, value at 6, word at 10. A refusal here does not mark
    // the stream as bad, unlike a short read.
    if (bytes[0] >= kKindCount || !std::isfinite(readValue)) return false;
    kind = bytes[0];
    level = bytes[1];
    duration = static_cast<int32_t>(u32(2));
    value = readValue;
    word = u32(10);
    return true;
}
