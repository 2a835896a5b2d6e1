#include "dmmap/map_source.h"

#include <algorithm>
#include <bit>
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
constexpr int32_t kSectorUnits = 32;
constexpr int32_t kVertexRow = kSectorUnits + 1;
// The terrain stores a vertex height h as the 16-bit value h / (scale x this).
constexpr float kVertexUnit = 1.5259254723787308e-05f;

void PutU16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
}

void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

bool Number(const dbtext::Token& t, float& out) { return dbtext::ParseFloat(t, out) && std::isfinite(out); }

bool Whole(const dbtext::Token& t, int64_t low, int64_t high, int32_t& out) {
    int64_t v = 0;
    if (!dbtext::ParseInteger(t, low, high, v)) return false;
    out = static_cast<int32_t>(v);
    return true;
}

// Reads the rectangle of words 1 to 4, corners in any order.
bool Rect(const std::vector<dbtext::Token>& words, MapRect& rect) {
    float v[4];
    for (size_t i = 0; i < 4; ++i)
        if (!Number(words[i + 1], v[i])) return false;
    rect = {std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3])};
    return true;
}

// Heights of the whole vertex grid, (32 x across + 1) x (32 x down + 1), in
// world units, and the water surface where a flood stands (NaN elsewhere).
struct VertexField {
    int32_t columns = 0;
    int32_t rows = 0;
    std::vector<float> ground;
    std::vector<float> surface;
    float& Ground(int32_t x, int32_t y) { return ground[static_cast<size_t>(y) * columns + x]; }
    float& Surface(int32_t x, int32_t y) { return surface[static_cast<size_t>(y) * columns + x]; }
};

VertexField Shape(const MapSource& source) {
    VertexField field;
    field.columns = kSectorUnits * source.sectorsAcross + 1;
    field.rows = kSectorUnits * source.sectorsDown + 1;
    const size_t count = static_cast<size_t>(field.columns) * static_cast<size_t>(field.rows);
    field.ground.assign(count, source.ground);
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
                    const float t = (dx * dx + dy * dy) / (shape.radius * shape.radius);
                    if (t < 1.0f) field.Ground(x, y) += shape.height * (1.0f - t) * (1.0f - t);
                    break;
                }
                case MapShape::kFlood:
                    if (shape.rect.Contains(fx, fy)) field.Surface(x, y) = shape.height;
                    break;
                case MapShape::kPaint:
                    break;
                }
            }
        }
    }
    return field;
}

uint16_t VertexValue(float height, float scale) {
    const float value = std::nearbyint(height / (scale * kVertexUnit));
    return static_cast<uint16_t>(std::clamp(value, 0.0f, 65535.0f));
}

// The texture square (sector sx, sy; square k) whose centre lies in the rectangle.
bool SquareIn(const MapRect& rect, int32_t sx, int32_t sy, int32_t k) {
    const float cx = static_cast<float>(kSectorUnits * sx + 2 * (k % 16)) + 1.0f;
    const float cy = static_cast<float>(kSectorUnits * sy + 2 * (k / 16)) + 1.0f;
    return rect.Contains(cx, cy);
}

std::vector<uint8_t> BuildSector(const MapSource& source, VertexField& field, int32_t sx, int32_t sy) {
    const int32_t x0 = kSectorUnits * sx;
    const int32_t y0 = kSectorUnits * sy;
    bool water = false;
    for (int32_t y = 0; y < kVertexRow && !water; ++y)
        for (int32_t x = 0; x < kVertexRow && !water; ++x) water = !std::isnan(field.Surface(x0 + x, y0 + y));

    std::array<uint16_t, 256> textures{};
    std::array<uint16_t, 256> waterWords;
    waterWords.fill(0xFFFF);
    for (const MapShape& shape : source.shapes) {
        for (int32_t k = 0; k < 256; ++k) {
            if (!SquareIn(shape.rect, sx, sy, k)) continue;
            if (shape.kind == MapShape::kPaint) textures[static_cast<size_t>(k)] = static_cast<uint16_t>(shape.index);
            if (shape.kind == MapShape::kFlood) waterWords[static_cast<size_t>(k)] = static_cast<uint16_t>(shape.index);
        }
    }
    // A sector with water also carries the second texture layer (left empty).
    std::vector<uint8_t> out(kSectorBaseSize + (water ? kSectorWaterExtra + kSectorLayerExtra : 0), 0);
    PutU32(out, 0, kSectorMagic);
    out[4] = water ? 1 : 0;
    size_t at = 5;
    for (int32_t y = 0; y < kVertexRow; ++y) {
        for (int32_t x = 0; x < kVertexRow; ++x, at += 8)
            PutU16(out, at + 2, VertexValue(field.Ground(x0 + x, y0 + y), source.heightScale));
    }
    if (water) {
        for (int32_t y = 0; y < kVertexRow; ++y) {
            for (int32_t x = 0; x < kVertexRow; ++x, at += 8) {
                const float surface = field.Surface(x0 + x, y0 + y);
                const float ground = field.Ground(x0 + x, y0 + y);
                PutU16(out, at + 2, VertexValue(std::isnan(surface) ? ground : std::max(surface, ground),
                                                source.heightScale));
            }
        }
    }
    for (uint16_t word : textures) {
        PutU16(out, at, word);
        at += 2;
    }
    if (water) {
        for (int k = 0; k < 256; ++k, at += 2) PutU16(out, at, 0xFFFF);
        for (uint16_t word : waterWords) {
            PutU16(out, at, word);
            at += 2;
        }
    }
    return out;
}

std::vector<uint8_t> BuildHeader(const MapSource& source) {
    const size_t materials = source.materialKinds.size();
    std::vector<uint8_t> out(kTerrainHeaderSize + 44 * source.waterTypes.size() + 4 * materials, 0);
    PutU32(out, 0, kTerrainMagic);
    PutU32(out, 4, std::bit_cast<uint32_t>(source.heightScale));
    PutU32(out, 8, static_cast<uint32_t>(source.sectorsAcross));
    PutU32(out, 12, static_cast<uint32_t>(source.sectorsDown));
    // Texture indices below 64 x this count name material entries.
    PutU32(out, 16, static_cast<uint32_t>(std::max<size_t>(1, (materials + 63) / 64)));
    PutU32(out, 24, static_cast<uint32_t>(materials));
    PutU16(out, 32, static_cast<uint16_t>(source.waterTypes.size()));
    PutU32(out, 34, 0);
    size_t at = kTerrainHeaderSize;
    for (int32_t type : source.waterTypes) {
        PutU32(out, at, static_cast<uint32_t>(type));
        at += 44;
    }
    for (uint8_t kind : source.materialKinds) {
        out[at] = kind;
        at += 4;
    }
    return out;
}

std::string SectorName(const std::string& base, int32_t sx, int32_t sy) {
    char digits[32];
    std::snprintf(digits, sizeof(digits), "%3.3i%3.3i", static_cast<int>(sx), static_cast<int>(sy));
    return base + digits + ".SEC";
}

} // namespace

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
        auto want = [&](size_t count) { return words.size() == count + 1; };
        if (key == "sectors") {
            if (!want(2) || !Whole(words[1], 1, kMaxSectors, out.sectorsAcross) ||
                !Whole(words[2], 1, kMaxSectors, out.sectorsDown))
                return fail("\"sectors\" takes two whole numbers from 1 to 32");
        } else if (key == "heightScale") {
            if (!want(1) || !Number(words[1], out.heightScale) || !(out.heightScale > 0.0f) ||
                !std::isfinite(511.0f / out.heightScale))
                return fail("\"heightScale\" takes one number above 0");
        } else if (key == "tileDescriptions") {
            if (!want(1) || !words[1].quoted) return fail("\"tileDescriptions\" takes one quoted file name");
            out.tileDescriptions = words[1].text;
        } else if (key == "objects") {
            if (!want(1) || !words[1].quoted) return fail("\"objects\" takes one quoted file name");
            out.objectFiles.push_back(words[1].text);
        } else if (key == "figures") {
            if (!want(1) || !words[1].quoted) return fail("\"figures\" takes one quoted folder name");
            out.figuresFolder = words[1].text;
        } else if (key == "material") {
            int32_t kind = 0;
            if (!want(1) || !Whole(words[1], 0, kTileKinds - 1, kind))
                return fail("\"material\" takes a tile kind from 0 to 15");
            if (out.materialKinds.size() >= 64 * 255) return fail("too many materials");
            out.materialKinds.push_back(static_cast<uint8_t>(kind));
        } else if (key == "water") {
            int32_t type = 0;
            if (!want(1) || !Whole(words[1], INT32_MIN, INT32_MAX, type)) return fail("\"water\" takes a water type");
            if (out.waterTypes.size() >= 0xFFFF) return fail("too many water records");
            out.waterTypes.push_back(type);
        } else if (key == "ground") {
            if (!want(1) || !Number(words[1], out.ground)) return fail("\"ground\" takes one height");
        } else if (key == "raise" || key == "paint" || key == "flood") {
            MapShape shape;
            const size_t count = key == "flood" ? 6 : 5;
            if (!want(count) || !Rect(words, shape.rect))
                return fail("\"" + key + "\" takes a rectangle and " + (key == "flood" ? "two values" : "a value"));
            if (key == "raise") {
                shape.kind = MapShape::kRaise;
                if (!Number(words[5], shape.height)) return fail("\"raise\" takes a height");
            } else if (key == "paint") {
                shape.kind = MapShape::kPaint;
                if (!Whole(words[5], 0, 0x3FFF, shape.index) ||
                    static_cast<size_t>(shape.index) >= out.materialKinds.size())
                    return fail("\"paint\" names a material given above");
            } else {
                shape.kind = MapShape::kFlood;
                if (!Number(words[5], shape.height)) return fail("\"flood\" takes a surface level");
                if (!Whole(words[6], 0, 0xFFFE, shape.index) || static_cast<size_t>(shape.index) >= out.waterTypes.size())
                    return fail("\"flood\" names a water record given above");
            }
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
    if (out.sectorsAcross == 0) return error = "no \"sectors\"", false;
    if (out.heightScale == 0.0f) return error = "no \"heightScale\"", false;
    if (out.materialKinds.empty()) return error = "no \"material\"", false;
    // Every vertex must fit the terrain's height range.
    VertexField field = Shape(out);
    const float top = out.heightScale * kVertexUnit * 65535.0f;
    for (size_t i = 0; i < field.ground.size(); ++i) {
        const float surface = field.surface[i];
        if (field.ground[i] < 0.0f || field.ground[i] > top || (!std::isnan(surface) && (surface < 0 || surface > top))) {
            const int32_t x = static_cast<int32_t>(i % static_cast<size_t>(field.columns));
            const int32_t y = static_cast<int32_t>(i / static_cast<size_t>(field.columns));
            error = "the height at (" + std::to_string(x) + ", " + std::to_string(y) + ") is outside 0 to the height scale";
            return false;
        }
    }
    return true;
}

std::vector<NamedEntry> BuildTerrainEntries(const MapSource& source, const std::string& base) {
    std::vector<NamedEntry> entries;
    entries.push_back({base + ".mp", BuildHeader(source)});
    VertexField field = Shape(source);
    for (int32_t sy = 0; sy < source.sectorsDown; ++sy)
        for (int32_t sx = 0; sx < source.sectorsAcross; ++sx)
            entries.push_back({SectorName(base, sx, sy), BuildSector(source, field, sx, sy)});
    return entries;
}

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
    const std::vector<NamedEntry> entries = BuildTerrainEntries(source, "map");
    const SAITerrainInfo terrain = CAIMap::ParseTerrainHeader(entries[0].data, "map");
    map.SetupGrids(terrain.sectorsAcross, terrain.sectorsDown, terrain.hmax);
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
        map.EndUpdate();
        if (!placed) return false;
    }
    CAIBlockGraph& blocks = map.GetBlockGraph();
    blocks.UpdateBlocks(map, 0, blocks.GetBlocksAcross(), 0, blocks.GetBlocksDown());
    CMemoryStream stream;
    blocks.Write(stream);
    graph.assign(stream.GetData(), stream.GetData() + stream.GetSize());
    return true;
}

std::vector<uint8_t> BuildNormalTable() {
    constexpr int kSide = 32;
    std::vector<uint8_t> out(4 * kSide * kSide, 0);
    size_t at = 0;
    for (int j = 0; j < kSide; ++j) {
        for (int i = 0; i < kSide; ++i, at += 4) {
            double x = (i + 0.5) / kSide * 2.0 - 1.0;
            double y = (j + 0.5) / kSide * 2.0 - 1.0;
            const double r2 = x * x + y * y;
            double z = 0.0;
            if (r2 <= 1.0) {
                z = std::sqrt(1.0 - r2);
            } else {
                const double r = std::sqrt(r2);
                x /= r;
                y /= r;
            }
            out[at] = static_cast<uint8_t>(static_cast<int8_t>(std::nearbyint(x * 127.0)));
            out[at + 1] = static_cast<uint8_t>(static_cast<int8_t>(std::nearbyint(y * 127.0)));
            out[at + 2] = static_cast<uint8_t>(static_cast<int8_t>(std::nearbyint(z * 127.0)));
        }
    }
    return out;
}

} // namespace mapwriter
