#pragma once
// Pieces of the renderer tests: a pipeline whose transforms can be scripted
// (every other operation is the real pipeline's), a device with a call
// recorder in front of it, and a renderer created on a headless window.
#include <deque>
#include <functional>
#include <memory>

#include "gfx/d3d_device.h"
#include "gfx/graphics_library.h"
#include "gfx/light.h"
#include "gfx/graphics_managers.h"
#include "gfx/transform_library.h"
#include "gfx/visualizator.h"
#include "gfx_test_support.h"
#include "platform/d3d/d3d_call_recorder.h"
#include "transform_test_support.h"

namespace gfx_test {

// The real pipeline, with the answers of the transforms replaceable.
class ScriptedPipeline final : public ITLPipeline {
public:
    ScriptedPipeline() : m_real(CreateTLPipeline()) {}

    // Transform and TransformClip write each position as it is (w = 1, codes
    // from `codes` when set, else 0) and answer this.
    std::function<int()> meshResult;
    std::vector<uint8_t> codes;
    // TransformParticles: corners at the particle's x, y (plus or minus its
    // size), its z as depth, rhw 1; the answers in turn (0 when none are left).
    std::deque<int> particleResults;
    std::vector<int32_t> particleCounts;
    // ClipTriangles keeps its input unchanged when set.
    bool passThroughClip = false;

    void SetScreenSize(float w, float h) override { m_real->SetScreenSize(w, h); }
    void SetLight(CLight* light) override { m_real->SetLight(light); }
    void SetAmbient(float r, float g, float b) override { m_real->SetAmbient(r, g, b); }
    void SetProjection(const CMatrix& t) override { m_real->SetProjection(t); }
    void SetFogRange(float s, float e) override { m_real->SetFogRange(s, e); }
    void ComputeBounds(CBoundingVolume& v, const SVertexBlock* b, int32_t n) override { m_real->ComputeBounds(v, b, n); }
    int TransformPointsClip(const CMatrix& m, const CVector* p, SVector4* o, uint8_t* c, int32_t n) override {
        return m_real->TransformPointsClip(m, p, o, c, n);
    }
    int TransformClip(const CMatrix& m, const SVertexBlock* b, SVector4* o, uint8_t* c, int32_t n) override {
        if (!meshResult) return m_real->TransformClip(m, b, o, c, n);
        Identity(b, o, n);
        for (int32_t i = 0; i < 4 * n; ++i) c[i] = i < static_cast<int32_t>(codes.size()) ? codes[size_t(i)] : 0;
        return meshResult();
    }
    void TransformPoints(const CMatrix& m, const CVector* p, SVector4* o, int32_t n) override {
        m_real->TransformPoints(m, p, o, n);
    }
    int Transform(const CMatrix& m, const SVertexBlock* b, SVector4* o, int32_t n) override {
        if (!meshResult) return m_real->Transform(m, b, o, n);
        Identity(b, o, n);
        return meshResult();
    }
    int TransformTerrainClip(const CMatrix& m, const SVector4* p, SVector4* o, uint8_t* c, int32_t n) override {
        return m_real->TransformTerrainClip(m, p, o, c, n);
    }
    int TransformTerrain(const CMatrix& m, const SVector4* p, SVector4* o, int32_t n) override {
        return m_real->TransformTerrain(m, p, o, n);
    }
    int TransformParticles(const CMatrix& t, const SParticleRecord* p, CTLVertex* v, uint8_t* c, int32_t n) override {
        particleCounts.push_back(n);
        for (int32_t i = 0; i < n; ++i)
            for (int k = 0; k < 4; ++k) {
                CTLVertex& x = v[4 * i + k];
                x.sx = p[i].x + ((k == 1 || k == 2) ? p[i].size : -p[i].size);
                x.sy = p[i].y + (k >= 2 ? p[i].size : -p[i].size);
                x.sz = p[i].z;
                x.rhw = 1.0f;
                c[4 * i + k] = 0;
            }
        (void)t;
        if (particleResults.empty()) return 0;
        const int r = particleResults.front();
        particleResults.pop_front();
        return r;
    }
    void ProjectBlocks(const CMatrix& m, const SVertexBlock* b, SProjectedPoint* o, int32_t n,
                       const SProjectionParams* p) override {
        m_real->ProjectBlocks(m, b, o, n, p);
    }
    void CompleteClipped(CTLVertex* v, int32_t n) override {
        if (meshResult) return;  // scripted positions are screen positions already
        m_real->CompleteClipped(v, n);
    }
    void PostPass(CTLVertex* v, int32_t n) override { m_real->PostPass(v, n); }
    void ClipTriangles(CTLVertex* v, const uint8_t* c, const uint16_t* i, uint16_t* o, int32_t& vc,
                       int32_t& ic) override {
        if (!passThroughClip) return m_real->ClipTriangles(v, c, i, o, vc, ic);
        for (int32_t k = 0; k < ic; ++k) o[k] = i[k];
    }
    void LightVertices(const SVertexBlock* b, const SVertexBlock* n, uint32_t* d, const SLightingPair* p, int32_t pc,
                       CLight* const* l, int32_t lc, const float* e) override {
        m_real->LightVertices(b, n, d, p, pc, l, lc, e);
    }

private:
    static void Identity(const SVertexBlock* b, SVector4* o, int32_t n) {
        for (int32_t k = 0; k < n; ++k)
            for (int l = 0; l < 4; ++l) o[4 * k + l] = {b[k].x[l], b[k].y[l], b[k].z[l], 1.0f};
    }
    std::unique_ptr<ITLPipeline> m_real;
};

// While alive, the pipeline library hands out a scripted pipeline.
class ScriptedPipelineScope {
public:
    ScriptedPipelineScope() {
        Current() = &pipeline;
        std::vector<SGraphicsLibraryEntry> libraries = BuiltInGraphicsLibraries();
        for (SGraphicsLibraryEntry& entry : libraries)
            for (auto& [name, function] : entry.exports)
                if (name == "GetTLPipeline") function = reinterpret_cast<GraphicsLibraryExport>(&Get);
        SetGraphicsLibraries(std::move(libraries));
    }
    ~ScriptedPipelineScope() {
        ResetGraphicsLibraries();
        Current() = nullptr;
    }
    ScriptedPipeline pipeline;

private:
    static ScriptedPipeline*& Current() {
        static ScriptedPipeline* current = nullptr;
        return current;
    }
    static ITLPipeline* Get() { return Current(); }
};

// Puts a call recorder in front of every device made while it lives.
class RecordingScope {
public:
    RecordingScope() {
        CD3DDevice::SetDeviceWrapper([this](platform::d3d::Device* inner) {
            auto recorder = std::make_unique<platform::d3d::CallRecorder>(inner);
            last = recorder.get();
            return recorder;
        });
    }
    ~RecordingScope() { CD3DDevice::SetDeviceWrapper(nullptr); }
    platform::d3d::CallRecorder* last = nullptr;
};

// A windowed 16-bit device of 320 x 240 with a recorder and a transform
// library over the scripted pipeline.
struct DeviceRig {
    DeviceRig()
        : scope(HardwareWithDepth(16)), window(320, 240),
          device(&window, nullptr, false, 320, 240, 16, 0, 1, 16, 0), recorder(*recording.last) {
        library = new CTransformLibrary(&pipeline);
        device.SetTransformLibrary(library);
        library->SetupViewStacks(FakeCamera(1.0f, 100.0f, 0.9f), platform::Rect{0, 0, 320, 240});
    }
    HardwareScope scope;
    RecordingScope recording;
    FakeWindow window;
    ScriptedPipeline pipeline;
    CD3DDevice device;
    platform::d3d::CallRecorder& recorder;
    CTransformLibrary* library = nullptr;
};

// A renderer created windowed at 320 x 240 with point filtering, a light
// manager for its scene light and a recorder in front of its device.
struct RendererRig {
    explicit RendererRig(int32_t drawingTarget = 0) : scope(HardwareWithDepth(16)), window(320, 240) {
        lights.Create();
        g_LightManager = &lights;
        settings.fullScreen = false;
        settings.width = 320;
        settings.height = 240;
        settings.filtering = 0;
        settings.drawingTarget = drawingTarget;
        renderer.Create(&window, settings, camera);
        recorder = recording.last;
    }
    ~RendererRig() {
        renderer.Destroy();
        g_LightManager = nullptr;
        lights.Destroy();
    }
    platform::d3d::Device& D3D() { return *renderer.GetDevice()->GetD3DDevice(); }
    uint32_t RenderState(uint32_t state) {
        uint32_t value = 0;
        D3D().GetRenderState(state, &value);
        return value;
    }

    HardwareScope scope;
    RecordingScope recording;
    FakeWindow window;
    FakeCamera camera{1.0f, 100.0f, 0.9f};
    CLightManager lights;
    SRendererSettings settings;
    CD3DVisualizator renderer;
    platform::d3d::CallRecorder* recorder = nullptr;
};

} // namespace gfx_test
