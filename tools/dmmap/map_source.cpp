/*
 * Turns the text description of a zone into the terrain files, the path graph, a minimap picture
 * and a table of normals. ParseMapSource fills a MapSource, whose list of shapes is replayed in
 * source order wherever heights or tiles are needed, so later shapes build on or cover earlier
 * ones. Shape makes one height field for the whole map, and the sectors are cut from it.
 * BuildPathGraph feeds the same terrain entries to the AI map, so the graph is computed from the
 * bytes the archive would hold. The builders rely on the ranges and indices the parser has
 * checked.
 */
#include "dmmap/map_source.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ai/ai_archive_services.h"
#include "ai/ai_map.h"
#include "ai/block_graph.h"
#include "core/memory_stream.h"
// The database sources' tokenizer and number readers; header-only.
#include "rpg/database_text_form.h"

namespace mapwriter {

namespace {

constexpr int32_t kMaxSectors = 32;
constexpr int32_t kSectorUnits = kSectorCells;
constexpr int32_t kVertexRow = kSectorVertexRow;
// The terrain stores a vertex height h as the 16-bit value h / (scale x this).
constexpr float kVertexUnit = 1.5259254723787308e-05f;
// Liquid tiles fill at most the two liquid pages the terrain reads.
constexpr size_t kMaxLiquidTiles = 2 * kLiquidTilesPerPage;

// Writes the low byte first whatever the machine's own order. The Put functions overwrite bytes in
// place and do not grow the vector, so the caller must have sized it.
void PutU16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
}

void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

void PutFloat(std::vector<uint8_t>& out, size_t at, float v) { PutU32(out, at, std::bit_cast<uint32_t>(v)); }

// Infinity and NaN are refused here, so the range tests of the parser and the arithmetic on
// heights start from finite numbers.
bool Number(const dbtext::Token& t, float& out) { return dbtext::ParseFloat(t, out) && std::isfinite(out); }

// The bounds given must themselves fit int32_t, as the cast relies on them. On failure the output
// keeps its earlier value.
bool Whole(const dbtext::Token& t, int64_t low, int64_t high, int32_t& out) {
    int64_t v = 0;
    if (!dbtext::ParseInteger(t, low, high, v)) return false;
    out = static_cast<int32_t>(v);
    return true;
}

// Reads the rectangle of words 1 to 4, corners in any order.
bool Rect(const std::vector<dbtext::Token>& words, MapRect& rect) {
    // Needs at least five words; the caller checks the count before it calls.
    float v[4];
    for (size_t i = 0; i < 4; ++i)
        if (!Number(words[i + 1], v[i])) return false;
    // The corners are put in order: "10 20 4 8" becomes 4, 8, 10, 20, the lower corner first.
    rect = {std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3])};
    return true;
}

// A tile named by its number or by "L" and the number of a liquid tile; it
// must be given above.
bool Tile(const dbtext::Token& t, const MapSource& source, TileRef& tile) {
    // The counts compared with below are those of the statements read so far, which is why a tile
    // must stand above its first use. "L3" loses its letter and is then checked as number 3
    // against the liquid tiles.
    if (t.quoted || t.text.empty()) return false;
    tile.liquid = t.text[0] == 'L';
    dbtext::Token number = t;
    if (tile.liquid) number.text.erase(0, 1);
    const size_t count = tile.liquid ? source.liquidTiles : source.materialKinds.size();
    // The limit 0x3FFF is the largest number that fits below the two turn bits of a tile word.
    return !number.text.empty() && Whole(number, 0, 0x3FFF, tile.index) && static_cast<size_t>(tile.index) < count;
}

// Heights of the whole vertex grid, (32 x across + 1) x (32 x down + 1), in
// world units, and the water surface where a flood stands (NaN elsewhere).
struct VertexField {
    int32_t columns = 0;
    int32_t rows = 0;
    std::vector<float> ground;
    std::vector<float> surface;
    // Vertices lie row after row. The index is not checked, so callers clamp or stay within the
    // columns and rows.
    float& Ground(int32_t x, int32_t y) { return ground[static_cast<size_t>(y) * columns + x]; }
    float& Surface(int32_t x, int32_t y) { return surface[static_cast<size_t>(y) * columns + x]; }
};

// Starts from the level ground and applies the shapes in order to every vertex, one vertex to a
// world unit. Raises and hills add to the height already there, so two raises of 5 on ground 10
// give 20; a flood replaces the level of an earlier flood.
VertexField Shape(const MapSource& source) {
    VertexField field;
    field.columns = kSectorUnits * source.sectorsAcross + 1;
    field.rows = kSectorUnits * source.sectorsDown + 1;
    const size_t count = static_cast<size_t>(field.columns) * static_cast<size_t>(field.rows);
    field.ground.assign(count, source.ground);
    // NaN stands for "no water", which leaves 0 free as a real surface level.
    field.surface.assign(count, std::nanf(""));
    for (const MapShape& shape : source.shapes) {
        for (int32_t y = 0; y < field.rows; ++y) {
            for (int32_t x = 0; x < field.columns; ++x) {
                const float fx = static_cast<float>(x);
                const float fy = static_cast<float>(y);
                switch (shape.kind) {
                case MapShape::kRaise:
                    if (shape.rect.Contains(fx, fy)) field.Ground(x, y) += shape.height;
                    break;
                case MapShape::kHill: {
                    const float dx = fx - shape.x;
                    const float dy = fy - shape.y;
                    // The squared distance from the centre as a share of the squared radius; the
                    // parser guarantees a radius above 0.
                    const float t = (dx * dx + dy * dy) / (shape.radius * shape.radius);
                    // Full height at the centre, falling smoothly to nothing at the rim, where the
                    // slope is also zero. Halfway out t is 0.25, so a hill of 8 adds 8 x 0.75 x
                    // 0.75 = 4.5.
                    if (t < 1.0f) field.Ground(x, y) += shape.height * (1.0f - t) * (1.0f - t);
                    break;
                }
                case MapShape::kFlood:
                    if (shape.rect.Contains(fx, fy)) field.Surface(x, y) = shape.height;
                    break;
                // Paint and holes change tiles, not heights; BuildSector applies them.
                case MapShape::kPaint:
                case MapShape::kHole:
                    break;
                }
            }
        }
    }
    return field;
}

// The ground's normal at a vertex from the heights of its neighbours (the
// vertex itself standing in for a neighbour past the map's edge).
uint32_t GroundNormal(VertexField& field, int32_t x, int32_t y) {
    const auto at = [&](int32_t i, int32_t j) {
        return field.Ground(std::clamp(i, 0, field.columns - 1), std::clamp(j, 0, field.rows - 1));
    };
    // The distance between the two neighbours really used: 2 inside the map, 1 at an edge, where
    // one of them is the vertex itself. Neighbours of height 3 and 7 inside the map give a slope
    // of 4 / 2 = 2.
    const float spanX = static_cast<float>(std::min(x + 1, field.columns - 1) - std::max(x - 1, 0));
    const float spanY = static_cast<float>(std::min(y + 1, field.rows - 1) - std::max(y - 1, 0));
    const float sx = (at(x + 1, y) - at(x - 1, y)) / spanX;
    const float sy = (at(x, y + 1) - at(x, y - 1)) / spanY;
    // The 1 under the root keeps the length at 1 or more, so the divisions below are defined on
    // flat ground too.
    const float length = std::sqrt(sx * sx + sy * sy + 1.0f);
    return PackSectorNormal(-sx / length, -sy / length, 1.0f / length);
}

// The tile word of a tile: tiles of the pages keep their number, liquid tiles
// follow every tile of the pages.
uint16_t TileWord(const MapSource& source, const TileRef& tile, int32_t turn) {
    // Liquid tiles are numbered after whole pages, counting the unused places of the last page, so
    // adding a material that opens a new page moves every liquid tile's number.
    const int32_t index = tile.liquid ? PageCount(source) * kTilesPerPage + tile.index : tile.index;
    // The turn takes the top two bits and the number the lower fourteen: tile 5 turned 3 times is
    // 0xC005.
    return static_cast<uint16_t>(index | (turn & 3) << 14);
}

// A quarter turn that varies from square to square but not from build to build.
int32_t SquareTurn(int32_t x, int32_t y) {
    // Unsigned arithmetic makes the overflow of these products well defined, so each square gets
    // the same turn on every machine. Changing a constant changes the look of every tile painted
    // with "any".
    uint32_t h = static_cast<uint32_t>(x) * 0x8DA6B343u ^ static_cast<uint32_t>(y) * 0xD8163841u;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    return static_cast<int32_t>((h ^ (h >> 15)) & 3);
}

// The tile square (sector sx, sy; square k) whose centre lies in the rectangle.
bool SquareIn(const MapRect& rect, int32_t sx, int32_t sy, int32_t k) {
    // A sector has 16 squares a side, each 2 units wide, and the added 1 reaches the centre.
    // Square 17 of sector (1, 0) is column 1, row 1, so its centre is at (32 + 2 + 1, 2 + 1) =
    // (35, 3).
    const float cx = static_cast<float>(kSectorUnits * sx + 2 * (k % 16)) + 1.0f;
    const float cy = static_cast<float>(kSectorUnits * sy + 2 * (k / 16)) + 1.0f;
    return rect.Contains(cx, cy);
}

// Cuts one sector out of the shared height field. Heights and normals come from that field, so a
// vertex written by two neighbouring sectors is the same in both.
std::vector<uint8_t> BuildSector(const MapSource& source, VertexField& field, int32_t sx, int32_t sy) {
    const int32_t x0 = kSectorUnits * sx;
    const int32_t y0 = kSectorUnits * sy;
    // One flooded vertex anywhere in the sector is enough to give the whole sector a water layer.
    bool water = false;
    for (int32_t y = 0; y < kVertexRow && !water; ++y)
        for (int32_t x = 0; x < kVertexRow && !water; ++x) water = !std::isnan(field.Surface(x0 + x, y0 + y));

    SectorImage image;
    image.flags = water ? kSectorWaterLayer : 0;
    // The last shape over a square decides its ground tile, so paint after a hole closes it again
    // and a hole after paint opens it. Raises and hills match no branch here.
    for (const MapShape& shape : source.shapes) {
        for (int32_t k = 0; k < kSectorTiles; ++k) {
            if (!SquareIn(shape.rect, sx, sy, k)) continue;
            const size_t square = static_cast<size_t>(k);
            if (shape.kind == MapShape::kPaint) {
                // A negative turn asks for a varied one. The hash is given the square's place in
                // the whole map rather than in the sector, so the pattern does not repeat from
                // sector to sector.
                const int32_t turn = shape.turn >= 0 ? shape.turn : SquareTurn(sx * 16 + k % 16, sy * 16 + k / 16);
                image.groundTiles[square] = TileWord(source, shape.tile, turn);
            } else if (shape.kind == MapShape::kHole) {
                image.groundTiles[square] = kNoTileWord;
            } else if (shape.kind == MapShape::kFlood) {
                // The parser accepts a flood only when its water record already exists, so the
                // index is used without a test.
                const WaterMaterial& material = source.waters[static_cast<size_t>(shape.index)];
                image.waterMaterials[square] = static_cast<uint16_t>(shape.index);
                image.waterTiles[square] = material.hasTile ? TileWord(source, material.tile, 0) : kNoTileWord;
            }
        }
    }
    // Water is stored flat, with one upward normal for every vertex of the layer.
    const uint32_t level = PackSectorNormal(0.0f, 0.0f, 1.0f);
    for (int32_t y = 0; y < kVertexRow; ++y) {
        for (int32_t x = 0; x < kVertexRow; ++x) {
            const size_t i = static_cast<size_t>(y * kVertexRow + x);
            const float ground = field.Ground(x0 + x, y0 + y);
            image.ground[i].height = EncodeSectorHeight(ground, source.heightScale);
            image.ground[i].normal = GroundNormal(field, x0 + x, y0 + y);
            // Without the flag WriteSectorFile writes no water vertices, so they need no values.
            if (!water) continue;
            // A flood keeps its level under ground that rises above it (a
            // bank, a causeway): lifted onto that ground the water would lie
            // in the ground's own plane, and the two would show through each
            // other as the waves move. Outside the floods the layer follows
            // the ground.
            const float surface = field.Surface(x0 + x, y0 + y);
            image.water[i].height = EncodeSectorHeight(std::isnan(surface) ? ground : surface, source.heightScale);
            image.water[i].normal = level;
        }
    }
    return WriteSectorFile(image);
}

SZoneMapFile BuildZoneMap(const MapSource& source) {
    SZoneMapFile file;
    file.maxHeight = source.heightScale;
    file.sectorsAcross = source.sectorsAcross;
    file.sectorsDown = source.sectorsDown;
    file.pageCount = PageCount(source);
    file.textureSize = kPageSize;
    file.tileSize = kTileSize;
    // The records keep the order of the source, because the sectors store a flood's water as an
    // index into this list.
    for (const WaterMaterial& water : source.waters) {
        SZoneMaterialRecord record;
        record.kind = water.kind;
        for (int c = 0; c < 3; ++c) record.colour[c] = water.colour[c];
        record.opacity = water.opacity;
        record.intensity = water.intensity;
        record.waveFactor = water.wave;
        file.materials.push_back(record);
    }
    // Every tile of the pages has an entry (0 past the tiles given); liquid
    // tiles follow the table and are of kind 15 for every reader.
    file.tileMaterials.assign(static_cast<size_t>(file.pageCount * kTilesPerPage), 0);
    // PageCount rounds up, so the table is at least as long as the list of kinds and the copy
    // fits.
    std::copy(source.materialKinds.begin(), source.materialKinds.end(), file.tileMaterials.begin());
    file.animatedTiles = source.animations;
    return file;
}

} // namespace

int32_t PageCount(const MapSource& source) {
    // Rounds up to whole pages and gives at least one: a full page of tiles gives 1, one tile more
    // gives 2.
    return std::max<int32_t>(1, static_cast<int32_t>((source.materialKinds.size() + kTilesPerPage - 1) / kTilesPerPage));
}

// Reads one statement a line and stops at the first fault, when the output holds only what was
// read before it. A single-valued statement given twice keeps its last value, while materials,
// waters, shapes, animations and object files add up. The checks that need the whole text follow
// the loop.
bool ParseMapSource(std::string_view text, MapSource& out, std::string& error) {
    out = MapSource{};
    bool ok = dbtext::ForEachLine(text, error, [&](std::vector<dbtext::Token> words, int line) {
        // A word starting with "#" begins a comment to the end of the line.
        const auto comment = std::find_if(words.begin(), words.end(),
                                          [](const dbtext::Token& t) { return !t.quoted && t.text[0] == '#'; });
        words.erase(comment, words.end());
        const std::string& key = words[0].text;
        auto fail = [&](const std::string& reason) {
            error = dbtext::At(line, reason);
            return false;
        };
        // The keyword itself is not counted, hence the added 1.
        auto want = [&](size_t count) { return words.size() == count + 1; };
        if (key == "name") {
            // The conditional yields a temporary string that the reference keeps alive, so a wrong
            // word count becomes an empty name and fails the test below.
            const std::string& name = want(1) ? words[1].text : std::string();
            const bool plain = !name.empty() && name.size() <= 32 &&
                               std::all_of(name.begin(), name.end(), [](char c) {
                                   // A negative char passed to isalnum is undefined, so it is made
                                   // unsigned first.
                                   return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
                               });
            if (!plain) return fail("\"name\" takes one name of letters, digits and \"_\"");
            out.name = name;
        } else if (key == "sectors") {
            if (!want(2) || !Whole(words[1], 1, kMaxSectors, out.sectorsAcross) ||
                !Whole(words[2], 1, kMaxSectors, out.sectorsDown))
                return fail("\"sectors\" takes two whole numbers from 1 to 32");
        } else if (key == "heightScale") {
            // The last test refuses a scale so small that the quotient overflows a float: 511 /
            // 1e-37 is beyond the largest float.
            if (!want(1) || !Number(words[1], out.heightScale) || !(out.heightScale > 0.0f) ||
                !std::isfinite(511.0f / out.heightScale))
                return fail("\"heightScale\" takes one number above 0");
        } else if (key == "walkBorder") {
            if (!want(1) || !Number(words[1], out.walkBorder) || !(out.walkBorder >= 0.0f) ||
                !(out.walkBorder <= kMaxWalkBorder))
                return fail("\"walkBorder\" takes one number from 0 to 4096");
        } else if (key == "tileDescriptions") {
            if (!want(1) || !words[1].quoted) return fail("\"tileDescriptions\" takes one quoted file name");
            out.tileDescriptions = words[1].text;
        } else if (key == "objects") {
            if (!want(1) || !words[1].quoted) return fail("\"objects\" takes one quoted file name");
            // May be given several times; each file is added to the list in order.
            out.objectFiles.push_back(words[1].text);
        } else if (key == "figures") {
            if (!want(1) || !words[1].quoted) return fail("\"figures\" takes one quoted folder name");
            out.figuresFolder = words[1].text;
        } else if (key == "material") {
            int32_t kind = 0;
            if (!want(1) || !Whole(words[1], 0, kTileKinds - 1, kind))
                return fail("\"material\" takes a tile kind from 0 to 15");
            if (out.materialKinds.size() >= size_t{kTilesPerPage * 255}) return fail("too many material tiles");
            // A material's tile number is its place among these statements, so the first one is
            // tile 0 and inserting one renumbers those after it.
            out.materialKinds.push_back(static_cast<uint8_t>(kind));
        } else if (key == "liquid") {
            if (!want(0)) return fail("\"liquid\" takes no value");
            if (out.liquidTiles >= kMaxLiquidTiles) return fail("too many liquid tiles");
            // Liquid tiles carry no data of their own; only their count is kept, for checking "L"
            // numbers.
            ++out.liquidTiles;
        } else if (key == "animate") {
            TileRef tile;
            int32_t frames = 0;
            // The frames are consecutive tiles and may not run past the end of a page: the last
            // tile of a page can have only one frame.
            if (!want(2) || !Tile(words[1], out, tile) || tile.liquid || !Whole(words[2], 1, kTilesPerPage, frames) ||
                tile.index % kTilesPerPage + frames > kTilesPerPage)
                return fail("\"animate\" takes a tile given above and its frames, which stay on its page");
            out.animations.push_back({static_cast<uint16_t>(tile.index), static_cast<uint16_t>(frames)});
        } else if (key == "water") {
            WaterMaterial water;
            int32_t kind = 0;
            if (words.size() < 2 || !Whole(words[1], INT32_MIN, INT32_MAX, kind))
                return fail("\"water\" takes a kind, then named values");
            // A negative kind keeps its bit pattern, so -1 is stored as 0xFFFFFFFF.
            water.kind = static_cast<uint32_t>(kind);
            // Walks over names and their values, three for a colour and one for the rest. In
            // "water 1 colour 0 0 1 wave 2" the colour is word 2, its last value word 5, and the
            // step of 4 leads to "wave" at word 6.
            for (size_t i = 2; i < words.size();) {
                const std::string& field = words[i].text;
                const size_t values = field == "colour" ? 3 : 1;
                if (i + values >= words.size())
                    return fail("\"" + field + "\" of \"water\" lacks its value");
                bool good = true;
                if (field == "tile") {
                    good = Tile(words[i + 1], out, water.tile);
                    water.hasTile = good;
                } else if (field == "colour") {
                    for (size_t c = 0; c < 3; ++c)
                        good = good && Number(words[i + 1 + c], water.colour[c]) && water.colour[c] >= 0.0f;
                } else if (field == "opacity") {
                    good = Number(words[i + 1], water.opacity) && water.opacity >= 0.0f && water.opacity <= 1.0f;
                } else if (field == "intensity") {
                    good = Number(words[i + 1], water.intensity) && water.intensity >= 0.0f;
                } else if (field == "wave") {
                    good = Number(words[i + 1], water.wave) && water.wave >= 0.0f;
                } else {
                    return fail("\"water\" has no value \"" + field + "\"");
                }
                if (!good) return fail("\"" + field + "\" of \"water\" takes " +
                                       (field == "tile" ? std::string("a tile given above")
                                                        : field == "opacity" ? std::string("a number from 0 to 1")
                                                                             : std::string("numbers from 0 up")));
                i += 1 + values;
            }
            // The cap keeps the highest index at 0xFFFE, the limit "flood" accepts and a value
            // that fits the sector's 16-bit words.
            if (out.waters.size() >= 0xFFFF) return fail("too many water materials");
            out.waters.push_back(water);
        } else if (key == "ground") {
            // Applies to the whole map wherever it stands in the text, since the shapes are
            // applied only after everything is read.
            if (!want(1) || !Number(words[1], out.ground)) return fail("\"ground\" takes one height");
        } else if (key == "raise" || key == "paint" || key == "flood" || key == "hole") {
            MapShape shape;
            const size_t count = key == "flood" ? 6 : key == "hole" ? 4 : 5;
            // Paint alone may have a sixth value, the turn.
            const bool turned = key == "paint" && want(6);
            // The count is tested first, so Rect and the branches below find all the words they
            // index.
            if ((!want(count) && !turned) || !Rect(words, shape.rect)) {
                return fail("\"" + key + "\" takes a rectangle" +
                            (key == "flood" ? " and two values" : key == "hole" ? "" : " and a value"));
            }
            if (key == "raise") {
                shape.kind = MapShape::kRaise;
                if (!Number(words[5], shape.height)) return fail("\"raise\" takes a height");
            } else if (key == "paint") {
                shape.kind = MapShape::kPaint;
                if (!Tile(words[5], out, shape.tile)) return fail("\"paint\" names a material given above");
                if (turned && words[6].text == "any") {
                    // The mark for BuildSector to choose the turn square by square.
                    shape.turn = -1;
                } else if (turned && !Whole(words[6], 0, 3, shape.turn)) {
                    return fail("\"paint\" turns a tile 0 to 3 quarter turns, or \"any\"");
                }
            } else if (key == "hole") {
                shape.kind = MapShape::kHole;
            } else {
                shape.kind = MapShape::kFlood;
                if (!Number(words[5], shape.height)) return fail("\"flood\" takes a surface level");
                if (!Whole(words[6], 0, 0xFFFE, shape.index) || static_cast<size_t>(shape.index) >= out.waters.size())
                    return fail("\"flood\" names a water record given above");
            }
            // The order of this list is the order in which shapes are applied, so it must stay
            // that of the source.
            out.shapes.push_back(shape);
        } else if (key == "hill") {
            MapShape shape;
            shape.kind = MapShape::kHill;
            if (!want(4) || !Number(words[1], shape.x) || !Number(words[2], shape.y) ||
                !Number(words[3], shape.radius) || !Number(words[4], shape.height) || !(shape.radius > 0.0f))
                return fail("\"hill\" takes a centre, a radius above 0 and a height");
            out.shapes.push_back(shape);
        } else {
            return fail("unknown statement \"" + key + "\"");
        }
        return true;
    });
    if (!ok) return false;
    // The comma sets the message and then returns false. A zero here means the statement was never
    // given, as the parser accepts no zero for it.
    if (out.sectorsAcross == 0) return error = "no \"sectors\"", false;
    if (out.heightScale == 0.0f) return error = "no \"heightScale\"", false;
    if (out.materialKinds.empty()) return error = "no \"material\"", false;
    // Every vertex must fit the terrain's height range.
    VertexField field = Shape(out);
    // The height that the largest 16-bit value stands for. It lies a little above the scale
    // itself: about 100.0015 for a scale of 100.
    const float top = out.heightScale * kVertexUnit * 65535.0f;
    for (size_t i = 0; i < field.ground.size(); ++i) {
        const float surface = field.surface[i];
        if (field.ground[i] < 0.0f || field.ground[i] > top || (!std::isnan(surface) && (surface < 0 || surface > top))) {
            // Turns the place in the row-by-row array back into a vertex position for the message.
            const int32_t x = static_cast<int32_t>(i % static_cast<size_t>(field.columns));
            const int32_t y = static_cast<int32_t>(i / static_cast<size_t>(field.columns));
            error = "the height at (" + std::to_string(x) + ", " + std::to_string(y) + ") is outside 0 to the height scale";
            return false;
        }
    }
    return true;
}

// The order is fixed: the header first, then the sectors row by row, then the walk border if there
// is one. BuildPathGraph finds the entries by this order, so a new entry must go after the
// sectors.
std::vector<NamedEntry> BuildTerrainEntries(const MapSource& source, const std::string& base) {
    const std::string& name = source.name.empty() ? base : source.name;
    std::vector<NamedEntry> entries;
    entries.push_back({name + ".mp", WriteZoneMapFile(BuildZoneMap(source))});
    // Computed once and shared by all the sectors.
    VertexField field = Shape(source);
    for (int32_t sy = 0; sy < source.sectorsDown; ++sy)
        for (int32_t sx = 0; sx < source.sectorsAcross; ++sx)
            entries.push_back({SectorFileName(name, sx, sy), BuildSector(source, field, sx, sy)});
    if (source.walkBorder > 0.0f) {
        // The entry is just the four bytes of the float, lowest first; with a border of 0 no entry
        // is written.
        const uint32_t bits = std::bit_cast<uint32_t>(source.walkBorder);
        entries.push_back({name + ".BRD", {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                                           static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)}});
    }
    return entries;
}

// Builds the terrain in memory and loads it into an AI map, so the graph follows the encoded
// heights with their rounding and not the source's exact numbers. On failure the graph is not
// assigned and the error tells why.
bool BuildPathGraph(const MapSource& source, const std::vector<uint8_t>& tileDescriptions,
                    std::vector<uint8_t>& graph, std::string& error,
                    const std::function<bool(CAIMap&, std::string&)>& placeObjects) {
    CAIArchiveServices services("");
    std::unique_ptr<IAIRegistry> registry = services.AttachRegistry(tileDescriptions);
    if (!registry) {
        error = "the tile descriptions are no registry";
        return false;
    }
    // The map as the game loads it: descriptions, sizes, every sector, then
    // passability; the block graph over the whole map.
    CAIMap map;
    map.LoadTileDescriptions(*registry);
    // The name is used only inside this function; the entries are not written anywhere.
    const std::vector<NamedEntry> entries = BuildTerrainEntries(source, "map");
    const SAITerrainInfo terrain = CAIMap::ParseTerrainHeader(entries[0].data, "map");
    map.SetupGrids(terrain.sectorsAcross, terrain.sectorsDown, terrain.hmax);
    // The border is taken straight from the source; its archive entry, which follows the sectors,
    // is not read here.
    map.SetWalkBorder(source.walkBorder);
    // Entry 0 is the header, so the sectors start at 1, in the same row order as
    // BuildTerrainEntries wrote them.
    size_t next = 1;
    for (int32_t sy = 0; sy < terrain.sectorsDown; ++sy)
        for (int32_t sx = 0; sx < terrain.sectorsAcross; ++sx, ++next)
            map.ApplySector(sx, sy, entries[next].data, terrain, entries[next].name);
    map.FinishLoad();
    // What stands on the map lays its spans in one batch, the block graph
    // left alone until it is computed whole.
    if (placeObjects) {
        map.BeginUpdate();
        const bool placed = placeObjects(map, error);
        // The batch is closed before the result is looked at, so a failed placement does not leave
        // it open.
        map.EndUpdate();
        if (!placed) return false;
    }
    CAIBlockGraph& blocks = map.GetBlockGraph();
    blocks.UpdateBlocks(map, 0, blocks.GetBlocksAcross(), 0, blocks.GetBlocksDown());
    CMemoryStream stream;
    blocks.Write(stream);
    // Copied out because the stream and its buffer end with this function.
    graph.assign(stream.GetData(), stream.GetData() + stream.GetSize());
    return true;
}

namespace {

// Ground colours by tile kind: meadow, mud, reeds, stone, shallows, bog,
// crag, and sand-like greys for the kinds the demo does not use.
constexpr uint32_t kKindColours[16] = {0x5E7F3A, 0x6B5434, 0x8A8F4A, 0x8C857A, 0x4E6E72, 0x44502E, 0x6E6A66,
                                       0x9A8E6A, 0x807860, 0x706850, 0x605848, 0x887C64, 0x7C7468, 0x948A78,
                                       0xA09A88, 0x305868};

// Scales the three colour channels and sets the top byte to opaque. Each channel is held to 255
// before it is shifted, as a brighter one would spill into its neighbour: 128 at light 1.3 becomes
// 166, while 240 stops at 255.
uint32_t Shade(uint32_t rgb, float light) {
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const float c = static_cast<float>((rgb >> shift) & 0xFF) * light;
        out |= static_cast<uint32_t>(std::clamp(c, 0.0f, 255.0f)) << shift;
    }
    return out;
}

} // namespace

std::vector<uint32_t> DrawMinimap(const MapSource& source, int32_t size) {
    std::vector<uint32_t> pixels(static_cast<size_t>(size) * static_cast<size_t>(size), 0xFF000000u);
    if (size <= 0 || source.sectorsAcross <= 0 || source.sectorsDown <= 0) return pixels;
    VertexField field = Shape(source);
    const float width = static_cast<float>(kSectorUnits * source.sectorsAcross);
    const float height = static_cast<float>(kSectorUnits * source.sectorsDown);
    // The longer side fills the picture, which keeps the proportions; what lies past the shorter
    // side stays black. With 2 x 1 sectors and 64 pixels a side, rows 32 and up are black.
    const float extent = std::max(width, height);
    for (int32_t row = 0; row < size; ++row) {
        // The first row is the southern edge (world y 0): the screens read
        // texture v = y / extent, and v 0 is the first stored row.
        const float y = extent * (static_cast<float>(row) + 0.5f) / static_cast<float>(size);
        for (int32_t column = 0; column < size; ++column) {
            // Samples at the middle of the pixel, hence the added half.
            const float x = extent * (static_cast<float>(column) + 0.5f) / static_cast<float>(size);
            if (x >= width || y >= height) continue;
            // The square's tile: the last paint or hole over its centre.
            const float cx = 2.0f * std::floor(x / 2.0f) + 1.0f, cy = 2.0f * std::floor(y / 2.0f) + 1.0f;
            int32_t kind = 0;
            bool hole = false;
            const WaterMaterial* water = nullptr;
            // Later shapes win as in BuildSector, so the picture shows the same paint and holes as
            // the terrain.
            for (const MapShape& shape : source.shapes) {
                if (!shape.rect.Contains(cx, cy)) continue;
                if (shape.kind == MapShape::kPaint) {
                    hole = false;
                    // Liquid tiles have no entry in the material list and count as kind 15. The
                    // mask keeps the kind within the sixteen colours.
                    kind = shape.tile.liquid ? 15
                           : static_cast<size_t>(shape.tile.index) < source.materialKinds.size()
                               ? source.materialKinds[static_cast<size_t>(shape.tile.index)] & 15
                               : 0;
                } else if (shape.kind == MapShape::kHole) {
                    hole = true;
                } else if (shape.kind == MapShape::kFlood && static_cast<size_t>(shape.index) < source.waters.size()) {
                    water = &source.waters[static_cast<size_t>(shape.index)];
                }
            }
            // Holes keep the black the picture was filled with.
            if (hole) continue;
            // Takes the vertex nearest to the pixel for its height and light.
            const int32_t vx = std::clamp(static_cast<int32_t>(x + 0.5f), 0, field.columns - 1);
            const int32_t vy = std::clamp(static_cast<int32_t>(y + 0.5f), 0, field.rows - 1);
            const float ground = field.Ground(vx, vy);
            const float surface = field.Surface(vx, vy);
            const auto at = [&](int32_t i, int32_t j) {
                return field.Ground(std::clamp(i, 0, field.columns - 1), std::clamp(j, 0, field.rows - 1));
            };
            // Lit from the north west: slopes facing it are brighter.
            const float slope = (at(vx - 1, vy) - at(vx + 1, vy)) * 0.5f + (at(vx, vy + 1) - at(vx, vy - 1)) * 0.5f;
            // Flat ground gets 0.85; a slope of 1 towards the light gives 1.10, and a slope of 2
            // away from it would give 0.35 and is held at 0.45.
            const float light = std::clamp(0.85f + 0.25f * slope, 0.45f, 1.3f);
            uint32_t colour = Shade(kKindColours[kind], light);
            // Water is drawn only where its level stands above the ground, so a bank or causeway
            // inside a flood shows as land.
            if (water && !std::isnan(surface) && surface > ground) {
                uint32_t rgb = 0;
                // Packs red, green and blue from the highest byte down. The source may give
                // colours above 1, so each is clamped first.
                for (int c = 0; c < 3; ++c)
                    rgb |= static_cast<uint32_t>(std::clamp(water->colour[c], 0.0f, 1.0f) * 255.0f) << (16 - 8 * c);
                // At light 1 Shade leaves the colour as it is and only adds the opaque top byte.
                colour = Shade(rgb, 1.0f);
            }
            pixels[static_cast<size_t>(row) * static_cast<size_t>(size) + static_cast<size_t>(column)] = colour;
        }
    }
    return pixels;
}

// A 32 x 32 grid of four-byte entries: x, y and z as signed bytes with 127 for 1, and a fourth
// byte left 0. The cell gives x and y, and z is what completes them to unit length.
std::vector<uint8_t> BuildNormalTable() {
    constexpr int kSide = 32;
    std::vector<uint8_t> out(4 * kSide * kSide, 0);
    size_t at = 0;
    for (int j = 0; j < kSide; ++j) {
        for (int i = 0; i < kSide; ++i, at += 4) {
            // Takes the middle of the cell, so the values run from -0.96875 to 0.96875 and never
            // reach the ends.
            double x = (i + 0.5) / kSide * 2.0 - 1.0;
            double y = (j + 0.5) / kSide * 2.0 - 1.0;
            const double r2 = x * x + y * y;
            double z = 0.0;
            if (r2 <= 1.0) {
                z = std::sqrt(1.0 - r2);
            } else {
                // Corner cells lie outside the unit circle and have no z; they are pulled back to
                // the rim with z 0. The first cell becomes about (-0.707, -0.707, 0).
                const double r = std::sqrt(r2);
                x /= r;
                y /= r;
            }
            // Going through int8_t keeps the sign as two's complement: -0.707 x 127 rounds to -90
            // and is stored as 166.
            out[at] = static_cast<uint8_t>(static_cast<int8_t>(std::nearbyint(x * 127.0)));
            out[at + 1] = static_cast<uint8_t>(static_cast<int8_t>(std::nearbyint(y * 127.0)));
            out[at + 2] = static_cast<uint8_t>(static_cast<int8_t>(std::nearbyint(z * 127.0)));
        }
    }
    return out;
}

} // namespace mapwriter

namespace mapwriter {

// Writes the header, then the water materials, the tile table and the animated tiles. The size is
// reckoned beforehand from the same three lists, so a field added to a record must also be counted
// there.
std::vector<uint8_t> WriteZoneMapFile(const SZoneMapFile& file) {
    std::vector<uint8_t> out(kTerrainHeaderSize + kTerrainMaterialSize * file.materials.size() +
                                 4 * (file.tileMaterials.size() + file.animatedTiles.size()),
                             0);
    PutU32(out, 0, kTerrainMagic);
    PutFloat(out, 4, file.maxHeight);
    PutU32(out, 8, static_cast<uint32_t>(file.sectorsAcross));
    PutU32(out, 12, static_cast<uint32_t>(file.sectorsDown));
    PutU32(out, 16, static_cast<uint32_t>(file.pageCount));
    PutU32(out, 20, static_cast<uint32_t>(file.textureSize));
    PutU32(out, 24, static_cast<uint32_t>(file.tileMaterials.size()));
    PutU32(out, 28, static_cast<uint32_t>(file.tileSize));
    // Two bytes are enough because the parser allows at most 0xFFFF water records. The next field
    // therefore starts at 34, off a four-byte boundary, which the bytewise writers do not mind.
    PutU16(out, 32, static_cast<uint16_t>(file.materials.size()));
    PutU32(out, 34, static_cast<uint32_t>(file.animatedTiles.size()));
    size_t at = kTerrainHeaderSize;
    for (const SZoneMaterialRecord& record : file.materials) {
        PutU32(out, at, record.kind);
        for (size_t c = 0; c < 3; ++c) PutFloat(out, at + 4 + 4 * c, record.colour[c]);
        PutFloat(out, at + 16, record.opacity);
        PutFloat(out, at + 20, record.intensity);
        PutFloat(out, at + 24, record.waveFactor);
        PutU32(out, at + 28, record.value);
        at += kTerrainMaterialSize;
    }
    // Each tile takes four bytes here, although its kind is kept in one byte in the source.
    for (int32_t entry : file.tileMaterials) {
        PutU32(out, at, static_cast<uint32_t>(entry));
        at += 4;
    }
    for (const SAnimatedTileEntry& entry : file.animatedTiles) {
        PutU16(out, at, entry.tile);
        PutU16(out, at + 2, entry.frames);
        at += 4;
    }
    return out;
}

// The layers follow one another without markers, so a reader can only find them from the flags.
// SectorFileSize must count the same layers for the same flags as the branches below write.
std::vector<uint8_t> WriteSectorFile(const SectorImage& image) {
    std::vector<uint8_t> out(SectorFileSize(image.flags), 0);
    PutU32(out, 0, kSectorMagic);
    out[4] = image.flags;
    size_t at = kSectorHeaderSize;
    // Both writers move the shared position on, so the order of the calls below is the layout of
    // the file. A vertex takes 8 bytes.
    const auto vertices = [&](const std::array<SSectorVertexRecord, kSectorVertices>& records) {
        for (const SSectorVertexRecord& record : records) {
            out[at] = static_cast<uint8_t>(record.dx);
            out[at + 1] = static_cast<uint8_t>(record.dy);
            PutU16(out, at + 2, record.height);
            PutU32(out, at + 4, record.normal);
            at += 8;
        }
    };
    const auto words = [&](const std::array<uint16_t, kSectorTiles>& grid) {
        for (uint16_t word : grid) {
            PutU16(out, at, word);
            at += 2;
        }
    };
    const bool water = (image.flags & kSectorWaterLayer) != 0;
    vertices(image.ground);
    if (water) vertices(image.water);
    words(image.groundTiles);
    // Water tiles are written for either flag, the water's vertices and materials only with the
    // full water layer.
    if (image.flags & (kSectorWaterLayer | kSectorWaterTiles)) words(image.waterTiles);
    if (water) words(image.waterMaterials);
    return out;
}

} // namespace mapwriter
