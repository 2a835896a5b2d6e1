#pragma once
// Packed figure data: the content of a ".fig" file (first three bytes "FIG")
// or the older untagged form of the same mesh.
//
// Tagged form: "FIG", a variant code (0x38 "8": eight variants of every
// blended value, anything else: one), six int32 counts (vertex blocks, normal
// blocks, texture coordinates, indices, vertex records, lighting pairs), a
// reserved int32, mesh value, texture mode; at byte 40 the bounds (centre, box
// minimum, box maximum as vectors, radius, each in V variants); then per
// vertex block the x, y and z groups of four floats, each in V variants; then
// the normal blocks (64 bytes), texture coordinates (8), indices (2), vertex
// records (6) and lighting pairs (4).
//
// Untagged form: mesh value, texture mode, the bounds in six variants (248
// bytes with the two words), then each array after its int32 count: vertex
// blocks (three groups in six variants, 288 bytes), normal blocks, texture
// coordinates, 52-byte face records (skipped), vertex records, lighting pairs,
// indices.
#include <cstddef>
#include <cstdint>

constexpr uint32_t kFigureTag = 0x474946;  // "FIG" in the low three bytes
constexpr uint8_t kEightVariantCode = 0x38;
constexpr size_t kTaggedHeadSize = 40;
constexpr size_t kUntaggedHeadSize = 248;
constexpr size_t kNormalBlockSize = 64;
constexpr size_t kTexCoordSize = 8;
constexpr size_t kIndexSize = 2;
constexpr size_t kVertexRecordSize = 6;
constexpr size_t kLightingPairSize = 4;
constexpr size_t kFaceRecordSize = 52;

// Where everything lies in one figure's data; counts are checked against the
// data's size and every index against what it indexes.
struct SFigureLayout {
    bool tagged = false;
    // 8, 6 or 1.
    int variants = 1;
    int32_t meshValue = 0;
    int32_t textureMode = 0;
    // Centre, box minimum, box maximum (12 x variants bytes each), radius (4 x variants).
    const uint8_t* bounds = nullptr;
    int32_t vertexBlockCount = 0;
    const uint8_t* vertexBlocks = nullptr;  // 48 x variants bytes each
    int32_t normalBlockCount = 0;
    const uint8_t* normalBlocks = nullptr;
    int32_t texCoordCount = 0;
    const uint8_t* texCoords = nullptr;
    int32_t indexCount = 0;
    const uint8_t* indices = nullptr;
    int32_t vertexRecordCount = 0;
    const uint8_t* vertexRecords = nullptr;
    int32_t lightingPairCount = 0;
    const uint8_t* lightingPairs = nullptr;
    // Past the last array: what an unpack consumes.
    const uint8_t* end = nullptr;

    // Bytes of one blended vector, one blended float and one vertex block.
    size_t VectorBytes() const { return 12 * static_cast<size_t>(variants); }
    size_t FloatBytes() const { return 4 * static_cast<size_t>(variants); }
    size_t VertexBlockBytes() const { return 48 * static_cast<size_t>(variants); }
};

// Every index names a vertex record, every record a position, normal and
// texture coordinate, and every lighting pair a position and a normal that
// exist. The arrays are little-endian bytes in their stored layout.
bool MeshReferencesFit(int32_t positionCount, int32_t normalCount, int32_t texCoordCount, const uint8_t* indices,
                       int32_t indexCount, const uint8_t* records, int32_t recordCount, const uint8_t* pairs,
                       int32_t pairCount);

// True when the data begins with the "FIG" tag (at least four bytes).
bool IsTaggedFigureData(const uint8_t* data, size_t size);
// The bounds block alone (the head of either form): false when the data is
// too short for it. Only the fields up to `bounds` are set.
bool ParseFigureHead(const uint8_t* data, size_t size, SFigureLayout& layout);
// The whole figure: false when a count is negative, an array does not fit the
// data, or an index, record or pair points past what it indexes.
bool ParseFigureData(const uint8_t* data, size_t size, SFigureLayout& layout);
