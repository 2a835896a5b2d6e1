// The game's first screens in a headless run of the program (in a child
// process on a copy of the demo data), driven by keys and clicks through the
// program's interface: the main menu, a new game on the easy difficulty, the
// escape menu in the zone, a save into a new slot from the save screen and
// that slot loaded back.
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
#include "app/world_client_service.h"
#include "app/world_server_service.h"
#include "party/player.h"
#include "platform/window_messages.h"
#include "screens/escape_menu.h"
#include "screens/main_menu.h"
#include "screens/save_load_screen.h"
#include "screens/screen_maker.h"
#include "support/program_run.h"
#include "ui/interface3d.h"
#include "world/map_object.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kEnterKeyData = 28;
constexpr int32_t kEscapeKeyData = 1;

// A left click at a layout point.
void Click(CGameProgram& p, int32_t x, int32_t y) {
    CInterface3D& root = p.GetInterface()->Root();
    root.ScalePoint(x, y);
    p.GetInterface()->OnMouse(platform::WM_MOUSEMOVE, 0, x, y);
    p.GetInterface()->OnMouse(platform::WM_LBUTTONDOWN, 1, x, y);
    p.GetInterface()->OnMouse(platform::WM_LBUTTONUP, 0, x, y);
}

void Press(CGameProgram& p, uint32_t key, int32_t data) {
    p.GetInterface()->OnKeyDown(key, 1, data);
    p.GetInterface()->OnKeyUp(key, 1, data);
}

// What the top screen is.
std::string TopScreen(CGameProgram& p) {
    CScreen* top = p.GetInterface()->Root().GetActiveScreen();
    if (dynamic_cast<CMainMenuScreen*>(top)) return "menu";
    if (dynamic_cast<CDifficultyDialog*>(top)) return "difficulty";
    if (dynamic_cast<CEscapeMenuScreen*>(top)) return "escape";
    if (auto* save = dynamic_cast<CSaveLoadScreen*>(top)) return save->IsSliding() ? "sliding" : "saveload";
    if (dynamic_cast<CGameViewScreen*>(top)) return "zone";
    return top ? "other" : "none";
}

// The zone's objects as the world server holds them, and the party's time.
std::string DescribeWorld(CGameProgram& p) {
    std::ostringstream out;
    CWorldServer& server = p.GetWorldServer()->Server();
    out << server.GetZoneName();
    for (const CMapObject* object : p.GetWorldClient()->Client().GetObjects())
        if (auto* held = dynamic_cast<const CMapObject*>(server.FindObject(object->GetKey())))
            out << ' ' << held->GetKey() << ':' << held->GetClassId() << '@' << held->Position().x << ','
                << held->Position().y;
    if (CPlayer* player = p.GetWorldClient()->Client().GetLocalPlayer())
        out << " gtime " << player->GetParty().Vars().GetVar("gtime");
    return out.str();
}

// The steps of the run, each taken once the screen it needs is up; the
// program is polled every few frames.
struct SPlay {
    int step = 0;
    std::ofstream out;
    void Note(const std::string& what) {
        out << what << '\n';
        out.flush();
    }
    void Poll(CGameProgram& p) {
        const std::string top = TopScreen(p);
        switch (step) {
        case 0: {
            if (top != "menu") return;
            Note("start menu");
            Click(p, 400, 200);  // new game
            Note("new " + TopScreen(p));
            auto* dialog = dynamic_cast<CDifficultyDialog*>(p.GetInterface()->Root().GetActiveScreen());
            if (!dialog || dialog->GetHitRegions().size() < 4) return;
            const platform::Rect easy = dialog->GetHitRegions()[2]->GetRect();
            Click(p, easy.left + 3, easy.top + 3);
            Press(p, platform::VK_RETURN, kEnterKeyData);
            step = 1;
            return;
        }
        case 1:
            if (top != "zone" || p.GetWorldServer()->Server().GetZoneName().empty()) return;
            Note("zone " + p.GetWorldServer()->Server().GetZoneName());
            Note("difficulty " + std::to_string(g_GameSettings.currentDifficulty));
            Press(p, platform::VK_ESCAPE, kEscapeKeyData);
            Note("escape " + TopScreen(p));
            Click(p, 400, 270);  // save game
            Note("save " + TopScreen(p));
            step = 2;
            return;
        case 2:
            if (top != "saveload") return;
            Press(p, platform::VK_RETURN, kEnterKeyData);
            Note("saved " + DescribeWorld(p));
            step = 3;
            return;
        case 3:
            if (top != "zone") return;
            Press(p, platform::VK_ESCAPE, kEscapeKeyData);
            Click(p, 400, 320);  // load game
            Note("load " + TopScreen(p));
            step = 4;
            return;
        case 4:
            if (top != "saveload") return;
            Press(p, platform::VK_RETURN, kEnterKeyData);
            step = 5;
            return;
        case 5:
            if (top != "zone") return;
            Note("loaded " + DescribeWorld(p));
            step = 6;
            return;
        default:
            return;
        }
    }
};

TEST(ScreensPlay, MainMenuNewGameEscapeMenuSaveAndLoad) {
    const testing_support::SProgramRun run = testing_support::RunProgramOnDemoData(
        "dm_screens_play", {"--headless", "--seed", "1", "--frames", "1500"},
        [](CGameProgram& program, const fs::path& folder) {
            auto play = std::make_shared<SPlay>();
            play->out.open(folder / "screens.txt");
            for (int frame = 10; frame < 1500; frame += 5)
                program.ScheduleAction(frame, [play](CGameProgram& p) { play->Poll(p); });
        });
    ASSERT_TRUE(run.Succeeded()) << "the run ended with " << run.status;
    std::ifstream in(run.folder / "screens.txt");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(text);
    for (const char* line : {"start menu\n", "new difficulty\n", "zone gz1g\n", "difficulty 1\n", "escape escape\n",
                             "save sliding\n", "load sliding\n"})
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
}

} // namespace
