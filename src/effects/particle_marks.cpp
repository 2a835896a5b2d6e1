// Status marks on a unit or a point: modifier symbols that fly in from a
// ring round the unit and shrink into it (or grow out of it when played
// backwards), a clay ring of ten spokes running out over the ground, the
// flickering vision stars above the head, a creature's glowing motes and
// curse stars bursting from the body.
#include <algorithm>
#include <cmath>

#include "effects/particle.h"
#include "effects/particle_draws.h"
#include "effects/particle_family_routines.h"
#include "units/unit.h"
#include "world/map_object.h"

using namespace particle_draws;

namespace {

constexpr int32_t kModifier1 = 0x201b;
// Frames below this are symbols and frames from it on are trail sprites; UpdateModifier tells the
// two kinds of record apart by this alone.
constexpr int32_t kTrailFrame = 12;
constexpr int32_t kSymbolSteps = 9;
// The reciprocal of kSymbolGrow, so one direction undoes the other step for step.
constexpr float kSymbolShrink = 0.71428573f;
constexpr float kSymbolGrow = 1.4f;
constexpr int32_t kVisionCircle = 1;
constexpr int32_t kVisionHigh = 3;

// Alpha tables (see the routines for their index).
constexpr int32_t kModifierStartAlpha[11] = {0, 32, 64, 128, 255, 207, 159, 111, 63, 15, 0};
constexpr int32_t kModifierHeadAlpha[13] = {0, 32, 64, 128, 255, 255, 255, 255, 255, 255, 255, 128, 0};
constexpr int32_t kModifierHeadAlphaBack[13] = {0, 128, 255, 255, 255, 255, 255, 255, 192, 128, 64, 32, 0};
// Read upwards from index 1 to 14 when the ring runs out, and downwards from 13 to 0 when
// StartSize is negative and it closes in.
constexpr float kClayRadius[16] = {0.0f,   0.025f, 0.056f, 0.092f, 0.136f, 0.188f, 0.251f, 0.326f,
                                   0.417f, 0.525f, 0.656f, 0.812f, 1.0f,   1.0f,   1.0f,   1.0f};
// Indexed by the spoke's Tag plus one. Tag counts down, so the table is read from its end: Tag 11
// gives 32, then 80, 160 and 255, and Tag 1 gives 128 on the way out.
constexpr int32_t kClayAlpha[16] = {0, 0, 128, 255, 255, 255, 255, 255, 255, 255, 160, 80, 32, 0, 0, 0};
constexpr int32_t kCurseFade[21] = {0,   0,   32,  64,  128, 255, 255, 255, 255, 255, 255,
                                    255, 255, 255, 255, 255, 255, 255, 255, 255, 255};


// Jitter takes Aux[0] to Aux[2]. Trail records have no velocity: their Vel holds the base point
// that the jitter is added to.
CVector Jitter(const CParticleRecord& r) { return CVector(r.Aux[0], r.Aux[1], r.Aux[2]); }
void SetJitter(CParticleRecord& r, const CVector& v) {
    r.Aux[0] = v.x;
    r.Aux[1] = v.y;
    r.Aux[2] = v.z;
}

// A trail particle between a point's previous and current place.
void StartTrail(CParticle& p, CParticleRecord& r, const CEmitterRecord& point, float jitter) {
    const float t = Unit(p);
    // In these emitter records Pos is the current place and Vel the previous one, so t spreads the
    // trail over the gap the point has just crossed.
    r.Vel = point.Pos * t + point.Vel * (1.0f - t);
    CVector j;
    j.x = Uniform(p, -jitter, jitter);
    j.y = Uniform(p, -jitter, jitter);
    j.z = Uniform(p, -jitter, jitter);
    SetJitter(r, j);
    r.Pos = point.Vel;
}

// A trail particle settling on its base as its jitter dies away.
void StepTrail(CParticleRecord& r) {
    SetJitter(r, Jitter(r) * 0.9f);
    r.Pos = r.Vel + Jitter(r);
    r.Size *= 0.9f;
    // The floor stops the alpha going negative. A trail record with Life 5 gets four of these
    // steps, so 255 falls through 207, 159 and 111 to 63.
    r.Colour = WithAlpha(r.Colour, std::max(AlphaOf(r.Colour) - 48, 0));
}

// The points the symbols fly in from: across the type's axis at twice the
// carrier's radius (or a twenty-third of that when played backwards).
void LayOutSymbols(CParticle& p) {
    // The size of StartSize sets the number of points and its sign the direction: 0.55 or -0.55
    // gives 5 points. At least one is made, which the modulo in InitModifier relies on.
    const int32_t n = std::max<int32_t>(1, static_cast<int32_t>(std::fabs(p.StartSize) * 10.0f));
    CAlignedArray<CEmitterRecord>& points = p.Emitters();
    points.SetSize(n);
    const float r0 = CarrierRadius(p);
    // SpreadMin.x is used here as the height of the symbols' centre above WorldPos. With a radius
    // of 1, d is 2, so symbols 1 and 2 centre at 1.8, symbol 3 at 0.2 and the others at 1.
    p.SpreadMin.x = r0;
    const float d = 2.0f * r0;
    const int32_t symbol = p.GetTypeId() - kModifier1;
    CVector axis(0.0f, 0.0f, 1.0f);
    if (symbol == 1 || symbol == 2) p.SpreadMin.x += 0.4f * d;
    if (symbol == 3) p.SpreadMin.x -= 0.4f * d;
    // Needs a carrier; InitModifier checks for one before it calls this.
    if (symbol >= 4 && symbol <= 7) axis = p.GetCarrier()->LocalOrientation().GetAxisY();
    if (symbol >= 8) axis = CVector();
    for (CEmitterRecord& e : points) {
        e = CEmitterRecord();
        // Capped: a generator that keeps giving the axis itself ends too.
        const CVector v = DrawUntil([&] { return Signed(p); },
                                    [&](CVector& q) {
                                        // Removing the part along the axis flattens the draw into
                                        // a ring across it. For symbols from 8 up the axis is
                                        // zero, nothing is removed and the points lie all round. A
                                        // zero vector is refused because it has no direction to
                                        // scale.
                                        q = q - axis * q.Dot(axis);
                                        return q.LengthSquared() > 0.0f;
                                    });
        const float length = v.Length();
        float reach = length > 0.0f ? d / length : 0.0f;
        // The last of the ten moves uses an offset grown nine times, and 1.4 to the ninth is about
        // 20.7, so the symbols end at about 0.9 of d.
        if (p.StartSize < 0.0f) reach *= 0.04347826f;
        const CVector offset = v * reach;
        SetEmitterValues(e, 0, offset);
        e.Pos = p.WorldPos + offset + CVector(0.0f, 0.0f, p.SpreadMin.x);
        e.Vel = e.Pos;
    }
}

}  // namespace

// ---------------------------------------------------------------- modifier symbols

int InitModifier(CParticle& p, CParticleRecord& r, int32_t index) {
    r.Colour = 0xFFFFFFFFu;
    r.Life = p.Lifetime;
    r.FrameTimer = p.FrameTicks;
    // The points are laid out once, by the first record made; later records find them in place.
    if (p.Emitters().GetSize() == 0) {
        if (!p.GetCarrier()) return 0;
        LayOutSymbols(p);
    }
    const CAlignedArray<CEmitterRecord>& points = p.Emitters();
    const int32_t n = points.GetSize();
    r.Colour = WhiteWithAlpha(TableAt(kModifierStartAlpha, points[0].Tag));
    // Symbols are made only before the emitter's first step raises Tag. After that every index
    // falls through to a trail particle.
    if (points[0].Tag == 0 && index < n) {
        // A symbol, on its point.
        r.Frame = std::clamp(p.GetTypeId() - kModifier1, 0, 11);
        r.Phase = index;
        r.Pos = points[index].Pos;
        r.Size = p.StartSize < 0.0f ? 0.2f : 0.125f;
        r.Life = 25;
        return 1;
    }
    const CEmitterRecord& point = points[static_cast<int32_t>(Rand(p) % static_cast<uint32_t>(n))];
    const float t = Unit(p);
    r.Life = 5;
    r.Frame = kTrailFrame + static_cast<int32_t>(Rand(p) & 3);
    r.Vel = point.Pos * t + point.Vel * (1.0f - t);
    CVector j;
    j.x = Uniform(p, -0.04f, 0.04f);
    j.y = Uniform(p, -0.04f, 0.04f);
    j.z = Uniform(p, -0.04f, 0.04f);
    SetJitter(r, j);
    // The same start as StartTrail gives, with a jitter of 0.04.
    r.Pos = point.Vel;
    r.Size = 0.06f;
    return 1;
}

int UpdateModifier(CParticle& p, CParticleRecord& r) {
    if (--r.Life <= 0) return 0;
    if (r.Frame >= kTrailFrame) {
        if (--r.FrameTimer <= 0) {
            if (++r.Frame >= p.FrameCount) r.Frame = kTrailFrame;
            r.FrameTimer = p.FrameTicks;
        }
        StepTrail(r);
        return 1;
    }
    if (r.Phase < 0 || r.Phase >= p.Emitters().GetSize()) return 0;
    const CEmitterRecord& point = p.Emitters()[r.Phase];
    // A symbol has no motion of its own: it copies the point that StepModifierEmitter moves, and
    // Phase says which one.
    r.Pos = point.Pos;
    const bool backwards = p.StartSize < 0.0f;
    // The two factors are reciprocals: symbols flying in grow by 7 percent a step and those flying
    // out shrink by the same ratio.
    r.Size *= backwards ? 0.9345794f : 1.07f;
    r.Colour = WhiteWithAlpha(backwards ? TableAt(kModifierHeadAlphaBack, point.Tag)
                                        : TableAt(kModifierHeadAlpha, point.Tag));
    return 1;
}

void StepModifierEmitter(CParticle& p, CEmitterRecord& e) {
    const int32_t t = e.Tag;
    e.Tag = t + 1;
    // Tags 0 to 9 move the point, ten moves in all; the next step ends emission.
    if (t > kSymbolSteps) {
        p.SetFlag(CParticle::kEmitting, false);
        return;
    }
    e.Vel = e.Pos;
    const CVector offset = EmitterValues(e, 0);
    // The place is rebuilt from WorldPos at each step, so the symbols follow a moving effect. The
    // offset is scaled only after use, so the first move still has its full starting value.
    e.Pos = p.WorldPos + offset + CVector(0.0f, 0.0f, p.SpreadMin.x);
    SetEmitterValues(e, 0, offset * (p.StartSize >= 0.0f ? kSymbolShrink : kSymbolGrow));
}

// ---------------------------------------------------------------- clay ring

int InitClayRing(CParticle& p, CParticleRecord& r, int32_t index) {
    const CAlignedArray<CEmitterRecord>& spokes = p.Emitters();
    const int32_t n = spokes.GetSize();
    if (n == 0) return 0;
    r.Colour = WhiteWithAlpha(TableAt(kClayAlpha, spokes[0].Tag + 1));
    r.Life = p.Lifetime;
    r.Frame = 1;
    r.FrameTimer = p.FrameTicks;
    // InstallMarkFamilies sets Tag to 14 and the first emitter step makes it 13, so heads are made
    // right after that step, one to a spoke. Frame 0 marks a head and higher frames a trail
    // particle.
    if (spokes[0].Tag == 13 && index < n) {
        // A spoke's head.
        r.Vel = CVector();
        r.Pos = spokes[index].Pos;
        r.Size = 0.2f;
        r.Frame = 0;
        r.Phase = index;
        return 1;
    }
    const CEmitterRecord& spoke = spokes[static_cast<int32_t>(Rand(p) % static_cast<uint32_t>(n))];
    r.Life = 5;
    StartTrail(p, r, spoke, 0.1f);
    r.Size = 0.1f;
    return 1;
}

int UpdateClayRing(CParticle& p, CParticleRecord& r) {
    if (--r.Life <= 0) return 0;
    const CAlignedArray<CEmitterRecord>& spokes = p.Emitters();
    if (r.Frame == 0) {
        if (spokes.GetSize() == 0 || r.Phase < 0 || r.Phase >= spokes.GetSize()) return 0;
        r.Colour = WhiteWithAlpha(TableAt(kClayAlpha, spokes[0].Tag + 1));
        r.Pos = spokes[r.Phase].Pos;
        r.Size = 0.2f;
        return 1;
    }
    if (--r.FrameTimer <= 0) {
        // Ends instead of wrapping round, since frame 0 would turn the trail particle into a head.
        if (++r.Frame >= p.FrameCount) return 0;
        r.FrameTimer = p.FrameTicks;
    }
    StepTrail(r);
    return 1;
}

void StepClayRingEmitter(CParticle& p, CEmitterRecord& e) {
    const int32_t c = e.Tag;
    e.Tag = c - 1;
    if (c - 1 < 0) {
        p.SetFlag(CParticle::kEmitting, false);
        return;
    }
    // The spokes start where the effect stands when the ring begins.
    if (c == 14) e.Pos = p.LocalPosition();
    e.Vel = e.Pos;
    // Running out, c = 14 reads 0.025 and c = 3 reaches 1. Closing in, c = 14 reads 1 and c = 1
    // reads 0. The negative StartSize then puts each spoke on the opposite side, which still makes
    // a full ring when the spokes are evenly spaced and even in number.
    const float f = p.StartSize >= 0.0f ? TableAt(kClayRadius, 15 - c) : TableAt(kClayRadius, c - 1);
    e.Pos = p.WorldPos + EmitterValues(e, 0) * (f * p.StartSize);
    e.Pos.z = SurfaceHeight(p, e.Pos.x, e.Pos.y) + 1.0f;
    const float x = e.Value[0], y = e.Value[1];
    // Turns the spoke by about 18 degrees a step. The squares of 0.95 and 0.31225 add up to 1, so
    // its length holds; both old values are copied first because each new one needs both.
    e.Value[0] = 0.95f * x + 0.31225f * y;
    e.Value[1] = 0.95f * y - 0.31225f * x;
    // A previous place at exactly x = 0, y = 0 counts as unset, so no trail is drawn from the
    // world's origin.
    if (e.Vel.x == 0.0f && e.Vel.y == 0.0f) e.Vel = e.Pos;
}

// ---------------------------------------------------------------- vision stars

int InitVisionStar(CParticle& p, CParticleRecord& r, int32_t) {
    const int32_t live = p.GetLiveCount();
    // Lifetime picks the kind of star here and is no duration. The circle takes five stars, for
    // live counts 0 to 4, and every other kind takes one.
    if (live > 4 || (live > 0 && p.Lifetime != kVisionCircle)) return 0;
    r.Colour = 0x00FFFFFFu;
    r.Frame = p.Lifetime;
    r.Pos = p.WorldPos;
    r.Size = 0.0f;
    if (p.Lifetime == kVisionCircle) {
        // Stars stand 72 degrees apart, so the third, with a live count of 2, starts at 144. Vel
        // keeps the star's offset from the centre, which UpdateVisionStar turns by 0.07 radians a
        // step, a full circle in about 90 steps.
        const float angle = 2.0f * kPi * 0.2f * static_cast<float>(live);
        r.Vel = CVector(std::cos(angle), std::sin(angle), 0.0f) * 0.5f;
        r.Pos += r.Vel;
    }
    return 1;
}

int UpdateVisionStar(CParticle& p, CParticleRecord& r) {
    r.Colour = 0xFFFFFFFFu;
    r.Pos = p.WorldPos;
    float g = 0.3f;
    if (p.Lifetime == kVisionCircle) {
        TurnXY(r.Vel, std::cos(0.07f), -std::sin(0.07f));
        r.Pos = p.WorldPos + r.Vel;
        g = 0.17f;
    }
    if (p.Lifetime == kVisionHigh) r.Pos.z += 0.7f;
    // A smoothed flicker.
    r.Size = (0.1f + 1.8f * Unit(p)) * p.StartSize * g * 0.05f + 0.95f * r.Size;
    if (p.HasFlag(CParticle::kEmitting) && p.GetCarrier()) return 1;
    r.Size *= 0.95f;
    // With no target left the size falls by 0.95 twice a step, about 0.9 in all, and the star ends
    // below 0.03. StartSize belongs to the effect, so its other stars fade as well.
    p.StartSize = 0.0f;
    if (r.Size < 0.03f) {
        r.Colour = 0x00FFFFFFu;
        r.Size = 0.0f;
        return 0;
    }
    return 1;
}

// ---------------------------------------------------------------- creature glow

int InitCreatureGlow(CParticle& p, CParticleRecord& r, int32_t) {
    const float r0 = CarrierRadius(p);
    r.Colour = 0x00FFFFFFu;
    r.Frame = 3;
    r.Pos = p.WorldPos + SignedBall(p) * (0.8f * r0);
    r.Size = 0.0f;
    r.Life = 20;
    // Vel.x holds the mote's own size factor; motes do not move, so they stay behind where they
    // were made.
    r.Vel.x = Uniform(p, 0.7f, 1.3f);
    CObject3D* carrier = p.GetCarrier();
    if (!carrier) {
        WindDown(p);
        return 0;
    }
    auto* unit = carrier->GetClassId() == CObject3D::kUnitClassId ? dynamic_cast<CUnit*>(carrier) : nullptr;
    if (unit && unit->GetMoveMode() == CUnit::kRun) {
        // More, shorter-lived motes while the creature runs.
        p.EmitCount = 4;
        r.Life = 5;
    } else {
        p.EmitCount = 1;
    }
    auto* object = dynamic_cast<CMapObject*>(carrier);
    // A dead carrier winds the effect down, but this mote is still made.
    if (object && object->IsDead()) WindDown(p);
    return 1;
}

int UpdateCreatureGlow(CParticle& p, CParticleRecord& r) {
    const int32_t a = r.Life;
    r.Life = a - 1;
    if (a - 1 < 0) {
        r.Colour = 0x00FFFFFFu;
        r.Size = 0.0f;
        return 0;
    }
    r.Colour = 0xFFFFFFFFu;
    // Drawn anew at each step, which makes the mote flicker: a StartSize of 0.1 gives sizes from
    // 0.056 to 0.156.
    r.Size = Uniform(p, 0.8f, 1.2f) * p.StartSize * r.Vel.x;
    if (!p.GetCarrier()) WindDown(p);
    return 1;
}

// ---------------------------------------------------------------- curse stars

int InitCurseStars(CParticle& p, CParticleRecord& r, int32_t) {
    r.Colour = 0x00FFFFFFu;
    r.Frame = static_cast<int32_t>(Rand(p) & 15);
    const CVector offset = SignedBall(p) * p.StartSize;
    r.Pos = p.WorldPos + offset;
    r.Size = 0.0f;
    r.Life = 20;
    const float length = offset.Length();
    // The speed is a tenth of StartSize however far out the star begins. As it loses a tenth at
    // each step, the star travels about 0.88 of StartSize in its 20 steps. A star exactly at the
    // centre has no direction and stays put.
    const CVector velocity = length > 0.0f ? offset * (p.StartSize * 0.1f / length) : CVector();
    r.Aux[3] = velocity.x;
    r.Aux[4] = velocity.y;
    r.Aux[5] = velocity.z;
    return 1;
}

int UpdateCurseStars(CParticle& p, CParticleRecord& r) {
    const int32_t a = r.Life;
    r.Life = a - 1;
    if (a - 1 < 0) {
        r.Colour = 0x00FFFFFFu;
        r.Size = 0.0f;
        return 0;
    }
    // The index is the life before this step: full alpha from 20 down to 5, then 128, 64, 32 and
    // 0.
    r.Colour = WithAlpha(r.Colour, TableAt(kCurseFade, a));
    // Size 0 means the star has not been sized yet, so the first update picks a size and later
    // ones shrink it.
    r.Size = r.Size != 0.0f ? r.Size * 0.95f : Uniform(p, 0.8f, 1.2f) * p.StartSize * 0.04f;
    r.Pos += CVector(r.Aux[3], r.Aux[4], r.Aux[5]);
    r.Aux[3] *= 0.9f;
    r.Aux[4] *= 0.9f;
    r.Aux[5] *= 0.9f;
    if (!p.GetCarrier()) WindDown(p);
    return 1;
}

bool InstallMarkFamilies(CParticle& p, EParticleFamily family) {
    switch (family) {
    case EParticleFamily::Modifier:
        p.InitRoutine = InitModifier;
        p.UpdateRoutine = UpdateModifier;
        p.EmitterRoutine = StepModifierEmitter;
        return true;
    case EParticleFamily::ClayRing:
        p.InitRoutine = InitClayRing;
        p.UpdateRoutine = UpdateClayRing;
        p.EmitterRoutine = StepClayRingEmitter;
        // The spokes must already be allocated, as this loop only fills them in. The Modifier
        // family needs no such loop because InitModifier lays out its own points.
        for (int32_t i = 0; i < p.Emitters().GetSize(); ++i) {
            CEmitterRecord& spoke = p.Emitters()[i];
            spoke.Pos = spoke.Vel = p.LocalPosition();
            // 0.62832 is a tenth of a full turn, so ten spokes close the circle: spoke 0 points
            // along +y and spoke 5 along -y.
            SetEmitterValues(spoke, 0, CVector(std::sin(0.62832f * static_cast<float>(i)),
                                          std::cos(0.62832f * static_cast<float>(i)), 0.0f));
            spoke.Tag = 14;
        }
        return true;
    case EParticleFamily::VisionStar:
        p.InitRoutine = InitVisionStar;
        p.UpdateRoutine = UpdateVisionStar;
        return true;
    case EParticleFamily::CreatureGlow:
        p.InitRoutine = InitCreatureGlow;
        p.UpdateRoutine = UpdateCreatureGlow;
        return true;
    case EParticleFamily::CurseStars:
        p.InitRoutine = InitCurseStars;
        p.UpdateRoutine = UpdateCurseStars;
        return true;
    default: return false;
    }
}
