// The map-object manager: objects by kind with their side parts, animation
// databases, and the unit builder over the units database.
#include <gtest/gtest.h>

#include "rpg/item_database.h"
#include "rpg/spell_database.h"
#include "rpg/unit_base_record.h"
#include "world/object3d_specific.h"
#include "unit_fixtures.h"
#include "world/world_settings.h"

namespace unit_testing {
namespace {

// A scenery object that records the part codes it is given.
class RecordingObject : public world_test::TestMapObject {
public:
    // Notes the type code of each part in the order given, then lets the base class store the part
    // as usual. A null part has no code to read and is passed on unrecorded.
    void SetSpecific(CGameObject* part) override {
        if (part) codes.push_back(part->GetTypeCode());
        TestMapObject::SetSpecific(part);
    }
    std::vector<int32_t> codes;
};

// A manager whose factory makes recording objects for the scenery kinds, so
// that the side-part steps can be seen for every kind.
class SceneryManager : public CMapObjectManager {
public:
    // Kinds 53 to 58 become recording objects. The rest go to the real factory, so units are the
    // genuine ones and an unknown kind still gives null.
    CGameObject* CreateInstant(int32_t kind) override {
        if (kind >= 53 && kind <= 58) return new RecordingObject;
        return CMapObjectManager::CreateInstant(kind);
    }
};

// The part codes an object was given: recorded for scenery, held for units.
std::vector<int32_t> PartCodes(CGameObject* object) {
    if (auto* recording = dynamic_cast<RecordingObject*>(object)) return recording->codes;
    // Anything that is not a recording object has to be a CUnit, as the result of this cast is
    // used directly. The three getters are read in the order in which the codes are listed in the
    // test's cases.
    auto* unit = dynamic_cast<CUnit*>(object);
    return {unit->GetSpecific()->GetTypeCode(), unit->GetMapSpecific()->GetTypeCode(),
            unit->GetUnitSpecific()->GetTypeCode()};
}

class MapObjectManagerTest : public UnitTest {};

TEST_F(MapObjectManagerTest, ObjectsGetTheirSidePartsByKind) {
    UnitWorld w;
    SceneryManager manager;
    manager.Attach(&w.world);
    struct Case {
        int32_t kind;
        std::vector<int32_t> parts;
    };
    // Parts 70 and 71 go to every kind tried here. Kind 58 gets 75 as well, and the unit kinds 50
    // and 52 get 72 as their third part.
    for (const Case& c : {Case{53, {70, 71}}, Case{58, {70, 71, 75}}, Case{50, {70, 71, 72}}, Case{52, {70, 71, 72}}}) {
        auto* object = dynamic_cast<CObject3D*>(manager.RegisterInstant(c.kind, -1));
        ASSERT_NE(object, nullptr) << c.kind;
        EXPECT_EQ(PartCodes(object), c.parts) << c.kind;
        EXPECT_NE(object->GetAnimationSystem(), nullptr) << c.kind;
        EXPECT_EQ(object->GetTypeCode(), c.kind);
    }
    EXPECT_EQ(manager.RegisterInstant(61, -1), nullptr);
    manager.Destroy();
}

TEST_F(MapObjectManagerTest, AnimationDatabaseQueries) {
    using world_test::EntrySpec;
    std::vector<EntrySpec> entries;
    // Shifting i to bit 22 gives each entry a different key; entry 3, for example, has 0x40000 +
    // 0xC00000 = 0xC40000. It alone is called "Walk", with a capital, so that the lookup of "walk"
    // below shows that case is ignored.
    for (uint32_t i = 0; i < 6; ++i) entries.push_back({i == 3 ? "Walk" : "e" + std::to_string(i), (1u << 18) | (i << 22), 50});
    UnitWorld w(true, {{"unhuma.adb", world_test::AnimationDatabase(entries)}});
    CMapObjectManager* manager = w.world.GetMapObjectManager();
    // Only the low byte of the code selects the entry: 260 = 256 + 4, so this is entry 4 although
    // the database has just six.
    const CAnimationEntry* entry = manager->GetAnimationEntry("unhuma", 260);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->index, 4);
    EXPECT_EQ(manager->FindAnimationEntryByName("unhuma", "walk"), manager->GetAnimationEntry("unhuma", 3));
    EXPECT_EQ(manager->FindAnimationEntry("unhuma", 5), manager->GetAnimationEntry("unhuma", 5));
    std::vector<const CAnimationEntry*> all;
    manager->CollectAnimationEntries("unhuma", all);
    EXPECT_EQ(all.size(), 6u);
    // Has to be listening before the lookup that fails, since the warning is raised during that
    // call.
    world_test::WarningLog warnings;
    EXPECT_EQ(manager->GetAnimationEntry("nobody", 0), nullptr);
    EXPECT_TRUE(warnings.Has("Can't find animation database file for \"nobody\""));
}

TEST_F(MapObjectManagerTest, DefaultRecords) {
    CUnitBaseRecord record;
    CUnitStats stats;
    CMapObjectManager::FillDefaults(&record, &stats);
    EXPECT_EQ(record.hitPoints, 1000.0f);
    EXPECT_EQ(record.maxMana, 1000.0f);
    EXPECT_EQ(record.hitPointRegeneration, 10.0f);
    for (const CValuePair& pair : record.absorption) {
        EXPECT_EQ(pair.base, 100.0f);
        EXPECT_EQ(pair.current, 100.0f);
    }
    EXPECT_EQ(stats.baseStrength, 50.0f);
    EXPECT_EQ(stats.baseIntelligence, 50.0f);
    EXPECT_EQ(stats.baseMoveSpeed, 0.2f);
    EXPECT_EQ(stats.walkSpeedFactor, 0.13333334f);
    EXPECT_EQ(stats.lieSpeedFactor, 0.13333334f);
    EXPECT_EQ(stats.bodyParts[5].state, CBodyPart::kWhole);
    EXPECT_EQ(stats.bodyParts[5].maxHitPoints, 100.0f);
}

TEST_F(MapObjectManagerTest, PrototypeWithoutHeroRecord) {
    CUnitBaseRecord record;
    CUnitStats stats;
    ASSERT_EQ(CMapObjectManager::FillFromPrototype(&record, &stats, "Guard"), 1);
    // A third of the prototype's value: 90 gives 30 here, and 30 gives 10 for dexterity below.
    EXPECT_EQ(stats.strength, 90.0f * 0.33333334f);
    EXPECT_EQ(stats.dexterity, 30.0f * 0.33333334f);
    EXPECT_EQ(stats.intelligence, 25.0f);
    EXPECT_EQ(stats.actionBase, 15.0f);
    EXPECT_EQ(stats.baseMoveSpeed, 3.0f);
    EXPECT_EQ(stats.skills[0], 4) << "4.5 rounds to even";
    EXPECT_EQ(stats.skills[3], 7) << "magic skills are truncated";
    EXPECT_EQ(stats.runSpeedFactor, 1.0f);
    // The field holds a cosine, 0.5 being that of 60 degrees, so the comparison allows for
    // rounding.
    EXPECT_FLOAT_EQ(stats.visionCosine, 0.5f);
    EXPECT_EQ(stats.bodyParts[4].kind, 3);
    EXPECT_EQ(stats.bodyParts[4].severMask, 2);
    EXPECT_EQ(stats.bodyParts[1].hitPointFactor, 1.0f);
    EXPECT_EQ(record.maxHitPoints, 90.0f);
    EXPECT_EQ(record.hitPointRegeneration, 0.01f);
    EXPECT_EQ(record.absorption[6].base, 14.0f);
    // Both outputs are required: without the stats the call returns 0.
    EXPECT_EQ(CMapObjectManager::FillFromPrototype(&record, nullptr, "Guard"), 0);
    // An unknown name still returns 1 and overwrites the Guard's values with the defaults, so the
    // result does not tell a caller whether the prototype exists.
    EXPECT_EQ(CMapObjectManager::FillFromPrototype(&record, &stats, "Nobody"), 1);
    EXPECT_EQ(record.hitPoints, 1000.0f) << "defaults without a prototype";
}

TEST_F(MapObjectManagerTest, UnitKindOfPrototypes) {
    EXPECT_EQ(GetPrototypeUnitKind("Guard"), 50);
    // An unknown name gets a usable kind, 51, and not an error value.
    EXPECT_EQ(GetPrototypeUnitKind("Nobody"), 51);
    std::vector<std::string> names;
    CMapObjectManager::ListPrototypeNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"Guard", "Wolf"}));
}

TEST_F(MapObjectManagerTest, SetupFromPrototype) {
    UnitWorld w;
    CUnit* unit = w.MakeUnit();
    CMapObjectManager* manager = w.world.GetMapObjectManager();
    ASSERT_EQ(manager->SetupFromPrototype(unit, "Wolf"), 1);
    // Wolf is the second record, and both the tag and the sound prototype index hold its position,
    // 1.
    EXPECT_EQ(unit->GetTag(), 1u);
    EXPECT_EQ(unit->GetSoundPrototypeIndex(), 1);
    EXPECT_EQ(unit->Pivot().y, -0.4f);
    EXPECT_EQ(unit->GetBaseScale(), CVector(1.5f, 1.5f, 1.5f));
    const FakeUnitPart& part = UnitWorld::Part(*unit);
    // The fake part keeps a copy of the stats it is handed, so they mean something only once this
    // flag is set.
    ASSERT_TRUE(part.tookStats);
    EXPECT_EQ(part.stats.flags & 1, 1);
    world_test::WarningLog warnings;
    ASSERT_EQ(manager->SetupFromPrototype(unit, "Nobody"), 1);
    // The tag of 1 left by Wolf is reset. As 0 is also the Guard's position, the tag alone does
    // not reveal a missing prototype; the default strength of 50 below does.
    EXPECT_EQ(unit->GetTag(), 0u);
    EXPECT_EQ(UnitWorld::Part(*unit).stats.baseStrength, 50.0f);
    unit->SetSummaryFromPrototype("Guard");
    // The same 90 that FillFromPrototype gives the Guard as maximum hit points.
    EXPECT_EQ(unit->GetSummary().maxHitPoints, 90);
    unit->Release();
}

} // namespace
} // namespace unit_testing
