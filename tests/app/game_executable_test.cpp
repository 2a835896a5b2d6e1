// Runs the game executable itself on a copy of the demo data, headless and
// (where an X server can be started) in a window.
#include <gtest/gtest.h>

#include "support/ci_skip.h"
#include "support/own_network.h"
#include "support/temp_dir.h"
#include "support/x_server.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/game_settings.h"
#include "app/test_pattern_screen.h"
#include "platform/file.h"
#include "platform/registry_store.h"
#include "reswriter/res_writer.h"

namespace fs = std::filesystem;

namespace {

// A work folder holding a copy of the demo data, with its own settings store.
struct RunFolder {
    explicit RunFolder(const std::string& name = "run") {
        path = testing_support::TestTempDir() / ("dm_game_" + name);
        fs::remove_all(path);
        fs::create_directories(path);
        fs::copy(DM_DEMO_DATA_DIR, path, fs::copy_options::recursive);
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
    // Runs the game headless for a few frames; standard output and error go to
    // files in the folder.
    int RunHeadless(const std::string& arguments = "") const {
        const std::string game = std::string(DM_BIN_DIR) + "/duskmoor";
        int status = std::system(
            (Env() + "'" + game + "' --headless --frames 5 " + arguments + " > out.txt 2> err.txt").c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1000;
    }
    std::string Read(const char* name) const {
        std::string text;
        platform::ReadWholeFile(path / name, text);
        return text;
    }
    fs::path path;
};

int Exit(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1000; }

// Starts the game in the folder with its window on the display; standard
// output and error go to out.txt there. SDL draws the window with its own
// software renderer (the GL driver SDL would load under Xvfb is unloaded at
// exit with memory still held, which the leak checker of the sanitizer builds
// reports as the game's) and plays sound through its dummy output (the audio
// thread runs as with a sound card).
pid_t StartWindowed(const RunFolder& run, const std::string& display) {
    const std::string game = std::string(DM_BIN_DIR) + "/duskmoor";
    const pid_t pid = fork();
    if (pid != 0) return pid;
    if (chdir(run.path.c_str()) != 0) _exit(126);
    if (!std::freopen("out.txt", "w", stdout) || dup2(fileno(stdout), 2) < 0) _exit(126);
    setenv("DISPLAY", display.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (run.path / "cfg").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (run.path / "run").c_str(), 1);
    setenv("LSAN_OPTIONS", "suppressions=" DM_SOURCE_DIR "/tests/support/lsan.supp", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    execl(game.c_str(), game.c_str(), static_cast<char*>(nullptr));
    _exit(127);
}

// Rewrites the folder's "res/database.res" without one member.
void RemoveDatabaseMember(const fs::path& folder, const std::string& member) {
    const fs::path archive = folder / "res" / "database.res";
    std::vector<uint8_t> image;
    ASSERT_TRUE(platform::ReadWholeFile(archive, image));
    std::vector<reswriter::ArchiveListing> listing;
    std::string error;
    ASSERT_TRUE(reswriter::ReadArchive(image, listing, error)) << error;
    std::vector<reswriter::ArchiveEntry> kept;
    for (const auto& entry : listing) {
        if (entry.name == member) continue;
        const auto* data = image.data() + entry.offset;
        kept.push_back({entry.name, std::vector<uint8_t>(data, data + entry.size)});
    }
    ASSERT_EQ(kept.size() + 1, listing.size()) << member;
    ASSERT_TRUE(reswriter::WriteArchive(archive, kept, &error)) << error;
}

} // namespace

TEST(GameExecutable, HeadlessRunLoadsTheDemoDataAndEndsAfterItsFrames) {
    RunFolder run;
    EXPECT_EQ(run.RunHeadless(), 0) << run.Read("err.txt");
    // Every database and the zone list, in start-up order, with their counts.
    const std::string out = run.Read("out.txt");
    size_t at = 0;
    for (const char* line : {"AI parameters read from", "Sound output: 44100 Hz stereo, 15 voices (null device)",
                             "Perks database: 4 skills, 6 perks",
                             "Quests database: 3 quests, 2 briefings", "Units database: 4 body parts",
                             "Spells database: 25 prototypes", "Items database: 3 materials",
                             "Levers database: 4 levers", "Acknowledgements database: 2 units",
                             "Zone list: 2 regions, 6 zones"}) {
        const size_t found = out.find(line, at);
        EXPECT_NE(found, std::string::npos) << line << " missing or out of order in:\n" << out;
        if (found != std::string::npos) at = found;
    }
    EXPECT_TRUE(fs::exists(run.path / "cfg" / "duskmoor" / "registry.txt"));
    for (const char* folder : {"saves", "mp", "textures"}) EXPECT_TRUE(fs::is_directory(run.path / folder)) << folder;
}

TEST(GameExecutable, AZoneNamedOnTheCommandLineIsLoaded) {
    RunFolder run("zone");
    EXPECT_EQ(run.RunHeadless("fenbridge.mpr fenbridge.mob"), 0) << run.Read("err.txt");
    // A zone whose object file is missing ends the game with the map's name.
    EXPECT_EQ(run.RunHeadless("nowhere.mpr nowhere.mob"), 255);
    EXPECT_NE(run.Read("err.txt").find("Can't load map \"nowhere.mpr\""), std::string::npos) << run.Read("err.txt");
}

TEST(GameExecutable, MissingGameDataEndsWithTheLoadersFatalText) {
    struct Case {
        const char* member;  // removed from "database.res"; null: a whole file is removed
        const char* file;
        const char* text;
    };
    const Case cases[] = {
        {"perks.pdb", nullptr, "Can't open perks database"},
        {"quests.qdb", nullptr, "Can't open quests database"},
        {"units.udb", nullptr, "Can't open units database"},
        {"spells.sdb", nullptr, "Can't open spells database"},
        {"items.idb", nullptr, "Can't open items database"},
        {"Levers.ldb", nullptr, "Can't open Levers database"},
        {"acks.db", nullptr, "Can't open acks database"},
        // The client world, made before the databases load, opens the archive first.
        {nullptr, "res/database.res", "Unable to open file \".\\res\\database.res\""},
        {nullptr, "res/texts.res", "Unable to open file \".\\res\\texts.res\""},
        // The music is made with the client world, before the main menu asks
        // for its theme.
        {nullptr, "res/music.reg", "Unable to open file \"music.reg\""},
    };
    for (const Case& c : cases) {
        RunFolder run("missing");
        if (c.member) RemoveDatabaseMember(run.path, c.member);
        if (c.file) fs::remove(run.path / c.file);
        EXPECT_EQ(run.RunHeadless(), 255) << c.text;  // the fatal report's exit code -1
        EXPECT_NE(run.Read("err.txt").find(c.text), std::string::npos) << c.text << "\n" << run.Read("err.txt");
    }
}

// A multiplayer game plays with the multiplayer databases: hosting one loads
// the units, perks, spells and items again from "databaseLMP.res".
TEST(GameExecutable, HostingAMultiplayerGameSwitchesToTheMultiplayerDatabases) {
    // The session port is the fixed one: in a network of the test's own no
    // other program on the machine holds it.
    SCOPED_TRACE(testing_support::UseOwnNetwork() ? "in a network of its own" : "on the machine's network");

    RunFolder run("databases");
    const std::string host = "--frames 60 --console 1 moorwalker --console 1 'server CairnRing'";
    EXPECT_EQ(run.RunHeadless(host), 0) << run.Read("err.txt");
    const std::string out = run.Read("out.txt");
    const size_t first = out.find("Units database:");
    ASSERT_NE(first, std::string::npos) << out;
    size_t at = out.find("Units database:", first + 1);
    EXPECT_NE(at, std::string::npos) << "loaded again for the multiplayer game:\n" << out;
    for (const char* line : {"Perks database:", "Spells database:", "Items database:"}) {
        at = out.find(line, at);
        EXPECT_NE(at, std::string::npos) << line << " not loaded again, in that order";
    }

    fs::remove(run.path / "res" / "databaseLMP.res");
    EXPECT_EQ(run.RunHeadless(host), 255);
    EXPECT_NE(run.Read("err.txt").find("databaseLMP.res"), std::string::npos) << run.Read("err.txt");
}

// A capture folder on the command line writes every presented frame into it.
TEST(GameExecutable, AMoviePathCapturesEveryFrame) {
    RunFolder run("capture");
    fs::create_directories(run.path / "frames");
    EXPECT_EQ(run.RunHeadless("-moviepath_frames"), 0) << run.Read("err.txt");
    std::vector<std::string> frames;
    for (const auto& entry : fs::directory_iterator(run.path / "frames")) frames.push_back(entry.path().filename());
    std::sort(frames.begin(), frames.end());
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front(), "shot0000.bmp");
    EXPECT_EQ(frames.back(), "shot" + std::string(4 - std::to_string(frames.size() - 1).size(), '0') +
                                 std::to_string(frames.size() - 1) + ".bmp");
    EXPECT_EQ(run.Read("frames/shot0000.bmp").substr(0, 2), "BM");

    // A folder that cannot be written ends the run with the capture's report.
    EXPECT_EQ(run.RunHeadless("-moviepath_missing"), 255);
    EXPECT_NE(run.Read("err.txt").find("to write movie frame"), std::string::npos) << run.Read("err.txt");
}

TEST(GameExecutable, HelpAndVersion) {
    std::string game = std::string(DM_BIN_DIR) + "/duskmoor";
    EXPECT_EQ(Exit(std::system(("'" + game + "' --help > /dev/null").c_str())), 0);
    EXPECT_EQ(Exit(std::system(("'" + game + "' --version > /dev/null").c_str())), 0);
}

// Whether anything shows on the screen: the empty screen of a fresh Xvfb
// (no window manager) is black all over.
bool SomethingShows(const std::string& display) {
    testing_support::ScreenImage screen;
    if (!testing_support::ReadScreen(display, &screen)) return false;
    for (uint32_t y = 0; y < screen.height; y += 4)
        for (uint32_t x = 0; x < screen.width; x += 4)
            if (screen.Pixel(x, y) & 0xFFFFFF) return true;
    return false;
}

TEST(GameExecutable, WindowedRunUnderXvfbQuitsOnClose) {
    testing_support::XServer server;
    std::string why;
    if (!server.Start(&why)) DM_SKIP_OUTSIDE_CI("no X server can be started: " + why);
    RunFolder run;
    const pid_t pid = StartWindowed(run, server.Display());
    ASSERT_GT(pid, 0);
    // The window system's close request (here a termination signal, which the
    // window backend turns into a close) must end the game normally. It comes
    // once the game's window shows on the screen, however long the start takes.
    bool shown = false, ended = false;
    int status = 0;
    const auto start = std::chrono::steady_clock::now();
    while (!shown && !ended && std::chrono::steady_clock::now() - start < std::chrono::minutes(5)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        ended = waitpid(pid, &status, WNOHANG) == pid;
        shown = !ended && SomethingShows(server.Display());
    }
    if (!ended) {
        kill(pid, SIGTERM);
        waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(shown) << "the game's window never showed:\n" << run.Read("out.txt");
    EXPECT_FALSE(ended) << "the game ended before its window showed:\n" << run.Read("out.txt");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "game status " << status << "\n" << run.Read("out.txt");
    EXPECT_TRUE(fs::exists(run.path / "cfg" / "duskmoor" / "registry.txt"));
    // Its sound went out through SDL's audio thread until it closed.
    EXPECT_NE(run.Read("out.txt").find("Sound output: 44100 Hz stereo, 15 voices\n"), std::string::npos)
        << run.Read("out.txt");
}

// The real program in a window under its own Xvfb server: its first screen,
// the main menu, shows the zone of its scene drawn by the renderer and
// presented through the DirectDraw driver into the window, where the screen
// read back shows a picture of many colours and not the test pattern.
TEST(GameExecutable, PresentsTheZoneInItsWindowUnderXvfb) {
    testing_support::XServer server;
    std::string why;
    if (!server.Start(&why)) DM_SKIP_OUTSIDE_CI("no X server can be started: " + why);
    RunFolder run;
    {
        // Windowed: a window of 800 x 600 somewhere on the 1024 x 768 screen.
        platform::RegistryStore store(run.path / "cfg" / "duskmoor");
        const std::string key = std::string("HKEY_CURRENT_USER\\") + kSettingsKeyPath + "\\General Settings";
        ASSERT_TRUE(store.CreateKey(key));
        ASSERT_TRUE(store.SetValue(key, "FullScreen", {platform::RegistryType::kDword, {0, 0, 0, 0}}));
    }
    const pid_t pid = StartWindowed(run, server.Display());
    ASSERT_GT(pid, 0);

    // Bar centres and the two ends of the grey ramp of the test pattern.
    std::vector<std::pair<uint32_t, uint32_t>> probes;
    for (uint32_t bar = 0; bar < 8; ++bar) probes.push_back({50 + 100 * bar, 200});
    auto pattern = [&](const testing_support::ScreenImage& screen, uint32_t x0, uint32_t y0) {
        for (const auto& [x, y] : probes) {
            const uint32_t want = TestPatternColour(int32_t(x), int32_t(y), 800, 600) & 0xFFFFFF;
            if (x0 + x >= screen.width || y0 + y >= screen.height ||
                !testing_support::NearRgb(screen.Pixel(x0 + x, y0 + y), want))
                return false;
        }
        return true;
    };
    // A drawn zone: many colours over the screen (the empty screen has one).
    auto colours = [](const testing_support::ScreenImage& screen) {
        std::vector<uint32_t> seen;
        for (uint32_t y = 0; y < screen.height; y += 4)
            for (uint32_t x = 0; x < screen.width; x += 4) seen.push_back(screen.Pixel(x, y) & 0xFFFFFF);
        std::sort(seen.begin(), seen.end());
        return static_cast<size_t>(std::unique(seen.begin(), seen.end()) - seen.begin());
    };
    testing_support::ScreenImage screen;
    bool drawn = false, showedPattern = false;
    const auto start = std::chrono::steady_clock::now();
    while (!drawn && std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        screen = {};
        if (!testing_support::ReadScreen(server.Display(), &screen)) continue;
        uint32_t x0 = 0, y0 = 0;
        if (testing_support::FindPixel(screen, 0xFFFFFF, &x0, &y0) && pattern(screen, x0, y0)) showedPattern = true;
        drawn = !showedPattern && colours(screen) >= 64;
        if (waitpid(pid, nullptr, WNOHANG) == pid) break;
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(drawn) << "the zone never showed (" << colours(screen) << " colours)";
    EXPECT_FALSE(showedPattern) << "the test pattern showed where the zone is";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "game status " << status;
}
