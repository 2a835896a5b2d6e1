/*
 * Runs both ends of a session over datagrams whose first byte names their type. Tick advances the
 * clock, hands each waiting datagram through Dispatch to a virtual handler, and then ticks the
 * peers, dropping those that fail. A client logs in with a random link number; the server keeps a
 * pending accept and answers, and the client's first update turns that accept into a peer.
 * Separately, the client asks servers for information and keeps their answers in a list beside a
 * storable address book. Peers can vanish inside callbacks, so the code holds a reference and
 * searches for the position again.
 */
#include "net/peer_link.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/random.h"
#include "core/tag_archive.h"
#include "net/net_log.h"

namespace {

CPeerLink* g_currentLink = nullptr;

template <uint8_t Kind>
CNetMessage* MakeSessionRecord() {
    // A factory is a plain function pointer and cannot carry a kind, so the kind is baked in as a
    // template argument.
    return CreateSessionRecord(Kind);
}

template <size_t... I>
constexpr std::array<NetMessageFactory, sizeof...(I)> SessionFactories(std::index_sequence<I...>) {
    // Indices start at 0 and session kinds at 1: a sequence of 17 yields factories for kinds 1 to
    // 17.
    return {&MakeSessionRecord<static_cast<uint8_t>(I + 1)>...};
}

// Little-endian fields of the link's own datagrams.
void PutInt32(std::vector<uint8_t>& out, int32_t value) {
    // Shifting the unsigned form keeps negative values well defined; 258 goes out as 2, 1, 0, 0.
    const auto u = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(u >> shift));
}

} // namespace

CPeerLink* GetCurrentLink() { return g_currentLink; }

// Scopes nest: each remembers the link it displaced and puts it back, so a link ticked from within
// another's tick does not leave the outer one without its current link.
CCurrentLinkScope::CCurrentLinkScope(CPeerLink* link) : m_previous(g_currentLink) { g_currentLink = link; }
CCurrentLinkScope::~CCurrentLinkScope() { g_currentLink = m_previous; }

// ---- the common base ------------------------------------------------------------------

CPeerLink::CPeerLink(platform::Network& network) : m_socket(network) {}

CPeerLink::~CPeerLink() {
    // The farewells need the socket, so they go out before it closes. The peers are then dropped
    // directly, without RemovePeer and without the timeout or disconnect hooks.
    for (const auto& peer : m_peers) SendDisconnect(peer->GetAddress(), peer->GetLinkNumber());
    m_socket.Close();
    for (auto& peer : m_peers) peer.ReleaseShared();
    m_peers.clear();
}

void CPeerLink::Log(const std::string& text) { NetLog().Write(text); }

void CPeerLink::Log(const std::string& text, const CNetAddress& address) { NetLog().Write(text + address.Format()); }

// Keeps at most one peer per address by dropping an earlier one first. The returned pointer is
// borrowed; the peer list holds the reference.
CPeerState* CPeerLink::AddPeer(const CNetAddress& address, int32_t linkId, int32_t rate) {
    Log("ADD client ", address);
    // The peer it replaces goes without the session hearing of a lost server:
    // the link keeps talking to that address.
    CPeerLink::RemovePeer(FindPeer(address));
    auto* peer = new CPeerState(linkId);
    m_peers.emplace_back().AssignLive(peer);
    peer->SetAddress(address);
    peer->SetRate(rate);
    return peer;
}

CPeerLink::PeerPosition CPeerLink::FindPeer(const CNetAddress& address) {
    return std::find_if(m_peers.begin(), m_peers.end(),
                        [&](const CRefPtr<CPeerState>& peer) { return peer->GetAddress() == address; });
}

CPeerLink::PeerPosition CPeerLink::FindPeer(const CPeerState* peer) {
    return std::find_if(m_peers.begin(), m_peers.end(),
                        [&](const CRefPtr<CPeerState>& held) { return held.Get() == peer; });
}

bool CPeerLink::SendTo(const CNetAddress& address, const uint8_t* data, size_t size) {
    return m_socket.Send(address, data, size);
}

// The link number lets the receiver tell this session from another one at the same address;
// OnDisconnect ignores a farewell whose number does not match.
void CPeerLink::SendDisconnect(const CNetAddress& address, int32_t linkId) {
    std::vector<uint8_t> datagram{kDisconnect};
    PutInt32(datagram, linkId);
    m_socket.Send(address, datagram);
}

int32_t CPeerLink::RateFor(const CNetAddress& address) const { return m_socket.IsLocal(address) ? 12500 : 2500; }

void CPeerLink::RegisterMessageKinds() {
    static constexpr auto kFactories = SessionFactories(std::make_index_sequence<17>());
    for (size_t i = 0; i < kFactories.size(); ++i) {
        const auto kind = static_cast<int32_t>(i + 1);
        m_deliveryFlags[static_cast<size_t>(kind)] = 0;
        m_registry.Register(kind, kFactories[i]);
    }
}

void CPeerLink::AddHandler(int table, uint8_t typeIndex, NetMessageHandler handler) {
    m_handlers.Add(table, typeIndex, std::move(handler));
}

void CPeerLink::NotifyCreated(CNetMessage& record, uint8_t typeIndex) {
    m_handlers.Notify(kOnCreate, typeIndex, *this, record);
}
void CPeerLink::NotifyUpdated(CNetMessage& record, uint8_t typeIndex) {
    m_handlers.Notify(kOnUpdate, typeIndex, *this, record);
}
void CPeerLink::NotifyRemoved(CNetMessage& record, uint8_t typeIndex) {
    m_handlers.Notify(kOnRemove, typeIndex, *this, record);
}

void CPeerLink::RemovePeer(PeerPosition position) {
    // The end position is accepted, so callers can pass the result of FindPeer without checking
    // it.
    if (position == m_peers.end()) return;
    // The peer leaves the list before its received records are released, so anything that calls
    // back into the link no longer finds it. The local reference keeps it alive until the end.
    CRefPtr<CPeerState> peer = std::move(*position);
    m_peers.erase(position);
    Log("REMOVE client ", peer->GetAddress());
    peer->ReleaseReceived(*this);
    // Whoever else holds the peer (a pipe riding on it) sees it gone.
    peer.ReleaseShared();
}

// The result says whether the sender was a known peer, not whether the update was good: a
// malformed update from a known peer drops that peer and still returns true. The server relies on
// this, since false sends it to the pending accepts.
bool CPeerLink::OnUpdate(const CNetAddress& from, CByteCursor& cursor) {
    PeerPosition position = FindPeer(from);
    if (position == m_peers.end()) {
        Log("ERROR: Update from unknown host");
        return false;
    }
    // Reading an update can end with the peer removed from the list, so this second reference
    // keeps it alive for the checks below.
    CRefPtr<CPeerState> peer;
    peer.Assign(position->Get());
    if (peer->ReadUpdate(cursor)) return true;
    Log("ERROR: client " + from.Format() + " sent incorrect update");
    if (!peer->IsDestructed()) {
        OnPeerTimedOut(*peer);
        // The timeout hook may have changed the list, so the old position is not reused. If the
        // peer is already gone, the search gives the end and the removal does nothing.
        position = FindPeer(peer.Get());
        RemovePeer(position);
    }
    return true;
}

// Fallbacks for a link that does not override them: the datagram is logged and dropped, with
// nothing read from it and nothing sent back.
void CPeerLink::OnGetInfo(const CNetAddress&, CByteCursor&) { Log("ERROR: Can`t handle get info"); }
void CPeerLink::OnLogin(const CNetAddress&, CByteCursor&) { Log("ERROR: Can`t handle login"); }
void CPeerLink::OnInfo(const CNetAddress&, CByteCursor&) { Log("ERROR: Can`t handle info"); }
void CPeerLink::OnAccepted(const CNetAddress&, CByteCursor&) { Log("ERROR: Can`t handle accepted"); }
void CPeerLink::OnRejected(const CNetAddress&, CByteCursor&) { Log("ERROR: Can`t handle rejected"); }
void CPeerLink::OnMaster(const CNetAddress&, CByteCursor&) { Log("ERROR: Can`t handle master packet"); }
void CPeerLink::OnPeerTimedOut(CPeerState&) {}
void CPeerLink::OnPeerDisconnected(CPeerState&) {}
void CPeerLink::CollectObjects(CollectedList&) {}

void CPeerLink::OnDisconnect(const CNetAddress& from, CByteCursor& cursor) {
    const int32_t linkId = cursor.ReadInt32();
    if (cursor.IsShort()) return;
    const PeerPosition position = FindPeer(from);
    if (position == m_peers.end() || (*position)->GetLinkNumber() != linkId) return;
    CRefPtr<CPeerState> peer;
    peer.Assign(position->Get());
    // The hook runs while the peer is still listed; the position is then looked up afresh in case
    // the hook removed it.
    OnPeerDisconnected(*peer);
    RemovePeer(FindPeer(peer.Get()));
}

void CPeerLink::Dispatch(const CNetAddress& from, const uint8_t* data, size_t size) {
    // Without this check the size minus one below would wrap round to a huge length.
    if (size == 0) {
        Log("ZERO length packet received from ", from);
        return;
    }
    CByteCursor cursor(data + 1, size - 1);
    switch (data[0]) {
        case kUpdate: OnUpdate(from, cursor); break;
        case kDisconnect: OnDisconnect(from, cursor); break;
        case kGetInfo: OnGetInfo(from, cursor); break;
        case kLogin: OnLogin(from, cursor); break;
        case kInfo: OnInfo(from, cursor); break;
        case kAccepted: OnAccepted(from, cursor); break;
        case kRejected: OnRejected(from, cursor); break;
        case kMaster: OnMaster(from, cursor); break;
        // Unknown types are dropped without a log line.
        default: break;
    }
}

int32_t CPeerLink::Tick(double dt) {
    CCurrentLinkScope scope(this);
    m_clock += dt;

    // Every waiting datagram, through one buffer shared by all links.
    static std::vector<uint8_t> received;
    // The cursor given to a handler reads straight from the shared buffer, so a handler must not
    // cause another Tick, which would refill the buffer underneath it.
    CNetAddress from;
    while (m_socket.Receive(from, received)) Dispatch(from, received.data(), received.size());

    // The peers in list order; one that dies is dropped and the walk goes on.
    std::vector<CRefPtr<CPeerState>> peers;
    // The walk uses a copy of the list holding its own references, so callbacks may add or remove
    // peers. Peers added meanwhile wait for the next tick, and destructed ones are skipped.
    for (const auto& peer : m_peers) peers.emplace_back().Assign(peer.Get());
    for (const auto& peer : peers) {
        if (peer->IsDestructed()) continue;
        // A peer dropped during its own tick has been dealt with already; only one that fails
        // while still live counts as timed out.
        if (peer->Tick(dt) || peer->IsDestructed()) continue;
        Log("TIMEOUT client, drop ", peer->GetAddress());
        OnPeerTimedOut(*peer);
        RemovePeer(FindPeer(peer.Get()));
    }
    return ++m_tickCounter;
}

// ---- the hosting end ------------------------------------------------------------------------

CServerLink::CServerLink(platform::Network& network, int port) : CPeerLink(network) {
    // A failed bind is only logged, so construction succeeds and the caller gets a link object
    // either way.
    if (!m_socket.Open(port)) Log("ERROR: Cannot bind the game port " + std::to_string(port));
}

// Without an override no information is offered, and queries go unanswered.
bool CServerLink::MakeGameInfo(CRefPtr<CLinkInfoMessage>&) { return false; }

// An override receives the cursor just after the protocol, link number and rate, so it can read
// the login payload from there. The reason it sets is sent only when it returns false.
bool CServerLink::CanAccept(const CNetAddress&, CByteCursor&, uint8_t&) { return true; }

std::list<CServerLink::PendingAccept>::iterator CServerLink::FindPending(const CNetAddress& address) {
    return std::find_if(m_pending.begin(), m_pending.end(),
                        [&](const PendingAccept& p) { return p.address == address; });
}

bool CServerLink::OnUpdate(const CNetAddress& from, CByteCursor& cursor) {
    // The copy lets the second attempt read the update from its beginning, whatever the first one
    // consumed.
    CByteCursor again = cursor;
    if (CPeerLink::OnUpdate(from, cursor)) return true;
    const auto pending = FindPending(from);
    if (pending == m_pending.end()) return false;
    // The client's first update turns its pending accept into a peer.
    AddPeer(from, pending->linkId, pending->rate);
    // Erased only after AddPeer has taken the link number and rate from it. The repeated call then
    // finds the new peer and reads the update that created it.
    m_pending.erase(pending);
    return CPeerLink::OnUpdate(from, again);
}

// A token bucket per IP address; the port is left out, so queries from several ports of one host
// share a budget. The clock moves only in Tick, so queries drained in the same tick get no refill
// between them.
bool CServerLink::TakeInfoBudget(const CNetAddress& from) {
    const auto ip = from.GetIp();
    auto found = m_infoBudgets.find(ip);
    if (found == m_infoBudgets.end()) {
        if (m_infoBudgets.size() >= kMaxInfoSources) {
            // Forget the source heard from longest ago.
            m_infoBudgets.erase(std::min_element(m_infoBudgets.begin(), m_infoBudgets.end(),
                                                 [](const auto& a, const auto& b) {
                                                     return a.second.lastClock < b.second.lastClock;
                                                 }));
        }
        // A new source starts with a full burst, and this first query already takes one token from
        // it.
        found = m_infoBudgets.emplace(ip, InfoBudget{kInfoBurst, m_clock}).first;
    }
    InfoBudget& budget = found->second;
    // Refills by elapsed time up to the burst: a bucket with 0.5 tokens gains kInfoPerSecond times
    // 0.25 after a quarter of a second.
    budget.tokens = static_cast<float>(
        std::min<double>(kInfoBurst, budget.tokens + (m_clock - budget.lastClock) * kInfoPerSecond));
    // Moved forward on a refusal too, otherwise the same interval would be credited again at the
    // next query.
    budget.lastClock = m_clock;
    if (budget.tokens < 1.0f) return false;
    budget.tokens -= 1.0f;
    return true;
}

void CServerLink::OnGetInfo(const CNetAddress& from, CByteCursor& cursor) {
    uint8_t echo[4];
    // The four bytes go back unread. The asker put its own clock there and derives the ping from
    // it, so neither side has to remember open queries. A query that is too short is turned away
    // before it costs a token.
    cursor.Read(echo, 4);
    // A query too short to echo, or one source asking too often, gets nothing.
    if (cursor.IsShort() || !TakeInfoBudget(from)) return;
    SendInfo(from, echo);
}

void CServerLink::SendInfo(const CNetAddress& to, const uint8_t echo[4]) {
    CRefPtr<CLinkInfoMessage> info;
    if (!MakeGameInfo(info) || !info) return;
    CMemoryByteStream datagram;
    const auto build = [&](const CLinkInfoMessage& message) {
        datagram.Clear();
        CStreamWriteCursor cursor;
        cursor.Attach(datagram, kMaxInfoAnswer);
        cursor.WriteByte(kInfo);
        cursor.Write(echo, 4);
        cursor.WriteInt32(m_protocolId);
        message.Write(cursor);
        // The counted size may exceed the limit; the excess tells the code below how much text to
        // cut.
        const size_t size = cursor.Written();
        cursor.Flush();
        return size;
    };
    size_t size = build(*info);
    if (size > kMaxInfoAnswer) {
        // The answer never outgrows its fixed size: the texts are shortened,
        // the description first.
        CLinkInfoMessage shortened;
        // Shortening works on a copy, so the object that MakeGameInfo handed out keeps its full
        // texts.
        shortened.m = info->m;
        for (std::string* text : {&shortened.m.description, &shortened.m.serverName}) {
            // Text behind an embedded NUL is dropped first and is not counted as saved bytes.
            text->resize(std::min(text->size(), text->find('\0')));
            // With 40 bytes too many, a 30-byte description and a 20-byte name, the description is
            // emptied and the remaining 10 bytes come off the end of the name.
            const size_t cut = std::min(size - kMaxInfoAnswer, text->size());
            text->resize(text->size() - cut);
            size -= cut;
        }
        size = build(shortened);
    }
    SendTo(to, datagram.Begin(), size);
}

void CServerLink::SendAccepted(const CNetAddress& to, int32_t linkId) {
    std::vector<uint8_t> datagram{kAccepted};
    PutInt32(datagram, linkId);
    m_socket.Send(to, datagram);
}

void CServerLink::SendRejected(const CNetAddress& to, int32_t linkId, uint8_t reason) {
    std::vector<uint8_t> datagram{kRejected};
    PutInt32(datagram, linkId);
    // The reason follows the link number, in the order in which OnRejected reads them.
    datagram.push_back(reason);
    m_socket.Send(to, datagram);
}

void CServerLink::OnLogin(const CNetAddress& from, CByteCursor& cursor) {
    const int32_t protocol = cursor.ReadInt32();
    const int32_t linkId = cursor.ReadInt32();
    int32_t rate = cursor.ReadInt32();
    // A login with another protocol number gets no rejection, only silence.
    if (cursor.IsShort() || protocol != m_protocolId) return;
    // The client's wish can lower the rate but not raise it: for an address that is not local, a
    // request for 50000 becomes 2500, while one for 1000 stays 1000.
    rate = std::min(rate, RateFor(from));
    if (FindPeer(from) != m_peers.end()) {
        Log("ERROR: Ignoring login request for active session from ", from);
        return;
    }
    const auto pending = FindPending(from);
    // The client repeats its login until an answer arrives, so a repeat is accepted again without
    // a second CanAccept. The age is left alone, so repeats do not prolong the accept period.
    if (pending != m_pending.end()) {
        if (pending->linkId != linkId) {
            pending->linkId = linkId;
            Log("WARNING: LinkID mismatch from ", from);
        }
        pending->rate = rate;
        Log("Reaccepting client from ", from);
        SendAccepted(from, linkId);
        return;
    }
    // A flood of logins cannot make the host keep more than this many.
    if (m_pending.size() >= kMaxPendingAccepts) return;
    uint8_t reason = 0;
    if (CanAccept(from, cursor, reason)) {
        Log("Accepting client from ", from);
        // Only a pending entry so far; the peer is made when the first update arrives.
        m_pending.push_back({from, linkId, rate, 0.0f});
        SendAccepted(from, linkId);
    } else {
        SendRejected(from, linkId, reason);
    }
}

int32_t CServerLink::Tick(double dt) {
    // Aged before the base tick reads the socket, so an update that comes too late no longer finds
    // its accept.
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        it->age += static_cast<float>(dt);
        if (it->age > kAcceptPeriod) {
            Log("Accept period elapsed for ", it->address);
            it = m_pending.erase(it);
        } else {
            ++it;
        }
    }
    return CPeerLink::Tick(dt);
}

// ---- the address book -------------------------------------------------------------------------

int CAddressBook::Find(const CNetAddress& address) const {
    // Compares the port as well, so two ports on one host are two records.
    for (size_t i = 0; i < records.size(); ++i)
        if (records[i].address == address) return static_cast<int>(i);
    return -1;
}

// One path serves loading and saving, so both use the same field numbers and order. Steps that
// only make sense when loading, such as sizing the records and checking lengths, sit behind
// IsReading.
void CAddressBook::Exchange(CTagArchive& archive) {
    if (archive.BeginChunk(1)) {
        if (archive.IsReading()) {
            records.clear();
            records.resize(static_cast<size_t>(std::max(0, archive.CountChunks(1))));
        }
        for (size_t i = 0; i < records.size(); ++i) {
            archive.SetSelector(static_cast<int>(i + 1));
            // A missing chunk leaves its record at the defaults instead of shifting the later
            // ones.
            if (!archive.BeginChunk(1)) continue;
            Record& record = records[i];
            // Goes through a copy because the stored bytes are exposed read-only; when saving, the
            // same bytes are simply put back.
            std::array<uint8_t, CNetAddress::kSize> address = record.address.GetBytes();
            archive.ExchangeBytes(1, address.data(), static_cast<uint32_t>(address.size()));
            record.address.SetBytes(address.data());
            int32_t length = static_cast<int32_t>(record.info.size());
            archive.ExchangeValue(2, length);
            if (archive.IsReading()) {
                // A stored length beyond what a game information can be, or
                // beyond the bytes stored after it, is not trusted.
                if (length < 0 || static_cast<uint32_t>(length) > kMaxInfoBytes ||
                    static_cast<uint32_t>(length) > archive.GetRecordSize(3))
                    length = 0;
                record.info.assign(static_cast<size_t>(length), 0);
            }
            archive.ExchangeBytes(3, record.info.data(), static_cast<uint32_t>(record.info.size()));
            archive.EndChunk();
        }
        archive.SetSelector(1);
        archive.EndChunk();
    }
    archive.ExchangeValue(2, tag);
}

// ---- the joining end ----------------------------------------------------------------------------

CClientLink::CClientLink(platform::Network& network) : CPeerLink(network) { m_socket.Open(-1); }

void CClientLink::OnConnected() {}

CLinkInfoMessage* CClientLink::NewGameInfo() { return new CLinkInfoMessage; }

void CClientLink::Connect(const CNetAddress& server, const std::vector<uint8_t>& loginPayload) {
    // Repeating the call while connecting changes nothing, so an accept already on its way still
    // matches the link number. The first login payload stays in use as well.
    if (m_state == kConnecting && server == m_serverAddress) return;
    m_serverAddress = server;
    CRandom& random = GetRandom();
    if (!random.IsInitialised()) random.Init();
    // A fresh number for each attempt makes a late answer to an earlier attempt fail the
    // comparison in OnAccepted and OnRejected.
    m_linkId = static_cast<int32_t>(random.Next());
    m_state = kConnecting;
    // Nothing is sent here; a countdown of zero makes the next Tick send the first login.
    m_retryCountdown = 0.0f;
    m_retryInterval = 0.1f;
    m_rejectReason = 0;
    m_loginPayload = loginPayload;
}

void CClientLink::SendLogin(const CNetAddress& to, const std::vector<uint8_t>& loginPayload) {
    // The fields stand in the order in which the server's OnLogin reads them, with the payload
    // left for CanAccept.
    std::vector<uint8_t> datagram{kLogin};
    PutInt32(datagram, m_protocolId);
    PutInt32(datagram, m_linkId);
    PutInt32(datagram, RateFor(to));
    datagram.insert(datagram.end(), loginPayload.begin(), loginPayload.end());
    m_socket.Send(to, datagram);
}

void CClientLink::SendGetInfo(const CNetAddress& to) {
    std::vector<uint8_t> datagram{kGetInfo};
    const auto clock = static_cast<float>(m_clock);
    uint32_t bits;
    // Copies the float's bit pattern rather than converting its value, since OnInfo reads the
    // echoed bytes as a float again.
    std::memcpy(&bits, &clock, 4);
    PutInt32(datagram, static_cast<int32_t>(bits));
    m_socket.Send(to, datagram);
}

CLinkInfoMessage* CClientLink::GetServer(size_t index) const {
    if (index >= m_serverList.size()) return nullptr;
    // Walks the list from its start, so the cost grows with the index. The pointer is borrowed
    // from the list.
    return std::next(m_serverList.begin(), static_cast<std::ptrdiff_t>(index))->Get();
}

CClientLink::ServerList::iterator CClientLink::FindServer(const CNetAddress& address) {
    return std::find_if(m_serverList.begin(), m_serverList.end(),
                        [&](const CRefPtr<CLinkInfoMessage>& info) { return info->address == address; });
}

bool CClientLink::IsStalled() const {
    return m_state == kActive && !m_peers.empty() && m_peers.front()->IsSilent();
}

void CClientLink::QueryServers() {
    CNetAddress broadcast;
    for (size_t i = 0; m_socket.GetBroadcastAddress(i, kGamePort, broadcast); ++i) SendGetInfo(broadcast);
    // Besides the broadcasts, a call asks at most one address, and queued ones go before the
    // address book.
    if (!m_queryQueue.empty()) {
        const CNetAddress next = m_queryQueue.front();
        m_queryQueue.pop_front();
        SendGetInfo(next);
        return;
    }
    // Steps through the book: with 3 records, index 2 becomes 3 and wraps to 0. An empty book
    // fails the next test, so nothing is asked.
    ++m_roundRobin;
    if (m_roundRobin >= static_cast<int32_t>(m_addressBook.records.size())) m_roundRobin = 0;
    if (m_roundRobin < static_cast<int32_t>(m_addressBook.records.size()))
        SendGetInfo(m_addressBook.records[static_cast<size_t>(m_roundRobin)].address);
    // Queued for the next call, so with nothing else waiting, calls alternate between a book entry
    // and the master address.
    if (!m_masterAddress.IsUnset()) m_queryQueue.push_back(m_masterAddress);
}

void CClientLink::AddAddress(const CNetAddress& address) {
    if (m_addressBook.Find(address) < 0) {
        m_addressBook.records.push_back({address, {}});
        SendGetInfo(address);
    }
    const auto listed = FindServer(address);
    if (listed != m_serverList.end()) {
        (*listed)->origin = CLinkMessage::kAddressBook;
        return;
    }
    CLinkInfoMessage* info = NewGameInfo();
    // The address is already in the book at this point, even when no list entry can be made for
    // it.
    if (!info) return;
    info->address = address;
    info->origin = CLinkMessage::kAddressBook;
    m_serverList.emplace_back().AssignLive(info);
}

void CClientLink::RemoveAddress(const CNetAddress& address) {
    const int index = m_addressBook.Find(address);
    if (index >= 0) m_addressBook.records.erase(m_addressBook.records.begin() + index);
    std::erase_if(m_serverList, [&](const CRefPtr<CLinkInfoMessage>& info) { return info->address == address; });
}

void CClientLink::SetAddressBook(const std::vector<CAddressBook::Record>& records, int32_t tag) {
    m_addressBook.records = records;
    m_addressBook.tag = tag;
    for (const CAddressBook::Record& record : m_addressBook.records) {
        // A server already listed keeps its current entry, which may be newer than the cached
        // bytes.
        if (FindServer(record.address) != m_serverList.end()) continue;
        CLinkInfoMessage* info = NewGameInfo();
        if (!info) continue;
        CRefPtr<CLinkInfoMessage> held;
        held.AssignLive(info);
        if (!record.info.empty()) {
            CByteCursor cursor(record.info.data(), record.info.size());
            // A damaged cached entry shows as an entry without information.
            if (!info->Read(cursor)) info->m = LinkInfoFields{};
        }
        // Origin and address are set after Read, so they hold whatever the cached bytes contained.
        info->origin = CLinkMessage::kAddressBook;
        info->address = record.address;
        m_serverList.push_back(std::move(held));
    }
}

void CClientLink::TakeServersOf(const CClientLink& other) {
    m_addressBook = other.m_addressBook;
    m_masterAddress = other.m_masterAddress;
    for (const CRefPtr<CLinkInfoMessage>& info : other.m_serverList) {
        if (!info || info->IsDestructed() || FindServer(info->address) != m_serverList.end()) continue;
        if (m_serverList.size() >= kMaxServers) break;
        // Both lists now refer to the same object, not to copies, so ageing by one link's Tick
        // shows in the other as well.
        m_serverList.emplace_back().AssignLive(info.Get());
    }
}

void CClientLink::AddMasterEntry(CLinkInfoMessage* info) {
    if (!info) return;
    if (FindServer(info->address) == m_serverList.end() && m_serverList.size() < kMaxServers) {
        info->origin = CLinkMessage::kMasterList;
        // So large that subtracting a tick's time does not change the float, so the entry does not
        // age out.
        info->timeToLive = 1e38f;
        m_serverList.emplace_back().AssignLive(info);
    }
    // Queued even when the server is already listed, so its information is refreshed.
    m_queryQueue.push_back(info->address);
}

void CClientLink::RemovePeer(PeerPosition position) {
    if (position == m_peers.end()) return;
    CPeerLink::RemovePeer(position);
    // Losing the last peer ends the session. AddPeer calls the base version by name so that
    // replacing a peer does not come through here.
    if (m_peers.empty()) {
        Log("CONNECTION LOST server link is lost, entering idle");
        m_state = kIdle;
    }
}

bool CClientLink::OnUpdate(const CNetAddress& from, CByteCursor& cursor) {
    if (m_state == kActive) return CPeerLink::OnUpdate(from, cursor);
    Log("ERROR: Normal update when not in active state");
    return false;
}

void CClientLink::OnAccepted(const CNetAddress& from, CByteCursor& cursor) {
    const int32_t linkId = cursor.ReadInt32();
    if (cursor.IsShort()) return;
    if (!(from == m_serverAddress)) {
        Log("ERROR: Accepted msg received from unknown host ", from);
    } else if (linkId != m_linkId) {
        Log("ERROR: Accepted msg received with wrong linkID");
    } else if (m_state == kConnecting) {
        // State and peer are both in place before OnConnected runs, so an override can use the
        // session at once. A second accept, answering a repeated login, then falls to the last
        // branch and is only logged.
        m_state = kActive;
        AddPeer(m_serverAddress, linkId, RateFor(m_serverAddress));
        Log("Start connection");
        OnConnected();
    } else {
        Log("ERROR: Accept for already started session from ", from);
    }
}

void CClientLink::OnRejected(const CNetAddress& from, CByteCursor& cursor) {
    const int32_t linkId = cursor.ReadInt32();
    if (cursor.IsShort()) return;
    if (!(from == m_serverAddress)) {
        Log("ERROR: Rejected msg received from unknown host ", from);
    } else if (linkId != m_linkId) {
        Log("ERROR: Rejected msg received with wrong linkID from ", from);
    } else if (m_state == kConnecting) {
        const uint8_t reason = cursor.ReadByte();
        // A rejection without its reason byte is ignored, and the client goes on connecting.
        if (cursor.IsShort()) return;
        m_rejectReason = reason;
        m_state = kIdle;
    } else {
        Log("ERROR: Reject not during connecting from ", from);
    }
}

void CClientLink::OnInfo(const CNetAddress& from, CByteCursor& cursor) {
    const float echoed = cursor.ReadFloat();
    const int32_t protocol = cursor.ReadInt32();
    if (cursor.IsShort()) return;
    // Only the upper 24 bits must agree. Against 0x1205, an answer with 0x1207 is listed and
    // marked as a mismatch, while one with 0x1305 is dropped.
    if (((protocol ^ m_protocolId) & static_cast<int32_t>(0xFFFFFF00u)) != 0) return;

    const auto listed = FindServer(from);
    const bool wasListed = listed != m_serverList.end();
    CLinkInfoMessage* made = NewGameInfo();
    if (!made) return;
    CRefPtr<CLinkInfoMessage> info;
    info.AssignLive(made);
    // Read into a new object, so a malformed answer leaves the existing entry as it was.
    if (!info->Read(cursor)) return;
    info->address = from;
    info->versionMismatch = protocol != m_protocolId ? 1 : 0;

    const int book = m_addressBook.Find(from);
    if (m_socket.IsLocal(from)) {
        info->origin = book >= 0 ? CLinkMessage::kAddressBook : CLinkMessage::kLocalNetwork;
        info->timeToLive = 20.0f;
    } else if (book >= 0) {
        info->origin = CLinkMessage::kAddressBook;
        // Book entries are asked in turn, so a longer book means longer gaps between answers; 40
        // records give 40 seconds.
        info->timeToLive = 20.0f + 0.5f * static_cast<float>(m_addressBook.records.size());
    } else if (wasListed) {
        info->origin = CLinkMessage::kMasterList;
        info->timeToLive = 1e38f;
    } else {
        // A host that is neither local, in the book nor listed cannot add itself by sending an
        // answer.
        return;
    }
    // Seconds on this link's own clock: an echo of 12.0 at clock 12.25 gives 0.25. The clock moves
    // once per tick, so the value is no finer than that.
    info->ping = static_cast<float>(m_clock - echoed);

    if (wasListed) {
        *listed = std::move(info);
        if (book >= 0) {
            CMemoryByteStream bytes;
            CStreamWriteCursor writer;
            writer.Attach(bytes, 1024);
            (*listed)->Write(writer);
            writer.Flush();
            // Cached in the book, so SetAddressBook can show the server's details before it
            // answers again.
            m_addressBook.records[static_cast<size_t>(book)].info = bytes.GetBytes();
        }
    } else if (m_serverList.size() < kMaxServers) {
        m_serverList.push_back(std::move(info));
    }
}

int32_t CClientLink::Tick(double dt) {
    for (auto it = m_serverList.begin(); it != m_serverList.end();) {
        CLinkInfoMessage& info = **it;
        // Zero marks an entry that has already expired or does not age, so it is not expired a
        // second time.
        if (info.timeToLive > 0.0f) {
            info.timeToLive -= static_cast<float>(dt);
            if (info.timeToLive <= 0.0f) {
                if (m_addressBook.Find(info.address) < 0) {
                    it = m_serverList.erase(it);
                    continue;
                }
                // Book entries stay, shown as not answering.
                info.timeToLive = 0.0f;
                info.ping = 9.999f;
            }
        }
        ++it;
    }

    // After the ageing above, so an answer read now starts with its full lifetime, and before the
    // login retry below, so a waiting accept stops further logins.
    const int32_t counter = CPeerLink::Tick(dt);

    if (m_state == kConnecting) {
        m_retryCountdown -= static_cast<float>(dt);
        if (m_retryCountdown <= 0.0f) {
            // The interval doubles from 0.1 before each wait, so five logins go out, followed by
            // waits of 0.2, 0.4, 0.8, 1.6 and 3.2 seconds. At 3.2 the attempt is given up, a
            // little over 6 seconds after the first login.
            if (m_retryInterval > 3.0f) {
                Log("Connection failed");
                m_state = kIdle;
            } else {
                SendLogin(m_serverAddress, m_loginPayload);
                m_retryInterval *= 2.0f;
                m_retryCountdown = m_retryInterval;
            }
        }
    }
    return counter;
}
