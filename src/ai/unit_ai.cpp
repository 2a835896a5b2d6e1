// The unit AI: motivation choice, alarms, setups, help calls and the stored form.
#include "ai/unit_ai.h"

#include <cmath>
#include <cstdio>

#include "ai/ai_map.h"
#include "ai/ai_parameters.h"
#include "ai/ai_senses.h"
#include "ai/motivations.h"
#include "core/stream.h"

using motivation_io::ReadVector;
using motivation_io::WriteVector;

namespace {

// The default radius acts as a marker, matched by exact float comparison: a setup or save holding
// it gets the tuned callForHelpRadius, while a different radius passes through unchanged.
float HelpRadius(float radius) {
    return radius == g_AIParameters.callForHelpRadiusDefault ? g_AIParameters.callForHelpRadius : radius;
}

// The count is plausible for the bytes the stream still holds.
bool FitCount(CStream& s, int32_t count, int32_t limit, int32_t minBytes) {
    // A negative count must stop here, because the callers cast it to size_t, where it would
    // become a huge size.
    if (!s.IsGood() || count < 0 || count > limit) return false;
    // minBytes is the least one element can take, so this is a lower bound on the bytes needed:
    // 4096 look steps of 13 bytes need 53248. The product is formed in 64 bits so that it cannot
    // overflow.
    return static_cast<int64_t>(count) * minBytes <= s.GetRemaining();
}

}  // namespace

CUnitAI::CUnitAI() { Reset(); }

CUnitAI::~CUnitAI() {
    DropMotivations();
    ReleaseObject(m_orderObject);
    ReleaseObject(m_attacker);
}

// Takes the field by reference so that it is nulled along with the release; a second call on the
// same field then does nothing.
void CUnitAI::ReleaseObject(CGameObject*& object) {
    if (object) object->Release();
    object = nullptr;
}

void CUnitAI::AssignObject(CGameObject*& field, CGameObject* object) {
    // The new reference is taken before the old one is dropped, so assigning the object already
    // held cannot destroy it in between.
    if (object) object->AddRef();
    ReleaseObject(field);
    field = object;
}

void CUnitAI::SetOrderObject(CGameObject* object) { AssignObject(m_orderObject, object); }

void CUnitAI::DropMotivations() {
    // The current motivation carries a reference of its own besides the list's, so both are
    // released. Leave is not called on this path.
    if (m_current) m_current->Release();
    m_current = nullptr;
    for (CMotivation* m : m_motivations) m->Release();
    m_motivations.clear();
}

void CUnitAI::Reset() {
    ResetOnDeath();
    m_owner = nullptr;
    m_alerted = 0;
    m_alarm = 0;
    m_setupIndex = 0;
    m_alarmDelay = 1;
    m_enemySeen = 0;
    m_orderClock = kClockIdle;
    m_setups.clear();
    m_helpRadius = 10.0f;
    m_alarmMode = 0;
    m_activate = 0;
    m_wanderCooldown = 0;
    m_followCounter = 0;
    m_prevHome = CVector();
    m_home = CVector();
}

void CUnitAI::SetOwner(IUnitAIOwner* owner) {
    // Setting the same owner again returns early and so keeps the recorded homes; a different
    // owner puts kNoHome in x of both.
    if (owner == m_owner) return;
    m_owner = owner;
    m_prevHome = CVector(kNoHome, 0.0f, 0.0f);
    m_home = CVector(kNoHome, 0.0f, 0.0f);
}

void CUnitAI::ClearMotivations() {
    DropMotivations();
    m_pursuitLimit = m_returnLimit = kNoLimit;
    m_mood = 1.0f;
}

void CUnitAI::ResetOnDeath() {
    // The owner, the setups, the setup index and the alarm fields survive this call, so
    // RestartSetup can still apply the same setup afterwards.
    ClearMotivations();
    m_orderMode = kNoOrder;
    m_perception.Reset();
    m_orderPoint = CVector();
    m_lookSteps.clear();
    ReleaseObject(m_orderObject);
    ReleaseObject(m_attacker);
}

void CUnitAI::OnObjectRemoved(CGameObject* object) {
    // Motivations may hold the object themselves, so each is told as well as the two references
    // kept here.
    for (CMotivation* m : m_motivations) m->OnObjectRemoved(object);
    if (m_orderObject == object) ReleaseObject(m_orderObject);
    if (m_attacker == object) ReleaseObject(m_attacker);
    if (m_owner)
        if (ISenseUnit* unit = m_owner->SenseOf(object)) m_perception.Forget(*unit);
}

// ------------------------------------------------------------------ step

void CUnitAI::GetSeenEnemies(std::vector<ISenseUnit*>& out) {
    out.clear();
    ISenseUnit* self = m_owner ? m_owner->GetSenseSelf() : nullptr;
    if (!self) return;
    // An entry of the seen list can be without a unit, so Get is tested before the entry is used.
    for (const CSenseRef& r : m_perception.Seen())
        if (r.Get() && !r->IsSenseDead() && self->IsEnemy(*r.Get())) out.push_back(r.Get());
}

void CUnitAI::SetCurrent(CMotivation* motivation) {
    // AddRef comes before Release so that setting the motivation that is already current does not
    // free it.
    if (motivation) motivation->AddRef();
    if (m_current) m_current->Release();
    m_current = motivation;
}

void CUnitAI::Step() {
    if (!m_owner) return;
    // The countdown runs while the unit is alerted and fires on the step that takes it from 1 to
    // 0: a delay of 3 fires on the third alerted step. At 0 the first test fails, so the alarm is
    // not raised again until a new delay is set.
    if (m_alerted && m_alarmDelay > 0 && --m_alarmDelay == 0 && m_alarm != 0) {
        m_owner->InvokeAlarm(m_alarm, m_owner->GetPosition(), false);
        m_owner->RequestAlert(8);
    }
    // The mood drifts back to 1, its distance from 1 shrinking by the factor 30/31 each step: 32
    // becomes (960 + 1) / 31 = 31, and 1 stays 1.
    m_mood = (30.0f * m_mood + 1.0f) / 31.0f;

    ISenseUnit* self = m_owner->GetSenseSelf();
    CAIMap* map = m_owner->GetAIMap();
    if (self && map) m_perception.Step(*self, map->GetSenses());

    // Worked out before the early returns below, so IsEnemySeen stays current for a held unit too.
    m_enemySeen = 0;
    if (self)
        for (const CSenseRef& r : m_perception.Seen())
            if (r.Get() && self->IsEnemy(*r.Get()) && !r->IsSenseDead()) {
                m_enemySeen = 1;
                break;
            }

    // This return leaves the attacker and the ally corpses in place for a later step, unlike the
    // held case below, which clears them.
    if (m_owner->GetBodyState() == 5) return;
    // A held unit is played by someone else (a talk's actor): it keeps
    // perceiving, but neither its motivations nor its order upkeep give it
    // anything to do.
    if (m_held) {
        ReleaseObject(m_attacker);
        m_perception.AllyCorpses().clear();
        return;
    }
    // Alarm modes 0 and 2 alert on the sight of a living enemy; mode 1 waits for OnAttacked. The
    // countdown above has already been passed, so it starts with the next step.
    if (m_enemySeen && !m_alerted && (m_alarmMode == 0 || m_alarmMode == 2)) m_alerted = 1;

    // Starting at 1 means a motivation needs a power of at least 2 to be chosen; when none reaches
    // it, the unit ends up with no current motivation.
    int32_t best = 1;
    CMotivation* chosen = nullptr;
    if (m_current) {
        // The bonus of 100 keeps the unit from flickering between motivations of similar power: a
        // current one of 50 counts as 150, so a rival needs at least 151 to take over.
        const int32_t p = m_current->GetPower(*this) + 100;
        if (p > 1) {
            chosen = m_current;
            best = p;
        }
    }
    for (CMotivation* m : m_motivations) {
        if (m == m_current) continue;
        const int32_t p = m->GetPower(*this);
        // The comparison is strict, so on equal power the current motivation wins, and among the
        // others the one earlier in the list.
        if (p > best) {
            chosen = m;
            best = p;
        }
    }

    if (chosen != m_current) {
        if (chosen) {
            if (m_owner->IsTracing()) {
                char line[160];
                // The power printed carries no bonus, because this branch is reached just when the
                // chosen motivation was not the current one.
                std::snprintf(line, sizeof line, "Unit %i new motivation %s with power of %i", m_owner->GetUnitId(),
                              CMotivation::KindName(chosen->GetKind()), best);
                m_owner->Trace(line);
            }
            // In mode 2 an alerting motivation is enough to alert the unit, even with no enemy in
            // sight.
            if (CMotivation::IsAlertingKind(chosen->GetKind()) && m_alarmMode == 2 && !m_alerted) m_alerted = 1;
        }
        // The old current stays alive through its Leave.
        CMotivation* old = m_current;
        if (old) old->AddRef();
        // Leave and Enter both run before SetCurrent, so a motivation that asks for the current
        // one during Enter still gets the old one.
        if (old) old->Leave(*this);
        if (chosen) chosen->Enter(*this);
        SetCurrent(chosen);
        if (old) old->Release();
    }

    if (m_current) {
        // Act may change the motivation list and so drop both references to the motivation that is
        // running. The extra reference and the local pointer keep it alive until Act returns,
        // whatever m_current is by then.
        m_current->AddRef();
        CMotivation* acting = m_current;
        acting->Act(*this);
        acting->Release();
    } else {
        // With no motivation to carry it on, the order is dropped before the upkeep runs.
        ReleaseObject(m_orderObject);
        m_orderMode = kNoOrder;
    }
    // The attacker and the ally corpses serve the motivations for one pass of choosing and acting,
    // and are then cleared so that the next step does not react to them again.
    ReleaseObject(m_attacker);
    m_perception.AllyCorpses().clear();
    OrderUpkeep();
}

// ------------------------------------------------------------------ motivations

void CUnitAI::AddMotivation(CMotivation* motivation) {
    if (!motivation) return;
    // The reference is taken before the search below, so adding a motivation that is already in
    // the list survives the release of its old entry.
    motivation->AddRef();
    const int32_t kind = motivation->GetKind();
    const bool place = motivation->IsPlace();
    for (auto it = m_motivations.begin(); it != m_motivations.end(); ++it) {
        // A motivation replaces one of its own kind, and a place motivation replaces another place
        // motivation of whatever kind: adding a Sentry removes a Guard. The unit would otherwise
        // be told to keep two places.
        if ((*it)->GetKind() != kind && !(place && (*it)->IsPlace())) continue;
        // The current reference is given up without a Leave; the next step chooses afresh, with no
        // bonus for the replaced one.
        if (*it == m_current) SetCurrent(nullptr);
        (*it)->Release();
        m_motivations.erase(it);
        break;
    }
    m_motivations.push_back(motivation);
}

void CUnitAI::RemoveMotivations(int32_t kind) {
    // The index advances just when nothing is erased, because erasing moves the next element into
    // the same position.
    for (size_t i = 0; i < m_motivations.size();) {
        CMotivation* m = m_motivations[i];
        if (m->GetKind() != kind) {
            ++i;
            continue;
        }
        if (m == m_current) SetCurrent(nullptr);
        m_motivations.erase(m_motivations.begin() + static_cast<std::ptrdiff_t>(i));
        m->Release();
    }
}

CMotivation* CUnitAI::FindMotivation(int32_t kind) const {
    for (CMotivation* m : m_motivations)
        if (m->GetKind() == kind) return m;
    return nullptr;
}

CGameObject* CUnitAI::GetPlayerLeader() {
    // The cast relies on the search by kind: a motivation that reports kPlayer must be a
    // CMotivationPlayer.
    auto* player = static_cast<CMotivationPlayer*>(FindPlayerMotivation());
    return player ? player->GetFollowTarget() : nullptr;
}

CGameObject* CUnitAI::GetLeader() {
    // The follow target of the player motivation takes precedence over the object of a follow
    // order.
    if (CGameObject* leader = GetPlayerLeader()) return leader;
    return m_orderMode == kFollowOrder ? m_orderObject : nullptr;
}

CGameObject* CUnitAI::GetAggressionTarget() {
    if (!m_current || m_current->GetKind() != CMotivation::kAggression) return nullptr;
    return static_cast<CMotivationAggression*>(m_current)->target;
}

bool CUnitAI::HuntsAlliesOf(ISenseUnit& observer) {
    if (!m_current || m_current->GetKind() != CMotivation::kAggression || !m_enemySeen || !m_owner) return false;
    auto* aggression = static_cast<CMotivationAggression*>(m_current);
    ISenseUnit* target = m_owner->SenseOf(aggression->target);
    // A revenge flag, an unresolved target or a target the observer is not allied with each make
    // the answer false.
    return aggression->revenge == 0 && target && observer.IsAlly(*target);
}

// ------------------------------------------------------------------ setups

void CUnitAI::AddReaction(int32_t reaction) {
    // Reactions 0 and 1 differ in the flag given to Aggression. Reactions 2 and 3 add neither
    // Aggression nor Suspection and differ in the flag given to Fear. Other values add nothing.
    switch (reaction) {
        case 0:
        case 1:
            AddMotivation(new CMotivationAggression(reaction == 1));
            AddMotivation(new CMotivationSuspection());
            AddMotivation(new CMotivationCorpseWatcher());
            AddMotivation(new CMotivationFear(false));
            break;
        case 2:
        case 3:
            AddMotivation(new CMotivationCorpseWatcher());
            AddMotivation(new CMotivationFear(reaction == 3));
            break;
        default: break;
    }
}

void CUnitAI::ApplySetup(const CUnitAISetup& setup, int32_t index) {
    // Clearing comes first because it also resets the pursuit and return limits and the mood; the
    // new motivations then start from the defaults.
    ClearMotivations();
    m_helpRadius = HelpRadius(setup.callForHelpRadius);
    m_alarmMode = setup.alarmMode;
    switch (setup.kind) {
        case CUnitAISetup::kGuard:
            AddMotivation(new CMotivationGuard(setup.position, setup.radius, -1.0f));
            break;
        case CUnitAISetup::kPatrol: {
            auto* patrol = new CMotivationPatrol();
            // The list now holds a reference, so the patrol can go on being filled through the raw
            // pointer.
            AddMotivation(patrol);
            for (const CSetupWaypoint& w : setup.waypoints) {
                patrol->AddPoint(w.position.x, w.position.y);
                for (const CSetupLook& look : w.looks) {
                    const float dx = look.x - w.position.x;
                    const float dy = look.y - w.position.y;
                    CLookStep step;
                    // The look point becomes a direction seen from the waypoint: from (2, 2) to
                    // (2, 5) dx is 0 and dy is 3, giving pi/2. A look point on the waypoint itself
                    // has no direction and gets 0.
                    step.angle = dx == 0.0f && dy == 0.0f ? 0.0f : std::atan2(dy, dx);
                    step.turn = static_cast<int32_t>(look.turn);
                    step.wait = static_cast<float>(look.wait);
                    step.rest = look.restFlags & 1;
                    patrol->AddLook(step);
                }
            }
            if (setup.looped == 0) {
                const size_t n = patrol->points.size();
                // An open route is walked back by appending its points in reverse, so A, B, C
                // becomes A, B, C, C, B, A. The count n is taken before the loop because the list
                // grows while it runs.
                for (size_t i = n; i-- > 0;) patrol->points.push_back(patrol->points[i]);
            }
            break;
        }
        case CUnitAISetup::kSentry: AddMotivation(new CMotivationSentry(setup.position)); break;
        case CUnitAISetup::kPlayer: AddMotivation(new CMotivationPlayer()); break;
        case CUnitAISetup::kGuardAlarmPoint: {
            CVector point;
            // The setup's index also selects the alarm point. Without an owner or such a point,
            // the guard is placed at the default-constructed vector.
            if (m_owner && m_owner->GetAlarmPoint(index, point)) point.z = 0.0f;
            AddMotivation(new CMotivationGuard(CVector(point.x, point.y, 0.0f), setup.radius, -1.0f));
            break;
        }
        default: break;
    }
    if (setup.kind != 0 && setup.kind != CUnitAISetup::kPlayer) AddReaction(setup.reaction);
    // The index is kept in one byte, which covers 0 to 255, the positions that kMaxStoredSetups
    // allows.
    m_setupIndex = static_cast<uint8_t>(index);
    m_activate = (setup.flags & CUnitAISetup::kFlagActivate) != 0 ? 1 : 0;
    m_alarm = static_cast<int8_t>(setup.alarmId);
    m_alerted = 0;
    // The delay is at least 1, because Step raises the alarm on the change from 1 to 0 and a delay
    // of 0 would never get there.
    m_alarmDelay = setup.alarmDelay > 0 ? setup.alarmDelay : 1;
    ClearOrder();
    if (m_owner) {
        m_options.Build(*m_owner);
        if (m_activate) m_owner->ActivateUnit();
    }
}

void CUnitAI::SetSetups(const std::vector<CUnitAISetup>& setups) {
    m_setups = setups;
    // An empty list leaves the motivations and the order as they are.
    if (!m_setups.empty()) ApplySetup(m_setups[0], 0);
}

void CUnitAI::SwitchToSetup(int32_t number) {
    if (number < 0 || number >= static_cast<int32_t>(m_setups.size())) return;
    // Setup 0 is applied even when it is not enabled. For a disabled setup of another number the
    // motivations stay, but the alert below is still requested.
    if (m_setups[static_cast<size_t>(number)].enabled != 0 || number == 0)
        ApplySetup(m_setups[static_cast<size_t>(number)], number);
    if (m_owner) m_owner->RequestAlert(7);
}

void CUnitAI::RestartSetup() {
    m_perception.Reset();
    // The index may lie past the end, for example when there are no setups; then just the
    // perception is reset.
    if (m_setupIndex < m_setups.size()) ApplySetup(m_setups[m_setupIndex], m_setupIndex);
}

void CUnitAI::SetStandardGuard(const CVector& point, float radius) {
    ClearMotivations();
    AddMotivation(new CMotivationGuard(point, radius < 0.0f ? g_AIParameters.guardRadius : radius,
                                       g_AIParameters.guardStayTime));
    AddMotivation(new CMotivationSuspection());
    AddMotivation(new CMotivationAggression(false));
    AddMotivation(new CMotivationCorpseWatcher());
    AddMotivation(new CMotivationFear(false));
    ClearOrder();
}

void CUnitAI::SetStandardSentry(const CVector& point) {
    ClearMotivations();
    AddMotivation(new CMotivationSentry(point));
    AddMotivation(new CMotivationSuspection());
    AddMotivation(new CMotivationAggression(false));
    AddMotivation(new CMotivationCorpseWatcher());
    AddMotivation(new CMotivationFear(false));
    ClearOrder();
}

void CUnitAI::ApplyAggressionLevel(float level) {
    for (int32_t kind : {CMotivation::kSuspection, CMotivation::kAggression, CMotivation::kCorpseWatcher,
                         CMotivation::kFear})
        RemoveMotivations(kind);
    // Under the default rounding mode halves go to the even neighbour, so 0.5 gives 0 while both
    // 1.5 and 2.5 give 2.
    const float rounded = std::nearbyint(level);
    // Written as a negated range test so that a NaN is turned away too, which keeps the cast below
    // defined.
    if (!(rounded >= 0.0f && rounded <= 3.0f)) return;
    const int32_t n = static_cast<int32_t>(rounded);
    // Level 3 adds Aggression with the flag off, level 2 with it on, and levels 0 and 1 add none.
    // Fear gets its flag at level 0.
    if (n >= 2) AddMotivation(new CMotivationAggression(n == 2));
    AddMotivation(new CMotivationFear(n == 0));
    AddMotivation(new CMotivationSuspection());
    AddMotivation(new CMotivationCorpseWatcher());
}

// ------------------------------------------------------------------ help and attacks

void CUnitAI::CallForHelp(const CVector& point) {
    if (!m_owner) return;
    CAIMap* map = m_owner->GetAIMap();
    ISenseUnit* self = m_owner->GetSenseSelf();
    if (!map || !self) return;
    const CVector here = m_owner->GetPosition();
    // Allies are searched around the unit itself, while the point passed in is where they will
    // hear the sound. The result goes into a member so that its storage is reused between calls.
    map->GetObjectGrid().FindInRadius(here, m_found, m_helpRadius);
    for (IAIMapObject* object : m_found) {
        ISenseUnit* other = object ? object->GetSenseUnit() : nullptr;
        if (!other || other == self || !self->IsAlly(*other)) continue;
        CUnitPerception* record = other->GetPerception();
        if (!record) continue;
        std::string text;
        if (m_owner->IsTracing()) {
            char line[160];
            std::snprintf(line, sizeof line, "Unit %i call for help unit %i from %fm distance", m_owner->GetUnitId(),
                          other->GetSenseId(), static_cast<double>(SenseDistance(here, other->GetSensePosition())));
            text = line;
        }
        // Help travels as a delayed sound in the ally's perception; nothing is ordered here, so
        // the ally's own motivations decide what comes of it.
        record->AddDelayedSound(point, kHelpCallDelay, text);
    }
}

bool CUnitAI::IsAttackerAllied() {
    if (!m_owner || !m_attacker) return false;
    ISenseUnit* self = m_owner->GetSenseSelf();
    ISenseUnit* attacker = m_owner->SenseOf(m_attacker);
    // An attacker without a sense unit counts as not allied, so OnAttacked calls for help against
    // it.
    return self && attacker && self->IsAlly(*attacker);
}

void CUnitAI::OnAttacked(CGameObject* attacker) {
    // Stored first because IsAttackerAllied reads the field. A null attacker clears the one stored
    // before.
    AssignObject(m_attacker, attacker);
    if (!m_owner) return;
    if (attacker) {
        if (!IsAttackerAllied()) CallForHelp(m_owner->PositionOf(attacker));
    } else {
        // With no known attacker, the unit's own position is the best point to send help to.
        CallForHelp(m_owner->GetPosition());
    }
    if (!m_alerted && m_alarmMode == 1) m_alerted = 1;
    ISenseUnit* self = m_owner->GetSenseSelf();
    ISenseUnit* other = attacker ? m_owner->SenseOf(attacker) : nullptr;
    // The attacker is handed to the perception at once, without waiting for its next step.
    if (self && other) m_perception.ForceSee(*self, *other);
}

// ------------------------------------------------------------------ stored form

void CUnitAI::Write(CStream& s) const {
    // Read takes the fields back in exactly this order, so a field added here needs a matching
    // read under a version test. The held flag, the wander cooldown and the follow counter are not
    // stored.
    s.WriteInt32(m_orderMode);
    WriteVector(s, m_orderPoint);
    s.WriteInt32(static_cast<int32_t>(m_lookSteps.size()));
    for (const CLookStep& step : m_lookSteps) {
        s.WriteFloat(step.angle);
        s.WriteInt32(step.turn);
        s.WriteFloat(step.wait);
        s.WriteUInt8(step.rest);
    }
    s.WriteInt32(m_orderClock);
    // Objects are stored by key, with -1 for none, which Read turns back into a null pointer.
    s.WriteInt32(m_orderObject ? m_orderObject->GetKey() : -1);
    s.WriteInt32(m_attacker ? m_attacker->GetKey() : -1);
    s.WriteFloat(m_helpRadius);
    s.WriteFloat(m_pursuitLimit);
    s.WriteFloat(m_returnLimit);
    s.WriteFloat(m_mood);
    WriteVector(s, m_prevHome);
    WriteVector(s, m_home);
    s.WriteInt32(m_alarmMode);
    s.WriteInt32(static_cast<int32_t>(m_motivations.size()));
    // The current motivation is stored as its position in the list, with -1 for none.
    int32_t current = -1;
    for (size_t i = 0; i < m_motivations.size(); ++i)
        if (m_motivations[i] == m_current) current = static_cast<int32_t>(i);
    s.WriteInt32(current);
    for (const CMotivation* m : m_motivations) {
        s.WriteInt32(m->GetKind());
        m->Write(s);
    }
    m_perception.Write(s);
    s.WriteUInt8(m_alerted);
    s.WriteInt8(m_alarm);
    s.WriteInt32(static_cast<int32_t>(m_setups.size()));
    for (const CUnitAISetup& setup : m_setups) setup.Write(s);
    s.WriteInt32(m_alarmDelay);
    s.WriteUInt8(m_activate);
    m_options.Write(s);
    s.WriteUInt8(m_setupIndex);
}

bool CUnitAI::Read(CStream& s, const ObjectResolver& objects, const SenseResolver& units) {
    const int32_t version = s.GetVersion();
    ClearMotivations();
    const auto resolve = [&](int32_t id) -> CGameObject* { return id != -1 && objects ? objects(id) : nullptr; };

    m_orderMode = s.ReadInt32();
    m_orderPoint = ReadVector(s);
    const int32_t steps = s.ReadInt32();
    // An angle, a turn and a wait take 4 bytes each, which makes 12; the rest flag adds one from
    // its version on.
    const int32_t stepBytes = version >= kRestFlagVersion ? 13 : 12;
    if (!FitCount(s, steps, kMaxStoredSteps, stepBytes)) return false;
    m_lookSteps.assign(static_cast<size_t>(steps), CLookStep{});
    for (CLookStep& step : m_lookSteps) {
        step.angle = s.ReadFloat();
        step.turn = s.ReadInt32();
        step.wait = s.ReadFloat();
        if (version >= kRestFlagVersion) step.rest = s.ReadUInt8();
    }
    m_orderClock = s.ReadInt32();
    AssignObject(m_orderObject, resolve(s.ReadInt32()));
    AssignObject(m_attacker, resolve(s.ReadInt32()));
    m_helpRadius = s.ReadFloat();
    m_pursuitLimit = s.ReadFloat();
    m_returnLimit = s.ReadFloat();
    m_mood = s.ReadFloat();
    m_prevHome = ReadVector(s);
    m_home = ReadVector(s);
    m_alarmMode = s.ReadInt32();
    const int32_t count = s.ReadInt32();
    const int32_t current = s.ReadInt32();
    // Four bytes is the least a motivation takes, as some kinds store nothing beyond their kind.
    if (!FitCount(s, count, kMaxStoredMotivations, 4)) return false;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t kind = s.ReadInt32();
        CMotivation* m = s.IsGood() ? CMotivation::Create(kind) : nullptr;
        // An unknown kind ends the record: its fields cannot be skipped.
        if (!m) return false;
        m->AddRef();
        const bool ok = m->Read(s, objects) && s.IsGood();
        if (ok) {
            // Appended directly, not through AddMotivation, which could remove an earlier entry
            // and shift the positions that the stored current index refers to.
            m_motivations.push_back(m);
            // Enter is not called: the motivation was already current when stored, and its order
            // has been read back above.
            if (i == current) SetCurrent(m);
        } else {
            m->Release();
            return false;
        }
    }
    if (!m_perception.Read(s, units)) return false;
    m_alerted = s.ReadUInt8();
    m_alarm = s.ReadInt8();
    const int32_t setups = s.ReadInt32();
    if (!FitCount(s, setups, kMaxStoredSetups, 4)) return false;
    // The setups are read into a local list, so a failure part way leaves m_setups as it was.
    std::vector<CUnitAISetup> read(static_cast<size_t>(setups));
    for (CUnitAISetup& setup : read)
        if (!setup.Read(s)) return false;
    m_setups = std::move(read);
    // A stored delay of 0 means the countdown had already run out, and Step will not raise the
    // alarm again after loading.
    m_alarmDelay = s.ReadInt32();
    m_helpRadius = HelpRadius(m_helpRadius);
    m_activate = s.ReadUInt8();
    if (!s.IsGood()) return false;
    // Streams older than the first list version carry no options, so the ones already built stay
    // in use.
    if (version >= CAttackOptions::kFirstListVersion && !m_options.Read(s, version)) return false;
    if (version >= kSetupIndexVersion) m_setupIndex = s.ReadUInt8();
    return s.IsGood();
}
