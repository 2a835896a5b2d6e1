#include "app/session_game_services.h"

#include "app/game_settings.h"
#include "net/net_log.h"
#include "net/client_session.h"
#include "net/net_sessions.h"

void CSessionGameServices::EnableNetworkLog() { NetLog().Enable(true); }

std::string CSessionGameServices::GetMasterServerName() { return g_GameSettings.masterServerName; }

void CSessionNetworkEnd::Tick() { Poll(NetSessions().server.Get()); }

CMessageChannel* CSessionClientEnd::Open(CMultiplayerSetup* setup) {
    CClientSession* client = setup ? setup->GetClientSession() : nullptr;
    if (!client || client->GetState() != CClientLink::kActive || client->GetPeers().empty()) return nullptr;
    CPeerState* host = client->GetPeers().front().Get();
    if (!host || host->IsDestructed()) return nullptr;
    return m_sink.Reset(host);
}
