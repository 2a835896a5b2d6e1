/*
 * Checks the quest and briefing tables through a round trip, loading of duplicate names and
 * additions at run time. Sample fills the record lists, WriteImage turns them into bytes and
 * ReadBackQuests loads those into a new database whose names can then be looked up. The two ways
 * of adding a record differ: duplicates in an image all load and the later one is found, while
 * AddBriefing refuses a name it already has.
 */
#include "rpg/quest_database.h"

#include <gtest/gtest.h>

#include "core/tag_archive.h"
#include "rpg/database_file.h"

namespace {

// Pushes records without rebuilding an index, so the tests look names up in a copy that was
// written and read back. The briefing's lists hold two, one and no entries, to cover each length
// on the way through.
CQuestDatabase Sample() {
    CQuestDatabase db;
    CQuestRecord q;
    q.name = "rescue";
    q.exp = 150.5f;
    q.auxValue = 0xA5A5A5A5;
    q.money = 20.0f;
    q.zoneIndex = 3;
    q.order = -1;  // the screens compare it unsigned: kept as stored
    q.places = {1.0f, 2.0f, 3.5f, 4.5f};
    q.auxText = "aux";
    db.Quests().Records().push_back(q);
    CBriefingRecord b;
    b.name = "rescue_receive";
    b.exp = 10.0f;
    b.money = 5.75f;
    b.giveItems = {"key", "map"};
    b.removeItems = {"letter"};
    b.giveQuests = {"q.main.rescue"};
    b.completeQuests = {};
    b.availableZones = {"z.Mire"};
    b.completeZones = {"z.Keep", "z.Town"};
    b.auxText = "text";
    b.auxValue = 9;
    db.Briefings().Records().push_back(b);
    return db;
}

CQuestDatabase ReadBackQuests(const std::vector<uint8_t>& image) {
    CQuestDatabase db;
    db.ReadImage(image.data(), image.size());
    return db;
}

} // namespace

TEST(QuestDatabase, BothTablesRoundTrip) {
    CQuestDatabase db = Sample();
    const auto image = db.WriteImage();
    CQuestDatabase back = ReadBackQuests(image);
    const CQuestRecord* q = back.FindQuest("rescue");
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->exp, 150.5f);
    EXPECT_EQ(q->auxValue, 0xA5A5A5A5u);
    EXPECT_EQ(q->money, 20.0f);
    EXPECT_EQ(q->zoneIndex, 3);
    // The stored -1 must come back with all 32 bits set, which makes it the largest value when
    // compared unsigned.
    EXPECT_EQ(static_cast<uint32_t>(q->order), 0xFFFFFFFFu);
    EXPECT_EQ(q->places, (std::vector<float>{1.0f, 2.0f, 3.5f, 4.5f}));
    EXPECT_EQ(q->auxText, "aux");
    const CBriefingRecord* b = back.FindBriefing("rescue_receive");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->money, 5.75f);
    EXPECT_EQ(b->giveItems, (std::vector<std::string>{"key", "map"}));
    EXPECT_EQ(b->removeItems, (std::vector<std::string>{"letter"}));
    EXPECT_EQ(b->giveQuests, (std::vector<std::string>{"q.main.rescue"}));
    EXPECT_TRUE(b->completeQuests.empty());
    EXPECT_EQ(b->availableZones, (std::vector<std::string>{"z.Mire"}));
    EXPECT_EQ(b->completeZones, (std::vector<std::string>{"z.Keep", "z.Town"}));
    EXPECT_EQ(b->auxText, "text");
    EXPECT_EQ(b->auxValue, 9u);
    EXPECT_EQ(back.WriteImage(), image);
    // Quest names are matched with their case.
    EXPECT_EQ(back.FindQuest("Rescue"), nullptr);
}

TEST(QuestDatabase, LaterDuplicateTakesTheIndexOnLoad) {
    CQuestDatabase db = Sample();
    CQuestRecord again = db.Quests().Records()[0];
    again.exp = 1.0f;
    db.Quests().Records().push_back(again);
    CQuestDatabase back = ReadBackQuests(db.WriteImage());
    ASSERT_EQ(back.Quests().GetCount(), 2u);
    // Both records stay in the list, and the name leads to position 1.
    EXPECT_EQ(back.FindQuest("rescue"), back.Quests().GetAt(1));
}

TEST(QuestDatabase, AdditionsKeepEarlierNamesAndNeverReplace) {
    // Reading the sample back gives an index that already knows its names before anything is
    // added.
    CQuestDatabase db = ReadBackQuests(Sample().WriteImage());
    EXPECT_FALSE(db.AddBriefing(nullptr));
    CBriefingRecord same;
    same.name = "rescue_receive";
    same.exp = 999.0f;
    // The refusal must leave the stored briefing alone: its exp stays 10, not 999.
    EXPECT_FALSE(db.AddBriefing(&same));
    EXPECT_EQ(db.FindBriefing("rescue_receive")->exp, 10.0f);
    // Fifty additions make both tables grow, and the old names must still lead to their own
    // records afterwards. The locals b and q end with each pass, so the lookups below also need
    // the database to have taken copies.
    for (int i = 0; i < 50; ++i) {
        CBriefingRecord b;
        b.name = "b" + std::to_string(i);
        b.exp = static_cast<float>(i);
        ASSERT_TRUE(db.AddBriefing(&b));
        CQuestRecord q;
        q.name = "q" + std::to_string(i);
        q.order = i;
        ASSERT_TRUE(db.AddQuest(&q));
    }
    EXPECT_EQ(db.FindBriefing("rescue_receive")->exp, 10.0f);
    EXPECT_EQ(db.FindQuest("rescue")->exp, 150.5f);
    for (int i = 0; i < 50; ++i) {
        ASSERT_NE(db.FindBriefing("b" + std::to_string(i)), nullptr);
        EXPECT_EQ(db.FindBriefing("b" + std::to_string(i))->exp, static_cast<float>(i));
        EXPECT_EQ(db.FindQuest("q" + std::to_string(i))->order, i);
    }
    // One briefing from the sample and fifty added make 51; the null and the duplicate left
    // nothing behind.
    EXPECT_EQ(db.Briefings().GetCount(), 51u);
}
