#pragma once
// The compressor of link messages and save files: a dictionary coder over a
// 1024-byte sliding window whose state carries over from one message to the
// next, so that short messages compress against the ones before them. Both
// ends of a direction reset their coders at the same moment and feed them the
// same messages in the same order.
//
// Message form: the expanded length n as 4 little-endian bytes, then tokens
// (literals and back-references with variable-length codes) until n bytes are
// described. Bits are packed into flag bytes interleaved with the literal
// bytes (see byte_cursor.h).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/byte_cursor.h"
#include "core/byte_stream.h"

class CBufferCoder {
public:
    static constexpr int kWindowSize = 1024;
    // Longest match the compressor extends to, and its reach back.
    static constexpr int kMaxMatch = 225;
    static constexpr int kMaxDistance = 797;
    // Expanded length a message may claim unless the caller passes its own cap.
    static constexpr uint32_t kDefaultMaxExpandedSize = 64u << 20;

    CBufferCoder();

    // Starts both ends of a direction from the same state.
    void Reset();

    // Compresses the whole input, from its start to its data end, and appends
    // the message at the output's cursor; the input's cursor ends past the
    // bytes read. False (and the output's short flag) when the output cannot
    // take the message; the output is then left as it was.
    bool Compress(CByteStream& input, CByteStream& output);

    // Expands one message at the input's cursor and appends its bytes at the
    // output's cursor; the input's cursor ends after the bytes consumed.
    // A message that claims more than maxLength bytes, more than its own bytes
    // can describe, or that ends early is refused: the result is false, the
    // input's short flag is set, nothing is allocated for the claimed length
    // and the output's cursor stays where it was. The coder's window is then
    // out of step with its peer, so the link that owns it has to be reset.
    bool Decompress(CByteStream& input, CByteStream& output, uint32_t maxLength = kDefaultMaxExpandedSize);

private:
    class CTokenWriter;
    // Codes src from pair start first on (the pair at window position
    // position, chained at time), once no pair within reach was left
    // unchained, and leaves the coder's state as the chain walk would.
    void CodeFar(const uint8_t* src, size_t n, size_t first, int position, uint32_t time, CTokenWriter& out);

    void StoreByte(int position, uint8_t value) {
        m_window[position] = value;
        m_window[position + kWindowSize] = value;
    }
    // count (at most 1024) bytes from window position on, wrapping.
    void StoreBytes(int position, const uint8_t* bytes, size_t count);

    // Every byte sits at position i and at i + 1024, so a comparison of up to
    // 226 bytes from any start needs no wrap-around.
    uint8_t m_window[2 * kWindowSize];
    // Per window position: the distance back to the previous position whose
    // byte pair had the same hash (1024: none).
    int32_t m_links[kWindowSize];
    // Per pair hash: the window position where it was last seen.
    int32_t m_heads[kWindowSize];
    CStreamWriteCursor m_writer;
    int32_t m_position = 0;
    int32_t m_matchPosition = -1;
    int32_t m_matchLength = 0;
    int32_t m_previous = 0;

    // Where the compressor can find the next candidate without walking the
    // chains. A byte pair is chained when the byte after it arrives; since
    // the chains link every chained pair of a hash within 1024 bytes in order,
    // the first occurrence of a pair on a chain is the last time that pair
    // was chained, and the next occurrence after a position is the one before
    // it with the same pair. Only pairs that were never chained (the pair
    // across the start of a message, the window before a reset, bytes an
    // expansion stored) can be reached by the chains in other ways, so within
    // 1024 bytes of such a boundary the chains are walked as they are.
    void MarkBoundary() {
        ++m_boundaries;
        m_boundaryTime = m_time;
        if (m_lastPair && m_time - m_agedAt >= (1u << 24)) AgeLastPairs();
    }
    void AgeLastPairs();
    // Stream time of the byte at the window position (wraps; differences of
    // times stay exact because the tables below are aged).
    uint32_t m_time = 0;
    uint32_t m_boundaryTime = 0;
    // Boundaries marked so far, and their count when the last compression
    // ended: a compression right after another finds every pair of the
    // messages since m_chainedSince (the time of the last reset or
    // expansion) chained, and their bytes in place.
    uint64_t m_boundaries = 0;
    uint64_t m_compressedAt = 0;
    // Their count right after the last reset: a compression that follows it
    // at once finds nothing on the chains but its own pairs and the reset's
    // window position 0.
    uint64_t m_resetAt = 0;
    uint32_t m_chainedSince = 0;
    // The last kEnds message starts since then: the time of the byte before
    // each (the window position of the pair across it) and that pair.
    static constexpr int kEnds = 8;
    uint32_t m_endTimes[kEnds] = {};
    uint16_t m_endPairs[kEnds] = {};
    int m_endNext = 0;
    int m_ends = 0;
    // Whether a pair across a message start within reach of the pair at
    // time is this pair (or may be: more starts are within reach than kept).
    bool EndWithin(uint32_t pair, uint32_t time) const;
    // Per byte pair (b | c << 8), then per hash of three bytes: the time it
    // was last chained, allocated on the first compression.
    std::unique_ptr<uint32_t[]> m_lastPair;
    uint32_t m_agedAt = 0;
    // Per window position: how many bytes back the same pair was chained
    // before it (0: not within 1024 bytes).
    uint16_t m_pairLinks[kWindowSize] = {};
    // Per window position: how many bytes back the same hash of three bytes
    // was seen before it (1024: not within 1024 bytes); kept only where the
    // compressor reads its input directly.
    uint16_t m_tripleLinks[kWindowSize];
};
