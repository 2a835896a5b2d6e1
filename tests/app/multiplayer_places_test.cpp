// The places of a multiplayer game as its host meets them, through the real
// program and its screens, headless: from the main menu a new hero hosts a
// game and stands on the heath of the first multiplayer map. The gathering
// place is drawn with its ground (the heath, the track east, the elder),
// End brings the camera back to one's own hero, the first click on the
// middle of the elder's figure opens her talk, whose quest opens the way;
// the footprints cursor shows the exit where the track leaves the gathering
// place, and a click there walks the hero out into the arena, whose cairn on
// its mound is drawn as well. The pictures match their references in
// tests/data/multiplayer (halved to 400 x 300).
// The session port is fixed: ctest runs one such test at a time
// (tests/app/CMakeLists.txt).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include "app/camera_service.h"
#include "app/game_program.h"
#include "app/interface_service.h"
#include "app/shell.h"
#include "app/world_client_service.h"
#include "app/world_server_service.h"
#include "client/camera.h"
#include "client/world_client.h"
#include "core/zone_exit.h"
#include "platform/window.h"
#include "screens/battle_display.h"
#include "screens/briefing_screen.h"
#include "screens/connection_screen.h"
#include "screens/hero_management_screen.h"
#include "screens/main_menu.h"
#include "server/client_access.h"
#include "support/golden_picture.h"
#include "support/own_network.h"
#include "support/program_frame.h"
#include "support/program_run.h"
#include "support/window_input.h"
#include "ui/interface3d.h"
#include "ui/mouse_cursor.h"
#include "units/unit.h"
#include "units/unit_server.h"

namespace fs = std::filesystem;

namespace {

using testing_support::Click;
using testing_support::ClickScreen;
using testing_support::Post;
using testing_support::Press;

// The play ends on its last step; this only ends one that never gets there.
constexpr int kPlacesFrames = 20000;
// End and the arrows up and right: scan codes of the extended keys.
constexpr uint32_t kPlacesEndScan = 0x4F;
constexpr uint32_t kPlacesUpScan = 0x48;
constexpr uint32_t kPlacesRightScan = 0x4D;
constexpr uint32_t kPlacesSpaceScan = 57;
// The footprints the cursor shows over a way out.
constexpr int32_t kPlacesFootprints = 15;

void ClickPlacesRegion(CGameProgram& p, const CWidget& widget, size_t region) {
    const platform::Rect r = widget.GetHitRegions()[region]->GetRect();
    Click(p, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// Where a world point is shown in the window; false when off the screen.
bool PlacesShownAt(CGameProgram& p, const CVector& at, int32_t& x, int32_t& y) {
    const CMatrix toScreen = p.GetWorldClient()->Client().GetWorldToScreen();
    const auto row = [&](int i) {
        return toScreen.m[i][0] * at.x + toScreen.m[i][1] * at.y + toScreen.m[i][2] * at.z + toScreen.m[i][3];
    };
    const float w = row(3);
    if (!(w > 0.0f)) return false;
    x = static_cast<int32_t>(row(0) / w);
    y = static_cast<int32_t>(row(1) / w);
    int32_t width = 800, height = 600;
    p.GetInterface()->Root().ScalePoint(width, height);
    return x >= 0 && y >= 0 && x < width && y < height;
}

// A point of the ground inside the map zone's exit that the screen shows,
// looked for along the track first: false when none is shown.
bool PlacesExitShownAt(CGameProgram& p, int32_t& x, int32_t& y) {
    CWorldClient& client = p.GetWorldClient()->Client();
    if (client.GetZoneExits().empty()) return false;
    const CZoneExit& exit = client.GetZoneExits().front();
    const float middle = (exit.y0 + exit.y1) / 2.0f;
    for (float d = 0.0f; d <= (exit.y1 - exit.y0) / 2.0f; d += 0.5f)
        for (const float along : {middle + d, middle - d}) {
            const float across = (exit.x0 + exit.x1) / 2.0f;
            if (PlacesShownAt(p, CVector(across, along, client.GetGroundHeight(across, along)), x, y)) return true;
        }
    return false;
}

CUnit* PlacesUnit(CGameProgram& p, int32_t key) {
    for (CMapObject* object : p.GetWorldClient()->Client().GetObjects())
        if (object->GetKey() == key) return dynamic_cast<CUnit*>(object);
    return nullptr;
}

CUnit* PlacesHero(CGameProgram& p) {
    const std::vector<int32_t> own = p.GetWorldClient()->Client().GetOwnUnits();
    return own.empty() ? nullptr : PlacesUnit(p, own.front());
}

// What the elder does on the server and whether a click where the last one
// went finds her, for a failure's trace.
std::string ElderTrace(CGameProgram& p, const std::pair<int32_t, int32_t>& clicked) {
    auto* unit = dynamic_cast<CUnit*>(p.GetWorldServer()->Server().GetObjectByKey(MakeNameId("elder")));
    auto* part = unit ? dynamic_cast<CUnitServer*>(unit->GetUnitSpecific()) : nullptr;
    const CUnit* picked = p.GetWorldClient()->Client().PickUnitAt(clicked.first, clicked.second);
    return "action " + std::to_string(part ? part->CurrentAction().kind : -1) + " queued " +
           std::to_string(part ? part->QueuedAction().kind : -1) + ", picked " +
           std::to_string(picked ? picked->GetKey() : -1);
}

// How far the middle of the camera's view lies from a unit, over the ground.
float PlacesViewDistance(CGameProgram& p, const CUnit& unit) {
    const CVector centre = p.GetCamera()->Camera().GetViewCenter();
    return std::hypot(centre.x - unit.Position().x, centre.y - unit.Position().y);
}

// The world alone from a pose, at the zone's hour, halved.
void TakePlacesPicture(CGameProgram& p, const fs::path& file, const CVector& from, const CVector& to) {
    CWorldClient& client = p.GetWorldClient()->Client();
    const CVector eye(from.x, from.y, from.z + client.GetGroundHeight(from.x, from.y));
    const CVector at(to.x, to.y, to.z + client.GetGroundHeight(to.x, to.y));
    CCamera& camera = p.GetCamera()->Camera();
    const uint32_t flags = camera.GetFlags();
    camera.LookFrom(eye, at);
    for (int i = 0; i < 2; ++i) p.GetInterface()->Root().GetWorld().DrawWorld();
    program_frame::WritePpm(file, program_frame::RenderSurfacePicture(2));
    // The camera goes on as the player left it.
    camera.SetFlags(flags);
}

struct SPlacesPlay {
    std::ofstream out;
    fs::path folder;
    int step = 0;
    int at = 0;
    int mark = 0;
    std::pair<int32_t, int32_t> clicked;

    void Say(const std::string& line) { out << line << std::endl; }
    void Next(int frame) {
        ++step;
        at = frame;
    }

    void Poll(CGameProgram& p, int frame) {
        CScreen* top = p.GetInterface()->Root().GetActiveScreen();
        auto* base = dynamic_cast<CBriefingScreen*>(top);
        CWorldClient& client = p.GetWorldClient()->Client();
        if (frame < at + 5) return;
        switch (step) {
        case 0:
            if (auto* menu = dynamic_cast<CMainMenuScreen*>(top); menu && frame > 20) {
                ClickPlacesRegion(p, *menu, 5);  // multiplayer
                Next(frame);
            }
            return;
        case 1:
            if (auto* heroes = dynamic_cast<CHeroManagementScreen*>(top);
                heroes && heroes->GetMode() == CHeroManagementScreen::kModeList) {
                ClickPlacesRegion(p, *heroes, CHeroManagementScreen::kRegionNew);
                Next(frame);
            }
            return;
        case 2:
            if (auto* heroes = dynamic_cast<CHeroManagementScreen*>(top);
                heroes && heroes->GetMode() == CHeroManagementScreen::kModeCreation) {
                for (const char c : std::string("Aldren"))
                    Post(p, platform::WM_CHAR, static_cast<uint8_t>(c), platform::MakeKeyData(0, false, false));
                Next(frame);
            }
            return;
        case 3:
        case 4:
        case 5:
            // The name taken, the skills as they come, the new hero chosen.
            if (auto* heroes = dynamic_cast<CHeroManagementScreen*>(top)) {
                const bool ready = step == 3   ? heroes->GetMode() == CHeroManagementScreen::kModeCreation
                                   : step == 4 ? heroes->GetMode() == CHeroManagementScreen::kModeSkills
                                               : heroes->GetMode() == CHeroManagementScreen::kModeList &&
                                                     heroes->GetSelectedHero() >= 0;
                if (!ready) return;
                ClickPlacesRegion(p, *heroes, CHeroManagementScreen::kRegionOk);
                Next(frame);
            }
            return;
        case 6:
            if (auto* connection = dynamic_cast<CConnectionScreen*>(top)) {
                ClickPlacesRegion(p, *connection, CConnectionScreen::kConnectRegion);
                Say("hosting");
                Next(frame);
            }
            return;
        case 7: {
            // The heath: the hero and the elder stand in the client world,
            // and the ground around them has been lit.
            CUnit* hero = PlacesHero(p);
            if (!base || !hero || !PlacesUnit(p, MakeNameId("elder"))) return;
            if (mark == 0) mark = frame + 40;
            if (frame < mark) return;
            Say("heath at " + std::to_string(std::lround(hero->Position().x)) + " " +
                std::to_string(std::lround(hero->Position().y)));
            // From behind the gathering place, east along the track.
            TakePlacesPicture(p, folder / "heath_gathering_place.ppm", CVector(38.0f, 40.0f, 6.0f),
                        CVector(58.0f, 58.0f, 0.0f));
            // The player looks away: the camera scrolls north-east while
            // the arrow keys are held.
            Post(p, platform::WM_KEYDOWN, platform::VK_UP, platform::MakeKeyData(kPlacesUpScan, true, false));
            Post(p, platform::WM_KEYDOWN, platform::VK_RIGHT, platform::MakeKeyData(kPlacesRightScan, true, false));
            mark = 0;
            Next(frame);
            return;
        }
        case 8: {
            CUnit* hero = PlacesHero(p);
            if (!base || !hero || frame < at + 60) return;
            Post(p, platform::WM_KEYUP, platform::VK_UP, platform::MakeKeyData(kPlacesUpScan, true, false));
            Post(p, platform::WM_KEYUP, platform::VK_RIGHT, platform::MakeKeyData(kPlacesRightScan, true, false));
            Say(PlacesViewDistance(p, *hero) > 8.0f ? "looked away" : "the camera stayed on the hero");
            // End finds the hero again.
            Post(p, platform::WM_KEYDOWN, platform::VK_END, platform::MakeKeyData(kPlacesEndScan, true, false));
            Post(p, platform::WM_KEYUP, platform::VK_END, platform::MakeKeyData(kPlacesEndScan, true, false));
            Next(frame);
            return;
        }
        case 9: {
            CUnit* hero = PlacesHero(p);
            if (!base || !hero || frame < at + 40) return;
            Say(PlacesViewDistance(p, *hero) < 2.0f ? "End finds the hero" : "End left the camera away");
            Next(frame);
            return;
        }
        case 10: {
            // One click on the middle of the elder's figure as drawn.
            CUnit* elder = PlacesUnit(p, MakeNameId("elder"));
            if (!base || base->GetMode() != CBriefingScreen::kFree || !elder) return;
            const platform::Rect r = elder->ScreenRect();
            if (r.right <= r.left) return;
            clicked = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
            ClickScreen(p, clicked.first, clicked.second);
            Next(frame);
            return;
        }
        case 11: {
            if (!base) return;
            if (base->GetMode() != CBriefingScreen::kTopics) {
                if (mark == 0) Say("the first click opened nothing");
                // Clicked again, as a player does, to go on.
                if (frame >= mark) {
                    Say("  the elder " + ElderTrace(p, clicked));
                    mark = frame + 40;
                    step = 10;
                }
                return;
            }
            std::string line = mark == 0 ? "first click: topics" : "topics";
            for (const std::string& topic : base->GetTopics()) line += ' ' + topic;
            Say(line);
            Click(p, 390, 452);  // the first row
            mark = 0;
            Next(frame);
            return;
        }
        case 12:
            // The talk is staged and played; Space hurries it on and ends it.
            if (!base) return;
            if (base->GetMode() == CBriefingScreen::kFree) {
                Say("talked " + base->GetChosenTopic());
                Next(frame);
            } else if (base->GetMode() != CBriefingScreen::kTopics && frame >= mark) {
                Press(p, platform::VK_SPACE, kPlacesSpaceScan);
                mark = frame + 10;
            }
            return;
        case 13: {
            // The pointer over the exit, where the track leaves the gathering
            // place: the footprints.
            if (!base || frame < at + 20) return;
            int32_t x = 0, y = 0;
            if (!PlacesExitShownAt(p, x, y)) {
                Say("the exit is off the screen");
                Next(frame);
                return;
            }
            // The pointer moves there, and the window hears of it.
            platform::SetCursorPos(x, y);
            Post(p, platform::WM_MOUSEMOVE, 0, platform::MakePointParam(x, y));
            mark = 0;
            Next(frame);
            return;
        }
        case 14:
            if (!base) return;
            Say("cursor over the exit " + std::to_string(GetMouseCursor().GetShapeIndex()));
            mark = 0;
            Next(frame);
            return;
        case 15: {
            // Out along the track: a click in the exit, again while the
            // heath stays.
            if (!base) {
                Next(frame);
                return;
            }
            if (frame < mark) return;
            int32_t x = 0, y = 0;
            if (PlacesExitShownAt(p, x, y)) ClickScreen(p, x, y);
            mark = frame + 150;
            return;
        }
        case 16: {
            // The arena: the hero stands in it, and the ground around has
            // been lit.
            auto* display = dynamic_cast<CBattleScreen*>(top);
            CUnit* hero = PlacesHero(p);
            if (!display || !hero) return;
            if (mark == 0) mark = frame + 40;
            if (frame < mark) return;
            std::string line = "arena at " + std::to_string(std::lround(hero->Position().x)) + " " +
                               std::to_string(std::lround(hero->Position().y));
            for (CMapObject* object : client.GetObjects())
                if (auto* unit = dynamic_cast<CUnit*>(object); unit && unit != hero)
                    line += ", " + std::string(unit->GetName()) + " at " + std::to_string(std::lround(unit->Position().x)) + " " +
                            std::to_string(std::lround(unit->Position().y));
            Say(line);
            // The cairn on its mound, from its south-west, among the thorns.
            TakePlacesPicture(p, folder / "arena_cairn.ppm", CVector(76.0f, 74.0f, 9.0f), CVector(96.0f, 96.0f, 1.0f));
            Say("done");
            p.GetShell()->RequestQuit(0);
            Next(frame);
            return;
        }
        default:
            return;
        }
    }
};

TEST(MultiplayerPlaces, AHostWalksFromTheGatheringPlaceAlongTheTrackIntoTheArena) {
    SCOPED_TRACE(testing_support::UseOwnNetwork() ? "in a network of its own" : "on the machine's network");
    const testing_support::SProgramRun run = testing_support::RunProgramOnDemoData(
        "dm_multiplayer_places",
        {"--headless", "--seed", "3", "--draw-every", "4", "--frames", std::to_string(kPlacesFrames), "--console",
         "1", "moorwalker"},
        [](CGameProgram& program, const fs::path& folder) {
            auto play = std::make_shared<SPlacesPlay>();
            play->folder = folder;
            play->out.open(folder / "places.txt");
            for (int frame = 2; frame < kPlacesFrames; ++frame)
                program.ScheduleAction(frame, [play, frame](CGameProgram& p) { play->Poll(p, frame); });
        });
    std::ifstream in(run.folder / "places.txt");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(text);
    ASSERT_TRUE(run.Succeeded()) << "the run ended with " << run.status;
    const auto said = [&](const std::string& line) { return text.find(line + "\n") != std::string::npos; };
    ASSERT_TRUE(said("done")) << "the play never reached its last step";
    EXPECT_TRUE(said("End finds the hero"));
    EXPECT_TRUE(said("first click: topics cairnring_1 intro_1k intro_1q goodbye"));
    EXPECT_FALSE(said("the first click opened nothing"));
    EXPECT_TRUE(said("talked cairnring_1"));
    EXPECT_TRUE(said("cursor over the exit " + std::to_string(kPlacesFootprints)));
    for (const char* name : {"heath_gathering_place", "arena_cairn"}) {
        const program_frame::SPicture picture = program_frame::ReadPpm(run.folder / (std::string(name) + ".ppm"));
        ASSERT_FALSE(picture.rgb.empty()) << name << " was not drawn";
        testing_support::ExpectPictureMatchesReference(
            picture.rgb, picture.width, picture.height,
            std::string(DM_REFDATA_DIR "/multiplayer/") + name + "_400x300.ppm", std::string("multiplayer_") + name);
    }
}

} // namespace
