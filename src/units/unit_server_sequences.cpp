// CUnitServer: action sequences, the doing half of attacks, casts, skill uses
// and quick-item uses. For each such action the unit plans how long it must
// turn, which animation it plays, at which tick the effect happens and, for
// a blow, whether it hits; it approaches the target when it cannot act from
// where it stands, carries the sequence out tick by tick and completes the
// action at the effect tick.
#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>

#include "ai/ai_map.h"
#include "ai/move_controller.h"
#include "core/random.h"
#include "rpg/item.h"
#include "rpg/item_database.h"
#include "rpg/spell.h"
#include "rpg/spell_database.h"
#include "units/unit.h"
#include "rpg/unit_database.h"
#include "units/unit_player.h"
#include "units/unit_server.h"
#include "units/unit_server_helpers.h"
#include "world/world.h"

using unit_server::AsUnit;
using unit_server::PlaneDistanceSquared;

namespace {

// Replaces the reach when an action at a use point is planned, where the spot and not the distance
// to the object decides. Its square, 1e20, still fits a float.
constexpr float kUsePointRange = 1.0e10f;
constexpr float kNoPathLimit = 1000000.0f;
constexpr int32_t kNoticeCannotAttack = 11;
constexpr int32_t kNoticeTooHigh = 12;
constexpr int32_t kNoticeCannotReach = 14;
constexpr int32_t kNoticeNoMana = 15;
constexpr int32_t kNoticeCannotUse = 17;
constexpr int32_t kNoticeTargetLost = 18;
constexpr int32_t kQuickKindTrap = 2;
constexpr int32_t kNaturalCaster = 16;
// Heads, bodies, hands and legs of a blow aimed anywhere (10/30/15/15/15/15 %).
constexpr std::array<int32_t, 20> kAnyPartDraws{0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5};
// Strike levels of attack animations.
constexpr uint32_t kLevelHigh = 0x1000000u;
constexpr uint32_t kLevelMiddle = 0x2000000u;
constexpr uint32_t kLevelLow = 0x3000000u;
// Added to the strike level for humans: middle becomes 0x2800000, the same code as kObjectLevel,
// and low becomes 0x3800000, the same as kCloseLevel.
constexpr uint32_t kHumanLevelBit = 0x800000u;
constexpr uint32_t kObjectLevel = 0x2800000u;
constexpr uint32_t kCloseLevel = 0x3800000u;

bool IsCast(int32_t kind) { return kind == CUnitAction::kCast || kind == CUnitAction::kCastAtPoint; }

// The value is clamped before the cast, since converting a float outside the range of int32_t is
// undefined.
int32_t RoundTicks(float value) { return static_cast<int32_t>(std::clamp(std::round(value), -1.0e8f, 1.0e8f)); }

} // namespace

// ---------------------------------------------------------------- helpers

CVector CUnitServer::AimPoint(CGameObject* object) const { return unit_server::AimPointOf(object); }

CVector CUnitServer::PredictPosition(CGameObject* object, int32_t tick) const {
    // A unit is asked where it will be at the tick; for other objects the tick is ignored and the
    // present aim point is returned.
    if (CUnit* unit = AsUnit(object)) return unit->GetPosition(static_cast<float>(tick));
    return AimPoint(object);
}

void CUnitServer::EndAction(bool finished) {
    FinishAction(finished);
    QueueStand();
}

bool CUnitServer::CastsWithoutSpellRange() const {
    const CUnit* unit = GetUnitOwner();
    // Applies to units without a player whose natural attack kind is kNaturalCaster.
    // GetActionRange then takes their natural reach instead of the spell's range.
    return unit && !unit->HasPlayer() && m_stats.naturalAttackKind == kNaturalCaster;
}

// ---------------------------------------------------------------- reach and position

float CUnitServer::GetActionRange(const CUnitAction& action) const {
    CUnit* unit = GetUnitOwner();
    if (!unit) return 0.0f;
    // A use point is a spot to stand on, so the unit has to come within 0.2 of it, whatever the
    // kind of action.
    if (action.usePoint) return 0.2f;
    if (IsCast(action.kind)) {
        if (CastsWithoutSpellRange()) return m_stats.naturalReach;
        const CSpell* spell = GetSpellForSlot(action.parameter);
        // A slot that yields no spell still gets a finite range, so planning and approach can go
        // on.
        return spell ? spell->GetRange() : 10.0f;
    }
    CUnit* target = AsUnit(action.target);
    auto* object = dynamic_cast<CMapObject*>(action.target);
    if (action.kind == CUnitAction::kSkill) {
        if (action.parameter == kSkillSearchCorpse)
            return unit->GetRadius() + 0.3f * (object ? object->GetRadius() : 0.0f);
        if (target) return unit->GetBodyRadius() + target->GetBodyRadius() + 0.6f;
        return unit->GetRadius() + (object ? object->GetRadius() : 0.0f) - 0.1f;
    }
    if (target) {
        // The floor under the weapon range is lower between two player units. With body radii of
        // 0.3 each and a weapon range of 0.4, the reach is 1.2 against a unit without a player but
        // 1.0 between players.
        const float minimum = unit->HasPlayer() && target->HasPlayer() ? 0.2f : 0.6f;
        return unit->GetBodyRadius() + target->GetBodyRadius() + std::max(GetWeaponRange(), minimum);
    }
    return unit->GetRadius() + (object ? object->GetRadius() : 0.0f) + GetWeaponRange();
}

// Tells whether the action can work from where the unit stands now. The position passed in is
// where the target will be, and the tick is used to place the neighbours at that same moment.
bool CUnitServer::IsGoodPosition(const CUnitAction& action, const CVector& position, int32_t tick) {
    CUnit* unit = GetUnitOwner();
    if (!unit) return false;
    if (action.target == unit || action.usePoint) return true;
    const CVector here = unit->Position();
    if (!unit->HasPlayer()) {
        // A unit without a player may act no farther than it can smell or see, whichever is more,
        // with 5% of slack: a range of 20 allows 21.
        const float range = std::max(m_stats.pairsA[2].current, m_stats.pairsA[0].current * GetSightFactor());
        const float limit = 1.05f * range;
        if (PlaneDistanceSquared(position, here) > limit * limit) return false;
    }
    // Short blows and skills need a free lane to the target. Missile weapons, and weapons with a
    // range of 3 or more, pass over whoever stands between.
    const bool meleeShort = action.kind == CUnitAction::kAttack && !HasMissileWeapon() && GetWeaponRange() < 3.0f;
    if (meleeShort || action.kind == CUnitAction::kSkill) {
        const CVector d(position.x - here.x, position.y - here.y, 0.0f);
        const float length2 = d.x * d.x + d.y * d.y;
        if (length2 > 0.0f) {
            const float length = std::sqrt(length2);
            const CVector n(-d.y / length, d.x / length, 0.0f);
            bool blocked = false;
            m_ai->ForEachNeighbour([&](CUnit& other) {
                // Once a neighbour blocks, the rest are skipped; otherwise the assignment below
                // would overwrite the result with that of the last neighbour.
                if (blocked || &other == unit || &other == action.target || other.IsDead()) return;
                const CVector at = other.GetPosition(static_cast<float>(tick));
                const CVector u(at.x - here.x, at.y - here.y, 0.0f);
                // v is the share of the way to the target and w the sideways distance from the
                // line. With the target 2 units ahead, a neighbour 1 ahead and 0.2 aside has v 0.5
                // and w 0.2 and blocks; at 0.4 aside it does not. The first and last tenth of the
                // way are left out.
                const float v = (u.x * d.x + u.y * d.y) / length2;
                const float w = u.x * n.x + u.y * n.y;
                blocked = v > 0.1f && v < 0.9f && w > -0.3f && w < 0.3f;
            });
            if (blocked) return false;
        }
    }
    if (IsCast(action.kind) && (unit->GetFlags() & kSilencedFlag) != 0) return false;

    // Line of sight to the sight target, outside its free radius.
    CAIMap* map = GetAIMap();
    CVector sight;
    float free2 = 0.0f;
    // No view is needed when the action has no sight target, when there is no map to ask, or when
    // the unit stands inside the free radius.
    if (!GetSightTarget(action, position, sight, free2) || !map || PlaneDistanceSquared(here, sight) < free2)
        return true;
    const CVector eye(here.x, here.y, unit->GetGroundHeightAt(here.x, here.y) + unit->GetEyeHeight());
    return map->GetLineOfSight(eye, sight) >= 0.1f;
}

// Returns false when the action needs no clear view; the outputs count just when it returns true.
// IsGoodPosition and EstimateTime share it, so the estimate and the real test look at the same
// point.
bool CUnitServer::GetSightTarget(const CUnitAction& action, const CVector& position, CVector& sight,
                                 float& freeRadiusSquared) const {
    CUnit* unit = GetUnitOwner();
    if (!unit) return false;
    CUnit* target = AsUnit(action.target);
    freeRadiusSquared = 0.0f;
    if (IsCast(action.kind)) {
        const CSpell* spell = GetSpellForSlot(action.parameter);
        const CSpellPrototype* prototype = spell ? spell->GetPrototype() : nullptr;
        // A cast whose spell has no prototype, or is not marked as aimed, goes ahead without a
        // line of sight.
        if (!prototype || prototype->aimed == 0) return false;
        if (target) {
            sight = CVector(position.x, position.y,
                            target->GetGroundHeightAt(position.x, position.y) + target->GetEyeHeight());
            // Within touching distance plus 0.3 the line of sight is not tested for casts.
            const float r = unit->GetBodyRadius() + target->GetBodyRadius() + 0.3f;
            freeRadiusSquared = r * r;
        } else {
            // A cast without a target unit looks at a point 1 unit above the ground there, so that
            // the ground itself does not hide it.
            sight = CVector(position.x, position.y, unit->GetGroundHeightAt(position.x, position.y) + 1.0f);
        }
        return true;
    }
    if (!target) return false;
    // Attacks and skills on units look for the target's eyes.
    sight = CVector(position.x, position.y, target->GetGroundHeightAt(position.x, position.y) + target->GetEyeHeight());
    // This value is already squared: the line of sight is skipped within about 3.16 units.
    freeRadiusSquared = 10.0f;
    return true;
}

bool CUnitServer::CanPerformNow(const CUnitAction& action) {
    CUnit* unit = GetUnitOwner();
    if (!unit) return false;
    CUnit* target = AsUnit(action.target);
    const uint32_t saved = target ? target->GetFlags() : 0;
    // The target carries kTestedTargetFlag while the plan is made. PerformAction brackets its
    // planning in the same way, so a change to one belongs in the other.
    if (target) target->SetFlags(saved | kTestedTargetFlag);
    CActionSequence scratch;
    const bool planned = PlanActionSequence(action, scratch);
    // The flag is taken off only if it was not set beforehand, and from the current flags, so that
    // other flags changed during planning survive.
    if (target) target->SetFlags(target->GetFlags() & ~(kTestedTargetFlag & ~saved));
    return planned;
}

// ---------------------------------------------------------------- planning

void CUnitServer::ChooseAttackAnimation(CActionSequence& sequence, int32_t& impact, CGameObject* targetObject,
                                        int32_t aim) {
    CUnit* unit = GetUnitOwner();
    CUnit* target = AsUnit(targetObject);
    CUnitServer* targetPart = PartOf(target);
    // These defaults hold for a target that is not a unit: the object animation and body part 1.
    uint32_t code = kObjectLevel;
    int32_t part = 1;
    if (unit && target && targetPart) {
        const CVector aimPoint = AimPoint(target);
        const CVector d = aimPoint - unit->Position();
        const float dist = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        const float u = std::min(GetActionRange(m_current), dist);
        // Heights for the comparison: e and f are the attacker's feet and top, h and k the
        // target's. c and j are the box tops above the feet.
        const float e = unit->GetGroundHeightAt(unit->Position().x, unit->Position().y) + unit->GetHeightOffset();
        const float c = unit->GetBoxMax().z;
        const float f = e + c;
        const float h = target->GetGroundHeightAt(aimPoint.x, aimPoint.y) + target->GetHeightOffset();
        const float j = target->GetBoxMax().z;
        const float k = h + j;
        if (aim == CUnitAction::kAnyPart)
            part = targetPart->m_stats.ChooseBodyPart(kAnyPartDraws[GetRandom().Next() % kAnyPartDraws.size()]);
        else if (aim < 0 || aim > 5)
            part = targetPart->m_stats.ChooseBodyPart(1);
        else
            part = aim;
        uint32_t level = kLevelMiddle;
        // Bodies that do not overlap in height settle the level at once: a target wholly above is
        // struck high, one wholly below is struck low.
        if (f < h) {
            level = kLevelHigh;
        } else if (e > k) {
            level = kLevelLow;
        } else {
            const float low = std::max(e, h);
            const float high = std::min(f, k);
            // The band of the aimed part, as a share of the target's height. With feet at 0 and a
            // height of 2, the head lies from 1.6 to 2, the legs from 0 to 0.8 and the other parts
            // from 0.8 to 1.6.
            float bandLow = h + 0.4f * j;
            float bandHigh = h + 0.8f * j;
            if (part == 0) {
                bandLow = h + 0.8f * j;
                bandHigh = k;
            } else if (part == 4 || part == 5) {
                bandLow = h;
                bandHigh = h + 0.4f * j;
            }
            float from = std::max(low, bandLow);
            float to = std::min(high, bandHigh);
            // The band may lie outside the height that both bodies share, as with the head of a
            // much taller target. The blow then falls anywhere within the shared height.
            if (!(from <= to)) {
                from = low;
                to = high;
            }
            float s = from;
            if (from <= to) {
                // The strike height is drawn in steps of 0.01: from 0.8 to 1.6 there are 80 steps,
                // giving 0.8 up to 1.59. With zero steps the draw is skipped, as the modulo would
                // divide by zero.
                const auto steps = static_cast<uint32_t>(std::clamp(std::round((to - from) * 100.0f), 0.0f, 1.0e6f));
                if (steps > 0) s = from + static_cast<float>(GetRandom().Next() % steps) * 0.01f;
            }
            // The height is now measured against the attacker's own body. With feet at 0 and a
            // height of 2, a strike at 1.2 lies between 0.8 and 1.6 and takes the middle level.
            if (s >= e && s <= e + 0.4f * c) level = kLevelLow;
            else if (s > e + 0.4f * c && s <= e + 0.8f * c) level = kLevelMiddle;
            else if (s > e + 0.8f * c && s <= f) level = kLevelHigh;
            if (u > 5.0f && IsHuman()) {
                const float ratio = std::fabs(s - e + 0.7f * c) / u;
                level = ratio > 1.73205f ? kLevelHigh : kLevelMiddle;
            }
        }
        if (IsHuman()) {
            code = level + kHumanLevelBit;
        } else {
            // modelValue100 stores the bits of a float in another type, so it is reinterpreted and
            // not converted.
            const float closeFactor = std::bit_cast<float>(m_stats.modelValue100);
            const float s = unit->GetRadius() * (1.0f + closeFactor) + target->GetBodyRadius();
            // Units that are not human take the close animation when the target is nearer than
            // their enlarged radius plus its body radius, less 0.15. A radius of 0.5, a factor of
            // 1 and a target radius of 0.3 put the border at 1.15.
            code = s - 0.15f > dist ? kCloseLevel : kObjectLevel;
        }
    } else if (unit && !IsHuman()) {
        code = kObjectLevel;
    }
    sequence.bodyPart = part;
    BuildActionAnimation(sequence.animation, CUnitAction::kAttack, code, impact);
}

// Searches for the earliest tick at which the action can begin from the present spot, and fills
// the sequence for it. The sequence is complete only when this returns true. Planning an attack at
// any part of a unit draws random numbers, so two calls can choose different parts and animations.
bool CUnitServer::PlanActionSequence(const CUnitAction& action, CActionSequence& sequence) {
    CUnit* unit = GetUnitOwner();
    if (!unit) return false;
    const CVector here = unit->Position();
    const float reach = GetActionRange(action);
    // An action at a use point must be begun from that point; after this test the distance to the
    // object no longer limits it.
    if (action.usePoint && PlaneDistanceSquared(here, action.point) > reach * reach) return false;
    sequence.Reset();
    int32_t impact = 0;
    CSpell* spell = IsCast(action.kind) ? GetSpellForSlot(action.parameter) : nullptr;
    if (action.kind == CUnitAction::kAttack) {
        ChooseAttackAnimation(sequence, impact, action.target, action.parameter);
    } else if (IsCast(action.kind)) {
        const float castTime = spell ? static_cast<float>(spell->GetCastTime()) : 0.0f;
        // The cast time is scaled by the unit's actions: a cast time of 2 with 10 actions gives 3
        // ticks. Zero actions give 0 ticks instead of a division by zero.
        const int32_t ticks = m_stats.actions == 0.0f ? 0 : RoundTicks(castTime * 15.0f / m_stats.actions);
        BuildCastAnimation(sequence.animation, ticks, impact);
    } else {
        BuildActionAnimation(sequence.animation, action.kind, static_cast<uint32_t>(action.parameter), impact);
    }
    // The effect comes at least one tick after the beginning, even if the animation reports no
    // impact tick.
    const int32_t r = std::max(impact, 1);
    const float c = action.usePoint ? kUsePointRange : reach;
    const float c2 = c * c;
    const CVector facing = UnitFacing(m_view);
    const float heading = HeadingOf(facing.x, facing.y);
    float move = 0.0f;
    float turn = 0.0f;
    unit->GetMoveSpeeds(move, turn);
    const float w = turn > 1.0e-4f ? turn : 1.0e-4f;
    // The search covers the time for half a turn plus 3 ticks: a turn speed of 0.2 gives 16 + 3 =
    // 19. The floor under the turn speed and the cap of 4096 keep the loop short for units that
    // hardly turn.
    const int32_t horizon = std::min(RoundTicks(3.1415927f / w) + 3, 4096);
    const int32_t now = Now();

    CUnit* target = AsUnit(action.target);
    CUnitServer* targetPart = PartOf(target);
    CVector goal = action.target ? AimPoint(action.target) : action.point;
    CVector d(goal.x - here.x, goal.y - here.y, goal.z - here.z);
    float distance2 = d.x * d.x + d.y * d.y;
    float limit2 = c2;
    bool predict = false;
    int32_t lead = 0;
    if (target && target != unit) {
        const bool moving = targetPart && targetPart->m_bodyState == kFollowingPath;
        const float ahead = facing.x * d.x + facing.y * d.y;
        // True if the target is out of reach or more than about 60 degrees off the facing. The
        // slack is then just 0.5, and a moving target is predicted tick by tick.
        if (distance2 > c2 || !(std::sqrt(distance2) * 0.5f < ahead)) {
            limit2 = (c + 0.5f) * (c + 0.5f);
            predict = moving;
        } else {
            const float v = static_cast<float>(r + horizon / 2);
            const float s = moving ? target->GetSpeed() : 0.0f;
            // A target in reach and in front is not predicted; instead the limit grows by half of
            // what it can walk. With speed 0.2, r 10 and horizon 20, v is 20 and the limit is the
            // reach plus 2 + 0.5.
            const float l = s * v * 0.5f + c + 0.5f;
            limit2 = l * l;
        }
        if (IsCast(action.kind) && moving) predict = true;
        // A missile needs time to fly, so the target is predicted further ahead: a distance of 20
        // with a value of 15 gives 20 - 3 = 17 ticks. Close up the lead can be negative.
        if (spell && (spell->GetSpellFlags() & kSpellMissile) != 0 && spell->GetValueA() > 0.0f)
            lead = RoundTicks(std::trunc(std::sqrt(distance2) * 15.0f / spell->GetValueA() - 3.0f));
    }

    float previous = 1e30f;
    // t is the wait before the beginning. Each pass asks whether the action could begin at now + t
    // and take effect r ticks later.
    for (int32_t t = 0; t <= horizon; ++t) {
        if (predict) {
            goal = PredictPosition(action.target, now + t + lead + r);
            d = CVector(goal.x - here.x, goal.y - here.y, goal.z - here.z);
            distance2 = d.x * d.x + d.y * d.y;
        }
        if (distance2 > c2) {
            // While the target does not move away, waiting may bring it into reach. An equal
            // distance counts as nearer, so a standing target out of reach runs the loop to its
            // end and fails. Once the distance grows, the plan goes on only within the slack of
            // limit2.
            const bool nearer = !(distance2 > previous);
            previous = distance2;
            if (nearer) continue;
            if (distance2 >= limit2) return false;
        }
        if ((d.x != 0.0f || d.y != 0.0f) && action.target != unit) {
            const float angle = std::fabs(WrapAngle(HeadingOf(d.x, d.y) - heading));
            // The turn must be done before the action begins: an angle of 1.0 at 0.3 per tick
            // takes 3 + 1 = 4 ticks. Angles up to 0.01 need no wait.
            if (angle > 0.01f && t < static_cast<int32_t>(std::floor(angle / w)) + 1) continue;
        }
        if (!IsGoodPosition(action, goal, now + t + r)) return false;
        sequence.targetId = action.target ? action.target->GetKey() : -1;
        sequence.beginTick = now + t;
        sequence.effectTick = now + t + r;
        // The widened limit is kept for IsActionStillValid, which compares it with the predicted
        // position at the effect tick.
        sequence.reachSquared = limit2;
        sequence.calledShot = action.parameter != CUnitAction::kAnyPart ? 1 : 0;
        sequence.direction = d;
        if (IsCast(action.kind)) {
            sequence.effectFlag = 1;
            // A missile spell follows no target: the id of -1 makes StartSequence turn the unit
            // along the planned direction.
            if (spell && (spell->GetSpellFlags() & kSpellMissile) != 0) sequence.targetId = -1;
            // The family is the upper half of the spell code, so 0x280003 belongs to family 40.
            // Families 40 and 41 have fixed particle kinds, others take the school of their
            // prototype, and 8 is the fallback.
            const uint32_t family = spell ? spell->GetCode() >> 16 : 0;
            const CSpellPrototype* prototype = spell ? spell->GetPrototype() : nullptr;
            sequence.particleKind = family == 40 ? 1 : family == 41 ? 0 : prototype ? prototype->school : 8;
        }
        return true;
    }
    return false;
}

bool CUnitServer::FindUsePoint(CUnitAction& action, CUnitPath& out) {
    // True means that the action may go on, also when no use point is called for. False is
    // returned only when the object offers use points and none can be reached.
    if (action.kind != CUnitAction::kSkill || action.parameter != kSkillUseObject || !action.target) return true;
    CUnit* unit = GetUnitOwner();
    auto* object = dynamic_cast<CMapObject*>(action.target);
    if (!unit || !object) return true;
    action.point.z = -1.0f;
    std::vector<CVector> points;
    object->GetUsePoints(points, unit->GetRadius());
    // Without use points the action keeps its target alone, and the ordinary skill reach applies.
    if (points.empty()) return true;
    bool found = false;
    int32_t best = 0;
    for (const CVector& point : points) {
        CUnitPath path;
        if (!SearchPath(path, point, kNoPathLimit)) continue;
        // A search can succeed with a path that stops short, so the path has to end within 0.2 of
        // the point.
        if (PlaneDistanceSquared(path.GetPathEnd(), point) >= 0.04f) continue;
        // The cheapest path wins, and at equal cost the point listed first is kept.
        if (found && path.pathCost >= best) continue;
        found = true;
        best = path.pathCost;
        action.point = point;
        path.CopyTo(out);
    }
    // From here on GetActionRange answers 0.2 for this action, so the unit walks right up to the
    // chosen point.
    if (found) action.usePoint = 1;
    return found;
}

// ---------------------------------------------------------------- runner steps

bool CUnitServer::IsCorpseTaken(CUnit& corpse) {
    CUnit* unit = GetUnitOwner();
    IUnitServerWorld* world = GetServerWorld();
    if (!unit) return true;
    // For an open corpse the world's search right alone decides; without a world it counts as
    // taken.
    if ((corpse.GetFlags() & kOpenCorpseFlag) != 0)
        return !(world && world->HasSearchRight(corpse.GetKey(), unit->GetKey()));
    bool taken = false;
    m_ai->ForEachNeighbour([&](CUnit& other) {
        CUnitServer* part = PartOf(&other);
        if (taken || !part || &other == unit || other.IsDead()) return;
        const CUnitAction& a = part->m_current;
        // Another unit holds the corpse only while it is in its sequence or waiting for a stance
        // change to search it. One that is still walking there does not reserve it.
        taken = a.kind == CUnitAction::kSkill && a.parameter == kSkillSearchCorpse && a.target == &corpse &&
                (part->m_bodyState == kInSequence || part->m_waitingForStance);
    });
    return taken;
}

// Tries to begin the current action from where the unit stands. What can be cured by walking or
// waiting goes to ApproachTarget, a stance change waits for a later call, and other obstacles end
// the action.
void CUnitServer::PerformAction() {
    CUnit* unit = GetUnitOwner();
    if (!unit) return;
    m_waitingForStance = 0;
    const int32_t now = Now();
    if (m_current.kind == CUnitAction::kUseQuickItem) {
        // An item is used where the unit stands, with the use-object animation.
        m_seq.Reset();
        int32_t impact = 0;
        BuildActionAnimation(m_seq.animation, CUnitAction::kSkill, kSkillUseObject, impact);
        m_seq.beginTick = now;
        m_seq.effectTick = now + impact;
        const CVector facing = UnitFacing(m_view);
        m_seq.direction = CVector(facing.x, facing.y, 0.0f);
        StartSequence(false, false);
        return;
    }
    const bool attack = m_current.kind == CUnitAction::kAttack;
    // Before the next blow is due the unit still follows its target, so that it is in place when
    // the time comes.
    if (attack && now < m_nextAttackTick) {
        ApproachTarget();
        return;
    }
    // The weapon is changed before planning, because reach and animation depend on it.
    if (unit->GetWantedWeaponSlot() != unit->GetCurrentWeaponSlot()) SelectWeapon(unit->GetWantedWeaponSlot());
    CActionSequence plan;
    CUnit* target = AsUnit(m_current.target);
    const uint32_t savedFlags = target ? target->GetFlags() : 0;
    if (target) target->SetFlags(savedFlags | kTestedTargetFlag);
    const bool planned = PlanActionSequence(m_current, plan);
    if (target) target->SetFlags(target->GetFlags() & ~(kTestedTargetFlag & ~savedFlags));
    if (!planned) {
        ApproachTarget();
        return;
    }
    // Asked only once the plan shows the corpse within reach, so a corpse that gets taken on the
    // way is noticed on arrival.
    if (m_current.kind == CUnitAction::kSkill && m_current.parameter == kSkillSearchCorpse && target &&
        IsCorpseTaken(*target)) {
        EndAction(true);
        return;
    }
    // Stances: a human casting while lying rises to crawling; attacks, and
    // casts of other units, need walking; skills take any stance.
    int32_t wanted = -1;
    if (IsCast(m_current.kind) && IsHuman()) {
        if (m_stance == CUnit::kLie) wanted = CUnit::kCrawl;
    } else if (attack || IsCast(m_current.kind)) {
        wanted = CUnit::kWalk;
    }
    if (wanted >= 0 && m_stance != wanted) SetOrderedMode(wanted);
    SyncModes();
    if (ApplyStanceChange()) {
        // The action stays current and waits for the stance change. The mark also lets
        // IsCorpseTaken see this unit as busy.
        m_waitingForStance = 1;
        return;
    }
    // No change was started and the stance is still wrong, so waiting would not help and the
    // action ends.
    if (wanted >= 0 && m_stance != wanted) {
        EndAction(true);
        return;
    }
    if (!CanHitTarget(m_current)) {
        NotifyPlayer(kNoticeTooHigh);
        EndAction(false);
        return;
    }
    if (attack) {
        if (plan.beginTick < m_nextAttackTick) {
            ApproachTarget();
            return;
        }
        const auto* weapon = dynamic_cast<const CItemWeapon*>(GetCurrentWeapon());
        const auto* prototype = weapon ? dynamic_cast<const CWeaponPrototype*>(weapon->GetPrototype()) : nullptr;
        const float attackTime = prototype ? static_cast<float>(prototype->attackDelay) : m_stats.prototypeValue140;
        // The pause between blows is counted from now, not from the tick of the effect: a delay of
        // 20 with 10 actions gives 30 ticks.
        const int32_t wait = m_stats.actions == 0.0f ? 0 : RoundTicks(attackTime * 15.0f / m_stats.actions);
        m_nextAttackTick = std::max(m_nextAttackTick, now + wait);
    }
    if (IsCast(m_current.kind) && !CanAffordSpell(m_current)) {
        const bool quick = (static_cast<uint32_t>(m_current.parameter) & CUnitAction::kQuickSlotBit) != 0;
        NotifyPlayer(quick ? kNoticeCannotUse : kNoticeNoMana);
        EndAction(true);
        return;
    }
    bool miss = false;
    CUnitServer* targetPart = PartOf(target);
    if (attack && target && targetPart) {
        // The blow is decided here, before the animation starts. m_hit keeps the result until
        // CompleteAction delivers it at the effect tick, and a miss marks the animation.
        BuildHitInfo(m_hit, unit->IsBehind(*target), plan.bodyPart, plan.calledShot != 0);
        miss = !targetPart->ResolveHit(m_hit, unit);
    }
    // A target that is itself busy with this unit is faced where it stands; tracking is for the
    // others.
    const bool track = !(targetPart && targetPart->m_current.target == unit);
    m_seq = plan;
    StartSequence(track, miss);
}

void CUnitServer::StepAction() {
    CUnit* unit = GetUnitOwner();
    if (!unit) return;
    IUnitServerWorld* world = GetServerWorld();
    CUnit* target = AsUnit(m_current.target);
    bool lost = false;
    // Only units with a player can lose a target this way: neither the unit perceives it nor does
    // the world list it as known to the player.
    if (unit->GetPlayer() && target)
        lost = !m_ai->Perceives(*target) && !(world && world->IsObjectKnown(unit->GetPlayer(), target));
    bool possible = !(IsCast(m_current.kind) && (unit->GetFlags() & kSilencedFlag) != 0);
    if (m_current.target) {
        const bool deadTarget = target ? target->IsDead() : false;
        const bool deadAllowed = m_current.kind == CUnitAction::kSkill &&
                                 (m_current.parameter == kSkillSearchCorpse || m_current.parameter == kSkillUseObject);
        // A dead target stops the action, except for searching a corpse or using an object.
        if (deadTarget && !deadAllowed) possible = false;
    } else {
        const CSpell* spell = IsCast(m_current.kind) ? GetSpellForSlot(m_current.parameter) : nullptr;
        // Without a target only a cast of a missile spell goes on.
        possible = possible && spell && (spell->GetSpellFlags() & kSpellMissile) != 0;
    }
    if (possible && !lost && !m_pathFailed) {
        PerformAction();
        return;
    }
    m_actionFinished = 1;
    // The notice depends on the kind of action, so it has to be sent before m_current is cleared.
    if (m_pathFailed)
        NotifyPlayer(m_current.kind == CUnitAction::kAttack ? kNoticeCannotAttack : kNoticeCannotReach);
    else
        NotifyPlayer(kNoticeTargetLost);
    m_current.Clear();
    QueueStand();
    EndSequence(false);
}

// Brings the unit closer or lets it wait. It reports a failed path to a target through
// m_pathFailed, which makes the next StepAction give up; a failed path to a point ends the action
// at once.
void CUnitServer::ApproachTarget() {
    CUnit* unit = GetUnitOwner();
    if (!unit) return;
    unit->SetWaterMark(1);
    const int32_t now = Now();
    const auto standStill = [&] {
        if (m_bodyState == kStanding) return;
        PutStanding();
        MakeStandOrder(now);
        SetState(kStanding);
    };
    if (m_current.target && !m_current.usePoint) {
        CGameObject* targetObject = m_current.target;
        CUnit* target = AsUnit(targetObject);
        CUnitServer* targetPart = PartOf(target);
        CVector aim = AimPoint(targetObject);
        const float reach = GetActionRange(m_current);
        bool moving = targetPart && targetPart->m_bodyState == kFollowingPath;
        float distance = std::sqrt(PlaneDistanceSquared(unit->Position(), aim));
        // In reach with a good position there is nowhere to go, for instance while the next blow
        // is not yet due.
        if (!moving && distance <= reach && IsGoodPosition(m_current, aim, now)) {
            standStill();
            return;
        }
        if (moving) {
            const int32_t k = m_nextAttackTick + 16 - now;
            const float half = 0.5f * unit->GetSpeed();
            if (k > 0 && half > 0.0f) {
                const CVector p = PredictPosition(targetObject, m_nextAttackTick + 16);
                const float ahead = std::sqrt(PlaneDistanceSquared(unit->Position(), p));
                // If the unit could cover the gap at half speed before 16 ticks past its next
                // blow, it waits instead of running after the target. With 40 ticks left, a gap of
                // 3 and a half speed of 0.1, it needs 30 and stays.
                if (static_cast<float>(k) > (ahead - reach) / half) {
                    standStill();
                    return;
                }
            }
        }
        // A walking unit keeps its path while the next replan is 16 or more ticks away; this
        // spares a path search on each call.
        if (m_bodyState != kStopped && m_bodyState != kStanding && m_nextReplanTick - now >= 16) return;
        if (m_following) {
            // A unit queued behind a friend on the way to the same target
            // walks after the friend while the friend is still on its way
            // to strike or cast at it.
            CUnitServer* friendPart = PartOf(m_following);
            const int32_t kind = friendPart ? friendPart->m_current.kind : CUnitAction::kNone;
            if (friendPart && (kind == CUnitAction::kAttack || IsCast(kind)) &&
                friendPart->m_current.target == m_current.target && friendPart->m_bodyState != kInSequence) {
                targetObject = m_following;
                target = m_following;
                targetPart = friendPart;
                aim = AimPoint(targetObject);
                moving = friendPart->m_bodyState == kFollowingPath;
                distance = std::sqrt(PlaneDistanceSquared(unit->Position(), aim));
            } else {
                // The friend is no longer on its way to the same target, so the unit goes for the
                // target itself again.
                EndFollowing();
            }
        }
        float speed = unit->GetSpeed();
        if (moving && distance > 0.0f) {
            const CVector tf = UnitFacing(targetPart->m_view);
            const CVector to = (unit->Position() - aim) * (1.0f / distance);
            // The closing speed adds the part of the target's speed that points at this unit.
            // Against a unit speed of 0.2, a target walking straight away at 0.1 leaves 0.1.
            speed += target->GetSpeed() * (tf.x * to.x + tf.y * to.y);
        }
        // A target that runs away as fast or faster would give zero or a negative speed, so the
        // divisor is held at 0.1.
        speed = std::max(speed, 0.1f);
        const int32_t time = std::clamp(RoundTicks((distance - reach) / speed), 2, 64);
        const CVector goal = moving ? PredictPosition(targetObject, now + time) : aim;
        const float keep = (distance + 1.0f) * 0.1f;
        // A path that still ends close to the new goal is kept. The tolerance grows with the
        // distance: at 9 units it is 1 unit, so far targets do not cause constant searches.
        if (m_bodyState == kFollowingPath && PlaneDistanceSquared(m_order.requestedGoal, goal) <= keep * keep) {
            m_orderLimit = unit->GetRangeLimit(distance) + 5.0f;
            return;
        }
        if (PlaneDistanceSquared(unit->Position(), goal) < 0.1f) return;
        const CVector point = unit->Position() + (goal - unit->Position()) * 0.999f;
        // The target is taken off the grid during the search so that its own body does not block
        // the way to it. It has to be put back whether or not a path is found.
        const bool lifted = targetPart && targetPart->LeaveGrid();
        const bool found = PlanPath(CVector(point.x, point.y, 0.0f), unit->GetRangeLimit(distance) + 5.0f);
        if (lifted) targetPart->EnterGrid();
        if (!found) {
            // An order that ends out of reach of the goal counts as a failure too: the unit is
            // stopped before it sets out.
            m_pathFailed = 1;
        } else if (PlaneDistanceSquared(m_order.GetPathEnd(), goal) > reach * reach) {
            MakeStandOrder(now);
            SetState(kStopped);
            m_pathFailed = 1;
        }
        m_nextReplanTick = now + time;
        return;
    }
    const CVector goal = m_current.point;
    if (m_bodyState == kFollowingPath && PlaneDistanceSquared(m_order.requestedGoal, goal) <= 0.09f) return;
    if (PlanPath(CVector(goal.x, goal.y, 0.0f), kNoPathLimit)) {
        // Ending within 0.3 of the point is good enough. A path that ends elsewhere is kept only
        // if the action can be performed from its end.
        if (PlaneDistanceSquared(m_order.GetPathEnd(), goal) <= 0.09f) return;
        if (CanHitTarget(m_current) && CanPerformFrom(m_current, m_order.GetPathEnd())) return;
    }
    NotifyPlayer(m_current.kind == CUnitAction::kAttack ? kNoticeCannotAttack : kNoticeCannotReach);
    EndAction(true);
}

// ---------------------------------------------------------------- the sequence

void CUnitServer::StartSequence(bool trackTarget, bool miss) {
    CUnit* unit = GetUnitOwner();
    if (!unit) return;
    // The miss is marked on every entry, so that it still holds when the queue moves on to the
    // next part of the animation.
    for (CQueuedAnimation& entry : m_seq.animation.entries) entry.flags = miss ? 1 : 0;
    if (m_bodyState != kFollowingPath && m_bodyState != kTurning && m_bodyState != kStanding)
        SetQueue(GetStandingAnimation());
    SetState(kInSequence);
    const int32_t now = Now();
    // The unit turns by the begin tick and keeps facing its target until the
    // effect tick. A tracked target is faced where its own order will have
    // put it at the effect tick; an untracked one (it is busy with this unit)
    // where it stands. A point or missile action turns along the planned
    // direction.
    if (m_seq.targetId == -1)
        m_order.MakeFaceDirectionOrder(now, m_view, m_seq.direction.x, m_seq.direction.y, m_seq.effectTick,
                                       m_seq.beginTick);
    else
        m_order.MakeFaceOrder(now, m_view, m_seq.targetId, trackTarget ? m_seq.effectTick : now, m_seq.beginTick);
    RestartOrder();
    SetMovingMark(0);
}

void CUnitServer::StepSequence() {
    CUnit* unit = GetUnitOwner();
    if (!unit) return;
    const int32_t now = Now();
    if (now == m_stateTimer) Recompute(0);
    if (now == m_seq.beginTick) {
        CAnimationList list = m_seq.animation;
        // A negative start means that the animation has no fixed start yet, so it begins now.
        if (list.start < 0) list.start = now;
        SetQueue(list);
        const CUnitModel* model = unit->GetModelRecord();
        IUnitServerWorld* world = GetServerWorld();
        if (m_seq.effectFlag && model && model->castingEffects != 0 && world) {
            const int32_t kind = m_seq.particleKind;
            // Kinds outside 0 to 7 take the last entry, which keeps the index within the table.
            const int32_t code = kind >= 0 && kind < 8 ? kCastingParticles[static_cast<size_t>(kind)] : kCastingParticles[8];
            if (CGameObject* effect = world->MakeCastingEffect(*unit, code)) {
                SetHeldEffect(effect);
                // SetHeldEffect has been given the effect, so the reference from its creation is
                // dropped here.
                effect->Release();
            }
        }
    }
    if (now < m_seq.effectTick) {
        SMotion motion;
        // The move controller counts x and y in halves of a world unit, so a position of 3 goes in
        // as 6. EstimateTime halves the result for the same reason.
        motion.position = CVector(2.0f * unit->Position().x, 2.0f * unit->Position().y, unit->Position().z);
        const CWorldMoveTargets targets(unit->GetWorld());
        unit->GetMoveController().Evaluate(&targets, m_order, static_cast<float>(now), motion);
        // A target at the unit's own place gives no direction: the facing stays.
        if (motion.direction.x != 0.0f || motion.direction.y != 0.0f) {
            // The model's orientation is a quarter turn ahead of its heading. The quaternion turns
            // about z and takes half the angle: heading 0 gives cosine and sine of 45 degrees.
            const float angle = HeadingOf(motion.direction.x, motion.direction.y) + 1.5707963f;
            unit->Orientation() = CQuaternion(std::cos(0.5f * angle), 0.0f, 0.0f, std::sin(0.5f * angle));
        }
        SetMovingMark(0);
        return;
    }
    // Part and called shot are copied first, because the sequence is reset before the action is
    // completed.
    const int32_t part = m_seq.bodyPart;
    const bool called = m_seq.calledShot != 0;
    m_seq.Reset();
    CompleteAction(part, called);
    // Completing the action can change the state itself; only a unit that is still in its sequence
    // goes on to play out the animation.
    if (m_bodyState == kInSequence) {
        SetState(kPlayingOnce);
        RemoveHeldEffect();
    }
    MakeStandOrder(now);
    SetMovingMark(0);
}

bool CUnitServer::IsActionStillValid() const {
    const CUnit* unit = GetUnitOwner();
    if (!unit) return false;
    if (IsCast(m_current.kind) && (unit->GetFlags() & kSilencedFlag) != 0) return false;
    // Casts at a point and quick items depend on no target, so neither death nor distance can make
    // them invalid.
    if (m_current.kind == CUnitAction::kCastAtPoint || m_current.kind == CUnitAction::kUseQuickItem) return true;
    if (!m_current.target) return false;
    CUnit* target = AsUnit(m_current.target);
    if (target && target->IsDead()) {
        const bool allowed = m_current.kind == CUnitAction::kSkill &&
                             (m_current.parameter == kSkillSearchCorpse || m_current.parameter == kSkillUseObject);
        if (!allowed) return false;
    }
    // Measured where the target will be at the effect tick, against the limit stored by
    // PlanActionSequence, so plan and check use the same slack.
    const CVector at = PredictPosition(m_current.target, m_seq.effectTick);
    return PlaneDistanceSquared(unit->Position(), at) <= m_seq.reachSquared;
}

void CUnitServer::EndSequence(bool interrupted) {
    const int32_t now = Now();
    // Before the begin tick the action's animation has not been queued, so there is nothing to
    // play out.
    if (interrupted || now < m_seq.beginTick) {
        SetState(kStopped);
    } else {
        // A negative duration marks an entry without an end of its own. Waiting for such a queue
        // to run out would last forever, so the unit stops.
        const bool holds = std::any_of(m_queue.entries.begin(), m_queue.entries.end(),
                                       [](const CQueuedAnimation& e) { return e.duration < 0; });
        if (holds) {
            SetState(kStopped);
            m_seq.Reset();
            StandHere();
            return;
        }
        // While a hit reaction plays, the action's animation waits in the
        // saved queue.
        const size_t queued = (m_reacting ? m_savedQueue : m_queue).entries.size();
        // Three entries left mean that the start part plays, two that the hold plays. With fewer
        // the end part is already running and is left alone. The size test also covers the access
        // to the third part in PlayEndPart.
        if (m_seq.animation.entries.size() == 3 && (queued == 2 || queued == 3)) PlayEndPart(now);
        SetState(kPlayingOnce);
    }
    m_seq.Reset();
    StandHere();
}

void CUnitServer::PlayEndPart(int32_t now) {
    // The action's animation of start, hold and end is still in its start or
    // hold: the hold is cut and the end part plays from now.
    CAnimationList& queue = m_reacting ? m_savedQueue : m_queue;
    const std::vector<CQueuedAnimation>& parts = m_seq.animation.entries;
    CQueuedAnimation end = parts[2];
    int32_t start = now;
    if (end.IsContinuation()) {
        // The end part runs on in the animation the queue plays, from the
        // frame where the parts before it left it (a held part adds none).
        const CQueuedAnimation& head = queue.entries.front();
        // Example: a start of 10 ticks, a hold of 20 that is not of the held mode and an end of 8
        // give one entry of 38 ticks, started 30 ticks ago. The frames then run on without a jump.
        int32_t played = 0;
        for (size_t i = 0; i < 2; ++i)
            if (parts[i].mode != CQueuedAnimation::kHeld && parts[i].duration > 0) played += parts[i].duration;
        end.action = head.action;
        end.base = head.base;
        end.frameHigh = head.frameHigh;
        end.duration = std::max(end.duration, 0) + played;
        start = now - played;
    }
    queue.entries.assign(1, end);
    queue.start = start;
    // During a hit reaction only the saved queue changes; applying it now would cut the reaction
    // off.
    if (m_reacting) return;
    AdvanceQueue();
    ApplyQueueHead();
}

// Carries out the effect of the current action. An attack stays current, so the unit strikes again
// when the next blow is due; the other kinds are cleared and followed by a stand.
void CUnitServer::CompleteAction(int32_t bodyPart, bool calledShot) {
    (void)calledShot;
    CUnit* unit = GetUnitOwner();
    IUnitServerWorld* world = GetServerWorld();
    if (!unit) return;
    switch (m_current.kind) {
    case CUnitAction::kAttack: {
        CGameObject* target = m_current.target;
        DeliverHit(target, m_hit);
        CUnit* other = AsUnit(target);
        CUnitServer* part = PartOf(other);
        // Once the part aimed at is no longer whole, the next blows go at any part.
        if (part && bodyPart >= 0 && bodyPart <= 5 && bodyPart == m_current.parameter &&
            part->m_stats.bodyParts[static_cast<size_t>(bodyPart)].state != CBodyPart::kWhole)
            m_current.parameter = CUnitAction::kAnyPart;
        return;
    }
    case CUnitAction::kCast:
    case CUnitAction::kCastAtPoint: CastNow(); break;
    case CUnitAction::kSkill: UseSkillNow(m_current.target); break;
    case CUnitAction::kUseQuickItem: {
        // The parameter carries a marker bit beside the slot number; it is masked out before the
        // slot is used.
        const int32_t slot = static_cast<int32_t>(static_cast<uint32_t>(m_current.parameter) & ~CUnitAction::kQuickSlotBit);
        CItem* item = unit->GetQuickItem(slot);
        if (item && item->GetPrototypeKind() == kQuickKindTrap) {
            // The extra reference keeps the item alive between its removal from the slot and its
            // placing in the world.
            item->AddRef();
            unit->RemoveQuickItem(slot);
            if (world) world->PlaceTrap(*item, *unit);
            item->Release();
        }
        break;
    }
    default: return;
    }
    m_current.Clear();
    m_current.kind = CUnitAction::kNone;
    QueueStand();
}

int32_t CUnitServer::EstimateTime(const CUnitAction& action, const CUnitPath& order) {
    // An order that follows no path costs no time.
    if (order.kind != CUnitPath::kFollowPath) return 0;
    CUnit* unit = GetUnitOwner();
    if (!unit) return 0;
    // The walk is played on a controller of its own, so the estimate does not disturb the unit's
    // real movement.
    CMoveController controller;
    float move = 0.0f;
    float turn = 0.0f;
    unit->GetMoveSpeeds(move, turn);
    controller.SetSpeeds(move, turn);
    controller.Start(order);
    const CVector goal = action.target ? AimPoint(action.target) : action.point;
    const float reach = GetActionRange(action);
    CVector sight;
    float free2 = 0.0f;
    const bool hasSight = GetSightTarget(action, goal, sight, free2);
    CAIMap* map = GetAIMap();
    CVector last(1e30f, 1e30f, 0.0f);
    // The path is sampled every 5 ticks, so the result is a multiple of 5. It is the first sample
    // in reach and in sight, or the cap of 100000.
    for (int32_t t = 0; t < 100000; t += 5) {
        SMotion motion;
        motion.position = CVector(2.0f * unit->Position().x, 2.0f * unit->Position().y, 0.0f);
        controller.Evaluate(nullptr, order, static_cast<float>(order.startTick + t), motion);
        const CVector at(0.5f * motion.position.x, 0.5f * motion.position.y, 0.0f);
        // Two equal samples mean that the walk has come to rest, so its end counts as the result
        // even if the goal is out of reach. The huge first value of last keeps the first sample
        // from matching.
        if (at.x == last.x && at.y == last.y) return t;
        last = at;
        if (PlaneDistanceSquared(at, goal) > reach * reach) continue;
        if (!hasSight || !map || PlaneDistanceSquared(at, sight) < free2) return t;
        const CVector eye(at.x, at.y, unit->GetGroundHeightAt(at.x, at.y) + unit->GetEyeHeight());
        if (map->GetLineOfSight(eye, sight) >= 0.1f) return t;
    }
    return 100000;
}
