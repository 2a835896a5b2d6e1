#pragma once
// What the world's map-object manager needs of the unit classes, which the
// units subsystem defines: it makes units (kinds 50, 51 and 52, and the
// model importer's unit, 57) and gives a unit the two parts of the unit
// builder that only a unit takes, its prototype record and the armour,
// weapons and spells its prototype lists. A world that holds units is given
// the units subsystem's answer (CWorld::SetUnitClasses; the world server takes
// it when it is made); a world without one makes no units.
#include <cstdint>
#include <string>

class CGameObject;
class CItemManager;
class CMapObject;
class CSpellManager;
class CUnit;
struct CUnitPrototype;

class IUnitClasses {
public:
    // A new unit of the kind; none for a kind without a unit class.
    virtual CGameObject* CreateUnit(int32_t kind) = 0;
    // The unit keeps the prototype record; nothing for an object that is not
    // a unit.
    virtual void SetPrototype(CMapObject& unit, const CUnitPrototype* prototype) = 0;
    // Armour and weapons (humans) and spells (everybody) of the prototype,
    // made in the item manager; an item that cannot be made is fatal. `name`
    // is the prototype's, for the fatal report.
    virtual void Equip(CUnit& unit, const CUnitPrototype& prototype, const std::string& name, CItemManager& items,
                       CSpellManager* spells) = 0;

protected:
    ~IUnitClasses() = default;
};
