// Path search on synthetic 512 x 512 tile maps (open field, 20% random
// blocks, a maze) with a built block graph: 1,000 seeded start and goal pairs
// at each of three distances (short: at most 24 octile; medium: about 100
// tiles; long: about 400 tiles). Counters: mean microseconds per search (CPU
// time of the whole pass, so that the load of a shared machine weighs less on
// it), p99 and max microseconds per search (wall time), cells expanded per
// search, heap allocations during the searches (zero once the scratch is
// warm) and paths that broke a rule (must be zero):
// a step to a tile that is not a neighbour, a tile its class cannot pass, or
// a reported cost that differs from the cost recomputed for the path handed
// over. Beside them, from the same run on the same pairs, a textbook octile
// A*: its mean microseconds and expansions, and vs_astar, the mean time of
// the path search over the A*'s (CPU times). A run fails when a path broke a
// rule, when the search missed a path the A* found, or when it found none;
// a quick run (--quick) takes 50 pairs.
#include "allocation_counter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <new>
#include <random>

#include "../tests/support/path_maps.h"
#include "ai/ai_map.h"
#include "ai/block_graph.h"
#include "ai/path_smoother.h"
#include "bench_main.h"

using dm_bench::g_allocations;
using dm_bench::g_counting;

namespace {

constexpr int kMovementClass = 2;

// CPU time of the process in microseconds (the bench runs one thread; reading
// it is a system call, so whole passes are timed with it).
double CpuMicros() { return static_cast<double>(std::clock()) * (1e6 / static_cast<double>(CLOCKS_PER_SEC)); }

class BenchUnit : public IAIMapObject {
public:
    CVector position;
    int GetClassId() const override { return kUnitClassId; }
    CVector GetPosition() const override { return position; }
    void SetPosition(const CVector& p) override { position = p; }
    CQuaternion GetOrientation() const override { return CQuaternion(); }
    void SetOrientation(const CQuaternion&) override {}
    void SetPlacementMatrix(const CMatrix&) override {}
    float GetRadius() const override { return 0.5f; }
    bool IsDead() const override { return false; }
    const std::string& GetName() const override { return m_name; }
    int32_t GetGridColumn() const override { return -1; }
    int32_t GetGridRow() const override { return -1; }
    void SetGridTile(int32_t, int32_t) override {}
    uint32_t GetFlags() const override { return 0; }
    void SetFlags(uint32_t) override {}
    int GetMovementClass() const override { return kMovementClass; }
    bool UsesSecondOccupancyLayer() const override { return false; }
    const std::vector<std::string>& GetAIPartNames() const override { return m_parts; }
    int FindNodeIndex(const std::string&) const override { return -1; }
    const SAIFigureNode& GetNode(int) const override { return m_node; }
    bool RefreshesBlockGraph() const override { return false; }
    void OnRemovedFromGrid() override {}

private:
    std::string m_name = "bench";
    std::vector<std::string> m_parts;
    SAIFigureNode m_node;
};

using path_maps::MapKind;
using path_maps::Pair;

struct World {
    CAIMap map;
};

World& GetWorld(MapKind kind) {
    static std::unique_ptr<World> worlds[3];
    if (!worlds[kind]) {
        worlds[kind] = std::make_unique<World>();
        path_maps::BuildMap(worlds[kind]->map, kind);
    }
    return *worlds[kind];
}

// The textbook search to compare with: A* on the 8-connected grid with the
// octile estimate, 1024 per straight and 1448 per diagonal step over every
// tile the class can pass, a binary heap with lazy deletion and stamped
// per-tile state so that nothing is cleared or allocated per search.
class OctileAStar {
public:
    explicit OctileAStar(const CAIMap& map) : m_width(map.GetWidth()), m_height(map.GetHeight()) {
        const size_t n = static_cast<size_t>(m_width) * static_cast<size_t>(m_height);
        m_cost.assign(n, 0);
        m_stamp.assign(n, 0);
        m_closed.assign(n, 0);
        m_passable.assign(n, 0);
        for (int32_t r = 0; r < m_height; ++r) {
            for (int32_t c = 0; c < m_width; ++c) {
                m_passable[Index(c, r)] = map.GetPassability(c, r, kMovementClass) != 0 ? 1 : 0;
            }
        }
        m_heap.reserve(n);
    }

    // The cost of the cheapest path, -1 when there is none; expansions counts
    // the tiles settled.
    int32_t Search(int32_t sc, int32_t sr, int32_t gc, int32_t gr, int64_t& expansions) {
        ++m_generation;
        m_heap.clear();
        const size_t start = Index(sc, sr);
        const size_t goal = Index(gc, gr);
        Open(start, 0, Estimate(sc, sr, gc, gr));
        while (!m_heap.empty()) {
            std::pop_heap(m_heap.begin(), m_heap.end(), Later);
            const Entry e = m_heap.back();
            m_heap.pop_back();
            if (m_closed[e.tile] == m_generation || e.g != m_cost[e.tile]) continue;
            m_closed[e.tile] = m_generation;
            ++expansions;
            if (e.tile == goal) return e.g;
            const int32_t c = static_cast<int32_t>(e.tile % static_cast<size_t>(m_width));
            const int32_t r = static_cast<int32_t>(e.tile / static_cast<size_t>(m_width));
            for (int k = 0; k < 8; ++k) {
                static constexpr int kStep[8][2] = {{1, 0},  {-1, 0}, {0, 1},  {0, -1},
                                                    {1, 1},  {1, -1}, {-1, 1}, {-1, -1}};
                const int32_t nc = c + kStep[k][0];
                const int32_t nr = r + kStep[k][1];
                if (nc < 0 || nr < 0 || nc >= m_width || nr >= m_height) continue;
                const size_t n = Index(nc, nr);
                if (!m_passable[n] || m_closed[n] == m_generation) continue;
                const int32_t g = e.g + (k < 4 ? 1024 : 1448);
                if (m_stamp[n] == m_generation && m_cost[n] <= g) continue;
                Open(n, g, g + Estimate(nc, nr, gc, gr));
            }
        }
        return -1;
    }

private:
    struct Entry {
        int32_t f;
        int32_t g;
        size_t tile;
    };
    static bool Later(const Entry& a, const Entry& b) { return a.f > b.f || (a.f == b.f && a.g < b.g); }
    size_t Index(int32_t c, int32_t r) const {
        return static_cast<size_t>(r) * static_cast<size_t>(m_width) + static_cast<size_t>(c);
    }
    static int32_t Estimate(int32_t c, int32_t r, int32_t gc, int32_t gr) {
        const int32_t dx = std::abs(c - gc);
        const int32_t dy = std::abs(r - gr);
        return 1024 * std::abs(dx - dy) + 1448 * std::min(dx, dy);
    }
    void Open(size_t tile, int32_t g, int32_t f) {
        m_cost[tile] = g;
        m_stamp[tile] = m_generation;
        m_heap.push_back({f, g, tile});
        std::push_heap(m_heap.begin(), m_heap.end(), Later);
    }

    int32_t m_width;
    int32_t m_height;
    uint32_t m_generation = 0;
    std::vector<int32_t> m_cost;
    std::vector<uint32_t> m_stamp;
    std::vector<uint32_t> m_closed;
    std::vector<uint8_t> m_passable;
    std::vector<Entry> m_heap;
};

// Checked after the timed search (it may allocate): the whole tile path is
// connected, passable for the class, and its cost recomputed by a smoother
// of its own equals the cost the search reported. A path that was found with
// fewer than 3 waypoints is not refined and reports 0.
bool PathIsSound(const CAIMap& map, const BenchUnit& unit, const CUnitPath& path) {
    std::vector<CWaypoint> all = path.window;
    for (size_t i = 1; i < path.remaining.size(); ++i) all.push_back(path.remaining[i]);
    for (size_t i = 0; i < all.size(); ++i) {
        if (map.GetPassability(all[i].column, all[i].row, kMovementClass) == 0) return false;
        if (i == 0) continue;
        const int dx = all[i].column - all[i - 1].column;
        const int dy = all[i].row - all[i - 1].row;
        if (std::abs(dx) > 1 || std::abs(dy) > 1 || (dx == 0 && dy == 0)) return false;
    }
    CPathSmoother check;
    const int32_t cost = check.Evaluate(map, SCostProfile::ForUnit(unit, false), CAIMap::GetUnitClearance(unit), all,
                                        CAIMap::GetFacingCode(unit),
                                        CAIMap::GetEdgeFactor(path.targetX, path.targetY));
    return cost == path.pathCost || (all.size() < 3 && path.pathCost == 0);
}

void BM_FindPath(benchmark::State& state) {
    const auto kind = static_cast<MapKind>(state.range(0));
    const int distance = static_cast<int>(state.range(1));
    World& world = GetWorld(kind);
    const std::vector<Pair> pairs = path_maps::MakePairs(world.map, kMovementClass, distance,
                                                         99 + static_cast<uint32_t>(distance), dm_bench::Quick() ? 50 : 1000);
    if (!dm_bench::Check(state, !pairs.empty(), "no start and goal pairs at this distance")) return;
    OctileAStar astar(world.map);
    BenchUnit unit;
    CUnitPath path;
    path.remaining.reserve(4096);
    path.window.reserve(64);
    path.excludedBlocks.reserve(256);
    const auto search = [&](const Pair& p) {
        unit.position = CVector((p.sc + 0.5f) * 0.5f, (p.sr + 0.5f) * 0.5f, 0.0f);
        path.Reset();
        const CVector goal((p.gc + 0.5f) * 0.5f, (p.gr + 0.5f) * 0.5f, 0.0f);
        return world.map.FindPath(unit, goal, path, 1000000.0f, 0.0f);
    };
    // A first pass grows every scratch buffer to its working size and checks
    // every path (the results do not change from pass to pass).
    int64_t found = 0;
    int64_t unsound = 0;
    int64_t missed = 0;
    for (const Pair& p : pairs) {
        if (!search(p)) {
            int64_t ignored = 0;
            if (astar.Search(p.sc, p.sr, p.gc, p.gr, ignored) >= 0) ++missed;
            continue;
        }
        ++found;
        if (!PathIsSound(world.map, unit, path)) ++unsound;
    }
    if (!dm_bench::Check(state, found > 0, "the search found no path")) return;
    if (!dm_bench::Check(state, unsound == 0, std::to_string(unsound) + " of the paths found broke a rule")) return;
    if (!dm_bench::Check(state, missed == 0, std::to_string(missed) + " paths the A* finds were not found")) return;
    std::vector<double> times(pairs.size());
    double cpu = 0.0;
    double astarCpu = 0.0;
    int64_t astarExpansions = 0;
    int64_t allocations = 0;
    int64_t expansions = 0;
    for (auto _ : state) {
        // The timed pass: the mean from the CPU time of the whole pass, the
        // spread from the wall time of each search.
        astarExpansions = 0;
        const int64_t e0 = world.map.GetWindowExpansions();
        g_allocations = 0;
        const double c0 = CpuMicros();
        for (size_t i = 0; i < pairs.size(); ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            g_counting = true;
            benchmark::DoNotOptimize(search(pairs[i]));
            g_counting = false;
            times[i] = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
        }
        const double c1 = CpuMicros();
        allocations = g_allocations.exchange(0);
        expansions = world.map.GetWindowExpansions() - e0;
        for (const Pair& p : pairs) benchmark::DoNotOptimize(astar.Search(p.sc, p.sr, p.gc, p.gr, astarExpansions));
        cpu = c1 - c0;
        astarCpu = CpuMicros() - c1;
    }
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    const double n = static_cast<double>(sorted.size());
    state.counters["mean_us"] = cpu / n;
    state.counters["p99_us"] = sorted[static_cast<size_t>(0.99 * (n - 1))];
    state.counters["max_us"] = sorted.back();
    state.counters["expansions"] = static_cast<double>(expansions) / n;
    state.counters["astar_us"] = astarCpu / n;
    state.counters["astar_exp"] = static_cast<double>(astarExpansions) / n;
    // How many times longer than the textbook search on the same pairs.
    state.counters["vs_astar"] = astarCpu > 0.0 ? cpu / astarCpu : 0.0;
    state.counters["allocs"] = static_cast<double>(allocations);
    state.counters["found"] = static_cast<double>(found);
    state.counters["unsound"] = static_cast<double>(unsound);
}

} // namespace

// Args: map kind (0 open, 1 random 20%, 2 maze), distance (0 short, 100, 400).
BENCHMARK(BM_FindPath)
    ->ArgsProduct({{0, 1, 2}, {0, 100, 400}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

DM_BENCHMARK_MAIN();
