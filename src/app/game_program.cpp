#include "app/game_program.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "app/access_host.h"
#include "app/camera_service.h"
#include "app/debug_channels.h"
#include "app/figure_turntable.h"
#include "app/game_data_service.h"
#include "app/game_flow_service.h"
#include "app/interface_service.h"
#include "app/movie_service.h"
#include "app/net_service.h"
#include "app/picking_service.h"
#include "app/shell.h"
#include "app/sound_service.h"
#include "app/test_pattern_screen.h"
#include "app/version.h"
#include "app/visualizator_renderer.h"
#include "app/window_shell_platform.h"
#include "app/world_client_service.h"
#include "app/world_server_service.h"
#include "app/zone_music.h"
#include "app/zone_world_view.h"
#include "core/errors.h"
#include "app/screen_services.h"
#include "core/random.h"
#include "gfx/visualizator.h"
#include "party/player.h"
#include "screens/screen_maker.h"
#include "server/game_flow.h"
#include "server/multiplayer_setup.h"
#include "platform/sdl_message_box.h"
#include "rpg/unit_rules.h"
#include "terrain/sky.h"
#include "ui/interface3d.h"
#include "world/object3d_figures.h"
#include "world/world.h"

namespace {

// The time of day a seeded run's clock reads (the main menu's zone by day).
constexpr int32_t kSeededHour = 10;

// The moment a seeded run stamps its saves with: a fixed local date at the
// seeded hour, so the save screen shows the same "dd/mm, hh:mm" in every
// time zone.
int64_t SeededTimeNow() {
    std::tm local{};
    local.tm_year = 2004 - 1900;
    local.tm_mon = 5;  // June
    local.tm_mday = 1;
    local.tm_hour = kSeededHour;
    local.tm_isdst = -1;
    const std::time_t t = std::mktime(&local);
    return t == static_cast<std::time_t>(-1) ? 0 : static_cast<int64_t>(t);
}

// What the client world tells the interface root, which passes it on to the
// top screen: the world's interface commands ("say", "tutorial", "autosave",
// "endofgame" ...), the units' notices (the battle display has the unit
// speak and logs the line), the hero lost (game over), the units that join
// and leave the local player and the local party's quest notes.
class CClientInterfaceLink final : public IClientInterface {
public:
    explicit CClientInterfaceLink(CInterface3D& root) : m_root(root) {}
    void HandleCommand(const std::string& command) override { m_root.HandleCommand(command.c_str()); }
    int32_t GetScreenCount() const override { return m_root.GetScreenCount(); }
    void UnitNotice(int32_t unitKey, int32_t kind) override { m_root.NotifySay(unitKey, kind); }
    void GameOver() override { m_root.NotifyGameOver(); }
    void UnitJoined(CGameObject* unit) override { m_root.NotifyObjectAdded(unit); }
    void UnitLeft(CGameObject* unit) override { m_root.NotifyObjectRemoved(unit); }
    void QuestNote(const std::string& name, float value) override { m_root.OnQuestNotify(name, value); }
    // The server's counter value is its count of handed objects, not money
    // (the party's money comes with the party): the items are logged, no money.
    void ItemsReceived(const std::vector<CGameObject*>& items, int32_t counterChange, int32_t flag) override {
        (void)counterChange;
        m_root.NotifyObjectList(&items, 0, flag);
    }

private:
    CInterface3D& m_root;
};

} // namespace

void PrintGameHelp() {
    std::printf(
        "Usage: duskmoor [options] [files]\n"
        "  --headless      no window and no sound output; runs the main loop without a display\n"
        "  --frames N      end after N drawn frames (with --headless: 100 when not given)\n"
        "  --console N LINE  run the console line LINE at frame N (may be repeated)\n"
        "  --seed N        seed the game's random numbers with N and read the time of day as 10:00\n"
        "                  (repeatable runs)\n"
        "  --frame-ms N    with --headless: each frame takes at least N ms of real time\n"
        "                  (runs that play with other processes over the network)\n"
        "  --draw-every N  with --headless: draw only every N-th frame (the world steps every\n"
        "                  frame; long runs that look at the game and not at its pictures)\n"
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

SGameOptions ParseGameOptions(const std::vector<std::string>& args) {
    SGameOptions o;
    const size_t n = args.size();
    for (size_t i = 0; i < n; ++i) {
        const std::string& arg = args[i];
        if (arg == "--help") {
            o.help = true;
            return o;
        }
        if (arg == "--version") {
            o.version = true;
            return o;
        }
        if (arg == "--headless") {
            o.headless = true;
        } else if (arg == "--frames" && i + 1 < n) {
            o.frames = std::strtoll(args[++i].c_str(), nullptr, 10);
            if (o.frames < 0) o.frames = 0;
        } else if (arg == "--console" && i + 2 < n) {
            o.consoleLines.emplace_back(std::strtoll(args[i + 1].c_str(), nullptr, 10), args[i + 2]);
            i += 2;
        } else if (arg == "--frame-ms" && i + 1 < n) {
            o.framePace = static_cast<uint32_t>(std::strtoul(args[++i].c_str(), nullptr, 10));
        } else if (arg == "--draw-every" && i + 1 < n) {
            o.drawEvery = static_cast<uint32_t>(std::strtoul(args[++i].c_str(), nullptr, 10));
        } else if (arg == "--seed" && i + 1 < n) {
            o.seed = static_cast<uint32_t>(std::strtoul(args[++i].c_str(), nullptr, 10));
            o.seeded = true;
        } else {
            o.words.push_back(arg);
        }
    }
    if (o.headless && o.frames == 0) o.frames = 100;
    return o;
}

int CGameProgram::Run() {
    if (m_options.help) {
        PrintGameHelp();
        return 0;
    }
    if (m_options.version) {
        std::printf("Duskmoor %s\n", GetVersionText());
        return 0;
    }
    const bool headless = m_options.headless;

    // The unit rules and the unit server part report on their channels.
    SetRpgLog(&DebugStream(DebugChannel::kRPG));
    SetUnitAILog(&DebugStream(DebugChannel::kAI));

    // A seeded generator is initialised here, before the first world would
    // seed it from the clock.
    if (m_options.seeded) GetRandom().InitWithSeed(m_options.seed);

    platform::SdlMessageBox sdlBox;
    if (!headless) platform::SetMessageBoxService(&sdlBox);

    NullShellServices services;
    CGameDataService data;
    CWindowShellPlatform window(headless);
    CVisualizatorRenderer renderer([&window]() -> platform::PresentTarget* { return window.GetWindow(); });
    // Figures drawn by this process get their drawing side.
    RegisterFigureClientParts();
    // Worlds read their models through the models subsystem; the sky's
    // creation code makes the sky dome's figure.
    CWorld::SetFigureManagerMaker(MakeWorldFigureManager);
    RegisterSkyFigures();
    // Until a zone is loaded, the screens show the test pattern and the
    // figure turntable as the world behind them.
    CTestPatternScreen screen(renderer);
    CFigureTurntable turntable(renderer);
    screen.SetTurntable(&turntable);
    CInterfaceService interface(renderer);
    interface.Root().SetWorld(&screen);
    interface.SetShutdownHook([&screen] { screen.Shutdown(); });
    ShellServices all = services.All();
    all.data = &data;
    all.renderer = &renderer;
    all.interface = &interface;
    CCursorService cursor(renderer);
    all.cursor = &cursor;
    // Headless runs play their sound into the null device.
    CSoundService sound(headless);
    all.sound = &sound;
    // The screens' buttons and cues play through the program's sound manager.
    CInterfaceSoundPlayer interfaceSound(sound.Manager());
    interface.Root().SetSound(&interfaceSound);
    CNetService net;
    all.net = &net;
    CWorldServerService worldServer;
    all.worldServer = &worldServer;
    CWorldClientService worldClient(worldServer);
    all.worldClient = &worldClient;
    // The client's own generator (what it only shows and plays) follows the seed too.
    if (m_options.seeded) worldClient.Client().SeedShowRandom(m_options.seed);
    // The screens' models (the menus' stones) live among the client world's objects.
    screen.SetModelWorld(&worldClient.Client());
    // The zone is the world behind the screens once one is loaded.
    CZoneWorldView zoneView(worldClient.Client(), &GetD3DVisualizator(), &screen);
    interface.Root().SetWorld(&zoneView);
    CCameraService camera(worldClient);
    all.camera = &camera;
    // The interface's order listener picks and orders units in the client world.
    CPickingService picking(worldClient.Client(), [&worldClient] { return worldClient.IsChannelConnected(); });
    interface.Root().SetPicking(&picking);
    renderer.SetCameraClip(&camera);
    interface.SetCamera(&camera);
    CZoneMusic music(sound);
    worldClient.SetZoneMusic(&music);
    CMovieService movies(renderer, window, sound, *all.cursor, headless);
    all.movies = &movies;
    worldServer.Server().SetProgressMovie(&movies);
    m_worldServer = &worldServer;
    m_worldClient = &worldClient;
    m_camera = &camera;
    m_interface = &interface;
    m_window = &window;
    CGameFlowService gameFlow(worldServer);
    gameFlow.SetLocalPlayer(&worldClient);
    gameFlow.SetTexts(&data.Texts());
    gameFlow.SetDataService(&data);
    gameFlow.SetCamera(&camera.Camera());
    // A seeded run is repeatable: its clock reads the same time of day.
    if (m_options.seeded) gameFlow.SetFixedLocalTime(kSeededHour, 0);
    CAccessHost access(gameFlow, worldClient, data);
    access.SetCamera(&camera.Camera());
    access.Install();
    all.gameFlow = &gameFlow;
    net.SetSessionSource([&gameFlow]() -> CClientSession* {
        CMultiplayerSetup* setup = gameFlow.Flow().GetMultiplayer();
        return setup ? setup->GetClientSession() : nullptr;
    });
    interface.SetGameFlow(&gameFlow);
    gameFlow.SetInterface(&interface.Root());
    CShell shell(all, window);
    interface.SetShell(&shell);
    m_shell = &shell;
    // The game's screens: the main screen follows the mode the world server
    // gives the local player (the main menu until it gives one).
    CScreenServices screenServices(gameFlow, worldClient, camera);
    // Headless frames each stand for one world step, whatever the wall clock.
    if (headless) screenServices.SetFixedFrameSeconds(static_cast<float>(CMainLoop::kTick) / 1000.0f);
    // The saves of a seeded run carry the same time as its clock.
    if (m_options.seeded) screenServices.SetFixedTimeNow(SeededTimeNow());
    screenServices.SetShell(&shell);
    CScreenMaker screenMaker(screenServices);
    interface.Root().SetScreenMaker(&screenMaker);
    CClientInterfaceLink clientInterface(interface.Root());
    worldClient.Client().SetInterface(&clientInterface);
    interface.SetMainScreenKind([&worldClient] {
        CPlayer* player = worldClient.Client().GetLocalPlayer();
        return SMainScreenGiven{player ? player->GetScreen() : 0, worldClient.Client().GetScreensNamed()};
    });
    gameFlow.SetConsole([&shell](const std::string& line) { shell.GetConsole().ExecuteConsoleCommand(line); });
    for (const auto& [frame, line] : m_options.consoleLines) gameFlow.ScheduleConsoleLine(frame, line);
    for (auto& [frame, actions] : m_actions)
        for (auto& action : actions) gameFlow.ScheduleAction(frame, [this, action] { action(*this); });
    // Headless runs step the world once per frame whatever the clock says.
    if (headless) shell.GetMainLoop().SetFixedCredit(CMainLoop::kTick);
    if (headless) gameFlow.SetFramePace(m_options.framePace);
    if (headless) shell.GetMainLoop().SetDrawEvery(m_options.drawEvery);
    // What reaches the console goes to standard output and into the
    // interface's console window.
    SetConsoleTextSink([&interface](const std::string& text) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
        interface.Root().PrintToConsole(text);
    });
    SetFatalMessageBoxHandler([&shell](const std::string& text, uint32_t type) {
        return shell.ShowMessageBox(text, type);
    });
    int code = shell.WinMain(m_options.words, m_options.frames);
    interface.Root().SetWorld(&screen);
    SetFatalMessageBoxHandler(nullptr);
    platform::SetMessageBoxService(nullptr);
    SetConsoleTextSink(nullptr);
    SetUnitAILog(nullptr);
    SetRpgLog(nullptr);
    // The camera and the picking go before the interface that steers them.
    interface.SetCamera(nullptr);
    // The shell has closed the screens; their maker goes with this scope.
    interface.SetMainScreenKind(nullptr);
    interface.Root().SetScreenMaker(nullptr);
    interface.Root().SetPicking(nullptr);
    interface.Root().SetSound(nullptr);
    worldClient.Client().SetInterface(nullptr);
    m_worldClient = nullptr;
    m_worldServer = nullptr;
    m_camera = nullptr;
    m_interface = nullptr;
    m_window = nullptr;
    m_shell = nullptr;
    return code;
}
