/*
 * Shows a Windows-style message box through SDL. The type's bits choose the buttons, icon and
 * default button, SDL blocks until one is pressed, and the button's id is returned directly as the
 * Windows answer. If SDL gives no usable answer, the headless box answers instead.
 */
#include "platform/sdl_message_box.h"

#include <SDL.h>

#include <string>
#include <vector>

namespace platform {

namespace {

// Answers and labels run in parallel; only the first count entries are used.
struct ButtonSet {
    int answers[3];
    const char* labels[3];
    int count;
    int escape;  // the answer Escape gives (0: Escape does nothing)
};

// An unlisted type gets a single OK button. Abort, Retry, Ignore has escape 0, which equals none
// of its answers, so no button is bound to Escape.
ButtonSet ButtonsOf(uint32_t type) {
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{IDOK, IDCANCEL, 0}, {"OK", "Cancel", nullptr}, 2, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {{IDABORT, IDRETRY, IDIGNORE}, {"Abort", "Retry", "Ignore"}, 3, 0};
    case MB_YESNOCANCEL: return {{IDYES, IDNO, IDCANCEL}, {"Yes", "No", "Cancel"}, 3, IDCANCEL};
    case MB_YESNO: return {{IDYES, IDNO, 0}, {"Yes", "No", nullptr}, 2, IDNO};
    case MB_RETRYCANCEL: return {{IDRETRY, IDCANCEL, 0}, {"Retry", "Cancel", nullptr}, 2, IDCANCEL};
    default: return {{IDOK, 0, 0}, {"OK", nullptr, nullptr}, 1, IDOK};
    }
}

uint32_t IconFlags(uint32_t type) {
    switch (type & MB_ICONMASK) {
    case MB_ICONHAND: return SDL_MESSAGEBOX_ERROR;
    case MB_ICONEXCLAMATION: return SDL_MESSAGEBOX_WARNING;
    default: return SDL_MESSAGEBOX_INFORMATION;
    }
}

} // namespace

int SdlMessageBox::Show(std::string_view text, std::string_view caption, uint32_t type) {
    const ButtonSet set = ButtonsOf(type);
    const int def = DefaultButtonOf(type);
    std::vector<SDL_MessageBoxButtonData> buttons;
    for (int i = 0; i < set.count; ++i) {
        uint32_t flags = 0;
        // One button may take both keys, as a lone OK does for Escape.
        if (set.answers[i] == def) flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        if (set.answers[i] == set.escape) flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        buttons.push_back({flags, set.answers[i], set.labels[i]});
    }
    // A string view need not end in a zero byte, and SDL reads these copies until the box closes.
    const std::string textCopy(text), captionCopy(caption);
    SDL_MessageBoxData data{};
    data.flags = IconFlags(type) | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    data.window = nullptr;
    data.title = captionCopy.c_str();
    data.message = textCopy.c_str();
    data.numbuttons = static_cast<int>(buttons.size());
    data.buttons = buttons.data();
    int answer = 0;
    // SDL reports -1 when a box closes without a button; real answers are positive.
    if (SDL_ShowMessageBox(&data, &answer) != 0 || answer <= 0) {
        HeadlessMessageBox fallback;
        return fallback.Show(text, caption, type);
    }
    return answer;
}

} // namespace platform
