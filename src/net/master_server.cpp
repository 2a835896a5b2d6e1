/*
 * Collects game reports arriving as datagrams into a table keyed by sender address, and hands that
 * table, packed, to clients on stream connections. After a successful Open, CMasterServer::Poll
 * drives all of it: reports go into the CMasterList first, then new readers are accepted, each
 * reader is moved on, and silent games are dropped last. A reply is built once, when a reader's
 * request is complete, so that reader gets the list as it stood then, whatever reports come in
 * while it is being sent.
 */
#include "net/master_server.h"

#include <algorithm>

#include "core/buffer_coder.h"
#include "core/byte_cursor.h"
#include "core/byte_stream.h"
#include "net/peer_link.h"
#include "net/server_session.h"

namespace {

// Low byte first: 0x01020304 goes out as 04 03 02 01, and -1 as four FF bytes.
void AppendInt32(std::vector<uint8_t>& out, int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

} // namespace

// ---- the game report ------------------------------------------------------------------------

void SGameReport::Write(std::vector<uint8_t>& out) const {
    AppendInt32(out, masterKey);
    AppendInt32(out, ticket);
    WriteCountedText(out, name);
    WriteCountedText(out, description);
    out.insert(out.end(), {players, limit, password, mapIndex});
    AppendInt32(out, protocolId);
}

// The field order must match Write. Fields are overwritten as they are read, so a failed read
// leaves a partly filled record; TakeReport therefore reads into a local one.
bool SGameReport::Read(CByteCursor& cursor) {
    masterKey = cursor.ReadInt32();
    ticket = cursor.ReadInt32();
    if (cursor.IsShort() || !ReadCountedText(cursor, name, CServerSession::kMaxReportText) ||
        !ReadCountedText(cursor, description, CServerSession::kMaxReportText))
        return false;
    players = cursor.ReadByte();
    limit = cursor.ReadByte();
    password = cursor.ReadByte();
    mapIndex = cursor.ReadByte();
    protocolId = cursor.ReadInt32();
    return !cursor.IsShort();
}

// ---- the list -------------------------------------------------------------------------------

bool CMasterList::TakeReport(const CNetAddress& from, const uint8_t* data, size_t size, double now,
                             std::vector<uint8_t>& answer) {
    answer.clear();
    SGameReport report;
    CByteCursor cursor(data, size);
    // These tests come before the table is touched, so a datagram refused here neither alters an
    // existing entry nor uses up a ticket. Bytes left over after the record count as a refusal
    // too.
    if (!report.Read(cursor) || cursor.Remaining() != 0 || report.protocolId != CPeerLink::kProtocolId ||
        from.IsUnset() || from.GetPort() == 0)
        return false;
    auto found = m_games.find(from);
    if (found == m_games.end()) {
        // A full table turns away new addresses only; a game already listed can still refresh
        // itself.
        if (m_games.size() >= kMaxGames) return false;
        found = m_games.emplace(from, Game{}).first;
        // Each listing of a game has a ticket of its own.
        found->second.report.ticket = m_nextTicket++;
        if (m_nextTicket <= 0) m_nextTicket = 1;
    } else if (found->second.fixed) {
        // A report from the address of a fixed entry neither replaces that entry nor gets an
        // answer.
        return false;
    }
    Game& game = found->second;
    // The assignment below copies the whole record, including whatever ticket the sender wrote, so
    // the listing's own ticket is kept aside and put back. It stays the same until the game
    // expires; a later report then starts a new listing with a new ticket.
    const int32_t ticket = game.report.ticket;
    game.report = report;
    game.report.ticket = ticket;
    game.heard = now;
    answer.push_back(static_cast<uint8_t>(CPeerLink::kMaster));
    AppendInt32(answer, report.masterKey);
    AppendInt32(answer, ticket);
    return true;
}

// An address already listed through a report becomes fixed here, even when the table is full. The
// ticket is the one in the given report, not one from the counter.
void CMasterList::AddFixed(const CNetAddress& address, const SGameReport& report) {
    if (m_games.size() >= kMaxGames && !m_games.count(address)) return;
    Game& game = m_games[address];
    game.report = report;
    game.fixed = true;
}

// The limit itself still counts as alive: a game last heard at 100.0 is kept at 160.0 and dropped
// by the first call after that.
void CMasterList::Expire(double now) {
    std::erase_if(m_games, [&](const auto& entry) {
        return !entry.second.fixed && now - entry.second.heard > kLifetime;
    });
}

// The pointer leads into the map: it holds until that entry is erased, and a later report from the
// address changes the record behind it.
const SGameReport* CMasterList::Find(const CNetAddress& address) const {
    const auto found = m_games.find(address);
    return found == m_games.end() ? nullptr : &found->second.report;
}

// The length counts its own four bytes: 100 packed bytes give 104. With no games, or when
// compression fails, the reply is just those four bytes holding 4. It is thus never empty, which
// Serve relies on to tell a waiting reader from one being answered.
std::vector<uint8_t> CMasterList::MakeReply() const {
    std::vector<uint8_t> plain;
    for (const auto& [address, game] : m_games) {
        plain.insert(plain.end(), address.GetBytes().begin(), address.GetBytes().end());
        game.report.Write(plain);
    }
    std::vector<uint8_t> packed;
    if (!plain.empty()) {
        CFixedByteStream input(plain.data(), plain.size());
        CMemoryByteStream output;
        CBufferCoder coder;
        if (coder.Compress(input, output)) packed = output.GetBytes();
    }
    std::vector<uint8_t> out;
    AppendInt32(out, static_cast<int32_t>(packed.size() + 4));
    out.insert(out.end(), packed.begin(), packed.end());
    return out;
}

// ---- the sockets ----------------------------------------------------------------------------

CMasterServer::CMasterServer(platform::Network& network) : m_network(network) {}

CMasterServer::~CMasterServer() = default;

// The old sockets and readers go first, while the listed games stay. The members are set only once
// both sockets are bound, so after a failure Poll does nothing.
bool CMasterServer::Open(uint16_t port) {
    m_readers.clear();
    m_reports.reset();
    m_listener.reset();
    // With port 0 the listener picks a free port and the datagram socket
    // takes the same number; another program may hold it for datagrams, so a
    // few ports are tried.
    for (int attempt = 0; attempt < (port == 0 ? 16 : 1); ++attempt) {
        auto listener = m_network.CreateStreamListener();
        auto reports = m_network.CreateDatagramSocket();
        if (!listener || !reports || !listener->Listen({{0, 0, 0, 0}, port}, 64)) return false;
        const uint16_t bound = listener->LocalEndpoint().port;
        // Leaving this pass destroys both local sockets, and the next one starts with a fresh
        // pair. A listener that fails ends the search at once instead.
        if (!reports->Open(bound)) continue;
        m_listener = std::move(listener);
        m_reports = std::move(reports);
        m_port = bound;
        return true;
    }
    return false;
}

bool CMasterServer::Poll(double now) {
    if (!m_listener || !m_reports) return false;
    bool moved = TakeReports(now);
    // The call stands left of the || so that it runs even when reports have already set moved.
    moved = AcceptReaders(now) || moved;
    for (size_t i = 0; i < m_readers.size();) {
        if (Serve(m_readers[i], now, moved)) {
            ++i;
        } else {
            // Finished and failed readers both end here. The index stays put because the erase
            // shifts the next reader into this place.
            m_readers[i].socket->Close();
            m_readers.erase(m_readers.begin() + static_cast<std::ptrdiff_t>(i));
            moved = true;
        }
    }
    m_list.Expire(now);
    return moved;
}

bool CMasterServer::TakeReports(double now) {
    bool moved = false;
    // Bounded, so a flood of datagrams cannot keep the readers waiting.
    for (int i = 0; i < 256; ++i) {
        std::vector<uint8_t> buffer(platform::kMaxDatagramPayload);
        platform::Ipv4Endpoint from;
        const int got = m_reports->ReceiveFrom(from, buffer.data(), buffer.size());
        // Only a negative result ends the loop; an empty datagram gives 0 and is counted as
        // refused.
        if (got < 0) break;
        moved = true;
        std::vector<uint8_t> answer;
        if (m_list.TakeReport(CNetAddress::FromEndpoint(from), buffer.data(), static_cast<size_t>(got), now, answer))
            m_reports->SendTo(from, answer.data(), answer.size());
        else
            ++m_refused;
    }
    return moved;
}

bool CMasterServer::AcceptReaders(double now) {
    bool moved = false;
    for (int i = 0; i < 64; ++i) {
        std::unique_ptr<platform::StreamSocket> socket = m_listener->Accept();
        if (!socket) break;
        moved = true;
        // Past the limit a reader is let go at once; it may ask again.
        if (m_readers.size() >= kMaxReaders) {
            socket->Close();
            continue;
        }
        Reader& reader = m_readers.emplace_back();
        reader.socket = std::move(socket);
        reader.deadline = now + kRequestWait;
    }
    return moved;
}

// An empty reply means the request is still being collected. Once it is complete, control falls
// through and sending starts in the same call.
bool CMasterServer::Serve(Reader& reader, double now, bool& moved) {
    bool readable = false, writable = false, failed = false;
    reader.socket->Poll(readable, writable, failed);
    if (failed) return false;
    if (reader.reply.empty()) {
        if (now > reader.deadline) return false;
        if (!readable) return true;
        uint8_t buffer[4];
        // Asks only for the missing bytes, so the request never grows past four: with three in
        // hand, it asks for one.
        const int got = reader.socket->Receive(buffer, 4 - reader.request.size());
        // Closed before its identity was complete.
        if (got <= 0) return false;
        moved = true;
        reader.request.insert(reader.request.end(), buffer, buffer + got);
        if (reader.request.size() < 4) return true;
        reader.identity = uint32_t(reader.request[0]) | uint32_t(reader.request[1]) << 8 |
                         uint32_t(reader.request[2]) << 16 | uint32_t(reader.request[3]) << 24;
        m_list.Expire(now);
        reader.reply = m_list.MakeReply();
        // The sending may take longer than the wait for the request.
        reader.deadline = now + kRequestWait + static_cast<double>(reader.reply.size()) / 1024.0;
    }
    if (now > reader.deadline) return false;
    if (!writable) return true;
    const int sent = reader.socket->SendSome(reader.reply.data() + reader.sent, reader.reply.size() - reader.sent);
    if (sent > 0) {
        moved = true;
        reader.sent += static_cast<size_t>(sent);
    }
    // After a partial send the reader stays, and the next Poll goes on from the sent offset until
    // the deadline.
    if (reader.sent < reader.reply.size()) return true;
    ++m_answers;
    m_answered.emplace_back(reader.identity, reader.reply.size());
    return false;
}
