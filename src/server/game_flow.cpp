/*
 * Moves the game between the main menu, campaign zones, hosted or joined sessions and saved games.
 * The Request methods record what is wanted, and Execute later carries it out: it saves the zone
 * being left, ends it, switches databases and then enters the new place. The zone change itself
 * runs through GoToZone and EnterZone for the campaign and StartZone for a hosted session. The
 * campaign party is fetched from the host as a copy, changed and stored back, so a change that is
 * not stored is lost. Zone saves live in a current folder, which SaveGame copies from and LoadGame
 * refills.
 */
#include "server/game_flow.h"

#include <cctype>
#include <cmath>
#include <optional>
#include <system_error>

#include "core/errors.h"
#include "core/random.h"
#include "platform/crt_rand.h"
#include "platform/file.h"
#include "party/party.h"
#include "rpg/quest_database.h"
#include "server/multiplayer_setup.h"
#include "world/save_container.h"
#include "server/world_server.h"
#include "core/text_compare.h"

namespace {

constexpr const char* kMainMenuZone = "MainMenu";
constexpr const char* kMenuSceneMap = "ZoneMainMenuNew.mpr";
constexpr const char* kMenuSceneObjects = "ZoneMainMenuNew.mob";
constexpr const char* kEndOfGame = "endofgame";
constexpr const char* kScenarioFile = "scenario.sav";
constexpr const char* kMissionFile = "mission.sav";
constexpr int32_t kWaitCursor = 3;
constexpr int32_t kDefaultCursor = 0;
// Bytes a container file may have: the largest payload plus its header.
constexpr int64_t kMaxContainerFile = static_cast<int64_t>(kSaveMaxPayloadSize) + 16;

// Translates a zone record's kind into the server's game mode; a kind without a mode of its own
// becomes kNoGame.
int32_t ModeOfKind(int32_t kind) {
    switch (kind) {
    case kZoneGame: return CWorldServer::kGameZone;
    case kZoneEdge: return CWorldServer::kEdgeZone;
    case kZoneBrief: return CWorldServer::kBriefing;
    default: return CWorldServer::kNoGame;
    }
}

// Reads a container file within the size any save may have: 1 read, 0 the
// file does not open, -1 it opens but is not a good container.
int32_t ReadContainerFile(const std::filesystem::path& path, int32_t signature, CMemoryStream& out) {
    platform::File file;
    if (!file.Open(path, platform::File::kRead)) return 0;
    const int64_t size = file.Size();
    // The size is checked before the buffer is allocated, so a huge or unreadable file costs no
    // memory and counts as a bad container.
    if (size < 0 || size > kMaxContainerFile) return -1;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (size > 0 && file.Read(bytes.data(), bytes.size()) != size) return -1;
    CMemoryStream source;
    source.Assign(bytes.data(), static_cast<int32_t>(bytes.size()));
    return ReadSaveContainer(out, signature, kSaveVersion, kSaveOldestVersion, source) ? 1 : -1;
}

bool WriteContainerFile(const std::filesystem::path& path, int32_t signature, CMemoryStream& payload) {
    CMemoryStream file;
    // The container is built in memory first, so a failure here leaves the file on disk untouched.
    if (!WriteSaveContainer(file, signature, kSaveVersion, payload)) return false;
    // Written under a temporary name and renamed into place.
    return platform::WriteWholeFile(path, file.GetData(), static_cast<size_t>(file.GetSize()));
}

// A party with its managers, filled with the stored party of the current player.
std::unique_ptr<CParty> StoredParty(IGameFlowHost& host) {
    auto party = std::make_unique<CParty>();
    party->Create();
    host.LoadPlayerParty(*party);
    return party;
}

} // namespace

CGameFlow::CGameFlow() = default;
CGameFlow::~CGameFlow() = default;

// Keeps the three pointers without owning them; they must stay valid as long as the flow is used.
// Until all three are set, Execute drops any request.
void CGameFlow::Attach(IGameFlowWorld* world, IGameFlowHost* host, CZoneList* zones,
                       std::filesystem::path gamePath) {
    m_world = world;
    m_host = host;
    m_zones = zones;
    m_gamePath = std::move(gamePath);
}

// --- Requests --------------------------------------------------------------

void CGameFlow::RequestMainMenu() {
    // The sessions close at once rather than in Execute, so the later IsMultiplayer test there
    // already sees them gone.
    CloseSessions();
    m_requestKind = kMainMenu;
}

void CGameFlow::RequestNewGame() { m_requestKind = kNewGame; }

// There is one request slot, so a later request replaces an earlier one. The record flag travels
// in m_requestValue and makes Execute start a recording after the load.
void CGameFlow::RequestLoadGame(const std::string& name, bool record) {
    m_requestKind = kLoadGame;
    m_requestName = name;
    m_requestValue = record ? 1 : 0;
}

void CGameFlow::RequestZone(const std::string& name, int32_t value) {
    m_requestKind = kZone;
    m_requestName = name;
    m_requestValue = value;
}

void CGameFlow::RequestJoinGame(const std::string& address, const CParty& party) {
    m_requestKind = kJoinGame;
    m_requestName = address;
    // The party is copied, so the caller may change or drop its own before Execute runs.
    m_requestParty = std::make_unique<CParty>(party);
}

void CGameFlow::RequestStartGame(const std::string& zone, const CParty& party) {
    m_requestKind = kStartGame;
    m_requestName = zone;
    m_requestParty = std::make_unique<CParty>(party);
}

bool CGameFlow::IsMultiplayer() {
    // When the multiplayer setup exists its answer is final; the host's client session is asked
    // only without it.
    if (CMultiplayerSetup* sessions = GetMultiplayer()) return sessions->IsMultiplayer();
    return m_host && m_host->IsClientSessionActive();
}

void CGameFlow::CloseSessions() {
    if (!m_host) return;
    // The flow lets the sessions go itself: no lost-connection report follows.
    m_host->SetLostConnectionReport(false);
    if (CMultiplayerSetup* sessions = GetMultiplayer()) sessions->CloseSessions();
    m_host->ReleaseServerSession();
    m_host->ReleaseClientSession();
}

// --- Execution ---------------------------------------------------------------

void CGameFlow::Execute() {
    const int32_t kind = m_requestKind;
    if (kind == kNoRequest) return;
    // An unusable request is cleared, so it is not tried again at the next call.
    if (!m_world || !m_host || !m_zones || kind == kCommandLineZone) {
        m_requestKind = kNoRequest;
        return;
    }
    // Copied so that a new request made during the host calls below cannot change the name in use.
    const std::string name = m_requestName;
    IGameFlowWorld& world = *m_world;
    IGameFlowHost& host = *m_host;

    // A zone whose save cannot be read is not entered: the game goes on as it was.
    if (kind == kZone && !ZoneSaveUsable(name)) {
        // This stops before the zone is saved or ended, so the running zone is unaffected.
        m_requestKind = kNoRequest;
        host.TickNetSessions();
        return;
    }

    // Save the zone being left.
    if (kind == kZone) {
        const int32_t accept = world.GetAcceptMode();
        const int32_t mode = world.GetGameMode();
        if (accept == CWorldServer::kAcceptLocal &&
            (mode == CWorldServer::kGameZone || mode == CWorldServer::kBriefing)) {
            // The save marks the zone in this copy of the party; storing it back is what lets a
            // later EnterZone find the save.
            std::unique_ptr<CParty> party = StoredParty(host);
            SaveCurrentZone(*party);
            host.StorePlayerParty(*party);
        } else if (accept == CWorldServer::kAcceptHost && mode == CWorldServer::kGameZone) {
            // A hosted session's zone is saved too, but its marks go into a scratch party so that
            // the campaign party stays as it was.
            CParty scratch;
            scratch.Create();
            SaveCurrentZone(scratch);
        }
    }
    // Ending the zone drops its players, whose links draw random numbers as
    // they go: a loaded game takes both generators as they stood before.
    const CRandom randomBeforeEnd = GetRandom();
    // Both generators are noted before EndZone because ending the zone already draws from them.
    const uint32_t crtBeforeEnd = platform::CrtGetState();
    host.CloseAllScreens();
    world.EndZone();
    SwitchDatabases(IsMultiplayer());

    switch (kind) {
    case kMainMenu:
        host.CloseAllScreens();
        GoToZone(kMainMenuZone, kModeMenu);
        break;
    case kLoadGame: {
        // The load's reconnect and segments draw random numbers a game that
        // was not loaded never drew: a loaded game goes on with both
        // generators where they stood, as the game it was saved from would.
        const CRandom& random = randomBeforeEnd;
        const uint32_t crt = crtBeforeEnd;
        // The link is rebuilt and run for two rounds of client and server before loading. The
        // accept mode must be local by then, since LoadGame refuses to run in the hosting modes.
        host.ConnectLocal();
        host.SetSendPartyWithLogin(false);
        world.SetAcceptMode(CWorldServer::kAcceptLocal);
        host.ClientSegment();
        world.Segment();
        host.ClientSegment();
        world.Segment();
        LoadGame(name);
        // Restored after LoadGame and before any recording starts, so the recording begins with
        // the generators in their earlier state.
        GetRandom() = random;
        platform::CrtSrand(crt);
        if (m_requestValue != 0) SetRecording(kAutoplayFile);
        break;
    }
    case kNewGame: NewGame(); break;
    case kZone: GoToZone(name, kModeByKind); break;
    case kJoinGame:
        // The party is handed to the host before connecting, so it is in place when the connection
        // is made.
        if (m_requestParty) host.SetLocalParty(*m_requestParty);
        world.EndZone();
        if (!host.ConnectRemote()) {
            // A session still running takes the player back to its map zone;
            // without one the game returns to the main menu.
            if (IsMultiplayer()) {
                StartNextSessionZone();
                host.SetSendPartyWithLogin(true);
                host.TickNetSessions();
                return;
            }
            host.CloseAllScreens();
            GoToZone(kMainMenuZone, kModeMenu);
        }
        break;
    case kStartGame:
        // The zone is started before the local player connects to it.
        StartZone(name);
        if (m_requestParty)
            ConnectLocalWithParty(*m_requestParty);
        else
            host.ConnectLocal();
        break;
    default: break;
    }
    if (kind == kJoinGame || kind == kStartGame) host.SetSendPartyWithLogin(true);
    m_requestKind = kNoRequest;
    host.TickNetSessions();
}

void CGameFlow::SwitchDatabases(bool multiplayer) {
    const std::string pack = multiplayer ? "databaseLMP.res" : "database.res";
    // The databases are reloaded only when the pack changes, so moving between zones of the same
    // kind costs nothing and leaves the difficulty alone.
    if (pack == m_databasePack) return;
    m_databasePack = pack;
    m_host->ReloadDatabases(pack);
    if (multiplayer) {
        // The single-player difficulty is kept aside while multiplayer runs at 0. With a setting
        // of 2, entering multiplayer stores 2 and sets 0, and returning sets 2 again.
        m_singlePlayerDifficulty = m_host->GetDifficulty();
        m_host->SetDifficulty(0);
    } else {
        m_host->SetDifficulty(m_singlePlayerDifficulty);
    }
}

void CGameFlow::ConnectLocalWithParty(const CParty& party) {
    if (!m_host) return;
    m_host->SetLocalParty(party);
    m_host->ConnectLocal();
    m_host->SetSendPartyWithLogin(true);
}

bool CGameFlow::PlayRecording(const std::string& file) {
    if (!m_world || !m_host) return false;
    m_world->EndZone();
    const bool connected = m_host->ConnectRecording(file);
    // The replay flag is set and the party is kept out of the login whether or not the connection
    // succeeded; the caller learns that from the answer.
    m_host->SetReplay(true);
    m_host->SetSendPartyWithLogin(false);
    return connected;
}

// An empty name stops the recording, any other name starts one into that file.
void CGameFlow::SetRecording(const std::string& file) {
    if (!m_host) return;
    if (file.empty()) {
        m_host->StopRecording();
        m_recording = false;
    } else {
        m_host->StartRecording(file);
        m_recording = true;
    }
}

// Without a host there is no link, which counts as closed.
bool CGameFlow::IsLinkClosed() { return !m_host || !m_host->IsLinkConnected(); }

void CGameFlow::DropLink() {
    if (m_host) m_host->DropLink();
}

void CGameFlow::SendZoneChange(const std::string& name, int32_t value) {
    if (!m_host) return;
    m_host->CloseAllScreens();
    m_host->SendZoneChange(name, value);
}

// Goes to the menu immediately, without waiting for Execute and without closing sessions as
// RequestMainMenu does.
void CGameFlow::GoToMainMenu() {
    if (!m_host) return;
    m_host->CloseAllScreens();
    GoToZone(kMainMenuZone, kModeMenu);
}

void CGameFlow::NewGame() {
    if (!m_world || !m_host) return;
    m_host->ExecuteConsoleCommand("exec autoexec.cfg");
    m_host->CloseAllScreens();
    // The campaign is renewed before the party is fetched, because that party names the first
    // zone. The current zone saves are cleared so that none from the previous game remains.
    m_host->NewCampaign();
    ClearSaveFolder(GetCurrentSavesFolder());
    std::unique_ptr<CParty> party = StoredParty(*m_host);
    GoToZone(party->GetZoneName(), kModeByKind);
}

void CGameFlow::GoToZone(const std::string& name, int32_t mode) {
    if (!m_world || !m_host || !m_zones) return;
    IGameFlowWorld& world = *m_world;
    IGameFlowHost& host = *m_host;
    host.SetCursorShape(kWaitCursor);
    host.CloseAllScreens();
    const SZoneRecord* zone = nullptr;
    // The end of the game is a name without a zone record, so it sets the mode itself and skips
    // the lookup.
    if (SameTextNoCase(name, kEndOfGame)) mode = kModeEndOfGame;
    else zone = m_zones->FindZone(name);
    world.EndZone();
    // The mode is taken from the zone's kind only when the caller asked for that. The menu and the
    // end of the game need no record; any other mode without one is a fatal error.
    if (mode == kModeByKind && zone) mode = ModeOfKind(zone->kind);
    if (mode != kModeMenu && mode != kModeEndOfGame && !zone) ReportFatalError("Zone %s not found", name.c_str());
    world.SetTimeSpeed(static_cast<float>(host.GetDefaultTimeScale()));

    int32_t accept = CWorldServer::kAcceptLocal;
    if (mode == kModeMenu) {
        world.NewZone(kMenuSceneMap, kMenuSceneObjects, nullptr);
        int32_t hour = 0, minute = 0;
        host.GetLocalTime(hour, minute);
        // The menu scene shows the local time of day as fractional hours: 18:30 becomes 18.5.
        world.SetWorldTime(static_cast<float>(hour) + static_cast<float>(minute) / 60.0f);
        accept = CWorldServer::kAcceptMenu;
    } else if (mode != kModeEndOfGame) {
        std::unique_ptr<CParty> party = StoredParty(host);
        EnterZone(*party);
        // EnterZone may change party variables, such as the movie mark, so the copy is stored
        // back.
        host.StorePlayerParty(*party);
        // The game time counts on over the days, and the remainder is the hour: 53.5 gives 5.5.
        // This replaces the hour 4 that EnterZone sets in a new zone.
        world.SetWorldTime(std::fmod(party->Vars().GetVar("gtime"), 24.0f));
        // The party's zone may differ from the name asked for only in case;
        // the entry may have added zone records.
        zone = m_zones->FindZone(name);
        world.SetWeather(zone->weather);
        world.SetCaveFlag(zone->sky);
    }
    world.SetGameMode(mode);
    // Only entering a game zone touches this flag here; other modes leave it as it was.
    if (mode == CWorldServer::kGameZone) CWorldServer::SetGameZoneFlag(true);
    world.SetAcceptMode(accept);
    host.ConnectLocal();
    host.SetSendPartyWithLogin(false);
}

// The name is taken by value because callers pass the name inside a zone record, and Parse may add
// records and move it.
void CGameFlow::LoadZoneQuests(std::string zone) {
    if (zone.empty() || !m_host || !m_zones) return;
    for (const std::string& seen : m_zonesSeen)
        if (SameTextNoCase(seen, zone)) return;
    CTextManager* texts = m_host->GetTexts();
    // A zone counts as seen only after its texts have loaded, so a failed load is tried again the
    // next time.
    if (!texts || !GetQuestDatabase().LoadZoneQuestText(*texts, zone + "\\quest.reg")) return;
    m_zones->Parse(*texts, zone + "\\map.txt");
    m_zonesSeen.push_back(zone);
}

// Turns hours away into world steps, 100 to the hour: 0.25 hours gives 25 if the cap allows, and
// 0.005 gives none. The negated test also sends negative and NaN values to 0, and the cap is
// applied before the cast so that a long absence cannot overflow it.
int32_t CGameFlow::CatchUpSteps(float hours) {
    const float scaled = hours * 100.0f;
    if (!(scaled >= 1.0f)) return 0;
    if (scaled >= static_cast<float>(kMaxCatchUpSteps)) return kMaxCatchUpSteps;
    return static_cast<int32_t>(scaled);
}

// Answers as ReadContainerFile does: 1 read, 0 no file, -1 damaged. A name that gives no valid
// path also counts as no file.
int32_t CGameFlow::ReadCurrentZoneSave(const std::string& zone, CMemoryStream& out) const {
    const std::optional<std::filesystem::path> path = MakeZoneSavePath(GetCurrentSavesFolder(), zone);
    if (!path) return 0;
    return ReadContainerFile(*path, kSaveSignatureZone, out);
}

// Lets Execute test the target zone before giving up the running one. Unknown zones, zones without
// a map and zones never saved pass, as there is no save to check.
bool CGameFlow::ZoneSaveUsable(const std::string& name) {
    const SZoneRecord* zone = m_zones->FindZone(name);
    if (!zone || zone->mapFile.empty()) return true;
    std::unique_ptr<CParty> party = StoredParty(*m_host);
    // The party names the zone it goes to; its marks say whether it was saved.
    if (party->Vars().GetVar("zs." + zone->name) == 0.0f) return true;
    CMemoryStream save;
    // Only a damaged file (-1) stops the change; a missing one (0) passes this test.
    if (ReadCurrentZoneSave(zone->name, save) >= 0) return true;
    m_host->ShowMessage("Save file " + zone->name + ".sav is corrupt");
    return false;
}

int32_t CGameFlow::EnterZone(CParty& party) {
    if (!m_world || !m_host || !m_zones) return 0;
    IGameFlowWorld& world = *m_world;
    const std::string name = party.GetZoneName();
    const SZoneRecord* zone = m_zones->FindZone(name);
    if (!zone) return 0;
    LoadZoneQuests(zone->name);
    // Looked up again because loading the quests may have added zone records, which can leave the
    // earlier pointer dangling.
    zone = m_zones->FindZone(name);
    CGameStateVars& vars = party.Vars();

    // The mark is used up only in zone bz3g, where a value of 1 plays the movie. In another zone a
    // 1 is kept for later, while any other value is deleted.
    const auto movie = static_cast<int32_t>(vars.GetVar("movie"));
    if (movie == 1 && name == "bz3g") {
        m_host->PlayMovieModal(m_host->GetCdRomPath() + "Movies\\dcity.bik");
        vars.DelVar("movie");
    } else if (movie != 1) {
        vars.DelVar("movie");
    }
    if (zone->mapFile.empty()) {
        // A zone without a map has nothing to load, so its exits are all the world gets.
        world.SetZoneExits(zone->exits);
        return 1;
    }
    std::string map = zone->mapFile + ".mpr";
    const bool frozenZone = SameTextNoCase(name, "gz6g");
    // This zone has two maps, and the party variable picks one at each entry. The choice is also
    // passed to LoadSave, so a saved zone can come back with a different map than it was saved
    // with; other zones pass null.
    if (frozenZone) map = vars.GetVar("z.gz6g.frozen") != 0.0f ? "zone6_2.mpr" : "zone6.mpr";

    int32_t result = 1;
    if (vars.GetVar("zs." + name) != 0.0f) {
        CMemoryStream save;
        const int32_t read = ReadCurrentZoneSave(name, save);
        if (read == 0) return 0;
        if (read < 0) {
            // A damaged zone save fails the entry; the player is told.
            m_host->ShowMessage("Save file " + name + ".sav is corrupt");
            return 0;
        }
        result = world.LoadSave(save, frozenZone ? &map : nullptr);
        // The catch-up needs a valid entrance to centre on; with an index outside the zone's exits
        // it is skipped.
        const int32_t entrance = party.GetZoneEntryIndex();
        if (entrance >= 0 && entrance < static_cast<int32_t>(zone->exits.size())) {
            // The time away is the game time now less the time noted at the save: 30.5 less 30 is
            // half an hour, or 50 steps before the cap.
            const int32_t steps = CatchUpSteps(vars.GetVar("gtime") - vars.GetVar("zt." + name));
            const float* area = zone->exits[static_cast<size_t>(entrance)].deployArea;
            // The middle of the entrance's deploy area: corners 10, 20 and 30, 40 give the point
            // 20, 30.
            const CVector point((area[0] + area[2]) / 2.0f, (area[1] + area[3]) / 2.0f, 0.0f);
            for (int32_t i = 0; i < steps; ++i) {
                // The units near the entrance are activated again before every step, not just once
                // before the loop.
                world.ActivateUnitsNear(point, kCatchUpRadius);
                world.Step(true);
            }
        }
    } else {
        if (!world.NewZone(map, zone->objectFile + ".mob", &zone->name)) return 0;
        // The record is fetched afresh after NewZone, since everything below still reads it.
        zone = m_zones->FindZone(name);
        if (!zone) return 0;
        world.SetWorldTime(4.0f);
    }
    // A briefing zone loads its script from the object file at each entry, even after a save was
    // loaded; other kinds restart the script they have.
    if (zone->kind == kZoneBrief) world.LoadZoneScript(zone->objectFile + ".mob");
    else world.RestartZoneScript();
    world.SetZoneExits(zone->exits);
    return result;
}

int32_t CGameFlow::StartZone(const std::string& name) {
    if (!m_world || !m_host || !m_zones) return 0;
    IGameFlowWorld& world = *m_world;
    m_host->CloseAllScreens();
    const SZoneRecord* zone = m_zones->FindZone(name);
    // Only game zones can be hosted. The test comes before EndZone, so a wrong name leaves the
    // running zone in place.
    if (!zone || zone->kind != kZoneGame) return 0;
    world.EndZone();
    CMemoryStream save;
    const int32_t read = ReadCurrentZoneSave(zone->name, save);
    if (read < 0) return 0;
    // A missing save simply starts the zone new; a damaged one fails the start.
    if (read > 0) {
        if (!world.LoadSave(save, nullptr)) return 0;
    } else {
        if (!world.NewZone(zone->mapFile + ".mpr", zone->objectFile + ".mob", &zone->name)) return 0;
        world.SetWorldTime(4.0f);
    }
    // The exits are changed in a copy, so the zone list keeps the campaign's real targets while
    // every exit of the hosted zone leads to the same place.
    std::vector<SZoneExitRecord> exits = zone->exits;
    for (SZoneExitRecord& exit : exits) exit.targetZone = "MPGame1";
    world.SetZoneExits(exits);
    world.SetWeather(zone->weather);
    world.SetCaveFlag(zone->sky);
    world.SetGameMode(CWorldServer::kGameZone);
    world.SetAcceptMode(CWorldServer::kAcceptHost);
    CWorldServer::SetGameZoneFlag(true);
    // The zone is announced only when a server session is running, and only after the world is set
    // up.
    if (m_host->IsServerSessionActive() || (GetMultiplayer() && GetMultiplayer()->GetServerSession())) {
        AnnounceSessionZone(name);
        world.LoadMap(name + ".mob");
    }
    return 1;
}

// --- Saved games ----------------------------------------------------------

int32_t CGameFlow::SaveCurrentZone(CParty& party) {
    IGameFlowWorld& world = *m_world;
    const std::string zone = world.GetZoneName();
    const int32_t mode = world.GetGameMode();
    // The camera position goes into a slot chosen by mode, 7 for a game zone and 6 for a briefing.
    if (mode == CWorldServer::kGameZone) m_host->StoreCameraShortcut(7);
    else if (mode == CWorldServer::kBriefing) m_host->StoreCameraShortcut(6);

    const std::filesystem::path folder = GetCurrentSavesFolder();
    const std::optional<std::filesystem::path> path = MakeZoneSavePath(folder, zone);
    const std::string shown = (folder / (zone + ".sav")).string();
    if (!path || !platform::CreateFolder(folder)) ReportFatalError("Can`t write to %s", shown.c_str());
    // Healing comes before WriteSave, so the file holds the healed units.
    world.HealUnitsForSave();
    CMemoryStream payload;
    payload.SetVersion(kSaveVersion);
    world.WriteSave(payload);
    if (!WriteContainerFile(*path, kSaveSignatureZone, payload)) ReportFatalError("Can`t write to %s", shown.c_str());

    CGameStateVars& vars = party.Vars();
    // The first mark tells EnterZone to load the save instead of building the zone anew; the
    // second keeps the game time from which CatchUpSteps is later fed.
    vars.SetVar("zs." + zone, 1.0f);
    vars.SetVar("zt." + zone, vars.GetVar("gtime"));
    return 1;
}

void CGameFlow::SaveMission(CStream& target) {
    CMemoryStream payload;
    payload.SetVersion(kSaveVersion);
    m_world->WriteSave(payload);
    WriteSaveContainer(target, kSaveSignatureZone, kSaveVersion, payload);
}

bool CGameFlow::WriteMissionFile(const std::filesystem::path& path) {
    CMemoryStream payload;
    payload.SetVersion(kSaveVersion);
    m_world->WriteSave(payload);
    return WriteContainerFile(path, kSaveSignatureZone, payload);
}

int32_t CGameFlow::SaveGame(const std::string& name, const std::vector<SSaveExtraFile>& extra) {
    if (!m_world || !m_host || !m_zones) return 0;
    IGameFlowWorld& world = *m_world;
    IGameFlowHost& host = *m_host;
    // Only a local campaign can be saved; in the menu or a hosted session this answers 0.
    if (world.GetAcceptMode() != CWorldServer::kAcceptLocal) return 0;
    const std::optional<std::filesystem::path> folder = MakeSaveFolderPath(GetSavesFolder(), name);
    if (!folder) return 0;
    host.SetCursorShape(kWaitCursor);
    // Writing the campaign's parties draws their money masks from the game's
    // random numbers; the game plays on as it would have without the save.
    const CRandomKeeper keepRandom;

    // The save is built beside the old one and swapped in only when whole, so
    // a save that fails part-way leaves the previous save as it was.
    const std::filesystem::path staging = GetSavesFolder() / ("~" + name + ".new");
    std::error_code ec;
    if (!ClearSaveFolder(staging)) return 0;
    auto abandon = [&] { std::filesystem::remove_all(staging, ec); };

    // In an edge zone the host's stored party is first brought up to date from the server's player
    // 0, since the campaign is written from the stored one.
    if (world.GetGameMode() == CWorldServer::kEdgeZone) {
        CParty first;
        first.Create();
        if (world.GetPlayerParty(0, first)) host.StorePlayerParty(first);
    }
    std::unique_ptr<CParty> party = StoredParty(host);
    // Brings the current zone saves into the new folder; LoadGame makes the same call with the
    // folders the other way round.
    KeepZoneSaves(*m_zones, party->GetZoneName(), party->Vars(), GetCurrentSavesFolder(), staging);
    host.StorePlayerParty(*party);

    CMemoryStream scenario;
    scenario.SetVersion(kSaveVersion);
    // The order of these parts is the file format: campaign, interface state, base screen block,
    // camera shortcuts. LoadGame reads them in the same order, so a change here needs the same
    // change there.
    host.WriteCampaign(scenario);
    host.WriteInterfaceState(scenario);
    m_sharedBlock.Clear();
    host.WriteBaseScreenBlock(m_sharedBlock);
    scenario.WriteBlock(m_sharedBlock);
    m_sharedBlock.Clear();
    host.WriteCameraShortcuts(scenario);
    if (!WriteContainerFile(staging / kScenarioFile, kSaveSignatureScenario, scenario)) {
        abandon();
        host.CloseAllScreens();
        GoToZone(kMainMenuZone, kModeMenu);
        return 0;
    }
    const SZoneRecord* zone = m_zones->FindZone(party->GetZoneName());
    // The world itself is written only for zone kinds that have a mission; for others the scenario
    // alone restores the game through GoToZone.
    if (zone && ZoneKindHasMission(zone->kind) && !WriteMissionFile(staging / kMissionFile)) {
        abandon();
        return 0;
    }

    for (const SSaveExtraFile& file : extra) {
        // Extra files must have a plain name, so that they land inside the staging folder: map.bin
        // passes, while a/b, .. and an empty name abandon the save.
        const bool plain = !file.name.empty() && file.name != "." && file.name != ".." &&
                           file.name.find_first_of("/\\:") == std::string::npos;
        if (!plain || !platform::WriteWholeFile(staging / file.name, file.bytes.data(), file.bytes.size())) {
            abandon();
            return 0;
        }
    }

    // Swap: the old save steps aside until the new one is in place.
    const std::filesystem::path previous = GetSavesFolder() / ("~" + name + ".old");
    std::filesystem::remove_all(previous, ec);
    const bool hadPrevious = std::filesystem::exists(*folder, ec);
    if (hadPrevious) {
        std::filesystem::rename(*folder, previous, ec);
        if (ec) {
            abandon();
            return 0;
        }
    }
    std::filesystem::rename(staging, *folder, ec);
    if (ec) {
        // If the new folder cannot take its place, the old save is moved back under its own name.
        if (hadPrevious) std::filesystem::rename(previous, *folder, ec);
        abandon();
        return 0;
    }
    std::filesystem::remove_all(previous, ec);

    host.SetCursorShape(kDefaultCursor);
    host.ConsolePrint("Saved " + name);
    return 1;
}

int32_t CGameFlow::LoadMission(CStream& file) {
    m_host->StopAllSounds();
    CMemoryStream save;
    if (!ReadSaveContainer(save, kSaveSignatureZone, kSaveVersion, kSaveOldestVersion, file)) return 0;
    const int32_t version = save.GetVersion();
    // Older saves keep these parts in the mission file ahead of the world, so they must be read
    // first. LoadGame takes them from the scenario for later versions, with matching limits: a
    // version 75 save has its interface state there but its camera shortcuts here.
    if (version < 82) m_host->ReadCameraShortcuts(save);
    if (version < 71) {
        m_host->ReadInterfaceState(save);
        m_sharedBlock.Clear();
        save.ReadBlock(m_sharedBlock);
        m_sharedVersion = version;
    }
    return m_world->LoadSave(save, nullptr);
}

int32_t CGameFlow::LoadGame(const std::string& name) {
    if (!m_world || !m_host || !m_zones) return 0;
    IGameFlowWorld& world = *m_world;
    IGameFlowHost& host = *m_host;
    const int32_t accept = world.GetAcceptMode();
    // A hosting server refuses the load before anything is cleared.
    if (accept == CWorldServer::kAcceptHost || accept == CWorldServer::kAcceptHost2) return 0;
    host.ExecuteConsoleCommand("exec autoexec.cfg");
    host.SetCursorShape(kWaitCursor);
    host.CloseAllScreens();
    // Emptied so that zone saves of the game being left cannot mix with those copied in below.
    ClearSaveFolder(GetCurrentSavesFolder());

    const std::optional<std::filesystem::path> folder = MakeSaveFolderPath(GetSavesFolder(), name);
    CMemoryStream scenario;
    // Anything but 1 fails, so a missing and a damaged scenario both lead back to the main menu.
    if (!folder || ReadContainerFile(*folder / kScenarioFile, kSaveSignatureScenario, scenario) != 1 ||
        !host.ReadCampaign(scenario)) {
        host.CloseAllScreens();
        GoToZone(kMainMenuZone, kModeMenu);
        return 0;
    }
    const int32_t version = scenario.GetVersion();
    if (version > 70) {
        m_sharedBlock.Clear();
        host.ReadInterfaceState(scenario);
        scenario.ReadBlock(m_sharedBlock);
        m_sharedVersion = version;
    }
    if (version > 81) host.ReadCameraShortcuts(scenario);

    std::unique_ptr<CParty> party = StoredParty(host);
    KeepZoneSaves(*m_zones, party->GetZoneName(), party->Vars(), *folder, GetCurrentSavesFolder());
    host.StorePlayerParty(*party);

    // The quests are loaded before the record is fetched for use below, because loading them may
    // add zone records.
    if (const SZoneRecord* entered = m_zones->FindZone(party->GetZoneName()))
        if (ZoneKindHasMission(entered->kind)) LoadZoneQuests(entered->name);
    const SZoneRecord* zone = m_zones->FindZone(party->GetZoneName());
    if (!zone || !ZoneKindHasMission(zone->kind)) {
        // A zone without a mission file is entered as in normal play.
        GoToZone(party->GetZoneName(), kModeByKind);
    } else {
        platform::File file;
        if (!file.Open(*folder / kMissionFile, platform::File::kRead)) return 0;
        const int64_t size = file.Size();
        if (size < 0 || size > kMaxContainerFile) return 0;
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        if (size > 0 && file.Read(bytes.data(), bytes.size()) != size) return 0;
        file.Close();
        CMemoryStream source;
        source.Assign(bytes.data(), static_cast<int32_t>(bytes.size()));
        LoadMission(source);
        // The exits come from the zone list and are set after the world has been loaded.
        world.SetZoneExits(zone->exits);
    }
    host.ConsolePrint("Loaded " + name);
    return 1;
}
