// Runs the dmdb tool: sources to "database.res" and back.
#include <gtest/gtest.h>

#include "support/temp_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/file.h"
#include "reswriter/res_writer.h"

namespace fs = std::filesystem;

namespace {

// Drives the built dmdb program through the shell and judges it by its exit code, its error text
// and the files it leaves. The fixture gives each test an empty folder with a "src" inside; a test
// writes sources there, builds an archive and usually dumps it to text or builds it a second time
// to compare. RunDmdb discards the output and returns the exit code, while the tests that check
// messages open their own pipe. Paths are put in single quotes so that the shell passes them on
// unchanged.
int RunDmdb(const std::string& args) {
    std::string command = std::string("'") + DM_BIN_DIR + "/dmdb' " + args + " > /dev/null 2>&1";
    int status = std::system(command.c_str());
    // A run that did not exit normally gives -1, which matches none of the codes expected here (0,
    // 1 and 2).
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Read(const fs::path& p) {
    std::string text;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot stand in a
    // function that returns a string. A failed read is recorded and the caller goes on with
    // whatever text there is.
    EXPECT_TRUE(platform::ReadWholeFile(p, text)) << p;
    return text;
}

class DmdbTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running side by side out of each other's folders;
        // clearing the folder first removes what an earlier process with the same id may have
        // left.
        dir = testing_support::TestTempDir() / ("dm_dmdb_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "src");
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

} // namespace

TEST_F(DmdbTest, BuildThenDumpRoundTrips) {
    ASSERT_TRUE(platform::WriteWholeFile(dir / "src" / "items.txt",
                                         std::string("table weapons\nrecord\n  name \"sword\"\n"
                                                     "  damageShares 1 0 0 0 0 0 0\nrecord\n  name \"axe\"\n")));
    // The capitals are deliberate: the source must be found despite them, and the dump still names
    // its file "levers.txt".
    ASSERT_TRUE(platform::WriteWholeFile(dir / "src" / "Levers.TXT",
                                         std::string("table levers\nrecord\n  name \"gate\"\n")));
    const std::string archive = (dir / "database.res").string();
    ASSERT_EQ(RunDmdb("build '" + (dir / "src").string() + "' '" + archive + "'"), 0);
    ASSERT_EQ(RunDmdb("dump '" + archive + "' '" + (dir / "out").string() + "'"), 0);
    EXPECT_TRUE(fs::exists(dir / "out" / "items.txt"));
    EXPECT_TRUE(fs::exists(dir / "out" / "levers.txt"));
    // A table that no source mentions leaves no file in the dump.
    EXPECT_FALSE(fs::exists(dir / "out" / "spells.txt"));
    const std::string items = Read(dir / "out" / "items.txt");
    EXPECT_NE(items.find("\"sword\""), std::string::npos);
    EXPECT_LT(items.find("\"sword\""), items.find("\"axe\""));  // record order kept

    // The printed form builds the same archive again and prints itself.
    const std::string again = (dir / "again.res").string();
    // The dump folder now serves as the source folder, so the printed text has to be complete: any
    // field lost in printing would change the bytes compared below.
    ASSERT_EQ(RunDmdb("build '" + (dir / "out").string() + "' '" + again + "'"), 0);
    std::vector<uint8_t> a, b;
    ASSERT_TRUE(platform::ReadWholeFile(archive, a));
    ASSERT_TRUE(platform::ReadWholeFile(again, b));
    EXPECT_EQ(a, b);
    ASSERT_EQ(RunDmdb("dump '" + again + "' '" + (dir / "out2").string() + "'"), 0);
    EXPECT_EQ(Read(dir / "out2" / "items.txt"), items);
}

TEST_F(DmdbTest, UnitsAndPerksBuildAndDump) {
    // The prototype names its model and leaves the index at -1. The build looks "wolf" up among
    // the models and stores its position, 0, which is what the dump prints.
    ASSERT_TRUE(platform::WriteWholeFile(dir / "src" / "units.txt",
                                         std::string("table models\nrecord\n  name \"wolf\"\n"
                                                     "  bodyPart1.hitPointFactor 2\n"
                                                     "table prototypes\nrecord\n  name \"grey wolf\"\n"
                                                     "  modelName \"wolf\"\n  modelIndex -1\n")));
    ASSERT_TRUE(platform::WriteWholeFile(dir / "src" / "perks.txt",
                                         std::string("table perks\nrecord\n  name \"Quick\"\n  percentage 15\n")));
    const std::string archive = (dir / "database.res").string();
    ASSERT_EQ(RunDmdb("build '" + (dir / "src").string() + "' '" + archive + "'"), 0);
    ASSERT_EQ(RunDmdb("dump '" + archive + "' '" + (dir / "out").string() + "'"), 0);
    const std::string units = Read(dir / "out" / "units.txt");
    EXPECT_NE(units.find("  bodyPart1.hitPointFactor 2\n"), std::string::npos);
    EXPECT_NE(units.find("  modelIndex 0\n"), std::string::npos);  // the archive holds the resolved position
    EXPECT_NE(Read(dir / "out" / "perks.txt").find("  percentage 15\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "out" / "items.txt"));

    // This time the source already carries the index 0 beside the name, and must still give the
    // same bytes.
    const std::string again = (dir / "again.res").string();
    ASSERT_EQ(RunDmdb("build '" + (dir / "out").string() + "' '" + again + "'"), 0);
    std::vector<uint8_t> a, b;
    ASSERT_TRUE(platform::ReadWholeFile(archive, a));
    ASSERT_TRUE(platform::ReadWholeFile(again, b));
    EXPECT_EQ(a, b);
}

TEST_F(DmdbTest, FaultsExitNonZero) {
    ASSERT_TRUE(platform::WriteWholeFile(dir / "src" / "items.txt", std::string("table nosuchtable\n")));
    // Exit code 1 stands for faulty input, 2 for a command line that lacks its arguments.
    EXPECT_EQ(RunDmdb("build '" + (dir / "src").string() + "' '" + (dir / "x.res").string() + "'"), 1);
    ASSERT_TRUE(platform::WriteWholeFile(dir / "bad.res", std::string("not an archive")));
    // With no output folder named, the code is still 1 and not 2, so the command line itself is
    // accepted and the archive is what fails.
    EXPECT_EQ(RunDmdb("dump '" + (dir / "bad.res").string() + "'"), 1);
    EXPECT_EQ(RunDmdb("build"), 2);
    // The "empty" folder is never created, so this build has no source folder to read.
    EXPECT_EQ(RunDmdb("build '" + (dir / "empty").string() + "' '" + (dir / "y.res").string() + "'"), 1);
}

// An animation database source goes into the archive as "NAME.adb"; a wrong
// one stops the build and names its line.
TEST_F(DmdbTest, AnimationDatabaseSourcesBuildOrStopTheBuild) {
    const std::string good = "factors 1 1 1\nentry walk # the loop\n  key 0x80000000\n  chance 100\n  steps 2 10\n";
    ASSERT_TRUE(platform::WriteWholeFile(dir / "src" / "hero.adb.txt", good));
    const std::string archive = (dir / "database.res").string();
    ASSERT_EQ(RunDmdb("build '" + (dir / "src").string() + "' '" + archive + "'"), 0);
    // The entry's name stands as plain text in the archive, so a search through the raw bytes
    // finds it.
    EXPECT_NE(Read(archive).find("hero.adb"), std::string::npos);

    // Each pair is a faulty source and a piece of the message it must cause. The long name has 26
    // characters, "steps" gets five values, and "factors" gets two where it needs three.
    const std::pair<const char*, const char*> bad[] = {
        {"key 1\n", "outside an entry"},
        {"entry walk\n  speed 3\n", "unknown word"},
        {"entry a_name_longer_than_fifteen\n", "at most 15"},
        {"entry walk\n  steps 1 2 3 4 5\n", "steps takes"},
        {"entry walk\n  chance -4\n", "bad number"},
        {"factors 1 1\n", "three numbers"},
    };
    for (const auto& [text, message] : bad) {
        ASSERT_TRUE(platform::WriteWholeFile(dir / "src" / "hero.adb.txt", std::string(text)));
        // The order of the redirections matters: errors go to the pipe first, then normal output
        // is dropped, so the pipe carries the error text alone. The other way round both would be
        // dropped.
        const std::string command = std::string("'") + DM_BIN_DIR + "/dmdb' build '" + (dir / "src").string() + "' '" +
                                    archive + "' 2>&1 >/dev/null";
        std::string out;
        // If the pipe cannot be opened, the text stays empty and the searches below fail, so the
        // case does not pass unnoticed.
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[256];
            while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
            // The loop above reads to the end before pclose waits for the program; closing earlier
            // could break its pipe while it is still writing.
            EXPECT_NE(pclose(pipe), 0) << text;
        }
        EXPECT_NE(out.find(message), std::string::npos) << text << " gave " << out;
        EXPECT_NE(out.find("line "), std::string::npos) << out;
    }
}

// Databases share entries through a file beside them, which is not a
// database of its own: its entries count as if they stood in the source, in
// their place; a fault in it, or a file that cannot be included, stops the
// build and names the file.
TEST_F(DmdbTest, AnimationDatabasesIncludeTheEntriesOfAFileBesideThem) {
    ASSERT_TRUE(platform::WriteWholeFile(dir / "src" / "falls.inc",
                                         std::string("entry fall\n  key 0x061C0000\n  frames 16\n")));
    ASSERT_TRUE(platform::WriteWholeFile(
        dir / "src" / "hero.adb.txt",
        std::string("factors 1 1 1\nentry walk\n  key 0x80150000\ninclude falls.inc\nentry hit\n  key 0x06200000\n")));
    const std::string archive = (dir / "database.res").string();
    ASSERT_EQ(RunDmdb("build '" + (dir / "src").string() + "' '" + archive + "'"), 0);
    std::vector<uint8_t> image;
    ASSERT_TRUE(platform::ReadWholeFile(archive, image));
    std::vector<reswriter::ArchiveListing> listing;
    std::string error;
    ASSERT_TRUE(reswriter::ReadArchive(image, listing, error)) << error;
    ASSERT_EQ(listing.size(), 1u) << "the included file is no database";
    ASSERT_EQ(listing[0].name, "hero.adb");
    const uint8_t* adb = image.data() + listing[0].offset;
    // A header of 44 bytes and three entries of 88 each, 308 in all: walk, the included fall, then
    // hit.
    ASSERT_EQ(listing[0].size, 44 + 3 * 88);
    EXPECT_EQ(adb[4], 3);
    // Byte 16 of an entry holds its position, so the three must read 0, 1 and 2.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(adb[44 + 88 * i + 16], i) << "entries keep their places";
    // Entry 1 starts at 44 + 88 = 132 with its name, ended by a zero byte.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(adb + 44 + 88)), "fall");
    // This is the 0x1C of fall's key 0x061C0000; walk would show 0x15 here and hit 0x20.
    EXPECT_EQ(adb[44 + 88 + 22], 0x1C);

    // The second path leads back to the existing falls.inc and is refused all the same, so the
    // path is at fault and not the file. For a fault inside an included file the message gives the
    // line of the include first, then the file's name and its own line.
    const std::pair<const char*, const char*> bad[] = {
        {"include missing.inc\n", "line 1: cannot include \"missing.inc\""},
        {"include ../src/falls.inc\n", "line 1: cannot include \"../src/falls.inc\""},
        {"include nested.inc\n", "line 1: nested.inc: line 1: an included file includes nothing"},
        {"include broken.inc\n", "line 1: broken.inc: line 2: unknown word \"speed\""},
    };
    // The file that nested.inc includes is valid by itself, which leaves the second level of
    // including as the only fault.
    ASSERT_TRUE(platform::WriteWholeFile(dir / "src" / "nested.inc", std::string("include falls.inc\n")));
    ASSERT_TRUE(platform::WriteWholeFile(dir / "src" / "broken.inc", std::string("entry fall\n  speed 3\n")));
    for (const auto& [text, message] : bad) {
        ASSERT_TRUE(platform::WriteWholeFile(dir / "src" / "hero.adb.txt", std::string(text)));
        const std::string command = std::string("'") + DM_BIN_DIR + "/dmdb' build '" + (dir / "src").string() + "' '" +
                                    archive + "' 2>&1 >/dev/null";
        std::string out;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[256];
            while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
            EXPECT_NE(pclose(pipe), 0) << text;
        }
        EXPECT_NE(out.find(message), std::string::npos) << text << " gave " << out;
    }
}

TEST_F(DmdbTest, PrintsSourceBuildsDumpsAndRefusesFaults) {
    // Each line is a kind, a quoted name and then sets of opacity, lifetime and fade time. The
    // fire line leaves out its fair set and has an escaped quote in its name.
    ASSERT_TRUE(platform::WriteWholeFile(dir / "src" / "prints.txt",
                                         std::string("# ground prints\n"
                                                     "blood \"Grass\" fair 0.5 100 40 wet 0.25 50 20\n"
                                                     "foot \"Grass\" fair 0.3 60 20 wet 0 0 0 third 0.2 30 10\n"
                                                     "fire \"Gr\\\"ass\" wet 1 20 10\n")));
    const std::string archive = (dir / "database.res").string();
    ASSERT_EQ(RunDmdb("build '" + (dir / "src").string() + "' '" + archive + "'"), 0);
    ASSERT_EQ(RunDmdb("dump '" + archive + "' '" + (dir / "out").string() + "'"), 0);
    const std::string printed = Read(dir / "out" / "prints.txt");
    EXPECT_NE(printed.find("blood \"Grass\" fair 0.5 100 40 wet 0.25 50 20"), std::string::npos) << printed;
    // 0.2 has no exact float, so nine significant digits are printed, enough to read the same
    // float back; 0.5 and 0.25 are exact and stay short.
    EXPECT_NE(printed.find("third 0.200000003 30 10"), std::string::npos) << printed;
    // The missing fair set is printed as zeros, and the quote in the name is escaped again.
    EXPECT_NE(printed.find("fire \"Gr\\\"ass\" fair 0 0 0 wet 1 20 10"), std::string::npos) << printed;

    // In turn: an unknown kind, a set one number short, a third set on a blood print, a word in
    // place of a number, and a name whose quote is never closed.
    for (const char* fault : {"stone \"x\" fair 1 2 3\n", "blood \"x\" fair 1 2\n", "blood \"x\" third 1 2 3\n",
                              "blood \"x\" fair a 2 3\n", "foot \"x\n"}) {
        ASSERT_TRUE(platform::WriteWholeFile(dir / "src" / "prints.txt", std::string(fault)));
        EXPECT_EQ(RunDmdb("build '" + (dir / "src").string() + "' '" + archive + "'"), 1) << fault;
    }
}
