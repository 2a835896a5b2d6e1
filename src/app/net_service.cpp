#include "app/net_service.h"

#include "net/client_session.h"
#include "net/net_sessions.h"
#include "net/tcp_connection.h"

CNetService::~CNetService() {
    NetSessions().Clear();
    // Stream sockets closing in the background get to send what they hold.
    WaitForLingeringSockets();
}

void CNetService::TickNetSessions() { ::TickNetSessions(); }

// The set-up holds its client session only while the game is joined.
bool CNetService::HasLiveClientSession() { return Session() != nullptr; }

bool CNetService::LocalPlayerMayKick() {
    const CClientSession* session = Session();
    const CPlayerInfoMessage* own = session ? session->GetOwnPlayer() : nullptr;
    return own && own->m.host;
}

void CNetService::SendTextMessage(int kind, const std::string& text) {
    if (CClientSession* session = Session()) session->SendTextMessage(kind, text);
}
