/*
 * Checks that the INI functions look up, list and write entries by the rules of the Windows
 * profile functions. Each test writes exact text to a file of its own, calls the functions on it
 * and compares the values or the complete file content. The functions take the path on every call,
 * so successive writes build on what is on disk. Buffer sizes matter throughout: they cut strings
 * and lists, and the expected results follow that cut byte by byte.
 */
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

// Every test gets a fresh folder named after the random seed and the test. The INI file itself
// does not exist until Put or a write creates it, which the tests for missing files depend on.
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
    // A failed ASSERT here leaves only Put; the calling test carries on.
    void Put(const std::string& text) { ASSERT_TRUE(WriteWholeFile(m_file, text)); }
    std::string Content() {
        std::string s;
        ReadWholeFile(m_file, s);
        return s;
    }
    // The default "DEF" tells a missing key apart from one that is present with an empty value.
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
    // The size includes the terminator, so 8 leaves room for 7 characters, and sizes 1 and 0 leave
    // none. The default is cut in the same way: size 5 gives "0123".
    EXPECT_EQ(Read("S", "K", "", 8), "abcdefg");
    EXPECT_EQ(Read("S", "K", "", 1), "");
    EXPECT_EQ(Read("S", "K", "", 0), "");
    EXPECT_EQ(Read("S", "missing", "0123456789", 5), "0123");
}

TEST_F(IniStoreTest, IntegersReadLikeTheProfileFunction) {
    Put("[N]\na=42\nb=-7\nc=0x1F\nd=12abc\ne=abc\nf=+5\n");
    EXPECT_EQ(IniReadInt(m_file, "N", "a", 9), 42u);
    // The result is unsigned, so negative values and negative defaults come back only after the
    // cast.
    EXPECT_EQ(static_cast<int32_t>(IniReadInt(m_file, "N", "b", 9)), -7);
    EXPECT_EQ(IniReadInt(m_file, "N", "c", 9), 31u);
    EXPECT_EQ(IniReadInt(m_file, "N", "d", 9), 12u);
    // A key without leading digits reads as 0; the default of 9 would apply only if the key were
    // absent. Digits before other text count, so "12abc" gives 12.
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
    // Comments and blank lines are dropped, but a line without "=" is listed even though a key
    // lookup ignores it.
    EXPECT_EQ(lines.items, (std::vector<std::string>{"a=1", "plain line"}));
    // "One" and "Two" need 4 + 4 bytes plus the final terminator.
    IniList cut = IniReadSectionNames(m_file, 9);
    EXPECT_FALSE(cut.complete);
    EXPECT_EQ(cut.items, (std::vector<std::string>{"One", "Two"}));
    EXPECT_TRUE(IniReadSectionNames(m_dir / "none.ini", 100).items.empty());
}

TEST_F(IniStoreTest, CutListsKeepWhatFitsOfTheirLastString) {
    // "One\0Two\0Three\0" is 14 bytes; with the final terminator the list needs 15.
    Put("[One]\n[Two]\n[Three]\n");
    using V = std::vector<std::string>;
    // length counts each string with its own terminator but not the final one of the list. A list
    // is complete only if a byte is left over, here from 16 upwards. Otherwise two bytes are kept
    // for terminators and size - 2 bytes of the list remain: 14 leaves 12, "One" and "Two" with
    // terminators plus "Thre".
    struct Case {
        size_t bufferSize;
        V items;
        bool complete;
        size_t length;
    } cases[] = {
        {100, {"One", "Two", "Three"}, true, 14},
        {16, {"One", "Two", "Three"}, true, 14},   // one byte to spare
        {15, {"One", "Two", "Three"}, false, 13},  // exactly filled: counts as cut
        {14, {"One", "Two", "Thre"}, false, 12},
        {11, {"One", "Two", "T"}, false, 9},
        {10, {"One", "Two"}, false, 8},            // the cut falls on a terminator
        {6, {"One"}, false, 4},
        {5, {"One"}, false, 3},
        {3, {"O"}, false, 1},
        {2, {}, false, 0},
        {0, {}, false, 0},
    };
    for (const Case& c : cases) {
        IniList list = IniReadSectionNames(m_file, c.bufferSize);
        EXPECT_EQ(list.items, c.items) << c.bufferSize;
        EXPECT_EQ(list.complete, c.complete) << c.bufferSize;
        EXPECT_EQ(list.length, c.length) << c.bufferSize;
    }
    // A section's lines follow the same rule.
    Put("[S]\nab=1\ncd=2\n");
    IniList lines = IniReadSection(m_file, "S", 9);  // "ab=1\0cd=2\0" needs 11
    // 9 - 2 leaves 7 bytes: "ab=1", its terminator and "cd".
    EXPECT_EQ(lines.items, (V{"ab=1", "cd"}));
    EXPECT_FALSE(lines.complete);
    EXPECT_EQ(lines.length, 7u);
    // A section without a name is no entry of the list.
    Put("[One]\n[ ]\n[Two]\n");
    IniList unnamed = IniReadSectionNames(m_file, 100);
    EXPECT_EQ(unnamed.items, (V{"One", "Two"}));
    EXPECT_EQ(unnamed.length, 8u);
    // An empty list fits any buffer.
    Put("; nothing\n");
    IniList none = IniReadSectionNames(m_file, 2);
    // With names present, 2 bytes also gave length 0 but counted as cut, so only complete tells
    // the two apart.
    EXPECT_TRUE(none.complete);
    EXPECT_EQ(none.length, 0u);
}

TEST_F(IniStoreTest, LineEndingsReadAndWritten) {
    // A replaced line keeps its own ending, even in a mixed file. An added line takes the ending
    // the file already uses, and a last line without one is closed first. With no ending to copy,
    // CR LF is used.
    struct Case {
        const char* what;
        const char* content;
        const char* j;
        const char* afterWrite;  // after setting [S] k=new
    } cases[] = {
        {"lone CR", "[S]\rk=old\rj=2\r", "2", "[S]\rk=new\rj=2\r"},
        {"mixed", "[S]\r\nk=old\rj=2\n", "2", "[S]\r\nk=new\rj=2\n"},
        {"CR at the end", "[S]\rj=2\r", "2", "[S]\rj=2\rk=new\r"},
        {"LF file", "[S]\nj=2", "2", "[S]\nj=2\nk=new\n"},
        {"one line without ending", "[S]", "DEF", "[S]\r\nk=new\r\n"},
    };
    for (const Case& c : cases) {
        Put(c.content);
        // Reads before the write, so the value comes from the original line endings.
        EXPECT_EQ(Read("S", "j"), c.j) << c.what;
        ASSERT_TRUE(IniWriteString(m_file, "S", "k", "new")) << c.what;
        EXPECT_EQ(Content(), c.afterWrite) << c.what;
    }
    // The doubled CR is a blank line and must not appear among the entries of section A.
    Put("[A]\rx=1\r\r[B]\ry=2\r");
    EXPECT_EQ(IniReadSectionNames(m_file, 100).items, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(IniReadSection(m_file, "A", 100).items, (std::vector<std::string>{"x=1"}));
    EXPECT_EQ(Read("B", "y"), "2");
}

TEST_F(IniStoreTest, WritesKeepTheRestOfTheFile) {
    Put("; header\r\n[A]\r\nx=1\r\n\r\n[B]\r\ny=2");
    ASSERT_TRUE(IniWriteString(m_file, "a", "X", "10"));      // replace, ignoring case
    ASSERT_TRUE(IniWriteString(m_file, "A", "z", "3"));       // new key behind the last one
    ASSERT_TRUE(IniWriteString(m_file, "B", "w", "4"));       // behind a last line without ending
    ASSERT_TRUE(IniWriteString(m_file, "C", "v", "5 6"));     // new section at the end
    // The replaced key takes the spelling of the call, "X" for "x". The new key z goes before the
    // blank line that ends section A, not after it, and section C follows without a blank line.
    EXPECT_EQ(Content(), "; header\r\n[A]\r\nX=10\r\nz=3\r\n\r\n[B]\r\ny=2\r\nw=4\r\n[C]\r\nv=5 6\r\n");
    EXPECT_EQ(Read("C", "v"), "5 6");
}

TEST_F(IniStoreTest, WriteCreatesAMissingFile) {
    ASSERT_TRUE(IniWriteString(m_file, "S", "k", "v"));
    EXPECT_EQ(Content(), "[S]\r\nk=v\r\n");
    // The file may be missing, but its folder may not: parent folders are not created.
    EXPECT_FALSE(IniWriteString(m_dir / "no" / "such" / "x.ini", "S", "k", "v"));
}

TEST_F(IniStoreTest, RandomFilesNeverBreakTheReader) {
    // The fixed seed makes each run use the same 300 texts, so a failing round can be repeated.
    std::mt19937 rng(1234);
    // Mostly characters with a meaning in the format, so that broken headers, lone quotes and
    // mixed line endings come up often.
    const std::string alphabet = "[]=;\"\r\n abcAB01";
    for (int round = 0; round < 300; ++round) {
        std::string text;
        size_t n = rng() % 200;
        for (size_t i = 0; i < n; ++i) text += alphabet[rng() % alphabet.size()];
        // The results of the next reads are dropped, since they only have to return; the 16-byte
        // lists also bring in the cutting code.
        Put(text);
        (void)Read("a", "b");
        (void)IniReadSectionNames(m_file, 16);
        (void)IniReadSection(m_file, "A", 16);
        (void)IniReadInt(m_file, "b", "a", 0);
        ASSERT_TRUE(IniWriteString(m_file, "a", "b", "c"));
        // Whatever surrounds it, a written value must be found again, so writer and reader have to
        // agree on which section and key come first.
        EXPECT_EQ(Read("a", "b"), "c");
    }
}

} // namespace
