// The battle display played with the mouse in a headless run of the program
// on a copy of the demo data (in a child process): in a new game's first
// zone the party's selection is dropped, a frame dragged round the hero
// selects it again, a click on the ground walks it there, and a click where
// the raiders' hound is drawn picks it and sends the hero into the fight,
// which the hero wins: the message log records the hero's word over the kill.
// Before the click the pointer rests on the hound, which shows as a foe: the
// sword cursor, and the hound in the unit info panel.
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
#include "client/world_client.h"
#include "screens/battle_display.h"
#include "screens/message_log.h"
#include "screens/unit_info_panel.h"
#include "server/client_access.h"
#include "support/golden_picture.h"
#include "support/program_frame.h"
#include "support/program_run.h"
#include "support/window_input.h"
#include "platform/window.h"
#include "platform/window_messages.h"
#include "ui/mouse_cursor.h"
#include "ui/interface3d.h"
#include "units/unit.h"

namespace fs = std::filesystem;

namespace {

constexpr int kBattleFrames = 800;
// The raiders' hound, which comes for the party, and how near a fight stands.
constexpr int32_t kBattleHound = 102;
constexpr float kReach = 2.5f;
// The software cursor's sword, shown over a living foe.
constexpr int32_t kAttackShape = 1;
// The walk heads this way from the start, out of the entrance the party
// arrives in (the entrance is also the way out of the zone).
const CVector kCamp(90.0f, 82.0f, 0.0f);
constexpr float kWalk = 14.0f;

float BattleDistance(const CVector& a, const CVector& b) { return std::hypot(a.x - b.x, a.y - b.y); }

struct SBattlePlay {
    int step = 0;
    int at = 0;
    // How often the pointer was put on the hound.
    int pointings = 0;
    CVector target;
    std::ofstream out;

    static CBattleScreen* Display(CGameProgram& p) {
        return dynamic_cast<CBattleScreen*>(p.GetInterface()->Root().GetActiveScreen());
    }
    static CUnit* Hero(CGameProgram& p) {
        CBattleScreen* display = Display(p);
        if (!display || display->GetOwnUnits().empty()) return nullptr;
        return CClientAccess::GetUnit(display->GetOwnUnits().front());
    }

    // Clicks the window point of open ground nearest the world point (in
    // the view above the panels, outside the zone's exits, where a click
    // would ask to leave) and remembers the ground point clicked.
    void ClickGroundToward(CGameProgram& p, const CVector& wanted) {
        CWorldClient& client = p.GetWorldClient()->Client();
        int32_t bestX = -1, bestY = -1;
        float best = 0.0f;
        for (int32_t y = 120; y <= 420; y += 10)
            for (int32_t x = 120; x <= 680; x += 10) {
                int32_t sx = x, sy = y;
                p.GetInterface()->Root().ScalePoint(sx, sy);
                const CVector ground = client.ScreenToTerrain(sx, sy);
                if (client.FindZoneExit(ground.x, ground.y, nullptr)) continue;
                const float d = BattleDistance(ground, wanted);
                if (bestX < 0 || d < best) {
                    best = d;
                    bestX = sx;
                    bestY = sy;
                    target = ground;
                }
            }
        testing_support::ClickScreen(p, bestX, bestY);
    }

    void Poll(CGameProgram& p, int frame) {
        CWorldClient& client = p.GetWorldClient()->Client();
        CUnit* hero = Hero(p);
        if (!hero || !client.HasScreenTransform()) return;
        switch (step) {
        case 0: {
            // The party's selection goes; a frame drawn round the hero brings it back.
            const platform::Rect r = hero->ScreenRect();
            if (r.right <= r.left) return;
            client.Deselect(nullptr);
            testing_support::DragScreen(p, r.left - 40, r.top - 40, r.right + 40, r.bottom + 40);
            at = frame;
            step = 1;
            return;
        }
        case 1:
            if (frame < at + 4) return;
            out << "framed " << ((hero->GetFlags() & CBattleScreen::kSelectedFlag) != 0) << std::endl;
            ClickGroundToward(p, hero->Position() +
                                     (kCamp - hero->Position()) * (kWalk / BattleDistance(kCamp, hero->Position())));
            at = frame;
            step = 2;
            return;
        case 2:
            if (BattleDistance(hero->Position(), target) > 1.5f && frame < at + 200) return;
            out << "walked " << (BattleDistance(hero->Position(), target) <= 1.5f) << std::endl;
            at = frame;
            step = 3;
            return;
        case 3: {
            // The hound is clicked where it is drawn, once it is in view.
            CUnit* hound = CClientAccess::GetUnit(kBattleHound);
            if (!hound) return;
            const platform::Rect r = hound->ScreenRect();
            // In the view above the panels.
            int32_t left = 120, top = 110, right = 680, bottom = 430;
            p.GetInterface()->Root().ScalePoint(left, top);
            p.GetInterface()->Root().ScalePoint(right, bottom);
            const int32_t x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
            if (r.right <= r.left || r.bottom <= r.top || x < left || x > right || y < top || y > bottom) {
                if (frame < at + 200) return;
                out << "hound not in view" << std::endl;
                step = 5;
                return;
            }
            // The pointer rests on the hound first, following it as it
            // comes: a foe shows as one, with the sword for a cursor and in
            // the unit info panel.
            CBattleScreen* display = Display(p);
            const bool foe = GetMouseCursor().GetShapeIndex() == kAttackShape && display && display->GetUnitInfo() &&
                             display->GetUnitInfo()->GetShownUnit() == kBattleHound;
            if (!foe && pointings < 20) {
                platform::SetCursorPos(x, y);
                testing_support::Post(p, platform::WM_MOUSEMOVE, 0, platform::MakePointParam(x, y));
                ++pointings;
                return;
            }
            out << "foe shown " << foe << std::endl;
            // The hound is the unit under the click: the hero is sent at it.
            out << "picked " << (client.PickUnitNear(x, y) == hound) << std::endl;
            testing_support::ClickScreen(p, x, y);
            at = frame;
            step = 4;
            return;
        }
        case 4: {
            // The hero goes for the hound and stands to fight it.
            CUnit* hound = CClientAccess::GetUnit(kBattleHound);
            const bool close = hound && BattleDistance(hero->Position(), hound->Position()) < kReach;
            if (!close && frame < at + 200) return;
            out << "fights " << close << std::endl;
            at = frame;
            step = 5;
            return;
        }
        case 5: {
            // The hero fights on until the hound is dead.
            CUnit* hound = CClientAccess::GetUnit(kBattleHound);
            if (hound && !hound->IsDead() && frame < at + 400) return;
            out << "killed " << (hound && hound->IsDead()) << std::endl;
            at = frame;
            step = 6;
            return;
        }
        case 6: {
            // The hero's word over the felled hound goes into the message log.
            CBattleScreen* display = Display(p);
            const bool logged = display && display->GetMessageLog() &&
                                display->GetMessageLog()->GetLogText().find("That one stays down.") != std::string::npos;
            if (!logged && frame < at + 60) return;
            out << "logged " << logged << std::endl;
            step = 7;
            return;
        }
        default:
            return;
        }
    }
};

TEST(BattlePlay, AFramedPartyWalksWhereTheGroundIsClickedAndFightsTheHoundClicked) {
    const testing_support::SProgramRun run = testing_support::RunProgramOnDemoData(
        "dm_battle_play",
        {"--headless", "--seed", "1", "--frames", std::to_string(kBattleFrames), "--draw-every", "2", "--console", "1",
         "moorwalker", "--console", "1", "newgame"},
        [](CGameProgram& program, const fs::path& folder) {
            auto play = std::make_shared<SBattlePlay>();
            play->out.open(folder / "battle.txt");
            for (int frame = 40; frame < kBattleFrames; frame += 2)
                program.ScheduleAction(frame, [play, frame](CGameProgram& p) { play->Poll(p, frame); });
        });
    ASSERT_TRUE(run.Succeeded()) << "the run ended with " << run.status;
    std::ifstream in(run.folder / "battle.txt");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "framed 1\nwalked 1\nfoe shown 1\npicked 1\nfights 1\nkilled 1\nlogged 1\n");
}

// The battle display over the demo zone as a new game shows it, the first
// hero selected: the zone behind the portraits, the message log, the
// minimap, the unit info panel, the clock and the item panels.
TEST(BattlePictures, TheDisplayOverTheDemoZoneMatchesItsReference) {
    constexpr int kFrame = 150;
    const testing_support::SProgramRun run =
        program_frame::RunNewGame("dm_battle_picture", kFrame, [](CGameProgram& program, const fs::path& folder) {
            program.ScheduleAction(kFrame, [folder](CGameProgram& p) {
                CBattleScreen* display = SBattlePlay::Display(p);
                std::ofstream(folder / "selected.txt") << (display ? display->GetSelectedUnits().size() : 0);
                program_frame::WritePpm(folder / "battle.ppm", program_frame::RenderSurfacePicture(2));
            });
        });
    ASSERT_TRUE(run.Succeeded()) << "the run ended with " << run.status;
    std::ifstream selected(run.folder / "selected.txt");
    int count = 0;
    selected >> count;
    EXPECT_EQ(count, 1) << "the first hero is selected on a fresh entry";
    const program_frame::SPicture picture = program_frame::ReadPpm(run.folder / "battle.ppm");
    ASSERT_FALSE(picture.rgb.empty()) << "the display was not drawn";
    testing_support::ExpectPictureMatchesReference(picture.rgb, picture.width, picture.height,
                                                   DM_REFDATA_DIR "/interface/battle_display_400x300.ppm",
                                                   "battle_display");
}

} // namespace
