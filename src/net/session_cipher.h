#pragma once
// Key agreement and keystream cipher. Each side makes a secret and a public
// value (a power of a fixed base modulo a fixed 256-bit prime), the two sides
// swap public values, and each derives the same shared secret from the other's
// value and its own secret. From the shared secret two keystreams start, which
// are combined with data by exclusive or: applying the same keystream position
// twice restores the data.
//
// Nothing sends data through it: sessions travel unencrypted. Both keystreams
// start from the same secret (so both directions use the same bytes) and the
// public values carry no proof of who sent them; a session that wants privacy
// needs more than this.
//
// Big numbers are little-endian byte strings: multiplication works on 32-bit
// words, reduction on 16-bit digits.
#include <cstddef>
#include <cstdint>

struct CSessionCipher {
    static constexpr size_t kKeyBytes = 32;
    static constexpr size_t kBlockBytes = 16;

    uint8_t secret[kKeyBytes] = {};
    uint8_t publicValue[kKeyBytes] = {};
    uint8_t shared[kKeyBytes] = {};
    uint8_t counterA[kBlockBytes] = {};
    uint8_t counterB[kBlockBytes] = {};
    uint32_t streamA[4] = {};
    uint32_t streamB[4] = {};
    int32_t leftA = 0;
    int32_t leftB = 0;

    // A fresh secret from the operating system's entropy, and its public
    // value. False (nothing changed) when the system gives no entropy.
    bool CreateKeys();
    void GetPublicKey(uint8_t out[kKeyBytes]) const;
    // Derives the shared secret from the peer's public value and starts both
    // keystreams.
    void SetPeerKey(const uint8_t peer[kKeyBytes]);
    // Starts one keystream afresh from the shared secret.
    void ResetStream(uint8_t counter[kBlockBytes], uint32_t state[4], int32_t& left) const;
    // Combines data in place with a keystream, continuing where the last call
    // on that keystream stopped.
    static void Apply(uint8_t* data, size_t size, uint8_t counter[kBlockBytes], uint32_t state[4], int32_t& left);
};

// The fixed base and modulus every side uses.
extern const uint8_t kCipherBase[CSessionCipher::kKeyBytes];
extern const uint8_t kCipherModulus[CSessionCipher::kKeyBytes];

// The longest number (in bytes) the arithmetic takes; lengths are whole
// 32-bit words.
constexpr size_t kMaxBigNumberBytes = 64;

// The power of base by exponent modulo modulus, all `length` bytes, in the
// cipher's own order: the result starts at the base and, for each exponent bit
// from the lowest, is multiplied by the base when the bit is set and then
// squared. Both sides of an exchange must use this order.
void ModPow(const uint8_t* base, const uint8_t* exponent, const uint8_t* modulus, size_t length, uint8_t* out);
// The remainder of a number of 2 x length bytes by a modulus of length bytes
// (a zero modulus gives zero).
void ModReduce(const uint8_t* number, const uint8_t* modulus, size_t length, uint8_t* out);

// One step of the keystream: the RIPEMD-128 compression function on the
// state, whose sixteen message words are the block's sixteen bytes, each
// widened to 32 bits.
void CompressBlock(uint32_t state[4], const uint8_t block[CSessionCipher::kBlockBytes]);
// The compression function with sixteen ordinary message words.
void CompressWords(uint32_t state[4], const uint32_t words[16]);
