// Runs the game executable itself, headless and (where an X server can be
// started) in a window.
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/x_server.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "app/game_settings.h"
#include "app/test_pattern_screen.h"
#include "platform/registry_store.h"

namespace fs = std::filesystem;

namespace {

struct RunFolder {
    RunFolder() {
        path = testing_support::TestTempDir() / ("dm_game_run_" + std::to_string(::getpid()));
        fs::remove_all(path);
        fs::create_directories(path / "cfg");
        fs::create_directories(path / "run");
    }
    ~RunFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string Env() const {
        return "cd '" + path.string() + "' && XDG_CONFIG_HOME='" + (path / "cfg").string() + "' XDG_RUNTIME_DIR='" +
               (path / "run").string() + "' ";
    }
    fs::path path;
};

int Exit(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1000; }

// SDL's own software renderer for the window: the GL driver that SDL would
// load under Xvfb is unloaded at exit with memory still held, which the leak
// checker of the sanitizer builds reports as the game's.
constexpr const char* kSdlSoftwareRendering = "SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0 ";

} // namespace

TEST(GameExecutable, HeadlessRunEndsAfterItsFramesAndWritesTheSettings) {
    RunFolder run;
    std::string game = std::string(DM_BIN_DIR) + "/duskmoor";
    int status = std::system((run.Env() + "'" + game + "' --headless --frames 5 > /dev/null 2>&1").c_str());
    EXPECT_EQ(Exit(status), 0);
    EXPECT_TRUE(fs::exists(run.path / "cfg" / "duskmoor" / "registry.txt"));
    for (const char* folder : {"saves", "mp", "textures"}) EXPECT_TRUE(fs::is_directory(run.path / folder)) << folder;
}

TEST(GameExecutable, HelpAndVersion) {
    std::string game = std::string(DM_BIN_DIR) + "/duskmoor";
    EXPECT_EQ(Exit(std::system(("'" + game + "' --help > /dev/null").c_str())), 0);
    EXPECT_EQ(Exit(std::system(("'" + game + "' --version > /dev/null").c_str())), 0);
}

TEST(GameExecutable, WindowedRunUnderXvfbQuitsOnClose) {
    if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
    RunFolder run;
    std::string game = std::string(DM_BIN_DIR) + "/duskmoor";
    // The window system's close request (here a termination signal, which the
    // window backend turns into a close) must end the game normally.
    std::string inside = "\"" + game + "\" & pid=$!; sleep 3; kill -TERM $pid; wait $pid";
    int status = std::system((run.Env() + kSdlSoftwareRendering + "LSAN_OPTIONS=suppressions='" DM_SOURCE_DIR
                                          "/tests/support/lsan.supp' timeout 60 xvfb-run -a -s '-screen 0 1024x768x24' "
                                          "sh -c '" + inside + "' > /dev/null 2>&1")
                                 .c_str());
    int code = Exit(status);
    if (code == 1 && !fs::exists(run.path / "saves")) GTEST_SKIP() << "no X server could be started here";
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(fs::exists(run.path / "cfg" / "duskmoor" / "registry.txt"));
}

// The real program in a window under its own Xvfb server: its first screen is
// the test pattern, loaded as a picture and presented through the DirectDraw
// driver into the window, where the screen read back shows it.
TEST(GameExecutable, PresentsTheTestPatternInItsWindowUnderXvfb) {
    testing_support::XServer server;
    std::string why;
    if (!server.Start(&why)) GTEST_SKIP() << "no X server can be started: " << why;
    RunFolder run;
    {
        // Windowed: a window of 800 x 600 somewhere on the 1024 x 768 screen.
        platform::RegistryStore store(run.path / "cfg" / "duskmoor");
        const std::string key = std::string("HKEY_CURRENT_USER\\") + kSettingsKeyPath + "\\General Settings";
        ASSERT_TRUE(store.CreateKey(key));
        ASSERT_TRUE(store.SetValue(key, "FullScreen", {platform::RegistryType::kDword, {0, 0, 0, 0}}));
    }
    const std::string game = std::string(DM_BIN_DIR) + "/duskmoor";
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(run.path.c_str()) != 0) _exit(126);
        setenv("DISPLAY", server.Display().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (run.path / "cfg").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (run.path / "run").c_str(), 1);
        setenv("LSAN_OPTIONS", "suppressions=" DM_SOURCE_DIR "/tests/support/lsan.supp", 1);
        setenv("SDL_RENDER_DRIVER", "software", 1);  // as kSdlSoftwareRendering
        setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
        execl(game.c_str(), game.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);

    // Bar centres and the two ends of the grey ramp, relative to the window.
    struct Probe {
        uint32_t x, y;
    };
    std::vector<Probe> probes;
    for (uint32_t bar = 0; bar < 8; ++bar) probes.push_back({50 + 100 * bar, 200});
    probes.push_back({1, 520});
    probes.push_back({798, 520});
    auto shows = [&](const testing_support::ScreenImage& screen, uint32_t x0, uint32_t y0) {
        for (const Probe& p : probes) {
            const uint32_t want = TestPatternColour(int32_t(p.x), int32_t(p.y), 800, 600) & 0xFFFFFF;
            if (!testing_support::NearRgb(screen.Pixel(x0 + p.x, y0 + p.y), want)) return false;
        }
        return true;
    };
    testing_support::ScreenImage screen;
    uint32_t x0 = 0, y0 = 0;
    bool seen = false;
    const auto start = std::chrono::steady_clock::now();
    while (!seen && std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        screen = {};
        // The window's top-left corner is the first white pixel (the first bar).
        seen = testing_support::ReadScreen(server.Display(), &screen) &&
               testing_support::FindPixel(screen, 0xFFFFFF, &x0, &y0) && x0 + 800 <= screen.width &&
               y0 + 600 <= screen.height && shows(screen, x0, y0);
        if (waitpid(pid, nullptr, WNOHANG) == pid) break;
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(seen) << "the test pattern never showed";
    if (!seen && screen.width) {
        for (const Probe& p : probes)
            ADD_FAILURE() << p.x << "," << p.y << " is 0x" << std::hex << screen.Pixel(x0 + p.x, y0 + p.y);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "game status " << status;
}
