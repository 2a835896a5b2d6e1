#include "app/access_host.h"

#include "app/game_data_service.h"
#include "app/game_flow_service.h"
#include "app/game_settings.h"
#include "app/local_player_service.h"
#include "audio/sound_manager.h"

CAccessHost::CAccessHost(CGameFlowService& flow, CLocalPlayerService& player, CGameDataService& data)
    : m_flow(flow), m_player(player), m_data(data) {}

void CAccessHost::Install() {
    SetGameAccessHost(this);
    SetClientAccessTarget(this);
}

CAccessHost::~CAccessHost() {
    if (GetGameAccessHost() == this) SetGameAccessHost(nullptr);
    if (GetClientAccessTarget() == this) SetClientAccessTarget(nullptr);
}

float CAccessHost::GetBorderFogDistance() { return g_GameSettings.borderFogDistance; }
void CAccessHost::SetBorderFogDistance(float value) { g_GameSettings.borderFogDistance = value; }
std::string CAccessHost::GetGamePath() { return g_GameSettings.workPath; }
std::string CAccessHost::GetMoviePath() { return g_GameSettings.cdromPath; }
std::string CAccessHost::GetDefaultStream() { return g_GameSettings.defaultStreamingSound; }
bool CAccessHost::IsMultiplayer() { return m_flow.IsMultiplayer(); }
CParty* CAccessHost::GetLocalParty() { return &m_player.Party(); }
CPlayerClient* CAccessHost::GetPlayerClient() { return &m_player.Client(); }
void CAccessHost::LeaveSessionZone() { m_flow.Flow().LeaveSessionZone(); }
CTextManager* CAccessHost::GetTextManager() { return &m_data.Texts(); }

void CAccessHost::StopAllSounds(int32_t flag) {
    if (CSoundManager* sounds = GetSoundManager()) sounds->StopAll(flag != 0);
}
