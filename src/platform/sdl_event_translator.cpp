/*
 * Translates one SDL event at a time into zero or more window messages, appended to the caller's
 * list in the order they should be handled. Keys are looked up in two fixed tables and text is
 * decoded from UTF-8 to single code page bytes. The translator remembers modifiers, held buttons,
 * pointer position and the minimized state between events, because many messages need facts their
 * own SDL event does not carry. Events must therefore arrive in SDL's order, and one translator
 * must see them all. Raw motion, buttons and wheel also go to the system mouse when there is one.
 */
#include "platform/sdl_event_translator.h"

#include <SDL.h>

#include "platform/system_mouse.h"

namespace platform {

namespace {

// A key whose virtual key does not depend on Num Lock. The scan code alone is not unique: Return
// and keypad Enter both have 28, and only the extended flag tells them apart.
struct ScanEntry {
    SDL_Scancode sdl;
    uint32_t vk;
    uint32_t scan;
    bool extended;
};

constexpr uint32_t Vk(char c) { return static_cast<uint32_t>(c); }

// Left and right Shift, Ctrl and Alt share one virtual key each. The Shifts differ by scan code
// (42 and 54), the Ctrls and Alts by the extended flag. Keypad digits are absent here because they
// need the Num Lock state.
constexpr ScanEntry kKeys[] = {
    {SDL_SCANCODE_ESCAPE, VK_ESCAPE, 1, false},
    {SDL_SCANCODE_1, Vk('1'), 2, false}, {SDL_SCANCODE_2, Vk('2'), 3, false}, {SDL_SCANCODE_3, Vk('3'), 4, false},
    {SDL_SCANCODE_4, Vk('4'), 5, false}, {SDL_SCANCODE_5, Vk('5'), 6, false}, {SDL_SCANCODE_6, Vk('6'), 7, false},
    {SDL_SCANCODE_7, Vk('7'), 8, false}, {SDL_SCANCODE_8, Vk('8'), 9, false}, {SDL_SCANCODE_9, Vk('9'), 10, false},
    {SDL_SCANCODE_0, Vk('0'), 11, false},
    {SDL_SCANCODE_MINUS, VK_OEM_MINUS, 12, false}, {SDL_SCANCODE_EQUALS, VK_OEM_PLUS, 13, false},
    {SDL_SCANCODE_BACKSPACE, VK_BACK, 14, false}, {SDL_SCANCODE_TAB, VK_TAB, 15, false},
    {SDL_SCANCODE_Q, Vk('Q'), 16, false}, {SDL_SCANCODE_W, Vk('W'), 17, false}, {SDL_SCANCODE_E, Vk('E'), 18, false},
    {SDL_SCANCODE_R, Vk('R'), 19, false}, {SDL_SCANCODE_T, Vk('T'), 20, false}, {SDL_SCANCODE_Y, Vk('Y'), 21, false},
    {SDL_SCANCODE_U, Vk('U'), 22, false}, {SDL_SCANCODE_I, Vk('I'), 23, false}, {SDL_SCANCODE_O, Vk('O'), 24, false},
    {SDL_SCANCODE_P, Vk('P'), 25, false},
    {SDL_SCANCODE_LEFTBRACKET, VK_OEM_4, 26, false}, {SDL_SCANCODE_RIGHTBRACKET, VK_OEM_6, 27, false},
    {SDL_SCANCODE_RETURN, VK_RETURN, 28, false}, {SDL_SCANCODE_LCTRL, VK_CONTROL, 29, false},
    {SDL_SCANCODE_A, Vk('A'), 30, false}, {SDL_SCANCODE_S, Vk('S'), 31, false}, {SDL_SCANCODE_D, Vk('D'), 32, false},
    {SDL_SCANCODE_F, Vk('F'), 33, false}, {SDL_SCANCODE_G, Vk('G'), 34, false}, {SDL_SCANCODE_H, Vk('H'), 35, false},
    {SDL_SCANCODE_J, Vk('J'), 36, false}, {SDL_SCANCODE_K, Vk('K'), 37, false}, {SDL_SCANCODE_L, Vk('L'), 38, false},
    {SDL_SCANCODE_SEMICOLON, VK_OEM_1, 39, false}, {SDL_SCANCODE_APOSTROPHE, VK_OEM_7, 40, false},
    {SDL_SCANCODE_GRAVE, VK_OEM_3, 41, false}, {SDL_SCANCODE_LSHIFT, VK_SHIFT, 42, false},
    {SDL_SCANCODE_BACKSLASH, VK_OEM_5, 43, false},
    {SDL_SCANCODE_Z, Vk('Z'), 44, false}, {SDL_SCANCODE_X, Vk('X'), 45, false}, {SDL_SCANCODE_C, Vk('C'), 46, false},
    {SDL_SCANCODE_V, Vk('V'), 47, false}, {SDL_SCANCODE_B, Vk('B'), 48, false}, {SDL_SCANCODE_N, Vk('N'), 49, false},
    {SDL_SCANCODE_M, Vk('M'), 50, false},
    {SDL_SCANCODE_COMMA, VK_OEM_COMMA, 51, false}, {SDL_SCANCODE_PERIOD, VK_OEM_PERIOD, 52, false},
    {SDL_SCANCODE_SLASH, VK_OEM_2, 53, false}, {SDL_SCANCODE_RSHIFT, VK_SHIFT, 54, false},
    {SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY, 55, false}, {SDL_SCANCODE_LALT, VK_MENU, 56, false},
    {SDL_SCANCODE_SPACE, VK_SPACE, 57, false}, {SDL_SCANCODE_CAPSLOCK, VK_CAPITAL, 58, false},
    {SDL_SCANCODE_F1, VK_F1, 59, false}, {SDL_SCANCODE_F2, VK_F1 + 1, 60, false},
    {SDL_SCANCODE_F3, VK_F1 + 2, 61, false}, {SDL_SCANCODE_F4, VK_F4, 62, false},
    {SDL_SCANCODE_F5, VK_F1 + 4, 63, false}, {SDL_SCANCODE_F6, VK_F1 + 5, 64, false},
    {SDL_SCANCODE_F7, VK_F1 + 6, 65, false}, {SDL_SCANCODE_F8, VK_F1 + 7, 66, false},
    {SDL_SCANCODE_F9, VK_F1 + 8, 67, false}, {SDL_SCANCODE_F10, VK_F10, 68, false},
    {SDL_SCANCODE_PAUSE, VK_PAUSE, 69, false}, {SDL_SCANCODE_SCROLLLOCK, VK_SCROLL, 70, false},
    {SDL_SCANCODE_KP_MINUS, VK_SUBTRACT, 74, false}, {SDL_SCANCODE_KP_PLUS, VK_ADD, 78, false},
    {SDL_SCANCODE_NONUSBACKSLASH, VK_OEM_102, 86, false},
    {SDL_SCANCODE_F11, VK_F1 + 10, 87, false}, {SDL_SCANCODE_F12, VK_F12, 88, false},
    {SDL_SCANCODE_KP_ENTER, VK_RETURN, 28, true}, {SDL_SCANCODE_RCTRL, VK_CONTROL, 29, true},
    {SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE, 53, true}, {SDL_SCANCODE_PRINTSCREEN, VK_SNAPSHOT, 55, true},
    {SDL_SCANCODE_RALT, VK_MENU, 56, true}, {SDL_SCANCODE_NUMLOCKCLEAR, VK_NUMLOCK, 69, true},
    {SDL_SCANCODE_HOME, VK_HOME, 71, true}, {SDL_SCANCODE_UP, VK_UP, 72, true},
    {SDL_SCANCODE_PAGEUP, VK_PRIOR, 73, true}, {SDL_SCANCODE_LEFT, VK_LEFT, 75, true},
    {SDL_SCANCODE_RIGHT, VK_RIGHT, 77, true}, {SDL_SCANCODE_END, VK_END, 79, true},
    {SDL_SCANCODE_DOWN, VK_DOWN, 80, true}, {SDL_SCANCODE_PAGEDOWN, VK_NEXT, 81, true},
    {SDL_SCANCODE_INSERT, VK_INSERT, 82, true}, {SDL_SCANCODE_DELETE, VK_DELETE, 83, true},
    {SDL_SCANCODE_LGUI, VK_LWIN, 91, true}, {SDL_SCANCODE_RGUI, VK_RWIN, 92, true},
    {SDL_SCANCODE_APPLICATION, VK_APPS, 93, true},
};

// Keypad keys: (scan code, digit key with Num Lock, navigation key without).
struct PadEntry {
    SDL_Scancode sdl;
    uint32_t scan;
    uint32_t numVk;
    uint32_t navVk;
};
// These share scan codes with the separate navigation keys but are never extended: keypad 7
// without Num Lock gives VK_HOME, 71, false, while the Home key gives VK_HOME, 71, true.
constexpr PadEntry kPad[] = {
    {SDL_SCANCODE_KP_7, 71, VK_NUMPAD0 + 7, VK_HOME}, {SDL_SCANCODE_KP_8, 72, VK_NUMPAD0 + 8, VK_UP},
    {SDL_SCANCODE_KP_9, 73, VK_NUMPAD0 + 9, VK_PRIOR}, {SDL_SCANCODE_KP_4, 75, VK_NUMPAD0 + 4, VK_LEFT},
    {SDL_SCANCODE_KP_5, 76, VK_NUMPAD0 + 5, VK_CLEAR}, {SDL_SCANCODE_KP_6, 77, VK_NUMPAD0 + 6, VK_RIGHT},
    {SDL_SCANCODE_KP_1, 79, VK_NUMPAD0 + 1, VK_END}, {SDL_SCANCODE_KP_2, 80, VK_NUMPAD0 + 2, VK_DOWN},
    {SDL_SCANCODE_KP_3, 81, VK_NUMPAD0 + 3, VK_NEXT}, {SDL_SCANCODE_KP_0, 82, VK_NUMPAD0, VK_INSERT},
    {SDL_SCANCODE_KP_PERIOD, 83, VK_DECIMAL, VK_DELETE},
};

// Characters 0x80-0x9F of the Western Windows code page by Unicode code point.
struct CodePageEntry {
    uint16_t unicode;
    uint8_t byte;
};
// Bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D have no entry, so no character produces them.
constexpr CodePageEntry kCp1252High[] = {
    {0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85}, {0x2020, 0x86},
    {0x2021, 0x87}, {0x02C6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8A}, {0x2039, 0x8B}, {0x0152, 0x8C},
    {0x017D, 0x8E}, {0x2018, 0x91}, {0x2019, 0x92}, {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95},
    {0x2013, 0x96}, {0x2014, 0x97}, {0x02DC, 0x98}, {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B},
    {0x0153, 0x9C}, {0x017E, 0x9E}, {0x0178, 0x9F},
};

// ASCII and 0xA0-0xFF have the same number in both sets and pass straight through; the rest is
// searched in the table. U+20AC gives 0x80, while U+4E2D, which the code page lacks, gives -1.
int CodePageByte(uint32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
    for (const CodePageEntry& e : kCp1252High) {
        if (e.unicode == cp) return e.byte;
    }
    return -1;
}

// The index is shared by SetButton and the flag and message tables in Translate, so its order must
// match theirs. A button without an index gives -1 and is ignored.
int MouseButtonIndex(uint8_t sdlButton) {
    switch (sdlButton) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    case SDL_BUTTON_X1: return 3;
    default: return -1;
    }
}

} // namespace

// The result for a key in neither table has virtual key 0, on which Translate drops the event. Num
// Lock matters only for the keypad table.
KeyIdentity KeyFromSdlScancode(int sdlScancode, bool numLock) {
    for (const ScanEntry& k : kKeys) {
        if (k.sdl == sdlScancode) return {k.vk, k.scan, k.extended};
    }
    for (const PadEntry& p : kPad) {
        if (p.sdl == sdlScancode) return {numLock ? p.numVk : p.navVk, p.scan, false};
    }
    return {};
}

// Combines the buttons held now with the Shift and Ctrl state of the last key event, since SDL's
// mouse events carry no modifiers.
uint32_t SdlEventTranslator::KeyFlags() const {
    uint32_t flags = m_buttons;
    if (m_mods & KMOD_SHIFT) flags |= MK_SHIFT;
    if (m_mods & KMOD_CTRL) flags |= MK_CONTROL;
    return flags;
}

// Decodes UTF-8 by hand: the lead byte gives the length and top bits, each continuation byte adds
// six more. E2 82 AC starts as 0x2, becomes 0x82, then 0x20AC, and is sent as byte 0x80. The text
// must end in a zero byte.
void SdlEventTranslator::TranslateText(const char* utf8, std::vector<Message>* out) {
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
    while (*p) {
        uint32_t cp;
        int extra;
        if (*p < 0x80) {
            cp = *p;
            extra = 0;
        } else if ((*p & 0xE0) == 0xC0) {
            cp = *p & 0x1F;
            extra = 1;
        } else if ((*p & 0xF0) == 0xE0) {
            cp = *p & 0x0F;
            extra = 2;
        } else if ((*p & 0xF8) == 0xF0) {
            cp = *p & 0x07;
            extra = 3;
        } else {
            ++p;  // a stray continuation byte
            continue;
        }
        ++p;
        bool ok = true;
        for (int i = 0; i < extra; ++i, ++p) {
            // The terminating zero also fails this test, so a sequence cut short never reads past
            // the end. The pointer stays on the offending byte, which is then tried as the start
            // of a new character.
            if ((*p & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (*p & 0x3F);
        }
        if (!ok) continue;
        const int byte = CodePageByte(cp);
        // Characters outside the code page come back as -1 and are dropped. SDL's text event names
        // no key, so the data of the last ordinary key press stands in.
        if (byte > 0) out->push_back({WM_CHAR, static_cast<uint64_t>(byte), m_lastKeyData});
    }
}

// State is updated before the message is built, so each message describes the situation after its
// event.
void SdlEventTranslator::Translate(const SDL_Event& event, std::vector<Message>* out) {
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const bool down = event.type == SDL_KEYDOWN;
        // Stored before the lookup can return, so even an unknown key refreshes the modifiers used
        // by later mouse and text events.
        m_mods = event.key.keysym.mod;
        const KeyIdentity key = KeyFromSdlScancode(event.key.keysym.scancode, (m_mods & KMOD_NUM) != 0);
        if (!key.virtualKey) return;
        const bool alt = (m_mods & KMOD_ALT) != 0;
        // Alt held, Alt itself and F10 make system key messages.
        const bool sys = alt || key.virtualKey == VK_MENU || key.virtualKey == VK_F10;
        // The last argument is true for keys used while Alt is held, but false for the release of
        // Alt itself, even if the other Alt key is still down.
        int64_t data = MakeKeyData(key.scanCode, key.extended, alt && (down || key.virtualKey != VK_MENU));
        // An auto-repeated press is marked as already down; a release gets that mark too, since
        // its key was down before it.
        if (down && event.key.repeat) data |= kKeyDataPrevious;
        if (!down) data |= kKeyDataPrevious | kKeyDataReleased;
        const uint32_t msg = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
        out->push_back({msg, key.virtualKey, data});
        // Releases and system keys type nothing. Alt+F4 makes one WM_SYSKEYDOWN and ends here,
        // leaving the stored key data alone.
        if (!down || sys) return;
        m_lastKeyData = data;
        // Control characters are typed by their keys; printable ones arrive as text.
        const bool ctrl = (m_mods & KMOD_CTRL) != 0;
        // Ctrl with a letter gives its place in the alphabet: Ctrl+C is 'C' - 'A' + 1 = 3. The
        // character is appended after its key message and carries the same key data.
        int ch = -1;
        if (key.virtualKey == VK_BACK) ch = 8;
        else if (key.virtualKey == VK_TAB) ch = 9;
        else if (key.virtualKey == VK_RETURN) ch = 13;
        else if (key.virtualKey == VK_ESCAPE) ch = 27;
        else if (ctrl && key.virtualKey >= 'A' && key.virtualKey <= 'Z') ch = static_cast<int>(key.virtualKey - 'A' + 1);
        if (ch > 0) out->push_back({WM_CHAR, static_cast<uint64_t>(ch), data});
        return;
    }
    case SDL_TEXTINPUT:
        // Text with both Ctrl and Alt down is let through, because some layouts report AltGr that
        // way and type real characters with it.
        if ((m_mods & KMOD_CTRL) && !(m_mods & KMOD_ALT)) return;  // typed by the key already
        TranslateText(event.text.text, out);
        return;
    case SDL_MOUSEMOTION:
        // The position is kept because wheel messages reuse it and CursorX and CursorY report it.
        m_x = event.motion.x;
        m_y = event.motion.y;
        if (m_mouse) m_mouse->AddMotion(event.motion.xrel, event.motion.yrel, 0);
        out->push_back({WM_MOUSEMOVE, KeyFlags(), MakePointParam(m_x, m_y)});
        return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        const bool down = event.type == SDL_MOUSEBUTTONDOWN;
        const int index = MouseButtonIndex(event.button.button);
        if (index < 0) return;
        m_x = event.button.x;
        m_y = event.button.y;
        // The system mouse also hears of the fourth button, for which no window message is made
        // below.
        if (m_mouse) m_mouse->SetButton(index, down);
        static constexpr uint32_t kFlag[] = {MK_LBUTTON, MK_RBUTTON, MK_MBUTTON, 0};
        // down, up, double click per button
        static constexpr uint32_t kMsg[3][3] = {{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK},
                                                {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK},
                                                {WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDBLCLK}};
        // Done before KeyFlags is called, so a press message includes its own button and a release
        // message does not. The fourth button's flag is 0 and changes nothing.
        if (down) m_buttons |= kFlag[index];
        else m_buttons &= ~kFlag[index];
        // The message table has rows for three buttons only; index 3 would read past its end.
        if (index > 2) return;
        // The second click of a pair is the double click; a third starts anew.
        const int kind = down ? (event.button.clicks >= 2 && event.button.clicks % 2 == 0 ? 2 : 0) : 1;
        out->push_back({kMsg[index][kind], KeyFlags(), MakePointParam(m_x, m_y)});
        return;
    }
    case SDL_MOUSEWHEEL: {
        int32_t steps = event.wheel.y;
        // SDL reports reversed scrolling with the sign turned; turning it back gives the same
        // direction on either setting.
        if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) steps = -steps;
        if (steps == 0) return;
        const int32_t delta = steps * WHEEL_DELTA;
        if (m_mouse) m_mouse->AddMotion(0, 0, delta);
        // The signed delta is cut to 16 bits to fit half of the parameter: one step back is -120,
        // stored as 0xFF88. Without the cut its sign bits would extend beyond that half.
        out->push_back({WM_MOUSEWHEEL, MakeWParam(KeyFlags(), static_cast<uint32_t>(static_cast<uint16_t>(delta))),
                        MakePointParam(m_x, m_y)});
        return;
    }
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            // Tells whether the window was minimized according to the last minimize or restore
            // event, so the order of SDL's events decides the value.
            out->push_back({WM_ACTIVATE, MakeWParam(WA_ACTIVE, m_minimized ? 1 : 0), 0});
            return;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            // The mouse is told first, so it has already been updated when the deactivation
            // message is handled.
            if (m_mouse) m_mouse->LoseForeground();
            out->push_back({WM_ACTIVATE, MakeWParam(WA_INACTIVE, m_minimized ? 1 : 0), 0});
            return;
        case SDL_WINDOWEVENT_MINIMIZED:
            m_minimized = true;
            out->push_back({WM_SIZE, SIZE_MINIMIZED, 0});
            return;
        case SDL_WINDOWEVENT_RESTORED:
            m_minimized = false;
            out->push_back({WM_SIZE, SIZE_RESTORED, 0});
            return;
        case SDL_WINDOWEVENT_EXPOSED:
            out->push_back({WM_PAINT, 0, 0});
            return;
        default:
            return;
        }
    case SDL_QUIT:
        // Only a request: nothing is shut down here, and the receiver of the message decides.
        out->push_back({WM_CLOSE, 0, 0});
        return;
    default:
        return;
    }
}

} // namespace platform
