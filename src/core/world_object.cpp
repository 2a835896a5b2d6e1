/*
 * Keeps an object's placement as a local pair and a world pair of position and orientation. The
 * steering helpers and ReadPlacement change the local pair and leave the world pair as it was,
 * while RotateBy and TransformPoint derive world values from local ones. GetWorldMatrix reads the
 * world pair, so a turn shows in the matrix after one of those two has run.
 */
#include "core/world_object.h"

#include <cmath>

#include "core/stream.h"

namespace {

constexpr float kMinAxisLength = 0.00001f;

void WriteVector(CStream& stream, const CVector& v) {
    stream.WriteFloat(v.x);
    stream.WriteFloat(v.y);
    stream.WriteFloat(v.z);
}

} // namespace

void CWorldObject::CopyPlacement(const CWorldObject& other) {
    m_localPosition = other.m_localPosition;
    m_worldPosition = other.m_worldPosition;
    m_localOrientation = other.m_localOrientation;
    m_worldOrientation = other.m_worldOrientation;
}

// Starts from the local orientation, not from the previous world one, so repeated calls do not add
// up; the world position stays as it was.
void CWorldObject::RotateBy(const CQuaternion& q) { m_worldOrientation = CQuaternion::Product(q, m_localOrientation); }

void CWorldObject::TransformPoint(const CQuaternion& q, const CVector& t) {
    RotateBy(q);
    m_worldPosition = q.Rotate(m_localPosition) + t;
}

void CWorldObject::WritePlacement(CStream& stream) {
    WriteVector(stream, m_localPosition);
    stream.WriteFloat(m_localOrientation.w);
    stream.WriteFloat(m_localOrientation.x);
    stream.WriteFloat(m_localOrientation.y);
    stream.WriteFloat(m_localOrientation.z);
}

void CWorldObject::ReadPlacement(CStream& stream) {
    m_localPosition.x = stream.ReadFloat();
    m_localPosition.y = stream.ReadFloat();
    m_localPosition.z = stream.ReadFloat();
    m_localOrientation.w = stream.ReadFloat();
    m_localOrientation.x = stream.ReadFloat();
    m_localOrientation.y = stream.ReadFloat();
    m_localOrientation.z = stream.ReadFloat();
}

void CWorldObject::SetDirection(float dx, float dy) {
    // Forward (-Y) already points at -90 degrees, hence the added quarter turn: for (1, 0) atan2
    // gives 0, and turning by 90 degrees brings -Y onto +X.
    m_localOrientation = CQuaternion::FromAxisAngle(CVector(0.0f, 0.0f, 1.0f), std::atan2(dy, dx) + kHalfPi);
}

void CWorldObject::TurnAxisTowards(const CVector& axis, const CVector& v, float fraction) {
    CVector target = v.Normalized();
    CVector turnAxis = axis.Cross(target);
    // A zero target, or one along the axis either way, leaves the object as it is.
    if (turnAxis.Length() < kMinAxisLength) return;
    // Rounding can push the dot product of two unit vectors just past 1, where acos gives NaN, so
    // it is clamped first.
    float angle = std::acos(ClampUnit(axis.Dot(target))) * fraction;
    m_localOrientation.Multiply(CQuaternion::FromAxisAngle(turnAxis, angle));
}

// Repeated calls close in ever more slowly: 90 degrees left become 81, then 72.9.
void CWorldObject::TurnTowards(const CVector& v) { TurnAxisTowards(-m_localOrientation.GetAxisY(), v, 0.1f); }

void CWorldObject::TurnAxisZTowards(const CVector& v) { TurnAxisTowards(m_localOrientation.GetAxisZ(), v, 1.0f); }

void CWorldObject::FaceTowards(const CVector& v, bool partial) {
    CVector forward = -m_localOrientation.GetAxisY();
    CVector up = m_localOrientation.GetAxisZ();
    // v without its component along up; a v along up has no heading to face.
    CVector heading = up.Cross(v).Cross(up);
    if (heading.Length() < kMinAxisLength) return;
    heading = heading.Normalized();
    CVector axis = forward.Cross(heading);
    // The cross product vanishes when the object already faces the heading and also when the
    // heading is straight behind; both leave it unturned.
    if (axis.Length() < kMinAxisLength) return;
    float angle = std::acos(ClampUnit(forward.Dot(heading)));
    if (partial) angle *= 0.4f;
    m_localOrientation.Multiply(CQuaternion::FromAxisAngle(axis, angle));
}

CMatrix CWorldObject::GetWorldMatrix() const {
    CMatrix r;
    CVector axes[3] = {m_worldOrientation.GetAxisX(), m_worldOrientation.GetAxisY(), m_worldOrientation.GetAxisZ()};
    for (int i = 0; i < 3; ++i) {
        r.m[i][0] = axes[i].x;
        r.m[i][1] = axes[i].y;
        r.m[i][2] = axes[i].z;
        r.m[i][3] = 0.0f;
    }
    r.m[3][0] = m_worldPosition.x;
    r.m[3][1] = m_worldPosition.y;
    r.m[3][2] = m_worldPosition.z;
    r.m[3][3] = 1.0f;
    return r;
}
