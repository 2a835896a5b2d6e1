#include "core/buffer_coder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/file.h"
#include "support/coder_corpus.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes CompressWith(CBufferCoder& coder, Bytes input) {
    CFixedByteStream in(input.data(), input.size());
    CMemoryByteStream out;
    EXPECT_TRUE(coder.Compress(in, out));
    EXPECT_EQ(in.GetPosition(), static_cast<int64_t>(input.size()));
    return out.GetBytes();
}

bool ExpandWith(CBufferCoder& coder, Bytes message, Bytes& expanded, uint32_t cap = CBufferCoder::kDefaultMaxExpandedSize) {
    CFixedByteStream in(message.data(), message.size());
    CMemoryByteStream out;
    const bool ok = coder.Decompress(in, out, cap);
    expanded = out.GetBytes();
    return ok;
}

Bytes Sequence(int count) {
    Bytes b(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) b[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    return b;
}

Bytes ReadCorpus(const char* name) {
    Bytes data;
    const auto path = std::filesystem::path(DM_REFDATA_DIR) / "compression-corpus" / name;
    EXPECT_TRUE(platform::ReadWholeFile(path, data)) << path;
    return data;
}

// FNV-1a over the bytes of a whole run of messages.
class Fingerprint {
public:
    void Add(const Bytes& bytes) {
        for (uint8_t b : bytes) Mix(b);
        for (int i = 0; i < 8; ++i) Mix(static_cast<uint8_t>(bytes.size() >> (8 * i)));
    }
    uint64_t Get() const { return m_hash; }

private:
    void Mix(uint8_t b) {
        m_hash ^= b;
        m_hash *= 0x100000001B3ull;
    }
    uint64_t m_hash = 0xCBF29CE484222325ull;
};

// Messages with long runs of a repeating pattern between a little noise:
// periods 1 to 130, patterns from small alphabets so that pairs and hashes
// repeat inside a period, runs from two periods to several windows.
std::vector<Bytes> RepeatingRuns() {
    std::mt19937 rng(32);
    std::vector<Bytes> messages;
    for (uint32_t period = 1; period <= 130; ++period) {
        Bytes m;
        const uint32_t noise = 1 + rng() % 256;
        for (uint32_t k = rng() % 31; k > 0; --k) m.push_back(static_cast<uint8_t>(rng() % noise));
        Bytes pattern(period);
        const uint32_t alphabet = 2 + rng() % 7;
        for (auto& b : pattern) b = static_cast<uint8_t>('a' + rng() % alphabet);
        const uint32_t length = 2 * period + rng() % 2500;
        for (uint32_t k = 0; k < length; ++k) m.push_back(pattern[k % period]);
        for (uint32_t k = rng() % 21; k > 0; --k) m.push_back(static_cast<uint8_t>(rng() % noise));
        messages.push_back(std::move(m));
    }
    return messages;
}

// Long messages through one coder, so that each ends far from its start and
// the next one begins against what the long one left: cuts of a text and of
// records, up to 9000 bytes each.
std::vector<Bytes> LongMessages() {
    std::mt19937 rng(17);
    std::vector<Bytes> out;
    const Bytes sources[] = {ReadCorpus("canterbury/lcet10.txt"), coder_corpus::GameRecords(200000, 5)};
    for (const Bytes& s : sources) {
        for (size_t at = 0; at < s.size();) {
            const size_t length = std::min<size_t>(s.size() - at, rng() % 9000);
            out.emplace_back(s.begin() + static_cast<ptrdiff_t>(at), s.begin() + static_cast<ptrdiff_t>(at + length));
            at += length;
        }
    }
    return out;
}

// Messages of bytes from the whole byte range, where a pair seldom comes
// again within reach: long runs of literals that cross the window's end and
// the point up to which positions are chained, broken by copies of a few
// bytes from not far back.
std::vector<Bytes> SparsePairs() {
    std::mt19937 rng(61);
    std::vector<Bytes> messages;
    for (int i = 0; i < 12; ++i) {
        Bytes m(2100 + rng() % 9000);
        for (size_t k = 0; k < m.size(); ++k) {
            const size_t back = 1 + rng() % 900;
            m[k] = rng() % 97 == 0 && k >= back ? m[k - back] : static_cast<uint8_t>(rng());
        }
        messages.push_back(std::move(m));
    }
    return messages;
}

} // namespace

TEST(BufferCoder, GoldenVectorsAfterReset) {
    struct Case {
        Bytes input;
        Bytes expected;
    } cases[] = {
        {{}, {0x00, 0x00, 0x00, 0x00}},
        {{0x41}, {0x01, 0x00, 0x00, 0x00, 0x00, 0x41}},
        // A literal, then a back-reference of length 3 and d = 0 that overlaps
        // its own output.
        {{0x61, 0x61, 0x61, 0x61}, {0x04, 0x00, 0x00, 0x00, 0x06, 0x61, 0x07}},
    };
    for (const auto& c : cases) {
        CBufferCoder coder;
        EXPECT_EQ(CompressWith(coder, c.input), c.expected);
        CBufferCoder expander;
        Bytes expanded;
        ASSERT_TRUE(ExpandWith(expander, c.expected, expanded));
        EXPECT_EQ(expanded, c.input);
    }
}

TEST(BufferCoder, SecondMessageCompressesAgainstTheFirst) {
    CBufferCoder coder;
    CBufferCoder expander;
    const Bytes message = Sequence(0x32);
    const Bytes first = CompressWith(coder, message);
    const Bytes second = CompressWith(coder, message);
    EXPECT_EQ(second, (Bytes{0x32, 0x00, 0x00, 0x00, 0xF7, 0xD1, 0x03}));

    Bytes expanded;
    ASSERT_TRUE(ExpandWith(expander, first, expanded));
    EXPECT_EQ(expanded, message);
    ASSERT_TRUE(ExpandWith(expander, second, expanded));
    EXPECT_EQ(expanded, message);

    // After a reset the same message is coded from scratch again.
    coder.Reset();
    EXPECT_EQ(CompressWith(coder, message), first);
}

TEST(BufferCoder, RandomMessagesRoundTripThroughPairedCoders) {
    std::mt19937 rng(1234);
    CBufferCoder compressor;
    CBufferCoder expander;
    for (int i = 0; i < 1000; ++i) {
        const size_t length = rng() % 400;
        const uint32_t alphabet = 1 + rng() % 255;  // small alphabets give long matches
        Bytes message(length);
        for (auto& b : message) b = static_cast<uint8_t>(rng() % alphabet);
        const Bytes packed = CompressWith(compressor, message);
        Bytes expanded;
        ASSERT_TRUE(ExpandWith(expander, packed, expanded)) << "message " << i;
        ASSERT_EQ(expanded, message) << "message " << i;
    }
}

// Each message in a heap block of exactly its size, so that the address
// sanitizer sees any read past its end: short messages of few distinct bytes
// with some noise end in every mix of literals, flag bytes and
// back-references.
TEST(BufferCoder, ExpanderReadsNothingPastTheMessage) {
    std::mt19937 rng(5);
    CBufferCoder compressor;
    CBufferCoder expander;
    for (int i = 0; i < 50000; ++i) {
        Bytes message(16 + rng() % 80);
        const uint32_t alphabet = 1 + rng() % 6;
        for (auto& b : message) b = static_cast<uint8_t>(rng() % 4 == 0 ? rng() : rng() % alphabet);
        const Bytes packed = CompressWith(compressor, message);
        const auto exact = std::make_unique<uint8_t[]>(packed.size());
        std::copy(packed.begin(), packed.end(), exact.get());
        CFixedByteStream in(exact.get(), packed.size());
        CMemoryByteStream out;
        ASSERT_TRUE(expander.Decompress(in, out)) << "message " << i;
        ASSERT_EQ(out.GetBytes(), message) << "message " << i;
    }
}

TEST(BufferCoder, CorpusFilesAndTheirCutsRoundTrip) {
    const char* files[] = {"canterbury/alice29.txt", "canterbury/asyoulik.txt", "canterbury/lcet10.txt",
                           "canterbury/plrabn12.txt", "artificial/a.txt", "artificial/aaa.txt",
                           "artificial/alphabet.txt", "artificial/random.txt"};
    for (const char* name : files) {
        const Bytes data = ReadCorpus(name);
        std::vector<size_t> cuts = {0, 1, 2, 3, 225, 226, 797, 798, 1023, 1024, 1025, 2049, data.size()};
        for (size_t cut : cuts) {
            if (cut > data.size()) continue;
            const Bytes part(data.begin(), data.begin() + static_cast<ptrdiff_t>(cut));
            CBufferCoder compressor;
            CBufferCoder expander;
            const Bytes packed = CompressWith(compressor, part);
            EXPECT_LE(packed.size(), 2 * part.size() + 10);
            Bytes expanded;
            ASSERT_TRUE(ExpandWith(expander, packed, expanded)) << name << " cut " << cut;
            ASSERT_EQ(expanded, part) << name << " cut " << cut;
        }
    }
}

TEST(BufferCoder, RatioFollowsTheData) {
    struct Case {
        const char* name;
        double maxRatio;
    } cases[] = {
        {"artificial/aaa.txt", 0.02},       // 225-byte matches at distance 1
        {"artificial/alphabet.txt", 0.02},  // period-26 matches
        {"canterbury/alice29.txt", 0.75},
        // No repeats: literals cost 9 bits, so at most 9/8 of the input plus
        // the length and the last flag byte.
        {"artificial/random.txt", 9.0 / 8.0 + 0.001},
    };
    for (const auto& c : cases) {
        const Bytes data = ReadCorpus(c.name);
        CBufferCoder coder;
        const Bytes packed = CompressWith(coder, data);
        EXPECT_LE(static_cast<double>(packed.size()) / static_cast<double>(data.size()), c.maxRatio) << c.name;
    }
}

TEST(BufferCoder, ExpanderRefusesLengthsAboveItsCapWithoutAllocating) {
    // Claims 2 GB, holds a few bytes.
    Bytes message = {0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x41, 0x00, 0x42};
    CBufferCoder expander;
    CFixedByteStream in(message.data(), message.size());
    CMemoryByteStream out;
    EXPECT_FALSE(expander.Decompress(in, out));
    EXPECT_TRUE(in.IsShort());
    EXPECT_EQ(out.GetSize(), 0);
    EXPECT_LE(out.GetCapacity(), 64u);

    // A caller's own cap: a 100-byte message passes a 100-byte cap, not a 99-byte one.
    CBufferCoder compressor;
    const Bytes packed = CompressWith(compressor, Bytes(100, 'x'));
    Bytes expanded;
    CBufferCoder a;
    EXPECT_FALSE(ExpandWith(a, packed, expanded, 99));
    CBufferCoder b;
    EXPECT_TRUE(ExpandWith(b, packed, expanded, 100));
    EXPECT_EQ(expanded, Bytes(100, 'x'));
}

TEST(BufferCoder, TruncatedMessageIsRefused) {
    CBufferCoder compressor;
    const Bytes data = ReadCorpus("canterbury/alice29.txt");
    const Bytes part(data.begin(), data.begin() + 5000);
    const Bytes packed = CompressWith(compressor, part);
    for (size_t keep : {size_t(0), size_t(3), size_t(4), size_t(5), packed.size() / 2, packed.size() - 1}) {
        const Bytes cut(packed.begin(), packed.begin() + static_cast<ptrdiff_t>(keep));
        CBufferCoder expander;
        Bytes expanded;
        EXPECT_FALSE(ExpandWith(expander, cut, expanded)) << keep;
        EXPECT_TRUE(expanded.empty()) << keep;
    }
}

TEST(BufferCoder, ExpanderAcceptsTheLongestLengthAndTheWideDistance) {
    // Hand-made message: literal 'a', a back-reference of length 226 at d = 0,
    // 1400 literals, then a 12-bit distance code (d = 1378 + 5) copying 3 bytes.
    Bytes expected;
    CMemoryByteStream stream;
    CStreamWriteCursor w;
    ASSERT_TRUE(w.Attach(stream, 4096));
    const uint32_t total = 1 + 226 + 1400 + 3;
    w.WriteUInt32(total);
    w.WriteBits(0, 1);
    w.WriteByte('a');
    expected.push_back('a');
    w.WriteBits(0x3F, 6);  // 1 11111: length 99 + v
    w.WriteBits(127, 7);   // v = 127: length 226
    w.WriteBits(0x1C, 5);  // 0 0 1 1 1 (read order), then 1 bit
    w.WriteBits(0, 1);     // d = 0
    expected.insert(expected.end(), 226, 'a');
    for (int i = 0; i < 1400; ++i) {
        w.WriteBits(0, 1);
        w.WriteByte(static_cast<uint8_t>(i * 7));
        expected.push_back(static_cast<uint8_t>(i * 7));
    }
    w.WriteBits(0x3, 5);   // 1 1 1 0 0: length 3
    w.WriteBits(0x1, 2);   // 1 0: the 12-bit distance form
    w.WriteBits(5, 12);    // d = 1383: 1384 bytes back, modulo the 1024-byte window
    // The expander's window holds the last 1024 bytes, so the copy starts at
    // position (size - 1384) mod 1024 of the 1024-byte ring.
    {
        Bytes ring(1024, 0);
        for (size_t i = 0; i < expected.size(); ++i) ring[i % 1024] = expected[i];
        size_t pos = expected.size() % 1024;
        for (int i = 0; i < 3; ++i) {
            const uint8_t v = ring[(pos + 1024 * 2 - 1384) % 1024];
            expected.push_back(v);
            ring[pos] = v;
            pos = (pos + 1) % 1024;
        }
    }
    w.Flush();

    CBufferCoder expander;
    Bytes expanded;
    ASSERT_TRUE(ExpandWith(expander, stream.GetBytes(), expanded));
    EXPECT_EQ(expanded, expected);
}

// Back-references 1024 bytes back, in both distance forms, from just before
// and just after the message's 1024th byte: up to there one may reach into the
// window (what the messages before left), from there on only into the message
// itself. Each message ends on a run of literals.
// Every length code with every distance form, at its smallest and largest
// offset, from hand-laid tokens with 0 to 3 literals between them, in
// messages of about a hundred tokens whose last copy is sometimes cut by the
// message's length: each expands as a byte-at-a-time copy through a 1024-byte
// ring would. The tokens fall at every bit offset of their flag bytes, in the
// middle of a message and close to its end.
TEST(BufferCoder, EveryLengthAndDistanceCodeExpandsAsARingCopy) {
    struct Code {
        uint32_t bits;  // in read order, least significant first
        unsigned count;
        unsigned extra;
        uint32_t base;
    };
    // After the leading 1 of a back-reference.
    const Code lengths[] = {{0x0, 2, 0, 2},  {0x2, 2, 0, 4},  {0x1, 4, 0, 3},   {0x9, 4, 3, 11}, {0x5, 3, 2, 7},
                            {0x3, 4, 0, 5},  {0xB, 4, 6, 35}, {0x7, 4, 0, 6},   {0xF, 5, 4, 19}, {0x1F, 5, 7, 99}};
    const Code distances[] = {{0x1C, 5, 1, 0},  {0x8, 4, 2, 2},  {0x4, 4, 2, 6},    {0x0, 4, 3, 10},  {0xC, 5, 4, 18},
                              {0x2, 3, 6, 34},  {0x6, 3, 8, 98}, {0x3, 2, 10, 354}, {0x1, 2, 12, 1378}};
    struct Token {
        const Code* length;
        uint32_t lengthOffset;
        const Code* distance;
        uint32_t distanceOffset;
    };
    std::vector<Token> tokens;
    for (const Code& l : lengths) {
        for (const uint32_t lo : {0u, (1u << l.extra) - 1}) {
            for (const Code& d : distances) {
                for (const uint32_t dof : {0u, (1u << d.extra) - 1}) tokens.push_back({&l, lo, &d, dof});
            }
        }
    }
    std::mt19937 rng(77);
    std::shuffle(tokens.begin(), tokens.end(), rng);
    // A fresh coder's window holds zeros; everything expanded follows it.
    Bytes history(1024, 0);
    CBufferCoder expander;
    size_t next = 0;
    while (next < tokens.size()) {
        const size_t start = history.size();
        const size_t end = std::min(tokens.size(), next + 80 + rng() % 40);
        CMemoryByteStream stream;
        CStreamWriteCursor w;
        ASSERT_TRUE(w.Attach(stream, 65536));
        w.WriteUInt32(0);
        for (; next < end; ++next) {
            for (uint32_t k = rng() % 4; k > 0; --k) {
                const auto b = static_cast<uint8_t>(rng());
                w.WriteBits(0, 1);
                w.WriteByte(b);
                history.push_back(b);
            }
            const Token& t = tokens[next];
            w.WriteBits(1, 1);
            w.WriteBits(t.length->bits, t.length->count);
            w.WriteBits(t.lengthOffset, t.length->extra);
            w.WriteBits(t.distance->bits, t.distance->count);
            w.WriteBits(t.distanceOffset, t.distance->extra);
            const uint32_t length = t.length->base + t.lengthOffset;
            const size_t back = (t.distance->base + t.distanceOffset) % 1024 + 1;
            for (uint32_t k = 0; k < length; ++k) history.push_back(history[history.size() - back]);
        }
        w.Flush();
        // The message may claim fewer bytes than its last copy gives.
        history.resize(history.size() - rng() % 3);
        Bytes message = stream.GetBytes();
        const auto n = static_cast<uint32_t>(history.size() - start);
        for (int i = 0; i < 4; ++i) message[static_cast<size_t>(i)] = static_cast<uint8_t>(n >> (8 * i));
        Bytes expanded;
        ASSERT_TRUE(ExpandWith(expander, message, expanded)) << "token " << next;
        ASSERT_EQ(expanded, Bytes(history.begin() + static_cast<ptrdiff_t>(start), history.end())) << "token " << next;
    }
}

TEST(BufferCoder, FarBackReferencesAroundTheFirstKibibyteOfAMessage) {
    for (const bool wideForm : {false, true}) {
        for (const uint32_t at : {1016u, 1023u, 1024u, 1025u, 1040u}) {
            for (const int length : {5, 16}) {
                SCOPED_TRACE(testing::Message() << "wide " << wideForm << " at " << at << " length " << length);
                std::mt19937 rng(at + static_cast<uint32_t>(length));
                // A fresh coder's window holds zeros; everything expanded
                // follows it.
                Bytes history(1024, 0);
                const auto literals = [&](CStreamWriteCursor& w, uint32_t count) {
                    for (uint32_t i = 0; i < count; ++i) {
                        const auto b = static_cast<uint8_t>(rng());
                        w.WriteBits(0, 1);
                        w.WriteByte(b);
                        history.push_back(b);
                    }
                };
                CBufferCoder expander;
                Bytes expanded;
                for (int message = 0; message < 2; ++message) {
                    const size_t start = history.size();
                    CMemoryByteStream stream;
                    CStreamWriteCursor w;
                    ASSERT_TRUE(w.Attach(stream, 8192));
                    const uint32_t after = 300 + rng() % 8;
                    w.WriteUInt32(message == 0 ? 1500 : at + static_cast<uint32_t>(length) + after);
                    if (message == 0) {
                        literals(w, 1500);
                    } else {
                        literals(w, at);
                        if (length == 5) {
                            w.WriteBits(0x7, 5);  // 1 1 1 0 0: length 5
                        } else {
                            w.WriteBits(0x13, 5);  // 1 1 0 0 1, then 3 bits: 11 + 5
                            w.WriteBits(5, 3);
                        }
                        // d = 1023 (1024 bytes back), or the same modulo the
                        // window in the 12-bit form.
                        if (wideForm) {
                            w.WriteBits(0x1, 2);
                            w.WriteBits(1023 + 1024 - 1378, 12);
                        } else {
                            w.WriteBits(0x3, 2);
                            w.WriteBits(1023 - 354, 10);
                        }
                        for (int i = 0; i < length; ++i) history.push_back(history[history.size() - 1024]);
                        literals(w, after);
                    }
                    w.Flush();
                    ASSERT_TRUE(ExpandWith(expander, stream.GetBytes(), expanded));
                    EXPECT_EQ(expanded, Bytes(history.begin() + static_cast<ptrdiff_t>(start), history.end()));
                }
            }
        }
    }
}

TEST(BufferCoder, CompressIntoAFixedStreamThatIsTooSmallFails) {
    Bytes input(100, 'q');
    uint8_t target[16] = {};
    CFixedByteStream in(input.data(), input.size());
    CFixedByteStream out(target, sizeof target);
    CBufferCoder coder;
    EXPECT_FALSE(coder.Compress(in, out));
    EXPECT_TRUE(out.IsShort());
    EXPECT_EQ(out.GetPosition(), 0);
}

// The compressor reserves room for the worst case in the output but writes
// only its message: the bytes of a fixed stream after the message keep
// their values, whatever the data and wherever the message ends.
TEST(BufferCoder, CompressWritesNothingPastItsMessage) {
    const Bytes text = ReadCorpus("canterbury/alice29.txt");
    const Bytes records = coder_corpus::GameRecords(20000, 8);
    Bytes periodic(9000);
    for (size_t i = 0; i < periodic.size(); ++i) periodic[i] = static_cast<uint8_t>("moor"[i % 4] + (i % 1500 == 0));
    std::vector<Bytes> inputs;
    for (size_t size : {1u, 5u, 300u, 2100u, 3100u, 3333u, 5000u, 20000u}) {
        inputs.emplace_back(text.begin(), text.begin() + static_cast<ptrdiff_t>(size));
        inputs.emplace_back(records.begin(), records.begin() + static_cast<ptrdiff_t>(std::min<size_t>(size, records.size())));
        inputs.emplace_back(periodic.begin(), periodic.begin() + static_cast<ptrdiff_t>(std::min<size_t>(size, periodic.size())));
    }
    CBufferCoder coder;
    for (Bytes& input : inputs) {
        Bytes target(2 * input.size() + 10 + 64, 0xA5);
        CFixedByteStream in(input.data(), input.size());
        CFixedByteStream out(target.data(), target.size());
        ASSERT_TRUE(coder.Compress(in, out));
        const size_t end = static_cast<size_t>(out.GetPosition());
        EXPECT_TRUE(std::all_of(target.begin() + static_cast<ptrdiff_t>(end), target.end(), [](uint8_t b) { return b == 0xA5; }))
            << input.size() << " bytes";
    }
}

TEST(BufferCoder, GarbageNeverCrashesTheExpander) {
    std::mt19937 rng(99);
    // Valid messages to mutate.
    CBufferCoder compressor;
    std::vector<Bytes> seeds;
    const Bytes text = ReadCorpus("canterbury/asyoulik.txt");
    for (int i = 0; i < 8; ++i) {
        const Bytes part(text.begin() + i * 3000, text.begin() + i * 3000 + 600);
        seeds.push_back(CompressWith(compressor, part));
    }
    CBufferCoder expander;
    for (int i = 0; i < 4000; ++i) {
        Bytes message;
        if (i % 2 == 0) {
            message = seeds[static_cast<size_t>(i / 2) % seeds.size()];
            const int flips = 1 + static_cast<int>(rng() % 8);
            for (int f = 0; f < flips; ++f) message[rng() % message.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
            if (rng() % 4 == 0) message.resize(rng() % message.size());
        } else {
            message.resize(rng() % 200);
            for (auto& b : message) b = static_cast<uint8_t>(rng());
            // Keep most claimed lengths small so the loop stays fast.
            if (message.size() >= 4 && rng() % 4 != 0) {
                message[2] = message[3] = 0;
                message[1] &= 0x0F;
            }
        }
        Bytes expanded;
        const bool ok = ExpandWith(expander, message, expanded, 1u << 20);
        if (ok) {
            ASSERT_GE(message.size(), 4u);
            const uint32_t n = uint32_t(message[0]) | uint32_t(message[1]) << 8 | uint32_t(message[2]) << 16 |
                               uint32_t(message[3]) << 24;
            ASSERT_EQ(expanded.size(), n);
        } else {
            ASSERT_TRUE(expanded.empty());
        }
    }
}

// The compressed bytes of seeded inputs are pinned: a link's run of messages
// through one coder that is never reset, the same messages each from a reset
// coder, long records and text, and the reference corpus files. The expander
// gives each input back through a paired coder.
TEST(BufferCoder, PinnedCorpusCompressesToTheSameBytes) {
    const std::vector<Bytes> messages = coder_corpus::Messages(600);
    struct Run {
        const char* name;
        std::vector<Bytes> inputs;
        bool resetEach;
        uint64_t expected;
    } runs[] = {
        {"link messages", messages, false, 0x895607c81b6c957cull},
        {"single messages", messages, true, 0x9d02ff7dfb453dcull},
        {"records", {coder_corpus::GameRecords(65536)}, true, 0x8b758f0ffbc22086ull},
        {"text", {coder_corpus::Text(65536)}, true, 0x215ce03ac3330245ull},
        {"repeating runs", RepeatingRuns(), false, 0x8d17bd7b4f469d09ull},
        {"corpus files",
         {ReadCorpus("canterbury/alice29.txt"), ReadCorpus("artificial/aaa.txt"), ReadCorpus("artificial/alphabet.txt"),
          ReadCorpus("artificial/random.txt")},
         true,
         0x85f5c77847a0b199ull},
        {"more corpus files",
         {ReadCorpus("canterbury/asyoulik.txt"), ReadCorpus("canterbury/lcet10.txt"), ReadCorpus("canterbury/plrabn12.txt"),
          ReadCorpus("artificial/a.txt")},
         true,
         0x95e9e3b55548a78aull},
        {"long link messages", LongMessages(), false, 0x385cd965aeabbd41ull},
        {"sparse pairs", SparsePairs(), false, 0xbd8f89fb14e9bf9cull},
    };
    for (const Run& run : runs) {
        CBufferCoder compressor;
        CBufferCoder expander;
        Fingerprint f;
        for (const Bytes& input : run.inputs) {
            if (run.resetEach) {
                compressor.Reset();
                expander.Reset();
            }
            const Bytes packed = CompressWith(compressor, input);
            f.Add(packed);
            Bytes expanded;
            ASSERT_TRUE(ExpandWith(expander, packed, expanded)) << run.name;
            ASSERT_EQ(expanded, input) << run.name;
        }
        EXPECT_EQ(f.Get(), run.expected) << run.name << ": 0x" << std::hex << f.Get();
    }
}

// A coder that expands messages between its compressions: an expansion moves
// the window on without chaining its bytes, so the next compression walks
// chain links that the long messages before it left at every window
// position, the one under the last byte of a message included.
TEST(BufferCoder, CompressionsBetweenExpansionsOnOneCoderArePinned) {
    std::mt19937 rng(3);
    CBufferCoder coder;
    CBufferCoder peer;
    Fingerprint f;
    for (uint32_t i = 0; i < 300; ++i) {
        const size_t length = rng() % 6000;
        const Bytes input = i % 2 ? coder_corpus::GameRecords(length, 3 + i) : coder_corpus::Text(length, 3 + i);
        if (i % 3 == 2) {
            // The peer's window is not this coder's, so the bytes differ
            // from the input; only the window they leave matters here.
            Bytes expanded;
            ASSERT_TRUE(ExpandWith(coder, CompressWith(peer, input), expanded));
        } else {
            f.Add(CompressWith(coder, input));
        }
    }
    EXPECT_EQ(f.Get(), 0xd5a349d4831b01b9ull) << "0x" << std::hex << f.Get();
}

// Link messages, empty ones among them, through a coder that expands a
// peer's message after every second one: an expansion overwrites the last
// byte of the message before it, and an empty compression between an
// expansion and the next message changes nothing, so the pairs chained
// before the expansion are walked as they are.
TEST(BufferCoder, ShortMessagesBetweenExpansionsArePinned) {
    const std::vector<Bytes> messages = coder_corpus::Messages(900, 5);
    CBufferCoder coder;
    CBufferCoder peer;
    Fingerprint f;
    for (size_t i = 0; i < messages.size(); ++i) {
        if (i % 3 == 1) {
            Bytes expanded;
            ASSERT_TRUE(ExpandWith(coder, CompressWith(peer, messages[i]), expanded));
        } else {
            f.Add(CompressWith(coder, messages[i]));
        }
    }
    EXPECT_EQ(f.Get(), 0x5cbec3a19d3ff749ull) << "0x" << std::hex << f.Get();
}

// A text and records cut into messages of one to three bytes through one
// coder, so that a pair across a message start lies within reach of nearly
// every byte: a match that cannot grow with its next byte may still grow onto
// a sequence that ends on such a pair, which the pairs' own links never list.
TEST(BufferCoder, MessagesOfAFewBytesArePinned) {
    const Bytes sources[] = {coder_corpus::Text(40000, 6), coder_corpus::GameRecords(16000, 2)};
    Fingerprint f;
    for (const Bytes& source : sources) {
        CBufferCoder compressor;
        CBufferCoder expander;
        size_t cut = 0;
        for (size_t at = 0; at < source.size(); ++cut) {
            const size_t length = std::min<size_t>(source.size() - at, 1 + cut % 3);
            const Bytes input(source.begin() + static_cast<ptrdiff_t>(at), source.begin() + static_cast<ptrdiff_t>(at + length));
            at += length;
            const Bytes packed = CompressWith(compressor, input);
            f.Add(packed);
            Bytes expanded;
            ASSERT_TRUE(ExpandWith(expander, packed, expanded));
            ASSERT_EQ(expanded, input);
        }
    }
    EXPECT_EQ(f.Get(), 0x6e46593c2b46a7e5ull) << "0x" << std::hex << f.Get();
}

// Long runs that repeat with a short period, through a coder that expands
// a peer's message after every second one: the links a run leaves in the
// last 1025 window positions are what the next compression's first bytes
// walk, whether the run began before them or not.
TEST(BufferCoder, LongRepeatingRunsBetweenExpansionsArePinned) {
    std::mt19937 rng(41);
    CBufferCoder coder;
    CBufferCoder peer;
    Fingerprint f;
    for (uint32_t i = 0; i < 240; ++i) {
        const uint32_t period = 1 + i % 120;
        Bytes input;
        for (uint32_t k = rng() % 40; k > 0; --k) input.push_back(static_cast<uint8_t>(rng()));
        Bytes pattern(period);
        for (auto& b : pattern) b = static_cast<uint8_t>(rng() % 5);
        const uint32_t length = 1500 + rng() % 6000;
        for (uint32_t k = 0; k < length; ++k) input.push_back(rng() % 400 == 0 ? static_cast<uint8_t>(rng()) : pattern[k % period]);
        for (uint32_t k = rng() % 40; k > 0; --k) input.push_back(static_cast<uint8_t>(rng()));
        if (i % 3 == 2) {
            Bytes expanded;
            ASSERT_TRUE(ExpandWith(coder, CompressWith(peer, input), expanded));
        } else {
            f.Add(CompressWith(coder, input));
        }
    }
    EXPECT_EQ(f.Get(), 0x8039f4b0ba89e967ull) << "0x" << std::hex << f.Get();
}

// The expander's output for damaged and random messages, failures included,
// through one expander whose window carries over from message to message:
// wide distances, lengths cut short by the end of a message and breaks in
// the middle of a token all give the same bytes as before.
TEST(BufferCoder, DamagedMessagesExpandToPinnedBytes) {
    std::mt19937 rng(4321);
    CBufferCoder compressor;
    std::vector<Bytes> seeds;
    for (const Bytes& m : coder_corpus::Messages(64, 11)) seeds.push_back(CompressWith(compressor, m));
    CBufferCoder expander;
    Fingerprint f;
    for (int i = 0; i < 3000; ++i) {
        Bytes message = seeds[static_cast<size_t>(i) % seeds.size()];
        if (i % 3 == 0) {
            message.resize(4 + rng() % 64);
            for (size_t k = 4; k < message.size(); ++k) message[k] = static_cast<uint8_t>(rng());
            message[0] = static_cast<uint8_t>(rng());
            message[1] = static_cast<uint8_t>(rng() % 4);
            message[2] = message[3] = 0;
        } else if (message.size() > 4) {
            const int flips = 1 + static_cast<int>(rng() % 6);
            for (int k = 0; k < flips; ++k) {
                message[4 + rng() % (message.size() - 4)] ^= static_cast<uint8_t>(1u << (rng() % 8));
            }
            if (rng() % 3 == 0) message.resize(4 + rng() % (message.size() - 3));
        }
        Bytes expanded;
        const bool ok = ExpandWith(expander, message, expanded, 1u << 16);
        f.Add(Bytes{static_cast<uint8_t>(ok)});
        f.Add(expanded);
    }
    // A clean message after all that still expands against the carried window.
    Bytes expanded;
    ASSERT_TRUE(ExpandWith(expander, seeds[0], expanded));
    f.Add(expanded);
    EXPECT_EQ(f.Get(), 0xb431be08c5b1689aull) << "0x" << std::hex << f.Get();
}

// Each reset moves the coder's stream clock on by a fixed step, so enough
// resets bring it round to every part of its range, the wrap included. A
// coder that compresses for the first time there, and whose clock then
// wraps within the message, must produce what a new coder does: text whose
// pairs were chained before the wrap, then bytes whose pairs were never
// chained before it.
TEST(BufferCoder, FirstCompressionAfterManyResetsMatchesANewCoder) {
    const Bytes text = ReadCorpus("canterbury/alice29.txt");
    Bytes first(text.begin(), text.begin() + 66000);
    std::mt19937 random(7);
    for (int i = 0; i < 3000; ++i) first.push_back(static_cast<uint8_t>(128 + random() % 128));
    const Bytes second(text.begin() + 66000, text.begin() + 70000);
    CBufferCoder fresh;
    const Bytes wantFirst = CompressWith(fresh, first);
    const Bytes wantSecond = CompressWith(fresh, second);
    for (const int resets : {1, 64510, 64511, 65534, 65535}) {
        auto coder = std::make_unique<CBufferCoder>();
        for (int i = 0; i < resets; ++i) coder->Reset();
        EXPECT_EQ(CompressWith(*coder, first), wantFirst) << resets << " resets";
        EXPECT_EQ(CompressWith(*coder, second), wantSecond) << resets << " resets";
    }
}

namespace {

// A piece of a block's bytes from place 850 on (from and count count from
// there), copied to distance bytes before it; the bytes on either side of
// the copy differ from those around the piece.
struct SPlant {
    int distance;
    int from;
    int count;
};

// Four messages of random bytes, each followed by one random block of 900
// bytes per scenario with its plants, compressed by one coder: the
// fingerprint of what it wrote (each message expands back).
uint64_t PlantedFingerprint(const std::vector<std::vector<SPlant>>& scenarios, uint32_t seed) {
    std::mt19937 rng(seed);
    CBufferCoder compressor;
    CBufferCoder expander;
    Fingerprint f;
    for (int round = 0; round < 4; ++round) {
        Bytes input(2100 + rng() % 100);
        for (auto& b : input) b = static_cast<uint8_t>(rng());
        for (const auto& plants : scenarios) {
            Bytes block(900);
            for (auto& b : block) b = static_cast<uint8_t>(rng());
            constexpr int kAt = 850;
            for (const SPlant& p : plants) {
                const auto to = [&](int k) -> uint8_t& { return block[static_cast<size_t>(kAt - p.distance + k)]; };
                const auto from = [&](int k) { return block[static_cast<size_t>(kAt + k)]; };
                for (int k = p.from; k < p.from + p.count; ++k) to(k) = from(k);
                if (p.from > 0) to(p.from - 1) = static_cast<uint8_t>(from(p.from - 1) ^ 0x5A);
                to(p.from + p.count) = static_cast<uint8_t>(from(p.from + p.count) ^ 0x5A);
            }
            input.insert(input.end(), block.begin(), block.end());
        }
        const Bytes packed = CompressWith(compressor, input);
        f.Add(packed);
        Bytes expanded;
        EXPECT_TRUE(ExpandWith(expander, packed, expanded));
        EXPECT_EQ(expanded, input);
    }
    return f.Get();
}

} // namespace

// Sequences planted at chosen distances before a copy of them, far into a
// message of random bytes: each planted copy repeats the sequence's first
// few bytes, then differs. The token at the copy takes the copy that agrees
// on the most bytes, the nearest of those that agree on as many, whether it
// is the first place its three bytes were seen before it or lies behind
// several, 797 bytes back at most; agreements around 7 and 8 bytes and
// places just within and just out of reach are among them.
TEST(BufferCoder, TokensTakeTheLongestAgreementNearestFirstArePinned) {
    const std::vector<std::vector<SPlant>> scenarios = {
        {{40, 0, 3}, {90, 0, 5}},
        {{40, 0, 6}, {90, 0, 6}},
        {{40, 0, 7}, {90, 0, 8}},
        {{40, 0, 8}, {90, 0, 7}},
        {{40, 0, 8}, {90, 0, 8}, {150, 0, 9}},
        {{40, 0, 3}, {300, 0, 4}, {797, 0, 9}},
        {{40, 0, 3}, {300, 0, 4}, {798, 0, 9}},
        {{50, 0, 2}, {100, 0, 7}, {500, 0, 7}, {797, 0, 20}},
        {{100, 0, 12}, {200, 0, 12}, {700, 0, 30}},
        {{60, 0, 5}, {120, 0, 5}, {180, 0, 6}, {240, 0, 6}, {300, 0, 7}, {360, 0, 4}},
        {{45, 0, 4}, {796, 0, 6}, {797, 0, 6}},
    };
    const uint64_t f = PlantedFingerprint(scenarios, 71);
    EXPECT_EQ(f, 0x8304fd8c2dbb53d3ull) << "0x" << std::hex << f;
}

// Planted sequences again, now with pieces of the token's bytes on their own:
// a farther place can only take the token from the best so far if it agrees
// on one byte more, so it holds the three bytes that end there. Those bytes
// lie within reach only at the longer place (which is taken, also where it
// agrees on just that one byte more), only in a piece that is no copy of the
// token's start (so nothing longer is found), or not at all; and again
// after the token has grown at a nearer place.
TEST(BufferCoder, TokensGrowOnlyWhereTheBytesPastTheBestRecurWithinReachArePinned) {
    const std::vector<std::vector<SPlant>> scenarios = {
        {{40, 0, 4}, {90, 0, 5}, {797, 0, 12}},
        {{40, 0, 4}, {90, 0, 5}, {798, 0, 12}},
        {{40, 0, 4}, {90, 0, 5}, {300, 3, 3}, {798, 0, 12}},
        {{40, 0, 4}, {90, 0, 5}, {300, 3, 3}, {600, 0, 9}},
        {{40, 0, 3}, {60, 0, 4}, {120, 0, 6}, {797, 0, 10}},
        {{40, 0, 3}, {60, 0, 4}, {120, 0, 6}, {400, 0, 6}, {700, 4, 3}},
        {{40, 0, 3}, {60, 0, 4}, {120, 0, 6}, {500, 4, 3}, {798, 0, 10}},
        {{40, 0, 4}, {90, 0, 5}, {797, 0, 6}},
        {{40, 0, 3}, {60, 0, 4}, {120, 0, 6}, {700, 0, 7}},
    };
    const uint64_t f = PlantedFingerprint(scenarios, 83);
    EXPECT_EQ(f, 0xea6d5194faf7a219ull) << "0x" << std::hex << f;
}

// Stretches where pairs seldom come again within reach, letters drawn at
// random from 64 or from the whole byte range, between stretches of text
// and records: most tokens there are a pair alone, with from none to more
// than 16 literals between them, and the coder moves between those
// stretches and the others. The compressed bytes are pinned, nothing is
// written past a message, and each message expands back.
TEST(BufferCoder, SeldomRepeatingStretchesArePinned) {
    std::mt19937 rng(83);
    const Bytes text = coder_corpus::Text(60000, 9);
    const Bytes records = coder_corpus::GameRecords(60000, 9);
    CBufferCoder compressor;
    CBufferCoder expander;
    Fingerprint f;
    for (size_t size : {9000u, 10300u, 12500u, 40000u, 70000u}) {
        Bytes input;
        while (input.size() < size) {
            const size_t length = 300 + rng() % 5000;
            switch (rng() % 4) {
            case 0:
                for (size_t k = 0; k < length; ++k) input.push_back(static_cast<uint8_t>('0' + rng() % 64));
                break;
            case 1:
                for (size_t k = 0; k < length; ++k) input.push_back(static_cast<uint8_t>(rng()));
                break;
            default: {
                const Bytes& from = rng() % 2 ? text : records;
                const size_t at = rng() % (from.size() - length);
                input.insert(input.end(), from.begin() + static_cast<ptrdiff_t>(at), from.begin() + static_cast<ptrdiff_t>(at + length));
                break;
            }
            }
        }
        input.resize(size);
        Bytes target(2 * input.size() + 10 + 64, 0xA5);
        CFixedByteStream in(input.data(), input.size());
        CFixedByteStream out(target.data(), target.size());
        ASSERT_TRUE(compressor.Compress(in, out));
        const size_t end = static_cast<size_t>(out.GetPosition());
        EXPECT_TRUE(std::all_of(target.begin() + static_cast<ptrdiff_t>(end), target.end(), [](uint8_t b) { return b == 0xA5; }))
            << input.size() << " bytes";
        const Bytes packed(target.begin(), target.begin() + static_cast<ptrdiff_t>(end));
        f.Add(packed);
        Bytes expanded;
        ASSERT_TRUE(ExpandWith(expander, packed, expanded));
        ASSERT_EQ(expanded, input);
    }
    EXPECT_EQ(f.Get(), 0x34535330d862db48ull) << "0x" << std::hex << f.Get();
}

// A reset leaves on the chains only the message's own pairs and, at window
// position 0, the reset's zero byte before the message's first: a pair no
// compression chained. Messages right after a reset (on a coder that
// compressed and expanded before) repeat that pair, with more of the
// message's first bytes after it, at places within and out of its reach;
// from small alphabets, so that later in the message sequences grow along
// their chains too. Each expands back on a new coder.
TEST(BufferCoder, MessagesRightAfterAResetThatRepeatTheirStartArePinned) {
    std::mt19937 rng(52);
    CBufferCoder compressor;
    CBufferCoder peer;
    Fingerprint f;
    for (int round = 0; round < 40; ++round) {
        Bytes before(300 + rng() % 1500);
        for (auto& b : before) b = static_cast<uint8_t>(rng());
        CompressWith(compressor, before);
        Bytes expanded;
        ASSERT_TRUE(ExpandWith(compressor, CompressWith(peer, before), expanded));
        compressor.Reset();

        const uint32_t alphabet = 2 + static_cast<uint32_t>(round) % 24;
        Bytes input(1200 + rng() % 1800);
        for (auto& b : input) b = static_cast<uint8_t>('a' + rng() % alphabet);
        for (int plant = 0; plant < 6; ++plant) {
            const size_t at = 2 + rng() % 900;
            const size_t count = 1 + rng() % 12;
            input[at] = 0;
            for (size_t k = 0; k < count && at + 1 + k < input.size(); ++k) input[at + 1 + k] = input[k];
        }
        const Bytes packed = CompressWith(compressor, input);
        f.Add(packed);
        CBufferCoder expander;
        ASSERT_TRUE(ExpandWith(expander, packed, expanded));
        ASSERT_EQ(expanded, input);
    }
    EXPECT_EQ(f.Get(), 0x83017e510edd5019ull) << "0x" << std::hex << f.Get();
}
