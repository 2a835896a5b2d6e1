// What a multiplayer hero gains in a session stays with it: one run of the
// program goes from the main menu through hero management, creates a hero
// and hosts a game from the connection screen. In the map zone the hero
// walks away from where it arrived, then its party gains coins and turns to
// the exchange screen; with no deal open the screen hands the party back at
// once. The hero stands where it walked to,
// and the hero's party file, which the hero list reads when the player comes
// back, holds the coins.
// The session port is fixed: ctest runs one such test at a time
// (tests/app/CMakeLists.txt).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "app/game_program.h"
#include "app/interface_service.h"
#include "app/world_client_service.h"
#include "app/world_server_service.h"
#include "client/world_client.h"
#include "party/party.h"
#include "party/party_files.h"
#include "party/player.h"
#include "screens/briefing_screen.h"
#include "screens/connection_screen.h"
#include "screens/exchange_screen.h"
#include "screens/hero_management_screen.h"
#include "screens/main_menu.h"
#include "screens/party_panel.h"
#include "server/client_access.h"
#include "server/world_server.h"
#include "support/own_network.h"
#include "support/program_run.h"
#include "support/window_input.h"
#include "ui/interface3d.h"
#include "units/unit.h"

namespace fs = std::filesystem;

// A namespace of its own: the test folder's sources are compiled together.
namespace hero_file_play {

using testing_support::Click;
using testing_support::Post;

constexpr int kHeroFileFrames = 3000;
constexpr const char* kHero = "Wenna";
constexpr int32_t kGained = 15;

void ClickRegion(CGameProgram& p, const CWidget& widget, size_t region) {
    const platform::Rect r = widget.GetHitRegions()[region]->GetRect();
    Click(p, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// The party's hero in the run's client world.
const CUnit* Hero(CGameProgram& p) {
    const CParty* party = CClientAccess::GetParty();
    if (!party || party->Members().empty()) return nullptr;
    for (CMapObject* object : p.GetWorldClient()->Client().GetObjects())
        if (object->GetKey() == party->Members().front().unitId) return dynamic_cast<CUnit*>(object);
    return nullptr;
}

struct SHeroFilePlay {
    std::ofstream out;
    int step = 0;
    int at = 0;
    int32_t coins = 0;
    CVector arrived, walkedTo;

    void Say(const std::string& line) { out << line << std::endl; }
    void Next(int frame) {
        ++step;
        at = frame;
        Say("step " + std::to_string(step));
    }

    void Poll(CGameProgram& p, int frame) {
        CScreen* top = p.GetInterface()->Root().GetActiveScreen();
        if (frame < at + 5) return;
        switch (step) {
        case 0:
            if (auto* menu = dynamic_cast<CMainMenuScreen*>(top); menu && frame > 20) {
                ClickRegion(p, *menu, 5);  // multiplayer
                Next(frame);
            }
            return;
        case 1:
            if (auto* heroes = dynamic_cast<CHeroManagementScreen*>(top);
                heroes && heroes->GetMode() == CHeroManagementScreen::kModeList) {
                ClickRegion(p, *heroes, CHeroManagementScreen::kRegionNew);
                Next(frame);
            }
            return;
        case 2:
            if (auto* heroes = dynamic_cast<CHeroManagementScreen*>(top);
                heroes && heroes->GetMode() == CHeroManagementScreen::kModeCreation) {
                for (const char c : std::string(kHero))
                    Post(p, platform::WM_CHAR, static_cast<uint8_t>(c), platform::MakeKeyData(0, false, false));
                Next(frame);
            }
            return;
        case 3:
        case 4:
            // The name, then the first skills, are taken as they stand.
            if (auto* heroes = dynamic_cast<CHeroManagementScreen*>(top);
                heroes && (step == 3 || heroes->GetMode() == CHeroManagementScreen::kModeSkills)) {
                ClickRegion(p, *heroes, CHeroManagementScreen::kRegionOk);
                Next(frame);
            }
            return;
        case 5:
            if (auto* heroes = dynamic_cast<CHeroManagementScreen*>(top);
                heroes && heroes->GetMode() == CHeroManagementScreen::kModeList && heroes->GetSelectedHero() >= 0) {
                ClickRegion(p, *heroes, CHeroManagementScreen::kRegionOk);
                Next(frame);
            }
            return;
        case 6:
            if (auto* connection = dynamic_cast<CConnectionScreen*>(top)) {
                ClickRegion(p, *connection, CConnectionScreen::kConnectRegion);  // host
                Next(frame);
            }
            return;
        case 7: {
            // The map zone: the hero walks a few steps away from where it
            // arrived.
            const CUnit* hero = Hero(p);
            if (!dynamic_cast<CBriefingScreen*>(top) || !CClientAccess::GetParty() || !hero || frame < at + 60) return;
            CBriefingScreen* base = static_cast<CBriefingScreen*>(top);
            if (base->GetMode() != CBriefingScreen::kFree) return;
            arrived = hero->Position();
            Click(p, 400, 380);
            Next(frame);
            return;
        }
        case 8: {
            // Once it stands still: coins gained in the zone, and the
            // exchange screen, which takes the party out of the zone and
            // hands it back.
            const CUnit* hero = Hero(p);
            CPlayer* player = p.GetWorldServer()->Server().FindPlayer(0);
            CParty* party = player ? &player->GetParty() : nullptr;
            if (!hero || !party || frame < at + 150) return;
            walkedTo = hero->Position();
            const float walked = std::hypot(walkedTo.x - arrived.x, walkedTo.y - arrived.y);
            Say(walked > 2.0f ? "walked away" : "walked " + std::to_string(walked));
            coins = party->GetMoney() + kGained;
            party->SetMoney(coins);
            Say("coins " + std::to_string(coins));
            GamePartyPanelSession(nullptr).RequestMode(9);
            Next(frame);
            return;
        }
        case 9:
            if (dynamic_cast<CExchangeScreen*>(top)) Say("exchange screen");
            if (!dynamic_cast<CBriefingScreen*>(top) || frame < at + 60) return;
            if (const CUnit* hero = Hero(p)) {
                const float moved = std::hypot(hero->Position().x - walkedTo.x, hero->Position().y - walkedTo.y);
                Say(moved < 1.0f ? "stands where it stood" : "moved by " + std::to_string(moved));
            }
            Post(p, platform::WM_QUIT, 0, 0);
            Next(frame);
            return;
        default:
            return;
        }
    }
};

std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(HeroFilePlay, CoinsTheHeroGainedInASessionAreInItsFileAndItStandsWhereItWalked) {
    SCOPED_TRACE(testing_support::UseOwnNetwork() ? "in a network of its own" : "on the machine's network");
    const testing_support::SProgramRun run = testing_support::RunProgramOnDemoData(
        "dm_hero_file_play", {"--headless", "--seed", "5", "--frame-ms", "10", "--draw-every", "8", "--frames",
                              std::to_string(kHeroFileFrames)},
        [](CGameProgram& program, const fs::path& folder) {
            auto play = std::make_shared<SHeroFilePlay>();
            play->out.open(folder / "play.txt");
            for (int frame = 2; frame < kHeroFileFrames; ++frame)
                program.ScheduleAction(frame, [play, frame](CGameProgram& p) { play->Poll(p, frame); });
        });
    const std::string text = ReadText(run.folder / "play.txt");
    SCOPED_TRACE(text);
    ASSERT_TRUE(run.Succeeded()) << "the run ended with " << run.status;
    EXPECT_NE(text.find("walked away\n"), std::string::npos);
    EXPECT_NE(text.find("exchange screen\n"), std::string::npos);
    EXPECT_NE(text.find("stands where it stood\n"), std::string::npos);
    const size_t said = text.find("coins ");
    ASSERT_NE(said, std::string::npos);
    const int32_t coins = std::stoi(text.substr(said + 6));

    // The hero list reads the hero back from its file.
    CPartyFileList list;
    list.folder = run.folder / "mp";
    list.Scan();
    ASSERT_EQ(list.entries.size(), 1u);
    ASSERT_EQ(list.entries[0]->Members().size(), 1u);
    EXPECT_EQ(list.entries[0]->Members().front().name, kHero);
    EXPECT_EQ(list.entries[0]->GetMoney(), coins);
}

} // namespace hero_file_play
