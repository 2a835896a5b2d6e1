// Quick save and quick load in a headless run of the program on a copy of the
// demo data (in a child process): in a new game's first zone the quick save
// key is pressed through the window's message queue, the party walks away,
// and the quick load key brings it back to where it stood when it was saved.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "app/game_program.h"
#include "app/interface_service.h"
#include "app/window_shell_platform.h"
#include "platform/window_messages.h"
#include "screens/battle_display.h"
#include "server/client_access.h"
#include "support/program_run.h"
#include "support/window_input.h"
#include "ui/interface3d.h"
#include "units/unit.h"

namespace fs = std::filesystem;

namespace {

// The keys the demo's key map binds to the quick save and the quick load.
constexpr uint32_t kF5 = 0x74, kF5Scan = 0x3F;
constexpr uint32_t kF9 = 0x78, kF9Scan = 0x43;

float QuickSaveDistance(const CVector& a, const CVector& b) { return std::hypot(a.x - b.x, a.y - b.y); }

struct SQuickSavePlay {
    int step = 0;
    int at = 0;
    int32_t key = -1;
    CVector saved;
    std::ofstream out;

    CUnit* Hero(CGameProgram& p) {
        auto* display = dynamic_cast<CBattleScreen*>(p.GetInterface()->Root().GetActiveScreen());
        if (!display || display->GetOwnUnits().empty()) return nullptr;
        return CClientAccess::GetUnit(display->GetOwnUnits().front());
    }

    void Poll(CGameProgram& p, int frame, const fs::path& folder) {
        switch (step) {
        case 0: {
            CUnit* hero = frame >= 60 ? Hero(p) : nullptr;
            if (!hero) return;
            key = hero->GetKey();
            saved = hero->Position();
            testing_support::Press(p, kF5, kF5Scan);
            at = frame;
            step = 1;
            return;
        }
        case 1: {
            if (frame < at + 10) return;
            std::error_code ec;
            out << "saved " << fs::is_directory(folder / "saves" / "saveq", ec) << std::endl;
            step = 2;
            return;
        }
        case 2: {
            // The party's walk is ordered from the console at frame 120.
            CUnit* hero = frame >= 260 ? CClientAccess::GetUnit(key) : nullptr;
            if (!hero) return;
            out << "walked " << (QuickSaveDistance(hero->Position(), saved) > 3.0f) << std::endl;
            testing_support::Press(p, kF9, kF9Scan);
            at = frame;
            step = 3;
            return;
        }
        case 3: {
            // The game loads between frames; the display is made anew.
            CUnit* hero = Hero(p);
            const bool back = hero && QuickSaveDistance(hero->Position(), saved) < 0.5f;
            if (!back && frame < at + 150) return;
            out << "back " << back << std::endl;
            step = 4;
            return;
        }
        default:
            return;
        }
    }
};

TEST(QuickSavePlay, AQuickLoadPutsThePartyBackWhereTheQuickSaveFoundIt) {
    const testing_support::SProgramRun run = testing_support::RunProgramOnDemoData(
        "dm_quick_save_play", {"--headless", "--draw-every", "4", "--seed", "1", "--frames", "500", "--console", "1", "moorwalker", "--console", "1", "newgame",
         "--console", "120", "move 60 40"},
        [](CGameProgram& program, const fs::path& folder) {
            auto play = std::make_shared<SQuickSavePlay>();
            play->out.open(folder / "quick.txt");
            for (int frame = 10; frame < 500; frame += 5)
                program.ScheduleAction(frame, [play, frame, folder](CGameProgram& p) { play->Poll(p, frame, folder); });
        });
    ASSERT_TRUE(run.Succeeded()) << "the run ended with " << run.status;
    std::ifstream in(run.folder / "quick.txt");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "saved 1\nwalked 1\nback 1\n");
}

} // namespace
