/*
 * Exercises CIniFile on a real file in the temp folder. Each fixture test either places raw text
 * with Put or writes through the class, then reads values back by section and key; Content shows
 * the bytes on disk without going through the class. Return values are checked along with the
 * data, because 0 tells an absent or empty value from a found one.
 */
#include "core/ini_file.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

#include <filesystem>
#include <string>

#include "platform/file.h"

namespace fs = std::filesystem;

namespace {

class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The running test's name is part of the file name, so tests do not share a file. Removing
        // it first clears what an interrupted run may have left.
        m_path = (testing_support::TestTempDir() /
                  ("dm_inifile_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                   ".ini"))
                     .string();
        fs::remove(m_path);
        m_ini.SetPath(m_path);
    }
    void TearDown() override { fs::remove(m_path); }
    void Put(const std::string& text) { ASSERT_TRUE(platform::WriteWholeFile(m_path, text)); }
    // The read result is ignored, so a file that cannot be read shows up as unexpected text in the
    // caller's comparison.
    std::string Content() {
        std::string s;
        platform::ReadWholeFile(m_path, s);
        return s;
    }

    std::string m_path;
    CIniFile m_ini;
};

TEST_F(IniFileTest, ListsCutAtTheSeparator) {
    Put("[S]\nlist=a, b,,c\nnums= 1, 300 , -2\nempty=\n");
    std::vector<std::string> items{"kept"};
    // GetList appends after existing items, trims the blank before b and keeps the empty field
    // between the two commas. An empty or missing value returns 0 and leaves the vector alone.
    EXPECT_EQ(m_ini.GetList("S", "list", items, ','), 1);
    EXPECT_EQ(items, (std::vector<std::string>{"kept", "a", "b", "", "c"}));
    std::vector<std::string> untouched{"x"};
    EXPECT_EQ(m_ini.GetList("S", "empty", untouched, ','), 0);
    EXPECT_EQ(m_ini.GetList("S", "missing", untouched, ','), 0);
    EXPECT_EQ(untouched, std::vector<std::string>{"x"});

    CAlignedArray<uint8_t> bytes;
    // Elements are cut to the array's width: 300 is 0x12C and keeps 0x2C, and -2 becomes 0xFE.
    EXPECT_EQ(m_ini.GetIntList("S", "nums", bytes), 1);
    ASSERT_EQ(bytes.GetSize(), 3);
    EXPECT_EQ(bytes[0], 0x01);
    EXPECT_EQ(bytes[1], 0x2C);
    EXPECT_EQ(bytes[2], 0xFE);
    std::vector<int32_t> ints{5};
    // Unlike GetList, a successful GetIntList replaces the old contents, so the 5 is gone.
    EXPECT_EQ(m_ini.GetIntList("S", "nums", ints), 1);
    EXPECT_EQ(ints, (std::vector<int32_t>{1, 300, -2}));
    std::vector<uint16_t> words{7};
    EXPECT_EQ(m_ini.GetIntList("S", "empty", words), 0);
    EXPECT_EQ(words, std::vector<uint16_t>{7});
}

TEST_F(IniFileTest, FloatsTravelAsText) {
    Put("[S]\nword=abc\nnum=2.5\n");
    EXPECT_EQ(m_ini.GetFloat("S", "missing", 0.25f), 0.25f);
    // The default is for missing keys only; text that is not a number reads as 0.
    EXPECT_EQ(m_ini.GetFloat("S", "word", 0.25f), 0.0f);
    EXPECT_EQ(m_ini.GetDouble("S", "num", 1.0), 2.5);
    ASSERT_EQ(m_ini.WriteFloat("S", "f", 1.5f), 1);
    ASSERT_EQ(m_ini.WriteDouble("S", "d", -0.125), 1);
    // Floats are stored with six decimals, whatever the value needs.
    EXPECT_EQ(m_ini.GetString("S", "f", ""), "1.500000");
    EXPECT_EQ(m_ini.GetString("S", "d", ""), "-0.125000");
}

TEST_F(IniFileTest, IntegersByWidth) {
    // The argument's type selects the width and sign. 4000000000 does not fit a signed 32-bit
    // value, so it must be both written and parsed as unsigned.
    ASSERT_EQ(m_ini.WriteInt("N", "neg", int8_t(-1)), 1);
    ASSERT_EQ(m_ini.WriteInt("N", "big", uint32_t(4000000000u)), 1);
    ASSERT_EQ(m_ini.WriteInt("N", "wide", int32_t(0x1234)), 1);
    EXPECT_EQ(m_ini.GetString("N", "neg", ""), "-1");
    EXPECT_EQ(m_ini.GetString("N", "big", ""), "4000000000");
    EXPECT_EQ(m_ini.GetInt("N", "neg", int8_t(0)), -1);
    EXPECT_EQ(m_ini.GetInt("N", "big", uint32_t(0)), 4000000000u);
    // Reading 0x1234 as one byte keeps the low byte, 0x34.
    EXPECT_EQ(m_ini.GetInt("N", "wide", uint8_t(0)), 0x34);
    EXPECT_EQ(m_ini.GetInt("N", "missing", int16_t(-9)), -9);
    EXPECT_EQ(m_ini.GetInt("N", "missing", uint16_t(65535)), 65535);
}

TEST_F(IniFileTest, SectionsKeysStringsAndLists) {
    Put("[One]\n a = 1\nplain\n[Two]\n");
    std::vector<std::string> sections;
    EXPECT_EQ(m_ini.GetSections(sections), 1);
    EXPECT_EQ(sections, (std::vector<std::string>{"One", "Two"}));
    std::vector<std::string> keys;
    // The section is found despite the different case. Keys come back trimmed, and a line without
    // an equals sign counts as a key.
    EXPECT_EQ(m_ini.GetKeys("one", keys), 1);
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "plain"}));
    // GetKeys clears the vector even when it returns 0, unlike GetList.
    EXPECT_EQ(m_ini.GetKeys("Two", keys), 0);
    EXPECT_TRUE(keys.empty());

    EXPECT_EQ(m_ini.WriteList("Two", "movies", {}, ','), 0);
    ASSERT_EQ(m_ini.WriteList("Two", "movies", {"intro.bik", "logo.bik"}, ','), 1);
    EXPECT_EQ(m_ini.GetString("Two", "movies", ""), "intro.bik,logo.bik");
    std::string longText(2000, 'y');
    m_ini.WriteString("Two", "long", longText.c_str());
    // The long value is written whole but read back cut to 1022 characters.
    EXPECT_EQ(m_ini.GetString("Two", "long", "").size(), 1022u);
    EXPECT_EQ(m_ini.GetString("Two", "none", "fallback"), "fallback");
    // Existing lines keep their exact spacing, and new keys go to the end of their section.
    EXPECT_EQ(Content(), "[One]\n a = 1\nplain\n[Two]\nmovies=intro.bik,logo.bik\nlong=" + longText + "\n");
}

TEST(IniFile, PathHandling) {
    CIniFile ini("config\\movie.ini");
    EXPECT_EQ(ini.GetPath(), "config\\movie.ini");
    ini.ClearPath();
    EXPECT_TRUE(ini.GetPath().empty());
    EXPECT_EQ(ini.SetPath("x.ini"), 1);
}

} // namespace
