/*
 * Decodes the zone map entry into a structure of its own and opens sector files as views that
 * decode on request. Both paths test the magic and the exact size first; the reads that follow
 * rely on that. Open works out from the flags where the blocks start, and the getters answer with
 * defaults when no file is open or a block is absent. The remaining functions convert heights and
 * normals and build sector file names.
 */
#include "core/zone_terrain_files.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

namespace {

constexpr size_t kVertexRecordSize = 8;
constexpr size_t kVertexBlockSize = kVertexRecordSize * kSectorVertices;
constexpr size_t kWordGridSize = 2 * kSectorTiles;

// No bounds test here or in ReadU32: the caller must have checked the size.
uint16_t ReadU16(std::span<const uint8_t> bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

uint32_t ReadU32(std::span<const uint8_t> bytes, size_t at) {
    return static_cast<uint32_t>(bytes[at]) | (static_cast<uint32_t>(bytes[at + 1]) << 8) |
           (static_cast<uint32_t>(bytes[at + 2]) << 16) | (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

float ReadFloat(std::span<const uint8_t> bytes, size_t at) { return std::bit_cast<float>(ReadU32(bytes, at)); }

// The height decoding constant, 1 / 65534 as the terrain stores it.
const float kHeightUnit = std::bit_cast<float>(0x37800100u);

} // namespace

bool ReadZoneMapFile(std::span<const uint8_t> bytes, SZoneMapFile& out) {
    if (bytes.size() < kTerrainHeaderSize || ReadU32(bytes, 0) != kTerrainMagic) return false;
    const uint64_t tiles = ReadU32(bytes, 24);
    const uint64_t materials = ReadU16(bytes, 32);
    // The counts fix the entry size: 3 tiles, 2 materials and 1 animated tile need 38 + 4 * (1 +
    // 22 + 3) = 142 bytes.
    const uint64_t animated = ReadU32(bytes, 34);
    // At most 2^32 entries each, so the sum cannot overflow 64 bits.
    if (bytes.size() != kTerrainHeaderSize + 4 * (animated + 11 * materials + tiles)) return false;
    // The output is first written here, so a rejected entry leaves it untouched.
    out.maxHeight = ReadFloat(bytes, 4);
    out.sectorsAcross = static_cast<int32_t>(ReadU32(bytes, 8));
    out.sectorsDown = static_cast<int32_t>(ReadU32(bytes, 12));
    out.pageCount = static_cast<int32_t>(ReadU32(bytes, 16));
    out.textureSize = static_cast<int32_t>(ReadU32(bytes, 20));
    out.tileSize = static_cast<int32_t>(ReadU32(bytes, 28));
    size_t at = kTerrainHeaderSize;
    out.materials.resize(materials);
    for (SZoneMaterialRecord& record : out.materials) {
        record.kind = ReadU32(bytes, at);
        for (int c = 0; c < 3; ++c) record.colour[c] = ReadFloat(bytes, at + 4 + 4 * static_cast<size_t>(c));
        record.opacity = ReadFloat(bytes, at + 16);
        record.intensity = ReadFloat(bytes, at + 20);
        record.waveFactor = ReadFloat(bytes, at + 24);
        record.value = ReadU32(bytes, at + 28);
        // The fields above cover the first 32 of the 44 bytes; the step skips the rest.
        at += kTerrainMaterialSize;
    }
    out.tileMaterials.resize(tiles);
    for (int32_t& entry : out.tileMaterials) {
        entry = static_cast<int32_t>(ReadU32(bytes, at));
        at += 4;
    }
    out.animatedTiles.resize(animated);
    for (SAnimatedTileEntry& entry : out.animatedTiles) {
        entry.tile = ReadU16(bytes, at);
        entry.frames = ReadU16(bytes, at + 2);
        at += 4;
    }
    return true;
}

size_t SectorFileSize(uint8_t flags) {
    // Bit 0 already brings the water tile words, so it is tested first and bit 1 adds nothing to
    // it: 18965 bytes with bit 0, 9741 with bit 1 alone, 9229 with neither.
    if (flags & kSectorWaterLayer) return kSectorBaseSize + kSectorWaterExtra + kSectorLayerExtra;
    if (flags & kSectorWaterTiles) return kSectorBaseSize + kSectorLayerExtra;
    return kSectorBaseSize;
}

bool CZoneSectorFile::Open(std::span<const uint8_t> bytes) {
    // Cleared first, so a failed Open leaves an empty view rather than the previous file.
    m_bytes = {};
    m_flags = 0;
    if (bytes.size() < kSectorHeaderSize || ReadU32(bytes, 0) != kSectorMagic) return false;
    const uint8_t flags = bytes[4];
    if (bytes.size() != SectorFileSize(flags)) return false;
    m_bytes = bytes;
    m_flags = flags;
    m_waterVerticesAt = kSectorHeaderSize + kVertexBlockSize;
    // HasWaterLayer reads m_flags, which must be set by now. Ground tiles start at 8717 without
    // the water layer and at 17429 with it.
    m_groundTilesAt = m_waterVerticesAt + (HasWaterLayer() ? kVertexBlockSize : 0);
    m_waterTilesAt = m_groundTilesAt + kWordGridSize;
    m_waterMaterialsAt = m_waterTilesAt + kWordGridSize;
    return true;
}

SSectorVertexRecord CZoneSectorFile::GetVertex(int32_t layer, int32_t index) const {
    // An index outside the grid is clamped to the first or last record, whereas Word answers
    // kNoTileWord for one.
    const size_t at = (layer == 0 ? kSectorHeaderSize : m_waterVerticesAt) +
                      kVertexRecordSize * static_cast<size_t>(std::clamp(index, 0, kSectorVertices - 1));
    SSectorVertexRecord record;
    if (m_bytes.empty() || (layer != 0 && !HasWaterLayer())) return record;
    record.dx = static_cast<int8_t>(m_bytes[at]);
    record.dy = static_cast<int8_t>(m_bytes[at + 1]);
    record.height = ReadU16(m_bytes, at + 2);
    record.normal = ReadU32(m_bytes, at + 4);
    return record;
}

uint16_t CZoneSectorFile::GetVertexHeight(int32_t layer, int32_t index) const {
    if (m_bytes.empty() || (layer != 0 && !HasWaterLayer())) return 0;
    const size_t at = (layer == 0 ? kSectorHeaderSize : m_waterVerticesAt) +
                      kVertexRecordSize * static_cast<size_t>(std::clamp(index, 0, kSectorVertices - 1));
    return ReadU16(m_bytes, at + 2);
}

uint16_t CZoneSectorFile::Word(size_t at, int32_t k) const {
    if (m_bytes.empty() || k < 0 || k >= kSectorTiles) return kNoTileWord;
    return ReadU16(m_bytes, at + 2 * static_cast<size_t>(k));
}

float DecodeSectorHeight(uint16_t value, float maxHeight) { return static_cast<float>(value) * maxHeight * kHeightUnit; }

uint16_t EncodeSectorHeight(float height, float maxHeight) {
    const float value = std::nearbyint(height / (maxHeight * kHeightUnit));
    // Written as a negated test so that NaN, as from 0 / 0 with a zero greatest height, gives 0
    // too instead of reaching the cast.
    if (!(value > 0.0f)) return 0;
    return static_cast<uint16_t>(std::min(value, 65535.0f));
}

void UnpackSectorNormal(uint32_t packed, float& x, float& y, float& z) {
    x = static_cast<float>(static_cast<int32_t>((packed >> 11) & 0x7FF) - 1000) * 0.001f;
    y = static_cast<float>(static_cast<int32_t>(packed & 0x7FF) - 1000) * 0.001f;
    z = static_cast<float>(packed >> 22) * 0.001f;
}

uint32_t PackSectorNormal(float x, float y, float z) {
    const auto field = [](float v, int32_t offset, int32_t top) {
        // Clamping keeps an out-of-range component from spilling into its neighbour's bits. For
        // (0.5, -0.25, 1) the fields are x 1500, y 750, z 1000; a negative z becomes 0.
        const long n = std::lround(static_cast<double>(v) * 1000.0) + offset;
        return static_cast<uint32_t>(std::clamp<long>(n, 0, top));
    };
    return field(y, 1000, 0x7FF) | field(x, 1000, 0x7FF) << 11 | field(z, 0, 0x3FF) << 22;
}

std::string SectorFileName(const std::string& zone, int32_t x, int32_t y) {
    char digits[32];
    // Indices 7 and 12 give "007012"; an index of 1000 or more takes more digits, and the buffer
    // has room for two of the longest.
    std::snprintf(digits, sizeof(digits), "%3.3i%3.3i", static_cast<int>(x), static_cast<int>(y));
    return zone + digits + ".SEC";
}
