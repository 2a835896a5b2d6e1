#pragma once
// A player's input to a headless program run: messages posted to the main
// window's queue, as the window system would deliver them.
#include <cstdint>

#include "app/game_program.h"
#include "app/interface_service.h"
#include "app/window_shell_platform.h"
#include "platform/window_messages.h"
#include "ui/interface3d.h"

namespace program_input {

inline void Post(CGameProgram& p, uint32_t message, uint64_t wParam, int64_t lParam) {
    p.GetWindowPlatform()->PostMessage({message, wParam, lParam});
}

// A left click at a layout point: the pointer moves there, the button goes
// down and up.
inline void Click(CGameProgram& p, int32_t x, int32_t y) {
    p.GetInterface()->Root().ScalePoint(x, y);
    Post(p, platform::WM_MOUSEMOVE, 0, platform::MakePointParam(x, y));
    Post(p, platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, platform::MakePointParam(x, y));
    Post(p, platform::WM_LBUTTONUP, 0, platform::MakePointParam(x, y));
}

} // namespace program_input
