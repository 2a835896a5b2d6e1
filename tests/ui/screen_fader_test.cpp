/*
 * Checks the screen fader over time and in the pixels it leaves in a small 320 x 240 rig. The
 * timed tests replace the platform clock with a manual one before the fade starts, then advance it
 * and draw: Draw3D is what brings the alpha up to date. A positive duration darkens and holds, a
 * negative one clears and ends, and zero is black at once. The other tests cover the letterbox
 * bars and a fader with nothing to do.
 */
#include "ui/screen_fader.h"

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "ui_test_support.h"

using namespace ui_test;

namespace {

// A manual clock for the fader's time.
struct FaderClockScope {
    // The member is built before this body runs, so the pointer handed over is valid. The
    // destructor takes it back before the clock dies.
    FaderClockScope() { platform::SetClock(&clock); }
    ~FaderClockScope() { platform::SetClock(nullptr); }
    platform::ManualClock clock{1000};
};

} // namespace

TEST(ScreenFader, AFadeOfOneSecondStepsByTheFrameTimeAndThenHoldsBlack) {
    UiRig rig(320, 240, "fader");
    FaderClockScope time;
    CScreenFader fader;
    fader.StartFade(1000);
    EXPECT_FLOAT_EQ(fader.GetAlpha(), 0.0f);
    // Each 100 ms step adds 255 * 100 / 1000 = 25.5, so the tenth reaches 255.
    for (int frame = 1; frame <= 10; ++frame) {
        time.clock.Advance(100);
        fader.Draw3D(&rig.renderer);
        EXPECT_NEAR(fader.GetAlpha(), 25.5f * float(frame), 1e-3f) << frame;
    }
    time.clock.Advance(500);
    fader.Draw3D(&rig.renderer);
    EXPECT_FLOAT_EQ(fader.GetAlpha(), 255.0f);
    EXPECT_TRUE(fader.IsActive());
    EXPECT_EQ(rig.Pixel(160, 120), 0u);
}

TEST(ScreenFader, AFadeBackEndsByItselfAndAZeroFadeIsBlackAtOnce) {
    UiRig rig(320, 240, "fader-back");
    FaderClockScope time;
    CScreenFader fader;
    fader.StartFade(-500);
    EXPECT_FLOAT_EQ(fader.GetAlpha(), 255.0f);
    time.clock.Advance(250);
    fader.Draw3D(&rig.renderer);
    EXPECT_NEAR(fader.GetAlpha(), 127.5f, 1e-3f);
    // 250 + 300 = 550 ms is past the 500 of the fade, which ends without a call to Stop.
    time.clock.Advance(300);
    fader.Draw3D(&rig.renderer);
    EXPECT_FALSE(fader.IsActive());

    fader.StartFade(0);
    // Dividing 255 by a duration of zero would give an infinite speed.
    EXPECT_TRUE(std::isfinite(fader.GetSpeed()));
    time.clock.Advance(1000);
    fader.Draw3D(&rig.renderer);
    EXPECT_FLOAT_EQ(fader.GetAlpha(), 255.0f);
    EXPECT_TRUE(fader.IsActive());
    fader.Stop();
    EXPECT_FALSE(fader.IsActive());
}

TEST(ScreenFader, TheLetterboxBarsCoverTopAndBottom) {
    EXPECT_EQ(CScreenFader::LetterboxHeight(600), 130);
    UiRig rig(320, 240, "letterbox");
    rig.renderer.SetBackgroundColor(0x404040);
    rig.renderer.BeginScene();
    CScreenFader fader;
    fader.SetLetterbox(true);
    fader.Draw3D(&rig.renderer);
    rig.renderer.EndScene();
    // Rows 0 to 51 and 188 to 239 are black; 52 and 187 show the grey background.
    const int32_t bar = CScreenFader::LetterboxHeight(240);  // 52
    EXPECT_EQ(rig.Pixel(10, bar - 1), 0u);
    EXPECT_NE(rig.Pixel(10, bar), 0u);
    EXPECT_EQ(rig.Pixel(10, 240 - bar), 0u);
    EXPECT_NE(rig.Pixel(10, 240 - bar - 1), 0u);
}

TEST(ScreenFader, AnIdleFaderLeavesTheRenderStatesAlone) {
    UiRig rig(320, 240, "fader-idle");
    platform::d3d::Device& d = *rig.renderer.GetDevice()->GetD3DDevice();
    // 7 serves as a marker: if it is still there after the draw, the fader left this state alone.
    d.SetRenderState(platform::d3d::RS_ZENABLE, 7);
    CScreenFader fader;
    fader.Draw3D(&rig.renderer);
    uint32_t z = 0;
    d.GetRenderState(platform::d3d::RS_ZENABLE, &z);
    EXPECT_EQ(z, 7u);
}
