#pragma once
// Surfaces: rectangles of pixels in memory with a width, height, pitch and
// pixel format, made by a DisplayDevice. They lock (whole or a rectangle) to a
// SurfaceView, blit (copy, stretch, colour fill, depth fill, source colour
// key), flip (the primary surface with its back buffers), attach to each other
// (back buffers, mipmap levels, a z-buffer) and can be lost and restored.
//
// Every operation answers a result code of surface_types.h. Operations take
// the render lock for their own duration, so a thread may use a surface while
// another one presents it; the lock a caller holds from Lock to Unlock is the
// caller's business.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/pixel_format.h"
#include "platform/surface_types.h"

namespace platform {

class DisplayDevice;
class GammaControl;
struct DeviceShared;

class Surface : public std::enable_shared_from_this<Surface> {
public:
    ~Surface();
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    // What the surface is: flags DDSD_CAPS | WIDTH | HEIGHT | PITCH | PIXELFORMAT
    // (and the back buffer count, mipmap count, linear size where they apply);
    // caps include where the memory lives (DDSCAPS_VIDEOMEMORY | LOCALVIDMEM or
    // DDSCAPS_SYSTEMMEMORY).
    uint32_t GetSurfaceDesc(SurfaceDesc* out) const;
    uint32_t GetPixelFormat(PixelFormat* out) const;

    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    int32_t Pitch() const { return m_pitch; }
    const PixelFormat& Format() const { return m_format; }
    uint32_t Caps() const { return m_caps; }

    // Gives the memory of the whole surface (rect null) or of a rectangle as a
    // view; DDLOCK_READONLY and DDLOCK_WRITEONLY are accepted. One lock at a
    // time: a second one answers DDERR_SURFACEBUSY. A rectangle outside the
    // surface answers DDERR_INVALIDRECT; a lost surface DDERR_SURFACELOST.
    uint32_t Lock(const Rect* rect, SurfaceView* out, uint32_t flags);
    // The rectangle argument is accepted and not needed. DDERR_NOTLOCKED when
    // the surface is not locked. Unlocking the visible surface presents it.
    uint32_t Unlock(const Rect* rect = nullptr);
    bool IsLocked() const { return m_locked; }

    // Copies src's srcRect (null: whole) onto dstRect (null: whole surface),
    // stretching by nearest pixel when the sizes differ. DDBLT_COLORFILL fills
    // dstRect with fx->fillColor (a raw pixel), DDBLT_DEPTHFILL with
    // fx->fillDepth; DDBLT_KEYSRC skips source pixels matching src's source
    // colour key, DDBLT_KEYSRCOVERRIDE those matching fx->srcColorKey. Wait,
    // async and do-not-wait flags are accepted (blits finish at once).
    // Rectangles must lie inside their surfaces (DDERR_INVALIDRECT); the two
    // surfaces must share the pixel format (DDERR_INVALIDPIXELFORMAT); a locked
    // surface answers DDERR_SURFACEBUSY. Source and destination may be the same
    // surface, also overlapping.
    uint32_t Blt(const Rect* dstRect, Surface* src, const Rect* srcRect, uint32_t flags, const BltFx* fx);
    // Unstretched copy of src's srcRect (null: whole) to (x, y);
    // DDBLTFAST_SRCCOLORKEY uses src's source colour key.
    uint32_t BltFast(int32_t x, int32_t y, Surface* src, const Rect* srcRect, uint32_t flags);

    // On the primary surface of a flipping chain (exclusive full screen): the
    // back buffer's pixels become visible and are presented, the former front
    // pixels go to the back buffer. target must be null or the chain's back
    // buffer. DDERR_NOTFLIPPABLE without a chain, DDERR_NOEXCLUSIVEMODE when
    // the device left exclusive mode.
    uint32_t Flip(Surface* target, uint32_t flags);

    // The first attached surface whose caps contain all of `caps`
    // (DDSCAPS_BACKBUFFER, DDSCAPS_MIPMAP, DDSCAPS_ZBUFFER); DDERR_NOTFOUND.
    uint32_t GetAttachedSurface(uint32_t caps, std::shared_ptr<Surface>* out) const;
    // Attaches a z-buffer (the only kind that is attached by hand).
    uint32_t AddAttachedSurface(const std::shared_ptr<Surface>& surface);
    uint32_t DeleteAttachedSurface(Surface* surface);

    // DDCKEY_SRCBLT only; a null key removes it.
    uint32_t SetColorKey(uint32_t flags, const ColorKey* key);
    // DDERR_NOCOLORKEY when none is set.
    uint32_t GetColorKey(uint32_t flags, ColorKey* out) const;

    // The priority of a managed texture (DDSCAPS2_TEXTUREMANAGE or
    // DDSCAPS2_D3DTEXTUREMANAGE): which textures the card keeps first. 0 for
    // a new surface; DDERR_INVALIDOBJECT for surfaces that are not managed.
    uint32_t SetPriority(uint32_t priority);
    uint32_t GetPriority(uint32_t* out) const;

    // DD_OK, or DDERR_SURFACELOST after the device lost its surfaces.
    uint32_t IsLost() const;
    // Gives a lost surface its memory back (cleared to 0; the owner reloads the
    // pixels). DDERR_WRONGMODE while the display is still away; DD_OK for a
    // surface that was not lost.
    uint32_t Restore();

    // The gamma control of the primary surface; DDERR_NOINTERFACE for other
    // surfaces and when the driver lacks DDCAPS2_PRIMARYGAMMA.
    uint32_t QueryGammaControl(std::shared_ptr<GammaControl>* out);

    // The pixel memory as a view of the whole surface without locking (tests
    // and presentation read back surfaces this way; hold the render lock).
    SurfaceView View();

private:
    friend class DisplayDevice;
    friend struct DeviceShared;
    explicit Surface(std::shared_ptr<DeviceShared> device);

    bool Contains(const Rect& r) const;
    bool IsPresented() const;
    void Present();

    std::shared_ptr<DeviceShared> m_device;
    std::vector<uint8_t> m_memory;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_pitch = 0;
    uint32_t m_linearSize = 0;
    PixelFormat m_format;
    uint32_t m_caps = 0;
    uint32_t m_caps2 = 0;
    uint32_t m_backBufferCount = 0;
    uint32_t m_mipMapCount = 0;
    uint32_t m_videoBytes = 0;  // counted against the device's video memory
    uint32_t m_priority = 0;
    bool m_hasColorKey = false;
    ColorKey m_colorKey;
    bool m_locked = false;
    bool m_lost = false;
    std::vector<std::shared_ptr<Surface>> m_attached;  // back buffers, mip levels, z-buffer
    Surface* m_chainFront = nullptr;                   // back buffers: the primary they flip with
};

using SurfacePtr = std::shared_ptr<Surface>;

} // namespace platform
