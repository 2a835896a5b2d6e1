#pragma once
// The fixed-step main loop. Three clocks share the main thread: the world
// server steps at a fixed tick, the world client replays those steps at an
// adaptive speed that keeps it just behind the server, and the camera and the
// interface move with the real frame time.
#include <cstdint>

// Everything the loop calls of the rest of the program.
class IMainLoopHost {
public:
    virtual ~IMainLoopHost() = default;

    // Messages: whether one is waiting (without removing it), and taking one:
    // answers true with the exit code when it is the quit message; otherwise
    // translates it and routes it (active: the input dispatcher, else the
    // window procedure).
    virtual bool IsMessageWaiting() = 0;
    virtual bool TakeAndRouteMessage(bool active, int& exitCode) = 0;
    // Returns once a message is waiting or the milliseconds have passed.
    virtual void WaitForMessage(uint32_t milliseconds) { (void)milliseconds; }

    // Activation as the window procedure recorded it.
    virtual bool TakePendingActivation(bool& nowActive) = 0;
    virtual void RestoreSurfaces() = 0;  // under the device lock, when the device exists
    virtual void SetRendererActive(bool active) = 0;
    virtual bool IsRendererActive() = 0;
    virtual void HideCursor() = 0;
    virtual void InvalidateScreen() = 0;

    // World server, world client, network and game flow.
    virtual bool ServerProcess() = 0;
    virtual bool ClientSegment() = 0;
    virtual void TickNetSessions() = 0;
    virtual bool IsLinkLost() = 0;
    virtual bool IsLoggedIn() = 0;
    virtual bool HasServerFrame() = 0;
    virtual int32_t GetServerFrameCount() = 0;
    virtual bool IsClientPaused() = 0;
    virtual void SetInterpolationFraction(float fraction) = 0;
    virtual uint32_t GetClientFrameCounter() = 0;
    virtual bool IsMultiplayer() = 0;
    virtual void RestartClientSession() = 0;
    virtual void RequestMainMenu() = 0;
    virtual void ExecuteGameFlow() = 0;

    // Camera.
    virtual void CameraUpdate(float ticks) = 0;
    virtual uint32_t GetCameraFlags() = 0;
    virtual void CameraRecordKey(float time) = 0;
    virtual void CameraPlayPath(float time) = 0;

    // Sound, once a frame.
    virtual void SoundUpdate() {}

    // Interface and presentation. The interface's animations advance by the
    // frame's time: the time the pass credited the world (the fixed credit of
    // a headless run, the capture rate's frame while capturing).
    virtual void InterfaceUpdate(float frameSeconds) = 0;
    virtual void PresentFrame(bool presentAllowed, bool drawOverlays) = 0;

    // Capture frame rate ("MovieCapturingFPS").
    virtual int32_t GetCaptureFPS() = 0;
};

// The client speed law: from the server frames waiting for the client and the
// client's fraction of a tick.
float ComputeClientSpeed(int32_t serverFramesWaiting, float fraction);

// The length of one world step in milliseconds: the default step, shortened
// for fast speed by the battle display's clock.
extern int32_t g_WorldTickLength;

class CMainLoop {
public:
    static constexpr uint32_t kTick = 55;          // milliseconds per world step at normal speed
    static constexpr uint32_t kMaxCredit = 5 * kTick;
    static constexpr uint32_t kCameraRecording = 0x10;
    static constexpr uint32_t kCameraPlaying = 0x20;
    // The longest wait for a message while the world stands still in an
    // inactive window.
    static constexpr uint32_t kInactiveWait = 10;

    explicit CMainLoop(IMainLoopHost& host);

    // Runs until the quit message and returns its exit code. With maxFrames > 0
    // the loop also ends (with code 0) after that many active idle passes.
    // While a single player's window is inactive, nothing steps and nothing
    // is drawn, so the loop waits for the next message (at most
    // kInactiveWait milliseconds) between two passes instead of keeping a
    // core busy; the time that passes is clamped by the next active pass.
    int Run(int64_t maxFrames = 0);

    // One idle pass; answers whether it was an active pass (one frame drawn).
    // While the window is inactive a single player's pass does nothing; a
    // multiplayer game's pass steps the sessions and the world as an active
    // one does, without the interface, the sound and the frame.
    bool IdlePass();

    void SetCaptureMode(bool on) { m_capture = on; }
    // A nonzero credit replaces the clock's elapsed time in every pass, so
    // that a run's steps do not depend on the machine's speed (headless runs).
    void SetFixedCredit(uint32_t milliseconds) { m_fixedCredit = milliseconds; }
    // Draws and presents only every n-th frame (0 and 1: every frame); the
    // world steps as before.
    void SetDrawEvery(uint32_t frames) { m_drawEvery = frames; }
    bool GetCaptureMode() const { return m_capture; }
    void SetClientSpeedTrace(int32_t on) { m_speedTrace = on; }

    // State, for the shell and for tests.
    uint32_t GetServerTime() const { return m_serverTime; }
    uint32_t GetClientTime() const { return m_clientTime; }
    float GetClientSpeed() const { return m_clientSpeed; }
    void SetTimes(uint32_t serverTime, uint32_t clientTime) {
        m_serverTime = serverTime;
        m_clientTime = clientTime;
    }
    void SetClientSpeed(float speed) { m_clientSpeed = speed; }
    bool IsActive() const { return m_active; }

    // Runs the step loop and the frame bookkeeping with the given real elapsed
    // milliseconds already credited (steps 6 and 7 of a pass).
    void StepAndBookkeep(uint32_t elapsed);

private:
    // Steps 5 to 7 of a pass with the clock's elapsed milliseconds: the net
    // sessions, the credit, the steps and the frame bookkeeping; answers the
    // credit given to the world.
    uint32_t StepPass(uint32_t elapsed);

    IMainLoopHost& m_host;
    uint32_t m_lastTime = 0;
    bool m_started = false;
    uint32_t m_serverTime = 0;
    uint32_t m_clientTime = 0;
    float m_clientSpeed = 1.0f;
    bool m_active = false;
    bool m_standingStill = false;  // the last pass found a single player's window inactive
    bool m_capture = false;
    uint32_t m_fixedCredit = 0;
    uint32_t m_drawEvery = 0;
    uint32_t m_frameCount = 0;
    int32_t m_speedTrace = 0;
};
