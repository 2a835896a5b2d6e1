// The main menu as a player first meets it, in a headless run of the program
// (seed 1, so the menu zone's hour is fixed): after the camera path the menu
// stone stands before the camera with its words on the slabs, under the
// menu's rectangles, and the version text below on the right.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/game_program.h"
#include "screens/battle_display.h"
#include "screens/escape_menu.h"
#include "screens/save_load_screen.h"
#include "screens/save_slots.h"
#include "screens/tutorial_screen.h"
#include "support/golden_picture.h"
#include "support/program_run.h"
#include "support/program_frame.h"
#include "support/window_input.h"
#include "ui/i3d_figure.h"
#include "ui/interface3d.h"

namespace fs = std::filesystem;

namespace {

// The camera path has ended well before this frame.
constexpr int kMenuFrame = 120;
// A hovered slab rocks 25 degrees forward and back over 12 ticks: three ticks after
// the pointer came, it is turned furthest.
constexpr int kSwung = kMenuFrame + 3;

TEST(MenuPictures, TheMainMenuShowsItsStoneUnderTheEntriesAsInTheReference) {
    const testing_support::SProgramRun run = testing_support::RunProgramOnDemoData(
        "dm_menu_pictures", {"--headless", "--seed", "1", "--frames", std::to_string(kMenuFrame + 1)},
        [](CGameProgram& program, const fs::path& folder) {
            program.ScheduleAction(kMenuFrame, [folder](CGameProgram&) {
                program_frame::WritePpm(folder / "main_menu.ppm", program_frame::RenderSurfacePicture(2));
            });
        });
    ASSERT_TRUE(run.Succeeded()) << "the run ended with " << run.status;
    const program_frame::SPicture picture = program_frame::ReadPpm(run.folder / "main_menu.ppm");
    ASSERT_FALSE(picture.rgb.empty()) << "the main menu was not drawn";
    testing_support::ExpectPictureMatchesReference(picture.rgb, picture.width, picture.height,
                                                   DM_REFDATA_DIR "/interface/main_menu_400x300.ppm", "main_menu");
}

// The escape menu and the save screen over the demo zone, as a player opens
// them: Escape in the zone, then the save slab. Three earlier saves fill the
// list (their times shown in UTC).
struct SEscapeAndSave {
    int step = 0;
    int at = 0;

    void Poll(CGameProgram& p, int frame, const fs::path& folder) {
        CScreen* top = p.GetInterface()->Root().GetActiveScreen();
        switch (step) {
        case 0:
            if (!dynamic_cast<CBattleScreen*>(top) || frame < 60) return;
            testing_support::Press(p, platform::VK_ESCAPE, 1);
            step = 1;
            return;
        case 1:
            if (!dynamic_cast<CEscapeMenuScreen*>(top)) return;
            at = frame;
            step = 2;
            return;
        case 2:
            // The stone has come up.
            if (frame < at + 8) return;
            program_frame::WritePpm(folder / "escape_menu.ppm", program_frame::RenderSurfacePicture(2));
            testing_support::Click(p, 400, 125);  // save game
            step = 3;
            return;
        case 3: {
            auto* save = dynamic_cast<CSaveLoadScreen*>(top);
            if (!save || save->IsSliding()) return;
            at = frame;
            step = 4;
            return;
        }
        case 4:
            if (frame < at + 2) return;
            program_frame::WritePpm(folder / "save_screen.ppm", program_frame::RenderSurfacePicture(2));
            step = 5;
            return;
        default:
            return;
        }
    }
};

TEST(MenuPictures, TheEscapeMenuAndTheSaveScreenStandOverTheZoneAsInTheReferences) {
    constexpr int kLast = 200;
    const testing_support::SProgramRun run = program_frame::RunNewGame(
        "dm_escape_pictures", kLast, [](CGameProgram& program, const fs::path& folder) {
            setenv("TZ", "UTC", 1);
            tzset();
            for (int32_t i = 1; i <= 3; ++i) {
                const fs::path slot = folder / "saves" / ("save" + std::to_string(i));
                fs::create_directories(slot);
                SSaveInfo info;
                info.zone = "gz1g";
                info.region = "Hollowmere";
                info.gameTime = 30.0f + float(i);
                info.saveTime = 1700000000 + 3600 * i;
                info.title = "Slot " + std::to_string(i);
                const std::vector<uint8_t> bytes = save_slots::WriteInfo(info);
                std::ofstream(slot / "info.sav", std::ios::binary)
                    .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            }
            auto play = std::make_shared<SEscapeAndSave>();
            for (int frame = 1; frame <= kLast; ++frame)
                program.ScheduleAction(frame, [play, frame, folder](CGameProgram& p) { play->Poll(p, frame, folder); });
        });
    ASSERT_TRUE(run.Succeeded()) << "the run ended with " << run.status;
    for (const char* name : {"escape_menu", "save_screen"}) {
        const program_frame::SPicture picture = program_frame::ReadPpm(run.folder / (std::string(name) + ".ppm"));
        ASSERT_FALSE(picture.rgb.empty()) << name << " was not drawn";
        testing_support::ExpectPictureMatchesReference(
            picture.rgb, picture.width, picture.height,
            std::string(DM_REFDATA_DIR "/interface/") + name + "_zone_400x300.ppm", std::string(name) + "_zone");
    }
}

TEST(MenuPictures, HoveringAnEntryRocksItsSlabOverTheNextFrames) {
    const testing_support::SProgramRun run = testing_support::RunProgramOnDemoData(
        "dm_menu_hover", {"--headless", "--seed", "1", "--frames", std::to_string(kSwung + 1)},
        [](CGameProgram& program, const fs::path& folder) {
            program.ScheduleAction(kMenuFrame, [folder](CGameProgram& p) {
                program_frame::WritePpm(folder / "still.ppm", program_frame::RenderSurfacePicture(2));
                // The pointer comes over "Options".
                int32_t x = 400;
                int32_t y = 350;
                p.GetInterface()->Root().ScalePoint(x, y);
                testing_support::Post(p, platform::WM_MOUSEMOVE, 0, platform::MakePointParam(x, y));
            });
            program.ScheduleAction(kSwung, [folder](CGameProgram&) {
                program_frame::WritePpm(folder / "swung.ppm", program_frame::RenderSurfacePicture(2));
            });
        });
    ASSERT_TRUE(run.Succeeded()) << "the run ended with " << run.status;
    const program_frame::SPicture still = program_frame::ReadPpm(run.folder / "still.ppm");
    const program_frame::SPicture swung = program_frame::ReadPpm(run.folder / "swung.ppm");
    ASSERT_FALSE(still.rgb.empty());
    ASSERT_FALSE(swung.rgb.empty());
    EXPECT_NE(still.rgb, swung.rgb) << "the slab did not move";
    testing_support::ExpectPictureMatchesReference(swung.rgb, swung.width, swung.height,
                                                   DM_REFDATA_DIR "/interface/main_menu_swung_400x300.ppm",
                                                   "main_menu_swung");
}

// The options screen opened from the main menu: the menu stone stands upright
// behind the panel, its options slab and label over the panel's top edge
// rather than across the rows and the group's title. On the first visit the
// screen's tutorial box shows first: the names of the pages beside it stand
// over its buttons, and the buttons it shows on its first page, OK and the
// next page, bear their signs.
TEST(MenuPictures, TheOptionsScreenShowsItsSlabClearOfTheRowsAsInTheReference) {
    constexpr int kShot = kMenuFrame + 20;
    const testing_support::SProgramRun run = testing_support::RunProgramOnDemoData(
        "dm_options_picture", {"--headless", "--seed", "1", "--frames", std::to_string(kShot + 1)},
        [](CGameProgram& program, const fs::path& folder) {
            program.ScheduleAction(kMenuFrame, [](CGameProgram& p) { testing_support::Click(p, 400, 350); });
            program.ScheduleAction(kMenuFrame + 9, [folder](CGameProgram& p) {
                auto* tutorial = dynamic_cast<CTutorialScreen*>(p.GetInterface()->Root().GetActiveScreen());
                if (!tutorial) return;
                program_frame::WritePpm(folder / "tutorial.ppm", program_frame::RenderSurfacePicture(2));
                std::ofstream buttons(folder / "buttons.txt");
                for (int32_t n = 0; n < 3; ++n) {
                    const platform::Rect r = tutorial->GetHitRegions()[size_t(n)]->GetRect();
                    const CI3DFigure* button = tutorial->GetButton(n);
                    buttons << (button && button->IsVisible()) << ' ' << r.left << ' ' << r.top << ' ' << r.right << ' '
                            << r.bottom << '\n';
                }
            });
            // Escape closes the first visit's tutorial box over the panel.
            program.ScheduleAction(kMenuFrame + 10, [](CGameProgram& p) { testing_support::Press(p, platform::VK_ESCAPE, 1); });
            program.ScheduleAction(kShot, [folder](CGameProgram&) {
                program_frame::WritePpm(folder / "options.ppm", program_frame::RenderSurfacePicture(2));
            });
        });
    ASSERT_TRUE(run.Succeeded()) << "the run ended with " << run.status;
    const program_frame::SPicture picture = program_frame::ReadPpm(run.folder / "options.ppm");
    ASSERT_FALSE(picture.rgb.empty()) << "the options screen was not drawn";
    testing_support::ExpectPictureMatchesReference(picture.rgb, picture.width, picture.height,
                                                   DM_REFDATA_DIR "/interface/options_menu_400x300.ppm",
                                                   "options_menu");

    const program_frame::SPicture tutorial = program_frame::ReadPpm(run.folder / "tutorial.ppm");
    ASSERT_FALSE(tutorial.rgb.empty()) << "the tutorial box was not up";
    std::ifstream buttons(run.folder / "buttons.txt");
    int shown = 0;
    for (int32_t n = 0; n < 3; ++n) {
        int visible = 0;
        platform::Rect r;
        ASSERT_TRUE(buttons >> visible >> r.left >> r.top >> r.right >> r.bottom);
        if (!visible) continue;
        ++shown;
        // The sign's light ink against the button's dark face, in the
        // picture's half scale.
        int inked = 0;
        for (int32_t y = r.top / 2; y < r.bottom / 2; ++y)
            for (int32_t x = r.left / 2; x < r.right / 2; ++x) {
                const uint8_t* c = tutorial.At(x, y);
                inked += c[0] + c[1] + c[2] > 3 * 100;
            }
        EXPECT_GE(inked, 8) << "button " << n << " shows no sign";
    }
    EXPECT_EQ(shown, 2);
    testing_support::ExpectPictureMatchesReference(tutorial.rgb, tutorial.width, tutorial.height,
                                                   DM_REFDATA_DIR "/interface/options_tutorial_400x300.ppm",
                                                   "options_tutorial");
}

} // namespace
