// Passability of the AI map: a full update of a 512 x 512 tile zone (8 x 8
// sectors) with 5% of its tiles crossed by spans, and the 16 x 16 update of a
// lever's rectangle. Each run starts from tiles whose passability was wiped
// and checks that the update gave back what a first update computed.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "ai/ai_map.h"
#include "bench_main.h"

namespace {

std::unique_ptr<CAIMap> BuildSyntheticMap() {
    auto map = std::make_unique<CAIMap>();
    map->SetupGrids(8, 8, 51.1f);
    auto& descriptions = map->Descriptions();
    for (int kind = 0; kind < kTileKinds; ++kind) descriptions[static_cast<size_t>(kind)].CostMul = 1 + kind % 5;
    std::mt19937 rng(42);
    const int32_t w = map->GetWidth();
    const int32_t h = map->GetHeight();
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            SAITile& tile = map->Tile(x, y);
            // Rolling ground with a lake in one corner.
            tile.height = static_cast<uint16_t>(100 + (x / 7 + y / 5) % 4);
            if (x > 400 && y > 400) tile.water = static_cast<uint16_t>(((x + y) % 20) | kWaterFlag);
            map->SetTileKind(x, y, static_cast<int>(rng() % kTileKinds));
        }
    }
    map->FinishLoad();
    // 5% of the tiles carry a span of a random kind over part of a body.
    const int32_t spans = w * h / 20;
    for (int32_t i = 0; i < spans; ++i) {
        SSpanCandidate c;
        c.column = static_cast<int32_t>(rng() % static_cast<uint32_t>(w));
        c.row = static_cast<int32_t>(rng() % static_cast<uint32_t>(h));
        c.kind = static_cast<int8_t>(rng() % 5);
        c.bottom = 100 + static_cast<int32_t>(rng() % 20);
        c.top = c.bottom + 1 + static_cast<int32_t>(rng() % 30);
        map->AddSpan(c);
    }
    return map;
}

CAIMap& SyntheticMap() {
    static std::unique_ptr<CAIMap> map = BuildSyntheticMap();
    return *map;
}

// The passability words of a rectangle, row by row.
std::vector<uint32_t> Passability(CAIMap& map, int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
    std::vector<uint32_t> words;
    for (int32_t y = y0; y <= y1; ++y)
        for (int32_t x = x0; x <= x1; ++x) words.push_back(map.Tile(x, y).passability);
    return words;
}

// Times the update of the rectangle, from its tiles wiped, and checks that it
// gave back the passability a first update computed, some of it passable.
void TimeUpdate(benchmark::State& state, int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
    CAIMap& map = SyntheticMap();
    map.UpdatePassability(x0, x1, y0, y1);
    const std::vector<uint32_t> want = Passability(map, x0, x1, y0, y1);
    for (int32_t y = y0; y <= y1; ++y)
        for (int32_t x = x0; x <= x1; ++x) map.Tile(x, y).passability = 0;
    for (auto _ : state) {
        map.UpdatePassability(x0, x1, y0, y1);
        benchmark::DoNotOptimize(map.Tile(x0, y0).passability);
    }
    bool anyPassable = false;
    for (uint32_t word : want) anyPassable = anyPassable || word != 0;
    if (!dm_bench::Check(state, anyPassable, "the update left every tile impassable")) return;
    dm_bench::Check(state, Passability(map, x0, x1, y0, y1) == want, "the update gave other passability than the first");
}

void BM_FullUpdatePassability(benchmark::State& state) {
    CAIMap& map = SyntheticMap();
    TimeUpdate(state, 0, map.GetWidth() - 1, 0, map.GetHeight() - 1);
}
BENCHMARK(BM_FullUpdatePassability)->Unit(benchmark::kMillisecond);

void BM_LeverRectangleUpdate(benchmark::State& state) { TimeUpdate(state, 200, 215, 300, 315); }
BENCHMARK(BM_LeverRectangleUpdate)->Unit(benchmark::kMicrosecond);

} // namespace
DM_BENCHMARK_MAIN();
