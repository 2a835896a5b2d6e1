// Speed of the software device: a fixed scene of 10,000 textured,
// Gouraud-shaded, z-tested triangles of mixed sizes in perspective on an
// 800 by 600 5-6-5 target, the same scene alpha-blended, and the fill rate of
// a full-screen textured quad. Counters: triangles and pixels (covered by
// the triangles) per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "platform/d3d/d3d_software_device.h"

using namespace platform;
using namespace platform::d3d;

namespace {

constexpr int kWidth = 800, kHeight = 600;
constexpr int kTriangles = 10000;
constexpr int kTrianglesPerCall = 100;

struct Surface {
    std::vector<uint8_t> mem;
    SurfaceView view;
    Surface(int32_t w, int32_t h, const PixelFormat& fmt) {
        int32_t pitch = w * static_cast<int32_t>(fmt.BytesPerPixel());
        mem.assign(static_cast<size_t>(pitch) * static_cast<size_t>(h), 0);
        view = {mem.data(), w, h, pitch, fmt};
    }
};

// A 256 by 256 5-6-5 texture with its full mip chain: a coloured checker with
// noise, so that neither the sampler nor the cache gets an easy ride.
struct MipTexture {
    std::vector<Surface> levels;
    Texture texture;
    MipTexture() {
        std::mt19937 rng(7);
        std::vector<SurfaceView> views;
        levels.reserve(9);
        for (int l = 0, size = 256; size >= 1; ++l, size /= 2) {
            levels.emplace_back(size, size, formats::kRGB565);
            Surface& s = levels.back();
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x) {
                    uint32_t base = ((x >> 3) ^ (y >> 3)) & 1 ? 0xFFC08040u : 0xFF4080C0u;
                    s.view.SetPixel(x, y, PackColor(formats::kRGB565, base ^ (rng() & 0x1F1F1F)));
                }
            views.push_back(s.view);
        }
        texture.SetLevels(views);
    }
};

// The fixed scene: three in four triangles about 4 to 16 pixels across, one in
// five 16 to 40 and three in a hundred 40 to 100, about 185 pixels each on
// average (the screen covered about four times over); each at its own depth
// and slanted in depth (rhw varying by up to a factor of two across it).
std::vector<TLVertex> MakeScene(bool translucent) {
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> ux(0.0f, kWidth), uy(0.0f, kHeight), unit(0.0f, 1.0f);
    std::vector<TLVertex> v;
    v.reserve(kTriangles * 3);
    for (int i = 0; i < kTriangles; ++i) {
        float r = unit(rng);
        float size = r < 0.75f ? 4.0f + 12.0f * unit(rng) : r < 0.97f ? 16.0f + 24.0f * unit(rng) : 40.0f + 60.0f * unit(rng);
        float cx = ux(rng), cy = uy(rng), angle = 6.2831853f * unit(rng);
        float z = 0.1f + 0.8f * unit(rng);
        float rhw0 = 0.2f + 0.8f * unit(rng);
        for (int k = 0; k < 3; ++k) {
            float a = angle + 2.0943951f * static_cast<float>(k);
            TLVertex t;
            t.x = cx + size * 0.6f * std::cos(a);
            t.y = cy + size * 0.6f * std::sin(a);
            t.z = z + 0.02f * static_cast<float>(k);
            t.rhw = rhw0 * (1.0f + 0.5f * static_cast<float>(k));
            uint32_t alpha = translucent ? 0x40u + (rng() & 0x7F) : 0xFFu;
            t.diffuse = (alpha << 24) | (0x808080u + (rng() & 0x7F7F7F));
            t.specular = 0xFF000000;
            t.tu = (t.x - cx) / 64.0f + unit(rng);
            t.tv = (t.y - cy) / 64.0f;
            v.push_back(t);
        }
    }
    return v;
}

struct Bench {
    Surface target{kWidth, kHeight, formats::kRGB565};
    Surface depth{kWidth, kHeight, formats::kZ16};
    MipTexture tex;
    ViewRenderTarget rt{target.view, &depth.view};
    SoftwareDevice dev;
    std::vector<uint16_t> indices;

    explicit Bench(bool linear) {
        dev.SetRenderTarget(&rt);
        dev.SetTexture(0, &tex.texture);
        dev.SetRenderState(RS_CULLMODE, CULL_NONE);
        dev.SetTextureStageState(0, TSS_COLORARG2, TA_DIFFUSE);
        dev.SetTextureStageState(0, TSS_MAGFILTER, linear ? TFG_LINEAR : TFG_POINT);
        dev.SetTextureStageState(0, TSS_MINFILTER, linear ? TFN_LINEAR : TFN_POINT);
        dev.SetTextureStageState(0, TSS_MIPFILTER, TFP_POINT);
        for (int i = 0; i < kTrianglesPerCall * 3; ++i) indices.push_back(static_cast<uint16_t>(i));
    }
    void Clear() { dev.Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF203040, 1.0f, 0); }
    void DrawScene(const std::vector<TLVertex>& scene) {
        for (int first = 0; first < kTriangles; first += kTrianglesPerCall)
            dev.DrawIndexedPrimitive(PT_TRIANGLELIST, kFvfTLVertex, &scene[static_cast<size_t>(first) * 3],
                                     kTrianglesPerCall * 3, indices.data(), kTrianglesPerCall * 3, 0);
    }
};

void RunScene(benchmark::State& state, bool translucent) {
    const bool linear = state.range(0) != 0;
    Bench b(linear);
    if (translucent) {
        b.dev.SetRenderState(RS_ALPHABLENDENABLE, 1);
        b.dev.SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
        b.dev.SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
        b.dev.SetTextureStageState(0, TSS_ALPHAOP, TOP_MODULATE);
        b.dev.SetTextureStageState(0, TSS_ALPHAARG2, TA_DIFFUSE);
    }
    const std::vector<TLVertex> scene = MakeScene(translucent);
    uint64_t pixels = 0;
    for (auto _ : state) {
        state.PauseTiming();
        b.Clear();
        uint64_t before = b.dev.CoveredPixels();
        state.ResumeTiming();
        b.DrawScene(scene);
        pixels += b.dev.CoveredPixels() - before;
        benchmark::ClobberMemory();
    }
    state.counters["triangles/s"] =
        benchmark::Counter(static_cast<double>(kTriangles) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(pixels), benchmark::Counter::kIsRate);
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["pixels/frame"] = static_cast<double>(pixels) / static_cast<double>(state.iterations());
}

void BM_Scene(benchmark::State& state) { RunScene(state, false); }
void BM_SceneAlphaBlended(benchmark::State& state) { RunScene(state, true); }

// A full-screen quad, textured (texture x diffuse, one texel per pixel,
// the texture tiled), z-tested and z-written, into the 5-6-5 target.
void BM_FullScreenTexturedFill(benchmark::State& state) {
    const bool linear = state.range(0) != 0;
    Bench b(linear);
    TLVertex quad[4] = {
        {0, 0, 0.5f, 1, 0xFFC0C0C0, 0xFF000000, 0, 0},
        {kWidth, 0, 0.5f, 1, 0xFFC0C0C0, 0xFF000000, 3.125f, 0},
        {0, kHeight, 0.5f, 1, 0xFFC0C0C0, 0xFF000000, 0, 2.34375f},
        {kWidth, kHeight, 0.5f, 1, 0xFFC0C0C0, 0xFF000000, 3.125f, 2.34375f},
    };
    for (auto _ : state) {
        state.PauseTiming();
        b.Clear();
        state.ResumeTiming();
        b.dev.DrawPrimitive(PT_TRIANGLESTRIP, kFvfTLVertex, quad, 4, 0);
        benchmark::ClobberMemory();
    }
    state.counters["pixels/s"] = benchmark::Counter(
        static_cast<double>(kWidth) * kHeight * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_Scene)->ArgName("bilinear")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneAlphaBlended)->ArgName("bilinear")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullScreenTexturedFill)->ArgName("bilinear")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
