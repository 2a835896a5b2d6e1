#pragma once
// The software Direct3D 7 device: draws pre-transformed vertices into memory
// surfaces through the rasteriser, keeps the states and state blocks, and
// answers the enumeration a hardware driver would (a HAL and a T&L HAL device,
// both this rasteriser).
#include <vector>

#include "platform/d3d/d3d_device.h"
#include "platform/d3d/d3d_state.h"
#include "platform/d3d/raster.h"

namespace platform::d3d {

// The devices a Direct3D object reports, in report order: the HAL device and
// the T&L HAL device.
std::vector<DeviceInfo> EnumerateDevices();
// The z-buffer formats the devices accept: 16, 24 (in 32 bits) and 32 bits.
std::vector<PixelFormat> EnumerateZBufferFormats();
// The capabilities both devices report.
DeviceDesc SoftwareDeviceCaps();

class SoftwareDevice final : public Device {
public:
    SoftwareDevice();

    // What EnumTextureFormats answers: the list (5-6-5, 5-5-5, 1-5-5-5,
    // 4-4-4-4 and 8-8-8-8 until set) and, when not kOk, a failure instead.
    void SetTextureFormats(std::vector<PixelFormat> formats, HResult result);
    // What GetCaps answers (SoftwareDeviceCaps until set): the description of
    // the device kind it was created as.
    void SetCaps(const DeviceDesc& desc) { m_caps = desc; }

    HResult GetCaps(DeviceDesc* desc) override;
    HResult EnumTextureFormats(std::vector<PixelFormat>* formats) override;
    HResult SetRenderTarget(const RenderTarget* target) override;
    HResult SetViewport(const Viewport& viewport) override;
    HResult GetViewport(Viewport* viewport) override;
    HResult Clear(uint32_t count, const ClearRect* rects, uint32_t flags, uint32_t color, float z,
                  uint32_t stencil) override;
    HResult BeginScene() override;
    HResult EndScene() override;
    HResult SetRenderState(uint32_t state, uint32_t value) override;
    HResult GetRenderState(uint32_t state, uint32_t* value) override;
    HResult SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value) override;
    HResult GetTextureStageState(uint32_t stage, uint32_t state, uint32_t* value) override;
    HResult SetTexture(uint32_t stage, const Texture* texture) override;
    HResult GetTexture(uint32_t stage, const Texture** texture) override;
    HResult BeginStateBlock() override;
    HResult EndStateBlock(uint32_t* handle) override;
    HResult ApplyStateBlock(uint32_t handle) override;
    HResult CaptureStateBlock(uint32_t handle) override;
    HResult DeleteStateBlock(uint32_t handle) override;
    HResult DrawPrimitive(uint32_t type, uint32_t fvf, const void* vertices, uint32_t vertexCount,
                          uint32_t flags) override;
    HResult DrawIndexedPrimitive(uint32_t type, uint32_t fvf, const void* vertices, uint32_t vertexCount,
                                 const uint16_t* indices, uint32_t indexCount, uint32_t flags) override;
    HResult DrawPrimitiveVB(uint32_t type, VertexBuffer* buffer, uint32_t startVertex, uint32_t vertexCount,
                            uint32_t flags) override;
    HResult DrawIndexedPrimitiveVB(uint32_t type, VertexBuffer* buffer, uint32_t startVertex,
                                   uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount,
                                   uint32_t flags) override;
    HResult Load(const Texture* destination, const Texture* source) override;
    HResult ReadDepth(int32_t x, int32_t y, uint32_t* raw) override;

    // Pixels the rasteriser covered so far (for measurements).
    uint64_t CoveredPixels() const { return m_raster.CoveredPixels(); }
    // Triangle pairs filled as screen-aligned rectangles so far.
    uint64_t FilledRectangles() const { return m_raster.FilledRectangles(); }

private:
    HResult Draw(uint32_t type, uint32_t fvf, const uint8_t* vertices, uint32_t vertexCount,
                 const uint16_t* indices, uint32_t indexCount);
    bool Decode(uint32_t fvf, const uint8_t* vertices, uint32_t count);
    // Takes the target's current memory; false when there is none or it is unusable.
    bool Resolve();

    StateSet m_states;
    const RenderTarget* m_source = nullptr;
    SurfaceView m_target;
    SurfaceView m_zbuffer;
    bool m_hasZBuffer = false;
    Viewport m_viewport;
    bool m_inScene = false;
    Rasteriser m_raster;
    std::vector<RasterVertex> m_vertices;  // decoded vertices of the current draw, kept for reuse
    std::vector<PixelFormat> m_textureFormats;
    HResult m_textureFormatsResult = kOk;
    DeviceDesc m_caps;
};

} // namespace platform::d3d
