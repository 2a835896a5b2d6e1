/*
 * Locates and checks the sample data inside a RIFF/WAVE image, and builds such images from raw
 * data. ReadWavInfo walks the chunks once, filling an SWavInfo, and judges the format only after
 * the walk, so format and data chunks may come in either order. IsPlayablePcm and WavDuration work
 * from that structure alone and never touch the image. BuildWavImage writes the same chunk layout
 * that the reader walks.
 */
#include "audio/wav_file.h"

#include <algorithm>
#include <cstring>

#include "core/byte_cursor.h"

namespace {

// Puts the first letter in the lowest byte, matching how the bytes lie in the image: "RIFF"
// becomes 0x46464952. PutU32 writes such a value back as the letters in order.
constexpr uint32_t Tag(const char (&text)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24;
}

constexpr uint16_t kWavExtensible = 0xFFFE;
// The sub-format GUID of PCM in an extensible format chunk: the format tag in
// its first two bytes, then this fixed tail shared by all tag-derived GUIDs.
constexpr uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

constexpr uint32_t kMinRate = 1000;
constexpr uint32_t kMaxRate = 192000;

// Returns false in every case, so a caller can set the reason and leave in one statement. A null
// `error` is allowed.
bool Fail(std::string* error, const char* reason) {
    if (error) *error = reason;
    return false;
}

void PutU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

} // namespace

bool ReadWavInfo(const uint8_t* image, size_t size, SWavInfo& info, std::string* error) {
    // Cleared first so that nothing from an earlier image remains. After a failure it may be
    // partly filled and should not be used.
    info = SWavInfo{};
    if (!image || size < 12) return Fail(error, "shorter than a WAV header");
    CByteCursor header(image, 12);
    if (header.ReadUInt32() != Tag("RIFF")) return Fail(error, "no RIFF header");
    const uint32_t riffSize = header.ReadUInt32();
    if (header.ReadUInt32() != Tag("WAVE")) return Fail(error, "not a WAVE file");
    // The RIFF size leaves out its own 8 leading bytes but includes the WAVE tag, hence at least
    // 4.
    if (riffSize < 4) return Fail(error, "truncated RIFF data");
    // Writers that stopped early leave sizes claiming more than the file
    // holds: the chunks are read as far as the image goes.
    const uint64_t riffEnd = std::min<uint64_t>(uint64_t{riffSize} + 8, size);

    // With riffSize at least 4 and size at least 12, riffEnd is never below 12 and the subtraction
    // cannot wrap. Bytes beyond the RIFF size are ignored.
    CByteCursor chunks(image + 12, static_cast<size_t>(riffEnd - 12));
    bool haveFormat = false, haveData = false, extensiblePcm = false;
    while (chunks.Remaining() >= 8) {
        const uint32_t id = chunks.ReadUInt32();
        uint32_t length = chunks.ReadUInt32();
        // Marks the start of the body without moving on; the inner cursors read from it, and the
        // skip at the end of the loop steps over the whole chunk.
        const uint8_t* body = chunks.Position();
        if (length > chunks.Remaining()) {
            // Only the sample data may be cut short; it keeps what is there.
            if (id == Tag("fmt ")) return Fail(error, "the format chunk runs past the end");
            // Any other chunk that runs past the end, or a second data chunk that does, just stops
            // the walk. The checks after the loop then decide whether enough was found.
            if (id != Tag("data") || haveData) break;
            length = static_cast<uint32_t>(chunks.Remaining());
            info.truncated = true;
        }
        if (id == Tag("fmt ")) {
            if (length < 16) return Fail(error, "short format chunk");
            CByteCursor fmt(body, length);
            info.formatTag = fmt.ReadUInt16();
            info.channels = fmt.ReadUInt16();
            info.rate = fmt.ReadUInt32();
            fmt.ReadUInt32();  // bytes per second: derived, not trusted
            info.blockAlign = fmt.ReadUInt16();
            info.bits = fmt.ReadUInt16();
            // The extensible form names its real format by a sub-format GUID
            // after the extension size, valid bits and channel mask.
            extensiblePcm = false;
            // The 40 bytes are 16 of basic format, 2 of extension size, 2 of valid bits, 4 of
            // channel mask and the 16-byte GUID, which therefore starts at 24. A shorter chunk
            // leaves extensiblePcm false and is refused below.
            if (info.formatTag == kWavExtensible && length >= 40) {
                const uint8_t* guid = body + 24;
                extensiblePcm = (guid[0] | guid[1] << 8) == kWavPcm &&
                                std::memcmp(guid + 2, kSubFormatTail, sizeof kSubFormatTail) == 0;
            }
            // Of several format chunks the last one counts, but of several data chunks the first.
            haveFormat = true;
        } else if (id == Tag("fact") && length >= 4) {
            CByteCursor fact(body, length);
            info.sampleCount = fact.ReadUInt32();
        } else if (id == Tag("data") && !haveData) {
            info.dataOffset = static_cast<uint32_t>(body - image);
            info.dataSize = length;
            haveData = true;
        }
        // Chunks are padded to even lengths; the pad byte may be missing at the end.
        chunks.Skip(length + (length & 1) <= chunks.Remaining() ? length + (length & 1) : chunks.Remaining());
    }
    if (!haveFormat) return Fail(error, "no format chunk");
    if (!haveData) return Fail(error, "no data chunk");
    if (info.channels < 1 || info.channels > 2) return Fail(error, "not one or two channels");
    if (info.rate < kMinRate || info.rate > kMaxRate) return Fail(error, "rate out of range");
    if (info.formatTag == kWavExtensible) {
        if (!extensiblePcm) return Fail(error, "an extensible format whose sub-format is not PCM");
        // Rewritten so that the checks below and the callers meet only the plain PCM tag.
        info.formatTag = kWavPcm;
    }
    if (info.formatTag == kWavPcm) {
        if (info.bits != 8 && info.bits != 16) return Fail(error, "PCM of neither 8 nor 16 bits");
        // Worked out from channels and bits instead of the header's value: 16-bit stereo gives 4.
        // It cannot be 0 here, so the remainder below is defined; 1003 bytes of cut data would
        // become 1000.
        info.blockAlign = static_cast<uint16_t>(info.channels * info.bits / 8);
        // Cut data ends at the last whole frame.
        if (info.truncated) info.dataSize -= info.dataSize % info.blockAlign;
    } else if (info.formatTag != kWavImaAdpcm && info.formatTag != kWavMpegLayer3) {
        return Fail(error, "unknown sample format");
    }
    return true;
}

bool IsPlayablePcm(const SWavInfo& info) {
    return info.formatTag == kWavPcm && (info.bits == 8 || info.bits == 16) && info.channels >= 1 &&
           info.channels <= 2 && info.rate > 0;
}

float WavDuration(const SWavInfo& info) {
    if (info.rate == 0) return 0.0f;
    // Without a "fact" chunk the count is 0, and so is the duration.
    if (info.formatTag == kWavImaAdpcm) return static_cast<float>(info.sampleCount) / static_cast<float>(info.rate);
    const uint32_t bitsPerFrame = static_cast<uint32_t>(info.bits) * info.channels;
    if (bitsPerFrame == 0) return 0.0f;
    // 176400 bytes of 16-bit stereo at 44100 Hz are 1411200 bits; over 32 and then 44100 that is 1
    // second. Working in double avoids the overflow that dataSize * 8 could cause in 32 bits.
    return static_cast<float>(static_cast<double>(info.dataSize) * 8.0 / bitsPerFrame / info.rate);
}

std::vector<uint8_t> BuildWavImage(uint16_t formatTag, uint16_t channels, uint32_t rate, uint16_t bits,
                                   const uint8_t* data, size_t bytes, uint32_t sampleCount) {
    const bool pcm = formatTag == kWavPcm;
    const uint16_t blockAlign = pcm ? static_cast<uint16_t>(channels * bits / 8) : 1;
    const auto dataSize = static_cast<uint32_t>(bytes);
    // An 8-byte chunk header and the 4-byte frame count.
    const uint32_t factSize = pcm ? 0 : 12;
    std::vector<uint8_t> out;
    out.reserve(44 + factSize + bytes + 1);
    PutU32(out, Tag("RIFF"));
    // Counts the WAVE tag (4), the format chunk (8 + 16), the optional fact chunk, the data header
    // (8), the data and its pad byte. Five bytes of PCM give 4 + 24 + 0 + 8 + 5 + 1 = 42, for an
    // image of 50 bytes.
    PutU32(out, 4 + 24 + factSize + 8 + dataSize + (dataSize & 1));
    PutU32(out, Tag("WAVE"));
    PutU32(out, Tag("fmt "));
    PutU32(out, 16);
    PutU16(out, formatTag);
    PutU16(out, channels);
    PutU32(out, rate);
    PutU32(out, rate * blockAlign);
    PutU16(out, blockAlign);
    PutU16(out, bits);
    if (!pcm) {
        PutU32(out, Tag("fact"));
        PutU32(out, 4);
        PutU32(out, sampleCount);
    }
    PutU32(out, Tag("data"));
    // The chunk's own size leaves out the pad byte, although the RIFF size above includes it.
    PutU32(out, dataSize);
    out.insert(out.end(), data, data + bytes);
    if (dataSize & 1) out.push_back(0);
    return out;
}
