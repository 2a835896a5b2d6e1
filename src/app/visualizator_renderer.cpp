/*
 * Runs the shared CD3DVisualizator for the shell. Create first fills any empty global manager slot
 * with a manager of its own, then starts the renderer from the game settings; Destroy takes the
 * renderer down before those managers. The m_created flag guards access to the shared renderer, so
 * frame, gamma and surface calls made outside that span do nothing or return a neutral value. A
 * frame runs from BeginFrame through EndFrame to Flip, which presents it.
 */
#include "app/visualizator_renderer.h"

#include <filesystem>
#include <memory>

#include "app/game_settings.h"
#include "app/screen_text_output.h"
#include "core/errors.h"
#include "gfx/dib.h"
#include "gfx/graphics_managers.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/render_lock.h"

using namespace platform;

// The clip distances are read from the settings at each call, so a later change to them is seen;
// the field of view is constant.
void CStartupCameraClip::GetClipValues(float& nearClip, float& farClip, float& fieldOfView) const {
    nearClip = g_GameSettings.nearClipDistance;
    farClip = g_GameSettings.farClipDistance;
    fieldOfView = kFieldOfView;
}

// Integer switches become booleans here, any non-zero value counting as on. Create replaces the
// width and height with its own arguments.
SRendererSettings RendererSettingsFromGame() {
    const CGameSettings& g = g_GameSettings;
    SRendererSettings s;
    s.workPath = g.workPath;
    s.drawingTarget = g.drawingTarget;
    s.width = g.videoWidth;
    s.height = g.videoHeight;
    s.colorDepth = g.videoColorDepthInBits;
    s.zBufferDepth = g.videoZBufferDepthInBits;
    s.fullScreen = g.fullScreen != 0;
    s.dithering = g.dithering != 0;
    s.specular = g.specular != 0;
    s.antialiasing = g.antialiasing != 0;
    s.mipmapping = g.mipmapping != 0;
    s.filtering = g.filtering;
    s.perspectiveCorrection = g.perspectiveCorrection != 0;
    s.farClipDistance = g.farClipDistance;
    s.fogDayStartDistance = g.fogDayStartDistance;
    return s;
}

// The renderer's frame statistics go to the on-screen text overlay.
class CVisualizatorRenderer::OverlaySink final : public IOverlayTextSink {
public:
    void SetText(const std::string& key, const std::string& value) override { GetScreenTextOutput().SetText(key, value); }
};

CVisualizatorRenderer::CVisualizatorRenderer(std::function<PresentTarget*()> window)
    : m_window(std::move(window)), m_overlay(std::make_unique<OverlaySink>()) {}

CVisualizatorRenderer::~CVisualizatorRenderer() { Destroy(); }

bool CVisualizatorRenderer::Create(int32_t width, int32_t height) {
    CGameSettings& settings = g_GameSettings;
    std::string workPath = settings.workPath;
    // A separator is added only to a path that lacks one; an empty path stays empty rather than
    // turning into the root "\".
    if (!workPath.empty() && workPath.back() != '\\' && workPath.back() != '/') workPath += '\\';

    // The world client makes the texture, material and light managers at its
    // set-up; a renderer started without one makes its own.
    if (!g_TextureManager) {
        STextureSettings textureSettings;
        textureSettings.workPath = workPath;
        textureSettings.resourcesPath = settings.resourcesPath;
        textureSettings.textureQuality = settings.textureQuality;
        textureSettings.mipmapping = settings.mipmapping;
        m_textures = std::make_unique<CTextureManager>();
        m_textures->SetSettings(textureSettings);
        // Archives that are missing are no reason to stop: their textures are not found.
        m_textures->Create();
        // The global pointer does not own the manager, m_textures does. Destroy compares the two
        // to tell its own manager from one made elsewhere; materials and lights work the same way.
        g_TextureManager = m_textures.get();
    }
    if (!g_MaterialManager) {
        m_materials = std::make_unique<CMaterialManager>();
        m_materials->SetResourcesPath(settings.resourcesPath);
        m_materials->Create();
        g_MaterialManager = m_materials.get();
    }
    if (!g_LightManager) {
        m_lights = std::make_unique<CLightManager>();
        m_lights->Create();
        g_LightManager = m_lights.get();
    }

    SRendererSettings rendererSettings = RendererSettingsFromGame();
    rendererSettings.width = width;
    rendererSettings.height = height;
    CD3DVisualizator& renderer = GetD3DVisualizator();
    // Set first: a creation that ends in a fatal report still leaves what it
    // made for Destroy to release.
    m_created = true;
    // The clip source is passed here, so SetCameraClip has to be called before Create to have a
    // say in it.
    renderer.Create(m_window ? m_window() : nullptr, rendererSettings, *m_clip);
    // The program's setting is brought in line with the value the renderer settings hold after
    // creation, stored as 0 or 1.
    settings.mipmapping = rendererSettings.mipmapping ? 1 : 0;
    renderer.SetOverlayText(m_overlay.get());
    // SetActive may have been called before the renderer existed; the remembered state is applied
    // now.
    renderer.SetActive(m_active);
    // Only a texture manager made here is given the device; one found in the global slot is left
    // alone.
    if (m_textures) m_textures->SetDevice(renderer.GetDevice());
    return true;
}

// A second call finds m_created false and the managers gone, so the destructor may follow an
// explicit Destroy.
void CVisualizatorRenderer::Destroy() {
    if (m_created) {
        CD3DVisualizator& renderer = GetD3DVisualizator();
        // The overlay sink belongs to this object, so the shared renderer, which outlives it, must
        // let go of the pointer.
        renderer.SetOverlayText(nullptr);
        renderer.Destroy();
        m_created = false;
    }
    if (m_textures) m_textures->Destroy();
    if (m_materials) m_materials->Destroy();
    if (m_lights) m_lights->Destroy();
    // The comparisons come before the resets: afterwards get() would return null and the globals
    // would keep pointing at deleted managers.
    if (g_TextureManager == m_textures.get()) g_TextureManager = nullptr;
    if (g_MaterialManager == m_materials.get()) g_MaterialManager = nullptr;
    if (g_LightManager == m_lights.get()) g_LightManager = nullptr;
    m_textures.reset();
    m_materials.reset();
    m_lights.reset();
}

void CVisualizatorRenderer::SetGammaRamp(float brightness, float contrast, float gamma) {
    if (m_created) GetD3DVisualizator().SetGamma(brightness, contrast, gamma);
}

void CVisualizatorRenderer::DeleteComposedTextures() {
    if (CTextureManager* textures = GetTextureManager()) textures->DeleteComposedTextures();
}

// Its own manager wins; the global one is offered only while the renderer is created.
CTextureManager* CVisualizatorRenderer::GetTextureManager() const {
    if (m_textures) return m_textures.get();
    return m_created ? g_TextureManager : nullptr;
}

// All three results are zero when there is no device. Otherwise each is the free amount for its
// kind of memory, and the totals are discarded.
void CVisualizatorRenderer::ProbeMemory(uint64_t& video, uint64_t& texture, uint64_t& localVideo) {
    video = texture = localVideo = 0;
    CD3DDevice* d = GetDevice();
    if (!d) return;
    DisplayDevice* device = d->GetDisplayDevice();
    uint32_t total = 0, free = 0;
    device->GetAvailableVidMem(DDSCAPS_VIDEOMEMORY, &total, &free);
    video = free;
    device->GetAvailableVidMem(DDSCAPS_TEXTURE, &total, &free);
    texture = free;
    device->GetAvailableVidMem(DDSCAPS_LOCALVIDMEM, &total, &free);
    localVideo = free;
}

bool CVisualizatorRenderer::IsActive() { return m_active; }

// The state is stored even without a renderer, for Create to apply later.
void CVisualizatorRenderer::SetActive(bool active) {
    m_active = active;
    if (m_created) GetD3DVisualizator().SetActive(active);
}

// Flipping is equated with full screen; a windowed device or none gives false.
bool CVisualizatorRenderer::IsFlipping() { return GetDevice() && GetDevice()->IsFullScreen(); }

void CVisualizatorRenderer::RestoreAllSurfaces() {
    CD3DDevice* device = GetDevice();
    if (!device) return;
    RenderLockGuard lock;
    device->GetDisplayDevice()->RestoreAllSurfaces();
}

void CVisualizatorRenderer::RestoreDisplayMode() {
    if (CD3DDevice* device = GetDevice()) device->RestoreDisplayMode();
}

void CVisualizatorRenderer::Restore() {
    if (m_created) GetD3DVisualizator().RestoreSurfaces();
}

bool CVisualizatorRenderer::BeginFrame() { return m_created && GetD3DVisualizator().BeginScene() != 0; }

void CVisualizatorRenderer::EndFrame() {
    if (m_created) GetD3DVisualizator().EndScene();
}

// Having no device counts as success, so false always means that Present itself failed.
bool CVisualizatorRenderer::Flip() {
    CD3DDevice* device = GetDevice();
    return !device || Succeeded(device->Present());
}

float CVisualizatorRenderer::GetLastFrameTime() {
    return m_created ? static_cast<float>(GetD3DVisualizator().GetFrameTime()) : 0.0f;
}

void CVisualizatorRenderer::FillBlack() {
    CD3DDevice* device = GetDevice();
    if (!device) return;
    {
        // The inner block releases the render lock before Present is called.
        RenderLockGuard lock;
        BltFx fx;
        device->GetRenderSurface()->GetSurface()->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
    }
    device->Present();
}

bool CVisualizatorRenderer::CaptureFrame(const std::string& path) {
    CD3DDevice* device = GetDevice();
    if (!device) return false;
    std::unique_ptr<CDib> frame = device->GetRenderSurface()->CaptureWholeToDib();
    std::error_code ec;
    File file;
    // The frame is tested first, so a failed capture returns before the file is opened and an
    // existing file of that name is not truncated.
    if (!frame || !file.Open(PathResolver(std::filesystem::current_path(ec)).Map(path),
                             File::kWrite | File::kCreate | File::kTruncate))
        return false;
    return frame->Write(file) != 0;
}
