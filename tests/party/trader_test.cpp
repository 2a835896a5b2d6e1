// Traders: the default sets, what the trader masks offer, restocking, prices
// and the save form.
#include <gtest/gtest.h>

#include "core/tag_archive.h"
#include "party_test_support.h"
#include "party/campaign.h"
#include "rpg/item.h"
#include "party/trader.h"
#include "world/save_container.h"

namespace party_testing {
namespace {

// Gives each test an item database whose trader masks are set by hand and a campaign that has no
// traders yet. A test calls NewGame or NewMultiplayerGame itself, after SetUp, so the assortments
// built there already see these masks.
class TraderTest : public PartyTest {
protected:
    void SetUp() override {
        PartyTest::SetUp();
        // Pairs with ClearArchiveClasses in TearDown; the save test needs the registration to get
        // a CTrader back from ReadPointer.
        RegisterCampaignArchiveClasses();
        // Every record is offered by all five traders except the bow (by
        // none) and the material "Gold" (by trader 4 only).
        CItemDatabase& items = Items();
        // Bit n - 1 of a mask stands for trader n: 0x1F sets bits 0 to 4 for traders 1 to 5, and
        // 0x8, used for "Gold" below, is bit 3, so trader 4 alone.
        for (auto& record : items.Weapons().Records()) record.traderMask = record.name == "bow" ? 0 : 0x1F;
        for (auto& record : items.Armor().Records()) record.traderMask = 0x1F;
        for (auto& record : items.QuickItems().Records()) record.traderMask = 0x1F;
        for (auto& record : items.Materials().Records()) record.traderMask = record.name == "Gold" ? 0x8 : 0x1F;
        for (auto& record : Db().Prototypes().Records()) record.traderMask = 0x1F;
        for (auto& record : Db().Runes().Records()) record.traderMask = 0x1F;
        // The loot that instructions and spell lore are made as.
        const auto lore = [&items](const char* name, int32_t instruction) {
            CLootPrototype loot;
            item_testing::FillCommon(loot, name, 12.0f);
            loot.lootKind = CItemLoot::kInstruction;
            loot.instructionKind = instruction;
            items.Loot().Append(loot);
        };
        lore("instruction weapon", CItemLoot::kWeapon);
        lore("instruction armor", CItemLoot::kArmor);
        lore("prototype", CItemLoot::kSpellPrototype);
        lore("rune", CItemLoot::kRune);
    }
    // The campaign is a fixture member and would otherwise live until after TearDown. Clearing it
    // first lets its traders and their items go while the archive classes and the base fixture's
    // data still exist.
    void TearDown() override {
        campaign.Clear();
        ClearArchiveClasses();
        PartyTest::TearDown();
    }

    CCampaign campaign;
};

TEST_F(TraderTest, SinglePlayerSetHasFiveTradersAndTheLastOneIsFree) {
    campaign.NewGame();
    const auto& traders = campaign.GetTraders();
    ASSERT_EQ(traders.size(), 5u);
    // Indexed by position, so trader 2 has no goods and trader 1 no spells; the other three have
    // both.
    const uint8_t goods[] = {1, 0, 1, 1, 1};
    const uint8_t spells[] = {0, 1, 1, 1, 1};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(traders[i]->number, static_cast<int32_t>(i + 1));
        EXPECT_EQ(traders[i]->goodsFlag, goods[i]);
        EXPECT_EQ(traders[i]->spellFlag, spells[i]);
        EXPECT_EQ(traders[i]->restockFlag, 1);
        const CTrader::PriceFactors expected =
            i == 4 ? CTrader::PriceFactors{} : CTrader::kDefaultPriceFactors;
        EXPECT_EQ(traders[i]->priceFactors, expected);
    }
    CParty party;
    CItem* sword = Make(party, "sword.iron");
    // Half worn, so that repair would cost something under the default factors. A result of 0 then
    // shows that the zero factor also beats the minimum repair price of 1.
    sword->SetDurability(sword->GetMaxDurability() / 2);
    for (int mode = 0; mode < CTrader::kPriceFactorCount; ++mode)
        EXPECT_EQ(GetTradePrice(traders[4]->priceFactors, *sword, mode), 0) << mode;
}

TEST_F(TraderTest, MultiplayerSetHasNoTraderTwo) {
    campaign.NewMultiplayerGame();
    std::vector<int32_t> numbers;
    for (const CTrader* trader : campaign.GetTraders()) {
        numbers.push_back(trader->number);
        EXPECT_EQ(trader->goodsFlag, 1);
        EXPECT_EQ(trader->spellFlag, 1);
        EXPECT_EQ(trader->priceFactors, CTrader::kDefaultPriceFactors);
    }
    // Numbers and positions part ways here: with 2 left out, trader 4 sits at index 2. FindTrader
    // therefore has to search by number, and answers null for one that is absent.
    EXPECT_EQ(numbers, (std::vector<int32_t>{1, 3, 4, 5}));
    EXPECT_EQ(campaign.FindTrader(2), nullptr);
    EXPECT_EQ(campaign.FindTrader(4), campaign.GetTraders()[2]);
}

TEST_F(TraderTest, AssortmentsFollowTheTraderMasks) {
    campaign.NewGame();
    // The loop includes trader 1, which has no spell flag, and trader 2, which has no goods flag.
    // Both assortments are thus filled from the masks whatever the flags say; the flags matter
    // only when stock is made.
    for (const CTrader* trader : campaign.GetTraders()) {
        const CTraderAssortment& goods = trader->goodsAssortment;
        ASSERT_EQ(goods.GetWeaponPrototypes().size(), 1u) << trader->number;  // the bow is offered by none
        EXPECT_EQ(goods.GetWeaponPrototypes()[0]->name, "sword");
        EXPECT_EQ(goods.GetArmorPrototypes().size(), 2u);
        // Two materials carry 0x1F and reach everyone; "Gold" with 0x8 makes the third for trader
        // 4.
        EXPECT_EQ(goods.GetMaterials().size(), trader->number == 4 ? 3u : 2u);
        for (const CTraderMaterialStock& entry : goods.GetMaterials()) {
            EXPECT_EQ(entry.minimum, 20);
            EXPECT_EQ(entry.maximum, 50);
        }
        EXPECT_EQ(trader->spellAssortment.GetSpellPrototypes().size(), 2u);
        EXPECT_EQ(trader->spellAssortment.GetRunes().size(), 2u);
        EXPECT_EQ(goods.GetSpellPrototypes().size(), 2u);
    }
}

TEST_F(TraderTest, RestockReplacesTheWholeStockAndClearsOnlyThatTradersMark) {
    campaign.NewGame();
    CParty party;
    party.AddMember("Hero", "Human Hero", "");
    CTrader* trader = campaign.FindTrader(3);
    // Restocking works only on a marked trader: it returns true and clears the mark, so a second
    // call returns false until the mark is set again. NewGame leaves every trader marked.
    ASSERT_TRUE(trader->RestockForParty(party));
    EXPECT_EQ(trader->restockFlag, 0);
    EXPECT_EQ(campaign.FindTrader(4)->restockFlag, 1);
    EXPECT_FALSE(trader->RestockForParty(party));  // not marked: nothing happens
    const size_t goods = trader->goodsParty.Inventory().size();
    EXPECT_GT(goods, 0u);
    EXPECT_FALSE(trader->spellParty.Inventory().empty());
    // Something the party handed over stays only until the next restock.
    trader->goodsParty.AddItem(Make(party, "amulet"), false, true);
    // Needed before the second restock, as the first one cleared this trader's mark and
    // RestockForParty would return false.
    campaign.MarkTradersForRestock();
    for (const CTrader* each : campaign.GetTraders()) EXPECT_EQ(each->restockFlag, 1);
    ASSERT_TRUE(trader->RestockForParty(party));
    for (const CItem* item : trader->goodsParty.Inventory()) EXPECT_NE(item->GetClassId(), kItemQuestClassId);
    // Only what the stock holds lives in the trader's party.
    int32_t referenced = 0;
    for (const CItem* item : trader->goodsParty.Inventory()) referenced += item->GetSpell() ? 0 : 1;
    // The item manager may hold at most one instance per stocked item, so instances left over from
    // the replaced stock or the amulet could push the count past the inventory size.
    EXPECT_LE(trader->goodsParty.GetItemManager()->GetInstanceCount(),
              static_cast<int32_t>(trader->goodsParty.Inventory().size()));
    EXPECT_GT(referenced, 0);

    // A goods-only trader leaves its spell stock alone.
    CTrader* first = campaign.FindTrader(1);
    ASSERT_TRUE(first->RestockForParty(party));
    EXPECT_TRUE(first->spellParty.Inventory().empty());
    EXPECT_FALSE(first->goodsParty.Inventory().empty());
    // Marking a campaign that was never started must be harmless, with no traders to visit.
    CCampaign empty;
    empty.MarkTradersForRestock();
    EXPECT_TRUE(empty.GetTraders().empty());
}

TEST_F(TraderTest, PricesTakeWearOffWeaponsAndArmourAndRepairCostsAtLeastOne) {
    CParty party;
    CItem* sword = Make(party, "sword.iron");
    CItem* potion = Make(party, "potion");
    const CTrader::PriceFactors factors = CTrader::kDefaultPriceFactors;
    const float value = sword->GetValue();
    const float maximum = sword->GetMaxDurability();
    ASSERT_GT(value, 0.0f);
    ASSERT_GT(maximum, 0.0f);

    sword->SetDurability(maximum);
    EXPECT_EQ(GetTradePrice(factors, *sword, CTrader::kRepair), 0);
    EXPECT_EQ(GetTradePrice(factors, *sword, CTrader::kBuyGoods), static_cast<int32_t>(value));

    // The raw repair price is value * 0.2 * 0.001. For a value of 100 that is 0.02, which
    // truncates to 0 and is raised to 1; only an unworn item is repaired for nothing.
    sword->SetDurability(maximum * 0.999f);  // worn a little: repair costs at least 1
    EXPECT_EQ(GetTradePrice(factors, *sword, CTrader::kRepair), 1);

    sword->SetDurability(maximum / 2);
    // Repair factor 0.2 times the worn half. A value of 100 gives a wear of 10, so repair costs 10
    // and selling brings 100 * 0.5 - 10 = 40. The potion below sells at half its value with no
    // wear taken off.
    const float wear = value * 0.2f * 0.5f;
    EXPECT_EQ(GetTradePrice(factors, *sword, CTrader::kRepair), std::max(1, static_cast<int32_t>(wear)));
    EXPECT_EQ(GetTradePrice(factors, *sword, CTrader::kSellGoods), static_cast<int32_t>(value * 0.5f - wear));
    EXPECT_EQ(GetTradePrice(factors, *potion, CTrader::kSellGoods), static_cast<int32_t>(potion->GetValue() * 0.5f));

    CTrader::PriceFactors noRepair = factors;
    // The sword is still half worn here, so the 0 comes from the factor: the minimum of 1 does not
    // apply when repair is priced at zero.
    noRepair[CTrader::kRepair] = 0.0f;
    EXPECT_EQ(GetTradePrice(noRepair, *sword, CTrader::kRepair), 0);
    // The worn share is relative to the maximum, so a maximum of zero has to be handled before any
    // division.
    sword->SetMaxDurability(0.0f);  // no maximum: no wear to price
    EXPECT_EQ(GetTradePrice(factors, *sword, CTrader::kRepair), 0);
    EXPECT_EQ(GetTradePrice(factors, *sword, 9), 0);
}

TEST_F(TraderTest, ASavedTraderKeepsItsStockAndMissingKeysReadAsZeros) {
    campaign.NewGame();
    CParty party;
    party.AddMember("Hero", "Human Hero", "");
    CTrader* trader = campaign.FindTrader(4);
    trader->RestockForParty(party);

    CMemoryStream image;
    CTagArchive writer;
    writer.Open(image, false, kSaveVersion);
    writer.WritePointer(1, trader);
    writer.Close(image);
    // The same stream is read back, so it must be rewound to where the writer began.
    image.Seek(0);
    CTagArchive reader;
    reader.Open(image, true, kSaveVersion);
    auto* read = dynamic_cast<CTrader*>(reader.ReadPointer(1));
    ASSERT_NE(read, nullptr);
    // Takes a reference of its own before the reader closes, so that the trader can still be
    // examined afterwards; the Release below gives it back.
    read->AddRef();
    reader.Close(image);
    EXPECT_FALSE(read->IsRefused());
    EXPECT_EQ(read->number, 4);
    EXPECT_EQ(read->restockFlag, 0);
    // Only the sizes are compared, against the live trader, since the test fixes no particular
    // stock.
    EXPECT_EQ(read->goodsParty.Inventory().size(), trader->goodsParty.Inventory().size());
    EXPECT_EQ(read->spellParty.Inventory().size(), trader->spellParty.Inventory().size());
    EXPECT_EQ(read->goodsAssortment.GetMaterials().size(), trader->goodsAssortment.GetMaterials().size());
    EXPECT_EQ(read->spellAssortment.GetRunes().size(), 2u);
    read->Release();

    CMemoryStream bare;
    CTagArchive empty;
    // Opened for reading on an empty stream, so Hook finds none of its keys. Every field checked
    // reads as zero, and the missing keys do not make the trader refused.
    empty.Open(bare, true, kSaveVersion);
    CTrader blank;
    blank.Hook(empty);
    EXPECT_EQ(blank.number, 0);
    EXPECT_EQ(blank.goodsFlag, 0);
    EXPECT_EQ(blank.restockFlag, 0);
    EXPECT_EQ(blank.priceFactors, CTrader::PriceFactors{});
    EXPECT_FALSE(blank.IsRefused());
}

} // namespace
} // namespace party_testing
