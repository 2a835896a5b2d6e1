#pragma once
// A static entropy coder for bytes: count the bytes of a sample, build a code
// tree from the counts, then encode and decode with it. Both ends must build
// from the same counts. Every symbol gets a code, also those never counted
// (each weighs its count plus one), so any text can be coded.
//
// Codes are packed into 32-bit words from bit 0 upwards; bit 0 of a code is
// the branch taken at the root (1 left, 0 right).
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class CByteCoder {
public:
    // The longest code a word can hold.
    static constexpr int32_t kMaxCodeLength = 32;

    CByteCoder();
    ~CByteCoder();
    CByteCoder(const CByteCoder&) = delete;
    CByteCoder& operator=(const CByteCoder&) = delete;

    void ResetCounts();
    void Count(const uint8_t* data, size_t size);
    // Builds the tree and the codes from the counts.
    void Build();
    // Replaces out with the coded bytes; answers the number of bits.
    size_t Encode(const uint8_t* data, size_t size, std::vector<uint32_t>& out) const;
    // Decodes up to `bits` bits (no more than the words hold) into out;
    // answers the number of symbols decoded, also those that found no room.
    size_t Decode(std::span<const uint32_t> words, size_t bits, uint8_t* out, size_t capacity) const;
    static size_t BytesForBits(size_t bits) { return (bits + 7) / 8; }

    uint32_t GetCode(uint8_t symbol) const { return m_code[symbol]; }
    int32_t GetLength(uint8_t symbol) const { return m_length[symbol]; }
    int32_t GetCount(uint8_t symbol) const { return m_count[symbol]; }
    uint64_t GetTotal() const { return m_total; }

    struct Node;

private:
    // Builds the tree from weights; false when a code came out too long.
    bool BuildTree(const int32_t (&counts)[256]);
    void FreeTree();

    uint32_t m_code[256] = {};
    int32_t m_length[256] = {};
    int32_t m_count[256] = {};
    uint64_t m_total = 0;
    Node* m_root = nullptr;
};
