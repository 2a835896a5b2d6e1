// dmmaster: the master server of public games, for people who host their own
// games, and for tests.
//   dmmaster PORT [LIST] [--answers N]
// Listens on PORT (0: a free port) of every interface, for datagrams and for
// stream connections alike. A hosted public game reports itself by datagram
// (its game report record) every 20 s; the tool answers each report with the
// game's master key and a ticket, and lists the game under the address the
// report came from until it has not reported for a minute. A stream
// connection sends the client's 4-byte identity; the answer is the 4-byte
// little-endian total length followed by the listed games packed with the
// message compressor, and the connection is closed. Any number of
// connections are served at once; malformed reports and requests are refused.
// LIST, when given, holds games listed for good, one a line, fields separated
// by "|":
//   ADDRESS|PLAYERS|MAXIMUM|PASSWORD|ISLAND|NAME|DESCRIPTION
// (ADDRESS "a.b.c.d:port"; PASSWORD 0 or 1; lines starting with "#" and empty
// lines are skipped). The first line of the output names the port listened
// on; a line follows every answer, with the identity heard. With --answers the
// tool ends after that many answers. Wrong usage ends with exit code 2, a port
// that cannot be listened on with 1.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/master_server.h"
#include "net/peer_link.h"
#include "platform/file.h"

namespace {

constexpr size_t kMaxText = 256;
// When nothing happened, the sockets are looked at again after this long.
constexpr auto kIdleWait = std::chrono::milliseconds(2);

int Usage() {
    std::fputs("usage: dmmaster PORT [LIST] [--answers N]\n", stderr);
    return 2;
}

std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, '|')) fields.push_back(field);
    return fields;
}

int Number(const std::string& text) { return std::atoi(text.c_str()); }

// Lists the games of the list file for good.
bool ReadListFile(const std::string& listFile, CMasterList& list) {
    std::string text;
    if (!platform::ReadWholeFile(listFile, text)) return false;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line) && list.GetCount() < CMasterList::kMaxGames) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> fields = Split(line);
        CNetAddress address;
        if (fields.size() < 6 || !address.Parse(fields[0], CPeerLink::kGamePort)) {
            std::fprintf(stderr, "dmmaster: skipped line: %s\n", line.c_str());
            continue;
        }
        SGameReport report;
        report.name = fields[5].substr(0, kMaxText);
        report.description = fields.size() > 6 ? fields[6].substr(0, kMaxText) : std::string();
        report.players = static_cast<uint8_t>(Number(fields[1]));
        report.limit = static_cast<uint8_t>(Number(fields[2]));
        report.password = Number(fields[3]) ? 1 : 0;
        report.mapIndex = static_cast<uint8_t>(Number(fields[4]));
        report.protocolId = CPeerLink::kProtocolId;
        list.AddFixed(address, report);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    long answers = -1;
    if (args.size() >= 2 && args[args.size() - 2] == "--answers") {
        answers = std::atol(args.back().c_str());
        if (answers <= 0) return Usage();
        args.resize(args.size() - 2);
    }
    if (args.empty() || args.size() > 2) return Usage();
    const int port = std::atoi(args[0].c_str());
    if (port < 0 || port > 65535 || args[0].find_first_not_of("0123456789") != std::string::npos) return Usage();

    CMasterServer master;
    if (args.size() == 2 && !ReadListFile(args[1], master.GetList()))
        std::fprintf(stderr, "dmmaster: cannot read %s\n", args[1].c_str());
    if (!master.Open(static_cast<uint16_t>(port))) {
        std::fprintf(stderr, "dmmaster: cannot listen on port %d\n", port);
        return 1;
    }
    std::printf("listening on %d\n", master.GetPort());
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    while (answers != 0) {
        const double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const bool moved = master.Poll(now);
        for (const auto& [identity, size] : master.TakeAnswered()) {
            std::printf("answered %08x with %zu bytes\n", identity, size);
            std::fflush(stdout);
            if (answers > 0) --answers;
        }
        if (!moved) std::this_thread::sleep_for(kIdleWait);
    }
    return 0;
}
