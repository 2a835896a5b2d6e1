#pragma once
// What the family routines share: their random draws from the effect's
// generator, colours with an alpha, rounding, table look-ups, and the few
// questions they ask the world (the surface and walkable heights under a
// point, a camera shake).
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "client/world_client.h"
#include "core/random.h"
#include "core/vector.h"
#include "effects/particle.h"
#include "world/world.h"

namespace particle_draws {

constexpr float kDegree = kPi / 180.0f;
// Draws after which a search for a point inside the unit ball takes the last
// one as it is.
constexpr int32_t kBallDraws = 10;

// The next raw value of the effect's generator.
inline uint32_t Rand(const CParticle& effect) { return effect.Random().Next(); }

// A uniform number in [0, 1): the next value over 2^32.
inline float Unit(CRandom& random) {
    const float u = static_cast<float>(static_cast<double>(random.Next()) * (1.0 / 4294967296.0));
    return u < 1.0f ? u : 0.99999994f;
}
inline float Unit(const CParticle& effect) { return Unit(effect.Random()); }

// A uniform number in [-1, 1): the next value over 2^31, minus 1.
inline float Signed(const CParticle& effect) {
    return static_cast<float>(static_cast<double>(Rand(effect)) * (1.0 / 2147483648.0) - 1.0);
}

// a + u (b - a).
inline float Uniform(const CParticle& effect, float a, float b) { return a + Unit(effect) * (b - a); }

// Nearest integer, halves to even; a value out of range (or not a number,
// from a scale a script gave) is held to +-2^40 (0 for not a number).
inline int64_t RoundEven(double v) {
    constexpr double kLimit = 1099511627776.0;
    if (!(v == v)) return 0;
    return static_cast<int64_t>(std::nearbyint(v < -kLimit ? -kLimit : v > kLimit ? kLimit : v));
}

// An emission count from a rounded value, held to what an int can count.
inline int32_t CountOf(int64_t n) { return static_cast<int32_t>(n < 0 ? 0 : n > 1000000000 ? 1000000000 : n); }

inline uint32_t WhiteWithAlpha(int32_t alpha) { return static_cast<uint32_t>(alpha) << 24 | 0x00FFFFFFu; }
inline int32_t AlphaOf(uint32_t colour) { return static_cast<int32_t>(colour >> 24); }
inline uint32_t WithAlpha(uint32_t colour, int32_t alpha) {
    return static_cast<uint32_t>(alpha < 0 ? 0 : alpha > 255 ? 255 : alpha) << 24 | (colour & 0x00FFFFFFu);
}

// A point drawn in the unit ball as (s, uniform(-1, 1), uniform(-1, 1) +
// lift) until its squared length is below 1; after kBallDraws draws the last
// one is taken as it is, so a generator that never lands inside still ends.
inline CVector BallPoint(const CParticle& effect, float lift = 0.0f) {
    CVector p;
    for (int32_t draw = 0; draw < kBallDraws; ++draw) {
        p.x = Signed(effect);
        p.y = Uniform(effect, -1.0f, 1.0f);
        p.z = Uniform(effect, -1.0f, 1.0f) + lift;
        if (p.LengthSquared() < 1.0f) break;
    }
    return p;
}

// Counting down the life: false when it has run out.
inline bool CountDown(CParticleRecord& record) { return --record.Life > 0; }

// Advancing the frame: false when it passes the last frame of the atlas.
inline bool AdvanceFrame(const CParticle& effect, CParticleRecord& record) {
    if (--record.FrameTimer != 0) return true;
    if (++record.Frame >= effect.FrameCount) return false;
    record.FrameTimer = effect.FrameTicks;
    return true;
}

// The height of the surface (ground or water) under a point; 0 outside a world.
inline float SurfaceHeight(const CParticle& effect, float x, float y) {
    CWorld* world = effect.GetWorld();
    return world ? world->GetSurfaceHeight(x, y) : 0.0f;
}

// Three values drawn by `draw` until `inside` accepts them; after kBallDraws
// draws the last one is taken as it is, so a generator that never lands
// inside still ends.
template <typename Draw, typename Inside>
CVector DrawUntil(Draw&& draw, Inside&& inside) {
    CVector p;
    for (int32_t tries = 0; tries < kBallDraws; ++tries) {
        p.x = draw();
        p.y = draw();
        p.z = draw();
        if (inside(p)) break;
    }
    return p;
}

// Three values s until their squared length is below 1 (a point in the unit
// ball, not normalised).
inline CVector SignedBall(const CParticle& effect) {
    return DrawUntil([&] { return Signed(effect); }, [](const CVector& v) { return v.LengthSquared() < 1.0f; });
}

// A random unit direction: a point of the unit ball made one long; straight
// up when the draws gave the centre itself.
inline CVector UnitDirection(const CParticle& effect) {
    const CVector v = SignedBall(effect);
    const float length = v.Length();
    return length > 0.0f ? v * (1.0f / length) : CVector(0.0f, 0.0f, 1.0f);
}

// An entry of a fade or size table, the index held to its ends.
template <typename T, size_t N>
T TableAt(const T (&table)[N], int64_t index) {
    return table[index < 0 ? 0 : index >= static_cast<int64_t>(N) ? N - 1 : static_cast<size_t>(index)];
}

// The walkable height under a point: the highest bridge or floor surface
// there, else the surface height.
inline float WalkableHeight(const CParticle& effect, float x, float y) {
    const float surface = SurfaceHeight(effect, x, y);
    auto* client = dynamic_cast<CWorldClient*>(effect.GetWorld());
    return client ? client->GetBridges().GetHeight(CVector(x, y, 0.0f), surface) : surface;
}

// The walkable face at (x, y): its height and normal; height 0 and straight
// up outside a client world or where there is none.
inline void WalkableFace(const CParticle& effect, float x, float y, CVector& normal, float& height) {
    normal = CVector(0.0f, 0.0f, 1.0f);
    height = 0.0f;
    if (auto* client = dynamic_cast<CWorldClient*>(effect.GetWorld())) client->GetBridges().GetSurfaceAt(x, y, normal, height);
}

// Three of an emitter record's values, from the first named, as a vector.
inline CVector EmitterValues(const CEmitterRecord& e, int32_t first) {
    return CVector(e.Value[first], e.Value[first + 1], e.Value[first + 2]);
}
inline void SetEmitterValues(CEmitterRecord& e, int32_t first, const CVector& v) {
    e.Value[first] = v.x;
    e.Value[first + 1] = v.y;
    e.Value[first + 2] = v.z;
}

// The carrier's radius (0.1 without one) and, when asked, its centre height.
inline float CarrierRadius(const CParticle& effect, float* centreHeight = nullptr) {
    CVector centre;
    float radius = 0.0f;
    effect.GetCarrierSize(centre, radius);
    if (centreHeight) *centreHeight = centre.z;
    return radius;
}

// Stops emitting and lets the carrier go where the effect stands.
inline void LetGo(CParticle& effect) {
    effect.SetFlag(CParticle::kEmitting, false);
    effect.SetCarrier(nullptr);
}

// Stops for good: no emission, not kept alive, the carrier let go.
inline void WindDown(CParticle& effect) {
    effect.SetFlag(CParticle::kEmitting | CParticle::kKeepAlive, false);
    effect.SetCarrier(nullptr);
}

// Turns (x, y) of the vector by the angle whose cosine and sine are given.
inline void TurnXY(CVector& v, float cosine, float sine) {
    const float x = v.x * cosine - v.y * sine;
    v.y = v.x * sine + v.y * cosine;
    v.x = x;
}

}  // namespace particle_draws
