// A newcomer's first steps in the demo, in a headless run of the program with
// mouse input posted as a player's: New Game in the main menu, the easy
// difficulty, the intro movie ended by Space. The party stands on the
// meadow where it arrived: a click on open ground a few steps from the hero
// walks him there and asks nothing. Then a click into the road's exit
// region (the view walks toward it while it lies beyond the screen) walks
// the party there; the box asks whether to leave, OK is clicked with the
// mouse, and the global map shows.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/game_program.h"
#include "app/world_client_service.h"
#include "app/world_server_service.h"
#include "client/world_client.h"
#include "screens/battle_display.h"
#include "screens/global_map_screen.h"
#include "screens/main_menu.h"
#include "screens/message_box.h"
#include "support/first_zone_play.h"
#include "support/movie_skip.h"
#include "support/program_run.h"
#include "support/tutorial_pages.h"
#include "support/window_input.h"
#include "ui/interface3d.h"
#include "world/map_object.h"

namespace fs = std::filesystem;

// A namespace of its own: the test folder compiles its sources in unity batches.
namespace zone_exit_play {

using testing_support::Click;
using testing_support::ClickScreen;
using testing_support::SFirstZonePlay;

constexpr int kFrames = 3000;
constexpr uint32_t kSpaceScan = 57;
// How far from the hero the first click is, in world units.
constexpr float kStep = 6.0f;

// The window point where the view shows a world point; false when it lies
// off the screen.
bool ScreenPointOf(CGameProgram& p, const CVector& at, int32_t& x, int32_t& y) {
    const CMatrix toScreen = p.GetWorldClient()->Client().GetWorldToScreen();
    const auto row = [&](int i) {
        return toScreen.m[i][0] * at.x + toScreen.m[i][1] * at.y + toScreen.m[i][2] * at.z + toScreen.m[i][3];
    };
    const float w = row(3);
    if (w <= 0.0f) return false;
    x = static_cast<int32_t>(row(0) / w);
    y = static_cast<int32_t>(row(1) / w);
    int32_t width = 800, height = 600;
    p.GetInterface()->Root().ScalePoint(width, height);
    // Clear of the panels along the screen's edges.
    return x > width / 5 && y > height / 4 && x < 4 * width / 5 && y < 3 * height / 4;
}

// A window point of the view whose ground lies in the road's exit a few
// steps from the hero (a click on the hero would select him).
bool ExitPointBeside(CGameProgram& p, CMapObject& hero, int32_t& sx, int32_t& sy) {
    CWorldClient& client = p.GetWorldClient()->Client();
    for (int32_t y = 110; y <= 450; y += 6)
        for (int32_t x = 200; x <= 600; x += 6) {
            int32_t wx = x, wy = y;
            p.GetInterface()->Root().ScalePoint(wx, wy);
            const CVector ground = client.ScreenToTerrain(wx, wy);
            int32_t exit = -1;
            if (!client.FindZoneExit(ground.x, ground.y, &exit) || exit != 0) continue;
            if (std::hypot(ground.x - hero.Position().x, ground.y - hero.Position().y) < 3.0f) continue;
            sx = wx;
            sy = wy;
            return true;
        }
    return false;
}

// The local hero as the client world holds it.
CMapObject* Hero(CGameProgram& p) {
    CWorldClient& client = p.GetWorldClient()->Client();
    const std::vector<int32_t> own = client.GetOwnUnits();
    for (CMapObject* object : client.GetObjects())
        if (!own.empty() && object->GetKey() == own.front()) return object;
    return nullptr;
}

struct SZoneExitPlay {
    enum EStep {
        kMenu, kDifficulty, kZone, kStepping, kStepped, kToExit, kAsked, kDeclined, kPausing, kAskedAgain, kLeaving, kDone
    };

    // Whether the player first declines, pauses the game and then asks again.
    bool pauseFirst = false;
    int step = kMenu;
    int since = 0;
    // The frame of the last Escape given to a tutorial page.
    int tutorialClosed = -100;
    CVector target;
    std::ofstream out;
    testing_support::CMovieSkipper skipper;

    void Next(int frame) {
        since = frame;
        ++step;
    }

    // OK (hit region 0) or Cancel (1), clicked where the box shows it.
    static void ClickBox(CGameProgram& p, CMessageBox& box, size_t region) {
        const platform::Rect r = box.GetHitRegions()[region]->GetRect();
        Click(p, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }

    void Poll(CGameProgram& p, int frame) {
        CScreen* top = p.GetInterface()->Root().GetActiveScreen();
        auto* zone = dynamic_cast<CBattleScreen*>(top);
        auto* box = dynamic_cast<CMessageBox*>(top);
        // The pages a newcomer meets unasked are closed as a player closes them.
        if (step > kDifficulty && testing_support::CloseTutorialPage(p, frame, tutorialClosed)) return;
        switch (step) {
        case kMenu:
            if (!dynamic_cast<CMainMenuScreen*>(top) || frame < 10) return;
            Click(p, 400, 200);  // New Game
            Next(frame);
            return;
        case kDifficulty:
            if (!testing_support::ChooseGentleDifficulty(p)) return;
            skipper.Arm();
            Next(frame);
            return;
        case kZone: {
            if (zone) skipper.Disarm();
            CMapObject* hero = zone && !zone->GetOwnUnits().empty() ? Hero(p) : nullptr;
            if (!hero || frame < since + 40) return;
            // Open ground a few steps from the hero, on a side the view
            // shows clear of the panels.
            const CVector at = hero->Position();
            int32_t x = 0, y = 0;
            for (const CVector& offset : {CVector(kStep, 0, 0), CVector(-kStep, 0, 0), CVector(0, kStep, 0),
                                          CVector(0, -kStep, 0)}) {
                target = CVector(at.x + offset.x, at.y + offset.y, at.z);
                if (ScreenPointOf(p, target, x, y)) break;
            }
            out << "hero at " << at.x << " " << at.y << ", click toward " << target.x << " " << target.y << std::endl;
            ClickScreen(p, x, y);
            Next(frame);
            return;
        }
        case kStepping: {
            // The hero walks; a box would be the zone asking to leave.
            if (box) {
                out << "asked after a step" << std::endl;
                ClickBox(p, *box, 1);
                Next(frame);
                return;
            }
            CMapObject* hero = Hero(p);
            if (!hero || frame < since + 10) return;
            const float d = std::hypot(hero->Position().x - target.x, hero->Position().y - target.y);
            if (d < 2.0f) {
                out << "stepped" << std::endl;
                Next(frame);
            } else if (frame > since + 300) {
                out << "stood " << static_cast<int>(std::lround(d)) << " from the point" << std::endl;
                Next(frame);
            }
            return;
        }
        case kStepped:
            // A while later: still no box.
            if (box) {
                out << "asked after a step" << std::endl;
                ClickBox(p, *box, 1);
            }
            if (frame < since + 30) return;
            Next(frame);
            return;
        case kToExit: {
            // Clicks into the road's exit region once the view shows it, and
            // toward it before.
            if (box) {
                out << "asked" << std::endl;
                Next(frame);
                return;
            }
            if (!zone || frame < since + 40) return;
            int32_t x = 0, y = 0;
            if (SFirstZonePlay::FindExitPoint(p, 0, x, y))
                ClickScreen(p, x, y);
            else
                SFirstZonePlay::WalkTowardExit(p, 0);
            since = frame;
            return;
        }
        case kAsked:
            if (!box || box->GetHitRegions().size() < 2) return;
            if (!pauseFirst) {
                ClickBox(p, *box, 0);
                step = kLeaving;
                since = frame;
                return;
            }
            // Not yet: Cancel, then Space pauses the game.
            ClickBox(p, *box, 1);
            Next(frame);
            return;
        case kDeclined:
            if (!zone || frame < since + 5) return;
            testing_support::Press(p, platform::VK_SPACE, kSpaceScan);
            Next(frame);
            return;
        case kPausing: {
            // The party stands in the exit: a click into it, beside the
            // hero, asks again.
            int32_t x = 0, y = 0;
            CMapObject* hero = Hero(p);
            if (!zone || !hero || !p.GetWorldServer()->Server().IsPaused() || !ExitPointBeside(p, *hero, x, y)) return;
            out << "paused" << std::endl;
            ClickScreen(p, x, y);
            Next(frame);
            return;
        }
        case kAskedAgain:
            if (!box || box->GetHitRegions().empty()) return;
            out << "asked again" << std::endl;
            ClickBox(p, *box, 0);
            Next(frame);
            return;
        case kLeaving:
            if (!dynamic_cast<CGlobalMapScreen*>(top)) return;
            out << "global map " << SFirstZonePlay::ZoneName(p) << std::endl;
            testing_support::Post(p, platform::WM_QUIT, 0, 0);
            Next(frame);
            return;
        default:
            return;
        }
    }
};

std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string PlayToTheGlobalMap(const std::string& name, bool pauseFirst) {
    const testing_support::SProgramRun run = testing_support::RunProgramOnDemoData(
        name, {"--headless", "--draw-every", "4", "--seed", "1", "--frames", std::to_string(kFrames)},
        [pauseFirst](CGameProgram& program, const fs::path& folder) {
            auto play = std::make_shared<SZoneExitPlay>();
            play->pauseFirst = pauseFirst;
            play->out.open(folder / "play.txt");
            for (int frame = 1; frame < kFrames; ++frame)
                program.ScheduleAction(frame, [play, frame](CGameProgram& p) { play->Poll(p, frame); });
        });
    EXPECT_TRUE(run.Succeeded()) << "the run ended with " << run.status;
    return ReadText(run.folder / "play.txt");
}

TEST(ZoneExitPlay, ANewGamesHeroStepsOnTheMeadowAndLeavesByTheRoadWithOkToTheGlobalMap) {
    const std::string text = PlayToTheGlobalMap("dm_zone_exit_play", false);
    SCOPED_TRACE(text);
    EXPECT_NE(text.find("stepped\n"), std::string::npos);
    EXPECT_EQ(text.find("asked after a step"), std::string::npos);
    EXPECT_NE(text.find("asked\n"), std::string::npos);
    EXPECT_NE(text.find("global map HollowmereEdge\n"), std::string::npos);
}

// A player who declined, paused the game and then asked again leaves all
// the same: OK sets the game going.
TEST(ZoneExitPlay, OkToLeaveAPausedZoneLetsTheGameGoOnToTheGlobalMap) {
    const std::string text = PlayToTheGlobalMap("dm_zone_exit_paused", true);
    SCOPED_TRACE(text);
    EXPECT_NE(text.find("paused\nasked again\n"), std::string::npos);
    EXPECT_NE(text.find("global map HollowmereEdge\n"), std::string::npos);
}

} // namespace zone_exit_play
