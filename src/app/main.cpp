// Entry point of the game executable.
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/debug_channels.h"
#include "app/figure_turntable.h"
#include "app/visualizator_renderer.h"
#include "app/access_host.h"
#include "app/game_flow_service.h"
#include "app/world_server_service.h"
#include "app/game_data_service.h"
#include "app/local_player_service.h"
#include "app/net_service.h"
#include "app/shell.h"
#include "app/test_pattern_screen.h"
#include "app/version.h"
#include "app/window_shell_platform.h"
#include "core/errors.h"
#include "core/random.h"
#include "platform/sdl_message_box.h"
#include "units/unit_rules.h"
#include "world/object3d_figures.h"
#include "world/world.h"

namespace {

void PrintHelp() {
    std::printf(
        "Usage: duskmoor [options] [files]\n"
        "  --headless      no window and no sound; runs the main loop without a display\n"
        "  --frames N      end after N drawn frames (with --headless: 100 when not given)\n"
        "  --console N LINE  run the console line LINE at frame N (may be repeated)\n"
        "  --seed N        seed the game's random numbers with N (repeatable runs)\n"
        "  --frame-ms N    with --headless: each frame takes at least N ms of real time\n"
        "                  (runs that play with other processes over the network)\n"
        "  --version       print the version and exit\n"
        "  --help          this text\n"
        "Game options:\n"
        "  -moviepath_DIR  write every presented frame into DIR as shotNNNN.bmp\n"
        "  -nocam          do not play the camera path\n"
        "  -benchmark_N    play N frames and write statistics\n"
        "  -devicetarget_N drawing device number\n"
        "  FILE.cam FILE.scr FILE.mob FILE.mpr\n"
        "                  camera path, script, zone objects and zone map to start with\n");
}

} // namespace

int main(int argc, char** argv) {
    bool headless = false;
    long long frames = 0;
    std::vector<std::string> words;
    std::vector<std::pair<long long, std::string>> consoleLines;
    bool seeded = false;
    uint32_t seed = 0;
    uint32_t framePace = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help") {
            PrintHelp();
            return 0;
        }
        if (arg == "--version") {
            std::printf("Duskmoor %s\n", GetVersionText());
            return 0;
        }
        if (arg == "--headless") {
            headless = true;
        } else if (arg == "--frames" && i + 1 < argc) {
            frames = std::strtoll(argv[++i], nullptr, 10);
            if (frames < 0) frames = 0;
        } else if (arg == "--console" && i + 2 < argc) {
            const long long frame = std::strtoll(argv[i + 1], nullptr, 10);
            consoleLines.emplace_back(frame, argv[i + 2]);
            i += 2;
        } else if (arg == "--frame-ms" && i + 1 < argc) {
            framePace = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (arg == "--seed" && i + 1 < argc) {
            seed = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
            seeded = true;
        } else {
            words.push_back(arg);
        }
    }
    if (headless && frames == 0) frames = 100;

    // Until the interface's console window exists, what reaches the console
    // (the load reports of start-up among it) goes to standard output.
    SetConsoleTextSink([](const std::string& text) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    });

    // The unit rules and the unit server part report on their channels.
    SetRpgLog(&DebugStream(DebugChannel::kRPG));
    SetUnitAILog(&DebugStream(DebugChannel::kAI));

    // A seeded generator is initialised here, before the first world would
    // seed it from the clock.
    if (seeded) GetRandom().InitWithSeed(seed);

    platform::SdlMessageBox sdlBox;
    if (!headless) platform::SetMessageBoxService(&sdlBox);

    NullShellServices services;
    CGameDataService data;
    CWindowShellPlatform window(headless);
    CVisualizatorRenderer renderer([&window]() -> platform::PresentTarget* { return window.GetWindow(); });
    // Figures drawn by this process get their drawing side.
    RegisterFigureClientParts();
    // Worlds read their models through the models subsystem.
    CWorld::SetFigureManagerMaker(MakeWorldFigureManager);
    CTestPatternScreen screen(renderer);
    CFigureTurntable turntable(renderer);
    screen.SetTurntable(&turntable);
    ShellServices all = services.All();
    all.data = &data;
    all.renderer = &renderer;
    all.interface = &screen;
    CNetService net;
    all.net = &net;
    CWorldServerService worldServer;
    all.worldServer = &worldServer;
    CLocalPlayerService localPlayer(worldServer);
    all.worldClient = &localPlayer;
    CGameFlowService gameFlow(worldServer);
    gameFlow.SetLocalPlayer(&localPlayer);
    gameFlow.SetTexts(&data.Texts());
    gameFlow.SetDataService(&data);
    CAccessHost access(gameFlow, localPlayer, data);
    access.Install();
    all.gameFlow = &gameFlow;
    CShell shell(all, window);
    gameFlow.SetConsole([&shell](const std::string& line) { shell.GetConsole().ExecuteConsoleCommand(line); });
    for (const auto& [frame, line] : consoleLines) gameFlow.ScheduleConsoleLine(frame, line);
    // Headless runs step the world once per frame whatever the clock says.
    if (headless) shell.GetMainLoop().SetFixedCredit(CMainLoop::kTick);
    if (headless) gameFlow.SetFramePace(framePace);
    SetFatalMessageBoxHandler([&shell](const std::string& text, uint32_t type) {
        return shell.ShowMessageBox(text, type);
    });
    int code = shell.WinMain(words, frames);
    SetFatalMessageBoxHandler(nullptr);
    platform::SetMessageBoxService(nullptr);
    SetConsoleTextSink(nullptr);
    SetUnitAILog(nullptr);
    SetRpgLog(nullptr);
    return code;
}
