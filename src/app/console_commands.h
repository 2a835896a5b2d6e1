#pragma once
// The console command interpreter: a small group of commands that is always
// available, and a debug group that opens once the unlock word has been typed
// and then runs only in a single-player game. Lines that start with "@", "#" or
// "$" go to the running zone's world script.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/console_window.h"

// What the interpreter calls of the rest of the game.
class IConsoleHost {
public:
    virtual ~IConsoleHost() = default;

    // Shell and game flow.
    virtual bool RequestQuit(int exitCode) = 0;
    virtual bool IsMultiplayer() = 0;
    // Runs a world script at once; returns the compiler's message on an error.
    virtual std::optional<std::string> RunWorldScript(const std::string& text) = 0;
    virtual void RequestJoinGame(const std::string& serverName, const std::string& memberName) = 0;
    virtual void RequestStartGame(const std::string& mapName, const std::string& memberName) = 0;
    virtual void RequestDisconnect() = 0;

    // Interface.
    virtual void SetConsoleRect(const ConsoleRect& rect) = 0;
    virtual void SetConsoleHistoryDepth(int32_t lines) = 0;
    virtual void SetDebugInfoRect(const ConsoleRect& rect) = 0;
    virtual void ShowFPS(bool shown) = 0;
    virtual void StartFade(int32_t milliseconds) = 0;
    virtual void PassPlayerChoiceToActiveScreen(int choice) = 0;
    virtual void RefreshAssortmentOnActiveScreen() = 0;
    virtual void RemoveOverlayText(const std::string& key) = 0;
    virtual std::vector<std::string> GetManagerOverlayKeys() = 0;

    // Renderer and world client.
    virtual float GetLastFrameTime() = 0;  // milliseconds
    virtual uint32_t GetStatisticsFlags() = 0;
    virtual void SetStatisticsFlags(uint32_t flags) = 0;

    // Network.
    virtual bool HasLiveClientSession() = 0;
    virtual bool LocalPlayerMayKick() = 0;
    virtual void SendTextMessage(int kind, const std::string& text) = 0;
    virtual void SetConnectionRate(int32_t bytesPerSecond) = 0;
    virtual void SetLocalConnectionRate(int32_t bytesPerSecond) = 0;
    virtual void SetClientTraceLevel(int32_t level) = 0;
    virtual void SetServerPlayerTraceLevel(int32_t level) = 0;
    virtual void SetClientSpeedTrace(int32_t on) = 0;
    virtual void ResendPartyOfFirstPlayer() = 0;

    // World server and parties. A player number that names no player (or no
    // party) answers nothing / false.
    virtual std::optional<std::vector<std::pair<std::string, double>>> GetPlayerVariables(int32_t player) = 0;
    virtual std::optional<std::vector<std::pair<std::string, double>>> GetLocalVariables() = 0;
    virtual bool SetPlayerVariable(int32_t player, const std::string& name, double value) = 0;
    virtual bool PlayerExists(int32_t player) = 0;
    virtual bool GiveMoney(int32_t player, int32_t amount) = 0;
    virtual bool GiveExperience(int32_t player, double amount) = 0;
    virtual void LootAll() = 0;

    // Debug commands that do what the screens' new game, save and load
    // entries and the battle screen's ground order do, for headless runs and
    // scripted tests.
    virtual void RequestNewGame() {}
    virtual bool SaveGame(const std::string& name) {
        (void)name;
        return false;
    }
    virtual void RequestLoadGame(const std::string& name) { (void)name; }
    virtual bool OrderPartyMove(float x, float y) {
        (void)x;
        (void)y;
        return false;
    }
    // The battle screen's zone exit: the party leaves through the exit of
    // that index; false when it cannot. The zone the world server holds.
    virtual bool SendZoneExit(int32_t index) {
        (void)index;
        return false;
    }
    virtual std::string GetZoneName() { return {}; }
    // Starts rain (1) or snow (2) in the zone the world server holds, or
    // stops it (0), as its weather does; false without a zone.
    virtual bool SetWeather(int32_t kind) {
        (void)kind;
        return false;
    }
    // Leaves the zone of a multiplayer game as its zone exits do; false
    // outside one.
    virtual bool LeaveSessionZone() { return false; }

    // Content.
    virtual std::string GetGamePath() = 0;
    // Speaker name and text of every acknowledgement phrase that has text.
    virtual std::vector<std::pair<std::string, std::string>> GetAcknowledgementPhrases() = 0;
};

class CConsoleInterpreter {
public:
    // Command files may run further command files up to this depth.
    static constexpr int kMaxExecDepth = 16;

    CConsoleInterpreter(IConsoleHost& host, std::string unlockWord);

    void ExecuteConsoleCommand(const std::string& line);
    void RunConsoleScript(const std::string& text, const std::vector<std::string>& args, const char* prefix,
                          const char* suffix);

    bool IsDebugUnlocked() const { return m_unlocked; }

private:
    using Args = std::vector<std::string>;
    bool RunAlwaysAvailable(const std::string& cmd, const Args& args);
    bool RunDebug(const std::string& cmd, const Args& args);
    void Exec(const Args& args);
    void KickOrBan(const Args& args, int kind, int choice);
    void Filter(const Args& args);
    void Show(const Args& args);
    void ListVar(const Args& args);
    void LoadVar(const Args& args);
    void Give(const Args& args);
    void Net(const Args& args);
    void GenerateAcks();
    void Days(const Args& args);
    // "newgame", "savegame", "loadgame", "move" and "leavezone" (what the
    // screens do, typed).
    bool RunGameCommand(const std::string& cmd, const Args& args);
    void Help();

    IConsoleHost& m_host;
    std::string m_unlockWord;
    bool m_unlocked = false;
    int m_execDepth = 0;
};

// Splits a console line into words: blanks separate words, a double quote
// switches a quoted stretch on and off (blanks inside belong to the word and
// the quotes stay in it).
std::vector<std::string> SplitConsoleLine(const std::string& line);


// Whole days from the first date (at 06:00) to the second (at 07:01:01), for
// dates written ddmmyyyy; nothing when a date is malformed.
std::optional<int64_t> DaysBetween(const std::string& first, const std::string& second);
