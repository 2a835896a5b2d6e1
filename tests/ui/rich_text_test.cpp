// The rich-text reader, its layout and the scrolling credits surface.
#include <gtest/gtest.h>

#include "core/mapped_resource.h"
#include "support/golden_picture.h"
#include "ui/rich_text.h"
#include "ui_test_support.h"

using namespace ui_test;

namespace {

// Writes a document as one line so that a whole case can be compared as a string: "[c]" or "[l]"
// opens a paragraph, "<...>" opens a run with its style, and "|" ends the paragraph. A centred
// bold word of 12 points gives "[c]<b24>Title|", as sizes are counted in half points.
std::string Flatten(const SRichDocument& document) {
    std::string out;
    for (const SRichParagraph& p : document.paragraphs) {
        out += p.centred ? "[c]" : "[l]";
        for (const SRichRun& run : p.runs) {
            out += "<";
            if (run.style.bold) out += "b";
            if (run.style.italic) out += "i";
            out += std::to_string(run.style.halfPoints);
            // Colour 0 prints nothing, so automatic colour and plain black look the same here. Red
            // is the low byte: \red255 with no green or blue comes out as #0000FF.
            if (run.style.color) {
                char hex[16];
                std::snprintf(hex, sizeof hex, "#%06X", run.style.color);
                out += hex;
            }
            out += ">" + run.text;
        }
        out += "|";
    }
    return out;
}

// Ten pixels a character, 20 high whatever the style.
platform::TextSize FixedMeasure(std::string_view text, const SRichStyle&) {
    // The width comes from the byte count, which is the character count in the single-byte text
    // the reader produces. With such round numbers the positions expected below can be worked out
    // by hand.
    return {int32_t(text.size()) * 10, 20};
}

} // namespace

TEST(RichText, TheSubsetReadsIntoStyledParagraphs) {
    struct Case {
        const char* rtf;
        const char* flat;
    };
    // The blank that ends a control word is swallowed, so "\i0  after" with two blanks keeps one.
    // Leaving a group restores the style from before it, \pard resets the alignment, \plain the
    // character style, and \line starts a new paragraph in the result. A last paragraph without
    // \par still counts, while a closing \par adds no empty one.
    const Case cases[] = {
        {"{\\rtf1 plain\\par}", "[l]<24>plain|"},
        {"{\\rtf1{\\fonttbl{\\f0 Times;}}\\qc\\b Title\\b0\\par\\pard left\\par}", "[c]<b24>Title|[l]<24>left|"},
        {"{\\rtf1\\fs40\\i big {\\b both}\\i0  after}", "[l]<i40>big <bi40>both<40> after|"},
        {"{\\rtf1{\\colortbl;\\red255\\green0\\blue0;}\\cf1 red\\cf0  auto\\par}", "[l]<24#0000FF>red<24> auto|"},
        {"{\\rtf1 a\\{b\\}c\\\\d\\'e9\\~e f}", "[l]<24>a{b}c\\d\xe9 e f|"},
        {"{\\rtf1{\\*\\generator Writer;}kept}", "[l]<24>kept|"},
        {"{\\rtf1 \\plain\\b x\\plain y\\line z}", "[l]<b24>x<24>y|[l]<24>z|"},
    };
    for (const Case& c : cases) {
        SRichDocument document;
        EXPECT_TRUE(ReadRichText(c.rtf, document)) << c.rtf;
        EXPECT_EQ(Flatten(document), c.flat) << c.rtf;
    }
}

// What word processors write, shown as a rich-edit control shows it.
TEST(RichText, WordProcessorConstructsShowAsTheControlShowsThem) {
    // The first field says which rule a case holds and is printed when the case fails, since the
    // markup alone would not tell.
    struct Case {
        const char* what;
        const char* rtf;
        const char* flat;
    };
    const Case cases[] = {
        {"unicode held by the code page replaces one fallback", "{\\rtf1 caf\\u233?, \\u8364\\'80 5}",
         "[l]<24>caf\xe9, \x80 5|"},
        {"negative unicode is the upper half", "{\\rtf1 a\\u-257?b}", "[l]<24>a?b|"},
        {"unicode outside the code page shows its fallback", "{\\rtf1 \\u1046 Zh \\u20013?}",
         "[l]<24>Zh ?|"},
        {"uc2 skips two fallback characters", "{\\rtf1\\uc2 x\\u8212--y}", "[l]<24>x\x97y|"},
        {"uc0 skips none", "{\\rtf1\\uc0 x\\u8220 y\\u8221 z}", "[l]<24>x\x93y\x94z|"},
        {"an escape or a control word is one fallback character", "{\\rtf1\\uc2 \\u8211\\'96\\'2d|\\u8226\\bullet\\b0 .}",
         "[l]<24>\x96|\x95.|"},
        {"uc is scoped by groups", "{\\rtf1{\\uc3 \\u233abc}\\u233de}", "[l]<24>\xe9\xe9" "e|"},
        {"a closing brace ends the fallback", "{\\rtf1\\uc4{\\u8211 x}y}", "[l]<24>\x96y|"},
        {"typographic control words", "{\\rtf1 \\lquote a\\rquote \\ldblquote b\\rdblquote \\bullet\\endash\\emdash}",
         "[l]<24>\x91" "a\x92\x93" "b\x94\x95\x96\x97|"},
        {"special spaces are blanks", "{\\rtf1 a\\enspace b\\emspace c\\qmspace d}", "[l]<24>a b c d|"},
        {"a field shows its result, not its instruction",
         "{\\rtf1 see {\\field{\\*\\fldinst{HYPERLINK \"http://x\"}}{\\fldrslt{\\ul our page}}} now}",
         "[l]<24>see our page now|"},
        {"a field instruction without a star is skipped too", "{\\rtf1{\\field{\\fldinst PAGE}{\\fldrslt 7}}}",
         "[l]<24>7|"},
        {"hidden text is not shown", "{\\rtf1 a{\\v secret}b\\v c\\v0 d\\v e\\plain f}", "[l]<24>abdf|"},
        {"non-breaking hyphen", "{\\rtf1 well\\_known}", "[l]<24>well-known|"},
        {"tab is kept for the layout", "{\\rtf1 a\\tab b}", "[l]<24>a\tb|"},
        {"footnotes are not in the text", "{\\rtf1 word{\\super\\chftn{\\footnote\\pard\\plain note\\par}} on}",
         "[l]<24>word on|"},
    };
    for (const Case& c : cases) {
        SRichDocument document;
        EXPECT_TRUE(ReadRichText(c.rtf, document)) << c.what;
        EXPECT_EQ(Flatten(document), c.flat) << c.what;
    }
    // \deftab sets the tab stops' distance.
    SRichDocument document;
    // 720 twips is the distance when the text has no \deftab.
    ASSERT_TRUE(ReadRichText("{\\rtf1 x}", document));
    EXPECT_EQ(document.tabTwips, 720);
    ASSERT_TRUE(ReadRichText("{\\rtf1\\deftab360 x}", document));
    EXPECT_EQ(document.tabTwips, 360);
}

// Follows the pen through the first line: "ab" ends at 20, the tab moves it to 48, "c" ends at 58,
// and two tabs lead to 96 and 144, where "d" stands.
TEST(RichText, TabsMoveToTheNextStop) {
    SRichDocument document;
    // Stops every 720 twips are every 48 pixels; "ab" is 20 pixels wide.
    ASSERT_TRUE(ReadRichText("{\\rtf1 ab\\tab c\\tab\\tab d\\par\\tab e\\par}", document));
    std::vector<SRichLine> lines;
    // The width is passed in twips and the positions come back in twips, while the measuring
    // function answers in pixels.
    LayoutRichText(document, 400 * kTwipsPerPixel, FixedMeasure, lines);
    ASSERT_EQ(lines.size(), 2u);
    // Tabs leave no piece of their own. They only shift where the next piece starts, so "ab", "c"
    // and "d" are the three.
    ASSERT_EQ(lines[0].pieces.size(), 3u);
    EXPECT_EQ(lines[0].pieces[0].x, 0);
    EXPECT_EQ(lines[0].pieces[1].x, 48 * kTwipsPerPixel);
    EXPECT_EQ(lines[0].pieces[1].text, "c");
    // From 58 pixels: the stop at 96, then 144.
    EXPECT_EQ(lines[0].pieces[2].x, 144 * kTwipsPerPixel);
    ASSERT_EQ(lines[1].pieces.size(), 1u);
    EXPECT_EQ(lines[1].pieces[0].x, 48 * kTwipsPerPixel);
    // Every tab counts as one character.
    EXPECT_EQ(lines[0].end, 7 + 1);
    // Line ends are counted from the start of the document, not of the line. The count takes in
    // the paragraph's end, which is the 1 added above.
    EXPECT_EQ(document.length, lines[1].end);

    // A tab whose stop lies past the right edge starts a new line.
    ASSERT_TRUE(ReadRichText("{\\rtf1 abcdefgh\\tab z}", document));
    // "abcdefgh" ends at 80 pixels and the next stop, 96, is past the width of 90. The tab goes
    // down with "z" and there leads from 0 to the first stop, 48. The vector still held two lines
    // from before, so a size of two also shows that the layout replaces its contents.
    LayoutRichText(document, 90 * kTwipsPerPixel, FixedMeasure, lines);
    ASSERT_EQ(lines.size(), 2u);
    ASSERT_EQ(lines[1].pieces.size(), 1u);
    EXPECT_EQ(lines[1].pieces[0].x, 48 * kTwipsPerPixel);
}

// A missing \rtf header is what makes the reader answer false here. Damage after the header is
// read as far as it goes and still answers true; what text comes out of it is not checked.
TEST(RichText, BrokenInputIsReadToItsEndWithoutHarm) {
    SRichDocument document;
    EXPECT_FALSE(ReadRichText("plain text", document));
    EXPECT_TRUE(document.paragraphs.empty());
    // Cut escapes, unbalanced and deep groups, huge numbers.
    for (const std::string& text :
         {std::string("{\\rtf1 a\\'e"), std::string("{\\rtf1 }}}}} b"), std::string("{\\rtf1 \\fs999999999999 x\\"),
          std::string("{\\rtf1 ") + std::string(500, '{') + "deep" + std::string(10, '}')}) {
        // The copy has exactly the text's length and no terminating zero, unlike a std::string. A
        // read past the end therefore leaves the allocation, where a memory checker can notice it.
        std::vector<char> exact(text.begin(), text.end());
        EXPECT_TRUE(ReadRichText(std::string_view(exact.data(), exact.size()), document)) << text;
    }
}

TEST(RichText, LayoutWrapsWordsAndCentresLines) {
    SRichDocument document;
    // The first \par ends the centred paragraph, \pard goes back to left alignment, and the second
    // \par ends an empty paragraph. That gives two wrapped lines, an empty one and "four".
    ASSERT_TRUE(ReadRichText("{\\rtf1\\qc one two three\\par\\pard\\par four}", document));
    std::vector<SRichLine> lines;
    // 100 pixels wide: "one two " is 80 pixels, "three" goes on.
    const int32_t total = LayoutRichText(document, 100 * kTwipsPerPixel, FixedMeasure, lines);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(total, 4 * 20 * kTwipsPerPixel);
    // Each word is a piece of its own, with the blank after it. That blank counts when centring:
    // (100 - 80) / 2 = 10, where 70 pixels without it would give 15. "three" is 50 wide and starts
    // at 25.
    EXPECT_EQ(lines[0].pieces.size(), 2u);
    EXPECT_EQ(lines[0].pieces[0].x, 10 * kTwipsPerPixel);
    EXPECT_EQ(lines[1].pieces[0].text, "three");
    EXPECT_EQ(lines[1].pieces[0].x, 25 * kTwipsPerPixel);
    // An empty paragraph has no pieces but keeps its height, without which the total would be 60
    // pixels instead of 80.
    EXPECT_TRUE(lines[2].pieces.empty());
    EXPECT_EQ(lines[3].pieces[0].x, 0);
    EXPECT_EQ(lines[3].end, document.length);
}

TEST(RichEdit, CreditsScrolledFromBelowStopAPageAnd1000TwipsAfterTheirEnd) {
    UiRig rig;
    CRichEdit credits(&rig.root, platform::Rect{100, 100, 500, 300});
    std::string rtf = "{\\rtf1\\qc\\b Credits\\b0\\par\n";
    // The line breaks in the source are not text, so a paragraph ends at \par alone. Sixty names
    // make the text long enough for the length check below.
    for (int32_t i = 0; i < 60; ++i) rtf += "Name " + std::to_string(i) + "\\par\n";
    rtf += "}";
    ASSERT_TRUE(credits.LoadText(rtf));
    ASSERT_FALSE(credits.GetLines().empty());
    // Longer than a page and the look-ahead, so its end comes into view while scrolling.
    ASSERT_GT(credits.GetLines().back().top, credits.GetPageHeight() + CRichEdit::kLookAhead);
    // The rectangle is 300 - 100 = 200 pixels high, which is the page. As the last line starts
    // beyond a page plus the look-ahead, the scroll position at which the end is found must be
    // above zero, so 0 can stand for "not found yet" in the loop.
    const int32_t page = credits.GetPageHeight();
    EXPECT_EQ(page, 200 * kTwipsPerPixel);
    rig.host.worldTime = 10.0f;
    credits.StartScroll(50.0f, true);
    // Scrolling from below starts a full page before the text, so the view is empty at first.
    EXPECT_EQ(credits.GetScrollY(), -page);
    // lastScroll is read before Update and so ends up as the position just before the step that
    // stopped the scroll. mark keeps the first end mark seen. The limit on steps ends the loop if
    // the speed never drops to zero.
    int32_t mark = 0, lastScroll = 0, steps = 0;
    while (credits.GetSpeed() != 0.0f && steps < 10000) {
        rig.host.worldTime += 1.0f;
        lastScroll = credits.GetScrollY();
        credits.Update();
        if (credits.GetEndMark() >= 1 && mark == 0) mark = credits.GetEndMark();
        ++steps;
    }
    // Tells a real stop from a loop that ran out of steps; the checks below mean something only
    // after a stop.
    ASSERT_EQ(credits.GetSpeed(), 0.0f);
    ASSERT_GT(mark, 0);
    // The mark is where the end first came into the formatted range.
    const SRichLine& last = credits.GetLines().back();
    // World time grows by 1 per turn, so a speed of 50 moves the text 50 twips. The end must lie
    // inside the formatted range at the mark and still outside it 50 twips earlier, which pins the
    // mark to one step.
    EXPECT_LE(last.top + last.height, int64_t{mark} + page + CRichEdit::kLookAhead);
    EXPECT_GT(last.top + last.height, int64_t{mark} - 50 + page + CRichEdit::kLookAhead);
    // It stopped at the first step past the mark plus a page and the look-ahead.
    EXPECT_GT(credits.GetScrollY(), mark + page + CRichEdit::kLookAhead);
    // One step earlier the limit was not yet passed, so the scroll did not run on for longer than
    // it had to.
    EXPECT_LE(lastScroll, mark + page + CRichEdit::kLookAhead);
}

TEST(RichEdit, TheDemoCreditsLoadFromTheirPack) {
    UiRig rig;
    CMappedResource texts;
    ASSERT_NE(texts.OpenResource(DM_DEMO_DATA_DIR "/res/outro.res"), 0);
    CRichEdit credits(&rig.root, platform::Rect{100, 50, 700, 550});
    // An entry that is not in the pack makes the load fail and leaves no text, and the same
    // surface can still load a real entry afterwards.
    EXPECT_FALSE(credits.LoadEntry(texts, "no such entry"));
    EXPECT_EQ(credits.GetTextLength(), 0);
    ASSERT_TRUE(credits.LoadEntry(texts, "credits.rtf"));
    EXPECT_GT(credits.GetLines().size(), 10u);
    // The title is centred, bold and in the first colour of the table.
    const SRichLine& title = credits.GetLines().front();
    ASSERT_FALSE(title.pieces.empty());
    // A left-aligned line would start at 0, so an offset above zero shows the centring.
    EXPECT_GT(title.pieces.front().x, 0);
    EXPECT_TRUE(title.pieces.front().style.bold);
    // Red is the low byte here too: 0x31B3FF is red FF, green B3, blue 31.
    EXPECT_EQ(title.pieces.front().style.color, 0x31B3FFu);
    // It fits the view, so its end mark comes once it has scrolled a twip.
    EXPECT_EQ(credits.GetFirstNotDrawn(), credits.GetTextLength());
}

// The demo credits page as the surface holds it: its dashes, curly quotes,
// bullet and tabs drawn, its hidden note left out. The key colour, which the
// screen shows the world through, is drawn as the credits' dark backdrop.
TEST(RichEdit, TheDemoCreditsAsInTheReference) {
    constexpr int32_t kWidth = 400;
    constexpr int32_t kHeight = 460;
    UiRig rig;
    CMappedResource texts;
    ASSERT_NE(texts.OpenResource(DM_DEMO_DATA_DIR "/res/outro.res"), 0);
    CRichEdit credits(&rig.root, platform::Rect{0, 0, kWidth, kHeight});
    ASSERT_TRUE(credits.LoadEntry(texts, "credits.rtf"));
    // The loop below reads pixels over exactly this size, and the reference picture has it too.
    ASSERT_EQ(credits.GetWidth(), kWidth);
    ASSERT_EQ(credits.GetHeight(), kHeight);
    // The whole page fits.
    EXPECT_EQ(credits.GetFirstNotDrawn(), credits.GetTextLength());
    // Pieces are joined without a separator. The blanks between words belong to the pieces, so a
    // phrase can be found although it is spread over several of them.
    std::string shown;
    for (const SRichLine& line : credits.GetLines())
        for (const SRichLine::SPiece& piece : line.pieces) shown += piece.text;
    // \x96 is the dash and \x93 and \x94 are the curly quotes in the Windows code page. "draft" is
    // looked for as a word of the hidden note, which must not reach the layout.
    EXPECT_NE(shown.find("Hollowmere \x96 Fenbridge \x96 Reedmarsh"), std::string::npos);
    EXPECT_NE(shown.find("\x93Thank you for playing.\x94"), std::string::npos);
    EXPECT_EQ(shown.find("draft"), std::string::npos);

    std::vector<uint8_t> picture;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            // A pixel has red in its high byte, the reverse of a style's colour. The picture is
            // built as red, green, blue, row by row, three bytes a pixel.
            uint32_t rgb = credits.GetPixel(x, y);
            // Replaced before the comparison, so the reference holds the backdrop and not the key
            // colour.
            if (rgb == CRichEdit::kKeyColor) rgb = 0x203850;
            picture.push_back(static_cast<uint8_t>(rgb >> 16));
            picture.push_back(static_cast<uint8_t>(rgb >> 8));
            picture.push_back(static_cast<uint8_t>(rgb));
        }
    testing_support::ExpectPictureMatchesReference(picture, kWidth, kHeight,
                                                   DM_REFDATA_DIR "/interface/credits_text_400x460.ppm",
                                                   "credits_text");
}
