/*
 * Checks the skill and perk tables from their stored bytes up to loading and saving. Small
 * builders make the records; the tests put them into a CPerkDatabase, or write chunks through
 * CTagArchive, and compare lookups, requirements and whole images. The lookups work straight after
 * the tables are filled, with no index step between. Loading goes through a fake archive and
 * saving through a temporary folder, so those two tests also depend on paths and captured output.
 */
#include "rpg/perk_database.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/tag_archive.h"
#include "database_archive_fake.h"
#include "platform/file.h"
#include "rpg/database_file.h"
#include "support/temp_dir.h"

namespace {

// The text key is derived from the name, so "melee" gets "skill.melee"; the stored form test
// spells both out.
CSkillRecord Skill(const std::string& name, std::vector<std::string> parameters = {}) {
    CSkillRecord s;
    s.name = name;
    s.textKey = "skill." + name;
    s.parameters = std::move(parameters);
    return s;
}

// The percentage also serves as a marker: the tests read it back to tell which record they were
// given.
CPerkRecord Perk(const std::string& name, uint32_t percentage = 0) {
    CPerkRecord p;
    p.name = name;
    p.percentage = percentage;
    return p;
}

// Many numbers echo the key they are stored under, such as priceLevel 18 at key 18, so two swapped
// fields show up. Others sit at the edge of their type: 0xFFFFFFF0 is negative if read as signed,
// INT32_MIN is the lowest value, and 0xFE does not fit a signed byte.
CPerkRecord FullPerk() {
    CPerkRecord p;
    p.textKey = "perk.sure";
    p.name = "Sure Hand";
    p.kept2 = -2;
    p.requiredPerk = "Steady";
    p.requiredSkill = "melee";
    p.requiredSkillPosition = 0;
    p.kept13 = 13;
    p.requiredSkillLevel = 14;
    p.requiredStrength = 15.5f;
    p.requiredDexterity = 16.25f;
    p.requiredIntelligence = -17.0f;
    p.priceLevel = 18;
    p.percentage = 0xFFFFFFF0u;
    p.kept20 = 20;
    p.kept21 = INT32_MIN;
    p.available = 0xFE;
    p.exclusionClass = 23;
    return p;
}

} // namespace

// The stored form, written here key by key with the widths of the file
// format, is what the database writes.
TEST(PerkDatabase, StoredFormKeysAndWidths) {
    CPerkDatabase db;
    db.Skills().push_back(Skill("melee", {"str", "x"}));
    db.Perks().push_back(FullPerk());
    const CPerkRecord p = FullPerk();
    // The type of the variable handed over sets the stored width: i and u are four bytes, f is a
    // float and b is one byte. Assigning inside the call reuses one variable per type and still
    // passes it on as something that can be modified.
    const std::vector<uint8_t> expected = WriteDatabaseImage([&](CTagArchive& a) {
        std::string text;
        int32_t i = 0;
        a.BeginChunk(1);
        a.SetSelector(1);
        a.BeginChunk(1);
        a.ExchangeString(0, text = "skill.melee");
        a.ExchangeString(1, text = "melee");
        a.ExchangeValue(2, i = 0);
        // Entries of a list share tag 1, and the selector counts them from 1: "str" goes under 1
        // and "x" under 2.
        a.BeginChunk(10);
        a.SetSelector(1);
        a.ExchangeString(1, text = "str");
        a.SetSelector(2);
        a.ExchangeString(1, text = "x");
        a.EndChunk();
        a.EndChunk();
        a.EndChunk();
        a.BeginChunk(2);
        a.SetSelector(1);
        a.BeginChunk(1);
        a.ExchangeString(0, text = p.textKey);
        a.ExchangeString(1, text = p.name);
        a.ExchangeValue(2, i = p.kept2);
        a.ExchangeString(10, text = p.requiredPerk);
        a.ExchangeString(11, text = p.requiredSkill);
        a.ExchangeValue(12, i = p.requiredSkillPosition);
        a.ExchangeValue(13, i = p.kept13);
        a.ExchangeValue(14, i = p.requiredSkillLevel);
        float f = 0;
        a.ExchangeValue(15, f = p.requiredStrength);
        a.ExchangeValue(16, f = p.requiredDexterity);
        a.ExchangeValue(17, f = p.requiredIntelligence);
        a.ExchangeValue(18, i = p.priceLevel);
        uint32_t u = p.percentage;
        a.ExchangeValue(19, u);
        a.ExchangeValue(20, i = p.kept20);
        a.ExchangeValue(21, i = p.kept21);
        uint8_t b = p.available;
        a.ExchangeValue(22, b);
        a.ExchangeValue(23, i = p.exclusionClass);
        a.EndChunk();
        a.EndChunk();
    });
    // Whole images are compared, so a changed order of fields fails here as well as a changed
    // value.
    EXPECT_EQ(db.WriteImage(), expected);

    // Reading starts from the hand-written bytes and not from the database's own output, so
    // matching mistakes in writing and reading cannot cancel out.
    CPerkDatabase read;
    read.ReadImage(expected.data(), expected.size());
    ASSERT_EQ(read.Perks().size(), 1u);
    const CPerkRecord& r = read.Perks()[0];
    EXPECT_EQ(r.percentage, 0xFFFFFFF0u);
    EXPECT_EQ(r.available, 0xFE);
    EXPECT_EQ(r.kept21, INT32_MIN);
    EXPECT_EQ(r.requiredDexterity, 16.25f);
    EXPECT_EQ(r.exclusionClass, 23);
    EXPECT_EQ(read.Skills()[0].parameters, (std::vector<std::string>{"str", "x"}));
    EXPECT_EQ(read.WriteImage(), expected);
}

TEST(PerkDatabase, NameLookupsIgnoreCaseAndTakeTheFirstMatch) {
    CPerkDatabase db;
    db.Skills() = {Skill("melee"), Skill("Archery"), Skill("archery")};
    db.Perks() = {Perk("Quick Draw", 10), Perk("quick draw", 20), Perk("Iron Skin", 30)};

    // Positions 0 and 1 hold the same name apart from case, and the lower position wins.
    EXPECT_EQ(db.GetPerkIndexByName("QUICK DRAW"), 0);
    EXPECT_EQ(db.FindPerk("iron skin"), &db.Perks()[2]);
    // A name must match in full; one missing letter at the end finds nothing.
    EXPECT_EQ(db.FindPerk("Iron Ski"), nullptr);
    EXPECT_EQ(db.GetPerkIndexByName("nothing"), -1);
    EXPECT_EQ(db.GetSkillIndex("ARCHERY"), 1);
    EXPECT_EQ(db.FindSkill("Melee"), &db.Skills()[0]);
    EXPECT_EQ(db.FindSkill(""), nullptr);
    EXPECT_EQ(db.GetSkillIndex("stealth"), -1);

    // Record positions: only records of the table itself have one.
    EXPECT_EQ(db.GetPerkIndex(&db.Perks()[1]), 1);
    // The copy equals record 1 in its contents but still has no position, so the lookup goes by
    // address. A pointer kept from before the table grew or was replaced would be no use here.
    const CPerkRecord elsewhere = db.Perks()[1];
    EXPECT_EQ(db.GetPerkIndex(&elsewhere), -1);
    EXPECT_EQ(db.GetPerkIndex(nullptr), -1);
    EXPECT_EQ(db.GetSkillRecordIndex(&db.Skills()[2]), 2);
    const CSkillRecord otherSkill;
    EXPECT_EQ(db.GetSkillRecordIndex(&otherSkill), -1);
}

TEST(PerkDatabase, PositionsOutsideTheTablesGiveNoRecord) {
    CPerkDatabase db;
    db.Skills() = {Skill("melee")};
    // Fills positions 0 to 76, each with its own position as percentage, so the group cases below
    // can check where a perk came from.
    for (int i = 0; i < 77; ++i) db.Perks().push_back(Perk("p" + std::to_string(i), static_cast<uint32_t>(i)));

    EXPECT_EQ(db.GetPerk(76), &db.Perks()[76]);
    EXPECT_EQ(db.GetPerk(77), nullptr);
    EXPECT_EQ(db.GetPerk(-1), nullptr);
    EXPECT_EQ(db.GetSkill(0), &db.Skills()[0]);
    EXPECT_EQ(db.GetSkill(1), nullptr);
    EXPECT_EQ(db.GetSkill(INT32_MIN), nullptr);

    struct Case {
        int32_t group, tier, position;  // -1: no perk
    };
    // The position is group * 3 + tier - 1, with tiers 1 to 3: group 16, tier 2 gives 48 + 1 = 49,
    // and group 25, tier 2 gives 76. The tier needs its own bounds, because group 3 with tier 4
    // would land on 12, the first perk of group 4, and with tier 0 on 8, the last perk of group 2.
    const Case cases[] = {
        {0, 1, 0}, {0, 3, 2}, {16, 2, 49}, {25, 2, 76},
        {25, 3, -1},  // the 78th record is not in a 77-record table
        {3, 0, -1},   // tier 0: nothing learned
        {3, 4, -1}, {-1, 1, -1}, {26, 1, -1},
    };
    for (const Case& c : cases) {
        const CPerkRecord* perk = db.GetGroupPerk(c.group, c.tier);
        if (c.position < 0) {
            EXPECT_EQ(perk, nullptr) << c.group << "/" << c.tier;
        } else {
            ASSERT_NE(perk, nullptr) << c.group << "/" << c.tier;
            EXPECT_EQ(perk->percentage, static_cast<uint32_t>(c.position));
        }
    }
}

TEST(PerkDatabase, RequirementsAndGoverningAttributes) {
    struct RequirementCase {
        const char* name;
        bool required;
    };
    // An empty name and "none" in lower case both mean no requirement. "None" counts as a real
    // name, because this comparison heeds case while the table lookups do not.
    for (const RequirementCase& c : {RequirementCase{"", false}, {"none", false}, {"melee", true}, {"None", true}}) {
        CPerkRecord p;
        p.requiredSkill = c.name;
        p.requiredSkillPosition = 3;  // a set position does not make a requirement
        p.requiredPerk = c.name;
        EXPECT_EQ(p.HasSkillRequirement(), c.required) << c.name;
        EXPECT_EQ(p.HasPerkRequirement(), c.required) << c.name;
    }

    struct AttributeCase {
        std::vector<std::string> parameters;
        SkillAttribute attribute;
    };
    // The first parameter alone decides: "str" before "dex" gives strength, and an empty first
    // entry gives none even with "dex" behind it. A lone "i" is enough, but a capital "Str" is not
    // recognised.
    const AttributeCase cases[] = {
        {{"dex"}, SkillAttribute::kDexterity}, {{"i"}, SkillAttribute::kIntelligence},
        {{"str", "dex"}, SkillAttribute::kStrength}, {{"Str"}, SkillAttribute::kNone},
        {{"", "dex"}, SkillAttribute::kNone}, {{}, SkillAttribute::kNone},
        {{"x"}, SkillAttribute::kNone},
    };
    for (const AttributeCase& c : cases)
        EXPECT_EQ(Skill("s", c.parameters).GetGoverningAttribute(), c.attribute) << testing::PrintToString(c.parameters);
}

TEST(PerkDatabase, MissingSectionKeepsItsTable) {
    CPerkDatabase perksOnly;
    perksOnly.Perks() = {Perk("a"), Perk("b")};
    // The image holds a perk section and no skill section.
    const std::vector<uint8_t> image = WriteDatabaseImage([&](CTagArchive& a) {
        ExchangeTable(a, CPerkDatabase::kPerks, perksOnly.Perks());
    });

    CPerkDatabase db;
    // Both tables are filled before reading, to tell kept from replaced: the skills stay, while
    // the two perks read take the place of "old" and are not added to it.
    db.Skills() = {Skill("melee")};
    db.Perks() = {Perk("old")};
    db.ReadImage(image.data(), image.size());
    ASSERT_EQ(db.Skills().size(), 1u);
    EXPECT_EQ(db.Skills()[0].name, "melee");
    ASSERT_EQ(db.Perks().size(), 2u);
    EXPECT_EQ(db.Perks()[1].name, "b");
    EXPECT_EQ(db.FindPerk("old"), nullptr);
}

TEST(PerkDatabase, LoadsFromTheArchiveAndReportsWhatIsMissing) {
    // The fake answers to the joined path, folder plus file name, so the folder has to bring its
    // own slash.
    units_test::FakeDatabaseArchive archive("res/database.res");
    CPerkDatabase source;
    source.Skills() = {Skill("melee", {"s"})};
    source.Perks() = {Perk("Quick Draw", 15)};
    archive.members["perks.pdb"] = source.WriteImage();

    CPerkDatabase db;
    EXPECT_EQ(db.LoadPerkDatabase("res/", "database.res"), 1);
    ASSERT_NE(db.FindPerk("quick draw"), nullptr);
    EXPECT_EQ(db.FindPerk("quick draw")->percentage, 15u);

    // Each failing load runs on a fresh database inside the lambda, and FatalTextOf hands back the
    // message it ends with.
    EXPECT_EQ(testing_support::FatalTextOf([] { CPerkDatabase().LoadPerkDatabase("gone/", "database.res"); }),
              "Can't open database file \"gone/database.res\"\n");
    // The archive can still be opened but no longer has the member "perks.pdb", which leads to a
    // different message from that of a missing archive.
    archive.members.clear();
    EXPECT_EQ(testing_support::FatalTextOf([] { CPerkDatabase().LoadPerkDatabase("res/", "database.res"); }),
              "Can't open perks database\n");
}

TEST(PerkDatabase, SaveWritesTheFileThatLoadingReads) {
    const std::filesystem::path folder = testing_support::TestTempDir() / "perks_save";
    std::filesystem::create_directories(folder);
    CPerkDatabase db;
    db.Skills() = {Skill("melee", {"s"}), Skill("archery", {"d"})};
    db.Perks() = {FullPerk(), Perk("Second", 7)};

    testing::internal::CaptureStdout();
    // The result is kept until the capture has ended; an assertion that left the test earlier
    // would leave stdout captured.
    const bool saved = db.SavePerkDatabase(folder.string() + "/");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Saving database.\n");
    ASSERT_TRUE(saved);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(platform::ReadWholeFile(folder / "perks.pdb", bytes));
    EXPECT_EQ(bytes, db.WriteImage());

    testing::internal::CaptureStdout();
    // The empty last part makes the path end in a separator, as the folder argument needs. The
    // folder "no/such" was never created, so saving must return false.
    EXPECT_FALSE(db.SavePerkDatabase((folder / "no" / "such" / "").string()));
    // Ends the capture and drops the text; Google Test allows one stdout capture at a time.
    testing::internal::GetCapturedStdout();
}
