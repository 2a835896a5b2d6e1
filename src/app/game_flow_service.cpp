/*
 * Connects the game flow to the rest of the program: requests from the flow go on to the world
 * server, the local client world, the interface, the campaign and the camera, and Execute drives
 * the flow frame by frame. The flow is attached on the first call of Flow(), not in the
 * constructor, so the settings must be in place by then. Callbacks given to the client world
 * capture this object and reach the flow through Flow(). The player, interface, console, camera
 * and data service are optional, and calls that need one that is not set do nothing or return an
 * empty answer.
 */
#include "app/game_flow_service.h"

#include <ctime>
#include <filesystem>
#include <system_error>

#include "app/debug_channels.h"
#include "app/game_settings.h"
#include "app/world_client_service.h"
#include "app/world_server_service.h"
#include "client/camera.h"
#include "audio/movie_player.h"
#include "audio/sound_manager.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "net/net_address.h"
#include "net/net_sessions.h"
#include "party/party_files.h"
#include "party/campaign.h"
#include "party/party.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "ui/interface3d.h"
#include "ui/mouse_cursor.h"
#include "world/zone_list.h"

namespace {

// Makes a folder ready for joining: "data" becomes "data\", while "data/" stays as it is. An empty
// path becomes a lone "\".
std::string WithBackslash(std::string path) {
    if (path.empty() || (path.back() != '\\' && path.back() != '/')) path += '\\';
    return path;
}

} // namespace

CGameFlowService::CGameFlowService(CWorldServerService& server) : m_server(server) {}
CGameFlowService::~CGameFlowService() {
    // The server holds plain pointers to members of this object, so each one is withdrawn before
    // the members go. The tests mirror Flow(): what was never installed is not reset.
    if (m_world) m_server.Server().SetNetworkEnd(nullptr);
    if (m_scriptSession) m_server.Server().GetScripts().SetSession(nullptr);
    if (m_sessionSides) m_server.Server().SetSessionSides(nullptr);
    // The client world may outlive the flow: it no longer asks it anything.
    if (m_player) {
        m_player->Client().SetCurrentUnitHandler(nullptr);
        m_player->SetMultiplayerQuery(nullptr);
    }
}

CGameFlow& CGameFlowService::Flow() {
    // The world end doubles as the mark that set-up has run. It is assigned first, so a call back
    // into Flow() during the set-up gets the flow instead of starting a second set-up.
    if (!m_world) {
        // The world server and the settings are ready by the first request.
        m_world = std::make_unique<CWorldServerFlow>(m_server.Server());
        // With an error code current_path does not throw; on failure it gives an empty path.
        std::error_code ec;
        platform::PathResolver resolver(std::filesystem::current_path(ec));
        const std::string work = WithBackslash(g_GameSettings.workPath);
        // The added "." names the work folder itself: a work path of "game" is mapped as "game\.",
        // and the maps folder below as "game\maps".
        m_flow.Attach(m_world.get(), this, &g_ZoneList, resolver.Map(work + "."));
        m_flow.CreateMultiplayer(&m_sessionServices, resolver.Map(work + "maps"), platform::GetNetwork(),
                                 CPeerLink::kGamePort);
        m_server.Server().SetNetworkEnd(&m_networkEnd);
        // Without a multiplayer set-up the server gets neither a script session nor session sides,
        // and the destructor then skips both.
        if (CMultiplayerSetup* sessions = m_flow.GetMultiplayer()) {
            m_scriptSession = std::make_unique<CServerScriptSession>(*sessions);
            m_server.Server().GetScripts().SetSession(m_scriptSession.get());
            m_sessionSides = std::make_unique<CSessionSides>(*sessions);
            m_server.Server().SetSessionSides(m_sessionSides.get());
        }
    }
    return m_flow;
}

void CGameFlowService::RequestMainMenu() { Flow().RequestMainMenu(); }

// The leading :: is needed, because inside the class the plain name finds this one-argument method
// instead of the global function.
void CGameFlowService::PlayMovieModal(const std::string& path) { ::PlayMovieModal(path, true, true, true); }

void CGameFlowService::StopAllSounds() {
    if (CSoundManager* sounds = GetSoundManager()) sounds->StopAll(true);
}
void CGameFlowService::Execute() {
    if (m_framePace != 0) {
        // Unsigned subtraction stays right when the millisecond counter wraps. With a pace of 40
        // and 25 ms gone since the last frame, the sleep is 15 ms.
        const uint32_t since = platform::TimeGetTime() - m_lastFrameTime;
        if (m_frame != 0 && since < m_framePace) platform::GetClock().SleepMilliseconds(m_framePace - since);
        // Taken after the sleep, so the pace is measured from one frame's start to the next and
        // the wait is not counted twice.
        m_lastFrameTime = platform::TimeGetTime();
    }
    // Counted up before the lookups, so lines and actions are found under the number this frame
    // gets here, not the previous one.
    ++m_frame;
    auto due = m_scheduled.find(m_frame);
    if (due != m_scheduled.end()) {
        // The lines are moved out and their entry erased before any of them runs, so a line that
        // schedules more work cannot disturb this loop.
        const std::vector<std::string> lines = std::move(due->second);
        m_scheduled.erase(due);
        for (const std::string& line : lines) ExecuteConsoleCommand(line);
    }
    // Looked up only after the console lines have run, so an action that a line adds for this same
    // frame is still found.
    if (auto actions = m_actions.find(m_frame); actions != m_actions.end()) {
        const std::vector<std::function<void()>> now = std::move(actions->second);
        m_actions.erase(actions);
        for (const auto& action : now) action();
    }
    // If nothing has asked for the flow yet, this call sets it up.
    m_consoleSessions.Tick(Flow());
    // A joined game whose zone this machine cannot load is left: the
    // sessions close and the main menu leads back to the connection screen.
    if (!m_missingZone.empty()) {
        ::ConsolePrint("Zone " + m_missingZone + " is not in this game's data: leaving the game");
        // The name moves to a second field, where it waits for TakeMissingSessionZone. A
        // moved-from string has no certain content, so the first field is cleared too; otherwise
        // the game could be left again next frame.
        m_zoneToTell = std::move(m_missingZone);
        m_missingZone.clear();
        Flow().CloseSessions();
        // Requested before the flow's own step below, which therefore runs with the request
        // already made.
        Flow().RequestMainMenu();
    }
    Flow().Execute();
}

// Hands the name out once: a second call gives an empty string until another zone is found
// lacking.
std::string CGameFlowService::TakeMissingSessionZone() {
    std::string zone = std::move(m_zoneToTell);
    m_zoneToTell.clear();
    return zone;
}

void CGameFlowService::RequestNewGame() { Flow().RequestNewGame(); }

bool CGameFlowService::SaveGame(const std::string& name) { return Flow().SaveGame(name) != 0; }

void CGameFlowService::RequestLoadGame(const std::string& name) { Flow().RequestLoadGame(name, false); }

void CGameFlowService::SetInterface(CInterface3D* root) {
    m_interface = root;
    m_sessionServices.SetInterface(root);
    // The sink holds the bare interface pointer, so SetInterface(nullptr) must be called before
    // the interface is destroyed; that removes the sink as well.
    if (root) m_sessionServices.SetChatSink([root](const std::string& text) { root->AddMessage(text); });
    else m_sessionServices.SetChatSink(nullptr);
}

void CGameFlowService::SetTexts(CTextManager* texts) {
    m_texts = texts;
    m_sessionServices.SetTexts(texts);
}

// Installing the callbacks does not set up the flow: they call Flow() only when they run. The
// player is kept as a plain pointer and is not owned here.
void CGameFlowService::SetLocalPlayer(CWorldClientService* player) {
    m_player = player;
    // The server's zone changes reach the flow as zone requests.
    if (m_player) m_player->SetZoneRequestHandler([this](const std::string& name, int32_t value) {
        Flow().RequestZone(name, value);
    });
    // In a multiplayer game the flow follows the zones loaded and keeps the
    // stored party in line with each party received.
    if (m_player)
        m_player->SetSessionHandlers([this] { Flow().OnSessionZoneLoaded(); }, [this] { Flow().UpdateStoredParty(); });
    // A zone the host named that this machine lacks ends the joined game at
    // the next frame, outside the client world's step.
    if (m_player)
        m_player->Client().SetZoneMissingHandler([this](const std::string& zone) { m_missingZone = zone; });
    // The session learns which unit is the local player's hero.
    if (m_player) m_player->Client().SetCurrentUnitHandler([this](int32_t key) { Flow().OnSessionCurrentUnit(key); });
    // The client world asks whether the game is a multiplayer one.
    if (m_player) m_player->SetMultiplayerQuery([this] { return Flow().IsMultiplayer(); });
    // The quest packs' texts reach the client world's screens as well.
    if (m_player)
        m_sessionServices.SetClientTexts([this] { return m_player ? m_player->Client().GetTextManager() : nullptr; });
    else
        m_sessionServices.SetClientTexts(nullptr);
}

void CGameFlowService::ConnectLocal() {
    if (m_player) m_player->ConnectLocal();
}

bool CGameFlowService::ConnectRemote() {
    // The session link is opened only when there is a player to use it. If no channel comes back,
    // the player's present connection is not touched.
    CMessageChannel* channel = m_player ? m_clientEnd.Open(Flow().GetMultiplayer()) : nullptr;
    if (!channel) return false;
    m_player->ConnectRemote(channel);
    return true;
}

void CGameFlowService::SetSendPartyWithLogin(bool on) {
    if (m_player) m_player->SetSendPartyWithLogin(on);
}

void CGameFlowService::ClientSegment() {
    if (m_player) m_player->Segment();
}

// An absolute path is used unchanged. Others are placed under the work folder: with a work path of
// "game", "demo.rec" is mapped as "game\demo.rec" from the current directory.
std::filesystem::path CGameFlowService::GamePath(const std::string& file) const {
    if (std::filesystem::path(file).is_absolute()) return file;
    std::error_code ec;
    platform::PathResolver resolver(std::filesystem::current_path(ec));
    return resolver.Map(WithBackslash(g_GameSettings.workPath) + file);
}

void CGameFlowService::StartRecording(const std::string& file) {
    // The message appears only when a player exists and refuses the file; without a player the
    // request is dropped silently.
    if (m_player && !m_player->StartRecording(GamePath(file))) ::ConsolePrint("Cannot record into " + file);
}

void CGameFlowService::StopRecording() {
    if (m_player) m_player->StopRecording();
}

// False covers both having no player and the player not accepting the recording.
bool CGameFlowService::ConnectRecording(const std::string& file) {
    return m_player && m_player->ConnectRecording(GamePath(file));
}

void CGameFlowService::SetReplay(bool on) {
    if (m_player) m_player->SetReplay(on);
}

bool CGameFlowService::IsLinkConnected() { return m_player && m_player->IsChannelConnected(); }

void CGameFlowService::DropLink() {
    if (m_player) m_player->DropLink();
}

void CGameFlowService::SendZoneChange(const std::string& zone, int32_t value) {
    if (m_player) m_player->SendZoneChange(zone, value);
}

void CGameFlowService::SetLocalParty(const CParty& party) {
    if (m_player) m_player->SetParty(party);
}

// Gives the player's own party, not a copy, so the pointer must not be kept beyond the player.
// Null when no player is set.
CParty* CGameFlowService::GetLocalParty() { return m_player ? &m_player->Party() : nullptr; }

void CGameFlowService::ExecuteConsoleCommand(const std::string& line) {
    if (m_console) m_console(line);
}
bool CGameFlowService::IsMultiplayer() { return Flow().IsMultiplayer(); }
void CGameFlowService::SetCurrentRequestKind(int kind) { Flow().SetRequestKind(kind); }

// Builds a party of one with the new-game hero; only the display name varies. Also the fallback
// for games started from the screens.
CParty ConsoleParty(const std::string& displayName) {
    CParty party;
    party.Create();
    party.AddMember(CCampaign::kNewGameHero, "Human Hero", displayName);
    return party;
}

void CGameFlowService::RequestJoinGame(const std::string& server, const std::string& member) {
    CGameFlow& flow = Flow();
    // Without a multiplayer set-up the request goes straight to the flow. Otherwise the console
    // sessions handle it, and a false result is what prints the message.
    if (!flow.GetMultiplayer()) {
        flow.RequestJoinGame(server, ConsoleParty(member));
        return;
    }
    if (!m_consoleSessions.JoinGame(flow, server, ConsoleParty(member))) ::ConsolePrint("Cannot find server " + server);
}

void CGameFlowService::RequestStartGame(const std::string& map, const std::string& member) {
    CGameFlow& flow = Flow();
    // The same split as in RequestJoinGame: the flow alone when there is no multiplayer set-up,
    // the console sessions otherwise.
    if (!flow.GetMultiplayer()) {
        flow.RequestStartGame(map, ConsoleParty(member));
        return;
    }
    if (!m_consoleSessions.HostGame(flow, map, ConsoleParty(member)))
        ::ConsolePrint("Cannot host a game: the game port is in use");
}

namespace {

// The party the player brings into a game hosted or joined from the screens:
// the multiplayer hero, else the console's one hero.
bool HasScreenHero(CGameFlow& flow) {
    const CPartyFileEntry* own = flow.GetMultiplayerParty();
    // Exactly one member counts. A stored party of none or of two is passed over, and ScreenParty
    // then brings the console's hero.
    return own && own->Members().size() == 1;
}

CParty ScreenParty(CGameFlow& flow) {
    if (HasScreenHero(flow)) {
        CParty party;
        party.Create();
        // The entry cannot be null here, as HasScreenHero has just checked it. The party is filled
        // from it and returned by value.
        party.Assign(*flow.GetMultiplayerParty());
        return party;
    }
    return ConsoleParty("Hero");
}

// The hero chosen in hero management keeps what the session gives and
// takes in its own party file, which the stored party is saved into.
void KeepHeroFile(CGameFlow& flow, bool hero) {
    // Does nothing when the console's hero was used, so that party is not tied to the file of the
    // hero chosen in hero management.
    if (CPartyFileEntry* own = flow.GetMultiplayerParty(); own && hero)
        own->fileName = GetPartyFileList().current.fileName;
}

} // namespace

bool CGameFlowService::HostScreenGame(const SHostedGame& game) {
    CGameFlow& flow = Flow();
    // Asked before hosting, so the answer describes the party actually brought in, whatever
    // hosting does to the stored entry.
    const bool hero = HasScreenHero(flow);
    const bool hosted = m_consoleSessions.HostGame(flow, game, ScreenParty(flow));
    // Runs whether or not hosting worked; the result is returned unchanged afterwards.
    KeepHeroFile(flow, hero);
    return hosted;
}

void CGameFlowService::JoinScreenGame(const CNetAddress& address, const std::string& password) {
    CGameFlow& flow = Flow();
    // Asked before joining, for the same reason as in HostScreenGame.
    const bool hero = HasScreenHero(flow);
    m_consoleSessions.JoinGame(flow, address, password, ScreenParty(flow));
    KeepHeroFile(flow, hero);
}

std::string CGameFlowService::GetMultiplayerHeroName() {
    const CPartyFileEntry* own = Flow().GetMultiplayerParty();
    // The emptiness test must come first, since front() on an empty list is undefined.
    return own && !own->Members().empty() ? own->Members().front().name : std::string();
}

// False means the game is not a multiplayer one and nothing was done, so the caller has to leave
// the zone its own way.
bool CGameFlowService::LeaveSessionZone() {
    CGameFlow& flow = Flow();
    if (!flow.IsMultiplayer()) return false;
    flow.LeaveSessionZone();
    return true;
}

void CGameFlowService::LoadPlayerParty(CParty& party) { GetCampaign().LoadPlayerParty(party); }
void CGameFlowService::StorePlayerParty(const CParty& party) { GetCampaign().StorePlayerParty(party); }
void CGameFlowService::NewCampaign() { GetCampaign().NewGame(); }
void CGameFlowService::NewMultiplayerCampaign() { GetCampaign().NewMultiplayerGame(); }
void CGameFlowService::WriteCampaign(CStream& stream) { GetCampaign().Save(stream); }
bool CGameFlowService::ReadCampaign(CStream& stream) { return GetCampaign().Load(stream); }

void CGameFlowService::SetCursorShape(int32_t shape) { GetMouseCursor().SetShape(shape); }

// Without the :: this method would call itself without end.
void CGameFlowService::TickNetSessions() { ::TickNetSessions(); }

void CGameFlowService::CloseAllScreens() {
    if (m_interface) m_interface->RequestCloseAll();
}

// Without an interface nothing is written, and ReadInterfaceState likewise reads nothing. Saving
// and loading must agree on whether one is set, or later reads start at the wrong place in the
// stream.
void CGameFlowService::WriteInterfaceState(CStream& stream) {
    if (m_interface) m_interface->WriteState(stream);
}

void CGameFlowService::ReadInterfaceState(CStream& stream) {
    if (m_interface) m_interface->ReadState(stream);
}

void CGameFlowService::WriteBaseScreenBlock(CStream& block) {
    (void)block;  // the flow's own block, which the screen reaches through the flow
    if (m_interface) m_interface->SaveBaseScreenState();
}

void CGameFlowService::SetLostConnectionReport(bool on) {
    if (m_interface) m_interface->SetDisconnectPending(on);
}

// The :: picks the global function; the plain name would make this method call itself.
void CGameFlowService::ConsolePrint(const std::string& line) { ::ConsolePrint(line); }

// Until the interface shows messages, they go to the console.
void CGameFlowService::ShowMessage(const std::string& text) { ::ConsolePrint(text); }

void CGameFlowService::GetLocalTime(int32_t& hour, int32_t& minute) {
    // A fixed time counts minutes from midnight: 615 gives 10:15. Zero is a valid fixed time,
    // midnight; a negative value selects the real clock.
    if (m_fixedLocalTime >= 0) {
        hour = m_fixedLocalTime / 60;
        minute = m_fixedLocalTime % 60;
        return;
    }
    const std::time_t now = std::time(nullptr);
    // localtime answers a shared buffer that a later call may overwrite, so the fields are read at
    // once. If it answers null, the time is given as 12:00.
    const std::tm* local = std::localtime(&now);
    hour = local ? local->tm_hour : 12;
    minute = local ? local->tm_min : 0;
}

void CGameFlowService::ReloadDatabases(const std::string& pack) {
    // The separator is added here because the data service passes the folder on as it gets it.
    if (m_data) m_data->ReloadGameDatabases(WithBackslash(g_GameSettings.resourcesPath), pack);
}

int32_t CGameFlowService::GetDifficulty() { return g_GameSettings.currentDifficulty; }
void CGameFlowService::SetDifficulty(int32_t level) { g_GameSettings.currentDifficulty = level; }
int32_t CGameFlowService::GetDefaultTimeScale() { return g_GameSettings.defaultTimeScale; }
std::string CGameFlowService::GetCdRomPath() { return WithBackslash(g_GameSettings.cdromPath); }

void CGameFlowService::StoreCameraShortcut(int32_t slot) {
    // The cast turns a negative slot into a huge number, -1 into 4294967295, so callers must pass
    // zero or more.
    if (m_camera) m_camera->StoreShortcut(static_cast<uint32_t>(slot));
}

// As with the interface state, no camera means no bytes, so the reading side needs a camera
// exactly when the writing side had one.
void CGameFlowService::WriteCameraShortcuts(CStream& stream) {
    if (m_camera) m_camera->Write(stream);
}

void CGameFlowService::ReadCameraShortcuts(CStream& stream) {
    if (m_camera) m_camera->Read(stream);
}
