/*
 * Exercises byte streams and the cursors layered on them by writing known bytes, seeking back and
 * comparing positions, flags and contents. The memory stream grows on demand, the fixed stream
 * refuses to pass the end of its buffer, and the file stream works through a window held in
 * memory. A cursor attaches to a stream at its current position, moves bytes and bits itself and
 * hands its progress back on Flush, so the tests look at the stream after that call. A short read
 * or a refused write raises a flag on the stream instead of throwing.
 */
#include "core/byte_stream.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

#include <filesystem>
#include <string>
#include <vector>

#include "core/byte_cursor.h"

namespace {
using Bytes = std::vector<uint8_t>;

std::filesystem::path TempFile(const char* name) {
    return testing_support::TestTempDir() / (std::string("dm_byte_stream_") + name);
}
} // namespace

TEST(ByteStream, LengthCodedBlockHeaders) {
    // The low bit of the first byte tells the two header forms apart. Lengths up to 127 take one
    // byte holding length * 2, so 127 gives 0xFE. From 128 on the header is four little-endian
    // bytes holding length * 2 + 1, so 70000 gives 140001 = 0x000222E1, stored as E1 22 02 00.
    struct Case {
        size_t length;
        Bytes header;
    } cases[] = {
        {0, {0x00}},
        {127, {0xFE}},
        {128, {0x01, 0x01, 0x00, 0x00}},
        {70000, {0xE1, 0x22, 0x02, 0x00}},
    };
    for (const auto& c : cases) {
        CMemoryByteStream s;
        const std::string text(c.length, 'z');
        s.WriteBlock(text);
        EXPECT_TRUE(s.GetFlags() & CByteStream::kDirty);
        const Bytes bytes = s.GetBytes();
        ASSERT_EQ(bytes.size(), c.header.size() + c.length);
        EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(c.header.size())), c.header);

        s.Seek(0);
        std::string back;
        ASSERT_TRUE(s.ReadBlock(back, 100000));
        EXPECT_EQ(back, text);
    }
}

TEST(ByteStream, BlockReadsEnforceTheirMaximumAndTheData) {
    CMemoryByteStream s;
    s.WriteBlock(std::string(300, 'x'));
    s.Seek(0);
    // Starts non-empty to show that a refused read clears the output: 300 bytes against a maximum
    // of 299 fails although all the data is there.
    std::string out = "old";
    EXPECT_FALSE(s.ReadBlock(out, 299));
    EXPECT_TRUE(s.IsShort());
    EXPECT_TRUE(out.empty());

    // A block claiming far more than the stream holds is refused before any
    // allocation.
    Bytes lie = {0xFF, 0xFF, 0xFF, 0x7F, 'a', 'b'};
    // The header decodes to 0x7FFFFFFF >> 1 = 0x3FFFFFFF bytes while two follow. The caller's
    // maximum below is as high as it goes, so only the check against the remaining data can refuse
    // the block.
    CFixedByteStream f(lie.data(), lie.size());
    std::vector<uint8_t> v;
    EXPECT_FALSE(f.ReadBlock(v, 0xFFFFFFFFu));
    EXPECT_TRUE(f.IsShort());
    EXPECT_TRUE(v.empty());
}

TEST(ByteStream, ShortReadZeroFillsAndFlags) {
    CMemoryByteStream s;
    const uint8_t data[6] = {1, 2, 3, 4, 5, 6};
    s.Write(data, 6);
    s.Seek(2);
    uint8_t out[10];
    // 0xEE occurs neither in the data nor in the zero fill, so a byte that Read left alone would
    // show. Four bytes remain from offset 2; the other six of the ten must become 0.
    std::fill(std::begin(out), std::end(out), 0xEE);
    EXPECT_EQ(s.Read(out, 10), 4u);
    EXPECT_TRUE(s.GetFlags() & CByteStream::kShort);
    const Bytes expected = {3, 4, 5, 6, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Bytes(out, out + 10), expected);
    EXPECT_EQ(s.Read(out, 1), 0u);
    EXPECT_EQ(s.GetPosition(), 6);
}

TEST(ByteStream, MemoryStreamGrowthKeepsOffsets) {
    CMemoryByteStream s;
    EXPECT_EQ(s.GetCapacity(), 32u);
    EXPECT_EQ(s.GetFlags(), 6);
    const std::string text(40, 'k');
    s.Write(text.data(), text.size());  // room for 40 at offset 0: 2 * 40 + 64
    EXPECT_EQ(s.GetCapacity(), 144u);
    EXPECT_EQ(s.GetPosition(), 40);
    s.Seek(500);  // past the capacity: 2 * 500 + 64
    EXPECT_EQ(s.GetCapacity(), 1064u);
    EXPECT_EQ(s.GetSize(), 500);
    // Grow adds to the capacity rather than setting it: 1064 + 1000 = 2064.
    s.Grow(1000);
    EXPECT_EQ(s.GetCapacity(), 2064u);

    CMemoryByteStream copy(s);
    EXPECT_EQ(copy.GetPosition(), 500);
    EXPECT_EQ(copy.GetBytes(), s.GetBytes());
    EXPECT_NE(copy.Begin(), s.Begin());
}

TEST(ByteStream, FixedStreamRefusesToGrow) {
    uint8_t buffer[16] = {};
    CFixedByteStream s(buffer, sizeof buffer);
    EXPECT_EQ(s.GetFlags(), 2);
    const uint8_t twelve[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_EQ(s.Write(twelve, 12), 12u);
    EXPECT_EQ(s.Write(twelve, 8), 0u);  // would pass the end: nothing moves
    EXPECT_TRUE(s.IsShort());
    EXPECT_EQ(s.GetPosition(), 12);
    EXPECT_EQ(buffer[12], 0);
    // Position 12 plus 5 is 17, one more than the buffer holds. Seeking to 16 works because the
    // end itself is a valid position.
    EXPECT_FALSE(s.MakeWriteRoom(5));
    EXPECT_FALSE(s.Seek(17));
    EXPECT_TRUE(s.Seek(16));

    CStreamWriteCursor w;
    s.Seek(14);
    // 14 + 4 passes the end, so Attach fails. Writing and flushing through the cursor afterwards
    // must leave both the stream's position and the buffer as they were.
    EXPECT_FALSE(w.Attach(s, 4));
    w.Write(twelve, 4);
    w.Flush();
    EXPECT_EQ(s.GetPosition(), 14);
    EXPECT_EQ(buffer[14], 0);
}

TEST(ByteCursor, BitsComeFromTheLowEndOfEachByte) {
    const uint8_t byte = 0xB4;
    CByteCursor c(&byte, 1);
    std::vector<uint32_t> bits;
    for (int i = 0; i < 8; ++i) bits.push_back(c.ReadBit());
    EXPECT_EQ(bits, (std::vector<uint32_t>{0, 0, 1, 0, 1, 1, 0, 1}));
    EXPECT_FALSE(c.IsShort());
    EXPECT_EQ(c.ReadBit(), 0u);  // past the end
    EXPECT_TRUE(c.IsShort());

    const uint8_t two[2] = {0xB4, 0x03};
    CByteCursor d(two, 2);
    // Takes the two low zero bits. The next ten are the six left over, 0x2D, with four bits of the
    // second byte placed above them: 0x2D | 0x3 << 6 = 0xED.
    EXPECT_EQ(d.ReadBits(2), 0u);
    EXPECT_EQ(d.ReadBits(10), 0xEDu);  // 101101 from the first byte, 0011 from the second
}

TEST(ByteCursor, WriterInterleavesFlagBytesWithRawBytes) {
    CMemoryByteStream s;
    CStreamWriteCursor w;
    ASSERT_TRUE(w.Attach(s, 8));
    w.WriteBit(1);      // reserves byte 0
    w.WriteByte(0xAA);  // byte 1
    // Tops up the flag byte reserved by the first WriteBit, although 0xAA already lies behind it:
    // 1 | 0x7F << 1 = 0xFF. The reader has to make its calls in the same order, because flag bytes
    // sit wherever the writer first needed one.
    w.WriteBits(0x7F, 7);
    w.WriteBits(0x5, 3);  // the 9th bit onward reserves byte 2
    w.WriteByte(0xBB);
    w.Flush();
    s.UpdateSize();
    EXPECT_EQ(s.GetBytes(), (Bytes{0xFF, 0xAA, 0x05, 0xBB}));

    s.Seek(0);
    CByteCursor r;
    r.Attach(s, 4);
    EXPECT_EQ(r.ReadBit(), 1u);
    EXPECT_EQ(r.ReadByte(), 0xAA);
    EXPECT_EQ(r.ReadBits(7), 0x7Fu);
    EXPECT_EQ(r.ReadBits(3), 0x5u);
    EXPECT_EQ(r.ReadByte(), 0xBB);
    r.Flush();
    EXPECT_EQ(s.GetPosition(), 4);
    EXPECT_FALSE(s.IsShort());
}

TEST(ByteCursor, WriterFollowsTheBufferWhenItGrows) {
    CMemoryByteStream s;
    CStreamWriteCursor w;
    ASSERT_TRUE(w.Attach(s, 4));
    w.WriteBit(1);
    for (int i = 0; i < 1000; ++i) w.WriteByte(static_cast<uint8_t>(i));
    // Byte 0 was reserved before the buffer had to grow for the 1000 raw bytes. The cursor must
    // find it again in the current buffer; a pointer kept from before would send these bits to the
    // old memory.
    w.WriteBits(0x7F, 7);
    w.Flush();
    s.UpdateSize();
    const Bytes bytes = s.GetBytes();
    ASSERT_EQ(bytes.size(), 1001u);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1000], static_cast<uint8_t>(999));
}

TEST(BufferedByteStream, FileWindowReadsWritesAndSeeks) {
    const auto path = TempFile("window.bin");
    Bytes content(5000);
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i * 13);
    {
        CFileByteStream f;
        ASSERT_TRUE(f.Open(path, "w+b"));
        EXPECT_EQ(f.Write(content.data(), 700), 700u);               // into the window
        EXPECT_EQ(f.Write(content.data() + 700, 3000), 3000u);       // larger than the window: straight through
        EXPECT_EQ(f.Write(content.data() + 3700, 1300), 1300u);
        // Back into the window and overwrite two bytes; the bytes behind stay.
        f.Seek(4000);
        const uint8_t patch[2] = {0xAB, 0xCD};
        f.Write(patch, 2);
        content[4000] = 0xAB;
        content[4001] = 0xCD;
        // Close has to write out what is still in the window, since the file is opened afresh for
        // reading below.
        f.Close();
        EXPECT_FALSE(f.IsShort());
    }
    CFileByteStream f;
    ASSERT_TRUE(f.Open(path, "rb"));
    EXPECT_EQ(f.GetSize(), 5000);
    CMemoryByteStream all;
    ASSERT_TRUE(f.ReadAll(all));
    EXPECT_EQ(all.GetBytes(), content);

    f.Seek(1020);
    uint8_t eight[8];
    EXPECT_EQ(f.Read(eight, 8), 8u);  // across the window edge
    EXPECT_EQ(Bytes(eight, eight + 8), Bytes(content.begin() + 1020, content.begin() + 1028));
    f.Seek(4996);
    EXPECT_EQ(f.Read(eight, 8), 4u);
    EXPECT_TRUE(f.IsShort());

    CFileByteStream missing;
    EXPECT_FALSE(missing.Open(TempFile("does_not_exist.bin"), "rb"));
    EXPECT_TRUE(missing.IsShort());
    std::filesystem::remove(path);
}
