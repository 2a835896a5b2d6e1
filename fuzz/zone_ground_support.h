#pragma once
// Zone packs for the terrain's fuzz targets: a zone map entry and sector
// files written into a scratch pack that the terrain loads, then asked
// everything it answers about the ground.
#include <string>

#include "dmmap/map_source.h"
#include "fuzz_support.h"
#include "reswriter/res_writer.h"
#include "terrain/terrain.h"

namespace zone_ground {

// A 2 x 1-sector zone map with one water material.
inline SZoneMapFile SmallMap() {
    SZoneMapFile map;
    map.maxHeight = 40.0f;
    map.sectorsAcross = 2;
    map.sectorsDown = 1;
    map.pageCount = 1;
    map.textureSize = 256;
    map.tileSize = 64;
    map.materials.resize(1);
    map.materials[0].kind = 2;
    map.materials[0].opacity = 1.0f;
    map.tileMaterials.assign(16, 3);
    map.animatedTiles = {{1, 2}};
    return map;
}

// A sector with water over its west half and turned tiles.
inline FuzzBytes SmallSector() {
    mapwriter::SectorImage image;
    image.flags = kSectorWaterLayer;
    for (int32_t i = 0; i < kSectorVertices; ++i) {
        image.ground[static_cast<size_t>(i)] = {static_cast<int8_t>(i % 7 - 3), 0, static_cast<uint16_t>(i * 37), 0x3E8FA3E8u};
        image.water[static_cast<size_t>(i)].height = 9000;
    }
    for (int32_t k = 0; k < kSectorTiles; ++k) {
        image.groundTiles[static_cast<size_t>(k)] = static_cast<uint16_t>(k % 3 | (k % 4) << 14);
        if (k % 16 < 8) image.waterMaterials[static_cast<size_t>(k)] = 0;
    }
    return mapwriter::WriteSectorFile(image);
}

// Loads the pack of the two entries (the sectors other than (0, 0) repeat
// the given one) and asks for what lies on the ground.
inline void LoadAndAsk(const FuzzBytes& map, const FuzzBytes& sector) {
    std::vector<reswriter::ArchiveEntry> entries = {{"zone.mp", map}};
    for (int32_t x = 0; x < 2; ++x) entries.push_back({SectorFileName("zone", x, 0), sector});
    FuzzBytes image;
    if (!reswriter::BuildArchive(entries, image)) return;
    const std::string path = fuzz::ScratchFile(image.data(), image.size(), "zone.mpr").string();
    CTerrain terrain;
    terrain.Create();
    fuzz::Guarded([&] {
        if (!terrain.LoadMap(path, "zozid", false)) return;
        terrain.GetSector(0, 0, kSectorLit, true);
        for (float x : {0.6f, 16.0f, 33.4f, 63.7f})
            for (float y : {0.2f, 15.5f, 31.9f}) {
                float ground = 0, depth = 0;
                terrain.GroundAndDepth(x, y, ground, depth);
                terrain.GetTileMaterial(x, y);
            }
        for (int i = 0; i < 4; ++i) terrain.Segment();
    });
    terrain.Destroy();
}

} // namespace zone_ground
