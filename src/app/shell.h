/*
 * Binds the window layer, the frame loop and the console into one object. WinMain is the entry
 * point; during the run the loop asks back through IMainLoopHost for messages, simulation steps
 * and presentation, while console commands reach the game through IConsoleHost. Subsystems are
 * reached through the pointers in m_services and the window through m_platform. The quit, present
 * and drawing gates, the activation pair and the capture settings are state that these paths
 * share.
 */
#pragma once
// The application shell: start-up and shutdown, the window procedure, input
// routing and frame presentation. It drives the main loop and answers the
// console, reaching every other subsystem through the shell services.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/console_commands.h"
#include "app/main_loop.h"
#include "app/shell_platform.h"
#include "app/shell_services.h"

class CShell final : public IMainLoopHost, public IConsoleHost {
public:
    static constexpr int kExitRefused = 57005;  // 0xDEAD

    // The services struct is copied but its pointers are not owned, and the platform is kept by
    // reference, so both the services and the platform must outlive the shell. ShellServices
    // starts with every pointer null; NullShellServices::All() gives a fully filled table for
    // subsystems that are absent.
    CShell(ShellServices services, IShellPlatform& platform);
    ~CShell() override;

    // The whole run: start-up, the main loop (ending after maxFrames frames
    // when that is positive) and shutdown. Returns the process exit code.
    int WinMain(const std::vector<std::string>& commandWords, int64_t maxFrames = 0);
    // Loads the map, objects and script named on the command line, or opens
    // the main menu; false after reporting a failure.
    bool LoadStartupMap();
    // Plays the movie sequence of one section of "config\movie.ini".
    void PlayMovies(const std::string& section, bool clearFirst, bool clearBetween, bool flagA, bool flagB);
    // The installed DirectX-class version: the platform layer provides the
    // Direct3D 7 device itself.
    static uint32_t GetDXVersion() { return 0x700; }
    // Hands out the live list, not a copy, so copy it before doing anything that may add messages
    // while you iterate.
    const std::vector<std::string>& GetSystemMessages() const { return m_systemMessages; }
    bool IsTextureMemoryLow() const { return m_textureMemoryLow; }
    bool IsVideoMemoryLow() const { return m_videoMemoryLow; }
    bool IsLocalVideoMemoryLow() const { return m_localVideoMemoryLow; }
    // Free bytes on the drive of a path; 0 when the query fails.
    double GetDiskFreeSpaceOf(const std::string& path) const;
    // Replaces the free-space query (tests).
    void SetDiskSpaceQuery(std::function<double(const std::string&)> query) { m_diskSpace = std::move(query); }

    // Process-wide services other parts call.
    bool RequestQuit(int exitCode) override;
    void SetQuitAllowed(bool allowed) { m_quitAllowed = allowed; }
    bool IsQuitAllowed() const { return m_quitAllowed; }
    // Unlike the quit and drawing gates, this one has no public setter, so outside code can read
    // it but not change it.
    bool IsPresentAllowed() const { return m_presentAllowed; }
    void SetDrawingAllowed(bool allowed) { m_drawingAllowed = allowed; }
    int ShowMessageBox(const std::string& text, uint32_t type);
    const std::string& GetWindowTitle() const { return m_windowTitle; }

    // Window procedure and input routing.
    int64_t MainWindowProc(const platform::Message& msg);
    int64_t DispatchInputMessage(const platform::Message& msg);
    void PumpMessages();
    // The presentAllowed argument is the caller's answer for this one frame and is separate from
    // the lasting m_presentAllowed member.
    void PresentFrame(bool presentAllowed, bool drawOverlays) override;

    // Capture mode: frames are written as "%sshot%.4d.bmp" into the folder.
    void SetCaptureFolder(const std::string& folder) { m_captureFolder = folder; }
    void SetCaptureMode(bool on);
    int32_t GetCaptureFrame() const { return m_captureFrame; }

    CMainLoop& GetMainLoop() { return m_loop; }
    // Dereferences m_console without a check, so the interpreter must exist before the first call.
    CConsoleInterpreter& GetConsole() { return *m_console; }
    void SetUnlockWord(const std::string& word);

    // IMainLoopHost.
    bool IsMessageWaiting() override;
    // A return does not prove that a message arrived, since the time may simply have run out. Ask
    // IsMessageWaiting again afterwards.
    void WaitForMessage(uint32_t milliseconds) override;
    bool TakeAndRouteMessage(bool active, int& exitCode) override;
    bool TakePendingActivation(bool& nowActive) override;
    void RestoreSurfaces() override;
    void SetRendererActive(bool active) override;
    bool IsRendererActive() override;
    void HideCursor() override;
    // Empty on purpose of the interface: the loop may call it, and nothing in the shell changes.
    void InvalidateScreen() override {}
    bool ServerProcess() override;
    bool ClientSegment() override;
    void TickNetSessions() override;
    bool IsLinkLost() override;
    bool IsLoggedIn() override;
    bool HasServerFrame() override;
    int32_t GetServerFrameCount() override;
    bool IsClientPaused() override;
    void SetInterpolationFraction(float fraction) override;
    uint32_t GetClientFrameCounter() override;
    bool IsMultiplayer() override;
    void RestartClientSession() override;
    void RequestMainMenu() override;
    void ExecuteGameFlow() override;
    void CameraUpdate(float ticks) override;
    uint32_t GetCameraFlags() override;
    void CameraRecordKey(float time) override;
    void CameraPlayPath(float time) override;
    void SoundUpdate() override;
    void InterfaceUpdate(float frameSeconds) override;
    // The loop gets 15 until SetCaptureFPS is called; the setter stores its value as given,
    // without a range check.
    int32_t GetCaptureFPS() override { return m_captureFPS; }
    void SetCaptureFPS(int32_t fps) { m_captureFPS = fps; }

    // IConsoleHost.
    std::optional<std::string> RunWorldScript(const std::string& text) override;
    void RequestJoinGame(const std::string& serverName, const std::string& memberName) override;
    void RequestStartGame(const std::string& mapName, const std::string& memberName) override;
    void RequestDisconnect() override;
    void RequestNewGame() override;
    bool SaveGame(const std::string& name) override;
    // Returns nothing, unlike SaveGame, so the console cannot learn from this call whether a game
    // was loaded.
    void RequestLoadGame(const std::string& name) override;
    bool OrderPartyMove(float x, float y) override;
    bool SendZoneExit(int32_t index) override;
    std::string GetZoneName() override;
    bool SetWeather(int32_t kind) override;
    bool LeaveSessionZone() override;
    void SetConsoleRect(const ConsoleRect& rect) override;
    void SetConsoleHistoryDepth(int32_t lines) override;
    void SetDebugInfoRect(const ConsoleRect& rect) override;
    void ShowFPS(bool shown) override;
    void StartFade(int32_t milliseconds) override;
    void PassPlayerChoiceToActiveScreen(int choice) override;
    void RefreshAssortmentOnActiveScreen() override;
    void RemoveOverlayText(const std::string& key) override;
    std::vector<std::string> GetManagerOverlayKeys() override;
    float GetLastFrameTime() override;
    uint32_t GetStatisticsFlags() override;
    void SetStatisticsFlags(uint32_t flags) override;
    bool HasLiveClientSession() override;
    bool LocalPlayerMayKick() override;
    void SendTextMessage(int kind, const std::string& text) override;
    void SetConnectionRate(int32_t bytesPerSecond) override;
    void SetLocalConnectionRate(int32_t bytesPerSecond) override;
    void SetClientTraceLevel(int32_t level) override;
    void SetServerPlayerTraceLevel(int32_t level) override;
    void SetClientSpeedTrace(int32_t on) override;
    void ResendPartyOfFirstPlayer() override;
    // No value and an empty list are different answers: the first means there is no such player or
    // party to read, the second a party without variables. Test the optional before using the
    // list.
    std::optional<std::vector<std::pair<std::string, double>>> GetPlayerVariables(int32_t player) override;
    std::optional<std::vector<std::pair<std::string, double>>> GetLocalVariables() override;
    bool SetPlayerVariable(int32_t player, const std::string& name, double value) override;
    bool PlayerExists(int32_t player) override;
    bool GiveMoney(int32_t player, int32_t amount) override;
    bool GiveExperience(int32_t player, double amount) override;
    void LootAll() override;
    std::string GetGamePath() override { return m_gamePath; }
    // Stored as given with no separator added. The data loaders expect a folder that ends in a
    // backslash, as the default does.
    void SetGamePath(const std::string& path) { m_gamePath = path; }
    std::vector<std::pair<std::string, std::string>> GetAcknowledgementPhrases() override;

    // Gives access to the shell's own table, so a pointer replaced here also changes what
    // m_services holds.
    ShellServices& Services() { return m_services; }

private:
    void OnDeactivate();
    void OnActivate();
    void Shutdown();
    std::string NativePath(const std::string& gamePath) const;

    // Members are built in this order and destroyed in reverse: m_console goes before m_loop, and
    // both go while the service table and platform reference still exist. Keep the order when
    // adding members.
    ShellServices m_services;
    IShellPlatform& m_platform;
    CMainLoop m_loop;
    std::unique_ptr<CConsoleInterpreter> m_console;
    std::string m_windowTitle = "Duskmoor";
    std::string m_gamePath = ".\\";
    bool m_quitAllowed = true;
    bool m_presentAllowed = true;
    bool m_drawingAllowed = true;
    // Two flags are needed because m_activationState alone could not tell "nothing happened" from
    // "became inactive".
    bool m_pendingActivation = false;
    bool m_activationState = false;
    bool m_capture = false;
    int32_t m_captureFrame = 0;
    int32_t m_captureFPS = 15;
    // The file name pattern puts no separator after the folder, so it must end in a backslash.
    // Frame 7 becomes ".\capture\shot0007.bmp"; numbers above 9999 simply grow to five digits.
    std::string m_captureFolder = ".\\capture\\";
    std::vector<std::string> m_systemMessages;
    std::string m_scriptName, m_objectsName, m_mapName;
    std::string m_cameraPathFile = ".\\camera.cam";
    std::string m_programFolder;
    // The three low-memory flags start true, so their getters report a shortage until something
    // clears them.
    bool m_textureMemoryLow = true;
    bool m_videoMemoryLow = true;
    bool m_localVideoMemoryLow = true;
    bool m_secondaryDevice = true;
    // Must hold a callable when invoked, because calling an empty std::function throws
    // std::bad_function_call. A replacement receives the path and answers in bytes, with 0 for a
    // failed query.
    std::function<double(const std::string&)> m_diskSpace;
};
