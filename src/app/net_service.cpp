#include "app/net_service.h"

#include "net/net_sessions.h"
#include "net/tcp_connection.h"

CNetService::~CNetService() {
    NetSessions().Clear();
    // Stream sockets closing in the background get to send what they hold.
    WaitForLingeringSockets();
}

void CNetService::TickNetSessions() { ::TickNetSessions(); }
