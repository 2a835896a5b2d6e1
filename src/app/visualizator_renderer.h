#pragma once
// The shell's renderer service over the renderer of the whole run
// (CD3DVisualizator): it starts the renderer from the settings, begins and
// ends the frames, presents them, fills the screen black, captures frames as
// bitmaps, applies gamma and restores the display and its surfaces when the
// window comes and goes.
// The texture, material and light managers are the world client's, made at
// its set-up before the renderer; a renderer started without a world client
// (its tests, the turntable's) makes its own and hands the device to the
// texture manager.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/shell_services.h"
#include "gfx/light.h"
#include "gfx/material.h"
#include "gfx/texture_manager.h"
#include "gfx/transform_library.h"
#include "gfx/visualizator.h"
#include "platform/display_device.h"

// The camera's clip values as the camera takes them at start-up: the
// settings' near and far clip distances and a field of view of 2 pi / 7.
// Used until the program hands the renderer its camera (SetCameraClip).
class CStartupCameraClip final : public ICameraClipSource {
public:
    static constexpr float kFieldOfView = 0.8975979f;
    void GetClipValues(float& nearClip, float& farClip, float& fieldOfView) const override;
};

// The renderer's settings from the program's settings.
SRendererSettings RendererSettingsFromGame();

class CVisualizatorRenderer final : public IRendererService {
public:
    // `window` answers the main window once it exists.
    explicit CVisualizatorRenderer(std::function<platform::PresentTarget*()> window);
    ~CVisualizatorRenderer() override;

    bool Create(int32_t width, int32_t height) override;
    void Destroy() override;
    void SetGammaRamp(float brightness, float contrast, float gamma) override;
    void ProbeMemory(uint64_t& video, uint64_t& texture, uint64_t& localVideo) override;
    bool IsActive() override;
    void SetActive(bool active) override;
    bool IsFlipping() override;
    void RestoreAllSurfaces() override;
    void RestoreDisplayMode() override;
    void Restore() override;
    bool BeginFrame() override;
    void EndFrame() override;
    bool Flip() override;
    float GetLastFrameTime() override;
    void FillBlack() override;
    void DeleteComposedTextures() override;
    bool CaptureFrame(const std::string& path) override;

    // Where the projection's clip values come from (null: the start-up values).
    void SetCameraClip(const ICameraClipSource* camera) { m_clip = camera ? camera : &m_camera; }

    // The renderer, null before Create and after Destroy.
    CD3DVisualizator* GetVisualizator() const { return m_created ? &GetD3DVisualizator() : nullptr; }
    CDXDirectDraw* GetDirectDraw() const { return GetDevice(); }
    CD3DDevice* GetDevice() const { return m_created ? GetD3DVisualizator().GetDevice() : nullptr; }
    // The texture manager drawn with (its own, else the world client's), null
    // before Create and after Destroy; its own light and material managers.
    CTextureManager* GetTextureManager() const;
    CLightManager* GetLightManager() const { return m_lights.get(); }
    CMaterialManager* GetMaterialManager() const { return m_materials.get(); }

private:
    class OverlaySink;

    std::function<platform::PresentTarget*()> m_window;
    std::unique_ptr<CTextureManager> m_textures;
    std::unique_ptr<CMaterialManager> m_materials;
    std::unique_ptr<CLightManager> m_lights;
    std::unique_ptr<OverlaySink> m_overlay;
    CStartupCameraClip m_camera;
    const ICameraClipSource* m_clip = &m_camera;
    bool m_created = false;
    // Read by the cursor thread as well.
    std::atomic<bool> m_active{true};
};
