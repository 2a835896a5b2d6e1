#pragma once
// Turns SDL events into the window messages of window_messages.h: virtual
// keys and set-1 scan codes in the key data, characters after their key, mouse
// messages with key flags and position, double clicks from click counts, the
// wheel in signed 120-unit steps, activation from focus changes, close. Also
// feeds the system mouse with relative motion and buttons. The includer needs
// SDL's headers; the declaration here does not.
#include <cstdint>
#include <vector>

#include "platform/window_messages.h"

union SDL_Event;

namespace platform {

class SystemMouse;

struct KeyIdentity {
    uint32_t virtualKey = 0;  // 0: a key the game does not know
    uint32_t scanCode = 0;    // set-1 scan code
    bool extended = false;
};

// The key of an SDL scan code (SDL_Scancode value). With Num Lock off the
// keypad keys are the navigation keys they are labelled with.
KeyIdentity KeyFromSdlScancode(int sdlScancode, bool numLock);

class SdlEventTranslator {
public:
    explicit SdlEventTranslator(SystemMouse* mouse) : m_mouse(mouse) {}

    // Appends the messages the event makes (none for events the game ignores).
    void Translate(const SDL_Event& event, std::vector<Message>* out);

    bool Minimized() const { return m_minimized; }
    int32_t CursorX() const { return m_x; }
    int32_t CursorY() const { return m_y; }

private:
    uint32_t KeyFlags() const;
    void TranslateText(const char* utf8, std::vector<Message>* out);

    SystemMouse* m_mouse;
    uint16_t m_mods = 0;        // SDL modifier state of the last key event
    uint32_t m_buttons = 0;     // MK_LBUTTON | MK_RBUTTON | MK_MBUTTON
    int64_t m_lastKeyData = 1;  // key data of the last key down, for its characters
    bool m_minimized = false;
    int32_t m_x = 0;
    int32_t m_y = 0;
};

} // namespace platform
