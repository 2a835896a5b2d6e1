// Places where something arrives, leaves or passes: the teleport's column of
// glitter (rising and fading, or gathering and sinking when played
// backwards), a portal's ring of faint motes turning upward under a glow, a
// single twinkling star, the core and inflying stars of a transformation's
// start, and the sparkles rising over a zone exit's turned rectangle.
#include <algorithm>
#include <cmath>

#include "effects/particle.h"
#include "effects/particle_draws.h"
#include "effects/particle_family_routines.h"

using namespace particle_draws;

namespace {

// StepTeleportEmitter stops emission on the step that raises the record's Tag past this.
constexpr int32_t kTeleportSteps = 35;
// Counting up from 0, the fourteenth step gives 266, which the update caps at 255.
constexpr int32_t kAlphaStep = 19;
constexpr float kPortalGlowHeight = 6.4f;
constexpr float kPortalTop = 8.0f;
constexpr int32_t kZoneExitMost = 40;

// Alpha by remaining life. An inflying star counts down first and reads entry Life + 1, so it
// starts at 128, holds 255 and ends 176, 80, 0. The core reads entries 4 down to 1.
constexpr int32_t kTransformationFade[17] = {255, 0, 80, 176, 255, 255, 255, 255, 255,
                                             255, 255, 255, 255, 255, 255, 128, 64};
// Alpha by the life left before the countdown: 64 and 128 while appearing, then 255, then 176 and
// 80 at the end.
constexpr int32_t kZoneExitFade[16] = {0, 80, 176, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 128, 64};

// The frame steps within its group of four.
int32_t NextInGroup(int32_t frame) { return (frame & ~3) | ((frame + 1) & 3); }

// The inflying stars keep their velocity in Aux 3 to 5, where InitStartTrans puts it.
CVector Velocity(const CParticleRecord& r) { return CVector(r.Aux[3], r.Aux[4], r.Aux[5]); }

}  // namespace

// ---------------------------------------------------------------- teleport

int InitTeleport(CParticle& p, CParticleRecord& r, int32_t) {
    r.Colour = 0xFFFFFFFFu;
    r.Frame = 0;
    r.Life = p.Lifetime;
    r.FrameTimer = p.FrameTicks;
    // The sign of StartSize tells the direction of play, so the measures use its magnitude.
    const float g = std::fabs(p.StartSize);
    const float t = Unit(p);
    // This draws the glitter towards the axis: t = 0.5 gives 0.375 of the radius.
    const float l = t * (t + 1.0f) / 2.0f;
    const float angle = Unit(p) * 2.0f * kPi;
    r.Pos = p.WorldPos + CVector(g * l * std::sin(angle), g * l * std::cos(angle), 0.0f);
    r.Pos.z += g * Uniform(p, -0.4f, -0.2f);
    r.Size = 0.0f;
    r.Aux[0] = (2.0f - l) * 0.2f;
    // The nearer the axis, the likelier a frame from 4 to 15; the rest take 0 to 3. UpdateTeleport
    // wraps each group within itself, so a particle never changes group.
    if (l < Unit(p)) {
        r.Frame = 4 + static_cast<int32_t>(Rand(p) % 12);
    } else {
        r.Frame = static_cast<int32_t>(Rand(p) & 3);
    }
    const float g2 = g * (4.0f - l);
    if (p.StartSize > 0.0f) {
        // Vel.x is no sideways speed but the factor by which the height in Vel.z grows each step.
        // With g2 = 4 the height runs 0.6, 0.72, 0.864.
        r.Vel.x = 1.2f;
        r.Phase = -kAlphaStep;
        r.Vel.z = 0.15f * g2;
    } else {
        // Played backwards: the glitter gathers from above, out of nothing.
        r.Colour = 0x00FFFFFFu;
        // The inverse of 1.2, so the height shrinks as it grew. It starts 15 times higher than in
        // forward play: g2 = 4 gives 9, then 7.5.
        r.Vel.x = 0.8333333f;
        r.Phase = kAlphaStep;
        r.Vel.z = 2.25f * g2;
    }
    // Pos.z must already contain the height in Vel.z, because the update adds just the change to
    // it.
    r.Pos.z += r.Vel.z;
    return 1;
}

int UpdateTeleport(CParticle& p, CParticleRecord& r) {
    if (--r.Life <= 0) return 0;
    if (--r.FrameTimer <= 0) {
        ++r.Frame;
        if (r.Frame == 4) r.Frame = 0;
        if (r.Frame >= 16) r.Frame = 4;
        r.FrameTimer = p.FrameTicks;
    }
    // Adding height * (factor - 1) before scaling Vel.z keeps Pos.z at its base plus the current
    // height. Swapping these two lines would break that.
    r.Pos.z += r.Vel.z * (r.Vel.x - 1.0f);
    r.Vel.z *= r.Vel.x;
    // The last step before the end sets size 0, so the drawing shrinks the particle away between
    // two ticks.
    r.Size = r.Life == 1 ? 0.0f : r.Aux[0];
    r.Colour = WithAlpha(r.Colour, std::min(AlphaOf(r.Colour) + r.Phase, 255));
    return 1;
}

void StepTeleportEmitter(CParticle& p, CEmitterRecord& e) {
    if (++e.Tag > kTeleportSteps) p.SetFlag(CParticle::kEmitting, false);
}

// ---------------------------------------------------------------- portal

int InitPortal(CParticle& p, CParticleRecord& r, int32_t) {
    // The first particle becomes the glow. It lives as long as the effect emits, so the live count
    // stays above zero and all later particles are motes.
    if (p.GetLiveCount() == 0) {
        // The glow above the portal.
        r.Pos = p.WorldPos + CVector(0.0f, 0.0f, kPortalGlowHeight);
        r.Size = 0.0f;
        r.Colour = 0x60FFFFFFu;
        r.Phase = 1;
        r.Frame = 15;
        return 1;
    }
    r.Phase = 0;
    r.Colour = 0x40FFFFFFu;
    r.Life = p.Lifetime;
    r.FrameTimer = p.FrameTicks;
    const float t = Unit(p);
    const float angle = Unit(p) * 2.0f * kPi;
    const float f = t * (t + 1.0f) / 2.0f;
    const float g = 2.5f * f;
    // The arm is kept relative to the portal, so the ring can be turned about its centre and
    // follows the portal sideways.
    r.Aux[0] = g * std::sin(angle);
    r.Aux[1] = g * std::cos(angle);
    r.Pos = p.WorldPos + CVector(r.Aux[0], r.Aux[1], 0.0f);
    r.Size = 0.0f;
    r.Aux[2] = (2.0f - f) * 0.3f;
    float spin = -0.1f;
    // Motes near the centre tend to take frames 4 to 14 and turn one way, the others frames 0 to 3
    // and the opposite way. Frame 15 belongs to the glow.
    if (f < Unit(p)) {
        r.Frame = 4 + static_cast<int32_t>(Rand(p) % 11);
        spin = 0.1f;
    } else {
        r.Frame = static_cast<int32_t>(Rand(p) & 3);
    }
    // Vel holds the cosine and sine of the turn per step and the climb, which runs from 0.15 at
    // the centre to 0.1125 at the rim.
    r.Vel = CVector(std::cos(spin), std::sin(spin), (4.0f - f) * 2.5f * 0.015f);
    r.Pos.z += (Unit(p) - 0.5f) * r.Vel.z;
    return 1;
}

int UpdatePortal(CParticle& p, CParticleRecord& r) {
    if (r.Phase == 1) {
        if (!p.HasFlag(CParticle::kEmitting)) return 0;
        // Below a StartSize of 1 the glow stays alive but has no size.
        r.Size = p.StartSize >= 1.0f ? Uniform(p, 1.2f, 1.8f) : 0.0f;
        return 1;
    }
    // A mote's life is not counted down; only its height ends it.
    if (r.Life == 0) return 0;
    // Life is used as a mark here: any value but 0 means still climbing, so Lifetime must not be
    // 0.
    CVector arm(r.Aux[0], r.Aux[1], 0.0f);
    TurnXY(arm, r.Vel.x, -r.Vel.y);
    r.Aux[0] = arm.x;
    r.Aux[1] = arm.y;
    r.Pos.x = p.WorldPos.x + arm.x;
    r.Pos.y = p.WorldPos.y + arm.y;
    r.Pos.z += p.StartSize * r.Vel.z;
    r.Vel.z *= 1.03f;
    if (--r.FrameTimer <= 0) {
        ++r.Frame;
        if (r.Frame == 4) r.Frame = 0;
        if (r.Frame >= 15) r.Frame = 4;
        r.FrameTimer = p.FrameTicks;
    }
    const float h = r.Pos.z - p.WorldPos.z;
    // A mote past the top gets size 0 and is kept for this step, so it shrinks smoothly; the zero
    // life ends it on the next one.
    if (h > kPortalTop) {
        r.Size = 0.0f;
        r.Life = 0;
        r.Colour = WithAlpha(r.Colour, 0);
        return 1;
    }
    r.Size = r.Aux[2];
    // Alpha falls with height: 63 at the portal's level, 38 at height 4 and 13 at the top.
    const int64_t fade = (RoundEven((kPortalTop - h) * 25.0) + 55) / 4;
    r.Colour = WithAlpha(r.Colour, static_cast<int32_t>(std::min<int64_t>(fade, 64)));
    return 1;
}

void StepPortalEmitter(CParticle& p, CEmitterRecord&) {
    // The clamp keeps the cast within the range of int32_t, as a float outside it has no defined
    // result. StartSize 1 gives 10 attempts a step.
    p.EmitCount = static_cast<int32_t>(std::clamp(p.StartSize * 10.0f, -1e9f, 1e9f));
}

// ---------------------------------------------------------------- portal star

int InitPortalStar(CParticle& p, CParticleRecord& r, int32_t) {
    r.Colour = 0x00FFFFFFu;
    r.Life = 15;
    r.Frame = 0;
    r.Pos = p.WorldPos;
    r.Size = 0.0f;
    return 1;
}

int UpdatePortalStar(CParticle& p, CParticleRecord& r) {
    if (!p.HasFlag(CParticle::kEmitting)) return 0;
    r.Colour = 0xFFFFFFFFu;
    // A new random size each step makes the star twinkle.
    r.Size = Uniform(p, 0.8f, 1.2f) * p.StartSize;
    return 1;
}

// ---------------------------------------------------------------- transformation start

int InitStartTrans(CParticle& p, CParticleRecord& r, int32_t) {
    // With nothing alive the particle becomes the core. Its life of 4 starts to run when the
    // carrier is gone.
    if (p.GetLiveCount() == 0) {
        // The core.
        r.Life = 4;
        r.Phase = 1;
        r.Frame = 12;
        r.Pos = p.WorldPos;
    } else {
        r.Life = 15;
        r.Phase = 0;
        r.Frame = static_cast<int32_t>(Rand(p) % 12);
        const CVector offset = UnitDirection(p) * p.StartSize;
        r.Pos = p.WorldPos + offset;
        // In its 15 steps a star covers 15/18 of the way and so ends at a sixth of its starting
        // distance from the centre.
        const CVector velocity = offset * (-1.0f / 18.0f);
        r.Aux[3] = velocity.x;
        r.Aux[4] = velocity.y;
        r.Aux[5] = velocity.z;
        r.Aux[0] = p.StartSize * 0.05f;
    }
    r.Colour = 0x00FFFFFFu;
    r.Size = 0.0f;
    return 1;
}

int UpdateStartTrans(CParticle& p, CParticleRecord& r) {
    if (r.Phase == 0) {
        if (--r.Life < 0) return 0;
        // Without a carrier the stars are cut short, but 4 still leaves them the whole fade at the
        // end of the table.
        if (!p.GetCarrier()) r.Life = std::min(r.Life, 4);
        r.Frame = NextInGroup(r.Frame);
        r.Pos += Velocity(r);
        r.Size = r.Aux[0];
        r.Colour = WithAlpha(r.Colour, TableAt(kTransformationFade, r.Life + 1));
        return 1;
    }
    if (p.GetCarrier()) {
        r.Colour = 0xFFFFFFFFu;
        // The core's size comes from the first emitter record, which StepStartTransEmitter
        // enlarges every step.
        const float core = p.Emitters().GetSize() > 0 ? p.Emitters()[0].Value[0] : 0.0f;
        r.Size = Uniform(p, 0.8f, 1.2f) * core;
        return 1;
    }
    // Once the carrier is gone the core shrinks by 0.6 a step through alphas 255, 176, 80 and 0,
    // then ends.
    const int32_t a = r.Life;
    r.Life = a - 1;
    if (a - 1 < 0) return 0;
    r.Colour = WithAlpha(r.Colour, TableAt(kTransformationFade, a));
    r.Size *= 0.6f;
    return 1;
}

void StepStartTransEmitter(CParticle& p, CEmitterRecord& e) {
    // The old value is tested: from 30, WindDown is first called on the 32nd step.
    const int32_t c = e.Tag;
    e.Tag = c - 1;
    if (c < 0) WindDown(p);
    e.Value[0] += p.StartSize * 0.02f;
    e.Value[1] += 0.4f;
    // Starting from 1.0 the sums 1.4, 1.8, 2.2, 2.6 give 1, 2, 2, 3 attempts; the cap of 8 is
    // reached on the 17th step.
    p.EmitCount = static_cast<int32_t>(std::min<int64_t>(RoundEven(e.Value[1]), 8));
}

// ---------------------------------------------------------------- zone exit

int InitZoneExit(CParticle& p, CParticleRecord& r, int32_t) {
    const double wanted = RoundEven(static_cast<double>(p.Strength) * p.Param2);
    // The number of sparkles follows the rectangle's size: half sides 3 and 4 ask for 12 attempts.
    // Segment has already read the count for this step, so the new one works from the next.
    p.EmitCount = static_cast<int32_t>(std::clamp(wanted, -1.0, static_cast<double>(kZoneExitMost)));
    // A passage the player has a mark for sparkles red.
    r.Colour = p.Direction.x != 0.0f ? 0x00FF6060u : 0x00FFFFFFu;
    r.Life = 15;
    r.Frame = static_cast<int32_t>(Rand(p) & 15);
    r.FrameTimer = 1;
    r.Phase = 0;
    const float a = Signed(p);
    const float b = Signed(p);
    // Strength and Param2 are the half sides, and Param3 and Param4 act as the cosine and sine of
    // the rectangle's turn.
    const float x = p.WorldPos.x + a * p.Strength * p.Param3 - b * p.Param4 * p.Param2;
    const float y = p.WorldPos.y + a * p.Strength * p.Param4 + b * p.Param2 * p.Param3;
    r.Pos = CVector(x, y, SurfaceHeight(p, x, y) + 0.1f);
    r.Size = 0.0f;
    // Larger near the centre; the corners' factor goes slightly below zero
    // and those sparkles keep their small negative size, as they always have.
    r.Vel.x = Uniform(p, 0.7f, 1.3f) * (1.9f - a * a - b * b) * 0.05f;
    return 1;
}

int UpdateZoneExit(CParticle&, CParticleRecord& r) {
    r.Colour = WithAlpha(r.Colour, TableAt(kZoneExitFade, r.Life));
    if (--r.Life < 0) return 0;
    r.Pos.z += 0.05f;
    r.Frame = NextInGroup(r.Frame);
    r.Size = r.Vel.x;
    return 1;
}

// Returns false and leaves the effect untouched for a family that is not handled here.
bool InstallPortalFamilies(CParticle& p, EParticleFamily family) {
    switch (family) {
    case EParticleFamily::Teleport:
        p.InitRoutine = InitTeleport;
        p.UpdateRoutine = UpdateTeleport;
        p.EmitterRoutine = StepTeleportEmitter;
        return true;
    case EParticleFamily::Portal:
        p.InitRoutine = InitPortal;
        p.UpdateRoutine = UpdatePortal;
        p.EmitterRoutine = StepPortalEmitter;
        return true;
    case EParticleFamily::PortalStar:
        p.InitRoutine = InitPortalStar;
        p.UpdateRoutine = UpdatePortalStar;
        return true;
    case EParticleFamily::StartTransition:
        p.InitRoutine = InitStartTrans;
        p.UpdateRoutine = UpdateStartTrans;
        p.EmitterRoutine = StepStartTransEmitter;
        // The countdown and the growing count live in the first record, so it must exist before
        // this runs; without it the core has no size.
        if (p.Emitters().GetSize() > 0) {
            p.Emitters()[0].Tag = 30;
            p.Emitters()[0].Value[1] = 1.0f;
        }
        return true;
    case EParticleFamily::ZoneExit:
        p.InitRoutine = InitZoneExit;
        p.UpdateRoutine = UpdateZoneExit;
        return true;
    default: return false;
    }
}
