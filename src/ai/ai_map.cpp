/*
 * Loads a zone's terrain into the AI's tile grid and prepares the cost tables that go with it.
 * Load reads the header, the tile descriptions and the border, sizes the grids, decodes the
 * sectors one by one into heights, water and tile kinds, and ends in FinishLoad, which sizes the
 * dependent grids. The height scale m_q links the steps: it turns heights into integer units, and
 * the slope tables are indexed by differences of those units. Malformed data ends in
 * ReportFatalError, and the code after such a call relies on it not returning.
 */
#include "ai/ai_map.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ai/ai_math.h"
#include "ai/block_graph.h"
#include "core/errors.h"
#include "platform/paths.h"

const std::array<SMovementClass, kMovementClasses> kMovementClassTable = {{
    {2.0f, 0.4f, 5},
    {0.4f, 0.4f, 5},
    {1.0f, 0.4f, 5},
    {1.6f, 0.4f, 5},
    {2.2f, 0.4f, 5},
    {1.7f, 0.7f, 13},
    {3.0f, 0.7f, 13},
    {6.0f, 1.5f, 29},
}};

namespace {

// Cost and speed share one index from 0 to 15; index 0 holds -1, which the getters also return for
// an index out of range.
constexpr int32_t kStepCost[16] = {-1, 25600, 30700, 35800, 12280, 14320, 16380, 3580,
                                   4095, 4605, 5120, 1638, 1842, 2048, 1024, 1228};
constexpr int32_t kStepSpeed[16] = {-1, 512, 614, 716, 614, 716, 819, 716,
                                    819, 921, 1024, 819, 921, 1024, 1024, 1228};

// m_q maps the header's maximum height to 511 units, so the tables run from -511 to 511, with
// entry 0 standing for -511.
constexpr int kSlopeRange = 511;
constexpr size_t kVertexRow = kSectorVertexRow;

// The four tile heights of one terrain square from its corner heights, in the
// order (2x, 2y), (2x + 1, 2y), (2x, 2y + 1), (2x + 1, 2y + 1).
std::array<float, 4> SquareHeights(float a, float b, float c, float d) {
    // Each tile takes half of its nearest corner and a quarter of the two corners beside it; the
    // opposite corner has no part. Corners 4, 0, 0, 0 give 2, 1, 1, 0, and a flat square keeps its
    // height.
    return {a / 2.0f + (b + c) / 4.0f, b / 2.0f + (a + d) / 4.0f, c / 2.0f + (a + d) / 4.0f,
            d / 2.0f + (b + c) / 4.0f};
}

// With q = 10 a height of 12.34 becomes 123; negative heights become 0.
uint16_t QuantiseHeight(float height, float q) {
    return static_cast<uint16_t>(std::clamp(AIRound(static_cast<double>(height * q)), 0, 65535));
}

} // namespace

// m_ownedGraph has to be declared before m_blockGraph in the class, since members are initialised
// in that order and the second takes its pointer from the first.
CAIMap::CAIMap()
    : m_layerA(*this), m_layerB(*this), m_ownedGraph(std::make_unique<CAIBlockGraph>()),
      m_blockGraph(m_ownedGraph.get()) {
    m_windowA.Create(*this, false);
    m_windowB.Create(*this, true);
    // Leaves a map of one tile, so the grids are not empty before the first Load.
    Clear();
    m_senses.Reset();
}

CAIMap::~CAIMap() = default;

// Goes back to a 1 x 1 unloaded map. Empty slope tables make the slope getters answer -1, and the
// slope version is raised instead of reset, so its value differs from the one before.
void CAIMap::Clear() {
    m_width = 1;
    m_height = 1;
    m_tiles.assign(1, SAITile{});
    m_spans.assign(1, kSpanNone);
    m_scratch.Resize(1, 1);
    m_secondOccupancy.assign(1, 0);
    m_hmax = 0.0f;
    m_q = 1.0f;
    m_descriptions = {};
    m_slopeCost.clear();
    m_slopeLimit.clear();
    ++m_slopeVersion;
    m_slopeLimit40 = 0;
    m_slopeLimit60 = 0;
    m_loaded = false;
    m_borderTiles = kMinBorderTiles;
    m_batchOpen = false;
    m_live = false;
    // The minima lie above the maxima, which marks an empty rectangle: joining it with a real one
    // by minimum and maximum gives the real one, as map sides stay below 10000.
    m_dirty = SAIRect{10000, 0, 10000, 0};
    m_savedTiles.clear();
    // The layers only forget their records here; the bytes they had written went with the tile and
    // second occupancy grids replaced above.
    m_layerA.Clear();
    m_layerB.Clear();
    m_ordinaryList.Clear();
    m_floorList.Clear();
    m_lastEffectKey = 0;
    m_objectGrid.Reset();
    m_objectGrid.SetSize(1, 1, this);
    if (m_blockGraph != nullptr) m_blockGraph->Clear();
    m_senses.Clear();
}

// Null returns to the map's own graph. A graph passed in is not owned, so it must stay alive while
// it is set, and it is not resized here; FinishLoad does that.
void CAIMap::SetBlockGraph(IAIBlockGraph* graph) {
    m_blockGraph = graph != nullptr ? graph : m_ownedGraph.get();
}

// The negated comparison also rejects a NaN maximum height, and a tiny one such as 1e-37 fails
// because 511 divided by it overflows a float. The limit of 32 sectors follows from 64 tiles per
// sector.
SAITerrainInfo CAIMap::ParseTerrainHeader(std::span<const uint8_t> bytes, const std::string& path) {
    SZoneMapFile file;
    if (!ReadZoneMapFile(bytes, file)) ReportFatalError("Wrong file format: %s", path.c_str());
    SAITerrainInfo info;
    info.hmax = file.maxHeight;
    info.sectorsAcross = file.sectorsAcross;
    info.sectorsDown = file.sectorsDown;
    info.textureCount = file.pageCount;
    // A map is at most 2048 tiles (256 blocks of 8) on a side, and the height
    // scale must give finite height units.
    if (!(info.hmax > 0.0f) || !std::isfinite(511.0f / info.hmax) || info.sectorsAcross < 1 ||
        info.sectorsAcross > 32 || info.sectorsDown < 1 || info.sectorsDown > 32) {
        ReportFatalError("Wrong file format: %s", path.c_str());
    }
    info.waterTypes.reserve(file.materials.size());
    for (const SZoneMaterialRecord& record : file.materials) info.waterTypes.push_back(static_cast<int32_t>(record.kind));
    // The tile kind is the low byte of a tile's material number.
    info.materialKinds.reserve(file.tileMaterials.size());
    // A material of 0x125 has the low byte 0x25 and gives kind 5. The mask still lets through
    // kinds up to 31; one without a description is rejected only when a sector uses it.
    for (int32_t material : file.tileMaterials) info.materialKinds.push_back(static_cast<uint8_t>(material) & 31);
    return info;
}

void CAIMap::LoadTileDescriptions(const IAIRegistry& registry) {
    m_descriptions = {};
    for (const std::string& section : registry.GetSections()) {
        int kind = -1;
        const char* end = section.data() + section.size();
        // The whole section name must be a number: "7" is accepted, while "7a" stops before the
        // end and an empty name fails to parse. Such sections are skipped with a warning and
        // loading goes on.
        const auto [ptr, ec] = std::from_chars(section.data(), end, kind);
        if (ec != std::errc{} || ptr != end || kind < 0 || kind >= kTileKinds) {
            TraceWarning("CAIMap::Load.\n Tile description \"%s\" is not a tile kind\n", section.c_str());
            continue;
        }
        CTileDescription& description = m_descriptions[static_cast<size_t>(kind)];
        description.Name = registry.GetString(section, "Name", "").substr(0, 255);
        // A missing CostMul becomes -1, which PackDescription treats like other values below 2.
        description.CostMul = registry.GetInt(section, "CostMul", -1);
        description.Speed = registry.GetInt(section, "Speed", -1);
        // The step values are percentages: 250 becomes 2.5, and a missing key gives 1.
        description.StepLook = static_cast<float>(registry.GetInt(section, "StepLook", 100)) * 0.01f;
        description.StepSmell = static_cast<float>(registry.GetInt(section, "StepSmell", 100)) * 0.01f;
        description.StepSound = static_cast<float>(registry.GetInt(section, "StepSound", 100)) * 0.01f;
    }
}

// An unchanged size leaves the tiles and their contents as they are; a new size fills them with
// defaults. The second occupancy grid is sized later, in FinishLoad.
void CAIMap::ResizeGrids(int32_t width, int32_t height) {
    if (width == m_width && height == m_height && m_tiles.size() == static_cast<size_t>(width) * height) return;
    m_width = width;
    m_height = height;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    m_tiles.assign(count, SAITile{});
    m_spans.assign(count, kSpanNone);
    m_scratch.Resize(width, height);
}

void CAIMap::SetupGrids(int32_t sectorsAcross, int32_t sectorsDown, float hmax) {
    m_hmax = hmax;
    m_q = 511.0f / hmax;
    // Must follow the assignment of m_q, from which the tables are computed.
    RebuildSlopeTables();
    ResizeGrids(kSectorAITiles * sectorsAcross, kSectorAITiles * sectorsDown);
}

// Turns a height difference d into an angle over a run of half a unit, the width of a tile. With
// m_q = 10, d = 4 is a rise of 0.4 and about 38.7 degrees: it costs 1979, and d = -4 costs 737,
// against 1024 on the flat. At d = 5 the angle is 45 degrees, so the cost is -1 while the limit
// table still holds 1024.
void CAIMap::RebuildSlopeTables() {
    m_slopeCost.assign(2 * kSlopeRange + 1, 0);
    m_slopeLimit.assign(2 * kSlopeRange + 1, 0);
    m_slopeLimit40 = -1;
    m_slopeLimit60 = -1;
    ++m_slopeVersion;
    constexpr double kDegrees = 180.0 / 3.14159265358979323846;
    for (int d = -kSlopeRange; d <= kSlopeRange; ++d) {
        const double rise = static_cast<double>(std::abs(d)) / static_cast<double>(m_q);
        const double angle = std::fabs(std::atan2(rise, 0.5)) * kDegrees;
        const double s = std::sin(angle / kDegrees);
        const double f = d >= 0 ? (1.0 + s * s) * (1.0 + s * s) : 1.0 / (1.0 + s * s);
        const size_t index = static_cast<size_t>(d + kSlopeRange);
        m_slopeCost[index] = angle > 40.0 ? -1 : AIRound(1024.0 * f);
        m_slopeLimit[index] = angle > 60.0 ? -1 : 1024;
        // Keeps the largest difference that is still allowed, so a plain comparison can replace a
        // table lookup. With m_q = 10 this gives 4 for 40 degrees and 8 for 60 degrees.
        if (m_slopeCost[index] != -1) m_slopeLimit40 = std::max(m_slopeLimit40, std::abs(d));
        if (m_slopeLimit[index] != -1) m_slopeLimit60 = std::max(m_slopeLimit60, std::abs(d));
    }
}

// -1 stands for a slope above 40 degrees, a difference outside the table and a table not built
// yet.
int32_t CAIMap::GetSlopeCost(int32_t d) const {
    if (d < -kSlopeRange || d > kSlopeRange || m_slopeCost.empty()) return -1;
    return m_slopeCost[static_cast<size_t>(d + kSlopeRange)];
}

int32_t CAIMap::GetSlopeLimit(int32_t d) const {
    if (d < -kSlopeRange || d > kSlopeRange || m_slopeLimit.empty()) return -1;
    return m_slopeLimit[static_cast<size_t>(d + kSlopeRange)];
}

int32_t CAIMap::GetStepCost(int value) { return value >= 0 && value < 16 ? kStepCost[value] : -1; }
// Values 1 to 15 cost the same here; 0 is refused, as in the step tables.
int32_t CAIMap::GetUniformCost(int value) { return value > 0 && value < 16 ? 1024 : -1; }
int32_t CAIMap::GetStepSpeed(int value) { return value >= 0 && value < 16 ? kStepSpeed[value] : -1; }

// Replaces only the kind bits, so the rest of the span word survives.
void CAIMap::SetTileKind(int32_t column, int32_t row, int kind) {
    uint32_t& word = SpanWord(column, row);
    word = (word & ~kSpanKindMask) | (static_cast<uint32_t>(kind) & kSpanKindMask);
}

// Fills the 64 x 64 tiles of one sector. The order matters: depths come first, the water flags are
// derived from them, and the kinds of the water layer replace the ground kinds only on flagged
// tiles.
void CAIMap::ApplySector(int32_t sx, int32_t sy, std::span<const uint8_t> bytes, const SAITerrainInfo& terrain,
                         const std::string& name) {
    CZoneSectorFile file;
    if (!file.Open(bytes)) ReportFatalError("Wrong format resource: %s", name.c_str());
    const bool hasWater = file.HasWaterLayer();
    const bool hasLayer = file.HasWaterTiles();

    const int32_t originX = kSectorAITiles * sx;
    const int32_t originY = kSectorAITiles * sy;
    // Uses m_hmax, so SetupGrids must have run. The squares also read x + 1 and y + 1, so indices
    // reach 32 in both directions.
    auto vertex = [&](int32_t layer, size_t x, size_t y) {
        return DecodeSectorHeight(file.GetVertexHeight(layer, static_cast<int32_t>(y * kVertexRow + x)), m_hmax);
    };

    for (size_t y = 0; y < 32; ++y) {
        for (size_t x = 0; x < 32; ++x) {
            const std::array<float, 4> ground = SquareHeights(vertex(0, x, y), vertex(0, x + 1, y),
                                                              vertex(0, x, y + 1), vertex(0, x + 1, y + 1));
            std::array<float, 4> surface{};
            if (hasWater) {
                surface = SquareHeights(vertex(1, x, y), vertex(1, x + 1, y),
                                        vertex(1, x, y + 1), vertex(1, x + 1, y + 1));
            }
            for (int k = 0; k < 4; ++k) {
                // Bit 0 of k picks the column and bit 1 the row, matching the order of
                // SquareHeights: square (3, 5) with k = 2 is tile (6, 11) of the sector.
                SAITile& tile = Tile(originX + 2 * static_cast<int32_t>(x) + (k & 1),
                                     originY + 2 * static_cast<int32_t>(y) + (k >> 1));
                tile.height = QuantiseHeight(ground[k], m_q);
                if (hasWater) {
                    // A water surface below the ground gives depth 0. With m_q = 10, a surface at
                    // 3.2 over ground at 2 gives 12.
                    const int depth = std::clamp(AIRound(static_cast<double>((surface[k] - ground[k]) * m_q)), 0,
                                                 kMaxWaterDepth);
                    tile.water = static_cast<uint16_t>((tile.water & ~kWaterDepthMask) | depth);
                }
            }
        }
    }

    // The tile kind of a texture word; a material index beyond the header's
    // entries or a kind without a description is a malformed sector.
    auto kindOf = [&](uint16_t word) {
        const int64_t texture = word & 0x3FFF;
        // Tested before the material lookup, so these indices yield kind 15 and not an error. With
        // 2 textures, indices from 128 on take this way.
        if (texture >= 64 * terrain.textureCount) return 15;
        if (texture >= static_cast<int64_t>(terrain.materialKinds.size()) ||
            terrain.materialKinds[static_cast<size_t>(texture)] >= kTileKinds) {
            ReportFatalError("Wrong format resource: %s", name.c_str());
        }
        return static_cast<int>(terrain.materialKinds[static_cast<size_t>(texture)]);
    };
    // Visits the 4 x 4 tiles of square k in a 16 x 16 layout: k = 37 is column 5, row 2, so it
    // starts 20 tiles across and 8 down from the sector's origin.
    auto forSquare = [&](size_t k, auto&& apply) {
        const int32_t x0 = originX + 4 * static_cast<int32_t>(k % 16);
        const int32_t y0 = originY + 4 * static_cast<int32_t>(k / 16);
        for (int32_t y = y0; y < y0 + 4; ++y) {
            for (int32_t x = x0; x < x0 + 4; ++x) apply(x, y);
        }
    };

    for (size_t k = 0; k < 256; ++k) {
        const int kind = kindOf(file.GetGroundTile(static_cast<int32_t>(k)));
        forSquare(k, [&](int32_t x, int32_t y) { SetTileKind(x, y, kind); });
    }
    if (hasWater) {
        for (size_t k = 0; k < 256; ++k) {
            const uint16_t word = file.GetWaterMaterial(static_cast<int32_t>(k));
            // The no-tile word is exempt from the range check, and the test for wet below also
            // rules it out before it could be used as an index.
            if (word != kNoTileWord && word >= terrain.waterTypes.size()) {
                ReportFatalError("Wrong format resource: %s", name.c_str());
            }
            const bool wet = word != kNoTileWord && (terrain.waterTypes[word] == 2 || terrain.waterTypes[word] == 3);
            forSquare(k, [&](int32_t x, int32_t y) {
                SAITile& tile = Tile(x, y);
                // Depth is tested per tile, so one square can be part water and part shore.
                const bool flag = wet && (tile.water & kWaterDepthMask) > 0;
                tile.water = static_cast<uint16_t>(flag ? (tile.water | kWaterFlag) : (tile.water & ~kWaterFlag));
            });
        }
    }
    if (hasLayer) {
        for (size_t k = 0; k < 256; ++k) {
            const uint16_t word = file.GetWaterTile(static_cast<int32_t>(k));
            if (word == kNoTileWord) continue;
            const int kind = kindOf(word);
            forSquare(k, [&](int32_t x, int32_t y) {
                const SAITile& tile = Tile(x, y);
                // Dry tiles of the square keep the ground kind set earlier.
                if ((tile.water & kWaterFlag) != 0 && (tile.water & kWaterDepthMask) > 0) SetTileKind(x, y, kind);
            });
        }
    }
}

// Packs four bits per movement class; class 0 gets 14 whatever the cost. A CostMul of 5 gives 10
// for the others, so eight classes make 0xAAAAAAAE. A ninth class would not fit in the 32 bits.
uint32_t CAIMap::PackDescription(int32_t costMul) {
    int value = 14;
    if (costMul > 70) {
        value = 0;
    } else if (costMul < 2) {
        value = 14;
    } else if (costMul == 2) {
        value = 13;
    } else if (costMul <= 9) {
        value = 10;
    } else if (costMul <= 34) {
        value = 6;
    } else {
        value = 3;
    }
    uint32_t packed = 14;
    for (int c = 1; c < kMovementClasses; ++c) packed |= static_cast<uint32_t>(value) << (4 * c);
    return packed;
}

void CAIMap::PackDescriptions() {
    for (CTileDescription& description : m_descriptions) description.packed = PackDescription(description.CostMul);
}

void CAIMap::FinishLoad() {
    m_loaded = true;
    m_live = false;
    PackDescriptions();
    m_secondOccupancy.assign(static_cast<size_t>(m_width) * static_cast<size_t>(m_height), 0);
    if (m_blockGraph != nullptr) m_blockGraph->Resize(*this);
    m_objectGrid.SetSize(m_width, m_height, this);
    // Comes last, when the graph and the grids have their final size. The bounds are inclusive and
    // cover the whole map.
    ChangeRect(0, m_width - 1, 0, m_height - 1);
}

void CAIMap::SetWalkBorder(float units) {
    // A tile is in the band when its centre lies closer to the edge than the
    // border's width.
    const float clamped = std::clamp(std::isfinite(units) ? units : 0.0f, 0.0f, kMaxWalkBorder);
    // There are two tiles to a unit: a border of 3.3 units gives 7 tiles, unless the minimum is
    // larger.
    m_borderTiles = std::max(kMinBorderTiles, static_cast<int32_t>(std::lround(2.0f * clamped)));
}

// Reads a little-endian float independently of the host's byte order: 00 00 80 3F is 1.0. The
// negated range test also rejects NaN.
float CAIMap::ParseWalkBorder(std::span<const uint8_t> bytes, const std::string& path) {
    if (bytes.size() != 4) ReportFatalError("Wrong file format: %s", path.c_str());
    const float units =
        std::bit_cast<float>(static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                             static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24);
    if (!(units >= 0.0f && units <= kMaxWalkBorder)) ReportFatalError("Wrong file format: %s", path.c_str());
    return units;
}

// Returns false only before anything has been changed, when there are no services or the archive
// cannot be opened; later failures are fatal.
bool CAIMap::Load(const std::string& path) {
    if (m_services == nullptr) return false;
    std::unique_ptr<IAIResourceArchive> archive = m_services->OpenArchive(path);
    if (!archive) return false;

    const std::vector<std::string> maps = archive->FindEntries("*.mp");
    if (maps.empty()) ReportFatalError("Unable to open file \"%s\"", path.c_str());
    // The first match in archive order names the zone, and the name is cut at its first dot:
    // "zone.mp" gives "zone". Looking up "zone.MP" then works because entry names compare without
    // case.
    const std::string base = maps.front().substr(0, maps.front().find('.'));
    const std::optional<std::vector<uint8_t>> header = archive->GetEntry(base + ".MP");
    if (!header) ReportFatalError("Unable to open file \"%s\"", path.c_str());
    const SAITerrainInfo terrain = ParseTerrainHeader(*header, path);

    std::unique_ptr<IAIResourceArchive> aiinfo =
        m_services->OpenArchive(platform::JoinGamePath(m_services->GetResourceFolder(), "aiinfo.res"));
    if (!aiinfo) ReportFatalError("Unable to read file aiinfo.res");
    const std::optional<std::vector<uint8_t>> tileDesc = aiinfo->GetEntry("tileDesc.reg");
    if (!tileDesc) ReportFatalError("CAIMap::Load.\n Can't open file \"tileDesc.reg\"");
    std::unique_ptr<IAIRegistry> registry = m_services->AttachRegistry(*tileDesc);
    if (!registry) ReportFatalError("CAIMap::Load.\n Can't open aiReg");
    LoadTileDescriptions(*registry);

    // Has to come before the sectors, which need the tiles, m_hmax and m_q.
    SetupGrids(terrain.sectorsAcross, terrain.sectorsDown, terrain.hmax);
    const std::optional<std::vector<uint8_t>> border = archive->GetEntry(base + ".BRD");
    // The border entry is optional; without it the band has its minimum width.
    SetWalkBorder(border ? ParseWalkBorder(*border, path) : 0.0f);
    for (int32_t sy = 0; sy < terrain.sectorsDown; ++sy) {
        for (int32_t sx = 0; sx < terrain.sectorsAcross; ++sx) {
            const std::string name = SectorFileName(base, sx, sy);
            const std::optional<std::vector<uint8_t>> sector = archive->GetEntry(name);
            // The header fixes the number of sectors, and a gap among them is fatal.
            if (!sector) ReportFatalError("Unable to locate resource: %s", name.c_str());
            ApplySector(sx, sy, *sector, terrain, name);
        }
    }
    // The senses cover the world of W/2 x H/2 units; creating them also reads
    // "normal.dat" from the AI info.
    m_senses.Create(this, m_width / 2, m_height / 2, *m_services);
    FinishLoad();
    return true;
}
