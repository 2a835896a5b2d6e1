// The dmscript tool as a zone author runs it.
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/file.h"

namespace {

namespace fs = std::filesystem;

// What one run left behind. The exit code is -1 when the tool did not end by itself, for instance
// when a signal stopped it.
struct ToolRun {
    int exitCode;
    std::string output;
};

class DmscriptTool : public testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the path, so tests of this fixture do not see each other's
        // files.
        m_dir = testing_support::TestTempDir() / ("dm_dmscript_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Returns the full path, because the tool is given it on the command line and repeats it in
    // its messages.
    std::string Write(const std::string& name, const std::string& text) {
        const fs::path path = m_dir / name;
        EXPECT_TRUE(platform::WriteWholeFile(path, text));
        return path.string();
    }

    ToolRun Run(const std::string& arguments) {
        const fs::path out = m_dir / "out.txt";
        // Both output streams go into one file, so messages are found whichever stream the tool
        // uses. The file is overwritten by each run.
        const std::string command =
            std::string(DM_BIN_DIR) + "/dmscript " + arguments + " > '" + out.string() + "' 2>&1";
        const int status = std::system(command.c_str());
        std::string output;
        platform::ReadWholeFile(out, output);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
    }

    fs::path m_dir;
};

// The second file uses Hunter, its parameter u and the global hero, all declared only in the
// first. It passes because the files of one check share their names and are read in the given
// order.
TEST_F(DmscriptTool, CleanFilesReportNoErrors) {
    const std::string first = Write("first.scr", "GlobalVars( hero : object )\r\nDeclareScript Hunter( u : object )\r\n");
    const std::string second =
        Write("second.scr", "Script Hunter( if() then( KillUnit(u) ) )\nWorldScript( Hunter( hero ) )\n");
    const ToolRun run = Run("check '" + first + "' '" + second + "'");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "No errors found\n");
}

TEST_F(DmscriptTool, EachFailingFileIsReportedWithItsLine) {
    const std::string good = Write("good.scr", "WorldScript( Sleep(1) )\n");
    const std::string bad = Write("bad.scr", "WorldScript(\n  KillUnit( 5 )\n)\n");
    const std::string missing = (m_dir / "missing.scr").string();
    const ToolRun run = Run("check '" + good + "' '" + bad + "' '" + missing + "'");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.output, bad + ":2: error 7: Parameter of type object expected\n" + missing +
                              ":0: error 17: Unable to read file \"" + missing + "\"\n");
}

TEST_F(DmscriptTool, WrongUsageExitsWithTwo) {
    EXPECT_EQ(Run("").exitCode, 2);
    EXPECT_EQ(Run("compile x.scr").exitCode, 2);
}

}  // namespace
