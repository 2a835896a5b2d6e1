/*
 * Turns key and character events into edits, scrolling and command runs, and hands the result to
 * the owner to draw. OnKeyDown covers navigation and tracks Shift and Ctrl, while OnChar covers
 * typed text and Enter, which echoes the line and passes it to the runner. Visible changes end in
 * Redraw, which clamps the scroll offset and calls the owner only while the console is shown. The
 * caret and the anchor bound the selection, are equal when there is none, and must stay within the
 * edit line.
 */
#include "app/console_window.h"

#include <algorithm>
#include <utility>

#include "core/string_helpers.h"

std::vector<std::string> SplitTrimmedLines(const std::string& text) {
    CStringArray pieces;
    SplitString(text, pieces, '\n');
    return pieces;
}

CConsoleWindow::CConsoleWindow(IConsoleOwner* owner, CommandRunner runner)
    : m_owner(owner), m_runner(std::move(runner)) {
    // This calls back into the owner during construction, so the owner must already be able to
    // scale rectangles and report the screen size.
    SetRect({0, 0, 800, 150});
    m_depth = kDefaultHistoryDepth;
}

void CConsoleWindow::SetRect(const ConsoleRect& rect) {
    m_requested = rect;
    ConsoleRect scaled = m_owner ? m_owner->ScaleRect(rect) : rect;
    int32_t screenW = m_owner ? m_owner->GetScreenWidth() : 800;
    int32_t screenH = m_owner ? m_owner->GetScreenHeight() : 600;
    // The screen limit is applied last and therefore wins over the minimum size. The minimum
    // height of 69 still gives (69 - 24) / 15 - 1 = 2 visible lines, and 150 gives 7.
    m_width = std::min(std::max(scaled.right - scaled.left, 76), screenW);
    m_height = std::min(std::max(scaled.bottom - scaled.top, 69), screenH);
    m_visibleLines = (m_height - 24) / 15 - 1;
    // The right and bottom edges are rebuilt from the clamped size, so the placed rectangle can
    // differ from the scaled one.
    m_placed = {scaled.left, scaled.top, scaled.left + m_width, scaled.top + m_height};
    if (m_owner) m_owner->OnConsoleRectChanged(m_placed);
    if (m_shown) {
        Show(false);
        Show(true);
    }
}

void CConsoleWindow::Show(bool shown) {
    m_shown = shown;
    if (shown) Redraw();
}

void CConsoleWindow::SetHistoryDepth(int32_t lines) {
    // A negative depth would keep nothing sensible; treat it as 0.
    m_depth = std::max(lines, 0);
    TrimToDepth();
    Redraw();
}

// Drops lines from the front, where the oldest are; a depth of 0 empties the panel.
void CConsoleWindow::TrimToDepth() {
    while (static_cast<int32_t>(m_lines.size()) > m_depth) m_lines.pop_front();
}

// The first piece continues the last line, so "ab" followed by "c\nd" gives "abc" and "d". Text
// that ends in a line feed leaves an empty last line for the next call to fill. At least one piece
// is needed, even for empty text.
void CConsoleWindow::AddText(const std::string& text) {
    std::vector<std::string> pieces = SplitTrimmedLines(text);
    if (m_lines.empty()) m_lines.push_back(pieces[0]);
    else m_lines.back() += pieces[0];
    for (size_t i = 1; i < pieces.size(); ++i) m_lines.push_back(pieces[i]);
    if (m_scroll > 0) m_scroll += static_cast<int32_t>(pieces.size());
    TrimToDepth();
    Redraw();
}

int32_t CConsoleWindow::GetClampedScroll() const {
    // The floor of 0 keeps the clamp range valid when all lines fit; 20 lines with 7 visible allow
    // offsets up to 13.
    int32_t maxScroll = std::max<int32_t>(static_cast<int32_t>(m_lines.size()) - m_visibleLines, 0);
    return std::clamp(m_scroll, 0, maxScroll);
}

void CConsoleWindow::Redraw() {
    // The clamped value is stored, even while hidden, so key presses beyond either end do not pile
    // up and have to be undone.
    m_scroll = GetClampedScroll();
    if (m_shown && m_owner) m_owner->DrawConsole(*this);
}

void CConsoleWindow::DeleteSelection() {
    // Taking the smaller and larger position lets a selection made in either direction be erased
    // alike; the caret ends at its left edge.
    int32_t a = std::min(m_caret, m_anchor), b = std::max(m_caret, m_anchor);
    m_edit.erase(static_cast<size_t>(a), static_cast<size_t>(b - a));
    m_caret = m_anchor = a;
}

void CConsoleWindow::SetEditFromHistory() {
    if (m_historyCursor >= 0 && m_historyCursor < static_cast<int32_t>(m_history.size()))
        m_edit = m_history[static_cast<size_t>(m_historyCursor)];
    else
        m_edit.clear();
    m_caret = m_anchor = static_cast<int32_t>(m_edit.size());
}

void CConsoleWindow::OnKeyDown(uint32_t vk) {
    const int32_t editLen = static_cast<int32_t>(m_edit.size());
    switch (vk) {
    case kVkShift: m_shift = true; return;
    case kVkControl: m_ctrl = true; return;
    // Scrolling back raises the offset, by a page with Ctrl. No bounds are checked here because
    // Redraw clamps.
    case kVkPrior: m_scroll += m_ctrl ? m_visibleLines : 1; break;
    case kVkNext: m_scroll -= m_ctrl ? m_visibleLines : 1; break;
    case kVkEnd:
        if (m_ctrl) m_scroll = 0;
        else m_caret = editLen;
        break;
    case kVkHome:
        if (m_ctrl) m_scroll = std::max<int32_t>(static_cast<int32_t>(m_lines.size()) - m_visibleLines, 0);
        else m_caret = 0;
        break;
    case kVkLeft:
        if (m_caret > 0) --m_caret;
        // Without Shift the anchor follows the caret and drops the selection; with Shift it stays
        // and the selection grows or shrinks.
        if (!m_shift) m_anchor = m_caret;
        break;
    case kVkRight:
        if (m_caret < editLen) ++m_caret;
        if (!m_shift) m_anchor = m_caret;
        break;
    case kVkUp:
        // The cursor may go one past the oldest entry, where the edit line becomes empty, as it
        // does at -1. With 3 entries it runs from -1 to 3, and Down from 3 recalls the oldest.
        if (m_historyCursor < static_cast<int32_t>(m_history.size())) ++m_historyCursor;
        SetEditFromHistory();
        break;
    case kVkDown:
        if (m_historyCursor > -1) --m_historyCursor;
        SetEditFromHistory();
        break;
    case kVkDelete:
        if (m_caret != m_anchor) DeleteSelection();
        else if (m_caret < editLen) m_edit.erase(static_cast<size_t>(m_caret), 1);
        break;
    default:
        return;
    }
    Redraw();
}

void CConsoleWindow::OnKeyUp(uint32_t vk) {
    if (vk == kVkShift) m_shift = false;
    else if (vk == kVkControl) m_ctrl = false;
}

void CConsoleWindow::OnChar(uint32_t ch) {
    switch (ch) {
    case 8:  // backspace
        if (m_caret != m_anchor) DeleteSelection();
        else if (m_caret > 0) {
            m_edit.erase(static_cast<size_t>(m_caret - 1), 1);
            m_anchor = --m_caret;
        }
        break;
    case 9:  // tab
        return;
    case 13: {  // enter
        std::string line = std::move(m_edit);
        // A moved-from string has no guaranteed content, so it is cleared explicitly.
        m_edit.clear();
        m_history.push_front(line);
        while (static_cast<int32_t>(m_history.size()) > kMaxCommandHistory) m_history.pop_back();
        m_historyCursor = -1;
        m_caret = m_anchor = 0;
        // The echo comes before the runner so that the command's output follows it, and the edit
        // state is already reset should the command call back into the console. AddText has
        // redrawn, hence the plain return.
        AddText("> " + line + "\n");
        if (m_runner) m_runner(line);
        return;
    }
    case 27:  // escape
        m_edit.clear();
        m_caret = m_anchor = 0;
        break;
    default:
        // Control codes and anything typed with Ctrl held are ignored. The limit of 255 keeps each
        // character to one byte, so caret positions are byte indexes.
        if (m_ctrl || ch < 32 || ch > 255) return;
        if (m_caret != m_anchor) DeleteSelection();
        m_edit.insert(m_edit.begin() + m_caret, static_cast<char>(ch));
        m_anchor = ++m_caret;
        break;
    }
    Redraw();
}
