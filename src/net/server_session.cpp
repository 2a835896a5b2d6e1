/*
 * Runs the hosting side of a multiplayer session: it keeps shared records for players, chat, quest
 * flags, variables, files and notices, and decides which of them each peer gets. Records from
 * peers arrive through the handlers registered in the constructor and change those lists;
 * CollectObjects picks from the lists for the current peer. A binding ties a peer to its player
 * record, so many decisions about a peer start with a binding lookup. Tick ages the timed records
 * and, for a public session, reports to the master server at intervals.
 */
#include "net/server_session.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/net_log.h"
#include "net/net_sessions.h"
#include "net/session_records.h"

using session_records::IsLiveRecord;
using session_records::LiveAs;
using session_records::ReleaseList;
using session_records::ReleasePlain;
using session_records::RemoveEqual;

namespace {

// Both counters belong to the process and not to a session, so a second CServerSession goes on
// counting where the first one stopped.
int32_t g_playerIdCounter = 0;
int32_t g_gameVarChangeCounter = 0;

// Callers either move the result into a list or member, or copy it there and then release their
// own holder, as OnConnectCreated does.
template <class T>
CRefPtr<T> MakeHeld() {
    CRefPtr<T> held;
    held.AssignLive(new T);
    return held;
}

// Writes the low byte first whatever the machine's own byte order: 0x12345678 goes out as 78 56 34
// 12. Shifting the unsigned copy keeps the bit pattern of negative values.
void PutInt32(std::vector<uint8_t>& out, int32_t value) {
    const auto u = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(u >> shift));
}

// Case-blind prefix test over the length of the prefix.
bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    // Also keeps text[i] below in range. An empty prefix passes and matches any text.
    if (prefix.size() > text.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// Leading white space, an optional sign, then digits up to the first other
// character; 0 without digits. Saturates instead of overflowing.
int32_t ReadDecimal(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        // The cap of 2^32 is beyond int32 but far inside int64, so multiplying by ten again cannot
        // overflow, however many digits follow. The clamp at the end turns a capped value into the
        // int32 limit: "99999999999" gives 2147483647, and "-12abc" gives -12.
        value = std::min<int64_t>(value * 10 + (text[i++] - '0'), int64_t{1} << 32);
    }
    if (negative) value = -value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

} // namespace

int32_t NextPlayerId() { return g_playerIdCounter++; }
int32_t NextGameVarChange() { return g_gameVarChangeCounter++; }

const char* PlayerEventKey(int32_t kind) {
    // The position is the event number used across the session code: 0 joined, 1 left, 2 kicked, 3
    // banned, 4 timed out, then 5, 6 and 7 for a quest taken, canceled and completed. A key
    // inserted in the middle would shift the texts of the events after it.
    static const char* const kKeys[] = {
        "lmp_player_connected", "lmp_player_disconnected", "lmp_player_kicked",  "lmp_player_banned",
        "lmp_player_lost_connection", "lmp_quest_taken",   "lmp_quest_canceled", "lmp_quest_completed",
        "lmp_zone_enabled",     "lmp_zone_disabled",       "lmp_trade_requested", "lmp_trade_canceled",
        "reserved_02",
    };
    if (kind < 0 || kind >= static_cast<int32_t>(std::size(kKeys))) return "";
    return kKeys[kind];
}

// Builds the key followed by the arguments with a space before each: kind 0 with Bob gives
// "lmp_player_connected Bob". Empty arguments are skipped, so a missing name leaves no stray
// space.
std::string ISessionGame::FormatPlayerEventText(int32_t kind, const std::vector<std::string>& arguments) {
    std::string text = PlayerEventKey(kind);
    for (const std::string& argument : arguments)
        if (!argument.empty()) text += " " + argument;
    return text;
}

// The low bit of the first byte tells two length forms apart. Up to 127 bytes the length is one
// byte holding twice its value, so 5 is written as 10. Longer texts use four bytes, low byte
// first, holding twice the length plus one: 200 becomes 401, written in hex as 91 01 00 00.
void WriteCountedText(std::vector<uint8_t>& out, const std::string& text) {
    const auto n = static_cast<uint32_t>(text.size());
    if (n < 128) {
        out.push_back(static_cast<uint8_t>(n * 2));
    } else {
        PutInt32(out, static_cast<int32_t>(n * 2 + 1));
    }
    out.insert(out.end(), text.begin(), text.end());
}

// Reads what WriteCountedText wrote. A refused length leaves text as it was, but the cursor has by
// then passed the length bytes, so the read cannot simply be tried again with a larger maxLength.
bool ReadCountedText(CByteCursor& cursor, std::string& text, size_t maxLength) {
    const uint8_t first = cursor.ReadByte();
    if (cursor.IsShort()) return false;
    uint32_t length = first >> 1;
    // An odd first byte means that three more bytes belong to the length. The bytes 91 01 00 00
    // join to 401, and the shift drops the mark bit to give 200. With an even first byte the
    // halved value is already the length.
    if (first & 1) {
        uint8_t rest[3];
        cursor.Read(rest, 3);
        if (cursor.IsShort()) return false;
        length = (uint32_t(first) | uint32_t(rest[0]) << 8 | uint32_t(rest[1]) << 16 | uint32_t(rest[2]) << 24) >> 1;
    }
    // The length is bounded before anything is made for it.
    if (length > maxLength || length > cursor.Remaining()) return false;
    text.assign(reinterpret_cast<const char*>(cursor.Position()), length);
    cursor.Skip(length);
    return !cursor.IsShort();
}

// ---- construction ---------------------------------------------------------------------------

CServerSession::CServerSession(int32_t mapIndex, ISessionGame* game, platform::Network& network, int port)
    : CServerLink(network, port), m_game(game ? game : &m_defaultGame) {
    SetProtocolId(kProtocolId);
    RegisterMessageKinds();
    RegisterHandlers();
    m_chatCounter = 0;
    m_mapIndex = mapIndex;
    m_playerLimit = kDefaultPlayerLimit;
    // Passes m_mapIndex to the game, so the map must be set by now. A null game pointer was
    // replaced by m_defaultGame in the initializer list, so the calls into the game work without
    // one from the caller.
    OfferQuests();
    m_masterCountdown = 0.0f;
    m_public = false;
    m_masterTicket = 0;
    m_password.fill(0);
}

// Two kinds of ownership meet here. File requests are records that came from peers and get the
// plain release, as in OnFileRequestRemoved. Records made by this class through MakeHeld, such as
// players and chat lines, go through ReleaseList or ReleaseShared. A new list has to follow the
// kind of record it holds.
CServerSession::~CServerSession() {
    for (auto& [time, exchange] : m_closedExchanges) exchange.ReleaseShared();
    m_closedExchanges.clear();
    ReleaseList(m_exchanges);
    ReleasePlain(m_offers);
    for (auto& [time, notice] : m_notices) notice.ReleaseShared();
    m_notices.clear();
    ReleaseList(m_variables);
    ReleaseList(m_flags);
    m_quest.ReleaseShared();
    ReleaseList(m_bindings);
    m_zone.ReleaseShared();
    ReleasePlain(m_fileRequests);
    ReleaseList(m_files);
    ReleaseList(m_chat);
    ReleaseList(m_players);
}

void CServerSession::RegisterHandlers() {
    // T is deduced from the parameter of the method, so each registration below names just the
    // event and the handler, and the record type cannot disagree with the method.
    auto on = [this]<class T>(int event, void (CServerSession::*method)(T&)) {
        AddMessageHandler<T>(*this, event, [this, method](CPeerLink&, CNetMessage& record) {
            // The kind is tested first because static_cast checks nothing at run time.
            if (record.GetKind() == T::kKind) (this->*method)(static_cast<T&>(record));
        });
    };
    on(kOnCreate, &CServerSession::OnConnectCreated);
    on(kOnUpdate, &CServerSession::OnConnectUpdated);
    on(kOnRemove, &CServerSession::OnConnectRemoved);
    on(kOnCreate, &CServerSession::OnSay);
    on(kOnCreate, &CServerSession::OnCommand);
    on(kOnCreate, &CServerSession::OnFileRequestCreated);
    on(kOnRemove, &CServerSession::OnFileRequestRemoved);
    on(kOnCreate, &CServerSession::OnOfferCreated);
    on(kOnUpdate, &CServerSession::OnOfferUpdated);
    on(kOnRemove, &CServerSession::OnOfferRemoved);
    on(kOnCreate, &CServerSession::OnExchangeItemChanged);
    on(kOnUpdate, &CServerSession::OnExchangeItemChanged);
}

// ---- settings --------------------------------------------------------------------------------

void CServerSession::SetPassword(const std::string& password) {
    // The array has a fixed length: a shorter password is padded with zeros and a longer one is
    // cut to kPasswordLength bytes. Without the clearing, the tail of a longer earlier password
    // would remain, and CanAccept would compare that too.
    m_password.fill(0);
    std::memcpy(m_password.data(), password.data(), std::min(password.size(), kPasswordLength));
}

void CServerSession::SetPublic(bool on) {
    m_public = on;
    if (!on) return;
    CNetAddress parsed;
    // The address changes only if the name parses; otherwise the earlier one stays. While it is
    // unset, SendMasterReport sends nothing and OnMaster ignores what arrives.
    if (parsed.Parse(Game().GetMasterServerName(), kMasterPort, m_socket.GetNetwork())) m_masterAddress = parsed;
}

// ---- logins ----------------------------------------------------------------------------------

bool CServerSession::IsBanned(const CNetAddress& address) const { return m_banned.count(address.GetIp()) != 0; }

// The reason is set ahead of each test, so after a refusal it names the test that failed: 2 for a
// banned address, 3 for the password, 1 for a full session. It is also 1 after success, so it has
// a meaning only when the result is false.
bool CServerSession::CanAccept(const CNetAddress& from, CByteCursor& payload, uint8_t& reason) {
    reason = 2;
    if (IsBanned(from)) return false;
    if (HasPassword()) {
        reason = 3;
        std::array<uint8_t, kPasswordLength> given{};
        payload.Read(given.data(), given.size());
        // Every byte is compared whatever the earlier ones gave, so the time
        // taken tells nothing about how much of a guess was right.
        uint8_t difference = payload.IsShort() ? 1 : 0;
        // A short payload starts with difference at 1, and OR can add bits but not clear them, so
        // such a login fails whatever the bytes compare to.
        for (size_t i = 0; i < kPasswordLength; ++i) difference = static_cast<uint8_t>(difference | (given[i] ^ m_password[i]));
        if (difference != 0) return false;
    }
    reason = 1;
    // Pending accepts count as taken places, otherwise several logins at once could together pass
    // the limit. With a limit of 4, three peers and one pending accept make 4 < 4, which refuses.
    // The signed cast keeps a negative limit from turning into a huge unsigned number.
    return static_cast<int64_t>(m_peers.size() + GetPendingAccepts().size()) < m_playerLimit;
}

// ---- players ---------------------------------------------------------------------------------

CPlayerBindingMessage* CServerSession::FindBinding(const CPeerState* peer) const {
    // Without this test a null peer would match a binding that has no peer.
    if (!peer) return nullptr;
    for (const auto& binding : m_bindings)
        if (IsLiveRecord(binding.Get()) && binding->m.peer == peer) return binding.Get();
    return nullptr;
}

CPlayerInfoMessage* CServerSession::FindPeerPlayer(const CPeerState* peer) const {
    const CPlayerBindingMessage* binding = FindBinding(peer);
    return binding ? LiveAs<CPlayerInfoMessage>(binding->m.player) : nullptr;
}

// Goes through all bindings of the peer, where FindPeerPlayer stops at the first live one.
// OnConnectCreated adds a binding for each connect record, so a peer may have several, and the
// host mark may sit on a later one.
bool CServerSession::IsHostPeer(const CPeerState* peer) const {
    if (!peer) return false;
    for (const auto& binding : m_bindings) {
        if (!IsLiveRecord(binding.Get()) || binding->m.peer != peer) continue;
        const CPlayerInfoMessage* player = LiveAs<CPlayerInfoMessage>(binding->m.player);
        if (player && player->m.host) return true;
    }
    return false;
}

CPeerState* CServerSession::FirstHostPeer() const {
    for (const auto& binding : m_bindings) {
        if (!IsLiveRecord(binding.Get())) continue;
        const CPlayerInfoMessage* player = LiveAs<CPlayerInfoMessage>(binding->m.player);
        if (player && player->m.host) return binding->m.peer;
    }
    return nullptr;
}

bool CServerSession::IsLocalClientPeer(const CPeerState* peer) const {
    const CRefPtr<CClientLink> client = NetSessions().client;
    if (!peer || !client || !client->IsLive()) return false;
    const CNetAddress local = client->GetSocket().GetLocalAddress();
    const CNetAddress& address = peer->GetAddress();
    // The IP address alone cannot tell the host's client from another program on the same machine,
    // so the port has to match as well. Port 0 names no bound socket and is turned down before the
    // comparison.
    if (local.GetPort() == 0 || address.GetPort() != local.GetPort()) return false;
    // The hosting machine's own client talks to the session through the
    // loopback address (or its own address when it names itself).
    const auto ip = address.GetIp();
    if (ip[0] == 127 || ip == local.GetIp()) return true;
    std::array<uint8_t, 4> own{};
    // Asked last, for the case that the client socket reports no particular address of its own,
    // for example when it is bound to all interfaces.
    return const_cast<CUdpSocket&>(m_socket).GetNetwork().GetLocalHostAddress(own) && own == ip;
}

CPeerState* CServerSession::FindPeerByName(const std::string& name) const {
    for (const auto& player : m_players) {
        // The name is taken as a prefix regardless of case: "bo" fits both Bob and Boris, and the
        // one that comes first in m_players is used.
        if (!IsLiveRecord(player.Get()) || !StartsWithNoCase(player->m.name, name)) continue;
        const CPlayerBindingMessage* found = nullptr;
        for (const auto& binding : m_bindings)
            if (IsLiveRecord(binding.Get()) && binding->m.player.Get() == player.Get()) {
                found = binding.Get();
                break;
            }
        if (!found || !found->m.peer) continue;
        // Hosts are passed over and the search goes on. KickOrBan refuses to remove a host, so
        // returning one here would make the loop in OnCommand spend its rounds on that host and
        // miss guests with a matching name.
        if (IsHostPeer(found->m.peer)) continue;
        return found->m.peer;
    }
    return nullptr;
}

// The id is playerId from the rising counter, not playerNumber, which is given out again after a
// player leaves.
CPeerState* CServerSession::FindPeerByPlayerId(int32_t id) const {
    for (const auto& binding : m_bindings) {
        if (!IsLiveRecord(binding.Get())) continue;
        const CPlayerInfoMessage* player = LiveAs<CPlayerInfoMessage>(binding->m.player);
        if (player && player->m.playerId == id) return binding->m.peer;
    }
    return nullptr;
}

int32_t CServerSession::GetHostExtra() const {
    for (const auto& player : m_players)
        if (IsLiveRecord(player.Get()) && player->m.host) return player->m.unitKey;
    // No live player has the host mark.
    return -1;
}

CPlayerInfoMessage* CServerSession::FindPlayerByExtra(int32_t unitKey) const {
    for (const auto& player : m_players)
        if (IsLiveRecord(player.Get()) && player->m.unitKey == unitKey) return player.Get();
    return nullptr;
}

bool CServerSession::IsPeerConnectingToWorld(const CPeerState& peer) const {
    if (peer.IsDestructed()) return false;
    const CPlayerInfoMessage* player = FindPeerPlayer(&peer);
    // The stage is copied from the peer's connect record, so it is as recent as the last create or
    // update that was handled.
    return player && player->m.stage == 3;
}

void CServerSession::OnConnectCreated(CConnectMessage& join) {
    CPeerState* peer = GetCurrentPeer();
    // The binding needs a peer, and without one no player is made.
    if (!peer) return;
    CRefPtr<CPlayerInfoMessage> player = MakeHeld<CPlayerInfoMessage>();
    CRefPtr<CPlayerBindingMessage> binding = MakeHeld<CPlayerBindingMessage>();
    CPlayerInfoMessage& p = *player;
    p.m.name = join.m.name;
    p.m.secondText = join.m.secondText;
    p.m.stage = join.m.stage;
    p.m.unitKey = join.m.unitKey;
    // The smallest number from 1 that no other player has.
    int32_t number = 1;
    // The scan starts over after each clash, because the raised number may belong to a player
    // already passed. With 1, 2 and 4 in use, 1 and 2 are rejected and 3 is kept.
    for (bool taken = true; taken;) {
        taken = false;
        for (const auto& other : m_players)
            if (IsLiveRecord(other.Get()) && other->m.playerNumber == number) {
                ++number;
                taken = true;
                break;
            }
    }
    p.m.playerNumber = number;
    p.m.playerId = NextPlayerId();
    p.m.chatMark = m_chatCounter;
    binding->m.player.Assign(&p);
    binding->m.peer = peer;
    // The connect record carries its binding from now on, which is how OnConnectUpdated and
    // OnConnectRemoved find the right player even if the peer has several.
    join.m.binding.Assign(binding.Get());
    m_players.push_back(player);
    // Has to come before the host choice below, where a size of 1 counts this binding too.
    m_bindings.push_back(binding);
    const CRefPtr<CClientLink> client = NetSessions().client;
    if (!client || !client->IsLive()) {
        // A dedicated server: the first player hosts.
        p.m.host = m_bindings.size() == 1 ? 1 : 0;
    } else {
        // Only the hosting machine's own client may host, whatever a remote
        // join asks for.
        p.m.host = join.m.hostRequest != 0 && IsLocalClientPeer(peer) ? 1 : 0;
    }
    // The lists hold the records now; the local holders let go of their share.
    player.Release();
    binding.Release();
    // p is still valid although the local holder is empty, since m_players keeps the record.
    PostEvent(0, p.m.name, nullptr);
}

void CServerSession::OnConnectUpdated(CConnectMessage& join) {
    CPlayerBindingMessage* binding = LiveAs<CPlayerBindingMessage>(join.m.binding);
    if (!binding) return;
    CPlayerInfoMessage* player = LiveAs<CPlayerInfoMessage>(binding->m.player);
    if (!player) return;
    // An update carries over the stage and unitKey alone. Name, numbers and host mark keep their
    // values, so a hostRequest in an update has no effect.
    player->m.stage = join.m.stage;
    player->m.unitKey = join.m.unitKey;
    player->RaiseVersion();
}

void CServerSession::OnConnectRemoved(CConnectMessage& join) {
    CPlayerBindingMessage* binding = LiveAs<CPlayerBindingMessage>(join.m.binding);
    if (!binding) return;
    // Keeps the binding alive until the end of the method, because the list and the connect record
    // may be its last other owners and both let go of it below.
    CRefPtr<CPlayerBindingMessage> keep;
    keep.Assign(binding);
    if (CPlayerInfoMessage* player = LiveAs<CPlayerInfoMessage>(binding->m.player)) {
        // Read before the removal, which may free the player.
        const bool wasHost = player->m.host != 0;
        RemoveEqual(m_players, player);
        if (wasHost) {
            // The first live player still in the list becomes host. The leaving one had to be
            // removed first, or it could be chosen again. If nobody is left, no host is named.
            for (auto& next : m_players)
                if (IsLiveRecord(next.Get())) {
                    next->m.host = 1;
                    next->RaiseVersion();
                    break;
                }
        }
    }
    RemoveEqual(m_bindings, binding);
    join.m.binding.Release();
}

void CServerSession::PostLeaving(CPeerState& peer, int32_t kind) {
    // The name is found through the binding, so this must run while the binding still exists. A
    // peer that has no player leaves without a chat line.
    if (CPlayerInfoMessage* player = FindPeerPlayer(&peer)) PostEvent(kind, player->m.name, nullptr);
}

void CServerSession::OnPeerTimedOut(CPeerState& peer) { PostLeaving(peer, 4); }
void CServerSession::OnPeerDisconnected(CPeerState& peer) { PostLeaving(peer, 1); }

void CServerSession::Kick(CPeerState* peer) { KickOrBan(peer, false); }
void CServerSession::Ban(CPeerState* peer) { KickOrBan(peer, true); }

void CServerSession::KickOrBan(CPeerState* peer, bool ban) {
    if (!peer || peer->IsDestructed() || peer == FirstHostPeer()) return;
    // The host is never removed, whichever of its bindings is asked about.
    if (IsHostPeer(peer)) return;
    // Holds the peer through the steps below, in case one of them drops the last other share.
    CRefPtr<CPeerState> keep;
    keep.Assign(peer);
    // Announced while the peer still has its binding, as the name comes from there. The disconnect
    // needs the peer's address and link number, so the removal itself comes last.
    if (CPlayerInfoMessage* player = FindPeerPlayer(peer)) PostEvent(ban ? 3 : 2, player->m.name, nullptr);
    // A ban covers the IP address without the port, so CanAccept also turns away other clients
    // that share that address.
    if (ban) m_banned.insert(peer->GetAddress().GetIp());
    SendDisconnect(peer->GetAddress(), peer->GetLinkNumber());
    RemovePeer(FindPeer(peer->GetAddress()));
}

// ---- chat ------------------------------------------------------------------------------------

void CServerSession::AddChatLine(const std::string& text, CPlayerInfoMessage* target) {
    CRefPtr<CChatMessage> line = MakeHeld<CChatMessage>();
    line->m.text = text;
    // The number is used up even if the line is dropped below, so gaps can occur. The comparison
    // with chatMark needs the order and not an unbroken row.
    line->m.line = m_chatCounter++;
    // Null means that the line is for everybody; a set addressee limits it in CollectObjects to
    // that one peer.
    line->m.addressee = nullptr;
    if (IsLiveRecord(target)) {
        for (const auto& binding : m_bindings)
            if (IsLiveRecord(binding.Get()) && binding->m.player.Get() == target) {
                line->m.addressee = binding->m.peer;
                break;
            }
        // A target without a binding reaches nobody rather than everybody.
        if (!line->m.addressee) {
            line.ReleaseShared();
            return;
        }
    }
    m_chat.push_back(std::move(line));
    // Each call adds at most one line, so dropping the oldest one is enough to keep the list at
    // kChatHistory.
    if (m_chat.size() > kChatHistory) {
        m_chat.front().ReleaseShared();
        m_chat.erase(m_chat.begin());
    }
}

void CServerSession::PostEvent(int32_t kind, const std::string& name, CPlayerInfoMessage* target) {
    AddChatLine(Game().FormatPlayerEventText(kind, name.empty() ? std::vector<std::string>{} : std::vector{name}), target);
}

void CServerSession::PostEventToGuests(int32_t kind, const std::string& name) {
    // Gathered and held first, so that posting, which calls out to the game for the text, cannot
    // disturb the walk over m_players.
    std::vector<CRefPtr<CPlayerInfoMessage>> guests;
    for (const auto& player : m_players)
        if (IsLiveRecord(player.Get()) && !player->m.host) guests.emplace_back().Assign(player.Get());
    for (const auto& guest : guests) PostEvent(kind, name, guest.Get());
}

void CServerSession::OnSay(CSayMessage& say) {
    CPlayerInfoMessage* player = FindPeerPlayer(GetCurrentPeer());
    if (!player) return;
    char prefix[32];
    // Player 3 named Bob saying hi yields "^3Bob^7: hi". The mark and an int need at most 12
    // characters, so the buffer is large enough.
    std::snprintf(prefix, sizeof prefix, "^%i", static_cast<int>(player->m.playerNumber));
    AddChatLine(std::string(prefix) + player->m.name + "^7: " + say.m.text, nullptr);
}

void CServerSession::OnCommand(CCommandMessage& command) {
    CPeerState* sender = GetCurrentPeer();
    // Only the host's commands are obeyed; anybody else's are ignored.
    if (!IsHostPeer(sender)) return;
    const std::string& argument = command.m.argument;
    switch (command.m.command) {
        case kCommandZone: Game().SetSessionZone(argument); break;
        case kCommandQuest: {
            // The quest step must be a flag that is published now, so a late command for an offer
            // already withdrawn does nothing. The size test keeps the subtractions below from
            // wrapping. "escape_1" splits into "escape" and "_1", where the suffix selects taking,
            // "_2" canceling and "_3" completing.
            if (!FindFlag(argument) || argument.size() < 2) break;
            const std::string base = argument.substr(0, argument.size() - 2);
            const std::string suffix = argument.substr(argument.size() - 2);
            if (suffix == "_1") {
                const CPlayerInfoMessage* taker = FindPeerPlayer(sender);
                TakeQuest(base, taker ? taker->m.name : std::string());
            }
            else if (suffix == "_2")
                CancelQuest();
            else if (suffix == "_3")
                CompleteQuest(base);
            break;
        }
        case kCommandKickByName:
        case kCommandBanByName: {
            // Each round removes one player; the bound keeps a list that does
            // not shrink from looping.
            for (size_t round = 0, n = m_peers.size() + 1; round < n; ++round) {
                CPeerState* peer = FindPeerByName(argument);
                if (!peer || peer->IsDestructed()) break;
                KickOrBan(peer, command.m.command == kCommandBanByName);
            }
            break;
        }
        case kCommandKickById: Kick(FindPeerByPlayerId(ReadDecimal(argument))); break;
        case kCommandBanById: Ban(FindPeerByPlayerId(ReadDecimal(argument))); break;
        default: break;
    }
}

// ---- session quests --------------------------------------------------------------------------

CGameFlagMessage* CServerSession::FindFlag(const std::string& name) const {
    for (const auto& flag : m_flags)
        if (IsLiveRecord(flag.Get()) && flag->m.text == name) return flag.Get();
    return nullptr;
}

// The flag list serves twice: CollectObjects shows it to the host, and OnCommand accepts a quest
// step only if its flag is found here.
void CServerSession::PublishFlag(const std::string& name) {
    CRefPtr<CGameFlagMessage> flag = MakeHeld<CGameFlagMessage>();
    flag->m.text = name;
    m_flags.push_back(std::move(flag));
}

void CServerSession::RemoveAllFlags() { ReleaseList(m_flags); }
void CServerSession::RemoveAllVariables() { ReleaseList(m_variables); }

void CServerSession::LetQuestGo() { m_quest.ReleaseShared(); }

// Adds "_1" flags to whatever is in m_flags, so callers with a quest behind them clear the flags
// first.
void CServerSession::OfferQuests() {
    Game().ClearQuestTexts();
    for (const std::string& name : Game().PickSessionQuests(m_mapIndex, m_lastQuest)) {
        PublishFlag(name + "_1");
        Game().LoadQuestPack(name);
    }
}

void CServerSession::TakeQuest(const std::string& name, const std::string& takenBy) {
    // A quest moves through its flags: "_1" offered, "_2" taken, "_3" ready for completion.
    // Removing the old flags also withdraws the other offers, so no second quest can be taken by
    // command while this one runs.
    RemoveAllFlags();
    RemoveAllVariables();
    PublishFlag(name + "_2");
    CRefPtr<CScenarioMessage> quest = MakeHeld<CScenarioMessage>();
    quest->m.text = name;
    m_quest.ReleaseShared();
    m_quest = std::move(quest);
    m_lastQuest = name;
    Game().LoadQuest(name);
    Game().SetSessionZone(name);
    // Formatted here and not through PostEvent, which passes on a single name, while this text
    // takes the quest text and the taker.
    AddChatLine(Game().FormatPlayerEventText(5, {Game().GetSessionQuestText(), takenBy}), nullptr);
    SSessionBriefing record;
    // Without a briefing the quest still counts as taken; just its variables and items are left
    // out.
    if (!Game().FindBriefing(name + "_1", record)) return;
    for (const std::string& given : record.giveQuests) {
        CGameVarMessage* var = FindOrAddVariable(given);
        var->m.value = 1.0f;
        MarkChanged(*var);
    }
    // For a quest named escape this sets q.escape.escape and q.escape.escape.1, both to 1.
    const std::string questVar = "q." + name + "." + name;
    SetGameVar(questVar, 1.0f);
    SetGameVar(questVar + ".1", 1.0f);
    SendQuestItems(record, false);
}

void CServerSession::CancelQuest() {
    // Needs m_quest for the briefing name, so it comes before LetQuestGo. Without a live quest
    // this part is skipped, but the clearing and the new offers below still happen.
    if (IsLiveRecord(m_quest.Get())) {
        PostEvent(6, Game().GetSessionQuestText(), nullptr);
        SSessionBriefing record;
        if (Game().FindBriefing(m_quest->m.text + "_1", record)) SendQuestItems(record, true);
    }
    LetQuestGo();
    RemoveAllFlags();
    RemoveAllVariables();
    ClearFiles();
    OfferQuests();
    Game().SetSessionZone("");
}

// Accepts just the quest that is running; another name changes nothing and gives false. On success
// the quest record goes, and the "_3" flag is what lets the host send the completing command.
bool CServerSession::QuestReady(const std::string& name) {
    if (!IsLiveRecord(m_quest.Get()) || m_quest->m.text != name) return false;
    LetQuestGo();
    RemoveAllFlags();
    PublishFlag(name + "_3");
    return true;
}

void CServerSession::CompleteQuest(const std::string& name) {
    if (IsLiveRecord(m_quest.Get())) PostEvent(7, Game().GetSessionQuestText(), nullptr);
    SSessionBriefing record;
    if (Game().FindBriefing(name + "_3", record)) {
        // Rewards are divided evenly among the peers: 900 experience with 3 peers is 300 for each.
        // The lower bound of 1 avoids a division by zero when nobody is connected.
        const float k = static_cast<float>(std::max<size_t>(1, m_peers.size()));
        // A held copy, so the loop does not depend on m_peers staying as it is.
        std::vector<CRefPtr<CPeerState>> peers;
        for (const auto& peer : m_peers) peers.emplace_back().Assign(peer.Get());
        for (const auto& peer : peers) {
            SendNotice(peer.Get(), kNoticeExperience, record.experience / k, "");
            SendNotice(peer.Get(), kNoticeMoney, record.money / k, "");
        }
        SendQuestItems(record, true);
    }
    LetQuestGo();
    RemoveAllFlags();
    RemoveAllVariables();
    ClearFiles();
    OfferQuests();
}

void CServerSession::SendQuestItems(const SSessionBriefing& record, bool withRemoval) {
    // Quest items go to one host, unlike experience and money, which CompleteQuest sends to each
    // peer. Without a host no item notice is made.
    CPeerState* host = FirstHostPeer();
    if (!host) return;
    for (const std::string& item : record.giveItems) SendNotice(host, kNoticeGiveItem, 0.0f, item);
    if (withRemoval) SendNotice(host, kNoticeTakeQuestItems, 0.0f, "");
}

// ---- game variables --------------------------------------------------------------------------

CGameVarMessage* CServerSession::FindOrAddVariable(const std::string& name) {
    for (const auto& var : m_variables)
        if (IsLiveRecord(var.Get()) && var->m.name == name) return var.Get();
    // A new variable starts at 0, a value that is not meant to stay: callers set their own and
    // then call MarkChanged. The returned pointer belongs to the list, so it must not be used
    // after RemoveGameVar for the same name.
    CRefPtr<CGameVarMessage> var = MakeHeld<CGameVarMessage>();
    var->m.name = name;
    var->m.value = 0.0f;
    m_variables.push_back(std::move(var));
    return m_variables.back().Get();
}

void CServerSession::MarkChanged(CGameVarMessage& var) {
    // One counter serves all variables, so the numbers also show the order of changes between
    // different ones.
    var.m.change = NextGameVarChange();
    var.RaiseVersion();
}

void CServerSession::SetGameVar(const std::string& name, float value) {
    // Zero is kept as absence: GetGameVar answers 0 for an unknown name, so removing the record
    // loses nothing.
    if (value == 0.0f) {
        RemoveGameVar(name);
        return;
    }
    CGameVarMessage* var = FindOrAddVariable(name);
    var->m.value = value;
    MarkChanged(*var);
}

void CServerSession::RaiseGameVar(const std::string& name, float value) {
    CGameVarMessage* var = FindOrAddVariable(name);
    // The value can go up but not down: 2 raised with 5 becomes 5, and raising it with 3 leaves 5.
    // A missing variable starts at 0, so a negative value leaves it at 0 and the record just added
    // is removed again below.
    var->m.value = std::max(var->m.value, value);
    MarkChanged(*var);
    if (var->m.value == 0.0f) RemoveGameVar(name);
}

void CServerSession::RemoveGameVar(const std::string& name) {
    for (const auto& var : m_variables)
        if (var && var->m.name == name) {
            // The loop has to end right after this, since the removal changes m_variables and var
            // refers into it.
            RemoveEqual(m_variables, var.Get());
            return;
        }
}

float CServerSession::GetGameVar(const std::string& name) const {
    for (const auto& var : m_variables)
        if (IsLiveRecord(var.Get()) && var->m.name == name) return var->m.value;
    return 0.0f;
}

// ---- files and notices -----------------------------------------------------------------------

void CServerSession::OfferFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    // The first offer under a name stays until ClearFiles; later bytes for the same name are
    // ignored.
    for (const auto& file : m_files)
        if (IsLiveRecord(file.Get()) && file->m.fileName == name) return;
    CRefPtr<CFileInfoMessage> file = MakeHeld<CFileInfoMessage>();
    if (!file->MakeBlocks(name, bytes)) {
        // The record is not in m_files yet, so no later cleanup would reach it.
        file.ReleaseShared();
        return;
    }
    m_files.push_back(std::move(file));
}

void CServerSession::ClearFiles() {
    for (auto& file : m_files)
        if (file) {
            // Blocks are records in their own right, which CollectObjects lists one by one, so
            // they are released together with their file.
            for (auto& block : file->m.blocks) block.ReleaseShared();
            file->m.blocks.clear();
        }
    ReleaseList(m_files);
}

void CServerSession::OnFileRequestCreated(CFileRequestMessage& request) {
    // The peer is taken from the link that delivered the request. CollectObjects compares this
    // field to decide who gets the blocks.
    request.m.peer = GetCurrentPeer();
    m_fileRequests.emplace_back().Assign(&request);
}

void CServerSession::OnFileRequestRemoved(CFileRequestMessage& request) {
    for (size_t i = 0; i < m_fileRequests.size();) {
        if (m_fileRequests[i].Get() == &request) {
            // The record belongs to the peer's received records: a plain release.
            m_fileRequests[i].Release();
            m_fileRequests.erase(m_fileRequests.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

void CServerSession::SendNotice(CPeerState* peer, int32_t code, float value, const std::string& text) {
    CRefPtr<CNoticeMessage> notice = MakeHeld<CNoticeMessage>();
    notice->m.peer = peer;
    notice->m.code = code;
    notice->SetFloatValue(value);
    notice->m.text = text;
    // The number beside the notice is the time it has left. Until Tick has counted it below zero,
    // CollectObjects lists the notice for this peer and for nobody else.
    m_notices.emplace_back(kNoticeLifetime, std::move(notice));
}

// ---- zone ------------------------------------------------------------------------------------

void CServerSession::SetZone(const std::string& hostAddress, const std::string& zoneName) {
    // A change of zone makes a new record instead of editing the old one, so there is no version
    // to raise.
    CRefPtr<CZoneMessage> zone = MakeHeld<CZoneMessage>();
    zone->m.hostAddress = hostAddress;
    zone->m.zoneName = zoneName;
    m_zone.ReleaseShared();
    m_zone = std::move(zone);
}

void CServerSession::ClearZone() { m_zone.ReleaseShared(); }

void CServerSession::ClearPeerStreams() {
    for (const auto& peer : GetPeers())
        if (peer.Get()) peer->ClearOutgoing();
}

// ---- what each peer receives -----------------------------------------------------------------

void CServerSession::CollectObjects(CollectedList& list) {
    // The selection depends on the current peer, so this must run while that is the peer about to
    // receive.
    CPeerState* peer = GetCurrentPeer();
    for (const auto& player : m_players)
        if (IsLiveRecord(player.Get())) list.emplace_back(player.Get(), 2);
    for (const auto& var : m_variables)
        if (IsLiveRecord(var.Get())) list.emplace_back(var.Get(), 2);
    // Other peers' bindings are left out. The one sent here points to the receiver's own entry
    // among the players listed above.
    CPlayerBindingMessage* own = FindBinding(peer);
    CPlayerInfoMessage* player = nullptr;
    bool host = false;
    if (own) {
        list.emplace_back(own, 2);
        player = LiveAs<CPlayerInfoMessage>(own->m.player);
        host = player && player->m.host;
    }
    // Chat needs the player's chatMark, so a peer without a player gets no lines.
    if (player) {
        for (const auto& line : m_chat)
            if (IsLiveRecord(line.Get()) && (!line->m.addressee || line->m.addressee == peer) &&
                line->m.line > player->m.chatMark)
                list.emplace_back(line.Get(), 2);
    }
    for (const auto& file : m_files) {
        if (!IsLiveRecord(file.Get())) continue;
        list.emplace_back(file.Get(), 2);
        // The file record goes to everybody, but its blocks go to peers with a live request for
        // it. Collecting the answer in a flag lists the blocks once, even if the same file was
        // requested twice.
        bool requested = false;
        for (const auto& request : m_fileRequests)
            if (IsLiveRecord(request.Get()) && request->m.peer == peer && request->m.file.Get() == file.Get())
                requested = true;
        if (requested)
            for (const auto& block : file->m.blocks)
                if (IsLiveRecord(block.Get())) list.emplace_back(block.Get(), 1);
    }
    if (host)
        for (const auto& flag : m_flags)
            if (IsLiveRecord(flag.Get())) list.emplace_back(flag.Get(), 2);
    if (IsLiveRecord(m_zone.Get())) list.emplace_back(m_zone.Get(), 2);
    if (IsLiveRecord(m_quest.Get())) list.emplace_back(m_quest.Get(), 2);
    for (const auto& [time, notice] : m_notices)
        if (IsLiveRecord(notice.Get()) && notice->m.peer == peer) list.emplace_back(notice.Get(), 2);
    if (player) {
        for (const auto& offer : m_offers) {
            // An offer goes to the player named as its partner, followed by its items, and is not
            // sent back to its maker through this loop.
            if (!IsLiveRecord(offer.Get()) || offer->m.partner.Get() != player) continue;
            if (!IsOfferUsable(*offer)) continue;
            list.emplace_back(offer.Get(), 2);
            for (const auto& item : offer->m.items) list.emplace_back(item.Get(), 2);
        }
        for (const auto& exchange : m_exchanges)
            if (IsLiveRecord(exchange.Get()) &&
                (exchange->m.player.Get() == player || exchange->m.partnerPlayer.Get() == player))
                list.emplace_back(exchange.Get(), 2);
        // Closed exchanges stay listed for both sides until Tick drops them, which leaves time for
        // their last state to arrive.
        for (const auto& [time, exchange] : m_closedExchanges)
            if (IsLiveRecord(exchange.Get()) &&
                (exchange->m.player.Get() == player || exchange->m.partnerPlayer.Get() == player))
                list.emplace_back(exchange.Get(), 2);
    }
}

// ---- tick, game info and the master server ------------------------------------------------------

int32_t CServerSession::Tick(double dt) {
    // The timers below run after the link's own tick, whose result is returned unchanged.
    const int32_t counter = CServerLink::Tick(dt);
    const auto fdt = static_cast<float>(dt);
    for (size_t i = 0; i < m_closedExchanges.size();) {
        m_closedExchanges[i].first -= fdt;
        // After an erase the next entry has moved to index i, so i stays put; advancing it would
        // skip that entry for this tick. An entry at exactly 0 lasts one more tick.
        if (m_closedExchanges[i].first < 0.0f) {
            m_closedExchanges[i].second.ReleaseShared();
            m_closedExchanges.erase(m_closedExchanges.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    for (size_t i = 0; i < m_notices.size();) {
        m_notices[i].first -= fdt;
        if (m_notices[i].first < 0.0f) {
            m_notices[i].second.ReleaseShared();
            m_notices.erase(m_notices.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    if (m_public) {
        m_masterCountdown -= fdt;
        if (m_masterCountdown < 0.0f) {
            // The constructor starts the countdown at 0, so the first public tick with a positive
            // dt reports at once. Setting the full interval, instead of adding it, means that one
            // long tick leads to one report and not to several in a row.
            m_masterCountdown = kMasterInterval;
            if (!Game().GetMasterServerName().empty()) SendMasterReport();
        }
    }
    return counter;
}

std::vector<uint8_t> CServerSession::MakeGameReport() const {
    std::vector<uint8_t> out;
    // The order of the writes is the format the master server reads, so fields cannot be moved.
    // The ticket is the one OnMaster stored last, or 0 before the first answer.
    PutInt32(out, m_masterKey);
    PutInt32(out, m_masterTicket);
    WriteCountedText(out, m_serverName);
    // Without a live quest the empty text is still written, as a single zero count byte, so the
    // fields after it keep their places.
    WriteCountedText(out, IsLiveRecord(m_quest.Get()) ? const_cast<CServerSession*>(this)->Game().GetSessionQuestText()
                                                      : std::string());
    // Limited to what one byte holds: 300 peers are reported as 255, where a bare cast would give
    // 44.
    out.push_back(static_cast<uint8_t>(std::min<size_t>(m_peers.size(), 255)));
    out.push_back(static_cast<uint8_t>(std::clamp(m_playerLimit, 0, 255)));
    out.push_back(HasPassword() ? 1 : 0);
    out.push_back(static_cast<uint8_t>(m_mapIndex & 0xFF));
    PutInt32(out, kProtocolId);
    return out;
}

void CServerSession::SendMasterReport() {
    if (m_masterAddress.IsUnset()) return;
    const std::vector<uint8_t> report = MakeGameReport();
    SendTo(m_masterAddress, report.data(), report.size());
}

void CServerSession::OnMaster(const CNetAddress& from, CByteCursor& cursor) {
    // A packet must come from the known master address and repeat m_masterKey before its ticket is
    // taken. One that ends before the ticket leaves the old ticket in place. The stored value goes
    // into the next report.
    if (m_masterAddress.IsUnset() || !(from == m_masterAddress)) return;
    const int32_t key = cursor.ReadInt32();
    if (cursor.IsShort() || key != m_masterKey) return;
    const int32_t ticket = cursor.ReadInt32();
    if (!cursor.IsShort()) m_masterTicket = ticket;
}

bool CServerSession::MakeGameInfo(CRefPtr<CLinkInfoMessage>& info) {
    // Gives the same facts as MakeGameReport, with the same limits for the two player counts, but
    // as a record. The caller's info takes hold of it through AssignLive, so it is not deleted
    // here.
    auto* made = new CLinkInfoMessage;
    made->m.serverName = m_serverName;
    made->m.gameKind = m_mapIndex;
    made->m.description = IsLiveRecord(m_quest.Get()) ? Game().GetSessionQuestText() : std::string();
    made->m.playerCount = static_cast<uint8_t>(std::min<size_t>(m_peers.size(), 255));
    made->m.playerLimit = static_cast<uint8_t>(std::clamp(m_playerLimit, 0, 255));
    made->m.password = HasPassword() ? 1 : 0;
    info.AssignLive(made);
    return true;
}
