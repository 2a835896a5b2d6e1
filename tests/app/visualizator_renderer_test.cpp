/*
 * Drives the renderer against a headless window and judges it by raw pixels read back from the
 * primary surface, which are compared with the test pattern's colours packed to RGB565. The
 * renderer takes its mode, driver and folders from the global g_GameSettings, so each test changes
 * those before calling Create. The usual path is Create, Draw, Flip and then a pixel read. Where a
 * test ends things itself, the screen is shut down before the renderer is destroyed.
 */
#include "app/visualizator_renderer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "app/game_settings.h"
#include "app/test_pattern_screen.h"
#include "gfx/dib.h"
#include "gfx/pixel_format_info.h"
#include "platform/file.h"
#include "platform/hardware_description.h"
#include "platform/window.h"
#include "gfx/mmp_format.h"
#include "reswriter/res_writer.h"
#include "support/fatal_trap.h"
#include "support/temp_dir.h"

namespace {

using namespace platform;

// A square MMP picture of one colour.
std::vector<uint8_t> picture(uint32_t side, uint32_t format, uint32_t pixel, uint32_t bytesPerPixel) {
    // The header space is reserved first and filled in place; the pixels are then appended behind
    // it.
    std::vector<uint8_t> image(kMmpHeaderSize);
    MakeMmpHeader(side, side, 1, format, 0).Store(image.data());
    // Pixels are written low byte first: 0xF800 in two bytes becomes 00 F8, so a 4 by 4 picture
    // adds 32 bytes after the header.
    for (uint32_t i = 0; i < side * side; ++i)
        for (uint32_t b = 0; b < bytesPerPixel; ++b) image.push_back(static_cast<uint8_t>(pixel >> (8 * b)));
    return image;
}

// A headless window and the settings the renderer reads, put back afterwards.
class VisualizatorRendererTest : public ::testing::Test {
protected:
    // The old values are saved before they are overwritten. The depth of 16 matters to the pixel
    // checks, which expect RGB565 values such as 0xF800 for red.
    void SetUp() override {
        savedFullScreen = g_GameSettings.fullScreen;
        savedTarget = g_GameSettings.drawingTarget;
        savedDepth = g_GameSettings.videoColorDepthInBits;
        g_GameSettings.fullScreen = 0;
        g_GameSettings.drawingTarget = 0;
        g_GameSettings.videoColorDepthInBits = 16;
        ResetHardwareDescription();
        WindowSettings ws;
        ws.width = 320;
        ws.height = 240;
        // A fatal failure here makes the framework skip the test body but still run TearDown.
        ASSERT_TRUE(window.Create(ws));
    }
    // Runs after the test body has returned, so a renderer local to the test is gone before its
    // window is destroyed. It also undoes the fullScreen and drawingTarget values that single
    // tests set.
    void TearDown() override {
        g_GameSettings.fullScreen = savedFullScreen;
        g_GameSettings.drawingTarget = savedTarget;
        g_GameSettings.videoColorDepthInBits = savedDepth;
        window.Destroy();
    }
    // The raw pixel shown last.
    uint32_t Shown(CVisualizatorRenderer& renderer, int32_t x, int32_t y) {
        // This reads the primary surface, not the one being drawn to, so the tests call Flip
        // between Draw and this read.
        return renderer.GetDirectDraw()->GetPrimarySurface()->GetSurface()->View().GetPixel(x, y);
    }

    int32_t savedFullScreen = 0, savedTarget = 0;
    uint32_t savedDepth = 0;
    HeadlessWindow window;
};

TEST_F(VisualizatorRendererTest, WindowedFramesShowTheTestPattern) {
    CVisualizatorRenderer renderer([this]() -> PresentTarget* { return &window; });
    // The screen may be built before the renderer has a device; it reports ready only once Create
    // has succeeded.
    CTestPatternScreen screen(renderer);
    EXPECT_FALSE(screen.IsReady());
    ASSERT_TRUE(renderer.Create(320, 240));
    ASSERT_NE(renderer.GetDirectDraw(), nullptr);
    EXPECT_FALSE(renderer.IsFlipping());
    EXPECT_TRUE(screen.IsReady());

    // Counted before Draw, so a present made by either Draw or Flip satisfies the check below.
    const int before = window.PresentCount();
    screen.Draw();
    EXPECT_TRUE(renderer.Flip());
    EXPECT_GT(window.PresentCount(), before);
    CPixelFormatInfo info;
    info.Analyse(&formats::kRGB565);
    // The points take in the four corners, and rows 179 and 180 lie on either side of three
    // quarters of the height (240 * 3 / 4 = 180).
    for (int32_t x : {0, 45, 100, 319})
        for (int32_t y : {0, 179, 180, 239})
            EXPECT_EQ(Shown(renderer, x, y), info.Pack(TestPatternColour(x, y, 320, 240)))
                << x << "," << y;

    // Black reaches the primary surface without a Flip.
    renderer.FillBlack();
    EXPECT_EQ(Shown(renderer, 0, 0), 0u);
    screen.Shutdown();
    renderer.Destroy();
    EXPECT_EQ(renderer.GetDirectDraw(), nullptr);
    EXPECT_TRUE(renderer.Flip());  // nothing to show
}

TEST_F(VisualizatorRendererTest, TheDeviceGetsTheTransformLibraryWithTheStartupView) {
    CVisualizatorRenderer renderer([this]() -> PresentTarget* { return &window; });
    ASSERT_TRUE(renderer.Create(320, 240));
    CD3DDevice* device = renderer.GetDevice();
    ASSERT_NE(device, nullptr);
    ASSERT_NE(device->GetD3DDevice(), nullptr);
    CTransformLibrary* library = device->GetTransformLibrary();
    ASSERT_NE(library, nullptr);
    // The library must work on the very pipeline that GetTLPipeline returns, not on one of its
    // own.
    EXPECT_EQ(library->GetPipeline(), GetTLPipeline());
    CMatrix projection;
    // The expected matrix is made by the same function from the same settings, which is why the
    // elements can be compared exactly instead of within a tolerance.
    CTransformLibrary::MakeProjection(projection, CStartupCameraClip::kFieldOfView,
                                      CTransformLibrary::kStandardAspect, g_GameSettings.nearClipDistance,
                                      g_GameSettings.farClipDistance);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(library->GetTop(kProjectionStack).m[r][c], projection.m[r][c]);
    EXPECT_EQ(library->GetCount(kScreenStack), 3);
    EXPECT_EQ(library->GetCount(kClipStack), 2);
    // The viewport's centre is where the screen stack puts the view axis.
    const CMatrix& screen = library->GetTop(kScreenStack);
    // Column 2 is where the matrix sends the direction (0, 0, 1, 0). Dividing by row 3 gives the
    // screen position: 320 / 2 = 160 across and 240 / 2 = 120 down.
    EXPECT_FLOAT_EQ(screen.m[0][2] / screen.m[3][2], 160.0f);
    EXPECT_FLOAT_EQ(screen.m[1][2] / screen.m[3][2], 120.0f);
    renderer.Destroy();
}

TEST_F(VisualizatorRendererTest, CapturedFramesAreBitmapsOfTheRenderSurface) {
    CVisualizatorRenderer renderer([this]() -> PresentTarget* { return &window; });
    CTestPatternScreen screen(renderer);
    ASSERT_TRUE(renderer.Create(320, 240));
    screen.Draw();
    const std::filesystem::path path = testing_support::TestTempDir() / "shot0000.bmp";
    // No Flip comes before this, so the picture has to come from the surface Draw wrote to.
    ASSERT_TRUE(renderer.CaptureFrame(path.string()));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadWholeFile(path, bytes));
    CDib dib;
    ASSERT_EQ(dib.Read(bytes.data(), bytes.size()), 1);
    EXPECT_EQ(dib.GetDimensions(), (DibSize{320, 240}));
    // The parent folder does not exist; the capture reports failure and does not create it.
    EXPECT_FALSE(renderer.CaptureFrame((testing_support::TestTempDir() / "missing" / "x.bmp").string()));
}

TEST_F(VisualizatorRendererTest, FullScreenFlipsAndGivesTheDisplayBack) {
    g_GameSettings.fullScreen = 1;
    CVisualizatorRenderer renderer([this]() -> PresentTarget* { return &window; });
    ASSERT_TRUE(renderer.Create(640, 480));
    EXPECT_TRUE(renderer.IsFlipping());
    DisplayDevice* device = renderer.GetDirectDraw()->GetDisplayDevice();
    DisplayMode mode;
    device->GetDisplayMode(&mode);
    // The size comes from Create and the 16 from videoColorDepthInBits, set in SetUp.
    EXPECT_EQ(mode, (DisplayMode{640, 480, 16, 60}));
    uint64_t video = 0, texture = 0, local = 0;
    renderer.ProbeMemory(video, texture, local);
    EXPECT_GT(video, 0u);
    EXPECT_GT(texture, video);
    // On unsigned values this means local is at most video; the two may be equal.
    EXPECT_LT(local, video + 1);

    // The desktop mode returns while the renderer still exists. Restore then sets the game's mode
    // again on the same display device, and flipping must work afterwards.
    renderer.RestoreDisplayMode();
    device->GetDisplayMode(&mode);
    EXPECT_EQ(mode, DefaultHardwareDescription().drivers.front().desktopMode);
    renderer.Restore();
    device->GetDisplayMode(&mode);
    EXPECT_EQ(mode.width, 640);
    EXPECT_TRUE(renderer.Flip());
}

TEST_F(VisualizatorRendererTest, TheDrawingTargetChoosesTheDriver) {
    CVisualizatorRenderer renderer([this]() -> PresentTarget* { return &window; });
    g_GameSettings.drawingTarget = -1;  // the automatic choice
    EXPECT_TRUE(renderer.Create(320, 240));
    // The same renderer object can be created again after Destroy, and the drawing target is read
    // anew each time.
    renderer.Destroy();
    g_GameSettings.drawingTarget = 1;  // one driver: index 1 is the end of the list
    EXPECT_EQ(testing_support::FatalTextOf([&] { renderer.Create(320, 240); }), "Can't find driver by index.\n");
}

TEST_F(VisualizatorRendererTest, TheScreenShowsTheArchivesTexturesAndAComposedSkin) {
    const std::filesystem::path work = testing_support::TestTempDir() / "renderer_textures";
    // A cache left by an earlier run would make the file checks below meaningless.
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work / "res");
    std::filesystem::create_directories(work / "textures");
    // The two skin layers are meant to merge. The first is blue with full alpha (0xFF0000FF) and
    // the second is all zero, alpha included, so the blue must survive and show as 0x001F in
    // RGB565.
    ASSERT_TRUE(reswriter::WriteArchive(work / "res" / "textures.res",
                                        {{"red.mmp", picture(4, 0x5650, 0xF800, 2)},
                                         {"skin_a.mmp", picture(8, kMmpFormatPnt3, 0xFF0000FF, 4)},
                                         {"skin_b.mmp", picture(8, kMmpFormatPnt3, 0x00000000, 4)}}));
    // TearDown does not cover these two paths, so the test keeps and restores them itself. They
    // must be set before Create for the archive to be found.
    const std::string savedWork = g_GameSettings.workPath, savedResources = g_GameSettings.resourcesPath;
    g_GameSettings.workPath = work.string() + "/";
    g_GameSettings.resourcesPath = (work / "res").string() + "/";

    CVisualizatorRenderer renderer([this]() -> PresentTarget* { return &window; });
    CTestPatternScreen screen(renderer);
    ASSERT_TRUE(renderer.Create(320, 240));
    ASSERT_NE(renderer.GetTextureManager(), nullptr);
    screen.Draw();
    // Three pictures give two textures: red.mmp and the one composed from both skins, which comes
    // last.
    ASSERT_EQ(screen.GetShownTextures().size(), 2u);
    EXPECT_EQ(screen.GetShownTextures()[1]->Name(), CTestPatternScreen::kSkinName);
    renderer.Flip();
    // Centres of the first two tiles. The second lies one side and one gap further right in the
    // same row, so both are read at the same height.
    const int32_t first = CTestPatternScreen::kTileGap + CTestPatternScreen::kTileSide / 2;
    const int32_t second = first + CTestPatternScreen::kTileSide + CTestPatternScreen::kTileGap;
    EXPECT_EQ(Shown(renderer, first, first), 0xF800u);
    EXPECT_EQ(Shown(renderer, second, first), 0x001Fu);  // the blue skin layer, opaque

    // The composed skin lies in the work folder's cache until the composed
    // textures go; the shared textures folder is never written.
    EXPECT_TRUE(std::filesystem::exists(work / "cache" / "demo_skin.mmp"));
    EXPECT_FALSE(std::filesystem::exists(work / "textures" / "demo_skin.mmp"));
    renderer.DeleteComposedTextures();
    EXPECT_FALSE(std::filesystem::exists(work / "cache" / "demo_skin.mmp"));
    renderer.Restore();
    // Entry 0 is the archive's own texture; it must be loaded after Restore even though the
    // composed ones were deleted.
    EXPECT_TRUE(screen.GetShownTextures()[0]->IsLoaded());
    screen.Shutdown();
    renderer.Destroy();
    EXPECT_EQ(renderer.GetTextureManager(), nullptr);
    g_GameSettings.workPath = savedWork;
    g_GameSettings.resourcesPath = savedResources;
}

TEST(TestPatternScreenTiles, OneRowShrinksToHoldTheTextures) {
    struct Case {
        int32_t width, count, side;
    };
    // The side is capped at kTileSide and never falls below kMinTileSide, and a count of 0 gives
    // the full side. In between, the row is shared out: 12 tiles of 58 take 696 of 800, leaving
    // 104, or 8 for each of 13 gaps.
    for (const Case& c : {Case{320, 2, CTestPatternScreen::kTileSide}, Case{800, 11, CTestPatternScreen::kTileSide},
                          Case{800, 12, 58}, Case{640, 21, 22}, Case{320, 1000, CTestPatternScreen::kMinTileSide},
                          Case{320, 0, CTestPatternScreen::kTileSide}})
        EXPECT_EQ(CTestPatternScreen::TileSide(c.width, c.count), c.side) << c.width << " wide, " << c.count;
}

// However many textures the archives hold, the panel keeps to the top of the
// pattern: the bars below it show.
TEST_F(VisualizatorRendererTest, ManyTexturesKeepToOneRowAboveTheBars) {
    const std::filesystem::path work = testing_support::TestTempDir() / "renderer_many_textures";
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work / "res");
    std::vector<reswriter::ArchiveEntry> entries;
    // The index keeps the names distinct, and with no skin layers in the archive the shown count
    // is exactly 12.
    for (int i = 0; i < 12; ++i) entries.push_back({"red" + std::to_string(i) + ".mmp", picture(4, 0x5650, 0xF800, 2)});
    ASSERT_TRUE(reswriter::WriteArchive(work / "res" / "textures.res", entries));
    const std::string savedWork = g_GameSettings.workPath, savedResources = g_GameSettings.resourcesPath;
    g_GameSettings.workPath = work.string() + "/";
    g_GameSettings.resourcesPath = (work / "res").string() + "/";

    CVisualizatorRenderer renderer([this]() -> PresentTarget* { return &window; });
    CTestPatternScreen screen(renderer);
    ASSERT_TRUE(renderer.Create(320, 240));
    screen.Draw();
    ASSERT_EQ(screen.GetShownTextures().size(), 12u);
    renderer.Flip();
    const int32_t side = CTestPatternScreen::TileSide(320, 12);
    const int32_t middle = CTestPatternScreen::kTileGap + side / 2;
    // The twelfth tile is 11 steps of side plus gap from the first, so finding red there proves
    // that the row holds them all.
    const int32_t last = middle + 11 * (side + CTestPatternScreen::kTileGap);
    EXPECT_EQ(Shown(renderer, middle, middle), 0xF800u);
    EXPECT_EQ(Shown(renderer, last, middle), 0xF800u);
    CPixelFormatInfo info;
    info.Analyse(&formats::kRGB565);
    // Row 100 is under the panel; the first x lies straight below the first tile, where a second
    // row would show.
    for (int32_t x : {middle, 100, 300})
        EXPECT_EQ(Shown(renderer, x, 100), info.Pack(TestPatternColour(x, 100, 320, 240))) << x;

    screen.Shutdown();
    renderer.Destroy();
    g_GameSettings.workPath = savedWork;
    g_GameSettings.resourcesPath = savedResources;
}

// More textures than the smallest tiles hold in the top third: the panel
// stops there and the pattern shows below it.
TEST_F(VisualizatorRendererTest, TexturesBeyondTheTopThirdAreNotShown) {
    const std::filesystem::path work = testing_support::TestTempDir() / "renderer_more_textures";
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work / "res");
    std::vector<reswriter::ArchiveEntry> entries;
    for (int i = 0; i < 200; ++i) entries.push_back({"red" + std::to_string(i) + ".mmp", picture(4, 0x5650, 0xF800, 2)});
    ASSERT_TRUE(reswriter::WriteArchive(work / "res" / "textures.res", entries));
    const std::string savedWork = g_GameSettings.workPath, savedResources = g_GameSettings.resourcesPath;
    g_GameSettings.workPath = work.string() + "/";
    g_GameSettings.resourcesPath = (work / "res").string() + "/";

    CVisualizatorRenderer renderer([this]() -> PresentTarget* { return &window; });
    CTestPatternScreen screen(renderer);
    ASSERT_TRUE(renderer.Create(320, 240));
    screen.Draw();
    // The list holds all 200 textures, including those that get no tile, so its size says nothing
    // about what is visible.
    ASSERT_EQ(screen.GetShownTextures().size(), 200u);
    renderer.Flip();
    // 200 tiles across 320 pixels leave under 2 pixels each, so the smallest side applies.
    const int32_t middle = CTestPatternScreen::kTileGap + CTestPatternScreen::kMinTileSide / 2;
    EXPECT_EQ(Shown(renderer, middle, middle), 0xF800u);
    CPixelFormatInfo info;
    info.Analyse(&formats::kRGB565);
    // The top third ends at 240 / 3 = 80, so row 90 is just below it and must already show the
    // pattern.
    for (int32_t y : {90, 200})
        EXPECT_EQ(Shown(renderer, 300, y), info.Pack(TestPatternColour(300, y, 320, 240))) << y;

    screen.Shutdown();
    renderer.Destroy();
    g_GameSettings.workPath = savedWork;
    g_GameSettings.resourcesPath = savedResources;
}

} // namespace
