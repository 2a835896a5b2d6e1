// The main menu as a player first meets it, in a headless run of the program
// (seed 1, so the menu zone's hour is fixed): after the camera path the menu
// stone stands before the camera with its words on the slabs, under the
// menu's rectangles, and the version text below on the right.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/game_program.h"
#include "support/golden_picture.h"
#include "support/program_run.h"
#include "support/program_frame.h"

namespace fs = std::filesystem;

namespace {

// The camera path has ended well before this frame.
constexpr int kFrame = 120;

TEST(MenuPictures, TheMainMenuShowsItsStoneUnderTheEntriesAsInTheReference) {
    const testing_support::SProgramRun run = testing_support::RunProgramOnDemoData(
        "dm_menu_pictures", {"--headless", "--seed", "1", "--frames", std::to_string(kFrame + 1)},
        [](CGameProgram& program, const fs::path& folder) {
            program.ScheduleAction(kFrame, [folder](CGameProgram&) {
                program_frame::WritePpm(folder / "main_menu.ppm", program_frame::RenderSurfacePicture(2));
            });
        });
    ASSERT_TRUE(run.Succeeded()) << "the run ended with " << run.status;
    const program_frame::SPicture picture = program_frame::ReadPpm(run.folder / "main_menu.ppm");
    ASSERT_FALSE(picture.rgb.empty()) << "the main menu was not drawn";
    testing_support::ExpectPictureMatchesReference(picture.rgb, picture.width, picture.height,
                                                   DM_REFDATA_DIR "/interface/main_menu_400x300.ppm", "main_menu");
}

} // namespace
