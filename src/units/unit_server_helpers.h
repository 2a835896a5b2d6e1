#pragma once
// Small geometry and object helpers shared by the unit server part's files.
#include "ai/unit_path.h"
#include "core/vector.h"
#include "units/unit.h"

namespace unit_server {

inline float PlaneDistanceSquared(const CVector& a, const CVector& b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    return dx * dx + dy * dy;
}

inline CUnit* AsUnit(CGameObject* object) {
    return object && object->GetClassId() == CUnit::kClassId ? dynamic_cast<CUnit*>(object) : nullptr;
}

inline const CUnit* AsUnit(const CGameObject* object) {
    return object && object->GetClassId() == CUnit::kClassId ? dynamic_cast<const CUnit*>(object) : nullptr;
}

// Where an order aims at an object: a unit's eye point, another map object's
// place.
inline CVector AimPointOf(CGameObject* object) {
    if (CUnit* unit = AsUnit(object)) return unit->Position();
    if (auto* mapObject = dynamic_cast<CMapObject*>(object)) return mapObject->Position();
    return CVector();
}

} // namespace unit_server
