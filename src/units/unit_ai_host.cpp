// The unit AI wired into the unit's server part.
#include "units/unit_ai_host.h"

#include <algorithm>
#include <cstring>
#include <ostream>

#include "ai/ai_map.h"
#include "ai/ai_parameters.h"
#include "ai/motivations.h"
#include "core/stream.h"
#include "rpg/spell.h"
#include "world/game_state_vars.h"
#include "units/unit.h"
#include "rpg/unit_base_record.h"
#include "rpg/unit_database.h"
#include "units/unit_player.h"
#include "rpg/unit_rules.h"
#include "units/unit_server.h"
#include "units/unit_server_helpers.h"
#include "world/world.h"

using unit_server::AsUnit;

namespace {

// Null comes back for an object that is no unit and for a unit whose specific part is missing or
// is not a CUnitServer, so one test covers these cases.
CUnitServer* PartOfUnit(CGameObject* object) {
    CUnit* unit = AsUnit(object);
    return unit ? dynamic_cast<CUnitServer*>(unit->GetUnitSpecific()) : nullptr;
}

// A part may run another IUnitAI than this host; the cast then gives null, and callers treat such
// a unit as one without a CUnitAI.
CUnitAIHost* HostOf(CUnitServer* part) { return part ? dynamic_cast<CUnitAIHost*>(&part->GetAI()) : nullptr; }

}  // namespace

CUnitAI* GetUnitAI(CUnitServer& part) {
    CUnitAIHost* host = HostOf(&part);
    return host ? &host->AI() : nullptr;
}

CUnitAIHost::CUnitAIHost() : m_ai(std::make_unique<CUnitAI>()) {}

// Resets the AI while the host, which it knows as its owner, is still whole; the members are
// destroyed after this body.
CUnitAIHost::~CUnitAIHost() { m_ai->Reset(); }

CUnit* CUnitAIHost::Unit() const { return m_part ? m_part->GetUnitOwner() : nullptr; }

// ------------------------------------------------------------------ IUnitAI

void CUnitAIHost::Bind(CUnitServer& part) {
    // The part is set before the AI gets its owner, so that a call back through the owner already
    // finds the unit.
    m_part = &part;
    m_ai->SetOwner(this);
}

void CUnitAIHost::Reset() {
    m_ai->Reset();
    m_combatPosture = 0;
    m_ai->SetOwner(m_part ? this : nullptr);
}

void CUnitAIHost::Clear() { m_ai->ResetOnDeath(); }

void CUnitAIHost::Step() {
    if (Unit()) m_ai->Step();
}

CGameObject* CUnitAIHost::GetLeader() { return m_ai->GetLeader(); }

int32_t CUnitAIHost::GetOrderMode() const { return m_ai->GetOrderMode(); }

bool CUnitAIHost::Perceives(CUnit& other) {
    CUnitServer* part = PartOfUnit(&other);
    return part && CUnitPerception::Contains(m_ai->Perception().Seen(), part);
}

void CUnitAIHost::ForgetObject(CGameObject* object) { m_ai->OnObjectRemoved(object); }

void CUnitAIHost::ClearEnemies() {}

void CUnitAIHost::RefreshEquipmentView() { m_ai->AttackOptions().Build(*this); }

void CUnitAIHost::UpdateDetection(std::array<uint8_t, 20>& block) {
    float ratios[5] = {3.0f, 3.0f, 3.0f, 3.0f, 3.0f};
    if (m_part) m_ai->Perception().GetDetectionRatios(*m_part, GetAIMap(), ratios);
    // Ratio i goes to byte 4 * i, so ratio 2 fills bytes 8 to 11 and the five fill the 20 bytes
    // exactly; memcpy avoids writing floats through a byte array that may not be aligned for them.
    for (int i = 0; i < 5; ++i) std::memcpy(block.data() + 4 * i, &ratios[i], 4);
}

void CUnitAIHost::ForEachNeighbour(const std::function<void(CUnit&)>& visit) {
    // Candidates are visited whether seen or not; those that lead to no server part or no unit are
    // passed over.
    for (const CSenseRef& r : m_ai->Perception().Candidates()) {
        CUnitServer* part = CUnitServer::OfSense(r.Get());
        if (CUnit* unit = part ? part->GetUnitOwner() : nullptr) visit(*unit);
    }
}

void CUnitAIHost::OnAttacked(CUnit& attacker) { m_ai->OnAttacked(&attacker); }

void CUnitAIHost::SeeCorpse(CUnit& corpse) {
    CUnitServer* part = PartOfUnit(&corpse);
    if (part && m_part) m_ai->Perception().NoticeCorpse(*m_part, *part);
}

void CUnitAIHost::ForcePerceive(CUnit& other) {
    CUnitServer* part = PartOfUnit(&other);
    if (part && m_part) m_ai->Perception().ForceSee(*m_part, *part);
}

float CUnitAIHost::GetHelpRadius() const { return m_ai->GetCallForHelpRadius(); }

void CUnitAIHost::DropTamedMotivations() { m_ai->RemoveMotivations(CMotivation::kTamed); }

// A successful attempt raises the tame stage by at most one, from 0 up to 3, and returns true. A
// failed one returns false, may undo the earlier stages and provokes the unit.
bool CUnitAIHost::TryTame(CUnit& tamer, float power) {
    CUnit* unit = Unit();
    if (!unit || !m_part) return false;
    const int32_t tamerNumber = tamer.GetPlayerNumber();
    const int32_t stage = m_part->GetTameStage();
    // The power must exceed the resistance plus 10 per stage: with resistance 15 at stage 2 the
    // bar is 35, so power 35 fails and 36 succeeds.
    const float resistance = m_part->GetStats()->GetCraftSkill(2, unit);
    // Each stage is harder by 10; a unit of a player cannot be tamed.
    if (!unit->GetPlayer() && 10.0f * static_cast<float>(stage) + resistance < power) {
        // Both start from the present values, so a stage that cannot advance, such as 3, or 2 with
        // a tamer who has no player, is written back unchanged.
        int32_t next = stage;
        int32_t before = m_part->GetPlayerBeforeTaming();
        switch (stage) {
            // Bit n of the mask stands for player number n: tamer 3 turns 0x0F into 0x07. Numbers
            // outside 0 to 31 are skipped because the shift would be undefined, yet the stage
            // still advances.
            case 0:
                // The unit stops counting the tamer's side as enemies.
                if (tamerNumber >= 0 && tamerNumber <= 31)
                    unit->SetEnemyMask(static_cast<int32_t>(static_cast<uint32_t>(unit->GetEnemyMask()) &
                                                            ~(1u << tamerNumber)));
                next = 1;
                break;
            case 1:
                // Read before the next line overwrites it; later stages pass the stored number on.
                before = unit->GetPlayerNumber();
                unit->SetPlayerNumber(tamerNumber);
                next = 2;
                break;
            case 2:
                if (IUnitPlayer* player = tamer.GetPlayer()) {
                    // One tamed creature at a time: the player lets go of the others.
                    for (CUnit* other : player->GetUnits()) {
                        CUnitSpecific* specific = other->GetUnitSpecific();
                        if (specific && specific->GetTameStage() != 0) other->SetPlayer(nullptr);
                    }
                    unit->SetPlayerNumber(tamerNumber);
                    // Done after the loop above, which would otherwise let this unit go as well,
                    // as its own stage is already 2.
                    unit->SetPlayer(player);
                    m_ai->AddMotivation(new CMotivationTamed());
                    next = 3;
                }
                break;
            default: break;
        }
        // The tamer who just succeeded is recorded, even when another one did the earlier stages;
        // a later failure is compared with the recorded tamer.
        m_part->SetTameState(next, before, tamerNumber);
        m_ai->ClearOrder();
        m_part->Reset();
        return true;
    }
    // A failed attempt by the same player undoes the taming so far.
    if (stage != 0 && m_part->GetTamer() == tamerNumber) m_part->Untame();
    if (IUnitServerWorld* world = m_part->GetServerWorld()) world->Provoke(tamer, *unit);
    return false;
}

void CUnitAIHost::Write(CStream& stream) const { m_ai->Write(stream); }

bool CUnitAIHost::Read(CStream& stream) {
    // A refused record leaves the unit AI as it was; what older saves do not
    // carry keeps its value.
    auto read = std::make_unique<CUnitAI>();
    // The owner is in place before reading, so the new AI can reach its unit while it restores
    // itself.
    read->SetOwner(this);
    read->AttackOptions() = m_ai->AttackOptions();
    CWorld* world = Unit() ? Unit()->GetWorld() : nullptr;
    const auto objects = [world](int32_t key) -> CGameObject* { return world ? world->FindObject(key) : nullptr; };
    const auto units = [world](int32_t key) -> ISenseUnit* {
        CUnitServer* part = PartOfUnit(world ? world->FindObject(key) : nullptr);
        return part;
    };
    if (!read->Read(stream, objects, units)) {
        read->Reset();
        return false;
    }
    // The old AI ends here, and with it go pointers taken earlier through AI(), GetUnitAI or
    // GetPerception.
    m_ai->Reset();
    m_ai = std::move(read);
    return true;
}

CUnitPerception* CUnitAIHost::GetPerception() { return &m_ai->Perception(); }

bool CUnitAIHost::KeepsEyeOn(CUnit& observer) {
    return m_combatPosture && m_ai->GetOrderObject() == &observer;
}

bool CUnitAIHost::IsAggressionTarget(CUnit& observer) { return m_ai->GetAggressionTarget() == &observer; }

bool CUnitAIHost::AttacksOrCastsAt(CUnit& observer) {
    const int32_t mode = m_ai->GetOrderMode();
    return (mode == CUnitAI::kAttackOrder || mode == CUnitAI::kCastOrder) && m_ai->GetOrderObject() == &observer;
}

bool CUnitAIHost::HuntsAlliesOf(CUnit& observer) {
    CUnitServer* part = PartOfUnit(&observer);
    return part && m_ai->HuntsAlliesOf(*part);
}

// ------------------------------------------------------------------ IUnitAIOwner

CGameObject* CUnitAIHost::GetUnitObject() { return Unit(); }
ISenseUnit* CUnitAIHost::GetSenseSelf() { return Unit() ? m_part : nullptr; }
IAIMapObject* CUnitAIHost::GetMapObject() { return m_part ? &m_part->GetMapView() : nullptr; }
// Without a unit the queries from here on give neutral answers, such as -1, an empty name or a
// radius of 0.5, so the AI needs no null test.
int32_t CUnitAIHost::GetUnitId() const { return Unit() ? Unit()->GetKey() : -1; }
bool CUnitAIHost::HasPlayer() const { return Unit() && Unit()->HasPlayer(); }
bool CUnitAIHost::HasNameId() const { return Unit() && IsNameId(Unit()->GetKey()); }
std::string CUnitAIHost::GetModelName() const { return Unit() ? Unit()->GetModelName() : std::string(); }
CVector CUnitAIHost::GetPosition() const { return Unit() ? Unit()->Position() : CVector(); }
float CUnitAIHost::GetRadius() const { return Unit() ? Unit()->GetRadius() : 0.5f; }
int32_t CUnitAIHost::GetBodyState() const { return m_part ? m_part->GetBodyState() : 0; }
bool CUnitAIHost::IsAirborne() const { return Unit() && Unit()->IsAirborne(); }

bool CUnitAIHost::HasAllHitPoints() const {
    CUnitBaseRecord* record = Unit() ? Unit()->GetServerHitPointRecord() : nullptr;
    // A unit without a hit point record counts as unhurt.
    return !record || record->hitPoints >= record->maxHitPoints;
}

// A unit without a player gets 3 * 20 + 10 = 70 for a distance of 20. A player's unit with the
// limited path set gets 3 * 10 + 10 = 40, the most it can get that way, and without the flag it
// has no limit.
float CUnitAIHost::GetPathLimit(float distance) const {
    if (!HasPlayer()) return 3.0f * distance + 10.0f;
    // A player's unit that picks a fight on its own does not run far for it.
    return m_limitedPath ? 3.0f * std::min(distance, 10.0f) + 10.0f : CUnitServer::kNoLimit;
}

bool CUnitAIHost::HasRangedAttack() const { return m_part && m_part->IsRangedFighter(); }

int32_t CUnitAIHost::GetMovementClass() const { return Unit() ? Unit()->GetMovementClass() : 0; }

bool CUnitAIHost::IsBadlyWounded() const {
    if (!m_part) return false;
    const CUnitStats& stats = *m_part->GetStats();
    // Either sign is enough; a leg factor of exactly 0.6 already counts.
    return stats.GetMoveAbility(false) != 0 || stats.GetLegFactor() <= 0.6f;
}

// The player links carry no battle state yet: a player's units are never in
// battle.
bool CUnitAIHost::IsInBattle() { return false; }

int32_t CUnitAIHost::GetBehaviourMode() const { return Unit() ? Unit()->GetBehaviourMode() : 0; }

void CUnitAIHost::NotifyPlayer(int32_t notice) {
    if (m_part) m_part->NotifyPlayer(notice);
}

void CUnitAIHost::GetPlayerUnits(std::vector<CGameObject*>& out) {
    // Emptied first, so that a unit without a player yields an empty list and not the caller's old
    // content. The unit itself is not filtered out of its player's units.
    out.clear();
    IUnitPlayer* player = Unit() ? Unit()->GetPlayer() : nullptr;
    if (!player)
        return;
    for (CUnit* unit : player->GetUnits()) out.push_back(unit);
}

CUnitAI* CUnitAIHost::UnitAIOf(CGameObject* object) {
    CUnitAIHost* host = HostOf(PartOfUnit(object));
    return host ? &host->AI() : nullptr;
}

CAIMap* CUnitAIHost::GetAIMap() { return m_part ? m_part->GetAIMap() : nullptr; }
int32_t CUnitAIHost::Now() const { return m_part ? m_part->Now() : 0; }

void CUnitAIHost::InvokeAlarm(int32_t alarm, const CVector& position, bool forced) {
    if (IUnitServerWorld* world = m_part ? m_part->GetServerWorld() : nullptr)
        world->InvokeAlarm(alarm, position, forced);
}

void CUnitAIHost::ActivateUnit() {
    IUnitServerWorld* world = m_part ? m_part->GetServerWorld() : nullptr;
    if (world && Unit()) world->ActivateUnit(*Unit());
}

bool CUnitAIHost::GetAlarmPoint(int32_t alarm, CVector& out) {
    IUnitServerWorld* world = m_part ? m_part->GetServerWorld() : nullptr;
    return world && world->GetAlarmPoint(alarm, out);
}

void CUnitAIHost::RequestAlert(int32_t state) {
    if (m_part) m_part->GetAlert().Request(state);
}

// Lets a caller skip building the text for Trace when no log is set.
bool CUnitAIHost::IsTracing() const { return GetUnitAILog() != nullptr; }

void CUnitAIHost::Trace(const std::string& line) {
    if (std::ostream* log = GetUnitAILog()) *log << line << '\n';
}

void CUnitAIHost::MoveTo(const CVector& point, uint8_t run, int32_t group, float limit) {
    if (m_part) m_part->MoveTo(point, run, group, limit);
}

// Group and run stand in the opposite order to MoveTo; both are integers, so a swap would compile.
void CUnitAIHost::PlanPathTo(const CVector& point, int32_t group, uint8_t run, float limit) {
    if (m_part) m_part->PlanPathTo(point, group, run, limit);
}

// The direction is added to the unit's position: from x = 4 with direction x = 1 it turns toward x
// = 5.
void CUnitAIHost::TurnTo(const CVector& direction, int32_t turn) {
    // The part turns toward a point; the order gives a direction.
    if (m_part) m_part->TurnTo(GetPosition() + direction, turn);
}

// The value is cut to 8 bits on its way to the part, so 256 would arrive as 0.
int CUnitAIHost::Attack(CGameObject* target, int32_t part, int32_t value, int32_t notice) {
    return m_part ? m_part->Attack(target, part, static_cast<uint8_t>(value), notice) : 0;
}

int CUnitAIHost::Cast(int32_t slot, CGameObject* target, uint8_t flag) {
    return m_part ? m_part->Cast(slot, target, flag) : 0;
}

int CUnitAIHost::CastAtPoint(int32_t slot, const CVector& point, uint8_t flag) {
    return m_part ? m_part->CastAtPoint(slot, point, flag) : 0;
}

// The part takes the object before the type, the reverse of this signature, and the second number
// shrinks to one byte.
void CUnitAIHost::Use(int32_t type, CGameObject* object, int32_t a, int32_t b) {
    if (m_part) m_part->UseSkill(object, type, a, static_cast<uint8_t>(b), 255);
}

bool CUnitAIHost::IsScroll(int32_t slot) const { return m_part && m_part->IsScroll(slot); }

// Asks about a temporary action and starts nothing; the counted hold on the target ends with the
// action's destructor on return.
bool CUnitAIHost::CanPerform(int32_t kind, int32_t parameter, CGameObject* target) {
    if (!m_part) return false;
    CUnitAction action;
    action.kind = kind;
    action.parameter = parameter;
    action.SetTarget(target);
    return m_part->CanPerform(action);
}

bool CUnitAIHost::CanPerformFrom(int32_t kind, int32_t parameter, CGameObject* target, const CVector& position) {
    if (!m_part) return false;
    CUnitAction action;
    action.kind = kind;
    action.parameter = parameter;
    action.SetTarget(target);
    return m_part->CanPerformFrom(action, position);
}

void CUnitAIHost::Rest() {
    if (m_part) m_part->Rest();
}

void CUnitAIHost::Idle() {
    if (m_part) m_part->QueueStand();
}

int32_t CUnitAIHost::GetActionKind(bool queued) const {
    // kNone is 9, while 0 would mean standing, so an unbound host must not answer 0.
    if (!m_part) return CUnitAction::kNone;
    return queued ? m_part->QueuedAction().kind : m_part->CurrentAction().kind;
}

// The pointer carries no reference of its own; the action holds the count, so use it before the
// action changes.
CGameObject* CUnitAIHost::GetActionTarget(bool queued) const {
    if (!m_part) return nullptr;
    return queued ? m_part->QueuedAction().target : m_part->CurrentAction().target;
}

bool CUnitAIHost::GetMovePoint(bool queued, CVector& out) const {
    if (!m_part) return false;
    const CUnitAction& action = queued ? m_part->QueuedAction() : m_part->CurrentAction();
    if (!action.IsMove()) return false;
    // The third value of a move's point is its path-search limit and is copied along, so it must
    // not be taken for a coordinate.
    out = action.point;
    return true;
}

bool CUnitAIHost::HasActionFailed() const { return m_part && m_part->HasPathFailed(); }

ISenseUnit* CUnitAIHost::SenseOf(CGameObject* object) { return PartOfUnit(object); }

CGameObject* CUnitAIHost::ObjectOf(ISenseUnit* unit) {
    CUnitServer* part = CUnitServer::OfSense(unit);
    return part ? part->GetUnitOwner() : nullptr;
}

IAIMapObject* CUnitAIHost::MapObjectOf(ISenseUnit* unit) {
    CUnitServer* part = CUnitServer::OfSense(unit);
    return part ? &part->GetMapView() : nullptr;
}

CVector CUnitAIHost::PositionOf(CGameObject* object) { return unit_server::AimPointOf(object); }

// An object that is not a unit never counts as dead.
bool CUnitAIHost::IsObjectDead(CGameObject* object) {
    CUnit* unit = AsUnit(object);
    return unit && unit->IsDead();
}

bool CUnitAIHost::IsObjectMoving(CGameObject* object) {
    CUnitServer* part = PartOfUnit(object);
    // A queued move counts too, so a unit that is about to set off is reported as moving.
    return part && (part->CurrentAction().IsMove() || part->QueuedAction().IsMove());
}

CVector CUnitAIHost::PositionAhead(CGameObject* object, int32_t ticks) {
    CUnit* unit = AsUnit(object);
    // At tick 1000 with 20 ticks ahead the unit is asked for its position at tick 1020. For an
    // object that is no unit the present aim point has to serve.
    return unit ? unit->GetPosition(static_cast<float>(Now() + ticks)) : PositionOf(object);
}

float CUnitAIHost::GetWeaponRange() const { return m_part ? m_part->GetWeaponRange() : 0.0f; }

DamageRecord CUnitAIHost::GetWeaponDamage() {
    DamageRecord out{};
    if (m_part) m_part->GetDamageProfile(out);
    return out;
}

int32_t CUnitAIHost::GetNaturalWeaponType() const {
    return m_part ? m_part->GetStats()->naturalAttackKind : 16;
}

float CUnitAIHost::GetNaturalReach() const { return m_part ? m_part->GetStats()->naturalReach : 0.0f; }

bool CUnitAIHost::GetSpellInfo(int32_t slot, SSpellOptionInfo& out) {
    const CSpell* spell = m_part ? m_part->GetSpellForSlot(slot) : nullptr;
    // Out is written only when the slot yields a spell.
    if (!spell) return false;
    out.prototype = static_cast<int32_t>(spell->GetPrototypeIndex());
    out.duration = static_cast<int32_t>(spell->State().duration);
    out.effectValue = spell->State().effect;
    out.radius = spell->State().radius;
    out.range = spell->GetRange();
    out.targetCount = spell->GetTargets();
    out.flags = spell->GetSpellFlags();
    return true;
}

DamageRecord CUnitAIHost::GetSpellDamage(int32_t slot) {
    DamageRecord out{};
    if (m_part) m_part->GetSpellDamageProfile(slot, out);
    return out;
}

bool CUnitAIHost::GetTargetInfo(ISenseUnit& sense, STargetInfo& out) {
    CUnitServer* part = CUnitServer::OfSense(&sense);
    CUnit* unit = part ? part->GetUnitOwner() : nullptr;
    if (!unit) return false;
    out.protection = part->GetCombatSummary();
    out.protection[0] = 0;
    // Without a record both hit point fields keep what the caller put in.
    if (CUnitBaseRecord* record = unit->GetServerHitPointRecord()) {
        out.hitPoints = record->hitPoints;
        // The shares of severed parts are taken off the maximum: with 0.1 and 0.15 severed and a
        // maximum of 40, 40 * 0.75 = 30 hit points stay attainable.
        float lost = 0.0f;
        for (const CBodyPart& body : part->GetStats()->bodyParts)
            if (body.state == CBodyPart::kSevered) lost += body.share;
        out.attainableHitPoints = record->maxHitPoints * (1.0f - lost);
    }
    CUnitAIHost* host = HostOf(part);
    // A target run by another AI has no attack options to ask, so it counts as 0.
    out.bestAttackValue = host ? host->AI().AttackOptions().GetBestAttackValue() : 0.0f;
    out.bodyState = part->GetBodyState();
    out.airborne = unit->IsAirborne();
    return true;
}

bool CUnitAIHost::HasEffect(ISenseUnit& sense, int32_t prototype) {
    CUnitServer* part = CUnitServer::OfSense(&sense);
    CUnit* unit = part ? part->GetUnitOwner() : nullptr;
    return unit && unit->HasEffect(prototype) != 0;
}
