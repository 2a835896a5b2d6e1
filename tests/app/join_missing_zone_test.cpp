// A player joins a multiplayer game whose zone its own data does not hold:
// two runs of the real program, headless, on this machine. One hosts the demo
// arena from its console ("server CairnRing"); the other, whose work folder
// lacks one of the arena's files (its ground, or its objects), joins it
// ("join 127.0.0.1"). Input from
// the network never ends the program: the joining run shows a box that names
// the zone the host named, leaves the session and is back on the connection
// screen once the box is closed. The session port is fixed: ctest runs one
// such test at a time (tests/app/CMakeLists.txt).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <typeinfo>

#include "app/game_program.h"
#include "app/world_server_service.h"
#include "screens/battle_display.h"
#include "screens/connection_screen.h"
#include "screens/message_box.h"
#include "support/own_network.h"
#include "support/program_run.h"
#include "support/window_input.h"
#include "ui/interface3d.h"

namespace fs = std::filesystem;

// A namespace of its own: the test folder compiles its sources in unity batches.
namespace join_missing_zone {

// Each run ends on its steps; one that waits for something that never comes
// is stopped at the play's time limit.
constexpr int kFrameMs = 10;
constexpr int kFrames = testing_support::MeetingPlayFrames(kFrameMs);
constexpr uint32_t kReturnScan = 28;

std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// What one run sees, step by step, written to its folder's join.txt.
struct SPlayer {
    bool host = false;
    fs::path other;
    std::ofstream out;
    int step = 0;
    int at = 0;
    std::string lastTop;

    void Say(const std::string& line) { out << line << std::endl; }
    void Next(int frame) {
        ++step;
        at = frame;
    }

    // The host plays its arena until the joining run has told where it
    // ended up.
    void Host(CGameProgram& p, int frame) {
        if (step == 0) {
            auto* display = dynamic_cast<CBattleScreen*>(p.GetInterface()->Root().GetActiveScreen());
            if (p.GetWorldServer()->GetZoneName() != "CairnRing" || !display || display->GetOwnUnits().empty()) return;
            Say("up");
            Next(frame);
        } else if (frame % 50 == 0 && ReadText(other).find("session ") != std::string::npos) {
            testing_support::Post(p, platform::WM_QUIT, 0, 0);
        }
    }

    // The joining run: the screens the join goes through, for a failure's
    // trace; the first box, read and answered with Enter; then the screen
    // under it.
    void Guest(CGameProgram& p, int frame) {
        CScreen* top = p.GetInterface()->Root().GetActiveScreen();
        if (step == 0) {
            if (top && typeid(*top).name() != lastTop) {
                lastTop = typeid(*top).name();
                Say("top " + lastTop);
            }
            if (auto* box = dynamic_cast<CMessageBox*>(top)) {
                Say("box " + box->GetTitle() + ": " + box->GetMessage());
                testing_support::Press(p, platform::VK_RETURN, kReturnScan);
                Next(frame);
            }
        } else if (step == 1 && frame >= at + 30 && !dynamic_cast<CMessageBox*>(top)) {
            Say(std::string("then ") + (dynamic_cast<CConnectionScreen*>(top) ? "connection screen" : "another screen"));
            Say(std::string("session ") +
                (p.GetInterface()->Root().GetHost().IsClientSessionConnected() ? "on" : "left"));
            testing_support::Post(p, platform::WM_QUIT, 0, 0);
            Next(frame);
        }
    }
};

testing_support::SProgramRun StartPlayer(const std::string& name, bool host, const std::string& other,
                                         const std::string& missing) {
    return testing_support::StartProgramOnDemoData(
        name,
        {"--headless", "--seed", host ? "3" : "4", "--frame-ms", std::to_string(kFrameMs), "--draw-every", "8", "--frames",
         std::to_string(kFrames), "--console", "1", "moorwalker", "--console", "1",
         host ? "server CairnRing" : "join 127.0.0.1"},
        [host, other, missing](CGameProgram& program, const fs::path& folder) {
            if (!std::freopen((folder / "out.txt").c_str(), "w", stdout)) return;
            // The joining machine's data lacks a file of the zone the host
            // plays in.
            std::error_code ec;
            if (!host) fs::remove(folder / "maps" / missing, ec);
            auto player = std::make_shared<SPlayer>();
            player->host = host;
            player->other = folder.parent_path() / other / "join.txt";
            player->out.open(folder / "join.txt");
            for (int frame = 2; frame < kFrames; ++frame)
                program.ScheduleAction(frame, [player, frame](CGameProgram& p) {
                    if (player->host) player->Host(p, frame);
                    else player->Guest(p, frame);
                });
        });
}

TEST(JoinMissingZone, AJoinerWithoutTheHostsZoneIsToldSoAndGoesBackToTheConnectionScreen) {
    SCOPED_TRACE(testing_support::UseOwnNetwork() ? "in a network of its own" : "on the machine's network");
    // The arena's ground and its objects, each missing in turn, within one
    // time limit.
    const auto deadline = testing_support::MeetingPlayDeadline();
    for (const std::string missing : {"zone2.mpr", "cairnstones.mob"}) {
        SCOPED_TRACE("without " + missing);
        testing_support::SProgramRun host =
            StartPlayer("dm_missing_zone_host", true, "dm_missing_zone_guest", missing);
        if (!testing_support::WaitForMarker(host, host.folder / "join.txt", "up", deadline))
            FAIL() << "the host ended or was stopped before it played its arena: " << host.status;
        testing_support::SProgramRun guest =
            StartPlayer("dm_missing_zone_guest", false, "dm_missing_zone_host", missing);
        testing_support::WaitProgram(guest, deadline);
        testing_support::WaitProgram(host, deadline);
        const std::string text = ReadText(guest.folder / "join.txt");
        SCOPED_TRACE("host:\n" + ReadText(host.folder / "join.txt") + "guest:\n" + text + "guest console:\n" +
                     ReadText(guest.folder / "out.txt"));
        EXPECT_FALSE(guest.stopped) << "the joining run had not ended its steps at the time limit";
        EXPECT_FALSE(host.stopped) << "the host had not ended at the time limit";
        EXPECT_TRUE(guest.Succeeded()) << "the joining run ended with " << guest.status;
        EXPECT_TRUE(host.Succeeded()) << "the host ended with " << host.status;
        // The box names the zone the host plays in.
        const size_t box = text.find("box ");
        ASSERT_NE(box, std::string::npos);
        EXPECT_NE(text.find("CairnRing", box), std::string::npos);
        EXPECT_NE(text.find("then connection screen\n"), std::string::npos);
        EXPECT_NE(text.find("session left\n"), std::string::npos);
    }
}

} // namespace join_missing_zone
