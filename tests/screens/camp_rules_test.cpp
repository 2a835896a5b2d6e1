// The camp's deals: prices with wear, what goes into the trade and repair
// lists, the cost line, OK and Cancel, the trader learning what it buys, and a
// long random run in which no money or item appears or vanishes.
#include "screens/camp_rules.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <utility>

#include "inventory_test_support.h"
#include "party/trader.h"
#include "rpg/item.h"

namespace {

using inventory_test::InventoryTest;

class CampRulesTest : public InventoryTest {
protected:
    void SetUp() override {
        InventoryTest::SetUp();
        screen = OpenScreen();
        trader.goodsFlag = 1;
        trader.spellFlag = 1;
        trader.priceFactors = CTrader::kDefaultPriceFactors;
    }
    void TearDown() override {
        rules.Release();
        InventoryTest::TearDown();
    }
    void Start() { rules.Init(screen, &party, &trader, false); }

    inventory_test::BaseScreen* screen = nullptr;
    CTrader trader;
    CCampRules rules;
};

TEST_F(CampRulesTest, WornEquipmentSellsForLessByItsRepairPrice) {
    trader.priceFactors[CTrader::kSellGoods] = 0.5f;
    trader.priceFactors[CTrader::kRepair] = 0.2f;
    Start();
    CItem* sword = Add(party, "sword.iron");
    sword->SetValueField(100.0f);
    const float maximum = sword->GetMaxDurability();
    ASSERT_GT(maximum, 0.0f);

    sword->SetDurability(maximum / 2);
    EXPECT_EQ(rules.GetPrice(*sword, CTrader::kSellGoods), 40);
    EXPECT_EQ(rules.GetPrice(*sword, CTrader::kRepair), 10);
    EXPECT_TRUE(rules.IsUsable(kCampRepair, sword, kPanelInventory));

    sword->SetDurability(maximum);
    EXPECT_EQ(rules.GetPrice(*sword, CTrader::kRepair), 0);
    EXPECT_FALSE(rules.IsUsable(kCampRepair, sword, kPanelInventory));
    EXPECT_EQ(rules.Move(kCampRepair, sword, kPanelInventory), nullptr);

    sword->SetDurability(maximum * 0.999f);  // a repair part below 1
    EXPECT_EQ(rules.GetPrice(*sword, CTrader::kRepair), 1);
}

TEST_F(CampRulesTest, CostLineShowsTheNegatedCostWithItsSign) {
    const std::pair<int32_t, const char*> cases[] = {{100, "-100"}, {-40, "+40"}, {0, "0"}, {-2147483647 - 1, "+2147483648"}};
    for (const auto& [cost, text] : cases) EXPECT_EQ(FormatCampCost(cost), text) << cost;
}

TEST_F(CampRulesTest, TradeListsTakeTheRightGoods) {
    Start();
    CItem* sword = Add(party, "sword.iron");
    CItem* recipe = Add(party, "recipe");
    CItem* rune = Add(party, "runestone");
    CItem* quest = Add(party, "amulet");
    struct Case {
        int32_t mode;
        CItem* item;
        bool usable;
    };
    for (const Case& c : {Case{kCampSpellTrade, recipe, true}, Case{kCampSpellTrade, rune, true},
                          Case{kCampSpellTrade, sword, false}, Case{kCampItemTrade, sword, true},
                          Case{kCampItemTrade, recipe, false}, Case{kCampItemTrade, quest, false}})
        EXPECT_EQ(rules.IsUsable(c.mode, c.item, kPanelInventory), c.usable) << c.mode << " " << c.item->GetTypeTag();
}

TEST_F(CampRulesTest, OkTakesTheCostAndIsOffWhenMoneyIsShort) {
    Start();
    CItem* potion = Add(trader.goodsParty, "potion", 3);
    const int32_t price = rules.GetPrice(*potion, CTrader::kBuyGoods);
    ASSERT_GT(price, 0);
    ASSERT_NE(rules.Move(kCampItemTrade, potion, kPanelTraderItems), nullptr);

    party.SetMoney(price - 1);
    CCampRules::SInfo info = rules.GetInfo(kCampItemTrade);
    EXPECT_EQ(info.title, "camp_item_trade");
    EXPECT_EQ(info.cost, price);
    EXPECT_FALSE(info.ok);
    EXPECT_TRUE(info.cancel);
    EXPECT_FALSE(rules.Accept(kCampItemTrade));
    EXPECT_EQ(party.GetMoney(), price - 1);

    party.SetMoney(price);
    EXPECT_TRUE(rules.Accept(kCampItemTrade));
    EXPECT_EQ(party.GetMoney(), 0);
    ASSERT_EQ(party.Inventory().size(), 1u);
    EXPECT_EQ(party.Inventory()[0]->GetCount(), 1);
    EXPECT_EQ(trader.goodsParty.Inventory()[0]->GetCount(), 2);
    EXPECT_TRUE(rules.ItemBuy().Inventory().empty());

    // Selling brings money in: a negative cost.
    CItem* sword = party.Inventory()[0] == nullptr ? nullptr : Add(party, "sword.iron");
    const int32_t gain = rules.GetPrice(*sword, CTrader::kSellGoods);
    ASSERT_NE(rules.Move(kCampItemTrade, sword, kPanelInventory), nullptr);
    info = rules.GetInfo(kCampItemTrade);
    EXPECT_EQ(info.cost, -gain);
    EXPECT_TRUE(rules.Accept(kCampItemTrade));
    EXPECT_EQ(party.GetMoney(), gain);
}

TEST_F(CampRulesTest, SellingASpellPrototypeTeachesTheTraderOnce) {
    Start();
    party.SetMoney(0);
    for (int round = 0; round < 2; ++round) {
        CItem* recipe = Add(party, "recipe");
        ASSERT_NE(rules.Move(kCampSpellTrade, recipe, kPanelInventory), nullptr);
        ASSERT_TRUE(rules.Accept(kCampSpellTrade));
        EXPECT_EQ(trader.spellAssortment.GetSpellPrototypes().size(), 1u) << round;
    }
}

TEST_F(CampRulesTest, CancelAndLeavingReturnEveryItemToItsOwner) {
    Start();
    CItem* sword = Add(party, "sword.iron");
    sword->SetDurability(sword->GetMaxDurability() / 2);
    CItem* boots = Add(trader.goodsParty, "boots.iron");
    ASSERT_NE(rules.Move(kCampItemTrade, boots, kPanelTraderItems), nullptr);
    ASSERT_NE(rules.Move(kCampRepair, sword, kPanelInventory), nullptr);
    EXPECT_TRUE(party.Inventory().empty());
    rules.Cancel(kCampRepair);
    EXPECT_EQ(party.Inventory().size(), 1u);
    EXPECT_EQ(rules.ItemBuy().Inventory().size(), 1u);
    rules.ReturnAll();
    EXPECT_TRUE(rules.ItemBuy().Inventory().empty());
    EXPECT_EQ(trader.goodsParty.Inventory().size(), 1u);
}

// Every item of the party, the trader and the working lists by kind, with
// its count; and every entry object seen once.
std::map<std::pair<int32_t, uint32_t>, int64_t> Census(const std::vector<const CParty*>& lists) {
    std::map<std::pair<int32_t, uint32_t>, int64_t> counts;
    std::set<const CItem*> seen;
    for (const CParty* list : lists)
        for (const CItem* item : list->Inventory()) {
            EXPECT_TRUE(seen.insert(item).second) << "an item entry in two lists";
            counts[{item->GetTypeTag(), item->GetItemCode()}] += item->GetCount();
        }
    return counts;
}

TEST_F(CampRulesTest, ARandomRunNeitherMakesNorLosesMoneyOrItems) {
    Start();
    party.SetMoney(5000);
    for (const char* text : {"sword.iron", "helm.iron", "recipe", "runestone", "bow.iron"}) Add(party, text);
    Add(party, "potion", 5);
    Add(trader.goodsParty, "boots.iron", 3);
    Add(trader.goodsParty, "potion", 4);
    Add(trader.spellParty, "recipe", 2);
    Add(trader.spellParty, "runestone", 6);
    const std::vector<const CParty*> lists = {&party, &trader.goodsParty, &trader.spellParty, &rules.SpellBuy(),
                                              &rules.SpellSell(), &rules.ItemBuy(), &rules.ItemSell(), &rules.Repair()};
    const auto before = Census(lists);

    std::mt19937 random(1234);
    const auto pick = [&](const CParty& list) -> CItem* {
        if (list.Inventory().empty()) return nullptr;
        return list.Inventory()[random() % list.Inventory().size()];
    };
    int64_t expectedMoney = party.GetMoney();
    int32_t deals = 0;
    for (int step = 0; step < 3000; ++step) {
        const int32_t mode = std::array{kCampSpellTrade, kCampItemTrade, kCampRepair}[random() % 3];
        Shift(random() % 4 == 0);
        switch (random() % 8) {
            case 0:
            case 1:
                if (CItem* item = pick(party)) {
                    if (random() % 3 == 0) item->SetDurability(item->GetMaxDurability() * 0.3f);
                    rules.Move(mode, item, kPanelInventory);
                }
                break;
            case 2:
                if (CItem* item = pick(trader.goodsParty)) rules.Move(kCampItemTrade, item, kPanelTraderItems);
                break;
            case 3:
                if (CItem* item = pick(trader.spellParty)) rules.Move(kCampSpellTrade, item, kPanelTraderSpells);
                break;
            case 4: {
                const bool spells = random() % 2 == 0;
                CParty& list = random() % 2 ? (spells ? rules.SpellBuy() : rules.ItemBuy())
                                            : (spells ? rules.SpellSell() : rules.ItemSell());
                if (CItem* item = pick(list))
                    rules.Move(spells ? kCampSpellTrade : kCampItemTrade, item, spells ? kPanelSpellTrade : kPanelItemTrade);
                break;
            }
            case 5:
            case 6: {
                const CCampRules::SInfo info = rules.GetInfo(mode);
                const bool accepted = rules.Accept(mode);
                EXPECT_EQ(accepted, info.ok);
                if (accepted) {
                    expectedMoney -= info.cost;
                    ++deals;
                }
                break;
            }
            default: rules.Cancel(mode); break;
        }
        ASSERT_EQ(party.GetMoney(), expectedMoney) << step;
        ASSERT_GE(party.GetMoney(), 0) << step;
    }
    Shift(false);
    rules.ReturnAll();
    EXPECT_GT(deals, 50);
    EXPECT_EQ(Census(lists), before);
    for (const CParty* list : {&rules.SpellBuy(), &rules.SpellSell(), &rules.ItemBuy(), &rules.ItemSell(), &rules.Repair()})
        EXPECT_TRUE(list->Inventory().empty());
}

} // namespace
