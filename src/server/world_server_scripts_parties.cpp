// The scripts' parties and quests on the world server: the campaign's table
// of stored parties, party members made from unit prototypes, completed
// quests, the mercenary briefings, a party sent out again, and the player
// questions about loot and danger.
#include <vector>

#include "core/errors.h"
#include "party/campaign.h"
#include "party/party.h"
#include "party/player.h"
#include "rpg/quest_database.h"
#include "server/world_server.h"
#include "server/world_server_scripts.h"
#include "rpg/unit_database.h"

namespace {

// The view height that keeps the camera where it is while a party is sent
// out again.
constexpr float kRedeployViewHeight = -1313.0f;

} // namespace

CParty* CWorldServerScripts::FindCampaignParty(const std::string& name) { return GetCampaign().FindStoredParty(name); }

// The name under which the player's party is stored when it leaves.
std::string CWorldServerScripts::GetStoredPartyName() { return GetCampaign().GetPlayName(); }

void CWorldServerScripts::AddPartyMember(CParty* party, const std::string& name, const std::string& prototype) {
    if (!party) return;
    // A prototype the units database lacks would end the program.
    if (!GetUnitDatabase().FindPrototype(prototype)) {
        TraceWarning("Script: unknown unit prototype \"%s\"", prototype.c_str());
        return;
    }
    party->AddMember(name, prototype, std::string());
}

void CWorldServerScripts::CreateParty(int32_t player, const std::string& name) {
    if (Player(player)) GetCampaign().AddStoredParty(name);
}

void CWorldServerScripts::RemoveParty(int32_t player, const std::string& name) {
    if (Player(player)) GetCampaign().RemoveStoredParties(name);
}

// The party the player's party is loaded from next.
void CWorldServerScripts::SetCurrentParty(int32_t player, const std::string& name) {
    if (Player(player)) GetCampaign().SetLoadName(name);
}

void CWorldServerScripts::QuestComplete(int32_t player, const std::string& quest) {
    const CQuestRecord* record = GetQuestDatabase().FindQuest(quest);
    if (m_server.IsMultiplayer()) {
        // The session's quest: its experience is shared among all players.
        IScriptSession* session = ActiveSession();
        if (session && session->CompleteSessionQuest(quest) && record) m_server.AwardExperience(nullptr, record->exp);
        return;
    }
    CPlayer* p = Player(player);
    if (!p || !record) return;
    m_server.AwardExperience(p, record->exp);
    // Traders fill their stocks anew after a quest.
    GetCampaign().MarkTradersForRestock();
}

void CWorldServerScripts::RecalcMercBriefings() { m_server.UpdateMercenaryVariables(); }

// The party leaves the zone, goes through the campaign's store (so that a
// party chosen with SetCurrentParty takes its place) and is deployed again.
void CWorldServerScripts::RedeployParty(int32_t player) {
    CPlayer* p = Player(player);
    if (!p) return;
    std::vector<SHeroPlacement> withdrawn;
    m_server.WithdrawParty(p, &withdrawn);
    CParty& party = p->GetParty();
    CCampaign& campaign = GetCampaign();
    campaign.StorePlayerParty(party);
    campaign.LoadPlayerParty(party);
    // A lone hero exchanged for another keeps the unit's key.
    if (withdrawn.size() == 1 && party.Members().size() == 1) party.Members().front().unitId = withdrawn.front().key;
    if (CPlayerServer* link = m_server.LinkOf(*p)) {
        link->SendParty();
        CVector view = link->GetViewPosition();
        view.z = kRedeployViewHeight;
        link->SetViewPosition(view);
    }
    m_server.DeployParty(p, nullptr, false);
}

// The loot of a party is its inventory: the items it carries besides its
// members' equipment.
int32_t CWorldServerScripts::GetLootItemsCount(int32_t player) {
    CPlayer* p = Player(player);
    return p ? static_cast<int32_t>(p->GetParty().Inventory().size()) : 0;
}

// The alert level the player's link reports to its client: 2 in danger, 0
// safe; -1 without a player or link. It weighs the announced set, what the
// party perceives, as the report does; never what was sent because it lies
// around the camera, which must not change the game.
int32_t CWorldServerScripts::GetDangerState(int32_t player) {
    CPlayer* p = Player(player);
    CPlayerServer* link = p ? m_server.LinkOf(*p) : nullptr;
    if (!link) return -1;
    std::vector<int32_t> announced;
    for (int32_t i = 0; i < link->AnnouncedObjects().GetSize(); ++i)
        announced.push_back(link->AnnouncedObjects()[i]->GetKey());
    return m_server.AlertLevel(*p, announced);
}
