#pragma once
// A small zone built in memory and written as a zone pack: a zone map entry
// and sector files made by the same writers as dmmap, so each test states
// only what it changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/random.h"
#include "dmmap/map_source.h"
#include "reswriter/res_writer.h"
#include "support/temp_dir.h"
#include "terrain/terrain.h"

namespace terrain_testing {

struct ZoneSpec {
    std::string name = "zone";
    SZoneMapFile map;
    // The sector (x, y) as written; a flat sector at height word 0 by default.
    std::function<mapwriter::SectorImage(int32_t, int32_t)> sector;
    // Extra entries, or entries left out.
    std::vector<reswriter::ArchiveEntry> extra;
    std::vector<std::string> without;

    ZoneSpec() {
        map.maxHeight = 65534.0f / 256.0f;  // a height word of 256 is one unit
        map.sectorsAcross = 2;
        map.sectorsDown = 2;
        map.pageCount = 1;
        map.textureSize = 256;
        map.tileSize = 64;
        map.tileMaterials.assign(16, 0);
        sector = [](int32_t, int32_t) {
            mapwriter::SectorImage image;
            for (auto& v : image.ground) v.normal = PackSectorNormal(0.0f, 0.0f, 1.0f);
            return image;
        };
    }
};

inline std::string WriteZone(const ZoneSpec& spec, const std::string& file = "zone.mpr") {
    std::vector<reswriter::ArchiveEntry> entries;
    entries.push_back({spec.name + ".mp", mapwriter::WriteZoneMapFile(spec.map)});
    for (int32_t y = 0; y < spec.map.sectorsDown; ++y)
        for (int32_t x = 0; x < spec.map.sectorsAcross; ++x)
            entries.push_back({SectorFileName(spec.name, x, y), mapwriter::WriteSectorFile(spec.sector(x, y))});
    std::erase_if(entries, [&](const reswriter::ArchiveEntry& e) {
        return std::find(spec.without.begin(), spec.without.end(), e.name) != spec.without.end();
    });
    for (const auto& entry : spec.extra) entries.push_back(entry);
    const std::filesystem::path path = testing_support::TestTempDir() / file;
    std::string error;
    EXPECT_TRUE(reswriter::WriteArchive(path, entries, &error)) << error;
    return path.string();
}

// Height word of a height in units, at the fixtures' scale of 256 words a unit.
inline uint16_t Units(float z) { return static_cast<uint16_t>(z * 256.0f); }

class TerrainTest : public ::testing::Test {
protected:
    void SetUp() override {
        GetRandom().Reset();
        GetRandom().InitWithSeed(7u);
        terrain.Create();
    }
    void TearDown() override { terrain.Destroy(); }

    void Load(const ZoneSpec& spec, const std::string& set = "rozuv", bool underground = false) {
        ASSERT_EQ(terrain.LoadMap(WriteZone(spec), set, underground), 1);
    }

    CTerrain terrain;
};

} // namespace terrain_testing
