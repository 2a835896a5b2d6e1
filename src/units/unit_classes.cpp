/*
 * Gives the world code units without exposing their classes: it picks the class for a map-object
 * kind, attaches a prototype record and outfits a unit from that record. Equip turns the
 * prototype's item names into items through the item manager and hands them to the unit. The
 * object keeps no state between calls, so one instance can serve several worlds.
 */
#include "units/unit_classes.h"

#include "core/errors.h"
#include "rpg/item.h"
#include "rpg/item_manager.h"
#include "rpg/unit_database.h"
#include "units/fake_unit.h"
#include "units/unit.h"
#include "world/map_object_kinds.h"

namespace {

// "none" names no item; neither does an empty name, which a prototype
// without the field holds.
bool IsNone(const std::string& name) { return name.empty() || name == "none"; }

class CUnitClasses final : public IUnitClasses {
public:
    CGameObject* CreateUnit(int32_t kind) override {
        if (IsLivingMobKind(kind)) return new CUnit;
        if (kind == kMobUnit) return new CFakeUnit;
        return nullptr;
    }

    void SetPrototype(CMapObject& object, const CUnitPrototype* prototype) override {
        if (auto* unit = dynamic_cast<CUnit*>(&object)) unit->SetPrototype(prototype);
    }

    void Equip(CUnit& unit, const CUnitPrototype& prototype, const std::string& name, CItemManager& items,
               CSpellManager* spells) override {
        // Only humans get armour and weapons from the prototype; the spells below go to a unit of
        // either sort.
        if (unit.GetTypeCode() == CUnit::kHuman) {
            for (const std::string& armour : prototype.armour) {
                CItem* item = items.CreateItem(armour);
                if (!item) ReportFatalError("Can't create armor \"%s\" for unit \"%s\".\n", armour.c_str(), name.c_str());
                // EquipArmor hands back the item it pushed out, and that reference must be
                // released here or the item leaks.
                if (CItem* replaced = unit.EquipArmor(item)) replaced->Release();
            }
            const auto addWeapon = [&](const std::string& weapon, bool current) {
                if (IsNone(weapon)) return;
                CItem* item = items.CreateItem(weapon);
                if (!item)
                    ReportFatalError("Can't create weapon \"%s\" for unit \"%s\".\n", weapon.c_str(), name.c_str());
                const int32_t slot = unit.AddWeapon(item);
                // A slot of -1 means the weapon was not placed, so the current slot then stays as
                // it was.
                if (current && slot != -1) unit.SetCurrentWeaponSlot(slot);
            };
            addWeapon(prototype.firstWeapon, true);
            addWeapon(prototype.secondWeapon, false);
        }
        for (const std::string& spell : prototype.spells) {
            CItem* item = items.CreateSpellItem(spell, spells);
            if (!item) ReportFatalError("Can't create spell \"%s\" for unit \"%s\".\n", spell.c_str(), name.c_str());
            unit.AddSpell(item);
        }
    }
};

} // namespace

IUnitClasses& UnitClasses() {
    static CUnitClasses classes;
    return classes;
}
