#pragma once
// The program's answer to the multiplayer hero screen: the game flow's
// multiplayer party is the hero being viewed, created and taken into the
// session; the program's one list of stored heroes; leaving drops the
// sessions and loads the single-player databases again.
#include "screens/hero_management_access.h"

class CGameFlowService;

class CHeroManagementService final : public IHeroManagementAccess {
public:
    explicit CHeroManagementService(CGameFlowService& flow) : m_flow(flow) {}

    CParty* GetParty() override;
    CPartyFileList* GetHeroList() override;
    void EndMultiplayer() override;
    IHeroUnitWorld& HeroUnits() override { return ClientHeroUnits(); }

private:
    CGameFlowService& m_flow;
};
