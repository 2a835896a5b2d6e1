/*
 * Pins the byte format of the delta streams that carry object state, and checks that a reader
 * restores what a writer sent. A value equal to its baseline costs a single 1 bit; a changed one
 * costs 0 bits followed by its bytes. The writer fills two outputs, A and B, from the same calls,
 * and EndFrame closes a frame before its output is used. A stream set puts an aspect mask in front
 * of such streams, and compact blocks add a length prefix of one or four bytes.
 */
#include "net/update_stream.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The bits are flushed before the size is read, so that a bit byte that is not yet full is part of
// the comparison.
std::vector<uint8_t> OutputBytes(CMemoryStream& s) {
    s.FlushBits();
    return std::vector<uint8_t>(s.GetData(), s.GetData() + s.GetSize());
}

} // namespace

// A position is scaled linearly onto 16 bits: -16 to 528 when the flag is false, -32 to 160 when
// it is true. The steps are therefore about 0.0083 and 0.0029.
TEST(UpdateStream, PositionCodes) {
    EXPECT_EQ(CUpdateStream::PositionCode(528.0f, false), 0xFFFF);
    EXPECT_EQ(CUpdateStream::PositionCode(-16.0f, false), 0x0000);
    EXPECT_EQ(CUpdateStream::PositionCode(160.0f, true), 0xFFFF);
    EXPECT_EQ(CUpdateStream::PositionCode(-32.0f, true), 0x0000);
}

TEST(UpdateStream, HalfFloatCodes) {
    // The code has a sign bit, seven exponent bits with a bias of 63 and eight mantissa bits. For
    // example 100 is 1.5625 * 64, so the exponent is 6 + 63 = 0x45 and the mantissa 0.5625 * 256 =
    // 0x90, giving 0x4590.
    struct Case {
        float value;
        uint16_t code;
    } cases[] = {{1.0f, 0x3F00}, {-1.0f, 0xBF00}, {0.5f, 0x3E00}, {1.5f, 0x3F80},
                 {2.0f, 0x4000}, {100.0f, 0x4590}, {0.0f, 0x0000}, {1.999f, 0x3F00}};
    for (const auto& c : cases) EXPECT_EQ(CUpdateStream::Float16Code(c.value), c.code) << c.value;
    EXPECT_EQ(CUpdateStream::Float16Value(0x3F80), 1.5f);
    EXPECT_EQ(CUpdateStream::Float16Value(0xBF00), -1.0f);
    EXPECT_EQ(CUpdateStream::Float16Value(0x4590), 100.0f);
}

TEST(UpdateStream, FirstFrameSendsEverythingAndAnUnchangedFrameOneBitPerValue) {
    CUpdateStream s;
    // Six bytes make one four-byte word and a tail of two bytes, so both paths of the block coder
    // are used.
    const uint8_t block[6] = {1, 2, 3, 4, 5, 6};
    s.BeginWrite(false);
    s.WriteBytes(block, 6);
    s.Write<int32_t>(7);
    s.EndFrame();
    // Bit byte (bit 0 of the block, bit 0 of its word), word, tail, bit byte
    // continues: bit 0 and word bit 0 for the int32, then its 4 bytes.
    EXPECT_EQ(OutputBytes(s.GetOutputA()), (std::vector<uint8_t>{0x00, 1, 2, 3, 4, 5, 6, 7, 0, 0, 0}));

    s.BeginWrite(false);
    s.WriteBytes(block, 6);
    s.Write<int32_t>(7);
    s.EndFrame();
    // Two values, both unchanged, give two 1 bits and no data bytes: 0b11. The outputs agree
    // because the only earlier frame is the full flush.
    EXPECT_EQ(OutputBytes(s.GetOutputA()), (std::vector<uint8_t>{0x03}));
    EXPECT_EQ(OutputBytes(s.GetOutputB()), (std::vector<uint8_t>{0x03}));
}

TEST(UpdateStream, ChangedTailCodesAsBitsThenTailBytes) {
    CUpdateStream s;
    const uint8_t first[6] = {1, 2, 3, 4, 5, 6};
    const uint8_t second[6] = {1, 2, 3, 4, 9, 9};
    s.BeginWrite(false);
    s.WriteBytes(first, 6);
    s.EndFrame();
    s.BeginWrite(false);
    s.WriteBytes(second, 6);
    s.EndFrame();
    // Bit 0 (changed), bit 1 (first word equal): bit byte 0b10, then the tail.
    EXPECT_EQ(OutputBytes(s.GetOutputA()), (std::vector<uint8_t>{0x02, 9, 9}));
}

TEST(UpdateStream, WriterAndReaderAgreeAgainstBothBaselines) {
    CUpdateStream server, client;
    float pos[3] = {100.25f, 20.5f, 3.0f};
    // Both make a full flush of the fresh object so that their baselines A match.
    for (CUpdateStream* s : {&server, &client}) {
        s->BeginWrite(false);
        s->WritePosition(pos);
        s->Write<int32_t>(5);
        s->WriteFloat16(1.5f);
        s->WriteString("name");
        s->EndFrame();
    }
    for (int frame = 0; frame < 3; ++frame) {
        pos[0] += 1.0f;
        // The position changes in each pass, but in pass 0 the integer is still the 5 of the full
        // flush. It travels as a bit only, so the client has to supply the number from its own
        // baseline.
        server.BeginWrite(true);
        server.WritePosition(pos);
        server.Write<int32_t>(5 + frame);
        server.WriteFloat16(2.0f);
        server.WriteString("name");
        server.EndFrame();
        CMemoryStream packet;
        packet.Write(server.GetOutputB().GetData(), server.GetOutputB().GetSize());
        packet.Seek(0);
        client.BeginRead(true, packet);
        // Values carry no tags in the stream, so the reads must follow the order and types of the
        // writes exactly.
        float got[3];
        client.ReadPosition(got);
        int32_t v = client.Read<int32_t>();
        float h = client.ReadFloat16();
        std::string name = client.ReadString();
        client.EndFrame();
        // The tolerance covers the loss from 16-bit coding: one step of the wider range is 544 /
        // 65535, about 0.0083.
        EXPECT_NEAR(got[0], pos[0], 0.01f);
        EXPECT_NEAR(got[1], pos[1], 0.01f);
        EXPECT_NEAR(got[2], pos[2], 0.01f);
        EXPECT_EQ(v, 5 + frame);
        EXPECT_EQ(h, 2.0f);
        EXPECT_EQ(name, "name");
        EXPECT_TRUE(packet.IsGood());
    }
}

TEST(UpdateStream, RangeAndStringLimits) {
    CUpdateStream s;
    s.BeginWrite(false);
    s.WriteRange(0.5f, 0.0f, 1.0f);
    s.WriteString("toolongname");
    s.EndFrame();
    CMemoryStream packet;
    // Output A of a full flush can be read by a fresh stream, which has no earlier frame to
    // compare with.
    packet.Write(s.GetOutputA().GetData(), s.GetOutputA().GetSize());
    packet.Seek(0);
    CUpdateStream r;
    r.BeginRead(false, packet);
    EXPECT_NEAR(r.ReadRange(0.0f, 1.0f), 0.5f, 1e-4f);
    char buf[8] = "x";
    // The eleven characters do not fit into eight bytes. The buffer comes back empty instead of
    // holding a cut name, and its old content "x" is gone.
    r.ReadStringTo(buf, sizeof buf);
    EXPECT_STREQ(buf, "");
    r.EndFrame();
}

TEST(UpdateStreamSet, DeltaFlushCarriesAccumulatedAndLastAspects) {
    CUpdateStreamSet set;
    set.BeginWrite(false);  // full flush: every aspect, baseline A set
    for (int a = 0; a < 3; ++a) {
        CUpdateStream* s = set.SelectAspect(a);
        ASSERT_NE(s, nullptr);
        s->Write<int32_t>(a);
        s->EndFrame();
    }
    set.WriteChanges();
    // A full flush is the new starting point, so it leaves nothing accumulated.
    EXPECT_EQ(set.GetAccumulatedMask(), 0);

    // Aspects are marked before BeginWrite. In a delta write SelectAspect returns null for an
    // unmarked one, and the caller must skip it.
    set.MarkAspect(1);
    set.BeginWrite(true);
    EXPECT_EQ(set.SelectAspect(0), nullptr);
    CUpdateStream* s = set.SelectAspect(1);
    ASSERT_NE(s, nullptr);
    s->Write<int32_t>(11);
    s->EndFrame();
    set.WriteChanges();
    EXPECT_EQ(set.GetAccumulatedMask(), 0x2);
    EXPECT_EQ(set.GetLastWriteMask(), 0x2);
    EXPECT_EQ(set.GetSelectedMask(), 0);
    // B: mask 2, then bit 0 and word bit 0 and the four bytes.
    EXPECT_EQ(OutputBytes(set.GetOutputB()), (std::vector<uint8_t>{0x02, 0x00, 0x00, 11, 0, 0, 0}));

    set.MarkAspect(2);
    set.BeginWrite(true);
    s = set.SelectAspect(2);
    s->Write<int32_t>(2);  // unchanged
    s->EndFrame();
    set.WriteChanges();
    // The mask follows the marked aspects, not changed values: aspect 2 was written with its old
    // value and still adds 0x4 to the earlier 0x2.
    EXPECT_EQ(set.GetAccumulatedMask(), 0x6);
    // A still describes aspect 1 against the creation state, then aspect 2.
    EXPECT_EQ(OutputBytes(set.GetOutputA()), (std::vector<uint8_t>{0x06, 0x00, 0x00, 11, 0, 0, 0, 0x01}));
    CMemoryStream copy;
    // Only aspect 2 is asked for, so the changed bytes of aspect 1 that A holds must not appear in
    // the copy.
    set.CopyChanges(copy, 0x4, 1);
    EXPECT_EQ(OutputBytes(copy), (std::vector<uint8_t>{0x04, 0x00, 0x01}));
}

TEST(CompactBlock, PrefixesAndLimits) {
    struct Case {
        int32_t length;
        // Up to 127 the prefix is one byte, twice the length, with the low bit clear. From 128 it
        // is four bytes, low byte first, holding twice the length plus 1: 128 gives 257, or 01 01
        // 00 00, and 100000 gives 200001, or 0x30D41.
        std::vector<uint8_t> prefix;
    } cases[] = {{0, {0}}, {127, {254}}, {128, {0x01, 0x01, 0, 0}}, {100000, {0x41, 0x0D, 0x03, 0}}};
    for (const auto& c : cases) {
        CMemoryStream source, out, back;
        std::vector<uint8_t> data(static_cast<size_t>(c.length), 0x5A);
        // An empty vector may have a null data pointer, so a zero length leaves the source
        // untouched.
        if (c.length) source.Write(data.data(), c.length);
        WriteCompactBlock(out, source);
        ASSERT_EQ(out.GetSize(), c.length + static_cast<int32_t>(c.prefix.size()));
        EXPECT_TRUE(std::equal(c.prefix.begin(), c.prefix.end(), out.GetData())) << c.length;
        out.Seek(0);
        ASSERT_TRUE(ReadCompactBlock(out, back));
        EXPECT_EQ(back.GetSize(), c.length);
    }
    CMemoryStream tooLong;
    // The prefix announces 100001 bytes, one more than the longest block accepted above.
    tooLong.WriteUInt32(2 * 100001 + 1);
    tooLong.Seek(0);
    CMemoryStream target;
    EXPECT_FALSE(ReadCompactBlock(tooLong, target));
    CMemoryStream shortBlock;
    // A first byte of 20 announces ten bytes, but only one follows.
    shortBlock.WriteUInt8(20);
    shortBlock.WriteUInt8(1);
    shortBlock.Seek(0);
    EXPECT_FALSE(ReadCompactBlock(shortBlock, target));
}
