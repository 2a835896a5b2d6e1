// The step and the drawing every particle effect shares: the emitter follows
// its carrier, the family's routines run, new particles are emitted and the
// bounds kept; the drawing hands the live particles, interpolated between the
// last two ticks, to the renderer as one batch of sprites.
#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "client/world_client.h"
#include "core/random.h"
#include "effects/particle.h"
#include "effects/particle_manager.h"
#include "gfx/texture.h"
#include "gfx/visualizator.h"
#include "world/object3d.h"
#include "world/world.h"

namespace {

// Emission attempts for a step: at least the effect's count, else one for
// each spacing the emitter moved (halves to even).
int32_t EmissionCount(const CParticle& p) {
    int64_t earned = 0;
    if (p.EmitSpacing > 0.0f) {
        const double moved = std::nearbyint(static_cast<double>(p.MotionLength) / p.EmitSpacing);
        // The cap comes before the cast, since a double too large for the integer has no defined
        // result. The larger of the two counts is used, not their sum: spacing 1, movement 3 and
        // EmitCount 2 give 3.
        earned = moved >= INT_MAX ? INT_MAX : static_cast<int64_t>(moved);
    }
    return static_cast<int32_t>(std::max<int64_t>(p.EmitCount, earned));
}

// Each byte is blended by itself, so no channel spills into the next. Halfway from 0 to 255 gives
// 127, the fraction being dropped.
uint32_t Mix(uint32_t previous, uint32_t current, float t) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const float a = static_cast<float>((previous >> shift) & 0xFFu);
        const float b = static_cast<float>((current >> shift) & 0xFFu);
        out |= (static_cast<uint32_t>(t * b + (1.0f - t) * a) & 0xFFu) << shift;
    }
    return out;
}

// The sprite arrays every effect's drawing shares; they only grow.
struct SSpriteArrays {
    // Both arrays must have the same length, as one index serves both.
    std::vector<SParticleRecord> positions;
    std::vector<SParticleSprite> looks;
};

// Every Draw writes from the first element again, so the contents last until the next effect is
// drawn.
SSpriteArrays& SharedSprites() {
    static SSpriteArrays arrays;
    return arrays;
}

}  // namespace

int CParticle::Segment() {
    // An effect unseen for long enough stands still but reports itself alive. Draw counts the
    // hidden frames and sets the count back to 0 when the box is in view.
    if (HasFlag(kFreezeWhenHidden) && HiddenDraws > kHiddenDrawLimit) return 1;

    if (CWorld* world = GetWorld()) {
        WindDirection = world->GetWindDirection();
        WindForce = world->GetWindStrength();
    }
    // The bounds start inside out, so the first particle added sets both corners.
    BoundsMin = CVector(100000.0f, 100000.0f, 100000.0f);
    BoundsMax = CVector(-100000.0f, -100000.0f, -100000.0f);

    // Must come before the carrier's point is read below.
    if (m_carrier && (m_carrier->GetFlags() & CWorldClient::kRemoved)) SetCarrier(nullptr);

    const CVector p = m_carrier ? GetCarrierPoint(m_carrier) + LocalPosition() : LocalPosition();
    // Needs the previous WorldPos, so it is worked out before that is replaced.
    Motion = p - WorldPos;
    WorldPos = p;
    MotionLength = Motion.Length();
    // Without real movement there is no direction to build axes from, so both are zero.
    if (MotionLength > 0.001f) {
        SideAxis = CVector(Motion.y, -Motion.x, 0.0f);
        if (SideAxis.Length() < 1e-10f) SideAxis = CVector(Motion.y - Motion.z, -Motion.x, Motion.x);
        SideAxis = SideAxis.Normalized();
        UpAxis = Motion.Cross(SideAxis).Normalized();
    } else {
        SideAxis = UpAxis = CVector();
    }

    // Runs after the position and motion are known and before particles are updated or emitted, so
    // both see this step's values. A routine must not resize the records while this loop runs over
    // them.
    if (EmitterRoutine)
        for (CEmitterRecord& emitter : m_emitters) EmitterRoutine(*this, emitter);

    // Step the live particles; one that ended last step goes back to the pool.
    CParticleRecord* previous = nullptr;
    for (CParticleRecord* record = m_first; record;) {
        // Read first, because the record may be freed below.
        CParticleRecord* next = record->Next;
        if (record->Dead) {
            if (previous) {
                previous->Next = next;
            } else {
                m_first = next;
            }
            if (m_last == record) m_last = previous;
            --m_liveCount;
            FreeRecord(record);
            record = next;
            continue;
        }
        // Saved before the update, as Draw blends from these values to the new ones.
        record->PrevPos = record->Pos;
        record->PrevSize = record->Size;
        record->PrevColour = record->Colour;
        record->PrevFrame = record->Frame;
        if (!UpdateRoutine || !UpdateRoutine(*this, *record)) {
            // Drawn one more frame where it stood, removed at the next step.
            record->Dead = 1;
            // An update may have changed the particle before returning 0. Making both states equal
            // keeps it still in its last frame.
            record->Pos = record->PrevPos;
            record->Size = record->PrevSize;
            record->Colour = record->PrevColour;
            record->Frame = record->PrevFrame;
        }
        GrowBounds(record->Pos);
        previous = record;
        record = next;
    }

    // Read once before emitting, so a count changed by an emitter routine works in this step and
    // one changed by an init routine in the next.
    const int32_t count = EmissionCount(*this);
    if (HasFlag(kEmitting) && (!HasFlag(kNeedsCarrier) || m_carrier) && count > 0) {
        int32_t made = 0;
        CRandom& random = Random();
        for (int32_t attempt = 0; attempt < count && m_liveCount < MaxParticles; ++attempt) {
            // EmitChance is a percentage: 0 or less emits nothing here, 100 or more lets every
            // attempt through.
            if (random.Next() % 100 >= static_cast<uint32_t>(std::max(EmitChance, 0))) continue;
            EmitOne(made++);
        }
        // If all attempts failed although the chance is above one half, a single particle is still
        // made.
        if (made == 0 && EmitChance > 50 && m_liveCount < MaxParticles) EmitOne(0);
    }

    const CVector centre = (BoundsMin + BoundsMax) * 0.5f;
    m_viewBox.centre = centre;
    m_viewBox.boxMin = BoundsMin - centre;
    m_viewBox.boxMax = BoundsMax - centre;
    m_viewBox.flags |= CBoundingVolume::kBoxValid;

    // With a carrier the effect lasts while it emits or has particles. Without one, kKeepAlive
    // takes the place of emitting.
    if (m_carrier) return HasFlag(kEmitting) || m_liveCount > 0 ? 1 : 0;
    return HasFlag(kKeepAlive) || m_liveCount > 0 ? 1 : 0;
}

int CParticle::Draw(CVisualizator* visualizator, float fraction) {
    if (m_liveCount == 0) return 1;
    CTransformLibrary* library = visualizator->GetTransformLibrary();
    if (library && library->ClassifyBox(&m_viewBox) == 2) {
        ++HiddenDraws;
        return 1;
    }
    HiddenDraws = 0;

    SSpriteArrays& arrays = SharedSprites();
    const size_t live = static_cast<size_t>(m_liveCount);
    // Both arrays grow together and hold at least one element for each live particle, so the loop
    // below needs no bounds check.
    if (arrays.positions.size() < std::max<size_t>(4096, live)) {
        arrays.positions.resize(std::max<size_t>(4096, live), SParticleRecord{});
        arrays.looks.resize(arrays.positions.size(), SParticleSprite{});
    }

    // An effect made without a texture manager draws untextured.
    CTexture* texture = m_texture.Get();
    if (texture && !m_texture.FinalLoad()) return 0;
    if (!visualizator->SetTexture(0, texture)) return 0;

    // A fraction outside 0 to 1 would carry particles past their two known states.
    const float t = std::clamp(fraction, 0.0f, 1.0f);
    const int32_t frames = GetFrameRectCount();
    size_t i = 0;
    for (const CParticleRecord* record = m_first; record; record = record->Next, ++i) {
        const CVector pos = record->PrevPos * (1.0f - t) + record->Pos * t;
        arrays.positions[i] = {pos.x, pos.y, pos.z, record->PrevSize * (1.0f - t) + record->Size * t};
        // Frames cannot be blended, so the earlier one is shown. The clamp keeps a frame number
        // beyond the texture's last rectangle within the table.
        const int32_t frame = frames > 0 ? std::clamp(record->PrevFrame, 0, frames - 1) : 0;
        // The table holds four entries for each frame, so frame 3 starts at entry 12.
        arrays.looks[i] = {Mix(record->PrevColour, record->Colour, t),
                           frames > 0 ? &m_frameRects[static_cast<size_t>(frame) * 4] : nullptr};
    }
    return visualizator->DrawParticles(Additive != 0, arrays.positions.data(), arrays.looks.data(), m_liveCount);
}
