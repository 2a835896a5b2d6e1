/*
 * Builds, changes, copies and streams a party: its members with their equipment, an inventory,
 * variables, money and place. The party owns an item manager and a spell manager in which its
 * items live; the inventory and the members' lists hold counted references to those items, so the
 * lists must be emptied before the managers go. Items from elsewhere are cloned, never shared. The
 * stream form carries the managers and their instances first and the lists only as instance keys,
 * so reading has to restore the items before it can resolve a list. Assigning a party and writing
 * a single item as a record both go through this stream form.
 */
#include "party/party.h"

#include <algorithm>
#include <cctype>

#include "core/errors.h"
#include "core/instance_iterator.h"
#include "core/memory_stream.h"
#include "core/random.h"
#include "core/stream.h"
#include "core/tag_archive.h"
#include "rpg/item.h"
#include "rpg/item_constructor.h"
#include "rpg/spell.h"
#include "rpg/spell_constructor.h"
#include "world/zone_list.h"
#include "rpg/unit_database.h"
#include "world/map_object_manager.h"

namespace {

// The newest member form has each of these from the stream version given.
constexpr int32_t kModesVersion = 81;
// The versions are inclusive lower bounds. A stream of version 95, for example, carries the mode
// fields and the leader id, but neither the behaviour mode nor the base prototype.
constexpr int32_t kLeaderVersion = 91;
constexpr int32_t kBehaviourVersion = 97;
constexpr int32_t kBasePrototypeVersion = 107;

// Lists may hold null entries, which ReadKeys leaves for keys it cannot resolve, so each entry is
// tested.
void ReleaseAll(std::vector<CItem*>& items) {
    for (CItem* item : items)
        if (item) item->Release();
    items.clear();
}

// Searches by address, not by equality: the caller has to pass the pointer held in the list. An
// equal item from elsewhere removes nothing.
void RemoveListed(std::vector<CItem*>& items, const CItem* item) {
    if (!item) return;
    const auto found = std::find(items.begin(), items.end(), item);
    if (found == items.end()) return;
    (*found)->Release();
    items.erase(found);
}

// A copy of the item in its own item manager, given the spell manager of that
// manager's owner, with one reference.
CItem* StoreCopy(std::vector<CItem*>& items, const CItem* item) {
    if (!item) return nullptr;
    auto* manager = dynamic_cast<CItemManager*>(item->GetManager());
    CItem* copy = item->Clone(manager ? manager->GetOwnerSpellManager() : nullptr);
    if (!copy) return nullptr;
    // This reference belongs to the list. The returned pointer is borrowed and stays good only
    // while the list or someone else holds the item.
    copy->AddRef();
    items.push_back(copy);
    return copy;
}

// Hands an item nobody holds back to its manager.
void GiveBack(CItem* item) {
    // A fresh item has a count of 0, so a plain Release would have nothing to take back. Going up
    // to 1 and down again makes it an ordinary last release. An item with references is left
    // alone.
    if (!item || item->GetRefCount() != 0) return;
    item->AddRef();
    item->Release();
}

// True for an empty name and for "none" in any mix of cases; a name of another length is decided
// without the loop.
bool IsNoneName(const std::string& name) {
    if (name.size() != 4) return name.empty();
    std::string lower(name);
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, which plain char can produce.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == "none";
}

// Always answers false, so a reader can mark the stream bad and leave in one statement.
bool Refuse(CStream& stream) {
    stream.SetGood(false);
    return false;
}

bool ReadText(CStream& stream, std::string& text) {
    if (stream.ReadSz(text, CParty::kMaxTextLength)) return true;
    return Refuse(stream);
}

// A count of entries of at least entryBytes bytes each, refused above limit
// and above what the rest of the stream can hold.
bool ReadCount(CStream& stream, int32_t limit, int32_t entryBytes, int32_t& count) {
    count = stream.ReadInt32();
    // Dividing the remaining size avoids the overflow a multiplication could give. With 40 bytes
    // left and entries of 4 bytes, a count of 10 passes and 11 is refused, before anything is
    // allocated for it.
    if (!stream.IsGood() || count < 0 || count > limit || count > stream.GetRemaining() / entryBytes)
        return Refuse(stream);
    return true;
}

// The count that starts the next bytes, without consuming it.
bool PeekCountWithin(CStream& stream, int32_t limit) {
    const int32_t at = stream.GetPosition();
    const int32_t count = stream.ReadInt32();
    const bool good = stream.IsGood();
    // The position is restored because the manager that reads next consumes the count itself; this
    // is only a check ahead of it.
    stream.Seek(at);
    if (!good || count < 0 || count > limit) return Refuse(stream);
    return true;
}

void WriteKeys(CStream& stream, const std::vector<CItem*>& items) {
    stream.WriteInt32(static_cast<int32_t>(items.size()));
    // An empty entry is written as -1, so the list keeps its length and order.
    for (const CItem* item : items) stream.WriteInt32(item ? item->GetKey() : -1);
}

// Keys resolved in the item manager; an unknown key or -1 leaves an empty entry.
bool ReadKeys(CStream& stream, CItemManager& manager, int32_t limit, std::vector<CItem*>& items) {
    // The manager must already hold its instances, otherwise every key comes out as an empty
    // entry. On failure the references taken so far remain in the list for its owner to release.
    int32_t count = 0;
    if (!ReadCount(stream, limit, 4, count)) return false;
    items.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const int32_t key = stream.ReadInt32();
        auto* item = key == -1 ? nullptr : dynamic_cast<CItem*>(manager.FindInstance(key));
        // Each occurrence takes its own reference, so a key listed twice is counted twice.
        if (item) item->AddRef();
        items.push_back(item);
    }
    return stream.IsGood();
}

// The pointer is taken by reference and set to null, which lets Destroy run a second time, as it
// does when a party is destroyed explicitly and then by its destructor.
template <class T>
void DeleteOwned(T*& object) {
    if (!object) return;
    // The party is the only owner: the object goes whatever its count.
    object->SetRefCount(0);
    delete object;
    object = nullptr;
}

} // namespace

// ---- member ---------------------------------------------------------------

CPartyMember::~CPartyMember() { ClearEquipment(); }

// Starts from default fields and empty lists, so the assignment finds nothing to release.
CPartyMember::CPartyMember(CPartyMember&& other) noexcept { *this = std::move(other); }

CPartyMember& CPartyMember::operator=(CPartyMember&& other) noexcept {
    if (this == &other) return *this;
    // The references held so far are given up first; the moves below take over the other member's
    // references without changing any count.
    ClearEquipment();
    displayName = std::move(other.displayName);
    name = std::move(other.name);
    modelName = std::move(other.modelName);
    look1 = std::move(other.look1);
    look2 = std::move(other.look2);
    prototype = std::move(other.prototype);
    basePrototype = std::move(other.basePrototype);
    unitId = other.unitId;
    stats = other.stats;
    scale = other.scale;
    weapons = std::move(other.weapons);
    quickItems = std::move(other.quickItems);
    armor = std::move(other.armor);
    spells = std::move(other.spells);
    // A moved-from vector is only guaranteed to be valid, not empty. Clearing it makes sure the
    // other member's destructor does not release items that now belong here.
    other.weapons.clear();
    other.quickItems.clear();
    other.armor.clear();
    other.spells.clear();
    unitMode = other.unitMode;
    currentWeapon = other.currentWeapon;
    panelFlag = other.panelFlag;
    leaderId = other.leaderId;
    behaviourMode = other.behaviourMode;
    return *this;
}

// The four Add methods clone within the item's own manager and never keep the argument itself. The
// Remove methods below need the pointer these return.
CItem* CPartyMember::AddWeapon(const CItem* item) { return StoreCopy(weapons, item); }
CItem* CPartyMember::AddQuickItem(const CItem* item) { return StoreCopy(quickItems, item); }
CItem* CPartyMember::AddArmor(const CItem* item) { return StoreCopy(armor, item); }
CItem* CPartyMember::AddSpell(const CItem* item) { return StoreCopy(spells, item); }

void CPartyMember::RemoveWeapon(const CItem* item) { RemoveListed(weapons, item); }
void CPartyMember::RemoveQuickItem(const CItem* item) { RemoveListed(quickItems, item); }
void CPartyMember::RemoveArmor(const CItem* item) { RemoveListed(armor, item); }
void CPartyMember::RemoveSpell(const CItem* item) { RemoveListed(spells, item); }

void CPartyMember::ClearEquipment() {
    ReleaseAll(weapons);
    ReleaseAll(quickItems);
    ReleaseAll(armor);
    ReleaseAll(spells);
}

// Clones into the given party's managers, unlike the Add methods, so equipment can pass from one
// party to another. The source must be a different member, because this one's lists are emptied
// first.
void CPartyMember::CopyEquipment(const CPartyMember& source, CParty& party) {
    ClearEquipment();
    const auto copyList = [&party](const std::vector<CItem*>& from, std::vector<CItem*>& to) {
        for (const CItem* item : from) {
            CItem* copy = item ? party.CloneItem(*item) : nullptr;
            // Empty entries and items that could not be cloned are dropped, so the copied list may
            // be shorter than its source.
            if (!copy) continue;
            copy->SetCount(item->GetCount());
            copy->AddRef();
            to.push_back(copy);
        }
    };
    copyList(source.weapons, weapons);
    copyList(source.quickItems, quickItems);
    copyList(source.armor, armor);
    copyList(source.spells, spells);
}

// Covers the member's own four lists; the inventory shared by the party is not included.
float CPartyMember::GetEncumbrance() const {
    float total = 0.0f;
    for (const auto* list : {&weapons, &quickItems, &spells, &armor}) {
        for (const CItem* item : *list)
            if (item) total += item->GetWeight();
    }
    return total;
}

// The order of these writes is the format, and Read follows it field by field. The newest form is
// always written, with all the fields that depend on the version.
void CPartyMember::Write(CStream& stream) const {
    stream.WriteSz(displayName);
    stream.WriteSz(modelName);
    stream.WriteSz(look1);
    stream.WriteSz(look2);
    stream.WriteSz(prototype);
    stream.WriteInt32(unitId);
    stats.Write(stream);
    for (float value : scale) stream.WriteFloat(value);
    // Just the keys are stored here. The items themselves are written by the party, ahead of its
    // members, with the managers' instances.
    WriteKeys(stream, weapons);
    WriteKeys(stream, quickItems);
    WriteKeys(stream, armor);
    WriteKeys(stream, spells);
    stream.WriteSz(name);
    stream.WriteInt32(unitMode);
    stream.WriteInt32(currentWeapon);
    stream.WriteUInt8(panelFlag);
    stream.WriteInt32(leaderId);
    stream.WriteInt32(behaviourMode);
    stream.WriteSz(basePrototype);
}

bool CPartyMember::Read(CStream& stream, CParty& party) {
    ClearEquipment();
    // Older streams lack these fields, so they get their defaults before anything is read and keep
    // them when the version is too low.
    unitMode = kDefaultUnitMode;
    currentWeapon = 0;
    panelFlag = 0;
    leaderId = -1;
    behaviourMode = kDefaultBehaviourMode;
    CItemManager* manager = party.GetItemManager();
    if (!manager) return Refuse(stream);

    const int32_t version = stream.GetVersion();
    if (!ReadText(stream, displayName) || !ReadText(stream, modelName) || !ReadText(stream, look1) ||
        !ReadText(stream, look2) || !ReadText(stream, prototype))
        return false;
    // Before version 107 the stream has no base prototype, and the current one stands in. A newer
    // stream overwrites it below.
    basePrototype = prototype;
    unitId = stream.ReadInt32();
    if (!stats.Read(stream)) return false;
    for (float& value : scale) value = stream.ReadFloat();
    if (!ReadKeys(stream, *manager, CParty::kMaxEquipment, weapons) ||
        !ReadKeys(stream, *manager, CParty::kMaxEquipment, quickItems) ||
        !ReadKeys(stream, *manager, CParty::kMaxEquipment, armor) ||
        !ReadKeys(stream, *manager, CParty::kMaxEquipment, spells) || !ReadText(stream, name))
        return false;
    if (version >= kModesVersion) {
        unitMode = stream.ReadInt32();
        currentWeapon = stream.ReadInt32();
        panelFlag = stream.ReadUInt8();
    }
    if (version >= kLeaderVersion) leaderId = stream.ReadInt32();
    if (version >= kBehaviourVersion) behaviourMode = stream.ReadInt32();
    if (version >= kBasePrototypeVersion && !ReadText(stream, basePrototype)) return false;
    // The plain numbers above are read without a check of their own; a stream that ran short among
    // them is caught here.
    return stream.IsGood();
}

// ---- party base -------------------------------------------------------------

CItem* CPartyBase::CloneItem(const CItem& item) {
    CItemManager* items = GetItemManager();
    // The leading :: picks the free function; without it the method would name itself. The clone
    // has no list reference yet, so the caller adds one when keeping it.
    return items ? ::CloneItem(*items, GetSpellManager(), item) : nullptr;
}

// ---- party: life cycle ------------------------------------------------------

CParty::CParty(const CParty& other) : CPartyBase() { Assign(other); }

CParty::~CParty() {
    // The spell manager is left detached because Destroy deletes it right afterwards. A party
    // without managers skips this step.
    if (HasManagers()) Reset(true, true);
    Destroy();
}

int CParty::Create() {
    CPartyBase::Create();
    // The four objects are made and deleted together, so testing the item manager stands for all
    // of them. A second Create keeps them and just empties the party.
    if (!m_itemManager) {
        m_itemManager = new CItemManager;
        m_itemManager->AddRef();
        m_itemManager->Attach(this);
        m_spellManager = new CSpellManager;
        m_spellManager->AddRef();
        m_spellManager->Attach(this);
        m_itemConstructor = new CItemConstructor;
        m_itemConstructor->AddRef();
        m_itemConstructor->Create();
        m_spellConstructor = new CSpellConstructor;
        m_spellConstructor->AddRef();
        m_spellConstructor->Create();
    }
    Reset(true, false);
    return 1;
}

// The lists go first, since their items live in the managers deleted at the end. Afterwards all
// four pointers are null and the party can be used again through EnsureManagers.
void CParty::Destroy() {
    m_members.clear();
    ClearInventory();
    if (m_spellManager) {
        // Spells let go of what they hold before the managers go.
        CInstanceIterator walk;
        for (CGameObject* spell = walk.First(m_spellManager); spell; spell = walk.Next()) spell->Clear();
    }
    DeleteOwned(m_itemConstructor);
    DeleteOwned(m_spellConstructor);
    DeleteOwned(m_itemManager);
    DeleteOwned(m_spellManager);
}

// Create also empties the party, so on a party without managers any zone name or variables set
// earlier are lost at this point.
void CParty::EnsureManagers() {
    if (!m_itemManager) Create();
}

void CParty::Reset(bool clearVars, bool leaveSpellsDetached) {
    // Members first: their items go before the managers are emptied.
    m_members.clear();
    ClearInventory();
    if (m_itemManager) m_itemManager->DestroyAll();
    if (m_spellManager) {
        m_spellManager->Destroy();
        // The manager is attached again after Destroy so that it serves this party for what comes
        // next.
        if (!leaveSpellsDetached) m_spellManager->Attach(this);
    }
    // Read passes false when the stream carries no variables, and the ones already present then
    // survive.
    if (clearVars) m_vars.Clear();
    m_zoneName.clear();
    m_zoneEntryIndex = 0;
    m_money = 0;
}

void CParty::Assign(const CParty& source) {
    if (&source == this) return;
    // Needed before Reset, which does not create managers that are missing.
    EnsureManagers();
    Reset(true, false);
    // A copy in memory hides nothing: it takes no mask from the game's
    // random numbers, so copying a party never changes what the game draws.
    CMemoryStream stream;
    // With mask 0 the money is written as it is, and the reader's exclusive or with 0 gives it
    // back.
    source.WriteMasked(stream, true, 0);
    stream.Seek(0);
    Read(stream, true);
}

// ---- members ----------------------------------------------------------------

void CParty::AddNamedItem(std::vector<CItem*>& list, const std::string& text) {
    // The manager's item is only a pattern: the list gets a clone with a reference, and the
    // pattern, which nobody holds, is handed back. If nothing could be made, both helpers ignore
    // the null.
    CItem* made = m_itemManager->CreateItem(text);
    StoreCopy(list, made);
    GiveBack(made);
}

void CParty::AddSpellItem(std::vector<CItem*>& list, const std::string& spellName) {
    CItem* made = m_itemManager->CreateSpellItem(spellName, m_spellManager);
    StoreCopy(list, made);
    GiveBack(made);
}

CPartyMember* CParty::AddMember(const std::string& name, const std::string& prototypeName,
                                const std::string& displayName) {
    EnsureManagers();
    const CUnitDatabase& units = GetUnitDatabase();
    const CUnitPrototype* prototype = units.FindPrototype(prototypeName);
    if (!prototype) {
        // Reported before a member is added, so an unknown prototype leaves the member list as it
        // was.
        ReportFatalError("Can't find prototype \"%s\".\n", prototypeName.c_str());
        return nullptr;
    }
    CPartyMember& member = m_members.emplace_back();
    member.name = name;
    // A member without a name gets the id -1, so all nameless members share it and FindMember(-1)
    // finds the first of them.
    member.unitId = name.empty() ? -1 : MakeNameId(name);
    member.prototype = prototypeName;
    member.displayName = displayName;

    const CUnitModel* model = units.GetPrototypeModel(*prototype);
    member.modelName = model ? model->name : std::string();
    CMapObjectManager::FillHeroStats(&member.stats, prototypeName);
    member.scale = {prototype->scaleX, prototype->scaleY, prototype->scaleZ};
    for (const std::string& armour : prototype->armour) AddNamedItem(member.armor, armour);
    for (const std::string* weapon : {&prototype->firstWeapon, &prototype->secondWeapon}) {
        // A prototype may leave a weapon slot empty or call it "none"; neither makes an item.
        if (!IsNoneName(*weapon)) AddNamedItem(member.weapons, *weapon);
    }
    for (const std::string& spell : prototype->spells) AddSpellItem(member.spells, spell);
    member.basePrototype = member.prototype;
    return &member;
}

CPartyMember* CParty::FindMember(int32_t unitId) {
    for (CPartyMember& member : m_members)
        if (member.unitId == unitId) return &member;
    return nullptr;
}

const CPartyMember* CParty::FindMember(int32_t unitId) const {
    // The cast is harmless because the other overload only searches; the result becomes constant
    // again on return.
    return const_cast<CParty*>(this)->FindMember(unitId);
}

int CParty::RemoveMember(int32_t unitId) {
    const auto found =
        std::find_if(m_members.begin(), m_members.end(), [unitId](const CPartyMember& m) { return m.unitId == unitId; });
    if (found == m_members.end()) return 0;
    // The erased member's equipment references are released with it.
    m_members.erase(found);
    return 1;
}

int CParty::ApplyStartingKit(CPartyMember& member) {
    EnsureManagers();
    // Spells and weapons are replaced by the kit's, quick items are added to those already
    // carried, and armour is left alone.
    ReleaseAll(member.spells);
    ReleaseAll(member.weapons);
    // The starting kit of a prototype is the hero record of the same name:
    // its lists 9, 10 and 11 name the spells, quick items and weapons, value
    // 13 is the money and its starting experience the experience.
    const CHeroRecord* kit = GetUnitDatabase().FindHeroRecord(member.prototype);
    if (!kit) return 0;
    for (const std::string& spell : kit->kept9) AddSpellItem(member.spells, spell);
    for (const std::string& quick : kit->kept10) AddNamedItem(member.quickItems, quick);
    for (const std::string& weapon : kit->kept11) AddNamedItem(member.weapons, weapon);
    // The sum is made unsigned because it wraps there, while signed overflow is undefined:
    // 2147483647 plus 1 gives -2147483648. The money goes to the party, not to the member.
    m_money = static_cast<int32_t>(static_cast<uint32_t>(m_money) + static_cast<uint32_t>(kit->kept13));
    member.stats.AddRawExperience(kit->experience);
    member.basePrototype = member.prototype;
    return 1;
}

// ---- inventory ----------------------------------------------------------------

CItem* CParty::AddItem(const CItem* item, bool useItemCount, bool stack) {
    if (!item) return nullptr;
    EnsureManagers();
    // This amount decides both paths. If the inventory has an equal entry with count 3 and the
    // item has count 2, stacking gives 5 with useItemCount and 4 without.
    const int32_t amount = useItemCount ? item->GetCount() : 1;
    if (stack) {
        for (CItem* entry : m_inventory) {
            if (entry && entry->IsEqual(*item)) {
                entry->SetCount(entry->GetCount() + amount);
                return entry;
            }
        }
    }
    // The clone lives in this party's managers, so the argument may come from another party and is
    // not kept. Its count is set explicitly below.
    CItem* copy = CloneItem(*item);
    if (!copy) return nullptr;
    copy->SetCount(amount);
    copy->AddRef();
    m_inventory.push_back(copy);
    return copy;
}

// The answer is the entry when part of the stack remains, and null when it is gone or was never in
// the inventory. The item is matched by address.
CItem* CParty::RemoveItem(const CItem* item, bool all) {
    if (!item) return nullptr;
    const auto found = std::find(m_inventory.begin(), m_inventory.end(), item);
    if (found == m_inventory.end()) return nullptr;
    CItem* entry = *found;
    // A stack of 3 becomes 2 and stays. A stack of 1, or any stack with all set, falls through and
    // leaves the inventory.
    if (entry->GetCount() > 1 && !all) {
        entry->SetCount(entry->GetCount() - 1);
        return entry;
    }
    m_inventory.erase(found);
    entry->Release();
    return nullptr;
}

namespace {

// The summed count of the inventory's items equal to item (each at least 1).
int64_t CountOfEqual(const std::vector<CItem*>& inventory, const CItem& item) {
    // A 64-bit sum, because several entries can each hold a count near the 32-bit limit.
    int64_t count = 0;
    for (const CItem* entry : inventory)
        if (entry && entry->IsEqual(item)) count += std::max<int32_t>(entry->GetCount(), 1);
    return count;
}

} // namespace

// Compares totals, not single entries: two offered stacks of 2 equal items need 4 in the
// inventory, however they are split there. An empty offer is always held.
bool CParty::HoldsItems(const CParty& offered) const {
    for (const CItem* item : offered.m_inventory)
        if (item && CountOfEqual(offered.m_inventory, *item) > CountOfEqual(m_inventory, *item)) return false;
    return true;
}

// A record is the stream form of a temporary party that holds just this item with its full count,
// without variables. The money mask is random, so two records of the same item can differ in their
// bytes.
std::vector<uint8_t> CParty::WriteItemRecord(const CItem& item) {
    CParty one;
    one.Create();
    one.AddItem(&item, true, false);
    CMemoryStream stream;
    one.Write(stream, false);
    const uint8_t* data = stream.GetData();
    // The bytes are copied out, since the stream's buffer ends with the stream.
    std::vector<uint8_t> bytes(data, data + stream.GetSize());
    one.Destroy();
    return bytes;
}

bool CParty::ReadItemRecord(const std::vector<uint8_t>& bytes, CParty& into) {
    CParty one;
    one.Create();
    CMemoryStream stream;
    stream.Assign(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.Seek(0);
    // A record has to read well and give exactly one inventory entry and no member. Until that is
    // known the target party is untouched.
    const bool read = one.Read(stream, false) && one.Inventory().size() == 1 && one.Members().empty();
    // AddItem clones into the target's managers, so the temporary party can be destroyed right
    // after. Equal items already there are stacked.
    if (read) into.AddItem(one.Inventory().front(), true, true);
    one.Destroy();
    return read;
}

void CParty::RemoveQuestItems() {
    // Goes from the end, because RemoveItem erases the entry and shifts those behind it, which
    // have been visited already. The test before the decrement also ends the loop correctly for an
    // unsigned index and an empty inventory.
    for (size_t i = m_inventory.size(); i-- > 0;) {
        CItem* item = m_inventory[i];
        if (item && item->GetClassId() == kItemQuestClassId) RemoveItem(item, true);
    }
}

void CParty::ClearInventory() { ReleaseAll(m_inventory); }

// ---- zones ----------------------------------------------------------------------

void CParty::MarkRegionZones(const CZoneList& zones) {
    const SZoneRegion* region = zones.FindRegion(m_zoneName);
    if (!region) return;
    for (int32_t index : region->zones) {
        const SZoneRecord* zone = zones.GetZone(index);
        if (!zone || zone->kind != kZoneGame) continue;
        const std::string variable = "z." + zone->name;
        // Only a variable that reads 0 is raised to 1; another value is kept. For a zone called
        // "gz1g" the variable is "z.gz1g".
        if (m_vars.GetVar(variable) == 0.0f) m_vars.SetVar(variable, 1.0f);
    }
}

// ---- stream form -----------------------------------------------------------------

void CParty::Write(CStream& stream, bool withVars) const { WriteMasked(stream, withVars, GetRandom().Next()); }

void CParty::WriteMasked(CStream& stream, bool withVars, uint32_t mask) const {
    stream.WriteSz(m_zoneName);
    stream.WriteInt32(m_zoneEntryIndex);
    // Both managers are written before the instances of either, and the reader needs the same
    // order.
    if (m_itemManager) {
        m_itemManager->Write(stream);
        m_spellManager->Write(stream);
        m_itemManager->WriteInstances(stream);
        m_spellManager->WriteInstances(stream);
    } else {
        // The form of a party whose managers are empty.
        stream.WriteInt32(0);
        stream.WriteInt32(0);
        // One empty instance section for each of the two managers, so a reader need not know that
        // they were missing.
        for (int i = 0; i < 2; ++i) {
            stream.WriteInt32(CBaseManager::kStateTableEnd);
            stream.WriteUInt8(0);
        }
    }
    WriteKeys(stream, m_inventory);
    stream.WriteInt32(static_cast<int32_t>(m_members.size()));
    for (const CPartyMember& member : m_members) member.Write(stream);
    if (withVars) m_vars.Write(stream);
    // Money 5 with mask 12 is stored as 9 and 12, and the reader gets 9 ^ 12 = 5 back.
    stream.WriteUInt32(static_cast<uint32_t>(m_money) ^ mask);
    stream.WriteUInt32(mask);
}

bool CParty::ReadBody(CStream& stream, bool withVars) {
    if (!ReadText(stream, m_zoneName)) return false;
    m_zoneEntryIndex = stream.ReadInt32();
    // The limit is checked ahead of each manager's own reader, so an excessive count is refused
    // before the manager acts on it.
    if (!PeekCountWithin(stream, kMaxInstances)) return false;
    m_itemManager->Read(stream);
    if (!stream.IsGood() || !PeekCountWithin(stream, kMaxInstances)) return false;
    m_spellManager->Read(stream);
    m_itemManager->ReadInstances(stream);
    m_spellManager->ReadInstances(stream);
    if (!stream.IsGood()) return false;
    // Possible only now that the instances exist; the members' lists below depend on them in the
    // same way.
    if (!ReadKeys(stream, *m_itemManager, kMaxInventory, m_inventory)) return false;

    int32_t count = 0;
    // One byte per member is a loose lower bound, enough to keep the count below the bytes that
    // remain. The resize follows this check.
    if (!ReadCount(stream, kMaxMembers, 1, count)) return false;
    m_members.resize(static_cast<size_t>(count));
    for (CPartyMember& member : m_members)
        if (!member.Read(stream, *this)) return false;
    if (withVars && !m_vars.Read(stream)) return Refuse(stream);
    const uint32_t first = stream.ReadUInt32();
    // The comparison is strict: a stream of exactly kPlainMoneyVersion still holds the plain
    // amount, with no mask after it.
    if (stream.GetVersion() > kPlainMoneyVersion) {
        m_money = static_cast<int32_t>(first ^ stream.ReadUInt32());
    } else {
        m_money = static_cast<int32_t>(first);
    }
    return stream.IsGood();
}

bool CParty::Read(CStream& stream, bool withVars) {
    EnsureManagers();
    Reset(withVars, false);
    const bool good = ReadBody(stream, withVars);
    // Drops instances that were in the stream but that no list refers to. It has to follow the
    // body, because the lists take their references there; before that every item would look
    // unused.
    m_itemManager->ReleaseUnreferenced();
    m_spellManager->ReleaseUnreferenced();
    if (good) return true;
    // A failed read leaves an empty party, not a half-filled one. Variables are cleared only if
    // the stream was to supply them.
    Reset(withVars, false);
    stream.SetGood(false);
    return false;
}

bool CParty::Serialize(CTagArchive& archive) {
    CMemoryStream stream;
    if (!archive.IsReading()) {
        Write(stream, true);
        archive.ExchangeStream(1, stream);
        return true;
    }
    archive.ExchangeStream(1, stream);
    // The nested stream gets the archive's version, which decides about the members' newer fields
    // and the masked money.
    stream.SetVersion(archive.GetVersion());
    return Read(stream, true);
}
