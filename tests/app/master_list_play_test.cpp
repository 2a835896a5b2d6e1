// A public game reaches another player through the master server, with each
// part a process of its own on this machine: the dmmaster tool listens on a
// free port; a run of the real program (headless, its "Master Server Name"
// naming the tool) goes from the main menu through hero management to the
// connection screen, turns its game public and hosts it, and its session
// reports the game to the tool, which answers with a ticket; a second run
// waits at its own connection screen, fetches the master list there and
// finds the hosted game in it, as the master listed it. The runs wait for
// each other's marker lines through files the test writes, not for the
// clock. The host plays on the fixed session port: ctest runs one such test
// at a time (tests/app/CMakeLists.txt).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "app/game_program.h"
#include "app/game_settings.h"
#include "net/net_sessions.h"
#include "net/server_session.h"
#include "platform/registry_store.h"
#include "screens/connection_screen.h"
#include "screens/hero_management_screen.h"
#include "screens/main_menu.h"
#include "support/own_network.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/window_input.h"
#include "ui/interface3d.h"

namespace fs = std::filesystem;

namespace {

using testing_support::Click;
using testing_support::Post;

// Each run ends on its steps; one that waits for something that never comes
// is stopped at the play's time limit.
constexpr int kMasterFrameMs = 10;
constexpr int kMasterFrames = testing_support::MeetingPlayFrames(kMasterFrameMs);

std::string ReadMasterText(const fs::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool HasMasterLine(const fs::path& path, const std::string& line) {
    const std::string text = ReadMasterText(path);
    return text.rfind(line + "\n", 0) == 0 || text.find("\n" + line + "\n") != std::string::npos;
}

// Blocks the run until the test writes the line into the file: the run's
// frames stand still meanwhile, so no frame budget runs out while the other
// run is on its way.
void AwaitMasterLine(const fs::path& path, const std::string& line) {
    while (!HasMasterLine(path, line)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

void ClickMasterRegion(CGameProgram& p, const CWidget& widget, size_t region) {
    const platform::Rect r = widget.GetHitRegions()[region]->GetRect();
    Click(p, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// One run's way: through the menus to the connection screen with a new
// hero, then hosting a public game or fetching the master list.
struct SMasterPlayer {
    bool host = false;
    std::string hero;
    fs::path folder;
    std::ofstream out;
    int step = 0;
    int at = 0;

    void Say(const std::string& line) { out << line << std::endl; }
    void Next(int frame) {
        ++step;
        at = frame;
    }

    void Poll(CGameProgram& p, int frame) {
        CScreen* top = p.GetInterface()->Root().GetActiveScreen();
        if (frame < at + 5) return;
        auto* heroes = dynamic_cast<CHeroManagementScreen*>(top);
        auto* connection = dynamic_cast<CConnectionScreen*>(top);
        switch (step) {
        case 0:
            if (auto* menu = dynamic_cast<CMainMenuScreen*>(top); menu && frame > 20) {
                ClickMasterRegion(p, *menu, 5);  // multiplayer
                Next(frame);
            }
            return;
        case 1:
            if (heroes && heroes->GetMode() == CHeroManagementScreen::kModeList) {
                ClickMasterRegion(p, *heroes, CHeroManagementScreen::kRegionNew);
                Next(frame);
            }
            return;
        case 2:
            if (heroes && heroes->GetMode() == CHeroManagementScreen::kModeCreation) {
                for (const char c : hero)
                    Post(p, platform::WM_CHAR, static_cast<uint8_t>(c), platform::MakeKeyData(0, false, false));
                Next(frame);
            }
            return;
        case 3:
            if (heroes) {
                ClickMasterRegion(p, *heroes, CHeroManagementScreen::kRegionOk);
                Next(frame);
            }
            return;
        case 4:
            if (heroes && heroes->GetMode() == CHeroManagementScreen::kModeSkills) {
                ClickMasterRegion(p, *heroes, CHeroManagementScreen::kRegionOk);
                Next(frame);
            }
            return;
        case 5:
            if (heroes && heroes->GetMode() == CHeroManagementScreen::kModeList && heroes->GetSelectedHero() >= 0) {
                ClickMasterRegion(p, *heroes, CHeroManagementScreen::kRegionOk);
                Next(frame);
            }
            return;
        case 6:
            if (!connection) return;
            Say("connection screen");
            if (host) {
                // Announced to the master: the game is not for this network only.
                if (connection->IsLocalGame()) ClickMasterRegion(p, *connection, CConnectionScreen::kLocalGameRegion);
            } else {
                AwaitMasterLine(folder / "go.txt", "go");
                ClickMasterRegion(p, *connection, CConnectionScreen::kServerListRegion);
            }
            Next(frame);
            return;
        case 7:
            if (host) {
                if (!connection || connection->IsLocalGame()) return;
                ClickMasterRegion(p, *connection, CConnectionScreen::kConnectRegion);
                Say("hosting");
                Next(frame);
                return;
            }
            // Back on the connection screen from the list box: the hosted
            // game as the master listed it.
            if (!connection) return;
            for (const SServerEntry& entry : connection->GetEntries())
                if (entry.origin == SServerEntry::kMasterList) {
                    // The players the game had at its report: none yet when
                    // it reported as it was made, its host once it had joined.
                    Say("listed " + entry.name + " for " + std::to_string(entry.maxPlayers) +
                        (entry.password ? " with a password" : " open to all"));
                    Say("players " + std::to_string(entry.players));
                    Post(p, platform::WM_QUIT, 0, 0);
                    Next(frame);
                    return;
                }
            return;
        case 8: {
            if (!host) return;
            // The master answered the game's report with its ticket.
            auto* server = dynamic_cast<CServerSession*>(NetSessions().server.Get());
            if (!server || server->GetMasterTicket() == 0) return;
            Say("reported");
            AwaitMasterLine(folder / "go.txt", "done");
            Post(p, platform::WM_QUIT, 0, 0);
            Next(frame);
            return;
        }
        default:
            return;
        }
    }
};

// The run's settings: the master server is the tool on this machine.
void NameTheMasterTool(const fs::path& configHome, int port) {
    platform::RegistryStore store(configHome / "duskmoor");
    const std::string key = std::string("HKEY_CURRENT_USER\\") + kSettingsKeyPath + "\\Network Settings";
    store.CreateKey(key);
    const std::string master = "127.0.0.1:" + std::to_string(port);
    store.SetValue(key, "Master Server Name", {platform::RegistryType::kString, {master.begin(), master.end()}});
}

testing_support::SProgramRun StartMasterPlayer(const std::string& name, bool host, const std::string& hero, int port) {
    const fs::path folder = testing_support::TestTempDir() / name;
    fs::remove_all(folder);
    fs::create_directories(folder / "cfg");
    fs::create_directories(folder / "run");
    fs::copy(DM_DEMO_DATA_DIR, folder, fs::copy_options::recursive);
    NameTheMasterTool(folder / "cfg", port);
    return testing_support::StartProgramOnDemoData(
        name,
        {"--headless", "--seed", host ? "5" : "6", "--frame-ms", std::to_string(kMasterFrameMs), "--draw-every", "8",
         "--frames",
         std::to_string(kMasterFrames)},
        [host, hero](CGameProgram& program, const fs::path& where) {
            if (!std::freopen((where / "out.txt").c_str(), "w", stdout)) return;
            auto player = std::make_shared<SMasterPlayer>();
            player->host = host;
            player->hero = hero;
            player->folder = where;
            player->out.open(where / "steps.txt");
            for (int frame = 2; frame < kMasterFrames; ++frame)
                program.ScheduleAction(frame, [player, frame](CGameProgram& p) { player->Poll(p, frame); });
        },
        true);
}

// The dmmaster tool on a free port, answering one list request; its output
// goes to a file.
struct SMasterTool {
    pid_t pid = -1;
    fs::path output;
    int port = 0;

    explicit SMasterTool(const fs::path& folder) : output(folder / "master.txt") {
        fs::create_directories(folder);
        const std::string tool = std::string(DM_BIN_DIR) + "/dmmaster";
        pid = fork();
        if (pid == 0) {
            if (!std::freopen(output.c_str(), "w", stdout)) _exit(126);
            execl(tool.c_str(), tool.c_str(), "0", "--answers", "1", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~SMasterTool() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // Waits for the line naming the port; false when the tool ended first.
    bool WaitForPort() {
        while (pid > 0) {
            const std::string text = ReadMasterText(output);
            if (text.find('\n') != std::string::npos && std::sscanf(text.c_str(), "listening on %d", &port) == 1)
                return true;
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) pid = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // Waits for the tool to end; its exit code, -1 when it did not exit.
    int Wait() {
        int status = 0;
        if (pid > 0) waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

void KillRun(testing_support::SProgramRun& run) {
    if (run.pid > 0) kill(run.pid, SIGKILL);
    testing_support::WaitProgram(run);
}

TEST(MasterListPlay, AHostedPublicGameIsListedByTheMasterToolForAnotherProgram) {
    // The session port is the fixed one: in a network of the test's own no
    // other program on the machine holds it.
    SCOPED_TRACE(testing_support::UseOwnNetwork() ? "in a network of its own" : "on the machine's network");

    const fs::path root = testing_support::TestTempDir();
    SMasterTool master(root / "dm_master_tool");
    ASSERT_TRUE(master.WaitForPort()) << ReadMasterText(master.output);

    // The reader waits at its connection screen; then the host hosts.
    const auto deadline = testing_support::MeetingPlayDeadline();
    testing_support::SProgramRun reader = StartMasterPlayer("dm_master_reader", false, "Dara", master.port);
    const bool readerWaits =
        testing_support::WaitForMarker(reader, reader.folder / "steps.txt", "connection screen", deadline);
    testing_support::SProgramRun host;
    bool reported = false;
    if (readerWaits) {
        host = StartMasterPlayer("dm_master_host", true, "Corwen", master.port);
        reported = testing_support::WaitForMarker(host, host.folder / "steps.txt", "reported", deadline);
    }
    // The reader fetches the list once the master holds the game; the host
    // stands still meanwhile and ends once the reader is done.
    if (reported) std::ofstream(reader.folder / "go.txt") << "go\n";
    else KillRun(reader);
    testing_support::WaitProgram(reader, deadline);
    if (host.pid > 0) {
        std::ofstream(host.folder / "go.txt") << "done\n";
        testing_support::WaitProgram(host, deadline);
    }
    if (!reported) kill(master.pid, SIGKILL);
    const int masterCode = master.Wait();

    const std::string readerSteps = ReadMasterText(reader.folder / "steps.txt");
    const std::string hostSteps = ReadMasterText(host.folder / "steps.txt");
    SCOPED_TRACE("reader:\n" + readerSteps + "host:\n" + hostSteps + "master:\n" + ReadMasterText(master.output));
    ASSERT_TRUE(readerWaits) << ReadMasterText(reader.folder / "out.txt");
    ASSERT_TRUE(reported) << ReadMasterText(host.folder / "out.txt");
    EXPECT_FALSE(reader.stopped) << "the reader had not ended its steps at the time limit";
    EXPECT_FALSE(host.stopped) << "the host had not ended its steps at the time limit";
    EXPECT_TRUE(reader.Succeeded()) << ReadMasterText(reader.folder / "out.txt");
    EXPECT_TRUE(host.Succeeded()) << ReadMasterText(host.folder / "out.txt");
    // The game under its host's name, for the six players the connection
    // screen offers, open to all.
    EXPECT_NE(readerSteps.find("listed Corwen for 6 open to all\n"), std::string::npos);
    EXPECT_TRUE(readerSteps.find("players 0\n") != std::string::npos ||
                readerSteps.find("players 1\n") != std::string::npos);
    // The tool answered the one list request and ended.
    EXPECT_EQ(masterCode, 0);
    EXPECT_NE(ReadMasterText(master.output).find("\nanswered "), std::string::npos);
}

} // namespace
