// Explosions that start at a point and end by themselves: the fire blast (a
// growing ball with fifteen burning fragments), the nuke (a column that falls
// back into a ring) and the mushroom cloud (a rising cap over a stem drawn in
// towards the axis; the "Mushroom" kind shakes the camera as it starts).
#include <algorithm>
#include <cmath>

#include "effects/particle.h"
#include "effects/particle_draws.h"
#include "effects/particle_family_routines.h"

using namespace particle_draws;

namespace {

// Runs three explosion families, each with an init, an update and an emitter routine set by
// InstallExplosionFamilies. The emitter routines advance shared state in the emitter records and
// clear the emitting flag after a fixed number of steps. The init routines read that state, so
// where and how a particle starts depends on the blast's age, and the updates then move and age it
// until they return 0. The fire blast lays out its records on installation, the mushroom makes one
// on its first emission, and the nuke emits nothing until it has one.
constexpr int32_t kMushroom = 0x200e;
constexpr int32_t kFragments = 15;
// Fire-blast particle phases: the flash; 0 .. 14 a fragment's trail; -14 ..
// -1 the ball.
constexpr int32_t kFlash = -1222;
// The ball's alpha by frame.
constexpr int32_t kBallAlpha[15] = {255, 255, 207, 175, 128, 128, 128, 128, 128, 175, 207, 192, 128, 48, 0};
// Steps after which the nuke stops emitting, and its step count then.
constexpr int32_t kNukeSteps = 13;
// The mushroom's last step count that emits.
constexpr int32_t kMushroomSteps = 29;

// The fire blast's fragments: each flies off in a random direction that
// leans upwards, loses speed and falls; record 0 also drives the ball.
void LayOutFragments(CParticle& p) {
    CAlignedArray<CEmitterRecord>& fragments = p.Emitters();
    fragments.SetSize(kFragments);
    for (CEmitterRecord& f : fragments) {
        f = CEmitterRecord();
        // The lift is added before the length test, so accepted points have z between -0.3 and 1,
        // which is what makes the fragments lean upwards.
        CVector direction = BallPoint(p, 0.7f);
        const float length = direction.Length();
        // BallPoint may give up on a point outside the ball, so the length is evened out here; the
        // fallback avoids dividing by zero.
        direction = length > 0.0f ? direction * (1.0f / length) : CVector(0.0f, 0.0f, 1.0f);
        f.Vel = direction * (Uniform(p, 0.8f, 1.2f) * 0.8f);
        f.Value[0] = 0.0f;  // ball radius
        f.Value[1] = 0.4f;  // its growth per step
        f.Value[2] = 0.7f;  // the growth's damping
        f.Value[3] = static_cast<float>(Rand(p) % 6);  // 0: a smoking fragment
        f.Value[4] = static_cast<float>(Rand(p) % 2);  // 0: an invisible trail
        f.Counter = 0;
    }
}

// The pointer goes straight into the array, so do not hold it across a SetSize. Null means there
// are no records yet.
const CEmitterRecord* FirstRecord(CParticle& p) { return p.Emitters().GetSize() > 0 ? &p.Emitters()[0] : nullptr; }

CVector Velocity(const CParticleRecord& r) { return CVector(r.Aux[3], r.Aux[4], r.Aux[5]); }
void SetVelocity(CParticleRecord& r, const CVector& v) {
    r.Aux[3] = v.x;
    r.Aux[4] = v.y;
    r.Aux[5] = v.z;
}

}  // namespace

// ---------------------------------------------------------------- fire blast

void StepFireBlastEmitter(CParticle& p, CEmitterRecord& e) {
    ++e.Counter;
    // The radius goes 0.4, 0.68, 0.876 and levels off near 1.33, because each growth is 0.7 of the
    // one before.
    e.Value[0] += e.Value[1];
    e.Value[1] *= e.Value[2];
    if (e.Counter > 6) p.SetFlag(CParticle::kEmitting, false);
    // Pos is an offset from the effect's WorldPos. It moves before the damping and the fall are
    // applied, so the launch speed counts in full for the first step.
    e.Pos += e.Vel * p.StartSize;
    e.Vel = e.Vel * 0.75f;
    e.Vel.z -= 0.03f;
}

int InitFireBlast(CParticle& p, CParticleRecord& r, int32_t) {
    const CEmitterRecord* e0 = FirstRecord(p);
    if (!e0) return 0;
    // Gives -14 to 14. The 15 values from 0 up index the fragment records directly, so this range
    // must stay in line with kFragments; the 14 negative ones make the ball.
    r.Phase = static_cast<int32_t>(Rand(p) % 29) - 14;
    r.Colour = 0xFFFFFFFFu;
    r.Life = 0;
    r.FrameTimer = 0;
    // The flash needs an effect with no live particles and record 0 stepped exactly once, so later
    // emissions do not repeat it.
    if (p.GetLiveCount() == 0 && e0->Counter == 1) {
        r.Phase = kFlash;
        r.Pos = p.WorldPos;
        r.Frame = 15;
        r.Size = 0.0f;
        r.Vel = CVector();
        return 1;
    }
    if (r.Phase >= 0) {
        const CEmitterRecord& f = p.Emitters()[r.Phase];
        r.Frame = f.Value[3] == 0.0f ? 8 : static_cast<int32_t>(Rand(p) % 3);
        const float d = Unit(p);
        // Steps back by a random part of the fragment's current velocity, which spreads the trail
        // along its path instead of bunching it at one point. Larger d also means a smaller
        // particle.
        r.Pos = p.WorldPos + f.Pos - f.Vel * (d * p.StartSize);
        r.Size = Uniform(p, 0.7f, 1.5f) * (0.3f - 0.15f * d) * (f.Value[0] / 7.0f + 0.3f) * f.Value[4] * p.StartSize;
        r.Vel = f.Vel * p.StartSize;
        return 1;
    }
    const CVector point = BallPoint(p);
    // h is 1 at the ball's centre and 0 at its edge; a point left outside after the last draw
    // gives a negative h and takes the outer branch.
    const float h = 1.0f - point.LengthSquared();
    const CVector q = point * p.StartSize;
    r.Pos = p.WorldPos + q * e0->Value[0];
    r.Vel = q * e0->Value[1];
    r.Size = 0.0f;
    // The division is between integers: up to Counter 6 the threshold is 0.2, and at 7 it jumps to
    // 1.2, which h cannot reach, so no core particles follow.
    const float core = 0.2f + static_cast<float>(e0->Counter / 7);
    if (h >= core) {
        r.Frame = static_cast<int32_t>(Rand(p) % 3);
        r.Aux[0] = Uniform(p, 0.8f, 1.2f) * e0->Value[0] * p.StartSize * 0.6f;
        r.Aux[1] = static_cast<float>(r.Frame);
        // The frame rate rises towards the centre: with core at 0.2, h of 0.2 gives 0.525 to 0.7
        // frames a step, and h of 1 gives 1.925 to 2.1.
        r.Aux[2] = 0.175f * Unit(p) + 0.35f * h / core + 0.175f;
    } else {
        r.Frame = 8;
        r.Aux[0] = Uniform(p, 0.8f, 1.2f) * e0->Value[0] * p.StartSize * 0.6f;
        r.Aux[1] = 8.0f;
        r.Aux[2] = 0.35f * Unit(p) + 0.35f;
    }
    return 1;
}

int UpdateFireBlast(CParticle& p, CParticleRecord& r) {
    const CEmitterRecord* e0 = FirstRecord(p);
    if (!e0) return 0;
    if (r.Phase >= 0) {
        const int32_t f = r.Frame;
        r.Frame = f + 1;
        // A trail starting at frame 8 ends at 14, and one starting at 0 ends at 6, so each stays
        // within its own run of frames.
        if (f % 8 == 6) return 0;
        r.Colour = 0xFFFFFFFFu;
        r.Pos += r.Vel;
        r.Vel = r.Vel * 0.7f;
        r.Size *= 0.8f;
        return 1;
    }
    // Ball particles past frame 13 end here. The flash shares the branch because it starts at
    // frame 15 and keeps it.
    if (r.Frame > 13) {
        if (r.Phase != kFlash) return 0;
        // The flash blinks on alternate ticks while the blast is young.
        r.Size = r.Size == 0.0f ? 2.3f * p.StartSize : 0.0f;
        return e0->Counter < 3 ? 1 : 0;
    }
    r.Pos += r.Vel;
    r.Size = r.Aux[0] * (r.Frame < 8 ? 1.01f : 1.03f);
    r.Aux[0] = r.Size;
    r.Aux[1] += r.Aux[2];
    r.Aux[2] *= 1.02f;
    // Aux[1] keeps the fractional frame position; Frame is only its rounded value, so slow rates
    // still add up.
    r.Frame = static_cast<int32_t>(RoundEven(r.Aux[1]));
    r.Vel = r.Vel * (e0->Value[2] - 0.03f);
    // A fast particle can jump over the table's end: 13.4 plus 2 gives frame 15, which is drawn
    // with alpha 0 and ends on the next update.
    r.Colour = WhiteWithAlpha(r.Frame >= 0 && r.Frame <= 14 ? kBallAlpha[r.Frame] : 0);
    return 1;
}

// ---------------------------------------------------------------- nuke

void StepNukeEmitter(CParticle& p, CEmitterRecord& e) {
    ++e.Tag;
    // The count thins out step by step, for example 100, 50, 25, 12, 6, and then stays, since
    // halving stops at 8 or below.
    if (p.EmitCount > 8) p.EmitCount /= 2;
    if (e.Tag == kNukeSteps) p.SetFlag(CParticle::kEmitting, false);
}

int InitNuke(CParticle& p, CParticleRecord& r, int32_t) {
    const CEmitterRecord* e = FirstRecord(p);
    if (!e) return 0;
    const int32_t n = e->Tag;
    const float radius = Unit(p) * 0.2f * p.StartSize;
    const float a = Unit(p) * 2.0f * kPi;
    const float rise = Unit(p) * 2.0f * p.StartSize;
    r.Pos = CVector(p.WorldPos.x + radius * std::sin(a), p.WorldPos.y + radius * std::cos(a), p.WorldPos.z + rise);
    r.Size = 0.2f * p.StartSize;
    r.Aux[3] = std::sin(a);
    r.Aux[4] = std::cos(a);
    // The starting rise shrinks with each step: StartSize at n = 1, nothing at 11, and downwards
    // after that.
    r.Aux[5] = static_cast<float>(11 - n) * p.StartSize * 0.1f;
    // Particles born later live shorter, so the whole cloud ends at about the same time.
    r.Life = 41 - n;
    r.Frame = n / 3;
    r.FrameTimer = 0;
    r.Phase = 0;
    // 4^(n+1), at most 255: the column fades in over the first steps.
    int64_t alpha = 4;
    // Steps 0, 1, 2 and 3 give 4, 16, 64 and 255. Stopping once 255 is passed also keeps a large n
    // from overflowing.
    for (int32_t i = 0; i < n && alpha < 255; ++i) alpha *= 4;
    r.Colour = WhiteWithAlpha(static_cast<int32_t>(std::min<int64_t>(255, alpha)));
    return 1;
}

int UpdateNuke(CParticle& p, CParticleRecord& r) {
    if (!CountDown(r)) return 0;
    const int32_t alpha = AlphaOf(r.Colour);
    // Phase 1 is the ring. A particle born at n = 6 has frame 2, so it gets twelve ring steps
    // before frame 14 ends it, if its life lasts that long.
    if (r.Phase == 1) {
        if (r.Frame >= 14) return 0;
        ++r.Frame;
        r.Pos.x += r.Aux[3];
        r.Pos.y += r.Aux[4];
        r.Aux[3] *= 0.85f;
        r.Aux[4] *= 0.85f;
        r.Size *= 1.13f;
        r.Colour = WithAlpha(r.Colour, std::max(0, alpha - 16));
        return 1;
    }
    // The pull of 0.055 does not scale with StartSize. From a rise of 1 the speed first turns
    // negative on the ninth step.
    r.Aux[5] = 0.85f * r.Aux[5] - 0.055f;
    r.Pos.z += r.Aux[5];
    r.Colour = WithAlpha(r.Colour, std::min(255, alpha * 4));
    // Both tests are needed: without the first, a particle born low would spread at once instead
    // of rising.
    if (r.Aux[5] < 0.0f && r.Pos.z < p.WorldPos.z + 0.5f * p.StartSize) {
        // Back on the ground: spread outwards as fast as it fell.
        r.Phase = 1;
        // Until now Aux[3] and Aux[4] held a unit direction; scaling by the falling speed turns
        // them into the ring's velocity.
        r.Aux[3] *= std::fabs(r.Aux[5]);
        r.Aux[4] *= std::fabs(r.Aux[5]);
    }
    return 1;
}

// ---------------------------------------------------------------- mushroom

void StepMushroomEmitter(CParticle& p, CEmitterRecord& e) {
    // Must run before Tag is raised below: only record 0 with Tag still 0 shakes the camera, so it
    // happens once.
    if (p.GetTypeId() == kMushroom && &e == &p.Emitters()[0] && e.Tag == 0)
        if (CWorld* world = p.GetWorld()) world->ShakeCamera(p.WorldPos, 5.0f, p.StartSize, 0.25f);
    const int32_t n = e.Tag;
    e.Tag = n + 1;
    // Pos.x is the cap's reach and Pos.z its height over the start. The reach grows ever more
    // slowly, from 0.14 to 0.69 of StartSize over thirty steps, while the height gains a steady
    // 0.12.
    e.Pos.x = std::log(static_cast<float>(n + 2)) * p.StartSize * 0.2f;
    e.Pos.z += 0.12f * p.StartSize;
    if (n == kMushroomSteps) p.SetFlag(CParticle::kEmitting, false);
}

int InitMushroom(CParticle& p, CParticleRecord& r, int32_t) {
    // The first emission stores where the effect stood. The update measures the stem from this
    // fixed base, even if WorldPos changes later.
    if (p.Emitters().GetSize() == 0) {
        p.Emitters().SetSize(1);
        CEmitterRecord& e = p.Emitters()[0];
        e = CEmitterRecord();
        e.Value[0] = p.WorldPos.x;
        e.Value[1] = p.WorldPos.y;
        e.Value[2] = p.WorldPos.z;
    }
    const CEmitterRecord& e = p.Emitters()[0];
    const uint32_t d = Rand(p);
    const float x = Signed(p);
    const float y = Signed(p);
    // Keeping z at 0.1 or more points the direction upwards and leaves no zero vector to
    // normalise.
    const float z = 0.1f + 0.9f * Unit(p);
    const CVector n = CVector(x, y, z).Normalized();
    const CVector m(n.x, n.y, n.z + 0.12f);
    const float reach = (0.8f + 0.4f * static_cast<float>(static_cast<double>(d) / 4294967296.0)) * e.Pos.x;
    r.Pos = p.WorldPos + m * reach;
    r.Pos.z += e.Pos.z;
    r.Size = p.StartSize * (0.1f + 0.008f * static_cast<float>(e.Tag));
    SetVelocity(r, m * (p.StartSize * 0.06f));
    r.Vel = CVector();
    r.Life = 16 + static_cast<int32_t>(Rand(p) % 4);
    r.FrameTimer = 2;
    r.Phase = 0;
    r.Colour = WhiteWithAlpha(64);
    // Later particles start further into the animation: Tag 1 gives frame 0 or 1, Tag 25 gives 1
    // to 3. The max catches the -1 that early draws can produce.
    r.Frame = std::max(0, static_cast<int32_t>(Rand(p) % 3) + e.Tag / 10 - 1);
    return 1;
}

int UpdateMushroom(CParticle& p, CParticleRecord& r) {
    if (!CountDown(r)) return 0;
    if (r.Frame < 14) {
        // The first frame lasts two ticks and later ones a single tick, because the timer is
        // reloaded with 1.
        if (--r.FrameTimer == 0) {
            r.FrameTimer = 1;
            ++r.Frame;
        }
        if (r.Frame < 8) r.Size *= 1.1f;
    }
    const int32_t alpha = AlphaOf(r.Colour);
    // From 64 the alpha climbs 128, 192, 255; over the last four steps it falls 191, 127, 63, 0,
    // so the particle is gone before its life ends.
    r.Colour = WhiteWithAlpha(r.Life > 4 ? std::min(255, alpha + 64) : std::max(0, alpha - 64));
    CVector velocity = Velocity(r);
    r.Pos += velocity;
    velocity = velocity * 0.7f;
    if (const CEmitterRecord* e = FirstRecord(p)) {
        const CVector base(e->Value[0], e->Value[1], e->Value[2]);
        if (e->Pos.z > r.Pos.z - base.z) {
            // Below the cap: the stem is drawn in towards the axis.
            const float dx = r.Pos.x - base.x;
            const float dy = r.Pos.y - base.y;
            const float dist = std::sqrt(dx * dx + dy * dy);
            if (dist > 0.0f) {
                // Dividing by dist leaves a pull of constant strength, 0.02 of StartSize, at any
                // distance; the check above covers a particle exactly on the axis.
                velocity.x -= dx * p.StartSize * 0.02f / dist;
                velocity.y -= dy * p.StartSize * 0.02f / dist;
            }
        }
    }
    SetVelocity(r, velocity);
    return 1;
}

bool InstallExplosionFamilies(CParticle& p, EParticleFamily family) {
    switch (family) {
    case EParticleFamily::FireBlast:
        p.InitRoutine = InitFireBlast;
        p.UpdateRoutine = UpdateFireBlast;
        p.EmitterRoutine = StepFireBlastEmitter;
        // The records must exist before the first emission, as InitFireBlast gives up without
        // them. Installing again lays out fresh fragments and resets their counters.
        LayOutFragments(p);
        return true;
    case EParticleFamily::Nuke:
        p.InitRoutine = InitNuke;
        p.UpdateRoutine = UpdateNuke;
        p.EmitterRoutine = StepNukeEmitter;
        return true;
    case EParticleFamily::Mushroom:
        p.InitRoutine = InitMushroom;
        p.UpdateRoutine = UpdateMushroom;
        p.EmitterRoutine = StepMushroomEmitter;
        return true;
    default: return false;
    }
}
