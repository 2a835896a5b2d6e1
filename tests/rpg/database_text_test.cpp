/*
 * Tests the text form of the databases in both directions. Filled databases are written as text,
 * parsed into fresh ones and compared again as text and as binary image. A hand-written text then
 * shows what left-out parts become, and a list of faulty texts pins down each error message and
 * the line it names. The sample values are chosen to strain quoting, number formatting and
 * fixed-size fields.
 */
#include "rpg/database_text.h"

#include <gtest/gtest.h>

#include "rpg/item_database.h"
#include "rpg/lever_database.h"
#include "rpg/quest_database.h"
#include "rpg/spell_database.h"

namespace {

// Text -> database -> text gives the text back, and the database's image is
// what writing the parsed database again gives.
template <class Db>
void ExpectRoundTrip(Db& db) {
    const std::string text = WriteDatabaseText(db);
    Db parsed;
    std::string error;
    ASSERT_TRUE(ReadDatabaseText(text, parsed, error)) << error << "\n" << text;
    EXPECT_EQ(WriteDatabaseText(parsed), text);
    // Comparing images as well catches a field that the text form drops, since such a loss would
    // look the same in both texts.
    EXPECT_EQ(parsed.WriteImage(), db.WriteImage());
}

} // namespace

TEST(DatabaseText, EveryDatabaseRoundTrips) {
    CItemDatabase items;
    CItemMaterial m;
    // Holds the characters that quoting has to deal with: quotes, a backslash, a line break and a
    // byte beyond ASCII.
    m.name = "iron \"cold\" \\ \n\xE9";
    m.valuePerUnit = 0.1f;
    // Very small, negative zero and nearly largest floats must come back with the same bits, or
    // the images differ.
    m.protectionFactors = {1e-20f, -0.0f, 3.4e38f, 1, 2, 3, 4};
    // The top bit is set here and the signed minimum follows, so both ends of the 32-bit range are
    // covered.
    m.traderMask = 0xFFFFFFFF;
    m.capacityBonus = INT32_MIN;
    items.Materials().Records().push_back(m);
    CArmorPrototype a;
    a.name = "helm";
    a.protection = {1.5f, {1, 2, 3, 4, 5, 6, 7}, -1};
    a.kept26 = {255, 0, 1, 2, 3, 4, 5, 6};
    items.Armor().Records().push_back(a);
    CQuestItemPrototype q;
    q.name = "amulet";
    // The empty second zone must survive as an entry and not shorten the list.
    q.zones = {"Mire", ""};
    items.QuestItems().Records().push_back(q);
    // A record with nothing but default values has to appear in the text as well.
    items.Weapons().Records().push_back(CWeaponPrototype{});
    ExpectRoundTrip(items);

    CSpellDatabase spells;
    CSpellPrototype p;
    p.name = "Fireball";
    p.kept16 = {1, 4000000000u};
    spells.Prototypes().Records().push_back(p);
    CRuneRecord r;
    // Fills all four places, leaving no room for a terminating zero; the one-character code below
    // covers the padded case.
    r.code = {'a', 'b', 'c', 'd'};
    spells.Runes().Records().push_back(r);
    r.code = {'i', 0, 0, 0};
    spells.Runes().Records().push_back(r);
    CSpellRecipe recipe;
    recipe.requiredRunes = {"r", "ic"};
    spells.ArmorRecipes().push_back(recipe);
    ExpectRoundTrip(spells);

    CLeverDatabase levers;
    LeverRecord lever;
    lever.name = "gate";
    lever.points = {1, 2, 3, 4};
    levers.Levers().Records().push_back(lever);
    ExpectRoundTrip(levers);

    CQuestDatabase quests;
    CQuestRecord quest;
    quest.name = "rescue";
    quest.places = {10, 20};
    quests.Quests().Records().push_back(quest);
    CBriefingRecord briefing;
    briefing.name = "b";
    briefing.giveItems = {"key"};
    quests.Briefings().Records().push_back(briefing);
    ExpectRoundTrip(quests);
}

TEST(DatabaseText, LeftOutFieldsAndTablesReadEmpty) {
    const char* text =
        "# a comment\n"
        "table weapons\n"
        "record\n"
        "  name \"sword\"\n"
        "  attackDelay 0x10\n"
        "\n"
        "record\n";
    CItemDatabase db;
    CItemMaterial stale;
    // This record must be gone after reading: a table the text does not mention ends up empty and
    // does not keep its old contents.
    db.Materials().Records().push_back(stale);
    std::string error;
    ASSERT_TRUE(ReadDatabaseText(text, db, error)) << error;
    ASSERT_EQ(db.Weapons().GetCount(), 2u);
    // Whole numbers may be written in hexadecimal, so 0x10 reads as 16.
    EXPECT_EQ(db.Weapons().Find("sword")->attackDelay, 16);
    EXPECT_EQ(db.Weapons().GetAt(0)->designFlag, 0);
    EXPECT_EQ(db.Weapons().GetAt(1)->name, "");
    EXPECT_EQ(db.Materials().GetCount(), 0u);
}

TEST(DatabaseText, FaultsNameTheirLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"record\n", "line 1: record outside a table"},
        {"table nothing\n", "line 1: unknown table \"nothing\""},
        {"table levers\nrecord\n  colour 1\n", "line 3: unknown field \"colour\""},
        {"table levers\nrecord\n  name sword\n", "line 3: \"name\" expects one quoted text"},
        {"table levers\nrecord\n  name \"open\n", "line 3: unterminated string"},
        {"table levers\nrecord\n  switchTime -1.5\n", "line 3: \"switchTime\" expects one whole number in range"},
        {"table levers\nrecord\n  switchTime 4294967296\n", "line 3: \"switchTime\" expects one whole number in range"},
        {"table levers\nrecord\n  points 1 2 3\n", "line 3: \"points\" expects 4 values"},
        {"table levers\nrecord\n  stretchScale x\n", "line 3: \"stretchScale\" expects one number"},
        {"table levers\nrecord\n  name \"a\"\n  name \"b\"\n", "line 4: field \"name\" given twice"},
        {"table levers\ntable levers\n", "line 2: table \"levers\" given twice"},
        {"table levers\n  name \"a\"\n", "line 2: field outside a record"},
        {"table levers\nrecord\n  name \"\\q\"\n", "line 3: unknown escape"},
    };
    for (const Case& c : cases) {
        CLeverDatabase db;
        std::string error;
        EXPECT_FALSE(ReadDatabaseText(c.text, db, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        // Several of these texts open a record before the fault, yet none of it may reach the
        // database.
        EXPECT_EQ(db.Levers().GetCount(), 0u);
    }
    CSpellDatabase spells;
    std::string error;
    // Five characters are one more than a rune code can hold; the text is refused, not shortened.
    EXPECT_FALSE(ReadDatabaseText("table runes\nrecord\n  code \"abcde\"\n", spells, error));
    EXPECT_EQ(error, "line 3: \"code\" expects one quoted code of at most four characters");
}
