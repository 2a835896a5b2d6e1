/*
 * Drives the quest log screen with keys and clicks over an in-memory world and checks exits, quest
 * order, details, scrolling and map places. The world's data is in place before the screen is
 * opened, because Init is given the zone name and looks the rest up through the world interface.
 * Results are then read from the screen's getters, from the actions the fake world recorded, or
 * from the command that reaches the base screen. Variable names carry the structure: q.marsh.bell
 * is a quest of a zone, and q.marsh.bell.tower an objective of that quest.
 */
#include "screens/quest_log_screen.h"

#include <gtest/gtest.h>

#include <map>
#include <typeinfo>

#include "platform/window_messages.h"
#include "screens/phrase_script.h"
#include "screens_test_support.h"
#include "ui/controls.h"

namespace {

using screens_test::ScreenRig;

// Lookups are answered from plain containers, while the two actions, advancing time and
// travelling, are only recorded so a test can compare the exact calls and arguments.
struct FakeLogWorld : IQuestLogWorld {
    VarList vars;
    std::map<std::string, SQuestLogZone> zones;
    std::map<std::string, SQuestLogQuest> quests;
    std::map<std::string, std::string> texts;
    std::vector<float> advanced;
    std::vector<std::pair<std::string, int32_t>> travels;

    // Matches come back in insertion order, so any sorting a test sees was done by the screen. A
    // prefix of q.marsh. yields both q.marsh.bell and q.marsh.bell.tower.
    VarList SelectVars(const std::string& prefix) override {
        VarList out;
        for (const auto& v : vars)
            if (v.first.rfind(prefix, 0) == 0) out.push_back(v);
        return out;
    }
    // An unknown name reads as 0, the same as a variable stored with 0.
    float GetVar(const std::string& name) override {
        for (const auto& v : vars)
            if (v.first == name) return v.second;
        return 0.0f;
    }
    bool FindZone(const std::string& name, SQuestLogZone& out) override {
        const auto it = zones.find(name);
        if (it == zones.end()) return false;
        out = it->second;
        return true;
    }
    bool FindQuest(const std::string& name, SQuestLogQuest& out) override {
        const auto it = quests.find(name);
        if (it == quests.end()) return false;
        out = it->second;
        return true;
    }
    // Unlike the two finders above, a miss here also overwrites out, with an empty string.
    bool GetText(const std::string& name, std::string& out) override {
        const auto it = texts.find(name);
        out = it == texts.end() ? std::string() : it->second;
        return it != texts.end();
    }
    // The brackets make looked-up strings recognisable: obj_completed turns up in the details as
    // <obj_completed>.
    std::string GetString(const std::string& key) override { return "<" + key + ">"; }
    void AdvanceGameTime(float hours) override { advanced.push_back(hours); }
    void Travel(const std::string& zone, int32_t exit) override { travels.emplace_back(zone, exit); }
};

struct LogRig : ScreenRig {
    FakeLogWorld world;
    CQuestLogScreen* log = nullptr;

    // The marsh is 4 by 2 cells, which the marker check below treats as a 128 x 64 map, so a cell
    // is 32 units wide. The far zone is a copy that differs only in its island.
    LogRig() {
        SQuestLogZone marsh;
        marsh.island = "isle";
        marsh.picture = "marshmap";
        marsh.width = 4;
        marsh.height = 2;
        marsh.exits = {{"none", 0, 0}, {"hill", 120, 32}, {"wood", 4, 32}, {"lake", 64, 60}};
        world.zones["marsh"] = marsh;
        SQuestLogZone far = marsh;
        far.island = "other";
        world.zones["far"] = far;
    }
    // Screens hold a reference to world, and world is destroyed before the base class's root, so
    // they have to be closed here while it still exists.
    ~LogRig() { root.CloseAllScreens(); }
    // Hides the base class's Open, hence the qualified call at the end. Init comes first so that
    // the screen has its zone and mode when it is opened.
    void Open(const std::string& zone, const CQuestLogScreen::TransitList& transit, bool transitMode, bool list) {
        log = new CQuestLogScreen(&root, services, world);
        log->Init(zone, transit, transitMode, list);
        ScreenRig::Open(log);
    }
};

TEST(QuestLogScreen, TransitSelectsTheQuickestListedExitAndTravels) {
    LogRig rig;
    rig.Open("marsh", {{1, 5.0f}, {3, 2.0f}}, true, false);
    // "none" is no exit; the exits keep their index in the zone record.
    ASSERT_EQ(rig.log->GetExits().size(), 3u);
    // Index counts from the zone record, so the first listed exit is 1 because "none" holds 0.
    EXPECT_EQ(rig.log->GetExits()[0].index, 1);
    EXPECT_TRUE(rig.log->GetExits()[0].available);
    EXPECT_FALSE(rig.log->GetExits()[1].available);  // not in the transit list
    // Exit 3 takes 2 hours against 5 for exit 1, and it stands at position 2 of the list once
    // "none" is dropped.
    EXPECT_EQ(rig.log->GetSelectedExit(), 2);
    // Marker of exit 1 at (120, 32) on a 128 x 64 map: x = (120 - 64) x 300 / 128 + 580.
    EXPECT_FLOAT_EQ(rig.log->GetExits()[0].markerX, 711.25f);
    EXPECT_FLOAT_EQ(rig.log->GetExits()[0].markerY, 190.0f);

    // An exit outside the list cannot be picked.
    const auto& wood = rig.log->GetHitRegions()[CQuestLogScreen::kFixedRegions + 1]->GetRect();
    // Exit regions follow the fixed ones in list order, so + 1 is the wood exit. Clicking its
    // centre rules out a near miss.
    rig.Click((wood.left + wood.right) / 2, (wood.top + wood.bottom) / 2);
    EXPECT_EQ(rig.log->GetSelectedExit(), 2);

    rig.Key(platform::VK_RETURN);
    EXPECT_EQ(rig.world.advanced, (std::vector<float>{2.0f}));
    // Travel gets the zone record's index 3, not the list position 2.
    EXPECT_EQ(rig.world.travels, (std::vector<std::pair<std::string, int32_t>>{{"marsh", 3}}));
    EXPECT_EQ(rig.log->GetTutorialKey(), "quest_global_map");
}

// Neither variable keeps the list open: the quest at 1 belongs to a zone on another island, and
// the marsh quest stands at 2.
TEST(QuestLogScreen, ZoneListWithoutTakenQuestsClosesAtOnce) {
    LogRig rig;
    rig.world.vars = {{"q.far.bell", 1.0f}, {"q.marsh.old", 2.0f}};
    rig.Open("marsh", {}, false, true);
    rig.root.Update();
    EXPECT_TRUE(rig.BaseGot("OnCommand 0"));
}

TEST(QuestLogScreen, QuestsSortAndDetailsShowRevealedObjectives) {
    LogRig rig;
    // The values select what is shown: gone at 0 is not listed, and names with a further part are
    // objectives rather than quests. Among objectives, 0 hides crypt, 1 shows door and 2 shows
    // tower as completed.
    rig.world.vars = {{"q.marsh.bell", 1.0f},      {"q.marsh.apple", 1.0f},     {"q.marsh.lost", 3.0f},
                      {"q.marsh.gone", 0.0f},      {"q.marsh.bell.tower", 2.0f}, {"q.marsh.bell.crypt", 0.0f},
                      {"q.marsh.bell.door", 1.0f}};
    rig.world.quests["bell"] = {100.0f, 0.0f, 1, {}};
    rig.world.quests["apple"] = {0.0f, 0.0f, 7, {}};
    rig.world.texts["quest bell"] = "The bell\n#subobj tower\nClimb\nUp the tower.\n#subobj crypt\nDig\nDown.\n"
                                    "#subobj door\nKnock\nTwice.\n#quest next\nx\n";
    rig.Open("marsh", {}, false, false);
    // No record first, then the larger order.
    EXPECT_EQ(rig.log->GetQuests(), (std::vector<std::string>{"lost", "apple", "bell"}));
    rig.Key(platform::VK_DOWN);
    rig.Key(platform::VK_DOWN);
    EXPECT_EQ(rig.log->GetSelectedQuest(), 2);
    const std::string& details = rig.log->GetDetails();
    EXPECT_NE(details.find("<obj_cost_exp> 100\n "), std::string::npos);
    EXPECT_NE(details.find("Climb " + ColourCode(116, 220, 1) + " <obj_completed>"), std::string::npos);
    EXPECT_EQ(details.find("Dig"), std::string::npos);
    EXPECT_NE(details.find("Twice."), std::string::npos);
    // The text of the following #quest block must not run into these details.
    EXPECT_EQ(details.find("x\n"), std::string::npos);

    // The next log of the run opens on the same quest.
    rig.Key(platform::VK_ESCAPE);
    rig.root.Update();
    rig.Open("marsh", {}, false, false);
    // This is a new screen object, so the selection is kept somewhere that outlives the screen.
    EXPECT_EQ(rig.log->GetSelectedQuest(), 2);
}

TEST(QuestLogScreen, OrdersCompareUnsignedAndTheListScrollsPastFiveRows) {
    LogRig rig;
    for (const char* quest : {"a", "b", "c", "d", "e", "f"}) rig.world.vars.push_back({"q.marsh." + std::string(quest), 1.0f});
    // An order with the top bit set is the largest, not a negative one.
    rig.world.quests["a"] = {0.0f, 0.0f, 1, {}};
    rig.world.quests["b"] = {0.0f, 0.0f, 0x80000000u, {}};
    rig.world.quests["c"] = {0.0f, 0.0f, 7, {}};
    rig.world.quests["d"] = {0.0f, 0.0f, 0xFFFFFFFFu, {}};
    rig.world.quests["e"] = {0.0f, 0.0f, 3, {}};
    rig.Open("marsh", {}, false, false);
    // The quest f has no record and leads; then come 0xFFFFFFFF, 0x80000000, 7, 3 and 1. A signed
    // comparison would move d and b to the end.
    EXPECT_EQ(rig.log->GetQuests(), (std::vector<std::string>{"f", "d", "b", "c", "e", "a"}));
    const CScrollBar* bar = nullptr;
    for (const auto& child : rig.log->GetChildren())
        if (!bar && typeid(*child) == typeid(CScrollBar)) bar = static_cast<const CScrollBar*>(child.get());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->GetRange(), 1) << "six quests, five rows";
}

// Only numbers after the ## line become places, taken two at a time: 10 20 and 30 40 form pairs,
// the 7 without a partner is dropped, and the earlier 1 2 3 gives nothing.
TEST(QuestLogScreen, QuestPlacesComeFromTheMapText) {
    LogRig rig;
    rig.world.vars = {{"q.marsh.bell", 1.0f}};
    rig.world.texts["map.txt"] = "#zone marsh\n#quest bell\n1 2 3\n## where\n10 20 30 40 7\n";
    rig.Open("marsh", {}, false, false);
    EXPECT_EQ(rig.log->GetPlaces(), (std::vector<std::pair<float, float>>{{10.0f, 20.0f}, {30.0f, 40.0f}}));
}

} // namespace
