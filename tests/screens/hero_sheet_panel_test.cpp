// The hero sheet: the creation form's attribute and height rules with their
// grey buttons and the points left, the hero arrows of a party of one, and
// the hints of the equipment lines.
#include "screens/hero_sheet_panel.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "inventory_test_support.h"
#include "party/party.h"

namespace {

using inventory_test::InventoryTest;

class HeroSheetTest : public InventoryTest {
protected:
    void SetUp() override {
        InventoryTest::SetUp();
        party.AddMember("hero", "Human Hero", "Hero");
        screen = OpenScreen();
        sheet = new CHeroSheetPanel(&rig->root, screen);
        screen->AddChild(sheet);
        sheet->Init(&party);
    }
    CUnitStats& Stats() { return party.Members().front().stats; }
    void SetBases(float s, float d, float i) {
        Stats().baseStrength = Stats().strength = s;
        Stats().baseDexterity = Stats().dexterity = d;
        Stats().baseIntelligence = Stats().intelligence = i;
        sheet->Redraw();
    }
    // The colour of the n-th drawn text equal to `text`.
    uint32_t Colour(const std::string& text, int n = 0) const {
        for (const auto& [drawn, colour] : sheet->GetDrawn())
            if (drawn == text && n-- == 0) return colour;
        return 0xFFFFFFFFu;
    }
    bool Drew(const std::string& text) const {
        const auto& drawn = sheet->GetDrawn();
        return std::any_of(drawn.begin(), drawn.end(), [&](const auto& d) { return d.first == text; });
    }
    // The creation buttons: minus at x 150, plus at x 170; rows 0..2 the
    // attributes, 3 the height.
    void Press(bool plus, int row) {
        static constexpr int32_t kRows[4] = {172, 187, 202, 247};
        sheet->OnLButtonDown(1, plus ? 170 : 150, kRows[row]);
        sheet->OnLButtonUp(1, 0, 0);
    }

    inventory_test::BaseScreen* screen = nullptr;
    CHeroSheetPanel* sheet = nullptr;
};

TEST_F(HeroSheetTest, CreationKeepsAttributesBetween15And35Within75Points) {
    sheet->SetLayout(CHeroSheetPanel::kCreation);
    sheet->SetHero(0, nullptr);
    SetBases(25, 25, 24);
    EXPECT_TRUE(Drew("1"));  // points left = 75 - 74
    Press(true, 0);
    EXPECT_EQ(Stats().baseStrength, 26.0f);
    EXPECT_EQ(Stats().strength, 26.0f);
    EXPECT_TRUE(Drew("0"));
    // No points left: every plus is grey and does nothing but sound.
    for (int n = 0; n < 3; ++n) EXPECT_EQ(Colour("+", n), CHeroSheetPanel::kGrey) << n;
    Press(true, 1);
    EXPECT_EQ(Stats().baseDexterity, 25.0f);
    Press(false, 0);
    EXPECT_EQ(Stats().baseStrength, 25.0f);
    EXPECT_EQ(Colour("+", 0), CHeroSheetPanel::kTextColour);

    // The bounds: minus only above 15, plus only below 35.
    SetBases(15, 35, 20);
    EXPECT_EQ(Colour("-", 0), CHeroSheetPanel::kGrey);
    EXPECT_EQ(Colour("+", 1), CHeroSheetPanel::kGrey);
    Press(false, 0);
    Press(true, 1);
    EXPECT_EQ(Stats().baseStrength, 15.0f);
    EXPECT_EQ(Stats().baseDexterity, 35.0f);
    Press(true, 2);
    EXPECT_EQ(Stats().baseIntelligence, 21.0f);
    EXPECT_TRUE(Drew("4"));

    // Height 0..100 in steps of one, kept as the member's height factor.
    party.Members().front().scale[2] = 0.7f;
    sheet->SetHero(0, nullptr);
    EXPECT_EQ(sheet->GetHeightValue(), 70);
    Press(true, 3);
    EXPECT_EQ(sheet->GetHeightValue(), 71);
    EXPECT_FLOAT_EQ(party.Members().front().scale[2], 0.71f);
    party.Members().front().scale[2] = 1.0f;
    sheet->SetHero(0, nullptr);
    EXPECT_EQ(Colour("+", 3), CHeroSheetPanel::kGrey);
    Press(true, 3);
    EXPECT_EQ(sheet->GetHeightValue(), 100);
}

TEST_F(HeroSheetTest, APartyOfOneHidesTheHeroArrows) {
    for (const size_t members : {1u, 2u}) {
        while (party.Members().size() < members) party.AddMember("second", "Human Hero", "Second");
        sheet->SetHero(0, nullptr);
        EXPECT_EQ(sheet->AreArrowsShown(), members >= 2);
        const auto& regions = sheet->GetHitRegions();
        EXPECT_EQ(regions[0]->IsEnabled(), members >= 2);
        EXPECT_EQ(regions[1]->IsEnabled(), members >= 2);
    }
}

TEST_F(HeroSheetTest, EquipmentLinesGiveTheirHints) {
    sheet->SetLayout(CHeroSheetPanel::kEquipment);
    sheet->SetHero(0, nullptr);
    struct Case {
        int32_t y;
        int32_t kind;
        const char* key;
    };
    const Case cases[] = {{187, SCampHint::kBodyPart, "hl_skull"}, {232, SCampHint::kBodyPart, "hl_legs"},
                          {337, SCampHint::kParameter, "Encumbrance"}, {367, SCampHint::kMagicSkills, "magic_skills"},
                          {307, SCampHint::kTextKey, "camp_damage"},   {150, SCampHint::kNone, ""}};
    for (const Case& c : cases) {
        SCampHint hint;
        sheet->GetHint(100, c.y, hint);
        EXPECT_EQ(hint.kind, c.kind) << c.y;
        EXPECT_EQ(hint.key, c.key) << c.y;
    }
    SCampHint legs;
    sheet->GetHint(100, 232, legs);
    EXPECT_EQ(legs.bodyPart, 4);
    EXPECT_TRUE(Drew("Encumbrance") || Drew("perk Encumbrance"));
}

} // namespace
