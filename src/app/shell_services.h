#pragma once
// The narrow interfaces through which the shell reaches the other subsystems:
// only the calls that start-up, the main loop, the window procedure and the
// console make. Each has a null form that does nothing and answers success, so
// the program runs before a subsystem exists; the real subsystems implement
// these interfaces as they arrive, and tests use recording fakes.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct ShellRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

class IWorldClientService {
public:
    virtual ~IWorldClientService() = default;
    virtual bool Create() { return true; }
    virtual void Destroy() {}
    virtual void SetCamera(bool attached) { (void)attached; }
    virtual uint32_t GetFlags() { return 0; }
    virtual void ClearFlags(uint32_t flags) { (void)flags; }
    virtual bool IsLinkLost() { return false; }
    virtual bool IsLoggedIn() { return false; }
    virtual bool HasServerFrame() { return false; }
    virtual int32_t GetServerFrameCount() { return 0; }
    virtual bool Segment() { return true; }
    virtual bool IsPaused() { return false; }
    virtual void SetInterpolationFraction(float fraction) { (void)fraction; }
    virtual uint32_t GetFrameCounter() { return 0; }
    virtual void ConnectLocal() {}
    virtual void ClearSendPartyWithLogin() {}
    virtual void CreateHitPointNumbers() {}
    virtual uint32_t GetStatisticsFlags() { return m_statisticsFlags; }
    virtual void SetStatisticsFlags(uint32_t flags) { m_statisticsFlags = flags; }
    // The local player's game-state variables (multiplayer "listvar").
    virtual std::optional<std::vector<std::pair<std::string, double>>> GetLocalVariables() { return std::nullopt; }
    // Overlay keys of the per-manager statistics lines.
    virtual std::vector<std::string> GetManagerOverlayKeys() { return {}; }
    // Orders the local party's units to walk to the point; false when there
    // is none to order.
    virtual bool OrderPartyMove(float x, float y) {
        (void)x;
        (void)y;
        return false;
    }
    // Sends the party out through the zone exit of that index; false when
    // the player is not in a zone.
    virtual bool SendZoneExit(int32_t index) {
        (void)index;
        return false;
    }

private:
    uint32_t m_statisticsFlags = 0;
};

class IWorldServerService {
public:
    virtual ~IWorldServerService() = default;
    virtual bool Create() { return true; }
    virtual void Destroy() {}
    virtual bool Process() { return true; }
    virtual bool NewZone(const std::string& map, const std::string& objects) {
        (void)map;
        (void)objects;
        return true;
    }
    virtual void SetRunMode(int mode) { (void)mode; }
    // The game mode of the held zone, which players admitted to it take as
    // their main screen.
    virtual void SetGameMode(int32_t mode) { (void)mode; }
    // The name of the zone the server holds (empty for one given by files).
    virtual std::string GetZoneName() { return {}; }
    // Rain (1), snow (2) or none (0) in the held zone; false without one.
    virtual bool SetPrecipitation(int32_t kind) {
        (void)kind;
        return false;
    }
    // Compiles a script file into the server's holder; on failure answers the
    // compiler's message and line.
    virtual std::optional<std::pair<std::string, int>> LoadScript(const std::string& path) {
        (void)path;
        return std::nullopt;
    }
    virtual std::optional<std::string> RunWorldScript(const std::string& text) {
        (void)text;
        return std::nullopt;
    }
    // Players of the server, by number; answers nothing for an unknown player
    // or one without a party.
    virtual std::optional<std::vector<std::pair<std::string, double>>> GetPlayerVariables(int32_t player) {
        (void)player;
        return std::nullopt;
    }
    // Sets a game-state variable of the player's party and sends it to its client.
    virtual bool SetPlayerVariable(int32_t player, const std::string& name, double value) {
        (void)player;
        (void)name;
        (void)value;
        return false;
    }
    virtual bool PlayerExists(int32_t player) {
        (void)player;
        return false;
    }
    // Sends the player's party to its client again (nothing for an unknown player).
    virtual void ResendPartyOfPlayer(int32_t player) { (void)player; }
    virtual bool GiveMoney(int32_t player, int32_t amount) {
        (void)player;
        (void)amount;
        return false;
    }
    virtual bool GiveExperience(int32_t player, double amount) {
        (void)player;
        (void)amount;
        return false;
    }
    virtual void LootAll() {}
};

class ICameraService {
public:
    virtual ~ICameraService() = default;
    virtual void Setup(float nearClip, float farClip, float fieldOfView) {
        (void)nearClip;
        (void)farClip;
        (void)fieldOfView;
    }
    virtual void SetStartPosition(float x, float y, float height) {
        (void)x;
        (void)y;
        (void)height;
    }
    virtual void Update(float ticks) { (void)ticks; }
    virtual uint32_t GetFlags() { return 0; }
    virtual void RecordKey(float time) { (void)time; }
    virtual void PlayPath(float time) { (void)time; }
};

class IGameFlowService {
public:
    virtual ~IGameFlowService() = default;
    virtual void RequestMainMenu() {}
    virtual void Execute() {}
    virtual bool IsMultiplayer() { return false; }
    virtual void RestartClientSession() {}
    virtual void SetCurrentRequestKind(int kind) { (void)kind; }
    virtual void RequestJoinGame(const std::string& server, const std::string& member) {
        (void)server;
        (void)member;
    }
    virtual void RequestStartGame(const std::string& map, const std::string& member) {
        (void)map;
        (void)member;
    }
    virtual void RequestDisconnect() {}
    // The zone exit of a multiplayer game; false outside one.
    virtual bool LeaveSessionZone() { return false; }
    virtual void RequestNewGame() {}
    // Saves the running game under the name; false when nothing was saved.
    virtual bool SaveGame(const std::string& name) {
        (void)name;
        return false;
    }
    virtual void RequestLoadGame(const std::string& name) { (void)name; }
};

class IRendererService {
public:
    virtual ~IRendererService() = default;
    virtual bool Create(int32_t width, int32_t height) {
        (void)width;
        (void)height;
        return true;
    }
    virtual void Destroy() {}
    virtual void SetGammaRamp(float brightness, float contrast, float gamma) {
        (void)brightness;
        (void)contrast;
        (void)gamma;
    }
    // Free video, texture and local video memory in bytes.
    virtual void ProbeMemory(uint64_t& video, uint64_t& texture, uint64_t& localVideo) {
        video = texture = localVideo = 64u << 20;
    }
    virtual bool IsActive() { return m_active; }
    virtual void SetActive(bool active) { m_active = active; }
    virtual bool IsFlipping() { return false; }
    // Shows the GDI surface so that a system box is visible; false on failure.
    virtual bool FlipToGDISurface() { return true; }
    virtual void RestoreAllSurfaces() {}
    virtual void RestoreDisplayMode() {}
    virtual void Restore() {}
    virtual bool BeginFrame() { return true; }
    virtual void EndFrame() {}
    virtual bool Flip() { return true; }
    virtual float GetLastFrameTime() { return 0.0f; }
    virtual void FillBlack() {}
    virtual void DeleteComposedTextures() {}
    virtual bool CaptureFrame(const std::string& path) {
        (void)path;
        return true;
    }

private:
    bool m_active = true;
};

class ISoundService {
public:
    virtual ~ISoundService() = default;
    virtual bool Init(int32_t sampleRate, int32_t bits) {
        (void)sampleRate;
        (void)bits;
        return true;
    }
    virtual void OpenStreamTable(const std::string& table, const std::string& streamFolder) {
        (void)table;
        (void)streamFolder;
    }
    virtual void ClearArchives() {}
    virtual void OpenArchive(const std::string& path) { (void)path; }
    virtual void SetVolumes(int32_t sfx, int32_t speech, int32_t streaming) {
        (void)sfx;
        (void)speech;
        (void)streaming;
    }
    virtual void SetReverseStereo(bool on) { (void)on; }
    virtual void PauseAll() {}
    virtual void ResumeAll() {}
    // Once a frame: ended sounds let go, waiting loops restarted, sequences
    // and ambient sounds advanced.
    virtual void Update() {}
    // Stops every sound and closes the output.
    virtual void Shutdown() {}
};

class IMovieService {
public:
    virtual ~IMovieService() = default;
    virtual void PlayModal(const std::string& path, bool flagA, bool flagB) {
        (void)path;
        (void)flagA;
        (void)flagB;
    }
    virtual void ShowLoadingFrame(const std::string& name) { (void)name; }
};

class IInterfaceService {
public:
    virtual ~IInterfaceService() = default;
    virtual bool Create() { return true; }
    virtual void Shutdown() {}
    virtual bool HasActiveScreen() { return false; }
    virtual void Draw() {}
    virtual void DrawOverlays() {}
    // The frame's time, for the interface's animations; set before Update.
    virtual void SetFrameSeconds(float seconds) { (void)seconds; }
    virtual void Update() {}
    virtual void ProcessPendingClose() {}
    virtual void OnActivate() {}
    virtual void ResetModifierKeys() {}
    virtual void OnKeyDown(uint32_t vk, uint32_t repeat, int32_t keyData) {
        (void)vk;
        (void)repeat;
        (void)keyData;
    }
    virtual void OnKeyUp(uint32_t vk, uint32_t repeat, int32_t keyData) {
        (void)vk;
        (void)repeat;
        (void)keyData;
    }
    virtual void OnChar(uint32_t ch, uint32_t repeat, int32_t keyData) {
        (void)ch;
        (void)repeat;
        (void)keyData;
    }
    // Mouse: message number, key flags and position.
    virtual void OnMouse(uint32_t message, uint32_t keyFlags, int32_t x, int32_t y) {
        (void)message;
        (void)keyFlags;
        (void)x;
        (void)y;
    }
    virtual void OnMouseWheel(uint32_t keyFlags, uint32_t delta, int32_t x, int32_t y) {
        (void)keyFlags;
        (void)delta;
        (void)x;
        (void)y;
    }
    virtual void SetConsoleRect(const ShellRect& r) { (void)r; }
    virtual void SetConsoleHistoryDepth(int32_t lines) { (void)lines; }
    virtual void ShowFPS(bool shown) { (void)shown; }
    virtual void StartFade(int32_t ms) { (void)ms; }
    virtual void PassPlayerChoice(int choice) { (void)choice; }
    virtual void RefreshAssortment() {}
};

class ICursorService {
public:
    virtual ~ICursorService() = default;
    virtual void LoadShapes(bool software, bool primaryDevice) {
        (void)software;
        (void)primaryDevice;
    }
    virtual void SetVisible(bool visible) { (void)visible; }
    virtual void Stop() {}
    virtual void Lock() {}
    virtual void Unlock() {}
    virtual void DrawToBackBuffer() {}
    // Takes the screen under the cursor as the background it puts back when
    // it moves: from the front buffer, or from the back buffer.
    virtual void SaveBackground(bool front) { (void)front; }
};

class IMouseService {
public:
    virtual ~IMouseService() = default;
    virtual bool Create() { return true; }
    virtual void Release() {}
    virtual bool SetAcquired(bool acquired) {
        (void)acquired;
        return true;
    }
};

// Loaders of the game's data at start-up. The program's form is
// CGameDataService (app/game_data_service.h); NullDataService loads nothing.
class IDataService {
public:
    virtual ~IDataService() = default;
    virtual void RegisterArchiveClasses() = 0;
    virtual void LoadAIParameters(const std::string& path) = 0;
    // One database of the start-up order (perks, quests, units, spells, items,
    // levers, acks, prints) from "database.res" in `folder`, a game path that
    // ends in a backslash. Each loader reports its own fatal errors.
    virtual void LoadDatabase(const std::string& which, const std::string& folder) = 0;
    // The game databases a multiplayer game plays with differently (units,
    // perks, spells, items) emptied and loaded again from the pack in `folder`.
    virtual void ReloadGameDatabases(const std::string& folder, const std::string& pack) {
        (void)folder;
        (void)pack;
    }
    // The zone list from the named texts of the text packs in `folder`.
    virtual void LoadZoneList(const std::string& folder) = 0;
    // Speaker and text of every acknowledgement phrase that has text.
    virtual std::vector<std::pair<std::string, std::string>> GetAcknowledgementPhrases() = 0;
};

class NullDataService : public IDataService {
public:
    void RegisterArchiveClasses() override {}
    void LoadAIParameters(const std::string& path) override { (void)path; }
    void LoadDatabase(const std::string& which, const std::string& folder) override {
        (void)which;
        (void)folder;
    }
    void LoadZoneList(const std::string& folder) override { (void)folder; }
    std::vector<std::pair<std::string, std::string>> GetAcknowledgementPhrases() override { return {}; }
};

class INetService {
public:
    virtual ~INetService() = default;
    virtual void TickNetSessions() {}
    virtual bool HasLiveClientSession() { return false; }
    virtual bool LocalPlayerMayKick() { return false; }
    virtual void SendTextMessage(int kind, const std::string& text) {
        (void)kind;
        (void)text;
    }
    virtual void SetConnectionRate(int32_t rate) { (void)rate; }
    virtual void SetLocalConnectionRate(int32_t rate) { (void)rate; }
    virtual void SetClientTraceLevel(int32_t level) { (void)level; }
    virtual void SetServerPlayerTraceLevel(int32_t level) { (void)level; }
};

// All services together; the shell owns none of them.
struct ShellServices {
    IWorldClientService* worldClient = nullptr;
    IWorldServerService* worldServer = nullptr;
    ICameraService* camera = nullptr;
    IGameFlowService* gameFlow = nullptr;
    IRendererService* renderer = nullptr;
    ISoundService* sound = nullptr;
    IMovieService* movies = nullptr;
    IInterfaceService* interface = nullptr;
    ICursorService* cursor = nullptr;
    IMouseService* mouse = nullptr;
    IDataService* data = nullptr;
    INetService* net = nullptr;
};

// Null forms of every service, for a program whose subsystems are not built yet.
struct NullShellServices {
    IWorldClientService worldClient;
    IWorldServerService worldServer;
    ICameraService camera;
    IGameFlowService gameFlow;
    IRendererService renderer;
    ISoundService sound;
    IMovieService movies;
    IInterfaceService interface;
    ICursorService cursor;
    IMouseService mouse;
    NullDataService data;
    INetService net;

    ShellServices All() {
        return {&worldClient, &worldServer, &camera, &gameFlow, &renderer, &sound,
                &movies,      &interface,   &cursor, &mouse,    &data,     &net};
    }
};
