// The motivation kinds: defaults, fields, factory and the base entries.
#include "ai/motivations.h"

#include <cmath>

#include "ai/ai_parameters.h"
#include "core/random.h"

namespace {

const char* const kKindNames[] = {"Guard", "Patrol", "Sentry", "Suspection", "Aggression", "CorpseWatcher",
                                  "Player", "Fear",  "Tamed",  "",           "Follow"};

void Hold(CGameObject*& field, CGameObject* object) {
    if (object) object->AddRef();
    if (field) field->Release();
    field = object;
}

}  // namespace

CMotivation* CMotivation::Create(int32_t kind) {
    switch (kind) {
        case kGuard: return new CMotivationGuard();
        case kPatrol: return new CMotivationPatrol();
        case kSentry: return new CMotivationSentry();
        case kSuspection: return new CMotivationSuspection();
        case kAggression: return new CMotivationAggression();
        case kCorpseWatcher: return new CMotivationCorpseWatcher();
        case kPlayer: return new CMotivationPlayer();
        case kFear: return new CMotivationFear();
        case kTamed: return new CMotivationTamed();
        case kFollow: return new CMotivationFollow();
        default: return nullptr;
    }
}

const char* CMotivation::KindName(int32_t kind) {
    return kind >= 0 && kind <= kFollow ? kKindNames[kind] : "";
}

bool CMotivation::IsAlertingKind(int32_t kind) {
    return kind == kSuspection || kind == kAggression || kind == kCorpseWatcher || kind == kFear;
}

void CPlaceMotivation::Enter(CUnitAI& ai) {
    ai.ClearOrder();
    ai.SetMood(0.8f + 0.4f * static_cast<float>(GetRandom().Next()) / 4294967296.0f);
    if (IUnitAIOwner* owner = ai.GetOwner()) owner->ClearCombatPosture();
}

void CTargetMotivation::Enter(CUnitAI& ai) { ai.ClearOrder(); }

// ------------------------------------------------------------------ kinds

CMotivationGuard::CMotivationGuard(const CVector& point, float radius, float stay)
    : point(point),
      radius(radius < 0.0f ? g_AIParameters.guardRadius : radius),
      stayTime(stay < 0.0f ? g_AIParameters.guardStayTime : stay) {}

CMotivationGuard::CMotivationGuard(const CMotivationGuard& other)
    : CPlaceMotivation(), point(other.point), radius(other.radius), stayTime(other.stayTime),
      wanderFailures(other.wanderFailures) {}

CCloneable* CMotivationPatrol::Clone() const {
    auto* copy = new CMotivationPatrol();
    copy->points = points;
    copy->index = index;
    return copy;
}

void CMotivationPatrol::AddPoint(float x, float y) {
    CLookPlan plan;
    plan.point = CVector((std::nearbyint(2.0f * x) + 0.5f) / 2.0f, (std::nearbyint(2.0f * y) + 0.5f) / 2.0f, 0.0f);
    points.push_back(std::move(plan));
}

bool CMotivationPatrol::AddLook(const CLookStep& step) {
    if (points.empty()) return false;
    points.back().steps.push_back(step);
    return true;
}

CMotivationFollow::CMotivationFollow(CGameObject* leader) { Hold(this->leader, leader); }
CMotivationFollow::~CMotivationFollow() { Hold(leader, nullptr); }
void CMotivationFollow::OnObjectRemoved(CGameObject* object) {
    if (leader == object) Hold(leader, nullptr);
}

// Target kinds have no power of their own until their behaviour exists.
int32_t CMotivationSuspection::GetPower(CUnitAI& ai) { return (void)ai, 0; }
int32_t CMotivationAggression::GetPower(CUnitAI& ai) { return (void)ai, 0; }
int32_t CMotivationCorpseWatcher::GetPower(CUnitAI& ai) { return (void)ai, 0; }
int32_t CMotivationFear::GetPower(CUnitAI& ai) { return (void)ai, 0; }

CMotivationPlayer::~CMotivationPlayer() { Hold(m_follow, nullptr); }
CCloneable* CMotivationPlayer::Clone() const {
    auto* copy = new CMotivationPlayer();
    copy->SetFollowTarget(m_follow);
    return copy;
}
int32_t CMotivationPlayer::GetPower(CUnitAI& ai) { return (void)ai, GetKind() == kTamed ? 100000000 : 10; }
void CMotivationPlayer::OnObjectRemoved(CGameObject* object) {
    if (m_follow == object) Hold(m_follow, nullptr);
}
void CMotivationPlayer::SetFollowTarget(CGameObject* object) { Hold(m_follow, object); }

CCloneable* CMotivationTamed::Clone() const {
    auto* copy = new CMotivationTamed();
    copy->SetFollowTarget(GetFollowTarget());
    return copy;
}
