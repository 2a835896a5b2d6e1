#pragma once
// A party: the heroes one player leads and everything they own. One member
// record per hero with four equipment lists, a shared inventory of items with
// stack counts, the money, the named game-state variables that record the
// story's progress, and the zone the party is in. A party owns its own item
// and spell managers and constructors, so its items and spells live in it and
// not in any world.
//
// A party has one stream form, shared by party files, the campaign state,
// zone saves, copies and the party packets of the player link.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/game_object.h"
#include "rpg/item_manager.h"
#include "rpg/spell_manager.h"
#include "rpg/trader_assortment.h"
#include "world/game_state_vars.h"
#include "rpg/unit_stats.h"

class CItem;
class CItemConstructor;
class CParty;
class CSpellConstructor;
class CStream;
class CTagArchive;
class CZoneList;

// One hero of a party.
class CPartyMember {
public:
    // The hero unit's movement modes (0 lying .. 3 running).
    static constexpr int32_t kDefaultUnitMode = 2;
    static constexpr int32_t kDefaultBehaviourMode = 1;

    CPartyMember() = default;
    ~CPartyMember();
    // A member holds references on its items: it moves but is not copied
    // (CopyEquipment copies the items themselves).
    CPartyMember(const CPartyMember&) = delete;
    CPartyMember& operator=(const CPartyMember&) = delete;
    CPartyMember(CPartyMember&& other) noexcept;
    CPartyMember& operator=(CPartyMember&& other) noexcept;

    // Each stores a copy of the item made in the item's own manager (with one
    // reference) and answers it; none when the copy cannot be made.
    CItem* AddWeapon(const CItem* item);
    CItem* AddQuickItem(const CItem* item);
    CItem* AddArmor(const CItem* item);
    CItem* AddSpell(const CItem* item);
    // Release and remove that very item when it is listed; the other entries
    // keep their order.
    void RemoveWeapon(const CItem* item);
    void RemoveQuickItem(const CItem* item);
    void RemoveArmor(const CItem* item);
    void RemoveSpell(const CItem* item);
    void ClearEquipment();
    // Replaces the four lists with copies of source's made in party, each
    // copy with its source item's count.
    void CopyEquipment(const CPartyMember& source, CParty& party);
    // The weights of every listed item, each entry once whatever its count.
    float GetEncumbrance() const;

    // The member record of the party stream form (always the newest form).
    void Write(CStream& stream) const;
    // Reads a record of the stream's version; list keys are resolved in the
    // party's item manager (an unknown key leaves an empty entry). False, with
    // the stream's good flag cleared, for a record that breaks the limits or
    // ends early.
    bool Read(CStream& stream, CParty& party);

    std::string displayName;
    std::string name;
    std::string modelName;
    std::string look1;
    std::string look2;
    std::string prototype;
    std::string basePrototype;
    int32_t unitId = -1;
    CUnitStats stats;
    std::array<float, 3> scale{0.8f, 0.2f, 1.0f};
    std::vector<CItem*> weapons;
    std::vector<CItem*> quickItems;
    std::vector<CItem*> armor;
    std::vector<CItem*> spells;
    int32_t unitMode = kDefaultUnitMode;
    int32_t currentWeapon = 0;
    uint8_t panelFlag = 0;
    int32_t leaderId = -1;
    int32_t behaviourMode = kDefaultBehaviourMode;
};

// What a world and a party share as owners of items and spells: the four
// manager accessors (none here) and the copying of an item into the owner's
// own managers.
class CPartyBase : public CGameObject, public IItemOwner, public ISpellOwner, public ITraderAssortmentOwner {
public:
    int Create() override { return 1; }
    CItemConstructor* GetItemConstructor() override { return nullptr; }
    CSpellConstructor* GetSpellConstructor() override { return nullptr; }
    CItemManager* GetItemManager() override { return nullptr; }
    CSpellManager* GetSpellManager() override { return nullptr; }
    // A new item of the given item's type, prototype and material in the
    // owner's item manager, with its state and a copy of its spell; none when
    // it cannot be made. The answer carries no reference yet.
    CItem* CloneItem(const CItem& item);
};

class CParty : public CPartyBase {
public:
    static constexpr int32_t kClassId = 9;
    // What a party read from outside may hold; more is refused.
    static constexpr int32_t kMaxMembers = 64;
    static constexpr int32_t kMaxInventory = 65536;
    static constexpr int32_t kMaxEquipment = 256;
    static constexpr int32_t kMaxInstances = 100000;
    static constexpr int32_t kMaxTextLength = 1024;
    // Streams of this version or lower keep the money in a single word.
    static constexpr int32_t kPlainMoneyVersion = 107;

    // No managers until Create.
    CParty() = default;
    // A copy through the stream form (see Assign).
    CParty(const CParty& other);
    CParty& operator=(const CParty&) = delete;
    ~CParty() override;

    // Creates and binds the managers and constructors, then empties the
    // party; answers 1.
    int Create() override;
    // Empties the party and deletes its managers and constructors.
    void Destroy() override;
    const char* GetClassName() const override { return "CParty"; }
    int32_t GetClassId() const override { return kClassId; }

    CItemConstructor* GetItemConstructor() override { return m_itemConstructor; }
    CSpellConstructor* GetSpellConstructor() override { return m_spellConstructor; }
    CItemManager* GetItemManager() override { return m_itemManager; }
    CSpellManager* GetSpellManager() override { return m_spellManager; }
    CItemManager* GetItemManager() const { return m_itemManager; }
    CSpellManager* GetSpellManager() const { return m_spellManager; }
    bool HasManagers() const { return m_itemManager != nullptr; }

    // Releases the inventory and every item and spell, empties the members,
    // the variables when clearVars, the zone and the money. The spell manager
    // is bound to the party again unless leaveSpellsDetached.
    void Reset(bool clearVars, bool leaveSpellsDetached = false);
    // Makes this party what the source's stream form (with variables) keeps;
    // every item and spell of the copy lives in this party's managers.
    void Assign(const CParty& source);

    // A member built from a unit prototype: its model, stats, scale and
    // equipment. A prototype the units database lacks ends the program.
    CPartyMember* AddMember(const std::string& name, const std::string& prototype, const std::string& displayName);
    CPartyMember* FindMember(int32_t unitId);
    const CPartyMember* FindMember(int32_t unitId) const;
    // 1 when a member with the id was removed (its items released), else 0.
    int RemoveMember(int32_t unitId);
    // Replaces the member's spells and weapons with the starting kit of its
    // prototype and pays the kit's money and experience; 0 (spells and
    // weapons left empty) when the prototype has no kit.
    int ApplyStartingKit(CPartyMember& member);

    // Adds the amount (the item's count with useItemCount, else 1) to the
    // first equal entry when stack, else stores a copy; answers the entry
    // that holds it, none for a null item or a copy that cannot be made.
    CItem* AddItem(const CItem* item, bool useItemCount, bool stack);
    // One off the count, or the whole entry with all or at count 1; answers
    // the entry when it stays.
    CItem* RemoveItem(const CItem* item, bool all);
    void RemoveQuestItems();
    void ClearInventory();
    // True when the inventory holds every item of offered: for each kind of
    // equal items at least the offered count (an entry counts at least 1).
    bool HoldsItems(const CParty& offered) const;

    // One item as the record an exchange offer carries: the stream form of a
    // party holding only that item, without variables. ReadItemRecord adds the
    // record's item to into (stacking); false, and into unchanged, when the
    // bytes do not make exactly one item.
    static std::vector<uint8_t> WriteItemRecord(const CItem& item);
    static bool ReadItemRecord(const std::vector<uint8_t>& bytes, CParty& into);

    // Marks the game zones of the region named by the zone name as known
    // ("z." variables that are 0 become 1.0).
    void MarkRegionZones(const CZoneList& zones);

    // The stream form; the variables travel only when withVars (writer and
    // reader agree on it).
    void Write(CStream& stream, bool withVars) const;
    void Write(CStream& stream) override { Write(stream, true); }
    // Reads a stream of the stream's version. A stream that breaks the limits
    // or ends early is refused whole: the party is left empty (with its
    // variables when they were not read) and the answer is false.
    bool Read(CStream& stream, bool withVars);
    void Read(CStream& stream) override { Read(stream, true); }
    // The party's archive form: its stream form with variables as a nested
    // stream under key 1. Reading answers false for a refused stream.
    bool Serialize(CTagArchive& archive);

    std::vector<CPartyMember>& Members() { return m_members; }
    const std::vector<CPartyMember>& Members() const { return m_members; }
    const std::vector<CItem*>& Inventory() const { return m_inventory; }
    // The inventory array itself, for owners that move entries out of it
    // with their references.
    std::vector<CItem*>& InventoryItems() { return m_inventory; }
    int32_t GetMoney() const { return m_money; }
    void SetMoney(int32_t money) { m_money = money; }
    CGameStateVars& Vars() { return m_vars; }
    const CGameStateVars& Vars() const { return m_vars; }
    const std::string& GetZoneName() const { return m_zoneName; }
    void SetZoneName(std::string name) { m_zoneName = std::move(name); }
    int32_t GetZoneEntryIndex() const { return m_zoneEntryIndex; }
    void SetZoneEntryIndex(int32_t index) { m_zoneEntryIndex = index; }

private:
    // The stream form with the money hidden under the given mask.
    void WriteMasked(CStream& stream, bool withVars, uint32_t mask) const;
    // Creates the managers when the party has none.
    void EnsureManagers();
    // The party's copy of a new item made from a text, stored in a list.
    void AddNamedItem(std::vector<CItem*>& list, const std::string& text);
    void AddSpellItem(std::vector<CItem*>& list, const std::string& spellName);
    bool ReadBody(CStream& stream, bool withVars);

    CItemManager* m_itemManager = nullptr;
    CItemConstructor* m_itemConstructor = nullptr;
    CSpellManager* m_spellManager = nullptr;
    CSpellConstructor* m_spellConstructor = nullptr;
    std::vector<CPartyMember> m_members;
    std::vector<CItem*> m_inventory;
    int32_t m_money = 0;
    CGameStateVars m_vars;
    std::string m_zoneName;
    int32_t m_zoneEntryIndex = 0;
};
