// Effect objects that scripts place (point lights, particle sources, sounds,
// lightnings) and areas of circles and rectangles.
#include <algorithm>
#include <climits>

#include "core/stream.h"
#include "script/script.h"
#include "script/script_args.h"

using namespace script_args;

namespace {

// One less, stopping at the smallest value.
int32_t Decrement(int32_t& value) {
    // The old value is returned, so callers that count down test the number from before the step.
    const int32_t old = value;
    // Without this stop, decrementing the smallest value would be a signed overflow.
    if (value > INT32_MIN) --value;
    return old;
}

template <typename List>
auto FindById(List& list, int32_t id) {
    // Gives the first record with the id, or the end of the list, which callers must test before
    // using the result.
    return std::find_if(list.begin(), list.end(), [id](const auto& record) { return record.id == id; });
}

// These limits stop new entries; an id that already exists can still be replaced when its list is
// full.
constexpr size_t kMaxSources = 4096;
constexpr size_t kMaxShapes = 4096;
constexpr size_t kMaxAreas = 4096;

}  // namespace

// The world is told first, because the cell has to be emptied last to still supply the object. An
// empty cell is accepted, so callers need no check of their own.
void CScript::RemoveEffectRef(CObjectRef& ref) {
    if (ref.IsEmpty()) return;
    if (m_world) m_world->RemoveEffect(ref.Get());
    ref.Reset();
}

// Lights sit in fixed slots that are reset to their defaults, while the other lists are emptied.
// Effects are taken out of the world before their records go. Areas are not touched.
void CScript::ClearEffects() {
    for (ScriptPointLight& light : m_lights) {
        RemoveEffectRef(light.light);
        light = ScriptPointLight();
    }
    for (ScriptParticleSource& source : m_particles) RemoveEffectRef(source.effect);
    m_particles.clear();
    for (ScriptSoundSource& source : m_sounds) RemoveEffectRef(source.effect);
    m_sounds.clear();
    for (ScriptLightning& lightning : m_lightnings) RemoveEffectRef(lightning.effect);
    m_lightnings.clear();
}

// Adds an empty area when the id is unknown, so even a lookup can make the list grow. Callers
// check kMaxAreas beforehand.
CScriptArea& CScript::FindArea(int32_t id) {
    for (CScriptArea& area : m_areas) {
        if (area.id == id) return area;
    }
    CScriptArea& area = m_areas.emplace_back();
    area.id = id;
    return area;
}

void CScript::DeleteArea(int32_t id) {
    std::erase_if(m_areas, [id](const CScriptArea& area) { return area.id == id; });
}

int32_t CScript::IsInArea(int32_t id, float x, float y) {
    // With the list full, an unknown id is answered here, since FindArea would add one area more.
    // An unknown id has no shapes, so 0 is the right answer either way.
    if (m_areas.size() >= kMaxAreas && std::none_of(m_areas.begin(), m_areas.end(),
                                                    [id](const CScriptArea& area) { return area.id == id; }))
        return 0;
    for (const ScriptAreaShape& shape : FindArea(id).shapes) {
        const float* v = shape.values;
        // Kind 0 is a circle whose third value is the radius already squared; its edge is outside.
        // With radius 5 around the origin, the point (3, 4) gives 25 < 25 and does not count. For
        // a rectangle the edges count as inside, and the lower corner must come first or no point
        // matches.
        if (shape.kind == 0) {
            const float dx = x - v[0], dy = y - v[1];
            if (dx * dx + dy * dy < v[2]) return 1;
        } else if (v[0] <= x && x <= v[2] && v[1] <= y && y <= v[3]) {
            return 1;
        }
    }
    return 0;
}

// Returns true for each id of this family, even when there was nothing to do, so that Execute does
// not offer the command to the next handler. False means that the id is not handled here.
bool CScript::ExecuteEffectCommand(SSCCmd& cmd) {
    IScriptWorld* w = m_world;
    auto firstLight = [&](int32_t id) -> ScriptPointLight* {
        for (ScriptPointLight& light : m_lights) {
            // Empty slots are skipped because their id says nothing about a placed light.
            if (!light.light.IsEmpty() && light.id == id) return &light;
        }
        return nullptr;
    };
    auto startMove = [&](CGameObject* effect, int32_t& moving, int32_t& remove, int32_t& ticksLeft,
                         float (&step)[3]) {
        float position[3] = {};
        if (w && effect) w->GetPosition(effect, position);
        // Arguments 1 to 3 are the target, 4 the number of ticks and 5 whether to remove the
        // effect at the end. Moving from x = 10 to 20 in 5 ticks gives a step of 2. With 0 ticks
        // the step is not finite, but UpdateEffects ends such a move before applying it.
        moving = 1;
        remove = ScriptRound(F(cmd, 5));
        ticksLeft = ScriptRound(F(cmd, 4));
        const float scale = 1.0f / static_cast<float>(ticksLeft);
        for (int axis = 0; axis < 3; ++axis) step[axis] = (F(cmd, 1 + static_cast<size_t>(axis)) - position[axis]) * scale;
    };
    auto create = [&](ScriptEffectSpec& spec, CObjectRef& into) {
        CGameObject* effect = w ? w->CreateEffect(spec) : nullptr;
        // The cell must take the object before the release below, which could otherwise give up
        // the last reference.
        into.Assign(effect);
        if (effect) effect->Release();  // the holder's cell keeps the reference
    };
    switch (cmd.id) {
    case 11: {  // CreatePointLight
        const int32_t id = ScriptRound(F(cmd, 0));
        ScriptPointLight* slot = nullptr;
        // Takes the first slot that is empty or already holds this id; in the second case the old
        // light is removed from the world first.
        for (ScriptPointLight& light : m_lights) {
            if (light.light.IsEmpty()) {
                slot = &light;
                break;
            }
            if (light.id == id) {
                RemoveEffectRef(light.light);
                slot = &light;
                break;
            }
        }
        if (!slot) return true;  // all 256 slots hold other lights
        *slot = ScriptPointLight();
        ScriptEffectSpec spec;
        spec.classId = script_effect::kPointLight;
        for (int i = 0; i < 3; ++i) {
            spec.position[i] = F(cmd, 1 + static_cast<size_t>(i));
            // Scripts give colours from 0 to 255, and the effect takes 0 to 1: 255 becomes 1 and
            // 51 becomes 0.2.
            spec.colour[i] = F(cmd, 5 + static_cast<size_t>(i)) * (1.0f / 255.0f);
        }
        spec.size = F(cmd, 4);
        create(spec, slot->light);
        slot->id = id;
        return true;
    }
    case 12:
        if (ScriptPointLight* light = firstLight(ScriptRound(F(cmd, 0))))
            startMove(light->light.Get(), light->moving, light->removeWhenDone, light->ticksLeft, light->step);
        return true;
    case 13:
        if (ScriptPointLight* light = firstLight(ScriptRound(F(cmd, 0)))) {
            RemoveEffectRef(light->light);
            *light = ScriptPointLight();
        }
        return true;
    case 14: {  // CreateParticleSource
        int32_t typeId = 0, lifetime = -1;
        // Checked before anything is removed, so an unknown particle type leaves an existing
        // source with this id in place.
        if (!w || !w->FindParticleType(S(cmd, 0), typeId, lifetime) || typeId == 0) return true;
        int32_t id = ScriptRound(F(cmd, 0));
        // A negative number asks for an automatic id. The counter runs downwards, so successive
        // sources get different ids; lightnings draw from the same counter.
        if (id < 0) id = Decrement(m_firstAutoId);
        auto it = FindById(m_particles, id);
        if (it == m_particles.end()) {
            if (m_particles.size() >= kMaxSources) return true;
            it = m_particles.insert(m_particles.end(), ScriptParticleSource());
        } else {
            // An existing id is reused in place: the old effect goes, and the record returns to
            // its defaults so that no earlier move or lifetime carries over.
            RemoveEffectRef(it->effect);
            *it = ScriptParticleSource();
        }
        ScriptEffectSpec spec;
        spec.classId = script_effect::kParticle;
        spec.typeId = typeId;
        for (int i = 0; i < 3; ++i) spec.position[i] = F(cmd, 1 + static_cast<size_t>(i));
        spec.size = F(cmd, 4);
        create(spec, it->effect);
        it->id = id;
        it->lifetime = lifetime;
        return true;
    }
    case 16: {
        auto it = FindById(m_particles, ScriptRound(F(cmd, 0)));
        if (it != m_particles.end()) startMove(it->effect.Get(), it->moving, it->removeWhenDone, it->ticksLeft, it->step);
        return true;
    }
    case 17: {
        auto it = FindById(m_particles, ScriptRound(F(cmd, 0)));
        if (it != m_particles.end()) {
            RemoveEffectRef(it->effect);
            m_particles.erase(it);
        }
        return true;
    }
    case 18:
    case 231: {
        auto it = FindById(m_particles, ScriptRound(F(cmd, 0)));
        if (it == m_particles.end() || it->effect.IsEmpty() || !w) return true;
        // The two commands differ in how the carrier is named: 18 gives its number directly, and
        // 231 gives an object whose key is used.
        if (cmd.id == 18) w->SetEffectCarrier(it->effect.Get(), ScriptRound(F(cmd, 1)));
        else if (O(cmd, 0)) w->SetEffectCarrier(it->effect.Get(), O(cmd, 0)->GetKey());
        return true;
    }
    case 186: {
        auto it = FindById(m_particles, ScriptRound(F(cmd, 0)));
        if (it != m_particles.end() && !it->effect.IsEmpty() && w) w->SetEffectSize(it->effect.Get(), F(cmd, 1));
        return true;
    }
    case 23: {  // CreateFX
        ScriptEffectSpec spec;
        spec.classId = script_effect::kSound;
        for (int i = 0; i < 3; ++i) spec.position[i] = F(cmd, static_cast<size_t>(i));
        spec.values[0] = F(cmd, 3);
        spec.values[1] = F(cmd, 4);
        spec.name = S(cmd, 0).substr(0, 255);
        spec.loop = false;  // nobody keeps it: it plays once
        CObjectRef none;
        create(spec, none);
        return true;
    }
    case 22:
    case 24: {  // CreateFXSource, CreateRandomizedFXSource
        int32_t id = ScriptRound(F(cmd, 0));
        // Sounds have an automatic counter of their own, so their ids are independent of those of
        // particles and lightnings.
        if (id < 0) id = Decrement(m_secondAutoId);
        auto it = FindById(m_sounds, id);
        if (it == m_sounds.end()) {
            if (m_sounds.size() >= kMaxSources) return true;
            it = m_sounds.insert(m_sounds.end(), ScriptSoundSource());
        } else {
            RemoveEffectRef(it->effect);
            *it = ScriptSoundSource();
        }
        it->id = id;
        for (int i = 0; i < 3; ++i) it->position[i] = F(cmd, 1 + static_cast<size_t>(i));
        it->values[0] = F(cmd, 4);
        it->values[1] = F(cmd, 5);
        it->name = S(cmd, 0).substr(0, 255);
        // A randomized source is only recorded here. Its sounds are created by UpdateEffects when
        // the countdown runs out, so no effect is made now.
        if (cmd.id == 24) {
            it->minimumTicks = ScriptRound(F(cmd, 6));
            // A maximum below the minimum sounds at the minimum.
            it->maximumTicks = std::max(it->minimumTicks, ScriptRound(F(cmd, 7)));
            it->radius = F(cmd, 8);
            it->randomized = 1;
            return true;
        }
        ScriptEffectSpec spec;
        spec.classId = script_effect::kSound;
        std::copy(std::begin(it->position), std::end(it->position), spec.position);
        spec.values[0] = it->values[0];
        spec.values[1] = it->values[1];
        spec.name = it->name;
        // A plain source keeps its effect in the record, which is how command 25 can find and
        // remove it later.
        create(spec, it->effect);
        return true;
    }
    case 25: {
        auto it = FindById(m_sounds, ScriptRound(F(cmd, 0)));
        if (it != m_sounds.end()) {
            RemoveEffectRef(it->effect);
            m_sounds.erase(it);
        }
        return true;
    }
    case 15: {  // CreateLightning
        // The sign is tested before conversion and the number is cut, not rounded: 2.7 gives id 2,
        // and -0.4 takes an automatic id.
        const int32_t id = F(cmd, 0) >= 0.0f ? ScriptTrunc(F(cmd, 0)) : Decrement(m_firstAutoId);
        if (m_lightnings.size() >= kMaxSources) return true;
        // An id already in use is not replaced; a further lightning is added beside it. Command 26
        // therefore walks the whole list and removes every match.
        ScriptLightning& lightning = m_lightnings.emplace_back();
        lightning.id = id;
        ScriptEffectSpec spec;
        spec.classId = script_effect::kLightning;
        for (int i = 0; i < 3; ++i) {
            spec.position[i] = F(cmd, 1 + static_cast<size_t>(i));
            spec.target[i] = F(cmd, 4 + static_cast<size_t>(i));
        }
        spec.size = F(cmd, 7);
        create(spec, lightning.effect);
        return true;
    }
    case 26: {
        const int32_t id = ScriptTrunc(F(cmd, 0));
        for (auto it = m_lightnings.begin(); it != m_lightnings.end();) {
            if (it->id == id) {
                // The effect goes before the record, because the record's cell is the way to reach
                // it. The iterator continues from the result of erase, as the erased one is no
                // longer valid.
                RemoveEffectRef(it->effect);
                it = m_lightnings.erase(it);
            } else {
                ++it;
            }
        }
        return true;
    }
    case 195:
    case 196: {
        const int32_t id = ScriptRound(F(cmd, 0));
        // FindArea would add an unknown id, so a full list is checked first; adding shapes to a
        // known area stays possible.
        if (m_areas.size() >= kMaxAreas &&
            std::none_of(m_areas.begin(), m_areas.end(), [id](const CScriptArea& area) { return area.id == id; }))
            return true;
        CScriptArea& area = FindArea(id);
        if (area.shapes.size() >= kMaxShapes) return true;
        ScriptAreaShape shape;
        if (cmd.id == 195) {
            shape.kind = 1;
            for (int i = 0; i < 4; ++i) shape.values[i] = F(cmd, 1 + static_cast<size_t>(i));
        } else {
            shape.kind = 0;
            shape.values[0] = F(cmd, 1);
            shape.values[1] = F(cmd, 2);
            // The radius is squared once here, so IsInArea can compare squared distances without a
            // root: a radius of 5 is stored as 25.
            shape.values[2] = F(cmd, 3) * F(cmd, 3);
        }
        area.shapes.push_back(shape);
        return true;
    }
    case 198: DeleteArea(ScriptRound(F(cmd, 0))); return true;
    default: return false;
    }
}

// Advances the effects by one tick: randomized sounds first, then moving lights, then particle
// sources with their moves and lifetimes.
void CScript::UpdateEffects() {
    IScriptWorld* w = m_world;
    for (ScriptSoundSource& source : m_sounds) {
        if (!source.randomized) continue;
        Decrement(source.countdown);
        // A countdown of 3 becomes 2 and 1 on the next two ticks and sounds on the third, when it
        // reaches 0.
        if (source.countdown > 0) continue;
        // Counts the possible delays with both ends included: 10 to 20 gives 11, and a draw modulo
        // 11 adds 0 to 10. The 64-bit type keeps the difference from overflowing, and the least
        // value of 1 keeps the modulo from dividing by zero.
        const int64_t spread = std::max<int64_t>(int64_t{source.maximumTicks} - source.minimumTicks, 0) + 1;
        const uint32_t draw = w ? w->NextRandom() : 0u;
        source.countdown = static_cast<int32_t>(
            std::min<int64_t>(source.minimumTicks + static_cast<int64_t>(draw % static_cast<uint64_t>(spread)), INT32_MAX));
        // The previous sound is removed before the next is made, so a source holds at most one
        // effect.
        RemoveEffectRef(source.effect);
        // Maps a 32-bit draw onto -radius to +radius: 0 gives the lower end and the largest draw
        // the upper. The two offsets are drawn separately, so the sounds spread over a square. The
        // y offset takes its draw first, and swapping the lines would change the places produced
        // by a given random sequence.
        const float dy = -source.radius + 2.0f * source.radius * static_cast<float>(w ? w->NextRandom() : 0u) / 4294967295.0f;
        const float dx = -source.radius + 2.0f * source.radius * static_cast<float>(w ? w->NextRandom() : 0u) / 4294967295.0f;
        ScriptEffectSpec spec;
        spec.classId = script_effect::kSound;
        spec.position[0] = source.position[0] + dx;
        spec.position[1] = source.position[1] + dy;
        spec.position[2] = source.position[2];
        spec.values[0] = source.values[0];
        spec.values[1] = source.values[1];
        spec.name = source.name;
        spec.loop = false;  // each of a randomized source's sounds plays once
        CGameObject* effect = w ? w->CreateEffect(spec) : nullptr;
        source.effect.Assign(effect);
        if (effect) effect->Release();
    }
    // Adds the step to the effect's present position and not to a stored one. Nothing moves
    // without a world, an effect or a known position.
    auto step = [&](CObjectRef& effect, const float (&delta)[3]) {
        float position[3] = {};
        if (!w || effect.IsEmpty() || !w->GetPosition(effect.Get(), position)) return;
        for (int i = 0; i < 3; ++i) position[i] += delta[i];
        w->MoveEffect(effect.Get(), position);
    };
    for (ScriptPointLight& light : m_lights) {
        if (light.light.IsEmpty() || !light.moving) continue;
        // The value from before the decrement decides. A move of 3 ticks sees 3, 2 and 1, which
        // gives three steps, and ends on the fourth pass, which sees 0.
        const int32_t n = Decrement(light.ticksLeft);
        if (n > 0) {
            step(light.light, light.step);
        } else {
            light.moving = 0;
            if (light.removeWhenDone) {
                RemoveEffectRef(light.light);
                // Resetting the record makes the slot free for the next light.
                light = ScriptPointLight();
            }
        }
    }
    for (auto it = m_particles.begin(); it != m_particles.end();) {
        // Read before it is lowered: a lifetime of 2 survives the passes that see 2 and 1 and is
        // removed on the one that sees 0. A negative lifetime is neither lowered nor matched, so
        // such a source stays until it is removed by other means.
        const int32_t lifetime = it->lifetime;
        if (lifetime > 0) --it->lifetime;
        bool done = false;
        if (it->moving) {
            const int32_t n = Decrement(it->ticksLeft);
            if (n > 0) {
                step(it->effect, it->step);
            } else {
                it->moving = 0;
                done = it->removeWhenDone != 0;
            }
        }
        // The end of a move and the end of the lifetime share this one removal, so a source that
        // meets both on the same tick is erased once.
        if (done || lifetime == 0) {
            RemoveEffectRef(it->effect);
            it = m_particles.erase(it);
        } else {
            ++it;
        }
    }
}
