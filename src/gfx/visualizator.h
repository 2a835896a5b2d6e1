#pragma once
// The renderer interface through which every drawing subsystem draws (the
// world client, terrain, sky and weather, particles, lightning, figures, the
// interface screens, the cursor) and its one implementation over the
// Direct3D device. The renderer starts the graphics device, holds the
// transform library, its own 2D graphics processor, the device, the render
// effects and the scene light, brackets each frame with scene begin and end
// (keeping frame-time statistics), and draws transformed triangles, figures,
// line objects, ribbons, particles, the selection marker and 2D overlays,
// controls gamma and restores surfaces after the window returns.
#include <cstdint>
#include <string>

#include "core/vector.h"
#include "gfx/d3d_device.h"
#include "gfx/dx_holder.h"
#include "gfx/render_effects.h"
#include "gfx/tl_pipeline.h"
#include "gfx/transform_library.h"

class CLight;
class CTexture;
class CPolyline;
class IGraphicsProcessor;
struct SGraphicsLibrary;

// What the renderer reads of the program's settings.
struct SRendererSettings {
    std::string workPath;  // with or without a trailing separator
    int32_t drawingTarget = 0;  // driver index, -1 for the automatic choice
    int32_t width = 800;
    int32_t height = 600;
    uint32_t colorDepth = 16;
    uint32_t zBufferDepth = 16;
    bool fullScreen = true;
    bool dithering = false;
    bool specular = false;
    bool antialiasing = false;
    bool mipmapping = false;  // switched off by Create when the driver cannot mip-map
    int32_t filtering = 1;
    bool perspectiveCorrection = true;
    float farClipDistance = 100.0f;
    float fogDayStartDistance = 90.0f;
};

// The on-screen text overlay the frame statistics go to.
class IOverlayTextSink {
public:
    virtual ~IOverlayTextSink() = default;
    virtual void SetText(const std::string& key, const std::string& value) = 0;
};

// A drawable that draws its own figure through the device: the figure's
// client part. The renderer only hands it the device and the caller's
// arguments.
class IFigureDrawing {
public:
    virtual ~IFigureDrawing() = default;
    // The figure's flag word; bit 0x80 hides it.
    virtual uint32_t GetFigureFlags() const = 0;
    virtual int DrawLit(CD3DDevice& device, void* lights, void* material, uint8_t fog, platform::Rect* screenRect,
                        CTexture* baseTexture, CTexture* overlayTexture) = 0;
    virtual int Draw(CD3DDevice& device, uint8_t fog, platform::Rect* screenRect) = 0;
};

// One particle's look: its colour and the texture rectangle (u0, v0, u1, v1).
struct SParticleSprite {
    uint32_t colour;
    const float* uv;
};

// A screen point of the 2D overlays.
struct SScreenPoint {
    int32_t x;
    int32_t y;
};

class CVisualizator {
public:
    enum : uint32_t { kActive = 1, kCreated = 2 };

    CVisualizator() = default;
    virtual ~CVisualizator();
    CVisualizator(const CVisualizator&) = delete;
    CVisualizator& operator=(const CVisualizator&) = delete;

    virtual int SetFogColor(uint32_t colour) = 0;
    // Base form: the transform library, the processor check and the
    // renderer's 2D graphics processor, which it answers.
    virtual IGraphicsProcessor* CreateBase(const SRendererSettings& settings);
    virtual void Destroy();
    virtual int BeginScene() = 0;
    virtual int EndScene() = 0;
    virtual uint32_t GetFrameTime() const = 0;
    virtual void SetAmbientColor(uint32_t colour);
    virtual int Clear() = 0;
    virtual uint32_t GetZBufferMode() const = 0;
    virtual int SetBlendMode(uint32_t source, uint32_t destination) = 0;
    virtual int SetTexture(int32_t stage, CTexture* texture) = 0;
    virtual int DrawTriangles(CTLVertex* vertices, int32_t count, const uint16_t* indices, int32_t indexCount) = 0;
    virtual int DrawFigure(IFigureDrawing* figure, void* lights, void* material, uint8_t fog,
                           platform::Rect* screenRect, CTexture* baseTexture, CTexture* overlayTexture) = 0;
    virtual int DrawFigureBounded(IFigureDrawing* figure, uint8_t fog, platform::Rect* screenRect) = 0;
    virtual int DrawLines(CPolyline& lines) = 0;
    virtual int DrawRibbon(const CVector* points, int32_t count, float width, int32_t mode, float alongLength,
                           float acrossStart, float acrossWidth) = 0;
    virtual int DrawParticles(bool additive, const SParticleRecord* particles, const SParticleSprite* sprites,
                              int32_t count) = 0;
    virtual int DrawMarker(const CVector& point, float size, const CVector& firstAxis, const CVector& secondAxis) = 0;
    virtual int FillRect(int32_t left, int32_t top, int32_t right, int32_t bottom, uint8_t alpha, bool frame) = 0;
    virtual int DrawPolyline(const SScreenPoint* points, int32_t count, uint32_t colour) = 0;
    virtual int DrawSprite(CTexture* texture, float x, float y, float scale) = 0;
    virtual bool SetGamma(float brightness, float contrast, float gamma) = 0;
    virtual void GetGamma(float& brightness, float& contrast, float& gamma) const = 0;
    virtual bool RestoreSurfaces() = 0;

    // Holds the light (null for none) and hands it to the pipeline.
    void SetLight(CLight* light);
    // SetLight, then the ambient colour from red, green and blue (0 to 1).
    void SetLighting(CLight* light, float red, float green, float blue);

    uint32_t GetFlags() const { return m_flags; }
    void SetActive(bool active) { m_flags = active ? m_flags | kActive : m_flags & ~kActive; }
    CTransformLibrary* GetTransformLibrary() const { return m_transformLibrary.Get(); }
    IGraphicsProcessor* GetGraphicsProcessor() const { return m_processor; }
    uint32_t GetBackgroundColor() const { return m_background; }
    void SetBackgroundColor(uint32_t colour) { m_background = colour; }
    uint32_t GetAmbientColor() const { return m_ambient; }
    CLight* GetLight() const { return m_light; }

protected:
    uint32_t m_flags = 0;
    TDXHolder<CTransformLibrary> m_transformLibrary;
    IGraphicsProcessor* m_processor = nullptr;
    SGraphicsLibrary* m_module = nullptr;
    uint32_t m_background = 0;
    uint32_t m_ambient = 0;
    CLight* m_light = nullptr;
};

class CD3DVisualizator final : public CVisualizator {
public:
    static constexpr uint32_t kUnsetShortest = 0x80000000u;

    CD3DVisualizator() = default;
    ~CD3DVisualizator() override;

    // Starts the device on the window with the settings (the Mipmapping
    // setting is cleared when the driver cannot mip-map); every failure is a
    // fatal report. The camera gives the projection's clip values.
    void Create(platform::PresentTarget* window, SRendererSettings& settings, const ICameraClipSource& camera);
    void Destroy() override;

    int SetFogColor(uint32_t colour) override;
    int BeginScene() override;
    int EndScene() override;
    uint32_t GetFrameTime() const override { return m_frameTime; }
    void SetAmbientColor(uint32_t colour) override;
    int Clear() override;
    uint32_t GetZBufferMode() const override;
    int SetBlendMode(uint32_t source, uint32_t destination) override;
    int SetTexture(int32_t stage, CTexture* texture) override;
    int DrawTriangles(CTLVertex* vertices, int32_t count, const uint16_t* indices, int32_t indexCount) override;
    int DrawFigure(IFigureDrawing* figure, void* lights, void* material, uint8_t fog, platform::Rect* screenRect,
                   CTexture* baseTexture, CTexture* overlayTexture) override;
    int DrawFigureBounded(IFigureDrawing* figure, uint8_t fog, platform::Rect* screenRect) override;
    int DrawLines(CPolyline& lines) override;
    int DrawRibbon(const CVector* points, int32_t count, float width, int32_t mode, float alongLength,
                   float acrossStart, float acrossWidth) override;
    int DrawParticles(bool additive, const SParticleRecord* particles, const SParticleSprite* sprites,
                      int32_t count) override;
    int DrawMarker(const CVector& point, float size, const CVector& firstAxis, const CVector& secondAxis) override;
    int FillRect(int32_t left, int32_t top, int32_t right, int32_t bottom, uint8_t alpha, bool frame) override;
    int DrawPolyline(const SScreenPoint* points, int32_t count, uint32_t colour) override;
    int DrawSprite(CTexture* texture, float x, float y, float scale) override;
    bool SetGamma(float brightness, float contrast, float gamma) override;
    void GetGamma(float& brightness, float& contrast, float& gamma) const override;
    bool RestoreSurfaces() override;
    // Rebuilds the view stacks for a viewport rectangle; a field of view of 0
    // keeps the camera's.
    void SetViewport(const platform::Rect& rect, float fieldOfView);

    CD3DDevice* GetDevice() const { return m_device.Get(); }
    CD3DRenderEffectSet* GetEffects() const { return m_effects; }
    void SetOverlayText(IOverlayTextSink* sink) { m_overlay = sink; }
    void SetCamera(const ICameraClipSource* camera) { m_camera = camera; }

    // Frame statistics.
    uint32_t GetShortestFrameTime() const { return m_shortest; }
    uint32_t GetLongestFrameTime() const { return m_longest; }
    uint32_t GetAverageFrameTime() const { return m_average; }
    uint32_t GetTotalTime() const { return m_totalTime; }
    uint32_t GetTotalFrames() const { return m_totalFrames; }

private:
    void Release();
    // DrawIndexedPrimitive of a triangle list of 0x1C4 vertices with the
    // post-pass first, and the statistics.
    void DrawTransformed(CTLVertex* vertices, int32_t count, const uint16_t* indices, int32_t indexCount);
    platform::d3d::Device* D3D() const { return m_device->GetD3DDevice(); }

    TDXHolder<CD3DDevice> m_device;
    CD3DRenderEffectSet* m_effects = nullptr;
    float m_brightness = 0.0f;
    float m_contrast = 0.0f;
    float m_gamma = 0.0f;
    uint32_t m_frameTime = 0;
    uint32_t m_shortest = kUnsetShortest;
    uint32_t m_longest = 0;
    uint32_t m_average = 0;
    uint32_t m_totalTime = 0;
    uint32_t m_totalFrames = 0;
    uint32_t m_frameStart = 0;
    uint32_t m_previousFrameStart = 0;
    uint32_t m_windowTime = 0;
    uint32_t m_windowFrames = 0;
    IOverlayTextSink* m_overlay = nullptr;
    const ICameraClipSource* m_camera = nullptr;
};

// The renderer of the whole run (made on first use).
CVisualizator* GetVisualizator();
CD3DVisualizator& GetD3DVisualizator();
