/*
 * Stores a session record in a byte stream and loads it back; Write and Read must keep the same
 * field order. Read fills the fields first and asks the stream only at the end whether data ran
 * short, so a result of 0 still leaves the record changed.
 */
#include "core/session_info.h"

#include "core/byte_stream.h"

namespace {

void WriteU32(CByteStream& stream, uint32_t v) {
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                          static_cast<uint8_t>(v >> 24)};
    stream.Write(b, 4);
}

uint32_t ReadU32(CByteStream& stream) {
    uint8_t b[4];
    stream.Read(b, 4);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

void MaskControls(std::string& text) {
    for (char& c : text) {
        // Without the cast, a byte such as 0xE9 would be negative where char is signed and would
        // be masked too.
        if (static_cast<unsigned char>(c) < 32) c = '|';
    }
}

} // namespace

void CSessionInfo::Write(CByteStream& stream) const {
    WriteU32(stream, sessionValue);
    WriteU32(stream, secondValue);
    stream.WriteBlock(gameName);
    stream.WriteBlock(questText);
    const uint8_t bytes[4] = {playerCount, playerLimit, password, gameKind};
    stream.Write(bytes, 4);
    // The constant goes out, not the marker member; Read stores the value it finds without
    // comparing it.
    WriteU32(stream, kMarker);
}

int CSessionInfo::Read(CByteStream& stream) {
    sessionValue = ReadU32(stream);
    secondValue = ReadU32(stream);
    stream.ReadBlock(gameName, kMaxText);
    stream.ReadBlock(questText, kMaxText);
    uint8_t bytes[4] = {};
    stream.Read(bytes, 4);
    playerCount = bytes[0];
    playerLimit = bytes[1];
    password = bytes[2];
    gameKind = bytes[3];
    marker = ReadU32(stream);
    MaskControls(gameName);
    MaskControls(questText);
    return stream.IsShort() ? 0 : 1;
}
