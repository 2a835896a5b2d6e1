// Casting particles round a unit while it casts or a spell holds it: spheres
// of particles drifting inward and pulled towards invisible wanderers, rings
// of one or two points circling the unit with rising (or sinking) trails, a
// glow rising from a ring below the unit, and two spiral points that climb a
// cylinder round it with a quickening spin.
#include <algorithm>
#include <cmath>

#include "core/errors.h"
#include "effects/particle.h"
#include "effects/particle_draws.h"
#include "effects/particle_family_routines.h"
#include "units/unit.h"

using namespace particle_draws;

namespace {

// Type ids that the routines below compare with GetTypeId, so that several types share one routine
// and differ in size, spin, fade or frame rate.
constexpr int32_t kCastingFire = 0x2027;
constexpr int32_t kCastingDivination = 0x202a;
constexpr int32_t kCastingIllusion = 0x202b;
constexpr int32_t kCastingDomination = 0x202c;
constexpr int32_t kCastingEnchantment = 0x202d;
constexpr int32_t kCylinder2 = 0x2040;
constexpr const char* kNoCarrier = "Particle effect CastingElemental without carrier\n";

// Alpha tables (see the routines for their index).
constexpr int32_t kMasterFade[7] = {0, 32, 64, 112, 160, 208, 255};
// Indexed by life before the count. A particle starts at 13 with alpha 32, peaks at 8 and 7, and
// is back at 32 on its last drawn tick, life 2. kSphereFade rises alike but then stays at 255.
constexpr int32_t kDivinationFade[15] = {0, 0, 32, 64, 112, 160, 208, 255, 255, 224, 192, 128, 64, 32, 16};
constexpr int32_t kSphereFade[15] = {0, 0, 255, 255, 255, 255, 255, 255, 255, 224, 192, 128, 64, 32, 16};
// Indexed by Life before the count, while kRingTrailFade is indexed by Life after it.
constexpr int32_t kRingHeadFade[7] = {0, 32, 64, 112, 160, 208, 255};
constexpr int32_t kRingTrailFade[7] = {0, 0, 32, 64, 112, 160, 208};
constexpr int32_t kRiseFade[14] = {0, 0, 15, 63, 111, 159, 207, 255, 255, 255, 255, 255, 255, 255};
// Shared by two users: trail particles index it by life before the count, spiral points by their
// record's Tag plus one.
constexpr int32_t kCylinderFade[22] = {64,  0,   32,  64,  128, 255, 255, 255, 255, 255, 255,
                                       255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};


// False as soon as either the emission stops or the carrier is gone; both start the fade-out.
bool HeldByCarrier(const CParticle& p) { return p.HasFlag(CParticle::kEmitting) && p.GetCarrier(); }

}  // namespace

// ---------------------------------------------------------------- spheres

int InitCastingSphere(CParticle& p, CParticleRecord& r, int32_t) {
    const bool divination = p.GetTypeId() == kCastingDivination;
    CAlignedArray<CEmitterRecord>& records = p.Emitters();
    if (records.GetSize() == 0) {
        if (!p.GetCarrier()) {
            TraceWarning("%s", kNoCarrier);
            return 0;
        }
        const float r0 = CarrierRadius(p) * 0.8f;
        // Used for a carrier that is no unit; a unit's body radius replaces it.
        float c = r0;
        if (p.GetCarrier()->GetClassId() == CObject3D::kUnitClassId)
            if (auto* unit = dynamic_cast<const CUnit*>(p.GetCarrier())) c = unit->GetBodyRadius();
        // Lifetime holds the number of wanderers here. Record 0 is added even when that is zero,
        // so a filled array marks the setup as done.
        const int32_t wanderers = std::max(p.Lifetime, 0);
        records.SetSize(wanderers + 1);
        // The master holds what the particles share: Counter is the alpha cap, Tag the fade steps
        // left, Value[0] the radius, Value[1] the size factor and Vel.x the growth per tick.
        CEmitterRecord& master = records[0];
        master = CEmitterRecord();
        master.Counter = 255;
        master.Tag = 6;
        master.Value[0] = (divination ? 2.0f : 3.0f) * c;
        master.Value[1] = divination ? 0.07f : 0.08f;
        master.Vel.x = divination ? 1.05f : 1.07f;
        master.Pos.x = 1.0f;
        for (int32_t j = 1; j <= wanderers; ++j) {
            CEmitterRecord& w = records[j];
            w = CEmitterRecord();
            // Values 0 to 2 are a wanderer's offset from the effect and 3 to 5 its velocity, as
            // StepCastingSphereEmitter reads them.
            SetEmitterValues(w, 0, SignedBall(p) * 10.0f);
            SetEmitterValues(w, 3, SignedBall(p) * 0.1f);
        }
        if (divination) {
            // The glowing centre.
            r.Colour = 0x00FFFFFFu;
            r.Frame = 0;
            // Phase 1 marks the centre. It needs no Life, since UpdateCastingSphere keeps it until
            // the master's alpha is zero. Other types go on below and make an ordinary particle in
            // this same call.
            r.Phase = 1;
            r.Pos = p.WorldPos;
            r.Size = 0.0f;
            return 1;
        }
    }
    const CEmitterRecord& master = records[0];
    const int32_t n = std::max(records.GetSize() - 1, 1);
    r.Colour = 0x00FFFFFFu;
    r.Frame = 14;
    r.Life = 13;
    r.Phase = 0;
    r.FrameTimer = 1;
    // Capped: a generator that never lands in the ball ends all the same.
    CVector v = DrawUntil([&] { return Signed(p); },
                          [](const CVector& q) { return q.LengthSquared() <= 1.0f && q.LengthSquared() > 0.0f; });
    // One value of d means no pull, so the share of pulled particles grows with FrameTicks: n 3
    // and FrameTicks 2 give a span of 7, and one particle in seven keeps its own direction. The
    // product is taken in 64 bits so that large settings can't overflow.
    const int64_t span = static_cast<int64_t>(n) * std::max(p.FrameTicks, 0) + 1;
    const int64_t d = static_cast<int64_t>(Rand(p) % static_cast<uint64_t>(std::max<int64_t>(span, 1)));
    // The master counts as record 0: its radius and size factor pull too.
    if (d > 0) v += EmitterValues(records[static_cast<int32_t>((d - 1) % n)], 0);
    const float length = v.Length();
    // Vel is a unit direction from the centre here, not a speed. A zero sum can't be normalised
    // and points up instead.
    r.Vel = length > 0.0f ? v * (1.0f / length) : CVector(0.0f, 0.0f, 1.0f);
    r.Aux[0] = 0.6f * master.Value[0];
    // The distance lost per tick. Life 13 allows twelve moves, which leave 1/13 of the start
    // distance, or 14/26 for divination.
    r.Aux[1] = r.Aux[0] / (divination ? 26.0f : 13.0f);
    r.Aux[2] = master.Vel.x;
    r.Pos = p.WorldPos + r.Vel * r.Aux[0];
    r.Size = Uniform(p, 0.6f, 1.4f) * master.Value[1] * r.Aux[0];
    return 1;
}

int UpdateCastingSphere(CParticle& p, CParticleRecord& r) {
    if (p.Emitters().GetSize() == 0) return 0;
    const CEmitterRecord& master = p.Emitters()[0];
    const int32_t masterAlpha = master.Counter;
    // A zero master alpha ends each particle at its next update, whatever life it has left.
    if (masterAlpha == 0) return 0;
    if (r.Phase == 1) {
        r.Pos = p.WorldPos;
        r.Size = Uniform(p, 0.85f, 1.15f) * master.Value[0] * 0.3f;
        r.Colour = WithAlpha(r.Colour, masterAlpha);
        return 1;
    }
    const int32_t a = r.Life;
    r.Life = a - 1;
    if (a <= 1) return 0;
    const bool divination = p.GetTypeId() == kCastingDivination;
    const int32_t fade = divination ? TableAt(kDivinationFade, a) : TableAt(kSphereFade, a);
    // The lower alpha wins, so the master can dim a particle but can't brighten one that is fading
    // by itself.
    r.Colour = WithAlpha(r.Colour, std::min(masterAlpha, fade));
    // The frame runs down from 14. For kCastingFire it pauses at lives 13, 9 and 5, so it ends at
    // 5 where the others reach 2.
    if (p.GetTypeId() != kCastingFire || (a & 3) != 1) r.Frame = std::max(r.Frame - 1, 0);
    r.Aux[0] -= r.Aux[1];
    r.Pos = p.WorldPos + r.Vel * r.Aux[0];
    r.Size *= r.Aux[2];
    return 1;
}

void StepCastingSphereEmitter(CParticle& p, CEmitterRecord& e) {
    // The master is known by its address, so e must be an element of p.Emitters() and not a copy.
    if (&e == &p.Emitters()[0]) {
        // The master fades every particle out once the cast is over.
        if (HeldByCarrier(p)) return;
        // Tag falls from 6, giving alphas 208, 160, 112, 64, 32 and 0 in six steps.
        if (e.Tag > 0) --e.Tag;
        e.Counter = TableAt(kMasterFade, e.Tag);
        return;
    }
    CVector offset = EmitterValues(e, 0);
    CVector velocity = EmitterValues(e, 3);
    offset += velocity;
    // A random walk held near the centre.
    velocity.x = 0.95f * velocity.x + (0.2f * Unit(p) - 0.1f) - 0.0005f * offset.x;
    velocity.y = 0.95f * velocity.y + (0.2f * Unit(p) - 0.1f) - 0.0005f * offset.y;
    velocity.z = 0.95f * velocity.z + (0.2f * Unit(p) - 0.1f) - 0.0005f * offset.z;
    SetEmitterValues(e, 0, offset);
    SetEmitterValues(e, 3, velocity);
}

// ---------------------------------------------------------------- rings

int InitCastingRing(CParticle& p, CParticleRecord& r, int32_t) {
    CAlignedArray<CEmitterRecord>& rings = p.Emitters();
    const int32_t n = std::max(p.Lifetime, 1);
    // Each call adds one ring and returns its head until there are n, so the first n calls make no
    // trail particles.
    if (rings.GetSize() < n) {
        if (!p.GetCarrier()) {
            TraceWarning("%s", kNoCarrier);
            return 0;
        }
        float radius = 0.0f, scale = 0.0f;
        if (rings.GetSize() == 0) {
            const float r0 = CarrierRadius(p);
            radius = r0 / 2.0f;
            scale = r0;
        } else {
            // Ring 0 starts at angle zero, where its x offset equals the full radius. That holds
            // only until StepCastingRingEmitter turns it, so the rings must be made before the
            // first step.
            radius = rings[0].Value[0];
            scale = rings[0].Vel.z;
        }
        const int32_t type = p.GetTypeId();
        float height = 0.4f * scale;
        float sign = 1.0f;
        // Radians turned per step. Vel.x and Vel.y below keep the cosine and sine, so that a step
        // needs no trigonometry.
        float spin = type == kCastingIllusion || type == kCastingEnchantment ? 0.3f : 0.5f;
        if (type == kCastingDomination) {
            height = 1.6f * scale;
            sign = -1.0f;
            spin = 0.5f;
        }
        const int32_t d = rings.GetSize();
        rings.SetSize(d + 1);
        CEmitterRecord& ring = rings[d];
        ring = CEmitterRecord();
        // Spreads the rings' points evenly: with n 2 they start opposite each other.
        const float around = 2.0f * kPi * static_cast<float>(d) / static_cast<float>(n);
        SetEmitterValues(ring, 0, CVector(std::cos(around) * radius, std::sin(around) * radius, height));
        ring.Pos = p.WorldPos + EmitterValues(ring, 0);
        // Values 3 to 5 are the point's previous position. Starting equal to Pos, they give trails
        // made before the first step a single place to start.
        SetEmitterValues(ring, 3, ring.Pos);
        ring.Vel = CVector(std::cos(spin), std::sin(spin), sign * scale);
        ring.Counter = 0;
        ring.Tag = 1;
        // The ring's head.
        r.Colour = 0xFFFFFFFFu;
        r.Frame = 0;
        r.Life = 6;
        r.FrameTimer = 1;
        // Heads use negative phases, -1 for ring 0 and -2 for ring 1, leaving 0 and up for the
        // ring index of a trail particle.
        r.Phase = -1 - d;
        r.Pos = ring.Pos;
        r.Size = 0.0f;
        return 1;
    }
    const int32_t e = static_cast<int32_t>(Rand(p) % static_cast<uint32_t>(rings.GetSize()));
    const CEmitterRecord& ring = rings[e];
    r.Colour = 0xFFFFFFFFu;
    r.Frame = 1;
    r.Life = 28;
    r.FrameTimer = 1;
    r.Phase = e;
    const float t = Unit(p);
    r.Aux[1] = 1.03f;
    // The trail's climb per tick, growing by Aux[1]. It takes its sign from Vel.z, so a negative
    // scale makes the trail sink.
    r.Aux[2] = Uniform(p, 0.85f, 1.2f) * ring.Vel.z * 0.03f;
    CVector j;
    j.x = Uniform(p, p.SpreadMin.x, p.SpreadMax.x);
    j.y = Uniform(p, p.SpreadMin.y, p.SpreadMax.y);
    j.z = Uniform(p, p.SpreadMin.z, p.SpreadMax.z);
    const CVector previous = EmitterValues(ring, 3);
    r.Pos = previous + j;
    // Vel holds the position for the next update, not a velocity: a random point between the
    // ring's present and previous places. This fills the gap a fast point leaves between two
    // steps.
    r.Vel = ring.Pos * (1.0f - t) + previous * t + j;
    r.Size = Uniform(p, 0.6f, 1.4f) * p.StartSize * 0.2f;
    return 1;
}

int UpdateCastingRing(CParticle& p, CParticleRecord& r) {
    if (r.Phase < 0) {
        const int32_t ring = -1 - r.Phase;
        if (ring < p.Emitters().GetSize()) r.Pos = p.Emitters()[ring].Pos;
        r.Size = Uniform(p, 0.8f, 1.2f) * p.StartSize * 0.4f;
        // While held, the head keeps its Life of 6. Afterwards it fades from 255 to 0 over seven
        // updates and ends on the one after.
        if (HeldByCarrier(p)) return 1;
        const int32_t l = r.Life;
        if (l < 0) return 0;
        r.Colour = WithAlpha(r.Colour, TableAt(kRingHeadFade, l));
        r.Life = l - 1;
        return 1;
    }
    if (--r.Life <= 0) return 0;
    if (r.Life < 7) r.Colour = WithAlpha(r.Colour, TableAt(kRingTrailFade, r.Life));
    // Runs up to frame 15, then repeats 12 to 15 for the rest of the trail's life.
    if (++r.Frame >= 16) r.Frame = 12;
    r.Pos = r.Vel;
    r.Size *= 0.97f;
    // Comes after Pos is set, so the climb shows one tick later.
    r.Vel.z += r.Aux[2];
    r.Aux[2] *= r.Aux[1];
    return 1;
}

void StepCastingRingEmitter(CParticle& p, CEmitterRecord& e) {
    // The old position must be saved before the turn replaces it, because InitCastingRing strews
    // trails between the two.
    SetEmitterValues(e, 3, e.Pos);
    CVector offset = EmitterValues(e, 0);
    TurnXY(offset, e.Vel.x, -e.Vel.y);
    SetEmitterValues(e, 0, offset);
    // The offset is turned apart from WorldPos, so the ring keeps its shape while the effect
    // moves. Trail particles already made stay where they were.
    e.Pos = p.WorldPos + offset;
}

// ---------------------------------------------------------------- rising glow

int InitCastingRise(CParticle& p, CParticleRecord& r, int32_t) {
    CAlignedArray<CEmitterRecord>& records = p.Emitters();
    if (records.GetSize() == 0) {
        if (!p.GetCarrier()) {
            TraceWarning("%s", kNoCarrier);
            return 0;
        }
        float centre = 0.0f;
        const float r0 = CarrierRadius(p, &centre);
        records.SetSize(1);
        records[0] = CEmitterRecord();
        // Value[2] scales the climb of each particle, and Value[5] below is the ring's depth under
        // the effect's point, taken from the carrier's centre and radius.
        records[0].Value[2] = 2.0f * r0;
        SetEmitterValues(records[0], 3, CVector(0.0f, 0.0f, -centre - 0.6f * r0));
        records[0].Tag = 1;
    }
    const CEmitterRecord& e = records[0];
    r.Colour = 0xFFFFFFFFu;
    r.Frame = 1;
    r.Life = 13;
    r.FrameTimer = 1;
    r.Aux[2] = Uniform(p, 0.7f, 1.3f) * e.Value[2] * 0.1f;
    const float angle = Unit(p) * 2.0f * kPi;
    const float g = Uniform(p, 0.9f, 1.1f);
    // Vel is an offset from the effect. The ring is 0.9 to 1.1 units wide from its middle whatever
    // the carrier's size; only height and climb follow the carrier.
    r.Vel = CVector(std::sin(angle) * g, std::cos(angle) * g, Uniform(p, p.SpreadMin.z, p.SpreadMax.z) + e.Value[5]);
    r.Pos = p.WorldPos + r.Vel;
    r.Size = Uniform(p, 0.6f, 1.4f) * p.StartSize * 0.25f;
    return 1;
}

int UpdateCastingRise(CParticle& p, CParticleRecord& r) {
    const int32_t a = r.Life;
    r.Life = a - 1;
    if (a <= 1) return 0;
    r.Colour = WithAlpha(r.Colour, TableAt(kRiseFade, a));
    ++r.Frame;
    // Added to the current WorldPos each tick, so the glow travels with the effect, unlike the
    // ring trails.
    r.Pos = p.WorldPos + r.Vel;
    r.Size *= 0.97f;
    r.Vel.z += r.Aux[2];
    // The climb quickens by five percent a tick; twelve of the thirteen ticks are drawn.
    r.Aux[2] *= 1.05f;
    return 1;
}

void StepCastingRiseEmitter(CParticle&, CEmitterRecord& e) { ++e.Tag; }

// ---------------------------------------------------------------- cylinders

namespace {

constexpr int32_t kCylinderSteps = 18;
// The records' count of steps before they are set up.
constexpr int32_t kCylinderUnset = 100;

void SetUpCylinder(CParticle& p) {
    CAlignedArray<CEmitterRecord>& records = p.Emitters();
    const float r0 = CarrierRadius(p);
    // The first spin is 0.126 radians, or 7.2 degrees a step, with the sign choosing the way
    // round.
    const float spin = (p.GetTypeId() == kCylinder2 ? -1.0f : 1.0f) * 0.3f * kPi * 0.1333333f;
    const int32_t n = records.GetSize();
    for (int32_t i = 0; i < n; ++i) {
        CEmitterRecord& e = records[i];
        const float around = 2.0f * static_cast<float>(i) * kPi / static_cast<float>(n);
        // The points start evenly round a circle of 0.7 * r0, a little above the effect's point:
        // two records stand opposite each other.
        e.Pos = CVector(0.7f * r0 * std::cos(around), 0.7f * r0 * std::sin(around), 0.2f * r0);
        e.Vel = CVector();
        e.Value[0] = std::cos(spin);
        e.Value[1] = std::sin(spin);
        e.Tag = kCylinderSteps;
        // The climb per step, about 0.0044 * r0. It grows by a quarter each step, so eighteen
        // steps add up to about 0.97 * r0.
        e.Value[5] = (2.0f / 18.0f) * r0 * 0.04f;
        // Value[3] is the inverse of the cylinder's radius in Value[4]. A zero radius gets 0 here
        // to avoid the division.
        e.Value[3] = r0 > 0.0f ? 1.0f / (0.7f * r0) : 0.0f;
        e.Value[4] = 0.7f * r0;
    }
}

}  // namespace

int InitCylinder(CParticle& p, CParticleRecord& r, int32_t) {
    CAlignedArray<CEmitterRecord>& records = p.Emitters();
    const int32_t n = records.GetSize();
    // The records must exist before this call: unlike the other casting families, this one doesn't
    // allocate them.
    if (n == 0) return 0;
    r.Colour = 0x00FFFFFFu;
    // The live count doubles as the index of the next point, so the points must be the first
    // particles made. A count of zero sets up the records before their positions are read.
    if (p.GetLiveCount() < n) {
        if (p.GetLiveCount() == 0) SetUpCylinder(p);
        r.Frame = 0;
        r.Phase = p.GetLiveCount();
        r.Pos = p.WorldPos + records[r.Phase].Pos;
        r.Size = 0.0f;
        return 1;
    }
    const CEmitterRecord& e = records[static_cast<int32_t>(Rand(p) % static_cast<uint32_t>(n))];
    // Trails made near the end are shorter: 14 ticks from Tag 8 upwards, 7 at Tag 1.
    r.Life = std::min(e.Tag + 6, 14);
    // A point that has not moved yet leaves no trail.
    if (r.Life < 0 || (e.Vel.x == 0.0f && e.Vel.y == 0.0f)) return 0;
    r.Frame = 1;
    r.Phase = -1;
    // The record's Vel is its last displacement, so this picks a random place between its previous
    // and present positions. The particle's own Vel is an offset from WorldPos.
    r.Vel = e.Pos + e.Vel * (Unit(p) - 1.0f);
    r.Aux[0] = e.Vel.x;
    r.Aux[1] = e.Vel.y;
    r.Aux[2] = e.Vel.z;
    r.Pos = p.WorldPos + r.Vel;
    r.Size = 0.1f;
    return 1;
}

int UpdateCylinder(CParticle& p, CParticleRecord& r) {
    CAlignedArray<CEmitterRecord>& records = p.Emitters();
    if (records.GetSize() == 0) return 0;
    if (r.Phase >= 0) {
        // Points vanish at once when the emission stops, while trail particles live out their
        // time.
        if (!p.HasFlag(CParticle::kEmitting) || r.Phase >= records.GetSize()) {
            r.Size = 0.0f;
            r.Colour = WithAlpha(r.Colour, 0);
            return 0;
        }
        const CEmitterRecord& e = records[r.Phase];
        // Tags 3, 2, 1 and 0 give alphas 128, 64, 32 and 0, so a point has faded out by its last
        // step.
        r.Colour = WithAlpha(r.Colour, TableAt(kCylinderFade, e.Tag + 1));
        r.Size = 0.3f;
        r.Pos = p.WorldPos + e.Pos;
        return 1;
    }
    r.Frame = std::min(r.Frame + 1, 15);
    const int32_t a = r.Life;
    r.Life = a - 1;
    if (a < 2) return 0;
    r.Colour = WithAlpha(r.Colour, TableAt(kCylinderFade, a));
    const CEmitterRecord& e0 = records[0];
    CVector velocity(r.Aux[0], r.Aux[1], r.Aux[2]);
    r.Vel += velocity;
    // Back onto the cylinder, then a quarter turn of the offset: the particle
    // turns round the axis and slows.
    const float across = std::sqrt(r.Vel.x * r.Vel.x + r.Vel.y * r.Vel.y);
    if (across > 0.0f) {
        // A straight move leaves the circle, so x and y are scaled back to the radius. The test
        // skips a particle exactly on the axis, which has no direction to scale.
        r.Vel.x *= e0.Value[4] / across;
        r.Vel.y *= e0.Value[4] / across;
    }
    const float s = velocity.Length() * e0.Value[3];
    // (y, -x) is at right angles to the offset and as long as the radius. As s is speed over
    // radius, the new sideways speed is 0.6 times the whole old speed.
    velocity = CVector(0.6f * s * r.Vel.y, -0.6f * s * r.Vel.x, 0.6f * velocity.z);
    r.Aux[0] = velocity.x;
    r.Aux[1] = velocity.y;
    r.Aux[2] = velocity.z;
    r.Pos = p.WorldPos + r.Vel;
    r.Size *= 0.9f;
    return 1;
}

void StepCylinderEmitter(CParticle& p, CEmitterRecord& e) {
    // Only record 0 lowers the count, so it falls once a step however many points there are: by 1
    // on even tags and 2 on odd ones, 27 over the eighteen moves.
    if (&e == &p.Emitters()[0]) p.EmitCount -= (e.Tag & 1) ? 2 : 1;
    const int32_t t = e.Tag;
    e.Tag = t - 1;
    if (t < 1) {
        p.SetFlag(CParticle::kEmitting, false);
        return;
    }
    const float c = e.Value[0], s = e.Value[1];
    const float x = e.Pos.x * c + e.Pos.y * s;
    const float y = e.Pos.y * c - e.Pos.x * s;
    // Must be taken before Pos is overwritten. InitCylinder uses this displacement to place trails
    // and treats zero x and y as not yet moved.
    e.Vel = CVector(x - e.Pos.x, y - e.Pos.y, e.Value[5]);
    e.Pos = CVector(x, y, e.Pos.z + e.Value[5]);
    e.Value[5] *= 1.25f;
    // The spin quickens by 2 pi / 150 a step, each type its own way round.
    const float b = (p.GetTypeId() == kCylinder2 ? 1.0f : -1.0f) * 0.04188790422779087f;
    // The angle is read back from its cosine and sine, which works only within half a turn. The
    // last of the eighteen moves turns by about 0.84 radians, well inside that.
    const float spin = std::atan2(s, c) - b;
    e.Value[0] = std::cos(spin);
    e.Value[1] = std::sin(spin);
}

bool InstallCastingFamilies(CParticle& p, EParticleFamily family) {
    switch (family) {
    case EParticleFamily::CastingSphere:
        p.InitRoutine = InitCastingSphere;
        p.UpdateRoutine = UpdateCastingSphere;
        p.EmitterRoutine = StepCastingSphereEmitter;
        return true;
    case EParticleFamily::CastingRing:
        p.InitRoutine = InitCastingRing;
        p.UpdateRoutine = UpdateCastingRing;
        p.EmitterRoutine = StepCastingRingEmitter;
        return true;
    case EParticleFamily::CastingRise:
        p.InitRoutine = InitCastingRise;
        p.UpdateRoutine = UpdateCastingRise;
        p.EmitterRoutine = StepCastingRiseEmitter;
        return true;
    case EParticleFamily::Cylinder:
        p.InitRoutine = InitCylinder;
        p.UpdateRoutine = UpdateCylinder;
        p.EmitterRoutine = StepCylinderEmitter;
        // Marks records that are already allocated; SetUpCylinder replaces the mark with
        // kCylinderSteps on the first init call.
        for (CEmitterRecord& e : p.Emitters()) e.Tag = kCylinderUnset;
        return true;
    default: return false;
    }
}
