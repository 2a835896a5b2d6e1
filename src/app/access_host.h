#pragma once
// What the access facades reach of the program beyond the world server: the
// settings, the game flow, the local player with its link and the named
// texts, and the sound manager's StopAll. The world client, its camera and
// the interface are not part of the program yet: their operations keep the
// facades' neutral answers, as do the terrain's ambient sounds and the music
// stream.
#include "server/access_facades.h"
#include "server/client_access.h"

class CGameDataService;
class CGameFlowService;
class CLocalPlayerService;

class CAccessHost : public IGameAccessHost, public IClientAccessTarget {
public:
    // The data service's text packs stand in for the world client's texts.
    CAccessHost(CGameFlowService& flow, CLocalPlayerService& player, CGameDataService& data);
    // Registers with both facades; the destructor takes it back out.
    void Install();
    ~CAccessHost() override;

    // IGameAccessHost: the settings and the local player's party.
    float GetBorderFogDistance() override;
    void SetBorderFogDistance(float value) override;
    std::string GetGamePath() override;
    std::string GetMoviePath() override;
    std::string GetDefaultStream() override;
    bool IsMultiplayer() override;
    CParty* GetLocalParty() override;
    CTextManager* GetTextManager() override;

    // IClientAccessTarget: the local player, its link and the game flow.
    CParty* GetParty() override { return GetLocalParty(); }
    CPlayerClient* GetPlayerClient() override;
    void LeaveSessionZone() override;
    // Every sound, and with the flag the music stream too.
    void StopAllSounds(int32_t flag) override;

private:
    CGameFlowService& m_flow;
    CLocalPlayerService& m_player;
    CGameDataService& m_data;
};
