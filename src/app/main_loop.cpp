/*
 * Drives the game in passes between window messages. Run calls IdlePass while no message waits;
 * IdlePass measures the elapsed milliseconds, StepPass turns them into credit on the server and
 * client clocks, and StepAndBookkeep spends those clocks in whole ticks. What remains on the
 * client clock becomes the interpolation fraction. Together with the waiting server frames it sets
 * the client speed, which scales the credit of the next pass.
 */
#include "app/main_loop.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "app/debug_channels.h"
#include "platform/clock.h"

// The balance is how far the client trails the server, in ticks. From 0 to 1 the client runs at
// normal speed. Below 0 it slows down: no waiting frame and a fraction of 0.5 give exp(-0.05),
// about 0.95. Above 1 it catches up: a balance of 4 gives 2 * 0.1 + 0.9 = 1.1. The square root
// curve starts at 1.0, so the speed does not jump there.
float ComputeClientSpeed(int32_t serverFramesWaiting, float fraction) {
    float balance = static_cast<float>(serverFramesWaiting) - fraction;
    float speed;
    if (balance < 0.0f) speed = std::exp(0.1f * balance);
    else if (balance > 1.0f) speed = std::sqrt(balance) * 0.1f + 1.0f - 0.1f;
    else speed = 1.0f;
    return std::clamp(speed, 0.1f, 10.0f);
}

CMainLoop::CMainLoop(IMainLoopHost& host) : m_host(host) {}

int CMainLoop::Run(int64_t maxFrames) {
    int64_t frames = 0;
    for (;;) {
        while (!m_host.IsMessageWaiting()) {
            if (IdlePass()) {
                if (maxFrames > 0 && ++frames >= maxFrames) return 0;
            } else if (m_standingStill) {
                m_host.WaitForMessage(kInactiveWait);
            }
        }
        int exitCode = 0;
        if (m_host.TakeAndRouteMessage(m_active, exitCode)) return exitCode;
    }
}

bool CMainLoop::IdlePass() {
    bool nowActive = false;
    if (m_host.TakePendingActivation(nowActive)) {
        if (nowActive) {
            m_host.RestoreSurfaces();
            m_host.SetRendererActive(true);
            m_host.HideCursor();
        } else {
            m_host.SetRendererActive(false);
            m_host.InvalidateScreen();
        }
    }

    const uint32_t now = platform::TimeGetTime();
    // The first pass takes its own reading as the previous one, so it starts with 0 elapsed
    // milliseconds instead of the timer's whole value.
    if (!m_started) {
        m_lastTime = now;
        m_started = true;
    }
    uint32_t elapsed = now - m_lastTime;
    m_lastTime = now;

    m_standingStill = false;
    if (!m_host.IsRendererActive()) {
        m_active = false;
        // A single player's world stands still while the window is away.
        // A multiplayer game goes on: the other players' machines ask this
        // one for its state, join it and wait for its steps, so the sessions
        // and the world keep their time; only nothing is drawn, and input
        // still goes to the window procedure.
        if (m_host.IsMultiplayer()) StepPass(elapsed);
        else m_standingStill = true;
        return false;
    }

    const uint32_t credit = StepPass(elapsed);
    m_host.SoundUpdate();
    m_host.InterfaceUpdate(static_cast<float>(credit) * 0.001f);
    if (m_drawEvery <= 1 || ++m_frameCount % m_drawEvery == 0) m_host.PresentFrame(true, true);
    m_active = true;
    return true;
}

uint32_t CMainLoop::StepPass(uint32_t elapsed) {
    if (m_host.IsLinkLost()) {
        if (m_host.IsMultiplayer()) m_host.RestartClientSession();
        else m_host.RequestMainMenu();
    }
    if (elapsed > 2147483648u) elapsed = 0;  // the timer went backwards
    m_host.TickNetSessions();
    elapsed = std::min(elapsed, kMaxCredit);
    // The cap above holds a long stall to 275 ms, five default steps. A fixed credit replaces the
    // capped value and is not capped itself.
    uint32_t credit = m_fixedCredit != 0 ? m_fixedCredit : elapsed;
    if (m_capture) {
        int32_t fps = m_host.GetCaptureFPS();
        // Rounds up to whole milliseconds: 30 frames a second give 1029 / 30 = 34. This also
        // overrides a fixed credit.
        if (fps > 0) credit = static_cast<uint32_t>((1000 + fps - 1) / fps);
    }
    m_serverTime += credit;
    if (!m_host.IsLoggedIn()) m_clientSpeed = 1.0f;
    double client = static_cast<double>(m_clientTime) + static_cast<double>(credit) * m_clientSpeed;
    m_clientTime = static_cast<uint32_t>(client);
    if (m_clientTime > 0x4000000u) m_clientTime = 0;

    StepAndBookkeep(credit);
    return credit;
}

int32_t g_WorldTickLength = static_cast<int32_t>(CMainLoop::kTick);

void CMainLoop::StepAndBookkeep(uint32_t elapsed) {
    // At least 1, because a tick of 0 would keep the step loop running forever and divide by zero
    // in the fraction.
    const uint32_t tick = static_cast<uint32_t>(std::clamp<int32_t>(g_WorldTickLength, 1, 1000));
    // Step loop: server steps and client segments interleave while time is owed.
    for (;;) {
        bool serverRan = false;
        if (m_serverTime >= tick) {
            // On false the tick stays owed and the frame bookkeeping below is skipped.
            if (!m_host.ServerProcess()) return;
            m_serverTime -= tick;
            m_host.TickNetSessions();
            serverRan = true;
        }
        // A logged-in client without a server frame keeps its time owed, so the fraction below can
        // then reach 1 or more.
        if (m_clientTime >= tick && (m_host.HasServerFrame() || !m_host.IsLoggedIn())) {
            if (!m_host.ClientSegment()) return;
            m_clientTime -= tick;
            m_host.CameraUpdate(static_cast<float>(tick) / 55.0f);
            m_host.TickNetSessions();
            continue;
        }
        if (!serverRan) break;
    }

    // Frame bookkeeping.
    m_host.ExecuteGameFlow();
    const float fraction = static_cast<float>(m_clientTime) / static_cast<float>(tick);
    const bool paused = m_host.IsClientPaused();
    if (!paused) m_host.SetInterpolationFraction(fraction);
    const int32_t waiting = m_host.GetServerFrameCount();
    m_clientSpeed = ComputeClientSpeed(waiting, fraction);
    if (m_speedTrace) {
        std::ostringstream line;
        line << "Client speed = " << m_clientSpeed << " balance = " << (static_cast<float>(waiting) - fraction);
        DebugStream(DebugChannel::kNet) << line.str() << std::endl;
    }
    // 130 ms move the camera by 1, 1 and then 20 / 55 = 0.36 ticks.
    while (elapsed > kTick) {
        m_host.CameraUpdate(1.0f);
        elapsed -= kTick;
    }
    m_host.CameraUpdate(static_cast<float>(elapsed) / 55.0f);
    if (!paused) {
        float time = static_cast<float>(m_host.GetClientFrameCounter()) + fraction;
        uint32_t flags = m_host.GetCameraFlags();
        if (flags & kCameraRecording) m_host.CameraRecordKey(time);
        if (flags & kCameraPlaying) m_host.CameraPlayPath(time);
    }
}
