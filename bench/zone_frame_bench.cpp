// A frame of the demo zone as the program draws it: a headless new game on a
// copy of the demo data runs to its frame 260 (the hero has walked into the
// raiders' camp and fought there, so blood lies on the ground), the hour is
// fixed at noon, and the world alone (no screens over it) is drawn at the program's 800 x 600
// from two camera poses: the overview of the party's start from above and the
// ground level by the stream. Each pose is drawn twice: once with a device
// that takes every call but draws and clears nothing (the CPU side: render
// lists, terrain, transforms, meshes handed over), once with the software
// device drawing the pixels (the whole frame).
//
// Counters: the heap allocations per frame once warm (the goal is none), the
// calls that would draw, the texture changes and triangles handed to the
// device, the prints on the ground and the surface size. Each run checks
// that the frames handed triangles to the device, and that the program
// reached the frame and ended well; a quick run (--quick) draws the zone at
// frame 40, each pose for the shortest time instead of two seconds.
#include "allocation_counter.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/camera_service.h"
#include "app/game_program.h"
#include "app/interface_service.h"
#include "app/world_client_service.h"
#include "bench_main.h"
#include "client/camera.h"
#include "client/world_client.h"
#include "core/random.h"
#include "gfx/d3d_device.h"
#include "gfx/visualizator.h"
#include "platform/crt_rand.h"
#include "platform/d3d/d3d_device.h"
#include "platform/surface.h"
#include "ui/interface3d.h"

using dm_bench::g_allocations;
using dm_bench::g_counting;

namespace {

namespace d3d = platform::d3d;

// In front of the software device: while `countOnly` is set, the calls that
// would draw or clear pixels are counted and answered without drawing.
bool g_countOnly = false;
int64_t g_drawCalls = 0;

class CountingDevice final : public d3d::Device {
public:
    explicit CountingDevice(d3d::Device* inner) : m_inner(inner) {}
    d3d::HResult GetCaps(d3d::DeviceDesc* desc) override { return m_inner->GetCaps(desc); }
    d3d::HResult EnumTextureFormats(std::vector<platform::PixelFormat>* formats) override {
        return m_inner->EnumTextureFormats(formats);
    }
    d3d::HResult SetRenderTarget(const d3d::RenderTarget* target) override { return m_inner->SetRenderTarget(target); }
    d3d::HResult SetViewport(const d3d::Viewport& viewport) override { return m_inner->SetViewport(viewport); }
    d3d::HResult GetViewport(d3d::Viewport* viewport) override { return m_inner->GetViewport(viewport); }
    d3d::HResult Clear(uint32_t count, const d3d::ClearRect* rects, uint32_t flags, uint32_t color, float z,
                       uint32_t stencil) override {
        return g_countOnly ? d3d::kOk : m_inner->Clear(count, rects, flags, color, z, stencil);
    }
    d3d::HResult BeginScene() override { return m_inner->BeginScene(); }
    d3d::HResult EndScene() override { return m_inner->EndScene(); }
    d3d::HResult SetRenderState(uint32_t state, uint32_t value) override {
        return m_inner->SetRenderState(state, value);
    }
    d3d::HResult GetRenderState(uint32_t state, uint32_t* value) override {
        return m_inner->GetRenderState(state, value);
    }
    d3d::HResult SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value) override {
        return m_inner->SetTextureStageState(stage, state, value);
    }
    d3d::HResult GetTextureStageState(uint32_t stage, uint32_t state, uint32_t* value) override {
        return m_inner->GetTextureStageState(stage, state, value);
    }
    d3d::HResult SetTexture(uint32_t stage, const d3d::Texture* texture) override {
        return m_inner->SetTexture(stage, texture);
    }
    d3d::HResult GetTexture(uint32_t stage, const d3d::Texture** texture) override {
        return m_inner->GetTexture(stage, texture);
    }
    d3d::HResult BeginStateBlock() override { return m_inner->BeginStateBlock(); }
    d3d::HResult EndStateBlock(uint32_t* handle) override { return m_inner->EndStateBlock(handle); }
    d3d::HResult ApplyStateBlock(uint32_t handle) override { return m_inner->ApplyStateBlock(handle); }
    d3d::HResult CaptureStateBlock(uint32_t handle) override { return m_inner->CaptureStateBlock(handle); }
    d3d::HResult DeleteStateBlock(uint32_t handle) override { return m_inner->DeleteStateBlock(handle); }
    d3d::HResult DrawPrimitive(uint32_t type, uint32_t fvf, const void* vertices, uint32_t vertexCount,
                               uint32_t flags) override {
        ++g_drawCalls;
        return g_countOnly ? d3d::kOk : m_inner->DrawPrimitive(type, fvf, vertices, vertexCount, flags);
    }
    d3d::HResult DrawIndexedPrimitive(uint32_t type, uint32_t fvf, const void* vertices, uint32_t vertexCount,
                                      const uint16_t* indices, uint32_t indexCount, uint32_t flags) override {
        ++g_drawCalls;
        return g_countOnly ? d3d::kOk
                           : m_inner->DrawIndexedPrimitive(type, fvf, vertices, vertexCount, indices, indexCount,
                                                           flags);
    }
    d3d::HResult DrawPrimitiveVB(uint32_t type, d3d::VertexBuffer* buffer, uint32_t startVertex,
                                 uint32_t vertexCount, uint32_t flags) override {
        ++g_drawCalls;
        return g_countOnly ? d3d::kOk : m_inner->DrawPrimitiveVB(type, buffer, startVertex, vertexCount, flags);
    }
    d3d::HResult DrawIndexedPrimitiveVB(uint32_t type, d3d::VertexBuffer* buffer, uint32_t startVertex,
                                        uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount,
                                        uint32_t flags) override {
        ++g_drawCalls;
        return g_countOnly ? d3d::kOk
                           : m_inner->DrawIndexedPrimitiveVB(type, buffer, startVertex, vertexCount, indices,
                                                             indexCount, flags);
    }
    d3d::HResult Load(const d3d::Texture* destination, const d3d::Texture* source) override {
        return m_inner->Load(destination, source);
    }
    d3d::HResult ReadDepth(int32_t x, int32_t y, uint32_t* raw) override { return m_inner->ReadDepth(x, y, raw); }

private:
    d3d::Device* m_inner;
};

struct SPose {
    const char* name;
    // The eye stands this high over the ground below it.
    CVector from;
    CVector to;
};

const SPose kPoses[] = {
    {"overview", CVector(40.0f, 10.0f, 40.0f), CVector(70.0f, 50.0f, 0.0f)},
    {"ground", CVector(100.0f, 34.0f, 2.0f), CVector(116.0f, 62.0f, 0.0f)},
};

CGameProgram* g_program = nullptr;

void ZoneFrame(benchmark::State& state) {
    const SPose& pose = kPoses[state.range(0)];
    g_countOnly = state.range(1) == 0;
    CWorldClient& client = g_program->GetWorldClient()->Client();
    const CVector eye(pose.from.x, pose.from.y, pose.from.z + client.GetGroundHeight(pose.from.x, pose.from.y));
    const CVector at(pose.to.x, pose.to.y, client.GetGroundHeight(pose.to.x, pose.to.y));
    g_program->GetCamera()->Camera().LookFrom(eye, at);
    IInterfaceWorld& world = g_program->GetInterface()->Root().GetWorld();
    // Warm: textures bound, lists and scratch grown, the ground lit.
    for (int i = 0, warm = dm_bench::Quick() ? 2 : 30; i < warm; ++i) world.DrawWorld();
    const SD3DStatistics before = GetD3DVisualizator().GetDevice()->Statistics();
    g_drawCalls = 0;
    g_allocations = 0;
    g_counting = true;
    for (auto _ : state) world.DrawWorld();
    g_counting = false;
    const double frames = static_cast<double>(state.iterations());
    const SD3DStatistics& drawn = GetD3DVisualizator().GetDevice()->Statistics();
    if (!dm_bench::Check(state, g_drawCalls > 0 && drawn.triangles > before.triangles,
                         "the frames handed no triangle to the device")) {
        g_countOnly = false;
        return;
    }
    state.counters["allocs/frame"] = static_cast<double>(g_allocations.load()) / frames;
    state.counters["draws/frame"] = static_cast<double>(g_drawCalls) / frames;
    const SD3DStatistics& after = GetD3DVisualizator().GetDevice()->Statistics();
    state.counters["textures/frame"] = static_cast<double>(after.textureChanges - before.textureChanges) / frames;
    state.counters["triangles/frame"] = static_cast<double>(after.triangles - before.triangles) / frames;
    platform::Surface* surface = GetD3DVisualizator().GetDevice()->GetRenderSurface()->GetSurface();
    state.counters["prints"] = static_cast<double>(client.BloodPrints().size());
    state.counters["width"] = surface->Width();
    state.counters["height"] = surface->Height();
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.SetLabel(std::string(pose.name) + (g_countOnly ? ", counting device" : ", software device"));
    g_countOnly = false;
}
} // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    if (!dm_bench::Initialize(&argc, argv)) return 1;
    // Registered here: its minimum time depends on --quick.
    auto* frame = benchmark::RegisterBenchmark("ZoneFrame", ZoneFrame)
                      ->ArgsProduct({{0, 1}, {0, 1}})
                      ->ArgNames({"pose", "pixels"})
                      ->Unit(benchmark::kMillisecond);
    if (!dm_bench::Quick()) frame->MinTime(2.0);
    // The program runs in a copy of the demo data with folders of its own.
    const fs::path folder = fs::temp_directory_path() / ("dm_zone_frame_bench_" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "cfg");
    fs::create_directories(folder / "run");
    fs::copy(DM_DEMO_DATA_DIR, folder, fs::copy_options::recursive);
    if (chdir(folder.c_str()) != 0) return 1;
    setenv("XDG_CONFIG_HOME", (folder / "cfg").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (folder / "run").c_str(), 1);
    GetRandom().Reset();
    platform::CrtSrand(1);
    CD3DDevice::SetDeviceWrapper(
        [](d3d::Device* inner) -> std::unique_ptr<d3d::Device> { return std::make_unique<CountingDevice>(inner); });
    // A quick run draws the zone as soon as the new game stands in it.
    const int measuredFrame = dm_bench::Quick() ? 40 : 260;
    int result = 1;
    bool reached = false;
    {
        CGameProgram program(ParseGameOptions({"--headless", "--seed", "1", "--frames", std::to_string(measuredFrame + 1),
                                               "--console", "1", "moorwalker", "--console", "1", "newgame", "--console",
                                               "100", "move 90 78"}));
        program.ScheduleAction(measuredFrame, [&result, &reached](CGameProgram& p) {
            p.GetWorldClient()->Client().SetTime(12.0f, 0.0f);
            g_program = &p;
            dm_bench::CheckingReporter reporter;
            result = dm_bench::RunAndReport(reporter);
            g_program = nullptr;
            reached = true;
        });
        if (program.Run() != 0) {
            std::fprintf(stderr, "the program failed\n");
            result = 1;
        }
    }
    CD3DDevice::SetDeviceWrapper(nullptr);
    if (!reached) std::fprintf(stderr, "the program never reached frame %d\n", measuredFrame);
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(folder);
    return reached ? result : 1;
}
