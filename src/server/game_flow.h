#pragma once
// The game flow: the one object that changes the whole game (main menu, new
// game, loading a saved game, zone changes, multiplayer join and host start).
// Such changes tear the zone down and build the next, so they never run inside
// a world step, a client segment or a network tick: callers post a request and
// the main loop carries it out once per frame (Execute), between the world
// steps and drawing. Only one request is pending; a later one replaces it.
//
// It also keeps the saved games: the working folder "saves/current" holds one
// zone save per zone the party has left; a saved game is a folder under
// "saves" with "scenario.sav", "mission.sav" and the zone saves it keeps.
//
// The world server, the world client, the interface, the camera, the campaign
// and the shell are reached through IGameFlowWorld and IGameFlowHost.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/memory_stream.h"
#include "core/vector.h"
#include "world/zone_list.h"

class CParty;
class CPartyFileEntry;
class CStream;
class IMultiplayerHost;
class CMultiplayerSetup;
struct SGameFlowSessions;
namespace platform {
class Network;
}

// What the game flow asks of the world server.
class IGameFlowWorld {
public:
    virtual ~IGameFlowWorld() = default;
    virtual void EndZone() = 0;
    // Builds the zone from its files; 0 when a file is missing. The name
    // becomes the zone's name when given.
    virtual int32_t NewZone(const std::string& map, const std::string& objects, const std::string* name) = 0;
    // Restores a zone from its save (the stream carries the save's version);
    // the map override replaces the map named in the save. 0 when it fails.
    virtual int32_t LoadSave(CMemoryStream& save, const std::string* mapOverride) = 0;
    virtual void WriteSave(CStream& stream) = 0;
    virtual void HealUnitsForSave() = 0;
    virtual int32_t GetGameMode() const = 0;
    virtual void SetGameMode(int32_t mode) = 0;
    virtual int32_t GetAcceptMode() const = 0;
    virtual void SetAcceptMode(int32_t mode) = 0;
    virtual void SetTimeSpeed(float scale) = 0;
    virtual void SetWorldTime(float hour) = 0;
    virtual void SetWeather(int32_t kind) = 0;
    virtual void SetCaveFlag(int32_t value) = 0;
    virtual void SetZoneExits(const std::vector<SZoneExitRecord>& exits) = 0;
    virtual void ActivateUnitsNear(const CVector& point, float radius) = 0;
    virtual void Step(bool runZoneScript) = 0;
    virtual void Segment() = 0;
    virtual std::string GetZoneName() const = 0;
    // Replaces the zone script by the one stored in the object file.
    virtual void LoadZoneScript(const std::string& objectFile) = 0;
    virtual void RestartZoneScript() = 0;
    // A copy of the party of the player with that number; false when there
    // is no such player.
    virtual bool GetPlayerParty(int32_t number, CParty& party) = 0;
    // Adds an object file to the running zone (the multiplayer host's zone).
    virtual void LoadMap(const std::string& objectFile) = 0;
    // Multiplayer: when the player's party stands in the zone, takes it out,
    // copies it and empties the player's member list; false (nothing done)
    // otherwise.
    virtual bool TakeDeployedParty(int32_t number, CParty& party) {
        (void)number;
        (void)party;
        return false;
    }
    virtual int32_t GetPlayerCount() const { return 0; }
    // A copy of the party of the player whose unit has that key; false when
    // no unit of the zone has it or the unit has no player.
    virtual bool FindPartyOfUnit(int32_t unitKey, CParty& party) {
        (void)unitKey;
        (void)party;
        return false;
    }
};

// Everything else the game flow reaches: interface, camera, world client,
// campaign, sound, movies, console, clock, settings and network sessions.
// Every operation has a neutral default, so a program part that does not
// exist yet simply does nothing.
class IGameFlowHost {
public:
    virtual ~IGameFlowHost() = default;
    // Interface: the close-all-screens flag, the mouse cursor shape (0
    // default, 3 wait), the root's saved state and the base screen's block.
    virtual void CloseAllScreens() {}
    virtual void SetCursorShape(int32_t shape) { (void)shape; }
    virtual void WriteInterfaceState(CStream& stream) { (void)stream; }
    virtual void ReadInterfaceState(CStream& stream) { (void)stream; }
    virtual void WriteBaseScreenBlock(CStream& block) { (void)block; }
    // Camera: the current view into a shortcut slot; the shortcuts' stream form.
    virtual void StoreCameraShortcut(int32_t slot) { (void)slot; }
    virtual void WriteCameraShortcuts(CStream& stream) { (void)stream; }
    virtual void ReadCameraShortcuts(CStream& stream) { (void)stream; }
    // World client and its link.
    virtual void ConnectLocal() {}
    virtual bool ConnectRemote() { return false; }
    virtual void SetSendPartyWithLogin(bool on) { (void)on; }
    virtual void ClientSegment() {}
    virtual void StartRecording(const std::string& file) { (void)file; }
    virtual void StopRecording() {}
    // Connects the world client to a channel that plays the recording back;
    // false when the recording cannot be opened.
    virtual bool ConnectRecording(const std::string& file) {
        (void)file;
        return false;
    }
    // The link's replay flag: the recorded server's screen changes are not
    // the player's own.
    virtual void SetReplay(bool on) { (void)on; }
    // Whether the local player's channel is connected; dropping the channel.
    virtual bool IsLinkConnected() { return false; }
    virtual void DropLink() {}
    // The local player's party (given before a multiplayer connection).
    virtual void SetLocalParty(const CParty& party) { (void)party; }
    // Campaign: the stored party of the current player and the whole state.
    virtual void LoadPlayerParty(CParty& party) { (void)party; }
    virtual void StorePlayerParty(const CParty& party) { (void)party; }
    virtual void NewCampaign() {}
    virtual void WriteCampaign(CStream& stream) { (void)stream; }
    virtual bool ReadCampaign(CStream& stream) {
        (void)stream;
        return true;
    }
    // Shell.
    virtual void ExecuteConsoleCommand(const std::string& line) { (void)line; }
    virtual void ConsolePrint(const std::string& line) { (void)line; }
    // A failure the player is told about without ending the game.
    virtual void ShowMessage(const std::string& text) { (void)text; }
    virtual void PlayMovieModal(const std::string& path) { (void)path; }
    virtual void StopAllSounds() {}
    virtual void GetLocalTime(int32_t& hour, int32_t& minute) {
        hour = 12;
        minute = 0;
    }
    virtual void TickNetSessions() {}
    virtual void ReloadDatabases(const std::string& pack) { (void)pack; }
    virtual int32_t GetDifficulty() { return 0; }
    virtual void SetDifficulty(int32_t level) { (void)level; }
    virtual int32_t GetDefaultTimeScale() { return 60; }
    virtual std::string GetCdRomPath() { return {}; }
    // Network sessions.
    virtual bool IsClientSessionActive() { return false; }
    virtual bool IsServerSessionActive() { return false; }
    virtual void ReleaseServerSession() {}
    virtual void ReleaseClientSession() {}
    // Multiplayer: the campaign's reset for a network game, the interface's
    // lost-connection report flag, and the local player's party (the world
    // client's; null without one).
    virtual void NewMultiplayerCampaign() { NewCampaign(); }
    virtual void SetLostConnectionReport(bool on) { (void)on; }
    virtual CParty* GetLocalParty() { return nullptr; }
    // Sends a zone change through the local link.
    virtual void SendZoneChange(const std::string& zone, int32_t value) {
        (void)zone;
        (void)value;
    }
    // The named texts of the resource packs, where a zone keeps its quest
    // file and zone list; none: zones bring no quests.
    virtual CTextManager* GetTexts() { return nullptr; }
};

// A file that goes into a save's folder beside the game's own (the slot's
// description and picture), by plain file name.
struct SSaveExtraFile {
    std::string name;
    std::vector<uint8_t> bytes;
};

class CGameFlow {
public:
    enum RequestKind : int32_t {
        kNoRequest = 0,
        kMainMenu = 1,
        kLoadGame = 2,
        kNewGame = 3,
        kZone = 4,
        kJoinGame = 5,
        kStartGame = 6,
        kCommandLineZone = 7,
    };
    enum Mode : int32_t { kModeByKind = 0, kModeMenu = 2, kModeEndOfGame = 8 };

    CGameFlow();
    ~CGameFlow();
    CGameFlow(const CGameFlow&) = delete;
    CGameFlow& operator=(const CGameFlow&) = delete;

    // The world, the host, the zone list and the game path ("saves" lies
    // below it). The flow does nothing with a request until both are set.
    void Attach(IGameFlowWorld* world, IGameFlowHost* host, CZoneList* zones, std::filesystem::path gamePath);

    // Requests.
    void RequestMainMenu();
    void RequestNewGame();
    void RequestLoadGame(const std::string& name, bool record);
    void RequestZone(const std::string& name, int32_t value);
    void RequestJoinGame(const std::string& address, const CParty& party);
    void RequestStartGame(const std::string& zone, const CParty& party);
    int32_t GetRequestKind() const { return m_requestKind; }
    const std::string& GetRequestName() const { return m_requestName; }
    // The command line's zone (kind 7) is recorded but carries no work.
    void SetRequestKind(int32_t kind) { m_requestKind = kind; }

    // Carries out and clears the pending request.
    void Execute();

    // Zone entry.
    void GoToZone(const std::string& name, int32_t mode);
    int32_t EnterZone(CParty& party);
    int32_t StartZone(const std::string& name);
    void NewGame();
    void GoToMainMenu();
    // Gives the local player the party, connects it to the in-process server
    // and has the party sent with the login.
    void ConnectLocalWithParty(const CParty& party);
    void CloseSessions();
    bool IsMultiplayer();

    // The local link. A recorded game is played back in place of the zone
    // (false when the recording does not open); a file name starts
    // recording the link into that file, an empty one stops it; the link is
    // closed when its channel is not connected; dropping it lets the channel
    // go; a zone change goes through the link with every screen closed.
    bool PlayRecording(const std::string& file);
    void SetRecording(const std::string& file);
    bool IsLinkClosed();
    void DropLink();
    void SendZoneChange(const std::string& name, int32_t value);

    // Saved games.
    int32_t SaveCurrentZone(CParty& party);
    // Writes the game, and the extra files, into the save's folder as one:
    // when any of them cannot be written the folder keeps the previous save.
    int32_t SaveGame(const std::string& name, const std::vector<SSaveExtraFile>& extra = {});
    int32_t LoadGame(const std::string& name);
    int32_t LoadMission(CStream& file);
    void SaveMission(CStream& target);

    // The block the interface's base screen fills before a save and reads
    // after a load, with the version of the save it came from.
    CMemoryStream& GetSharedInterfaceBlock() { return m_sharedBlock; }
    // The single-player ("database.res") or multiplayer ("databaseLMP.res")
    // game databases, reloaded only when the other set is loaded.
    void LoadGameDatabases(bool multiplayer) { SwitchDatabases(multiplayer); }
    int32_t GetSharedInterfaceVersion() const { return m_sharedVersion; }
    const std::string& GetDatabasePack() const { return m_databasePack; }
    // Whether the local link records the game (after a recorded load).
    bool IsRecording() const { return m_recording; }

    std::filesystem::path GetSavesFolder() const { return m_gamePath / "saves"; }
    std::filesystem::path GetCurrentSavesFolder() const { return GetSavesFolder() / "current"; }

    // The first entry into a zone in a run adds the zone's quests (its
    // "ZONE\\quest.reg" among the named texts) and then its zone list
    // ("ZONE\\map.txt"); a zone without a quest file is looked at again at
    // its next entry. Zone records found before may move (the name is
    // taken by value: it may be one of them).
    void LoadZoneQuests(std::string zone);
    const std::vector<std::string>& GetZonesSeen() const { return m_zonesSeen; }

    // Catch-up steps for a game-time difference in hours: 100 per hour,
    // truncated, at most 1000; none for a difference of 0 or less.
    static int32_t CatchUpSteps(float hours);

    // ---- multiplayer sessions (game_flow_session.cpp) ----
    // Makes the flow's session set-up: the sessions on the network given,
    // quest packs in the maps folder; what the flow cannot answer itself
    // goes to the services (null: neutral answers).
    void CreateMultiplayer(IMultiplayerHost* services, std::filesystem::path mapsFolder, platform::Network& network,
                           int serverPort);
    CMultiplayerSetup* GetMultiplayer() const;
    // The party the player brings into multiplayer games and its file.
    CPartyFileEntry* GetMultiplayerParty() const;
    void LeaveSessionZone();
    void StartNextSessionZone();
    void UpdateStoredParty();
    void OnSessionZoneLoaded();
    // The local player's hero joined (its key) or left (-1) the player: the
    // join record carries it to the session.
    void OnSessionCurrentUnit(int32_t key);
    bool IsLeavingSessionZone() const { return m_sessionStep; }

    // The recording of a loaded game and the link's replay.
    static constexpr const char* kAutoplayFile = "autoplay.apl";
    static constexpr int32_t kMaxCatchUpSteps = 1000;
    static constexpr float kCatchUpRadius = 70.0f;

private:
    friend struct SGameFlowSessions;
    void SwitchDatabases(bool multiplayer);
    // The zone save of the zone in the working folder: 1 read, 0 missing,
    // -1 present but unreadable (damaged, too large or not a zone save).
    int32_t ReadCurrentZoneSave(const std::string& zone, CMemoryStream& out) const;
    // Whether a zone change to `name` can go ahead: a zone save that the
    // party marks and that cannot be read stops it (with a message) before
    // anything of the running game changes.
    bool ZoneSaveUsable(const std::string& name);
    bool WriteMissionFile(const std::filesystem::path& path);
    // The session layer's half of the map zone's return (game_flow_session.cpp).
    void RequestMapZone(const std::string& zone);
    // The host's zone announcement after its zone started (game_flow_session.cpp).
    void AnnounceSessionZone(const std::string& zone);

    IGameFlowWorld* m_world = nullptr;
    IGameFlowHost* m_host = nullptr;
    CZoneList* m_zones = nullptr;
    std::vector<std::string> m_zonesSeen;
    std::filesystem::path m_gamePath;

    int32_t m_requestKind = kNoRequest;
    std::string m_requestName;
    std::unique_ptr<CParty> m_requestParty;
    int32_t m_requestValue = 0;
    bool m_recording = false;

    std::string m_databasePack = "database.res";
    int32_t m_singlePlayerDifficulty = 0;
    CMemoryStream m_sharedBlock;
    int32_t m_sharedVersion = 0;

    // The multiplayer step flag: set while a zone is being left.
    bool m_sessionStep = false;
    // Set from the hand-over's request until the zone it leads to has
    // loaded: leaving again before then changes nothing.
    bool m_sessionHandOver = false;
    std::unique_ptr<SGameFlowSessions, void (*)(SGameFlowSessions*)> m_sessions{nullptr, nullptr};
};
