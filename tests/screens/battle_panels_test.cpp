// The battle display's minimap, unit info, clock and movement mode panels and
// the keys of the key map, driven through the interface root as the player
// drives them.
#include <gtest/gtest.h>

#include <cmath>

#include "battle_test_support.h"
#include "platform/clock.h"
#include "platform/window_messages.h"
#include "screens/clock_panel.h"
#include "screens/escape_menu.h"
#include "screens/message_log.h"
#include "screens/message_box.h"
#include "screens/minimap_panel.h"
#include "screens/move_mode_panel.h"
#include "screens/quest_log_screen.h"
#include "screens/unit_info_panel.h"
#include "ui/i3d_figure.h"
#include "ui/i3d_surface.h"
#include "ui/scroll_text.h"

namespace {

using namespace battle_test;

// Frames of a given length: the renderer's frame time is what the panels
// advance by.
class BattlePanelsTest : public BattleDisplayTest {
protected:
    // The manual clock replaces the platform's for the whole process, so time moves only when a
    // test advances it.
    void SetUp() override {
        BattleDisplayTest::SetUp();
        platform::SetClock(&clock);
    }
    // Screens are closed while the manual clock is still in place. The clock is a member of the
    // fixture, so the platform must let go of it before the fixture is destroyed.
    void TearDown() override {
        rig.root.CloseAllScreens();
        platform::SetClock(nullptr);
    }
    // The clock has to move before the scene begins, because the renderer measures the frame time
    // from it and Update then hands that time to the panels. Step(0) lets the panels take up
    // changed world data without any time passing.
    void Step(uint32_t milliseconds) {
        clock.Advance(milliseconds);
        rig.renderer.BeginScene();
        rig.renderer.EndScene();
        rig.root.Update();
    }
    // Press and Release are separate so that a test can hold a button over several frames or let
    // it go somewhere else.
    void Press(int32_t x, int32_t y) { rig.root.OnLButtonDown(1, x, y); }
    void Release(int32_t x, int32_t y) { rig.root.OnLButtonUp(0, x, y); }
    // A key bound to an action, pressed (and its flags).
    void ActionKey(int32_t action, uint32_t extraFlags = 0) {
        // Each action gets a scan code of its own, 0x40 plus its number, so binding one does not
        // overwrite another: action 53 lands on 0x75. The key is sent with virtual key 0, leaving
        // the key map to decide what it does.
        const uint32_t scan = 0x40 + static_cast<uint32_t>(action);
        rig.host.keyMap[scan] = action;
        rig.root.OnKeyDown(0, 1, scan | extraFlags);
    }
    void ActionKeyUp(int32_t action) {
        const uint32_t scan = 0x40 + static_cast<uint32_t>(action);
        rig.host.keyMap[scan] = action;
        // The two top bits are set as in the flags of a Windows key-up message: the key was down
        // before and is now being released.
        rig.root.OnKeyUp(0, 1, scan | 0xC0000000u);
    }
    platform::ManualClock clock{1000};
};

// ---------------------------------------------------------------- minimap

TEST_F(BattlePanelsTest, MinimapSizesComeFromTheZoneList) {
    // A listed zone is 32 units wide and high per cell, so 6 x 4 gives 192 x 128, and the maximum
    // zoom is a twentieth of the longer side, 192 / 20 = 9.6. A zone not in the list counts as one
    // cell whatever size it states: 32 x 32, maximum 1.6, to which the saved zoom of 5 is cut.
    struct Case {
        const char* what;
        SBattleZone zone;
        float savedZoom, width, height, maxZoom, zoom;
    };
    const Case cases[] = {
        {"a zone not in the list", {false, "lost", 9, 9, "pic"}, 5.0f, 32.0f, 32.0f, 1.6f, 1.6f},
        {"a listed zone", {true, "fen", 6, 4, "map_fen"}, 5.0f, 192.0f, 128.0f, 9.6f, 5.0f},
    };
    for (const Case& c : cases) {
        world.zone = c.zone;
        Open();
        CBattlePanel4* map = screen->GetMinimap();
        ASSERT_NE(map, nullptr);
        map->Init(c.savedZoom, false);
        EXPECT_FLOAT_EQ(map->GetWidth(), c.width) << c.what;
        EXPECT_FLOAT_EQ(map->GetHeight(), c.height) << c.what;
        EXPECT_FLOAT_EQ(map->GetMaxZoom(), c.maxZoom) << c.what;
        EXPECT_FLOAT_EQ(map->GetZoom(), c.zoom) << c.what;
        // The next case's zone is read when the display is built, so the old one must be closed
        // first.
        rig.root.CloseAllScreens();
    }
}

// A held button changes the zoom by a factor of 2.5 a second: after half a second it is the square
// root of 2.5, about 1.58. Three seconds more would give about 24.7, so the limit of 6.4 must
// hold. Zooming out for ten seconds stops at 1 in the same way.
TEST_F(BattlePanelsTest, HoldingAZoomButtonZoomsAndItsReleaseNeverClicksTheMap) {
    world.zone = {true, "fen", 4, 4, "map_fen"};  // 128 x 128, zoom up to 6.4
    world.view.lookAt = {64.0f, 64.0f, 0.0f};
    Open();
    CBattlePanel4* map = screen->GetMinimap();
    Step(0);
    Press(790, 115);  // zoom in
    EXPECT_EQ(map->GetZoomButton(), 1);
    Step(500);
    EXPECT_NEAR(map->GetZoom(), std::pow(2.5f, 0.5f), 1e-3f);
    Step(3000);
    EXPECT_FLOAT_EQ(map->GetZoom(), 6.4f) << "no further than the maximum";
    Release(790, 115);
    EXPECT_EQ(map->GetZoomButton(), 0);
    Press(790, 145);  // zoom out, released over the map
    Step(10000);
    EXPECT_FLOAT_EQ(map->GetZoom(), 1.0f);
    // This is the middle of the map, where a press and release of its own would move the camera.
    // Since the press began on the zoom button, the release may only end the zoom.
    Release(700, 80);
    EXPECT_TRUE(world.cameraMoves.empty());
    EXPECT_TRUE(rig.sound.Played("buttons\\battle\\click.wav"));
}

// The release arrives outside the panel that took the press, so it must still reach that panel.
// Otherwise the zoom would go on, or the stale press would swallow the next click on the map.
TEST_F(BattlePanelsTest, AZoomButtonLetGoOutsideTheMinimapStopsAndTheNextMapClickCounts) {
    world.zone = {true, "fen", 4, 4, "map_fen"};
    world.view.lookAt = {64.0f, 64.0f, 0.0f};
    Open();
    CBattlePanel4* map = screen->GetMinimap();
    Step(0);
    Press(790, 115);  // zoom in, then dragged off the panel and let go over the zone
    Step(200);
    rig.root.OnMouseMove(1, 400, 300);
    Release(400, 300);
    EXPECT_EQ(map->GetZoomButton(), 0);
    const float zoom = map->GetZoom();
    Step(3000);
    EXPECT_FLOAT_EQ(map->GetZoom(), zoom) << "the zoom stopped with the release";
    Press(720, 70);
    Release(720, 70);
    EXPECT_EQ(world.cameraMoves.size(), 1u) << "the next click on the map is not eaten";
}

// The map's centre (700, 80) stands for the point looked at, and at zoom 1 a pixel is 0.8 world
// units. A click at (720, 70) is 20 right and 10 up, so the target is 64 + 16 = 80 and 64 + 8 =
// 72. Screen y grows downwards and world y upwards, hence the change of sign.
TEST_F(BattlePanelsTest, AMapClickMovesTheCameraOnlyInsideTheZone) {
    world.zone = {true, "fen", 4, 4, "map_fen"};  // scale 2 / 128
    world.view.lookAt = {64.0f, 64.0f, 0.0f};
    Open();
    Step(0);
    struct Case {
        const char* what;
        int32_t x, y;
        bool moves;
        CVector to;
    };
    const Case cases[] = {
        {"the disc", 720, 70, true, {80.0f, 72.0f, 0.0f}},
        {"the square beyond the disc", 625, 5, true, {4.0f, 124.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        world.cameraMoves.clear();
        Press(c.x, c.y);
        Release(c.x, c.y);
        // An ASSERT rather than an EXPECT, because the lines below index the first move and must
        // not run on an empty list.
        ASSERT_EQ(world.cameraMoves.size(), c.moves ? 1u : 0u) << c.what;
        EXPECT_NEAR(world.cameraMoves[0].x, c.to.x, 1e-3f) << c.what;
        EXPECT_NEAR(world.cameraMoves[0].y, c.to.y, 1e-3f) << c.what;
    }
    // Zoomed in twice, the disc maps half as far.
    screen->GetMinimap()->Init(2.0f, false);
    world.cameraMoves.clear();
    Press(720, 70);
    Release(720, 70);
    ASSERT_EQ(world.cameraMoves.size(), 1u);
    EXPECT_NEAR(world.cameraMoves[0].x, 72.0f, 1e-3f);
    // Beyond the zone's edge nothing moves.
    world.view.lookAt = {4.0f, 64.0f, 0.0f};
    // The panel has to see the new point before the click. At zoom 2 a pixel is 0.4 units, so the
    // click 50 pixels left of the centre aims at 4 - 20 = -16, outside the zone.
    Step(0);
    world.cameraMoves.clear();
    Press(650, 80);
    Release(650, 80);
    EXPECT_TRUE(world.cameraMoves.empty());
}

// Whether a marker shows depends on its distance from the centre, and for lights not on one outer
// limit alone: those at squared distances 0.3 and 0.7 show while the one at 0.62 does not. The
// exit at 0.65 is left out too.
TEST_F(BattlePanelsTest, MarkersShowInsideTheirRadii) {
    world.zone = {true, "fen", 4, 4, "map_fen"};  // 64 world units per map unit
    world.view.lookAt = {64.0f, 64.0f, 0.0f};
    // Places something east of the centre at a given squared distance in map units: 0.01 gives 64
    // + 64 * 0.1 = 70.4. The squared distance can then be read back from the marker's x.
    const auto at = [](float r2) { return CVector(64.0f + 64.0f * std::sqrt(r2), 64.0f, 0.0f); };
    world.Add(1, true, at(0.01f));
    world.Add(2, false, at(0.5f)).hostile = true;
    world.Add(3, false, at(0.6f)).hostile = true;  // just inside the disc's rim: no marker
    world.Add(4, false, at(0.2f));
    world.Add(5, false, at(0.1f)).dead = true;  // the dead leave the map
    world.visible = {1, 2, 3, 4, 5};
    world.lights = {at(0.62f), at(0.7f), at(0.3f)};
    world.exits = {at(0.65f)};
    Open();
    Step(0);
    // Squaring x and rounding to hundredths turns each position into a whole number, so the list
    // compares exactly. The order counts as well: units as they stand in the visible list, then
    // lights.
    std::vector<std::pair<int32_t, int32_t>> shown;  // colour, x in hundredths
    for (const auto& m : screen->GetMinimap()->GetMarkers())
        shown.emplace_back(m.colour, static_cast<int32_t>(std::lround(m.x * m.x * 100.0f)));
    const std::vector<std::pair<int32_t, int32_t>> expected = {
        {CBattlePanel4::kMarkerOwn, 1}, {CBattlePanel4::kMarkerFoe, 50}, {CBattlePanel4::kMarkerFriend, 20},
        {CBattlePanel4::kMarkerLight, 70}, {CBattlePanel4::kMarkerLight, 30}};
    EXPECT_EQ(shown, expected);
}

// The dot's surface is larger than the dot itself; its other pixels hold the key colour, so they
// are not drawn. The surface has to travel with the panel, or a white point would stay behind when
// the map slides away.
TEST_F(BattlePanelsTest, TheCentreDotIsOneWhitePixelThatSlidesWithTheMap) {
    Open();
    Step(0);
    CI3DSurface* dot = screen->GetMinimap()->GetCentreDot();
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(dot->GetTargetRect().left, 700);
    EXPECT_EQ(dot->GetTargetRect().top, 80);
    EXPECT_EQ(dot->GetPixel(0, 0), 0xFFFFFFu);
    for (const auto& [x, y] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{4, 4}})
        EXPECT_EQ(dot->GetPixel(x, y), dot->GetKeyColor()) << x << "," << y;
    ActionKey(CBattleScreen::kMinimapAction);
    Step(400);
    EXPECT_EQ(dot->GetTargetRect().left, 700 + CBattlePanel4::kTravel);
}

// 400 milliseconds are enough for the whole slide, after which the offset equals the full travel.
// The hidden state must outlive the display, since closing and opening builds a new panel.
TEST_F(BattlePanelsTest, TheMinimapSlidesAwayAndStaysHiddenThroughARebuild) {
    Open();
    ActionKey(CBattleScreen::kMinimapAction);
    EXPECT_TRUE(rig.sound.Played("buttons\\battle\\sling.wav"));
    Step(400);
    EXPECT_TRUE(screen->GetMinimap()->IsHidden());
    EXPECT_EQ(screen->GetMinimap()->GetOffset(), CBattlePanel4::kTravel);
    rig.root.CloseAllScreens();
    Open();
    EXPECT_TRUE(screen->GetMinimap()->IsHidden());
}

// ---------------------------------------------------------------- unit info

TEST_F(BattlePanelsTest, StatisticsWeighTheLevelDifferenceAgainstTheFirstOwnUnit) {
    // Unit 1, the first own unit, is level 10 and serves as the measure. Level 50 is 40 above it
    // but the text stops at 25, level 7 gives 3 below, and an equal level counts as 0 more.
    world.Add(1, true);
    world.levels[1] = 10;
    world.Add(2, false);
    world.infos[1] = {};
    Open();
    struct Case {
        int32_t level;
        const char* text;
    };
    for (const Case& c : {Case{50, "consider_more25"}, Case{7, "consider_less3"}, Case{10, "consider_more0"}}) {
        SBattleUnitInfo info;
        info.level = c.level;
        world.infos[2] = info;
        const std::vector<std::string> lines = screen->GetUnitInfo()->StatsLines(2);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "infounit_16 " + std::string(c.text)) << c.level;
    }
    // An own unit is weighed against nobody.
    for (const std::string& line : screen->GetUnitInfo()->StatsLines(1))
        EXPECT_EQ(line.find("consider"), std::string::npos) << line;
}

// The width of a bar's fill in its figure's units (a whole fill is 1 wide)
// and the row of the bar picture it shows.
float FillWidth(const CI3DFigure* fill) { return fill->Bounds().boxMax.x - fill->Bounds().boxMin.x; }

// The share is cut at a full bar, so 90 of 60 is as wide as 60 of 60. At zero or below the fill is
// hidden rather than drawn with no width, which is why the width is checked only for a visible
// fill.
TEST_F(BattlePanelsTest, BarsFillTheirShareOfTheMaximumAndStayEmptyAtZero) {
    constexpr int32_t kHitFill = 10;
    world.Add(1, true).maxHitPoints = 60;
    world.infos[1] = {};
    Open();
    world.Select(1);
    screen->RefreshPanels();
    CBattlePanel5* panel = screen->GetUnitInfo();
    CI3DFigure* fill = panel->GetFigure(kHitFill);
    ASSERT_NE(fill, nullptr);
    struct Case {
        int32_t hitPoints;
        bool shown;
        float width;
    };
    for (const Case& c : {Case{60, true, 1.0f}, Case{30, true, 0.5f}, Case{90, true, 1.0f}, Case{0, false, 0.0f},
                          Case{-5, false, 0.0f}}) {
        world.units[1].hitPoints = c.hitPoints;
        // A frame alone must bring the bar up to date; the panels are not refreshed after the hit
        // points change.
        rig.Frame();
        EXPECT_EQ(fill->IsVisible(), c.shown) << c.hitPoints;
        if (c.shown) {
            EXPECT_NEAR(FillWidth(fill), c.width, 1e-3f) << c.hitPoints;
        }
    }
}

// A part is given as state, current value, maximum and name, and only state 3 gets a fill. The
// colour comes from shifting the bar picture by a row: 25 of 30 stays on row 0, while 10 of 30
// uses row 14, an offset of -14/256.
TEST_F(BattlePanelsTest, BodyPartBarsShowWholePartsByShareAndColourRow) {
    constexpr int32_t kFirstPartFill = 14;
    world.Add(1, true);
    SBattleUnitInfo info;
    info.parts[0] = {3, 25, 30, "skull"};  // most of it: the first row
    info.parts[1] = {3, 10, 30, "torso"};  // a third: the last row
    info.parts[2] = {1, 30, 30, "arm"};    // lost: no fill
    info.parts[3] = {2, 30, 30, "arm"};    // hit: no fill
    world.infos[1] = info;
    Open();
    world.Select(1);
    screen->RefreshPanels();
    ActionKey(CBattleScreen::kFirstInfoAction + 1);  // the body-part page
    rig.Frame();
    CBattlePanel5* panel = screen->GetUnitInfo();
    struct Case {
        int32_t slot;
        bool shown;
        float width;
        float row;
    };
    for (const Case& c : {Case{0, true, 25.0f / 30.0f, 0.0f}, Case{1, true, 1.0f / 3.0f, 14.0f},
                          Case{2, false, 0.0f, 0.0f}, Case{3, false, 0.0f, 0.0f}, Case{4, false, 0.0f, 0.0f}}) {
        // Fill and frame figures alternate from 14 on, so slot 3 has its fill at 20 and its frame
        // at 21. Slot 4 is beyond the four parts given and must show neither.
        const CI3DFigure* fill = panel->GetFigure(kFirstPartFill + 2 * c.slot);
        const CI3DFigure* frame = panel->GetFigure(kFirstPartFill + 2 * c.slot + 1);
        ASSERT_TRUE(fill && frame);
        EXPECT_EQ(fill->IsVisible(), c.shown) << c.slot;
        EXPECT_EQ(frame->IsVisible(), c.slot < 4) << "a frame for every part the unit has, slot " << c.slot;
        if (!c.shown) continue;
        EXPECT_NEAR(FillWidth(fill), c.width, 1e-2f) << c.slot;
        EXPECT_NEAR(fill->GetTextureOffsetV(), -c.row / 256.0f, 1e-6f) << c.slot;
    }
}

// Values are shown divided by 15 and cut to whole numbers, so 47 reads 3. Of the seven effects six
// are listed, two lines each, and the seventh only turns on the sign that there are more.
TEST_F(BattlePanelsTest, SpellEffectsShowSixValuesInFifteenthsAndCacheTheirIcons) {
    world.Add(1, true);
    SBattleUnitInfo info;
    for (int32_t i = 0; i < 7; ++i) info.effects.push_back({"", 100 + i, 47 + i});
    world.infos[1] = info;
    Open();
    CBattlePanel5* panel = screen->GetUnitInfo();
    const std::vector<std::string> lines = panel->EffectLines(info);
    ASSERT_EQ(lines.size(), 12u) << "six effects, a name and a value each";
    EXPECT_EQ(lines[1], "3");

    world.Select(1);
    screen->RefreshPanels();
    ActionKey(CBattleScreen::kFirstInfoAction + 3);  // the effects page
    EXPECT_EQ(panel->GetPage(), CBattlePanel5::kEffects);
    rig.Frame();
    EXPECT_TRUE(panel->IsMoreEffectsShown());
    EXPECT_EQ(panel->GetIconLoads(), 6);

    // The list changes: the icons still shown keep their cells and load nothing.
    const int32_t cellOf102 = static_cast<int32_t>(
        std::find(panel->GetIconCache(), panel->GetIconCache() + 6, 102) - panel->GetIconCache());
    // Icon 102 is still in the cache and must keep its cell, so only 200 is loaded and the count
    // goes from 6 to 7. A cache that started afresh would load both.
    SBattleUnitInfo fewer;
    fewer.effects = {{"", 102, 15}, {"", 200, 30}};
    const std::vector<int32_t> cells = panel->PlaceIcons(fewer);
    EXPECT_EQ(cells[0], cellOf102);
    EXPECT_EQ(panel->GetIconLoads(), 7);
    world.infos[1] = fewer;
    rig.Frame();
    EXPECT_FALSE(panel->IsMoreEffectsShown());
}

// Whatever the size and shape of a unit's body, its model fills the frame
// below the name and above the bars: the box of its figures, turned into the
// panel's pose and drawn in perspective, lies inside the frame and reaches
// two of its sides.
TEST_F(BattlePanelsTest, AnyBodyFillsTheModelFrameAndStaysInside) {
    Open();
    CBattlePanel5* panel = screen->GetUnitInfo();
    struct Case {
        const char* what;
        CVector low, high;
    };
    // The boxes range from a fiftieth of a unit high to twelve units, and include flat, lying and
    // off-origin ones, so a scale taken from height alone or a centre assumed at the origin would
    // fail.
    const Case cases[] = {
        {"a human, its box a unit wide", CVector(-0.5f, -0.5f, 0.0f), CVector(0.5f, 0.5f, 1.9f)},
        {"a hound, long and low", CVector(-0.14f, -0.5f, 0.0f), CVector(0.14f, 0.45f, 0.82f)},
        {"a human figure made small", CVector(-0.3f, -0.3f, 0.0f), CVector(0.3f, 0.3f, 0.95f)},
        {"a giant", CVector(-4.0f, -4.0f, 0.0f), CVector(4.0f, 4.0f, 12.0f)},
        {"a mote", CVector(-0.01f, -0.01f, 0.0f), CVector(0.01f, 0.01f, 0.02f)},
        {"a body lying on the ground", CVector(-1.0f, -0.3f, 0.0f), CVector(1.0f, 0.3f, 0.3f)},
        {"a wisp on its thread, off its origin", CVector(-0.2f, -0.2f, 0.2f), CVector(0.2f, 0.2f, 1.5f)},
    };
    const float* frame = CBattlePanel5::kModelFrame;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CBattlePanel5::SModelPlace place = panel->FrameModel(c.low, c.high);
        ASSERT_GT(place.scale, 0.0f);
        // The box starts inside out, so the first corner sets all four sides.
        float r[4] = {1e30f, 1e30f, -1e30f, -1e30f};
        // The bits of k pick the high or low end on x, y and z, which walks all eight corners: k =
        // 5 is high x, low y, high z.
        for (int k = 0; k < 8; ++k) {
            const CVector corner(k & 1 ? c.high.x : c.low.x, k & 2 ? c.high.y : c.low.y, k & 4 ? c.high.z : c.low.z);
            // The order is turn, scale, move, then project to the layout. All eight corners are
            // needed, because after the turn and the perspective it is not known beforehand which
            // of them lie outermost.
            const CVector at = CBattlePanel5::LayoutOf(place.position + CBattlePanel5::ModelPose().Rotate(corner) * place.scale);
            r[0] = std::min(r[0], at.x), r[1] = std::min(r[1], at.y);
            r[2] = std::max(r[2], at.x), r[3] = std::max(r[3], at.y);
        }
        EXPECT_GE(r[0], frame[0] - 1.0f);
        EXPECT_GE(r[1], frame[1] - 1.0f) << "clear of the name";
        EXPECT_LE(r[2], frame[2] + 1.0f);
        EXPECT_LE(r[3], frame[3] + 1.0f) << "clear of the bars";
        // Only the tighter direction can be filled without distorting the model, so the larger of
        // the two shares is the one that must come close to 1.
        const float fill = std::max((r[2] - r[0]) / (frame[2] - frame[0]), (r[3] - r[1]) / (frame[3] - frame[1]));
        EXPECT_GT(fill, 0.97f) << "the model fills its frame";
        // Centred in the frame.
        EXPECT_NEAR(r[0] + r[2], frame[0] + frame[2], 2.0f);
        // The sum of two opposite sides is twice the centre, so a tolerance of 2 allows the centre
        // to be off by 1.
        EXPECT_NEAR(r[1] + r[3], frame[1] + frame[3], 2.0f);
    }
}

// A page key has three effects: on another page it switches without a sound, on the page already
// shown it hides the panel with the sliding sound, and while the panel is hidden it brings it back
// on that key's page.
TEST_F(BattlePanelsTest, InfoPageKeysShowSwitchAndHide) {
    Open();
    CBattlePanel5* panel = screen->GetUnitInfo();
    ActionKey(CBattleScreen::kFirstInfoAction + 2);
    EXPECT_EQ(panel->GetPage(), 2);
    EXPECT_FALSE(rig.sound.Played("buttons\\battle\\sling.wav")) << "switched silently";
    ActionKey(CBattleScreen::kFirstInfoAction + 2);
    EXPECT_TRUE(panel->IsHidden());
    EXPECT_TRUE(rig.sound.Played("buttons\\battle\\sling.wav"));
    ActionKey(CBattleScreen::kFirstInfoAction);
    EXPECT_FALSE(panel->IsHidden());
    EXPECT_EQ(panel->GetPage(), 0);
}

// ---------------------------------------------------------------- message log

// The log shows whole lines only: at its end the last line sits at the
// bottom and the line above the first whole one is left out rather than cut
// in half. A click on an arrow scrolls it by a line, and the other arrow
// brings it back.
TEST_F(BattlePanelsTest, TheLogShowsWholeLinesAndItsArrowsScrollIt) {
    Open();
    ScrollText* view = screen->GetLogView();
    std::string text;
    for (int32_t i = 0; i < 12; ++i) text += "Line " + std::to_string(i) + "\n";
    screen->GetMessageLog()->AppendLog(text);
    // A scroll step or new text shows in the drawn words only after an update and a drawing, so
    // both run before the words are read.
    const auto drawn = [&] {
        Step(16);
        rig.Frame();
        return view->GetDrawnWords();
    };
    // Every line is taken to be as high as the first, so a word's bottom edge is its top plus that
    // height.
    const auto wholeLines = [&](const std::vector<ScrollText::SDrawnWord>& words) {
        for (const ScrollText::SDrawnWord& w : words) {
            EXPECT_GE(w.top, 0) << w.text;
            EXPECT_LE(w.top + view->GetLines().front().height, view->GetAreaHeight()) << w.text;
        }
    };
    std::vector<ScrollText::SDrawnWord> words = drawn();
    ASSERT_FALSE(words.empty());
    wholeLines(words);
    EXPECT_EQ(words.back().text, "11");
    // Taken after the first drawing, when the view has settled at the end of the text. The arrow
    // checks compare against this position.
    const int32_t end = view->GetPosition();
    const int32_t line = view->GetLines().front().height;
    const platform::Rect& area = CBattlePanel1::kViewRect;
    // A click as quick as a player's: let go before the next frame.
    const auto click = [&](int32_t x, int32_t y) {
        Press(x, y);
        Release(x, y);
    };
    click(area.right - 5, area.top + 5);
    words = drawn();
    EXPECT_EQ(view->GetPosition(), end - line) << "the up arrow";
    wholeLines(words);
    click(area.right - 5, area.bottom - 5);
    drawn();
    EXPECT_EQ(view->GetPosition(), end) << "the down arrow";
}

// ---------------------------------------------------------------- clock

TEST_F(BattlePanelsTest, TheDialTurnsWithTheHour) {
    world.hour = 6.0f;
    Open();
    Step(0);
    // 21 times pi / 12 is 315 degrees, so at six o'clock the dial stands an eighth of a turn short
    // of a full one.
    EXPECT_NEAR(screen->GetClock()->GetDialAngle(), 21.0f * 3.14159265f / 12.0f, 1e-4f);
}

// The sectors lie around the lower right corner (800, 600), with angles measured from the left.
// For the fast one x = 800 - 60 * cos 75 = 784 and y = 600 - 60 * sin 75 = 542. A click there both
// ends the pause and sets the speed, while the key is ignored until the pause is over.
TEST_F(BattlePanelsTest, ASpeedSectorClickedWhilePausedUnpausesButTheSpeedKeysWait) {
    Open();
    Step(0);
    rig.host.gamePaused = true;
    ActionKey(CBattleScreen::kAccelAction);
    EXPECT_EQ(world.tick, 55) << "a speed key does nothing while paused";
    // The fast sector: a = 5 pi / 12 from the left, r = 60.
    Press(784, 542);
    Release(784, 542);
    EXPECT_FALSE(rig.host.gamePaused);
    EXPECT_EQ(world.tick, CBattlePanel3::kFastTick);
    EXPECT_EQ(screen->GetClock()->GetSpeedMode(), 1);
    // The normal sector: a = pi / 4.
    Press(757, 557);
    Release(757, 557);
    EXPECT_EQ(world.tick, CBattlePanel3::kNormalTick);
    // The speed outlives a rebuild; closing the display goes back to normal.
    ActionKey(CBattleScreen::kAccelAction);
    // The tick belongs to the world and must not stay fast without the display, but the chosen
    // speed is remembered and applied again when the display is next built.
    rig.root.CloseAllScreens();
    EXPECT_EQ(world.tick, CBattlePanel3::kNormalTick);
    Open();
    EXPECT_EQ(world.tick, CBattlePanel3::kFastTick);
}

// The speed is fixed in multiplayer, so the same click that speeds up a single player game leaves
// the tick alone. The missing tooltips match that, while the pause sector keeps both its tooltip
// and its effect.
TEST_F(BattlePanelsTest, InMultiplayerTheSpeedSectorsDoNothingAndHaveNoTooltip) {
    world.multiplayer = true;
    Open();
    CBattlePanel3* clock3 = screen->GetClock();
    for (int32_t region : {CBattlePanel3::kRegionNormal, CBattlePanel3::kRegionFast})
        EXPECT_EQ(clock3->GetHitRegions()[static_cast<size_t>(region)]->GetTip(), nullptr);
    EXPECT_NE(clock3->GetHitRegions()[CBattlePanel3::kRegionPause]->GetTip(), nullptr);
    Press(784, 542);
    Release(784, 542);
    EXPECT_EQ(world.tick, CBattlePanel3::kNormalTick);
    // Pausing still works: the pause sector, a = pi / 12, r = 60.
    Press(742, 584);
    Release(742, 584);
    EXPECT_TRUE(rig.host.gamePaused);
}

// The pulse has to be running first, or the check that the click ends it would prove nothing. The
// click is about 14 pixels from the corner (800, 600), well inside the radius.
TEST_F(BattlePanelsTest, TheQuestDiscOpensTheQuestLogAndEndsThePulse) {
    Open();
    rig.root.OnQuestNotify("q.z.q", 1.0f);
    EXPECT_TRUE(screen->GetClock()->HasObjectivesPulse());
    Press(790, 590);  // inside the quarter disc of radius 34
    Release(790, 590);
    EXPECT_FALSE(screen->GetClock()->HasObjectivesPulse());
    EXPECT_TRUE(rig.sound.Played("buttons\\battle\\click.wav"));
}

// The key must do what a click on the disc does, ending the pulse and clicking included. The log
// that opens is for the zone the services report, not the quest's own name.
TEST_F(BattlePanelsTest, TheObjectivesKeyOpensThePlainQuestLogOfTheLocalZone) {
    rig.services.zone = "gz1g";
    Open();
    rig.root.OnQuestNotify("q.z.q", 1.0f);
    ActionKey(CBattleScreen::kObjectivesAction);
    EXPECT_TRUE(screen->IsHandled());
    EXPECT_FALSE(screen->GetClock()->HasObjectivesPulse());
    EXPECT_TRUE(rig.sound.Played("buttons\\battle\\click.wav"));
    const auto* log = dynamic_cast<CQuestLogScreen*>(rig.root.GetActiveScreen());
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->GetZone(), "gz1g");
}

// ---------------------------------------------------------------- movement modes

TEST_F(BattlePanelsTest, AMixedSelectionShowsNoPointerAndTheSwarmToggleSetsAll) {
    // The two units differ in mode and in swarm state, so the panel has no single value to show
    // for either. It reports both as mixed and hides the pointer instead of picking one unit's
    // mode.
    world.Add(1, true).moveMode = 2;
    world.Add(2, true).moveMode = 3;
    world.units[1].swarm = 1;
    Open();
    SelectAll();
    Step(0);
    CBattlePanel2* moves = screen->GetMovePanel();
    EXPECT_EQ(moves->GetShownMode(), CBattlePanel2::kMixed);
    EXPECT_FALSE(moves->IsPointerShown());
    EXPECT_EQ(moves->GetShownSwarm(), CBattlePanel2::kMixed);

    Press(10, 590);  // the quarter disc
    Release(10, 590);
    // From a mixed state the toggle turns swarming on for everyone. Unit 1 already has it and
    // still gets its own order, so both end up alike.
    Packet expected;
    expected.U8(0x3B).I32(1).U8(1).U8(0x3B).I32(2).U8(1);
    EXPECT_EQ(Sent(world.link), expected.bytes);
}

// Without a selection the key still moves the pointer, clicks and counts as handled, but sends no
// order. With one, an order goes out for each unit in turn: its number, then the mode, 0 for
// crawl.
TEST_F(BattlePanelsTest, ModeKeysSendPerSelectedUnitAndCountAsHandledWithNoneSelected) {
    world.Add(1, true);
    world.Add(2, true);
    Open();
    ActionKey(CBattleScreen::kFirstMoveAction + 3);  // run, nothing selected
    EXPECT_TRUE(screen->IsHandled());
    EXPECT_TRUE(Sent(world.link).empty());
    EXPECT_EQ(screen->GetMovePanel()->GetShownMode(), 3);
    EXPECT_TRUE(screen->GetMovePanel()->IsPointerShown());
    EXPECT_TRUE(rig.sound.Played("buttons\\battle\\click.wav"));

    SelectAll();
    ActionKey(CBattleScreen::kFirstMoveAction);  // crawl
    Packet expected;
    expected.U8(0x35).I32(1).U8(0).U8(0x35).I32(2).U8(0);
    EXPECT_EQ(Sent(world.link), expected.bytes);
}

// ---------------------------------------------------------------- keys

TEST_F(BattlePanelsTest, SpeedKeysSetTheTickAndARepeatedKeyDoesNothing) {
    Open();
    ActionKey(CBattleScreen::kAccelAction);
    EXPECT_EQ(world.tick, 27);
    // The repeat flag is what the system adds while a key is held. If it were not ignored here,
    // the tick would already be back at 55.
    ActionKey(CBattleScreen::kDecelAction, CBattleScreen::kRepeatFlag);
    EXPECT_EQ(world.tick, 27) << "a held key repeating";
    ActionKey(CBattleScreen::kDecelAction);
    EXPECT_EQ(world.tick, 55);
    EXPECT_TRUE(rig.sound.Played("buttons\\battle\\clock.wav"));
}

// Each mode is held only between its key's press and release, so the release has to be matched to
// the same action. Going through all modes shows that none of them sticks.
TEST_F(BattlePanelsTest, AimKeysHoldTheirModeUntilReleased) {
    Open();
    for (int32_t mode = 0; mode < CBattleScreen::kAimModes; ++mode) {
        ActionKey(CBattleScreen::kFirstAimAction + mode);
        EXPECT_TRUE(screen->IsAimHeld(mode)) << mode;
        ActionKeyUp(CBattleScreen::kFirstAimAction + mode);
        EXPECT_FALSE(screen->IsAimHeld(mode)) << mode;
    }
}

// One press does one thing: with an action chosen it only drops that action, and the display stays
// the sole screen. The menu needs a second press.
TEST_F(BattlePanelsTest, EscapeDropsAChosenActionBeforeOpeningTheEscapeMenu) {
    Open();
    screen->SetChosenAction(CBattleScreen::kSpellAtUnit, 2, 0);
    rig.root.OnKeyDown(platform::VK_ESCAPE, 1, 0x01);
    EXPECT_EQ(screen->GetActionKind(), CBattleScreen::kNoAction);
    EXPECT_EQ(rig.root.GetScreenCount(), 1);
    rig.root.OnKeyDown(platform::VK_ESCAPE, 1, 0x01);
    EXPECT_NE(dynamic_cast<CEscapeMenuScreen*>(rig.root.GetActiveScreen()), nullptr);
}

TEST_F(BattlePanelsTest, QuickSaveGoesIntoTheQuickSlot) {
    Open();
    ActionKey(53);  // quicksave
    EXPECT_TRUE(rig.services.Called("SaveGame saveq"));
    EXPECT_EQ(rig.root.GetScreenCount(), 1) << "a save that worked shows no box";
    // The word that the game is saved stays over the game long enough to be
    // read, and then goes.
    rig.root.SetFrameSeconds(0.5f);
    // The line is checked before each update, so it must still stand after 1.0 second and be gone
    // after the third half second, at 1.5.
    for (int frame = 1; frame <= 3; ++frame) {
        EXPECT_TRUE(rig.root.IsMessageLineShown()) << frame;
        rig.root.Update();
    }
    EXPECT_FALSE(rig.root.IsMessageLineShown());
}

TEST_F(BattlePanelsTest, AQuickSaveThatCouldNotBeWrittenSaysSo) {
    Open();
    rig.services.saveResult = false;
    ActionKey(53);  // quicksave
    EXPECT_TRUE(rig.services.Called("SaveGame saveq"));
    auto* box = dynamic_cast<CMessageBox*>(rig.root.GetActiveScreen());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetTitle(), "no_disc_space");
    EXPECT_EQ(box->GetFlags(), 1);
    // Its OK returns to the game.
    rig.Key(platform::VK_RETURN);
    // The key only asks the box to close; the battle display is looked for after the next update.
    rig.root.Update();
    EXPECT_EQ(rig.root.GetActiveScreen(), screen);
}

// While the mode is on, the speed and aim keys are swallowed: the tick stays at 55 and no aim is
// held. Escape leaves the mode first and does not open the menu with the same press.
TEST_F(BattlePanelsTest, InKickOrBanModeOnlyEscapeActs) {
    Open();
    screen->SetKickBanMode(1);
    ActionKey(CBattleScreen::kAccelAction);
    ActionKey(CBattleScreen::kFirstAimAction);
    EXPECT_EQ(world.tick, 55);
    EXPECT_FALSE(screen->IsAimHeld(0));
    rig.root.OnKeyDown(platform::VK_ESCAPE, 1, 0x01);
    EXPECT_EQ(screen->GetKickBanMode(), 0);
    EXPECT_EQ(rig.root.GetScreenCount(), 1) << "the escape ended the mode only";
}

TEST_F(BattlePanelsTest, PauseAndCameraKeys) {
    world.Add(1, true);
    world.Add(2, true);
    Open();
    ActionKey(CBattleScreen::kPauseAction);
    EXPECT_TRUE(rig.host.gamePaused) << "the player's pause";
    EXPECT_FALSE(rig.host.paused) << "not the world server's own flag";
    EXPECT_TRUE(screen->IsHandled());
    // Selecting unit 2 rather than the first own unit shows that the camera follows the selection.
    world.Select(2);
    ActionKey(CBattleScreen::kTrackAction);
    EXPECT_EQ(world.followed, 2);
    ActionKey(CBattleScreen::kNorthAction);
    EXPECT_EQ(world.headingResets, 1);
    ActionKey(CBattleScreen::kSelectAllAction);
    EXPECT_EQ(screen->GetSelectedUnits(), (std::vector<int32_t>{1, 2}));
}

} // namespace
