// A key binding changed on the options screen, in a headless run of the
// program on a copy of the demo data (in a child process): the player opens
// the options from the escape menu in the zone, binds the quick save to K
// and saves with K; the program ends, and started again on the same folder
// it still saves with K. The options' tutorial shows on the first visit.
// Every key press and click is an SDL event put through the event
// translator into the window's queue, as a person's input reaches the game.
#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/game_program.h"
#include "app/game_settings.h"
#include "app/interface_service.h"
#include "app/key_bindings.h"
#include "app/shell.h"
#include "app/window_shell_platform.h"
#include "app/world_server_service.h"
#include "platform/sdl_event_translator.h"
#include "screens/battle_display.h"
#include "screens/escape_menu.h"
#include "screens/options_screen.h"
#include "screens/screen_maker.h"
#include "screens/tutorial_screen.h"
#include "support/program_run.h"
#include "support/sdl_events.h"
#include "ui/interface3d.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

constexpr int32_t kKeyK = 37;
constexpr int32_t kQuickSave = 53;

void Post(CGameProgram& p, std::initializer_list<SDL_Event> events) {
    platform::SdlEventTranslator translator(nullptr);
    std::vector<platform::Message> messages;
    for (const SDL_Event& e : events) translator.Translate(e, &messages);
    for (const platform::Message& m : messages) p.GetWindowPlatform()->PostMessage(m);
}

void OptionsClick(CGameProgram& p, int32_t x, int32_t y) {
    p.GetInterface()->Root().ScalePoint(x, y);
    Post(p, {SdlMotion(x, y), SdlButton(true, SDL_BUTTON_LEFT, 1, x, y), SdlButton(false, SDL_BUTTON_LEFT, 1, x, y)});
}

void Press(CGameProgram& p, SDL_Scancode key) { Post(p, {SdlKey(true, key), SdlKey(false, key)}); }

std::string OptionsTopScreen(CGameProgram& p) {
    CScreen* top = p.GetInterface()->Root().GetActiveScreen();
    if (auto* options = dynamic_cast<COptionsScreen*>(top)) return options->IsSliding() ? "sliding" : "options";
    if (dynamic_cast<CEscapeMenuScreen*>(top)) return "escape";
    if (dynamic_cast<CBattleScreen*>(top)) return "zone";
    if (dynamic_cast<CTutorialScreen*>(top)) return "tutorial";
    return "other";
}

struct SOptionsPlay {
    bool bind = true;
    int step = 0;
    fs::path folder;
    std::ofstream out;
    void Note(const std::string& what) {
        out << what << '\n';
        out.flush();
    }
    bool QuickSaved() const { return fs::exists(folder / "saves" / "saveq" / "info.sav"); }
    void Poll(CGameProgram& p) {
        const std::string top = OptionsTopScreen(p);
        switch (step) {
        case 0:
            // The zone's first tutorial page is closed as a player closes it.
            if (top == "tutorial") {
                Press(p, SDL_SCANCODE_ESCAPE);
                return;
            }
            // Once the zone has settled: its first entry's automatic save
            // (and the tutorial page it may open) is done.
            if (top != "zone" || p.GetWorldServer()->Server().GetZoneName().empty() ||
                p.GetInterface()->Root().IsAutosavePending())
                return;
            Note("zone K " + std::to_string(GetKeyMap()[kKeyK]));
            if (bind) {
                Press(p, SDL_SCANCODE_ESCAPE);
                step = 1;
            } else {
                Press(p, SDL_SCANCODE_K);
                step = 4;
            }
            return;
        case 1:
            if (top != "escape") return;
            OptionsClick(p, 400, 265);  // options
            step = 2;
            return;
        case 2:
            // The options' tutorial shows on the first visit: closed here.
            if (top == "tutorial") {
                Note("tutorial " + std::to_string(dynamic_cast<CTutorialScreen*>(
                                                      p.GetInterface()->Root().GetActiveScreen())->GetPageCount()));
                Press(p, SDL_SCANCODE_ESCAPE);
                return;
            }
            if (top != "options") return;
            OptionsClick(p, 150, 160 + 24 * 3);  // the game group
            OptionsClick(p, 300, 160 + 24 * 8);  // the quick save row
            Press(p, SDL_SCANCODE_RETURN);
            Press(p, SDL_SCANCODE_K);
            OptionsClick(p, 250, 550);  // OK
            step = 3;
            return;
        case 3:
            if (top != "zone") return;
            Note("bound K " + std::to_string(GetKeyMap()[kKeyK]));
            Press(p, SDL_SCANCODE_K);
            step = 4;
            return;
        case 4:
            if (!QuickSaved()) return;
            Note("quick saved");
            step = 5;
            return;
        default:
            return;
        }
    }
};

std::string RunOnce(bool bind) {
    const SProgramRun run = RunProgramOnDemoData(
        "dm_options_play", {"--headless", "--draw-every", "4", "--seed", "1", "--frames", "700", "--console", "1", "moorwalker", "--console", "1", "newgame"},
        [bind](CGameProgram& program, const fs::path& folder) {
            // This player reads the tutorial pages (a console-driven run has
            // them switched off in the settings the program reads at start).
            program.ScheduleAction(1, [](CGameProgram&) { g_GameSettings.showTutorial = 1; });
            auto play = std::make_shared<SOptionsPlay>();
            play->bind = bind;
            play->folder = folder;
            fs::remove_all(folder / "saves" / "saveq");
            play->out.open(folder / "options.txt");
            for (int frame = 10; frame < 700; frame += 5)
                program.ScheduleAction(frame, [play](CGameProgram& p) {
                    play->Poll(p);
                    // Quick saved by the bound key: the run is over.
                    if (play->step == 5) p.GetShell()->RequestQuit(0);
                });
        },
        !bind);
    EXPECT_TRUE(run.Succeeded()) << "the run ended with " << run.status;
    std::ifstream in(run.folder / "options.txt");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(OptionsPlay, AKeyBoundInTheOptionsWorksInTheZoneAndAfterARestart) {
    const std::string first = RunOnce(true);
    SCOPED_TRACE(first);
    EXPECT_NE(first.find("zone K 0\n"), std::string::npos);
    EXPECT_NE(first.find("bound K " + std::to_string(kQuickSave) + "\n"), std::string::npos);
    EXPECT_NE(first.find("quick saved\n"), std::string::npos);
    EXPECT_NE(first.find("tutorial 3\n"), std::string::npos) << "the options' tutorial shows once";

    const std::string second = RunOnce(false);
    SCOPED_TRACE(second);
    EXPECT_NE(second.find("zone K " + std::to_string(kQuickSave) + "\n"), std::string::npos);
    EXPECT_NE(second.find("quick saved\n"), std::string::npos);
}

} // namespace
