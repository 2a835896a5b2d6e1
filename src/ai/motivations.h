#pragma once
// The motivation kinds with the fields that the unit AI, its setups and the
// script commands give them. Their own steps are the place and target
// behaviours; until those exist a kind answers its base behaviour (place kinds
// power 50 and no act, target kinds no power).
#include <vector>

#include "ai/unit_ai.h"

class CMotivationGuard : public CPlaceMotivation {
public:
    // A radius below 0 is GuardRadius, a stay time below 0 GuardStayTime.
    CMotivationGuard(const CVector& point = {}, float radius = -1.0f, float stay = -1.0f);
    CCloneable* Clone() const override { return new CMotivationGuard(*this); }
    int32_t GetKind() const override { return kGuard; }
    CVector point;
    float radius = 0.0f;
    float stayTime = 0.0f;
    int32_t wanderFailures = 0;

private:
    CMotivationGuard(const CMotivationGuard& other);
};

class CMotivationPatrol : public CPlaceMotivation {
public:
    CCloneable* Clone() const override;
    int32_t GetKind() const override { return kPatrol; }
    // Snapped to the tile centre of the half-unit grid.
    void AddPoint(float x, float y);
    // Appends a look step to the last point; false without points.
    bool AddLook(const CLookStep& step);
    std::vector<CLookPlan> points;
    int32_t index = 0;
};

class CMotivationSentry : public CPlaceMotivation {
public:
    explicit CMotivationSentry(const CVector& post = {}) : post(post) {}
    CCloneable* Clone() const override { return new CMotivationSentry(post); }
    int32_t GetKind() const override { return kSentry; }
    CVector post;
};

// Holds one reference to its leader.
class CMotivationFollow : public CPlaceMotivation {
public:
    explicit CMotivationFollow(CGameObject* leader = nullptr);
    ~CMotivationFollow() override;
    CCloneable* Clone() const override { return new CMotivationFollow(leader); }
    int32_t GetKind() const override { return kFollow; }
    void OnObjectRemoved(CGameObject* object) override;
    CGameObject* leader = nullptr;
};

class CMotivationSuspection : public CTargetMotivation {
public:
    CCloneable* Clone() const override { return new CMotivationSuspection(); }
    int32_t GetPower(CUnitAI& ai) override;
    void Act(CUnitAI& ai) override { (void)ai; }
    int32_t GetKind() const override { return kSuspection; }
};

class CMotivationAggression : public CTargetMotivation {
public:
    explicit CMotivationAggression(bool revenge = false) : revenge(revenge ? 1 : 0) {}
    CCloneable* Clone() const override { return new CMotivationAggression(revenge != 0); }
    int32_t GetPower(CUnitAI& ai) override;
    void Act(CUnitAI& ai) override { (void)ai; }
    int32_t GetKind() const override { return kAggression; }
    // The current target (not counted: the perception record holds it).
    ISenseUnit* target = nullptr;
    uint8_t revenge = 0;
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
    explicit CMotivationFear(bool coward = false) : coward(coward ? 1 : 0) {}
    CCloneable* Clone() const override { return new CMotivationFear(coward != 0); }
    int32_t GetPower(CUnitAI& ai) override;
    void Act(CUnitAI& ai) override { (void)ai; }
    int32_t GetKind() const override { return kFear; }
    uint8_t coward = 0;
};

// Player and Tamed share their fields: the unit they follow (one reference).
class CMotivationPlayer : public CTargetMotivation {
public:
    ~CMotivationPlayer() override;
    CCloneable* Clone() const override;
    int32_t GetPower(CUnitAI& ai) override;
    void Act(CUnitAI& ai) override { (void)ai; }
    int32_t GetKind() const override { return kPlayer; }
    void OnObjectRemoved(CGameObject* object) override;
    void SetFollowTarget(CGameObject* object);
    CGameObject* GetFollowTarget() const { return m_follow; }

private:
    CGameObject* m_follow = nullptr;
};

class CMotivationTamed : public CMotivationPlayer {
public:
    CCloneable* Clone() const override;
    int32_t GetKind() const override { return kTamed; }
};
