// A new game on the demo data: the hero party it starts with and the stock
// of every default trader after its first camp visit.
#include <gtest/gtest.h>

#include "support/demo_databases.h"

#include <string>

#include "ai/ai_parameters.h"
#include "core/random.h"
#include "party/campaign.h"
#include "rpg/item.h"
#include "rpg/item_database.h"
#include "rpg/spell_database.h"
#include "party/trader.h"
#include "rpg/perk_database.h"
#include "rpg/unit_database.h"

namespace {

// Runs on the loaded demo databases instead of hand-made records, so these tests also fail when
// the demo data stops fitting the code.
class DemoCampaignTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testing_support::LoadDemoDatabases());
        // A fixed seed makes random choices, such as those in stocking a trader, repeat from run
        // to run.
        GetRandom().InitWithSeed(5u);
    }
    void TearDown() override {
        // The campaign goes first, while the databases its parties and goods were made from are
        // still filled. The member's own destructor would run only after TearDown.
        campaign.Clear();
        GetItemDatabase().Clear();
        GetSpellDatabase().Clear();
        GetUnitDatabase().Clear();
        GetPerkDatabase().Clear();
    }

    CCampaign campaign;
};

TEST_F(DemoCampaignTest, ANewGameStartsTheHeroWithItsKitInTheFirstZone) {
    campaign.NewGame();
    CParty party;
    campaign.LoadPlayerParty(party);
    EXPECT_EQ(party.GetZoneName(), "gz1g");
    EXPECT_EQ(party.Vars().GetVar("gtime"), 6.0f);
    ASSERT_EQ(party.Members().size(), 1u);
    CPartyMember& hero = party.Members()[0];
    EXPECT_EQ(hero.prototype, "Human Hero");
    // Model, armor and weapons are already there after loading, before the starting kit is
    // applied.
    EXPECT_FALSE(hero.modelName.empty());
    EXPECT_FALSE(hero.armor.empty());
    EXPECT_FALSE(hero.weapons.empty());

    // The kit is a separate step that NewGame leaves to the caller. After it the hero must have
    // money, quick items and spells as well.
    ASSERT_EQ(party.ApplyStartingKit(hero), 1);
    EXPECT_GT(party.GetMoney(), 0);
    EXPECT_FALSE(hero.weapons.empty());
    EXPECT_FALSE(hero.quickItems.empty());
    EXPECT_FALSE(hero.spells.empty());
}

TEST_F(DemoCampaignTest, EveryDefaultTraderStocksWhatItDealsIn) {
    for (const bool multiplayer : {false, true}) {
        campaign.CreateDefaultTraders(multiplayer);
        // The traders are stocked for a party, so the stored parties are reset to give
        // LoadPlayerParty one to load in both modes.
        campaign.ResetStoredParties();
        CParty party;
        campaign.LoadPlayerParty(party);
        for (CTrader* trader : campaign.GetTraders()) {
            ASSERT_TRUE(trader->RestockForParty(party));
            // Two truth values are compared, so the check works both ways: a trader that deals in
            // goods must have some, and one that does not must have none.
            EXPECT_EQ(trader->goodsParty.Inventory().empty(), trader->goodsFlag == 0)
                << "trader " << trader->number << (multiplayer ? " (multiplayer)" : "");
            EXPECT_EQ(trader->spellParty.Inventory().empty(), trader->spellFlag == 0)
                << "trader " << trader->number << (multiplayer ? " (multiplayer)" : "");
            for (const CItem* item : trader->goodsParty.Inventory()) {
                ASSERT_NE(item, nullptr);
                EXPECT_GT(item->GetCount(), 0);
            }
        }
    }
}

// A spell's place in the prototype table is its spell type, which chooses
// what it does when cast; the places between hold fillers that no trader
// sells and no recipe makes.
TEST_F(DemoCampaignTest, EachDemoSpellStandsAtThePlaceOfWhatItDoes) {
    const CSpellDatabase& spells = GetSpellDatabase();
    const struct {
        const char* name;
        size_t type;
    } cases[] = {{"Ember Dart", 0}, {"Fire Ball", 3}, {"Marsh Gas", 8}, {"Mending Mist", 24}};
    for (const auto& c : cases) {
        // The index is the spell type itself, so inserting or removing a record ahead of one of
        // these spells would break the match.
        const CSpellPrototype* prototype = spells.Prototypes().GetAt(c.type);
        ASSERT_NE(prototype, nullptr) << c.name;
        EXPECT_EQ(prototype->name, c.name);
    }
    // Types run from 0 to 24, and the last named spell above fills the final place.
    ASSERT_EQ(spells.Prototypes().GetCount(), 25u);
    for (const CSpellPrototype& prototype : spells.Prototypes().Records()) {
        // Searching backwards from position 0 can match only at the start, so this skips names
        // that do not begin with "Unused".
        if (prototype.name.rfind("Unused", 0) != 0) continue;
        EXPECT_EQ(prototype.traderMask, 0u) << prototype.name;
        // The recipes name their spell by text, so the three lists are searched by name and not by
        // index.
        for (const auto* recipes : {&spells.ContainerRecipes(), &spells.ArmorRecipes(), &spells.WeaponRecipes()})
            for (const CSpellRecipe& recipe : *recipes) EXPECT_NE(recipe.prototypeName, prototype.name);
    }
}

} // namespace
