// Spell states shown on a unit's body while it moves: two regeneration glows
// hovering at its sides, two silence heads orbiting it on a tilted, wobbling
// circle with short trails, feeble-mind motes spiralling up from its head,
// and small coloured clouds puffing from its feet and lagging behind its
// steps.
#include <algorithm>
#include <cmath>

#include "effects/particle.h"
#include "effects/particle_draws.h"
#include "effects/particle_family_routines.h"
#include "world/object3d.h"

using namespace particle_draws;

namespace {

// A StartSize below this ends the fading regeneration and silence effects.
constexpr float kFadedSize = 0.02f;
constexpr int32_t kSilenceHead = 1;

// Indexed by the life before the countdown: a mote is opaque from 20 to 5, then goes through 128,
// 64, 32 and 0.
constexpr int32_t kFeebleFade[21] = {0,   0,   32,  64,  128, 255, 255, 255, 255, 255, 255,
                                     255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
// Indexed by the life after the countdown, so a new cloud starts at entry 9 and fades over the
// last four.
constexpr int32_t kCloudFade[10] = {0, 32, 64, 128, 255, 255, 255, 255, 255, 255};

// While this is false the regeneration and silence updates shrink StartSize.
bool Held(const CParticle& p) { return p.HasFlag(CParticle::kEmitting) && p.GetCarrier(); }

// The way a silence head went in its latest update, along which trail particles are strewn.
CVector LastMove(const CParticleRecord& r) { return CVector(r.Aux[3], r.Aux[4], r.Aux[5]); }

void Vanish(CParticleRecord& r) {
    r.Colour = WithAlpha(r.Colour, 0);
    r.Size = 0.0f;
}

}  // namespace

// ---------------------------------------------------------------- regeneration

int InitRegeneration(CParticle& p, CParticleRecord& r, int32_t) {
    // There are at most two glows. The live count also tells them apart: the first takes side -1,
    // the second side 1.
    if (p.GetLiveCount() > 1) return 0;
    r.Colour = 0x00FFFFFFu;
    r.Frame = 3;
    r.Pos = p.WorldPos;
    r.Size = 0.0f;
    r.Vel.x = p.GetLiveCount() == 0 ? -1.0f : 1.0f;
    return 1;
}

int UpdateRegeneration(CParticle& p, CParticleRecord& r) {
    if (!Held(p)) {
        // Once the state ends the effect shrinks with every glow update.
        p.StartSize *= 0.75f;
        // StartSize is shared, so two glows shrink it twice a step. From 1 it falls below 0.02 at
        // the 14th glow update, which is the seventh step.
        if (p.StartSize < kFadedSize) {
            Vanish(r);
            return 0;
        }
    }
    r.Colour = 0xFFFFFFFFu;
    CVector target = p.WorldPos;
    if (const CObject3D* carrier = p.GetCarrier()) {
        // The carrier's own x axis is used, so the glows stay at its sides when it turns.
        const CVector side = carrier->LocalOrientation().GetAxisX();
        target = p.WorldPos + side * (carrier->GetBoundingRadius() * r.Vel.x * 0.65f);
    }
    r.Size = Uniform(p, 0.8f, 1.2f) * p.StartSize * 0.25f;
    // Moving three tenths of the way each step makes the glows trail softly behind a moving unit.
    r.Pos.x = 0.7f * r.Pos.x + 0.3f * target.x;
    r.Pos.y = 0.7f * r.Pos.y + 0.3f * target.y;
    // The lift is added every step and so settles: the glow hovers 0.4 / 0.3, about 1.33 times
    // StartSize, above its target.
    r.Pos.z = 0.7f * r.Pos.z + 0.3f * target.z + 0.4f * p.StartSize;
    return 1;
}

// ---------------------------------------------------------------- silence

int InitSilence(CParticle& p, CParticleRecord& r, int32_t) {
    const int32_t live = p.GetLiveCount();
    // The first two particles are the heads; later ones are their trails.
    if (live < 2) {
        r.Colour = 0x00FFFFFFu;
        r.Frame = 6;
        r.Pos = p.WorldPos;
        r.Size = 0.0f;
        // Vel.x is the angle on the orbit and Aux[0] that of the tilt. The heads start half a turn
        // apart.
        r.Vel.x = r.Aux[0] = live == 0 ? 3.1416f : 0.0f;
        r.Vel.y = 0.1f;
        // The tilt advances by 0.12 against the orbit's 0.1, so the circle's slope slowly wanders
        // round instead of repeating on each lap.
        r.Aux[1] = 0.12f;
        r.Aux[2] = 1.0f;
        r.Aux[3] = r.Aux[4] = r.Aux[5] = 0.0f;
        r.Phase = kSilenceHead;
        return 1;
    }
    // Relies on the two heads being the first records in the list.
    const CParticleRecord* head = p.FirstParticle();
    if ((Rand(p) & 1) == 1 && head->Next) head = head->Next;
    const float t = Unit(p);
    // A random point on the head's last move fills the gap between two of its positions: t = 0.5
    // lies halfway back.
    const CVector base = head->Pos - LastMove(*head) * t;
    r.Pos = base + SignedBall(p) * (0.8f * head->Size);
    r.Colour = 0xFFFFFFFFu;
    r.Frame = 6;
    r.Phase = 0;
    // Gives six visible updates, the size falling by 0.8 each time to about a third of the first.
    r.Life = 7;
    // In a trail particle Vel.x is the size, while in a head it is an angle, so Phase must be
    // checked before it is read.
    r.Vel.x = Uniform(p, 0.8f, 1.2f) * p.StartSize * 0.08f;
    return 1;
}

int UpdateSilence(CParticle& p, CParticleRecord& r) {
    if (!Held(p)) {
        // Just the heads shrink the shared size, so the speed of fading does not depend on the
        // number of trail particles.
        if (r.Phase == kSilenceHead) p.StartSize *= 0.85f;
        if (p.StartSize < kFadedSize) {
            Vanish(r);
            return 0;
        }
    }
    if (r.Phase != kSilenceHead) {
        const int32_t a = r.Life;
        r.Life = a - 1;
        if (a < 2) {
            r.Size = 0.0f;
            return 0;
        }
        r.Size = r.Vel.x;
        r.Vel.x *= 0.8f;
        return 1;
    }
    // The orbit's radius is half the carrier's, kept when the carrier goes.
    if (const CObject3D* carrier = p.GetCarrier()) r.Aux[2] = carrier->GetBoundingRadius() / 2.0f;
    const float radius = r.Aux[2];
    // The horizontal part has length 1, so the division below cannot meet zero. It brings the head
    // to the same distance from the orbit's centre at every tilt.
    const CVector d(std::cos(r.Vel.x), std::sin(r.Vel.x), 0.5f * std::sin(r.Aux[0]));
    const float g = radius / d.Length();
    const CVector point = p.WorldPos + CVector(d.x * g, d.y * g, d.z * g + radius / 2.0f);
    // Must be taken before Pos is overwritten, as new trail particles use it.
    const CVector moved = point - r.Pos;
    r.Aux[3] = moved.x;
    r.Aux[4] = moved.y;
    r.Aux[5] = moved.z;
    r.Pos = point;
    r.Vel.x += r.Vel.y;
    r.Aux[0] += r.Aux[1];
    r.Colour = 0xFFFFFFFFu;
    r.Size = Uniform(p, 0.9f, 1.1f) * p.StartSize * 0.22f;
    return 1;
}

// ---------------------------------------------------------------- feeble mind

int InitFeebleMind(CParticle& p, CParticleRecord& r, int32_t) {
    // Takes effect at the next step, since Segment has already read the count for this one.
    p.EmitCount = CountOf(RoundEven(p.StartSize * 2.0));
    r.Colour = 0x00FFFFFFu;
    r.Frame = static_cast<int32_t>(Rand(p) & 15);
    r.Life = 20;
    const float angle = Unit(p) * 2.0f * kPi;
    r.Vel = CVector(0.05f * std::cos(angle), 0.05f * std::sin(angle), 0.0f);
    r.Pos = p.WorldPos + r.Vel;
    r.Size = 0.0f;
    r.Aux[2] = Uniform(p, 0.9f, 1.1f) * p.StartSize * 0.035f;
    return 1;
}

int UpdateFeebleMind(CParticle&, CParticleRecord& r) {
    const int32_t a = r.Life;
    r.Life = a - 1;
    if (a - 1 < 0) return 0;
    r.Colour = WithAlpha(r.Colour, TableAt(kFeebleFade, a));
    // The arm turns and grows round the point where the mote was born.
    const CVector old = r.Vel;
    TurnXY(r.Vel, std::cos(0.07f), -std::sin(0.07f));
    // Over 20 updates the arm grows from 0.05 to about 0.34 while the mote rises by 1.
    r.Vel.x *= 1.1f;
    r.Vel.y *= 1.1f;
    r.Pos = r.Pos - old + r.Vel;
    r.Pos.z += 0.05f;
    r.Size = r.Aux[2];
    r.Frame = (r.Frame + 1) & 15;
    r.Aux[2] *= 1.04f;
    return 1;
}

// ---------------------------------------------------------------- feet clouds

namespace {

constexpr int32_t kNoFootPoint = -1;

// Tag tells which foot a record stands for. Until the emitter step has found its point, the
// negative Counter sends new clouds to the effect's own position.
void LayOutFeet(CParticle& p) {
    CAlignedArray<CEmitterRecord>& feet = p.Emitters();
    feet.SetSize(2);
    for (int32_t i = 0; i < 2; ++i) {
        feet[i] = CEmitterRecord();
        feet[i].Counter = kNoFootPoint;
        feet[i].Tag = i;
    }
}

}  // namespace

// Runs for both records before the clouds are updated, so each cloud is drawn towards its foot's
// place in this step.
void StepFeetCloudEmitter(CParticle& p, CEmitterRecord& e) {
    const CObject3D* carrier = p.GetCarrier();
    if (carrier && carrier->GetClassId() == CObject3D::kUnitClassId) {
        e.Pos = CParticle::GetPartPoint(carrier, e.Tag == 1 ? "ll3" : "rl3");
    } else {
        e.Pos = p.WorldPos;
    }
    CVector centre;
    // The radius goes to Value[0], where InitFeetCloud takes it to scale the drift and size; the
    // centre is not needed.
    p.GetCarrierSize(centre, e.Value[0]);
    e.Counter = 0;
}

int InitFeetCloud(CParticle& p, CParticleRecord& r, int32_t) {
    if (p.Emitters().GetSize() < 2) return 0;
    p.EmitCount = CountOf(RoundEven(p.StartSize * 8.0));
    r.Colour = 0x00FFFFFFu;
    r.Frame = static_cast<int32_t>(Rand(p) & 15);
    const int32_t f = static_cast<int32_t>(Rand(p) & 1);
    const CEmitterRecord& foot = p.Emitters()[f];
    // The chosen foot is remembered, as the cloud keeps following it in later updates.
    r.Phase = f;
    r.Pos = foot.Counter < 0 ? p.WorldPos : foot.Pos;
    r.Size = 0.0f;
    float x = 0.0f, y = 0.0f;
    // Draws a point in the unit circle by rejecting those outside. The number of tries is limited,
    // and if all miss, the last pair is kept.
    for (int32_t tries = 0; tries < kBallDraws; ++tries) {
        x = Signed(p);
        y = Signed(p);
        if (x * x + y * y < 1.0f) break;
    }
    const float drift = 0.1f * foot.Value[0] * p.StartSize;
    r.Aux[3] = x * drift;
    r.Aux[4] = y * drift;
    r.Aux[5] = 0.0f;
    r.Aux[0] = r.Aux[1] = r.Aux[2] = 0.0f;
    // Vel.y is the foot's pull on the cloud, full at first and weakened by 0.98 each update.
    r.Vel.y = 1.0f;
    r.Life = 10;
    r.Vel.x = p.StartSize * foot.Value[0] * 0.4f;
    r.Pos.z += 1.2f * r.Vel.x;
    return 1;
}

int UpdateFeetCloud(CParticle& p, CParticleRecord& r) {
    if (--r.Life < 0) return 0;
    // Clouds fade quickly once the state ends.
    if (!Held(p)) r.Life = std::min(r.Life, 8);
    // For this family Lifetime carries the cloud's colour in its low 24 bits; the real life starts
    // at a fixed 10.
    r.Colour = (static_cast<uint32_t>(p.Lifetime) & 0x00FFFFFFu) | static_cast<uint32_t>(TableAt(kCloudFade, r.Life)) << 24;
    r.Aux[0] += r.Aux[3];
    r.Aux[1] += r.Aux[4];
    r.Aux[2] += r.Aux[5];
    const int32_t f = std::clamp(r.Phase, 0, 1);
    const CVector foot = p.Emitters().GetSize() > f ? p.Emitters()[f].Pos : p.WorldPos;
    const float w = r.Vel.y;
    // At weight 1 the cloud sits at its foot plus the drift. At the tenth update the weight is
    // about 0.83, so the cloud drags a little behind the step.
    r.Pos = r.Pos * (1.0f - w) + (foot + CVector(r.Aux[0], r.Aux[1], r.Aux[2])) * w;
    r.Size = r.Vel.x;
    r.Vel.x *= 0.8f;
    r.Vel.y *= 0.98f;
    // The slowing limits the drift to about 6.5 times its first step over the cloud's life.
    r.Aux[3] *= 0.9f;
    r.Aux[4] *= 0.9f;
    r.Aux[5] *= 0.9f;
    return 1;
}

bool InstallStatusFamilies(CParticle& p, EParticleFamily family) {
    switch (family) {
    case EParticleFamily::Regeneration:
        p.InitRoutine = InitRegeneration;
        p.UpdateRoutine = UpdateRegeneration;
        return true;
    case EParticleFamily::Silence:
        p.InitRoutine = InitSilence;
        p.UpdateRoutine = UpdateSilence;
        return true;
    case EParticleFamily::FeebleMind:
        p.InitRoutine = InitFeebleMind;
        p.UpdateRoutine = UpdateFeebleMind;
        return true;
    case EParticleFamily::FeetCloud:
        p.InitRoutine = InitFeetCloud;
        p.UpdateRoutine = UpdateFeetCloud;
        p.EmitterRoutine = StepFeetCloudEmitter;
        // The records must be there before the first step, as the emitter routine runs once for
        // each.
        LayOutFeet(p);
        return true;
    default: return false;
    }
}
