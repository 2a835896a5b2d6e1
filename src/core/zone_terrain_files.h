#pragma once
// The two file kinds of a zone's ground, as the terrain and the AI map both
// read them from the zone's map archive:
//
// - the zone map entry "NAME.mp": a 38-byte header (magic, greatest height,
//   sector counts, tile page description, table sizes), then M material
//   records of 44 bytes, T tile-to-material entries and N animated-tile
//   entries of 4 bytes each; the entry is exactly 38 + 4 (N + 11 M + T) bytes;
// - the sector files "NAMEXXXYYY.SEC": a 5-byte header (magic, flags), the
//   33 x 33 ground vertex records of 8 bytes, with flag bit 0 the 33 x 33
//   water vertex records, the 16 x 16 ground tile words, with flag bit 0 or 1
//   the water tile words, and with bit 0 the water material table (16-bit
//   words each). The size is exactly what the flags ask for.
//
// Everything is little-endian and read field by field. The readers check
// only the structure (magic and sizes); what the fields mean and which
// values their users accept is each user's own.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

constexpr uint32_t kTerrainMagic = 0xCE4AF672;
constexpr uint32_t kSectorMagic = 0xCF4BF774;
constexpr size_t kTerrainHeaderSize = 38;
constexpr size_t kTerrainMaterialSize = 44;
constexpr size_t kSectorHeaderSize = 5;
// A sector file without water layer or water tile words, what the water
// layer adds (its vertices and the material table), and the water tile words.
constexpr size_t kSectorBaseSize = 9229;
constexpr size_t kSectorWaterExtra = 9224;
constexpr size_t kSectorLayerExtra = 512;

constexpr int32_t kSectorCells = 32;
constexpr int32_t kSectorVertexRow = 33;
constexpr int32_t kSectorVertices = kSectorVertexRow * kSectorVertexRow;
constexpr int32_t kSectorTileRow = 16;
constexpr int32_t kSectorTiles = kSectorTileRow * kSectorTileRow;
// A tile word without a tile (a hole), and a water material table entry
// without water.
constexpr uint16_t kNoTileWord = 0xFFFF;
// Sector flag bits: the water layer, and water tile words without it.
constexpr uint8_t kSectorWaterLayer = 1;
constexpr uint8_t kSectorWaterTiles = 2;

// One material record of the zone map.
struct SZoneMaterialRecord {
    uint32_t kind = 0;
    float colour[3] = {};
    float opacity = 0.0f;
    float intensity = 0.0f;
    float waveFactor = 0.0f;
    uint32_t value = 0;  // kept for other readers of the file
};

struct SAnimatedTileEntry {
    uint16_t tile = 0;
    uint16_t frames = 0;
};

// The zone map entry, field by field.
struct SZoneMapFile {
    float maxHeight = 0.0f;
    int32_t sectorsAcross = 0;
    int32_t sectorsDown = 0;
    int32_t pageCount = 0;
    int32_t textureSize = 0;
    int32_t tileSize = 0;
    std::vector<SZoneMaterialRecord> materials;
    std::vector<int32_t> tileMaterials;
    std::vector<SAnimatedTileEntry> animatedTiles;
};

// Reads a zone map entry; false when it is shorter than its header, its magic
// differs or its size is not the one its counts give.
bool ReadZoneMapFile(std::span<const uint8_t> bytes, SZoneMapFile& out);

// One vertex record of a sector file.
struct SSectorVertexRecord {
    int8_t dx = 0;
    int8_t dy = 0;
    uint16_t height = 0;
    uint32_t normal = 0;
};

// A view of a sector file's bytes (which must outlive it).
class CZoneSectorFile {
public:
    // False when the bytes are shorter than the header, the magic differs or
    // the size is not the one the flags ask for.
    bool Open(std::span<const uint8_t> bytes);

    uint8_t GetFlags() const { return m_flags; }
    bool HasWaterLayer() const { return (m_flags & kSectorWaterLayer) != 0; }
    // Water tile words are present (flag bit 0 or 1).
    bool HasWaterTiles() const { return (m_flags & (kSectorWaterLayer | kSectorWaterTiles)) != 0; }

    // Record i (row j = i / 33, column i % 33) of layer 0 (ground) or 1 (water,
    // only with the water layer).
    SSectorVertexRecord GetVertex(int32_t layer, int32_t index) const;
    uint16_t GetVertexHeight(int32_t layer, int32_t index) const;
    // Word k (row k / 16, column k % 16); kNoTileWord where the file has none.
    uint16_t GetGroundTile(int32_t k) const { return Word(m_groundTilesAt, k); }
    uint16_t GetWaterTile(int32_t k) const { return HasWaterTiles() ? Word(m_waterTilesAt, k) : kNoTileWord; }
    uint16_t GetWaterMaterial(int32_t k) const { return HasWaterLayer() ? Word(m_waterMaterialsAt, k) : kNoTileWord; }

private:
    uint16_t Word(size_t at, int32_t k) const;

    std::span<const uint8_t> m_bytes;
    uint8_t m_flags = 0;
    size_t m_waterVerticesAt = 0;
    size_t m_groundTilesAt = 0;
    size_t m_waterTilesAt = 0;
    size_t m_waterMaterialsAt = 0;
};

// The size a sector file with these flags has.
size_t SectorFileSize(uint8_t flags);

// A vertex height word in world units: value x greatest height x the single
// precision constant with bits 0x37800100 (1 / 65534, not 1 / 65535).
float DecodeSectorHeight(uint16_t value, float maxHeight);
// The height word the decoding turns nearest to the height (clamped to the word).
uint16_t EncodeSectorHeight(float height, float maxHeight);

// The packed normal: bits 0-10 y + 1000 and bits 11-21 x + 1000 in
// thousandths, bits 22-31 z in thousandths.
void UnpackSectorNormal(uint32_t packed, float& x, float& y, float& z);
uint32_t PackSectorNormal(float x, float y, float z);

// "NAMEXXXYYY.SEC": the indices as three digits with leading zeros.
std::string SectorFileName(const std::string& zone, int32_t x, int32_t y);
