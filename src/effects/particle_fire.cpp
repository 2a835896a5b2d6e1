// Fire, smoke and missile trails. Flames rise from a spot and turn into
// smoke that grows and drifts with the wind; a fire ball, a burning arrow and
// an acid ray leave particles along the path their missile moved this step.
#include "effects/particle.h"
#include "effects/particle_draws.h"
#include "effects/particle_family_routines.h"

using namespace particle_draws;

namespace {

constexpr int32_t kSmoke = 0x2004;
constexpr int32_t kFireOnly = 0x2003;
constexpr int32_t kFireWall = 0x2010;
// The first frame of the smoke half of the fire atlas.
constexpr int32_t kFirstSmokeFrame = 8;
// The frame from which a flame grows and drifts as smoke.
constexpr int32_t kDriftFrame = 7;
constexpr float kStill = 0.00001f;

// Arrow-trail phases.
constexpr int32_t kTrail = 0;
constexpr int32_t kPuff = 1;
constexpr int32_t kHead = 2;

// How far an acid drop is from its anchor and how large it is, by age.
constexpr float kAcidReach[15] = {0.0f, 0.85f, 0.93f, 1.0f, 0.97f, 0.93f, 0.87f, 0.8f,
                                  0.73f, 0.65f, 0.55f, 0.43f, 0.3f, 0.2f, 0.0f};
constexpr float kAcidSize[15] = {1.1f, 0.85f, 0.93f, 1.0f, 0.97f, 0.93f, 0.87f, 0.8f,
                                 0.73f, 0.65f, 0.55f, 0.43f, 0.3f, 0.2f, 0.0f};

CVector Anchor(const CParticleRecord& r) { return CVector(r.Aux[3], r.Aux[4], r.Aux[5]); }

}  // namespace

int InitFire(CParticle& p, CParticleRecord& r, int32_t) {
    r.Colour = 0xFFFFFFFFu;
    r.Life = p.Lifetime;
    r.Frame = p.GetTypeId() == kSmoke ? kFirstSmokeFrame : 0;
    r.FrameTimer = p.FrameTicks;
    r.Size = p.StartSize;
    r.Phase = 0;
    float w = 0.0f;
    if (Rand(p) % 100 <= 39) {
        r.Size = p.StartSize / 2.0f;
        w = p.StartSize * 0.3f;
    }
    const float x = Uniform(p, p.SpreadMin.x - w, p.SpreadMax.x + w) / 2.0f;
    const float y = Uniform(p, p.SpreadMin.y - w, p.SpreadMax.y + w) / 2.0f;
    r.Vel = CVector(x, y, 0.0f);
    r.Pos = CVector(p.WorldPos.x + x, p.WorldPos.y + y, p.WorldPos.z + Unit(p) * p.Param1);
    r.Aux[3] = r.Aux[4] = 0.0f;
    r.Aux[5] = p.Param1;
    return 1;
}

int UpdateFire(CParticle& p, CParticleRecord& r) {
    if (!CountDown(r)) return 0;
    if (--r.FrameTimer == 0) {
        if (++r.Frame >= p.FrameCount) return 0;
        r.FrameTimer = p.FrameTicks;
        if (r.Frame > kDriftFrame) {
            // Plain flames never show the smoke frames.
            const int32_t type = p.GetTypeId();
            if (type == kFireOnly || type == kFireWall) return 0;
            r.FrameTimer = 4 * p.FrameTicks;
            if (Rand(p) % 4 == 0) return 0;
        }
        if (r.Frame == kFirstSmokeFrame) r.Aux[5] /= 2.0f;
    }
    r.Pos.z += r.Aux[5];
    if (r.Frame < 2) r.Pos += r.Vel;
    if (r.Frame >= kDriftFrame) {
        r.Size *= 1.06f;
        r.Pos += p.WindDirection * (r.Size * p.WindForce * 0.15f);
    } else {
        r.Size *= p.SizeFactor;
    }
    return 1;
}

int InitFireBall(CParticle& p, CParticleRecord& r, int32_t index) {
    r.Colour = 0xFFFFFFFFu;
    r.Frame = 0;
    r.Life = p.Lifetime;
    r.FrameTimer = p.FrameTicks;
    r.Pos = p.WorldPos;
    const float h = p.StartSize / 2.0f;
    float d = 0.0f;
    if (index > 0) {
        r.Size = h;
        r.Phase = 0;
        d = Unit(p) - 1.0f;
    } else {
        // The step's first particle: a larger puff right at the ball.
        r.Phase = 1;
        r.Size = 1.2f * p.StartSize;
    }
    if (p.MotionLength <= kStill) {
        r.Vel = CVector();
        return 1;
    }
    r.Pos += p.Motion * d;
    const float side = Uniform(p, p.SpreadMin.x - h, p.SpreadMax.x + h);
    const float up = Uniform(p, p.SpreadMin.y - h, p.SpreadMax.y + h);
    r.Vel = p.SideAxis * side + p.UpAxis * up;
    if (r.Phase == 0) r.Pos += r.Vel;
    return 1;
}

int UpdateFireBall(CParticle& p, CParticleRecord& r) {
    if (!CountDown(r) || !AdvanceFrame(p, r)) return 0;
    r.Size *= p.SizeFactor;
    if (r.Phase == 1) {
        r.Phase = 0;
        r.Size /= 2.0f;
    } else {
        r.Pos -= r.Vel;
    }
    // The offset from the base point shrinks: the trail closes in.
    r.Vel = r.Vel * 0.95f;
    r.Pos += r.Vel;
    return 1;
}

int InitArrowTrail(CParticle& p, CParticleRecord& r, int32_t index) {
    r.Colour = 0xFFFFFFFFu;
    r.Life = p.Lifetime;
    r.FrameTimer = p.FrameTicks;
    r.Pos = p.WorldPos;
    float d = 0.0f;
    if (index > 0 || p.Param6 != 0) {
        r.Size = 0.2f * p.StartSize;
        d = Unit(p) - 1.0f;
        r.Phase = Rand(p) % 100 > 70 ? kPuff : kTrail;
        r.Frame = 2 + static_cast<int32_t>(Rand(p) % 2);
    } else {
        // The effect's very first particle is the head that leads the arrow.
        p.Param6 = 1;
        r.Phase = kHead;
        r.Frame = 0;
        r.Size = 0.4f * p.StartSize;
    }
    if (p.MotionLength <= kStill) {
        r.Vel = CVector();
        return 1;
    }
    r.Pos += p.Motion * d;
    const float side = Uniform(p, p.SpreadMin.x, p.SpreadMax.x);
    const float up = Uniform(p, p.SpreadMin.y, p.SpreadMax.y);
    r.Vel = p.SideAxis * side + p.UpAxis * up;
    if (r.Phase == kTrail) r.Pos += r.Vel;
    return 1;
}

int UpdateArrowTrail(CParticle& p, CParticleRecord& r) {
    if (r.Phase == kHead) {
        r.Pos = p.WorldPos + p.Motion;
        r.Frame = static_cast<int32_t>(Rand(p) % 3);
        return p.HasFlag(CParticle::kEmitting) ? 1 : 0;
    }
    if (!CountDown(r) || !AdvanceFrame(p, r)) return 0;
    if (r.Phase == kPuff) {
        if (r.Frame < 6) r.Size *= 1.4f;
        r.Vel = r.Vel * 0.95f;
        return 1;
    }
    r.Size *= r.Frame > 5 ? p.SizeFactor : 1.4f;
    r.Pos -= r.Vel;
    r.Vel = r.Vel * 1.1f;
    r.Pos += r.Vel;
    return 1;
}

int InitAcidRay(CParticle& p, CParticleRecord& r, int32_t) {
    r.Colour = 0xFFFFFFFFu;
    r.Life = p.Lifetime;
    r.FrameTimer = p.FrameTicks;
    r.Pos = p.WorldPos;
    r.Phase = 0;
    const float k = Unit(p) - 1.0f;
    r.Frame = static_cast<int32_t>(Rand(p) % 2);
    CVector anchor = p.WorldPos;
    if (p.MotionLength > kStill) {
        r.Pos += p.Motion * k;
        anchor = r.Pos;
        const float s1 = Signed(p);
        const float s2 = Signed(p);
        r.Vel = p.SideAxis * s1 + p.UpAxis * s2;
    } else {
        r.Vel = CVector();
    }
    r.Aux[3] = anchor.x;
    r.Aux[4] = anchor.y;
    r.Aux[5] = anchor.z;
    r.Pos = anchor + r.Vel * (kAcidReach[0] * p.StartSize);
    r.Size = kAcidSize[0] * p.StartSize;
    return 1;
}

int UpdateAcidRay(CParticle& p, CParticleRecord& r) {
    if (!CountDown(r)) return 0;
    const int32_t age = p.Lifetime - r.Life;
    // A drop of a lifetime changed after its birth ends when it leaves the table.
    if (age < 0 || age >= 15) return 0;
    r.Pos = Anchor(r) + r.Vel * (kAcidReach[age] * p.StartSize);
    r.Size = kAcidSize[age] * p.StartSize;
    return AdvanceFrame(p, r) ? 1 : 0;
}

bool InstallFireFamilies(CParticle& p, EParticleFamily family) {
    switch (family) {
    case EParticleFamily::Fire:
        p.InitRoutine = InitFire;
        p.UpdateRoutine = UpdateFire;
        return true;
    case EParticleFamily::FireBall:
        p.InitRoutine = InitFireBall;
        p.UpdateRoutine = UpdateFireBall;
        return true;
    case EParticleFamily::ArrowTrail:
        p.InitRoutine = InitArrowTrail;
        p.UpdateRoutine = UpdateArrowTrail;
        return true;
    case EParticleFamily::AcidRay:
        p.InitRoutine = InitAcidRay;
        p.UpdateRoutine = UpdateAcidRay;
        return true;
    default: return false;
    }
}
