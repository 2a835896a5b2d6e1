// The game's first screens in a headless run of the program (in a child
// process on a copy of the demo data), driven by keys and clicks posted to
// the main window's message queue as a player's would arrive: the main menu,
// a new game on the easy difficulty with its intro movie ended by Space, the
// escape menu in the zone, a save into a new slot from the save screen and
// that slot loaded back; the world after the load is the world that was
// saved.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "app/game_program.h"
#include "app/game_settings.h"
#include "app/interface_service.h"
#include "app/shell.h"
#include "app/shell_platform.h"
#include "app/window_shell_platform.h"
#include "app/world_client_service.h"
#include "app/world_server_service.h"
#include "party/player.h"
#include "platform/window_messages.h"
#include "rpg/item.h"
#include "rpg/unit_base_record.h"
#include "screens/battle_display.h"
#include "screens/escape_menu.h"
#include "screens/main_menu.h"
#include "screens/save_load_screen.h"
#include "screens/screen_maker.h"
#include "screens/tutorial_screen.h"
#include "support/movie_skip.h"
#include "support/program_run.h"
#include "support/window_input.h"
#include "ui/interface3d.h"
#include "units/unit.h"
#include "world/map_object.h"
#include "world/object3d.h"

namespace fs = std::filesystem;

namespace {

using testing_support::Click;
using testing_support::Post;
using testing_support::Press;

constexpr uint32_t kScreensEnterScan = 28;
constexpr uint32_t kScreensEscapeScan = 1;

// What the top screen is.
std::string ScreensTopScreen(CGameProgram& p) {
    CScreen* top = p.GetInterface()->Root().GetActiveScreen();
    if (dynamic_cast<CMainMenuScreen*>(top)) return "menu";
    if (dynamic_cast<CDifficultyDialog*>(top)) return "difficulty";
    if (dynamic_cast<CEscapeMenuScreen*>(top)) return "escape";
    if (auto* save = dynamic_cast<CSaveLoadScreen*>(top)) return save->IsSliding() ? "sliding" : "saveload";
    if (dynamic_cast<CBattleScreen*>(top)) return "zone";
    if (dynamic_cast<CTutorialScreen*>(top)) return "tutorial";
    return top ? "other" : "none";
}

// The zone's objects as the world server holds them (units with their hit
// points and the items they carry) and the party's inventory.
std::string DescribeWorld(CGameProgram& p) {
    std::ostringstream out;
    CWorldServer& server = p.GetWorldServer()->Server();
    out << server.GetZoneName();
    for (const CMapObject* object : p.GetWorldClient()->Client().GetObjects()) {
        auto* held = dynamic_cast<CMapObject*>(server.FindObject(object->GetKey()));
        if (!held) continue;
        out << ' ' << held->GetKey() << ':' << held->GetClassId() << '@' << held->Position().x << ','
            << held->Position().y;
        if (auto* unit = dynamic_cast<CUnit*>(held)) {
            if (CUnitBaseRecord* record = unit->GetServerHitPointRecord()) out << " hp " << record->hitPoints;
            std::vector<CItem*> items;
            unit->CollectItems(items);
            out << " items";
            for (const CItem* item : items) out << ' ' << std::hex << item->GetTypeTag() << std::dec;
        }
    }
    if (CPlayer* player = p.GetWorldClient()->Client().GetLocalPlayer()) {
        CParty& party = player->GetParty();
        out << " inventory";
        for (const CItem* item : party.InventoryItems()) out << ' ' << std::hex << item->GetTypeTag() << std::dec;
    }
    return out.str();
}

// The party's game time as the world server holds it. The server brings it
// up to the clock only now and then (a save does so before it writes), so
// it is read once the save is written.
std::string GameTime(CGameProgram& p) {
    std::ostringstream out;
    const CPlayer* player = p.GetWorldServer()->Server().FindPlayer(0);
    if (player) out << player->GetParty().Vars().GetVar("gtime");
    return out.str();
}

// The steps of the run, each taken once the screen it needs is up; the
// program is polled every frame. The intro movie the answer starts is ended
// with Space while it plays.
struct SScreensPlay {
    int step = 0;
    std::ofstream out;
    int frames = 0;
    testing_support::CMovieSkipper skipper;
    fs::path folder;
    // The first entry's automatic save as it stood before the load.
    fs::file_time_type autosaved;
    int64_t loadedAt = 0;
    int64_t doneAt = 0;
    std::string lastNote;
    void Note(const std::string& what) {
        lastNote = what;
        out << what << '\n';
        out.flush();
    }
    std::string lastTop;
    void Poll(CGameProgram& p) {
        const std::string top = ScreensTopScreen(p);
        if (top != lastTop) Note("top " + top + " at " + std::to_string(frames));
        lastTop = top;
        switch (step) {
        case 0:
            // Input counts once the main loop runs (its first frames).
            if (top != "menu" || frames < 10) return;
            Note("start menu");
            // The menu scene's carved stone is the client world's object 2.
            if (auto* stone = dynamic_cast<CObject3D*>(p.GetWorldClient()->Client().FindObject(2)))
                Note("menu stone " + stone->GetModelName());
            Click(p, 400, 200);  // new game
            step = 1;
            return;
        case 1: {
            if (top != "difficulty") return;
            Note("new difficulty");
            if (!testing_support::ChooseGentleDifficulty(p)) return;
            skipper.Arm();
            step = 2;
            return;
        }
        case 2:
            // The movie is over once the zone shows.
            if (top == "zone") skipper.Disarm();
            // After the intro no frame is shown until the game's first screen.
            if (top == "menu" && !IsInterfaceReady() && lastNote != "presentation off") Note("presentation off");
            // A tutorial page shown over the zone is closed with Escape.
            if (top == "tutorial" && lastNote != "tutorial") {
                Note("tutorial");
                Press(p, platform::VK_ESCAPE, kScreensEscapeScan);
            }
            // Once the zone has settled: its first entry's automatic save
            // (and the tutorial page it may open) is done.
            if (top != "zone" || p.GetWorldServer()->Server().GetZoneName().empty() ||
                p.GetInterface()->Root().IsAutosavePending())
                return;
            Note(IsInterfaceReady() ? "presentation on" : "presentation still off");
            Note(skipper.Skipped() ? "intro ended by space" : "intro not seen");
            // The press went to the movie, not to the zone's pause.
            Note(p.GetWorldClient()->IsPaused() ? "zone paused" : "zone running");
            Note("zone " + p.GetWorldServer()->Server().GetZoneName());
            Note("difficulty " + std::to_string(g_GameSettings.currentDifficulty));
            Press(p, platform::VK_ESCAPE, kScreensEscapeScan);
            step = 3;
            return;
        case 3: {
            if (top != "escape") return;
            Note("escape " + top);
            // The escape menu's stone is made among the client world's objects.
            CScreen* menu = p.GetInterface()->Root().GetActiveScreen();
            if (!menu->GetModels().empty() && menu->GetModels().front()->GetObject()) Note("escape stone");
            Click(p, 400, 125);  // save game
            step = 4;
            return;
        }
        case 4:
            if (top == "sliding" && lastNote != "save sliding") Note("save sliding");
            if (top != "saveload") return;
            // The world stands still while the save screen is up.
            Note("saved " + DescribeWorld(p));
            Press(p, platform::VK_RETURN, kScreensEnterScan);
            step = 5;
            return;
        case 5:
            if (top != "zone") return;
            Note("saved gtime " + GameTime(p));
            Press(p, platform::VK_ESCAPE, kScreensEscapeScan);
            step = 6;
            return;
        case 6:
            if (top != "escape") return;
            Click(p, 400, 195);  // load game
            step = 7;
            return;
        case 7: {
            if (top == "sliding" && lastNote != "load sliding") Note("load sliding");
            if (top != "saveload") return;
            // The game saved above, which an automatic save may precede.
            if (!testing_support::SelectSaveSlot(
                    p, *dynamic_cast<CSaveLoadScreen*>(p.GetInterface()->Root().GetActiveScreen()), "save1"))
                return;
            std::error_code ec;
            autosaved = fs::last_write_time(folder / "saves" / "savea" / "info.sav", ec);
            Note("load chosen");
            Press(p, platform::VK_RETURN, kScreensEnterScan);
            step = 8;
            return;
        }
        case 8:
            // The load replaces every screen: the game view goes first.
            if (top == "zone" || top == "saveload") return;
            step = 9;
            return;
        case 9:
            // The loaded zone, once the client world holds its objects again.
            if (top != "zone" || p.GetWorldClient()->Client().GetObjects().empty()) return;
            Note("loaded " + DescribeWorld(p));
            Note("loaded gtime " + GameTime(p));
            loadedAt = frames;
            step = 10;
            return;
        case 10: {
            // The loaded game goes on where it was saved: no automatic save
            // and no tutorial page of a first entry into the zone.
            if (frames < loadedAt + 60) return;
            std::error_code ec;
            const bool same = fs::last_write_time(folder / "saves" / "savea" / "info.sav", ec) == autosaved;
            Note(same ? "automatic save kept" : "automatic save written again");
            doneAt = frames;
            step = 11;
            return;
        }
        default:
            return;
        }
    }
};

TEST(ScreensPlay, MainMenuNewGameEscapeMenuSaveAndLoad) {
    const testing_support::SProgramRun run = testing_support::RunProgramOnDemoData(
        "dm_screens_play", {"--headless", "--draw-every", "4", "--seed", "1", "--frames", "1500"},
        [](CGameProgram& program, const fs::path& folder) {
            auto play = std::make_shared<SScreensPlay>();
            play->folder = folder;
            play->out.open(folder / "screens.txt");
            for (int frame = 1; frame < 1500; ++frame)
                program.ScheduleAction(frame, [play, frame](CGameProgram& p) {
                    play->frames = frame;
                    play->Poll(p);
                    // Played through: a while longer in the loaded zone, then the end.
                    if (play->step == 11 && frame == play->doneAt + 30) p.GetShell()->RequestQuit(0);
                });
        });
    ASSERT_TRUE(run.Succeeded()) << "the run ended with " << run.status;
    std::ifstream in(run.folder / "screens.txt");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(text);
    for (const char* line : {"start menu\n", "menu stone unmoco2\n", "new difficulty\n", "zone gz1g\n",
                             "difficulty 1\n", "intro ended by space\n", "zone running\n", "presentation off\n",
                             "presentation on\n", "escape escape\n", "escape stone\n", "save sliding\n",
                             "load sliding\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_TRUE(fs::exists(run.folder / "saves" / "save1" / "info.sav"));
    std::error_code ec;
    EXPECT_EQ(fs::file_size(run.folder / "saves" / "save1" / "shot.sav", ec), 98304u);
    // The world after the load is the world that was saved.
    const size_t saved = text.find("saved ");
    const size_t loaded = text.find("loaded ");
    ASSERT_NE(saved, std::string::npos);
    ASSERT_NE(loaded, std::string::npos);
    const std::string before = text.substr(saved + 6, text.find('\n', saved) - saved - 6);
    const std::string after = text.substr(loaded + 7, text.find('\n', loaded) - loaded - 7);
    EXPECT_EQ(after, before);
    // The loaded party keeps its variables as saved, not as the campaign
    // stored them when the party entered the zone.
    const size_t savedTime = text.find("saved gtime ");
    const size_t loadedTime = text.find("loaded gtime ");
    ASSERT_NE(savedTime, std::string::npos);
    ASSERT_NE(loadedTime, std::string::npos);
    EXPECT_EQ(text.substr(loadedTime + 13, text.find('\n', loadedTime) - loadedTime - 13),
              text.substr(savedTime + 12, text.find('\n', savedTime) - savedTime - 12));
    // One battle display is built for the loaded game (the main menu stands
    // in while the zone loads), and it is not a first entry into the zone.
    const size_t chosen = text.find("load chosen\n");
    ASSERT_NE(chosen, std::string::npos);
    const std::string afterLoad = text.substr(chosen);
    size_t displays = 0;
    for (size_t at = afterLoad.find("top zone"); at != std::string::npos; at = afterLoad.find("top zone", at + 1))
        ++displays;
    EXPECT_EQ(displays, 1u);
    EXPECT_EQ(afterLoad.find("top tutorial"), std::string::npos);
    EXPECT_NE(afterLoad.find("automatic save kept\n"), std::string::npos);
}

} // namespace
