#include "effects/particle_families.h"

#include <algorithm>

#include "core/random.h"
#include "effects/particle.h"

namespace {

// Life of a plain particle: the type's lifetime when it is one (some types
// keep a variant or a colour there), else 16 ticks.
int32_t PlainLife(const CParticle& effect) {
    return effect.Lifetime >= 1 && effect.Lifetime <= 200 ? effect.Lifetime : 16;
}

// Ticks per atlas frame: the type's, unless it keeps a colour there.
int32_t PlainFrameTicks(const CParticle& effect) {
    return effect.FrameTicks >= 1 && effect.FrameTicks <= 1000 ? effect.FrameTicks : 1000;
}

float Unit(CRandom& random) { return static_cast<float>(random.Next()) * (1.0f / 4294967296.0f); }

}  // namespace

int PlainInit(CParticle& effect, CParticleRecord& record, int32_t index) {
    (void)index;
    CRandom& random = effect.Random();
    const CVector& lo = effect.SpreadMin;
    const CVector& hi = effect.SpreadMax;
    const float x = lo.x + Unit(random) * (hi.x - lo.x);
    const float y = lo.y + Unit(random) * (hi.y - lo.y);
    const float z = lo.z + Unit(random) * (hi.z - lo.z);
    record.Pos = effect.WorldPos + CVector(x, y, z);
    const float rise = effect.Param1 > 0.0f ? 0.1f * effect.Param1 : 0.02f;
    record.Vel = CVector(0.0f, 0.0f, rise) + effect.WindDirection * (0.01f * effect.WindForce);
    record.Size = effect.StartSize;
    record.Life = PlainLife(effect);
    record.Aux[0] = static_cast<float>(record.Life);
    record.Frame = 0;
    record.FrameTimer = PlainFrameTicks(effect);
    record.Phase = 0;
    record.Colour = 0xFFFFFFFFu;
    return 1;
}

int PlainUpdate(CParticle& effect, CParticleRecord& record) {
    if (--record.Life <= 0) return 0;
    record.Pos = record.Pos + record.Vel;
    if (effect.SizeFactor > 0.0f) record.Size *= effect.SizeFactor;
    if (--record.FrameTimer <= 0) {
        record.Frame = effect.FrameCount > 0 ? (record.Frame + 1) % effect.FrameCount : 0;
        record.FrameTimer = PlainFrameTicks(effect);
    }
    const float left = record.Aux[0] > 0.0f ? static_cast<float>(record.Life) / record.Aux[0] : 0.0f;
    const uint32_t alpha = static_cast<uint32_t>(std::clamp(left, 0.0f, 1.0f) * 255.0f);
    record.Colour = alpha << 24 | (record.Colour & 0x00FFFFFFu);
    return 1;
}

void InstallFamily(CParticle& effect, EParticleFamily family) {
    // Every family draws as the plain emitter until its own routines exist.
    (void)family;
    effect.InitRoutine = PlainInit;
    effect.UpdateRoutine = PlainUpdate;
    effect.EmitterRoutine = nullptr;
}
