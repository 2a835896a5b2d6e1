// Runs the game executable itself, headless and (where an X server can be
// started) in a window.
#include <gtest/gtest.h>

#include "support/temp_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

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
    int status = std::system((run.Env() + "LSAN_OPTIONS=suppressions='" DM_SOURCE_DIR
                                          "/tests/support/lsan.supp' timeout 60 xvfb-run -a -s '-screen 0 1024x768x24' "
                                          "sh -c '" + inside + "' > /dev/null 2>&1")
                                 .c_str());
    int code = Exit(status);
    if (code == 1 && !fs::exists(run.path / "saves")) GTEST_SKIP() << "no X server could be started here";
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(fs::exists(run.path / "cfg" / "duskmoor" / "registry.txt"));
}
