// The readable registry source: every entry kind written and read back by the
// game's registry reader, faults reported with their line, and mangled
// sources refused or read without harm.
#include "reswriter/reg_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/aligned_array.h"
#include "core/file_registry.h"

using namespace reswriter;

namespace {

// Turns registry source text into a binary image with ParseRegistryText and RegistryBuilder, then
// reads it back with CFileRegistry. This text serves twice: the first test looks up its values,
// and the last one damages random copies of it, so a change here affects both. It mixes line
// endings, indentation, keys with spaces, escapes, an empty array and an empty section on purpose.
// The fault test uses small sources of its own and checks the messages.
const char* const kRegSource =
    "# AI settings\r\n"
    "\n"
    "[Logic]\n"
    "  GuardRadius = float 12.5\n"
    "HP Val 1 = float 25\n"
    "Count = int -3\n"
    "Mask = int 0xFFFFFFFF\n"
    "Title = string \"a \\\"quoted\\\" \\x7F text\"\n"
    "[ Lists ]\n"
    "Levels = int[] 1 2 3\n"
    "Curve = float[] 0.5 1.5\n"
    "Names = string[] \"one\" \"two\"\n"
    "None = float[]\n"
    "[Empty]\n";

TEST(RegistryText, EveryKindReadsBackThroughTheGameReader) {
    RegistryBuilder builder;
    std::string error;
    ASSERT_TRUE(ParseRegistryText(kRegSource, builder, error)) << error;
    const std::vector<uint8_t> image = builder.Build();
    CFileRegistry reg;
    ASSERT_EQ(reg.Attach(image.data(), image.size()), 1);

    // Section and key are asked for in lower case though the source has capitals: lookups ignore
    // case.
    EXPECT_EQ(reg.GetFloat("logic", "guardradius", 0.0f), 12.5f);
    EXPECT_EQ(reg.GetFloat("Logic", "HP Val 1", 0.0f), 25.0f);
    EXPECT_EQ(reg.GetInt("Logic", "Count", int32_t{0}), -3);
    // The type of the fallback picks the signed or unsigned overload; read as signed, this mask
    // would be -1.
    EXPECT_EQ(reg.GetInt("Logic", "Mask", uint32_t{0}), 0xFFFFFFFFu);
    EXPECT_EQ(reg.GetString("Logic", "Title", ""), "a \"quoted\" \x7F text");

    std::vector<int32_t> ints;
    // The header is written "[ Lists ]"; the blanks inside the brackets are not part of the name.
    ASSERT_EQ(reg.GetIntArray("Lists", "Levels", ints), 1);
    EXPECT_EQ(ints, (std::vector<int32_t>{1, 2, 3}));
    CAlignedArray<float> floats;
    ASSERT_EQ(reg.GetFloatArray("Lists", "Curve", floats), 1);
    ASSERT_EQ(floats.GetSize(), 2);
    EXPECT_EQ(floats[1], 1.5f);
    std::vector<std::string> names;
    ASSERT_EQ(reg.GetStringArray("Lists", "Names", names), 1);
    EXPECT_EQ(names, (std::vector<std::string>{"one", "two"}));

    std::vector<std::string> sections;
    reg.GetSections(sections);
    EXPECT_EQ(sections.size(), 3u);  // the empty section is kept
}

TEST(RegistryText, FaultsNameTheirLine) {
    struct Case {
        std::string text;
        const char* expected;
    };
    const Case cases[] = {
        {"Key = int 1\n", "line 1: an entry before the first section"},
        {"[S]\nKey int 1\n", "line 2: expects \"KEY = TYPE VALUE...\""},
        {"[S\n", "line 1: a section header ends with \"]\""},
        {"[  ]\n", "line 1: a section needs a name"},
        {"[S]\n = int 1\n", "line 2: an entry needs a key"},
        {"[S]\nKey =\n", "line 2: expects a type word"},
        {"[S]\nKey = double 1\n", "line 2: unknown type \"double\""},
        {"[S]\nKey = int 1 2\n", "line 2: \"int\" takes one value"},
        {"[S]\nKey = int\n", "line 2: \"int\" takes one value"},
        {"[S]\nKey = int 4294967296\n", "line 2: \"4294967296\" is no 32-bit whole number"},
        {"[S]\nKey = int 1.5\n", "is no 32-bit whole number"},
        {"[S]\nKey = float[] 1 x\n", "line 2: \"x\" is no number"},
        {"[S]\nKey = string bare\n", "line 2: texts are quoted"},
        {"[S]\nKey = string \"open\n", "line 2: unterminated string"},
        {"[S]\nKey = int 1\n[s]\nKEY = int 2\n", "line 4: key \"KEY\" given twice in [s]"},
        {"[S]\nKey = string \"" + std::string(70000, 'x') + "\"\n", "line 2: "},
    };
    for (const Case& c : cases) {
        // A fresh builder for every case keeps keys of one source from counting as duplicates in
        // the next.
        RegistryBuilder builder;
        std::string error;
        EXPECT_FALSE(ParseRegistryText(c.text, builder, error)) << c.text;
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.text << " gave " << error;
    }
}

TEST(RegistryText, MangledSourcesAreRefusedOrReadWithoutHarm) {
    const std::string base = kRegSource;
    // The fixed seed gives the same edits on every run, so a failing round can be repeated.
    std::mt19937 random(1234);
    const char alphabet[] = "[]=\"\\x# \n0123456789abcdefintfloatstring-.";
    for (int round = 0; round < 3000; ++round) {
        std::string text = base;
        const int edits = 1 + static_cast<int>(random() % 6);
        for (int e = 0; e < edits; ++e) {
            // The position may equal the text's length: inserting there appends, while erasing and
            // overwriting need an existing character and skip the edit.
            const size_t at = random() % (text.size() + 1);
            switch (random() % 3) {
            // The array's size counts its closing zero byte, hence the minus one.
            case 0: text.insert(at, 1, alphabet[random() % (sizeof alphabet - 1)]); break;
            case 1:
                if (at < text.size()) text.erase(at, 1 + random() % 8);
                break;
            default:
                // Any byte value can come up here, including zero and those beyond ASCII.
                if (at < text.size()) text[at] = static_cast<char>(random());
                break;
            }
        }
        RegistryBuilder builder;
        std::string error;
        if (!ParseRegistryText(text, builder, error)) {
            // Whatever the damage, a refusal must still start with the line it concerns.
            EXPECT_EQ(error.rfind("line ", 0), 0u) << error;
            continue;
        }
        const std::vector<uint8_t> image = builder.Build();
        CFileRegistry reg;
        // An accepted text must give an image the reader takes. Its values go unchecked, since the
        // edits may have changed them.
        EXPECT_EQ(reg.Attach(image.data(), image.size()), 1);
    }
}

} // namespace
