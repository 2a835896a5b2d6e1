// Runs the dmreg tool: a registry source to a ".reg" file the game reads.
#include <gtest/gtest.h>

#include "support/temp_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/file_registry.h"
#include "platform/file.h"
#include "reswriter/res_writer.h"

namespace fs = std::filesystem;

namespace {

// Runs the dmreg executable through the shell and checks its exit code, its messages and the files
// it leaves. RunDmreg discards standard output and sends standard error to a file that the tests
// read back; every run overwrites that file, so its text belongs to the latest run. A process that
// did not exit normally gives -1, which matches none of the expected codes. Good output is read
// with CFileRegistry, directly from a file or from inside an archive.
int RunDmreg(const std::string& args, const fs::path& errors) {
    std::string command = std::string("'") + DM_BIN_DIR + "/dmreg' " + args + " > /dev/null 2> '" + errors.string() + "'";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(Dmreg, BuildsARegistryAndReportsFaultsWithFileAndLine) {
    const fs::path dir = testing_support::TestTempDir() / "dmreg";
    fs::create_directories(dir);
    const fs::path errors = dir / "errors.txt";
    ASSERT_TRUE(platform::WriteWholeFile(dir / "ai.txt", std::string("[Logic]\nGuardRadius = float 12\n")));
    ASSERT_EQ(RunDmreg("build '" + (dir / "ai.txt").string() + "' '" + (dir / "ai.reg").string() + "'", errors), 0);
    CFileRegistry reg;
    ASSERT_EQ(reg.Open((dir / "ai.reg").c_str()), 1);
    // The fallback 0.0f differs from the 12 in the source, so a lookup that misses the key cannot
    // pass.
    EXPECT_EQ(reg.GetFloat("Logic", "GuardRadius", 0.0f), 12.0f);
    reg.Close();

    ASSERT_TRUE(platform::WriteWholeFile(dir / "bad.txt", std::string("[Logic]\nGuardRadius = float x\n")));
    EXPECT_EQ(RunDmreg("build '" + (dir / "bad.txt").string() + "' '" + (dir / "bad.reg").string() + "'", errors), 1);
    std::string text;
    ASSERT_TRUE(platform::ReadWholeFile(errors, text));
    EXPECT_NE(text.find("bad.txt: line 2: \"x\" is no number"), std::string::npos) << text;
    // A source with a fault must leave no output file behind.
    EXPECT_FALSE(fs::exists(dir / "bad.reg"));

    // An input that cannot be read gives 1, like a faulty one; a command line without its paths
    // gives 2.
    EXPECT_EQ(RunDmreg("build '" + (dir / "missing.txt").string() + "' '" + (dir / "m.reg").string() + "'", errors), 1);
    EXPECT_EQ(RunDmreg("build", errors), 2);
}

TEST(Dmreg, PacksTheRegistriesOfAFolderIntoAnArchive) {
    const fs::path dir = testing_support::TestTempDir() / "dmreg-pack";
    fs::create_directories(dir / "src");
    ASSERT_TRUE(platform::WriteWholeFile(dir / "src" / "menus.reg.txt", std::string("[MainMenu]\nNewGame = int[] 1 2 3 4\n")));
    // Only names ending in ".reg.txt" are taken, so this file must be left out and the archive
    // holds one entry.
    ASSERT_TRUE(platform::WriteWholeFile(dir / "src" / "notes.txt", std::string("not a registry")));
    const fs::path errors = dir / "errors.txt";
    ASSERT_EQ(RunDmreg("pack '" + (dir / "src").string() + "' '" + (dir / "menus.res").string() + "'", errors), 0);
    std::vector<uint8_t> image;
    ASSERT_TRUE(platform::ReadWholeFile(dir / "menus.res", image));
    std::vector<reswriter::ArchiveListing> entries;
    std::string error;
    ASSERT_TRUE(reswriter::ReadArchive(image, entries, error)) << error;
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "menus.reg");
    CFileRegistry reg;
    // The entry's offset counts from the start of the archive image.
    ASSERT_EQ(reg.Attach(image.data() + entries[0].offset, size_t(entries[0].size)), 1);
    std::vector<int32_t> rect;
    EXPECT_EQ(reg.GetIntArray("MainMenu", "NewGame", rect), 1);
    EXPECT_EQ(rect, (std::vector<int32_t>{1, 2, 3, 4}));

    // The good menus.reg.txt is still in the folder: one faulty source is enough to fail the pack.
    ASSERT_TRUE(platform::WriteWholeFile(dir / "src" / "bad.reg.txt", std::string("[A]\nB = int x\n")));
    EXPECT_EQ(RunDmreg("pack '" + (dir / "src").string() + "' '" + (dir / "bad.res").string() + "'", errors), 1);
    std::string text;
    ASSERT_TRUE(platform::ReadWholeFile(errors, text));
    EXPECT_NE(text.find("bad.reg.txt: line 2:"), std::string::npos) << text;
}
