#pragma once
// The readable source form of a zone's terrain, from which `dmmap` builds the
// zone's map archive (".mpr"), its path graph (".grp") and, from a folder of
// sources, the AI info archive ("aiinfo.res"); and the writers of the two
// terrain file kinds (zone map entry and sector files) that the tool, the
// tests and the fuzz seeds share.
//
// A map source is a list of lines, one statement a line; "#" starts a
// comment, blank lines are ignored, words are separated by blanks, and text
// in double quotes is one word. Coordinates and heights are world units; the
// map's corner is (0, 0) and a sector is 32 units on a side.
//
//   name NAME                   the zone name that names the terrain entries
//                               and the tile pages (default: the archive's)
//   sectors 6 4                 sectors across and down (1 to 32 each)
//   heightScale 51.1            the greatest height the terrain can hold
//   walkBorder 32               the band along the map's edges, in units,
//                               where no unit stands (written as the entry
//                               "NAME.BRD" that the AI map reads); a zone
//                               gives the width of the border fog, so that
//                               units stay on the ground that is seen
//   tileDescriptions "FILE"     the tile descriptions the path graph is
//                               computed with (dmreg source form, path from
//                               the source's folder)
//   material KIND               the next tile of the tile pages (tile 0, 1,
//                               ...) and its tile kind (0 to 15)
//   liquid                      the next tile of the liquid pages (L0, L1,
//                               ...); liquid tiles are of tile kind 15
//   animate TILE FRAMES         the tile shows FRAMES pictures, itself and
//                               the tiles after it on its page
//   water KIND [tile T] [colour R G B] [opacity O] [intensity I] [wave W]
//                               the next water material (0, 1, ...): its kind
//                               (2 and 3 count as water for the AI, 4 stands
//                               still), the tile drawn on its surface, its
//                               colour (0 .. 1), opacity (0 .. 1), intensity
//                               and wave factor
//   ground H                    the height every vertex starts from
//   raise X0 Y0 X1 Y1 H         adds H to the vertices in the rectangle
//   hill X Y R H                adds H x (1 - (d / R)^2)^2 to the vertices
//                               closer than R to (X, Y)
//   paint X0 Y0 X1 Y1 T [TURN]  tile squares (2 x 2 units) whose centre lies in
//                               the rectangle show tile T turned TURN quarter
//                               turns (0 to 3, or "any": a turn chosen per
//                               square)
//   hole X0 Y0 X1 Y1            those squares show no ground at all
//   flood X0 Y0 X1 Y1 LEVEL W   the water surface stands at LEVEL over the
//                               vertices in the rectangle, also where the
//                               ground stands higher (the ground hides it
//                               there), and its squares take water material W
//   objects "FILE"              a zone object source (docs/zone-objects.md)
//                               whose objects stand on the map when the path
//                               graph is computed, as the world server lays
//                               them when the zone loads; may repeat
//   figures "FOLDER"            the model sources (tools/modelwriter) the
//                               objects are built from
//
// A tile is named by its number, or "L" and its number for a liquid tile.
// Statements apply in their order. Every material, tile and vertex height is
// checked; a fault names its line.
//
// The tile pages are 512 pixels square with tiles of 64 (8 x 8 tiles a page,
// as many pages as the tiles need); the liquid pages hold 8 tiles in a row.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/zone_terrain_files.h"

class CAIMap;

namespace mapwriter {

// The tile page geometry the tool writes.
constexpr int32_t kPageSize = 512;
constexpr int32_t kTileSize = 64;
constexpr int32_t kTilesPerPage = (kPageSize / kTileSize) * (kPageSize / kTileSize);
constexpr int32_t kLiquidTilesPerPage = 8;

struct MapRect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool Contains(float x, float y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

// A tile as the source names it: a tile of the tile pages or of the liquid pages.
struct TileRef {
    bool liquid = false;
    int32_t index = 0;
};

struct MapShape {
    enum Kind { kRaise, kHill, kPaint, kHole, kFlood } kind = kRaise;
    MapRect rect;          // raise, paint, hole, flood
    float x = 0, y = 0, radius = 0;  // hill
    float height = 0;      // raise, hill: added height; flood: surface level
    int32_t index = 0;     // flood: water material
    TileRef tile;          // paint
    int32_t turn = 0;      // paint: quarter turns, -1 a turn per square
};

struct WaterMaterial {
    uint32_t kind = 0;
    bool hasTile = false;
    TileRef tile;
    float colour[3] = {0.2f, 0.35f, 0.45f};
    float opacity = 0.5f;
    float intensity = 1.0f;
    float wave = 1.0f;
};

struct MapSource {
    std::string name;
    int32_t sectorsAcross = 0;
    int32_t sectorsDown = 0;
    float heightScale = 0.0f;
    float walkBorder = 0.0f;       // 0: no entry, the AI map's own frame
    std::string tileDescriptions;  // as written in the source
    std::vector<uint8_t> materialKinds;  // tile kind of each tile of the tile pages
    size_t liquidTiles = 0;              // tiles of the liquid pages
    std::vector<SAnimatedTileEntry> animations;
    std::vector<WaterMaterial> waters;
    float ground = 0.0f;
    std::vector<MapShape> shapes;
    // As written in the source (paths from the source's folder).
    std::vector<std::string> objectFiles;
    std::string figuresFolder;
};

// Reads a map source; false with "line N: reason" at the first fault.
bool ParseMapSource(std::string_view text, MapSource& out, std::string& error);

struct NamedEntry {
    std::string name;
    std::vector<uint8_t> data;
};

// The terrain entries of the map archive: "NAME.mp" (the zone map), one
// "NAMEXXXYYY.SEC" per sector, sectors of a row inside, and with a walk
// border "NAME.BRD"; NAME is the source's name, else the given base.
std::vector<NamedEntry> BuildTerrainEntries(const MapSource& source, const std::string& base);
// The number of tile pages the source's tiles need.
int32_t PageCount(const MapSource& source);

// The path graph of the terrain (the block graph's stream form), computed by
// the AI map itself over the archive's sectors with the given tile
// descriptions registry image, after `placeObjects` (when given) has laid
// what stands on the map. False with a reason when they do not load.
bool BuildPathGraph(const MapSource& source, const std::vector<uint8_t>& tileDescriptions,
                    std::vector<uint8_t>& graph, std::string& error,
                    const std::function<bool(CAIMap&, std::string&)>& placeObjects = {});

// The zone's map picture as the minimap and the quest log show it: size x
// size pixels (0xAARRGGBB) over the square of the zone's larger side, stored
// south row first (the first row at world y 0, later rows further north, as
// the screens take texture v = y / extent); each pixel the colour of its
// ground's tile kind, shaded by the slope as if lit from the north west,
// water where a flood stands above the ground, black outside the zone and in
// holes.
std::vector<uint32_t> DrawMinimap(const MapSource& source, int32_t size);

// The 4096-byte normal table of the AI info: a grid of 32 x 32 unit vectors
// of the upper half sphere, 4 bytes each (x, y, z as signed bytes x 127, 0).
std::vector<uint8_t> BuildNormalTable();

// ---- The file writers ----

// A zone map entry holding exactly the fields of the record.
std::vector<uint8_t> WriteZoneMapFile(const SZoneMapFile& file);

// A sector file: the flags decide which blocks are written (water vertices and
// the water material table with bit 0, water tile words with bit 0 or 1).
struct SectorImage {
    uint8_t flags = 0;
    std::array<SSectorVertexRecord, kSectorVertices> ground{};
    std::array<SSectorVertexRecord, kSectorVertices> water{};
    std::array<uint16_t, kSectorTiles> groundTiles{};
    std::array<uint16_t, kSectorTiles> waterTiles{};
    std::array<uint16_t, kSectorTiles> waterMaterials{};

    SectorImage() {
        waterTiles.fill(kNoTileWord);
        waterMaterials.fill(kNoTileWord);
    }
};
std::vector<uint8_t> WriteSectorFile(const SectorImage& image);

} // namespace mapwriter
