#include "app/main_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace {

class RecordingHost : public IMainLoopHost {
public:
    std::vector<std::string> calls;
    bool rendererActive = true;
    bool loggedIn = true;
    int32_t framesWaiting = 1;
    bool paused = false;
    uint32_t cameraFlags = 0;
    std::vector<float> cameraUpdates;
    std::vector<float> interfaceSeconds;
    int messagesUntilQuit = -1;
    bool multiplayer = false;

    bool IsMessageWaiting() override { return messagesUntilQuit == 0; }
    bool TakeAndRouteMessage(bool, int& exitCode) override {
        exitCode = 7;
        return true;
    }
    bool TakePendingActivation(bool&) override { return false; }
    void RestoreSurfaces() override { calls.push_back("restore"); }
    void SetRendererActive(bool a) override { rendererActive = a; }
    bool IsRendererActive() override { return rendererActive; }
    void HideCursor() override {}
    void InvalidateScreen() override {}
    bool ServerProcess() override {
        calls.push_back("server");
        return true;
    }
    bool ClientSegment() override {
        calls.push_back("client");
        return true;
    }
    void TickNetSessions() override { calls.push_back("net"); }
    bool IsLinkLost() override { return false; }
    bool IsLoggedIn() override { return loggedIn; }
    bool HasServerFrame() override { return framesWaiting > 0; }
    int32_t GetServerFrameCount() override { return framesWaiting; }
    bool IsClientPaused() override { return paused; }
    void SetInterpolationFraction(float) override { calls.push_back("fraction"); }
    uint32_t GetClientFrameCounter() override { return 10; }
    bool IsMultiplayer() override { return multiplayer; }
    void RestartClientSession() override {}
    void RequestMainMenu() override { calls.push_back("mainmenu"); }
    void ExecuteGameFlow() override {}
    void CameraUpdate(float t) override { cameraUpdates.push_back(t); }
    uint32_t GetCameraFlags() override { return cameraFlags; }
    void CameraRecordKey(float) override { calls.push_back("record"); }
    void CameraPlayPath(float) override { calls.push_back("play"); }
    void SoundUpdate() override { calls.push_back("sound"); }
    void InterfaceUpdate(float seconds) override { interfaceSeconds.push_back(seconds); }
    void PresentFrame(bool, bool) override { calls.push_back("present"); }
    int32_t GetCaptureFPS() override { return 30; }
};

} // namespace

TEST(ClientSpeed, Law) {
    struct Case {
        int32_t frames;
        float fraction;
        float speed;
    } cases[] = {
        {3, 0.0f, 1.0732f},  // sqrt(3) * 0.1 + 0.9
        {0, 0.5f, 0.9512f},  // e^-0.05
        {0, 30.0f, 0.1f},    // e^-3 clamped
        {1, 0.0f, 1.0f},
        {4, 0.0f, 1.1f},
        {1, 0.5f, 1.0f},
        {10000, 0.0f, 10.0f},
    };
    for (const auto& c : cases) EXPECT_NEAR(ComputeClientSpeed(c.frames, c.fraction), c.speed, 1e-4) << c.frames;
}

TEST(MainLoop, ServerStepsAroundTheClientSegment) {
    RecordingHost host;
    CMainLoop loop(host);
    loop.SetTimes(120, 60);
    loop.StepAndBookkeep(0);
    std::vector<std::string> steps;
    for (auto& c : host.calls)
        if (c == "server" || c == "client") steps.push_back(c);
    EXPECT_EQ(steps, (std::vector<std::string>{"server", "client", "server"}));
    EXPECT_EQ(loop.GetServerTime(), 10u);
    EXPECT_EQ(loop.GetClientTime(), 5u);
}

TEST(MainLoop, ClientWaitsForServerFramesOnlyWhenLoggedIn) {
    RecordingHost host;
    host.framesWaiting = 0;
    CMainLoop loop(host);
    loop.SetTimes(0, 120);
    loop.StepAndBookkeep(0);
    EXPECT_TRUE(host.calls.empty() || host.calls[0] != "client");
    host.calls.clear();
    host.loggedIn = false;
    loop.StepAndBookkeep(0);
    EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "client"), 2);
}

TEST(MainLoop, ElapsedTimeIsCreditedAtMostFiveTicks) {
    // A server that cannot step leaves the credited time visible.
    struct StalledServer : RecordingHost {
        bool ServerProcess() override { return false; }
    };
    StalledServer host;
    platform::ManualClock clock(1000);
    platform::SetClock(&clock);
    CMainLoop loop(host);
    loop.IdlePass();  // the first pass only takes the time
    clock.Advance(1000);
    loop.IdlePass();
    EXPECT_EQ(loop.GetServerTime(), 275u);
    clock.Set(500);  // the timer went backwards: nothing is credited
    loop.IdlePass();
    EXPECT_EQ(loop.GetServerTime(), 275u);
    platform::SetClock(nullptr);
}

TEST(MainLoop, CameraMovesWithRealTimeInTickSteps) {
    RecordingHost host;
    host.framesWaiting = 0;
    CMainLoop loop(host);
    loop.StepAndBookkeep(130);
    ASSERT_EQ(host.cameraUpdates.size(), 3u);
    EXPECT_FLOAT_EQ(host.cameraUpdates[0], 1.0f);
    EXPECT_FLOAT_EQ(host.cameraUpdates[1], 1.0f);
    EXPECT_FLOAT_EQ(host.cameraUpdates[2], 20.0f / 55.0f);
}

TEST(MainLoop, PausedClientKeepsFractionAndSkipsCameraPaths) {
    RecordingHost host;
    host.cameraFlags = CMainLoop::kCameraRecording | CMainLoop::kCameraPlaying;
    CMainLoop loop(host);
    loop.StepAndBookkeep(0);
    EXPECT_NE(std::find(host.calls.begin(), host.calls.end(), "record"), host.calls.end());
    EXPECT_NE(std::find(host.calls.begin(), host.calls.end(), "play"), host.calls.end());
    host.calls.clear();
    host.paused = true;
    loop.StepAndBookkeep(0);
    EXPECT_EQ(std::find(host.calls.begin(), host.calls.end(), "fraction"), host.calls.end());
    EXPECT_EQ(std::find(host.calls.begin(), host.calls.end(), "record"), host.calls.end());
}

TEST(MainLoop, InactiveRendererNeitherStepsNorDraws) {
    RecordingHost host;
    host.rendererActive = false;
    CMainLoop loop(host);
    EXPECT_FALSE(loop.IdlePass());
    EXPECT_TRUE(host.calls.empty());
    EXPECT_FALSE(loop.IsActive());
}

// A multiplayer game goes on while the window is inactive: its sessions
// answer the other machines and its world steps with the clock, but nothing
// is drawn or heard, the interface stays as it was and messages still go to
// the window procedure. Back in the window, the next pass credits only the
// time since the last inactive one.
TEST(MainLoop, AnInactiveWindowKeepsAMultiplayerGameGoingWithoutDrawing) {
    RecordingHost host;
    host.rendererActive = false;
    host.multiplayer = true;
    platform::ManualClock clock(1000);
    platform::SetClock(&clock);
    CMainLoop loop(host);
    EXPECT_FALSE(loop.IdlePass());  // the first pass only takes the time
    EXPECT_NE(std::find(host.calls.begin(), host.calls.end(), "net"), host.calls.end());
    host.calls.clear();
    clock.Advance(2 * CMainLoop::kTick);
    EXPECT_FALSE(loop.IdlePass());
    EXPECT_FALSE(loop.IsActive());
    EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "server"), 2);
    EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "client"), 2);
    EXPECT_GE(std::count(host.calls.begin(), host.calls.end(), "net"), 3);
    EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "present"), 0);
    EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "sound"), 0);
    EXPECT_TRUE(host.interfaceSeconds.empty());

    host.calls.clear();
    host.rendererActive = true;
    clock.Advance(CMainLoop::kTick);
    EXPECT_TRUE(loop.IdlePass());
    EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "server"), 1);
    EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "present"), 1);
    platform::SetClock(nullptr);
}

// While a single player's window is inactive nothing steps and nothing is
// drawn, so between two passes the loop waits for the next message (a few
// milliseconds at most) instead of keeping a core busy; an inactive
// multiplayer game keeps stepping its sessions and world without waiting.
TEST(MainLoop, AnInactiveWindowWaitsForMessagesUnlessAMultiplayerGameGoesOn) {
    struct WaitingHost : RecordingHost {
        int looks = 0;
        std::vector<uint32_t> waits;
        // A message comes after four passes.
        bool IsMessageWaiting() override { return ++looks > 4; }
        void WaitForMessage(uint32_t milliseconds) override { waits.push_back(milliseconds); }
    };
    for (const bool multiplayer : {false, true}) {
        WaitingHost host;
        host.rendererActive = false;
        host.multiplayer = multiplayer;
        platform::ManualClock clock(1000);
        platform::SetClock(&clock);
        CMainLoop loop(host);
        EXPECT_EQ(loop.Run(0), 7) << multiplayer;
        if (multiplayer) {
            EXPECT_TRUE(host.waits.empty());
            EXPECT_NE(std::find(host.calls.begin(), host.calls.end(), "net"), host.calls.end());
        } else {
            EXPECT_EQ(host.waits, std::vector<uint32_t>(4, CMainLoop::kInactiveWait));
            EXPECT_TRUE(host.calls.empty());
        }
        platform::SetClock(nullptr);
    }
}

TEST(MainLoop, RunEndsOnQuitOrAfterFrames) {
    RecordingHost host;
    CMainLoop loop(host);
    EXPECT_EQ(loop.Run(3), 0);
    EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "present"), 3);
    // The sound steps once a frame, before the frame is drawn.
    EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "sound"), 3);
    EXPECT_LT(std::find(host.calls.begin(), host.calls.end(), "sound"),
              std::find(host.calls.begin(), host.calls.end(), "present"));
    host.messagesUntilQuit = 0;
    EXPECT_EQ(loop.Run(0), 7);
}

// Drawing every n-th frame leaves the steps of every frame as they were.
TEST(MainLoop, DrawingEveryFewFramesStillStepsEveryFrame) {
    RecordingHost host;
    CMainLoop loop(host);
    loop.SetFixedCredit(CMainLoop::kTick);
    loop.SetDrawEvery(4);
    EXPECT_EQ(loop.Run(12), 0);
    EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "present"), 3);
    EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "server"), 12);
    EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "sound"), 12);
}

// The interface's animations advance by the time each pass credits the
// world: a headless run's fixed step however short its frames are, and
// without one the clock's time, so frames shorter than a millisecond add up
// to the time that passed.
TEST(MainLoop, TheInterfaceAdvancesByEachPassCredit) {
    struct Case {
        const char* name;
        uint32_t fixedCredit;
        bool capture;
        std::vector<uint32_t> clockSteps;  // milliseconds before each pass after the first
        float perPass;                     // seconds each pass, when fixed (else 0)
        float total;                       // seconds over the passes after the first
    };
    const std::vector<Case> cases = {
        {"fixed credit, frames under a millisecond", CMainLoop::kTick, false, {0, 0, 0, 0}, 0.055f, 0.22f},
        {"fixed credit, slow frames", CMainLoop::kTick, false, {200, 200}, 0.055f, 0.11f},
        {"capture at 30 frames a second", 0, true, {0, 5, 0}, 0.034f, 0.102f},
        {"the clock, frames under a millisecond", 0, false, {0, 1, 0, 0, 1, 0, 1}, 0.0f, 0.003f},
        {"the clock, 16 ms frames", 0, false, {16, 16, 16}, 0.016f, 0.048f},
    };
    for (const auto& c : cases) {
        RecordingHost host;
        platform::ManualClock clock(1000);
        platform::SetClock(&clock);
        CMainLoop loop(host);
        loop.SetFixedCredit(c.fixedCredit);
        loop.SetCaptureMode(c.capture);
        loop.IdlePass();
        host.interfaceSeconds.clear();
        for (uint32_t step : c.clockSteps) {
            clock.Advance(step);
            loop.IdlePass();
        }
        platform::SetClock(nullptr);
        ASSERT_EQ(host.interfaceSeconds.size(), c.clockSteps.size()) << c.name;
        float total = 0.0f;
        for (float seconds : host.interfaceSeconds) {
            if (c.perPass > 0.0f) {
                EXPECT_FLOAT_EQ(seconds, c.perPass) << c.name;
            }
            total += seconds;
        }
        EXPECT_NEAR(total, c.total, 1e-5f) << c.name;
    }
}
