// The root's input routing, called as the shell's dispatcher calls it: key
// flags are the high word of the key data (scan code with the extended bit in
// bits 0-8, 0x4000 when the key was already down).
#include <gtest/gtest.h>

#include "gfx/dib.h"
#include "platform/file.h"
#include "ui/plain_screen.h"
#include "ui_test_support.h"

using namespace ui_test;

namespace {

constexpr uint32_t kWasDown = 0x4000;

// A console that records what reaches it.
struct FakeConsole : IInterfaceConsole {
    // Borrowed, and dereferenced without a check in Show and the key handlers, so it must be set
    // before the root sends the console anything; MakeConsole does that.
    std::vector<std::string>* log = nullptr;
    bool visible = false;
    bool IsVisible() override { return visible; }
    void Show(bool shown) override {
        visible = shown;
        log->push_back(shown ? "console.Show 1" : "console.Show 0");
    }
    // Only the key goes into the log, in decimal, so 'A' reads "console.OnKeyDown 65"; repeat
    // count and flags are dropped.
    void OnKeyDown(uint32_t key, uint32_t, uint32_t) override { log->push_back("console.OnKeyDown " + std::to_string(key)); }
    void OnChar(uint32_t code, uint32_t, uint32_t) override { log->push_back("console.OnChar " + std::to_string(code)); }
    void OnKeyUp(uint32_t key, uint32_t, uint32_t) override { log->push_back("console.OnKeyUp " + std::to_string(key)); }
};

// A host that also hands the root a recording console.
struct ConsoleHost : FakeHost {
    std::vector<std::string>* log = nullptr;
    // Not owned: it points into the console handed over by MakeConsole, so it is null until that
    // call and valid only while the console lives.
    FakeConsole* made = nullptr;
    // The log pointer is copied at the time of the call, so the host's log has to be set first.
    // The raw pointer is taken before the return gives ownership away.
    std::unique_ptr<IInterfaceConsole> MakeConsole(CInterface3D&) override {
        auto console = std::make_unique<FakeConsole>();
        console->log = log;
        made = console.get();
        return console;
    }
};

// The rig with a console host and one recording screen.
struct InputRig {
    // UiRig comes with a root already set up on its own host. That root is destroyed and created
    // again so that it works with ConsoleHost, whose log, folder, root and renderer must be filled
    // in beforehand.
    InputRig() {
        host.log = &log;
        host.folder = rig.host.folder;
        host.root = &rig.root;
        host.renderer = &rig.renderer;
        rig.root.Destroy();
        rig.root.SetHost(&host);
        rig.root.Create(&rig.renderer, kResources);
        screen = new RecordingScreen(&rig.root, &log, "screen");
        rig.root.SetBaseScreen(screen);
        // Whatever the setup recorded is dropped, so tests can compare the whole log or index it
        // from 0.
        log.clear();
    }
    // Declaration order matters: members are destroyed in reverse, so the rig and its root go
    // before the host and the log they point to.
    std::vector<std::string> log;
    ConsoleHost host;
    UiRig rig;
    RecordingScreen* screen = nullptr;
};

} // namespace

TEST(InterfaceInput, CtrlRepeatsAreSwallowedAndItsReleaseClearsTheFlag) {
    InputRig t;
    CInterface3D& root = t.rig.root;
    root.OnKeyDown(17, 1, 29);
    root.OnKeyDown(17, 1, 29 | kWasDown);
    root.OnKeyDown(17, 1, 29 | kWasDown);
    EXPECT_TRUE(root.IsCtrlDown());
    root.OnKeyUp(17, 1, 29);
    EXPECT_FALSE(root.IsCtrlDown());
    // Comparing the whole log shows that the two repeats never reached the screen: three presses
    // leave one entry.
    EXPECT_EQ(t.log, (std::vector<std::string>{"screen.OnKeyDown 17 29", "screen.OnKeyUp 17"}));
    // Right Ctrl (extended), Shift and Alt the same way.
    root.OnKeyDown(17, 1, 285);
    // 54 carries no extended bit, while 312 is 256 + 56, just as 285 above is 256 + 29. Ctrl is
    // not released again, so the last check covers Shift and Alt only.
    root.OnKeyDown(16, 1, 54);
    root.OnKeyDown(18, 1, 312);
    EXPECT_TRUE(root.IsCtrlDown() && root.IsShiftDown() && root.IsAltDown());
    root.OnKeyUp(16, 1, 54);
    root.OnKeyUp(18, 1, 312);
    EXPECT_FALSE(root.IsShiftDown() || root.IsAltDown());
}

TEST(InterfaceInput, TheConsoleKeyTogglesTheConsoleAndTypesNothing) {
    InputRig t;
    CInterface3D& root = t.rig.root;
    root.OnKeyDown(0xC0, 1, 41);
    root.OnChar('`', 1, 41);
    ASSERT_TRUE(t.host.made->visible);
    // While the console shows, keys and characters go only to it, mouse
    // events still to the screen.
    root.OnKeyDown('A', 1, 30);
    root.OnChar('a', 1, 30);
    root.OnKeyUp('A', 1, 30);
    root.OnLButtonDown(1, 5, 6);
    // The second press must be taken by the root even while the console has the keyboard: the log
    // ends in "console.Show 0" with no "console.OnKeyDown 192" before it.
    root.OnKeyDown(0xC0, 1, 41);
    const std::vector<std::string> expected = {"console.Show 1",      "console.OnKeyDown 65", "console.OnChar 97",
                                               "console.OnKeyUp 65",  "screen.OnLButtonDown 5,6 dbl 0",
                                               "console.Show 0"};
    EXPECT_EQ(t.log, expected);
}

TEST(InterfaceInput, ScrollLockWritesNumberedShotsIntoTheWorkFolder) {
    InputRig t;
    const std::filesystem::path folder = t.host.folder;
    // Neither press has kWasDown set, so they count as two separate presses and give shots 0000
    // and 0001.
    t.rig.root.OnKeyDown(0x91, 1, 70);
    t.rig.root.OnKeyDown(0x91, 1, 70);
    EXPECT_TRUE(std::filesystem::exists(folder / "shot0000.bmp"));
    EXPECT_TRUE(std::filesystem::exists(folder / "shot0001.bmp"));
    EXPECT_TRUE(t.log.empty());  // the screen never sees it
    // The file is a bitmap of the screen.
    platform::File file;
    ASSERT_TRUE(file.Open(folder / "shot0001.bmp", platform::File::kRead));
    CDib picture;
    ASSERT_TRUE(picture.Read(file));
    EXPECT_EQ(picture.GetDimensions(), (DibSize{800, 600}));
}

TEST(InterfaceInput, ShotsGoOnAfterTheHighestInTheFolderRatherThanOverwriting) {
    InputRig t;
    const std::filesystem::path folder = t.host.folder;
    // These files appear after the root was created, so the numbering has to take account of what
    // is in the folder later than Create. With 7 and 2 present the next shot is 8, leaving the
    // gaps unfilled, and "shotlist.bmp" has the prefix but no number and must not count.
    ASSERT_TRUE(platform::WriteWholeFile(folder / "shot0007.bmp", std::string("earlier")));
    ASSERT_TRUE(platform::WriteWholeFile(folder / "shot0002.bmp", std::string("earlier")));
    ASSERT_TRUE(platform::WriteWholeFile(folder / "shotlist.bmp", std::string("not a shot")));
    EXPECT_TRUE(t.rig.root.TakeScreenshot());
    EXPECT_TRUE(std::filesystem::exists(folder / "shot0008.bmp"));
    std::string kept;
    ASSERT_TRUE(platform::ReadWholeFile(folder / "shot0007.bmp", kept));
    EXPECT_EQ(kept, "earlier");
    EXPECT_EQ(t.rig.root.GetNextScreenshotNumber(), 9);
}

TEST(InterfaceInput, ADoubleClickSetsTheFlagAndTheNextPressClearsIt) {
    InputRig t;
    CInterface3D& root = t.rig.root;
    root.OnLButtonDown(1, 10, 10);
    root.OnLButtonUp(0, 10, 10);
    root.OnLButtonDblClk(1, 10, 10);
    EXPECT_TRUE(root.IsDoubleClick());
    root.OnLButtonDown(1, 10, 10);
    EXPECT_FALSE(root.IsDoubleClick());
    // Entries 0 and 1 are the first press and release. The "dbl" part is the flag as the screen
    // saw it, so the root must change the flag before it passes the event on.
    EXPECT_EQ(t.log[2], "screen.OnLButtonDblClk 10,10 dbl 1");
    EXPECT_EQ(t.log[3], "screen.OnLButtonDown 10,10 dbl 0");
    root.OnRButtonDown(2, 1, 1);
    EXPECT_TRUE(root.IsRightButtonDown());
    root.OnRButtonUp(0, 1, 1);
    EXPECT_FALSE(root.IsRightButtonDown());
}

namespace {

// Opens a recording screen as the tutorial and notes the page it asked for.
struct InputTutorialMaker : IScreenMaker {
    std::vector<std::string>* log = nullptr;
    CScreen* MakeMainScreen(CInterface3D& owner, int32_t kind) override { return new CPlainScreen(&owner, kind); }
    CScreen* MakeMessageBox(CInterface3D&, const std::string&, const std::string&, int32_t, int32_t,
                            int32_t) override {
        return nullptr;
    }
    CScreen* MakeTutorialScreen(CInterface3D& owner, const std::string& key, int32_t step, bool script) override {
        log->push_back("tutorial " + key + " " + std::to_string(step) + (script ? " script" : ""));
        return new RecordingScreen(&owner, log, "tutorial");
    }
};

} // namespace

TEST(InterfaceInput, TheTutorialKeyOpensTheTutorialOnlyWhenTheScreenLeftTheKey) {
    InputRig t;
    InputTutorialMaker maker;
    maker.log = &t.log;
    t.rig.root.SetScreenMaker(&maker);
    // The map is indexed by scan code, the 59 passed in the flags below, not by the key code 0x70.
    t.host.keyMap[59] = CInterface3D::kTutorialAction;  // F1
    t.screen->tutorialKey = "battle";
    // The screen claims the key first, so the count stays at 1; with handleKeys false the same
    // press opens the second screen.
    t.screen->handleKeys = true;
    t.rig.root.OnKeyDown(0x70, 1, 59);
    EXPECT_EQ(t.rig.root.GetScreenCount(), 1);
    t.screen->handleKeys = false;
    t.rig.root.OnKeyDown(0x70, 1, 59);
    ASSERT_EQ(t.rig.root.GetScreenCount(), 2);
    EXPECT_TRUE(Has(t.log, "tutorial battle -1"));
    EXPECT_EQ(t.rig.root.TutorialMap()["battle"], 0);
    // Another key of the screen's own opens nothing.
    t.rig.root.CloseScreen(0);
    t.rig.root.Update();
    t.rig.root.OnKeyDown('B', 1, 48);
    EXPECT_EQ(t.rig.root.GetScreenCount(), 1);
    // The maker is declared after the rig and is destroyed before it, so the root must let go of
    // the pointer here.
    t.rig.root.SetScreenMaker(nullptr);
}

TEST(InterfaceInput, WithoutAScreenEventsAreDroppedAndTheWheelAnswersZero) {
    // Declared before the rig so that it outlives the screen that writes to it.
    std::vector<std::string> log;
    UiRig rig;
    EXPECT_EQ(rig.root.OnMouseWheel(0, 120, 1, 1), 0);
    rig.root.OnKeyDown('A', 1, 30);
    rig.root.OnLButtonDown(1, 1, 1);
    rig.root.SetBaseScreen(new RecordingScreen(&rig.root, &log, "screen"));
    // The answer now comes from the screen, and the log entry below shows that the sign of the
    // wheel delta is kept.
    EXPECT_EQ(rig.root.OnMouseWheel(0, -120, 1, 1), 1);
    EXPECT_EQ(log.back(), "screen.OnMouseWheel -120");
}

TEST(InterfaceInput, ResetAndStackChangesClearTheFlagsAndCancelTheScreen) {
    InputRig t;
    CInterface3D& root = t.rig.root;
    root.OnKeyDown(17, 1, 29);
    root.OnLButtonDblClk(1, 0, 0);
    root.ResetInputState();
    EXPECT_FALSE(root.IsCtrlDown() || root.IsDoubleClick());
    EXPECT_EQ(t.log.back(), "screen.OnCancel");
    root.OnKeyDown(16, 1, 42);
    // No release of Shift is ever sent, so the flag can only have been cleared by the change of
    // the screen stack. Otherwise the dialog would start with Shift held.
    root.ActivateScreen(new RecordingScreen(&root, &t.log, "dialog"), false, false);
    EXPECT_FALSE(root.IsShiftDown());
}
