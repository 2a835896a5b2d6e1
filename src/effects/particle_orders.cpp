// Order marks and swarms: a dotted line of marks along the path a unit will
// walk (one a tick of its order, coloured by the kind of order), the green or
// red marker spreading on the ground where an order points, and a swarm of
// eighty sparks darting round their carrier in short flights with streaks
// behind them.
#include <algorithm>
#include <array>
#include <cmath>

#include "effects/particle.h"
#include "effects/particle_draws.h"
#include "effects/particle_family_routines.h"
#include "world/map_object.h"

using namespace particle_draws;

namespace {

constexpr int32_t kMarkFrame = 15;
constexpr int32_t kLifeUnset = -10;
constexpr int32_t kRingMarks = 128;
constexpr int32_t kSwarmSparks = 80;
constexpr int32_t kNoCarrierFlight = -13;
constexpr int32_t kLastColour = 11;

constexpr float kPathFade[9] = {0.0f, 0.0f, 0.15f, 0.3f, 0.45f, 0.6f, 0.75f, 0.9f, 1.0f};
constexpr int32_t kTargetFade[7] = {0, 0, 64, 144, 255, 255, 255};
constexpr float kRays[4][2] = {{0.707f, 0.707f}, {-0.707f, -0.707f}, {-0.707f, 0.707f}, {0.707f, -0.707f}};
constexpr uint32_t kSwarmColours[12] = {0xFBFE8F, 0xFCE395, 0xFCC99A, 0xFFB09A, 0xFF9BA3, 0xFC98B0,
                                        0xFA96C3, 0xF795D4, 0xF393ED, 0xEF90F9, 0xEF90F9, 0xEF90F9};
constexpr int32_t kSwarmFade[10] = {0, 64, 112, 255, 255, 255, 255, 255, 255, 255};

// Each flight step a spark shrinks by 0.93.
const float* SwarmSizes() {
    static const auto sizes = [] {
        std::array<float, 12> s{};
        for (size_t k = 0; k < s.size(); ++k) s[k] = static_cast<float>(std::pow(0.93, static_cast<double>(k)));
        return s;
    }();
    return sizes.data();
}

// The mark colour of an order kind: grey to stand, green to move, orange to
// attack; any other kind is grey.
uint32_t PathColour(float kind) {
    if (kind == 1.0f) return 0x40FF40u;
    if (kind == 2.0f) return 0xFF8028u;
    return 0xB0B0B0u;
}


}  // namespace

// ---------------------------------------------------------------- path marks

int InitPathMarks(CParticle& p, CParticleRecord& r, int32_t index) {
    CAlignedArray<CEmitterRecord>& records = p.Emitters();
    if (records.GetSize() == 0) {
        records.SetSize(1);
        records[0] = CEmitterRecord();
        SetEmitterValues(records[0], 0, CVector(-1.0f, -1.0f, -1.0f));
        records[0].Counter = static_cast<int32_t>(PathColour(p.Strength));
    }
    CEmitterRecord& e = records[0];
    CObject3D* carrier = p.GetCarrier();
    if (!carrier || static_cast<float>(index) > p.Param2) return 0;
    // Where the carrier's order puts it `index` ticks ahead.
    CVector at = carrier->Position();
    if (auto* object = dynamic_cast<CMapObject*>(carrier)) {
        const CWorld* world = p.GetWorld();
        at = object->GetPosition(static_cast<float>((world ? world->GetTick() : 0) + index));
    }
    if (at.x == e.Value[0] && at.y == e.Value[1] && at.z == e.Value[2]) return 0;
    SetEmitterValues(e, 0, at);
    r.Pos = CVector(at.x, at.y, WalkableHeight(p, at.x, at.y) + 0.15f);
    r.Size = 0.07f;
    r.Frame = kMarkFrame;
    r.Life = kLifeUnset;
    r.FrameTimer = index;
    r.Colour = static_cast<uint32_t>(e.Counter) & 0x00FFFFFFu;
    return 1;
}

int UpdatePathMarks(CParticle& p, CParticleRecord& r) {
    // Marks further along the path live longer.
    if (r.Life == kLifeUnset) r.Life = r.FrameTimer * 8 / std::max(p.GetLiveCount(), 1) + 7;
    const int32_t l = r.Life;
    r.Life = l - 1;
    if (l - 1 < 0) return 0;
    r.Colour = WithAlpha(r.Colour, static_cast<int32_t>(RoundEven(TableAt(kPathFade, l) * 255.0)));
    return 1;
}

void StepPathMarksEmitter(CParticle& p, CEmitterRecord&) {
    // Every mark is made in the first step.
    p.SetFlag(CParticle::kEmitting, false);
}

// ---------------------------------------------------------------- target marks

int InitTargetMark(CParticle& p, CParticleRecord& r, int32_t index) {
    if (p.Emitters().GetSize() == 0) return 0;
    if (index < kRingMarks) {
        const float angle = 0.049140625f * static_cast<float>(index);
        r.Vel = CVector(0.1f * std::sin(angle), 0.1f * std::cos(angle), 0.0f);
    } else {
        // The red marker's four rays of 32 marks.
        const int32_t k = std::min((index - kRingMarks) / 32, 3);
        const float f = static_cast<float>(index & 31) * 0.0032258064f;
        r.Vel = CVector(f * kRays[k][0], f * kRays[k][1], 0.0f);
    }
    r.Pos = p.WorldPos;
    r.Size = 0.0f;
    r.Life = 6;
    r.Frame = kMarkFrame;
    r.Aux[0] = 0.07f;
    r.Aux[1] = 1.0f;
    r.Colour = static_cast<uint32_t>(p.Emitters()[0].Counter) & 0x00FFFFFFu;
    return 1;
}

int UpdateTargetMark(CParticle& p, CParticleRecord& r) {
    const int32_t a = r.Life;
    r.Life = a - 1;
    if (a - 1 < 0) return 0;
    r.Colour = WithAlpha(r.Colour, TableAt(kTargetFade, a));
    r.Pos += r.Vel;
    // On the ground, or on the plane of the face under the marker's point.
    const CEmitterRecord& e = p.Emitters()[0];
    const float plane = e.Vel.x -
                        ((r.Pos.x - p.WorldPos.x) * e.Value[0] + (r.Pos.y - p.WorldPos.y) * e.Value[1]) * e.Value[2];
    r.Pos.z = std::max(SurfaceHeight(p, r.Pos.x, r.Pos.y) + 0.1f, plane + 0.1f);
    r.Size = r.Aux[0];
    r.Vel = r.Vel * 1.05f;
    r.Aux[0] *= r.Aux[1];
    return 1;
}

void StepTargetMarkEmitter(CParticle& p, CEmitterRecord& e) {
    if (e.Tag == 0) {
        CVector normal;
        float height = 0.0f;
        WalkableFace(p, p.WorldPos.x, p.WorldPos.y, normal, height);
        e.Vel.x = height;
        SetEmitterValues(e, 0, normal);
        if (normal.z != 0.0f) e.Value[2] = 1.0f / normal.z;
    }
    // The marks are made in the first step only.
    if (++e.Tag > 1) p.SetFlag(CParticle::kEmitting, false);
}

// ---------------------------------------------------------------- swarm

void StepSwarmEmitter(CParticle& p, CEmitterRecord& e) {
    const int32_t c = e.Tag;
    e.Tag = c - 1;
    if (c - 1 >= 0) {
        // In flight: next colour and size, now and then a kick.
        e.Counter = std::min(e.Counter + 1, kLastColour);
        CVector velocity = EmitterValues(e, 0);
        if (Rand(p) % 6 == 0) velocity += SignedBall(p) * (p.StartSize * 0.05f);
        SetEmitterValues(e, 0, velocity);
        e.Pos += velocity;
        e.Vel = velocity;
        return;
    }
    if (p.GetCarrier()) {
        // A new flight of 7 to 9 steps.
        e.Counter = static_cast<int32_t>(Rand(p) % 3);
        CVector spread;
        spread.x = Uniform(p, -0.2f, 0.2f);
        spread.y = Uniform(p, -0.2f, 0.2f);
        spread.z = Uniform(p, -0.2f, 0.2f);
        e.Pos = p.WorldPos + spread * p.StartSize;
        SetEmitterValues(e, 0, SignedBall(p) * (p.StartSize * 0.2f));
        e.Tag = 7 + static_cast<int32_t>(Rand(p) % 3);
        e.Vel = CVector();
        return;
    }
    e.Tag = kNoCarrierFlight;
}

int InitSwarm(CParticle& p, CParticleRecord& r, int32_t) {
    const CAlignedArray<CEmitterRecord>& sparks = p.Emitters();
    if (sparks.GetSize() == 0) return 0;
    const float* sizes = SwarmSizes();
    if (p.GetLiveCount() < std::min(kSwarmSparks, sparks.GetSize())) {
        // A spark's head.
        r.Phase = p.GetLiveCount();
        r.Colour = 0x00FFFFFFu;
        r.Life = 15;
        r.Frame = static_cast<int32_t>(Rand(p) & 3);
        r.Pos = p.WorldPos;
        r.Size = 0.0f;
        return 1;
    }
    // A streak on a spark's last step.
    const CEmitterRecord& e = sparks[static_cast<int32_t>(Rand(p) % static_cast<uint32_t>(sparks.GetSize()))];
    const int32_t colour = std::clamp(e.Counter, 0, kLastColour);
    r.Colour = kSwarmColours[colour];
    r.Life = std::min(e.Tag + 1, 5);
    r.Frame = 4;
    r.Phase = -1;
    r.Pos = e.Pos + e.Vel * (Unit(p) - 1.0f);
    r.Size = sizes[colour] * p.StartSize * 0.1f;
    return 1;
}

int UpdateSwarm(CParticle& p, CParticleRecord& r) {
    if (r.Phase < 0) {
        if (--r.Life <= 0) return 0;
        ++r.Frame;
        r.Colour = WithAlpha(r.Colour, TableAt(kSwarmFade, r.Life));
        return 1;
    }
    if (r.Phase >= p.Emitters().GetSize()) return 0;
    const CEmitterRecord& e = p.Emitters()[r.Phase];
    if (e.Tag == kNoCarrierFlight) return 0;
    const int32_t colour = std::clamp(e.Counter, 0, kLastColour);
    r.Frame = (r.Frame + 1) & 3;
    r.Pos = e.Pos;
    r.Size = SwarmSizes()[colour] * p.StartSize * 0.15f;
    r.Colour = WithAlpha(kSwarmColours[colour], TableAt(kSwarmFade, std::min(r.Life, 9)));
    if (e.Vel.x == 0.0f && e.Vel.y == 0.0f && e.Vel.z == 0.0f) {
        // A new flight: no streak from where the last one ended.
        r.PrevPos = r.Pos;
        r.PrevSize = r.Size;
        r.PrevColour = r.Colour;
        r.Size = p.StartSize * 0.15f;
    }
    return 1;
}

bool InstallOrderFamilies(CParticle& p, EParticleFamily family) {
    switch (family) {
    case EParticleFamily::PathMarks:
        p.InitRoutine = InitPathMarks;
        p.UpdateRoutine = UpdatePathMarks;
        p.EmitterRoutine = StepPathMarksEmitter;
        return true;
    case EParticleFamily::TargetMark:
        p.InitRoutine = InitTargetMark;
        p.UpdateRoutine = UpdateTargetMark;
        p.EmitterRoutine = StepTargetMarkEmitter;
        if (p.Emitters().GetSize() > 0) p.Emitters()[0].Counter = p.GetTypeId() == 0x203a ? 0x40FF40 : 0xFF4040;
        return true;
    case EParticleFamily::Swarm:
        p.InitRoutine = InitSwarm;
        p.UpdateRoutine = UpdateSwarm;
        p.EmitterRoutine = StepSwarmEmitter;
        return true;
    default: return false;
    }
}
