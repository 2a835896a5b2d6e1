/*
 * Exercises CI3DSurface and its pixel helpers by drawing, reading pixels back and comparing them
 * with values worked out by hand. Each surface is built on the root of a UiRig, and a
 * CI3DSurfaceDC is in place before anything is drawn on it. Colours go into the drawing calls with
 * red in the low byte, while GetPixel and the rig's Pixel return red in the high byte. The byte
 * counters are shared by all surfaces, so they are compared with values taken before the surface
 * was made.
 */
#include "ui/i3d_surface.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/render_lock.h"
#include "ui_test_support.h"

using namespace ui_test;
using platform::Rect;

TEST(I3DSurface, HidingMovesItsBytesFromAllocToStoredAndShowingBack) {
    UiRig rig;
    const int32_t alloc = GetSurfaceAllocBytes();
    const int32_t stored = GetSurfaceStoredBytes();
    {
        CI3DSurface surface(&rig.root, Rect{0, 0, 100, 20}, 0);
        ASSERT_EQ(surface.GetDDSurface()->GetSurface()->Pitch(), 200);
        // 100 pixels of 2 bytes give the pitch of 200, and 200 * 20 rows gives 4000 bytes.
        EXPECT_EQ(GetSurfaceAllocBytes() - alloc, 4000);
        {
            // The inner scope ends the device context before the surface is hidden.
            CI3DSurfaceDC dc(surface);
            surface.Fill(0x0000FF);
        }
        surface.SetVisible(false, true);
        EXPECT_FALSE(surface.IsPresent());
        EXPECT_EQ(GetSurfaceAllocBytes() - alloc, 0);
        EXPECT_EQ(GetSurfaceStoredBytes() - stored, 4000);
        // A hidden surface has no device context to hand out, so callers must be ready for null.
        EXPECT_EQ(surface.GetDC(), nullptr);
        surface.SetVisible(true, true);
        EXPECT_EQ(GetSurfaceAllocBytes() - alloc, 4000);
        EXPECT_EQ(GetSurfaceStoredBytes() - stored, 0);
        EXPECT_EQ(surface.GetPixel(50, 10), 0xFF0000u);  // the pixels came back
        // Hiding without applying keeps the surface.
        surface.SetVisible(false, false);
        EXPECT_TRUE(surface.IsPresent());
        surface.Show(false);
    }
    // The destructor has to take the surface's bytes off the counters again.
    EXPECT_EQ(GetSurfaceAllocBytes(), alloc);
    EXPECT_EQ(GetSurfaceStoredBytes(), stored);
}

TEST(I3DSurface, ShadowedTextHasADarkCopyOnePixelRightAndDown) {
    UiRig rig;
    CI3DSurface surface(&rig.root, Rect{0, 0, 200, 60}, 0);
    CI3DSurfaceDC dc(surface);
    surface.Fill(0x808080);
    surface.DrawText("I", Rect{}, 2, 0xFFFFFF, platform::DT_LEFT | platform::DT_TOP, true);
    // The first column of the glyph that is fully white: its right-down
    // neighbour is the shadow's colour.
    int32_t found = 0;
    // Both loops stop one short of the edge so that the neighbour at x + 1, y + 1 still lies on
    // the surface.
    for (int32_t y = 0; y + 1 < 60 && !found; ++y)
        for (int32_t x = 0; x + 1 < 200 && !found; ++x)
            if (surface.GetPixel(x, y) == 0xFFFFFF && surface.GetPixel(x + 1, y + 1) == 0x080808) found = 1;
    EXPECT_TRUE(found);
    // Without the shadow no such pixel exists.
    surface.Fill(0x808080);
    surface.DrawText("I", Rect{}, 2, 0xFFFFFF, platform::DT_LEFT | platform::DT_TOP, false);
    for (int32_t y = 0; y < 60; ++y)
        for (int32_t x = 0; x < 200; ++x) ASSERT_NE(surface.GetPixel(x, y), 0x080808u);
}

TEST(I3DSurface, TextHeightIsInLayoutUnitsAndTheRectangleReachesTwoPixelsFurther) {
    UiRig rig(400, 300, "text-height");
    CI3DSurface surface(&rig.root, Rect{0, 0, 400, 200}, 0);
    CI3DSurfaceDC dc(surface);
    surface.Fill(0);
    const int32_t height = surface.DrawText("Ag", Rect{0, 0, 400, 100}, 1, 0xFFFFFF, platform::DT_LEFT, false);
    const int32_t pixels = rig.root.GetFont(1)->GetMetrics().height;
    // The layout is 600 units high and this screen 300 pixels, so a font 12 pixels high reports 24
    // units.
    EXPECT_EQ(height, pixels * 600 / 300);
    // A one-unit-wide rectangle scales to no width at all; its two extra
    // pixels still show the first columns of the text, and nothing beyond.
    surface.Fill(0);
    // At half scale the left edge 10 becomes 5 and the right edge 11 truncates to 5 as well. The
    // two extra pixels are therefore columns 5 and 6, and column 7 has to stay black.
    surface.DrawText("W", Rect{10, 10, 11, 100}, 2, 0xFFFFFF, platform::DT_LEFT, false);
    bool inked = false;
    for (int32_t y = 0; y < 60; ++y) {
        inked = inked || surface.GetPixel(5, y) != 0 || surface.GetPixel(6, y) != 0;
        ASSERT_EQ(surface.GetPixel(7, y), 0u);
    }
    EXPECT_TRUE(inked);
}

TEST(I3DSurface, WordWrapKeepsOverWideWordsWholeAndGivesEmptyTextOneLine) {
    // Each character measures 10 units.
    auto measure = [](const std::string& s) { return static_cast<int32_t>(s.size()) * 10; };
    struct Case {
        std::string text;
        int32_t width;
        std::vector<std::string> lines;
    };
    // A width of 60 holds six characters. "ab cd ef" breaks after "ab cd ", which keeps its
    // trailing space, and a final newline opens one more, empty line.
    const Case cases[] = {
        {"", 60, {""}},
        {"FPS:", 60, {"FPS:"}},
        {"ab cd ef", 60, {"ab cd ", "ef"}},
        {"enormousword ab", 60, {"enormousword ", "ab"}},
        {"ab enormousword", 60, {"ab ", "enormousword"}},
        {"ab\n", 60, {"ab", ""}},
        {"ab\nenormousword", 60, {"ab", "enormousword"}},
    };
    for (const Case& c : cases) EXPECT_EQ(WrapTextLines(c.text, c.width, measure), c.lines) << c.text;
}

TEST(I3DSurface, DrawTextLinesDrawsAtMostTheLinesAskedAndCountsThemAll) {
    UiRig rig;
    CI3DSurface surface(&rig.root, Rect{0, 0, 200, 100}, 0);
    CI3DSurfaceDC dc(surface);
    surface.Fill(0);
    EXPECT_EQ(surface.DrawTextLines("FPS:", Rect{0, 0, 60, 20}, 5, 1, 0xFFFFFF, 0, false), 1);
    surface.Fill(0);
    // One line is allowed, yet the return value is the number the text needs, so a caller can tell
    // that some were left out.
    const int32_t lines = surface.DrawTextLines("one two three four", Rect{0, 0, 40, 20}, 1, 1, 0xFFFFFF, 0, false);
    EXPECT_GE(lines, 3);
    // A second line would put ink at or below row 24, where nothing may show.
    for (int32_t y = 24; y < 100; ++y)
        for (int32_t x = 0; x < 200; ++x) ASSERT_EQ(surface.GetPixel(x, y), 0u) << x << "," << y;
}

TEST(I3DSurface, AFrameOfNoWidthIsAOnePixelLineAndNoRectangleFramesTheWholeSurface) {
    UiRig rig;  // 800 x 600: layout units are pixels
    CI3DSurface surface(&rig.root, Rect{0, 0, 200, 100}, 0);
    CI3DSurfaceDC dc(surface);
    surface.Fill(0);
    surface.DrawFrame(Rect{30, 10, 30, 28}, 0xFFFFFF);
    // The bottom edge is exclusive: the line covers rows 10 to 27 of column 30.
    for (int32_t y = 0; y < 100; ++y)
        for (int32_t x = 0; x < 200; ++x)
            ASSERT_EQ(surface.GetPixel(x, y), x == 30 && y >= 10 && y < 28 ? 0xFFFFFFu : 0u) << x << "," << y;
    surface.Fill(0);
    surface.DrawFrame(Rect{}, 0xFFFFFF);
    EXPECT_EQ(surface.GetPixel(0, 50), 0xFFFFFFu);
    EXPECT_EQ(surface.GetPixel(199, 99), 0xFFFFFFu);
    EXPECT_EQ(surface.GetPixel(100, 50), 0u);
}

TEST(I3DSurface, GreyFollowsTheFormatRules) {
    struct Case {
        uint16_t pixel;
        uint16_t grey;
    };
    // 5:6:5: v = (((p >> 4) & 0x7E) + (p >> 11) * 2 + (p & 0x1F)) >> 4, grey v * 0x841.
    const Case cases565[] = {{0xFFFF, 13 * 0x841}, {0xF800, 3 * 0x841}, {0x07E0, 7 * 0x841},
                             {0x001F, 1 * 0x841},  {0x0000, 0},         {0x8410, 7 * 0x841}};
    for (const Case& c : cases565) EXPECT_EQ(GreyPixel565(c.pixel), c.grey) << std::hex << c.pixel;
    EXPECT_EQ(GreyPixel555(0x7FFF), 13 * 0x421);
    EXPECT_EQ(GreyPixel888(0xFFFFFF), 0x6Fu * 0x10101u);
    // Red 0xFF becomes 31 << 11 = 0xF800 and green 0x80 becomes 32 << 5 = 0x400, together 0xFC00.
    EXPECT_EQ(ThumbnailPixel(0xFF8000), 0xFC00);

    UiRig rig;
    CI3DSurface surface(&rig.root, Rect{0, 0, 16, 16}, 0);
    {
        CI3DSurfaceDC dc(surface);
        surface.Fill(0xFFFFFF);
    }
    surface.MakeGrey();
    EXPECT_EQ(surface.GetPixel(3, 3), platform::UnpackColor(platform::formats::kRGB565, 13 * 0x841) & 0xFFFFFF);
}

TEST(I3DSurface, TheDeviceContextLeavesTheGraphicsLockFreeForOtherThreads) {
    UiRig rig;
    CI3DSurface surface(&rig.root, Rect{0, 0, 50, 20}, 0);
    ASSERT_NE(surface.GetDC(), nullptr);
    bool taken = false;
    // The attempt comes from a second thread because one by the thread holding the device context
    // would prove nothing about others.
    std::thread other([&] {
        taken = platform::RenderLock().try_lock();
        if (taken) platform::RenderLock().unlock();
    });
    other.join();
    surface.ReleaseDC();
    // Reading the flag is free of a race only because the thread has been joined.
    EXPECT_TRUE(taken);
}

TEST(I3DSurface, BlitsClipToTheScreenAndKeyedPixelsStayOut) {
    UiRig rig(320, 240, "blit");
    rig.renderer.SetBackgroundColor(0x404040);
    rig.renderer.BeginScene();
    rig.renderer.EndScene();
    // Read back from the screen, so the comparison doesn't depend on how 0x404040 is stored.
    const uint32_t background = rig.Pixel(0, 0);
    // A keyed surface half off the right edge: a red square on the key colour.
    CI3DSurface surface(&rig.root, 300, 10, 340, 30, CI3DSurface::kColorKeyed, false);
    {
        CI3DSurfaceDC dc(surface);
        surface.Clear();
        // The square lands on screen columns 300 to 309 and rows 10 to 19, so (305, 15) is red
        // while (315, 25) falls on the key colour.
        surface.GetDC()->FillRect(Rect{0, 0, 10, 10}, 0x0000FF);
    }
    surface.Draw();
    EXPECT_EQ(rig.Pixel(305, 15), 0xFF0000u);
    EXPECT_EQ(rig.Pixel(315, 25), background);
    // Wholly off the screen: nothing.
    surface.MoveTo(900, 0);
    surface.Draw();
    // The red is left from the first Draw, as no new scene has begun since.
    EXPECT_EQ(rig.Pixel(305, 15), 0xFF0000u);
}
