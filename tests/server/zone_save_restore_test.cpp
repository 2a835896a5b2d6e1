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
#include "server/progress_movie.h"
#include "world/zone_list.h"
#include "server/world_server_scripts.h"
#include "support/demo_databases.h"
#include "rpg/perk_database.h"
#include "units/unit.h"
#include "units/unit_ai_host.h"
#include "rpg/unit_base_record.h"
#include "rpg/unit_database.h"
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
    static std::unique_ptr<server_testing::ServerFixture> MakeServer() { return server_testing::MakeDemoZoneServer(); }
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

class ZoneSaveRestoreSeedTest : public ZoneSaveRestoreTest, public testing::WithParamInterface<uint32_t> {};

// The game's generator from a fixed seed, so the zone plays the same way in
// every run. Seed 10 starts rain while the restore sets the clock, and a bolt
// struck the restored zone; under seed 15 it rains when the zone is saved,
// and the restored units' senses lost the rain's dimming.
INSTANTIATE_TEST_SUITE_P(Seeds, ZoneSaveRestoreSeedTest, testing::Values(1u, 10u, 15u, 31u));

TEST_P(ZoneSaveRestoreSeedTest, ARestoredZoneGoesOnStepForStep) {
    GetRandom().Reset();
    GetRandom().InitWithSeed(GetParam());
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
    const auto differ = std::mismatch(again.GetData(), again.GetData() + again.GetSize(), save.GetData());
    EXPECT_EQ(differ.first, again.GetData() + again.GetSize())
        << "the second save first differs at byte " << (differ.first - again.GetData()) << " of " << again.GetSize();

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
    // Items the zone holds (here as regenerating items), and one it does not.
    auto makeItem = [](CWorldServer& server) {
        return dynamic_cast<CItem*>(server.GetItemManager()->RegisterInstant(kItemTypeArmor, -1));
    };
    CItem* copied = makeItem(a);
    CItem* plain = makeItem(a);
    CItem* loose = makeItem(a);
    ASSERT_NE(copied, nullptr);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(loose, nullptr);
    a.AddRegeneratingItem(*copied);
    a.AddRegeneratingItem(*plain);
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
    EXPECT_EQ(b.FindItem(loose->GetKey()), nullptr) << "nothing in the restored zone holds it";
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

struct RestoreRecordingMovie : IProgressMovie {
    void Choose(const std::string& movie) override { chosen.push_back(movie); }
    void Show(int32_t step) override { steps.push_back(step); }
    std::vector<std::string> chosen;
    std::vector<int32_t> steps;
};

// The restore chooses the movie for the saved zone's name and advances it at
// its own steps: 0 as it starts, 1 once the path graph is known, then (after
// the zone files' objects, which step it themselves) 5, 6 and 7. The dry run
// before it shows nothing.
TEST_F(ZoneSaveRestoreTest, ARestoreShowsTheLoadingMovieOfTheSavedZone) {
    auto original = MakeServer();
    CWorldServer& a = original->server;
    const std::string name = "Fenbridge";
    ASSERT_EQ(a.NewZone("fenbridge.mpr", "fenbridge.mob", &name), 1);
    CMemoryStream save;
    save.SetVersion(116);
    a.WriteSave(save);

    CZoneList zones;
    zones.ParseText("#ostel vovarudir\na\nb\nc\nd\ne\n#zone Fenbridge vovarudir game\n#res\nfenbridge fenbridge\n");
    RestoreRecordingMovie movie;
    auto restored = MakeServer();
    CWorldServer& b = restored->server;
    b.SetZoneList(&zones);
    b.SetProgressMovie(&movie);
    save.Seek(0);
    ASSERT_EQ(b.LoadSave(save, nullptr), 1);
    b.SetProgressMovie(nullptr);
    b.SetZoneList(nullptr);
    EXPECT_EQ(movie.chosen, std::vector<std::string>{"progres4.bik"});
    ASSERT_GE(movie.steps.size(), 5u);
    EXPECT_EQ(movie.steps[0], 0);
    EXPECT_EQ(movie.steps[1], 1);
    const std::vector<int32_t> last(movie.steps.end() - 3, movie.steps.end());
    EXPECT_EQ(last, (std::vector<int32_t>{5, 6, 7}));
    EXPECT_EQ(std::count(movie.steps.begin(), movie.steps.end(), 0), 1) << "one restore, one first step";
}

// A restored unit that stands on a tile its movement class cannot pass: one
// made in play (key up to 100000000) is removed, one the zone addresses by
// name (a larger key) is moved to the nearest place it can stand.
// The others stay where they were saved.
TEST_F(ZoneSaveRestoreTest, ARestoredUnitThatCannotStandWhereItWasIsRemovedOrMoved) {
    auto original = MakeServer();
    CWorldServer& a = original->server;
    const std::string name = "Fenbridge";
    ASSERT_EQ(a.NewZone("fenbridge.mpr", "fenbridge.mob", &name), 1);
    ASSERT_NE(a.GetAIMap(), nullptr);
    auto unitAt = [](CWorldServer& server, int32_t key) { return dynamic_cast<CUnit*>(server.GetObjectByKey(key)); };
    auto partOf = [](CUnit* unit) { return dynamic_cast<CUnitServer*>(unit->GetUnitSpecific()); };
    CUnit* plain = unitAt(a, 100);
    CUnit* model = unitAt(a, 101);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(model, nullptr);
    const int movementClass = partOf(model)->GetMapView().GetMovementClass();

    // Tiles the units' class cannot pass that have a passable tile close by
    // (the crag's and the stream's edges), away from the map's border.
    CAIMap& map = a.GetMap();
    std::vector<std::pair<int32_t, int32_t>> blocked;
    for (int32_t row = 16; row < map.GetHeight() - 16 && blocked.size() < 2; row += 3)
        for (int32_t column = 16; column < map.GetWidth() - 16 && blocked.size() < 2; column += 3) {
            if (map.GetPassability(column, row, movementClass) != 0) continue;
            bool nearFree = false;
            for (int32_t dy = -2; dy <= 2; ++dy)
                for (int32_t dx = -2; dx <= 2; ++dx)
                    nearFree = nearFree || map.GetPassability(column + dx, row + dy, movementClass) != 0;
            if (nearFree && (blocked.empty() || std::abs(blocked[0].first - column) + std::abs(blocked[0].second - row) > 20))
                blocked.emplace_back(column, row);
        }
    ASSERT_EQ(blocked.size(), 2u) << "the demo zone has ground its units cannot pass";
    auto centre = [](int32_t tile) { return (static_cast<float>(tile) + 0.5f) * 0.5f; };
    auto moveOnto = [&](CWorldServer& server, CUnit* unit, std::pair<int32_t, int32_t> tile) {
        server.RemoveFromGrid(unit);
        unit->Position() = CVector(centre(tile.first), centre(tile.second), unit->Position().z);
        server.AddToGrid(unit);
    };

    // A unit the zone addresses by name: a copy of another under a large key.
    constexpr int32_t kNamedKey = 1000000007;
    auto* named = dynamic_cast<CUnit*>(a.GetMapObjectManager()->RegisterInstant(model->GetTypeCode(), kNamedKey));
    ASSERT_NE(named, nullptr);
    named->SetTag(model->GetTag());
    {
        CMemoryStream copy;
        copy.SetVersion(116);
        model->Write(copy);
        copy.Seek(0);
        named->Read(copy);
        ASSERT_TRUE(copy.IsGood());
    }
    a.AddObject(named);
    a.AddToGrid(named);
    moveOnto(a, plain, blocked[0]);
    moveOnto(a, named, blocked[1]);
    const CVector stays = model->Position();

    CMemoryStream save;
    save.SetVersion(116);
    a.WriteSave(save);
    auto restored = MakeServer();
    CWorldServer& b = restored->server;
    save.Seek(0);
    ASSERT_EQ(b.LoadSave(save, nullptr), 1);

    EXPECT_EQ(b.GetObjectByKey(100), nullptr) << "a unit made in play is removed";
    CUnit* moved = unitAt(b, kNamedKey);
    ASSERT_NE(moved, nullptr) << "a unit addressed by name stays";
    CUnitServer* movedPart = partOf(moved);
    EXPECT_TRUE(b.GetMap().IsPassableForUnit(movedPart->GetMapView()));
    const CVector was(centre(blocked[1].first), centre(blocked[1].second), 0.0f);
    const float dx = moved->Position().x - was.x;
    const float dy = moved->Position().y - was.y;
    EXPECT_GT(dx * dx + dy * dy, 0.0f);
    EXPECT_LT(dx * dx + dy * dy, 6.0f * 6.0f) << "moved to a place near where it stood";
    EXPECT_GE(movedPart->GetMapView().GetGridColumn(), 0) << "back on the object grid";
    ASSERT_NE(unitAt(b, 101), nullptr);
    EXPECT_EQ(unitAt(b, 101)->Position(), stays);
}

} // namespace
