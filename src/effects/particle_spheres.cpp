// Bonds of magic: a protection sphere (a slowly turning shell of glitter
// sized to the carried unit, pulled into a comet tail when it moves) and a
// link (a stream flowing in an arch from the effect to a target point).
#include <algorithm>
#include <cmath>

#include "effects/particle.h"
#include "effects/particle_draws.h"
#include "effects/particle_family_routines.h"

using namespace particle_draws;

namespace {

constexpr int32_t kSphereAcid = 0x2015;
constexpr int32_t kSphereElectricity = 0x2016;
constexpr int32_t kSphereFire = 0x2017;
constexpr int32_t kAntimagic = 0x201a;
// Radians per update, about 628 updates for a full turn. InitSphere stores the cosine and sine
// once in the second record.
constexpr float kTurn = 0.01f;

// The size of a sphere particle by its life.
float CurveA(int32_t life) {
    // A life above 15 gives size 0, so a longer-lived particle stays unseen until its life has
    // come down to 15.
    switch (life) {
    case 15: return 0.01f;
    case 14: return 0.02f;
    case 13: return 0.03f;
    case 2: return 0.03f;
    case 1: return 0.02f;
    default: return life >= 3 && life <= 12 ? 0.035f : 0.0f;
    }
}

// A short flash: nothing above life 4, the largest size at 3, then shrinking.
float CurveB(int32_t life) {
    switch (life) {
    case 4: return 0.015f;
    case 3: return 0.03f;
    case 2: return 0.02f;
    case 1: return 0.015f;
    default: return 0.0f;
    }
}

// Aux[3] is the particle's own factor, drawn once in InitSphere. A factor of 1, a radius of 2 and
// mid-life give 0.035 * 2 * 2.0 = 0.14 for kSphereFire.
float SphereSize(const CParticle& p, const CParticleRecord& r, float radius) {
    const float b = r.Aux[3];
    switch (p.GetTypeId()) {
    case kSphereAcid: return CurveA(r.Life) * b * radius * 1.6f;
    case kSphereFire: return CurveA(r.Life) * b * radius * 2.0f;
    case kAntimagic: return CurveB(r.Life) * b * radius;
    default: return CurveA(r.Life) * b * radius;
    }
}

// The random part adds up to 1, so these particles are several times larger than the usual 0.7 to
// 1.3.
float LargeMultiplier(const CParticle& p) {
    const float base = p.GetTypeId() == kSphereElectricity ? 3.5f : p.GetTypeId() == kAntimagic ? 2.5f : 1.5f;
    return base + Unit(p);
}

// Points on the back of the sphere are pulled back along the lag vector into
// a tail.
void PlaceOnSphere(CParticle& p, CParticleRecord& r) {
    // Needs both emitter records, which its two callers check. The first holds the centre, the
    // radius and the lag's length; the second holds the lag vector.
    const CEmitterRecord& centre = p.Emitters()[0];
    const CVector& lag = p.Emitters()[1].Pos;
    const float w = centre.Value[2];
    CVector offset = r.Vel;
    // With hardly any lag the sphere stays round, and the division by a length near zero is
    // avoided.
    if (w > 0.01f) {
        // k measures how far the point lies behind the centre along the lag, from 0 to 1. With lag
        // (2, 0, 0) a point at x = -0.5 gets k = 0.5 and moves to -1.5, while points in front stay
        // in place.
        const float k = std::clamp(-lag.Dot(r.Vel) / w, 0.0f, 1.0f);
        offset = r.Vel - lag * k;
    }
    r.Pos = p.WorldPos + centre.Pos + offset;
    r.Size = SphereSize(p, r, centre.Value[0]);
}

}  // namespace

// ---------------------------------------------------------------- sphere

int InitSphere(CParticle& p, CParticleRecord& r, int32_t index) {
    // Index 0 does the work shared by the whole sphere, as Segment numbers the particles of a step
    // from 0. This must come before the particles that read the records.
    if (index == 0) {
        if (!p.GetCarrier()) return 0;
        CVector centre;
        float radius = 0.0f;
        p.GetCarrierSize(centre, radius);
        const float shell = 1.2f * radius;
        CAlignedArray<CEmitterRecord>& records = p.Emitters();
        // The first time, the records start at the carrier's own values, so the smoothing below
        // has no distance to make up.
        if (records.GetSize() == 0) {
            records.SetSize(2);
            records[0] = CEmitterRecord();
            records[0].Pos = CVector(0.0f, 0.0f, centre.z);
            records[0].Value[0] = shell;
            records[1] = CEmitterRecord();
            records[1].Value[0] = std::cos(kTurn);
            records[1].Value[1] = std::sin(kTurn);
        }
        // The centre and radius follow the carrier smoothly.
        records[0].Pos.z = 0.9f * records[0].Pos.z + 0.1f * centre.z;
        // A tenth of the difference is taken each time: from 1 towards 2 the radius goes 1.1, then
        // 1.19.
        records[0].Value[0] = 0.1f * shell + 0.9f * records[0].Value[0];
        p.EmitCount = static_cast<int32_t>(RoundEven(p.StartSize * (p.GetTypeId() == kAntimagic ? 24.0 : 6.0)));
        // Old motion fades by 0.7 while new motion is added. Steady movement therefore builds a
        // lag of about 3.3 times the motion per step, and standing still lets the tail draw in.
        records[1].Pos = records[1].Pos * 0.7f + p.Motion;
        const float lag = records[1].Pos.Length();
        records[0].Value[2] = lag < 0.01f ? 0.0f : lag;
    }
    // A particle with a later index may come here without records having been made.
    if (p.Emitters().GetSize() < 2) return 0;
    const float radius = p.Emitters()[0].Value[0];
    // About one particle in eleven is drawn much larger.
    r.Aux[3] = Rand(p) % 11 != 0 ? Uniform(p, 0.7f, 1.3f) : LargeMultiplier(p);
    const CVector direction = BallPoint(p);
    const float length = direction.Length();
    // Scaling to a fixed length puts every particle on the shell. A zero draw has no direction, so
    // it goes to the top.
    r.Vel = length > 0.0f ? direction * (0.65f * radius / length) : CVector(0.0f, 0.0f, 0.65f * radius);
    r.Colour = 0xFFFFFFFFu;
    r.Frame = static_cast<int32_t>(Rand(p) % 11);
    r.Life = p.Lifetime;
    r.FrameTimer = 1;
    r.Phase = 0;
    PlaceOnSphere(p, r);
    return 1;
}

int UpdateSphere(CParticle& p, CParticleRecord& r) {
    if (p.Emitters().GetSize() < 2) return 0;
    if (!CountDown(r)) return 0;
    r.Frame = p.FrameCount > 0 ? (r.Frame + 1) % p.FrameCount : 0;
    const CEmitterRecord& turn = p.Emitters()[1];
    // The undistorted place in Vel is turned, not Pos, so the tail's pull is worked out afresh
    // each step and does not add up.
    TurnXY(r.Vel, turn.Value[0], turn.Value[1]);
    PlaceOnSphere(p, r);
    return 1;
}

// ---------------------------------------------------------------- link

namespace {

// Record 0: length, its inverse, the link's alpha (Tag); records 1 .. 3 the
// forward, side and up axes in Value0 .. 2.
CVector Axis(const CEmitterRecord& e) { return CVector(e.Value[0], e.Value[1], e.Value[2]); }
void SetAxis(CEmitterRecord& e, const CVector& v) {
    e.Value[0] = v.x;
    e.Value[1] = v.y;
    e.Value[2] = v.z;
}

// Built once from Direction. The length and axes are not worked out again while four records
// exist, so Direction must stay the same during the link's life.
void MakeLinkRecords(CParticle& p) {
    CAlignedArray<CEmitterRecord>& records = p.Emitters();
    records.SetSize(4);
    for (CEmitterRecord& e : records) e = CEmitterRecord();
    const CVector& d = p.Direction;
    const float length = d.Length();
    records[0].Value[0] = length;
    // A zero length gets inverse 0 instead of a division by zero. Particles of such a link end at
    // their first update, since any step exceeds the length.
    records[0].Value[1] = length > 0.0f ? 1.0f / length : 0.0f;
    records[0].Tag = 255;
    SetAxis(records[1], length > 0.0f ? d * (1.0f / length) : CVector());
    CVector side(d.y, -d.x, 0.0f);
    // A vertical link has no horizontal perpendicular in the first formula. Direction (0, 0, 5)
    // gives (-5, 0, 0) here, which is at right angles to it.
    if (side.Length() < 1e-10f) side = CVector(d.y - d.z, -d.x, d.x);
    side = side.Normalized();
    SetAxis(records[2], side);
    SetAxis(records[3], d.Cross(side).Normalized());
}

}  // namespace

int InitLink(CParticle& p, CParticleRecord& r, int32_t) {
    if (p.Emitters().GetSize() < 4) MakeLinkRecords(p);
    r.Colour = 0x00FFFFFFu;
    const float x0 = Signed(p);
    const float y0 = Signed(p);
    r.Vel = CVector(x0 * p.SpreadMin.x, y0 * p.SpreadMin.y, Uniform(p, p.SpreadMin.z, p.SpreadMax.z));
    const float rho = std::sqrt(x0 * x0 + y0 * y0);
    // The swirl per update grows with the distance from the axis: at rho = 1 it is 0.2 radians,
    // about 31 updates for a turn.
    r.Aux[1] = std::cos(0.2f * rho);
    r.Aux[2] = std::sin(0.2f * rho);
    r.Pos = p.WorldPos + r.Vel;
    float speed = 0.0f;
    float size = 0.0f;
    // The slower kind needs both a place within half the spread and a one in four draw.
    if (Rand(p) % 4 != 0 || rho >= 0.5f) {
        speed = Uniform(p, 0.17f, 0.25f);
        size = Uniform(p, 0.03f, 0.05f);
    } else {
        // Slower, larger particles near the axis.
        speed = Uniform(p, 0.1f, 0.12f);
        size = Uniform(p, 0.13f, 0.16f);
    }
    r.Aux[4] = speed;
    // Aux[3] is the distance travelled and Aux[4] the distance per update. These end the particle;
    // Life is not used for it.
    r.Aux[3] = 0.0f;
    r.Aux[5] = r.Size = size * p.StartSize;
    r.Frame = static_cast<int32_t>(Rand(p) % static_cast<uint32_t>(std::max(p.FrameCount + 1, 1)));
    r.FrameTimer = 0;
    r.Life = 0;
    r.Phase = 0;
    return 1;
}

int UpdateLink(CParticle& p, CParticleRecord& r) {
    if (p.Emitters().GetSize() < 4) return 0;
    const CEmitterRecord& e0 = p.Emitters()[0];
    const float length = e0.Value[0];
    r.Frame = p.FrameCount > 0 ? (r.Frame + 1) % p.FrameCount : 0;
    r.Aux[3] += r.Aux[4];
    if (r.Aux[3] > length) return 0;
    TurnXY(r.Vel, r.Aux[1], r.Aux[2]);
    // The share of the way covered, 0 at the effect and 1 at the target.
    const float f = r.Aux[3] * e0.Value[1];
    // Vel is an offset in the link's own axes: x to the side, y up, z forward. It is carried along
    // the straight line by f.
    r.Pos = p.WorldPos + Axis(p.Emitters()[2]) * r.Vel.x + Axis(p.Emitters()[3]) * r.Vel.y +
            Axis(p.Emitters()[1]) * r.Vel.z + p.Direction * f;
    // An arch whose top is 0.225 of the length above the straight line.
    r.Pos.z += (0.25f - (f - 0.5f) * (f - 0.5f)) * length * 0.9f;
    r.Size = r.Aux[5];
    // Particles fade in and out near the ends: f = 0.1 gives alpha 100, and from 0.255 to 0.745
    // the full 255 is allowed. The link's own alpha in Tag limits it further.
    const int32_t along = static_cast<int32_t>((0.5f - std::fabs(f - 0.5f)) * 1000.0f);
    r.Colour = WhiteWithAlpha(std::clamp(std::min(e0.Tag, along), 0, 255));
    return 1;
}

// Runs before the particles are updated, so they show the lowered alpha in the same step.
// UpdateLink reads the Tag of the first record.
void StepLinkEmitter(CParticle& p, CEmitterRecord& e) {
    // A stopped link fades out in 16 steps.
    if (!p.HasFlag(CParticle::kEmitting)) e.Tag = std::max(0, e.Tag - 16);
}

// The sphere gets no emitter routine, because InitSphere does the shared work at index 0.
bool InstallSphereFamilies(CParticle& p, EParticleFamily family) {
    switch (family) {
    case EParticleFamily::ProtectionSphere:
        p.InitRoutine = InitSphere;
        p.UpdateRoutine = UpdateSphere;
        return true;
    case EParticleFamily::Link:
        p.InitRoutine = InitLink;
        p.UpdateRoutine = UpdateLink;
        p.EmitterRoutine = StepLinkEmitter;
        return true;
    default: return false;
    }
}
