// Hits through absorption and armour onto body parts; healing and the choice
// of a substitute part.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "core/random.h"
#include "rpg/hit_info.h"
#include "rpg/unit_base_record.h"
#include "rpg/unit_rules.h"
#include "rpg/unit_stats.h"
#include "unit_stats_fakes.h"

namespace {

// Checks how a hit turns into lost hit points on single body parts and on the whole unit, and how
// healing and restoring bring them back. Most tests build a body with MakeBody, wrap a
// CUnitBaseRecord in a FakeStatsUnit, send a hit through ApplyHit, then read the parts, the base
// record and what the fake unit noted. In these bodies part 0 is the head, 1 the torso, 2 and 3
// the arms, 4 and 5 the legs; the torso's maximum is the figure given to MakeBody and the others
// have half of it. The difficulty level and the log target are global, so the tests that change
// them set them back.
class UnitDamageTest : public UnitRulesTest {
protected:
    // A hit of `amount` of damage type `type` only, aimed at `part`.
    static CHitInfo Hit(float amount, int type, int32_t part) {
        CHitInfo hit;
        // With the other shares cleared, one type carries the full share of 1, so `amount` reaches
        // the absorption of that type undivided.
        hit.shares.fill(0.0f);
        hit.shares[static_cast<size_t>(type)] = 1.0f;
        hit.total = amount;
        hit.bodyPart = part;
        return hit;
    }
};

TEST_F(UnitDamageTest, PartsAreDisabledOrSevered) {
    struct Case {
        float before;
        float damage;
        int32_t severMask;
        float after;
        int32_t state;
    };
    // The arm has 10 at most. 4 - 5 = -1 only disables it, although the mask holds the bit of type
    // 0. 4 - 10 = -6 severs it with that bit and only disables it without. 2 - 55 = -53 lies below
    // minus five times the maximum and severs it whatever the mask. A severed arm is set to -50.
    for (const Case& c : {Case{4, 5, 1, -1, CBodyPart::kDisabled}, Case{4, 10, 1, -50, CBodyPart::kSevered},
                          Case{4, 10, 0, -6, CBodyPart::kDisabled}, Case{2, 55, 0, -50, CBodyPart::kSevered},
                          Case{8, 3, 1, 5, CBodyPart::kWhole}}) {
        CUnitStats stats;
        MakeBody(stats, 20.0f);
        CBodyPart& arm = stats.bodyParts[2];
        ASSERT_EQ(arm.maxHitPoints, 10.0f);
        arm.hitPoints = c.before;
        arm.severMask = c.severMask;
        CUnitBaseRecord base;
        base.maxHitPoints = 20.0f;
        FakeStatsUnit unit(5, &base);
        unit.hasPlayer = true;
        EXPECT_TRUE(stats.ApplyHit(&unit, base, Hit(c.damage, 0, 2), nullptr));
        EXPECT_EQ(arm.hitPoints, c.after) << c.before << " hit by " << c.damage;
        EXPECT_EQ(arm.state, c.state) << c.before << " hit by " << c.damage;
        // The drop call comes once per hit in each case, even when the arm stays whole.
        EXPECT_EQ(unit.dropCalls, 1);
    }
}

TEST_F(UnitDamageTest, SeveringALimbTellsThePlayer) {
    CUnitStats stats;
    MakeBody(stats, 20.0f);
    CUnitBaseRecord base;
    base.maxHitPoints = 20.0f;
    FakeStatsUnit unit(5, &base);
    unit.hasPlayer = true;
    // 10 - 100 = -90 is below -50, so the limb comes off whatever its sever mask says.
    stats.ApplyHit(&unit, base, Hit(100.0f, 1, 2), nullptr);
    stats.ApplyHit(&unit, base, Hit(100.0f, 1, 4), nullptr);
    // One notice per lost limb, in the order of the hits: 30 for the arm, 31 for the leg.
    EXPECT_EQ(unit.notices, (std::vector<int32_t>{30, 31}));
    EXPECT_EQ(base.hitPoints, stats.GetCurrentHitPoints(20.0f));
}

TEST_F(UnitDamageTest, SpreadHitOnAUnitWithoutWholePartsPassesNothing) {
    CUnitStats stats;
    MakeBody(stats, 100.0f);
    for (CBodyPart& part : stats.bodyParts) {
        part.state = CBodyPart::kSevered;
        // Minus five times the maximum is the value ApplyHit leaves on a severed part.
        part.hitPoints = -5.0f * part.maxHitPoints;
    }
    CUnitBaseRecord base;
    base.maxHitPoints = 100.0f;
    FakeStatsUnit unit(5, &base);
    unit.hasPlayer = true;
    // With no part left the sum of the remaining shares is 0. Dividing the damage by it would put
    // infinite or undefined numbers into the parts and the base record.
    EXPECT_FALSE(stats.ApplyHit(&unit, base, Hit(30.0f, 2, CHitInfo::kAllParts), nullptr));
    for (const CBodyPart& part : stats.bodyParts) EXPECT_FALSE(std::isnan(part.hitPoints));
    EXPECT_FALSE(std::isnan(base.hitPoints));
}

TEST_F(UnitDamageTest, SpreadHitGoesOverTheRemainingParts) {
    CUnitStats stats;
    MakeBody(stats, 100.0f);
    // Only the state changes; the arms keep their 50 hit points, so damage wrongly given to them
    // would show.
    stats.bodyParts[2].state = stats.bodyParts[3].state = CBodyPart::kSevered;
    CUnitBaseRecord base;
    base.maxHitPoints = 100.0f;
    FakeStatsUnit unit(5, &base);
    unit.hasPlayer = true;
    ASSERT_TRUE(stats.ApplyHit(&unit, base, Hit(30.0f, 2, CHitInfo::kAllParts), nullptr));
    // Shares of the parts left: 0.125 + 0.375 + 0.125 + 0.125 = 0.75; each
    // part takes 30 / 75 of its maximum.
    EXPECT_FLOAT_EQ(stats.bodyParts[1].hitPoints, 100.0f - 40.0f);
    EXPECT_FLOAT_EQ(stats.bodyParts[0].hitPoints, 50.0f - 20.0f);
    EXPECT_FLOAT_EQ(stats.bodyParts[2].hitPoints, 50.0f) << "severed parts take nothing";
}

TEST_F(UnitDamageTest, NaturalAbsorptionUsesTheDifficultyForUnitsWithoutPlayer) {
    g_AIParameters.absorption = {1.0f, 2.0f, 4.0f};
    SetDifficultyLevel(2);
    CUnitStats stats;
    MakeBody(stats, 100.0f);
    CUnitBaseRecord base;
    base.maxHitPoints = 100.0f;
    base.absorption[0].current = 5.0f;
    FakeStatsUnit monster(5, &base);
    // The level 2 factor raises the absorption to 5 x 4 = 20, which swallows the hit of 20. A hit
    // with nothing left returns false, and the torso keeps its 100 for the next check.
    EXPECT_FALSE(stats.ApplyHit(&monster, base, Hit(20.0f, 0, 1), nullptr));
    FakeStatsUnit hero(kHeroId, &base);
    hero.hasPlayer = true;
    // A unit with a player ignores the difficulty: 20 - 5 = 15 passes, and the torso falls from
    // 100 to 85.
    EXPECT_TRUE(stats.ApplyHit(&hero, base, Hit(20.0f, 0, 1), nullptr));
    EXPECT_FLOAT_EQ(stats.bodyParts[1].hitPoints, 85.0f);
    SetDifficultyLevel(0);
}

TEST_F(UnitDamageTest, BackstabMultiplierAndFlags) {
    CUnitStats stats;
    MakeBody(stats, 100.0f);
    CUnitBaseRecord base;
    base.maxHitPoints = 100.0f;
    FakeStatsUnit unit(5, &base);
    CHitInfo hit = Hit(10.0f, 5, 0);
    hit.backstabMultiplier = 0.0f;
    stats.ApplyHit(&unit, base, hit, nullptr);
    EXPECT_EQ(stats.bodyParts[0].hitPoints, 40.0f) << "a multiplier not above 1 does not multiply";
    // The backstab flag is set although the multiplier of 0 had no effect on the damage.
    EXPECT_EQ(stats.hitFlags, CUnitStats::kHitBackstab | CUnitStats::kHitHead | CUnitStats::kHitElectrical);
    hit.backstabMultiplier = 2.0f;
    // The head goes from 40 to 20, since 10 x 2 = 20 is taken.
    stats.ApplyHit(&unit, base, hit, nullptr);
    EXPECT_EQ(stats.bodyParts[0].hitPoints, 20.0f);
    EXPECT_TRUE(hit.IsMagic());
    EXPECT_FALSE(Hit(1.0f, 6, 0).IsMagic());
}

TEST_F(UnitDamageTest, DamageIsLoggedOnTheRpgChannel) {
    std::ostringstream log;
    SetRpgLog(&log);
    CUnitStats stats;
    MakeBody(stats, 20.0f);
    CUnitBaseRecord base;
    base.maxHitPoints = 20.0f;
    stats.ApplyHit(nullptr, base, Hit(12.0f, 2, 2), nullptr);
    // The channel holds a pointer to the local stream, so it must be detached before the stream
    // goes out of scope.
    SetRpgLog(nullptr);
    EXPECT_EQ(log.str(), "crushing passed damage = 12 HL is dead\n");
}

TEST_F(UnitDamageTest, HealingBelowTheThresholdDoesNothing) {
    CUnitStats stats;
    MakeBody(stats, 100.0f);
    stats.bodyParts[0].hitPoints = -1.0f;
    stats.bodyParts[0].state = CBodyPart::kDisabled;
    CUnitBaseRecord base;
    base.maxHitPoints = 100.0f;
    stats.Heal(base, 0.001f);
    EXPECT_EQ(stats.bodyParts[0].hitPoints, -1.0f);
    // Once the head rises above 0 its state returns to whole, and the base record's total is
    // worked out again from the parts.
    stats.Heal(base, 10.0f);
    EXPECT_EQ(stats.bodyParts[0].state, CBodyPart::kWhole);
    EXPECT_EQ(base.hitPoints, stats.GetCurrentHitPoints(100.0f));
}

TEST_F(UnitDamageTest, RestoreAndHealBodyParts) {
    CUnitStats stats;
    MakeBody(stats, 100.0f);
    stats.bodyParts[2].state = CBodyPart::kSevered;
    stats.bodyParts[2].hitPoints = -250.0f;
    stats.bodyParts[3].state = CBodyPart::kDisabled;
    stats.bodyParts[3].hitPoints = -3.0f;
    // The copy lets both methods start from the same injuries.
    CUnitStats healed = stats;
    healed.HealBodyParts();
    // HealBodyParts skips the severed arm. It fills the disabled one to its maximum of 50 but
    // leaves the state alone, while RestoreBodyParts also brings severed parts back.
    EXPECT_EQ(healed.bodyParts[2].hitPoints, -250.0f);
    EXPECT_EQ(healed.bodyParts[3].hitPoints, 50.0f);
    EXPECT_EQ(healed.bodyParts[3].state, CBodyPart::kDisabled);
    stats.RestoreBodyParts();
    EXPECT_EQ(stats.bodyParts[2].state, CBodyPart::kWhole);
    EXPECT_EQ(stats.bodyParts[2].hitPoints, 50.0f);
    EXPECT_FLOAT_EQ(stats.ReduceBySeveredShares(8.0f), 8.0f);
    stats.bodyParts[1].state = CBodyPart::kSevered;
    // The torso holds 0.375 of the unit, so 8 x (1 - 0.375) = 5 remains.
    EXPECT_FLOAT_EQ(stats.ReduceBySeveredShares(8.0f), 5.0f);
}

TEST_F(UnitDamageTest, ChooseBodyPart) {
    CUnitStats stats;
    MakeBody(stats, 100.0f);
    // A whole part is its own choice. A leg that is not whole passes the hit to the other leg, and
    // when neither is whole the torso takes it.
    EXPECT_EQ(stats.ChooseBodyPart(4), 4);
    stats.bodyParts[4].state = CBodyPart::kDisabled;
    EXPECT_EQ(stats.ChooseBodyPart(4), 5);
    stats.bodyParts[5].state = CBodyPart::kSevered;
    EXPECT_EQ(stats.ChooseBodyPart(4), 1);
    for (CBodyPart& part : stats.bodyParts) part.state = CBodyPart::kDisabled;
    const int32_t count = GetRandom().GetCount();
    // The torso is the last resort even when it is disabled itself.
    EXPECT_EQ(stats.ChooseBodyPart(0), 1);
    EXPECT_EQ(GetRandom().GetCount(), count) << "no draw when no part is whole";
    stats.bodyParts[3].state = CBodyPart::kWhole;
    // With a single whole part the result is certain, whatever number is drawn.
    EXPECT_EQ(stats.ChooseBodyPart(0), 3);
}

} // namespace
