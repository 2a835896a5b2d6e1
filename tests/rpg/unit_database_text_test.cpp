/*
 * Checks the text form of the unit and perk databases: a text made of tables, records and named
 * fields is parsed into a database and written back. ExpectRoundTrip takes a filled database
 * through both directions, and the other tests parse handwritten text to check nested fields,
 * resolved references and the exact error messages.
 */
#include "rpg/unit_database_text.h"

#include <gtest/gtest.h>

#include "filled_unit_records.h"
#include "rpg/perk_database.h"
#include "rpg/unit_database.h"

namespace {

// Text -> database -> text gives the text back, and the parsed database
// writes the image the original writes.
template <class Db>
void ExpectRoundTrip(Db& db) {
    const std::string text = WriteDatabaseText(db);
    Db parsed;
    std::string error;
    // ASSERT_TRUE returns from this helper only; a test that calls it twice goes on with its
    // second database.
    ASSERT_TRUE(ReadDatabaseText(text, parsed, error)) << error << "\n" << text;
    EXPECT_EQ(WriteDatabaseText(parsed), text);
    // A field that the text form left out would be missing from both texts and go unnoticed. It
    // would stand at its default in the parsed database, so the images would differ.
    EXPECT_EQ(parsed.WriteImage(), db.WriteImage());
}

} // namespace

TEST(UnitDatabaseText, BothDatabasesRoundTrip) {
    CUnitDatabase units = units_test::FullDatabase();
    ExpectRoundTrip(units);

    CPerkDatabase perks;
    CSkillRecord skill;
    skill.name = "melee";
    // The empty second entry must be written as an empty string, or the list would come back
    // shorter.
    skill.parameters = {"str", ""};
    perks.Skills().push_back(skill);
    CPerkRecord perk;
    // Quotes inside a name have to be escaped, because the quote also ends a text value.
    perk.name = "Quick \"Draw\"";
    // The largest unsigned 32-bit value would fail if it went through a signed number; 255 below
    // is the top of a byte.
    perk.percentage = 0xFFFFFFFFu;
    perk.available = 255;
    perk.requiredSkillPosition = CPerkRecord::kNoSkillPosition;
    // A record left at its defaults must come back as a record of its own, not vanish.
    perks.Perks() = {perk, CPerkRecord{}};
    ExpectRoundTrip(perks);
}

TEST(UnitDatabaseText, NestedFieldsAndResolvedPositions) {
    // Fields of a nested record are written with a dot after the part's number. Fields not
    // mentioned keep their defaults, as the missing part 3 shows.
    const char* text =
        "table bodyParts\n"
        "record\n"
        "  name \"leg\"\n"
        "table models\n"
        "record\n"
        "  name \"wolf\"\n"
        "  bodyPart4.name \"leg\"\n"
        "  bodyPart4.hitPointFactor 0.5\n"
        "  footprintSwap 1\n"
        "table prototypes\n"
        "record\n"
        "  name \"grey wolf\"\n"
        "  modelName \"wolf\"\n"
        "  modelIndex 9\n"
        "  secondMoney.high 12\n";
    CUnitDatabase db;
    std::string error;
    ASSERT_TRUE(ReadDatabaseText(text, db, error)) << error;
    const CUnitModel* wolf = db.FindModel("wolf");
    ASSERT_NE(wolf, nullptr);
    // "leg" is the first body-part record, so the name resolves to position 0.
    EXPECT_EQ(wolf->bodyParts[4].index, 0);
    EXPECT_EQ(wolf->bodyParts[4].hitPointFactor, 0.5f);
    EXPECT_FALSE(wolf->HasBodyPart(3));
    EXPECT_EQ(wolf->footprintSwap, 1);
    const CUnitPrototype* grey = db.FindPrototype("grey wolf");
    ASSERT_NE(grey, nullptr);
    EXPECT_EQ(grey->modelIndex, 0);  // resolved by name, not the 9 written
    EXPECT_EQ(grey->secondMoney.high, 12.0f);
    EXPECT_EQ(db.HeroRecords().GetCount(), 0u);
}

TEST(UnitDatabaseText, FaultsNameTheirLineAndField) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"table models\nrecord\n  bodyPart6.name \"x\"\n", "line 3: unknown field \"bodyPart6.name\""},
        {"table models\nrecord\n  bodyPart0.hitPointFactor \"x\"\n",
         "line 3: \"bodyPart0.hitPointFactor\" expects one number"},
        {"table prototypes\nrecord\n  firstMoney 5\n", "line 3: unknown field \"firstMoney\""},
        {"table heroes\nrecord\n  skills 1 2 3\n", "line 3: \"skills\" expects 8 values"},
        {"table heroes\nrecord\n  kept14 256\n", "line 3: \"kept14\" expects one whole number in range"},
        {"table units\n", "line 1: unknown table \"units\""},
    };
    for (const Case& c : cases) {
        CUnitDatabase db;
        std::string error;
        EXPECT_FALSE(ReadDatabaseText(c.text, db, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
    CPerkDatabase perks;
    std::string error;
    // -200 is below the range of a signed byte as well as an unsigned one.
    EXPECT_FALSE(ReadDatabaseText("table perks\nrecord\n  available -200\n", perks, error));
    EXPECT_EQ(error, "line 3: \"available\" expects one whole number in range");
}
