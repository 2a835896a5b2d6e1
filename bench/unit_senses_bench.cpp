// Sight and hearing with a crowd: 200 units spread within 20 units of the
// centre of a 64 x 64 field, half of them enemies of the observers.
//
// - SightPass: one observer's full sight update, candidates refreshed and
//   every candidate new (cone, range and line of sight tested for each).
// - SightSteadyState: the same observer stepping normally: candidates every
//   8 to 11 steps, the seen list kept, only unknown candidates looked at.
// - EmitSound: one noise heard by every enemy within 50 units.
// Each run checks that the observer saw someone, or that the noise was heard.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "../tests/ai/sense_test_support.h"
#include "bench_main.h"

namespace {

using sense_test::FakeSenseUnit;

struct Crowd {
    explicit Crowd(int32_t count) : observer(1000, 1, 32.0f, 32.0f) {
        observer.enemies = {2};
        observer.values.peripheralRange = 3.0f;
        observer.values.viewConeCosine = -0.2f;
        field.Place(observer);
        std::mt19937 random(7);
        std::uniform_real_distribution<float> angle(0.0f, 6.2831853f);
        std::uniform_real_distribution<float> radius(1.0f, 19.0f);
        for (int32_t i = 0; i < count; ++i) {
            const float a = angle(random);
            const float r = radius(random);
            auto unit = std::make_unique<FakeSenseUnit>(i + 1, i % 2 ? 2 : 1, 32.0f + r * std::cos(a),
                                                        32.0f + r * std::sin(a));
            unit->enemies = {1};
            field.Place(*unit);
            units.push_back(std::move(unit));
        }
    }
    ~Crowd() {
        observer.perception.Reset();
        for (auto& unit : units) unit->perception.Reset();
    }
    sense_test::SenseField field;
    FakeSenseUnit observer;
    std::vector<std::unique_ptr<FakeSenseUnit>> units;
};

void SightPass(benchmark::State& state) {
    Crowd crowd(static_cast<int32_t>(state.range(0)));
    CUnitPerception& p = crowd.observer.perception;
    for (auto _ : state) {
        p.Seen().clear();
        p.CandidateCountdown() = 0;
        crowd.field.senses.UpdateSight(crowd.observer, p);
        benchmark::DoNotOptimize(p.Seen().size());
    }
    if (!dm_bench::Check(state, !p.Seen().empty(), "the observer saw nobody")) return;
    state.counters["seen"] = static_cast<double>(p.Seen().size());
}
BENCHMARK(SightPass)->Arg(200);

void SightSteadyState(benchmark::State& state) {
    Crowd crowd(static_cast<int32_t>(state.range(0)));
    CUnitPerception& p = crowd.observer.perception;
    for (auto _ : state) {
        crowd.field.senses.UpdateSight(crowd.observer, p);
        benchmark::DoNotOptimize(p.Seen().size());
    }
    dm_bench::Check(state, !p.Seen().empty(), "the observer saw nobody");
}
BENCHMARK(SightSteadyState)->Arg(200);

void EmitSound(benchmark::State& state) {
    Crowd crowd(static_cast<int32_t>(state.range(0)));
    for (auto _ : state) {
        crowd.field.senses.EmitSound(crowd.observer, 3.0f, 26);
        benchmark::DoNotOptimize(crowd.units[1]->perception.DelayedSounds().size());
    }
    size_t heard = 0;
    for (const auto& unit : crowd.units) heard += unit->perception.DelayedSounds().empty() ? 0 : 1;
    dm_bench::Check(state, heard > 0, "no enemy heard the noise");
}
BENCHMARK(EmitSound)->Arg(200);

} // namespace

DM_BENCHMARK_MAIN();
