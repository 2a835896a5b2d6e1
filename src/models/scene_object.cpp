#include "models/scene_object.h"

#include <cmath>

namespace {

// The rotation held in frame record f, or no turn when the object has no such
// record.
CQuaternion FrameRotation(const CSceneObject& object, int32_t f) {
    if (f < 0 || static_cast<size_t>(f) >= object.frameRecords.size()) return {};
    return object.frameRecords[static_cast<size_t>(f)].rotation;
}

// a turned by the rotation (w, v): (w w - v.v) a + 2 (v.a) v + 2 w (v x a).
CVector TurnAxis(const CVector& a, const CQuaternion& q) {
    const CVector v = q.Vec();
    return a * (q.w * q.w - v.Dot(v)) + v * (2.0f * v.Dot(a)) + v.Cross(a) * (2.0f * q.w);
}

// The frames between two keys, as a float. Two keys on one frame give no
// rate rather than an infinite one (the callers test for 0).
float FrameSpan(int32_t from, int32_t to) { return static_cast<float>(to - from); }

} // namespace

void CSceneObject::StepKeys(const CSceneObject* parent, int32_t f) {
    // Position: the velocity is set at the frame of a key and zero between
    // keys.
    const int32_t positions = static_cast<int32_t>(positionKeys.size());
    int32_t& pc = positionCursor;
    if (positions == 0 || f > positionKeys.back().frame || pc < 0 || pc >= positions - 1 ||
        positionKeys[static_cast<size_t>(pc)].frame > f) {
        velocity = CVector();
    } else {
        ++pc;
        const CPositionKey& to = positionKeys[static_cast<size_t>(pc)];
        const CPositionKey& from = positionKeys[static_cast<size_t>(pc - 1)];
        const float span = FrameSpan(from.frame, to.frame);
        velocity = span != 0.0f ? (to.position - from.position) * (1.0f / span) : CVector();
    }
    velocityCopy = velocity;

    // Rotation.
    const int32_t rotations = static_cast<int32_t>(rotationKeys.size());
    int32_t& rc = rotationCursor;
    if (rotations == 0 || f > rotationKeys.back().frame || rc < 0 || rc >= rotations) {
        stepRotation = CQuaternion();
    } else {
        CVector axis;
        if (rc < rotations - 1 && rotationKeys[static_cast<size_t>(rc)].frame <= f) {
            ++rc;
            const CRotationKey& to = rotationKeys[static_cast<size_t>(rc)];
            const float span = FrameSpan(rotationKeys[static_cast<size_t>(rc - 1)].frame, to.frame);
            rotationRate = span != 0.0f ? to.angle / span : 0.0f;
            axis = to.axis;
            if (parent) axis = TurnAxis(axis, FrameRotation(*this, f));
        } else {
            axis = rotationKeys[static_cast<size_t>(rc)].axis;
            if (parent) axis = TurnAxis(axis, FrameRotation(*parent, f));
        }
        if (axis.x == 0.0f && axis.y == 0.0f && axis.z == 0.0f) {
            axis = CVector(1.0f, 0.0f, 0.0f);
            rotationRate = 0.0f;
        }
        const float half = -rotationRate * 0.5f;
        const float scale = std::sin(half) / axis.Length();
        stepRotation = CQuaternion(std::cos(half), axis.x * scale, axis.y * scale, axis.z * scale);
    }

    accumulatedRotation = parent ? CQuaternion::Product(stepRotation, parent->accumulatedRotation) : stepRotation;
}
