// Tests of the SDL backend's event translation; SDL events are made by hand,
// no display is needed.
#include "platform/sdl_event_translator.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>

#include "platform/system_mouse.h"
#include "support/sdl_events.h"

namespace platform {
namespace {

using testing_support::SdlButton;
using testing_support::SdlKey;
using testing_support::SdlText;
using testing_support::SdlWheel;
using testing_support::SdlWindowEvent;

// Short local names keep the event lists in the tests readable; the events themselves are built by
// the shared test support.
SDL_Event Key(bool down, SDL_Scancode code, uint16_t mod, bool repeat = false) { return SdlKey(down, code, mod, repeat); }
SDL_Event Text(const char* utf8) { return SdlText(utf8); }
SDL_Event Wheel(int32_t y) { return SdlWheel(y); }
SDL_Event WindowEvent(uint8_t what) { return SdlWindowEvent(what); }
SDL_Event Button(bool down, uint8_t button, uint8_t clicks, int32_t x, int32_t y) {
    return SdlButton(down, button, clicks, x, y);
}

// Feeds the events in order to one translator and collects the messages in one list. An event may
// add none, one or several, and the translator remembers held keys and buttons, so a later call
// with the same translator carries on from there.
std::vector<Message> Translate(SdlEventTranslator& t, std::initializer_list<SDL_Event> events) {
    std::vector<Message> out;
    for (const SDL_Event& e : events) t.Translate(e, &out);
    return out;
}

TEST(SdlEventTranslatorTest, KeyAAltF4WheelDownAndFocusLoss) {
    // Without a system mouse the translator still makes window messages, which is all this test
    // looks at.
    SdlEventTranslator t(nullptr);
    auto out = Translate(t, {Key(true, SDL_SCANCODE_A, KMOD_NONE), Text("a"), Key(false, SDL_SCANCODE_A, KMOD_NONE),
                       Key(true, SDL_SCANCODE_LALT, KMOD_LALT), Key(true, SDL_SCANCODE_F4, KMOD_LALT),
                       Wheel(-1), WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST)});
    // One message for each of the seven events, so the indexes below match the order of the list
    // above.
    ASSERT_EQ(out.size(), 7u);
    // A: virtual key 'A' with scan code 30, then its character.
    EXPECT_EQ(out[0].message, WM_KEYDOWN);
    EXPECT_EQ(out[0].wParam, 0x41u);
    EXPECT_EQ(KeyDataScanCode(out[0].lParam), 30u);
    EXPECT_EQ(LowWord(static_cast<uint64_t>(out[0].lParam)), 1u);  // repeat count
    EXPECT_EQ(out[1].message, WM_CHAR);
    EXPECT_EQ(out[1].wParam, static_cast<uint64_t>('a'));
    // A text event does not say which key made it; the scan code comes from the key press before
    // it.
    EXPECT_EQ(KeyDataScanCode(out[1].lParam), 30u);
    EXPECT_EQ(out[2].message, WM_KEYUP);
    EXPECT_TRUE(out[2].lParam & kKeyDataReleased);
    // On a release the previous state is down, so this bit is set together with the released bit.
    EXPECT_TRUE(out[2].lParam & kKeyDataPrevious);
    // Alt, then F4 with the Alt bit.
    EXPECT_EQ(out[3].message, WM_SYSKEYDOWN);
    EXPECT_EQ(out[3].wParam, VK_MENU);
    EXPECT_EQ(out[4].message, WM_SYSKEYDOWN);
    EXPECT_EQ(out[4].wParam, VK_F4);
    EXPECT_EQ(KeyDataScanCode(out[4].lParam), 62u);
    EXPECT_TRUE(out[4].lParam & kKeyDataAlt);
    // Wheel down: -120 reaches the game as the unsigned high word 65416.
    EXPECT_EQ(out[5].message, WM_MOUSEWHEEL);
    EXPECT_EQ(HighWord(out[5].wParam), 65416u);
    // Focus lost: deactivation, not minimised.
    EXPECT_EQ(out[6].message, WM_ACTIVATE);
    // Comparing the whole value also checks that the high word, which would mark a minimised
    // window, is 0.
    EXPECT_EQ(out[6].wParam, static_cast<uint64_t>(WA_INACTIVE));
}

TEST(SdlEventTranslatorTest, KeyIdentities) {
    struct Case {
        SDL_Scancode code;
        bool numLock;
        uint32_t vk;
        uint32_t scan9;  // with 0x100 for extended keys
    } cases[] = {
        {SDL_SCANCODE_GRAVE, false, VK_OEM_3, 41},       {SDL_SCANCODE_RCTRL, false, VK_CONTROL, 285},
        {SDL_SCANCODE_RALT, false, VK_MENU, 312},        {SDL_SCANCODE_LSHIFT, false, VK_SHIFT, 42},
        {SDL_SCANCODE_RSHIFT, false, VK_SHIFT, 54},      {SDL_SCANCODE_HOME, false, VK_HOME, 327},
        {SDL_SCANCODE_KP_7, false, VK_HOME, 71},         {SDL_SCANCODE_KP_7, true, VK_NUMPAD0 + 7, 71},
        {SDL_SCANCODE_KP_DIVIDE, false, VK_DIVIDE, 309}, {SDL_SCANCODE_NUMLOCKCLEAR, false, VK_NUMLOCK, 325},
        {SDL_SCANCODE_PAUSE, false, VK_PAUSE, 69},       {SDL_SCANCODE_SCROLLLOCK, false, VK_SCROLL, 70},
        {SDL_SCANCODE_KP_ENTER, false, VK_RETURN, 284},  {SDL_SCANCODE_F12, false, VK_F12, 88},
    };
    for (const Case& c : cases) {
        // A new translator for each case keeps a modifier pressed in one from affecting the next.
        SdlEventTranslator t(nullptr);
        auto out = Translate(t, {Key(true, c.code, c.numLock ? KMOD_NUM : KMOD_NONE)});
        ASSERT_FALSE(out.empty()) << c.code;
        // Only the first message is checked, since a key press may bring a character message after
        // it.
        EXPECT_EQ(out[0].wParam, c.vk) << c.code;
        // The extended bit adds 256: Home is 256 + 71 = 327, while keypad 7 without Num Lock has
        // the same virtual key and plain 71. Num Lock and Pause differ in the same way, 325
        // against 69.
        EXPECT_EQ(KeyDataScanCode(out[0].lParam), c.scan9) << c.code;
    }
    // A key with no counterpart gets virtual key 0, which callers must treat as no key.
    EXPECT_EQ(KeyFromSdlScancode(SDL_SCANCODE_AUDIOPLAY, false).virtualKey, 0u);
}

TEST(SdlEventTranslatorTest, CharactersCarryTheirKeysData) {
    SdlEventTranslator t(nullptr);
    auto out = Translate(t, {Key(true, SDL_SCANCODE_GRAVE, KMOD_NONE), Text("`"), Key(true, SDL_SCANCODE_BACKSPACE, 0),
                       Key(true, SDL_SCANCODE_C, KMOD_LCTRL), Text("é€\xF0\x9F\x98\x80"),
                       Key(true, SDL_SCANCODE_A, KMOD_NONE, true)});
    // Six events give seven messages: Backspace and Ctrl+C each add a character of their own, and
    // the text that arrives while Ctrl is held adds none.
    ASSERT_EQ(out.size(), 7u);
    EXPECT_EQ(out[1].message, WM_CHAR);
    EXPECT_EQ(KeyDataScanCode(out[1].lParam), 41u);  // the console key's character is recognisable
    EXPECT_EQ(out[3].message, WM_CHAR);
    EXPECT_EQ(out[3].wParam, 8u);  // backspace
    EXPECT_EQ(out[5].message, WM_CHAR);
    EXPECT_EQ(out[5].wParam, 3u);  // Ctrl+C
    // Ctrl still held: text is not typed twice. Released: é and the euro sign
    // in the Western code page; the emoji has no byte there.
    auto more = Translate(t, {Key(false, SDL_SCANCODE_LCTRL, KMOD_NONE), Text("é€\xF0\x9F\x98\x80")});
    // The release of Ctrl is the first of the three, followed by the two characters that could be
    // converted.
    ASSERT_EQ(more.size(), 3u);
    EXPECT_EQ(more[1].wParam, 0xE9u);
    EXPECT_EQ(more[2].wParam, 0x80u);
    // Auto-repeat sets the previous-state bit.
    EXPECT_EQ(out[6].message, WM_KEYDOWN);
    // A was never pressed before on this translator, so the bit must come from the repeat flag of
    // the event.
    EXPECT_TRUE(out[6].lParam & kKeyDataPrevious);
}

TEST(SdlEventTranslatorTest, MouseButtonsDoubleClicksAndTheSystemMouse) {
    SystemMouse mouse;
    // Acquired before the events arrive, as DirectInput asks of a device whose state is to be
    // read.
    mouse.Acquire();
    SdlEventTranslator t(&mouse);
    SDL_Event move{};
    move.type = SDL_MOUSEMOTION;
    move.motion.x = 300;
    move.motion.y = 200;
    move.motion.xrel = 7;
    move.motion.yrel = -3;
    // The second left press has a click count of 2 and no release after it, so the left button is
    // still down when the right one is pressed and the wheel turns.
    auto out = Translate(t, {move, Button(true, SDL_BUTTON_LEFT, 1, 300, 200), Button(false, SDL_BUTTON_LEFT, 1, 300, 200),
                       Button(true, SDL_BUTTON_LEFT, 2, 300, 200), Button(true, SDL_BUTTON_RIGHT, 1, 10, 20),
                       Wheel(2)});
    ASSERT_EQ(out.size(), 6u);
    EXPECT_EQ(out[0].message, WM_MOUSEMOVE);
    EXPECT_EQ(out[0].lParam, MakePointParam(300, 200));
    EXPECT_EQ(out[1].message, WM_LBUTTONDOWN);
    EXPECT_EQ(out[1].wParam, MK_LBUTTON);
    EXPECT_EQ(out[2].message, WM_LBUTTONUP);
    // The mask tells which buttons are down after the event, so it is empty once the only one is
    // released.
    EXPECT_EQ(out[2].wParam, 0u);
    EXPECT_EQ(out[3].message, WM_LBUTTONDBLCLK);
    EXPECT_EQ(out[4].message, WM_RBUTTONDOWN);
    // The mask holds both buttons, not just the one that changed.
    EXPECT_EQ(out[4].wParam, MK_LBUTTON | MK_RBUTTON);
    EXPECT_EQ(out[4].lParam, MakePointParam(10, 20));
    // Two wheel steps of 120 make 240 in the high word, and the low word carries the held buttons.
    EXPECT_EQ(HighWord(out[5].wParam), 240u);
    EXPECT_EQ(LowWord(out[5].wParam), MK_LBUTTON | MK_RBUTTON);
    MouseState s;
    ASSERT_EQ(mouse.GetDeviceState(&s), DI_OK);
    // The device reports the relative motion of 7 and -3, not the pointer position of 300 and 200
    // that went into the window message.
    EXPECT_EQ(s.x, 7);
    EXPECT_EQ(s.y, -3);
    EXPECT_EQ(s.z, 240);
    // The high bit marks a button as down; index 0 is the left button and index 1 the right.
    EXPECT_EQ(s.buttons[0], 0x80);
    EXPECT_EQ(s.buttons[1], 0x80);
}

TEST(SdlEventTranslatorTest, ActivationMinimiseAndClose) {
    SystemMouse mouse;
    mouse.Acquire();
    SdlEventTranslator t(&mouse);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    // The order matters: the minimise event comes before the loss of focus, so the translator
    // already knows about it when it builds the deactivation message.
    auto out = Translate(t, {WindowEvent(SDL_WINDOWEVENT_MINIMIZED), WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST),
                       WindowEvent(SDL_WINDOWEVENT_RESTORED), WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED), quit});
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[1].message, WM_ACTIVATE);
    EXPECT_EQ(LowWord(out[1].wParam), WA_INACTIVE);
    EXPECT_EQ(HighWord(out[1].wParam), 1u);  // minimised
    EXPECT_EQ(out[3].message, WM_ACTIVATE);
    // Restoring came first, so the minimised mark is gone and the whole value is plain WA_ACTIVE.
    EXPECT_EQ(out[3].wParam, static_cast<uint64_t>(WA_ACTIVE));
    EXPECT_EQ(out[4].message, WM_CLOSE);
    // Focus had come back by now, yet the mouse is still free: regaining focus does not acquire it
    // again, so its user has to.
    EXPECT_FALSE(mouse.IsAcquired());  // a foreground mouse lets go with the focus
}

} // namespace
} // namespace platform
