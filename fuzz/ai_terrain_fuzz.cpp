// Zone terrain as the AI map loads it: the terrain header entry, the walk
// border entry and a sector entry of the zone's map archive. Input: a 16-bit
// little-endian header length, the header entry, a byte n and the n bytes of
// the walk border entry (none when n is 0), then the sector entry (used for
// sector 0, 0; the other sectors are missing, which ends the load).
#include "ai/ai_test_support.h"
#include "fuzz_support.h"

namespace {

FuzzBytes Input(const ai_test::TerrainSpec& terrain, const ai_test::SectorSpec& sector,
                const FuzzBytes& border = {}) {
    const FuzzBytes header = ai_test::BuildTerrainHeader(terrain);
    FuzzBytes out{static_cast<uint8_t>(header.size()), static_cast<uint8_t>(header.size() >> 8)};
    out.insert(out.end(), header.begin(), header.end());
    out.push_back(static_cast<uint8_t>(border.size()));
    out.insert(out.end(), border.begin(), border.end());
    const FuzzBytes bytes = ai_test::BuildSector(sector);
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

} // namespace

void DmFuzzSeeds(FuzzSeeds& seeds) {
    ai_test::TerrainSpec terrain;
    ai_test::SectorSpec sector;
    for (size_t i = 0; i < sector.ground.size(); ++i) sector.ground[i] = static_cast<uint16_t>(i * 3);
    // Sector counts, material and extra counts of the header.
    seeds.AddWithLargeClaims("dry", Input(terrain, sector), {2 + 8, 2 + 12, 2 + 24, 2 + 34});
    // A border of 8 units (the float 8.0).
    seeds.Add("border", Input(terrain, sector, {0x00, 0x00, 0x00, 0x41}));
    terrain.waterTypes = {1, 2};
    sector.water = true;
    seeds.Add("water", Input(terrain, sector));
    terrain.sectorsAcross = 2;
    sector.water = false;
    sector.layer = true;
    seeds.Add("layer", Input(terrain, sector));
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    if (size < 2) return;
    const size_t headerSize = std::min<size_t>(size - 2, size_t{data[0]} | size_t{data[1]} << 8);
    ai_test::FakeServices services;
    services.SetTileDescriptions(ai_test::FakeRegistry());
    ai_test::FakeArchive& archive = services.archives["zone.res"];
    archive.Put("zone.mp", FuzzBytes(data + 2, data + 2 + headerSize));
    size_t at = 2 + headerSize;
    if (at < size) {
        const size_t borderSize = std::min<size_t>(size - at - 1, data[at]);
        if (borderSize > 0) archive.Put("zone.BRD", FuzzBytes(data + at + 1, data + at + 1 + borderSize));
        at += 1 + borderSize;
    }
    archive.Put("zone000000.SEC", FuzzBytes(data + at, data + size));
    CAIMap map;
    map.SetLoadServices(&services);
    map.Load("zone.res");
}
