// Key agreement and keystream: the compression function against published
// digests, the big-number arithmetic against values worked out independently,
// two sides agreeing, and the keystream's independence of how data is split.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "net/session_cipher.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes FromHex(const std::string& hex) {
    Bytes bytes;
    // Two digits make one byte, so "38b4" gives 0x38, 0xb4. A last odd digit is dropped, and a
    // pair that does not start with a hex digit makes std::stoi throw.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// The whole hash over the compression function: padding, length, digest.
std::string Ripemd128(const std::string& text) {
    Bytes data(text.begin(), text.end());
    // Counted before padding, because the length field describes the text alone.
    const uint64_t bits = uint64_t{data.size()} * 8;
    data.push_back(0x80);
    while (data.size() % 64 != 56) data.push_back(0);
    // The length goes in low byte first and completes the last block: "abc" is 3 bytes, the 0x80
    // mark, 52 zeros and 8 length bytes, 64 in all.
    for (int i = 0; i < 8; ++i) data.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    // The hash's standard starting state; the published digests hold for no other.
    uint32_t state[4] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};
    for (size_t block = 0; block < data.size(); block += 64) {
        uint32_t words[16];
        for (int w = 0; w < 16; ++w) {
            const uint8_t* at = &data[block + 4 * static_cast<size_t>(w)];
            // Words are read low byte first. Each byte is widened to unsigned 32 bits before
            // shifting, as a plain byte would become a signed int and a shift by 24 could reach
            // its sign bit.
            words[w] = uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
        }
        CompressWords(state, words);
    }
    std::string hex;
    char digit[3];
    for (uint32_t word : state)
        for (int i = 0; i < 4; ++i) {
            // The digest is printed low byte first as well. The buffer has room for two digits and
            // the ending zero.
            std::snprintf(digit, sizeof digit, "%02x", (word >> (8 * i)) & 0xFF);
            hex += digit;
        }
    return hex;
}

TEST(SessionCipher, CompressionFunctionGivesThePublishedDigests) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "cdf26213a150dc3ecb610f18f6b38b46"},
        {"a", "86be7afa339d0fc7cfc785e72f578d33"},
        {"abc", "c14a12199c66e4ba84636b0f69144c77"},
        {"message digest", "9e327b3d6e523062afc1132d7df9d1b8"},
    };
    for (const auto& [text, digest] : cases) EXPECT_EQ(Ripemd128(text), digest) << '"' << text << '"';

    // The keystream's block is sixteen bytes, each a message word of its own.
    const uint8_t block[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 255};
    uint32_t words[16];
    // The last byte, 255, must become the word 0x000000FF, so bytes are widened without a sign.
    for (int i = 0; i < 16; ++i) words[i] = block[i];
    uint32_t a[4] = {1, 2, 3, 4}, b[4] = {1, 2, 3, 4};
    CompressBlock(a, block);
    CompressWords(b, words);
    EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);
}

// The expected value follows the formula below and not the ordinary power, so putting a textbook
// modular power in place of ModPow would fail here and give other keys.
TEST(SessionCipher, PowerFollowsTheCipherOrderOfSteps) {
    // Worked out with arbitrary-precision integers: 5 to the power
    // 2^256 + 2 x (the exponent's bits reversed), modulo 2^256 - 189.
    const Bytes exponent = FromHex("38b4e652e44da7f2370d9e260e27136550a4a3a6d07f5c0c332f8b1224083fd2");
    const Bytes expected = FromHex("b45413bc3f9c7125b5f09dc1956956f03a5924a185782e5bb114df4979c31037");
    uint8_t out[32];
    ModPow(kCipherBase, exponent.data(), kCipherModulus, 32, out);
    EXPECT_EQ(Bytes(out, out + 32), expected);
}

TEST(SessionCipher, RemaindersOfProducts) {
    struct Case {
        const char* name;
        // Hex with the lowest byte first: a number of 128 digits, and a modulus and remainder of
        // 64 each.
        std::string number, modulus, remainder;
    };
    const std::string zero32(64, '0');
    // The low byte 0x43 is 67 and the other 31 are 0xff, which makes 2^256 - 189. One less starts
    // with 42, the remainder expected in the third case.
    const std::string modulus = "43" + std::string(62, 'f');
    const Case cases[] = {
        {"below the modulus is its own remainder", "0123456789abcdef" + std::string(48, '1') + zero32,
         modulus, "0123456789abcdef" + std::string(48, '1')},
        {"the modulus itself", modulus + zero32, modulus, zero32},
        {"one below a multiple of the modulus",
         "a15b456a9c2547d0cce90ce25fdddd4e217373edb1e82955cdfe0207d3ae82dab5769fa0f1483f95a90d9df2f130d60fcf04bd93f50ae69514da8c658ac73200",
         modulus, "42" + std::string(62, 'f')},
        {"a modulus of 200 bits",
         "cc75f636d85099095aa300165a67036f9b540d6b8f0be21124179c3dd9f73817ce6e118d264aad6cb6dd210faf94acd3cf92c190237cb11f5d108cf259302639",
         "2b902f8911e81818f8c99d5d5d9831957504d90e945de2e88100000000000000",
         "120c20bed8ae35f089ffc23b20194465a7881c28d57620610d00000000000000"},
        {"a modulus of one digit",
         "cc75f636d85099095aa300165a67036f9b540d6b8f0be21124179c3dd9f73817ce6e118d264aad6cb6dd210faf94acd3cf92c190237cb11f5d108cf259302639",
         "71a1" + std::string(60, '0'), "c033" + std::string(60, '0')},
        {"a zero modulus gives zero", std::string(128, 'f'), zero32, zero32},
    };
    for (const Case& c : cases) {
        const Bytes number = FromHex(c.number), mod = FromHex(c.modulus);
        // ModReduce gets bare pointers and a modulus size of 32, and the number must be twice that
        // long; a mistyped case would otherwise be read past its end.
        ASSERT_EQ(number.size(), 64u) << c.name;
        uint8_t out[32];
        ModReduce(number.data(), mod.data(), 32, out);
        EXPECT_EQ(Bytes(out, out + 32), FromHex(c.remainder)) << c.name;
    }
}

TEST(SessionCipher, TwoSidesAgreeOnTheSecretAndTheKeystreams) {
    CSessionCipher a, b;
    ASSERT_TRUE(a.CreateKeys());
    ASSERT_TRUE(b.CreateKeys());
    // Each side draws its own secret, so two sides with equal ones would mean the keys do not
    // vary.
    EXPECT_NE(std::memcmp(a.secret, b.secret, 32), 0);
    uint8_t expected[32];
    ModPow(kCipherBase, a.secret, kCipherModulus, 32, expected);
    EXPECT_EQ(std::memcmp(a.publicValue, expected, 32), 0);

    uint8_t fromA[32], fromB[32];
    a.GetPublicKey(fromA);
    b.GetPublicKey(fromB);
    // The keys must be created first, since the shared value combines a side's own secret with the
    // other's public value.
    a.SetPeerKey(fromB);
    b.SetPeerKey(fromA);
    EXPECT_EQ(std::memcmp(a.shared, b.shared, 32), 0);
    EXPECT_EQ(std::memcmp(a.streamA, b.streamA, 16), 0);
    // Both streams of one side start out identical; they part once they are used by different
    // amounts.
    EXPECT_EQ(std::memcmp(a.streamA, a.streamB, 16), 0);
    // A full block of 16 bytes is ready before the first use.
    EXPECT_EQ(a.leftA, 16);

    // What one side scrambles the other restores.
    const std::string text = "meet at the old mill at dusk, bring the lantern";
    Bytes data(text.begin(), text.end());
    // Both sides use their A stream from the same starting point, so the second pass undoes the
    // first. The text is 47 bytes, which takes the stream across two block boundaries.
    CSessionCipher::Apply(data.data(), data.size(), a.counterA, a.streamA, a.leftA);
    EXPECT_NE(data, Bytes(text.begin(), text.end()));
    CSessionCipher::Apply(data.data(), data.size(), b.counterA, b.streamA, b.leftA);
    EXPECT_EQ(data, Bytes(text.begin(), text.end()));
}

// A keystream started from a fixed shared secret.
struct Stream {
    Stream() {
        // A fixed pattern cut to one byte: i = 20 gives 261, stored as 5.
        for (int i = 0; i < 32; ++i) cipher.shared[i] = static_cast<uint8_t>(i * 13 + 1);
        // The stream is derived from the shared value, so this has to come after the loop.
        cipher.ResetStream(cipher.counterA, cipher.streamA, cipher.leftA);
    }
    void Apply(uint8_t* data, size_t size) { CSessionCipher::Apply(data, size, cipher.counterA, cipher.streamA, cipher.leftA); }
    CSessionCipher cipher;
};

TEST(SessionCipher, ApplyingNothingChangesNothing) {
    Stream s;
    const CSessionCipher before = s.cipher;
    uint8_t byte = 0x5A;
    s.Apply(&byte, 0);
    EXPECT_EQ(byte, 0x5A);
    // Comparing the whole object also covers the stream and counters that this call has no reason
    // to touch.
    EXPECT_EQ(std::memcmp(&before, &s.cipher, sizeof before), 0);
}

TEST(SessionCipher, SixteenBytesUseTheFirstBlockAndComputeTheNext) {
    Stream s;
    uint32_t first[4];
    std::memcpy(first, s.cipher.streamA, sizeof first);
    uint8_t counter[16];
    std::memcpy(counter, s.cipher.counterA, sizeof counter);

    Bytes data(16, 0);
    s.Apply(data.data(), data.size());
    // Zero input comes out as the keystream itself, each word low byte first: byte 5 is bits 8 to
    // 15 of word 1.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(data[static_cast<size_t>(i)], static_cast<uint8_t>(first[i / 4] >> (8 * (i % 4)))) << i;
    // The next block is computed as soon as the last byte is used, so the count reads 16 again and
    // not 0.
    EXPECT_EQ(s.cipher.leftA, 16);
    // The counter's first word went up by one, and the state moved on.
    ++counter[0];
    EXPECT_EQ(std::memcmp(counter, s.cipher.counterA, 16), 0);
    // The next block is the old one compressed with the counter after its increase; the old
    // counter would give a different stream.
    CompressBlock(first, counter);
    EXPECT_EQ(std::memcmp(first, s.cipher.streamA, 16), 0);
}

TEST(SessionCipher, AnySplitGivesTheSameBytesAsOneCall) {
    // 200 bytes are twelve full blocks and half of another.
    Bytes plain(200);
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i);
    Stream whole;
    Bytes reference = plain;
    whole.Apply(reference.data(), reference.size());

    // The fixed seed makes a failing split come up again on the next run.
    std::mt19937 rng(17);
    const std::vector<std::vector<size_t>> splits = {
        {1, 15, 16, 16, 152}, {16, 16, 168}, {3, 3, 3, 191}, {17, 31, 152}, std::vector<size_t>(200, 1)};
    std::vector<std::vector<size_t>> all = splits;
    for (int r = 0; r < 20; ++r) {
        std::vector<size_t> pieces;
        for (size_t left = 200; left > 0;) {
            // A piece may be 0 bytes long, which also checks that an empty call in mid-stream
            // shifts nothing. The minimum keeps the pieces' sum at exactly 200.
            const size_t n = std::min<size_t>(left, rng() % 40);
            pieces.push_back(n);
            left -= n;
        }
        all.push_back(pieces);
    }
    for (const auto& pieces : all) {
        // Each split needs a fresh stream, as a used one would continue from where it stopped.
        Stream s;
        Bytes data = plain;
        size_t at = 0;
        for (size_t n : pieces) {
            s.Apply(data.data() + at, n);
            at += n;
        }
        EXPECT_EQ(data, reference);
    }
}

TEST(SessionCipher, ResetStreamStartsTheSameKeystreamAgain) {
    Stream s;
    Bytes first(40, 0), second(40, 0);
    s.Apply(first.data(), first.size());
    // After 40 bytes the stream is halfway through its third block, so the reset must restore the
    // remaining count along with the counter and the block.
    s.cipher.ResetStream(s.cipher.counterA, s.cipher.streamA, s.cipher.leftA);
    s.Apply(second.data(), second.size());
    EXPECT_EQ(first, second);
}

} // namespace
