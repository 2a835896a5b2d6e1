/*
 * Builds one item at a time by combining a prototype record with an optional material record.
 * BeginCreateItem takes a fresh item from the held manager, the setters only store pointers, and
 * EndCreateItem does the combining through BuildItem and hands the item over. The combined values
 * pass through a temporary record of the item's kind, which the item reads in SetFromRecord.
 * BeginCreateItem clears prototype and material, so both must be set after it. Manager and item
 * are held by reference; the records and the spell are borrowed.
 */
#include "rpg/item_constructor.h"

#include <functional>

#include "core/errors.h"
#include "rpg/item.h"
#include "rpg/item_database.h"
#include "rpg/item_manager.h"
#include "rpg/spell.h"
#include "rpg/spell_manager.h"

namespace {

bool NeedsMaterial(int32_t typeTag) { return typeTag == kItemTypeWeapon || typeTag == kItemTypeArmor; }

// The position of the record in the table, -1 when the record is not one of
// the table's (the item code must name the record in its own table).
template <class Record>
int64_t PositionIn(const CRecordTable<Record>& table, const CItemPrototype* prototype) {
    // A null pointer or a record of another class gives null here and so -1. BuildItem relies on
    // this check for its later static_casts.
    auto* record = dynamic_cast<const Record*>(prototype);
    const std::vector<Record>& records = table.Records();
    if (!record || records.empty()) return -1;
    // std::less orders unrelated pointers consistently, which the built-in < does not promise for
    // a record outside the array.
    const std::less<const Record*> before;
    if (before(record, records.data()) || !before(record, records.data() + records.size())) return -1;
    return record - records.data();
}

// Adds as unsigned so that an overflow wraps instead of being undefined behaviour.
int32_t AddWrapping(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// The common values of a record made from prototype p and material m (none:
// p's own), by the material combination rule.
void CombineCommon(CItemPrototype& r, const CItemPrototype& p, const CItemMaterial* m) {
    // Amount 3 at 10 per unit on a base value of 5 gives 35. Weight and durability are scaled by
    // the material, while refill maximum and spell capacity are added to.
    r.baseValue = m ? static_cast<float>(p.materialAmount) * m->valuePerUnit + p.baseValue : p.baseValue;
    r.weight = m ? p.weight * m->weightFactor : p.weight;
    r.copiedValue = p.copiedValue;
    r.refillMaximum = m ? p.refillMaximum + m->refillBonus : p.refillMaximum;
    r.spellCapacity = m ? AddWrapping(p.spellCapacity, m->capacityBonus) : p.spellCapacity;
    r.durability = m ? p.durability * m->durabilityFactor : p.durability;
    r.materialAmount = p.materialAmount;
}

} // namespace

CItemConstructor::~CItemConstructor() { ClearAll(); }

int CItemConstructor::Create() {
    ClearAll();
    return 1;
}

void CItemConstructor::Destroy() { ClearAll(); }

void CItemConstructor::ClearAll() {
    ReleaseManager();
    ReleaseItem();
    m_material = nullptr;
    m_prototype = nullptr;
    m_spell = nullptr;
    SetFlags(GetFlags() & ~kConstructingFlag);
}

void CItemConstructor::ReleaseItem() {
    if (!m_item) return;
    CItem* item = m_item;
    // The member is cleared before the release, so code reached from Release finds no item to let
    // go a second time.
    m_item = nullptr;
    item->Release();
}

void CItemConstructor::ReleaseManager() {
    if (!m_manager) return;
    CItemManager* manager = m_manager;
    m_manager = nullptr;
    manager->Release();
}

CItemManager* CItemConstructor::SetManager(CItemManager* manager) {
    // The new reference comes first: setting the manager already held must not drop its last
    // reference in between.
    if (manager) manager->AddRef();
    ReleaseManager();
    m_manager = manager;
    return manager;
}

int CItemConstructor::BeginCreateItem(int32_t typeTag, int32_t key) {
    CItem* item = m_manager ? dynamic_cast<CItem*>(m_manager->RegisterInstant(typeTag, key)) : nullptr;
    if (!item) ReportFatalError("CItemConstructor::BeginCreateItem.\n");
    item->AddRef();
    ReleaseItem();
    m_item = item;
    m_material = nullptr;
    m_prototype = nullptr;
    m_count = 1;
    SetFlags(GetFlags() | kConstructingFlag);
    return 1;
}

int CItemConstructor::SetPrototype(const CItemPrototype* prototype) {
    // No copy is made. The pointer must stay valid until the build and point into the database's
    // own table, since the item code is derived from its position there.
    m_prototype = prototype;
    return 1;
}

int CItemConstructor::SetMaterial(const CItemMaterial* material) {
    m_material = material;
    return 1;
}

int CItemConstructor::SetSpell(CSpell* spell) {
    m_spell = spell;
    return 1;
}

bool CItemConstructor::GetSpellLimits(float& capacity, float& refillMaximum) const {
    if (!m_item || !m_prototype) return false;
    if (NeedsMaterial(m_item->GetTypeTag()) && !m_material) return false;
    // These are the same sums as in CombineCommon and must change together with them. Capacity 5
    // with a bonus of 3 answers 8.
    const int32_t bonus = m_material ? m_material->capacityBonus : 0;
    capacity = static_cast<float>(AddWrapping(m_prototype->spellCapacity, bonus));
    refillMaximum = m_prototype->refillMaximum + (m_material ? m_material->refillBonus : 0.0f);
    return true;
}

CItem* CItemConstructor::EndCreateItem() {
    if (!BuildItem()) {
        ReleaseItem();
        SetFlags(GetFlags() & ~kConstructingFlag);
        return nullptr;
    }
    CItem* item = m_item;
    SetFlags(GetFlags() & ~kConstructingFlag);
    // The caller takes the first reference: give up the hold without a release.
    item->SetRefCount(item->GetRefCount() - 1);
    m_item = nullptr;
    // BeginCreateItem leaves the spell alone, so one kept here would also go into the next item.
    m_spell = nullptr;
    m_count = 0;
    return item;
}

int CItemConstructor::CancelCreateItem() {
    ReleaseItem();
    m_spell = nullptr;
    m_material = nullptr;
    m_prototype = nullptr;
    SetFlags(GetFlags() & ~kConstructingFlag);
    return 1;
}

bool CItemConstructor::BuildItem() {
    if (!m_item || !m_prototype) return false;
    const int32_t tag = m_item->GetTypeTag();
    const CItemMaterial* m = m_material;
    if (NeedsMaterial(tag) && !m) return false;
    const CItemDatabase& db = GetItemDatabase();
    const CItemPrototype& p = *m_prototype;

    // Everything that can fail is settled before the item changes.
    int64_t index = -1;
    switch (tag) {
    case kItemTypeWeapon: index = PositionIn(db.Weapons(), m_prototype); break;
    case kItemTypeArmor: index = PositionIn(db.Armor(), m_prototype); break;
    case kItemTypeQuick:
    case kItemTypeSpell: index = PositionIn(db.QuickItems(), m_prototype); break;
    case kItemTypeQuest: index = PositionIn(db.QuestItems(), m_prototype); break;
    case kItemTypeLoot: index = PositionIn(db.Loot(), m_prototype); break;
    default: break;
    }
    // The index has to fit the upper 16 bits of the item code. An unknown type tag leaves it at -1
    // and is refused here too.
    if (index < 0 || index > 0xFFFF) return false;

    switch (tag) {
    case kItemTypeWeapon: {
        const auto& w = static_cast<const CWeaponPrototype&>(p);
        CWeaponPrototype r;
        CombineCommon(r, p, m);
        r.rangeValue = w.rangeValue;
        // Minimum and spread scale alike, so the whole range does: minimum 4 and spread 2 with
        // factor 1.5 become 6 and 3, turning 4..6 into 6..9.
        r.minDamage = w.minDamage * m->damageFactor;
        r.damageSpread = w.damageSpread * m->damageFactor;
        m_item->SetFromRecord(r);
        break;
    }
    case kItemTypeArmor: {
        const auto& a = static_cast<const CArmorPrototype&>(p);
        CArmorPrototype r;
        CombineCommon(r, p, m);
        r.protection.mask = a.protection.mask | m->flagBits;
        r.resistance.mask = a.resistance.mask | m->flagBits;
        for (size_t k = 0; k < r.protection.values.size(); ++k) {
            // The prototype's scale is folded into each value: 10 with factor 1.5 and scale 2
            // gives 30. Resistance uses the material's protection factors as well.
            r.protection.values[k] = a.protection.values[k] * m->protectionFactors[k] * a.protection.scale;
            r.resistance.values[k] = a.resistance.values[k] * m->protectionFactors[k] * a.resistance.scale;
        }
        m_item->SetFromRecord(r);
        break;
    }
    case kItemTypeQuest: {
        CQuestItemPrototype r;
        CombineCommon(r, p, m);
        r.questValue = static_cast<const CQuestItemPrototype&>(p).questValue;
        m_item->SetFromRecord(r);
        break;
    }
    case kItemTypeLoot: {
        const auto& l = static_cast<const CLootPrototype&>(p);
        CLootPrototype r;
        CombineCommon(r, p, m);
        r.lootKind = l.lootKind;
        r.instructionKind = l.instructionKind;
        // Material loot refers to the material it was built with; without one it keeps the
        // prototype's index.
        r.referencedIndex = l.lootKind == CItemLoot::kMaterial && m ? m->number : l.referencedIndex;
        m_item->SetFromRecord(r);
        break;
    }
    default: {  // quick items and spell items
        CQuickItemPrototype r;
        CombineCommon(r, p, m);
        r.effectValue = static_cast<const CQuickItemPrototype&>(p).effectValue;
        m_item->SetFromRecord(r);
        break;
    }
    }

    // A scroll carries the spell its prototype names, whatever was given.
    const auto* quick = dynamic_cast<const CQuickItemPrototype*>(m_prototype);
    // The class id keeps spell items out, although their prototypes come from the same table. A
    // given spell is replaced even when none can be created.
    if (m_item->GetClassId() == kItemQuickClassId && quick && quick->quickKind == 8) {
        CSpellManager* spells = m_manager ? m_manager->GetOwnerSpellManager() : nullptr;
        m_spell = spells ? spells->CreateSpell(quick->spellName) : nullptr;
        m_item->AttachSpell(m_spell);
    } else if (m_spell) {
        // This must follow SetFromRecord, because the spell's value is added to the value taken
        // from the record.
        m_item->SetSpell(m_spell);
    }

    const uint32_t material = m ? static_cast<uint32_t>(m->number) & 0xFFFF : 0;
    // Index 5 with material 3 gives 0x00050003.
    m_item->SetItemCode(static_cast<uint32_t>(index) << 16 | material);
    m_item->SetCount(m_count);
    return true;
}
