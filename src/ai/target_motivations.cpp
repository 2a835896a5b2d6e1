// The target motivations: look into a danger (Suspection), fight the enemies
// in sight or the one who hurt the unit (Aggression), turn a dead ally into a
// danger point (CorpseWatcher), and flee, hide or keep a ranged fighter out
// of melee (Fear).
#include <algorithm>
#include <cmath>

#include "ai/ai_map.h"
#include "ai/ai_parameters.h"
#include "ai/motivations.h"
#include "core/random.h"
#include "core/stream.h"

using motivation_io::Hold;
using motivation_io::ReadObject;
using motivation_io::ReadVector;
using motivation_io::WriteObject;
using motivation_io::WriteVector;

namespace {

// The power returned when a motivation has nothing to act on; it lies far below the fixed powers
// used here.
constexpr int32_t kNoPower = -1000;

float PlanarSquared(const CVector& a, const CVector& b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// A float keeps 24 significant bits, so a draw just under the divisor would round up and give
// exactly 1.
float Random01() { return static_cast<float>(GetRandom().Next()) / 4294967296.0f; }

// Scaled to the length; unchanged when its length is 0.
CVector ScaledTo(const CVector& v, float length) {
    const float l = v.Length();
    return l > 0.0f ? v * (length / l) : v;
}

bool IsMoving(IUnitAIOwner& unit) {
    return unit.GetActionKind(false) == IUnitAIOwner::kMove || unit.GetActionKind(true) == IUnitAIOwner::kMove;
}

// A unit without a map counts as standing on a spot that is not costly.
bool IsCostlyAt(IUnitAIOwner& unit, const CVector& point) {
    CAIMap* map = unit.GetAIMap();
    return map && map->HasCostlySpanAt(point);
}

// The danger is kept flat, with height 0, so callers that compare full lengths against it also
// count the unit's own height.
CVector DangerPoint(CUnitAI& ai) {
    return CVector(ai.Perception().GetDangerX(), ai.Perception().GetDangerY(), 0.0f);
}

// The danger a hostile attacker brings: it is where the trouble is.
void NoteAttacker(CUnitAI& ai) {
    // The owner is dereferenced unchecked; callers must have tested it first.
    IUnitAIOwner& unit = *ai.GetOwner();
    CGameObject* attacker = ai.GetAttacker();
    if (attacker && !ai.IsAttackerAllied())
        ai.Perception().NoteDangerPoint(unit.PositionOf(attacker), 1000, -2);
}

// Rebuilt by every Aggression's power; the power of every Aggression is asked
// every step, so one list serves them all (main thread only).
std::vector<ISenseUnit*>& EnemyList() {
    // Each Aggression that asks for enemies reuses this vector, so its contents hold only until
    // the next one does.
    static std::vector<ISenseUnit*> list;
    return list;
}

CUnitPath& ScratchPath() {
    // Shared by the retreat test and the flight of Fear. Each use must Reset it first and read the
    // result before another search starts.
    static CUnitPath path;
    return path;
}

}  // namespace

// ------------------------------------------------------------------ suspection

CCloneable* CMotivationSuspection::Clone() const {
    auto* copy = new CMotivationSuspection();
    copy->point = point;
    copy->level = level;
    return copy;
}

int32_t CMotivationSuspection::GetPower(CUnitAI& ai) {
    if (!ai.GetOwner()) return kNoPower;
    NoteAttacker(ai);
    const CUnitPerception& p = ai.Perception();
    // A moved danger point is adopted with its full level, while an unchanged one can only lower
    // the level. With level 400 and a danger of 600, the same point keeps 400 but a new point
    // gives 600. The exact comparison works because point was copied from these same values.
    if (p.GetDangerX() != point.x || p.GetDangerY() != point.y) {
        point = DangerPoint(ai);
        level = p.GetDangerLevel();
        return level;
    }
    level = std::min(level, p.GetDangerLevel());
    return level;
}

void CMotivationSuspection::Enter(CUnitAI& ai) {
    IUnitAIOwner* unit = ai.GetOwner();
    if (!unit) return;
    unit->SetCombatPosture(true);
    CLookPlan plan;
    plan.point = point;
    ai.PlanLookAround(plan, CVector(), -1.0f, false);
    ai.OrderLookSequence(plan);
    unit->RequestAlert(5);
}

void CMotivationSuspection::Act(CUnitAI& ai) {
    IUnitAIOwner* unit = ai.GetOwner();
    if (!unit) return;
    // A squared distance of 0.2 means the current order already leads to within about 0.45 units
    // of the point, so it is left to run. The level drops only once the unit is within 5 units.
    if (ai.GetOrderMode() != CUnitAI::kNoOrder && PlanarSquared(ai.GetOrderPoint(), point) < 0.2f) {
        // Looking around at the point itself: the suspicion wears off.
        if ((unit->GetPosition() - point).LengthSquared() < 25.0f) level -= 5;
        return;
    }
    CVector destination = point;
    // An idle unit looks around at a random place near the point, and a failed action costs it ten
    // times the usual loss. A unit whose order leads elsewhere is sent to the point itself.
    if (ai.GetOrderMode() == CUnitAI::kNoOrder) {
        if (unit->HasActionFailed()) level -= 50;
        if (!ai.PickWanderPoint(point, 5.0f, destination)) {
            level -= 5;
            return;
        }
    }
    CLookPlan plan;
    plan.point = destination;
    ai.PlanLookAround(plan, CVector(), -1.0f, false);
    ai.OrderLookSequence(plan);
    // A new look sequence takes the level from perception again, undoing the losses counted so
    // far, so the decline must come from steps that order nothing new.
    level = ai.Perception().GetDangerLevel();
}

void CMotivationSuspection::Leave(CUnitAI& ai) {
    if (IUnitAIOwner* unit = ai.GetOwner()) {
        unit->SetCombatPosture(false);
        unit->RequestAlert(3);
    }
}

bool CMotivationSuspection::Read(CStream& s, const MotivationResolver& objects) {
    (void)objects;
    point = ReadVector(s);
    level = s.ReadInt32();
    return s.IsGood();
}

void CMotivationSuspection::Write(CStream& s) const {
    WriteVector(s, point);
    s.WriteInt32(level);
}

// ------------------------------------------------------------------ aggression

CMotivationAggression::~CMotivationAggression() { Hold(target, nullptr); }

CCloneable* CMotivationAggression::Clone() const {
    auto* copy = new CMotivationAggression(revenge != 0);
    Hold(copy->target, target);
    copy->choice = choice;
    return copy;
}

int32_t CMotivationAggression::GetPower(CUnitAI& ai) {
    // Cleared before the early returns, so Act finds no target unless this call chose one. Act
    // relies on GetPower having run first.
    choice.target = nullptr;
    IUnitAIOwner* unit = ai.GetOwner();
    ISenseUnit* self = unit ? unit->GetSenseSelf() : nullptr;
    if (!self) return kNoPower;
    // Without revenge the target is chosen afresh from the enemies in sight at each call. With
    // revenge a single target is kept across calls until it dies, is removed or the motivation is
    // left.
    if (revenge == 0) {
        if (!ai.IsEnemySeen()) return kNoPower;
        std::vector<ISenseUnit*>& enemies = EnemyList();
        ai.Perception().GetSeenEnemies(*self, enemies);
        ai.AttackOptions().ChooseTarget(ai, choice, enemies, unit->GetPosition(), false, false);
        Hold(target, choice.target ? unit->ObjectOf(choice.target) : nullptr);
        return target ? 10000 : kNoPower;
    }
    // A dead target ends this call without power; a new attacker can be taken up at the next one.
    if (target && unit->IsObjectDead(target)) {
        Hold(target, nullptr);
        return kNoPower;
    }
    if (!target) {
        // The grudge: whoever hurt the unit, unless it is a friend or ignored.
        CGameObject* attacker = ai.GetAttacker();
        // An attacker without a sense unit passes the ignore test and is held, but the lookup
        // below then finds nothing to fight and releases it in the same call.
        ISenseUnit* sense = attacker ? unit->SenseOf(attacker) : nullptr;
        if (attacker && !ai.IsAttackerAllied() && attacker != unit->GetUnitObject() &&
            !(sense && ai.Perception().IsIgnored(*sense)))
            Hold(target, attacker);
    }
    if (!target) return kNoPower;
    ISenseUnit* sense = unit->SenseOf(target);
    if (sense && !unit->IsObjectDead(target)) {
        // An unknown target gives no power yet stays held, so the grudge resumes when the unit
        // knows of it again.
        if (!ai.Perception().IsKnown(*self, *sense)) return kNoPower;
        // Slot -1 stands for a plain attack; Act takes other slots as something to cast.
        choice = {-1, sense};
        return 10000;
    }
    Hold(target, nullptr);
    return kNoPower;
}

void CMotivationAggression::Enter(CUnitAI& ai) {
    IUnitAIOwner* unit = ai.GetOwner();
    if (!unit) return;
    unit->SetCombatPosture(true);
    ai.ClearOrder();
    unit->RequestAlert(6);
}

void CMotivationAggression::Act(CUnitAI& ai) {
    IUnitAIOwner* unit = ai.GetOwner();
    if (!unit) return;
    // About one step in 1001 repeats an alert during the fight.
    if (GetRandom().Next() % 1001u == 1u) unit->RequestAlert(2);
    if (!choice.target) return;
    ai.CallForHelp(choice.target->GetSensePosition());
    // Repeating the order for a choice already being carried out would restart it at every step.
    if (ai.AttackOptions().IsCurrentChoice(ai, choice)) return;
    CGameObject* object = unit->ObjectOf(choice.target);
    if (choice.slot == -1) {
        ai.OrderAttack(object);
        return;
    }
    // Scrolls leave the order mode as it was. For both kinds the object and the slot are recorded
    // before the cast, the slot in the order clock.
    if (!unit->IsScroll(choice.slot)) ai.SetOrderMode(CUnitAI::kCastOrder);
    ai.SetOrderObject(object);
    ai.SetOrderClock(choice.slot);
    unit->Cast(choice.slot, object, 0);
}

void CMotivationAggression::Leave(CUnitAI& ai) {
    IUnitAIOwner* unit = ai.GetOwner();
    if (!unit) return;
    // The fight is over: nothing left to be suspicious of.
    if (!target || unit->IsObjectDead(target)) ai.Perception().CalmDanger();
    // Released only after the test above: with target already null, the danger would be calmed on
    // each leave, even with the enemy still alive.
    Hold(target, nullptr);
    unit->SetCombatPosture(false);
    unit->RequestAlert(4);
}

void CMotivationAggression::OnObjectRemoved(CGameObject* object) {
    if (target == object) Hold(target, nullptr);
}

// The choice is not stored, since the next GetPower builds it again from the target.
bool CMotivationAggression::Read(CStream& s, const MotivationResolver& objects) {
    ReadObject(s, objects, target);
    revenge = s.ReadUInt8();
    return s.IsGood();
}

void CMotivationAggression::Write(CStream& s) const {
    WriteObject(s, target);
    s.WriteUInt8(revenge);
}

// ------------------------------------------------------------------ corpse watcher

int32_t CMotivationCorpseWatcher::GetPower(CUnitAI& ai) {
    // One corpse a step; the unit AI drops the rest of the queue.
    CUnitPerception& p = ai.Perception();
    if (!p.AllyCorpses().empty()) {
        // The corpse is popped before it is checked, so a reference that no longer resolves is
        // used up without noting a danger.
        CSenseRef corpse = p.PopAllyCorpse();
        if (corpse.Get())
            p.NoteDangerPoint(corpse->GetSensePosition(), CUnitPerception::kDeadAllyLevel,
                              CUnitPerception::kDeadAllyChange);
    }
    return kNoPower;
}

// ------------------------------------------------------------------ fear

CCloneable* CMotivationFear::Clone() const {
    auto* copy = new CMotivationFear(coward != 0);
    copy->fearRadius = fearRadius;
    copy->fleeDistance = fleeDistance;
    copy->shelter = shelter;
    copy->retreatX = retreatX;
    copy->retreatY = retreatY;
    copy->retreatFlag = retreatFlag;
    return copy;
}

// Decides whether a ranged fighter should step back from the nearest enemy. On success it leaves
// the spot in retreatX and retreatY with retreatFlag set, which Act uses for its next flight.
bool CMotivationFear::TryRangedRetreat(CUnitAI& ai) {
    IUnitAIOwner& unit = *ai.GetOwner();
    ISenseUnit* self = unit.GetSenseSelf();
    ISenseUnit* enemy = self ? ai.Perception().GetNearestEnemy(*self) : nullptr;
    SSpellOptionInfo spell;
    if (!enemy || !unit.HasRangedAttack() || unit.GetMovementClass() >= 6 || unit.GetSpellInfo(0, spell) ||
        unit.IsBadlyWounded())
        return false;
    const float m = ai.GetCurrentKind() == kAggression ? g_AIParameters.rangedRunDist
                                                       : g_AIParameters.rangedAttackDist;
    const CVector here = unit.GetPosition();
    const CVector there = enemy->GetSensePosition();
    if (!(m * m > PlanarSquared(there, here))) return false;
    // A unit already under way keeps the high power without a new search, so the retreat is not
    // dropped halfway.
    if (IsMoving(unit)) return true;
    // The spot lies 5 units directly away from the enemy, shifted by up to 3 on each axis. With
    // the unit at x 10 and the enemy at x 13 on the same row and height, p.x falls between 2 and
    // 8.
    const CVector v = ScaledTo(there - here, 5.0f);
    const float rx = Random01() * 6.0f - 3.0f;
    const float ry = Random01() * 6.0f - 3.0f;
    const CVector p(here.x - v.x + rx, here.y - v.y + ry, here.z - v.z);
    const float d = (p - here).Length();
    CAIMap* map = unit.GetAIMap();
    IAIMapObject* mapSelf = unit.GetMapObject();
    if (!map || !mapSelf) return false;
    CUnitPath& path = ScratchPath();
    path.Reset();
    // For a spot 5 units away the search limit is 25 and a path cost above 50000 is refused, which
    // rules out long detours and costly ground.
    if (!CUnitAI::FindPath(*map, *mapSelf, p, path, 3.0f * d + 10.0f, 3.0f) ||
        static_cast<float>(path.pathCost) > 10000.0f * d)
        return false;
    // Path targets are in half units, hence the division. The attack is tested from where the path
    // really ends, which must also lie within 1 unit of the wanted spot.
    const CVector t(path.targetX / 2.0f, path.targetY / 2.0f, 0.0f);
    if (!unit.CanPerformFrom(IUnitAIOwner::kAttack, IUnitAIOwner::kAnyPart, unit.ObjectOf(enemy), t)) return false;
    if (!((p - t).LengthSquared() < 1.0f)) return false;
    retreatX = p.x;
    retreatY = p.y;
    retreatFlag = 1.0f;
    return true;
}

int32_t CMotivationFear::GetPower(CUnitAI& ai) {
    // Pulls the flee distance towards 3 at each call, for instance 12, then 9, then 7. This works
    // against the doubling in Act, so only flights in quick succession reach far.
    fleeDistance = (2.0f * fleeDistance + 3.0f) / 3.0f;
    IUnitAIOwner* owner = ai.GetOwner();
    if (!owner) return kNoPower;
    IUnitAIOwner& unit = *owner;
    const CVector here = unit.GetPosition();
    if (CGameObject* attacker = ai.GetAttacker()) {
        const CVector at = unit.PositionOf(attacker);
        ai.Perception().NoteDangerPoint(at, 1000, -2);
        // An attacker 20 units away raises the radius to at least 30, so the unit counts as too
        // close to whoever just hurt it.
        fearRadius = std::max(fearRadius, 1.5f * (here - at).Length());
    }
    // The order of these tests ranks the fears. A ranged retreat at 15000 exceeds the 10000 of
    // Aggression, whereas merely seeing an enemy, at 3000, stays below it.
    if (TryRangedRetreat(ai)) return 15000;
    if (ai.IsEnemySeen()) return 3000;
    if (IsCostlyAt(unit, here) && !unit.IsAirborne()) {
        // The costly spot itself is remembered. After the unit has left it, the next test keeps up
        // the same power for as long as that spot stays costly.
        shelter = here;
        return 350;
    }
    if (HasShelter() && IsCostlyAt(unit, shelter)) return 350;
    if (coward) {
        // A coward fears every unit of any player that comes near.
        ISenseUnit* nearest = nullptr;
        float best = 0.0f;
        for (const CSenseRef& r : ai.Perception().Seen()) {
            if (!r.Get() || !r->BelongsToPlayer()) continue;
            const float d = PlanarSquared(r->GetSensePosition(), here);
            if (!nearest || d < best) {
                nearest = r.Get();
                best = d;
            }
        }
        if (nearest && best < fearRadius * fearRadius)
            ai.Perception().NoteDangerPoint(nearest->GetSensePosition(), 1000, -2);
    }
    // Reached only when neither the unit's place nor the remembered one is costly, so the memory
    // is dropped; kNoHome in x marks that there is none.
    shelter = CVector(CUnitAI::kNoHome, 0.0f, 0.0f);
    const int32_t level = ai.Perception().GetDangerLevel();
    // Fear already in control goes on at any distance, while a new fear needs the danger inside
    // the radius. This keeps the unit from switching back and forth at the edge. A level of 600
    // gives power 100.
    if (level > 50 &&
        (ai.GetCurrentMotivation() == this || fearRadius * fearRadius > (here - DangerPoint(ai)).LengthSquared()))
        return level / 6;
    // With nothing to fear the radius drifts towards 10, for instance from 41 to 40 in one call.
    fearRadius = (30.0f * fearRadius + 10.0f) / 31.0f;
    return kNoPower;
}

void CMotivationFear::Enter(CUnitAI& ai) {
    if (IUnitAIOwner* unit = ai.GetOwner()) unit->SetCombatPosture(true);
    ai.ClearOrder();
}

void CMotivationFear::Leave(CUnitAI& ai) {
    if (IUnitAIOwner* unit = ai.GetOwner()) unit->SetCombatPosture(false);
}

void CMotivationFear::Act(CUnitAI& ai) {
    IUnitAIOwner* owner = ai.GetOwner();
    if (!owner) return;
    IUnitAIOwner& unit = *owner;
    const CVector here = unit.GetPosition();
    // Read before CalmDanger may run below, so the flight and the final look still have a point to
    // turn away from or towards.
    CVector danger = DangerPoint(ai);
    if (ai.IsEnemySeen()) {
        ISenseUnit* self = unit.GetSenseSelf();
        if (ISenseUnit* enemy = self ? ai.Perception().GetNearestEnemy(*self) : nullptr) {
            danger = enemy->GetSensePosition();
            ai.CallForHelp(danger);
        }
    } else if (IsCostlyAt(unit, here)) {
        danger = here;
    } else if (HasShelter() && IsCostlyAt(unit, shelter)) {
        danger = shelter;
    } else if (!(coward && ai.Perception().GetDangerLevel() > 500)) {
        ai.Perception().CalmDanger();
    }

    if (fearRadius * fearRadius > (here - danger).LengthSquared() && !IsMoving(unit)) {
        CVector destination;
        // The spot checked by TryRangedRetreat is used once; clearing the flag sends later flights
        // back to a random place.
        if (retreatFlag != 0.0f) {
            destination = CVector(retreatX, retreatY, 1.0f);
            retreatFlag = 0.0f;
        } else {
            // The scatter is capped by the fear: a distance of 12 with radius 4 becomes 10.
            // Storing the cap keeps repeated doubling from growing without limit.
            const float f = std::min(fleeDistance, 2.5f * fearRadius);
            fleeDistance = f;
            const CVector w = ScaledTo(danger - here, 5.0f);
            const float rx = Random01() * 2.0f * f - f;
            const float ry = Random01() * 2.0f * f - f;
            destination = CVector(here.x - w.x + rx, here.y - w.y + ry, here.z - w.z);
        }
        CAIMap* map = unit.GetAIMap();
        IAIMapObject* mapSelf = unit.GetMapObject();
        CUnitPath& path = ScratchPath();
        path.Reset();
        // The search only proves that a way exists; MoveTo receives the destination, not the path.
        if (map && mapSelf &&
            CUnitAI::FindPath(*map, *mapSelf, destination, path, 3.0f * (destination - here).Length() + 10.0f,
                              3.0f)) {
            ai.SetOrderMode(CUnitAI::kMoveOrder);
            unit.MoveTo(destination, 0, 0, CUnitAI::kNoPathLimit);
        }
        // The next flight reaches farther, found or not.
        fleeDistance *= 2.0f;
    }

    if (ai.GetOrderMode() == CUnitAI::kNoOrder) {
        // A frightened unit still casts its helping spells.
        CAttackChoice choice;
        ai.AttackOptions().ChooseTarget(ai, choice, {}, here, true, true);
        if (choice.target) ai.AttackOptions().ApplyChoice(ai, choice);
    }
    // Still without an order, the unit looks around where it stands, starting from a vector of
    // length 0.5 towards the danger. A danger at its own position gives a zero vector instead of a
    // division by zero.
    if (ai.GetOrderMode() == CUnitAI::kNoOrder) {
        CLookPlan plan;
        plan.point = here;
        const CVector toward = danger - here;
        const float length = toward.Length();
        const CVector base = length > 0.0f ? toward * (1.0f / (2.0f * length)) : CVector();
        ai.PlanLookAround(plan, base, -1.0f, false);
        ai.OrderLookSequence(plan);
    }
}

bool CMotivationFear::Read(CStream& s, const MotivationResolver& objects) {
    (void)objects;
    fearRadius = s.ReadFloat();
    fleeDistance = s.ReadFloat();
    shelter = ReadVector(s);
    // Streams older than these versions lack the fields, so the values from construction stay.
    if (s.GetVersion() >= kCowardVersion) coward = s.ReadUInt8();
    if (s.GetVersion() >= kRetreatVersion) {
        retreatX = s.ReadFloat();
        retreatY = s.ReadFloat();
        retreatFlag = s.ReadFloat();
    }
    return s.IsGood();
}

// Writes the newer fields unconditionally and in the order Read expects; a further field needs a
// version test of its own there.
void CMotivationFear::Write(CStream& s) const {
    s.WriteFloat(fearRadius);
    s.WriteFloat(fleeDistance);
    WriteVector(s, shelter);
    s.WriteUInt8(coward);
    s.WriteFloat(retreatX);
    s.WriteFloat(retreatY);
    s.WriteFloat(retreatFlag);
}
