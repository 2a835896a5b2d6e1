// The game executable plays the demo zone headless: the zone named on the
// command line with the local player connected, its units at work, a saved
// game written. The runs are driven by console lines at fixed frames (one
// world step per frame in headless runs) and read back through the console's
// output and the saves they write.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

struct Line {
    int frame;
    std::string text;
};

// A work folder with a copy of the demo data and its own settings store.
struct PlayFolder {
    explicit PlayFolder(const std::string& name) {
        path = testing_support::TestTempDir() / ("dm_play_" + name);
        fs::remove_all(path);
        fs::create_directories(path);
        fs::copy(DM_DEMO_DATA_DIR, path, fs::copy_options::recursive);
        fs::create_directories(path / "cfg");
        fs::create_directories(path / "run");
    }
    ~PlayFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    // Runs the game headless on the demo zone for the frames with the lines.
    int Play(int frames, const std::vector<Line>& lines) const {
        std::string command = "cd '" + path.string() + "' && XDG_CONFIG_HOME='" + (path / "cfg").string() +
                              "' XDG_RUNTIME_DIR='" + (path / "run").string() + "' '" + DM_BIN_DIR +
                              "/duskmoor' --headless --seed 7 --frames " + std::to_string(frames) +
                              " fenbridge.mpr fenbridge.mob";
        for (const Line& line : lines) command += " --console " + std::to_string(line.frame) + " '" + line.text + "'";
        command += " > out.txt 2> err.txt";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1000;
    }
    std::string Read(const fs::path& name) const {
        std::string text;
        platform::ReadWholeFile(path / name, text);
        return text;
    }
    // The console's lines after the one that says "Activated!".
    std::vector<std::string> Answers() const {
        std::istringstream in(Read("out.txt"));
        std::vector<std::string> lines;
        std::string line;
        bool after = false;
        while (std::getline(in, line)) {
            if (after) lines.push_back(line);
            if (line == "Activated!") after = true;
        }
        return lines;
    }
    fs::path path;
};

// Where a reed cutter of the zone stands at frame 5 and at frame 250, then a
// saved game.
const std::vector<Line> kLines = {{1, "moorwalker"},
                                  {5, "#GetX( GetObjectByID( \"110\" ) )"},
                                  {250, "#GetX( GetObjectByID( \"110\" ) )"},
                                  {250, "savegame same"}};

// The zone's units walk their routes in the real program, and two runs with
// the same seed write the same saved game, byte for byte.
TEST(ZonePlay, TheZonesUnitsWalkAndTwoRunsWriteTheSameSave) {
    PlayFolder first("first"), second("second");
    ASSERT_EQ(first.Play(255, kLines), 0) << first.Read("err.txt");
    ASSERT_EQ(second.Play(255, kLines), 0) << second.Read("err.txt");
    const std::vector<std::string> answers = first.Answers();
    ASSERT_GE(answers.size(), 3u) << first.Read("out.txt");
    EXPECT_NE(answers[0], answers[1]) << "the cutter walked";
    EXPECT_EQ(answers[2], "Saved same");
    EXPECT_EQ(second.Answers(), answers);
    const fs::path folder = fs::path("saves") / "same";
    ASSERT_TRUE(fs::is_directory(first.path / folder));
    int files = 0;
    for (const auto& entry : fs::directory_iterator(first.path / folder)) {
        const fs::path name = folder / entry.path().filename();
        EXPECT_EQ(first.Read(name), second.Read(name)) << name;
        ++files;
    }
    EXPECT_GT(files, 0);
}

} // namespace
