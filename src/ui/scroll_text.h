#pragma once
// A long text with a vertical scroll bar (quest logs, briefings, chat). The
// text carries a small mark-up of control bytes: line feed breaks the line,
// 0x07 "F" d switches to interface font d (and breaks the line, except before
// the first item), 0x07 "C" r g b switches the colour; spaces and tabs
// separate words. The control parses the text once into words and control
// items, lays the words out in lines of its width only when the text or the
// rectangle changes, and redraws its surface only when the scroll position
// changes. Its position counts layout units of text height.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/controls.h"

// One item of a parsed text: a word with its width, or a control item (the
// line-break flag, the font and colour in effect after it).
struct SScrollTextItem {
    enum : int32_t { kControl = 1, kWord = 2 };
    int32_t kind = kWord;
    std::string word;
    int32_t width = 0;
    bool lineBreak = false;
    int32_t font = 1;
    uint32_t color = 0;
};

struct SScrollTextLine {
    int32_t height = 0;
    int32_t first = 0;  // index of its first item
};

// The start of every text: font 1 in this colour.
constexpr uint32_t kScrollTextColor = 0xA7D7E4;

// Measures a word in an interface font (layout units).
using ScrollTextMeasure = std::function<int32_t(std::string_view word, int32_t font)>;

// Parses `text` after the items already there. A 0x07 followed by anything
// but "F" or "C" ends the program ("ScrollText::Incorrect special symbol");
// a mark-up token cut short by the end of the text is dropped.
void ParseScrollText(std::string_view text, const ScrollTextMeasure& measure, std::vector<SScrollTextItem>& items);
// Text that comes from outside the game's own texts (a unit's name from the
// network or a save) with the mark-up byte 0x07 dropped: it can neither
// restyle a scrolling text nor reach the parser's fatal error.
std::string PlainScrollText(std::string_view text);
// A text marked up by this program and read back from outside (a saved
// log): its "F" and "C" mark-ups kept, any other 0x07 dropped.
std::string KnownScrollMarkup(std::string_view text);
// Breaks the items into lines of `width` given the three fonts' line
// heights; answers the total height.
int32_t LayoutScrollText(const std::vector<SScrollTextItem>& items, int32_t width, const int32_t heights[3],
                         std::vector<SScrollTextLine>& lines);

class ScrollText : public CScrollBar {
public:
    enum : int32_t { kLeftAligned = 1, kJustified = 2 };

    ScrollText(CInterface3D* owner, const std::string& text, int32_t left, int32_t top, int32_t right,
               int32_t bottom, float depth);

    void SetText(const std::string& text);
    // Parses after the text there, lays everything out and shows the end.
    void AppendText(const std::string& text);
    void Clear() override { m_items.clear(); }
    void Layout(const platform::Rect& rect) override;
    // Renders the text when the position changed, then the bar's figures.
    bool Draw(CD3DVisualizator* renderer) override;

    int32_t m_alignment = kJustified;

    const std::vector<SScrollTextItem>& GetItems() const { return m_items; }
    const std::vector<SScrollTextLine>& GetLines() const { return m_lines; }
    int32_t GetAreaWidth() const { return m_areaWidth; }
    int32_t GetAreaHeight() const { return m_areaHeight; }
    // The words drawn by the last render: text, layout x and top, font, colour.
    struct SDrawnWord {
        std::string text;
        int32_t x, top, font;
        uint32_t color;
    };
    const std::vector<SDrawnWord>& GetDrawnWords() const { return m_drawn; }
    // Renders at a position (the draw does this on a change).
    void Render(int32_t position);

protected:
    // An arrow's click scrolls by a line of the text's first font.
    int32_t ArrowStep() const override { return std::max(m_heights[1], 1); }

private:
    void LayoutLines();
    int32_t Measure(std::string_view word, int32_t font) const;
    int32_t FontHeight(int32_t font) const;

    int32_t m_areaX = 0, m_areaY = 0, m_areaWidth = 0, m_areaHeight = 0;
    std::vector<SScrollTextItem> m_items;
    std::vector<SScrollTextLine> m_lines;
    int32_t m_heights[3] = {};
    std::vector<SDrawnWord> m_drawn;
};
