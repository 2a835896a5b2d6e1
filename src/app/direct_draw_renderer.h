#pragma once
// The shell's renderer until the visualizator exists: it starts the DirectDraw
// driver the way the visualizator does (the hardware-3D driver, replaced by
// the "DrawingTarget" driver unless that setting is -1; the settings' mode and
// full-screen choice; one back buffer; 3D-capable surfaces), presents the
// frames, fills the screen black, captures frames as bitmaps and restores the
// display and its surfaces when the window comes and goes.
#include <cstdint>
#include <functional>
#include <string>

#include "app/shell_services.h"
#include "gfx/dx_direct_draw.h"
#include "gfx/dx_holder.h"
#include "platform/display_device.h"

class CDirectDrawRenderer final : public IRendererService {
public:
    // `window` answers the main window once it exists.
    explicit CDirectDrawRenderer(std::function<platform::PresentTarget*()> window);
    ~CDirectDrawRenderer() override;

    bool Create(int32_t width, int32_t height) override;
    void Destroy() override;
    void ProbeMemory(uint64_t& video, uint64_t& texture, uint64_t& localVideo) override;
    bool IsFlipping() override;
    void RestoreAllSurfaces() override;
    void RestoreDisplayMode() override;
    void Restore() override;
    bool Flip() override;
    void FillBlack() override;
    bool CaptureFrame(const std::string& path) override;

    // The driver, null before Create and after Destroy.
    CDXDirectDraw* GetDirectDraw() const { return m_directDraw.Get(); }

private:
    std::function<platform::PresentTarget*()> m_window;
    TDXHolder<CDXDirectDraw> m_directDraw;
    int32_t m_width = 0;
    int32_t m_height = 0;
    uint32_t m_bitDepth = 0;
};
