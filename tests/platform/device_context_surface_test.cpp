/*
 * Checks a drawing context that is tied to a surface lock: opening it locks the surface and aims
 * the context at its pixels, and closing or destroying it unlocks. One test draws text while the
 * context is open and looks for ink afterwards; the other walks through the ways opening and
 * closing can fail. The fixture supplies a display and a font for each test.
 */
#include "platform/device_context_surface.h"

#include "platform/display_device.h"
#include "platform/hardware_description.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

class SurfaceDCTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetHardwareDescription();
        ASSERT_EQ(DisplayDevice::Create(nullptr, &device), DD_OK);
        ASSERT_EQ(device->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
        ASSERT_TRUE(font.CreatePointFont(120, "Arial"));
    }
    void TearDown() override { ResetHardwareDescription(); }

    SurfacePtr Make(int32_t w, int32_t h, const PixelFormat& format) {
        SurfaceDesc d;
        d.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        d.width = w;
        d.height = h;
        d.caps = DDSCAPS_OFFSCREENPLAIN;
        d.format = format;
        SurfacePtr s;
        EXPECT_EQ(device->CreateSurface(d, &s), DD_OK);
        return s;
    }

    std::unique_ptr<DisplayDevice> device;
    Font font;
};

} // namespace

TEST_F(SurfaceDCTest, DrawsIntoTheSurfaceWhileOpen) {
    for (const PixelFormat& format : {formats::kRGB565, formats::kXRGB8888}) {
        SurfacePtr surface = Make(120, 30, format);
        // Make only records a failed creation and still returns, so the pointer is checked before
        // use.
        ASSERT_TRUE(surface);
        // Declared outside the scope because the ink check needs it after the context is gone.
        TextSize extent;
        {
            SurfaceDC dc;
            ASSERT_EQ(dc.Open(surface), DD_OK);
            EXPECT_TRUE(surface->IsLocked());
            EXPECT_EQ(dc->GetTarget().width, 120);
            dc->SelectFont(&font);
            dc->SetTextColor(0xFFFFFF);
            dc->SetBkMode(TRANSPARENT);
            extent = dc->GetTextExtent("Hello");
            Rect rect{2, 3, 120, 30};
            EXPECT_EQ(dc->DrawText("Hello", rect, 0), extent.cy);
        }  // closing unlocks
        EXPECT_FALSE(surface->IsLocked());
        SurfaceView view = surface->View();
        int inked = 0;
        for (int32_t y = 0; y < view.height; ++y) {
            for (int32_t x = 0; x < view.width; ++x) {
                // The background is transparent, so a pixel that is not zero must come from the
                // text.
                if (view.GetPixel(x, y) == 0) continue;
                ++inked;
                EXPECT_TRUE(x >= 2 && x < 2 + extent.cx && y >= 3 && y < 3 + extent.cy) << x << "," << y;
            }
        }
        EXPECT_GT(inked, 0);
    }
}

TEST_F(SurfaceDCTest, OpenAndCloseFollowTheSurfaceLock) {
    SurfacePtr surface = Make(16, 16, formats::kRGB565);
    SurfaceDC first, second;
    EXPECT_EQ(first.Close(), DDERR_NOTLOCKED);
    EXPECT_EQ(first.Open(nullptr), DDERR_INVALIDPARAMS);
    ASSERT_EQ(first.Open(surface), DD_OK);
    // The refused open must leave the second context closed and the first one's lock in place,
    // which the DD_OK from first.Close() confirms.
    EXPECT_EQ(second.Open(surface), DDERR_SURFACEBUSY);
    EXPECT_FALSE(second.IsOpen());
    EXPECT_EQ(first.Close(), DD_OK);
    EXPECT_FALSE(first.IsOpen());
    EXPECT_EQ(first.Close(), DDERR_NOTLOCKED);
    // A closed context draws nowhere.
    Rect all{0, 0, 16, 16};
    first->FillRect(all, 0xFFFFFF);
    EXPECT_EQ(surface->View().GetPixel(0, 0), 0u);
    EXPECT_EQ(second.Open(surface), DD_OK);

    EXPECT_EQ(second.Close(), DD_OK);

    // A surface lost with the display gives no context.
    device->SetDisplayLost(true);
    SurfaceDC third;
    EXPECT_EQ(third.Open(surface), DDERR_SURFACELOST);
    EXPECT_FALSE(third.IsOpen());
}
