// The Player motivation: a human player's commands reach a unit through it,
// and between commands it keeps the unit with its leader, holds a group move
// together and lets the unit fight on its own. Tamed is the same motivation
// with a power that beats every other, for a creature a player has tamed.
#include <algorithm>
#include <cmath>

#include "ai/ai_map.h"
#include "ai/ai_parameters.h"
#include "ai/motivations.h"
#include "core/stream.h"

using motivation_io::Hold;
using motivation_io::ReadObject;
using motivation_io::ReadVector;
using motivation_io::WriteObject;
using motivation_io::WriteVector;

namespace {

// During a group move destination.z carries one of these two values instead of a height. It is
// stored with the destination, so a loaded group move knows whether it was walking or waiting.
constexpr float kWalking = 1.0f;
constexpr float kWaiting = 0.0f;
// The move that takes up a path planned earlier.
constexpr float kPlannedPathMarker = -1313.0f;

// Compares without a root and ignores height; limits set against it must be squared, as 0.01 is
// for a distance of 0.1.
float PlanarSquared(const CVector& a, const CVector& b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    return dx * dx + dy * dy;
}

bool Contains(const std::vector<CGameObject*>& list, const CGameObject* object) {
    return std::find(list.begin(), list.end(), object) != list.end();
}

// Scratch lists and path of the player acts (main thread only).
std::vector<ISenseUnit*>& CandidateList() {
    // Shared by every unit and kept between calls to reuse its memory; the contents hold only
    // until the next unit fills it.
    static std::vector<ISenseUnit*> list;
    return list;
}

std::vector<CGameObject*>& GroupList() {
    static std::vector<CGameObject*> list;
    return list;
}

CUnitPath& ScratchPath() {
    static CUnitPath path;
    return path;
}

// The unit an object's unit AI follows: its Player motivation's follow
// target, else the order object of a follow order.
CGameObject* LeaderOf(IUnitAIOwner& unit, CGameObject* object) {
    CUnitAI* ai = unit.UnitAIOf(object);
    return ai ? ai->GetLeader() : nullptr;
}

}  // namespace

CMotivationPlayer::~CMotivationPlayer() {
    Hold(attackHint, nullptr);
    Hold(followTarget, nullptr);
}

// Both pointers go through Hold because the copy's destructor lets go of them on its own.
void CMotivationPlayer::CopyTo(CMotivationPlayer& copy) const {
    Hold(copy.attackHint, attackHint);
    Hold(copy.followTarget, followTarget);
    copy.destination = destination;
    copy.moveState = moveState;
    copy.run = run;
}

CCloneable* CMotivationPlayer::Clone() const {
    auto* copy = new CMotivationPlayer();
    CopyTo(*copy);
    return copy;
}

// Needs its own override: the inherited one would create a plain Player motivation, and the copy
// would lose its kind and the power that rests on it.
CCloneable* CMotivationTamed::Clone() const {
    auto* copy = new CMotivationTamed();
    CopyTo(*copy);
    return copy;
}

int32_t CMotivationPlayer::GetPower(CUnitAI& ai) {
    (void)ai;
    return GetKind() == kTamed ? 100000000 : 10;
}

void CMotivationPlayer::OnObjectRemoved(CGameObject* object) {
    // Both are tested, since one object can be the attack hint and the follow target at once.
    if (attackHint == object) Hold(attackHint, nullptr);
    if (followTarget == object) Hold(followTarget, nullptr);
}

// ------------------------------------------------------------------ act

void CMotivationPlayer::Act(CUnitAI& ai) {
    IUnitAIOwner* owner = ai.GetOwner();
    if (!owner) return;
    IUnitAIOwner& unit = *owner;
    const bool inBattle = unit.IsInBattle();
    // Mode 1 is the one in which AutoAttack fights back; in the other modes the player is told of
    // the hit instead.
    if (ai.GetAttacker() && unit.GetBehaviourMode() != 1) unit.NotifyPlayer(kNoticeHit);

    switch (moveState) {
        case kMove:
            // The move counts as finished once its order is gone. Until then the unit neither
            // follows nor looks for enemies.
            if (ai.GetOrderMode() != CUnitAI::kNoOrder) return;
            moveState = kNoMove;
            ai.ClearOrder();
            return;
        case kGroupMove:
            if (destination.z != kWalking) {
                // Waiting for the followers to close up.
                if (inBattle || FollowersKeepUp(ai, false)) {
                    // Changed before the move starts, so the next call takes the walking branch.
                    // The marker goes into the vector passed to MoveTo only, and destination keeps
                    // its flag.
                    destination.z = kWalking;
                    ai.SetOrderMode(CUnitAI::kMoveOrder);
                    unit.MoveTo(CVector(destination.x, destination.y, kPlannedPathMarker), 0, 0,
                                CUnitAI::kNoPathLimit);
                }
            } else if (ai.GetOrderMode() == CUnitAI::kNoOrder) {
                moveState = kNoMove;
                ai.ClearOrder();
            } else if (!inBattle && !FollowersKeepUp(ai, true)) {
                unit.NotifyPlayer(kNoticeWaiting);
                destination.z = kWaiting;
                ai.ClearOrder();
            }
            // A group move that ended in this call looks for no enemy until the next one.
            if (moveState == kGroupMove) AutoAttack(ai);
            return;
        case kNoMove: break;
        default:
            // The state may come unchecked from a stored game, so an unknown value falls back to
            // standing without an order.
            moveState = kNoMove;
            ai.ClearOrder();
            return;
    }

    const int32_t mode = ai.GetOrderMode();
    // May change the order mode, which is why the mode is fetched afresh below.
    if (!followTarget && mode == CUnitAI::kFollowOrder) ai.ClearOrder();
    // An attack order without a hint is one the unit chose itself and may be reconsidered on each
    // call; an attack with a hint came from the player and runs on.
    const bool ownAttack = ai.GetOrderMode() == CUnitAI::kAttackOrder && !attackHint;
    if (!ownAttack) {
        const int32_t now = ai.GetOrderMode();
        // Other orders run to their end. Following is the exception, so a follower can still find
        // enemies on the way.
        if (now != CUnitAI::kNoOrder && !(now == CUnitAI::kFollowOrder && followTarget)) return;
        if (followTarget) {
            if (!inBattle) ai.OrderFollow(followTarget);
            // The unit keeps to its walking leader and picks no fights.
            CMotivationPlayer* leader = PlayerMotivationOf(unit.UnitAIOf(followTarget));
            if (leader && leader->moveState == kMove) return;
        }
    }
    AutoAttack(ai);
}

void CMotivationPlayer::AutoAttack(CUnitAI& ai) {
    IUnitAIOwner& unit = *ai.GetOwner();
    if (unit.GetBehaviourMode() != 1) return;
    ISenseUnit* self = unit.GetSenseSelf();
    if (!self) return;

    // The player's target comes before any the unit would choose. The hint is kept on success,
    // which marks the order as the player's; when it cannot be reached, the unit looks for another
    // target and the hint stays until one is chosen.
    if (attackHint && !unit.IsObjectDead(attackHint)) {
        ISenseUnit* hint = unit.SenseOf(attackHint);
        if (hint && ai.AttackOptions().CanReach(ai, {-1, hint}, true)) {
            ai.OrderAttack(attackHint);
            return;
        }
    }

    std::vector<ISenseUnit*>& list = CandidateList();
    if (moveState == kGroupMove) {
        ai.Perception().GetEnemiesNear(*self, list, destination, g_AIParameters.swarmRadius);
    } else {
        destination = CVector();
        ai.Perception().GetEnemiesNear(*self, list, destination, -1.0f);
    }
    // Only those that can notice the unit are a danger to it.
    const CVector here = unit.GetPosition();
    // The larger of the two ranges counts, with a tenth to spare: a life sense of 10 and a sight
    // of 20 at factor 0.4 give 10, so an enemy farther than 11 is dropped.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](ISenseUnit* c) {
                                  const SSenseValues v = c->GetSenseValues();
                                  const float r = std::max(v.senseLifeRange, v.sightRange * v.sightFactor);
                                  return std::sqrt(PlanarSquared(c->GetSensePosition(), here)) > 1.1f * r;
                              }),
               list.end());
    // Comes after the range filter, so targets of the party are kept even when they could not
    // notice this unit.
    AddPartyTargets(ai, list);

    CAttackChoice choice;
    unit.SetLimitedPath(true);
    ai.AttackOptions().ChooseTarget(ai, choice, list, here, false, true);
    // Switched back before any return, so the limit covers this choice alone and not the moves
    // that follow.
    unit.SetLimitedPath(false);
    if (!choice.target) return;

    // Done only on the way into battle; a unit already fighting does not interrupt the others
    // again.
    if (!unit.IsInBattle()) {
        // The group stops to fight.
        std::vector<CGameObject*>& group = GroupList();
        CollectGroup(ai, group);
        for (CGameObject* member : group) {
            if (member == unit.GetUnitObject()) continue;
            CUnitAI* other = unit.UnitAIOf(member);
            CMotivationPlayer* player = PlayerMotivationOf(other);
            if (!player) continue;
            const int32_t mode = other->GetOrderMode();
            // Members already attacking or casting keep their orders.
            if (mode == CUnitAI::kAttackOrder || mode == CUnitAI::kCastOrder) continue;
            player->moveState = kNoMove;
            other->ClearOrder();
        }
    }
    // A weapon attack whatever slot the choice names.
    if (!ai.AttackOptions().IsCurrentChoice(ai, choice)) ai.OrderAttack(unit.ObjectOf(choice.target));
    // Marks the attack as the unit's own, so the next call may switch to a better target.
    Hold(attackHint, nullptr);
}

void CMotivationPlayer::AddPartyTargets(CUnitAI& ai, std::vector<ISenseUnit*>& list) {
    IUnitAIOwner& unit = *ai.GetOwner();
    CAIMap* map = unit.GetAIMap();
    ISenseUnit* self = unit.GetSenseSelf();
    if (!map || !self) return;
    static std::vector<IAIMapObject*> found;
    map->GetObjectGrid().FindInRadius(unit.GetPosition(), found, g_AIParameters.playerCallForHelp);
    for (IAIMapObject* object : found) {
        ISenseUnit* other = object ? object->GetSenseUnit() : nullptr;
        // Helps only units of the same player, never itself.
        if (!other || other == self || other->GetPlayerObject() != self->GetPlayerObject()) continue;
        CUnitAI* otherAI = unit.UnitAIOf(unit.ObjectOf(other));
        if (!otherAI || otherAI->GetOrderMode() != CUnitAI::kAttackOrder) continue;
        ISenseUnit* target = unit.SenseOf(otherAI->GetOrderObject());
        // A fellow unit's order against one of the player's own units is not joined.
        if (!target || target->GetPlayerObject() == self->GetPlayerObject()) continue;
        if (std::find(list.begin(), list.end(), target) == list.end()) list.push_back(target);
    }
}

// Fills the list with the unit, the chain of leaders above it and then everyone who follows
// someone in the list, directly or not. A unit without a player forms a group of one.
void CMotivationPlayer::CollectGroup(CUnitAI& ai, std::vector<CGameObject*>& list) {
    IUnitAIOwner& unit = *ai.GetOwner();
    list.clear();
    CGameObject* self = unit.GetUnitObject();
    list.push_back(self);
    if (!unit.HasPlayer()) return;
    // Stops at a leader already listed, so a circle of followers ends the walk.
    for (CGameObject* leader = ai.GetLeader(); leader && !Contains(list, leader); leader = LeaderOf(unit, leader))
        list.push_back(leader);
    std::vector<CGameObject*> units;
    unit.GetPlayerUnits(units);
    // A follower may come before its leader in the player's units, so passes repeat until one adds
    // nothing. If C follows B, B follows this unit and C comes first, the first pass adds B and
    // the second adds C.
    for (bool added = true; added;) {
        added = false;
        for (CGameObject* member : units) {
            if (Contains(list, member) || !Contains(list, LeaderOf(unit, member))) continue;
            list.push_back(member);
            added = true;
        }
    }
}

bool CMotivationPlayer::FollowersKeepUp(CUnitAI& ai, bool wide) {
    IUnitAIOwner& unit = *ai.GetOwner();
    if (!unit.HasPlayer()) return true;
    // With a followMaxDist of 5 the wide limit is 11 and the narrow one 8. A walking group halts
    // beyond the wide limit and sets off again within the narrow one; the gap keeps it from
    // switching back and forth.
    const float limit = g_AIParameters.followMaxDist * (wide ? 2.0f : 1.4f) + 1.0f;
    CGameObject* self = unit.GetUnitObject();
    const CVector here = unit.GetPosition();
    std::vector<CGameObject*> units;
    unit.GetPlayerUnits(units);
    for (CGameObject* member : units) {
        CMotivationPlayer* player = PlayerMotivationOf(unit.UnitAIOf(member));
        // Only direct followers count; those farther down the chain are measured against their own
        // leader when it makes a group move.
        if (!player || player->followTarget != self) continue;
        if ((unit.PositionOf(member) - here).LengthSquared() > limit * limit) return false;
    }
    return true;
}

bool CMotivationPlayer::IsReachableFrom(CUnitAI& ai, const CVector& from, const CVector& to) {
    // A place less than 0.1 away is reported as unreachable, so a formation offset near zero
    // leaves the ordered point itself as the destination.
    if (PlanarSquared(from, to) < 0.01f) return false;
    IUnitAIOwner& unit = *ai.GetOwner();
    CAIMap* map = unit.GetAIMap();
    IAIMapObject* self = unit.GetMapObject();
    if (!map || !self) return false;
    // The search starts where the unit would stand.
    const CVector home = self->GetPosition();
    if (!map->GetObjectGrid().MoveObject(*self, from)) return false;
    CUnitPath& path = ScratchPath();
    path.Reset();
    // The path may be at most twice the straight distance: a place 3 away is given up when the way
    // round is longer than 6.
    const bool found = CUnitAI::FindPath(*map, *self, to, path, 2.0f * (to - from).Length(), 0.0f);
    // The unit was moved in the grid only for the search and must be put back whether or not a
    // path was found.
    map->GetObjectGrid().MoveObject(*self, home);
    return found;
}

// ------------------------------------------------------------------ commands

void CMotivationPlayer::StartMove(CUnitAI& ai, const CVector& point, uint8_t runFlag, const CVector& offset,
                                  int32_t state) {
    moveState = state;
    destination = point;
    // The unit keeps its place in the formation where that place can be reached.
    if (IsReachableFrom(ai, point, point + offset)) destination = point + offset;
    run = runFlag;
    // A move order ends following, except in battle, where the unit goes back to its leader after
    // the move.
    if (!ai.GetOwner()->IsInBattle()) Hold(followTarget, nullptr);
    Hold(attackHint, nullptr);
}

void CMotivationPlayer::OrderMove(CUnitAI& ai, const CVector& point, int32_t group, uint8_t runFlag,
                                  const CVector& offset) {
    if (!ai.GetOwner()) return;
    StartMove(ai, point, runFlag, offset, kMove);
    // Must be set with the move: Act takes kMove without an order for a finished move and would
    // clear it.
    ai.SetOrderMode(CUnitAI::kMoveOrder);
    ai.GetOwner()->MoveTo(destination, run, group, CUnitAI::kNoPathLimit);
}

void CMotivationPlayer::OrderGroupMove(CUnitAI& ai, const CVector& point, int32_t group, uint8_t runFlag,
                                       const CVector& offset) {
    IUnitAIOwner* unit = ai.GetOwner();
    if (!unit) return;
    StartMove(ai, point, runFlag, offset, kGroupMove);
    // The wide limit applies at the start, so slightly scattered followers do not delay the order;
    // once waiting, Act asks for the narrow one.
    if (unit->IsInBattle() || FollowersKeepUp(ai, true)) {
        destination.z = kWalking;
        ai.SetOrderMode(CUnitAI::kMoveOrder);
        unit->MoveTo(destination, run, group, CUnitAI::kNoPathLimit);
    } else {
        // Planned now, walked once the followers have closed up.
        destination.z = kWaiting;
        // Act later takes up this path with the marker move, so no second search is requested
        // there.
        unit->PlanPathTo(destination, group, 0, CUnitAI::kNoPathLimit);
    }
}

void CMotivationPlayer::OrderAttack(CUnitAI& ai, CGameObject* target, int32_t part, int32_t value) {
    IUnitAIOwner* unit = ai.GetOwner();
    // An invalid target, or the unit itself, changes nothing: the current move and hint remain.
    if (!unit || !target || target == unit->GetUnitObject()) return;
    moveState = kNoMove;
    // Set before the order is given, so Act sees it as the player's attack and does not replace
    // the target.
    Hold(attackHint, target);
    // A unit without a player attacks only what it knows; the hint stays.
    ai.OrderAttackPart(target, part, value);
}

void CMotivationPlayer::OrderUse(CUnitAI& ai, CGameObject* object, int32_t type, int32_t a, int32_t b) {
    moveState = kNoMove;
    ai.OrderUse(object, type, a, b);
}

void CMotivationPlayer::OrderCastAt(CUnitAI& ai, int32_t slot, CGameObject* object) {
    moveState = kNoMove;
    // The run flag of the last move order carries over to the walk into casting range.
    ai.OrderCastAt(slot, object, run);
}

void CMotivationPlayer::OrderCastAtPoint(CUnitAI& ai, int32_t slot, const CVector& point) {
    moveState = kNoMove;
    ai.OrderCastAtPoint(slot, point, run);
}

bool CMotivationPlayer::SetFollowTarget(CUnitAI& ai, CGameObject* object) {
    IUnitAIOwner* unit = ai.GetOwner();
    CGameObject* self = unit ? unit->GetUnitObject() : nullptr;
    // Following itself means following nobody. A null object has the same effect, but through the
    // end of the method, where a running move is cancelled as well.
    if (!unit || object == self) {
        Hold(followTarget, nullptr);
        return true;
    }
    if (object) {
        // Refused when the new leader already follows this unit, directly or
        // through others: a circle of followers would walk forever. The walk
        // is bounded by the units it has passed, so a circle elsewhere ends it.
        std::vector<CGameObject*> passed;
        // If A follows B and B follows C, asking C to follow A walks A, B, C and finds C itself.
        // The refusal also drops the target C had before.
        for (CGameObject* u = object; u && !Contains(passed, u);) {
            if (u == self) {
                Hold(followTarget, nullptr);
                return false;
            }
            passed.push_back(u);
            CMotivationPlayer* player = PlayerMotivationOf(unit->UnitAIOf(u));
            u = player ? player->followTarget : nullptr;
        }
    }
    // A running move would keep Act from following until it ended, so it is cancelled here.
    if (ai.GetOrderMode() == CUnitAI::kMoveOrder) {
        moveState = kNoMove;
        ai.ClearOrder();
    }
    Hold(followTarget, object);
    return true;
}

// ------------------------------------------------------------------ stored form

bool CMotivationPlayer::Read(CStream& s, const MotivationResolver& objects) {
    ReadObject(s, objects, attackHint);
    ReadObject(s, objects, followTarget);
    destination = ReadVector(s);
    moveState = s.ReadInt32();
    // The run flag is not stored, so a loaded unit walks until the next move order sets it.
    run = 0;
    const int32_t version = s.GetVersion();
    if (version >= kGroupFirstVersion && version <= kGroupLastVersion) {
        // A script group these saves carried; nothing uses it any more.
        const int32_t count = s.ReadInt32();
        // Bounded by the bytes left, at four per entry, so a damaged count cannot keep the loop
        // below running.
        if (!s.IsGood() || count < 0 || count > kMaxStoredGroup || static_cast<int64_t>(count) * 4 > s.GetRemaining())
            return false;
        // The entries are read and thrown away to bring the stream to whatever comes next.
        for (int32_t i = 0; i < count; ++i) s.ReadInt32();
    }
    return s.IsGood();
}

// The order must match Read. No group list is written, so the stream's version must lie outside
// the range for which Read expects one.
void CMotivationPlayer::Write(CStream& s) const {
    WriteObject(s, attackHint);
    WriteObject(s, followTarget);
    WriteVector(s, destination);
    s.WriteInt32(moveState);
}
