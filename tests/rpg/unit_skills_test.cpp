// Skills, perk prices, perk requirements and learning, script raises.
#include <gtest/gtest.h>

#include "rpg/perk_database.h"
#include "rpg/unit_base_record.h"
#include "rpg/unit_rules.h"
#include "rpg/unit_stats.h"
#include "unit_stats_fakes.h"

namespace {

// Checks CUnitStats against a global perk table and fake units: skill and perk prices, effective
// skill values, the conditions for learning a perk, and raises made by script. Tests first fill
// the table through Perk or SetPerk, then set the raw skills and tiers of a fresh CUnitStats, and
// last compare results with hand-computed numbers. The table and g_AIParameters are shared state,
// so whatever a result depends on must be written before the call that reads it.
class UnitSkillsTest : public UnitRulesTest {
protected:
    // A perk at group g tier t with a price level and a name.
    // The table is given its full size at once, so references stay valid.
    static CPerkRecord& Perk(int32_t group, int32_t tier, const std::string& name, int32_t priceLevel) {
        SetPerk(CPerkDatabase::kGroupCount - 1, CPerkDatabase::kTierCount, 0);
        SetPerk(group, tier, 0);
        // Tiers count from 1 and groups from 0, three records to a group, so group 16 tier 2 lands
        // at 3 * 16 + 2 - 1 = 49.
        CPerkRecord& perk = GetPerkDatabase().Perks()[static_cast<size_t>(3 * group + tier - 1)];
        perk.name = name;
        perk.priceLevel = priceLevel;
        // CanLearnPerk refuses a perk whose available is 0, so the helper turns it on and a test
        // clears it when it wants that refusal.
        perk.available = 1;
        return perk;
    }
};

// The price is signed: raising 0 to 5 costs 30, the reverse gives -30, and equal levels cost
// nothing.
TEST_F(UnitSkillsTest, SkillPriceFollowsTheCostCurve) {
    EXPECT_EQ(GetSkillPrice(0, 5), 30);
    EXPECT_EQ(GetSkillPrice(5, 5), 0);
    EXPECT_EQ(GetSkillPrice(5, 0), -30);
}

TEST_F(UnitSkillsTest, PerkPricesKeepOneOrTwoSignificantDigits) {
    // Tier 2 of group 0: previous tier price level 0, own 5 gives 30 before
    // rounding; the learned tiers raise it by powers of "Perk Power Base".
    Perk(0, 1, "first", 0);
    const CPerkRecord& second = Perk(0, 2, "second", 5);
    struct Case {
        float powerBase;
        uint8_t learned;
        int32_t price;
    };
    // With a base price of 30, 30 * 2^2 = 120 stays as it is, 30 * 2^4 = 480 becomes 500, and 30 *
    // 1.25 = 37.5 becomes 38. A learned count of 0 leaves 30 whatever the base.
    for (const Case& c : {Case{2.0f, 2, 120}, Case{2.0f, 4, 500}, Case{1.25f, 0, 30}, Case{1.25f, 1, 38},
                          Case{2.0f, 0, 30}}) {
        g_AIParameters.perkPowerBase = c.powerBase;
        CUnitStats stats;
        stats.reservedTiers[0] = c.learned;
        // The cast makes a failure print the count as a number, since a uint8_t would be streamed
        // as a character.
        EXPECT_EQ(stats.GetPerkCost(&second), c.price) << c.powerBase << " " << int(c.learned);
    }
}

TEST_F(UnitSkillsTest, GroupAndTierAddressThePerkTable) {
    Perk(16, 2, "tough", 1).percentage = 25;
    EXPECT_EQ(GetPerkDatabase().GetPerkIndex(GetPerkDatabase().GetGroupPerk(16, 2)), 49);
    CUnitStats stats;
    stats.perkTiers[16] = 2;
    EXPECT_EQ(stats.GetPerkValue(16), 25.0f);
}

TEST_F(UnitSkillsTest, MagicSchoolsMapToTheirSkillAndPerk) {
    SetPerk(12, 1, 40);  // school 5, also reached by 6 and 7
    SetPerk(10, 1, 30);  // school 3, also reached by 4
    CUnitStats stats;
    stats.intelligence = 30.0f;
    stats.skills[3] = 1;
    stats.skills[4] = 2;
    stats.skills[5] = 3;
    stats.perkTiers[12] = 1;
    stats.perkTiers[10] = 1;
    EXPECT_EQ(stats.GetSkill(0), 1.0f + 5.0f);
    // Skill 4 gives 2, the perk of group 10 gives 30 and intelligence 30 gives 5, so 37. School 0
    // has no perk set here and gets just 1 + 5.
    EXPECT_EQ(stats.GetSkill(4), 2.0f + 30.0f + 5.0f);
    EXPECT_EQ(stats.GetSkill(6), 3.0f + 40.0f + 5.0f);
    EXPECT_EQ(stats.GetSkill(7), 3.0f + 40.0f + 5.0f);
}

TEST_F(UnitSkillsTest, WeaponSkillOfHeroesAddsAttributeAndWeapon) {
    GetPerkDatabase().Skills().resize(2);
    // The skill record names the attribute that heroes add, so strength 40 brings the 15 expected
    // below.
    GetPerkDatabase().Skills()[0].parameters = {"strength"};
    SetPerk(2, 1, 10);
    CUnitStats stats;
    stats.strength = 40.0f;
    stats.skills[0] = 6;
    stats.perkTiers[2] = 1;
    FakeStatsUnit monster(5);
    FakeStatsUnit hero(kHeroId);
    EXPECT_EQ(stats.GetWeaponSkill(2, &monster), 16.0f);
    EXPECT_EQ(stats.GetWeaponSkill(2, &hero), 10.0f + 6.0f + 15.0f);
    EXPECT_EQ(stats.GetWeaponSkill(8, &monster), 6.0f);
    EXPECT_EQ(stats.GetWeaponSkill(8, &hero), 21.0f);
    // Weapon 7 yields 0 even for a hero, so the strength bonus is not added on its own.
    EXPECT_EQ(stats.GetWeaponSkill(7, &hero), 0.0f);
}

TEST_F(UnitSkillsTest, PerkRequirements) {
    CPerkRecord& base = Perk(3, 1, "aim", 1);
    CPerkRecord& next = Perk(3, 2, "steady aim", 2);
    // The requirement is given by perk name, so it must match the name passed for tier 1.
    next.requiredPerk = "aim";
    CPerkRecord& skilled = Perk(4, 1, "skilled", 1);
    skilled.requiredSkill = "archery";
    // The position picks the entry of stats.skills to compare, here skills[1]; reaching exactly
    // level 5 is enough.
    skilled.requiredSkillPosition = 1;
    skilled.requiredSkillLevel = 5;
    skilled.exclusionClass = 9;
    CPerkRecord& rival = Perk(5, 1, "rival", 1);
    rival.exclusionClass = 9;
    const CPerkDatabase& perks = GetPerkDatabase();

    CUnitStats stats;
    EXPECT_TRUE(stats.CanLearnPerk(perks, &base));
    EXPECT_FALSE(stats.CanLearnPerk(perks, &next)) << "needs tier 1 first";
    stats.perkTiers[3] = 1;
    EXPECT_FALSE(stats.CanLearnPerk(perks, &base)) << "already learned";
    EXPECT_TRUE(stats.CanLearnPerk(perks, &next));
    EXPECT_FALSE(stats.CanLearnPerk(perks, &skilled)) << "archery 0 below 5";
    stats.skills[1] = 5;
    EXPECT_TRUE(stats.CanLearnPerk(perks, &skilled));
    stats.perkTiers[5] = 1;
    EXPECT_FALSE(stats.CanLearnPerk(perks, &skilled)) << "a learned perk of the same exclusion class";
    base.available = 0;
    // Without forgetting the tier, the refusal could come from the perk being already learned
    // instead of from available.
    stats.perkTiers[3] = 0;
    EXPECT_FALSE(stats.CanLearnPerk(perks, &base));
}

TEST_F(UnitSkillsTest, LearningSetsTheTierOnlyUpwards) {
    const CPerkRecord& first = Perk(20, 1, "one", 1);
    const CPerkRecord& third = Perk(20, 3, "three", 3);
    CUnitStats stats;
    // LearnPerk goes straight from tier 0 to 3 without asking for the tiers between.
    stats.LearnPerk(GetPerkDatabase(), &third);
    EXPECT_EQ(stats.perkTiers[20], 3);
    stats.LearnPerk(GetPerkDatabase(), &first);
    EXPECT_EQ(stats.perkTiers[20], 3);
}

TEST_F(UnitSkillsTest, ScriptRaisesPayInExperienceOnTheServerCopyOnly) {
    CUnitBaseRecord base;
    FakeStatsUnit server(kHeroId, &base);
    // The two fakes differ only in the base record, and the one with a null record has its raise
    // refused.
    FakeStatsUnit client(kHeroId, nullptr);
    CUnitStats stats;
    SetAttributes(stats, 25.0f);
    MakeBody(stats, 100.0f);
    stats.totalExperience = 1000.0f;
    stats.spentExperience = 1000.0f;
    EXPECT_FALSE(stats.RaiseSkill(0, 5, &client));
    EXPECT_FALSE(stats.RaiseSkill(8, 5, &server));
    ASSERT_TRUE(stats.RaiseSkill(0, 5, &server));
    EXPECT_EQ(stats.skills[0], 5);
    // Both totals grow by the price of 0 to 5, which is 30, so their difference stays 0. The exact
    // sums also show that the two refused raises charged nothing.
    EXPECT_EQ(stats.totalExperience, 1030.0f);
    EXPECT_EQ(stats.spentExperience, 1030.0f);
    // The byte wraps; the price is that of the unwrapped levels.
    stats.skills[1] = 250;
    ASSERT_TRUE(stats.RaiseCraftSkill(0, 0, &server));
    ASSERT_TRUE(stats.RaiseSkill(1, 10, &server));
    // The second argument is an amount to add, not a target: 250 + 10 = 260, and 260 - 256 = 4.
    EXPECT_EQ(stats.skills[1], 4);
}

} // namespace
