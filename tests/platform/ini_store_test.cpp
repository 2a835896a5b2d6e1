#include "platform/ini_store.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

#include <filesystem>
#include <random>
#include <string>

#include "platform/file.h"

namespace fs = std::filesystem;
using namespace platform;

namespace {

class IniStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = testing_support::TestTempDir() /
                ("dm_ini_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_file = m_dir / "test.ini";
    }
    void TearDown() override { fs::remove_all(m_dir); }
    void Put(const std::string& text) { ASSERT_TRUE(WriteWholeFile(m_file, text)); }
    std::string Content() {
        std::string s;
        ReadWholeFile(m_file, s);
        return s;
    }
    std::string Read(const char* section, const char* key, const char* def = "DEF", size_t size = 1023) {
        return IniReadString(m_file, section, key, def, size);
    }

    fs::path m_dir, m_file;
};

TEST_F(IniStoreTest, LookupRulesOfTheProfileFunctions) {
    Put("; comment\r\n[Video]\r\nWidth = 800 \r\nTitle=\"  quoted  \"\r\nHalf=\"open\r\nnoequals\r\n"
        "empty=\r\n[video]\r\nWidth=1024\r\n[Other]\r\nWidth=1\r\n");
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"Video", "Width", "800"},         // blanks around the value go
        {"VIDEO", "width", "800"},         // names ignore case; the first section wins
        {"Video", "Title", "  quoted  "},  // one pair of quotes goes, inner blanks stay
        {"Video", "Half", "\"open"},       // a lone quote stays
        {"Video", "noequals", "DEF"},      // a line without "=" holds no key
        {"Video", "empty", ""},
        {"Video", "missing", "DEF"},
        {"Nowhere", "Width", "DEF"},
        {"Other", "Width", "1"},
    };
    for (const Case& c : cases) EXPECT_EQ(Read(c.section, c.key), c.expected) << c.section << "/" << c.key;
}

TEST_F(IniStoreTest, DefaultsAndBufferLimits) {
    EXPECT_EQ(Read("S", "K", "text   "), "text");  // missing file: default without trailing blanks
    Put("[S]\nK=abcdefghij\n");
    EXPECT_EQ(Read("S", "K", "", 8), "abcdefg");
    EXPECT_EQ(Read("S", "K", "", 1), "");
    EXPECT_EQ(Read("S", "K", "", 0), "");
    EXPECT_EQ(Read("S", "missing", "0123456789", 5), "0123");
}

TEST_F(IniStoreTest, IntegersReadLikeTheProfileFunction) {
    Put("[N]\na=42\nb=-7\nc=0x1F\nd=12abc\ne=abc\nf=+5\n");
    EXPECT_EQ(IniReadInt(m_file, "N", "a", 9), 42u);
    EXPECT_EQ(static_cast<int32_t>(IniReadInt(m_file, "N", "b", 9)), -7);
    EXPECT_EQ(IniReadInt(m_file, "N", "c", 9), 31u);
    EXPECT_EQ(IniReadInt(m_file, "N", "d", 9), 12u);
    EXPECT_EQ(IniReadInt(m_file, "N", "e", 9), 0u);
    EXPECT_EQ(IniReadInt(m_file, "N", "f", 9), 5u);
    EXPECT_EQ(static_cast<int32_t>(IniReadInt(m_file, "N", "none", -3)), -3);
}

TEST_F(IniStoreTest, SectionNamesAndLinesWithBufferCut) {
    Put("[One]\na=1\n; note\n\nplain line\n[Two]\n[Three]\nb = 2\n");
    IniList names = IniReadSectionNames(m_file, 20480);
    EXPECT_TRUE(names.complete);
    EXPECT_EQ(names.items, (std::vector<std::string>{"One", "Two", "Three"}));
    IniList lines = IniReadSection(m_file, "one", 20480);
    EXPECT_EQ(lines.items, (std::vector<std::string>{"a=1", "plain line"}));
    // "One" and "Two" need 4 + 4 bytes plus the final terminator.
    IniList cut = IniReadSectionNames(m_file, 9);
    EXPECT_FALSE(cut.complete);
    EXPECT_EQ(cut.items, (std::vector<std::string>{"One", "Two"}));
    EXPECT_TRUE(IniReadSectionNames(m_dir / "none.ini", 100).items.empty());
}

TEST_F(IniStoreTest, WritesKeepTheRestOfTheFile) {
    Put("; header\r\n[A]\r\nx=1\r\n\r\n[B]\r\ny=2");
    ASSERT_TRUE(IniWriteString(m_file, "a", "X", "10"));      // replace, ignoring case
    ASSERT_TRUE(IniWriteString(m_file, "A", "z", "3"));       // new key behind the last one
    ASSERT_TRUE(IniWriteString(m_file, "B", "w", "4"));       // behind a last line without ending
    ASSERT_TRUE(IniWriteString(m_file, "C", "v", "5 6"));     // new section at the end
    EXPECT_EQ(Content(), "; header\r\n[A]\r\nX=10\r\nz=3\r\n\r\n[B]\r\ny=2\r\nw=4\r\n[C]\r\nv=5 6\r\n");
    EXPECT_EQ(Read("C", "v"), "5 6");
}

TEST_F(IniStoreTest, WriteCreatesAMissingFile) {
    ASSERT_TRUE(IniWriteString(m_file, "S", "k", "v"));
    EXPECT_EQ(Content(), "[S]\nk=v\n");
    EXPECT_FALSE(IniWriteString(m_dir / "no" / "such" / "x.ini", "S", "k", "v"));
}

TEST_F(IniStoreTest, RandomFilesNeverBreakTheReader) {
    std::mt19937 rng(1234);
    const std::string alphabet = "[]=;\"\r\n abcAB01";
    for (int round = 0; round < 300; ++round) {
        std::string text;
        size_t n = rng() % 200;
        for (size_t i = 0; i < n; ++i) text += alphabet[rng() % alphabet.size()];
        Put(text);
        (void)Read("a", "b");
        (void)IniReadSectionNames(m_file, 16);
        (void)IniReadSection(m_file, "A", 16);
        (void)IniReadInt(m_file, "b", "a", 0);
        ASSERT_TRUE(IniWriteString(m_file, "a", "b", "c"));
        EXPECT_EQ(Read("a", "b"), "c");
    }
}

} // namespace
