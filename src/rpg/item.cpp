/*
 * Gives items their behaviour: filling from a prototype record, saving and loading, comparing,
 * copying and refilling. The base class handles the common fields and calls a class-part hook for
 * those of weapons, armour, quick items, quest items and loot. The comparing and copying hooks
 * cast the other item to their own class, so IsEqual and CopyTo check the class ids first. An item
 * holds counted references to its spell and its picture record and drops them on Destroy or
 * destruction. Its value can include that of its spell, which is what separates SetSpell from
 * AttachSpell.
 */
#include "rpg/item.h"

#include <bit>

#include "core/base_manager.h"
#include "core/base_object.h"
#include "core/random.h"
#include "core/stream.h"
#include "rpg/spell.h"
#include "rpg/spell_database.h"
#include "rpg/spell_manager.h"

namespace {

// The largest int32, returned when there is no prototype or its class is none of those tested, so
// that 0 and -1 stay free as real kinds.
constexpr int32_t kNoPrototypeKind = 0x7FFFFFFF;

// The spell manager of the world or party that the item's manager serves.
CSpellManager* OwnerSpellManager(const CGameObject& object) {
    // An owner that is missing or is no ISpellOwner gives null, which Read treats as having no
    // spells to look in.
    auto* owner = dynamic_cast<ISpellOwner*>(object.GetOwner());
    return owner ? owner->GetSpellManager() : nullptr;
}

// Armour values compare as raw words.
bool SameWords(const CItemArmor::Values& a, const CItemArmor::Values& b) {
    for (size_t i = 0; i < a.size(); ++i) {
        // Unlike ==, this finds a NaN equal to the same NaN and tells 0.0 from -0.0.
        if (std::bit_cast<uint32_t>(a[i]) != std::bit_cast<uint32_t>(b[i])) return false;
    }
    return true;
}

} // namespace

CItem::~CItem() {
    ReleaseSpell();
    ReleasePicture();
}

// Resets the count, the origin key and the spell; the picture and the numeric fields are left as
// they are.
int CItem::Create() {
    m_count = 1;
    m_originKey = -1;
    ReleaseSpell();
    return 1;
}

// Both helpers clear their pointer, so this may run more than once, and the destructor after it
// finds nothing left to release. CopyTo also uses it to empty its target.
void CItem::Destroy() {
    ReleaseSpell();
    ReleasePicture();
}

// The new reference is taken before the old one is dropped: if the item already holds this very
// spell, releasing first could give up its last reference. Null just lets go of the current spell.
void CItem::HoldSpell(CSpell* spell) {
    if (spell) spell->AddRef();
    ReleaseSpell();
    m_spell = spell;
}

void CItem::ReleaseSpell() {
    if (!m_spell) return;
    CSpell* spell = m_spell;
    // Cleared before Release, so that anything the release sets off finds the item already without
    // a spell.
    m_spell = nullptr;
    spell->Release();
}

void CItem::ReleasePicture() {
    if (!m_picture) return;
    CBaseObject* picture = m_picture;
    m_picture = nullptr;
    picture->Release();
}

void CItem::SetPictureRecord(CBaseObject* record) {
    // Same order as in HoldSpell, for the same reason: the record passed in may be the one already
    // held.
    if (record) record->AddRef();
    ReleasePicture();
    m_picture = record;
}

void CItem::SetSpell(CSpell* spell) {
    // Keeps the item's value in step with its spell. With a value of 100 that includes a spell
    // worth 30, a new spell worth 50 gives 100 - 30 + 50 = 120. The old spell must be asked before
    // HoldSpell, which may release it.
    if (m_spell) m_value -= m_spell->GetValueA();
    HoldSpell(spell);
    if (spell) m_value += spell->GetValueA();
}

// Leaves the item's value alone, so it suits a value that already counts the spell; a later
// SetSpell will subtract that spell's value.
void CItem::AttachSpell(CSpell* spell) { HoldSpell(spell); }

// One refill step; returns 1 if it set the refill value and 0 if the item was already full. The
// rate is a share of the maximum: with maximum 50 and rate 0.1 each call adds 5, and a value of 48
// stops at 50 instead of 53.
int CItem::Segment() {
    if (m_refillValue == m_refillMaximum) return 0;
    // A rate of zero or less would never reach the maximum, so the item is filled at once.
    if (m_refillRate <= 0.0f) {
        m_refillValue = m_refillMaximum;
        return 1;
    }
    m_refillValue += m_refillRate * m_refillMaximum;
    // Written as a negated "less than" so that a NaN value also ends at the maximum.
    if (!(m_refillValue < m_refillMaximum)) m_refillValue = m_refillMaximum;
    return 1;
}

// Everything goes into locals first, and the common fields are set only once the class part has
// been read as well, so a stream that ends early leaves them as they were. The order must match
// Write value for value.
void CItem::Read(CStream& stream) {
    const uint32_t code = stream.ReadUInt32();
    const float durability = stream.ReadFloat();
    const float maxDurability = stream.ReadFloat();
    const float refillValue = stream.ReadFloat();
    const float refillMaximum = stream.ReadFloat();
    const float refillRate = stream.ReadFloat();
    const float weight = stream.ReadFloat();
    const float value = stream.ReadFloat();
    const uint32_t copiedValue = stream.ReadUInt32();
    const int32_t spellKey = stream.ReadInt32();
    const int32_t count = stream.ReadInt32();
    const int32_t spellCapacity = stream.ReadInt32();
    if (!stream.IsGood()) return;
    ReadClassPart(stream);
    if (!stream.IsGood()) return;
    SetItemCode(code);
    m_durability = durability;
    m_maxDurability = maxDurability;
    m_refillValue = refillValue;
    m_refillMaximum = refillMaximum;
    m_refillRate = refillRate;
    m_weight = weight;
    m_value = value;
    m_copiedValue = copiedValue;
    m_count = count;
    m_spellCapacity = spellCapacity;
    // The spells are read before the items that carry them; a key the spell
    // manager does not hold (or that names no spell) leaves the item without.
    CSpell* spell = nullptr;
    if (spellKey != -1) {
        if (CSpellManager* spells = OwnerSpellManager(*this))
            spell = dynamic_cast<CSpell*>(spells->FindInstance(spellKey));
    }
    // HoldSpell and not SetSpell: the value was stored as it stood, and adding the spell's value
    // here could count it twice. Null drops a spell held from before.
    HoldSpell(spell);
}

void CItem::Write(CStream& stream) {
    stream.WriteUInt32(GetItemCode());
    stream.WriteFloat(m_durability);
    stream.WriteFloat(m_maxDurability);
    stream.WriteFloat(m_refillValue);
    stream.WriteFloat(m_refillMaximum);
    stream.WriteFloat(m_refillRate);
    stream.WriteFloat(m_weight);
    stream.WriteFloat(m_value);
    stream.WriteUInt32(m_copiedValue);
    // Only the spell's key is stored, with -1 for none; Read turns it back into a pointer through
    // the spell manager.
    stream.WriteInt32(m_spell ? m_spell->GetKey() : -1);
    stream.WriteInt32(m_count);
    stream.WriteInt32(m_spellCapacity);
    WriteClassPart(stream);
}

// A fresh item starts with full durability and a full refill value. The refill rate is the same
// constant for all records. Subclasses call this first and then add their own fields; spell and
// count are not touched.
void CItem::SetFromRecord(const CItemPrototype& record) {
    m_durability = m_maxDurability = record.durability;
    m_refillValue = m_refillMaximum = record.refillMaximum;
    m_refillRate = kRefillRate;
    m_weight = record.weight;
    m_value = record.baseValue;
    m_copiedValue = record.copiedValue;
    m_spellCapacity = record.spellCapacity;
}

// Compares what the item is, not how many there are: the count is left out, and so are the refill
// rate, origin key and picture.
bool CItem::IsEqual(const CItem& other) const {
    if (&other == this) return true;
    if (GetTypeTag() != other.GetTypeTag() || GetItemCode() != other.GetItemCode()) return false;
    if (m_durability != other.m_durability || m_maxDurability != other.m_maxDurability ||
        m_refillValue != other.m_refillValue || m_refillMaximum != other.m_refillMaximum ||
        m_weight != other.m_weight || m_value != other.m_value ||
        std::bit_cast<float>(m_copiedValue) != std::bit_cast<float>(other.m_copiedValue) ||
        m_spellCapacity != other.m_spellCapacity)
        return false;
    // Spells match by code and rune string, not by instance, so an item and a copy carrying a
    // cloned spell can still be equal.
    if (m_spell && other.m_spell) {
        if (m_spell->GetCode() != other.m_spell->GetCode() ||
            m_spell->GetRuneString() != other.m_spell->GetRuneString())
            return false;
    } else if (m_spell || other.m_spell) {
        return false;
    }
    // Equal type tags make equal classes, except for an item made outside a
    // manager; compare class parts only between like classes.
    if (GetClassId() != other.GetClassId()) return false;
    // The hooks use static_cast on the other item, which is valid only after the class check
    // above.
    return ClassPartEqual(other);
}

// Returns 0 with the target untouched if type tag or class differ, and 1 otherwise. The target
// gets its own clone of the spell and no picture, and counts as a single item whatever the
// source's count.
int CItem::CopyTo(CItem& target, CSpellManager* spellManager) const {
    if (target.GetTypeTag() != GetTypeTag() || target.GetClassId() != GetClassId()) return 0;
    // Has to come before Destroy, which would otherwise strip the item of its own spell and
    // picture.
    if (&target == this) return 1;
    target.Destroy();
    target.SetItemCode(GetItemCode());
    target.m_durability = m_durability;
    target.m_maxDurability = m_maxDurability;
    target.m_refillValue = m_refillValue;
    target.m_refillMaximum = m_refillMaximum;
    target.m_refillRate = m_refillRate;
    target.m_weight = m_weight;
    target.m_value = m_value;
    target.m_copiedValue = m_copiedValue;
    target.m_spellCapacity = m_spellCapacity;
    // Without a spell manager to make the clone in, the target stays without.
    CSpell* clone = m_spell && spellManager ? m_spell->Clone(*spellManager) : nullptr;
    // The value copied above is kept as it is, so the clone is attached without adding its worth
    // again.
    target.HoldSpell(clone);
    target.m_count = 1;
    CopyClassPart(target);
    return 1;
}

// Registers a new item of the same type with this item's manager and copies into it; null if there
// is no manager, the new object is no item, or the copy is refused. No reference is taken for the
// caller.
CItem* CItem::Clone(CSpellManager* spellManager) const {
    CBaseManager* manager = GetManager();
    if (!manager) return nullptr;
    auto* copy = dynamic_cast<CItem*>(manager->RegisterInstant(GetTypeTag(), -1));
    if (!copy) return nullptr;
    if (CopyTo(*copy, spellManager) == 0) {
        // Back to the manager.
        copy->AddRef();
        copy->Release();
        return nullptr;
    }
    return copy;
}

const CItemPrototype* CItem::GetPrototype() const {
    // Looked up afresh on each call, so the item keeps no pointer into the database. Callers must
    // expect null.
    return GetItemDatabase().ResolvePrototype(GetTypeTag(), GetItemCode());
}

// The meaning of the number depends on the item's class. For armour it is the bit pattern of a
// float, not a quantity: a scale of 1.0 comes back as 0x3F800000, or 1065353216.
int32_t CItem::GetPrototypeKind() const {
    const CItemPrototype* prototype = GetPrototype();
    if (!prototype) return kNoPrototypeKind;
    if (auto* w = dynamic_cast<const CWeaponPrototype*>(prototype)) return w->attackDelay;
    if (auto* a = dynamic_cast<const CArmorPrototype*>(prototype)) return std::bit_cast<int32_t>(a->protection.scale);
    if (auto* q = dynamic_cast<const CQuickItemPrototype*>(prototype)) return q->quickKind;
    if (auto* k = dynamic_cast<const CQuestItemPrototype*>(prototype)) return k->questValue;
    if (auto* l = dynamic_cast<const CLootPrototype*>(prototype)) return l->lootKind;
    return kNoPrototypeKind;
}

// ---- weapons ----

void CItemWeapon::SetFromRecord(const CItemPrototype& record) {
    CItem::SetFromRecord(record);
    // A record of another class sets just the common fields and leaves the weapon's own as they
    // are. The damage flags are not taken from the record in either case.
    if (auto* w = dynamic_cast<const CWeaponPrototype*>(&record)) {
        m_rangeValue = w->rangeValue;
        m_minDamage = w->minDamage;
        m_damageSpread = w->damageSpread;
    }
}

float CItemWeapon::RollDamage() const {
    // Without spread no random number is drawn, so the generator's sequence does not advance.
    if (m_damageSpread == 0.0f) return m_minDamage;
    const uint32_t r = GetRandom().Next();
    const float top = m_minDamage + m_damageSpread;
    // Dividing by the largest 32-bit value makes both ends reachable: with minimum 10 and spread
    // 5, r = 0 gives 10 and r = 4294967295 gives 15.
    const double fraction = static_cast<double>(r) / 4294967295.0;
    return static_cast<float>(m_minDamage + fraction * (static_cast<double>(top) - m_minDamage));
}

int32_t CItemWeapon::GetPrototypeValue() const {
    const CItemPrototype* prototype = GetPrototype();
    return prototype ? prototype->subtype : -1;
}

void CItemWeapon::CopyPrototypeBlock(float (&shares)[kDamageTypeCount]) const {
    // The cast yields null both for a missing prototype and for one that is no weapon; all shares
    // are then 0.
    auto* w = dynamic_cast<const CWeaponPrototype*>(GetPrototype());
    for (int i = 0; i < kDamageTypeCount; ++i) shares[i] = w ? w->damageShares[static_cast<size_t>(i)] : 0.0f;
}

// Sets the fields only if all four values were read, so a failed read leaves the weapon's part
// unchanged.
void CItemWeapon::ReadClassPart(CStream& stream) {
    const int32_t flags = stream.ReadInt32();
    const float minDamage = stream.ReadFloat();
    const float spread = stream.ReadFloat();
    const float range = stream.ReadFloat();
    if (!stream.IsGood()) return;
    m_damageFlags = flags;
    m_minDamage = minDamage;
    m_damageSpread = spread;
    m_rangeValue = range;
}

void CItemWeapon::WriteClassPart(CStream& stream) const {
    stream.WriteInt32(m_damageFlags);
    stream.WriteFloat(m_minDamage);
    stream.WriteFloat(m_damageSpread);
    stream.WriteFloat(m_rangeValue);
}

bool CItemWeapon::ClassPartEqual(const CItem& other) const {
    const auto& o = static_cast<const CItemWeapon&>(other);
    // Plain float comparison, so a NaN makes two weapons differ, unlike the word comparison used
    // for armour.
    return m_damageFlags == o.m_damageFlags && m_minDamage == o.m_minDamage && m_damageSpread == o.m_damageSpread &&
           m_rangeValue == o.m_rangeValue;
}

void CItemWeapon::CopyClassPart(CItem& target) const {
    auto& t = static_cast<CItemWeapon&>(target);
    t.m_damageFlags = m_damageFlags;
    t.m_minDamage = m_minDamage;
    t.m_damageSpread = m_damageSpread;
    t.m_rangeValue = m_rangeValue;
}

// ---- armour ----

void CItemArmor::SetFromRecord(const CItemPrototype& record) {
    CItem::SetFromRecord(record);
    // The scale and mask of each block are not taken; the masks stay.
    if (auto* a = dynamic_cast<const CArmorPrototype*>(&record)) {
        m_protection = a->protection.values;
        m_resistance = a->resistance.values;
    }
}

int32_t CItemArmor::GetPrototypeValue() const {
    const CItemPrototype* prototype = GetPrototype();
    return prototype ? prototype->subtype : -1;
}

int32_t CItemArmor::GetLayer() const {
    const CItemPrototype* prototype = GetPrototype();
    if (!prototype) return 0;
    // Subtypes 0 to 2 give 2 and all others, negative ones included, give 1; 0 is kept for an item
    // without a prototype.
    return prototype->subtype >= 0 && prototype->subtype <= 2 ? 2 : 1;
}

// Reads the protection values, then the resistance values, in the order WriteClassPart uses. The
// two masks are not in the stream and keep what they held.
void CItemArmor::ReadClassPart(CStream& stream) {
    Values protection{};
    Values resistance{};
    for (float& v : protection) v = stream.ReadFloat();
    for (float& v : resistance) v = stream.ReadFloat();
    if (!stream.IsGood()) return;
    m_protection = protection;
    m_resistance = resistance;
}

void CItemArmor::WriteClassPart(CStream& stream) const {
    for (float v : m_protection) stream.WriteFloat(v);
    for (float v : m_resistance) stream.WriteFloat(v);
}

bool CItemArmor::ClassPartEqual(const CItem& other) const {
    const auto& o = static_cast<const CItemArmor&>(other);
    // The masks count here and are copied by CopyClassPart, although the stream does not carry
    // them.
    return SameWords(m_protection, o.m_protection) && SameWords(m_resistance, o.m_resistance) &&
           m_firstMask == o.m_firstMask && m_secondMask == o.m_secondMask;
}

void CItemArmor::CopyClassPart(CItem& target) const {
    auto& t = static_cast<CItemArmor&>(target);
    t.m_protection = m_protection;
    t.m_resistance = m_resistance;
    t.m_firstMask = m_firstMask;
    t.m_secondMask = m_secondMask;
}

// ---- quick items and spell items ----

void CItemQuick::SetFromRecord(const CItemPrototype& record) {
    CItem::SetFromRecord(record);
    // The effect value keeps its old content when the record is of another class.
    if (auto* q = dynamic_cast<const CQuickItemPrototype*>(&record)) m_effectValue = q->effectValue;
}

void CItemQuick::ReadClassPart(CStream& stream) {
    const int32_t effect = stream.ReadInt32();
    if (stream.IsGood()) m_effectValue = effect;
}

void CItemQuick::WriteClassPart(CStream& stream) const { stream.WriteInt32(m_effectValue); }

bool CItemQuick::ClassPartEqual(const CItem& other) const {
    return m_effectValue == static_cast<const CItemQuick&>(other).m_effectValue;
}

void CItemQuick::CopyClassPart(CItem& target) const { static_cast<CItemQuick&>(target).m_effectValue = m_effectValue; }

// ---- quest items ----

void CItemQuest::SetFromRecord(const CItemPrototype& record) {
    CItem::SetFromRecord(record);
    if (auto* k = dynamic_cast<const CQuestItemPrototype*>(&record)) m_questValue = k->questValue;
}

void CItemQuest::ReadClassPart(CStream& stream) {
    const int32_t value = stream.ReadInt32();
    if (stream.IsGood()) m_questValue = value;
}

void CItemQuest::WriteClassPart(CStream& stream) const { stream.WriteInt32(m_questValue); }

bool CItemQuest::ClassPartEqual(const CItem& other) const {
    return m_questValue == static_cast<const CItemQuest&>(other).m_questValue;
}

void CItemQuest::CopyClassPart(CItem& target) const { static_cast<CItemQuest&>(target).m_questValue = m_questValue; }

// ---- loot ----

void CItemLoot::SetFromRecord(const CItemPrototype& record) {
    CItem::SetFromRecord(record);
    if (auto* l = dynamic_cast<const CLootPrototype*>(&record)) {
        m_lootKind = l->lootKind;
        m_instructionKind = l->instructionKind;
        m_referencedIndex = l->referencedIndex;
    }
}

// Plain loot is worth its own value field. Other kinds take the value of the record they refer to,
// so a change in the database shows at once; -1 means no such record or an unknown kind.
float CItemLoot::GetValue() const {
    constexpr float kNone = -1.0f;
    const CItemDatabase& items = GetItemDatabase();
    // Negative indexes name no record.
    const auto at = static_cast<size_t>(static_cast<uint32_t>(m_referencedIndex));
    const bool valid = m_referencedIndex >= 0;
    switch (m_lootKind) {
    case kPlain: return GetValueField();
    case kMaterial: {
        const CItemMaterial* material = valid ? items.Materials().GetAt(at) : nullptr;
        return material ? material->valuePerUnit : kNone;
    }
    case kInstruction: {
        const CItemPrototype* prototype = nullptr;
        // The instruction kind picks the table and the index the record in it: kArmor with index 3
        // gives the base value of armour record 3. Weapons, armour and quick items share a base
        // class and meet at the return below; spell prototypes and runes have value fields of
        // their own and return directly.
        switch (m_instructionKind) {
        case kWeapon: prototype = valid ? items.Weapons().GetAt(at) : nullptr; break;
        case kArmor: prototype = valid ? items.Armor().GetAt(at) : nullptr; break;
        case kQuickItem: prototype = valid ? items.QuickItems().GetAt(at) : nullptr; break;
        case kSpellPrototype: {
            const CSpellPrototype* spell = valid ? GetSpellDatabase().Prototypes().GetAt(at) : nullptr;
            return spell ? spell->baseValueA : kNone;
        }
        case kRune: {
            const CRuneRecord* rune = valid ? GetSpellDatabase().Runes().GetAt(at) : nullptr;
            return rune ? rune->valueA : kNone;
        }
        default: return kNone;
        }
        return prototype ? prototype->baseValue : kNone;
    }
    default: return kNone;
    }
}

void CItemLoot::ReadClassPart(CStream& stream) {
    const int32_t lootKind = stream.ReadInt32();
    const int32_t instructionKind = stream.ReadInt32();
    const int32_t referencedIndex = stream.ReadInt32();
    // All three values belong together, since the two kinds decide which table the index points
    // into; they are replaced as a set or not at all.
    if (!stream.IsGood()) return;
    m_lootKind = lootKind;
    m_instructionKind = instructionKind;
    m_referencedIndex = referencedIndex;
}

void CItemLoot::WriteClassPart(CStream& stream) const {
    stream.WriteInt32(m_lootKind);
    stream.WriteInt32(m_instructionKind);
    stream.WriteInt32(m_referencedIndex);
}

bool CItemLoot::ClassPartEqual(const CItem& other) const {
    const auto& o = static_cast<const CItemLoot&>(other);
    return m_lootKind == o.m_lootKind && m_instructionKind == o.m_instructionKind &&
           m_referencedIndex == o.m_referencedIndex;
}

void CItemLoot::CopyClassPart(CItem& target) const {
    auto& t = static_cast<CItemLoot&>(target);
    t.m_lootKind = m_lootKind;
    t.m_instructionKind = m_instructionKind;
    t.m_referencedIndex = m_referencedIndex;
}

// Appends the item and the spell it carries, if any. The lists hold plain pointers without added
// references, and an item passed twice is listed twice.
void CollectItemObjects(std::vector<CItem*>& items, std::vector<CSpell*>& spells, CItem* item) {
    if (!item) return;
    items.push_back(item);
    if (CSpell* spell = item->GetSpell()) spells.push_back(spell);
}
