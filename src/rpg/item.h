#pragma once
// Items: weapons, armour pieces, quick items (potions, wands, scrolls), spell
// items, quest items and loot. Each is a registered instance of an item
// manager under its type tag (the object's type code); the object's tag word
// is the item code (prototype index in bits 16..31, material number in bits
// 0..15). Everything else is the item's own changing state: durability, a
// refilling value, its trade value, a carried spell, a count, and the values
// of its class taken from the record the item constructor built.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/game_object.h"
#include "rpg/damage_types.h"
#include "rpg/item_database.h"

class CBaseObject;
class CSpell;
class CSpellManager;

constexpr int32_t kItemWeaponClassId = 17;
constexpr int32_t kItemArmorClassId = 18;
constexpr int32_t kItemQuickClassId = 19;
constexpr int32_t kItemQuestClassId = 20;
constexpr int32_t kItemLootClassId = 21;
constexpr int32_t kItemSpellClassId = 22;


// The three integers the battle display takes as the pending action when the
// item's button is pressed.
struct CItemUseAction {
    int32_t kind = 0;
    int32_t value = 0;
    int32_t extra = 0;
    bool operator==(const CItemUseAction&) const = default;
};

class CItem : public CGameObject {
public:
    // Bytes of the part of the stream form that every item writes.
    static constexpr int32_t kCommonStreamSize = 48;
    // Refill rate of every made item: a thousandth of the maximum per step.
    static constexpr float kRefillRate = 0.001f;

    CItem() = default;
    ~CItem() override;

    // Count 1, no spell; answers 1. A pooled instance keeps its other values
    // until the constructor or a read sets them.
    int Create() override;
    // Lets the spell and the picture record go.
    void Destroy() override;
    // The refill step: 0 once the refill value stands at its maximum.
    int Segment() override;
    // Stream form: the common fields, then the class's own. A short read
    // changes nothing and leaves the stream's good flag cleared.
    void Read(CStream& stream) final;
    void Write(CStream& stream) final;

    // Takes the values of a record of the item's kind that the item
    // constructor combined from a prototype and a material. Count, spell and
    // item code stay.
    virtual void SetFromRecord(const CItemPrototype& record);
    // Same type tag, code and values, and like spells; the refill rate and
    // the count are not compared.
    virtual bool IsEqual(const CItem& other) const;
    // Makes target (of the same type tag) a copy of this item, with a clone of
    // the spell made in spellManager and count 1; 0 and nothing changed for
    // another type tag.
    virtual int CopyTo(CItem& target, CSpellManager* spellManager) const;
    virtual float GetValue() const { return m_value; }
    // Names the interface and the unit figures derive from the item; empty
    // unless a class gives its own (item_names.cpp).
    virtual std::string GetModelPartName() const { return {}; }
    virtual std::string GetPrototypeListEntry() const { return {}; }
    virtual std::string GetPictureName() const { return {}; }
    virtual std::string GetPictureKey() const { return {}; }
    virtual CItemUseAction GetUseAction() const { return {}; }

    // The prototype that the type tag and the item code name, none when out of
    // range, for spell items and for tags outside 0x3004..0x3009.
    const CItemPrototype* GetPrototype() const;
    // The prototype's tag 21 as a 32-bit integer; 0x7FFFFFFF without one.
    int32_t GetPrototypeKind() const;
    // A new item of the same type tag in this item's manager (fresh key) with
    // this item's state; none when there is no manager or the copy fails. The
    // answer carries no reference yet.
    CItem* Clone(CSpellManager* spellManager) const;
    // Puts a spell into the item: the old spell's value A leaves the value,
    // the new one's joins it.
    void SetSpell(CSpell* spell);
    // Holds the spell without changing the value (scrolls).
    void AttachSpell(CSpell* spell);
    // Holds the picture record the inventory screens attach (a reference);
    // the item only lets it go.
    void SetPictureRecord(CBaseObject* record);

    int32_t GetTypeTag() const { return GetTypeCode(); }
    uint32_t GetItemCode() const { return GetTag(); }
    void SetItemCode(uint32_t code) { SetTag(code); }

    CSpell* GetSpell() const { return m_spell; }
    CBaseObject* GetPictureRecord() const { return m_picture; }
    float GetDurability() const { return m_durability; }
    void SetDurability(float v) { m_durability = v; }
    float GetMaxDurability() const { return m_maxDurability; }
    void SetMaxDurability(float v) { m_maxDurability = v; }
    float GetRefillValue() const { return m_refillValue; }
    void SetRefillValue(float v) { m_refillValue = v; }
    float GetRefillMaximum() const { return m_refillMaximum; }
    void SetRefillMaximum(float v) { m_refillMaximum = v; }
    float GetRefillRate() const { return m_refillRate; }
    void SetRefillRate(float v) { m_refillRate = v; }
    float GetWeight() const { return m_weight; }
    void SetWeight(float v) { m_weight = v; }
    // The value field (GetValue may answer otherwise for loot).
    float GetValueField() const { return m_value; }
    void SetValueField(float v) { m_value = v; }
    uint32_t GetCopiedValue() const { return m_copiedValue; }
    void SetCopiedValue(uint32_t v) { m_copiedValue = v; }
    int32_t GetCount() const { return m_count; }
    void SetCount(int32_t v) { m_count = v; }
    int32_t GetSpellCapacity() const { return m_spellCapacity; }
    void SetSpellCapacity(int32_t v) { m_spellCapacity = v; }
    // The key of the party item that this world item was copied from, in the
    // party's own item manager; -1 when none. Copies do not inherit it.
    int32_t GetOriginKey() const { return m_originKey; }
    void SetOriginKey(int32_t key) { m_originKey = key; }

protected:
    // The class's own part of the stream form. Reading takes the fields into
    // the object only when the stream is still good after them.
    virtual void ReadClassPart(CStream& stream) = 0;
    virtual void WriteClassPart(CStream& stream) const = 0;
    // The class's own part of IsEqual and CopyTo; other is of the same class.
    virtual bool ClassPartEqual(const CItem& other) const = 0;
    virtual void CopyClassPart(CItem& target) const = 0;

private:
    void HoldSpell(CSpell* spell);
    void ReleaseSpell();
    void ReleasePicture();

    CBaseObject* m_picture = nullptr;
    float m_durability = -1.0f;
    float m_maxDurability = -1.0f;
    float m_refillValue = -1.0f;
    float m_refillMaximum = -1.0f;
    float m_refillRate = -1.0f;
    float m_weight = -1.0f;
    float m_value = -1.0f;
    uint32_t m_copiedValue = 0;
    CSpell* m_spell = nullptr;
    int32_t m_count = 1;
    int32_t m_spellCapacity = 0;
    int32_t m_originKey = -1;
};

class CItemWeapon : public CItem {
public:
    static constexpr int32_t kStreamSize = kCommonStreamSize + 16;

    const char* GetClassName() const override { return "CItemWeapon"; }
    int32_t GetClassId() const override { return kItemWeaponClassId; }
    void SetFromRecord(const CItemPrototype& record) override;
    // Names the interface and the unit figures derive from the item.
    std::string GetModelPartName() const override;
    std::string GetPrototypeListEntry() const override;
    std::string GetPictureName() const override;
    std::string GetPictureKey() const override;

    // One damage value of an attack: the minimum when the spread is 0, else a
    // draw of the process-wide generator between the minimum and minimum plus
    // spread, both ends included.
    float RollDamage() const;
    // The weapon class (tag 2) of the prototype; -1 without one.
    int32_t GetPrototypeValue() const;
    // The prototype's seven damage shares, zeros without a prototype.
    void CopyPrototypeBlock(float (&shares)[kDamageTypeCount]) const;

    int32_t GetDamageFlags() const { return m_damageFlags; }
    void SetDamageFlags(int32_t v) { m_damageFlags = v; }
    float GetMinDamage() const { return m_minDamage; }
    void SetMinDamage(float v) { m_minDamage = v; }
    float GetDamageSpread() const { return m_damageSpread; }
    void SetDamageSpread(float v) { m_damageSpread = v; }
    float GetRangeValue() const { return m_rangeValue; }
    void SetRangeValue(float v) { m_rangeValue = v; }

protected:
    void ReadClassPart(CStream& stream) override;
    void WriteClassPart(CStream& stream) const override;
    bool ClassPartEqual(const CItem& other) const override;
    void CopyClassPart(CItem& target) const override;

private:
    int32_t m_damageFlags = 0;
    float m_minDamage = -1.0f;
    float m_damageSpread = -1.0f;
    float m_rangeValue = -1.0f;
};

class CItemArmor : public CItem {
public:
    static constexpr int32_t kStreamSize = kCommonStreamSize + 56;
    using Values = std::array<float, kDamageTypeCount>;

    const char* GetClassName() const override { return "CItemArmor"; }
    int32_t GetClassId() const override { return kItemArmorClassId; }
    void SetFromRecord(const CItemPrototype& record) override;
    // Names the interface and the unit figures derive from the item.
    std::string GetModelPartName() const override;
    std::string GetPrototypeListEntry() const override;
    std::string GetPictureName() const override;
    std::string GetPictureKey() const override;

    // The body part (tag 2) of the prototype; -1 without one.
    int32_t GetPrototypeValue() const;
    // 2 for upper-body pieces (body parts 0..2), 1 for the others; 0 without
    // a prototype.
    int32_t GetLayer() const;

    const Values& GetProtection() const { return m_protection; }
    void SetProtection(const Values& v) { m_protection = v; }
    const Values& GetResistance() const { return m_resistance; }
    void SetResistance(const Values& v) { m_resistance = v; }
    int32_t GetFirstMask() const { return m_firstMask; }
    int32_t GetSecondMask() const { return m_secondMask; }
    void SetMasks(int32_t first, int32_t second) {
        m_firstMask = first;
        m_secondMask = second;
    }

protected:
    void ReadClassPart(CStream& stream) override;
    void WriteClassPart(CStream& stream) const override;
    bool ClassPartEqual(const CItem& other) const override;
    void CopyClassPart(CItem& target) const override;

private:
    Values m_protection{};
    Values m_resistance{};
    int32_t m_firstMask = 0;
    int32_t m_secondMask = 0;
};

class CItemQuick : public CItem {
public:
    static constexpr int32_t kStreamSize = kCommonStreamSize + 4;

    const char* GetClassName() const override { return "CItemQuick"; }
    int32_t GetClassId() const override { return kItemQuickClassId; }
    void SetFromRecord(const CItemPrototype& record) override;
    std::string GetPictureName() const override;
    std::string GetPictureKey() const override;

    int32_t GetEffectValue() const { return m_effectValue; }
    void SetEffectValue(int32_t v) { m_effectValue = v; }

protected:
    void ReadClassPart(CStream& stream) override;
    void WriteClassPart(CStream& stream) const override;
    bool ClassPartEqual(const CItem& other) const override;
    void CopyClassPart(CItem& target) const override;

private:
    int32_t m_effectValue = 0;
};

// A spell item: a quick item made from the quick-item prototype "spell
// container" under its own type tag, with the quick item's behaviour.
class CItemSpell : public CItemQuick {
public:
    const char* GetClassName() const override { return "CItemSpell"; }
    int32_t GetClassId() const override { return kItemSpellClassId; }
    // Pictured by the picture number of the carried spell's prototype.
    std::string GetPictureName() const override;
    std::string GetPictureKey() const override;
};

class CItemQuest : public CItem {
public:
    static constexpr int32_t kStreamSize = kCommonStreamSize + 4;
    // The action kind a quest item's button starts.
    static constexpr int32_t kUseActionKind = 8;

    const char* GetClassName() const override { return "CItemQuest"; }
    int32_t GetClassId() const override { return kItemQuestClassId; }
    void SetFromRecord(const CItemPrototype& record) override;
    std::string GetPictureName() const override;
    std::string GetPictureKey() const override;
    // (8, quest value, 0).
    CItemUseAction GetUseAction() const override { return {kUseActionKind, m_questValue, 0}; }

    int32_t GetQuestValue() const { return m_questValue; }
    void SetQuestValue(int32_t v) { m_questValue = v; }

protected:
    void ReadClassPart(CStream& stream) override;
    void WriteClassPart(CStream& stream) const override;
    bool ClassPartEqual(const CItem& other) const override;
    void CopyClassPart(CItem& target) const override;

private:
    int32_t m_questValue = 0;
};

class CItemLoot : public CItem {
public:
    static constexpr int32_t kStreamSize = kCommonStreamSize + 12;
    enum LootKind : int32_t { kPlain = 0, kMaterial = 1, kInstruction = 2 };
    enum InstructionKind : int32_t { kWeapon = 0, kArmor = 1, kQuickItem = 2, kSpellPrototype = 3, kRune = 4 };

    const char* GetClassName() const override { return "CItemLoot"; }
    int32_t GetClassId() const override { return kItemLootClassId; }
    void SetFromRecord(const CItemPrototype& record) override;
    // Material loot and instructions are pictured by what they refer to.
    std::string GetPictureName() const override;
    std::string GetPictureKey() const override;
    // Plain loot: the value field; material: the material's value per unit;
    // an instruction: the value of the record it teaches. -1.0 for other
    // kinds and for a referenced index that names no record.
    float GetValue() const override;

    int32_t GetLootKind() const { return m_lootKind; }
    void SetLootKind(int32_t v) { m_lootKind = v; }
    int32_t GetInstructionKind() const { return m_instructionKind; }
    void SetInstructionKind(int32_t v) { m_instructionKind = v; }
    int32_t GetReferencedIndex() const { return m_referencedIndex; }
    void SetReferencedIndex(int32_t v) { m_referencedIndex = v; }

protected:
    void ReadClassPart(CStream& stream) override;
    void WriteClassPart(CStream& stream) const override;
    bool ClassPartEqual(const CItem& other) const override;
    void CopyClassPart(CItem& target) const override;

private:
    int32_t m_lootKind = 0;
    int32_t m_instructionKind = 0;
    int32_t m_referencedIndex = 0;
};

// Appends the item to items and, when it carries a spell, the spell to
// spells; a null item adds nothing.
void CollectItemObjects(std::vector<CItem*>& items, std::vector<CSpell*>& spells, CItem* item);
