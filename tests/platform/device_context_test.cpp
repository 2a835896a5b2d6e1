/*
 * Tests how DeviceContext draws and measures text and fills rectangles, using plain memory as the
 * target. TestSurface supplies the pixels; a test draws through a context built on its view, then
 * finds the bounds of the changed pixels with InkBox and compares them with sizes asked from the
 * same font. Expected positions therefore follow the font's metrics and not fixed pixel numbers.
 * Tests that only measure use DT_CALCRECT and need no target. A context holds its selected font by
 * pointer, so the font has to outlive its use there.
 */
#include "platform/device_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

using namespace platform;

namespace {

// Neither 0x00 nor 0xFF, so a stray write of black or white shows.
constexpr uint8_t kPadding = 0xAB;

// Pixel memory with a few spare bytes at the end of every row, which drawing
// must never touch.
struct TestSurface {
    std::vector<uint8_t> mem;
    // Points into mem, so a copy of the object would still look at the original's pixels.
    SurfaceView view;
    int32_t rowBytes = 0;

    TestSurface(int32_t w, int32_t h, const PixelFormat& fmt, uint32_t fill = 0) {
        rowBytes = w * static_cast<int32_t>(fmt.BytesPerPixel());
        // A row of 200 pixels at 2 bytes has 400 pixel bytes and a pitch of 408.
        int32_t pitch = rowBytes + 8;
        // Fills the pixels with the padding value too; the loop below then overwrites them and
        // leaves only the spare bytes.
        mem.assign(static_cast<size_t>(pitch) * h, kPadding);
        view = {mem.data(), w, h, pitch, fmt};
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) view.SetPixel(x, y, fill);
    }

    uint32_t At(int32_t x, int32_t y) const { return view.GetPixel(x, y); }

    // The smallest rectangle holding every pixel that is not `background`
    // (empty when there is none).
    Rect InkBox(uint32_t background) const {
        // Starts inside out so that the first inked pixel sets all four sides, and stays empty if
        // there is none. Right and bottom are exclusive: a single pixel at (3, 4) gives {3, 4, 4,
        // 5}.
        Rect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        for (int32_t y = 0; y < view.height; ++y) {
            for (int32_t x = 0; x < view.width; ++x) {
                if (At(x, y) == background) continue;
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x + 1);
                box.bottom = std::max(box.bottom, y + 1);
            }
        }
        return box.IsEmpty() ? Rect{} : box;
    }

    // The spare bytes sit between the end of one row and the start of the next, so a row that runs
    // over is caught here first.
    bool PaddingIntact() const {
        for (int32_t y = 0; y < view.height; ++y)
            for (int32_t i = rowBytes; i < view.pitch; ++i)
                if (view.Row(y)[i] != kPadding) return false;
        return true;
    }
};

// Shared edges count as inside. Only edges are compared, so an empty inner rectangle at the origin
// can fail; callers test for empty ink separately.
bool Contains(const Rect& outer, const Rect& inner) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

Font MakeFont(const char* face, int32_t height) {
    Font font;
    std::string error;
    // A failure is recorded along with the font's error text, but the font is returned all the
    // same and the test carries on.
    EXPECT_TRUE(font.Create({face, height, FW_NORMAL, false}, &error)) << error;
    return font;
}

} // namespace

TEST(DeviceContext, StartsWithGdiDefaultsAndAnswersPreviousValues) {
    DeviceContext dc;
    EXPECT_EQ(dc.GetTextColor(), 0u);
    EXPECT_EQ(dc.GetBkColor(), 0xFFFFFFu);
    EXPECT_EQ(dc.GetBkMode(), OPAQUE);
    // RGB puts red in the lowest byte, so (1, 2, 3) reads back as 0x030201. Each setter answers
    // the value it replaces.
    EXPECT_EQ(dc.SetTextColor(RGB(1, 2, 3)), 0u);
    EXPECT_EQ(dc.GetTextColor(), 0x030201u);
    EXPECT_EQ(dc.SetBkMode(TRANSPARENT), OPAQUE);
    EXPECT_EQ(dc.SetBkMode(7), TRANSPARENT);  // not a mode: ignored
    EXPECT_EQ(dc.GetBkMode(), TRANSPARENT);
    Font font = MakeFont("Arial", -12);
    EXPECT_EQ(dc.SelectFont(&font), nullptr);
    EXPECT_EQ(dc.SelectFont(nullptr), &font);
    // The conversion swaps red and blue, 0x563412 becoming 0x123456, and makes the alpha opaque.
    EXPECT_EQ(ColorRefToArgb(RGB(0x12, 0x34, 0x56)), 0xFF123456u);
}

TEST(DeviceContext, HelloStaysInsideItsExtent) {
    struct Case {
        PixelFormat format;
        const char* face;
    } cases[] = {
        {formats::kRGB565, "Times New Roman"},
        {formats::kRGB565, "Courier New"},
        {formats::kXRGB8888, "Arial"},
        {formats::kRGB555, "Times New Roman"},  // through the pixel format
        {formats::kARGB8888, "Courier New"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.face);
        Font font = MakeFont(c.face, -27);
        TestSurface s(200, 80, c.format);
        DeviceContext dc(s.view);
        dc.SelectFont(&font);
        dc.SetTextColor(RGB(255, 255, 255));
        dc.SetBkMode(TRANSPARENT);
        Rect rect{7, 5, 190, 70};
        TextSize extent = dc.GetTextExtent("Hello");
        EXPECT_EQ(dc.DrawText("Hello", rect, DT_LEFT | DT_TOP), extent.cy);
        Rect ink = s.InkBox(0);
        EXPECT_FALSE(ink.IsEmpty());
        EXPECT_TRUE(Contains({7, 5, 7 + extent.cx, 5 + extent.cy}, ink))
            << ink.left << "," << ink.top << "-" << ink.right << "," << ink.bottom;
        // Stems are solid white, their edges shades between.
        // Text keeps the alpha bits it finds (0 here).
        uint32_t white = PackColor(c.format, 0xFFFFFFFF) & ~c.format.aMask;
        bool solid = false, shaded = false;
        for (int32_t y = ink.top; y < ink.bottom; ++y) {
            for (int32_t x = ink.left; x < ink.right; ++x) {
                uint32_t p = s.At(x, y);
                solid |= p == white;
                // The text is white on black, so red alone tells the coverage. The limits leave
                // out pixels that are nearly black or nearly white.
                uint32_t r = (UnpackColor(c.format, p) >> 16) & 0xFF;
                shaded |= r > 0x20 && r < 0xE0;
            }
        }
        EXPECT_TRUE(solid);
        EXPECT_TRUE(shaded);
        EXPECT_TRUE(s.PaddingIntact());
        EXPECT_EQ(rect, (Rect{7, 5, 190, 70}));  // only DT_CALCRECT changes it
    }
}

TEST(DeviceContext, ColourIsReadAsBlueGreenRed) {
    for (const PixelFormat& format : {formats::kRGB565, formats::kXRGB8888}) {
        Font font = MakeFont("Arial", -48);
        TestSurface s(60, 60, format);
        DeviceContext dc(s.view);
        dc.SelectFont(&font);
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextColor(0x0000FF);  // GDI red
        Rect rect{0, 0, 60, 60};
        dc.DrawText("I", rect, 0);
        bool exactRed = false;
        for (int32_t y = 0; y < 60; ++y) {
            for (int32_t x = 0; x < 60; ++x) {
                uint32_t argb = UnpackColor(format, s.At(x, y));
                EXPECT_EQ(argb & 0x00FFFF, 0u) << x << "," << y;  // no green or blue anywhere
                exactRed |= s.At(x, y) == PackColor(format, 0xFFFF0000);
            }
        }
        EXPECT_TRUE(exactRed);
    }
}

TEST(DeviceContext, CentredInkIsCentred) {
    // The advance box is what is centred, so texts whose first and last
    // glyphs have unequal side bearings (a trailing colon) sit a little off.
    Font font = MakeFont("Times New Roman", -20);
    for (const char* text : {"Hello", "WWW", "o", "Duskmoor"}) {
        // An even and an odd width: the centres are 150 and 150.5, and the tolerance of one pixel
        // absorbs the rounding.
        for (int32_t width : {300, 301}) {
            TestSurface s(width, 40, formats::kRGB565);
            DeviceContext dc(s.view);
            dc.SelectFont(&font);
            dc.SetTextColor(0xFFFFFF);
            dc.SetBkMode(TRANSPARENT);
            Rect rect{0, 0, width, 40};
            dc.DrawText(text, rect, DT_CENTER | DT_SINGLELINE);
            Rect ink = s.InkBox(0);
            // With the right edge exclusive this is the true middle: columns 140 to 159 give (140
            // + 160) / 2 = 150.
            double inkCentre = (ink.left + ink.right) / 2.0;
            EXPECT_NEAR(inkCentre, width / 2.0, 1.0) << text << " in " << width;
        }
    }
}

TEST(DeviceContext, RightAndVerticalAlignment) {
    Font font = MakeFont("Arial", -16);
    const int32_t h = font.GetMetrics().height;
    // The answer runs from the rectangle's top to the line's bottom, so moving the line down
    // raises it. With h = 18, DT_VCENTER starts the line at 41 and answers 59, and DT_BOTTOM
    // starts it at 82 and answers 100.
    struct Case {
        uint32_t format;
        int32_t answer;     // DrawText's result for a rectangle 100 high
        int32_t lineTop;    // where the line's cell starts
    } cases[] = {
        {DT_SINGLELINE, h, 0},
        {DT_SINGLELINE | DT_VCENTER, (100 - h) / 2 + h, (100 - h) / 2},
        {DT_SINGLELINE | DT_BOTTOM, 100, 100 - h},
        {DT_VCENTER, h, 0},  // vertical placement needs a single line
        {DT_BOTTOM | DT_WORDBREAK, h, 0},
    };
    for (const auto& c : cases) {
        TestSurface s(120, 100, formats::kXRGB8888);
        DeviceContext dc(s.view);
        dc.SelectFont(&font);
        dc.SetTextColor(0xFFFFFF);
        dc.SetBkMode(TRANSPARENT);
        Rect rect{0, 0, 120, 100};
        // The H rises and the g descends, so ink shows on both sides of the baseline and a
        // misplaced line leaves its cell.
        EXPECT_EQ(dc.DrawText("Hxg", rect, c.format | DT_RIGHT), c.answer) << c.format;
        Rect ink = s.InkBox(0);
        EXPECT_TRUE(Contains({0, c.lineTop, 120, c.lineTop + h}, ink)) << c.format;
        EXPECT_LE(ink.right, 120);
        // The last glyph may end a little before its advance does, hence three pixels of slack.
        EXPECT_GE(ink.right, 120 - 3);
    }
}

TEST(DeviceContext, WordBreakWrapsIntoLines) {
    Font font = MakeFont("Times New Roman", -20);
    const int32_t h = font.GetMetrics().height;
    const int32_t both = font.GetTextExtent("aaa bbb").cx;
    const int32_t word = font.GetTextExtent("aaa").cx;
    // The first width is one pixel short of both words. The second is too narrow even for "aaa",
    // which is not split but overhangs, so both widths give two lines.
    for (int32_t width : {both - 1, word - 3}) {
        // Room for a third line, so that an unwanted one would leave ink to find.
        TestSurface s(both + 20, 3 * h, formats::kRGB565);
        DeviceContext dc(s.view);
        dc.SelectFont(&font);
        dc.SetTextColor(0xFFFFFF);
        dc.SetBkMode(TRANSPARENT);
        Rect rect{0, 0, width, 3 * h};
        EXPECT_EQ(dc.DrawText("aaa bbb", rect, DT_WORDBREAK | DT_LEFT), 2 * h) << width;
        // Ink on both lines, none on a third.
        Rect line1 = s.InkBox(0);
        // The box holds the ink of both lines together: its top must lie in the first and its
        // bottom in the second.
        EXPECT_LT(line1.top, h);
        EXPECT_GT(line1.bottom, h);
        EXPECT_LE(line1.bottom, 2 * h);
        // Measuring gives the same height and the widest line.
        Rect calc{0, 0, width, 0};
        EXPECT_EQ(dc.DrawText("aaa bbb", calc, DT_WORDBREAK | DT_CALCRECT), 2 * h);
        // The right edge becomes the widest line, not the width asked for. At word - 3 the
        // rectangle therefore grows.
        EXPECT_EQ(calc, (Rect{0, 0, std::max(word, font.GetTextExtent("bbb").cx), 2 * h}));
    }
    // A line exactly as wide as the rectangle still fits, so nothing wraps.
    Rect wide{0, 0, both, 0};
    DeviceContext dc;
    dc.SelectFont(&font);
    EXPECT_EQ(dc.DrawText("aaa bbb", wide, DT_WORDBREAK | DT_CALCRECT), h);
}

TEST(DeviceContext, LineBreaksAndMeasuring) {
    Font font = MakeFont("Courier New", -12);
    const int32_t h = font.GetMetrics().height;
    // The face is monospaced, which lets the table give widths in characters.
    const int32_t ch = font.GetAdvance('x');
    // "one two three" at 7 characters breaks into "one two" and "three", widest 7; at 6 each word
    // gets its own line, widest 5. A carriage return with its line feed is one break, and a line
    // feed at the very end adds no line.
    struct Case {
        const char* text;
        uint32_t format;
        int32_t width;  // rectangle width in characters
        int32_t lines;
        int32_t widest;  // in characters
    } cases[] = {
        {"x", 0, 10, 1, 1},
        {"xx\nx", 0, 10, 2, 2},
        {"x\r\nxxx", 0, 10, 2, 3},
        {"x\rx", 0, 10, 2, 1},
        {"x\n\nx", 0, 10, 3, 1},
        {"xxx\n", 0, 10, 1, 3},
        {"xx\nx", DT_SINGLELINE, 10, 1, 3},  // the line feed is drawn as nothing
        {"one two three", DT_WORDBREAK, 7, 2, 7},
        {"one two three", DT_WORDBREAK, 6, 3, 5},
        {"one two three", 0, 6, 1, 13},  // no wrapping without DT_WORDBREAK
        {"  lead", DT_WORDBREAK, 10, 1, 6},  // leading blanks stay
        {"abcdefghij k", DT_WORDBREAK, 4, 2, 10},  // an over-wide word stands alone
        {"k abcdefghij", DT_WORDBREAK, 4, 2, 10},
        {"one   ", DT_WORDBREAK, 3, 1, 3},  // blanks at a break are dropped
    };
    DeviceContext dc;  // measuring needs no surface
    dc.SelectFont(&font);
    for (const auto& c : cases) {
        // Starts at (5, 5) to show that measuring keeps left and top and moves only right and
        // bottom, here inwards from 500.
        Rect rect{5, 5, 5 + c.width * ch, 500};
        EXPECT_EQ(dc.DrawText(c.text, rect, c.format | DT_CALCRECT), c.lines * h) << c.text;
        EXPECT_EQ(rect, (Rect{5, 5, 5 + c.widest * ch, 5 + c.lines * h})) << c.text;
    }
}

TEST(DeviceContext, PrefixCharacters) {
    Font font = MakeFont("Arial", -16);
    DeviceContext dc;
    dc.SelectFont(&font);
    // GetTextExtent takes ampersands literally, so the width of `shown` is what DrawText must
    // reach after turning a doubled ampersand into one and dropping a single one.
    struct Case {
        const char* text;
        uint32_t format;
        const char* shown;
    } cases[] = {
        {"a&&b", 0, "a&b"},
        {"a&&b", DT_NOPREFIX, "a&&b"},
        {"&File", 0, "File"},
        {"x&", 0, "x"},
        {"R&D", DT_NOPREFIX, "R&D"},
    };
    for (const auto& c : cases) {
        Rect rect{0, 0, 500, 0};
        dc.DrawText(c.text, rect, c.format | DT_SINGLELINE | DT_CALCRECT);
        EXPECT_EQ(rect.right, font.GetTextExtent(c.shown).cx) << c.text;
    }
    // "&W" underlines the W below its baseline.
    Rect plain, marked;
    for (auto [text, box] : {std::pair{"W", &plain}, std::pair{"&W", &marked}}) {
        TestSurface s(60, 40, formats::kXRGB8888);
        // The font stays selected between passes, but the target dies with its surface at the end
        // of each, so it must be set again before drawing.
        dc.SetTarget(s.view);
        dc.SetTextColor(0xFFFFFF);
        dc.SetBkMode(TRANSPARENT);
        Rect rect{0, 0, 60, 40};
        dc.DrawText(text, rect, 0);
        *box = s.InkBox(0);
    }
    EXPECT_GT(marked.bottom, plain.bottom);
    // The underline has to stay inside the font's cell, which begins at row 0 here.
    EXPECT_LE(marked.bottom, font.GetMetrics().height);
}

TEST(DeviceContext, TransparentBackgroundLeavesGapsUntouched) {
    Font font = MakeFont("Times New Roman", -24);
    const uint32_t backdrop = 0x00336699;
    // Where ink lands: white text on black, where even the faintest coverage shows.
    TestSurface mask(160, 40, formats::kXRGB8888);
    TestSurface s(160, 40, formats::kXRGB8888, backdrop);
    // Both surfaces get the same text, font and rectangle, so a black pixel in the mask marks one
    // the text must not have touched in the other.
    for (TestSurface* t : {&mask, &s}) {
        DeviceContext dc(t->view);
        dc.SelectFont(&font);
        dc.SetTextColor(0xFFFFFF);
        dc.SetBkMode(TRANSPARENT);
        Rect rect{4, 4, 160, 40};
        dc.DrawText("l i l", rect, 0);
    }
    TextSize extent = font.GetTextExtent("l i l");
    int gaps = 0;
    for (int32_t y = 0; y < 40; ++y) {
        for (int32_t x = 0; x < 160; ++x) {
            if (mask.At(x, y) != 0) continue;
            EXPECT_EQ(s.At(x, y), backdrop) << x << "," << y;
            // Counts untouched pixels inside the text's own box only; the margin around it would
            // prove nothing about the gaps between letters.
            gaps += Contains({4, 4, 4 + extent.cx, 4 + extent.cy}, {x, y, x + 1, y + 1});
        }
    }
    // The letters are thin, so more than half of the box should be gap. This also keeps the
    // comparison above from passing without having checked the inside.
    EXPECT_GT(gaps, extent.cx * extent.cy / 2);
}

TEST(DeviceContext, OpaqueBackgroundFillsTheTextRectangle) {
    Font font = MakeFont("Times New Roman", -24);
    for (const PixelFormat& format : {formats::kRGB565, formats::kXRGB8888}) {
        const uint32_t blue = PackColor(format, 0xFF0000FF);
        TestSurface s(200, 80, format);
        DeviceContext dc(s.view);
        dc.SelectFont(&font);
        dc.SetTextColor(0xFFFFFF);
        // The same blue as above in the other byte order: 0xFF0000 as a GDI colour, 0x0000FF in
        // ARGB.
        dc.SetBkColor(RGB(0, 0, 255));
        dc.SetBkMode(OPAQUE);
        Rect rect{0, 10, 200, 80};
        dc.DrawText("l i\nl", rect, DT_CENTER);
        const int32_t h = font.GetMetrics().height;
        struct Line {
            const char* text;
            int32_t top;
        } lines[] = {{"l i", 10}, {"l", 10 + h}};
        int32_t bluePixels = 0;
        for (const auto& line : lines) {
            int32_t w = font.GetTextExtent(line.text).cx;
            // Every line is centred by its own width. With w = 21 the cell runs from 89 to 110,
            // the odd pixel going to the right.
            Rect cell{(200 - w) / 2, line.top, (200 - w) / 2 + w, line.top + h};
            for (int32_t y = cell.top; y < cell.bottom; ++y) {
                for (int32_t x = cell.left; x < cell.right; ++x) {
                    // Inside the cell a pixel is background, text or a blend of the two; black
                    // would be a hole in the fill.
                    EXPECT_NE(s.At(x, y), 0u) << x << "," << y;
                    bluePixels += s.At(x, y) == blue;
                }
            }
            // Nothing beside the line's cell.
            EXPECT_EQ(s.At(cell.left - 1, line.top), 0u);
            EXPECT_EQ(s.At(cell.right, line.top), 0u);
        }
        EXPECT_GT(bluePixels, 0);
        EXPECT_EQ(s.At(100, 10 + 2 * h), 0u);  // below the last line
        EXPECT_EQ(s.At(100, 9), 0u);
    }
}

TEST(DeviceContext, ClipsToRectangleAndSurface) {
    Font font = MakeFont("Arial", -30);
    // `allowed` is where ink may land: the rectangle cut to the 100 by 60 surface, or, with
    // DT_NOCLIP, everything from its top left corner to the surface's edges.
    struct Case {
        Rect rect;
        uint32_t format;
        Rect allowed;
    } cases[] = {
        {{10, 10, 40, 25}, 0, {10, 10, 40, 25}},
        {{10, 10, 40, 25}, DT_NOCLIP, {10, 10, 100, 60}},
        {{-50, -10, 200, 100}, 0, {0, 0, 100, 60}},       // starts off the surface
        {{80, 40, 300, 300}, DT_NOCLIP, {80, 40, 100, 60}},  // runs off the surface
        {{10, 10, 10, 50}, 0, {}},                         // empty rectangle: nothing
    };
    for (const auto& c : cases) {
        TestSurface s(100, 60, formats::kRGB565);
        DeviceContext dc(s.view);
        dc.SelectFont(&font);
        dc.SetTextColor(0xFFFFFF);
        // An opaque background counts as ink too, so the fill is held to the clip as well as the
        // glyphs.
        dc.SetBkMode(OPAQUE);
        dc.SetBkColor(0x808080);
        Rect rect = c.rect;
        dc.DrawText("Wide words", rect, c.format);
        Rect ink = s.InkBox(0);
        if (c.allowed.IsEmpty()) {
            EXPECT_TRUE(ink.IsEmpty());
        } else {
            EXPECT_FALSE(ink.IsEmpty());
            EXPECT_TRUE(Contains(c.allowed, ink)) << ink.left << "," << ink.top << "-" << ink.right << ","
                                                  << ink.bottom;
        }
        // Holds for the one DT_NOCLIP case that ends at 40, where the text must really spill over
        // and not merely be allowed to.
        if ((c.format & DT_NOCLIP) && c.rect.right < 100) {
            EXPECT_GT(ink.right, c.rect.right);
        }
        EXPECT_TRUE(s.PaddingIntact());
    }
}

TEST(DeviceContext, NothingToDrawAnswersZero) {
    Font font = MakeFont("Arial", -16);
    TestSurface s(50, 20, formats::kRGB565);
    DeviceContext dc(s.view);
    Rect rect{0, 0, 50, 20};
    EXPECT_EQ(dc.DrawText("abc", rect, 0), 0);  // no font
    dc.SelectFont(&font);
    EXPECT_EQ(dc.DrawText("", rect, 0), 0);
    // An empty text has no width but the line's height, as a text-extent
    // query answers: the line step of a text that ends in a line feed.
    EXPECT_EQ(dc.GetTextExtent(""), (TextSize{0, dc.GetTextExtent("abc").cy}));
    // A font that was never created behaves like no font: nothing is drawn and no metrics are
    // given.
    Font unmade;
    dc.SelectFont(&unmade);
    EXPECT_EQ(dc.DrawText("abc", rect, 0), 0);
    TextMetrics tm;
    EXPECT_FALSE(dc.GetTextMetrics(tm));
    // One look covers the draws above, as they share this surface.
    EXPECT_TRUE(s.InkBox(0).IsEmpty());
    // A target that cannot be drawn on still measures.
    DeviceContext depth(SurfaceView{s.mem.data(), 50, 20, s.view.pitch, formats::kZ16});
    // This context shares the memory of s, and both formats use two bytes a pixel, so anything it
    // wrote would show up in InkBox.
    depth.SelectFont(&font);
    EXPECT_EQ(depth.DrawText("abc", rect, 0), font.GetMetrics().height);
    depth.FillRect(rect, 0xFFFFFF);
    EXPECT_TRUE(s.InkBox(0).IsEmpty());
    ASSERT_TRUE(depth.GetTextMetrics(tm));
    EXPECT_EQ(tm.height, font.GetMetrics().height);
}

TEST(DeviceContext, FillAndFrameRectangles) {
    TestSurface s(20, 10, formats::kRGB565);
    DeviceContext dc(s.view);
    // Of this rectangle only 3 by 2 pixels lie on the surface, and of the blue one below only 2 by
    // 2.
    dc.FillRect({-5, -5, 3, 2}, RGB(255, 0, 0));
    dc.FrameRect({10, 2, 15, 8}, RGB(0, 255, 0));
    dc.FillRect({18, 8, 40, 40}, RGB(0, 0, 255));
    const uint32_t red = 0xF800, green = 0x07E0, blue = 0x001F;
    for (int32_t y = 0; y < 10; ++y) {
        // Goes over the whole surface, so colour that lands outside the three shapes fails too.
        for (int32_t x = 0; x < 20; ++x) {
            uint32_t expect = 0;
            if (x < 3 && y < 2) expect = red;
            bool inFrame = x >= 10 && x < 15 && y >= 2 && y < 8;
            // The frame is one pixel thick: it covers columns 10 to 14 and rows 2 to 7, and leaves
            // columns 11 to 13 of rows 3 to 6 black.
            bool inside = x > 10 && x < 14 && y > 2 && y < 7;
            if (inFrame && !inside) expect = green;
            if (x >= 18 && y >= 8) expect = blue;
            EXPECT_EQ(s.At(x, y), expect) << x << "," << y;
        }
    }
    EXPECT_TRUE(s.PaddingIntact());
}

TEST(DeviceContext, ExtremeRectanglesAndLongTexts) {
    Font font = MakeFont("Arial", -14);
    TestSurface s(64, 32, formats::kRGB565);
    DeviceContext dc(s.view);
    dc.SelectFont(&font);
    dc.SetTextColor(0xFFFFFF);
    const std::string longText(200000, 'W');
    // The first rectangle is 4294967295 wide, more than an int32_t holds, and others sit at either
    // end of the range, so plain 32-bit sums in the layout would overflow.
    struct Case {
        Rect rect;
        uint32_t format;
    } cases[] = {
        {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, DT_CENTER | DT_VCENTER | DT_SINGLELINE},
        {{INT32_MAX - 5, 0, INT32_MAX, 30}, DT_RIGHT | DT_NOCLIP},
        {{INT32_MIN, 0, INT32_MIN + 5, 30}, DT_WORDBREAK | DT_NOCLIP},
        {{0, INT32_MAX - 1, 64, INT32_MAX}, DT_BOTTOM | DT_SINGLELINE},
        {{40, 20, 10, 5}, DT_WORDBREAK},  // reversed
    };
    for (const auto& c : cases) {
        for (std::string_view text : {std::string_view("W w\nW"), std::string_view(longText)}) {
            // DrawText takes the rectangle by reference and DT_CALCRECT rewrites it, so each call
            // gets its own copy.
            Rect rect = c.rect;
            dc.DrawText(text, rect, c.format);
            Rect calc = c.rect;
            dc.DrawText(text, calc, c.format | DT_CALCRECT);
            // A sum that wrapped round would land far below the left edge. The reversed case is
            // held to this too: its right edge is given as 10 but must come out at 40 or more.
            EXPECT_GE(calc.right, c.rect.left);
            EXPECT_GE(calc.bottom, c.rect.top);
        }
    }
    EXPECT_TRUE(s.PaddingIntact());
    // Widths add up glyph by glyph, with no loss over 200000 of them.
    EXPECT_EQ(font.GetTextExtent(longText).cx, 200000 * font.GetAdvance('W'));
}

TEST(DeviceContext, RandomTextsStayInsideTheClip) {
    Font font = MakeFont("Times New Roman", -15);
    // A fixed seed repeats the same 300 rounds on each run, so the round number in a failure
    // message is enough to find the case again.
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        // Unsigned arithmetic wraps by definition. The upper half is used because the low bits of
        // such a generator repeat quickly; n must not be zero, and the result is below n.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    // Mixes letters with an ampersand, line breaks, a tab, a control byte and bytes above 0x7F.
    // The size less one, used below, leaves out the closing zero.
    const char alphabet[] = "aW &\n\r\t.,gjy\x80\xE9\x01";
    const uint32_t flagSet[] = {DT_CENTER, DT_RIGHT, DT_VCENTER, DT_BOTTOM, DT_WORDBREAK, DT_SINGLELINE, DT_NOPREFIX};
    for (int round = 0; round < 300; ++round) {
        std::string text;
        for (uint32_t i = 0, n = next(40); i < n; ++i) text += alphabet[next(sizeof alphabet - 1)];
        uint32_t format = 0;
        // Each flag is in or out by an even chance, so contradictory pairs such as DT_CENTER with
        // DT_RIGHT occur. DT_NOCLIP and DT_CALCRECT are left out because the checks below depend
        // on their absence.
        for (uint32_t f : flagSet) format |= next(2) ? f : 0;
        // Left runs from -30 to 89 and the width from -10 to 109, so some rectangles hang off the
        // surface and some are empty or reversed.
        Rect rect{static_cast<int32_t>(next(120)) - 30, static_cast<int32_t>(next(80)) - 20, 0, 0};
        rect.right = rect.left + static_cast<int32_t>(next(120)) - 10;
        rect.bottom = rect.top + static_cast<int32_t>(next(80)) - 10;
        TestSurface s(80, 48, formats::kXRGB8888);
        DeviceContext dc(s.view);
        dc.SelectFont(&font);
        dc.SetTextColor(0xFFFFFF);
        dc.SetBkMode(next(2) ? OPAQUE : TRANSPARENT);
        dc.SetBkColor(0x404040);
        Rect drawn = rect;
        dc.DrawText(text, drawn, format);
        ASSERT_EQ(drawn, rect);
        Rect ink = s.InkBox(0);
        // No ink is a valid outcome, as the text may be empty or the rectangle may lie outside the
        // surface.
        if (!ink.IsEmpty()) {
            ASSERT_TRUE(Contains(rect, ink)) << round << ": " << text;
        }
        ASSERT_TRUE(s.PaddingIntact()) << round;
    }
}
