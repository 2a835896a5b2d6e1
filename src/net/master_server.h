#pragma once
// The master server of public games (the dmmaster tool, and tests). Hosted
// public games report themselves by datagram every 20 s (the bare game report
// record of the server session); the master answers each report with a
// datagram of kind 255 (the game's master key and a ticket) and lists the
// game under the address the report came from until it stops reporting.
// Players fetch the list over a stream connection on the same port number:
// they send their 4-byte identity, the master answers with the 4-byte total
// length and the compressed entries (address and game report each) and closes.
// Times are seconds on the caller's clock.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "net/net_address.h"
#include "platform/network.h"

class CByteCursor;

// A game report record as the server session writes it.
struct SGameReport {
    int32_t masterKey = 0;
    int32_t ticket = 0;
    std::string name, description;
    uint8_t players = 0, limit = 0, password = 0, mapIndex = 0;
    int32_t protocolId = 0;

    // Appends the record.
    void Write(std::vector<uint8_t>& out) const;
    // False when the bytes run out or a text is longer than the list reader
    // takes.
    bool Read(CByteCursor& cursor);
};

// The games the master lists, by the address their reports come from.
class CMasterList {
public:
    // A game that misses three reports in a row is no longer listed.
    static constexpr double kLifetime = 60.0;
    static constexpr size_t kMaxGames = 1024;

    // Takes one report datagram heard at the time: the game is listed anew or
    // refreshed, and answer holds the datagram that answers it. False (and
    // nothing listed) for a datagram that is not exactly one report of this
    // protocol, or a new game while the list is full.
    bool TakeReport(const CNetAddress& from, const uint8_t* data, size_t size, double now,
                    std::vector<uint8_t>& answer);
    // A game listed for good (a list file's), never dropped.
    void AddFixed(const CNetAddress& address, const SGameReport& report);
    // Drops the games whose last report is older than the lifetime.
    void Expire(double now);

    size_t GetCount() const { return m_games.size(); }
    const SGameReport* Find(const CNetAddress& address) const;
    // The answer to a list request: total length, then the compressed entries.
    std::vector<uint8_t> MakeReply() const;

private:
    struct Game {
        SGameReport report;
        double heard = 0.0;
        bool fixed = false;
    };
    std::map<CNetAddress, Game> m_games;
    int32_t m_nextTicket = 1;
};

// The master's sockets: the report datagrams and the list connections on one
// port number, every socket non-blocking, any number of list readers served
// at once.
class CMasterServer {
public:
    // A reader that has not sent its identity by then is let go.
    static constexpr double kRequestWait = 2.0;
    static constexpr size_t kMaxReaders = 256;

    explicit CMasterServer(platform::Network& network = platform::GetNetwork());
    ~CMasterServer();
    CMasterServer(const CMasterServer&) = delete;
    CMasterServer& operator=(const CMasterServer&) = delete;

    // Listens on the port (0: a free one, the same for both kinds). False
    // when the port cannot be had.
    bool Open(uint16_t port);
    uint16_t GetPort() const { return m_port; }

    // One look at every socket without waiting: takes the waiting reports,
    // accepts readers, moves each reader on and drops silent games. True when
    // anything happened.
    bool Poll(double now);

    CMasterList& GetList() { return m_list; }
    size_t GetReaderCount() const { return m_readers.size(); }
    // Counts since opening: list replies sent, reports refused.
    size_t GetAnswerCount() const { return m_answers; }
    size_t GetRefusedCount() const { return m_refused; }
    // The readers answered since the last call: each one's identity and the
    // size of its reply.
    std::vector<std::pair<uint32_t, size_t>> TakeAnswered() { return std::exchange(m_answered, {}); }

private:
    struct Reader {
        std::unique_ptr<platform::StreamSocket> socket;
        std::vector<uint8_t> request, reply;
        size_t sent = 0;
        double deadline = 0.0;
        uint32_t identity = 0;
    };
    bool TakeReports(double now);
    bool AcceptReaders(double now);
    // False when the reader is done (answered or let go).
    bool Serve(Reader& reader, double now, bool& moved);

    platform::Network& m_network;
    std::unique_ptr<platform::DatagramSocket> m_reports;
    std::unique_ptr<platform::StreamListener> m_listener;
    std::vector<Reader> m_readers;
    CMasterList m_list;
    uint16_t m_port = 0;
    size_t m_answers = 0;
    size_t m_refused = 0;
    std::vector<std::pair<uint32_t, size_t>> m_answered;
};
