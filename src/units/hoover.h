#pragma once
// Looting a dead unit: CHoover collects everything the unit carried and the
// loot its prototype promises into an item list and a sum of money, and
// marks the unit looted so that it yields nothing twice. CInventory is the
// item that holds other items.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/game_object.h"
#include "rpg/item.h"

class CUnit;
class CWorld;

class CHoover : public CGameObject {
public:
    static constexpr int32_t kClassId = 31;

    int Create() override { return 1; }
    void Destroy() override {}
    const char* GetClassName() const override { return "CHoover"; }
    int32_t GetClassId() const override { return kClassId; }

    // 0 when the unit was looted before (nothing changes, money untouched).
    // Otherwise appends the prototype's loot items (also to prototypeItems;
    // one reference serves both lists), the quick items and the backpack and,
    // for named units, the armour and the weapons, each with a reference the
    // caller owns; stores the money found and answers 1.
    int Loot(CWorld* world, CUnit* unit, std::vector<CItem*>& loot, std::vector<CItem*>& prototypeItems,
             int32_t& money);
};

class CInventory : public CItem {
public:
    static constexpr int32_t kClassId = 23;

    ~CInventory() override;
    // Releases every held item and forgets them, then the item base's Destroy.
    void Destroy() override;
    const char* GetClassName() const override { return "CInventory"; }
    int32_t GetClassId() const override { return kClassId; }

    // Holds an item under a key (one reference); the item there before is
    // released.
    void Hold(int32_t key, CItem* item);
    CItem* Find(int32_t key) const;
    size_t GetHeldCount() const { return m_items.size(); }

protected:
    // The held items are not part of the stream form.
    void ReadClassPart(CStream&) override {}
    void WriteClassPart(CStream&) const override {}
    bool ClassPartEqual(const CItem&) const override { return true; }
    void CopyClassPart(CItem&) const override {}

private:
    std::unordered_map<int32_t, CItem*> m_items;
    int32_t m_spare = 0;
};
