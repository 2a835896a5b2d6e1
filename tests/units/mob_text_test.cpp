// The readable source form of zone object files: what a source builds and
// the faults it refuses with their line.
#include <gtest/gtest.h>

#include "platform/file.h"
#include "support/temp_dir.h"
#include "world/map_object_kinds.h"
#include "units/mob_file.h"
#include "units/mob_text.h"

namespace {

// The directory passed here is where file names inside a source are looked up, so a test that
// names a script file has to put it in the temporary directory.
bool Parse(const std::string& text, CMobFile& file, std::string& error) {
    return ParseMobText(text, testing_support::TestTempDir(), file, error);
}

} // namespace

TEST(MobText, SectionsFillTheirRecords) {
    const std::string script = "// raiders\nWorldScript( )\n";
    // Written before the parse, because the parser reads the named file while it handles the line
    // and stores its text in the result.
    ASSERT_TRUE(platform::WriteWholeFile(testing_support::TestTempDir() / "zone.scr", script.data(), script.size()));
    CMobFile file;
    std::string error;
    ASSERT_TRUE(Parse("relations\n"
                      "  relation 1 0 2\n"
                      "unit\n"
                      "  kind Monster\n"
                      "  maxHitPoints 90\n"
                      "  speedValues 1 2 3 4 5 6 7\n"
                      "  behaviour\n"
                      "    point 1 2 0\n"
                      "      look 3 4 0 10 0x3F800000 1\n"
                      "lever\n"
                      "  kind 60\n"
                      "  lock 8 12 0\n"
                      "scrambledScriptFile \"zone.scr\" 77\n",
                      file, error))
        << error;
    EXPECT_EQ(file.relations.Get(1, 0), 2);
    ASSERT_EQ(file.entries.size(), 2u);
    const auto& unit = dynamic_cast<const CMobUnit&>(*file.entries[0]);
    // A kind can be given as a word, as here, or as a number, as in the lever section.
    EXPECT_EQ(unit.kind, kMobMonster);
    EXPECT_EQ(unit.snapshot.GetInt(CUnitSnapshot::kMaxHitPoints), 90);
    // The key is a byte offset: seven floats of 4 bytes lie in a row, so the seventh starts 4 * 6
    // = 24 bytes after the first.
    EXPECT_EQ(unit.snapshot.GetFloat(CUnitSnapshot::kSpeedValues + 4 * 6), 7.0f);
    ASSERT_EQ(unit.behaviourCount, 1);
    ASSERT_EQ(unit.behaviours[0].waypoints.size(), 1u);
    ASSERT_EQ(unit.behaviours[0].waypoints[0].looks.size(), 1u);
    // The turn is taken as raw bits and not as a number to convert; 0x3F800000 is the pattern of
    // 1.0f.
    EXPECT_EQ(unit.behaviours[0].waypoints[0].looks[0].turn, 0x3F800000u);
    const auto& lever = dynamic_cast<const CMobLever&>(*file.entries[1]);
    EXPECT_EQ(lever.block.lock.mask, 8);
    EXPECT_EQ(lever.block.lock.keyId, 12);
    EXPECT_EQ(file.script, script);
    EXPECT_EQ(file.scriptForm, CMobFile::kScrambledScript);
    EXPECT_EQ(file.scriptSeed, 77u);
}

TEST(MobText, FaultsNameTheirLine) {
    const struct {
        const char* source;
        const char* error;
    } kCases[] = {
        {"object\n  kind lver\n", "line 2: \"kind\" names no kind"},
        {"object\n  colour 1 1 1\n", "line 2: \"colour\" is not known here"},
        {"light\n  colour 1 1\n", "line 2: \"colour\" expects 3 values"},
        {"object\n  scale 1 x 1\n", "line 2: \"scale\" expects a number"},
        {"object\n  name tree\n", "line 2: \"name\" expects a quoted text"},
        {"unit\n  shareBytes 1\n", "line 2: \"shareBytes\""},
        {"unit\n  statisticsByte 100000 1\n", "line 2: \"statisticsByte\" expects a whole number in range"},
        {"unit\nbehaviour\nbehaviour\nbehaviour\nbehaviour\nbehaviour\nbehaviour\n",
         "line 7: \"behaviour\" is given more than five times"},
        {"relations\n  relation 32 0 1\n", "line 2: \"relation\" expects a whole number in range"},
        {"scriptFile \"missing.scr\"\n", "line 1: \"scriptFile\" names a file that cannot be read"},
        {"# fine\n\"object\"\n", "line 2: a line starts with a word"},
        {"hour 9\n", "line 1: \"hour\" is not known here"},
        {"particles\n  type 4096\n", "line 2: \"type\" expects a whole number in range"},
    };
    for (const auto& c : kCases) {
        CMobFile file;
        std::string error;
        EXPECT_FALSE(Parse(c.source, file, error)) << c.source;
        // Matches only the start of the message: rfind with position 0 can succeed nowhere else.
        // This lets a case such as shareBytes give the line and the word and leave the rest of the
        // wording open.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.source << " gave " << error;
    }
}
