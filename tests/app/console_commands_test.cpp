/*
 * Feeds command lines to a CConsoleInterpreter and checks two results: the text it writes to the
 * console channel and the requests that reach its host. FakeHost stands in for the game and turns
 * requests into short strings, while CommandsConsoleCapture collects the text for as long as it
 * lives. Debug commands and scripts answer only after the unlock word has been executed, so tests
 * of those run kWord first and drop its reply with Take() before the line under test. The table
 * tests build a new host, capture and interpreter for each case, so no case depends on an earlier
 * one. The channel filter lives outside these objects and has to be reset by the test that changes
 * it.
 */
#include "app/console_commands.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/debug_channels.h"
#include "app/startup.h"

namespace {

// Notes requests as text but answers plain queries without a note, so an expected list holds
// requests only. Setters for the rates and the statistics flags store their value instead, and a
// test must read the field. Some methods pick success or failure from their argument, which lets
// one table reach both replies.
class FakeHost : public IConsoleHost {
public:
    // Kept in order of arrival and usually compared as a whole, so an extra or reordered request
    // fails a test as well as an absent one.
    std::vector<std::string> calls;
    bool multiplayer = false;
    bool liveSession = true;
    bool mayKick = true;
    // Empty means the script ran; a text here comes back to the console as the reason of failure.
    std::optional<std::string> scriptError;
    std::string zoneName = "gz1g";
    uint32_t statFlags = 0;
    // The starting values differ from the rates the tests expect, so a command that does nothing
    // cannot pass.
    int32_t rate = 2500, localRate = 12500;
    // One fraction and one whole number, to show both print forms: 1.5 and 2, not 2.0.
    std::vector<std::pair<std::string, double>> vars{{"a", 1.5}, {"b", 2}};
    // The folder that generateacks writes into; the test that runs it points this at its temporary
    // folder first.
    std::string gamePath = ".";

    void Note(const std::string& s) { calls.push_back(s); }
    bool RequestQuit(int code) override {
        Note("quit " + std::to_string(code));
        return true;
    }
    bool IsMultiplayer() override { return multiplayer; }
    std::optional<std::string> RunWorldScript(const std::string& text) override {
        Note("script " + text);
        return scriptError;
    }
    void RequestJoinGame(const std::string& s, const std::string& m) override { Note("join " + s + " " + m); }
    void RequestStartGame(const std::string& s, const std::string& m) override { Note("start " + s + " " + m); }
    void RequestDisconnect() override { Note("disconnect"); }
    void RequestNewGame() override { Note("newgame"); }
    // The name "locked" is the one that fails, after being noted, so that case expects both the
    // request and "Game not saved".
    bool SaveGame(const std::string& name) override {
        Note("save " + name);
        return name != "locked";
    }
    void RequestLoadGame(const std::string& name) override { Note("load " + name); }
    // The casts cut the fraction, so "move 60.5 40" is noted as "move 60 40". A negative x is
    // noted and then refused, which gives the "No unit to move" reply.
    bool OrderPartyMove(float x, float y) override {
        Note("move " + std::to_string(static_cast<int>(x)) + " " + std::to_string(static_cast<int>(y)));
        return x >= 0.0f;
    }
    bool SendZoneExit(int32_t index) override {
        Note("exit " + std::to_string(index));
        return index >= 0;
    }
    std::string GetZoneName() override { return zoneName; }
    // The kinds seen in the tests are 0 for none, 1 for rain and 2 for snow. An empty zone name
    // makes the request fail.
    bool SetWeather(int32_t kind) override {
        Note("weather " + std::to_string(kind));
        return !zoneName.empty();
    }
    bool LeaveSessionZone() override {
        Note("leave");
        return true;
    }
    void SetConsoleRect(const ConsoleRect& r) override {
        Note("console " + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
             std::to_string(r.bottom));
    }
    void SetConsoleHistoryDepth(int32_t n) override { Note("history " + std::to_string(n)); }
    // Notes the left edge only, so the debuginfo case checks just that one coordinate.
    void SetDebugInfoRect(const ConsoleRect& r) override { Note("debuginfo " + std::to_string(r.left)); }
    void ShowFPS(bool s) override { Note(s ? "fps on" : "fps off"); }
    void StartFade(int32_t ms) override { Note("fade " + std::to_string(ms)); }
    void PassPlayerChoiceToActiveScreen(int c) override { Note("choice " + std::to_string(c)); }
    void RefreshAssortmentOnActiveScreen() override { Note("assortment"); }
    void RemoveOverlayText(const std::string& key) override { Note("remove " + key); }
    std::vector<std::string> GetManagerOverlayKeys() override { return {"items"}; }
    // In milliseconds: 1000 / 20 gives the 50 that lastfps is expected to print.
    float GetLastFrameTime() override { return 20.0f; }
    uint32_t GetStatisticsFlags() override { return statFlags; }
    void SetStatisticsFlags(uint32_t f) override { statFlags = f; }
    bool HasLiveClientSession() override { return liveSession; }
    bool LocalPlayerMayKick() override { return mayKick; }
    void SendTextMessage(int kind, const std::string& t) override { Note("text " + std::to_string(kind) + " " + t); }
    void SetConnectionRate(int32_t r) override { rate = r; }
    void SetLocalConnectionRate(int32_t r) override { localRate = r; }
    void SetClientTraceLevel(int32_t l) override { Note("trace client " + std::to_string(l)); }
    void SetServerPlayerTraceLevel(int32_t l) override { Note("trace server " + std::to_string(l)); }
    void SetClientSpeedTrace(int32_t on) override { Note("trace time " + std::to_string(on)); }
    void ResendPartyOfFirstPlayer() override { Note("resend"); }
    // Agrees with PlayerExists that 0 is the one valid player; keep the two in step, or the "Wrong
    // player number" cases lose their meaning.
    std::optional<std::vector<std::pair<std::string, double>>> GetPlayerVariables(int32_t p) override {
        if (p != 0) return std::nullopt;
        return vars;
    }
    std::optional<std::vector<std::pair<std::string, double>>> GetLocalVariables() override { return vars; }
    // The value is noted times ten as a whole number, which keeps one decimal without float
    // formatting: 1.5 becomes 15 and 2 becomes 20.
    bool SetPlayerVariable(int32_t p, const std::string& n, double v) override {
        Note("set " + std::to_string(p) + " " + n + " " + std::to_string(static_cast<int>(v * 10)));
        return true;
    }
    bool PlayerExists(int32_t p) override { return p == 0; }
    bool GiveMoney(int32_t p, int32_t a) override {
        Note("money " + std::to_string(p) + " " + std::to_string(a));
        return true;
    }
    bool GiveExperience(int32_t p, double a) override {
        Note("exp " + std::to_string(p) + " " + std::to_string(static_cast<int>(a)));
        return true;
    }
    void LootAll() override { Note("lootall"); }
    std::string GetGamePath() override { return gamePath; }
    std::vector<std::pair<std::string, std::string>> GetAcknowledgementPhrases() override {
        return {{"Hero", "Yes?"}, {"Orc", "Grr"}};
    }
};

// Collects what the console output channel writes.
class CommandsConsoleCapture {
public:
    // The sink keeps a pointer to this object, so the capture must outlive every command whose
    // output it is to collect.
    CommandsConsoleCapture() {
        SetConsoleTextSink([this](const std::string& t) { text += t; });
    }
    // Without this the sink would still point at a destroyed object when the next text is written.
    ~CommandsConsoleCapture() { SetConsoleTextSink(nullptr); }
    // Returns the text and leaves it empty, so each check sees only what was written since the
    // previous Take().
    std::string Take() { return std::exchange(text, {}); }
    std::string text;
};

// Lower case here, while one test types it as "OpenSesame" and still unlocks the console: its case
// does not matter.
constexpr const char* kWord = "opensesame";

} // namespace

// Runs of blanks separate words and yield no empty ones. A quoted phrase stays one word and keeps
// its quotes, so a command has to strip them itself.
TEST(ConsoleLine, WordsAndQuotes) {
    EXPECT_EQ(SplitConsoleLine("  kick  \"Big Orc\" x"), (std::vector<std::string>{"kick", "\"Big Orc\"", "x"}));
    EXPECT_TRUE(SplitConsoleLine("   ").empty());
    EXPECT_EQ(LeadingInt("12abc"), 12);
    EXPECT_EQ(LeadingInt("abc"), 0);
    // The number is beyond the 32-bit range, and the result stops at the largest value instead of
    // wrapping.
    EXPECT_EQ(LeadingInt("99999999999"), INT32_MAX);
}

// While locked, a real debug command such as help gets the same answer as a made-up one, so the
// reply does not reveal that it exists. Quitting needs no unlocking.
TEST(Console, QuitInCapitalsAndLockedDebugCommands) {
    FakeHost host;
    CommandsConsoleCapture out;
    CConsoleInterpreter console(host, kWord);
    console.ExecuteConsoleCommand("QUIT");
    // Without an argument the exit code is 0.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"quit 0"}));
    console.ExecuteConsoleCommand("help");
    EXPECT_EQ(out.Take(), "Unknown command\n");
    console.ExecuteConsoleCommand("nonsense");
    EXPECT_EQ(out.Take(), "Unknown command\n");
    console.ExecuteConsoleCommand("@DoIt 1");
    EXPECT_EQ(host.calls.size(), 1u);  // scripts stay closed while locked
    console.ExecuteConsoleCommand("OpenSesame");
    EXPECT_EQ(out.Take(), "Activated!\n");
    EXPECT_TRUE(console.IsDebugUnlocked());
    console.ExecuteConsoleCommand("nonsense");
    EXPECT_EQ(out.Take(), "Unknown command\n");
}

// The first character picks the wrapper: @ passes the rest as it is, # wraps it in ConsoleFloat
// and $ in ConsoleString. The letter case of the script text is kept, unlike the arguments of
// ordinary commands, which arrive in lower case.
TEST(Console, ScriptLinesGoToTheWorldScript) {
    FakeHost host;
    CommandsConsoleCapture out;
    CConsoleInterpreter console(host, kWord);
    console.ExecuteConsoleCommand(kWord);
    out.Take();
    console.ExecuteConsoleCommand("@Spawn Orc 3");
    console.ExecuteConsoleCommand("#Hp");
    console.ExecuteConsoleCommand("$Name x");
    EXPECT_EQ(host.calls, (std::vector<std::string>{"script WorldScript(Spawn Orc 3)",
                                                    "script WorldScript( ConsoleFloat( Hp ))",
                                                    "script WorldScript( ConsoleString( Name x ))"}));
    // Set after the successful lines, so the same console shows both outcomes; success prints
    // nothing.
    host.scriptError = "bad token";
    console.ExecuteConsoleCommand("@x");
    EXPECT_EQ(out.Take(), "Script error: bad token\n");
}

// The console is unlocked before multiplayer is switched on, so the silence comes from multiplayer
// and not from the lock.
TEST(Console, MultiplayerSilencesDebugAndScripts) {
    FakeHost host;
    CommandsConsoleCapture out;
    CConsoleInterpreter console(host, kWord);
    console.ExecuteConsoleCommand(kWord);
    out.Take();
    host.multiplayer = true;
    for (const char* line : {"help", "@x", "#y", "$z", "lootall"}) console.ExecuteConsoleCommand(line);
    EXPECT_TRUE(host.calls.empty());
    // No text at all, where a locked console would have said "Unknown command".
    EXPECT_EQ(out.Take(), "");
    console.ExecuteConsoleCommand("rate 600");  // always-available commands still run
    EXPECT_EQ(host.rate, 600);
    // The stand-ins for what the interface lets any player do still run:
    // the ground order, the zone shown and the zone exit; the single-player
    // game's own do not.
    host.zoneName = "CairnRing";
    // The last three lines leave neither a request nor a text. Of the two ways out, leavezone goes
    // through and zoneexit does not.
    for (const char* line : {"move 4 5", "zone", "leavezone", "zoneexit 1", "savegame x", "newgame"})
        console.ExecuteConsoleCommand(line);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"move 4 5", "leave"}));
    EXPECT_EQ(out.Take(), "Zone CairnRing\nLeaving the zone\n");
}

// The word is never entered here, which proves that these commands work on a locked console. A
// null call means that the host must receive no request, as with "fps maybe", which is ignored
// without a message. The kick case also shows the name losing its quotes and capitals on the way
// to the host.
TEST(Console, AlwaysAvailableCommands) {
    struct Case {
        const char* line;
        const char* output;
        const char* call;
    } cases[] = {
        {"console l", "", "console 0,0,200,600"},
        {"console CENTER", "", "console 200,150,600,450"},
        {"console", "Invalid console position\n", nullptr},
        {"console middle", "Invalid console position\n", nullptr},
        {"lastfps", "Current FPS: 50\n", nullptr},
        {"fps on", "", "fps on"},
        {"fps 0", "", "fps off"},
        {"fps maybe", "", nullptr},
        {"fps", "Invalid number of parameters for command \"FPS\"\n", nullptr},
        {"kick \"Big Orc\"", "", "text 2 big orc"},
        {"ban", "", "choice 2"},
        {"exec", "usage: exec<ute> [input file name]\n", nullptr},
        {"exec /no/such/file.cfg", "Cannot open file /no/such/file.cfg for reading\n", nullptr},
        {"rate", "Rate has one parameter - connection rate in bytes per second\n", nullptr},
        {"localrate 1 2", "LocalRate has one parameter - connection rate in bytes per second\n", nullptr},
    };
    for (const auto& c : cases) {
        FakeHost host;
        CommandsConsoleCapture out;
        CConsoleInterpreter console(host, kWord);
        console.ExecuteConsoleCommand(c.line);
        EXPECT_EQ(out.Take(), c.output) << c.line;
        // Exactly one request is allowed; the assertion on the size also guards the access to the
        // first element.
        if (c.call) {
            ASSERT_EQ(host.calls.size(), 1u) << c.line;
            EXPECT_EQ(host.calls[0], c.call) << c.line;
        } else {
            EXPECT_TRUE(host.calls.empty()) << c.line;
        }
    }
}

// Rates are held between 500 and 100000: 100 is raised to 500 and 200000 is cut to 100000, while
// 7000 lies inside and passes unchanged. The two commands set separate fields.
TEST(Console, RatesAreClamped) {
    FakeHost host;
    CConsoleInterpreter console(host, kWord);
    console.ExecuteConsoleCommand("rate 100");
    EXPECT_EQ(host.rate, 500);
    console.ExecuteConsoleCommand("rate 200000");
    EXPECT_EQ(host.rate, 100000);
    console.ExecuteConsoleCommand("localrate 7000");
    EXPECT_EQ(host.localRate, 7000);
}

TEST(Console, DebugCommands) {
    struct Case {
        const char* line;
        const char* output;
        // The complete list of requests expected; an empty one means that the line must end
        // without a noted request, as bad parameters do.
        std::vector<std::string> calls;
    } cases[] = {
        {"debuginfo rt", "", {"debuginfo 510"}},
        {"debuginfo x", "Invalid debug info position\n", {}},
        {"history 40", "", {"history 40"}},
        {"history", "Invalid parameters\n", {}},
        {"give 0 money", "Give what?\n", {}},
        {"give 0 money 250", "", {"money 0 250"}},
        {"give 0 exp 300", "", {"exp 0 300"}},
        {"give 0 assortment", "", {"assortment"}},
        {"give 5 money 1", "Wrong player number\n", {}},
        {"give 0", "IMPORTANT: use only from global map\ngive [NPlayer] money [NMoney]\ngive [NPlayer] exp [NExp]\n", {}},
        {"fadeout 300", "Ok\n", {"fade 300"}},
        {"fadeout", "FADEOUT nMillSec\n", {}},
        {"join alpha", "", {"join alpha Hercules"}},
        {"join", "Join has 1 parameter, server name\n", {}},
        {"server zone1", "Starting up a server\n", {"start zone1 Serv"}},
        {"server", "Join has 1 parameter, map name\n", {}},
        {"lootall", "Looting...\n", {"lootall"}},
        {"memusage 1", "", {}},
        {"net time 1", "", {"trace time 1"}},
        {"net CLIENT 2", "", {"trace client 2"}},
        {"net zone hello", "", {"text 0 hello"}},
        {"net", "net client 0/1 - show client traffic\nnet server 0/1 - show server traffic\nnet time 0/1   - show client time counting info\n", {}},
        {"disconnect", "", {"disconnect"}},
        {"partyresend", "", {"resend"}},
        {"newgame", "", {"newgame"}},
        {"savegame mid", "Game saved\n", {"save mid"}},
        {"savegame locked", "Game not saved\n", {"save locked"}},
        {"savegame", "SaveGame has 1 parameter, save name\n", {}},
        {"loadgame MID", "", {"load mid"}},
        {"loadgame", "LoadGame has 1 parameter, save name\n", {}},
        {"move 60.5 40", "", {"move 60 40"}},
        {"move -1 40", "No unit to move\n", {"move -1 40"}},
        {"move 60", "Move has 2 parameters, x and y\n", {}},
        {"zoneexit 1", "", {"exit 1"}},
        {"zoneexit -1", "No zone to leave\n", {"exit -1"}},
        {"zoneexit", "ZoneExit has 1 parameter, exit number\n", {}},
        {"zone", "Zone gz1g\n", {}},
        {"leavezone", "Leaving the zone\n", {"leave"}},
        {"weather rain", "", {"weather 1"}},
        {"weather SNOW", "", {"weather 2"}},
        {"weather none", "", {"weather 0"}},
        {"weather hail", "Weather has 1 parameter, none, rain or snow\n", {}},
        {"weather", "Weather has 1 parameter, none, rain or snow\n", {}},
        {"listvar 0", "a = 1.5\nb = 2\n", {}},
        {"listvar 3", "Wrong player number\n", {}},
        {"listvar", "usage: listvar [Nplayer] <[output file name]>\n", {}},
        {"loadvar 0", "usage: loadvar [N player] [input file name]\n", {}},
        {"loadvar 2 x.txt", "Wrong player number\n", {}},
        {"show fps", "Invalid number of parameters for command \"show\"\n", {}},
        {"show cats on", "Invalid parameters in command 'show'\n", {}},
        {"show render_info off", "", {"remove triangles submitted", "remove vertices submitted"}},
        {"show managers off", "", {"remove items"}},
        {"days 25011978 01072000", "Your age: 8193 days\n", {}},
        {"days 2501197 01072000", "usage: days [ddmmyyyy] [DDMMYYYY]\nddmmyyyy - date of birth\nDDMMYYYY - current date\nexample:\n> days 25011978 01072000\nYour age: 8192 days\n", {}},
    };
    // The days case can be worked by hand: 25 January 1978 to 25 January 2000 is 22 * 365 + 5 leap
    // days = 8035, and 158 more days reach 1 July 2000, giving 8193. A date of seven digits prints
    // the usage instead.
    for (const auto& c : cases) {
        FakeHost host;
        CommandsConsoleCapture out;
        CConsoleInterpreter console(host, kWord);
        console.ExecuteConsoleCommand(kWord);
        // Drops the "Activated!" reply, which would otherwise stand in front of the output being
        // compared.
        out.Take();
        console.ExecuteConsoleCommand(c.line);
        EXPECT_EQ(out.Take(), c.output) << c.line;
        EXPECT_EQ(host.calls, c.calls) << c.line;
    }
}

// Pins the start, one middle entry and the end of the list, so commands can be added in between
// without touching this test.
TEST(Console, HelpLines) {
    FakeHost host;
    CommandsConsoleCapture out;
    CConsoleInterpreter console(host, kWord);
    console.ExecuteConsoleCommand(kWord);
    out.Take();
    console.ExecuteConsoleCommand("HELP");
    std::string text = out.Take();
    // Searching backwards from position 0 can match only there, which makes this a test that the
    // text starts with the phrase.
    EXPECT_EQ(text.rfind("Commands are:\nHELP\n  show this screen\nDEBUGINFO [pos]\n", 0), 0u);
    EXPECT_NE(text.find("FILTER <[type] [1|on|0|off]]>\n  filter system messages; [type] = none, ai, event, "
                        "graphics, rpg, net, unitacks, all\n"),
              std::string::npos);
    const std::string tail = "\nQUIT, EXIT\n  exit game\n";
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

// The filter is a set of bits, with ai as 1, rpg as 8 and net as 32. The first expectation relies
// on an empty filter at the start.
TEST(Console, FilterCommand) {
    FakeHost host;
    CommandsConsoleCapture out;
    CConsoleInterpreter console(host, kWord);
    console.ExecuteConsoleCommand(kWord);
    out.Take();
    console.ExecuteConsoleCommand("filter ai on");
    EXPECT_EQ(GetChannelFilter(), 1);
    console.ExecuteConsoleCommand("filter net");
    // Without on or off the named channel replaces the whole set: ai was on, yet 32 remains and
    // not 33.
    EXPECT_EQ(GetChannelFilter(), 32);
    console.ExecuteConsoleCommand("filter rpg on");
    console.ExecuteConsoleCommand("filter net off");
    // With a switch the other channels are kept: 32 + 8 = 40, then net off leaves 8.
    EXPECT_EQ(GetChannelFilter(), 8);
    console.ExecuteConsoleCommand("filter");
    EXPECT_EQ(out.Take(), "AI: off\nEVENT: off\nGRAPHICS: off\nRPG: on\nUNITACKS: off\nNET: off\n");
    console.ExecuteConsoleCommand("filter bogus");
    console.ExecuteConsoleCommand("filter ai maybe");
    EXPECT_EQ(out.Take(), "Invalid parameters\nInvalid parameters\n");
    // The filter outlives the interpreter, so it is emptied here for the tests that run later in
    // the same process.
    SetChannelFilter(0);
}

// Runs a file that executes itself, then sends variables out to a file and back, and last writes
// the acknowledgement phrases. The console stays locked for the first part, since exec needs no
// unlocking.
TEST(Console, ExecRunsFilesAndStopsSelfNesting) {
    namespace fs = std::filesystem;
    FakeHost host;
    CommandsConsoleCapture out;
    CConsoleInterpreter console(host, kWord);
    fs::path dir = testing_support::TestTempDir() / "dm_console_exec";
    fs::create_directories(dir);
    fs::path file = dir / "self.cfg";
    {
        // The enclosing block closes the stream, so the text is on disk before exec reads it.
        std::ofstream f(file);
        // The first line ends in a carriage return and line feed, the second in a line feed alone;
        // both endings must be accepted.
        f << "rate 700\r\nexec " << file.string() << "\n";
    }
    // Quoted so that a folder name with blanks stays one word.
    console.ExecuteConsoleCommand("exec \"" + file.string() + "\"");
    EXPECT_EQ(host.rate, 700);
    // The nesting has to end with this message; without a limit the file would call itself until
    // the stack ran out.
    EXPECT_NE(out.Take().find("nested too deeply"), std::string::npos);

    // listvar writes its file; loadvar reads it back.
    console.ExecuteConsoleCommand(kWord);
    out.Take();
    fs::path vars = dir / "vars.txt";
    console.ExecuteConsoleCommand("listvar 0 " + vars.string());
    std::ifstream in(vars);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file form is name and value with a blank between them, without the equals sign that
    // listvar shows on screen.
    EXPECT_EQ(content, "a 1.5\nb 2\n");
    // Leaves only what loadvar requests for the comparison below.
    host.calls.clear();
    console.ExecuteConsoleCommand("loadvar 0 " + vars.string());
    // The fake notes values times ten, so 15 and 20 stand for the 1.5 and 2 that were written.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"set 0 a 15", "set 0 b 20"}));

    host.gamePath = dir.string();
    console.ExecuteConsoleCommand("generateacks");
    std::ifstream acks(dir / "scenack.txt");
    std::string ackText((std::istreambuf_iterator<char>(acks)), std::istreambuf_iterator<char>());
    // Each speaker gets a "#say" line followed by the phrase, in the order the host returned them.
    EXPECT_EQ(ackText, "#say Hero\nYes?\n#say Orc\nGrr\n");
    fs::remove_all(dir);
}
