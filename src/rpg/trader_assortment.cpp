/*
 * Keeps what a trader can sell as positions in the item and spell databases, and makes items from
 * them into lists given by the caller. Stock comes in through the Add methods, SetMaterialStock or
 * Read; the Make methods then pick from it at random and drive the owner's item constructor.
 * Spells for finished items and spell containers need PrepareRecipes first, since
 * GenerateRecipeSpells works from the recipes and best runes it leaves in the members. Making is
 * not free of side effects: it can reorder the lists and use up material counts.
 */
#include "rpg/trader_assortment.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "core/random.h"
#include "core/stream.h"
#include "rpg/item.h"
#include "rpg/item_constructor.h"
#include "rpg/item_database.h"
#include "rpg/item_manager.h"
#include "rpg/spell.h"
#include "rpg/spell_database.h"
#include "rpg/spell_manager.h"

namespace {

// The position of a record in its table; -1 for none and for a record that
// is not one of the table's.
template <class Record>
int64_t PositionIn(const CRecordTable<Record>& table, const Record* record) {
    const std::vector<Record>& records = table.Records();
    if (!record || records.empty()) return -1;
    // std::less orders unrelated pointers too, which the built-in comparison does not promise; the
    // subtraction below is defined only once the record is known to lie inside the table.
    const std::less<const Record*> before;
    if (before(record, records.data()) || !before(record, records.data() + records.size())) return -1;
    return record - records.data();
}

bool Listed(const std::vector<uint32_t>& list, int64_t position) {
    // The sign is tested before the cast, because -1 would otherwise turn into 4294967295 and
    // could be compared as a real position.
    return position >= 0 && std::find(list.begin(), list.end(), static_cast<uint32_t>(position)) != list.end();
}

void AddPosition(std::vector<uint32_t>& list, int64_t position) {
    // Negative positions are dropped quietly, so callers can pass the -1 of a failed search
    // straight in. Duplicates are dropped too, which keeps each position at most once in a list.
    if (position < 0 || position > std::numeric_limits<uint32_t>::max() || Listed(list, position)) return;
    list.push_back(static_cast<uint32_t>(position));
}

template <class Record>
std::vector<const Record*> Resolve(const CRecordTable<Record>& table, const std::vector<uint32_t>& list) {
    std::vector<const Record*> out;
    out.reserve(list.size());
    for (uint32_t position : list) {
        // Positions the table does not hold are skipped, so the result can be shorter than the
        // list and its indexes need not match the list's.
        if (const Record* record = table.GetAt(position)) out.push_back(record);
    }
    return out;
}

// A skill value as a whole-number budget (half away from zero), held inside
// the range of 32-bit integers; not-a-number gives no budget at all.
int64_t RoundBudget(float value) {
    if (std::isnan(value)) return std::numeric_limits<int32_t>::min();
    // The clamp works in double because float cannot hold 2147483647 exactly. Ties move away from
    // zero: 2.5 gives 3 and -2.5 gives -3.
    const double clamped = std::clamp(static_cast<double>(value), -2147483648.0, 2147483647.0);
    return static_cast<int64_t>(std::llround(clamped));
}

bool IsMaterialRune(const CRuneRecord& rune) { return rune.code[0] == 'm'; }

// The chance number of a material whose value per unit is v for a prototype
// of base value `base`: close to a seventh of the base value is likely.
int32_t MaterialChance(float base, float v) {
    const float a = base * (1.0f / 7.0f);
    const float b = base * 0.2f;
    // For a base value of 70, a is about 10 and b about 14, so values from about 6 to 14 pass. A
    // value of 10 gives 110, 12 gives about 60, and both ends give about 10. The negated test also
    // sends a not-a-number value to the fixed 10.
    if (!(v >= 2.0f * a - b && v <= b)) return 10;
    // Only a zero base value makes a equal b; then v equals a as well.
    const double ratio = a != b ? (static_cast<double>(v) - a) / (static_cast<double>(a) - b) : 0.0;
    const double chance = std::clamp(110.0 - std::fabs(ratio * 100.0), -1000.0, 1000.0);
    return static_cast<int32_t>(chance);
}

// Reads a count whose entries take at least `entryBytes` bytes each; false
// for a negative count or one the remaining bytes cannot hold.
bool ReadCount(CStream& stream, int32_t entryBytes, int32_t& count) {
    count = stream.ReadInt32();
    if (!stream.IsGood() || count < 0) return false;
    // With 40 bytes left and 13 bytes per entry, a count of 3 passes and 4 fails. The check comes
    // before memory is set aside, so a damaged count cannot ask for more entries than the stream
    // could hold.
    return count <= stream.GetRemaining() / entryBytes;
}

bool ReadName(CStream& stream, std::string& name) { return stream.ReadSz(name, stream.GetRemaining()); }

bool ReadNames(CStream& stream, std::vector<std::string>& names) {
    int32_t count = 0;
    // Even an empty name takes its zero byte, hence one byte per entry.
    if (!ReadCount(stream, 1, count)) return false;
    names.resize(static_cast<size_t>(count));
    for (std::string& name : names) {
        if (!ReadName(stream, name)) return false;
    }
    return true;
}

void WriteNames(CStream& stream, const std::vector<std::string>& names) {
    stream.WriteInt32(static_cast<int32_t>(names.size()));
    for (const std::string& name : names) stream.WriteSz(name);
}

template <class Record>
void AppendFound(const CRecordTable<Record>& table, const std::vector<std::string>& names,
                 std::vector<uint32_t>& list) {
    // A name the table no longer has gives a negative index, which AddPosition ignores, as it does
    // a name already listed.
    for (const std::string& name : names) AddPosition(list, table.FindIndex(name));
}

} // namespace

const CItemMaterial* CTraderMaterialStock::GetMaterial() const {
    // A negative index marks an entry whose name was not found when it was read. It must be caught
    // before the cast, which would turn it into a huge position.
    return materialIndex < 0 ? nullptr : GetItemDatabase().Materials().GetAt(static_cast<size_t>(materialIndex));
}

// ---- list upkeep -----------------------------------------------------------

void CTraderAssortment::AddArmorPrototype(const CArmorPrototype* prototype) {
    // The pointer must be to the table's own record: a copy with equal contents has no position
    // and is ignored, as is null. The other Add methods follow the same rule.
    AddPosition(m_armor, PositionIn(GetItemDatabase().Armor(), prototype));
}

void CTraderAssortment::AddWeaponPrototype(const CWeaponPrototype* prototype) {
    AddPosition(m_weapons, PositionIn(GetItemDatabase().Weapons(), prototype));
}

void CTraderAssortment::AddQuickItemPrototype(const CQuickItemPrototype* prototype) {
    AddPosition(m_quickItems, PositionIn(GetItemDatabase().QuickItems(), prototype));
}

void CTraderAssortment::AddSpellPrototype(const CSpellPrototype* prototype) {
    AddPosition(m_spellPrototypes, PositionIn(GetSpellDatabase().Prototypes(), prototype));
}

void CTraderAssortment::AddRune(const CRuneRecord* rune) {
    AddPosition(m_runes, PositionIn(GetSpellDatabase().Runes(), rune));
}

void CTraderAssortment::SetMaterialStock(const CItemMaterial* material, int32_t minimum, int32_t maximum) {
    const int64_t position = PositionIn(GetItemDatabase().Materials(), material);
    if (position < 0) return;
    for (CTraderMaterialStock& entry : m_materials) {
        // An existing entry is updated in place, so repeated calls for one material do not add a
        // second entry.
        if (entry.materialIndex == position) {
            entry.minimum = minimum;
            entry.maximum = maximum;
            // The stock starts full, and setting it again refills what finished items have used.
            entry.count = maximum;
            return;
        }
    }
    CTraderMaterialStock entry;
    entry.materialIndex = position;
    entry.minimum = minimum;
    entry.maximum = maximum;
    entry.count = maximum;
    m_materials.push_back(entry);
}

void CTraderAssortment::RandomizeMaterialCounts() {
    for (CTraderMaterialStock& entry : m_materials) entry.count = Draw(entry.minimum, entry.maximum);
}

void CTraderAssortment::SetSkillValues(const SkillValues& lowest, const SkillValues& highest) {
    m_lowestSkills = lowest;
    m_highestSkills = highest;
}

void CTraderAssortment::CopySpellsAndRunes(const CTraderAssortment& other) {
    // The two lists are replaced, not merged; items, materials and skill values stay as they are.
    if (&other == this) return;
    m_spellPrototypes = other.m_spellPrototypes;
    m_runes = other.m_runes;
}

std::vector<const CArmorPrototype*> CTraderAssortment::GetArmorPrototypes() const {
    return Resolve(GetItemDatabase().Armor(), m_armor);
}

std::vector<const CWeaponPrototype*> CTraderAssortment::GetWeaponPrototypes() const {
    return Resolve(GetItemDatabase().Weapons(), m_weapons);
}

std::vector<const CQuickItemPrototype*> CTraderAssortment::GetQuickItemPrototypes() const {
    return Resolve(GetItemDatabase().QuickItems(), m_quickItems);
}

std::vector<const CSpellPrototype*> CTraderAssortment::GetSpellPrototypes() const {
    return Resolve(GetSpellDatabase().Prototypes(), m_spellPrototypes);
}

std::vector<const CRuneRecord*> CTraderAssortment::GetRunes() const {
    return Resolve(GetSpellDatabase().Runes(), m_runes);
}

// ---- random helpers ----------------------------------------------------------

int32_t CTraderAssortment::Draw(int32_t min, int32_t max) {
    // An empty or reversed range answers its upper end: a draw from 5 to 3 gives 3.
    if (min >= max) return max;
    // The width is computed in 64 bits, because the full 32-bit range has more values than an
    // int32_t can hold.
    const int64_t d = static_cast<int64_t>(max) - min + 1;
    const int64_t r = platform::CrtRand();
    // For 2 to 5 the width is 4, so a random number halfway up gives 2 and the answer is 4. A
    // random number equal to kCrtRandMax scales to the full width, and the modulo brings it back
    // to the minimum instead of one past the maximum.
    return static_cast<int32_t>(min + (r * d / platform::kCrtRandMax) % d);
}

std::string CTraderAssortment::RuneClassKey(const CRuneRecord& rune) {
    const std::string code = rune.IndexKey();
    if (code.empty()) return {};
    // The classes 'f' and 'i' keep their second letter because it selects which flag the rune sets
    // when a spell is built. The code "fe2" gives "fe", while "a3" gives "a". A class outside the
    // list gives an empty key, which keeps the rune out of recipes.
    switch (code[0]) {
    case 'a':
    case 'd':
    case 'e':
    case 'm':
    case 'r':
    case 't': return code.substr(0, 1);
    case 'f':
    case 'i': return code.substr(0, 2);
    default: return {};
    }
}

// ---- item making -------------------------------------------------------------

bool CTraderAssortment::HasMakers() const {
    return m_owner && m_owner->GetItemConstructor() && m_owner->GetItemManager();
}

CItem* CTraderAssortment::MakeItem(int32_t type, const CItemPrototype* prototype, const CItemMaterial* material,
                                   CSpell* spell) {
    if (!prototype || !HasMakers()) return nullptr;
    CItemConstructor& constructor = *m_owner->GetItemConstructor();
    // The constructor belongs to the owner and is used again for the next item, so the manager is
    // set for this one item and cleared afterwards, even when no item results.
    constructor.SetManager(m_owner->GetItemManager());
    constructor.BeginCreateItem(type, -1);
    constructor.SetPrototype(prototype);
    constructor.SetMaterial(material);
    if (spell) constructor.SetSpell(spell);
    CItem* item = constructor.EndCreateItem();
    constructor.SetManager(nullptr);
    // This reference passes to the caller; every item put into an output list from here carries
    // one that the receiver must release.
    if (item) item->AddRef();
    return item;
}

void CTraderAssortment::MakeInstructions(const Positions& list, int32_t type, const char* lootName, int32_t min,
                                         int32_t max, std::vector<CItem*>& out) {
    const CItemDatabase& db = GetItemDatabase();
    const CLootPrototype* loot = db.Loot().Find(lootName);
    if (!loot || !HasMakers()) return;
    for (uint32_t position : list) {
        const CItemPrototype* prototype = db.GetPrototype(type, position);
        if (!prototype) continue;
        // Quick items of the "scroll" group get no instruction.
        if (type == kItemTypeQuick && prototype->group == "scroll") continue;
        CItem* item = MakeItem(kItemTypeLoot, loot, nullptr, nullptr);
        if (!item) continue;
        // The loot item stands for the prototype only by its position. Which table that position
        // belongs to follows from the loot name, so the list, type and name passed in must agree.
        if (auto* instruction = dynamic_cast<CItemLoot*>(item)) instruction->SetReferencedIndex(static_cast<int32_t>(position));
        item->SetCount(Draw(min, max));
        out.push_back(item);
    }
}

void CTraderAssortment::MakeArmorInstructions(int32_t min, int32_t max, std::vector<CItem*>& out) {
    MakeInstructions(m_armor, kItemTypeArmor, "instruction armor", min, max, out);
}

void CTraderAssortment::MakeWeaponInstructions(int32_t min, int32_t max, std::vector<CItem*>& out) {
    MakeInstructions(m_weapons, kItemTypeWeapon, "instruction weapon", min, max, out);
}

void CTraderAssortment::MakeQuickItemInstructions(int32_t min, int32_t max, std::vector<CItem*>& out) {
    MakeInstructions(m_quickItems, kItemTypeQuick, "instruction quick item", min, max, out);
}

void CTraderAssortment::MakeSpellPrototypes(int32_t min, int32_t max, std::vector<CItem*>& out) {
    const CLootPrototype* loot = GetItemDatabase().Loot().Find("prototype");
    if (!loot || !HasMakers()) return;
    const CRecordTable<CSpellPrototype>& prototypes = GetSpellDatabase().Prototypes();
    // The resolved list carries records without their positions, so each index is looked up again
    // by name.
    for (const CSpellPrototype* prototype : GetSpellPrototypes()) {
        CItem* item = MakeItem(kItemTypeLoot, loot, nullptr, nullptr);
        if (!item) continue;
        if (auto* l = dynamic_cast<CItemLoot*>(item))
            l->SetReferencedIndex(static_cast<int32_t>(prototypes.FindIndex(prototype->name)));
        item->SetCount(Draw(min, max));
        out.push_back(item);
    }
}

void CTraderAssortment::MakeRunes(int32_t min, int32_t max, std::vector<CItem*>& out) {
    const CLootPrototype* loot = GetItemDatabase().Loot().Find("rune");
    if (!loot || !HasMakers()) return;
    const CRecordTable<CRuneRecord>& runes = GetSpellDatabase().Runes();
    // The index is looked up by code, not by name, because the code is the key of the rune table.
    for (const CRuneRecord* rune : GetRunes()) {
        CItem* item = MakeItem(kItemTypeLoot, loot, nullptr, nullptr);
        if (!item) continue;
        if (auto* l = dynamic_cast<CItemLoot*>(item))
            l->SetReferencedIndex(static_cast<int32_t>(runes.FindIndex(rune->IndexKey())));
        item->SetCount(Draw(min, max));
        out.push_back(item);
    }
}

void CTraderAssortment::MakeMaterials(int32_t min, int32_t max, std::vector<CItem*>& out) {
    const CLootPrototype* loot = GetItemDatabase().Loot().Find("material");
    if (!loot || !HasMakers()) return;
    // This draw decides how many kinds of material are offered; the amount of each comes from its
    // own entry further down.
    const int32_t n = Draw(min, max);
    size_t take = m_materials.size();
    // The stock list itself is shuffled, and only when some entries must be left out. A negative
    // draw takes none.
    if (static_cast<int64_t>(n) < static_cast<int64_t>(m_materials.size())) {
        Shuffle(m_materials);
        take = static_cast<size_t>(std::max(n, 0));
    }
    for (size_t i = 0; i < take; ++i) {
        const CTraderMaterialStock& entry = m_materials[i];
        const CItemMaterial* material = entry.GetMaterial();
        if (!material) continue;
        CItem* item = MakeItem(kItemTypeLoot, loot, material, nullptr);
        if (!item) continue;
        // The amount is drawn afresh from the entry's range; the entry's current count is neither
        // used nor lowered here.
        item->SetCount(Draw(entry.minimum, entry.maximum));
        out.push_back(item);
    }
}

void CTraderAssortment::MakeWeapons(int32_t min, int32_t max, std::vector<CItem*>& out) {
    MakeFinishedItems(0, min, max, out);
}

void CTraderAssortment::MakeArmor(int32_t min, int32_t max, std::vector<CItem*>& out) {
    MakeFinishedItems(1, min, max, out);
}

void CTraderAssortment::MakeQuickItems(int32_t min, int32_t max, std::vector<CItem*>& out) {
    MakeFinishedItems(2, min, max, out);
}

// Picks a stocked material of the prototype's kind, preferring one whose value per unit is near a
// seventh of the base value. Answers false only when no entry has the right kind and enough stock.
bool CTraderAssortment::ChooseMaterial(const CItemPrototype& prototype, CTraderMaterialStock*& chosen) {
    chosen = nullptr;
    std::vector<CTraderMaterialStock*> candidates;
    for (CTraderMaterialStock& entry : m_materials) {
        const CItemMaterial* material = entry.GetMaterial();
        if (!material || material->materialKind != prototype.materialKind) continue;
        if (static_cast<int64_t>(entry.count) < static_cast<int64_t>(prototype.materialAmount)) continue;
        // These are pointers into m_materials, which lets the caller lower the count of the real
        // entry. They stay valid only while that vector is not resized.
        candidates.push_back(&entry);
    }
    for (CTraderMaterialStock* candidate : candidates) {
        const int32_t chance = MaterialChance(prototype.baseValue, candidate->GetMaterial()->valuePerUnit);
        const int32_t r = 1 + CrtRandBelow(100);
        // Candidates are tried in stock order and the first success wins, so earlier entries have
        // the advantage. A chance of 60 accepts draws from 1 to 59, and a chance of 110 accepts
        // each draw from 1 to 100.
        if (r < chance) {
            chosen = candidate;
            return true;
        }
    }
    if (candidates.empty()) return false;
    // When every draw has failed, any candidate may be taken with no regard to its value, so a
    // prototype with usable stock is not turned away.
    Shuffle(candidates);
    chosen = candidates.front();
    return true;
}

// Kind 0 makes weapons, 1 armor, and any other value quick items, which have no recipe table and
// so never receive a spell here.
void CTraderAssortment::MakeFinishedItems(int kind, int32_t min, int32_t max, std::vector<CItem*>& out) {
    if (!HasMakers()) return;
    const CItemDatabase& db = GetItemDatabase();
    const CSpellDatabase& spells = GetSpellDatabase();
    const std::vector<CSpellRecipe>* recipes = nullptr;
    Positions* list = &m_quickItems;
    int32_t type = kItemTypeQuick;
    if (kind == 0) {
        recipes = &spells.WeaponRecipes();
        list = &m_weapons;
        type = kItemTypeWeapon;
    } else if (kind == 1) {
        recipes = &spells.ArmorRecipes();
        list = &m_armor;
        type = kItemTypeArmor;
    }
    // The prepared recipes are shared members, so they are refilled for this kind before any spell
    // is generated.
    if (recipes) PrepareRecipes(*recipes);

    const int32_t n = Draw(min, max);
    size_t take = list->size();
    if (static_cast<int64_t>(n) < static_cast<int64_t>(list->size())) {
        Shuffle(*list);
        take = static_cast<size_t>(std::max(n, 0));
    }
    // The material choice below shuffles only its own candidates; the taken
    // positions are copied all the same.
    const Positions taken(list->begin(), list->begin() + static_cast<std::ptrdiff_t>(take));

    CItemConstructor& constructor = *m_owner->GetItemConstructor();
    for (uint32_t position : taken) {
        const CItemPrototype* prototype = db.GetPrototype(type, position);
        // A skipped position is not replaced by another, so fewer items than drawn can come out;
        // the same holds when no material fits.
        if (!prototype || prototype->group == "wand") continue;

        constructor.SetManager(m_owner->GetItemManager());
        constructor.BeginCreateItem(type, -1);
        constructor.SetPrototype(prototype);
        const CItemMaterial* material = nullptr;
        if (!prototype->HasNoMaterial()) {
            CTraderMaterialStock* entry = nullptr;
            if (!ChooseMaterial(*prototype, entry)) {
                // The item has already been begun, so it is cancelled before the constructor is
                // detached and the next position is tried.
                constructor.CancelCreateItem();
                constructor.SetManager(nullptr);
                continue;
            }
            // ChooseMaterial has checked that the count covers the amount. Lowering it at once
            // makes later items in this loop compete for what is left.
            entry->count = static_cast<int32_t>(static_cast<int64_t>(entry->count) - prototype->materialAmount);
            material = entry->GetMaterial();
        }
        constructor.SetMaterial(material);

        std::vector<CSpell*> made;
        // The remainder runs from 0 to 100 and 50 of these 101 values pass, so slightly under half
        // of the items try for a spell.
        if (recipes && GetRandom().Next() % 101 < 50) {
            float capacity = 0.0f;
            float refillMaximum = 0.0f;
            if (constructor.GetSpellLimits(capacity, refillMaximum)) {
                SkillValues budgets;
                // The item's capacity serves as the budget for all casting skills, so the recipe's
                // skill makes no difference to what fits.
                budgets.fill(capacity);
                // A chance of 0 skips no recipe at random; those that fit the budget all yield a
                // spell.
                GenerateRecipeSpells(budgets, 0, made);
                if (!made.empty()) {
                    const size_t pick = made.size() == 1 ? 0 : GetRandom().Next() % made.size();
                    // A pick above the refill maximum leaves the item without a spell; no other
                    // spell is tried in its place.
                    if (made[pick]->GetCost() <= refillMaximum) constructor.SetSpell(made[pick]);
                }
            }
        }

        CItem* item = constructor.EndCreateItem();
        constructor.SetManager(nullptr);
        if (item) {
            const auto* quick = dynamic_cast<const CQuickItemPrototype*>(prototype);
            // Quick items of this kind come as a stack of 20 to 49 pieces instead of a single one.
            if (type == kItemTypeQuick && quick && quick->quickKind == 8) item->SetCount(20 + CrtRandBelow(30));
            item->AddRef();
            out.push_back(item);
        }
        // The spells are released only after the item is finished, because the constructor may
        // still need the picked one until then. This gives back the reference GenerateRecipeSpells
        // took for each.
        for (CSpell* spell : made) spell->Release();
    }
}

// The two numbers are ignored: one container is made per generated spell, so the recipes and the
// random draws decide the count.
void CTraderAssortment::MakeSpellContainers(int32_t, int32_t, std::vector<CItem*>& out) {
    PrepareRecipes(GetSpellDatabase().ContainerRecipes());
    const CQuickItemPrototype* container = GetItemDatabase().QuickItems().Find("spell container");
    if (!container || !HasMakers() || !m_owner->GetSpellManager()) return;

    std::vector<CSpell*> spells;
    for (int attempt = 0; attempt < kContainerAttempts; ++attempt) {
        // Each attempt starts afresh, so the result is that of the last attempt and not the
        // largest one seen.
        for (CSpell* spell : spells) spell->Release();
        spells.clear();
        GenerateRecipeSpells(m_highestSkills, 50, spells);
        // With six listed prototypes, an attempt giving six or more spells ends the search. With
        // none listed, the first attempt is enough.
        if (spells.size() >= m_spellPrototypes.size()) break;
    }
    for (CSpell* spell : spells) {
        if (CItem* item = MakeItem(kItemTypeSpell, container, nullptr, spell)) out.push_back(item);
    }
    for (CSpell* spell : spells) spell->Release();
}

// ---- recipes -----------------------------------------------------------------

void CTraderAssortment::PrepareRecipes(const std::vector<CSpellRecipe>& table) {
    // The recipes and runes are kept as pointers into the database, so this must run again after
    // the database is reloaded.
    m_eligibleRecipes.clear();
    m_bestRunes.clear();
    const CSpellDatabase& db = GetSpellDatabase();
    // The mask keeps the shift within 32 bits; a trader index of 33 therefore shares bit 1 with
    // index 1.
    const uint32_t bit = 1u << (static_cast<uint32_t>(m_traderIndex) & 31u);
    for (const CSpellRecipe& recipe : table) {
        if ((recipe.traderMask & bit) == 0) continue;
        // A recipe needs both the trader's bit and a prototype the trader has in stock.
        if (Listed(m_spellPrototypes, db.Prototypes().FindIndex(recipe.prototypeName)))
            m_eligibleRecipes.push_back(&recipe);
    }
    for (const CRuneRecord* rune : GetRunes()) {
        const std::string key = RuneClassKey(*rune);
        if (key.empty()) continue;
        // These runes set flags and their strength plays no part in a build, so there is no
        // strongest one to look for.
        if (key[0] == 'f' || key[0] == 'i') {
            m_bestRunes[key] = rune;  // the last listed one
            continue;
        }
        auto found = m_bestRunes.find(key);
        if (found == m_bestRunes.end()) {
            m_bestRunes.emplace(key, rune);
        } else if (rune->strength > found->second->strength) {
            found->second = rune;  // the first among equals stays
        }
    }
}

const CRuneRecord* CTraderAssortment::FindBestRune(const std::string& key) const {
    // Keys must have the form RuneClassKey gives, such as "a" or "fe"; a full rune code like "a3"
    // finds nothing.
    const auto found = m_bestRunes.find(key);
    return found == m_bestRunes.end() ? nullptr : found->second;
}

// Builds at most one spell per eligible recipe, within the budget of the prototype's casting
// skill. The spells are appended with a reference each, which the caller must release.
void CTraderAssortment::GenerateRecipeSpells(const SkillValues& budgets, int32_t chance, std::vector<CSpell*>& out) {
    CSpellManager* manager = m_owner ? m_owner->GetSpellManager() : nullptr;
    if (!manager) return;
    const CSpellDatabase& db = GetSpellDatabase();
    for (const CSpellRecipe* recipe : m_eligibleRecipes) {
        // A recipe is skipped for remainders below the chance: with 50, the values 0 to 49 skip it
        // and 50 to 100 let it through.
        if (static_cast<int64_t>(GetRandom().Next() % 101) < chance) continue;
        const CSpellPrototype* prototype = db.FindPrototype(recipe->prototypeName);
        // A casting skill outside 0..7 has no budget: no spell.
        if (!prototype || prototype->castingSkill < 0 || prototype->castingSkill >= kSkillCount) continue;
        const int64_t budget = RoundBudget(budgets[static_cast<size_t>(prototype->castingSkill)]);
        int64_t level = prototype->baseLevel;
        float cost = prototype->baseCost;
        std::vector<const CRuneRecord*> runes;
        for (const std::string& key : recipe->requiredRunes) {
            // A required rune the trader lacks is passed over and does not rule the recipe out;
            // the spell is made without it.
            if (const CRuneRecord* rune = FindBestRune(key)) {
                runes.push_back(rune);
                level += rune->level;
                cost += rune->cost;
            }
        }
        // Only the level is held against the budget. With a budget of 10, a base level of 3 and
        // required runes of levels 2 and 4, the sum of 9 passes.
        if (budget < level || runes.size() > kMaxRecipeRunes) continue;
        for (const std::string& key : recipe->optionalRunes) {
            if (runes.size() >= kMaxRecipeRunes) break;
            if (GetRandom().Next() % 101 <= 49) continue;
            const CRuneRecord* rune = FindBestRune(key);
            // A rune that would exceed the budget is passed over, but the loop goes on, since a
            // later one of lower level may still fit.
            if (!rune || budget < level + rune->level) continue;
            runes.push_back(rune);
            level += rune->level;
            cost += rune->cost;
        }
        if (const CRuneRecord* filler = FindBestRune(recipe->fillerRune)) {
            // With a budget of 10, a level of 4 and a filler of level 2, three fillers are added.
            // The rune limit is what ends the loop for a filler whose level is zero.
            while (budget >= level + filler->level && runes.size() < kMaxRecipeRunes) {
                runes.push_back(filler);
                level += filler->level;
                cost += filler->cost;
                if (IsMaterialRune(*filler)) {
                    cost += filler->strength * prototype->baseCost;
                    // A build never lets the cost fall below the base cost, so further runes of
                    // this class would be wasted. With a base of 40, a running cost of 55 and a
                    // change of -8 per rune, the cost goes to 47 and then 39, and the loop stops
                    // after the second.
                    if (cost <= prototype->baseCost) break;
                }
            }
        }
        // Runes the prototype forbids are left out during construction although their levels were
        // counted above, so the finished spell can have a lower level than this sum.
        if (CSpell* spell = manager->CreateSpellFromRunes(prototype, runes)) {
            spell->AddRef();
            out.push_back(spell);
        }
    }
}

// ---- stream form ---------------------------------------------------------------

void CTraderAssortment::Write(CStream& stream) const {
    // Records are written by name because positions change when the tables do. The order of the
    // sections must match Read, as nothing in the stream marks them.
    const auto names = [](const auto& records) {
        std::vector<std::string> out;
        for (const auto* record : records) out.push_back(record->name);
        return out;
    };
    WriteNames(stream, names(GetArmorPrototypes()));
    WriteNames(stream, names(GetWeaponPrototypes()));
    WriteNames(stream, names(GetQuickItemPrototypes()));
    stream.WriteInt32(static_cast<int32_t>(m_materials.size()));
    for (const CTraderMaterialStock& entry : m_materials) {
        const CItemMaterial* material = entry.GetMaterial();
        // A material the database does not know keeps the name it was read with, so its entry
        // survives being written again.
        stream.WriteSz(material ? material->name : entry.unresolvedName);
        stream.WriteInt32(entry.minimum);
        stream.WriteInt32(entry.maximum);
        stream.WriteInt32(entry.count);
    }
    WriteNames(stream, names(GetSpellPrototypes()));
    std::vector<std::string> codes;
    // Runes go out by code, the key by which Read finds them again.
    for (const CRuneRecord* rune : GetRunes()) codes.push_back(rune->IndexKey());
    WriteNames(stream, codes);
}

// Everything is read into local lists first, and the members change only once the whole stream has
// proved good, so a failed read leaves the assortment as it was.
bool CTraderAssortment::Read(CStream& stream) {
    std::vector<std::string> armor, weapons, quickItems, spellPrototypes, runes;
    std::vector<CTraderMaterialStock> materials;
    const CItemDatabase& items = GetItemDatabase();

    bool good = ReadNames(stream, armor) && ReadNames(stream, weapons) && ReadNames(stream, quickItems);
    if (good) {
        int32_t count = 0;
        // An entry takes at least its name's zero byte and three integers.
        good = ReadCount(stream, 13, count);
        for (int32_t i = 0; good && i < count; ++i) {
            std::string name;
            CTraderMaterialStock entry;
            good = ReadName(stream, name);
            entry.minimum = stream.ReadInt32();
            entry.maximum = stream.ReadInt32();
            entry.count = stream.ReadInt32();
            // The integers are read even after a failed name; the entry counts only if the name
            // and the stream are both good at this point.
            good = good && stream.IsGood();
            entry.materialIndex = items.Materials().FindIndex(name);
            if (entry.materialIndex < 0) entry.unresolvedName = name;
            materials.push_back(std::move(entry));
        }
    }
    good = good && ReadNames(stream, spellPrototypes) && ReadNames(stream, runes);
    if (!good) {
        // A negative or too large count is no stream error in itself, so the stream is marked bad
        // here for the reader around this one to notice.
        stream.SetGood(false);
        return false;
    }

    const CSpellDatabase& spells = GetSpellDatabase();
    AppendFound(items.Armor(), armor, m_armor);
    AppendFound(items.Weapons(), weapons, m_weapons);
    AppendFound(items.QuickItems(), quickItems, m_quickItems);
    // Stream contents are added to what is already there. Materials are appended as they stand,
    // while the other lists drop entries they already have.
    m_materials.insert(m_materials.end(), materials.begin(), materials.end());
    AppendFound(spells.Prototypes(), spellPrototypes, m_spellPrototypes);
    AppendFound(spells.Runes(), runes, m_runes);
    return true;
}
