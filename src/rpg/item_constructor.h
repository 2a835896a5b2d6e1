#pragma once
// Makes one item at a time from a prototype record and a material record.
// Order of calls: SetManager(manager), BeginCreateItem(type tag, key),
// SetPrototype, SetMaterial, SetSpell, optionally GetSpellLimits, then
// EndCreateItem (or CancelCreateItem), and SetManager(nullptr) when done.
#include <cstdint>

#include "core/game_object.h"

class CItem;
class CItemManager;
class CItemPrototype;
class CSpell;
struct CItemMaterial;

constexpr int32_t kItemConstructorClassId = 28;

class CItemConstructor : public CGameObject {
public:
    // Bit of the object's flags word set while an item is under construction.
    static constexpr uint32_t kConstructingFlag = 0x8;

    CItemConstructor() = default;
    ~CItemConstructor() override;

    // Drops the manager and the item, clears material, prototype and spell;
    // answers 1.
    int Create() override;
    void Destroy() override;
    const char* GetClassName() const override { return "CItemConstructor"; }
    int32_t GetClassId() const override { return kItemConstructorClassId; }

    // Holds the manager (a reference) in place of the previous one; answers
    // the new one.
    CItemManager* SetManager(CItemManager* manager);
    // Registers a new item of the type tag under key (-1: a fresh key) and
    // holds it in place of one still under construction; clears material and
    // prototype (not the spell); count 1. A manager that cannot register the
    // item ends the program.
    int BeginCreateItem(int32_t typeTag, int32_t key);
    int SetPrototype(const CItemPrototype* prototype);
    int SetMaterial(const CItemMaterial* material);
    // A spell to put into the item (not counted).
    int SetSpell(CSpell* spell);
    // What the item will get as spell capacity and refill maximum; false
    // (outputs unchanged) for a weapon or armour piece without a material, and
    // without an item or a prototype.
    bool GetSpellLimits(float& capacity, float& refillMaximum) const;
    // Builds the item and answers it without a reference of the constructor's:
    // the caller takes the first. On failure the item goes back to the manager
    // and the answer is none; material, prototype and spell stay.
    CItem* EndCreateItem();
    // Lets the item go and clears item, spell, material and prototype.
    int CancelCreateItem();

    CItemManager* GetManager() const { return m_manager; }
    CItem* GetItem() const { return m_item; }
    const CItemPrototype* GetPrototype() const { return m_prototype; }
    const CItemMaterial* GetMaterial() const { return m_material; }
    CSpell* GetSpell() const { return m_spell; }
    int32_t GetCount() const { return m_count; }
    void SetCount(int32_t count) { m_count = count; }
    bool IsConstructing() const { return (GetFlags() & kConstructingFlag) != 0; }

private:
    // The work of EndCreateItem: false when the item cannot be made.
    bool BuildItem();
    void ReleaseItem();
    void ReleaseManager();
    void ClearAll();

    CItemManager* m_manager = nullptr;
    const CItemMaterial* m_material = nullptr;
    const CItemPrototype* m_prototype = nullptr;
    CItem* m_item = nullptr;
    CSpell* m_spell = nullptr;
    int32_t m_count = 0;
};
