// Throughput of the message compressor on the reference corpus, beside zlib at
// level 1 on the same data. Each run reports MB/s of input bytes (counter "MB") and the
// compressed size as a fraction of the input ("ratio").
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/buffer_coder.h"
#include "platform/file.h"

namespace {

using Bytes = std::vector<uint8_t>;

const char* const kFiles[] = {
    "canterbury/alice29.txt", "canterbury/asyoulik.txt", "canterbury/lcet10.txt", "canterbury/plrabn12.txt",
    "artificial/aaa.txt",     "artificial/alphabet.txt", "artificial/random.txt",
};

const Bytes& Corpus(int index) {
    static std::vector<Bytes> files = [] {
        std::vector<Bytes> all;
        for (const char* name : kFiles) {
            Bytes data;
            platform::ReadWholeFile(std::filesystem::path(DM_REFDATA_DIR) / "compression-corpus" / name, data);
            all.push_back(std::move(data));
        }
        return all;
    }();
    return files[static_cast<size_t>(index)];
}

Bytes CoderCompress(const Bytes& input) {
    Bytes copy = input;
    CBufferCoder coder;
    CFixedByteStream in(copy.data(), copy.size());
    CMemoryByteStream out;
    coder.Compress(in, out);
    return out.GetBytes();
}

void Finish(benchmark::State& state, size_t inputSize, size_t packedSize) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(inputSize));
    state.counters["ratio"] = inputSize ? static_cast<double>(packedSize) / static_cast<double>(inputSize) : 0.0;
    state.counters["MB"] = benchmark::Counter(static_cast<double>(inputSize) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_CoderCompress(benchmark::State& state) {
    const Bytes& data = Corpus(static_cast<int>(state.range(0)));
    state.SetLabel(kFiles[state.range(0)]);
    Bytes input = data;
    size_t packed = 0;
    for (auto _ : state) {
        CBufferCoder coder;
        CFixedByteStream in(input.data(), input.size());
        CMemoryByteStream out;
        coder.Compress(in, out);
        packed = static_cast<size_t>(out.GetSize());
        benchmark::DoNotOptimize(out.Begin());
    }
    Finish(state, data.size(), packed);
}

void BM_CoderExpand(benchmark::State& state) {
    const Bytes& data = Corpus(static_cast<int>(state.range(0)));
    state.SetLabel(kFiles[state.range(0)]);
    Bytes packed = CoderCompress(data);
    for (auto _ : state) {
        CBufferCoder coder;
        CFixedByteStream in(packed.data(), packed.size());
        CMemoryByteStream out;
        if (!coder.Decompress(in, out)) state.SkipWithError("expand failed");
        benchmark::DoNotOptimize(out.Begin());
    }
    Finish(state, data.size(), packed.size());
}

void BM_ZlibCompress(benchmark::State& state) {
    const Bytes& data = Corpus(static_cast<int>(state.range(0)));
    state.SetLabel(kFiles[state.range(0)]);
    Bytes out(compressBound(static_cast<uLong>(data.size())));
    uLongf packed = 0;
    for (auto _ : state) {
        packed = static_cast<uLongf>(out.size());
        compress2(out.data(), &packed, data.data(), static_cast<uLong>(data.size()), 1);
        benchmark::DoNotOptimize(out.data());
    }
    Finish(state, data.size(), packed);
}

void BM_ZlibExpand(benchmark::State& state) {
    const Bytes& data = Corpus(static_cast<int>(state.range(0)));
    state.SetLabel(kFiles[state.range(0)]);
    Bytes packed(compressBound(static_cast<uLong>(data.size())));
    uLongf packedSize = static_cast<uLongf>(packed.size());
    compress2(packed.data(), &packedSize, data.data(), static_cast<uLong>(data.size()), 1);
    Bytes out(data.size() + 1);
    for (auto _ : state) {
        uLongf size = static_cast<uLongf>(out.size());
        uncompress(out.data(), &size, packed.data(), packedSize);
        benchmark::DoNotOptimize(out.data());
    }
    Finish(state, data.size(), packedSize);
}

void Files(benchmark::internal::Benchmark* b) {
    for (int i = 0; i < static_cast<int>(std::size(kFiles)); ++i) b->Arg(i);
}

} // namespace

BENCHMARK(BM_CoderCompress)->Apply(Files);
BENCHMARK(BM_ZlibCompress)->Apply(Files);
BENCHMARK(BM_CoderExpand)->Apply(Files);
BENCHMARK(BM_ZlibExpand)->Apply(Files);

BENCHMARK_MAIN();
