#pragma once
// Synthetic input for program tests: messages posted to the headless
// window's queue, which the program reads as it reads a player's.
#include <cstdint>
#include <string>
#include <vector>

#include "app/game_program.h"
#include "app/interface_service.h"
#include "app/window_shell_platform.h"
#include "platform/window_messages.h"
#include "screens/main_menu.h"
#include "screens/save_load_screen.h"
#include "ui/interface3d.h"

namespace testing_support {

// A rectangle of the screen's layout, right and bottom edges outside it.
struct SLayoutRect {
    int32_t left, top, right, bottom;
    bool Holds(int32_t x, int32_t y) const { return x >= left && x < right && y >= top && y < bottom; }
};

inline void Post(CGameProgram& p, uint32_t message, uint64_t wParam, int64_t lParam) {
    p.GetWindowPlatform()->PostMessage({message, wParam, lParam});
}

// A left click at a window point: the pointer moves there, the button goes
// down and up.
inline void ClickScreen(CGameProgram& p, int32_t x, int32_t y) {
    Post(p, platform::WM_MOUSEMOVE, 0, platform::MakePointParam(x, y));
    Post(p, platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, platform::MakePointParam(x, y));
    Post(p, platform::WM_LBUTTONUP, 0, platform::MakePointParam(x, y));
}

// The same at a layout point (800 x 600).
inline void Click(CGameProgram& p, int32_t x, int32_t y) {
    p.GetInterface()->Root().ScalePoint(x, y);
    ClickScreen(p, x, y);
}

// A drag with the left button from one window point to another, in steps.
inline void DragScreen(CGameProgram& p, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    Post(p, platform::WM_MOUSEMOVE, 0, platform::MakePointParam(x0, y0));
    Post(p, platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, platform::MakePointParam(x0, y0));
    constexpr int32_t kSteps = 4;
    for (int32_t i = 1; i <= kSteps; ++i)
        Post(p, platform::WM_MOUSEMOVE, platform::MK_LBUTTON,
             platform::MakePointParam(x0 + (x1 - x0) * i / kSteps, y0 + (y1 - y0) * i / kSteps));
    Post(p, platform::WM_LBUTTONUP, 0, platform::MakePointParam(x1, y1));
}

// A key pressed and released.
inline void Press(CGameProgram& p, uint32_t key, uint32_t scan) {
    Post(p, platform::WM_KEYDOWN, key, platform::MakeKeyData(scan, false, false));
    Post(p, platform::WM_KEYUP, key, platform::MakeKeyData(scan, false, false));
}

// Moves the save screen's selection toward it, a row a frame, as a player looks
// for the slot `folder` among the listed games (the automatic saves among
// them); true once that row is selected, or when no row holds it.
inline bool SelectSaveSlot(CGameProgram& p, const CSaveLoadScreen& screen, const std::string& folder) {
    const std::vector<CSaveLoadScreen::SRow>& rows = screen.GetRows();
    const int32_t selected = screen.GetSelected();
    if (selected >= 0 && selected < static_cast<int32_t>(rows.size()) && rows[size_t(selected)].slot.folder == folder)
        return true;
    int32_t wanted = -1;
    for (size_t i = 0; i < rows.size() && wanted < 0; ++i)
        if (rows[i].slot.folder == folder) wanted = static_cast<int32_t>(i);
    if (wanted < 0) return true;
    if (selected < wanted) Press(p, platform::VK_DOWN, 0x50);
    else Press(p, platform::VK_UP, 0x48);
    return false;
}

// The difficulty box of a new game on top: the gentle choice is clicked and
// Enter answers the box, as a newcomer does; false while no box is there.
inline bool ChooseGentleDifficulty(CGameProgram& p) {
    auto* dialog = dynamic_cast<CDifficultyDialog*>(p.GetInterface()->Root().GetActiveScreen());
    if (!dialog || dialog->GetHitRegions().size() < 4) return false;
    const platform::Rect gentle = dialog->GetHitRegions()[2]->GetRect();
    Click(p, gentle.left + 3, gentle.top + 3);
    constexpr uint32_t kEnterScan = 28;
    Press(p, platform::VK_RETURN, kEnterScan);
    return true;
}

} // namespace testing_support
