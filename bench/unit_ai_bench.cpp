// The unit AI's step for a zone of units: 50, 200, 500 and 1,000 units on a
// 256 x 256 unit field, in two hostile sides, as guards (wandering within 8
// units of their post), patrols (within 24) and sentries (looking around in
// place). Each unit has a place motivation that plans look-arounds and wander
// points and a fighting motivation that chooses targets among the enemies it
// sees and attacks them. A unit told to move walks there at a walking pace
// (outside the measured AI steps), so the AI steps of units on their way are
// measured too.
//
// Reported per run of 1,000 world steps: mean and 99th percentile of the
// microseconds one CUnitAI::Step takes, the path searches per world step,
// the milliseconds one world step of all units takes, and how many units
// walked and how many attacked. The mean and the world step are CPU time of
// the AI steps, so that the load of a shared machine weighs less on them; the
// 99th percentile is wall time per step. A run in which no unit walked or no
// unit attacked fails: its figures would be of idle units.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <random>
#include <vector>

#include "../tests/ai/unit_ai_support.h"
#include "bench_main.h"

namespace {

using unit_ai_test::AIField;
using unit_ai_test::AIUnit;
using unit_ai_test::FakeOwner;

// Keeps the unit near its post: a look-around there or at a wander point.
class BenchPlace : public CPlaceMotivation {
public:
    BenchPlace(const CVector& post, float radius) : post(post), radius(radius) {}
    CCloneable* Clone() const override { return new BenchPlace(post, radius); }
    int32_t GetKind() const override { return kGuard; }
    void Act(CUnitAI& ai) override {
        if (ai.GetOrderMode() != CUnitAI::kNoOrder) return;
        CLookPlan plan;
        plan.point = post;
        if (radius > 0.0f && !ai.PickWanderPoint(post, radius, plan.point)) plan.point = post;
        ai.PlanLookAround(plan, CVector(), 0.2f, false);
        ai.OrderLookSequence(plan);
    }
    CVector post;
    float radius;
};

// Fights the seen enemies through the attack choice.
class BenchFight : public CTargetMotivation {
public:
    CCloneable* Clone() const override { return new BenchFight(); }
    int32_t GetKind() const override { return kAggression; }
    int32_t GetPower(CUnitAI& ai) override {
        ai.GetSeenEnemies(m_enemies);
        return m_enemies.empty() ? 0 : 200;
    }
    void Act(CUnitAI& ai) override {
        CAttackChoice choice;
        ai.AttackOptions().ChooseTarget(ai, choice, m_enemies, ai.GetOwner()->GetPosition(), false, false);
        ai.AttackOptions().ApplyChoice(ai, choice);
    }

private:
    std::vector<ISenseUnit*> m_enemies;
};

// World units a step: a walking pace of 4 units a second at 55 ms a step.
constexpr float kStride = 0.22f;

struct Zone {
    explicit Zone(int32_t count) : field(8) {
        std::mt19937 random(11);
        std::uniform_real_distribution<float> place(20.0f, 236.0f);
        for (int32_t i = 0; i < count; ++i) {
            const int32_t side = 1 + i % 2;
            AIUnit& u = field.Add(i + 1, side, place(random), place(random));
            u.sense.values.sightRange = 15.0f;
            u.sense.values.peripheralRange = 2.0f;
            u.info.hitPoints = u.info.attainableHitPoints = 40.0f;
            u.owner.weaponDamage = {0, 6, 0, 0, 0, 0, 0, 0};
            u.ai.AttackOptions().Build(u.owner);
            const float radius = i % 3 == 0 ? 8.0f : i % 3 == 1 ? 24.0f : 0.0f;
            u.ai.AddMotivation(new BenchPlace(u.sense.position, radius));
            u.ai.AddMotivation(new BenchFight());
        }
    }
    // The server part's side of a move: the unit takes its move order as its
    // action and walks a stride a step towards the order's point; on arrival
    // the action ends. Answers whether the unit walked.
    static bool Walk(AIUnit& u) {
        FakeOwner& owner = u.owner;
        if (owner.queuedKind == IUnitAIOwner::kMove) {
            owner.currentKind = IUnitAIOwner::kMove;
            owner.queuedKind = kNoAction;
        }
        if (owner.currentKind != IUnitAIOwner::kMove || owner.moves.empty()) {
            u.moving = false;
            return false;
        }
        const CVector goal = owner.moves.back();
        const CVector from = u.sense.position;
        const float dx = goal.x - from.x, dy = goal.y - from.y;
        const float distance = std::sqrt(dx * dx + dy * dy);
        CVector to = goal;
        if (distance > kStride) to = CVector(from.x + dx * kStride / distance, from.y + dy * kStride / distance, goal.z);
        else owner.currentKind = kNoAction;
        u.moving = owner.currentKind == IUnitAIOwner::kMove;
        if (owner.map) owner.map->GetObjectGrid().MoveObject(u.sense, to);
        u.sense.position = to;
        return distance > 0.0f;
    }
    // The fake part's "no action" (its initial action kind).
    static constexpr int32_t kNoAction = 9;

    AIField field;
};

void UnitAIStep(benchmark::State& state) {
    const int32_t count = static_cast<int32_t>(state.range(0));
    constexpr int32_t kSteps = 1000;
    std::vector<double> samples;
    double cpuMs = 0.0;
    int64_t searches = 0;
    int32_t walkers = 0, attackers = 0;
    double walkingPerStep = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        Zone zone(count);
        samples.clear();
        samples.reserve(static_cast<size_t>(count) * kSteps);
        const int64_t before = CUnitAI::GetPathSearches();
        std::vector<bool> walked(zone.field.units.size(), false);
        int64_t walkSteps = 0;
        state.ResumeTiming();
        std::clock_t cpu = 0;
        for (int32_t step = 0; step < kSteps; ++step) {
            const std::clock_t start = std::clock();
            for (auto& u : zone.field.units) {
                u->owner.now = 100 + step;
                const auto t0 = std::chrono::steady_clock::now();
                u->ai.Step();
                samples.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
            }
            cpu += std::clock() - start;
            state.PauseTiming();
            for (size_t i = 0; i < zone.field.units.size(); ++i)
                if (Zone::Walk(*zone.field.units[i])) {
                    walked[i] = true;
                    ++walkSteps;
                }
            state.ResumeTiming();
        }
        cpuMs = static_cast<double>(cpu) * 1000.0 / static_cast<double>(CLOCKS_PER_SEC);
        searches = CUnitAI::GetPathSearches() - before;
        walkers = static_cast<int32_t>(std::count(walked.begin(), walked.end(), true));
        walkingPerStep = static_cast<double>(walkSteps) / kSteps;
        attackers = 0;
        for (auto& u : zone.field.units) attackers += u->owner.attacks.empty() ? 0 : 1;
    }
    if (!dm_bench::Check(state, walkers > 0 && attackers > 0,
                         "no unit walked or no unit attacked: the figures would be of idle units"))
        return;
    std::sort(samples.begin(), samples.end());
    state.counters["mean_us"] = cpuMs * 1000.0 / static_cast<double>(samples.size());
    state.counters["p99_us"] = samples[samples.size() * 99 / 100];
    state.counters["paths_per_step"] = static_cast<double>(searches) / kSteps;
    state.counters["world_step_ms"] = cpuMs / kSteps;
    state.counters["walked"] = walkers;
    state.counters["walking_per_step"] = walkingPerStep;
    state.counters["attacked"] = attackers;
}
BENCHMARK(UnitAIStep)->Arg(50)->Arg(200)->Arg(500)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

DM_BENCHMARK_MAIN();
