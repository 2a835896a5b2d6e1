/*
 * Checks CTextManager, which finds texts by entry name in a list of packs and builds item names
 * from them. SetUp writes two small packs, creates the manager and adds them in order, and that
 * order decides which pack answers first. The reader tests open one entry and move through it line
 * by line; the keyed lookups open and close an entry by themselves. FormatText is tested without
 * the fixture, as it needs only a format and its arguments.
 */
#include "core/text_manager.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

#include <filesystem>
#include <string>
#include <vector>

#include "reswriter/res_writer.h"
#include "support/fatal_trap.h"

namespace {

namespace fs = std::filesystem;

// Copies the characters as they are, with no terminating NUL, so an empty text becomes an entry of
// zero bytes.
reswriter::ArchiveEntry Entry(const std::string& name, const std::string& text) {
    return {name, std::vector<uint8_t>(text.begin(), text.end())};
}

class TextManager : public ::testing::Test {
protected:
    void SetUp() override {
        // Line ends are mixed on purpose, CRLF in some entries and LF in others, because the
        // readers must handle both.
        const std::vector<reswriter::ArchiveEntry> first = {
            Entry("string greeting", "line1\r\nline2\r\n#next heading\r\n"),
            Entry("string empty", ""),
            Entry("string format_item1", "%s %s"),
            Entry("string format_item2", "%s %s (%d) %n%x%%"),
            Entry("string item_weapon", "Weapon"),
            Entry("string item_wand", "Wand"),
            Entry("string item_armor_lower", "Leggings"),
            Entry("weapon long_sword iron", "Iron Long Sword\r\nA heavy blade.\r\n#end"),
            Entry("armor iron_boots steel", "Steel Boots\nHard.\n"),
            Entry("qitem fire_wand oak", "Oak Fire Wand\nBurns.\n"),
            Entry("spell Fireball", "Fireball\nHot.\n"),
            Entry("records",
                  "## a comment\n"
                  "#quest Main Quest here\n"
                  "first line\n"
                  "## another comment\n"
                  "  ## indented comment\n"
                  "second line\n"
                  "#screen\n"
                  "body\n"
                  "#phrase Main\n"
                  "end\n"),
            Entry("words", "say \"hi there\"\tnow\r\nnext"),
        };
        // Shares "string greeting" with the first pack, to show which one wins, and has one entry
        // of its own, to show that the search goes on to later packs.
        const std::vector<reswriter::ArchiveEntry> second = {
            Entry("string greeting", "shadowed"),
            Entry("string only_second", "from the second pack"),
        };
        m_first = testing_support::TestTempDir() / "dm_texts_first.res";
        m_second = testing_support::TestTempDir() / "dm_texts_second.res";
        ASSERT_TRUE(reswriter::WriteArchive(m_first, first));
        ASSERT_TRUE(reswriter::WriteArchive(m_second, second));
        // The manager is created before packs are added to it.
        ASSERT_EQ(texts.Create(), 1);
        ASSERT_EQ(texts.AddSource(m_first.string()), 1);
        ASSERT_EQ(texts.AddSource(m_second.string()), 1);
    }
    void TearDown() override {
        // The manager lets go of the packs before their files are removed.
        texts.Destroy();
        fs::remove(m_first);
        fs::remove(m_second);
    }

    CTextManager texts;
    fs::path m_first, m_second;
};

} // namespace

TEST_F(TextManager, IdentityAndSources) {
    EXPECT_EQ(texts.GetClassId(), 42);
    EXPECT_STREQ(texts.GetClassName(), "CTextManager");
    // Adding a pack already in the list opens nothing and answers 1.
    EXPECT_EQ(texts.AddSource(m_first.string()), 1);
    CStringArray names;
    texts.ListEntries(nullptr, names);
    // The listing does not merge packs: the hidden entry is counted too. A count of 3 would mean
    // that the repeated AddSource above had added the first pack again.
    EXPECT_EQ(std::count(names.begin(), names.end(), "string greeting"), 2);
    texts.RemoveSource(m_first.string());
    std::string out;
    // With the first pack gone, the entry it was hiding comes through.
    EXPECT_EQ(texts.GetString("greeting", out), 1);
    EXPECT_EQ(out, "shadowed");
}

TEST_F(TextManager, KeyedStrings) {
    struct Case {
        const char* key;
        int result;
        const char* text;
    } cases[] = {
        {"greeting", 1, "line1\r\nline2"},  // the first pack wins; stops before "#"
        {"only_second", 1, "from the second pack"},
        {"missing_key", 0, "missing_key"},
        {"empty", 0, "empty"},
    };
    // A failed lookup puts the key itself into the output, so there is still something to show. An
    // entry without text counts as missing. In the greeting, the line break before the "#" line is
    // dropped as well.
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(texts.GetString(c.key, out), c.result) << c.key;
        EXPECT_EQ(out, c.text) << c.key;
        // The entry is closed again whether or not the key was found.
        EXPECT_FALSE(texts.IsOpen());
    }
}

TEST_F(TextManager, ReaderSkipsCommentsAndFindsRecords) {
    ASSERT_EQ(texts.Open("records"), 1);
    EXPECT_EQ(texts.FindRecord(nullptr), 1);
    std::string line;
    // The second argument says whether to move on after reading; with false the same line is
    // returned by the next call.
    EXPECT_EQ(texts.ReadLine(line, true), 1);
    EXPECT_EQ(line, "#quest Main Quest here");
    EXPECT_EQ(texts.ReadLine(line, true), 1);
    EXPECT_EQ(line, "first line");
    // Both comment lines were passed by the advance.
    EXPECT_EQ(texts.ReadLine(line, false), 1);
    EXPECT_EQ(line, "second line");
    std::string block;
    // Collects lines up to the next "#" line and leaves the reader standing on that line. "second
    // line" is in the block because the call before only looked at it.
    EXPECT_EQ(texts.ReadText(block, true), 1);
    EXPECT_EQ(block, "second line\n");
    EXPECT_EQ(texts.ReadLine(line, false), 1);
    EXPECT_EQ(line, "#screen");

    // Several words: the line's words are lower-cased; one word: exact.
    texts.Open("records");
    // The extra words of the line, "Quest here", do not prevent the match. The entry is opened
    // again before each search, so that it starts from the top.
    EXPECT_EQ(texts.FindRecord("#quest main"), 1);
    texts.ReadLine(line, false);
    EXPECT_EQ(line, "#quest Main Quest here");
    texts.Open("records");
    EXPECT_EQ(texts.FindRecord("#phrase main"), 1);
    texts.ReadLine(line, false);
    EXPECT_EQ(line, "#phrase Main");
    texts.Open("records");
    EXPECT_EQ(texts.FindRecord("#screen extra"), 0);  // the line has only the first word
    texts.Open("records");
    EXPECT_EQ(texts.FindRecord("#SCREEN"), 0);
    texts.Open("records");
    EXPECT_EQ(texts.FindRecord("#screen"), 1);
    // Moves on by one line, not to the next "#" heading: after "#screen" comes "body".
    EXPECT_EQ(texts.NextRecord(), 1);
    texts.ReadLine(line, false);
    EXPECT_EQ(line, "body");

    // At the end every reader answers 0 with an empty output.
    while (texts.NextRecord()) {
    }
    EXPECT_EQ(texts.ReadLine(line, true), 0);
    EXPECT_EQ(line, "");
    CStringArray words;
    EXPECT_EQ(texts.ReadWords(words, true), 0);
    EXPECT_EQ(texts.Open("no such entry"), 0);
}

TEST_F(TextManager, WordsOfALine) {
    ASSERT_EQ(texts.Open("words"), 1);
    CStringArray words;
    EXPECT_EQ(texts.ReadWords(words, true), 1);
    // Quotes do not hold words together here, unlike in SplitWords, and a tab separates just as a
    // blank does.
    EXPECT_EQ(words, (CStringArray{"say", "\"hi", "there\"", "now"}));
    EXPECT_EQ(texts.ReadWords(words, true), 1);
    EXPECT_EQ(words, (CStringArray{"next"}));
}

TEST_F(TextManager, ItemTexts) {
    std::string name, description, kind;
    CItemTextKey sword;
    // The type tag selects the first word of the entry name. Prototype and material follow in
    // lower case with blanks turned into underscores, so "Long Sword" and "Iron" lead to "weapon
    // long_sword iron". The first line of that entry is the name; the rest, up to a "#" line, is
    // the description.
    sword.typeTag = 0x3004;
    sword.prototype = "Long Sword";
    sword.material = "Iron";
    EXPECT_EQ(texts.GetItemDescription(sword, name, description, kind), 1);
    EXPECT_EQ(name, "Iron Long Sword");
    EXPECT_EQ(description, "A heavy blade.\r\n");
    EXPECT_EQ(kind, "Weapon");

    CItemTextKey boots;
    boots.typeTag = 0x3005;
    boots.prototype = "iron boots";
    boots.material = "steel";
    // For armor the kind text depends on the body part; 4 leads to "string item_armor_lower".
    boots.bodyPart = 4;
    texts.GetItemDescription(boots, name, description, kind);
    EXPECT_EQ(name, "Steel Boots");
    EXPECT_EQ(kind, "Leggings");

    CItemTextKey wand;
    wand.typeTag = 0x3006;
    wand.prototype = "Fire Wand";
    wand.material = "Oak";
    // With this kind the first line of the entry "spell Fireball" is added to the name after a
    // colon.
    wand.quickKind = 5;
    wand.spell = "Fireball";
    texts.GetItemDescription(wand, name, description, kind);
    EXPECT_EQ(name, "Oak Fire Wand: Fireball");
    EXPECT_EQ(kind, "Wand");
    // There is no entry for this spell, so "Unknown" takes its place and the item's own name is
    // kept.
    wand.spell = "Frost";
    texts.GetItemDescription(wand, name, description, kind);
    EXPECT_EQ(name, "Oak Fire Wand: Unknown");
    wand.quickKind = 1;  // not a wand kind: no kind text, no spell line
    texts.GetItemDescription(wand, name, description, kind);
    EXPECT_EQ(name, "Oak Fire Wand");
    EXPECT_EQ(kind, "");

    CItemTextKey unknown;
    unknown.typeTag = 0x1234;
    // The name and the description still hold the wand's texts, so this shows that an unknown type
    // clears them.
    texts.GetItemDescription(unknown, name, description, kind);
    EXPECT_TRUE(name.empty() && description.empty() && kind.empty());
}

TEST_F(TextManager, ItemNamesUseTheFormatTextsSafely) {
    CItemTextKey sword;
    sword.typeTag = 0x3004;
    sword.prototype = "long sword";
    sword.material = "iron";
    std::string out;
    texts.FormatItemName(sword, out);
    EXPECT_EQ(out, "Weapon Iron Long Sword");
    // A count of 3 switches from format_item1 to format_item2, which has a place for the number.
    // Its "%%" shrinks to one "%".
    sword.count = 3;
    texts.FormatItemName(sword, out);
    // Conversions other than %s and %d are copied, never interpreted.
    EXPECT_EQ(out, "Weapon Iron Long Sword (3) %n%x%");
}

// Arguments go in by their order, or by their number where a text wants
// them in another order; what is no conversion stays text.
TEST(FormatText, FillsTheArgumentsInOrderOrByNumber) {
    struct Case {
        const char* format;
        const char* out;
    };
    // The number is passed as text too, so %d inserts it just as %s would.
    const std::vector<std::string> arguments = {"loot", "Reed pelt", "3"};
    // A number past the last argument, as in "%4$s", gives nothing. "%0$s", "%1$x" and an
    // unfinished "%1$" are no conversions and stay as written.
    for (const Case& c : {Case{"(%s) %s", "(loot) Reed pelt"}, Case{"%2$s (%1$s)", "Reed pelt (loot)"},
                          Case{"%2$s x%3$d (%1$s)", "Reed pelt x3 (loot)"}, Case{"%2$s%2$s", "Reed peltReed pelt"},
                          Case{"%4$s.", "."}, Case{"%0$s %1$x 100%% %1$", "%0$s %1$x 100% %1$"}})
        EXPECT_EQ(FormatText(c.format, arguments), c.out) << c.format;
}

TEST_F(TextManager, AMissingPackIsFatal) {
    // The trap must exist before the failing call: it turns the end of the process into an
    // exception that the test can catch.
    testing_support::FatalTrap trap;
    try {
        texts.AddSource((testing_support::TestTempDir() / "dm_no_such_pack.res").string());
        FAIL() << "the process should have ended";
    } catch (const testing_support::ProcessEnded& ended) {
        EXPECT_EQ(ended.code, -1);
    }
    EXPECT_EQ(trap.boxes.size(), 1u);
}
