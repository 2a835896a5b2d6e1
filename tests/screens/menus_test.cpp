/*
 * Drives the menu scene, the main menu and the escape menu through a ScreenRig, whose fake
 * services, host and sound record what the screens ask for. Input goes in as clicks, keys, mouse
 * moves or bare command codes, and the tests then compare the recorded calls and the screen on
 * top. Menu entries are hit through a global table of rectangles, which MenuRects replaces for the
 * length of a test. Screens opened by number need a maker installed on the root, which MakerScope
 * does. Several answers reach the screen below only at the next Update.
 */
#include <gtest/gtest.h>

#include <numbers>

#include "client/camera.h"
#include "core/quaternion.h"
#include "models/figure_manager.h"
#include "platform/window_messages.h"
#include "screens/escape_menu.h"
#include "screens/main_menu.h"
#include "screens/menu_scene.h"
#include "screens/save_load_screen.h"
#include "screens/screen_maker.h"
#include "screens_test_support.h"
#include "ui/input_listeners.h"

namespace {

using screens_test::ScreenRig;

// Menu rectangles of the test: entry i of the table at (10 + 100 i, 10)-(90 + 100 i, 60).
struct MenuRects {
    // Lays the table out in rows of seven: entry 6 is (610, 10)-(690, 60), and entry 7 starts the
    // second row at (10, 110)-(90, 160). The old table is saved first, since the loop writes over
    // the global one.
    MenuRects() {
        saved = MenuHotRects();
        for (int32_t i = 0; i < kMenuHotRectCount; ++i) MenuHotRects()[size_t(i)] = {10 + 100 * (i % 7), 10 + 100 * (i / 7), 90 + 100 * (i % 7), 60 + 100 * (i / 7)};
    }
    // The table is shared by the whole program, so a test that left its own rectangles there would
    // move the entries under later tests.
    ~MenuRects() { MenuHotRects() = saved; }
    // A point inside the rectangle of table entry i.
    static int32_t X(int32_t i) { return 50 + 100 * (i % 7); }
    // Entry 10 is tested at (350, 130): column 10 % 7 = 3, row 10 / 7 = 1.
    static int32_t Y(int32_t i) { return 30 + 100 * (i / 7); }
    MenuHotRectTable saved;
};

// Keeps a screen maker installed on the root while a test runs. Declare it after the rig, whose
// root and services it refers to, so that it is destroyed first.
struct MakerScope {
    MakerScope(ScreenRig& rig) : maker(rig.services), root(rig.root) { root.SetScreenMaker(&maker); }
    // The screens are closed while the maker is still installed, and the root lets go of the maker
    // before the member itself is destroyed.
    ~MakerScope() {
        root.CloseAllScreens();
        root.SetScreenMaker(nullptr);
    }
    CScreenMaker maker;
    CInterface3D& root;
};

// Opens and closes screen 7 twice over one camera. The second pass shows that the turn adds to
// whatever orientation the camera has, and is neither undone on closing nor restarted from the
// first one.
TEST(MenuScene, FreesTurnsAndAimsTheCameraAndFreezesItOnClose) {
    ScreenRig rig("menu-scene");
    CCamera camera;
    camera.Create();
    camera.SetFlags(CCamera::kFixed);
    const CQuaternion start = camera.LocalOrientation();
    rig.services.camera = &camera;
    MakerScope scope(rig);
    // 3.9269908 is 5/4 pi, or 225 degrees about the x axis. After two passes the camera has turned
    // 450 degrees in all.
    const CQuaternion r = CQuaternion::FromAngleAxis(3.9269908f, CVector(1.0f, 0.0f, 0.0f));
    CQuaternion expected = start;
    for (int pass = 0; pass < 2; ++pass) {
        rig.root.SetMainScreen(7);
        auto* scene = dynamic_cast<CMenuSceneScreen*>(rig.root.GetActiveScreen());
        ASSERT_NE(scene, nullptr) << "no screen maker installed";
        EXPECT_EQ(camera.GetFlags() & CCamera::kFixed, 0u);
        // The new turn is the left operand; quaternion products do not commute. The components are
        // compared one by one, so the sign has to agree too, although q and -q describe the same
        // rotation.
        expected = CQuaternion::Product(r, expected);
        const CQuaternion& q = camera.LocalOrientation();
        EXPECT_NEAR(q.w, expected.w, 1e-5f);
        EXPECT_NEAR(q.x, expected.x, 1e-5f);
        EXPECT_NEAR(q.y, expected.y, 1e-5f);
        EXPECT_NEAR(q.z, expected.z, 1e-5f);
        EXPECT_FLOAT_EQ(camera.GetFocus().x, 30.0f);
        EXPECT_FLOAT_EQ(camera.GetFocus().y, 30.0f);
        // The view listener first, then unit control, then the camera.
        const auto& listeners = scene->GetListeners();
        ASSERT_EQ(listeners.size(), 3u);
        EXPECT_NE(dynamic_cast<CViewInputHandler*>(listeners[0].get()), nullptr);
        EXPECT_NE(dynamic_cast<CHotSpot4*>(listeners[1].get()), nullptr);
        EXPECT_NE(dynamic_cast<CHotSpot2*>(listeners[2].get()), nullptr);
        rig.root.CloseAllScreens();
        // The camera was fixed before the screen came up, was freed while it was open, and must be
        // fixed again afterwards.
        EXPECT_NE(camera.GetFlags() & CCamera::kFixed, 0u);
    }
    camera.Destroy();
}

TEST(MainMenu, HoveredEntriesStartTheirAnimationsAndLeavingStartsTheIdle) {
    ScreenRig rig("main-menu-hover");
    MenuRects rects;
    MakerScope scope(rig);
    rig.root.SetMainScreen(2);
    auto* menu = dynamic_cast<CMainMenuScreen*>(rig.root.GetActiveScreen());
    ASSERT_NE(menu, nullptr);
    // Drops the calls made while the menu opened, so the list below holds only what the mouse
    // caused.
    rig.services.calls.clear();
    // Visits entries 0 to 5 in order. Their animations do not simply count up: entry 4 starts 11
    // and entry 5 starts 9.
    for (int32_t i = 0; i < 6; ++i) menu->OnMouseMove(0, MenuRects::X(i), MenuRects::Y(i));
    // The table's rectangles end at x = 690, so this point lies on no entry and starts the idle
    // animation once.
    menu->OnMouseMove(0, 790, 590);
    menu->OnMouseMove(0, 795, 590);  // still none: nothing new
    EXPECT_EQ(rig.services.calls,
              (std::vector<std::string>{"Animation 2 1", "Animation 2 3", "Animation 2 5", "Animation 2 7",
                                        "Animation 2 11", "Animation 2 9", "AnimationEntry 2 0x80590000"}));
    EXPECT_TRUE(rig.sound.Played("buttons\\menu\\stone.wav"));
}

TEST(MainMenu, FogDistanceIsSixWhileTheMenuIsUpAndItsCameraPathEndsWithIt) {
    ScreenRig rig("main-menu-fog");
    MakerScope scope(rig);
    // Any value other than 6 would do: it has to be told apart from the menu's own distance and
    // come back on closing.
    rig.services.settings["BorderFogDistance"] = 40.0f;
    rig.root.SetMainScreen(2);
    EXPECT_EQ(rig.services.settings["BorderFogDistance"], 6.0f);
    EXPECT_FALSE(rig.services.Called("StopCameraPath"));
    rig.root.CloseAllScreens();
    EXPECT_EQ(rig.services.settings["BorderFogDistance"], 40.0f);
    EXPECT_TRUE(rig.services.Called("StopCameraPath"));
}

// Opens the difficulty box from entry 0 three times: Enter at once gives 0, OK after a click on
// the easy row gives 1, and Escape writes nothing.
TEST(MainMenu, DifficultyOkGivesHardUntouchedAndEasyAfterTheEasyRow) {
    ScreenRig rig("main-menu-difficulty");
    MenuRects rects;
    MakerScope scope(rig);
    rig.root.SetMainScreen(2);
    rig.Click(MenuRects::X(0), MenuRects::Y(0));
    auto* dialog = dynamic_cast<CDifficultyDialog*>(rig.root.GetActiveScreen());
    ASSERT_NE(dialog, nullptr);
    rig.Key(platform::VK_RETURN);
    EXPECT_EQ(rig.services.difficulty, 0);

    // 7 is neither of the two answers, so a later 1 or an unchanged 7 shows whether the box wrote
    // the value.
    rig.services.difficulty = 7;
    rig.root.Update();
    rig.Click(MenuRects::X(0), MenuRects::Y(0));
    dialog = dynamic_cast<CDifficultyDialog*>(rig.root.GetActiveScreen());
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->GetHitRegions().size(), 4u);
    // Region 2 is the easy row and region 0 is OK. Two pixels in from the corner is enough to land
    // inside either.
    const platform::Rect easy = dialog->GetHitRegions()[2]->GetRect();
    rig.Click(easy.left + 2, easy.top + 2);
    EXPECT_EQ(dialog->GetSelection(), 1);
    const platform::Rect ok = dialog->GetHitRegions()[0]->GetRect();
    rig.Click(ok.left + 2, ok.top + 2);
    EXPECT_EQ(rig.services.difficulty, 1);

    // Cancel leaves the difficulty as it was.
    rig.services.difficulty = 7;
    rig.root.Update();
    rig.Click(MenuRects::X(0), MenuRects::Y(0));
    rig.Key(platform::VK_ESCAPE);
    EXPECT_EQ(rig.services.difficulty, 7);
}

TEST(MainMenu, DifficultyOkPlaysTheIntroAndStartsANewGame) {
    ScreenRig rig("main-menu-new-game");
    MakerScope scope(rig);
    rig.root.SetMainScreen(2);
    rig.services.calls.clear();
    // 0x20001 is the difficulty box's OK. Handing the code straight to the menu tests its reaction
    // without opening the box; the list is compared whole, so the order counts as well.
    rig.root.GetActiveScreen()->OnCommand(0x20001);
    EXPECT_EQ(rig.services.calls,
              (std::vector<std::string>{"LoadGameDatabases 0", "PlayMovieModal Movies\\Intro.bik 111",
                                        "SetFramePresentation 0", "RequestNewGame"}));
}

TEST(MainMenu, EscapeAsksToQuitAndExitEndsWithoutAsking) {
    ScreenRig rig("main-menu-quit");
    MenuRects rects;
    MakerScope scope(rig);
    rig.root.SetMainScreen(2);
    rig.Key(platform::VK_ESCAPE);
    auto* box = dynamic_cast<CMessageBox*>(rig.root.GetActiveScreen());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetBase(), 0x10000);
    // Enter is the box's OK. Its answer, base 0x10000 plus 1, reaches the menu in the Update that
    // follows.
    rig.Key(platform::VK_RETURN);
    rig.root.Update();
    EXPECT_TRUE(rig.services.Called("RequestQuit 0"));

    rig.services.calls.clear();
    // Entry 2 puts no question in between: the movie and the quit request are both made within the
    // click, before any Update.
    rig.Click(MenuRects::X(2), MenuRects::Y(2));
    EXPECT_EQ(rig.services.calls, (std::vector<std::string>{"PlayMovieModal Movies\\Exit.bik 011", "RequestQuit 0"}));
}

TEST(MainMenu, LoadGameOpensTheLoadScreen) {
    ScreenRig rig("main-menu-load");
    MenuRects rects;
    MakerScope scope(rig);
    rig.root.SetMainScreen(2);
    rig.Click(MenuRects::X(1), MenuRects::Y(1));
    EXPECT_NE(dynamic_cast<CSaveLoadScreen*>(rig.root.GetActiveScreen()), nullptr);
}

// The multiplayer heroes' screen takes a while to make: its wait line is
// drawn and shown first, and the world server stands still from then on.
TEST(MainMenu, MultiplayerShowsItsWaitLineAndPausesTheServer) {
    ScreenRig rig("main-menu-multiplayer");
    MenuRects rects;
    MakerScope scope(rig);
    rig.root.SetMainScreen(2);
    rig.host.calls.clear();
    rig.Click(MenuRects::X(5), MenuRects::Y(5));
    // Only the first two calls are fixed, because making the screen may add others. The size is
    // asserted first so that the indexing below stays in range.
    ASSERT_GE(rig.host.calls.size(), 2u);
    EXPECT_EQ(rig.host.calls[0], "PresentFrame 11");
    EXPECT_EQ(rig.host.calls[1], "SetServerPaused 1");
    EXPECT_TRUE(rig.host.paused);
    EXPECT_TRUE(rig.sound.Played("buttons\\menu\\ok.wav"));
}

// The multiplayer screens fill the screen: the menu is not kept behind them
// as a grey picture that shows through their panels and under their boxes.
TEST(MainMenu, MultiplayerKeepsNoPictureOfTheMenuBehindItsScreens) {
    ScreenRig rig("main-menu-multiplayer-picture");
    MenuRects rects;
    MakerScope scope(rig);
    rig.root.SetMainScreen(2);
    rig.Click(MenuRects::X(5), MenuRects::Y(5));
    rig.Frame();
    EXPECT_NE(rig.root.GetActiveScreen(), nullptr);
    EXPECT_EQ(rig.root.GetSnapshotState(), CInterface3D::kNoSnapshot);
    EXPECT_EQ(rig.root.GetSnapshot(), nullptr);
}

// Moves over the five entries from a point outside them all, once in single player and once in
// multiplayer, where the first two entries must leave the last animation as it was.
TEST(EscapeMenu, HoverAnimationsPerEntryAndNoneForSaveAndLoadInMultiplayer) {
    for (const bool multiplayer : {false, true}) {
        ScreenRig rig(multiplayer ? "escape-hover-mp" : "escape-hover");
        MenuRects rects;
        rig.host.multiplayer = multiplayer;
        auto* menu = new CEscapeMenuScreen(&rig.root, rig.services);
        rig.Open(menu);
        EXPECT_EQ(menu->GetLastAnimation(), 2);
        // Indexed by the escape menu's entry. Zero stands for no animation, which is why it is
        // checked against the earlier value below.
        const int32_t expected[5] = {multiplayer ? 0 : 3, multiplayer ? 0 : 4, 6, 7, 5};
        for (int32_t entry = 0; entry < 5; ++entry) {
            menu->OnMouseMove(0, 790, 590);
            // Leaving an entry resets the animation to -1. Before entry 0 nothing was hovered, so
            // the opening animation 2 has not been reset yet.
            if (entry > 0) {
                EXPECT_EQ(menu->GetLastAnimation(), -1);
            }
            // The escape menu uses table entries 6 to 10, after the main menu's: its entry 0 is 6
            // and its entry 4 is 10.
            const int32_t table = 6 + (entry == 4 ? 4 : entry);  // options lie last in the table
            const int32_t before = menu->GetLastAnimation();
            menu->OnMouseMove(0, MenuRects::X(table), MenuRects::Y(table));
            EXPECT_EQ(menu->GetHovered(), entry);
            EXPECT_EQ(menu->GetLastAnimation(), expected[entry] ? expected[entry] : before) << entry;
        }
    }
}

TEST(EscapeMenu, ClosesWithZeroWhenItsScreensCloseAndQuitGoesToTheMainMenu) {
    ScreenRig rig("escape-codes");
    // Each code stands for an answer from a screen opened by the menu. Whichever it is, the menu
    // closes and gives its base command 0.
    for (const int32_t code : {0x100001, 0x100002, 0x110001}) {
        rig.Open(new CEscapeMenuScreen(&rig.root, rig.services));
        rig.root.GetActiveScreen()->OnCommand(code);
        rig.root.Update();
        EXPECT_TRUE(rig.BaseGot("OnCommand 0")) << code;
        // Without this, the command 0 of one pass would satisfy the check of the next.
        rig.log.clear();
    }
    rig.Open(new CEscapeMenuScreen(&rig.root, rig.services));
    rig.root.GetActiveScreen()->OnCommand(0x10002);  // the quit question's Cancel
    rig.root.Update();
    // The base and the escape menu are both still there: Cancel closes nothing.
    EXPECT_EQ(rig.root.GetScreenCount(), 2);
    rig.root.GetActiveScreen()->OnCommand(0x10001);
    EXPECT_TRUE(rig.services.Called("RequestMainMenu"));
    rig.Key(platform::VK_ESCAPE);
    rig.root.Update();
    EXPECT_TRUE(rig.BaseGot("OnCommand 0"));
}

TEST(EscapeMenu, SaveEntryOpensTheSaveScreenInSinglePlayerOnly) {
    ScreenRig rig("escape-save");
    MenuRects rects;
    rig.Open(new CEscapeMenuScreen(&rig.root, rig.services));
    rig.Click(MenuRects::X(6), MenuRects::Y(6));
    auto* save = dynamic_cast<CSaveLoadScreen*>(rig.root.GetActiveScreen());
    ASSERT_NE(save, nullptr);
    EXPECT_TRUE(save->IsSliding());
    rig.root.CloseAllScreens();
    // A new menu is opened with the host in multiplayer; the same click now leaves the escape menu
    // on top.
    rig.host.multiplayer = true;
    rig.Open(new CEscapeMenuScreen(&rig.root, rig.services));
    rig.Click(MenuRects::X(6), MenuRects::Y(6));
    EXPECT_NE(dynamic_cast<CEscapeMenuScreen*>(rig.root.GetActiveScreen()), nullptr);
    EXPECT_TRUE(rig.sound.Played("buttons\\menu\\ok.wav"));
}

} // namespace
