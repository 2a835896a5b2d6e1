/*
 * Keeps pixel rectangles in plain memory and does the locking, blitting, flipping, attaching and
 * restoring on the CPU, answering result codes. Pixels change either through the view a Lock hands
 * out, finished by Unlock, or through Blt, which BltFast also ends in; Flip exchanges whole
 * buffers instead. When the changed surface is the primary one, these paths finish by handing it
 * to the device's target. The surfaces share one device state for the video memory count, the
 * display state and that target. The render lock is taken again by nested calls on the same
 * thread, so it has to be re-entrant.
 */
#include "platform/surface.h"

#include <algorithm>
#include <cstring>

#include "platform/display_device_state.h"
#include "platform/render_lock.h"

namespace platform {

// Derives the flags from the filled fields. Depth excludes the RGB flag, and so does a fourCC
// code, while alpha is tested on its own and can join any of them.
uint32_t PixelFormatFlags(const PixelFormat& format) {
    uint32_t flags = 0;
    if (format.fourCC) flags |= DDPF_FOURCC;
    if (format.isDepth) {
        flags |= DDPF_ZBUFFER;
        if (format.stencilMask) flags |= DDPF_STENCILBUFFER;
    } else if (!format.fourCC && (format.rMask | format.gMask | format.bMask)) {
        flags |= DDPF_RGB;
    }
    if (format.aMask) flags |= DDPF_ALPHAPIXELS;
    return flags;
}

GammaRamp IdentityGammaRamp() {
    GammaRamp ramp;
    for (int i = 0; i < 256; ++i) {
        // Multiplying by 257 spreads 0..255 over the full 16 bits: 0 gives 0, 128 gives 32896 and
        // 255 gives 65535.
        auto v = static_cast<uint16_t>(i * 257);
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = v;
    }
    return ramp;
}

namespace {

// The raw pixel is compared as one integer, not channel by channel, with both ends included. A key
// whose low exceeds its high matches nothing.
bool KeyMatches(const ColorKey& key, uint32_t pixel) { return pixel >= key.low && pixel <= key.high; }

} // namespace

Surface::Surface(std::shared_ptr<DeviceShared> device) : m_device(std::move(device)) {}

Surface::~Surface() {
    RenderLockGuard lock;
    // Both counts are unsigned, so the amount taken off is capped at what is recorded; otherwise
    // the total could wrap round to a huge value.
    m_device->videoUsed -= std::min(m_device->videoUsed, m_videoBytes);
    m_device->Forget(this);
}

uint32_t Surface::GetSurfaceDesc(SurfaceDesc* out) const {
    if (!out) return DDERR_INVALIDPARAMS;
    // The description is built locally and copied out last. Optional fields get their flag only
    // when they apply, so a reader must test the flag before using the value.
    SurfaceDesc d;
    d.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT;
    d.width = m_width;
    d.height = m_height;
    d.pitch = m_pitch;
    d.caps = m_caps;
    d.caps2 = m_caps2;
    d.format = m_format;
    if (m_format.fourCC) {
        d.flags |= DDSD_LINEARSIZE;
        d.linearSize = m_linearSize;
    }
    if (m_backBufferCount) {
        d.flags |= DDSD_BACKBUFFERCOUNT;
        d.backBufferCount = m_backBufferCount;
    }
    if (m_mipMapCount) {
        d.flags |= DDSD_MIPMAPCOUNT;
        d.mipMapCount = m_mipMapCount;
    }
    if (m_hasColorKey) {
        d.flags |= DDSD_CKSRCBLT;
        d.srcColorKey = m_colorKey;
    }
    *out = d;
    return DD_OK;
}

uint32_t Surface::GetPixelFormat(PixelFormat* out) const {
    if (!out) return DDERR_INVALIDPARAMS;
    *out = m_format;
    return DD_OK;
}

// Right and bottom are exclusive: on a 640x480 surface {0,0,640,480} fits. Empty rectangles pass
// and inverted ones fail, so callers that cannot use an empty one must test for it themselves.
bool Surface::Contains(const Rect& r) const {
    return r.left >= 0 && r.top >= 0 && r.right <= m_width && r.bottom <= m_height && r.left <= r.right &&
           r.top <= r.bottom;
}

bool Surface::IsPresented() const { return (m_caps & DDSCAPS_PRIMARYSURFACE) != 0; }

// Hands over the whole surface, whatever part changed, and does nothing without a target. The
// callers here already hold the render lock.
void Surface::Present() {
    if (m_device->target) m_device->target->PresentFront(View());
}

// The view points straight into m_memory and owns nothing. After a Flip the same pointer belongs
// to another surface of the chain, because the buffers change places.
SurfaceView Surface::View() {
    SurfaceView v;
    v.bits = m_memory.data();
    v.width = m_width;
    v.height = m_height;
    v.pitch = m_pitch;
    v.format = m_format;
    return v;
}

// The render lock is released on return, while m_locked stays set until Unlock. That flag is what
// makes Lock, Blt and Flip answer busy while the caller writes through the view.
uint32_t Surface::Lock(const Rect* rect, SurfaceView* out, uint32_t /*flags*/) {
    if (!out) return DDERR_INVALIDPARAMS;
    RenderLockGuard lock;
    if (m_lost) return DDERR_SURFACELOST;
    if (m_locked) return DDERR_SURFACEBUSY;
    Rect r{0, 0, m_width, m_height};
    if (rect) {
        if (!Contains(*rect) || rect->IsEmpty()) return DDERR_INVALIDRECT;
        if (m_format.fourCC && !(*rect == r)) return DDERR_INVALIDRECT;  // block formats lock whole
        r = *rect;
    }
    SurfaceView v = View();
    // Moves to the rectangle's first pixel: with a pitch of 1280 and 2 bytes per pixel, left 10
    // and top 3 give 3 * 1280 + 20 = 3860. The view keeps the full surface's pitch, so rows must
    // be stepped by pitch and not by width. Block formats always start at offset 0.
    v.bits += static_cast<intptr_t>(r.top) * m_pitch + static_cast<intptr_t>(r.left) * m_format.BytesPerPixel();
    v.width = r.Width();
    v.height = r.Height();
    m_locked = true;
    *out = v;
    return DD_OK;
}

uint32_t Surface::Unlock(const Rect* /*rect*/) {
    RenderLockGuard lock;
    if (!m_locked) return DDERR_NOTLOCKED;
    m_locked = false;
    if (IsPresented()) Present();
    return DD_OK;
}

// Checks lost and locked state first, for the source too, then the destination rectangle, and then
// splits into fill or copy. Errors return before any pixel is written.
uint32_t Surface::Blt(const Rect* dstRect, Surface* src, const Rect* srcRect, uint32_t flags, const BltFx* fx) {
    RenderLockGuard lock;
    if (m_lost || (src && src->m_lost)) return DDERR_SURFACELOST;
    if (m_locked || (src && src->m_locked)) return DDERR_SURFACEBUSY;
    Rect dr{0, 0, m_width, m_height};
    if (dstRect) {
        if (!Contains(*dstRect)) return DDERR_INVALIDRECT;
        dr = *dstRect;
    }
    const uint32_t bpp = m_format.BytesPerPixel();

    if (flags & (DDBLT_COLORFILL | DDBLT_DEPTHFILL)) {
        if (!fx) return DDERR_INVALIDPARAMS;
        if (m_format.fourCC) return DDERR_UNSUPPORTED;
        if ((flags & DDBLT_DEPTHFILL) && !m_format.isDepth) return DDERR_INVALIDPIXELFORMAT;
        // Depth wins when both fill flags are given. An empty rectangle fills nothing but still
        // succeeds.
        const uint32_t value = (flags & DDBLT_DEPTHFILL) ? fx->fillDepth : fx->fillColor;
        for (int32_t y = dr.top; y < dr.bottom; ++y) {
            uint8_t* p = m_memory.data() + static_cast<intptr_t>(y) * m_pitch + static_cast<intptr_t>(dr.left) * bpp;
            for (int32_t x = dr.left; x < dr.right; ++x, p += bpp) WritePixel(p, bpp, value);
        }
        if (IsPresented()) Present();
        return DD_OK;
    }

    if (!src) return DDERR_INVALIDPARAMS;
    if (flags & DDBLT_KEYDEST) return DDERR_UNSUPPORTED;
    Rect sr{0, 0, src->m_width, src->m_height};
    if (srcRect) {
        if (!src->Contains(*srcRect)) return DDERR_INVALIDRECT;
        sr = *srcRect;
    }
    // Pixels are copied without conversion, and equal formats are also what lets the destination's
    // bpp serve for the source.
    if (!(src->m_format == m_format)) return DDERR_INVALIDPIXELFORMAT;
    if (m_format.fourCC) return DDERR_UNSUPPORTED;
    // Must come before the scaling below, which divides by the destination's width and height.
    if (dr.IsEmpty() || sr.IsEmpty()) return DD_OK;

    const ColorKey* key = nullptr;
    // The override is tested first, so it wins over the source's own key when both flags are set.
    if (flags & DDBLT_KEYSRCOVERRIDE) {
        if (!fx) return DDERR_INVALIDPARAMS;
        key = &fx->srcColorKey;
    } else if (flags & DDBLT_KEYSRC) {
        if (!src->m_hasColorKey) return DDERR_NOCOLORKEY;
        key = &src->m_colorKey;
    }

    // Take a copy of the source rows first when the surfaces are one, so that
    // overlapping rectangles copy what was there before the blit.
    const int32_t sw = sr.Width(), sh = sr.Height();
    std::vector<uint8_t> copy;
    const uint8_t* srcBase;
    intptr_t srcPitch;
    if (src == this) {
        copy.resize(static_cast<size_t>(sw) * sh * bpp);
        for (int32_t y = 0; y < sh; ++y) {
            std::memcpy(copy.data() + static_cast<size_t>(y) * sw * bpp,
                        m_memory.data() + static_cast<intptr_t>(sr.top + y) * m_pitch +
                            static_cast<intptr_t>(sr.left) * bpp,
                        static_cast<size_t>(sw) * bpp);
        }
        srcBase = copy.data();
        // The copied rows are packed without padding, so their pitch is the rectangle's width in
        // bytes and not the surface's pitch.
        srcPitch = static_cast<intptr_t>(sw) * bpp;
    } else {
        srcBase = src->m_memory.data() + static_cast<intptr_t>(sr.top) * src->m_pitch +
                  static_cast<intptr_t>(sr.left) * bpp;
        srcPitch = src->m_pitch;
    }

    const int32_t dw = dr.Width(), dh = dr.Height();
    for (int32_t y = 0; y < dh; ++y) {
        // Nearest row, rounded down: 2 source rows over 4 give 0, 0, 1, 1, and 4 over 2 give 0, 2.
        // As y stays below dh, sy stays below sh. The product is 64-bit so that large sizes cannot
        // overflow it.
        const int32_t sy = static_cast<int32_t>(static_cast<int64_t>(y) * sh / dh);
        const uint8_t* srow = srcBase + sy * srcPitch;
        uint8_t* drow = m_memory.data() + static_cast<intptr_t>(dr.top + y) * m_pitch +
                        static_cast<intptr_t>(dr.left) * bpp;
        // Only the widths need to match, since a vertical stretch just repeats or skips whole
        // rows. memcpy is allowed because a blit within one surface reads from the separate copy.
        if (!key && dw == sw) {
            std::memcpy(drow, srow, static_cast<size_t>(dw) * bpp);
            continue;
        }
        if (key && dw == sw && bpp == 2) {
            // Unstretched 16-bit keyed rows (the interface's text): a select
            // over whole rows, which the compiler vectorises.
            const uint32_t low = key->low, high = key->high;
            for (int32_t x = 0; x < dw; ++x) {
                uint16_t pixel, under;
                std::memcpy(&pixel, srow + 2 * x, 2);
                std::memcpy(&under, drow + 2 * x, 2);
                const bool keyed = pixel >= low && pixel <= high;
                // A keyed pixel writes back what was already there, so each destination pixel is
                // stored without a branch and the result equals skipping it.
                const uint16_t out = keyed ? under : pixel;
                std::memcpy(drow + 2 * x, &out, 2);
            }
            continue;
        }
        // Handles rows stretched in width and keyed rows of other pixel sizes. Columns are chosen
        // as the rows are, and a keyed pixel leaves the destination untouched.
        for (int32_t x = 0; x < dw; ++x) {
            const int32_t sx = static_cast<int32_t>(static_cast<int64_t>(x) * sw / dw);
            const uint8_t* sp = srow + static_cast<intptr_t>(sx) * bpp;
            if (key && KeyMatches(*key, ReadPixel(sp, bpp))) continue;
            std::memcpy(drow + static_cast<intptr_t>(x) * bpp, sp, bpp);
        }
    }
    if (IsPresented()) Present();
    return DD_OK;
}

uint32_t Surface::BltFast(int32_t x, int32_t y, Surface* src, const Rect* srcRect, uint32_t flags) {
    if (!src) return DDERR_INVALIDPARAMS;
    RenderLockGuard lock;
    Rect sr{0, 0, src->m_width, src->m_height};
    if (srcRect) sr = *srcRect;
    // Checked before the destination is derived from its size. Both rectangles are tested ahead of
    // Blt, so a bad one is reported even if a surface is lost or locked.
    if (!src->Contains(sr)) return DDERR_INVALIDRECT;
    const Rect dr{x, y, x + sr.Width(), y + sr.Height()};
    if (!Contains(dr)) return DDERR_INVALIDRECT;
    if (flags & DDBLTFAST_DESTCOLORKEY) return DDERR_UNSUPPORTED;
    return Blt(&dr, src, &sr, (flags & DDBLTFAST_SRCCOLORKEY) ? DDBLT_KEYSRC : 0, nullptr);
}

// Collects the chain, checks all of it and only then swaps, so a refused flip leaves every buffer
// as it was.
uint32_t Surface::Flip(Surface* target, uint32_t /*flags*/) {
    RenderLockGuard lock;
    if (!(m_caps & DDSCAPS_PRIMARYSURFACE) || !(m_caps & DDSCAPS_FLIP)) return DDERR_NOTFLIPPABLE;
    if (m_lost) return DDERR_SURFACELOST;
    if (!m_device->Exclusive()) return DDERR_NOEXCLUSIVEMODE;
    // The chain: this surface, then each first attached back buffer.
    std::vector<Surface*> chain{this};
    for (Surface* s = this;;) {
        Surface* next = nullptr;
        for (const SurfacePtr& a : s->m_attached) {
            // m_chainFront tells this chain's back buffers from other attachments, which are
            // passed over. The walk ends at the first surface without such an attachment.
            if (a->m_chainFront == this) {
                next = a.get();
                break;
            }
        }
        if (!next) break;
        chain.push_back(next);
        s = next;
    }
    if (chain.size() < 2) return DDERR_NOTFLIPPABLE;
    // The target is only checked for membership; the rotation is the same whichever back buffer is
    // named.
    if (target && std::find(chain.begin() + 1, chain.end(), target) == chain.end()) return DDERR_INVALIDPARAMS;
    for (Surface* s : chain) {
        if (s->m_locked) return DDERR_SURFACEBUSY;
        if (s->m_lost) return DDERR_SURFACELOST;
    }
    // The front takes the first back buffer's pixels, each back buffer the
    // next one's, the last one the former front's.
    for (size_t i = 0; i + 1 < chain.size(); ++i) std::swap(chain[i]->m_memory, chain[i + 1]->m_memory);
    Present();
    return DD_OK;
}

uint32_t Surface::GetAttachedSurface(uint32_t caps, std::shared_ptr<Surface>* out) const {
    if (!out) return DDERR_INVALIDPARAMS;
    RenderLockGuard lock;
    for (const SurfacePtr& a : m_attached) {
        // All requested bits must be present, so caps of 0 match the first attachment. The caller
        // receives shared ownership.
        if ((a->m_caps & caps) == caps) {
            *out = a;
            return DD_OK;
        }
    }
    return DDERR_NOTFOUND;
}

uint32_t Surface::AddAttachedSurface(const std::shared_ptr<Surface>& surface) {
    if (!surface || surface.get() == this) return DDERR_INVALIDPARAMS;
    RenderLockGuard lock;
    if (!(surface->m_caps & DDSCAPS_ZBUFFER)) return DDERR_INVALIDPARAMS;
    if (surface->m_width != m_width || surface->m_height != m_height) return DDERR_INVALIDPARAMS;
    if (std::find(m_attached.begin(), m_attached.end(), surface) != m_attached.end()) {
        return DDERR_SURFACEALREADYATTACHED;
    }
    // The list holds a shared pointer, so the z-buffer lives at least as long as it stays
    // attached.
    m_attached.push_back(surface);
    return DD_OK;
}

uint32_t Surface::DeleteAttachedSurface(Surface* surface) {
    RenderLockGuard lock;
    auto it = std::find_if(m_attached.begin(), m_attached.end(), [&](const SurfacePtr& a) { return a.get() == surface; });
    // Back buffers and mipmap levels are reported as not attached, which keeps a caller from
    // breaking up a chain. A null pointer finds no entry and gets the same answer.
    if (it == m_attached.end() || !((*it)->m_caps & DDSCAPS_ZBUFFER)) return DDERR_SURFACENOTATTACHED;
    m_attached.erase(it);
    return DD_OK;
}

uint32_t Surface::SetColorKey(uint32_t flags, const ColorKey* key) {
    if (!(flags & DDCKEY_SRCBLT)) return DDERR_UNSUPPORTED;
    RenderLockGuard lock;
    m_hasColorKey = key != nullptr;
    // Removing the key also resets the stored value, so no old range lingers behind the cleared
    // flag.
    m_colorKey = key ? *key : ColorKey{};
    return DD_OK;
}

uint32_t Surface::GetColorKey(uint32_t flags, ColorKey* out) const {
    if (!out) return DDERR_INVALIDPARAMS;
    if (!(flags & DDCKEY_SRCBLT)) return DDERR_UNSUPPORTED;
    RenderLockGuard lock;
    if (!m_hasColorKey) return DDERR_NOCOLORKEY;
    *out = m_colorKey;
    return DD_OK;
}

namespace {
// Either bit is enough.
bool IsManaged(uint32_t caps2) { return (caps2 & (DDSCAPS2_TEXTUREMANAGE | DDSCAPS2_D3DTEXTUREMANAGE)) != 0; }
} // namespace

uint32_t Surface::SetPriority(uint32_t priority) {
    RenderLockGuard lock;
    if (!IsManaged(m_caps2)) return DDERR_INVALIDOBJECT;
    m_priority = priority;
    return DD_OK;
}

uint32_t Surface::GetPriority(uint32_t* out) const {
    if (!out) return DDERR_INVALIDPARAMS;
    RenderLockGuard lock;
    if (!IsManaged(m_caps2)) return DDERR_INVALIDOBJECT;
    *out = m_priority;
    return DD_OK;
}

uint32_t Surface::IsLost() const {
    RenderLockGuard lock;
    return m_lost ? DDERR_SURFACELOST : DD_OK;
}

uint32_t Surface::Restore() {
    RenderLockGuard lock;
    // Refused only if this surface is itself lost. One that is not lost still goes on to its
    // attachments, so lost levels below it are reached.
    if (m_lost && m_device->displayLost) return DDERR_WRONGMODE;
    // A chain or a mipmap is restored as a whole.
    for (const SurfacePtr& a : m_attached) {
        // The call recurses down the chain and ignores the attachments' results. A z-buffer is
        // skipped and needs its own Restore.
        if (!(a->m_caps & DDSCAPS_ZBUFFER)) a->Restore();
    }
    if (!m_lost) return DD_OK;
    // The buffer keeps its size and address; only its contents are cleared. Nothing is presented
    // here.
    std::fill(m_memory.begin(), m_memory.end(), uint8_t{0});
    m_lost = false;
    return DD_OK;
}

uint32_t Surface::QueryGammaControl(std::shared_ptr<GammaControl>* out) {
    if (!out) return DDERR_INVALIDPARAMS;
    RenderLockGuard lock;
    if (!(m_caps & DDSCAPS_PRIMARYSURFACE) || !(m_device->driver.caps.caps2 & DDCAPS2_PRIMARYGAMMA)) {
        return DDERR_NOINTERFACE;
    }
    *out = std::make_shared<GammaControl>(m_device);
    return DD_OK;
}

} // namespace platform
