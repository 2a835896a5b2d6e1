// Auras that wrap a carrier and size themselves to it: the casting swirl
// (three points spiral up, widening then narrowing, and end in a ring), the
// healing spiral (more points for a larger effect, with sparks) and the
// banshee's ring of wisps above the carrier's head.
#include <algorithm>
#include <cmath>

#include "core/errors.h"
#include "effects/particle.h"
#include "effects/particle_draws.h"
#include "effects/particle_family_routines.h"

using namespace particle_draws;

namespace {

// A head that has lived its life fades for eight more ticks.
constexpr int32_t kFadingHead = 65535;
// Phase of a particle tied to no orbiter. A head's Phase is its orbiter's index, counted from 0,
// so -1 can't be taken for one.
constexpr int32_t kLoose = -1;
constexpr int32_t kCastingOrbiters = 3;
constexpr int32_t kCastingSteps = 45;
constexpr int32_t kHealingSteps = 36;
constexpr int32_t kHeadLife = 36;

enum class EAura { Casting, Healing };

// Orbiter records: Value0 .. 2 the column base, Pos the orbiting point, Vel
// (radius, angle, rise per step), Tag the steps left.
float Radius(const CEmitterRecord& e) { return e.Vel.x; }

// The orbiters, made by the first init call from the carrier's size; false
// without carrier.
bool MakeOrbiters(CParticle& p, EAura aura) {
    if (!p.GetCarrier()) {
        TraceWarning(aura == EAura::Casting ? "Particle effect Casting without carrier\n"
                                            : "Particle effect Healing without carrier\n");
        return false;
    }
    // StartSize 1 gives 8 healing orbiters. The floor of one matters because n divides the angles
    // below and is the modulus when InitAura picks an orbiter.
    const int32_t n = aura == EAura::Casting ? kCastingOrbiters
                                             : std::max<int32_t>(1, static_cast<int32_t>(RoundEven(p.StartSize * 6.0 + 2.0)));
    p.EmitCount = n;
    CVector centre;
    float radius = 0.0f;
    p.GetCarrierSize(centre, radius);
    p.Emitters().SetSize(n);
    for (int32_t i = 0; i < n; ++i) {
        CEmitterRecord& e = p.Emitters()[i];
        e = CEmitterRecord();
        const float jitter = Uniform(p, -0.2f * radius, 0.2f * radius);
        // The column starts at the carrier's bottom, shifted by up to a fifth of its radius. The
        // rise below subtracts the same jitter, so 36 steps end at centre.z + radius whatever was
        // drawn.
        const CVector base = centre - CVector(0.0f, 0.0f, radius) + CVector(0.0f, 0.0f, jitter);
        e.Value[0] = base.x;
        e.Value[1] = base.y;
        e.Value[2] = base.z;
        e.Pos = base;
        // The radius starts at zero and the angles are evenly spaced: three casting orbiters stand
        // at 0, 120 and 240 degrees.
        e.Vel = CVector(0.0f, static_cast<float>(i) * 360.0f / static_cast<float>(n) * kDegree,
                        (2.0f * radius - jitter) / 36.0f);
        e.Counter = 0;
        e.Tag = aura == EAura::Casting ? kCastingSteps : kHealingSteps;
    }
    // Eighteen steps of this size widen the orbit from 0 to 1.1 times the carrier's radius.
    p.Param1 = 1.1f * radius / 18.0f;
    // Healing heads start at 0.1 * (StartSize + 1). Eighteen steps of 1/144 take them to 0.225
    // times the same sum before they shrink.
    p.SizeFactor = aura == EAura::Casting ? 0.0f : (p.StartSize + 1.0f) / 144.0f;
    // Param6 counts the init calls that made heads, so it must restart together with the orbiters.
    p.Param6 = 0;
    p.EmitCount = aura == EAura::Casting ? 9 * 3 : 3 * n;
    return true;
}

// A point scattered round orbiter j, within s across and up to s below.
CVector NearOrbiter(CParticle& p, const CEmitterRecord& e, float s) {
    const float x = Uniform(p, -s, s);
    const float y = Uniform(p, -s, s);
    return p.WorldPos + e.Pos + CVector(x, y, s * (Unit(p) - 1.0f));
}

int InitAura(CParticle& p, CParticleRecord& r, EAura aura) {
    // Orbiters are built on demand. Without a carrier the array stays empty, so a later call tries
    // again and warns again.
    if (p.Emitters().GetSize() == 0 && !MakeOrbiters(p, aura)) return 0;
    const int32_t n = p.Emitters().GetSize();
    const int32_t k = p.Param6;
    r.Colour = 0xFFFFFFFFu;
    r.FrameTimer = 1;
    // The first n calls make one head for each orbiter, in index order. Phase ties the head to its
    // orbiter for UpdateAura.
    if (k < n) {
        r.Frame = 0;
        r.Life = kHeadLife;
        r.Phase = k;
        r.Pos = p.WorldPos + p.Emitters()[k].Pos;
        r.Size = aura == EAura::Casting ? 0.0015f * p.StartSize : 0.1f * (p.StartSize + 1.0f);
        ++p.Param6;
        return 1;
    }
    // One call makes nothing and moves Param6 past n. With three orbiters, calls 0 to 2 make
    // heads, call 3 returns 0 and later calls make loose particles.
    if (k == n) {
        ++p.Param6;
        return 0;
    }
    r.Phase = kLoose;
    if (aura == EAura::Healing) {
        const CEmitterRecord& e = p.Emitters()[static_cast<int32_t>(Rand(p) % static_cast<uint32_t>(n))];
        // Sparks run through frames 8 to 15 in their eight ticks, apart from the heads' cycle of 0
        // to 7.
        r.Frame = 8;
        r.Life = 8;
        r.Pos = NearOrbiter(p, e, 0.15f * Radius(e));
        r.Size = 0.07f * (p.StartSize + 1.0f);
        return 1;
    }
    // Orbiter 0 can stand for the others: they start with equal Tag and radius and
    // StepCastingEmitter changes them alike.
    const CEmitterRecord& e0 = p.Emitters()[0];
    if (e0.Tag < 9) {
        // The swirl has settled: a ring forms at its radius.
        const float v = Radius(e0);
        const float a = Unit(p) * 2.0f * kPi;
        const int32_t t = std::min(e0.Tag, 5);
        // Ring particles live shorter as the end nears: 6 to 9 ticks at Tag 8, but 2 to 5 at Tag
        // 1.
        r.Life = t + 1 + static_cast<int32_t>(Rand(p) % 4);
        r.Frame = 1;
        // The band narrows as it grows. At Tag 8 the radius v is 10 * Param1 and the band runs
        // from 5 to 10 times Param1; at Tag 7 it runs from 12.5 to 15. It closes as v nears 20 *
        // Param1.
        const float ring = Uniform(p, 1.5f * v - 10.0f * p.Param1, v);
        // The orbit has shrunk back to about zero by now, so e0.Pos lies on the column's axis and
        // serves as the ring's centre.
        r.Pos = p.WorldPos + e0.Pos + CVector(ring * std::sin(a), ring * std::cos(a), 0.0f);
        p.EmitCount = 72;
    } else {
        const CEmitterRecord& e = p.Emitters()[static_cast<int32_t>(Rand(p) % static_cast<uint32_t>(n))];
        r.Frame = 1;
        r.Life = 7;
        // The added 0.001 keeps some scatter while the orbiter's radius is zero.
        r.Pos = NearOrbiter(p, e, 0.1f * Radius(e) + 0.001f);
    }
    r.Size = 0.1f * p.StartSize;
    return 1;
}

int UpdateAura(CParticle& p, CParticleRecord& r, EAura aura) {
    const int32_t lifeBefore = r.Life;
    const int32_t n = p.Emitters().GetSize();
    // Taken before Phase can change below. A fading head's Phase is far above n, so it counts as
    // no head and ends when its eight ticks run out.
    const bool head = r.Phase >= 0 && r.Phase < n;
    if (--r.Life == 0) {
        if (!head) return 0;
        r.Phase = kFadingHead;
        r.Life = 8;
    } else if (r.Life < 0) {
        return 0;
    }
    if (r.Phase == kFadingHead) {
        // The tick that starts the fade already dims the head, so eight cuts of 30 take alpha from
        // 255 to 15.
        r.Colour = WhiteWithAlpha(std::max(0, AlphaOf(r.Colour) - 30));
        if (aura == EAura::Casting) r.Size /= 1.3f;
    } else if (r.Phase == kLoose) {
        ++r.Frame;
    } else if (head) {
        // A head has no motion of its own: it copies its orbiter's offset and so also follows the
        // effect when that moves.
        r.Pos = p.WorldPos + p.Emitters()[r.Phase].Pos;
        r.FrameTimer = 1;
        if (aura == EAura::Healing) {
            r.Frame = (r.Frame + 1) % 8;
            // Heads swell for the first half of their life and shrink after.
            r.Size += lifeBefore >= 1 && lifeBefore <= 18 ? -p.SizeFactor : p.SizeFactor;
        }
    }
    return 1;
}

// One orbiter step: the radius follows the aura's plan, the angle turns by
// ten degrees and the point rises.
void Orbit(CEmitterRecord& e) {
    e.Vel.y += 10.0f * kDegree;
    // x and y are worked out afresh from the column base, using the angle just turned, while z
    // builds on its last value. Changing Vel.x therefore moves the point in or out at once.
    e.Pos = CVector(e.Value[0] + e.Vel.x * std::sin(e.Vel.y), e.Value[1] + e.Vel.x * std::cos(e.Vel.y),
                    e.Pos.z + e.Vel.z);
}

}  // namespace

int InitCasting(CParticle& p, CParticleRecord& r, int32_t) { return InitAura(p, r, EAura::Casting); }
int UpdateCasting(CParticle& p, CParticleRecord& r) { return UpdateAura(p, r, EAura::Casting); }
int InitHealing(CParticle& p, CParticleRecord& r, int32_t) { return InitAura(p, r, EAura::Healing); }
int UpdateHealing(CParticle& p, CParticleRecord& r) { return UpdateAura(p, r, EAura::Healing); }

void StepCastingEmitter(CParticle& p, CEmitterRecord& e) {
    // Tag is lowered before it is tested, so the first step sees 44. Steps 44 to 27 widen the
    // orbit, 26 to 9 narrow it back to zero, and 8 to 1 halve the distance to 20 * Param1.
    if (--e.Tag <= 0) {
        p.SetFlag(CParticle::kEmitting, false);
        return;
    }
    if (e.Tag >= 27) {
        e.Vel.x += p.Param1;
    } else if (e.Tag >= 9) {
        e.Vel.x -= p.Param1;
    } else {
        e.Vel.x += (20.0f * p.Param1 - e.Vel.x) / 2.0f;
    }
    // Below Tag 9 the points stand still at the top. Vel.x goes on changing only as the ring
    // radius that InitAura reads.
    if (e.Tag >= 9) Orbit(e);
}

void StepHealingEmitter(CParticle& p, CEmitterRecord& e) {
    if (--e.Tag <= 0) {
        p.SetFlag(CParticle::kEmitting, false);
        return;
    }
    // Steps 35 to 18 widen the orbit and 17 to 1 narrow it, one step fewer, so it ends one Param1
    // wide.
    e.Vel.x += e.Tag >= 18 ? p.Param1 : -p.Param1;
    Orbit(e);
}

// ---------------------------------------------------------------- banshee

int InitBanshee(CParticle& p, CParticleRecord& r, int32_t) {
    // The first call only sets up the single record and makes no particle. A missing carrier is
    // allowed here: the radius is then 0.1.
    if (p.Emitters().GetSize() == 0) {
        CVector centre;
        float radius = 0.1f;
        if (p.GetCarrier()) p.GetCarrierSize(centre, radius);
        p.Emitters().SetSize(1);
        CEmitterRecord& e = p.Emitters()[0];
        e = CEmitterRecord();
        e.Pos.z = 1.5f * radius;
        e.Tag = 8;
        p.Param1 = radius / 18.0f;
        p.EmitCount = 72;
        return 0;
    }
    const CEmitterRecord& e = p.Emitters()[0];
    const float v = e.Vel.x;
    const float a = Unit(p) * 2.0f * kPi;
    r.Colour = 0xFFFFFFFFu;
    r.Frame = 0;
    r.FrameTimer = 1;
    r.Phase = 0;
    const int32_t t = std::min(e.Tag, 5);
    r.Life = t + 1 + static_cast<int32_t>(Rand(p) % 3);
    const float low = 1.5f * v - 15.0f * p.Param1;
    // Once v has come close to 30 * Param1, low catches up with it and the band has no width left,
    // so low is used without a draw. Earlier, v of 15 * Param1 gives a band from 7.5 to 15 times
    // Param1.
    const float ring = low + 0.001f < v ? Uniform(p, low, v) : low;
    r.Pos = p.WorldPos + CVector(ring * std::sin(a), ring * std::cos(a), e.Pos.z);
    r.Size = 0.15f * p.StartSize;
    return 1;
}

int UpdateBanshee(CParticle&, CParticleRecord& r) {
    if (!CountDown(r)) return 0;
    ++r.Frame;
    return 1;
}

void StepBansheeEmitter(CParticle& p, CEmitterRecord& e) {
    if (--e.Tag <= 0) {
        p.SetFlag(CParticle::kEmitting, false);
        return;
    }
    // Each step halves the distance to 30 * Param1, which is 5/3 of the radius: 15, 22.5, then
    // 26.25 times Param1.
    e.Vel.x += (30.0f * p.Param1 - e.Vel.x) / 2.0f;
}

// Sets only the three routines; the records are built by the first init call. Another family
// returns false and leaves p as it was.
bool InstallAuraFamilies(CParticle& p, EParticleFamily family) {
    switch (family) {
    case EParticleFamily::CastingSwirl:
        p.InitRoutine = InitCasting;
        p.UpdateRoutine = UpdateCasting;
        p.EmitterRoutine = StepCastingEmitter;
        return true;
    case EParticleFamily::Healing:
        p.InitRoutine = InitHealing;
        p.UpdateRoutine = UpdateHealing;
        p.EmitterRoutine = StepHealingEmitter;
        return true;
    case EParticleFamily::Banshee:
        p.InitRoutine = InitBanshee;
        p.UpdateRoutine = UpdateBanshee;
        p.EmitterRoutine = StepBansheeEmitter;
        return true;
    default: return false;
    }
}
