/*
 * Builds the default part name lists for a human prototype from its item ids and weapon id. Both
 * lists are emptied first, so a missing model or another unit kind yields empty lists.
 */
#include "units/unit_rules.h"

#include <list>

#include "rpg/item_names.h"
#include "rpg/unit_database.h"
#include "units/unit.h"
#include "units/unit_client.h"

void CUnitRules::DefaultParts(const CUnitPrototype* prototype, const std::vector<int32_t>& items, int32_t weapon,
                              std::vector<std::string>& first, std::vector<std::string>& second) {
    first.clear();
    second.clear();
    const CUnitModel* model = prototype ? GetUnitDatabase().GetPrototypeModel(*prototype) : nullptr;
    if (!model || model->unitKind != CUnit::kHuman) return;
    CUnitClientSpecific::CollectArmorPartNames(items, kDefaultHumanHair, first, second);
    // A negative id means no weapon; weapon parts join only the first list.
    if (weapon < 0) return;
    std::list<std::string> weaponParts;
    ListWeaponPartNames(static_cast<uint32_t>(weapon), weaponParts);
    first.insert(first.end(), weaponParts.begin(), weaponParts.end());
}
