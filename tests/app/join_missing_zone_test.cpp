// A player joins a multiplayer game whose zone its own data does not hold:
// two runs of the program go from the main menu through hero management to
// the connection screen as players do; one hosts a game, the other, whose
// work folder lacks the ground of the game's meeting place, finds the game in
// its server list and connects. Input from the network never ends the
// program: the joining run shows a box that names the missing zone, leaves
// the session and is back on the connection screen once the box is closed.
// The session port is fixed: ctest runs one such test at a time
// (tests/app/CMakeLists.txt).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <typeinfo>

#include "app/game_program.h"
#include "screens/connection_screen.h"
#include "screens/hero_management_screen.h"
#include "screens/main_menu.h"
#include "screens/message_box.h"
#include "support/program_run.h"
#include "support/window_input.h"
#include "ui/interface3d.h"

namespace fs = std::filesystem;

// A namespace of its own: the test folder compiles its sources in unity batches.
namespace join_missing_zone {

using testing_support::Click;
using testing_support::Post;
using testing_support::Press;

constexpr int kFrames = 5000;
constexpr uint32_t kReturnScan = 28;

void ClickRegion(CGameProgram& p, const CWidget& widget, size_t region) {
    const platform::Rect r = widget.GetHitRegions()[region]->GetRect();
    Click(p, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// A player's way: a new hero and the connection screen; the host hosts, the
// joining player picks the host's game from the list and joins; then
// whatever box shows is read and closed, and the screen under it is noted.
struct SPlayer {
    bool host = false;
    std::string hero;
    std::ofstream out;
    static constexpr int kHosting = 100;
    int step = 0;
    int at = 0;
    std::string lastTop;

    void Say(const std::string& line) { out << line << std::endl; }
    void Next(int frame) {
        ++step;
        at = frame;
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
                Say("hero management");
                ClickRegion(p, *heroes, CHeroManagementScreen::kRegionNew);
                Next(frame);
            }
            return;
        case 2:
            if (auto* heroes = dynamic_cast<CHeroManagementScreen*>(top);
                heroes && heroes->GetMode() == CHeroManagementScreen::kModeCreation) {
                for (const char c : hero)
                    Post(p, platform::WM_CHAR, static_cast<uint8_t>(c), platform::MakeKeyData(0, false, false));
                Next(frame);
            }
            return;
        case 3:
            if (auto* heroes = dynamic_cast<CHeroManagementScreen*>(top)) {
                ClickRegion(p, *heroes, CHeroManagementScreen::kRegionOk);
                Next(frame);
            }
            return;
        case 4:
            if (auto* heroes = dynamic_cast<CHeroManagementScreen*>(top);
                heroes && heroes->GetMode() == CHeroManagementScreen::kModeSkills) {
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
        case 6: {
            auto* connection = dynamic_cast<CConnectionScreen*>(top);
            if (!connection) return;
            if (host) {
                // The new game's row is selected: a game without a password.
                ClickRegion(p, *connection, CConnectionScreen::kConnectRegion);
                Say("hosting");
                step = kHosting;
                return;
            }
            // The host's game, once the list shows it.
            const auto& entries = connection->GetEntries();
            if (frame % 500 == 0) {
                std::string line = "list";
                for (const SServerEntry& entry : entries) line += " " + entry.name;
                Say(line);
            }
            for (size_t i = 1; i < entries.size(); ++i)
                if (entries[i].name == "Aldren" && i >= size_t(connection->GetTopRow())) {
                    Say("listed " + entries[i].name);
                    ClickRegion(p, *connection,
                                CConnectionScreen::kFirstRowRegion + i - size_t(connection->GetTopRow()));
                    Next(frame);
                    return;
                }
            return;
        }
        case 7:
            if (auto* connection = dynamic_cast<CConnectionScreen*>(top); connection && connection->GetSelected() > 0) {
                ClickRegion(p, *connection, CConnectionScreen::kConnectRegion);
                Say("joining");
                Next(frame);
            }
            return;
        case 8:
            // The screens the join goes through, for a failure's trace; then
            // the first box after it, read and answered with Enter.
            if (top && typeid(*top).name() != lastTop) {
                lastTop = typeid(*top).name();
                Say("top " + lastTop + " of " + std::to_string(p.GetInterface()->Root().GetScreenCount()));
            }
            if (auto* box = dynamic_cast<CMessageBox*>(top)) {
                Say("box " + box->GetTitle() + ": " + box->GetMessage());
                Press(p, platform::VK_RETURN, kReturnScan);
                Next(frame);
            }
            return;
        case 9: {
            if (frame < at + 30 || dynamic_cast<CMessageBox*>(top)) return;
            Say(std::string("then ") + (dynamic_cast<CConnectionScreen*>(top) ? "connection screen" : "another screen"));
            Say(std::string("session ") + (p.GetInterface()->Root().GetHost().IsClientSessionConnected() ? "on" : "left"));
            Post(p, platform::WM_QUIT, 0, 0);
            Next(frame);
            return;
        }
        default:
            return;
        }
    }
};

std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

testing_support::SProgramRun StartPlayer(const std::string& name, bool host, const std::string& hero) {
    return testing_support::StartProgramOnDemoData(
        name,
        {"--headless", "--seed", host ? "3" : "4", "--frame-ms", "10", "--draw-every", "8", "--frames",
         std::to_string(kFrames)},
        [host, hero](CGameProgram& program, const fs::path& folder) {
            if (!std::freopen((folder / "out.txt").c_str(), "w", stdout)) return;
            // The joining machine's data lacks the ground of the game's
            // meeting place (and of its arena).
            std::error_code ec;
            if (!host) fs::remove(folder / "maps" / "zone2.mpr", ec);
            const fs::path guestFile = folder.parent_path() / "dm_missing_zone_guest" / "join.txt";
            auto player = std::make_shared<SPlayer>();
            player->host = host;
            player->hero = hero;
            player->out.open(folder / "join.txt");
            for (int frame = 2; frame < kFrames; ++frame)
                program.ScheduleAction(frame, [player, frame, guestFile](CGameProgram& p) {
                    player->Poll(p, frame);
                    // The host ends once the joining run has told where it is.
                    if (player->host && frame % 50 == 0 && ReadText(guestFile).find("session ") != std::string::npos)
                        Post(p, platform::WM_QUIT, 0, 0);
                });
        });
}

TEST(JoinMissingZone, AJoinerWithoutTheHostsZoneIsToldSoAndGoesBackToTheConnectionScreen) {
    testing_support::SProgramRun host = StartPlayer("dm_missing_zone_host", true, "Aldren");
    testing_support::SProgramRun guest = StartPlayer("dm_missing_zone_guest", false, "Brisa");
    testing_support::WaitProgram(guest);
    testing_support::WaitProgram(host);
    const std::string text = ReadText(guest.folder / "join.txt");
    SCOPED_TRACE("host:\n" + ReadText(host.folder / "join.txt") + "guest:\n" + text + "guest console:\n" +
                 ReadText(guest.folder / "out.txt"));
    EXPECT_TRUE(guest.Succeeded()) << "the joining run ended with " << guest.status;
    EXPECT_NE(text.find("joining\n"), std::string::npos);
    // The box names the zone the host plays in: the meeting place of the
    // first multiplayer map.
    const size_t box = text.find("box ");
    ASSERT_NE(box, std::string::npos);
    EXPECT_NE(text.find("bz1mpg", box), std::string::npos);
    EXPECT_NE(text.find("then connection screen\n"), std::string::npos);
    EXPECT_NE(text.find("session left\n"), std::string::npos);
}

} // namespace join_missing_zone
