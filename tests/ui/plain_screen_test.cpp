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

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;
const char* const kReference = DM_REFDATA_DIR "/interface/plain_screen_320x240.ppm";

std::string PpmHeader() { return "P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n"; }

// A world that fills a known colour behind the screen.
struct FlatWorld : IInterfaceWorld {
    CD3DVisualizator* renderer = nullptr;
    int draws = 0;
    void DrawWorld() override {
        ++draws;
        renderer->FillRect(0, 0, kWidth, kHeight, 0xFF, false);
    }
};

} // namespace

TEST(PlainScreen, OneFrameDrawsTheWorldThenTheCaptionStripAsInTheReference) {
    UiRig rig(kWidth, kHeight, "plain");
    FlatWorld world;
    world.renderer = &rig.renderer;
    rig.root.SetWorld(&world);
    rig.renderer.SetBackgroundColor(0x203040);
    rig.root.SetMainScreen(2);
    ASSERT_NE(dynamic_cast<CPlainScreen*>(rig.root.GetActiveScreen()), nullptr);
    EXPECT_TRUE(IsInterfaceReady());
    rig.Frame();
    EXPECT_EQ(world.draws, 1);

    std::vector<uint8_t> frame;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            const uint32_t rgb = rig.Pixel(x, y);
            frame.push_back(static_cast<uint8_t>(rgb >> 16));
            frame.push_back(static_cast<uint8_t>(rgb >> 8));
            frame.push_back(static_cast<uint8_t>(rgb));
        }
    // Above the strip the world's black; the strip's frame is gold.
    EXPECT_EQ(rig.Pixel(160, 100), 0u);
    EXPECT_GT(frame[3 * size_t(kWidth * (kHeight - 1) + 160)], 100);

    const std::string header = PpmHeader();
    if (std::getenv("DM_WRITE_REFERENCE")) {
        std::vector<uint8_t> out(header.begin(), header.end());
        out.insert(out.end(), frame.begin(), frame.end());
        ASSERT_TRUE(platform::WriteWholeFile(kReference, out.data(), out.size()));
    }
    std::vector<uint8_t> reference;
    ASSERT_TRUE(platform::ReadWholeFile(kReference, reference)) << kReference;
    ASSERT_EQ(reference.size(), header.size() + frame.size());
    int32_t differing = 0;
    std::vector<uint8_t> difference(header.begin(), header.end());
    for (size_t i = 0; i < frame.size(); i += 3) {
        int32_t worst = 0;
        for (size_t c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs(int32_t{frame[i + c]} - int32_t{reference[header.size() + i + c]}));
        if (worst > 8) ++differing;
        for (size_t c = 0; c < 3; ++c) difference.push_back(worst > 8 ? 255 : frame[i + c] / 4);
    }
    if (differing > kWidth * kHeight / 200) {
        const std::filesystem::path out = std::filesystem::temp_directory_path() / "plain_screen_difference.ppm";
        platform::WriteWholeFile(out, difference.data(), difference.size());
        ADD_FAILURE() << differing << " pixels differ from the reference; the difference picture is " << out;
    }
}
