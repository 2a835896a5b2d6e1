#pragma once
// The spells database "spells.sdb": spell prototypes, runes and the three
// recipe tables by which traders make ready spells, with exact name indexes
// for prototypes (by name) and runes (by code).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rpg/record_fields.h"
#include "rpg/record_table.h"

struct CSpellPrototype {
    std::string key;             // 0: second identifier, matched ignoring case
    std::string name;            // 1: key of the name index
    std::string kept2;           // 2
    float baseValueA = 0;        // 3
    int32_t school = 0;          // 4
    float baseCost = 0;          // 5
    int32_t baseCount = 0;       // 6
    float fixedValue = 0;        // 7
    float range = 0;             // 8
    float area = 0;              // 9
    float effect = 0;            // 10
    int32_t deliveryMark = 0;    // 11
    int32_t targets = 0;         // 12
    uint32_t duration = 0;       // 13
    uint32_t castTime = 0;       // 14
    int32_t aimed = 0;           // 15
    std::vector<uint32_t> kept16; // 16
    std::vector<uint32_t> kept17; // 17
    int32_t pictureNumber = 0;   // 18
    int32_t castingSkill = 0;    // 19
    std::array<uint8_t, 5> runeAllowances{};  // 20: classes r, t, a, e, d
    int32_t baseLevel = 0;       // 21
    uint32_t traderMask = 0;     // 22
    float lightRed = 0;          // 23
    float lightGreen = 0;        // 24
    float lightBlue = 0;         // 25
    float lightRadius = 0;       // 26
    float lightDivisor = 0;      // 27

    const std::string& IndexKey() const { return name; }

    template <class V>
    void VisitFields(V& v) {
        v.Field(0, "key", key);
        v.Field(1, "name", name);
        v.Field(2, "kept2", kept2);
        v.Field(3, "baseValueA", baseValueA);
        v.Field(4, "school", school);
        v.Field(5, "baseCost", baseCost);
        v.Field(6, "baseCount", baseCount);
        v.Field(7, "fixedValue", fixedValue);
        v.Field(8, "range", range);
        v.Field(9, "area", area);
        v.Field(10, "effect", effect);
        v.Field(11, "deliveryMark", deliveryMark);
        v.Field(12, "targets", targets);
        v.Field(13, "duration", duration);
        v.Field(14, "castTime", castTime);
        v.Field(15, "aimed", aimed);
        v.Field(16, "kept16", kept16);
        v.Field(17, "kept17", kept17);
        v.Field(18, "pictureNumber", pictureNumber);
        v.Field(19, "castingSkill", castingSkill);
        v.Field(20, "runeAllowances", runeAllowances);
        v.Field(21, "baseLevel", baseLevel);
        v.Field(22, "traderMask", traderMask);
        v.Field(23, "lightRed", lightRed);
        v.Field(24, "lightGreen", lightGreen);
        v.Field(25, "lightBlue", lightBlue);
        v.Field(26, "lightRadius", lightRadius);
        v.Field(27, "lightDivisor", lightDivisor);
    }
};

struct CRuneRecord {
    std::string name;            // 0: matched ignoring case
    FourChars code{};            // 1: up to four characters, zero-padded
    float valueA = 0;            // 2
    uint32_t classNumber = 0;    // 3
    float cost = 0;              // 4
    float strength = 0;          // 5
    int32_t level = 0;           // 6
    std::string kept7;           // 7
    uint32_t traderMask = 0;     // 8

    // The code's characters up to the first zero byte (at most four).
    std::string IndexKey() const;

    template <class V>
    void VisitFields(V& v) {
        v.Field(0, "name", name);
        v.Field(1, "code", code);
        v.Field(2, "valueA", valueA);
        v.Field(3, "classNumber", classNumber);
        v.Field(4, "cost", cost);
        v.Field(5, "strength", strength);
        v.Field(6, "level", level);
        v.Field(7, "kept7", kept7);
        v.Field(8, "traderMask", traderMask);
    }
};

struct CSpellRecipe {
    std::string prototypeName;            // 1
    std::vector<std::string> requiredRunes; // 2
    std::vector<std::string> optionalRunes; // 3
    std::string fillerRune;               // 4
    uint32_t traderMask = 0;              // 5

    template <class V>
    void VisitFields(V& v) {
        v.Field(1, "prototypeName", prototypeName);
        v.Field(2, "requiredRunes", requiredRunes);
        v.Field(3, "optionalRunes", optionalRunes);
        v.Field(4, "fillerRune", fillerRune);
        v.Field(5, "traderMask", traderMask);
    }
};

class CSpellDatabase {
public:
    // Chunk keys of the five tables in "spells.sdb".
    enum Table : int { kPrototypes = 1, kRunes = 2, kContainerRecipes = 3, kArmorRecipes = 4, kWeaponRecipes = 5 };
    // A spell keeps its prototype index and each rune index plus one in single
    // bytes, with 255 as "no prototype" and 0 as "no rune": positions from 255
    // on cannot be named there.
    static constexpr size_t kByteIndexLimit = 255;

    // Reads "spells.sdb" from the archive `folder` + `fileName` (no separator
    // inserted). Answers 1; a missing archive or member ends the program.
    int LoadSpellDatabase(const std::string& folder, const std::string& fileName);
    // Reads the five tables from a "spells.sdb" image; a table whose list
    // chunk is missing stays as it is. Rebuilds both indexes.
    void ReadImage(const uint8_t* image, size_t size);
    std::vector<uint8_t> WriteImage();
    void Exchange(CTagArchive& archive);
    void Clear();

    CRecordTable<CSpellPrototype>& Prototypes() { return m_prototypes; }
    CRecordTable<CRuneRecord>& Runes() { return m_runes; }
    std::vector<CSpellRecipe>& ContainerRecipes() { return m_containerRecipes; }
    std::vector<CSpellRecipe>& ArmorRecipes() { return m_armorRecipes; }
    std::vector<CSpellRecipe>& WeaponRecipes() { return m_weaponRecipes; }
    const CRecordTable<CSpellPrototype>& Prototypes() const { return m_prototypes; }
    const CRecordTable<CRuneRecord>& Runes() const { return m_runes; }
    const std::vector<CSpellRecipe>& ContainerRecipes() const { return m_containerRecipes; }
    const std::vector<CSpellRecipe>& ArmorRecipes() const { return m_armorRecipes; }
    const std::vector<CSpellRecipe>& WeaponRecipes() const { return m_weaponRecipes; }

    // Exact name; none when absent.
    const CSpellPrototype* FindPrototype(std::string_view name) const { return m_prototypes.Find(name); }
    // Exact code; none when absent.
    const CRuneRecord* FindRune(std::string_view code) const { return m_runes.Find(code); }
    // The prototype at bits 16..31 of a spell code, none when out of range.
    const CSpellPrototype* ResolvePrototype(uint32_t code) const { return m_prototypes.GetAt(code >> 16); }
    // The name of the first prototype whose key equals `key` ignoring case;
    // false (output untouched) when none does.
    bool GetPrototypeNameByKey(std::string_view key, std::string& name) const;
    // The code of the first rune whose name equals `name` ignoring case;
    // false (output untouched) when none does.
    bool GetRuneCodeByName(std::string_view name, std::string& code) const;
    void ListPrototypeKeys(std::vector<std::string>& out) const;
    void ListRuneNames(std::vector<std::string>& out) const;

    // The spell code of the prototype at `index`. Refuses (false, code
    // untouched) an index outside the table or at or above kByteIndexLimit,
    // rather than letting a spell name another prototype through a cut byte.
    bool MakeSpellCode(int64_t index, uint32_t& code) const;
    // The rune byte (index plus one) of the rune at `index`; refused like
    // MakeSpellCode.
    bool MakeRuneByte(int64_t index, uint8_t& byte) const;

private:
    CRecordTable<CSpellPrototype> m_prototypes;
    CRecordTable<CRuneRecord> m_runes;
    std::vector<CSpellRecipe> m_containerRecipes;
    std::vector<CSpellRecipe> m_armorRecipes;
    std::vector<CSpellRecipe> m_weaponRecipes;
};

// The process-wide spells database.
CSpellDatabase& GetSpellDatabase();
