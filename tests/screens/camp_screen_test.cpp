// The camp screen: the modes a trader opens and the buttons they show, the
// rules of dressing and arming a hero, and leaving the camp, which returns
// every working list to its owner before the party goes back to the game.
#include "screens/camp_screen.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/text_manager.h"
#include "inventory_test_support.h"
#include "platform/window_messages.h"
#include "party/trader.h"
#include "rpg/item.h"
#include "screens/camp_strips.h"
#include "screens/screen_maker.h"
#include "screens/skills_panel.h"
#include "screens/tutorial_screen.h"
#include "support/demo_databases.h"
#include "ui/interface3d.h"

namespace {

using inventory_test::InventoryTest;

// Drives a real camp screen through a fake of its access interface, so that a test sets the party,
// the named variables and the traders by hand. The fixture makes a one-hero party with 1000 money
// and registers its trader under number 3, which takes effect once "constr.current" is 3. Trader
// flags and variables must be set before Open, since the start mode and the buttons are settled
// when it returns. Tests then act through calls such as PutOn, ActivateItem and SetMode, or
// through clicks and keys sent to the rig. Results are read back from the screen, the party, the
// trader's lists and the records the fake keeps.
struct FakeCampAccess : ICampAccess {
    inventory_test::FakeHeroUnits heroUnits;
    CParty* party = nullptr;
    std::map<std::string, float> vars;
    std::map<int32_t, CTrader*> traders;
    int32_t confirmations = 0;
    bool paused = false;

    CParty* GetParty() override { return party; }
    // A name that was not set reads as 0, so a test that gives no variables still gets a camp: it
    // opens in the weapons mode, without trade.
    float GetVar(const std::string& name) override {
        const auto it = vars.find(name);
        return it == vars.end() ? 0.0f : it->second;
    }
    // Null for an unknown number is a case of its own: with "constr.current" at 9 the camp is not
    // built and confirms the party instead.
    CTrader* FindTrader(int32_t number) override {
        const auto it = traders.find(number);
        return it == traders.end() ? nullptr : it->second;
    }
    // Counted, not flagged, so a test can tell one confirmation from two and can compare before
    // and after within a loop.
    void ConfirmParty() override { ++confirmations; }
    void SetServerPaused(bool on) override { paused = on; }
    IHeroUnitWorld& HeroUnits() override { return heroUnits; }
};

class CampScreenTest : public InventoryTest {
protected:
    // The trader belongs to the fixture and the fake only points to it. Registering it changes
    // nothing by itself: access.vars starts empty, and a test must name number 3 to meet this
    // trader.
    void SetUp() override {
        InventoryTest::SetUp();
        party.AddMember("hero", "Human Hero", "Hero");
        access.party = &party;
        access.traders[3] = &trader;
        trader.priceFactors = CTrader::kDefaultPriceFactors;
        trader.restockFlag = 0;
        party.SetMoney(1000);
    }
    // The tests never delete the returned screen; they close it through the root, by Escape or by
    // Close. The child flag matters on leaving: a child camp closes without confirming the party.
    CCampScreen* Open(bool child = false) {
        auto* screen = new CCampScreen(&rig->root, services, access, child);
        rig->Open(screen);
        return screen;
    }
    // Fetched anew on each call, so it stays right after a test adds another member. The hero of
    // SetUp is the first member, and the list must not be empty.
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
    // Goods win over spells when both flags are set (row 1), and spells decide alone in row 2.
    // With neither flag the weapons mode opens, whether a trader is named (row 3) or not (row 4).
    // "i.noconstr" takes the constructors away but not the trade mode. "i.onspellconstr" gives a
    // spell trader though the spell flag is 0, and the start mode stays item trade.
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
        // Each row needs a new camp, because the flags and variables above must be in place before
        // it opens.
        CCampScreen* camp = Open();
        ASSERT_TRUE(camp->IsBuilt());
        // The pause lasts as long as the camp: it is on after opening and off again once the
        // screens are closed at the end of the pass.
        EXPECT_TRUE(access.paused);
        EXPECT_EQ(camp->GetMode(), c.startMode);
        // Both conditions must hold: a row with the constructors on still expects no button for a
        // kind of ware the camp has no trader for.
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
        // The skills mode has OK and Cancel in every row, with or without a trader, because there
        // they confirm or undo the spending of experience.
        camp->SetMode(kCampSkills);
        EXPECT_TRUE(camp->IsButtonPresent(CCampScreen::kRegionOk));
        EXPECT_TRUE(camp->IsButtonPresent(CCampScreen::kRegionCancel));
        rig->root.CloseAllScreens();
        EXPECT_FALSE(access.paused);
    }
}

TEST_F(CampScreenTest, NoTraderOfTheNumberConfirmsThePartyAtOnce) {
    // Only number 3 is registered, so 9 finds no trader. That differs from leaving the variable
    // unset, where the camp is built and opens in the weapons mode.
    access.vars = {{"constr.current", 9}};
    CCampScreen* camp = Open();
    EXPECT_FALSE(camp->IsBuilt());
    EXPECT_EQ(access.confirmations, 1);
}

// Services that keep the camp track asked for.
struct MusicServices : inventory_test::ClockServices {
    std::string campMusic;
    // Keeps only the last track asked for, so a test must clear it before each camp it opens.
    void PlayCampMusic(const std::string& island) override { campMusic = island; }
};

TEST_F(CampScreenTest, TheCampPlaysTheDanceOfItsZonesIsland) {
    struct Case {
        const char* zone;
        const char* region;
        const char* theme;
    };
    // The first row expects the region's own name as the theme; the other two share one fallback
    // theme.
    const Case cases[] = {{"gz1g", "Hollowmere", "Hollowmere"}, {"nowhere", "", "rozuv"}, {"", "", "rozuv"}};
    // The screens closed here may be let go after the test: the services
    // outlive them.
    static MusicServices music;
    for (const Case& c : cases) {
        // The services object is shared by all rows. Without the clearing, the last row could pass
        // on the "rozuv" left by the row before it, even if its camp asked for nothing.
        music.campMusic.clear();
        music.zone = c.zone;
        music.region = c.region;
        // Opened directly because Open would pass the fixture's own services, which do not record
        // the music.
        rig->Open(new CCampScreen(&rig->root, music, access, false));
        EXPECT_EQ(music.campMusic, c.theme) << c.zone;
        rig->root.CloseAllScreens();
    }
}

TEST_F(CampScreenTest, AHeroCarriesFourWeaponsFourQuickItemsAndEightSpells) {
    CCampScreen* camp = Open();
    // A hero comes with equipment of his own, so it is cleared first; otherwise the limits below
    // would be reached too early.
    Hero().ClearEquipment();
    // Four equal swords all fit: weapons fill free places side by side and do not replace one
    // another as two helms do.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(camp->PutOn(Add(party, "sword.iron"))) << i;
    EXPECT_FALSE(camp->PutOn(Add(party, "sword.iron")));
    EXPECT_EQ(Hero().weapons.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(camp->PutOn(Add(party, "potion"))) << i;
    EXPECT_FALSE(camp->PutOn(Add(party, "potion")));
    EXPECT_EQ(Hero().quickItems.size(), 4u);
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(camp->PutOn(Add(party, "spell container [Spark]"))) << i;
    // A different spell from the eight before it, so the refusal comes from the full list and not
    // from a repeated spell.
    CItem* ninth = Add(party, "spell container [Bolt]");
    EXPECT_FALSE(camp->PutOn(ninth));
    EXPECT_EQ(Hero().spells.size(), 8u);
    EXPECT_EQ(party.Inventory().back(), ninth);  // a refused item stays where it was
}

TEST_F(CampScreenTest, ASecondPieceForABodyPartReplacesTheFirst) {
    CCampScreen* camp = Open();
    Hero().ClearEquipment();
    party.ClearInventory();
    ASSERT_TRUE(camp->PutOn(Add(party, "helm.iron")));
    // A worn piece leaves the party's goods. The list is empty here, so the single entry found at
    // the end can only be the helm that was replaced.
    EXPECT_TRUE(party.Inventory().empty());
    ASSERT_TRUE(camp->PutOn(Add(party, "helm.steel")));
    ASSERT_EQ(Hero().armor.size(), 1u);
    ASSERT_EQ(party.Inventory().size(), 1u);
    // The prototype's name carries no material: a "helm.iron" is a "helm" here, just as a
    // "sword.iron" is a "sword" in the test of the weapon box.
    EXPECT_EQ(party.Inventory()[0]->GetPrototype()->name, "helm");
}

TEST_F(CampScreenTest, TakingOffWeaponsKeepsTheActiveOne) {
    CCampScreen* camp = Open();
    Hero().ClearEquipment();
    ASSERT_TRUE(camp->PutOn(Add(party, "sword.iron")));
    ASSERT_TRUE(camp->PutOn(Add(party, "bow.iron")));
    // The active weapon is an index into the hero's weapons, with -1 for none. The bow stands at
    // 1; when the sword at 0 goes, the bow moves to 0 and the index has to follow, or it would
    // point past the end of the list.
    Hero().currentWeapon = 1;
    CItem* bow = Hero().weapons[1];
    camp->TakeOff(Hero().weapons[0]);
    ASSERT_EQ(Hero().weapons.size(), 1u);
    EXPECT_EQ(Hero().currentWeapon, 0);
    EXPECT_EQ(Hero().weapons[0], bow);
    // Taking off the last weapon leaves nothing to point at, so the index becomes -1.
    ASSERT_NE(camp->TakeOff(Hero().weapons[0]), nullptr);
    EXPECT_EQ(Hero().currentWeapon, -1);
    // Both weapons are back among the party's goods, neither lost nor doubled.
    EXPECT_EQ(party.Inventory().size(), 2u);
}

TEST_F(CampScreenTest, EachHumanHeroStandsAsADisplayUnitUnderItsRaisedKeyUntilTheCampCloses) {
    // A hound in the party: not human, no model shown.
    CUnitModel beast;
    beast.name = "beast";
    beast.unitKind = 52;
    GetUnitDatabase().Models().Append(beast);
    // Copying a complete prototype and changing only its name and model spares the test from
    // filling in the rest.
    CUnitPrototype hound = *GetUnitDatabase().FindPrototype("Bare");
    hound.name = "Hound";
    hound.modelName = "beast";
    GetUnitDatabase().Prototypes().Append(hound);
    // The prototype names its model as text, so the references are resolved after both entries are
    // appended and before a member is made from them.
    GetUnitDatabase().ResolveReferences();
    party.AddMember("hound", "Hound", "Hound");
    // Read before the camp opens, so the check below can show that opening leaves the member's key
    // alone.
    const int32_t key = Hero().unitId;
    CCampScreen* camp = Open();
    // Two members but one unit: the hound gets none, and its place answers null below.
    ASSERT_EQ(access.heroUnits.units.size(), 1u);
    EXPECT_EQ(access.heroUnits.units.begin()->first, key + CCampScreen::kDisplayKeyOffset);
    EXPECT_EQ(Hero().unitId, key) << "the member keeps its own key";
    EXPECT_EQ(camp->GetHeroUnit(0), access.heroUnits.FindHeroUnit(key + CCampScreen::kDisplayKeyOffset));
    EXPECT_EQ(camp->GetHeroUnit(1), nullptr);
    // The screen is still asked for its unit after this call, so closing must not destroy it at
    // once, and it has to forget the unit it removed. The removal must happen exactly once, as the
    // list of removed keys shows.
    camp->Close();
    EXPECT_EQ(access.heroUnits.removed, std::vector<int32_t>{key + CCampScreen::kDisplayKeyOffset});
    EXPECT_EQ(camp->GetHeroUnit(0), nullptr);
}

TEST_F(CampScreenTest, TheDisplayUnitWearsWhatTheHeroPutsOnAndHoldsItsWeapons) {
    CCampScreen* camp = Open();
    // Cleared after the camp has made its display unit, so the unit has to lose the starting
    // equipment too: the list checked below holds only what was put on here.
    Hero().ClearEquipment();
    party.ClearInventory();
    CUnit* unit = camp->GetHeroUnit(0);
    ASSERT_NE(unit, nullptr);
    ASSERT_TRUE(camp->PutOn(Add(party, "helm.iron")));
    ASSERT_TRUE(camp->PutOn(Add(party, "sword.iron")));
    ASSERT_TRUE(camp->PutOn(Add(party, "bow.iron")));
    std::vector<CItem*> carried;
    unit->CollectItems(carried);
    // The order is weapons first and armour after, although the helm was put on first. The
    // pointers are the hero's own items, so the unit shares them and holds no copies.
    EXPECT_EQ(carried, (std::vector<CItem*>{Hero().weapons[0], Hero().weapons[1], Hero().armor[0]}));
    camp->TakeOff(Hero().armor[0]);
    camp->TakeOff(Hero().weapons[0]);
    // The vector still holds three entries from the first call. Expecting a single one means
    // CollectItems replaces the contents and does not append.
    unit->CollectItems(carried);
    EXPECT_EQ(carried, std::vector<CItem*>{Hero().weapons[0]}) << "the bow alone";
}

TEST_F(CampScreenTest, EscapeReturnsEveryListAndThenConfirmsOrCloses) {
    trader.goodsFlag = 1;
    trader.spellFlag = 1;
    access.vars = {{"constr.current", 3}};
    // Both passes use the same party and trader, hence the clearing at the top of each pass.
    for (const bool child : {false, true}) {
        party.ClearInventory();
        trader.goodsParty.ClearInventory();
        trader.spellParty.ClearInventory();
        CItem* sword = Add(party, "sword.iron");
        // Half the durability gives the repair list something to mend; the check before Escape
        // relies on the sword being taken into it.
        sword->SetDurability(sword->GetMaxDurability() / 2);
        Add(party, "potion", 2);
        Add(trader.goodsParty, "boots.iron");
        Add(trader.spellParty, "runestone", 3);
        CCampScreen* camp = Open(child);
        camp->ActivateItem(trader.goodsParty.Inventory()[0], kPanelTraderItems);
        // Index 1 is the potion stack, since the sword was added first. The same panel code means
        // another thing after the next SetMode: in the trade mode a click offers goods for sale,
        // in the repair mode it hands them over for repair.
        camp->ActivateItem(party.Inventory()[1], kPanelInventory);
        camp->SetMode(kCampRepair);
        camp->ActivateItem(sword, kPanelInventory);
        camp->SetMode(kCampSpellTrade);
        // The runestones are a stack of 3. Whatever part of it this click moves must join the
        // stack again, so the count is 3 after leaving.
        camp->ActivateItem(trader.spellParty.Inventory()[0], kPanelTraderSpells);
        ASSERT_EQ(camp->GetRules().ItemBuy().Inventory().size(), 1u);
        ASSERT_EQ(camp->GetRules().Repair().Inventory().size(), 1u);
        // The counter runs on across the passes: the first raises it from 0 to 1, and the child
        // camp of the second must leave it at 1.
        const int32_t confirmations = access.confirmations;
        // 0x1B is the virtual key code of Escape.
        rig->root.OnKeyDown(0x1B, 1, 1);
        EXPECT_TRUE(camp->GetRules().ItemBuy().Inventory().empty());
        EXPECT_TRUE(camp->GetRules().ItemSell().Inventory().empty());
        EXPECT_TRUE(camp->GetRules().Repair().Inventory().empty());
        EXPECT_TRUE(camp->GetRules().SpellBuy().Inventory().empty());
        EXPECT_EQ(trader.goodsParty.Inventory().size(), 1u);
        EXPECT_EQ(trader.spellParty.Inventory()[0]->GetCount(), 3);
        // The sword and the potion stack again, without the boots: goods picked but not paid for
        // go back to the trader, and the money stays at 1000.
        EXPECT_EQ(party.Inventory().size(), 2u);
        EXPECT_EQ(party.GetMoney(), 1000);
        EXPECT_EQ(access.confirmations, confirmations + (child ? 0 : 1)) << child;
        rig->root.CloseAllScreens();
    }
}

TEST_F(CampScreenTest, TheInfoSurfaceShowsMoneyTheDealAndItsCost) {
    trader.goodsFlag = 1;
    access.vars = {{"constr.current", 3}};
    CItem* boots = Add(trader.goodsParty, "boots.iron", 2);
    CCampScreen* camp = Open();
    const int32_t price = camp->GetPrice(boots, CTrader::kBuyGoods);
    ASSERT_GT(price, 0);
    camp->UpdateInfo();
    EXPECT_EQ(camp->GetInfoLines(), std::vector<std::string>{"camp_current_money 1000"});
    // 0.5 is a dimmed button and 1.0 a lit one. With nothing picked there is no deal to accept, so
    // OK is dim and the surface shows the money alone.
    EXPECT_EQ(camp->GetButtonColour(CCampScreen::kRegionOk), 0.5f);

    camp->ActivateItem(boots, kPanelTraderItems);
    camp->UpdateInfo();
    EXPECT_EQ(camp->GetInfoLines(),
              (std::vector<std::string>{"camp_current_money 1000", "camp_item_trade", FormatCampCost(price)}));
    // The cost carries a minus sign because it leaves the party's purse.
    EXPECT_EQ(camp->GetInfoLines()[2], "-" + std::to_string(price));
    EXPECT_EQ(camp->GetButtonColour(CCampScreen::kRegionOk), 1.0f);
    EXPECT_EQ(camp->GetButtonColour(CCampScreen::kRegionCancel), 1.0f);

    // Short of money: OK is off and its click does nothing.
    party.SetMoney(price - 1);
    camp->UpdateInfo();
    EXPECT_EQ(camp->GetButtonColour(CCampScreen::kRegionOk), 0.5f);
    rig->Click(30, 470);
    EXPECT_EQ(party.GetMoney(), price - 1);
    // Exactly the price is enough and leaves 0, while one less was refused above. The test makes
    // no UpdateInfo call between the new sum and the click, nor between the click and the check of
    // the lines.
    party.SetMoney(price);
    rig->Click(30, 470);
    EXPECT_EQ(party.GetMoney(), 0);
    EXPECT_EQ(camp->GetInfoLines(), std::vector<std::string>{"camp_current_money 0"});
}

TEST_F(CampScreenTest, ModeButtonsLightTheCurrentModeAndAbsentOnesAreHidden) {
    trader.spellFlag = 1;
    access.vars = {{"constr.current", 3}};
    CCampScreen* camp = Open();
    ASSERT_EQ(camp->GetMode(), kCampSpellTrade);
    // Modes run from 0 to 6 and each button's region is the first region plus the mode. The absent
    // item trade button reads 0.5 like a dim one, so colour does not tell the two apart;
    // IsButtonPresent does.
    for (int32_t mode = 0; mode < 7; ++mode) {
        const int32_t region = CCampScreen::kRegionFirstMode + mode;
        EXPECT_EQ(camp->GetButtonColour(region), mode == kCampSpellTrade ? 1.0f : 0.5f) << mode;
    }
    EXPECT_EQ(camp->GetButtonColour(CCampScreen::kRegionLeave), 0.5f);
    EXPECT_FALSE(camp->IsButtonPresent(int32_t{CCampScreen::kRegionFirstMode} + kCampItemTrade));
    // A click on an absent mode's button changes nothing; on a present one it switches.
    rig->Click(680, 445);
    EXPECT_EQ(camp->GetMode(), kCampSpellTrade);
    rig->Click(640, 475);
    EXPECT_EQ(camp->GetMode(), kCampSkills);
    // The key follows the current mode, which lets the tutorial show a page for each mode.
    EXPECT_EQ(camp->GetTutorialKey(), "camp_skills");
    EXPECT_EQ(camp->GetButtonColour(int32_t{CCampScreen::kRegionFirstMode} + kCampSkills), 1.0f);
    // The model turns only while its button is held in mode 0.
    rig->Click(315, 485);
    EXPECT_EQ(camp->GetTurning(), 0);
    camp->SetMode(kCampWeapons);
    // Press and release are sent apart so that the turning can be read while the button is down.
    camp->OnLButtonDown(1, 315, 485);
    EXPECT_EQ(camp->GetTurning(), 1);
    camp->OnLButtonUp(1, 315, 485);
    EXPECT_EQ(camp->GetTurning(), 0);
}

TEST_F(CampScreenTest, APanelHiddenByTheModeTakesNoClicks) {
    trader.goodsFlag = 1;
    access.vars = {{"constr.current", 3}};
    CCampScreen* camp = Open();
    ASSERT_EQ(camp->GetMode(), kCampItemTrade);
    // The pointer is kept through both mode switches below, so a mode has to hide and show the
    // same strip and not make a new one.
    CInventoryPanel* traderItems = camp->GetTraderItemsStrip();
    ASSERT_NE(traderItems, nullptr);
    EXPECT_TRUE(traderItems->IsVisible());
    EXPECT_FALSE(camp->GetSkillsPanel()->IsVisible());
    // The panels answer clicks and hover only while visible: the mode that
    // hides them must clear that, not only stop drawing them.
    camp->SetMode(kCampSkills);
    EXPECT_FALSE(traderItems->IsVisible());
    EXPECT_TRUE(camp->GetSkillsPanel()->IsVisible());
    camp->SetMode(kCampItemTrade);
    EXPECT_TRUE(traderItems->IsVisible());
    EXPECT_FALSE(camp->GetSkillsPanel()->IsVisible());
}

TEST_F(CampScreenTest, TheBoxOfTheFirstWeaponTakesItOff) {
    CCampScreen* camp = Open();
    Hero().ClearEquipment();
    party.ClearInventory();
    ASSERT_TRUE(camp->PutOn(Add(party, "sword.iron")));
    ASSERT_TRUE(camp->PutOn(Add(party, "bow.iron")));
    Hero().currentWeapon = 1;
    // A command other than the box's own must leave both weapons in place.
    camp->OnCommand(0x10002);
    EXPECT_EQ(Hero().weapons.size(), 2u);
    camp->OnCommand(CCampScreen::kTakeOffFirstWeapon);
    ASSERT_EQ(Hero().weapons.size(), 1u);
    // The box leaves no weapon active, although the bow is still there at index 0. TakeOff called
    // directly on the first weapon keeps the bow active and moves the index to 0.
    EXPECT_EQ(Hero().currentWeapon, -1);
    ASSERT_EQ(party.Inventory().size(), 1u);
    EXPECT_EQ(party.Inventory()[0]->GetPrototype()->name, "sword");
}

TEST_F(CampScreenTest, SpendingInTheSkillsModeIsConfirmedByOkAndUndoneByCancel) {
    CUnitStats& stats = Hero().stats;
    // A float holds every whole number up to 16777216 exactly, so a million less a whole price can
    // be compared as text below without rounding.
    stats.totalExperience = 1.0e6f;
    stats.spentExperience = stats.pendingExperience = 0.0f;
    CCampScreen* camp = Open();
    camp->SetMode(kCampSkills);
    CSkillsPanel* skills = camp->GetSkillsPanel();
    ASSERT_NE(skills, nullptr);
    ASSERT_TRUE(skills->IsVisible());
    camp->UpdateInfo();
    EXPECT_EQ(camp->GetInfoLines(), std::vector<std::string>{"camp_current_exp 1000000"});
    EXPECT_EQ(camp->GetButtonColour(CCampScreen::kRegionOk), 0.5f);

    // Read before the click, because the later checks need the price of the first step.
    const int32_t price = skills->GetSkills()[0].price;
    rig->Click(300, 142);
    ASSERT_EQ(stats.skills[0], 1);
    camp->UpdateInfo();
    EXPECT_EQ(camp->GetInfo().title, "camp_level_up");
    EXPECT_EQ(camp->GetInfo().cost, price);
    // The deal is shown in the same lines as a trade, but the cost is in experience: the party's
    // money stays at 1000 throughout.
    EXPECT_EQ(camp->GetInfoLines()[2], "-" + std::to_string(price));
    rig->Click(168, 470);  // Cancel
    EXPECT_EQ(stats.skills[0], 0);
    EXPECT_EQ(party.GetMoney(), 1000);

    rig->Click(300, 142);
    rig->Click(30, 470);  // OK: the money stays, the spending is kept
    EXPECT_EQ(stats.skills[0], 1);
    EXPECT_EQ(party.GetMoney(), 1000);
    camp->UpdateInfo();
    EXPECT_EQ(camp->GetInfoLines(), std::vector<std::string>{"camp_current_exp " + std::to_string(1000000 - price)});

    // Leaving reverts what was not confirmed.
    rig->Click(300, 142);
    rig->root.OnKeyDown(0x1B, 1, 1);
    // Only the unconfirmed step is undone: the skill goes back to the 1 that OK kept, not to 0.
    EXPECT_EQ(stats.skills[0], 1);
}

// The right info panel shows the item under the pointer and nothing once
// the pointer leaves it for a place with no item, help or hint.
TEST_F(CampScreenTest, TheInfoPanelEmptiesWhenThePointerLeavesTheItem) {
    party.ClearInventory();
    Add(party, "sword.iron");
    CCampScreen* camp = Open();
    // The strip is filled by hand because the search below asks it for items before any frame has
    // run.
    camp->GetPartyStrip()->Rebuild();
    rig->host.cursorY = 550;
    CItem* hovered = nullptr;
    // Searching in steps of 5 pixels keeps the test free of the item's exact place. The loop ends
    // at the first hit and leaves the host's cursor on it.
    for (int32_t x = 20; x < 780 && !hovered; x += 5) {
        int32_t help = 0;
        rig->host.cursorX = x;
        hovered = camp->GetPartyStrip()->HitTest(x, 550, help);
    }
    ASSERT_NE(hovered, nullptr);
    rig->root.Update();
    rig->Frame();
    ASSERT_NE(camp->GetRightInfo()->GetItem(), nullptr);
    EXPECT_FALSE(camp->GetRightInfo()->GetLines().empty());
    rig->host.cursorX = 400;  // the top of the frame: nothing to show
    rig->host.cursorY = 105;
    rig->root.Update();
    rig->Frame();
    EXPECT_EQ(camp->GetRightInfo()->GetItem(), nullptr);
    // The streamed text is evaluated only when the check fails, that is when there is at least one
    // line, so front() is not called on an empty list.
    EXPECT_TRUE(camp->GetRightInfo()->GetLines().empty())
        << camp->GetRightInfo()->GetLines().front();
}

// F1 shows the page of the camp's mode over the camp, and closing it leaves
// the camp as it was: its info panel keeps the help text it showed.
TEST_F(CampScreenTest, F1ShowsTheModesPageAndTheCampKeepsItsTextsUnderIt) {
    CTextManager texts;
    texts.Create();
    ASSERT_EQ(texts.AddSource(testing_support::DemoResourcesFolder() + "texts.res"), 1);
    // The host and the root only borrow the texts and the maker, which are locals of this test;
    // both are unhooked at the end.
    rig->host.texts = &texts;
    CScreenMaker maker(services);
    rig->root.SetScreenMaker(&maker);
    constexpr uint32_t kF1Scan = 0x3B;
    // F1 arrives by its scan code, with 0 as the virtual key, so this map entry is what ties it to
    // the tutorial.
    rig->host.keyMap[kF1Scan] = CTutorialScreen::kTutorialAction;
    const auto escape = [this] {
        rig->root.OnKeyDown(platform::VK_ESCAPE, 1, 1);
        rig->root.Update();
    };
    // Null unless the tutorial is the active screen, so one call both checks what is on top and
    // gives access to it.
    const auto tutorial = [this] { return dynamic_cast<CTutorialScreen*>(rig->root.GetActiveScreen()); };
    CCampScreen* camp = Open();
    rig->root.Update();
    // The first visit shows the mode's page unasked.
    ASSERT_NE(tutorial(), nullptr);
    EXPECT_EQ(tutorial()->GetTitle(), "The camp");
    escape();
    ASSERT_EQ(rig->root.GetActiveScreen(), camp);

    // The pointer over the party's goods, past the items: the info panel
    // explains the strip.
    camp->GetPartyStrip()->Rebuild();
    rig->host.cursorY = 550;
    // Goes from right to left until the strip reports no item but still its help code 22. HitTest
    // stands first in the condition because it is what sets help.
    for (int32_t x = 740; x > 60; x -= 10) {
        int32_t help = 0;
        rig->host.cursorX = x;
        if (!camp->GetPartyStrip()->HitTest(x, 550, help) && help == 22) break;
    }
    rig->root.Update();
    rig->Frame();
    ASSERT_FALSE(camp->GetRightInfo()->GetLines().empty());
    EXPECT_EQ(camp->GetRightInfo()->GetLines().front(), "The party's goods");
    const std::vector<uint8_t> before = rig->Rgb(600, 100, 800, 400);

    rig->root.OnKeyDown(0, 1, kF1Scan);
    rig->root.Update();
    ASSERT_NE(tutorial(), nullptr) << "F1 shows the page again";
    EXPECT_GT(tutorial()->GetPageCount(), 1);
    escape();
    ASSERT_EQ(rig->root.GetActiveScreen(), camp);
    // The camp is drawn again before the comparison, so the pixels are those of its own panel and
    // not of the page that covered it.
    rig->Frame();
    ASSERT_FALSE(camp->GetRightInfo()->GetLines().empty());
    EXPECT_EQ(camp->GetRightInfo()->GetLines().front(), "The party's goods");
    EXPECT_TRUE(rig->Rgb(600, 100, 800, 400) == before) << "the info panel shows what it showed before";
    // Everything is closed while the maker and the texts are still in place. They are destroyed at
    // the end of this function, before the fixture's rig, so leaving the pointers set would make
    // them dangle.
    rig->root.CloseAllScreens();
    rig->root.Update();
    rig->root.SetScreenMaker(nullptr);
    rig->host.texts = nullptr;
}

} // namespace
