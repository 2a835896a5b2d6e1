// The objects of the demo zones on the AI map, with the demo's own models:
// trees, the toll hut, the chest and the levers lay their spans when a zone
// loads, units walk round them, the toll gate's moves change what is
// passable, and the path graph the zone files carry is the one the map gives
// with its objects standing on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

#include "ai/ai_archive_services.h"
#include "ai/block_graph.h"
#include "ai/motivations.h"
#include "ai/unit_ai.h"
#include "core/memory_stream.h"
#include "demo_resources.h"
#include "support/temp_dir.h"
#include "units/unit.h"
#include "units/unit_ai_host.h"
#include "units/unit_server.h"
#include "world/game_state_vars.h"
#include "world/lever_object.h"
#include "world/map_object_map_view.h"
#include "world/object3d_figures.h"
#include "world_server_support.h"

namespace fs = std::filesystem;

namespace {

constexpr int kStandingClass = 3;
// Where the objects of Fenbridge stand (content/maps/fenbridge.mob.txt):
// the toll hut's walls, a willow's trunk and the toll gate's leaf.
constexpr float kHutX0 = 22.5f, kHutX1 = 27.5f, kHutY0 = 28.25f, kHutY1 = 31.75f;
const CVector kWillow(60.0f, 40.0f, 0.0f);
constexpr float kGateX = 32.0f;
constexpr float kGateY1 = 32.85f;

class ZoneObjectsMapTest : public server_testing::DemoContentTest {
protected:
    void SetUp() override {
        DemoContentTest::SetUp();
        if (HasFatalFailure()) return;
        // The world's own figure manager reads the demo's figure and menu
        // archives beside the databases.
        const fs::path res = testing_support::TestTempDir() / "res";
        fs::create_directories(res);
        for (const char* pack : {"figures.res", "menus.res"})
            fs::copy_file(fs::path(DM_DEMO_DATA_DIR) / "res" / pack, res / pack, fs::copy_options::overwrite_existing);
        fixture = std::make_unique<server_testing::ServerFixture>(server_testing::DemoResources(),
                                                                  MakeWorldFigureManager);
        server().SetMapsFolder(std::string(DM_DEMO_DATA_DIR) + "/maps");
        server().SetMapLoadServices(std::make_unique<CAIArchiveServices>(testing_support::DemoResourcesFolder()));
        server().SetZoneScriptEntry([](const std::string&) {});
    }
    void TearDown() override {
        fixture.reset();
        DemoContentTest::TearDown();
    }
    CWorldServer& server() { return fixture->server; }
    CAIMap& map() { return server().GetMap(); }
    bool Passable(float x, float y) { return map().GetPassability(WorldToTile(x), WorldToTile(y), kStandingClass) != 0; }
    void LoadFenbridge() {
        const std::string name = "gz1g";
        ASSERT_EQ(server().NewZone("fenbridge.mpr", "fenbridge.mob", &name), 1);
    }
    CUnitServer* Part(int32_t key) {
        auto* unit = dynamic_cast<CUnit*>(server().GetObjectByKey(key));
        return unit ? dynamic_cast<CUnitServer*>(unit->GetUnitSpecific()) : nullptr;
    }
    // The raider 100 as the local player's hero, standing at the point.
    CUnitServer* IdleRaiderAt(const CVector& at) {
        CUnitServer* part = Part(100);
        if (!part) return nullptr;
        if (!fixture->Player()) fixture->StartZone(CWorldServer::kCommandLineMap);
        if (!fixture->Player()) return nullptr;
        part->GetUnitOwner()->SetPlayer(fixture->Player());
        if (CUnitAI* ai = GetUnitAI(*part)) {
            ai->ClearMotivations();
            ai->AddMotivation(new CMotivationPlayer());
            ai->ClearOrder();
        }
        part->Stop();
        part->LeaveGrid();
        part->GetUnitOwner()->Position() = at;
        part->EnterGrid();
        // The new motivation takes over in the next step.
        server().Step(false);
        return part;
    }
    // Walks the unit to the goal; the places it stood at, step by step.
    std::vector<CVector> Walk(CUnitServer& part, const CVector& goal, int steps) {
        MotivationPlayerOrders().OrderMove(*part.GetUnitOwner(), goal, false, 0, CVector(), false);
        std::vector<CVector> places;
        for (int i = 0; i < steps; ++i) {
            server().Step(false);
            places.push_back(part.GetUnitOwner()->Position());
        }
        return places;
    }
    // The block graph's stream form.
    std::vector<uint8_t> GraphBytes() {
        CMemoryStream stream;
        map().GetBlockGraph().Write(stream);
        return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetSize());
    }
    // The graph the map computes anew over its whole extent as it stands
    // (its units off the grid meanwhile, as every refresh takes them).
    std::vector<uint8_t> RecomputedGraphBytes() {
        map().SetLive(true);
        map().UpdatePassability(0, map().GetWidth() - 1, 0, map().GetHeight() - 1);
        return GraphBytes();
    }

    std::unique_ptr<server_testing::ServerFixture> fixture;
};

TEST_F(ZoneObjectsMapTest, TheZonesObjectsLayTheirPartsOnTheMap) {
    LoadFenbridge();
    // The hut's walls, the willow's trunk and the gate's leaf stand in the
    // way; under the willow's crown, beside the trunk, units walk.
    EXPECT_FALSE(Passable(25.0f, 30.0f));
    EXPECT_FALSE(Passable(kHutX0 + 0.3f, kHutY1 - 0.3f));
    EXPECT_FALSE(Passable(kWillow.x, kWillow.y));
    EXPECT_TRUE(Passable(kWillow.x + 1.0f, kWillow.y));
    EXPECT_FALSE(Passable(kGateX, 31.5f));
    EXPECT_TRUE(Passable(25.0f, 26.0f));
    auto* gate = dynamic_cast<CMapObject*>(server().GetObjectByKey(1040440364));
    ASSERT_NE(gate, nullptr);
    EXPECT_TRUE(ObjectMapViewOf(*gate)->IsPlaced());

    // Another object file on the same map: the old objects take their parts
    // with them.
    ASSERT_EQ(server().NewZone("fenbridge.mpr", "reedmarsh.mob", nullptr), 1);
    EXPECT_TRUE(Passable(25.0f, 30.0f));
    EXPECT_TRUE(Passable(kWillow.x, kWillow.y));
    EXPECT_TRUE(Passable(kGateX, 31.5f));
}

// A unit ordered straight through the hut, or through the willow, walks
// round it to its goal.
TEST_F(ZoneObjectsMapTest, AUnitWalksRoundTheHutAndTheWillow) {
    LoadFenbridge();
    const struct {
        const char* obstacle;
        CVector from, to;
        float x0, y0, x1, y1;  // where the unit's centre never stands
    } walks[] = {
        {"hut", {25.0f, 25.0f, 0.0f}, {25.0f, 35.0f, 0.0f}, kHutX0, kHutY0, kHutX1, kHutY1},
        {"willow", {60.0f, 37.0f, 0.0f}, {60.0f, 43.0f, 0.0f}, 59.7f, 39.7f, 60.3f, 40.3f},
    };
    for (const auto& walk : walks) {
        SCOPED_TRACE(walk.obstacle);
        CUnitServer* part = IdleRaiderAt(walk.from);
        ASSERT_NE(part, nullptr);
        const std::vector<CVector> places = Walk(*part, walk.to, 400);
        float aside = 0.0f;
        for (const CVector& at : places) {
            EXPECT_FALSE(at.x > walk.x0 && at.x < walk.x1 && at.y > walk.y0 && at.y < walk.y1)
                << "stood at " << at.x << ", " << at.y;
            aside = std::max(aside, std::fabs(at.x - walk.from.x));
        }
        const CVector& last = places.back();
        EXPECT_LT(std::hypot(last.x - walk.to.x, last.y - walk.to.y), 1.0f) << "ended at " << last.x << ", " << last.y;
        EXPECT_GT(aside, (walk.x1 - walk.x0) / 2.0f) << "the way went round, not through";
    }
}

// The toll gate folds open by the zone script's lever command: its leaf
// leaves the tiles it barred, the way through the gate is straight, and the
// path graph follows (the gate's flag B).
TEST_F(ZoneObjectsMapTest, TheTollGateChangesWhatIsPassable) {
    LoadFenbridge();
    auto* gate = dynamic_cast<CLeverObject*>(server().GetObjectByKey(1040440364));
    ASSERT_NE(gate, nullptr);
    for (float y : {30.5f, 31.5f, 32.5f}) EXPECT_FALSE(Passable(kGateX, y)) << y;
    CUnitServer* part = IdleRaiderAt(CVector(30.0f, 31.5f, 0.0f));
    ASSERT_NE(part, nullptr);
    std::vector<CVector> closed = Walk(*part, CVector(34.0f, 31.5f, 0.0f), 200);
    float round = 0.0f;
    for (const CVector& at : closed) round = std::max(round, std::fabs(at.y - 31.5f));
    EXPECT_GT(round, 1.0f) << "the closed gate was walked round";

    server().RunWorldScript("WorldScript( SwitchLeverState( GetObjectByName( \"Toll gate\" ), 1 ) )");
    EXPECT_EQ(gate->GetState(), 1);
    for (float y : {30.5f, 31.5f, 32.5f}) EXPECT_TRUE(Passable(kGateX, y)) << y;
    EXPECT_FALSE(Passable(kGateX, kGateY1 + 0.15f)) << "the post stays";
    EXPECT_EQ(GraphBytes(), RecomputedGraphBytes());

    part = IdleRaiderAt(CVector(30.0f, 31.5f, 0.0f));
    std::vector<CVector> open = Walk(*part, CVector(34.0f, 31.5f, 0.0f), 200);
    float straight = 0.0f;
    for (const CVector& at : open) straight = std::max(straight, std::fabs(at.y - 31.5f));
    EXPECT_LT(straight, 0.6f) << "the open gate was walked through";
    EXPECT_LT(std::fabs(open.back().x - 34.0f), 1.0f);

    // Shut again, the leaf bars the tiles once more.
    server().RunWorldScript("WorldScript( SwitchLeverState( GetObjectByName( \"Toll gate\" ), 0 ) )");
    EXPECT_FALSE(Passable(kGateX, 31.5f));
}

// The path graph each zone's files carry is the graph of its map with the
// zone's objects standing on it, and differs from that of the bare terrain.
TEST_F(ZoneObjectsMapTest, TheZoneFilesPathGraphIsTheMapsWithItsObjects) {
    const struct {
        const char* map;
        const char* objects;
    } zones[] = {{"fenbridge.mpr", "fenbridge.mob"}, {"reedmarsh.mpr", "reedmarsh.mob"},
                 {"zone2.mpr", "cairnstones.mob"}};
    for (const auto& zone : zones) {
        SCOPED_TRACE(zone.map);
        ASSERT_EQ(server().NewZone(zone.map, zone.objects, nullptr), 1);
        const std::vector<uint8_t> loaded = GraphBytes();
        EXPECT_TRUE(loaded == RecomputedGraphBytes()) << "the graph of the files disagrees with the map";
        // Without the objects the map gives another graph.
        CObjectGrid& grid = map().GetObjectGrid();
        std::vector<IAIMapObject*> placed;
        for (int32_t row = 0; row < grid.GetHeight(); ++row)
            for (int32_t column = 0; column < grid.GetWidth(); ++column) {
                const CAIMapBlock* cell =
                    grid.GetBlockOfTile(column * CObjectGrid::kCellTiles, row * CObjectGrid::kCellTiles);
                placed.insert(placed.end(), cell->objects.begin(), cell->objects.end());
            }
        EXPECT_FALSE(placed.empty());
        map().SetLive(false);
        for (IAIMapObject* object : placed) grid.RemoveObject(*object);
        map().SetLive(true);
        EXPECT_FALSE(loaded == RecomputedGraphBytes()) << "the objects changed nothing";
    }
}

// A zone's files are found by its name however the zone list or a quest
// spells it: the arena's object file is "CairnRing.mob", its quest calls it
// "cairnring". The map zone of the first multiplayer map holds its elder.
TEST_F(ZoneObjectsMapTest, ZoneFilesAreFoundWhateverTheSpellingOfTheirName) {
    ASSERT_EQ(server().NewZone("ZONE2.mpr", "bz1mpg.mob", nullptr), 1);
    EXPECT_NE(server().GetObjectByKey(MakeNameId("elder")), nullptr);
    ASSERT_EQ(server().LoadMap("cairnring.mob"), 1);
    EXPECT_NE(server().GetObjectByKey(500), nullptr) << "a cairn warden";
}

} // namespace
