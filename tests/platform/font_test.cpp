/*
 * Checks how a face name, weight and size become a Liberation font file, pixel metrics and cached
 * glyphs. Most tests create a Font and then compare its metrics, text extents or glyphs with fixed
 * numbers, so they need those fonts installed. The failure tests instead point the process-wide
 * font search at a private folder through FontFolderScope, which must stay alive while the font is
 * being created.
 */
#include "platform/font.h"

#include "platform/file.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

#include <filesystem>
#include <string>
#include <unistd.h>

using namespace platform;

namespace {

// Points the font search at a folder of the test's own for its lifetime.
class FontFolderScope {
public:
    // Clears leftovers first, so the search sees an empty folder until the test puts files there.
    explicit FontFolderScope(const std::string& name)
        : m_dir(testing_support::TestTempDir() / (name + "_" + std::to_string(getpid()))) {
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        SetFontFolders({m_dir});
    }
    ~FontFolderScope() {
        // Other tests in the process create real fonts, so the override has to end with the scope.
        SetFontFolders({});
        std::filesystem::remove_all(m_dir);
    }
    const std::filesystem::path& Dir() const { return m_dir; }

private:
    std::filesystem::path m_dir;
};

} // namespace

// The height is tenths * dpi / 720 with the fraction dropped, then negated: 103 * 96 / 720 is
// 13.73, which gives -13, and 750 * 120 / 720 gives -125.
TEST(Font, PointSizesConvertAt96Dpi) {
    struct Case {
        int32_t tenths;
        int32_t dpi;
        int32_t height;
    } cases[] = {
        {750, 96, -100},  // the interface's scale probe
        {90, 96, -12},    // the console's 9 points
        {103, 96, -13},   // interface fonts at 800 pixels wide (truncated)
        {143, 96, -19},
        {750, 120, -125},
        {0, 96, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(PointSizeToHeight(c.tenths, c.dpi), c.height) << c.tenths;
}

TEST(Font, ScaleProbeFontHasLogicalHeight100) {
    Font font;
    std::string error;
    ASSERT_TRUE(font.CreatePointFont(750, "Times New Roman", &error)) << error;
    EXPECT_EQ(font.GetDesc().height, -100);
    EXPECT_EQ(font.GetEmPixels(), 100);
    EXPECT_EQ(font.GetFilePath().filename(), "LiberationSerif-Regular.ttf");
    const TextMetrics& m = font.GetMetrics();
    // The line is the face's Windows ascent and descent at 100 pixels per em.
    EXPECT_EQ(m.ascent, 89);
    // Ascent and descent add up to the line height, 89 + 22 = 111, and the 11 pixels beyond the em
    // of 100 are the internal leading.
    EXPECT_EQ(m.descent, 22);
    EXPECT_EQ(m.height, 111);
    EXPECT_EQ(m.internalLeading, 11);
}

// Face names match without regard to case, and a face with no counterpart of its own, such as
// Tahoma or an empty name, falls back to Liberation Sans. A weight one below FW_SEMIBOLD still
// selects the regular file. Each case also creates the font, so the mapped name and the file
// really opened must agree.
TEST(Font, FacesMapToLiberationFiles) {
    struct Case {
        const char* face;
        int32_t weight;
        bool italic;
        const char* file;
    } cases[] = {
        {"Times New Roman", FW_NORMAL, false, "LiberationSerif-Regular.ttf"},
        {"times new roman", FW_BOLD, false, "LiberationSerif-Bold.ttf"},
        {"Courier New", FW_NORMAL, true, "LiberationMono-Italic.ttf"},
        {"Arial", FW_BOLD, true, "LiberationSans-BoldItalic.ttf"},
        {"Arial", FW_SEMIBOLD - 1, false, "LiberationSans-Regular.ttf"},
        {"Tahoma", FW_NORMAL, false, "LiberationSans-Regular.ttf"},
        {"", FW_DONTCARE, false, "LiberationSans-Regular.ttf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FontFileName(c.face, c.weight, c.italic), c.file) << c.face;
        Font font;
        std::string error;
        ASSERT_TRUE(font.Create({c.face, -16, c.weight, c.italic}, &error)) << error;
        EXPECT_EQ(font.GetFilePath().filename(), c.file);
    }
}

// A negative height gives the em size directly, so -13 means an em of 13 with a 15-pixel line. A
// positive 20 must hold ascent and descent together, which leaves an em of 18. Zero picks an em of
// 16.
TEST(Font, HeightsSelectEmOrCellSize) {
    struct Case {
        int32_t height;
        int32_t em;
        int32_t lineHeight;
    } cases[] = {
        {-13, 13, 15},  // interface font 0 at 800 wide
        {-12, 12, 14},
        {20, 18, 20},   // a positive height is the whole line
        {0, 16, 17},    // default size
    };
    for (const auto& c : cases) {
        Font font;
        ASSERT_TRUE(font.Create({"Times New Roman", c.height, FW_NORMAL, false}));
        EXPECT_EQ(font.GetEmPixels(), c.em) << c.height;
        EXPECT_EQ(font.GetMetrics().height, c.lineHeight) << c.height;
        EXPECT_EQ(font.GetMetrics().ascent + font.GetMetrics().descent, font.GetMetrics().height);
    }
}

TEST(Font, ExtentIsSumOfAdvancesWithoutKerning) {
    for (const char* face : {"Courier New", "Times New Roman", "Arial"}) {
        Font font;
        ASSERT_TRUE(font.CreatePointFont(111, face));
        TextSize w = font.GetTextExtent("W");
        TextSize www = font.GetTextExtent("WWW");
        EXPECT_GT(w.cx, 0) << face;
        // Three letters must measure exactly three times one, so advances are whole pixels with no
        // fraction carried along.
        EXPECT_EQ(www.cx, 3 * w.cx) << face;
        EXPECT_EQ(www.cy, font.GetMetrics().height) << face;
        // "AV" is a kerning pair in the proportional faces; it is not applied.
        EXPECT_EQ(font.GetTextExtent("AV").cx, font.GetAdvance('A') + font.GetAdvance('V')) << face;
    }
    Font mono;
    ASSERT_TRUE(mono.CreatePointFont(90, "Courier New"));
    EXPECT_EQ(mono.GetTextExtent("iiii").cx, mono.GetTextExtent("MMMM").cx);
    // Empty text has no width but still reports the line height.
    EXPECT_EQ(mono.GetTextExtent(""), (TextSize{0, mono.GetMetrics().height}));
}

// Code 31 is the last one before the space. The space itself differs from the control codes: it
// moves the pen but has no coverage either.
TEST(Font, ControlCharactersHaveNoWidthOrInk) {
    Font font;
    ASSERT_TRUE(font.CreatePointFont(120, "Arial"));
    for (uint8_t ch : {uint8_t{0}, uint8_t{'\t'}, uint8_t{'\n'}, uint8_t{'\r'}, uint8_t{31}}) {
        const Glyph& g = font.GetGlyph(ch);
        EXPECT_EQ(g.advance, 0) << int(ch);
        EXPECT_TRUE(g.coverage.empty()) << int(ch);
    }
    EXPECT_GT(font.GetAdvance(' '), 0);
    EXPECT_TRUE(font.GetGlyph(' ').coverage.empty());
}

TEST(Font, AnsiHighCharactersRender) {
    EXPECT_EQ(AnsiToUnicode(0x80), 0x20ACu);  // euro sign
    EXPECT_EQ(AnsiToUnicode(0x92), 0x2019u);  // right single quote
    EXPECT_EQ(AnsiToUnicode(0x81), 0x81u);    // unassigned
    EXPECT_EQ(AnsiToUnicode(0xE9), 0xE9u);    // e acute
    Font font;
    ASSERT_TRUE(font.CreatePointFont(120, "Times New Roman"));
    for (uint8_t ch : {uint8_t{0x80}, uint8_t{0xE9}, uint8_t{0xDF}}) {
        EXPECT_GT(font.GetAdvance(ch), 0) << int(ch);
        EXPECT_FALSE(font.GetGlyph(ch).coverage.empty()) << int(ch);
    }
}

TEST(Font, GlyphsAreRenderedOncePerFont) {
    Font font;
    ASSERT_TRUE(font.CreatePointFont(120, "Arial"));
    // Comparing addresses shows that the second request returns the stored glyph. The pointer is
    // read again after 'H' has been fetched, so adding glyphs must not move the ones already
    // cached.
    const Glyph* first = &font.GetGlyph('g');
    EXPECT_EQ(&font.GetGlyph('g'), first);
    // Descender below the baseline, ascender above.
    EXPECT_LT(first->top - first->rows, 0);
    EXPECT_GT(font.GetGlyph('H').top, 0);
    // Another size is another cache with bigger glyphs.
    Font big;
    ASSERT_TRUE(big.CreatePointFont(240, "Arial"));
    EXPECT_GT(big.GetGlyph('g').rows, first->rows);
}

// The error has to name the file, the package that provides it and the folder searched. A font
// that failed to load still answers GetTextExtent, with zero height as well as zero width.
TEST(Font, MissingFaceFileNamesThePackage) {
    FontFolderScope scope("dm_font_missing");
    Font font;
    std::string error;
    EXPECT_FALSE(font.CreatePointFont(90, "Courier New", &error));
    EXPECT_FALSE(font.IsCreated());
    EXPECT_NE(error.find("LiberationMono-Regular.ttf"), std::string::npos) << error;
    EXPECT_NE(error.find("fonts-liberation2"), std::string::npos) << error;
    EXPECT_NE(error.find(scope.Dir().string()), std::string::npos) << error;
    EXPECT_EQ(font.GetTextExtent("abc"), (TextSize{0, 0}));
}

// The two weights lead to the two bad files: normal opens 4096 bytes of junk, bold opens an empty
// file.
TEST(Font, DamagedFaceFileIsRefused) {
    FontFolderScope scope("dm_font_damaged");
    std::string junk(4096, '\x5A');
    ASSERT_TRUE(WriteWholeFile(scope.Dir() / "LiberationSans-Regular.ttf", junk));
    ASSERT_TRUE(WriteWholeFile(scope.Dir() / "LiberationSans-Bold.ttf", std::string()));
    for (int32_t weight : {FW_NORMAL, FW_BOLD}) {
        Font font;
        std::string error;
        EXPECT_FALSE(font.Create({"Arial", -12, weight, false}, &error));
        EXPECT_NE(error.find("LiberationSans"), std::string::npos) << error;
    }
}

TEST(Font, CreateReplacesAndDestroyClears) {
    Font font;
    ASSERT_TRUE(font.CreatePointFont(90, "Courier New"));
    ASSERT_TRUE(font.CreatePointFont(180, "Courier New"));
    // 180 * 96 / 720 is 24; the first creation would have left 12.
    EXPECT_EQ(font.GetEmPixels(), 24);
    font.Destroy();
    EXPECT_FALSE(font.IsCreated());
    EXPECT_EQ(font.GetEmPixels(), 0);
    // GetGlyph may still be called after Destroy and then returns a glyph without advance.
    EXPECT_EQ(font.GetGlyph('a').advance, 0);
}
