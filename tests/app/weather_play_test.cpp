// The console's weather in a headless new game: the program runs in a child
// process on a copy of the demo data; rain ordered at the console reaches the
// client world through the world server's weather packet.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/game_program.h"
#include "app/world_client_service.h"
#include "support/program_run.h"

namespace fs = std::filesystem;

namespace {

constexpr int kOrder = 200;
// Before the world server's own weather could stop it again.
constexpr int kWeatherFrame = kOrder + 3;

TEST(WeatherPlay, RainOrderedAtTheConsoleFallsInTheClientWorld) {
    const testing_support::SProgramRun run = testing_support::RunProgramOnDemoData(
        "dm_weather_play",
        {"--headless", "--draw-every", "4", "--seed", "1", "--frames", std::to_string(kWeatherFrame + 1), "--console", "1", "moorwalker",
         "--console", "1", "newgame", "--console", std::to_string(kOrder), "weather rain"},
        [](CGameProgram& program, const fs::path& folder) {
            for (const int frame : {kOrder - 1, kWeatherFrame})
                program.ScheduleAction(frame, [result = folder / "weather.txt"](CGameProgram& p) {
                    std::ofstream(result, std::ios::app) << p.GetWorldClient()->Client().Weather().GetKind() << '\n';
                });
        });
    ASSERT_TRUE(run.Succeeded()) << "the run ended with " << run.status;
    std::ifstream in(run.folder / "weather.txt");
    int before = -1, after = -1;
    in >> before >> after;
    EXPECT_EQ(before, 0) << "a dry zone before the order";
    EXPECT_EQ(after, 1) << "rain after it";
}

} // namespace
