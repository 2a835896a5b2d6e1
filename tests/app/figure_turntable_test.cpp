/*
 * Renders the demo models on a headless window and compares one frame with a stored picture, then
 * checks that the shell passes its tick and interpolation fraction to figure drawing. The picture
 * test depends on global settings, which the fixture replaces and restores. Its frame is copied
 * between drawing and EndFrame, then judged twice: by where pixels are covered, and by how far
 * they differ from the reference. The shell test needs no window and works on fake services.
 */
#include "app/figure_turntable.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/game_settings.h"
#include "app/shell.h"
#include "app/test_pattern_screen.h"
#include "gfx/pixel_format_info.h"
#include "platform/file.h"
#include "platform/hardware_description.h"
#include "platform/window.h"
#include "shell_fakes.h"
#include "support/temp_dir.h"

namespace {

using namespace platform;

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;
// The frame the reference shows.
constexpr uint32_t kReferenceFrame = 40;
const char* const kReference = DM_REFDATA_DIR "/turntable/turntable_320x240.ppm";

// A headless window at 320 x 240 and the settings the renderer and the
// turntable read (the demo data's resources), put back afterwards.
class FigureTurntableTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings are global to the process, so they are saved before the first change;
        // TearDown puts them back even when creating the window fails.
        saved = g_GameSettings;
        g_GameSettings.fullScreen = 0;
        g_GameSettings.drawingTarget = 0;
        // ReadFrame unpacks the surface as RGB565, so this depth and that format must change
        // together.
        g_GameSettings.videoColorDepthInBits = 16;
        g_GameSettings.resourcesPath = std::string(DM_DEMO_DATA_DIR) + "/res/";
        // Skins composed from the demo textures are written under the work path.
        const std::filesystem::path work = testing_support::TestTempDir() / "turntable";
        std::filesystem::create_directories(work / "textures");
        g_GameSettings.workPath = work.string() + "/";
        ResetHardwareDescription();
        WindowSettings ws;
        ws.width = kWidth;
        ws.height = kHeight;
        ASSERT_TRUE(window.Create(ws));
    }
    void TearDown() override {
        g_GameSettings = saved;
        window.Destroy();
    }

    CGameSettings saved;
    HeadlessWindow window;
};

// The render surface as 8-bit red, green, blue.
std::vector<uint8_t> ReadFrame(CVisualizatorRenderer& renderer) {
    // Rows go from top to bottom with three bytes per pixel, the same layout as the body of a
    // binary PPM, so the result can be written or compared without reordering. A frame is 320 *
    // 240 * 3 = 230400 bytes.
    const SurfaceView view = renderer.GetDevice()->GetRenderSurface()->GetSurface()->View();
    CPixelFormatInfo info;
    info.Analyse(&formats::kRGB565);
    std::vector<uint8_t> rgb;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            const uint32_t argb = info.Unpack(view.GetPixel(x, y));
            rgb.push_back(static_cast<uint8_t>(argb >> 16));
            rgb.push_back(static_cast<uint8_t>(argb >> 8));
            rgb.push_back(static_cast<uint8_t>(argb));
        }
    return rgb;
}

// For this size the header is 15 bytes, "P6", "320 240" and "255" with their line feeds, which
// makes the reference file 230415 bytes long.
std::string PpmHeader() { return "P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n"; }

} // namespace

TEST_F(FigureTurntableTest, TheDemoModelsStandInARowAsInTheReferenceFrame) {
    CVisualizatorRenderer renderer([this]() -> PresentTarget* { return &window; });
    CFigureTurntable turntable(renderer);
    ASSERT_TRUE(renderer.Create(kWidth, kHeight));
    // The frame number is fixed before drawing, so the pose does not depend on how long the test
    // takes.
    turntable.SetFrame(kReferenceFrame);
    ASSERT_TRUE(renderer.BeginFrame());
    turntable.Draw();
    ASSERT_EQ(turntable.GetModelCount(), 4);
    EXPECT_GT(turntable.GetFigureCount(), 12);
    EXPECT_EQ(turntable.GetLibrary()->GetInstanceCount(), 4);
    const std::vector<uint8_t> frame = ReadFrame(renderer);
    renderer.EndFrame();

    // The models stand in the lower middle band, over the cleared background.
    int32_t covered = 0, outside = 0;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            const uint8_t* p = &frame[3 * size_t(y * kWidth + x)];
            if ((p[0] | p[1] | p[2]) == 0) continue;
            // The band runs from row 60 up to and including row 209. Black pixels count as
            // background, and a single lit pixel outside the band fails the test.
            if (y >= kHeight / 4 && y < kHeight * 7 / 8) ++covered;
            else ++outside;
        }
    EXPECT_GT(covered, 1000);
    EXPECT_EQ(outside, 0);

    // The frame against the stored reference, within a small tolerance (set
    // DM_WRITE_REFERENCE=1 to write it anew after a deliberate change).
    const std::string header = PpmHeader();
    // The new file is read back and compared below, so a run that writes it finds no differing
    // pixels; only a later run without the variable tests anything against it.
    if (std::getenv("DM_WRITE_REFERENCE")) {
        std::vector<uint8_t> out(header.begin(), header.end());
        out.insert(out.end(), frame.begin(), frame.end());
        ASSERT_TRUE(WriteWholeFile(kReference, out.data(), out.size()));
    }
    std::vector<uint8_t> reference;
    ASSERT_TRUE(ReadWholeFile(kReference, reference)) << kReference;
    // Size and header are checked first because the loop below indexes the reference by the
    // frame's size plus the header's.
    ASSERT_EQ(reference.size(), header.size() + frame.size());
    ASSERT_EQ(std::string(reference.begin(), reference.begin() + static_cast<long>(header.size())), header);
    int32_t differing = 0;
    for (size_t i = 0; i < frame.size(); i += 3) {
        int32_t worst = 0;
        for (size_t c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs(int32_t{frame[i + c]} - int32_t{reference[header.size() + i + c]}));
        // A pixel counts once, by its worst channel: differences of 8, 3 and 0 pass, while 9, 0
        // and 0 count. Up to 76800 / 200 = 384 such pixels are allowed.
        if (worst > 8) ++differing;
    }
    EXPECT_LE(differing, kWidth * kHeight / 200) << "pixels differing from the reference";
    // The turntable was built on the renderer, so it shuts down while the renderer still exists.
    turntable.Shutdown();
    renderer.Destroy();
}

namespace {

// A world client whose tick count is set.
struct TickingWorldClient : IWorldClientService {
    uint32_t GetFrameCounter() override { return 41; }
};

} // namespace

TEST(ShellFigureDrawing, EveryPassHandsTheTickAndItsFractionToFigureDrawing) {
    shell_fakes::FakeServices f;
    TickingWorldClient client;
    ShellServices services = f.All();
    // Only the world client is replaced among the fakes. It is declared before the shell and so
    // outlives it.
    services.worldClient = &client;
    CShell shell(services, f.platform);
    shell.SetInterpolationFraction(0.25f);
    EXPECT_EQ(FigureDrawContext().tickCount, 41);
    EXPECT_EQ(FigureDrawContext().tickFraction, 0.25f);
    // The drawing context is shared by the process; resetting it keeps this tick and fraction out
    // of later tests.
    FigureDrawContext() = SFigureDrawContext{};
}
