// The battle display's item panels: the buttons of the selected hero's
// weapons, quick items, spells and skills, their tooltips, and the orders
// their clicks and keys send over the player link.
#include <gtest/gtest.h>

#include "battle_test_support.h"
#include "screens/battle_item_panels.h"
#include "screens/screen_texts.h"

namespace {

using namespace battle_test;

constexpr const char* kClickSound = "buttons\\battle\\click.wav";
constexpr const char* kNoMagicSound = "buttons\\battle\\nomagic.wav";
constexpr const char* kWeaponSound = "buttons\\battle\\weapon.wav";
// The sign bit of the slot field marks a slot as a quick slot, so quick slot 2 travels as
// 0x80000002 while spell slot 2 travels as plain 2. It is OR'ed with the slot number wherever a
// packet is expected.
constexpr int32_t kQuickBit = static_cast<int32_t>(0x80000000u);

// The two flags decide how the item is aimed: with atUnits set, choosing it waits for a unit, and
// with both clear a spell waits for a point. Fields not set here keep SBattleItem's defaults, so
// callers add the quick item kind, count or charge themselves.
SBattleItem SpellItem(bool atUnits, bool atEnemy) {
    SBattleItem item;
    item.key = 300;
    item.description = "A spark.";
    item.hasSpell = true;
    item.spell.name = "spark";
    item.spell.atUnits = atUnits;
    item.spell.atEnemy = atEnemy;
    return item;
}

class BattleItemPanelsTest : public BattleDisplayTest {
protected:
    // One hero (5) facing along y at (10, 20, 0), selected, its panels shown.
    void OpenWithHero() {
        // The order matters: the hero must exist before SelectAll can pick it, and the panels are
        // refreshed last so that their buttons are built for that selection. Items a test wants
        // shown from the start are therefore given before this call.
        world.Add(5, true, {10.0f, 20.0f, 0.0f});
        Open();
        SelectAll();
        screen->RefreshPanels();
    }
    // Writes straight into the world's item table under the hero's number 5, replacing what the
    // slot held. Buttons already on screen follow at the next RefreshPanels. The default count of
    // 3 leaves 2 after one use.
    void GiveQuickItem(int32_t slot, int32_t kind, bool atUnits, bool atEnemy, int32_t count = 3) {
        SBattleItem item = SpellItem(atUnits, atEnemy);
        item.quickKind = kind;
        item.count = count;
        world.items[{5, IBattleWorld::kQuickSlots, slot}] = item;
    }
    void GiveSpell(int32_t slot, bool atUnits, bool atEnemy) {
        world.items[{5, IBattleWorld::kSpellSlots, slot}] = SpellItem(atUnits, atEnemy);
    }
    // The layout centres of the buttons.
    static constexpr int32_t QuickX(int32_t n) { return 695 - 50 * n; }
    static constexpr int32_t kQuickY = 575;
    // Weapon buttons run left to right in steps of 40 (100, 140), whereas quick item buttons run
    // right to left in steps of 50 (695, 645).
    static constexpr int32_t WeaponX(int32_t n) { return 100 + 40 * n; }
    static constexpr int32_t kWeaponY = 560;
};

// An item that needs no target is used by the double click alone, with no further click on the
// field. The expected point lies a tenth of a unit from the hero against its facing: (10, 20, 0)
// becomes (10, 19.9, 0).
TEST_F(BattleItemPanelsTest, ADoubleClickedSelfAimedQuickItemGoesToTheUsersOwnPointAndSpendsOne) {
    GiveQuickItem(1, 8, false, false);
    OpenWithHero();
    world.link.Outgoing().Clear();
    DoubleClick(QuickX(1), kQuickY);

    const CVector at = CVector(10.0f, 20.0f, 0.0f) - CVector(0.0f, 1.0f, 0.0f) * 0.1f;
    EXPECT_EQ(Sent(world.link), Packet().U8(0x32).I32(kQuickBit | 1).I32(5).Point(at).U8(0).bytes);
    // The count dropped once, before the packet was written.
    EXPECT_EQ(world.spentAfterBytes, std::vector<int32_t>{0});
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((world.items[{5, IBattleWorld::kQuickSlots, 1}].count), 2);
    EXPECT_EQ(screen->GetActionKind(), CBattleScreen::kNoAction);
    EXPECT_TRUE(rig.sound.Played(kClickSound));
}

// Each case chooses an item and then clicks the field with a given unit under the mouse. An item
// of kind 5 may go to another unit, but one of kind 8 only to its holder: a click on unit 9 must
// send nothing, hence the empty packet.
TEST_F(BattleItemPanelsTest, AChosenQuickItemOrSpellIsSentAtTheClickedUnit) {
    struct Case {
        const char* what;
        bool quick;
        int32_t kind;         // quick item kind
        int32_t clicked;      // unit under the mouse
        Packet expected;
    };
    std::vector<Case> cases;
    cases.push_back({"spell at an enemy", false, 0, 9, Packet().U8(0x33).I32(2).I32(5).I32(9).U8(0)});
    cases.push_back({"charged item at an enemy", true, 5, 9, Packet().U8(0x33).I32(kQuickBit | 2).I32(5).I32(9).U8(0)});
    cases.push_back({"used-up item at its holder", true, 8, 5, Packet().U8(0x33).I32(kQuickBit | 2).I32(5).I32(5).U8(0)});
    cases.push_back({"used-up item at another unit", true, 8, 9, Packet()});
    // Slots 0 and 2 are filled and 1 is left empty, so button index and slot number differ. Button
    // 1 must then yield slot 2, which catches a panel that sends the index instead of the slot.
    GiveSpell(0, true, true);
    GiveSpell(2, true, true);
    world.Add(9, false, {40.0f, 50.0f, 0.0f});
    world.enemies = {9};
    OpenWithHero();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.quick) {
            // The item is put back for each quick case, so the kind is the case's own and an
            // earlier use does not lower the count.
            GiveQuickItem(2, c.kind, true, true);
            screen->RefreshPanels();
            screen->GetQuickItems()->ChooseQuickItem(2);
            EXPECT_EQ(screen->GetActionKind(), CBattleScreen::kItemAtUnit);
            EXPECT_TRUE(screen->GetQuickItems()->IsButtonMarked(2));
        } else {
            screen->RefreshPanels();
            screen->GetSpells()->ChooseSpell(1);  // the second button shows slot 2
            EXPECT_EQ(screen->GetActionKind(), CBattleScreen::kSpellAtUnit);
            EXPECT_EQ(screen->GetActionSlot(), 2);
        }
        // Cleared after the choice, so the comparison covers only what the click on the field
        // sends.
        world.link.Outgoing().Clear();
        world.underMouse = c.clicked;
        Click(300, 300);
        EXPECT_EQ(Sent(world.link), c.expected.bytes);
    }
}

TEST_F(BattleItemPanelsTest, ClickingAMarkedSpellAgainClearsTheChoice) {
    GiveSpell(0, false, false);
    OpenWithHero();
    const int32_t y = 490;  // the only spell sits at the bottom
    Click(780, y);
    EXPECT_EQ(screen->GetActionKind(), CBattleScreen::kSpellAtPoint);
    EXPECT_TRUE(screen->GetSpells()->IsButtonMarked(0));
    // Forgets the first click's sound; otherwise the check at the end would pass even if the
    // second click were silent.
    rig.sound.played.clear();
    Click(780, y);
    EXPECT_EQ(screen->GetActionKind(), CBattleScreen::kNoAction);
    EXPECT_FALSE(screen->GetSpells()->IsButtonMarked(0));
    EXPECT_TRUE(rig.sound.Played(kClickSound));
}

// Alt held with the spell's key casts at once instead of waiting for a click on a unit. The first
// press finds no nearest enemy, so nothing is sent and no choice is left behind; the second, with
// unit 9 set as nearest, sends the spell to it.
TEST_F(BattleItemPanelsTest, CastingAtOnceTakesTheNearestEnemyOrPlaysNoMagic) {
    GiveSpell(0, true, true);
    world.Add(9, false);
    OpenWithHero();
    rig.host.keyMap[0x24] = CItemInfoPanel3::kFirstAction;

    world.link.Outgoing().Clear();
    Key(kAltFlags, true);
    Key(0x24, true);
    Key(0x24, false);
    EXPECT_TRUE(Sent(world.link).empty());
    EXPECT_TRUE(rig.sound.Played(kNoMagicSound));
    EXPECT_EQ(screen->GetActionKind(), CBattleScreen::kNoAction);

    world.nearestEnemy = 9;
    Key(0x24, true);
    Key(0x24, false);
    Key(kAltFlags, false);
    EXPECT_EQ(Sent(world.link), Packet().U8(0x33).I32(0).I32(5).I32(9).U8(0).bytes);
    EXPECT_EQ(screen->GetActionKind(), CBattleScreen::kNoAction);
}

// Key 0x25 is bound to the first weapon, so after the click has moved the mark to slot 1 the key
// brings it back to slot 0. The click also updates the active weapon in the world at once.
TEST_F(BattleItemPanelsTest, TheWeaponButtonSendsItsSlotOnceAndTheKeyDoesTheSame) {
    world.items[{5, IBattleWorld::kWeaponSlots, 0}] = SBattleItem{};
    world.items[{5, IBattleWorld::kWeaponSlots, 1}] = SBattleItem{};
    world.activeWeapons[5] = 0;
    OpenWithHero();
    EXPECT_TRUE(screen->GetWeapons()->IsButtonMarked(0));
    rig.host.keyMap[0x25] = CItemInfoPanel1::kFirstAction;  // weapon1

    world.link.Outgoing().Clear();
    Click(WeaponX(1), kWeaponY);
    EXPECT_EQ(Sent(world.link), Packet().U8(0x34).I32(5).U8(1).bytes);
    EXPECT_TRUE(rig.sound.Played(kWeaponSound));
    EXPECT_EQ(world.activeWeapons[5], 1);

    world.link.Outgoing().Clear();
    Click(WeaponX(1), kWeaponY);  // already marked: nothing
    EXPECT_TRUE(Sent(world.link).empty());

    Key(0x25, true);
    EXPECT_EQ(Sent(world.link), Packet().U8(0x34).I32(5).U8(0).bytes);
    EXPECT_TRUE(screen->GetWeapons()->IsButtonMarked(0));
}

// With two units selected the item panels are empty, although unit 5 owns an item of each sort.
// Deselecting unit 6 and refreshing must bring those buttons back, one per panel, and a second
// skill button beside follow.
TEST_F(BattleItemPanelsTest, SeveralSelectedUnitsLeaveOnlyTheFollowButton) {
    GiveSpell(0, true, true);
    GiveQuickItem(0, 5, true, true);
    world.items[{5, IBattleWorld::kWeaponSlots, 0}] = SBattleItem{};
    world.Add(6, true);
    world.Add(5, true);
    world.own = {5, 6};
    Open();
    SelectAll();
    screen->RefreshPanels();
    EXPECT_EQ(screen->GetWeapons()->GetButtonCount(), 0);
    EXPECT_EQ(screen->GetQuickItems()->GetButtonCount(), 0);
    EXPECT_EQ(screen->GetSpells()->GetButtonCount(), 0);
    EXPECT_EQ(screen->GetSkills()->GetButtonCount(), 1);
    EXPECT_NE(screen->GetSkills()->ValueOf(0), 0);  // follow

    world.Deselect(6);
    screen->RefreshPanels();
    EXPECT_EQ(screen->GetWeapons()->GetButtonCount(), 1);
    EXPECT_EQ(screen->GetQuickItems()->GetButtonCount(), 1);
    EXPECT_EQ(screen->GetSpells()->GetButtonCount(), 1);
    EXPECT_EQ(screen->GetSkills()->GetButtonCount(), 2);
}

// The button count is that of the buttons shown, here 1, but a tool's index does not start at 0:
// the first tool is number 4. The action carries the tool's key, 77, rather than a slot.
TEST_F(BattleItemPanelsTest, ToolsShowAboveTheQuickItemsAndAreChosenByTheirKey) {
    SBattleItem tool;
    tool.key = 77;
    tool.description = "A bone key.";
    world.tools = {tool};
    OpenWithHero();
    ASSERT_EQ(screen->GetQuickItems()->GetButtonCount(), 1);
    Click(695, 525);
    EXPECT_EQ(screen->GetActionKind(), CBattleScreen::kTool);
    EXPECT_EQ(screen->GetActionValue(), 77);
    EXPECT_TRUE(screen->GetQuickItems()->IsButtonMarked(4));
    EXPECT_EQ(screen->GetQuickItems()->GetTipText(4), "A bone key.");
}

// The tooltips' lines, case by case; the labels are the panels' own.
TEST_F(BattleItemPanelsTest, TooltipsFollowTheFormatTable) {
    OpenWithHero();
    CItemInfoPanel1& weapons = *screen->GetWeapons();
    CItemInfoPanel2& quick = *screen->GetQuickItems();
    CItemInfoPanel3& spells = *screen->GetSpells();
    // Expected lines are built from each panel's labels, so the test fixes the layout and the
    // numbers rather than the wording.
    auto L = [&](int32_t n) { return spells.Label(n); };
    auto Q = [&](int32_t n) { return quick.Label(n); };
    auto W = [&](int32_t n) { return weapons.Label(n); };
    auto text = [&](const std::string& key) { return LookUpText(&rig.root, key); };

    // A stored time of 30 is shown as 12.6, a factor of 0.42, and the radius with one decimal. A
    // value2 of 0 gives label 21 instead of a number, and an unset showsValue1 gives label 28.
    SBattleItem area = SpellItem(false, false);
    area.spell.cost = 5;
    area.spell.school = 2;
    area.spell.value2 = 0;
    area.spell.value3 = 7;
    area.spell.radius = 2.0f;
    area.spell.time = 30.0f;
    area.spell.value5 = 3;
    EXPECT_EQ(spells.SpellTip(area), "A spark. \n" + L(7) + " 5  " + L(18) + " " + text("school_2") + " \n" + L(8) +
                                         " " + L(28) + "  " + L(9) + " " + L(21) + " \n" + L(10) + " 7" + L(26) +
                                         "  " + L(11) + " 12.6" + L(26) + " \n" + L(12) + " 2.0" + L(27) + "  " +
                                         L(13) + " 3 \n");

    // Aimed at units, the radius gives way to label 21, and a time of 1 to label 22.
    SBattleItem aimed = area;
    aimed.spell.atUnits = true;
    aimed.spell.time = 1.0f;
    aimed.spell.showsValue1 = true;
    aimed.spell.value1 = 12;
    aimed.spell.value2 = 2;
    EXPECT_EQ(spells.SpellTip(aimed), "A spark. \n" + L(7) + " 5  " + L(18) + " " + text("school_2") + " \n" + L(8) +
                                          " 12  " + L(9) + " 2 \n" + L(10) + " 7" + L(26) + "  " + L(11) + " " +
                                          L(22) + " \n" + L(12) + " " + L(21) + "  " + L(13) + " 3 \n");

    // Kind 5 has a charge line made of cost, maximum and current charge: "5/9 (4)".
    SBattleItem wand = area;
    wand.quickKind = 5;
    wand.charge = 4;
    wand.maxCharge = 9;
    EXPECT_EQ(quick.QuickItemTip(wand), "A spark.\n \n" + Q(7) + " 5/9 (4)\n" + Q(8) + " " + Q(28) + "  " + Q(9) +
                                            " " + Q(21) + " \n" + Q(10) + " 7" + Q(26) + "  " + Q(11) + " 12.6" +
                                            Q(26) + " \n" + Q(12) + " 2.0" + Q(27) + "  " + Q(13) + " 3 \n");
    // Kind 8 keeps only the first value and the radius; cost, charge, time and the rest are left
    // out.
    SBattleItem potion = area;
    potion.quickKind = 8;
    EXPECT_EQ(quick.QuickItemTip(potion),
              "A spark.\n \n" + Q(8) + " " + Q(28) + "\n" + Q(12) + " 2.0" + Q(27) + "\n");

    // The upper damage is minimum plus range, 4 + 3 = 7. A damage type left at its default reads
    // "Unknown", as does a spell name that is not found.
    SBattleItem sword;
    sword.description = "A blade.";
    sword.damageMin = 4;
    sword.damageRange = 3;
    sword.extra1 = 10;
    sword.extra2 = 2;
    EXPECT_EQ(weapons.WeaponTip(sword),
              "A blade.\n" + W(15) + " 4-7 Unknown\n" + W(20) + " 10  " + W(10) + " 2\n");
    sword.damageType = 2;
    sword.hasSpell = true;
    sword.spell.name = "no such spell";
    EXPECT_EQ(weapons.WeaponTip(sword), "A blade.\n" + W(15) + " 4-7 " + text("damage_2") + "\n" + W(20) + " 10  " +
                                            W(10) + " 2\n" + W(5) + " Unknown\n");
}

} // namespace
