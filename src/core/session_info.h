#pragma once
// The record in which a multiplayer server announces its running game: name,
// quest text, player count and limit, password flag, game kind and three
// 32-bit values, in the byte form clients read from the server list.
#include <cstdint>
#include <string>

class CByteStream;

class CSessionInfo {
public:
    static constexpr uint32_t kMarker = 0xDEC0AD07u;
    // Longest text a reader accepts.
    static constexpr uint32_t kMaxText = 256;

    // Session value, second value, name, quest text (length-coded blocks),
    // count, limit, password flag, game kind, marker.
    void Write(CByteStream& stream) const;
    // Reads the same fields; a text longer than kMaxText fails the read. Every
    // byte below 32 in both texts becomes "|". Returns 1 when the stream
    // reports no short read, else 0.
    int Read(CByteStream& stream);

    std::string gameName;
    std::string questText;
    uint8_t playerCount = 0;
    uint8_t playerLimit = 8;
    uint8_t gameKind = 0;
    uint8_t password = 0;
    uint32_t sessionValue = 0;
    uint32_t secondValue = 0;
    uint32_t marker = kMarker;
};
