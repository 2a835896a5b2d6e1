/*
 * Exercises whole-file reads and writes, the seekable File handle and MappedFile on real files in
 * the test folder. Each test makes its own file, checks contents and failure results, and removes
 * it at the end. The mapped test also uses the whole-file functions to prepare and verify data.
 */
#include "platform/file.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {
// The running test's name is part of the file name, so tests using the same suffix do not collide.
fs::path TempFile(const char* name) {
    return testing_support::TestTempDir() /
           (std::string("dm_file_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + name);
}
} // namespace

TEST(Files, WholeFileRoundTripAndMissingFile) {
    auto p = TempFile("a.bin");
    const uint8_t bytes[] = {0, 1, 2, 0xFF};
    ASSERT_TRUE(platform::WriteWholeFile(p, bytes, sizeof bytes));
    std::vector<uint8_t> back;
    ASSERT_TRUE(platform::ReadWholeFile(p, back));
    EXPECT_EQ(back, std::vector<uint8_t>(bytes, bytes + 4));
    EXPECT_FALSE(fs::exists(p.string() + ".tmp~"));
    fs::remove(p);
    EXPECT_FALSE(platform::ReadWholeFile(p, back));
}

TEST(Files, HandleReadsWritesSeeks) {
    auto p = TempFile("h.bin");
    platform::File f;
    ASSERT_TRUE(f.Open(p, platform::File::kRead | platform::File::kWrite | platform::File::kCreate | platform::File::kTruncate));
    EXPECT_EQ(f.Write("hello world", 11), 11);
    EXPECT_EQ(f.Size(), 11);
    EXPECT_EQ(f.Seek(6, platform::File::kBegin), 6);
    char buf[16] = {};
    // From offset 6 only 5 of the 11 bytes remain, so the read is short. The zeroed buffer
    // supplies the terminator EXPECT_STREQ needs.
    EXPECT_EQ(f.Read(buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "world");
    EXPECT_EQ(f.Read(buf, 4), 0);
    EXPECT_EQ(f.Seek(-5, platform::File::kEnd), 6);
    EXPECT_EQ(f.Tell(), 6);
    f.Close();
    EXPECT_FALSE(f.IsOpen());
    // A closed handle gives -1, unlike the 0 for end of file above.
    EXPECT_EQ(f.Read(buf, 1), -1);
    EXPECT_FALSE(f.Open(testing_support::TestTempDir(), platform::File::kRead));  // a folder is no file
    fs::remove(p);
}

TEST(Files, MappedReadOnlyAndWritable) {
    auto p = TempFile("m.bin");
    ASSERT_TRUE(platform::WriteWholeFile(p, std::string("abcdef")));
    {
        platform::MappedFile m;
        ASSERT_TRUE(m.Open(p));
        ASSERT_EQ(m.Size(), 6u);
        EXPECT_EQ(std::memcmp(m.Data(), "abcdef", 6), 0);
        EXPECT_FALSE(m.Writable());
    }
    {
        platform::MappedFile m;
        ASSERT_TRUE(m.Open(p, true));
        m.Data()[0] = 'X';
        EXPECT_TRUE(m.Flush());
    }
    std::string back;
    ASSERT_TRUE(platform::ReadWholeFile(p, back));
    EXPECT_EQ(back, "Xbcdef");

    ASSERT_TRUE(platform::WriteWholeFile(p, std::string()));
    platform::MappedFile empty;
    ASSERT_TRUE(empty.Open(p));
    EXPECT_EQ(empty.Size(), 0u);
    // An empty file maps successfully with null data, so callers must judge success by Open and
    // not by the pointer.
    EXPECT_EQ(empty.Data(), nullptr);
    fs::remove(p);

    platform::MappedFile missing;
    EXPECT_FALSE(missing.Open(p));
}
