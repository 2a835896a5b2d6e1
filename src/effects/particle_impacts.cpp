// Impact bursts that end by themselves within a few steps: blood jets from a
// hit body part, a splash of drops that fall until they are below the water
// line, a flash with a spray of sparks, and the single shrinking flash of a
// fire or acid star.
#include <algorithm>
#include <cmath>

#include "effects/particle.h"
#include "effects/particle_draws.h"
#include "effects/particle_family_routines.h"

using namespace particle_draws;

namespace {

constexpr int32_t kFirstBlood = 0x200f;
// The atlas frame of the first blood type; the others follow it.
constexpr int32_t kFirstBloodFrame = 12;
// The first emitter record holds this count until the jets are built.
constexpr int32_t kJetsNotBuilt = -100;
constexpr int32_t kBloodSteps = 5;
constexpr int32_t kSplashFrame = 12;

// Alpha of a drop by its life after the count + 1, and of a spark by its life
// before the count.
constexpr int32_t kBloodFade[17] = {0, 0, 64, 128, 192, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
constexpr int32_t kSparkFade[7] = {0, 0, 64, 128, 255, 255, 255};

CVector Velocity(const CParticleRecord& r) { return CVector(r.Aux[3], r.Aux[4], r.Aux[5]); }
void SetVelocity(CParticleRecord& r, const CVector& v) {
    r.Aux[3] = v.x;
    r.Aux[4] = v.y;
    r.Aux[5] = v.z;
}

void LayOutBloodRecord(CParticle& p) {
    CAlignedArray<CEmitterRecord>& jets = p.Emitters();
    jets.SetSize(1);
    jets[0] = CEmitterRecord();
    jets[0].Counter = kJetsNotBuilt;
    jets[0].Tag = kFirstBloodFrame + (p.GetTypeId() == kFirstBlood ? 0 : p.GetTypeId() - 0x2030);
}

// One to eight jets by the strength of the hit, each a random direction.
void BuildJets(CParticle& p) {
    // One jet at the least; a strength far beyond a hit's is held to 1024 jets.
    const int32_t n = static_cast<int32_t>(std::clamp<int64_t>(RoundEven(p.Strength * 8.0), 1, 1024));
    p.EmitCount = 10 * n;
    CAlignedArray<CEmitterRecord>& jets = p.Emitters();
    const int32_t had = jets.GetSize();
    jets.SetSize(n);
    for (int32_t i = had; i < n; ++i) jets[i] = CEmitterRecord();
    for (CEmitterRecord& jet : jets) {
        jet.Pos = UnitDirection(p);
        jet.Counter = 0;
    }
}

}  // namespace

// ---------------------------------------------------------------- blood

int InitBlood(CParticle& p, CParticleRecord& r, int32_t) {
    if (p.Emitters().GetSize() == 0) return 0;
    if (p.Emitters()[0].Counter < 0) BuildJets(p);
    const CAlignedArray<CEmitterRecord>& jets = p.Emitters();
    r.Colour = 0xFFFFFFFFu;
    r.Life = p.Lifetime;
    r.Frame = jets[0].Tag;
    CVector j;
    j.x = Uniform(p, -0.03f, 0.03f);
    j.y = Uniform(p, -0.03f, 0.03f);
    j.z = Uniform(p, -0.03f, 0.03f);
    const CEmitterRecord& jet = jets[static_cast<int32_t>(Rand(p) % static_cast<uint32_t>(jets.GetSize()))];
    const CVector d = (j + jet.Pos) * p.StartSize;
    r.Pos = p.WorldPos;
    r.Size = p.Param2;
    const float length = d.Length();
    float g = length > 0.0f ? p.StartSize / 6.0f / length : 0.0f;
    if ((Rand(p) & 7) == 0) g *= 1.5f;
    const CVector velocity = d * g;
    SetVelocity(r, velocity);
    r.Vel.x = 0.9f;
    r.Vel.y = 0.8f;
    r.Pos += velocity * Unit(p);
    return 1;
}

int UpdateBlood(CParticle& p, CParticleRecord& r) {
    if (--r.Life <= 0) return 0;
    CVector velocity = Velocity(r);
    r.Pos += velocity;
    r.Colour = WhiteWithAlpha(TableAt(kBloodFade, r.Life + 1));
    r.Size *= r.Vel.y;
    velocity = velocity * r.Vel.x;
    velocity.z -= p.StartSize * 0.05f;
    SetVelocity(r, velocity);
    return 1;
}

void StepBloodEmitter(CParticle& p, CEmitterRecord& e) {
    // The steps are counted whether or not the cap let the drops out.
    if (++e.Counter > kBloodSteps) LetGo(p);
}

// ---------------------------------------------------------------- splash

void StepSplashEmitter(CParticle& p, CEmitterRecord& e) {
    if (e.Counter == 0) {
        e.Vel.x = Uniform(p, 0.1f, 0.3f);
        e.Vel.y = Unit(p) * 2.0f * kPi;
    }
    if (e.Counter > 0) LetGo(p);
    ++e.Counter;
}

int InitSplash(CParticle& p, CParticleRecord& r, int32_t) {
    const CAlignedArray<CEmitterRecord>& jets = p.Emitters();
    if (jets.GetSize() == 0) return 0;
    r.Colour = 0xFFFFFFFFu;
    r.Frame = kSplashFrame;
    r.Pos = p.WorldPos;
    r.Size = Uniform(p, 0.1f, 0.2f);
    const CEmitterRecord& jet = jets[static_cast<int32_t>(Rand(p) % static_cast<uint32_t>(jets.GetSize()))];
    const float h = jet.Vel.x / 2.0f;
    const float speed = Uniform(p, -h, h) + jet.Vel.x;
    const float angle = jet.Vel.y;
    SetVelocity(r, CVector(std::sin(angle) * speed, std::cos(angle) * speed, 0.0f));
    r.Vel.x = 1.0f;
    r.Vel.z = Uniform(p, -0.18f, -0.06f);
    r.Vel.y = Uniform(p, -0.6f, -0.2f);
    return 1;
}

int UpdateSplash(CParticle&, CParticleRecord& r) {
    // The drops have no life: they fall until they are below height 0.
    if (r.Pos.z < 0.0f) return 0;
    CVector velocity = Velocity(r);
    r.Pos += velocity;
    r.Size *= r.Vel.x;
    velocity.z = std::max(velocity.z + r.Vel.z, r.Vel.y);
    SetVelocity(r, velocity);
    return 1;
}

// ---------------------------------------------------------------- sparks

int InitSparks(CParticle& p, CParticleRecord& r, int32_t) {
    r.Colour = 0xFFFFFFFFu;
    if (p.GetLiveCount() == 0) {
        // The flash.
        r.Pos = p.WorldPos;
        r.Size = 0.0f;
        r.Frame = 0;
        r.Phase = 1;
        return 1;
    }
    // The sparks leave in the first step only.
    p.SetFlag(CParticle::kEmitting, false);
    const float k = Uniform(p, 0.8f, 1.4f);
    const CVector velocity = UnitDirection(p) * (0.2f * p.StartSize * k * k);
    SetVelocity(r, velocity);
    r.Pos = p.WorldPos + velocity * Unit(p);
    r.Size = Uniform(p, 0.8f, 1.2f) * p.StartSize * 0.2f;
    r.Life = 6;
    r.Phase = 0;
    r.Frame = 1 + static_cast<int32_t>(Rand(p) % 3);
    return 1;
}

int UpdateSparks(CParticle& p, CParticleRecord& r) {
    if (r.Phase != 0) {
        if (r.Size != 0.0f) {
            r.Size = 0.0f;
            return 0;
        }
        r.Size = Uniform(p, 0.8f, 1.2f) * p.StartSize * 0.55f;
        return 1;
    }
    const int32_t life = r.Life;
    r.Life = life - 1;
    if (life - 1 < 0) return 0;
    r.Colour = WhiteWithAlpha(TableAt(kSparkFade, life));
    CVector velocity = Velocity(r);
    r.Pos += velocity;
    r.Size *= 0.9f;
    SetVelocity(r, velocity * 0.6f);
    ++r.Frame;
    return 1;
}

// ---------------------------------------------------------------- stars

int InitStar(CParticle& p, CParticleRecord& r, int32_t) {
    p.SetFlag(CParticle::kEmitting, false);
    r.Colour = 0x00FFFFFFu;
    r.Life = 3;
    r.Frame = p.Lifetime;
    r.Pos = p.WorldPos;
    r.Size = 0.0f;
    r.Vel.x = p.StartSize;
    return 1;
}

int UpdateStar(CParticle&, CParticleRecord& r) {
    const int32_t life = r.Life;
    r.Life = life - 1;
    if (life < 2) {
        r.Colour = 0x00FFFFFFu;
        r.Size = 0.0f;
        return 0;
    }
    r.Colour = 0xFFFFFFFFu;
    r.Size = r.Vel.x;
    r.Vel.x *= 0.9f;
    return 1;
}

bool InstallImpactFamilies(CParticle& p, EParticleFamily family) {
    switch (family) {
    case EParticleFamily::Blood:
        p.InitRoutine = InitBlood;
        p.UpdateRoutine = UpdateBlood;
        p.EmitterRoutine = StepBloodEmitter;
        LayOutBloodRecord(p);
        return true;
    case EParticleFamily::Splash:
        p.InitRoutine = InitSplash;
        p.UpdateRoutine = UpdateSplash;
        p.EmitterRoutine = StepSplashEmitter;
        return true;
    case EParticleFamily::Sparks:
        p.InitRoutine = InitSparks;
        p.UpdateRoutine = UpdateSparks;
        return true;
    case EParticleFamily::Star:
        p.InitRoutine = InitStar;
        p.UpdateRoutine = UpdateStar;
        return true;
    default: return false;
    }
}
