// The static byte coder: codes for every symbol whatever the counts, the bit
// layout of a code, round trips, and decoding with short room or short bits.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "net/byte_coder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// 512 bytes holding each value twice, so a round trip uses the code of every symbol, including
// those the counted sample did not contain.
Bytes AllBytesTwice() {
    Bytes bytes;
    for (int round = 0; round < 2; ++round)
        for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<uint8_t>(b));
    return bytes;
}

// Encode fills the words and returns the bit count, and Decode needs both because the last word
// may be only partly used. A wrong symbol count is reported here, but the output is still
// returned, so the caller's comparison runs as well.
Bytes RoundTrip(const CByteCoder& coder, const Bytes& text) {
    std::vector<uint32_t> words;
    const size_t bits = coder.Encode(text.data(), text.size(), words);
    Bytes out(text.size());
    EXPECT_EQ(coder.Decode(words, bits, out.data(), out.size()), text.size());
    return out;
}

// The codes form a full prefix code: the lengths fill the tree exactly.
void ExpectCompleteCode(const CByteCoder& coder) {
    double kraft = 0;
    for (int s = 0; s < 256; ++s) {
        const int32_t length = coder.GetLength(static_cast<uint8_t>(s));
        // A failed ASSERT leaves only this helper; the calling test goes on with its next line.
        ASSERT_GE(length, 1) << s;
        ASSERT_LE(length, CByteCoder::kMaxCodeLength) << s;
        // A code of length n takes 2^-n of the tree. With 256 codes of 8 bits the sum is 256/256 =
        // 1; a sum below 1 would leave a branch unused, and one above 1 could not be a prefix
        // code.
        kraft += std::ldexp(1.0, -length);
    }
    EXPECT_DOUBLE_EQ(kraft, 1.0);
}

TEST(ByteCoder, OneCountedSymbolStillGivesEverySymbolACode) {
    CByteCoder coder;
    const std::string sample(1000, 'a');
    coder.Count(reinterpret_cast<const uint8_t*>(sample.data()), sample.size());
    EXPECT_EQ(coder.GetCount('a'), 1000);
    EXPECT_EQ(coder.GetTotal(), 1000u);
    coder.Build();
    ExpectCompleteCode(coder);
    // The heavy symbol sits alone on the root's left branch.
    EXPECT_EQ(coder.GetLength('a'), 1);
    // The value 1 in a one-bit code means that the left branch is written as a set bit.
    EXPECT_EQ(coder.GetCode('a'), 1u);

    const Bytes all = AllBytesTwice();
    EXPECT_EQ(RoundTrip(coder, all), all);
    // The fixed seed gives the same 3000 bytes on each run, so a failure can be repeated.
    std::mt19937 rng(5);
    Bytes text(3000);
    for (auto& b : text) b = static_cast<uint8_t>(rng());
    EXPECT_EQ(RoundTrip(coder, text), text);
}

TEST(ByteCoder, CountsShapeTheCodesAndTextShrinks) {
    const std::string sample = "the quick brown fox jumps over the lazy dog, again and again and again";
    CByteCoder coder;
    coder.Count(reinterpret_cast<const uint8_t*>(sample.data()), sample.size());
    coder.Build();
    ExpectCompleteCode(coder);
    // The sample has 13 spaces and no capital Q, so the space must get the shorter code.
    EXPECT_LT(coder.GetLength(' '), coder.GetLength('Q'));

    const Bytes text(sample.begin(), sample.end());
    std::vector<uint32_t> words;
    const size_t bits = coder.Encode(text.data(), text.size(), words);
    EXPECT_LT(CByteCoder::BytesForBits(bits), text.size());
    EXPECT_EQ(RoundTrip(coder, text), text);

    // A coder built from the same counts speaks the same code.
    CByteCoder twin;
    // The words carry no tree. The decoding side has to count the same sample and call Build
    // before it can read them.
    twin.Count(reinterpret_cast<const uint8_t*>(sample.data()), sample.size());
    twin.Build();
    Bytes out(text.size());
    EXPECT_EQ(twin.Decode(words, bits, out.data(), out.size()), text.size());
    EXPECT_EQ(out, text);
}

TEST(ByteCoder, CountsHalvingFromSymbolToSymbolGiveLongCodesThatStillWork) {
    CByteCoder coder;
    const Bytes run(size_t{1} << 22, 0);
    for (int s = 0; s <= 22; ++s) {
        // Symbol s gets 2^(22 - s) counts: 4194304 for symbol 0, half of that for symbol 1, and
        // one for symbol 22. Each count is larger than the later ones together, which pushes the
        // rare symbols deep into the tree.
        Bytes part(run.begin(), run.begin() + (std::ptrdiff_t{1} << (22 - s)));
        std::fill(part.begin(), part.end(), static_cast<uint8_t>(s));
        coder.Count(part.data(), part.size());
    }
    coder.Build();
    ExpectCompleteCode(coder);
    int32_t longest = 0;
    for (int s = 0; s < 256; ++s) longest = std::max(longest, coder.GetLength(static_cast<uint8_t>(s)));
    EXPECT_GE(longest, 20);
    const Bytes all = AllBytesTwice();
    EXPECT_EQ(RoundTrip(coder, all), all);
}

TEST(ByteCoder, DecodingCountsSymbolsWithoutRoomAndStopsAtTheLastWholeCode) {
    CByteCoder coder;
    coder.Build();  // no counts: every symbol weighs the same, 8-bit codes
    EXPECT_EQ(coder.GetLength(0), 8);
    const Bytes text = {1, 2, 3, 4, 5};
    std::vector<uint32_t> words;
    const size_t bits = coder.Encode(text.data(), text.size(), words);
    // Five codes of 8 bits make 40 bits, which spill from the first 32-bit word into a second.
    ASSERT_EQ(bits, 40u);

    Bytes room(2);
    // The result counts the symbols in the bits, not the bytes written, so a result above the
    // room's size tells the caller that the output was cut.
    EXPECT_EQ(coder.Decode(words, bits, room.data(), room.size()), 5u);
    EXPECT_EQ(room, (Bytes{1, 2}));
    Bytes out(5);
    // 37 bits hold four whole codes, and the five bits left over yield no symbol.
    EXPECT_EQ(coder.Decode(words, bits - 3, out.data(), out.size()), 4u);
    // More bits than the words hold: only what is there.
    EXPECT_EQ(coder.Decode(std::span<const uint32_t>(words.data(), 1), bits, out.data(), out.size()), 4u);
    EXPECT_EQ(coder.Encode(text.data(), 0, words), 0u);
}

TEST(ByteCoder, NothingDecodesBeforeATreeIsBuilt) {
    CByteCoder coder;
    // The bits are there to be read, so the result 0 comes from the absent tree and not from empty
    // input.
    const std::vector<uint32_t> words = {0xFFFFFFFFu};
    uint8_t out[8];
    EXPECT_EQ(coder.Decode(words, 32, out, sizeof out), 0u);
}

TEST(ByteCoder, BytesForBitsRoundsUp) {
    const std::pair<size_t, size_t> cases[] = {{0, 0}, {1, 1}, {8, 1}, {9, 2}, {64, 8}};
    for (const auto& [bits, bytes] : cases) EXPECT_EQ(CByteCoder::BytesForBits(bits), bytes) << bits;
}

TEST(ByteCoder, ResetCountsStartsOver) {
    CByteCoder coder;
    const Bytes sample(50, 9);
    coder.Count(sample.data(), sample.size());
    coder.ResetCounts();
    EXPECT_EQ(coder.GetCount(9), 0);
    EXPECT_EQ(coder.GetTotal(), 0u);
}

} // namespace
