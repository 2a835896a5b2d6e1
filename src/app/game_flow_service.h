#pragma once
// The shell's game flow service over the one game flow: requests from the
// shell and the console, carried out once per frame. It is also the flow's
// host: the campaign, the console, the settings and the local clock; the
// interface, camera, world client, sound and network sessions join it when
// they exist (until then their operations do nothing).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/session_game_services.h"
#include "app/shell_services.h"
#include "server/game_flow.h"
#include "server/game_flow_world.h"
#include "server/world_server_scripts_session.h"

class CInterface3D;
class CWorldClientService;
class CWorldServerService;

class CCamera;
class CParty;

// The one-hero party of a game hosted or joined from the console, or from the
// screens without a multiplayer hero: a human hero named as a new game's
// hero, `displayName` as the player's name.
CParty ConsoleParty(const std::string& displayName);

class CGameFlowService : public IGameFlowService, public IGameFlowHost {
public:
    explicit CGameFlowService(CWorldServerService& server);
    ~CGameFlowService() override;

    // IGameFlowService
    void RequestMainMenu() override;
    void Execute() override;
    bool IsMultiplayer() override;
    void SetCurrentRequestKind(int kind) override;
    void RequestNewGame() override;
    bool SaveGame(const std::string& name) override;
    void RequestLoadGame(const std::string& name) override;

    // The local player the flow connects (none: connections do nothing), and
    // where console lines go (the shell's interpreter).
    void SetLocalPlayer(CWorldClientService* player);
    // The zone of a joined game that this machine's data lacked: the flow
    // left the session for the main menu, which takes the name once to tell
    // the player on the connection screen. Empty when there is none.
    std::string TakeMissingSessionZone();
    // The program's named texts (the text packs and the quest packs the
    // multiplayer games add): zones' quest files and zone lists.
    void SetTexts(CTextManager* texts);
    void SetConsole(std::function<void(const std::string&)> console) { m_console = std::move(console); }
    // The interface root whose screens the flow closes, whose state goes into
    // saves and whose status overlay shows the sessions' chat and event lines
    // (none: those operations do nothing).
    void SetInterface(CInterface3D* root);
    // The camera whose views the saves keep (null: none).
    void SetCamera(CCamera* camera) { m_camera = camera; }
    // IGameFlowHost: the camera's stored views and its state record.
    void StoreCameraShortcut(int32_t slot) override;
    void WriteCameraShortcuts(CStream& stream) override;
    void ReadCameraShortcuts(CStream& stream) override;
    // The loaders the flow's database switch reloads through.
    void SetDataService(IDataService* data) { m_data = data; }
    // A console line run when the frame of that number (counted from 1) is
    // carried out, before the frame's request: the headless runs' driver.
    void ScheduleConsoleLine(int64_t frame, std::string line) { m_scheduled[frame].push_back(std::move(line)); }
    // An action carried out with the frame of that number, after its lines.
    void ScheduleAction(int64_t frame, std::function<void()> action) {
        m_actions[frame].push_back(std::move(action));
    }
    // Each frame takes at least this many milliseconds of real time (0: as
    // fast as it goes), so that a headless run's frames keep pace with the
    // network sessions of other processes.
    void SetFramePace(uint32_t milliseconds) { m_framePace = milliseconds; }

    // The console's "join" and "server". Until the multiplayer screens
    // exist they also make the sessions the screens would and take the
    // player from the session's map zone into the game (CConsoleSessionDriver):
    // "server" hosts a private game on the first map with the zone as its
    // session zone, "join" joins the server at the address and enters the
    // zone its host announces.
    void RequestJoinGame(const std::string& server, const std::string& member) override;
    void RequestStartGame(const std::string& map, const std::string& member) override;
    // The connection screen's hosting and joining, with the multiplayer
    // party (the console's one hero when it has none), and that party's
    // hero's name.
    bool HostScreenGame(const SHostedGame& game);
    void JoinScreenGame(const CNetAddress& address, const std::string& password);
    std::string GetMultiplayerHeroName();
    // The console's "leavezone": the zone exit of a multiplayer game.
    bool LeaveSessionZone() override;

    // IGameFlowHost
    void CloseAllScreens() override;
    // The wait cursor while a zone loads, the default one after.
    void SetCursorShape(int32_t shape) override;
    // The network sessions go on while a zone loads.
    void TickNetSessions() override;
    // Zone entry movies: keys end them, the screen is cleared and every
    // sound stops first.
    void PlayMovieModal(const std::string& path) override;
    void StopAllSounds() override;
    void WriteInterfaceState(CStream& stream) override;
    void ReadInterfaceState(CStream& stream) override;
    // The main screen writes its own state into the flow's interface block.
    void WriteBaseScreenBlock(CStream& block) override;
    void SetLostConnectionReport(bool on) override;
    void ConnectLocal() override;
    // The local player joins the host's world through the client session.
    bool ConnectRemote() override;
    void SetSendPartyWithLogin(bool on) override;
    void ClientSegment() override;
    // Recordings are files of the game folder unless named with a full path.
    void StartRecording(const std::string& file) override;
    void StopRecording() override;
    bool ConnectRecording(const std::string& file) override;
    void SetReplay(bool on) override;
    bool IsLinkConnected() override;
    void DropLink() override;
    void SendZoneChange(const std::string& zone, int32_t value) override;
    void SetLocalParty(const CParty& party) override;
    // The local player's party in the client world (none without a local
    // player): the multiplayer quests' and map exit's variables live there.
    CParty* GetLocalParty() override;
    void ExecuteConsoleCommand(const std::string& line) override;
    void LoadPlayerParty(CParty& party) override;
    void StorePlayerParty(const CParty& party) override;
    void NewCampaign() override;
    void WriteCampaign(CStream& stream) override;
    bool ReadCampaign(CStream& stream) override;
    void ConsolePrint(const std::string& line) override;
    void ShowMessage(const std::string& text) override;
    void GetLocalTime(int32_t& hour, int32_t& minute) override;
    // The time of day the local clock reads from now on, in place of the
    // computer's (repeatable runs: the menu zone's hour comes from it).
    void SetFixedLocalTime(int32_t hour, int32_t minute) { m_fixedLocalTime = hour * 60 + minute; }
    // The switch between the single-player and the multiplayer databases:
    // the pack of the settings' resources folder.
    void ReloadDatabases(const std::string& pack) override;
    int32_t GetDifficulty() override;
    void SetDifficulty(int32_t level) override;
    int32_t GetDefaultTimeScale() override;
    std::string GetCdRomPath() override;
    void NewMultiplayerCampaign() override;
    CTextManager* GetTexts() override { return m_texts; }

    CGameFlow& Flow();

private:
    int32_t m_fixedLocalTime = -1;  // minutes after midnight, -1: the computer's clock
    CCamera* m_camera = nullptr;
    std::filesystem::path GamePath(const std::string& file) const;

    CWorldServerService& m_server;
    std::unique_ptr<CWorldServerFlow> m_world;
    CSessionGameServices m_sessionServices;
    CSessionNetworkEnd m_networkEnd;
    CSessionClientEnd m_clientEnd;
    CConsoleSessionDriver m_consoleSessions;
    CGameFlow m_flow;
    // The server session's variables for the world server's scripts.
    std::unique_ptr<CServerScriptSession> m_scriptSession;
    // The session's sides and quests for the world server's loot chests and
    // briefings.
    std::unique_ptr<CSessionSides> m_sessionSides;
    CWorldClientService* m_player = nullptr;
    CInterface3D* m_interface = nullptr;
    CTextManager* m_texts = nullptr;
    IDataService* m_data = nullptr;
    std::function<void(const std::string&)> m_console;
    std::map<int64_t, std::vector<std::string>> m_scheduled;
    std::map<int64_t, std::vector<std::function<void()>>> m_actions;
    int64_t m_frame = 0;
    uint32_t m_framePace = 0;
    uint32_t m_lastFrameTime = 0;
    // A zone of a joined game that the client world could not load, until
    // the flow has left the session; then until the main menu takes it.
    std::string m_missingZone;
    std::string m_zoneToTell;
};
