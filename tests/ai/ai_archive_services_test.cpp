// The AI map loaded from zones and AI info written with the project's own
// archive and registry writers.
#include <gtest/gtest.h>

#include "support/temp_dir.h"

#include <algorithm>
#include <filesystem>

#include "ai/ai_archive_services.h"
#include "ai/ai_map.h"
#include "ai_test_support.h"
#include "reswriter/reg_writer.h"
#include "reswriter/res_writer.h"

using namespace ai_test;

namespace {

namespace fs = std::filesystem;

// The bytes run 0, 7, 14 and wrap at 256, so entry 37 holds 259 - 256 = 3. As 7 is odd, 256
// neighbouring entries all differ, and a table that is zeroed, cut short or shifted by a few bytes
// fails the comparison in WrittenZoneLoads.
std::vector<uint8_t> NormalTable() {
    std::vector<uint8_t> table(4096);
    for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(i * 7);
    return table;
}

// Each test works in a folder of its own, with aiinfo.res under "res" and the zone beside that
// folder. The map is handed a bare pointer to the services, so they are declared before it and
// destroyed after it.
class ArchiveZoneTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = testing_support::TestTempDir() /
                 ("dm_ai_zone_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // A run that was broken off may have left files behind, and AIInfoFaults has to start
        // without any aiinfo.res.
        fs::remove_all(folder);
        fs::create_directories(folder / "res");
        services = std::make_unique<CAIArchiveServices>((folder / "res").string());
        map.SetLoadServices(services.get());
    }
    void TearDown() override { fs::remove_all(folder); }

    void WriteTileDescriptions(const reswriter::RegistryBuilder& registry) {
        // A failed ASSERT leaves only this helper, not the test that called it; the test would
        // then go on and fail at its load.
        ASSERT_TRUE(reswriter::WriteArchive(folder / "res" / "aiinfo.res",
                                            {{"tileDesc.reg", registry.Build()}, {"normal.dat", NormalTable()}}));
    }

    // A zone archive with base name "zone": header and one sector bytes per sector.
    std::string WriteZone(const TerrainSpec& terrain, const SectorSpec& sector,
                          const std::vector<uint8_t>* replaceLastSector = nullptr) {
        std::vector<reswriter::ArchiveEntry> entries;
        entries.push_back({"zone.mp", BuildTerrainHeader(terrain)});
        for (uint32_t sy = 0; sy < terrain.sectorsDown; ++sy) {
            for (uint32_t sx = 0; sx < terrain.sectorsAcross; ++sx) {
                char name[32];
                // Column comes before row, each padded to three digits: sx = 1, sy = 0 gives
                // "zone001000.SEC".
                std::snprintf(name, sizeof(name), "zone%3.3u%3.3u.SEC", sx, sy);
                entries.push_back({name, BuildSector(sector)});
            }
        }
        // The header went in first, so with at least one sector the last entry is the sector of
        // the highest column and row.
        if (replaceLastSector != nullptr) entries.back().data = *replaceLastSector;
        const fs::path path = folder / "zone.res";
        // EXPECT rather than ASSERT, because a fatal assertion cannot return from a function with
        // a result.
        EXPECT_TRUE(reswriter::WriteArchive(path, entries));
        return path.string();
    }

    fs::path folder;
    std::unique_ptr<CAIArchiveServices> services;
    CAIMap map;
};

TEST_F(ArchiveZoneTest, WrittenZoneLoads) {
    reswriter::RegistryBuilder registry;
    registry.String("0", "Name", "grass").Int("0", "CostMul", 1);
    registry.String("2", "Name", "reeds");  // no "CostMul": -1
    WriteTileDescriptions(registry);

    TerrainSpec terrain;
    terrain.sectorsAcross = 2;
    terrain.materialKinds[1] = 2;
    terrain.waterTypes = {1};
    SectorSpec sector;
    sector.water = true;
    sector.textures[0] = 1;
    sector.textures[1] = 64;  // at 64 x T: kind 15
    // The raw vertex word for 1 unit: 1 / (51.1 x 0.00001526) is about 1282.5 and rounds to 1282.
    // At 511 / 51.1 = 10 height units per unit this reads back as the depth of 10 expected below.
    const uint16_t oneUnit = static_cast<uint16_t>(std::lround(1.0 / (51.1 * 1.5259254723787308e-05)));
    sector.waterVertices.fill(oneUnit);
    sector.waterWords[2] = 0;  // water type 1
    const std::string path = WriteZone(terrain, sector);

    ASSERT_TRUE(map.Load(path));
    EXPECT_EQ(map.GetWidth(), 128);
    EXPECT_EQ(map.GetHeight(), 64);
    EXPECT_EQ(map.Descriptions()[0].Name, "grass");
    EXPECT_EQ(map.Descriptions()[2].CostMul, -1);
    // The senses cover the 64 x 32 units of the world and hold "normal.dat".
    EXPECT_EQ(map.GetSenses().GetColumns(), 9);
    EXPECT_EQ(map.GetSenses().GetRows(), 5);
    const std::vector<uint8_t> normal = NormalTable();
    EXPECT_TRUE(std::ranges::equal(map.GetSenses().GetNormalTable(), normal));
    // Kind 5 has no section at all and keeps the cost 1, unlike kind 2, whose section lacks the
    // key.
    EXPECT_EQ(map.Descriptions()[5].CostMul, 1);
    EXPECT_EQ(map.GetTileKind(0, 0), 2);
    EXPECT_EQ(map.GetTileKind(4, 0), 15);
    // A square is four tiles wide, so tile 9 lies in square 2, the one given a water word above.
    EXPECT_EQ(map.GetWaterDepth(9, 1), 10);
    EXPECT_EQ(map.Tile(9, 1).water & kWaterFlag, 0);
}

TEST_F(ArchiveZoneTest, MissingArchiveIsNoFatal) {
    WriteTileDescriptions(reswriter::RegistryBuilder().Section("0"));
    EXPECT_EQ(FatalTextOf([&] { EXPECT_FALSE(map.Load((folder / "none.res").string())); }), "<none>");
}

TEST_F(ArchiveZoneTest, SectorOneByteTooLongIsFatal) {
    // The AI info is written first so that the zone archive is the one thing absent.
    WriteTileDescriptions(reswriter::RegistryBuilder().Section("0"));
    TerrainSpec terrain;
    terrain.sectorsAcross = 2;
    std::vector<uint8_t> longer = BuildSector(SectorSpec());
    longer.push_back(0);
    const std::string path = WriteZone(terrain, SectorSpec(), &longer);
    EXPECT_EQ(FatalTextOf([&] { map.Load(path); }), "Wrong format resource: zone001000.SEC");
}

// The faults are staged in the order the load meets them, and each rewritten aiinfo.res gets one
// step further: no archive, no "tileDesc.reg", eight bytes that are no registry, then a good
// registry without "normal.dat".
TEST_F(ArchiveZoneTest, AIInfoFaults) {
    const std::string path = WriteZone(TerrainSpec(), SectorSpec());
    EXPECT_EQ(FatalTextOf([&] { map.Load(path); }), "Unable to read file aiinfo.res");
    ASSERT_TRUE(reswriter::WriteArchive(folder / "res" / "aiinfo.res", {{"normal.dat", {1, 2, 3}}}));
    EXPECT_EQ(FatalTextOf([&] { map.Load(path); }), "CAIMap::Load.\n Can't open file \"tileDesc.reg\"");
    ASSERT_TRUE(reswriter::WriteArchive(folder / "res" / "aiinfo.res", {{"tileDesc.reg", {1, 2, 3, 4, 5, 6, 7, 8}}}));
    EXPECT_EQ(FatalTextOf([&] { map.Load(path); }), "CAIMap::Load.\n Can't open aiReg");
    ASSERT_TRUE(reswriter::WriteArchive(folder / "res" / "aiinfo.res",
                                        {{"tileDesc.reg", reswriter::RegistryBuilder().Section("0").Build()}}));
    EXPECT_EQ(FatalTextOf([&] { map.Load(path); }), "CAIMap::Load.\n Can't open file \"normal.dat\"");
}

} // namespace
