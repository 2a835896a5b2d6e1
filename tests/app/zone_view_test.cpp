// The zone as the program shows it: a headless new game draws the demo zone
// behind its screens.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/game_program.h"
#include "app/interface_service.h"
#include "app/world_client_service.h"
#include "core/random.h"
#include "platform/crt_rand.h"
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

} // namespace
