// CUnitServer: the movement step along the unit's order, blockers and
// followers, running and the mana it costs, movement classes, the marks on
// the object grid and the sense factors.
#include <algorithm>
#include <cmath>

#include "ai/ai_map.h"
#include "ai/move_controller.h"
#include "rpg/hit_info.h"
#include "units/unit.h"
#include "rpg/unit_base_record.h"
#include "rpg/unit_database.h"
#include "units/unit_player.h"
#include "units/unit_server.h"
#include "world/world.h"

namespace {

// Codes handed to NotifyPlayer when a run is refused, or broken off because the mana ran out.
constexpr int32_t kNoticeOverload = 20;
constexpr int32_t kNoticeCrippled = 21;
constexpr int32_t kNoticeOutOfBreath = 29;
// Mana a running unit of a player spends per tick, as a share of its maximum.
constexpr float kRunManaShare = 0.0066666667f;
// Steps a running unit may lack room before it drops to a walk. The counter is raised before the
// comparison, so the first five misses are tolerated and the sixth ends the run.
constexpr int32_t kRunRetries = 5;
// A unit follows a friend attacking the same target when the target is
// farther than this (squared).
constexpr float kFollowDistanceSquared = 60.0f;

// kBlocked makes the step plan a path around the tile, while kWait holds the unit in place and
// keeps its path.
enum TileAnswer { kFree = 0, kBlocked = 1, kWait = 2 };

// How often a unit moving at the speed makes its footstep noise: the tick
// mask of the movement noise.
int32_t MaskForSpeed(float speed) {
    // The comparisons are strict, so a speed of exactly 0.6 falls through to mask 3. A speed of
    // 0.5 also gives 3, which matches every fourth tick, while mask 0 matches every tick.
    if (speed > 1.2f) return 0;
    if (speed > 0.6f) return 1;
    if (speed > 0.3f) return 3;
    if (speed > 0.15f) return 7;
    return 15;
}

CUnitServer* ServerPartOf(CUnit* unit) {
    // Gives null for a null unit and for one whose specific part is not a CUnitServer, so callers
    // test the result instead of the type.
    return unit ? dynamic_cast<CUnitServer*>(unit->GetUnitSpecific()) : nullptr;
}

} // namespace

int32_t SenseMaskForSpeed(float speed) { return MaskForSpeed(speed); }

// ---------------------------------------------------------------- planning

bool CUnitServer::PlanPath(const CVector& point, float limit) {
    CUnit* unit = GetUnitOwner();
    if (!unit) return false;
    // The goal may be the order's own requested goal (a replan), which the
    // reset below clears: it is copied first.
    const CVector goal = point;
    // Has to run before the flags are cleared: a change between walking and running sets m_replan,
    // and the plan made here already answers that request.
    UpdateRunning();
    m_replan = m_pathFailed = 0;
    m_order.Reset();
    m_order.firstRetry = unit->HasPlayer() ? 0 : 1;
    if (SearchPath(m_order, goal, limit)) {
        // Kept because ReplanAround searches again under the same limit.
        m_orderLimit = limit;
        m_stanceRetries = 0;
        RestartOrder();
        if (m_bodyState != kFollowingPath && m_bodyState != kTurning && m_bodyState != kStanding) PutStanding();
        SetState(kFollowingPath);
        // Only a unit already showing its movement animation is switched here, for instance from
        // walking to running. Otherwise MovementStep sets the queue on its first unfinished step.
        if (m_moveAnimationSet) {
            const CAnimationList& walking = GetWalkingAnimation();
            if (m_queue.entries != walking.entries) SetQueue(walking);
        }
        return true;
    }
    m_moveAnimationSet = 0;
    StandHere();
    SetState(kStopped);
    m_pathFailed = m_order.failed;
    return false;
}

void CUnitServer::GatherYielding(std::vector<CUnit*>& out, const CVector& point, int32_t group) {
    // Cleared before the checks, so an early return leaves an empty list. Each unit put in the
    // list has been taken off the object grid and is not put back here: the caller has to enter
    // them again after its search.
    out.clear();
    CUnit* unit = GetUnitOwner();
    IUnitServerWorld* world = GetServerWorld();
    CAIMap* map = GetAIMap();
    IUnitPlayer* player = unit ? unit->GetPlayer() : nullptr;
    if (!player || !world || !map || world->GetPlayerMode(player) != 1) return;
    const CVector& position = unit->Position();
    const float dx = point.x - position.x;
    const float dy = point.y - position.y;
    const float dz = point.z - position.z;
    // Compares squares, so the limit is a distance of 4. An offset of 3 by 3 gives 18 and passes,
    // while 3 by 2 gives 13 and skips the search around the goal.
    if (dx * dx + dy * dy + dz * dz > 16.0f) {
        std::vector<IAIMapObject*> near;
        map->GetObjectGrid().FindInRadius(point, near, 4.0f);
        for (IAIMapObject* object : near) {
            CUnit* other = UnitOf(object);
            CUnitServer* part = ServerPartOf(other);
            // Units the player knows about stay on the grid as obstacles. Only the unknown ones
            // step aside here, so the path does not depend on something the player has not
            // noticed.
            if (!other || other == unit || !part || world->IsObjectKnown(player, other)) continue;
            if (part->LeaveGrid()) out.push_back(other);
        }
    }
    for (CUnit* other : player->GetUnits()) {
        CUnitServer* part = ServerPartOf(other);
        // A unit of the player's may already be listed from the search above. It must not be
        // listed twice, since each entry stands for one departure from the grid.
        if (!part || other == unit || std::find(out.begin(), out.end(), other) != out.end()) continue;
        const bool follows = part->m_ai->GetLeader() == unit;
        // With a group order, units that are moving or about to move count as yielding too.
        // Without one, only the followers of this unit do.
        const bool moves = group != 0 && (part->m_current.IsMove() || part->m_queued.IsMove());
        if ((follows || moves) && part->LeaveGrid()) out.push_back(other);
    }
}

void CUnitServer::StandHere() {
    CUnit* unit = GetUnitOwner();
    if (!unit) return;
    // The old path is replaced by a stand order at the present place and facing, so Evaluate still
    // has a valid order to work on. Callers that need a value from the old order must copy it
    // first.
    m_order.Reset();
    const CVector facing = UnitFacing(m_view);
    m_order.SetStand(m_view.GetPosition(), facing.x, facing.y, Now());
    RestartOrder();
    SetMovingMark(0);
    // Makes the next unfinished MovementStep load the walking animation again.
    m_moveAnimationSet = 0;
}

void CUnitServer::SetDeadMark(int32_t value) {
    CUnit* unit = GetUnitOwner();
    // Both sides are reduced to 0 or 1, so any nonzero value means dead. An unchanged mark returns
    // early and spares the trip off the grid and back.
    if (!unit || (unit->IsDead() ? 1 : 0) == (value != 0 ? 1 : 0)) return;
    // The unit leaves the grid under its old flag and enters under the new one. It enters only if
    // it was there before, so a unit off the grid stays off.
    const bool placed = LeaveGrid();
    unit->SetDead(value != 0);
    if (placed) EnterGrid();
    if (value != 0) RemoveHeldEffect();
}

void CUnitServer::SetMovingMark(int32_t value) {
    CUnit* unit = GetUnitOwner();
    if (!unit || (unit->GetSecondUnitFlag() != 0) == (value != 0)) return;
    // The same bracket as in SetDeadMark: leave, change the flag, enter again. MovementStep reads
    // this flag when it decides whether running costs mana.
    const bool placed = LeaveGrid();
    unit->SetSecondFlag(value != 0);
    if (placed) EnterGrid();
}

void CUnitServer::SetOrderedMode(int32_t mode) {
    CUnit* unit = GetUnitOwner();
    if (!unit || unit->GetOrderedMoveMode() == mode) return;
    // Only the ordered mode changes. The actual mode follows when UpdateRunning next compares the
    // two.
    unit->SetMoveModes(unit->GetMoveMode(), mode);
}

// ---------------------------------------------------------------- running

void CUnitServer::UpdateRunning() {
    CUnit* unit = GetUnitOwner();
    if (!unit) return;
    const int32_t ability = m_stats.GetMoveAbility(true);
    bool runOrdered = unit->GetOrderedMoveMode() == CUnit::kRun;
    // Turning the order back into a walk also keeps the notice from repeating: on the next call
    // runOrdered is already false.
    if (ability != 0 && runOrdered) {
        NotifyPlayer(ability == 1 ? kNoticeCrippled : kNoticeOverload);
        m_current.walk = 0;
        SetOrderedMode(CUnit::kWalk);
        runOrdered = false;
    }
    CAIMap* map = GetAIMap();
    // Without a map there is nothing to bump into, so room is assumed.
    const bool room = !map || map->IsTileWalkable(m_view);
    const int32_t mode = unit->GetMoveMode();
    int32_t next = mode;
    if (mode == CUnit::kRun) {
        // A lost order to run ends the run at once, while a lack of room is given kRunRetries
        // steps to pass. Any step with room resets the count, so only misses in a row add up.
        if (runOrdered && room && ability == 0)
            m_stanceRetries = 0;
        else if (!runOrdered || ++m_stanceRetries > kRunRetries)
            next = CUnit::kWalk;
    } else if (mode == CUnit::kWalk && runOrdered && room && ability == 0) {
        IUnitServerWorld* world = GetServerWorld();
        IUnitPlayer* player = unit->GetPlayer();
        const CUnitBaseRecord* record = unit->GetServerHitPointRecord();
        // These units run without paying: those of no player, those of an invulnerable player, and
        // all while the world lets running go free. MovementStep applies the same exemptions when
        // it takes the mana.
        const bool free = !player || (world && (world->IsInvulnerable(player) || world->IsRunningFree()));
        // Others need some mana left to start. A unit that has just run dry therefore cannot break
        // into a run again until it has regained some.
        if (free || (record && record->mana > 0.0f)) {
            next = CUnit::kRun;
            m_stanceRetries = 0;
        }
    }
    if (next == mode) return;
    unit->SetMoveModes(next, unit->GetOrderedMoveMode());
    m_running = next == CUnit::kRun ? 1 : 0;
    unit->UpdateMotionValues();
    // The present path was planned for the old mode, so a new one is asked for once the motion
    // values are up to date.
    m_replan = 1;
}

// ---------------------------------------------------------------- movement step

void CUnitServer::ReplanAround(int32_t column, int32_t row) {
    CUnit* unit = GetUnitOwner();
    CAIMap* map = GetAIMap();
    if (!unit || !map) return;
    // A tile outside the map is left alone, so a caller with no blocker to avoid can pass (-1,
    // -1).
    const bool marked = map->InMap(column, row);
    uint8_t saved = 0;
    if (marked) {
        // The tile is raised to the largest value a byte holds for the length of the search, to
        // steer the path away from it. The saved value goes back before the result is looked at,
        // so neither outcome leaves a false mark on the map.
        saved = map->Tile(column, row).occupancy;
        map->Tile(column, row).occupancy = 255;
    }
    // Copied before Reset, which clears the goal in the order.
    const CVector goal = m_order.requestedGoal;
    m_order.Reset();
    m_order.firstRetry = unit->HasPlayer() ? 0 : 1;
    const bool found = SearchPath(m_order, goal, m_orderLimit);
    if (marked) map->Tile(column, row).occupancy = saved;
    if (found) {
        RestartOrder();
        return;
    }
    // Taken before StandHere, which resets the order that holds it.
    const uint8_t failed = m_order.failed;
    StandHere();
    SetState(kStopped);
    m_pathFailed = failed;
}

// One tick of movement. The order is evaluated for the present time, a pending reaction is mixed
// into the animation, and the tile ahead is checked. Then the unit replans, waits or moves.
// Replanning and waiting return early, so mana and UpdateRunning are reached only on steps that
// get past the blockers.
void CUnitServer::MovementStep() {
    CUnit* unit = GetUnitOwner();
    CAIMap* map = GetAIMap();
    if (!unit) return;
    SMotion motion;
    // The move controller works in doubled x and y, and the target below halves them again: a unit
    // at x = 10 goes in as 20 and comes back as 10. The height is not doubled.
    motion.position = CVector(2.0f * unit->Position().x, 2.0f * unit->Position().y, unit->Position().z);
    const bool finished = !unit->GetMoveController().Evaluate(nullptr, m_order, static_cast<float>(Now()), motion);

    if (!finished && !m_moveAnimationSet) {
        SetQueue(GetWalkingAnimation());
        m_moveAnimationSet = 1;
    }
    if (m_pendingReaction >= 0) {
        // A unit at the end of its order plays the reaction in place. The arrival handling further
        // down is left to a later step.
        if (finished) {
            PlayReaction();
            return;
        }
        // A reaction shows as a front entry with a real action and a duration that is not
        // negative. A new reaction arriving meanwhile is dropped, since m_pendingReaction is
        // cleared either way.
        const bool reacting = !m_queue.Empty() && m_queue.entries.front().action != CQueuedAnimation::kNoAnimation &&
                              m_queue.entries.front().duration >= 0;
        if (!reacting) {
            CAnimationList reaction;
            BuildReaction(reaction, static_cast<uint32_t>(m_pendingReaction), false, true);
            const CAnimationList& walking = GetWalkingAnimation();
            if (!reaction.Empty() && !walking.Empty()) {
                // The reaction plays over the base of the walking loop, so the legs keep moving.
                // The entry added at the end has no action and a duration of -1, which returns the
                // unit to plain walking and does not count as reacting in the test above.
                const CQueuedAnimation loop = walking.entries.back();
                for (CQueuedAnimation& entry : reaction.entries) entry.base = loop.base;
                reaction.entries.push_back({CQueuedAnimation::kNoAnimation, loop.base, 0, 0, -1,
                                            CQueuedAnimation::kMoving});
                SetQueue(reaction);
            }
        }
        m_pendingReaction = -1;
    }

    const CVector target(0.5f * motion.position.x, 0.5f * motion.position.y, unit->GetHeightOffset());
    const int32_t column = WorldToTile(target.x);
    const int32_t row = WorldToTile(target.y);
    int32_t answer = kFree;
    bool mayMove = true;
    // A negative column means the unit is not on the grid. It then moves without any blocker
    // check.
    const bool placed = m_view.GetGridColumn() >= 0;
    if (map && placed && (column != m_view.GetGridColumn() || row != m_view.GetGridRow())) {
        // Off the grid, the unit's own marks cannot block the tile it asks about. The EnterGrid
        // call after the blocker handling closes this bracket, so no return may be placed between
        // the two.
        LeaveGrid();
        int reason = 0;
        answer = map->CanUnitStepOn(m_view, column, row, reason) ? kFree : reason == 2 ? kWait : kBlocked;
        if (answer != kFree) {
            CUnit* blocker = UnitOf(map->FindBlockingUnit(m_view, target));
            CUnitServer* other = ServerPartOf(blocker);
            if (!blocker || !other) {
                // A refusal that cannot be traced to a unit with a server part does not stop the
                // movement.
                answer = kFree;
            } else if ((blocker->GetPlayer() && blocker->GetPlayer() == unit->GetPlayer() &&
                        other->m_ai->GetLeader() == unit && Now() - m_lastActionTick < 2) ||
                       blocker == m_following) {
                // Waits for its own follower when this unit acted less than two ticks ago, and for
                // the unit it is already following.
                answer = kWait;
            } else if (blocker->GetPlayerNumber() == unit->GetPlayerNumber() &&
                       other->m_current.kind == m_current.kind &&
                       (m_current.kind == CUnitAction::kAttack || m_current.kind == CUnitAction::kCast ||
                        m_current.kind == CUnitAction::kCastAtPoint) &&
                       other->m_current.target == m_current.target && m_current.target &&
                       blocker->GetMovementClass() == unit->GetMovementClass() && other->m_bodyState != kInSequence) {
                // The distance is measured to the target object where it has a position, otherwise
                // to the point of the action.
                const CVector goal = dynamic_cast<CMapObject*>(m_current.target)
                                         ? dynamic_cast<CMapObject*>(m_current.target)->Position()
                                         : m_current.point;
                const float gx = goal.x - unit->Position().x;
                const float gy = goal.y - unit->Position().y;
                // Only far from the target is it worth queueing behind a friend. An offset of 6 by
                // 5 gives 61 and follows, while 6 by 4 gives 52 and keeps the map's answer.
                if (gx * gx + gy * gy > kFollowDistanceSquared) {
                    // A chain of followers that leads back to this unit is broken.
                    bool circle = false;
                    for (CUnitServer* link = other; link && link->m_following; link = ServerPartOf(link->m_following)) {
                        if (link->m_following == unit) {
                            circle = true;
                            break;
                        }
                        if (link->m_following == blocker) break;
                    }
                    if (circle) {
                        // Both links are dropped, or the two units would wait for each other. This
                        // unit then looks for a way around.
                        other->EndFollowing();
                        EndFollowing();
                        answer = kBlocked;
                    } else {
                        // m_following holds a counted reference, so the old link is ended before
                        // the new one is taken. Meeting the same blocker again must not add a
                        // second count.
                        if (m_following != blocker) {
                            EndFollowing();
                            blocker->AddRef();
                            m_following = blocker;
                        }
                        answer = kWait;
                    }
                }
            } else if (blocker->GetSpeed() < unit->GetSpeed() && answer == kWait) {
                // Waiting behind a slower unit would hold this one back, so it plans around it. A
                // blocker that is as fast or faster is waited for.
                answer = kBlocked;
            }
        }
        EnterGrid();
        mayMove = answer == kFree;
    }
    // A hazard laid on the map since the path was planned, under a walking
    // unit that is not fighting: it plans again, and the search prices the
    // hazard's tiles double.
    if (map && m_bodyState == kFollowingPath && !IsInAttackStance() &&
        m_order.startTick < map->GetLastEffectKey() && map->HasCostlySpanAt(unit->Position())) {
        ReplanAround(-1, -1);
        return;
    }
    if (answer == kBlocked) {
        ReplanAround(column, row);
        return;
    }
    if (answer == kWait) {
        if (IsFloating())
            m_paused = 1;
        else
            m_frozen = 1;
        // A waiting unit does not count as moving.
        SetMovingMark(0);
        return;
    }
    if (mayMove) {
        const bool moved = !map || !placed || map->GetObjectGrid().MoveObject(m_view, target);
        if (moved) {
            // Without a grid move, nothing else has updated the position, so it is written here.
            if (!placed || !map) {
                unit->Position().x = target.x;
                unit->Position().y = target.y;
            }
            SetMovingMark(m_bodyState == kFollowingPath ? 1 : 0);
            const float heading = HeadingOf(motion.direction.x, motion.direction.y);
            // Objects face along their -Y axis: the heading of the facing
            // direction turns the unit about Z.
            const float angle = heading + 1.5707963f;
            // A rotation about Z takes the cosine and sine of half the angle. Heading 0 gives a
            // quarter turn, so both are about 0.707, which turns -Y onto +X.
            unit->Orientation() = CQuaternion(std::cos(0.5f * angle), 0.0f, 0.0f, std::sin(0.5f * angle));
        }
        if (finished) {
            // An order can end without being the whole way. In the final window and without a
            // failure the unit has arrived; otherwise AdvancePath tries to supply the next
            // stretch, and the unit stops with the order's failure code if it cannot.
            if (m_order.finalWindow != 0 && m_order.failed == 0) {
                StandHere();
                SetState(kStopped);
                m_pathFailed = 0;
            } else if (map && m_order.kind == CUnitPath::kFollowPath && map->AdvancePath(m_view, m_order)) {
                RestartOrder();
            } else {
                const uint8_t failed = m_order.failed;
                StandHere();
                SetState(kStopped);
                m_pathFailed = failed;
            }
        }
    }

    // Running costs a player's unit mana while it moves.
    if (unit->GetSecondUnitFlag() != 0 && m_stance == CUnit::kWalk && m_orderedStance == CUnit::kWalk &&
        unit->GetMoveMode() == CUnit::kRun) {
        IUnitServerWorld* world = GetServerWorld();
        IUnitPlayer* player = unit->GetPlayer();
        CUnitBaseRecord* record = unit->GetServerHitPointRecord();
        if (player && record && !(world && (world->IsInvulnerable(player) || world->IsRunningFree()))) {
            // With a maximum of 150 this takes 1 per step, so a full store lasts about 150 steps
            // whatever its size.
            record->mana -= record->maxMana * kRunManaShare;
            if (record->mana <= 0.0f) {
                // Reaching exactly zero gives no notice; only a step the unit could not fully pay
                // for does.
                if (record->mana < 0.0f) NotifyPlayer(kNoticeOutOfBreath);
                record->mana = 0.0f;
                // UpdateRunning at the end of this step sees the changed order and drops the unit
                // to a walk at once.
                SetOrderedMode(CUnit::kWalk);
                unit->MarkChanged(CMapObject::kHitPointsAspect);
            }
        }
    }
    UpdateRunning();
}

// ---------------------------------------------------------------- classes and senses

void CUnitServer::ComputeMoveClasses() {
    CUnit* unit = GetUnitOwner();
    if (!unit) return;
    if (IsFloating()) {
        m_stats.standMoveClass = m_stats.lieMoveClass = 0;
        return;
    }
    const float w = unit->GetBodyReach();
    const CUnitModel* model = unit->GetModelRecord();
    // A missing model, or a height scale that is not positive, counts as a scale of 1.
    float h = unit->GetDoubleHeight() * (model && model->heightScale > 0.0f ? model->heightScale : 1.0f);
    // Keeps humans just under the 1.9 limit of StandingMoveClass. One 1.95 high is taken as 1.89
    // and gets class 3 instead of 4, provided the reach is at most 0.85.
    if (IsHuman()) h = std::min(h, 1.89f);
    const auto classFor = [w](float height) { return StandingMoveClass(w, height); };
    m_stats.standMoveClass = classFor(h);
    // Lower stances reuse the standing table with a reduced height. A height of 1.89 becomes 0.378
    // lying, class 1, and 1.134 crawling, class 2.
    m_stats.lieMoveClass = classFor(h * 0.2f);
    m_stats.crawlMoveClass = classFor(h * 0.6f);
}

int16_t StandingMoveClass(float reach, float height) {
    if (reach > 1.5f) return 7;
    if (reach > 0.85f) return height > 1.7f ? 6 : 5;
    if (height < 0.6f) return 1;
    if (height < 1.2f) return 2;
    if (height < 1.9f) return 3;
    return 4;
}

void CUnitServer::RefitBody() {
    CUnit* unit = GetUnitOwner();
    if (!unit || unit->IsDead()) return;
    // The body may change size with the model, so the unit is off the grid meanwhile and enters
    // with its new measures.
    const bool placed = LeaveGrid();
    unit->SetModel(unit->GetModelName());
    unit->UpdateMotionValues();
    CAIMap* map = GetAIMap();
    // The refitted body may no longer fit where it stands. It is then moved to the nearest place
    // the map offers, and the position is written directly because the unit is off the grid.
    if (map && !map->HasReachableNeighbour(m_view)) {
        CVector place = unit->Position();
        if (map->FindFreePlaceNear(m_view, unit->Position(), place)) {
            unit->Position().x = place.x;
            unit->Position().y = place.y;
        } else {
            CHitInfo lethal;
            TakeHit(lethal, nullptr, nullptr);
        }
    }
    if (placed) EnterGrid();
}

// Fills the four factors and the tick mask from the present stance, speed and light. Nothing is
// carried over from earlier calls, so it can be repeated at any time.
void CUnitServer::ComputeSenseFactors() {
    CUnit* unit = GetUnitOwner();
    if (!unit) return;
    const int32_t mode = unit->GetMoveMode();
    const bool onPath = m_bodyState == kFollowingPath;
    float noise = 0.0f;
    if (onPath) {
        switch (mode) {
        case CUnit::kLie: noise = 0.4f; break;
        case CUnit::kCrawl: noise = 0.2f; break;
        case CUnit::kRun: noise = 2.0f; break;
        default: noise = 1.0f; break;
        }
    }
    m_senses[0] = noise;
    m_senses[1] = onPath && mode == CUnit::kRun ? 0.5f : 1.0f;
    float visibility = mode == CUnit::kLie ? 0.5f : mode == CUnit::kCrawl ? 0.75f : 1.0f;
    // Casting makes a unit easier to see whatever its stance: a caster lying down gets 0.5 * 1.5 =
    // 0.75.
    if (m_bodyState == kInSequence && (m_current.kind == CUnitAction::kCast || m_current.kind == CUnitAction::kCastAtPoint))
        visibility *= 1.5f;
    m_senses[2] = visibility;
    IUnitServerWorld* world = GetServerWorld();
    const float light = world ? world->GetLightLevel() : 0.0f;
    const float factor = world ? world->GetLightFactor() : 1.0f;
    const float nightSight = m_stats.pairsA[1].current;
    // The light level blends between full sight at 0 and the night sight percentage at 1. A level
    // of 0.5 with night sight 40 gives 0.2 + 0.5 = 0.7, before the world's factor. Without a world
    // the result is 1.
    m_senses[3] = (light * nightSight * 0.01f + 1.0f - light) * factor;
    m_senseMask = onPath ? MaskForSpeed(unit->GetSpeed()) : 15;
}
