// The camp in a headless run of the program on a copy of the demo data (in a
// child process): a new game, the party leaves the zone for the camp of the
// first trader, buys the trader's first item with clicks that arrive through
// the window's message queue as a player's would, and Escape hands the party
// back to the server, which runs again.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "app/game_program.h"
#include "app/interface_service.h"
#include "app/window_shell_platform.h"
#include "app/world_client_service.h"
#include "app/zone_music.h"
#include "net/player_link.h"
#include "party/party.h"
#include "party/trader.h"
#include "platform/window_messages.h"
#include "rpg/item.h"
#include "screens/battle_display.h"
#include "screens/camp_screen.h"
#include "screens/camp_strips.h"
#include "screens/main_menu.h"
#include "screens/screen_maker.h"
#include "server/access_facades.h"
#include "server/client_access.h"
#include "support/golden_picture.h"
#include "support/program_frame.h"
#include "support/program_run.h"
#include "support/window_input.h"
#include "ui/interface3d.h"

namespace fs = std::filesystem;

namespace {

using testing_support::Click;
using testing_support::Post;

// Goes into the key data of both the press and the release of Escape.
constexpr uint32_t kCampEscapeScan = 1;

// A step machine driven from outside: a poll either returns with the step unchanged, to try again
// at the next poll, or does its work and moves one step on. The notes it writes are what the test
// reads once the run has ended, and std::endl flushes each, so a run that stalls still shows how
// far it came.
struct SCampPlay {
    int step = 0;
    // The frame a wait counts from: first the request to leave the zone, later the moment the camp
    // was gone.
    int asked = 0;
    // Money and inventory size are the baseline taken just before the ware is clicked; step 3
    // subtracts against them.
    int32_t money = 0;
    int32_t price = 0;
    size_t inventory = 0;
    // Step 1 can run over several polls while no ware is found; this keeps its opening notes and
    // the picture to a single time.
    bool purse = false;
    std::ofstream out;

    std::filesystem::path folder;

    // The screen, camp and party are looked up afresh at each poll, since the top screen changes
    // between steps.
    void Poll(CGameProgram& p, int frame) {
        CScreen* top = p.GetInterface()->Root().GetActiveScreen();
        auto* camp = dynamic_cast<CCampScreen*>(top);
        CParty* party = CClientAccess::GetParty();
        switch (step) {
        case 0:
            if (!dynamic_cast<CBattleScreen*>(top) || !party || frame < 40) return;
            CServerAccess::SetConstructorState(1.0f);
            CClientAccess::LeaveZone(5);
            asked = frame;
            step = 1;
            return;
        case 1: {
            // With polls 5 frames apart, a request made at frame 40 is followed up at frame 60 at
            // the earliest.
            if (!camp || !camp->IsBuilt() || frame < asked + 20) return;
            out << "camp mode " << camp->GetMode() << " items " << camp->HasItemTrader() << std::endl;
            if (!purse) {
                // Noted before the purse is raised below, so it shows the money the new game gave.
                out << "purse " << party->GetMoney() << std::endl;
                CZoneMusic* music = p.GetWorldClient()->GetZoneMusic();
                out << "music mode " << (music && music->IsCreated() ? music->Music().GetMode() : -1) << std::endl;
                // The camp as the player first sees it.
                program_frame::WritePpm(folder / "camp.ppm", program_frame::RenderSurfacePicture(2));
            }
            purse = true;
            CInventoryPanel* wares = camp->GetTraderItemsStrip();
            if (!wares || wares->GetShown().empty()) return;
            // The first ware's cell, found as the pointer would find it.
            for (int32_t x = 5; x < 800; x += 10) {
                int32_t help = 0;
                CItem* item = wares->HitTest(x, 50, help);
                if (!item) continue;
                price = camp->GetPrice(item, CTrader::kBuyGoods);
                // The purse is raised before the baseline is read. For a price of 40, step 3 then
                // gets 1000 - 960 = 40; a baseline read first, at 150, would give -810.
                party->SetMoney(1000);
                money = party->GetMoney();
                inventory = party->Inventory().size();
                out << "ware at " << x << " price " << price << " money " << money << std::endl;
                // The click is only queued here, so its effect is looked for in the next step, at
                // a later poll.
                Click(p, x, 50);
                step = 2;
                return;
            }
            return;
        }
        case 2:
            if (!camp) return;
            // Counted before OK is clicked, while the ware is chosen but the trade is not yet
            // closed.
            out << "buy list " << camp->GetRules().ItemBuy().Inventory().size() << std::endl;
            Click(p, 30, 470);  // OK
            step = 3;
            return;
        case 3:
            if (!camp || !party) return;
            out << "paid " << (money - party->GetMoney()) << " new entries " << (party->Inventory().size() - inventory)
                << std::endl;
            Post(p, platform::WM_KEYDOWN, platform::VK_ESCAPE, platform::MakeKeyData(kCampEscapeScan, false, false));
            Post(p, platform::WM_KEYUP, platform::VK_ESCAPE, platform::MakeKeyData(kCampEscapeScan, false, false));
            step = 4;
            return;
        case 4: {
            if (camp) return;
            const CPlayerClient* link = CClientAccess::GetPlayerClient();
            out << "camp left, link " << (link ? link->GetState() : -1) << " server paused "
                << CGameAccess::IsServerPaused() << std::endl;
            // Restarts the wait, so that step 5 sees the screen 60 frames after the camp went and
            // not one shown in passing.
            asked = frame;
            step = 5;
            return;
        }
        case 5:
            // The game's own screen comes back, and stays.
            if (frame < asked + 60) return;
            out << "shown after the camp: "
                << (dynamic_cast<CBattleScreen*>(top)     ? "battle display"
                    : dynamic_cast<CMainMenuScreen*>(top) ? "main menu"
                                                          : "another screen")
                << std::endl;
            step = 6;
            return;
        default:
            return;
        }
    }
};

TEST(CampPlay, ANewGamesPartyBuysFromTheTraderInTheCampAndGoesBack) {
    const testing_support::SProgramRun run = testing_support::RunProgramOnDemoData(
        "dm_camp_play", {"--headless", "--seed", "1", "--frames", "500", "--console", "1", "moorwalker", "--console", "1", "newgame"},
        [](CGameProgram& program, const fs::path& folder) {
            // Shared by all the scheduled actions, which outlive this setup function and keep the
            // state and its open file alive.
            auto play = std::make_shared<SCampPlay>();
            play->out.open(folder / "camp.txt");
            play->folder = folder;
            // Polls run from frame 10 to frame 495, inside the run's 500 frames.
            for (int frame = 10; frame < 500; frame += 5)
                program.ScheduleAction(frame, [play, frame](CGameProgram& p) { play->Poll(p, frame); });
        });
    // A stalled step does not fail here, since the frames simply run out; the missing notes below
    // reveal it.
    ASSERT_TRUE(run.Succeeded()) << "the run ended with " << run.status;
    std::ifstream in(run.folder / "camp.txt");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(text);
    EXPECT_NE(text.find("camp mode 4 items 1\n"), std::string::npos) << "an item trader opens in item trade";
    EXPECT_NE(text.find("purse 150\n"), std::string::npos) << "a new party sets out with its purse";
    EXPECT_NE(text.find("music mode 3\n"), std::string::npos) << "the camp plays its island's camp track";
    const program_frame::SPicture picture = program_frame::ReadPpm(run.folder / "camp.ppm");
    // Stops before the comparison when step 1 never got as far as drawing the camp.
    ASSERT_FALSE(picture.rgb.empty()) << "the camp was not drawn";
    testing_support::ExpectPictureMatchesReference(picture.rgb, picture.width, picture.height,
                                                   DM_REFDATA_DIR "/interface/camp_400x300.ppm", "camp");
    EXPECT_NE(text.find("buy list 1\n"), std::string::npos);
    const size_t at = text.find(" price ");
    // Without a match, npos + 7 would wrap round to 6 and the parse would start in unrelated text.
    ASSERT_NE(at, std::string::npos);
    // " price " is 7 characters long; from "40 money 1000" stoi reads 40 and stops at the space.
    const int32_t price = std::stoi(text.substr(at + 7));
    // A price of 0 would let the next check pass with nothing paid.
    EXPECT_GT(price, 0);
    EXPECT_NE(text.find("paid " + std::to_string(price) + " new entries 1\n"), std::string::npos);
    // The party is handed back: the link returns to the zone and the server runs.
    EXPECT_NE(text.find("camp left, link 2 server paused 0\n"), std::string::npos);
    EXPECT_NE(text.find("shown after the camp: battle display\n"), std::string::npos);
}

} // namespace
