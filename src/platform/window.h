#pragma once
// The game window: creation at a size, show, hide, minimise and restore, the
// title, full screen, the system cursor, the message queue in the message model
// of window_messages.h, and presentation of the visible surface. Two backends:
// SDL (sdl_window.h) for a person at a screen, headless for tests and servers.
//
// Every backend event becomes a queued message, including activation and close;
// the game takes them with TakeMessage and routes them itself. Character
// messages are queued right after the key-down message that typed them.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/display_device.h"
#include "platform/window_messages.h"

namespace platform {

// A picture shown as the system's own pointer: width x height 0xAARRGGBB
// pixels, rows from the top (alpha 0 is clear), and the hot spot, the pixel
// that points.
struct CursorPicture {
    int32_t width = 0;
    int32_t height = 0;
    int32_t hotX = 0;
    int32_t hotY = 0;
    std::vector<uint32_t> pixels;
};

struct WindowSettings {
    std::string title;
    int32_t width = 800;
    int32_t height = 600;
    bool fullScreen = false;
};

class Window : public PresentTarget {
public:
    Window();
    ~Window() override;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Makes the window, hidden until Show. False when it can't be made (no
    // display). The thread that creates the window owns it: only that thread
    // may take messages.
    bool Create(const WindowSettings& settings);
    // Queues WM_DESTROY (once) and takes the window down; messages already
    // queued stay.
    void Destroy();
    bool IsCreated() const { return m_created; }

    // SW_HIDE, SW_SHOW / SW_SHOWNORMAL, SW_MINIMIZE / SW_SHOWMINIMIZED, SW_RESTORE.
    virtual void Show(int32_t showCommand) = 0;
    void Minimize() { Show(SW_MINIMIZE); }
    void Restore() { Show(SW_RESTORE); }
    virtual bool IsMinimized() const = 0;
    virtual bool IsVisible() const = 0;
    virtual void SetTitle(const std::string& title) = 0;
    virtual void SetFullScreen(bool fullScreen) = 0;
    // Restores the window when minimised and raises it above the others.
    virtual void BringToFront() = 0;

    // The cursor position in client pixels (the visible surface's pixels).
    virtual void GetCursorPos(int32_t* x, int32_t* y) const = 0;
    virtual void SetCursorPos(int32_t x, int32_t y) = 0;
    // The system's own pointer (the arrow), which the game hides because it
    // shows a cursor of its own. The arrow is hidden only while the window
    // has the focus; a pointer picture shown stays shown either way.
    virtual void ShowCursor(bool shown) = 0;
    // Whether the window can show a picture as its pointer, which the system
    // then moves with the mouse however slowly frames come: a window on a
    // screen can, the headless window cannot, and a window that failed to
    // make a picture its pointer no longer can (the cursor is then drawn
    // into the frames).
    virtual bool CanShowCursorPicture() const { return false; }
    // Shows the picture as the pointer over the window, or hides the pointer
    // (null; the system's arrow shows then unless it is hidden). Any thread;
    // the window takes it on its owning thread, at once when called there,
    // else at its next message pump.
    virtual void ShowCursorPicture(const CursorPicture* picture) { (void)picture; }

    // Messages. Take and peek first collect the backend's pending events (on
    // the owning thread). PostMessage may be called from any thread.
    bool IsMessageWaiting();
    bool PeekMessage(Message* out, uint32_t removeFlags);
    bool TakeMessage(Message& out) { return PeekMessage(&out, PM_REMOVE); }
    // Returns once a message is waiting or the milliseconds have passed (on
    // the owning thread, like taking one).
    void WaitForMessage(uint32_t milliseconds);
    void PostMessage(const Message& msg);
    void PostQuitMessage(int32_t exitCode);
    // What a message nobody handles does: WM_CLOSE destroys the window (which
    // queues WM_DESTROY), WM_SYSCOMMAND minimises, restores or closes; the
    // answer is 0.
    int64_t DefWindowProc(const Message& msg);

    // PresentTarget: the client size is the size given at creation.
    int32_t ClientWidth() const override { return m_settings.width; }
    int32_t ClientHeight() const override { return m_settings.height; }

protected:
    virtual bool CreateBackend(const WindowSettings& settings) = 0;
    virtual void DestroyBackend() = 0;
    // Translates the backend's waiting events into queued messages.
    virtual void PumpEvents() = 0;
    // Waits up to the milliseconds for a backend event (left for the next
    // pump) or a posted message; the base waits for a posted message only.
    virtual void WaitForEvents(uint32_t milliseconds);
    bool OnOwnerThread() const { return std::this_thread::get_id() == m_owner; }

    WindowSettings m_settings;

private:
    std::mutex m_queueMutex;
    std::condition_variable m_queued;
    std::deque<Message> m_queue;
    bool m_created = false;
    std::thread::id m_owner;
};

// A window that shows nothing: it keeps its state and counts presented frames.
// Tests post the messages themselves.
class HeadlessWindow final : public Window {
public:
    void Show(int32_t showCommand) override;
    bool IsMinimized() const override { return m_minimized; }
    bool IsVisible() const override { return m_visible; }
    void SetTitle(const std::string& title) override { m_settings.title = title; }
    const std::string& Title() const { return m_settings.title; }
    void SetFullScreen(bool fullScreen) override { m_settings.fullScreen = fullScreen; }
    bool IsFullScreen() const { return m_settings.fullScreen; }
    void BringToFront() override;
    void GetCursorPos(int32_t* x, int32_t* y) const override;
    void SetCursorPos(int32_t x, int32_t y) override;
    void ShowCursor(bool shown) override { m_cursorShown = shown; }
    bool IsCursorShown() const { return m_cursorShown; }

    void PresentFront(const SurfaceView& front) override;
    bool ApplyGammaRamp(const GammaRamp& ramp) override;
    int PresentCount() const;
    // Keeps a copy of every picture presented from now on, as a screen
    // would show it (off by default: most runs only count them).
    void KeepPresentedPictures(bool keep);
    // A raw pixel of the last picture kept; 0 outside it or when none was.
    uint32_t PresentedPixel(int32_t x, int32_t y) const;
    const GammaRamp& AppliedGammaRamp() const { return m_gamma; }

protected:
    bool CreateBackend(const WindowSettings& settings) override;
    void DestroyBackend() override {}
    void PumpEvents() override {}

private:
    bool m_minimized = false;
    bool m_visible = false;
    bool m_cursorShown = true;
    int32_t m_cursorX = 0;
    int32_t m_cursorY = 0;
    mutable std::mutex m_presentMutex;
    int m_presents = 0;
    bool m_keepPictures = false;
    std::vector<uint8_t> m_picture;
    SurfaceView m_pictureView;
    GammaRamp m_gamma = IdentityGammaRamp();
};

// A message number for a name, the same for the same name for the whole run
// (from kFirstRegisteredMessage up); 0 for an empty name.
uint32_t RegisterWindowMessage(const std::string& name);

// The cursor of the window created last (and not yet gone): the software
// cursor and the camera read and move it. Without a window the position is
// kept here.
void GetCursorPos(int32_t* x, int32_t* y);
void SetCursorPos(int32_t x, int32_t y);
// The same window's pointer picture (none without a window: false, nothing).
bool CanShowCursorPicture();
void ShowCursorPicture(const CursorPicture* picture);

} // namespace platform
