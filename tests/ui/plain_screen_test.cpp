// The root's plain screen as a person sees it: one frame of the interface's
// passes over a cleared world, against a stored reference picture.
#include "ui/plain_screen.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/file.h"
#include "ui/i3d_surface.h"
#include "ui_test_support.h"

using namespace ui_test;

namespace {

constexpr int32_t kPlainWidth = 320;
constexpr int32_t kPlainHeight = 240;
const char* const kPlainReference = DM_REFDATA_DIR "/interface/plain_screen_320x240.ppm";

// A world that fills a known colour behind the screen.
struct PlainFlatWorld : IInterfaceWorld {
    CD3DVisualizator* renderer = nullptr;
    int draws = 0;
    void DrawWorld() override {
        ++draws;
        renderer->FillRect(0, 0, kPlainWidth, kPlainHeight, 0xFF, false);
    }
};

} // namespace

TEST(PlainScreen, OneFrameDrawsTheWorldThenTheCaptionStripAsInTheReference) {
    UiRig rig(kPlainWidth, kPlainHeight, "plain");
    PlainFlatWorld world;
    world.renderer = &rig.renderer;
    rig.root.SetWorld(&world);
    rig.renderer.SetBackgroundColor(0x203040);
    rig.root.SetMainScreen(2);
    ASSERT_NE(dynamic_cast<CPlainScreen*>(rig.root.GetActiveScreen()), nullptr);
    EXPECT_TRUE(IsInterfaceReady());
    rig.Frame();
    EXPECT_EQ(world.draws, 1);

    // Above the strip the world's black; the strip's frame is gold.
    EXPECT_EQ(rig.Pixel(160, 100), 0u);
    EXPECT_GT(rig.Pixel(160, kPlainHeight - 1) >> 16, 100u);
    ExpectFrameMatchesReference(rig, kPlainWidth, kPlainHeight, kPlainReference, "plain_screen");
}
