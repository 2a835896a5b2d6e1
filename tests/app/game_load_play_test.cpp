// A saved game loaded from the main menu through the program's services: the
// party the loaded zone restores is the party the game was saved with, marks
// set in the zone after its entry and all, on the server and in the client.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "app/game_data_service.h"
#include "app/game_flow_service.h"
#include "app/game_settings.h"
#include "app/world_client_service.h"
#include "app/world_server_service.h"
#include "client/world_client.h"
#include "party/campaign.h"
#include "party/party.h"
#include "party/player.h"
#include "rpg/quest_database.h"
#include "support/temp_dir.h"
#include "units/unit.h"
#include "units/unit_server.h"
#include "world/object3d_figures.h"
#include "world/server_specific_manager.h"
#include "world/world_settings.h"
#include "world/zone_list.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kMark = "fenbridge.mark";

class GameLoadPlayTest : public testing::Test {
protected:
    GameLoadPlayTest()
        : m_work(testing_support::TestTempDir() / "dm_game_load_play"), m_settings(g_GameSettings),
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
        // The campaign in a save holds its stored parties as archive objects.
        m_data.RegisterArchiveClasses();
    }
    ~GameLoadPlayTest() override {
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
    bool HeroStands() {
        CPlayer* player = Player();
        return player && !player->GetUnits().empty();
    }
    float ClientMark() {
        CPlayer* local = m_player->Client().GetLocalPlayer();
        return local ? local->GetParty().Vars().GetVar(kMark) : -1.0f;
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

// The campaign keeps the party as it entered the zone; the mark set in the
// zone afterwards lives in the zone's players and goes into the save's zone.
// The load screen over the main menu holds the world paused when the load
// starts: the load must still take the local player's login before it
// restores the zone, or the login would replace the restored party by the
// campaign's, which never heard of the mark.
TEST_F(GameLoadPlayTest, AMarkSetInTheZoneAfterItsEntryIsKeptByAGameLoadedFromTheMainMenu) {
    ASSERT_TRUE(m_player->Create());
    m_flow->SetLocalPlayer(m_player.get());
    m_flow->SetTexts(&m_data.Texts());
    m_flow->RequestNewGame();
    for (int frame = 0; frame < 20 && !HeroStands(); ++frame) Frame();
    ASSERT_TRUE(HeroStands()) << "the new game's party stands in its zone";
    ASSERT_FALSE(m_server.RunWorldScript(std::string("WorldScript( GSSetVar( 0, \"") + kMark + "\", 1 ) )"));
    for (int frame = 0; frame < 5; ++frame) Frame();
    ASSERT_EQ(Player()->GetPartyVariable(kMark), 1.0f);
    ASSERT_EQ(ClientMark(), 1.0f);
    ASSERT_TRUE(m_flow->SaveGame("marked"));

    m_flow->RequestMainMenu();
    for (int frame = 0; frame < 5; ++frame) Frame();
    ASSERT_NE(Player(), nullptr) << "the main menu's scene has its player";
    EXPECT_EQ(Player()->GetPartyVariable(kMark), 0.0f);
    m_server.Server().SetPaused(true);  // the load screen over the menu
    m_flow->RequestLoadGame("marked");
    for (int frame = 0; frame < 10 && !HeroStands(); ++frame) Frame();
    ASSERT_TRUE(HeroStands()) << "the loaded party stands in its zone";
    for (int frame = 0; frame < 10; ++frame) Frame();
    EXPECT_EQ(m_server.GetZoneName(), "gz1g");
    EXPECT_EQ(Player()->GetPartyVariable(kMark), 1.0f) << "the server's party";
    EXPECT_EQ(ClientMark(), 1.0f) << "the client's party";
}

} // namespace
