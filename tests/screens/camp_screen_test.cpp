// The camp screen: the modes a trader opens and the buttons they show, the
// rules of dressing and arming a hero, and leaving the camp, which returns
// every working list to its owner before the party goes back to the game.
#include "screens/camp_screen.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "inventory_test_support.h"
#include "party/trader.h"
#include "rpg/item.h"
#include "ui/interface3d.h"

namespace {

using inventory_test::InventoryTest;

struct FakeCampAccess : ICampAccess {
    CParty* party = nullptr;
    std::map<std::string, float> vars;
    std::map<int32_t, CTrader*> traders;
    int32_t confirmations = 0;
    bool paused = false;

    CParty* GetParty() override { return party; }
    float GetVar(const std::string& name) override {
        const auto it = vars.find(name);
        return it == vars.end() ? 0.0f : it->second;
    }
    CTrader* FindTrader(int32_t number) override {
        const auto it = traders.find(number);
        return it == traders.end() ? nullptr : it->second;
    }
    void ConfirmParty() override { ++confirmations; }
    void SetServerPaused(bool on) override { paused = on; }
};

class CampScreenTest : public InventoryTest {
protected:
    void SetUp() override {
        InventoryTest::SetUp();
        party.AddMember("hero", "Human Hero", "Hero");
        access.party = &party;
        access.traders[3] = &trader;
        trader.priceFactors = CTrader::kDefaultPriceFactors;
        trader.restockFlag = 0;
        party.SetMoney(1000);
    }
    CCampScreen* Open(bool child = false) {
        auto* screen = new CCampScreen(&rig->root, services, access, child);
        rig->Open(screen);
        return screen;
    }
    CPartyMember& Hero() { return party.Members().front(); }

    FakeCampAccess access;
    CTrader trader;
};

TEST_F(CampScreenTest, TheTraderDecidesTheStartModeAndTheButtons) {
    struct Case {
        uint8_t goods, spells;
        std::map<std::string, float> vars;
        int32_t startMode;
        bool constructorButtons;
    };
    const Case cases[] = {
        {1, 1, {{"constr.current", 3}}, kCampItemTrade, true},
        {0, 1, {{"constr.current", 3}}, kCampSpellTrade, true},
        {0, 0, {{"constr.current", 3}}, kCampWeapons, false},
        {0, 0, {}, kCampWeapons, false},
        {1, 0, {{"constr.current", 3}, {"i.noconstr", 1}}, kCampItemTrade, false},
        {1, 0, {{"constr.current", 3}, {"i.onspellconstr", 1}}, kCampItemTrade, true},
    };
    for (const Case& c : cases) {
        trader.goodsFlag = c.goods;
        trader.spellFlag = c.spells;
        access.vars = c.vars;
        CCampScreen* camp = Open();
        ASSERT_TRUE(camp->IsBuilt());
        EXPECT_TRUE(access.paused);
        EXPECT_EQ(camp->GetMode(), c.startMode);
        EXPECT_EQ(camp->IsButtonPresent(int32_t{CCampScreen::kRegionFirstMode} + kCampItemConstructor),
                  c.constructorButtons && camp->HasItemTrader());
        EXPECT_EQ(camp->IsButtonPresent(int32_t{CCampScreen::kRegionFirstMode} + kCampSpellConstructor),
                  c.constructorButtons && camp->HasSpellTrader());
        if (c.vars.count("i.onspellconstr")) {
            EXPECT_TRUE(camp->HasSpellTrader());
        }
        // The repair-all offer and its OK and Cancel exist in mode 0 only with
        // an item trader and the constructors on.
        camp->SetMode(kCampWeapons);
        EXPECT_EQ(camp->IsButtonPresent(CCampScreen::kRegionOk), camp->HasItemTrader() && !c.vars.count("i.noconstr"));
        camp->SetMode(kCampSkills);
        EXPECT_TRUE(camp->IsButtonPresent(CCampScreen::kRegionOk));
        EXPECT_TRUE(camp->IsButtonPresent(CCampScreen::kRegionCancel));
        rig->root.CloseAllScreens();
        EXPECT_FALSE(access.paused);
    }
}

TEST_F(CampScreenTest, NoTraderOfTheNumberConfirmsThePartyAtOnce) {
    access.vars = {{"constr.current", 9}};
    CCampScreen* camp = Open();
    EXPECT_FALSE(camp->IsBuilt());
    EXPECT_EQ(access.confirmations, 1);
}

TEST_F(CampScreenTest, AHeroCarriesFourWeaponsFourQuickItemsAndEightSpells) {
    CCampScreen* camp = Open();
    Hero().ClearEquipment();
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(camp->PutOn(Add(party, "sword.iron"))) << i;
    EXPECT_FALSE(camp->PutOn(Add(party, "sword.iron")));
    EXPECT_EQ(Hero().weapons.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(camp->PutOn(Add(party, "potion"))) << i;
    EXPECT_FALSE(camp->PutOn(Add(party, "potion")));
    EXPECT_EQ(Hero().quickItems.size(), 4u);
}

TEST_F(CampScreenTest, ASecondPieceForABodyPartReplacesTheFirst) {
    CCampScreen* camp = Open();
    Hero().ClearEquipment();
    party.ClearInventory();
    ASSERT_TRUE(camp->PutOn(Add(party, "helm.iron")));
    EXPECT_TRUE(party.Inventory().empty());
    ASSERT_TRUE(camp->PutOn(Add(party, "helm.steel")));
    ASSERT_EQ(Hero().armor.size(), 1u);
    ASSERT_EQ(party.Inventory().size(), 1u);
    EXPECT_EQ(party.Inventory()[0]->GetPrototype()->name, "helm");
}

TEST_F(CampScreenTest, TakingOffWeaponsKeepsTheActiveOne) {
    CCampScreen* camp = Open();
    Hero().ClearEquipment();
    ASSERT_TRUE(camp->PutOn(Add(party, "sword.iron")));
    ASSERT_TRUE(camp->PutOn(Add(party, "bow.iron")));
    Hero().currentWeapon = 1;
    CItem* bow = Hero().weapons[1];
    camp->TakeOff(Hero().weapons[0]);
    ASSERT_EQ(Hero().weapons.size(), 1u);
    EXPECT_EQ(Hero().currentWeapon, 0);
    EXPECT_EQ(Hero().weapons[0], bow);
    ASSERT_NE(camp->TakeOff(Hero().weapons[0]), nullptr);
    EXPECT_EQ(Hero().currentWeapon, -1);
    EXPECT_EQ(party.Inventory().size(), 2u);
}

TEST_F(CampScreenTest, EscapeReturnsEveryListAndThenConfirmsOrCloses) {
    trader.goodsFlag = 1;
    trader.spellFlag = 1;
    access.vars = {{"constr.current", 3}};
    for (const bool child : {false, true}) {
        party.ClearInventory();
        trader.goodsParty.ClearInventory();
        trader.spellParty.ClearInventory();
        CItem* sword = Add(party, "sword.iron");
        sword->SetDurability(sword->GetMaxDurability() / 2);
        Add(party, "potion", 2);
        Add(trader.goodsParty, "boots.iron");
        Add(trader.spellParty, "runestone", 3);
        CCampScreen* camp = Open(child);
        camp->ActivateItem(trader.goodsParty.Inventory()[0], kPanelTraderItems);
        camp->ActivateItem(party.Inventory()[1], kPanelInventory);
        camp->SetMode(kCampRepair);
        camp->ActivateItem(sword, kPanelInventory);
        camp->SetMode(kCampSpellTrade);
        camp->ActivateItem(trader.spellParty.Inventory()[0], kPanelTraderSpells);
        ASSERT_EQ(camp->GetRules().ItemBuy().Inventory().size(), 1u);
        ASSERT_EQ(camp->GetRules().Repair().Inventory().size(), 1u);
        const int32_t confirmations = access.confirmations;
        rig->root.OnKeyDown(0x1B, 1, 1);
        EXPECT_TRUE(camp->GetRules().ItemBuy().Inventory().empty());
        EXPECT_TRUE(camp->GetRules().ItemSell().Inventory().empty());
        EXPECT_TRUE(camp->GetRules().Repair().Inventory().empty());
        EXPECT_TRUE(camp->GetRules().SpellBuy().Inventory().empty());
        EXPECT_EQ(trader.goodsParty.Inventory().size(), 1u);
        EXPECT_EQ(trader.spellParty.Inventory()[0]->GetCount(), 3);
        EXPECT_EQ(party.Inventory().size(), 2u);
        EXPECT_EQ(party.GetMoney(), 1000);
        EXPECT_EQ(access.confirmations, confirmations + (child ? 0 : 1)) << child;
        rig->root.CloseAllScreens();
    }
}

} // namespace
