/*
 * Exercises the window that needs no display: drawing through a display device, the message queue,
 * closing, show states and the cursor. Messages go in from the test's own thread or a second one
 * and come out through peek and take calls, in posting order. Drawing goes into an off-screen
 * surface and from there to the primary surface, which reports to the window. The last tests check
 * the registered message numbers and the key name table, which need no window.
 */
#include "platform/window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/display_device.h"
#include "platform/hardware_description.h"

namespace platform {
namespace {

TEST(HeadlessWindowTest, PresentsHundredFramesWithoutADisplay) {
    HeadlessWindow window;
    ASSERT_TRUE(window.Create({"Duskmoor", 800, 600, false}));
    window.Show(SW_SHOWNORMAL);
    std::unique_ptr<DisplayDevice> device;
    ASSERT_EQ(DisplayDevice::Create(nullptr, &device), DD_OK);
    ASSERT_EQ(device->SetCooperativeLevel(&window, DDSCL_NORMAL | DDSCL_MULTITHREADED | DDSCL_FPUSETUP), DD_OK);
    SurfaceDesc d;
    // The primary surface is asked for by its caps alone, so its 800 by 600 has to come from the
    // window passed to SetCooperativeLevel.
    d.flags = DDSD_CAPS;
    d.caps = DDSCAPS_PRIMARYSURFACE;
    SurfacePtr primary;
    ASSERT_EQ(device->CreateSurface(d, &primary), DD_OK);
    EXPECT_EQ(primary->Width(), 800);
    EXPECT_EQ(primary->Height(), 600);
    d.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    d.width = 800;
    d.height = 600;
    d.caps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE;
    SurfacePtr render;
    ASSERT_EQ(device->CreateSurface(d, &render), DD_OK);
    for (int frame = 0; frame < 100; ++frame) {
        BltFx fx;
        // A different colour per frame lets the final pixel tell which frame was copied last.
        fx.fillColor = static_cast<uint32_t>(frame);
        ASSERT_EQ(render->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
        ASSERT_EQ(primary->BltFast(0, 0, render.get(), nullptr, DDBLTFAST_WAIT), DD_OK);
    }
    // Only the copies to the primary count as presents. The fills of the off-screen surface do
    // not, or the count would be 200.
    EXPECT_EQ(window.PresentCount(), 100);
    // The bottom right corner holds the colour of frame 99, so the last copy covered the full 800
    // by 600.
    EXPECT_EQ(primary->View().GetPixel(799, 599), 99u);
}

TEST(HeadlessWindowTest, QueueKeepsOrderAndPeekLeavesTheMessage) {
    HeadlessWindow window;
    ASSERT_TRUE(window.Create({"t", 64, 48, false}));
    EXPECT_FALSE(window.IsMessageWaiting());
    window.PostMessage({WM_KEYDOWN, 'A', MakeKeyData(30, false, false)});
    std::thread other([&] { window.PostMessage({WM_MOUSEMOVE, 0, MakePointParam(3, 4)}); });
    // Joining before the quit message is posted fixes the order of the three messages, which the
    // takes below rely on.
    other.join();
    window.PostQuitMessage(7);
    Message m;
    // Peeking with PM_NOREMOVE leaves the key message in place, so the first take returns it
    // again.
    ASSERT_TRUE(window.PeekMessage(&m, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_KEYDOWN);
    ASSERT_TRUE(window.TakeMessage(m));
    EXPECT_EQ(m.message, WM_KEYDOWN);
    ASSERT_TRUE(window.TakeMessage(m));
    EXPECT_EQ(m.message, WM_MOUSEMOVE);
    ASSERT_TRUE(window.TakeMessage(m));
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 7u);
    EXPECT_FALSE(window.TakeMessage(m));
}

// Waiting for a message ends as soon as another thread posts one; with a
// message already waiting it does not wait at all.
TEST(HeadlessWindowTest, WaitingForAMessageEndsWhenAnotherThreadPostsOne) {
    HeadlessWindow window;
    ASSERT_TRUE(window.Create({"t", 64, 48, false}));
    // Holds the poster back until the main thread is about to wait. The post may still land just
    // before the wait begins, and the wait must end in that case too.
    std::atomic<bool> waiting{false};
    std::thread other([&] {
        while (!waiting) std::this_thread::yield();
        window.PostMessage({WM_KEYDOWN, 'A', 0});
    });
    const auto start = std::chrono::steady_clock::now();
    waiting = true;
    window.WaitForMessage(60000);
    other.join();
    EXPECT_TRUE(window.IsMessageWaiting());
    // The first wait did not take the message, so it is still queued and this wait has to return
    // at once.
    window.WaitForMessage(60000);
    // One limit covers both waits and the join, with plenty of room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST(HeadlessWindowTest, DefaultHandlingOfCloseDestroysTheWindowOnce) {
    HeadlessWindow window;
    ASSERT_TRUE(window.Create({"t", 64, 48, false}));
    EXPECT_EQ(window.DefWindowProc({WM_CLOSE, 0, 0}), 0);
    // The window is gone as soon as the handler returns, while WM_DESTROY stays in the queue and
    // can still be taken afterwards.
    EXPECT_FALSE(window.IsCreated());
    window.Destroy();  // a second destroy sends nothing
    Message m;
    ASSERT_TRUE(window.TakeMessage(m));
    EXPECT_EQ(m.message, WM_DESTROY);
    EXPECT_FALSE(window.TakeMessage(m));
}

TEST(HeadlessWindowTest, ShowMinimiseRestoreAndSystemCommands) {
    HeadlessWindow window;
    ASSERT_TRUE(window.Create({"Duskmoor", 64, 48, true}));
    EXPECT_FALSE(window.IsVisible());
    EXPECT_TRUE(window.IsFullScreen());
    window.Show(SW_SHOWNORMAL);
    EXPECT_TRUE(window.IsVisible());
    window.Minimize();
    EXPECT_TRUE(window.IsMinimized());
    window.Restore();
    EXPECT_FALSE(window.IsMinimized());
    // The system commands must lead to the same states as the direct Minimize and Restore calls
    // above.
    window.DefWindowProc({WM_SYSCOMMAND, SC_MINIMIZE, 0});
    EXPECT_TRUE(window.IsMinimized());
    window.DefWindowProc({WM_SYSCOMMAND, SC_RESTORE, 0});
    EXPECT_FALSE(window.IsMinimized());
    window.SetTitle("other");
    EXPECT_EQ(window.Title(), "other");
    EXPECT_FALSE(HeadlessWindow().Create({"", 0, 0, false}));
}

TEST(HeadlessWindowTest, CursorPositionFollowsTheLastWindow) {
    {
        HeadlessWindow window;
        ASSERT_TRUE(window.Create({"t", 64, 48, false}));
        // The free function has to reach the living window, whose own GetCursorPos reads the
        // position back. The inner scope then ends that window before the second half.
        SetCursorPos(10, 20);
        int32_t x = 0, y = 0;
        window.GetCursorPos(&x, &y);
        EXPECT_EQ(x, 10);
        EXPECT_EQ(y, 20);
        window.ShowCursor(false);
        EXPECT_FALSE(window.IsCursorShown());
    }
    // Without a window the position is kept by the platform.
    SetCursorPos(5, 6);
    int32_t x = 0, y = 0;
    GetCursorPos(&x, &y);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 6);
}

TEST(RegisteredMessageTest, SameNameSameNumber) {
    const uint32_t a = RegisterWindowMessage("QueryCancelAutoPlay");
    EXPECT_GE(a, kFirstRegisteredMessage);
    EXPECT_EQ(RegisterWindowMessage("QueryCancelAutoPlay"), a);
    EXPECT_NE(RegisterWindowMessage("another"), a);
    EXPECT_EQ(RegisterWindowMessage(""), 0u);
}

TEST(KeyNameTest, NamesFromTheFixedTable) {
    struct Case {
        uint32_t scan;
        bool extended;
        const char* name;
    } cases[] = {{30, false, "A"}, {1, false, "Esc"}, {59, false, "F1"}, {71, false, "Num 7"},
                 {71, true, "Home"}, {29, true, "Right Ctrl"}, {53, true, "Num /"}, {69, true, "Num Lock"},
                 {69, false, "Pause"}, {43, false, "\\"}, {0x7F, false, ""}};
    // The extended flag picks between keys that share a scan code: 71 is "Num 7" without it and
    // "Home" with it. An unknown code such as 0x7F gives an empty string, not null.
    for (const Case& c : cases) {
        EXPECT_STREQ(GetKeyNameText(MakeKeyData(c.scan, c.extended, false)), c.name) << c.scan;
    }
}

} // namespace
} // namespace platform
