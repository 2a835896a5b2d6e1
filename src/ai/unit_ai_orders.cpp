// The unit AI's orders: starting them through the unit's server part, their
// upkeep every step, and the look-around and wander planners.
#include <algorithm>
#include <cmath>

#include "ai/ai_map.h"
#include "ai/ai_parameters.h"
#include "ai/unit_ai.h"
#include "core/random.h"

namespace {

// Height is left out and the distance stays squared, so callers compare it with squared limits and
// save a root.
float PlanarSquared(const CVector& a, const CVector& b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    return dx * dx + dy * dy;
}

float Distance3(const CVector& a, const CVector& b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Divides by 2^32. The conversion to float rounds, so a draw near the top of the 32-bit range can
// yield exactly 1.0.
float Random01() { return static_cast<float>(GetRandom().Next()) / 4294967296.0f; }

}  // namespace

bool CUnitAI::FindPath(CAIMap& map, IAIMapObject& unit, const CVector& goal, CUnitPath& path, float limit,
                       float radius) {
    // Counts each search made through this wrapper, whether or not a path is found.
    ++s_pathSearches;
    return map.FindPath(unit, goal, path, limit, radius);
}

bool CUnitAI::ActionIs(bool queued, int32_t kind) const { return m_owner->GetActionKind(queued) == kind; }

// The current move takes precedence over the queued one. With neither, out still receives the
// unit's own position, which lets UpdateFollowOrder ignore the result and treat a standing unit as
// heading for where it is.
bool CUnitAI::GetOwnMovePoint(CVector& out) const {
    if (ActionIs(false, IUnitAIOwner::kMove) && m_owner->GetMovePoint(false, out)) return true;
    if (ActionIs(true, IUnitAIOwner::kMove) && m_owner->GetMovePoint(true, out)) return true;
    out = m_owner->GetPosition();
    return false;
}

// Only the AI's record of the order is dropped here; the server part is told to idle when
// OrderUpkeep next meets kNoOrder.
void CUnitAI::ClearOrder() {
    ReleaseObject(m_orderObject);
    m_orderMode = kNoOrder;
}

void CUnitAI::OrderMoveTo(const CVector& point, uint8_t run, int32_t group) {
    m_orderMode = kMoveOrder;
    if (m_owner) m_owner->MoveTo(point, run, group, kNoPathLimit);
}

// Leaves the order mode alone, so planning a path does not replace the order in progress.
void CUnitAI::PlanPathTo(const CVector& point, int32_t group) {
    if (m_owner) m_owner->PlanPathTo(point, group, 0, kNoPathLimit);
}

// A turn shares the move order's mode, which is why the upkeep waits for both moves and turns to
// finish.
void CUnitAI::OrderRotate(const CVector& direction, int32_t turn) {
    m_orderMode = kMoveOrder;
    if (m_owner) m_owner->TurnTo(direction, turn);
}

void CUnitAI::OrderAttack(CGameObject* target) {
    m_orderMode = kAttackOrder;
    AssignObject(m_orderObject, target);
    if (!m_owner) return;
    int32_t notice = 28;
    if (m_owner->HasPlayer() && m_owner->CanPerform(IUnitAIOwner::kAttack, IUnitAIOwner::kAnyPart, target))
        notice = 255;
    m_owner->Attack(target, IUnitAIOwner::kAnyPart, 0, notice);
}

// A unit without a player may only attack units its perception knows. That refusal comes before
// any change, so the previous order survives it. Targets without a sense unit skip the test.
bool CUnitAI::OrderAttackPart(CGameObject* target, int32_t part, int32_t value) {
    if (!m_owner) return false;
    if (!m_owner->HasPlayer()) {
        ISenseUnit* self = m_owner->GetSenseSelf();
        ISenseUnit* other = m_owner->SenseOf(target);
        if (other && (!self || !m_perception.IsKnown(*self, *other))) return false;
    }
    // The order is recorded before the attack is tried. If the owner refuses, false is returned
    // with the attack order set, and UpdateAttackOrder drops it once no matching attack or any
    // cast is current or queued.
    m_orderMode = kAttackOrder;
    AssignObject(m_orderObject, target);
    return m_owner->Attack(target, part, value, 2) != 0;
}

void CUnitAI::OrderUse(CGameObject* object, int32_t type, int32_t a, int32_t b) {
    if (!object || !m_owner) return;
    // The mode is set before the type is checked. When a check below returns early, no action
    // starts, and the upkeep falls back to kNoOrder as soon as no use action is current or queued.
    m_orderMode = kUseOrder;
    ReleaseObject(m_orderObject);
    const bool unitType = type == 1 || type == 2 || type == 101013;
    if (type != 0 && !unitType) return;
    if (unitType && !m_owner->SenseOf(object)) return;
    m_owner->Use(type, object, a, b);
}

void CUnitAI::OrderCastAt(int32_t slot, CGameObject* object, uint8_t flag) {
    if (!m_owner) return;
    // A scroll leaves the order mode as it was; any other slot makes this a cast order, which
    // lasts until the cast action is gone.
    if (!m_owner->IsScroll(slot)) m_orderMode = kCastOrder;
    AssignObject(m_orderObject, object);
    // In a cast the clock member holds the slot number, not a time as in a look sequence.
    m_orderClock = slot;
    m_owner->Cast(slot, object, flag);
}

void CUnitAI::OrderCastAtPoint(int32_t slot, const CVector& point, uint8_t flag) {
    if (!m_owner) return;
    if (!m_owner->IsScroll(slot)) m_orderMode = kCastOrder;
    m_orderClock = slot;
    m_owner->CastAtPoint(slot, point, flag);
}

// Starts no action itself; the moves come from UpdateFollowOrder during the upkeep.
void CUnitAI::OrderFollow(CGameObject* leader) {
    m_orderMode = kFollowOrder;
    AssignObject(m_orderObject, leader);
}

void CUnitAI::OrderLookSequence(const CLookPlan& plan) {
    ReleaseObject(m_orderObject);
    m_orderMode = kLookOrder;
    // Idle means that no look is under way. UpdateLookSequence begins the first one after the move
    // issued below has ended.
    m_orderClock = kClockIdle;
    m_orderPoint = plan.point;
    m_lookSteps = plan.steps;
    if (m_owner) m_owner->MoveTo(m_orderPoint, 0, 0, kNoPathLimit);
}

void CUnitAI::SetHome(const CVector& point, float pursuit, float ret) {
    m_prevHome = m_home;
    m_home = point;
    m_pursuitLimit = pursuit;
    m_returnLimit = ret;
    // A former home of kNoHome means there was none. Both ends then become the new point, and the
    // track that IsNearHomeTrack tests shrinks to that point.
    if (m_prevHome.x == kNoHome) m_prevHome = point;
}

// Accepts points within r of the home or of the segment from the previous home to it, ignoring
// height. With previous home (0,0), home (10,0), p (4,3) and r 4, the home is too far, but t is
// 40/100 = 0.4, the nearest point is (4,0) and 9 < 16 holds.
bool CUnitAI::IsNearHomeTrack(const CVector& p, float r) const {
    if (PlanarSquared(p, m_home) < r * r) return true;
    if (m_prevHome.x == m_home.x && m_prevHome.y == m_home.y && m_prevHome.z == m_home.z) return false;
    const float sx = m_home.x - m_prevHome.x;
    const float sy = m_home.y - m_prevHome.y;
    const float length = sx * sx + sy * sy;
    // Homes that differ only in height give a zero length, and the test guards the division.
    float t = length > 0.0f ? ((p.x - m_prevHome.x) * sx + (p.y - m_prevHome.y) * sy) / length : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    const CVector nearest(m_prevHome.x + t * sx, m_prevHome.y + t * sy, 0.0f);
    return PlanarSquared(p, nearest) < r * r;
}

// ------------------------------------------------------------------ upkeep

void CUnitAI::OrderUpkeep() {
    // Performs one step of the present order and relies on m_owner being set. An order that ends
    // here only changes the mode; the idle call follows on the next upkeep.
    switch (m_orderMode) {
        case kNoOrder:
            ReleaseObject(m_orderObject);
            m_owner->Idle();
            break;
        case kMoveOrder:
            ReleaseObject(m_orderObject);
            if (!CurrentOrQueued(IUnitAIOwner::kMove) && !CurrentOrQueued(IUnitAIOwner::kTurn))
                m_orderMode = kNoOrder;
            break;
        case kLookOrder:
            ReleaseObject(m_orderObject);
            UpdateLookSequence();
            break;
        case kAttackOrder: UpdateAttackOrder(); break;
        case kCastOrder:
            if (CurrentOrQueued(IUnitAIOwner::kCastAtPoint) || CurrentOrQueued(IUnitAIOwner::kCast)) break;
            // Must run while the order object is still held: after a failed cast the perception is
            // told to ignore that unit, so the release comes afterwards.
            if (m_orderObject && m_owner->HasActionFailed())
                if (ISenseUnit* unit = m_owner->SenseOf(m_orderObject)) m_perception.Ignore(*unit, 15);
            ReleaseObject(m_orderObject);
            m_orderMode = kNoOrder;
            break;
        case kUseOrder:
            ReleaseObject(m_orderObject);
            if (!CurrentOrQueued(IUnitAIOwner::kUse)) m_orderMode = kNoOrder;
            break;
        case kFollowOrder: UpdateFollowOrder(); break;
        default: break;
    }
}

void CUnitAI::UpdateLookSequence() {
    if (CurrentOrQueued(IUnitAIOwner::kMove) || CurrentOrQueued(IUnitAIOwner::kTurn)) return;
    const bool arrived = PlanarSquared(m_owner->GetPosition(), m_orderPoint) <= 1.0f;
    // A failed action ends the sequence only if the unit is more than one unit of distance from
    // the look point; closer than that, the looks go on.
    if (!m_owner->HasActionFailed() || arrived) {
        // The turn has ended, so the clock now takes the time at which the wait is over. At time
        // 1000 with a wait of 37.6 it becomes 1038. The step is removed only now, because its wait
        // and rest were still needed.
        if (m_orderClock == kClockTurning) {
            if (!m_lookSteps.empty()) {
                const CLookStep first = m_lookSteps.front();
                if (first.rest) m_owner->Rest();
                m_orderClock = static_cast<int32_t>(std::nearbyint(static_cast<float>(m_owner->Now()) + first.wait));
                m_lookSteps.erase(m_lookSteps.begin());
            } else {
                m_orderClock = kClockIdle;
            }
            return;
        }
        if (m_orderClock != kClockIdle) {
            // The comparison is strict: a clock of 1038 expires at 1039. That call only resets the
            // clock, and the next look starts on a later one.
            if (m_orderClock < m_owner->Now()) m_orderClock = kClockIdle;
            return;
        }
        if (!m_lookSteps.empty()) {
            m_orderClock = kClockTurning;
            const CLookStep& first = m_lookSteps.front();
            m_owner->TurnTo(CVector(std::cos(first.angle), std::sin(first.angle), 0.0f), first.turn);
            return;
        }
    }
    ReleaseObject(m_orderObject);
    m_orderMode = kNoOrder;
}

void CUnitAI::UpdateAttackOrder() {
    if (!m_orderObject) {
        m_orderMode = kNoOrder;
        return;
    }
    const bool dead = m_owner->IsObjectDead(m_orderObject);
    if (!m_owner->HasPlayer()) {
        ISenseUnit* self = m_owner->GetSenseSelf();
        ISenseUnit* target = m_owner->SenseOf(m_orderObject);
        // A unit without a player gives up a target that is dead or that its perception no longer
        // knows; a unit with a player gives up only on death.
        if (dead || (target && (!self || !m_perception.IsKnown(*self, *target)))) {
            m_orderMode = kNoOrder;
            return;
        }
        m_perception.NoteDangerPoint(m_owner->PositionOf(m_orderObject), 1000, -2);
    } else if (dead) {
        m_orderMode = kNoOrder;
        return;
    }
    const auto attacking = [&](bool queued) {
        return ActionIs(queued, IUnitAIOwner::kAttack) && m_owner->GetActionTarget(queued) == m_orderObject;
    };
    const auto casting = [&](bool queued) {
        return ActionIs(queued, IUnitAIOwner::kCastAtPoint) || ActionIs(queued, IUnitAIOwner::kCast);
    };
    // An attack counts only when aimed at the order's object, whereas any cast, whatever its
    // target, keeps the order alive.
    if (attacking(false) || attacking(true) || casting(false) || casting(true)) return;
    m_orderMode = kNoOrder;
}

void CUnitAI::UpdateFollowOrder() {
    CGameObject* leader = m_orderObject;
    if (!leader || m_owner->IsObjectDead(leader)) {
        ReleaseObject(m_orderObject);
        m_orderMode = kNoOrder;
        return;
    }
    // Spaces out the decisions. The old value is tested, so a counter set to 6 skips two calls and
    // one set to 0 skips eight. While no move is issued it keeps growing, and each call decides
    // anew.
    const int32_t c = m_followCounter++;
    if (c < 8) return;
    const CVector here = m_owner->GetPosition();
    const CVector lead = m_owner->PositionOf(leader);
    const float d = Distance3(here, lead);
    const float minSq = g_AIParameters.followMinDist * g_AIParameters.followMinDist;
    const float maxSq = g_AIParameters.followMaxDist * g_AIParameters.followMaxDist;
    CVector own;
    if (m_owner->IsObjectMoving(leader)) {
        GetOwnMovePoint(own);
        const CVector p5 = m_owner->PositionAhead(leader, 5);
        const float g = PlanarSquared(here, p5);
        // The leader is coming closer and will be within the minimum distance in 5 ticks, so the
        // unit may be standing in its way.
        if (g < d * d && g < minSq) {
            float prev = g;
            for (int32_t t = 6; t <= 99; ++t) {
                const float m = PlanarSquared(here, m_owner->PositionAhead(leader, t));
                // Stops as soon as the predicted leader moves away again, since the closest
                // approach has then passed.
                if (m > prev) break;
                // Squared, so the leader will pass within about 1.14 of the unit.
                if (m < 1.3f) {
                    const CVector p40 = m_owner->PositionAhead(leader, 40);
                    const float vx = p40.x - lead.x;
                    const float vy = p40.y - lead.y;
                    const float vl = std::sqrt(vx * vx + vy * vy);
                    CVector s = p40;
                    if (vl > 0.0f) {
                        float sx = -vy / vl * 1.365f;
                        float sy = vx / vl * 1.365f;
                        // Chooses the side of the leader's line on which the unit already stands,
                        // so it need not cross in front. With the leader at (0,0), p40 at (8,0)
                        // and the unit at (3,-0.5), the offset (0,1.365) is flipped and s becomes
                        // (8,-1.365).
                        if (sx * (here.x - lead.x) + sy * (here.y - lead.y) < 0.0f) {
                            sx = -sx;
                            sy = -sy;
                        }
                        s = CVector(p40.x + sx, p40.y + sy, p40.z);
                    }
                    CAIMap* map = m_owner->GetAIMap();
                    IAIMapObject* self = m_owner->GetMapObject();
                    m_scratch.Reset();
                    bool sidestep = false;
                    if (map && self && CUnitAI::FindPath(*map, *self, s, m_scratch, 10.0f, 0.0f)) {
                        const CVector end = m_scratch.GetEndPoint();
                        // A found path may stop short of the goal, so its end must lie within
                        // about 0.32 of s, height included.
                        sidestep = PlanarSquared(end, s) + (end.z - s.z) * (end.z - s.z) <= 0.1f;
                    }
                    if (sidestep) {
                        m_owner->MoveTo(s, 0, 0, 10.0f);
                        m_followCounter = 6;
                    } else if (PlanarSquared(own, p40) > 0.5f) {
                        m_owner->MoveTo(p40, 0, 0, 20.0f);
                        m_followCounter = 6;
                    }
                    break;
                }
                prev = m;
            }
        } else if (PlanarSquared(own, p5) > maxSq) {
            m_owner->MoveTo(p5, 0, 0, 3.0f * d + 10.0f);
            m_followCounter = 6;
        }
        return;
    }
    if (d * d < minSq) {
        m_owner->Idle();
        return;
    }
    GetOwnMovePoint(own);
    if (PlanarSquared(own, lead) > maxSq) {
        m_owner->MoveTo(lead, 0, 0, 3.0f * d + 10.0f);
        m_followCounter = 0;
    }
}

// ------------------------------------------------------------------ planners

void CUnitAI::PlanLookAround(CLookPlan& plan, const CVector& base, float waitScale, bool rest) {
    plan.steps.clear();
    // One to four looks. The caller must have set plan.point, which is read below as the place to
    // stand.
    int32_t n = static_cast<int32_t>(GetRandom().Next() & 3u) + 1;
    CAIMap* map = m_owner ? m_owner->GetAIMap() : nullptr;
    CVector eye = plan.point;
    eye.z = (map ? map->GetSurfaceHeight(plan.point) : 0.0f) + 1.4f;
    // The longest wait of a look: a scale of 2 gives 30, and a negative scale selects 40.
    float w = waitScale >= 0.0f ? waitScale * 15.0f : 40.0f;
    const std::string model = m_owner ? m_owner->GetModelName() : std::string();
    rest = rest && m_owner && !m_owner->IsInCombatPosture() && model.compare(0, 4, "unhu") != 0;
    if (rest) {
        // Resting merges the looks into one with their combined wait: three looks of up to 40
        // become one of up to 120.
        w *= static_cast<float>(n);
        n = 1;
    }
    for (int32_t i = 0; i < n; ++i) {
        CVector direction;
        float wait = 0.0f;
        for (int32_t draw = 0; draw < 7; ++draw) {
            const float a = static_cast<float>(GetRandom().Next()) * 6.3f / 4294967296.0f;
            // Between a quarter of w and w, so 10 to 40 for w = 40.
            wait = w / 4.0f + Random01() * (w - w / 4.0f);
            // Adding base pulls the random direction towards it. A zero base leaves all directions
            // open, while a base of length 2 keeps them within 30 degrees of it.
            direction = CVector(std::cos(a) + base.x, std::sin(a) + base.y, base.z);
            // The seventh draw is taken without a sight test, so every look gets a direction even
            // in a closed-in place.
            if (draw == 6 || !map) break;
            const CVector to(eye.x + 2.0f * direction.x, eye.y + 2.0f * direction.y, eye.z + 2.0f * direction.z);
            if (map->GetLineOfSight(eye, to) == 1.0f) break;
        }
        CLookStep step;
        step.angle = std::atan2(direction.y, direction.x);
        step.turn = 0;
        step.wait = wait;
        step.rest = rest ? 1 : 0;
        plan.steps.push_back(step);
    }
}

bool CUnitAI::PickWanderPoint(const CVector& centre, float radius, CVector& out) {
    // Each call during the cooldown uses up one count and leaves out untouched.
    if (m_wanderCooldown > 0) {
        --m_wanderCooldown;
        return false;
    }
    float x = 0.0f;
    float y = 0.0f;
    for (int32_t draw = 0; draw <= 10; ++draw) {
        x = -radius + Random01() * 2.0f * radius;
        y = -radius + Random01() * 2.0f * radius;
        // Rejects draws in the corners of the square: for radius 10, (9,8) gives 145 > 100. After
        // eleven misses the last draw stays, so the point can lie outside the circle.
        if (x * x + y * y <= radius * radius) break;
    }
    // Written before the checks, so out is meaningful only when true is returned.
    out = CVector(centre.x + x, centre.y + y, 0.0f);
    CAIMap* map = m_owner ? m_owner->GetAIMap() : nullptr;
    IAIMapObject* self = m_owner ? m_owner->GetMapObject() : nullptr;
    ISenseUnit* sense = m_owner ? m_owner->GetSenseSelf() : nullptr;
    if (!map || !self) return false;
    if (map->GetSlopeAt(out) > 0.3f) return false;
    map->GetObjectGrid().FindInRadius(out, m_found, 2.5f * m_owner->GetRadius());
    for (IAIMapObject* object : m_found) {
        ISenseUnit* other = object ? object->GetSenseUnit() : nullptr;
        // Refuses a spot already held by an ally or by the unit itself.
        if (other && sense && (other == sense || other->IsAlly(*sense))) return false;
    }
    const float l = Distance3(m_owner->GetPosition(), out);
    m_scratch.Reset();
    // Both limits scale with the distance, which rules out long detours: for l = 6 the search
    // limit is 28 and the cost may reach 60000.
    if (CUnitAI::FindPath(*map, *self, out, m_scratch, 3.0f * l + 10.0f, 0.0f) &&
        static_cast<float>(m_scratch.pathCost) <= 10000.0f * l)
        return true;
    // Only a failed path search sets the cooldown, as it is the costly check. A distance of 12
    // makes the next four calls return false at once.
    m_wanderCooldown = std::min(10, static_cast<int32_t>(std::nearbyint(l / 3.0f)));
    return false;
}
