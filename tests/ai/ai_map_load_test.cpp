#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>

#include "ai/ai_map.h"
#include "core/memory_stream.h"
#include "ai_test_support.h"

using namespace ai_test;

namespace {

// Lays the float out low byte first whatever the host's byte order: 8.0 has the bits 0x41000000
// and gives 00 00 00 41. Copying bits instead of converting the value also carries negative
// numbers and NaN through unchanged for the malformed cases.
std::vector<uint8_t> WalkBorderEntry(float units) {
    const uint32_t bits = std::bit_cast<uint32_t>(units);
    return {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits >> 16),
            static_cast<uint8_t>(bits >> 24)};
}

// The services are declared before the map that is given their address, so they outlive it. Only
// kind 0 gets a section here; the other kinds run on their defaults.
class AIMapLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        map.SetLoadServices(&services);
        FakeRegistry registry;
        registry.sections.push_back({"0", {{"Name", "grass"}, {"CostMul", "1"}}});
        services.SetTileDescriptions(registry);
    }

    FakeServices services;
    CAIMap map;
};

TEST(AIRounding, HalvesGoToEven) {
    EXPECT_EQ(AIRound(2.5), 2);
    EXPECT_EQ(AIRound(3.5), 4);
    EXPECT_EQ(AIRound(-0.5), 0);
    EXPECT_EQ(AIRound(-1.5), -2);
    EXPECT_EQ(AIRound(2.4999), 2);
    // Tile rule rint(2v - 0.5): v = 1.5 gives 2.5, which goes to 2.
    EXPECT_EQ(WorldToTile(1.5f), 2);
    EXPECT_EQ(WorldToTile(1.75f), 3);
    // 2 x -5 - 0.5 = -10.5 is a tie as well and goes to the even -10, not to -11.
    EXPECT_EQ(WorldToTile(-5.0f), -10);
}

TEST_F(AIMapLoadTest, TwoByOneSectorsGiveTheMapSize) {
    TerrainSpec terrain;
    terrain.sectorsAcross = 2;
    AddZone(services, terrain);
    ASSERT_TRUE(map.Load("zone.res"));
    EXPECT_EQ(map.GetWidth(), 128);
    EXPECT_EQ(map.GetHeight(), 64);
    EXPECT_TRUE(map.IsLoaded());
    EXPECT_FALSE(map.IsLive());
    // 128 x 64 tiles give 4 x 2 grid cells, which is 32 tiles to a cell in both directions.
    EXPECT_EQ(map.GetObjectGrid().GetWidth(), 4);
    EXPECT_EQ(map.GetObjectGrid().GetHeight(), 2);
    // The whole map was computed: a flat dry interior tile is passable for
    // every class, the frame for none.
    EXPECT_EQ(map.Tile(60, 30).passability, 0xEEEEEEEEu);
    // Tile 2 is the innermost of the three frame tiles 0 .. 2.
    EXPECT_EQ(map.Tile(2, 30).passability, 0u);
    EXPECT_EQ(map.Descriptions()[0].Name, "grass");
}

// A zone's walk border closes the band along every edge where its ground
// lies in the border fog; a map without one keeps the three-tile frame, also
// when the map it replaces had a border.
TEST_F(AIMapLoadTest, WalkBorderClosesItsBandAlongEveryEdge) {
    // Two by two sectors make the map 128 tiles square, so the same tile numbers can be checked
    // along both axes.
    TerrainSpec terrain;
    terrain.sectorsAcross = 2;
    terrain.sectorsDown = 2;
    FakeArchive& archive = AddZone(services, terrain);
    archive.Put("zone.BRD", WalkBorderEntry(8.0f));
    ASSERT_TRUE(map.Load("zone.res"));
    // A tile is half a unit wide, so a border of 8 units takes 8 / 0.5 = 16 tiles.
    EXPECT_EQ(map.GetBorderTiles(), 16);
    // Tiles 0 .. 15 (centres up to 7.75 units) and 112 .. 127 are closed.
    for (int along : {16, 64, 111}) {
        // The outermost and innermost tile of the band on both sides; the far band starts at 128 -
        // 16 = 112. The values of "along" lie outside the bands, so only the edge coordinate can
        // close the tile.
        for (int edge : {0, 15, 112, 127}) {
            EXPECT_EQ(map.Tile(along, edge).passability, 0u) << along << " " << edge;
            EXPECT_EQ(map.Tile(edge, along).passability, 0u) << edge << " " << along;
        }
        // The first open tile next to each band, which catches a band that is one tile too wide.
        for (int inside : {16, 111}) {
            EXPECT_EQ(map.Tile(along, inside).passability, 0xEEEEEEEEu) << along << " " << inside;
            EXPECT_EQ(map.Tile(inside, along).passability, 0xEEEEEEEEu) << inside << " " << along;
        }
    }
    // Recomputing a rectangle at the edge keeps the band closed.
    map.UpdatePassability(0, 20, 0, 20);
    // Both tiles lie in the recomputed rectangle. The first is closed by its column 10 alone, as
    // row 18 is already beyond the band.
    EXPECT_EQ(map.Tile(10, 18).passability, 0u);
    EXPECT_EQ(map.Tile(18, 18).passability, 0xEEEEEEEEu);

    // The same map is loaded again without the border entry, so a width of 16 kept from the first
    // load would show up here.
    archive.entries.erase(std::remove_if(archive.entries.begin(), archive.entries.end(),
                                         [](const auto& e) { return e.first == "zone.BRD"; }),
                          archive.entries.end());
    ASSERT_TRUE(map.Load("zone.res"));
    EXPECT_EQ(map.GetBorderTiles(), 3);
    // Tile 3 was closed under the old border and has to be open now, while tile 2 stays closed as
    // part of the plain frame.
    EXPECT_EQ(map.Tile(3, 64).passability, 0xEEEEEEEEu);
    EXPECT_EQ(map.Tile(2, 64).passability, 0u);
}

// The senses are made for the loaded world (half the tiles in units) and
// emptied with the map.
TEST_F(AIMapLoadTest, SensesFollowTheMap) {
    // A map that was never loaded has senses of one column; after Clear, at the end of this test,
    // there are none.
    EXPECT_EQ(map.GetSenses().GetColumns(), 1);
    EXPECT_EQ(map.GetSenses().GetTime(), -1);
    TerrainSpec terrain;
    terrain.sectorsAcross = 2;
    AddZone(services, terrain);
    ASSERT_TRUE(map.Load("zone.res"));
    // The reference is held across Clear, so the later checks look at the same senses object that
    // was filled.
    const CAISenses& senses = map.GetSenses();
    EXPECT_EQ(senses.GetMap(), &map);
    EXPECT_EQ(senses.GetColumns(), 9);
    EXPECT_EQ(senses.GetRows(), 5);
    EXPECT_EQ(senses.GetTime(), -1);

    // One footstep record written by hand, between a leading byte 1 and a closing byte 0. The
    // order and width of the writes have to match what ReadFootsteps takes from the stream.
    CMemoryStream save;
    save.WriteUInt8(1);
    for (int i = 0; i < 4; ++i) save.WriteFloat(10.0f);
    save.WriteInt32(7);
    save.WriteFloat(1.0f);
    save.WriteFloat(1.0f);
    save.WriteInt32(3);
    save.WriteInt32(0);
    save.WriteUInt8(0);
    // Writing left the position at the end; without the rewind there would be nothing to read.
    save.Seek(0);
    ASSERT_TRUE(map.GetSenses().ReadFootsteps(save));
    EXPECT_EQ(senses.CountFootsteps(), 1u);
    map.Clear();
    EXPECT_EQ(senses.CountFootsteps(), 0u);
    EXPECT_EQ(senses.GetColumns(), 0);
}

// An archive that cannot be opened is the caller's to handle and gives a plain false, whereas a
// zone that opens but is malformed ends the program.
TEST_F(AIMapLoadTest, UnopenableArchiveReturnsFalseWithoutMessage) {
    EXPECT_EQ(FatalTextOf([&] { EXPECT_FALSE(map.Load("missing.res")); }), "<none>");
}

TEST_F(AIMapLoadTest, SectorOfTheRightSizeLoadsAndOneByteMoreIsFatal) {
    TerrainSpec terrain;
    terrain.sectorsAcross = 2;
    FakeArchive& archive = AddZone(services, terrain);
    // Loading the untouched zone first shows that the added byte alone causes the message below.
    EXPECT_EQ(FatalTextOf([&] { map.Load("zone.res"); }), "<none>");

    // A copy of the entry, so it can grow before Put stores it under the same name.
    std::vector<uint8_t> sector = *archive.GetEntry("zone001000.SEC");
    ASSERT_EQ(sector.size(), 9229u);
    sector.push_back(0);
    archive.Put("zone001000.SEC", sector);
    EXPECT_EQ(FatalTextOf([&] { map.Load("zone.res"); }), "Wrong format resource: zone001000.SEC");
}

TEST_F(AIMapLoadTest, SectorSizesFollowWaterAndLayerFlags) {
    SectorSpec sector;
    sector.water = true;
    // Water adds 9224 + 512 bytes, 18965 in total. A second layer without water adds 512 and gives
    // 9741, and that is the sector loaded here.
    EXPECT_EQ(BuildSector(sector).size(), 9229u + 9224u + 512u);
    sector.water = false;
    sector.layer = true;
    EXPECT_EQ(BuildSector(sector).size(), 9229u + 512u);
    AddZone(services, TerrainSpec(), sector);
    EXPECT_EQ(FatalTextOf([&] { map.Load("zone.res"); }), "<none>");
}

// Each fault of a zone and of the AI info ends the program with its message.
TEST_F(AIMapLoadTest, MalformedFilesAreFatal) {
    // "spoil" damages one thing in services that would otherwise load, "message" is the exact
    // fatal text, and "what" names the case when it fails.
    struct Case {
        const char* what;
        std::function<void(FakeServices&)> spoil;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"no map entry",
         [](FakeServices& s) {
             // Relies on the header being the first entry AddZone writes, just as the missing
             // sector case relies on the sector being the last.
             s.archives["zone.res"].entries.erase(s.archives["zone.res"].entries.begin());
         },
         "Unable to open file \"zone.res\""},
        {"bad header magic",
         [](FakeServices& s) {
             auto bytes = *s.archives["zone.res"].GetEntry("zone.mp");
             // Flipping a bit guarantees that the byte changes, whatever its value was.
             bytes[0] ^= 1;
             s.archives["zone.res"].Put("zone.mp", bytes);
         },
         "Wrong file format: zone.res"},
        {"header length off",
         [](FakeServices& s) {
             auto bytes = *s.archives["zone.res"].GetEntry("zone.mp");
             bytes.push_back(0);
             s.archives["zone.res"].Put("zone.mp", bytes);
         },
         "Wrong file format: zone.res"},
        {"short header",
         [](FakeServices& s) { s.archives["zone.res"].Put("zone.mp", std::vector<uint8_t>(37, 0)); },
         "Wrong file format: zone.res"},
        {"zero height scale",
         [](FakeServices& s) {
             TerrainSpec t;
             // The height scale is 511 / Hmax, so a zero would mean a division by zero.
             t.hmax = 0.0f;
             s.archives["zone.res"].Put("zone.mp", BuildTerrainHeader(t));
         },
         "Wrong file format: zone.res"},
        {"no sectors",
         [](FakeServices& s) {
             TerrainSpec t;
             // The sector entry stays in the archive; the empty size in the header is enough to
             // refuse the zone.
             t.sectorsDown = 0;
             s.archives["zone.res"].Put("zone.mp", BuildTerrainHeader(t));
         },
         "Wrong file format: zone.res"},
        {"no aiinfo", [](FakeServices& s) { s.archives.erase("res\\aiinfo.res"); }, "Unable to read file aiinfo.res"},
        {"no tileDesc",
         [](FakeServices& s) { s.archives["res\\aiinfo.res"].entries.clear(); },
         "CAIMap::Load.\n Can't open file \"tileDesc.reg\""},
        {"bad registry", [](FakeServices& s) { s.registries.clear(); }, "CAIMap::Load.\n Can't open aiReg"},
        {"no normal.dat",
         [](FakeServices& s) {
             // "tileDesc.reg" has to stay, because its absence would be reported first.
             std::erase_if(s.archives["res\\aiinfo.res"].entries,
                           [](const auto& entry) { return entry.first == "normal.dat"; });
         },
         "CAIMap::Load.\n Can't open file \"normal.dat\""},
        {"missing sector",
         [](FakeServices& s) {
             auto& entries = s.archives["zone.res"].entries;
             entries.pop_back();
         },
         "Unable to locate resource: zone000000.SEC"},
        {"bad sector magic",
         [](FakeServices& s) {
             auto bytes = *s.archives["zone.res"].GetEntry("zone000000.SEC");
             bytes[3] = 0;
             s.archives["zone.res"].Put("zone000000.SEC", bytes);
         },
         "Wrong format resource: zone000000.SEC"},
        {"material index beyond the header",
         [](FakeServices& s) {
             TerrainSpec t;
             // Ten kinds make 0 .. 9 valid, so the texture word 10 set below is the first one
             // beyond the header.
             t.materialKinds.resize(10);
             s.archives["zone.res"].Put("zone.mp", BuildTerrainHeader(t));
             SectorSpec sector;
             sector.textures[5] = 10;
             s.archives["zone.res"].Put("zone000000.SEC", BuildSector(sector));
         },
         "Wrong format resource: zone000000.SEC"},
        {"tile kind without a description",
         [](FakeServices& s) {
             TerrainSpec t;
             // Five bits can hold kinds up to 31 but descriptions exist for 0 .. 15 only, so 16 is
             // the lowest kind that fits the file and still has to be refused.
             t.materialKinds[3] = 16;
             s.archives["zone.res"].Put("zone.mp", BuildTerrainHeader(t));
             SectorSpec sector;
             sector.textures[0] = 3;
             s.archives["zone.res"].Put("zone000000.SEC", BuildSector(sector));
         },
         "Wrong format resource: zone000000.SEC"},
        {"water index beyond the header",
         [](FakeServices& s) {
             TerrainSpec t;
             // With one water type the index 0 is the only valid one; a single square that holds 1
             // spoils the sector.
             t.waterTypes = {2};
             s.archives["zone.res"].Put("zone.mp", BuildTerrainHeader(t));
             SectorSpec sector;
             sector.water = true;
             sector.waterWords[7] = 1;
             s.archives["zone.res"].Put("zone000000.SEC", BuildSector(sector));
         },
         "Wrong format resource: zone000000.SEC"},
        {"walk border of three bytes",
         [](FakeServices& s) { s.archives["zone.res"].Put("zone.BRD", {0, 0, 0}); },
         "Wrong file format: zone.res"},
        {"negative walk border",
         [](FakeServices& s) { s.archives["zone.res"].Put("zone.BRD", WalkBorderEntry(-1.0f)); },
         "Wrong file format: zone.res"},
        {"walk border that is no number",
         [](FakeServices& s) { s.archives["zone.res"].Put("zone.BRD", WalkBorderEntry(std::nanf(""))); },
         "Wrong file format: zone.res"},
        {"walk border wider than any map",
         [](FakeServices& s) { s.archives["zone.res"].Put("zone.BRD", WalkBorderEntry(5000.0f)); },
         "Wrong file format: zone.res"},
    };
    // Each case gets new services and a new map, so no damage or loaded state carries over. The
    // zone has to be added before "spoil" runs, as that edits its entries.
    for (const Case& c : cases) {
        FakeServices services2;
        // A registry without sections is valid; the descriptions then keep their defaults, and the
        // load gets past them to the fault under test.
        FakeRegistry registry;
        services2.SetTileDescriptions(registry);
        AddZone(services2, TerrainSpec());
        c.spoil(services2);
        CAIMap fresh;
        fresh.SetLoadServices(&services2);
        EXPECT_EQ(FatalTextOf([&] { fresh.Load("zone.res"); }), c.message) << c.what;
    }
}

TEST_F(AIMapLoadTest, TextureKindsAndWaterFlags) {
    TerrainSpec terrain;
    terrain.textures = 1;  // indices below 64 name materials
    terrain.materialKinds[9] = 0x25;  // low 5 bits: kind 5
    terrain.waterTypes = {1, 2, 3};
    SectorSpec sector;
    sector.water = true;
    sector.textures[0] = 9;
    sector.textures[1] = 64;          // at 64 x T: kind 15
    sector.textures[2] = 0xC000 | 9;  // only the low 14 bits count
    // Water surface 1 unit above flat ground (0) everywhere.
    const uint16_t oneUnit = static_cast<uint16_t>(std::lround(1.0 / (51.1 * 1.5259254723787308e-05)));
    // The surface covers the whole sector, so the squares differ only in their water words.
    sector.waterVertices.fill(oneUnit);
    sector.waterWords[0] = 0;  // water type 1: flag stays clear
    sector.waterWords[1] = 1;  // type 2
    sector.waterWords[2] = 2;  // type 3
    AddZone(services, terrain, sector);
    ASSERT_TRUE(map.Load("zone.res"));

    // A texture word covers 4 x 4 tiles: (0, 0) and (3, 3) are opposite corners of square 0, and
    // columns 4, 8 and 12 begin squares 1, 2 and 3. The third word masks to 0xC009 & 0x3FFF = 9,
    // hence kind 5 again.
    EXPECT_EQ(map.GetTileKind(0, 0), 5);
    EXPECT_EQ(map.GetTileKind(3, 3), 5);
    EXPECT_EQ(map.GetTileKind(4, 0), 15);
    EXPECT_EQ(map.GetTileKind(8, 0), 5);
    EXPECT_EQ(map.GetTileKind(12, 0), 0);

    EXPECT_EQ(map.GetWaterDepth(1, 1), 10);
    EXPECT_EQ(map.Tile(1, 1).water & kWaterFlag, 0);
    // Tiles 5 and 9 lie in the squares of type 2 and type 3, both of which set the flag.
    EXPECT_NE(map.Tile(5, 1).water & kWaterFlag, 0);
    EXPECT_NE(map.Tile(9, 1).water & kWaterFlag, 0);
    EXPECT_EQ(map.Tile(13, 1).water & kWaterFlag, 0);  // no water record
    // The depth comes from the surface and ground heights alone, so a square without a water
    // record still reports it.
    EXPECT_EQ(map.GetWaterDepth(13, 1), 10);
}

TEST_F(AIMapLoadTest, SecondLayerReplacesTheKindOfWetTilesOnly) {
    TerrainSpec terrain;
    terrain.materialKinds[1] = 1;
    terrain.materialKinds[2] = 2;
    terrain.waterTypes = {2};
    SectorSpec sector;
    sector.water = true;
    sector.layer = true;
    sector.textures.fill(1);
    // The layer names material 2 for every square, so a tile that keeps kind 1 was left alone by
    // the wet test and not for want of a layer word.
    sector.layerWords.fill(2);
    const uint16_t oneUnit = static_cast<uint16_t>(std::lround(1.0 / (51.1 * 1.5259254723787308e-05)));
    sector.waterVertices.fill(oneUnit);
    // The surface lies above the ground everywhere; having a water record is what makes square 0
    // wet and leaves square 1 dry.
    sector.waterWords[0] = 0;  // wet square
    AddZone(services, terrain, sector);
    ASSERT_TRUE(map.Load("zone.res"));
    EXPECT_EQ(map.GetTileKind(0, 0), 2);
    EXPECT_EQ(map.GetTileKind(4, 0), 1);
}

TEST_F(AIMapLoadTest, TileHeightsFollowTheSquareFormula) {
    TerrainSpec terrain;
    terrain.hmax = 100.0f;
    SectorSpec sector;
    // Neighbouring vertices get clearly different heights, so a formula that mixes up two corners
    // gives a wrong tile. The remainder keeps the words at 65534 or below.
    for (size_t i = 0; i < sector.ground.size(); ++i) sector.ground[i] = static_cast<uint16_t>((i * 7919) % 65535);
    AddZone(services, terrain, sector);
    ASSERT_TRUE(map.Load("zone.res"));

    // Given as bits to have the exact float; it is about 1 / 65534, so the highest word used here
    // maps to Hmax.
    const float scale = std::bit_cast<float>(0x37800100u);
    EXPECT_FLOAT_EQ(scale, 1.5259254723787308e-05f);
    const float q = 511.0f / 100.0f;
    // A row has 33 vertices because 32 squares need one more on the far side; index 31 + 1 below
    // still lies in the sector.
    auto vertex = [&](int x, int y) {
        return static_cast<float>(sector.ground[static_cast<size_t>(y * 33 + x)]) * 100.0f * scale;
    };
    for (int y : {0, 7, 31}) {
        for (int x : {0, 13, 31}) {
            const float a = vertex(x, y), b = vertex(x + 1, y), c = vertex(x, y + 1), d = vertex(x + 1, y + 1);
            // A square splits into 2 x 2 tiles, each taking half of its own corner and a quarter
            // of the two corners next to it. Square (0, 0) has a = 0, b = 12.08 and c = 98.76, so
            // its first tile is 110.84 / 4 x 5.11 = 141.6, rounded to 142.
            EXPECT_EQ(map.Tile(2 * x, 2 * y).height, std::nearbyint((a / 2 + (b + c) / 4) * q));
            EXPECT_EQ(map.Tile(2 * x + 1, 2 * y).height, std::nearbyint((b / 2 + (a + d) / 4) * q));
            EXPECT_EQ(map.Tile(2 * x, 2 * y + 1).height, std::nearbyint((c / 2 + (a + d) / 4) * q));
            EXPECT_EQ(map.Tile(2 * x + 1, 2 * y + 1).height, std::nearbyint((d / 2 + (b + c) / 4) * q));
        }
    }
    // A vertex of 65534 lies at Hmax, the top of the 511 height units.
    SectorSpec top;
    top.ground.fill(65534);
    AddZone(services, terrain, top);
    ASSERT_TRUE(map.Load("zone.res"));
    EXPECT_EQ(map.Tile(10, 10).height, 511);
    // The way back to world units: 511 / 5.11 = 100.
    EXPECT_FLOAT_EQ(map.GetTileHeight(10, 10), 100.0f);
}

TEST_F(AIMapLoadTest, TileDescriptionsFromTheRegistry) {
    FakeRegistry registry;
    registry.sections.push_back({"3", {{"Name", std::string(300, 'n')}, {"CostMul", "5"}, {"Speed", "7"},
                                       {"StepSound", "50"}}});
    registry.sections.push_back({"4", {{"Name", "mud"}}});
    // Kinds end at 15, so this section belongs to no tile and has to be passed over without
    // writing beyond the descriptions.
    registry.sections.push_back({"16", {{"CostMul", "9"}}});
    registry.sections.push_back({"x", {{"CostMul", "9"}}});
    CAIMap fresh;
    fresh.LoadTileDescriptions(registry);
    const auto& d = fresh.Descriptions();
    // Names are cut to 255 characters.
    EXPECT_EQ(d[3].Name.size(), 255u);
    EXPECT_EQ(d[3].CostMul, 5);
    EXPECT_EQ(d[3].Speed, 7);
    // The registry holds hundredths: 50 becomes 0.5, and the absent "StepLook" counts as a full
    // 1.0.
    EXPECT_FLOAT_EQ(d[3].StepSound, 0.5f);
    EXPECT_FLOAT_EQ(d[3].StepLook, 1.0f);
    EXPECT_EQ(d[4].CostMul, -1);  // a section without the key
    EXPECT_EQ(d[5].CostMul, 1);   // no section
    // Kind 0 is checked because a careless number parse would read "x" as 0 and store the cost 9
    // there.
    EXPECT_EQ(d[0].CostMul, 1);   // "x" is no kind and changes nothing
}

TEST_F(AIMapLoadTest, SlopeTables) {
    // The tables depend on Hmax only through q, so they can be tested without loading a zone.
    map.SetupGrids(1, 1, 51.1f);  // q = 10: one tile (0.5 units) rises 5 height units at 45 degrees
    EXPECT_EQ(map.GetSlopeCost(0), 1024);
    // Rise 0.4 over 0.5: 38.7 degrees, s^2 = 0.39; uphill (1 + s^2)^2, downhill 1 / (1 + s^2).
    EXPECT_EQ(map.GetSlopeCost(4), 1979);
    // With s^2 = 0.16 / 0.41 = 0.39, uphill is 1024 x 1.39^2 = 1979 and downhill 1024 / 1.39 =
    // 737.
    EXPECT_EQ(map.GetSlopeCost(-4), 737);
    EXPECT_EQ(map.GetSlopeCost(5), -1);  // 45 degrees
    // The limit table answers only passable (1024) or not (-1), and it allows steeper ground than
    // the cost table, which already refuses a rise of 5.
    EXPECT_EQ(map.GetSlopeLimit(8), 1024);  // 58 degrees
    EXPECT_EQ(map.GetSlopeLimit(9), -1);    // 60.9 degrees
    EXPECT_EQ(map.GetSlopeCost(-5), -1);
    // Tile heights run up to 511, so 512 is the first difference no two tiles can have; it and
    // -600 must give -1 instead of reading outside the table.
    EXPECT_EQ(map.GetSlopeCost(512), -1);  // beyond the table
    EXPECT_EQ(map.GetSlopeCost(-600), -1);
    // Uphill costs more than flat, downhill less.
    EXPECT_GT(map.GetSlopeCost(3), 1024);
    EXPECT_LT(map.GetSlopeCost(-3), 1024);
}

TEST_F(AIMapLoadTest, MutatedZoneFilesLoadOrEndCleanly) {
    TerrainSpec terrain;
    terrain.waterTypes = {2, 1};
    SectorSpec sector;
    sector.water = true;
    sector.layer = true;
    // The words stay in varied use: textures run through 0 .. 69 and so pass 64, and the water
    // words mix the indexes 0 and 1 of the two types with 0xFFFF.
    for (size_t i = 0; i < 256; ++i) {
        sector.textures[i] = static_cast<uint16_t>(i % 70);
        sector.waterWords[i] = static_cast<uint16_t>(i % 3 == 2 ? 0xFFFF : i % 2);
    }
    FakeArchive& archive = AddZone(services, terrain, sector);
    // Each round starts from these unspoiled copies, so damage does not add up from round to
    // round.
    const std::vector<uint8_t> header = *archive.GetEntry("zone.mp");
    const std::vector<uint8_t> sectorBytes = *archive.GetEntry("zone000000.SEC");
    // The fixed seed makes a failing round repeatable, since the standard lays down the
    // generator's output.
    std::mt19937 rng(1234);
    for (int round = 0; round < 60; ++round) {
        std::vector<uint8_t> h = header;
        std::vector<uint8_t> s = sectorBytes;
        const int flips = 1 + static_cast<int>(rng() % 8);
        for (int i = 0; i < flips; ++i) {
            // About one change in three hits the header. A change may write the value already
            // there, so a round can also leave the zone as it was.
            if (rng() % 3 == 0) {
                h[rng() % h.size()] = static_cast<uint8_t>(rng());
            } else {
                s[rng() % s.size()] = static_cast<uint8_t>(rng());
            }
        }
        // About one round in ten cuts the sector short, down to no bytes at all in the extreme.
        if (rng() % 10 == 0) s.resize(rng() % s.size());
        archive.Put("zone.mp", h);
        archive.Put("zone000000.SEC", s);
        CAIMap fresh;
        fresh.SetLoadServices(&services);
        const std::string text = FatalTextOf([&] { fresh.Load("zone.res"); });
        // rfind at position 0 tests the start of the text. "Wrong f" covers both "Wrong file
        // format" and "Wrong format resource"; the AI info messages are not accepted, as those
        // files are never touched here.
        EXPECT_TRUE(text == "<none>" || text.rfind("Wrong f", 0) == 0 || text.rfind("Unable to", 0) == 0) << text;
    }
}

} // namespace
