// Visual effects: 200 particle effects of 500 particles each (100,000
// particles) stepped per tick and sorted and handed to the renderer per frame;
// 20 lightning bolts rebuilt per frame; visibility fogs of 12,000 and 20,000
// cells stepped and drawn; rain and snow at full density placed per frame.
// The renderer of most takes the sprites and draws nothing, so the figures are
// the effects' own CPU side; the particles are also drawn as sprites into the
// software device at 800 x 600 with the demo's textures. Counters: heap
// allocations per tick or frame once warm (the goal is none). Each run checks
// its work: the particles alive and handed over, the pixels drawn, the bolts'
// ribbons, the fog's cells, the weather's columns.
#include "allocation_counter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "ai/visibility_grid.h"
#include "bench_main.h"
#include "core/instance_iterator.h"
#include "core/random.h"
#include "effects/lightning.h"
#include "effects/particle_manager.h"
#include "effects/visibility_fog.h"
#include "effects/weather.h"
#include "gfx/graphics_managers.h"
#include "gfx/light.h"
#include "gfx/texture_manager.h"
#include "gfx/visualizator.h"
#include "platform/d3d/d3d_software_device.h"
#include "platform/d3d/d3d_types.h"
#include "platform/render_lock.h"
#include "platform/window.h"

using dm_bench::g_allocations;
using dm_bench::g_counting;

namespace {

// Takes every call and draws nothing; counts what it was handed.
class NullRenderer final : public CVisualizator {
public:
    int64_t ribbons = 0, particles = 0;
    int SetFogColor(uint32_t) override { return 1; }
    int BeginScene() override { return 1; }
    int EndScene() override { return 1; }
    uint32_t GetFrameTime() const override { return 0; }
    int Clear() override { return 1; }
    uint32_t GetZBufferMode() const override { return 0; }
    int SetBlendMode(uint32_t, uint32_t) override { return 1; }
    int SetTexture(int32_t, CTexture*) override { return 1; }
    int DrawTriangles(CTLVertex*, int32_t, const uint16_t*, int32_t) override { return 1; }
    int DrawFigure(IFigureDrawing*, void*, void*, uint8_t, platform::Rect*, CTexture*, CTexture*) override { return 1; }
    int DrawFigureBounded(IFigureDrawing*, uint8_t, platform::Rect*) override { return 1; }
    int DrawLines(CPolyline&) override { return 1; }
    int DrawRibbon(const CVector*, int32_t count, float, int32_t, float, float, float) override {
        benchmark::DoNotOptimize(count);
        ++ribbons;
        return 1;
    }
    int DrawParticles(bool, const SParticleRecord* records, const SParticleSprite*, int32_t count) override {
        if (count > 0) benchmark::DoNotOptimize(records[count - 1]);
        particles += count;
        return 1;
    }
    int DrawMarker(const CVector&, float, const CVector&, const CVector&) override { return 1; }
    int FillRect(int32_t, int32_t, int32_t, int32_t, uint8_t, bool) override { return 1; }
    int DrawPolyline(const SScreenPoint*, int32_t, uint32_t) override { return 1; }
    int DrawSprite(CTexture*, float, float, float) override { return 1; }
    bool SetGamma(float, float, float) override { return true; }
    void GetGamma(float& b, float& c, float& g) const override { b = c = g = 1.0f; }
    bool RestoreSurfaces() override { return true; }
};

// The scene's particles: each starts at a random point of its effect's
// spread with size 1, rises 0.02 a tick, turns through the atlas frames and
// fades out over its 25 ticks of life. The types' own families vary in
// number, size and life; the scene keeps the same 100,000 sprites whatever
// they do.
float Unit(CRandom& random) { return static_cast<float>(random.Next()) * (1.0f / 4294967296.0f); }

int SceneInit(CParticle& effect, CParticleRecord& record, int32_t) {
    CRandom& random = effect.Random();
    const CVector& lo = effect.SpreadMin;
    const CVector& hi = effect.SpreadMax;
    const float x = lo.x + Unit(random) * (hi.x - lo.x);
    const float y = lo.y + Unit(random) * (hi.y - lo.y);
    const float z = lo.z + Unit(random) * (hi.z - lo.z);
    record.Pos = effect.WorldPos + CVector(x, y, z);
    record.Vel = CVector(0.0f, 0.0f, 0.02f);
    record.Size = 1.0f;
    record.Life = effect.Lifetime;
    record.Aux[0] = static_cast<float>(record.Life);
    record.Frame = 0;
    record.FrameTimer = 1;
    record.Phase = 0;
    record.Colour = 0xFFFFFFFFu;
    return 1;
}

int SceneUpdate(CParticle& effect, CParticleRecord& record) {
    if (--record.Life <= 0) return 0;
    record.Pos = record.Pos + record.Vel;
    if (--record.FrameTimer <= 0) {
        record.Frame = effect.FrameCount > 0 ? (record.Frame + 1) % effect.FrameCount : 0;
        record.FrameTimer = 1;
    }
    const float left = static_cast<float>(record.Life) / record.Aux[0];
    const auto alpha = static_cast<uint32_t>(std::clamp(left, 0.0f, 1.0f) * 255.0f);
    record.Colour = alpha << 24 | (record.Colour & 0x00FFFFFFu);
    return 1;
}

// 200 effects of the teleport's atlas each holding 500 particles once warm.
struct ParticleScene {
    CRandom random;
    CParticleManager manager;
    int64_t live = 0;

    ParticleScene() {
        random.InitWithSeed(1u);
        manager.SetRandom(&random);
        manager.Create();
        for (int i = 0; i < 200; ++i) {
            CParticle* p = manager.CreateParticle(0x2019);
            p->InitRoutine = SceneInit;
            p->UpdateRoutine = SceneUpdate;
            p->EmitterRoutine = nullptr;
            p->Emitters().SetSize(0);
            p->EmitCount = 20;
            p->MaxParticles = 500;
            p->Lifetime = 25;
            p->SetFlag(CParticle::kKeepAlive, true);
            p->SetPosition(CVector(static_cast<float>(i % 20) * 3.0f, static_cast<float>(i / 20) * 3.0f, 0.0f));
        }
        for (int i = 0; i < 60; ++i) manager.Segment(false);
        live = Live();
    }
    ~ParticleScene() { manager.Destroy(); }
    int64_t Live() {
        int64_t count = 0;
        CInstanceIterator walk;
        for (CGameObject* o = walk.First(&manager); o; o = walk.Next()) count += static_cast<CParticle*>(o)->GetLiveCount();
        return count;
    }
};

// The scene is full once warm, and stays so.
bool SceneIsFull(benchmark::State& state, ParticleScene& scene) {
    const int64_t live = scene.Live();
    return dm_bench::Check(state, live == 200 * 500, "the scene holds " + std::to_string(live) + " particles, not 100000");
}

void BM_ParticleStep(benchmark::State& state) {
    ParticleScene scene;
    if (!SceneIsFull(state, scene)) return;
    g_allocations = 0;
    g_counting = true;
    for (auto _ : state) scene.manager.Segment(false);
    g_counting = false;
    if (!SceneIsFull(state, scene)) return;
    state.counters["allocs/tick"] = static_cast<double>(g_allocations.load()) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ParticleStep)->Unit(benchmark::kMillisecond);

void BM_ParticleSortAndDraw(benchmark::State& state) {
    ParticleScene scene;
    NullRenderer renderer;
    SParticleFrame frame;
    frame.fraction = 0.5f;
    scene.manager.Draw(&renderer, frame);
    renderer.particles = 0;
    g_allocations = 0;
    g_counting = true;
    for (auto _ : state) scene.manager.Draw(&renderer, frame);
    g_counting = false;
    if (!dm_bench::Check(state, renderer.particles == scene.live * state.iterations(),
                         "the frames handed over " + std::to_string(renderer.particles) + " particles, not all " +
                             std::to_string(scene.live) + " a frame"))
        return;
    state.counters["allocs/frame"] = static_cast<double>(g_allocations.load()) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ParticleSortAndDraw)->Unit(benchmark::kMillisecond);

struct Camera final : ICameraClipSource {
    void GetClipValues(float& nearClip, float& farClip, float& fieldOfView) const override {
        nearClip = 1.0f;
        farClip = 100.0f;
        fieldOfView = 0.8975979f;
    }
};

// A headless 16-bit software renderer of 800 x 600 with the demo's textures
// (point-sampled, or bilinear with filtering 1),
// in the blended pass's states (depth tested but not written, fog, mixed by
// the source's alpha), looking at the particle scene from above its
// near edge.
struct SoftwareRig {
    explicit SoftwareRig(int32_t filtering) {
        platform::WindowSettings ws;
        ws.width = 800;
        ws.height = 600;
        window.Create(ws);
        lights.Create();
        g_LightManager = &lights;
        SRendererSettings settings;
        settings.fullScreen = false;
        settings.filtering = filtering;
        renderer.Create(&window, settings, camera);
        renderer.SetActive(true);
        STextureSettings textureSettings;
        textureSettings.resourcesPath = DM_DEMO_DATA_DIR "/res/";
        textureSettings.textureQuality = 0;
        textures.SetSettings(textureSettings);
        textures.Create();
        textures.SetDevice(renderer.GetDevice());
        g_TextureManager = &textures;
        {
            namespace d3d = platform::d3d;
            platform::RenderLockGuard lock;
            d3d::Device* d = renderer.GetDevice()->GetD3DDevice();
            d->SetRenderState(d3d::RS_ZENABLE, 1);
            d->SetRenderState(d3d::RS_ZWRITEENABLE, 0);
            d->SetRenderState(d3d::RS_ALPHATESTENABLE, 0);
            d->SetRenderState(d3d::RS_ALPHABLENDENABLE, 1);
            d->SetRenderState(d3d::RS_SRCBLEND, d3d::BLEND_SRCALPHA);
            d->SetRenderState(d3d::RS_DESTBLEND, d3d::BLEND_INVSRCALPHA);
        }
        // From (28, -12, 12) looking along +y, world z up.
        CMatrix view;
        view.m[0][0] = 1.0f;
        view.m[0][3] = -28.0f;
        view.m[1][2] = -1.0f;
        view.m[1][3] = 12.0f;
        view.m[2][1] = 1.0f;
        view.m[2][3] = 12.0f;
        view.m[3][3] = 1.0f;
        for (int32_t stack : {kClipStack, kScreenStack, kWorldStack})
            renderer.GetTransformLibrary()->PushMultiplied(view, stack);
    }
    ~SoftwareRig() {
        g_TextureManager = nullptr;
        textures.Destroy();
        renderer.Destroy();
        g_LightManager = nullptr;
        lights.Destroy();
    }
    platform::HeadlessWindow window;
    Camera camera;
    CLightManager lights;
    CD3DVisualizator renderer;
    CTextureManager textures;
};

void BM_ParticleDrawSoftware800x600(benchmark::State& state) {
    SoftwareRig rig(static_cast<int32_t>(state.range(0)));
    ParticleScene scene;
    SParticleFrame frame;
    frame.fraction = 0.5f;
    scene.manager.Draw(&rig.renderer, frame);
    const auto* device = dynamic_cast<platform::d3d::SoftwareDevice*>(rig.renderer.GetDevice()->GetD3DDevice());
    const uint64_t before = device ? device->CoveredPixels() : 0;
    const uint64_t rectanglesBefore = device ? device->FilledRectangles() : 0;
    g_allocations = 0;
    g_counting = true;
    for (auto _ : state) scene.manager.Draw(&rig.renderer, frame);
    g_counting = false;
    if (!dm_bench::Check(state, device != nullptr, "the renderer did not draw through the software device")) return;
    const auto frames = static_cast<double>(state.iterations());
    const double pixels = static_cast<double>(device->CoveredPixels() - before) / frames;
    if (!dm_bench::Check(state, pixels > 0.0, "the particles drew no pixel")) return;
    state.counters["allocs/frame"] = static_cast<double>(g_allocations.load()) / frames;
    state.counters["particles"] = static_cast<double>(scene.live);
    state.counters["pixels/frame"] = pixels;
    state.counters["rectangles/frame"] = static_cast<double>(device->FilledRectangles() - rectanglesBefore) / frames;
}
// Argument: the renderer's filtering setting (0 point, 1 bilinear).
BENCHMARK(BM_ParticleDrawSoftware800x600)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_LightningBolts(benchmark::State& state) {
    CRandom random;
    random.InitWithSeed(2u);
    GetLightningTable() = GenerateLightningTable(2u);
    CLightningManager::TableLoaded() = true;
    CLightningManager manager;
    manager.SetRandom(&random);
    manager.Create();
    std::vector<CLightning*> bolts;
    for (int i = 0; i < 20; ++i) {
        CLightning* bolt = manager.CreateBolt();
        bolt->AddRef();
        bolts.push_back(bolt);
        bolt->Set(CVector(static_cast<float>(i), 0.0f, 30.0f), CVector(static_cast<float>(i), 5.0f, 0.0f),
                  i % 3 == 0 ? 0.0f : 1.0f, 0);
    }
    NullRenderer renderer;
    SLightningFrame frame;
    manager.DrawAll(&renderer, frame);
    renderer.ribbons = 0;
    g_allocations = 0;
    g_counting = true;
    for (auto _ : state) {
        ++frame.tick;
        manager.DrawAll(&renderer, frame);
    }
    g_counting = false;
    state.counters["allocs/frame"] = static_cast<double>(g_allocations.load()) / static_cast<double>(state.iterations());
    for (CLightning* bolt : bolts) bolt->Release();
    manager.Destroy();
    // Every bolt is drawn as ribbons each frame.
    dm_bench::Check(state, renderer.ribbons >= 20 * state.iterations(), "the bolts drew too few ribbons");
}
BENCHMARK(BM_LightningBolts)->Unit(benchmark::kMicrosecond);

void BM_VisibilityFog(benchmark::State& state) {
    const int32_t side = static_cast<int32_t>(state.range(0));
    CRandom random;
    random.InitWithSeed(3u);
    CVisFogManager manager;
    manager.SetRandom(&random);
    manager.Create();
    CVisibilityFog* fog = manager.CreateFog();
    CVisibilityGrid grid;
    grid.Cover(side / 2, 50, side / 2 + 50);
    for (int32_t y = 0; y < 100; ++y)
        for (int32_t x = 0; x < side; ++x) grid.Mark(x, y);
    fog->SetVisibleCells(grid);
    NullRenderer renderer;
    manager.Segment(false);
    manager.Draw(&renderer);
    renderer.particles = 0;
    g_allocations = 0;
    g_counting = true;
    for (auto _ : state) {
        manager.Segment(false);
        manager.Draw(&renderer);
    }
    g_counting = false;
    // Every cell is drawn as a sprite each frame.
    const auto cells = static_cast<int64_t>(fog->GetCellCount());
    const bool drawn = cells > 0 && renderer.particles == cells * state.iterations();
    state.counters["cells"] = static_cast<double>(fog->GetCellCount());
    state.counters["allocs/tick"] = static_cast<double>(g_allocations.load()) / static_cast<double>(state.iterations());
    fog->Release();
    manager.Destroy();
    dm_bench::Check(state, drawn, "the fog has no cells or did not draw each of them");
}
BENCHMARK(BM_VisibilityFog)->Arg(120)->Arg(200)->Unit(benchmark::kMicrosecond);

class BenchClock : public IWeatherClock {
public:
    int32_t GetTick() const override { return tick; }
    float GetFraction() const override { return 0.5f; }
    int32_t tick = 1000;
};

// The columns of one frame (rain: 0, snow: 1), at full density, the camera
// high enough that every rain column is in the band.
void BM_WeatherColumns(benchmark::State& state) {
    BenchClock clock;
    CWeather weather(&clock, nullptr);
    weather.Create();
    weather.SetWind(CVector(0.3f, 0.1f, 0.0f), 1.0f);
    const bool snow = state.range(0) == 1;
    const CVector camera(100.0f, 100.0f, 40.0f);
    float t = 1000.0f;
    snow ? weather.PlaceSnow(camera, t) : weather.PlaceRain(camera, t);
    g_allocations = 0;
    g_counting = true;
    int32_t vertices = 0;
    for (auto _ : state) {
        t += 1.0f;
        vertices = snow ? weather.PlaceSnow(camera, t) : weather.PlaceRain(camera, t);
        benchmark::DoNotOptimize(vertices);
    }
    g_counting = false;
    if (!dm_bench::Check(state, vertices > 0, "the weather placed no column")) return;
    state.counters["vertices"] = vertices;
    state.counters["allocs/frame"] = static_cast<double>(g_allocations.load()) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_WeatherColumns)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

DM_BENCHMARK_MAIN();
