// The zone map entry as the terrain loads it (the pack's sectors are good).
#include "zone_ground_support.h"

void DmFuzzSeeds(FuzzSeeds& seeds) {
    const FuzzBytes map = mapwriter::WriteZoneMapFile(zone_ground::SmallMap());
    // Sector counts, page count, texture and tile sizes, the three counts.
    seeds.AddWithLargeClaims("small", map, {8, 12, 16, 20, 24, 28, 34});
    SZoneMapFile empty = zone_ground::SmallMap();
    empty.materials.clear();
    empty.animatedTiles.clear();
    seeds.Add("plain", mapwriter::WriteZoneMapFile(empty));
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    zone_ground::LoadAndAsk(FuzzBytes(data, data + size), zone_ground::SmallSector());
}
