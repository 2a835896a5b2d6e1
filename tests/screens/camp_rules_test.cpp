// The camp's deals: prices with wear, what goes into the trade and repair
// lists, the cost line, OK and Cancel, the trader learning what it buys, and a
// long random run in which no money or item appears or vanishes.
#include "screens/camp_rules.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <utility>

#include "core/text_compare.h"
#include "inventory_test_support.h"
#include "party/trader.h"
#include "rpg/item.h"
#include "rpg/item_database.h"
#include "rpg/spell.h"
#include "rpg/spell_database.h"

namespace {

using inventory_test::InventoryTest;

// Shared setup for tests of the deal rules. SetUp edits the item and spell tables first and opens
// the screen last. A test that needs other price factors or further table records changes them
// before it calls Start, which hands the rules pointers to the fixture's own party and trader.
// Goods are then put straight into the party's or trader's inventories and moved by the rules.
class CampRulesTest : public InventoryTest {
protected:
    void SetUp() override {
        InventoryTest::SetUp();
        // The names a made spell or item is taken apart into; the bow needs
        // three units of a metal.
        CItemDatabase& items = GetItemDatabase();
        // Each new record is a copy of loot record 3 with only name and instructionKind changed,
        // so its other fields stay usable. Appending leaves the positions of the earlier records
        // as they were, which matters because items refer to records by position.
        for (const auto& [name, kind] : {std::pair{"prototype", 3}, std::pair{"rune", 4}, std::pair{"instruction weapon", 0}}) {
            CLootPrototype loot = items.Loot().Records()[3];
            loot.name = name;
            loot.instructionKind = kind;
            items.Loot().Records().push_back(loot);
        }
        // The records were changed directly, behind the table's back, so its index has to be
        // rebuilt before anything looks up the new names.
        items.Loot().RebuildIndex();
        // Weapon 1 is the bow that the plain "instruction" item describes; the constructor tests
        // count on exactly three units filling it.
        items.Weapons().Records()[1].materialAmount = 3;
        // Material 2 becomes one that exists but is of the wrong kind for the bow, so a test can
        // see it refused for its kind and not for being unknown.
        items.Materials().Records()[2].materialKind = "wood";
        items.Materials().Records()[2].name = "gold";
        items.Materials().RebuildIndex();
        CSpellDatabase& spells = GetSpellDatabase();
        // One entry per rune kind from 0 to 4. The 0 at position 1 is what makes the first
        // prototype refuse a rune of kind 1.
        spells.Prototypes().Records()[0].runeAllowances = {1, 0, 1, 1, 1};
        // The rune behind "Spark{it}", the spell a bow accepts. It is added before Index() so that
        // spell texts naming it can be resolved.
        spells.Runes().Records().push_back(spell_testing::Rune("it"));
        Index();
        screen = OpenScreen();
        trader.goodsFlag = 1;
        trader.spellFlag = 1;
        // Tests that work out a price by hand replace single factors; the rest compare against
        // GetPrice and hold for whatever the defaults are.
        trader.priceFactors = CTrader::kDefaultPriceFactors;
    }
    // The rules were given pointers to the screen and the party, so they let go of them before the
    // base class takes its part of the fixture down.
    void TearDown() override {
        rules.Release();
        InventoryTest::TearDown();
    }
    // Kept out of SetUp so that a test can still adjust tables, prices and stock before the rules
    // see them.
    void Start() { rules.Init(screen, &party, &trader, false); }
    // A rune instruction of the spell table's rune `index`.
    CItem* RuneItem(CParty& into, int32_t index) {
        CItem* rune = Make(into, "runestone");
        // The index counts from 0. The cast is not checked, so "runestone" has to be a loot item.
        dynamic_cast<CItemLoot*>(rune)->SetReferencedIndex(index);
        // Callers get the entry AddItem returns, not the pointer made above, because that entry is
        // what the inventory holds.
        return into.AddItem(rune, true, false);
    }
    // Tells the trader's goods from the party's own inside a constructor by the mark on the
    // picture record. An item without such a record counts as unmarked, since the cast then gives
    // null.
    static bool Marked(const CItem* item) {
        const auto* record = dynamic_cast<const CPictureCacheEntry*>(item->GetPictureRecord());
        return record && record->traderMark;
    }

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

    // At half durability the repair costs 100 * 0.2 * 0.5 = 10. The sale brings 100 * 0.5 = 50
    // less those 10, so 40.
    sword->SetDurability(maximum / 2);
    EXPECT_EQ(rules.GetPrice(*sword, CTrader::kSellGoods), 40);
    EXPECT_EQ(rules.GetPrice(*sword, CTrader::kRepair), 10);
    EXPECT_TRUE(rules.IsUsable(kCampRepair, sword, kPanelInventory));

    // With nothing to mend the repair price is 0 and the repair list refuses the sword. Move
    // reports a refusal by returning null.
    sword->SetDurability(maximum);
    EXPECT_EQ(rules.GetPrice(*sword, CTrader::kRepair), 0);
    EXPECT_FALSE(rules.IsUsable(kCampRepair, sword, kPanelInventory));
    EXPECT_EQ(rules.Move(kCampRepair, sword, kPanelInventory), nullptr);

    // The plain product is about 100 * 0.2 * 0.001 = 0.02, yet the price expected is 1: slight
    // damage is not mended for nothing.
    sword->SetDurability(maximum * 0.999f);  // a repair part below 1
    EXPECT_EQ(rules.GetPrice(*sword, CTrader::kRepair), 1);
}

TEST_F(CampRulesTest, CostLineShowsTheNegatedCostWithItsSign) {
    // The last case is the smallest int32_t, written as a subtraction because 2147483648 does not
    // fit an int literal. Its negation does not fit an int32_t either, so the text can only come
    // out right if the sign is turned in a wider type or handled apart.
    const std::pair<int32_t, const char*> cases[] = {{100, "-100"}, {-40, "+40"}, {0, "0"}, {-2147483647 - 1, "+2147483648"}};
    for (const auto& [cost, text] : cases) EXPECT_EQ(FormatCampCost(cost), text) << cost;
}

TEST_F(CampRulesTest, TradeListsTakeTheRightGoods) {
    Start();
    CItem* sword = Add(party, "sword.iron");
    CItem* recipe = Add(party, "recipe");
    CItem* rune = Add(party, "runestone");
    // Neither spell part nor sword, the amulet shows that the item list does not simply take
    // whatever the spell list leaves.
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
    // A stack of three, so that the test can see a plain Move take a single unit and leave two
    // behind.
    CItem* potion = Add(trader.goodsParty, "potion", 3);
    const int32_t price = rules.GetPrice(*potion, CTrader::kBuyGoods);
    ASSERT_GT(price, 0);
    ASSERT_NE(rules.Move(kCampItemTrade, potion, kPanelTraderItems), nullptr);

    // One coin short: OK is off, Cancel stays on, and Accept called regardless must refuse without
    // touching the money.
    party.SetMoney(price - 1);
    CCampRules::SInfo info = rules.GetInfo(kCampItemTrade);
    EXPECT_EQ(info.title, "camp_item_trade");
    EXPECT_EQ(info.cost, price);
    EXPECT_FALSE(info.ok);
    EXPECT_TRUE(info.cancel);
    EXPECT_FALSE(rules.Accept(kCampItemTrade));
    EXPECT_EQ(party.GetMoney(), price - 1);

    // Having exactly the price is enough and leaves 0. The potion passes from the working list to
    // the party, and the list ends up empty.
    party.SetMoney(price);
    EXPECT_TRUE(rules.Accept(kCampItemTrade));
    EXPECT_EQ(party.GetMoney(), 0);
    ASSERT_EQ(party.Inventory().size(), 1u);
    EXPECT_EQ(party.Inventory()[0]->GetCount(), 1);
    EXPECT_EQ(trader.goodsParty.Inventory()[0]->GetCount(), 2);
    EXPECT_TRUE(rules.ItemBuy().Inventory().empty());

    // Selling brings money in: a negative cost.
    CItem* sword = party.Inventory()[0] == nullptr ? nullptr : Add(party, "sword.iron");
    // The party has no money left here, so the deal also shows that a negative cost can be
    // accepted with an empty purse.
    const int32_t gain = rules.GetPrice(*sword, CTrader::kSellGoods);
    ASSERT_NE(rules.Move(kCampItemTrade, sword, kPanelInventory), nullptr);
    info = rules.GetInfo(kCampItemTrade);
    EXPECT_EQ(info.cost, -gain);
    EXPECT_TRUE(rules.Accept(kCampItemTrade));
    EXPECT_EQ(party.GetMoney(), gain);
}

TEST_F(CampRulesTest, SellingASpellOrItsPrototypeTeachesTheTraderOnce) {
    Start();
    party.SetMoney(0);
    // Two ways to teach the same thing: the instruction for the prototype, and a finished spell
    // built on it. Either must leave "Spark" in the trader's assortment.
    for (const char* sold : {"recipe", "spell container [Spark{r}]"}) {
        // Cleared for each kind of item sold; otherwise the finished spell would find "Spark"
        // already learnt from the recipe and prove nothing.
        trader.spellAssortment = CTraderAssortment();
        // The second round sells the same thing again, and the assortment must still hold one
        // prototype, not two.
        for (int round = 0; round < 2; ++round) {
            CItem* item = Add(party, sold);
            ASSERT_NE(rules.Move(kCampSpellTrade, item, kPanelInventory), nullptr);
            ASSERT_TRUE(rules.Accept(kCampSpellTrade));
            ASSERT_EQ(trader.spellAssortment.GetSpellPrototypes().size(), 1u) << sold << " " << round;
            EXPECT_EQ(trader.spellAssortment.GetSpellPrototypes()[0]->name, "Spark");
        }
    }
}

TEST_F(CampRulesTest, CancelAndLeavingReturnEveryItemToItsOwner) {
    Start();
    CItem* sword = Add(party, "sword.iron");
    sword->SetDurability(sword->GetMaxDurability() / 2);
    CItem* boots = Add(trader.goodsParty, "boots.iron");
    // Goods from two owners now wait in two different lists: the trader's boots in the buy list,
    // the party's sword in the repair list.
    ASSERT_NE(rules.Move(kCampItemTrade, boots, kPanelTraderItems), nullptr);
    ASSERT_NE(rules.Move(kCampRepair, sword, kPanelInventory), nullptr);
    EXPECT_TRUE(party.Inventory().empty());
    // Cancel clears the list of its own mode only, so the sword comes home while the boots keep
    // waiting. ReturnAll then empties the rest.
    rules.Cancel(kCampRepair);
    EXPECT_EQ(party.Inventory().size(), 1u);
    EXPECT_EQ(rules.ItemBuy().Inventory().size(), 1u);
    rules.ReturnAll();
    EXPECT_TRUE(rules.ItemBuy().Inventory().empty());
    EXPECT_EQ(trader.goodsParty.Inventory().size(), 1u);
}

TEST_F(CampRulesTest, ASpellConstructorTakesARuneOnlyWhenSomeoneCouldCastTheSpell) {
    // The party's best caster of school 0 has skill 10 and power 20; the
    // prototype "Spark" needs level 2 and power 4.
    struct Case {
        float cost;
        int32_t level;
        uint32_t kind;
        bool taken;
    };
    const Case cases[] = {
        {16.0f, 0, 0, true},   // 4 + 16 = 20
        {16.9f, 0, 0, true},   // trunc(20.9) = 20
        {17.0f, 0, 0, false},  // 21
        {0.0f, 8, 0, true},    // 2 + 8 = 10
        {0.0f, 9, 0, false},   // 11
        {0.0f, 0, 1, false},   // the prototype does not allow kind 1
        {0.0f, 0, 5, true},    // kinds of 5 and up need no allowance
    };
    CSpellDatabase& spells = GetSpellDatabase();
    // The case runes are appended after those already in the table, so the rune of case n has
    // index first + n.
    const auto first = static_cast<int32_t>(spells.Runes().GetCount());
    for (const Case& c : cases) {
        CRuneRecord record = spell_testing::Rune("x", 1.0f, c.cost, c.level);
        record.classNumber = c.kind;
        spells.Runes().Records().push_back(record);
    }
    // All records must be in place before the tables are indexed and the rules started.
    Index();
    Start();
    for (const Case& c : cases) {
        // Sends the previous case's parts home. Without it the old prototype would still sit in
        // the constructor and the new recipe would be refused.
        rules.Cancel(kCampSpellConstructor);
        CItem* recipe = Add(party, "recipe");
        ASSERT_NE(rules.Move(kCampSpellConstructor, recipe, kPanelInventory), nullptr);
        // The loop variable is a reference into the array, so the pointer difference is the
        // position of the case: 0 for the first, 6 for the last.
        CItem* rune = RuneItem(party, first + static_cast<int32_t>(&c - cases));
        // IsUsable and Move must agree: what is shown as usable is taken, and what is not is
        // turned away.
        EXPECT_EQ(rules.IsUsable(kCampSpellConstructor, rune, kPanelInventory), c.taken) << c.cost << " " << c.level;
        EXPECT_EQ(rules.Move(kCampSpellConstructor, rune, kPanelInventory) != nullptr, c.taken);
    }
}

TEST_F(CampRulesTest, ASpellConstructorHoldsOnePrototypeAndAtMostEightRunes) {
    Start();
    CItem* spell = Add(party, "spell container [Spark{r}]");
    // One more than the constructor holds, so that the ninth is refused for lack of room and not
    // for lack of runes.
    CItem* rune = Add(party, "runestone", 9);
    EXPECT_FALSE(rules.IsUsable(kCampSpellConstructor, rune, kPanelInventory));  // no prototype yet
    ASSERT_NE(rules.Move(kCampSpellConstructor, Add(party, "recipe"), kPanelInventory), nullptr);
    EXPECT_FALSE(rules.IsUsable(kCampSpellConstructor, spell, kPanelInventory));
    EXPECT_FALSE(rules.IsUsable(kCampSpellConstructor, Add(party, "recipe"), kPanelInventory));
    // Each Move takes one rune off the stack, and each stays an entry of its own: with the
    // prototype that makes nine entries, and 9 - 8 = 1 rune is left outside.
    for (int n = 0; n < 8; ++n) ASSERT_NE(rules.Move(kCampSpellConstructor, rune, kPanelInventory), nullptr) << n;
    EXPECT_EQ(rune->GetCount(), 1);
    EXPECT_FALSE(rules.IsUsable(kCampSpellConstructor, rune, kPanelInventory));
    // The runes' needs add up: eight runes of level 1 need skill 10.
    EXPECT_EQ(rules.SpellConstructor().Inventory().size(), 9u);
}

TEST_F(CampRulesTest, ASpellIsMadeAndTakenApartIntoItsPrototypeAndOneRunePerRune) {
    trader.priceFactors[CTrader::kConstructSpell] = 0.5f;
    trader.priceFactors[CTrader::kDeconstructSpell] = 0.25f;
    trader.priceFactors[CTrader::kBuySpells] = 1.0f;
    Start();
    party.SetMoney(1000);
    ASSERT_NE(rules.Move(kCampSpellConstructor, Add(party, "recipe"), kPanelInventory), nullptr);
    // One rune comes from the trader and the next from the party, so the cost has to treat two
    // owners differently within the same spell.
    CItem* rune = Add(trader.spellParty, "runestone", 2);
    ASSERT_NE(rules.Move(kCampSpellConstructor, rune, kPanelTraderSpells), nullptr);
    ASSERT_NE(rules.Move(kCampSpellConstructor, RuneItem(party, 1), kPanelInventory), nullptr);
    CCampRules::SInfo info = rules.GetInfo(kCampSpellConstructor);
    ASSERT_TRUE(info.ok);
    EXPECT_EQ(info.title, "camp_spell_constr");
    ASSERT_NE(rules.GetMadeSpell(), nullptr);
    // The finished spell can be looked at before OK: the info shows the very object that
    // GetMadeSpell returns.
    EXPECT_EQ(info.shown, rules.GetMadeSpell());
    // Every part's component price, and the trader's rune its buy price too.
    int32_t cost = 0;
    for (CItem* part : rules.SpellConstructor().Inventory())
        cost += rules.GetPrice(*part, CTrader::kConstructSpell) +
                (Marked(part) ? rules.GetPrice(*part, CTrader::kBuySpells) : 0);
    EXPECT_EQ(info.cost, cost);
    ASSERT_TRUE(rules.Accept(kCampSpellConstructor));
    EXPECT_EQ(party.GetMoney(), 1000 - cost);
    // OK replaces the three parts by the one thing made from them, which stays in the constructor
    // and not in the party's inventory. The trader's stack of two is down to one.
    ASSERT_EQ(rules.SpellConstructor().Inventory().size(), 1u);
    CItem* made = rules.SpellConstructor().Inventory()[0];
    ASSERT_TRUE(IsSpellItem(made));
    ASSERT_EQ(made->GetSpell()->GetRuneCount(), 2);
    EXPECT_EQ(made->GetSpell()->GetPrototype()->name, "Spark");
    EXPECT_EQ(trader.spellParty.Inventory()[0]->GetCount(), 1);

    // The mode is unchanged, but with a finished spell as its content the constructor now offers
    // to take it apart, under another title and at another price.
    info = rules.GetInfo(kCampSpellConstructor);
    EXPECT_TRUE(info.ok);
    EXPECT_TRUE(rules.IsDeconstructing());
    EXPECT_EQ(info.title, "camp_spell_deconstr");
    EXPECT_EQ(info.cost, rules.GetPrice(*made, CTrader::kDeconstructSpell));
    // Copied before Accept, because taking the spell apart uses up the item that holds it; made is
    // not touched after that.
    const CSpell::RuneString runes = made->GetSpell()->GetRuneString();
    ASSERT_TRUE(rules.Accept(kCampSpellConstructor));
    // The parts come in a fixed order, the prototype first and then the runes in the order of the
    // spell.
    const std::vector<CItem*>& parts = rules.SpellConstructor().Inventory();
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_TRUE(IsPrototypeInstruction(parts[0]));
    EXPECT_EQ(dynamic_cast<CItemLoot*>(parts[0])->GetReferencedIndex(), 0);
    for (size_t r = 0; r < 2; ++r) {
        EXPECT_TRUE(IsModifierInstruction(parts[1 + r]));
        // A rune string counts runes from 1 while a referenced index counts from 0, hence the
        // minus one.
        EXPECT_EQ(dynamic_cast<CItemLoot*>(parts[1 + r])->GetReferencedIndex(), runes[r] - 1);
        EXPECT_FALSE(Marked(parts[1 + r]));  // the parts are the party's
    }
    // Taken out of the constructor, the prototype sends every part home.
    const size_t before = party.Inventory().size();
    // A Move whose source is the constructor's own panel takes the part out. Runes cannot stay
    // without their prototype, so all three parts go to the party.
    rules.Move(kCampSpellConstructor, parts[0], kPanelSpellConstructor);
    EXPECT_TRUE(rules.SpellConstructor().Inventory().empty());
    EXPECT_EQ(party.Inventory().size(), before + 3);
}

TEST_F(CampRulesTest, AnItemConstructorTakesTheShapesMaterialUpToTheUnitsItNeeds) {
    Start();
    CItem* iron = Add(party, "material.iron", 5);
    CItem* steel = Add(party, "material.steel", 2);
    CItem* gold = Add(party, "material.gold", 3);
    EXPECT_FALSE(rules.IsUsable(kCampItemConstructor, iron, kPanelInventory));  // no shape yet
    ASSERT_NE(rules.Move(kCampItemConstructor, Add(party, "instruction"), kPanelInventory), nullptr);
    EXPECT_FALSE(rules.IsUsable(kCampItemConstructor, gold, kPanelInventory));  // wood for a metal bow
    EXPECT_FALSE(rules.IsUsable(kCampItemConstructor, Add(party, "instruction"), kPanelInventory));
    // Each Move adds one unit, up to the bow's three, which leaves 5 - 3 = 2 in the stack.
    for (int n = 0; n < 3; ++n) ASSERT_NE(rules.Move(kCampItemConstructor, iron, kPanelInventory), nullptr) << n;
    EXPECT_FALSE(rules.IsUsable(kCampItemConstructor, iron, kPanelInventory));  // a fourth unit
    EXPECT_EQ(iron->GetCount(), 2);
    // Entry 0 is the shape, so entry 1 is the first unit of iron. Its return brings the stack back
    // to 3 and opens one place, but the two units still inside settle that only iron may fill it.
    rules.Move(kCampItemConstructor, rules.ItemConstructor().Inventory()[1], kPanelItemConstructor);
    EXPECT_FALSE(rules.IsUsable(kCampItemConstructor, steel, kPanelInventory));  // another material
    EXPECT_TRUE(rules.IsUsable(kCampItemConstructor, iron, kPanelInventory));

    // With Shift a stack goes in one unit after another while it fits.
    Shift(true);
    // Only one place is free, so even with Shift just one of the three units goes in: 2 stay
    // outside, and the constructor holds the shape and three units.
    ASSERT_NE(rules.Move(kCampItemConstructor, iron, kPanelInventory), nullptr);
    Shift(false);
    EXPECT_EQ(iron->GetCount(), 2);
    EXPECT_EQ(rules.ItemConstructor().Inventory().size(), 4u);
}

TEST_F(CampRulesTest, AnItemIsMadeWithItsSpellAndTakenApartAgain) {
    Start();
    party.SetMoney(1000);
    // The two spells differ in the trigger rune "it", which decides whether the bow accepts them.
    CItem* spell = Add(party, "spell container [Spark{it}]");
    CItem* plain = Add(party, "spell container [Spark]");
    ASSERT_NE(rules.Move(kCampItemConstructor, Add(party, "instruction"), kPanelInventory), nullptr);
    CItem* iron = Add(trader.goodsParty, "material.iron", 5);
    EXPECT_FALSE(rules.IsUsable(kCampItemConstructor, spell, kPanelInventory));  // nothing made yet
    Shift(true);
    // Shift fills all three places in one Move and leaves 5 - 3 = 2 with the trader. Only now is
    // there an item for the spell to go into.
    ASSERT_NE(rules.Move(kCampItemConstructor, iron, kPanelTraderItems), nullptr);
    Shift(false);
    EXPECT_EQ(iron->GetCount(), 2);
    EXPECT_EQ(rules.Move(kCampItemConstructor, plain, kPanelInventory), nullptr);  // a bow casts triggered spells only
    ASSERT_NE(rules.Move(kCampItemConstructor, spell, kPanelInventory), nullptr);

    // Taking one material out sends the spell home as well.
    CItem* unit = rules.ItemConstructor().Inventory()[1];
    ASSERT_TRUE(IsMaterialItem(unit));
    ASSERT_NE(rules.Move(kCampItemConstructor, unit, kPanelItemConstructor), nullptr);
    // The unit goes back to the trader who owned it and joins the stack there, 2 + 1 = 3, while
    // the spell returns to the party beside the plain one.
    EXPECT_EQ(trader.goodsParty.Inventory()[0]->GetCount(), 3);
    EXPECT_EQ(std::count_if(party.Inventory().begin(), party.Inventory().end(), IsSpellItem), 2);
    EXPECT_FALSE(std::any_of(rules.ItemConstructor().Inventory().begin(), rules.ItemConstructor().Inventory().end(),
                             IsSpellItem));

    ASSERT_NE(rules.Move(kCampItemConstructor, trader.goodsParty.Inventory()[0], kPanelTraderItems), nullptr);
    CItem* again = nullptr;
    // The spell is looked up afresh after its trip through the constructor, not reached through
    // the old pointer. Its single rune tells it from the plain one, which has none.
    for (CItem* item : party.Inventory())
        if (IsSpellItem(item) && item->GetSpell()->GetRuneCount() == 1) again = item;
    ASSERT_NE(rules.Move(kCampItemConstructor, again, kPanelInventory), nullptr);
    CCampRules::SInfo info = rules.GetInfo(kCampItemConstructor);
    ASSERT_TRUE(info.ok);
    EXPECT_EQ(info.title, "camp_item_constr");
    ASSERT_TRUE(rules.Accept(kCampItemConstructor));
    EXPECT_EQ(party.GetMoney(), 1000 - info.cost);
    ASSERT_EQ(rules.ItemConstructor().Inventory().size(), 1u);
    CItem* bow = rules.ItemConstructor().Inventory()[0];
    EXPECT_EQ(bow->GetTypeTag(), kTagWeapon);
    // The shape instruction refers to weapon 1, and the finished bow's item code carries the same
    // number.
    EXPECT_EQ(ItemCodePrototype(bow->GetItemCode()), 1u);
    ASSERT_NE(bow->GetSpell(), nullptr);

    info = rules.GetInfo(kCampItemConstructor);
    EXPECT_EQ(info.title, "camp_item_deconstr");
    ASSERT_TRUE(rules.Accept(kCampItemConstructor));
    const std::vector<CItem*>& parts = rules.ItemConstructor().Inventory();
    // Five parts: the shape, three single units of iron and the spell, in that order. The spell
    // survives being built in and taken out again with its trigger rune.
    ASSERT_EQ(parts.size(), 5u);
    EXPECT_TRUE(IsShapeInstruction(parts[0]));
    EXPECT_EQ(dynamic_cast<CItemLoot*>(parts[0])->GetReferencedIndex(), 1);
    for (size_t n = 1; n <= 3; ++n) {
        ASSERT_TRUE(IsMaterialItem(parts[n]));
        EXPECT_EQ(GetItemDatabase().ResolveMaterial(parts[n]->GetItemCode())->name, "iron");
    }
    EXPECT_TRUE(IsSpellItem(parts[4]));
    EXPECT_TRUE(parts[4]->GetSpell()->HasTriggerRune());
}

// Every item of the party, the trader and the working lists by kind, with
// its count; and every entry object seen once.
using Census = std::map<std::pair<int32_t, uint32_t>, int64_t>;
// The key is type and item code alone, so wear does not show in the counts. The set of seen
// entries is new for each call and covers all lists given, so one object held by two lists fails
// the test even if the totals would match.
Census Count(const std::vector<const CParty*>& lists) {
    Census counts;
    std::set<const CItem*> seen;
    for (const CParty* list : lists)
        for (const CItem* item : list->Inventory()) {
            EXPECT_TRUE(seen.insert(item).second) << "an item entry in two lists";
            counts[{item->GetTypeTag(), item->GetItemCode()}] += item->GetCount();
        }
    return counts;
}

// What OK in a constructor did to its list: the parts taken away and what
// they became, added to the census the whole camp should hold.
void Apply(Census& expected, const Census& before, const Census& after) {
    for (const auto& [kind, count] : before) expected[kind] -= count;
    for (const auto& [kind, count] : after) expected[kind] += count;
    // Kinds that fall to zero are removed, because a map with a zero entry does not equal a map
    // without that entry, and Count does not produce entries for absent kinds.
    std::erase_if(expected, [](const auto& entry) { return entry.second == 0; });
}

TEST_F(CampRulesTest, ARandomRunNeitherMakesNorLosesMoneyOrItems) {
    Start();
    party.SetMoney(5000);
    for (const char* text : {"sword.iron", "helm.iron", "recipe", "runestone", "bow.iron"}) Add(party, text);
    Add(party, "instruction", 4);
    Add(party, "potion", 5);
    Add(party, "material.iron", 30);
    Add(party, "material.steel", 3);
    Add(party, "spell container [Spark{it}]");
    Add(trader.goodsParty, "boots.iron", 3);
    Add(trader.goodsParty, "potion", 4);
    Add(trader.goodsParty, "material.iron", 12);
    Add(trader.goodsParty, "instruction", 2);
    Add(trader.spellParty, "recipe", 2);
    Add(trader.spellParty, "runestone", 6);
    // Pointers to the live lists, so every later Count sees their current content. They cover each
    // place where an item can be while a deal is open.
    const std::vector<const CParty*> lists = {&party,
                                              &trader.goodsParty,
                                              &trader.spellParty,
                                              &rules.SpellBuy(),
                                              &rules.SpellSell(),
                                              &rules.ItemBuy(),
                                              &rules.ItemSell(),
                                              &rules.Repair(),
                                              &rules.SpellConstructor(),
                                              &rules.ItemConstructor()};
    // Trades, repairs and cancels only move items between these lists and must leave this census
    // as it is. Just an accepted constructor deal may change it.
    Census expected = Count(lists);

    // A fixed seed, with numbers drawn by remainder and not through a library distribution, gives
    // the same run on each platform, so a failing step can be reached again.
    std::mt19937 random(1234);
    // An empty list gives null, which also avoids a remainder by zero; the callers then skip the
    // move.
    const auto pick = [&](const CParty& list) -> CItem* {
        if (list.Inventory().empty()) return nullptr;
        return list.Inventory()[random() % list.Inventory().size()];
    };
    int64_t expectedMoney = party.GetMoney();
    std::map<int32_t, int32_t> deals;
    int32_t takenApart = 0;
    for (int step = 0; step < 8000; ++step) {
        const int32_t mode = std::array{kCampSpellTrade, kCampItemTrade, kCampRepair, kCampSpellConstructor,
                                        kCampItemConstructor}[random() % 5];
        // Repair is neither a spell mode nor a constructor, so it falls to the item side here; its
        // own moves ignore the constructor chosen.
        const bool spellMode = mode == kCampSpellTrade || mode == kCampSpellConstructor;
        CParty& constructor = spellMode ? rules.SpellConstructor() : rules.ItemConstructor();
        Shift(random() % 4 == 0);
        switch (random() % 9) {
            case 0:
            case 1:
                if (CItem* item = pick(party)) {
                    // Wear is added now and then so that the repair list has something to take.
                    // The census does not look at durability, so this leaves it unchanged.
                    if (random() % 3 == 0) item->SetDurability(item->GetMaxDurability() * 0.3f);
                    rules.Move(mode, item, kPanelInventory);
                }
                break;
            case 2:
                if (CItem* item = pick(trader.goodsParty)) rules.Move(mode, item, kPanelTraderItems);
                break;
            case 3:
                if (CItem* item = pick(trader.spellParty)) rules.Move(mode, item, kPanelTraderSpells);
                break;
            // Takes something back out of one of the four trade lists. The mode and the panel
            // follow the list picked, not the mode drawn for this step.
            case 4: {
                const bool spells = random() % 2 == 0;
                CParty& list = random() % 2 ? (spells ? rules.SpellBuy() : rules.ItemBuy())
                                            : (spells ? rules.SpellSell() : rules.ItemSell());
                if (CItem* item = pick(list))
                    rules.Move(spells ? kCampSpellTrade : kCampItemTrade, item, spells ? kPanelSpellTrade : kPanelItemTrade);
                break;
            }
            case 5:
                if (CItem* item = pick(constructor))
                    rules.Move(spellMode ? kCampSpellConstructor : kCampItemConstructor, item,
                               spellMode ? kPanelSpellConstructor : kPanelItemConstructor);
                break;
            case 6:
            case 7: {
                // Cost, direction and content are all read before Accept, since the deal changes
                // each of them.
                const CCampRules::SInfo info = rules.GetInfo(mode);
                const bool takingApart = rules.IsDeconstructing();
                const Census before = Count({&constructor});
                const bool accepted = rules.Accept(mode);
                EXPECT_EQ(accepted, info.ok);
                if (accepted) {
                    // A sale has a negative cost and so raises the expected money.
                    expectedMoney -= info.cost;
                    ++deals[mode];
                    if (mode == kCampSpellConstructor || mode == kCampItemConstructor) {
                        // One made thing from its parts, or its parts from it.
                        EXPECT_EQ((takingApart ? before : Count({&constructor})).size(), 1u) << step;
                        takenApart += takingApart;
                        // The census shifts by the difference between the constructor's content
                        // before and after. Making a bow, for instance, takes away a shape and
                        // three units of iron and adds one weapon.
                        Apply(expected, before, Count({&constructor}));
                    }
                }
                break;
            }
            default: rules.Cancel(mode); break;
        }
        // Checked after every step with ASSERT, so the run stops at the first step that breaks the
        // balance and reports its number.
        ASSERT_EQ(party.GetMoney(), expectedMoney) << step;
        ASSERT_GE(party.GetMoney(), 0) << step;
        ASSERT_EQ(Count(lists), expected) << step;
    }
    Shift(false);
    rules.ReturnAll();
    // A run in which hardly any deal went through would pass the checks above without testing
    // much, so each mode must have had more than five and more than two things must have been
    // taken apart.
    for (int32_t mode : {kCampSpellTrade, kCampItemTrade, kCampRepair, kCampSpellConstructor, kCampItemConstructor})
        EXPECT_GT(deals[mode], 5) << mode;
    EXPECT_GT(takenApart, 2);
    EXPECT_EQ(Count(lists), expected);
    for (const CParty* list : {&rules.SpellBuy(), &rules.SpellSell(), &rules.ItemBuy(), &rules.ItemSell(),
                               &rules.Repair(), &rules.SpellConstructor(), &rules.ItemConstructor()})
        EXPECT_TRUE(list->Inventory().empty());
}

} // namespace

namespace {

TEST_F(CampRulesTest, TheRenewedAssortmentHoldsEveryShapeWhatItMakesAndEveryMaterial) {
    CItemDatabase& items = GetItemDatabase();
    // SetUp already made the weapon instruction, kind 0; these are the two others a full
    // assortment needs.
    for (const auto& [name, kind] : {std::pair{"instruction armor", 1}, std::pair{"instruction quick item", 2}}) {
        CLootPrototype loot = items.Loot().Records()[3];
        loot.name = name;
        loot.instructionKind = kind;
        items.Loot().Records().push_back(loot);
    }
    items.Loot().RebuildIndex();
    // An armour named a prototype offers no shape.
    CArmorPrototype model = items.Armor().Records()[0];
    model.name = "prototype hood";
    items.Armor().Records().push_back(model);
    items.Armor().RebuildIndex();
    Index();
    // Old stock, put in before the renewal. The gem is absent from the list expected below, so the
    // renewal has to replace the stock and not add to it.
    Add(trader.goodsParty, "gem");
    Add(trader.spellParty, "recipe");
    Start();
    rules.RenewAssortment(true, true);

    // Per shape: its instruction, then the thing made of each material of its kind.
    std::vector<std::string> expected;
    // Works out the expected goods from the tables themselves. A skipped prototype entry still
    // uses up its position, so the numbers after it remain true table indices.
    const auto shapes = [&](const auto& table, const std::string& shape) {
        for (size_t i = 0; i < table.Records().size(); ++i) {
            if (table.Records()[i].name.find("prototype") != std::string::npos) continue;
            expected.push_back(shape + " " + std::to_string(i));
            for (const CItemMaterial& material : items.Materials().Records())
                if (SameTextNoCase(material.materialKind, table.Records()[i].materialKind))
                    expected.push_back(table.Records()[i].name + "." + material.name);
        }
    };
    // The order matters, as the lists are compared entry by entry: weapons, armour, the quick
    // item, and the materials last in stacks of 20.
    shapes(items.Weapons(), "instruction weapon");
    shapes(items.Armor(), "instruction armor");
    expected.push_back("instruction quick item 1");
    for (const CItemMaterial& material : items.Materials().Records()) expected.push_back("material." + material.name + " x20");
    std::vector<std::string> goods;
    for (const CItem* item : trader.goodsParty.Inventory()) {
        const auto* loot = dynamic_cast<const CItemLoot*>(item);
        const std::string name = item->GetPrototype() ? item->GetPrototype()->name : "?";
        // Each item is turned into the same text as its expected entry: an instruction with the
        // index it refers to, a material with its count, and anything else as a made thing with
        // its material.
        if (loot && loot->GetReferencedIndex() >= 0 && name.rfind("instruction", 0) == 0)
            goods.push_back(name + " " + std::to_string(loot->GetReferencedIndex()));
        else if (IsMaterialItem(item))
            goods.push_back("material." + GetItemDatabase().ResolveMaterial(item->GetItemCode())->name + " x" +
                            std::to_string(item->GetCount()));
        else
            goods.push_back(name + "." + GetItemDatabase().ResolveMaterial(item->GetItemCode())->name);
    }
    EXPECT_EQ(goods, expected);
    // Guards against a comparison of two nearly empty lists, which would succeed without showing
    // anything.
    EXPECT_GT(goods.size(), 8u);

    std::vector<std::string> spells;
    for (const CItem* item : trader.spellParty.Inventory())
        spells.push_back(item->GetPrototype()->name + " " +
                         std::to_string(dynamic_cast<const CItemLoot*>(item)->GetReferencedIndex()));
    // The spell stock is one instruction per rune and then one per prototype. The third rune is
    // there because SetUp added "it".
    EXPECT_EQ(spells, (std::vector<std::string>{"rune 0", "rune 1", "rune 2", "prototype 0", "prototype 1"}));
}

} // namespace
