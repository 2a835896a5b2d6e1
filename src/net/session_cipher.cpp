/*
 * Derives a secret shared by two sides from powers modulo a 256-bit prime and turns it into
 * keystream bytes that are combined with data. The order is CreateKeys, the swap of public values,
 * then SetPeerKey, which computes the shared bytes and starts streams A and B; only then does
 * Apply give bytes the other side can match. ModPow rests on Multiply and ModReduce, the keystream
 * on CompressBlock. A stream consists of three values that belong together: its counter, its
 * running state and the number of bytes of that state still unused.
 */
#include "net/session_cipher.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

#include "net/wire_bytes.h"
#include "platform/entropy.h"

// 5, and the largest 256-bit prime, 2^256 - 189.
const uint8_t kCipherBase[CSessionCipher::kKeyBytes] = {5};
// Lowest byte first: 0x43 is 67, which is 256 - 189, and the 31 bytes above it are 0xFF.
const uint8_t kCipherModulus[CSessionCipher::kKeyBytes] = {
    0x43, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

namespace {

constexpr size_t kMaxWords = kMaxBigNumberBytes / 4;
constexpr size_t kMaxDigits = kMaxBigNumberBytes / 2;

// Accepts 4, 8 and so on up to 64 bytes, the sizes for which the fixed arrays below are large
// enough.
bool IsValidLength(size_t length) { return length > 0 && length % 4 == 0 && length <= kMaxBigNumberBytes; }

// Schoolbook product of two numbers of `length` bytes into 2 x length bytes.
void Multiply(const uint8_t* a, const uint8_t* b, size_t length, uint8_t* product) {
    const size_t n = length / 4;
    uint32_t x[kMaxWords], y[kMaxWords], p[2 * kMaxWords] = {};
    for (size_t i = 0; i < n; ++i) {
        x[i] = LoadU32(a + 4 * i);
        y[i] = LoadU32(b + 4 * i);
    }
    for (size_t i = 0; i < n; ++i) {
        uint64_t carry = 0;
        for (size_t j = 0; j < n; ++j) {
            // Cannot overflow: the largest product plus the two largest 32-bit addends is exactly
            // 2^64 - 1.
            const uint64_t t = uint64_t{x[i]} * y[j] + p[i + j] + carry;
            p[i + j] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        // No earlier row has reached this word, so the carry is stored, not added.
        p[i + n] = static_cast<uint32_t>(carry);
    }
    for (size_t i = 0; i < 2 * n; ++i) StoreU32(product + 4 * i, p[i]);
}

// The product sits in a local buffer, so out may be the same array as a or b, as ModPow needs.
void MultiplyMod(const uint8_t* a, const uint8_t* b, const uint8_t* modulus, size_t length, uint8_t* out) {
    uint8_t product[2 * kMaxBigNumberBytes];
    Multiply(a, b, length, product);
    ModReduce(product, modulus, length, out);
}

// The RIPEMD-128 tables: message word order, rotations and constants of the
// left and the right line, four rounds of sixteen steps.
constexpr uint8_t kOrderLeft[64] = {
    0, 1, 2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 7, 4,  13, 1,  10, 6,  15, 3,
    12, 0, 9, 5,  2,  14, 11, 8,  3,  10, 14, 4,  9,  15, 8,  1,  2, 7,  0,  6,  13, 11, 5,  12,
    1, 9, 11, 10, 0,  8,  12, 4,  13, 3,  7,  15, 14, 5,  6,  2};
constexpr uint8_t kOrderRight[64] = {
    5,  14, 7,  0, 9, 2,  11, 4,  13, 6,  15, 8, 1,  10, 3, 12, 6, 11, 3, 7,  0,  13,
    5,  10, 14, 15, 8, 12, 4,  9,  1,  2,  15, 5, 1,  3,  7, 14, 6, 9,  11, 8, 12, 2,
    10, 0,  4,  13, 8, 6,  4,  1,  3,  11, 15, 0, 5,  12, 2, 13, 9, 7,  10, 14};
constexpr uint8_t kRotateLeft[64] = {
    11, 14, 15, 12, 5,  8,  7, 9,  11, 13, 14, 15, 6,  7,  9,  8,  7,  6,  8,  13, 11, 9,
    7,  15, 7,  12, 15, 9,  11, 7, 13, 12, 11, 13, 6,  7,  14, 9,  13, 15, 14, 8,  13, 6,
    5,  12, 7,  5,  11, 12, 14, 15, 14, 15, 9,  8,  9,  14, 5,  6,  8,  6,  5,  12};
constexpr uint8_t kRotateRight[64] = {
    8,  9,  9, 11, 13, 15, 15, 5,  7,  7,  8,  11, 14, 14, 12, 6,  9,  13, 15, 7,  12, 8,
    9,  11, 7, 7,  12, 7,  6,  15, 13, 11, 9,  7,  15, 11, 8,  6,  6,  14, 12, 13, 5,  14,
    13, 13, 7, 5,  15, 5,  8,  11, 14, 14, 6,  14, 6,  9,  12, 9,  12, 5,  15, 8};
constexpr uint32_t kConstantLeft[4] = {0x00000000u, 0x5A827999u, 0x6ED9EBA1u, 0x8F1BBCDCu};
constexpr uint32_t kConstantRight[4] = {0x50A28BE6u, 0x5C4DD124u, 0x6D703EF3u, 0x00000000u};
constexpr uint32_t kInitialState[4] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};

uint32_t RoundFunction(int round, uint32_t x, uint32_t y, uint32_t z) {
    switch (round) {
        case 0: return x ^ y ^ z;
        case 1: return (x & y) | (~x & z);
        case 2: return (x | ~y) ^ z;
        default: return (x & z) | (y & ~z);
    }
}

// Folds the two halves of the shared secret into the counter and makes the first block ready. Each
// later block is compressed into the state the one before it left, so a position in the stream is
// reached only by going through the blocks ahead of it.
void StartStream(const uint8_t shared[CSessionCipher::kKeyBytes], uint8_t counter[CSessionCipher::kBlockBytes],
                 uint32_t state[4], int32_t& left) {
    for (size_t i = 0; i < CSessionCipher::kBlockBytes; ++i) counter[i] = shared[i] ^ shared[i + 16];
    std::copy(std::begin(kInitialState), std::end(kInitialState), state);
    // The counter moves before it is used: the first block comes from the folded value plus one.
    StoreU32(counter, LoadU32(counter) + 1);
    CompressBlock(state, counter);
    left = CSessionCipher::kBlockBytes;
}

// The next keystream block: the counter's first word goes up by one (no
// carry into the next) and is compressed into the running state.
void NextBlock(uint8_t counter[CSessionCipher::kBlockBytes], uint32_t state[4], int32_t& left) {
    StoreU32(counter, LoadU32(counter) + 1);
    CompressBlock(state, counter);
    left = CSessionCipher::kBlockBytes;
}

} // namespace

// ---- big numbers ---------------------------------------------------------------------------

void ModReduce(const uint8_t* number, const uint8_t* modulus, size_t length, uint8_t* out) {
    // An unusable length leaves out as it was, whereas a zero modulus clears it.
    if (!IsValidLength(length)) return;
    constexpr uint32_t kBase = 0x10000;
    const size_t numberDigits = length;  // 2 x length bytes of 16-bit digits
    // One digit more than the number has, for the bits that normalising pushes out at the top.
    uint32_t v[kMaxDigits] = {}, u[2 * kMaxDigits + 1] = {};
    size_t n = length / 2;
    for (size_t i = 0; i < n; ++i) v[i] = uint32_t(modulus[2 * i]) | uint32_t(modulus[2 * i + 1]) << 8;
    while (n > 0 && v[n - 1] == 0) --n;
    std::memset(out, 0, length);
    if (n == 0) return;
    for (size_t i = 0; i < numberDigits; ++i) u[i] = uint32_t(number[2 * i]) | uint32_t(number[2 * i + 1]) << 8;

    if (n == 1) {
        uint32_t remainder = 0;
        // The division below needs two divisor digits, so one digit is handled here. The remainder
        // stays under 65536 and the shifted sum fits 32 bits: for modulus 7 the digits 1, 0
        // (65536) leave first 1, then 2.
        for (size_t i = numberDigits; i-- > 0;) remainder = ((remainder << 16) | u[i]) % v[0];
        out[0] = static_cast<uint8_t>(remainder);
        out[1] = static_cast<uint8_t>(remainder >> 8);
        return;
    }

    // Normalise: shift both so that the divisor's top digit has its high bit.
    const int shift = std::countl_zero(static_cast<uint16_t>(v[n - 1]));
    // Runs from the top down because each digit needs the unshifted one below it. A top digit of
    // 0x00FF gives shift 8 and becomes 0xFF00; with shift 0 the part from below is a 16-bit value
    // shifted right by 16, so zero.
    for (size_t i = n; i-- > 1;) v[i] = ((v[i] << shift) | (v[i - 1] >> (16 - shift))) & 0xFFFF;
    v[0] = (v[0] << shift) & 0xFFFF;
    // Must come before the loop, which overwrites the digit it is taken from.
    u[numberDigits] = u[numberDigits - 1] >> (16 - shift);
    for (size_t i = numberDigits; i-- > 1;) u[i] = ((u[i] << shift) | (u[i - 1] >> (16 - shift))) & 0xFFFF;
    u[0] = (u[0] << shift) & 0xFFFF;

    for (size_t j = numberDigits - n + 1; j-- > 0;) {
        // Estimate the quotient digit from the top two digits, then correct it.
        const uint64_t top = uint64_t{u[j + n]} * kBase + u[j + n - 1];
        uint64_t q = top / v[n - 1];
        uint64_t r = top % v[n - 1];
        // The estimate is never too small. Testing it against the divisor's second digit leaves it
        // at most one too large; once r reaches kBase the test can no longer succeed.
        while (q >= kBase || q * v[n - 2] > r * kBase + u[j + n - 2]) {
            --q;
            r += v[n - 1];
            if (r >= kBase) break;
        }
        // Subtract q times the divisor.
        int64_t borrow = 0;
        uint64_t carry = 0;
        for (size_t i = 0; i < n; ++i) {
            const uint64_t p = q * v[i] + carry;
            carry = p >> 16;
            // t goes negative when the digit is too small: 3 - 5 gives -2, which stores 0xFFFE and
            // passes on a borrow of -1.
            const int64_t t = int64_t{u[i + j]} - (p & 0xFFFF) + borrow;
            u[i + j] = static_cast<uint32_t>(t) & 0xFFFF;
            borrow = t >> 16;
        }
        const int64_t t = int64_t{u[j + n]} - carry + borrow;
        u[j + n] = static_cast<uint32_t>(t) & 0xFFFF;
        // Too far: add the divisor back once.
        if (t < 0) {
            // The carry out of the top digit cancels the earlier borrow, so the mask may drop it.
            uint32_t c = 0;
            for (size_t i = 0; i < n; ++i) {
                const uint32_t s = u[i + j] + v[i] + c;
                u[i + j] = s & 0xFFFF;
                c = s >> 16;
            }
            u[j + n] = (u[j + n] + c) & 0xFFFF;
        }
    }
    // The remainder, shifted back.
    for (size_t i = 0; i < n; ++i) {
        const uint32_t digit = ((u[i] >> shift) | (u[i + 1] << (16 - shift))) & 0xFFFF;
        out[2 * i] = static_cast<uint8_t>(digit);
        out[2 * i + 1] = static_cast<uint8_t>(digit >> 8);
    }
}

// Follows the exponent of the base: it starts at 1 and each bit makes it (e + bit) * 2, so the
// bits 1, 0 give 1, 4, 8. The zero bits at the top still square, which makes length part of the
// result. Two sides agree because the final exponent depends on the secret alone, and raising to
// two exponents gives the same value in either order.
void ModPow(const uint8_t* base, const uint8_t* exponent, const uint8_t* modulus, size_t length, uint8_t* out) {
    if (!IsValidLength(length)) return;
    uint8_t a[kMaxBigNumberBytes], r[kMaxBigNumberBytes];
    std::memcpy(a, base, length);
    std::memcpy(r, base, length);
    for (size_t bit = 0; bit < 8 * length; ++bit) {
        if ((exponent[bit / 8] >> (bit % 8)) & 1) MultiplyMod(r, a, modulus, length, r);
        MultiplyMod(r, r, modulus, length, r);
    }
    std::memcpy(out, r, length);
}

// ---- the keystream ---------------------------------------------------------------------------

void CompressWords(uint32_t state[4], const uint32_t words[16]) {
    uint32_t al = state[0], bl = state[1], cl = state[2], dl = state[3];
    uint32_t ar = al, br = bl, cr = cl, dr = dl;
    for (int step = 0; step < 64; ++step) {
        const int round = step / 16;
        uint32_t t = al + RoundFunction(round, bl, cl, dl) + words[kOrderLeft[step]] + kConstantLeft[round];
        t = std::rotl(t, kRotateLeft[step]);
        al = dl;
        dl = cl;
        cl = bl;
        bl = t;
        // The right line takes the round functions in reverse, from 3 down to 0.
        t = ar + RoundFunction(3 - round, br, cr, dr) + words[kOrderRight[step]] + kConstantRight[round];
        t = std::rotl(t, kRotateRight[step]);
        ar = dr;
        dr = cr;
        cr = br;
        br = t;
    }
    // Held back because state[0] is still needed for state[3] below.
    const uint32_t t = state[1] + cl + dr;
    state[1] = state[2] + dl + ar;
    state[2] = state[3] + al + br;
    state[3] = state[0] + bl + cr;
    state[0] = t;
}

void CompressBlock(uint32_t state[4], const uint8_t block[CSessionCipher::kBlockBytes]) {
    uint32_t words[16];
    // One byte per word, not four packed together: 0x2A becomes 0x0000002A. Packing them would
    // give a different keystream.
    for (size_t i = 0; i < 16; ++i) words[i] = block[i];
    CompressWords(state, words);
}

// ---- the cipher ------------------------------------------------------------------------------

bool CSessionCipher::CreateKeys() {
    // Filled apart from the members, so a failed call cannot disturb keys already in use.
    uint8_t fresh[kKeyBytes];
    if (!platform::FillFromEntropy(fresh, sizeof fresh)) return false;
    std::memcpy(secret, fresh, kKeyBytes);
    ModPow(kCipherBase, secret, kCipherModulus, kKeyBytes, publicValue);
    return true;
}

void CSessionCipher::GetPublicKey(uint8_t out[kKeyBytes]) const { std::memcpy(out, publicValue, kKeyBytes); }

// Needs the secret from CreateKeys. Calling it again restarts both streams at their first byte.
void CSessionCipher::SetPeerKey(const uint8_t peer[kKeyBytes]) {
    ModPow(peer, secret, kCipherModulus, kKeyBytes, shared);
    StartStream(shared, counterA, streamA, leftA);
    StartStream(shared, counterB, streamB, leftB);
}

// The three arguments must be those of one stream. The same bytes then come again from the
// beginning, so both ends have to restart at the same point of the data.
void CSessionCipher::ResetStream(uint8_t counter[kBlockBytes], uint32_t state[4], int32_t& left) const {
    StartStream(shared, counter, state, left);
}

void CSessionCipher::Apply(uint8_t* data, size_t size, uint8_t counter[kBlockBytes], uint32_t state[4],
                           int32_t& left) {
    // Keeps the index computed below within the block's 16 bytes.
    left = std::clamp<int32_t>(left, 0, kBlockBytes);
    while (size > 0) {
        // Only an untouched block may be used whole. From a fresh stream, 40 bytes take two blocks
        // here and 8 bytes of a third below, leaving left at 8.
        if (left == static_cast<int32_t>(kBlockBytes) && size >= kBlockBytes) {
            // Whole blocks at once, a word at a time.
            do {
                for (size_t w = 0; w < 4; ++w) StoreU32(data + 4 * w, LoadU32(data + 4 * w) ^ state[w]);
                data += kBlockBytes;
                size -= kBlockBytes;
                NextBlock(counter, state, left);
            } while (size >= kBlockBytes);
            continue;
        }
        while (size > 0 && left > 0) {
            // With 11 bytes left the index is 5: word 1, shifted by 8. This byte order must match
            // the whole-word path, or the result would depend on how the data is split into calls.
            const size_t index = kBlockBytes - static_cast<size_t>(left);
            *data++ ^= static_cast<uint8_t>(state[index / 4] >> (8 * (index % 4)));
            --size;
            --left;
        }
        // A block used up exactly at the end of the data is replaced only when the next call needs
        // more.
        if (size > 0) NextBlock(counter, state, left);
    }
}
