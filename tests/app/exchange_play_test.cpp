// The exchange screen in a headless run of the program on a copy of the demo
// data (in a child process): the party panel's view of the session asks for
// the exchange screen as it does once two players agreed on an exchange; the
// server withdraws the party and moves the player to the exchange screen,
// which, finding no deal, hands the party back at once, and the game's own
// screen returns.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "app/game_program.h"
#include "app/interface_service.h"
#include "net/player_link.h"
#include "screens/battle_display.h"
#include "screens/exchange_screen.h"
#include "screens/party_panel.h"
#include "server/client_access.h"
#include "support/program_run.h"
#include "ui/interface3d.h"

namespace fs = std::filesystem;

namespace {

struct SExchangePlay {
    int step = 0;
    int asked = 0;
    bool exchangeSeen = false;
    std::ofstream out;

    void Poll(CGameProgram& p, int frame) {
        CScreen* top = p.GetInterface()->Root().GetActiveScreen();
        switch (step) {
        case 0:
            if (!dynamic_cast<CBattleScreen*>(top) || !CClientAccess::GetParty() || frame < 40) return;
            // Asked twice, as the panel asks every frame until the screen changes.
            GamePartyPanelSession(nullptr).RequestMode(9);
            GamePartyPanelSession(nullptr).RequestMode(9);
            asked = frame;
            step = 1;
            return;
        case 1:
            if (dynamic_cast<CExchangeScreen*>(top) && !exchangeSeen) {
                exchangeSeen = true;
                out << "exchange screen shown" << std::endl;
            }
            if (frame < asked + 60) return;
            if (const CPlayerClient* link = CClientAccess::GetPlayerClient())
                out << "link " << link->GetState() << std::endl;
            out << "then " << (dynamic_cast<CBattleScreen*>(top) ? "battle display" : "another screen") << std::endl;
            step = 2;
            return;
        default:
            return;
        }
    }
};

TEST(ExchangePlay, TheAgreedExchangesRequestBringsTheExchangeScreenAndTheGameComesBack) {
    const testing_support::SProgramRun run = testing_support::RunProgramOnDemoData(
        "dm_exchange_play", {"--headless", "--draw-every", "4", "--seed", "1", "--frames", "300", "--console", "1", "moorwalker", "--console", "1", "newgame"},
        [](CGameProgram& program, const fs::path& folder) {
            auto play = std::make_shared<SExchangePlay>();
            play->out.open(folder / "exchange.txt");
            for (int frame = 10; frame < 300; ++frame)
                program.ScheduleAction(frame, [play, frame](CGameProgram& p) { play->Poll(p, frame); });
        });
    ASSERT_TRUE(run.Succeeded()) << "the run ended with " << run.status;
    std::ifstream in(run.folder / "exchange.txt");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(text);
    EXPECT_NE(text.find("exchange screen shown\n"), std::string::npos);
    EXPECT_NE(text.find("link 2\n"), std::string::npos) << "the party is back in the zone";
    EXPECT_NE(text.find("then battle display\n"), std::string::npos);
}

} // namespace
