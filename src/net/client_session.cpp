/*
 * Handlers set up in the constructor store the records that arrive from the server and tell the
 * game flow about them, while CollectObjects lists the live records this player publishes in
 * return. Tick ages out the timed records and hands queued notices to the game once it can take
 * them. A file header leads to a request, its blocks are gathered until none is missing, and the
 * joined bytes then go to the game. The master list takes a separate path: one complete reply is
 * expanded and cut into server entries. Exchange records are only routed here, to methods that
 * share this object's own offer and its two views.
 */
#include "net/client_session.h"

#include <algorithm>
#include <cstring>

#include "core/buffer_coder.h"
#include "net/net_log.h"
#include "net/net_sessions.h"
#include "net/server_session.h"
#include "net/session_records.h"

using session_records::IsLiveRecord;
using session_records::LiveAs;
using session_records::ReleaseList;
using session_records::ReleasePlain;
using session_records::RemovePlain;

namespace {

// The expanded master list is never taken longer than this: the entries of
// every listed server fit many times over.
constexpr uint32_t kMaxExpandedMasterList = 1u << 20;

} // namespace

// Works byte by byte: control bytes are refused, but bytes from 128 up pass, so names in other
// alphabets stay usable. Two dots in a row are refused anywhere, so "a..b" fails while "a.b"
// passes. The length counts bytes, and 128 is still allowed.
bool IsSafeQuestPackName(const std::string& name) {
    if (name.empty() || name.size() > 128 || name == "." || name.find("..") != std::string::npos) return false;
    for (const char c : name) {
        // Plain char may be signed. Without the cast a byte such as 0xE9 would compare as a
        // negative number and be refused as a control character.
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 || u == 127 || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' ||
            c == '<' || c == '>' || c == '|')
            return false;
    }
    return true;
}

const char* CClientSession::RejectionKey(int32_t reason) {
    switch (reason) {
        case 1: return "lmp_server_full";
        case 2: return "lmp_you_are_banned";
        case 3: return "lmp_wrong_password";
        default: return "lmp_cannot_connect";
    }
}

// The buffer starts zero-filled, so a short password is padded with zeros and a longer one is cut
// at kPasswordLength. A password that fills the whole length has no terminator after it.
std::vector<uint8_t> CClientSession::MakeLoginPayload(const std::string& password) {
    std::vector<uint8_t> payload(CServerSession::kPasswordLength, 0);
    std::memcpy(payload.data(), password.data(), std::min(password.size(), payload.size()));
    return payload;
}

// ---- construction ---------------------------------------------------------------------------

CClientSession::CClientSession(ISessionGame* game, platform::Network& network)
    : CClientLink(network), m_game(game ? game : &m_defaultGame) {
    m_join.AssignLive(new CConnectMessage);
    SetProtocolId(kProtocolId);
    RegisterMessageKinds();
    RegisterHandlers();
    m_ownView = Game().MakeExchangeView();
    m_partnerView = Game().MakeExchangeView();
    // The game may supply no view of its own. These fallbacks keep both pointers set, which the
    // getters and the exchange methods rely on when they dereference them without a check.
    if (!m_ownView) m_ownView = std::make_unique<CExchangeView>();
    if (!m_partnerView) m_partnerView = std::make_unique<CExchangeView>();
}

// Records taken over with AssignLive, such as the own offer, the timed records and the join
// record, go through ReleaseShared; references to server records taken with Assign get the plain
// release. Keep this pairing when adding a member.
CClientSession::~CClientSession() {
    m_exchange.Release();
    m_acceptances.clear();
    ReleasePlain(m_partnerOffers);
    // The items are reached through the offer, so they have to be let go before the offer itself
    // is.
    if (m_ownOffer) session_records::ReleaseOfferItems(*m_ownOffer, true);
    m_ownOffer.ReleaseShared();
    ReleasePlain(m_notices);
    for (auto& [time, record] : m_timed) record.ReleaseShared();
    m_timed.clear();
    m_join.ReleaseShared();
    ReleasePlain(m_variables);
    ReleasePlain(m_flags);
    m_quest.Release();
    m_binding.Release();
    m_zone.Release();
    ReleaseList(m_fileRequests);
    ReleasePlain(m_fileBlocks);
    ReleasePlain(m_fileHeaders);
    ReleasePlain(m_chat);
    ReleasePlain(m_players);
}

void CClientSession::RegisterHandlers() {
    // Binds an action to one record type and one event. The kind test has to come before the
    // static_cast, which verifies nothing by itself; a record of another kind is passed over
    // silently.
    auto on = [this]<class T>(int event, auto action) {
        AddMessageHandler<T>(*this, event, [action](CPeerLink&, CNetMessage& record) {
            if (record.GetKind() == T::kKind) action(static_cast<T&>(record));
        });
    };
    on.operator()<CPlayerBindingMessage>(kOnCreate, [this](CPlayerBindingMessage& r) { m_binding.Assign(&r); });
    on.operator()<CPlayerBindingMessage>(kOnRemove, [this](CPlayerBindingMessage& r) {
        // Only the binding in use is dropped. If a newer record has already replaced it, the late
        // removal of the older one must not clear the newer. The zone and the quest follow the
        // same rule.
        if (m_binding.Get() == &r) m_binding.Release();
    });
    on.operator()<CPlayerInfoMessage>(kOnCreate, [this](CPlayerInfoMessage& r) {
        m_players.emplace_back().Assign(&r);
        Game().NotifyPlayersChanged(1);
    });
    // The argument is 1 when the player list itself grew or shrank and 0 when a listed player only
    // changed its data.
    on.operator()<CPlayerInfoMessage>(kOnUpdate, [this](CPlayerInfoMessage&) { Game().NotifyPlayersChanged(0); });
    on.operator()<CPlayerInfoMessage>(kOnRemove, [this](CPlayerInfoMessage& r) {
        RemovePlain(m_players, &r);
        Game().NotifyPlayersChanged(1);
    });
    on.operator()<CChatMessage>(kOnCreate, [this](CChatMessage& r) {
        m_chat.emplace_back().Assign(&r);
        Game().AddChatMessage(r.m.text, r.m.line);
    });
    on.operator()<CChatMessage>(kOnRemove, [this](CChatMessage& r) { RemovePlain(m_chat, &r); });
    on.operator()<CZoneMessage>(kOnCreate, [this](CZoneMessage& r) { m_zone.Assign(&r); });
    on.operator()<CZoneMessage>(kOnRemove, [this](CZoneMessage& r) {
        if (m_zone.Get() == &r) m_zone.Release();
    });
    on.operator()<CGameFlagMessage>(kOnCreate, [this](CGameFlagMessage& r) {
        m_flags.emplace_back().Assign(&r);
        Game().AcceptQuest(r.m.text);
    });
    on.operator()<CGameFlagMessage>(kOnRemove, [this](CGameFlagMessage& r) {
        RemovePlain(m_flags, &r);
        Game().DropQuest(r.m.text);
    });
    on.operator()<CScenarioMessage>(kOnCreate, [this](CScenarioMessage& r) {
        m_quest.Assign(&r);
        // With a live server in the same process the quest record is only kept and nothing is
        // loaded from here. Otherwise the same text is used twice, first to load the pack and then
        // the quest.
        const CRefPtr<CServerLink> server = NetSessions().server;
        if (!server || !server->IsLive()) {
            Game().LoadQuestPack(r.m.text);
            Game().LoadQuest(r.m.text);
        }
    });
    on.operator()<CScenarioMessage>(kOnRemove, [this](CScenarioMessage& r) {
        if (m_quest.Get() == &r) m_quest.Release();
    });
    on.operator()<CGameVarMessage>(kOnCreate, [this](CGameVarMessage& r) {
        m_variables.emplace_back().Assign(&r);
        Game().UpdateConstructorIntros();
    });
    on.operator()<CGameVarMessage>(kOnUpdate, [this](CGameVarMessage&) { Game().UpdateConstructorIntros(); });
    on.operator()<CGameVarMessage>(kOnRemove, [this](CGameVarMessage& r) {
        RemovePlain(m_variables, &r);
        Game().UpdateConstructorIntros();
    });
    on.operator()<CFileInfoMessage>(kOnCreate, [this](CFileInfoMessage& r) { OnFileInfoCreated(r); });
    on.operator()<CFileInfoMessage>(kOnRemove, [this](CFileInfoMessage& r) { OnFileInfoRemoved(r); });
    on.operator()<CFileBlockMessage>(kOnCreate, [this](CFileBlockMessage& r) { OnFileBlockCreated(r); });
    on.operator()<CFileBlockMessage>(kOnRemove, [this](CFileBlockMessage& r) { RemovePlain(m_fileBlocks, &r); });
    // Notices are only queued here, because the game may not be ready for them; Tick passes them
    // on when CanApplyNotices says so.
    on.operator()<CNoticeMessage>(kOnCreate, [this](CNoticeMessage& r) { m_notices.emplace_back().Assign(&r); });
    on.operator()<CExchangeOfferMessage>(kOnCreate,
                                         [this](CExchangeOfferMessage& r) { OnPartnerOfferChanged(r, true); });
    on.operator()<CExchangeOfferMessage>(kOnUpdate,
                                         [this](CExchangeOfferMessage& r) { OnPartnerOfferChanged(r, false); });
    on.operator()<CExchangeOfferMessage>(kOnRemove,
                                         [this](CExchangeOfferMessage& r) { RemovePlain(m_partnerOffers, &r); });
    // An offer can be known before the items it lists, so each item event tries the partner view
    // again. The acceptance is withdrawn first, since it was given for the contents as they were.
    for (int event : {kOnCreate, kOnUpdate, kOnRemove})
        on.operator()<CExchangeItemMessage>(event, [this](CExchangeItemMessage&) {
            WithdrawAcceptance();
            RebuildPartnerView();
        });
    on.operator()<CExchangeMessage>(kOnCreate, [this](CExchangeMessage& r) { OnExchangeCreated(r); });
    on.operator()<CExchangeMessage>(kOnUpdate, [this](CExchangeMessage& r) { OnExchangeUpdated(r); });
    on.operator()<CExchangeMessage>(kOnRemove, [this](CExchangeMessage& r) { OnExchangeRemoved(r); });
}

// Null until both the binding and the player record it names are live, so callers have to test the
// result.
CPlayerInfoMessage* CClientSession::GetOwnPlayer() const {
    return IsLiveRecord(m_binding.Get()) ? LiveAs<CPlayerInfoMessage>(m_binding->m.player) : nullptr;
}

// ---- what this player publishes ------------------------------------------------------------------

void CClientSession::PublishFor(CNetMessage* record, float seconds) {
    if (!record) return;
    // From here on this object looks after the record: Tick lets go of it when its seconds run
    // out, or the destructor does. The caller must not delete it.
    m_timed.emplace_back(seconds, CRefPtr<CNetMessage>());
    m_timed.back().second.AssignLive(record);
}

void CClientSession::SendTextMessage(int32_t command, const std::string& text) {
    auto* record = new CCommandMessage;
    record->m.command = command;
    record->m.argument = text;
    PublishFor(record, kTimedLifetime);
}

void CClientSession::Say(const std::string& text) {
    auto* record = new CSayMessage;
    record->m.text = text;
    PublishFor(record, kTimedLifetime);
}

// Records that are no longer live are passed over but not removed here. A timed record is listed
// on every call until Tick drops it, so how long a chat line stays published depends on Tick
// alone.
void CClientSession::CollectObjects(CollectedList& list) {
    if (IsLiveRecord(m_join.Get())) list.emplace_back(m_join.Get(), 1);
    for (const auto& [time, record] : m_timed)
        if (IsLiveRecord(record.Get())) list.emplace_back(record.Get(), 1);
    for (const auto& request : m_fileRequests)
        if (IsLiveRecord(request.Get())) list.emplace_back(request.Get(), 1);
    if (IsLiveRecord(m_ownOffer.Get())) {
        list.emplace_back(m_ownOffer.Get(), 1);
        // Only item records are this player's to publish.
        for (const auto& item : m_ownOffer->m.items)
            if (LiveAs<CExchangeItemMessage>(item)) list.emplace_back(item.Get(), 1);
    }
}

int32_t CClientSession::Tick(double dt) {
    const int32_t counter = CClientLink::Tick(dt);
    const auto fdt = static_cast<float>(dt);
    // The index moves on only when nothing was erased, because erasing shifts the next entry into
    // the current slot. The time must fall below zero: a record with 0.5 seconds left survives a
    // tick of 0.5 and goes with the next one.
    for (size_t i = 0; i < m_timed.size();) {
        m_timed[i].first -= fdt;
        if (m_timed[i].first < 0.0f) {
            m_timed[i].second.ReleaseShared();
            m_timed.erase(m_timed.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    if (!m_notices.empty() && Game().CanApplyNotices()) ApplyNotices();
    return counter;
}

void CClientSession::ApplyNotices() {
    // The queue is swapped out before the game is called, so a notice that arrives during the
    // calls waits for a later tick instead of changing the list being walked. Notices that are no
    // longer live are not applied but are still released.
    std::vector<CRefPtr<CNoticeMessage>> notices;
    notices.swap(m_notices);
    for (const auto& notice : notices)
        if (IsLiveRecord(notice.Get())) Game().ApplyNotice(*notice);
    ReleasePlain(notices);
}

void CClientSession::OnConnected() { Game().StartNextSessionZone(); }

// ---- files ---------------------------------------------------------------------------------

void CClientSession::OnFileInfoCreated(CFileInfoMessage& header) {
    // Listed before the checks, so GetFileHeaders also returns refused offers; the checks decide
    // only whether a request is made.
    m_fileHeaders.emplace_back().Assign(&header);
    // A header that cannot describe a file the game would store is never asked for.
    const int32_t size = header.m.size;
    // The size range is tested before the division, so the rounding up cannot overflow. The block
    // count must then match exactly: a file one byte longer than a full block needs two blocks,
    // and a header claiming one or three is refused.
    if (!IsSafeQuestPackName(header.m.fileName) || size < 0 || size > kMaxFileSize ||
        header.m.blockCount != (size + CFileInfoMessage::kBlockSize - 1) / CFileInfoMessage::kBlockSize) {
        NetLog().Write("ERROR: refused file offer \"" + header.m.fileName + "\"");
        return;
    }
    // The name alone decides this. A pack already stored under it is not requested, whatever size
    // the header gives.
    if (Game().QuestPackExists(header.m.fileName)) return;
    auto* request = new CFileRequestMessage;
    request->m.file.Assign(&header);
    m_fileRequests.emplace_back().AssignLive(request);
}

// Ends the asking for a file: a request taken off this list is no longer collected for publishing.
// Requests are matched by the address of the header record, not by file name.
void CClientSession::RemoveRequestsFor(const CFileInfoMessage& header) {
    for (size_t i = 0; i < m_fileRequests.size();) {
        if (m_fileRequests[i] && m_fileRequests[i]->m.file.Get() == &header) {
            m_fileRequests[i].ReleaseShared();
            m_fileRequests.erase(m_fileRequests.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

void CClientSession::OnFileInfoRemoved(CFileInfoMessage& header) {
    RemovePlain(m_fileHeaders, &header);
    RemoveRequestsFor(header);
    // These are bare addresses, used only for comparing. Left behind, one could match a later
    // header allocated at the same place, and that file would be taken as already finished.
    std::erase(m_completed, &header);
}

// Blocks may arrive in any order. Each new one is checked against its header and then triggers a
// recount, so the last missing block, whichever it is, completes the file.
void CClientSession::OnFileBlockCreated(CFileBlockMessage& block) {
    CFileInfoMessage* header = LiveAs<CFileInfoMessage>(block.m.file);
    if (!header || std::find(m_completed.begin(), m_completed.end(), header) != m_completed.end()) return;
    if (block.m.index >= header->m.blockCount) {
        NetLog().Write("ERROR: file block out of range");
        return;
    }
    for (const auto& other : m_fileBlocks)
        if (IsLiveRecord(other.Get()) && other->m.file.Get() == header && other->m.index == block.m.index) {
            NetLog().Write("ERROR: file block received twice");
            return;
        }
    m_fileBlocks.emplace_back().Assign(&block);
    if (header->m.fileName.empty()) return;

    std::vector<const CFileBlockMessage*> blocks;
    for (const auto& held : m_fileBlocks)
        if (IsLiveRecord(held.Get()) && held->m.file.Get() == header) blocks.push_back(held.Get());
    // The indices held are all below the block count and none occurs twice, so equal numbers mean
    // no gap: with a count of 3 they can only be 0, 1 and 2.
    if (blocks.size() != header->m.blockCount) return;
    std::sort(blocks.begin(), blocks.end(),
              [](const CFileBlockMessage* a, const CFileBlockMessage* b) { return a->m.index < b->m.index; });
    std::vector<uint8_t> bytes;
    bytes.reserve(blocks.size() * CFileInfoMessage::kBlockSize);
    for (const CFileBlockMessage* b : blocks) bytes.insert(bytes.end(), b->m.data, b->m.data + sizeof b->m.data);
    const int32_t size = header->m.size;
    // Checked again because blocks of a refused header are gathered as well. Every block adds its
    // full data array, so the resize cuts the filling off the last one; with a size beyond the
    // bytes it would append zeros instead.
    if (size < 0 || static_cast<size_t>(size) > bytes.size()) return;
    bytes.resize(static_cast<size_t>(size));
    // Marked before the hand-over, so a further block of this file is dropped at the top of the
    // method and the pack is stored once. A header with a refused name is marked too, though
    // nothing is stored for it.
    m_completed.push_back(header);
    if (IsSafeQuestPackName(header->m.fileName)) Game().StoreQuestPack(header->m.fileName, bytes);
    RemoveRequestsFor(*header);
}

// ---- the master list -------------------------------------------------------------------------

void CClientSession::ReadMasterList(const std::vector<uint8_t>& reply) {
    if (reply.size() < 4) return;
    // The reply starts with its own length, low byte first, and that length includes these four
    // bytes. A 10-byte reply has to begin with 10, 0, 0, 0 and leaves 6 bytes to expand. A partly
    // received reply does not match and is ignored.
    const uint32_t total = uint32_t(reply[0]) | uint32_t(reply[1]) << 8 | uint32_t(reply[2]) << 16 |
                           uint32_t(reply[3]) << 24;
    if (total != reply.size() || reply.size() == 4) return;
    CFixedByteStream input(const_cast<uint8_t*>(reply.data() + 4), reply.size() - 4);
    CMemoryByteStream output;
    CBufferCoder coder;
    if (!coder.Decompress(input, output, kMaxExpandedMasterList)) return;
    output.UpdateSize();
    const size_t produced = static_cast<size_t>(output.DataEnd() - output.Begin());
    CByteCursor cursor(output.Begin(), produced);
    // Each entry is added as soon as it is complete, so a broken one ends the reading but leaves
    // the earlier ones in the list.
    for (size_t listed = 0; cursor.Remaining() > 0 && listed < kMaxServers; ++listed) {
        uint8_t address[CNetAddress::kSize];
        cursor.Read(address, sizeof address);
        // The fields are found by position only, so even values that are not used have to be read
        // to move the cursor past them.
        const int32_t key = cursor.ReadInt32();
        const int32_t ticket = cursor.ReadInt32();
        (void)key;
        (void)ticket;
        std::string name, description;
        if (cursor.IsShort() || !ReadCountedText(cursor, name, CServerSession::kMaxReportText) ||
            !ReadCountedText(cursor, description, CServerSession::kMaxReportText))
            return;
        const uint8_t players = cursor.ReadByte();
        const uint8_t limit = cursor.ReadByte();
        const uint8_t password = cursor.ReadByte();
        const uint8_t mapIndex = cursor.ReadByte();
        cursor.ReadInt32();  // protocol id
        // One test covers the whole run of reads above it; nothing from a cut-off entry gets as
        // far as the list.
        if (cursor.IsShort()) return;
        // Control characters, line breaks among them, become bars, so a server's text cannot
        // spread over several lines. The unsigned cast leaves bytes from 128 up alone.
        for (std::string* text : {&name, &description})
            for (char& c : *text)
                if (static_cast<unsigned char>(c) < 32) c = '|';
        auto* info = new CLinkInfoMessage;
        info->address.SetBytes(address);
        info->m.gameKind = mapIndex;
        info->m.password = password;
        info->m.playerLimit = limit;
        info->m.playerCount = players;
        info->m.serverName = name;
        info->m.description = description;
        // Holds a reference to the new record for the length of the AddMasterEntry call.
        CRefPtr<CLinkInfoMessage> held;
        held.Assign(info);
        AddMasterEntry(info);
    }
}

// Reads the same length prefix as ReadMasterList: 250 bytes received of an announced 1000 give
// 0.25. Before the prefix is complete the answer is 0, and a length of zero is taken as 1 to avoid
// dividing by zero.
float CClientSession::MasterListProgress(const std::vector<uint8_t>& reply) {
    if (reply.size() < 4) return 0.0f;
    int32_t total = static_cast<int32_t>(uint32_t(reply[0]) | uint32_t(reply[1]) << 8 | uint32_t(reply[2]) << 16 |
                                         uint32_t(reply[3]) << 24);
    if (total == 0) total = 1;
    return static_cast<float>(reply.size()) / static_cast<float>(total);
}
