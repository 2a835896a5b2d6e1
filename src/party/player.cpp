/*
 * Keeps a player's units, handed objects, pending items and party in step with each other and with
 * the link to the other side. What comes in gains a reference, which is given back when it leaves.
 * Many steps also notify the link end, which may be absent. The changed items are bare keys into
 * the party's item manager, so they are cleared whenever the party is replaced or reset. Reset
 * serves construction, Create, Destroy and destruction alike.
 */
#include "party/player.h"

#include <algorithm>
#include <cmath>

#include "core/errors.h"
#include "core/memory_stream.h"
#include "core/stream.h"
#include "net/message_channel.h"
#include "party/campaign.h"
#include "rpg/item.h"
#include "rpg/item_manager.h"
#include "party/player_manager.h"
#include "rpg/spell.h"
#include "units/unit.h"
#include "units/unit_specific.h"
#include "world/world.h"

// Reset calls Destroy on the party before creating it again, so the party is created once here
// first.
CPlayer::CPlayer() {
    m_party.Create();
    Reset();
}

CPlayer::~CPlayer() { Reset(); }

int CPlayer::Create() {
    Reset();
    // A player made again by its manager files no party yet.
    m_partyId = 0;
    return 1;
}

void CPlayer::Destroy() { Reset(); }

// Items and units are released while the party and the link end are still in place, so that
// OnObjectsReleased still reaches the end. The party id, the target zone and the view point source
// are left alone; Create zeroes the id itself.
void CPlayer::Reset() {
    m_changedItems.clear();
    ReleasePendingItems();
    ReleaseObjects();
    m_party.Destroy();
    m_party.Create();
    m_pendingUpdates = 0;
    m_number = -1;
    m_godMode = 0;
    if (m_channel) {
        m_channel->Close();
        m_channel->Release();
        m_channel = nullptr;
    }
    SetLinkEnd(nullptr);
    m_gtimeTick = -1;
    m_screen = 0;
    m_previousScreen = 0;
}

// ---- connection ----------------------------------------------------------------

void CPlayer::SetLinkEnd(CPlayerLink* end) {
    // Going on with the end already installed would make this player its owner and then clear that
    // owner again.
    if (end == m_linkEnd) return;
    if (end) {
        end->AddRef();
        end->SetOwner(this);
    }
    // The back pointer goes before the reference, so an end kept alive by someone else no longer
    // points at this player.
    if (m_linkEnd) {
        m_linkEnd->SetOwner(nullptr);
        m_linkEnd->Release();
    }
    m_linkEnd = end;
}

// The link end is told while the channel is installed and the objects are still held. The objects
// then go before the channel closes, so the OnObjectsReleased call also comes with the channel in
// place. Without a channel just the objects are released.
void CPlayer::ReleaseLink() {
    if (m_channel && m_linkEnd) m_linkEnd->OnChannelClosing();
    ReleaseObjects();
    if (m_channel) {
        m_channel->Close();
        m_channel->Release();
        m_channel = nullptr;
    }
}

void CPlayer::SetLink(CMessageChannel* channel) {
    // The new channel is held first, so that a channel installed again
    // survives its own release.
    if (channel) channel->AddRef();
    ReleaseLink();
    m_channel = channel;
    // Told after the assignment, so GetChannel already gives the new channel; a null channel is
    // announced too.
    if (m_linkEnd) m_linkEnd->OnChannelSet();
}

// ---- units -----------------------------------------------------------------------

void CPlayer::AddUnit(CUnit* unit) {
    // Adding a unit again takes no second reference, so a single RemoveUnit balances repeated
    // calls.
    if (!unit || m_units.contains(unit->GetKey())) return;
    unit->AddRef();
    m_units.emplace(unit->GetKey(), unit);
    if (m_linkEnd) m_linkEnd->OnUnitsChanged(unit);
}

void CPlayer::RemoveUnit(CUnit* unit) {
    if (!unit) return;
    const auto found = m_units.find(unit->GetKey());
    if (found == m_units.end()) return;
    CUnit* held = found->second;
    m_units.erase(found);
    held->Release();
    if (m_linkEnd) m_linkEnd->OnUnitsChanged(held);
}

// A snapshot whose pointers carry no references of their own. Walking it instead of the map lets
// units leave during the walk, as they do in ReleaseTamedUnits.
std::vector<CUnit*> CPlayer::GetUnits() {
    std::vector<CUnit*> units;
    units.reserve(m_units.size());
    for (const auto& [key, unit] : m_units) units.push_back(unit);
    return units;
}

void CPlayer::NotifyWeaponBroken(int32_t unitId, int32_t slot) {
    if (m_linkEnd) m_linkEnd->OnWeaponBroken(unitId, slot);
}

CItem* CPlayer::GetMemberItem(int32_t unitId, EUnitItemGroup group, int32_t slot) {
    const CPartyMember* member = m_party.FindMember(unitId);
    // A negative slot must be refused here, because the cast to size_t below would turn -1 into a
    // huge index.
    if (!member || slot < 0) return nullptr;
    const std::vector<CItem*>* list = nullptr;
    switch (group) {
    case EUnitItemGroup::kWeapon: list = &member->weapons; break;
    case EUnitItemGroup::kQuickItem: list = &member->quickItems; break;
    case EUnitItemGroup::kSpell: list = &member->spells; break;
    case EUnitItemGroup::kArmour: list = &member->armor; break;
    }
    if (!list || static_cast<size_t>(slot) >= list->size()) return nullptr;
    CItem* item = (*list)[static_cast<size_t>(slot)];
    // A used-up quick item still occupies its slot but is reported as none; the other groups are
    // not tested for a count.
    if (item && group == EUnitItemGroup::kQuickItem && item->GetCount() <= 0) return nullptr;
    return item;
}

namespace {

bool ListsItem(const std::vector<CItem*>& list, const CItem* record) {
    return record && std::find(list.begin(), list.end(), record) != list.end();
}

} // namespace

CItem* CPlayer::FindOwnRecord(const CItem& item) {
    // Keys count only within one item manager: a unit's item in the world is
    // a copy that names the party item it came from.
    CItemManager* items = m_party.GetItemManager();
    if (!items) return nullptr;
    // The const is cast away because callers such as NoteItemCharges write to the record.
    if (item.GetManager() == items) return const_cast<CItem*>(&item);
    // A negative origin key means that no party item stands behind this one.
    if (item.GetOriginKey() < 0) return nullptr;
    return dynamic_cast<CItem*>(items->FindInstance(item.GetOriginKey()));
}

// The lists hold the party's own records and are searched by pointer, so a world copy must first
// be turned into its record. For a unit outside the party the inventory alone decides.
bool CPlayer::HoldsItem(int32_t unitId, const CItem& item) {
    const CItem* record = FindOwnRecord(item);
    if (!record) return false;
    if (const CPartyMember* member = m_party.FindMember(unitId)) {
        for (const auto* list : {&member->weapons, &member->quickItems, &member->armor, &member->spells})
            if (ListsItem(*list, record)) return true;
    }
    return ListsItem(m_party.Inventory(), record);
}

void CPlayer::NoteItemCharges(const CItem& item, float charges) {
    CItem* record = FindOwnRecord(item);
    if (!record) return;
    record->SetRefillValue(charges);
    NoteChangedItem(record);
}

// Compares keys, not pointers; an empty party has no current unit.
bool CPlayer::IsCurrentUnit(const CGameObject* unit) const {
    const auto& members = m_party.Members();
    return !members.empty() && unit && unit->GetKey() == members.front().unitId;
}

void CPlayer::ReleaseTamedUnits() {
    for (CUnit* unit : GetUnits()) {
        CUnitSpecific* part = unit->GetUnitSpecific();
        if (part && part->GetTameStage() != 0) unit->SetPlayer(nullptr);
    }
}

// ---- objects handed over --------------------------------------------------------

void CPlayer::AddObject(const std::vector<CGameObject*>& objects, int32_t flag) {
    // The link end gets the list as given, before null entries are skipped and references are
    // taken.
    if (m_linkEnd) m_linkEnd->OnObjectsGiven(objects, flag);
    for (CGameObject* object : objects) {
        // Nulls stay out of the list because RemoveObject and HasQuestItem use its entries
        // unchecked.
        if (!object) continue;
        object->AddRef();
        m_objects.push_back(object);
    }
}

// Like AddObject for a single object, but the link end is not told.
void CPlayer::RestoreObject(CGameObject* object) {
    if (!object) return;
    object->AddRef();
    m_objects.push_back(object);
}

void CPlayer::TakeBackObjects() {
    // Told first, while GetObjects still lists what is being taken back.
    if (m_linkEnd) m_linkEnd->OnObjectsTakenBack();
    ReleasePendingItems();
    std::vector<CGameObject*> objects;
    // Emptying the member before the releases means that code run by a release never meets a
    // half-released list.
    objects.swap(m_objects);
    for (CGameObject* object : objects) object->Release();
}

int CPlayer::RemoveObject(int32_t key) {
    const auto found =
        std::find_if(m_objects.begin(), m_objects.end(), [key](const CGameObject* o) { return o->GetKey() == key; });
    if (found == m_objects.end()) return 0;
    CGameObject* object = *found;
    // The object is still listed and referenced while the link end handles its removal.
    if (m_linkEnd) m_linkEnd->OnHandedObjectRemoved(object);
    m_objects.erase(found);
    // The pending list has a reference of its own, so it must let go separately.
    DropPendingItem(key);
    object->Release();
    return 1;
}

namespace {

bool IsQuestItemWithValue(const CGameObject* object, int32_t questKey) {
    const auto* quest = dynamic_cast<const CItemQuest*>(object);
    return quest && quest->GetQuestValue() == questKey;
}

} // namespace

int CPlayer::RemoveObjectByKey(int32_t questKey) {
    for (CGameObject* object : m_objects) {
        // RemoveObject erases from the vector being walked, so the loop must end at once; just the
        // first match is removed.
        if (object->GetTypeCode() == kQuestItemKind && IsQuestItemWithValue(object, questKey))
            return RemoveObject(object->GetKey());
    }
    return 0;
}

int CPlayer::HasQuestItem(int32_t questKey) const {
    for (const CGameObject* object : m_objects) {
        if (object->GetTypeCode() == kQuestItemKind && IsQuestItemWithValue(object, questKey)) return 1;
    }
    for (const auto& [key, unit] : m_units) {
        // Backpack items are tested by class and value alone, without the kind check used for
        // handed objects; the cast also turns a null entry away.
        for (const CItem* item : unit->GetBackpack())
            if (IsQuestItemWithValue(item, questKey)) return 1;
    }
    return 0;
}

void CPlayer::ClearSet(ObjectSet& set) {
    ObjectSet held;
    held.swap(set);
    for (auto& [key, object] : held)
        if (object) object->Release();
}

void CPlayer::ReleaseObjects() {
    std::vector<CGameObject*> objects;
    objects.swap(m_objects);
    for (CGameObject* object : objects) object->Release();
    ClearSet(m_objectSetB);
    ClearSet(m_objectSetA);
    while (!m_units.empty()) {
        // The first entry is fetched anew each round, since the unit's departure invalidates
        // iterators to it. Each round must shrink the map, or the loop would not end.
        CUnit* unit = m_units.begin()->second;
        unit->SetPlayer(nullptr);
        // A unit that does not name this player as its own leaves directly.
        if (!m_units.empty() && m_units.begin()->second == unit) RemoveUnit(unit);
    }
    m_changedItems.clear();
    if (m_linkEnd) m_linkEnd->OnObjectsReleased();
}

// Unlike ReleaseObjects, this keeps the units and the handed objects. The value -1 has all bits
// set, so every pending update becomes due.
void CPlayer::ResetKnownObjects() {
    ClearSet(m_objectSetB);
    ClearSet(m_objectSetA);
    if (m_linkEnd) m_linkEnd->OnObjectsReleased();
    m_pendingUpdates = -1;
}

// ---- changed items -----------------------------------------------------------------

void CPlayer::NoteChangedItem(CGameObject* item) {
    if (!item) return;
    const int32_t key = item->GetKey();
    // A key is listed once however often its item changes, but the link end is told each time.
    if (std::find(m_changedItems.begin(), m_changedItems.end(), key) == m_changedItems.end())
        m_changedItems.push_back(key);
    if (m_linkEnd) m_linkEnd->OnItemChanged(item);
}

void CPlayer::PurgeChangedItems() {
    CItemManager* items = m_party.GetItemManager();
    std::erase_if(m_changedItems, [items](int32_t key) {
        // Without an item manager no key can be resolved, so all of them are dropped.
        CGameObject* item = items ? items->FindInstance(key) : nullptr;
        return !item || item->Segment() == 0;
    });
    if (m_linkEnd) m_linkEnd->OnChangedItemsPurged();
}

// ---- pending items ---------------------------------------------------------------

void CPlayer::AddPendingItem(CItem* item) {
    if (!item) return;
    item->AddRef();
    m_pendingItems.push_back(item);
}

// The references travel with the pointers: the caller must release each item, as
// ReleasePendingItems does.
std::vector<CItem*> CPlayer::TakePendingItems() {
    std::vector<CItem*> items;
    items.swap(m_pendingItems);
    return items;
}

void CPlayer::ReleasePendingItems() {
    for (CItem* item : TakePendingItems()) item->Release();
}

void CPlayer::DropPendingItem(int32_t key) {
    const auto found = std::find_if(m_pendingItems.begin(), m_pendingItems.end(),
                                    [key](const CItem* item) { return item->GetKey() == key; });
    if (found == m_pendingItems.end()) return;
    CItem* item = *found;
    m_pendingItems.erase(found);
    item->Release();
}

// ---- party and values ------------------------------------------------------------------

void CPlayer::SetParty(const CParty& party) {
    // The keys name items of the old party and could hit unrelated ones in the new party.
    m_changedItems.clear();
    m_party.Assign(party);
}

void CPlayer::SetScreen(int32_t screen) {
    // Setting 3 and then 5 leaves 3 as the previous screen; setting 5 once more makes it 5.
    m_previousScreen = m_screen;
    m_screen = screen;
}

CPlayerManager* CPlayer::GetPlayerManager() const { return dynamic_cast<CPlayerManager*>(GetManager()); }

std::string CPlayer::GetWrongVersionText() {
    const CPlayerManager* manager = GetPlayerManager();
    CGameObject* owner = manager ? manager->GetAttachedWorld() : nullptr;
    const CWorld* world = owner ? owner->AsWorld() : nullptr;
    return world ? world->GetServerMessage("SrvErrMsg", "WrongClientVersion") : std::string();
}

void CPlayer::GetViewPoint(float& x, float& y) {
    x = y = 0.0f;
    // The source writes to locals, so one that fills in a value and then reports failure still
    // leaves the origin.
    float sx = 0.0f, sy = 0.0f;
    if (m_viewPoint && m_viewPoint(sx, sy)) {
        x = sx;
        y = sy;
    }
}

// A key that ChangeKey refuses leaves the player filed under the old one.
void CPlayer::OnLoggedIn(int32_t playerKey) {
    if (CPlayerManager* manager = GetPlayerManager()) manager->ChangeKey(this, playerKey);
}

bool CPlayer::TakePartyForLogin(int32_t campaignKey) {
    CCampaign& campaign = GetCampaign();
    const CPlayerManager* manager = GetPlayerManager();
    if (manager && manager->IsPartyTableLogin()) {
        // A party brought with the login was filed under a key of this
        // player's own; without one the login names the key.
        if (m_partyId == 0) m_partyId = static_cast<uint32_t>(campaignKey);
        return campaign.FetchPartyById(m_partyId, m_party);
    }
    // Must come before SetTarget, which reads the zone and entrance from the loaded party.
    campaign.LoadPlayerParty(m_party);
    // A single player's party arrives where the campaign says it goes.
    SetTarget(m_party.GetZoneName(), m_party.GetZoneEntryIndex());
    return true;
}

void CPlayer::WritePartyPacket(CStream& out) {
    out.WriteUInt8(kPartyPacket);
    // The party is built in memory first because the block's length is known only once it is
    // written.
    CMemoryStream form;
    m_party.Write(form, true);
    out.WriteBlock(form);
}

bool CPlayer::ReadParty(CStream& form, bool reset) {
    // Read into a fresh party first: a form that does not read leaves the
    // player's party as it was.
    CParty copy;
    if (!copy.Read(form, reset)) return false;
    if (reset) {
        // A full reset replaces the party and forgets the changed items; the other path below
        // keeps them.
        SetParty(copy);
        return true;
    }
    // The copy is written out again without its variables, and the player's own party reads that
    // form in place.
    CMemoryStream checked;
    copy.Write(checked, false);
    // Writing left the position at the end, so the stream is rewound before reading.
    checked.Seek(0);
    return m_party.Read(checked, false);
}

bool CPlayer::ReadPartyKeepingVariables(CStream& form) {
    // Saved beforehand because a successful read replaces the whole party. A failed one has not
    // touched it, so nothing needs restoring.
    const CGameStateVars kept = m_party.Vars();
    if (!ReadParty(form, true)) return false;
    m_party.Vars() = kept;
    return true;
}

namespace {

// The receiving manager makes its copy by the registration kind (0x3002 a
// spell, 0x3004 .. 0x3009 an item), not by the class number.
void WriteDefinition(CGameObject& object, CStream& out) {
    out.WriteUInt8(1);
    out.WriteInt32(object.GetKey());
    out.WriteInt32(object.GetTypeCode());
    out.WriteInt32(static_cast<int32_t>(object.GetTag()));
    object.Write(out);
}

} // namespace

// Writes two lists, each entry led by a 1 and each list closed by a 0: first the spells the items
// carry, then the objects themselves. One item with a spell gives 1, spell, 0, 1, item, 0. Null
// objects are skipped in both.
void CPlayer::WriteDefinitions(const std::vector<CGameObject*>& objects, CStream& out) {
    for (CGameObject* object : objects)
        if (auto* item = dynamic_cast<CItem*>(object))
            if (CSpell* spell = item->GetSpell()) WriteDefinition(*spell, out);
    out.WriteUInt8(0);
    for (CGameObject* object : objects)
        if (object) WriteDefinition(*object, out);
    out.WriteUInt8(0);
}

int32_t CPlayer::GetItemValue(CGameObject* item) {
    auto* it = dynamic_cast<CItem*>(item);
    // Halves round away from zero, so 2.5 gives 3; a null or non-item object gives 0.
    return it ? static_cast<int32_t>(std::lround(it->GetRefillValue())) : 0;
}

void ReportPacketError(const char* format, int previousId, int currentId) {
    // Masking shows an id of -1 as 255. The finished text is passed on through "%s", so a percent
    // sign in it is not taken for a conversion.
    const std::string text = FormatWithTwoInts(format ? format : "", previousId & 0xFF, currentId & 0xFF);
    ReportFatalError("%s", text.c_str());
}
