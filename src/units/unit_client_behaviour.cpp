// The unit client part's per-segment behaviour: the received movement order
// followed and the unit turned smoothly, the animation kept in step with the
// server's, the sounds, footprints and camera shakes of animation events,
// hits, flashes and blood shown, the fade-in, the talking mouth, and spoken
// acknowledgements played one at a time.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ai/move_controller.h"
#include "core/random.h"
#include "platform/clock.h"
#include "rpg/item_database.h"
#include "rpg/item_names.h"
#include "units/unit.h"
#include "units/unit_client.h"
#include "rpg/unit_database.h"
#include "world/animation_database.h"
#include "world/game_state_vars.h"
#include "gfx/client_services.h"
#include "world/map_object_client.h"
#include "world/object3d_client.h"
#include "world/world.h"
#include "world/world_settings.h"

namespace {

// Set on a unit, this makes UpdateMotionAt return at once, so its received order no longer moves
// it here.
constexpr uint32_t kNoClientMotion = 0x4000000;
// With this flag SyncAnimation and PlayIdleAnimation return without choosing anything, and
// UpdateMotionAt faces the unit straight along its motion instead of easing it round.
constexpr uint32_t kNoClientChoice = 0x10000000;
constexpr uint32_t kFootprintsShown = 0x400000;
// How far (world units) a named unit makes out a footprint of intensity 1;
// fainter prints (crawling, light units) must be nearer.
constexpr float kFootprintRevealDistance = 8.0f;
// Bits 18 to 21 of an animation key hold its kind, so the masked values below are multiples of
// 0x40000: skill 1, attack 2, walk 4, run 5, idle 6, death 7, hit 8.
constexpr uint32_t kKindMask = 0x3C0000;
constexpr uint32_t kSkill = 0x40000;
constexpr uint32_t kAttack = 0x80000;
constexpr uint32_t kWalk = 0x100000;
constexpr uint32_t kRun = 0x140000;
constexpr uint32_t kIdle = 0x180000;
constexpr uint32_t kDeath = 0x1C0000;
constexpr uint32_t kHit = 0x200000;
// A plain kind number, compared with CAnimationEntry::Kind and not with a masked key like the
// constants above.
constexpr uint32_t kStanceChange = 9;
// Compared under the mask 0x38000, which takes bits 15 to 17 of the key.
constexpr uint32_t kLyingStance = 0x30000;
// As animation code B this names no entry: it leaves the choice of idle animations to
// PlayIdleAnimation, where 255 means that there is no entry at all.
constexpr int32_t kIdleRequest = 254;
constexpr int32_t kNoEntry = 255;
constexpr uint32_t kAckRepeatMs = 5000;

// The client parts' choices, tuned on the C run-time's 15-bit numbers:
// (n x draw) / 32767 mod n, the draw taken from the world's show generator
// (the client's own, so that what it shows never moves the game's sequences).
int32_t RandomChoice(CWorld* world, int32_t n) {
    // Nothing is drawn for an empty choice, so the show generator does not advance.
    if (n <= 0) return 0;
    // The shift keeps the top 15 of 32 bits, a draw of 0 to 32767.
    const uint32_t draw = ShowRandomOf(world).Next() >> 17;
    // With n = 8 a draw of 16384 gives 4. The highest draw, 32767, gives 8, which the final modulo
    // folds back to 0 so that the result stays below n. The 64-bit product cannot overflow for a
    // large n.
    return static_cast<int32_t>(static_cast<int64_t>(n) * draw / 32767 % n);
}


// These events may wait behind a phrase already in the queue; QueueAcknowledgement drops other
// events unless the queue is empty.
bool IsAlwaysQueued(int32_t event) {
    return (event >= 29 && event <= 31) || (event >= 35 && event <= 38) || event == 42;
}

// The queued events a new event makes pointless.
bool Supersedes(int32_t fresh, int32_t queued) {
    switch (fresh) {
    case 13: return queued == 9;
    case 14: return queued == 1;
    case 15:
    case 16:
    case 19: return queued == 3;
    case 17: return queued == 5 || queued == 6;
    default: return false;
    }
}

}  // namespace

int32_t CUnitClientSpecific::PlaySound3D(const std::string& name, int32_t priority) const {
    ISoundPlayer* player = GetSoundPlayer();
    // The -1 given back for a missing player, owner or name is what callers test as "no sound":
    // they ask about or stop a sound only when its id is 0 or more.
    if (!player || !m_unitOwner || name.empty()) return -1;
    return player->PlaySound3D(name, priority, m_unitOwner->Position(), 8.0f, 40.0f, false);
}

// ---------------------------------------------------------------- segment

int CUnitClientSpecific::Segment() {
    CUnit* owner = m_unitOwner;
    if (!owner) return 1;
    IAnimationSystem* animation = owner->GetAnimationSystem();
    // In stance 1 the order is pushed back one segment per segment, so the unit stays at the same
    // point of its path while the clock runs on.
    if (owner->GetStanceB() == 1) m_order.ShiftTime(1);
    // The animation's start moves along with the clock for the same reason: the time since the
    // start, from which SyncAnimation works out the position, does not grow while the animation is
    // held.
    if (owner->GetStanceA() == 1) owner->SetAnimationStep(owner->GetAnimationCodeA(), owner->GetAnimationCodeB(),
                                                        owner->GetAnimationStart() + 1, owner->GetAnimationFlag());
    const CAnimationEntry* entry = animation ? animation->GetCurrentEntry() : nullptr;
    // Redone each segment from the entry now playing, so the weapon comes back as soon as an entry
    // with a condition mask follows one without.
    if (entry) HideWeapon(CAnimationEntry::ConditionMask(entry->key) == 0);

    // No shadow for a unit lying dead long enough, without an animation, or
    // lying down (not while changing stance).
    CWorld* world = GetOwnerWorld();
    const int32_t tick = world ? world->GetTick() : 0;
    // For an animation started at tick 100 this becomes true at tick 151. Without a world the tick
    // counts as 0.
    const bool deadLongEnough = owner->IsDead() && owner->GetAnimationStart() + 50 < tick;
    const bool lying = entry && (entry->key & 0x38000) == kLyingStance && CAnimationEntry::Kind(entry->key) != kStanceChange;
    if (deadLongEnough || !entry || lying) owner->SetFlags(owner->GetFlags() | CObject3D::kNoShadowNow);
    else owner->SetFlags(owner->GetFlags() & ~CObject3D::kNoShadowNow);

    if (m_opacity < 1.0f) {
        SetMaterialsOpacity(m_opacity);
        // Fifteen steps from invisible to opaque; the last one lands on 1
        // whatever the rounding of the fifteenths.
        m_opacity = m_opacity + 1.0f / 15.0f > 0.9999f ? 1.0f : m_opacity + 1.0f / 15.0f;
    }
    // Takes back the colours StartFlash pushed, once, when the countdown reaches 0: a flash of 4
    // ends in the fourth segment after it.
    if (m_flashCountdown > 0 && --m_flashCountdown == 0)
        if (CObject3DClientSpecific* part = GetObjectPart()) part->PushColors(false);

    if (m_talking) {
        if (m_mouthCountdown > 0) {
            --m_mouthCountdown;
        } else {
            // The countdown is set to 2 to 9 and the mouth turns in the segment after it has
            // reached 0, so each position lasts 3 to 10 segments.
            m_mouthCountdown = 2 + RandomChoice(GetOwnerWorld(), 8);
            if (m_mouthOpen) CloseMouth(false);
            else OpenMouth(false);
        }
    }
    // Must come before PlayAnimationEvents, which moves m_lastAnimationTime up to the present.
    // UpdateArrow compares with the old value and would otherwise find that no time had passed.
    if (IsHuman()) UpdateArrow();
    PlayAnimationEvents();

    // Only the front entry is counted down. One that waited starts at 3 and is spoken in its third
    // segment at the front (2, 1, 0). One played at once on queueing has 0 already, drops to -1
    // here and is then just watched until its sound ends.
    if (!m_acks.empty()) {
        SAckEntry& first = m_acks.front();
        --first.countdown;
        ISoundPlayer* player = GetSoundPlayer();
        if (first.countdown == 0) {
            if (first.speaking) MarkSpeaking(true);
            // Events 2 and 28 share m_exclusiveVoice with attack sounds and stay silent while that
            // voice is busy. The entry then keeps sound -1 and is removed in the next segment, so
            // the phrase is skipped and not postponed.
            if (first.event == 2 || first.event == 28) {
                if (!player || m_exclusiveVoice < 0 || !player->IsPlaying(m_exclusiveVoice)) {
                    if (PlayAcknowledgement(first)) m_exclusiveVoice = first.sound;
                }
            } else {
                PlayAcknowledgement(first);
            }
        } else if (first.countdown < 0 && (!player || first.sound < 0 || !player->IsPlaying(first.sound))) {
            if (first.speaking) MarkSpeaking(false);
            m_acks.pop_front();
        }
    }
    // Tops up the queue by at most one idle animation per segment while fewer than three are in
    // it, so the figure does not run out of movement.
    if (owner->GetAnimationCodeB() == kIdleRequest && (!animation || animation->GetQueueLength() < 3))
        PlayIdleAnimation(false);
    return 1;
}

// ---------------------------------------------------------------- animation

void CUnitClientSpecific::SyncAnimation(float time) {
    CUnit* owner = m_unitOwner;
    if (!owner || (owner->GetFlags() & kNoClientChoice)) return;
    IAnimationSystem* animation = owner->GetAnimationSystem();
    if (animation) animation->ClearQueue();
    if (owner->GetAnimationCodeB() == kIdleRequest) {
        PlayIdleAnimation(true);
    } else if (animation) {
        const CAnimationEntry* a =
            owner->GetAnimationCodeA() == kNoEntry ? nullptr : owner->GetUnitAnimationEntry(owner->GetAnimationCodeA());
        const CAnimationEntry* b =
            owner->GetAnimationCodeB() == kNoEntry ? nullptr : owner->GetUnitAnimationEntry(owner->GetAnimationCodeB());
        if (a) {
            animation->StartEntry(a);
            if (b) animation->QueueEntry(b);
        } else if (b) {
            animation->StartEntry(b);
        }
    }
    const float start = static_cast<float>(owner->GetAnimationStart());
    // For time 120 and start 100 this is 21, and m_lastStepTime becomes 121, one segment past the
    // given time. ClientStepAt measures its next step from there.
    const float d = time + 1.0f - start;
    if (d > 0.0f && animation) {
        m_lastStepTime = start + d;
        animation->AdvanceTime(d);
        // Remembering the time and entry reached keeps PlayAnimationEvents from playing the sounds
        // and steps of the stretch just skipped.
        m_lastAnimationTime = animation->GetTime();
        m_lastAnimationEntry = animation->GetCurrentEntry();
    } else {
        // An animation that starts in the future leaves the step time ahead of the clock, and
        // ClientStepAt does not advance it until the clock has caught up.
        m_lastStepTime = start;
    }
}

// Picks an idle animation that suits what the unit holds and either starts it at once, replacing
// the current one, or puts it at the end of the queue.
void CUnitClientSpecific::PlayIdleAnimation(bool replace) {
    CUnit* owner = m_unitOwner;
    if (!owner || (owner->GetFlags() & kNoClientChoice)) return;
    uint32_t mask = 0;
    const int32_t weapon = m_unitOwner->GetCurrentWeaponSlot() >= 0 && m_unitOwner->GetCurrentWeaponSlot() < kWeaponSlots
                               ? m_weapons[m_unitOwner->GetCurrentWeaponSlot()]
                               : -1;
    // The upper 16 bits of an item id are the weapon prototype's index: 0x00030012 is prototype 3.
    // An index of 0xFFFF marks an item that is no weapon, and the unit is then treated as unarmed.
    if (weapon != -1 && (static_cast<uint32_t>(weapon) >> 16) != 0xFFFF) {
        const CWeaponPrototype* prototype = GetItemDatabase().Weapons().GetAt(static_cast<uint32_t>(weapon) >> 16);
        // Each weapon subtype has its own bit, so a bow (type 5) asks with 0x20. The modulo keeps
        // the shift within the 32 bits.
        if (prototype) mask = 1u << (static_cast<uint32_t>(prototype->subtype) % 32);
    } else {
        const int32_t unarmed = owner->GetStatsSummary().naturalAttackKind;
        if (unarmed <= 6) mask = 1u << unarmed;
    }
    if (!IsHuman()) mask |= 0x10000;
    // Under kKindMask the added constant reads 0x180000, which is kIdle, so the request is limited
    // to idle entries.
    const uint32_t request = owner->GetAnimationCodeB() == kIdleRequest ? mask | 0x80580000u : mask;
    const CAnimationEntry* entry = owner->ChooseAnimation(request, true);
    IAnimationSystem* animation = owner->GetAnimationSystem();
    if (!entry || !animation) return;
    if (replace) animation->StartEntry(entry);
    else animation->QueueEntry(entry);
}

void CUnitClientSpecific::UpdateArrow() {
    CUnit* owner = m_unitOwner;
    IAnimationSystem* animation = owner ? owner->GetAnimationSystem() : nullptr;
    const CAnimationEntry* entry = animation ? animation->GetCurrentEntry() : nullptr;
    // Any entry without a bow draw hides the arrow, so one left showing by an interrupted shot
    // disappears in the next segment.
    if (!entry || !(entry->flags & CAnimationEntry::kBowDraw)) {
        HideArrow(true);
        return;
    }
    const float t = animation->GetTime();
    const float last = m_lastAnimationTime;
    if (t == last) return;
    // The arrow changes in the segment whose span, after `last` and up to t, holds the entry's
    // time: with a show time of 10 that is the step from 9.5 to 10.5.
    if (last < entry->arrowShowTime && entry->arrowShowTime <= t) HideArrow(false);
    else if (last < entry->arrowHideTime && entry->arrowHideTime <= t) HideArrow(true);
}

// Decides whether the entry's sound falls between two times and names its file. The answer can be
// true with an empty name, when the chance draw fails or a skill has no file, so callers must
// check the name before playing.
bool CUnitClientSpecific::GetAnimationSound(const CAnimationEntry& entry, float from, float to, std::string& name,
                                            int32_t miss) const {
    const CUnitPrototype* sound = m_unitOwner ? m_unitOwner->GetSoundPrototype() : nullptr;
    if (!sound) return false;
    name.clear();
    const float at = static_cast<float>(entry.soundTime);
    // A sound time of 0 means no sound. The span includes `from` but not `to`, so a time on the
    // border of two calls belongs to the later one and is not heard twice.
    if (entry.soundTime == 0 || at < from || at >= to) return false;
    if (miss) {
        name = "weapons\\miss.wav";
        return true;
    }
    // The sound numbers fill the array from the front and the first 0 ends them; one of those
    // present is drawn below.
    int32_t n = 0;
    while (n < 4 && entry.sounds[n] != 0) ++n;
    if (n == 0) return false;
    const uint32_t h = entry.sounds[RandomChoice(GetOwnerWorld(), n)];
    const CUnitModel* model = GetUnitDatabase().GetModel(sound->modelIndex);
    // A folder given by the prototype takes precedence over the one of its model.
    const std::string folder = !sound->soundFolder.empty() ? sound->soundFolder : model ? model->soundFolder : std::string();
    switch (entry.key & kKindMask) {
    case kSkill:
        switch (CAnimationEntry::KindIndex(entry.key)) {
        case 19: name = "heroes\\human\\skills\\tame.wav"; break;
        case 20: name = "heroes\\human\\skills\\steal.wav"; break;
        case 21: name = "heroes\\human\\skills\\science.wav"; break;
        case 22:
        case 48:
        case 52:
        case 53: name = "heroes\\human\\skills\\loot.wav"; break;
        default: break;
        }
        break;
    case kAttack: {
        const CWeaponPrototype* weapon = nullptr;
        const int32_t slot = m_unitOwner->GetCurrentWeaponSlot();
        if (slot >= 0 && slot < kWeaponSlots && m_weapons[slot] != -1)
            weapon = GetItemDatabase().Weapons().GetAt(static_cast<uint32_t>(m_weapons[slot]) >> 16);
        // Humans with a weapon of subtype 5 or 6 are heard by the weapon's own numbered file each
        // time. Other attacks use the unit's folder, and only by chance: the draw is 0 to 99, so a
        // chance of 30 lets about three attacks in ten be heard.
        if (IsHuman() && weapon && (weapon->subtype == 5 || weapon->subtype == 6)) name = FormatName("weapons\\%d.wav", h);
        else if (model && RandomChoice(GetOwnerWorld(), 100) < model->attackSoundChance) name = FormatName("%s\\attack\\%d.wav", folder.c_str(), h);
        break;
    }
    case kIdle:
        if (model && RandomChoice(GetOwnerWorld(), 100) < model->idleSoundChance) name = FormatName("%s\\idle\\%d.wav", folder.c_str(), h);
        break;
    case kDeath: name = FormatName("%s\\death\\%d.wav", folder.c_str(), h); break;
    case kHit: name = FormatName("%s\\hit\\%d.wav", folder.c_str(), h); break;
    // Walking and running come here; their sounds are chosen per step in GetStepSound.
    default: return false;
    }
    return true;
}

bool CUnitClientSpecific::GetStepSound(int32_t ground, std::string& name) const {
    const CUnitPrototype* prototype = Prototype();
    const CUnitModel* model = prototype ? GetUnitDatabase().GetModel(prototype->modelIndex) : nullptr;
    if (!model) return false;
    CWorld* world = GetOwnerWorld();
    if (world) {
        const CVector& p = m_unitOwner->Position();
        const float groundHeight = world->GetGroundHeight(p.x, p.y);
        // Where the floor differs from the terrain height the unit is not standing on the terrain
        // itself, so the tile's material gives way to ground 2.
        if (std::fabs(world->GetFloorHeight(p.x, p.y) - groundHeight) > 0.01f) ground = 2;
    }
    const int32_t n = model->GetStepSoundCount(ground);
    if (n <= 0 || ground < 0 || ground >= static_cast<int32_t>(model->stepSoundFolders.size())) return false;
    // In move mode 0 the six crawling sounds replace those of the ground, except on grounds 6 and
    // 14, which keep their own. Files are numbered from 1, hence the 1 added to the draw.
    if (m_unitOwner->GetMoveMode() != 0 || ground == 14 || ground == 6)
        name = FormatName("%s\\%d.wav", model->stepSoundFolders[ground].c_str(), 1 + RandomChoice(GetOwnerWorld(), n));
    else name = FormatName("steps\\human\\crawl\\%d.wav", 1 + RandomChoice(GetOwnerWorld(), 6));
    return true;
}

// Compares the animation's time with the one seen last and plays what lies between. Both are
// stored at the end, so each stretch of an animation is looked at once.
void CUnitClientSpecific::PlayAnimationEvents() {
    CUnit* owner = m_unitOwner;
    IAnimationSystem* animation = owner ? owner->GetAnimationSystem() : nullptr;
    if (!animation) return;
    const float t = animation->GetTime();
    const CAnimationEntry* e = animation->GetCurrentEntry();
    // A new entry counts from 0, so that events near its beginning are not lost to the old entry's
    // later time.
    if (e != m_lastAnimationEntry) {
        m_lastAnimationEntry = e;
        m_lastAnimationTime = 0.0f;
    }
    const float last = m_lastAnimationTime;
    if (!e || t == last) return;
    ISoundPlayer* player = GetSoundPlayer();
    CWorld* world = GetOwnerWorld();
    const CUnitPrototype* prototype = Prototype();
    std::string name;
    int32_t priority = 0;
    const uint32_t kind = e->key & kKindMask;
    auto shake = [&]() {
        const float strength = prototype ? prototype->cameraShake : 0.0f;
        if (world && strength > 0.0f) world->ShakeCamera(owner->Position(), 5.0f, strength, 0.25f);
    };
    switch (kind) {
    case kSkill:
        priority = 1000;
        GetAnimationSound(*e, last, t, name, 0);
        break;
    case kAttack: {
        if (player && m_idleSound >= 0) player->StopSound(m_idleSound);
        if (last < e->hitTime && e->hitTime <= t) shake();
        if (IsHuman() && owner->GetAnimationFlag() != 0) {
            // The miss gets its own string and is played at once, outside the exclusive voice, so
            // the attack's usual sound can still be chosen below.
            std::string miss;
            if (GetAnimationSound(*e, last, t, miss, owner->GetAnimationFlag())) PlaySound3D(miss, 1000);
        }
        priority = 1000;
        GetAnimationSound(*e, last, t, name, 0);
        break;
    }
    case kWalk:
    case kRun:
        for (int32_t i = 0; i < 4; ++i) {
            // Step times are stored one higher than they are: 1 ends the list, 0 is an unused
            // place, and 8 means time 7, which fires in a step from 6.6 to 7.1.
            if (e->steps[i] == 1) break;
            if (e->steps[i] == 0) continue;
            const float s = static_cast<float>(e->steps[i]) - 1.0f;
            if (!(last < s && s <= t)) continue;
            // Effect 16 silences the step but still leaves footprints and shakes the camera.
            if (!owner->HasEffect(16)) {
                const CVector& p = owner->Position();
                GetStepSound(world ? world->GetTileMaterial(p.x, p.y) : 8, name);
            }
            // Crawling, move mode 0, leaves no prints and shakes nothing.
            if (owner->GetMoveMode() != 0) {
                shake();
                const CUnitModel* model = Model();
                if (world && model && model->footprintType >= 0 && model->footPart >= 1 && model->footPart <= 8) {
                    // Even places in the step list are the left foot unless the model swaps them.
                    // With foot part 2 the figure parts are "ll2" and "rl2".
                    bool left = (i % 2) == 0;
                    if (model->footprintSwap) left = !left;
                    IFigure* foot = owner->GetPart(FormatName(left ? "ll%d" : "rl%d", model->footPart));
                    if (foot) {
                        const CVector p = owner->GetPartPosition(foot);
                        const CVector axis = owner->Orientation().GetAxisY();
                        const float a = axis.x, b = axis.y;
                        // The lower limit avoids a division by zero when the Y axis points
                        // straight up or down.
                        const float length = std::max(std::sqrt(a * a + b * b), 0.0001f);
                        // The Y axis points backwards, so this is the heading counted from +y: an
                        // axis of (0, -1) gives 0, (1, 0) gives a quarter turn and (-1, 0) a
                        // quarter turn the other way.
                        float angle = 3.14159265f - std::acos(std::clamp(b / length, -1.0f, 1.0f));
                        if (a < 0.0f) angle = -angle;
                        const CNodeRecord& node = foot->GetAttachment();
                        const float w = node.boxMax.x - node.boxMin.x, l = node.boxMax.y - node.boxMin.y;
                        float intensity = m_look.printIntensity;
                        if (owner->GetMoveMode() == 1) intensity *= 0.75f;
                        const bool visible =
                            WorldSettings().drawVisibleOnly == 0 || (owner->GetFlags() & kFootprintsShown) != 0;
                        const int32_t id =
                            world->AddFootprint(p.x - w * a / 2.0f, p.y - l * b / 2.0f, w, l, angle,
                                                (left ? 1 : 0) << 16 | model->footprintType, intensity, visible,
                                                m_footprint);
                        // An accepted print is remembered and passed in with the next one. Each
                        // refusal counts down from 4 to 7, and when that many come in a row the
                        // remembered print is forgotten.
                        if (id >= 0) {
                            m_footprint = id;
                            m_footprintCountdown = 4 + RandomChoice(GetOwnerWorld(), 4);
                        } else {
                            if (m_footprintCountdown > 0) --m_footprintCountdown;
                            if (m_footprintCountdown <= 0) m_footprint = -1;
                        }
                    }
                }
            }
            // At most one step is handled per call.
            break;
        }
        break;
    case kDeath:
        if (player) {
            if (m_idleSound >= 0) player->StopSound(m_idleSound);
            if (m_exclusiveVoice >= 0) player->StopSound(m_exclusiveVoice);
        }
        priority = 1000;
        GetAnimationSound(*e, last, t, name, 0);
        break;
    case kIdle:
    case kHit: GetAnimationSound(*e, last, t, name, 0); break;
    default: break;
    }
    if (!name.empty()) {
        if (kind == kAttack) {
            // An attack sound is left out while the exclusive voice is still busy, so attacks in
            // quick succession do not pile up.
            if (!player || m_exclusiveVoice < 0 || !player->IsPlaying(m_exclusiveVoice))
                m_exclusiveVoice = PlaySound3D(name, priority);
        } else {
            const int32_t id = PlaySound3D(name, priority);
            // Kept so that an attack or the unit's death can cut the idle sound short.
            if (kind == kIdle) m_idleSound = id;
        }
    }
    m_lastAnimationEntry = e;
    m_lastAnimationTime = t;
}

// ---------------------------------------------------------------- motion

void CUnitClientSpecific::ClientStep(int32_t ticks, float fraction) {
    ClientStepAt(static_cast<float>(ticks) + fraction);
}

// Brings the unit to the given time: motion first, then animation. It answers stance A when the
// animation was not advanced, else 0.
int32_t CUnitClientSpecific::ClientStepAt(float time) {
    CUnit* owner = m_unitOwner;
    if (!owner) return 0;
    float d = time - m_lastStepTime;
    // The last step lies ahead of the clock, as after SyncAnimation. The unit is only set on the
    // ground where it stands, and the step time is kept.
    if (d < 0.0f) {
        CVector p = owner->Position();
        p.z = owner->GetGroundHeightAt(p.x, p.y) + owner->GetHeightOffset();
        if (CWorld* world = GetOwnerWorld()) world->MoveObject(owner, p);
        return 0;
    }
    // After a long gap the step is cut to 500 to 600, while the step time below still jumps to the
    // present, so the rest is dropped. The random part keeps units that shared the gap from
    // landing on the same moment of their animation.
    if (d > 500.0f) d = 500.0f + static_cast<float>(ShowRandomOf(GetOwnerWorld()).Next() % 101);
    m_lastStepTime = time;
    if (owner->HasNoShadow()) {
        if (CObject3DClientSpecific* part = GetObjectPart()) {
            part->PulseOpacity(d);
            if (owner->IsStunned()) part->PulseEmissive(d);
        }
    }
    if (owner->GetStanceB() != 0) m_animationRate = 1.0f;
    else UpdateMotionAt(time, d);
    // A named unit makes out the hidden footprints around where it stands.
    if (IsNameId(owner->GetKey()))
        if (CWorld* world = GetOwnerWorld())
            world->RevealFootprints(owner->Position().x, owner->Position().y, kFootprintRevealDistance);
    const int32_t r = owner->GetStanceA();
    // Stance 2 plays at the rate UpdateMotionAt has just worked out, so the motion must be
    // evaluated first and with the unscaled step. Stance 1 holds the animation still.
    if (r == 2) d *= m_animationRate;
    IAnimationSystem* animation = owner->GetAnimationSystem();
    if (animation && r != 1) {
        animation->AdvanceTime(d);
        return 0;
    }
    return r;
}

// A step of 0 puts the unit where its order has it at the last step time without easing its
// heading any further.
void CUnitClientSpecific::UpdateMotion() { UpdateMotionAt(m_lastStepTime, 0.0f); }

void CUnitClientSpecific::UpdateMotionAt(float time, float step) {
    CUnit* owner = m_unitOwner;
    if (!owner || (owner->GetFlags() & kNoClientMotion)) return;
    SMotion motion;
    const CWorldMoveTargets targets(GetOwnerWorld());
    owner->GetMoveController().Evaluate(&targets, m_order, time, motion);
    // The order's positions are in half world units: (10, 6) is the point (5, 3). The height is
    // not taken from the order but from the ground below.
    CVector p = motion.position * 0.5f;
    p.z = owner->GetGroundHeightAt(p.x, p.y) + owner->GetHeightOffset();
    if (CWorld* world = GetOwnerWorld()) world->MoveObject(owner, p);
    CVector direction = motion.direction;
    if (owner->GetFlags() & kNoClientChoice) {
        if (direction.LengthSquared() > 0.0f) owner->FaceTowards(direction, true);
    } else if (step > 0.0f && direction.LengthSquared() > 0.0f) {
        const CVector forward = owner->Orientation().GetAxisY() * -1.0f;
        float m = std::atan2(forward.y, forward.x);
        float l = std::atan2(direction.y, direction.x);
        // Turns the short way round. From heading 3.0 to -3.0 the difference is 6, so the target
        // becomes 3.28 and the unit turns by 0.28.
        if (std::fabs(l - m) > 3.1416f) {
            if (l < m) l += 2.0f * 3.14159265f;
            else m += 2.0f * 3.14159265f;
        }
        // The share of the turn still left after this step. A step of 1 leaves 0.74, and two steps
        // of a half leave the same, so turning does not depend on the frame rate.
        const float k = std::exp(-0.3f * step);
        const float heading = l * (1.0f - k) + m * k;
        direction = CVector(std::cos(heading), std::sin(heading), 0.0f);
        owner->SetDirection(direction.x, direction.y);
    }
    IAnimationSystem* animation = owner->GetAnimationSystem();
    const CAnimationEntry* entry = animation ? animation->GetCurrentEntry() : nullptr;
    if (!entry) {
        m_animationRate = 1.0f;
    } else if (entry->stride != 0.0f) {
        float u = owner->GetAnimationSpeedFactor(owner->GetScale().z);
        if (u == 0.0f) u = 1.0f;
        // Matches the animation to the ground covered so that the feet do not slide: with a
        // direction of length 1, speed 0.2, stride 1.5 and factor 1 the rate is 3 / 3 = 1. Without
        // a direction it is 0 and the legs stand still.
        m_animationRate = direction.Length() * motion.speed * 15.0f / (2.0f * entry->stride * u);
    } else {
        m_animationRate = owner->GetAnimationSpeed(*entry);
    }
}

// ---------------------------------------------------------------- hits

void CUnitClientSpecific::ShowHit(int32_t part, float amount, int32_t flags) {
    CUnit* owner = m_unitOwner;
    if (!owner || (flags & 0x8) || amount <= 0.0001f) return;
    std::string material = "leather";
    if (IsHuman()) {
        // For each body part, the armour slots that may cover it, outermost choice first: a hit on
        // part 1 looks at slot 1, then at slot 3. The first slot in use decides, and a bare part
        // sounds like leather.
        static const std::vector<int32_t> kCovers[6] = {{0}, {1, 3}, {1, 3, 6}, {1, 3, 6}, {2, 4, 5}, {2, 4, 5}};
        if (part >= 0 && part < 6) {
            for (int32_t slot : kCovers[part]) {
                const int32_t id = GetArmourSlots()[slot];
                if (id == -1) continue;
                // The lower 16 bits of an item id are its material's index.
                if (const CItemMaterial* found = GetItemDatabase().Materials().GetAt(static_cast<uint32_t>(id) & 0xFFFF))
                    material = found->name;
                break;
            }
        }
        // Sounds exist under three names, so every other material is mapped to stone, Metal or
        // leather.
        if (material == "Crystal" || material == "Bone" || material == "Stone") material = "stone";
        else if (material != "Metal") material = "leather";
    }
    int32_t c = owner->GetStatsSummary().lastHitSource;
    // Values from 16 up name the attacker's unit prototype: 18 is prototype 2, whose natural
    // attack kind is used instead. An unknown prototype becomes 7, which makes no sound.
    if (c > 15) {
        const CUnitPrototype* source = GetUnitDatabase().GetPrototype(c - 16);
        c = source ? source->naturalAttackKind : 7;
    }
    const char* folder = nullptr;
    switch (c) {
    case 0:
    case 1:
    case 13: folder = "slash"; break;
    case 4:
    case 11: folder = "crash"; break;
    case 9: folder = "hands1"; break;
    case 12: folder = "hands4"; break;
    case 14: folder = "hands6"; break;
    case 15: folder = "hands7"; break;
    case 7:
    case 8: break;
    default: folder = c >= 16 ? nullptr : "pierce"; break;
    }
    if (folder) PlaySound3D(FormatName("weapons\\%s\\%s\\1.wav", folder, material.c_str()), 1000);

    // Blood on the part hit.
    static const char* const kParts[6] = {"hd", "bd", "lh2", "rh2", "ll2", "rl2"};
    static const int32_t kPartValues[6] = {1, 7, 3, 4, 5, 6};
    const CUnitModel* model = Model();
    CWorld* world = GetOwnerWorld();
    if (!model || part < 0 || part >= 6 || !(owner->GetFlags() & CObject3D::kFiguresBuilt)) return;
    const int32_t k = model->bloodKind;
    // Kinds 1 to 8 spray particles, but only 1 to 4 also leave a print on the ground.
    if (k < 1 || k > 8) return;
    IFigure* figure = owner->GetPart(kParts[part]);
    const CNodeRecord* node = figure ? &figure->GetAttachment() : nullptr;
    const float width = node ? node->boxMax.x - node->boxMin.x : 0.0f;
    const float length = node ? node->boxMax.y - node->boxMin.y : 0.0f;
    if (IParticleManager* particles = world ? world->GetParticleManager() : nullptr) {
        static const int32_t kTypes[4] = {0x200F, 0x2031, 0x2032, 0x2033};
        // Kinds 5 to 8 reuse the particles of 1 to 4: kind 6 takes the second type, as kind 2
        // does.
        if (IParticle* particle = particles->CreateParticle(kTypes[(k - 1) % 4])) {
            particle->SetPosition(CVector(0.0f, 0.0f, 0.1f));
            particle->Scale(2.5f * std::max(width, length));
            // The hit's strength sets the jets, the drops are a thirtieth in size.
            particle->SetParameters(std::clamp(amount, 0.1f, 1.0f), 1.0f / 30.0f, 0.0f, 0.0f);
            particle->SetAttachPoint(kPartValues[part]);
            particle->SetCarrier(owner);
        }
    }
    if (k <= 4 && world && figure) {
        // Spreads the print around the part by up to a to each side. With a = 1.5 the draw is 0 to
        // 149, which gives offsets from -1.5 to 1.48.
        const float a = std::max(std::min(owner->GetBoxMax().x, owner->GetBoxMax().y), 1.0f);
        const int32_t m = static_cast<int32_t>(std::lround(100.0f * a));
        const CVector p = owner->GetPartPosition(figure);
        const float x = p.x + RandomChoice(GetOwnerWorld(), m) * 0.02f - a;
        const float y = p.y + RandomChoice(GetOwnerWorld(), m) * 0.02f - a;
        const float s = 0.3f * (width + length) / 2.0f;
        // Hits use the picture variants 0 and 1 and a dead unit's pool 2 and 3; the blood kind
        // less one sits above bit 16.
        world->AddBloodPrint(x, y, s, 3.0f * s, RandomChoice(GetOwnerWorld(), 2) | (k - 1) << 16, 1);
    }
}

void CUnitClientSpecific::StartFlash(int32_t segments) {
    // Colours are pushed only when no flash is running, so that the one pop in Segment matches one
    // push. A second flash can lengthen the first but not shorten it.
    if (m_flashCountdown == 0 && segments > 0)
        if (CObject3DClientSpecific* part = GetObjectPart()) part->PushColors(true);
    m_flashCountdown = std::max(m_flashCountdown, segments);
}

void CUnitClientSpecific::ShowFlash(float loss) {
    (void)loss;
    CWorld* world = GetOwnerWorld();
    if (IParticleManager* particles = world ? world->GetParticleManager() : nullptr) {
        if (IParticle* particle = particles->CreateParticle(0x2043)) {
            particle->Scale(m_unitOwner ? m_unitOwner->GetBoundingRadius() : 1.0f);
            particle->SetCarrier(m_unitOwner);
        }
    }
    StartFlash(4);
}

void CUnitClientSpecific::ShowBloodPool() {
    CUnit* owner = m_unitOwner;
    const CUnitModel* model = Model();
    CWorld* world = GetOwnerWorld();
    if (!owner || !model || !world) return;
    // The light goes out before the blood kind is tested, so units that do not bleed lose theirs
    // too.
    if (auto* part = dynamic_cast<CMapObjectClientSpecific*>(owner->GetMapSpecific())) part->LightOff();
    const int32_t k = model->bloodKind;
    if (k < 1 || k > 4) return;
    CVector centre = owner->Position();
    // Used only when the figure has no "bd" part; otherwise the pool takes the body's place and
    // the mean of its box's sides.
    float size = 0.75f * std::min(owner->GetBoxMax().x, owner->GetBoxMax().y);
    if (IFigure* body = owner->GetPart("bd")) {
        centre = owner->GetPartPosition(body);
        const CNodeRecord& node = body->GetAttachment();
        size = ((node.boxMax.x - node.boxMin.x) + (node.boxMax.y - node.boxMin.y)) / 2.0f;
    }
    world->AddBloodPrint(centre.x, centre.y, size, 3.0f * size, (2 + RandomChoice(GetOwnerWorld(), 2)) | (k - 1) << 16, 0);
}

// ---------------------------------------------------------------- acknowledgements

void CUnitClientSpecific::DropFinishedAcknowledgements() {
    ISoundPlayer* player = GetSoundPlayer();
    for (auto it = m_acks.begin(); it != m_acks.end();) {
        // Only entries whose sound has started can be finished; those still waiting have -1 and
        // stay.
        const bool finished = it->sound >= 0 && (!player || !player->IsPlaying(it->sound));
        if (!finished) {
            ++it;
            continue;
        }
        if (it->speaking) MarkSpeaking(false);
        it = m_acks.erase(it);
    }
}

void CUnitClientSpecific::QueueAcknowledgement(int32_t acknowledgement, int32_t event) {
    const std::vector<SAcknowledgement>* table = GetAcknowledgementTable();
    if (!table || acknowledgement < 0 || acknowledgement >= static_cast<int32_t>(table->size())) return;
    QueueAcknowledgement(&(*table)[acknowledgement], event);
}

void CUnitClientSpecific::QueueAcknowledgement(const SAcknowledgement* record, int32_t event) {
    if (!record) return;
    // Superseded and finished phrases go first, because the test below lets an ordinary event in
    // only when nothing is left.
    m_acks.remove_if([this, event](const SAckEntry& queued) {
        if (!Supersedes(event, queued.event)) return false;
        if (queued.speaking) MarkSpeaking(false);
        return true;
    });
    DropFinishedAcknowledgements();
    if (!IsAlwaysQueued(event) && !m_acks.empty()) return;
    SAckEntry entry;
    entry.record = record;
    entry.event = event;
    entry.speaking = event == 43;
    if (m_acks.empty()) {
        // With nothing ahead the phrase is spoken now instead of after the countdown of 3. At 0,
        // the next Segment takes it to -1 and only waits for its end.
        entry.countdown = 0;
        if (entry.speaking) MarkSpeaking(true);
        ISoundPlayer* player = GetSoundPlayer();
        if (event == 2 || event == 28) {
            if (!player || m_exclusiveVoice < 0 || !player->IsPlaying(m_exclusiveVoice))
                if (PlayAcknowledgement(entry)) m_exclusiveVoice = entry.sound;
        } else {
            PlayAcknowledgement(entry);
        }
    }
    // The list takes a copy, so the entry is added after playing, when it already holds its
    // sound's id.
    m_acks.push_back(entry);
}

bool CUnitClientSpecific::PlayAcknowledgement(SAckEntry& entry) {
    const uint32_t now = platform::TimeGetTime();
    // The same phrase is not repeated within five seconds. The unsigned difference stays right
    // when the clock wraps: from 0xFFFFFF00 to 0x100 it is 512 ms.
    if (entry.record == m_lastAck && m_lastAck && now - m_lastAckTime < kAckRepeatMs) return false;
    ISoundPlayer* player = GetSoundPlayer();
    entry.sound = player ? player->PlaySound(entry.record->sample, 1, 100, 0, 0, 0, 1, 0) : -1;
    m_lastAck = entry.record;
    m_lastAckTime = now;
    // True means that the phrase was due, not that it is heard: without a player the sound is -1.
    return true;
}

void CUnitClientSpecific::StopAcknowledgements() {
    ISoundPlayer* player = GetSoundPlayer();
    for (SAckEntry& entry : m_acks) {
        // Marks and sounds are ended before the list is cleared, as the entries hold the only
        // record of which ones to end.
        if (entry.speaking) MarkSpeaking(false);
        if (player && entry.sound >= 0) player->StopSound(entry.sound);
    }
    m_acks.clear();
}
