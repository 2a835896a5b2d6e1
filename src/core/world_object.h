#pragma once
// A game object with a placement: local and world position, local and world
// orientation. Z is up and objects face along their -Y axis.
#include "core/game_object.h"
#include "core/matrix.h"
#include "core/quaternion.h"
#include "core/vector.h"

class CWorldObject : public CGameObject {
public:
    CWorldObject() = default;

    // Copies the four placement fields.
    virtual void CopyPlacement(const CWorldObject& other);
    // World orientation = q (x) local orientation.
    virtual void RotateBy(const CQuaternion& q);
    // RotateBy(q), then world position = q rotating the local position, plus t.
    virtual void TransformPoint(const CQuaternion& q, const CVector& t);
    // 12 bytes of local position, then 16 bytes of local orientation (w, x, y, z).
    virtual void WritePlacement(CStream& stream);
    virtual void ReadPlacement(CStream& stream);

    // Orientation helpers: they change the local orientation.
    // Turns about +Z so that forward (-Y) points along the 2D direction.
    void SetDirection(float dx, float dy);
    // Turns forward towards v by a tenth of the angle between them.
    void TurnTowards(const CVector& v);
    // Turns the object's +Z axis fully onto v.
    void TurnAxisZTowards(const CVector& v);
    // Turns about the object's up axis so that forward points along v without
    // its up component: the whole angle, or 0.4 of it when partial.
    void FaceTowards(const CVector& v, bool partial);
    // Rows 0-2: the X, Y, Z axes of the world orientation; row 3: the world position.
    CMatrix GetWorldMatrix() const;

    CVector& LocalPosition() { return m_localPosition; }
    const CVector& LocalPosition() const { return m_localPosition; }
    CVector& WorldPosition() { return m_worldPosition; }
    const CVector& WorldPosition() const { return m_worldPosition; }
    CQuaternion& LocalOrientation() { return m_localOrientation; }
    const CQuaternion& LocalOrientation() const { return m_localOrientation; }
    CQuaternion& WorldOrientation() { return m_worldOrientation; }
    const CQuaternion& WorldOrientation() const { return m_worldOrientation; }

private:
    // Turns the given axis of the local orientation onto v by fraction of the angle.
    void TurnAxisTowards(const CVector& axis, const CVector& v, float fraction);

    CVector m_localPosition;
    CVector m_worldPosition;
    CQuaternion m_localOrientation;
    CQuaternion m_worldOrientation;
};
