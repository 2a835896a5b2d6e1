// The world server's side of the player links: the party's leader and its
// loss, the alert level of the visibility report, changed items, the unit
// records of the zone description, and the sight of units.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "rpg/item.h"
#include "rpg/item_manager.h"
#include "rpg/player.h"
#include "server/world_server.h"
#include "units/unit.h"
#include "units/unit_server.h"
#include "units/unit_server_helpers.h"
#include "units/unit_state_record.h"

using unit_server::AsUnit;

namespace {

// The view height that keeps a player without a leader from seeing the zone
// until the party stands in it again.
constexpr float kNoLeaderViewHeight = -1313.0f;
constexpr int32_t kHeroLostNotice = 255;
// A lost leader's new key is searched from its old key plus this step, or
// from the old key itself once keys have grown past the limit.
constexpr int64_t kLeaderKeyStep = 1000000;
constexpr int32_t kLeaderKeyRenewLimit = 1000999999;
// A detection ratio at or below this raises the alert level to 1.
constexpr float kNoticedRatio = 2.0f;

CUnitServer* PartOf(CUnit& unit) { return dynamic_cast<CUnitServer*>(unit.GetUnitSpecific()); }

int32_t LeaderKey(CPlayer& player) {
    const auto& members = player.GetParty().Members();
    return members.empty() ? -1 : members.front().unitId;
}

} // namespace

bool CWorldServer::IsLeaderAvailable(CPlayerServer& link) {
    CPlayer* player = PlayerOf(link);
    // A party without members has no leader to lose.
    if (!player || player->GetParty().Members().empty()) return true;
    CUnit* leader = AsUnit(GetObjectByKey(LeaderKey(*player)));
    return leader && !leader->IsDead() && !(leader->GetFlags() & kUncommandable);
}

void CWorldServer::OnHeroLost(CPlayerServer& link) {
    CPlayer* player = PlayerOf(link);
    if (!player) return;
    const int32_t leader = LeaderKey(*player);
    if (!IsMultiplayer()) {
        link.SendHeroLost(leader);
        return;
    }
    // The party pays for its leader: part of its money and everything it
    // carries stay behind in a chest at the fallen leader's key, and the
    // leader comes back under a new key, whole but weakened.
    CParty& party = player->GetParty();
    if (!party.FindMember(leader)) return;
    const int32_t lost =
        static_cast<int32_t>(std::lround(static_cast<double>(party.GetMoney()) * m_heroMoneyLoss));
    party.SetMoney(party.GetMoney() - lost);
    link.SendUnitNotice(leader, kHeroLostNotice);
    const int32_t newKey = FreeLeaderKey(leader);
    // What the player was handed in the zone counts among the party's items.
    MovePendingItemsToParty(*player, party);
    std::vector<CItem*> dropped;
    for (CItem* item : party.Inventory())
        if (item)
            if (CItem* copy = CreateItemCopy(*item)) {
                // A stack stays a stack in the chest.
                copy->SetCount(item->GetCount());
                dropped.push_back(copy);
            }
    // The chest takes the only reference of each new copy.
    RegisterLootChest(leader, player->GetNumber(), lost, dropped);
    party.ClearInventory();
    player->TakeBackObjects();
    if (link.IsDeployed()) WithdrawParty(link);
    if (CPartyMember* member = party.FindMember(leader)) {
        member->unitId = newKey;
        member->stats.RestoreBodyParts();
        for (CBodyPart& part : member->stats.bodyParts) part.hitPoints = part.maxHitPoints * m_heroHealthFactor;
    }
    link.SendParty();
    CVector view = link.GetViewPosition();
    view.z = kNoLeaderViewHeight;
    link.SetViewPosition(view);
    if (!link.IsDeployed()) DeployParty(link);
}

int32_t CWorldServer::FreeLeaderKey(int32_t oldKey) const {
    int64_t key = oldKey > kLeaderKeyRenewLimit ? oldKey : static_cast<int64_t>(oldKey) + kLeaderKeyStep;
    // Keys above the 32-bit range are never in use; the search stops there.
    for (; key < std::numeric_limits<int32_t>::max(); ++key)
        if (!GetObjectByKey(static_cast<int32_t>(key))) return static_cast<int32_t>(key);
    return std::numeric_limits<int32_t>::max();
}

int32_t CWorldServer::AlertLevel(CPlayer& player, const std::vector<int32_t>& announced) {
    const int32_t number = player.GetNumber();
    if (number < 0 || number > 31) return 0;
    const std::vector<CUnit*> own = player.GetUnits();
    for (int32_t key : announced) {
        CUnit* unit = AsUnit(GetObjectByKey(key));
        if (unit && unit->GetPlayer() == &player) continue;
        if (!unit || unit->IsDead() || (unit->GetFlags() & kUncommandable)) continue;
        const bool hostile = (static_cast<uint32_t>(unit->GetEnemyMask()) >> number) & 1u ||
                             m_relations.GetRelation(unit->GetPlayerNumber(), number) == CPlayerRelations::kEnemy;
        CUnitServer* part = PartOf(*unit);
        if (!hostile || !part) continue;
        for (CUnit* target : own)
            if (part->GetAI().IsAggressionTarget(*target) || part->GetAI().AttacksOrCastsAt(*target)) return 2;
    }
    // An own unit that an enemy is close to noticing: one of the five
    // detection ratios its server part keeps in the unit's AI block (one
    // per sense, 3.0 when nobody is near) is at 2.0 or below.
    for (CUnit* unit : own) {
        if (!PartOf(*unit)) continue;
        const auto& block = unit->AIBlock();
        for (int i = 0; i < 5; ++i) {
            float ratio = 0.0f;
            std::memcpy(&ratio, block.data() + 4 * i, sizeof ratio);
            if (ratio <= kNoticedRatio) return 1;
        }
    }
    return 0;
}

std::vector<int32_t> CWorldServer::VisibleLootChests(CPlayer& player) const {
    std::vector<int32_t> keys;
    if (!IsMultiplayer() || !m_sessionSides) return keys;
    const std::vector<CUnit*> units = player.GetUnits();
    auto leader = std::find_if(units.begin(), units.end(), [&](CUnit* unit) { return player.IsCurrentUnit(unit); });
    if (leader == units.end() || SideOfKey((*leader)->GetKey()) == -1) return keys;
    std::vector<CUnit*> chests;
    CollectLootChests((*leader)->GetKey(), chests);
    for (CUnit* chest : chests) keys.push_back(chest->GetKey());
    return keys;
}

void CWorldServer::SendChangedItems(CPlayer& player, CPlayerServer& link) {
    CItemManager* items = player.GetParty().GetItemManager();
    if (!items) return;
    for (int32_t key : player.GetChangedItems())
        if (CGameObject* item = items->FindInstance(key)) link.ItemChanged(key, player.GetItemValue(item));
}

void CWorldServer::WriteUnitRecords(CStream& out) {
    CUnitStateCatalog catalog;
    for (auto& [key, object] : m_dynamic)
        if (CUnit* unit = AsUnit(object)) CUnitStateRecord::Build(catalog, *unit);
    CUnitStateRecord::Write(catalog, out);
}

void CWorldServer::UpdateSight(CUnit& observer) {
    if (!m_mapLoaded) return;
    CUnitServer* part = PartOf(observer);
    CUnitPerception* perception = part ? part->GetPerception() : nullptr;
    if (perception) m_map.GetSenses().UpdateSight(*part, *perception);
}
