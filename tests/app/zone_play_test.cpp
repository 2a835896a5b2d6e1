// The game executable plays the demo region headless: the zone named on the
// command line with the local player connected, or a new game through the
// game flow, its units at work, the party crossing into the next zone, games
// saved and loaded. The runs are driven by console lines at fixed frames (one
// world step per frame in headless runs) and read back through the console's
// output and the saves they write.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/file.h"
#include "support/player_settings.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

struct ZoneLine {
    int frame;
    std::string text;
};

// A work folder with a copy of the demo data and its own settings store, in
// which the player has turned the tutorial pages off (the console's lines
// are meant for the game view, not for a page over it).
struct PlayFolder {
    explicit PlayFolder(const std::string& name) {
        path = testing_support::TestTempDir() / ("dm_play_" + name);
        fs::remove_all(path);
        fs::create_directories(path);
        fs::copy(DM_DEMO_DATA_DIR, path, fs::copy_options::recursive);
        fs::create_directories(path / "cfg");
        fs::create_directories(path / "run");
        testing_support::TurnTutorialsOff(path / "cfg");
    }
    ~PlayFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    // Runs the game headless for the frames with the lines, on the zone files
    // given (none: the game starts at the main menu). The game goes on the
    // same however often it is drawn, so these runs draw every eighth frame.
    int Play(int frames, const std::vector<ZoneLine>& lines, const std::string& files = "fenbridge.mpr fenbridge.mob") const {
        std::string command = "cd '" + path.string() + "' && XDG_CONFIG_HOME='" + (path / "cfg").string() +
                              "' XDG_RUNTIME_DIR='" + (path / "run").string() + "' '" + DM_BIN_DIR +
                              "/duskmoor' --headless --draw-every 8 --seed 7 --frames " + std::to_string(frames) + " " + files;
        for (const ZoneLine& line : lines) command += " --console " + std::to_string(line.frame) + " '" + line.text + "'";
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
    // The answers that are numbers (the "#" queries' lines), in order.
    std::vector<float> Numbers() const {
        std::vector<float> numbers;
        for (const std::string& line : Answers()) {
            char* end = nullptr;
            const float value = std::strtof(line.c_str(), &end);
            if (!line.empty() && end == line.c_str() + line.size()) numbers.push_back(value);
        }
        return numbers;
    }
    bool Said(const std::string& text) const {
        for (const std::string& line : Answers())
            if (line == text) return true;
        return false;
    }
    fs::path path;
};

// Every file of a saved game, by name.
std::map<std::string, std::string> SaveFiles(const PlayFolder& folder, const std::string& name) {
    std::map<std::string, std::string> files;
    const fs::path save = fs::path("saves") / name;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder.path / save, ec))
        files[entry.path().filename().string()] = folder.Read(save / entry.path().filename());
    return files;
}

// The names of the files two saved games do not share byte for byte.
std::string DifferingFiles(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
    std::string names;
    for (const auto& [name, bytes] : a) {
        const auto other = b.find(name);
        if (other == b.end() || other->second != bytes) names += " " + name;
    }
    for (const auto& [name, bytes] : b)
        if (!a.contains(name)) names += " " + name;
    return names;
}

// Where a reed cutter of the zone stands at frame 5 and at frame 250, then a
// saved game.
const std::vector<ZoneLine> kLines = {{1, "moorwalker"},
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

// A run's console lines, with a name for each "#" query so that its answer
// can be found among the numbers the run prints.
struct Script {
    std::vector<ZoneLine> lines;
    std::vector<ZoneLine> queries;  // the frame and name of each query
    void Say(int frame, const std::string& text) { lines.push_back({frame, text}); }
    void Ask(int frame, const std::string& name, const std::string& expression) {
        lines.push_back({frame, "#" + expression});
        queries.push_back({frame, name});
    }
    void AskPlace(int frame, const std::string& name, const std::string& object) {
        Ask(frame, name + ".x", "GetX( " + object + " )");
        Ask(frame, name + ".y", "GetY( " + object + " )");
    }
    // The answers by query name, or an empty map when the count differs. A
    // frame's lines run in the order they were given, the frames in turn.
    std::map<std::string, float> Answers(const PlayFolder& folder) const {
        std::vector<ZoneLine> asked = queries;
        std::stable_sort(asked.begin(), asked.end(), [](const ZoneLine& a, const ZoneLine& b) { return a.frame < b.frame; });
        const std::vector<float> numbers = folder.Numbers();
        std::map<std::string, float> out;
        if (numbers.size() != asked.size()) return out;
        for (size_t i = 0; i < asked.size(); ++i) out[asked[i].text] = numbers[i];
        return out;
    }
};

const char* const kHero = "GetUnitOfPlayer( 0, 0 )";
const char* const kZoneHound = "GetObjectByID( \"102\" )";
constexpr int kHoundUntil = 1300;
constexpr int kHoundEvery = 5;

// A new game in the demo region: the party starts at Fenbridge's first
// entrance, the raiders' hound walks its round of the camp fire, the reed
// cutters' raid on the camp ends with a death that the zone's script marks
// in a party variable, and the party walks to the causeway and crosses into
// Reedmarsh, where it arrives at the entrance from Fenbridge.
Script Journey() {
    Script s;
    s.Say(1, "moorwalker");
    s.Say(1, "newgame");
    s.Say(3, "zone");
    s.AskPlace(10, "start", kHero);
    for (int frame = kHoundEvery; frame <= kHoundUntil; frame += kHoundEvery)
        s.AskPlace(frame, "hound" + std::to_string(frame), kZoneHound);
    for (const char* key : {"101", "102", "110", "111"})
        s.Ask(kHoundUntil, std::string("dead") + key, std::string("IsDead( GetObjectByID( \"") + key + "\" ) )");
    s.Ask(kHoundUntil, "camp", "GSGetVar( 0, \"fenbridge.camp\" )");
    s.Say(kHoundUntil, "move 178 106");
    s.AskPlace(1600, "causeway", kHero);
    s.Say(1600, "zoneexit 1");
    s.Say(1610, "zone");
    s.AskPlace(1610, "arrival", kHero);
    s.Ask(1610, "left", "GSGetVar( 0, \"zs.gz1g\" )");
    s.Say(1800, "savegame mid");
    // Where Reedmarsh's hounds and the hero stand after the save, and the
    // marsh quest's variable at the end.
    for (int frame = 1850; frame <= 2300; frame += 50) {
        s.AskPlace(frame, "houndA" + std::to_string(frame), "GetObjectByID( \"200\" )");
        s.AskPlace(frame, "houndB" + std::to_string(frame), "GetObjectByID( \"201\" )");
        s.AskPlace(frame, "hero" + std::to_string(frame), kHero);
    }
    s.Ask(2300, "hounds", "GSGetVar( 0, \"reedmarsh.hounds\" )");
    s.Say(2300, "savegame end");
    return s;
}

float ZoneDistance(const std::map<std::string, float>& answers, const std::string& name, float x, float y) {
    return std::hypot(answers.at(name + ".x") - x, answers.at(name + ".y") - y);
}

// The first sample at or after the index where the hound stands at the point.
int FindHoundAt(const std::map<std::string, float>& answers, int from, float x, float y) {
    for (int frame = from; frame <= kHoundUntil; frame += kHoundEvery)
        if (ZoneDistance(answers, "hound" + std::to_string(frame), x, y) < 1.0f) return frame;
    return -1;
}

TEST(ZonePlay, ANewGamePlaysTheRegionAndTwoRunsWriteTheSameSaves) {
    const Script journey = Journey();
    PlayFolder first("journey1"), second("journey2");
    ASSERT_EQ(first.Play(2300, journey.lines, ""), 0) << first.Read("err.txt");
    const std::map<std::string, float> answers = journey.Answers(first);
    ASSERT_FALSE(answers.empty()) << first.Read("out.txt");

    // The new game's party stands at the first entrance of the zone "gz1g".
    EXPECT_TRUE(first.Said("Zone gz1g"));
    EXPECT_LT(ZoneDistance(answers, "start", 46.0f, 42.0f), 2.0f);

    // The hound's round: the fire's east side, its south-east corner, where
    // it looks out over the reeds, its west side, and east again.
    const int east = FindHoundAt(answers, kHoundEvery, 94.0f, 82.0f);
    ASSERT_GT(east, 0) << "the hound never reached the first point of its round";
    const int corner = FindHoundAt(answers, east, 94.0f, 90.0f);
    ASSERT_GT(corner, 0) << "nor the second";
    const int west = FindHoundAt(answers, corner, 86.0f, 82.0f);
    ASSERT_GT(west, 0) << "nor the third";
    EXPECT_GT(FindHoundAt(answers, west, 94.0f, 82.0f), 0) << "the round did not start again after frame " << west;

    // The raid ended with a death, which the zone's script marked.
    float dead = 0.0f;
    for (const char* key : {"101", "102", "110", "111"}) dead += answers.at(std::string("dead") + key);
    EXPECT_GE(dead, 1.0f);
    EXPECT_TRUE(first.Said("A reed cutter falls.") || first.Said("The raiders' hound falls."));
    EXPECT_EQ(answers.at("camp"), 1.0f);

    // The party walked to the causeway and crossed into Reedmarsh, whose
    // entrance from Fenbridge it stands at; Fenbridge's state was saved.
    EXPECT_LT(ZoneDistance(answers, "causeway", 178.0f, 106.0f), 3.0f);
    EXPECT_TRUE(first.Said("Zone Reedmarsh"));
    EXPECT_LT(ZoneDistance(answers, "arrival", 24.0f, 108.0f), 2.0f);
    EXPECT_EQ(answers.at("left"), 1.0f);
    EXPECT_TRUE(first.Said("Saved end"));

    // The same seed gives the same game, zone change and all; and a game
    // saved and loaded again in mid-play goes on as if it had never been:
    // its units stand where the first game's stood at every sample after
    // the load, and its saves at the end are the same, byte for byte. The
    // two runs run side by side.
    PlayFolder loaded("journey3");
    std::vector<ZoneLine> loadLines = journey.lines;
    loadLines.push_back({1800, "loadgame mid"});
    int secondCode = -1;
    std::thread secondRun([&] { secondCode = second.Play(2300, journey.lines, ""); });
    const int loadedCode = loaded.Play(2300, loadLines, "");
    secondRun.join();
    ASSERT_EQ(secondCode, 0) << second.Read("err.txt");
    ASSERT_EQ(loadedCode, 0) << loaded.Read("err.txt");
    EXPECT_EQ(second.Answers(), first.Answers());
    EXPECT_TRUE(loaded.Said("Loaded mid"));
    const std::map<std::string, float> afterLoad = journey.Answers(loaded);
    ASSERT_FALSE(afterLoad.empty()) << loaded.Read("out.txt");
    for (const auto& [name, value] : answers) EXPECT_EQ(afterLoad.at(name), value) << name;
    for (const char* name : {"mid", "end"}) {
        const std::map<std::string, std::string> files = SaveFiles(first, name);
        EXPECT_TRUE(files.contains("scenario.sav") && files.contains("mission.sav") && files.contains("gz1g.sav"))
            << name;
        EXPECT_TRUE(files == SaveFiles(second, name)) << name << ":" << DifferingFiles(files, SaveFiles(second, name));
        // The loaded game's saves are the same byte for byte: its zones and
        // its scenario file (the campaign, the interface and the battle
        // display's message log with the quest lines the run showed).
        const std::map<std::string, std::string> loadedFiles = SaveFiles(loaded, name);
        EXPECT_TRUE(files == loadedFiles) << name << " after the load:" << DifferingFiles(files, loadedFiles);
    }
}

// The acceptance run of the demo: a new game, the hero ordered straight
// through the old toll hut walks round it into the yard behind, and the
// zone's own quest (from the zone's quest file) completes there; the console
// shows both.
TEST(ZonePlay, TheHeroWalksRoundTheTollHutAndCompletesTheZonesQuest) {
    Script s;
    s.Say(1, "moorwalker");
    s.Say(1, "newgame");
    s.Say(20, "move 25 36");
    constexpr int kUntil = 600;
    for (int frame = 20; frame <= kUntil; frame += 5) s.AskPlace(frame, "hero" + std::to_string(frame), kHero);
    s.Ask(kUntil, "quest", "GSGetVar( 0, \"q.gz1g.q_tollhut\" )");
    PlayFolder folder("tollhut");
    ASSERT_EQ(folder.Play(kUntil + 1, s.lines, ""), 0) << folder.Read("err.txt");
    const std::map<std::string, float> answers = s.Answers(folder);
    ASSERT_FALSE(answers.empty()) << folder.Read("out.txt");

    float aside = 0.0f;
    for (int frame = 20; frame <= kUntil; frame += 5) {
        const std::string name = "hero" + std::to_string(frame);
        const float x = answers.at(name + ".x"), y = answers.at(name + ".y");
        EXPECT_FALSE(x > 22.5f && x < 27.5f && y > 28.25f && y < 31.75f) << name << " stood in the hut";
        aside = std::max(aside, std::fabs(x - 25.0f));
    }
    EXPECT_GT(aside, 2.5f) << "the way went round the hut's walls";
    EXPECT_LT(ZoneDistance(answers, "hero" + std::to_string(kUntil), 25.0f, 36.0f), 2.6f);
    EXPECT_EQ(answers.at("quest"), 2.0f);
    EXPECT_TRUE(folder.Said("Behind the toll hut lies the keeper's strongbox."));
}

} // namespace

// A hero ordered to walk answers with a line of "acks.db" for its
// prototype, spoken through the sound system (here the null device of the
// headless run) and reported on the console's "unitacks" channel.
TEST(ZonePlay, HeroesAnswerTheirOrders) {
    PlayFolder folder("acks");
    ASSERT_EQ(folder.Play(60, {{1, "moorwalker"}, {1, "newgame"}, {2, "filter unitacks 1"}, {20, "move 40 30"}}, ""),
              0)
        << folder.Read("err.txt");
    const std::string out = folder.Read("out.txt");
    const size_t said = out.find(" notice 1 says hero_");
    ASSERT_NE(said, std::string::npos) << out;
    const std::string line = out.substr(said, out.find('\n', said) - said);
    EXPECT_TRUE(line == " notice 1 says hero_onmyway" || line == " notice 1 says hero_aye") << line;
}
