/*
 * Checks the rules that turn a unit's attributes, experience, perks and effects into its maxima,
 * speed, load and actions, along with regeneration, difficulty, locks and damage comparison. A
 * typical test fills CUnitStats, gives it a body with MakeBody, wraps a CUnitBaseRecord in a
 * FakeStatsUnit and calls one rule. Results are split between the two records: the stats keep
 * attributes, parts and factors, while the base record keeps the unit's hit points and mana. Perks
 * come from the global perk database and most tuning numbers from g_AIParameters, so tests change
 * those globals before they call the rule.
 */
#include "rpg/unit_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "core/memory_stream.h"
#include "rpg/unit_base_record.h"
#include "rpg/unit_stats.h"
#include "unit_stats_fakes.h"

// --- Hero curves ------------------------------------------------------------

TEST_F(UnitRulesTest, HeroCurves) {
    // The curve is 30 x attribute / 25 x 1.1 ^ n, where n is the logarithm of experience / 50 to
    // the base 1.61, times 1 + perk / 100. Two factors of 1.61 give 30 x 1.21 = 36.3, and a 10
    // percent perk gives 30 x 1.1 = 33.
    const struct {
        float attribute;
        float experience;
        uint32_t perk;  // percentage of the curve's perk at tier 1, 0 for none
        float expected;
    } cases[] = {
        {25.0f, 50.0f, 0, 30.0f},
        {25.0f, 80.5f, 0, 33.0f},            // one factor 1.61 of experience: one factor 1.1
        {25.0f, 50.0f * 1.61f * 1.61f, 0, 36.3f},
        {50.0f, 50.0f, 0, 60.0f},
        {25.0f, 50.0f, 10, 33.0f},
        {25.0f, 0.0f, 0, 0.0f},              // no experience: exponent minus infinity
    };
    for (const auto& c : cases) {
        // The perk database is global, so the perks of one case would carry over into the next.
        GetPerkDatabase().Clear();
        CUnitStats stats;
        stats.strength = c.attribute;
        stats.dexterity = c.attribute;
        stats.totalExperience = c.experience;
        if (c.perk != 0) {
            // Group 16 raises hit points and group 17 mana. With equal inputs both curves must
            // give the same figure.
            SetPerk(16, 1, c.perk);
            SetPerk(17, 1, c.perk);
            stats.perkTiers[16] = 1;
            stats.perkTiers[17] = 1;
        }
        EXPECT_NEAR(stats.GetMaxHitPoints(), c.expected, 1e-4f) << c.attribute << " " << c.experience;
        EXPECT_NEAR(stats.GetPower(), c.expected, 1e-4f) << c.attribute << " " << c.experience;
    }
}

TEST_F(UnitRulesTest, CurvesUseTheirOwnParameters) {
    // The five numbers are the attribute's reference, the value there, the reference experience,
    // the growth per step and the experience factor of one step.
    g_AIParameters.hpVal = {25.0f, 30.0f, 50.0f, 1.1f, 1.61f};
    g_AIParameters.mpVal = {10.0f, 20.0f, 100.0f, 2.0f, 2.0f};
    CUnitStats stats;
    stats.strength = 25.0f;
    stats.dexterity = 10.0f;
    stats.totalExperience = 200.0f;  // mana: 20 x 10 / 10 x 2 ^ log2(2) = 40
    EXPECT_NEAR(stats.GetPower(), 40.0f, 1e-4f);
    // Experience of 200 is four times the reference of 50, so the exponent is the logarithm of 4
    // to the base 1.61.
    EXPECT_NEAR(stats.GetMaxHitPoints(), 30.0f * std::pow(1.1f, static_cast<float>(std::log(4.0) / std::log(1.61f))),
                1e-3f);
}

TEST_F(UnitRulesTest, AttributeRatios) {
    g_AIParameters.hpVal[0] = 20.0f;
    CUnitStats stats;
    stats.strength = 30.0f;
    stats.dexterity = 50.0f;
    // Each ratio is the attribute over the first parameter of its own curve: 30 / 20 here, and 50
    // / 25 with the unchanged mana curve.
    EXPECT_FLOAT_EQ(stats.GetStrengthRatio(), 1.5f);
    EXPECT_FLOAT_EQ(stats.GetDexterityRatio(), 2.0f);
}

TEST_F(UnitRulesTest, StatFactor) {
    CUnitStats stats;
    stats.intelligence = 50.0f;
    // Intelligence is the divisor, so a higher value gives a smaller factor and 0 gives infinity.
    EXPECT_FLOAT_EQ(stats.GetStatFactor(), 0.5f);
    stats.intelligence = 0.0f;
    EXPECT_TRUE(std::isinf(stats.GetStatFactor()));
}

// --- Perk addressing --------------------------------------------------------

TEST_F(UnitRulesTest, PerkOfGroupAndTier) {
    CUnitStats stats;
    stats.perkTiers[16] = 2;  // entry 3 x 16 + 2 - 1 = 49
    // The 49 entries end at position 48, one short of the entry wanted, so the lookup must find no
    // perk instead of reading past the end.
    GetPerkDatabase().Perks().resize(49);
    EXPECT_EQ(stats.GetPerk(16), nullptr);
    EXPECT_EQ(stats.GetPerkValue(16), 0.0f);

    SetPerk(16, 2, 25);
    ASSERT_EQ(GetPerkDatabase().Perks().size(), 50u);
    EXPECT_EQ(stats.GetPerk(16), &GetPerkDatabase().Perks()[49]);
    EXPECT_EQ(stats.GetPerkValue(16), 25.0f);

    // Tier 0 means the group has not been learned.
    stats.perkTiers[16] = 0;
    EXPECT_EQ(stats.GetPerkValue(16), 0.0f);
    // A tier byte above 3 from a damaged record names no perk, not one of the
    // next group.
    SetPerk(17, 1, 99);
    // Without the limit the position would be 3 x 16 + 4 - 1 = 51, which is tier 1 of group 17 and
    // has just been given 99.
    stats.perkTiers[16] = 4;
    EXPECT_EQ(stats.GetPerk(16), nullptr);
    // The groups run from 0 to 25, so both neighbours of that range give no perk.
    EXPECT_EQ(stats.GetPerk(-1), nullptr);
    EXPECT_EQ(stats.GetPerk(26), nullptr);
}

// --- Full recomputation -----------------------------------------------------

TEST_F(UnitRulesTest, RecomputeHeroWithEffects) {
    CUnitStats stats;
    SetAttributes(stats, 25.0f);
    // The -1 here and in the current values below marks what Recompute has to overwrite; one that
    // survived would show a skipped value.
    stats.strength = stats.dexterity = stats.intelligence = -1.0f;  // replaced by the bases
    stats.totalExperience = 50.0f;
    MakeBody(stats, 30.0f);
    stats.bodyParts[4].hitPoints = 5.0f;  // leg at a third
    stats.locomotionType = 1;
    stats.baseMoveSpeed = 4.0f;
    for (int i = 0; i < kAttributePairCount; ++i) {
        // The bases differ from entry to entry, so an effect applied to the wrong pair changes the
        // result.
        stats.pairsA[i] = {10.0f + static_cast<float>(i), -1.0f};
        stats.pairsB[i] = {20.0f + static_cast<float>(i), -1.0f};
    }
    CUnitBaseRecord base;
    for (int d = 0; d < kDamageTypeCount; ++d) base.absorption[d] = {static_cast<float>(d), -1.0f};
    base.maxMana = -1.0f;
    FakeStatsUnit unit(kHeroId, &base);
    unit.weight = 42.0f;
    unit.effects = {{9, 2.0f},  {26, 3.0f}, {10, 5.0f},  {11, 1.0f}, {12, 1.5f}, {13, 2.0f}, {14, 3.0f},
                    {15, 50.0f}, {16, 100.0f}, {17, 1.0f}, {19, 4.0f}, {33, 2.0f}, {34, 0.5f}};

    stats.Recompute(base, &unit);

    EXPECT_EQ(stats.strength, 25.0f);
    EXPECT_EQ(stats.dexterity, 25.0f);
    EXPECT_EQ(stats.intelligence, 25.0f);
    // Effect 26 adds its 3 to types 3 and 4, and effect 10 adds its 5 to type 5; the other types
    // return to their bases.
    const float absorption[kDamageTypeCount] = {0, 1, 2, 3 + 3, 4 + 3, 5 + 5, 6};
    for (int d = 0; d < kDamageTypeCount; ++d) EXPECT_FLOAT_EQ(base.absorption[d].current, absorption[d]) << d;
    const float pairA[kAttributePairCount] = {11.5f, 13.0f, 15.0f, 13.0f, 14.0f, 15.0f};
    const float pairB[kAttributePairCount] = {19.5f, 21.0f, 21.0f, 0.0f, 28.0f, 25.0f};
    for (int i = 0; i < kAttributePairCount; ++i) {
        EXPECT_FLOAT_EQ(stats.pairsA[i].current, pairA[i]) << i;
        EXPECT_FLOAT_EQ(stats.pairsB[i].current, pairB[i]) << i;
    }
    // Strength 25 and experience 50 are the reference values of the curve, so it gives exactly 30.
    EXPECT_FLOAT_EQ(base.maxHitPoints, 30.0f);
    EXPECT_FLOAT_EQ(base.maxMana, 30.0f);
    EXPECT_FLOAT_EQ(stats.bodyParts[1].maxHitPoints, 30.0f);
    EXPECT_FLOAT_EQ(stats.bodyParts[4].maxHitPoints, 15.0f);
    EXPECT_EQ(stats.visionCosine, -2.0f);
    // The load limit is 12 per point of Strength, 25 x 12 = 300, and the current load is the
    // weight the unit reports.
    EXPECT_FLOAT_EQ(stats.loadLimit, 300.0f);
    EXPECT_EQ(stats.currentLoad, 42.0f);
    EXPECT_EQ(stats.legFactor, 0.5f);  // a third is hurt, not disabled
    // Base speed 4 times the leg factor 0.5.
    EXPECT_FLOAT_EQ(stats.moveSpeed, 2.0f);
    EXPECT_EQ(stats.armFactor, 1.0f);
    // The action base is Dexterity x 0.2 + 10, here 5 + 10.
    EXPECT_FLOAT_EQ(stats.actionBase, 15.0f);
    EXPECT_FLOAT_EQ(stats.actions, 16.5f);  // 15 + effect 33 - effect 34
    // The leg lacks 10 of 15: an eighth of the unit times two thirds.
    EXPECT_FLOAT_EQ(base.hitPoints, 30.0f - 30.0f * 0.125f * 10.0f / 15.0f);
}

TEST_F(UnitRulesTest, RecomputeAppliesDerivedParameterPerks) {
    CUnitStats stats;
    SetAttributes(stats, 25.0f);
    stats.totalExperience = 50.0f;
    MakeBody(stats, 30.0f);
    // The perk of group 15 works on this pair: 10 x 1.5 = 15.
    stats.pairsA[1].base = 10.0f;
    const struct {
        int32_t group;
        uint32_t percentage;
    } perks[] = {{15, 50}, {16, 10}, {17, 20}, {20, 20}, {21, 10}, {23, 5}, {24, 6}, {25, 7}};
    for (const auto& p : perks) {
        SetPerk(p.group, 1, p.percentage);
        stats.perkTiers[p.group] = 1;
    }
    CUnitBaseRecord base;
    FakeStatsUnit unit(kHeroId, &base);
    stats.Recompute(base, &unit);

    EXPECT_FLOAT_EQ(stats.pairsA[1].current, 15.0f);
    // Groups 23 to 25 add their figure as points, not as a percentage: 25 + 5, 25 + 6 and 25 + 7.
    EXPECT_EQ(stats.strength, 30.0f);
    EXPECT_EQ(stats.dexterity, 31.0f);
    EXPECT_EQ(stats.intelligence, 32.0f);
    // The maxima use the raised attributes, so the attribute perks must be applied before the
    // curves: 30 x 30 / 25 x 1.1 = 39.6. With Strength still at 25 it would be 33.
    EXPECT_NEAR(base.maxHitPoints, 30.0f * 30.0f / 25.0f * 1.1f, 1e-4f);
    EXPECT_NEAR(base.maxMana, 30.0f * 31.0f / 25.0f * 1.2f, 1e-4f);
    EXPECT_FLOAT_EQ(stats.loadLimit, 30.0f * 12.0f * 1.1f);
    EXPECT_FLOAT_EQ(stats.actionBase, 31.0f * 0.2f + 10.0f);
    // The perk of group 20 multiplies the actions but leaves the action base at 31 x 0.2 + 10 =
    // 16.2, giving 19.44.
    EXPECT_FLOAT_EQ(stats.actions, 1.2f * (31.0f * 0.2f + 10.0f));
}

TEST_F(UnitRulesTest, HeroesAreTheUnitsOfTheHeroIdRange) {
    const struct {
        // The range takes in its lower end, 1000000000, and leaves out its upper end, 2000000000.
        int32_t id;
        bool hero;
    } cases[] = {{999999999, false}, {1000000000, true}, {1999999999, true}, {2000000000, false}, {-1, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(IsHeroId(c.id), c.hero) << c.id;
        CUnitStats stats;
        SetAttributes(stats, 25.0f);
        // Experience far above the reference lifts the hero curve well away from the prototype's
        // 40, so the two sources cannot be confused.
        stats.totalExperience = 5000.0f;
        stats.prototypeHitPoints = 40.0f;
        stats.visionCosine = 0.5f;
        MakeBody(stats, 40.0f);
        CUnitBaseRecord base;
        base.maxMana = 7.0f;
        FakeStatsUnit unit(c.id, &base);
        stats.Recompute(base, &unit);
        if (c.hero) {
            EXPECT_NEAR(base.maxHitPoints, stats.GetMaxHitPoints(), 1e-3f) << c.id;
            EXPECT_EQ(stats.visionCosine, -2.0f);
        } else {
            // The prototype's hit points, whatever the experience; mana untouched.
            EXPECT_EQ(base.maxHitPoints, 40.0f) << c.id;
            EXPECT_EQ(base.maxMana, 7.0f);
            EXPECT_EQ(stats.visionCosine, 0.5f);
            EXPECT_EQ(stats.loadLimit, 1000000.0f);
            EXPECT_EQ(stats.actionBase, 15.0f);
        }
    }
}

TEST_F(UnitRulesTest, RecomputeSizeFactorAndClamp) {
    const struct {
        float grow;
        float shrink;
        float prototype;
        float expected;
    } cases[] = {
        {0.0f, 0.0f, 40.0f, 40.0f},
        {100.0f, 0.0f, 40.0f, 60.0f},  // s(0.005) = 1.5
        {0.0f, 100.0f, 30.0f, 20.0f},
        {-100.0f, 0.0f, 40.0f, 40.0f},  // effect values below 0 count as 0
        {0.0f, 0.0f, 0.5f, 1.0f},      // never below 1
        {0.0f, 0.0f, 0.0f, 1.0f},
    };
    for (const auto& c : cases) {
        CUnitStats stats;
        stats.prototypeHitPoints = c.prototype;
        CUnitBaseRecord base;
        FakeStatsUnit unit(7, &base);
        // Growing multiplies by 1 + 100 x 0.005 = 1.5, so 40 becomes 60. Shrinking by the same
        // amount divides, so 30 becomes 20.
        unit.effects = {{kEffectGrow, c.grow}, {kEffectShrink, c.shrink}};
        stats.Recompute(base, &unit);
        EXPECT_FLOAT_EQ(base.maxHitPoints, c.expected) << c.grow << " " << c.shrink << " " << c.prototype;
    }
}

TEST_F(UnitRulesTest, HeroWithoutExperienceGetsOneHitPoint) {
    CUnitStats stats;
    SetAttributes(stats, 25.0f);
    MakeBody(stats, 30.0f);
    CUnitBaseRecord base;
    FakeStatsUnit unit(kHeroId, &base);
    stats.Recompute(base, &unit);
    // No experience makes the curve 0, which is raised to 1 for the unit as a whole.
    EXPECT_EQ(base.maxHitPoints, 1.0f);
    EXPECT_EQ(stats.bodyParts[1].maxHitPoints, 1.0f);
    // The lower limit holds for the unit's maximum only; the head is half of it and may fall below
    // 1.
    EXPECT_EQ(stats.bodyParts[0].maxHitPoints, 0.5f);
    // The parts are capped at their new maxima and so count as unhurt, which makes the total full.
    EXPECT_EQ(base.hitPoints, 1.0f);
}

TEST_F(UnitRulesTest, ActionsClampOnlyInRecompute) {
    CUnitStats stats;
    SetAttributes(stats, 25.0f);
    stats.totalExperience = 50.0f;
    MakeBody(stats, 30.0f);
    CUnitBaseRecord base;
    FakeStatsUnit unit(kHeroId, &base);
    // 15 - 100 is far below 0, so Recompute stops at 1.
    unit.effects = {{34, 100.0f}};
    stats.Recompute(base, &unit);
    EXPECT_EQ(stats.actions, 1.0f);

    // -48 x 0.2 + 10 = 0.4. ComputeDerived leaves this as it is, while Recompute raises the same
    // value to 1.
    stats.baseDexterity = -48.0f;  // action base 0.4
    stats.ComputeDerived(0);
    EXPECT_NEAR(stats.actions, 0.4f, 1e-5f);
    unit.effects.clear();
    stats.Recompute(base, &unit);
    EXPECT_EQ(stats.actions, 1.0f);
}

TEST_F(UnitRulesTest, RecomputeWithoutUnit) {
    CUnitStats stats;
    stats.prototypeHitPoints = 12.0f;
    stats.currentLoad = 9.0f;
    stats.locomotionType = 2;
    stats.baseMoveSpeed = 3.0f;
    CUnitBaseRecord base;
    // Without a unit there is no weight to ask for, so the load keeps its 9. The stats have no
    // body here either, and absent legs do not slow the unit.
    stats.Recompute(base, nullptr);
    EXPECT_EQ(base.maxHitPoints, 12.0f);
    EXPECT_EQ(stats.currentLoad, 9.0f);
    EXPECT_EQ(stats.legFactor, 1.0f);
    EXPECT_EQ(stats.moveSpeed, 3.0f);
}

TEST_F(UnitRulesTest, ComputeDerivedPreview) {
    CUnitStats stats;
    SetAttributes(stats, 25.0f);
    stats.totalExperience = 80.5f;
    MakeBody(stats, 30.0f);
    stats.bodyParts[2].hitPoints = 5.0f;  // arm at a third
    stats.bodyParts[5].hitPoints = 0.0f;  // leg disabled
    stats.locomotionType = 2;             // the preview applies the legs anyway
    stats.baseMoveSpeed = 6.0f;
    SetPerk(21, 1, 50);
    SetPerk(20, 2, 10);
    stats.perkTiers[21] = 1;
    stats.perkTiers[20] = 2;
    // The preview gets neither base record nor unit, so the caller supplies the load, and only the
    // stats change.
    stats.ComputeDerived(17);

    EXPECT_EQ(stats.visionCosine, -2.0f);
    // Experience 80.5 is one factor of 1.61 above 50, so the torso gets 30 x 1.1 = 33 and the head
    // half of that.
    EXPECT_NEAR(stats.bodyParts[1].maxHitPoints, 33.0f, 1e-4f);
    EXPECT_NEAR(stats.bodyParts[0].maxHitPoints, 16.5f, 1e-4f);
    // New maxima do not heal: the arm keeps its 5 points, now out of 16.5.
    EXPECT_EQ(stats.bodyParts[2].hitPoints, 5.0f);
    EXPECT_EQ(stats.currentLoad, 17.0f);
    // Tier 1 of group 21 adds 50 percent to 25 x 12 = 300, giving 450.
    EXPECT_FLOAT_EQ(stats.loadLimit, 1.5f * 25.0f * 12.0f);
    EXPECT_NEAR(stats.legFactor, 0.33f, 1e-6f);
    EXPECT_NEAR(stats.moveSpeed, 6.0f * 0.33f, 1e-5f);
    EXPECT_EQ(stats.armFactor, 0.5f);
    // The arms slow the actions as the legs slow the movement: 1.1 x 0.5 x 15 = 8.25.
    EXPECT_FLOAT_EQ(stats.actions, 1.1f * 0.5f * 15.0f);
}

// --- Partial recomputations and experience ----------------------------------

TEST_F(UnitRulesTest, UpdateMaximaKeepsEachPartsRatio) {
    CUnitStats stats;
    SetAttributes(stats, 25.0f);
    stats.totalExperience = 80.5f;
    MakeBody(stats, 30.0f);
    stats.bodyParts[4].hitPoints = 7.5f;  // half
    CUnitBaseRecord base;
    FakeStatsUnit unit(kHeroId, &base);
    // Unlike Recompute, which only caps the parts, this keeps the filled fraction of each: 7.5 of
    // 15 becomes 8.25 of 16.5.
    stats.UpdateMaxima(base, &unit);
    EXPECT_NEAR(base.maxHitPoints, 33.0f, 1e-4f);
    EXPECT_NEAR(base.maxMana, 33.0f, 1e-4f);
    EXPECT_NEAR(stats.bodyParts[4].maxHitPoints, 16.5f, 1e-4f);
    EXPECT_NEAR(stats.bodyParts[4].hitPoints, 8.25f, 1e-4f);
    // The leg holds an eighth of the unit and is half empty, so a sixteenth of 33 is missing.
    EXPECT_NEAR(base.hitPoints, 33.0f - 33.0f * 0.125f * 0.5f, 1e-4f);
}

TEST_F(UnitRulesTest, RefreshHitPointsMarksALivingUnit) {
    CUnitStats stats;
    stats.prototypeHitPoints = 20.0f;
    MakeBody(stats, 10.0f);
    stats.bodyParts[1].hitPoints = 5.0f;
    CUnitBaseRecord base;
    FakeStatsUnit unit(12, &base);
    // The maximum doubles from 10 to 20 and the torso goes from 5 to 10. With a share of 0.375
    // half empty the unit has 20 - 3.75 = 16.25.
    stats.RefreshHitPoints(base, &unit);
    EXPECT_EQ(base.maxHitPoints, 20.0f);
    EXPECT_EQ(stats.bodyParts[1].maxHitPoints, 20.0f);
    EXPECT_EQ(stats.bodyParts[1].hitPoints, 10.0f);  // ratio kept
    EXPECT_FLOAT_EQ(base.hitPoints, 20.0f - 20.0f * 0.375f * 0.5f);
    EXPECT_EQ(stats.hitFlags & CUnitStats::kHitAlive, CUnitStats::kHitAlive);

    // Every part severed: nothing left, the flag stays clear.
    stats.hitFlags = 0;
    for (CBodyPart& part : stats.bodyParts) {
        part.state = CBodyPart::kSevered;
        part.hitPoints = -5.0f * part.maxHitPoints;
    }
    stats.RefreshHitPoints(base, &unit);
    EXPECT_EQ(base.hitPoints, 0.0f);
    EXPECT_EQ(stats.hitFlags & CUnitStats::kHitAlive, 0);
}

TEST_F(UnitRulesTest, ExperienceDebtIsRepaidFirst) {
    CUnitStats stats;
    // At Intelligence 25 awards are not scaled, so the sums below are exact.
    stats.intelligence = 25.0f;
    stats.totalExperience = 500.0f;
    stats.pendingExperience = -100.0f;
    // A negative pending value is a debt. The award of 60 goes into it whole and the total stays
    // where it was.
    stats.AddExperience(60.0f);
    EXPECT_EQ(stats.pendingExperience, -40.0f);
    EXPECT_EQ(stats.totalExperience, 500.0f);
    // 40 of the 50 clear the debt and only the remaining 10 reach the total.
    stats.AddExperience(50.0f);
    EXPECT_EQ(stats.pendingExperience, 0.0f);
    EXPECT_EQ(stats.totalExperience, 510.0f);
}

TEST_F(UnitRulesTest, IntelligenceScalesAwards) {
    const struct {
        float intelligence;
        float expected;
    } cases[] = {{25.0f, 100.0f}, {26.0f, 104.0f}, {24.0f, 100.0f / 1.04f}, {27.0f, 100.0f * 1.04f * 1.04f}};
    for (const auto& c : cases) {
        CUnitStats stats;
        stats.intelligence = c.intelligence;
        stats.AddExperience(100.0f);
        EXPECT_NEAR(stats.totalExperience, c.expected, 1e-3f) << c.intelligence;
        CUnitStats raw;
        raw.intelligence = c.intelligence;
        raw.AddRawExperience(100.0f);
        EXPECT_EQ(raw.totalExperience, 100.0f);
    }
}

TEST_F(UnitRulesTest, SpendingMakesADebt) {
    CUnitStats stats;
    stats.totalExperience = 300.0f;
    stats.spentExperience = 100.0f;
    // Spending leaves the total alone and records a debt that later awards repay. The free amount
    // already allows for it: 300 - 100 - 50 = 150.
    stats.SpendExperience(50.0f);
    EXPECT_EQ(stats.pendingExperience, -50.0f);
    EXPECT_EQ(stats.totalExperience, 300.0f);
    EXPECT_EQ(stats.GetFreeExperience(), 150.0f);
}

TEST_F(UnitRulesTest, GrantExperienceRaisesTheMaxima) {
    CUnitStats stats;
    SetAttributes(stats, 25.0f);
    stats.totalExperience = 50.0f;
    stats.spentExperience = 50.0f;
    MakeBody(stats, 30.0f);
    stats.bodyParts[4].hitPoints = 7.5f;
    CUnitBaseRecord base;
    base.maxHitPoints = 30.0f;

    // A unit without a base record stands for a client's copy. It gets no experience, and neither
    // does a null unit.
    FakeStatsUnit clientCopy(kHeroId, nullptr);
    stats.GrantExperience(&clientCopy, 30.5f);
    stats.GrantExperience(nullptr, 30.5f);
    EXPECT_EQ(stats.totalExperience, 50.0f);

    FakeStatsUnit unit(kHeroId, &base);
    // 50 + 30.5 = 80.5 is one factor of 1.61, so the maximum rises from 30 to 33 and the parts
    // keep their ratios.
    stats.GrantExperience(&unit, 30.5f);
    EXPECT_EQ(stats.totalExperience, 80.5f);
    EXPECT_EQ(stats.spentExperience, 50.0f);
    EXPECT_EQ(stats.GetFreeExperience(), 30.5f);
    EXPECT_NEAR(base.maxHitPoints, 33.0f, 1e-4f);
    EXPECT_NEAR(stats.bodyParts[4].hitPoints, 8.25f, 1e-4f);
    EXPECT_NEAR(base.hitPoints, 33.0f - 33.0f * 0.125f * 0.5f, 1e-4f);
}

// --- Attribute raises -------------------------------------------------------

TEST_F(UnitRulesTest, RaisesNeedTheServerCopy) {
    CUnitStats stats;
    SetAttributes(stats, 25.0f);
    FakeStatsUnit clientCopy(kHeroId, nullptr);
    // A refused raise must have no side effects: bases, marks and scale are checked below to be as
    // they were.
    EXPECT_FALSE(stats.RaiseStrength(5, &clientCopy));
    EXPECT_FALSE(stats.RaiseDexterity(5, &clientCopy));
    EXPECT_FALSE(stats.RaiseIntelligence(5, &clientCopy));
    EXPECT_FALSE(stats.RaiseStrength(5, nullptr));
    EXPECT_EQ(stats.baseStrength, 25.0f);
    EXPECT_EQ(stats.baseDexterity, 25.0f);
    EXPECT_EQ(stats.baseIntelligence, 25.0f);
    EXPECT_TRUE(clientCopy.marked.empty());
    EXPECT_EQ(clientCopy.objectScale.x, 1.0f);
}

TEST_F(UnitRulesTest, RaiseStrength) {
    CUnitStats stats;
    SetAttributes(stats, 25.0f);
    stats.totalExperience = 50.0f;
    MakeBody(stats, 30.0f);
    stats.bodyParts[4].hitPoints = 7.5f;  // half of 15
    CUnitBaseRecord base;
    FakeStatsUnit unit(kHeroId, &base);
    ASSERT_TRUE(stats.RaiseStrength(5, &unit));
    EXPECT_EQ(stats.baseStrength, 30.0f);
    EXPECT_EQ(stats.strength, 30.0f);
    // 30 x 30 / 25 = 36 with the raised Strength.
    EXPECT_FLOAT_EQ(base.maxHitPoints, 36.0f);
    // The maxima were first refreshed with the Strength from before the raise
    // (the leg kept 7.5 of 15), and the recomputation only caps: 7.5 of 18.
    EXPECT_FLOAT_EQ(stats.bodyParts[4].maxHitPoints, 18.0f);
    EXPECT_EQ(stats.bodyParts[4].hitPoints, 7.5f);
    // Five points widen the figure by 0.2, that is 0.04 each, on the object and on its map object
    // alike. Only x changes for Strength.
    EXPECT_FLOAT_EQ(unit.objectScale.x, 1.2f);
    EXPECT_FLOAT_EQ(unit.mapObjectScale.x, 1.2f);
    EXPECT_EQ(unit.objectScale.y, 1.0f);
    // The two marks show that a change of scale is announced; the raise that leaves the figure
    // alone makes none.
    EXPECT_EQ(unit.marked, (std::vector<int32_t>{1, 4}));
}

TEST_F(UnitRulesTest, RaiseDexterityNarrowsNotBelowZero) {
    CUnitStats stats;
    SetAttributes(stats, 25.0f);
    stats.totalExperience = 50.0f;
    CUnitBaseRecord base;
    FakeStatsUnit unit(kHeroId, &base);
    unit.objectScale = {1.0f, 1.0f, 1.0f};
    // The two scales start apart, so the lower limit is met by one of them only.
    unit.mapObjectScale = {1.0f, 0.1f, 1.0f};
    ASSERT_TRUE(stats.RaiseDexterity(3, &unit));
    EXPECT_EQ(stats.dexterity, 28.0f);
    EXPECT_NEAR(base.maxMana, 30.0f * 28.0f / 25.0f, 1e-4f);
    // Three points take 0.2 off the height: 1 - 0.2 = 0.8, while 0.1 - 0.2 would be negative and
    // is held at 0.
    EXPECT_FLOAT_EQ(unit.objectScale.y, 0.8f);
    EXPECT_EQ(unit.mapObjectScale.y, 0.0f);
    EXPECT_EQ(unit.objectScale.x, 1.0f);
    EXPECT_EQ(unit.marked, (std::vector<int32_t>{1, 4}));
}

TEST_F(UnitRulesTest, RaiseIntelligenceLeavesTheFigure) {
    CUnitStats stats;
    SetAttributes(stats, 25.0f);
    stats.totalExperience = 50.0f;
    CUnitBaseRecord base;
    FakeStatsUnit unit(kHeroId, &base);
    ASSERT_TRUE(stats.RaiseIntelligence(2, &unit));
    EXPECT_EQ(stats.intelligence, 27.0f);
    EXPECT_TRUE(unit.marked.empty());
    EXPECT_EQ(unit.objectScale.x, 1.0f);
    EXPECT_EQ(unit.objectScale.y, 1.0f);
}

// --- Limbs, load, actions ---------------------------------------------------

TEST_F(UnitRulesTest, LimbFactors) {
    // Values other than the usual 0.5 and 0.33 show that the factors are read from the parameters.
    g_AIParameters.damageLevel1Value = 0.6f;
    g_AIParameters.damageLevel2Value = 0.2f;
    const struct {
        int32_t state;
        float hitPoints;  // of a maximum of 10
        float expected;
    } cases[] = {
        {3, 10.0f, 1.0f},  // unhurt
        {3, 5.1f, 1.0f},   // 0.51 is above DamageLevel1
        {3, 5.0f, 0.6f},   // 0.5 is not
        {3, 0.1f, 0.6f},
        {2, 0.0f, 0.2f},   // at DamageLevel2
        {2, -3.0f, 0.2f},
        {1, -50.0f, 0.2f},  // severed
        {0, 0.0f, 1.0f},    // absent parts do not count
    };
    for (const auto& c : cases) {
        CUnitStats stats;
        MakeBody(stats, 20.0f);
        stats.bodyParts[5].state = c.state;
        stats.bodyParts[5].hitPoints = c.hitPoints;
        EXPECT_FLOAT_EQ(stats.GetLegFactor(), c.expected) << c.state << " " << c.hitPoints;
        // Only the leg is hurt so far, so the arm factor must still be 1; the same injury is then
        // given to an arm.
        EXPECT_EQ(stats.GetArmFactor(), 1.0f);
        stats.bodyParts[2].state = c.state;
        stats.bodyParts[2].hitPoints = c.hitPoints;
        EXPECT_FLOAT_EQ(stats.GetArmFactor(), c.expected) << c.state << " " << c.hitPoints;
    }
}

TEST_F(UnitRulesTest, LegFactorTakesTheWorseLeg) {
    CUnitStats stats;
    MakeBody(stats, 20.0f);
    stats.bodyParts[4].hitPoints = 8.0f;
    stats.bodyParts[5].hitPoints = -1.0f;
    stats.bodyParts[5].state = CBodyPart::kDisabled;
    // The factors of the two legs are not multiplied or averaged: 8 of 10 gives 1, the disabled
    // leg gives 0.33, and the smaller one counts.
    EXPECT_NEAR(stats.GetLegFactor(), 0.33f, 1e-6f);
}

TEST_F(UnitRulesTest, MoveAbility) {
    const struct {
        float legHitPoints;  // of 10
        float load;
        bool checkLoad;
        int32_t expected;
    } cases[] = {
        {10.0f, 0.0f, true, 0},  {5.0f, 0.0f, true, 0},  {4.9f, 0.0f, true, 1},    {-50.0f, 0.0f, false, 1},
        {10.0f, 301.0f, true, 2}, {10.0f, 300.0f, true, 0}, {10.0f, 301.0f, false, 0}, {4.9f, 301.0f, true, 2},
    };
    for (const auto& c : cases) {
        CUnitStats stats;
        MakeBody(stats, 20.0f);
        stats.bodyParts[4].hitPoints = c.legHitPoints;
        stats.currentLoad = c.load;
        stats.loadLimit = 300.0f;
        EXPECT_EQ(stats.GetMoveAbility(c.checkLoad), c.expected) << c.legHitPoints << " " << c.load;
    }
}

TEST_F(UnitRulesTest, LoadActionsBackstab) {
    CUnitStats stats;
    SetAttributes(stats, 30.0f);
    MakeBody(stats, 20.0f);
    // 30 x 12 = 360, and 30 x 0.2 + 10 = 16 actions.
    EXPECT_FLOAT_EQ(stats.GetLoadLimit(), 360.0f);
    EXPECT_FLOAT_EQ(stats.GetActions(), 16.0f);
    EXPECT_FLOAT_EQ(stats.GetBackstabFactor(), 3.0f);

    SetPerk(21, 3, 50);
    SetPerk(20, 1, 25);
    SetPerk(22, 2, 50);
    // Each group has a different tier, so a lookup that ignored the tier would miss these perks.
    stats.perkTiers[21] = 3;
    stats.perkTiers[20] = 1;
    stats.perkTiers[22] = 2;
    stats.bodyParts[3].hitPoints = 2.0f;  // hurt arm
    EXPECT_FLOAT_EQ(stats.GetLoadLimit(), 540.0f);
    // The hurt arm halves the actions and the perk adds a quarter: 16 x 0.5 x 1.25 = 10.
    EXPECT_FLOAT_EQ(stats.GetActions(), 0.5f * 1.25f * 16.0f);
    // This perk is added to the factor, 3 + 0.5; multiplying would give 4.5.
    EXPECT_FLOAT_EQ(stats.GetBackstabFactor(), 3.5f);
}

TEST_F(UnitRulesTest, BodyShape) {
    const struct {
        float strength;
        float dexterity;
        float a;
        float b;
    } cases[] = {{15.0f, 15.0f, 0.3f, 0.84f}, {35.0f, 35.0f, 0.7f, 0.36f}, {25.0f, 25.0f, 0.5f, 0.6f}};
    for (const auto& c : cases) {
        CUnitStats stats;
        stats.strength = c.strength;
        stats.dexterity = c.dexterity;
        float a = 0.0f;
        float b = 0.0f;
        stats.GetBodyShape(a, b);
        EXPECT_NEAR(a, c.a, 1e-6f) << c.strength;
        EXPECT_NEAR(b, c.b, 1e-6f) << c.strength;
    }
}

// --- Body-part hit points ---------------------------------------------------

TEST_F(UnitRulesTest, CurrentHitPointsFromTheParts) {
    CUnitStats stats;
    MakeBody(stats, 20.0f);
    // An absent part costs the unit nothing although it has 0 hit points; a part that is present
    // and at 0 would cost its whole share.
    stats.bodyParts[0].state = CBodyPart::kAbsent;
    stats.bodyParts[0].hitPoints = 0.0f;
    stats.bodyParts[4].hitPoints = 5.0f;   // half: loses half its share
    stats.bodyParts[2].hitPoints = -3.0f;  // below 0: loses its whole share
    // A limb stands for an eighth of 20, which is 2.5. The leg loses half of that, and the arm all
    // of it but no more, however far below 0 it is.
    EXPECT_FLOAT_EQ(stats.GetCurrentHitPoints(20.0f), 20.0f - 1.25f - 2.5f);
    EXPECT_FLOAT_EQ(stats.GetCurrentHitPoints(40.0f), 40.0f - 2.5f - 5.0f);
}

TEST_F(UnitRulesTest, HealHitPoints) {
    const struct {
        float amount;
        float hitPoints;  // of the arm, from -1 of 10
        int32_t state;
    } cases[] = {
        {0.001f, -1.0f, 2},  // too small to heal
        {0.25f, 0.0f, 2},    // 0 is still disabled
        {0.2505f, 0.002f, 3},
        {0.5f, 1.0f, 3},
        {100.0f, 10.0f, 3},  // never above the maximum
    };
    for (const auto& c : cases) {
        CUnitStats stats;
        MakeBody(stats, 20.0f);
        stats.bodyParts[2].state = CBodyPart::kDisabled;
        stats.bodyParts[2].hitPoints = -1.0f;
        stats.bodyParts[3].state = CBodyPart::kSevered;
        stats.bodyParts[3].hitPoints = -50.0f;
        stats.HealHitPoints(20.0f, c.amount);
        EXPECT_NEAR(stats.bodyParts[2].hitPoints, c.hitPoints, 1e-5f) << c.amount;
        EXPECT_EQ(stats.bodyParts[2].state, c.state) << c.amount;
        EXPECT_EQ(stats.bodyParts[3].hitPoints, -50.0f);  // severed parts stay
        EXPECT_EQ(stats.bodyParts[3].state, CBodyPart::kSevered);
    }
}

TEST_F(UnitRulesTest, ScaleAndRescaleBodyParts) {
    CUnitStats stats;
    MakeBody(stats, 30.0f);
    stats.bodyParts[1].hitPoints = 15.0f;
    stats.bodyParts[0].state = CBodyPart::kAbsent;
    CUnitStats rescaled = stats;
    // Scaling changes the maxima and only cuts hit points that exceed them. Rescaling also carries
    // the ratio over, so 15 of 30 becomes 30 of 60.
    stats.ScaleBodyParts(60.0f);
    EXPECT_EQ(stats.bodyParts[1].maxHitPoints, 60.0f);
    EXPECT_EQ(stats.bodyParts[1].hitPoints, 15.0f);
    EXPECT_EQ(stats.bodyParts[0].maxHitPoints, 15.0f);  // absent parts keep theirs
    rescaled.RescaleBodyParts(60.0f);
    EXPECT_EQ(rescaled.bodyParts[1].hitPoints, 30.0f);
    EXPECT_EQ(rescaled.bodyParts[2].hitPoints, 30.0f);
    stats.ScaleBodyParts(10.0f);
    // Here the maximum falls below the 15 points held, so they are cut to 10.
    EXPECT_EQ(stats.bodyParts[1].hitPoints, 10.0f);
}

// A record with a torso factor of 0 or a part without a maximum (damaged
// data) gives no infinite or undefined hit points.
TEST_F(UnitRulesTest, DegenerateBodyPartsStayFinite) {
    CUnitStats stats;
    MakeBody(stats, 30.0f);
    stats.bodyParts[1].hitPointFactor = 0.0f;
    stats.bodyParts[4].hitPoints = 5.0f;
    // New maxima are measured against the torso's factor. At 0 there is nothing to divide by, so
    // both calls leave the leg as it was.
    stats.ScaleBodyParts(60.0f);
    stats.RescaleBodyParts(60.0f);
    EXPECT_EQ(stats.bodyParts[4].maxHitPoints, 15.0f);
    EXPECT_EQ(stats.bodyParts[4].hitPoints, 5.0f);

    CUnitStats noMaximum;
    MakeBody(noMaximum, 30.0f);
    noMaximum.bodyParts[0].maxHitPoints = 0.0f;
    noMaximum.bodyParts[0].hitPoints = 2.0f;
    // A part with no maximum has no ratio, so it counts as having lost nothing.
    EXPECT_FLOAT_EQ(noMaximum.GetCurrentHitPoints(30.0f), 30.0f);
    // The head gets a proper maximum again, but with no old ratio to carry over its hit points
    // stay at 2.
    noMaximum.RescaleBodyParts(60.0f);
    EXPECT_EQ(noMaximum.bodyParts[0].maxHitPoints, 30.0f);
    EXPECT_EQ(noMaximum.bodyParts[0].hitPoints, 2.0f);

    noMaximum.bodyParts[1].hitPoints = 1.0f;
    // A unit maximum of 0 would be a divisor, so nothing is healed.
    noMaximum.HealHitPoints(0.0f, 5.0f);
    EXPECT_EQ(noMaximum.bodyParts[1].hitPoints, 1.0f);
}

// --- Regeneration -----------------------------------------------------------

TEST_F(UnitRulesTest, RegenerationRunsOnEveryFifteenthCall) {
    CUnitStats stats;
    MakeBody(stats, 30.0f);
    CUnitBaseRecord base;
    base.maxHitPoints = base.hitPoints = 30.0f;
    base.maxMana = 100.0f;
    base.manaRegeneration = 0.001f;
    for (int call = 1; call <= 30; ++call) {
        // Emptying the mana each time leaves something to restore, so the result depends on the
        // counter alone.
        base.mana = 0.0f;
        const bool ran = base.Regenerate(stats, nullptr, false);
        EXPECT_EQ(ran, call % 15 == 0) << call;
        EXPECT_EQ(base.regenerationCounter, call % 15) << call;
    }
    base.mana = 100.0f;
    // One call short of the step. The step runs and resets the counter, yet returns false because
    // mana and body are full.
    base.regenerationCounter = 14;
    EXPECT_FALSE(base.Regenerate(stats, nullptr, false));  // nothing to restore
    EXPECT_EQ(base.regenerationCounter, 0);
    base.mana = 0.0f;
    // A counter outside its range does not hold up regeneration: the step runs at once. At the
    // largest integer, adding 1 first would overflow.
    base.regenerationCounter = -5;
    EXPECT_TRUE(base.Regenerate(stats, nullptr, false));
    base.mana = 0.0f;
    base.regenerationCounter = std::numeric_limits<int32_t>::max();
    EXPECT_TRUE(base.Regenerate(stats, nullptr, false));
}

TEST_F(UnitRulesTest, RegenerationOfMana) {
    SetPerk(19, 1, 50);
    const struct {
        float mana;
        bool noMana;
        uint8_t perkTier;
        float expected;
    } cases[] = {{50.0f, false, 0, 60.0f}, {50.0f, false, 1, 65.0f}, {95.0f, false, 0, 100.0f}, {50.0f, true, 0, 50.0f}};
    for (const auto& c : cases) {
        CUnitStats stats;
        stats.perkTiers[19] = c.perkTier;
        CUnitBaseRecord base;
        base.regenerationCounter = 14;
        base.maxMana = 100.0f;
        base.mana = c.mana;
        base.manaRegeneration = 0.1f;
        EXPECT_EQ(base.Regenerate(stats, nullptr, c.noMana), !c.noMana);
        EXPECT_FLOAT_EQ(base.mana, c.expected) << c.mana;
    }
}

TEST_F(UnitRulesTest, RegenerationOfHitPoints) {
    SetPerk(18, 1, 100);
    const struct {
        float effect31;
        uint8_t perkTier;
        float torso;  // torso hit points after the step, from 15 of 30
    } cases[] = {
        {0.0f, 0, 15.8f},  // 0.01 x 30 over the torso's share: +0.8
        {2.0f, 0, 16.6f},
        {-2.0f, 0, 15.8f},  // only a positive effect multiplies
        {0.0f, 1, 16.6f},
    };
    for (const auto& c : cases) {
        CUnitStats stats;
        MakeBody(stats, 30.0f);
        stats.bodyParts[1].hitPoints = 15.0f;
        stats.perkTiers[18] = c.perkTier;
        CUnitBaseRecord base;
        base.regenerationCounter = 14;
        base.maxHitPoints = 30.0f;
        base.hitPoints = stats.GetCurrentHitPoints(30.0f);
        base.hitPointRegeneration = 0.01f;
        FakeStatsUnit unit(kHeroId, &base);
        unit.effects[31] = c.effect31;
        // Mana is switched off, so the true result comes from the hit points alone.
        EXPECT_TRUE(base.Regenerate(stats, &unit, true));
        EXPECT_NEAR(stats.bodyParts[1].hitPoints, c.torso, 1e-4f) << c.effect31;
        // The base record must be brought up to date after the parts have been healed.
        EXPECT_FLOAT_EQ(base.hitPoints, stats.GetCurrentHitPoints(30.0f));
    }
}

// --- Shared rules -----------------------------------------------------------

TEST_F(UnitRulesTest, SizeFactorOfDamage) {
    FakeStatsUnit unit;
    unit.effects = {{kEffectGrow, 100.0f}};
    // Damage grows by 0.003 per point of the effect, so 100 gives 1.3, where hit points would get
    // 1.5.
    EXPECT_FLOAT_EQ(GetSizeFactor(&unit, kSizeFactorDamage), 1.3f);
    EXPECT_FLOAT_EQ(ApplySizeFactor(&unit, 10.0f), 13.0f);
    // 0.5 x 1.3 = 0.65 is raised to 1. Without a unit the value passes through unchanged.
    EXPECT_EQ(ApplySizeFactor(&unit, 0.5f), 1.0f);  // a product not above 1 gives 1
    EXPECT_EQ(ApplySizeFactor(nullptr, 7.0f), 7.0f);
    EXPECT_EQ(GetSizeFactor(nullptr, kSizeFactorHitPoints), 1.0f);
}

TEST_F(UnitRulesTest, DifficultyOnCombatValues) {
    // The huge factor of level 1 takes 1000 far beyond 32 bits. Such a conversion is undefined in
    // C++, so the product has to be limited first.
    g_AIParameters.attack = {1.0f, 1e10f, 1.5f};
    g_AIParameters.defence = {1.0f, 1.0f, 0.5f};
    const struct {
        int32_t attack;
        int32_t defence;
        int32_t exempt;
        int32_t level;
        int32_t attackOut;
        int32_t defenceOut;
    } cases[] = {
        {7, 9, 0, 2, 10, 4},       // integer part
        {-7, -9, 0, 2, -10, -4},   // towards zero
        {7, 9, 1, 2, 7, 9},        // exempt (a named unit)
        {7, 9, 0, 0, 7, 9},
        {7, 9, 0, 3, 7, 9},        // no such level
        {7, 9, 0, -1, 7, 9},
        {1000, 9, 0, 1, std::numeric_limits<int32_t>::max(), 9},
    };
    for (const auto& c : cases) {
        CCombatValues values;
        values.attack = c.attack;
        values.defence = c.defence;
        values.spread = 2.5f;
        ApplyDifficultyToCombatValues(values, c.exempt, c.level);
        EXPECT_EQ(values.attack, c.attackOut) << c.attack << " level " << c.level;
        EXPECT_EQ(values.defence, c.defenceOut) << c.defence << " level " << c.level;
        EXPECT_EQ(values.spread, 2.5f);
    }
}

TEST(LockRecord, Opens) {
    const struct {
        CLockRecord opener;
        CLockRecord lock;
        bool opens;
    } cases[] = {
        {{1, 0, 5}, {1, 0, 5}, true},     // skill level reaches the lock's
        {{1, 0, 4}, {1, 0, 5}, false},
        {{2, 0, 9}, {1, 0, 0}, false},    // no common bit
        {{8, 42, 0}, {8, 42, 99}, true},  // the key
        {{8, 41, 0}, {8, 42, 0}, false},
        {{9, 41, 5}, {9, 42, 5}, true},   // wrong key, but skill enough
        {{8, 42, 0}, {1, 42, 0}, false},
        {{4, 0, 3}, {6, 7, 3}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.opener.Opens(c.lock), c.opens) << c.opener.mask << "/" << c.lock.mask;
        EXPECT_EQ(AlwaysUsable(c.opener), 1);
    }
}

TEST(LockRecord, StreamForm) {
    CLockRecord lock{8, -42, 7};
    CMemoryStream stream;
    lock.Write(stream);
    ASSERT_EQ(stream.GetSize(), 12);
    // Mask, key and level follow each other as 32-bit integers, lowest byte first; -42 is
    // 0xFFFFFFD6.
    const uint8_t expected[12] = {8, 0, 0, 0, 0xD6, 0xFF, 0xFF, 0xFF, 7, 0, 0, 0};
    EXPECT_EQ(std::memcmp(stream.GetData(), expected, 12), 0);
    // Writing has left the position at the end, so it must go back before reading.
    stream.Seek(0);
    CLockRecord read;
    ASSERT_TRUE(read.Read(stream));
    EXPECT_EQ(read.mask, 8);
    EXPECT_EQ(read.keyId, -42);
    EXPECT_EQ(read.level, 7);

    CMemoryStream shortStream;
    // One byte is missing from the last field. The read must fail as a whole and leave the record
    // at its defaults, not take over the two fields that were complete.
    shortStream.Assign(expected, 11);
    CLockRecord untouched;
    EXPECT_FALSE(untouched.Read(shortStream));
    EXPECT_FALSE(shortStream.IsGood());
    EXPECT_EQ(untouched.mask, 1);
    EXPECT_EQ(untouched.keyId, 0);
}

TEST(DamageValues, Comparisons) {
    const CDamageValues a = {999, 5, 0, -3, 100, 0, 0, 7};
    const CDamageValues b = {-999, 2, 4, -5, 100, 0, 0, 0};
    // Only positions where the first set is larger count: 5 - 2, -3 - (-5) and 7 - 0. The values
    // are compared as signed here, and the other way round only 4 - 0 remains.
    EXPECT_EQ(SumOfExcess(a, b), 3 + 2 + 7);  // position 0 is not compared
    EXPECT_EQ(SumOfExcess(b, a), 4);
    // The -1 at position 0 would be 0xFFFF, the largest value possible, so the result of 100 shows
    // that this position is skipped.
    EXPECT_EQ(LargestDamageValue(CDamageValues{-1, 5, 0, 3, 100, 0, 0, 7}), 100);
    // -3 read as an unsigned 16-bit number is 0xFFFD and beats the 100.
    EXPECT_EQ(LargestDamageValue(a), 0xFFFD);  // read as unsigned
    EXPECT_EQ(LargestDamageValue(b), 0xFFFB);
    EXPECT_EQ(LargestDamageValue(CDamageValues{500, 0, 0, 0, 0, 0, 0, 0}), 0);
}
