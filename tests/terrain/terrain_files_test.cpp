// Sector files, the zone map entry and the sector cache.
#include <gtest/gtest.h>

#include <bit>

#include "support/fatal_trap.h"
#include "terrain_fixture.h"

using namespace terrain_testing;
using testing_support::FatalTextOf;

namespace {

TEST_F(TerrainTest, SectorFileSizesFollowTheirFlags) {
    struct Case {
        // Bit 1 adds 9736 bytes: 33 * 33 = 1089 water vertices of 8 bytes make 8712, and the other
        // 1024 are 4 bytes for each of the 256 tiles. Bit 2 adds 512, or 2 bytes a tile.
        uint8_t flags;
        int extraBytes;
        const char* fault;  // null: loads
    };
    const Case cases[] = {
        {0, 0, nullptr},                                     // 9229 bytes
        {2, 0, nullptr},                                     // 9741
        {1, 0, nullptr},                                     // 18965
        {0, 1, "Wrong format resource: zone001000.SEC"},     // one byte long
        {1, -9736, "Wrong format resource: zone001000.SEC"},  // 9229 bytes with the water flag
    };
    for (const Case& c : cases) {
        ZoneSpec spec;
        std::vector<uint8_t> bytes = [&] {
            mapwriter::SectorImage image;
            image.flags = c.flags;
            return mapwriter::WriteSectorFile(image);
        }();
        // The sum is done in int so that a negative extraBytes shortens the file: 18965 - 9736 =
        // 9229, the size of a file without water.
        bytes.resize(static_cast<size_t>(static_cast<int>(bytes.size()) + c.extraBytes));
        spec.without = {"zone001000.SEC"};
        // WriteZone drops the names in without before it appends extra, so the altered file takes
        // the place of the regular one under the same name.
        spec.extra = {{"zone001000.SEC", bytes}};
        Load(spec);
        if (c.fault) {
            // The size is checked as soon as the file is read, so asking for kSectorLoaded is
            // enough to raise the error.
            EXPECT_EQ(FatalTextOf([&] { terrain.GetSector(1, 0, kSectorLoaded, true); }), c.fault) << int(c.flags);
        } else {
            CTerrainSector* sector = terrain.GetSector(1, 0, kSectorPrepared, true);
            ASSERT_NE(sector, nullptr) << int(c.flags);
            // Only bit 1 stands for water; a file with flag 2 loads but has none.
            EXPECT_EQ(sector->HasWater(), (c.flags & 1) != 0);
        }
    }
    ZoneSpec missing;
    missing.without = {"zone000001.SEC"};
    Load(missing);
    // The file name holds x and then y in three digits each, so sector (0, 1) is 000001 while (1,
    // 0) above is 001000.
    EXPECT_EQ(FatalTextOf([&] { terrain.GetSector(0, 1, kSectorLoaded, true); }),
              "Unable to locate resource: zone000001.SEC");
}

TEST_F(TerrainTest, VertexRecordsDecodeToPositionsAndNormals) {
    ZoneSpec spec;
    spec.map.maxHeight = 20.0f;
    spec.sector = [](int32_t, int32_t) {
        mapwriter::SectorImage image;
        // Row 3, column 5. The normal is packed as z in the top 10 bits, y in the next 11 and x in
        // the lowest 11.
        image.ground[3 * 33 + 5] = {126, -126, 65534, (800u << 22) | (1600u << 11) | 400u};
        return image;
    };
    Load(spec);
    CTerrainSector* sector = terrain.GetSector(1, 1, kSectorPrepared, true);
    ASSERT_NE(sector, nullptr);
    const CVector& p = sector->GetPosition(0, 3 * 33 + 5);
    // Sector (1, 1) starts at 32, the column adds 5, and a displacement of 126 is half a unit;
    // -126 takes half a unit off y.
    EXPECT_FLOAT_EQ(p.x, 32.0f + 5.0f + 0.5f);
    EXPECT_FLOAT_EQ(p.y, 32.0f + 3.0f - 0.5f);
    // The bit pattern is the float nearest to 1/65534, written out because EXPECT_EQ allows no
    // rounding difference. Word 65534 thus reaches the full maxHeight of 20.
    EXPECT_EQ(p.z, 65534.0f * 20.0f * std::bit_cast<float>(0x37800100u));
    EXPECT_NEAR(p.z, 20.0f, 1e-5f);
    const CVector& n = sector->GetVertex(0, 3 * 33 + 5).normal;
    // 400 gives 1 - 400/1000 = 0.6, 1600 gives -0.6, and z is 800/1000 = 0.8. The squares add up
    // to 1.36, so decoding does not bring the normal to unit length.
    EXPECT_FLOAT_EQ(n.x, 0.6f);
    EXPECT_FLOAT_EQ(n.y, -0.6f);
    EXPECT_FLOAT_EQ(n.z, 0.8f);
}

TEST_F(TerrainTest, WaterVerticesTakeTheCalmestMaterialAroundThem) {
    ZoneSpec spec;
    spec.map.materials.resize(2);
    spec.map.materials[0].kind = 4;  // stands still, follows the ground's displacement
    // The lower wave factor is the calmer one, so material 1 beats this one wherever both touch a
    // vertex.
    spec.map.materials[0].waveFactor = 2.0f;
    spec.map.materials[1].kind = 2;
    spec.map.materials[1].waveFactor = 1.0f;
    spec.map.materials[1].colour[0] = 0.5f;
    spec.map.materials[1].opacity = 1.0f;  // opaque: no infinite colour
    spec.map.materials[1].intensity = 4.0f;
    spec.sector = [](int32_t, int32_t) {
        mapwriter::SectorImage image;
        image.flags = kSectorWaterLayer;
        for (auto& v : image.water) v.height = Units(2.0f);
        // Moves each ground vertex a quarter of a unit along x. Without it, water that follows the
        // ground and water that keeps its grid place would have the same x.
        for (auto& v : image.ground) v.dx = 63;
        image.waterMaterials[0] = 0;  // tile (0, 0)
        image.waterMaterials[1] = 1;  // tile (1, 0)
        image.waterMaterials[16] = 0; // tile (0, 1)
        return image;
    };
    Load(spec);
    CTerrainSector* sector = terrain.GetSector(0, 0, kSectorLit, true);
    ASSERT_NE(sector, nullptr);
    // Vertex (2, 0) touches tiles 0 and 1: the calmer material 1 wins and the
    // vertex keeps its grid place.
    EXPECT_EQ(sector->GetPosition(1, 2).x, 2.0f);
    EXPECT_FLOAT_EQ(sector->GetPosition(1, 2).z, 2.0f);
    // Vertex (0, 1) touches only kind-4 tiles: it follows the ground vertex.
    EXPECT_EQ(sector->GetPosition(1, 33).x, sector->GetPosition(0, 33).x);
    // A vertex without water around it lies at 0 whatever its record says.
    EXPECT_EQ(sector->GetPosition(1, 20 * 33 + 20).z, 0.0f);
    // The first touching tile with water decides the record's material.
    EXPECT_EQ(sector->GetVertex(1, 2).waterMaterial, 0);
    // Vertex (3, 0) lies inside the top edge of tile 1 and touches no other tile, so both choices
    // fall on material 1.
    EXPECT_EQ(sector->GetVertex(1, 3).waterMaterial, 1);
    EXPECT_FLOAT_EQ(sector->GetVertex(1, 3).materialColour[0], 1.0f);
    EXPECT_EQ(sector->GetVertex(1, 3).materialAlpha, 255);
    for (int32_t layer = 0; layer < 2; ++layer) {
        for (int32_t i = 0; i < CTerrainSector::kVertices; ++i) {
            const CTerrainVertex& v = sector->GetVertex(layer, i);
            // Water vertices with no water tile around them have a negative material and are left
            // out of the colour checks.
            if (layer == 1 && v.waterMaterial < 0) continue;
            // The top byte of the diffuse colour has to carry the material's alpha after lighting
            // too.
            ASSERT_EQ(v.diffuse >> 24, v.materialAlpha);
            for (float c : v.sun) ASSERT_TRUE(std::isfinite(c));
        }
    }
}

TEST_F(TerrainTest, PreparedTilesKeepHolesTurnsAndEdges) {
    ZoneSpec spec;
    spec.sector = [](int32_t, int32_t) {
        mapwriter::SectorImage image;
        image.groundTiles.fill(0);
        // The low bits of a tile word are the tile index and the turn starts at bit 14, so this
        // word reads back as index 5, turn 1.
        image.groundTiles[15] = 5 | (1 << 14);  // tile row 0, column 15
        // Tile 17 is row 1, column 1, which puts the hole in quarter 0.
        image.groundTiles[17] = kNoTileWord;
        return image;
    };
    Load(spec);
    CTerrainSector* sector = terrain.GetSector(0, 0, kSectorPrepared, true);
    ASSERT_NE(sector, nullptr);
    EXPECT_EQ(sector->GetTileIndex(0, 15), 5);
    EXPECT_EQ(sector->GetRotation(15), 1);
    EXPECT_EQ(sector->GetTileIndex(0, 17), -1);
    // The hole makes no triangles: quarter 0 holds 63 tiles, quarter 1 64.
    EXPECT_EQ(sector->GetTiles(0, 0).size(), 63u);
    ASSERT_EQ(sector->GetTiles(1, 0).size(), 64u);
    // Entry 7 of quarter 1 is row 0, column 15: 1 marks the first row and 8 the last column.
    EXPECT_EQ(sector->GetEdgeFlags(1, 0)[7], 1 + 8);
    // The 256 tiles less the hole. The tile of index 5 is counted here with those of index 0, so
    // the entries are not per tile index.
    EXPECT_EQ(sector->GetHistogram()[0], 255);
}

TEST_F(TerrainTest, VertexTilesListTouchingTilesInOrder) {
    // Vertices stand two to a tile side, so even coordinates are tile corners and odd ones lie
    // between. The order runs down a column of tiles before going to the next, and it matters
    // because the first touching tile with water gives a water vertex its material.
    EXPECT_EQ(terrain.GetVertexTiles(2 * 33 + 2), (std::vector<int32_t>{0, 16, 1, 17}));
    EXPECT_EQ(terrain.GetVertexTiles(1 * 33 + 2), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(terrain.GetVertexTiles(2 * 33 + 1), (std::vector<int32_t>{0, 16}));
    EXPECT_EQ(terrain.GetVertexTiles(1 * 33 + 1), (std::vector<int32_t>{0}));
    EXPECT_EQ(terrain.GetVertexTiles(32 * 33 + 32), (std::vector<int32_t>{255}));
}

TEST_F(TerrainTest, ZoneMapSizeMustMatchItsCounts) {
    ZoneSpec spec;
    std::vector<uint8_t> bytes = mapwriter::WriteZoneMapFile(spec.map);
    // The 16 tile materials take 4 bytes each; the single byte added next is enough to break the
    // match.
    EXPECT_EQ(bytes.size(), 38u + 4u * 16u);
    bytes.push_back(0);
    spec.without = {"zone.mp"};
    spec.extra = {{"zone.mp", bytes}};
    // WriteZone is called directly because Load asserts that the map loads.
    const std::string path = WriteZone(spec);
    EXPECT_EQ(FatalTextOf([&] { terrain.LoadMap(path, "", false); }), "Wrong file format: " + path);
    EXPECT_FALSE(terrain.IsLoaded());
    // With no zone loaded, a request for a sector gives null and raises no fatal error.
    EXPECT_EQ(terrain.GetSector(0, 0, kSectorLoaded, true), nullptr);
    // A pack that does not exist is an ordinary failure, returned as 0, unlike a damaged zone map.
    EXPECT_EQ(terrain.LoadMap((testing_support::TestTempDir() / "absent.mpr").string(), "", false), 0);
}

TEST_F(TerrainTest, TheFirstListedZoneMapNamesTheZoneAndTheLightingSetTheIsland) {
    ZoneSpec spec;
    spec.name = "alpha";
    ZoneSpec second;
    second.name = "beta";
    // Adds a second zone map without sector files, so the pack has two candidates for the zone's
    // name.
    spec.extra = {{"beta.mp", mapwriter::WriteZoneMapFile(second.map)}};
    const struct {
        const char* set;
        bool underground;
        const char* island;
    } cases[] = {{"zozid", false, "Zozid"}, {"vovarudir", false, "Vovarudir"}, {"other", false, "Rozuv"},
                 {"zozid", true, "Dungeon"}};
    const std::string path = WriteZone(spec);
    CMappedFileResource pack;
    ASSERT_EQ(pack.OpenResource(path.c_str()), 1);
    std::vector<std::string> maps;
    // The expected name is read from the pack's own listing, so nothing is assumed about the order
    // in which the archive keeps its entries.
    pack.FindEntries(maps, "*.mp");
    ASSERT_EQ(maps.size(), 2u);
    for (const auto& c : cases) {
        // Each pass loads over the zone of the last with no Unload between. An unknown set falls
        // back to Rozuv, and underground overrides the set, so zozid becomes Dungeon.
        ASSERT_EQ(terrain.LoadMap(path, c.set, c.underground), 1);
        EXPECT_EQ(terrain.GetZoneName() + ".mp", maps.front());
        EXPECT_EQ(terrain.GetIslandSet(), c.island) << c.set;
    }
    EXPECT_EQ(terrain.GetFlags() & 0x1F, 0x1Fu);
    EXPECT_EQ(terrain.GetWidth(), 64.0f);
}

TEST_F(TerrainTest, CacheKeepsSectorsInUseAndRecyclesStaleOnes) {
    ZoneSpec spec;
    Load(spec);
    EXPECT_EQ(terrain.GetSector(0, 0, kSectorLoaded, false), nullptr);
    CTerrainSector* kept = terrain.GetSector(0, 0, kSectorLoaded, true);
    CTerrainSector* idle = terrain.GetSector(1, 0, kSectorLoaded, true);
    ASSERT_NE(kept, nullptr);
    // Cached but not prepared: no sector without loading.
    EXPECT_EQ(terrain.GetSector(0, 0, kSectorPrepared, false), nullptr);
    for (int tick = 1; tick <= 241; ++tick) {
        terrain.Segment();
        // Fetching renews a sector's age even when loading is not allowed. It happens once, at
        // tick 200, so at the end this sector is 41 ticks old and the other 241.
        if (tick % 200 == 0) terrain.GetSector(0, 0, kSectorLoaded, false);
    }
    // Age alone removes nothing; a stale sector stays cached until a load takes it over.
    EXPECT_EQ(terrain.GetCachedCount(), 2u);
    // The next load recycles the sector nobody fetched for 241 ticks.
    CTerrainSector* fresh = terrain.GetSector(0, 1, kSectorLoaded, true);
    // The same object now holds sector (0, 1), so a sector pointer kept across ticks may come to
    // show another place.
    EXPECT_EQ(fresh, idle);
    EXPECT_EQ(terrain.GetCachedCount(), 2u);
    EXPECT_EQ(terrain.GetSector(1, 0, kSectorLoaded, false), nullptr);
    EXPECT_EQ(terrain.GetSector(0, 0, kSectorLoaded, false), kept);
}

TEST_F(TerrainTest, MaterialLevelsMoveTheWaterOfPreparedAndLaterSectors) {
    ZoneSpec spec;
    spec.map.materials.resize(1);
    spec.sector = [](int32_t, int32_t) {
        mapwriter::SectorImage image;
        image.flags = kSectorWaterLayer;
        for (auto& v : image.water) v.height = Units(2.0f);
        image.waterMaterials.fill(0);
        return image;
    };
    Load(spec);
    CTerrainSector* early = terrain.GetSector(0, 0, kSectorPrepared, true);
    terrain.SetMaterialLevel(0, 1.5f);
    terrain.SetMaterialLevel(1, 9.0f);  // no such material
    // A sector prepared before the change keeps its old water until this call: 2.0 from the file
    // plus the level 1.5 gives 3.5.
    early->ApplyWaterLevels();
    EXPECT_FLOAT_EQ(early->GetPosition(1, 40).z, 3.5f);
    CTerrainSector* late = terrain.GetSector(1, 1, kSectorPrepared, true);
    EXPECT_FLOAT_EQ(late->GetPosition(1, 40).z, 3.5f);
    // The level is already in from preparation. Applying it again must start from the file's
    // height, or the result would be 5.0.
    late->ApplyWaterLevels();
    EXPECT_FLOAT_EQ(late->GetPosition(1, 40).z, 3.5f);
}

} // namespace
