// A zone saved in mid-run and restored into a fresh world server goes on
// step for step as the zone it was saved from: units with their server parts,
// unit AI and motivations, the other map objects, and the zone script.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "ai/ai_archive_services.h"
#include "ai/block_graph.h"
#include "ai/path_test_support.h"
#include "core/memory_stream.h"
#include "core/random.h"
#include "platform/crt_rand.h"
#include "platform/file.h"
#include "reswriter/res_writer.h"
#include "rpg/item.h"
#include "rpg/item_database.h"
#include "rpg/item_manager.h"
#include "rpg/lever_database.h"
#include "rpg/spell_database.h"
#include "script/script.h"
#include "server/world_server_scripts.h"
#include "support/demo_databases.h"
#include "units/perk_database.h"
#include "units/unit.h"
#include "units/unit_ai_host.h"
#include "units/unit_base_record.h"
#include "units/unit_database.h"
#include "units/unit_server.h"
#include "world/server_specific_manager.h"
#include "demo_resources.h"
#include "world_server_support.h"

namespace {

// What a step-for-step comparison looks at of one object.
struct ObjectState {
    CVector position;
    float hitPoints = 0.0f;
    bool operator==(const ObjectState&) const = default;
};

class ZoneSaveRestoreTest : public server_testing::DemoContentTest {
protected:
    static std::unique_ptr<server_testing::ServerFixture> MakeServer() {
        auto fixture = std::make_unique<server_testing::ServerFixture>(server_testing::DemoResources());
        fixture->server.SetMapsFolder(std::string(DM_DEMO_DATA_DIR) + "/maps");
        fixture->server.SetMapLoadServices(std::make_unique<CAIArchiveServices>(testing_support::DemoResourcesFolder()));
        return fixture;
    }
    // Until the zone carries terrain, an open field stands in for its ground,
    // so that its units find paths and walk.
    static void EnsureGround(CWorldServer& server) {
        if (server.GetAIMap()) return;
        CAIMap& map = server.GetMap();
        path_test::MakeOpenField(map, 2, 2);
        map.GetObjectGrid().SetSize(map.GetWidth(), map.GetHeight(), &map);
        map.GetBlockGraph().Resize(map);
        map.GetBlockGraph().UpdateBlocks(map, 0, map.GetBlockGraph().GetBlocksAcross(), 0,
                                         map.GetBlockGraph().GetBlocksDown());
        server.SetMapLoaded(true);
        for (int32_t key = 0; key <= 400; ++key)
            if (auto* unit = dynamic_cast<CUnit*>(server.GetObjectByKey(key))) server.AddToGrid(unit);
    }
    static std::map<int32_t, ObjectState> Snapshot(CWorldServer& server) {
        std::map<int32_t, ObjectState> out;
        for (int32_t key = 0; key <= 400; ++key) {
            auto* object = dynamic_cast<CMapObject*>(server.GetObjectByKey(key));
            if (!object) continue;
            ObjectState state{object->Position(), 0.0f};
            if (auto* unit = dynamic_cast<CUnit*>(object))
                if (const CUnitBaseRecord* record = unit->GetServerHitPointRecord()) state.hitPoints = record->hitPoints;
            out[key] = state;
        }
        return out;
    }
    // The zone script's variables: its numbers and the keys of its objects.
    static std::vector<float> ScriptVariables(CWorldServer& server) {
        const CScriptVars& vars = server.GetScripts().GetZoneScript().GetGlobals();
        std::vector<float> out = vars.floatValues;
        for (const CObjectRef& ref : vars.objectValues) out.push_back(ref.Get() ? static_cast<float>(ref.Get()->GetKey()) : -1.0f);
        return out;
    }
    // The AI map's occupancy bytes of both layers, tile by tile: where the
    // zone's units stand as the path search sees them.
    static std::vector<uint8_t> Occupancy(CWorldServer& server) {
        CAIMap& map = server.GetMap();
        std::vector<uint8_t> out;
        for (int32_t row = 0; row < map.GetHeight(); ++row)
            for (int32_t column = 0; column < map.GetWidth(); ++column) {
                out.push_back(map.Tile(column, row).occupancy);
                out.push_back(map.SecondOccupancy(column, row));
            }
        return out;
    }
    // Steps with the random generators in the given state; the states of
    // every step.
    static std::vector<std::map<int32_t, ObjectState>> Run(CWorldServer& server, const CRandom& random, int steps) {
        GetRandom() = random;
        platform::CrtSrand(77);
        std::vector<std::map<int32_t, ObjectState>> states;
        for (int i = 0; i < steps; ++i) {
            server.Step(true);
            states.push_back(Snapshot(server));
        }
        return states;
    }

};

TEST_F(ZoneSaveRestoreTest, ARestoredZoneGoesOnStepForStep) {
    auto original = MakeServer();
    CWorldServer& a = original->server;
    const std::string name = "Fenbridge";
    ASSERT_EQ(a.NewZone("fenbridge.mpr", "fenbridge.mob", &name), 1);
    EnsureGround(a);
    a.SetGameMode(CWorldServer::kGameZone);
    const auto start = Snapshot(a);
    for (int i = 0; i < 120; ++i) a.Step(true);
    // A unit is on its way when the zone is saved.
    auto* walker = dynamic_cast<CUnit*>(a.GetObjectByKey(101));
    ASSERT_NE(walker, nullptr);
    auto* walkerPart = dynamic_cast<CUnitServer*>(walker->GetUnitSpecific());
    ASSERT_NE(walkerPart, nullptr);
    walkerPart->MoveTo(CVector(110.0f, 95.0f, 0.0f), 0, 0, 0.0f);
    // And another is wounded: its hit points come back step by step.
    std::string message;
    ASSERT_TRUE(a.GetScripts().RunWorldScriptText("WorldScript( InflictDamage( GetObjectByID( \"103\" ), 30 ) )\n",
                                                  true, &message))
        << message;
    for (int i = 0; i < 10; ++i) a.Step(true);

    CMemoryStream save;
    save.SetVersion(116);
    a.WriteSave(save);

    auto restored = MakeServer();
    CWorldServer& b = restored->server;
    save.Seek(0);
    ASSERT_EQ(b.LoadSave(save, nullptr), 1);
    EnsureGround(b);
    EXPECT_EQ(Snapshot(b), Snapshot(a));
    EXPECT_EQ(ScriptVariables(b), ScriptVariables(a));
    EXPECT_TRUE(Occupancy(b) == Occupancy(a)) << "the restored units stand on the AI map as the saved ones did";
    // Saved again, the restored zone writes the very bytes it was read from:
    // nothing the restore recomputes (summaries, grid places, the clock's
    // weather job, body parts) differs from the state it was saved in.
    CMemoryStream again;
    again.SetVersion(116);
    b.WriteSave(again);
    ASSERT_EQ(again.GetSize(), save.GetSize());
    EXPECT_TRUE(std::equal(again.GetData(), again.GetData() + again.GetSize(), save.GetData()));

    const CRandom random = GetRandom();
    const auto expected = Run(a, random, 40);
    const auto got = Run(b, random, 40);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected[i]) << "step " << i;
    EXPECT_EQ(ScriptVariables(b), ScriptVariables(a));
    EXPECT_TRUE(Occupancy(b) == Occupancy(a));
    int moved = 0;
    for (const auto& [key, state] : expected.back())
        if (start.contains(key) && !(start.at(key).position == state.position)) ++moved;
    EXPECT_GT(moved, 0) << "the zone's units walk";
    EXPECT_LT(expected.front().at(103).hitPoints, expected.back().at(103).hitPoints) << "the wounded unit heals";
}

// A world item copied from a party item still names that party item after
// the restore; an item without an origin stays without one.
TEST_F(ZoneSaveRestoreTest, WorldItemsKeepThePartyItemTheyStandFor) {
    auto original = MakeServer();
    CWorldServer& a = original->server;
    const std::string name = "Fenbridge";
    ASSERT_EQ(a.NewZone("fenbridge.mpr", "fenbridge.mob", &name), 1);
    auto makeItem = [](CWorldServer& server) {
        CGameObject* made = server.GetItemManager()->RegisterInstant(kItemTypeArmor, -1);
        made->AddRef();
        return dynamic_cast<CItem*>(made);
    };
    CItem* copied = makeItem(a);
    CItem* plain = makeItem(a);
    ASSERT_NE(copied, nullptr);
    ASSERT_NE(plain, nullptr);
    copied->SetOriginKey(4242);

    CMemoryStream save;
    save.SetVersion(116);
    a.WriteSave(save);
    auto restored = MakeServer();
    CWorldServer& b = restored->server;
    save.Seek(0);
    ASSERT_EQ(b.LoadSave(save, nullptr), 1);
    ASSERT_NE(b.FindItem(copied->GetKey()), nullptr);
    ASSERT_NE(b.FindItem(plain->GetKey()), nullptr);
    EXPECT_EQ(b.FindItem(copied->GetKey())->GetOriginKey(), 4242);
    EXPECT_EQ(b.FindItem(plain->GetKey())->GetOriginKey(), -1);
    copied->Release();
    plain->Release();
}

// A save cut short or with a damaged object state fails the restore and
// leaves the running zone as it was.
TEST_F(ZoneSaveRestoreTest, ADamagedObjectStateLeavesTheZoneAsItWas) {
    auto fixture = MakeServer();
    CWorldServer& server = fixture->server;
    const std::string name = "Fenbridge";
    ASSERT_EQ(server.NewZone("fenbridge.mpr", "fenbridge.mob", &name), 1);
    CMemoryStream save;
    save.SetVersion(116);
    server.WriteSave(save);
    const std::vector<uint8_t> whole(save.GetData(), save.GetData() + save.GetSize());

    auto* unit = dynamic_cast<CUnit*>(server.GetObjectByKey(100));
    ASSERT_NE(unit, nullptr);
    unit->Position() = CVector(1.0f, 2.0f, 0.0f);
    const auto before = Snapshot(server);

    for (size_t cut : {whole.size() / 3, whole.size() / 2, whole.size() - 8}) {
        CMemoryStream shortened;
        shortened.SetVersion(116);
        shortened.Write(whole.data(), static_cast<int32_t>(cut));
        shortened.Seek(0);
        EXPECT_EQ(server.LoadSave(shortened, nullptr), 0) << cut;
        EXPECT_EQ(Snapshot(server), before) << cut;
    }
}

} // namespace
