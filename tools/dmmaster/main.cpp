// dmmaster: a small master list server for people who host their own games,
// and for tests.
//   dmmaster PORT LIST [--answers N]
// Listens for TCP connections on PORT (0: a free port) of every interface and
// answers each with the games of the file LIST, read anew for every answer.
// A connection sends the client's 4-byte identity; the answer is the 4-byte
// little-endian total length followed by the game records packed with the
// message compressor, and the connection is closed. LIST holds one game a
// line, fields separated by "|":
//   ADDRESS|PLAYERS|MAXIMUM|PASSWORD|ISLAND|NAME|DESCRIPTION
// (ADDRESS "a.b.c.d:port"; PASSWORD 0 or 1; lines starting with "#" and empty
// lines are skipped). The first line of the output names the port listened
// on; a line follows every answer, with the identity heard. With --answers the tool ends after that many answers. Wrong usage ends
// with exit code 2, a port that cannot be listened on with 1.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/buffer_coder.h"
#include "core/byte_stream.h"
#include "net/net_address.h"
#include "net/peer_link.h"
#include "net/server_session.h"
#include "platform/file.h"
#include "platform/system_network.h"

namespace {

// A game's texts are cut to what a reader takes; the list to what a reply
// should carry.
constexpr size_t kMaxText = 256;
constexpr size_t kMaxGames = 1024;
constexpr auto kRequestWait = std::chrono::seconds(2);

int Usage() {
    std::fputs("usage: dmmaster PORT LIST [--answers N]\n", stderr);
    return 2;
}

void PutInt32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, '|')) fields.push_back(field);
    return fields;
}

int Number(const std::string& text) { return std::atoi(text.c_str()); }

// The records of the list file's games, one after another.
std::vector<uint8_t> Records(const std::string& listFile) {
    std::string text;
    std::vector<uint8_t> out;
    if (!platform::ReadWholeFile(listFile, text)) return out;
    std::stringstream in(text);
    std::string line;
    size_t games = 0;
    while (std::getline(in, line) && games < kMaxGames) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> fields = Split(line);
        CNetAddress address;
        if (fields.size() < 6 || !address.Parse(fields[0], CPeerLink::kGamePort)) {
            std::fprintf(stderr, "dmmaster: skipped line: %s\n", line.c_str());
            continue;
        }
        out.insert(out.end(), address.GetBytes().begin(), address.GetBytes().end());
        PutInt32(out, 0);
        PutInt32(out, 0);
        WriteCountedText(out, fields[5].substr(0, kMaxText));
        WriteCountedText(out, fields.size() > 6 ? fields[6].substr(0, kMaxText) : std::string());
        out.push_back(static_cast<uint8_t>(Number(fields[1])));
        out.push_back(static_cast<uint8_t>(Number(fields[2])));
        out.push_back(Number(fields[3]) ? 1 : 0);
        out.push_back(static_cast<uint8_t>(Number(fields[4])));
        PutInt32(out, static_cast<uint32_t>(CPeerLink::kProtocolId));
        ++games;
    }
    return out;
}

std::vector<uint8_t> Reply(const std::string& listFile) {
    std::vector<uint8_t> plain = Records(listFile);
    uint8_t empty = 0;
    CFixedByteStream input(plain.empty() ? &empty : plain.data(), plain.size());
    CMemoryByteStream packed;
    CBufferCoder coder;
    std::vector<uint8_t> out;
    if (!plain.empty()) coder.Compress(input, packed);
    const std::vector<uint8_t> bytes = plain.empty() ? std::vector<uint8_t>() : packed.GetBytes();
    PutInt32(out, static_cast<uint32_t>(bytes.size() + 4));
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

// Reads the identity (waiting a little for it) and answers.
void Serve(platform::StreamSocket& socket, const std::string& listFile) {
    std::vector<uint8_t> request;
    const auto until = std::chrono::steady_clock::now() + kRequestWait;
    while (request.size() < 4 && std::chrono::steady_clock::now() < until) {
        uint8_t buffer[4];
        const int got = socket.Receive(buffer, 4 - request.size());
        if (got == 0) break;
        if (got > 0)
            request.insert(request.end(), buffer, buffer + got);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (request.size() == 4) {
        const std::vector<uint8_t> reply = Reply(listFile);
        socket.SendAll(reply.data(), reply.size());
        const uint32_t identity = uint32_t(request[0]) | uint32_t(request[1]) << 8 | uint32_t(request[2]) << 16 |
                                  uint32_t(request[3]) << 24;
        std::printf("answered %08x with %zu bytes\n", identity, reply.size());
        std::fflush(stdout);
    }
    socket.CloseLingering(2);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 5) return Usage();
    const int port = std::atoi(argv[1]);
    if (port < 0 || port > 65535) return Usage();
    long answers = -1;
    if (argc == 5) {
        if (std::string(argv[3]) != "--answers") return Usage();
        answers = std::atol(argv[4]);
        if (answers <= 0) return Usage();
    }
    const std::string listFile = argv[2];
    platform::TcpListener listener;
    if (!listener.Listen({{0, 0, 0, 0}, static_cast<uint16_t>(port)}, 16)) {
        std::fprintf(stderr, "dmmaster: cannot listen on port %d\n", port);
        return 1;
    }
    std::printf("listening on %d\n", listener.LocalEndpoint().port);
    std::fflush(stdout);
    while (answers != 0) {
        std::unique_ptr<platform::StreamSocket> socket = listener.Accept();
        if (!socket) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        Serve(*socket, listFile);
        if (answers > 0) --answers;
    }
    return 0;
}
