/*
 * Feeds single messages and frames to a CShell built on the fakes and checks what comes out:
 * entries in the shared log, messages left in the platform queue, or the returned exit code. Input
 * goes in through DispatchInputMessage, window events through MainWindowProc, and queued messages
 * through TakeAndRouteMessage, whose first argument tells whether the program is active. Each test
 * builds its own FakeServices before the shell that points into it.
 */
#include <gtest/gtest.h>

#include "app/shell.h"
#include "core/errors.h"
#include "platform/clock.h"
#include "shell_fakes.h"

using namespace platform;
using shell_fakes::FakeServices;

TEST(ShellInput, AltF4QuitsOnlyWhenAllowedAndNeverReachesAScreen) {
    FakeServices f;
    CShell shell(f.All(), f.platform);
    Message altF4{WM_SYSKEYDOWN, VK_F4, MakeKeyData(62, false, true)};
    shell.SetQuitAllowed(false);
    shell.DispatchInputMessage(altF4);
    EXPECT_TRUE(f.platform.queue.empty());
    EXPECT_FALSE(f.Has("ui.OnKeyDown 115"));
    shell.SetQuitAllowed(true);
    shell.DispatchInputMessage(altF4);
    ASSERT_EQ(f.platform.queue.size(), 1u);
    EXPECT_EQ(f.platform.queue.front().message, WM_QUIT);
    EXPECT_FALSE(f.Has("ui.OnKeyDown 115"));
    // With the last MakeKeyData flag off, the same key is an ordinary one and goes to the screen.
    shell.DispatchInputMessage({WM_SYSKEYDOWN, VK_F4, MakeKeyData(62, false, false)});
    EXPECT_TRUE(f.Has("ui.OnKeyDown 115"));
}

TEST(ShellInput, RoutesKeysMouseAndWheel) {
    FakeServices f;
    CShell shell(f.All(), f.platform);
    shell.DispatchInputMessage({WM_KEYDOWN, 'A', MakeKeyData(30, false, false)});
    shell.DispatchInputMessage({WM_CHAR, 'a', MakeKeyData(30, false, false)});
    shell.DispatchInputMessage({WM_LBUTTONDOWN, MK_LBUTTON, MakePointParam(12, 34)});
    // A wheel turned towards the user: delta -120 in the high word.
    uint64_t wheel = (static_cast<uint64_t>(static_cast<uint16_t>(-120)) << 16) | MK_SHIFT;
    // The low word holds the key flags and the high word the delta: -120 becomes 0xFF88, so wheel
    // is 0xFF880004 and the screen gets 4 and 65416. WM_MSH_MOUSEWHEEL below carries just a delta,
    // which is why its keys come out as 0.
    shell.DispatchInputMessage({WM_MOUSEWHEEL, wheel, MakePointParam(1, 2)});
    shell.DispatchInputMessage({WM_MSH_MOUSEWHEEL, 120, MakePointParam(1, 2)});
    EXPECT_TRUE(f.Has("ui.OnKeyDown 65"));
    EXPECT_TRUE(f.Has("ui.OnChar 97"));
    EXPECT_TRUE(f.Has("ui.OnMouse 513 12,34"));
    EXPECT_TRUE(f.Has("ui.OnMouseWheel 4 65416"));
    EXPECT_TRUE(f.Has("ui.OnMouseWheel 0 120"));
}

TEST(ShellInput, DeactivationPausesAndActivationRestores) {
    FakeServices f;
    CShell shell(f.All(), f.platform);
    shell.MainWindowProc({WM_ACTIVATE, WA_INACTIVE, 0});
    EXPECT_TRUE(f.Has("sound.PauseAll"));
    EXPECT_TRUE(f.Has("mouse.Unacquire"));
    EXPECT_TRUE(f.Has("cursor.Hide"));
    EXPECT_TRUE(f.Has("platform.Minimize"));
    bool active = true;
    // The change is handed out once: the first call gives the new state, the next returns false.
    // Since active starts at the opposite value, the check proves that it was written.
    ASSERT_TRUE(shell.TakePendingActivation(active));
    EXPECT_FALSE(active);
    EXPECT_FALSE(shell.TakePendingActivation(active));

    f.log.clear();
    shell.MainWindowProc({WM_ACTIVATE, WA_CLICKACTIVE, 0});
    EXPECT_TRUE(f.Has("mouse.Acquire"));
    EXPECT_TRUE(f.Has("sound.ResumeAll"));
    EXPECT_TRUE(f.Has("ui.OnActivate"));
    ASSERT_TRUE(shell.TakePendingActivation(active));
    EXPECT_TRUE(active);
}

TEST(ShellInput, AltTabReleaseMinimises) {
    FakeServices f;
    CShell shell(f.All(), f.platform);
    shell.DispatchInputMessage({WM_SYSKEYUP, VK_TAB, MakeKeyData(15, false, true)});
    EXPECT_TRUE(f.Has("platform.Minimize"));
    EXPECT_FALSE(f.Has("ui.OnKeyUp 9"));
}

TEST(ShellInput, GraphicsFailureOnDeactivationIsReported) {
    struct ThrowingRenderer : shell_fakes::FakeRenderer {
        using FakeRenderer::FakeRenderer;
        void RestoreDisplayMode() override { throw CDXException(0x88760005u, "%s", "Can't restore display mode.\n"); }
    };
    FakeServices f;
    ThrowingRenderer renderer(f.log);
    renderer.flipping = true;
    ShellServices services = f.All();
    // Swapped in after All, so the shell calls the throwing renderer, which still shares the log
    // of the other fakes.
    services.renderer = &renderer;
    CShell shell(services, f.platform);
    std::string warning;
    auto previous = SetTraceWarningHook([&](const std::string& t) { warning = t; });
    shell.MainWindowProc({WM_ACTIVATE, WA_INACTIVE, 0});
    // The hook writes to warning by reference, so it has to be taken out before that string goes
    // out of scope.
    SetTraceWarningHook(previous);
    EXPECT_NE(warning.find("Can't restore display mode."), std::string::npos);
    // The exception must not cut the deactivation short: the window is still minimized.
    EXPECT_TRUE(f.Has("platform.Minimize"));
}

TEST(ShellPresent, NoActiveScreenSleepsFiftyMilliseconds) {
    FakeServices f;
    f.interface.activeScreen = false;
    CShell shell(f.All(), f.platform);
    ManualClock clock(0);
    // The sleep advances this clock, so the test reads 50 without a real wait. The setting
    // outlasts the test unless it is undone, and clock is a local, hence the reset at the end.
    SetClock(&clock);
    shell.PresentFrame(true, true);
    EXPECT_EQ(clock.Milliseconds(), 50u);
    EXPECT_FALSE(f.Has("renderer.BeginFrame"));
    SetClock(nullptr);
}

TEST(ShellPresent, DrawsThenFlipsUnderTheCursorLock) {
    FakeServices f;
    CShell shell(f.All(), f.platform);
    shell.PresentFrame(true, true);
    std::vector<std::string> expected = {"renderer.BeginFrame", "ui.Draw", "renderer.EndFrame", "ui.DrawOverlays",
                                         "cursor.Lock", "renderer.Flip", "cursor.Unlock"};
    // The whole log is compared, so an extra call fails just as a wrong order does.
    EXPECT_EQ(f.log, expected);
    f.log.clear();
    shell.SetDrawingAllowed(false);
    shell.PresentFrame(true, true);
    EXPECT_TRUE(f.log.empty());
}

TEST(ShellLoop, InactiveMessagesGoToTheWindowProcedure) {
    FakeServices f;
    CShell shell(f.All(), f.platform);
    f.platform.PostMessage({WM_KEYDOWN, 'A', MakeKeyData(30, false, false)});
    int code = 0;
    EXPECT_FALSE(shell.TakeAndRouteMessage(false, code));
    EXPECT_FALSE(f.Has("ui.OnKeyDown 65"));
    f.platform.PostMessage({WM_QUIT, 3, 0});
    EXPECT_TRUE(shell.TakeAndRouteMessage(true, code));
    EXPECT_EQ(code, 3);
}

TEST(ShellWindow, CloseLeadsToTheQuitMessage) {
    FakeServices f;
    CShell shell(f.All(), f.platform);
    f.platform.PostMessage({WM_CLOSE, 0, 0});
    int code = -5;
    bool quit = false;
    // Closing takes several passes, as the fake's default procedure answers WM_CLOSE with a queued
    // WM_DESTROY and the quit message follows from that. The bound of four makes a broken chain
    // fail instead of looping on.
    for (int i = 0; i < 4 && !quit; ++i) quit = shell.TakeAndRouteMessage(false, code);
    EXPECT_TRUE(quit);
    EXPECT_EQ(code, 0);
    // A destroy while quitting is not allowed posts nothing.
    shell.SetQuitAllowed(false);
    shell.MainWindowProc({WM_DESTROY, 0, 0});
    EXPECT_TRUE(f.platform.queue.empty());
}
