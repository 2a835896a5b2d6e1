/*
 * Keeps the counted reference to an action's target balanced while the action is cleared, given a
 * new target or copied.
 */
#include "units/unit_action.h"

#include <utility>

void CUnitAction::ReleaseTarget() {
    if (target) std::exchange(target, nullptr)->Release();
}

void CUnitAction::SetTarget(CGameObject* object) {
    if (object == target) return;
    // Counted before the old target is released, since that release could drop the last hold on
    // the new one.
    if (object) object->AddRef();
    ReleaseTarget();
    target = object;
}

void CUnitAction::Clear() {
    kind = kNone;
    ReleaseTarget();
    usePoint = 0;
    second = 0;
    walk = 0;
}

void CUnitAction::CopyFrom(const CUnitAction& other) {
    if (&other == this) return;
    kind = other.kind;
    parameter = other.parameter;
    SetTarget(other.target);
    point = other.point;
    usePoint = other.usePoint;
    second = other.second;
    walk = other.walk;
}
