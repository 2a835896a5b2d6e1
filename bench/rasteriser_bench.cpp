// Speed of the software device: a fixed scene of 10,000 textured,
// Gouraud-shaded, z-tested triangles of mixed sizes in perspective on an
// 800 by 600 target, the same scene alpha-blended, and the fill rate of a
// full-screen textured quad; each in 16-bit (5-6-5) and in 32-bit colour
// (the "bits" argument), with a 16-bit depth buffer. Counters: triangles and
// pixels (covered by the triangles) per second. Each run checks what it
// drew: the pixels the device covered and the target no longer clear.
//
// Where OSMesa is present (DM_HAVE_OSMESA) every workload is also rendered by
// Mesa's llvmpipe on one thread (LP_NUM_THREADS=0) into a buffer of the same
// colour depth with a 16-bit depth buffer: the same triangles as homogeneous
// vertices (so that texture coordinates and colours are perspective-correct),
// the same texture and mip chain, filter, depth test and blend. The run ends
// with the speed of the project's device over llvmpipe's for each workload.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#ifdef DM_HAVE_OSMESA
#include <GL/gl.h>
#include <GL/osmesa.h>
#endif

#include "bench_main.h"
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

// The target's format for the "bits" argument.
const PixelFormat& TargetFormat(int64_t bits) { return bits == 32 ? formats::kXRGB8888 : formats::kRGB565; }

struct Bench {
    Surface target;
    Surface depth{kWidth, kHeight, formats::kZ16};
    MipTexture tex;
    ViewRenderTarget rt{target.view, &depth.view};
    SoftwareDevice dev;
    std::vector<uint16_t> indices;

    Bench(bool linear, int64_t bits) : target(kWidth, kHeight, TargetFormat(bits)) {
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
    // Whether most of the target's pixels differ from the clear colour.
    bool ShowsTheScene() const {
        const uint32_t clear = PackColor(target.view.format, 0xFF203040);
        int64_t drawn = 0;
        for (int32_t y = 0; y < kHeight; y += 4)
            for (int32_t x = 0; x < kWidth; x += 4) drawn += target.view.GetPixel(x, y) != clear ? 1 : 0;
        return drawn * 2 > int64_t{kWidth / 4} * (kHeight / 4);
    }
    void DrawScene(const std::vector<TLVertex>& scene) {
        for (int first = 0; first < kTriangles; first += kTrianglesPerCall)
            dev.DrawIndexedPrimitive(PT_TRIANGLELIST, kFvfTLVertex, &scene[static_cast<size_t>(first) * 3],
                                     kTrianglesPerCall * 3, indices.data(), kTrianglesPerCall * 3, 0);
    }
};

void RunScene(benchmark::State& state, bool translucent) {
    const bool linear = state.range(0) != 0;
    Bench b(linear, state.range(1));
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
    // The scene covers the screen about four times over.
    if (!dm_bench::Check(state, pixels >= uint64_t{kWidth} * kHeight * static_cast<uint64_t>(state.iterations()),
                         "the scene covered " + std::to_string(pixels) + " pixels, less than the screen"))
        return;
    if (!dm_bench::Check(state, b.ShowsTheScene(), "the target holds only the clear colour")) return;
    state.counters["triangles/s"] =
        benchmark::Counter(static_cast<double>(kTriangles) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(pixels), benchmark::Counter::kIsRate);
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["pixels/frame"] = static_cast<double>(pixels) / static_cast<double>(state.iterations());
}

void BM_Scene(benchmark::State& state) { RunScene(state, false); }
void BM_SceneAlphaBlended(benchmark::State& state) { RunScene(state, true); }

// A full-screen quad, textured (texture x diffuse, one texel per pixel,
// the texture tiled), z-tested and z-written.
void BM_FullScreenTexturedFill(benchmark::State& state) {
    const bool linear = state.range(0) != 0;
    Bench b(linear, state.range(1));
    TLVertex quad[4] = {
        {0, 0, 0.5f, 1, 0xFFC0C0C0, 0xFF000000, 0, 0},
        {kWidth, 0, 0.5f, 1, 0xFFC0C0C0, 0xFF000000, 3.125f, 0},
        {0, kHeight, 0.5f, 1, 0xFFC0C0C0, 0xFF000000, 0, 2.34375f},
        {kWidth, kHeight, 0.5f, 1, 0xFFC0C0C0, 0xFF000000, 3.125f, 2.34375f},
    };
    uint64_t pixels = 0;
    for (auto _ : state) {
        state.PauseTiming();
        b.Clear();
        const uint64_t before = b.dev.CoveredPixels();
        state.ResumeTiming();
        b.dev.DrawPrimitive(PT_TRIANGLESTRIP, kFvfTLVertex, quad, 4, 0);
        pixels += b.dev.CoveredPixels() - before;
        benchmark::ClobberMemory();
    }
    if (!dm_bench::Check(state, pixels == uint64_t{kWidth} * kHeight * static_cast<uint64_t>(state.iterations()),
                         "the quad did not cover the screen exactly once"))
        return;
    if (!dm_bench::Check(state, b.ShowsTheScene(), "the target holds only the clear colour")) return;
    state.counters["pixels/s"] = benchmark::Counter(
        static_cast<double>(kWidth) * kHeight * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

#ifdef DM_HAVE_OSMESA

// The same workloads through llvmpipe.
struct MesaBench {
    std::vector<uint32_t> buffer = std::vector<uint32_t>(size_t{kWidth} * kHeight);
    OSMesaContext context = nullptr;
    GLuint texture = 0;
    MipTexture tex;

    MesaBench(bool linear, bool translucent, int64_t bits) {
        setenv("LP_NUM_THREADS", "0", 1);
        const bool wide = bits == 32;
        context = OSMesaCreateContextExt(wide ? OSMESA_BGRA : OSMESA_RGB_565, 16, 0, 0, nullptr);
        if (!context ||
            !OSMesaMakeCurrent(context, buffer.data(), wide ? GL_UNSIGNED_BYTE : GL_UNSIGNED_SHORT_5_6_5, kWidth, kHeight)) {
            std::fprintf(stderr, "OSMesa context failed\n");
            std::exit(1);
        }
        glViewport(0, 0, kWidth, kHeight);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // Screen pixels, y down, depth 0..1 as the device's.
        glOrtho(0, kWidth, kHeight, 0, 0, -1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
        for (size_t l = 0; l < tex.levels.size(); ++l) {
            const SurfaceView& v = tex.levels[l].view;
            glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(l), GL_RGB, v.width, v.height, 0, GL_RGB,
                         GL_UNSIGNED_SHORT_5_6_5, v.bits);
        }
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, linear ? GL_LINEAR : GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glEnable(GL_TEXTURE_2D);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDisable(GL_CULL_FACE);
        glShadeModel(GL_SMOOTH);
        if (translucent) {
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        }
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    ~MesaBench() {
        glDeleteTextures(1, &texture);
        OSMesaDestroyContext(context);
    }
    // Homogeneous positions (x, y, z, 1) / rhw, RGBA colours, coordinates.
    struct Arrays {
        std::vector<float> positions, coords;
        std::vector<uint8_t> colours;
    };
    static Arrays Convert(const TLVertex* v, size_t n) {
        Arrays a;
        for (size_t i = 0; i < n; ++i) {
            const float w = 1.0f / v[i].rhw;
            a.positions.insert(a.positions.end(), {v[i].x * w, v[i].y * w, v[i].z * w, w});
            a.coords.insert(a.coords.end(), {v[i].tu, v[i].tv});
            const uint32_t c = v[i].diffuse;
            a.colours.insert(a.colours.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), uint8_t(c >> 24)});
        }
        return a;
    }
    void Bind(const Arrays& a) {
        glVertexPointer(4, GL_FLOAT, 0, a.positions.data());
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, a.colours.data());
        glTexCoordPointer(2, GL_FLOAT, 0, a.coords.data());
    }
    void Clear() {
        glClearColor(0.125f, 0.1875f, 0.25f, 1.0f);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glFinish();
    }
    // Whether most pixels differ from the clear colour (its first pixel
    // after a clear, in whichever of the two layouts).
    bool ShowsTheScene() {
        const std::vector<uint32_t> drawn = buffer;
        Clear();
        const uint32_t clear = buffer[0];
        buffer = drawn;
        size_t count = 0, differ = 0;
        // A 5-6-5 target fills half of each word: compare whole words of both.
        for (size_t i = 0; i < buffer.size() / 2; i += 7, ++count) differ += buffer[i] != clear ? 1 : 0;
        return differ * 2 > count;
    }
};

void RunMesaScene(benchmark::State& state, bool translucent) {
    MesaBench b(state.range(0) != 0, translucent, state.range(1));
    const std::vector<TLVertex> scene = MakeScene(translucent);
    const MesaBench::Arrays arrays = MesaBench::Convert(scene.data(), scene.size());
    b.Bind(arrays);
    for (auto _ : state) {
        state.PauseTiming();
        b.Clear();
        state.ResumeTiming();
        for (int first = 0; first < kTriangles; first += kTrianglesPerCall)
            glDrawArrays(GL_TRIANGLES, first * 3, kTrianglesPerCall * 3);
        glFinish();
    }
    if (!dm_bench::Check(state, b.ShowsTheScene(), "llvmpipe's target holds only the clear colour")) return;
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_MesaScene(benchmark::State& state) { RunMesaScene(state, false); }
void BM_MesaSceneAlphaBlended(benchmark::State& state) { RunMesaScene(state, true); }

void BM_MesaFullScreenTexturedFill(benchmark::State& state) {
    MesaBench b(state.range(0) != 0, false, state.range(1));
    const TLVertex quad[6] = {
        {0, 0, 0.5f, 1, 0xFFC0C0C0, 0xFF000000, 0, 0},
        {kWidth, 0, 0.5f, 1, 0xFFC0C0C0, 0xFF000000, 3.125f, 0},
        {0, kHeight, 0.5f, 1, 0xFFC0C0C0, 0xFF000000, 0, 2.34375f},
        {kWidth, 0, 0.5f, 1, 0xFFC0C0C0, 0xFF000000, 3.125f, 0},
        {0, kHeight, 0.5f, 1, 0xFFC0C0C0, 0xFF000000, 0, 2.34375f},
        {kWidth, kHeight, 0.5f, 1, 0xFFC0C0C0, 0xFF000000, 3.125f, 2.34375f},
    };
    const MesaBench::Arrays arrays = MesaBench::Convert(quad, 6);
    b.Bind(arrays);
    for (auto _ : state) {
        state.PauseTiming();
        b.Clear();
        state.ResumeTiming();
        glDrawArrays(GL_TRIANGLES, 0, 6);
        glFinish();
    }
    dm_bench::Check(state, b.ShowsTheScene(), "llvmpipe's target holds only the clear colour");
}

#endif

// Keeps the times per iteration of every run (each repetition), to set the
// two renderers side by side. The machine may be shared: the fastest run of
// each is the least disturbed, and the spread shows how much the load moved.
// CPU time: llvmpipe on one thread works on the calling thread too.
class RatioReporter final : public dm_bench::CheckingReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                times[run.run_name.str()].push_back(run.GetAdjustedCPUTime());
        CheckingReporter::ReportRuns(runs);
    }
    std::map<std::string, std::vector<double>> times;
};

} // namespace

// Point and bilinear sampling, each in 16- and 32-bit colour.
void Shapes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"bilinear", "bits"})->Unit(benchmark::kMillisecond);
    for (int64_t bits : {16, 32})
        for (int64_t linear : {0, 1}) b->Args({linear, bits});
}

BENCHMARK(BM_Scene)->Apply(Shapes);
BENCHMARK(BM_SceneAlphaBlended)->Apply(Shapes);
BENCHMARK(BM_FullScreenTexturedFill)->Apply(Shapes);
#ifdef DM_HAVE_OSMESA
BENCHMARK(BM_MesaScene)->Apply(Shapes);
BENCHMARK(BM_MesaSceneAlphaBlended)->Apply(Shapes);
BENCHMARK(BM_MesaFullScreenTexturedFill)->Apply(Shapes);
#endif

int main(int argc, char** argv) {
    if (!dm_bench::Initialize(&argc, argv)) return 1;
    RatioReporter reporter;
    const int code = dm_bench::RunAndReport(reporter);
    bool header = false;
    for (const auto& [name, own] : reporter.times) {
        if (name.rfind("BM_Mesa", 0) == 0) continue;
        const auto mesa = reporter.times.find("BM_Mesa" + name.substr(3));
        if (mesa == reporter.times.end()) continue;
        if (!header) std::printf("\nproject / llvmpipe speed (one thread; best runs, then the range over all pairs):\n");
        header = true;
        const auto [ownMin, ownMax] = std::minmax_element(own.begin(), own.end());
        const auto [mesaMin, mesaMax] = std::minmax_element(mesa->second.begin(), mesa->second.end());
        std::printf("  %-36s %.2fx  (%.2f .. %.2f)\n", name.c_str(), *mesaMin / *ownMin, *mesaMin / *ownMax,
                    *mesaMax / *ownMin);
    }
    return code;
}
