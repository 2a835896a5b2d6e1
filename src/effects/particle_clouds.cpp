// Effects that fill a place: a carpet of poison fog laid on the ground all
// at once, a column of gas swirling round its carrier, ash and plume rising
// from a volcano's vent, and a geyser whose three vents spout at random.
#include <algorithm>
#include <climits>
#include <cmath>

#include "effects/particle.h"
#include "effects/particle_draws.h"
#include "effects/particle_family_routines.h"

using namespace particle_draws;

namespace {

// Four particle families are set up here, and InstallCloudFamilies plugs the chosen family's
// routines into an effect. An init routine fills the record it is handed and returns 1 to keep it
// or 0 to give it back; an update routine returns 1 while the particle lives. State shared by an
// effect's particles sits in its emitter records: the blue gas creates one on its first emission,
// and the geyser reads vents that StepGeyserEmitter switches between rest and spouting. Aux, Vel
// and Phase mean different things in each family, so change an init routine together with its
// update.
constexpr int32_t kOrangeFog = 0x2008;
constexpr uint32_t kOrangeFogColour = 0xFFFFAF7Fu;
constexpr int32_t kGlow = 1;

CVector Velocity(const CParticleRecord& r) { return CVector(r.Aux[3], r.Aux[4], r.Aux[5]); }
void SetVelocity(CParticleRecord& r, const CVector& v) {
    r.Aux[3] = v.x;
    r.Aux[4] = v.y;
    r.Aux[5] = v.z;
}

}  // namespace

// ---------------------------------------------------------------- poison fog

int InitPoisonFog(CParticle& p, CParticleRecord&, int32_t index) {
    // The whole fog is laid by the first emission of a step without live
    // particles; the record handed in always goes back.
    if (index != 0 || p.GetLiveCount() != 0) return 0;
    const float radius = p.StartSize;
    // The grid reaches one cell past the whole radius, so that jittered outer cells can still fall
    // inside. With a radius of 2.9, n is 3, and a cell at 3 drawn to 2.8 is kept.
    const int32_t n = static_cast<int32_t>(radius) + 1;
    const bool orange = p.GetTypeId() == kOrangeFog;
    // A Strength of 0.5 gives 80 and 2 gives 320, held to 255; the clamp keeps the alpha within
    // its byte when it is shifted into the colour.
    const int32_t alpha = static_cast<int32_t>(std::clamp<int64_t>(RoundEven(p.Strength * 160.0), 0, 255));
    const CVector& centre = p.LocalPosition();
    for (int32_t i = -n; i <= n; ++i) {
        for (int32_t j = -n; j <= n; ++j) {
            const float x = static_cast<float>(j) + Uniform(p, -0.25f, 0.25f);
            const float y = static_cast<float>(i) + Uniform(p, -0.25f, 0.25f);
            // The test is strict, so a radius of 0 lays nothing, not even the middle cell.
            if (x * x + y * y >= radius * radius) continue;
            CParticleRecord* r = p.AllocRecord();
            *r = CParticleRecord();
            r->Pos.x = centre.x + x;
            r->Pos.y = centre.y + y;
            r->Size = Uniform(p, 0.75f, 1.25f);
            // Needs the final x, y and Size: the height is looked up under the jittered point,
            // then raised by the particle's own size.
            r->Pos.z = SurfaceHeight(p, r->Pos.x, r->Pos.y) + r->Size;
            r->Colour = orange ? kOrangeFogColour : WhiteWithAlpha(alpha);
            r->Life = p.Lifetime;
            // A random first frame keeps neighbours from animating in step; the check avoids a
            // modulo by zero.
            r->Frame = p.FrameCount > 0 ? static_cast<int32_t>(Rand(p) % static_cast<uint32_t>(p.FrameCount)) : 0;
            r->FrameTimer = p.FrameTicks;
            p.AddParticle(r);
        }
    }
    return 0;
}

int UpdatePoisonFog(CParticle& p, CParticleRecord& r) {
    if (--r.FrameTimer == 0) {
        if (++r.Frame >= p.FrameCount) r.Frame = 0;
        r.FrameTimer = p.FrameTicks;
    }
    // While the effect emits, the fog holds its alpha. Life is not counted down here, so only the
    // fade below ends a particle.
    if (p.HasFlag(CParticle::kEmitting)) return 1;
    const int32_t alpha = AlphaOf(r.Colour);
    if (alpha < 10) return 0;
    // With Strength 1, 4.5 rounds to the even 4, so alpha 160 reaches 8 after 38 steps and the
    // next call ends the particle. The minimum of 1 makes sure the fade always moves.
    int64_t step = RoundEven(p.Strength * 4.5) % 256;
    if (step <= 0) step = 1;
    const uint32_t rgb = p.GetTypeId() == kOrangeFog ? kOrangeFogColour : 0xFFFFFFFFu;
    r.Colour = WithAlpha(rgb, std::max<int32_t>(0, alpha - static_cast<int32_t>(step)));
    return 1;
}

// ---------------------------------------------------------------- blue gas

int InitBlueGas(CParticle& p, CParticleRecord& r, int32_t) {
    // The carrier is measured once, and later emissions reuse the stored centre and sizes. Without
    // a carrier nothing is stored, so the next emission tries again.
    if (p.Emitters().GetSize() == 0) {
        if (!p.GetCarrier()) return 0;
        CVector centre;
        float radius = 0.0f;
        p.GetCarrierSize(centre, radius);
        p.Emitters().SetSize(1);
        CEmitterRecord& e = p.Emitters()[0];
        e = CEmitterRecord();
        e.Pos = centre;
        e.Value[0] = 0.3f * radius;
        e.Value[2] = 2.0f * radius;
        p.EmitCount = std::max(1, static_cast<int32_t>(p.StartSize * 5.0f + 0.5f));
    }
    const CEmitterRecord& e = p.Emitters()[0];
    const float a = e.Value[0];
    const float b = e.Value[2];
    const float m = Unit(p) * a;
    const float t = Unit(p) * 2.0f * kPi;
    // The turn per step grows with the distance from the axis: m at half of a gives 0.15 radian,
    // and the limit is 0.3. A zero radius would otherwise divide by zero.
    const float w = a > 0.0f ? 0.3f * m / a : 0.0f;
    r.Colour = 0xFFFFFFFFu;
    r.Frame = 0;
    r.Life = p.Lifetime;
    r.FrameTimer = p.FrameTicks;
    r.Phase = 0;
    // Vel holds the particle's offset from the column's centre, not a speed. Aux[3] and Aux[4]
    // keep the sine and cosine of its turn, and Aux[5] its rise per step.
    r.Vel = CVector(m * std::sin(t), m * std::cos(t), Uniform(p, -0.3f * a, 0.3f * a));
    r.Aux[3] = std::sin(w);
    r.Aux[4] = std::cos(w);
    r.Aux[5] = Uniform(p, 0.02f * b, 0.03f * b);
    r.Pos = p.WorldPos + e.Pos + r.Vel;
    r.Size = 0.7f * a;
    return 1;
}

int UpdateBlueGas(CParticle& p, CParticleRecord& r) {
    if (!CountDown(r) || !AdvanceFrame(p, r)) return 0;
    // The offset from the column turns and rises, faster and faster.
    r.Pos -= r.Vel;
    // The old offset has just been taken off Pos and is added back once turned and raised. Turning
    // Pos itself would swing the particle round the world's origin.
    TurnXY(r.Vel, r.Aux[4], r.Aux[3]);
    r.Vel.z += r.Aux[5];
    r.Aux[5] *= 1.02f;
    r.Pos += r.Vel;
    r.Size *= 1.01f;
    // Covers the last seven steps, Life 7 down to 1, taking a full alpha from 255 to 31.
    if (r.Life < 8) r.Colour = WhiteWithAlpha(std::max(0, AlphaOf(r.Colour) - 32));
    return 1;
}

// ---------------------------------------------------------------- volcano smoke

int InitVolcanoSmoke(CParticle& p, CParticleRecord& r, int32_t) {
    r.Colour = 0xFFFFFFFFu;
    r.Frame = 0;
    // Values 60 to 99 make ash, so 40 draws in 100; the rest make plume.
    if (Rand(p) % 100 > 59) {
        // Ash: rises from anywhere on the vent, growing.
        r.Phase = 4;
        // Phase is also the number of ticks per frame that the update reloads into FrameTimer, so
        // life and timer are both scaled by the same 4.
        r.Life = 4 * p.Lifetime;
        r.FrameTimer = 4;
        const float radius = Unit(p) * p.SpreadMax.x;
        const float a = Unit(p) * 2.0f * kPi;
        r.Pos = CVector(p.WorldPos.x + radius * std::sin(a), p.WorldPos.y + radius * std::cos(a), p.WorldPos.z);
        // Vel carries per-step factors: x multiplies the size and y the velocity. Ash grows by 2%
        // a step and keeps its speed; the real velocity is in Aux.
        r.Vel = CVector(1.02f, 1.0f, 0.0f);
        SetVelocity(r, CVector(0.0f, 0.0f, p.Param1));
        r.Size = 0.3f * p.StartSize;
        return 1;
    }
    // Plume: spreads sideways from the top of the column.
    r.Phase = 8;
    r.Life = 8 * p.Lifetime;
    r.FrameTimer = 8;
    r.Pos = CVector(p.WorldPos.x, p.WorldPos.y,
                    p.WorldPos.z + p.SpreadMax.z + Uniform(p, -0.5f * p.SpreadMin.y, 0.5f * p.SpreadMin.y));
    r.Size = p.StartSize;
    // The damping of 0.965 bounds the sideways drift at about 28.6 times the starting speed, since
    // 1 / 0.035 is 28.57.
    r.Vel = CVector(p.SizeFactor, 0.965f, 0.0f);
    const float a = Unit(p) * 2.0f * kPi;
    SetVelocity(r, CVector(p.SpreadMin.x * std::sin(a), p.SpreadMin.x * std::cos(a), 0.0f));
    return 1;
}

// One routine serves both ash and plume, because their differences are all carried in Phase, Vel
// and Aux. A particle ends when its life or its frames run out, whichever comes first.
int UpdateVolcanoSmoke(CParticle& p, CParticleRecord& r) {
    if (!CountDown(r)) return 0;
    if (--r.FrameTimer == 0) {
        if (++r.Frame >= p.FrameCount) return 0;
        r.FrameTimer = r.Phase;
    }
    const CVector velocity = Velocity(r);
    r.Pos += velocity;
    r.Size *= r.Vel.x;
    SetVelocity(r, velocity * r.Vel.y);
    return 1;
}

// ---------------------------------------------------------------- geyser

void StepGeyserEmitter(CParticle& p, CEmitterRecord& vent) {
    // Tag above 0 counts the steps left of a spout, 1 to 7 when drawn. At 0 the vent rests while
    // Counter runs down from a draw of 3 to 36.
    if (vent.Tag > 0) {
        if (--vent.Tag == 0) vent.Counter = 3 + static_cast<int32_t>(Rand(p) % 34);
        return;
    }
    if (--vent.Counter <= 0) {
        vent.Tag = 1 + static_cast<int32_t>(Rand(p) % 7);
        const float azimuth = Unit(p) * 2.0f * kPi;
        const float tilt = Unit(p) * 10.0f * kDegree;
        // Pos is not a place here: it holds the spout's azimuth, its tilt from the vertical and
        // its speed factor, which InitGeyser reads back.
        vent.Pos = CVector(azimuth, tilt, Uniform(p, 0.4f, 1.0f));
    }
}

int InitGeyser(CParticle& p, CParticleRecord& r, int32_t) {
    const int32_t vents = p.Emitters().GetSize();
    // Without vents nothing is emitted, which also keeps the modulo below away from zero.
    if (vents == 0) return 0;
    const CEmitterRecord& vent = p.Emitters()[static_cast<int32_t>(Rand(p) % static_cast<uint32_t>(vents))];
    r.Colour = 0xFFFFFFFFu;
    r.Pos = p.WorldPos;
    r.FrameTimer = 0;
    r.Vel = CVector();
    SetVelocity(r, CVector());
    // With no particle alive, the new one becomes the glow. Its Life is never counted down; it
    // lasts until emission stops.
    if (p.GetLiveCount() == 0) {
        // The flickering glow at the mouth.
        r.Size = 0.0f;
        r.Phase = kGlow;
        r.Frame = 15;
        r.Life = 1;
        return 1;
    }
    r.Phase = 0;
    r.Frame = static_cast<int32_t>(Rand(p) % 12);
    r.Life = 20;
    r.Size = 0.2f * p.StartSize;
    // The bubble gets a Life of 1, so its first update ends it.
    if (vent.Tag < 1) {
        // A resting vent bubbles.
        r.Life = 1;
        r.Pos.x += Uniform(p, p.SpreadMin.x / 2.0f, p.SpreadMax.x / 2.0f);
        r.Pos.y += Uniform(p, p.SpreadMin.y / 2.0f, p.SpreadMax.y / 2.0f);
        r.Size = 0.01f * p.StartSize;
        r.Vel.x = r.Size;
        return 1;
    }
    // A spouting vent throws a drop that ends by fading.
    r.Life = INT_MAX;
    // Each drop strays from the vent's shared direction by up to 20 degrees of azimuth and 10 of
    // tilt, so one spout stays a loose jet.
    const float azimuth = vent.Pos.x + Uniform(p, -20.0f, 20.0f) * kDegree;
    const float tilt = vent.Pos.y + Uniform(p, -10.0f, 10.0f) * kDegree;
    const float speed = vent.Pos.z + Uniform(p, -0.1f, 0.1f);
    SetVelocity(r, CVector(std::sin(tilt) * std::sin(azimuth), std::sin(tilt) * std::cos(azimuth), std::cos(tilt)) *
                       (speed * p.Param1));
    r.Pos.x += Uniform(p, p.SpreadMin.x, p.SpreadMax.x);
    r.Pos.y += Uniform(p, p.SpreadMin.y, p.SpreadMax.y);
    r.Size = 0.0f;
    // The drop is born with size 0 and its real size waits in Vel.x; the first update shrinks that
    // by a tenth and copies it to Size.
    r.Vel.x = 0.2f * p.StartSize;
    r.Pos.z += Uniform(p, p.SpreadMin.z, p.SpreadMax.z);
    return 1;
}

int UpdateGeyser(CParticle& p, CParticleRecord& r) {
    if (r.Phase == kGlow) {
        if (!p.HasFlag(CParticle::kEmitting)) {
            r.Size = 0.0f;
            return 0;
        }
        r.Size = Uniform(p, 0.03f, 0.3f) * p.StartSize;
        return 1;
    }
    const int32_t alpha = AlphaOf(r.Colour);
    // Alpha drops by 8 a step, so 255 reaches 7 after 31 steps and the next call ends the drop.
    if (alpha <= 9) return 0;
    if (--r.Life <= 0) return 0;
    r.Vel.x *= 0.9f;
    // Only the low two bits advance, so a particle stays in its own group of four frames: 7 goes
    // back to 4.
    r.Frame = (r.Frame & ~3) | ((r.Frame + 1) & 3);
    CVector velocity = Velocity(r);
    r.Pos += velocity;
    r.Size = r.Vel.x;
    r.Colour = WithAlpha(r.Colour, alpha - 8);
    // The pull applies from the next step on. It scales with Param1 like the launch speed, so the
    // time to the top does not depend on Param1.
    velocity.z -= 0.06f * p.Param1;
    SetVelocity(r, velocity);
    return 1;
}

// Returns false and leaves the effect untouched for a family not listed here. Only the geyser sets
// an emitter routine.
bool InstallCloudFamilies(CParticle& p, EParticleFamily family) {
    switch (family) {
    case EParticleFamily::PoisonFog:
        p.InitRoutine = InitPoisonFog;
        p.UpdateRoutine = UpdatePoisonFog;
        return true;
    case EParticleFamily::BlueGas:
        p.InitRoutine = InitBlueGas;
        p.UpdateRoutine = UpdateBlueGas;
        return true;
    case EParticleFamily::VolcanoSmoke:
        p.InitRoutine = InitVolcanoSmoke;
        p.UpdateRoutine = UpdateVolcanoSmoke;
        return true;
    case EParticleFamily::Geyser:
        p.InitRoutine = InitGeyser;
        p.UpdateRoutine = UpdateGeyser;
        p.EmitterRoutine = StepGeyserEmitter;
        return true;
    default: return false;
    }
}
