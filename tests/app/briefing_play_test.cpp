// The demo campaign's talk and travel in a headless run of the program (in a
// child process on a copy of the demo data): a new game's party leaves
// Fenbridge by the north road for the global map, travels to the warden's
// camp by its mark and talks with the warden, whose task it takes; then it
// leaves the camp for the global map again and picks Reedmarsh, the zone the
// talk opened, by its mark, which opens the quest log on its exit. The clicks and
// keys arrive through the window's message queue as a player's would, but for
// the talk's opening and the two departures by the zones' roads (see below).
// The global map on the way back is drawn as in its reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "app/game_program.h"
#include "app/interface_service.h"
#include "app/window_shell_platform.h"
#include "party/party.h"
#include "platform/window_messages.h"
#include "screens/battle_display.h"
#include "screens/briefing_screen.h"
#include "screens/global_map_screen.h"
#include "screens/quest_log_screen.h"
#include "server/client_access.h"
#include "support/golden_picture.h"
#include "support/program_frame.h"
#include "support/program_run.h"
#include "support/window_input.h"
#include "ui/widget.h"
#include "ui/interface3d.h"
#include "world/game_state_vars.h"

namespace fs = std::filesystem;

namespace {

using testing_support::Click;
using testing_support::Post;
using testing_support::ClickScreen;
using testing_support::Press;

constexpr uint32_t kEnterScan = 28;
constexpr uint32_t kSpaceScan = 57;

struct SPlay {
    int step = 0;
    int since = 0;
    int32_t warden = MakeNameId("warden");
    std::ofstream out;
    fs::path folder;

    void Poll(CGameProgram& p, int frame) {
        CScreen* top = p.GetInterface()->Root().GetActiveScreen();
        auto* map = dynamic_cast<CGlobalMapScreen*>(top);
        auto* briefing = dynamic_cast<CBriefingScreen*>(top);
        CParty* party = CClientAccess::GetParty();
        switch (step) {
        case 0:
            // Out of Fenbridge by the north road: the region's edge.
            if (!dynamic_cast<CBattleScreen*>(top) || !party || frame < 40) return;
            CClientAccess::LeaveZoneByExit(0);
            Next(frame);
            return;
        case 1: {
            if (!map || frame < since + 20) return;
            out << "map zones";
            for (const auto& zone : map->GetZoneMarks()) out << " " << zone.name << "=" << zone.state;
            out << " briefings";
            for (const auto& mark : map->GetBriefingMarks()) out << " " << mark.name;
            out << std::endl;
            if (map->GetBriefingMarks().empty() || map->GetHitRegions().size() < 4) return;
            const platform::Rect& r = map->GetHitRegions()[3]->GetRect();
            Click(p, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
            Next(frame);
            return;
        }
        case 2:
            // In the camp. The talk zone's units are not drawn yet, so the
            // warden cannot be clicked on the screen: the talk with him is
            // opened as his click would open it.
            if (!briefing || briefing->GetHero() < 0 || frame < since + 30) return;
            out << "camp warden " << (CClientAccess::GetUnit(warden) != nullptr) << " talk "
                << CClientAccess::GetVar("b.warden.b_warden_hounds") << std::endl;
            briefing->OpenTopics(warden);
            Next(frame);
            return;
        case 3:
            if (!briefing || briefing->GetMode() != CBriefingScreen::kTopics) return;
            out << "topics";
            for (const std::string& topic : briefing->GetTopics()) out << " " << topic;
            out << std::endl;
            Click(p, 390, 452);  // the first row
            Next(frame);
            return;
        case 4:
            if (!briefing || briefing->GetMode() != CBriefingScreen::kPhrases || frame < since + 10) return;
            out << "phrases partner " << (briefing->GetPartner() == warden) << " third "
                << (briefing->GetThirdActor() == MakeNameId("osric")) << " voice " << (briefing->GetVoice() >= 0)
                << std::endl;
            Next(frame);
            return;
        case 5:
            // Space through the phrases and once more to end the talk.
            if (!briefing) return;
            if (briefing->GetMode() == CBriefingScreen::kPhrases) {
                Press(p, platform::VK_SPACE, kSpaceScan);
                return;
            }
            if (briefing->GetMode() != CBriefingScreen::kClosing) return;
            out << "closing" << (briefing->GetLog().find("Experience: 30") != std::string::npos ? " experience" : "")
                << (briefing->GetLog().find("Hounds in the Reeds") != std::string::npos ? " quest" : "") << std::endl;
            Press(p, platform::VK_SPACE, kSpaceScan);
            Next(frame);
            return;
        case 6:
            if (!briefing || briefing->GetMode() != CBriefingScreen::kFree || frame < since + 5) return;
            out << "done quest " << CClientAccess::GetVar("q.Reedmarsh.q_hounds") << " zone "
                << CClientAccess::GetVar("z.gz1g") << std::endl;
            Next(frame);
            return;
        case 7:
            // Out of the camp by its northern track, as at Fenbridge.
            if (!briefing || frame < since + 20) return;
            CClientAccess::LeaveZoneByExit(0);
            Next(frame);
            return;
        case 8: {
            if (!map || frame < since + 20) return;
            out << "map again zones";
            for (const auto& zone : map->GetZoneMarks()) out << " " << zone.name << "=" << zone.state;
            out << " date " << map->GetDate() << std::endl;
            program_frame::WritePpm(folder / "global_map.ppm", program_frame::RenderSurfacePicture(2));
            // Reedmarsh's mark: a point of the window the pick image gives it.
            const auto& zones = map->GetZoneMarks();
            const auto reed = std::find_if(zones.begin(), zones.end(),
                                           [](const auto& zone) { return zone.name == "Reedmarsh"; });
            if (reed == zones.end()) return;
            const auto index = static_cast<int32_t>(reed - zones.begin());
            for (int32_t y = 100; y < 500; y += 4)
                for (int32_t x = 100; x < 700; x += 4) {
                    int32_t sx = x, sy = y;
                    p.GetInterface()->Root().ScalePoint(sx, sy);
                    if (map->PickZone(sx, sy) != index) continue;
                    Click(p, x, y);
                    Next(frame);
                    return;
                }
            out << "no Reedmarsh on the pick image" << std::endl;
            Next(frame);
            return;
        }
        case 9: {
            auto* log = dynamic_cast<CQuestLogScreen*>(top);
            if (!log) return;
            out << "quest log " << log->GetZone() << " exit " << log->GetSelectedExit();
            for (const auto& exit : log->GetExits()) out << " " << exit.index << "=" << exit.available << "/" << exit.hours;
            out << std::endl;
            Next(frame);
            return;
        }
        default:
            return;
        }
    }
    void Next(int frame) {
        since = frame;
        ++step;
    }
};

TEST(BriefingPlay, ANewGameTravelsTheGlobalMapToTheWardensCampAndTakesHisTask) {
    constexpr int kFrames = 1600;
    const testing_support::SProgramRun run = testing_support::RunProgramOnDemoData(
        "dm_briefing_play",
        {"--headless", "--seed", "1", "--frames", std::to_string(kFrames), "--console", "1", "moorwalker", "--console",
         "1", "newgame"},
        [](CGameProgram& program, const fs::path& folder) {
            auto play = std::make_shared<SPlay>();
            play->folder = folder;
            play->out.open(folder / "briefing.txt");
            for (int frame = 10; frame < kFrames; frame += 5)
                program.ScheduleAction(frame, [play, frame](CGameProgram& p) { play->Poll(p, frame); });
        });
    ASSERT_TRUE(run.Succeeded()) << "the run ended with " << run.status;
    std::ifstream in(run.folder / "briefing.txt");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(text);
    // Before the talk the zones are unknown; the camp's mark shows.
    EXPECT_NE(text.find("map zones gz1g=0 Reedmarsh=0 briefings FenBriefing\n"), std::string::npos);
    EXPECT_NE(text.find("camp warden 1 talk 1\n"), std::string::npos);
    EXPECT_NE(text.find("topics b_warden_hounds b_warden_fen goodbye\n"), std::string::npos);
    EXPECT_NE(text.find("phrases partner 1 third 1 voice 1\n"), std::string::npos);
    EXPECT_NE(text.find("closing experience quest\n"), std::string::npos);
    // The talk is completed: the task is taken and the zones are known.
    EXPECT_NE(text.find("done quest 1 zone 2\n"), std::string::npos);
    // Back on the map the zones are known; the quest log opened from
    // Reedmarsh's mark offers its one exit, next to the region's edge.
    EXPECT_NE(text.find("map again zones gz1g=2 Reedmarsh=2 date "), std::string::npos);
    EXPECT_NE(text.find("quest log Reedmarsh exit 0 0=1/0\n"), std::string::npos);

    // The map as the party comes back to it: the date panel, the island
    // with the zones' marks, the clouds and the Camp and turn buttons.
    const program_frame::SPicture picture = program_frame::ReadPpm(run.folder / "global_map.ppm");
    ASSERT_FALSE(picture.rgb.empty()) << "the global map was not drawn";
    testing_support::ExpectPictureMatchesReference(picture.rgb, picture.width, picture.height,
                                                   DM_REFDATA_DIR "/interface/global_map_400x300.ppm", "global_map");
}

} // namespace
