// The items a player's party carries into a zone and out of it again: the
// quest items that belong in the zone go into the world as copies handed to
// the player, and everything the player is handed in the zone waits in its
// pending list until the party's inventory takes it in. Also the placement
// check of the zone's objects.
#include <algorithm>

#include "core/text_compare.h"
#include "rpg/item.h"
#include "rpg/item_database.h"
#include "party/party.h"
#include "party/player.h"
#include "server/world_server.h"
#include "world/map_object.h"

namespace {

// Where a unit stands to work an object lies this far beyond the object.
constexpr float kUsePointDistance = 0.5f;
// Use points must be ground on which a standing unit can walk.
constexpr int kStandingClass = 3;

const CQuestItemPrototype* QuestPrototypeOf(const CItem& item) {
    return dynamic_cast<const CQuestItemPrototype*>(item.GetPrototype());
}

bool NamesZone(const CQuestItemPrototype* prototype, const std::string& zone) {
    if (!prototype) return false;
    return std::any_of(prototype->zones.begin(), prototype->zones.end(),
                       [&](const std::string& name) { return SameTextNoCase(name, zone); });
}

} // namespace

void CWorldServer::HandItemsToPlayer(CPlayer& player, const std::vector<CItem*>& items) {
    std::vector<CGameObject*> given;
    for (CItem* item : items)
        if (item) given.push_back(item);
    player.AddObject(given, 0);
    for (CItem* item : items) player.AddPendingItem(item);
}

void CWorldServer::MovePendingItemsToParty(CPlayer& player, CParty& party) {
    for (CItem* item : player.TakePendingItems()) {
        party.AddItem(item, true, true);
        item->Release();
    }
}

void CWorldServer::FlushPendingItems(CPlayer& player) {
    if (m_gameMode != kEdgeZone) MovePendingItemsToParty(player, player.GetParty());
    if (CPlayerServer* link = LinkOf(player)) link->SendPartyUpdate();
}

void CWorldServer::BringPartyItemsIntoWorld(CPlayer& player) {
    if (m_gameMode == kEdgeZone) return;
    std::vector<CItem*>& carried = player.CarriedItems();
    std::vector<CItem*> taken;
    if (IsMultiplayer()) {
        taken.swap(carried);
    } else {
        SelectItemsForZone(carried, taken);
    }
    GiveItemsToPlayer(player, taken);
}

void CWorldServer::SelectItemsForZone(std::vector<CItem*>& array, std::vector<CItem*>& list) {
    // The key values the zone's objects open with (locks of levers).
    std::vector<int32_t> offered;
    for (const auto& [key, object] : m_objects) offered.push_back(object->GetKeyId());
    const bool gameZone = m_gameMode == kGameZone;
    std::vector<CItem*> kept;
    for (CItem* item : array) {
        bool take = false;
        if (item && item->GetClassId() == kItemQuestClassId) {
            if (!gameZone) {
                take = true;
            } else {
                const auto* quest = static_cast<const CItemQuest*>(item);
                take = NamesZone(QuestPrototypeOf(*item), m_zoneName) ||
                       std::find(offered.begin(), offered.end(), quest->GetQuestValue()) != offered.end();
            }
        }
        (take ? list : kept).push_back(item);
    }
    array.swap(kept);
}

void CWorldServer::GiveItemsToPlayer(CPlayer& player, std::vector<CItem*>& list) {
    std::vector<CItem*> copies;
    for (CItem* item : list) {
        if (!item) continue;
        if (CItem* copy = CreateItemCopy(*item)) {
            copy->SetCount(item->GetCount());
            copies.push_back(copy);
        }
    }
    if (!copies.empty()) HandItemsToPlayer(player, copies);
    std::vector<CItem*> given;
    given.swap(list);
    for (CItem* item : given)
        if (item) item->Release();
}

bool CWorldServer::CheckObjectPlacement(int32_t& key) {
    std::vector<CVector> points;
    for (const auto& [objectKey, object] : m_objects) {
        points.clear();
        object->GetUsePoints(points, kUsePointDistance);
        for (const CVector& point : points) {
            if (!m_map.IsPassable(kStandingClass, point)) {
                key = objectKey;
                return false;
            }
        }
    }
    return true;
}
