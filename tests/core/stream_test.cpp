/*
 * Pins the behaviour and byte formats of the memory stream and of the generic stream code built on
 * it. Most tests write through one stream, rewind it and read back, comparing the raw buffer with
 * hand-written bytes on the way. Reading and writing share one position, so a missing Seek would
 * make a read start at the end of the data. The later tests feed malformed lengths to the block,
 * tag and difference readers, which must refuse them without allocating for a false length or
 * writing past the base size.
 */
#include "core/stream.h"

#include <gtest/gtest.h>

#include <climits>

#include <random>
#include <vector>

#include "core/memory_stream.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Takes the buffer from its start whatever the position is. Bits still pending must be stored
// first, by FlushBits or Seek. A cleared stream has a null pointer and size 0, which gives an
// empty vector.
Bytes Contents(const CMemoryStream& stream) { return {stream.GetData(), stream.GetData() + stream.GetSize()}; }

// Clear also restores the good flag, so a stream can be refilled after a failed read. The write is
// skipped for an empty vector, whose data pointer may be null.
void Fill(CMemoryStream& stream, const Bytes& bytes) {
    stream.Clear();
    if (!bytes.empty()) stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.Seek(0);
}

TEST(MemoryStream, FreshStreamIsEmptyGoodAndVersionless) {
    CMemoryStream stream;
    EXPECT_EQ(stream.GetSize(), 0);
    EXPECT_EQ(stream.GetCapacity(), 0);
    EXPECT_TRUE(stream.IsGood());
    EXPECT_EQ(stream.GetVersion(), 2000000000);
}

TEST(MemoryStream, ShortReadZeroFillsAndClearsGood) {
    CMemoryStream stream;
    Fill(stream, {0xAA, 0xBB});
    uint8_t out[4] = {1, 2, 3, 4};
    EXPECT_EQ(stream.Read(out, 4), 2);
    EXPECT_EQ(Bytes(out, out + 4), (Bytes{0xAA, 0xBB, 0, 0}));
    EXPECT_FALSE(stream.IsGood());
    // A read at the very end still clears the destination: out[0] held 0xAA from the first read
    // and becomes 0.
    EXPECT_EQ(stream.Read(out, 1), 0);
    EXPECT_EQ(out[0], 0);
    stream.Clear();
    EXPECT_TRUE(stream.IsGood());
    EXPECT_EQ(stream.GetSize(), 0);
    EXPECT_EQ(stream.GetData(), nullptr);
}

TEST(MemoryStream, WriteGrowsAndKeepsContents) {
    CMemoryStream stream;
    stream.WriteUInt32(0x04030201);
    EXPECT_EQ(stream.GetCapacity(), 8);  // 2 x (0 + 4)
    stream.WriteUInt16(0x0605);
    stream.WriteFloat(1.0f);
    EXPECT_EQ(Contents(stream), (Bytes{1, 2, 3, 4, 5, 6, 0, 0, 0x80, 0x3F}));
    stream.Seek(2);
    stream.WriteUInt8(9);
    EXPECT_EQ(stream.GetSize(), 10) << "size is the high-water mark";
    // Seeking past the end is allowed. The write at 12 makes the size 13, and the skipped bytes 10
    // and 11 come out as zero.
    stream.Seek(12);
    stream.WriteUInt8(7);
    EXPECT_EQ(Contents(stream), (Bytes{1, 2, 9, 4, 5, 6, 0, 0, 0x80, 0x3F, 0, 0, 7}));
}

TEST(MemoryStream, SetSizeAndAllocate) {
    CMemoryStream stream;
    stream.WriteUInt16(0x0201);
    stream.SetSize(10);
    // Growth through SetSize adds half the size plus 16 as slack: 10 + 5 + 16 = 31. The two bytes
    // already written survive the move to the larger buffer, and the position goes back to 0.
    EXPECT_EQ(stream.GetCapacity(), 10 + 5 + 16);
    EXPECT_EQ(stream.GetSize(), 10);
    EXPECT_EQ(stream.GetPosition(), 0);
    EXPECT_EQ(stream.ReadUInt16(), 0x0201);
    stream.SetSize(4);
    EXPECT_EQ(stream.GetCapacity(), 31);
    EXPECT_EQ(stream.GetSize(), 4);

    // Allocate grows to exactly the size asked for, without slack. Like SetSize, it keeps the
    // larger buffer when asked for less.
    stream.Allocate(100);
    EXPECT_EQ(stream.GetCapacity(), 100);
    EXPECT_EQ(stream.GetSize(), 100);
    stream.Allocate(3);
    EXPECT_EQ(stream.GetCapacity(), 100);
    EXPECT_EQ(stream.GetSize(), 3);
}

TEST(MemoryStream, BitsFillAReservedByteFromBitZero) {
    CMemoryStream stream;
    // The first bit reserves byte 0, so 0x55 lands in byte 1 while later bits still go to byte 0.
    // Bits 1, 0, 1 and five zeros give 0x05; the ninth and tenth bits give 0x03 in byte 2.
    stream.WriteBit(true);
    stream.WriteUInt8(0x55);  // written between bits: follows the bit byte
    stream.WriteBit(false);
    stream.WriteBit(true);
    for (int i = 0; i < 5; ++i) stream.WriteBit(false);
    stream.WriteBit(true);  // ninth bit opens a second byte
    stream.WriteBit(true);
    stream.FlushBits();
    EXPECT_EQ(Contents(stream), (Bytes{0x05, 0x55, 0x03}));

    // Reads must mix bits and bytes in the same order as the writes, because the bit reader holds
    // on to its byte while ReadUInt8 moves on.
    stream.Seek(0);
    EXPECT_TRUE(stream.ReadBit());
    EXPECT_EQ(stream.ReadUInt8(), 0x55);
    EXPECT_FALSE(stream.ReadBit());
    EXPECT_TRUE(stream.ReadBit());
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(stream.ReadBit());
    EXPECT_TRUE(stream.ReadBit());
    EXPECT_TRUE(stream.ReadBit());
    EXPECT_TRUE(stream.IsGood());
}

TEST(MemoryStream, SeekStoresThePendingBitByte) {
    CMemoryStream stream;
    stream.WriteBit(true);
    stream.WriteBit(true);
    stream.Seek(0);
    EXPECT_EQ(Contents(stream), (Bytes{0x03}));
}

TEST(MemoryStream, CopyFromTakesTheWholeSource) {
    CMemoryStream source;
    Fill(source, {1, 2, 3, 4, 5});
    // Moves the source position to 1 to show that the copy ignores it. The eight bytes already in
    // the target are replaced, not added to.
    source.ReadUInt8();
    CMemoryStream copy;
    copy.WriteUInt32(0xFFFFFFFF);
    copy.WriteUInt32(0xFFFFFFFF);
    copy.CopyFrom(source);
    EXPECT_EQ(Contents(copy), (Bytes{1, 2, 3, 4, 5}));
    EXPECT_EQ(copy.GetPosition(), 0);
}

TEST(Stream, GenericCopyAppendsTheSourceInPieces) {
    CMemoryStream source;
    Bytes bytes(3000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13);
    Fill(source, bytes);
    source.Seek(100);
    CMemoryStream copy;
    copy.WriteUInt8(0xEE);
    // The qualified call bypasses the memory stream's own CopyFrom. This version also starts at
    // the source's first byte despite the Seek to 100, but it appends after the 0xEE instead of
    // replacing it.
    copy.CStream::CopyFrom(source);
    EXPECT_TRUE(source.IsReading());
    EXPECT_FALSE(copy.IsReading());
    Bytes expected = {0xEE};
    expected.insert(expected.end(), bytes.begin(), bytes.end());
    EXPECT_EQ(Contents(copy), expected);
}

TEST(MemoryStream, MoveTakesTheBuffer) {
    CMemoryStream a;
    a.WriteUInt32(0x01020304);
    a.SetVersion(105);
    CMemoryStream b(std::move(a));
    EXPECT_EQ(Contents(b), (Bytes{4, 3, 2, 1}));
    EXPECT_EQ(b.GetVersion(), 105);
    EXPECT_EQ(a.GetSize(), 0);  // NOLINT(bugprone-use-after-move): moved-from streams are empty
    CMemoryStream c;
    c = std::move(b);
    // The position moves along with the buffer: it is still 4, just after the value written to the
    // first stream.
    EXPECT_EQ(c.GetPosition(), 4);
    EXPECT_EQ(b.GetData(), nullptr);  // NOLINT(bugprone-use-after-move)
}

TEST(Stream, ReadSzStopsAtNulOrCapacity) {
    CMemoryStream stream;
    stream.WriteSz("abcdef");
    stream.WriteSz("xy");
    stream.Seek(0);
    char small[4];
    // The capacity includes the terminator, so 4 leaves room for three letters.
    stream.ReadSz(small, 4);
    EXPECT_STREQ(small, "abc");
    stream.Seek(0);
    char big[16];
    stream.ReadSz(big, 16);
    EXPECT_STREQ(big, "abcdef");
    std::string text;
    EXPECT_TRUE(stream.ReadSz(text, 10));
    EXPECT_EQ(text, "xy");
    EXPECT_FALSE(stream.ReadSz(text, 10)) << "no NUL before the end";
}

TEST(Stream, BlockPrefixes) {
    struct Case {
        int32_t size;
        Bytes prefix;
    };
    // Up to 30000 bytes the prefix is two bytes holding twice the size: 30000 gives 60000, or
    // 0xEA60. Beyond that it is four bytes holding twice the size plus one: 30001 gives 60003, or
    // 0xEA63. The low bit therefore tells a reader which form follows.
    for (const Case& c : {Case{0, {0, 0}}, Case{5, {10, 0}}, Case{30000, {0x60, 0xEA}},
                          Case{30001, {0x63, 0xEA, 0, 0}}, Case{70000, {0xE1, 0x22, 0x02, 0}}}) {
        CMemoryStream payload;
        Bytes bytes(static_cast<size_t>(c.size));
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
        Fill(payload, bytes);
        CMemoryStream stream;
        stream.WriteBlock(payload);
        Bytes written = Contents(stream);
        ASSERT_EQ(written.size(), c.prefix.size() + bytes.size()) << c.size;
        EXPECT_EQ(Bytes(written.begin(), written.begin() + static_cast<long>(c.prefix.size())), c.prefix) << c.size;

        stream.Seek(0);
        CMemoryStream back;
        // The stray byte proves that ReadBlock replaces what the target held.
        back.WriteUInt8(0xEE);
        ASSERT_TRUE(stream.ReadBlock(back)) << c.size;
        EXPECT_EQ(back.GetPosition(), 0);
        EXPECT_EQ(Contents(back), bytes) << c.size;
    }
}

TEST(Stream, BlockLongerThanTheDataIsRefused) {
    CMemoryStream stream;
    // The prefix claims 100 bytes, but only the four written next are there.
    stream.WriteUInt16(2 * 100);
    stream.WriteUInt32(0);
    stream.Seek(0);
    CMemoryStream target;
    EXPECT_FALSE(stream.ReadBlock(target));
    EXPECT_FALSE(stream.IsGood());
    EXPECT_EQ(target.GetSize(), 0);
    EXPECT_EQ(target.GetCapacity(), 0) << "nothing allocated for the claimed length";
}

TEST(Stream, HeaderVersions) {
    for (int32_t version : {99, 100, 108, 116, 117, -5}) {
        CMemoryStream stream;
        stream.WriteHeader(258, version);
        EXPECT_EQ(stream.GetVersion(), version);
        // Resets the version so that the check below shows what ReadHeader itself stored. A
        // refused version leaves this value alone, though all eight header bytes have been
        // consumed.
        stream.SetVersion(kStreamNoVersion);
        stream.Seek(0);
        bool accepted = version >= 100 && version <= 116;
        EXPECT_EQ(stream.ReadHeader(258, 116, 100), accepted) << version;
        EXPECT_EQ(stream.GetVersion(), accepted ? version : kStreamNoVersion) << version;
        EXPECT_EQ(stream.GetPosition(), 8);
    }
    CMemoryStream wrong;
    wrong.WriteHeader(259, 110);
    wrong.Seek(0);
    EXPECT_FALSE(wrong.ReadHeader(258, 116, 100));
    // A wrong first number ends the read at once, so the version after it is not consumed.
    EXPECT_EQ(wrong.GetPosition(), 4);
}

TEST(Stream, TaggedBlocks) {
    CMemoryStream five;
    Fill(five, {1, 2, 3, 4, 5});
    CMemoryStream two;
    Fill(two, {9, 9});
    CMemoryStream stream;
    stream.WriteTaggedBlock(7, five);
    stream.WriteTaggedBlock(8, two);
    Bytes written = Contents(stream);
    // The total counts the tag and itself as well as the contents: 4 + 4 + 5 = 13.
    EXPECT_EQ(Bytes(written.begin(), written.begin() + 8), (Bytes{7, 0, 0, 0, 13, 0, 0, 0}));

    CMemoryStream found;
    // The position is at the end after the writes, so finding the block shows that the search
    // begins at the start of the stream. A miss empties the target.
    EXPECT_TRUE(stream.FindTaggedBlock(8, found));
    EXPECT_EQ(Contents(found), (Bytes{9, 9}));
    EXPECT_FALSE(stream.FindTaggedBlock(6, found));
    EXPECT_EQ(found.GetSize(), 0);

    CMemoryStream replacement;
    Fill(replacement, {4});
    CMemoryStream output;
    stream.ReplaceTaggedBlock(7, replacement, output);
    output.Seek(0);
    int32_t tag = 0;
    CMemoryStream block;
    ASSERT_TRUE(output.ReadTaggedBlock(tag, block));
    EXPECT_EQ(tag, 7);
    EXPECT_EQ(Contents(block), (Bytes{4}));
    ASSERT_TRUE(output.ReadTaggedBlock(tag, block));
    EXPECT_EQ(tag, 8);
    EXPECT_FALSE(output.ReadTaggedBlock(tag, block));

    CMemoryStream appended;
    stream.ReplaceTaggedBlock(3, replacement, appended);
    EXPECT_TRUE(appended.FindTaggedBlock(3, block));
    // A tag that is not found is appended as a new block: eight header bytes plus one of contents
    // make 9.
    EXPECT_EQ(appended.GetSize(), stream.GetSize() + 9);
}

TEST(Stream, TaggedBlockWithBadTotalIsRefused) {
    // 7 is less than the eight header bytes, 108 claims 100 bytes where four remain, and the
    // others are negative. Taking 8 from INT32_MIN would overflow, so the total has to be checked
    // before the subtraction.
    for (int32_t total : {7, 8 + 100, -1, INT32_MIN}) {
        CMemoryStream stream;
        stream.WriteInt32(1);
        stream.WriteInt32(total);
        stream.WriteInt32(0);
        stream.Seek(0);
        int32_t tag = 0;
        CMemoryStream target;
        EXPECT_FALSE(stream.ReadTaggedBlock(tag, target)) << total;
        EXPECT_EQ(target.GetCapacity(), 0) << total;
        // Replacing stops at the bad block and appends the new one.
        CMemoryStream contents, output;
        contents.WriteInt32(5);
        stream.ReplaceTaggedBlock(1, contents, output);
        output.Seek(0);
        ASSERT_TRUE(output.ReadTaggedBlock(tag, target)) << total;
        EXPECT_EQ(tag, 1);
        EXPECT_EQ(target.GetSize(), 4);
    }
}

TEST(Stream, DifferenceEncoding) {
    struct Case {
        Bytes a;
        Bytes b;
        Bytes diff;
    };
    // A difference repeats a count of equal bytes, a count of differing bytes, then the new values
    // of those bytes, until the base is covered. Counts stop at 255, so the 260 changed bytes
    // become 255, an equal run of 0, and 5 more; 300 equal bytes become 255, 0, 45, 0.
    Bytes hundreds(300, 0x42);
    Bytes changed = hundreds;
    for (size_t i = 10; i < 10 + 260; ++i) changed[i] ^= 0xFF;
    Bytes longDiff = {10};
    longDiff.push_back(255);
    longDiff.insert(longDiff.end(), changed.begin() + 10, changed.begin() + 265);
    longDiff.push_back(0);
    longDiff.push_back(5);
    longDiff.insert(longDiff.end(), changed.begin() + 265, changed.begin() + 270);
    longDiff.push_back(30);
    longDiff.push_back(0);
    const Case cases[] = {
        {hundreds, hundreds, {0xFF, 0x00, 0x2D, 0x00}},
        {{1, 2, 3}, {1, 9, 3}, {1, 1, 9, 1, 0}},
        {{}, {}, {0, 0}},
        {{1, 2}, {5, 2}, {0, 1, 5, 1, 0}},
        {hundreds, changed, longDiff},
    };
    for (const Case& c : cases) {
        CMemoryStream a, b, d;
        Fill(a, c.a);
        Fill(b, c.b);
        ASSERT_TRUE(d.WriteDifference(a, b));
        EXPECT_EQ(Contents(d), c.diff);

        d.Seek(0);
        CMemoryStream out;
        ASSERT_TRUE(out.ApplyDifference(a, d));
        EXPECT_EQ(Contents(out), c.b);
    }
}

TEST(Stream, DifferenceOfUnequalSizesWritesNothing) {
    CMemoryStream a, b, d;
    Fill(a, {1, 2});
    Fill(b, {1});
    EXPECT_FALSE(d.WriteDifference(a, b));
    EXPECT_EQ(d.GetSize(), 0);
}

TEST(Stream, OverlongDifferenceIsRefused) {
    struct Case {
        const char* what;
        Bytes diff;
    };
    // The base is three bytes long. The second case covers 2 + 2 = 4 bytes, the third promises two
    // new bytes but holds one, and the last stops after its first count.
    const Case cases[] = {
        {"equal run past the base", {5, 0}},
        {"differing run past the base", {2, 2, 7, 7, 0}},
        {"differing bytes missing", {1, 2, 7}},
        {"ends before the base is covered", {1}},
    };
    for (const Case& c : cases) {
        CMemoryStream a, d, out;
        Fill(a, {1, 2, 3});
        Fill(d, c.diff);
        EXPECT_FALSE(out.ApplyDifference(a, d)) << c.what;
        // A refused difference may leave partial output, but not more than the base size.
        EXPECT_LE(out.GetSize(), 3) << c.what;
    }
}

// Random inputs to the readers never crash or read out of bounds (the sanitizers watch).
TEST(Stream, ReadersSurviveRandomInput) {
    // The fixed seed gives the same inputs on each run, so a failure can be repeated.
    std::mt19937 random(1234);
    for (int round = 0; round < 3000; ++round) {
        Bytes junk(random() % 64);
        for (auto& byte : junk) byte = static_cast<uint8_t>(random() % 4 == 0 ? 0 : random());
        CMemoryStream stream, target, base, out;
        Fill(stream, junk);
        stream.ReadBlock(target);
        Fill(stream, junk);
        int32_t tag = 0;
        // This loop must end: an accepted block uses at least eight bytes, so at most 63 bytes of
        // junk hold no more than seven blocks.
        while (stream.ReadTaggedBlock(tag, target)) {
        }
        Fill(stream, junk);
        Fill(base, Bytes(random() % 40, 3));
        out.ApplyDifference(base, stream);
        EXPECT_LE(out.GetSize(), base.GetSize());
        Fill(stream, junk);
        std::string text;
        stream.ReadSz(text, 16);
    }
}

} // namespace
