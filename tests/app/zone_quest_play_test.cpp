// A zone's own quest played through the program's services: a new game's
// zone entry adds the quest of the zone's quest file, the hero walks round
// the old toll hut into the yard behind it, the quest pays its reward and
// the birds rise.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "app/game_data_service.h"
#include "app/game_flow_service.h"
#include "app/game_settings.h"
#include "app/world_client_service.h"
#include "app/world_server_service.h"
#include "client/world_client.h"
#include "party/campaign.h"
#include "party/player.h"
#include "rpg/quest_database.h"
#include "world/zone_list.h"
#include "support/temp_dir.h"
#include "units/unit.h"
#include "units/unit_server.h"
#include "world/object3d_figures.h"
#include "world/server_specific_manager.h"
#include "world/world_effects.h"
#include "world/world_settings.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kQuestVariable = "q.q_tollhut.q_tollhut";

class ZoneQuestPlayTest : public testing::Test {
protected:
    ZoneQuestPlayTest()
        : m_work(testing_support::TestTempDir() / "dm_zone_quest_play"), m_settings(g_GameSettings),
          m_world(WorldSettings()) {
        fs::remove_all(m_work);
        fs::copy(DM_DEMO_DATA_DIR, m_work, fs::copy_options::recursive);
        const std::string work = m_work.string() + "/";
        g_GameSettings.workPath = work;
        g_GameSettings.resourcesPath = work + "res/";
        WorldSettings().workPath = work;
        WorldSettings().resourcesPath = work + "res/";
        m_previousFigures = CWorld::SetFigureManagerMaker(MakeWorldFigureManager);
        m_previousPart = CServerSpecificManager::SetUnitPartMaker(&MakeUnitServerPart);
        for (const char* database : {"perks", "units", "spells", "items", "levers", "quests"})
            m_data.LoadDatabase(database, work + "res/");
        m_data.LoadZoneList(work + "res/");
    }
    ~ZoneQuestPlayTest() override {
        m_flow.reset();
        m_player.reset();
        m_server.Destroy();
        CServerSpecificManager::SetUnitPartMaker(m_previousPart);
        CWorld::SetFigureManagerMaker(m_previousFigures);
        GetCampaign().Clear();
        GetQuestDatabase().Clear();
        g_ZoneList = CZoneList();
        g_GameSettings = m_settings;
        WorldSettings() = m_world;
        std::error_code ec;
        fs::remove_all(m_work, ec);
    }
    // One frame of the program: the flow's request, a server step, the
    // client world's segment.
    void Frame() {
        m_flow->Execute();
        m_server.Process();
        m_player->Segment();
    }
    CPlayer* Player() { return m_server.Server().FindPlayer(0); }
    CUnit* Hero() {
        CPlayer* player = Player();
        return player && !player->GetUnits().empty() ? player->GetUnits().front() : nullptr;
    }

    fs::path m_work;
    CGameSettings m_settings;
    CWorldSettings m_world;
    CWorld::FigureManagerMaker m_previousFigures = nullptr;
    CServerSpecificManager::PartMaker m_previousPart = nullptr;
    CGameDataService m_data;
    CWorldServerService m_server;
    std::unique_ptr<CWorldClientService> m_player = std::make_unique<CWorldClientService>(m_server);
    std::unique_ptr<CGameFlowService> m_flow = std::make_unique<CGameFlowService>(m_server);
};

TEST_F(ZoneQuestPlayTest, TheTollHutQuestOfFenbridgesQuestFileIsPlayedToItsReward) {
    ASSERT_EQ(GetQuestDatabase().FindQuest("q_tollhut"), nullptr) << "the quest comes with its zone";
    ASSERT_TRUE(m_player->Create());
    m_flow->SetLocalPlayer(m_player.get());
    m_flow->SetTexts(&m_data.Texts());
    m_flow->RequestNewGame();
    for (int frame = 0; frame < 20 && !Hero(); ++frame) Frame();
    ASSERT_NE(Hero(), nullptr) << "the new game's party stands in its zone";
    EXPECT_EQ(m_server.GetZoneName(), "gz1g");
    const CQuestRecord* quest = GetQuestDatabase().FindQuest("q_tollhut");
    ASSERT_NE(quest, nullptr) << "entering the zone added its quest";
    EXPECT_EQ(Player()->GetPartyVariable(kQuestVariable), 0.0f);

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
    EXPECT_EQ(Player()->GetPartyVariable("q.q_tollhut.q_tollhut.1"), 2.0f) << "the yard was reached";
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

} // namespace
