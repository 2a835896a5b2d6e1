// A zone's own quest played through the program's services: a new game's
// zone entry adds the quest of the zone's quest file, the hero walks round
// the old toll hut into the yard behind it, the quest pays its reward and
// the birds rise; the battle display reads the quest as the client holds it;
// the quest log of a new game has Fenbridge's quests to show.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/access_host.h"
#include "app/battle_world_service.h"
#include "app/camera_service.h"
#include "client/world_client.h"
#include "net/player_link.h"
#include "core/text_manager.h"
#include "support/flow_play.h"
#include "world/game_state_vars.h"
#include "world/world_effects.h"

namespace {

constexpr const char* kQuestVariable = "q.gz1g.q_tollhut";

class ZoneQuestPlayTest : public testing_support::FlowPlayTest {
protected:
    ZoneQuestPlayTest() : FlowPlayTest("dm_zone_quest_play") {}
};

TEST_F(ZoneQuestPlayTest, TheTollHutQuestOfFenbridgesQuestFileIsPlayedToItsReward) {
    ASSERT_EQ(GetQuestDatabase().FindQuest("q_tollhut"), nullptr) << "the quest comes with its zone";
    ASSERT_TRUE(PlayNewGameIntoItsZone()) << "the new game's party stands in its zone";
    EXPECT_EQ(m_server.GetZoneName(), "gz1g");
    const CQuestRecord* quest = GetQuestDatabase().FindQuest("q_tollhut");
    ASSERT_NE(quest, nullptr) << "entering the zone added its quest";
    // The zone hands its quest to the party as it starts it: taken, its task open.
    EXPECT_EQ(Player()->GetPartyVariable(kQuestVariable), 1.0f);
    EXPECT_EQ(Player()->GetPartyVariable("q.gz1g.q_tollhut.1"), 1.0f);

    CUnitServer& hero = *dynamic_cast<CUnitServer*>(Hero()->GetUnitSpecific());
    CUnitStats rewarded = hero.Stats();
    rewarded.AddExperience(quest->exp);
    // Round the hut into the yard behind it.
    ASSERT_TRUE(m_player->OrderPartyMove(25.0f, 36.0f));
    int frame = 0;
    for (; frame < 600 && Player()->GetPartyVariable(kQuestVariable) != 2.0f; ++frame) {
        Frame();
        const CVector at = Hero()->Position();
        EXPECT_FALSE(at.x > 22.5f && at.x < 27.5f && at.y > 28.25f && at.y < 31.75f)
            << "the hero stood in the hut at " << at.x << ", " << at.y;
    }
    ASSERT_EQ(Player()->GetPartyVariable(kQuestVariable), 2.0f) << "not done in " << frame << " frames";
    EXPECT_EQ(Player()->GetPartyVariable("q.gz1g.q_tollhut.1"), 2.0f) << "the yard was reached";
    EXPECT_LT(std::hypot(Hero()->Position().x - 25.0f, Hero()->Position().y - 36.0f), 2.6f);
    EXPECT_FLOAT_EQ(hero.Stats().GetFreeExperience(), rewarded.GetFreeExperience());

    // The quest's end sends the birds up: they fly from a clear place to the
    // party's hero on the client.
    for (int more = 0; more < 20 && !m_player->Client().GetBirds(); ++more) Frame();
    const CEffectMoshka* birds = m_player->Client().GetBirds();
    ASSERT_NE(birds, nullptr) << "no birds rose";
    EXPECT_EQ(birds->GetCarrier(), Hero()->GetKey());
    ASSERT_NE(birds->GetBird(), nullptr);
    EXPECT_EQ(birds->GetBird()->GetModelName(), "unmobi");
}

// The battle display weighs a quest's task notes against the party as the
// client holds it. The world server of the same process runs on ahead of
// the client's handling of the notes by a step or more (how far depends on
// the frame times, and after a load in mid-play it is another step than in
// a game played straight through): a task's last note, read against the
// server's party, met the quest already done or not yet, so the message log
// of two such games differed.
TEST_F(ZoneQuestPlayTest, TheBattleDisplayReadsTheQuestAsTheClientHoldsIt) {
    CAccessHost access(*m_flow, *m_player, m_data);
    access.Install();
    CCameraService camera(*m_player);
    CBattleWorldService display(*m_flow, *m_player, camera);
    ASSERT_TRUE(PlayNewGameIntoItsZone());
    Frame();
    EXPECT_EQ(display.GetVar(kQuestVariable), 1.0f) << "the zone's quest reached the client as taken";

    ASSERT_TRUE(m_player->OrderPartyMove(25.0f, 36.0f));
    int frame = 0;
    for (; frame < 600 && Player()->GetPartyVariable(kQuestVariable) != 2.0f; ++frame) {
        m_flow->Execute();
        m_server.Process();
        if (Player()->GetPartyVariable(kQuestVariable) == 2.0f) break;
        m_player->Segment();
    }
    ASSERT_EQ(Player()->GetPartyVariable(kQuestVariable), 2.0f) << "not done in " << frame << " frames";
    // The server has completed the quest; the client has not taken in the step.
    EXPECT_EQ(display.GetVar(kQuestVariable), 1.0f);
    m_player->Segment();
    EXPECT_EQ(display.GetVar(kQuestVariable), 2.0f);
    EXPECT_EQ(display.GetVar("q.gz1g.q_tollhut.1"), 2.0f);
}

// A new game gives the player goals to read: the quest log of the zone the
// party stands in lists the quests whose variables are "q." + zone + "." +
// quest, and shows each task whose variable "q." + zone + "." + quest +
// "." + task is set. Fenbridge hands the party both its quests, each with a
// task open whose text the quest's text holds.
TEST_F(ZoneQuestPlayTest, ANewGamesQuestLogListsFenbridgesQuestsWithAnOpenTaskEach) {
    ASSERT_TRUE(PlayNewGameIntoItsZone());
    Frame();
    const std::string zone = m_server.GetZoneName();
    // The quests the log lists: three-part names under the zone's prefix.
    CGameStateVars listed;
    Player()->GetParty().Vars().SelectByPrefix("q." + zone + ".", listed);
    std::vector<std::string> quests;
    listed.ForEach([&](const std::string& name, float value) {
        if (value != 0.0f && std::count(name.begin(), name.end(), '.') == 2) quests.push_back(name.substr(name.rfind('.') + 1));
    });
    std::sort(quests.begin(), quests.end());
    EXPECT_EQ(quests, (std::vector<std::string>{"q_sluice", "q_tollhut"}));
    for (const std::string& quest : quests) {
        SCOPED_TRACE(quest);
        // Each has its text, and a task with its text and its variable open.
        CTextManager& texts = m_data.Texts();
        ASSERT_TRUE(texts.Open("quest " + quest));
        std::string line;
        std::vector<std::string> tasks;
        while (texts.ReadLine(line, true))
            if (line.rfind("#subobj ", 0) == 0) tasks.push_back(line.substr(8));
        texts.Close();
        ASSERT_FALSE(tasks.empty());
        EXPECT_EQ(Player()->GetPartyVariable("q." + zone + "." + quest + "." + tasks.front()), 1.0f);
    }
}

// The warden's hunt is the party's to do. A new game's party crosses the
// causeway into Reedmarsh and stands where it arrives while the marsh goes on
// for half a minute. A hound's task is done only once that hound lies dead
// within a fight's reach of a hero: the hound that comes at the party falls
// to it, and no other hand brings one down far from the party (the reed
// cutters once ran the ranging hound down on their walk to the pool, its task
// done with the party a hundred paces off).
TEST_F(ZoneQuestPlayTest, ReedmarshsHoundsFallOnlyToTheParty) {
    ASSERT_TRUE(PlayNewGameIntoItsZone());
    m_player->Client().GetPlayerClient()->SendZoneChange("Reedmarsh", 0);
    for (int frame = 0; frame < 60 && (m_server.GetZoneName() != "Reedmarsh" || !Hero()); ++frame) Frame();
    ASSERT_EQ(m_server.GetZoneName(), "Reedmarsh");
    ASSERT_NE(Hero(), nullptr);
    const struct {
        int32_t key;
        const char* task;
    } hounds[] = {{200, "q.Reedmarsh.q_hounds.1"}, {201, "q.Reedmarsh.q_hounds.2"}};
    // How far the nearest hero stood when each hound fell (-1: standing).
    float reach[] = {-1.0f, -1.0f};
    for (int frame = 0; frame < 600; ++frame) {
        Frame();
        for (size_t i = 0; i < 2; ++i) {
            auto* hound = dynamic_cast<CUnit*>(m_server.Server().GetObjectByKey(hounds[i].key));
            ASSERT_NE(hound, nullptr);
            if (reach[i] < 0.0f && hound->IsDead()) {
                reach[i] = 1e9f;
                for (CUnit* hero : Player()->GetUnits())
                    reach[i] = std::min(reach[i], std::hypot(hero->Position().x - hound->Position().x,
                                                             hero->Position().y - hound->Position().y));
            }
            if (Player()->GetPartyVariable(hounds[i].task) == 2.0f) {
                ASSERT_GE(reach[i], 0.0f) << hounds[i].key << "'s task done with the hound standing";
                ASSERT_LT(reach[i], 5.0f) << hounds[i].key << " fell " << reach[i] << " paces from the party, at frame "
                                          << frame;
            }
        }
    }
}

} // namespace
