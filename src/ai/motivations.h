#pragma once
// The motivation kinds. The place kinds (Guard, Patrol, Sentry, Follow) live
// in place_motivations.cpp, the target kinds that react to what the unit
// perceives (Suspection, Aggression, CorpseWatcher, Fear) in
// target_motivations.cpp, the kinds that obey a player (Player, Tamed) in
// player_motivations.cpp; motivations.cpp holds the factory, the shared
// base entries and the stored-form helpers.
#include <vector>

#include "ai/unit_ai.h"

// Stored-form helpers shared by the kinds.
namespace motivation_io {
void WriteVector(CStream& s, const CVector& v);
CVector ReadVector(CStream& s);
void WriteObject(CStream& s, const CGameObject* object);
// Reads an object id (-1 none) and holds the resolved object in the field.
void ReadObject(CStream& s, const MotivationResolver& objects, CGameObject*& field);
// Holds one reference to the object in the field, releasing the old one.
void Hold(CGameObject*& field, CGameObject* object);
}  // namespace motivation_io

// ------------------------------------------------------------------ place kinds

class CMotivationGuard : public CPlaceMotivation {
public:
    // Saves from this version on carry the wander failures.
    static constexpr int32_t kFailuresVersion = 102;
    // Failed wander picks in a row after which the guard also tries around
    // its own position.
    static constexpr int32_t kFailuresBeforeOwnPosition = 100;

    // A radius below 0 is GuardRadius, a stay time below 0 GuardStayTime.
    CMotivationGuard(const CVector& point = {}, float radius = -1.0f, float stay = -1.0f);
    CCloneable* Clone() const override { return new CMotivationGuard(*this); }
    int32_t GetKind() const override { return kGuard; }
    void Act(CUnitAI& ai) override;
    bool Read(CStream& stream, const MotivationResolver& objects) override;
    void Write(CStream& stream) const override;
    CVector point;
    float radius = 0.0f;
    float stayTime = 0.0f;
    int32_t wanderFailures = 0;

private:
    CMotivationGuard(const CMotivationGuard& other);
};

class CMotivationPatrol : public CPlaceMotivation {
public:
    static constexpr int32_t kMaxStoredPoints = 4096;

    CCloneable* Clone() const override;
    int32_t GetKind() const override { return kPatrol; }
    int32_t GetPower(CUnitAI& ai) override;
    void Act(CUnitAI& ai) override;
    bool Read(CStream& stream, const MotivationResolver& objects) override;
    void Write(CStream& stream) const override;
    // Snapped to the tile centre of the half-unit grid.
    void AddPoint(float x, float y);
    // Appends a look step to the last point; false without points.
    bool AddLook(const CLookStep& step);
    // Empties the points; the index stays.
    void ClearPoints() { points.clear(); }
    CLookPlan* FindLastPoint() { return points.empty() ? nullptr : &points.back(); }
    std::vector<CLookPlan> points;
    int32_t index = 0;
};

class CMotivationSentry : public CPlaceMotivation {
public:
    explicit CMotivationSentry(const CVector& post = {}) : post(post) {}
    CCloneable* Clone() const override { return new CMotivationSentry(post); }
    int32_t GetKind() const override { return kSentry; }
    void Act(CUnitAI& ai) override;
    bool Read(CStream& stream, const MotivationResolver& objects) override;
    void Write(CStream& stream) const override;
    CVector post;
};

// Holds one reference to its leader.
class CMotivationFollow : public CPlaceMotivation {
public:
    explicit CMotivationFollow(CGameObject* leader = nullptr);
    ~CMotivationFollow() override;
    CCloneable* Clone() const override { return new CMotivationFollow(leader); }
    int32_t GetKind() const override { return kFollow; }
    void Act(CUnitAI& ai) override;
    void OnObjectRemoved(CGameObject* object) override;
    bool Read(CStream& stream, const MotivationResolver& objects) override;
    void Write(CStream& stream) const override;
    CGameObject* leader = nullptr;
};

// ------------------------------------------------------------------ target kinds

class CMotivationSuspection : public CTargetMotivation {
public:
    CCloneable* Clone() const override;
    int32_t GetPower(CUnitAI& ai) override;
    void Act(CUnitAI& ai) override;
    void Enter(CUnitAI& ai) override;
    void Leave(CUnitAI& ai) override;
    int32_t GetKind() const override { return kSuspection; }
    bool Read(CStream& stream, const MotivationResolver& objects) override;
    void Write(CStream& stream) const override;
    // The danger point looked into (z 0) and the level of the suspicion.
    CVector point;
    int32_t level = 0;
};

// Holds one reference to its target.
class CMotivationAggression : public CTargetMotivation {
public:
    explicit CMotivationAggression(bool revenge = false) : revenge(revenge ? 1 : 0) {}
    ~CMotivationAggression() override;
    CCloneable* Clone() const override;
    int32_t GetPower(CUnitAI& ai) override;
    void Act(CUnitAI& ai) override;
    void Enter(CUnitAI& ai) override;
    void Leave(CUnitAI& ai) override;
    int32_t GetKind() const override { return kAggression; }
    void OnObjectRemoved(CGameObject* object) override;
    bool Read(CStream& stream, const MotivationResolver& objects) override;
    void Write(CStream& stream) const override;
    // The grudge of a revenge Aggression or the last chosen enemy.
    CGameObject* target = nullptr;
    uint8_t revenge = 0;
    // Rebuilt by every power evaluation; not saved.
    CAttackChoice choice;
};

class CMotivationCorpseWatcher : public CTargetMotivation {
public:
    CCloneable* Clone() const override { return new CMotivationCorpseWatcher(); }
    int32_t GetPower(CUnitAI& ai) override;
    void Act(CUnitAI& ai) override { (void)ai; }
    int32_t GetKind() const override { return kCorpseWatcher; }
};

class CMotivationFear : public CTargetMotivation {
public:
    static constexpr int32_t kCowardVersion = 83;
    static constexpr int32_t kRetreatVersion = 112;

    explicit CMotivationFear(bool coward = false) : coward(coward ? 1 : 0) {}
    CCloneable* Clone() const override;
    int32_t GetPower(CUnitAI& ai) override;
    void Act(CUnitAI& ai) override;
    void Enter(CUnitAI& ai) override;
    void Leave(CUnitAI& ai) override;
    int32_t GetKind() const override { return kFear; }
    bool Read(CStream& stream, const MotivationResolver& objects) override;
    void Write(CStream& stream) const override;
    bool HasShelter() const { return shelter.x != CUnitAI::kNoHome; }

    float fearRadius = 10.0f;
    float fleeDistance = 3.0f;
    CVector shelter{CUnitAI::kNoHome, 0.0f, 0.0f};
    float retreatX = 0.0f;
    float retreatY = 0.0f;
    float retreatFlag = 0.0f;  // 1.0 while a retreat point waits to be used
    uint8_t coward = 0;

private:
    bool TryRangedRetreat(CUnitAI& ai);
};

// ------------------------------------------------------------------ player kinds

// A player's commands and, between them, keeping up with the leader, holding
// a group move together and fighting on its own. Holds one reference each to
// the attack hint and the follow target. Tamed is the same with another kind.
class CMotivationPlayer : public CTargetMotivation {
public:
    enum MoveState : int32_t { kNoMove = 0, kMove = 1, kGroupMove = 2 };
    // Saves of these versions carry a script group after the fields.
    static constexpr int32_t kGroupFirstVersion = 70;
    static constexpr int32_t kGroupLastVersion = 93;
    static constexpr int32_t kMaxStoredGroup = 4096;
    // Player notices: hit while not fighting on its own; a group move waits.
    static constexpr int32_t kNoticeHit = 32;
    static constexpr int32_t kNoticeWaiting = 33;

    ~CMotivationPlayer() override;
    CCloneable* Clone() const override;
    int32_t GetPower(CUnitAI& ai) override;
    void Act(CUnitAI& ai) override;
    int32_t GetKind() const override { return kPlayer; }
    void OnObjectRemoved(CGameObject* object) override;
    bool Read(CStream& stream, const MotivationResolver& objects) override;
    void Write(CStream& stream) const override;

    // --- Commands of the player ---------------------------------------------
    void OrderMove(CUnitAI& ai, const CVector& point, int32_t group, uint8_t run, const CVector& offset);
    void OrderGroupMove(CUnitAI& ai, const CVector& point, int32_t group, uint8_t run, const CVector& offset);
    void OrderAttack(CUnitAI& ai, CGameObject* target, int32_t part, int32_t value);
    void OrderUse(CUnitAI& ai, CGameObject* object, int32_t type, int32_t a, int32_t b);
    void OrderCastAt(CUnitAI& ai, int32_t slot, CGameObject* object);
    void OrderCastAtPoint(CUnitAI& ai, int32_t slot, const CVector& point);
    // The unit itself or none stops following. A target that would close a
    // circle of followers is refused (the old target is released); false then.
    bool SetFollowTarget(CUnitAI& ai, CGameObject* object);

    // --- Group helpers ----------------------------------------------------------
    void AutoAttack(CUnitAI& ai);
    void AddPartyTargets(CUnitAI& ai, std::vector<ISenseUnit*>& list);
    static void CollectGroup(CUnitAI& ai, std::vector<CGameObject*>& list);
    bool FollowersKeepUp(CUnitAI& ai, bool wide);
    bool IsReachableFrom(CUnitAI& ai, const CVector& from, const CVector& to);

    CGameObject* GetFollowTarget() const { return followTarget; }
    CGameObject* GetAttackHint() const { return attackHint; }
    // Sets the follow target without the circle test (stored forms, tests).
    void HoldFollowTarget(CGameObject* object) { motivation_io::Hold(followTarget, object); }

    CGameObject* attackHint = nullptr;
    CGameObject* followTarget = nullptr;
    // During a group move z holds the moving mark: 1.0 walking, 0.0 waiting.
    CVector destination;
    int32_t moveState = kNoMove;
    uint8_t run = 0;  // not saved

protected:
    void CopyTo(CMotivationPlayer& copy) const;

private:
    void StartMove(CUnitAI& ai, const CVector& point, uint8_t run, const CVector& offset, int32_t state);
};

class CMotivationTamed : public CMotivationPlayer {
public:
    CCloneable* Clone() const override;
    int32_t GetKind() const override { return kTamed; }
};

// The Player motivation of a unit whose AI follows the object; none.
CMotivationPlayer* PlayerMotivationOf(CUnitAI* ai);
