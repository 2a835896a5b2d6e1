#include "core/buffer_coder.h"

#include <cstring>

namespace {

constexpr int kMask = CBufferCoder::kWindowSize - 1;
constexpr int32_t kNoLink = CBufferCoder::kWindowSize;

struct Code {
    uint32_t value = 0;
    uint32_t bits = 0;
};

// A prefix given in read order ("1000") followed by `extra` bits of v, packed
// from the least significant bit.
constexpr Code MakeCode(const char* prefix, uint32_t extra, uint32_t v) {
    uint32_t value = 0;
    uint32_t bits = 0;
    for (const char* p = prefix; *p; ++p, ++bits) {
        if (*p == '1') value |= 1u << bits;
    }
    value |= v << bits;
    return {value, bits + extra};
}

// Back-reference length codes, the token's leading 1 included.
constexpr Code LengthCode(int length) {
    if (length == 2) return MakeCode("100", 0, 0);
    if (length == 3) return MakeCode("11000", 0, 0);
    if (length == 4) return MakeCode("101", 0, 0);
    if (length == 5) return MakeCode("11100", 0, 0);
    if (length == 6) return MakeCode("11110", 0, 0);
    if (length <= 10) return MakeCode("1101", 2, uint32_t(length - 7));
    if (length <= 18) return MakeCode("11001", 3, uint32_t(length - 11));
    if (length <= 34) return MakeCode("111110", 4, uint32_t(length - 19));
    if (length <= 98) return MakeCode("11101", 6, uint32_t(length - 35));
    return MakeCode("111111", 7, uint32_t(length - 99));
}

// Distance codes of d, the distance back minus one.
constexpr Code DistanceCode(int d) {
    if (d <= 1) return MakeCode("00111", 1, uint32_t(d));
    if (d <= 5) return MakeCode("0001", 2, uint32_t(d - 2));
    if (d <= 9) return MakeCode("0010", 2, uint32_t(d - 6));
    if (d <= 17) return MakeCode("0000", 3, uint32_t(d - 10));
    if (d <= 33) return MakeCode("00110", 4, uint32_t(d - 18));
    if (d <= 97) return MakeCode("010", 6, uint32_t(d - 34));
    if (d <= 353) return MakeCode("011", 8, uint32_t(d - 98));
    return MakeCode("11", 10, uint32_t(d - 354));
}

struct CodeTables {
    Code length[CBufferCoder::kMaxMatch + 1];
    Code distance[CBufferCoder::kMaxDistance];
    constexpr CodeTables() : length(), distance() {
        for (int i = 2; i <= CBufferCoder::kMaxMatch; ++i) length[i] = LengthCode(i);
        for (int d = 0; d < CBufferCoder::kMaxDistance; ++d) distance[d] = DistanceCode(d);
    }
};

constexpr CodeTables kCodes;

static_assert(LengthCode(2).value == 1 && LengthCode(2).bits == 3);
static_assert(LengthCode(3).value == 3 && LengthCode(3).bits == 5);
static_assert(LengthCode(7).value == 11 && LengthCode(7).bits == 6);
static_assert(LengthCode(19).value == 31 && LengthCode(19).bits == 10);
static_assert(LengthCode(35).value == 23 && LengthCode(35).bits == 11);
static_assert(LengthCode(99).value == 63 && LengthCode(99).bits == 13);
static_assert(DistanceCode(0).value == 28 && DistanceCode(0).bits == 6);
static_assert(DistanceCode(2).value == 8 && DistanceCode(2).bits == 6);
static_assert(DistanceCode(18).value == 12 && DistanceCode(18).bits == 9);
static_assert(DistanceCode(34).value == 2 && DistanceCode(34).bits == 9);
static_assert(DistanceCode(98).value == 6 && DistanceCode(98).bits == 11);
static_assert(DistanceCode(354).value == 3 && DistanceCode(354).bits == 12);

} // namespace

CBufferCoder::CBufferCoder() {
    std::memset(m_window, 0, sizeof m_window);
    for (auto& link : m_links) link = kNoLink;
    Reset();
}

void CBufferCoder::Reset() {
    m_position = 0;
    StoreByte(0, 0);
    StoreByte(kMask, 0);
    m_links[0] = kNoLink;
    for (auto& head : m_heads) head = 0;
    m_matchPosition = -1;
    m_matchLength = 0;
    m_previous = 0;
    m_writer = CStreamWriteCursor();
}

void CBufferCoder::EmitLiteral(uint8_t value) {
    m_writer.WriteBits(0, 1);
    m_writer.WriteByte(value);
}

void CBufferCoder::EmitMatch(int length, int distanceCode) {
    const Code& l = kCodes.length[length];
    const Code& d = kCodes.distance[distanceCode];
    m_writer.WriteBits(l.value | d.value << l.bits, l.bits + d.bits);
}

bool CBufferCoder::Compress(CByteStream& input, CByteStream& output) {
    input.UpdateSize();
    input.Seek(0);
    const int64_t total = input.GetSize();
    input.MakeReadRoom(static_cast<size_t>(total));
    const size_t n = total > 0 && static_cast<size_t>(total) <= input.Available() ? static_cast<size_t>(total) : input.Available();
    const uint8_t* const src = input.Cursor();

    if (!m_writer.Attach(output, 2 * n + 10)) {
        m_writer.Abandon();
        output.SetFlags(CByteStream::kShort);
        return false;
    }
    m_writer.WriteUInt32(static_cast<uint32_t>(n));

    if (n > 0) {
        uint8_t* const w = m_window;
        int32_t* const link = m_links;
        int32_t* const head = m_heads;
        int pos = m_position;
        int matchPos = -1;
        int matchLen = 0;

        int prev = src[0];
        link[pos] = kNoLink;
        pos = (pos + 1) & kMask;
        StoreByte(pos, static_cast<uint8_t>(prev));

        for (size_t i = 1; i < n; ++i) {
            const int c = src[i];
            const int b = prev;
            const int m = pos;

            // Chain the pair (b, c) that starts at m.
            const int hash = c ^ (b << 2);
            const int g = head[hash];
            head[hash] = m;
            const int back = (m - g) & kMask;
            link[m] = back ? back : kNoLink;
            pos = (m + 1) & kMask;
            StoreByte(pos, static_cast<uint8_t>(c));

            if (matchPos < 0) {
                // Look for an earlier occurrence of the pair.
                for (int l = link[m]; l <= kMaxDistance;) {
                    const int x = (m - l) & kMask;
                    if (w[x] == b && w[x + 1] == c) {
                        matchPos = x;
                        matchLen = 2;
                        break;
                    }
                    l += link[x];
                }
                if (matchPos < 0) EmitLiteral(static_cast<uint8_t>(b));
            } else if (matchLen < kMaxMatch && c == w[matchPos + matchLen]) {
                ++matchLen;
            } else {
                const int start = (m - matchLen + 1) & kMask;
                bool grown = false;
                if (matchLen < kMaxMatch) {
                    // Walk the candidates on the match's chain, keeping only
                    // those whose last pair lies on the chain of (b, c).
                    int o = link[matchPos] + ((start - matchPos) & kMask);
                    int l = link[m];
                    while (o <= kMaxDistance) {
                        while (l < o) l += link[(m - l) & kMask];
                        if (l == o) {
                            const int candidate = (start - o) & kMask;
                            if (std::memcmp(w + start, w + candidate, static_cast<size_t>(matchLen) + 1) == 0) {
                                matchPos = candidate;
                                ++matchLen;
                                grown = true;
                                break;
                            }
                            l += link[(m - l) & kMask];
                        }
                        o += link[(start - o) & kMask];
                    }
                }
                if (!grown) {
                    EmitMatch(matchLen, (start - matchPos - 1) & kMask);
                    matchPos = -1;
                    matchLen = 0;
                }
            }
            prev = c;
        }

        if (matchPos < 0) {
            EmitLiteral(static_cast<uint8_t>(prev));
        } else {
            const int start = (pos - matchLen + 1) & kMask;
            EmitMatch(matchLen, (start - matchPos - 1) & kMask);
        }
        m_position = pos;
        m_previous = prev;
    }
    m_matchPosition = -1;
    m_matchLength = 0;

    m_writer.Flush();
    input.SetCursor(input.Cursor() + n);
    return true;
}

bool CBufferCoder::Decompress(CByteStream& input, CByteStream& output, uint32_t maxLength) {
    input.UpdateSize();
    CByteCursor reader;
    reader.Attach(input, 4);
    const uint32_t n = reader.ReadUInt32();
    // The fewest bits that can describe 226 bytes form a 19-bit token, so a
    // message's own bytes bound the length it can honestly claim.
    const uint64_t describable = (uint64_t(reader.Remaining()) * 8 / 19 + 1) * 226;
    if (reader.IsShort() || n > maxLength || n > describable) {
        reader.Flush();
        input.SetFlags(CByteStream::kShort);
        return false;
    }

    CStreamWriteCursor writer;
    if (!writer.Attach(output, n)) {
        writer.Abandon();
        reader.Flush();
        input.SetFlags(CByteStream::kShort);
        output.SetFlags(CByteStream::kShort);
        return false;
    }

    uint8_t* out = output.Cursor();
    int pos = m_position;
    uint32_t left = n;
    while (left > 0) {
        if (reader.ReadBit() == 0) {
            const uint8_t value = reader.ReadByte();
            *out++ = value;
            StoreByte(pos, value);
            pos = (pos + 1) & kMask;
            --left;
            if (reader.IsShort()) break;
            continue;
        }

        uint32_t length;
        if (reader.ReadBit() == 0) {
            length = reader.ReadBit() == 0 ? 2 : 4;
        } else if (reader.ReadBit() == 0) {
            if (reader.ReadBit() == 0) {
                length = reader.ReadBit() == 0 ? 3 : 11 + reader.ReadBits(3);
            } else {
                length = 7 + reader.ReadBits(2);
            }
        } else if (reader.ReadBit() == 0) {
            length = reader.ReadBit() == 0 ? 5 : 35 + reader.ReadBits(6);
        } else if (reader.ReadBit() == 0) {
            length = 6;
        } else {
            length = reader.ReadBit() == 0 ? 19 + reader.ReadBits(4) : 99 + reader.ReadBits(7);
        }

        uint32_t d;
        if (reader.ReadBit() == 0) {
            if (reader.ReadBit() == 0) {
                if (reader.ReadBit() == 0) {
                    d = reader.ReadBit() == 0 ? 10 + reader.ReadBits(3) : 2 + reader.ReadBits(2);
                } else if (reader.ReadBit() == 0) {
                    d = 6 + reader.ReadBits(2);
                } else {
                    d = reader.ReadBit() == 0 ? 18 + reader.ReadBits(4) : reader.ReadBits(1);
                }
            } else {
                d = reader.ReadBit() == 0 ? 34 + reader.ReadBits(6) : 98 + reader.ReadBits(8);
            }
        } else {
            d = reader.ReadBit() == 0 ? 1378 + reader.ReadBits(12) : 354 + reader.ReadBits(10);
        }
        if (reader.IsShort()) break;

        const uint32_t count = length < left ? length : left;
        int from = (pos - static_cast<int>(d) - 1) & kMask;
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t value = m_window[from];
            *out++ = value;
            StoreByte(pos, value);
            pos = (pos + 1) & kMask;
            from = (from + 1) & kMask;
        }
        left -= count;
    }
    m_position = pos;

    if (reader.IsShort()) {
        writer.Abandon();
        reader.Flush();
        input.SetFlags(CByteStream::kShort);
        return false;
    }
    output.SetCursor(out);
    reader.Flush();
    return true;
}
