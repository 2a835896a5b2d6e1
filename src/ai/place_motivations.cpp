// The place motivations: guard an area, walk a patrol route, stand sentry at
// a post, follow a unit. They answer a low steady power so that anything the
// unit perceives takes over, and resume where they were when it is done.
#include <cmath>

#include "ai/ai_parameters.h"
#include "ai/motivations.h"
#include "core/errors.h"
#include "core/random.h"
#include "core/stream.h"

using motivation_io::Hold;
using motivation_io::ReadObject;
using motivation_io::ReadVector;
using motivation_io::WriteObject;
using motivation_io::WriteVector;

namespace {

// Pursuit and return limits of a post or a route point.
constexpr float kPursuit = 35.0f;
// The guard adds both limits to its radius, so a guard of radius 10 hands SetHome 45 and 90;
// patrol and sentry pass them as they are.
constexpr float kReturn = 80.0f;

}  // namespace

// ------------------------------------------------------------------ guard

CMotivationGuard::CMotivationGuard(const CVector& point, float radius, float stay)
    : point(point),
      radius(radius < 0.0f ? g_AIParameters.guardRadius : radius),
      stayTime(stay < 0.0f ? g_AIParameters.guardStayTime : stay) {}

// The base is default-constructed rather than copied, so a copy starts with fresh base state and
// takes over just the guard's own fields.
CMotivationGuard::CMotivationGuard(const CMotivationGuard& other)
    : CPlaceMotivation(), point(other.point), radius(other.radius), stayTime(other.stayTime),
      wanderFailures(other.wanderFailures) {}

// Gives out one walk-and-look sequence whenever the unit has run out of orders. A running order is
// left alone, so calling this often does not restart a walk.
void CMotivationGuard::Act(CUnitAI& ai) {
    PlaceStep(ai);
    IUnitAIOwner* owner = ai.GetOwner();
    if (!owner || ai.GetOrderMode() != CUnitAI::kNoOrder) return;
    // Set before the search for a point, so the home limits hold even when no wander point turns
    // up.
    ai.SetHome(point, radius + kPursuit, radius + kReturn);
    CVector wander;
    if (!ai.PickWanderPoint(point, radius, wander)) {
        ++wanderFailures;
        // A circle without a usable point: after long enough the guard also
        // looks for one around where it stands.
        if (wanderFailures <= kFailuresBeforeOwnPosition) return;
        // A failure here too leaves the count above the threshold, so the next call tries the
        // circle first and then this place again.
        if (!ai.PickWanderPoint(owner->GetPosition(), radius, wander)) return;
    }
    // One success is enough to bring the search back to the guarded circle alone.
    wanderFailures = 0;
    const CVector v = wander - point;
    CVector base = v;
    if (radius != 0.0f) {
        // The offset is shortened to its squared length over twice the radius: with radius 10, a
        // point 6 away gives scale 0.3 and length 1.8, one on the rim gives 0.5 and 5. Points near
        // the centre thus pass on a weak direction. A zero radius skips the division and keeps the
        // offset as it is.
        const float scale = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z) / radius * 0.5f;
        base = CVector(v.x * scale, v.y * scale, v.z * scale);
    }
    CLookPlan plan;
    plan.point = wander;
    // One draw in eleven on average sets the last argument.
    ai.PlanLookAround(plan, base, stayTime, GetRandom().Next() % 11u == 0u);
    ai.OrderLookSequence(plan);
}

bool CMotivationGuard::Read(CStream& s, const MotivationResolver& objects) {
    (void)objects;
    radius = s.ReadFloat();
    stayTime = s.ReadFloat();
    point = ReadVector(s);
    // Streams older than this version lack the count; the member then keeps the value it had.
    if (s.GetVersion() >= kFailuresVersion) wanderFailures = s.ReadInt32();
    return s.IsGood();
}

void CMotivationGuard::Write(CStream& s) const {
    s.WriteFloat(radius);
    s.WriteFloat(stayTime);
    WriteVector(s, point);
    s.WriteInt32(wanderFailures);
}

// ------------------------------------------------------------------ patrol

CCloneable* CMotivationPatrol::Clone() const {
    auto* copy = new CMotivationPatrol();
    copy->points = points;
    copy->index = index;
    return copy;
}

// Both coordinates land on a quarter or three quarters of a unit: 3.2 doubles to 6.4, rounds to 6
// and becomes 3.25. The height is dropped.
void CMotivationPatrol::AddPoint(float x, float y) {
    CLookPlan plan;
    plan.point = CVector((std::nearbyint(2.0f * x) + 0.5f) / 2.0f, (std::nearbyint(2.0f * y) + 0.5f) / 2.0f, 0.0f);
    points.push_back(std::move(plan));
}

bool CMotivationPatrol::AddLook(const CLookStep& step) {
    // Steps belong to the point added last, so a route is built point by point, each followed by
    // its looks; a look before the first point is refused.
    if (points.empty()) return false;
    points.back().steps.push_back(step);
    return true;
}

int32_t CMotivationPatrol::GetPower(CUnitAI& ai) {
    if (!points.empty()) return kPower;
    // A route without points keeps the unit where it stands from now on.
    IUnitAIOwner* owner = ai.GetOwner();
    TraceWarning("CMotivationPatrol::GetPower.\n Unit %i has no patrol points, switching to guard\n",
                 owner ? owner->GetUnitId() : -1);
    const CVector here = owner ? owner->GetPosition() : CVector();
    AddPoint(here.x, here.y);
    // Loses this one vote; the route now has a point, so the next call returns kPower and the
    // warning is not repeated.
    return -1000;
}

void CMotivationPatrol::Act(CUnitAI& ai) {
    PlaceStep(ai);
    if (points.empty() || ai.GetOrderMode() != CUnitAI::kNoOrder) return;
    // Advanced before use, so the index names the point being walked to: with 3 points, 2 becomes
    // 3 and wraps to 0.
    ++index;
    // A stored index may lie anywhere; the route starts over then.
    if (index < 0 || index >= static_cast<int32_t>(points.size())) index = 0;
    // Works on a copy, so looks planned for a point without its own steps are not stored in the
    // route and are planned anew on the next visit.
    CLookPlan plan = points[static_cast<size_t>(index)];
    if (plan.steps.empty()) ai.PlanLookAround(plan, CVector(), -1.0f, false);
    ai.OrderLookSequence(plan);
    // The home moves along with the route: the limits are measured from the current point, not
    // from the first.
    ai.SetHome(plan.point, kPursuit, kReturn);
}

bool CMotivationPatrol::Read(CStream& s, const MotivationResolver& objects) {
    (void)objects;
    const bool rest = s.GetVersion() >= CUnitAI::kRestFlagVersion;
    // Two floats and an integer make 12 bytes; the rest flag adds one.
    const int32_t stepBytes = rest ? 13 : 12;
    const int32_t count = s.ReadInt32();
    // Checked before anything is allocated, so a damaged count cannot ask for a huge vector. A
    // point without steps is reckoned at 16 bytes, and the product is taken in 64 bits so it
    // cannot overflow.
    if (!s.IsGood() || count < 0 || count > kMaxStoredPoints || static_cast<int64_t>(count) * 16 > s.GetRemaining())
        return false;
    std::vector<CLookPlan> read(static_cast<size_t>(count));
    for (CLookPlan& plan : read) {
        plan.point = ReadVector(s);
        const int32_t steps = s.ReadInt32();
        if (!s.IsGood() || steps < 0 || steps > CUnitAI::kMaxStoredSteps ||
            static_cast<int64_t>(steps) * stepBytes > s.GetRemaining())
            return false;
        // Default steps first, so the rest flag of an older stream keeps its default.
        plan.steps.assign(static_cast<size_t>(steps), CLookStep{});
        for (CLookStep& step : plan.steps) {
            step.angle = s.ReadFloat();
            step.turn = s.ReadInt32();
            step.wait = s.ReadFloat();
            if (rest) step.rest = s.ReadUInt8();
        }
    }
    const int32_t readIndex = s.ReadInt32();
    if (!s.IsGood()) return false;
    // Reached only after the whole route has been read; a failed read leaves the old points and
    // index in place.
    points = std::move(read);
    index = readIndex;
    return true;
}

void CMotivationPatrol::Write(CStream& s) const {
    s.WriteInt32(static_cast<int32_t>(points.size()));
    for (const CLookPlan& plan : points) {
        WriteVector(s, plan.point);
        s.WriteInt32(static_cast<int32_t>(plan.steps.size()));
        for (const CLookStep& step : plan.steps) {
            s.WriteFloat(step.angle);
            s.WriteInt32(step.turn);
            s.WriteFloat(step.wait);
            // Written every time, so the stream's version must be one for which Read expects the
            // flag.
            s.WriteUInt8(step.rest);
        }
    }
    s.WriteInt32(index);
}

// ------------------------------------------------------------------ sentry

void CMotivationSentry::Act(CUnitAI& ai) {
    PlaceStep(ai);
    if (ai.GetOrderMode() != CUnitAI::kNoOrder) return;
    CLookPlan plan;
    plan.point = post;
    // Ten draws in eleven take the sentry's stay time; the eleventh takes the guard's and sets the
    // last argument.
    if (GetRandom().Next() % 11u != 0u)
        ai.PlanLookAround(plan, CVector(), g_AIParameters.sentryStayTime, false);
    else
        ai.PlanLookAround(plan, CVector(), g_AIParameters.guardStayTime, true);
    ai.OrderLookSequence(plan);
    ai.SetHome(post, kPursuit, kReturn);
}

bool CMotivationSentry::Read(CStream& s, const MotivationResolver& objects) {
    (void)objects;
    post = ReadVector(s);
    return s.IsGood();
}

void CMotivationSentry::Write(CStream& s) const { WriteVector(s, post); }

// ------------------------------------------------------------------ follow

CMotivationFollow::CMotivationFollow(CGameObject* leader) { Hold(this->leader, leader); }
CMotivationFollow::~CMotivationFollow() { Hold(leader, nullptr); }

void CMotivationFollow::Act(CUnitAI& ai) {
    // Issued again each time the order runs out; without a leader the unit gets no order from
    // here.
    if (ai.GetOrderMode() == CUnitAI::kNoOrder && leader) ai.OrderFollow(leader);
}

void CMotivationFollow::OnObjectRemoved(CGameObject* object) {
    if (leader == object) Hold(leader, nullptr);
}

bool CMotivationFollow::Read(CStream& s, const MotivationResolver& objects) {
    ReadObject(s, objects, leader);
    return s.IsGood();
}

void CMotivationFollow::Write(CStream& s) const { WriteObject(s, leader); }
