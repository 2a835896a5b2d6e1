// The menu zone and the menu scene in headless runs of the program: a map
// named on the command line opens as the bare world view (no main menu over
// it), and the main menu lets the menu zone's ambient sounds play.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/game_program.h"
#include "app/interface_service.h"
#include "app/world_client_service.h"
#include "app/world_server_service.h"
#include "screens/main_menu.h"
#include "screens/menu_scene.h"
#include "server/world_server.h"
#include "support/program_run.h"
#include "terrain/terrain.h"
#include "ui/interface3d.h"

namespace fs = std::filesystem;

namespace {

std::string ReadSceneText(const fs::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// What the top screen is, with its hit regions and the game mode.
std::string DescribeTop(CGameProgram& p) {
    CScreen* top = p.GetInterface()->Root().GetActiveScreen();
    std::string kind = "other";
    if (dynamic_cast<CMenuSceneScreen*>(top)) kind = "scene";
    if (dynamic_cast<CMainMenuScreen*>(top)) kind = "menu";
    return kind + " regions " + std::to_string(top ? top->GetHitRegions().size() : 0) + " mode " +
           std::to_string(p.GetWorldServer()->Server().GetGameMode());
}

bool AmbientOn(CGameProgram& p) {
    auto* terrain = dynamic_cast<CTerrain*>(&p.GetWorldClient()->Client().Terrain());
    return terrain && (terrain->GetFlags() & kTerrainAmbientSounds) != 0;
}

TEST(MenuScenePlay, AMapNamedOnTheCommandLineOpensTheMenuScene) {
    const testing_support::SProgramRun run = testing_support::RunProgramOnDemoData(
        "dm_menu_scene_play", {"--headless", "--seed", "1", "--frames", "40", "fenbridge.mpr", "fenbridge.mob"},
        [](CGameProgram& program, const fs::path& folder) {
            program.ScheduleAction(30, [folder](CGameProgram& p) {
                std::ofstream(folder / "top.txt") << DescribeTop(p) << "\n";
            });
        });
    ASSERT_TRUE(run.Succeeded()) << "the run ended with " << run.status;
    EXPECT_EQ(ReadSceneText(run.folder / "top.txt"), "scene regions 0 mode 7\n");
}

TEST(MenuScenePlay, TheMainMenuPlaysTheMenuZonesAmbientSounds) {
    const testing_support::SProgramRun run = testing_support::RunProgramOnDemoData(
        "dm_menu_ambient_play", {"--headless", "--seed", "1", "--frames", "40"},
        [](CGameProgram& program, const fs::path& folder) {
            program.ScheduleAction(30, [folder](CGameProgram& p) {
                std::ofstream(folder / "menu.txt")
                    << DescribeTop(p).substr(0, 4) << " ambient " << (AmbientOn(p) ? "on" : "off") << "\n";
            });
        });
    ASSERT_TRUE(run.Succeeded()) << "the run ended with " << run.status;
    EXPECT_EQ(ReadSceneText(run.folder / "menu.txt"), "menu ambient on\n");
}

} // namespace
