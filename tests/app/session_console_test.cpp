// A multiplayer game between two runs of the real program, headless, on this
// machine: one hosts the demo arena from the console ("server CairnRing"),
// the other joins it ("join 127.0.0.1"), is taken into the arena the host
// announced and walks its hero there, which the host's arena script tells of.
// Both runs pace their frames in real time; how long the join takes depends
// on the machine, so the joining console gives its order again and again
// until the hero is there to take it. The session port is fixed: ctest runs
// one such test at a time (tests/app/CMakeLists.txt).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/file.h"
#include "support/own_network.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Milliseconds each frame of the two runs takes at least.
constexpr int kFrameMs = 10;

struct SessionConsoleLine {
    int frame;
    std::string text;
};

// One run of the program in a work folder of its own (a copy of the demo
// data, its own settings store and instance lock).
class ProgramRun {
public:
    explicit ProgramRun(const std::string& name) {
        m_path = testing_support::TestTempDir() / ("dm_session_" + name);
        fs::remove_all(m_path);
        fs::create_directories(m_path);
        fs::copy(DM_DEMO_DATA_DIR, m_path, fs::copy_options::recursive);
        fs::create_directories(m_path / "cfg");
        fs::create_directories(m_path / "run");
    }
    ~ProgramRun() {
        if (m_pid > 0) {
            // A run the test gave up on does not outlive it.
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    // Starts the program for the frames with the console lines.
    void Start(int frames, const std::vector<SessionConsoleLine>& lines) {
        std::vector<std::string> args = {std::string(DM_BIN_DIR) + "/duskmoor", "--headless", "--seed", "7",
                                         "--frame-ms", std::to_string(kFrameMs), "--draw-every", "8",
                                         "--frames", std::to_string(frames)};
        for (const SessionConsoleLine& line : lines) {
            args.push_back("--console");
            args.push_back(std::to_string(line.frame));
            args.push_back(line.text);
        }
        const std::string folder = m_path.string();
        const std::string config = (m_path / "cfg").string();
        const std::string runtime = (m_path / "run").string();
        m_pid = fork();
        if (m_pid == 0) {
            if (chdir(folder.c_str()) != 0) _exit(126);
            setenv("XDG_CONFIG_HOME", config.c_str(), 1);
            setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            const int out = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || err < 0) _exit(126);
            dup2(out, 1);
            dup2(err, 2);
            std::vector<char*> argv;
            for (std::string& arg : args) argv.push_back(arg.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    // The exit code once the run has ended; -1000 when it did not end in
    // the time given (it is then stopped).
    int Wait(std::chrono::seconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (m_pid > 0) {
            const pid_t done = waitpid(m_pid, &status, WNOHANG);
            if (done == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1000;
            }
            if (std::chrono::steady_clock::now() > until) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1000;
    }
    // Waits until the run's console said the line (false after the limit).
    bool WaitForLine(const std::string& text, std::chrono::seconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            if (Said(text)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    std::string Read(const std::string& name) const {
        std::string text;
        platform::ReadWholeFile(m_path / name, text);
        return text;
    }
    std::vector<std::string> Lines() const {
        std::istringstream in(Read("out.txt"));
        std::vector<std::string> lines;
        std::string line;
        while (std::getline(in, line)) lines.push_back(line);
        return lines;
    }
    bool Said(const std::string& text) const {
        for (const std::string& line : Lines())
            if (line == text) return true;
        return false;
    }

private:
    fs::path m_path;
    pid_t m_pid = -1;
};

// The host opens the arena from its console and the other program joins it
// from its own: the joining player is taken into the zone the host
// announced, its hero comes in at the arena's first entrance, and walks to
// the edge of the bog on the order of the joining program's console, where
// the host's arena script tells of it. The order is given every 100 frames
// from the joining program's 300th on: those given before its hero is there
// find no unit to move, one of the later ones moves it.
TEST(SessionConsole, AJoiningProgramEntersTheArenaTheConsoleHostsAndWalksThere) {
    // The session port is the fixed one: in a network of the test's own no
    // other program on the machine holds it.
    SCOPED_TRACE(testing_support::UseOwnNetwork() ? "in a network of its own" : "on the machine's network");

    constexpr int kGuestFrames = 1500;
    ProgramRun host("host"), guest("guest");
    host.Start(2000, {{1, "moorwalker"}, {1, "server CairnRing"}, {1950, "zone"}});
    ASSERT_TRUE(host.WaitForLine("Starting up a server", std::chrono::seconds(120))) << host.Read("err.txt");
    std::vector<SessionConsoleLine> lines = {{1, "moorwalker"}, {1, "join 127.0.0.1"}, {kGuestFrames - 50, "zone"}};
    int orders = 0;
    for (int frame = 300; frame < kGuestFrames - 100; frame += 100, ++orders) lines.push_back({frame, "move 16 40"});
    guest.Start(kGuestFrames, lines);

    EXPECT_EQ(guest.Wait(std::chrono::seconds(240)), 0) << guest.Read("err.txt");
    EXPECT_EQ(host.Wait(std::chrono::seconds(240)), 0) << host.Read("err.txt");

    // The host plays its arena and took the joining machine's player in.
    EXPECT_TRUE(host.Said("Zone CairnRing")) << host.Read("out.txt");
    EXPECT_TRUE(host.Said("Accepted player 1")) << host.Read("out.txt");
    // The joining machine had its hero in the arena for one of its orders at
    // least, and the hero got there in the host's world.
    int unmoved = 0;
    for (const std::string& line : guest.Lines()) unmoved += line == "No unit to move";
    EXPECT_LT(unmoved, orders) << guest.Read("out.txt");
    EXPECT_TRUE(host.Said("A party reaches the edge of the bog.")) << host.Read("out.txt");
    // The joining machine plays in the host's world, not in one of its own.
    EXPECT_TRUE(guest.Said("Zone none")) << guest.Read("out.txt");
}

} // namespace
