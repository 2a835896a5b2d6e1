#pragma once
// A fixture that plays the game through the program's own services without a
// window: a copy of the demo data as the work folder, the databases and zone
// list loaded from it, the world server, the local player's client world and
// the game flow, stepped one frame at a time. Settings and makers it changes
// are put back when it ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "app/game_data_service.h"
#include "app/game_flow_service.h"
#include "app/game_settings.h"
#include "app/world_client_service.h"
#include "app/world_server_service.h"
#include "party/campaign.h"
#include "party/player.h"
#include "rpg/quest_database.h"
#include "support/temp_dir.h"
#include "units/unit.h"
#include "units/unit_server.h"
#include "world/object3d_figures.h"
#include "world/server_specific_manager.h"
#include "world/world_settings.h"
#include "world/zone_list.h"

namespace testing_support {

class FlowPlayTest : public testing::Test {
protected:
    explicit FlowPlayTest(const std::string& folder)
        : m_work(TestTempDir() / folder), m_settings(g_GameSettings), m_world(WorldSettings()) {
        namespace fs = std::filesystem;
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
    ~FlowPlayTest() override {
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
        std::filesystem::remove_all(m_work, ec);
    }
    // One frame of the program: the flow's request, a server step, the
    // client world's segment.
    void Frame() {
        m_flow->Execute();
        m_server.Process();
        m_player->Segment();
    }
    // A new game asked for as the main menu asks for it, played until its
    // party stands in the zone; false when the client world cannot be made
    // or no hero arrives within 20 frames.
    bool PlayNewGameIntoItsZone() {
        if (!m_player->Create()) return false;
        m_flow->SetLocalPlayer(m_player.get());
        m_flow->SetTexts(&m_data.Texts());
        m_flow->RequestNewGame();
        for (int frame = 0; frame < 20 && !Hero(); ++frame) Frame();
        return Hero() != nullptr;
    }
    // The local player on the server, and its first unit.
    CPlayer* Player() { return m_server.Server().FindPlayer(0); }
    CUnit* Hero() {
        CPlayer* player = Player();
        return player && !player->GetUnits().empty() ? player->GetUnits().front() : nullptr;
    }

    std::filesystem::path m_work;
    CGameSettings m_settings;
    CWorldSettings m_world;
    CWorld::FigureManagerMaker m_previousFigures = nullptr;
    CServerSpecificManager::PartMaker m_previousPart = nullptr;
    CGameDataService m_data;
    CWorldServerService m_server;
    std::unique_ptr<CWorldClientService> m_player = std::make_unique<CWorldClientService>(m_server);
    std::unique_ptr<CGameFlowService> m_flow = std::make_unique<CGameFlowService>(m_server);
};

} // namespace testing_support
