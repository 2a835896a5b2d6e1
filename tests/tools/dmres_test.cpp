// The dmres command-line tool, run as a separate process.
#include <gtest/gtest.h>

#include "support/temp_dir.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/file_registry.h"
#include "platform/file.h"
#include "reswriter/res_writer.h"

namespace fs = std::filesystem;

namespace {

// Runs dmres as a child process and checks its exit code together with the text or bytes it
// prints. RunDmres fills a Result from the pipe, and the DmresTest fixture gives a test its own
// folder for inputs, archives and extracted files. Tests usually write files, pack them, then look
// at the archive through further dmres runs, so a later step depends on the exit code asserted
// before it. Archives that dmres itself would not make are written directly with reswriter.
struct Result {
    int exitCode;
    std::string out;
};

// Runs dmres with the arguments (each quoted) and collects standard output and
// standard error.
Result RunDmres(const std::vector<std::string>& args) {
    std::string command = std::string("'") + DM_BIN_DIR + "/dmres'";
    // Single quotes keep the shell from touching backslashes and spaces in entry names, so an
    // argument must not contain a single quote itself.
    for (const std::string& a : args) command += " '" + a + "'";
    // Messages on standard error join the same pipe, so the fault tests can search them in out.
    command += " 2>&1";
    // The exit code stays -1 if the pipe cannot be opened.
    Result r{-1, {}};
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return r;
    char buffer[4096];
    // Appending by byte count keeps zero bytes, which the output of "cat" may contain.
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
    // pclose waits for the child and yields its status, so it comes after the pipe has been read
    // to its end.
    int status = ::pclose(pipe);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

class DmresTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the folder's, so tests running at the same time do not share
        // files.
        m_dir = testing_support::TestTempDir() /
                ("dm_dmres_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clears what a run that ended before TearDown may have left, which would otherwise be
        // packed or found by the checks.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }
    std::string P(const std::string& rel) { return (m_dir / rel).string(); }
    fs::path m_dir;
};

TEST_F(DmresTest, PackListCatExtractRoundTrip) {
    fs::create_directories(m_dir / "in" / "textures" / "sub");
    platform::WriteWholeFile(m_dir / "in" / "top.txt", std::string("top"));
    platform::WriteWholeFile(m_dir / "in" / "textures" / "a.mmp", std::string("AAAA"));
    // The explicit length 3 is needed: built from the literal alone, the string would end at the
    // zero byte and hold just "B".
    platform::WriteWholeFile(m_dir / "in" / "textures" / "sub" / "b.mmp", std::string("B\0B", 3));
    platform::WriteWholeFile(m_dir / "in" / "textures" / "empty", std::string());

    Result pack = RunDmres({"pack", P("in"), P("out.res")});
    ASSERT_EQ(pack.exitCode, 0) << pack.out;
    Result list = RunDmres({"list", P("out.res")});
    ASSERT_EQ(list.exitCode, 0);
    // Directory (hash slot) order: compare as a set of lines.
    std::vector<std::string> lines;
    // Cuts the output at line feeds; text after the last one would not be counted as a line.
    for (size_t pos = 0, lf; (lf = list.out.find('\n', pos)) != std::string::npos; pos = lf + 1)
        lines.push_back(list.out.substr(pos, lf - pos));
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"textures\\a.mmp", "textures\\empty", "textures\\sub\\b.mmp",
                                                "top.txt"}));
    // The entry was packed in lower case, so this checks that the lookup ignores case.
    Result cat = RunDmres({"cat", P("out.res"), "TEXTURES\\SUB\\B.MMP"});
    EXPECT_EQ(cat.exitCode, 0);
    EXPECT_EQ(cat.out, std::string("B\0B", 3));
    Result missing = RunDmres({"cat", P("out.res"), "nope"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.out.find("no entry"), std::string::npos);

    Result extract = RunDmres({"extract", P("out.res"), P("back")});
    ASSERT_EQ(extract.exitCode, 0) << extract.out;
    std::string text;
    ASSERT_TRUE(platform::ReadWholeFile(m_dir / "back" / "textures" / "sub" / "b.mmp", text));
    EXPECT_EQ(text, std::string("B\0B", 3));
    // An empty file must come back as a file: the read has to succeed before its emptiness means
    // anything.
    ASSERT_TRUE(platform::ReadWholeFile(m_dir / "back" / "textures" / "empty", text));
    EXPECT_TRUE(text.empty());
}

// A registry source in the packed folder goes in as the registry built from
// it, under its name without ".txt"; a fault in it stops the pack.
TEST_F(DmresTest, RegistrySourcesArePackedAsRegistries) {
    fs::create_directories(m_dir / "in" / "zone");
    platform::WriteWholeFile(m_dir / "in" / "zone" / "quest.reg.txt",
                             std::string("[quest]\nname = string \"q_test\"\nexp = float 12\n"));
    platform::WriteWholeFile(m_dir / "in" / "notes.txt", std::string("plain"));
    Result pack = RunDmres({"pack", P("in"), P("out.res")});
    ASSERT_EQ(pack.exitCode, 0) << pack.out;
    Result cat = RunDmres({"cat", P("out.res"), "zone\\quest.reg"});
    ASSERT_EQ(cat.exitCode, 0) << cat.out;
    CFileRegistry registry;
    ASSERT_EQ(registry.Attach(cat.out.data(), cat.out.size()), 1);
    EXPECT_EQ(registry.GetString("quest", "name", ""), "q_test");
    // The source's own name must not be in the archive beside the registry built from it.
    EXPECT_EQ(RunDmres({"cat", P("out.res"), "zone\\quest.reg.txt"}).exitCode, 1);
    EXPECT_EQ(RunDmres({"cat", P("out.res"), "notes.txt"}).out, "plain");

    platform::WriteWholeFile(m_dir / "in" / "zone" / "quest.reg.txt", std::string("[quest]\nname = text 1\n"));
    Result broken = RunDmres({"pack", P("in"), P("broken.res")});
    EXPECT_EQ(broken.exitCode, 1);
    EXPECT_NE(broken.out.find("line 2"), std::string::npos) << broken.out;
    EXPECT_FALSE(fs::exists(m_dir / "broken.res"));
}

TEST_F(DmresTest, MalformedArchivesAndBadUsageFail) {
    std::vector<uint8_t> image;
    reswriter::BuildArchive({{"a", {1, 2, 3}}}, image);
    // Spoils the first byte of the magic and leaves the rest as built, so the complaint has to be
    // about the magic.
    image[0] = 0;
    platform::WriteWholeFile(P("bad.res"), image.data(), image.size());
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"list", P("bad.res")}, {"cat", P("bad.res"), "a"}, {"extract", P("bad.res"), P("x")}}) {
        Result r = RunDmres(args);
        EXPECT_EQ(r.exitCode, 1) << args[0];
        EXPECT_NE(r.out.find("malformed archive"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("wrong magic"), std::string::npos) << r.out;
    }
    // Files or folders that cannot be read give 1; an unknown command or none at all gives 2.
    EXPECT_EQ(RunDmres({"list", P("absent.res")}).exitCode, 1);
    EXPECT_EQ(RunDmres({"pack", P("absent"), P("x.res")}).exitCode, 1);
    EXPECT_EQ(RunDmres({"frobnicate"}).exitCode, 2);
    EXPECT_EQ(RunDmres({}).exitCode, 2);
}

TEST_F(DmresTest, ExtractRefusesNamesThatLeaveTheFolder) {
    std::string error;
    // Joined to the target folder "out", this name would land in m_dir as escape.txt, the path
    // checked at the end.
    ASSERT_TRUE(reswriter::WriteArchive(P("evil.res"), {{"..\\escape.txt", {'x'}}}, &error));
    Result r = RunDmres({"extract", P("evil.res"), P("out")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("leaves the target folder"), std::string::npos);
    EXPECT_FALSE(fs::exists(m_dir / "escape.txt"));
}

} // namespace
