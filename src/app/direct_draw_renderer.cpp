#include "app/direct_draw_renderer.h"

#include <filesystem>
#include <memory>

#include "app/game_settings.h"
#include "gfx/dib.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/render_lock.h"

using namespace platform;

CDirectDrawRenderer::CDirectDrawRenderer(std::function<PresentTarget*()> window) : m_window(std::move(window)) {}

CDirectDrawRenderer::~CDirectDrawRenderer() { Destroy(); }

bool CDirectDrawRenderer::Create(int32_t width, int32_t height) {
    const CGameSettings& settings = g_GameSettings;
    EnumerateDrivers();
    SDriverIdentifier driver = FindHardware3DDriver();
    if (settings.drawingTarget != -1) driver = GetDriverByIndex(settings.drawingTarget);
    m_width = width;
    m_height = height;
    m_bitDepth = settings.videoColorDepthInBits;
    m_directDraw.Reset(new CDXDirectDraw(m_window ? m_window() : nullptr, driver.id, settings.fullScreen != 0, width,
                                         height, m_bitDepth, 0, 1, true));
    return true;
}

void CDirectDrawRenderer::Destroy() { m_directDraw.Reset(); }

void CDirectDrawRenderer::ProbeMemory(uint64_t& video, uint64_t& texture, uint64_t& localVideo) {
    video = texture = localVideo = 0;
    if (!m_directDraw) return;
    DisplayDevice* device = m_directDraw->GetDisplayDevice();
    uint32_t total = 0, free = 0;
    device->GetAvailableVidMem(DDSCAPS_VIDEOMEMORY, &total, &free);
    video = free;
    device->GetAvailableVidMem(DDSCAPS_TEXTURE, &total, &free);
    texture = free;
    device->GetAvailableVidMem(DDSCAPS_LOCALVIDMEM, &total, &free);
    localVideo = free;
}

bool CDirectDrawRenderer::IsFlipping() { return m_directDraw && m_directDraw->IsFullScreen(); }

void CDirectDrawRenderer::RestoreAllSurfaces() {
    if (!m_directDraw) return;
    RenderLockGuard lock;
    m_directDraw->GetDisplayDevice()->RestoreAllSurfaces();
}

void CDirectDrawRenderer::RestoreDisplayMode() {
    if (m_directDraw) m_directDraw->RestoreDisplayMode();
}

void CDirectDrawRenderer::Restore() {
    if (!m_directDraw) return;
    if (m_directDraw->IsFullScreen()) m_directDraw->SetDisplayMode(m_width, m_height, m_bitDepth, 0);
    RestoreAllSurfaces();
}

bool CDirectDrawRenderer::Flip() { return !m_directDraw || Succeeded(m_directDraw->Present()); }

void CDirectDrawRenderer::FillBlack() {
    if (!m_directDraw) return;
    {
        RenderLockGuard lock;
        BltFx fx;
        m_directDraw->GetRenderSurface()->GetSurface()->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT,
                                                             &fx);
    }
    m_directDraw->Present();
}

bool CDirectDrawRenderer::CaptureFrame(const std::string& path) {
    if (!m_directDraw) return false;
    std::unique_ptr<CDib> frame = m_directDraw->GetRenderSurface()->CaptureWholeToDib();
    std::error_code ec;
    File file;
    if (!frame || !file.Open(PathResolver(std::filesystem::current_path(ec)).Map(path), File::kWrite | File::kCreate |
                                                                                          File::kTruncate))
        return false;
    return frame->Write(file) != 0;
}
