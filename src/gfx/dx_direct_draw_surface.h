#pragma once
// CDXDirectDrawSurface: the wrapper of one surface of the display device (the
// primary and render surfaces, z-buffer and texture surfaces, offscreen
// pictures), with the width, height and bit depth read back from it, and the
// loading of a 32-bit MMP picture into a surface.
//
// Failures are fatal reports (message box, exit -1) as each operation says;
// constructors whose surface cannot be made throw CDXException for the
// constructing code to report.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "gfx/dx_object.h"
#include "platform/d3d/d3d_surface_glue.h"
#include "platform/surface.h"

class CDXDirectDraw;
class CDib;

class CDXDirectDrawSurface : public CDXObject {
public:
    // An offscreen system-memory surface in the display's format (the owner's
    // primary surface's). Throws "Can't create DDSurface %d:%d with default
    // BPP.\n" when it cannot be made.
    CDXDirectDrawSurface(CDXDirectDraw* owner, int32_t width, int32_t height);
    // A surface made from the caller's description; throws as above with the
    // description's width and height.
    CDXDirectDrawSurface(CDXDirectDraw* owner, const platform::SurfaceDesc& desc);
    // A new surface holding an MMP picture of `size` bytes (LoadPicture);
    // throws "Can't load picture to surface.\n" when the picture is refused.
    CDXDirectDrawSurface(CDXDirectDraw* owner, const uint8_t* picture, size_t size, bool videoMemory);
    // Wraps an existing surface, sharing it; a null surface is fatal.
    CDXDirectDrawSurface(CDXDirectDraw* owner, platform::SurfacePtr surface);
    ~CDXDirectDrawSurface() override;

    // Creates the surface through the owner's display device under the render
    // lock; the result is stored in the owner and answered. On success the
    // surface is held and its description read back. No owner is fatal.
    uint32_t CreateDDSurface(const platform::SurfaceDesc& desc);
    // Copies width, height and bit depth from the surface; a failing query is
    // fatal. Answers 1.
    int ReadDescription();

    // Loads a 32-bit (format 0x8888) MMP picture of `size` bytes: into the
    // surface when there is one (of the picture's size), else into a new
    // offscreen surface in the display's format, in video memory or system
    // memory. 32-bit surfaces get the pixels as they are; 16-bit ones through
    // the owner's graphics processor. Answers 1; 0 when the picture's header,
    // extra block or pixels do not fit in `size` (nothing is read then).
    // Wrong formats, sizes and depths are fatal.
    int LoadPicture(const uint8_t* picture, size_t size, bool videoMemory);

    // The surface, or a rectangle of it, as a new bitmap.
    std::unique_ptr<CDib> CaptureToDib(const platform::Rect& rect);
    std::unique_ptr<CDib> CaptureWholeToDib();

    CDXDirectDraw* GetOwner() const { return m_owner; }
    platform::Surface* GetSurface() const { return m_surface.get(); }
    const platform::SurfacePtr& GetSurfacePtr() const { return m_surface; }
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    uint32_t GetBitDepth() const { return m_bitDepth; }
    // The surface as a texture of the Direct3D device (made on first use).
    const platform::d3d::Texture* GetD3DTexture();

private:
    std::unique_ptr<platform::d3d::SurfaceTexture> m_texture;
    CDXDirectDraw* m_owner = nullptr;
    platform::SurfacePtr m_surface;
    int32_t m_width = 0;
    int32_t m_height = 0;
    uint32_t m_bitDepth = 0;
};
