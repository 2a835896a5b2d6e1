// The credits from the main menu in a headless run of the program on a copy
// of the demo data (in a child process): the Credits entry opens them over
// their movie, the pages follow each other on the client world's time, and
// Escape takes the player back to the menu.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "app/game_program.h"
#include "app/interface_service.h"
#include "platform/window_messages.h"
#include "screens/credits_screen.h"
#include "screens/main_menu.h"
#include "support/program_run.h"
#include "ui/interface3d.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kEscapeKeyData = 1;

// A small state machine advanced by scheduled calls: step 0 opens the credits, step 1 reads them
// and leaves, step 2 waits for the menu, and step 3 does nothing more. It reports through a file
// because the run takes place in a child process, so the test reads the result afterwards.
struct SCreditsPlay {
    int step = 0;
    int opened = 0;
    std::ofstream out;
    void Poll(CGameProgram& p, int frame) {
        CInterface3D& root = p.GetInterface()->Root();
        CScreen* top = root.GetActiveScreen();
        switch (step) {
        case 0: {
            if (!dynamic_cast<CMainMenuScreen*>(top)) return;
            int32_t x = 400, y = 400;  // the Credits entry
            root.ScalePoint(x, y);
            // The click is repeated at each poll until the credits screen is on top, since the
            // step advances only then.
            p.GetInterface()->OnMouse(platform::WM_MOUSEMOVE, 0, x, y);
            p.GetInterface()->OnMouse(platform::WM_LBUTTONDOWN, 1, x, y);
            p.GetInterface()->OnMouse(platform::WM_LBUTTONUP, 0, x, y);
            if (dynamic_cast<CCreditsScreen*>(root.GetActiveScreen())) {
                out << "credits open" << std::endl;
                opened = frame;
                step = 1;
            }
            return;
        }
        case 1: {
            auto* credits = dynamic_cast<CCreditsScreen*>(top);
            // Reading waits 100 frames after the opening, so that the pages have had time to
            // change; credits opened at frame 60 are read at frame 160.
            if (!credits || frame < opened + 100) return;
            out << "entries " << credits->GetEntries().size() << " shown " << credits->GetCurrent() << std::endl;
            p.GetInterface()->OnKeyDown(platform::VK_ESCAPE, 1, kEscapeKeyData);
            step = 2;
            return;
        }
        case 2:
            if (!dynamic_cast<CMainMenuScreen*>(top)) return;
            out << "menu again" << std::endl;
            step = 3;
            return;
        default:
            return;
        }
    }
};

TEST(CreditsPlay, TheMainMenuRollsTheCreditsAndEscapeReturns) {
    const testing_support::SProgramRun run = testing_support::RunProgramOnDemoData(
        "dm_credits_play", {"--headless", "--draw-every", "4", "--seed", "1", "--frames", "400"},
        [](CGameProgram& program, const fs::path& folder) {
            // Shared ownership keeps the state and its open file alive in the scheduled actions
            // after this setup function returns.
            auto play = std::make_shared<SCreditsPlay>();
            play->out.open(folder / "credits.txt");
            // The last poll is at frame 395, so the credits must open by frame 290 to be read at
            // 390 and still leave one poll for the menu.
            for (int frame = 10; frame < 400; frame += 5)
                program.ScheduleAction(frame, [play, frame](CGameProgram& p) { play->Poll(p, frame); });
        });
    ASSERT_TRUE(run.Succeeded()) << "the run ended with " << run.status;
    std::ifstream in(run.folder / "credits.txt");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(text);
    EXPECT_NE(text.find("credits open\n"), std::string::npos);
    // A step that was never reached leaves its line out of the file, and the trace shows how far
    // the run came.
    EXPECT_NE(text.find("entries 3 shown 2\n"), std::string::npos) << "the opening page gave way to the rolling one";
    EXPECT_NE(text.find("menu again\n"), std::string::npos);
}

} // namespace
