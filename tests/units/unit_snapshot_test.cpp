// Statistics blocks of zone-file units: which blocks give only items, what a
// full block replaces, spell names with runes, names that name nothing, and
// capturing a unit into a block.
#include <gtest/gtest.h>

#include "rpg/item.h"
#include "rpg/spell.h"
#include "rpg/spell_database.h"
#include "support/fatal_trap.h"
#include "unit_fixtures.h"
#include "rpg/named_items.h"
#include "units/unit_snapshot.h"

using namespace unit_testing;

namespace {

// Checks that a statistics block turns its name lists and raw values into a unit's items and
// numbers, and back again. SetUp builds a small world in which names such as "sword.iron" can be
// resolved, plus one unit that already carries a sword, so a test can tell a replaced item from
// one left alone. The tests fill a CUnitSnapshot, call Apply on a unit and read the result through
// the unit, its hit-point record and its stats. The last test also runs Capture and feeds the
// result into a second unit. The switch byte has to be set before Apply for a block to replace
// more than quick items and backpack.
class UnitSnapshotTest : public UnitTest {
protected:
    void SetUp() override {
        // The base fixture has to run first, because the next lines edit armour and weapon records
        // that must already be in the database.
        UnitTest::SetUp();
        CItemDatabase& items = GetItemDatabase();
        for (CArmorPrototype& armour : items.Armor().Records()) armour.durability = 10.0f;
        items.Weapons().Records()[0].durability = 10.0f;
        CItemMaterial iron;
        iron.name = "iron";
        // Factors of 1.0 keep the material from changing an item's durability or damage.
        iron.durabilityFactor = 1.0f;
        iron.damageFactor = 1.0f;
        items.Materials().Append(iron);
        for (const char* name : {"salve", "spell container"}) {
            CQuickItemPrototype quick;
            quick.name = name;
            quick.materialKind = "none";
            items.QuickItems().Append(quick);
        }
        unit = world.MakeUnit();
        CUnitStats stats;
        // No offset in the block carries this value, so a full block must leave it at 0.25.
        stats.spread = 0.25f;
        stats.bodyParts[1].state = CBodyPart::kWhole;
        // With factor and share both 1.0, this part's maximum equals the unit's own: a block with
        // 80 maximum hit points gives 80 * 1.0 * 1.0 = 80.
        stats.bodyParts[1].hitPointFactor = 1.0f;
        stats.bodyParts[1].share = 1.0f;
        unit->SetStats(stats);
        CUnitBaseRecord record;
        record.hitPoints = record.maxHitPoints = 500.0f;
        unit->SetHitPointRecord(record);
        oldSword = world.MakeItem(kItemTypeWeapon, 0);
        unit->AddWeapon(oldSword);
    }
    void TearDown() override {
        unit->Release();
        UnitTest::TearDown();
    }

    // Gives one name or more in each of the five item lists but sets no raw value and no switch
    // byte, so the caller decides whether the block counts as full.
    CUnitSnapshot ListedItems() {
        CUnitSnapshot block;
        block.quickItems = {"salve"};
        block.backpack = {"salve", "sword.iron"};
        block.armour = {"armour1.iron"};
        block.weapons = {"sword.iron"};
        block.spells = {"Bolt{Brand,Ember}"};
        return block;
    }

    const CUnitBaseRecord& Record() { return *unit->GetServerHitPointRecord(); }
    const CUnitStats& Stats() { return UnitWorld::Part(*unit).stats; }

    SpellTable spells;
    UnitWorld world;
    CUnit* unit = nullptr;
    CItem* oldSword = nullptr;
};

} // namespace

TEST_F(UnitSnapshotTest, EmptyOrSwitchedOffBlocksGiveOnlyQuickItemsAndBackpack) {
    // Either condition alone is enough to hold back the full replacement. The first round has the
    // switch on but no values, the second has values but the switch off.
    for (bool empty : {true, false}) {
        CUnit* other = world.MakeUnit();
        CUnitBaseRecord record;
        record.maxHitPoints = 500.0f;
        other->SetHitPointRecord(record);
        CItem* sword = world.MakeItem(kItemTypeWeapon, 0);
        other->AddWeapon(sword);
        CUnitSnapshot block = ListedItems();
        block.switchByte = empty ? 1 : 0;
        if (!empty) {
            block.SetInt(CUnitSnapshot::kMaxHitPoints, 80);
            block.SetFloat(CUnitSnapshot::kMoveSpeed, 2.0f);
        }
        // The item lists and the switch byte do not count here: with names in all five lists and
        // the switch at 1, the block is still empty until a raw value is set.
        EXPECT_EQ(block.IsEmpty(), empty);
        block.Apply(*other);
        ASSERT_NE(other->GetQuickItem(0), nullptr);
        EXPECT_EQ(ZoneItemName(*other->GetQuickItem(0), false), "salve");
        EXPECT_EQ(other->GetBackpack().size(), 2u);
        // The block lists a sword, body armour and a spell too, yet the old weapon stays in slot 0
        // and the other slots stay free.
        EXPECT_EQ(other->GetWeapon(0), sword);
        EXPECT_EQ(other->GetWeapon(1), nullptr);
        EXPECT_EQ(other->GetArmor(1), nullptr);
        EXPECT_EQ(other->GetSpellItem(0), nullptr);
        EXPECT_EQ(other->GetServerHitPointRecord()->maxHitPoints, 500.0f);
        other->Release();
    }
}

TEST_F(UnitSnapshotTest, AFullBlockReplacesEveryItemAndTheUnitsValues) {
    CUnitSnapshot block = ListedItems();
    block.switchByte = 1;
    block.SetInt(CUnitSnapshot::kHitPoints, 40);
    block.SetInt(CUnitSnapshot::kMaxHitPoints, 80);
    block.SetInt(CUnitSnapshot::kMana, 5);
    block.SetInt(CUnitSnapshot::kMaxMana, 9);
    block.SetFloat(CUnitSnapshot::kMoveSpeed, 2.5f);
    block.SetFloat(CUnitSnapshot::kActions, 3.0f);
    // Seven consecutive floats from 0.1 to 0.7. The checks below read the first back as
    // runSpeedFactor and the last as secondAngleCosine, which pins both ends of the range.
    for (int i = 0; i < 7; ++i) block.SetFloat(CUnitSnapshot::kSpeedValues + 4 * i, 0.1f * (i + 1));
    block.SetInt(CUnitSnapshot::kModelValue, 6);
    block.raw[CUnitSnapshot::kStandClass] = 3;
    block.raw[CUnitSnapshot::kLowClass] = 2;
    // Six consecutive floats from 10 to 15; the ends come back as naturalReach and
    // naturalDamageRange.
    for (int i = 0; i < 6; ++i) block.SetFloat(CUnitSnapshot::kNaturalValues + 4 * i, 10.0f + i);
    // The first seven bytes of the damage shares: the first share 1.0 and
    // three bytes of the second.
    const uint8_t shares[7] = {0x00, 0x00, 0x80, 0x3F, 0x11, 0x22, 0x33};
    std::copy(std::begin(shares), std::end(shares), block.raw.begin() + CUnitSnapshot::kShareBytes);
    block.raw[CUnitSnapshot::kAbsorptionLevel] = 3;
    for (int i = 0; i < 6; ++i) {
        block.SetFloat(CUnitSnapshot::kPairsA + 4 * i, 50.0f + i);
        block.SetFloat(CUnitSnapshot::kPairsB + 4 * i, 70.0f + i);
    }
    block.raw[CUnitSnapshot::kCraftSkills + 2] = 9;
    block.Apply(*unit);

    // Comparing pointers matters here, since the new weapon has the same name as the old one and a
    // name check alone could not show the replacement.
    EXPECT_NE(unit->GetWeapon(0), oldSword);
    ASSERT_NE(unit->GetWeapon(0), nullptr);
    EXPECT_EQ(ZoneItemName(*unit->GetWeapon(0), true), "sword.iron");
    ASSERT_NE(unit->GetArmor(1), nullptr);
    EXPECT_EQ(ZoneItemName(*unit->GetArmor(1), true), "armour1.iron");
    EXPECT_EQ(unit->GetBackpack().size(), 2u);
    ASSERT_NE(unit->GetSpell(0), nullptr);
    EXPECT_EQ(CUnitSnapshot::FormatSpellName(*unit->GetSpell(0)), "Bolt{Brand,Ember}");

    EXPECT_EQ(Record().hitPoints, 40.0f);
    EXPECT_EQ(Record().maxHitPoints, 80.0f);
    EXPECT_EQ(Record().mana, 5.0f);
    EXPECT_EQ(Record().maxMana, 9.0f);
    // The block stores a level, not seven absorptions. Level 3 multiplies a per-kind value of d +
    // 1, so kind 0 gets 3 and kind 6 gets 21.
    for (int d = 0; d < 7; ++d) EXPECT_EQ(Record().absorption[d].base, 3.0f * (d + 1));
    const CUnitStats& stats = Stats();
    EXPECT_EQ(stats.moveSpeed, 2.5f);
    EXPECT_EQ(stats.actions, 3.0f);
    EXPECT_FLOAT_EQ(stats.runSpeedFactor, 0.1f);
    EXPECT_FLOAT_EQ(stats.secondAngleCosine, 0.7f);
    EXPECT_EQ(stats.modelValue100, 6);
    EXPECT_EQ(stats.standMoveClass, 3);
    // The one low class byte, 2, fills both the lying and the crawling class.
    EXPECT_EQ(stats.lieMoveClass, 2);
    EXPECT_EQ(stats.crawlMoveClass, 2);
    EXPECT_EQ(stats.naturalReach, 10.0f);
    EXPECT_EQ(stats.naturalDamageRange, 15.0f);
    EXPECT_EQ(stats.spread, 0.25f);  // not in the block
    EXPECT_EQ(stats.naturalDamageShares[0], 1.0f);
    // Each pair has one float in the block, and it sets base and current alike: 50 + 2 = 52 for
    // entry 2.
    EXPECT_EQ(stats.pairsA[2].base, 52.0f);
    EXPECT_EQ(stats.pairsA[2].current, 52.0f);
    EXPECT_EQ(stats.pairsB[5].current, 75.0f);
    EXPECT_EQ(stats.craftSkills[2], 9);
    EXPECT_EQ(stats.prototypeHitPoints, 80.0f);
    // Parts are sized from the maximum of 80 and start full, even though the unit itself has 40
    // hit points.
    EXPECT_EQ(stats.bodyParts[1].maxHitPoints, 80.0f);
    EXPECT_EQ(stats.bodyParts[1].hitPoints, 80.0f);
}

TEST_F(UnitSnapshotTest, SpellNamesListTheirRunesByName) {
    CSpell* spell = world.world.GetSpellManager()->CreateBlankSpell();
    spell->SetCode(0);
    EXPECT_EQ(CUnitSnapshot::FormatSpellName(*spell), "Bolt");
    const uint8_t runes[] = {2, 5};
    spell->SetRuneString(runes);
    EXPECT_EQ(CUnitSnapshot::FormatSpellName(*spell), "Bolt{Brand,Ember}");
    // Rune 9 has no name and is skipped rather than ending the list, so rune 1 after it still
    // appears as Ash.
    const uint8_t outside[] = {9, 1};
    spell->SetRuneString(outside);
    EXPECT_EQ(CUnitSnapshot::FormatSpellName(*spell), "Bolt{Ash}");
    // Rune names and codes both lead back to the spell manager's text.
    EXPECT_EQ(SpellTextOfName("Bolt{Brand, ember}"), "Bolt{Br;Em}");
    // A semicolon separates as well as a comma, a code is accepted in place of a name, and the
    // unknown "Nope" is dropped without losing the spell.
    EXPECT_EQ(SpellTextOfName("Bolt{Ci;Nope}"), "Bolt{Ci}");
    // An unknown spell gives no text at all, even though the rune in its braces is known.
    EXPECT_EQ(SpellTextOfName("Nothing{Ash}"), "");
}

TEST_F(UnitSnapshotTest, NamesThatNameNothingGiveNothing) {
    CUnitSnapshot block;
    block.switchByte = 1;
    // One value makes the block non-empty, so Apply takes the full path and removes the old sword
    // before it tries the names.
    block.SetInt(CUnitSnapshot::kMaxHitPoints, 10);
    // Each name fails differently: no material, no such weapon, no such material, and extra text
    // after a name that would otherwise match.
    block.weapons = {"sword", "axe.iron", "sword.gold", "sword.iron [x]"};
    // SetUp did add "spell container" to the quick items, yet naming it here must still leave the
    // slot empty.
    block.quickItems = {"spell container", "potion"};
    block.spells = {"Nothing", ""};
    block.armour = {"armour2"};
    EXPECT_EQ(testing_support::FatalTextOf([&] { block.Apply(*unit); }), "<none>");
    EXPECT_EQ(unit->GetWeapon(0), nullptr);
    EXPECT_EQ(unit->GetQuickItem(0), nullptr);
    EXPECT_EQ(unit->GetSpellItem(0), nullptr);
    EXPECT_EQ(unit->GetArmor(2), nullptr);
}

TEST_F(UnitSnapshotTest, ACapturedUnitCanBeMadeAgain) {
    CUnitSnapshot given = ListedItems();
    given.switchByte = 1;
    given.SetInt(CUnitSnapshot::kMaxHitPoints, 60);
    given.SetInt(CUnitSnapshot::kHitPoints, 33);
    given.SetFloat(CUnitSnapshot::kMoveSpeed, 1.5f);
    given.SetFloat(CUnitSnapshot::kPairsA, 12.0f);
    given.Apply(*unit);

    CUnitSnapshot captured;
    // Capture overwrites the other four lists but must leave the backpack as it was, and this
    // marker shows it.
    captured.backpack = {"kept"};
    captured.Capture(*unit);
    EXPECT_EQ(captured.GetInt(CUnitSnapshot::kHitPoints), 33);
    EXPECT_EQ(captured.GetInt(CUnitSnapshot::kMaxHitPoints), 60);
    EXPECT_EQ(captured.GetFloat(CUnitSnapshot::kMoveSpeed), 1.5f);
    EXPECT_EQ(captured.GetFloat(CUnitSnapshot::kPairsA), 12.0f);
    EXPECT_EQ(captured.raw[CUnitSnapshot::kAbsorptionLevel], 2);  // the prototype's armour factor
    EXPECT_EQ(captured.weapons, std::vector<std::string>{"sword.iron"});
    EXPECT_EQ(captured.armour, std::vector<std::string>{"armour1.iron"});
    EXPECT_EQ(captured.quickItems, std::vector<std::string>{"salve"});
    EXPECT_EQ(captured.spells, std::vector<std::string>{"Bolt{Brand,Ember}"});
    EXPECT_EQ(captured.backpack, std::vector<std::string>{"kept"});
    EXPECT_EQ(captured.switchByte, 0);

    CUnit* again = world.MakeUnit();
    // Clears the fixture's stats so that what is captured from this unit later must have come from
    // the block.
    UnitWorld::Part(*again).TakeStats(CUnitStats{});
    CUnitBaseRecord record;
    again->SetHitPointRecord(record);
    // Capture leaves the switch off, so without this line Apply would give only the quick items.
    captured.switchByte = 1;
    captured.backpack.clear();
    captured.Apply(*again);
    CUnitSnapshot recaptured;
    recaptured.Capture(*again);
    // Comparing the whole raw array covers fields that have no check of their own above.
    EXPECT_EQ(recaptured.raw, captured.raw);
    EXPECT_EQ(recaptured.spells, captured.spells);
    EXPECT_EQ(recaptured.weapons, captured.weapons);
    again->Release();
}
