/*
 * Drives a CWorld through its clock, managers, object lookups and wind, and checks what its
 * getters answer after each step. The clock tests advance the world tick by tick and so pin how
 * many ticks make an hour. The manager tests call Init, read back what it built and how the parts
 * are linked, then tear it down with Done. The settings behind WorldSettings() and the static
 * maker hooks outlive a single test, so the tests that set them directly put them back before they
 * end, and later tests count on that.
 */
#include "world/world.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/memory_stream.h"
#include "rpg/item_constructor.h"
#include "rpg/spell_constructor.h"
#include "world/player_relations.h"
#include "world/map_object_specific.h"
#include "world/object3d_specific.h"
#include "world/torch_object_specific.h"
#include "world/map_object_kinds.h"
#include "world/map_object_manager.h"
#include "world/scenery_objects.h"
#include "world/unit_classes.h"
#include "world/world_managers.h"
#include "world_fakes.h"

using namespace world_test;

namespace {

void RunTicks(CWorld& world, int ticks) {
    for (int i = 0; i < ticks; ++i) world.AdvanceTick();
}

} // namespace

TEST(WorldClock, StandsAtMidnightUntilASpeedIsSet) {
    TestWorld world;
    // The ticks add up in the same world, so the clock is looked at after 0, 1 and 5001 ticks in
    // all.
    for (int ticks : {0, 1, 5000}) {
        RunTicks(world, ticks);
        EXPECT_EQ(world.GetHour(), 0.0f);
        EXPECT_EQ(world.GetNightFactor(), 1.0f);
    }
    // The scale starts at 0, so an infinite value shows that the call wrote it. A larger scale
    // means slower time, which makes infinity the natural answer for a clock that stands.
    float hour = -1.0f, scale = 0.0f;
    world.GetTimeOfDay(hour, scale);
    EXPECT_TRUE(std::isinf(scale));
}

// The scale says how long an hour lasts, not how fast it passes: an hour takes 15 ticks for each
// unit of scale, so 60 gives 900 ticks and 30 would give 450. The second run brings the total to
// 2700 ticks, which is hour 3.
TEST(WorldClock, AnHourLasts900TicksAtSpeed60) {
    TestWorld world;
    world.SetTimeSpeed(60.0f);
    RunTicks(world, 900);
    EXPECT_NEAR(world.GetHour(), 1.0f, 1e-4f);
    RunTicks(world, 1800);
    EXPECT_NEAR(world.GetHour(), 3.0f, 1e-4f);
    float hour = 0.0f, scale = 0.0f;
    world.GetTimeOfDay(hour, scale);
    EXPECT_NEAR(scale, 60.0f, 1e-3f);
}

// A change of speed must carry the hour reached so far over to the new speed. If the hour were
// worked out from all past ticks at the newest scale, it would move at each change. Here 13.5 plus
// 450 of 900 ticks gives 14.0, which holds through 5000 frozen ticks and becomes 15.0 after 450
// ticks at scale 30.
TEST(WorldClock, ChangingTheSpeedNeverJumpsTheHour) {
    TestWorld world;
    world.SetTimeSpeed(60.0f);
    world.SetWorldTime(13.5f);
    RunTicks(world, 450);
    const float before = world.GetHour();
    EXPECT_NEAR(before, 14.0f, 1e-4f);

    world.SetTimeSpeed(0.0f);  // frozen
    // Checked before a tick runs, so that a jump made by the speed change itself would show.
    EXPECT_NEAR(world.GetHour(), before, 1e-4f);
    RunTicks(world, 5000);
    EXPECT_NEAR(world.GetHour(), before, 1e-4f);

    WorldSettings().defaultTimeScale = 30;
    world.SetTimeSpeed(-1.0f);  // the default: 450 ticks an hour
    EXPECT_NEAR(world.GetHour(), before, 1e-4f);
    RunTicks(world, 450);
    EXPECT_NEAR(world.GetHour(), before + 1.0f, 1e-3f);
    // The settings are shared with the tests that follow, so the value goes back to 60.
    WorldSettings().defaultTimeScale = 60;

    // An infinite scale (what a standing clock reports) stops it again.
    world.SetTimeSpeed(INFINITY);
    const float stopped = world.GetHour();
    RunTicks(world, 900);
    EXPECT_EQ(world.GetHour(), stopped);
}

// Night is a yes or no that runs from 22 up to 6, while the night factor keeps its own hours: 1
// until 8, 0 from 8 to 20, then a steady rise over four hours. At 21 that is (21 - 20) / 4 = 0.25.
// Between 6 and 8 the factor is therefore still 1 although IsNight already answers 0. The hours
// 5.99 and 7.99 show that both steps fall exactly on the hour.
TEST(WorldClock, NightAndNightFactorByHour) {
    struct Case {
        float hour;
        int night;
        float factor;
    };
    const Case cases[] = {
        {0.0f, 1, 1.0f}, {5.99f, 1, 1.0f}, {6.0f, 0, 1.0f},  {7.99f, 0, 1.0f}, {8.0f, 0, 0.0f},
        {12.0f, 0, 0.0f}, {20.0f, 0, 0.0f}, {21.0f, 0, 0.25f}, {22.0f, 1, 0.5f}, {23.0f, 1, 0.75f},
    };
    TestWorld world;
    for (const Case& c : cases) {
        world.SetWorldTime(c.hour);
        EXPECT_EQ(world.IsNight(), c.night) << c.hour;
        EXPECT_NEAR(world.GetNightFactor(), c.factor, 1e-5f) << c.hour;
    }
}

TEST(World, InitMakesTheManagersInOrderAndDoneUndoesThem) {
    UseResources({});
    // The maker below captures nothing, so it reaches the world and reports its finding through
    // statics. The world pointer has to be set before Init, because the maker follows it while
    // Init is running.
    static CWorld* s_world = nullptr;
    static bool s_orderSeen = false;
    // When the figure manager is made, map objects exist and the later
    // managers do not yet.
    CWorld::FigureManagerMaker previous = CWorld::SetFigureManagerMaker([]() -> CBaseManager* {
        s_orderSeen = s_world->GetMapObjectManager() && !s_world->GetEffectManager() &&
                      !s_world->GetSpellManager() && !s_world->GetItemManager();
        return new FakeFigureManager;
    });
    TestWorld world;
    s_world = &world;
    world.Done();  // before Init: nothing to do
    EXPECT_EQ(world.Init(), 1);
    EXPECT_TRUE(s_orderSeen);
    // Players belong to the worlds that admit them (the world server).
    EXPECT_EQ(world.GetPlayerManager(), nullptr);
    EXPECT_EQ(world.GetMapObjectManager()->GetClassId(), 45);
    EXPECT_EQ(world.GetFigureManager()->GetClassId(), 40);
    EXPECT_EQ(world.GetEffectManager()->GetClassId(), 50);
    EXPECT_EQ(world.GetSpellConstructor()->GetClassId(), 27);
    EXPECT_EQ(world.GetSpellManager()->GetClassId(), 51);
    EXPECT_EQ(world.GetItemConstructor()->GetClassId(), 28);
    EXPECT_EQ(world.GetItemManager()->GetClassId(), 47);
    EXPECT_EQ(world.GetItemManager()->GetAttachedWorld(), &world);
    // Items and spells reach their builders through the world.
    EXPECT_EQ(world.GetItemManager()->GetOwnerConstructor(), world.GetItemConstructor());
    EXPECT_EQ(world.GetItemManager()->GetOwnerSpellManager(), world.GetSpellManager());
    EXPECT_EQ(world.GetSpellManager()->GetOwnerConstructor(), world.GetSpellConstructor());
    EXPECT_NE(world.GetFigureServices(), nullptr);
    EXPECT_NE(world.GetLocalConnections(), nullptr);
    EXPECT_EQ(world.GetWindDirection(), CVector(1.0f, 0.0f, 0.0f));

    // Moves the tick, the frame and the pause flag off their starting values, so that the second
    // Init has something to reset. That Init comes without a Done before it and must still
    // succeed.
    world.AdvanceTick();
    world.AdvanceFrame();
    world.SetPaused(true);
    EXPECT_EQ(world.Init(), 1);  // a world is made again for each zone
    EXPECT_EQ(world.GetTick(), 0);
    EXPECT_EQ(world.GetFrame(), 0);
    EXPECT_FALSE(world.IsPaused());

    // The second call meets a world that is already torn down and must do no harm.
    world.Done();
    world.Done();
    EXPECT_EQ(world.GetMapObjectManager(), nullptr);
    EXPECT_EQ(world.GetItemManager(), nullptr);
    EXPECT_EQ(world.GetLocalConnections(), nullptr);
    // Without this, later tests would get the fake, and the next one expects a CFigureManager.
    CWorld::SetFigureManagerMaker(previous);
}

// Init still succeeds in making a figure manager here, and its services can be reached, but asking
// for a model or a figure gives null. This needs the default maker, so a test that swaps it has to
// restore it.
TEST(World, WithoutTheModelsSubsystemTheFigureManagerHasNoModels) {
    UseResources({});
    TestWorld world;
    world.Init();
    ASSERT_NE(world.GetFigureServices(), nullptr);
    EXPECT_STREQ(world.GetFigureManager()->GetClassName(), "CFigureManager");
    EXPECT_EQ(world.GetFigureServices()->GetModel("unhuma"), nullptr);
    EXPECT_EQ(world.GetFigureManager()->RegisterInstant(0x300D, -1), nullptr);
}

// The map object manager makes a tree by itself but passes the four unit kinds on to the world's
// unit classes. With none set, those kinds give null. The recorder answers with a stuff object
// because only the kinds asked for, and their order, are compared.
TEST(World, TheMapObjectManagerMakesUnitsOnlyThroughTheWorldsUnitClasses) {
    // Records the kinds asked for and answers each with a stuff object.
    struct RecordingUnitClasses final : IUnitClasses {
        CGameObject* CreateUnit(int32_t kind) override {
            kinds.push_back(kind);
            return new CStuffObject;
        }
        void SetPrototype(CMapObject&, const CUnitPrototype*) override {}
        void Equip(CUnit&, const CUnitPrototype&, const std::string&, CItemManager&, CSpellManager*) override {}
        std::vector<int32_t> kinds;
    };
    UseResources({});
    TestWorld world;
    world.Init();
    CMapObjectManager& objects = *world.GetMapObjectManager();
    for (int32_t kind : {kMobHuman, kMobMonster, kMobAnimal, kMobUnit}) EXPECT_EQ(objects.CreateInstant(kind), nullptr) << kind;
    CGameObject* tree = objects.CreateInstant(kMobTree);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->GetClassId(), 82);
    delete tree;

    RecordingUnitClasses classes;
    world.SetUnitClasses(&classes);
    // The tree is asked for as well, and its absence from the recorded kinds shows that it does
    // not go through CreateUnit. The caller owns what CreateInstant returns, hence the delete.
    for (int32_t kind : {kMobHuman, kMobMonster, kMobAnimal, kMobUnit, kMobTree}) delete objects.CreateInstant(kind);
    EXPECT_EQ(classes.kinds, (std::vector<int32_t>{kMobHuman, kMobMonster, kMobAnimal, kMobUnit}));
}

TEST(World, InitCopiesTheFolderSettings) {
    UseResources({}, "other res");
    WorldSettings().workPath = "game\\";
    WorldSettings().cdromPath = "cd\\";
    TestWorld world;
    world.Init();
    EXPECT_EQ(GetWorkPath(), "game\\");
    EXPECT_EQ(GetCdRomPath(), "cd\\");
    EXPECT_EQ(GetResourcesPath(), WorldSettings().resourcesPath);
    // The maps folder has no setting of its own here: it is the work path with "maps\\" added.
    EXPECT_EQ(GetMapsPath(), "game\\maps\\");
    InitStartFolder();
    EXPECT_EQ(GetStartFolder().back(), '\\');
    WorldSettings() = CWorldSettings{};
}

// Codes 70 to 73 and 75 each give a part with its own class id, and the part remembers the code it
// was made from. Code 72 is the unit part, which comes from the replaceable maker, so its 62 is
// the class id of the fake above.
TEST(ServerSpecificManager, MakesTheServerPartOfEachCode) {
    struct FakeUnitPart : CGameObject {
        int Create() override { return 1; }
        void Destroy() override {}
        const char* GetClassName() const override { return "CUnitServer"; }
        int32_t GetClassId() const override { return 62; }
    };
    CServerSpecificManager::PartMaker previous =
        CServerSpecificManager::SetUnitPartMaker([]() -> CGameObject* { return new FakeUnitPart; });
    CServerSpecificManager parts;
    parts.Create();
    EXPECT_EQ(parts.GetClassId(), 49);
    const std::pair<int32_t, int32_t> made[] = {{70, 56}, {71, 57}, {72, 62}, {73, 59}, {75, 66}};
    for (auto [code, classId] : made) {
        CGameObject* part = parts.RegisterInstant(code, -1);
        ASSERT_NE(part, nullptr) << code;
        EXPECT_EQ(part->GetClassId(), classId) << code;
        EXPECT_EQ(part->GetTypeCode(), code);
    }
    // 69 and 76 lie just outside the range and 74 is a gap within it; these give null, as 0 does.
    for (int32_t code : {74, 69, 0, 76}) EXPECT_EQ(parts.RegisterInstant(code, -1), nullptr) << code;
    CServerSpecificManager::SetUnitPartMaker(previous);
    // With the earlier maker back there is nothing to build a unit part, so the code that worked
    // above now gives null.
    EXPECT_EQ(parts.RegisterInstant(72, -1), nullptr);
}

// Each object is written as a byte 1, three four-byte values (key, type code, tag) and then its
// own data; a byte 0 closes the list. An empty list is thus one byte long, and an object with n
// bytes of its own data makes 1 + 12 + n + 1.
TEST(World, ObjectListsEndWithAZeroByte) {
    CMemoryStream empty;
    WriteObjectList({}, empty);
    ASSERT_EQ(empty.GetSize(), 1);
    EXPECT_EQ(empty.GetData()[0], 0);

    WorldFixture fixture;
    TestMapObject* object = fixture.Make(53);
    object->SetTag(0x01020304);
    CMemoryStream one;
    WriteObjectList({object}, one);
    CMemoryStream own;
    // Writing the object alone gives the length of its own part, so the test need not know that
    // format.
    object->Write(own);
    ASSERT_EQ(one.GetSize(), 1 + 12 + own.GetSize() + 1);
    one.Seek(0);
    EXPECT_EQ(one.ReadUInt8(), 1);
    EXPECT_EQ(one.ReadInt32(), object->GetKey());
    EXPECT_EQ(one.ReadInt32(), 53);
    EXPECT_EQ(one.ReadUInt32(), 0x01020304u);
    EXPECT_EQ(one.GetData()[one.GetSize() - 1], 0);
    object->Release();
}

// FindObject answers for both objects, while GetUnit answers null for the tree even though its key
// is valid. A key that no object has, negative or not, also gives null.
TEST(World, FindsUnitsByKeyOnly) {
    WorldFixture fixture;
    TestMapObject* tree = fixture.Make(53, 82);
    TestMapObject* unit = fixture.Make(50, 80);
    CWorld& world = fixture.world;
    EXPECT_EQ(world.FindObject(tree->GetKey()), tree);
    EXPECT_EQ(world.GetUnit(tree->GetKey()), nullptr);
    EXPECT_EQ(world.GetUnit(unit->GetKey()), unit);
    EXPECT_EQ(world.GetUnit(-1), nullptr);
    EXPECT_EQ(world.GetUnit(123456), nullptr);
    EXPECT_EQ(tree->GetWorld(), &world);
    tree->Release();
    unit->Release();
}

// Setting a relation with a world passed in reaches the units of that player. Player 3 now has
// player 5 as an enemy, so the unit of player 3 gets bit 5 in its mask, 1 << 5 = 32. The tree does
// not implement IRelationUnit, so the visit passes it by and the count stays at 1.
TEST(World, VisitsTheUnitsThatTakePartInRelations) {
    struct RelationUnit : TestMapObject, IRelationUnit {
        RelationUnit() : TestMapObject(80) {}
        int32_t GetPlayerNumber() const override { return 3; }
        void SetEnemies(uint32_t players, bool set) override { enemies = set ? (enemies | players) : (enemies & ~players); }
        void AddEnemies(uint32_t players) override { enemies |= players; }
        void SetStateFlag(uint32_t) override {}
        std::vector<IRelationUnit*> GetGroupUnits() override { return {}; }
        uint32_t enemies = 0;
    };
    WorldFixture fixture;
    RelationUnit* unit = fixture.Make<RelationUnit>(50);
    TestMapObject* tree = fixture.Make(53);
    CPlayerRelations relations;
    relations.SetRelation(3, 5, CPlayerRelations::kEnemy, &fixture.world);
    EXPECT_EQ(unit->enemies, 1u << 5);
    int visited = 0;
    fixture.world.ForEachUnit([&](IRelationUnit&) { ++visited; });
    EXPECT_EQ(visited, 1);
    unit->Release();
    tree->Release();
}

// The direction has length 5, so getting it back unchanged shows that it is not scaled to length
// 1.
TEST(World, KeepsWindAsGiven) {
    TestWorld world;
    world.SetWind(CVector(0.0f, 3.0f, 4.0f), 2.5f);
    EXPECT_EQ(world.GetWindDirection(), CVector(0.0f, 3.0f, 4.0f));
    EXPECT_EQ(world.GetWindStrength(), 2.5f);
}
