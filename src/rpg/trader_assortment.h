#pragma once
// What a trader knows how to offer, and the generators that turn it into new
// stock: instruction items, material batches, spell prototypes and runes as
// loot, finished weapons, armour and quick items made of the trader's own
// materials (weapons and armour sometimes carrying a recipe spell), and spell
// items holding recipe spells.
//
// Records are kept by their position in the database tables, so a reload of
// the databases (which keeps the record order) leaves the lists valid.
//
// Random sources: quantities, shuffles and material choices come from the
// C run-time's 15-bit generator (platform::CrtRand); the spell chances and
// picks from the process-wide ISAAC generator (GetRandom()).
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/crt_rand.h"

class CArmorPrototype;
class CItem;
class CItemConstructor;
class CItemManager;
class CItemPrototype;
class CQuickItemPrototype;
class CSpell;
class CSpellManager;
class CStream;
class CWeaponPrototype;
struct CItemMaterial;
struct CRuneRecord;
struct CSpellPrototype;
struct CSpellRecipe;

// What the assortment needs of the stock it is bound to (a trader's goods or
// spell party): the services that make and register the new items and spells.
class ITraderAssortmentOwner {
public:
    virtual ~ITraderAssortmentOwner() = default;
    virtual CItemConstructor* GetItemConstructor() = 0;
    virtual CItemManager* GetItemManager() = 0;
    virtual CSpellManager* GetSpellManager() = 0;
};

// One material the trader keeps, with the bounds of its quantity and the
// quantity in stock.
struct CTraderMaterialStock {
    int64_t materialIndex = -1;  // position in the material table; -1: names no material
    std::string unresolvedName;  // the stored name when it named no material (written back as read)
    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t count = 0;

    // None when the entry names no material; such an entry makes no items.
    const CItemMaterial* GetMaterial() const;
};

class CTraderAssortment {
public:
    static constexpr int kSkillCount = 8;
    static constexpr size_t kMaxRecipeRunes = 8;
    static constexpr int kContainerAttempts = 10;
    using SkillValues = std::array<float, kSkillCount>;

    explicit CTraderAssortment(ITraderAssortmentOwner* owner = nullptr) : m_owner(owner) {}

    void SetOwner(ITraderAssortmentOwner* owner) { m_owner = owner; }
    ITraderAssortmentOwner* GetOwner() const { return m_owner; }
    // The trader's number minus 1; selects the recipes by their trader mask.
    void SetTraderIndex(int32_t index) { m_traderIndex = index; }
    int32_t GetTraderIndex() const { return m_traderIndex; }

    // Append the record unless it is none, not a record of its database
    // table, or already listed.
    void AddArmorPrototype(const CArmorPrototype* prototype);
    void AddWeaponPrototype(const CWeaponPrototype* prototype);
    void AddQuickItemPrototype(const CQuickItemPrototype* prototype);
    void AddSpellPrototype(const CSpellPrototype* prototype);
    void AddRune(const CRuneRecord* rune);
    // A listed material gets the bounds and a count of `maximum`; another is
    // appended with them. A material outside the table is ignored.
    void SetMaterialStock(const CItemMaterial* material, int32_t minimum, int32_t maximum);
    // Every entry's count becomes Draw(minimum, maximum).
    void RandomizeMaterialCounts();
    void SetSkillValues(const SkillValues& lowest, const SkillValues& highest);
    // Replaces this assortment's spell-prototype and rune lists with copies of
    // the other's.
    void CopySpellsAndRunes(const CTraderAssortment& other);

    // Generators: each appends the new items in order to `out`, holding one
    // reference to each. Nothing is made without an owner that has an item
    // constructor and an item manager.
    void MakeArmorInstructions(int32_t min, int32_t max, std::vector<CItem*>& out);
    void MakeWeaponInstructions(int32_t min, int32_t max, std::vector<CItem*>& out);
    void MakeQuickItemInstructions(int32_t min, int32_t max, std::vector<CItem*>& out);
    void MakeSpellPrototypes(int32_t min, int32_t max, std::vector<CItem*>& out);
    void MakeRunes(int32_t min, int32_t max, std::vector<CItem*>& out);
    void MakeMaterials(int32_t min, int32_t max, std::vector<CItem*>& out);
    void MakeWeapons(int32_t min, int32_t max, std::vector<CItem*>& out);
    void MakeArmor(int32_t min, int32_t max, std::vector<CItem*>& out);
    void MakeQuickItems(int32_t min, int32_t max, std::vector<CItem*>& out);
    // The bounds are not used: the number of spells follows the recipes.
    void MakeSpellContainers(int32_t min, int32_t max, std::vector<CItem*>& out);

    // Stream form: six lists, each a 4-byte count and its names (zero-ended);
    // materials with minimum, maximum and count.
    void Write(CStream& stream) const;
    // Appends what the stream names: records found by name (runes by code)
    // and not yet listed, and every material entry as read. A malformed or
    // short stream appends nothing, clears the stream's good flag and answers
    // false.
    bool Read(CStream& stream);

    // Working state of the spell generators, filled from one recipe table:
    // the eligible recipes and the best rune of each rune class key.
    void PrepareRecipes(const std::vector<CSpellRecipe>& table);
    const std::vector<const CSpellRecipe*>& GetEligibleRecipes() const { return m_eligibleRecipes; }
    // None when no listed rune has the key.
    const CRuneRecord* FindBestRune(const std::string& key) const;
    // Makes one spell per eligible recipe that passes its chance and fits its
    // prototype's skill budget; appends each with one reference.
    void GenerateRecipeSpells(const SkillValues& budgets, int32_t chance, std::vector<CSpell*>& out);

    // The lists, resolved through the databases (entries that no longer
    // resolve are left out).
    std::vector<const CArmorPrototype*> GetArmorPrototypes() const;
    std::vector<const CWeaponPrototype*> GetWeaponPrototypes() const;
    std::vector<const CQuickItemPrototype*> GetQuickItemPrototypes() const;
    std::vector<const CSpellPrototype*> GetSpellPrototypes() const;
    std::vector<const CRuneRecord*> GetRunes() const;
    const std::vector<CTraderMaterialStock>& GetMaterials() const { return m_materials; }
    std::vector<CTraderMaterialStock>& Materials() { return m_materials; }
    const SkillValues& GetLowestSkills() const { return m_lowestSkills; }
    const SkillValues& GetHighestSkills() const { return m_highestSkills; }

    // A draw from min to max: min + ((r x d) / 32767) mod d with d = max -
    // min + 1 and r from the 15-bit generator when min < max; otherwise max
    // (without a draw).
    static int32_t Draw(int32_t min, int32_t max);
    // For each position i from 1 to the last, swaps entry i with entry
    // r mod (i + 1), r from the 15-bit generator.
    template <class T>
    static void Shuffle(std::vector<T>& list);
    // The rune class key: the first letter of the code for the classes a, d,
    // e, m, r and t, the first two for f and i; empty for other classes.
    static std::string RuneClassKey(const CRuneRecord& rune);

private:
    using Positions = std::vector<uint32_t>;

    // The instruction items of one prototype list: loot of `lootName`, whose
    // referenced index is the listed position.
    void MakeInstructions(const Positions& list, int32_t type, const char* lootName, int32_t min, int32_t max,
                          std::vector<CItem*>& out);
    // Finished items of one prototype list (kind 0 weapons, 1 armour, 2 quick items).
    void MakeFinishedItems(int kind, int32_t min, int32_t max, std::vector<CItem*>& out);
    // Chooses the material entry for a prototype; false when the prototype has
    // no candidate at all.
    bool ChooseMaterial(const CItemPrototype& prototype, CTraderMaterialStock*& chosen);
    // Puts a recipe spell on the item under construction (weapons and armour).
    void AddItemSpell(CItemConstructor& constructor, const std::vector<CSpellRecipe>& recipes);
    // Makes one loot item with the constructor; none when it cannot be made.
    CItem* MakeItem(int32_t type, const CItemPrototype* prototype, const CItemMaterial* material, CSpell* spell);
    bool HasMakers() const;

    ITraderAssortmentOwner* m_owner = nullptr;
    int32_t m_traderIndex = 0;
    Positions m_armor;
    Positions m_weapons;
    Positions m_quickItems;
    std::vector<CTraderMaterialStock> m_materials;
    Positions m_spellPrototypes;
    Positions m_runes;
    std::vector<const CSpellRecipe*> m_eligibleRecipes;
    std::map<std::string, const CRuneRecord*> m_bestRunes;
    SkillValues m_lowestSkills{};
    SkillValues m_highestSkills{};
};

template <class T>
void CTraderAssortment::Shuffle(std::vector<T>& list) {
    for (size_t i = 1; i < list.size(); ++i) {
        const size_t other = static_cast<size_t>(platform::CrtRand()) % (i + 1);
        std::swap(list[i], list[other]);
    }
}
