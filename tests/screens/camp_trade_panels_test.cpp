// The trade, repair and constructor panels: what each cell reports, and
// which cells the constructors' invitation frame lights.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "inventory_test_support.h"
#include "rpg/item.h"
#include "screens/camp_trade_panels.h"

namespace {

using inventory_test::InventoryTest;

// Each test starts on a freshly opened screen and builds its panels on it with Make; the tests
// stock party and other through Add, so the cells' contents follow the order of those calls.
class TradePanelsTest : public InventoryTest {
protected:
    void SetUp() override {
        InventoryTest::SetUp();
        screen = OpenScreen();
    }
    template <class Panel>
    Panel* Make() {
        auto* panel = new Panel(&rig->root, screen);
        screen->AddChild(panel);
        return panel;
    }
    // The centre of cell n of the 4 x 4 grid.
    static std::pair<int32_t, int32_t> Cell(int32_t n) { return {250 + 100 * (n % 4), 150 + 100 * (n / 4)}; }

    inventory_test::BaseScreen* screen = nullptr;
};

TEST_F(TradePanelsTest, TradeCellsReportBuyAndSellEntriesWithTheirHelpCodes) {
    for (const char* text : {"gem", "amulet", "sword.iron", "bow.iron", "helm.iron", "potion", "wand"})
        Add(party, text);
    Add(other, "boots.iron");
    Add(other, "potion", 2);
    struct Case {
        bool spells, noPrices;
        int32_t buyHelp, sellHelp, buyKind, sellKind;
    };
    // The spells flag changes both the help codes and the price kinds, while noPrices changes the
    // help codes alone and keeps kinds 4 and 5.
    for (const Case& c :
         {Case{false, false, 11, 12, 4, 5}, Case{true, false, 17, 18, 0, 1}, Case{false, true, 28, 29, 4, 5}}) {
        auto* trade = Make<CTradePanel>();
        trade->Init(&party, &other, c.spells, c.noPrices);
        EXPECT_EQ(trade->GetBuyPriceKind(), c.buyKind);
        EXPECT_EQ(trade->GetSellPriceKind(), c.sellKind);
        for (int32_t n = 0; n < 16; ++n) {
            const auto [x, y] = Cell(n);
            // Starting at -1 makes a HitTest that leaves help unwritten fail the check below.
            int32_t help = -1;
            CItem* item = trade->HitTest(x, y, help);
            // The upper two rows, cells 0 to 7, belong to the party and the lower two to the other
            // side. Seven party entries leave cell 7 empty, and the two potions share one cell, so
            // the other side fills only 8 and 9.
            CItem* want = n < 7              ? party.Inventory()[size_t(n)]
                          : n >= 8 && n < 10 ? other.Inventory()[size_t(n - 8)]
                                             : nullptr;
            EXPECT_EQ(item, want) << n;
            // Empty cells still report their side's code: cell 7 gives buyHelp and cell 10 gives
            // sellHelp, both with a null item.
            EXPECT_EQ(help, n < 8 ? c.buyHelp : c.sellHelp) << n;
        }
        // The same point, cell 0, found the gem a moment ago; hidden, the panel must report no
        // item there.
        trade->SetVisible(false, false);
        int32_t help = -1;
        EXPECT_EQ(trade->HitTest(250, 150, help), nullptr);
    }
}

TEST_F(TradePanelsTest, RepairCellsReportTheirEntries) {
    Add(party, "sword.iron");
    Add(party, "helm.iron");
    auto* repair = Make<CRepairPanel>();
    repair->Init(&party);
    EXPECT_EQ(repair->GetPanelCode(), kPanelRepair);
    int32_t help = -1;
    EXPECT_EQ(repair->HitTest(350, 150, help), party.Inventory()[1]);
    EXPECT_EQ(help, 25);
    EXPECT_EQ(repair->HitTest(550, 450, help), nullptr);
    EXPECT_EQ(help, 25);
    // A point left of the grid must reset help to 0 instead of keeping the 25 from the call
    // before.
    EXPECT_EQ(repair->HitTest(100, 450, help), nullptr);
    EXPECT_EQ(help, 0);
    // A press on cell 0 passes the item on to the screen together with the panel's code, which
    // tells the screen where it came from.
    repair->OnLButtonDown(1, 250, 150);
    ASSERT_EQ(screen->activated.size(), 1u);
    EXPECT_EQ(screen->activated[0], std::make_pair(party.Inventory()[0], int32_t{kPanelRepair}));
}

TEST_F(TradePanelsTest, SpellConstructorCells) {
    CItem* recipe = Add(party, "recipe");
    CItem* rune = Add(party, "runestone");
    auto* constructor = Make<CSpellConstrPanel>();
    constructor->Init(&party);
    EXPECT_EQ(constructor->GetPanelCode(), kPanelSpellConstructor);
    struct Case {
        int32_t x, y, help;
        CItem* item;
    };
    // The rune goes to the first of the cells with code 21; the others give that code without an
    // item. The two points at x 300 differ by only 20 in height and yet belong to separate
    // regions, 26 and 27.
    for (const Case& c : {Case{250, 300, 19, nullptr}, Case{350, 300, 20, recipe}, Case{450, 150, 21, rune},
                          Case{450, 250, 21, nullptr}, Case{550, 450, 21, nullptr}, Case{300, 460, 26, nullptr},
                          Case{300, 480, 27, nullptr}, Case{250, 150, 0, nullptr}}) {
        int32_t help = -1;
        EXPECT_EQ(constructor->HitTest(c.x, c.y, help), c.item) << c.x << "," << c.y;
        EXPECT_EQ(help, c.help) << c.x << "," << c.y;
    }
}

TEST_F(TradePanelsTest, ItemConstructorCells) {
    CItem* shape = Add(party, "instruction");
    CItem* iron = Add(party, "material.iron", 2);
    auto* constructor = Make<CItemConstrPanel>();
    constructor->Init(&party);
    EXPECT_EQ(constructor->GetPanelCode(), kPanelItemConstructor);
    struct Case {
        int32_t x, y, help;
        CItem* item;
    };
    // Two units of iron take two material cells, and both return the same CItem; the third cell is
    // empty but keeps code 15.
    for (const Case& c :
         {Case{250, 300, 13, nullptr}, Case{350, 250, 14, shape}, Case{350, 350, 16, nullptr}, Case{450, 150, 15, iron},
          Case{450, 250, 15, iron}, Case{450, 350, 15, nullptr}, Case{550, 150, 15, nullptr}}) {
        int32_t help = -1;
        EXPECT_EQ(constructor->HitTest(c.x, c.y, help), c.item) << c.x << "," << c.y;
        EXPECT_EQ(help, c.help) << c.x << "," << c.y;
    }
}

TEST_F(TradePanelsTest, TheItemConstructorInvitesTheMissingMaterialThenTheSpell) {
    // The instruction teaches the bow, which needs three units here.
    Items().Weapons().Records()[1].materialAmount = 3;
    auto* constructor = Make<CItemConstrPanel>();
    constructor->Init(&party);
    SConstructorPulse pulse = constructor->GetPulse();
    EXPECT_EQ(pulse.regions, (std::vector<int32_t>{0, 1}));
    EXPECT_FALSE(pulse.blue);

    Add(party, "instruction");
    CItem* iron = Add(party, "material.iron");
    // GetPulse is asked again without another Init: it must work from the party's present items.
    pulse = constructor->GetPulse();
    // Material cells 2 and 3 (regions 4 and 5).
    EXPECT_EQ(pulse.regions, (std::vector<int32_t>{4, 5}));
    EXPECT_FALSE(pulse.blue);

    // Raising the count on the item already held is enough to meet the need of three, and the
    // invitation moves on to region 2 in blue.
    iron->SetCount(3);
    pulse = constructor->GetPulse();
    EXPECT_EQ(pulse.regions, (std::vector<int32_t>{2}));
    EXPECT_TRUE(pulse.blue);

    Add(party, "bow.iron");
    EXPECT_TRUE(constructor->GetPulse().regions.empty());
}

TEST_F(TradePanelsTest, TheSpellConstructorInvitesAPrototypeThenRunes) {
    auto* constructor = Make<CSpellConstrPanel>();
    constructor->Init(&party);
    EXPECT_EQ(constructor->GetPulse().regions, (std::vector<int32_t>{0, 1}));
    Add(party, "recipe");
    const SConstructorPulse pulse = constructor->GetPulse();
    EXPECT_EQ(pulse.regions, (std::vector<int32_t>{2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_TRUE(pulse.blue);
    rig->Frame();
    ASSERT_EQ(constructor->GetNeeds().size(), 2u);
    // The prototype's own needs against the party's best for its school.
    EXPECT_EQ(constructor->GetNeeds()[0], "infoitem_35 10 (0)");
    EXPECT_EQ(constructor->GetNeeds()[1], "infoitem_36 20 (4)");
    party.AddItem(party.GetItemManager()->CreateSpellItem("Spark", party.GetSpellManager()), true, true);
    EXPECT_TRUE(constructor->GetPulse().regions.empty());
}

TEST(ConstructorPulse, ColourFollowsTheClock) {
    // t = 1 at clock 0, t = 0 a fifth of pi later.
    EXPECT_EQ(ConstructorPulseColour(0.0f, false), 0xF0A0A000u);
    EXPECT_EQ(ConstructorPulseColour(0.0f, true), 0xF00000A0u);
    // From clock 0 to pi / 5, t falls from 1 to 0, half a period. At t = 0 both colours meet in
    // one grey, 0x82505050, so the blue flag makes no difference there.
    const float half = std::numbers::pi_v<float> / 5.0f;
    EXPECT_EQ(ConstructorPulseColour(half, false), 0x82505050u);
    EXPECT_EQ(ConstructorPulseColour(half, true), 0x82505050u);
    // Halfway: alpha 130 x 0.5 + 240 x 0.5 = 185.
    const uint32_t middle = ConstructorPulseColour(half / 2.0f, true);
    EXPECT_EQ(middle >> 24, 185u);
}

} // namespace
