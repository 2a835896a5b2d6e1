// Particles of two area spells: the lightning blast (ten bolt heads fly out
// of the blast point on ballistic arcs, each with a one-step flash where it
// starts, trailing sparks, over a ring of glowing dust) and the fire wall
// (the fire family's flames spread along the wall's segment, their number
// sized by the wall's length).
#include <algorithm>
#include <cmath>

#include "effects/particle.h"
#include "effects/particle_draws.h"
#include "effects/particle_family_routines.h"

using namespace particle_draws;

namespace {

constexpr int32_t kBoltHeads = 10;
constexpr int32_t kHeadSteps = 9;
constexpr int32_t kSparksAfterSteps = 4;
constexpr int32_t kSparksAboveLive = 199;
constexpr int32_t kBlastLaterCount = 50;
constexpr float kHeadFall = 0.075f;
constexpr int32_t kDustFrame = 8;
constexpr int32_t kFlashFrame = 12;

// Dust and spark fade by the life before the count.
constexpr uint32_t kBlastFade[5] = {0, 0, 80, 176, 255};

CVector PreviousPoint(const CEmitterRecord& e) { return EmitterValues(e, 0); }
void SetPreviousPoint(CEmitterRecord& e, const CVector& v) { SetEmitterValues(e, 0, v); }
CVector DustVelocity(const CParticleRecord& r) { return CVector(r.Aux[3], r.Aux[4], r.Aux[5]); }

void BuildBoltHeads(CParticle& p) {
    CAlignedArray<CEmitterRecord>& heads = p.Emitters();
    heads.SetSize(kBoltHeads);
    for (int32_t i = 0; i < kBoltHeads; ++i) {
        CEmitterRecord& e = heads[i];
        e = CEmitterRecord();
        const float g = Unit(p);
        const float angle = Uniform(p, 0.0f, 6.2831855f);
        // Head 0 climbs straight up from the centre.
        const CVector v = i == 0 ? CVector() : CVector(std::sin(angle) * g, std::cos(angle) * g, 0.0f);
        CVector point = p.WorldPos + v * (0.3f * p.StartSize);
        point.z = SurfaceHeight(p, point.x, point.y) + 0.3f;
        e.Pos = point;
        SetPreviousPoint(e, point);
        const float c = 1.0f / std::sqrt(v.x * v.x + v.y * v.y + 0.25f);
        e.Vel = CVector(v.x * c, v.y * c, 0.5f * c) * 0.5f;
    }
}

}  // namespace

// ---------------------------------------------------------------- lightning blast

int InitLightningBlast(CParticle& p, CParticleRecord& r, int32_t) {
    if (p.Emitters().GetSize() == 0) BuildBoltHeads(p);
    CAlignedArray<CEmitterRecord>& heads = p.Emitters();
    CEmitterRecord& first = heads[0];
    const int32_t count = heads.GetSize();
    r.Colour = 0xFFFFFFFFu;
    const int32_t l = first.Counter;
    if (l < 2 * count) {
        // Two particles a head: the moving head, then its flash.
        const int32_t head = l / 2;
        r.Frame = 0;
        r.Life = 10;
        r.FrameTimer = l & 1;
        r.Phase = head + 1;
        r.Pos = heads[head].Pos;
        r.Size = 0.0f;
        r.Aux[0] = 0.1f;
        first.Counter = l + 1;
        if (l & 1) {
            r.Aux[0] = head == 0 ? p.StartSize * 0.4f : Uniform(p, 0.5f, 1.4f) * p.StartSize * 0.2f;
            r.Frame = kFlashFrame + static_cast<int32_t>(Rand(p) & 3);
            r.Size = r.Aux[0];
        }
        return 1;
    }
    r.Phase = 0;
    if (p.GetLiveCount() > kSparksAboveLive || first.Tag > kSparksAfterSteps) {
        // A spark on the last step of a random head.
        r.Frame = 1;
        r.Life = 6;
        r.FrameTimer = 1;
        const CEmitterRecord& e = heads[static_cast<int32_t>(Rand(p) % static_cast<uint32_t>(count))];
        r.Aux[0] = 0.06f + 0.03f * Unit(p);
        r.Pos = e.Pos;
        const float d = Unit(p);
        r.Vel = e.Pos * d + PreviousPoint(e) * (1.0f - d);
        r.Size = 0.0f;
        return 1;
    }
    // Dust rising round the centre.
    r.Colour = 0x40FFFFFFu;
    r.Frame = kDustFrame;
    const float t = Unit(p);
    const float angle = Unit(p) * 2.0f * kPi;
    const float reach = 1.0f - t * t;
    // A point of the unit disc is drawn and not used; the draws keep the
    // sequence of the numbers that follow.
    for (int32_t tries = 0; tries < kBallDraws; ++tries) {
        const float x = Signed(p);
        const float y = Signed(p);
        if (x * x + y * y < 1.0f) break;
    }
    const CVector velocity = CVector(std::cos(angle) * reach, std::sin(angle) * reach, 0.0f) * (p.StartSize * 0.3f);
    r.Aux[3] = velocity.x;
    r.Aux[4] = velocity.y;
    r.Aux[5] = velocity.z;
    r.Pos = first.Pos + CVector(velocity.x, velocity.y, (1.0f - reach) * p.StartSize * 0.1f);
    r.Life = static_cast<int32_t>(RoundEven(9.0 - 3.0 * reach));
    r.FrameTimer = 0;
    r.Aux[0] = Uniform(p, 0.1f, 0.14f) * (2.0f - reach) * p.StartSize;
    return 1;
}

int UpdateLightningBlast(CParticle& p, CParticleRecord& r) {
    const int32_t a = r.Life;
    r.Life = a - 1;
    if (a - 1 < 0) return 0;
    if (r.Phase != 0) {
        if (r.FrameTimer == 1) {
            // The flash shows for one step.
            if (r.Size != 0.0f) {
                r.Size = 0.0f;
                return 0;
            }
            p.EmitCount = kBlastLaterCount;
            r.Size = r.Aux[0];
            return 1;
        }
        const int32_t head = r.Phase - 1;
        if (head < p.Emitters().GetSize()) r.Pos = p.Emitters()[head].Pos;
        r.Size = r.Aux[0];
        return 1;
    }
    // The fade goes in two bits below the alpha, as the effect has always
    // drawn it: the visible alpha is a quarter of the fade and the fade's low
    // bits tint the top of the red channel.
    r.Colour = TableAt(kBlastFade, a) << 22 | 0x00FFFFFFu;
    if (r.FrameTimer == 1) {
        ++r.Frame;
        r.Pos = r.Vel;
        r.Size = r.Aux[0];
        r.Aux[0] *= 0.9f;
        return 1;
    }
    r.Frame = (r.Frame & ~3) | ((r.Frame + 1) & 3);
    const CVector velocity = DustVelocity(r);
    r.Pos += velocity;
    r.Size = r.Aux[0];
    r.Aux[0] *= 0.9f;
    r.Aux[3] = velocity.x * 0.6f;
    r.Aux[4] = velocity.y * 0.6f;
    r.Aux[5] = velocity.z * 0.6f;
    return 1;
}

void StepLightningBlastEmitter(CParticle& p, CEmitterRecord& e) {
    p.EmitCount = kBlastLaterCount;
    ++e.Tag;
    SetPreviousPoint(e, e.Pos);
    e.Pos += e.Vel;
    e.Vel.z -= kHeadFall;
    if (e.Tag > kHeadSteps) p.SetFlag(CParticle::kEmitting, false);
}

// ---------------------------------------------------------------- fire wall

int InitFireWall(CParticle& p, CParticleRecord& r, int32_t index) {
    if (!InitFire(p, r, index)) return 0;
    // On the wall's segment through the effect's point, at the flame's height
    // above the ground under it.
    const float w = Signed(p);
    r.Pos.x += w * p.Direction.x;
    r.Pos.y += w * p.Direction.y;
    r.Pos.z = SurfaceHeight(p, r.Pos.x, r.Pos.y) + (r.Pos.z - p.WorldPos.z);
    return 1;
}

void StepFireWallEmitter(CParticle& p, CEmitterRecord&) {
    const double n = std::trunc(static_cast<double>(p.Direction.Length()) * 14.285714);
    const int32_t flames = n < 6.0 ? 6 : n > 1e9 ? 1000000000 : static_cast<int32_t>(n);
    p.EmitCount = std::min(flames, p.MaxParticles / 16);
}

bool InstallBlastFamilies(CParticle& p, EParticleFamily family) {
    switch (family) {
    case EParticleFamily::LightningBlast:
        p.InitRoutine = InitLightningBlast;
        p.UpdateRoutine = UpdateLightningBlast;
        p.EmitterRoutine = StepLightningBlastEmitter;
        return true;
    case EParticleFamily::FireWall:
        p.InitRoutine = InitFireWall;
        p.UpdateRoutine = UpdateFire;
        p.EmitterRoutine = StepFireWallEmitter;
        return true;
    default: return false;
    }
}
