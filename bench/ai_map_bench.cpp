// Passability of the AI map: a full update of a 512 x 512 tile zone (8 x 8
// sectors) with 5% of its tiles crossed by spans, and the 16 x 16 update of a
// lever's rectangle.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "ai/ai_map.h"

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

void BM_FullUpdatePassability(benchmark::State& state) {
    CAIMap& map = SyntheticMap();
    for (auto _ : state) {
        map.UpdatePassability(0, map.GetWidth() - 1, 0, map.GetHeight() - 1);
        benchmark::DoNotOptimize(map.Tile(100, 100).passability);
    }
}
BENCHMARK(BM_FullUpdatePassability)->Unit(benchmark::kMillisecond);

void BM_LeverRectangleUpdate(benchmark::State& state) {
    CAIMap& map = SyntheticMap();
    for (auto _ : state) {
        map.UpdatePassability(200, 215, 300, 315);
        benchmark::DoNotOptimize(map.Tile(205, 305).passability);
    }
}
BENCHMARK(BM_LeverRectangleUpdate)->Unit(benchmark::kMicrosecond);

} // namespace
BENCHMARK_MAIN();
