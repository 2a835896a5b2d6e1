// The skills and perks panel: amounts as written, buying skills, science and
// perk tiers with experience, the rows it lists, and reverting to the
// snapshot.
#include "screens/skills_panel.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "inventory_test_support.h"
#include "party/party.h"
#include "rpg/perk_database.h"

namespace {

using inventory_test::InventoryTest;

TEST(SkillsAmount, IsWrittenInThousandsAndMillions) {
    // Amounts are cut, not rounded: 999999 gives "999k". A decimal shows for 1500 but not for
    // 25000. The negative amount is expected to read like the largest 32-bit number, 2147483647,
    // which cuts to "2.1g".
    const std::pair<int32_t, const char*> cases[] = {
        {0, "0"},       {999, "999"},        {1500, "1.5k"},      {25000, "25k"},  {999999, "999k"},
        {3200000, "3.2m"}, {45000000, "45m"}, {1500000000, "1.5g"}, {-5, "2.1g"}};
    for (const auto& [n, text] : cases) EXPECT_EQ(CSkillsPanel::FormatAmount(n), text) << n;
}

// Prepares perks, hero and experience before the panel is made, because SetHero takes up the hero
// as he stands. A test that edits the stats afterwards calls SetHero again so that the panel sees
// them.
class SkillsPanelTest : public InventoryTest {
protected:
    void SetUp() override {
        InventoryTest::SetUp();
        // Two perk groups of three tiers, neither excluding the other.
        CPerkDatabase& perks = GetPerkDatabase();
        // Makes the records tough1 to tough3 and quick1 to quick3, with price levels 2, 4 and 6.
        // The tiers of a group share a text key and an exclusion class, and the two groups have
        // different classes.
        for (int32_t g = 0; g < 2; ++g)
            for (int32_t t = 1; t <= 3; ++t) {
                CPerkRecord perk;
                perk.name = std::string(g == 0 ? "tough" : "quick") + std::to_string(t);
                perk.textKey = g == 0 ? "tough" : "quick";
                perk.priceLevel = 2 * t;
                perk.available = 1;
                perk.exclusionClass = g + 1;
                perks.Perks().push_back(perk);
            }
        party.AddMember("hero", "Human Hero", "Hero");
        // Enough experience that price refuses nothing, except in the test that lowers it on
        // purpose.
        Stats().totalExperience = 1.0e6f;
        Stats().spentExperience = 0.0f;
        Stats().pendingExperience = 0.0f;
        // Every part is wounded to 4 of 10 points, so a change of the maximum that failed to keep
        // the hero's proportion of health would show in Fraction.
        for (CBodyPart& part : Stats().bodyParts) {
            part.state = CBodyPart::kWhole;
            part.maxHitPoints = 10.0f;
            part.hitPoints = 4.0f;
            part.share = 1.0f / kBodyPartCount;
        }
        screen = OpenScreen();
        panel = new CSkillsPanel(&rig->root, screen);
        screen->AddChild(panel);
        panel->Init(&party);
        panel->SetHero(0);
    }
    CUnitStats& Stats() { return party.Members().front().stats; }
    // Sends press and release to the panel itself at the same point, not through the rig's active
    // screen.
    void Click(int32_t x, int32_t y) {
        panel->OnLButtonDown(1, x, y);
        panel->OnLButtonUp(1, x, y);
    }
    // Current health as a part of the maximum, or 0 when there is no maximum to divide by.
    float Fraction() {
        const float maximum = Stats().GetMaxHitPoints();
        return maximum > 0.0f ? Stats().GetCurrentHitPoints(maximum) / maximum : 0.0f;
    }

    inventory_test::BaseScreen* screen = nullptr;
    CSkillsPanel* panel = nullptr;
};

TEST_F(SkillsPanelTest, BuyingSpendsExperienceAndCancelRestoresEverything) {
    const float fraction = Fraction();
    // Taken before any purchase, as the figure that both the revert and the commit below are
    // measured against.
    const int32_t left = panel->GetFreeExperience();
    const int32_t meleePrice = panel->GetSkills()[0].price;
    ASSERT_GT(meleePrice, 0);
    Click(300, 142);  // melee
    Click(300, 172);  // science
    // Six perk records give two rows: a group is offered once, not once for each tier.
    ASSERT_EQ(panel->GetLearnable().size(), 2u);
    Click(500, 142);  // learn the first tier of "tough"
    ASSERT_EQ(panel->GetLearned().size(), 1u);
    EXPECT_EQ(panel->GetLearned()[0].nextName, "tough2");
    // The learned row now offers "tough2", so this click raises the same perk, and its tier
    // becomes 2 below.
    Click(300, 337);  // its second tier
    EXPECT_EQ(Stats().skills[0], 1);
    EXPECT_EQ(Stats().craftSkills[0], 1);
    EXPECT_EQ(Stats().perkTiers[0], 2);
    EXPECT_TRUE(panel->HasChanges());
    // Spending started at 0, so what was spent since the snapshot equals the hero's whole spent
    // experience.
    EXPECT_EQ(panel->GetSpentNow(), static_cast<int32_t>(Stats().spentExperience));
    EXPECT_EQ(panel->GetFreeExperience(), left - panel->GetSpentNow());
    EXPECT_EQ(panel->GetExperienceLeft(), left);  // as of the last confirmation
    EXPECT_NE(std::find(panel->GetLines().begin(), panel->GetLines().end(), "tough (perk_level2)"),
              panel->GetLines().end());

    // False as the first argument goes back to the snapshot: skills, perk tiers and spent
    // experience all return to 0, and health to its old proportion.
    panel->CommitOrRevert(false, false);
    EXPECT_EQ(Stats().skills[0], 0);
    EXPECT_EQ(Stats().craftSkills[0], 0);
    EXPECT_EQ(Stats().perkTiers[0], 0);
    EXPECT_EQ(Stats().spentExperience, 0.0f);
    EXPECT_FALSE(panel->HasChanges());
    EXPECT_FLOAT_EQ(Fraction(), fraction);
    EXPECT_EQ(panel->GetFreeExperience(), left);

    // Committed spending stays.
    Click(300, 142);
    panel->CommitOrRevert(true, false);
    // The commit before this took a new snapshot, so this revert has nothing to undo: the skill
    // stays at 1 and the melee price stays spent.
    panel->CommitOrRevert(false, true);
    EXPECT_EQ(Stats().skills[0], 1);
    EXPECT_EQ(panel->GetExperienceLeft(), left - meleePrice);
}

TEST_F(SkillsPanelTest, ALevelOfAHundredShowsNoPriceAndCannotBeRaised) {
    Stats().skills[0] = 100;
    Stats().skills[1] = 99;
    // Reads the levels just written into the stats; 100 and 99 stand on either side of the limit.
    panel->SetHero(0);
    const std::vector<std::string> lines = panel->GetLines();
    // The lines form one flat list in which a skill's name is followed by its level and then its
    // price. Where the price is left out, the next skill's name stands two places after the first.
    const auto at = std::find(lines.begin(), lines.end(), panel->GetSkills()[0].displayName);
    ASSERT_NE(at, lines.end());
    ASSERT_NE(at + 1, lines.end());
    EXPECT_EQ(*(at + 1), "100");
    EXPECT_EQ(*(at + 2), panel->GetSkills()[1].displayName);  // no price after the level
    const int32_t marks = panel->GetBuyMarkCount();
    Click(300, 142);
    EXPECT_EQ(Stats().skills[0], 100);
    EXPECT_FALSE(panel->HasChanges());
    // Skill rows are 15 apart, so this is the second skill. It may still go from 99 to 100, and on
    // reaching the limit it loses its buy mark, leaving one fewer.
    Click(300, 157);
    EXPECT_EQ(Stats().skills[1], 100);
    EXPECT_EQ(panel->GetBuyMarkCount(), marks - 1);
}

TEST_F(SkillsPanelTest, TooLittleExperienceRefusesTheStep) {
    // One point short of the price, the closest case that must still be refused.
    Stats().totalExperience = static_cast<float>(panel->GetSkills()[0].price - 1);
    panel->SetHero(0);
    Click(300, 142);
    EXPECT_EQ(Stats().skills[0], 0);
    EXPECT_FALSE(panel->HasChanges());
}

} // namespace
