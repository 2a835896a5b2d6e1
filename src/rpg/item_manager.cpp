/*
 * Makes items from a text, from a type tag with table indexes, or around a spell, and copies
 * existing ones. The database supplies the prototype and material records, and the constructor
 * borrowed from the attached world builds the item between BeginCreateItem and EndCreateItem. The
 * constructor is tied to this manager only for that span and is released from it afterwards.
 * CreateItemOfType and CreateSpellItem answer none on failure, while CreateItem ends the program
 * for an unknown prototype or a failed construction. New spells and items start without a
 * reference, so the failure paths have to hand them back themselves.
 */
#include "rpg/item_manager.h"

#include <cctype>
#include <climits>

#include "core/errors.h"
#include "rpg/item.h"
#include "rpg/item_constructor.h"
#include "rpg/item_database.h"
#include "rpg/spell.h"
#include "rpg/spell_database.h"
#include "rpg/item_name.h"
#include "rpg/spell_manager.h"

namespace {

constexpr std::string_view kSpellContainerName = "spell container";
constexpr std::string_view kMaterialName = "material";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A decimal integer as the C library's atoi reads it (leading blanks, a sign,
// digits up to the first other character), held to the 32-bit range.
int32_t ReadDecimal(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool negative = false;
    // The comparison reads the sign and steps past it in one go; a sign without digits gives 0.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Stopping just past 2^32 keeps the 64-bit value from overflowing on long digit runs, and
        // what was read is already large enough to be clamped below. "99999999999" stops at
        // 9999999999 and gives INT32_MAX.
        if (value > INT64_C(1) << 32) break;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Hands a spell that nobody took back to its manager.
void GiveBack(CSpell* spell) {
    // A spell with references belongs to somebody, such as the item that took it, and must be left
    // alone.
    if (!spell || spell->GetRefCount() != 0) return;
    // The count goes from 0 to 1 and back to 0, so the spell leaves through the ordinary release.
    spell->AddRef();
    spell->Release();
}

// The six tags are consecutive, 0x3004 to 0x3009, so a range test covers them; the spell tag is
// inside although it has no table.
bool IsItemTypeTag(int32_t tag) { return tag >= kItemTypeWeapon && tag <= kItemTypeQuest; }

template <class Table>
int ListNames(const Table& table, std::vector<std::string>& names) {
    table.ListKeys(names);
    return static_cast<int>(names.size());
}

} // namespace

CGameObject* CItemManager::CreateInstant(int32_t typeTag) {
    CItem* item = nullptr;
    switch (typeTag) {
    case kItemTypeWeapon: item = new CItemWeapon; break;
    case kItemTypeArmor: item = new CItemArmor; break;
    case kItemTypeQuick: item = new CItemQuick; break;
    case kItemTypeLoot: item = new CItemLoot; break;
    case kItemTypeSpell: item = new CItemSpell; break;
    case kItemTypeQuest: item = new CItemQuest; break;
    default: return nullptr;
    }
    item->SetTypeCode(typeTag);
    return item;
}

CItemConstructor* CItemManager::GetOwnerConstructor() const {
    // The cast gives null both without an attached world and for one that does not offer this
    // interface, so callers have one case to test.
    auto* owner = dynamic_cast<IItemOwner*>(GetAttachedWorld());
    return owner ? owner->GetItemConstructor() : nullptr;
}

CSpellManager* CItemManager::GetOwnerSpellManager() const {
    auto* owner = dynamic_cast<ISpellOwner*>(GetAttachedWorld());
    return owner ? owner->GetSpellManager() : nullptr;
}

CItem* CItemManager::CreateItemOfType(int32_t typeTag, int32_t prototypeIndex, int32_t materialIndex, int32_t key) {
    // Both -1 and 0xFFFF have these low bits and select the first record. The material index gets
    // no such treatment.
    if ((prototypeIndex & 0xFFFF) == 0xFFFF) prototypeIndex = 0;
    // Every failure answers none: refuse what the constructor would end the
    // program for (a tag the factory does not make, a key already taken).
    if (!IsItemTypeTag(typeTag) || (key != -1 && FindInstance(key))) return nullptr;
    CItemConstructor* constructor = GetOwnerConstructor();
    if (!constructor) return nullptr;
    const CItemDatabase& db = GetItemDatabase();
    // From here to the matching SetManager(nullptr) nothing may return early, or the shared
    // constructor would stay bound to this manager.
    constructor->SetManager(this);
    constructor->BeginCreateItem(typeTag, key);
    const int32_t table = typeTag == kItemTypeSpell ? kItemTypeQuick : typeTag;
    // A negative index turns into a huge unsigned one, for example -2 into 4294967294, which lies
    // outside the table and yields no prototype.
    const auto at = static_cast<uint32_t>(prototypeIndex);
    constructor->SetPrototype(db.GetPrototype(table, at));
    const bool crafted = typeTag == kItemTypeWeapon || typeTag == kItemTypeArmor;
    // Other kinds ignore materialIndex, so their callers may pass anything, as CreateSpellItem
    // does with 0.
    constructor->SetMaterial(crafted ? db.Materials().GetAt(static_cast<uint32_t>(materialIndex)) : nullptr);
    CItem* item = constructor->EndCreateItem();
    constructor->SetManager(nullptr);
    return item;
}

CItem* CItemManager::CreateSpellItem(std::string_view spellText, CSpellManager* spellManager) {
    if (!spellManager) return nullptr;
    // The spell is made before the item, so each later failure has to give it back.
    CSpell* spell = spellManager->CreateSpell(spellText);
    if (!spell) return nullptr;
    // Without a "spell container" record the item would be made from whatever
    // record stands first: refuse instead.
    const int64_t index = GetItemDatabase().QuickItems().FindIndex(kSpellContainerName);
    CItem* item = index < 0 ? nullptr : CreateItemOfType(kItemTypeSpell, static_cast<int32_t>(index), 0, -1);
    if (!item) {
        GiveBack(spell);
        return nullptr;
    }
    item->SetSpell(spell);
    return item;
}

CItem* CItemManager::CreateItem(std::string_view text) {
    const SItemName parsed = ParseItemName(text);
    const std::vector<std::string>& parts = parsed.parts;
    const std::string& argument = parsed.argument;
    // ParseItemName yields at least one part, so this access holds even for an empty text; the
    // name is already trimmed and in lower case.
    const std::string& name = parts[0];

    // Taken before the table search because here the spell is required: if it cannot be made the
    // answer is none, not the end of the program.
    if (name == kSpellContainerName) return CreateSpellItem(argument, GetOwnerSpellManager());

    const CItemDatabase& db = GetItemDatabase();
    int32_t type = 0;
    uint32_t index = 0;
    if (!db.FindAnyPrototype(name, type, index))
        ReportFatalError("Can't find prototype for item \"%s\".\n", name.c_str());
    const std::string whole(text);
    CItemConstructor* constructor = GetOwnerConstructor();
    if (!constructor) ReportFatalError("Can't create item \"%s\".\nCheck shape and material names\n", whole.c_str());

    // The type and index come from a successful search of the same tables, so the prototype is not
    // null and may be read below.
    const CItemPrototype* prototype = db.GetPrototype(type, index);
    constructor->SetManager(this);
    constructor->BeginCreateItem(type, -1);
    constructor->SetPrototype(prototype);
    // "sword.steel" looks up "steel" here; a plain "sword" sets no material.
    constructor->SetMaterial(parts.size() >= 2 ? db.Materials().Find(parts[1]) : nullptr);
    CSpell* spell = nullptr;
    if (!argument.empty()) {
        // Only the prototype named "material" reads the argument as a count: "material.iron [5]"
        // sets 5. For others it is a spell text, and a spell that cannot be made is left out while
        // the item is still built.
        if (prototype->name != kMaterialName) {
            CSpellManager* spells = GetOwnerSpellManager();
            spell = spells ? spells->CreateSpell(argument) : nullptr;
            if (spell) constructor->SetSpell(spell);
        } else {
            constructor->SetCount(ReadDecimal(argument));
        }
    }
    CItem* item = constructor->EndCreateItem();
    if (!item) {
        // Leave the constructor idle before the program ends.
        constructor->CancelCreateItem();
        constructor->SetManager(nullptr);
        GiveBack(spell);
        ReportFatalError("Can't create item \"%s\".\nCheck shape and material names\n", whole.c_str());
    }
    constructor->SetManager(nullptr);
    // A scroll carries its prototype's spell: the argument's goes back.
    if (spell && item->GetSpell() != spell) GiveBack(spell);

    auto* loot = dynamic_cast<CItemLoot*>(item);
    // For an instruction the second part names the thing it describes, so it is searched again in
    // the table that the instruction kind selects.
    if (loot && loot->GetLootKind() == CItemLoot::kInstruction && parts.size() >= 2) {
        const std::string& second = parts[1];
        int64_t referenced = 0;
        switch (loot->GetInstructionKind()) {
        case CItemLoot::kWeapon: referenced = db.Weapons().FindIndex(second); break;
        case CItemLoot::kArmor: referenced = db.Armor().FindIndex(second); break;
        case CItemLoot::kQuickItem: referenced = db.QuickItems().FindIndex(second); break;
        case CItemLoot::kSpellPrototype: referenced = GetSpellDatabase().Prototypes().FindIndex(second); break;
        case CItemLoot::kRune: referenced = GetSpellDatabase().Runes().FindIndex(second); break;
        default: referenced = 0; break;
        }
        loot->SetReferencedIndex(static_cast<int32_t>(referenced));
    }
    return item;
}

int CItemManager::ListItemMaterialNames(std::vector<std::string>& names) {
    return ListNames(GetItemDatabase().Materials(), names);
}
int CItemManager::ListWeaponPrototypeNames(std::vector<std::string>& names) {
    return ListNames(GetItemDatabase().Weapons(), names);
}
int CItemManager::ListArmorPrototypeNames(std::vector<std::string>& names) {
    return ListNames(GetItemDatabase().Armor(), names);
}
int CItemManager::ListQuickItemPrototypeNames(std::vector<std::string>& names) {
    return ListNames(GetItemDatabase().QuickItems(), names);
}

const CQuickItemPrototype* FindItemPrototype(std::string_view name) { return GetItemDatabase().QuickItems().Find(name); }
const CWeaponPrototype* FindWeaponPrototype(std::string_view name) { return GetItemDatabase().Weapons().Find(name); }
const CArmorPrototype* FindArmorPrototype(std::string_view name) { return GetItemDatabase().Armor().Find(name); }
const CQuestItemPrototype* FindQuestItemPrototype(std::string_view name) {
    return GetItemDatabase().QuestItems().Find(name);
}
const CLootPrototype* FindLootPrototype(std::string_view name) { return GetItemDatabase().Loot().Find(name); }
const CItemMaterial* FindItemMaterial(std::string_view name) { return GetItemDatabase().Materials().Find(name); }

CItem* CloneItem(CItemManager& items, CSpellManager* spells, const CItem& item) {
    const uint32_t code = item.GetItemCode();
    // Code 0x00030002 is split into prototype 3 and material 2; key -1 gives the copy a key of its
    // own, since the original's may be taken.
    CItem* copy = items.CreateItemOfType(item.GetTypeTag(), static_cast<int32_t>(code >> 16),
                                         static_cast<int32_t>(code & 0xFFFF), -1);
    if (!copy) return nullptr;
    // CopyTo answers 0 on failure. The copy has no reference yet, so one is added and dropped to
    // dispose of it.
    if (item.CopyTo(*copy, spells) == 0) {
        copy->AddRef();
        copy->Release();
        return nullptr;
    }
    return copy;
}
