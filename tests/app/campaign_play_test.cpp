// The demo campaign played end to end through the real program, in stages
// that start from the saves the stage before wrote (ctest fixtures keep the
// order; the saves and settings wait in the build's temporary folder). Every
// stage runs the game headless in a child process on a copy of the demo data,
// with the software renderer, the null audio device and seed 1; keys and
// clicks go into the window's message queue as a player's would.
//
// The run, from new game to the credits (the stage that covers each part):
//  1. Main menu, new game, the difficulty, the intro movie ended by Space;
//     Fenbridge ("gz1g"), the first zone: the party as drawn (the heroes wear
//     their composed skins), the escape menu and the save screen, which names
//     the zone and its region; a save into a new slot.
//  2. The main menu's load screen loads that slot; the fight at the raiders'
//     camp, which the zone's script starts and whose first fallen it keeps
//     in "fenbridge.camp"; a second save through the escape menu and the
//     save screen, which now lists both slots.
//  3. The load screen loads the second save; the causeway to Reedmarsh lies
//     beyond the view: minimap clicks move the camera there, a click on the
//     ground of its exit sends the hero, a double click on the hero's
//     portrait has the camera follow it; the box that asks to leave, OK;
//     Reedmarsh, saved from the save screen.
//  4. That save loaded in Reedmarsh: the hero walks toward the seep and
//     attacks each of the raiders' hounds that comes into view, until both
//     are down; each hound's task is done as it falls by the hero, and the
//     zone's script marks the first hound's death.
//     The game is saved once the marsh is quiet.
//  5. That save loaded, the hounds' death still marked: the hero walks to
//     the weir lever on Reedmarsh's knoll and the player clicks it; the hero
//     pulls it, and Reedmarsh's script announces the end of the campaign
//     ("endofgame"), both hounds being down and the weir open. The box of
//     the end, OK: the program ends.
//  6. The second stage's save loaded in Fenbridge (beside stage 3): the hero
//     walks to the sluice lever by the bridge and the player clicks it; the
//     hero pulls it, the zone's script opens the flood gate and the sluice
//     quest is done. On over the bridge's end the marsh-gas trap casts at
//     the hero; a click on a reed cutter who fell to the raiders there has
//     the hero search him, and the party takes the pelt he carried.
//  7. The fourth stage's save loaded (beside stage 5), the campaign taken
//     as a newcomer may take it, the causeway first: back over the causeway
//     into Fenbridge and west along the stone road to the warden's camp,
//     where the warden greets the party and, the hunt being done, offers
//     his thanks in place of the hunt; his talk tells it as done.
//  Played on their own: the north road to the global map, the warden's camp
//  and his talks (tests/app/briefing_play_test.cpp); the camp with trade and
//  constructors (camp_play_test.cpp); the credits from the main menu
//  (credits_play_test.cpp).
//
// Screens the whole run shows: main menu, difficulty box, intro movie,
// battle display with its panels and minimap, escape menu, save and load
// screens, message boxes (leaving a zone, the end of the campaign), global
// map, quest log, briefing, camp (trade, constructors), hero sheet, credits.
// Effect families: rain (Fenbridge's weather), blood and foot prints, the
// camp fire's particles, marsh gas (the traps), spell casts (the heroes'
// "Mending Mist"), floating numbers over hit units.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/game_program.h"
#include "app/interface_service.h"
#include "app/shell.h"
#include "app/window_shell_platform.h"
#include "app/world_client_service.h"
#include "app/world_server_service.h"
#include "client/world_client.h"
#include "party/party.h"
#include "platform/window_messages.h"
#include "screens/battle_display.h"
#include "screens/briefing_screen.h"
#include "screens/escape_menu.h"
#include "screens/main_menu.h"
#include "screens/message_box.h"
#include "screens/message_log.h"
#include "screens/minimap_panel.h"
#include "screens/portrait_panel.h"
#include "screens/save_load_screen.h"
#include "screens/tutorial_screen.h"
#include "server/client_access.h"
#include "support/golden_picture.h"
#include "support/program_frame.h"
#include "support/first_zone_play.h"
#include "support/movie_skip.h"
#include "support/program_run.h"
#include "support/tutorial_pages.h"
#include "support/window_input.h"
#include "ui/interface3d.h"
#include "units/unit.h"
#include "units/unit_server.h"
#include "world/game_state_vars.h"
#include "world/lever_object.h"
#include "world/map_object.h"
#include "world/world_effects.h"

namespace fs = std::filesystem;

namespace {

using testing_support::Click;
using testing_support::ClickScreen;
using testing_support::Press;

constexpr uint32_t kCampaignEnterScan = 28;
constexpr uint32_t kCampaignEscapeScan = 1;

// Where a stage leaves its saves and settings for the next one.
fs::path StageStore(const std::string& stage) { return fs::temp_directory_path() / "dm_campaign" / stage; }

// Keeps what a later stage starts from: the saves and the player's settings.
void KeepStage(const fs::path& runFolder, const std::string& stage) {
    const fs::path store = StageStore(stage);
    fs::remove_all(store);
    fs::create_directories(store);
    for (const char* folder : {"saves", "cfg"})
        if (fs::exists(runFolder / folder))
            fs::copy(runFolder / folder, store / folder, fs::copy_options::recursive);
}

// A run folder with the demo data and the saves and settings a stage kept.
void PrepareFromStage(const std::string& name, const std::string& stage) {
    const fs::path folder = testing_support::TestTempDir() / name;
    fs::remove_all(folder);
    fs::create_directories(folder / "run");
    fs::copy(DM_DEMO_DATA_DIR, folder, fs::copy_options::recursive);
    fs::copy(StageStore(stage), folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::create_directories(folder / "cfg");
}

std::string ReadCampaignText(const fs::path& file) {
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void ExpectPicture(const fs::path& file, const std::string& name) {
    const program_frame::SPicture picture = program_frame::ReadPpm(file);
    ASSERT_FALSE(picture.rgb.empty()) << name << " was not drawn";
    testing_support::ExpectPictureMatchesReference(picture.rgb, picture.width, picture.height,
                                                   DM_REFDATA_DIR "/campaign/" + name + "_400x300.ppm", name);
}

CScreen* Top(CGameProgram& p) { return p.GetInterface()->Root().GetActiveScreen(); }

// What the top screen is, for the notes.
std::string TopName(CGameProgram& p) {
    CScreen* top = Top(p);
    if (dynamic_cast<CMainMenuScreen*>(top)) return "menu";
    if (dynamic_cast<CDifficultyDialog*>(top)) return "difficulty";
    if (dynamic_cast<CEscapeMenuScreen*>(top)) return "escape";
    if (auto* save = dynamic_cast<CSaveLoadScreen*>(top)) return save->IsSliding() ? "sliding" : "saveload";
    if (dynamic_cast<CBattleScreen*>(top)) return "zone";
    if (auto* box = dynamic_cast<CMessageBox*>(top)) return "box " + box->GetTitle();
    if (dynamic_cast<CTutorialScreen*>(top)) return "tutorial";
    return top ? "other" : "none";
}

std::string ZoneOf(CGameProgram& p) { return p.GetWorldServer()->Server().GetZoneName(); }

// The party as the client holds it: members and their hit points.
std::string DescribeParty(CGameProgram& p) {
    std::ostringstream out;
    auto* display = dynamic_cast<CBattleScreen*>(Top(p));
    if (!display) return "no display";
    out << "party " << display->GetOwnUnits().size();
    return out.str();
}

// A stage's steps, polled every frame. The intro movie a new game starts is
// ended with Space while it plays, as a player ends it.
struct SStage {
    // The step a stage reaches once all it plays is done: the program ends
    // a few frames later instead of idling out its frames (-1: the stage
    // watches the zone to its last frame).
    static constexpr int kEndStep = -1;
    // Stages that take no pictures draw every fourth frame: the world steps
    // every frame, and drawing was most of their time under the sanitizers.
    static constexpr int kDrawEvery = 1;
    int step = 0;
    int at = 0;
    std::ofstream out;
    fs::path folder;
    testing_support::CMovieSkipper skipper;
    std::string lastTop;
    int lastClick = 0;

    void Note(const std::string& line) {
        out << line << '\n';
        out.flush();
    }
    void Next(int frame) {
        at = frame;
        ++step;
    }
    void Picture(const std::string& name) {
        program_frame::WritePpm(folder / (name + ".ppm"), program_frame::RenderSurfacePicture(2));
    }
    // Steps 0 and 1 of a stage that starts from a save: "load game" in the
    // main menu, then the named save picked on the load screen and loaded.
    void LoadFromMainMenu(CGameProgram& p, CScreen* top, int frame, const std::string& save) {
        if (step == 0) {
            if (!dynamic_cast<CMainMenuScreen*>(top) || frame < 10) return;
            Click(p, 400, 250);  // load game
            Next(frame);
            return;
        }
        auto* load = dynamic_cast<CSaveLoadScreen*>(top);
        if (!load || load->IsSliding() || load->GetRows().empty() || frame < at + 10) return;
        if (!testing_support::SelectSaveSlot(p, *load, save)) return;
        const size_t selected = static_cast<size_t>(std::max(load->GetSelected(), 0));
        const auto& row = load->GetRows()[std::min(selected, load->GetRows().size() - 1)];
        Note("load row " + row.title + " " + row.slot.folder);
        Press(p, platform::VK_RETURN, kCampaignEnterScan);
        Next(frame);
    }
    // The hero the player leads, as the client holds it.
    static CMapObject* Hero(CGameProgram& p, CBattleScreen& display);
    // A tutorial page a zone opens is closed as a player closes it: true
    // while one is on top.
    bool CloseTutorial(CGameProgram& p, int frame) {
        return testing_support::CloseTutorialPage(p, frame, lastClick, 20) != nullptr;
    }
    // The top screen's changes go into the notes.
    void Track(CGameProgram& p) {
        const std::string top = TopName(p);
        if (top != lastTop) Note("top " + top);
        lastTop = top;
    }
};

// Runs a stage: `poll` sees the program every frame.
template <class Stage>
testing_support::SProgramRun RunStage(const std::string& name, int frameCount, bool prepared) {
    return testing_support::RunProgramOnDemoData(
        name,
        {"--headless", "--seed", "1", "--draw-every", std::to_string(Stage::kDrawEvery), "--frames",
         std::to_string(frameCount)},
        [frameCount](CGameProgram& program, const fs::path& folder) {
            auto stage = std::make_shared<Stage>();
            stage->folder = folder;
            stage->out.open(folder / "campaign.txt");
            for (int frame = 1; frame < frameCount; ++frame)
                program.ScheduleAction(frame, [stage, frame](CGameProgram& p) {
                    stage->Track(p);
                    stage->Poll(p, frame);
                    if constexpr (Stage::kEndStep >= 0)
                        if (stage->step >= Stage::kEndStep && frame == stage->at + 10) p.GetShell()->RequestQuit(0);
                });
        },
        prepared);
}

// ---------------------------------------------------------------- stage 1

struct SNewGameStage : SStage {
    static constexpr int kEndStep = 6;
    void Poll(CGameProgram& p, int frame) {
        CScreen* top = Top(p);
        switch (step) {
        case 0:
            if (!dynamic_cast<CMainMenuScreen*>(top) || frame < 10) return;
            Click(p, 400, 200);  // new game
            Next(frame);
            return;
        case 1:
            if (!testing_support::ChooseGentleDifficulty(p)) return;
            skipper.Arm();
            Next(frame);
            return;
        case 2: {
            // The first zone, once the party stands in it and the view has
            // settled on it; the zone's first tutorial pages are closed.
            if (CloseTutorial(p, frame)) return;
            auto* display = dynamic_cast<CBattleScreen*>(top);
            // The movie is over once the zone shows.
            if (display) skipper.Disarm();
            if (!display || display->GetOwnUnits().empty()) return;
            if (at == 0 || frame < at + 60) {
                if (at == 0) at = frame;
                return;
            }
            Note("zone " + ZoneOf(p));
            Note(DescribeParty(p));
            Note("warden's camp known " + std::to_string(static_cast<int>(CClientAccess::GetVar("z.FenBriefing"))));
            Picture("fenbridge");
            Press(p, platform::VK_ESCAPE, kCampaignEscapeScan);
            Next(frame);
            return;
        }
        case 3:
            if (!dynamic_cast<CEscapeMenuScreen*>(top)) return;
            Click(p, 400, 125);  // save game
            Next(frame);
            return;
        case 4: {
            auto* save = dynamic_cast<CSaveLoadScreen*>(top);
            // Once the stone has lifted and the list is written on it.
            if (!save || save->IsSliding() || save->GetRows().empty()) return;
            if (frame < at + 60) return;
            const auto& row = save->GetRows().front();
            Note("save row " + row.title + " zone " + row.slot.info.zone + " region " + row.slot.info.region);
            Picture("save_screen");
            Press(p, platform::VK_RETURN, kCampaignEnterScan);
            Next(frame);
            return;
        }
        case 5:
            if (!dynamic_cast<CBattleScreen*>(top)) return;
            Note(std::string("saved ") + (fs::exists(folder / "saves" / "save1" / "info.sav") ? "save1" : "nothing"));
            Next(frame);
            return;
        default:
            return;
        }
    }
};

TEST(CampaignPlay, Stage1NewGameInFenbridgeSavedFromTheSaveScreen) {
    const testing_support::SProgramRun run = RunStage<SNewGameStage>("dm_campaign_1", 900, false);
    ASSERT_TRUE(run.Succeeded()) << "the run ended with " << run.status;
    const std::string text = ReadCampaignText(run.folder / "campaign.txt");
    SCOPED_TRACE(text);
    for (const char* line : {"zone gz1g\n", "party 1\n", "warden's camp known 2\n",
                             // The save screen names the zone and its region.
                             "save row Fenbridge zone gz1g region Hollowmere\n", "saved save1\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // The hero stands by the north road in its composed skin: a moss-green
    // coat and brown gloves, not a blank white figure.
    ExpectPicture(run.folder / "fenbridge.ppm", "fenbridge");
    // The save screen: the new slot's row, the zone, the region and the day.
    ExpectPicture(run.folder / "save_screen.ppm", "save_screen");
    KeepStage(run.folder, "stage1");
}

// ---------------------------------------------------------------- stage 2

struct SCampFightStage : SStage {
    static constexpr int kEndStep = 8;
    void Poll(CGameProgram& p, int frame) {
        CScreen* top = Top(p);
        switch (step) {
        case 0:
        case 1:
            // The first stage's own save, which an automatic save may precede.
            LoadFromMainMenu(p, top, frame, "save1");
            return;
        case 2: {
            auto* display = dynamic_cast<CBattleScreen*>(top);
            if (!display || display->GetOwnUnits().empty() || frame < at + 30) return;
            Note("loaded " + ZoneOf(p) + " " + DescribeParty(p));
            Next(frame);
            return;
        }
        case 3:
            // The fight at the raiders' camp: the script marks its first fallen.
            if (CClientAccess::GetVar("fenbridge.camp") == 0.0f && frame < at + 900) return;
            Note("camp fight " + std::string(CClientAccess::GetVar("fenbridge.camp") != 0.0f ? "fallen" : "none"));
            Next(frame);
            return;
        case 4:
            if (!dynamic_cast<CBattleScreen*>(top)) return;
            Picture("camp_fight");
            Press(p, platform::VK_ESCAPE, kCampaignEscapeScan);
            Next(frame);
            return;
        case 5:
            if (!dynamic_cast<CEscapeMenuScreen*>(top)) return;
            Click(p, 400, 125);  // save game
            Next(frame);
            return;
        case 6: {
            auto* save = dynamic_cast<CSaveLoadScreen*>(top);
            if (!save || save->IsSliding() || save->GetRows().empty() || frame < at + 10) return;
            const auto& row = save->GetRows().front();
            Note("save row " + row.title + " region " + row.slot.info.region + " saves " +
                 std::to_string(save->GetRows().size()));
            Press(p, platform::VK_RETURN, kCampaignEnterScan);
            Next(frame);
            return;
        }
        case 7:
            if (!dynamic_cast<CBattleScreen*>(top)) return;
            Note(std::string("saved ") + (fs::exists(folder / "saves" / "save2" / "info.sav") ? "save2" : "nothing"));
            Next(frame);
            return;
        default:
            return;
        }
    }
};

TEST(CampaignPlay, Stage2LoadedFromTheMainMenuTheCampFightsAndTheGameIsSavedAgain) {
    PrepareFromStage("dm_campaign_2", "stage1");
    const testing_support::SProgramRun run = RunStage<SCampFightStage>("dm_campaign_2", 1200, true);
    ASSERT_TRUE(run.Succeeded()) << "the run ended with " << run.status;
    const std::string text = ReadCampaignText(run.folder / "campaign.txt");
    SCOPED_TRACE(text);
    // The load screen offers the first stage's save; the loaded game is the
    // saved one; the raiders' camp fights; the save screen lists the new
    // slot beside the loaded one and the automatic save of the first entry
    // into Fenbridge.
    for (const char* line : {"load row Fenbridge save1\n", "loaded gz1g party 1\n", "camp fight fallen\n",
                             "save row Fenbridge region Hollowmere saves 3\n", "saved save2\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // The zone once the camp's fight is over.
    ExpectPicture(run.folder / "camp_fight.ppm", "camp_fight");
    KeepStage(run.folder, "stage2");
}

// ---------------------------------------------------------------- stage 3

// What a player sees and reaches of the zone: the view's open middle (between
// the log and the minimap above, the portraits and the item panels below, the
// side panels), in layout pixels.
constexpr platform::Rect kOpenView{45, 230, 755, 435};

CWorldClient& ClientOf(CGameProgram& p) { return p.GetWorldClient()->Client(); }

// The window point over the middle of an object as drawn, when it lies in
// the view's open middle. Only an object drawn in the last frame counts, as
// the game's picking has it: one the view has left (the camera jumping to
// the hero, say) keeps the rectangle it was last drawn in, over what may now
// be bare ground.
bool OnScreen(CGameProgram& p, CMapObject* object, int32_t& x, int32_t& y) {
    if (!object || !(object->GetFlags() & CObject3D::kOnScreen) || (object->GetFlags() & CObject3D::kHidden))
        return false;
    const platform::Rect& r = object->ScreenRect();
    if (r.right <= r.left || r.bottom <= r.top) return false;
    int32_t lx = (r.left + r.right) / 2, ly = (r.top + r.bottom) / 2;
    p.GetInterface()->Root().UnscalePoint(lx, ly);
    if (lx < kOpenView.left || lx >= kOpenView.right || ly < kOpenView.top || ly >= kOpenView.bottom) return false;
    x = (r.left + r.right) / 2;
    y = (r.top + r.bottom) / 2;
    return true;
}

// The window point of the view's open middle whose ground lies nearest a
// world point; false when the view shows no ground yet.
bool GroundNear(CGameProgram& p, float wx, float wy, int32_t& x, int32_t& y, float& distance) {
    CWorldClient& client = ClientOf(p);
    if (!client.HasScreenTransform()) return false;
    bool found = false;
    for (int32_t ly = kOpenView.top; ly < kOpenView.bottom; ly += 8)
        for (int32_t lx = kOpenView.left; lx < kOpenView.right; lx += 8) {
            int32_t sx = lx, sy = ly;
            p.GetInterface()->Root().ScalePoint(sx, sy);
            const CVector ground = client.ScreenToTerrain(sx, sy);
            const float d = std::hypot(ground.x - wx, ground.y - wy);
            if (!found || d < distance) {
                found = true;
                distance = d;
                x = sx;
                y = sy;
            }
        }
    return found;
}

// The minimap's centre: the camera's look-at point.
CVector MapCentre(CBattlePanel4& map) {
    return map.MapToWorld(CBattlePanel4::kCentreX, CBattlePanel4::kCentreY, false);
}

// Clicks the minimap where it shows the world point nearest the given one
// (the zoomed disc in the middle, the overview square around it): the
// camera moves there.
void ClickMinimapAt(CGameProgram& p, CBattlePanel4& map, float wx, float wy) {
    int32_t bestX = -1, bestY = -1;
    float best = 0.0f;
    for (int32_t y = 4; y <= 156; y += 2)
        for (int32_t x = 624; x <= 776; x += 2) {
            const float r = std::hypot(static_cast<float>(x) - CBattlePanel4::kCentreX,
                                       static_cast<float>(y) - CBattlePanel4::kCentreY);
            // The disc's rim is a polygon: points near it could fall either way.
            if (r > 60.0f && r < 68.0f) continue;
            const CVector world = map.MapToWorld(static_cast<float>(x), static_cast<float>(y), r <= 60.0f);
            if (!(world.x > 1.0f && world.y > 1.0f && world.x < map.GetWidth() - 1.0f &&
                  world.y < map.GetHeight() - 1.0f))
                continue;
            const float d = std::hypot(world.x - wx, world.y - wy);
            if (bestX < 0 || d < best) {
                best = d;
                bestX = x;
                bestY = y;
            }
        }
    if (bestX >= 0) Click(p, bestX, bestY);
}

// A double click on the first hero's portrait: the camera follows the hero.
void DoubleClickPortrait(CGameProgram& p, CBattleScreen& display) {
    CPortraitPanel* portraits = display.GetPortraits();
    if (!portraits || portraits->GetCount() == 0) return;
    int32_t x = portraits->GetLeft(0) + 20, y = 540;
    p.GetInterface()->Root().ScalePoint(x, y);
    using testing_support::Post;
    Post(p, platform::WM_MOUSEMOVE, 0, platform::MakePointParam(x, y));
    Post(p, platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, platform::MakePointParam(x, y));
    Post(p, platform::WM_LBUTTONUP, 0, platform::MakePointParam(x, y));
    Post(p, platform::WM_LBUTTONDBLCLK, platform::MK_LBUTTON, platform::MakePointParam(x, y));
    Post(p, platform::WM_LBUTTONUP, 0, platform::MakePointParam(x, y));
}

std::string Place(const CVector& at) {
    std::ostringstream out;
    out << static_cast<int>(std::lround(at.x)) << "," << static_cast<int>(std::lround(at.y));
    return out.str();
}

constexpr int32_t kHounds[] = {200, 201};

CMapObject* SStage::Hero(CGameProgram& p, CBattleScreen& display) {
    return display.GetOwnUnits().empty() ? nullptr : ClientOf(p).FindHeldObject(display.GetOwnUnits().front());
}

struct SCausewayStage : SStage {
    static constexpr int kEndStep = 10;
    static constexpr int kDrawEvery = 4;
    int clicks = 0;


    void Poll(CGameProgram& p, int frame) {
        CScreen* top = Top(p);
        auto* display = dynamic_cast<CBattleScreen*>(top);
        if (CloseTutorial(p, frame)) return;
        switch (step) {
        case 0:
        case 1:
            LoadFromMainMenu(p, top, frame, "save2");
            return;
        case 2: {
            if (!display || display->GetOwnUnits().empty() || frame < at + 30) return;
            CMapObject* hero = Hero(p, *display);
            if (!hero) return;
            Note("loaded " + ZoneOf(p) + " " + DescribeParty(p) + " hero at " + Place(hero->Position()));
            Next(frame);
            return;
        }
        case 3: {
            // The causeway's end at the zone's eastern edge lies beyond the
            // view: the minimap moves the camera toward it, a click at a time,
            // until the view shows its exit.
            if (!display || !display->GetMinimap() || frame < lastClick + 10) return;
            int32_t x = 0, y = 0;
            if (testing_support::SFirstZonePlay::FindExitPoint(p, 1, x, y)) {
                Note("causeway in view after " + std::to_string(clicks) + " minimap clicks, camera at " +
                     Place(MapCentre(*display->GetMinimap())));
                ClickScreen(p, x, y);
                lastClick = frame;
                Next(frame);
                return;
            }
            if (clicks >= 6) return;
            ClickMinimapAt(p, *display->GetMinimap(), 189.0f, 106.0f);
            ++clicks;
            lastClick = frame;
            return;
        }
        case 4:
            // The camera follows the hero on its way.
            if (!display || frame < at + 5) return;
            Note(std::string("exit pending ") + (display->IsExitPending() ? "yes" : "no") + " index " +
                 std::to_string(display->GetExitIndex()));
            DoubleClickPortrait(p, *display);
            Next(frame);
            return;
        case 5: {
            auto* box = dynamic_cast<CMessageBox*>(top);
            if (display && frame % 100 == 0) {
                if (CMapObject* hero = Hero(p, *display)) Note("hero at " + Place(hero->Position()));
            }
            if (!box) return;
            Note("asked box " + std::to_string(box->GetBase()));
            Press(p, platform::VK_RETURN, kCampaignEnterScan);
            Next(frame);
            return;
        }
        case 6: {
            if (!display || display->GetOwnUnits().empty() || ZoneOf(p) != "Reedmarsh" || frame < at + 30) return;
            CMapObject* hero = Hero(p, *display);
            if (!hero) return;
            Note("zone " + ZoneOf(p) + " hero at " + Place(hero->Position()));
            Press(p, platform::VK_ESCAPE, kCampaignEscapeScan);
            Next(frame);
            return;
        }
        case 7:
            if (!dynamic_cast<CEscapeMenuScreen*>(top)) return;
            Click(p, 400, 125);  // save game
            Next(frame);
            return;
        case 8: {
            auto* save = dynamic_cast<CSaveLoadScreen*>(top);
            if (!save || save->IsSliding() || save->GetRows().empty() || frame < at + 10) return;
            const auto& row = save->GetRows().front();
            Note("save row " + row.title + " zone " + row.slot.info.zone);
            Press(p, platform::VK_RETURN, kCampaignEnterScan);
            Next(frame);
            return;
        }
        case 9:
            if (!display) return;
            Note(std::string("saved ") + (fs::exists(folder / "saves" / "save3" / "info.sav") ? "save3" : "nothing"));
            Next(frame);
            return;
        default:
            return;
        }
    }
};

TEST(CampaignPlay, Stage3LoadedTheHeroCrossesTheCausewayIntoReedmarsh) {
    PrepareFromStage("dm_campaign_3", "stage2");
    const testing_support::SProgramRun run = RunStage<SCausewayStage>("dm_campaign_3", 1800, true);
    ASSERT_TRUE(run.Succeeded()) << "the run ended with " << run.status;
    const std::string text = ReadCampaignText(run.folder / "campaign.txt");
    SCOPED_TRACE(text);
    for (const char* line : {"load row Fenbridge save2\n", "exit pending yes index 1\n",
                             "asked box 65536\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_NE(text.find("zone Reedmarsh hero at"), std::string::npos);
    EXPECT_NE(text.find("saved save3\n"), std::string::npos);
    KeepStage(run.folder, "stage3");
}

// ---------------------------------------------------------------- stage 4

struct SHoundsStage : SStage {
    static constexpr int kEndStep = 8;
    static constexpr int kDrawEvery = 4;
    int32_t target = -1;
    int pulled = 0;
    bool tasksTold[2] = {false, false};

    CUnit* Hound(CGameProgram& p, int32_t key) { return dynamic_cast<CUnit*>(ClientOf(p).FindHeldObject(key)); }
    // Whether a hound is down, as the world server holds it: the client
    // also lets go of a hound that only left the view.
    static bool IsDown(CGameProgram& p, int32_t key) {
        const CUnit* unit = ServerHound(p, key);
        return !unit || unit->IsDead();
    }
    static CUnit* ServerHound(CGameProgram& p, int32_t key) {
        return dynamic_cast<CUnit*>(p.GetWorldServer()->Server().GetObjectByKey(key));
    }
    // A click on the ground of the view nearest a world point: the hero walks
    // that way, the camera following it.
    void WalkToward(CGameProgram& p, float wx, float wy) {
        int32_t x = 0, y = 0;
        float d = 0.0f;
        if (GroundNear(p, wx, wy, x, y, d)) ClickScreen(p, x, y);
    }
    // The hero walks toward a lever until it shows in the view's open
    // middle; then the player clicks it, which sends the hero to pull it.
    // The next try waits until the hero could have got there.
    void PullLever(CGameProgram& p, int frame, int32_t key, float wx, float wy) {
        if (pulled > 0 && frame < pulled + 300) return;
        CMapObject* lever = ClientOf(p).FindHeldObject(key);
        int32_t x = 0, y = 0;
        if (lever && OnScreen(p, lever, x, y)) {
            Note("pull the lever at " + Place(lever->Position()));
            ClickScreen(p, x, y);
            pulled = lastClick = frame;
            return;
        }
        if (frame < lastClick + 60) return;
        WalkToward(p, wx, wy);
        lastClick = frame;
    }

    // A hound's task is told done once it lies dead within the hero's
    // reach: the party's deed.
    void NoteTasks(CGameProgram& p, CBattleScreen& display) {
        for (size_t i = 0; i < 2; ++i) {
            const std::string task = "q.Reedmarsh.q_hounds." + std::to_string(i + 1);
            CMapObject* hero = Hero(p, display);
            const CUnit* hound = ServerHound(p, kHounds[i]);
            if (tasksTold[i] || CClientAccess::GetVar(task) != 2.0f || !hero) continue;
            tasksTold[i] = true;
            const float reach = hound ? std::hypot(hound->Position().x - hero->Position().x,
                                                   hound->Position().y - hero->Position().y)
                                      : -1.0f;
            Note("task " + std::to_string(i + 1) + (hound && hound->IsDead() ? " hound dead" : " hound standing") +
                 (reach >= 0.0f && reach < 6.0f ? " by the hero" : " away from the hero"));
        }
    }

    void Poll(CGameProgram& p, int frame) {
        CScreen* top = Top(p);
        auto* display = dynamic_cast<CBattleScreen*>(top);
        if (CloseTutorial(p, frame)) return;
        if (display && (step == 3 || step == 4)) NoteTasks(p, *display);
        if (auto* box = dynamic_cast<CMessageBox*>(top); box && step < 4) {
            Note("box " + box->GetTitle());
            step = kStopped;
        }
        switch (step) {
        case 0:
        case 1:
            LoadFromMainMenu(p, top, frame, "save3");
            return;
        case 2: {
            if (!display || display->GetOwnUnits().empty() || frame < at + 30) return;
            CMapObject* hero = Hero(p, *display);
            if (!hero) return;
            Note("loaded " + ZoneOf(p) + " hero at " + Place(hero->Position()));
            DoubleClickPortrait(p, *display);
            Next(frame);
            return;
        }
        case 3: {
            // The hounds: each that shows in the view is attacked; while none
            // shows the hero walks toward one still standing (it may roam
            // beyond the view), else toward the seep where they roam.
            if (!display) return;
            CUnit* a = Hound(p, kHounds[0]);
            CUnit* b = Hound(p, kHounds[1]);
            const bool aDown = IsDown(p, kHounds[0]), bDown = IsDown(p, kHounds[1]);

            if (frame % 100 == 0) {
                std::ostringstream line;
                CMapObject* hero = Hero(p, *display);
                line << "frame " << frame << " hero " << (hero ? Place(hero->Position()) : "-");
                for (CUnit* h : {a, b})
                    if (h) line << " hound " << h->GetKey() << " " << Place(h->Position()) << (h->IsDead() ? " dead" : "");
                Note(line.str());
            }
            if (aDown && bDown) {
                Note("hounds down");
                Next(frame);
                return;
            }
            if (target >= 0) {
                CUnit* t = Hound(p, target);
                if (t && !t->IsDead() && frame < lastClick + 300) return;
                target = -1;
            }
            if (frame < lastClick + 30) return;
            for (CUnit* h : {a, b}) {
                int32_t x = 0, y = 0;
                if (!h || h->IsDead() || !OnScreen(p, h, x, y)) continue;
                Note("attack " + std::to_string(h->GetKey()) + " at " + Place(h->Position()));
                ClickScreen(p, x, y);
                target = h->GetKey();
                lastClick = frame;
                return;
            }
            CVector toward(33.0f, 60.0f, 0.0f);
            for (int32_t key : kHounds)
                if (!IsDown(p, key)) {
                    toward = ServerHound(p, key)->Position();
                    break;
                }
            WalkToward(p, toward.x, toward.y);
            lastClick = frame;
            return;
        }
        case 4:
            // The marsh is quiet: the game is saved for the weir.
            if (!display || frame < at + 30) return;
            Note("marked " + std::to_string(static_cast<int>(CClientAccess::GetVar("reedmarsh.hounds"))));
            Press(p, platform::VK_ESCAPE, kCampaignEscapeScan);
            Next(frame);
            return;
        case 5:
            if (!dynamic_cast<CEscapeMenuScreen*>(top)) return;
            Click(p, 400, 125);  // save game
            Next(frame);
            return;
        case 6: {
            auto* save = dynamic_cast<CSaveLoadScreen*>(top);
            if (!save || save->IsSliding() || save->GetRows().empty() || frame < at + 10) return;
            Press(p, platform::VK_RETURN, kCampaignEnterScan);
            Next(frame);
            return;
        }
        case 7:
            if (!display) return;
            Note(std::string("saved ") + (fs::exists(folder / "saves" / "save4" / "info.sav") ? "save4" : "nothing"));
            Next(frame);
            return;
        default:
            return;
        }
    }
    static constexpr int kStopped = 100;
};

TEST(CampaignPlay, Stage4LoadedInReedmarshTheHeroHuntsDownBothHounds) {
    PrepareFromStage("dm_campaign_4", "stage3");
    const testing_support::SProgramRun run = RunStage<SHoundsStage>("dm_campaign_4", 1200, true);
    ASSERT_TRUE(run.Succeeded()) << "the run ended with " << run.status;
    const std::string text = ReadCampaignText(run.folder / "campaign.txt");
    SCOPED_TRACE(text);
    // The third stage's save loads in Reedmarsh; the hero attacks each hound
    // that comes into view and both fall; no box (the party's defeat) opens.
    for (const char* line : {"load row Reedmarsh save3\n", "hounds down\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_EQ(text.find("box "), std::string::npos);
    // The hounds are the hero's to fight (the reed cutters keep out of
    // their way): each hound's task is told done as it falls by the hero.
    EXPECT_NE(text.find("attack 201"), std::string::npos);
    for (const char* line : {"task 1 hound dead by the hero\n", "task 2 hound dead by the hero\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // The zone's script marked the first hound's death; the game is saved
    // with both hounds down.
    for (const char* line : {"marked 1\n", "saved save4\n"}) EXPECT_NE(text.find(line), std::string::npos) << line;
    KeepStage(run.folder, "stage4");
}

// ---------------------------------------------------------------- stage 5

constexpr int32_t kWeirLever = 1204018077;

struct SWeirStage : SHoundsStage {
    static constexpr int kEndStep = -1;
    static constexpr int kDrawEvery = 1;  // takes the ending's picture
    void Poll(CGameProgram& p, int frame) {
        CScreen* top = Top(p);
        auto* display = dynamic_cast<CBattleScreen*>(top);
        if (CloseTutorial(p, frame)) return;
        switch (step) {
        case 0:
        case 1:
            LoadFromMainMenu(p, top, frame, "save4");
            return;
        case 2: {
            // The loaded party holds the hounds' mark, on the server and in
            // the client.
            if (!display || display->GetOwnUnits().empty() || frame < at + 30) return;
            CMapObject* hero = Hero(p, *display);
            if (!hero) return;
            Note("loaded " + ZoneOf(p) + " hero at " + Place(hero->Position()));
            Note("marked " + std::to_string(static_cast<int>(CClientAccess::GetGameVar("reedmarsh.hounds"))) + " " +
                 std::to_string(static_cast<int>(CClientAccess::GetVar("reedmarsh.hounds"))));
            DoubleClickPortrait(p, *display);
            Next(frame);
            return;
        }
        case 3: {
            // The weir lever on the knoll: the hero walks toward it until it
            // shows in the view, then the player clicks it and the hero
            // pulls it. The script then tells of the campaign's end.
            if (auto* box = dynamic_cast<CMessageBox*>(top)) {
                Note("box " + box->GetTitle());
                Note("says " + box->GetMessage());
                Next(frame);
                return;
            }
            if (!display || frame < lastClick + 30) return;
            PullLever(p, frame, kWeirLever, 92.0f, 40.0f);
            return;
        }
        case 4:
            // The end box as the player sees it; OK ends the program.
            if (frame < at + 30) return;
            Picture("end_of_game");
            Note("ok");
            Press(p, platform::VK_RETURN, kCampaignEnterScan);
            Next(frame);
            return;
        default:
            return;
        }
    }
};

TEST(CampaignPlay, Stage5LoadedTheWeirIsOpenedAndTheCampaignEnds) {
    PrepareFromStage("dm_campaign_5", "stage4");
    const testing_support::SProgramRun run = RunStage<SWeirStage>("dm_campaign_5", 1500, true);
    ASSERT_TRUE(run.Succeeded()) << "the run ended with " << run.status;
    const std::string text = ReadCampaignText(run.folder / "campaign.txt");
    SCOPED_TRACE(text);
    // The fourth stage's save loads in Reedmarsh with the hounds' death
    // marked; the hero pulls the weir lever; the box of the campaign's end
    // opens with its texts; its OK plays the exit movie and ends the program
    // before the stage's last frame.
    for (const char* line : {"load row Reedmarsh save4\n", "box Hollowmere is at peace\n",
                             "says The raiders' hounds are gone and the weir runs free again. The reed cutters will "
                             "sing of your party for many winters. Leave the moor?\n",
                             "ok\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_NE(text.find("marked 1 1\n"), std::string::npos);
    EXPECT_NE(text.find("pull the lever"), std::string::npos);
    EXPECT_EQ(text.find("\ntop menu\n", text.find("ok\n")), std::string::npos) << "the program ended";
    // The end box over the marsh.
    ExpectPicture(run.folder / "end_of_game.ppm", "end_of_game");
}

// ---------------------------------------------------------------- stage 6

constexpr int32_t kSluiceLever = 1700957031;
constexpr int32_t kFloodGate = 1174055989;
// Where the path leaves the bridge, marsh gas rises at the raiders' enemies.
constexpr float kTrapX = 124.0f, kTrapY = 62.0f, kTrapRadius = 2.5f;
// The fallen the hero may search, those that carry something first: the
// reed cutter with the warden's gear, the raiders' hound, the other cutter.
constexpr int32_t kFallen[] = {111, 102, 110};

struct SSluiceStage : SHoundsStage {
    static constexpr int kEndStep = -1;
    static constexpr int kDrawEvery = 1;  // takes the flood gate's picture
    std::vector<int32_t> effectsSeen;
    bool gas = false;

    static int32_t GateState(CGameProgram& p) {
        auto* gate = dynamic_cast<CLeverObject*>(p.GetWorldServer()->Server().GetObjectByKey(kFloodGate));
        return gate ? gate->GetState() : -1;
    }
    static std::string Money() {
        CParty* party = CClientAccess::GetParty();
        return std::to_string(party ? party->GetMoney() : -1);
    }

    void Poll(CGameProgram& p, int frame) {
        CScreen* top = Top(p);
        auto* display = dynamic_cast<CBattleScreen*>(top);
        if (CloseTutorial(p, frame)) return;
        if (auto* box = dynamic_cast<CMessageBox*>(top); box && step < kStopped) {
            Note("box " + box->GetTitle());
            step = kStopped;
        }
        switch (step) {
        case 0:
        case 1:
            LoadFromMainMenu(p, top, frame, "save2");
            return;
        case 2: {
            if (!display || display->GetOwnUnits().empty() || frame < at + 30) return;
            CMapObject* hero = Hero(p, *display);
            if (!hero) return;
            Note("loaded " + ZoneOf(p) + " hero at " + Place(hero->Position()) + " gate " +
                 std::to_string(GateState(p)));
            DoubleClickPortrait(p, *display);
            Next(frame);
            return;
        }
        case 3: {
            // The sluice lever by the bridge: the hero walks toward it until
            // it shows in the view, then the player clicks it and the hero
            // pulls it; the zone's script opens the flood gate.
            if (!display || frame < lastClick + 30) return;
            if (GateState(p) == 1) {
                Next(frame);
                return;
            }
            PullLever(p, frame, kSluiceLever, 110.0f, 64.0f);
            return;
        }
        case 4: {
            // The gate as the client shows it turns open (its position value
            // goes to the last position's); the quest's objective is done.
            if (!display) return;
            auto* gate = dynamic_cast<CLeverObject*>(ClientOf(p).FindHeldObject(kFloodGate));
            const float shown = gate ? gate->GetPositionValue() : -1.0f;
            if ((shown < 1.0f || CClientAccess::GetVar("q.gz1g.q_sluice") != 2.0f) && frame < at + 100) return;
            Note("flood gate " + std::to_string(GateState(p)) + " shown " + std::to_string(std::lround(shown)));
            Note("quest q_sluice " + std::to_string(static_cast<int>(CClientAccess::GetVar("q.gz1g.q_sluice"))));
            Next(frame);
            return;
        }
        case 5:
            // The gate open, the pulled lever beside the hero.
            if (!display || frame < at + 30) return;
            Picture("flood_gate");
            for (const auto& [key, effect] : ClientOf(p).GetEffects().GetEffects()) effectsSeen.push_back(key);
            Next(frame);
            return;
        case 6: {
            // On over the bridge's end: the trap casts its gas at the hero,
            // a cloud rising in its area.
            if (!display) return;
            CMapObject* hero = Hero(p, *display);
            if (!hero) return;
            for (const auto& [key, effect] : ClientOf(p).GetEffects().GetEffects()) {
                if (std::find(effectsSeen.begin(), effectsSeen.end(), key) != effectsSeen.end()) continue;
                effectsSeen.push_back(key);
                const CVector& at = effect->GetPosition();
                if (!gas && dynamic_cast<CEffectParticle*>(effect) &&
                    std::hypot(at.x - kTrapX, at.y - kTrapY) <= kTrapRadius + 0.5f) {
                    Note("marsh gas rises at " + Place(at));
                    gas = true;
                }
            }
            if ((gas && hero->Position().x >= 126.0f) || frame > at + 400) {
                Note("crossed the trap");
                Next(frame);
                return;
            }
            if (frame < lastClick + 60) return;
            WalkToward(p, kTrapX + 4.0f, kTrapY);
            lastClick = frame;
            return;
        }
        case 7: {
            // A fallen body by the bridge's end, clicked: the hero searches
            // it and the party takes what it carried; the body is gone.
            if (!display || frame < lastClick + 30) return;
            CBattlePanel1* log = display->GetMessageLog();
            if (target >= 0) {
                if (p.GetWorldServer()->Server().GetObjectByKey(target) && frame < lastClick + 300) return;
                Note("searched " + std::to_string(target) + " money " + Money());
                if (log) {
                    std::istringstream lines(log->GetLogText());
                    for (std::string line; std::getline(lines, line);)
                        if (line.find("Received:") != std::string::npos) Note("log " + line);
                    Note("items " + log->GetItemsText());
                }
                Next(frame);
                return;
            }
            for (int32_t key : kFallen) {
                auto* unit = dynamic_cast<CUnit*>(ClientOf(p).FindHeldObject(key));
                int32_t x = 0, y = 0;
                if (!unit || !unit->IsDead() || !OnScreen(p, unit, x, y)) continue;
                Note("search " + std::to_string(key) + " at " + Place(unit->Position()) + " money " + Money());
                ClickScreen(p, x, y);
                target = key;
                lastClick = frame;
                return;
            }
            return;
        }
        default:
            return;
        }
    }
};

TEST(CampaignPlay, Stage6LoadedInFenbridgeTheSluiceLeverTheTrapAndTheFallen) {
    PrepareFromStage("dm_campaign_6", "stage2");
    const testing_support::SProgramRun run = RunStage<SSluiceStage>("dm_campaign_6", 1600, true);
    ASSERT_TRUE(run.Succeeded()) << "the run ended with " << run.status;
    const std::string text = ReadCampaignText(run.folder / "campaign.txt");
    SCOPED_TRACE(text);
    // The second stage's save loads in Fenbridge with the flood gate shut;
    // the hero pulls the sluice lever, the gate opens on the server and in
    // the client's view, and the sluice quest is done.
    for (const char* line : {"load row Fenbridge save2\n", "pull the lever at 110,64\n", "flood gate 1 shown 1\n",
                             "quest q_sluice 2\n", "crossed the trap\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_NE(text.find("loaded gz1g hero at "), std::string::npos);
    EXPECT_NE(text.find(" gate 0\n"), std::string::npos);
    // The trap at the bridge's end casts at the hero.
    EXPECT_NE(text.find("marsh gas rises at "), std::string::npos);
    EXPECT_EQ(text.find("box "), std::string::npos);
    // A reed cutter who fell to the raiders by the bridge's end (which of
    // the two falls is the fight's to decide) carried a reed pelt: the hero
    // searches him, the message log tells of it and the party's items list
    // it. He carried no money.
    int32_t cutter = -1;
    for (const int32_t key : {111, 110})
        if (text.find("\nsearched " + std::to_string(key) + " money 150\n") != std::string::npos) cutter = key;
    ASSERT_NE(cutter, -1) << "no reed cutter searched";
    EXPECT_NE(text.find("\nsearch " + std::to_string(cutter) + " at 12"), std::string::npos);
    EXPECT_NE(text.find("log Received: Reed pelt (loot)\n"), std::string::npos);
    EXPECT_NE(text.find("Reed pelt (loot)", text.find("items ")), std::string::npos);
    // The hero by the pulled sluice lever, the flood gate open; the log
    // tells of the quest done.
    ExpectPicture(run.folder / "flood_gate.ppm", "flood_gate");
}

// ---------------------------------------------------------------- stage 7

// The campaign as a newcomer may take it: over the causeway first, the
// warden's camp after. The fourth stage's party, both hounds down by the
// hero's hand, goes back over the causeway into Fenbridge and west along the
// stone road to the warden's camp. The warden, who would have sent it after
// the hounds, thanks it for the hunt it did: he hands out no quest the party
// has done, and his talk tells the hunt as done.
struct SCausewayFirstStage : SHoundsStage {
    static constexpr int kEndStep = 11;
    static constexpr int kDrawEvery = 4;  // takes no pictures

    static std::string Var(const std::string& name) {
        return std::to_string(static_cast<int>(CClientAccess::GetVar(name)));
    }
    // Out of the zone by its exit `index` as a player leaves it: the hero is
    // sent toward the exit until its ground shows in the view, a click there
    // sends the party onto it, and the box that asks, OK. True once the
    // party stands in the zone `to`.
    bool Leave(CGameProgram& p, int frame, int32_t index, const std::string& to) {
        CScreen* top = Top(p);
        auto* display = dynamic_cast<CBattleScreen*>(top);
        if (dynamic_cast<CMessageBox*>(top)) {
            if (frame < lastClick + 5) return false;
            Note("leave " + ZoneOf(p) + " asked");
            Press(p, platform::VK_RETURN, kCampaignEnterScan);
            lastClick = frame;
            return false;
        }
        if (ZoneOf(p) == to) return display || dynamic_cast<CBriefingScreen*>(top);
        if (!display || display->GetOwnUnits().empty() || frame < lastClick + 60) return false;
        int32_t x = 0, y = 0;
        if (testing_support::SFirstZonePlay::FindExitPoint(p, index, x, y))
            ClickScreen(p, x, y);
        else
            testing_support::SFirstZonePlay::WalkTowardExit(p, index);
        lastClick = frame;
        return false;
    }

    void Poll(CGameProgram& p, int frame) {
        CScreen* top = Top(p);
        auto* display = dynamic_cast<CBattleScreen*>(top);
        auto* briefing = dynamic_cast<CBriefingScreen*>(top);
        if (CloseTutorial(p, frame)) return;
        switch (step) {
        case 0:
        case 1:
            LoadFromMainMenu(p, top, frame, "save4");
            return;
        case 2:
            // The hunt as the loaded party holds it; the hero runs (V) and the
            // camera follows it.
            if (!display || display->GetOwnUnits().empty() || frame < at + 30) return;
            Note("loaded " + ZoneOf(p) + " hunt " + Var("q.Reedmarsh.q_hounds") + " tasks " +
                 Var("q.Reedmarsh.q_hounds.1") + " " + Var("q.Reedmarsh.q_hounds.2"));
            DoubleClickPortrait(p, *display);
            Press(p, 'V', 47);
            Next(frame);
            return;
        case 3:
            // Back over the causeway.
            if (!Leave(p, frame, 0, "gz1g") || frame < lastClick + 30) return;
            Note("arrived " + ZoneOf(p));
            DoubleClickPortrait(p, *display);
            Press(p, 'V', 47);
            Next(frame);
            return;
        case 4:
            // West along the stone road to the path to the warden's camp.
            if (!Leave(p, frame, 2, "FenBriefing")) return;
            Note("arrived " + ZoneOf(p));
            Next(frame);
            return;
        case 5:
            // The warden greets the party as it comes: clicks read it on.
            if (!briefing) return;
            if (briefing->GetMode() == CBriefingScreen::kPhrases || briefing->GetMode() == CBriefingScreen::kClosing) {
                if (frame < lastClick + 10) return;
                Click(p, 400, 300);
                lastClick = frame;
                return;
            }
            if (briefing->GetMode() != CBriefingScreen::kFree || Var("b.FenBriefing.b_warden_greeting") != "2") return;
            Note("greeted");
            Next(frame);
            return;
        case 6: {
            // A click on the warden when he stands idle opens his talks.
            if (!briefing || briefing->GetHero() < 0 || frame < at + 30 || frame < lastClick + 30) return;
            CUnit* warden = CClientAccess::GetUnit(MakeNameId("warden"));
            auto* server = dynamic_cast<CUnit*>(p.GetWorldServer()->Server().GetObjectByKey(MakeNameId("warden")));
            auto* part = server ? dynamic_cast<CUnitServer*>(server->GetUnitSpecific()) : nullptr;
            if (!warden || (part && part->CurrentAction().kind != CUnitAction::kNone &&
                            part->CurrentAction().kind != CUnitAction::kStand))
                return;
            if (briefing->GetMode() == CBriefingScreen::kTopics) {
                std::string topics = "topics";
                for (const std::string& topic : briefing->GetTopics()) topics += " " + topic;
                Note(topics);
                Next(frame);
                return;
            }
            const platform::Rect r = warden->ScreenRect();
            if (r.right <= r.left) return;
            ClickScreen(p, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
            lastClick = frame;
            return;
        }
        case 7: {
            // The warden's thanks, from the list.
            if (!briefing || briefing->GetMode() != CBriefingScreen::kTopics) return;
            const auto& topics = briefing->GetTopics();
            const auto thanks = std::find(topics.begin(), topics.end(), "b_warden_thanks");
            if (thanks == topics.end()) {
                step = kStopped;
                return;
            }
            Click(p, 390, 452 + 24 * static_cast<int32_t>(thanks - topics.begin()));
            lastClick = frame;
            Next(frame);
            return;
        }
        case 8:
            // Space through the phrases; the rewards close the talk.
            if (!briefing) return;
            if (briefing->GetMode() == CBriefingScreen::kClosing) {
                Note("log " + briefing->GetLog());
                Press(p, platform::VK_SPACE, 57);
                Next(frame);
                return;
            }
            if (briefing->GetMode() == CBriefingScreen::kPhrases && frame >= lastClick + 10) {
                Press(p, platform::VK_SPACE, 57);
                lastClick = frame;
            }
            return;
        case 9:
            if (!briefing || briefing->GetMode() != CBriefingScreen::kFree || frame < at + 5) return;
            Note("done thanks " + Var("b.warden.b_warden_thanks") + " hunt talk " + Var("b.warden.b_warden_hounds") +
                 " hunt " + Var("q.Reedmarsh.q_hounds"));
            Next(frame);
            return;
        case 10:
            // The talks left: the thanks are not offered again.
            if (!briefing || frame < at + 30) return;
            {
                std::string topics = "topics after";
                CGameStateVars talks;
                CClientAccess::SelectVars("b.warden.", talks);
                talks.ForEach([&topics](const std::string& name, float value) {
                    if (value == 1.0f) topics += " " + name.substr(std::string("b.warden.").size());
                });
                Note(topics);
            }
            Next(frame);
            return;
        default:
            return;
        }
    }
};

TEST(CampaignPlay, Stage7TheCausewayFirstTheWardenAfterThanksThePartyForTheHuntItDid) {
    PrepareFromStage("dm_campaign_7", "stage4");
    const testing_support::SProgramRun run =
        RunStage<SCausewayFirstStage>("dm_campaign_7", 9000, true);
    ASSERT_TRUE(run.Succeeded()) << "the run ended with " << run.status;
    const std::string text = ReadCampaignText(run.folder / "campaign.txt");
    SCOPED_TRACE(text);
    // The hunt done in Reedmarsh, by the hero: the party goes back over the
    // causeway and on to the warden's camp.
    for (const char* line : {"loaded Reedmarsh hunt 2 tasks 2 2\n", "leave Reedmarsh asked\n", "arrived gz1g\n",
                             "leave gz1g asked\n", "arrived FenBriefing\n", "greeted\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // The warden offers no hunt the party has done: his thanks instead.
    EXPECT_NE(text.find("topics b_warden_fen b_warden_thanks goodbye\n"), std::string::npos);
    EXPECT_EQ(text.find("b_warden_hounds"), std::string::npos);
    // His talk tells the hunt as done and gives its reward; it hands out no
    // quest.
    const size_t log = text.find("log ");
    ASSERT_NE(log, std::string::npos);
    EXPECT_NE(text.find("Quest done: Hounds in the Reeds", log), std::string::npos);
    EXPECT_EQ(text.find("New quest", log), std::string::npos);
    EXPECT_NE(text.find("done thanks 2 hunt talk 2 hunt 2\n"), std::string::npos);
    EXPECT_NE(text.find("topics after b_warden_fen\n"), std::string::npos);
}

} // namespace
