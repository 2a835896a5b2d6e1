#pragma once
// The unit AI: once per world step it lets the unit's motivations state their
// power, makes the strongest one current and lets it act by giving an order,
// then keeps the order going through the unit's server part. It owns the
// unit's perception record, its attack options, its AI setups and its alarm.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ai/unit_ai_owner.h"
#include "ai/unit_ai_setup.h"
#include "ai/unit_path.h"
#include "ai/unit_perception.h"
#include "core/vector.h"
#include "net/base_object.h"

class CStream;
class CUnitAI;

// One step of a look-around sequence.
struct CLookStep {
    float angle = 0.0f;    // radians: face (cos, sin, 0)
    int32_t turn = 0;      // handed unchanged to the turn order
    float wait = 0.0f;     // ticks to stay after the turn
    uint8_t rest = 0;      // rest while waiting
};

struct CLookPlan {
    CVector point;
    std::vector<CLookStep> steps;
};

// The object of a stored object id; none when there is none.
using MotivationResolver = std::function<CGameObject*(int32_t id)>;

// A decision maker of the unit AI. Place kinds keep the unit at a place or
// with a unit; target kinds act on what the unit perceives.
class CMotivation : public CCloneable {
public:
    enum Kind : int32_t {
        kGuard = 0,
        kPatrol = 1,
        kSentry = 2,
        kSuspection = 3,
        kAggression = 4,
        kCorpseWatcher = 5,
        kPlayer = 6,
        kFear = 7,
        kTamed = 8,
        kNone = 9,
        kFollow = 10,
    };

    void Destruct() override {}
    virtual int32_t GetPower(CUnitAI& ai) = 0;
    virtual void Act(CUnitAI& ai) = 0;
    virtual void Enter(CUnitAI& ai) = 0;
    virtual void Leave(CUnitAI& ai) { (void)ai; }
    virtual int32_t GetKind() const = 0;
    virtual bool IsPlace() const = 0;
    virtual void OnObjectRemoved(CGameObject* object) { (void)object; }
    // The kind's own fields in the form of the stream's version; false when
    // the stream ran short or held something impossible.
    virtual bool Read(CStream& stream, const MotivationResolver& objects) {
        (void)stream;
        (void)objects;
        return true;
    }
    virtual void Write(CStream& stream) const { (void)stream; }

    // A fresh motivation of the kind with its defaults; none for an unknown kind.
    static CMotivation* Create(int32_t kind);
    // The kind's name in the trace; empty for a kind without one.
    static const char* KindName(int32_t kind);
    // Suspection, Aggression, CorpseWatcher and Fear: kinds that alert.
    static bool IsAlertingKind(int32_t kind);
};

class CPlaceMotivation : public CMotivation {
public:
    static constexpr int32_t kPower = 50;
    int32_t GetPower(CUnitAI& ai) override {
        (void)ai;
        return kPower;
    }
    // The place step.
    void Act(CUnitAI& ai) override { PlaceStep(ai); }
    void Enter(CUnitAI& ai) override;
    bool IsPlace() const override { return true; }

protected:
    // Now and then the unit is told to be on alert; it keeps or changes its
    // attack and casts helping spells where it stands.
    static void PlaceStep(CUnitAI& ai);
};

class CTargetMotivation : public CMotivation {
public:
    void Enter(CUnitAI& ai) override;
    bool IsPlace() const override { return false; }
};

// The decision maker an attack choice produces: an option slot (-1 the
// weapon) on a target (not counted).
struct CAttackChoice {
    int32_t slot = -1;
    ISenseUnit* target = nullptr;
    bool operator==(const CAttackChoice& other) const { return slot == other.slot && target == other.target; }
};

struct CAttackOption {
    enum Kind : int32_t {
        kWeapon = 0,
        kDamageSpell = 1,
        kAreaSpell = 2,
        kLastingAreaSpell = 3,
        kEffectSpell = 4,
        kHelpingSpell = 5,
        kHelpingSpell2 = 6,
        kHealingSpell = 7,
    };
    static constexpr int32_t kRecordSize = 40;
    static constexpr int32_t kOldRecordSize = 24;

    int32_t kind = kWeapon;
    int32_t slot = -1;
    float range = 0.0f;
    int32_t extraTargets = 0;
    float radius = 0.0f;
    int32_t parameter = 0;
    DamageRecord damage{};

    float GetValue() const;
    // Sum over the damage types of what exceeds the protection, 16 bits.
    uint16_t ExpectedDamage(const DamageRecord& protection) const;
    void Write(CStream& stream) const;
    bool Read(CStream& stream, int32_t version);
};

class CAttackOptions {
public:
    static constexpr float kRejected = -1.0e30f;
    static constexpr float kFloor = -1.0e20f;
    // Saves of this version and later carry the first list; from the second
    // the second list, the best value and 40-byte records.
    static constexpr int32_t kFirstListVersion = 75;
    static constexpr int32_t kFullVersion = 90;
    // Bound on the options a stored list may hold (at most 9 are built).
    static constexpr int32_t kMaxStoredOptions = 64;

    void Clear();
    void Build(IUnitAIOwner& unit);
    // The option kind of a spell prototype index; -1 for none.
    static int32_t Classify(int32_t prototype);

    float Score(const CVector& from, CUnitAI& ai, const std::vector<ISenseUnit*>& list, ISenseUnit* current,
                ISenseUnit* candidate, float threshold, const CAttackOption& option);
    bool IsChoiceValid(CUnitAI& ai, const CAttackChoice& choice);
    bool CanReach(CUnitAI& ai, const CAttackChoice& choice, bool here);
    void ChooseTarget(CUnitAI& ai, CAttackChoice& choice, const std::vector<ISenseUnit*>& enemies,
                      const CVector& from, bool supportOnly, bool here);
    void TryAttack(CUnitAI& ai, bool here);
    void ApplyChoice(CUnitAI& ai, const CAttackChoice& choice);
    CAttackChoice GetCurrentChoice(CUnitAI& ai) const;
    bool IsCurrentChoice(CUnitAI& ai, const CAttackChoice& choice) const {
        return GetCurrentChoice(ai) == choice;
    }
    const CAttackOption* FindBySlot(int32_t slot) const;

    std::vector<CAttackOption>& First() { return m_first; }
    std::vector<CAttackOption>& Second() { return m_second; }
    const std::vector<CAttackOption>& First() const { return m_first; }
    const std::vector<CAttackOption>& Second() const { return m_second; }
    float GetBestAttackValue() const { return m_best; }
    void SetBestAttackValue(float value) { m_best = value; }

    // The lists as the version carries them; false when the stream ran short
    // or a count does not fit (nothing is changed then).
    bool Read(CStream& stream, int32_t version);
    void Write(CStream& stream) const;

private:
    std::vector<CAttackOption> m_first;
    std::vector<CAttackOption> m_second;
    float m_best = 0.0f;
    CUnitPath m_scratch;
};

class CUnitAI {
public:
    enum OrderMode : int32_t {
        kNoOrder = 0,
        kMoveOrder = 1,
        kLookOrder = 2,
        kAttackOrder = 3,
        kCastOrder = 4,
        kUseOrder = 5,
        kFollowOrder = 6,
    };
    static constexpr int32_t kClockIdle = -10000;
    static constexpr int32_t kClockTurning = -9999;
    static constexpr float kNoLimit = 100000.0f;
    static constexpr float kNoHome = -1313.0f;
    static constexpr float kNoPathLimit = 1000000.0f;
    static constexpr int32_t kHelpCallDelay = 26;
    // Saves of this version and later carry the rest flag of look steps and
    // the setup index.
    static constexpr int32_t kRestFlagVersion = 68;
    static constexpr int32_t kSetupIndexVersion = 113;
    // Bounds on stored counts.
    static constexpr int32_t kMaxStoredSteps = 4096;
    static constexpr int32_t kMaxStoredMotivations = 64;
    static constexpr int32_t kMaxStoredSetups = 256;

    CUnitAI();
    ~CUnitAI();
    CUnitAI(const CUnitAI&) = delete;
    CUnitAI& operator=(const CUnitAI&) = delete;

    void Reset();
    void SetOwner(IUnitAIOwner* owner);
    IUnitAIOwner* GetOwner() const { return m_owner; }
    void Step();
    void ResetOnDeath();
    void OnObjectRemoved(CGameObject* object);
    void OnAttacked(CGameObject* attacker);
    void CallForHelp(const CVector& point);
    bool IsAttackerAllied();

    // --- Motivations -----------------------------------------------------------
    void ClearMotivations();
    // Takes a reference to the motivation.
    void AddMotivation(CMotivation* motivation);
    void RemoveMotivations(int32_t kind);
    CMotivation* FindMotivation(int32_t kind) const;
    CMotivation* FindPatrolMotivation() const { return FindMotivation(CMotivation::kPatrol); }
    CMotivation* FindPlayerMotivation() const { return FindMotivation(CMotivation::kPlayer); }
    CMotivation* GetCurrentMotivation() const { return m_current; }
    int32_t GetCurrentKind() const { return m_current ? m_current->GetKind() : CMotivation::kNone; }
    const std::vector<CMotivation*>& Motivations() const { return m_motivations; }
    CGameObject* GetLeader();
    CGameObject* GetPlayerLeader();
    CGameObject* GetAggressionTarget();

    // --- Setups ----------------------------------------------------------------
    void SetSetups(const std::vector<CUnitAISetup>& setups);
    void ApplySetup(const CUnitAISetup& setup, int32_t index);
    void SwitchToSetup(int32_t number);
    void RestartSetup();
    void SetStandardGuard(const CVector& point, float radius);
    void SetStandardSentry(const CVector& point);
    // The script's aggression level: drops the target kinds, then adds the
    // set of the level rounded to the nearest integer (0 to 3; others none).
    void ApplyAggressionLevel(float level);

    // --- Orders ------------------------------------------------------------------
    void ClearOrder();
    void OrderMoveTo(const CVector& point, uint8_t run, int32_t group);
    void PlanPathTo(const CVector& point, int32_t group);
    void OrderRotate(const CVector& direction, int32_t turn);
    void OrderAttack(CGameObject* target);
    bool OrderAttackPart(CGameObject* target, int32_t part, int32_t value);
    void OrderUse(CGameObject* object, int32_t type, int32_t a, int32_t b);
    void OrderCastAt(int32_t slot, CGameObject* object, uint8_t flag);
    void OrderCastAtPoint(int32_t slot, const CVector& point, uint8_t flag);
    void OrderFollow(CGameObject* leader);
    void OrderLookSequence(const CLookPlan& plan);
    void PlanLookAround(CLookPlan& plan, const CVector& base, float waitScale, bool rest);
    bool PickWanderPoint(const CVector& centre, float radius, CVector& out);
    bool IsNearHomeTrack(const CVector& point, float distance) const;
    void SetHome(const CVector& point, float pursuit, float ret);
    void UpdateLookSequence();
    void UpdateAttackOrder();
    void UpdateFollowOrder();

    // --- Stored form -------------------------------------------------------------
    // In the form of the stream's version. False when the stream ran short or
    // held something impossible (a
    // motivation of an unknown kind ends the record there); the fields read
    // until then stay. Object ids resolve through the resolvers.
    using ObjectResolver = MotivationResolver;
    bool Read(CStream& stream, const ObjectResolver& objects, const SenseResolver& units);
    void Write(CStream& stream) const;

    // --- Fields --------------------------------------------------------------------
    int32_t GetOrderMode() const { return m_orderMode; }
    void SetOrderMode(int32_t mode) { m_orderMode = mode; }
    const CVector& GetOrderPoint() const { return m_orderPoint; }
    std::vector<CLookStep>& LookSteps() { return m_lookSteps; }
    int32_t GetOrderClock() const { return m_orderClock; }
    void SetOrderClock(int32_t clock) { m_orderClock = clock; }
    CGameObject* GetOrderObject() const { return m_orderObject; }
    void SetOrderObject(CGameObject* object);
    CGameObject* GetAttacker() const { return m_attacker; }
    bool IsAlerted() const { return m_alerted != 0; }
    // While held the unit's own motivations and orders rest (see Step).
    void SetHeld(bool held) { m_held = held ? 1 : 0; }
    bool IsHeld() const { return m_held != 0; }
    void SetAlerted(bool alerted) { m_alerted = alerted ? 1 : 0; }
    int8_t GetAlarmToRaise() const { return m_alarm; }
    uint8_t GetSetupIndex() const { return m_setupIndex; }
    bool GetActivation() const { return m_activate != 0; }
    float GetCallForHelpRadius() const { return m_helpRadius; }
    void SetCallForHelpRadius(float radius) { m_helpRadius = radius; }
    int32_t GetAlarmMode() const { return m_alarmMode; }
    void SetAlarmMode(int32_t mode) { m_alarmMode = mode; }
    int32_t GetAlarmDelay() const { return m_alarmDelay; }
    void SetAlarmDelay(int32_t delay) { m_alarmDelay = delay; }
    void SetAlarm(int8_t alarm, int32_t delay) {
        m_alarm = alarm;
        m_alarmDelay = delay;
    }
    float GetPursuitLimit() const { return m_pursuitLimit; }
    float GetReturnLimit() const { return m_returnLimit; }
    float GetMood() const { return m_mood; }
    void SetMood(float mood) { m_mood = mood; }
    const CVector& GetHome() const { return m_home; }
    const CVector& GetPreviousHome() const { return m_prevHome; }
    int32_t GetWanderCooldown() const { return m_wanderCooldown; }
    int32_t& FollowCounter() { return m_followCounter; }
    const std::vector<CUnitAISetup>& Setups() const { return m_setups; }
    CAttackOptions& AttackOptions() { return m_options; }
    CUnitPerception& Perception() { return m_perception; }
    bool IsEnemySeen() const { return m_enemySeen != 0; }

    // The unit hunts allies of the observer without having been attacked: its
    // current Aggression has no revenge flag, its target is an ally of the
    // observer and an enemy is in sight.
    bool HuntsAlliesOf(ISenseUnit& observer);
    // Path searches the unit AIs of the process ran (the follow upkeep, the
    // wander picker and the reach test of the attack choice).
    static int64_t GetPathSearches() { return s_pathSearches; }
    // The unit's path search on its AI map, counted.
    static bool FindPath(CAIMap& map, IAIMapObject& unit, const CVector& goal, CUnitPath& path, float limit,
                         float radius);

    // The seen units that are not dead and the owner counts as enemies.
    void GetSeenEnemies(std::vector<ISenseUnit*>& out);

private:
    void DropMotivations();
    void ReleaseObject(CGameObject*& object);
    void AssignObject(CGameObject*& field, CGameObject* object);
    void SetCurrent(CMotivation* motivation);
    void OrderUpkeep();
    void AddReaction(int32_t reaction);
    bool ActionIs(bool queued, int32_t kind) const;
    bool CurrentOrQueued(int32_t kind) const { return ActionIs(false, kind) || ActionIs(true, kind); }
    bool GetOwnMovePoint(CVector& out) const;

    static inline int64_t s_pathSearches = 0;

    IUnitAIOwner* m_owner = nullptr;
    int32_t m_orderMode = kNoOrder;
    CVector m_orderPoint;
    std::vector<CLookStep> m_lookSteps;
    int32_t m_orderClock = kClockIdle;
    CGameObject* m_orderObject = nullptr;
    CGameObject* m_attacker = nullptr;
    uint8_t m_alerted = 0;
    int8_t m_alarm = 0;
    uint8_t m_setupIndex = 0;
    uint8_t m_activate = 0;
    float m_helpRadius = 10.0f;
    int32_t m_alarmMode = 0;
    int32_t m_alarmDelay = 1;
    float m_pursuitLimit = kNoLimit;
    float m_returnLimit = kNoLimit;
    float m_mood = 1.0f;
    CVector m_prevHome;
    CVector m_home;
    int32_t m_wanderCooldown = 0;
    int32_t m_followCounter = 0;
    std::vector<CMotivation*> m_motivations;
    CMotivation* m_current = nullptr;
    std::vector<CUnitAISetup> m_setups;
    CAttackOptions m_options;
    CUnitPerception m_perception;
    uint8_t m_enemySeen = 0;
    uint8_t m_held = 0;
    CUnitPath m_scratch;
    std::vector<IAIMapObject*> m_found;
};
