#include "app/console_drawing.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/console_window.h"
#include "app/screen_text_output.h"
#include "platform/font.h"
#include "support/ci_skip.h"

using namespace platform;

namespace {

struct Canvas {
    Canvas(int32_t w, int32_t h) : pixels(static_cast<size_t>(w * h)), view{reinterpret_cast<uint8_t*>(pixels.data()), w, h, w * 4, formats::kXRGB8888} {}
    uint32_t At(int32_t x, int32_t y) const { return view.GetPixel(x, y) & 0xFFFFFF; }
    // Anti-aliased strokes of a small font rarely reach full intensity: look
    // for pixels of a grey level between min and max.
    bool AnyGrey(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t min, uint32_t max) const {
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x) {
                uint32_t v = At(x, y) & 0xFF;
                if (v >= min && v <= max) return true;
            }
        return false;
    }
    std::vector<uint32_t> pixels;
    SurfaceView view;
};

} // namespace

TEST(ConsoleDrawing, OutputEditLineAndCaret) {
    Font font;
    if (!CreateConsoleFont(font)) DM_SKIP_OUTSIDE_CI("console font missing");
    CConsoleWindow console(nullptr, nullptr);
    console.SetRect({0, 0, 400, 150});
    console.AddText("first line\nsecond line");
    for (char c : std::string("abc")) console.OnChar(static_cast<uint8_t>(c));
    Canvas canvas(400, 150);
    DeviceContext dc(canvas.view);
    dc.SelectFont(&font);
    DrawConsoleWindow(console, dc, 400, 150);
    EXPECT_EQ(canvas.At(0, 0), 0x282828u);       // output background
    EXPECT_EQ(canvas.At(399, 149), 0x282828u);   // edit line background
    // Output text is grey, the edit line white.
    EXPECT_TRUE(canvas.AnyGrey(8, 150 - 46, 392, 150 - 26, 0x80, 0xB4));
    EXPECT_FALSE(canvas.AnyGrey(8, 150 - 46, 392, 150 - 26, 0xB5, 0xFF));  // grey text never brighter
    EXPECT_TRUE(canvas.AnyGrey(8, 150 - 23, 392, 150 - 3, 0xC0, 0xFF));
    // The caret is a two-pixel white bar behind "> abc".
    int32_t caretX = 8 + dc.GetTextExtent("> abc").cx;
    EXPECT_EQ(canvas.At(caretX, 150 - 15), 0xFFFFFFu);
    EXPECT_EQ(canvas.At(caretX + 1, 150 - 15), 0xFFFFFFu);
}

TEST(ConsoleDrawing, OverlayRowsStopAtTheBottom) {
    Font font;
    if (!CreateConsoleFont(font)) DM_SKIP_OUTSIDE_CI("console font missing");
    CScreenTextOutput overlay;
    for (int i = 0; i < 10; ++i) overlay.SetText("key" + std::to_string(i), "value");
    Canvas canvas(200, 50);
    canvas.view.SetPixel(0, 49, 0x123456);
    DeviceContext dc(canvas.view);
    dc.SelectFont(&font);
    DrawTextOverlay(overlay, dc, 200, 50);
    EXPECT_EQ(canvas.At(0, 49), 0u);  // filled black first
    EXPECT_TRUE(canvas.AnyGrey(0, 0, 100, 20, 0xC0, 0xFF));
    EXPECT_TRUE(canvas.AnyGrey(100, 0, 200, 20, 0xC0, 0xFF));
    // Three rows of 20 pixels every 15 fit in 50; the fourth would pass the bottom.
    EXPECT_FALSE(canvas.AnyGrey(0, 46, 200, 50, 0xC0, 0xFF));
}
