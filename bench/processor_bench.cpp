// Speed of the 2D graphics processor's kernels: conversions of 0xAARRGGBB
// pictures into 16-bit formats, S3 block decoding, the layer operations of
// composed skins on a 256 x 256 canvas, and the shadow triangle fill on a
// 64 x 64 target. Counters: pixels per second (of the picture converted,
// decoded, painted or written) and triangles per second. The conversions and
// the halving are checked pixel by pixel against a plain conversion written
// out channel by channel here; the other kernels are checked to have written
// their output (it no longer holds what it held before).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench_main.h"
#include "gfx/graphics_processor.h"

namespace {

constexpr int32_t kSide = 256;
constexpr int32_t kPixels = kSide * kSide;

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out(n);
    for (auto& b : out) b = static_cast<uint8_t>(rng());
    return out;
}

// Checks that the kernel changed its output from what it held before.
template <typename Pixels>
bool Wrote(benchmark::State& state, const Pixels& before, const Pixels& after) {
    return dm_bench::Check(state, before != after, "the kernel left its output as it was");
}

void SetPixelRate(benchmark::State& state, int64_t pixelsPerIteration) {
    state.counters["pixels"] =
        benchmark::Counter(static_cast<double>(pixelsPerIteration), benchmark::Counter::kIsIterationInvariantRate);
}

// One 0xAARRGGBB source pixel (bytes blue, green, red, alpha) in a 16-bit
// layout, each channel keeping its top bits: 5-6-5, 1-5-5-5 or 4-4-4-4 (the
// prepared masks of index -1 are 4-4-4-4 too).
uint16_t ReferencePixel(int32_t index, const uint8_t* bgra) {
    const uint32_t b = bgra[0], g = bgra[1], r = bgra[2], a = bgra[3];
    switch (index) {
    case kConvert565: return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
    case kConvert1555: return static_cast<uint16_t>((a >> 7) << 15 | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3);
    default: return static_cast<uint16_t>((a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | b >> 4);
    }
}

// The first pixel whose conversion differs from the reference, or -1.
int64_t FirstWrongPixel(int32_t index, const std::vector<uint8_t>& source, const std::vector<uint16_t>& out) {
    for (size_t i = 0; i < out.size(); ++i)
        if (out[i] != ReferencePixel(index, &source[4 * i])) return static_cast<int64_t>(i);
    return -1;
}

void BM_Convert(benchmark::State& state) {
    const int32_t index = static_cast<int32_t>(state.range(0));
    CGraphicsProcessor processor;
    // Index -1 stands for a layout without a fixed index (here 4-4-4-4 masks).
    processor.PrepareConversion(index, 0xF000, 0x0F00, 0x00F0, 0x000F);
    const std::vector<uint8_t> source = RandomBytes(size_t{kPixels} * 4, 1);
    std::vector<uint16_t> out(kPixels);
    for (auto _ : state) {
        processor.ConvertPixels(out.data(), source.data(), index, kPixels);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    const int64_t wrong = FirstWrongPixel(index, source, out);
    if (!dm_bench::Check(state, wrong < 0, "pixel " + std::to_string(wrong) + " differs from the plain conversion"))
        return;
    SetPixelRate(state, kPixels);
}
BENCHMARK(BM_Convert)->Arg(kConvert565)->Arg(kConvert1555)->Arg(kConvert4444)->Arg(-1);

void BM_Decode(benchmark::State& state) {
    const int32_t index = static_cast<int32_t>(state.range(0));
    const size_t blockBytes = index <= kDecodeDxt1To1555 ? 8 : 16;
    const size_t size = size_t{kPixels} / 16 * blockBytes;
    const std::vector<uint8_t> blocks = RandomBytes(size, 2);
    std::vector<uint16_t> out(kPixels);
    CGraphicsProcessor processor;
    for (auto _ : state) {
        processor.DecodeBlocks(out.data(), blocks.data(), size, index, kSide, kSide);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    if (!Wrote(state, std::vector<uint16_t>(kPixels), out)) return;
    SetPixelRate(state, kPixels);
}
BENCHMARK(BM_Decode)->Arg(kDecodeDxt1To565)->Arg(kDecodeDxt1To1555)->Arg(kDecodeDxt3To4444)->Arg(kDecodeDxt5To4444);

void BM_PaintLayer(benchmark::State& state) {
    const int32_t flag = static_cast<int32_t>(state.range(0));
    const std::vector<uint8_t> layer = RandomBytes(size_t{kPixels} * 4, 3);
    std::vector<uint32_t> canvas(kPixels, 0xFF404040);
    CGraphicsProcessor processor;
    for (auto _ : state) {
        processor.PaintLayer(canvas.data(), layer.data(), kPixels, flag);
        benchmark::DoNotOptimize(canvas.data());
        benchmark::ClobberMemory();
    }
    if (!Wrote(state, std::vector<uint32_t>(kPixels, 0xFF404040), canvas)) return;
    SetPixelRate(state, kPixels);
}
BENCHMARK(BM_PaintLayer)->Arg(0)->Arg(1);

void BM_Pack(benchmark::State& state) {
    const std::vector<uint8_t> bytes = RandomBytes(size_t{kPixels} * 4, 4);
    std::vector<uint32_t> source(kPixels), buffer(kPixels);
    std::memcpy(source.data(), bytes.data(), bytes.size());
    CGraphicsProcessor processor;
    for (auto _ : state) {
        buffer = source;
        processor.PackPixels(buffer.data(), kPixels);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    if (!Wrote(state, source, buffer)) return;
    SetPixelRate(state, kPixels);
}
BENCHMARK(BM_Pack);

void BM_Halve(benchmark::State& state) {
    const std::vector<uint8_t> bytes = RandomBytes(size_t{kPixels} * 4, 5);
    std::vector<uint32_t> source(kPixels), out(kPixels / 4);
    std::memcpy(source.data(), bytes.data(), bytes.size());
    CGraphicsProcessor processor;
    for (auto _ : state) {
        processor.HalvePicture(out.data(), source.data(), kSide / 2);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Each channel of an output pixel is the rounded mean of its 2 x 2 source pixels.
    int64_t wrong = -1;
    for (int32_t y = 0; y < kSide / 2 && wrong < 0; ++y)
        for (int32_t x = 0; x < kSide / 2 && wrong < 0; ++x) {
            const size_t at = size_t(2 * y) * kSide + size_t(2 * x);
            const uint32_t four[4] = {source[at], source[at + 1], source[at + kSide], source[at + kSide + 1]};
            uint32_t want = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                uint32_t sum = 2;
                for (uint32_t p : four) sum += (p >> shift) & 0xFF;
                want |= (sum / 4) << shift;
            }
            if (out[size_t(y) * (kSide / 2) + size_t(x)] != want) wrong = y * (kSide / 2) + x;
        }
    if (!dm_bench::Check(state, wrong < 0, "pixel " + std::to_string(wrong) + " differs from the plain halving"))
        return;
    SetPixelRate(state, kPixels);  // source pixels read
}
BENCHMARK(BM_Halve);

// Shadow images: 64 x 64 texels, triangles of a projected figure (mostly a
// few texels across, some up to a quarter of the image), textured ones
// sampling a 256 x 256 1-5-5-5 tree texture.
void BM_ShadowTriangles(benchmark::State& state) {
    const bool textured = state.range(0) != 0;
    constexpr int32_t kTarget = 64, kTriangles = 4096;
    std::vector<uint16_t> target(size_t{kTarget} * kTarget);
    std::vector<uint16_t> texture(kPixels);
    std::mt19937 rng(6);
    for (auto& t : texture) t = static_cast<uint16_t>(rng() & 0x8000 ? 0x8000 : 0);
    std::vector<SRasterTriangle> triangles(kTriangles);
    for (SRasterTriangle& t : triangles) {
        const int32_t size = rng() % 8 == 0 ? 16 : 4;
        const int32_t x = static_cast<int32_t>(rng() % (kTarget - size)), y = static_cast<int32_t>(rng() % (kTarget - size));
        for (SRasterVertex& c : t.corners) {
            c.x = x + static_cast<int32_t>(rng() % (size + 1));
            c.y = y + static_cast<int32_t>(rng() % (size + 1));
            c.u = static_cast<int32_t>(rng() % 256);
            c.v = static_cast<int32_t>(rng() % 256);
        }
        t.texture = texture.data();
        t.textureWidth = kSide;
        t.textureHeight = kSide;
        t.target = target.data();
        t.targetPitch = kTarget * 2;
        t.targetWidth = kTarget;
        t.targetHeight = kTarget;
        t.fill = 0x200;
    }
    CGraphicsProcessor processor;
    for (auto _ : state) {
        for (const SRasterTriangle& t : triangles) {
            if (textured) processor.FillTexturedTriangle(t);
            else processor.FillTriangle(t);
        }
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    if (!Wrote(state, std::vector<uint16_t>(size_t{kTarget} * kTarget), target)) return;
    state.counters["triangles"] = benchmark::Counter(kTriangles, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ShadowTriangles)->Arg(0)->Arg(1);

void BM_Smooth(benchmark::State& state) {
    std::vector<uint16_t> image(64 * 64);
    std::mt19937 rng(7);
    for (auto& t : image) t = static_cast<uint16_t>(rng());
    const std::vector<uint16_t> noise = image;
    CGraphicsProcessor processor;
    for (auto _ : state) {
        processor.SmoothRows(image.data(), 64, 64);
        processor.SmoothColumns(image.data(), 64, 64);
        benchmark::DoNotOptimize(image.data());
        benchmark::ClobberMemory();
    }
    if (!Wrote(state, noise, image)) return;
    SetPixelRate(state, 64 * 64);
}
BENCHMARK(BM_Smooth);

} // namespace

DM_BENCHMARK_MAIN();
