// The pause in a multiplayer game between two runs of the real program,
// headless, on this machine: the host opens the demo arena from its console,
// the other run joins it. The joining player presses the pause key (Space in
// the demo's key map) first: the game goes on, on both machines. Then the
// host presses it: both worlds stand still (the joining machine's world takes
// no step and its clock stops) until the host presses it again, when both go
// on. Each run writes what it sees into a file of its folder, and waits for
// the other's lines before its next step. The session port is fixed: ctest
// runs one such test at a time (tests/app/CMakeLists.txt).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <typeinfo>

#include "app/game_program.h"
#include "app/world_client_service.h"
#include "app/world_server_service.h"
#include "client/world_client.h"
#include "platform/window_messages.h"
#include "screens/battle_display.h"
#include "screens/clock_panel.h"
#include "server/world_server.h"
#include "support/own_network.h"
#include "support/program_run.h"
#include "support/window_input.h"
#include "ui/interface3d.h"
#include "ui/status_overlay.h"

namespace fs = std::filesystem;

namespace {

// Each run ends on its steps; one that waits for something that never comes
// is stopped at the play's time limit.
constexpr int kSessionPauseFrameMs = 10;
constexpr int kSessionPauseFrames = testing_support::MeetingPlayFrames(kSessionPauseFrameMs);
constexpr uint32_t kSessionPauseSpace = platform::VK_SPACE, kSessionPauseSpaceScan = 0x39;
// Frames a run watches before it tells what it saw: several of the other
// run's steps and messages at any speed the two runs keep.
constexpr int kWatch = 100;

std::string ReadSessionPauseText(const fs::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool HasPauseLine(const std::string& text, const std::string& line) { return text.find(line + "\n") != std::string::npos; }

bool SessionPauseShowsZone(CGameProgram& p) {
    auto* display = dynamic_cast<CBattleScreen*>(p.GetInterface()->Root().GetActiveScreen());
    return display && !display->GetOwnUnits().empty();
}

CWorldClient& SessionPauseClient(CGameProgram& p) { return p.GetWorldClient()->Client(); }

// What the run's screen shows of a pause: whether the clock panel shows the
// game paused, and the status overlay's line that names who paused it.
std::string PauseSign(CGameProgram& p) {
    CInterface3D& root = p.GetInterface()->Root();
    auto* display = dynamic_cast<CBattleScreen*>(root.GetActiveScreen());
    // The clock's pointer stands in its pause sector (11 pi / 12) while paused.
    const bool clock = display && display->GetClock() && std::fabs(display->GetClock()->GetPointerAngle() - 2.8797932f) < 1e-3f;
    std::string line = "none";
    if (const CStatusOverlay* overlay = root.GetStatusOverlay())
        for (const CStatusOverlay::SMessage& message : overlay->GetMessages())
            if (message.plain.find("paused") != std::string::npos) line = message.plain;
    return "clock " + std::to_string(clock) + " line " + line;
}

// One run's steps; `other` is the other run's file.
struct SSessionPausePlayer {
    std::ofstream out;
    fs::path other;
    int step = 0;
    int at = 0;
    bool sawPause = false;
    bool stood = true;
    int32_t tick = 0;
    float clock = 0.0f;

    bool OtherSaid(const std::string& line) const { return HasPauseLine(ReadSessionPauseText(other), line); }
    void Say(const std::string& line) { out << line << std::endl; }
    void Next(int frame) {
        at = frame;
        ++step;
    }

    // The host: watches the game go on after the other player's key, then
    // pauses and resumes it once the other machine saw it stand still.
    void Host(CGameProgram& p, int frame) {
        CWorldServer& server = p.GetWorldServer()->Server();
        CWorldClient& client = SessionPauseClient(p);
        const bool paused = server.IsPaused() || client.IsPaused();
        switch (step) {
        case 0:
            if (p.GetWorldServer()->GetZoneName() != "CairnRing" || !SessionPauseShowsZone(p)) return;
            Say("up");
            Next(frame);
            return;
        case 1:
            if (!OtherSaid("pressed")) return;
            tick = server.GetTick();
            Next(frame);
            return;
        case 2:
            sawPause = sawPause || paused;
            // The host's own key waits until the other machine has watched
            // its world go on as long, at whatever speed that machine runs.
            if (frame < at + kWatch || !OtherSaid("watched")) return;
            Say("after the other key paused " + std::to_string(sawPause) + " ran " +
                std::to_string(server.GetTick() > tick));
            testing_support::Press(p, kSessionPauseSpace, kSessionPauseSpaceScan);
            Next(frame);
            return;
        case 3:
            if (frame < at + 20) return;
            Say("paused " + std::to_string(server.IsPaused()) + std::to_string(client.IsPaused()));
            Say("sign " + PauseSign(p));
            tick = server.GetTick();
            Next(frame);
            return;
        case 4:
            stood = stood && server.GetTick() == tick;
            if (!OtherSaid("stood")) return;
            Say("host world stood " + std::to_string(stood));
            testing_support::Press(p, kSessionPauseSpace, kSessionPauseSpaceScan);
            Next(frame);
            return;
        case 5:
            if (frame < at + 20) return;
            Say("running " + std::to_string(!server.IsPaused()) + std::to_string(!client.IsPaused()) +
                std::to_string(server.GetTick() > tick));
            Next(frame);
            return;
        case 6:
            if (!OtherSaid("done")) return;
            testing_support::Post(p, platform::WM_QUIT, 0, 0);
            Next(frame);
            return;
        default:
            return;
        }
    }

    // The joining player: presses the key in the host's arena and watches
    // its world go on; then waits for the host's pause, watches its world
    // stand still, and watches it go on once the host resumes.
    void Guest(CGameProgram& p, int frame) {
        CWorldClient& client = SessionPauseClient(p);
        switch (step) {
        case 0:
            // In the host's world, reached over the network: on its way there
            // this machine plays the session's map zone of its own a few
            // frames, where its key would pause its own game.
            if (!client.AreZonesFromNetwork() || !SessionPauseShowsZone(p) || client.GetOwnUnits().empty() ||
                !client.GetUnit(client.GetOwnUnits().front())) {
                // What stands in the way, now and then, for a failure's trace.
                if (frame % 400 == 0) {
                    CScreen* top = p.GetInterface()->Root().GetActiveScreen();
                    Say(std::string("waiting on ") + (top ? typeid(*top).name() : "no screen") + " own units " +
                        std::to_string(client.GetOwnUnits().size()) + " objects " +
                        std::to_string(client.GetObjects().size()) + " logged in " +
                        std::to_string(client.IsLoggedIn()) + " host's world " +
                        std::to_string(client.AreZonesFromNetwork()));
                }
                return;
            }
            Next(frame);
            return;
        case 1:
            // Settled in the zone a while first.
            if (frame < at + 30) return;
            testing_support::Press(p, kSessionPauseSpace, kSessionPauseSpaceScan);
            tick = client.GetTick();
            Say("pressed");
            Next(frame);
            return;
        case 2:
            sawPause = sawPause || client.IsPaused();
            if (frame < at + kWatch) return;
            Say("after the own key paused " + std::to_string(sawPause) + " ran " +
                std::to_string(client.GetTick() > tick));
            Say("sign after the own key " + PauseSign(p));
            Say("watched");
            Next(frame);
            return;
        case 3:
            if (!client.IsPaused()) return;
            tick = client.GetTick();
            clock = client.GetClientTime();
            Next(frame);
            return;
        case 4:
            stood = stood && client.IsPaused() && client.GetTick() == tick && client.GetClientTime() == clock;
            if (frame < at + kWatch) return;
            Say("world stood " + std::to_string(stood));
            Say("sign " + PauseSign(p));
            Say("stood");
            Next(frame);
            return;
        case 5:
            if (client.IsPaused()) return;
            Next(frame);
            return;
        case 6:
            if (frame < at + 30) return;
            Say("went on " + std::to_string(client.GetTick() > tick) + std::to_string(client.GetClientTime() > clock));
            Say("done");
            testing_support::Post(p, platform::WM_QUIT, 0, 0);
            Next(frame);
            return;
        default:
            return;
        }
    }
};

testing_support::SProgramRun StartSessionPausePlayer(const std::string& name, bool host, const std::string& other) {
    return testing_support::StartProgramOnDemoData(
        name,
        {"--headless", "--seed", "7", "--frame-ms", std::to_string(kSessionPauseFrameMs), "--draw-every", "8", "--frames",
         std::to_string(kSessionPauseFrames),
         "--console", "1", "moorwalker", "--console", "1", host ? "server CairnRing" : "join 127.0.0.1"},
        [host, other](CGameProgram& program, const fs::path& folder) {
            // The run's console lines go to a file of its folder.
            if (!std::freopen((folder / "out.txt").c_str(), "w", stdout)) return;
            auto player = std::make_shared<SSessionPausePlayer>();
            player->other = folder.parent_path() / other / "pause.txt";
            player->out.open(folder / "pause.txt");
            for (int frame = 2; frame < kSessionPauseFrames; ++frame)
                program.ScheduleAction(frame, [player, host, frame](CGameProgram& p) {
                    if (host) player->Host(p, frame);
                    else player->Guest(p, frame);
                });
        });
}

TEST(SessionPause, OnlyTheHostsPauseKeyStopsBothWorldsAndItsSecondPressLetsBothGoOn) {
    // The session port is the fixed one: in a network of the test's own no
    // other program on the machine holds it.
    SCOPED_TRACE(testing_support::UseOwnNetwork() ? "in a network of its own" : "on the machine's network");

    const auto deadline = testing_support::MeetingPlayDeadline();
    testing_support::SProgramRun host = StartSessionPausePlayer("dm_pause_host", true, "dm_pause_guest");
    // The other run joins once the host plays its arena, however long that
    // takes on this machine.
    if (!testing_support::WaitForMarker(host, host.folder / "pause.txt", "up", deadline))
        FAIL() << "the host ended or was stopped before it played its arena: " << host.status;
    testing_support::SProgramRun guest = StartSessionPausePlayer("dm_pause_guest", false, "dm_pause_host");
    testing_support::WaitProgram(guest, deadline);
    testing_support::WaitProgram(host, deadline);
    const std::string hostText = ReadSessionPauseText(host.folder / "pause.txt");
    const std::string guestText = ReadSessionPauseText(guest.folder / "pause.txt");
    SCOPED_TRACE("host:\n" + hostText + "guest:\n" + guestText);
    SCOPED_TRACE("host console:\n" + ReadSessionPauseText(host.folder / "out.txt") + "guest console:\n" +
                 ReadSessionPauseText(guest.folder / "out.txt"));
    EXPECT_FALSE(host.stopped) << "the host's run had not ended its steps at the time limit";
    EXPECT_FALSE(guest.stopped) << "the joining run had not ended its steps at the time limit";
    EXPECT_TRUE(host.Succeeded()) << host.status;
    EXPECT_TRUE(guest.Succeeded()) << guest.status;
    // The joining player's key pauses neither machine.
    EXPECT_TRUE(HasPauseLine(guestText, "after the own key paused 0 ran 1"));
    EXPECT_TRUE(HasPauseLine(hostText, "after the other key paused 0 ran 1"));
    // The host's pauses both; its world and the other's stand still.
    EXPECT_TRUE(HasPauseLine(hostText, "paused 11"));
    EXPECT_TRUE(HasPauseLine(hostText, "host world stood 1"));
    EXPECT_TRUE(HasPauseLine(guestText, "world stood 1"));
    // Both screens show it: the clock panel stands at its pause, and the
    // status overlay names the player who paused. The joining player's own
    // key shows neither. ("Hero" is the hero of the party a console-started
    // game makes, named as a new game names it.)
    EXPECT_TRUE(HasPauseLine(guestText, "sign after the own key clock 0 line none"));
    EXPECT_TRUE(HasPauseLine(hostText, "sign clock 1 line Hero paused the game."));
    EXPECT_TRUE(HasPauseLine(guestText, "sign clock 1 line Hero paused the game."));
    // Its second press lets both go on.
    EXPECT_TRUE(HasPauseLine(hostText, "running 111"));
    EXPECT_TRUE(HasPauseLine(guestText, "went on 11"));
}

} // namespace
