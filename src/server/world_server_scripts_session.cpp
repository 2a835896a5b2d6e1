/*
 * Passes questions and changes from scripts, loot chests and briefings on to the multiplayer setup
 * and its server session. Neither class keeps state beyond the setup reference: calls that need
 * the server session fetch it afresh, so it may come or go between them. Without one, reads give a
 * fallback value and game variable changes are dropped.
 */
#include "server/world_server_scripts_session.h"

#include "net/server_session.h"
#include "server/multiplayer_setup.h"

bool CServerScriptSession::IsActive() { return m_setup.IsMultiplayer() && m_setup.GetServerSession() != nullptr; }

float CServerScriptSession::GetGameVar(const std::string& name) {
    CServerSession* server = m_setup.GetServerSession();
    return server ? server->GetGameVar(name) : 0.0f;
}

void CServerScriptSession::SetGameVar(const std::string& name, float value) {
    if (CServerSession* server = m_setup.GetServerSession()) server->SetGameVar(name, value);
}

void CServerScriptSession::RaiseGameVar(const std::string& name, float value) {
    if (CServerSession* server = m_setup.GetServerSession()) server->RaiseGameVar(name, value);
}

void CServerScriptSession::RemoveGameVar(const std::string& name) {
    if (CServerSession* server = m_setup.GetServerSession()) server->RemoveGameVar(name);
}

int32_t CServerScriptSession::GetHostUnitKey() {
    CServerSession* server = m_setup.GetServerSession();
    return server ? server->GetHostExtra() : -1;
}

bool CServerScriptSession::CompleteSessionQuest(const std::string& quest) { return m_setup.IsSessionQuest(quest); }

// The key is matched against the extra value of the session's players. The result is -1 both when
// no server session exists and when no player has the key.
int32_t CSessionSides::SideOfUnitKey(int32_t unitKey) {
    CServerSession* server = m_setup.GetServerSession();
    const CPlayerInfoMessage* player = server ? server->FindPlayerByExtra(unitKey) : nullptr;
    return player ? player->m.playerId : -1;
}

void CSessionSides::TakeQuest(int32_t playerNumber, const std::string& quest) {
    (void)playerNumber;
    // The briefing's name is the flag of the offered quest ("NAME_1").
    m_setup.SendQuestAction(quest);
}

bool CSessionSides::IsMultiplayerGame() { return m_setup.IsMultiplayer(); }
