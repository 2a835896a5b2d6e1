/*
 * Builds the texts that name an item's model parts, pictures and picture keys, and answers a few
 * weapon and armour figures from the same records. An item code or a table index is first resolved
 * to a prototype, and where needed to a material; the prototype's subtype then picks a short model
 * code, and Printf joins it with the numbers. A lookup that finds nothing comes back as null and
 * ends in an empty text, a neutral number or the model number -1, depending on the function. The
 * item classes' methods at the end share the helpers at the top.
 */
#include "rpg/item_names.h"

#include <array>
#include <cstdarg>
#include <cstdio>

#include "core/errors.h"
#include "rpg/item.h"
#include "rpg/item_database.h"
#include "rpg/spell.h"
#include "rpg/spell_database.h"

namespace {

// The position is the weapon class held in subtype, so the order must agree with the cases of
// AddWeaponParts and with kBowClass and kCrossbowClass.
constexpr std::array<std::string_view, 7> kWeaponModelCodes = {"sw", "ax", "dg", "sp", "hm", "bw", "cb"};
// The position is the armour's body part, again held in subtype.
constexpr std::array<std::string_view, 7> kArmorModelCodes = {"hl", "pl", "lg", "sh", "pt", "bt", "gl"};
constexpr int32_t kBowClass = 5;
constexpr int32_t kCrossbowClass = 6;
// The model number the quick, quest and loot names use without a prototype.
constexpr int32_t kNoModelNumber = -1;
// The texture code a quick item's picture takes when its material is missing.
constexpr const char* kUnknownTextureCode = "uq";

// The formats are fixed here; texts from data only ever fill a "%s".
std::string Printf(const char* format, ...) DM_PRINTF_FORMAT(1, 2);
// Formats twice: the first pass only measures the text, the second writes it into a string of that
// size. A formatting error or an empty result gives an empty string.
std::string Printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring pass uses up args, so the writing pass needs its own copy.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string out;
    if (length > 0) {
        // vsnprintf also writes a closing zero, which needs one extra place; the resize after it
        // drops that again. A text of 9 characters is written into 10 and cut back to 9.
        out.resize(static_cast<size_t>(length) + 1);
        std::vsnprintf(out.data(), out.size(), format, again);
        out.resize(static_cast<size_t>(length));
    }
    va_end(again);
    return out;
}

// The record at a table index from data or from a code; none out of range.
template <class Record>
const Record* RecordAt(const CRecordTable<Record>& table, int64_t index) {
    // Negative values are refused before the cast, which would turn them into large unsigned ones.
    return index < 0 ? nullptr : table.GetAt(static_cast<size_t>(index));
}

// "<code>_<nn>.<texture>.<variant>"; empty without a model code.
std::string PartName(std::string_view code, const CItemPrototype& prototype, const CItemMaterial& material) {
    if (code.empty()) return {};
    // Code "sw", model 3, texture "st" and variant 1 give "sw_03.st.1". The code is copied into a
    // string because a string_view does not promise a closing zero for "%s".
    return Printf("%s_%.2d.%s.%d", std::string(code).c_str(), prototype.modelNumber, material.textureCode.c_str(),
                  prototype.modelVariant);
}

// "<code>_<nn>.<variant>": a weapon or armour design without a material.
std::string DesignName(std::string_view code, const CItemPrototype& prototype) {
    return Printf("%s_%.2d.%d", std::string(code).c_str(), prototype.modelNumber, prototype.modelVariant);
}

std::string WeaponKey(const CItemPrototype& weapon) {
    // The number is not padded here, unlike in part names: class 0 with model 3 gives
    // "initwesw3weapon". The class is not checked, so callers do that where it matters.
    return Printf("initwe%s%dweapon", std::string(GetWeaponModelCode(weapon.subtype)).c_str(), weapon.modelNumber);
}

std::string ArmorKey(const CItemPrototype& armor) {
    // Body part 0 with model 2 gives "initarhl2armor".
    return Printf("initar%s%darmor", std::string(GetArmorModelCode(armor.subtype)).c_str(), armor.modelNumber);
}

std::string WeaponPartName(const CWeaponPrototype* weapon, const CItemMaterial* material) {
    // Testing both here lets callers pass the results of their lookups straight in.
    if (!weapon || !material) return {};
    return PartName(GetWeaponModelCode(weapon->subtype), *weapon, *material);
}

std::string ArmorPartName(const CArmorPrototype* armor, const CItemMaterial* material) {
    if (!armor || !material) return {};
    return PartName(GetArmorModelCode(armor->subtype), *armor, *material);
}

// The parts of a weapon prototype in the order the figures list them.
template <class Add>
void AddWeaponParts(const CWeaponPrototype& weapon, Add add) {
    // Two digits at least: model 3 gives "03" and so "rh3.sword03".
    const std::string nn = Printf("%.2d", weapon.modelNumber);
    switch (weapon.subtype) {
    case 0: add("rh3.sword" + nn); break;
    case 1: add("rh3.axe" + nn); break;
    case 2: add("rh3.dagger" + nn); break;
    case 3: add("rh3.pike" + nn); break;
    case 4: add("rh3.club" + nn); break;
    // A bow is made of several parts. The quiver and the arrows carry no model number, so bows of
    // every model share them.
    case kBowClass:
        add("lh3.bwpartb" + nn);
        add("bwparta" + nn);
        add("bwtetivaa" + nn);
        add("bwtetivab" + nn);
        add("quiver");
        add("arrows");
        add("rh3.arrow00");
        break;
    case kCrossbowClass:
        add("rh3.crbow" + nn + "main");
        add("crbow" + nn + "part01");
        add("crbow" + nn + "part02");
        add("crbow" + nn + "tetiva01");
        add("crbow" + nn + "tetiva02");
        add("quiver");
        add("arrows");
        break;
    // An unknown class adds no parts.
    default: break;
    }
}

const CWeaponPrototype* WeaponOfCode(uint32_t itemCode) {
    return GetItemDatabase().Weapons().GetAt(ItemCodePrototype(itemCode));
}

const CArmorPrototype* ArmorOfCode(uint32_t itemCode) {
    return GetItemDatabase().Armor().GetAt(ItemCodePrototype(itemCode));
}

// The damage factor of the code's material; false without a weapon or material.
bool WeaponAndFactor(uint32_t itemCode, const CWeaponPrototype*& weapon, float& factor) {
    const CItemDatabase& items = GetItemDatabase();
    // The weapon is stored even when the answer is false, whereas the factor is written only on
    // success; callers should use neither after false.
    weapon = WeaponOfCode(itemCode);
    const CItemMaterial* material = items.ResolveMaterial(itemCode);
    if (!weapon || !material) return false;
    factor = material->damageFactor;
    return true;
}

int32_t ModelNumberOr(const CItemPrototype* prototype) {
    return prototype ? prototype->modelNumber : kNoModelNumber;
}

std::string FirstListEntry(const CItemPrototype* prototype) {
    // The database does not store this list, so the entry is empty for a freshly loaded record
    // until something fills the list.
    if (!prototype || prototype->firstList.empty()) return {};
    return prototype->firstList.front();
}

} // namespace

std::string_view GetWeaponModelCode(int32_t weaponClass) {
    // An empty code is the sign for an unknown class; PartName and the picture keys test for it.
    if (weaponClass < 0 || weaponClass >= static_cast<int32_t>(kWeaponModelCodes.size())) return {};
    return kWeaponModelCodes[static_cast<size_t>(weaponClass)];
}

std::string_view GetArmorModelCode(int32_t bodyPart) {
    if (bodyPart < 0 || bodyPart >= static_cast<int32_t>(kArmorModelCodes.size())) return {};
    return kArmorModelCodes[static_cast<size_t>(bodyPart)];
}

std::string FormatWeaponPartName(int32_t weaponIndex, int32_t materialIndex) {
    const CItemDatabase& items = GetItemDatabase();
    // Takes table positions rather than an item code, but ends in the same helper as
    // CItemWeapon::GetModelPartName, so both give the same name for the same records.
    return WeaponPartName(RecordAt(items.Weapons(), weaponIndex), RecordAt(items.Materials(), materialIndex));
}

std::string FormatArmorPartName(int32_t armorIndex, int32_t materialIndex) {
    const CItemDatabase& items = GetItemDatabase();
    return ArmorPartName(RecordAt(items.Armor(), armorIndex), RecordAt(items.Materials(), materialIndex));
}

bool GetWeaponBaseFigureName(int32_t weaponIndex, std::string& name) {
    // Cleared first so that a false answer never leaves an earlier name behind.
    name.clear();
    const CWeaponPrototype* weapon = RecordAt(GetItemDatabase().Weapons(), weaponIndex);
    if (!weapon) return false;
    // Indexed by weapon classes 0 to 4: class 1 with model 4 gives "baseaxe04". Bows and crossbows
    // have fixed names without their model number, and an unknown class falls back to
    // "baser_hand3" and still answers true.
    static constexpr std::array<const char*, 5> kBases = {"basesword", "baseaxe", "basedagger", "basepike",
                                                           "baseclub"};
    const int32_t weaponClass = weapon->subtype;
    if (weaponClass >= 0 && weaponClass < static_cast<int32_t>(kBases.size()))
        name = Printf("%s%.2d", kBases[static_cast<size_t>(weaponClass)], weapon->modelNumber);
    else if (weaponClass == kBowClass)
        name = "basearrow00";
    else if (weaponClass == kCrossbowClass)
        name = "basearrow01";
    else
        name = "baser_hand3";
    return true;
}

void ListWeaponPartNames(int32_t weaponIndex, CStringArray& names) {
    // The array is emptied even when the index is out of range, so the caller then gets no parts.
    names.clear();
    if (const CWeaponPrototype* weapon = RecordAt(GetItemDatabase().Weapons(), weaponIndex))
        AddWeaponParts(*weapon, [&](std::string part) { names.push_back(std::move(part)); });
}

void ListWeaponPartNames(uint32_t itemCode, std::list<std::string>& names) {
    // Unlike the overload for a table index, this one appends and keeps what the list already
    // holds.
    if (const CWeaponPrototype* weapon = WeaponOfCode(itemCode))
        AddWeaponParts(*weapon, [&](std::string part) { names.push_back(std::move(part)); });
}

int32_t GetWeaponPrototypeValue(uint32_t itemCode) {
    const CWeaponPrototype* weapon = WeaponOfCode(itemCode);
    // Answers the weapon class. Since 0 is a real class, -1 marks a missing weapon.
    return weapon ? weapon->subtype : -1;
}

float GetWeaponMinDamage(uint32_t itemCode) {
    const CWeaponPrototype* weapon = nullptr;
    float factor = 0.0f;
    // Low bits 0 in the code resolve to the first material record, so a code made without a
    // material still takes that record's factor.
    if (!WeaponAndFactor(itemCode, weapon, factor)) return 0.0f;
    return weapon->minDamage * factor;
}

float GetWeaponMaxDamage(uint32_t itemCode) {
    const CWeaponPrototype* weapon = nullptr;
    float factor = 0.0f;
    if (!WeaponAndFactor(itemCode, weapon, factor)) return 0.0f;
    // The material scales the spread as well as the minimum: minimum 10, spread 4 and factor 1.5
    // give 21, against 15 for the minimum damage.
    return (weapon->minDamage + weapon->damageSpread) * factor;
}

float GetWeaponWeight(uint32_t itemCode) {
    const CWeaponPrototype* weapon = WeaponOfCode(itemCode);
    const CItemMaterial* material = GetItemDatabase().ResolveMaterial(itemCode);
    if (!weapon || !material) return 0.0f;
    // A weight of 4 with a material factor of 0.5 gives 2.
    return weapon->weight * material->weightFactor;
}

int32_t GetWeaponDamageType(uint32_t itemCode) {
    // Also the limit of the search: only shares 0 to 5 are tested, so a weapon whose sole share is
    // the seventh answers 6, just like one without shares.
    constexpr int32_t kNoType = 6;
    const CWeaponPrototype* weapon = WeaponOfCode(itemCode);
    if (!weapon) return kNoType;
    // The first share that is not zero wins, not the largest: shares 0, 0, 0.2, 0.8 answer 2.
    for (int32_t type = 0; type < kNoType; ++type)
        if (weapon->damageShares[static_cast<size_t>(type)] != 0.0f) return type;
    return kNoType;
}

float GetWeaponPrototypeFloatA(uint32_t itemCode) {
    const CWeaponPrototype* weapon = WeaponOfCode(itemCode);
    return weapon ? weapon->constantA : 0.0f;
}

float GetWeaponPrototypeFloatB(uint32_t itemCode) {
    const CWeaponPrototype* weapon = WeaponOfCode(itemCode);
    return weapon ? weapon->constantB : 0.0f;
}

int32_t GetArmorPrototypeOrder(int32_t armorIndex) {
    const CArmorPrototype* armor = RecordAt(GetItemDatabase().Armor(), armorIndex);
    // A missing armour and a stored order of 0 give the same answer.
    return armor ? armor->textureOrder : 0;
}

// ---- the name operations of the item classes ----
// Each class reads its prototype from its own table at the item code's
// prototype index, and its material at the code's material number.

std::string CItemWeapon::GetModelPartName() const {
    const CItemDatabase& items = GetItemDatabase();
    return WeaponPartName(WeaponOfCode(GetItemCode()), items.ResolveMaterial(GetItemCode()));
}

std::string CItemWeapon::GetPrototypeListEntry() const { return FirstListEntry(WeaponOfCode(GetItemCode())); }

// When the weapon or material is missing the part name is empty and only the prefix remains.
std::string CItemWeapon::GetPictureName() const { return "unhuma" + GetModelPartName(); }

std::string CItemWeapon::GetPictureKey() const {
    const CWeaponPrototype* weapon = WeaponOfCode(GetItemCode());
    // The class is tested here because WeaponKey would otherwise build a key with a gap where the
    // model code belongs. No material is needed for a key.
    if (!weapon || GetWeaponModelCode(weapon->subtype).empty()) return {};
    return WeaponKey(*weapon);
}

std::string CItemArmor::GetModelPartName() const {
    return ArmorPartName(ArmorOfCode(GetItemCode()), GetItemDatabase().ResolveMaterial(GetItemCode()));
}

std::string CItemArmor::GetPrototypeListEntry() const { return FirstListEntry(ArmorOfCode(GetItemCode())); }

std::string CItemArmor::GetPictureName() const { return "unhuma" + GetModelPartName(); }

std::string CItemArmor::GetPictureKey() const {
    const CArmorPrototype* armor = ArmorOfCode(GetItemCode());
    // The same test as for weapons, here on the body part.
    if (!armor || GetArmorModelCode(armor->subtype).empty()) return {};
    return ArmorKey(*armor);
}

std::string CItemQuick::GetPictureName() const {
    const CItemDatabase& items = GetItemDatabase();
    const CQuickItemPrototype* quick = items.QuickItems().GetAt(ItemCodePrototype(GetItemCode()));
    // Only an item with a material gets a texture suffix: model 12 with texture "st" gives
    // "qitem0012.st", or "qitem0012.uq" when the code's material is not in the table.
    if (quick && !quick->HasNoMaterial()) {
        const CItemMaterial* material = items.ResolveMaterial(GetItemCode());
        return Printf("qitem%04d.%s", quick->modelNumber,
                      material ? material->textureCode.c_str() : kUnknownTextureCode);
    }
    // Reached by items of no material and by a missing prototype. The width of 4 counts the minus
    // sign, so the latter gives "qitem-001".
    return Printf("qitem%04d", ModelNumberOr(quick));
}

std::string CItemQuick::GetPictureKey() const {
    // Unpadded: model 12 gives "initqi12item".
    return Printf("initqi%ditem", ModelNumberOr(GetItemDatabase().QuickItems().GetAt(ItemCodePrototype(GetItemCode()))));
}

std::string CItemSpell::GetPictureName() const {
    const CSpell* spell = GetSpell();
    // The picture comes from the spell the item holds, not from its item code, so an item without
    // a spell has no picture name.
    const CSpellPrototype* prototype = spell ? spell->GetPrototype() : nullptr;
    if (!prototype) return {};
    return Printf("spell%04d", prototype->pictureNumber);
}

std::string CItemSpell::GetPictureKey() const { return "initqi1item"; }

std::string CItemQuest::GetPictureName() const {
    // Model 7 gives "quitem0007"; the prefix differs from the "qitem" of quick items by one
    // letter.
    return Printf("quitem%04d", ModelNumberOr(GetItemDatabase().QuestItems().GetAt(ItemCodePrototype(GetItemCode()))));
}

std::string CItemQuest::GetPictureKey() const {
    return Printf("initqu%ditem", ModelNumberOr(GetItemDatabase().QuestItems().GetAt(ItemCodePrototype(GetItemCode()))));
}

std::string CItemLoot::GetPictureName() const {
    const CItemDatabase& items = GetItemDatabase();
    // What this index points into depends on the loot and instruction kinds: weapons, armour,
    // quick items, spell prototypes, runes or materials.
    const int32_t index = m_referencedIndex;
    switch (m_lootKind) {
    case kInstruction:
        switch (m_instructionKind) {
        case kWeapon: {
            const CWeaponPrototype* weapon = RecordAt(items.Weapons(), index);
            // An instruction shows the bare design, so the name has no texture part: "sw_03.1" for
            // class 0, model 3, variant 1.
            return weapon ? DesignName(GetWeaponModelCode(weapon->subtype), *weapon) : std::string();
        }
        case kArmor: {
            const CArmorPrototype* armor = RecordAt(items.Armor(), index);
            return armor ? DesignName(GetArmorModelCode(armor->subtype), *armor) : std::string();
        }
        case kQuickItem: {
            const CQuickItemPrototype* quick = RecordAt(items.QuickItems(), index);
            return quick ? Printf("qitem%04d", quick->modelNumber) : std::string();
        }
        case kSpellPrototype: {
            const CSpellPrototype* spell = RecordAt(GetSpellDatabase().Prototypes(), index);
            return spell ? Printf("prototype%04d", spell->pictureNumber) : std::string();
        }
        // Runes, like materials below, put the index itself into the name without a lookup: 4
        // gives "modifier0004".
        case kRune: return Printf("modifier%04d", index);
        default: return {};
        }
    case kMaterial: return Printf("material%04d", index);
    // Other loot ignores the referenced index and uses its own prototype from the item code: model
    // 9 gives "litem0009".
    default: return Printf("litem%04d", ModelNumberOr(items.Loot().GetAt(ItemCodePrototype(GetItemCode()))));
    }
}

std::string CItemLoot::GetPictureKey() const {
    const CItemDatabase& items = GetItemDatabase();
    const int32_t index = m_referencedIndex;
    // Branches in the same way as GetPictureName, so a new loot or instruction kind needs a case
    // in both. The keys leave out texture and variant, so designs that differ only in variant
    // share one.
    switch (m_lootKind) {
    case kInstruction:
        switch (m_instructionKind) {
        case kWeapon: {
            const CWeaponPrototype* weapon = RecordAt(items.Weapons(), index);
            return weapon ? WeaponKey(*weapon) : std::string();
        }
        case kArmor: {
            const CArmorPrototype* armor = RecordAt(items.Armor(), index);
            return armor ? ArmorKey(*armor) : std::string();
        }
        case kQuickItem: {
            const CQuickItemPrototype* quick = RecordAt(items.QuickItems(), index);
            return quick ? Printf("initqi%ditem", quick->modelNumber) : std::string();
        }
        case kSpellPrototype:
        // Spell and rune instructions share the fixed key that CItemSpell uses, whatever the
        // index.
        case kRune: return "initqi1item";
        default: return {};
        }
    // Index 4 gives "initlimt4item", while plain loot of model 4 gives "initlitr4item".
    case kMaterial: return Printf("initlimt%ditem", index);
    default: return Printf("initlitr%ditem", ModelNumberOr(items.Loot().GetAt(ItemCodePrototype(GetItemCode()))));
    }
}
