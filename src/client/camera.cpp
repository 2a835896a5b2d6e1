// The camera's state, its limits and its motion each step; stored views,
// carrier, bounds and shakes.
#include "client/camera.h"

#include <algorithm>
#include <cmath>

#include "core/stream.h"
#include "net/stream_vectors.h"
#include "world/object3d.h"

namespace {

constexpr float kHalfTurn = 3.14159265358979f;
constexpr float kQuarterTurn = kHalfTurn / 2.0f;
constexpr float kDegrees = kHalfTurn / 180.0f;
// Compared with the change per tick, before dt is applied: at a response of 1/3 a speed snaps once
// it is within 0.003 of its target.
constexpr float kSnap = 0.001f;
// A sampled square never walks more than this many steps along one axis.
constexpr int32_t kMaxSamplesAcross = 1024;

// Eases a speed towards its target; a speed carried across the target's
// magnitude stops at the target.
void Ease(float& current, float target, float response, float dt) {
    const float change = (target - current) * response;
    if (std::fabs(change) < kSnap) {
        current = target;
        return;
    }
    // Only magnitudes are compared. From 0 towards 1 at a response of 1/3, a dt of 4 would give
    // 1.33, so the speed stops at 1. A target of 0 has no magnitude to cross; there the snap above
    // ends the easing.
    const float before = std::fabs(current);
    current += change * dt;
    const float after = std::fabs(current);
    const float goal = std::fabs(target);
    if ((before < goal && after > goal) || (before > goal && after < goal)) current = target;
}

void Ease(CVector& current, const CVector& target, float response, float dt) {
    // The same rule by vector length. Landing exactly on the target matters for scrolling: Update
    // takes any nonzero m_scroll as a scroll in progress and drops the carrier.
    const CVector change = (target - current) * response;
    if (change.Length() < kSnap) {
        current = target;
        return;
    }
    const float before = current.Length();
    current = current + change * dt;
    const float after = current.Length();
    const float goal = target.Length();
    if ((before < goal && after > goal) || (before > goal && after < goal)) current = target;
}

CQuaternion AboutZ(float angle) { return CQuaternion::FromAxisAngle(CVector(0.0f, 0.0f, 1.0f), angle); }

// The order w, x, y, z must match ReadQuaternion, as saved camera states depend on it.
void WriteQuaternion(CStream& s, const CQuaternion& q) {
    s.WriteFloat(q.w);
    s.WriteFloat(q.x);
    s.WriteFloat(q.y);
    s.WriteFloat(q.z);
}

CQuaternion ReadQuaternion(CStream& s) {
    CQuaternion q;
    q.w = s.ReadFloat();
    q.x = s.ReadFloat();
    q.y = s.ReadFloat();
    q.z = s.ReadFloat();
    return q;
}

} // namespace

CCamera::CCamera() = default;

CCamera::~CCamera() = default;

int CCamera::Create() {
    // Resets only the carrier and the projection; focus, speeds and stored views keep what they
    // held.
    m_carrier = -1;
    m_near = 1.0f;
    m_far = 2000.0f;
    m_fieldOfView = kFieldOfView;
    return 1;
}

void CCamera::Destroy() { m_carrier = -1; }

// Needed after each direct write to the local placement, or the world placement keeps the previous
// pose.
void CCamera::SyncPlacement() {
    WorldPosition() = LocalPosition();
    WorldOrientation() = LocalOrientation();
}

void CCamera::SetPose(const CVector& position, const CQuaternion& orientation) {
    LocalPosition() = position;
    LocalOrientation() = orientation;
    SyncPlacement();
}

// ---- the camera state record

void CCamera::Write(CStream& s) {
    // The field order is the saved format and must match Read. With vectors as three floats, the
    // part before the slots takes 112 bytes and four slots of 24 bring it to 208, which is
    // kStateSize.
    WriteVector(s, m_focus);
    s.WriteFloat(m_focusHeight);
    WriteQuaternion(s, m_heading);
    s.WriteFloat(m_pitch);
    s.WriteFloat(m_distance);
    WriteVector(s, m_scroll);
    WriteVector(s, m_scrollTarget);
    s.WriteFloat(m_scrollResponse);
    for (float v : {m_headingSpeed, m_headingTarget, m_headingResponse, m_pitchSpeed, m_pitchTarget, m_pitchResponse,
                    m_zoomSpeed, m_zoomTarget, m_zoomResponse})
        s.WriteFloat(v);
    s.WriteUInt32(GetFlags());
    s.WriteInt32(m_carrier);
    // Slots 0 to 3 are left out because they live in the player's settings; see SaveShortcuts.
    for (int32_t i = 4; i < kSlotCount; ++i) {
        s.WriteFloat(m_slots[i].distance);
        WriteQuaternion(s, m_slots[i].heading);
        s.WriteFloat(m_slots[i].pitch);
    }
}

void CCamera::Read(CStream& s) {
    m_focus = ReadVector(s);
    m_focusHeight = s.ReadFloat();
    m_heading = ReadQuaternion(s);
    m_pitch = s.ReadFloat();
    m_distance = s.ReadFloat();
    m_scroll = ReadVector(s);
    m_scrollTarget = ReadVector(s);
    m_scrollResponse = s.ReadFloat();
    for (float* v : {&m_headingSpeed, &m_headingTarget, &m_headingResponse, &m_pitchSpeed, &m_pitchTarget,
                     &m_pitchResponse, &m_zoomSpeed, &m_zoomTarget, &m_zoomResponse})
        *v = s.ReadFloat();
    // Used only for its first-person bit; the record's other mode bits are not applied to the
    // camera.
    const uint32_t flags = s.ReadUInt32();
    m_carrier = s.ReadInt32();
    // With a newer stream, slots 0 to 3 keep the values they already have.
    const int32_t first = s.GetVersion() < kFourSlotVersion ? 0 : 4;
    for (int32_t i = first; i < kSlotCount; ++i) {
        m_slots[i].distance = s.ReadFloat();
        m_slots[i].heading = ReadQuaternion(s);
        m_slots[i].pitch = s.ReadFloat();
    }
    // Only a record that says so changes first-person, and then by whether
    // it names a carrier.
    if (flags & kFirstPerson) {
        SetFlags(m_carrier != -1 ? GetFlags() | kFirstPerson : GetFlags() & ~kFirstPerson);
    }
    // Leftover scrolling would make the next Update release the carrier just read.
    if (m_carrier != -1) {
        m_scroll = CVector();
        m_scrollTarget = CVector();
    }
}

// ---- limits and motion

int CCamera::Setup(SCameraSettings* settings, float nearClip, float farClip, float fieldOfView) {
    if (settings) LoadShortcuts(*settings);
    // Must precede the call to Settings(), which picks between these settings and the built-in
    // defaults when the pointer is null.
    m_settings = settings;
    const SCameraSettings& c = Settings();
    m_distance = c.defaultDistance;
    m_focus = CVector(c.defaultX, c.defaultY, c.defaultHeight);
    m_near = nearClip;
    m_far = farClip;
    m_fieldOfView = fieldOfView;
    // While this bit is set, Update places the listener and returns, so the orbit values set here
    // take effect only once the view is no longer fixed.
    SetFlags(GetFlags() | kFixed);
    for (int32_t slot : {7, 6}) {
        m_slots[slot].distance = c.defaultDistance;
        m_slots[slot].pitch = 45.0f * kDegrees;
    }
    m_pitch = 45.0f * kDegrees;
    return 1;
}

void CCamera::SetScrollSpeed(float dx, float dy) {
    // Scrolling follows the camera's own axes laid flat on the ground, normalized again so that
    // pitch does not change the speed. With an unturned heading and a pitch of 45 degrees, local Y
    // is (0, -0.71, -0.71) and flattens to (0, -1, 0), so a positive dy moves the focus back
    // towards the camera.
    CVector x = LocalOrientation().GetAxisX();
    CVector y = LocalOrientation().GetAxisY();
    x.z = 0.0f;
    y.z = 0.0f;
    x = x.Normalized();
    y = y.Normalized();
    m_scrollTarget = x * dx + y * dy;
    m_scrollTarget.z = 0.0f;
}

void CCamera::SetRotateSpeed(float speed) {
    // A faster request takes effect at once, while a slower one or a stop is left to Update to
    // ease. From rest, 0.1 turns at 0.1 immediately; a following 0 lets the turn run out.
    m_headingTarget = speed;
    if (std::fabs(m_headingSpeed) < std::fabs(speed)) m_headingSpeed = speed;
}

void CCamera::SetPitchSpeed(float speed) {
    // Starts at once and eases out, as turning does; zooming sets just its target and so eases in
    // as well.
    m_pitchTarget = speed;
    if (std::fabs(m_pitchSpeed) < std::fabs(speed)) m_pitchSpeed = speed;
}

void CCamera::StopMotion() {
    // Clears the targets only, so the motion runs out over the next updates; StopAll halts it at
    // once.
    m_scrollTarget = CVector();
    m_headingTarget = 0.0f;
    m_pitchTarget = 0.0f;
    m_zoomTarget = 0.0f;
}

void CCamera::Zoom(float step) {
    // Steps multiply, so they feel alike at any distance: from 30, one step out gives 31.5 and one
    // step in about 28.6. Without settings the result is not limited here.
    m_distance *= std::pow(kZoomStep, step);
    if (!m_settings) return;
    const SCameraSettings& c = Settings();
    const float lo = Briefing() ? c.briefingMinDistance : c.minDistance;
    const float hi = Briefing() ? c.briefingMaxDistance : c.maxDistance;
    m_distance = std::min(std::max(m_distance, lo), hi);
}

SGroundSample CCamera::SampleGround(const CVector& point, float step, float halfX, float halfY) {
    // The centre is always sampled, even outside the world, so count is at least 1 and the mean
    // never divides by zero.
    const float first = m_world->GetSurfaceHeight(point.x, point.y);
    SGroundSample out{first, first, first};
    float sum = first;
    int32_t count = 1;
    // A zero, negative or non-finite step leaves just the centre sample.
    if (step > 0.0f && std::isfinite(step)) {
        const float width = m_world->GetWidth();
        const float height = m_world->GetHeight();
        float x = point.x - halfX;
        // The cap also ends the walk when the step is too small to change x at all. A step of 1
        // with half sizes of 2 visits 5 by 5 points, besides the centre sample.
        for (int32_t i = 0; i < kMaxSamplesAcross && x <= point.x + halfX; ++i, x += step) {
            float y = point.y - halfY;
            for (int32_t j = 0; j < kMaxSamplesAcross && y <= point.y + halfY; ++j, y += step) {
                // Points off the map are skipped, not moved to its edge, so they do not weigh on
                // the mean.
                if (x < 0.0f || x >= width || y < 0.0f || y >= height) continue;
                const float h = m_world->GetSurfaceHeight(x, y);
                sum += h;
                ++count;
                out.min = std::min(out.min, h);
                out.max = std::max(out.max, h);
            }
        }
    }
    out.mean = sum / static_cast<float>(count);
    return out;
}

void CCamera::Aim(float pitch) {
    // Unturned, local +Z points straight up. A quarter turn about the heading's X axis brings it
    // level along the heading's Y axis, and the pitch then lowers it further.
    const CVector x = m_heading.GetAxisX();
    LocalOrientation() = CQuaternion::Product(CQuaternion::FromAxisAngle(x, -(pitch + kQuarterTurn)), m_heading);
}

void CCamera::PlaceOnOrbit() {
    Aim(m_pitch);
    // Steps back from the focus along the view: at distance 30 and a pitch of 45 degrees, the
    // camera sits about 21.2 behind and 21.2 above it.
    LocalPosition() = m_focus - GetViewAxis() * m_distance;
    const float before = LocalPosition().z;
    KeepAboveGround();
    const CVector& p = LocalPosition();
    if (p.z > before) {
        // Raised: keep the height and look down at the focus again.
        const float across = std::hypot(p.x - m_focus.x, p.y - m_focus.y);
        // The steeper angle is used for this placement only. m_pitch and m_distance stay as they
        // were, so the camera returns to its normal orbit once the obstacle is gone.
        Aim(std::atan2(p.z - m_focus.z, across));
    }
    SyncPlacement();
}

void CCamera::KeepAboveGround() {
    const SCameraSettings& c = Settings();
    CVector& p = LocalPosition();
    // The highest ground within 2 units counts, not just the point below, so the camera also
    // clears a slope beside it.
    const float ground = SampleGround(p, 1.0f, 2.0f, 2.0f).max;
    float highest = 0.0f;
    m_world->FindObjectsInRadius(p, 16.0f, m_nearby);
    for (CWorldObject* w : m_nearby) {
        const CObject3D* object = dynamic_cast<const CObject3D*>(w);
        if (!object) continue;
        const CVector half = (object->GetBoxMax() - object->GetBoxMin()) * 0.5f;
        const CVector offset = object->GetBoundsCentre();
        // Very large objects, or ones whose bounds lie far above their position, do not lift the
        // camera.
        if (half.x > 100.0f || half.y > 100.0f || half.z > 100.0f || offset.z > 100.0f) continue;
        const CVector& at = object->Position();
        // The footprint is taken as the circle through the box's corners; gap is the distance from
        // its edge, negative inside it.
        const float r = std::hypot(half.x, half.y);
        const float gap = std::hypot(p.x - (at.x + offset.x), p.y - (at.y + offset.y)) - r;
        // The influence fades over 10 units, so the camera rises gradually on approach: a top at
        // height 20 counts as 20 over the footprint, as 10 at a gap of 5, and not at all from a
        // gap of 10.
        const float weight = gap <= 0.0f ? 1.0f : gap <= 10.0f ? 1.0f - 0.1f * gap : 0.0f;
        highest = std::max(highest, weight * (at.z + offset.z + half.z));
    }
    m_nearby.clear();
    // The rise over objects is capped at maxHeight, and minHeight is added on top. With limits of
    // 4 and 100 over ground at 5, a top at 25 requires 29 and a top at 200 requires 109.
    const float required =
        highest > ground ? ground + std::min(highest - ground, c.maxHeight) + c.minHeight : ground + c.minHeight;
    // Only ever raises the camera; PlaceOnOrbit relies on this to tell whether it must aim again.
    p.z = std::max(p.z, required);
}

void CCamera::LevelRoll() {
    const CVector x = LocalOrientation().GetAxisX();
    const CVector view = GetViewAxis();
    // The level direction to the right of the view; without roll, local X coincides with it. The
    // dot product is clamped below because rounding past 1 would make acos return NaN.
    const CVector h = CVector(view.y, -view.x, 0.0f).Normalized();
    const float roll = std::acos(std::min(1.0f, std::max(-1.0f, x.Dot(h))));
    // Within one degree the view counts as level, and the ground check at the end is skipped too.
    if (std::fabs(roll) < kDegrees) return;
    const CVector axis = x.Cross(h).Normalized();
    // Removes a tenth of the roll per call, 2 degrees of 20, so the view rights itself smoothly.
    // At a half-turn of roll the cross product gives no axis, and the length test skips the turn.
    if (axis.Length() > 0.1f) LocalOrientation().Multiply(CQuaternion::FromAxisAngle(axis, roll * 0.1f));
    KeepAboveGround();
}

void CCamera::ClampToZone(CVector& point) const {
    // Stops one unit short of the far edge, which keeps the focus inside the range SampleGround
    // accepts.
    point.x = std::min(std::max(point.x, 0.0f), m_world->GetWidth() - 1.0f);
    point.y = std::min(std::max(point.y, 0.0f), m_world->GetHeight() - 1.0f);
}

CVector CCamera::GetViewCenter() const { return (GetFlags() & (kPlaying | kFixed)) ? LocalPosition() : m_focus; }

void CCamera::SetFocus(const CVector& point) {
    const float area = Settings().terrainSensitiveArea;
    m_focus.x = point.x;
    m_focus.y = point.y;
    // Jumps straight to the averaged ground, where Update would ease. With an area of 10 the
    // samples are 5 apart over a square of 20 by 20, so small bumps hardly move the focus.
    m_focus.z = SampleGround(CVector(point.x, point.y, 0.0f), area / 2.0f, area, area).mean + m_focusHeight;
}

void CCamera::Update(float dt) {
    const SCameraSettings& c = Settings();
    // 1. The listener.
    CVector listener = LocalPosition();
    if (!(GetFlags() & (kPlaying | kFixed))) {
        // In orbit, sound is heard from the place looked at, though facing as the camera does.
        // This runs before the motion, so it uses the previous step's pose.
        listener = m_focus;
        if (m_world->HasTerrain()) listener.z = m_world->GetSurfaceHeight(m_focus.x, m_focus.y) + m_focusHeight;
    }
    m_world->SetListener(listener, GetViewAxis());
    // 2. A path or a fixed view moves the camera.
    if (GetFlags() & (kPlaying | kFixed)) return;
    // 3. The carrier of this step.
    CObject3D* carrier = m_carrier != -1 ? m_world->FindObject(m_carrier) : nullptr;
    // 4. In the carrier's head.
    if ((GetFlags() & kFirstPerson) && carrier) {
        const CVector half = (carrier->GetBoxMax() - carrier->GetBoxMin()) * 0.5f;
        const CVector& at = carrier->Position();
        // The eye sits at the top centre of the carrier's box.
        LocalPosition() = CVector(at.x, at.y, at.z + carrier->GetBoundsCentre().z + half.z);
        // The carrier's local Y axis points backwards, so its flattened opposite is the way ahead.
        const CVector back = carrier->Orientation().GetAxisY();
        TurnAxisZTowards(CVector(-back.x, -back.y, 0.0f).Normalized());
        LevelRoll();
        SyncPlacement();
        // Leaves before the easing and the shakes, so neither advances in first person; the same
        // holds for a fixed or playing camera.
        return;
    }
    // 5. Following.
    if (!(GetFlags() & kFirstPerson) && carrier) {
        // Closes a fifth of the gap per call, whatever dt is: from 10 units away it moves 2, then
        // 1.6.
        m_focus.x += 0.2f * (carrier->Position().x - m_focus.x);
        m_focus.y += 0.2f * (carrier->Position().y - m_focus.y);
        ClampToZone(m_focus);
    }
    // 6-7. Scrolling, which lets the carrier go.
    Ease(m_scroll, m_scrollTarget, m_scrollResponse, dt);
    if (m_scroll.x != 0.0f || m_scroll.y != 0.0f || m_scroll.z != 0.0f) {
        const float lo = Briefing() ? c.briefingMinDistance : c.minDistance;
        const float hi = Briefing() ? c.briefingMaxDistance : c.maxDistance;
        // Scrolling speeds up with distance, from a factor of 0.2 at the near limit to about 1.09
        // at the far one. With limits of 4 and 100, a distance of 30 gives about 0.44.
        const float k = (m_distance - lo) / ((hi - lo) * 1.125f) + 0.2f;
        m_focus.x += m_scroll.x * dt * k;
        m_focus.y += m_scroll.y * dt * k;
        ClampToZone(m_focus);
        m_carrier = -1;
        SetFlags(GetFlags() & ~kFirstPerson);
        // Pulls the focus back along the line to the centre: with radius 10 around (0, 0), (12,
        // 16) becomes (6, 8). This runs only while scrolling, so following a carrier may leave the
        // circle.
        if (GetFlags() & kBounded) {
            const float dx = m_focus.x - m_boundCentre.x;
            const float dy = m_focus.y - m_boundCentre.y;
            const float d = std::hypot(dx, dy);
            if (d > m_boundRadius) {
                m_focus.x = m_boundCentre.x + dx / d * m_boundRadius;
                m_focus.y = m_boundCentre.y + dy / d * m_boundRadius;
            }
        }
    }
    // 8. The focus height follows the ground or the carrier.
    const float area = c.terrainSensitiveArea;
    // carrier is still the object found in step 3, so the height follows it even in the step where
    // scrolling lets it go.
    const float base = carrier ? carrier->Position().z : SampleGround(m_focus, area / 2.0f, area, area).mean;
    m_focus.z += 0.1f * (base + m_focusHeight - m_focus.z);
    // 9. Pitch, limited only while it moves.
    Ease(m_pitchSpeed, m_pitchTarget, m_pitchResponse, dt);
    if (m_pitchSpeed != 0.0f) {
        m_pitch += m_pitchSpeed * dt;
        // The limits are in degrees, m_pitch in radians.
        const float lo = (Briefing() ? c.briefingMinPitch : c.defaultMinPitch) * kDegrees;
        const float hi = (Briefing() ? c.briefingMaxPitch : c.defaultMaxPitch) * kDegrees;
        if (m_pitch > hi) m_pitch = hi;
        if (m_pitch < lo) m_pitch = lo;
    }
    // 10. Heading.
    Ease(m_headingSpeed, m_headingTarget, m_headingResponse, dt);
    // Multiplying on the left turns about the world's vertical.
    if (m_headingSpeed != 0.0f) m_heading = CQuaternion::Product(AboutZ(m_headingSpeed * dt), m_heading);
    // 11. Zoom: hard limits, and a spring back inside the soft ones.
    Ease(m_zoomSpeed, m_zoomTarget, m_zoomResponse, dt);
    if (m_zoomSpeed != 0.0f) m_distance += m_zoomSpeed * dt;
    const float lMin = Briefing() ? c.briefingMinLimitDistance : c.minLimitDistance;
    const float lMax = Briefing() ? c.briefingMaxLimitDistance : c.maxLimitDistance;
    const float dMin = Briefing() ? c.briefingMinDistance : c.minDistance;
    const float dMax = Briefing() ? c.briefingMaxDistance : c.maxDistance;
    // The order of the tests protects the divisions: a spring branch is reached only when its hard
    // limit lies beyond its soft one, so the divisor is positive. With a hard limit of 3 and a
    // soft one of 4, a distance of 3.5 gains 0.55 in one tick.
    if (m_distance < lMin) m_distance = lMin;
    else if (m_distance < dMin) m_distance += dt * (dMin - m_distance) * 1.1f / (dMin - lMin);
    else if (m_distance > lMax) m_distance = lMax;
    else if (m_distance > dMax) m_distance -= dt * (m_distance - dMax) * 1.1f / (lMax - dMax);
    // 12.
    PlaceOnOrbit();
    // 13. Shakes add up; each ends after its duration.
    float offset = 0.0f;
    for (size_t i = 0; i < m_shakes.size();) {
        SCameraShake& s = m_shakes[i];
        // Evaluated before the time advances, so a shake starts at its full amplitude. The cosine
        // completes a swing in 15 ticks while the exponential damps it.
        offset += s.amplitude * std::exp(-s.damping * s.elapsed) * std::cos(kQuarterTurn * 0.26666668f * s.elapsed);
        s.elapsed += dt;
        // Erasing moves the next shake into place i, so the index advances only when nothing was
        // removed.
        if (s.elapsed >= s.duration) m_shakes.erase(m_shakes.begin() + static_cast<std::ptrdiff_t>(i));
        else ++i;
    }
    // Added after the orbit placement, which computes the position afresh each step; the offset
    // therefore never builds up, nor does it affect the ground check.
    LocalPosition().z += offset;
    SyncPlacement();
}

// ---- stored views, carrier, bounds and shakes

void CCamera::StopAll() {
    m_scroll = CVector();
    m_scrollTarget = CVector();
    m_headingSpeed = m_headingTarget = 0.0f;
    m_pitchSpeed = m_pitchTarget = 0.0f;
    m_zoomSpeed = m_zoomTarget = 0.0f;
}

bool CCamera::StoreShortcut(uint32_t slot) {
    // A negative number passed as a slot becomes a huge unsigned one and is refused here too.
    if (slot >= kSlotCount) return false;
    m_slots[slot] = {m_distance, m_heading, m_pitch};
    if (m_settings) SaveShortcuts(*m_settings);
    return true;
}

bool CCamera::RecallShortcut(uint32_t slot) {
    if (slot >= kSlotCount) return false;
    SetView(m_slots[slot]);
    return true;
}

void CCamera::SetView(const SCameraView& view) {
    m_distance = view.distance;
    m_pitch = view.pitch;
    // Ends running motion, so leftover speeds do not carry the camera away from the view just set.
    StopAll();
}

void CCamera::LoadShortcuts(const SCameraSettings& settings) {
    for (int32_t i = 0; i < 4; ++i) {
        const SCameraSettings::Shortcut& s = settings.shortcuts[i];
        m_slots[i].distance = s.distance;
        m_slots[i].pitch = s.pitch;
        m_slots[i].heading = CQuaternion::FromAxisAngle(CVector(s.axisX, s.axisY, s.axisZ), s.angle);
    }
}

void CCamera::SaveShortcuts(SCameraSettings& settings) const {
    for (int32_t i = 0; i < 4; ++i) {
        SCameraSettings::Shortcut& s = settings.shortcuts[i];
        const SCameraView& v = m_slots[i];
        s.distance = v.distance;
        s.pitch = v.pitch;
        const CVector axis = v.heading.Vec();
        // The vector part has the length of the sine of half the angle. Near zero it gives no
        // usable axis, so an arbitrary one with angle 0 stands for no turn. Otherwise w is the
        // cosine of half the angle: 0.7071 gives a quarter turn.
        if (axis.LengthSquared() > 1e-8f) {
            const CVector unit = axis.Normalized();
            s.axisX = unit.x;
            s.axisY = unit.y;
            s.axisZ = unit.z;
            s.angle = 2.0f * std::acos(std::min(1.0f, std::max(-1.0f, v.heading.w)));
        } else {
            s.axisX = 1.0f;
            s.axisY = 0.0f;
            s.axisZ = 0.0f;
            s.angle = 0.0f;
        }
    }
}

void CCamera::SetAngle(float angle) {
    m_heading = AboutZ(angle);
    PlaceOnOrbit();
}

void CCamera::SetCarrier(CWorldObject* object) {
    if (!object) {
        m_carrier = -1;
        return;
    }
    // Only the key is kept and looked up at each update, so no pointer to a removed object
    // remains.
    SetCarrierKey(object->GetKey());
}

void CCamera::SetCarrierKey(int32_t key) {
    m_carrier = key;
    if (key != -1) {
        // Otherwise the rest of an earlier scroll would release the new carrier at the next
        // update. Turning, pitching and zooming continue.
        m_scroll = CVector();
        m_scrollTarget = CVector();
    }
}

void CCamera::SetBounds(const CVector& centre, float radius) {
    m_boundCentre = centre;
    m_boundRadius = radius;
    SetFlags(GetFlags() | kBounded);
}

void CCamera::SetFixed(bool fixed) { SetFlags(fixed ? GetFlags() | kFixed : GetFlags() & ~kFixed); }

bool CCamera::LookFrom(const CVector& from, const CVector& to) {
    // Without this bit the next Update would put the camera back on its orbit.
    SetFlags(GetFlags() | kFixed);
    LocalPosition() = from;
    // Done before turning because LookAlong returns early for a direction of no length; the new
    // position holds even then.
    SyncPlacement();
    return LookAlong(to - from);
}

bool LookAlongOrientation(const CVector& direction, CQuaternion& orientation) {
    if (direction.LengthSquared() <= 1e-18f) return false;
    const CVector d = direction.Normalized();
    // The angle below the horizontal, positive when looking down; a direction straight down gives
    // a quarter turn.
    const float tilt = std::asin(std::min(1.0f, std::max(-1.0f, -d.z)));
    // An unturned heading looks along +Y, so +X needs a turn of -90 degrees. A vertical direction
    // has no heading and takes the unturned one.
    const CQuaternion heading = (d.x == 0.0f && d.y == 0.0f) ? CQuaternion() : AboutZ(std::atan2(-d.x, d.y));
    orientation =
        CQuaternion::Product(CQuaternion::FromAxisAngle(heading.GetAxisX(), -(tilt + kQuarterTurn)), heading);
    return true;
}

bool CCamera::LookAlong(const CVector& direction) {
    if (!LookAlongOrientation(direction, LocalOrientation())) return false;
    SyncPlacement();
    return true;
}

void CCamera::Shake(const CVector& source, float durationFactor, float amplitude, float damping) {
    const CVector reference = GetViewCenter();
    const float r = std::hypot(source.x - reference.x, source.y - reference.y);
    // Written as a negation so that a NaN distance is refused as well.
    if (!(r < 20.0f)) return;
    // Full strength up to 8 units, then fading to nothing at 20: at 14 units half the amplitude
    // remains.
    if (r > 8.0f) amplitude *= 1.0f - (r - 8.0f) / 12.0f;
    m_shakes.push_back({0.0f, 30.0f * durationFactor, amplitude, damping});
}
