/*
 * Interprets lines typed in the console or read from command files and turns them into calls on
 * the host. ExecuteConsoleCommand splits a line and tries, in order, script forms, quitting, the
 * commands open to everyone, and then either the debug commands or the unlock word, depending on
 * m_unlocked. Script forms and most debug commands are refused in a multiplayer game. Exec feeds
 * each line of a file back into the same entry point, so files obey the same rules, and
 * m_execDepth limits how deep they nest.
 */
#include "app/console_commands.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/debug_channels.h"
#include "app/startup.h"
#include "core/string_helpers.h"
#include "platform/paths.h"

namespace {

std::string Lower(std::string s) { return platform::ToLowerAscii(s); }

void Say(const std::string& text) { ConsolePrint(text); }

// Removes at most one quote from each end, each on its own, so a word with just an opening quote
// is cleaned too. A lone quote is gone after the first step, which is why emptiness is tested
// again.
std::string StripQuotes(std::string s) {
    if (!s.empty() && s.front() == '"') s.erase(0, 1);
    if (!s.empty() && s.back() == '"') s.pop_back();
    return s;
}

// File names typed in the console are the user's own: they may name any file.
// Words are lowered before they get here, so find the file whatever its case.
std::filesystem::path UserFile(const std::string& name) {
    std::filesystem::path p(name);
    // The error code overloads keep a bad path from throwing; it then simply counts as not found.
    std::error_code ec;
    // The name exactly as given wins; the search that ignores case comes second.
    if (std::filesystem::exists(p, ec)) return p;
    platform::PathResolver resolver(std::filesystem::current_path(ec));
    if (auto found = resolver.Resolve(name)) return *found;
    // Nothing was found, but a path is still needed: ListVar creates its output file through this,
    // and readers report the failed open themselves.
    return resolver.Map(name);
}

// A word that is neither on nor off fails both tests, so callers can tell it from a plain "off".
bool IsOn(const std::string& v) { return v == "1" || v == "on"; }
bool IsOff(const std::string& v) { return v == "0" || v == "off"; }

// %g keeps six significant digits, so 1234567 is written as 1.23457e+06, in ListVar's dump file as
// well.
std::string FormatG(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    // Days since 1970-01-01 of a proleptic Gregorian date; days past the end of
    // a month run on into the next one.
    y -= m <= 2;
    // Counts in eras of 400 years, each 146097 days long. The year has been shifted to begin in
    // March, which puts the leap day at its end. The adjustment by 399 makes the division round
    // down for negative years.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Days from 1 March to the first of the month: April gives (153 * 1 + 2) / 5 = 31.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // The day of the month is added last, so a too large one just runs on. For 1 January 1970 the
    // sum is 4 * 146097 + 135080 - 719468 + 0 = 0.
    return era * 146097 + doe - 719468 + (d - 1);
}

// Reads ddmmyyyy and ignores what follows the eighth character. The day is checked against 31
// whatever the month, so 31022000 passes and counts as 2 March 2000.
std::optional<int64_t> ParseDate(const std::string& s) {
    if (s.size() < 8) return std::nullopt;
    for (int i = 0; i < 8; ++i)
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
    int day = (s[0] - '0') * 10 + (s[1] - '0');
    int month = (s[2] - '0') * 10 + (s[3] - '0');
    int year = std::atoi(s.substr(4, 4).c_str());
    if (year < 1900 || month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
    return DaysFromCivil(year, month, day);
}

// Decides which words reach RunDebug at all. A new command needs an entry here as well as its
// branch in RunDebug or RunGameCommand, or it is answered with "Unknown command".
bool IsDebugCommand(const std::string& cmd) {
    static const char* const kDebugCommands[] = {
        "help",  "debuginfo", "history",  "filter",       "show", "listvar", "loadvar", "give",
        "fadeout", "join",    "server",   "memusage",     "lootall", "net",  "disconnect",
        "generateacks", "days", "partyresend",
        "newgame", "savegame", "loadgame", "move", "zoneexit", "zone", "leavezone", "weather",
    };
    for (const char* c : kDebugCommands)
        if (cmd == c) return true;
    return false;
}

// The lines that stand in for what the interface lets a player do in any
// game, a multiplayer game too: the ground order, the zone shown, the zone
// exit of a multiplayer game.
bool IsPlayerStandIn(const std::string& cmd) { return cmd == "move" || cmd == "zone" || cmd == "leavezone"; }

} // namespace

std::vector<std::string> SplitConsoleLine(const std::string& line) {
    CStringArray words;
    SplitWords(line, words);
    return words;
}

// Gives no value when either date fails to parse.
std::optional<int64_t> DaysBetween(const std::string& first, const std::string& second) {
    auto a = ParseDate(first);
    auto b = ParseDate(second);
    if (!a || !b) return std::nullopt;
    // The fixed times of day add 3661 seconds, a little over an hour. Dates in order are not
    // affected, but reversed ones end up a day nearer zero: one day back is -86400 + 3661 = -82739
    // seconds, which divides to 0.
    int64_t seconds = (*b - *a) * 86400 + (7 * 3600 + 60 + 1) - 6 * 3600;
    return seconds / 86400;  // whole days, towards zero
}

// The word is lowered because typed commands are lowered before they are compared with it.
CConsoleInterpreter::CConsoleInterpreter(IConsoleHost& host, std::string unlockWord)
    : m_host(host), m_unlockWord(Lower(std::move(unlockWord))) {}

// Joins the words again with single spaces between the two wrappers: "#Foo 1" runs as
// "WorldScript( ConsoleFloat( Foo 1 ))". An error text returned by the host is shown in the
// console.
void CConsoleInterpreter::RunConsoleScript(const std::string& text, const std::vector<std::string>& args,
                                           const char* prefix, const char* suffix) {
    std::string script = prefix + text;
    for (const auto& a : args) script += " " + a;
    script += suffix;
    if (auto error = m_host.RunWorldScript(script)) Say("Script error: " + *error);
}

void CConsoleInterpreter::ExecuteConsoleCommand(const std::string& line) {
    std::vector<std::string> words = SplitConsoleLine(line);
    // Blank lines, common in command files, are skipped here.
    if (words.empty()) return;
    std::string cmd = words[0];
    Args args(words.begin() + 1, words.end());
    const bool multiplayer = m_host.IsMultiplayer();

    static const struct {
        char mark;
        const char* prefix;
        const char* suffix;
    } kScriptForms[] = {
        {'@', "WorldScript(", ")"},
        {'#', "WorldScript( ConsoleFloat( ", " ))"},
        {'$', "WorldScript( ConsoleString( ", " ))"},
    };
    // Tested before the words are lowered, so script text keeps its case.
    for (const auto& form : kScriptForms) {
        if (cmd[0] == form.mark) {
            if (m_unlocked && !multiplayer) RunConsoleScript(cmd.substr(1), args, form.prefix, form.suffix);
            // A marked line ends here even when it was not allowed to run, and it gives no
            // message.
            return;
        }
    }

    cmd = Lower(cmd);
    // Arguments lose their case too, including file and player names; UserFile makes up for that
    // with files.
    for (auto& a : args) a = Lower(a);

    if (cmd == "quit" || cmd == "exit") {
        m_host.RequestQuit(0);
        return;
    }
    // Comes before the lock test, so these commands work locked or unlocked and in any game.
    if (RunAlwaysAvailable(cmd, args)) return;
    if (m_unlocked) {
        if (!IsDebugCommand(cmd)) Say("Unknown command");
        else if (!multiplayer || IsPlayerStandIn(cmd)) RunDebug(cmd, args);
        return;
    }
    // With an empty unlock word no typed line can unlock the console. Once unlocked, the branch
    // above returns first, so typing the word again is just an unknown command.
    if (!m_unlockWord.empty() && cmd == m_unlockWord) {
        m_unlocked = true;
        Say("Activated!");
        return;
    }
    Say("Unknown command");
}

// The result says whether the command was recognised, not whether it worked: bad arguments still
// return true, so the caller does not add "Unknown command".
bool CConsoleInterpreter::RunAlwaysAvailable(const std::string& cmd, const Args& args) {
    if (cmd == "console") {
        // Rectangles are left, top, right, bottom on an 800 by 600 screen: "right" covers x from
        // 600 to 800 over the full height.
        static const struct {
            const char* a;
            const char* b;
            ConsoleRect rect;
        } kPlaces[] = {
            {"left", "l", {0, 0, 200, 600}},     {"right", "r", {600, 0, 800, 600}},
            {"top", "t", {0, 0, 800, 150}},      {"bottom", "b", {0, 450, 800, 600}},
            {"center", "c", {200, 150, 600, 450}}, {"fullscreen", "f", {0, 0, 800, 600}},
        };
        if (!args.empty()) {
            for (const auto& p : kPlaces) {
                if (args[0] == p.a || args[0] == p.b) {
                    m_host.SetConsoleRect(p.rect);
                    return true;
                }
            }
        }
        // Reached both without an argument and with a place that is not in the table.
        Say("Invalid console position");
        return true;
    }
    if (cmd == "lastfps") {
        float ms = m_host.GetLastFrameTime();
        char buf[64];
        // Turns milliseconds per frame into frames per second: 20 ms gives 50. A time of zero
        // prints 0 instead of dividing by it.
        std::snprintf(buf, sizeof buf, "%g", ms > 0.0f ? 1000.0 / ms : 0.0);
        Say(std::string("Current FPS: ") + buf);
        return true;
    }
    if (cmd == "exec" || cmd == "execute") {
        Exec(args);
        return true;
    }
    if (cmd == "kick") {
        // The first number is the kind of the message that carries a typed name, the second the
        // choice passed to the screen when no name is given.
        KickOrBan(args, 2, 1);
        return true;
    }
    if (cmd == "ban") {
        KickOrBan(args, 3, 2);
        return true;
    }
    if (cmd == "fps") {
        if (args.empty()) Say("Invalid number of parameters for command \"FPS\"");
        else if (IsOn(args[0])) m_host.ShowFPS(true);
        else if (IsOff(args[0])) m_host.ShowFPS(false);
        return true;
    }
    if (cmd == "rate" || cmd == "localrate") {
        if (args.size() != 1) {
            Say(cmd == "rate" ? "Rate has one parameter - connection rate in bytes per second"
                              : "LocalRate has one parameter - connection rate in bytes per second");
            return true;
        }
        // Out of range rates are pulled to the nearest limit, not refused: 100 becomes 500.
        int32_t rate = std::clamp(LeadingInt(args[0]), 500, 100000);
        if (cmd == "rate") m_host.SetConnectionRate(rate);
        else m_host.SetLocalConnectionRate(rate);
        return true;
    }
    return false;
}

void CConsoleInterpreter::Exec(const Args& args) {
    if (args.empty()) {
        Say("usage: exec<ute> [input file name]");
        return;
    }
    std::string name = StripQuotes(args[0]);
    // Stops a file that executes itself, directly or through others, from recursing without end.
    if (m_execDepth >= kMaxExecDepth) {
        Say("Cannot execute file " + name + ": command files nested too deeply");
        return;
    }
    std::ifstream in(UserFile(name));
    if (!in) {
        Say("Cannot open file " + name + " for reading");
        return;
    }
    // Raised for the whole run of the file, so an exec line inside it sees the deeper level; it is
    // lowered again once the file is done.
    ++m_execDepth;
    std::string line;
    while (std::getline(in, line)) {
        // Files with Windows line ends leave a carriage return behind, which would otherwise stick
        // to the last word.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        ExecuteConsoleCommand(line);
    }
    --m_execDepth;
}

// With one argument the name goes out as a text message over the live session. With none, a player
// who may kick gets the choice on the active screen. More arguments do nothing.
void CConsoleInterpreter::KickOrBan(const Args& args, int kind, int choice) {
    if (args.size() == 1) {
        std::string name = StripQuotes(args[0]);
        if (!name.empty() && m_host.HasLiveClientSession()) m_host.SendTextMessage(kind, name);
        return;
    }
    if (args.empty() && m_host.HasLiveClientSession() && m_host.LocalPlayerMayKick())
        m_host.PassPlayerChoiceToActiveScreen(choice);
}

// Handles the debug commands and leaves the rest to RunGameCommand; false means that neither knew
// the word. ExecuteConsoleCommand filters with IsDebugCommand first and does not use the result.
bool CConsoleInterpreter::RunDebug(const std::string& cmd, const Args& args) {
    if (cmd == "help") Help();
    else if (cmd == "debuginfo") {
        static const struct {
            const char* a;
            const char* b;
            ConsoleRect rect;
        } kPlaces[] = {
            {"left", "l", {10, 10, 290, 590}},      {"right", "r", {510, 10, 790, 590}},
            {"lefttop", "lt", {10, 10, 290, 290}},  {"righttop", "rt", {510, 10, 790, 290}},
        };
        if (!args.empty()) {
            for (const auto& p : kPlaces) {
                if (args[0] == p.a || args[0] == p.b) {
                    m_host.SetDebugInfoRect(p.rect);
                    return true;
                }
            }
        }
        Say("Invalid debug info position");
    } else if (cmd == "history") {
        if (args.empty()) Say("Invalid parameters");
        else m_host.SetConsoleHistoryDepth(std::max(LeadingInt(args[0]), 0));
    } else if (cmd == "filter") Filter(args);
    else if (cmd == "show") Show(args);
    else if (cmd == "listvar") ListVar(args);
    else if (cmd == "loadvar") LoadVar(args);
    else if (cmd == "give") Give(args);
    else if (cmd == "fadeout") {
        if (args.empty()) Say("FADEOUT nMillSec");
        else {
            m_host.StartFade(LeadingInt(args[0]));
            Say("Ok");
        }
    } else if (cmd == "join") {
        if (args.size() != 1) Say("Join has 1 parameter, server name");
        else m_host.RequestJoinGame(args[0], "Hercules");
    } else if (cmd == "server") {
        if (args.size() != 1) Say("Join has 1 parameter, map name");
        else {
            Say("Starting up a server");
            m_host.RequestStartGame(args[0], "Serv");
        }
    } else if (cmd == "memusage") {
    } else if (cmd == "lootall") {
        Say("Looting...");
        m_host.LootAll();
    } else if (cmd == "net") Net(args);
    else if (cmd == "disconnect") m_host.RequestDisconnect();
    else if (cmd == "generateacks") GenerateAcks();
    else if (cmd == "days") Days(args);
    else if (cmd == "partyresend") m_host.ResendPartyOfFirstPlayer();
    else return RunGameCommand(cmd, args);
    return true;
}

// Second half of RunDebug's chain, reached when no branch there matched. New and loaded games are
// only requested from the host, while saving reports its outcome at once.
bool CConsoleInterpreter::RunGameCommand(const std::string& cmd, const Args& args) {
    if (cmd == "newgame") {
        m_host.RequestNewGame();
    } else if (cmd == "savegame") {
        if (args.size() != 1) Say("SaveGame has 1 parameter, save name");
        else Say(m_host.SaveGame(args[0]) ? "Game saved" : "Game not saved");
    } else if (cmd == "loadgame") {
        if (args.size() != 1) Say("LoadGame has 1 parameter, save name");
        else m_host.RequestLoadGame(args[0]);
    } else if (cmd == "move") {
        // Text that is not a number reads as 0, so "move a 5" orders a move to (0, 5).
        if (args.size() != 2) Say("Move has 2 parameters, x and y");
        else if (!m_host.OrderPartyMove(std::strtof(args[0].c_str(), nullptr), std::strtof(args[1].c_str(), nullptr)))
            Say("No unit to move");
    } else if (cmd == "zoneexit") {
        if (args.size() != 1) Say("ZoneExit has 1 parameter, exit number");
        else if (!m_host.SendZoneExit(LeadingInt(args[0]))) Say("No zone to leave");
    } else if (cmd == "zone") {
        const std::string name = m_host.GetZoneName();
        Say("Zone " + (name.empty() ? std::string("none") : name));
    } else if (cmd == "leavezone") {
        Say(m_host.LeaveSessionZone() ? "Leaving the zone" : "Not in a multiplayer game");
    } else if (cmd == "weather") {
        static const char* const kKinds[] = {"none", "rain", "snow"};
        // A wrong number of arguments gives the same end position as an unknown word, so one test
        // below covers both.
        const auto kind = args.size() == 1 ? std::find(std::begin(kKinds), std::end(kKinds), args[0]) : std::end(kKinds);
        if (kind == std::end(kKinds)) Say("Weather has 1 parameter, none, rain or snow");
        else if (!m_host.SetWeather(static_cast<int32_t>(kind - std::begin(kKinds)))) Say("No zone");
    } else {
        return false;
    }
    return true;
}

// The text is fixed and names only part of the commands; it does not follow the list in
// IsDebugCommand.
void CConsoleInterpreter::Help() {
    static const char* const kLines[] = {
        "Commands are:",
        "HELP",
        "  show this screen",
        "DEBUGINFO [pos]",
        "  change debug info position; <pos> = l<eft>, r<ight>, rt, righttop, lt, lefttop",
        "CONSOLE [pos]",
        "  change console position; <pos> = l<eft>, r<ight>, t<op>, b<ottom>, c<enter>, f<ullscreen>",
        "HISTORY [N lines]",
        "  change console history depth",
        "FILTER <[type] [1|on|0|off]]>",
        "  filter system messages; [type] = none, ai, event, graphics, rpg, net, unitacks, all",
        "LISTVAR [N player] <[output file name]>",
        "  dump list of global script variables to console and to file if needed",
        "LOADVAR [N player] [input file name]",
        "  load previously dumped list of global script variables from file",
        "LASTFPS",
        "  show last fps",
        "EXEC<UTE> [input file name]",
        "  execute text file with console commands",
        "QUIT, EXIT",
        "  exit game",
    };
    for (const char* l : kLines) Say(l);
}

// Without arguments it shows the state of each channel. A type alone replaces the whole filter,
// and a type with on or off changes just its bits: with filter 5, "graphics off" gives 5 & ~4 = 1.
void CConsoleInterpreter::Filter(const Args& args) {
    static const struct {
        const char* name;
        int32_t mask;
    } kTypes[] = {{"none", 0}, {"ai", 1}, {"event", 2}, {"graphics", 4}, {"rpg", 8},
                  {"unitacks", 16}, {"net", 32}, {"all", 255}};
    if (args.empty()) {
        static const struct {
            const char* header;
            int32_t mask;
        } kHeaders[] = {{"AI: ", 1},        {"\nEVENT: ", 2}, {"\nGRAPHICS: ", 4},
                        {"\nRPG: ", 8},     {"\nUNITACKS: ", 16}, {"\nNET: ", 32}};
        std::string out;
        int32_t filter = GetChannelFilter();
        for (const auto& h : kHeaders) out += std::string(h.header) + ((filter & h.mask) ? "on" : "off");
        Say(out);
        return;
    }
    // A pointer, because "none" is a valid type with mask 0 and a plain number could not tell it
    // from an unknown word.
    const int32_t* mask = nullptr;
    for (const auto& t : kTypes)
        if (args[0] == t.name) mask = &t.mask;
    if (!mask) {
        Say("Invalid parameters");
        return;
    }
    if (args.size() == 1) SetChannelFilter(*mask);
    else if (IsOn(args[1])) SetChannelFilter(GetChannelFilter() | *mask);
    else if (IsOff(args[1])) SetChannelFilter(GetChannelFilter() & ~*mask);
    else Say("Invalid parameters");
}

// Each item is one bit of the host's statistics flags, so items switch independently of each
// other.
void CConsoleInterpreter::Show(const Args& args) {
    if (args.size() < 2) {
        Say("Invalid number of parameters for command \"show\"");
        return;
    }
    static const struct {
        const char* name;
        uint32_t flag;
    } kItems[] = {{"fps", 1}, {"render_info", 2}, {"managers", 4}, {"world_data", 8}};
    for (const auto& item : kItems) {
        if (args[0] != item.name) continue;
        if (IsOn(args[1])) {
            m_host.SetStatisticsFlags(m_host.GetStatisticsFlags() | item.flag);
        } else if (IsOff(args[1])) {
            // Clearing the flag is followed by removing the item's overlay texts by key; the keys
            // have to match those the texts were set with. The default case is world_data.
            m_host.SetStatisticsFlags(m_host.GetStatisticsFlags() & ~item.flag);
            switch (item.flag) {
            case 1: m_host.RemoveOverlayText("FPS"); break;
            case 2:
                m_host.RemoveOverlayText("triangles submitted");
                m_host.RemoveOverlayText("vertices submitted");
                break;
            case 4:
                for (const auto& key : m_host.GetManagerOverlayKeys()) m_host.RemoveOverlayText(key);
                break;
            default:
                m_host.RemoveOverlayText("Last Event");
                m_host.RemoveOverlayText("World Time");
                break;
            }
        }
        // A known item ends the command here, even when its second word was neither on nor off;
        // the message below is for unknown items.
        return;
    }
    Say("Invalid parameters in command 'show'");
}

void CConsoleInterpreter::ListVar(const Args& args) {
    if (args.empty()) {
        Say("usage: listvar [Nplayer] <[output file name]>");
        return;
    }
    auto vars = m_host.IsMultiplayer() ? m_host.GetLocalVariables() : m_host.GetPlayerVariables(LeadingInt(args[0]));
    // No list means there is no such player; an empty list is valid and prints nothing.
    if (!vars) {
        Say("Wrong player number");
        return;
    }
    std::ofstream out;
    if (args.size() >= 2) {
        std::string name = StripQuotes(args[1]);
        // An existing file is overwritten. If the open fails, the variables are still listed in
        // the console.
        out.open(UserFile(name), std::ios::trunc);
        if (!out) Say("Cannot open file " + name + " for writing");
    }
    for (const auto& [name, value] : *vars) {
        Say(name + " = " + FormatG(value));
        // One name and value per line, separated by a space, which is the form LoadVar reads back.
        if (out) out << name << ' ' << FormatG(value) << '\n';
    }
}

void CConsoleInterpreter::LoadVar(const Args& args) {
    if (args.size() < 2) {
        Say("usage: loadvar [N player] [input file name]");
        return;
    }
    int32_t player = LeadingInt(args[0]);
    // Fetches the variables just to learn whether the player exists, before the file is opened.
    if (!m_host.GetPlayerVariables(player)) {
        Say("Wrong player number");
        return;
    }
    std::string name = StripQuotes(args[1]);
    std::ifstream in(UserFile(name));
    if (!in) {
        Say("Cannot open file " + name + " for reading");
        return;
    }
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string var, value;
        // Lines with fewer than two words are skipped and words after the second ignored. A value
        // that is not a number is stored as 0.
        if (words >> var >> value) m_host.SetPlayerVariable(player, var, std::atof(value.c_str()));
    }
}

void CConsoleInterpreter::Give(const Args& args) {
    if (args.size() < 2) {
        Say("IMPORTANT: use only from global map");
        Say("give [NPlayer] money [NMoney]");
        Say("give [NPlayer] exp [NExp]");
        return;
    }
    int32_t player = LeadingInt(args[0]);
    // Checked before the kind of gift, so "assortment" needs a valid player number too, although
    // it does not use it.
    if (!m_host.PlayerExists(player)) {
        Say("Wrong player number");
        return;
    }
    const std::string& what = args[1];
    // An amount left out fails this test and the next, and ends in "Give what?".
    if (what == "money" && args.size() >= 3) m_host.GiveMoney(player, LeadingInt(args[2]));
    else if (what == "exp" && args.size() >= 3) m_host.GiveExperience(player, std::atof(args[2].c_str()));
    else if (what == "assortment") m_host.RefreshAssortmentOnActiveScreen();
    else Say("Give what?");
}

void CConsoleInterpreter::Net(const Args& args) {
    if (args.size() != 2) {
        Say("net client 0/1 - show client traffic");
        Say("net server 0/1 - show server traffic");
        Say("net time 0/1   - show client time counting info");
        return;
    }
    int32_t value = LeadingInt(args[1]);
    // The first three forms pass a number on, whereas "zone" sends its argument unchanged as a
    // text message of kind 0.
    if (args[0] == "client") m_host.SetClientTraceLevel(value);
    else if (args[0] == "server") m_host.SetServerPlayerTraceLevel(value);
    else if (args[0] == "time") m_host.SetClientSpeedTrace(value);
    else if (args[0] == "zone" && m_host.HasLiveClientSession()) m_host.SendTextMessage(0, args[1]);
}

// Writes each phrase as a "#say" line with the speaker, followed by the text, into scenack.txt in
// the game folder. The file is rebuilt on every run; if it cannot be opened, the command ends
// silently.
void CConsoleInterpreter::GenerateAcks() {
    std::filesystem::path path = std::filesystem::path(platform::ToNativePath(m_host.GetGamePath())) / "scenack.txt";
    std::ofstream out(path, std::ios::trunc);
    if (!out) return;
    for (const auto& [speaker, text] : m_host.GetAcknowledgementPhrases()) {
        out << "#say " << speaker << '\n' << text << '\n';
    }
}

void CConsoleInterpreter::Days(const Args& args) {
    std::optional<int64_t> days;
    if (args.size() >= 2) days = DaysBetween(args[0], args[1]);
    // Missing arguments and dates that do not parse both leave days empty, so both lead to the
    // usage text.
    if (!days) {
        Say("usage: days [ddmmyyyy] [DDMMYYYY]");
        Say("ddmmyyyy - date of birth");
        Say("DDMMYYYY - current date");
        Say("example:");
        Say("> days 25011978 01072000");
        Say("Your age: 8192 days");
        return;
    }
    Say("Your age: " + std::to_string(*days) + " days");
}
