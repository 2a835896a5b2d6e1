// The appearance catalogue of a zone's units: which units share a look, what
// a look records, the wire form and the reader's refusals.
#include <gtest/gtest.h>

#include <random>

#include "core/memory_stream.h"
#include "rpg/item.h"
#include "unit_fixtures.h"
#include "units/unit_state_record.h"
#include "world/map_object_specific.h"

using namespace unit_testing;

namespace {

// Checks how units of a zone are gathered into a catalogue of looks and how that catalogue is
// written and read. Human and Monster make units of a given type, Dress gives them equipment, and
// CUnitStateRecord::Build adds each unit to the full records, grouped by type, and to the short
// records. A record for a single unit holds that unit's key, and once a second unit shares it the
// id becomes -1. The last test writes a catalogue to a stream, reads it back, and then feeds the
// reader shortened and altered bytes.
class UnitStateRecordTest : public UnitTest {
protected:
    void SetUp() override {
        UnitTest::SetUp();
        CItemMaterial iron;
        iron.name = "iron";
        // Gives material 0 a record, so item codes with 0 in their low 16 bits can be resolved.
        GetItemDatabase().Materials().Append(iron);
    }
    void TearDown() override {
        // The units go before the base fixture is torn down, while the world they belong to still
        // exists as a member.
        for (CUnit* unit : m_units) unit->Release();
        UnitTest::TearDown();
    }

    CUnit* Human(uint16_t type, const CVector& scale) {
        CUnit* unit = Keep(world.MakeUnit(CUnit::kHuman));
        // The tag is the type under which Build files the record, as in catalog.full[4].
        unit->SetTag(type);
        unit->SetCurrentScale(scale);
        return unit;
    }
    CUnit* Monster(uint16_t type, std::vector<std::string> parts) {
        CUnit* unit = Keep(world.MakeUnit(CUnit::kMonster));
        unit->SetTag(type);
        unit->SetCurrentScale(CVector(1.0f, 1.0f, 1.0f));
        dynamic_cast<CMapObjectServer*>(unit->GetMapSpecific())->BodyPartNames() = std::move(parts);
        return unit;
    }
    // Hands the unit to TearDown for release, so a test can drop the pointer at once.
    CUnit* Keep(CUnit* unit) {
        m_units.push_back(unit);
        return unit;
    }
    void Dress(CUnit* unit, uint32_t armourCode, uint32_t weaponCode) {
        // EquipArmor returns the piece it replaced, and that reference is the caller's to release.
        // On an empty slot it returns null and nothing is done.
        if (CItem* replaced = unit->EquipArmor(world.MakeItem<CItemArmor>(kItemTypeArmor, armourCode))) replaced->Release();
        // AddWeapon's answer is the slot number, so the new weapon becomes the one in hand.
        unit->SetCurrentWeaponSlot(unit->AddWeapon(world.MakeItem(kItemTypeWeapon, weaponCode)));
    }

    UnitWorld world;

private:
    std::vector<CUnit*> m_units;
};

const CVector kHalf(0.5f, 0.5f, 0.5f);

} // namespace

TEST_F(UnitStateRecordTest, HumansOfOneLookShareTheirRecords) {
    CUnitStateCatalog catalog;
    for (int i = 0; i < 2; ++i) {
        CUnit* unit = Human(4, kHalf);
        // The high 16 bits of a code pick the prototype and the low 16 the material: 2u << 16 is
        // armour 2 in material 0.
        Dress(unit, 2u << 16, 0);
        CUnitStateRecord::Build(catalog, *unit);
    }
    ASSERT_EQ(catalog.full.size(), 1u);
    ASSERT_EQ(catalog.full[4].size(), 1u);
    const CUnitStateRecord& full = catalog.full[4].begin()->second;
    // The first unit put its own key here; the second, with the same look, turned it into -1.
    EXPECT_EQ(full.unitId, -1);
    EXPECT_EQ(full.armour, (std::vector<int32_t>{-1, -1, 2 << 16, -1, -1, -1, -1}));
    EXPECT_EQ(full.weapons, (std::vector<int32_t>{0, -1, -1, -1}));
    EXPECT_EQ(full.weaponInHand, 0);
    EXPECT_EQ(full.scale, kHalf);
    EXPECT_TRUE(full.bodyParts.empty());
    ASSERT_EQ(catalog.shorts.size(), 1u);
    EXPECT_EQ(catalog.shorts.begin()->second.unitId, -1);
}

TEST_F(UnitStateRecordTest, ScalesSeparateFullRecordsButNotShortOnes) {
    CUnitStateCatalog catalog;
    CUnit* first = Human(4, kHalf);
    // Differs from the first only in x, 0.6 against 0.5. That is enough for a second full record,
    // while the short record has no scale to tell them apart.
    CUnit* second = Human(4, CVector(0.6f, 0.5f, 0.5f));
    CUnitStateRecord::Build(catalog, *first);
    CUnitStateRecord::Build(catalog, *second);
    ASSERT_EQ(catalog.full[4].size(), 2u);
    std::vector<int32_t> ids;
    for (const auto& [key, record] : catalog.full[4]) ids.push_back(record.unitId);
    // The order inside the catalogue follows the record keys, not the order of building, so both
    // lists are sorted before they are compared.
    std::sort(ids.begin(), ids.end());
    std::vector<int32_t> keys = {first->GetKey(), second->GetKey()};
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(ids, keys);
    ASSERT_EQ(catalog.shorts.size(), 1u);
    EXPECT_EQ(catalog.shorts.begin()->second.unitId, -1);
    // A human without armour or weapons lists every slot as empty.
    const CUnitStateRecord& record = catalog.full[4].begin()->second;
    EXPECT_EQ(record.armour, std::vector<int32_t>(7, -1));
    EXPECT_EQ(record.weapons, std::vector<int32_t>(4, -1));
    // No weapon in hand is slot -1 in the unit and 255 in the record.
    EXPECT_EQ(record.weaponInHand, 255);
}

TEST_F(UnitStateRecordTest, MonstersKeepTheirBodyPartsAndShareByScale) {
    CUnitStateCatalog catalog;
    CUnit* first = Monster(9, {"body", "tail"});
    CUnitStateRecord::Build(catalog, *first);
    const CUnitStateRecord& record = catalog.full[9].begin()->second;
    EXPECT_TRUE(record.armour.empty());
    EXPECT_TRUE(record.weapons.empty());
    EXPECT_EQ(record.weaponInHand, 255);
    EXPECT_EQ(record.unitId, first->GetKey());
    EXPECT_EQ(record.bodyParts, (std::vector<std::string>{"body", "tail"}));
    // The part names differ but are not part of what makes a look, so this unit joins the first
    // record. That record keeps the first unit's parts and loses its unit id.
    CUnitStateRecord::Build(catalog, *Monster(9, {"other"}));
    ASSERT_EQ(catalog.full[9].size(), 1u);
    EXPECT_EQ(catalog.full[9].begin()->second.unitId, -1);
    EXPECT_EQ(catalog.full[9].begin()->second.bodyParts, (std::vector<std::string>{"body", "tail"}));
}

TEST_F(UnitStateRecordTest, IdsOutsideTheTablesAreEmptySlots) {
    CUnitStateCatalog catalog;
    CUnit* unit = Human(1, kHalf);
    Dress(unit, (2u << 16) | 5u, 7u << 16);  // material 5 and weapon 7 do not exist
    CUnitStateRecord::Build(catalog, *unit);
    const CUnitStateRecord& record = catalog.full[1].begin()->second;
    // The unit does wear the piece, but its code has no valid material, so the record lists the
    // slot as empty.
    EXPECT_EQ(record.armour[2], -1);
    EXPECT_EQ(record.weapons[0], -1);
}

TEST_F(UnitStateRecordTest, TheWireFormReadsBack) {
    CUnitStateCatalog empty;
    CMemoryStream nothing;
    CUnitStateRecord::Write(empty, nothing);
    // An empty catalogue still writes eight zero bytes rather than nothing.
    EXPECT_EQ(world_test::Bytes(nothing), std::vector<uint8_t>(8, 0));

    CUnitStateCatalog catalog;
    CUnit* dressed = Human(3, kHalf);
    Dress(dressed, 1u << 16, 0);
    CUnitStateRecord::Build(catalog, *dressed);
    CUnitStateRecord::Build(catalog, *Human(2, CVector(1.0f, 1.0f, 1.0f)));
    // The empty part name checks that a string of no length keeps its place in the list.
    CUnitStateRecord::Build(catalog, *Monster(9, {"body", ""}));
    CMemoryStream stream;
    CUnitStateRecord::Write(catalog, stream);

    std::vector<CUnitStateRecord> full;
    std::vector<CUnitShortStateRecord> shorts;
    CMemoryStream in = world_test::StreamOf(world_test::Bytes(stream));
    ASSERT_TRUE(CUnitStateRecord::Read(in, full, shorts));
    ASSERT_EQ(full.size(), 3u);
    // Type by type.
    EXPECT_EQ(full[0].type, 2);
    EXPECT_EQ(full[1], catalog.full[3].begin()->second);
    EXPECT_EQ(full[2].bodyParts, (std::vector<std::string>{"body", ""}));
    // Three types give three short records; none of them is shared.
    EXPECT_EQ(shorts.size(), 3u);

    // Cut or damaged forms are refused whole, or read within their bytes.
    const std::vector<uint8_t> bytes = world_test::Bytes(stream);
    // A fixed seed gives the same damage on each run, so a failure can be repeated.
    std::mt19937 rng(4150);
    for (size_t n = 0; n < bytes.size(); ++n) {
        CMemoryStream cut = world_test::StreamOf(std::vector<uint8_t>(bytes.begin(), bytes.begin() + n));
        EXPECT_FALSE(CUnitStateRecord::Read(cut, full, shorts)) << n;
        // Both lists are still filled from the good read when the first cut is tried, so a refused
        // read has to clear them and not merely add nothing.
        EXPECT_TRUE(full.empty() && shorts.empty());
    }
    for (int round = 0; round < 500; ++round) {
        std::vector<uint8_t> damaged = bytes;
        for (int e = 0; e < 3; ++e) damaged[rng() % damaged.size()] = static_cast<uint8_t>(rng());
        CMemoryStream probe = world_test::StreamOf(damaged);
        // A changed byte may still give a valid form, for example another scale, so acceptance is
        // allowed.
        if (CUnitStateRecord::Read(probe, full, shorts)) {
            // Allows one record for each 15 bytes at most: 150 bytes could hold no more than 10. A
            // damaged count must not produce records the bytes cannot back.
            EXPECT_LE(full.size() + shorts.size(), damaged.size() / 15);
        }
    }
}
