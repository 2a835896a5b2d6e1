#include "app/session_game_services.h"

#include "app/game_settings.h"
#include "net/net_log.h"
#include "net/net_sessions.h"

void CSessionGameServices::EnableNetworkLog() { NetLog().Enable(true); }

std::string CSessionGameServices::GetMasterServerName() { return g_GameSettings.masterServerName; }

void CSessionNetworkEnd::Tick() { Poll(NetSessions().server.Get()); }
