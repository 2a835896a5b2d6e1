// CUnitServer: the animation queue that the server advances with the world
// tick, and the request codes from which it builds the standing, walking,
// stance-change, action, cast and hit-reaction animations.
#include <algorithm>
#include <cmath>
#include <limits>

#include "ai/ai_parameters.h"
#include "core/errors.h"
#include "core/random.h"
#include "units/unit.h"
#include "units/unit_server.h"
#include "world/animation_database.h"

namespace {

// Request codes are built by OR-ing a family with a weapon bit and the stance bits. For example, a
// standing request with weapon mask 4 and the crawl bits 0x20000 becomes 0x805A0004.
constexpr uint32_t kStandingFamily = 0x80580000u;
constexpr uint32_t kWalkLoopFamily = 0x80000000u;
constexpr uint32_t kWalkStartFamily = 0x40000000u;
constexpr uint32_t kRunBits = 0x100000u;
// Contains kRunBits, so the two are values of one bit field. Testing the 0x100000 bit alone can't
// tell running from walking.
constexpr uint32_t kWalkBits = 0x140000u;
constexpr uint32_t kStanceChangeFamily = 0x240000u;
constexpr uint32_t kActionFamily = 0x90000u;
constexpr uint32_t kAttackFallback = 0x2890000u;

uint8_t IndexOf(const CAnimationEntry& entry) { return static_cast<uint8_t>(entry.index & 0xFF); }
uint8_t FrameHigh(const CAnimationEntry& entry) { return static_cast<uint8_t>((entry.frames >> 8) & 0xFF); }

// Frames over the speed factor, truncated and kept within 32 bits.
int32_t TicksOf(float frames, float speed) {
    // A speed that is zero, negative or not a number leaves the frame count unscaled, so there is
    // no division by zero. 45 frames at speed 2 give 22.5, which is truncated to 22 ticks.
    const float ticks = speed > 0.0f ? frames / speed : frames;
    // NaN is the only value that differs from itself. It has to be caught here because clamp would
    // let it through and converting it to an integer is undefined. The upper limit below is the
    // largest float under 2^31.
    if (!(ticks == ticks)) return 0;
    return static_cast<int32_t>(std::clamp(std::trunc(ticks), -2147483648.0f, 2147483520.0f));
}

} // namespace

// ---------------------------------------------------------------- timing

int32_t CUnitServer::GetAnimationTicks(const CAnimationEntry& entry) const {
    const CUnit* unit = GetUnitOwner();
    return TicksOf(static_cast<float>(static_cast<int32_t>(entry.frames)), unit ? unit->GetAnimationSpeed(entry) : 1.0f);
}

int32_t CUnitServer::GetImpactTicks(const CAnimationEntry& entry) const {
    const CUnit* unit = GetUnitOwner();
    return TicksOf(static_cast<float>(entry.hitTime), unit ? unit->GetAnimationSpeed(entry) : 1.0f);
}

// ---------------------------------------------------------------- queue

bool CUnitServer::AdvanceQueue() {
    const int32_t now = Now();
    bool changed = false;
    std::vector<CQueuedAnimation>& entries = m_queue.entries;
    while (!entries.empty()) {
        const CQueuedAnimation head = entries.front();
        // A negative duration marks an endless entry. It blocks everything behind it until the
        // queue is replaced.
        if (head.duration < 0) break;
        // The sum is taken in 64 bits, so a large duration can't wrap and expire the entry early.
        if (static_cast<int64_t>(now) < static_cast<int64_t>(m_queue.start) + head.duration) break;
        // A continuation takes over the animation of the expired head. The start stays put and the
        // head's duration is added instead, so the animation runs on without restarting. A head of
        // 10 followed by a continuation of 5 becomes one entry of 15, which ends at the same tick.
        // An endless continuation stays endless.
        if (entries.size() > 1 && entries[1].IsContinuation()) {
            entries[1].action = head.action;
            entries[1].base = head.base;
            if (entries[1].duration >= 0) entries[1].duration += head.duration;
        } else if (entries.size() > 1 && entries[1].mode == CQueuedAnimation::kHeld) {
            // Before a held entry the start moves only by the ticks the head overran, and at most
            // by its duration. With start 100, duration 10 and a current tick of 113, it moves to
            // 103.
            const int32_t shift = std::min(now - m_queue.start - head.duration, head.duration);
            if (shift > 0) m_queue.start += shift;
        } else {
            m_queue.start += head.duration;
        }
        entries.erase(entries.begin());
        changed = true;
    }
    return changed;
}

void CUnitServer::ApplyQueueHead() {
    CUnit* unit = GetUnitOwner();
    if (!unit || m_queue.Empty()) return;
    const CQueuedAnimation& head = m_queue.entries.front();
    // A continuation at the head is not applied, so the step last set on the unit stays in place.
    if (head.IsContinuation()) return;
    unit->SetAnimationStep(head.action, head.base, m_queue.start, head.flags);
}

void CUnitServer::SetQueue(const CAnimationList& list) {
    m_queue.entries = list.entries;
    // A negative start means "begin now", and the cached standing and walking lists rely on this.
    // A list with a past start may hold entries that have already run out, so the queue is
    // advanced before its head is applied.
    m_queue.start = list.start >= 0 ? list.start : Now();
    AdvanceQueue();
    ApplyQueueHead();
}

// Runs one tick in one of three ways. Frozen holds both the queue and the order, paused holds the
// order while the queue plays on, and otherwise only the queue advances.
void CUnitServer::StepAnimation() {
    CUnit* unit = GetUnitOwner();
    if (!unit) return;
    // Moves the order, the sequence ticks and the saved queue one tick later, so the time they
    // have left doesn't shrink while the unit is held up. A negative saved start is a marker and
    // must not be shifted.
    const auto shiftOrder = [&] {
        m_order.ShiftTime(1);
        unit->MarkChanged(CUnit::kOrderAspect);
        if (m_savedQueue.start >= 0) ++m_savedQueue.start;
        ++m_seq.beginTick;
        ++m_seq.effectTick;
    };
    if (m_frozen) {
        unit->SetStanceB(1);
        unit->SetStanceA(1);
        shiftOrder();
        // The queue start and the unit's own animation start move together with the world tick, so
        // the elapsed time stays constant. The return below skips AdvanceQueue, so nothing expires
        // while frozen.
        if (m_queue.start >= 0) ++m_queue.start;
        unit->SetAnimationStep(unit->GetAnimationCodeA(), unit->GetAnimationCodeB(), unit->GetAnimationStart() + 1,
                               unit->GetAnimationFlag());
        return;
    }
    if (m_paused) shiftOrder();
    unit->SetStanceB(m_paused ? 1 : 0);
    if (AdvanceQueue()) {
        if (m_queue.Empty()) {
            unit->SetStanceA(0);
            return;
        }
        ApplyQueueHead();
    }
    if (m_queue.Empty()) {
        unit->SetStanceA(0);
        return;
    }
    CQueuedAnimation& head = m_queue.entries.front();
    // Each held tick moves the start forward and shortens the duration, so the end tick stays
    // fixed. Start 100 with 30 left becomes, after 20 steps, start 120 with 10 left, still ending
    // at 130. A continuation of 5 that follows then ends at 135. Endless held entries are left
    // alone.
    if (head.mode == CQueuedAnimation::kHeld && head.duration > 0) {
        ++m_queue.start;
        --head.duration;
    }
    unit->SetStanceA(head.mode);
}

void CUnitServer::PlaySequence(const CAnimationList& list) {
    SetState(kPlayingOnce);
    RemoveHeldEffect();
    SetQueue(list);
    StandHere();
}

// Differs from PlaySequence only in the state it sets.
void CUnitServer::PlayHeld(const CAnimationList& list) {
    SetState(kHolding);
    RemoveHeldEffect();
    SetQueue(list);
    StandHere();
}

void CUnitServer::PlayReaction() {
    // A value of zero or more is the direction code passed to BuildReaction, and a negative one
    // means no reaction is waiting.
    if (m_pendingReaction < 0) return;
    if (m_stance == CUnit::kLie && m_bodyState == kFollowingPath) return;
    CAnimationList reaction;
    BuildReaction(reaction, static_cast<uint32_t>(m_pendingReaction), false, false);
    if (reaction.Empty()) return;
    // A standing attacker reacts only if the reaction ends by its next attack. At tick 200 a
    // reaction of 15 ticks is dropped when the next attack is due at 210, but plays when it is due
    // at 215.
    if (m_current.kind == CUnitAction::kAttack && m_bodyState == kStanding) {
        int64_t total = 0;
        for (const CQueuedAnimation& entry : reaction.entries) {
            if (entry.duration < 0) {
                total = -1;
                break;
            }
            total += entry.duration;
        }
        if (static_cast<int64_t>(m_nextAttackTick) < static_cast<int64_t>(Now()) + total) return;
    }
    m_reacting = 1;
    // The running queue must be saved before SetQueue overwrites it. With m_paused set,
    // StepAnimation then shifts the saved start and the order for as long as the reaction plays.
    m_savedQueue = m_queue;
    SetQueue(reaction);
    m_paused = 1;
}

// ---------------------------------------------------------------- request codes

uint32_t CUnitServer::GetWeaponMask() const {
    const CUnit* unit = GetUnitOwner();
    const bool armed = unit && unit->GetWeapon(unit->GetCurrentWeaponSlot()) != nullptr;
    const int32_t kind = GetWeaponKind();
    if (armed) return kind >= 0 && kind < 32 ? 1u << kind : 0u;
    return kind >= 0 && kind <= 6 ? 1u << kind : 0u;
}

// The results are values of a field, not independent flags: lying, 0x30000, contains both the
// crawling and the walking value. Clearing 0x10000 from it would therefore turn lying into
// crawling.
uint32_t CUnitServer::GetStanceBits(int32_t stance, int32_t variant) const {
    switch (stance) {
    case CUnit::kLie: return 0x30000u;
    case CUnit::kCrawl: return 0x20000u;
    case CUnit::kWalk: return variant != 0 || !IsHuman() ? 0x10000u : 0u;
    case CUnit::kRest: return 0x8000u;
    default: return 0u;
    }
}

void CUnitServer::BuildStanding(CAnimationList& out) {
    out.Clear();
    CUnit* unit = GetUnitOwner();
    if (!unit) return;
    // A human in the walk stance with variant 0 gets a fixed endless pose without a database
    // lookup.
    if (IsHuman() && m_stance == CUnit::kWalk && m_stanceVariant == 0) {
        out.entries.push_back({CQueuedAnimation::kNoAnimation, CQueuedAnimation::kPlainPose, 0, 0, -1, 0});
        return;
    }
    const uint32_t code = GetWeaponMask() | GetStanceBits(m_stance, m_stanceVariant) | kStandingFamily;
    if (const CAnimationEntry* entry = unit->ChooseAnimation(code, true))
        out.entries.push_back({CQueuedAnimation::kNoAnimation, IndexOf(*entry), 0, 0, -1, 0});
}

// Rebuilds the list only when the weapon or stance bits change. An empty result is cached too, so
// a failed lookup isn't repeated until then. The reference is to a member that later calls
// overwrite.
const CAnimationList& CUnitServer::GetStandingAnimation() {
    const uint32_t key = GetWeaponMask() | GetStanceBits(m_stance, m_stanceVariant);
    if (key != m_idleCacheKey) {
        BuildStanding(m_idleCache);
        m_idleCacheKey = key;
    }
    m_idleCache.start = -1;
    return m_idleCache;
}

namespace {

uint32_t WalkCode(uint32_t weapon, uint32_t stance, bool startPart, bool running) {
    return weapon | stance | (startPart ? kWalkStartFamily : kWalkLoopFamily) | (running ? kRunBits : kWalkBits);
}

} // namespace

void CUnitServer::BuildWalking(CAnimationList& out, bool startPart) {
    out.Clear();
    CUnit* unit = GetUnitOwner();
    if (!unit) return;
    const bool plainHuman = IsHuman() && m_stance == CUnit::kWalk && m_stanceVariant == 0;
    uint32_t stance = GetStanceBits(m_stance, m_stanceVariant);
    // GetStanceBits gives 0 for this case. That suits the start part, but the loop is requested
    // with 0x10000, like the other walk variant.
    if (plainHuman) stance = startPart ? 0u : 0x10000u;
    uint32_t code = WalkCode(GetWeaponMask(), stance, startPart, unit->GetMoveMode() == CUnit::kRun);
    if (!startPart && IsHuman()) {
        // Level 2 is tested first, so a leg factor at or below both limits takes 0x800000. The
        // start part and non-humans never get these bits.
        const float legs = m_stats.GetLegFactor();
        if (legs <= g_AIParameters.damageLevel2Value)
            code |= 0x800000u;
        else if (legs <= g_AIParameters.damageLevel1Value)
            code |= 0x400000u;
    }
    const CAnimationEntry* entry = unit->ChooseAnimation(code, true);
    if (!entry) return;
    // The start part is a timed action, while the loop is an endless base animation.
    if (startPart)
        out.entries.push_back({IndexOf(*entry), CQueuedAnimation::kNoAnimation, 0, FrameHigh(*entry),
                               GetAnimationTicks(*entry), CQueuedAnimation::kMoving});
    else
        out.entries.push_back({CQueuedAnimation::kNoAnimation, IndexOf(*entry), 0, 0, -1, CQueuedAnimation::kMoving});
}

const CAnimationList& CUnitServer::GetWalkingAnimation() {
    CUnit* unit = GetUnitOwner();
    uint32_t stance = GetStanceBits(m_stance, m_stanceVariant);
    if (IsHuman() && m_stance == CUnit::kWalk && m_stanceVariant == 0) stance = 0x10000u;
    const uint32_t key = WalkCode(GetWeaponMask(), stance, false, unit && unit->GetMoveMode() == CUnit::kRun) |
                         (IsHuman() ? static_cast<uint32_t>(m_stats.GetLegFactor() * 1000.0f) & 0x7FFFu : 0u);
    if (key != m_moveCacheKey) {
        CAnimationList loop;
        BuildWalking(loop, false);
        if (IsHuman()) {
            // For humans both parts merge into one endless entry, with the start part as its
            // action and the loop as its base. If either part is missing, the loop list is used as
            // it is, even when empty.
            BuildWalking(m_moveCache, true);
            if (!m_moveCache.Empty() && !loop.Empty()) {
                m_moveCache.entries.back().base = loop.entries.front().base;
                m_moveCache.entries.back().duration = -1;
            } else {
                m_moveCache = loop;
            }
        } else {
            m_moveCache = loop;
        }
        m_moveCacheKey = key;
    }
    m_moveCache.start = -1;
    return m_moveCache;
}

// Appends to the list without clearing it, so callers can put a change before or after an action.
// It returns false when nothing was added, and the last entry may be read as the change only after
// true.
bool CUnitServer::BuildStanceChange(CAnimationList& out, int32_t from, int32_t fromVariant, int32_t to,
                                    int32_t toVariant) {
    CUnit* unit = GetUnitOwner();
    if (!unit) return false;
    // Non-humans have transitions only into and out of rest.
    if (!IsHuman() && from != CUnit::kRest && to != CUnit::kRest) return false;
    // Within one stance, only the walk stance has a change to play, between its variants.
    if (from == to && (from != CUnit::kWalk || fromVariant == toVariant)) return false;
    uint32_t target = 0;
    switch (to) {
    case CUnit::kLie: target = 0x1000000u; break;
    case CUnit::kCrawl: target = 0xC00000u; break;
    case CUnit::kWalk: target = IsHuman() && toVariant == 0 ? 0x400000u : 0x800000u; break;
    case CUnit::kRest: target = 0x1400000u; break;
    default: return false;
    }
    const uint32_t code = GetWeaponMask() | GetStanceBits(from, fromVariant) | kStanceChangeFamily | target;
    const CAnimationEntry* entry = unit->ChooseAnimation(code, true);
    if (!entry) return false;
    out.entries.push_back(
        {IndexOf(*entry), CQueuedAnimation::kNoAnimation, 0, FrameHigh(*entry), GetAnimationTicks(*entry), 0});
    return true;
}

// Builds up to three steps: a change to crawling, the action, and the change back. The impact is
// counted from the start of the list, so a change of 20 ticks and a hit 8 ticks into the action
// give 28.
void CUnitServer::BuildActionAnimation(CAnimationList& out, int32_t family, uint32_t parameter, int32_t& impact) {
    out.Clear();
    impact = 0;
    CUnit* unit = GetUnitOwner();
    if (!unit) return;
    const uint32_t weapon = GetWeaponMask();
    uint32_t code = 0;
    bool needsCrawl = false;
    if (family == CUnitAction::kSkill) {
        const auto skill = static_cast<int32_t>(parameter);
        // Searching a corpse has its own codes for the walk stance and is done there without a
        // stance change. From other stances the unit must crawl, as for the remaining skills.
        if (skill == kSkillSearchCorpse) {
            const bool missile = HasMissileWeapon();
            const bool walking = m_stance == CUnit::kWalk;
            code = walking ? (missile ? 0xD000000u : 0xC000000u) : (missile ? 0x5800000u : 0xD400000u);
            const bool unarmed = !unit->GetWeapon(unit->GetCurrentWeaponSlot()) && m_stats.naturalAttackKind > 6;
            code |= unarmed ? 0x40020u : (weapon | 0x40000u);
            needsCrawl = !walking;
        } else {
            code = skill == kSkillSteal ? 0x5040000u : skill == kSkillTame ? 0x4C40000u : 0x5440000u;
            needsCrawl = true;
        }
    } else {
        code = parameter | weapon | kActionFamily;
    }
    const bool changeStance = needsCrawl && m_stance != CUnit::kCrawl;
    if (changeStance && BuildStanceChange(out, m_stance, m_stanceVariant, CUnit::kCrawl, 0))
        impact += out.entries.back().duration;
    const CAnimationEntry* entry = unit->ChooseAnimation(code, false);
    // An attack entry that doesn't cover the current weapon bit is rejected for the general attack
    // request, and after that for entry 0. With a weapon mask of 0, whatever entry was found
    // passes the test.
    if (family == CUnitAction::kAttack) {
        if (!entry || (CAnimationEntry::ConditionMask(entry->key) & weapon) != weapon)
            entry = unit->ChooseAnimation(weapon | kAttackFallback, true);
        if (!entry) {
            TraceWarning("CUnitServer::BuildActionAnimation.\n No attack animation for \"%s\".\n",
                         unit->GetModelName().c_str());
            entry = unit->GetAnimationEntry(0);
        }
    }
    if (entry) {
        out.entries.push_back(
            {IndexOf(*entry), CQueuedAnimation::kNoAnimation, 0, FrameHigh(*entry), GetAnimationTicks(*entry), 0});
        impact += GetImpactTicks(*entry);
    }
    // Added after the impact has been summed, so the way back doesn't delay the hit.
    if (changeStance) BuildStanceChange(out, CUnit::kCrawl, 0, m_stance, m_stanceVariant);
}

void CUnitServer::BuildCastAnimation(CAnimationList& out, int32_t castTicks, int32_t& impact) {
    out.Clear();
    impact = 0;
    CUnit* unit = GetUnitOwner();
    if (!unit) return;
    uint32_t code = 0x2890000u;
    if (IsHuman()) {
        if (m_stance == CUnit::kCrawl)
            code = GetWeaponMask() | 0x28E0000u;
        else
            code = GetWeaponMask() | (m_stanceVariant != 0 ? 0xD0000u : 0xC0000u) |
                   ((GetRandom().Next() & 1u) != 0 ? 0x2800000u : 0x1800000u);
    }
    const CAnimationEntry* entry = unit->ChooseAnimation(code, true);
    if (!entry) return;
    const int32_t t = GetAnimationTicks(*entry);
    const int32_t i = GetImpactTicks(*entry);
    const uint8_t index = IndexOf(*entry);
    const uint8_t high = FrameHigh(*entry);
    constexpr uint8_t none = CQueuedAnimation::kNoAnimation;
    // An animation at least as long as the cast is played whole and not shortened, so the list may
    // outlast castTicks.
    if (t >= castTicks) {
        out.entries.push_back({index, none, 0, high, t, 0});
        impact = i;
    } else if (IsFloating()) {
        // A floating unit waits first and then plays the animation in one piece.
        out.entries.push_back({none, none, 0, 0, castTicks - t, CQueuedAnimation::kHeld});
        out.entries.push_back({index, none, 0, high, t, 0});
        impact = i + castTicks - t;
    } else {
        // Others play up to the impact point, hold there, then finish the rest. With 30 ticks,
        // impact at 20 and a cast of 50, the entries last 20, 20 and 10 and the impact falls at
        // 40. The floating order gives the same impact.
        out.entries.push_back({index, none, 0, high, i, 0});
        out.entries.push_back({none, none, 0, 0, castTicks - t, CQueuedAnimation::kHeld});
        out.entries.push_back({none, none, 0, 0, t - i, 0});
        impact = i + castTicks - t;
    }
}

void CUnitServer::BuildReaction(CAnimationList& out, uint32_t direction, bool dying, bool moving) {
    out.Clear();
    CUnit* unit = GetUnitOwner();
    if (!unit) return;
    const uint32_t weapon = GetWeaponMask();
    // d leaves out the direction and f includes it. A human who is hit but not dying stays with d,
    // so the direction has no effect there.
    uint32_t d = weapon | GetStanceBits(m_stance, m_stanceVariant);
    const uint32_t f = d | direction;
    if (IsHuman()) {
        if (dying) {
            if (m_stance == CUnit::kLie || m_stance == CUnit::kRest) {
                // keeps d
            } else if (moving && (m_stance == CUnit::kCrawl || (m_stance == CUnit::kWalk && (weapon & 1u) != 0))) {
                // The direction is replaced by a random choice between two codes.
                d = (d & ~0x3FC00000u) | ((GetRandom().Next() & 1u) != 0 ? 0x800000u : 0x400000u);
            } else {
                d = f;
            }
        }
        // A lying unit takes this branch even when moving, and keeps its full stance value. The
        // other stances lose 0x10000, which leaves crawling at 0x20000.
        if (!moving || m_stance == CUnit::kLie) {
            if (m_stance == CUnit::kLie)
                d |= 0x6030000u;
            else
                d = (d & ~0x10000u) | 0x6000000u;
        } else if (m_stance == CUnit::kWalk && unit->GetMoveMode() == CUnit::kRun) {
            d |= 0x2010000u;
        } else {
            d = (d & ~0x10000u) | 0x4000000u;
        }
    } else {
        // A moving non-human that survives the hit gets an empty list.
        if (!dying && moving) return;
        // These two directions are requested without their direction bits.
        const bool side = direction == 0xC00000u || direction == 0x1000000u;
        d = side ? (d | 0x6000000u) : (f | 0x6000000u);
    }
    d |= dying ? 0x1C0000u : 0x200000u;
    const CAnimationEntry* entry = nullptr;
    if (!dying) {
        // A lying unit has no hit reaction. The list stays empty, which PlayReaction takes as
        // nothing to play.
        if (m_stance == CUnit::kLie) return;
        entry = unit->ChooseAnimation(d, true);
    } else {
        entry = unit->ChooseAnimation(d, true);
        // The second try for a death drops the direction bits, so 0xC00000 or 0x1000000 falls back
        // to an entry without direction.
        if (!entry) entry = unit->ChooseAnimation(d & ~0x1C00000u, true);
    }
    if (!entry) return;
    out.entries.push_back({IndexOf(*entry), CQueuedAnimation::kNoAnimation, 0, FrameHigh(*entry),
                           GetAnimationTicks(*entry), moving ? CQueuedAnimation::kMoving : CQueuedAnimation::kPlain});
}
