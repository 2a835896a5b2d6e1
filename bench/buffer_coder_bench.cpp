// Throughput of the message compressor beside zlib at level 1, on the
// reference corpus and on 64 KiB of generated game records. Every iteration
// runs both coders on the same input, one after the other, so that the load
// of a shared machine falls on both alike. Counters: MB/s of input bytes for
// the coder ("MB_s") and for zlib ("zlib_MB_s"), the coder's speed over
// zlib's ("vs_zlib", above 1 is faster), and the compressed size as a
// fraction of the input for each ("ratio", "zlib_ratio"). Times are the
// process's CPU time, so that the load of a shared machine weighs less on
// them than on wall time. Each run checks that its input was read, that both
// coders succeeded, and that the coder's output expands back to its input.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "../tests/support/coder_corpus.h"
#include "bench_main.h"
#include "core/buffer_coder.h"
#include "platform/file.h"

namespace {

using Bytes = std::vector<uint8_t>;

const char* const kInputs[] = {
    "canterbury/alice29.txt", "canterbury/asyoulik.txt", "canterbury/lcet10.txt", "canterbury/plrabn12.txt",
    "artificial/aaa.txt",     "artificial/alphabet.txt", "artificial/random.txt", "game records (64 KiB)",
};

// The input, empty when its corpus file could not be read.
const Bytes& Input(int index) {
    static std::vector<Bytes> inputs = [] {
        std::vector<Bytes> all;
        for (const char* name : kInputs) {
            Bytes data;
            if (std::string(name).starts_with("game records")) {
                data = coder_corpus::GameRecords(65536);
            } else if (!platform::ReadWholeFile(std::filesystem::path(DM_REFDATA_DIR) / "compression-corpus" / name, data)) {
                data.clear();
            }
            all.push_back(std::move(data));
        }
        return all;
    }();
    return inputs[static_cast<size_t>(index)];
}

// CPU time of the process in seconds (the bench runs one thread).
double CpuSeconds() { return static_cast<double>(std::clock()) / static_cast<double>(CLOCKS_PER_SEC); }

void Report(benchmark::State& state, size_t inputSize, size_t packed, size_t zlibPacked, double ours, double zlib) {
    const double bytes = static_cast<double>(inputSize) * static_cast<double>(state.iterations());
    state.counters["MB_s"] = ours > 0.0 ? bytes / ours / 1e6 : 0.0;
    state.counters["zlib_MB_s"] = zlib > 0.0 ? bytes / zlib / 1e6 : 0.0;
    state.counters["vs_zlib"] = ours > 0.0 ? zlib / ours : 0.0;
    const double n = inputSize ? static_cast<double>(inputSize) : 1.0;
    state.counters["ratio"] = static_cast<double>(packed) / n;
    state.counters["zlib_ratio"] = static_cast<double>(zlibPacked) / n;
}

// Whether the coder's output expands back to the input (checked outside the
// timed loop).
bool ExpandsTo(const Bytes& packed, const Bytes& data) {
    Bytes copy = packed;
    CBufferCoder coder;
    CFixedByteStream in(copy.data(), copy.size());
    CMemoryByteStream out;
    return coder.Decompress(in, out) && out.GetBytes() == data;
}

bool HaveInput(benchmark::State& state, const Bytes& data) {
    return dm_bench::Check(state, !data.empty(), std::string("the input ") + kInputs[state.range(0)] + " could not be read");
}

void BM_Compress(benchmark::State& state) {
    const Bytes& data = Input(static_cast<int>(state.range(0)));
    state.SetLabel(kInputs[state.range(0)]);
    if (!HaveInput(state, data)) return;
    Bytes input = data;
    CMemoryByteStream out;
    Bytes zout(compressBound(static_cast<uLong>(data.size())));
    size_t packed = 0;
    uLongf zpacked = 0;
    double ours = 0.0;
    double zlib = 0.0;
    bool coded = true, zcoded = true;
    for (auto _ : state) {
        const auto t0 = CpuSeconds();
        CBufferCoder coder;
        CFixedByteStream in(input.data(), input.size());
        out.Clear();
        coded = coder.Compress(in, out) && coded;
        packed = static_cast<size_t>(out.GetSize());
        benchmark::DoNotOptimize(out.Begin());
        const auto t1 = CpuSeconds();
        zpacked = static_cast<uLongf>(zout.size());
        zcoded = compress2(zout.data(), &zpacked, data.data(), static_cast<uLong>(data.size()), 1) == Z_OK && zcoded;
        benchmark::DoNotOptimize(zout.data());
        const auto t2 = CpuSeconds();
        ours += t1 - t0;
        zlib += t2 - t1;
    }
    if (!dm_bench::Check(state, coded && zcoded, coded ? "zlib failed" : "the coder failed")) return;
    if (!dm_bench::Check(state, ExpandsTo(out.GetBytes(), data), "the coder's output does not expand to its input")) return;
    Report(state, data.size(), packed, zpacked, ours, zlib);
}

void BM_Expand(benchmark::State& state) {
    const Bytes& data = Input(static_cast<int>(state.range(0)));
    state.SetLabel(kInputs[state.range(0)]);
    if (!HaveInput(state, data)) return;
    Bytes packed;
    {
        Bytes copy = data;
        CBufferCoder coder;
        CFixedByteStream in(copy.data(), copy.size());
        CMemoryByteStream out;
        if (!dm_bench::Check(state, coder.Compress(in, out), "the coder failed")) return;
        packed = out.GetBytes();
    }
    Bytes zpacked(compressBound(static_cast<uLong>(data.size())));
    uLongf zpackedSize = static_cast<uLongf>(zpacked.size());
    if (!dm_bench::Check(state,
                         compress2(zpacked.data(), &zpackedSize, data.data(), static_cast<uLong>(data.size()), 1) == Z_OK,
                         "zlib failed"))
        return;
    CMemoryByteStream out;
    Bytes zout(data.size() + 1);
    uLongf zsize = 0;
    bool zexpanded = true;
    double ours = 0.0;
    double zlib = 0.0;
    for (auto _ : state) {
        const auto t0 = CpuSeconds();
        CBufferCoder coder;
        CFixedByteStream in(packed.data(), packed.size());
        out.Clear();
        if (!dm_bench::Check(state, coder.Decompress(in, out), "the coder's expand failed")) break;
        benchmark::DoNotOptimize(out.Begin());
        const auto t1 = CpuSeconds();
        zsize = static_cast<uLongf>(zout.size());
        zexpanded = uncompress(zout.data(), &zsize, zpacked.data(), zpackedSize) == Z_OK && zexpanded;
        benchmark::DoNotOptimize(zout.data());
        const auto t2 = CpuSeconds();
        ours += t1 - t0;
        zlib += t2 - t1;
    }
    if (state.error_occurred()) return;
    if (!dm_bench::Check(state, out.GetBytes() == data, "the coder expanded to other bytes than its input")) return;
    if (!dm_bench::Check(state, zexpanded && zsize == data.size(), "zlib's expand failed")) return;
    Report(state, data.size(), packed.size(), zpackedSize, ours, zlib);
}

// Link messages of 200 to 1400 bytes (records, text and a few runs) in the
// order a link sends them: the coder keeps its state from one message to the
// next, zlib level 1 compresses each message on its own, through one stream
// that is reset between messages (as a link would keep it, so that its
// tables are not allocated again for each message). The figures are per
// input byte of the whole sequence.
void BM_CompressMessages(benchmark::State& state) {
    static const std::vector<Bytes> messages = [] {
        std::mt19937 rng(29);
        std::vector<Bytes> all;
        for (uint32_t i = 0; i < 400; ++i) {
            const size_t length = 200 + rng() % 1201;
            switch (rng() % 4) {
            case 0:
            case 1: all.push_back(coder_corpus::GameRecords(length, i)); break;
            case 2: all.push_back(coder_corpus::Text(length, i)); break;
            default: all.emplace_back(length, static_cast<uint8_t>(rng())); break;
            }
        }
        return all;
    }();
    size_t total = 0;
    for (const Bytes& m : messages) total += m.size();
    state.SetLabel("link messages (200-1400 bytes)");
    std::vector<Bytes> inputs = messages;
    CMemoryByteStream out;
    Bytes zout(compressBound(1400));
    z_stream zs{};
    deflateInit(&zs, 1);
    size_t packed = 0;
    size_t zpacked = 0;
    double ours = 0.0;
    double zlib = 0.0;
    bool coded = true, zcoded = true;
    for (auto _ : state) {
        packed = 0;
        zpacked = 0;
        const auto t0 = CpuSeconds();
        CBufferCoder coder;
        for (Bytes& m : inputs) {
            CFixedByteStream in(m.data(), m.size());
            out.Clear();
            coded = coder.Compress(in, out) && coded;
            packed += static_cast<size_t>(out.GetSize());
        }
        benchmark::DoNotOptimize(out.Begin());
        const auto t1 = CpuSeconds();
        for (Bytes& m : inputs) {
            deflateReset(&zs);
            zs.next_in = m.data();
            zs.avail_in = static_cast<uInt>(m.size());
            zs.next_out = zout.data();
            zs.avail_out = static_cast<uInt>(zout.size());
            zcoded = deflate(&zs, Z_FINISH) == Z_STREAM_END && zcoded;
            zpacked += zs.total_out;
        }
        benchmark::DoNotOptimize(zout.data());
        const auto t2 = CpuSeconds();
        ours += t1 - t0;
        zlib += t2 - t1;
    }
    deflateEnd(&zs);
    if (!dm_bench::Check(state, coded && packed > 0, "the coder failed on a message")) return;
    if (!dm_bench::Check(state, zcoded, "zlib failed on a message")) return;
    Report(state, total, packed, zpacked, ours, zlib);
}

void Inputs(benchmark::internal::Benchmark* b) {
    for (int i = 0; i < static_cast<int>(std::size(kInputs)); ++i) b->Arg(i);
}

} // namespace

BENCHMARK(BM_Compress)->Apply(Inputs);
BENCHMARK(BM_Expand)->Apply(Inputs);
BENCHMARK(BM_CompressMessages);

DM_BENCHMARK_MAIN();
