#include "core/buffer_coder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Writes tokens straight into the output buffer, which the compressor sized
// for the worst case before it starts: bits fill a flag byte from its least
// significant bit upward; when a bit does not fit, the next output byte is
// reserved as the new flag byte, so raw bytes written in between sit behind
// the flag byte that was current when they were written. Nothing is written
// past the message's last byte.
class CBufferCoder::CTokenWriter {
public:
    explicit CTokenWriter(uint8_t* out) : m_out(out) {}

    // Every method reads the writer's state into locals first and stores it
    // back last: a byte stored into the output may, for the compiler, land on
    // the writer itself, so members read after a store are read again from
    // memory, each waiting for the store before it.

    // value holds n bits (at most 25), nothing above them.
    void Bits(uint32_t value, unsigned n) {
        const unsigned count = m_count;
        const uint32_t bits = m_bits;
        if (count + n <= 8) {
            m_bits = bits | value << count;
            m_count = count + n;
            return;
        }
        uint8_t* out = m_out;
        // The current flag byte is filled; the rest goes to new flag bytes,
        // which follow each other since no raw byte comes between them.
        *m_flag = static_cast<uint8_t>(bits | value << count);
        const unsigned free = 8 - count;
        value >>= free;
        n -= free;
        while (n > 8) {
            *out++ = static_cast<uint8_t>(value);
            value >>= 8;
            n -= 8;
        }
        m_flag = out++;
        m_out = out;
        m_bits = value;
        m_count = n;
    }
    void Literal(uint8_t value) {
        uint8_t* out = m_out;
        uint8_t* flag = m_flag;
        uint32_t bits = m_bits;
        unsigned count = m_count;
        // Without branches: a full flag byte is stored and the next output
        // byte reserved in its place.
        const bool full = count == 8;
        *flag = static_cast<uint8_t>(bits);
        flag = full ? out : flag;
        out += full;
        bits = full ? 0 : bits;
        count = (full ? 0 : count) + 1;  // its 0 bit
        *out++ = value;
        m_out = out;
        m_flag = flag;
        m_bits = bits;
        m_count = count;
    }
    // count literals from p on. room: the message certainly goes on for 8
    // more bytes after them, and the input after p + count: a few literals
    // are then copied 8 at a time, the bytes past them written again later.
    void Literals(const uint8_t* p, size_t count, bool room) {
        uint8_t* out = m_out;
        uint8_t* flag = m_flag;
        uint32_t bits = m_bits;
        unsigned used = m_count;
        const auto copy = [room](uint8_t* to, const uint8_t* from, size_t n) {
            if (room) {
                std::memcpy(to, from, 8);
            } else {
                for (size_t i = 0; i < n; ++i) to[i] = from[i];
            }
        };
        // Their 0 bits fill the current flag byte first.
        if (used < 8 && count > 0) {
            const size_t take = std::min<size_t>(count, 8 - used);
            copy(out, p, take);
            out += take;
            p += take;
            count -= take;
            used += static_cast<unsigned>(take);
        }
        // Then whole groups: a new flag byte of eight 0 bits and 8 literals.
        for (; count >= 8; count -= 8, p += 8, out += 9) {
            *flag = static_cast<uint8_t>(bits);
            flag = out;
            bits = 0;
            std::memcpy(out + 1, p, 8);
        }
        if (count > 0) {
            *flag = static_cast<uint8_t>(bits);
            flag = out++;
            bits = 0;
            copy(out, p, count);
            out += count;
            used = static_cast<unsigned>(count);
        }
        m_out = out;
        m_flag = flag;
        m_bits = bits;
        m_count = used;
    }
    // count (at most 15) literals from p on, without branches, where the
    // message certainly goes on for 26 more bytes: the bytes are copied 8 at
    // a time around the flag bytes they may need (two at most), and the
    // bytes stored past them are written again later.
    void ShortLiterals(const uint8_t* p, size_t count) {
        uint8_t* const out = m_out;
        uint8_t* const flag = m_flag;
        const uint32_t bits = m_bits;
        const size_t used = m_count;
        // Stored first: before the first bit the flag byte is the first
        // output byte, which the copies then write again.
        *flag = static_cast<uint8_t>(bits);
        // Their 0 bits fill the current flag byte first; the rest follow
        // new flag bytes, 8 to each.
        const size_t take = std::min(count, 8 - used);
        std::memcpy(out, p, 8);
        std::memcpy(out + take + 1, p + take, 8);
        std::memcpy(out + take + 10, p + take + 8, 8);
        out[take] = 0;
        out[take + 9] = 0;
        const size_t rest = count - take;
        const size_t added = (rest + 7) >> 3;
        const size_t fresh = size_t{0} - (added != 0);
        // The last new flag byte's offset from the current one. With no new
        // flag byte it lies before the output, which the mask then drops: it
        // stays an offset, never a pointer.
        const ptrdiff_t last = (out - flag) + static_cast<ptrdiff_t>(take + 9 * added) - 9;
        m_flag = flag + (last & static_cast<ptrdiff_t>(fresh));
        const size_t kept = used + count;
        m_count = static_cast<unsigned>(kept ^ ((kept ^ (rest + 8 - 8 * added)) & fresh));
        m_bits = bits & ~static_cast<uint32_t>(fresh);
        m_out = out + count + added;
    }
    void Match(int length, int distanceCode) {
        const Code& l = kCodes.length[length];
        const Code& d = kCodes.distance[distanceCode];
        Bits(l.value | d.value << l.bits, l.bits + d.bits);
    }
    // The same, without branches, for a token after which the message
    // certainly goes on for 4 more bytes: the bits that spill out of the
    // current flag byte are stored as one 4-byte word, whose bytes past the
    // token are written again later. The current flag byte is stored too,
    // so that Literal and Bits may follow.
    void MatchWithRoom(size_t length, size_t distanceCode) {
        const Code& l = kCodes.length[length];
        const Code& d = kCodes.distance[distanceCode];
        uint8_t* const out = m_out;
        uint8_t* const flag = m_flag;
        const unsigned count = m_count;
        const uint64_t value = l.value | uint64_t{d.value} << l.bits;
        const unsigned total = count + l.bits + d.bits;
        const uint64_t bits = m_bits | value << count;
        *flag = static_cast<uint8_t>(bits);
        const uint32_t spill = static_cast<uint32_t>(bits >> 8);
        std::memcpy(out, &spill, sizeof spill);
        // New flag bytes: the last of them is the current one.
        const unsigned added = (total - 1) >> 3;
        m_flag = added != 0 ? out + added - 1 : flag;
        m_out = out + added;
        m_bits = static_cast<uint32_t>(bits >> (8 * added));
        m_count = total - 8 * added;
    }
    // Stores the pending flag byte, if any; the end of the written bytes.
    uint8_t* Finish() {
        if (m_flag != m_out) *m_flag = static_cast<uint8_t>(m_bits);
        return m_out;
    }

private:
    uint8_t* m_out;
    // Before the first bit there is no flag byte: a full count makes the
    // first bit reserve it, and until then the byte stored as the flag byte
    // is the first output byte, which the first token writes again. A flag
    // byte, once reserved, always lies before m_out. (No pointer into the
    // writer itself: the compiler can then keep a writer that is not passed
    // on in registers.)
    uint8_t* m_flag = m_out;
    uint32_t m_bits = 0;
    unsigned m_count = 8;
};

CBufferCoder::CBufferCoder() {
    std::memset(m_window, 0, sizeof m_window);
    for (auto& link : m_links) link = kNoLink;
    for (auto& link : m_tripleLinks) link = kWindowSize;
    Reset();
}

void CBufferCoder::Reset() {
    // Nothing chained before the reset is within reach of the times after it.
    m_time += 1u << 16;
    MarkBoundary();
    m_resetAt = m_boundaries;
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

namespace {

// Far entries are aged so that time differences never wrap: every entry
// stays within 2^25 of the current time.
constexpr uint32_t kAgeEvery = 1u << 24;

// Longest repeating period whose runs the compressor chains in bulk (a
// match is at most 225 bytes, so longer periods never repeat twice in one).
constexpr int kRepeatPeriod = 112;
// Positions the bulk chaining copies at a time.
constexpr int kRepeatBlock = 64;
// Positions the bulk chaining past a message's first 2048 bytes copies at a
// time: a whole token of the longest length in one copy per table.
constexpr int kPatternBlock = 224;
// How far ahead of a token the compressor chains the positions in one go.
constexpr size_t kChainAhead = 128;
// Input left from which on the rest certainly takes 41 bytes or more (a
// token or literal covers at most 225 bytes and takes 9 bits or more).
constexpr size_t kSparseRoom = 8 * CBufferCoder::kWindowSize;

// The table of last times holds one entry per byte pair, then one per hash of
// three bytes.
constexpr size_t kPairs = size_t{1} << 16;
// A pair's entry: the two bytes as they lie in memory, so that the chaining
// loops take it straight from a little-endian load.
constexpr uint32_t PairIndex(uint32_t b, uint32_t c) { return c << 8 | b; }
constexpr int kTripleBits = 13;
constexpr size_t kLastEntries = kPairs + (size_t{1} << kTripleBits);

// Of the three bytes b | c << 8 | d << 16.
// The multiplier's low byte is 0, so that the top byte of v drops out of
// the product and a word loaded from the first of the three bytes needs no
// mask.
constexpr uint32_t kTripleMultiplier = 2654435761u << 8;
inline uint32_t TripleHash(uint32_t v) { return (v * kTripleMultiplier) >> (32 - kTripleBits); }

inline uint32_t TripleHash(const uint8_t* p) {
    return TripleHash(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16);
}

} // namespace

void CBufferCoder::StoreBytes(int position, const uint8_t* bytes, size_t count) {
    while (count > 0) {
        const size_t part = std::min(count, static_cast<size_t>(kWindowSize - position));
        std::memcpy(m_window + position, bytes, part);
        std::memcpy(m_window + position + kWindowSize, bytes, part);
        bytes += part;
        count -= part;
        position = 0;
    }
}

bool CBufferCoder::EndWithin(uint32_t pair, uint32_t time) const {
    for (int k = 1; k <= m_ends; ++k) {
        const int at = (m_endNext - k + kEnds) % kEnds;
        if (time - m_endTimes[at] > static_cast<uint32_t>(kMaxDistance)) return false;
        // The oldest starts kept may not be the oldest within reach.
        if (m_endPairs[at] == pair || k == kEnds) return true;
    }
    return false;
}

void CBufferCoder::AgeLastPairs() {
    for (size_t k = 0; k < kLastEntries; ++k) {
        uint32_t& t = m_lastPair[k];
        if (m_time - t > kAgeEvery) t = m_time - kAgeEvery;
    }
    m_agedAt = m_time;
}

namespace {

// How many of the bytes at a and b agree, at most cap; both may be read up
// to a + cap.
inline size_t MatchLength(const uint8_t* a, const uint8_t* b, size_t cap) {
    size_t k = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; k + 8 <= cap; k += 8) {
            uint64_t x;
            uint64_t y;
            std::memcpy(&x, a + k, 8);
            std::memcpy(&y, b + k, 8);
            if (x != y) return k + static_cast<size_t>(std::countr_zero(x ^ y)) / 8;
        }
    }
    while (k < cap && a[k] == b[k]) ++k;
    return k;
}

// Of the 16 pair links from links on, a bit for each that is 1 to 797 (its
// pair was chained within reach), the first link's the lowest.
inline uint32_t NearLinks16(const uint16_t* links) {
#if defined(__SSE2__)
    // Signed 16-bit compares: a link less one, moved by half the range, is
    // below 797 moved the same way just when the link is 1 to 797.
    __m128i a;
    __m128i b;
    std::memcpy(&a, links, sizeof a);
    std::memcpy(&b, links + 8, sizeof b);
    const __m128i shift = _mm_set1_epi16(0x7FFF);
    const __m128i limit = _mm_set1_epi16(static_cast<int16_t>(0x8000 + CBufferCoder::kMaxDistance));
    const __m128i nearA = _mm_cmplt_epi16(_mm_add_epi16(a, shift), limit);
    const __m128i nearB = _mm_cmplt_epi16(_mm_add_epi16(b, shift), limit);
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(nearA, nearB)));
#else
    uint32_t bits = 0;
    for (int i = 0; i < 16; ++i) {
        const uint32_t back = links[i];
        bits |= static_cast<uint32_t>(back != 0 && back <= CBufferCoder::kMaxDistance) << i;
    }
    return bits;
#endif
}

// NearLinks16 for the 16 pair links from window slot m on, which wrap past
// the window's end.
inline uint32_t NearLinksAt(const uint16_t* pairLink, int m) {
    if (m + 16 <= CBufferCoder::kWindowSize) return NearLinks16(pairLink + m);
    uint16_t wrapped[16];
    const int part = CBufferCoder::kWindowSize - m;
    std::memcpy(wrapped, pairLink + m, sizeof(uint16_t) * static_cast<size_t>(part));
    std::memcpy(wrapped + part, pairLink, sizeof(uint16_t) * static_cast<size_t>(16 - part));
    return NearLinks16(wrapped);
}

// Copies count entries between tables that do not overlap, 32 bytes at a
// time: the copies of a run's links are a few hundred bytes from unrelated
// alignments, where a string-move instruction starts slowly. The last copy
// ends at the end and may cover bytes already copied: since the tables do
// not overlap, those get the same values again, and no copy is left to a
// byte loop.
template <typename T>
inline void CopyEntries(T* to, const T* from, size_t count) {
    auto* d = reinterpret_cast<uint8_t*>(to);
    const auto* s = reinterpret_cast<const uint8_t*>(from);
    const size_t bytes = count * sizeof(T);
    if (bytes >= 32) {
        for (size_t i = 0; i + 32 < bytes; i += 32) std::memcpy(d + i, s + i, 32);
        std::memcpy(d + bytes - 32, s + bytes - 32, 32);
    } else if (bytes >= 8) {
        for (size_t i = 0; i + 8 < bytes; i += 8) std::memcpy(d + i, s + i, 8);
        std::memcpy(d + bytes - 8, s + bytes - 8, 8);
    } else {
        for (size_t i = 0; i < bytes; ++i) d[i] = s[i];
    }
}

// The tables a compression chains its positions in.
struct ChainTables {
    int32_t* link;
    int32_t* head;
    uint32_t* lastPair;
    uint16_t* pairLink;
    uint16_t* tripleLink;
};

// Chains the pair starts [from, to) of src, each with the two bytes after
// it in the input (to + 3 bytes or more lie there, n in all): the hash
// chain's head, and its link with kLinks, the pair's own link and the
// three-byte link. Pair start from sits at window position m and is chained
// at time t. Every table pointer and counter is a local of its own, so that
// the stores into the tables, which the compiler cannot tell apart from the
// variables of the caller, do not make it read them again for every
// position.
template <bool kLinks>
inline void ChainWords(const ChainTables& tables, const uint8_t* src, size_t n, size_t from, size_t to, int m, uint32_t t) {
    int32_t* const link = tables.link;
    int32_t* const head = tables.head;
    uint32_t* const lastPair = tables.lastPair;
    uint16_t* const pairLink = tables.pairLink;
    uint16_t* const tripleLink = tables.tripleLink;
    // The three-byte entries follow the pair entries; a pointer of their
    // own spares the offset in every address.
    uint32_t* const lastTriple = lastPair + kPairs;
    // Up to the window's end at a time, so that the window position is the
    // loop's counter and needs no wrapping.
    while (from < to) {
        const int end = m + static_cast<int>(std::min(to - from, static_cast<size_t>(CBufferCoder::kWindowSize - m)));
        const uint8_t* s = src + from;
        // Time of the pair start at window position i.
        const uint32_t timeBase = t - static_cast<uint32_t>(m);
        int i = m;
#if defined(__SSE2__)
        if constexpr (!kLinks) {
            // Eight positions at a time while 16 bytes can be read: their
            // pair hashes are worked out side by side, the table entries
            // read and written one position after the other (a pair or hash
            // that comes twice among the eight reads the time its first one
            // wrote), and the links taken from the entries side by side.
            const size_t left = n - from;
            const __m128i zero = _mm_setzero_si128();
            const __m128i step = _mm_set_epi32(3, 2, 1, 0);
            const __m128i four = _mm_set1_epi32(4);
            const __m128i pairFar = _mm_set1_epi16(CBufferCoder::kWindowSize - 1);
            const __m128i reach = _mm_set1_epi16(CBufferCoder::kWindowSize);
            // The eight distances back, packed to 16 bits with signed
            // saturation: those below 1024 stay as they are, and every
            // other one (up to 2^32 - 1) becomes 32767 or 32768, still
            // 1024 or more as an unsigned 16-bit number.
            const auto packed = [](__m128i time0, __m128i time4, const uint32_t* last) {
                const __m128i back0 = _mm_sub_epi32(time0, _mm_load_si128(reinterpret_cast<const __m128i*>(last)));
                const __m128i back4 = _mm_sub_epi32(time4, _mm_load_si128(reinterpret_cast<const __m128i*>(last + 4)));
                return _mm_packs_epi32(back0, back4);
            };
            // The entries are read through pointers equal to the tables'
            // that the compiler cannot tell are: it then addresses each read
            // and each write from a base of its own, rather than working
            // out one address for both, which costs an instruction per
            // entry and holds the chaining back by about a twentieth.
            const uint32_t* pairFrom = lastPair;
            const uint32_t* tripleFrom = lastTriple;
            asm("" : "+r"(pairFrom), "+r"(tripleFrom));
            // The last start of eight: all eight lie before end, and the 16
            // bytes read within the input.
            const int last = m + std::min(end - m - 8, static_cast<int>(std::min<size_t>(left, 2 * CBufferCoder::kWindowSize)) - 16);
            for (; i <= last; i += 8, s += 8) {
                // A vector load: a copy into a vector variable is split by
                // the compiler into halves that go through the stack.
                const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
                // Each position's pair as it lies in memory, b | c << 8,
                // and its hash, c ^ b << 2.
                const __m128i pairs = _mm_unpacklo_epi8(x, _mm_srli_si128(x, 1));
                alignas(16) uint16_t hashes[8];
                _mm_store_si128(reinterpret_cast<__m128i*>(hashes), _mm_xor_si128(_mm_srli_epi16(_mm_slli_epi16(pairs, 8), 6), _mm_srli_epi16(pairs, 8)));
                alignas(16) uint32_t pairTimes[8];
                alignas(16) uint32_t tripleTimes[8];
                const uint32_t time = timeBase + static_cast<uint32_t>(i);
#pragma GCC unroll 8
                for (int k = 0; k < 8; ++k) {
                    head[hashes[k]] = i + k;
                    uint16_t pair;
                    std::memcpy(&pair, s + k, sizeof pair);
                    pairTimes[k] = pairFrom[pair];
                    lastPair[pair] = time + static_cast<uint32_t>(k);
                    // The three-byte hash from a word, one multiplication
                    // with its load (fewer operations than working out
                    // eight hashes side by side in 16-bit parts and taking
                    // each out of the vector).
                    uint32_t word;
                    std::memcpy(&word, s + k, sizeof word);
                    const uint32_t triple = TripleHash(word);
                    tripleTimes[k] = tripleFrom[triple];
                    lastTriple[triple] = time + static_cast<uint32_t>(k);
                }
                const __m128i t0 = _mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(time)), step);
                const __m128i t4 = _mm_add_epi32(t0, four);
                // A pair's link: 1 to 1023 as it is, else 0; three bytes':
                // at most 1024.
                const __m128i pairBack = packed(t0, t4, pairTimes);
                const __m128i pairLinks = _mm_and_si128(pairBack, _mm_cmpeq_epi16(_mm_subs_epu16(pairBack, pairFar), zero));
                const __m128i tripleLinks = _mm_sub_epi16(reach, _mm_subs_epu16(reach, packed(t0, t4, tripleTimes)));
                std::memcpy(pairLink + i, &pairLinks, sizeof pairLinks);
                std::memcpy(tripleLink + i, &tripleLinks, sizeof tripleLinks);
            }
        }
#endif
        // Two positions per pass: the loop's own count and test are then
        // paid once for both.
#pragma GCC unroll 2
        for (; i < end; ++i, ++s) {
            uint32_t bytes;
            std::memcpy(&bytes, s, sizeof bytes);
            const uint32_t b = bytes & 0xFF;
            const uint32_t c = (bytes >> 8) & 0xFF;
            const uint32_t hash = c ^ (b << 2);
            if constexpr (kLinks) {
                const int back = (i - head[hash]) & kMask;
                link[i] = back ? back : kNoLink;
            }
            head[hash] = i;
            const uint32_t time = timeBase + static_cast<uint32_t>(i);
            const uint32_t pair = bytes & 0xFFFF;
            const uint32_t pairBack = time - lastPair[pair];
            lastPair[pair] = time;
            pairLink[i] = static_cast<uint16_t>(pairBack < CBufferCoder::kWindowSize ? pairBack : 0);
            const uint32_t hash3 = TripleHash(bytes);
            const uint32_t tripleBack = time - lastTriple[hash3];
            lastTriple[hash3] = time;
            tripleLink[i] = static_cast<uint16_t>(std::min<uint32_t>(tripleBack, CBufferCoder::kWindowSize));
        }
        const size_t count = static_cast<size_t>(end - m);
        from += count;
        t += static_cast<uint32_t>(count);
        m = 0;
    }
}

} // namespace

// Codes the input from pair start first on, when every byte a token can
// reach lies in this input and every pair within reach was chained. The
// choices are those of the chain walk: a token starts with the nearest
// earlier occurrence of its pair within 797 bytes, and grows to the longest
// sequence found at 797 bytes or less, taken from its nearest occurrence.
// So the pair links give the nearest occurrence of the pair, and a longer
// sequence can only be one whose first three bytes agree too: those are
// found along chains of three-byte hashes, which skip the many occurrences
// of the pair alone. The bytes are read from the input itself.
//
// A token reads only the links of its own position and of positions before
// it, and a link once set never changes while its window position holds the
// same byte. So the positions are chained ahead of the tokens in blocks, in
// one loop without branches that depend on the data, and the tokens then
// only read links. Positions up to 226 ahead of a token leave every window
// position that its walk can reach (797 back) as it was. The hash chains are
// kept the same way, where a later input can read them; the window, which
// nothing reads before the next input, is brought up to date at the end
// from the last 1024 bytes.
void CBufferCoder::CodeFar(const uint8_t* src, size_t n, size_t first, int position, uint32_t time, CTokenWriter& out) {
    int32_t* const link = m_links;
    int32_t* const head = m_heads;
    uint32_t* const lastPair = m_lastPair.get();
    uint32_t* const lastTriple = lastPair + kPairs;
    uint16_t* const pairLink = m_pairLinks;
    uint16_t* const tripleLink = m_tripleLinks;
    // Pair start k sits at window position (base + k) and is chained at
    // time tBase + k (both wrap).
    const uint32_t base = static_cast<uint32_t>(position) - static_cast<uint32_t>(first);
    const uint32_t tBase = time - static_cast<uint32_t>(first);
    const auto slot = [base](size_t k) { return static_cast<int>((base + static_cast<uint32_t>(k)) & kMask); };

    // Three bytes from k on (k + 2 < n) enter their chain.
    const auto chainTriple = [&](size_t k) {
        const uint32_t hash = TripleHash(src + k);
        const uint32_t t = tBase + static_cast<uint32_t>(k);
        const uint32_t back = t - lastTriple[hash];
        lastTriple[hash] = t;
        tripleLink[slot(k)] = static_cast<uint16_t>(std::min<uint32_t>(back, kWindowSize));
    };
    // The 1024 starts before first enter the three-byte chains (first is at
    // least 2048 bytes into the input); older entries lie out of reach.
    for (size_t k = first - kWindowSize; k < first; ++k) chainTriple(k);

    // Chains the pair starts [from, to) (to < n): the hash chain, the pair's
    // own link and, where three bytes follow, the three-byte link. The
    // tables' entries only ever hold earlier times than from's.
    // The hash chains are read only by the inputs after this one, and
    // only at the last 1025 positions (every window position, that of the
    // last byte included: an expansion before the next compression leaves
    // it within reach): before those only the heads are kept.
    const size_t linksFrom = std::max(first, n > kWindowSize + 1 ? n - kWindowSize - 1 : size_t{0});
    size_t chained = first;
    const auto chainSpan = [&](size_t from, size_t to) {
        const uint32_t t0 = tBase + static_cast<uint32_t>(from);
        if (t0 - 1 - m_agedAt >= kAgeEvery) {
            m_time = t0 - 1;
            AgeLastPairs();
        }
        // bytes: b | c << 8 | d << 16, d only where three bytes follow k.
        const bool links = to > linksFrom;
        const auto one = [&](size_t k, uint32_t bytes, bool triple) {
            const uint32_t b = bytes & 0xFF;
            const uint32_t c = (bytes >> 8) & 0xFF;
            const uint32_t t = tBase + static_cast<uint32_t>(k);
            const int m = slot(k);
            const uint32_t hash = c ^ (b << 2);
            if (links && k >= linksFrom) {
                const int back = (m - head[hash]) & kMask;
                link[m] = back ? back : kNoLink;
            }
            head[hash] = m;
            const uint32_t pair = bytes & 0xFFFF;
            const uint32_t pairBack = t - lastPair[pair];
            lastPair[pair] = t;
            pairLink[m] = static_cast<uint16_t>(pairBack < kWindowSize ? pairBack : 0);
            if (triple) {
                const uint32_t hash3 = TripleHash(bytes);
                const uint32_t tripleBack = t - lastTriple[hash3];
                lastTriple[hash3] = t;
                tripleLink[m] = static_cast<uint16_t>(std::min<uint32_t>(tripleBack, kWindowSize));
            }
        };
        // Four bytes are read at a time where they lie in the input.
        const size_t words = std::max(from, std::min(to, n - 3));
        const ChainTables tables{link, head, lastPair, pairLink, tripleLink};
        const size_t split = std::clamp(linksFrom, from, words);
        ChainWords<false>(tables, src, n, from, split, slot(from), tBase + static_cast<uint32_t>(from));
        ChainWords<true>(tables, src, n, split, words, slot(split), tBase + static_cast<uint32_t>(split));
        for (size_t k = words; k < to; ++k) {
            const bool triple = k + 2 < n;
            one(k, uint32_t{src[k]} | uint32_t{src[k + 1]} << 8 | (triple ? uint32_t{src[k + 2]} << 16 : 0), triple);
        }
        chained = to;
    };
    // Where the bytes repeat with period distance, every byte from `from`
    // on equal to the one distance after it up to stop (a match of the bytes
    // [start, stop) from distance back gives from = start - distance, and a
    // match that follows one of the same distance keeps that one's from),
    // the pair starts from from + 2 * distance on, as long as their three
    // bytes lie inside the run, have the same earlier occurrences as those
    // one period back, shifted by a period (the period before each of them
    // holds the same bytes as the one before that): their links are those,
    // and of the table entries only the last period's survive. Chains them
    // so, from the first one not chained yet.
    // One period of a run's links, repeated to a block of whole periods (at
    // least kPatternBlock positions) plus one more period, so that a block
    // copied from any phase stays in phase; patternBase is the position of
    // its first entry, patternFrom and patternDistance the run's.
    int32_t patternLinks[kPatternBlock + 2 * kRepeatPeriod];
    uint16_t patternPairLinks[kPatternBlock + 2 * kRepeatPeriod];
    uint16_t patternTripleLinks[kPatternBlock + 2 * kRepeatPeriod];
    size_t patternFrom = 0;
    size_t patternDistance = 0;
    size_t patternBase = 0;
    const auto chainRepeats = [&](size_t from, size_t stop, size_t distance) {
        const size_t periodic = from + 2 * distance;
        const size_t periodicEnd = stop - 2;
        // One branch, nearly always taken, in place of three that depend on
        // the token.
        if ((distance > kRepeatPeriod) | (periodic + kRepeatBlock >= periodicEnd) | (chained >= periodicEnd)) [[likely]] return false;
        // The period copied has to hold hash chains where they are kept.
        if (periodicEnd > linksFrom && std::max(chained, periodic) < linksFrom + distance) return false;
        if (chained < periodic) chainSpan(chained, periodic);
        size_t k = chained;
        const int p = static_cast<int>(distance);
        const int block = (kPatternBlock + p - 1) / p * p;
        int m = slot(k);
        // The pattern of one run is the same for all its tokens: it is built
        // again only for another run, or where its links were not kept.
        if (from != patternFrom || distance != patternDistance || (patternBase < linksFrom && periodicEnd > linksFrom)) {
            for (int q = 0; q < p; ++q) {
                const int at = (m - p + q) & kMask;
                patternLinks[q] = link[at];
                patternPairLinks[q] = pairLink[at];
                patternTripleLinks[q] = tripleLink[at];
            }
            // Whole periods doubled in block copies.
            for (int filled = p; filled < block + p;) {
                const size_t count = static_cast<size_t>(std::min(filled, block + p - filled));
                CopyEntries(patternLinks + filled, patternLinks, count);
                CopyEntries(patternPairLinks + filled, patternPairLinks, count);
                CopyEntries(patternTripleLinks + filled, patternTripleLinks, count);
                filled += static_cast<int>(count);
            }
            patternFrom = from;
            patternDistance = distance;
            patternBase = k - distance;
        }
        // From any phase q the pattern holds at least a block; copies stop at
        // the end of the window too.
        size_t q = (k - patternBase) % distance;
        while (k < periodicEnd) {
            const size_t count = std::min({periodicEnd - k, static_cast<size_t>(kWindowSize - m), static_cast<size_t>(block + p) - q});
            CopyEntries(link + m, patternLinks + q, count);
            CopyEntries(pairLink + m, patternPairLinks + q, count);
            CopyEntries(tripleLink + m, patternTripleLinks + q, count);
            m = (m + static_cast<int>(count)) & kMask;
            k += count;
            q = (q + count) % distance;
        }
        for (size_t e = periodicEnd - distance; e < periodicEnd; ++e) {
            const uint32_t b = src[e];
            const uint32_t c = src[e + 1];
            const uint32_t t = tBase + static_cast<uint32_t>(e);
            head[c ^ (b << 2)] = slot(e);
            const uint32_t pair = PairIndex(b, c);
            lastPair[pair] = t;
            lastTriple[TripleHash(pair | uint32_t{src[e + 2]} << 16)] = t;
        }
        chained = periodicEnd;
        return true;
    };

    size_t j = first;
    // Far enough ahead that a block is chained at a time, close enough (at
    // most 226 past the token) that the walk's positions stay; only the next
    // token's start after a run chained in bulk, since the run may go on.
    size_t ahead = kChainAhead;
    // The run of bytes that repeat with the last token's distance: from
    // runFrom to runEnd, where that token ended.
    size_t runFrom = 0;
    size_t runEnd = 0;
    size_t runDistance = 0;
    // Whether literals were half or more of the positions between the last
    // two times the positions were chained ahead: tokens are then mostly a
    // pair with no third byte in common within reach. tally is where the
    // last of those times was, plus twice the literals since.
    bool sparse = false;
    size_t tally = first;
    const auto sample = [&](size_t at) {
        sparse = tally >= at;
        tally = at;
    };
    // Codes the literals from `from` (whose pair has no earlier occurrence
    // within reach) up to the next pair with one (the last byte is the
    // tail's), and answers where they end. A literal ends any run, so the
    // positions are chained a block ahead, and before fewer than 16 chained
    // ones are left.
    // kChainAhead past k, and on to a whole number of blocks of eight.
    const auto aheadOf = [&](size_t k) { return chained + ((k + kChainAhead - chained + 7) & ~size_t{7}); };
    const auto literalRun = [&](size_t from) {
        size_t k = from + 1;
        while (k + 1 < n) {
            if (chained < k + 16 && chained < n - 1) {
                chainSpan(chained, std::min(aheadOf(k), n - 1));
                sample(k);
            }
            const int m = slot(k);
            if (k + 16 <= chained) {
                // Sixteen links at once: most runs end within them, so
                // the loop mostly leaves on its first pass, and where
                // is taken from the bits, not from a branch per link.
                const uint32_t near = NearLinksAt(pairLink, m);
                if (near == 0) {
                    k += 16;
                    continue;
                }
                k += static_cast<size_t>(std::countr_zero(near));
                break;
            }
            const uint32_t back = pairLink[m];
            if (back != 0 && back <= kMaxDistance) break;
            ++k;
        }
        tally += 2 * (k - from);
        if (k == from + 1) {
            out.Literal(src[from]);
        } else {
            out.Literals(src + from, k - from, n - k >= 2 * kWindowSize);
        }
        return k;
    };
    while (j + 1 < n) {
        // Seldom: positions are chained a block ahead at a time, and mostly
        // by the literal runs.
        if (chained <= j) [[unlikely]] {
            chainSpan(chained, std::min(ahead == kChainAhead ? aheadOf(j) : j + ahead, n - 1));
            sample(j);
        }
        uint32_t pairBack = pairLink[slot(j)];
        if (pairBack == 0 || pairBack > kMaxDistance) {
            ahead = kChainAhead;
            if (sparse && n - j >= kSparseRoom) [[unlikely]] {
                // Where literals are most of what comes, the token after
                // them is mostly the pair alone: no sequence within reach
                // agrees on three bytes with it. Such runs and tokens are
                // coded here, where that test is nearly always true, rather
                // than on the tokens' way, where it would be a branch that
                // text decides either way; up to 15 literals and the token
                // are written without branches. The run bookkeeping stays:
                // the token starts past the last run's end, and the token
                // after it cannot have its distance (the pair would then
                // agree on three bytes there), so that one starts a new run
                // either way.
                bool atToken = false;
                for (;;) {
                    if (chained < j + 16) {
                        chainSpan(chained, aheadOf(j));
                        sample(j);
                        if (!sparse) break;
                    }
                    const int m = slot(j);
                    const uint32_t near = NearLinksAt(pairLink, m);
                    if (near == 0) {
                        j = literalRun(j);
                        atToken = true;
                        break;
                    }
                    const size_t literalCount = static_cast<size_t>(std::countr_zero(near));
                    const size_t k = j + literalCount;
                    const int mk = slot(k);
                    tally += 2 * literalCount;
                    out.ShortLiterals(src + j, literalCount);
                    j = k;
                    if (tripleLink[mk] <= kMaxDistance) {
                        atToken = true;
                        break;
                    }
                    out.MatchWithRoom(2, size_t{pairLink[mk]} - 1);
                    j = k + 2;
                    if (n - j < kSparseRoom) break;
                }
                if (!atToken) continue;
            } else {
                j = literalRun(j);
            }
            // A run of literals ends at a pair chained with an earlier
            // occurrence within reach, where the token starts at once, or at
            // the end.
            if (j + 1 >= n) break;
            pairBack = pairLink[slot(j)];
        }
        const size_t start = j;
        const uint8_t* const at = src + start;
        const size_t cap = std::min<size_t>(kMaxMatch, n - start);
        // Farther sequences that agree on three bytes or more, nearest
        // first, from the match when it is one of them: one that agrees on
        // more bytes takes the token. So the token takes the sequence that
        // agrees on the most bytes, the nearest of those that agree on as
        // many.
        size_t best = pairBack;
        size_t length;
        // The walk's state: the distance of the place it stands on and that
        // place's window position. Positions, lengths and distances on a
        // token's way are unsigned and as wide as an address, so that none
        // is widened with its sign before it indexes a table.
        size_t o;
        uint32_t q;
        bool walk = true;
        if (cap >= 8) {
            // Most tokens are settled by the first two places on the chain
            // of their three bytes: those are compared 7 bytes at a time
            // without a branch, and the chain is walked on from the second
            // place only when a third lies within reach. The match counts as
            // agreeing on its two bytes: where it agrees on more, it lies on
            // that chain and is compared there, and any place on the chain
            // nearer than the match agrees on fewer than two bytes, so the
            // choice is the same. Where one of them agrees on 7 bytes or more,
            // it is compared whole. Every place read lies within two links
            // (2048 bytes) back, which the input holds before the first token
            // coded here.
            uint64_t word;
            std::memcpy(&word, at, sizeof word);
            // How many of the first 7 bytes agree, 7 where they all do (the
            // top bit keeps the count's argument from being 0, which would
            // take a branch).
            const auto agree = [at, word](size_t back) {
                uint64_t other;
                std::memcpy(&other, at - back, sizeof other);
                return static_cast<size_t>(static_cast<unsigned>(std::countr_zero((word ^ other) | uint64_t{1} << 63)) / 8);
            };
            q = static_cast<uint32_t>(slot(start));
            const size_t o1 = tripleLink[q];
            q = (q - static_cast<uint32_t>(o1)) & kMask;
            const size_t o2 = o1 + tripleLink[q];
            q = (q - static_cast<uint32_t>(o2 - o1)) & kMask;
            const size_t a1 = agree(o1) & (size_t{0} - (o1 <= kMaxDistance));
            const size_t a2 = agree(o2) & (size_t{0} - (o2 <= kMaxDistance));
            // Masks rather than conditions, which the compiler turns into
            // branches that the data decide.
            length = 2;
            size_t take = size_t{0} - (a1 > length);
            best ^= (best ^ o1) & take;
            length ^= (length ^ a1) & take;
            take = size_t{0} - (a2 > length);
            best ^= (best ^ o2) & take;
            length ^= (length ^ a2) & take;
            o = o2;
            const bool whole = length == 7;
            walk = whole | (o2 + tripleLink[q] <= kMaxDistance);
            if (whole) {
                // The places that agree on all 7 bytes are compared whole
                // (the second not where the first agrees up to the cap) and
                // the choice is made again; the walk goes on from the second
                // place.
                const size_t l1 = a1 == 7 ? MatchLength(at, at - o1, cap) : a1;
                const size_t l2 = a2 == 7 && l1 < cap ? MatchLength(at, at - o2, cap) : a2;
                best = l1 > 2 ? o1 : pairBack;
                length = std::max<size_t>(l1, 2);
                if (l2 > length) {
                    best = o2;
                    length = l2;
                }
            }
        } else {
            length = MatchLength(at, at - best, cap);
            o = length >= 3 ? best : 0;
            q = static_cast<uint32_t>(slot(start - o));
        }
        // The walk goes from window position to window position, so that
        // each step waits for one load and one subtraction only; the
        // distance is added up beside it.
        // Most places differ at the byte the best agrees up to, so that byte
        // is kept in a register and the loop only leaves the rejecting path
        // when a place passes it; the position is unsigned, so that no
        // widening stands between the load and the next address.
        //
        // A place takes the token only if it agrees on one byte more than
        // the best, and so holds the three bytes that end there (from the
        // best's length less 2 on) at its own distance, within reach. Where
        // the nearest earlier occurrence of their hash lies out of reach (or
        // those bytes are not chained yet, when nothing is known), no place
        // can: the walk does not start, or stops. It reads the link of a
        // position chained ahead of the token, which stays as it is while
        // the token is coded.
        const auto unbeatable = [&](size_t agreed) {
            const size_t last = start + agreed - 2;
            return (last < chained) & (tripleLink[slot(last)] > kMaxDistance);
        };
        bool go = walk && length < cap;
        if (go && start + length - 2 < chained) {
            // Where those bytes occur just once within reach, d back, only
            // the place d back can take the token: it is compared at once,
            // and the walk goes on from there only if it does.
            const uint32_t last = static_cast<uint32_t>(slot(start + length - 2));
            const uint32_t d = tripleLink[last];
            if (d > kMaxDistance) {
                go = false;
            } else if (d + tripleLink[(last - d) & kMask] > kMaxDistance) {
                go = false;
                if (d > o) {
                    const size_t grown = MatchLength(at, at - d, cap);
                    if (grown > length) {
                        length = grown;
                        best = d;
                        o = d;
                        q = static_cast<uint32_t>(slot(start - d));
                        go = length < cap && !unbeatable(length);
                    }
                }
            }
        }
        if (go) {
            uint32_t p = q;
            uint8_t next = at[length];
            for (;;) {
                const uint32_t step = tripleLink[p];
                p = (p - step) & kMask;
                o += step;
                if (o > kMaxDistance) break;
                const uint8_t* const candidate = at - o;
                if (candidate[length] != next) continue;
                const size_t grown = MatchLength(at, candidate, cap);
                if (grown > length) {
                    length = grown;
                    best = o;
                    if ((length == cap) | unbeatable(length)) break;
                    next = at[length];
                }
            }
        }
        // A token takes 9 bits or more and covers at most 225 bytes, so 1024
        // bytes after it fill 4 more output bytes at least.
        if (n - start >= kMaxMatch + kWindowSize) {
            out.MatchWithRoom(length, best - 1);
        } else {
            out.Match(static_cast<int>(length), static_cast<int>(best - 1));
        }
        j = start + length;
        // A token right after one of the same distance continues its run;
        // most start one of their own.
        if ((start != runEnd) | (best != runDistance)) [[likely]] runFrom = start - best;
        runEnd = j;
        runDistance = best;
        ahead = chainRepeats(runFrom, j, best) ? 1 : kChainAhead;
    }
    if (j + 1 == n) out.Literal(src[j]);
    if (chained < n - 1) chainSpan(chained, n - 1);

    // The window holds the last 1024 bytes at their positions.
    const size_t kept = std::min<size_t>(n, kWindowSize);
    StoreBytes(slot(n - kept), src + n - kept, kept);
    m_position = slot(n - 1);
    m_previous = src[n - 1];
    m_time = tBase + static_cast<uint32_t>(n - 1);
}

bool CBufferCoder::Compress(CByteStream& input, CByteStream& output) {
    input.UpdateSize();
    input.Seek(0);
    const int64_t total = input.GetSize();
    input.MakeReadRoom(static_cast<size_t>(total));
    const size_t n = total > 0 && static_cast<size_t>(total) <= input.Available() ? static_cast<size_t>(total) : input.Available();
    const uint8_t* const src = input.Cursor();

    // A literal takes at most 2 bytes and a back-reference of 2 or more input
    // bytes at most 4, so 2n + 10 bytes always hold the message.
    if (!m_writer.Attach(output, 2 * n + 10)) {
        m_writer.Abandon();
        output.SetFlags(CByteStream::kShort);
        return false;
    }
    uint8_t* const start = output.Cursor();
    for (int i = 0; i < 4; ++i) start[i] = static_cast<uint8_t>(n >> (8 * i));
    CTokenWriter out(start + 4);

    if (n > 0) {
        if (!m_lastPair) {
            // Every entry starts far out of reach: any time more than
            // kWindowSize back reads the same as "never chained", and it
            // must not come within reach before the next ageing pulls it to
            // kAgeEvery back. A time of one repeated byte allows a plain
            // byte fill: zero, unless the stream time lies near it; else the
            // one half the range away.
            constexpr uint32_t kReach = static_cast<uint32_t>(kWindowSize);
            const bool zeroFar = m_time > kReach && m_time < ~uint32_t{0} - 4 * kAgeEvery;
            m_lastPair.reset(new uint32_t[kLastEntries]);
            std::memset(m_lastPair.get(), zeroFar ? 0 : 0x80, kLastEntries * sizeof(uint32_t));
            m_agedAt = m_time;
        }
        uint8_t* const w = m_window;
        int32_t* const link = m_links;
        int32_t* const head = m_heads;
        uint32_t* const lastPair = m_lastPair.get();
        uint16_t* const pairLink = m_pairLinks;
        int pos = m_position;
        int matchPos = -1;
        int matchLen = 0;

        int prev = src[0];
        link[pos] = kNoLink;
        pairLink[pos] = 0;
        MarkBoundary();
        if (m_boundaries != m_compressedAt + 1) {
            m_chainedSince = m_boundaryTime;
            m_ends = 0;
        }
        m_compressedAt = m_boundaries;
        // The pair across the start of this message is never chained.
        m_endTimes[m_endNext] = m_boundaryTime;
        m_endPairs[m_endNext] = static_cast<uint16_t>(PairIndex(w[pos], static_cast<uint32_t>(prev)));
        m_endNext = (m_endNext + 1) % kEnds;
        m_ends = std::min(m_ends + 1, kEnds);
        // A filter of the pairs across the message starts within reach of
        // this message's first pair: no start comes into reach later, so a
        // pair whose bit is clear is none of them. Where the oldest start
        // kept is within reach, every pair may be.
        const auto endBit = [](uint32_t pair) { return uint64_t{1} << ((pair ^ pair >> 6) & 63); };
        uint64_t endFilter = 0;
        for (int k = 1; k <= m_ends; ++k) {
            const int at = (m_endNext - k + kEnds) % kEnds;
            if (m_boundaryTime - m_endTimes[at] > static_cast<uint32_t>(kMaxDistance)) break;
            endFilter |= k == kEnds ? ~uint64_t{0} : endBit(m_endPairs[at]);
        }
        const auto endWithin = [&](uint32_t pair, uint32_t at) { return (endFilter & endBit(pair)) != 0 && EndWithin(pair, at); };
        // From when on every position the chains reach within 797 bytes was
        // chained by a compression and still holds its pair, but for the
        // pairs across message starts. Right after a reset that holds from
        // the start: the heads lead to window position 0 (the reset's byte
        // and this message's first, the pair across its start, and no link
        // on), and the positions chained since then are this message's own.
        const uint32_t exactSince = m_boundaries == m_resetAt + 1 ? m_boundaryTime - static_cast<uint32_t>(kWindowSize) : m_chainedSince;
        pos = (pos + 1) & kMask;
        uint32_t time = ++m_time;
        StoreByte(pos, static_cast<uint8_t>(prev));

        int lastHash = -1;
        uint32_t lastPairSeen = ~0u;
        // Chains the pair (b, c) that starts at the newest position and stores
        // c after it; the distance back to the pair's last chaining. In a run
        // of one pair the tables would give back what the previous byte
        // stored, so that is taken from registers instead of waiting for the
        // store.
        const auto chain = [&](size_t i, int b, int c) {
            if ((i & 0xFFFF) == 0 && time - m_agedAt >= kAgeEvery) {
                m_time = time;
                AgeLastPairs();
            }
            const int m = pos;
            const int hash = c ^ (b << 2);
            const int g = hash == lastHash ? (m - 1) & kMask : head[hash];
            head[hash] = m;
            lastHash = hash;
            const int back = (m - g) & kMask;
            link[m] = back ? back : kNoLink;
            const uint32_t pair = PairIndex(static_cast<uint32_t>(b), static_cast<uint32_t>(c));
            const uint32_t pairBack = pair == lastPairSeen ? 1u : time - lastPair[pair];
            lastPair[pair] = time;
            lastPairSeen = pair;
            pairLink[m] = static_cast<uint16_t>(pairBack < kWindowSize ? pairBack : 0);
            pos = (m + 1) & kMask;
            ++time;
            w[pos] = static_cast<uint8_t>(c);
            w[pos + kWindowSize] = static_cast<uint8_t>(c);
            return pairBack;
        };
        // Chains the bytes src[first .. end) of a growing match, each with the
        // byte before it, and stores them in the window. Nothing later in the
        // same byte waits for the tables, so no value is carried over in
        // registers from one byte to the next.
        //
        // The bytes repeat with the match's distance (period), from before
        // first on. Once two whole periods are chained, every pair's nearest
        // earlier pair of the same hash, and its own last chaining, lie within
        // one period and repeat with it, so the links of each later position
        // are those one period back; of the tables only the last period's
        // entries survive the run, so only they are written.
        const auto chainRun = [&](size_t first, size_t end, size_t period) {
            if (time - m_agedAt >= kAgeEvery) {
                m_time = time;
                AgeLastPairs();
            }
            int m = pos;
            uint32_t t = time;
            uint32_t b = src[first - 1];
            const size_t repeatFrom = period <= kRepeatPeriod ? first + 2 * period + 1 : end;
            const size_t stepEnd = std::min(end, repeatFrom);
            for (size_t k = first; k < stepEnd; ++k) {
                const uint32_t c = src[k];
                const uint32_t hash = c ^ (b << 2);
                const int back = (m - head[hash]) & kMask;
                head[hash] = m;
                link[m] = back ? back : kNoLink;
                const uint32_t pair = PairIndex(b, c);
                const uint32_t pairBack = t - lastPair[pair];
                lastPair[pair] = t;
                pairLink[m] = static_cast<uint16_t>(pairBack < kWindowSize ? pairBack : 0);
                m = (m + 1) & kMask;
                ++t;
                w[m] = static_cast<uint8_t>(c);
                w[m + kWindowSize] = static_cast<uint8_t>(c);
                b = c;
            }
            if (end > repeatFrom) {
                // One period of links, repeated to a block of whole periods
                // (at least 64 positions) plus one more period, so that a
                // block copied from any phase stays in phase.
                const int p = static_cast<int>(period);
                const int block = (kRepeatBlock + p - 1) / p * p;
                int32_t links[kRepeatBlock + 2 * kRepeatPeriod];
                uint16_t pairLinks[kRepeatBlock + 2 * kRepeatPeriod];
                for (int q = 0; q < p; ++q) {
                    links[q] = link[(m - p + q) & kMask];
                    pairLinks[q] = pairLink[(m - p + q) & kMask];
                }
                for (int q = p; q < block + p; ++q) {
                    links[q] = links[q - p];
                    pairLinks[q] = pairLinks[q - p];
                }
                int q = 0;
                size_t k = repeatFrom;
                while (k < end) {
                    const size_t left = end - k;
                    if (left >= static_cast<size_t>(block) && m + block < kWindowSize) {
                        CopyEntries(link + m, links + q, static_cast<size_t>(block));
                        CopyEntries(pairLink + m, pairLinks + q, static_cast<size_t>(block));
                        CopyEntries(w + m + 1, src + k, static_cast<size_t>(block));
                        CopyEntries(w + m + 1 + kWindowSize, src + k, static_cast<size_t>(block));
                        m += block;
                        k += static_cast<size_t>(block);
                        continue;
                    }
                    link[m] = links[q];
                    pairLink[m] = pairLinks[q];
                    q = q + 1 == p ? 0 : q + 1;
                    m = (m + 1) & kMask;
                    w[m] = src[k];
                    w[m + kWindowSize] = src[k];
                    ++k;
                }
                const size_t last = std::max(repeatFrom, end - period);
                int lm = (m - static_cast<int>(end - last)) & kMask;
                uint32_t lt = t + static_cast<uint32_t>(last - repeatFrom);
                for (size_t e = last; e < end; ++e) {
                    const uint32_t lb = src[e - 1];
                    const uint32_t lc = src[e];
                    head[lc ^ (lb << 2)] = lm;
                    lastPair[PairIndex(lb, lc)] = lt;
                    lm = (lm + 1) & kMask;
                    ++lt;
                }
                t += static_cast<uint32_t>(end - repeatFrom);
            }
            pos = m;
            time = t;
            lastHash = -1;
            lastPairSeen = ~0u;
        };
        // Whether the match from matchPos, begin's sequence of length - 1
        // bytes and then the pair (b, c) at the newest position m (just
        // chained, its last earlier chaining pairBack bytes back), may grow
        // along its chain. A candidate the walk takes holds the sequence and
        // c, so it ends with the pair (b, c) at its own distance, farther back
        // than the match's and within reach. Where every position within
        // reach was chained by a compression since the last expansion or
        // reset and still holds its pair, the pair's own links list where it
        // sits, but for the pairs across message starts: if none of those
        // places holds the sequence, the walk finds nothing.
        // The nearest place farther back than the match's that holds the
        // length bytes from begin and whose last pair, the newest one at m,
        // lies on that pair's chain (pairBack back from m): its window
        // position, or -1 when there is none within reach.
        const auto nearestOnChain = [&](uint32_t pairBack, int m, int begin, size_t length) {
            const uint32_t near = static_cast<uint32_t>((begin - matchPos) & kMask);
            for (uint32_t back = pairBack; back <= static_cast<uint32_t>(kMaxDistance);) {
                if (back > near) {
                    const int candidate = (begin - static_cast<int>(back)) & kMask;
                    if (w[candidate] == w[begin] && MatchLength(w + begin, w + candidate, length) == length) return candidate;
                }
                const uint32_t step = pairLink[(m - static_cast<int>(back)) & kMask];
                if (step == 0) break;
                back += step;
            }
            return -1;
        };
        const auto mayGrow = [&](uint32_t pair, uint32_t pairBack, int m, int begin, size_t length) {
            const uint32_t at = time - 1;
            if (at - exactSince <= static_cast<uint32_t>(kMaxDistance)) return true;
            if (nearestOnChain(pairBack, m, begin, length) >= 0) return true;
            return endWithin(pair, at);
        };
        size_t i = 1;
        for (; i < n; ++i) {
            const int c = src[i];
            const int b = prev;
            const int m = pos;
            // Far from every pair that was never chained, the tables give what
            // the chains would: past the message's first 1024 bytes a token
            // starts 800 bytes in or more (it covers at most 225), so every
            // place it can reach holds a pair of this message, chained.
            const uint32_t since = time - m_boundaryTime;
            const bool direct = since > kWindowSize;
            // From the first token that starts 2048 bytes in on, the rest of
            // the input is coded from its own bytes (below).
            if (since > 2 * kWindowSize && matchPos < 0) break;
            const uint32_t pairBack = chain(i, b, c);

            if (matchPos < 0) {
                if (direct) {
                    // The pair's last chaining is the first occurrence on its chain.
                    if (pairBack <= kMaxDistance) {
                        matchPos = (m - static_cast<int>(pairBack)) & kMask;
                        matchLen = 2;
                    }
                } else if (pairBack < kWindowSize && pairBack < time - 1 - m_chainedSince) {
                    // The pair was chained less than 1024 bytes back, by a
                    // compression since the last expansion or reset. The
                    // chain is then exact down to there: its head, and the
                    // link of each position it passes, lead to the last
                    // chaining of the hash before them, which is no further
                    // back than that pair; the positions in between were
                    // chained with other pairs and still hold them (only an
                    // expansion overwrites the last byte of a message). So
                    // the walk stops at that pair first, or passes its reach
                    // there.
                    if (pairBack <= kMaxDistance) {
                        matchPos = (m - static_cast<int>(pairBack)) & kMask;
                        matchLen = 2;
                    }
                } else if (pairBack > kMaxDistance && time - 1 - exactSince > kMaxDistance && !endWithin(PairIndex(static_cast<uint32_t>(b), static_cast<uint32_t>(c)), time - 1)) {
                    // Every position within reach was chained by a compression
                    // since the last expansion or reset, none with this pair,
                    // and still holds the pair it was chained with; so only
                    // the pair across the start of a message could stop the
                    // walk, and none within reach is this one.
                } else {
                    // Look for an earlier occurrence of the pair along its chain.
                    for (int l = link[m]; l <= kMaxDistance;) {
                        const int x = (m - l) & kMask;
                        if (w[x] == b && w[x + 1] == c) {
                            matchPos = x;
                            matchLen = 2;
                            break;
                        }
                        l += link[x];
                    }
                }
                if (matchPos < 0) out.Literal(static_cast<uint8_t>(b));
            } else if (matchLen < kMaxMatch && c == w[matchPos + matchLen]) {
                ++matchLen;
                // While the following bytes keep the match growing, only the
                // chains need them: first find how far it grows, then chain
                // those bytes in one go. The match reads the byte `distance`
                // back; bytes of this input not yet stored are read from it.
                const size_t distance = static_cast<size_t>((pos - (matchPos + matchLen - 1)) & kMask);
                const size_t end = std::min(n, i + 1 + static_cast<size_t>(kMaxMatch - matchLen));
                size_t j = i + 1;
                for (const uint8_t* ref = w + matchPos + matchLen; j < end && j <= i + distance; ++j, ++ref) {
                    if (src[j] != *ref) break;
                }
                if (j > i + distance) {
                    // Both sides in the input: eight bytes at a time.
                    while (std::endian::native == std::endian::little && j + 8 <= end) {
                        uint64_t x;
                        uint64_t y;
                        std::memcpy(&x, src + j, 8);
                        std::memcpy(&y, src + j - distance, 8);
                        if (x != y) {
                            j += static_cast<size_t>(std::countr_zero(x ^ y)) / 8;
                            break;
                        }
                        j += 8;
                    }
                    while (j < end && src[j] == src[j - distance]) ++j;
                }
                if (j > i + 1) {
                    matchLen += static_cast<int>(j - i - 1);
                    chainRun(i + 1, j, distance);
                    i = j - 1;
                }
                prev = src[i];
                continue;
            } else if (direct) {
                // The next earlier occurrence of the match's first pair whose
                // bytes equal the sequence plus c: its last pair is then a
                // chained (b, c) at the same distance, so it lies on that
                // chain, which is walked from the newest position on (it
                // lists only places that end right, most often the fewer).
                const int begin = (m - matchLen + 1) & kMask;
                const int candidate =
                    matchLen < kMaxMatch ? nearestOnChain(pairBack, m, begin, static_cast<size_t>(matchLen) + 1) : -1;
                if (candidate >= 0) {
                    matchPos = candidate;
                    ++matchLen;
                } else {
                    out.Match(matchLen, (begin - matchPos - 1) & kMask);
                    matchPos = -1;
                    matchLen = 0;
                }
            } else {
                const int begin = (m - matchLen + 1) & kMask;
                bool grown = false;
                if (matchLen < kMaxMatch && mayGrow(PairIndex(static_cast<uint32_t>(b), static_cast<uint32_t>(c)), pairBack, m, begin, static_cast<size_t>(matchLen) + 1)) {
                    // The next candidate along the match's chain (distance o
                    // from the sequence) whose bytes equal the sequence plus c
                    // and whose last pair lies on the chain of (b, c) at the
                    // same distance. The chain of (b, c) only ever moves
                    // forward, so it is walked only as far as a candidate whose
                    // bytes already match.
                    int o = link[matchPos] + ((begin - matchPos) & kMask);
                    int l = link[m];
                    const size_t length = static_cast<size_t>(matchLen) + 1;
                    while (o <= kMaxDistance) {
                        const int candidate = (begin - o) & kMask;
                        if (w[candidate + matchLen] == c && w[candidate + matchLen - 1] == b &&
                            std::memcmp(w + begin, w + candidate, length) == 0) {
                            while (l < o) l += link[(m - l) & kMask];
                            if (l == o) {
                                matchPos = candidate;
                                ++matchLen;
                                grown = true;
                                break;
                            }
                        }
                        o += link[candidate];
                    }
                }
                if (!grown) {
                    out.Match(matchLen, (begin - matchPos - 1) & kMask);
                    matchPos = -1;
                    matchLen = 0;
                }
            }
            prev = c;
        }

        if (i < n) {
            // A copy goes on: the loop's own writer is never passed on.
            CTokenWriter far = out;
            CodeFar(src, n, i - 1, pos, time, far);
            out = far;
        } else {
            if (matchPos < 0) {
                out.Literal(static_cast<uint8_t>(prev));
            } else {
                const int begin = (pos - matchLen + 1) & kMask;
                out.Match(matchLen, (begin - matchPos - 1) & kMask);
            }
            m_position = pos;
            m_previous = prev;
            m_time = time;
        }
    }
    m_matchPosition = -1;
    m_matchLength = 0;

    output.SetCursor(out.Finish());
    output.Flush();
    input.SetCursor(input.Cursor() + n);
    return true;
}

namespace {

// One prefix of a variable-length code: how many bits it takes, the value it
// stands for and how many bits of offset follow it.
struct Prefix {
    uint8_t bits;
    uint8_t extra;
    uint16_t base;
};

// The length code after a back-reference's leading 1, from its next 6 bits
// (least significant first).
constexpr Prefix LengthPrefix(uint32_t v) {
    const auto bit = [v](unsigned i) { return (v >> i) & 1u; };
    if (bit(0) == 0) return bit(1) == 0 ? Prefix{2, 0, 2} : Prefix{2, 0, 4};
    if (bit(1) == 0) {
        if (bit(2) == 0) return bit(3) == 0 ? Prefix{4, 0, 3} : Prefix{4, 3, 11};
        return Prefix{3, 2, 7};
    }
    if (bit(2) == 0) return bit(3) == 0 ? Prefix{4, 0, 5} : Prefix{4, 6, 35};
    if (bit(3) == 0) return Prefix{4, 0, 6};
    return bit(4) == 0 ? Prefix{5, 4, 19} : Prefix{5, 7, 99};
}

// The distance code, from its first 5 bits.
constexpr Prefix DistancePrefix(uint32_t v) {
    const auto bit = [v](unsigned i) { return (v >> i) & 1u; };
    if (bit(0) == 1) return bit(1) == 0 ? Prefix{2, 12, 1378} : Prefix{2, 10, 354};
    if (bit(1) == 1) return bit(2) == 0 ? Prefix{3, 6, 34} : Prefix{3, 8, 98};
    if (bit(2) == 0) return bit(3) == 0 ? Prefix{4, 3, 10} : Prefix{4, 2, 2};
    if (bit(3) == 0) return Prefix{4, 2, 6};
    return bit(4) == 0 ? Prefix{5, 4, 18} : Prefix{5, 1, 0};
}

struct PrefixTables {
    Prefix length[64];
    Prefix distance[32];
    constexpr PrefixTables() : length(), distance() {
        for (uint32_t v = 0; v < 64; ++v) length[v] = LengthPrefix(v);
        for (uint32_t v = 0; v < 32; ++v) distance[v] = DistancePrefix(v);
    }
};

constexpr PrefixTables kPrefixes;

// A back-reference from one look at the 11 bits after its leading 1: the
// length (its code and offset bits all within them), and the distance code's
// prefix when it fits too. Longer codes take the two tables above.
struct Shortcut {
    uint8_t length = 0;      // 0: the length code does not fit
    uint8_t lengthBits = 0;  // bits of the length code, offset included
    uint8_t prefixBits = 0;  // bits of the distance prefix, 0: does not fit
    uint8_t extra = 0;       // offset bits of the distance after its prefix
    uint16_t base = 0;
};

struct ShortcutTable {
    Shortcut entry[2048];
    constexpr ShortcutTable() : entry() {
        for (uint32_t v = 0; v < 2048; ++v) {
            const Prefix lp = LengthPrefix(v);
            const unsigned lengthBits = lp.bits + lp.extra;
            if (lengthBits > 11) continue;
            Shortcut& e = entry[v];
            e.length = static_cast<uint8_t>(lp.base + ((v >> lp.bits) & ((1u << lp.extra) - 1)));
            e.lengthBits = static_cast<uint8_t>(lengthBits);
            const Prefix dp = DistancePrefix(v >> lengthBits);
            if (lengthBits + dp.bits > 11) continue;
            e.prefixBits = dp.bits;
            e.extra = dp.extra;
            e.base = dp.base;
        }
    }
};

constexpr ShortcutTable kShortcuts;

// How many bits after a back-reference's leading 1 the expander looks at in
// one go. 12 take in the lengths 19 to 34 with the distance prefixes of 3
// bits, which records (fields of fixed widths some way back) use often.
constexpr unsigned kTokenLookBits = 12;
constexpr uint32_t kTokenLookMask = (1u << kTokenLookBits) - 1;

// A back-reference decoded from the kTokenLookBits bits after its leading 1,
// ready to use: its length, where the distance offset starts, its mask and
// the bits the whole token takes (0: the codes do not fit, the prefix tables
// decide).
struct TokenEntry {
    uint8_t length = 0;
    uint8_t at = 0;
    uint8_t bits = 0;
    uint8_t unused = 0;
    uint16_t base = 0;
    uint16_t mask = 0;
};

struct TokenTable {
    TokenEntry entry[1u << kTokenLookBits];
    constexpr TokenTable() : entry() {
        for (uint32_t v = 0; v <= kTokenLookMask; ++v) {
            const Prefix lp = LengthPrefix(v);
            const unsigned lengthBits = lp.bits + lp.extra;
            if (lengthBits > kTokenLookBits) continue;
            const Prefix dp = DistancePrefix(v >> lengthBits);
            if (lengthBits + dp.bits > kTokenLookBits) continue;
            TokenEntry& e = entry[v];
            e.length = static_cast<uint8_t>(lp.base + ((v >> lp.bits) & ((1u << lp.extra) - 1)));
            e.at = static_cast<uint8_t>(1 + lengthBits + dp.bits);
            e.bits = static_cast<uint8_t>(e.at + dp.extra);
            e.base = dp.base;
            e.mask = static_cast<uint16_t>((1u << dp.extra) - 1);
        }
    }
};

constexpr TokenTable kTokens;

// Reads tokens from a message's bytes as the writer laid them out. Past the
// end, bytes read as zeros and the reader reports a short read. While at least
// 8 bytes are left, a whole token is decoded from one look at the next bits;
// closer to the end it is read a bit at a time.
class CTokenReader {
public:
    CTokenReader(const uint8_t* p, const uint8_t* end) : m_p(p), m_end(end) {}

    bool IsShort() const { return m_short; }
    const uint8_t* Position() const { return m_p; }
    // Room to read a run of literals (a flag byte and up to 8 bytes) or a
    // back-reference (8 bytes looked at) without reaching the end.
    bool HasRoomForAToken() const { return m_end - m_p >= 16; }

    // With room for a token: the literals that the current flag byte announces
    // next (fetching a new flag byte when none is left), at most limit of
    // them; their bytes are at the returned pointer. 0 when the next token is
    // a back-reference.
    const uint8_t* LiteralRun(size_t limit, size_t& run) {
        if (m_count == 0) {
            m_bits = *m_p++;
            m_count = 8;
        }
        const unsigned zeros = static_cast<unsigned>(std::countr_zero(m_bits | (1u << m_count)));
        run = std::min<size_t>(zeros, limit);
        const uint8_t* const bytes = m_p;
        m_p += run;
        m_bits >>= run;
        m_count -= static_cast<unsigned>(run);
        return bytes;
    }

    // The common tokens in one go, with few branches: literals, or a
    // back-reference of at most 16 bytes from 16 or more bytes back within
    // out. Both are a 16-byte block copy (the bytes past the token are
    // written again later). Needs 24 bytes of input and 16 of output left;
    // false, with nothing read, for any other token.
    bool Simple(uint8_t* out, size_t& done, size_t n) {
        uint64_t ahead;
        std::memcpy(&ahead, m_p, sizeof ahead);
        const uint64_t v = m_bits | ahead << m_count;
        const bool match = (v & 1) != 0;
        const Shortcut& e = kShortcuts.entry[(v >> 1) & 2047];
        const unsigned at = 1 + e.lengthBits + e.prefixBits;
        const size_t distance = ((e.base + ((v >> at) & ((1u << e.extra) - 1))) & 1023u) + 1;
        const size_t length = std::min<size_t>(e.length, n - done);
        if (match && (e.prefixBits == 0 || distance < 16 || distance > done || length > 16)) return false;
        const unsigned bits = match ? at + e.extra : 1;
        const int need = static_cast<int>(bits) - static_cast<int>(m_count);
        const unsigned bytes = need > 0 ? static_cast<unsigned>(need + 7) >> 3 : 0;
        m_p += bytes;
        m_count = m_count + 8 * bytes - bits;
        m_bits = static_cast<uint32_t>(v >> bits) & ((1u << m_count) - 1);
        // A literal takes the literals that follow it in the same flag byte
        // along (at most 7 more).
        const unsigned zeros = static_cast<unsigned>(std::countr_zero(m_bits | (1u << m_count)));
        const unsigned run = match ? 0 : zeros;
        m_bits >>= run;
        m_count -= run;
        const uint8_t* const from = match ? out + done - distance : m_p;
        m_p += match ? 0 : 1 + run;
        std::memcpy(out + done, from, 16);
        done += match ? length : 1 + run;
        return true;
    }
    bool HasRoomForSimple() const { return m_end - m_p >= 24; }

    // Decodes tokens while the input holds 17 bytes past the word's read
    // pointer and the output 16 bytes past the token, and answers the new
    // output length. The bits ahead sit in one 64-bit word: the flag bits
    // left in the current flag byte, then the bytes that follow it, which are
    // literal bytes or further flag bytes depending on the tokens. After a
    // back-reference the word is topped up with whole bytes from a pointer
    // that does not depend on that token, so the next token is decoded from
    // the register while the bytes after it load; after literals it is
    // loaded again from the byte past them. Back-references other than
    // short ones from within out go to far(length, d, done), which answers
    // the new length.
    template <typename Far>
    size_t Run(uint8_t* out, size_t done, size_t n, Far&& far) {
        if (m_end - m_p < 16 || n - done < 16) return done;
        // v's bits up to vb are the flag bits left in the current flag byte
        // (c of them: 8 when the next byte is a fresh flag byte), then the
        // bytes from q - (vb - c) / 8 on; c is vb's remainder modulo 8 (8 in
        // place of 0), so only vb is kept. Bits above vb are those of the
        // bytes that follow, which a top-up writes again as they are.
        uint64_t v = m_bits;
        const uint8_t* q = m_p;
        // Unsigned and as wide as a pointer, so that no step widens it.
        size_t vb = m_count;
        // Room: a run's literals and the word after them are read from up
        // to 16 bytes past q; the output takes 16.
        const uint8_t* const lastQ = m_end - 17;
        const size_t lastDone = n - 16;
        // Fills v to 56 bits or more (written out where it is used: as a
        // lambda it kept v, vb and q out of registers).
        {
            uint64_t ahead;
            std::memcpy(&ahead, q, sizeof ahead);
            v |= ahead << vb;
            q += (63 - vb) >> 3;
            vb |= 56;
        }
        // What the next token is, and the table entry of a back-reference,
        // are read from peek: after literals the topped-up word, after a
        // back-reference the word before its top-up, which still holds 29
        // bits or more (a back-reference takes at most 27 of 56), so that the
        // top-up is no step on the way from one token to the next.
        uint64_t peek = v;
        // One token, with v topped up. Within the first 1024 bytes a
        // back-reference may reach before out; further on none does, which
        // saves a test.
        const auto token = [&](auto early) {
            if ((peek & 1) == 0) {
                // Literals up to the next 1 bit of the flag byte or its end,
                // one 8-byte copy. The word is then loaded again from the
                // byte after them, with the flag bits left below it, so
                // that it needs no top-up and a run may take a whole flag
                // byte: a load costs fewer steps than cutting the literals
                // out of the word.
                const size_t c = ((vb - 1) & 7) + 1;
                const uint8_t* const bytes = q - ((vb - 1) >> 3);
                const size_t run = static_cast<size_t>(std::countr_zero(v | (uint64_t{1} << c)));
                std::memcpy(out + done, bytes, 8);
                done += run;
                uint64_t ahead;
                std::memcpy(&ahead, bytes + run, sizeof ahead);
                const size_t left = c - run;
                v = ((v >> run) & ((uint64_t{1} << left) - 1)) | ahead << left;
                // 7 bytes held past the flag bits left; when none are left
                // the first of them is the next flag byte (vb 56, c 8).
                vb = left + 56;
                q = bytes + run + 7;
                peek = v;
                if (done > lastDone || q > lastQ) return;
                // A back-reference that ends the run is decoded in this same
                // step. The test at the top of a step then follows either a
                // back-reference or a run that another literal follows, which
                // it always predicts right.
                if ((v & 1) == 0) return;
            }
            // The entry of the bits after the leading 1, addressed without
            // shifting them down: with 8-byte entries, twice the masked
            // bits (the 1 still below them, masked out) is 4 times the
            // index, which the load's own addressing scales.
            static_assert(sizeof(TokenEntry) == 8);
            const TokenEntry& e = *reinterpret_cast<const TokenEntry*>(
                reinterpret_cast<const char*>(kTokens.entry) + (peek & (uint64_t{kTokenLookMask} << 1)) * 4);
            uint32_t length;
            uint32_t d;
            if (e.bits != 0) {
                length = e.length;
                d = e.base + (static_cast<uint32_t>(v >> e.at) & e.mask);
                v >>= e.bits;
                vb -= e.bits;
            } else {
                const Prefix& lp = kPrefixes.length[(v >> 1) & 63];
                const unsigned lengthEnd = 1 + lp.bits + lp.extra;
                length = lp.base + static_cast<uint32_t>((v >> (1 + lp.bits)) & ((1u << lp.extra) - 1));
                const Prefix& dp = kPrefixes.distance[(v >> lengthEnd) & 31];
                d = dp.base + static_cast<uint32_t>((v >> (lengthEnd + dp.bits)) & ((1u << dp.extra) - 1));
                const size_t bits = lengthEnd + dp.bits + dp.extra;
                v >>= bits;
                vb -= bits;
            }
            const size_t distance = (d & 1023u) + 1;
            const bool within = !decltype(early)::value || distance <= done;
            if (length <= 16 && distance >= 8 && within) {
                // Two 8-byte copies: the second reads what the first wrote
                // when the distance is under 16.
                const uint8_t* const from = out + done - distance;
                uint64_t low;
                std::memcpy(&low, from, 8);
                std::memcpy(out + done, &low, 8);
                uint64_t high;
                std::memcpy(&high, from + 8, 8);
                std::memcpy(out + done + 8, &high, 8);
                done += length;
            } else if (distance >= 16 && distance >= length && within && length <= n - done - 16) {
                // Longer ones from 16 bytes back or more that do not
                // overlap their own output: 16-byte blocks, each of bytes
                // that are final already. One that overlaps goes to far,
                // which copies whole periods, so that no load straddles the
                // stores this copy has just made.
                const uint8_t* const from = out + done - distance;
                for (size_t k = 0; k < length; k += 16) std::memcpy(out + done + k, from + k, 16);
                done += length;
            } else {
                done = far(length, d, done);
            }
            peek = v;
            if (done <= lastDone && q <= lastQ) {
                uint64_t ahead;
                std::memcpy(&ahead, q, sizeof ahead);
                v |= ahead << vb;
                q += (63 - vb) >> 3;
                vb |= 56;
            }
        };
        while (done < CBufferCoder::kWindowSize && done <= lastDone && q <= lastQ) token(std::true_type{});
        while (done <= lastDone && q <= lastQ) token(std::false_type{});
        int c = static_cast<int>((vb - 1) & 7) + 1;
        // Back to the reader's own form: a fresh flag byte not yet read.
        const uint8_t* p = q - ((vb - c) >> 3);
        if (c == 8) {
            c = 0;
            --p;
        }
        m_p = p;
        m_count = static_cast<unsigned>(c);
        m_bits = static_cast<uint32_t>(v & ((uint64_t{1} << c) - 1));
        return done;
    }

    // A token with room for it: true for a back-reference (length and d set),
    // false for a literal (its byte in length).
    bool ReadFast(uint32_t& length, uint32_t& d) {
        uint64_t ahead;
        std::memcpy(&ahead, m_p, sizeof ahead);
        // The bits left in the current flag byte, then the following bytes
        // (which are flag bytes if the token needs them).
        const uint64_t v = m_bits | ahead << m_count;
        if ((v & 1) == 0) {
            Consume(v, 1);
            length = *m_p++;
            return false;
        }
        const Shortcut& e = kShortcuts.entry[(v >> 1) & 2047];
        if (e.prefixBits != 0) {
            const unsigned at = 1 + e.lengthBits + e.prefixBits;
            length = e.length;
            d = e.base + static_cast<uint32_t>((v >> at) & ((1u << e.extra) - 1));
            Consume(v, at + e.extra);
            return true;
        }
        const Prefix& lp = kPrefixes.length[(v >> 1) & 63];
        const unsigned lengthEnd = 1 + lp.bits + lp.extra;
        length = lp.base + static_cast<uint32_t>((v >> (1 + lp.bits)) & ((1u << lp.extra) - 1));
        const Prefix& dp = kPrefixes.distance[(v >> lengthEnd) & 31];
        d = dp.base + static_cast<uint32_t>((v >> (lengthEnd + dp.bits)) & ((1u << dp.extra) - 1));
        Consume(v, lengthEnd + dp.bits + dp.extra);
        return true;
    }

    // The same token a bit at a time, bounded by the end of the data.
    bool ReadCareful(uint32_t& length, uint32_t& d) {
        if (Bit() == 0) {
            length = Byte();
            return false;
        }
        if (Bit() == 0) {
            length = Bit() == 0 ? 2 : 4;
        } else if (Bit() == 0) {
            if (Bit() == 0) {
                length = Bit() == 0 ? 3 : 11 + Bits(3);
            } else {
                length = 7 + Bits(2);
            }
        } else if (Bit() == 0) {
            length = Bit() == 0 ? 5 : 35 + Bits(6);
        } else if (Bit() == 0) {
            length = 6;
        } else {
            length = Bit() == 0 ? 19 + Bits(4) : 99 + Bits(7);
        }
        if (Bit() == 0) {
            if (Bit() == 0) {
                if (Bit() == 0) {
                    d = Bit() == 0 ? 10 + Bits(3) : 2 + Bits(2);
                } else if (Bit() == 0) {
                    d = 6 + Bits(2);
                } else {
                    d = Bit() == 0 ? 18 + Bits(4) : Bits(1);
                }
            } else {
                d = Bit() == 0 ? 34 + Bits(6) : 98 + Bits(8);
            }
        } else {
            d = Bit() == 0 ? 1378 + Bits(12) : 354 + Bits(10);
        }
        return true;
    }

private:
    // Drops n bits of v (the current bits followed by the bytes ahead),
    // moving past the bytes they reached into.
    void Consume(uint64_t v, unsigned n) {
        if (n <= m_count) {
            m_bits >>= n;
            m_count -= n;
            return;
        }
        const unsigned bytes = (n - m_count + 7) / 8;
        m_p += bytes;
        m_count = m_count + 8 * bytes - n;
        m_bits = static_cast<uint32_t>(v >> n) & ((1u << m_count) - 1);
    }
    uint32_t Byte() {
        if (m_p < m_end) return *m_p++;
        m_short = true;
        return 0;
    }
    uint32_t Bit() {
        if (m_count == 0) {
            m_bits = Byte();
            m_count = 8;
        }
        const uint32_t bit = m_bits & 1;
        m_bits >>= 1;
        --m_count;
        return bit;
    }
    uint32_t Bits(unsigned n) {
        while (m_count < n) {
            m_bits |= Byte() << m_count;
            m_count += 8;
        }
        const uint32_t value = m_bits & ((1u << n) - 1);
        m_bits >>= n;
        m_count -= n;
        return value;
    }

    const uint8_t* m_p;
    const uint8_t* m_end;
    uint32_t m_bits = 0;  // the unread bits of the current flag byte
    unsigned m_count = 0;
    bool m_short = false;
};

// Copies count bytes that start distance bytes back into dst, byte after byte
// in effect: a copy that overlaps its own output repeats its pattern. slack:
// how many bytes past the copy may be overwritten (they are written later).
inline void CopyBack(uint8_t* dst, size_t distance, size_t count, size_t slack) {
    const uint8_t* src = dst - distance;
    if (distance >= count && slack >= 15) {
        // Whole 16-byte blocks of bytes that are all final already. A block
        // may reach into the bytes it writes when the distance is under 16
        // (those bytes are slack), so each is moved, not copied.
        for (size_t k = 0; k < count; k += 16) std::memmove(dst + k, src + k, 16);
    } else if (count <= 16) {
        for (size_t k = 0; k < count; ++k) dst[k] = src[k];
    } else if (distance >= count) {
        std::memcpy(dst, src, count);
    } else if (distance == 1) {
        std::memset(dst, src[0], count);
    } else {
        // [src, dst) holds whole periods; copying no more than that at a time
        // keeps every source byte ahead of the bytes being written.
        while (count > 0) {
            const size_t chunk = std::min(count, static_cast<size_t>(dst - src));
            std::memcpy(dst, src, chunk);
            dst += chunk;
            count -= chunk;
        }
    }
}

} // namespace

// The expanded bytes are written once, into the output; a back-reference
// reads them there, and bytes from before this message from the window,
// which takes the last 1024 bytes of the output when the message ends.
// A back-reference with distance code d reads the byte (d mod 1024) + 1
// bytes back, as the 1024-byte ring that the window is makes it do.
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

    uint8_t* const out = output.Cursor();
    const int start = m_position;
    CTokenReader tokens(reader.Position(), reader.Position() + reader.Remaining());
    // Back-references from before this message, longer or overlapping ones.
    const auto far = [&](uint32_t length, uint32_t d, size_t at) {
        size_t count = std::min<size_t>(length, n - at);
        const size_t distance = (d & kMask) + 1;
        if (distance > at) {
            // The first bytes come from before this message.
            const size_t early = std::min(count, distance - at);
            std::memcpy(out + at, m_window + ((start + at - distance) & kMask), early);
            at += early;
            count -= early;
        }
        if (count > 0) {
            CopyBack(out + at, distance, count, n - at - count);
            at += count;
        }
        return at;
    };
    size_t done = tokens.Run(out, 0, n, far);
    while (done < n) {
        if (n - done >= 16 && tokens.HasRoomForSimple() && tokens.Simple(out, done, n)) continue;
        uint32_t length = 0;
        uint32_t d = 0;
        bool match;
        if (tokens.HasRoomForAToken()) {
            size_t run = 0;
            const uint8_t* const bytes = tokens.LiteralRun(n - done, run);
            if (run > 0) {
                if (n - done >= 8) std::memcpy(out + done, bytes, 8);
                else std::memcpy(out + done, bytes, run);
                done += run;
                continue;
            }
            match = tokens.ReadFast(length, d);
        } else {
            match = tokens.ReadCareful(length, d);
        }
        if (!match) {
            out[done++] = static_cast<uint8_t>(length);
            if (tokens.IsShort()) break;
            continue;
        }
        if (tokens.IsShort()) break;
        done = far(length, d, done);
    }

    // The window keeps the last 1024 bytes expanded, at the positions they
    // reached, each also in its mirror.
    const size_t kept = std::min<size_t>(done, kWindowSize);
    StoreBytes(static_cast<int>((start + done - kept) & kMask), out + done - kept, kept);
    m_position = static_cast<int32_t>((start + done) & kMask);
    // These bytes were never chained: the compressor walks its chains near them.
    m_time += static_cast<uint32_t>(done);
    MarkBoundary();

    reader.Skip(static_cast<size_t>(tokens.Position() - reader.Position()));
    if (tokens.IsShort()) {
        writer.Abandon();
        reader.Flush();
        input.SetFlags(CByteStream::kShort);
        return false;
    }
    output.SetCursor(out + n);
    reader.Flush();
    return true;
}
