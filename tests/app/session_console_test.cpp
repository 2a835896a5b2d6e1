// A multiplayer game between two runs of the program, headless, on this
// machine, driven by their consoles: one hosts the demo arena ("server
// CairnRing" on its command line), the other joins it ("join 127.0.0.1"), is
// taken into the arena the host announced and walks its hero there on its
// console's order, which the host's arena script tells of. How long the join
// takes depends on the machine, so the joining console gives its order again
// and again until the host has told of the walk; then each console asks for
// its zone and quits, the joining run first. A run that waits for something
// that never comes is stopped at the play's time limit. The session port is
// fixed: ctest runs one such test at a time (tests/app/CMakeLists.txt).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/console_commands.h"
#include "app/game_program.h"
#include "app/shell.h"
#include "support/own_network.h"
#include "support/program_run.h"

namespace fs = std::filesystem;

namespace {

// Milliseconds each frame of the two runs takes at least.
constexpr int kConsoleFrameMs = 10;
constexpr int kConsoleFrames = testing_support::MeetingPlayFrames(kConsoleFrameMs);
// The joining console's walk order: first given at this frame, then again
// every few frames until the host tells of the walk.
constexpr int kSessionConsoleFirstOrder = 300, kSessionConsoleOrderEvery = 100;
constexpr char kSessionConsoleArrived[] = "A party reaches the edge of the bog.";

std::string ReadSessionConsoleText(const fs::path& file) {
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> SessionConsoleLines(const fs::path& file) {
    std::istringstream in(ReadSessionConsoleText(file));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool SessionConsoleSaid(const fs::path& file, const std::string& text) {
    for (const std::string& line : SessionConsoleLines(file))
        if (line == text) return true;
    return false;
}

void SessionConsoleLine(CGameProgram& p, const std::string& line) { p.GetShell()->GetConsole().ExecuteConsoleCommand(line); }

// A run whose console lines go to "out.txt" of its folder; the first lines
// come from its command line, the others from `poll`, which sees the run
// every frame with its own folder and the other run's.
testing_support::SProgramRun StartSessionConsoleRun(const std::string& name, const std::string& other,
                                             const std::string& order,
                                             std::function<void(CGameProgram&, int, const fs::path&, const fs::path&)> poll) {
    return testing_support::StartProgramOnDemoData(
        name,
        {"--headless", "--seed", "7", "--frame-ms", std::to_string(kConsoleFrameMs), "--draw-every", "8", "--frames",
         std::to_string(kConsoleFrames), "--console", "1", "moorwalker", "--console", "1", order},
        [other, poll](CGameProgram& program, const fs::path& folder) {
            if (!std::freopen((folder / "out.txt").c_str(), "w", stdout)) return;
            struct SRun {
                std::function<void(CGameProgram&, int, const fs::path&, const fs::path&)> poll;
                fs::path folder, other;
            };
            auto run = std::make_shared<SRun>(SRun{poll, folder, folder.parent_path() / other});
            for (int frame = 2; frame < kConsoleFrames; ++frame)
                program.ScheduleAction(frame, [run, frame](CGameProgram& p) { run->poll(p, frame, run->folder, run->other); });
        });
}

// The host opens the arena from its console and the other program joins it
// from its own: the joining player is taken into the zone the host
// announced, its hero comes in at the arena's first entrance, and walks to
// the edge of the bog on the order of the joining program's console, where
// the host's arena script tells of it. Orders given before the hero is
// there find no unit to move; one of the later ones moves it.
TEST(SessionConsole, AJoiningProgramEntersTheArenaTheConsoleHostsAndWalksThere) {
    // The session port is the fixed one: in a network of the test's own no
    // other program on the machine holds it.
    SCOPED_TRACE(testing_support::UseOwnNetwork() ? "in a network of its own" : "on the machine's network");

    const auto deadline = testing_support::MeetingPlayDeadline();
    // The host asks for its zone and quits once the joining run has quit.
    auto hostDone = std::make_shared<bool>(false);
    testing_support::SProgramRun host = StartSessionConsoleRun(
        "dm_session_host", "dm_session_guest", "server CairnRing",
        [hostDone](CGameProgram& p, int, const fs::path&, const fs::path& guest) {
            if (*hostDone || !SessionConsoleSaid(guest / "out.txt", "Zone none")) return;
            SessionConsoleLine(p, "zone");
            SessionConsoleLine(p, "quit");
            *hostDone = true;
        });
    // The joining program starts once the host serves its arena, however
    // long that takes on this machine.
    if (!testing_support::WaitForMarker(host, host.folder / "out.txt", "Starting up a server", deadline))
        FAIL() << "the host ended or was stopped before it served its arena: " << host.status
               << ReadSessionConsoleText(host.folder / "out.txt");
    // The joining console orders the walk until the host tells of it, then
    // asks for its zone and quits; the orders given go to "orders.txt".
    auto guestDone = std::make_shared<bool>(false);
    testing_support::SProgramRun guest = StartSessionConsoleRun(
        "dm_session_guest", "dm_session_host", "join 127.0.0.1",
        [guestDone](CGameProgram& p, int frame, const fs::path& folder, const fs::path& hostFolder) {
            if (*guestDone) return;
            if (SessionConsoleSaid(hostFolder / "out.txt", kSessionConsoleArrived)) {
                SessionConsoleLine(p, "zone");
                SessionConsoleLine(p, "quit");
                *guestDone = true;
                return;
            }
            if (frame < kSessionConsoleFirstOrder || (frame - kSessionConsoleFirstOrder) % kSessionConsoleOrderEvery != 0) return;
            SessionConsoleLine(p, "move 48 72");
            std::ofstream(folder / "orders.txt", std::ios::app) << "order\n";
        });
    testing_support::WaitProgram(guest, deadline);
    testing_support::WaitProgram(host, deadline);
    const std::string hostText = ReadSessionConsoleText(host.folder / "out.txt");
    const std::string guestText = ReadSessionConsoleText(guest.folder / "out.txt");
    SCOPED_TRACE("host console:\n" + hostText + "joining console:\n" + guestText);
    EXPECT_FALSE(guest.stopped) << "the joining run had not ended its steps at the time limit";
    EXPECT_FALSE(host.stopped) << "the host's run had not ended its steps at the time limit";
    EXPECT_TRUE(guest.Succeeded()) << guest.status;
    EXPECT_TRUE(host.Succeeded()) << host.status;

    // The host plays its arena and took the joining machine's player in.
    EXPECT_TRUE(SessionConsoleSaid(host.folder / "out.txt", "Zone CairnRing"));
    EXPECT_TRUE(SessionConsoleSaid(host.folder / "out.txt", "Accepted player 1"));
    // The joining machine had its hero in the arena for one of its orders at
    // least, and the hero got there in the host's world.
    const size_t orders = SessionConsoleLines(guest.folder / "orders.txt").size();
    int unmoved = 0;
    for (const std::string& line : SessionConsoleLines(guest.folder / "out.txt")) unmoved += line == "No unit to move";
    EXPECT_GT(orders, 0u);
    EXPECT_LT(static_cast<size_t>(unmoved), orders);
    EXPECT_TRUE(SessionConsoleSaid(host.folder / "out.txt", kSessionConsoleArrived));
    // The joining machine plays in the host's world, not in one of its own.
    EXPECT_TRUE(SessionConsoleSaid(guest.folder / "out.txt", "Zone none"));
}

} // namespace
