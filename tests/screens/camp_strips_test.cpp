// The item strips (scrolling, categories, clicks) and the slot panels over a
// hero's equipment.
#include <gtest/gtest.h>

#include "inventory_test_support.h"
#include "rpg/item.h"
#include "screens/camp_strips.h"

namespace {

using inventory_test::InventoryTest;

// Tests the item strip and the slot panels under a plain base screen that records what they
// report: activated items, clicks on empty cells and refreshes of the hero's model. The strip
// keeps a position in cells and a pending distance still to scroll; input changes the pending part
// and Step works it off, so most scrolling tests let it settle before reading the position. A step
// of 0.05 s makes two of them a tenth of a second, the pace at which a held arrow repeats. The
// slot panels take their hero from the screen, which therefore needs its member set before they
// are asked.
constexpr float kDt = 0.05f;

class StripTest : public InventoryTest {
protected:
    // The base SetUp comes first because the rig and the party it prepares are used here. The
    // strip becomes a child of the screen, and its panel code is what the screen gets with each
    // activated item.
    void SetUp() override {
        InventoryTest::SetUp();
        screen = OpenScreen();
        strip = new CInventoryPanel(&rig->root, screen);
        screen->AddChild(strip);
        strip->Init(&party, false);
        strip->SetPanelCode(kPanelInventory);
    }
    // n entries that do not stack.
    void Fill(int n) {
        for (int i = 0; i < n; ++i)
            party.AddItem(Make(party, "gem"), false, false);
    }
    // Runs until nothing is pending and no arrow is held, at most 400 steps or 20 s of strip time,
    // so a strip that never rests fails a check and does not hang. Release the arrow first, or the
    // loop runs to its limit.
    void Settle() {
        for (int i = 0; i < 400 && (strip->GetPending() != 0.0f || strip->GetHeldArrow() != 0); ++i)
            strip->Step(kDt);
    }
    // Where the strip will come to rest. The position glides between cells, while this sum moves
    // by whole cells and can be checked in mid-scroll.
    float Target() const { return strip->GetPosition() + strip->GetPending(); }

    inventory_test::BaseScreen* screen = nullptr;
    CInventoryPanel* strip = nullptr;
};

TEST_F(StripTest, AHeldRightArrowStepsOnceAtOnceThenEveryTenthOfASecondAndStopsAtTheLastPage) {
    Fill(20);
    strip->Step(kDt);
    EXPECT_EQ(strip->GetShownCount(), 20);
    strip->OnLButtonDown(1, 760, 550);
    EXPECT_EQ(strip->GetHeldArrow(), 2);
    EXPECT_TRUE(rig->sound.Played("buttons\\camp\\scroll.wav"));
    // The press alone does not scroll; the first cell is added by the next Step, and the one after
    // it adds nothing yet.
    strip->Step(kDt);
    EXPECT_FLOAT_EQ(Target(), 1.0f);
    strip->Step(kDt);
    EXPECT_FLOAT_EQ(Target(), 1.0f);
    strip->Step(kDt); // 0.101 s held beyond the first step
    EXPECT_NEAR(Target(), 2.0f, 1e-4f);
    // 60 steps are 3 s, enough for about 30 cells at ten a second, so the strip must stop by
    // itself at the last page. That page starts at 13: 20 entries less the 7 cells in view.
    for (int i = 0; i < 60; ++i)
        strip->Step(kDt);
    strip->OnLButtonUp(1, 760, 550);
    EXPECT_EQ(strip->GetHeldArrow(), 0);
    Settle();
    EXPECT_EQ(strip->GetPosition(), 13.0f);
    EXPECT_EQ(strip->GetPending(), 0.0f);
    EXPECT_EQ(strip->GetVelocity(), 0.0f);
}

TEST_F(StripTest, ReleasingTheArrowEndsOnAWholeCell) {
    Fill(20);
    strip->OnLButtonDown(1, 760, 550);
    // Five steps are 0.25 s: one cell at once and at least one more after a tenth, hence the lower
    // bound of 2.
    for (int i = 0; i < 5; ++i)
        strip->Step(kDt);
    strip->OnLButtonUp(1, 760, 550);
    Settle();
    const float p = strip->GetPosition();
    // The cast drops any fraction, so the two sides agree only when the strip rests on a whole
    // cell.
    EXPECT_EQ(p, static_cast<float>(static_cast<int>(p)));
    EXPECT_GE(p, 2.0f);
}

TEST_F(StripTest, AWheelNotchScrollsOneCellAndHalfANotchNone) {
    Fill(20);
    strip->Step(kDt);
    struct Case {
        int32_t delta;
        int32_t x, y;
        float pending;
    };
    // A notch is 120: half of one gives 0 cells and -240 gives -2. The last row is a full notch at
    // x = 10, outside the item area, and is ignored.
    for (const Case& c :
         {Case{120, 300, 550, 1.0f}, Case{60, 300, 550, 0.0f}, Case{-240, 300, 550, -2.0f}, Case{120, 10, 550, 0.0f}}) {
        // Each row starts afresh at cell 5, with room on both sides so that -2 is not cut short.
        // The cell still pending from the first row must be gone before the second can expect 0.
        strip->SetPosition(5.0f);
        strip->SelectCategory(strip->GetCategory());
        strip->OnMouseWheel(0, c.delta, c.x, c.y);
        EXPECT_EQ(strip->GetPending(), c.pending) << c.delta << " at " << c.x;
    }
}

TEST_F(StripTest, ShiftWithAnArrowJumpsToTheFirstOrTheLastPage) {
    Fill(20);
    strip->SetPosition(6.0f);
    Shift(true);
    // The jump is immediate: the position is 0 without a Step, and no arrow counts as held, so
    // nothing repeats afterwards.
    strip->OnLButtonDown(1, 40, 550);
    EXPECT_EQ(strip->GetPosition(), 0.0f);
    EXPECT_EQ(strip->GetHeldArrow(), 0);
    strip->OnLButtonDown(1, 760, 550);
    strip->Step(kDt);
    Shift(false);
    EXPECT_EQ(strip->GetPosition(), 13.0f);
}

TEST_F(StripTest, AShortListCannotScroll) {
    Fill(5);
    // Three notches ask for three cells, but five entries fit into the seven in view, so the only
    // page starts at 0.
    strip->OnMouseWheel(0, 360, 300, 550);
    Settle();
    EXPECT_EQ(strip->GetPosition(), 0.0f);
}

TEST_F(StripTest, CategoriesByScheme) {
    struct Case {
        const char* text;
        int32_t party, spellWares, itemWares;
    };
    // The columns follow the scheme numbers 0, 1 and 2 used in the loop below. One item sorts
    // differently under each: a recipe is in 1 for the party, 0 among spell wares and 5 among item
    // wares.
    for (const Case& c :
         {Case{"instruction", 0, 5, 0}, Case{"material.iron", 0, 5, 4}, Case{"recipe", 1, 0, 5},
          Case{"runestone", 1, 3, 5}, Case{"sword.iron", 2, 5, 5}, Case{"potion", 2, 5, 3}, Case{"gem", 3, 5, 5},
          Case{"amulet", 4, 5, 5}, Case{"plan", 0, 5, 2}, Case{"shape", 0, 5, 3}}) {
        CItem* item = Make(party, c.text);
        int32_t got[3];
        for (int32_t scheme = 0; scheme < 3; ++scheme) {
            strip->SetCategoryScheme(scheme);
            got[scheme] = strip->GetCategory(item);
        }
        EXPECT_EQ(got[0], c.party) << c.text;
        EXPECT_EQ(got[1], c.spellWares) << c.text;
        EXPECT_EQ(got[2], c.itemWares) << c.text;
    }
}

TEST_F(StripTest, ThePartysLastCategoryListsEveryItem) {
    for (const char* text : {"gem", "amulet", "sword.iron", "recipe"})
        Add(party, text);
    strip->Rebuild();
    // No category has been chosen yet and all four items are listed, so the strip starts in the
    // category that shows everything.
    EXPECT_EQ(strip->GetShownCount(), 4);
    strip->SelectCategory(2);
    // The shown list is rebuilt after the choice, so the count below is that of the new category.
    strip->Rebuild();
    ASSERT_EQ(strip->GetShownCount(), 1);
    EXPECT_EQ(strip->GetShown()[0]->GetTypeTag(), kTagWeapon);
    strip->OnLButtonDown(1, 785, 580); // the last category button
    EXPECT_EQ(strip->GetCategory(), 5);
    EXPECT_TRUE(rig->sound.Played("buttons\\camp\\mode.wav"));
}

TEST_F(StripTest, ShowingAnItemSwitchesToItsCategoryOnlyWithSwitchFilters) {
    Fill(10);
    CItem* sword = Add(party, "sword.iron");
    strip->SetCategoryScheme(CInventoryPanel::kPartyScheme);
    strip->SelectCategory(3);
    // With the setting off the strip stays in category 3, even though the sword is not listed
    // there.
    services.settings["SwitchFilters"] = 0.0f;
    strip->ShowItem(sword);
    EXPECT_EQ(strip->GetCategory(), 3);
    services.settings["SwitchFilters"] = 1.0f;
    strip->ShowItem(sword);
    EXPECT_EQ(strip->GetCategory(), 2);
    // In the last category the strip scrolls to the item instead.
    strip->SelectCategory(5);
    strip->ShowItem(sword);
    EXPECT_EQ(strip->GetCategory(), 5);
    // Ten gems and the sword make 11 entries, so the last page starts at 11 - 7 = 4. The sword at
    // index 10 is then in the seventh cell.
    EXPECT_EQ(strip->GetPosition(), 4.0f);
}

TEST_F(StripTest, TheItemAreaReportsItsHelpCodeAndTheEntryUnderThePointer) {
    Fill(3);
    for (auto [code, help] :
         {std::pair{kPanelInventory, 22}, std::pair{kPanelTraderSpells, 24}, std::pair{kPanelTraderItems, 23}}) {
        strip->SetPanelCode(code);
        int32_t got = -1;
        // Cells are 100 pixels wide: x = 60 falls on entry 0 and 160 on entry 1. At 560 there is
        // no entry, yet the help code is still reported, which lets the screen explain an empty
        // part of the strip.
        EXPECT_EQ(strip->HitTest(160, 550, got), party.Inventory()[1]);
        EXPECT_EQ(got, help);
        EXPECT_EQ(strip->HitTest(560, 550, got), nullptr);
        EXPECT_EQ(got, help);
    }
    strip->SetPanelCode(kPanelInventory);
    strip->OnLButtonDown(1, 60, 550);
    ASSERT_EQ(screen->activated.size(), 1u);
    EXPECT_EQ(screen->activated[0], std::make_pair(party.Inventory()[0], int32_t{kPanelInventory}));
    // A hidden strip hits nothing, even at the spot that has just activated an entry.
    strip->SetVisible(false, false);
    int32_t help = -1;
    EXPECT_EQ(strip->HitTest(60, 550, help), nullptr);
}

class SlotsTest : public InventoryTest {
protected:
    // The items added here join the equipment the hero already comes with: the spell found in the
    // last test is not added here. The null check guards the calls after it, and a fatal failure
    // in SetUp keeps the test body from running.
    void SetUp() override {
        InventoryTest::SetUp();
        screen = OpenScreen();
        member = party.AddMember("Hero", "Human Hero", "Hero");
        ASSERT_NE(member, nullptr);
        member->AddWeapon(Make(party, "bow.iron"));
        member->AddQuickItem(Make(party, "potion"));
        member->AddQuickItem(Make(party, "wand"));
        member->AddArmor(Make(party, "boots.iron"));
        screen->member = member;
    }
    inventory_test::BaseScreen* screen = nullptr;
    CPartyMember* member = nullptr;
};

TEST_F(SlotsTest, SlotsReportWeaponsQuickItemsAndArmourPlaces) {
    auto* slots = new CCampSlotsPanel(&rig->root, screen);
    screen->AddChild(slots);
    slots->Init(true);
    struct Case {
        int32_t x, y;
        int32_t help;
        CItem* item;
    };
    // Weapons fill from the left, so x = 50 is the first, while quick items fill from the right,
    // with the first at 750 and the second at 650. An empty slot gives no item but still its help
    // code; a point outside every slot gives 0.
    for (const Case& c :
         {Case{50, 50, 2, member->weapons[0]}, Case{150, 50, 2, member->weapons[1]}, Case{350, 50, 2, nullptr},
          Case{750, 50, 3, member->quickItems[0]}, Case{650, 50, 3, member->quickItems[1]}, Case{450, 50, 3, nullptr},
          Case{250, 150, 4, member->armor[0]}, Case{550, 450, 9, member->armor[1]}, Case{250, 300, 5, nullptr},
          Case{550, 250, 10, nullptr}, Case{400, 250, 0, nullptr}}) {
        // Starts at a value no row expects, so a HitTest that leaves it unset fails the check.
        int32_t help = -1;
        EXPECT_EQ(slots->HitTest(c.x, c.y, help), c.item) << c.x << "," << c.y;
        EXPECT_EQ(help, c.help) << c.x << "," << c.y;
    }
    // A right click on the second weapon makes it the active one and has the screen refresh the
    // hero's model once.
    slots->OnRButtonDown(1, 150, 50);
    EXPECT_EQ(member->currentWeapon, 1);
    EXPECT_EQ(screen->heroModelRefreshes, 1);
    EXPECT_TRUE(rig->sound.Played("buttons\\camp\\change.wav"));
    slots->MarkQuickItem(member->quickItems[1]);
    EXPECT_EQ(slots->GetMarkedQuickItem(), 1);
    // Null stands for no weapon in hand and sets the index to -1.
    slots->SetActiveWeapon(nullptr);
    EXPECT_EQ(member->currentWeapon, -1);
}

TEST_F(SlotsTest, SpellCellsReportTheHerosSpells) {
    auto* spells = new CCampPanel6(&rig->root, screen);
    screen->AddChild(spells);
    spells->Init(false);
    ASSERT_EQ(member->spells.size(), 1u);
    int32_t help = -1;
    EXPECT_EQ(spells->HitTest(50, 550, help), member->spells[0]);
    EXPECT_EQ(help, 1);
    EXPECT_EQ(spells->HitTest(150, 550, help), nullptr);
    EXPECT_EQ(help, 1);
    // A click on a cell without a spell is reported to the screen with the cell's index, here 1
    // for the second cell, and the equipment panel's code.
    spells->OnLButtonDown(1, 150, 550);
    ASSERT_EQ(screen->emptyClicks.size(), 1u);
    EXPECT_EQ(screen->emptyClicks[0], std::make_pair(1, int32_t{kPanelEquipment}));
    spells->MarkSpell(member->spells[0]);
    EXPECT_EQ(spells->GetMarkedSpell(), 0);
}

} // namespace
