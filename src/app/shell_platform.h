#pragma once
// What the shell needs of the window layer: the message queue, the main window
// and the single-instance rule. The window backends implement it; tests use a
// scripted fake.
#include <cstdint>
#include <string>

#include "platform/window_messages.h"

class IShellPlatform {
public:
    virtual ~IShellPlatform() = default;

    // Another running game already holds the instance lock: bring its window
    // forward when possible and answer true.
    virtual bool FindRunningInstance() = 0;
    virtual bool CreateMainWindow(const std::string& title, int32_t width, int32_t height, bool fullScreen) = 0;
    virtual void DestroyMainWindow() = 0;
    virtual void ShowSystemCursor(bool shown) = 0;
    virtual bool IsMinimized() = 0;
    virtual void Minimize() = 0;
    virtual void Restore() = 0;

    // Messages.
    virtual bool IsMessageWaiting() = 0;
    virtual bool TakeMessage(platform::Message& out) = 0;
    // Returns once a message is waiting or the milliseconds have passed.
    virtual void WaitForMessage(uint32_t milliseconds) { (void)milliseconds; }
    virtual void PostMessage(const platform::Message& msg) = 0;
    // What a message nobody handles does (a close request destroys the window,
    // which leads to the quit message).
    virtual int64_t DefWindowProc(const platform::Message& msg) {
        (void)msg;
        return 0;
    }
};
