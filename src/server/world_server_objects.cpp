// The world server's object services: leaving the zone, the zone services
// that traps, levers and torches ask for, loot and loot chests, items
// between the world and the parties, sounds and provoking.
#include <algorithm>
#include <cctype>

#include "ai/unit_ai.h"
#include "units/unit_ai_host.h"
#include "core/errors.h"
#include "rpg/item.h"
#include "rpg/item_manager.h"
#include "party/player.h"
#include "units/hoover.h"
#include "units/unit.h"
#include "rpg/unit_rules.h"
#include "units/unit_server.h"
#include "server/world_server.h"
#include "world/map_object.h"
#include "world/map_object_specific.h"

namespace {

CUnitServer* PartOf(CUnit& unit) { return dynamic_cast<CUnitServer*>(unit.GetUnitSpecific()); }
// Null and objects that are not units both give null here, because a dynamic_cast of a null
// pointer is null. The callers below rely on this and pass their pointers in unchecked.
CUnitServer* PartOf(CGameObject* object) {
    auto* unit = dynamic_cast<CUnit*>(object);
    return unit ? PartOf(*unit) : nullptr;
}

constexpr int32_t kMagicTrapClassId = 97;
// A container object whose money and items wait in a loot chest.
constexpr uint32_t kLootChestFlag = 0x20000000;

} // namespace

// Accepts a non-empty name made only of letters, digits, dots, underscores, hyphens and spaces:
// "Gate_1.a" passes, while a quote, slash or semicolon anywhere in the name fails it.
bool IsScriptSafeName(const std::string& name) {
    if (name.empty()) return false;
    for (char c : name) {
        // isalnum is undefined for negative values, which a plain char can hold for bytes above
        // 127, hence the cast.
        auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || c == '.' || c == '_' || c == '-' || c == ' ') continue;
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- leaving the zone

void CWorldServer::OnObjectRemoving(CMapObject& object) {
    // Taking the object off the grid comes first, while its parts and map view are still
    // untouched. Objects of the trap class skip this step.
    if (object.GetClassId() != kMagicTrapClassId) RemoveFromGrid(&object);
    if (auto* unit = dynamic_cast<CUnit*>(&object)) unit->SetPlayer(nullptr);
    // The dead flag is set before the script host, the other objects and the spell visuals are
    // told, so whoever looks at the object during those calls already finds it dead.
    object.SetFlags(object.GetFlags() | CMapObject::kDead);
    if (m_scriptHost) m_scriptHost->ForgetObject(&object);
    for (auto& [key, other] : m_objects)
        if (other != &object) other->OnObjectGone(&object);
    if (m_spellVisuals) m_spellVisuals->OnObjectGone(&object);
}

// Works in two passes: the keys are gathered first, so that RemoveObject never runs while
// m_objects is being walked.
void CWorldServer::RemoveAllUnits() {
    std::vector<int32_t> keys;
    for (auto& [key, object] : m_objects)
        if (dynamic_cast<CUnit*>(object)) keys.push_back(key);
    for (int32_t key : keys) RemoveObject(key);
}

// A player hears of the death only if it has a link and already knows the object; the others get
// no message about a key they were never told of.
void CWorldServer::NotifyPerceivers(CGameObject& object) {
    for (CPlayer* player : m_players)
        if (CPlayerServer* link = LinkOf(*player))
            if (IsObjectKnown(player, &object)) link->SendUnitDied(object.GetKey());
}

// ---------------------------------------------------------------- zone state

void CWorldServer::SetZoneExits(const std::vector<SZoneExitRecord>& exits) {
    // The new list replaces the old one entirely, so an empty input leaves the zone without exits.
    m_exits.clear();
    for (const SZoneExitRecord& exit : exits) {
        if (exit.targetZone.empty()) continue;
        // A negative entrance is accepted only together with the target "none": ("none", -1) is
        // stored, while a named zone with -1 is reported as a fatal error.
        if (exit.targetEntrance < 0 && exit.targetZone != "none")
            ReportFatalError("Wrong entrance number in zone exits data");
        m_exits.push_back(exit);
    }
}

void CWorldServer::SetServerWind(const CVector& direction, float strength) {
    // Strength is held within 0 to 1, so 1.7 becomes 1.0 and -0.2 becomes 0. The wind is set
    // before the players are flagged for the update.
    SetWind(direction, std::clamp(strength, 0.0f, 1.0f));
    FlagAllPlayers(link_packets::kUpdateWind);
}

// ---------------------------------------------------------------- zone services

void CWorldServer::CollectUnits(const CVector& point, float radius, std::vector<CMapObject*>& out) {
    if (!m_mapLoaded) return;
    std::vector<IAIMapObject*> found;
    m_map.GetObjectGrid().FindInRadius(point, found, radius);
    // The grid holds map views of every kind of object. Only unit views lead back to a unit,
    // through their server part, and the rest are dropped. Results are appended, so the caller's
    // earlier entries stay.
    for (IAIMapObject* item : found)
        if (auto* view = dynamic_cast<CUnitMapView*>(item))
            if (CUnit* unit = view->GetPart().GetUnitOwner()) out.push_back(unit);
}

// Sorts the living units whose AI follows the leader into two lists, appending to both. The player
// leader is tested first, so a unit that follows the same leader in both ways lands only in
// byPlayer.
void CWorldServer::CollectFollowers(const CGameObject& leader, std::vector<CMapObject*>& byPlayer,
                                    std::vector<CMapObject*>& byOrder) {
    for (auto& [key, object] : m_objects) {
        if (object == &leader || object->IsDead()) continue;
        CUnitServer* part = PartOf(object);
        if (!part) continue;
        // Only an AI that is hosted by CUnitAIHost has the leader fields read below; units with
        // another kind of AI are passed over.
        auto* host = dynamic_cast<CUnitAIHost*>(&part->GetAI());
        if (!host) continue;
        CUnitAI& ai = host->AI();
        if (ai.GetPlayerLeader() == &leader)
            byPlayer.push_back(object);
        else if (ai.GetLeader() == &leader)
            byOrder.push_back(object);
    }
}

IAIMapObject* CWorldServer::MapViewOf(CMapObject& object) {
    if (CUnitServer* part = PartOf(&object)) return &part->GetMapView();
    return ObjectMapViewOf(object);
}

// Units leave through their server part, other objects through their map view. The IsPlaced test
// makes a second call for the same non-unit object harmless, and null is ignored.
void CWorldServer::RemoveFromGrid(CMapObject* object) {
    if (!object) return;
    if (CUnitServer* part = PartOf(object)) {
        part->LeaveGrid();
        return;
    }
    CMapObjectMapView* view = ObjectMapViewOf(*object);
    if (view && view->IsPlaced() && GetAIMap()) m_map.GetObjectGrid().RemoveObject(*view);
}

void CWorldServer::AddToGrid(CMapObject* object) {
    if (!object) return;
    if (CUnitServer* part = PartOf(object)) {
        part->EnterGrid();
        return;
    }
    // An object stands in one cell list at a time.
    CMapObjectMapView* view = ObjectMapViewOf(*object);
    if (view && !view->IsPlaced() && GetAIMap()) m_map.GetObjectGrid().AddObject(*view);
}

// A lever's change is one batch; while it lasts the map's live flag is the
// mode the lever asks for (its block-graph flag), and 1 again afterwards. A
// change made while another batch is open joins that batch.
void CWorldServer::BeginPassabilityUpdate(int32_t mode) {
    if (!m_mapLoaded) return;
    // Remembered for EndPassabilityUpdate: a change that joined an open batch must neither close
    // that batch nor touch the live flag, since both belong to whoever opened it.
    m_passabilityJoined = m_map.IsBatchOpen();
    if (m_passabilityJoined) return;
    m_map.SetLive(mode != 0);
    m_map.BeginUpdate();
}

void CWorldServer::EndPassabilityUpdate() {
    if (!m_mapLoaded) return;
    if (m_passabilityJoined) {
        m_passabilityJoined = false;
        return;
    }
    // The batch is closed while the requested mode still holds; only then does the map go live
    // again. Swapping the two lines would end the batch under the wrong mode.
    m_map.EndUpdate();
    m_map.SetLive(true);
}

// Without a loaded map, or for something that is not a unit, the answer is true, so nothing is
// held back. FindFreePlaceNear answers false in the same cases and leaves the place as it was.
bool CWorldServer::IsPlacePassable(CMapObject* unit) {
    CUnitServer* part = PartOf(unit);
    return !m_mapLoaded || !part || m_map.IsTileWalkable(part->GetMapView());
}

bool CWorldServer::FindFreePlaceNear(CMapObject* unit, CVector& place) {
    CUnitServer* part = PartOf(unit);
    if (!m_mapLoaded || !part) return false;
    return m_map.FindFreePlaceNear(part->GetMapView(), unit->Position(), place);
}

void CWorldServer::StopUnit(CMapObject* unit) {
    if (CUnitServer* part = PartOf(unit)) part->Stop();
}

void CWorldServer::RunWorldScript(const std::string& text) {
    if (m_scriptHost) m_scriptHost->RunWorldScriptText(text, true, nullptr);
}

// ---------------------------------------------------------------- sounds, provoking

void CWorldServer::EmitSound(CUnit& unit, float loudness, int32_t kind) {
    CUnitServer* part = PartOf(unit);
    if (!m_mapLoaded || !part) return;
    m_map.GetSenses().EmitSound(*part, loudness, kind);
}

void CWorldServer::Provoke(CUnit& actor, CUnit& target) { m_relations.Provoke(&actor, &target); }

// ---------------------------------------------------------------- loot

int32_t CWorldServer::SideOfKey(int32_t unitKey) const {
    // Without session sides every key has side -1, so a chest registered then is open to everyone.
    return m_sessionSides ? m_sessionSides->SideOfUnitKey(unitKey) : -1;
}

// Gives the contents of a chest or a body to the player and returns whether there was anything to
// take. A chest counts as taken even when empty; a body without items or money gives false.
bool CWorldServer::LootObject(CGameObject& object, CPlayer* player) {
    if (!player) return false;
    auto* unit = dynamic_cast<CUnit*>(&object);
    // A living unit that belongs to a player cannot be looted; a dead one, or one without a
    // player, goes on to the checks below.
    if (unit && unit->HasPlayer() && !unit->IsDead()) return false;
    if (object.GetFlags() & kLootChestFlag) {
        // Only the chest's own side (or a chest open to all) gives it up: a
        // player of another side finds it closed.
        auto chest = std::find_if(m_lootChests.begin(), m_lootChests.end(),
                                  [&](const SLootChest& c) { return c.key == object.GetKey(); });
        if (chest == m_lootChests.end()) return false;
        if (chest->side != -1) {
            bool ours = false;
            // One unit of the player on the chest's side is enough to open it.
            for (CUnit* own : player->GetUnits()) ours = ours || SideOfKey(own->GetKey()) == chest->side;
            if (!ours) return false;
        }
        HandItemsToPlayer(*player, chest->items);
        player->GetParty().SetMoney(player->GetParty().GetMoney() + chest->money);
        // Drops the references RegisterLootChest took, and only after the player has been handed
        // the items, so that they are still alive during the handover.
        for (CItem* item : chest->items) item->Release();
        m_lootChests.erase(chest);
        return true;
    }
    if (!unit) return false;
    CHoover hoover;
    std::vector<CItem*> loot, prototypeItems;
    int32_t money = 0;
    if (!hoover.Loot(this, unit, loot, prototypeItems, money)) return false;
    CPlayer* host = FindPlayer(0);
    std::vector<CItem*> mine, hosts;
    for (CItem* item : loot) {
        // In multiplayer, quest items go to player 0 whoever does the looting. Without such a
        // player, or in single player, the looter gets everything. The money goes to the looter's
        // party either way.
        if (IsMultiplayer() && host && item->GetClassId() == kItemQuestClassId)
            hosts.push_back(item);
        else
            mine.push_back(item);
    }
    if (!hosts.empty()) HandItemsToPlayer(*host, hosts);
    if (!mine.empty()) HandItemsToPlayer(*player, mine);
    player->GetParty().SetMoney(player->GetParty().GetMoney() + money);
    for (CItem* item : loot) item->Release();
    return !loot.empty() || money != 0;
}

bool CWorldServer::LootUnit(CUnit& corpse, IUnitPlayer* player) {
    return LootObject(corpse, dynamic_cast<CPlayer*>(player));
}

// Player 0 receives what the dead units carry, and each body is removed even if it yielded
// nothing. Removal waits until the loop over m_objects is done.
void CWorldServer::LootDeadUnits() {
    CPlayer* first = FindPlayer(0);
    std::vector<int32_t> looted;
    for (auto& [key, object] : m_objects)
        if (auto* unit = dynamic_cast<CUnit*>(object); unit && unit->IsDead()) {
            LootObject(*unit, first);
            looted.push_back(key);
        }
    for (int32_t key : looted) RemoveObject(key);
}

void CWorldServer::RegisterLootChest(int32_t key, int32_t playerNumber, int32_t money, const std::vector<CItem*>& items) {
    (void)playerNumber;
    SLootChest chest;
    chest.key = key;
    chest.side = SideOfKey(key);
    chest.money = money;
    for (CItem* item : items)
        if (item) {
            // The chest holds a reference of its own to each item, given back when the chest is
            // looted or cleared.
            item->AddRef();
            chest.items.push_back(item);
        }
    m_lootChests.push_back(std::move(chest));
}

// A unit without a side (-1) matches only the chests that are open to all.
bool CWorldServer::HasLootChestFor(int32_t objectKey, int32_t unitKey) const {
    const int32_t side = SideOfKey(unitKey);
    return std::any_of(m_lootChests.begin(), m_lootChests.end(), [&](const SLootChest& c) {
        return c.key == objectKey && (c.side == -1 || c.side == side);
    });
}

void CWorldServer::CollectLootChests(int32_t unitKey, std::vector<CUnit*>& out) const {
    out.clear();
    const int32_t side = SideOfKey(unitKey);
    for (const SLootChest& chest : m_lootChests) {
        if (chest.side != -1 && chest.side != side) continue;
        // A chest is only a record under a key; if no unit stands under that key in the zone, the
        // chest is left out of the result.
        auto it = m_objects.find(chest.key);
        if (it == m_objects.end()) continue;
        if (auto* unit = dynamic_cast<CUnit*>(it->second)) out.push_back(unit);
    }
}

void CWorldServer::ClearLootChests() {
    for (SLootChest& chest : m_lootChests)
        for (CItem* item : chest.items) item->Release();
    m_lootChests.clear();
    // The list of regenerating items holds one reference per entry as well, so it is released
    // together with the chests.
    for (CItem* item : m_regenerating) item->Release();
    m_regenerating.clear();
}

// ---------------------------------------------------------------- items

CItem* CWorldServer::CreateItemByName(const std::string& name) {
    CItemManager* items = GetItemManager();
    return items ? items->CreateItem(name) : nullptr;
}

CItem* CWorldServer::CreateItemCopy(const CItem& item) {
    CItemManager* items = GetItemManager();
    if (!items) return nullptr;
    CItem* copy = CloneItem(*items, GetSpellManager(), item);
    if (!copy) return nullptr;
    copy->SetRefillValue(item.GetRefillValue());
    // Only a copy below its maximum is enlisted to regenerate: 4 of 10 is, 10 of 10 is not. The
    // refill value must therefore be copied over before this test.
    if (copy->GetRefillMaximum() > copy->GetRefillValue()) AddRegeneratingItem(*copy);
    return copy;
}

void CWorldServer::SetItemOrigin(CItem& item, const CItem& source) { item.SetOriginKey(source.GetKey()); }

void CWorldServer::AddRegeneratingItem(CItem& item) {
    // An item is listed once at most, which keeps its references matched with the single Release
    // in ClearLootChests.
    if (std::find(m_regenerating.begin(), m_regenerating.end(), &item) != m_regenerating.end()) return;
    item.AddRef();
    m_regenerating.push_back(&item);
}

CItem* CWorldServer::FindItem(int32_t key) {
    CItemManager* items = GetItemManager();
    return items ? dynamic_cast<CItem*>(items->FindInstance(key)) : nullptr;
}

bool CWorldServer::GetItemLock(const CItem& item, CLockRecord& out) {
    const CItemUseAction action = item.GetUseAction();
    out.mask = action.kind;
    out.keyId = action.value;
    out.level = action.extra;
    return true;
}

void CWorldServer::NoteChangedItem(CItem& item) {
    for (CPlayer* player : m_players)
        for (CUnit* unit : player->GetUnits()) {
            std::vector<CItem*> carried;
            unit->CollectItems(carried);
            if (std::find(carried.begin(), carried.end(), &item) != carried.end()) {
                player->NoteChangedItem(&item);
                // Leaves only the loop over this player's units, so the item is noted once per
                // player and the remaining players are still searched.
                break;
            }
        }
}

// An item in the world can be a copy of one in the party's inventory, tied to it by the origin
// key. When a party member uses it up, both counts fall by one: 5 and 5 become 4 and 4. With
// origin key -1 only the item itself is reduced.
void CWorldServer::ConsumeItem(CUnit& unit, CItem& item) {
    if (auto* player = dynamic_cast<CPlayer*>(unit.GetPlayer());
        player && item.GetOriginKey() != -1 && player->GetParty().FindMember(unit.GetKey())) {
        CItemManager* partyItems = player->GetParty().GetItemManager();
        if (auto* own = partyItems ? dynamic_cast<CItem*>(partyItems->FindInstance(item.GetOriginKey())) : nullptr)
            own->SetCount(own->GetCount() - 1);
    }
    item.SetCount(item.GetCount() - 1);
}
