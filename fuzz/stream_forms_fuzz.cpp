// The core stream forms: zero-terminated texts, length-prefixed blocks,
// signature headers, tagged blocks, byte-run differences, block texts of byte
// streams, binary string fields and arrays, scrambled texts, and the session
// announcement record. The first byte picks the reader.
#include "core/byte_cursor.h"
#include "core/byte_stream.h"
#include "core/session_info.h"
#include "core/string_helpers.h"
#include "fuzz_support.h"

namespace {

// The values are stored in inputs as their first byte, so their order is part of the input form: a
// reader put in the middle would change what kept inputs select. The last name is the number of
// readers and serves as the modulus in DmFuzzOne, so with eight readers a first byte of 10 picks
// 2, kTagged.
enum Reader : uint8_t { kTexts, kBlocks, kTagged, kDifference, kByteBlocks, kStringFields, kScrambled, kSession, kCount };

FuzzBytes SessionRecord() {
    CSessionInfo info;
    info.gameName = "Duel at dusk";
    info.questText = "Find the lantern";
    info.playerCount = 2;
    CMemoryByteStream stream;
    info.Write(stream);
    stream.UpdateSize();
    return FuzzBytes(stream.Begin(), stream.DataEnd());
}

} // namespace

void DmFuzzSeeds(FuzzSeeds& seeds) {
    seeds.Add("texts", fuzz::Selected(kTexts, fuzz::Written([](CStream& s) {
                  s.WriteSz("first");
                  // An empty text in the middle makes the reader step over a lone terminator and
                  // still find the text after it.
                  s.WriteSz("");
                  s.WriteSz("third text");
              })));
    CMemoryStream payload;
    payload.WriteInt32(12345);
    payload.WriteSz("payload");
    // The offsets count the selector byte at 0, so 1 is the first byte of the written form.
    seeds.AddWithLargeClaims("blocks", fuzz::Selected(kBlocks, fuzz::Written([&](CStream& s) {
                                 s.WriteHeader(0x1234, 7);
                                 s.WriteBlock(payload);
                                 s.WriteBlock(payload);
                             })),
                             {1, 5, 9});
    // Tags 3 and 9 are the ones DmFuzzOne replaces and looks up, so this seed reaches both with a
    // block that is there.
    seeds.AddWithLargeClaims("tagged", fuzz::Selected(kTagged, fuzz::Written([&](CStream& s) {
                                 s.WriteTaggedBlock(3, payload);
                                 s.WriteTaggedBlock(9, payload);
                             })),
                             {1, 5});
    CMemoryStream base, changed;
    for (int i = 0; i < 64; ++i) {
        base.WriteUInt8(static_cast<uint8_t>(i));
        // Each seventh byte is flipped: 0 becomes 255, 7 becomes 248 and 63 becomes 192. That
        // leaves ten single-byte changes with runs of six equal bytes between them.
        changed.WriteUInt8(static_cast<uint8_t>(i % 7 ? i : 255 - i));
    }
    CMemoryStream difference;
    // Writing left both streams at their ends, and the comparison has to start from the first
    // byte.
    base.Seek(0);
    changed.Seek(0);
    difference.WriteDifference(base, changed);
    seeds.Add("difference", fuzz::Selected(kDifference, fuzz::BytesOf(difference)));
    {
        CMemoryByteStream stream;
        stream.WriteBlock(std::string("block text"));
        const std::vector<uint8_t> raw(300, 9);
        stream.WriteBlock(raw.data(), raw.size());
        stream.UpdateSize();
        seeds.AddWithLargeClaims("byteblocks", fuzz::Selected(kByteBlocks, FuzzBytes(stream.Begin(), stream.DataEnd())), {1});
    }
    seeds.AddWithLargeClaims("strings", fuzz::Selected(kStringFields, fuzz::Written([](CStream& s) {
                                 WriteString(s, "single");
                                 WriteStringArray(s, CStringArray{"x", "", "yz"});
                             })),
                             {1, 12});
    seeds.Add("scrambled", fuzz::Selected(kScrambled, ScrambleText("a scrambled line", 77)));
    seeds.Add("session", fuzz::Selected(kSession, SessionRecord()));
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    if (size == 0) return;
    const uint8_t reader = data[0] % kCount;
    ++data;
    --size;
    CMemoryStream stream = fuzz::StreamOf(data, size);
    switch (reader) {
    case kTexts: {
        // The small buffer tries the fixed-size overload first: "first" with its terminator takes
        // 6 of the 8 bytes. The loop then goes on from wherever that read left the stream, and
        // does not run if the read spoiled it.
        char small[8];
        stream.ReadSz(small, sizeof small);
        std::string text;
        while (stream.IsGood() && stream.ReadSz(text, 64)) {
        }
        break;
    }
    case kBlocks: {
        // The seed's 7 lies between the two bounds, 9 and 1. The result is ignored, so the block
        // loop is tried after a refused header too.
        stream.ReadHeader(0x1234, 9, 1);
        CMemoryStream block;
        while (stream.ReadBlock(block)) {
        }
        break;
    }
    case kTagged: {
        int32_t tag = 0;
        CMemoryStream block;
        while (stream.ReadTaggedBlock(tag, block)) {
        }
        // The loop above ends only on a failed read, so position and good flag are both restored
        // before the lookup, and again before the replacement.
        stream.Seek(0);
        stream.SetGood(true);
        stream.FindTaggedBlock(9, block);
        stream.Seek(0);
        stream.SetGood(true);
        CMemoryStream output;
        CMemoryStream contents;
        contents.WriteInt32(1);
        stream.ReplaceTaggedBlock(3, contents, output);
        break;
    }
    case kDifference: {
        CMemoryStream base;
        // These must stay the same 64 bytes the seed's difference was made from, or that seed no
        // longer describes a change to this base.
        for (int i = 0; i < 64; ++i) base.WriteUInt8(static_cast<uint8_t>(i));
        base.Seek(0);
        CMemoryStream output;
        output.ApplyDifference(base, stream);
        break;
    }
    case kByteBlocks: {
        CFixedByteStream bytes(const_cast<uint8_t*>(data), size);
        std::string text;
        std::vector<uint8_t> raw;
        // The limits of 64 and 1048576 leave room for the seed's 10-character text and 300-byte
        // block, while larger claimed lengths run into them.
        bytes.ReadBlock(text, 64);
        bytes.ReadBlock(raw, 1 << 20);
        break;
    }
    case kStringFields: {
        CByteCursor cursor(data, size);
        std::string text;
        ReadString(cursor, text);
        CStringArray items;
        ReadStringArray(cursor, items);
        break;
    }
    case kScrambled: UnscrambleText(data, size); break;
    case kSession: {
        CFixedByteStream bytes(const_cast<uint8_t*>(data), size);
        CSessionInfo info;
        info.Read(bytes);
        break;
    }
    }
}
