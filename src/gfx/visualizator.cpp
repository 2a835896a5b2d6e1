// The renderer: creation, frames, state and gamma of CVisualizator and CD3DVisualizator.
#include "gfx/visualizator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/errors.h"
#include "gfx/dx_direct_draw.h"
#include "gfx/graphics_library.h"
#include "gfx/graphics_managers.h"
#include "gfx/light.h"
#include "gfx/texture.h"
#include "gfx/texture_manager.h"
#include "platform/clock.h"
#include "platform/display_device.h"
#include "platform/render_lock.h"

using namespace platform;
using namespace platform::d3d;

namespace {

constexpr const char* kProcessorLibrary = "2VuzoRIV.dll";
constexpr float kByteToUnit = 0.003921569f;  // 1 / 255
// BeginScene gets this code when the last scene was left open, and recovers by closing that scene
// and opening a new one instead of reporting a fatal error.
constexpr HResult kSceneAlreadyBegun = 0x887602F8;
// Accepted wherever a scene is ended: having no open scene to close leaves the device in the state
// that was wanted.
constexpr HResult kSceneNotBegun = 0x887602FB;

// An empty path stays empty, so the library name appended to it is then a bare file name. "data"
// becomes "data\", while "data/" is kept as it is.
std::string WithSeparator(std::string path) {
    if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
    return path;
}

} // namespace

// ---- CVisualizator ----

CVisualizator::~CVisualizator() { CVisualizator::Destroy(); }

// Brings up the parts that need no device, in order of dependence: the transform library, the
// processor check, then the 2D library and the processor object its export hands out. Failures end
// in a fatal report, not in a return value.
IGraphicsProcessor* CVisualizator::CreateBase(const SRendererSettings& settings) {
    const std::string workPath = WithSeparator(settings.workPath);
    try {
        m_transformLibrary.Reset(new CTransformLibrary(workPath));
    } catch (const CDXException& e) {
        ReportFatalError("%s", e.GetMessage());
    }
    ProbeProcessor();
    if (!HasMmx()) ReportFatalError("MMX required in this version !!!.\n");
    m_module = LoadGraphicsLibrary(workPath + kProcessorLibrary);
    TraceWarning("MMX graphics release library loaded.\n");
    if (!m_module) ReportFatalError("CVisualizator::Create.\n Can't load 2D graphics library.\n");
    auto getProcessor =
        reinterpret_cast<GetGraphicsProcessorExport>(GetGraphicsLibraryExport(m_module, "GetGraphicsProcessor"));
    if (!getProcessor)
        ReportFatalError("CVisualizator::Create.\n Loaded 2D graphics library have no function "
                         "\"GetGraphicsProcessor\".\n");
    TraceWarning("Acquiring graphics processor from graphics library.\n");
    // The object comes out of the loaded module, so the pointer is good only while m_module stays
    // loaded; Destroy clears both together.
    m_processor = getProcessor();
    return m_processor;
}

// Each pointer is cleared as it is let go, because the destructor runs this again after an
// explicit Destroy. Of the flags only kCreated is dropped; kActive stays as the caller set it.
void CVisualizator::Destroy() {
    if (m_light) {
        m_light->Release();
        m_light = nullptr;
    }
    // SetLight gave the pipeline the same light, so the pipeline has to forget it while the
    // library that leads to it is still held.
    if (m_transformLibrary && m_transformLibrary->GetPipeline()) m_transformLibrary->GetPipeline()->SetLight(nullptr);
    m_transformLibrary.Reset();
    // The processor belongs to this module, so nothing may call it from here on.
    if (m_module) FreeGraphicsLibrary(m_module);
    m_module = nullptr;
    m_processor = nullptr;
    m_flags &= ~kCreated;
}

// The colour is 0xAARRGGBB; the pipeline takes red, green and blue as fractions and the alpha byte
// is not passed on. 0xFF323232 gives 50 / 255, about 0.196, for each channel. Without a transform
// library the value is only remembered.
void CVisualizator::SetAmbientColor(uint32_t colour) {
    m_ambient = colour;
    if (!m_transformLibrary) return;
    m_transformLibrary->GetPipeline()->SetAmbient(static_cast<float>(colour >> 16 & 0xFF) * kByteToUnit,
                                                  static_cast<float>(colour >> 8 & 0xFF) * kByteToUnit,
                                                  static_cast<float>(colour & 0xFF) * kByteToUnit);
}

// The renderer keeps its own reference to the light, and null simply drops the old one. The new
// light gains its reference before the old one loses it; otherwise setting the light already held
// could destroy it halfway through.
void CVisualizator::SetLight(CLight* light) {
    if (light) light->AddRef();
    if (m_light) m_light->Release();
    m_light = light;
    if (m_transformLibrary) m_transformLibrary->GetPipeline()->SetLight(light);
}

void CVisualizator::SetLighting(CLight* light, float red, float green, float blue) {
    SetLight(light);
    // Clamping comes first so that a channel cannot spill into its neighbour's byte: 1.7 gives 255
    // and -0.2 gives 0. The result is rounded, not cut off, so 0.5 becomes 128.
    const auto channel = [](float v) { return static_cast<uint32_t>(std::lrint(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    // This is a virtual call, so on the Direct3D renderer it also updates the device's constant
    // colour.
    SetAmbientColor(0xFF000000 | channel(red) << 16 | channel(green) << 8 | channel(blue));
}

// ---- CD3DVisualizator ----

CVisualizator* GetVisualizator() { return &GetD3DVisualizator(); }

CD3DVisualizator& GetD3DVisualizator() {
    // Never destroyed: a fatal report ends the process from inside a frame,
    // when the pipeline and the other process-wide objects the renderer
    // reaches may already be gone. The shell's shut-down releases everything
    // it holds.
    static CD3DVisualizator& renderer = *new CD3DVisualizator;
    return renderer;
}

CD3DVisualizator::~CD3DVisualizator() { Release(); }

// Shared by Destroy and the destructor. The effect set was built on the device, so it is released
// while the device still exists.
void CD3DVisualizator::Release() {
    if (m_effects) {
        m_effects->Release();
        m_effects = nullptr;
    }
    m_device.Reset();
}

// The camera is kept by pointer, not copied, so it must outlive its use here or be replaced
// through SetCamera. The settings are the caller's own object and may come back changed.
void CD3DVisualizator::Create(PresentTarget* window, SRendererSettings& settings, const ICameraClipSource& camera) {
    m_camera = &camera;
    try {
        // Has to precede the device, which is handed the transform library as soon as it exists.
        CreateBase(settings);
        EnumerateDrivers();
        SDriverIdentifier driver = FindHardware3DDriver();
        // -1 keeps the driver found automatically; other values pick from the list that
        // EnumerateDrivers has just built.
        if (settings.drawingTarget != -1) driver = GetDriverByIndex(settings.drawingTarget);
        m_device.Reset(new CD3DDevice(window, driver.id, settings.fullScreen, settings.width, settings.height,
                                      settings.colorDepth, 0, 1, settings.zBufferDepth, 0));
        m_device->SetTransformLibrary(m_transformLibrary.Get());

        CTransformLibrary& library = *m_transformLibrary;
        // The stacks are built for the device's viewport, so this cannot move above the creation
        // of the device.
        library.SetupViewStacks(camera, m_device->GetViewport());
        library.GetPipeline()->SetFogRange(settings.fogDayStartDistance, settings.farClipDistance);

        Device* d = D3D();
        m_device->StoreResult(d->SetRenderState(RS_ZENABLE, m_device->GetZBufferType()));
        m_device->StoreResult(d->SetRenderState(RS_ZWRITEENABLE, 1));
        m_device->StoreResult(d->SetRenderState(RS_FILLMODE, FILL_SOLID));
        m_device->StoreResult(d->SetRenderState(RS_SHADEMODE, SHADE_GOURAUD));

        DeviceDesc caps;
        const HResult capsResult = d->GetCaps(&caps);
        m_device->StoreResult(capsResult);
        if (Failed(capsResult)) ReportFatalHResult(capsResult, "Can't get device description.\n");
        DeviceCaps driverCaps, emulationCaps;
        m_device->GetDisplayDevice()->GetCaps(&driverCaps, &emulationCaps);
        // Written back to the caller's settings, and done before the loop below, which chooses the
        // mip filters by this value.
        if (!(driverCaps.surfaceCaps & DDSCAPS_MIPMAP)) settings.mipmapping = false;

        for (uint32_t stage = 0; stage < caps.maxSimultaneousTextures; ++stage) {
            // 0 means point sampling, 1 and 2 both mean linear. Another value leaves the stage's
            // minifying and magnifying filters as they are, and with mip-mapping on its mip filter
            // as well.
            if (settings.filtering == 0 || settings.filtering == 1 || settings.filtering == 2) {
                const uint32_t filter = settings.filtering == 0 ? TFG_POINT : TFG_LINEAR;
                d->SetTextureStageState(stage, TSS_MINFILTER, filter);
                d->SetTextureStageState(stage, TSS_MAGFILTER, filter);
                if (settings.mipmapping) d->SetTextureStageState(stage, TSS_MIPFILTER, TFP_POINT);
            }
            if (!settings.mipmapping) d->SetTextureStageState(stage, TSS_MIPFILTER, TFP_NONE);
        }

        // Blending is enabled from the start, but the factors ONE and ZERO write the source
        // unchanged, so a blended drawing has only to swap the factors and put them back. The
        // alpha test passes values above 200: 200 itself is rejected, 201 is drawn. Device
        // lighting and clipping are off because the vertices arrive already transformed and
        // coloured.
        const std::pair<uint32_t, uint32_t> states[] = {
            {RS_ALPHABLENDENABLE, 1},
            {RS_ALPHATESTENABLE, 1},
            {RS_ALPHAFUNC, CMP_GREATER},
            {RS_ALPHAREF, 200},
            {RS_SRCBLEND, BLEND_ONE},
            {RS_DESTBLEND, BLEND_ZERO},
            {RS_CULLMODE, CULL_CW},
            {RS_SPECULARENABLE, settings.specular ? 1u : 0u},
            {RS_DITHERENABLE, settings.dithering ? 1u : 0u},
            {RS_TEXTUREPERSPECTIVE, settings.perspectiveCorrection ? 1u : 0u},
            {RS_ANTIALIAS, settings.antialiasing ? uint32_t{ANTIALIAS_SORTINDEPENDENT} : 0u},
            {RS_FOGENABLE, 1},
            {RS_FOGVERTEXMODE, FOG_LINEAR},
            {RS_FOGCOLOR, 0},
            {RS_EXTENTS, 0},
            {RS_CLIPPING, 0},
            {RS_LIGHTING, 0},
            {RS_AMBIENT, 0},
        };
        for (const auto& [state, value] : states) m_device->StoreResult(d->SetRenderState(state, value));

        // Created is not active: BeginScene still answers 0 until SetActive has set kActive.
        m_flags |= kCreated;
        m_frameTime = 0;
        // The marker is larger than a real frame time, so the first frame that takes measurable
        // time replaces it.
        m_shortest = kUnsetShortest;
        m_longest = m_totalTime = m_totalFrames = m_average = 0;
        // Without this the first frame would be measured from zero on the system clock and count
        // as enormous.
        m_previousFrameStart = TimeGetTime();
        m_windowTime = m_windowFrames = 0;

        // The scene light: white, from above and behind, reaching everything.
        if (g_LightManager) {
            if (CLight* light = g_LightManager->CreateLight(kLightKindPlain)) {
                light->PlaceDirectional(SColorValue{1.0f, 1.0f, 1.0f, 0.0f}, CVector(5.0f, 5.0f, -8.0f));
                light->SetRange(1000000.0f);
                // The squared range and its reciprocal must agree with the range above: 1000000
                // squared is 1e12, and 1 / 1e12 is 1e-12.
                light->SetSquaredRange(1e12f, 1e-12f);
                SetLight(light);
            }
        }
        // Runs after the device exists, so the override passes the colour to the device as well as
        // to the pipeline.
        SetAmbientColor(0xFF323232);

        m_effects = new CD3DRenderEffectSet(d, settings.drawingTarget != 0);
        // This is the reference that Release gives back.
        m_effects->AddRef();
    } catch (const CGameException& e) {
        ReportFatalError("%s", e.GetMessage());
    }
}

// The base part goes first, so the light and the transform library are let go before the effects
// and the device.
void CD3DVisualizator::Destroy() {
    CVisualizator::Destroy();
    Release();
}

int CD3DVisualizator::SetFogColor(uint32_t colour) {
    // Having no device is treated as an invalid call and so leads to the fatal report, where most
    // other operations just return.
    const HResult result = m_device ? D3D()->SetRenderState(RS_FOGCOLOR, colour) : kInvalidCall;
    if (Failed(result)) ReportFatalError("Can't set fog color 0x%X.\n", colour);
    return 1;
}

void CD3DVisualizator::SetAmbientColor(uint32_t colour) {
    CVisualizator::SetAmbientColor(colour);
    if (m_device) m_device->SetConstantColor(colour);
}

// Answers 0, with no scene opened and no statistics touched, when the renderer is inactive or has
// no device. Otherwise it updates the timing, clears the target and opens the scene.
int CD3DVisualizator::BeginScene() {
    if (!(m_flags & kActive) || !m_device) return 0;
    const uint32_t now = TimeGetTime();
    m_frameStart = now;
    // Measured from the start of one frame to the start of the next, since EndScene carries the
    // start time over. The unsigned difference survives the clock's wrap: from 0xFFFFFFF0 to 0x10
    // is 32 ms.
    m_frameTime = now - m_previousFrameStart;
    // A time of 0 only means that the clock did not tick, so it may not become the shortest. In
    // the same way the next line keeps pauses of a second or more out of the longest; the totals
    // count both.
    if (m_shortest > m_frameTime && m_frameTime != 0) m_shortest = m_frameTime;
    if (m_longest < m_frameTime && m_frameTime < 1000) m_longest = m_frameTime;
    m_totalTime += m_frameTime;
    m_totalFrames += 1;
    m_windowTime += m_frameTime;
    m_windowFrames += 1;
    // The average is renewed about once a second, from whole milliseconds: 63 frames in 1008 ms
    // give 16. The window then starts again from nothing.
    if (m_windowTime >= 1000) {
        m_average = m_windowFrames ? m_windowTime / m_windowFrames : 0;
        m_windowTime = m_windowFrames = 0;
    }
    Clear();
    // The counters start from zero here, so what EndScene shows belongs to one frame.
    m_device->Statistics() = SD3DStatistics{};

    HResult result;
    {
        RenderLockGuard lock;
        result = D3D()->BeginScene();
    }
    m_device->StoreResult(result);
    if (result == kSceneAlreadyBegun) {
        // Triangles still waiting in the batches belong to the open scene and must be drawn before
        // it is closed.
        m_device->FlushBatch();
        m_device->FlushBatch2();
        {
            RenderLockGuard lock;
            result = D3D()->EndScene();
        }
        if (result != kOk && result != kSceneNotBegun) ReportFatalHResult(result, "Can't end scene.\n");
        RenderLockGuard lock;
        m_device->StoreResult(D3D()->BeginScene());
    } else if (result != kOk) {
        ReportFatalHResult(result, "Can't begin scene.\n");
    }
    return 1;
}

int CD3DVisualizator::EndScene() {
    if (!m_device) return 1;
    // Batched triangles can only be drawn inside a scene, so both batches are emptied before the
    // device ends it.
    m_device->FlushBatch();
    m_device->FlushBatch2();
    HResult result;
    {
        RenderLockGuard lock;
        result = D3D()->EndScene();
    }
    m_device->StoreResult(result);
    if (result != kOk && result != kSceneNotBegun) ReportFatalHResult(result, "Can't end scene.\n");
    if (m_overlay) {
        char text[64];
        // A frame shorter than the clock's step has no rate to show.
        if (m_frameTime) std::snprintf(text, sizeof text, "%g", 1000.0 / m_frameTime);
        else std::snprintf(text, sizeof text, "-");
        m_overlay->SetText("FPS", text);
        std::snprintf(text, sizeof text, "%d", static_cast<int>(m_device->Statistics().vertices));
        m_overlay->SetText("num verts", text);
        std::snprintf(text, sizeof text, "%d", static_cast<int>(m_device->Statistics().triangles));
        m_overlay->SetText("num trias", text);
    }
    // Moved on only here, so a frame begun but never ended is included in the time of the next
    // one.
    m_previousFrameStart = m_frameStart;
    return 1;
}

int CD3DVisualizator::Clear() {
    if (!m_device) return 1;
    // Direct3D refuses to clear a stencil that the depth format does not have, so the flag is
    // added only when the format has stencil bits.
    const bool stencil = m_device->GetZBufferFormat().stencilMask != 0;
    const uint32_t flags = CLEAR_TARGET | CLEAR_ZBUFFER | (stencil ? uint32_t{CLEAR_STENCIL} : 0u);
    RenderLockGuard lock;
    // No rectangles are given, so the whole viewport is cleared; depth 1.0 is the farthest value.
    m_device->StoreResult(D3D()->Clear(0, nullptr, flags, m_background, 1.0f, 0));
    return 1;
}

uint32_t CD3DVisualizator::GetZBufferMode() const { return m_device ? m_device->GetZBufferType() : 0; }

// Needs an existing device, unlike SetTexture, which ignores the call without one. The previous
// factors are not saved, so a caller who wants them back must set them again.
int CD3DVisualizator::SetBlendMode(uint32_t source, uint32_t destination) {
    HResult result = D3D()->SetRenderState(RS_SRCBLEND, source);
    m_device->StoreResult(result);
    if (Failed(result)) ReportFatalHResult(result, "Can't set source alpha blend mode.\n");
    result = D3D()->SetRenderState(RS_DESTBLEND, destination);
    m_device->StoreResult(result);
    if (Failed(result)) ReportFatalHResult(result, "Can't set destination alpha blend mode.\n");
    return 1;
}

int CD3DVisualizator::SetTexture(int32_t stage, CTexture* texture) {
    if (m_device) m_device->SetStageTexture(stage, texture);
    return 1;
}

// Answers false, with the stored values unchanged, when there is no device, no gamma support on
// the primary surface or no gamma control. Past that point the values are stored as given, before
// clamping, so GetGamma may return numbers outside -1 to 1.
bool CD3DVisualizator::SetGamma(float brightness, float contrast, float gamma) {
    if (!m_device) return false;
    DeviceCaps driverCaps, emulationCaps;
    m_device->GetDisplayDevice()->GetCaps(&driverCaps, &emulationCaps);
    if (!(driverCaps.caps2 & DDCAPS2_PRIMARYGAMMA)) return false;
    std::shared_ptr<GammaControl> control;
    CDXDirectDrawSurface* primary = m_device->GetPrimarySurface();
    if (!primary || Failed(primary->GetSurface()->QueryGammaControl(&control)) || !control) return false;
    m_brightness = brightness;
    m_contrast = contrast;
    m_gamma = gamma;

    // In double precision, so that the end of the ramp reaches 65280.
    const double b = std::clamp(static_cast<double>(brightness), -1.0, 1.0) / 2.0;
    const double c = std::clamp(static_cast<double>(contrast), -1.0, 1.0) / 2.0;
    const double g = std::clamp(static_cast<double>(gamma), -1.0, 1.0) / 2.0;
    // Contrast turns the line about its middle. Full contrast, c = 0.5, gives slope 3 and offset
    // -1, so 0.5 maps to 0.5 * 3 - 1 = 0.5 again; c = -0.5 gives slope 1/3 and offset 1/3.
    double slope = 4.0 * std::fabs(c) + 1.0;
    if (c < 0.0) slope = 1.0 / slope;
    const double offset = (1.0 - slope) / 2.0;
    // Zero leaves the curve straight. g = 0.5 gives 1 / 3.5, about 0.29, which lifts the dark
    // tones; g = -0.5 gives 1 / 0.75, about 1.33, which lowers them.
    const double exponent = g > 0.0 ? 1.0 / (5.0 * g + 1.0) : g < 0.0 ? 1.0 / (g / 2.0 + 1.0) : 1.0;
    GammaRamp ramp;
    for (int i = 0; i < 256; ++i) {
        // The contrast result is clamped before brightness is added. At full contrast black comes
        // out as -1, and without this clamp full brightness could not lift it to 0.5.
        double t = std::clamp(std::pow(i * 0.003921569, exponent) * slope + offset, 0.0, 1.0);
        t = std::clamp(t + b, 0.0, 1.0);
        // 65280 is 255 * 256, so with neutral settings entry i becomes i * 256: 128 gives 32768.
        // The factor 0.003921569 lies slightly above 1 / 255, which keeps the truncation from
        // falling one short.
        const auto entry = static_cast<uint16_t>(t * 65280.0);
        ramp.red[static_cast<size_t>(i)] = ramp.green[static_cast<size_t>(i)] = ramp.blue[static_cast<size_t>(i)] = entry;
    }
    const uint32_t flags = (driverCaps.caps2 & DDCAPS2_CANCALIBRATEGAMMA) ? uint32_t{DDSGR_CALIBRATE} : 0u;
    return control->SetGammaRamp(flags, ramp) == 0;
}

void CD3DVisualizator::GetGamma(float& brightness, float& contrast, float& gamma) const {
    brightness = m_brightness;
    contrast = m_contrast;
    gamma = m_gamma;
}

// The display mode comes back first, then the surfaces, then the textures. A restored DirectDraw
// surface has its memory again but not its contents, so the textures are loaded anew; the answer
// is that of the reload, or false without a texture manager.
bool CD3DVisualizator::RestoreSurfaces() {
    if (!m_device) return false;
    CD3DDevice& device = *m_device;
    CDXDirectDrawSurface* render = device.GetRenderSurface();
    if (device.IsFullScreen()) {
        device.SetCooperativeLevel(true, &device.GetViewport());
        // The mode is taken from the render surface, whose size and depth the screen must match
        // again.
        if (render) device.SetDisplayMode(render->GetWidth(), render->GetHeight(), render->GetBitDepth(), 0);
    }
    {
        RenderLockGuard lock;
        device.SetLastResult(static_cast<int32_t>(device.GetDisplayDevice()->RestoreAllSurfaces()));
    }
    for (CDXDirectDrawSurface* surface : {device.GetPrimarySurface(), render, device.GetZBuffer()})
        if (surface) surface->GetSurface()->Restore();
    return g_TextureManager ? g_TextureManager->ReloadAll() : false;
}

void CD3DVisualizator::SetViewport(const Rect& rect, float fieldOfView) {
    if (!m_transformLibrary) return;
    CTransformLibrary& library = *m_transformLibrary;
    // The stacks are emptied first so that the new matrices do not land on top of those of the old
    // viewport.
    for (int32_t stack = 0; stack < CTransformLibrary::kStackCount; ++stack) library.Clear(stack);
    float nearClip = 0.0f, farClip = 0.0f, cameraView = 0.0f;
    if (m_camera) m_camera->GetClipValues(nearClip, farClip, cameraView);
    if (fieldOfView != 0.0f) cameraView = fieldOfView;
    const int32_t height = rect.bottom - rect.top;
    // 800 by 600 gives 1.333; a rectangle without height takes the standard ratio instead of
    // dividing by zero.
    const float aspect = height ? static_cast<float>(rect.right - rect.left) / static_cast<float>(height)
                                : CTransformLibrary::kStandardAspect;
    library.SetupViewStacks(nearClip, farClip, cameraView, aspect, rect);
}
