/*
 * Turns a map object's active effects into what the player sees and hears, and carries a light
 * above the object. UpdateEffects compares the owner's effect list with the records in m_visuals
 * and m_sounds: an effect without a record gets one, and a record without an effect is ended.
 * Segment works between those comparisons, counting durations down and moving the looping sound
 * and the light along. The kSwitchedOff and kHeld flags decide whether LightOn and LightOff act.
 * The managers and the sound player may be absent, and the work that needs them is then skipped.
 */
#include "world/map_object_client.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/client_specific_manager.h"
#include "core/errors.h"
#include "core/random.h"
#include "world/game_state_vars.h"
#include "gfx/client_services.h"
#include "world/object3d_client.h"
#include "world/map_object.h"
#include "world/object3d_specific.h"
#include "world/torch_object_client.h"
#include "world/world.h"
#include "world/world_settings.h"

namespace {

constexpr int32_t kInvisibility = 15;
constexpr int32_t kLichdom = 17;
constexpr int32_t kStench = 19;
constexpr int32_t kStun = 25;
constexpr int32_t kFeebleMind = 32;
constexpr int32_t kDefaultParticle = 8211;
constexpr int32_t kLichdomParticle = 8216;
constexpr int32_t kStrengthParticle = 8219;
// Start and end sounds are heard to these distances; the warning nearer.
constexpr float kEffectNear = 10.0f;
constexpr float kEffectFar = 50.0f;
constexpr float kWarningNear = 8.0f;
constexpr float kWarningFar = 20.0f;
// The owner's light hangs this high above it.
constexpr float kLightHeight = 2.0f;

// The one slot behind both the setter and the getter. It starts null, so users of the player test
// it first.
ISoundPlayer*& SoundPlayer() {
    static ISoundPlayer* player = nullptr;
    return player;
}

// Kinds that show one look per kind, at the highest level among their effects.
bool MergesByKind(int32_t kind) {
    // Kinds outside this list, such as 15 and 17, keep one record per effect, so two effects of
    // kind 15 make two records.
    return (kind >= 9 && kind <= 14) || kind == 16 || kind == kStench || kind == kStun || kind == 26 ||
           (kind >= 29 && kind <= 34);
}

// The kept particle of a kind; 0 for kinds without one, -1 for unknown kinds.
int32_t KeptParticleOf(int32_t kind) {
    switch (kind) {
    case 9: return 8215;
    case 10: return 8214;
    case 11: return 8213;
    case 12: return 8260;
    case 13: return 8261;
    case 14: return 8262;
    case 16: return 8268;
    case kStench: return 8211;
    case 26: return 8218;
    case 31: return 8264;
    case 32: return 8265;
    case 33: return 8267;
    case 34: return 8266;
    case kInvisibility:
    case kLichdom:
    case kStun:
    case 28:
    case 29:
    case 30:
    case 37:
    case 38: return 0;
    // UpdateEffectVisuals answers -1 with a warning and the default particle, while 0 means the
    // kind shows itself by an owner flag, a one-shot or nothing.
    default: return -1;
    }
}

// One-shot particles when the effect starts (and, negated, when it ends).
bool OneShotOf(int32_t kind, int32_t& type, float& sign) {
    // For other kinds type and sign keep the caller's values. At level 4 kind 29 starts at scale
    // 0.25 and ends at -0.25; kind 30 does the reverse.
    switch (kind) {
    case kLichdom: type = kLichdomParticle; sign = 1.0f; return true;
    case 29: type = kStrengthParticle; sign = 1.0f; return true;
    case 30: type = kStrengthParticle; sign = -1.0f; return true;
    default: return false;
    }
}

// Null means no start or end sound from a folder. The stench and feeble mind are among these
// because they have sound handling of their own.
const char* SoundFolderOf(int32_t kind) {
    switch (kind) {
    case 9: return "magic\\Fireshield";
    case 10: return "magic\\Lightsheild";
    case 11: return "magic\\PoisonShield";
    case 12: return "magic\\Eaglesight";
    case 13: return "magic\\Infravision";
    case 14: return "magic\\Detectlife";
    case 15: return "magic\\Invisibility";
    case 16: return "magic\\Silence";
    case 17: return "magic\\Lichdom";
    case 25: return "magic\\Stun";
    case 26: return "magic\\Antimagic";
    case 29: return "magic\\Strengthen";
    case 30: return "magic\\Weaken";
    case 31: return "magic\\Regeneration";
    case 33: return "magic\\Speed";
    case 34: return "magic\\Slow";
    case 37: return "magic\\Enlarge";
    case 38: return "magic\\Shrink";
    default: return nullptr;
    }
}

CObject3DSpecific* ThreeDPartOf(CMapObject* owner) { return owner ? owner->GetSpecific() : nullptr; }

} // namespace

// Hands back the previous player, so a caller can put it back later. The pointer is only stored;
// nothing here frees it.
ISoundPlayer* SetSoundPlayer(ISoundPlayer* player) { return std::exchange(SoundPlayer(), player); }
ISoundPlayer* GetSoundPlayer() { return SoundPlayer(); }

void RegisterWorldClientParts() {
    RegisterObject3DClientPart();
    CClientSpecificManager::RegisterPartFactory(CClientSpecificManager::kMapObjectPart,
                                                []() -> CGameObject* { return new CMapObjectClientSpecific; });
    CClientSpecificManager::RegisterPartFactory(CClientSpecificManager::kTorchPart,
                                                []() -> CGameObject* { return new CTorchObjectClientSpecific; });
}

// Gives up the counted particles and light only. Stopping the looping sound and taking the light
// off the terrain and out of the table happen in Destroy, which has to run before this.
CMapObjectClientSpecific::~CMapObjectClientSpecific() {
    ClearVisuals();
    ReleaseLight();
}

CWorld* CMapObjectClientSpecific::GetOwnerWorld() const {
    // The part's own manager serves the same world; it still does while the
    // owner lets the part go.
    if (CWorld* world = GetWorld()) return world;
    return m_owner ? m_owner->GetWorld() : nullptr;
}

bool CMapObjectClientSpecific::IsOwnerDead() const { return m_owner && m_owner->IsDead(); }

// The owner is cleared too, so it has to be set after this call; until then Segment and the effect
// updates return at once.
int CMapObjectClientSpecific::Create() {
    m_words[0] = m_words[1] = 0;
    ClearVisuals();
    ClearSounds();
    m_warningSound = -1;
    m_owner = nullptr;
    return 1;
}

void CMapObjectClientSpecific::Destroy() {
    m_words[0] = m_words[1] = 0;
    ClearVisuals();
    ClearSounds();
    m_warningSound = -1;
    if (m_light) {
        // LightOff ignores a held light, so the hold goes first. The light's key and the owner are
        // still needed for the steps below, which is why the release and the clearing of m_owner
        // come last.
        m_light->SetFlags(m_light->GetFlags() & ~ILight::kHeld);
        LightOff();
        CWorld* world = GetOwnerWorld();
        if (ILightManager* lights = world ? world->GetLightManager() : nullptr) lights->RemoveFromTable(m_light->GetKey());
        ReleaseLight();
    }
    m_owner = nullptr;
}

// Working from the back means no erase has to shift other records.
void CMapObjectClientSpecific::ClearVisuals() {
    while (!m_visuals.empty()) DropVisual(m_visuals.size() - 1);
}

// Only feeble-mind records ever store a handle; -1 means no sequence was started.
void CMapObjectClientSpecific::ClearSounds() {
    // A feeble-mind sound loops until stopped: it goes with the object.
    for (const Sound& sound : m_sounds)
        if (sound.kind == kFeebleMind && sound.handle != -1)
            if (ISoundPlayer* player = GetSoundPlayer()) player->StopSequence(sound.handle);
    m_sounds.clear();
}

// The field is emptied before the release, so a second call finds null and the count is given up
// only once.
void CMapObjectClientSpecific::ReleaseLight() {
    if (ILight* light = std::exchange(m_light, nullptr)) light->Release();
}

// The record's own count keeps the particle valid through Detach. Records of flag and one-shot
// kinds have no particle. The index must be in range.
void CMapObjectClientSpecific::DropVisual(size_t index) {
    if (IParticle* particle = m_visuals[index].particle) {
        particle->Detach();
        particle->Release();
    }
    m_visuals.erase(m_visuals.begin() + static_cast<std::ptrdiff_t>(index));
}

bool CMapObjectClientSpecific::IsDead() const { return m_owner && m_owner->GetSummary().hitPoints < 1; }

bool CMapObjectClientSpecific::IsDestroyed() const {
    if (!m_owner) return false;
    const CHitPointSummary& summary = m_owner->GetSummary();
    // With a maximum of 40 the limit is -200: an object at -200 is not yet destroyed, one at -201
    // is.
    return summary.hitPoints < summary.maxHitPoints * -5;
}

void CMapObjectClientSpecific::ShowHitPoints(float amount, int32_t kind) {
    // A number shows only for an owner that carries the flag and still counts as alive at the time
    // of the call.
    if (!m_owner || IsOwnerDead() || !(m_owner->GetFlags() & CMapObject::kFlyingNumbers)) return;
    if (CWorld* world = GetOwnerWorld()) world->ShowFlyingHitPoints(m_owner->GetKey(), amount, kind);
}

void CMapObjectClientSpecific::PlayAtOwner(const char* name, float nearest, float farthest, int32_t* handle) {
    ISoundPlayer* player = GetSoundPlayer();
    // Without a player or an owner the id is -1, and that also overwrites whatever the caller's
    // handle held before.
    const int32_t id = player && m_owner ? player->PlaySound3D(name, 0, m_owner->Position(), nearest, farthest, false)
                                         : -1;
    if (handle) *handle = id;
}

// ---------------------------------------------------------------- visuals

IParticle* CMapObjectClientSpecific::MakeParticle(int32_t type, float scaleFactor, bool keep, bool warm) {
    CWorld* world = GetOwnerWorld();
    IParticleManager* particles = world ? world->GetParticleManager() : nullptr;
    IParticle* particle = particles ? particles->CreateParticle(type) : nullptr;
    if (!particle) return nullptr;
    particle->SetCarrier(m_owner);
    const float current = particle->GetScaleFactor();
    // Scale is given the ratio of wanted to current factor: from 0.25 to 0.5 it gets 2. A current
    // factor of 0 cannot be divided by, so the wanted value is passed as it is.
    particle->Scale(current != 0.0f ? scaleFactor / current : scaleFactor);
    if (warm)
        for (int i = 0; i < kWarmUpSteps; ++i) particle->Segment();
    // A null result is therefore normal for one-shots: no count is taken and no record will drop
    // them.
    if (!keep) return nullptr;
    // This count is paired with the Release in DropVisual.
    particle->AddRef();
    return particle;
}

void CMapObjectClientSpecific::UpdateEffectVisuals(bool full) {
    if (!m_owner) return;
    // One look per kind for the merging kinds, at their highest level.
    std::vector<CSpellState> merged;
    // Kind 9 at levels 2 and 5 becomes a single entry at level 5. Effects of non-merging kinds are
    // all copied through.
    for (const CSpellState& effect : m_owner->GetEffects()) {
        if (MergesByKind(effect.kind)) {
            auto same = std::find_if(merged.begin(), merged.end(),
                                     [&](const CSpellState& m) { return m.kind == effect.kind; });
            if (same != merged.end()) {
                if (effect.level > same->level) same->level = effect.level;
                continue;
            }
        }
        merged.push_back(effect);
    }

    // The marks let each record answer for one effect per pass, so two equal effects of a
    // non-merging kind need two records.
    for (Visual& visual : m_visuals) visual.matched = false;
    for (const CSpellState& effect : merged) {
        const int32_t kind = effect.kind;
        const int32_t level = effect.level;
        auto unmatched = [&](auto&& test) {
            return std::find_if(m_visuals.begin(), m_visuals.end(),
                                [&](const Visual& v) { return !v.matched && v.kind == kind && test(v); });
        };
        // An exact match is tried first, so an unchanged effect leaves its particle alone.
        if (auto same = unmatched([&](const Visual& v) { return v.level == level; }); same != m_visuals.end()) {
            same->matched = true;
            continue;
        }
        // On a level change the running particle is rescaled instead of restarted: level 2 to 4
        // goes from 0.125 to 0.25. Records without a particle cannot follow a level this way; they
        // get a new record and the old one ends below.
        if (auto other = unmatched([](const Visual& v) { return v.particle != nullptr; }); other != m_visuals.end()) {
            other->level = level;
            const float current = other->particle->GetScaleFactor();
            const float wanted = static_cast<float>(level) * kLevelScale;
            other->particle->Scale(current != 0.0f ? wanted / current : wanted);
            other->matched = true;
            continue;
        }
        Visual visual;
        visual.kind = kind;
        visual.level = level;
        visual.matched = true;
        const float scaleFactor = static_cast<float>(level) * kLevelScale;
        int32_t type = KeptParticleOf(kind);
        if (type < 0) {
            TraceWarning("CMapObjectClientSpecific::UpdateEffectVisuals.\n Unknown effect %d.\n", kind);
            type = kDefaultParticle;
        }
        if (type > 0) {
            // A full update shows effects that were already running, so their particles are run
            // ahead and, further down, one-shots are left out.
            visual.particle = MakeParticle(type, scaleFactor, true, full);
        } else if (kind == kInvisibility) {
            m_owner->SetFlags(m_owner->GetFlags() | CMapObject::kInvisible);
        } else if (kind == kStun) {
            m_owner->SetFlags(m_owner->GetFlags() | CMapObject::kStunned);
        } else {
            float sign = 1.0f;
            if (!full && OneShotOf(kind, type, sign)) MakeParticle(type, sign * scaleFactor, false, false);
        }
        // The record is stored even when no particle could be made, since it is also what marks
        // the effect as already handled.
        m_visuals.push_back(visual);
    }

    // Records left unmatched have ended.
    for (size_t i = 0; i < m_visuals.size();) {
        if (m_visuals[i].matched) {
            ++i;
            continue;
        }
        // The ending record is still in the list while it is counted, hence the minus one.
        const int32_t kind = m_visuals[i].kind;
        auto othersOfKind = [&] {
            return std::count_if(m_visuals.begin(), m_visuals.end(), [&](const Visual& v) { return v.kind == kind; }) -
                   1;
        };
        int32_t type = 0;
        float sign = 1.0f;
        if (kind == kInvisibility) {
            // With two invisibility effects, the end of one leaves the flag set until the other
            // ends as well.
            if (othersOfKind() == 0) {
                m_owner->SetFlags(m_owner->GetFlags() & ~CMapObject::kInvisible);
                if (CObject3DSpecific* part = ThreeDPartOf(m_owner)) part->ResetOpacity();
            }
        } else if (kind == kStun) {
            // This also covers a level change. Stun going from level 3 to 5 gets a new record
            // above, and the old one ending here must not clear the flag the new one relies on.
            if (othersOfKind() == 0) {
                m_owner->SetFlags(m_owner->GetFlags() & ~CMapObject::kStunned);
                if (CObject3DSpecific* part = ThreeDPartOf(m_owner)) part->ResetEmissive();
            }
        } else if (OneShotOf(kind, type, sign) && !IsOwnerDead()) {
            // The end burst uses the opposite sign of the start burst, and a dead owner gets none.
            MakeParticle(type, -sign * static_cast<float>(m_visuals[i].level) * kLevelScale, false, false);
        }
        // The next record slides into place i, so i does not advance.
        DropVisual(i);
    }
}

// ---------------------------------------------------------------- sounds

void CMapObjectClientSpecific::UpdateEffectSounds(bool full) {
    if (!m_owner) return;
    // Sounds go by kind alone. The start sound comes with the first effect of a kind and the end
    // sound after the last one, and a level change is silent.
    std::vector<int32_t> kinds;
    for (const CSpellState& effect : m_owner->GetEffects())
        if (std::find(kinds.begin(), kinds.end(), effect.kind) == kinds.end()) kinds.push_back(effect.kind);

    // A full update mutes the start sounds, but the feeble-mind sequence is started regardless
    // because it loops for as long as the effect lasts.
    const bool playStart = !full;
    ISoundPlayer* player = GetSoundPlayer();
    for (Sound& sound : m_sounds) sound.matched = false;
    for (int32_t kind : kinds) {
        auto found = std::find_if(m_sounds.begin(), m_sounds.end(),
                                  [&](const Sound& s) { return !s.matched && s.kind == kind; });
        if (found != m_sounds.end()) {
            found->matched = true;
            continue;
        }
        Sound sound;
        sound.kind = kind;
        sound.matched = true;
        if (kind == kStench) {
            // Segment decrements before it tests, so a counter of 0 makes the first stench sound
            // play on the next step.
            sound.counter = 0;
        } else if (kind == kFeebleMind) {
            if (player)
                sound.handle = player->PlaySequence({"magic\\FeebleMind\\start.wav", "magic\\FeebleMind\\circle.wav"},
                                                    m_owner->Position(), kEffectNear, kEffectFar);
        } else if (const char* folder = SoundFolderOf(kind); folder && playStart) {
            // The temporary string lives until the call returns, which keeps the c_str pointer
            // valid.
            PlayAtOwner((std::string(folder) + "\\start.wav").c_str(), kEffectNear, kEffectFar);
        }
        m_sounds.push_back(sound);
    }

    // A dead owner gets no end sounds, yet the feeble-mind loop is still stopped.
    const bool playEnd = !IsOwnerDead();
    for (size_t i = 0; i < m_sounds.size();) {
        Sound& sound = m_sounds[i];
        if (sound.matched) {
            ++i;
            continue;
        }
        if (sound.kind == kFeebleMind) {
            if (sound.handle != -1 && player) player->StopSequence(sound.handle);
            sound.handle = -1;
            if (playEnd) PlayAtOwner("magic\\FeebleMind\\end.wav", kEffectNear, kEffectFar);
        } else if (const char* folder = SoundFolderOf(sound.kind); folder && playEnd) {
            PlayAtOwner((std::string(folder) + "\\end.wav").c_str(), kEffectNear, kEffectFar);
        }
        // The reference named sound is invalid after this erase, and i stays put for the record
        // that moves up.
        m_sounds.erase(m_sounds.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

// Both halves compare against their own records, so a repeated call with unchanged effects starts
// and ends nothing.
void CMapObjectClientSpecific::UpdateEffects(bool full) {
    UpdateEffectVisuals(full);
    UpdateEffectSounds(full);
}

// ---------------------------------------------------------------- segment

int CMapObjectClientSpecific::Segment() {
    if (!m_owner) return 1;
    ISoundPlayer* player = GetSoundPlayer();
    const bool hero = IsNameId(m_owner->GetKey());
    // This changes the owner's own effect entries. Durations of 0 or less are not counted, and an
    // effect that reaches 0 stays in the list; removing it is not done here.
    for (CSpellState& effect : m_owner->GetEffects()) {
        const int32_t left = effect.duration;
        if (left <= 0) continue;
        effect.duration = left - 1;
        // The test uses the value before the decrement: 31 steps left is still silent, 30 gives
        // the first warning.
        if (left > kWarningSteps || effect.flag != 0 || !hero) continue;
        // All effects share one warning handle, so warnings do not overlap; the sound starts again
        // once it has finished, as long as an effect is still in its last steps.
        if (m_warningSound != -1 && player && player->IsPlaying(m_warningSound)) continue;
        PlayAtOwner("magic\\end1.wav", kWarningNear, kWarningFar, &m_warningSound);
    }
    for (Sound& sound : m_sounds) {
        if (sound.kind == kStench) {
            // After a sound the counter is 16, falls to 0 over sixteen steps and goes below 0 on
            // the seventeenth, which plays the next one.
            if (--sound.counter < 0) {
                char name[64];
                // A remainder of 2, for instance, plays magic\Stench\3.wav.
                std::snprintf(name, sizeof name, "magic\\Stench\\%i.wav", static_cast<int>(ShowRandomOf(GetOwnerWorld()).Next() % 3 + 1));
                PlayAtOwner(name, kEffectNear, kEffectFar);
                sound.counter = kStenchPause;
            }
        } else if (sound.kind == kFeebleMind && sound.handle != -1 && player) {
            player->MoveSequence(sound.handle, m_owner->Position());
        }
    }
    // A light that is off stays where it was. When switched on again it is added at that old
    // place, and the next step here moves it over the whole gap.
    if (m_light && !(m_light->GetFlags() & ILight::kSwitchedOff)) {
        const CVector wanted = m_owner->Position() + CVector(0.0f, 0.0f, kLightHeight);
        const CVector at = m_light->GetPosition();
        // An object standing still causes no terrain work. The offset for MoveLight is taken from
        // the old position, before SetPosition replaces it.
        if (!(wanted == at)) {
            CWorld* world = GetOwnerWorld();
            if (ITerrainLights* terrain = world ? world->GetTerrainLights() : nullptr)
                terrain->MoveLight(m_light, wanted - at);
            m_light->SetPosition(wanted);
        }
    }
    return 1;
}

// ---------------------------------------------------------------- lights

void CMapObjectClientSpecific::SwitchLightOff() {
    // Needs a light: both callers test m_light first. The flag and the removal from the terrain
    // belong together, since LightOn adds the light again only when the flag is set.
    m_light->SetFlags(m_light->GetFlags() | ILight::kSwitchedOff);
    CWorld* world = GetOwnerWorld();
    if (ITerrainLights* terrain = world ? world->GetTerrainLights() : nullptr) terrain->RemoveLight(m_light);
    if (CObject3DSpecific* part = ThreeDPartOf(m_owner)) part->SetOwnLight(false);
}

void CMapObjectClientSpecific::SetLight(const float (&colour)[4], float radius, bool optional) {
    // A lit light that is not held is taken off the terrain while m_light still points to it.
    if (m_light && !(m_light->GetFlags() & (ILight::kSwitchedOff | ILight::kHeld))) SwitchLightOff();
    CWorld* world = GetOwnerWorld();
    ILightManager* lights = world ? world->GetLightManager() : nullptr;
    ILight* light = lights ? lights->CreateLight() : nullptr;
    if (light) light->AddRef();
    // The old light is given up even when no new one could be made, so m_light can be null after
    // this call.
    ReleaseLight();
    m_light = light;
    if (!m_light) return;
    const CVector at = m_owner ? m_owner->Position() + CVector(0.0f, 0.0f, kLightHeight) : CVector();
    m_light->Place(colour, at);
    m_light->SetRange(radius);
    // The new light starts as switched off because LightOn acts only on such lights; that way it
    // reaches the terrain by the usual path.
    uint32_t flags = m_light->GetFlags() | ILight::kSwitchedOff | ILight::kBreaksCache | ILight::kNoShadow;
    if (optional) flags |= ILight::kOptional;
    m_light->SetFlags(flags);
    LightOn();
}

void CMapObjectClientSpecific::LightOn() {
    // Held lights ignore both LightOn and LightOff, which is how the quest light withstands
    // ordinary switching. Switching on a lit light does nothing, so it is not added to the terrain
    // twice.
    if (!m_light || (m_light->GetFlags() & ILight::kHeld) || !(m_light->GetFlags() & ILight::kSwitchedOff)) return;
    m_light->SetFlags(m_light->GetFlags() & ~ILight::kSwitchedOff);
    CWorld* world = GetOwnerWorld();
    if (ITerrainLights* terrain = world ? world->GetTerrainLights() : nullptr) terrain->AddLight(m_light);
    // Only units have their 3D part told that they carry a light.
    if (m_owner && m_owner->GetClassId() == CWorld::kUnitClassId)
        if (CObject3DSpecific* part = ThreeDPartOf(m_owner)) part->SetOwnLight(true);
}

void CMapObjectClientSpecific::LightOff() {
    if (!m_light || (m_light->GetFlags() & (ILight::kHeld | ILight::kSwitchedOff))) return;
    SwitchLightOff();
}

void CMapObjectClientSpecific::SetQuestLight(int32_t state) {
    CWorld* world = GetOwnerWorld();
    ILightManager* lights = world ? world->GetLightManager() : nullptr;
    if (state == 1) {
        if (m_light) {
            // The hold is lifted for a moment so that LightOn can act. An existing light keeps its
            // colour and radius; the settings serve only a newly made one.
            m_light->SetFlags(m_light->GetFlags() & ~ILight::kHeld);
            LightOn();
        } else {
            const CWorldSettings& settings = WorldSettings();
            const float colour[4] = {settings.questLightR, settings.questLightG, settings.questLightB, 1.0f};
            SetLight(colour, settings.questLightRadius, true);
        }
        if (!m_light) return;
        // The hold is set last, since LightOn would have ignored a held light.
        m_light->SetFlags(m_light->GetFlags() | ILight::kHeld);
        if (lights) lights->AddToTable(m_light);
    } else if (state == 2) {
        if (!m_light) return;
        // Again the hold must go before LightOff can act. The table entry is removed by the
        // light's key, so that has to happen before the release. Whatever light the object has is
        // given up here, even one that was not made by state 1.
        m_light->SetFlags(m_light->GetFlags() & ~ILight::kHeld);
        LightOff();
        m_light->SetFlags(m_light->GetFlags() | ILight::kHeld);
        if (lights) lights->RemoveFromTable(m_light->GetKey());
        ReleaseLight();
    }
}
