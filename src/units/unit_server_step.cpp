// CUnitServer: the per-tick step, the body-state step and the action runner
// that starts the queued action when the body is free, with stance changes
// and the forgetting of objects that leave the world.
#include <cmath>

#include "ai/ai_map.h"
#include "core/random.h"
#include "net/player_link.h"
#include "units/unit.h"
#include "rpg/unit_base_record.h"
#include "units/unit_player.h"
#include "units/unit_server.h"
#include "world/animation_database.h"
#include "world/map_object_manager.h"
#include "world/world.h"

namespace {

constexpr int32_t kNoticeCannotStance = 13;
constexpr int32_t kNoticeCannotReach = 14;
constexpr int32_t kNoticeCannotRest = 27;
constexpr int32_t kNoticeIdleRemark = 41;
// The idle count must pass this before a remark is rolled for, so the first roll comes on tick 501
// of idleness.
constexpr int32_t kIdleRemarkAfter = 500;
// A delivered remark sets the count back to here rather than to zero, so rolls resume 101 ticks
// later instead of 501.
constexpr int32_t kIdleRemarkRestart = 400;
constexpr uint32_t kIdleRemarkChance = 1001;
// Squared plane distance within which a move has arrived before it starts.
constexpr float kArrivedSquared = 0.02f;
constexpr float kReportSquared = 0.001f;

} // namespace

// ---------------------------------------------------------------- state

void CUnitServer::SetState(int32_t state) {
    // Entering kInSequence sets a timer 10 ticks ahead (at tick 200 it holds 210) and returns
    // early, so the motion values and the held effect stay as they were. Any other state refreshes
    // the first and removes the second.
    m_bodyState = state;
    if (state == kInSequence) {
        m_stateTimer = Now() + 10;
        return;
    }
    if (CUnit* unit = GetUnitOwner()) unit->UpdateMotionValues();
    RemoveHeldEffect();
}

// Rebuilds the stance fields from the unit's two move modes. Both flag words are overwritten
// whole, so bits that SyncModes added earlier are lost and have to be added again afterwards.
void CUnitServer::TakeStancesFromUnit() {
    CUnit* unit = GetUnitOwner();
    if (!unit) return;
    // A run is a walk with the running flag (current) or flag bit 0 (ordered).
    const int32_t mode = unit->GetMoveMode();
    m_stance = mode == CUnit::kRun ? CUnit::kWalk : mode;
    m_running = mode == CUnit::kRun ? 1 : 0;
    const int32_t ordered = unit->GetOrderedMoveMode();
    m_orderedStance = ordered == CUnit::kRun ? CUnit::kWalk : ordered;
    m_orderedFlags = ordered == CUnit::kRun ? 1 : 0;
}

void CUnitServer::SyncModes() {
    CUnit* unit = GetUnitOwner();
    if (!unit) return;
    // This must come first, because it overwrites m_orderedFlags and would wipe the bits set
    // below.
    TakeStancesFromUnit();
    if (m_current.walk && m_stance == CUnit::kWalk) m_orderedFlags |= 2;
    if (unit->HasPlayer()) {
        m_orderedVariant = m_current.kind == CUnitAction::kAttack ? 1 : 0;
    } else {
        // Without a player the variant is sticky: an attack sets it and nothing here clears it,
        // while a player's unit gets it recomputed from the current action on each call.
        if (m_current.kind == CUnitAction::kAttack) m_orderedVariant = 1;
        if (m_orderedVariant) m_orderedFlags |= 1;
    }
}

void CUnitServer::SwitchWeaponIfWanted() {
    CUnit* unit = GetUnitOwner();
    if (unit && unit->GetWantedWeaponSlot() != unit->GetCurrentWeaponSlot()) SelectWeapon(unit->GetWantedWeaponSlot());
}

// ---------------------------------------------------------------- per-tick step

int CUnitServer::Segment() {
    CUnit* unit = GetUnitOwner();
    if (!unit) return 1;
    // A dead unit skips regeneration, sounds, AI and the action runner; just its fall, the death
    // notice and the animation still advance.
    if (unit->IsDead()) {
        StepDead();
        StepAnimation();
        return 1;
    }
    IUnitServerWorld* world = GetServerWorld();
    CAIMap* map = GetAIMap();

    if (CUnitBaseRecord* record = unit->GetServerHitPointRecord()) {
        // The steps inside depend on each other: the stats are recomputed from the regenerated
        // record before the summary is filled from them, and the aspects are marked once both are
        // up to date.
        if (record->Regenerate(m_stats, unit, m_current.kind != CUnitAction::kStand)) {
            m_stats.Recompute(*record, unit);
            unit->UpdateHitPointSummary();
            unit->GetStatsSummary().Fill(m_stats);
            unit->MarkChanged(CMapObject::kHitPointsAspect);
            unit->MarkChanged(CUnit::kStatsAspect);
        }
    }

    // The mask spaces the sound test out over ticks: a mask of 7 would let it run on every eighth
    // tick, a mask of 0 on every tick.
    if ((Now() & m_senseMask) == 0 && map && world) {
        // The tile description holds the step-sound factor already scaled
        // from its percentage.
        const float loudness =
            m_senses[0] * m_stats.pairsB[3].current * map->GetTileDescription(unit->Position()).StepSound;
        if (loudness > 0.0f) world->EmitSound(*unit, loudness, kStepSoundKind);
    }

    StepItemSpells();

    if (unit->HasPlayer()) {
        m_ai->UpdateDetection(unit->AIBlock());
        unit->MarkChanged(CUnit::kAIBlockAspect);
        StepIdleRemarks();
    }

    m_alert.Step(*this);
    m_ai->Step();
    unit->SetFlags(unit->GetFlags() & ~kPlacedOnGridFlag);
    ShareEnemies();

    const bool held = (unit->GetFlags() & kHeldFlag) != 0;
    // In these states the body is busy, so no action is advanced and a queued one waits. The
    // exception is a queued move, which ends a running sequence so that the unit can leave.
    if (held || m_reacting || m_bodyState == kPlayingOnce || m_bodyState == kHolding || m_bodyState == kInSequence) {
        if (m_bodyState == kInSequence && m_queued.IsMove()) EndSequence(true);
    } else {
        AdvanceActions();
    }
    // This runs after AdvanceActions, so an action started in this tick also gets its first body
    // step in this tick.
    StepState();
    StepAnimation();
    return 1;
}

void CUnitServer::StepIdleRemarks() {
    ++m_idleTicks;
    if (m_idleTicks <= kIdleRemarkAfter) return;
    // Once past the threshold, each tick passes with a chance of about one in 1001, which spreads
    // the remarks of different units over time.
    if (GetRandom().Next() % kIdleRemarkChance != 0) return;
    IUnitServerWorld* world = GetServerWorld();
    IUnitPlayer* player = GetPlayer();
    CPlayerServer* link = world && player ? world->GetPlayerLink(player) : nullptr;
    if (link && !link->AreRemarksOff()) {
        NotifyPlayer(kNoticeIdleRemark);
        m_idleTicks = kIdleRemarkRestart;
    } else {
        // With no link, or with remarks switched off, the full wait starts again. AdvanceActions
        // also zeroes the count when a queued action starts.
        m_idleTicks = 0;
    }
}

void CUnitServer::StepDead() {
    CUnit* unit = GetUnitOwner();
    if (unit->GetHeightOffset() > 0.0f) {
        // The fall speed grows by 0.01 per tick and the height is clamped at the ground. From rest
        // at 0.05 the offsets are 0.04, 0.02 and then 0, because the third step of 0.03 would
        // overshoot.
        m_fallSpeed += 0.01f;
        unit->SetHeightAboveGround(std::max(0.0f, unit->GetHeightOffset() - m_fallSpeed));
        unit->MarkChanged(CMapObject::kPlacementAspect);
    }
    // The death is handled once, and not before the animation queue has run empty, so the unit
    // keeps its player and actions until then.
    if (m_deathHandled || !m_queue.Empty()) return;
    m_deathHandled = 1;
    IUnitServerWorld* world = GetServerWorld();
    if (world) world->NotifyUnitDied(*unit);
    // The player is read before the unit is detached from it, since the test below still needs it
    // to tell whether this was the player's current unit. In that case the world takes over and
    // the AI and alert state are not reset here.
    IUnitPlayer* player = unit->GetPlayer();
    unit->SetPlayer(nullptr);
    if (player && world && world->GetCurrentUnit(player) == unit) {
        world->OnCurrentUnitDied(player);
    } else {
        m_ai->Clear();
        m_alert.Reset();
    }
    m_current.Clear();
    m_queued.Clear();
}

void CUnitServer::StepState() {
    m_frozen = m_paused = 0;
    CUnit* unit = GetUnitOwner();
    if (!unit) return;
    // This comes before the held test, so a sequence whose action has become invalid ends even
    // while the unit is held.
    if (m_bodyState == kInSequence && !IsActionStillValid()) EndSequence(false);
    if ((unit->GetFlags() & kHeldFlag) != 0) {
        m_frozen = 1;
        return;
    }
    if (m_reacting) {
        // While the reaction still has entries to play, the body is paused and any newer reaction
        // is dropped. When it has run out, the saved queue comes back with its old start tick, or
        // with the present tick if it had none, and the normal state step follows at once.
        if (!m_queue.Empty()) {
            m_paused = 1;
            m_pendingReaction = -1;
            return;
        }
        CAnimationList saved = m_savedQueue;
        m_savedQueue.Clear();
        m_queue.entries = saved.entries;
        m_queue.start = saved.start >= 0 ? saved.start : Now();
        AdvanceQueue();
        ApplyQueueHead();
        m_reacting = 0;
    }
    switch (m_bodyState) {
    case kFollowingPath:
        SwitchWeaponIfWanted();
        // A replan must succeed before the unit moves; on failure it takes no movement step in
        // this tick.
        if (m_replan) {
            if (PlanPath(m_order.requestedGoal, m_orderLimit)) MovementStep();
        } else {
            MovementStep();
        }
        break;
    case kTurning:
        SwitchWeaponIfWanted();
        MovementStep();
        break;
    case kPlayingOnce:
        // The body is stopped before the hook runs, and the exchange empties m_endHook before the
        // call, so the hook can install a new one without it being wiped. AdvanceActions then
        // starts the next action without losing a tick.
        if (m_queue.Empty()) {
            SetState(kStopped);
            if (AnimationEndHook hook = std::exchange(m_endHook, nullptr)) hook(*unit);
            AdvanceActions();
        }
        break;
    case kInSequence: StepSequence(); break;
    case kStanding:
    case kHolding:
        SwitchWeaponIfWanted();
        PlayReaction();
        break;
    default: break;
    }
    // A reaction request lives for one step: it was played above or is dropped here. A held unit
    // returns earlier and keeps its request.
    m_pendingReaction = -1;
}

// ---------------------------------------------------------------- action runner

void CUnitServer::AdvanceActions() {
    // A queued action takes precedence over the current one. Only when none starts are the modes
    // synchronised and the current action continued.
    if (StartQueuedAction()) {
        m_idleTicks = 0;
        return;
    }
    SyncModes();
    if (ApplyStanceChange()) return;
    switch (m_current.kind) {
    case CUnitAction::kMove:
    case CUnitAction::kTurn:
        // A move or turn counts as over when the body has stopped. Unless an animation is queued,
        // the unit then falls back to standing.
        if (m_bodyState != kStopped) return;
        if (m_pathFailed) {
            m_actionFinished = 1;
            if (!m_ai->GetLeader()) NotifyPlayer(kNoticeCannotReach);
        }
        if (!m_queued.IsAnimation()) {
            m_queued.Clear();
            m_queued.kind = CUnitAction::kStand;
        }
        StartQueuedAction();
        break;
    case CUnitAction::kAttack:
    case CUnitAction::kCastAtPoint:
    case CUnitAction::kCast:
    case CUnitAction::kSkill: StepAction(); break;
    case CUnitAction::kPlayOnce:
        if (!m_queued.IsAnimation()) {
            m_queued.Clear();
            m_queued.kind = CUnitAction::kStand;
        }
        StartQueuedAction();
        break;
    default: break;
    }
}

// An action marked to be done walking orders the walking stance, unless its target can already be
// dealt with from the present one. heightTest selects which check decides that. The stance itself
// changes later, in ApplyStanceChange.
void CUnitServer::ApplyWalkRule(bool heightTest) {
    if (m_current.walk && m_stance != CUnit::kWalk) {
        bool keep = false;
        if (heightTest)
            keep = CanHitTarget(m_current);
        else if (m_current.IsTargeted())
            keep = CanPerform(m_current);
        if (!keep) SetOrderedMode(CUnit::kWalk);
    }
    SyncModes();
}

int32_t CUnitServer::TakeQueuedAction(bool heightTest) {
    // Copying before clearing frees the queue slot, so whatever runs next can queue a follow-up
    // without overwriting the action just taken.
    m_current.CopyFrom(m_queued);
    m_queued.Clear();
    ApplyWalkRule(heightTest);
    m_lastActionTick = Now();
    return m_current.kind;
}

// An action that is already queued is left alone; an empty queue gets a stand, so the unit has
// something to do next. Passing false leaves m_actionFinished as it was instead of clearing it.
void CUnitServer::FinishAction(bool finished) {
    if (finished) m_actionFinished = 1;
    m_current.Clear();
    if (m_queued.kind == CUnitAction::kNone) m_queued.kind = CUnitAction::kStand;
}

bool CUnitServer::StartMove() {
    CUnit* unit = GetUnitOwner();
    m_actionFinished = 0;
    SyncModes();
    // A stance change has put this move back into the empty queue, so it starts again from the top
    // once the body is free.
    if (ApplyStanceChange()) return true;
    const CVector point = m_current.point;
    const float dx = point.x - unit->Position().x;
    const float dy = point.y - unit->Position().y;
    const float distance = dx * dx + dy * dy;
    // The distance is squared, so the limit is about 0.14 units: offsets of 0.1 and 0.05 give
    // 0.0125 and count as arrived, while 0.1 and 0.12 give 0.0244 and need a path.
    if (distance < kArrivedSquared) {
        StandHere();
        SetState(kStopped);
        FinishAction(true);
        StartQueuedAction();
        return false;
    }
    // The units gathered here are sent back to the grid right after planning, before the result is
    // looked at, so a failed search restores them too.
    std::vector<CUnit*> yielding;
    // The move keeps its search limit where the goal's height would be: the
    // goal is taken at the unit's own height.
    GatherYielding(yielding, CVector(point.x, point.y, unit->Position().z), m_current.parameter);
    if (CAIMap* map = GetAIMap()) unit->SetWaterMark(map->IsWater(unit->Position()) ? 1 : 0);
    const bool found = PlanPath(CVector(point.x, point.y, 0.0f), point.z);
    for (CUnit* other : yielding)
        if (auto* part = dynamic_cast<CUnitServer*>(other->GetUnitSpecific())) part->EnterGrid();
    // A value of 1 asks for one report of the path. It is cleared first, so a later restart of the
    // same move does not report again.
    if (m_current.second == 1) {
        m_current.second = 0;
        if (found || distance >= kReportSquared) ReportPath(m_order, found);
    }
    if (found) return true;
    // The queue was emptied when this move was taken, so FinishAction normally puts a stand there
    // and the nested call makes the unit stand.
    FinishAction(true);
    StartQueuedAction();
    return false;
}

// The lookup uses the whole index, but the queue entry keeps its low byte: 0x105 is queued as 5. A
// held animation gets -1 ticks and does not use the entry; a played one takes its length from the
// entry, or 0 ticks if there is none.
void CUnitServer::SetQueueFromAnimation(int32_t index, bool hold) {
    CUnit* unit = GetUnitOwner();
    const CAnimationEntry* entry = unit ? unit->GetAnimationEntry(index) : nullptr;
    CAnimationList list;
    const auto animation = static_cast<uint8_t>(index & 0xFF);
    if (hold) {
        list.entries.push_back({animation, CQueuedAnimation::kNoAnimation, 0, 0, -1, CQueuedAnimation::kPlain});
        PlayHeld(list);
        return;
    }
    list.entries.push_back({animation, CQueuedAnimation::kNoAnimation, 0,
                            entry ? static_cast<uint8_t>((entry->frames >> 8) & 0xFF) : uint8_t{0},
                            entry ? GetAnimationTicks(*entry) : 0, CQueuedAnimation::kPlain});
    PlaySequence(list);
}

bool CUnitServer::StartQueuedAction() {
    CUnit* unit = GetUnitOwner();
    if (!unit || m_queued.kind == CUnitAction::kNone) return false;
    // A resting unit has to get up before doing anything else. The action has not been taken yet,
    // so it stays queued while the stance changes. If the change is refused, the action is started
    // anyway.
    if (m_queued.kind != CUnitAction::kRest && m_stance == CUnit::kRest) {
        SetOrderedMode(CUnit::kWalk);
        SyncModes();
        if (ApplyStanceChange()) return true;
    }
    // This has to be read before TakeQueuedAction, which clears m_queued.
    const bool heightTest = m_queued.kind == CUnitAction::kPlayHeld || m_queued.kind == CUnitAction::kUseQuickItem;
    const int32_t kind = TakeQueuedAction(heightTest);
    switch (kind) {
    case CUnitAction::kStand:
        // A unit that already stands keeps its order and animation, so repeated stand actions do
        // not restart them.
        if (m_bodyState != kStanding) {
            PutStanding();
            MakeStandOrder(Now());
            SetState(kStanding);
        }
        return true;
    case CUnitAction::kMove: StartMove(); return true;
    case CUnitAction::kTurn: {
        const float dx = m_current.point.x - unit->Position().x;
        const float dy = m_current.point.y - unit->Position().y;
        m_order.MakeTurnOrder(Now(), m_view, dx, dy, static_cast<float>(m_current.second));
        RestartOrder();
        SetQueue(GetWalkingAnimation());
        SetState(kTurning);
        return true;
    }
    case CUnitAction::kAttack:
    case CUnitAction::kCastAtPoint:
    case CUnitAction::kCast:
    case CUnitAction::kSkill:
        m_actionFinished = m_pathFailed = 0;
        PerformAction();
        return true;
    case CUnitAction::kPlayOnce: SetQueueFromAnimation(m_current.second, false); return true;
    case CUnitAction::kPlayHeld: SetQueueFromAnimation(m_current.second, true); return true;
    case CUnitAction::kUseQuickItem: PerformAction(); return true;
    case CUnitAction::kRest:
        // Resting takes two passes. The first orders the stance, and ApplyStanceChange puts the
        // action back in the queue; the second arrives here with the stance reached and only has
        // to settle the body.
        if (m_stance == CUnit::kRest) {
            if (m_bodyState != kStanding) PutStanding();
            return true;
        }
        SetOrderedMode(CUnit::kRest);
        SyncModes();
        if (ApplyStanceChange()) return true;
        NotifyPlayer(kNoticeCannotRest);
        FinishAction(false);
        return false;
    default: return true;
    }
}

// Returns true when the stance or variant changed, which tells the caller to stop and let the
// queued action restart. False means that there was nothing to change or that the place does not
// allow it.
bool CUnitServer::ApplyStanceChange() {
    CUnit* unit = GetUnitOwner();
    if (!unit) return false;
    if (m_orderedStance == m_stance && m_orderedVariant == m_stanceVariant) return false;
    CAIMap* map = GetAIMap();
    // The unit leaves the grid so that the passability tests run without it being placed there.
    // Both ways out below put it back, if it was placed at all.
    const bool placed = LeaveGrid();
    const bool passableBefore = !map || map->IsPassable(unit->GetMovementClass(), unit->Position());
    const int32_t oldStance = m_stance;
    const uint8_t oldVariant = m_stanceVariant;
    const int32_t oldMode = unit->GetMoveMode();
    const bool onlyVariant = m_orderedStance == m_stance;
    m_stance = m_orderedStance;
    m_stanceVariant = m_orderedVariant;
    const int32_t mode = m_stance == CUnit::kWalk && m_running ? CUnit::kRun : m_stance;
    if (m_stance != CUnit::kWalk) m_running = 0;
    unit->SetMoveModes(mode, unit->GetOrderedMoveMode());
    unit->UpdateMotionValues();
    bool fits = true;
    // The movement class is read again after the motion values were updated for the new stance. A
    // unit whose place was already impassable needs no more than a reachable neighbour, and a
    // change of variant alone is not tested.
    if (!onlyVariant && map)
        fits = passableBefore ? map->IsPassable(unit->GetMovementClass(), unit->Position())
                              : map->HasReachableNeighbour(m_view);
    unit->MarkChanged(CUnit::kModesAspect);
    if (!fits) {
        m_stance = oldStance;
        m_stanceVariant = oldVariant;
        unit->SetMoveModes(oldMode, unit->GetOrderedMoveMode());
        unit->UpdateMotionValues();
        // The order is reset along with the stance and written back into the unit. Otherwise the
        // next SyncModes would read the refused stance again, and the attempt and its notice would
        // repeat.
        m_orderedStance = m_stance;
        m_orderedVariant = m_stanceVariant;
        if (m_stance != CUnit::kWalk) m_orderedFlags &= ~1u;
        unit->SetMoveModes(unit->GetMoveMode(), (m_orderedFlags & 1u) != 0 ? CUnit::kRun : m_stance);
        if (placed) EnterGrid();
        NotifyPlayer(kNoticeCannotStance);
        return false;
    }
    if (placed) EnterGrid();
    // A new stance ends path following; the move is queued again below and plans afresh.
    if (!onlyVariant && m_bodyState == kFollowingPath) {
        StandHere();
        SetState(kStopped);
    }
    // An attack changes stance without the transition animation.
    if (m_current.kind != CUnitAction::kAttack) {
        CAnimationList transition;
        if (BuildStanceChange(transition, oldStance, oldVariant, m_stance, m_stanceVariant)) {
            StandHere();
            SetState(kStopped);
            PlaySequence(transition);
        }
    }
    unit->UpdateMotionValues();
    // The interrupted action is queued again to restart in the new stance, unless something newer
    // is waiting, which then wins.
    if (m_queued.kind == CUnitAction::kNone) m_queued.CopyFrom(m_current);
    return true;
}

// Tries the stance on the unit itself, asks the map, and puts the old mode and motion values back
// before the unit returns to the grid. A run is tested as a walk, and without a map every mode is
// allowed.
bool CUnitServer::CanUseMode(int32_t mode) {
    CUnit* unit = GetUnitOwner();
    if (!unit) return false;
    const int32_t stance = mode == CUnit::kRun ? CUnit::kWalk : mode;
    if (stance == m_stance) return true;
    CAIMap* map = GetAIMap();
    if (!map) return true;
    const bool placed = LeaveGrid();
    const int32_t saved = unit->GetMoveMode();
    unit->SetMoveModes(stance, unit->GetOrderedMoveMode());
    unit->UpdateMotionValues();
    const bool passable = map->IsPassable(unit->GetMovementClass(), unit->Position());
    unit->SetMoveModes(saved, unit->GetOrderedMoveMode());
    unit->UpdateMotionValues();
    if (placed) EnterGrid();
    return passable;
}

// Drops the references to an object that is going away, so that no later tick follows a stale
// pointer. Actions are matched by pointer, the running sequence by key, where -1 stands for no
// target.
void CUnitServer::ForgetObject(CGameObject* object) {
    if (!object) return;
    if (m_current.target == object) {
        m_current.Clear();
        if (m_queued.kind == CUnitAction::kNone) m_queued.kind = CUnitAction::kStand;
    }
    // A queued animation stays even if it names the object.
    if (m_queued.target == object && !m_queued.IsAnimation()) m_queued.Clear();
    if (m_seq.targetId != -1 && m_seq.targetId == object->GetKey()) EndSequence(false);
    m_ai->ForgetObject(object);
    if (m_following == object) EndFollowing();
}
