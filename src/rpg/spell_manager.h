#pragma once
// The registry of a world's (or a party's) spells and spell containers, and
// the maker of spells from spell texts: a prototype name, optionally followed
// by rune codes between "{" and "}" separated by ";".
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/resource_manager.h"

class CSpell;
class CSpellConstructor;
class CSpellContainer;
class CSpellManager;
struct CRuneRecord;
struct CSpellPrototype;

constexpr int32_t kSpellManagerClassId = 51;

// What a spell manager needs of the world or party it is attached to: its
// spell constructor and its spell manager.
class ISpellOwner {
public:
    virtual ~ISpellOwner() = default;
    virtual CSpellConstructor* GetSpellConstructor() = 0;
    virtual CSpellManager* GetSpellManager() = 0;
};

class CSpellManager : public CResourceManager {
public:
    // Rune offers per spell built from a rune list.
    static constexpr size_t kMaxRunesOffered = 8;

    const char* GetClassName() const override { return "CSpellManager"; }
    int32_t GetClassId() const override { return kSpellManagerClassId; }
    // A new CSpell for 0x3002, a new CSpellContainer for 0x3003, none otherwise.
    CGameObject* CreateInstant(int32_t typeCode) override;
    // The manager's resource folder.
    const char* GetFolderName() const { return "spells"; }

    // A registered container, or a registered blank spell (CSpell::Create
    // values), under fresh keys; neither carries a reference for the caller.
    CSpellContainer* CreateSpellContainer();
    CSpell* CreateBlankSpell();
    // Builds the spell a spell text describes with the owner's constructor and
    // answers a new registered spell with its values. Rune codes that name no
    // rune, and runes the prototype forbids, are left out; a missing
    // constructor, an unknown prototype or a failed construction is fatal.
    CSpell* CreateSpell(std::string_view text);
    // The same with the prototype and runes given; the first eight runes are
    // offered.
    CSpell* CreateSpellFromRunes(const CSpellPrototype* prototype, const std::vector<const CRuneRecord*>& runes);

    // The owner's spell constructor, none when the owner is missing or has none.
    CSpellConstructor* GetOwnerConstructor() const;
};
