// The battle display's cursor: the shape a move over the world or a hero's
// portrait chooses for what a click there would do.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screens/battle_display.h"
#include "battle_test_support.h"

namespace {

using namespace battle_test;

constexpr uint32_t kCtrlScan = 0x1D;

// What lies under the mouse.
enum class Under { kGround, kOwn, kEnemy, kFriend, kDead, kUntargetable };

constexpr int32_t kOwnKey = 5, kSecondKey = 6, kEnemyKey = 9, kFriendKey = 11, kDeadKey = 12, kShadowKey = 13;

// Puts one unit of each sort into the world before opening the screen. Tests then change what is
// under the mouse and read back the shape that a mouse move sets.
class BattleCursorTest : public BattleDisplayTest {
protected:
    void SetUp() override {
        BattleDisplayTest::SetUp();
        world.Add(kOwnKey, true);
        world.Add(kSecondKey, true);
        world.Add(kEnemyKey, false, {40.0f, 50.0f, 1.0f});
        world.Add(kFriendKey, false, {30.0f, 30.0f, 1.0f});
        world.Add(kDeadKey, false).dead = true;
        world.Add(kShadowKey, false).flags = 0;  // not a click target
        // The shadow unit is listed as an enemy too, so the plain pointer over it can come from
        // its missing click flag alone and not from its being neutral.
        world.enemies = {kEnemyKey, kShadowKey};
        Open();
    }
    // Earlier shapes are cleared first, so the answer belongs to this move. When several are set,
    // the last counts; -99 means that the move set none and matches no expected shape.
    int32_t ShapeAt(int32_t x, int32_t y) {
        rig.host.cursorShapes.clear();
        rig.root.OnMouseMove(0, x, y);
        return rig.host.cursorShapes.empty() ? -99 : rig.host.cursorShapes.back();
    }
    int32_t ShapeOver(Under under) {
        // Indexed by the value of Under, so the keys must stay in the order of the enumerators.
        // The -1 stands for no unit under the mouse.
        static const int32_t kKeys[] = {-1, kOwnKey, kEnemyKey, kFriendKey, kDeadKey, kShadowKey};
        world.underMouse = kKeys[static_cast<int>(under)];
        return ShapeAt(300, 250);
    }
};

TEST_F(BattleCursorTest, NothingSelectedKeepsThePlainPointer) {
    // A usable object lies there as well, which would give shape 4 with one hero selected. With
    // nobody selected, neither it nor a unit may change the pointer.
    world.objectUnderMouse = {20, true, false};
    for (Under under : {Under::kGround, Under::kEnemy, Under::kDead}) EXPECT_EQ(ShapeOver(under), 0);
}

TEST_F(BattleCursorTest, WithoutAChosenActionTheTargetChoosesTheShape) {
    struct Case {
        const char* what;
        Under under;
        SBattleObject object;
        int32_t exitIndex;
        float exitOpen;
        int32_t selected;
        int32_t expected;
    };
    // Shape 1 marks an attack, 4 searching or using, 15 moving to an exit and 0 no special action.
    // An object needs exactly one selected hero in these cases: the same object gives 4 for one
    // hero and 0 for two.
    const std::vector<Case> cases = {
        {"plain ground", Under::kGround, {}, -1, 0.0f, 1, 0},
        {"an enemy", Under::kEnemy, {}, -1, 0.0f, 1, 1},
        {"an enemy that is no click target counts as ground", Under::kUntargetable, {}, -1, 0.0f, 1, 0},
        {"a friend", Under::kFriend, {}, -1, 0.0f, 1, 0},
        {"a body to search", Under::kDead, {}, -1, 0.0f, 1, 4},
        {"a usable object, one hero", Under::kGround, {20, true, false}, -1, 0.0f, 1, 4},
        {"a usable object, two heroes", Under::kGround, {20, true, false}, -1, 0.0f, 2, 0},
        {"a locked object", Under::kGround, {20, true, true}, -1, 0.0f, 1, 0},
        {"an exit not yet passed", Under::kGround, {}, 2, 0.0f, 1, 15},
        {"an exit already open", Under::kGround, {}, 2, 1.0f, 1, 0},
    };
    world.exitName = "north";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Selection, object and exit are set anew in each round, so no case inherits state from
        // the one before.
        world.Deselect(-1);
        world.Select(kOwnKey);
        if (c.selected > 1) world.Select(kSecondKey);
        world.objectUnderMouse = c.object;
        world.exitIndex = c.exitIndex;
        // The exit's state is a variable named "z." plus the exit name. At 0 the exit shows the
        // move shape; at 1 it counts as passed and shows the plain pointer.
        world.vars["z.north"] = c.exitOpen;
        EXPECT_EQ(ShapeOver(c.under), c.expected);
    }
}

TEST_F(BattleCursorTest, HeldKeysComeBeforeTheTarget) {
    world.Select(kOwnKey);
    world.exitName = "north";
    // The exit is marked open, which without a key would give 0. The 15 expected below can
    // therefore come from Alt alone.
    world.vars["z.north"] = 1.0f;

    // Each key is released before the next is pressed, so every check sees one held key and not
    // the precedence between two.
    Key(kHeadScan, true);
    EXPECT_EQ(ShapeOver(Under::kFriend), 16) << "the head aimed at";
    Key(kHeadScan, false);

    Key(kCtrlScan, true);
    EXPECT_EQ(ShapeOver(Under::kGround), 1) << "Ctrl attacks wherever it points";
    Key(kCtrlScan, false);

    // Alt moves: the move shape over any exit, open or not, else no change.
    Key(kAltFlags, true);
    world.exitIndex = -1;
    // Over an enemy the shape would be 1 without Alt; holding Alt suppresses the attack.
    EXPECT_EQ(ShapeOver(Under::kEnemy), 0);
    world.exitIndex = 2;
    EXPECT_EQ(ShapeOver(Under::kGround), 15);
    Key(kAltFlags, false);
}

TEST_F(BattleCursorTest, AChosenActionShowsWhetherItCanBeUsedThere) {
    struct Case {
        const char* what;
        int32_t kind;
        Under under;
        int32_t readiness;
        int32_t expected;
    };
    // Shape 2 means that the spell or item can be used there. For a spell, any of the tested
    // nonzero readiness values, or a dead target, gives 23. Follow, science and tool show 13 over
    // a target that does not suit them, and science over another's unit shows 24.
    const std::vector<Case> cases = {
        {"spell at a living unit", CBattleScreen::kSpellAtUnit, Under::kEnemy, 0, 2},
        {"spell at a unit, not ready", CBattleScreen::kSpellAtUnit, Under::kEnemy, 1, 23},
        {"spell at a unit over a body", CBattleScreen::kSpellAtUnit, Under::kDead, 0, 23},
        {"spell at the ground", CBattleScreen::kSpellAtPoint, Under::kGround, 0, 2},
        {"spell at a point, not ready", CBattleScreen::kSpellAtPoint, Under::kGround, 2, 23},
        {"quick item at a friend", CBattleScreen::kItemAtUnit, Under::kFriend, 0, 2},
        {"quick item at a point", CBattleScreen::kItemAtPoint, Under::kGround, 0, 2},
        {"follow a living unit", CBattleScreen::kFollow, Under::kFriend, 0, 15},
        {"follow the ground", CBattleScreen::kFollow, Under::kGround, 0, 13},
        {"science on another's unit", CBattleScreen::kScience, Under::kEnemy, 0, 24},
        {"science on an own hero", CBattleScreen::kScience, Under::kOwn, 0, 13},
        {"science on the bare ground", CBattleScreen::kScience, Under::kGround, 0, 13},
        {"tool on the bare ground", CBattleScreen::kTool, Under::kGround, 0, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world.Select(kOwnKey);
        screen->SetChosenAction(c.kind, 0, -1);
        world.readiness = c.readiness;
        EXPECT_EQ(ShapeOver(c.under), c.expected);
    }
}

TEST_F(BattleCursorTest, AUsedUpItemPointsOnlyAtItsHolderAndAToolAtWhatTakesIt) {
    world.Select(kOwnKey);
    SBattleItem bandage;
    bandage.quickKind = 8;
    bandage.count = 2;
    // Slot 1 matches the slot passed to SetChosenAction below. In the table above, slot 0 with no
    // item placed in it gives 2 over a friend; this item gives 23 there and 2 over the hero who
    // holds it.
    world.items[{kOwnKey, IBattleWorld::kQuickSlots, 1}] = bandage;
    screen->SetChosenAction(CBattleScreen::kItemAtUnit, 1, -1);
    EXPECT_EQ(ShapeOver(Under::kFriend), 23);
    EXPECT_EQ(ShapeOver(Under::kOwn), 2);

    screen->SetChosenAction(CBattleScreen::kTool, 0, 77);
    world.objectUnderMouse = {20, true, false};
    // The object stays the same in both checks, so the change from 13 to 4 comes from whether it
    // accepts the tool.
    world.acceptsTool = false;
    EXPECT_EQ(ShapeOver(Under::kGround), 13);
    world.acceptsTool = true;
    EXPECT_EQ(ShapeOver(Under::kGround), 4);
}

TEST_F(BattleCursorTest, APortraitShowsWhatAClickOnItsHeroWouldDo) {
    world.Select(kOwnKey);
    screen->SetChosenAction(CBattleScreen::kScience, 0, 0);
    // Science over this enemy would give 24 in the world. Getting 13, the shape for an own hero,
    // shows that the portrait hides whatever lies behind it.
    world.underMouse = kEnemyKey;  // in the world behind the panel
    // Two portraits, 56 wide, centred: the first from 344 to 400.
    EXPECT_EQ(ShapeAt(370, 550), 13);
    world.underMouse = -1;
    screen->SetChosenAction(CBattleScreen::kSpellAtUnit, 0, 0);
    // No unit is under the mouse in the world now, so the 2 means that the portrait's hero is
    // taken as the spell's living target.
    EXPECT_EQ(ShapeAt(370, 550), 2);
}

TEST_F(BattleCursorTest, KickOrBanModeShowsTheCancelShape) {
    world.Select(kOwnKey);
    screen->SetKickBanMode(1);
    // With a hero selected and no action chosen, an enemy would give the attack shape 1; the mode
    // overrides that.
    EXPECT_EQ(ShapeOver(Under::kEnemy), 13);
}

} // namespace
