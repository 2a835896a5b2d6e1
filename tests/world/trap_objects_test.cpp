// Traps and magic traps in the world server: when they fire or cast, at
// whom, what a trap does to the unit that placed it, and the saved forms.
#include <gtest/gtest.h>

#include "core/memory_stream.h"
#include "rpg/spell.h"
#include "world/trap_objects.h"
#include "units/zone_fakes.h"

using namespace zone_test;

namespace {

// Holds one reference to each object made through Make, so tests can use raw pointers freely until
// TearDown. Time passes only when a test calls Segment, and results are read from the lists the
// fake world keeps: casts for magic traps, scripts for placed ones.
class TrapTest : public unit_testing::UnitTest {
protected:
    // The references go back before the base fixture tears down and before the zone member is
    // destroyed, so the objects are let go while their world still exists.
    void TearDown() override {
        for (CGameObject* object : m_held) object->Release();
        unit_testing::UnitTest::TearDown();
    }

    // The cast result is used without a check, so the kind must be one whose registered object
    // really is a T; a wrong number gives a null pointer and a crash on the next line.
    template <class T>
    T* Make(int32_t kind) {
        auto* object = dynamic_cast<T*>(zone.world.GetMapObjectManager()->RegisterInstant(kind, -1));
        object->AddRef();
        m_held.push_back(object);
        return object;
    }

    // A unit of the side at the point, on the test's object grid.
    CUnit* UnitAt(const CVector& at, int32_t side = 0) {
        CUnit* unit = Make<CUnit>(CUnit::kHuman);
        unit->SetPlayerNumber(side);
        unit->Position() = at;
        zone.world.units.push_back(unit);
        return unit;
    }

    // Builds a trap with one circle of radius 3 around the origin, its own point 0.5 above the
    // ground. A period of 0 makes it cast on entry; a positive period makes it repeat while
    // targets stay.
    CMagicTrapObject* MagicTrap(int32_t period, const std::string& spell = "Bolt") {
        auto* trap = Make<CMagicTrapObject>(59);
        CMagicTrapBlock block;
        block.spellName = spell;
        block.position = CVector(0.0f, 0.0f, 0.5f);
        // A circle is x, y and radius: a unit at (1, 0) is inside this one, a unit at (10, 0) is
        // not.
        block.areas = {{0.0f, 0.0f, 3.0f}};
        block.period = period;
        trap->Setup(block);
        return trap;
    }

    // Steps the object n times and answers the casts made meanwhile.
    size_t CastsDuring(CMapObject* object, int steps) {
        // Counts by difference and leaves the list alone, so casts[0] is still the first cast of
        // the whole test after several calls.
        const size_t before = zone.world.casts.size();
        for (int i = 0; i < steps; ++i) object->Segment();
        return zone.world.casts.size() - before;
    }

    // Declared before the zone, so the table is built first and destroyed after it.
    SpellTable spells;
    ZoneUnitWorld zone;

private:
    std::vector<CGameObject*> m_held;
};

} // namespace

// The trap remembers who is inside. A cast comes on the step that first finds the unit there, and
// the five further steps with the unit standing still add nothing.
TEST_F(TrapTest, AnEntryTrapCastsOncePerEntry) {
    CMagicTrapObject* trap = MagicTrap(0);
    ASSERT_NE(trap->GetSpell(), nullptr);
    CUnit* unit = UnitAt(CVector(10.0f, 0.0f, 0.0f));
    EXPECT_EQ(CastsDuring(trap, 3), 0u);
    unit->Position() = CVector(1.0f, 0.0f, 0.0f);
    EXPECT_EQ(CastsDuring(trap, 1), 1u);
    EXPECT_EQ(CastsDuring(trap, 5), 0u);
    EXPECT_EQ(zone.world.casts[0].target, unit);
    EXPECT_EQ(zone.world.casts[0].aim, unit->Position());
    // The source is the trap's point raised by the surface height.
    EXPECT_EQ(zone.world.casts[0].source, CVector(0.0f, 0.0f, 0.5f));

    // One step must run while the unit is outside: that step empties the inside list, and this is
    // what makes the next arrival count as a new entry.
    unit->Position() = CVector(10.0f, 0.0f, 0.0f);
    EXPECT_EQ(CastsDuring(trap, 1), 0u);
    EXPECT_TRUE(trap->GetInside().empty());
    unit->Position() = CVector(0.0f, 1.0f, 0.0f);
    EXPECT_EQ(CastsDuring(trap, 1), 1u);
}

// The first step with a target casts at once, and the period counts from there: casts fall on
// steps 1, 21, 41 and 61. The 19 quiet steps are 2 to 20, and the last 40 steps, 22 to 61, hold
// two casts.
TEST_F(TrapTest, APeriodicTrapCastsEveryPeriodWhileTargetsArePresent) {
    CMagicTrapObject* trap = MagicTrap(20);
    UnitAt(CVector(1.0f, 1.0f, 0.0f));
    EXPECT_EQ(CastsDuring(trap, 1), 1u);
    EXPECT_EQ(CastsDuring(trap, 19), 0u);
    EXPECT_EQ(CastsDuring(trap, 1), 1u);
    EXPECT_EQ(CastsDuring(trap, 40), 2u);
}

TEST_F(TrapTest, ASingleTargetTrapCastsAtTheNearestUnit) {
    CMagicTrapObject* trap = Make<CMagicTrapObject>(59);
    CMagicTrapBlock block;
    block.spellName = "Bolt";
    block.areas = {{0.0f, 0.0f, 5.0f}};
    // Used as a yes or no: 7 here and 1 in the saving test both turn single targeting on.
    block.singleTarget = 7;
    block.period = 0;
    trap->Setup(block);
    // The farther unit, 2 away against 1, is placed first, so a trap that simply took the first
    // unit in the list would fail here.
    UnitAt(CVector(2.0f, 0.0f, 0.0f));
    CUnit* nearer = UnitAt(CVector(0.0f, 1.0f, 0.0f));
    ASSERT_EQ(CastsDuring(trap, 1), 1u);
    EXPECT_EQ(zone.world.casts[0].target, nearer);
}

// The mask has one bit per side: 1 << 2 is 4 and admits side 2 alone. The first two units fail for
// different reasons, one by its side and the other by being dead.
TEST_F(TrapTest, TargetsAreLivingUnitsOfTheMaskedSides) {
    CMagicTrapObject* trap = Make<CMagicTrapObject>(59);
    CMagicTrapBlock block;
    block.spellName = "Bolt";
    block.areas = {{0.0f, 0.0f, 5.0f}, {1.0f, 0.0f, 5.0f}};
    block.targetMask = 1 << 2;
    // With a period of 1 each step may cast, so no waiting time can hide a wrong target choice.
    block.period = 1;
    trap->Setup(block);
    UnitAt(CVector(1.0f, 0.0f, 0.0f), 1);
    UnitAt(CVector(1.0f, 0.0f, 0.0f), 2)->SetDead(true);
    EXPECT_EQ(CastsDuring(trap, 1), 0u);
    CUnit* target = UnitAt(CVector(1.0f, 0.0f, 0.0f), 2);
    // A unit in two areas is listed, and cast at, twice.
    ASSERT_EQ(CastsDuring(trap, 1), 2u);
    EXPECT_EQ(zone.world.casts[0].target, target);
    EXPECT_EQ(zone.world.casts[1].target, target);
}

// A unit stands in the circle throughout, yet the plain spell goes to both fixed points with no
// target unit. The points carry x and y only; the aim's height is 0 here, where the ground is left
// at its default.
TEST_F(TrapTest, FixedTargetsTakeTheCastUnlessTheSpellSeeksUnits) {
    CMagicTrapObject* trap = Make<CMagicTrapObject>(59);
    CMagicTrapBlock block;
    block.spellName = "Bolt";
    block.areas = {{0.0f, 0.0f, 5.0f}};
    block.fixedTargets = {{7.0f, 8.0f}, {9.0f, 1.0f}};
    block.period = 1;
    trap->Setup(block);
    CUnit* unit = UnitAt(CVector(1.0f, 0.0f, 0.0f));
    ASSERT_EQ(CastsDuring(trap, 1), 2u);
    EXPECT_EQ(zone.world.casts[0].target, nullptr);
    EXPECT_EQ(zone.world.casts[0].aim, CVector(7.0f, 8.0f, 0.0f));
    EXPECT_EQ(zone.world.casts[1].aim, CVector(9.0f, 1.0f, 0.0f));

    // The flag is added to the spell, not to the trap, and the other flags are kept. The same trap
    // then ignores its two points and casts once, at the unit.
    trap->GetSpell()->SetSpellFlags(trap->GetSpell()->GetSpellFlags() | CMagicTrapObject::kUnitTargetSpell);
    ASSERT_EQ(CastsDuring(trap, 1), 1u);
    EXPECT_EQ(zone.world.casts.back().target, unit);
}

TEST_F(TrapTest, AnUnknownSpellLeavesTheTrapSilent) {
    // The log must exist before the trap is made, because the warning comes while the trap is
    // being set up.
    world_test::WarningLog warnings;
    CMagicTrapObject* trap = MagicTrap(0, "Nothing");
    EXPECT_EQ(trap->GetSpell(), nullptr);
    EXPECT_TRUE(warnings.Has("Unknown spell"));
    UnitAt(CVector(1.0f, 0.0f, 0.0f));
    // A target within reach does not matter: with no spell found, the steps pass without a cast.
    EXPECT_EQ(CastsDuring(trap, 3), 0u);
}

// Arming starts a grace period marked by kFreshlyPlaced. While somebody is on the spot the trap
// stays armed but quiet; the first step that finds the spot clear drops the mark, and only later
// steps can spring it.
TEST_F(TrapTest, APlacedTrapSparesItsPlacerUntilTheSpotIsClear) {
    auto* trap = Make<CTrapObject>(0x3010);
    trap->Position() = CVector(4.0f, 4.0f, 0.0f);
    // The trap's own z is 0, so the 1.5 in the expected script can come only from the ground
    // height.
    zone.world.ground = 1.5f;
    CUnit* placer = UnitAt(CVector(4.2f, 4.0f, 0.0f));
    trap->Arm();
    for (int i = 0; i < 5; ++i) trap->Segment();
    EXPECT_TRUE(zone.world.scripts.empty());
    EXPECT_TRUE(trap->IsArmed());

    placer->Position() = CVector(8.0f, 4.0f, 0.0f);
    // This step finds nobody near, so all it does is end the grace period; the trap is still armed
    // and has run no script.
    trap->Segment();
    EXPECT_FALSE(trap->GetFlags() & CTrapObject::kFreshlyPlaced);
    EXPECT_TRUE(zone.world.scripts.empty());

    // From now on anybody, the placer too, springs it.
    placer->Position() = CVector(4.0f, 4.5f, 0.0f);
    trap->Segment();
    ASSERT_EQ(zone.world.scripts.size(), 1u);
    EXPECT_EQ(zone.world.scripts[0], "Worldscript( CreateParticleSource( 100, 4, 4, 1.5, 1, \"Mushroom\"))");
    EXPECT_FALSE(trap->IsArmed());
    // The unit is still 0.5 from the trap, but springing disarmed it, so a second script does not
    // follow.
    trap->Segment();
    EXPECT_EQ(zone.world.scripts.size(), 1u);
}

// Use reports whether it disarmed something: false on a trap not yet armed, true once it is. The
// lock record is all zeros and the user is null, so neither a skill nor a known unit is needed.
TEST_F(TrapTest, AnyoneDisarmsAnArmedTrap) {
    auto* trap = Make<CTrapObject>(0x3010);
    EXPECT_FALSE(trap->GetFlags() & CMapObject::kHidden);
    EXPECT_EQ(trap->IsUsable(), 1);
    EXPECT_EQ(trap->CanUse(CLockRecord{0, 0, 0}), 1);
    EXPECT_FALSE(trap->Use(CLockRecord{}, nullptr));
    trap->Arm();
    EXPECT_TRUE(trap->Use(CLockRecord{0, 0, 0}, nullptr));
    EXPECT_FALSE(trap->IsArmed());
    // Standing exactly on the trap would spring it if it were still armed.
    UnitAt(trap->Position());
    trap->Segment();
    EXPECT_TRUE(zone.world.scripts.empty());
}

// The step before saving puts the unit on the inside list. The saved form must carry that list, or
// a loaded entry trap would take the unit for a newcomer and cast at it again.
TEST_F(TrapTest, SavedMagicTrapsKeepSpellCirclesAndUnitsInside) {
    CMagicTrapObject* original = Make<CMagicTrapObject>(59);
    CMagicTrapBlock block;
    block.spellName = "Bolt";
    block.targetMask = 0x5;
    block.areas = {{1.0f, 2.0f, 3.0f}};
    block.fixedTargets = {{4.0f, 5.0f}};
    block.period = 0;
    block.singleTarget = 1;
    original->Setup(block);
    CUnit* inside = UnitAt(CVector(1.0f, 2.0f, 0.0f));
    original->Segment();
    ASSERT_EQ(original->GetInside().size(), 1u);
    CMemoryStream saved;
    original->Write(saved);

    CMagicTrapObject* copy = Make<CMagicTrapObject>(59);
    CMemoryStream in = world_test::StreamOf(world_test::Bytes(saved));
    copy->Read(in);
    ASSERT_TRUE(in.IsGood());
    EXPECT_EQ(copy->GetSpell(), original->GetSpell());
    EXPECT_EQ(copy->GetTargetMask(), 0x5);
    EXPECT_EQ(copy->GetAreas(), original->GetAreas());
    EXPECT_EQ(copy->GetFixedTargets(), original->GetFixedTargets());
    ASSERT_EQ(copy->GetInside().size(), 1u);
    // The copy finds the very same unit object, not an equal one.
    EXPECT_EQ(copy->GetInside()[0].Get(), inside);
    EXPECT_TRUE(copy->IsSingleTarget());

    // A form whose circle count claims more than the bytes hold is refused.
    std::vector<uint8_t> bytes = world_test::Bytes(saved);
    CMemoryStream probe;
    // The qualified call writes the base part alone, which measures where the trap's own data
    // begins instead of fixing an offset that would break when the base form changes.
    original->CMapObject::Write(probe);
    const size_t countAt = static_cast<size_t>(probe.GetSize()) + 4;
    // The count is stored low byte first, so its top byte is the fourth. Setting it to 0x40 turns
    // a count of 1 into 0x40000001, over a thousand million circles.
    bytes[countAt + 3] = 0x40;
    CMagicTrapObject* untouched = Make<CMagicTrapObject>(59);
    CMemoryStream bad = world_test::StreamOf(bytes);
    untouched->Read(bad);
    EXPECT_FALSE(bad.IsGood());
    EXPECT_TRUE(untouched->GetAreas().empty());

}

// A placed trap adds exactly four bytes to the base map form, and the armed state comes back from
// them. Any new saved field changes this size and must be matched in Read.
TEST_F(TrapTest, ASavedTrapKeepsItsWord) {
    auto* trap = Make<CTrapObject>(0x3010);
    trap->Arm();
    CMemoryStream mapForm;
    trap->CMapObject::Write(mapForm);
    CMemoryStream saved;
    trap->Write(saved);
    EXPECT_EQ(saved.GetSize(), mapForm.GetSize() + 4);
    auto* copy = Make<CTrapObject>(0x3010);
    CMemoryStream in = world_test::StreamOf(world_test::Bytes(saved));
    copy->Read(in);
    ASSERT_TRUE(in.IsGood());
    EXPECT_TRUE(copy->IsArmed());
}
