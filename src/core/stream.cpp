/*
 * Builds number fields, texts, blocks and differences on the virtual calls of a stream. Numbers
 * are assembled byte by byte, so the host's byte order does not matter. Source streams of blocks
 * and differences are rewound and loaded whole by ReadAll, which leaves them behind the bytes
 * read. The block readers compare an announced length with GetRemaining before using it, and
 * rewind the target once it is filled.
 */
#include "core/stream.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t kCopyChunk = 1024;
constexpr int32_t kShortBlockLimit = 30000;
constexpr int32_t kTaggedHeaderSize = 8;

// Reads up to n bytes of the stream from its current position.
std::vector<uint8_t> ReadBytes(CStream& stream, int32_t n) {
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max(n, 0)));
    int32_t got = n > 0 ? stream.Read(bytes.data(), n) : 0;
    // Cut to what was really read, so a caller finds a shortfall by comparing the size with n.
    bytes.resize(static_cast<size_t>(std::max(got, 0)));
    return bytes;
}

// The whole stream from its start.
std::vector<uint8_t> ReadAll(CStream& stream) {
    stream.Seek(0);
    return ReadBytes(stream, stream.GetSize());
}

void WriteBytes(CStream& stream, const std::vector<uint8_t>& bytes) {
    if (!bytes.empty()) stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
}

} // namespace

CStream::~CStream() = default;

int32_t CStream::GetRemaining() const { return std::max(GetSize() - GetPosition(), 0); }

void CStream::CopyFrom(CStream& other) {
    other.Seek(0);
    other.SetReading(true);
    SetReading(false);
    uint8_t chunk[kCopyChunk];
    for (;;) {
        int32_t got = other.Read(chunk, kCopyChunk);
        if (got <= 0) break;
        Write(chunk, got);
    }
}

void CStream::WriteUInt16(uint16_t v) {
    uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    Write(b, 2);
}

void CStream::WriteUInt32(uint32_t v) {
    uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                    static_cast<uint8_t>(v >> 24)};
    Write(b, 4);
}

void CStream::WriteFloat(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    WriteUInt32(bits);
}

uint8_t CStream::ReadUInt8() {
    uint8_t b = 0;
    Read(&b, 1);
    return b;
}

uint16_t CStream::ReadUInt16() {
    uint8_t b[2] = {};
    Read(b, 2);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint32_t CStream::ReadUInt32() {
    uint8_t b[4] = {};
    Read(b, 4);
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
           (static_cast<uint32_t>(b[3]) << 24);
}

float CStream::ReadFloat() {
    uint32_t bits = ReadUInt32();
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

// One place is kept for the terminator: capacity 4 takes at most 3 characters. The rest of a
// longer text stays in the stream.
void CStream::ReadSz(char* buffer, int32_t capacity) {
    if (!buffer || capacity < 1) return;
    int32_t length = 0;
    while (length < capacity - 1) {
        char c = 0;
        if (Read(&c, 1) != 1 || c == 0) break;
        buffer[length++] = c;
    }
    buffer[length] = 0;
}

bool CStream::ReadSz(std::string& out, int32_t maxLength) {
    out.clear();
    for (;;) {
        char c = 0;
        if (Read(&c, 1) != 1) return false;
        if (c == 0) return true;
        // The NUL is tested first, so with maxLength 3 the text "abc" passes. For "abcd" the d is
        // already consumed when this fails, and out holds "abc".
        if (static_cast<int32_t>(out.size()) >= maxLength) return false;
        out.push_back(c);
    }
}

void CStream::WriteSz(std::string_view text) {
    if (!text.empty()) Write(text.data(), static_cast<int32_t>(text.size()));
    WriteUInt8(0);
}

void CStream::WriteBlock(CStream& source) {
    int32_t n = source.GetSize();
    // Bit 0 of the prefix tells the reader its width. 5 bytes give 10, stored as 0A 00; 40000
    // bytes give 80001, stored as 81 38 01 00. Up to the limit, 2n is at most 60000 and fits 16
    // bits.
    if (n <= kShortBlockLimit) {
        WriteUInt16(static_cast<uint16_t>(2 * n));
    } else {
        WriteUInt32(static_cast<uint32_t>(n) * 2u + 1u);
    }
    source.SetReading(true);
    WriteBytes(*this, ReadAll(source));
}

bool CStream::ReadBlock(CStream& target) {
    target.Clear();
    uint8_t low[2] = {};
    if (Read(low, 2) != 2) {
        SetGood(false);
        return false;
    }
    uint32_t prefix = static_cast<uint32_t>(low[0] | (low[1] << 8));
    if (prefix & 1u) {
        uint8_t high[2] = {};
        if (Read(high, 2) != 2) {
            SetGood(false);
            return false;
        }
        prefix |= static_cast<uint32_t>(high[0] | (high[1] << 8)) << 16;
    }
    // Dropping the width bit leaves at most 31 bits, so n cannot be negative.
    auto n = static_cast<int32_t>(prefix >> 1);
    if (n > GetRemaining()) {
        SetGood(false);
        return false;
    }
    target.SetReading(false);
    uint8_t chunk[kCopyChunk];
    for (int32_t left = n; left > 0;) {
        int32_t step = std::min(left, kCopyChunk);
        int32_t got = Read(chunk, step);
        if (got != step) return false;
        target.Write(chunk, got);
        left -= got;
    }
    target.Seek(0);
    return true;
}

void CStream::WriteHeader(int32_t signature, int32_t version) {
    WriteInt32(signature);
    WriteInt32(version);
    m_version = version;
}

bool CStream::ReadHeader(int32_t signature, int32_t maximumVersion, int32_t minimumVersion) {
    if (ReadInt32() != signature) return false;
    int32_t version = ReadInt32();
    if (version > maximumVersion || version < minimumVersion) return false;
    // A refused header leaves the old version in place, but the bytes read for it stay consumed.
    m_version = version;
    return true;
}

void CStream::WriteTaggedBlock(int32_t tag, CStream& source) {
    std::vector<uint8_t> payload = ReadAll(source);
    WriteInt32(tag);
    // The total counts the header too: a payload of 5 bytes is announced as 13, an empty one as 8.
    WriteInt32(static_cast<int32_t>(payload.size()) + kTaggedHeaderSize);
    WriteBytes(*this, payload);
}

bool CStream::ReadTaggedBlock(int32_t& tag, CStream& target) {
    uint8_t word[4] = {};
    if (Read(word, 4) == 0) return false;
    tag = static_cast<int32_t>(word[0] | (word[1] << 8) | (word[2] << 16) | (static_cast<uint32_t>(word[3]) << 24));
    if (Read(word, 4) == 0) return false;
    int32_t total = static_cast<int32_t>(word[0] | (word[1] << 8) | (word[2] << 16) |
                                         (static_cast<uint32_t>(word[3]) << 24));
    // A total below the header, or one that claims more than is left, is not a block.
    if (total < kTaggedHeaderSize || total - kTaggedHeaderSize > GetRemaining()) return false;
    const int32_t payload = total - kTaggedHeaderSize;
    // Cleared only after the total is accepted; a block refused earlier leaves the target's former
    // contents.
    target.Clear();
    target.SetReading(false);
    std::vector<uint8_t> bytes = ReadBytes(*this, payload);
    if (static_cast<int32_t>(bytes.size()) < payload) return false;
    WriteBytes(target, bytes);
    target.Seek(0);
    return true;
}

// ReadTaggedBlock loads the blocks passed over into target as well, which is why a search without
// a match has to clear it. A match leaves this stream just behind the block found.
bool CStream::FindTaggedBlock(int32_t tag, CStream& target) {
    Seek(0);
    SetReading(true);
    int32_t found = 0;
    while (ReadTaggedBlock(found, target)) {
        if (found == tag) return true;
    }
    target.Clear();
    return false;
}

// Walks the blocks in order and copies those with other tags, header bytes unchanged. Contents
// replaces every block with the tag, not just the first; ReadAll rewinds it for each use. Output
// is neither cleared nor rewound here.
void CStream::ReplaceTaggedBlock(int32_t tag, CStream& contents, CStream& output) {
    Seek(0);
    SetReading(true);
    output.SetReading(false);
    bool replaced = false;
    for (;;) {
        int32_t at = GetPosition();
        int32_t found = 0;
        uint8_t header[8];
        if (Read(header, 8) != 8) break;
        found = static_cast<int32_t>(header[0] | (header[1] << 8) | (header[2] << 16) |
                                     (static_cast<uint32_t>(header[3]) << 24));
        int32_t total = static_cast<int32_t>(header[4] | (header[5] << 8) | (header[6] << 16) |
                                             (static_cast<uint32_t>(header[7]) << 24));
        if (total < kTaggedHeaderSize || total - kTaggedHeaderSize > GetRemaining()) {
            // Returns to the start of the refused header; nothing from there on is copied.
            Seek(at);
            break;
        }
        const int32_t payload = total - kTaggedHeaderSize;
        std::vector<uint8_t> bytes = ReadBytes(*this, payload);
        if (found == tag) {
            output.WriteTaggedBlock(tag, contents);
            replaced = true;
        } else {
            output.Write(header, 8);
            WriteBytes(output, bytes);
        }
    }
    if (!replaced) output.WriteTaggedBlock(tag, contents);
}

// The output alternates equal runs (a count) with differing runs (a count, then the target's
// bytes), starting with an equal run that may be 0 long. Base 1 2 3 4 and target 1 2 9 4 give 2,
// 1, 9, 1, 0: two equal, one changed to 9, one equal, none changed.
bool CStream::WriteDifference(CStream& base, CStream& target) {
    if (base.GetSize() != target.GetSize()) return false;
    base.SetReading(true);
    target.SetReading(true);
    std::vector<uint8_t> a = ReadAll(base);
    std::vector<uint8_t> b = ReadAll(target);
    size_t n = std::min(a.size(), b.size());

    std::vector<uint8_t> out;
    out.reserve(n / 8 + 2);
    size_t reserved = 0;
    auto reserve = [&] {
        // A run's length is known only when it ends, so a 0 holds its place until then. An index
        // stays valid when the vector grows; a pointer might not.
        reserved = out.size();
        out.push_back(0);
    };
    reserve();
    bool equalMode = true;
    int count = 0;
    for (size_t i = 0; i < n; ++i) {
        bool equal = a[i] == b[i];
        if (equal && equalMode) {
            if (++count == 256) {
                // A count byte holds at most 255. The empty run of the other kind keeps the
                // alternation, so 256 equal bytes become 255, 0, 1.
                out[reserved] = 255;
                out.push_back(0);  // empty differing run
                reserve();
                count = 1;
            }
        } else if (equal) {
            out[reserved] = static_cast<uint8_t>(count);
            reserve();
            equalMode = true;
            count = 1;
        } else if (!equalMode) {
            if (++count == 256) {
                out[reserved] = 255;
                out.push_back(0);  // empty equal run
                reserve();
                count = 1;
            }
            out.push_back(b[i]);
        } else {
            out[reserved] = static_cast<uint8_t>(count);
            reserve();
            equalMode = false;
            count = 1;
            out.push_back(b[i]);
        }
    }
    out[reserved] = static_cast<uint8_t>(count);
    out.push_back(0);
    WriteBytes(*this, out);
    return true;
}

// Since both states have the same size, produced is at once the offset in the base and the number
// of bytes written. Each run is checked against what is left of the base before it is used. Bytes
// written before a failure stay in this stream.
bool CStream::ApplyDifference(CStream& base, CStream& difference) {
    base.SetReading(true);
    std::vector<uint8_t> a = ReadAll(base);
    auto size = static_cast<int32_t>(a.size());
    Seek(0);
    SetReading(false);
    int32_t produced = 0;
    while (produced < size) {
        uint8_t run = 0;
        if (difference.Read(&run, 1) != 1) return false;
        if (run > size - produced) return false;
        if (run) Write(a.data() + produced, run);
        produced += run;
        // The closing 0 may be absent when an equal run has already completed the base.
        if (difference.Read(&run, 1) != 1) return produced == size;
        if (run > size - produced || run > difference.GetRemaining()) return false;
        std::vector<uint8_t> changed = ReadBytes(difference, run);
        WriteBytes(*this, changed);
        produced += run;
    }
    return true;
}
