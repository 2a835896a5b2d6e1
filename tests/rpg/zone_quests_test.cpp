/*
 * Checks how AddZoneQuests turns one zone's settings into a quest record and briefing records in
 * CQuestDatabase. FakeSource stands in for the zone's registry with plain maps keyed by section
 * and key, and Zone fills it with one quest and three briefings whose names the test picks. Names
 * decide what gets added: a name already in the database keeps its first record, both across zones
 * and between two sections of one zone. The quest place parser is also tested on its own.
 */
#include "rpg/zone_quests.h"

#include <gtest/gtest.h>

#include <map>

#include "rpg/quest_database.h"

namespace {

// A registry view over plain maps.
class FakeSource : public ZoneQuestSource {
public:
    std::map<std::pair<std::string, std::string>, std::string> strings;
    std::map<std::pair<std::string, std::string>, float> numbers;
    std::map<std::pair<std::string, std::string>, std::vector<std::string>> arrays;

    std::string GetString(const char* s, const char* k) const override {
        const auto it = strings.find({s, k});
        return it == strings.end() ? "" : it->second;
    }
    float GetFloat(const char* s, const char* k) const override {
        const auto it = numbers.find({s, k});
        return it == numbers.end() ? 0.0f : it->second;
    }
    // Converts by truncation, so the zone index of 4.9 set in Zone is read as 4.
    int32_t GetInt(const char* s, const char* k) const override { return static_cast<int32_t>(GetFloat(s, k)); }
    // A key without an array falls back to its single string as a list of one. Zone relies on this
    // for "give quests", which it stores as a plain string. With neither present the list is
    // empty.
    std::vector<std::string> GetStringArray(const char* s, const char* k) const override {
        const auto it = arrays.find({s, k});
        if (it != arrays.end()) return it->second;
        const auto one = strings.find({s, k});
        return one == strings.end() ? std::vector<std::string>{} : std::vector<std::string>{one->second};
    }
};

FakeSource Zone(const std::string& quest, const std::string& receive, const std::string& reject,
                const std::string& complete) {
    FakeSource z;
    z.strings[{"quest", "name"}] = quest;
    z.numbers[{"quest", "exp"}] = 100.0f;
    z.numbers[{"quest", "money"}] = 25.0f;
    z.numbers[{"quest", "zone index"}] = 4.9f;
    z.numbers[{"quest", "order"}] = 7.0f;
    // Mixes good and malformed entries: the second and third do not have exactly two fields and
    // must be skipped without losing the entries after them.
    z.arrays[{"quest", "questplaces"}] = {"{10;20}", "{1;2;3}", "{5}", "{{ 3.5 ; -4 }}", "{x;7}"};
    z.strings[{"briefing receive", "name"}] = receive;
    z.numbers[{"briefing receive", "exp"}] = 5.0f;
    // The empty name in the middle must be dropped, leaving two items to give.
    z.arrays[{"briefing receive", "give items"}] = {"key", "", "map"};
    z.strings[{"briefing receive", "give quests"}] = "q.main." + quest;
    z.strings[{"briefing reject", "name"}] = reject;
    z.strings[{"briefing complete", "name"}] = complete;
    z.numbers[{"briefing complete", "money"}] = 50.0f;
    return z;
}

} // namespace

TEST(ZoneQuests, QuestPlaceEntries) {
    struct Case {
        const char* entry;
        bool ok;
        float x, y;
    };
    // An entry needs exactly two fields around one semicolon; braces and spaces are ignored. A
    // field is read as far as it looks like a decimal number, so "12abc" gives 12, "0x10" gives 0,
    // and text or nothing gives 0. That is why a lone ";" is a valid place at 0, 0.
    const Case cases[] = {
        {"{10;20}", true, 10.0f, 20.0f},
        {"{1;2;3}", false, 0, 0},
        {"{5}", false, 0, 0},
        {"{{ 3.5 ; -4 }}", true, 3.5f, -4.0f},
        {"{x;7}", true, 0.0f, 7.0f},
        {"{12abc;0x10}", true, 12.0f, 0.0f},
        {";", true, 0.0f, 0.0f},
        {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        float x = -1, y = -1;
        EXPECT_EQ(ParseQuestPlace(c.entry, x, y), c.ok) << c.entry;
        // The outputs are compared for accepted entries alone; what a rejected one leaves in them
        // is not part of the contract.
        if (c.ok) {
            EXPECT_EQ(x, c.x) << c.entry;
            EXPECT_EQ(y, c.y) << c.entry;
        }
    }
}

TEST(ZoneQuests, AddsQuestAndBriefings) {
    CQuestDatabase db;
    AddZoneQuests(db, Zone("rescue", "r_receive", "r_reject", "r_complete"));
    const CQuestRecord* q = db.FindQuest("rescue");
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->exp, 100.0f);
    EXPECT_EQ(q->money, 25.0f);
    EXPECT_EQ(q->zoneIndex, 4);
    EXPECT_EQ(q->order, 7);
    // Places are stored flat as x, y, x, y, so the three accepted entries out of five make six
    // floats.
    EXPECT_EQ(q->places, (std::vector<float>{10.0f, 20.0f, 3.5f, -4.0f, 0.0f, 7.0f}));
    EXPECT_EQ(q->auxValue, 0u);
    EXPECT_EQ(q->auxText, "");
    const CBriefingRecord* receive = db.FindBriefing("r_receive");
    ASSERT_NE(receive, nullptr);
    EXPECT_EQ(receive->giveItems, (std::vector<std::string>{"key", "map"}));
    EXPECT_EQ(receive->giveQuests, (std::vector<std::string>{"q.main.rescue"}));
    // The reject section has no lists of its own: nothing carries over from receive.
    ASSERT_NE(db.FindBriefing("r_reject"), nullptr);
    EXPECT_TRUE(db.FindBriefing("r_reject")->giveItems.empty());
    EXPECT_EQ(db.FindBriefing("r_reject")->exp, 0.0f);
    EXPECT_EQ(db.FindBriefing("r_complete")->money, 50.0f);
}

TEST(ZoneQuests, ExistingNamesStayAndNewBriefingsAreAdded) {
    CQuestDatabase db;
    AddZoneQuests(db, Zone("rescue", "a", "b", "c"));
    // The second zone repeats the quest and briefing "a" with other values and brings one new
    // name, "d", used by two sections. Starting from a, b and c, the database must end with four
    // briefings.
    FakeSource again = Zone("rescue", "a", "d", "d");
    again.numbers[{"quest", "exp"}] = 1.0f;
    again.numbers[{"briefing receive", "exp"}] = 99.0f;
    again.numbers[{"briefing reject", "exp"}] = 3.0f;
    again.numbers[{"briefing complete", "exp"}] = 4.0f;
    AddZoneQuests(db, again);
    EXPECT_EQ(db.Quests().GetCount(), 1u);
    EXPECT_EQ(db.FindQuest("rescue")->exp, 100.0f);
    EXPECT_EQ(db.FindBriefing("a")->exp, 5.0f);
    // Two sections with one new name: one record, from the first of them.
    EXPECT_EQ(db.Briefings().GetCount(), 4u);
    // The reject section is handled before the complete section, so its 3 wins over the later 4.
    EXPECT_EQ(db.FindBriefing("d")->exp, 3.0f);
}

TEST(ZoneQuests, NamelessSectionsAndManyZones) {
    CQuestDatabase db;
    FakeSource empty;
    AddZoneQuests(db, empty);
    // A source without any values still adds a quest, under the empty name.
    EXPECT_EQ(db.Quests().GetCount(), 1u);
    EXPECT_EQ(db.Briefings().GetCount(), 1u);  // one record with an empty name, the first time
    EXPECT_NE(db.FindBriefing(""), nullptr);
    for (int i = 0; i < 50; ++i) {
        const std::string n = std::to_string(i);
        AddZoneQuests(db, Zone("q" + n, "r" + n, "j" + n, "c" + n));
        // Looks up all the earlier zones again after each addition, so a lookup that breaks when
        // the tables grow is caught at the zone that caused it.
        for (int k = 0; k <= i; ++k) {
            const std::string m = std::to_string(k);
            ASSERT_NE(db.FindQuest("q" + m), nullptr);
            ASSERT_NE(db.FindBriefing("c" + m), nullptr);
        }
    }
    // Lookup is case-sensitive: "q1" exists, "Q1" does not.
    EXPECT_EQ(db.FindQuest("Q1"), nullptr);
    EXPECT_EQ(db.Quests().GetCount(), 51u);
}
