// The world server's zone maps: both demo zones load their terrain, path
// graph and objects through NewZone, units walk paths on them, object files
// join a running zone, and broken map files end the load with its messages.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "ai/ai_archive_services.h"
#include "ai/block_graph.h"
#include "core/memory_stream.h"
#include "rpg/item_database.h"
#include "rpg/lever_database.h"
#include "rpg/spell_database.h"
#include "support/demo_databases.h"
#include "support/fatal_trap.h"
#include "support/temp_dir.h"
#include "rpg/perk_database.h"
#include "units/unit.h"
#include "rpg/unit_database.h"
#include "units/unit_server.h"
#include "world_server_support.h"

namespace fs = std::filesystem;

namespace {

const fs::path kDemoMaps = fs::path(DM_DEMO_DATA_DIR) / "maps";

class ZoneMapLoadTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testing_support::LoadDemoDatabases());
        GetLeverDatabase().LoadLeverDatabase(testing_support::DemoResourcesFolder());
        // Units get their server part and unit AI, as in the program.
        previousMaker = CServerSpecificManager::SetUnitPartMaker(&MakeUnitServerPart);
        fixture = std::make_unique<server_testing::ServerFixture>();
        UseMapsFolder(kDemoMaps);
        server().SetMapLoadServices(std::make_unique<CAIArchiveServices>(testing_support::DemoResourcesFolder()));
        server().SetZoneScriptEntry([](const std::string&) {});
    }
    void TearDown() override {
        fixture.reset();
        CServerSpecificManager::SetUnitPartMaker(previousMaker);
        GetLeverDatabase().Clear();
        GetItemDatabase().Clear();
        GetSpellDatabase().Clear();
        GetUnitDatabase().Clear();
        GetPerkDatabase().Clear();
    }
    CWorldServer& server() { return fixture->server; }
    void UseMapsFolder(const fs::path& folder) { server().SetMapsFolder(folder.string()); }
    CUnitServer* Part(int32_t key) {
        auto* unit = dynamic_cast<CUnit*>(server().GetObjectByKey(key));
        return unit ? dynamic_cast<CUnitServer*>(unit->GetUnitSpecific()) : nullptr;
    }
    // A maps folder of its own holding copies of the demo zone files named.
    fs::path CopyMaps(std::initializer_list<std::pair<const char*, const char*>> files) {
        const fs::path folder = testing_support::TestTempDir() / "zone-maps";
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (const auto& [from, to] : files) fs::copy_file(kDemoMaps / from, folder / to);
        return folder;
    }

    CServerSpecificManager::PartMaker previousMaker = nullptr;
    std::unique_ptr<server_testing::ServerFixture> fixture;
};

TEST_F(ZoneMapLoadTest, BothDemoZonesLoadTheirTerrainPathGraphAndUnits) {
    const struct {
        const char* name;
        const char* map;
        const char* objects;
        int32_t width, height;
        int32_t unit;
    } zones[] = {
        {"Fenbridge", "fenbridge.mpr", "fenbridge.mob", 384, 256, 100},
        {"Reedmarsh", "reedmarsh.mpr", "reedmarsh.mob", 256, 256, 210},
    };
    for (const auto& zone : zones) {
        SCOPED_TRACE(zone.name);
        const std::string name = zone.name;
        ASSERT_EQ(server().NewZone(zone.map, zone.objects, &name), 1);
        CAIMap* map = server().GetAIMap();
        ASSERT_NE(map, nullptr);
        EXPECT_TRUE(map->IsLive());
        EXPECT_FALSE(map->IsBatchOpen());
        EXPECT_EQ(map->GetWidth(), zone.width);
        EXPECT_EQ(map->GetHeight(), zone.height);
        EXPECT_EQ(map->GetBlockGraph().GetBlocksAcross(), zone.width / 8);
        EXPECT_EQ(map->GetBlockGraph().GetBlocksDown(), zone.height / 8);
        // The units stand on the map, in its object grid.
        CUnitServer* part = Part(zone.unit);
        ASSERT_NE(part, nullptr);
        EXPECT_GE(part->GetMapView().GetGridColumn(), 0);
    }
    // Fenbridge's stream is water, the causeway across it dry stone.
    const std::string fenbridge = "Fenbridge";
    ASSERT_EQ(server().NewZone("fenbridge.mpr", "fenbridge.mob", &fenbridge), 1);
    CAIMap& map = *server().GetAIMap();
    EXPECT_NE(map.Tile(222, 40).water & kWaterFlag, 0);
    EXPECT_EQ(map.Tile(222, 120).water & kWaterFlag, 0);
    EXPECT_EQ(map.Descriptions()[static_cast<size_t>(map.GetTileKind(222, 120))].Name, "causeway stone");
    // Entering the same zone again keeps its map and makes its objects anew.
    dynamic_cast<CUnit*>(server().GetObjectByKey(100))->Position() = CVector(10.0f, 10.0f, 5.0f);
    ASSERT_EQ(server().NewZone("fenbridge.mpr", "fenbridge.mob", &fenbridge), 1);
    EXPECT_TRUE(server().GetAIMap()->IsLoaded());
    auto* again = dynamic_cast<CUnit*>(server().GetObjectByKey(100));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->Position().x, 100.0f);
}

// Patrolling units walk their routes over the terrain at walking pace (the
// path windows follow one another without jumps). A reed cutter crossing
// Fenbridge reaches the next point of its route before it meets anyone.
TEST_F(ZoneMapLoadTest, PatrolsWalkTheirPathsOnBothZones) {
    const struct {
        const char* map;
        const char* objects;
        int32_t unit;
    } zones[] = {
        {"fenbridge.mpr", "fenbridge.mob", 110},
        {"reedmarsh.mpr", "reedmarsh.mob", 210},
    };
    for (const auto& zone : zones) {
        SCOPED_TRACE(zone.objects);
        ASSERT_EQ(server().NewZone(zone.map, zone.objects, nullptr), 1);
        auto* unit = dynamic_cast<CUnit*>(server().GetObjectByKey(zone.unit));
        ASSERT_NE(unit, nullptr);
        const CVector start = unit->Position();
        CVector last = start;
        float farthest = 0.0f;
        float longestStep = 0.0f;
        float nearestToNext = 1e9f;
        for (int step = 0; step < 400; ++step) {
            server().Step(true);
            const CVector at = unit->Position();
            longestStep = std::max(longestStep, std::hypot(at.x - last.x, at.y - last.y));
            farthest = std::max(farthest, std::hypot(at.x - start.x, at.y - start.y));
            nearestToNext = std::min(nearestToNext, std::hypot(at.x - 128.0f, at.y - 61.0f));
            last = at;
        }
        EXPECT_GE(farthest, 10.0f);
        EXPECT_LT(longestStep, 2.0f) << "a unit walks, it does not jump";
        if (zone.unit == 110) {
            EXPECT_LE(nearestToNext, 2.0f);
        }
    }
}

// Units start standing with their sense ranges computed, so the two sides
// see each other: the reed cutters' raid on the raiders' camp ends with a
// death.
TEST_F(ZoneMapLoadTest, TheRaidOnTheCampEndsWithADeath) {
    // The zone script runs on the server, as in the program.
    server().SetZoneScriptEntry(nullptr);
    ASSERT_EQ(server().NewZone("fenbridge.mpr", "fenbridge.mob", nullptr), 1);
    // As the program plays a zone named on its command line.
    server().SetGameMode(CWorldServer::kCommandLineMap);
    ASSERT_NE(Part(110), nullptr);
    EXPECT_GT(Part(110)->GetSenseValues().sightRange, 0.0f);
    EXPECT_GT(Part(102)->GetSenseValues().visibility, 0.0f);
    auto dead = [&] {
        for (int32_t key : {101, 102, 110, 111}) {
            auto* unit = dynamic_cast<CUnit*>(server().GetObjectByKey(key));
            if (!unit || unit->IsDead()) return true;
        }
        return false;
    };
    int step = 0;
    for (; step < 2000 && !dead(); ++step) server().Step(true);
    EXPECT_TRUE(dead()) << "no one fell in " << step << " steps";
}

// The path graph the zone had (levers and gates change it) comes back with
// the zone save; the save holds only its difference from the zone files'.
TEST_F(ZoneMapLoadTest, AZoneSaveKeepsThePathGraphAsItWas) {
    const std::string name = "Reedmarsh";
    ASSERT_EQ(server().NewZone("reedmarsh.mpr", "reedmarsh.mob", &name), 1);
    auto graphBytes = [&] {
        CMemoryStream out;
        server().GetAIMap()->GetBlockGraph().Write(out);
        return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
    };
    std::vector<uint8_t> changed = graphBytes();
    const std::vector<uint8_t> base = changed;
    // The cost of one edge of class 0 of block (0, 0) (toward its neighbour
    // below) changed.
    changed[16] = static_cast<uint8_t>(changed[16] + 7);
    ASSERT_NE(changed, base);
    CMemoryStream in;
    in.Assign(changed.data(), static_cast<int32_t>(changed.size()));
    ASSERT_TRUE(server().GetAIMap()->GetBlockGraph().Read(in));

    CMemoryStream save;
    save.SetVersion(116);
    server().WriteSave(save);
    EXPECT_LT(save.GetSize(), static_cast<int32_t>(base.size())) << "the graph is stored as a difference";
    server().EndZone();
    ASSERT_EQ(server().NewZone("reedmarsh.mpr", "reedmarsh.mob", &name), 1);
    EXPECT_EQ(graphBytes(), base);
    save.Seek(0);
    ASSERT_EQ(server().LoadSave(save, nullptr), 1);
    EXPECT_EQ(graphBytes(), changed);

    // A save of a zone whose graph file has gone cannot be restored.
    UseMapsFolder(CopyMaps({{"reedmarsh.mpr", "reedmarsh.mpr"}, {"reedmarsh.mob", "reedmarsh.mob"}}));
    save.Seek(0);
    EXPECT_EQ(server().LoadSave(save, nullptr), 0);
    EXPECT_EQ(graphBytes(), changed) << "the running zone is left as it was";
}

TEST_F(ZoneMapLoadTest, AnObjectFileJoinsTheRunningZoneOnce) {
    ASSERT_EQ(server().NewZone("fenbridge.mpr", "fenbridge.mob", nullptr), 1);
    EXPECT_EQ(server().GetObjectByKey(210), nullptr);
    EXPECT_EQ(server().LoadMap("reedmarsh.mob"), 1);
    ASSERT_NE(Part(210), nullptr);
    EXPECT_GE(Part(210)->GetMapView().GetGridColumn(), 0);
    EXPECT_NE(server().GetObjectByKey(100), nullptr);
    const CGameObject* added = server().GetObjectByKey(210);
    EXPECT_EQ(server().LoadMap("reedmarsh.mob"), 1);
    EXPECT_EQ(server().GetObjectByKey(210), added);
    EXPECT_EQ(server().GetLoadedObjectFiles(), std::vector<std::string>{"reedmarsh.mob"});
    // A new zone starts with no added files.
    ASSERT_EQ(server().NewZone("fenbridge.mpr", "fenbridge.mob", nullptr), 1);
    EXPECT_TRUE(server().GetLoadedObjectFiles().empty());
    EXPECT_EQ(server().GetObjectByKey(210), nullptr);
}

TEST_F(ZoneMapLoadTest, BrokenZoneFilesEndTheLoadWithItsMessages) {
    // An archive that is no map archive (first: a map that loaded once is not
    // loaded again under the same name).
    UseMapsFolder(CopyMaps({{"fenbridge.mob", "fenbridge.mpr"}, {"fenbridge.grp", "fenbridge.grp"},
                            {"fenbridge.mob", "fenbridge.mob"}}));
    EXPECT_NE(testing_support::FatalTextOf([&] { server().NewZone("fenbridge.mpr", "fenbridge.mob", nullptr); }),
              "<none>");
    // No path graph beside the map, none in the object file.
    UseMapsFolder(CopyMaps({{"fenbridge.mpr", "fenbridge.mpr"}, {"fenbridge.mob", "fenbridge.mob"}}));
    EXPECT_EQ(testing_support::FatalTextOf([&] { server().NewZone("fenbridge.mpr", "fenbridge.mob", nullptr); }),
              "CWorldServer::LoadMap.\n Can't load AIGraph.\n");
    // Another zone's graph does not fit the map.
    UseMapsFolder(CopyMaps({{"fenbridge.mpr", "fenbridge.mpr"}, {"reedmarsh.grp", "fenbridge.grp"},
                            {"fenbridge.mob", "fenbridge.mob"}}));
    EXPECT_EQ(testing_support::FatalTextOf([&] { server().NewZone("fenbridge.mpr", "fenbridge.mob", nullptr); }),
              "CWorldServer::NewZone()\n Can't load map.\n");
    // A missing file is not fatal: the zone is not loaded.
    UseMapsFolder(kDemoMaps);
    EXPECT_EQ(server().NewZone("nowhere.mpr", "fenbridge.mob", nullptr), 0);
    EXPECT_EQ(server().NewZone("fenbridge.mpr", "nowhere.mob", nullptr), 0);
}

} // namespace
