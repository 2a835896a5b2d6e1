/*
 * Turns marked-up text into words and style items, breaks them into lines and draws the lines that
 * fit the visible area. ParseScrollText fills m_items, LayoutScrollText derives m_lines from them,
 * and Render walks both for a given scroll position. Lines hold indexes into the item list, so a
 * layout must follow a change of the items before the next render. Font heights feed the line
 * breaking and have to be measured before the first text is set.
 */
#include "ui/scroll_text.h"

#include <algorithm>

#include "core/errors.h"
#include "ui/i3d_surface.h"
#include "ui/interface3d.h"

using platform::Rect;

namespace {

constexpr char kMarkup = 7;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool EndsWord(char c) { return IsBlank(c) || c == kMarkup || c == '\n'; }

} // namespace

std::string PlainScrollText(std::string_view text) {
    std::string plain;
    plain.reserve(text.size());
    for (char c : text)
        if (c != kMarkup) plain += c;
    return plain;
}

// Looks just one byte ahead, so a mark-up cut short by the end of the text is kept here and
// dropped later by the parser.
std::string KnownScrollMarkup(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const bool known = i + 1 < text.size() && (text[i + 1] == 'F' || text[i + 1] == 'C');
        if (text[i] != kMarkup || known) kept += text[i];
    }
    return kept;
}

void ParseScrollText(std::string_view text, const ScrollTextMeasure& measure, std::vector<SScrollTextItem>& items) {
    int32_t font = 1;
    uint32_t color = kScrollTextColor;
    // Carry on in the style the existing items end with.
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        if (it->kind == SScrollTextItem::kControl) {
            font = it->font;
            color = it->color;
            break;
        }
    // Mark-up between two words gathers in one control item, pushed when the next word starts or
    // the text ends. Several line feeds in a row therefore make a single break, not blank lines.
    bool pending = false;
    SScrollTextItem control;
    auto open = [&] {
        if (pending) return;
        pending = true;
        // The item starts with the style in effect, so a control that changes just the colour
        // still carries the right font. Code looking for the style at some point needs no more
        // than the nearest control before it.
        control = SScrollTextItem{SScrollTextItem::kControl, {}, 0, false, font, color};
    };
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        if (IsBlank(text[i])) {
            ++i;
            continue;
        }
        if (text[i] == '\n') {
            open();
            control.lineBreak = true;
            ++i;
            continue;
        }
        if (text[i] == kMarkup) {
            if (i + 1 >= n) break;
            const char symbol = text[i + 1];
            if (symbol == 'F') {
                // The digit must lie inside the text.
                if (i + 2 >= n) break;
                const int32_t d = text[i + 2] - '0';
                open();
                if (d >= 0 && d <= 2) {
                    control.font = d;
                    font = d;
                }
                control.lineBreak = !items.empty();
                i += 3;
            } else if (symbol == 'C') {
                if (i + 4 >= n) break;
                // The casts keep bytes above 127 from being sign-extended into the other channels.
                // Red lands in the low byte: E4 D7 A7 gives 0xA7D7E4, the default colour.
                const uint32_t r = static_cast<uint8_t>(text[i + 2]), g = static_cast<uint8_t>(text[i + 3]),
                               b = static_cast<uint8_t>(text[i + 4]);
                open();
                color = r | (g << 8) | (b << 16);
                control.color = color;
                i += 5;
            } else {
                // This branch does not advance i; the loop relies on the call not returning.
                ReportFatalError("ScrollText::Incorrect special symbol '%c'", symbol);
            }
            continue;
        }
        size_t end = i;
        while (end < n && !EndsWord(text[end])) ++end;
        if (pending) {
            items.push_back(control);
            pending = false;
        }
        SScrollTextItem word;
        word.kind = SScrollTextItem::kWord;
        word.word = std::string(text.substr(i, end - i));
        word.width = measure ? measure(word.word, font) : 0;
        word.font = font;
        word.color = color;
        items.push_back(std::move(word));
        i = end;
    }
    if (pending) items.push_back(control);
}

// Line height comes from the font in effect at the line's start, which changes here at line-break
// controls. A break control belongs to the line it ends, and the next line starts after it.
int32_t LayoutScrollText(const std::vector<SScrollTextItem>& items, int32_t width, const int32_t heights[3],
                         std::vector<SScrollTextLine>& lines) {
    lines.clear();
    int32_t total = 0;
    int32_t font = 1;
    const int32_t count = static_cast<int32_t>(items.size());
    int32_t i = 0;
    while (i < count) {
        SScrollTextLine line{heights[std::clamp(font, 0, 2)], i};
        int32_t x = 0;
        int32_t next = count;
        for (int32_t j = i; j < count; ++j) {
            const SScrollTextItem& item = items[size_t(j)];
            if (item.kind == SScrollTextItem::kControl) {
                if (item.lineBreak) {
                    font = item.font;
                    next = j + 1;
                    break;
                }
                continue;
            }
            // The gap after the word counts too. With width 100 and height 12, words of 40, 40 and
            // 10 bring x to 44, 88 and 102, so the third wraps although it would end at 98.
            x += item.width + line.height / 3;
            // The first item of a line is exempt: a word wider than the line would otherwise start
            // a new line at itself and the outer loop would not end.
            if (x >= width && j != line.first) {
                next = j;
                break;
            }
        }
        total += line.height;
        lines.push_back(line);
        i = next;
    }
    return total;
}

ScrollText::ScrollText(CInterface3D* owner, const std::string& text, int32_t left, int32_t top, int32_t right,
                       int32_t bottom, float depth)
    : CScrollBar(owner, left, top, right, bottom, depth, 0, 20.0f) {
    AddSurface(new CI3DSurface(owner, Rect{left, top, right, bottom},
                               CI3DSurface::kColorKeyed | CI3DSurface::kVisible));
    m_areaWidth = right - left - 14;
    m_areaHeight = bottom - top;
    // Has to run before SetText, whose layout reads these heights.
    for (int32_t f = 0; f < 3; ++f) m_heights[f] = FontHeight(f);
    SetText(text);
}

int32_t ScrollText::Measure(std::string_view word, int32_t font) const {
    return m_interface ? m_interface->MeasureText(std::string(word), font).cx : 0;
}

int32_t ScrollText::FontHeight(int32_t font) const { return m_interface ? m_interface->MeasureText("W", font).cy : 0; }

void ScrollText::SetText(const std::string& text) {
    m_items.clear();
    ParseScrollText(text, [this](std::string_view w, int32_t f) { return Measure(w, f); }, m_items);
    LayoutLines();
    SetPosition(0);
}

void ScrollText::AppendText(const std::string& text) {
    ParseScrollText(text, [this](std::string_view w, int32_t f) { return Measure(w, f); }, m_items);
    LayoutLines();
    // The range must be the new one here, so this follows LayoutLines; the position then shows the
    // end of the added text.
    SetPosition(GetRange());
}

void ScrollText::Layout(const Rect& rect) {
    CScrollBar::Layout(rect);
    if (!GetSurfaces().empty()) GetSurfaces().front()->MoveTo(rect.left, rect.top);
    m_areaX = m_areaY = 0;
    m_areaWidth = rect.right - rect.left - 14;
    m_areaHeight = rect.bottom - rect.top;
    // Word widths do not depend on the rectangle, so the items are kept and just the line breaks
    // are worked out again.
    LayoutLines();
}

void ScrollText::LayoutLines() {
    const int32_t total = LayoutScrollText(m_items, m_areaWidth, m_heights, m_lines);
    // The range is the position at which the last line's bottom meets the area's bottom: 500 units
    // of text in an area of 200 give 300. Text shorter than the area gives a negative value.
    SetRange(total + m_areaY - m_areaHeight);
}

bool ScrollText::Draw(CD3DVisualizator* renderer) {
    int32_t position = 0;
    if (PollPosition(position)) Render(position);
    return DrawOwn(renderer);
}

void ScrollText::Render(int32_t p) {
    m_drawn.clear();
    if (GetSurfaces().empty()) return;
    CI3DSurface& surface = *GetSurfaces().front();
    CI3DSurfaceDC dc(surface);
    if (!dc) return;
    surface.Clear();
    if (m_lines.empty()) return;
    const int32_t lineCount = static_cast<int32_t>(m_lines.size());
    int32_t k = 0, sum = 0;
    for (; k < lineCount; ++k) {
        sum += m_lines[size_t(k)].height;
        // With lines of height 10 and p = 25 the sums 10, 20, 30 stop at the third line, whose top
        // is 20 - 25 = -5. At p = 20 it stops at the second line with top -10, wholly above the
        // area, and the third starts at 0.
        if (sum >= p) break;
    }
    if (k >= lineCount) return;
    int32_t top = p == 0 ? 0 : sum - m_lines[size_t(k)].height - p;
    int32_t font = 1;
    uint32_t color = kScrollTextColor;
    const int32_t firstItem = m_lines[size_t(k)].first;
    // A line that starts with a word inherits its style from the nearest control in the lines
    // above; one that starts with a control sets it in the drawing loop.
    if (m_items[size_t(firstItem)].kind == SScrollTextItem::kWord)
        for (int32_t j = firstItem - 1; j >= 0; --j)
            if (m_items[size_t(j)].kind == SScrollTextItem::kControl) {
                font = m_items[size_t(j)].font;
                color = m_items[size_t(j)].color;
                break;
            }
    const int32_t width = m_areaWidth;
    for (; k < lineCount && top < m_areaY + m_areaHeight; ++k) {
        const SScrollTextLine& line = m_lines[size_t(k)];
        const int32_t end = k + 1 < lineCount ? m_lines[size_t(k + 1)].first : static_cast<int32_t>(m_items.size());
        const int32_t itemCount = end - line.first;
        // Layout gives each line at least one item, so end - 1 stays inside the line.
        const SScrollTextItem& last = m_items[size_t(end - 1)];
        int32_t gap = m_heights[std::clamp(font, 0, 2)] / 3;
        // Lines that end a paragraph or the text keep the natural gap instead of being stretched.
        // The test for fewer than two items also keeps the division below from dividing by zero.
        const bool plain = m_alignment == kLeftAligned ||
                           (last.kind == SScrollTextItem::kControl && last.lineBreak) || itemCount < 2 ||
                           k + 1 == lineCount;
        if (!plain) {
            int32_t words = 0;
            for (int32_t j = line.first; j < end; ++j)
                if (m_items[size_t(j)].kind == SScrollTextItem::kWord) words += m_items[size_t(j)].width;
            // Three words of 40 in a width of 180 leave 60 units for two gaps, so 30 each; a
            // remainder is lost to rounding down.
            gap = (width - words) / (itemCount - 1);
        }
        // Only whole lines are drawn: a line that the area cuts, above or
        // below, is left out rather than shown in half (its mark-up still
        // sets the font and colour of the lines after it).
        const bool whole = top >= m_areaY && (top + line.height <= m_areaY + m_areaHeight || top == m_areaY);
        int32_t x = m_areaX;
        for (int32_t j = line.first; j < end; ++j) {
            const SScrollTextItem& item = m_items[size_t(j)];
            if (item.kind == SScrollTextItem::kControl) {
                font = item.font;
                color = item.color;
                continue;
            }
            // A line taller than the area still counts as whole when it starts exactly at the
            // area's top. Skipped words still advance x.
            if (whole && x < width) {
                surface.DrawText(item.word, Rect{x, top, width, top + line.height}, font, color, 0, true);
                m_drawn.push_back({item.word, x, top, font, color});
            }
            x += item.width + gap;
        }
        top += line.height;
    }
}
