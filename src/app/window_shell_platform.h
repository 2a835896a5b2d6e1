#pragma once
// The shell's window layer on the platform window: SDL for a person at a
// screen, headless for tests and servers; the instance lock keeps one game
// running per user.
#include <memory>
#include <string>

#include "app/shell_platform.h"
#include "platform/instance_lock.h"
#include "platform/window.h"

class CWindowShellPlatform final : public IShellPlatform {
public:
    explicit CWindowShellPlatform(bool headless) : m_headless(headless) {}
    ~CWindowShellPlatform() override;

    bool FindRunningInstance() override;
    bool CreateMainWindow(const std::string& title, int32_t width, int32_t height, bool fullScreen) override;
    void DestroyMainWindow() override;
    void ShowSystemCursor(bool shown) override;
    bool IsMinimized() override;
    void Minimize() override;
    void Restore() override;
    bool IsMessageWaiting() override;
    void WaitForMessage(uint32_t milliseconds) override;
    bool TakeMessage(platform::Message& out) override;
    void PostMessage(const platform::Message& msg) override;
    int64_t DefWindowProc(const platform::Message& msg) override;

    platform::Window* GetWindow() { return m_window.get(); }

private:
    bool m_headless;
    platform::InstanceLock m_lock;
    std::unique_ptr<platform::Window> m_window;
    // Messages posted before the window exists.
    std::deque<platform::Message> m_early;
};
