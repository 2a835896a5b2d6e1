#pragma once
// The shell's renderer until the visualizator exists: it starts the Direct3D
// device the way the visualizator does (the hardware-3D driver, replaced by
// the "DrawingTarget" driver unless that setting is -1; the settings' mode,
// full-screen choice and z-buffer depth; one back buffer), gives it the
// transform library with the view stacks built from the camera's clip values,
// presents the frames, fills the screen black, captures frames as bitmaps and
// restores the display and its surfaces when the window comes and goes.
// Until the world client exists it also owns the texture manager (made once
// the device exists and given it; its textures reload after a restore).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/shell_services.h"
#include "gfx/d3d_device.h"
#include "gfx/dx_holder.h"
#include "gfx/texture_manager.h"
#include "gfx/transform_library.h"
#include "platform/display_device.h"

// The camera's clip values as the camera takes them at start-up: the
// settings' near and far clip distances and a field of view of 2 pi / 7.
// Stands in for the world client's camera until it exists.
class CStartupCameraClip final : public ICameraClipSource {
public:
    static constexpr float kFieldOfView = 0.8975979f;
    void GetClipValues(float& nearClip, float& farClip, float& fieldOfView) const override;
};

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
    void DeleteComposedTextures() override;
    bool CaptureFrame(const std::string& path) override;

    // The driver (the device's DirectDraw part), null before Create and after Destroy.
    CDXDirectDraw* GetDirectDraw() const { return m_device.Get(); }
    CD3DDevice* GetDevice() const { return m_device.Get(); }
    // The texture manager, null before Create and after Destroy.
    CTextureManager* GetTextureManager() const { return m_textures.get(); }

private:
    std::function<platform::PresentTarget*()> m_window;
    TDXHolder<CD3DDevice> m_device;
    std::unique_ptr<CTextureManager> m_textures;
    int32_t m_width = 0;
    int32_t m_height = 0;
    uint32_t m_bitDepth = 0;
};
