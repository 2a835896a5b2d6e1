// Start-up and shutdown of the program, in their fixed order.
#include <filesystem>
#include <new>

#include "app/game_settings.h"
#include "rpg/unit_rules.h"
#include "units/unit_client.h"
#include "units/unit_server.h"
#include "world/map_object_client.h"
#include "world/server_specific_manager.h"
#include "world/world_settings.h"
#include "app/shell.h"
#include "app/startup.h"
#include "core/errors.h"
#include "core/ini_file.h"
#include "platform/file.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/system_info.h"

using namespace platform;

namespace {

constexpr double kLowDiskSpace = 314572800.0;  // 300 MiB
constexpr uint64_t kLowMemory = 8388608;        // 8 MiB
constexpr float kFieldOfView = 3.1415927f * 0.2857142857142857f;
// The world server's game mode of a map named on the command line.
constexpr int32_t kCommandLineMapMode = 7;

// Failed allocations end the process with a report: the callers of operator
// new cannot handle a null result.
void OnOutOfMemory() {
    GetMessageBoxService().Show("Memory depleted", "Duskmoor", MB_ICONHAND);
    EndProcess(-1);
}

std::string WithBackslash(std::string path) {
    if (path.empty() || (path.back() != '\\' && path.back() != '/')) path += '\\';
    return path;
}

} // namespace

std::string CShell::NativePath(const std::string& gamePath) const {
    std::error_code ec;
    PathResolver resolver(std::filesystem::current_path(ec));
    return resolver.Map(gamePath).string();
}

double CShell::GetDiskFreeSpaceOf(const std::string& path) const {
    return m_diskSpace ? m_diskSpace(path) : GetDiskFreeBytes(path);
}

int CShell::WinMain(const std::vector<std::string>& commandWords, int64_t maxFrames) {
    CGameSettings& settings = g_GameSettings;

    // 1. System messages.
    {
        std::string text;
        std::error_code ec;
        PathResolver here(std::filesystem::current_path(ec));
        auto file = here.Resolve("res\\sysmsg.txt");
        bool opened = file && ReadWholeFile(*file, text);
        m_systemMessages = LoadSystemMessages(text, opened);
    }
    // 2. The graphics version.
    if (GetDXVersion() < 0x700) {
        GetMessageBoxService().Show(m_systemMessages[0], "CRITICAL ERROR", MB_OK | MB_ICONEXCLAMATION);
        return kExitRefused;
    }
    // 3. Archive classes.
    m_services.data->RegisterArchiveClasses();
    // 4. Command line.
    CommandLineResult cmd = ApplyCommandLine(commandWords, (m_services.worldClient->GetFlags() & 0x10) != 0);
    if (cmd.clearCaptureFlag) m_services.worldClient->ClearFlags(0x20);
    if (cmd.clearNoCamFlag) m_services.worldClient->ClearFlags(0x08);
    // A capture folder on the command line records the run: every
    // presented frame is written there, the world stepped at the capture rate.
    if (cmd.captureFolderSet) {
        m_captureFolder = cmd.captureFolder;
        SetCaptureMode(true);
    }
    m_cameraPathFile = cmd.cameraPathFile;
    m_scriptName = cmd.scriptName;
    m_objectsName = cmd.objectsName;
    m_mapName = cmd.mapName;
    // 5-6. Window title and the single instance.
    m_windowTitle = "Duskmoor";
    if (m_platform.FindRunningInstance()) EndProcess(-1);
    // 7. Program folder and the AI parameters.
    m_programFolder = ".\\";
    m_services.data->LoadAIParameters(NativePath("config\\ai.reg"));
    // 8. Settings (the command line's settings apply over them).
    settings.ReadRegistry();
    if (cmd.benchmark) {
        settings.numberOfFrames = cmd.benchmarkFrames;
        settings.createOutputInfo = 1;
    }
    if (cmd.deviceTargetSet) settings.drawingTarget = cmd.deviceTarget;
    SetUnlockWord(settings.consoleUnlockWord);
    SetCaptureFPS(settings.movieCapturingFPS);
    // The unit rules read the difficulty level (absorption of units without a player).
    SetDifficultyLevel(settings.currentDifficulty);
    m_gamePath = settings.workPath;
    // 9. Out-of-memory handler.
    std::new_handler previousHandler = std::set_new_handler(OnOutOfMemory);
    // 10-11. World client, world server, camera. Units the server world makes
    // get their server part.
    CServerSpecificManager::SetUnitPartMaker(&MakeUnitServerPart);
    // Objects the client world makes get their drawing and unit parts, which
    // read the shadow, footprint and hero light settings.
    RegisterWorldClientParts();
    RegisterUnitClientPart();
    {
        CWorldSettings& world = WorldSettings();
        world.shadowQuality = settings.shadowQuality;
        world.unitShadow = settings.unitShadow;
        world.floraShadow = settings.floraShadow;
        world.buildingShadow = settings.buildingShadow;
        world.drawVisibleOnly = settings.drawVisibleOnly;
        world.heroLightR = settings.heroLightR;
        world.heroLightG = settings.heroLightG;
        world.heroLightB = settings.heroLightB;
        world.heroLightRadius = settings.heroLightRadius;
    }
    m_services.worldClient->Create();
    m_services.worldServer->Create();
    m_services.camera->Setup(settings.nearClipDistance, settings.farClipDistance, kFieldOfView);
    m_services.worldClient->SetCamera(true);
    // 12. Free disk space.
    {
        double space = GetDiskFreeSpaceOf(NativePath(WithBackslash(settings.workPath) + "."));
        if (space != 0.0 && space < kLowDiskSpace) {
            int answer = GetMessageBoxService().Show(m_systemMessages[1], "Warning", MB_OKCANCEL | MB_ICONEXCLAMATION);
            if (answer == IDCANCEL) return kExitRefused;
        }
    }
    // 13-14. Mouse object and the work folders.
    for (const char* folder : {"saves", "mp", "textures", "camera"})
        CreateFolder(NativePath(WithBackslash(settings.workPath) + folder + "\\"));
    // 15. Main window.
    if (!m_platform.CreateMainWindow(m_windowTitle, settings.videoWidth, settings.videoHeight,
                                     settings.fullScreen != 0)) {
        // A game that cannot open its window says so and fails.
        GetMessageBoxService().Show("Can't create the game window.", m_windowTitle, MB_OK | MB_ICONHAND);
        std::set_new_handler(previousHandler);
        return 1;
    }
    m_platform.ShowSystemCursor(false);
    // 16-19. Camera start, renderer, video memory, gamma.
    m_services.camera->SetStartPosition(settings.cameraDefaultXDeploy, settings.cameraDefaultYDeploy,
                                        settings.cameraDefaultHeight);
    m_services.renderer->Create(settings.videoWidth, settings.videoHeight);
    {
        uint64_t video = 0, texture = 0, local = 0;
        m_services.renderer->ProbeMemory(video, texture, local);
        m_textureMemoryLow = texture <= kLowMemory;
        m_videoMemoryLow = (texture < video ? video - texture : video) <= kLowMemory;
        m_localVideoMemoryLow = local <= kLowMemory;
        m_secondaryDevice = settings.drawingTarget != 0;
    }
    m_services.renderer->SetGammaRamp(settings.brightness, settings.contrast, settings.gamma);
    // 20. Sound.
    if (settings.audio != 0) {
        ISoundService& sound = *m_services.sound;
        sound.Init(44100, 16);
        sound.OpenStreamTable(NativePath(WithBackslash(settings.resourcesPath) + "streamsn.reg"),
                              NativePath(WithBackslash(settings.workPath) + "stream\\"));
        sound.ClearArchives();
        sound.OpenArchive(NativePath(WithBackslash(settings.resourcesPath) + "sfx.res"));
        sound.OpenArchive(NativePath(WithBackslash(settings.cdromPath) + "res\\speech.res"));
        sound.SetVolumes(settings.audioSFX, settings.audioSpeech, settings.audioStreaming);
        sound.SetReverseStereo(settings.reverseStereo != 0);
    }
    // 21-22. Start movies and the loading movie's first frame.
    PlayMovies("Start", true, true, true, true);
    m_services.movies->ShowLoadingFrame("Progres.bik");
    // 23. Databases, from "database.res" in the resources folder.
    const std::string resources = WithBackslash(settings.resourcesPath);
    for (const char* db : {"perks", "quests", "units", "spells", "items", "levers", "acks", "prints"})
        m_services.data->LoadDatabase(db, resources);
    // 24-28. Mouse, hit-point numbers, cursor, interface, zone list.
    m_services.mouse->Create();
    m_services.worldClient->CreateHitPointNumbers();
    m_services.cursor->LoadShapes(settings.useSWCursors != 0, settings.drawingTarget == 0);
    m_services.interface->Create();
    m_services.data->LoadZoneList(resources);
    // 29-30. The start-up map, gamma again.
    LoadStartupMap();
    m_services.renderer->SetGammaRamp(settings.brightness, settings.contrast, settings.gamma);
    // 31. Main loop.
    int exitCode = m_loop.Run(maxFrames);

    Shutdown();
    std::set_new_handler(previousHandler);
    return exitCode;
}

void CShell::Shutdown() {
    m_services.renderer->DeleteComposedTextures();
    m_services.interface->Shutdown();
    m_services.cursor->Stop();
    m_services.mouse->Release();
    m_services.sound->Shutdown();
    m_services.renderer->SetGammaRamp(0.0f, 0.0f, 0.0f);
    m_services.renderer->Destroy();
    g_GameSettings.WriteRegistry();
    m_services.worldClient->SetCamera(false);
    m_services.worldServer->Destroy();
    m_services.worldClient->Destroy();
}

bool CShell::LoadStartupMap() {
    const std::string map = m_mapName.empty() ? g_GameSettings.defaultMapName : m_mapName;
    if (m_objectsName.empty()) {
        m_services.gameFlow->RequestMainMenu();
        m_services.gameFlow->Execute();
        return true;
    }
    if (!m_services.worldServer->NewZone(map, m_objectsName)) {
        ReportFatalError("Can't load map \"%s\".\n", map.c_str());
    }
    // A map of the command line is a menu scene (game mode 7): the player
    // admitted to it gets the bare world view with unit and camera control.
    m_services.worldServer->SetGameMode(kCommandLineMapMode);
    m_services.worldServer->SetRunMode(1);
    m_services.worldClient->ConnectLocal();
    m_services.worldClient->ClearSendPartyWithLogin();
    m_services.gameFlow->SetCurrentRequestKind(7);
    if (!m_scriptName.empty()) {
        std::string path = NativePath(WithBackslash(g_GameSettings.workPath) + "Scripts\\" + m_scriptName);
        if (auto error = m_services.worldServer->LoadScript(path)) {
            ReportFatalError("%s, line %i", error->first.c_str(), error->second);
        }
    }
    return true;
}

void CShell::PlayMovies(const std::string& section, bool clearFirst, bool clearBetween, bool flagA, bool flagB) {
    CIniFile ini(NativePath(WithBackslash(g_GameSettings.workPath) + "config\\movie.ini"));
    std::vector<std::string> movies;
    ini.GetList(section.c_str(), "movies", movies, ',');
    if (clearFirst) m_services.renderer->FillBlack();
    for (const auto& name : movies) {
        if (name.empty()) continue;
        m_services.movies->PlayModal(NativePath(WithBackslash(g_GameSettings.cdromPath) + "Movies\\" + name), flagA,
                                     flagB);
        if (clearBetween) m_services.renderer->FillBlack();
    }
}
