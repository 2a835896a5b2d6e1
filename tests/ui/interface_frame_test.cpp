// The root's frame beyond the stack's closes: the second pass's counters and
// frame rate, the message line, a pending base screen, the autosave wait and
// the lost-connection box.
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "ui/i3d_surface.h"
#include "ui/interface3d.h"
#include "ui_test_support.h"

using namespace ui_test;
using platform::Rect;

namespace {

struct ClockScope {
    ClockScope() { platform::SetClock(&clock); }
    ~ClockScope() { platform::SetClock(nullptr); }
    platform::ManualClock clock{5000};
};

// An on-screen text output that keeps its named lines.
struct LinesOutput : IInterfaceTextOutput {
    std::map<std::string, std::string> lines;
    int draws = 0;
    void SetLine(const std::string& name, const std::string& value) override { lines[name] = value; }
    void Draw() override { ++draws; }
};

// Pixels of a rectangle of the render surface that are not black.
int32_t LitPixels(UiRig& rig, const Rect& r) {
    int32_t lit = 0;
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x)
            if (rig.Pixel(x, y) != 0) ++lit;
    return lit;
}

// Pixels of a surface's rectangle that are not black.
int32_t LitPixels(CI3DSurface& surface, const Rect& r) {
    int32_t lit = 0;
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x)
            if (surface.GetPixel(x, y) != 0) ++lit;
    return lit;
}

// A screen that notes its deletion and answers the autosave as told.
class CountingScreen final : public RecordingScreen {
public:
    CountingScreen(CInterface3D* owner, std::vector<std::string>* log, std::string name, bool* deleted = nullptr)
        : RecordingScreen(owner, log, std::move(name)), m_deleted(deleted) {}
    ~CountingScreen() override {
        if (m_deleted) *m_deleted = true;
    }
    bool OnAutosave() override {
        ++autosaveCalls;
        return autosaveDone;
    }
    int autosaveCalls = 0;
    bool autosaveDone = false;

private:
    bool* m_deleted;
};

// A maker whose message boxes are recording screens.
struct BoxMaker final : IScreenMaker {
    std::vector<std::string>* log = nullptr;
    std::string asked;
    CScreen* MakeMainScreen(CInterface3D& owner, int32_t) override { return new RecordingScreen(&owner, log, "main"); }
    CScreen* MakeMessageBox(CInterface3D& owner, const std::string& title, const std::string& text, int32_t base,
                            int32_t, int32_t) override {
        asked = title + " " + text + " " + std::to_string(base);
        return new RecordingScreen(&owner, log, "box");
    }
    CScreen* MakeTutorialScreen(CInterface3D&, const std::string&, int32_t, bool) override { return nullptr; }
};

} // namespace

TEST(InterfaceFrame, TheSecondPassReportsTheSurfaceCountersAndRefreshesTheFrameRate) {
    ClockScope time;
    std::vector<std::string> log;
    LinesOutput output;
    UiRig rig(400, 300, "fps");
    rig.root.Destroy();
    rig.host.textOutput = &output;
    rig.root.Create(&rig.renderer, kResources);
    rig.root.SetBaseScreen(new RecordingScreen(&rig.root, &log, "main"));

    rig.root.ShowFPS(true);
    CI3DSurface* fps = rig.root.GetFPSSurface();
    ASSERT_NE(fps, nullptr);
    EXPECT_EQ(fps->GetTargetRect(), (Rect{365, 5, 400, 14}));  // (730,10)-(800,28) at half size
    rig.Frame();
    EXPECT_EQ(output.lines["surface alloc"], std::to_string(GetSurfaceAllocBytes()));
    EXPECT_EQ(output.lines["surface stored"], "0");
    EXPECT_EQ(output.draws, 1);
    // Not yet 400 ms: the surface stays empty.
    const Rect whole{0, 0, fps->GetWidth(), fps->GetHeight()};
    EXPECT_EQ(LitPixels(*fps, whole), 0);

    // Four frames in 410 ms: the label on the left, the rate on the right,
    // and the surface blitted into the screen's top right corner.
    for (int i = 0; i < 3; ++i) {
        time.clock.Advance(100);
        rig.Frame();
    }
    time.clock.Advance(110);
    rig.Frame();
    const int32_t half = fps->GetWidth() / 2;
    EXPECT_GT(LitPixels(*fps, Rect{0, 0, half / 2, fps->GetHeight()}), 0);
    EXPECT_GT(LitPixels(*fps, Rect{half, 0, fps->GetWidth(), fps->GetHeight()}), 0);
    EXPECT_GT(LitPixels(rig, fps->GetTargetRect()), 0);

    rig.root.ShowFPS(false);
    EXPECT_EQ(rig.root.GetFPSSurface(), nullptr);
}

TEST(InterfaceFrame, TheMessageLineIsPresentedAtOnceInItsBandAndThenGone) {
    std::vector<std::string> log;
    UiRig rig(400, 300, "message-line");
    rig.root.SetBaseScreen(new RecordingScreen(&rig.root, &log, "main"));
    rig.host.calls.clear();
    const int32_t allocBefore = GetSurfaceAllocBytes();
    rig.root.ShowMessageLine("Saving the game");
    EXPECT_EQ(rig.host.calls, std::vector<std::string>{"PresentFrame 11"});
    // Green text in the band (0,280)-(800,320) of the layout, nothing above it.
    int32_t green = 0;
    for (int32_t y = 140; y < 160; ++y)
        for (int32_t x = 0; x < 400; ++x) {
            const uint32_t c = rig.Pixel(x, y);
            if ((c >> 8 & 0xFF) > 0x80 && (c >> 16) < 0x40 && (c & 0xFF) < 0x40) ++green;
        }
    EXPECT_GT(green, 20);
    EXPECT_EQ(LitPixels(rig, Rect{0, 0, 400, 130}), 0);
    EXPECT_EQ(GetSurfaceAllocBytes(), allocBefore);
}

TEST(InterfaceFrame, AHeldMessageLineStaysOverTheFramesForItsTimeAndThenGoes) {
    std::vector<std::string> log;
    UiRig rig(400, 300, "message-hold");
    rig.root.SetBaseScreen(new RecordingScreen(&rig.root, &log, "main"));
    rig.root.SetFrameSeconds(0.4f);
    rig.root.ShowMessageLine("Saving the game", 1.5f);
    const Rect band{0, 140, 400, 160};
    // Frames of 0.4 s: shown after 0.4, 0.8 and 1.2 s, gone at 1.6 s.
    for (int frame = 1; frame <= 4; ++frame) {
        rig.root.Update();
        rig.Frame();
        SCOPED_TRACE(frame);
        EXPECT_EQ(rig.root.IsMessageLineShown(), frame < 4);
        if (frame < 4)
            EXPECT_GT(LitPixels(rig, band), 20);
        else
            EXPECT_EQ(LitPixels(rig, band), 0);
    }
    // A line shown without a hold is gone at once, also over a held one.
    rig.root.ShowMessageLine("Saving the game", 1.5f);
    rig.root.ShowMessageLine("Loading");
    EXPECT_FALSE(rig.root.IsMessageLineShown());
}

TEST(InterfaceStack, APendingBaseScreenTakesOverAtTheNextUpdateAndALaterOneReplacesIt) {
    std::vector<std::string> log;
    UiRig rig;
    rig.root.SetBaseScreen(new RecordingScreen(&rig.root, &log, "old"));
    bool firstDeleted = false;
    rig.root.SetPendingBaseScreen(new CountingScreen(&rig.root, &log, "first", &firstDeleted));
    rig.root.SetPendingBaseScreen(new CountingScreen(&rig.root, &log, "second"));
    EXPECT_TRUE(firstDeleted);
    EXPECT_EQ(rig.host.cursorShapes.back(), CInterface3D::kWaitCursor);
    log.clear();
    rig.root.Update();
    ASSERT_EQ(rig.root.GetScreenCount(), 1);
    const std::vector<std::string> expected = {"old.OnCancel", "old.Close", "second.Build", "second.Update"};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(rig.host.cursorShapes.back(), CInterface3D::kDefaultCursor);
}

TEST(InterfaceStack, APendingAutosaveWaitsUntilTheTopScreenHasDoneIt) {
    std::vector<std::string> log;
    UiRig rig;
    auto* screen = new CountingScreen(&rig.root, &log, "main");
    rig.root.SetBaseScreen(screen);
    rig.root.SetAutosavePending(true);
    rig.root.Update();
    rig.root.Update();
    EXPECT_TRUE(rig.root.IsAutosavePending());
    screen->autosaveDone = true;
    rig.root.Update();
    EXPECT_FALSE(rig.root.IsAutosavePending());
    rig.root.Update();
    EXPECT_EQ(screen->autosaveCalls, 3);
}

TEST(InterfaceStack, ALostConnectionOpensTheDisconnectBoxOnlyInAMultiplayerGameThatLostIt) {
    std::vector<std::string> log;
    BoxMaker maker;
    maker.log = &log;
    UiRig rig;
    rig.root.SetScreenMaker(&maker);
    rig.root.SetBaseScreen(new RecordingScreen(&rig.root, &log, "main"));

    // Single player, or still connected: the flag waits and the screen runs.
    rig.root.SetDisconnectPending(true);
    rig.root.Update();
    rig.host.multiplayer = true;
    rig.root.Update();
    EXPECT_TRUE(rig.root.IsDisconnectPending());
    EXPECT_EQ(rig.root.GetScreenCount(), 1);

    rig.host.connected = false;
    log.clear();
    rig.root.Update();
    EXPECT_FALSE(rig.root.IsDisconnectPending());
    ASSERT_EQ(rig.root.GetScreenCount(), 2);
    EXPECT_EQ(maker.asked, "disconnect disconnect_msg " + std::to_string(CInterface3D::kDisconnectBase));
    EXPECT_FALSE(Has(log, "main.Update"));  // the box came instead of the update
    EXPECT_EQ(rig.root.GetSnapshotState(), CInterface3D::kSnapshotShown);
    EXPECT_FALSE(rig.root.GetThumbnail().empty());

    // Its OK ends the game: every screen goes and the main menu is asked for.
    rig.root.CloseScreen(CInterface3D::kDisconnectOk);
    rig.root.Update();
    EXPECT_EQ(rig.root.GetScreenCount(), 0);
    EXPECT_TRUE(rig.host.Called("RequestMainMenu"));
}
