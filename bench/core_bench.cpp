// Hot paths of the core library: random draws (a decrement and a load, with a
// round every 256 draws), small writes into a growing memory stream, and the
// byte-run difference of two 4 KiB object states that differ in a few places.
#include <benchmark/benchmark.h>

#include <memory>

#include "core/memory_stream.h"
#include "core/random.h"

namespace {

void BM_RandomNext(benchmark::State& state) {
    auto random = std::make_unique<CRandom>();
    random->InitWithSeed(1u);
    for (auto _ : state) benchmark::DoNotOptimize(random->Next());
}
BENCHMARK(BM_RandomNext);

void BM_MemoryStreamSmallWrites(benchmark::State& state) {
    for (auto _ : state) {
        CMemoryStream stream;
        for (int i = 0; i < 4096; ++i) stream.WriteInt32(i);
        benchmark::DoNotOptimize(stream.GetData());
    }
    state.SetBytesProcessed(state.iterations() * 4096 * 4);
}
BENCHMARK(BM_MemoryStreamSmallWrites);

void BM_Difference(benchmark::State& state) {
    CMemoryStream base;
    CMemoryStream target;
    for (int i = 0; i < 4096; ++i) {
        base.WriteUInt8(static_cast<uint8_t>(i));
        target.WriteUInt8(static_cast<uint8_t>(i % 97 == 0 ? i + 1 : i));
    }
    for (auto _ : state) {
        CMemoryStream difference;
        difference.WriteDifference(base, target);
        benchmark::DoNotOptimize(difference.GetData());
    }
    state.SetBytesProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_Difference);

} // namespace

BENCHMARK_MAIN();
