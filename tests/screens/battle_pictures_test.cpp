// The battle display's item buttons and hero portraits as a player sees
// them (the demo data's pictures, the software renderer at half size):
// every kind of button shows its item's picture with the marked one
// standing out, and a hurt hero's portrait flashes red over the face.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "battle_test_support.h"
#include "screens/battle_item_panels.h"
#include "screens/portrait_panel.h"

namespace {

using namespace battle_test;

constexpr int32_t kWidth = 400, kHeight = 300;

SBattleItem Pictured(const std::string& picture, int32_t key) {
    SBattleItem item;
    item.key = key;
    item.picture = picture;
    item.description = picture;
    return item;
}

class BattlePictures : public testing::Test {
protected:
    void Open() {
        screen = new CBattleScreen(&rig.root, rig.services, world);
        rig.root.SetBaseScreen(screen);
        rig.root.Update();
        for (int32_t key : world.own) world.Select(key);
        screen->RefreshPanels();
    }
    // The frame's rows from `top` down to the bottom (half-size pixels).
    std::vector<uint8_t> Rows(int32_t top, int32_t left = 0, int32_t right = kWidth) {
        return rig.Rgb(left, top, right, kHeight);
    }

    FakeBattleWorld world;
    ScreenRig rig{"battle_pictures", kWidth, kHeight};
    CBattleScreen* screen = nullptr;
};

TEST_F(BattlePictures, EveryItemButtonShowsItsPictureAndTheMarkedOnesStandOut) {
    world.Add(5, true, {10.0f, 20.0f, 0.0f});
    world.items[{5, IBattleWorld::kWeaponSlots, 0}] = Pictured("unhumasw_01.bo.0", 11);
    world.items[{5, IBattleWorld::kWeaponSlots, 1}] = Pictured("unhumaax_03.rh.0", 12);
    world.activeWeapons[5] = 1;
    SBattleItem potion = Pictured("qitem0000", 21);
    potion.quickKind = 8;
    potion.count = 2;
    potion.hasSpell = true;
    potion.spell.atUnits = true;
    world.items[{5, IBattleWorld::kQuickSlots, 0}] = potion;
    world.items[{5, IBattleWorld::kQuickSlots, 1}] = Pictured("qitem0000.ir", 22);
    for (int32_t slot = 0; slot < 3; ++slot) {
        SBattleItem spell = Pictured("spell000" + std::to_string(slot + 1), 30 + slot);
        spell.hasSpell = true;
        world.items[{5, IBattleWorld::kSpellSlots, slot}] = spell;
    }
    Open();
    screen->GetQuickItems()->ChooseQuickItem(0);
    ASSERT_TRUE(screen->GetQuickItems()->IsButtonMarked(0));
    ASSERT_TRUE(screen->GetWeapons()->IsButtonMarked(1));
    rig.Frame();
    // The lower part of the display: the skills and spells at the sides,
    // the weapons, the portraits and the quick items along the bottom.
    constexpr int32_t kTop = 120;
    testing_support::ExpectPictureMatchesReference(Rows(kTop), kWidth, kHeight - kTop,
                                                   DM_REFDATA_DIR "/interface/battle_buttons_400x180.ppm",
                                                   "battle_buttons");
}

// The message log over a white world: its strip darkens the world to about
// 30 % (black at alpha 180); its box, black at alpha 80, fails the
// interface's alpha test (alpha above 128 passes) and leaves the world as it
// is under the log's text; the slide arrow stands over the strip, and
// leaves it when the log is hidden.
TEST_F(BattlePictures, TheMessageLogsStripDarkensTheWorldAndItsArrowShowsOverIt) {
    world.Add(5, true, {10.0f, 20.0f, 0.0f});
    rig.renderer.SetBackgroundColor(0xFFFFFF);
    Open();
    CBattlePanel1* log = screen->GetMessageLog();
    ASSERT_NE(log, nullptr);
    ASSERT_FALSE(log->IsHidden());
    rig.root.Update();
    rig.Frame();
    // Layout (300, 10) and (300, 60): half-size pixels (150, 5) and (150, 30).
    const uint32_t strip = rig.Pixel(150, 5), box = rig.Pixel(150, 30);
    for (int32_t shift : {0, 8, 16}) EXPECT_NEAR(int32_t(strip >> shift & 0xFF), 75, 12) << std::hex << strip;
    EXPECT_EQ(box, 0xFFFFFFu);
    const std::vector<uint8_t> shown = rig.Rgb(190, 0, 210, 10);
    CI3DFigure* arrow = log->GetArrow();
    ASSERT_NE(arrow, nullptr);
    arrow->SetVisible(false);
    rig.Frame();
    EXPECT_TRUE(rig.Rgb(190, 0, 210, 10) != shown) << "no arrow over the strip";
    arrow->SetVisible(true);
}

TEST_F(BattlePictures, AHurtHerosPortraitFlashesRedOverTheFace) {
    SBattleUnit& hero = world.Add(5, true, {10.0f, 20.0f, 0.0f});
    hero.hitPoints = hero.maxHitPoints = 20;
    hero.mana = hero.maxMana = 10;
    hero.face = "facem00";
    Open();
    rig.Frame();
    // The portrait's slot: layout (372, 510)-(428, 600).
    const std::vector<uint8_t> before = Rows(255, 186, 214);
    world.units[5].hitPoints = 12;
    rig.root.Update();
    ASSERT_EQ(screen->GetPortraits()->GetFlashAlpha(0), 200);
    rig.Frame();
    const std::vector<uint8_t> hurt = Rows(255, 186, 214);
    // Red over the face, which still shows through: the slot turns redder,
    // but not into one flat colour.
    const auto redness = [](const std::vector<uint8_t>& rgb) {
        long sum = 0;
        for (size_t i = 0; i + 2 < rgb.size(); i += 3) sum += long(rgb[i]) - long(rgb[i + 1]);
        return sum;
    };
    EXPECT_GT(redness(hurt), redness(before) + long(hurt.size() / 3) * 40);
    size_t flat = 0;
    for (size_t i = 0; i + 2 < hurt.size(); i += 3)
        if (hurt[i] == hurt[0] && hurt[i + 1] == hurt[1] && hurt[i + 2] == hurt[2]) ++flat;
    EXPECT_LT(flat, hurt.size() / 3 / 2) << "the flash covers the face";
    testing_support::ExpectPictureMatchesReference(hurt, 28, kHeight - 255,
                                                   DM_REFDATA_DIR "/interface/portrait_hurt_28x45.ppm",
                                                   "portrait_hurt");
}

} // namespace
