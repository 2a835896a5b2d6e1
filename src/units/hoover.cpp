/*
 * Moves what a unit carried, with the loot and money its prototype offers, to the caller, and
 * implements an item that holds others by key. Loot takes prototype items first, then quick items
 * and backpack, then armour and weapons of named units, and last sets the flag that blocks a
 * second pass. References are counted by hand, one for each holder.
 */
#include "units/hoover.h"

#include <cmath>

#include "core/random.h"
#include "rpg/item_manager.h"
#include "world/game_state_vars.h"
#include "units/unit.h"
#include "rpg/unit_database.h"
#include "world/world.h"

namespace {

// One money range of a prototype: the amount (drawn between low and high, or
// low rounded when there is no range) when a roll of 1 .. 100 is within the
// chance.
float RollMoney(const CLootMoney& money) {
    float amount = 0.0f;
    if (!(money.high > money.low)) {
        amount = std::nearbyint(money.low);
    } else {
        const uint32_t r = GetRandom().Next();
        // With low 10 and high 20, a draw of 2147483648 gives 15; the largest draw gives high
        // itself.
        amount = std::trunc(static_cast<float>(money.low + static_cast<double>(r) * (money.high - money.low) /
                                                               4294967295.0));
    }
    // A chance of 30 pays on rolls 1 to 30. The amount is drawn before this roll, so a failed roll
    // uses up random numbers too.
    const int roll = CrtRandBelow(100) + 1;
    return static_cast<float>(roll) <= money.chance ? amount : 0.0f;
}

} // namespace

int CHoover::Loot(CWorld* world, CUnit* unit, std::vector<CItem*>& loot, std::vector<CItem*>& prototypeItems,
                  int32_t& money) {
    if (!unit) return 0;
    const bool named = IsNameId(unit->GetKey());
    if ((unit->GetFlags() & CUnit::kLooted) != 0) return 0;
    float found = 0.0f;
    if (const CUnitPrototype* prototype = unit->GetPrototype()) {
        CItemManager* items = world ? world->GetItemManager() : nullptr;
        for (const std::string& name : prototype->lootItems) {
            CItem* item = items ? items->CreateItem(name) : nullptr;
            if (!item) continue;
            item->AddRef();
            loot.push_back(item);
            prototypeItems.push_back(item);
        }
        found += RollMoney(prototype->firstMoney);
        found += RollMoney(prototype->secondMoney);
    }
    // 2147483520 is the largest float below 2^31, which keeps the cast in range; a negative sum
    // becomes 0.
    money = std::max(0, static_cast<int32_t>(std::clamp(found, -2147483648.0f, 2147483520.0f)));

    const auto take = [&loot](CItem* item) {
        item->AddRef();
        loot.push_back(item);
    };
    for (int32_t slot = 0; slot < CUnit::kQuickSlots; ++slot) {
        // The new reference is taken before the slot is emptied, so the item outlives the unit's
        // hold on it.
        if (CItem* item = unit->GetSlotItem(EUnitItemGroup::kQuickItem, slot)) take(item);
        unit->RemoveQuickItem(slot);
    }
    for (CItem* item : unit->GetBackpack())
        if (item) take(item);
    while (!unit->GetBackpack().empty()) unit->RemoveFromBackpack(0);
    if (named) {
        for (int32_t slot = 0; slot < CUnit::kArmourSlots; ++slot) {
            CItem* item = unit->GetArmor(slot);
            if (!item) continue;
            take(item);
            // RemoveArmor hands the item back, and the unit's reference is released here.
            if (CItem* removed = unit->RemoveArmor(slot)) removed->Release();
        }
        for (int32_t slot = 0; slot < CUnit::kWeaponSlots; ++slot) {
            if (CItem* item = unit->GetSlotItem(EUnitItemGroup::kWeapon, slot)) take(item);
            unit->RemoveWeapon(slot);
        }
    }
    unit->SetFlags(unit->GetFlags() | CUnit::kLooted);
    return 1;
}

CInventory::~CInventory() {
    // The last owner is gone: the entries are freed without releasing.
    m_items.clear();
}

void CInventory::Destroy() {
    for (auto& [key, item] : m_items)
        if (item) item->Release();
    m_items.clear();
    m_spare = 0;
    CItem::Destroy();
}

void CInventory::Hold(int32_t key, CItem* item) {
    // AddRef comes before Release so that holding the same item again under its key cannot free
    // it.
    if (item) item->AddRef();
    CItem*& slot = m_items[key];
    if (slot) slot->Release();
    slot = item;
}

CItem* CInventory::Find(int32_t key) const {
    const auto it = m_items.find(key);
    return it != m_items.end() ? it->second : nullptr;
}
