#pragma once
// The Direct3D device of the game: the DirectDraw driver extended by the
// Direct3D object, the hardware device rendering into the render surface, the
// z-buffer and its depth read-back, the texture and z-buffer formats the
// device offers, the four prepared texture-stage state blocks and the state
// that the renderer and the mesh submission read and write (stage textures,
// constant colour, post-pass switch, screen bounds, statistics). Vertices
// reach it transformed and lit; the transform library does that work.
//
// Also the vertex buffer wrapper CD3DVertexBuffer.
#include <cstdint>
#include <memory>
#include <vector>

#include "gfx/d3d_formats.h"
#include "gfx/dx_direct_draw.h"
#include "gfx/dx_holder.h"
#include "platform/d3d/d3d_device.h"
#include "platform/d3d/d3d_surface_glue.h"
#include "platform/d3d/direct3d.h"

class CTransformLibrary;
class CD3DDevice;

class CD3DVertexBuffer : public CDXObject {
public:
    // Creates the buffer through the device's Direct3D object; throws
    // CDXException "Can't create vertex buffer.\n" with the result.
    CD3DVertexBuffer(CD3DDevice* device, const platform::d3d::VertexBufferDesc& desc);
    ~CD3DVertexBuffer() override;

    const platform::d3d::VertexBufferDesc& GetDesc() const { return m_desc; }
    platform::d3d::VertexBuffer* GetBuffer() const { return m_buffer.get(); }
    CD3DDevice* GetDevice() const { return m_device; }

private:
    platform::d3d::VertexBufferDesc m_desc;
    std::unique_ptr<platform::d3d::VertexBuffer> m_buffer;
    CD3DDevice* m_device = nullptr;
};

// The draw statistics the renderer resets every frame.
struct SD3DStatistics {
    uint32_t vertices = 0;
    uint32_t triangles = 0;
    uint32_t calls = 0;
    uint32_t textureChanges = 0;
};

class CD3DDevice : public CDXDirectDraw {
public:
    static constexpr int32_t kStageCount = 8;
    static constexpr int32_t kStateBlockCount = 4;
    // The z-buffer type the renderer enables (D3DZB_TRUE).
    static constexpr uint32_t kZBufferType = 1;

    // The driver part with surfaces the device can render to, then the
    // Direct3D part: device choice, device, texture and z-buffer formats,
    // z-buffer, render target, viewport, state blocks. Any failure is a fatal
    // report with the failure's text.
    CD3DDevice(platform::PresentTarget* window, const platform::DriverGuid* driver, bool fullScreen, int32_t width,
               int32_t height, uint32_t bitDepth, uint32_t refreshRate, uint32_t backBufferCount,
               uint32_t zBufferDepth, uint32_t stencilDepth);
    ~CD3DDevice() override;

    // The device format for a texture file's format code and channel bit
    // counts (a compressed code the device lacks falls back to the
    // uncompressed format of the same layout); false when there is none.
    bool FindTextureFormat(uint32_t formatCode, uint32_t redBits, uint32_t greenBits, uint32_t blueBits,
                           uint32_t alphaBits, platform::PixelFormat* out) const;
    // The format under a key of the texture format table; false when absent.
    bool GetTextureFormat(uint32_t key, platform::PixelFormat* out) const;
    // The depth-buffer value at a pixel of the render surface (the stored
    // word times 2^-32), -1.0 when it cannot be read.
    float ReadDepth(int32_t x, int32_t y);

    platform::d3d::Direct3D* GetDirect3D() const { return m_direct3d.get(); }
    platform::d3d::Device* GetD3DDevice() const { return m_device.get(); }
    CDXDirectDrawSurface* GetZBuffer() const { return m_zbuffer.Get(); }
    CDXDirectDrawSurface* GetDepthReadSurface() const { return m_depthRead.Get(); }
    uint32_t GetZBufferType() const { return m_zbufferType; }
    const platform::d3d::Guid& GetDeviceId() const { return m_deviceId; }
    const platform::PixelFormat& GetZBufferFormat() const { return m_zbufferFormat; }
    const std::vector<platform::d3d::DeviceInfo>& GetDeviceList() const { return m_devices; }
    const std::vector<platform::PixelFormat>& GetZBufferFormats() const { return m_zbufferFormats; }
    const CTextureFormatTable& GetTextureFormats() const { return m_textureFormats; }

    // The transform library the renderer attaches (held with a reference).
    CTransformLibrary* GetTransformLibrary() const;
    void SetTransformLibrary(CTransformLibrary* library);

    // The prepared stage-0 state blocks, process-wide: 1 texture x current
    // colour, 2 texture x vertex colour and alphas multiplied, 3 texture x
    // vertex colour with texture alpha, 4 texture x vertex colour with vertex
    // alpha. Handle of block n (1..4), 0 when not recorded.
    static uint32_t GetStageStateBlock(int32_t block);

    // The surface last bound to each texture stage (no reference held).
    CDXDirectDrawSurface*& StageTexture(int32_t stage) { return m_stageTextures[stage]; }
    uint32_t GetConstantColor() const { return m_constantColor; }
    void SetConstantColor(uint32_t color) { m_constantColor = color; }
    bool IsPostPassOn() const { return m_postPass != 0; }
    void SetPostPass(bool on) { m_postPass = on ? 1 : 0; }
    platform::Rect& ScreenBounds() { return m_screenBounds; }
    SD3DStatistics& Statistics() { return m_statistics; }

private:
    void Construct(uint32_t bitDepth, uint32_t zBufferDepth, uint32_t stencilDepth);
    void CreateZBuffer(uint32_t zBufferDepth, uint32_t stencilDepth);
    void RecordStateBlocks();

    std::unique_ptr<platform::d3d::Direct3D> m_direct3d;
    std::unique_ptr<platform::d3d::SurfaceRenderTarget> m_renderTarget;
    std::unique_ptr<platform::d3d::Device> m_device;
    TDXHolder<CDXDirectDrawSurface> m_zbuffer;
    TDXHolder<CDXDirectDrawSurface> m_depthRead;
    uint32_t m_zbufferType = 0;
    platform::d3d::Guid m_deviceId{};
    platform::PixelFormat m_zbufferFormat;
    TDXHolder<CTransformLibrary> m_transformLibrary;
    std::vector<platform::d3d::DeviceInfo> m_devices;
    std::vector<platform::PixelFormat> m_zbufferFormats;
    CTextureFormatTable m_textureFormats;
    uint32_t m_stateBlocks[kStateBlockCount] = {};
    CDXDirectDrawSurface* m_stageTextures[kStageCount] = {};
    uint32_t m_constantColor = 0;
    uint32_t m_postPass = 0;
    platform::Rect m_screenBounds;
    SD3DStatistics m_statistics;
};
