#include "app/net_service.h"

#include "net/net_sessions.h"

CNetService::~CNetService() { NetSessions().Clear(); }

void CNetService::TickNetSessions() { ::TickNetSessions(); }
