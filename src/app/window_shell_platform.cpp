/*
 * Forwards the shell's window calls to a platform window, either headless or SDL. Messages posted
 * while there is no window wait in m_early, and CreateMainWindow hands them over in order once the
 * window stands. From then on posting and taking go straight to the window.
 */
#include "app/window_shell_platform.h"

#include "platform/sdl_window.h"

CWindowShellPlatform::~CWindowShellPlatform() { DestroyMainWindow(); }

// Only AlreadyRunning counts as another instance; with any other result the start goes on.
bool CWindowShellPlatform::FindRunningInstance() {
    if (m_lock.Acquire("duskmoor") != platform::InstanceLock::Result::AlreadyRunning) return false;
    m_lock.AskOwnerToComeForward();
    return true;
}

bool CWindowShellPlatform::CreateMainWindow(const std::string& title, int32_t width, int32_t height,
                                            bool fullScreen) {
    if (m_headless) m_window = std::make_unique<platform::HeadlessWindow>();
    else m_window = platform::CreateSdlWindow();
    if (!m_window) return false;
    platform::WindowSettings settings;
    settings.title = title;
    settings.width = width;
    settings.height = height;
    settings.fullScreen = fullScreen;
    if (!m_window->Create(settings)) {
        // Dropping the failed window keeps the other methods on their windowless branches, and the
        // early messages stay queued.
        m_window.reset();
        return false;
    }
    m_window->Show(platform::SW_SHOWNORMAL);
    // The early messages are posted after Show, so they queue behind whatever creating and showing
    // the window has already posted.
    for (const auto& m : m_early) m_window->PostMessage(m);
    m_early.clear();
    return true;
}

void CWindowShellPlatform::DestroyMainWindow() {
    if (m_window) m_window->Destroy();
    m_window.reset();
}

void CWindowShellPlatform::ShowSystemCursor(bool shown) {
    if (m_window) m_window->ShowCursor(shown);
}

bool CWindowShellPlatform::IsMinimized() { return m_window && m_window->IsMinimized(); }

void CWindowShellPlatform::Minimize() {
    if (m_window) m_window->Minimize();
}

void CWindowShellPlatform::Restore() {
    if (m_window) m_window->Restore();
}

bool CWindowShellPlatform::IsMessageWaiting() {
    return m_window ? m_window->IsMessageWaiting() : !m_early.empty();
}

// Without a window this returns at once instead of waiting, even when no early message is there.
void CWindowShellPlatform::WaitForMessage(uint32_t milliseconds) {
    if (m_window) m_window->WaitForMessage(milliseconds);
}

// Returns false and leaves out untouched when there is neither a window nor an early message.
bool CWindowShellPlatform::TakeMessage(platform::Message& out) {
    if (m_window) return m_window->TakeMessage(out);
    if (m_early.empty()) return false;
    out = m_early.front();
    m_early.pop_front();
    return true;
}

void CWindowShellPlatform::PostMessage(const platform::Message& msg) {
    if (m_window) m_window->PostMessage(msg);
    else m_early.push_back(msg);
}

int64_t CWindowShellPlatform::DefWindowProc(const platform::Message& msg) {
    return m_window ? m_window->DefWindowProc(msg) : 0;
}
