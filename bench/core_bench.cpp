// Hot paths of the core library: random draws (a decrement and a load, with a
// round every 256 draws), small writes into a growing memory stream, and the
// byte-run difference of two 4 KiB object states that differ in a few places.
// Each run checks what it made: draws that vary, the bytes written, a
// difference shorter than the state.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench_main.h"
#include "core/memory_stream.h"
#include "core/random.h"

namespace {

void BM_RandomNext(benchmark::State& state) {
    auto random = std::make_unique<CRandom>();
    random->InitWithSeed(1u);
    uint32_t first = random->Next(), last = first;
    for (auto _ : state) benchmark::DoNotOptimize(last = random->Next());
    dm_bench::Check(state, last != first || state.iterations() == 0, "the generator repeats one number");
}
BENCHMARK(BM_RandomNext);

void BM_MemoryStreamSmallWrites(benchmark::State& state) {
    int32_t size = 0;
    for (auto _ : state) {
        CMemoryStream stream;
        for (int i = 0; i < 4096; ++i) stream.WriteInt32(i);
        benchmark::DoNotOptimize(stream.GetData());
        size = stream.GetSize();
    }
    if (!dm_bench::Check(state, size == 4096 * 4, "the stream holds " + std::to_string(size) + " bytes, not 16384"))
        return;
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
    int32_t size = 0;
    bool written = true;
    for (auto _ : state) {
        CMemoryStream difference;
        written = difference.WriteDifference(base, target) && written;
        benchmark::DoNotOptimize(difference.GetData());
        size = difference.GetSize();
    }
    // 43 changed bytes, each a run of its own.
    if (!dm_bench::Check(state, written && size > 43 && size < 4096,
                         "a difference of " + std::to_string(size) + " bytes"))
        return;
    state.SetBytesProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_Difference);

} // namespace

DM_BENCHMARK_MAIN();
