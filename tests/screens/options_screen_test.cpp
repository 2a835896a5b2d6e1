// The options screen: the settings its controls start from and write back,
// the key bindings it edits, the live previews that Cancel takes back, and
// the two menus that open it.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "models/figure_manager.h"
#include "platform/window_messages.h"
#include "screens/escape_menu.h"
#include "screens/key_map.h"
#include "screens/main_menu.h"
#include "screens/message_box.h"
#include "screens/credits_screen.h"
#include "screens/options_screen.h"
#include "screens/tutorial_screen.h"
#include "screens_test_support.h"
#include "ui/controls.h"

namespace {

using screens_test::ScreenRig;

// Key codes of the test's key name table.
constexpr int32_t kA = 30, kB = 48, kF5 = 63, kF9 = 67, kEscape = 1, kUnlisted = 99;
// Action numbers as they are stored in the key map, where 0 means that a key has no action.
constexpr int32_t kQuickSave = 53, kQuickLoad = 54;
constexpr int32_t kGameGroup = 3;
// Rows of the game group.
constexpr int32_t kQuickSaveRow = 8, kQuickLoadRow = 9;

// Records what the options screen applies. The starting values are ones the tests never expect (-1
// for volumes and stereo, 9 for gamma), so a call that was not made shows up. The flag keyMapSet
// tells a map handed over by the screen from the one the rig put there.
struct OptionsServices : screens_test::FakeServices {
    KeyActionMap keyMap{};
    bool keyMapSet = false;
    std::vector<SKeyName> keyNames = {{kA, "A"}, {kB, "B"}, {kF5, "F5"}, {kF9, "F9"}};
    int32_t volumes[3] = {-1, -1, -1};
    float gamma[3] = {9, 9, 9};
    int32_t stereo = -1;
    int32_t shadowApplied = 0;

    KeyActionMap GetKeyMap() override { return keyMap; }
    void SetKeyMap(const KeyActionMap& map) override {
        keyMap = map;
        keyMapSet = true;
    }
    std::vector<SKeyName> GetKeyNames() override { return keyNames; }
    void SetSoundVolumes(int32_t e, int32_t s, int32_t v) override {
        volumes[0] = e;
        volumes[1] = s;
        volumes[2] = v;
    }
    void SetReverseStereo(bool on) override { stereo = on; }
    void SetGamma(float b, float c, float g) override {
        gamma[0] = b;
        gamma[1] = c;
        gamma[2] = g;
    }
    // Counted rather than flagged, so that a second application would be noticed too.
    void ApplyShadowSettings() override { ++shadowApplied; }
};

// A rig with its own services and a few keys bound in advance: quick save has two keys, quick load
// has one.
struct OptionsRig : ScreenRig {
    explicit OptionsRig(const std::string& folder) : ScreenRig(folder) {
        options.keyMap[kA] = kQuickSave;
        options.keyMap[kF5] = kQuickSave;
        options.keyMap[kF9] = kQuickLoad;
    }
    // Hides the base class's Open, hence the qualified call inside. The bindings are set in the
    // constructor, before any screen reads them.
    COptionsScreen* Open(bool inGame = false) {
        ScreenRig::Open(new COptionsScreen(&root, options, inGame));
        return Screen();
    }
    // Null when another kind of screen is on top, such as the question about a taken key. Tests
    // use this to see that such a box has gone.
    COptionsScreen* Screen() const { return dynamic_cast<COptionsScreen*>(root.GetActiveScreen()); }
    // A key as the window gives it: its virtual key and its scan code.
    void Press(uint32_t key, int32_t code) { root.GetActiveScreen()->OnKeyDown(key, 1, uint32_t(code)); }
    // Groups and rows share a 24 pixel pitch starting at y = 160 and differ in x: group 3 is
    // clicked at (150, 232), row 8 at (300, 352).
    void ClickGroup(int32_t g) { Click(150, 160 + 24 * g); }
    void ClickRow(int32_t r) { Click(300, 160 + 24 * r); }
    void ClickOk() { Click(250, 550); }
    void ClickCancel() { Click(550, 550); }

    OptionsServices options;
};

// Each case goes both ways: a stored setting must give the control's value, and an edited value
// must come back as the right setting after OK. One control may write several settings.
TEST(OptionsScreen, ControlsStartFromTheSettingsAndOkWritesThemBack) {
    struct Case {
        int32_t id;
        const char* setting;
        float stored;
        int32_t control;  // the control's value from `stored`
        int32_t edited;   // the value the player sets
        std::vector<std::pair<const char*, float>> written;
    };
    // The scales follow from the numbers. Camera powers are control / 50: 1.3 shows as 65, and 30
    // is written as 0.6. The selection area counts in tens, so 27 shows as 2 and 7 is written as
    // 70. Tooltip time moves in quarter seconds: 0.6 shows as 2, and 6 gives 1.5. Brightness,
    // contrast and gamma map -1..1 to 0..100, so -0.1 shows as 45. A flipped axis is stored as -1,
    // an unflipped one as 1.
    const std::vector<Case> cases = {
        {0, "AudioSFX", 80, 80, 35, {{"AudioSFX", 35}}},
        {3, "CameraDefaultScrollPowerKeyboard", 1.3f, 65, 30,
         {{"CameraDefaultScrollPowerKeyboard", 0.6f}, {"CameraDefaultRotatePowerKeyboard", 0.6f},
          {"CameraDefaultPitchPowerKeyboard", 0.6f}, {"CameraDefaultZoomPowerKeyboard", 0.6f}}},
        {4, "CameraDefaultScrollPowerMouse", 0.5f, 25, 100,
         {{"CameraDefaultScrollPowerMouse", 2.0f}, {"CameraDefaultZoomPowerMouse", 2.0f}}},
        {6, "CameraFrameSelectionSensetiveArea", 27, 2, 7, {{"CameraFrameSelectionSensetiveArea", 70}}},
        {20, "ToolTip Time", 0.6f, 2, 6, {{"ToolTip Time", 1.5f}}},
        {14, "Brightness", -0.1f, 45, 75, {{"Brightness", 0.5f}}},
        {15, "Contrast", 0.0f, 50, 0, {{"Contrast", -1.0f}}},
        {16, "Gamma", 0.3f, 65, 100, {{"Gamma", 1.0f}}},
        {22, "CameraFlipXAxis", -1.0f, 1, 0, {{"CameraFlipXAxis", 1.0f}}},
        {23, "CameraFlipYAxis", 1.0f, 0, 1, {{"CameraFlipYAxis", -1.0f}}},
        {7, "UnitShadow", 1, 1, 0, {{"UnitShadow", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        // A new rig for each case, so nothing written by one case can satisfy another.
        OptionsRig rig("options-settings");
        rig.options.settings[c.setting] = c.stored;
        COptionsScreen* screen = rig.Open();
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(screen->GetValue(c.id), c.control);
        screen->SetControlValue(c.id, c.edited);
        rig.root.Update();
        rig.ClickOk();
        // Checked before the next Update: the click on OK writes the settings itself, and only the
        // closing command waits.
        for (const auto& [name, value] : c.written) EXPECT_NEAR(rig.options.settings[name], value, 1e-5f) << name;
        // Shadows are applied once when their own option was edited, and not on every OK.
        EXPECT_EQ(rig.options.shadowApplied, c.id == 7 ? 1 : 0);
        rig.root.Update();
        EXPECT_TRUE(rig.BaseGot("OnCommand " + std::to_string(COptionsScreen::kClosed)));
    }
}

// In multiplayer the control can still be moved, but OK must leave both the game's difficulty and
// the stored setting alone.
TEST(OptionsScreen, DifficultyIsWrittenOnlyInSinglePlayer) {
    for (const bool multiplayer : {false, true}) {
        OptionsRig rig("options-difficulty");
        rig.host.multiplayer = multiplayer;
        rig.options.difficulty = 0;
        COptionsScreen* screen = rig.Open();
        EXPECT_EQ(screen->GetValue(COptionsScreen::kDifficulty), 0);
        screen->SetControlValue(COptionsScreen::kDifficulty, 1);
        rig.ClickOk();
        EXPECT_EQ(rig.options.difficulty, multiplayer ? 0 : 1);
        // Counts the key instead of reading it, because the subscript operator would add the
        // missing entry.
        EXPECT_EQ(rig.options.settings.count("Difficulty Level"), multiplayer ? 0u : 1u);
    }
}

TEST(OptionsScreen, GroupsFillTheirRowsAndSwitchesFlip) {
    OptionsRig rig("options-groups");
    COptionsScreen* screen = rig.Open();
    EXPECT_EQ(screen->GetGroup(), 0);
    EXPECT_EQ(screen->GetRowOption(0), 7);
    // -1 marks a row that holds no option.
    EXPECT_EQ(screen->GetRowOption(3), -1);
    rig.ClickGroup(kGameGroup);
    EXPECT_TRUE(rig.sound.Played("buttons\\save\\select.wav"));
    EXPECT_EQ(screen->GetGroup(), kGameGroup);
    EXPECT_EQ(screen->GetRowOption(0), COptionsScreen::kDifficulty);
    EXPECT_EQ(screen->GetRowAction(kQuickSaveRow), kQuickSave);
    // Down skips the empty rows; Enter flips a switch and wraps.
    rig.Press(platform::VK_DOWN, 0);
    // The selection goes from row 0 straight to row 2, over the empty row between them.
    EXPECT_EQ(screen->GetSelectedRow(), 2);
    rig.ClickRow(11);
    const int32_t autosave = screen->GetValue(19);
    rig.Press(platform::VK_RETURN, 28);
    // A switch has the values 0 and 1, so one Enter gives 1 minus the old value and a second
    // brings it back.
    EXPECT_EQ(screen->GetValue(19), 1 - autosave);
    rig.Press(platform::VK_RETURN, 28);
    EXPECT_EQ(screen->GetValue(19), autosave);
    // Page Up and Down step through the groups and stop at the ends.
    for (int i = 0; i < 20; ++i) rig.Press(platform::VK_NEXT, 0);
    // Twenty presses are more than there are groups, so this also shows that the last one does not
    // wrap round to the first.
    EXPECT_EQ(screen->GetGroup(), kGroupCount - 1);
    EXPECT_EQ(screen->GetRowAction(10), 59);
    EXPECT_EQ(screen->GetRowOption(11), 18);
}

// Follows one screen through the whole life of a binding: a free key, a taken key refused and then
// accepted, an unlisted key, and Cancel. The steps build on one another, so their order matters.
TEST(OptionsScreen, BindingTakesTheActionsOtherKeysAndMovesATakenKeyAfterAsking) {
    OptionsRig rig("options-keys");
    COptionsScreen* screen = rig.Open();
    rig.ClickGroup(kGameGroup);
    EXPECT_EQ(screen->GetKeysText(kQuickSave), "A  |  F5");
    // A second key for quick save: both of its keys give way to B.
    rig.ClickRow(kQuickSaveRow);
    rig.Press(platform::VK_RETURN, 28);
    EXPECT_TRUE(screen->IsCapturing());
    // While the screen waits for a key it names no tutorial; the name is back once the capture has
    // ended.
    EXPECT_TRUE(screen->GetTutorialKey().empty());
    rig.Press('B', kB);
    EXPECT_FALSE(screen->IsCapturing());
    EXPECT_EQ(screen->GetKeysText(kQuickSave), "B");
    // The new key replaces all earlier keys of the action instead of joining them, so A and F5
    // both end up without an action.
    EXPECT_EQ(screen->GetKeys().Map()[kA], 0);
    EXPECT_EQ(screen->GetKeys().Map()[kF5], 0);
    EXPECT_EQ(screen->GetKeys().Map()[kB], kQuickSave);
    EXPECT_EQ(screen->GetTutorialKey(), "options");

    // B for quick load: the question first; Cancel keeps both bindings.
    rig.ClickRow(kQuickLoadRow);
    rig.Press(platform::VK_RETURN, 28);
    rig.Press('B', kB);
    auto* box = dynamic_cast<CMessageBox*>(rig.root.GetActiveScreen());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetTitle(), "key_already_mapped");
    EXPECT_EQ(box->GetBase(), COptionsScreen::kKeyTakenBase);
    // The question is on top now, so this Escape is its Cancel and not the options screen's.
    rig.Key(platform::VK_ESCAPE);
    rig.root.Update();
    // Asserted before the old pointer is used again: the box must be gone and the same options
    // screen must be on top.
    ASSERT_EQ(rig.Screen(), screen);
    EXPECT_EQ(screen->GetKeysText(kQuickSave), "B");
    EXPECT_EQ(screen->GetKeysText(kQuickLoad), "F9");
    // Asked again, OK moves it.
    rig.Press(platform::VK_RETURN, 28);
    rig.Press('B', kB);
    rig.Key(platform::VK_RETURN);
    rig.root.Update();
    ASSERT_EQ(rig.Screen(), screen);
    // Quick save had only B left, so moving B leaves it with no key at all.
    EXPECT_EQ(screen->GetKeysText(kQuickSave), "");
    EXPECT_EQ(screen->GetKeysText(kQuickLoad), "B");

    // A key the name table does not list is refused and capture goes on;
    // Escape only ends the capture, a second one cancels the screen.
    rig.Press(platform::VK_RETURN, 28);
    // Cancelling the question may already have played this sound, so the record is emptied before
    // the refused key.
    rig.sound.played.clear();
    rig.Press(0, kUnlisted);
    EXPECT_TRUE(rig.sound.Played("buttons\\messbox\\cancel.wav"));
    EXPECT_TRUE(screen->IsCapturing());
    EXPECT_EQ(screen->GetKeys().Map()[kUnlisted], 0);
    rig.Press(platform::VK_ESCAPE, kEscape);
    EXPECT_FALSE(screen->IsCapturing());
    EXPECT_EQ(rig.Screen(), screen);
    // The edits so far live only in the screen; the services have not been given a new map.
    EXPECT_FALSE(rig.options.keyMapSet);
    rig.Press(platform::VK_ESCAPE, kEscape);
    rig.root.Update();
    EXPECT_TRUE(rig.BaseGot("OnCommand " + std::to_string(COptionsScreen::kClosed)));
    EXPECT_FALSE(rig.options.keyMapSet) << "Cancel keeps the key map";
}

// A is one of quick save's two keys. Moving it to quick load frees F9, quick load's old key, but
// leaves F5 with quick save: an action that loses a key keeps its others.
TEST(OptionsScreen, OkHandsTheEditedKeyMapOver) {
    OptionsRig rig("options-keys-ok");
    rig.Open();
    rig.ClickGroup(kGameGroup);
    rig.ClickRow(kQuickLoadRow);
    rig.Press(platform::VK_RETURN, 28);
    rig.Press('A', kA);
    rig.root.Update();
    rig.Key(platform::VK_RETURN);  // the question's OK
    rig.root.Update();
    // The handover happens inside this click; no Update is needed before the map is checked.
    rig.ClickOk();
    ASSERT_TRUE(rig.options.keyMapSet);
    EXPECT_EQ(rig.options.keyMap[kA], kQuickLoad);
    EXPECT_EQ(rig.options.keyMap[kF9], 0);
    EXPECT_EQ(rig.options.keyMap[kF5], kQuickSave);
}

// Volumes, gamma and stereo are applied at the Update after an edit, before OK. Cancel therefore
// has to apply the stored values again, while the settings themselves were never changed.
TEST(OptionsScreen, PreviewsAreLiveAndCancelRestoresTheStoredValues) {
    OptionsRig rig("options-preview");
    rig.options.settings = {{"AudioSFX", 80}, {"AudioStreaming", 70}, {"AudioSpeech", 60}, {"Brightness", 0.2f},
                            {"Contrast", -0.4f}, {"Gamma", 0.0f}, {"Reverse Stereo", 1}};
    COptionsScreen* screen = rig.Open();
    screen->SetControlValue(COptionsScreen::kEffectsVolume, 10);
    screen->SetControlValue(COptionsScreen::kGamma, 100);
    screen->SetControlValue(COptionsScreen::kReverseStereo, 0);
    rig.root.Update();
    EXPECT_EQ(rig.options.volumes[0], 10);
    // The sounds are set three at a time, so an edit to one sends the stored values of the others
    // along with it.
    EXPECT_EQ(rig.options.volumes[1], 70);
    EXPECT_NEAR(rig.options.gamma[0], 0.2f, 1e-5f);
    EXPECT_NEAR(rig.options.gamma[1], -0.4f, 1e-5f);
    // Control value 100 is the top of the -1..1 range; the brightness and contrast before it come
    // from the settings.
    EXPECT_NEAR(rig.options.gamma[2], 1.0f, 1e-5f);
    EXPECT_EQ(rig.options.stereo, 0);
    rig.ClickCancel();
    // The click on Cancel restores the previews at once, while the closing command follows at the
    // next Update.
    EXPECT_EQ(rig.options.volumes[0], 80);
    EXPECT_EQ(rig.options.volumes[1], 70);
    EXPECT_EQ(rig.options.volumes[2], 60);
    EXPECT_NEAR(rig.options.gamma[2], 0.0f, 1e-5f);
    EXPECT_EQ(rig.options.stereo, 1);
    EXPECT_FLOAT_EQ(rig.options.settings["AudioSFX"], 80.0f) << "Cancel writes nothing";
    EXPECT_TRUE(rig.sound.Played("buttons\\messbox\\cancel.wav"));
    rig.root.Update();
    EXPECT_TRUE(rig.BaseGot("OnCommand " + std::to_string(COptionsScreen::kClosed)));
}

TEST(OptionsScreen, InTheGameThePanelSlidesUpFirstAndIgnoresInput) {
    OptionsRig rig("options-slide");
    // Frames of a fixed length: the slide's end depends on nothing else.
    rig.root.SetFrameSeconds(0.02f);
    COptionsScreen* screen = rig.Open(true);
    EXPECT_TRUE(screen->IsSliding());
    rig.ClickOk();
    rig.root.Update();
    // The click on OK came during the slide and was dropped; otherwise the screen would have
    // closed in that Update.
    EXPECT_EQ(rig.Screen(), screen);
    // The limit of 200 frames at 0.02 seconds is 4 seconds, so a slide that never ended would fail
    // the check below instead of hanging the test.
    for (int i = 0; i < 200 && screen->IsSliding(); ++i) rig.root.Update();
    EXPECT_FALSE(screen->IsSliding());
}

// Both menus lead to the same screen but open it differently: from the main menu it stands in
// place at once, from the escape menu it slides in.
TEST(OptionsScreen, TheMainMenuAndTheEscapeMenuOpenIt) {
    ScreenRig rig("options-menus");
    const MenuHotRectTable saved = MenuHotRects();
    // Rows 10 pixels high across the whole width: entry 3 covers y 30 to 40 and is hit at 35,
    // entry 10 covers 100 to 110 and is hit at 105.
    for (int32_t i = 0; i < kMenuHotRectCount; ++i) MenuHotRects()[size_t(i)] = {0, 10 * i, 800, 10 * i + 10};
    rig.root.SetBaseScreen(new CMainMenuScreen(&rig.root, rig.services));
    rig.Click(400, 35);  // entry 3, "Options"
    auto* options = dynamic_cast<COptionsScreen*>(rig.root.GetActiveScreen());
    ASSERT_NE(options, nullptr);
    EXPECT_FALSE(options->IsSliding());
    rig.root.CloseAllScreens();
    rig.Open(new CEscapeMenuScreen(&rig.root, rig.services));
    rig.Click(400, 105);  // its entry 4, table entry 10
    options = dynamic_cast<COptionsScreen*>(rig.root.GetActiveScreen());
    ASSERT_NE(options, nullptr);
    EXPECT_TRUE(options->IsSliding());
    // The table is global, so later tests need the old rectangles back.
    MenuHotRects() = saved;
}

// Tests the key editor without a screen: how an action's keys are joined into text, and what a
// binding takes away from other keys and actions.
TEST(KeyMapEditor, KeysTextAndBindingRules) {
    EXPECT_EQ(JoinKeyNames({}), "");
    EXPECT_EQ(JoinKeyNames({"A"}), "A");
    EXPECT_EQ(JoinKeyNames({"A", "B"}), "A  |  B");
    // A key named like the separator is left out, and no separator is written for it.
    EXPECT_EQ(JoinKeyNames({"A", "|"}), "A");
    KeyActionMap map{};
    map[kA] = 5;
    map[kB] = 5;
    map[kF5] = 6;
    CKeyMapEditor editor;
    editor.Load(map, {{kA, "A"}, {kB, "B"}, {kF5, "F5"}});
    EXPECT_EQ(editor.KeysText(5), "A  |  B");
    // Binding a key an action has already changes nothing.
    editor.Bind(editor.FindKey(kA), 5);
    EXPECT_EQ(editor.KeysText(5), "A  |  B");
    // F5 belongs to action 6. Binding it to 5 takes it from 6, which is left with no key, and also
    // releases A and B, the former keys of 5.
    editor.Bind(editor.FindKey(kF5), 5);
    EXPECT_EQ(editor.KeysText(5), "F5");
    EXPECT_EQ(editor.KeysText(6), "");
    EXPECT_EQ(editor.Map()[kA], 0);
    EXPECT_EQ(editor.Map()[kF5], 5);
    // -1 reports a key that is missing from the name list given to Load.
    EXPECT_EQ(editor.FindKey(kUnlisted), -1);
    // Each action of the table knows its number, and the options list the 26.
    for (int32_t i = 0; i < kKeyActionCount; ++i) EXPECT_EQ(KeyActionTable()[size_t(i)].code, i);
    // An option's number is also its place in the table, so inserting or reordering entries breaks
    // every lookup by number.
    for (int32_t i = 0; i < kOptionCount; ++i) EXPECT_EQ(OptionTable()[size_t(i)].id, i);
}

} // namespace

namespace {

// The options name their tutorial; the tutorial and the credits have none.
TEST(OptionsScreen, OnlyTheOptionsOfTheseScreensHaveATutorial) {
    ScreenRig rig("options-defaults");
    // The three screens are built but never opened, so the test owns them. They are declared after
    // the rig and are destroyed before its root and services.
    const std::unique_ptr<CScreen> options(new COptionsScreen(&rig.root, rig.services, false));
    const std::unique_ptr<CScreen> tutorial(new CTutorialScreen(&rig.root, "camp", 0, false));
    const std::unique_ptr<CScreen> credits(new CCreditsScreen(&rig.root, rig.services, "Titles", true));
    EXPECT_EQ(options->GetTutorialKey(), "options");
    // All three give the same class name, class number and autosave answer; the tutorial key is
    // the one value here in which the options differ.
    for (CScreen* screen : {options.get(), tutorial.get(), credits.get()}) {
        EXPECT_STREQ(screen->GetClassName(), "Sorry, no other way.");
        EXPECT_EQ(screen->GetClassId(), 69);
        EXPECT_FALSE(screen->OnAutosave());
        if (screen != options.get()) {
            EXPECT_TRUE(screen->GetTutorialKey().empty());
        }
    }
}

} // namespace
