// The demo data's unit prototypes set up by the map-object manager.
#include <gtest/gtest.h>

#include "support/demo_databases.h"

#include "rpg/item_database.h"
#include "rpg/spell_database.h"
#include "rpg/unit_stats_summary.h"
#include "unit_fixtures.h"
#include "world/world_settings.h"

namespace unit_testing {
namespace {

class DemoUnitsTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testing_support::LoadDemoDatabases());
    }
    void TearDown() override {
        GetItemDatabase().Clear();
        GetSpellDatabase().Clear();
        GetUnitDatabase().Clear();
        GetPerkDatabase().Clear();
    }
};

TEST_F(DemoUnitsTest, PrototypesAreSetUpAndEquipped) {
    UnitWorld w;
    WorldSettings().resourcesPath = std::string(DM_DEMO_DATA_DIR) + "/res/";
    CMapObjectManager* manager = w.world.GetMapObjectManager();
    std::vector<std::string> names;
    CMapObjectManager::ListPrototypeNames(names);
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
        const int32_t kind = GetPrototypeUnitKind(name);
        auto* unit = dynamic_cast<CUnit*>(manager->RegisterInstant(kind, -1));
        ASSERT_NE(unit, nullptr) << name;
        unit->AddRef();
        ASSERT_EQ(manager->SetupFromPrototype(unit, name), 1);
        ASSERT_EQ(manager->EquipFromPrototype(unit, name), 1);
        const CUnitPrototype* prototype = unit->GetPrototype();
        ASSERT_NE(prototype, nullptr) << name;
        EXPECT_EQ(prototype->name, name);
        const FakeUnitPart& part = UnitWorld::Part(*unit);
        ASSERT_TRUE(part.tookStats) << name;
        EXPECT_GT(part.stats.prototypeHitPoints, 0.0f) << name;
        if (kind == CUnit::kHuman && !prototype->armour.empty()) {
            int worn = 0;
            for (int32_t slot = 0; slot < CUnit::kArmourSlots; ++slot) worn += unit->GetArmor(slot) != nullptr;
            EXPECT_EQ(worn, static_cast<int>(prototype->armour.size())) << name;
        }
        if (kind == CUnit::kHuman && prototype->firstWeapon != "none" && !prototype->firstWeapon.empty()) {
            EXPECT_NE(unit->GetWeapon(unit->GetCurrentWeaponSlot()), nullptr) << name;
        }
        for (size_t i = 0; i < prototype->spells.size(); ++i)
            EXPECT_NE(unit->GetSpell(static_cast<int32_t>(i)), nullptr) << name;
        unit->Release();
    }
}

// What the unit info panel shows of the demo's units: every body part of
// every body carries a name the panel has a label for ("skull", "torso",
// "arm", "leg"), and the heroes see half as far in the dark as by day (a
// new game starts at dawn, before the night ends at 08:00).
TEST_F(DemoUnitsTest, TheInfoPanelLabelsEveryBodyPartAndTheHeroesSeeInTheDark) {
    const CUnitDatabase& units = GetUnitDatabase();
    ASSERT_GT(units.Models().GetCount(), 0u);
    for (size_t m = 0; m < units.Models().GetCount(); ++m) {
        const CUnitModel& model = *units.Models().GetAt(m);
        for (const CModelBodyPart& part : model.bodyParts) {
            if (part.name.empty()) continue;
            EXPECT_TRUE(part.name == "skull" || part.name == "torso" || part.name == "arm" || part.name == "leg")
                << model.name << ": " << part.name;
        }
    }
    // The panel's sight line: the unit's sight and night-vision values, as
    // a unit starts with them from its prototype, at day and at night.
    for (const char* name : {"Human Hero", "Walking Hero", "Fen Strider", "Reed Walker"}) {
        SCOPED_TRACE(name);
        const CUnitPrototype* prototype = units.FindPrototype(name);
        ASSERT_NE(prototype, nullptr);
        CUnitStatsSummary summary;
        summary.pairsA[0] = static_cast<uint8_t>(prototype->sensePairBases[0]);
        summary.pairsA[1] = static_cast<uint8_t>(prototype->sensePairBases[1]);
        EXPECT_FLOAT_EQ(summary.GetSightRadius(0.0f), 20.0f) << "by day";
        EXPECT_FLOAT_EQ(summary.GetSightRadius(1.0f), 10.0f) << "in the dark";
    }
}


} // namespace
} // namespace unit_testing
