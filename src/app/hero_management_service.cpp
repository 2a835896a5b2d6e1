/*
 * Serves the multiplayer hero screen from the game flow, creating the party when it still lacks
 * managers and closing sessions and databases only if a multiplayer setup exists.
 */
#include "app/hero_management_service.h"

#include "app/game_flow_service.h"
#include "party/party_files.h"
#include "server/multiplayer_setup.h"

CParty* CHeroManagementService::GetParty() {
    CPartyFileEntry* party = m_flow.Flow().GetMultiplayerParty();
    if (party && !party->HasManagers()) party->Create();
    return party;
}

CPartyFileList* CHeroManagementService::GetHeroList() { return &GetPartyFileList(); }

void CHeroManagementService::EndMultiplayer() {
    if (CMultiplayerSetup* setup = m_flow.Flow().GetMultiplayer()) setup->CloseSessionsAndDatabases();
}
