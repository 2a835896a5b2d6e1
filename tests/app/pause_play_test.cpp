// The player's pause in a headless run of the real program, with the pause
// key (the demo's key map binds it to Space) pressed through the window's
// message queue: the key pauses the zone (the world stands still) and a
// second press lets it go on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "app/game_program.h"
#include "app/world_client_service.h"
#include "app/world_server_service.h"
#include "client/world_client.h"
#include "platform/window_messages.h"
#include "screens/battle_display.h"
#include "server/world_server.h"
#include "support/program_run.h"
#include "support/window_input.h"
#include "ui/interface3d.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kPauseSpace = platform::VK_SPACE, kPauseSpaceScan = 0x39;

std::string ReadPauseFile(const fs::path& file) {
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// False while another screen or none is active, since the cast then gives null, and also while the
// battle screen has no own units yet.
bool PauseShowsZone(CGameProgram& p) {
    auto* display = dynamic_cast<CBattleScreen*>(p.GetInterface()->Root().GetActiveScreen());
    return display && !display->GetOwnUnits().empty();
}

CWorldClient& PauseClient(CGameProgram& p) { return p.GetWorldClient()->Client(); }
bool ServerPaused(CGameProgram& p) { return p.GetWorldServer()->Server().IsPaused(); }

// Single player: press, look a while later, press again.
struct SSinglePlay {
    // The step only moves forward, from 0 to 4; at holds the frame of the last step taken, and
    // each later wait is counted from it.
    int step = 0;
    int at = 0;
    int32_t tick = 0;
    std::ofstream out;

    // Called once per scheduled frame and takes at most one step per call; a condition not yet met
    // just returns, so the next frame tries again.
    void Poll(CGameProgram& p, int frame) {
        switch (step) {
        case 0:
            if (frame < 60 || !PauseShowsZone(p)) return;
            testing_support::Press(p, kPauseSpace, kPauseSpaceScan);
            at = frame;
            step = 1;
            return;
        case 1:
            if (frame < at + 20) return;
            // The client's and the server's flags are written without a space, so "11" means that
            // both are paused.
            out << "paused " << PauseClient(p).IsPaused() << ServerPaused(p) << std::endl;
            // Noted while paused, as the mark for both the standstill check and the later check
            // that time moves again.
            tick = PauseClient(p).GetTick();
            at = frame;
            step = 2;
            return;
        case 2:
            if (frame < at + 30) return;
            out << "world stands " << (PauseClient(p).GetTick() == tick) << std::endl;
            testing_support::Press(p, kPauseSpace, kPauseSpaceScan);
            at = frame;
            step = 3;
            return;
        case 3:
            if (frame < at + 20) return;
            // Three digits: client running, server running, and the client's tick past the one
            // noted in the pause.
            out << "running " << !PauseClient(p).IsPaused() << !ServerPaused(p) << (PauseClient(p).GetTick() > tick) << std::endl;
            step = 4;
            return;
        default:
            return;
        }
    }
};

TEST(PausePlay, TheSinglePlayersPauseKeyStopsTheZoneAndLetsItGoOn) {
    const testing_support::SProgramRun run = testing_support::RunProgramOnDemoData(
        "dm_pause_play", {"--headless", "--draw-every", "4", "--seed", "1", "--frames", "300", "--console", "1", "moorwalker", "--console", "1", "newgame"},
        [](CGameProgram& program, const fs::path& folder) {
            // Shared by the scheduled actions, which run after this setup callback has returned.
            auto play = std::make_shared<SSinglePlay>();
            play->out.open(folder / "pause.txt");
            // With the zone up by frame 60, the steps fall on frames 60, 80, 110 and 130, which
            // leaves room for a slower start.
            for (int frame = 10; frame < 300; ++frame)
                program.ScheduleAction(frame, [play, frame](CGameProgram& p) { play->Poll(p, frame); });
        });
    ASSERT_TRUE(run.Succeeded()) << "the run ended with " << run.status;
    // The whole text must match, so a step that was never reached fails here by its missing line.
    EXPECT_EQ(ReadPauseFile(run.folder / "pause.txt"), "paused 11\nworld stands 1\nrunning 111\n");
}

} // namespace
