// A zone's sector file as the terrain loads, prepares and lights it (the
// zone map is good).
#include "zone_ground_support.h"

void DmFuzzSeeds(FuzzSeeds& seeds) {
    seeds.Add("water", zone_ground::SmallSector());
    mapwriter::SectorImage dry;
    dry.groundTiles.fill(kNoTileWord);
    dry.groundTiles[5] = 0x3FFF;
    seeds.Add("dry", mapwriter::WriteSectorFile(dry));
    dry.flags = kSectorWaterTiles;
    seeds.Add("tiles", mapwriter::WriteSectorFile(dry));
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    zone_ground::LoadAndAsk(mapwriter::WriteZoneMapFile(zone_ground::SmallMap()), FuzzBytes(data, data + size));
}
