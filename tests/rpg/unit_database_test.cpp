/*
 * Checks the tables of body parts, models, prototypes and heroes through writing, reading, lookup
 * and loading from an archive. Prototypes name a model and models name body parts; the stored
 * positions of these references are not relied on but found again from the names once a database
 * has been read. Records pushed straight into a table bypass the name index, so a test that
 * resolves by hand first rebuilds it. The remaining tests count step sounds by folder prefix and
 * check the fatal messages of a failed load.
 */
#include "rpg/unit_database.h"

#include <gtest/gtest.h>

#include "core/mapped_resource.h"
#include "core/tag_archive.h"
#include "database_archive_fake.h"
#include "filled_unit_records.h"
#include "reswriter/res_writer.h"
#include "rpg/database_file.h"


TEST(UnitDatabase, EveryFieldSurvivesWritingAndReading) {
    CUnitDatabase db = units_test::FullDatabase();
    const std::vector<uint8_t> image = db.WriteImage();
    CUnitDatabase read;
    read.ReadImage(image.data(), image.size());
    // Comparing images covers the fields the format carries in one step.
    EXPECT_EQ(read.WriteImage(), image);

    ASSERT_EQ(read.Models().GetCount(), 1u);
    const CUnitModel& model = read.Models().Records()[0];
    // A field left out by both the writer and the reader would still give equal images, so fields
    // of several kinds are also compared with the source directly.
    EXPECT_EQ(model.footprintSwap, db.Models().Records()[0].footprintSwap);
    EXPECT_EQ(model.bodyParts[3].hitPointShare, db.Models().Records()[0].bodyParts[3].hitPointShare);
    EXPECT_EQ(model.mouthHeight, db.Models().Records()[0].mouthHeight);
    const CHeroRecord& hero = read.HeroRecords().Records()[0];
    EXPECT_EQ(hero.skills, db.HeroRecords().Records()[0].skills);
    EXPECT_EQ(hero.kept11, db.HeroRecords().Records()[0].kept11);
    EXPECT_EQ(read.Prototypes().Records()[0].secondMoney.high, db.Prototypes().Records()[0].secondMoney.high);
    EXPECT_EQ(read.Prototypes().Records()[0].experienceValue, db.Prototypes().Records()[0].experienceValue);
}

// A file written key by key with the widths of the stored format: nested
// body-part and money chunks, byte fields and byte groups, and positions that
// the reader resolves by name whatever the file stored.
TEST(UnitDatabase, ReadsTheStoredFormAndResolvesPositionsByName) {
    const std::vector<uint8_t> image = WriteDatabaseImage([](CTagArchive& a) {
        // The exchange calls take a variable, hence the assignments inside the arguments. The
        // variable's type chooses the stored width: four bytes for `i` and `f`, one for `b`.
        std::string s;
        int32_t i = 0;
        float f = 0;
        uint8_t b = 0;
        // The outer chunk is the table. Inside it the selector numbers the records from 1 and each
        // record is a chunk 1, whereas positions in the database count from 0.
        a.BeginChunk(1);
        a.SetSelector(1);
        a.BeginChunk(1);
        a.ExchangeString(0, s = "arm");
        a.ExchangeValue(3, i = 0x5);
        a.ExchangeValue(4, i = 2);
        a.EndChunk();
        a.SetSelector(2);
        a.BeginChunk(1);
        a.ExchangeString(0, s = "head");
        a.EndChunk();
        a.EndChunk();

        // Chunk 12 + n of a model holds its body part n, so 12 fills bodyParts[0] and 15 fills
        // bodyParts[3].
        a.BeginChunk(2);
        a.SetSelector(1);
        a.BeginChunk(1);
        a.ExchangeString(0, s = "orc");
        a.ExchangeValue(1, i = 51);
        a.BeginChunk(12);
        a.ExchangeString(0, s = "head");
        a.ExchangeValue(1, i = 99);
        a.ExchangeValue(2, f = 1.5f);
        a.ExchangeValue(3, f = 0.25f);
        a.EndChunk();
        a.BeginChunk(15);  // body part 3: a leg the file names but never defines, without hit points
        a.ExchangeString(0, s = "leg");
        a.ExchangeValue(1, i = 0);
        a.EndChunk();
        // A list is stored as one chunk in which the selector numbers the entries and the text has
        // the same tag each time.
        a.BeginChunk(35);
        a.SetSelector(1);
        a.ExchangeString(1, s = "steps\\grass");
        a.SetSelector(2);
        a.ExchangeString(1, s = "steps\\mud");
        a.EndChunk();
        a.ExchangeValue(45, b = 1);
        a.ExchangeValue(50, i = 7);
        a.EndChunk();
        a.EndChunk();

        // Tag 1 is the model's name and tag 2 its stored position. The 7 points past the single
        // model, so a reader that trusted it would find nothing.
        a.BeginChunk(3);
        a.SetSelector(1);
        a.BeginChunk(1);
        a.ExchangeString(0, s = "orc warrior");
        a.ExchangeString(1, s = "orc");
        a.ExchangeValue(2, i = 7);
        // Tag 1 of the money chunk is left out, and the second money chunk is missing altogether;
        // both must read as 0.
        a.BeginChunk(27);
        a.ExchangeValue(0, f = 50);
        a.ExchangeValue(2, f = 1);
        a.ExchangeValue(3, f = 10);
        a.EndChunk();
        a.ExchangeValue(43, f = 12.5f);
        a.EndChunk();
        a.SetSelector(2);
        a.BeginChunk(1);
        a.ExchangeString(0, s = "ghost");
        a.ExchangeString(1, s = "wisp");
        a.ExchangeValue(2, i = 0);
        a.EndChunk();
        a.EndChunk();

        a.BeginChunk(4);
        a.SetSelector(1);
        a.BeginChunk(1);
        a.ExchangeString(0, s = "orc warrior");
        // Byte groups go through ExchangeBytes as one block with a given length, not as single
        // values.
        uint8_t craft[3] = {1, 2, 3};
        a.ExchangeBytes(6, craft, 3);
        uint8_t skills[8] = {10, 11, 12, 13, 14, 15, 16, 17};
        a.ExchangeBytes(7, skills, 8);
        a.ExchangeValue(14, b = 9);
        a.EndChunk();
        a.EndChunk();
    });

    CUnitDatabase db;
    db.ReadImage(image.data(), image.size());
    ASSERT_EQ(db.BodyParts().GetCount(), 2u);
    // "arm" was written with selector 1 and stands at position 0; "head" follows at position 1,
    // which the model's reference has to reach.
    EXPECT_EQ(db.FindBodyPart("arm")->severMask, 5);
    EXPECT_EQ(db.FindBodyPart("arm")->kind, 2);

    const CUnitModel* orc = db.FindModel("orc");
    ASSERT_NE(orc, nullptr);
    EXPECT_EQ(orc->unitKind, 51);
    EXPECT_EQ(orc->bodyParts[0].index, 1);  // "head" is the second definition, not the stored 99
    EXPECT_EQ(orc->bodyParts[0].hitPointFactor, 1.5f);
    EXPECT_EQ(orc->bodyParts[0].hitPointShare, 0.25f);
    // The file stored position 0 for "leg", which would have meant the arm. No definition has that
    // name, so the part gets -1 and counts as absent.
    EXPECT_EQ(orc->bodyParts[3].index, -1);
    EXPECT_EQ(orc->bodyParts[1].index, -1);  // an empty name is no definition either
    EXPECT_TRUE(orc->HasBodyPart(0));
    EXPECT_FALSE(orc->HasBodyPart(3));
    // A model has the parts 0 to 5, so 6 is outside the array and must answer false without
    // reading it.
    EXPECT_FALSE(orc->HasBodyPart(6));
    EXPECT_EQ(orc->stepSoundFolders, (std::vector<std::string>{"steps\\grass", "steps\\mud"}));
    EXPECT_EQ(orc->footprintSwap, 1);
    EXPECT_EQ(orc->mouthHeight, 7);

    const CUnitPrototype* warrior = db.FindPrototype("orc warrior");
    ASSERT_NE(warrior, nullptr);
    EXPECT_EQ(warrior->modelIndex, 0);
    // The record found by position is the very object found by name, not a copy.
    EXPECT_EQ(db.GetPrototypeModel(*warrior), orc);
    EXPECT_EQ(warrior->firstMoney.chance, 50.0f);
    EXPECT_EQ(warrior->firstMoney.kept1, 0.0f);
    EXPECT_EQ(warrior->firstMoney.high, 10.0f);
    EXPECT_EQ(warrior->secondMoney.chance, 0.0f);
    EXPECT_EQ(warrior->experienceValue, 12.5f);
    const CUnitPrototype* ghost = db.FindPrototype("ghost");
    ASSERT_NE(ghost, nullptr);
    EXPECT_EQ(ghost->modelIndex, -1);  // stored 0, but "wisp" is no model
    EXPECT_EQ(db.GetPrototypeModel(*ghost), nullptr);

    const CHeroRecord* hero = db.FindHeroRecord("orc warrior");
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(hero->craftSkills, (std::array<uint8_t, 3>{1, 2, 3}));
    EXPECT_EQ(hero->skills[7], 17);
    EXPECT_EQ(hero->kept14, 9);
}

// Both records keep their positions, so a lookup by position still reaches the first, while the
// name leads to the last one read.
TEST(UnitDatabase, SameNamesStayInTheTableAndTheIndexFindsTheLater) {
    CUnitDatabase db;
    CUnitPrototype p;
    p.name = "goblin";
    p.level = 1;
    db.Prototypes().Records().push_back(p);
    p.level = 2;
    db.Prototypes().Records().push_back(p);
    const std::vector<uint8_t> image = db.WriteImage();

    CUnitDatabase read;
    read.ReadImage(image.data(), image.size());
    ASSERT_EQ(read.Prototypes().GetCount(), 2u);
    EXPECT_EQ(read.FindPrototype("goblin")->level, 2);
    EXPECT_EQ(read.FindPrototypeIndex("goblin"), 1);
    EXPECT_EQ(read.GetPrototype(0)->level, 1);
    EXPECT_EQ(read.FindPrototype("Goblin"), nullptr);  // names are exact
    EXPECT_EQ(read.FindPrototypeIndex("troll"), -1);
}

TEST(UnitDatabase, PositionsOutsideTheTablesGiveNoRecord) {
    CUnitDatabase db = units_test::FullDatabase();
    EXPECT_NE(db.GetPrototype(0), nullptr);
    EXPECT_NE(db.GetBodyPart(1), nullptr);
    // The table of two body parts ends at 1, so 2 is the first position past it. The extremes show
    // that the range check copes with any 32-bit value, negative ones included.
    for (int32_t index : {-1, INT32_MIN, 2, INT32_MAX}) {
        EXPECT_EQ(db.GetBodyPart(index), nullptr) << index;
        EXPECT_EQ(db.GetModel(index), nullptr) << index;
        EXPECT_EQ(db.GetPrototype(index), nullptr) << index;
        EXPECT_EQ(db.GetHeroRecord(index), nullptr) << index;
    }
    // The source has one prototype, so position 1 is already outside.
    EXPECT_EQ(db.GetPrototype(1), nullptr);
}

TEST(UnitDatabase, MissingSectionKeepsItsTableAndPrototypesResolveAgainstIt) {
    CUnitDatabase db;
    CUnitModel model;
    model.name = "wolf";
    db.Models().Records().push_back(model);
    const std::vector<uint8_t> modelsOnly = db.WriteImage();
    // The database reads its own image, so the wolf's table has itself come through the reader
    // before the next image arrives.
    db.ReadImage(modelsOnly.data(), modelsOnly.size());

    CUnitDatabase prototypesOnly;
    CUnitPrototype p;
    p.name = "grey wolf";
    p.modelName = "wolf";
    p.modelIndex = 5;
    prototypesOnly.Prototypes().Records().push_back(p);
    // Writing one table by hand gives an image without a model section. The wolf must survive
    // reading it, and the new prototype is resolved against the model that was already there.
    const std::vector<uint8_t> image = WriteDatabaseImage([&](CTagArchive& a) {
        ExchangeTable(a, CUnitDatabase::kPrototypes, prototypesOnly.Prototypes().Records());
    });
    db.ReadImage(image.data(), image.size());
    ASSERT_NE(db.FindModel("wolf"), nullptr);
    ASSERT_NE(db.FindPrototype("grey wolf"), nullptr);
    // The stored 5 gives way to 0, the wolf's position.
    EXPECT_EQ(db.FindPrototype("grey wolf")->modelIndex, 0);

    // Clear empties the name lookup together with the tables; an index left behind would still
    // lead to a record that is gone.
    db.Clear();
    EXPECT_EQ(db.FindModel("wolf"), nullptr);
    EXPECT_EQ(db.Prototypes().GetCount(), 0u);
}

TEST(UnitDatabase, RecordQueries) {
    struct SharesCase {
        std::array<float, 7> shares;
        int32_t type;
    };
    // Equal shares give the lower type, a negative share counts as a share, and -0.0 compares
    // equal to 0 and so leaves the unit without a type.
    const SharesCase cases[] = {
        {{0, 0, 1, 0, 0, 0, 0}, 2},
        {{0.5f, 0.5f, 0, 0, 0, 0, 0}, 0},
        {{0, 0, 0, 0, 0, 0, -0.25f}, 6},
        {{0, -0.0f, 0, 0, 0, 0, 0}, -1},
    };
    for (const SharesCase& c : cases) {
        CUnitModel model;
        model.damageShares = c.shares;
        EXPECT_EQ(model.GetNaturalDamageType(), c.type);
    }

    CUnitPrototype p;
    p.naturalMinDamage = 3.5f;
    p.naturalDamageRange = 2.0f;
    // The record stores the width of the range, not its upper end: 3.5 + 2 = 5.5.
    EXPECT_EQ(p.GetNaturalMaxDamage(), 5.5f);

    CUnitDatabase db;
    CUnitModel model;
    model.name = "orc";
    model.soundFolder = "orc";
    db.Models().Records().push_back(model);
    // ResolveReferences finds "orc" by name, so the index has to know the pushed record first.
    db.Models().RebuildIndex();
    CUnitPrototype own;
    own.modelName = "orc";
    own.soundFolder = "orc\\chief";
    CUnitPrototype inherits;
    inherits.modelName = "orc";
    CUnitPrototype modelless;
    modelless.modelName = "wisp";
    db.Prototypes().Records() = {own, inherits, modelless};
    db.ResolveReferences();
    // A prototype's own folder wins, an empty one falls back to the model's, and without a model
    // the result is an empty string.
    EXPECT_EQ(db.GetSoundFolder(db.Prototypes().Records()[0]), "orc\\chief");
    EXPECT_EQ(db.GetSoundFolder(db.Prototypes().Records()[1]), "orc");
    EXPECT_EQ(db.GetSoundFolder(db.Prototypes().Records()[2]), "");
}

TEST(UnitDatabase, SoundNamesCountPerStepFolderPrefix) {
    CUnitDatabase db;
    CUnitModel model;
    model.name = "human";
    model.stepSoundFolders = {"st\\g", "st\\gr", "", "st\\mud"};
    db.Models().Records().push_back(model);
    CUnitModel silent;
    silent.name = "ghost";
    silent.stepSoundCounts = {4};  // counted again from nothing
    db.Models().Records().push_back(silent);

    // "st\m.wav" is longer than the prefix "st\mud" and shares its first four characters, but the
    // whole prefix must match, so the last count is 0.
    db.CountSoundNames({"st\\gr1.wav", "st\\gr2.wav", "st\\g1.wav", "st", "St\\g3.wav", "st\\m.wav"});
    const CUnitModel& counted = db.Models().Records()[0];
    // "st\gr1" counts for both prefixes, "st\g1" only for the shorter; the
    // name shorter than a prefix and the one in other letter case never do;
    // the empty prefix takes every name.
    EXPECT_EQ(counted.stepSoundCounts, (std::vector<int32_t>{3, 2, 6, 0}));
    EXPECT_EQ(counted.GetStepSoundCount(1), 2);
    // Entry 3 exists and counted nothing; 4 and -1 lie outside the list and give the same 0.
    EXPECT_EQ(counted.GetStepSoundCount(3), 0);
    EXPECT_EQ(counted.GetStepSoundCount(4), 0);
    EXPECT_EQ(counted.GetStepSoundCount(-1), 0);
    EXPECT_TRUE(db.Models().Records()[1].stepSoundCounts.empty());
}

TEST(UnitDatabase, SoundNamesComeFromTheWaveEntriesOfThePack) {
    std::vector<uint8_t> pack;
    std::string error;
    // The .txt entry matches the prefix "st\gr" but is no wave, so that folder counts 2 and not 3.
    ASSERT_TRUE(reswriter::BuildArchive({{"st\\gr1.wav", {1}}, {"st\\gr2.wav", {2}}, {"st\\gr3.txt", {3}}, {"other.wav", {4}}},
                                        pack, &error))
        << error;
    CMappedResource resource;
    resource.AttachImage(pack.data(), pack.size());
    CUnitDatabase db;
    CUnitModel model;
    model.stepSoundFolders = {"st\\gr", "other"};
    db.Models().Records().push_back(model);
    db.LoadSoundNames(resource);
    EXPECT_EQ(db.Models().Records()[0].stepSoundCounts, (std::vector<int32_t>{2, 1}));
}

TEST(UnitDatabase, LoadsFromTheArchiveAndReportsWhatIsMissing) {
    units_test::FakeDatabaseArchive archive("data/database.res");
    CUnitDatabase source = units_test::FullDatabase();
    archive.members["units.udb"] = source.WriteImage();

    CUnitDatabase db;
    // Folder and file name are joined as they are, so the folder must bring its own slash.
    EXPECT_EQ(db.LoadUnitDatabase("data/", "database.res"), 1);
    ASSERT_EQ(db.Prototypes().GetCount(), 1u);
    // Loading resolves the references as reading an image does.
    EXPECT_EQ(db.Prototypes().Records()[0].modelIndex, 0);
    EXPECT_EQ(db.Models().Records()[0].bodyParts[5].index, 1);

    // Without the slash the joined name is "datadatabase.res", under which no archive is
    // registered.
    EXPECT_EQ(testing_support::FatalTextOf([] { CUnitDatabase().LoadUnitDatabase("data", "database.res"); }),
              "Can't open database file \"datadatabase.res\"\n");
    // The archive still opens but no longer holds the units file, which leads to the second
    // message.
    archive.members.clear();
    EXPECT_EQ(testing_support::FatalTextOf([] { CUnitDatabase().LoadUnitDatabase("data/", "database.res"); }),
              "Can't open units database\n");
}
