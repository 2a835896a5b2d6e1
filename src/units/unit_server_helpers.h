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

// Where a path order ends: the order carries only its first window of a long
// path, and the end of the whole path is the target kept for planning.
inline CVector PathEndOf(const CUnitPath& order) {
    if (order.kind == CUnitPath::kFollowPath && order.finalWindow == 0)
        return CVector(0.5f * order.targetX, 0.5f * order.targetY, 0.0f);
    return order.GetEndPoint();
}

} // namespace unit_server
