#pragma once
// The one interface through which the graphics code drives a Direct3D 7 style
// device: the software rasteriser (d3d_software_device.h) and the call
// recorder (d3d_call_recorder.h) both implement it, and a recorder can sit in
// front of any other implementation.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/d3d/d3d_types.h"
#include "platform/pixel_format.h"

namespace platform::d3d {

// A texture as the device sees it: a chain of mip levels, level 0 the
// largest, each a view of pixel memory that someone else owns (a surface).
// The device reads the memory at draw time, so writes into a locked texture
// surface show in the next draw without a reload.
// A texture over surfaces answers their memory as it is at each draw (see
// d3d_surface_glue.h); the plain form holds fixed views.
class Texture {
public:
    Texture() = default;
    explicit Texture(std::vector<SurfaceView> levels) : m_levels(std::move(levels)) {}
    virtual ~Texture() = default;
    Texture(const Texture&) = default;
    Texture& operator=(const Texture&) = default;

    void SetLevels(std::vector<SurfaceView> levels) { m_levels = std::move(levels); }
    virtual const std::vector<SurfaceView>& Levels() const { return m_levels; }
    bool Empty() const { return Levels().empty(); }

private:
    std::vector<SurfaceView> m_levels;
};

// Where the device draws: asked for the target and z-buffer memory at every
// draw, clear and read-back, so that a target whose memory moves (a flipping
// chain) is followed. The device keeps the pointer; it must outlive its use.
class RenderTarget {
public:
    virtual ~RenderTarget() = default;
    // False when there is nothing to draw into.
    virtual bool Resolve(SurfaceView* color, SurfaceView* depth, bool* hasDepth) const = 0;
};

// A render target of fixed views.
class ViewRenderTarget final : public RenderTarget {
public:
    explicit ViewRenderTarget(const SurfaceView& color, const SurfaceView* depth = nullptr)
        : m_color(color), m_depth(depth ? *depth : SurfaceView{}), m_hasDepth(depth != nullptr) {}
    bool Resolve(SurfaceView* color, SurfaceView* depth, bool* hasDepth) const override {
        *color = m_color;
        *depth = m_depth;
        *hasDepth = m_hasDepth;
        return true;
    }

private:
    SurfaceView m_color;
    SurfaceView m_depth;
    bool m_hasDepth;
};

// Description of a vertex buffer (the fields of D3DVERTEXBUFFERDESC).
struct VertexBufferDesc {
    uint32_t caps = 0;
    uint32_t fvf = 0;
    uint32_t numVertices = 0;
};

// A vertex buffer in system memory. Lock hands out the whole buffer for
// writing; drawing from a locked buffer is refused.
class VertexBuffer {
public:
    explicit VertexBuffer(const VertexBufferDesc& desc);

    const VertexBufferDesc& Desc() const { return m_desc; }
    uint32_t Stride() const { return m_stride; }
    HResult Lock(void** data);
    HResult Unlock();
    bool IsLocked() const { return m_locked; }
    const uint8_t* Data() const { return m_data.data(); }

private:
    VertexBufferDesc m_desc;
    uint32_t m_stride = 0;
    std::vector<uint8_t> m_data;
    bool m_locked = false;
};

class Device {
public:
    virtual ~Device() = default;

    // Capabilities and the texture formats the device can sample.
    virtual HResult GetCaps(DeviceDesc* desc) = 0;
    virtual HResult EnumTextureFormats(std::vector<PixelFormat>* formats) = 0;

    // Render target and its z-buffer (a view with format.isDepth, or none),
    // checked now and at every use: 16- or 32-bit colour, 16- or 32-bit depth
    // at least as large as the target. The viewport becomes the whole target.
    virtual HResult SetRenderTarget(const RenderTarget* target) = 0;
    virtual HResult SetViewport(const Viewport& viewport) = 0;
    virtual HResult GetViewport(Viewport* viewport) = 0;

    // Clears the target, z and stencil inside the viewport, either whole
    // (count 0) or the given rectangles.
    virtual HResult Clear(uint32_t count, const ClearRect* rects, uint32_t flags, uint32_t color, float z,
                          uint32_t stencil) = 0;

    virtual HResult BeginScene() = 0;
    virtual HResult EndScene() = 0;

    virtual HResult SetRenderState(uint32_t state, uint32_t value) = 0;
    virtual HResult GetRenderState(uint32_t state, uint32_t* value) = 0;
    virtual HResult SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value) = 0;
    virtual HResult GetTextureStageState(uint32_t stage, uint32_t state, uint32_t* value) = 0;
    virtual HResult SetTexture(uint32_t stage, const Texture* texture) = 0;
    virtual HResult GetTexture(uint32_t stage, const Texture** texture) = 0;

    // State blocks: the state calls between begin and end are recorded (not
    // applied) into a block whose handle end answers.
    virtual HResult BeginStateBlock() = 0;
    virtual HResult EndStateBlock(uint32_t* handle) = 0;
    virtual HResult ApplyStateBlock(uint32_t handle) = 0;
    virtual HResult CaptureStateBlock(uint32_t handle) = 0;
    virtual HResult DeleteStateBlock(uint32_t handle) = 0;

    virtual HResult DrawPrimitive(uint32_t type, uint32_t fvf, const void* vertices, uint32_t vertexCount,
                                  uint32_t flags) = 0;
    virtual HResult DrawIndexedPrimitive(uint32_t type, uint32_t fvf, const void* vertices, uint32_t vertexCount,
                                         const uint16_t* indices, uint32_t indexCount, uint32_t flags) = 0;
    virtual HResult DrawPrimitiveVB(uint32_t type, VertexBuffer* buffer, uint32_t startVertex,
                                    uint32_t vertexCount, uint32_t flags) = 0;
    virtual HResult DrawIndexedPrimitiveVB(uint32_t type, VertexBuffer* buffer, uint32_t startVertex,
                                           uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount,
                                           uint32_t flags) = 0;

    // Copies a staging chain into a texture level by level (as many levels as
    // both have), converting pixel formats where they differ.
    virtual HResult Load(const Texture* destination, const Texture* source) = 0;

    // The stored z-buffer bits at a pixel of the target (the depth read-back).
    virtual HResult ReadDepth(int32_t x, int32_t y, uint32_t* raw) = 0;
};

} // namespace platform::d3d
