// The demo zones' scripts played through the game flow as a campaign meets
// them: a zone left and entered again is restored from its save and its
// scripts start again, and the warden's camp offers its talks by what the
// party has done.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "client/world_client.h"
#include "net/player_link.h"
#include "rpg/quest_database.h"
#include "server/world_server_scripts.h"
#include "support/flow_play.h"
#include "world/game_state_vars.h"
#include "world/zone_list.h"

namespace {

class ZoneScriptPlayTest : public testing_support::FlowPlayTest {
protected:
    ZoneScriptPlayTest() : FlowPlayTest("dm_zone_script_play") {}

    // A new game whose console lines the test reads.
    bool NewGame() {
        if (!PlayNewGameIntoItsZone()) return false;
        m_server.Server().SetConsole([this](const std::string& text) { m_console += text + "\n"; });
        return true;
    }
    // The party travels to a zone's entrance as the quest log sends it, and
    // plays until its hero stands there.
    bool Travel(const std::string& zone, int32_t entrance) {
        m_player->Client().GetPlayerClient()->SendZoneChange(zone, entrance);
        for (int frame = 0; frame < 60; ++frame) {
            Frame();
            if (frame > 2 && m_server.GetZoneName() == zone && (Hero() || zone == "HollowmereEdge")) return true;
        }
        return false;
    }
    void Run(const std::string& text) {
        std::string message;
        ASSERT_TRUE(m_server.Server().GetScripts().RunWorldScriptText("WorldScript( " + text + " )", true, &message))
            << message;
    }
    size_t Told(const std::string& line) const {
        size_t count = 0;
        for (size_t at = m_console.find(line); at != std::string::npos; at = m_console.find(line, at + 1)) ++count;
        return count;
    }
    float Var(const std::string& name) { return Player()->GetPartyVariable(name); }
    void SetVar(const std::string& name, float value) { Player()->GetParty().Vars().SetVar(name, value); }

    std::string m_console;
};

// What happens once in a zone is told once a game. The party comes back to
// the zone twice; each time its save is loaded and its scripts start again.
TEST_F(ZoneScriptPlayTest, AZonesOneTimeEventsAreToldOnceAlsoAfterThePartyComesBack) {
    const struct {
        const char* zone;
        int32_t entrance;
        const char* deed;
        const char* told;
    } cases[] = {
        {"gz1g", 0, "SwitchLeverState( GetObjectByName( \"Sluice lever\" ), 1 )", "The flood gate opens."},
        {"gz1g", 0, "InflictDamage( GetObject( 102 ), 10000 )", "The raiders' hound falls."},
        {"Reedmarsh", 0, "SwitchLeverState( GetObjectByName( \"Weir lever\" ), 1 )", "The weir opens and the pool sinks."},
        {"Reedmarsh", 0, "InflictDamage( GetObject( 200 ), 10000 )", "A raider hound lies dead in the reeds."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.told);
        ASSERT_TRUE(NewGame());
        if (m_server.GetZoneName() != c.zone) {
            ASSERT_TRUE(Travel(c.zone, c.entrance));
        }
        Run(c.deed);
        for (int frame = 0; frame < 10; ++frame) Frame();
        ASSERT_EQ(Told(c.told), 1u) << m_console;
        for (int back = 0; back < 2; ++back) {
            ASSERT_TRUE(Travel("FenBriefing", 0));
            ASSERT_TRUE(Travel(c.zone, c.entrance));
            for (int frame = 0; frame < 10; ++frame) Frame();
        }
        EXPECT_EQ(Told(c.told), 1u) << m_console;
        m_console.clear();
        m_flow->RequestMainMenu();
        Frame();
    }
}

// The warden offers his hunt while it is to be done. A party that drove
// the hounds out before it heard him hears his thanks instead, which tell
// the hunt as done and hand out no quest; a party that heard him is not
// thanked again.
TEST_F(ZoneScriptPlayTest, TheWardenOffersTheHuntOnlyWhileItIsToDo) {
    const struct {
        float hunt;   // the hunt as the party comes to the camp
        float heard;  // the warden's hunt talk as the party comes
        float offered, thanks;
    } cases[] = {
        {0.0f, 1.0f, 1.0f, 0.0f},  // the warden's camp first
        {1.0f, 1.0f, 1.0f, 0.0f},  // Reedmarsh handed the hunt, not done yet
        {2.0f, 1.0f, 2.0f, 1.0f},  // the hounds driven out first
        {2.0f, 2.0f, 2.0f, 0.0f},  // heard, then done
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.hunt) + " " + std::to_string(c.heard));
        ASSERT_TRUE(NewGame());
        ASSERT_EQ(Var("b.warden.b_warden_hounds"), 1.0f) << "Fenbridge makes the warden's talks known";
        SetVar("q.Reedmarsh.q_hounds", c.hunt);
        SetVar("b.warden.b_warden_hounds", c.heard);
        ASSERT_TRUE(Travel("FenBriefing", 0));
        for (int frame = 0; frame < 5; ++frame) Frame();
        EXPECT_EQ(Var("b.warden.b_warden_hounds"), c.offered);
        EXPECT_EQ(Var("b.warden.b_warden_thanks"), c.thanks);
        // Coming back through Fenbridge leaves it so.
        ASSERT_TRUE(Travel("gz1g", 2));
        ASSERT_TRUE(Travel("FenBriefing", 0));
        EXPECT_EQ(Var("b.warden.b_warden_hounds"), c.offered);
        EXPECT_EQ(Var("b.warden.b_warden_thanks"), c.thanks);
        m_flow->RequestMainMenu();
        Frame();
    }
    // The thanks reward as the hunt talk does and tell the hunt as done.
    const CBriefingRecord* thanks = GetQuestDatabase().FindBriefing("b_warden_thanks");
    const CBriefingRecord* hunt = GetQuestDatabase().FindBriefing("b_warden_hounds");
    ASSERT_NE(thanks, nullptr);
    ASSERT_NE(hunt, nullptr);
    EXPECT_TRUE(thanks->giveQuests.empty());
    EXPECT_EQ(thanks->completeQuests, std::vector<std::string>{"q.Reedmarsh.q_hounds"});
    EXPECT_EQ(thanks->exp, hunt->exp);
    EXPECT_EQ(thanks->money, hunt->money);
    EXPECT_EQ(thanks->giveItems, hunt->giveItems);
    EXPECT_EQ(thanks->completeZones, hunt->completeZones);
}

// The way in chosen on the global map's quest log is where the party
// arrives: each of Fenbridge's entrances places the party in its own deploy
// area, also when Fenbridge was left by another way before and is entered
// from its save.
TEST_F(ZoneScriptPlayTest, TheWayInChosenIsWhereThePartyArrives) {
    ASSERT_TRUE(NewGame());
    const SZoneRecord* fenbridge = g_ZoneList.FindZone("gz1g");
    ASSERT_NE(fenbridge, nullptr);
    const struct {
        const char* from;
        int32_t entrance;
    } ways[] = {{"HollowmereEdge", 1}, {"HollowmereEdge", 0}, {"FenBriefing", 2}, {"Reedmarsh", 0}, {"FenBriefing", 1}};
    for (const auto& way : ways) {
        SCOPED_TRACE(std::string(way.from) + " to entrance " + std::to_string(way.entrance));
        ASSERT_TRUE(Travel(way.from, 0));
        ASSERT_TRUE(Travel("gz1g", way.entrance));
        const float* area = fenbridge->exits[static_cast<size_t>(way.entrance)].deployArea;
        const CVector at = Hero()->Position();
        EXPECT_TRUE(at.x >= area[0] - 2.0f && at.x <= area[2] + 2.0f && at.y >= area[1] - 2.0f && at.y <= area[3] + 2.0f)
            << "the hero stands at " << at.x << ", " << at.y;
    }
}

} // namespace
