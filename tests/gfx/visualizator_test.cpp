/*
 * Drives a CD3DVisualizator on a test rig and judges it by its effects: the device calls a
 * recorder kept, the device's states, and pixels read from the render surface. RendererRig
 * supplies the renderer; ScriptedRig adds a pipeline whose particle results the test dictates, so
 * chunking, sorting and clipping can be checked apart from real transforms. For a recorded indexed
 * draw, args[2] is the vertex count, args[3] the index count, and object points to the vertices.
 * Helpers that replace the clock, the hardware or the pipeline are set up before the renderer is
 * created, so that it starts under them.
 */
#include "gfx/visualizator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "gfx/mmp_format.h"
#include "gfx/polyline.h"
#include "gfx/texture.h"
#include "platform/clock.h"
#include "platform/display_device.h"
#include "renderer_test_support.h"
#include "support/fatal_trap.h"

namespace {

using gfx_test::RendererRig;
using gfx_test::ScriptedPipeline;
using namespace platform;
using namespace platform::d3d;

// Installs a hand-stepped clock for a scope.
struct ClockScope {
    // SetClock receives the address of a member, so the destructor takes it back while that member
    // still exists; its body runs ahead of the member destructors.
    explicit ClockScope(uint32_t start = 5000) : clock(start) { SetClock(&clock); }
    ~ClockScope() { SetClock(nullptr); }
    ManualClock clock;
};

// Lines the overlay was given, by key.
struct Overlay final : IOverlayTextSink {
    void SetText(const std::string& key, const std::string& value) override { lines[key] = value; }
    std::map<std::string, std::string> lines;
};

// A renderer whose transform library loads the scripted pipeline.
struct ScriptedRig {
    // Must come before rig: members are built in order, and the renderer loads its pipeline while
    // the rig is being made. On the way out the rig goes first, while the script is still
    // installed.
    gfx_test::ScriptedPipelineScope scripted;
    ScriptedPipeline& pipeline = scripted.pipeline;
    RendererRig rig;
    CD3DVisualizator& renderer = rig.renderer;
    CallRecorder* recorder = rig.recorder;
    uint32_t RenderState(uint32_t state) { return rig.RenderState(state); }
};

} // namespace

TEST(Visualizator, CreationSetsTheStatesTheSceneLightAndTheAmbient) {
    RendererRig rig;
    CD3DVisualizator& r = rig.renderer;
    EXPECT_EQ(r.GetFlags() & CVisualizator::kCreated, uint32_t{CVisualizator::kCreated});
    ASSERT_NE(rig.recorder, nullptr);
    auto stateSet = [&](uint32_t state) {
        // Survives if the state was not set at all, so a missing call fails with a recognisable
        // number; otherwise the last call wins, as on a device.
        uint32_t last = 0xDEAD;
        for (const Call& c : rig.recorder->Of(CallOp::SetRenderState))
            if (c.args[0] == state) last = c.args[1];
        return last;
    };
    EXPECT_EQ(stateSet(RS_ALPHAREF), 200u);
    EXPECT_EQ(stateSet(RS_ALPHAFUNC), 5u);
    EXPECT_EQ(stateSet(RS_CULLMODE), 2u);
    EXPECT_EQ(stateSet(RS_FOGVERTEXMODE), 3u);
    EXPECT_EQ(stateSet(RS_ZENABLE), 1u);
    EXPECT_EQ(stateSet(RS_ANTIALIAS), 0u);
    uint32_t filter = 0;
    rig.D3D().GetTextureStageState(1, TSS_MAGFILTER, &filter);
    EXPECT_EQ(filter, uint32_t{TFG_POINT});
    EXPECT_FALSE(rig.settings.mipmapping);

    EXPECT_EQ(r.GetAmbientColor(), 0xFF323232u);
    EXPECT_EQ(r.GetDevice()->GetConstantColor(), 0xFF323232u);
    CLight* light = r.GetLight();
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->GetKind(), kLightKindPlain);
    EXPECT_EQ(light->Desc().type, uint32_t{kLightDirectional});
    EXPECT_EQ(light->Desc().diffuse, (SColorValue{1.0f, 1.0f, 1.0f, 0.0f}));
    const CVector direction = light->Desc().direction.Normalized();
    const CVector expected = CVector(5.0f, 5.0f, -8.0f).Normalized();
    EXPECT_NEAR(direction.x, expected.x, 1e-6f);
    EXPECT_NEAR(direction.z, expected.z, 1e-6f);
    EXPECT_FLOAT_EQ(light->Desc().range, 1000000.0f);
    // The derived values must follow the range: 1e6 squared is 1e12, and its inverse is 1e-12.
    EXPECT_FLOAT_EQ(light->GetSquaredRange(), 1e12f);
    EXPECT_FLOAT_EQ(light->GetInverseSquaredRange(), 1e-12f);
    ASSERT_NE(r.GetEffects(), nullptr);
    EXPECT_EQ(r.GetEffects()->GetDefaultEffect(1)->GetPassCount(), 1);  // two stages, one pass

    // Called by hand so that the emptied renderer can still be asked; the light pointer taken
    // above is not used past this point.
    r.Destroy();
    EXPECT_EQ(r.GetFlags() & CVisualizator::kCreated, 0u);
    EXPECT_EQ(r.GetLight(), nullptr);
    EXPECT_EQ(r.GetDevice(), nullptr);
}

TEST(Visualizator, AnyDrawingTargetButTheFirstBuildsSingleStageEffects) {
    // The creation test gets one pass for this same effect from a rig with the default argument;
    // with a single stage per pass, its two stages take two.
    RendererRig rig(-1);
    EXPECT_EQ(rig.renderer.GetEffects()->GetDefaultEffect(1)->GetPassCount(), 2);
}

TEST(Visualizator, FrameStatistics) {
    ClockScope time;
    RendererRig rig;
    CD3DVisualizator& r = rig.renderer;
    Overlay overlay;
    r.SetOverlayText(&overlay);
    EXPECT_EQ(r.GetShortestFrameTime(), 0x80000000u);
    EXPECT_EQ(r.BeginScene(), 0);  // not active
    EXPECT_EQ(r.GetTotalFrames(), 0u);
    r.SetActive(true);

    struct Step {
        uint32_t ms;
        uint32_t shortest, longest, average;
    };
    // The average is renewed when the collected time fills a window: 0 + 1000 ms over 2 frames
    // gives 500. Three frames of 300 ms make 900, which is short of it, so 500 stands until the
    // fourth brings 1200 / 4 = 300. The last 20 ms start a new window and leave 300.
    const Step steps[] = {
        {0, 0x80000000u, 0, 0},  // a frame of 0 ms is never the shortest
        {1000, 1000, 0, 500},    // nor one of a second the longest; the window is full
        {300, 300, 300, 500},
        {300, 300, 300, 500},
        {300, 300, 300, 500},
        {300, 300, 300, 300},  // the fourth frame of 300 ms fills the window again
        {20, 20, 300, 300},
    };
    for (const Step& s : steps) {
        // Advancing before BeginScene puts the whole step between two frames, which is the time
        // GetFrameTime reports.
        time.clock.Advance(s.ms);
        EXPECT_EQ(r.BeginScene(), 1);
        EXPECT_EQ(r.GetFrameTime(), s.ms);
        EXPECT_EQ(r.EndScene(), 1);
        EXPECT_EQ(r.GetShortestFrameTime(), s.shortest) << s.ms;
        EXPECT_EQ(r.GetLongestFrameTime(), s.longest) << s.ms;
        EXPECT_EQ(r.GetAverageFrameTime(), s.average) << s.ms;
    }
    EXPECT_EQ(r.GetTotalFrames(), 7u);
    // 0 + 1000 + 4 * 300 + 20; the BeginScene refused while inactive added neither time nor a
    // frame.
    EXPECT_EQ(r.GetTotalTime(), 2220u);
    // Taken from the last frame, 1000 / 20 = 50; the average of 300 ms would give 3.
    EXPECT_EQ(overlay.lines["FPS"], "50");
    EXPECT_EQ(overlay.lines["num verts"], "0");
    // overlay is declared after rig and dies first, so the renderer has to let go of the pointer.
    r.SetOverlayText(nullptr);

    // A scene left open is closed and begun again.
    rig.D3D().BeginScene();
    EXPECT_EQ(r.BeginScene(), 1);
    // A failure code: the device refuses a second begin, which shows that the renderer's scene is
    // open.
    EXPECT_EQ(rig.D3D().BeginScene(), 0x887602F8u);
    r.EndScene();
}

TEST(Visualizator, GammaRamp) {
    RendererRig rig;
    CD3DVisualizator& r = rig.renderer;
    auto ramp = [&] {
        std::shared_ptr<GammaControl> control;
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and this lambda
        // has to return the ramp.
        EXPECT_EQ(r.GetDevice()->GetPrimarySurface()->GetSurface()->QueryGammaControl(&control), 0u);
        GammaRamp out;
        control->GetGammaRamp(0, &out);
        return out;
    };
    ASSERT_TRUE(r.SetGamma(0.0f, 0.0f, 0.0f));
    const GammaRamp plain = ramp();
    // Zero settings give the neutral ramp, 256 per step, so it ends at 255 * 256 = 65280 and not
    // at 65535.
    for (int i = 0; i < 256; ++i) EXPECT_EQ(plain.red[size_t(i)], 256 * i) << i;
    EXPECT_EQ(plain.blue[255], 65280);

    ASSERT_TRUE(r.SetGamma(2.0f, 0.0f, 0.0f));
    float b = 0, c = 0, g = 0;
    r.GetGamma(b, c, g);
    EXPECT_EQ(b, 2.0f);
    const GammaRamp bright = ramp();
    // Half of the plain ramp's top, 0.5 * 65280 = 32640; entry 200 is held at that top. GetGamma
    // still hands back the unclamped 2.0.
    EXPECT_EQ(bright.green[0], 32640);  // from the clamped brightness: 0.5
    EXPECT_EQ(bright.green[200], 65280);
}

TEST(Visualizator, GammaWithoutPrimaryGammaAnswersFalseAndStoresNothing) {
    HardwareDescription hw = gfx_test::HardwareWithDepth(16);
    hw.drivers.front().caps.caps2 &= ~DDCAPS2_PRIMARYGAMMA;
    gfx_test::HardwareScope scope(hw);
    gfx_test::FakeWindow window(320, 240);
    gfx_test::FakeCamera camera(1.0f, 100.0f, 0.9f);
    SRendererSettings settings;
    settings.fullScreen = false;
    settings.width = 320;
    settings.height = 240;
    CD3DVisualizator r;
    r.Create(&window, settings, camera);
    EXPECT_FALSE(r.SetGamma(0.5f, 0.0f, 0.0f));
    // Starting from 1 gives the 0 below its meaning: GetGamma wrote it, and the refused 0.5 was
    // not kept.
    float b = 1, c = 1, g = 1;
    r.GetGamma(b, c, g);
    EXPECT_EQ(b, 0.0f);
    r.Destroy();
}

TEST(Visualizator, ParticlesDrawInChunksFarthestFirst) {
    ScriptedRig rig;
    CD3DVisualizator& r = rig.renderer;
    // 1022 particles: the first chunk is reported outside, the second drawn.
    std::vector<SParticleRecord> particles(1022, SParticleRecord{100, 100, 0.5f, 2});
    static const float kRect[4] = {0, 0, 1, 1};
    std::vector<SParticleSprite> sprites(1022, SParticleSprite{0xFFFFFFFF, kRect});
    // One result per chunk: 2 drops the first, 0 lets the second be drawn. 1022 is exactly two
    // chunks of 511, and a drawn particle takes 4 vertices and 6 indices.
    rig.pipeline.particleResults = {2, 0};
    EXPECT_EQ(r.DrawParticles(false, particles.data(), sprites.data(), 1022), 1);
    EXPECT_EQ(rig.pipeline.particleCounts, (std::vector<int32_t>{511, 511}));
    ASSERT_EQ(rig.recorder->Count(CallOp::DrawIndexedPrimitive), 1u);
    EXPECT_EQ(rig.recorder->Of(CallOp::DrawIndexedPrimitive)[0].args[3], 511u * 6);

    // Depth order, above and below the 128 particles where the sort changes.
    for (int32_t count : {5, 300}) {
        std::mt19937 random(static_cast<uint32_t>(count));
        std::uniform_real_distribution<float> depth(-0.5f, 1.0f);
        particles.assign(size_t(count), SParticleRecord{100, 100, 0, 2});
        std::vector<float> depths;
        for (SParticleRecord& p : particles) {
            p.z = depth(random);
            // Particles with a negative depth must be missing from the draw, so they are kept out
            // of the expected list.
            if (p.z >= 0.0f) depths.push_back(p.z);
        }
        // Sorting through reverse iterators leaves the largest depth first.
        std::sort(depths.rbegin(), depths.rend());
        rig.recorder->ClearCalls();
        r.DrawParticles(true, particles.data(), sprites.data(), count);
        const std::vector<Call> draws = rig.recorder->Of(CallOp::DrawIndexedPrimitive);
        ASSERT_EQ(draws.size(), 1u);
        ASSERT_EQ(draws[0].args[2], 4 * depths.size());
        const auto* v = static_cast<const CTLVertex*>(draws[0].object);
        // A particle's four corners follow one another, so vertex 4 * i is the first corner of the
        // i-th particle drawn.
        for (size_t i = 0; i < depths.size(); ++i) ASSERT_EQ(v[4 * i].sz, depths[i]) << count << " " << i;
    }
    // The additive blend is undone afterwards.
    EXPECT_EQ(rig.RenderState(RS_SRCBLEND), uint32_t{BLEND_ONE});
    EXPECT_EQ(rig.RenderState(RS_DESTBLEND), uint32_t{BLEND_ZERO});
}

TEST(Visualizator, ParticlesCrossingTheEdgeAreClipped) {
    ScriptedRig rig;
    std::vector<SParticleRecord> particles = {{318, 100, 0.5f, 10}, {100, 100, 0.5f, 10}};
    static const float kRect[4] = {0, 0, 1, 1};
    std::vector<SParticleSprite> sprites(2, SParticleSprite{0xFFFFFFFF, kRect});
    // The scripted 1, not the position near the edge, sends the chunk through clipping.
    rig.pipeline.particleResults = {1};
    rig.renderer.DrawParticles(false, particles.data(), sprites.data(), 2);
    ASSERT_EQ(rig.recorder->Count(CallOp::DrawIndexedPrimitive), 1u);
    // Codes are 0 from the scripted transform, so nothing is cut: 12 indices.
    EXPECT_EQ(rig.recorder->Of(CallOp::DrawIndexedPrimitive)[0].args[3], 12u);
}

TEST(Visualizator, OverlayArgumentsAndEmptyDrawings) {
    RendererRig rig;
    CD3DVisualizator& r = rig.renderer;
    // A right edge left of the left one, or a bottom above the top, is refused with 0; so are the
    // one-point line and the null sprite below.
    EXPECT_EQ(r.FillRect(10, 10, 9, 20, 0x80, false), 0);
    EXPECT_EQ(r.FillRect(10, 20, 30, 19, 0x80, false), 0);
    const SScreenPoint one[1] = {{5, 5}};
    EXPECT_EQ(r.DrawPolyline(one, 1, 0xFF0000), 0);
    EXPECT_EQ(r.DrawSprite(nullptr, 0, 0, 1), 0);
    const CVector points[3] = {{0, 0, 10}, {1, 0, 10}, {2, 0, 10}};
    // Unlike the refusals above, mode 2 and a ribbon of one point count as handled: the answer is
    // 1, yet nothing is drawn.
    EXPECT_EQ(r.DrawRibbon(points, 3, 1.0f, 2, 1.0f, 0.0f, 1.0f), 1);
    EXPECT_EQ(r.DrawRibbon(points, 1, 1.0f, 0, 1.0f, 0.0f, 1.0f), 1);
    EXPECT_EQ(rig.recorder->Count(CallOp::DrawIndexedPrimitive) + rig.recorder->Count(CallOp::DrawPrimitive), 0u);

    const SScreenPoint two[3] = {{5, 5}, {50, 5}, {50, 50}};
    EXPECT_EQ(r.DrawPolyline(two, 3, 0x00FF00), 1);
    const std::vector<Call> strips = rig.recorder->Of(CallOp::DrawPrimitive);
    ASSERT_EQ(strips.size(), 1u);
    EXPECT_EQ(strips[0].args[0], uint32_t{PT_LINESTRIP});
    EXPECT_EQ(strips[0].args[2], 3u);

    // A framed fill: the fill inset by a pixel, the outline on the edges.
    r.Clear();
    EXPECT_EQ(r.FillRect(20, 20, 40, 30, 0xFF, true), 1);
    CDXDirectDrawSurface* target = r.GetDevice()->GetRenderSurface();
    const SurfaceView view = target->GetSurface()->View();
    EXPECT_EQ(view.GetPixel(30, 20), 0xFFFFu);  // outline, white
    EXPECT_EQ(view.GetPixel(30, 25), 0x0000u);  // fill, opaque black
}

TEST(Visualizator, RibbonsAlongTheirLength) {
    RendererRig rig;
    CD3DVisualizator& r = rig.renderer;
    // Points straight ahead of the camera.
    const CVector points[4] = {{-2, 0, 10}, {-1, 0.5f, 10}, {1, 0, 10}, {2, 0.5f, 10}};
    for (int mode : {0, 1}) {
        rig.recorder->ClearCalls();
        EXPECT_EQ(r.DrawRibbon(points, 4, 0.5f, mode, 0.0f, 0.25f, 0.5f), 1);
        const std::vector<Call> draws = rig.recorder->Of(CallOp::DrawIndexedPrimitive);
        ASSERT_EQ(draws.size(), 1u) << mode;
        // Two vertices per point make 4 * 2 = 8, and two triangles per gap make 3 * 6 = 18
        // indices.
        EXPECT_EQ(draws[0].args[2], 8u);
        EXPECT_EQ(draws[0].args[3], 18u);
        const auto* v = static_cast<const CTLVertex*>(draws[0].object);
        for (int i = 0; i < 8; ++i) {
            // A fifth argument of 0 gives the vertices one shared tu; the call with 3 below
            // spreads it from 0 to 3. tv alternates between 0.25 and 0.75, the sum of the last two
            // arguments.
            EXPECT_EQ(v[i].tu, 0.875f) << mode << " " << i;
            EXPECT_EQ(v[i].tv, i % 2 ? 0.75f : 0.25f);
        }
        // The first pair of vertices is fully transparent and the second opaque, so the ribbon
        // fades in from its end.
        EXPECT_EQ(v[0].diffuse, 0x00FFFFFFu);
        EXPECT_EQ(v[2].diffuse, 0xFFFFFFFFu);
        EXPECT_GT(v[0].sx, 0.0f);
        EXPECT_LT(v[0].sx, 160.0f);
    }
    rig.recorder->ClearCalls();
    r.DrawRibbon(points, 4, 0.5f, 0, 3.0f, 0.0f, 1.0f);
    const auto* v = static_cast<const CTLVertex*>(rig.recorder->Of(CallOp::DrawIndexedPrimitive)[0].object);
    EXPECT_EQ(v[0].tu, 0.0f);
    EXPECT_EQ(v[7].tu, 3.0f);
    EXPECT_EQ(rig.RenderState(RS_DESTBLEND), uint32_t{BLEND_ZERO});  // restored
}

TEST(Visualizator, LinesAndTheMarker) {
    RendererRig rig;
    CD3DVisualizator& r = rig.renderer;
    CPolyline line;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(line.AddPoint(CVector(float(i) - 2.0f, 0.0f, 10.0f)), i + 1);
    EXPECT_EQ(line.GetBlockCount(), 2);
    // Points are stored four to a block. The fifth, x = 2, opens the second block and is repeated
    // in the three free lanes. The line is then drawn as 2 * 4 = 8 vertices, where the repeats add
    // segments of no length.
    for (int lane = 1; lane < 4; ++lane) {
        EXPECT_EQ(line.GetBlocks()[1].x[lane], 2.0f);
        EXPECT_EQ(line.GetBlocks()[1].w[lane], 1.0f);
    }
    EXPECT_EQ(r.DrawLines(line), 1);
    std::vector<Call> strips = rig.recorder->Of(CallOp::DrawPrimitive);
    ASSERT_EQ(strips.size(), 1u);
    EXPECT_EQ(strips[0].args[1], kFvfTLVertexNoTex);
    EXPECT_EQ(strips[0].args[2], 8u);
    EXPECT_EQ(r.GetDevice()->Statistics().vertices, 8u);

    // Behind the camera: nothing.
    CPolyline behind;
    behind.AddPoint(CVector(0, 0, -10));
    behind.AddPoint(CVector(1, 0, -10));
    rig.recorder->ClearCalls();
    r.DrawLines(behind);
    EXPECT_EQ(rig.recorder->Count(CallOp::DrawPrimitive), 0u);

    EXPECT_EQ(r.DrawMarker(CVector(0, 0, 10), 0.5f, CVector(1, 0, 0), CVector(0, 1, 0)), 1);
    const std::vector<Call> marker = rig.recorder->Of(CallOp::DrawIndexedPrimitive);
    ASSERT_EQ(marker.size(), 1u);
    // Six triangles of three indices; the colour checked next is green at alpha 0x80, about half.
    EXPECT_EQ(marker[0].args[3], 18u);
    EXPECT_EQ(static_cast<const CTLVertex*>(marker[0].object)[0].diffuse, 0x8000FF00u);
}

TEST(Visualizator, SpritesFillTheirRectangleTexelForTexel) {
    RendererRig rig;
    CD3DVisualizator& r = rig.renderer;
    // A 2 x 2 checker of 5-6-5 texels: red, green over blue, white.
    const uint32_t packed[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    std::vector<uint8_t> picture(kMmpHeaderSize);
    MakeMmpHeader(2, 2, 1, kTextureFormat565, 0).Store(picture.data());
    for (const uint32_t texel : packed) {
        // The low byte goes first: red, 0xF800, is stored as 00 F8.
        picture.push_back(static_cast<uint8_t>(texel));
        picture.push_back(static_cast<uint8_t>(texel >> 8));
    }
    CTexture texture;
    PixelFormat format;
    ASSERT_TRUE(r.GetDevice()->GetTextureFormat(kTextureFormat565, &format));
    texture.SetPixelFormat(format);
    ASSERT_EQ(texture.LoadMMP(r.GetDevice(), picture.data(), picture.size(), 0), 1);
    // Black, so that a pixel outside the sprite reads 0 in the comparison below.
    r.SetBackgroundColor(0xFF000000);
    r.Clear();
    const uint32_t before = r.GetDevice()->Statistics().textureChanges;
    EXPECT_EQ(r.DrawSprite(&texture, 2.0f, 2.0f, 4.0f), 1);
    EXPECT_EQ(r.DrawSprite(&texture, 2.0f, 2.0f, 4.0f), 1);
    // Two draws but one change: the second finds its texture still set.
    EXPECT_EQ(r.GetDevice()->Statistics().textureChanges, before + 1);

    const SurfaceView view = r.GetDevice()->GetRenderSurface()->GetSurface()->View();
    for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 12; ++x) {
            const bool inside = x >= 2 && x < 10 && y >= 2 && y < 10;
            // A texel covers a 4 x 4 square. At (7, 3) the row is (3 - 2) / 4 = 0 and the column
            // (7 - 2) / 4 = 1, which picks packed[1], green.
            const uint32_t want = inside ? packed[(y - 2) / 4 * 2 + (x - 2) / 4] : 0u;
            ASSERT_EQ(view.GetPixel(x, y), want) << x << "," << y;
        }
    // texture is declared after rig and dies first, so it must not stay selected in the renderer.
    r.SetTexture(0, nullptr);
}

TEST(Visualizator, ViewportsRebuildTheStacks) {
    RendererRig rig;
    CD3DVisualizator& r = rig.renderer;
    CTransformLibrary& library = *r.GetTransformLibrary();
    // A leftover entry, there to show that SetViewport empties the stack. The screen count of 3
    // shows a rebuild too, since pushing on top of the old entries would give 6.
    library.PushMultiplied(CMatrix(), kCameraStack);
    r.SetViewport(Rect{0, 0, 200, 100}, 0.0f);
    EXPECT_EQ(library.GetCount(kCameraStack), 0);
    EXPECT_EQ(library.GetCount(kScreenStack), 3);
    CMatrix projection;
    // Aspect 2.0 is 200 / 100. An angle of 0 passed to SetViewport leaves 0.9 in force, while the
    // 0.5 in the second call replaces it.
    CTransformLibrary::MakeProjection(projection, 0.9f, 2.0f, 1.0f, 100.0f);
    gfx_test::ExpectMatrixNear(library.GetTop(kProjectionStack), projection);
    r.SetViewport(Rect{0, 0, 200, 100}, 0.5f);
    CTransformLibrary::MakeProjection(projection, 0.5f, 2.0f, 1.0f, 100.0f);
    gfx_test::ExpectMatrixNear(library.GetTop(kProjectionStack), projection);
}

TEST(Visualizator, FogColourBlendAndRestore) {
    RendererRig rig;
    CD3DVisualizator& r = rig.renderer;
    EXPECT_EQ(r.SetFogColor(0xFF102030), 1);
    EXPECT_EQ(rig.RenderState(RS_FOGCOLOR), 0xFF102030u);
    EXPECT_EQ(r.SetBlendMode(BLEND_SRCALPHA, BLEND_INVSRCALPHA), 1);
    EXPECT_EQ(rig.RenderState(RS_DESTBLEND), uint32_t{BLEND_INVSRCALPHA});
    EXPECT_EQ(r.GetZBufferMode(), 1u);
    // No texture manager to reload from.
    EXPECT_FALSE(r.RestoreSurfaces());
    r.SetLighting(nullptr, 1.0f, 0.5f, 0.0f);
    // 0.5 becomes 0x80, where cutting 127.5 down would give 0x7F. Passing a null light also drops
    // the one made at creation.
    EXPECT_EQ(r.GetAmbientColor(), 0xFFFF8000u);
    EXPECT_EQ(r.GetLight(), nullptr);
}
