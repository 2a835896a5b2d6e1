// A twisting funnel of particles spiralling up a bendable spine of six
// points: the tornado (its foot follows the ground and trails behind its
// motion) and the curse holder (a small dark funnel round a cursed unit,
// leaning against the unit's motion, that dies out when the unit is gone).
#include <algorithm>
#include <cmath>

#include "effects/particle.h"
#include "effects/particle_draws.h"
#include "effects/particle_family_routines.h"

using namespace particle_draws;

namespace {

constexpr int32_t kSpinePoints = 6;
constexpr int32_t kCurseHolder = 0x2050;

// Record 0 keeps the funnel's height, the spine's bend (0 for the curse
// holder) and the orbits' shrink per tick.
float FunnelHeight(const CEmitterRecord& e0) { return e0.Value[3]; }
float Bend(const CEmitterRecord& e0) { return e0.Value[4]; }

void LayOutSpine(CParticle& p) {
    CAlignedArray<CEmitterRecord>& spine = p.Emitters();
    spine.SetSize(kSpinePoints);
    for (int32_t i = 0; i < kSpinePoints; ++i) {
        spine[i] = CEmitterRecord();
        spine[i].Pos = CVector(0.0f, 0.0f, 2.4f * static_cast<float>(i));
    }
    const bool curse = p.GetTypeId() == kCurseHolder;
    spine[0].Value[3] = curse ? 4.8f : 12.0f;
    spine[0].Value[4] = curse ? 0.0f : 0.5f;
    spine[0].Value[5] = curse ? 0.997f : 0.99f;
}

// The spine's horizontal offset at height fraction t, between the points k
// and k + 1.
CVector SpineOffset(CParticle& p, float t, int32_t k) {
    const float h = 5.0f * t;
    k = std::min(k, kSpinePoints - 2);
    const float w = std::min(h - static_cast<float>(k), 1.0f);
    const CVector& a = p.Emitters()[k].Pos;
    const CVector& b = p.Emitters()[k + 1].Pos;
    return CVector((1.0f - w) * a.x + w * b.x, (1.0f - w) * a.y + w * b.y, 0.0f);
}

float FootHeight(CParticle& p) {
    return SurfaceHeight(p, p.WorldPos.x, p.WorldPos.y) - p.WorldPos.z + 1.0f;
}

}  // namespace

void StepTornadoEmitter(CParticle& p, CEmitterRecord& e) {
    CAlignedArray<CEmitterRecord>& spine = p.Emitters();
    if (spine.GetSize() < kSpinePoints || &e != &spine[0]) return;
    const float bend = Bend(e);
    if (bend != 0.0f) {
        e.Pos.z = FootHeight(p);
        // The foot drifts, at most 0.01 a step, towards the point twenty
        // steps of motion behind the emitter.
        const CVector d = -(p.Motion * 20.0f + e.Pos);
        CVector base = e.Pos;
        const float length = d.Length();
        if (length > 0.0f) base += d * (std::min(length / 2.0f, 0.01f) / length);
        for (int32_t i = 0; i < kSpinePoints; ++i) {
            const float a = static_cast<float>(i) / 5.0f;
            const float k = 0.4f * (std::cos(a * kPi) + (1.0f - a) * bend + 1.0f);
            spine[i].Pos = base * k;
        }
    } else {
        CVector base = e.Pos - p.Motion;
        base = CVector(base.x * 0.95f, base.y * 0.95f, 0.0f);
        for (int32_t i = 0; i < kSpinePoints; ++i)
            spine[i].Pos = base * std::cos(static_cast<float>(i) / 5.0f * kPi / 2.0f);
        e.Pos.z = FootHeight(p);
    }
    if (!p.GetCarrier() && bend == 0.0f && p.GetLiveCount() > 0) {
        // The cursed unit is gone: the funnel dies out.
        p.SetFlag(CParticle::kEmitting | CParticle::kKeepAlive, false);
        p.SetCarrier(nullptr);
    }
}

int InitTornado(CParticle& p, CParticleRecord& r, int32_t) {
    if (p.Emitters().GetSize() < kSpinePoints) return 0;
    const CEmitterRecord& e0 = p.Emitters()[0];
    const float t = Unit(p);
    r.Phase = static_cast<int32_t>(Rand(p) % 3);
    r.Colour = static_cast<uint32_t>(p.FrameTicks);
    r.Pos = CVector(p.WorldPos.x, p.WorldPos.y, p.WorldPos.z + e0.Pos.z);
    r.Life = 100 + static_cast<int32_t>(Rand(p) % 9);
    r.FrameTimer = 0;
    const CVector offset = SpineOffset(p, t, static_cast<int32_t>(RoundEven(5.0 * t)));
    const float angle = Uniform(p, -kPi, kPi);
    r.Aux[2] = 0.1f;
    r.Aux[1] = t;
    const float s = 1.0f - t;
    const float radius = Uniform(p, 0.8f, 2.0f) * (s * s * s * s + 0.2f) * 2.0f;
    r.Aux[3] = Uniform(p, 0.06f * kPi, 0.07f * kPi) * (1.1f - s * s) * 1.5f;
    r.Aux[5] = 0.0f;
    r.Aux[4] = e0.Value[5];
    r.Vel = CVector(angle, radius, 0.0f);
    r.Pos.x += std::sin(angle) * radius + offset.x;
    r.Pos.y += std::cos(angle) * radius + offset.y;
    r.Pos.z += t * FunnelHeight(e0);
    if (r.Phase != 0) {
        r.Size = (radius + 0.3f) * p.StartSize;
        r.Frame = static_cast<int32_t>(Rand(p) % 12);
    } else {
        r.Frame = 12 + static_cast<int32_t>(Rand(p) % 4);
        r.Size = 0.15f * p.StartSize;
    }
    return 1;
}

int UpdateTornado(CParticle& p, CParticleRecord& r) {
    if (p.Emitters().GetSize() < kSpinePoints) return 0;
    const CEmitterRecord& e0 = p.Emitters()[0];
    if (!CountDown(r)) return 0;
    // The rise accelerates; past the top the particle ends.
    const float t = r.Aux[1] + r.Aux[5];
    r.Aux[1] = t;
    r.Aux[5] += 0.0001f;
    if (t > 1.0f) return 0;
    const CVector offset = SpineOffset(p, t, static_cast<int32_t>(5.0f * t));
    r.Vel.x += r.Aux[3];
    r.Aux[3] *= 1.01f;
    r.Vel.y *= r.Aux[4];
    const float angle = r.Vel.x;
    const float radius = r.Vel.y;
    r.Pos = CVector(p.WorldPos.x + std::sin(angle) * radius + offset.x,
                    p.WorldPos.y + std::cos(angle) * radius + offset.y,
                    p.WorldPos.z + e0.Pos.z + t * FunnelHeight(e0));
    if (r.Life > 8) r.Aux[2] = std::min(r.Aux[2] + 0.1f, 1.0f);
    const float alpha = std::sqrt(std::max(0.0f, 1.0f - t)) * r.Aux[2] * 255.0f;
    r.Colour = WithAlpha(r.Colour, static_cast<int32_t>(RoundEven(alpha)));
    if (r.Phase != 0) {
        r.Size = (radius + 0.3f) * p.StartSize;
        r.Frame = (r.Frame + 1) % 12;
    } else {
        r.Frame = 12 + (r.Frame - 12 + 1) % 4;
    }
    return 1;
}

bool InstallTornadoFamily(CParticle& p, EParticleFamily family) {
    if (family != EParticleFamily::Tornado) return false;
    p.InitRoutine = InitTornado;
    p.UpdateRoutine = UpdateTornado;
    p.EmitterRoutine = StepTornadoEmitter;
    LayOutSpine(p);
    return true;
}
