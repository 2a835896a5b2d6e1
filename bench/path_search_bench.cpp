#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// Path search on synthetic 512 x 512 tile maps (open field, 20% random
// blocks, a maze) with a built block graph: 1,000 seeded start and goal pairs
// at each of three distances (short: at most 24 octile; medium: about 100
// tiles; long: about 400 tiles). Counters: mean, p99 and max microseconds per
// search, cells expanded per search, heap allocations during the searches
// (zero once the scratch is warm) and paths that broke a rule (must be zero):
// a step to a tile that is not a neighbour, a tile its class cannot pass, or
// a reported cost that differs from the cost recomputed for the path handed
// over.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>

#include "ai/ai_map.h"
#include "ai/block_graph.h"
#include "ai/path_smoother.h"

namespace {

std::atomic<bool> g_counting{false};
std::atomic<int64_t> g_allocations{0};

} // namespace

void* operator new(std::size_t size) {
    if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr int kMovementClass = 2;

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

enum MapKind { kOpen = 0, kRandom = 1, kMaze = 2 };

uint32_t AllClasses(uint32_t v) {
    uint32_t word = 0;
    for (int c = 0; c < kMovementClasses; ++c) word |= v << (4 * c);
    return word;
}

struct World {
    CAIMap map;
};

std::unique_ptr<World> BuildWorld(MapKind kind) {
    auto world = std::make_unique<World>();
    CAIMap& map = world->map;
    map.SetupGrids(8, 8, 51.1f);
    map.SecondOccupancyGrid().assign(static_cast<size_t>(map.GetWidth()) * static_cast<size_t>(map.GetHeight()), 0);
    std::mt19937 rng(1234);
    const int32_t w = map.GetWidth();
    const int32_t h = map.GetHeight();
    for (int32_t r = 0; r < h; ++r) {
        for (int32_t c = 0; c < w; ++c) {
            bool blocked = c < 3 || r < 3 || c >= w - 3 || r >= h - 3;
            if (kind == kRandom && rng() % 5 == 0) blocked = true;
            if (kind == kMaze) {
                // Walls every 16 tiles with a 4-tile gap at a seeded place.
                const bool wallColumn = c % 16 == 0;
                const bool wallRow = r % 16 == 0;
                if (wallColumn || wallRow) blocked = true;
            }
            SAITile& t = map.Tile(c, r);
            t.passability = blocked ? 0 : AllClasses(14);
            t.height = 100;
        }
    }
    if (kind == kMaze) {
        // Open a gap in each wall segment between two crossings.
        for (int32_t a = 0; a < w / 16; ++a) {
            for (int32_t b = 0; b < h / 16; ++b) {
                const int32_t gapV = 16 * b + 2 + static_cast<int32_t>(rng() % 10);
                const int32_t gapH = 16 * a + 2 + static_cast<int32_t>(rng() % 10);
                for (int32_t k = 0; k < 4; ++k) {
                    const int32_t c = 16 * a;
                    if (c >= 3 && c < w - 3 && gapV + k < h - 3) map.Tile(c, gapV + k).passability = AllClasses(14);
                    const int32_t r = 16 * b;
                    if (r >= 3 && r < h - 3 && gapH + k < w - 3) map.Tile(gapH + k, r).passability = AllClasses(14);
                }
            }
        }
    }
    CAIBlockGraph& graph = map.GetBlockGraph();
    graph.Resize(map);
    graph.UpdateBlocks(map, 0, graph.GetBlocksAcross(), 0, graph.GetBlocksDown());
    return world;
}

World& GetWorld(MapKind kind) {
    static std::unique_ptr<World> worlds[3];
    if (!worlds[kind]) worlds[kind] = BuildWorld(kind);
    return *worlds[kind];
}

struct Pair {
    int32_t sc, sr, gc, gr;
};

std::vector<Pair> MakePairs(const CAIMap& map, int distance, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<Pair> pairs;
    const int32_t w = map.GetWidth();
    while (pairs.size() < 1000) {
        const int32_t sc = 4 + static_cast<int32_t>(rng() % static_cast<uint32_t>(w - 8));
        const int32_t sr = 4 + static_cast<int32_t>(rng() % static_cast<uint32_t>(w - 8));
        int32_t gc;
        int32_t gr;
        if (distance == 0) {
            gc = sc + static_cast<int32_t>(rng() % 41) - 20;
            gr = sr + static_cast<int32_t>(rng() % 41) - 20;
            if (CAIMap::OctileDistance(sc, sr, gc, gr) > 24) continue;
        } else {
            const double angle = static_cast<double>(rng() % 3600) * 3.14159265358979 / 1800.0;
            gc = sc + static_cast<int32_t>(std::lround(distance * std::cos(angle)));
            gr = sr + static_cast<int32_t>(std::lround(distance * std::sin(angle)));
        }
        if (!map.InMap(gc, gr) || (gc == sc && gr == sr)) continue;
        if (map.GetPassability(sc, sr, kMovementClass) == 0 || map.GetPassability(gc, gr, kMovementClass) == 0) continue;
        pairs.push_back({sc, sr, gc, gr});
    }
    return pairs;
}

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
    const std::vector<Pair> pairs = MakePairs(world.map, distance, 99 + static_cast<uint32_t>(distance));
    BenchUnit unit;
    CUnitPath path;
    path.remaining.reserve(4096);
    path.window.reserve(64);
    path.excludedBlocks.reserve(256);
    std::vector<double> times(pairs.size());
    int64_t allocations = 0;
    int64_t expansions = 0;
    int64_t found = 0;
    int64_t unsound = 0;
    // One warm-up pass grows every scratch buffer to its working size.
    bool warm = false;
    for (auto _ : state) {
        allocations = expansions = found = unsound = 0;
        for (int pass = warm ? 1 : 0; pass < 2; ++pass) {
            for (size_t i = 0; i < pairs.size(); ++i) {
                const Pair& p = pairs[i];
                unit.position = CVector((p.sc + 0.5f) * 0.5f, (p.sr + 0.5f) * 0.5f, 0.0f);
                path.Reset();
                const int64_t e0 = world.map.GetWindowExpansions();
                const CVector goal((p.gc + 0.5f) * 0.5f, (p.gr + 0.5f) * 0.5f, 0.0f);
                g_counting = pass == 1;
                const auto t0 = std::chrono::steady_clock::now();
                const bool ok = world.map.FindPath(unit, goal, path, 1000000.0f, 0.0f);
                const auto t1 = std::chrono::steady_clock::now();
                g_counting = false;
                if (pass == 0) continue;
                times[i] = std::chrono::duration<double, std::micro>(t1 - t0).count();
                expansions += world.map.GetWindowExpansions() - e0;
                if (ok) {
                    ++found;
                    if (!PathIsSound(world.map, unit, path)) ++unsound;
                }
            }
        }
        warm = true;
        allocations = g_allocations.exchange(0);
    }
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    double sum = 0.0;
    for (double t : sorted) sum += t;
    const double n = static_cast<double>(sorted.size());
    state.counters["mean_us"] = sum / n;
    state.counters["p99_us"] = sorted[static_cast<size_t>(0.99 * (n - 1))];
    state.counters["max_us"] = sorted.back();
    state.counters["expansions"] = static_cast<double>(expansions) / n;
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

BENCHMARK_MAIN();
