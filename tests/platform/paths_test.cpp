/*
 * Tests the handling of game paths, which use backslashes and ignore letter case, on a file system
 * that may do neither. The plain functions work on text alone, while PathResolver matches names
 * against a real folder, which TempDir creates empty for a test and removes afterwards.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

#include <filesystem>
#include <fstream>

#include "platform/file.h"

namespace fs = std::filesystem;

namespace {

class TempDir {
public:
    TempDir() {
        path = testing_support::TestTempDir() / ("dm_paths_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Leftovers of an aborted run would change what the resolver finds, so the folder is
        // cleared before use.
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    fs::path path;
};

} // namespace

TEST(GamePaths, JoinAndConvert) {
    EXPECT_EQ(platform::JoinGamePath("config", "ai.reg"), "config\\ai.reg");
    // Separators on both sides of the joint become one, and an empty first part adds none.
    EXPECT_EQ(platform::JoinGamePath("res\\", "\\speech.res"), "res\\speech.res");
    EXPECT_EQ(platform::JoinGamePath("", "x"), "x");
    EXPECT_EQ(platform::ToNativePath("config\\ai.reg"), "config/ai.reg");
    EXPECT_EQ(platform::ToNativePath(".\\res\\\\sysmsg.txt"), "res/sysmsg.txt");
}

TEST(GamePaths, ConfinementRefusesEscapes) {
    struct Case {
        const char* path;
        bool confined;
    } cases[] = {
        {"config\\ai.reg", true},  {"a/b/c.txt", true},   {"", true},
        {"..\\x", false},          {"a\\..\\..\\b", false}, {"/etc/passwd", false},
        {"\\windows\\x", false},   {"C:\\x", false},      {"c:x", false},
        {"a..b\\c", true},
    };
    // Going up counts by depth: a\..\..\b enters one folder and leaves two, so it ends outside. In
    // a..b the dots are part of a name and do no harm.
    for (const auto& c : cases) EXPECT_EQ(platform::IsConfinedPath(c.path), c.confined) << c.path;
}

TEST(PathResolver, FindsFilesWhateverTheLetterCase) {
    TempDir dir;
    fs::create_directories(dir.path / "config");
    ASSERT_TRUE(platform::WriteWholeFile(dir.path / "config" / "ai.reg", std::string("x")));

    platform::PathResolver resolver(dir.path);
    auto found = resolver.Resolve("CONFIG\\Ai.REG");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, dir.path / "config" / "ai.reg");
    EXPECT_FALSE(resolver.Resolve("config\\missing.reg").has_value());
    EXPECT_FALSE(resolver.Resolve("nofolder\\ai.reg").has_value());
    auto folder = resolver.Resolve("Config");
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(*folder, dir.path / "config");
}

TEST(PathResolver, MapKeepsTheExistingPrefixForNewFiles) {
    TempDir dir;
    fs::create_directories(dir.path / "Saves");
    platform::PathResolver resolver(dir.path);
    // The existing folder keeps its spelling on disk, Saves, while the parts that do not exist yet
    // are taken as the caller wrote them.
    EXPECT_EQ(resolver.Map("saves\\Save1\\info.sav"), dir.path / "Saves" / "Save1" / "info.sav");
}

TEST(PathResolver, InvalidateSeesNewEntries) {
    TempDir dir;
    platform::PathResolver resolver(dir.path);
    // Looking before the file exists gives the resolver a miss to remember, which Invalidate must
    // make it forget.
    EXPECT_FALSE(resolver.Resolve("NEW.txt").has_value());
    ASSERT_TRUE(platform::WriteWholeFile(dir.path / "new.txt", std::string("1")));
    resolver.Invalidate();
    EXPECT_TRUE(resolver.Resolve("NEW.txt").has_value());
}
