/*
 * Passes the connection screen's requests to the multiplayer client session held by the game flow.
 * The session is looked up again on every call and not kept, because StartNetworkClient can
 * replace it. Without a multiplayer setup or a client session, requests do nothing and queries
 * return a neutral value. The selected server's address is the one thing remembered here, so it
 * outlasts a change of session.
 */
#include "app/connection_service.h"

#include <cmath>

#include "app/game_flow_service.h"
#include "net/client_session.h"
#include "server/multiplayer_setup.h"

namespace {

CMultiplayerSetup* Setup(CGameFlowService& flow) { return flow.Flow().GetMultiplayer(); }

// Null when either the setup or its session is absent, so callers have to test the result.
CClientSession* Client(CGameFlowService& flow) {
    CMultiplayerSetup* setup = Setup(flow);
    return setup ? setup->GetClientSession() : nullptr;
}

} // namespace

void CConnectionService::StartNetworkClient() {
    if (CMultiplayerSetup* setup = Setup(m_flow)) {
        // The old sessions are closed before a new client session is made.
        setup->CloseSessions();
        setup->RecreateClientSession();
    }
}

void CConnectionService::CloseSessions() {
    if (CMultiplayerSetup* setup = Setup(m_flow)) setup->CloseSessions();
}

bool CConnectionService::HostGame(const SHostedGame& game) { return m_flow.HostScreenGame(game); }

void CConnectionService::JoinServer(const CNetAddress& address, const std::string& password, int32_t island) {
    m_flow.JoinScreenGame(address, password);
    // Looked up after the join, so the island goes to the session the flow holds at that point.
    if (CClientSession* client = Client(m_flow)) client->SetMapIndex(island);
}

std::string CConnectionService::GetHeroName() { return m_flow.GetMultiplayerHeroName(); }

int32_t CConnectionService::GetState() {
    CClientSession* client = Client(m_flow);
    return client ? static_cast<int32_t>(client->GetState()) : static_cast<int32_t>(kIdle);
}

int32_t CConnectionService::GetRejectReason() {
    CClientSession* client = Client(m_flow);
    return client ? client->GetRejectReason() : 0;
}

// Returns false and leaves out untouched when there is no session or no server at this index; a
// caller can count up until it fails.
bool CConnectionService::GetServerInfo(size_t index, SServerEntry& out) {
    CClientSession* client = Client(m_flow);
    const CLinkInfoMessage* info = client ? client->GetServer(index) : nullptr;
    if (!info) return false;
    out.name = info->m.serverName;
    out.description = info->m.description;
    // The counts are narrowed to signed bytes: 16 stays 16, while a byte of 255 would become -1.
    out.players = static_cast<int8_t>(info->m.playerCount);
    out.maxPlayers = static_cast<int8_t>(info->m.playerLimit);
    // Scaled by 1000 and rounded to the nearest whole number: 0.0456 becomes 46.
    out.ping = static_cast<int32_t>(std::lround(info->ping * 1000.0f));
    out.address = info->address;
    out.island = info->m.gameKind;
    out.protocolMismatch = info->versionMismatch != 0;
    out.origin = info->origin;
    out.password = info->m.password != 0;
    return true;
}

void CConnectionService::RefreshServers() {
    CClientSession* client = Client(m_flow);
    if (!client) return;
    client->QueryServers();
    // The selected server is also asked directly, besides the general query, once an address has
    // been chosen.
    if (!m_selected.IsUnset()) client->SendGetInfo(m_selected);
}

void CConnectionService::AddServerAddress(const CNetAddress& address) {
    if (CClientSession* client = Client(m_flow)) client->AddAddress(address);
}

void CConnectionService::ForgetServer(const CNetAddress& address) {
    if (CClientSession* client = Client(m_flow)) client->RemoveAddress(address);
}

// Hands out a copy; changes to it take effect only through SetAddressBook.
CAddressBook CConnectionService::GetAddressBook() {
    CClientSession* client = Client(m_flow);
    return client ? client->GetAddressBook() : CAddressBook();
}

void CConnectionService::SetAddressBook(const CAddressBook& book) {
    if (CClientSession* client = Client(m_flow)) client->SetAddressBook(book.records, book.tag);
}

// The identity is the address book's tag, so SetAddressBook replaces it along with the records.
int32_t CConnectionService::GetIdentity() {
    CClientSession* client = Client(m_flow);
    return client ? client->GetAddressBook().tag : 0;
}

void CConnectionService::AddListedServers(const std::vector<uint8_t>& reply) {
    if (CClientSession* client = Client(m_flow)) client->ReadMasterList(reply);
}
