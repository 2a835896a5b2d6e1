#pragma once
// Item type tags, item codes, the six record kinds of the items database and
// the global CItemDatabase loaded from "items.idb" in "database.res".
//
// An item code holds the prototype index in bits 16..31 and the material
// number in bits 0..15; the type tag selects the prototype table.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rpg/record_fields.h"
#include "rpg/record_table.h"

constexpr int32_t kItemTypeWeapon = 0x3004;
constexpr int32_t kItemTypeArmor = 0x3005;
constexpr int32_t kItemTypeQuick = 0x3006;
constexpr int32_t kItemTypeLoot = 0x3007;
constexpr int32_t kItemTypeSpell = 0x3008;  // made from the quick item "spell container"; no table of its own
constexpr int32_t kItemTypeQuest = 0x3009;

constexpr uint32_t ItemCodePrototype(uint32_t code) { return code >> 16; }
constexpr uint32_t ItemCodeMaterial(uint32_t code) { return code & 0xFFFF; }

struct CItemMaterial {
    std::string name;          // 0
    std::string materialKind;  // 1
    std::string textureCode;   // 2
    int32_t number = 0;        // 3: the material number in item codes
    float valuePerUnit = 0;    // 4
    float weightFactor = 0;    // 5
    float refillBonus = 0;     // 6
    int32_t capacityBonus = 0; // 7
    float durabilityFactor = 0; // 8
    uint32_t kept9 = 0;        // 9
    float damageFactor = 0;    // 10
    std::array<float, 7> protectionFactors{};  // 11: one per damage type
    int32_t flagBits = 0;      // 12
    uint32_t traderMask = 0;   // 13

    const std::string& IndexKey() const { return name; }

    template <class V>
    void VisitFields(V& v) {
        v.Field(0, "name", name);
        v.Field(1, "materialKind", materialKind);
        v.Field(2, "textureCode", textureCode);
        v.Field(3, "number", number);
        v.Field(4, "valuePerUnit", valuePerUnit);
        v.Field(5, "weightFactor", weightFactor);
        v.Field(6, "refillBonus", refillBonus);
        v.Field(7, "capacityBonus", capacityBonus);
        v.Field(8, "durabilityFactor", durabilityFactor);
        v.Field(9, "kept9", kept9);
        v.Field(10, "damageFactor", damageFactor);
        v.Field(11, "protectionFactors", protectionFactors);
        v.Field(12, "flagBits", flagBits);
        v.Field(13, "traderMask", traderMask);
    }
};

// The part every prototype kind shares. A record made in memory has empty
// texts and the design flag 1; a record read from the database takes every
// stored field from its chunk, zero or empty where the chunk lacks it.
class CItemPrototype {
public:
    CItemPrototype() = default;
    CItemPrototype(const CItemPrototype&) = default;
    CItemPrototype& operator=(const CItemPrototype&) = default;
    virtual ~CItemPrototype() = default;

    // The item type tag of the record kind; the common part alone has none (0).
    virtual int32_t GetType() const { return 0; }
    const std::string& IndexKey() const { return name; }
    // Material kind "none" (in any letter case): made of no material.
    bool HasNoMaterial() const;

    std::string name;          // 0
    std::string group;         // 1
    int32_t subtype = 0;       // 2: weapon class, or armour body part
    std::string materialKind;  // 3
    uint32_t kept4 = 0;        // 4
    int32_t modelNumber = 0;   // 5
    int32_t modelVariant = 0;  // 6
    float baseValue = 0;       // 7
    float weight = 0;          // 8
    uint32_t copiedValue = 0;  // 9: four bytes copied unchanged into the item
    float refillMaximum = 0;   // 10
    int32_t spellCapacity = 0; // 11
    float durability = 0;      // 12
    uint32_t materialAmount = 0; // 13
    uint32_t traderMask = 0;   // 14
    uint8_t designFlag = 1;    // 15
    // Two lists that the database does not store; empty after loading.
    std::vector<std::string> firstList;
    std::vector<std::string> secondList;

protected:
    template <class V>
    void VisitCommon(V& v) {
        v.Field(0, "name", name);
        v.Field(1, "group", group);
        v.Field(2, "subtype", subtype);
        v.Field(3, "materialKind", materialKind);
        v.Field(4, "kept4", kept4);
        v.Field(5, "modelNumber", modelNumber);
        v.Field(6, "modelVariant", modelVariant);
        v.Field(7, "baseValue", baseValue);
        v.Field(8, "weight", weight);
        v.Field(9, "copiedValue", copiedValue);
        v.Field(10, "refillMaximum", refillMaximum);
        v.Field(11, "spellCapacity", spellCapacity);
        v.Field(12, "durability", durability);
        v.Field(13, "materialAmount", materialAmount);
        v.Field(14, "traderMask", traderMask);
        v.Field(15, "designFlag", designFlag);
    }
};

class CWeaponPrototype : public CItemPrototype {
public:
    int32_t GetType() const override { return kItemTypeWeapon; }

    int32_t attackDelay = 0;                 // 21
    std::array<uint8_t, 8> kept22{};         // 22
    float rangeValue = 0;                    // 23
    float minDamage = 0;                     // 24
    float damageSpread = 0;                  // 25
    std::array<float, 7> damageShares{};     // 26
    std::array<uint8_t, 3> kept27{};         // 27
    std::array<uint8_t, 8> skillBonuses{};   // 28
    float constantA = 0;                     // 29
    float constantB = 0;                     // 30

    template <class V>
    void VisitFields(V& v) {
        VisitCommon(v);
        v.Field(21, "attackDelay", attackDelay);
        v.Field(22, "kept22", kept22);
        v.Field(23, "rangeValue", rangeValue);
        v.Field(24, "minDamage", minDamage);
        v.Field(25, "damageSpread", damageSpread);
        v.Field(26, "damageShares", damageShares);
        v.Field(27, "kept27", kept27);
        v.Field(28, "skillBonuses", skillBonuses);
        v.Field(29, "constantA", constantA);
        v.Field(30, "constantB", constantB);
    }
};

class CArmorPrototype : public CItemPrototype {
public:
    int32_t GetType() const override { return kItemTypeArmor; }

    ProtectionBlock protection;              // 21
    ProtectionBlock resistance;              // 22
    uint8_t woundFlag = 0;                   // 23
    int32_t textureOrder = 0;                // 24
    std::array<uint8_t, 3> kept25{};         // 25
    std::array<uint8_t, 8> kept26{};         // 26

    template <class V>
    void VisitFields(V& v) {
        VisitCommon(v);
        v.Field(21, "protection", protection);
        v.Field(22, "resistance", resistance);
        v.Field(23, "woundFlag", woundFlag);
        v.Field(24, "textureOrder", textureOrder);
        v.Field(25, "kept25", kept25);
        v.Field(26, "kept26", kept26);
    }
};

class CQuickItemPrototype : public CItemPrototype {
public:
    int32_t GetType() const override { return kItemTypeQuick; }

    int32_t quickKind = 0;                   // 21: 5 wand, 8 scroll
    int32_t effectValue = 0;                 // 22
    int32_t kept23 = 0;                      // 23
    int32_t kept24 = 0;                      // 24
    std::string spellName;                   // 25
    std::array<uint8_t, 3> slotBonuses{};    // 26
    std::array<uint8_t, 8> kept27{};         // 27

    template <class V>
    void VisitFields(V& v) {
        VisitCommon(v);
        v.Field(21, "quickKind", quickKind);
        v.Field(22, "effectValue", effectValue);
        v.Field(23, "kept23", kept23);
        v.Field(24, "kept24", kept24);
        v.Field(25, "spellName", spellName);
        v.Field(26, "slotBonuses", slotBonuses);
        v.Field(27, "kept27", kept27);
    }
};

class CQuestItemPrototype : public CItemPrototype {
public:
    int32_t GetType() const override { return kItemTypeQuest; }

    int32_t questValue = 0;                  // 21
    std::vector<std::string> zones;          // 22: zones where the item stays with the party

    template <class V>
    void VisitFields(V& v) {
        VisitCommon(v);
        v.Field(21, "questValue", questValue);
        v.Field(22, "zones", zones);
    }
};

class CLootPrototype : public CItemPrototype {
public:
    int32_t GetType() const override { return kItemTypeLoot; }

    int32_t lootKind = 0;                    // 21: 0 plain, 1 material, 2 instruction
    int32_t instructionKind = 0;             // 22
    int32_t referencedIndex = 0;             // 23

    template <class V>
    void VisitFields(V& v) {
        VisitCommon(v);
        v.Field(21, "lootKind", lootKind);
        v.Field(22, "instructionKind", instructionKind);
        v.Field(23, "referencedIndex", referencedIndex);
    }
};

class CItemDatabase {
public:
    // Chunk keys of the six tables in "items.idb".
    enum Table : int { kMaterials = 1, kWeapons = 2, kArmor = 3, kQuickItems = 4, kQuestItems = 5, kLoot = 6 };

    // Reads "items.idb" from the archive `folder` + `fileName` (no separator
    // inserted). Answers 1; a missing archive or member ends the program.
    int LoadItemDatabase(const std::string& folder, const std::string& fileName);
    // Reads the six tables from an "items.idb" image; a table whose list
    // chunk is missing stays as it is. Rebuilds every name index.
    void ReadImage(const uint8_t* image, size_t size);
    // The "items.idb" image of the six tables, through the same exchange.
    std::vector<uint8_t> WriteImage();
    // Both directions: the six list chunks in key order.
    void Exchange(CTagArchive& archive);
    // Empties every table (the reload starts from an empty database).
    void Clear();

    CRecordTable<CItemMaterial>& Materials() { return m_materials; }
    CRecordTable<CWeaponPrototype>& Weapons() { return m_weapons; }
    CRecordTable<CArmorPrototype>& Armor() { return m_armor; }
    CRecordTable<CQuickItemPrototype>& QuickItems() { return m_quickItems; }
    CRecordTable<CQuestItemPrototype>& QuestItems() { return m_questItems; }
    CRecordTable<CLootPrototype>& Loot() { return m_loot; }
    const CRecordTable<CItemMaterial>& Materials() const { return m_materials; }
    const CRecordTable<CWeaponPrototype>& Weapons() const { return m_weapons; }
    const CRecordTable<CArmorPrototype>& Armor() const { return m_armor; }
    const CRecordTable<CQuickItemPrototype>& QuickItems() const { return m_quickItems; }
    const CRecordTable<CQuestItemPrototype>& QuestItems() const { return m_questItems; }
    const CRecordTable<CLootPrototype>& Loot() const { return m_loot; }

    // The prototype record at `index` of the type's table; none for an index
    // out of range, for the spell item type and for any other tag.
    const CItemPrototype* GetPrototype(int32_t type, size_t index) const;
    // Resolves an item code of a type: the prototype at its bits 16..31.
    const CItemPrototype* ResolvePrototype(int32_t type, uint32_t code) const {
        return GetPrototype(type, ItemCodePrototype(code));
    }
    // The material at bits 0..15 of the code, none when out of range.
    const CItemMaterial* ResolveMaterial(uint32_t code) const { return m_materials.GetAt(ItemCodeMaterial(code)); }
    // Number of records of the type's table (0 for types without a table).
    size_t GetPrototypeCount(int32_t type) const;

    // Finds a prototype of any kind by exact name, trying weapons, armour,
    // quick items, quest items and loot in that order. False (outputs
    // untouched) when no table holds the name: the caller decides.
    bool FindAnyPrototype(std::string_view name, int32_t& type, uint32_t& index) const;

    // The item code of the prototype at `prototypeIndex` of the type's table
    // made of the material at `materialIndex` (-1: no material, low bits 0).
    // Refuses (false, code untouched) a prototype index outside the table or
    // above 16 bits and a material index outside the material table, rather
    // than letting either wrap into another record's bits.
    bool MakeItemCode(int32_t type, int64_t prototypeIndex, int64_t materialIndex, uint32_t& code) const;

private:
    void RebuildIndexes();

    CRecordTable<CItemMaterial> m_materials;
    CRecordTable<CWeaponPrototype> m_weapons;
    CRecordTable<CArmorPrototype> m_armor;
    CRecordTable<CQuickItemPrototype> m_quickItems;
    CRecordTable<CQuestItemPrototype> m_questItems;
    CRecordTable<CLootPrototype> m_loot;
};

// The process-wide items database.
CItemDatabase& GetItemDatabase();
