#pragma once
// The registry of a world's (or a party's) items and the ways to ask for an
// item: by a text naming prototype and material ("sword.steel", "material.iron
// [5]", "wand [Bolt{r}]"), by type tag and table indexes, and as a spell item
// holding a spell made from a spell text.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/resource_manager.h"

class CItem;
class CItemConstructor;
class CItemManager;
class CItemPrototype;
class CArmorPrototype;
class CLootPrototype;
class CQuestItemPrototype;
class CQuickItemPrototype;
class CSpellManager;
class CWeaponPrototype;
struct CItemMaterial;

constexpr int32_t kItemManagerClassId = 47;

// What an item manager needs of the world or party it is attached to beside
// its spell services (ISpellOwner): the item constructor.
class IItemOwner {
public:
    virtual ~IItemOwner() = default;
    virtual CItemConstructor* GetItemConstructor() = 0;
    virtual CItemManager* GetItemManager() = 0;
};

class CItemManager : public CResourceManager {
public:
    const char* GetClassName() const override { return "CItemManager"; }
    int32_t GetClassId() const override { return kItemManagerClassId; }
    // The item class of the type tag (0x3004..0x3009), none for other tags.
    CGameObject* CreateInstant(int32_t typeTag) override;
    // The manager's resource folder.
    const char* GetFolderName() const { return "items"; }

    // The item a text names. An unknown prototype name or a failed
    // construction ends the program; a spell container whose spell cannot be
    // made answers none. The answer carries no reference yet.
    CItem* CreateItem(std::string_view text);
    // The item of the type made from the prototype at prototypeIndex of the
    // type's table (an index whose low 16 bits are all ones stands for 0) and,
    // for weapons and armour, the material at materialIndex; registered under
    // key (-1: a fresh key). None on every failure.
    CItem* CreateItemOfType(int32_t typeTag, int32_t prototypeIndex, int32_t materialIndex, int32_t key);
    // A spell item (quick-item prototype "spell container") holding the spell
    // that spellManager makes from the spell text; none when either cannot be
    // made.
    CItem* CreateSpellItem(std::string_view spellText, CSpellManager* spellManager);

    // The record names of a table in table order; answers their number.
    static int ListItemMaterialNames(std::vector<std::string>& names);
    static int ListWeaponPrototypeNames(std::vector<std::string>& names);
    static int ListArmorPrototypeNames(std::vector<std::string>& names);
    static int ListQuickItemPrototypeNames(std::vector<std::string>& names);

    // The owner's item constructor and spell manager, none when missing.
    CItemConstructor* GetOwnerConstructor() const;
    CSpellManager* GetOwnerSpellManager() const;
};

// Records by exact name, through the items database's name maps.
const CQuickItemPrototype* FindItemPrototype(std::string_view name);
const CWeaponPrototype* FindWeaponPrototype(std::string_view name);
const CArmorPrototype* FindArmorPrototype(std::string_view name);
const CQuestItemPrototype* FindQuestItemPrototype(std::string_view name);
const CLootPrototype* FindLootPrototype(std::string_view name);
const CItemMaterial* FindItemMaterial(std::string_view name);

// The body that a world and a party share for copying an item into their own
// managers: a new item of the same type tag and code halves in items (fresh
// key) with the given item's state copied, its spell cloned in spells. None
// when it cannot be made. The answer carries no reference yet.
CItem* CloneItem(CItemManager& items, CSpellManager* spells, const CItem& item);
