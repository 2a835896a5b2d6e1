/*
 * Checks that the item, spell, lever and quest loaders find their member in the database archive,
 * and that they stop with a fixed fatal text when the archive or the member is absent. Most of the
 * tests serve images from memory through the installed archive reader, while one writes a real
 * archive to a temporary directory and loads from that. The last test builds a registry image and
 * reads quests and briefings straight from it, without an archive.
 */
#include <gtest/gtest.h>

#include <map>

#include "rpg/database_file.h"
#include "rpg/item_database.h"
#include "rpg/lever_database.h"
#include "rpg/quest_database.h"
#include "rpg/spell_database.h"
#include "support/fatal_trap.h"

namespace {

// An in-memory "database.res" at one path, installed as the archive reader.
class FakeArchive {
public:
    explicit FakeArchive(std::string path) : m_path(std::move(path)) {
        // The reader keeps a pointer to this object, so the object must stay in place until its
        // destructor removes the reader. Members are looked up at call time, which lets a test add
        // them after construction.
        SetDatabaseArchiveReader([this](const std::string& asked, const char* member, std::vector<uint8_t>& out) {
            // An unknown path and an unknown member give different results, because the loaders
            // report them with different texts.
            if (asked != m_path) return MemberResult::kNoArchive;
            const auto it = members.find(member);
            if (it == members.end()) return MemberResult::kNoMember;
            out = it->second;
            return MemberResult::kOk;
        });
    }
    // Without this the loaders of a later test would call into a destroyed object.
    ~FakeArchive() { SetDatabaseArchiveReader(nullptr); }
    std::map<std::string, std::vector<uint8_t>> members;

private:
    std::string m_path;
};

} // namespace

TEST(DatabaseLoad, LoadersReadTheirMembers) {
    FakeArchive archive("game/database.res");
    CItemDatabase items;
    CWeaponPrototype w;
    w.name = "sword";
    items.Weapons().Records().push_back(w);
    archive.members["items.idb"] = items.WriteImage();
    CSpellDatabase spells;
    CSpellPrototype p;
    p.name = "Heal";
    spells.Prototypes().Records().push_back(p);
    archive.members["spells.sdb"] = spells.WriteImage();
    CLeverDatabase levers;
    LeverRecord l;
    l.name = "gate";
    levers.Levers().Records().push_back(l);
    // The map compares names exactly, so the capital L is part of what the lever loader must ask
    // for.
    archive.members["Levers.ldb"] = levers.WriteImage();
    CQuestDatabase quests;
    CQuestRecord q;
    q.name = "rescue";
    quests.Quests().Records().push_back(q);
    archive.members["quests.qdb"] = quests.WriteImage();

    CItemDatabase i2;
    EXPECT_EQ(i2.LoadItemDatabase("game/", "database.res"), 1);
    EXPECT_NE(i2.Weapons().Find("sword"), nullptr);
    CSpellDatabase s2;
    EXPECT_EQ(s2.LoadSpellDatabase("game/", "database.res"), 1);
    EXPECT_NE(s2.FindPrototype("Heal"), nullptr);
    CLeverDatabase l2;
    // The lever and quest loaders take just the directory and supply the name "database.res"
    // themselves.
    EXPECT_EQ(l2.LoadLeverDatabase("game/"), 1);
    EXPECT_NE(l2.FindLever("gate"), nullptr);
    CQuestDatabase q2;
    EXPECT_EQ(q2.Load("game/"), 1);
    EXPECT_NE(q2.FindQuest("rescue"), nullptr);
}

TEST(DatabaseLoad, MissingArchiveOrMemberIsFatal) {
    FakeArchive archive("game/database.res");
    EXPECT_EQ(testing_support::FatalTextOf([] { CItemDatabase().LoadItemDatabase("elsewhere/", "database.res"); }),
              "Can't open database file \"elsewhere/database.res\"\n");
    // Directory and file name are joined as they stand, with no separator added: "gone" becomes
    // "gonedatabase.res".
    EXPECT_EQ(testing_support::FatalTextOf([] { CLeverDatabase().LoadLeverDatabase("gone"); }),
              "Can't open database file \"gonedatabase.res\"\n");
    // From here on the archive is found but holds no members, so the text names the database and
    // not the file.
    EXPECT_EQ(testing_support::FatalTextOf([] { CItemDatabase().LoadItemDatabase("game/", "database.res"); }),
              "Can't open items database\n");
    EXPECT_EQ(testing_support::FatalTextOf([] { CSpellDatabase().LoadSpellDatabase("game/", "database.res"); }),
              "Can't open spells database\n");
    EXPECT_EQ(testing_support::FatalTextOf([] { CLeverDatabase().LoadLeverDatabase("game/"); }), "Can't open Levers database\n");
    EXPECT_EQ(testing_support::FatalTextOf([] { CQuestDatabase().Load("game/"); }), "Can't open quests database\n");
}

#include <filesystem>
#include <fstream>

#include "reswriter/reg_writer.h"
#include "reswriter/res_writer.h"
#include "rpg/zone_quests.h"

TEST(DatabaseLoad, RealArchiveFileWithTheWriters) {
    // The trailing slash matters, since the loaders append the archive name directly to this
    // string.
    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "rpg_database_res/";
    std::filesystem::create_directories(dir);
    CItemDatabase items;
    CWeaponPrototype w;
    w.name = "sword";
    w.attackDelay = 11;
    items.Weapons().Records().push_back(w);
    CLeverDatabase levers;
    LeverRecord l;
    l.name = "gate";
    levers.Levers().Records().push_back(l);
    std::string error;
    ASSERT_TRUE(reswriter::WriteArchive(dir / "database.res",
                                        {{"items.idb", items.WriteImage()}, {"Levers.ldb", levers.WriteImage()}},
                                        &error))
        << error;
    CItemDatabase loaded;
    // No fake reader is installed here, so the loader has to open the file on disk.
    EXPECT_EQ(loaded.LoadItemDatabase(dir.string(), "database.res"), 1);
    ASSERT_NE(loaded.Weapons().Find("sword"), nullptr);
    EXPECT_EQ(loaded.Weapons().Find("sword")->attackDelay, 11);
    CLeverDatabase loadedLevers;
    EXPECT_EQ(loadedLevers.LoadLeverDatabase(dir.string()), 1);
    EXPECT_NE(loadedLevers.FindLever("gate"), nullptr);
    // The archive was written with items and levers only, so it opens and the quest member is what
    // is missing.
    EXPECT_EQ(testing_support::FatalTextOf([&] { CQuestDatabase().Load(dir.string()); }), "Can't open quests database\n");
    // This directory is never created, so the failure is the archive itself and the text carries
    // the full path.
    const std::string missing = (dir / "none/").string();
    EXPECT_EQ(testing_support::FatalTextOf([&] { CSpellDatabase().LoadSpellDatabase(missing, "database.res"); }),
              "Can't open database file \"" + missing + "database.res\"\n");
    std::filesystem::remove_all(dir);
}

TEST(DatabaseLoad, ZoneQuestRegistryImage) {
    reswriter::RegistryBuilder reg;
    reg.String("quest", "name", "rescue")
        .Float("quest", "exp", 12.5f)
        .Int("quest", "money", 30)
        .Float("quest", "zone index", 2.9f)
        .Int("quest", "order", 4)
        .StringArray("quest", "questplaces", {"{10;20}", "{1;2;3}", "{5}"})
        .String("briefing receive", "name", "rescue_receive")
        .String("briefing receive", "give items", "key")
        .StringArray("briefing complete", "complete quests", {"", "q.main.rescue"});
    const std::vector<uint8_t> image = reg.Build();
    CQuestDatabase db;
    ASSERT_TRUE(db.LoadZoneQuests(image.data(), image.size()));
    const CQuestRecord* q = db.FindQuest("rescue");
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->exp, 12.5f);
    // Stored as a whole number but kept as a float in the record.
    EXPECT_EQ(q->money, 30.0f);
    // The float 2.9 is cut off, not rounded, to 2.
    EXPECT_EQ(q->zoneIndex, 2);
    EXPECT_EQ(q->order, 4);
    // Only the first string of the array, "{10;20}", supplies the places; the two after it are
    // ignored.
    EXPECT_EQ(q->places, (std::vector<float>{10.0f, 20.0f}));
    ASSERT_NE(db.FindBriefing("rescue_receive"), nullptr);
    EXPECT_EQ(db.FindBriefing("rescue_receive")->giveItems, (std::vector<std::string>{"key"}));
    // The missing reject section gives the empty-named record first; the
    // nameless complete section then adds nothing.
    ASSERT_NE(db.FindBriefing(""), nullptr);
    // The empty list shows that "q.main.rescue" from the nameless complete section did not slip
    // into this record.
    EXPECT_TRUE(db.FindBriefing("")->completeQuests.empty());
    EXPECT_EQ(db.Briefings().GetCount(), 2u);

    std::vector<uint8_t> junk = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_FALSE(db.LoadZoneQuests(junk.data(), junk.size()));
    // A refused image leaves the quest loaded earlier in place.
    EXPECT_EQ(db.Quests().GetCount(), 1u);
}
