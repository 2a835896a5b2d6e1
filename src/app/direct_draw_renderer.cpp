/*
 * Builds the 3D device, its transform library and the texture manager from the game settings, then
 * presents, restores and captures frames through them. Create has to come first; without a device
 * the frame calls return early, with Flip reporting success and CaptureFrame failure. Size and
 * colour depth are kept from Create so that Restore can set the same mode again. Destroy undoes
 * Create and also runs from the destructor.
 */
#include "app/direct_draw_renderer.h"

#include <filesystem>
#include <memory>

#include "app/game_settings.h"
#include "core/errors.h"
#include "gfx/dib.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/render_lock.h"

using namespace platform;

void CStartupCameraClip::GetClipValues(float& nearClip, float& farClip, float& fieldOfView) const {
    // The distances are read from the settings at the time of the call, so they must be loaded
    // before Create sets up the view stacks.
    nearClip = g_GameSettings.nearClipDistance;
    farClip = g_GameSettings.farClipDistance;
    fieldOfView = kFieldOfView;
}

CDirectDrawRenderer::CDirectDrawRenderer(std::function<PresentTarget*()> window) : m_window(std::move(window)) {}

CDirectDrawRenderer::~CDirectDrawRenderer() { Destroy(); }

bool CDirectDrawRenderer::Create(int32_t width, int32_t height) {
    const CGameSettings& settings = g_GameSettings;
    EnumerateDrivers();
    SDriverIdentifier driver = FindHardware3DDriver();
    // A drawing target of -1 keeps the hardware driver found above; any other value picks a driver
    // by its index.
    if (settings.drawingTarget != -1) driver = GetDriverByIndex(settings.drawingTarget);
    m_width = width;
    m_height = height;
    m_bitDepth = settings.videoColorDepthInBits;
    m_device.Reset(new CD3DDevice(m_window ? m_window() : nullptr, driver.id, settings.fullScreen != 0, width, height,
                                  m_bitDepth, 0, 1, settings.videoZBufferDepthInBits, 0));
    std::string workPath = settings.workPath;
    // Adds a separator only where one is lacking: "data" becomes "data\", while "data/" and an
    // empty path stay as they are.
    if (!workPath.empty() && workPath.back() != '\\' && workPath.back() != '/') workPath += '\\';
    CTransformLibrary* library = nullptr;
    try {
        library = new CTransformLibrary(workPath);
    } catch (const CDXException& e) {
        ReportFatalError("%s", e.GetMessage());
    }
    m_device->SetTransformLibrary(library);
    library->SetupViewStacks(CStartupCameraClip(), m_device->GetViewport());
    library->GetPipeline()->SetFogRange(settings.fogDayStartDistance, settings.farClipDistance);

    STextureSettings textureSettings;
    textureSettings.workPath = workPath;
    textureSettings.resourcesPath = settings.resourcesPath;
    textureSettings.textureQuality = settings.textureQuality;
    textureSettings.mipmapping = settings.mipmapping;
    m_textures = std::make_unique<CTextureManager>();
    m_textures->SetSettings(textureSettings);
    // Archives that are missing are no reason to stop: their textures are not found.
    m_textures->Create();
    m_textures->SetDevice(m_device.Get());
    return true;
}

void CDirectDrawRenderer::Destroy() {
    // The textures go before the device they were given. Clearing the pointer lets the destructor
    // call this again after an explicit Destroy.
    if (m_textures) m_textures->Destroy();
    m_textures.reset();
    m_device.Reset();
}

void CDirectDrawRenderer::DeleteComposedTextures() {
    if (m_textures) m_textures->DeleteComposedTextures();
}

void CDirectDrawRenderer::ProbeMemory(uint64_t& video, uint64_t& texture, uint64_t& localVideo) {
    // Zeroed first so that a caller gets defined values even without a device. Only the free
    // amounts are reported; the totals are discarded.
    video = texture = localVideo = 0;
    if (!m_device) return;
    DisplayDevice* device = m_device->GetDisplayDevice();
    uint32_t total = 0, free = 0;
    device->GetAvailableVidMem(DDSCAPS_VIDEOMEMORY, &total, &free);
    video = free;
    device->GetAvailableVidMem(DDSCAPS_TEXTURE, &total, &free);
    texture = free;
    device->GetAvailableVidMem(DDSCAPS_LOCALVIDMEM, &total, &free);
    localVideo = free;
}

bool CDirectDrawRenderer::IsFlipping() { return m_device && m_device->IsFullScreen(); }

void CDirectDrawRenderer::RestoreAllSurfaces() {
    if (!m_device) return;
    // The lock is held for the whole restore of the surfaces and released on return.
    RenderLockGuard lock;
    m_device->GetDisplayDevice()->RestoreAllSurfaces();
}

void CDirectDrawRenderer::RestoreDisplayMode() {
    if (m_device) m_device->RestoreDisplayMode();
}

void CDirectDrawRenderer::Restore() {
    if (!m_device) return;
    // The mode is set first because DirectDraw surfaces cannot be restored under a different
    // display mode than they were created in. Textures are reloaded last, since restoring a
    // surface does not bring back its contents. In a window the desktop mode is left alone.
    if (m_device->IsFullScreen()) m_device->SetDisplayMode(m_width, m_height, m_bitDepth, 0);
    RestoreAllSurfaces();
    if (m_textures) m_textures->ReloadAll();
}

// Having no device counts as success, so only a failed present returns false.
bool CDirectDrawRenderer::Flip() { return !m_device || Succeeded(m_device->Present()); }

void CDirectDrawRenderer::FillBlack() {
    if (!m_device) return;
    {
        // The inner scope ends the lock after the fill, before Present is called.
        RenderLockGuard lock;
        BltFx fx;
        // DDBLT_WAIT makes the call wait for a busy blitter instead of returning with an error.
        // The null rectangles cover the whole surface.
        m_device->GetRenderSurface()->GetSurface()->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT,
                                                             &fx);
    }
    m_device->Present();
}

bool CDirectDrawRenderer::CaptureFrame(const std::string& path) {
    if (!m_device) return false;
    std::unique_ptr<CDib> frame = m_device->GetRenderSurface()->CaptureWholeToDib();
    std::error_code ec;
    File file;
    // The capture is tested before the file is opened, so a failed capture does not truncate an
    // existing file. The error-code form of current_path keeps a failed lookup from throwing.
    if (!frame || !file.Open(PathResolver(std::filesystem::current_path(ec)).Map(path), File::kWrite | File::kCreate |
                                                                                          File::kTruncate))
        return false;
    return frame->Write(file) != 0;
}
