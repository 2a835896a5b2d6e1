/*
 * Turns the raw bytes of a figure into an SFigureLayout: counts and pointers into the caller's
 * buffer, with no array copied, so the buffer must outlive the layout. ParseFigureHead tells the
 * two forms apart by the tag and sets the variant count, on which the size of a vertex block
 * depends. ParseFigureData starts with that head, walks the arrays in their stored order with
 * CLayoutWalk, and lastly checks through MeshReferencesFit that indices, records and pairs stay
 * inside what they name. Bytes left over after the last array are no error; the layout's end
 * pointer tells where they start.
 */
#include "models/figure_data.h"

#include <algorithm>

#include "models/proportion_blend.h"

namespace {

// A walk over the data that refuses to step past its end.
class CLayoutWalk {
public:
    CLayoutWalk(const uint8_t* data, size_t size) : m_pos(data), m_end(data + size) {}

    // The position never moves past the end, so the difference cannot be negative and the cast
    // keeps its value.
    size_t Left() const { return static_cast<size_t>(m_end - m_pos); }
    const uint8_t* Position() const { return m_pos; }

    // The size is compared with what is left before the pointer moves; a refused step changes
    // neither the position nor `at`.
    bool Take(size_t bytes, const uint8_t*& at) {
        if (bytes > Left()) return false;
        at = m_pos;
        m_pos += bytes;
        return true;
    }
    // A negative count is refused here, though its four bytes are already consumed by then.
    bool Count(int32_t& count) {
        const uint8_t* at = nullptr;
        if (!Take(4, at)) return false;
        count = LoadInt32LE(at);
        return count >= 0;
    }
    // `count` elements of `element` bytes; 64-bit arithmetic, so no count
    // can wrap the size.
    bool Array(int32_t count, size_t element, const uint8_t*& at) {
        if (count < 0) return false;
        const uint64_t bytes = static_cast<uint64_t>(count) * element;
        if (bytes > Left()) return false;
        return Take(static_cast<size_t>(bytes), at);
    }
    bool CountedArray(int32_t& count, size_t element, const uint8_t*& at) {
        return Count(count) && Array(count, element, at);
    }

private:
    const uint8_t* m_pos;
    const uint8_t* m_end;
};

} // namespace

// Reads the arrays without knowing their byte sizes, so they must already be known to hold the
// given counts. A count of zero makes a reference to that array fail, as even index 0 is not below
// it.
bool MeshReferencesFit(int32_t positionCount, int32_t normalCount, int32_t texCoordCount, const uint8_t* indices,
                       int32_t indexCount, const uint8_t* records, int32_t recordCount, const uint8_t* pairs,
                       int32_t pairCount) {
    for (int32_t i = 0; i < indexCount; ++i)
        if (LoadUInt16LE(indices + kIndexSize * static_cast<size_t>(i)) >= recordCount) return false;
    for (int32_t i = 0; i < recordCount; ++i) {
        const uint8_t* r = records + kVertexRecordSize * static_cast<size_t>(i);
        // A record is three 16-bit indices: position at byte 0, normal at 2, texture coordinate at
        // 4.
        if (LoadUInt16LE(r) >= positionCount || LoadUInt16LE(r + 2) >= normalCount ||
            LoadUInt16LE(r + 4) >= texCoordCount)
            return false;
    }
    for (int32_t i = 0; i < pairCount; ++i) {
        const uint8_t* p = pairs + kLightingPairSize * static_cast<size_t>(i);
        if (LoadUInt16LE(p) >= positionCount || LoadUInt16LE(p + 2) >= normalCount) return false;
    }
    return true;
}

// The mask drops the fourth byte, which holds the variant code and differs between tagged figures.
bool IsTaggedFigureData(const uint8_t* data, size_t size) {
    return data && size >= 4 && (static_cast<uint32_t>(LoadInt32LE(data)) & 0xFFFFFFu) == kFigureTag;
}

bool ParseFigureHead(const uint8_t* data, size_t size, SFigureLayout& l) {
    if (!data) return false;
    l = SFigureLayout();
    l.tagged = IsTaggedFigureData(data, size);
    if (l.tagged) {
        if (size < kTaggedHeadSize) return false;
        l.variants = data[3] == kEightVariantCode ? kEightCorners : kOneVariant;
        // Byte 32 follows the tag and code (4), six counts (24) and the reserved word (4).
        l.meshValue = LoadInt32LE(data + 32);
        l.textureMode = LoadInt32LE(data + 36);
        l.bounds = data + kTaggedHeadSize;
        // The size check above keeps this subtraction from wrapping. One variant needs 3 * 12 + 4
        // = 40 bytes of bounds, eight need 3 * 96 + 32 = 320.
        return size - kTaggedHeadSize >= 3 * l.VectorBytes() + l.FloatBytes();
    }
    // This head size already includes the bounds: 8 + 3 * 72 + 24 = 248, so no second check is
    // needed.
    if (size < kUntaggedHeadSize) return false;
    l.variants = kSixPoints;
    l.meshValue = LoadInt32LE(data);
    l.textureMode = LoadInt32LE(data + 4);
    l.bounds = data + 8;
    return true;
}

bool ParseFigureData(const uint8_t* data, size_t size, SFigureLayout& l) {
    if (!ParseFigureHead(data, size, l)) return false;
    const uint8_t* skipped = nullptr;
    if (l.tagged) {
        l.vertexBlockCount = LoadInt32LE(data + 4);
        l.normalBlockCount = LoadInt32LE(data + 8);
        l.texCoordCount = LoadInt32LE(data + 12);
        l.indexCount = LoadInt32LE(data + 16);
        l.vertexRecordCount = LoadInt32LE(data + 20);
        l.lightingPairCount = LoadInt32LE(data + 24);
        CLayoutWalk walk(data, size);
        // The steps must follow the stored order, since an array's start is known only from the
        // sizes before it; the first refusal stops the chain.
        const bool fits = walk.Take(kTaggedHeadSize + 3 * l.VectorBytes() + l.FloatBytes(), skipped) &&
                          walk.Array(l.vertexBlockCount, l.VertexBlockBytes(), l.vertexBlocks) &&
                          walk.Array(l.normalBlockCount, kNormalBlockSize, l.normalBlocks) &&
                          walk.Array(l.texCoordCount, kTexCoordSize, l.texCoords) &&
                          walk.Array(l.indexCount, kIndexSize, l.indices) &&
                          walk.Array(l.vertexRecordCount, kVertexRecordSize, l.vertexRecords) &&
                          walk.Array(l.lightingPairCount, kLightingPairSize, l.lightingPairs);
        if (!fits) return false;
        l.end = walk.Position();
    } else {
        CLayoutWalk walk(data, size);
        int32_t faceCount = 0;
        // Here the indices come last, and the face records are walked over only to reach what
        // follows them.
        const bool fits = walk.Take(kUntaggedHeadSize, skipped) &&
                          walk.CountedArray(l.vertexBlockCount, l.VertexBlockBytes(), l.vertexBlocks) &&
                          walk.CountedArray(l.normalBlockCount, kNormalBlockSize, l.normalBlocks) &&
                          walk.CountedArray(l.texCoordCount, kTexCoordSize, l.texCoords) &&
                          walk.CountedArray(faceCount, kFaceRecordSize, skipped) &&
                          walk.CountedArray(l.vertexRecordCount, kVertexRecordSize, l.vertexRecords) &&
                          walk.CountedArray(l.lightingPairCount, kLightingPairSize, l.lightingPairs) &&
                          walk.CountedArray(l.indexCount, kIndexSize, l.indices);
        if (!fits) return false;
        l.end = walk.Position();
    }
    // Counts are below 2^31, so four per block stays within 64 bits and is
    // capped to what a 16-bit index can name.
    auto lanes = [](int32_t blocks) { return static_cast<int32_t>(std::min<int64_t>(4 * int64_t{blocks}, 65536)); };
    return MeshReferencesFit(lanes(l.vertexBlockCount), lanes(l.normalBlockCount), l.texCoordCount, l.indices,
                             l.indexCount, l.vertexRecords, l.vertexRecordCount, l.lightingPairs, l.lightingPairCount);
}
