// The scrolling text: its mark-up, line layout, justification and drawing.
#include <gtest/gtest.h>

#include "support/fatal_trap.h"
#include "ui/i3d_figure.h"
#include "ui/scroll_text.h"
#include "ui_test_support.h"

using namespace ui_test;

namespace {

// Every word 10 units wide in every font.
int32_t TenWide(std::string_view, int32_t) { return 10; }

std::vector<SScrollTextItem> Parse(std::string_view text) {
    std::vector<SScrollTextItem> items;
    ParseScrollText(text, TenWide, items);
    return items;
}

} // namespace

TEST(ScrollTextMarkup, ControlRunsBecomeOneItemBeforeTheNextWord) {
    // The literals are split after \x07 because a hex escape takes every hex digit behind it:
    // "\x07C" in one piece would be the single character 0x7C.
    const auto items = Parse("one\n\x07" "C\x10\x20\x30two \x07" "F2three");
    // The newline and the colour token merge into one control item, and the font token makes
    // another: one, control, two, control, three.
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].word, "one");
    EXPECT_EQ(items[1].kind, SScrollTextItem::kControl);
    EXPECT_TRUE(items[1].lineBreak);
    // The first byte after C fills the lowest byte, so 10 20 30 reads back as 0x302010.
    EXPECT_EQ(items[1].color, 0x302010u);
    EXPECT_EQ(items[2].word, "two");
    EXPECT_EQ(items[3].font, 2);
    EXPECT_TRUE(items[3].lineBreak);
    EXPECT_EQ(items[3].color, 0x302010u);
}

TEST(ScrollTextMarkup, AFontChangeAtTheStartBreaksNoLine) {
    const auto items = Parse("\x07" "F2Hello world");
    ASSERT_EQ(items.size(), 3u);
    EXPECT_FALSE(items[0].lineBreak);
    EXPECT_EQ(items[0].font, 2);
    const int32_t heights[3] = {12, 16, 20};
    std::vector<SScrollTextLine> lines;
    // Font 2 takes the second height, 16, and one line of that height is the returned total.
    EXPECT_EQ(LayoutScrollText(items, 500, heights, lines), 16);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].height, 16);
}

TEST(ScrollTextMarkup, AnUnknownSymbolIsFatalAndCutTokensReadNothingBeyondTheText) {
    EXPECT_EQ(testing_support::FatalTextOf([] { Parse("word \x07X more"); }),
              "ScrollText::Incorrect special symbol 'X'");
    // Each text lives in a buffer of exactly its size, so a read past it is caught.
    for (const std::string& cut : {std::string("abc \x07" "C\x10"), std::string("abc \x07" "F"),
                                   std::string("abc \x07")}) {
        // A std::string keeps a null behind its text, which would let a one-byte overrun pass; the
        // vector ends at the cut token's last byte.
        std::vector<char> exact(cut.begin(), cut.end());
        const auto items = Parse(std::string_view(exact.data(), exact.size()));
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].word, "abc");
    }
}

TEST(ScrollTextMarkup, OutsideTextLosesItsMarkUpAndASavedTextKeepsOnlyKnownMarkUp) {
    const struct {
        std::string text, plain, known;
    } kCases[] = {
        {"Osric", "Osric", "Osric"},
        {"Os\x07ric\x07", "Osric", "Osric"},
        {"\x07X\x07\x07" "F1a", "XF1a", "X\x07" "F1a"},
        {"\x07" "C\x01\x02\x03" "b", "C\x01\x02\x03" "b", "\x07" "C\x01\x02\x03" "b"},
    };
    for (const auto& c : kCases) {
        // Plain text loses just the 0x07 bytes, so the letters and colour bytes behind them stay;
        // known mark-up loses a 0x07 only where no known token follows.
        EXPECT_EQ(PlainScrollText(c.text), c.plain) << c.text;
        EXPECT_EQ(KnownScrollMarkup(c.text), c.known) << c.text;
        // Neither reaches the parser's fatal error.
        Parse(PlainScrollText(c.text));
        Parse(KnownScrollMarkup(c.text));
    }
}

TEST(ScrollTextLayout, WordsWrapAtTheWidthAndAWideWordStandsAlone) {
    std::vector<SScrollTextItem> items;
    ParseScrollText("a b c huge d", [](std::string_view w, int32_t) { return w == "huge" ? 500 : 20; }, items);
    const int32_t heights[3] = {12, 15, 20};
    std::vector<SScrollTextLine> lines;
    // Each word takes its width plus a third of the line height (5).
    LayoutScrollText(items, 60, heights, lines);
    std::vector<int32_t> firsts;
    for (const auto& line : lines) firsts.push_back(line.first);
    // With the gap of 5, a and b take 50 of the 60; c would make it 75 and starts a line at item
    // 2. huge needs 505 and still gets a line, at item 3, and d follows at item 4.
    EXPECT_EQ(firsts, (std::vector<int32_t>{0, 2, 3, 4}));
}

TEST(ScrollText, AnEmptyTextHasNoLinesAndRangeZero) {
    UiRig rig;
    ScrollText text(&rig.root, "", 100, 100, 400, 300, 2.0f);
    EXPECT_TRUE(text.GetItems().empty());
    EXPECT_TRUE(text.GetLines().empty());
    EXPECT_EQ(text.GetRange(), 0);
    for (CI3DFigure* figure : text.GetFigures()) EXPECT_FALSE(figure->IsVisible());
}

TEST(ScrollText, ParagraphEndsAndTheLastLineAreNotJustified) {
    UiRig rig;
    std::string paragraph;
    for (int32_t i = 0; i < 30; ++i) paragraph += "word" + std::to_string(i) + " ";
    ScrollText text(&rig.root, paragraph + "\n" + paragraph, 100, 100, 400, 600, 2.0f);
    text.Render(0);
    const auto& lines = text.GetLines();
    const auto& items = text.GetItems();
    ASSERT_GE(lines.size(), 4u);
    const int32_t gap = rig.root.MeasureText("W", 1).cy / 3;
    // Sorted by top, the groups come in line order, which lets k count lines in step with them.
    std::map<int32_t, std::vector<ScrollText::SDrawnWord>> byTop;
    for (const auto& word : text.GetDrawnWords()) byTop[word.top].push_back(word);
    ASSERT_EQ(byTop.size(), lines.size());
    size_t k = 0;
    int32_t plainLines = 0;
    for (const auto& [top, words] : byTop) {
        // One past the last item of line k: the next line's first item, or the end of the list for
        // the last line.
        const size_t end = k + 1 < lines.size() ? size_t(lines[k + 1].first) : items.size();
        // The newline's control item belongs to the line it ends, so it is found at end - 1.
        const bool paragraphEnd = items[end - 1].kind == SScrollTextItem::kControl && items[end - 1].lineBreak;
        const bool plain = paragraphEnd || k + 1 == lines.size();
        plainLines += plain ? 1 : 0;
        if (words.size() >= 2) {
            const auto& a = words[words.size() - 2];
            const int32_t drawnGap = words.back().x - (a.x + rig.root.MeasureText(a.text, 1).cx);
            // Checked both ways: a plain line keeps the natural gap of a third of the font height,
            // a justified one must differ from it.
            EXPECT_EQ(drawnGap == gap, plain) << "line " << k;
        }
        ++k;
    }
    EXPECT_EQ(plainLines, 2);
}

TEST(ScrollText, AppendingShowsTheEndAndColoursCarryAcrossLines) {
    UiRig rig;
    std::string many;
    for (int32_t i = 0; i < 40; ++i) many += "line" + std::to_string(i) + "\n";
    // The colour is set once, and the 40 line breaks after it must pass it on.
    ScrollText text(&rig.root, "\x07" "C\x01\x02\x03start " + many, 100, 100, 400, 200, 2.0f);
    EXPECT_GT(text.GetRange(), 0);
    EXPECT_EQ(text.GetPosition(), 0);
    text.Render(0);
    for (const auto& word : text.GetDrawnWords()) EXPECT_EQ(word.color, 0x030201u) << word.text;
    // Appending moves the position from 0 to the end of the range; drawing from there must reach
    // the new word.
    text.AppendText("tail");
    EXPECT_EQ(text.GetPosition(), text.GetRange());
    text.Render(text.GetPosition());
    ASSERT_FALSE(text.GetDrawnWords().empty());
    EXPECT_EQ(text.GetDrawnWords().back().text, "tail");
    EXPECT_EQ(text.GetDrawnWords().back().color, 0x030201u);
}
