// The zone as the program shows it: a headless new game draws the demo zone
// behind its screens.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/game_program.h"
#include "app/interface_service.h"
#include "app/world_client_service.h"
#include "core/random.h"
#include "gfx/visualizator.h"
#include "platform/crt_rand.h"
#include "platform/pixel_format.h"
#include "platform/surface.h"
#include "support/program_run.h"

namespace fs = std::filesystem;

namespace {

// The next draws of a copy of the generator: two generators that give the same
// numbers over more than one round stand at the same place.
std::string NextDraws(CRandom random) {
    std::string out;
    for (int i = 0; i < CRandom::kSize + 16; ++i) out += std::to_string(random.Next()) + ' ';
    return out;
}

// Frames of the zone drawn and presented between two game ticks (as a fast
// machine does) move neither the game's generator nor the C run-time's: the
// game goes on the same however often it is drawn.
TEST(ZoneView, DrawingTheZoneLeavesTheGamesRandomSequencesWhereTheyWere) {
    constexpr int kFrame = 120;
    const testing_support::SProgramRun run = testing_support::RunProgramOnDemoData(
        "dm_zone_view_random",
        {"--headless", "--seed", "1", "--frames", std::to_string(kFrame + 1), "--console", "1", "moorwalker",
         "--console", "1", "newgame"},
        [](CGameProgram& program, const fs::path& folder) {
            program.ScheduleAction(kFrame, [result = folder / "random.txt"](CGameProgram& p) {
                const CRandom before = GetRandom();
                const uint32_t crtBefore = platform::CrtGetState();
                for (int i = 0; i < 10; ++i) p.GetInterface()->PresentFrame(true, true);
                std::ofstream(result) << (NextDraws(before) == NextDraws(GetRandom())) << ' '
                                      << (crtBefore == platform::CrtGetState()) << ' '
                                      << p.GetWorldClient()->Client().Terrain().IsLoaded() << '\n';
            });
        });
    ASSERT_TRUE(run.Succeeded()) << "the run ended with " << run.status;
    std::ifstream in(run.folder / "random.txt");
    int game = -1, crt = -1, loaded = -1;
    in >> game >> crt >> loaded;
    EXPECT_EQ(loaded, 1) << "the zone was not loaded, so nothing was drawn";
    EXPECT_EQ(game, 1) << "drawing moved the game's generator";
    EXPECT_EQ(crt, 1) << "drawing moved the C run-time's generator";
}

// The render surface as a PPM picture (8-bit red, green, blue).
std::string RenderSurfacePpm() {
    platform::Surface* surface = GetD3DVisualizator().GetDevice()->GetRenderSurface()->GetSurface();
    const platform::SurfaceView view = surface->View();
    std::string out = "P6\n" + std::to_string(surface->Width()) + " " + std::to_string(surface->Height()) + "\n255\n";
    for (int32_t y = 0; y < surface->Height(); ++y)
        for (int32_t x = 0; x < surface->Width(); ++x) {
            const uint32_t argb = platform::UnpackColor(surface->Format(), view.GetPixel(x, y));
            out += static_cast<char>(argb >> 16);
            out += static_cast<char>(argb >> 8);
            out += static_cast<char>(argb);
        }
    return out;
}

// A new game's first frames show the ground around the hero, lit by the hour
// and fading into the hour's sky colour at the zone's border: the middle of
// the screen shows the many colours of the ground's pages, not black.
TEST(ZoneView, ANewGameShowsTheLitGroundAroundTheHero) {
    constexpr int kFrame = 120;
    const testing_support::SProgramRun run = testing_support::RunProgramOnDemoData(
        "dm_zone_view_lit",
        {"--headless", "--seed", "1", "--frames", std::to_string(kFrame + 1), "--console", "1", "moorwalker",
         "--console", "1", "newgame"},
        [](CGameProgram& program, const fs::path& folder) {
            program.ScheduleAction(kFrame, [result = folder / "frame.ppm"](CGameProgram& p) {
                p.GetInterface()->PresentFrame(false, false);
                std::ofstream(result, std::ios::binary) << RenderSurfacePpm();
            });
        });
    ASSERT_TRUE(run.Succeeded()) << "the run ended with " << run.status;
    std::ifstream in(run.folder / "frame.ppm", std::ios::binary);
    std::string magic;
    int width = 0, height = 0, depth = 0;
    in >> magic >> width >> height >> depth;
    in.get();
    ASSERT_EQ(magic, "P6");
    std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
    in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    ASSERT_TRUE(in.good());
    // The middle third of the screen: nearly every pixel shows something lit.
    int lit = 0, all = 0;
    std::set<int> colours;
    for (int y = height / 3; y < height * 2 / 3; ++y)
        for (int x = width / 3; x < width * 2 / 3; ++x, ++all) {
            const unsigned char* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            if (p[0] + p[1] + p[2] > 48) ++lit;
            colours.insert(p[0] << 16 | p[1] << 8 | p[2]);
        }
    if (lit <= all * 9 / 10 || colours.size() < 64) {
        const fs::path kept = fs::temp_directory_path() / "zone_view_lit.ppm";
        fs::copy_file(run.folder / "frame.ppm", kept, fs::copy_options::overwrite_existing);
        ADD_FAILURE() << lit << " of " << all << " pixels of the middle are lit, in " << colours.size()
                      << " colours; the frame is " << kept;
    }
}

} // namespace
