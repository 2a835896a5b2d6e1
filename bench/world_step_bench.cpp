// The world server's step on the demo zone with 50, 200, 500 and 1,000 active
// AI units: the zone's own objects and script, plus units of two hostile sides
// spread over the zone, a third each guarding a post, walking a patrol route
// of four points and standing sentry, each attacking the enemies it sees.
// Every unit stays active (the activity countdowns are renewed outside the
// measured steps) and the zone script runs every step, as in a played zone.
//
// Reported per run of 500 world steps: the mean milliseconds per step (CPU
// time of the whole run, so that the load of a shared machine weighs less)
// and the 99th percentile (wall time per step). So that the figures are of
// units at work, the run also reports how many of the added units walked in
// a mean window of 50 steps ("walking", taken outside the measured steps),
// how many were hurt or killed in fights ("fought") and how many still live
// at the end; a run in which none walk or none fight fails.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../tests/support/demo_databases.h"
#include "ai/ai_archive_services.h"
#include "bench_main.h"
#include "core/random.h"
#include "platform/crt_rand.h"
#include "rpg/lever_database.h"
#include "rpg/unit_base_record.h"
#include "server/world_server.h"
#include "units/mob_file.h"
#include "units/unit.h"
#include "units/unit_ai_host.h"
#include "units/unit_server.h"
#include "units/zone_objects.h"
#include "world/map_object_manager.h"
#include "world/object3d_figures.h"
#include "world/server_specific_manager.h"
#include "world/world_settings.h"

namespace {

// The zone's ground the units are spread over (the demo zone's extent).
constexpr float kLow = 20.0f;
constexpr float kHigh = 200.0f;
constexpr int32_t kSteps = 500;
const char* const kPrototypes[] = {"Reed Warden", "Fen Cutter", "Marsh Hound"};

CUnitAISetup SetupFor(int32_t i, const CVector& at) {
    CUnitAISetup setup;
    setup.flags = CUnitAISetup::kFlagActivate;
    setup.position = at;
    // Reaction 0: the aggression motivation, so that units attack the
    // enemies they see (3, fear without it, only ever flees).
    setup.reaction = 0;
    switch (i % 3) {
    case 0:
        setup.kind = CUnitAISetup::kGuard;
        setup.radius = 8.0f;
        break;
    case 1:
        setup.kind = CUnitAISetup::kPatrol;
        for (const CVector& offset : {CVector(0, 0, 0), CVector(12, 0, 0), CVector(12, 12, 0), CVector(0, 12, 0)}) {
            CSetupWaypoint point;
            point.position = CVector(std::min(at.x + offset.x, kHigh), std::min(at.y + offset.y, kHigh), 0.0f);
            setup.waypoints.push_back(point);
        }
        break;
    default: setup.kind = CUnitAISetup::kSentry; break;
    }
    return setup;
}

class StepZone {
public:
    explicit StepZone(int32_t count) {
        m_previousMaker = CServerSpecificManager::SetUnitPartMaker(&MakeUnitServerPart);
        // As the program does: the units' figures give them their height and
        // so their eyes' height; without them every eye lies on the ground
        // and the terrain hides every unit from every other.
        m_previousFigures = CWorld::SetFigureManagerMaker(MakeWorldFigureManager);
        server.Create();
        server.SetSpecificManager(new CServerSpecificManager);
        server.GetSpecificManager()->Attach(&server);
        server.SetMapsFolder(std::string(DM_DEMO_DATA_DIR) + "/maps");
        const std::string name = "Fenbridge";
        // The zone's terrain and path graph come through the AI map's load
        // services over the demo resources.
        server.SetMapLoadServices(std::make_unique<CAIArchiveServices>(testing_support::DemoResourcesFolder()));
        server.NewZone("fenbridge.mpr", "fenbridge.mob", &name);
        server.SetGameMode(CWorldServer::kGameZone);
        server.GetRelations().SetRelation(1, 2, 2, nullptr);
        server.GetRelations().SetRelation(2, 1, 2, nullptr);

        std::mt19937 random(23);
        std::uniform_real_distribution<float> place(kLow, kHigh);
        for (int32_t i = 0; i < count; ++i) {
            CMobUnit entry;
            entry.id = 10000 + i;
            entry.prototypeName = kPrototypes[i % 3];
            entry.kind = GetPrototypeUnitKind(entry.prototypeName);
            entry.model = "hero";
            entry.playerNumber = static_cast<uint8_t>(1 + i % 2);
            entry.scale = CVector(1.0f, 1.0f, 1.0f);
            entry.position = CVector(place(random), place(random), 0.0f);
            CMapObject* made =
                MakeZoneObject(server, entry, server.GetRelations().GetHostileMask(entry.playerNumber));
            auto* unit = dynamic_cast<CUnit*>(made);
            if (!unit) continue;
            // As the zone loader makes them: standing, with their derived
            // values (speeds, sense ranges) computed. Without that a unit
            // has no speed and never walks.
            auto* part = dynamic_cast<CUnitServer*>(unit->GetUnitSpecific());
            if (part) {
                part->Stop();
                part->Recompute(0);
            }
            // An object added to a running zone also enters the AI map's
            // object grid, where the others' senses find it.
            server.AddObject(unit);
            server.AddToGrid(unit);
            if (CUnitAI* ai = part ? GetUnitAI(*part) : nullptr) ai->SetSetups({SetupFor(i, entry.position)});
            units.push_back(unit);
        }
    }
    ~StepZone() {
        server.Done();
        CServerSpecificManager::SetUnitPartMaker(m_previousMaker);
        CWorld::SetFigureManagerMaker(m_previousFigures);
    }
    void KeepActive() {
        for (CUnit* unit : units)
            if (!unit->IsDead()) server.ActivateUnit(*unit);
    }
    // The added units' positions, to tell which of them walked.
    std::vector<CVector> Positions() const {
        std::vector<CVector> out;
        for (const CUnit* unit : units) out.push_back(unit->Position());
        return out;
    }
    // The added units' hit points, to tell which of them were hurt.
    std::vector<float> HitPoints() const {
        std::vector<float> out;
        for (CUnit* unit : units) {
            const CUnitBaseRecord* record = unit->GetServerHitPointRecord();
            out.push_back(record ? record->hitPoints : 0.0f);
        }
        return out;
    }
    // Units dead or below the hit points they started with.
    int32_t CountFought(const std::vector<float>& start) const {
        const std::vector<float> now = HitPoints();
        int32_t fought = 0;
        for (size_t i = 0; i < units.size(); ++i) fought += units[i]->IsDead() || now[i] < start[i] ? 1 : 0;
        return fought;
    }
    int32_t CountLiving() const {
        int32_t living = 0;
        for (const CUnit* unit : units) living += unit->IsDead() ? 0 : 1;
        return living;
    }
    // Units whose AI has an enemy in its sights.
    int32_t CountAggressive() const {
        int32_t count = 0;
        for (CUnit* unit : units) {
            auto* part = dynamic_cast<CUnitServer*>(unit->GetUnitSpecific());
            CUnitAI* ai = part ? GetUnitAI(*part) : nullptr;
            if (ai && !unit->IsDead() && ai->GetAggressionTarget()) ++count;
        }
        return count;
    }

    CWorldServer server;
    std::vector<CUnit*> units;

private:
    CServerSpecificManager::PartMaker m_previousMaker = nullptr;
    CWorld::FigureManagerMaker m_previousFigures = nullptr;
};

void WorldStep(benchmark::State& state) {
    static const bool loaded = [] {
        WorldSettings().resourcesPath = testing_support::DemoResourcesFolder();
        GetLeverDatabase().LoadLeverDatabase(testing_support::DemoResourcesFolder());
        return testing_support::LoadDemoDatabases();
    }();
    if (!dm_bench::Check(state, loaded, "the demo databases did not load")) return;
    const int32_t count = static_cast<int32_t>(state.range(0));
    std::vector<double> samples;
    double cpuMs = 0.0;
    size_t made = 0;
    double walking = 0.0;
    int32_t living = 0, aggressive = 0, fought = 0;
    for (auto _ : state) {
        state.PauseTiming();
        GetRandom().InitWithSeed(5u);
        platform::CrtSrand(5u);
        auto zone = std::make_unique<StepZone>(count);
        made = zone->units.size();
        const std::vector<float> startHitPoints = zone->HitPoints();
        samples.clear();
        samples.reserve(kSteps);
        state.ResumeTiming();
        double cpu = 0.0;
        std::vector<CVector> last = zone->Positions();
        int32_t walked = 0, windows = 0;
        for (int32_t step = 0; step < kSteps; ++step) {
            if (step > 0 && step % 50 == 0) {
                state.PauseTiming();
                const std::vector<CVector> now = zone->Positions();
                for (size_t i = 0; i < now.size(); ++i)
                    if (std::hypot(now[i].x - last[i].x, now[i].y - last[i].y) > 0.5f) ++walked;
                last = now;
                ++windows;
                state.ResumeTiming();
            }
            zone->KeepActive();
            const std::clock_t c0 = std::clock();
            const auto t0 = std::chrono::steady_clock::now();
            zone->server.Step(true);
            samples.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            cpu += static_cast<double>(std::clock() - c0) * 1000.0 / static_cast<double>(CLOCKS_PER_SEC);
        }
        cpuMs = cpu;
        walking = windows ? static_cast<double>(walked) / windows : 0.0;
        living = zone->CountLiving();
        aggressive = zone->CountAggressive();
        fought = zone->CountFought(startHitPoints);
        state.PauseTiming();
        zone.reset();
        state.ResumeTiming();
    }
    // The counts go in the message, so a failed run tells what it saw.
    const std::string seen = "no added unit walked or none fought: the figures would be of idle units (made " +
                             std::to_string(made) + ", walking " + std::to_string(walking) + ", fought " +
                             std::to_string(fought) + ", aggressive " + std::to_string(aggressive) + ")";
    if (!dm_bench::Check(state, walking >= 1.0 && fought > 0, seen)) return;
    std::sort(samples.begin(), samples.end());
    state.counters["units"] = static_cast<double>(made);
    state.counters["walking"] = walking;
    state.counters["living"] = living;
    state.counters["fighting"] = aggressive;
    state.counters["fought"] = fought;
    state.counters["mean_ms"] = cpuMs / kSteps;
    state.counters["p99_ms"] = samples[samples.size() * 99 / 100];
}
BENCHMARK(WorldStep)->Arg(50)->Arg(200)->Arg(500)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

DM_BENCHMARK_MAIN();
