/*
 * Paints two views from scratch on each call, the console and the two-column text overlay, and
 * keeps no state in between. The console painter gives the bottom 31 pixels to the edit line and
 * stacks output in 15-pixel rows above it, the same row height the window uses to work out its
 * visible lines. Both painters need a font selected in the context: the console one leaves the
 * surface untouched without it, the overlay one still blacks it out.
 */
#include "app/console_drawing.h"

#include <algorithm>
#include <string>

#include "app/console_window.h"
#include "app/screen_text_output.h"

using platform::DeviceContext;
using platform::Rect;

namespace {

constexpr uint32_t kBackground = 0x282828;
constexpr uint32_t kOutputText = 0xB4B4B4;
constexpr uint32_t kSelection = 0x505050;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kShadow = 0x080808;

int32_t TextWidth(const DeviceContext& dc, const std::string& text) { return dc.GetTextExtent(text).cx; }

// DT_NOPREFIX keeps an ampersand in console text literal instead of turning it into an underline.
void Text(DeviceContext& dc, const std::string& text, Rect r, uint32_t format) {
    dc.DrawText(text, r, format | platform::DT_NOPREFIX | platform::DT_SINGLELINE);
}

} // namespace

bool CreateConsoleFont(platform::Font& font) { return font.CreatePointFont(90, "Courier New"); }

void DrawConsoleWindow(const CConsoleWindow& console, DeviceContext& dc, int32_t width, int32_t height) {
    if (!dc.GetFont()) return;
    // Output area.
    dc.FillRect(Rect{0, 0, width, height - 31}, kBackground);
    dc.SetBkMode(platform::TRANSPARENT);
    dc.SetTextColor(kOutputText);
    const auto& lines = console.GetLines();
    const int32_t count = static_cast<int32_t>(lines.size());
    const int32_t scroll = console.GetClampedScroll();
    const int32_t visible = console.GetVisibleLines();
    // Rows are filled from the bottom up, newest first. With 20 lines and a scroll of 3 the bottom
    // row shows index 16; the loop ends early when the lines run out.
    for (int32_t j = 0; j < visible; ++j) {
        int32_t index = count - 1 - scroll - j;
        if (index < 0) break;
        Text(dc, lines[static_cast<size_t>(index)], Rect{8, height - 46 - 15 * j, width - 18, height - 26 - 15 * j},
             platform::DT_LEFT);
    }
    // A plus at the bottom right means newer lines are hidden below, one at the top right that
    // older ones remain above: 20 lines, scroll 3 and 7 visible leave 10.
    if (scroll > 0) Text(dc, "+", Rect{width - 18, height - 46, width - 8, height - 31}, platform::DT_RIGHT);
    if (count - scroll - visible > 0) Text(dc, "+", Rect{width - 18, 8, width - 8, 23}, platform::DT_RIGHT);

    // Edit line.
    dc.FillRect(Rect{0, height - 31, width, height}, kBackground);
    const std::string& edit = console.GetEditLine();
    const int32_t prompt = TextWidth(dc, "> ");
    const int32_t selStart = std::min(console.GetCaret(), console.GetAnchor());
    const int32_t selEnd = std::max(console.GetCaret(), console.GetAnchor());
    if (selStart != selEnd) {
        // The edges come from measured prefix widths. The right edge is capped, so a selection
        // that starts beyond the cap gives x1 <= x0 and is not filled.
        int32_t x0 = 8 + prompt + TextWidth(dc, edit.substr(0, static_cast<size_t>(selStart)));
        int32_t x1 = std::min(8 + prompt + TextWidth(dc, edit.substr(0, static_cast<size_t>(selEnd))), width - 16);
        if (x1 > x0) dc.FillRect(Rect{x0, height - 23, x1, height - 8}, kSelection);
    }
    // The text follows the selection fill, which would otherwise cover it.
    dc.SetTextColor(kWhite);
    Text(dc, "> " + edit, Rect{8, height - 23, width - 8, height - 3}, platform::DT_LEFT);
    int32_t caretX = 8 + prompt + TextWidth(dc, edit.substr(0, static_cast<size_t>(console.GetCaret())));
    if (caretX < width - 8) dc.FillRect(Rect{caretX, height - 23, caretX + 2, height - 8}, kWhite);
}

void DrawTextOverlay(const CScreenTextOutput& overlay, DeviceContext& dc, int32_t width, int32_t height) {
    dc.FillRect(Rect{0, 0, width, height}, 0x000000);
    if (!dc.GetFont()) return;
    dc.SetBkMode(platform::TRANSPARENT);
    const int32_t half = width / 2;
    int32_t y = 0;
    for (const auto& [key, value] : overlay.GetEntries()) {
        // Rows advance by 15 pixels but need 20 to fit: a height of 50 takes entries at 0, 15 and
        // 30, then stops at 45.
        if (y + 20 > height) break;
        // The shadow goes first, one pixel right and down, so that the white text lies on top of
        // it.
        dc.SetTextColor(kShadow);
        Text(dc, key, Rect{1, y + 1, half + 1, y + 21}, platform::DT_LEFT);
        Text(dc, value, Rect{half + 1, y + 1, width + 1, y + 21}, platform::DT_LEFT);
        dc.SetTextColor(kWhite);
        Text(dc, key, Rect{0, y, half, y + 20}, platform::DT_LEFT);
        Text(dc, value, Rect{half, y, width, y + 20}, platform::DT_LEFT);
        y += 15;
    }
}
