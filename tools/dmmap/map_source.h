#pragma once
// The readable source form of a zone's terrain, from which `dmmap` builds the
// zone's map archive (".mpr"), its path graph (".grp") and, from a folder of
// sources, the AI info archive ("aiinfo.res").
//
// A map source is a list of lines, one statement a line; "#" starts a
// comment, blank lines are ignored, words are separated by blanks, and text
// in double quotes is one word. Coordinates and heights are world units; the
// map's corner is (0, 0) and a sector is 32 units on a side.
//
//   sectors 6 4                 sectors across and down (1 to 32 each)
//   heightScale 51.1            the greatest height the terrain can hold
//   tileDescriptions "FILE"     the tile descriptions the path graph is
//                               computed with (dmreg source form, path from
//                               the source's folder)
//   material KIND               the next material entry (texture index 0,
//                               1, ...) and its tile kind (0 to 15)
//   water TYPE                  the next water record (0, 1, ...) and its
//                               water type (2 and 3 mark tiles as water)
//   ground H                    the height every vertex starts from
//   raise X0 Y0 X1 Y1 H         adds H to the vertices in the rectangle
//   hill X Y R H                adds H x (1 - (d / R)^2)^2 to the vertices
//                               closer than R to (X, Y)
//   paint X0 Y0 X1 Y1 M         texture squares (2 x 2 units) whose centre lies
//                               in the rectangle take material M
//   flood X0 Y0 X1 Y1 LEVEL W   the water surface stands at LEVEL over the
//                               vertices in the rectangle, and its texture
//                               squares take water record W
//   objects "FILE"              a zone object source (docs/zone-objects.md)
//                               whose objects stand on the map when the path
//                               graph is computed, as the world server lays
//                               them when the zone loads; may repeat
//   figures "FOLDER"            the model sources (tools/modelwriter) the
//                               objects are built from
//
// Statements apply in their order. Every material, water record and vertex
// height is checked; a fault names its line.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class CAIMap;

namespace mapwriter {

struct MapRect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool Contains(float x, float y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

struct MapShape {
    enum Kind { kRaise, kHill, kPaint, kFlood } kind = kRaise;
    MapRect rect;          // raise, paint, flood
    float x = 0, y = 0, radius = 0;  // hill
    float height = 0;      // raise, hill: added height; flood: surface level
    int32_t index = 0;     // paint: material; flood: water record
};

struct MapSource {
    int32_t sectorsAcross = 0;
    int32_t sectorsDown = 0;
    float heightScale = 0.0f;
    std::string tileDescriptions;  // as written in the source
    std::vector<uint8_t> materialKinds;
    std::vector<int32_t> waterTypes;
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

// The terrain entries of the map archive: "BASE.mp" (the terrain header) and
// one "BASEXXXYYY.SEC" per sector, sectors of a row inside.
std::vector<NamedEntry> BuildTerrainEntries(const MapSource& source, const std::string& base);

// The path graph of the terrain (the block graph's stream form), computed by
// the AI map itself over the archive's sectors with the given tile
// descriptions registry image, after `placeObjects` (when given) has laid
// what stands on the map. False with a reason when they do not load.
bool BuildPathGraph(const MapSource& source, const std::vector<uint8_t>& tileDescriptions,
                    std::vector<uint8_t>& graph, std::string& error,
                    const std::function<bool(CAIMap&, std::string&)>& placeObjects = {});

// The 4096-byte normal table of the AI info: a grid of 32 x 32 unit vectors
// of the upper half sphere, 4 bytes each (x, y, z as signed bytes x 127, 0).
std::vector<uint8_t> BuildNormalTable();

} // namespace mapwriter
