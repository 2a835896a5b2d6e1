// The interface service in the program's frame and input paths. Input as a
// person gives it: SDL events go through the event translator into the
// headless window's queue, the shell takes them off the queue and routes them,
// and the interface root hands them to the screen on top of its stack. Frames:
// the shell's presenter draws the world and then the interface over it.
#include <SDL.h>
#include <gtest/gtest.h>


#include "app/debug_channels.h"
#include "app/game_settings.h"
#include "app/interface_service.h"
#include "app/key_bindings.h"
#include "app/shell.h"
#include "app/test_pattern_screen.h"
#include "gfx/pixel_format_info.h"
#include "app/visualizator_renderer.h"
#include "app/window_shell_platform.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/hardware_description.h"
#include "platform/sdl_event_translator.h"
#include "platform/window.h"
#include "shell_fakes.h"
#include "support/sdl_events.h"
#include "support/temp_dir.h"
#include "ui/plain_screen.h"
#include "ui/screen.h"

namespace {

using namespace platform;
using namespace testing_support;

// A screen that notes every input operation with its arguments.
class NotingScreen final : public CScreen {
public:
    NotingScreen(CInterface3D* owner, std::vector<std::string>& log) : CScreen(owner), m_log(log) {}
    void Build() override {}
    void Close() override {}
    void OnKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) override {
        Note("KeyDown", key, repeat, flags);
    }
    void OnChar(uint32_t code, uint32_t repeat, uint32_t flags) override { Note("Char", code, repeat, flags); }
    void OnKeyUp(uint32_t key, uint32_t repeat, uint32_t flags) override { Note("KeyUp", key, repeat, flags); }
    void OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override { Note("LButtonDown", keys, x, y); }
    void OnLButtonUp(uint32_t keys, int32_t x, int32_t y) override { Note("LButtonUp", keys, x, y); }
    void OnLButtonDblClk(uint32_t keys, int32_t x, int32_t y) override {
        Note("LButtonDblClk", keys, x, y);
        m_log.push_back(std::string("double click flag ") + (m_interface->IsDoubleClick() ? "1" : "0"));
    }
    void OnRButtonDown(uint32_t keys, int32_t x, int32_t y) override { Note("RButtonDown", keys, x, y); }
    void OnMouseMove(uint32_t keys, int32_t x, int32_t y) override { Note("MouseMove", keys, x, y); }
    int32_t OnMouseWheel(uint32_t keys, int32_t delta, int32_t x, int32_t y) override {
        Note("MouseWheel", keys, delta, x, y);
        return 1;
    }

private:
    template <class... Args>
    void Note(const char* what, Args... args) {
        std::string line = what;
        ((line += " " + std::to_string(args)), ...);
        m_log.push_back(line);
    }
    std::vector<std::string>& m_log;
};

// The program's window layer, renderer, interface service and shell on a
// headless 320 x 240 window, the rest of the services null.
struct InputPathRig {
    InputPathRig() : platform(true), renderer([this]() -> PresentTarget* { return platform.GetWindow(); }) {
        saved = g_GameSettings;
        g_GameSettings.fullScreen = 0;
        g_GameSettings.drawingTarget = 0;
        g_GameSettings.videoColorDepthInBits = 16;
        g_GameSettings.resourcesPath = std::string(DM_DEMO_DATA_DIR) + "/res/";
        const std::filesystem::path work = testing_support::TestTempDir() / "input-path";
        std::filesystem::create_directories(work / "textures");
        g_GameSettings.workPath = work.string() + "/";
        ResetHardwareDescription();
        platform.CreateMainWindow("input", 320, 240, false);
        renderer.Create(320, 240);
        services = nulls.All();
        services.renderer = &renderer;
        services.interface = &ui;
        shell = std::make_unique<CShell>(services, platform);
        ui.SetShell(shell.get());
        ui.Create();
    }
    // Puts the noting screen on the stack.
    void NoteInput() {
        screen = new NotingScreen(&ui.Root(), log);
        ui.Root().SetBaseScreen(screen);
    }
    ~InputPathRig() {
        ui.Shutdown();
        renderer.Destroy();
        shell.reset();
        platform.DestroyMainWindow();
        g_GameSettings = saved;
    }
    // Feeds the events through the translator into the window's queue and
    // lets the shell route every message.
    void Feed(std::initializer_list<SDL_Event> events) {
        std::vector<Message> messages;
        for (const SDL_Event& e : events) translator.Translate(e, &messages);
        for (const Message& m : messages) platform.PostMessage(m);
        int code = 0;
        while (platform.IsMessageWaiting()) shell->TakeAndRouteMessage(true, code);
    }

    CGameSettings saved;
    CWindowShellPlatform platform;
    CVisualizatorRenderer renderer;
    CInterfaceService ui{renderer};
    NullShellServices nulls;
    ShellServices services;
    std::unique_ptr<CShell> shell;
    SdlEventTranslator translator{nullptr};
    std::vector<std::string> log;
    NotingScreen* screen = nullptr;
};

} // namespace

TEST(InterfaceInputPath, KeysCarryTheirScanCodesAndTheExtendedBitAndTextComesAsCharacters) {
    InputPathRig rig;
    rig.NoteInput();
    rig.Feed({SdlKey(true, SDL_SCANCODE_A), SdlText("a"), SdlKey(false, SDL_SCANCODE_A), SdlKey(true, SDL_SCANCODE_RIGHT),
              SdlKey(true, SDL_SCANCODE_RIGHT, KMOD_NONE, true)});
    const std::vector<std::string> expected = {
        "KeyDown 65 1 30", "Char 97 1 30", "KeyUp 65 1 49182",
        // Right arrow: scan code 77 with the extended bit, then its repeat.
        "KeyDown 39 1 333", "KeyDown 39 1 16717"};
    EXPECT_EQ(rig.log, expected);
}

TEST(InterfaceInputPath, TheConsoleKeyOpensTheConsoleWhichThenTakesTheKeys) {
    InputPathRig rig;
    rig.NoteInput();
    rig.Feed({SdlKey(true, SDL_SCANCODE_GRAVE), SdlText("`"), SdlKey(false, SDL_SCANCODE_GRAVE)});
    ASSERT_NE(rig.ui.Root().GetConsole(), nullptr);
    EXPECT_TRUE(rig.ui.Root().GetConsole()->IsVisible());
    // What is typed now goes into the console's line, not to the screen, and
    // Return runs it through the shell's console.
    std::string printed;
    SetConsoleTextSink([&printed](const std::string& text) { printed += text; });
    rig.Feed({SdlKey(true, SDL_SCANCODE_F), SdlText("lastfps"), SdlKey(false, SDL_SCANCODE_F),
              SdlKey(true, SDL_SCANCODE_RETURN), SdlKey(false, SDL_SCANCODE_RETURN)});
    SetConsoleTextSink(nullptr);
    EXPECT_TRUE(rig.log.empty());
    EXPECT_NE(printed.find("Current FPS"), std::string::npos) << printed;
}

TEST(InterfaceInputPath, ButtonsWheelAndDoubleClicksReachTheScreen) {
    InputPathRig rig;
    rig.NoteInput();
    rig.Feed({SdlMotion(10, 20), SdlButton(true, SDL_BUTTON_LEFT, 1, 10, 20), SdlButton(false, SDL_BUTTON_LEFT, 1, 10, 20),
              SdlButton(true, SDL_BUTTON_LEFT, 2, 10, 20), SdlButton(false, SDL_BUTTON_LEFT, 2, 10, 20), SdlWheel(1), SdlWheel(-2),
              SdlButton(true, SDL_BUTTON_RIGHT, 1, 5, 6)});
    ASSERT_EQ(rig.log.size(), 9u);
    EXPECT_EQ(rig.log[0], "MouseMove 0 10 20");
    EXPECT_EQ(rig.log[1], "LButtonDown 1 10 20");
    EXPECT_EQ(rig.log[2], "LButtonUp 0 10 20");
    EXPECT_EQ(rig.log[3], "LButtonDblClk 1 10 20");
    EXPECT_EQ(rig.log[4], "double click flag 1");
    EXPECT_EQ(rig.log[5], "LButtonUp 0 10 20");
    EXPECT_EQ(rig.log[6], "MouseWheel 0 120 10 20");
    EXPECT_EQ(rig.log[7], "MouseWheel 0 -240 10 20");
    EXPECT_EQ(rig.log[8], "RButtonDown 2 5 6");
    EXPECT_FALSE(rig.ui.Root().IsDoubleClick());
}

TEST(InterfaceServiceFrame, ThePlainScreenDrawsTheTestPatternWorldAndItsStripOverIt) {
    InputPathRig rig;
    CTestPatternScreen world(rig.renderer);
    rig.ui.Root().SetWorld(&world);
    ASSERT_TRUE(rig.ui.HasActiveScreen());
    rig.ui.Update();
    rig.shell->PresentFrame(true, true);
    const SurfaceView view = rig.renderer.GetDevice()->GetRenderSurface()->GetSurface()->View();
    CPixelFormatInfo info;
    info.Analyse(&view.format);
    // The pattern's grey ramp right of the texture panel (the archives'
    // textures fill rows of 13 tiles of 24 pixels), above the strip; the
    // strip's dark panel at the bottom.
    const int32_t x = 318, y = 200;
    EXPECT_EQ(view.GetPixel(x, y), info.Pack(TestPatternColour(x, y, 320, 240)));
    const uint32_t panel = info.Unpack(view.GetPixel(160, 236)) & 0xFFFFFFu;
    EXPECT_LT(panel >> 16, 0x40u);
    EXPECT_NE(panel, info.Unpack(info.Pack(TestPatternColour(160, 236, 320, 240))) & 0xFFFFFFu);
    rig.ui.Root().SetWorld(nullptr);
    world.Shutdown();
}

TEST(InterfaceServiceFrame, AnEmptiedStackGetsThePlainScreenBackAtTheNextUpdate) {
    InputPathRig rig;
    rig.ui.Root().RequestCloseAll();
    rig.ui.ProcessPendingClose();
    EXPECT_FALSE(rig.ui.HasActiveScreen());
    rig.ui.Update();
    EXPECT_TRUE(rig.ui.HasActiveScreen());
}

// The stack closed by the game flow before a load: the kind the player still
// holds is the left game's, and the main menu stands in for it as it does
// while the new zone's description has cleared the kind; the server's next
// naming builds its screen, also when it names the kind held before.
TEST(InterfaceServiceFrame, AClosedStackWaitsForTheServerToNameItsMainScreenAgain) {
    const struct {
        SMainScreenGiven closed;  // what the player holds once the screens are closed
        int32_t first;            // the main screen after the next update
        SMainScreenGiven then;
        int32_t second;
    } cases[] = {
        {{1, 1}, 2, {0, 1}, 2},  // the zone's description clears the kind
        {{1, 1}, 2, {1, 2}, 1},  // the server names the battle display again
        {{1, 1}, 2, {1, 1}, 2},  // nothing named yet
        {{0, 1}, 2, {1, 2}, 1},  // the kind was cleared before the close
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.closed.kind << ' ' << c.then.kind << ' ' << c.then.namings);
        SMainScreenGiven given{1, 1};
        InputPathRig rig;
        rig.ui.SetMainScreenKind([&given] { return given; });
        const auto shown = [&rig]() -> int32_t {
            auto* top = dynamic_cast<CPlainScreen*>(rig.ui.Root().GetActiveScreen());
            return top ? top->GetKind() : 0;
        };
        rig.ui.Update();
        ASSERT_EQ(shown(), 1);
        rig.ui.Root().RequestCloseAll();
        rig.ui.ProcessPendingClose();
        given = c.closed;
        rig.ui.Update();
        EXPECT_EQ(shown(), c.first);
        given = c.then;
        rig.ui.Update();
        rig.ui.Update();
        EXPECT_EQ(shown(), c.second);
    }
}

TEST(InterfaceServiceKeys, TheDemoBindingsAreLoadedAtCreationAndWrittenBackUnchanged) {
    const std::filesystem::path config = testing_support::TestTempDir() / "input-path" / "config";
    std::filesystem::create_directories(config);
    const std::filesystem::path demo = std::filesystem::path(DM_DEMO_DATA_DIR) / "config" / "keyboard.ini";
    std::filesystem::copy_file(demo, config / "keyboard.ini", std::filesystem::copy_options::overwrite_existing);
    {
        InputPathRig rig;
        EXPECT_EQ(rig.ui.GetKeyAction(59), CInterface3D::kTutorialAction);  // F1
        EXPECT_EQ(rig.ui.GetKeyAction(57), 1);                              // Space: pause
        EXPECT_EQ(rig.ui.GetKeyAction(30), 42);                             // A: the first quick item
        EXPECT_EQ(rig.ui.GetKeyAction(35), 0);                              // H: nothing
    }
    std::string before, after;
    ASSERT_TRUE(ReadWholeFile(demo, before));
    ASSERT_TRUE(ReadWholeFile(config / "keyboard.ini", after));
    EXPECT_EQ(after, before);
}

namespace {

// A camera that records the speeds the plain screen's listener gives it.
struct RecordingCamera : IInterfaceCamera {
    SCameraControlSettings settings;
    std::vector<std::string> calls;
    SCameraControlSettings GetControlSettings() override { return settings; }
    void SetScrollSpeed(float dx, float dy) override {
        calls.push_back("Scroll " + std::to_string(int(dx)) + " " + std::to_string(int(dy)));
    }
    void StoreShortcut(int32_t n) override { calls.push_back("Store " + std::to_string(n)); }
    void RecallShortcut(int32_t n) override { calls.push_back("Recall " + std::to_string(n)); }
};

} // namespace

TEST(InterfaceControlsPath, ThePlainScreenScrollsTheCameraAtTheBorderAndStoresViewsWithCtrl) {
    InputPathRig rig;
    RecordingCamera camera;
    camera.settings.borderScrollArea = 8;
    rig.ui.Root().SetCamera(&camera);
    KeyMap saved = GetKeyMap();
    GetKeyMap()[3] = 14;  // "camera2" on the key 2 (scan code 3)
    rig.Feed({SdlMotion(2, 3)});
    rig.Feed({SdlMotion(160, 120)});
    rig.Feed({SdlKey(true, SDL_SCANCODE_2), SdlKey(false, SDL_SCANCODE_2)});
    rig.Feed({SdlKey(true, SDL_SCANCODE_LCTRL), SdlKey(true, SDL_SCANCODE_2), SdlKey(false, SDL_SCANCODE_2),
              SdlKey(false, SDL_SCANCODE_LCTRL)});
    GetKeyMap() = saved;
    rig.ui.Root().SetCamera(nullptr);
    EXPECT_EQ(camera.calls, (std::vector<std::string>{"Scroll -1 -1", "Scroll 0 0", "Recall 1", "Store 1"}));
}

TEST(InterfaceControlsPath, TheStripsTooltipComesUpUnderTheRestingMouse) {
    ManualClock clock{100000};
    SetClock(&clock);
    {
        InputPathRig rig;
        const float delay = g_GameSettings.toolTipTime;
        g_GameSettings.toolTipTime = 0.5f;
        CScreen* screen = rig.ui.Root().GetActiveScreen();
        ASSERT_NE(screen, nullptr);
        ASSERT_FALSE(screen->GetHitRegions().empty());
        CHitRegion* strip = screen->GetHitRegions().front().get();
        rig.Feed({SdlMotion(160, 230)});
        SetCursorPos(160, 230);
        for (int32_t frame = 0; frame < 8; ++frame) {
            clock.Advance(125);
            rig.ui.Update();
            rig.shell->PresentFrame(true, true);
        }
        EXPECT_TRUE(strip->IsTipShown());
        // Moving off the strip takes it away in the next frame.
        rig.Feed({SdlMotion(160, 20)});
        SetCursorPos(160, 20);
        clock.Advance(125);
        rig.ui.Update();
        rig.shell->PresentFrame(true, true);
        EXPECT_FALSE(strip->IsTipShown());
        g_GameSettings.toolTipTime = delay;
    }
    SetClock(nullptr);
}
