/*
 * Keeps one driver's display state and builds the surfaces that share it. Create picks a driver
 * and fills a DeviceShared; the cooperative level then decides whether mode changes and flipping
 * chains are allowed, and must be set before a primary surface is created. CreateSurface validates
 * the request, plans the size of each level, picks system or video memory, and only then allocates
 * and links the levels. Shared state is read and changed under the render lock, and surfaces are
 * listed by weak reference, so the device never keeps one alive.
 */
#include "platform/display_device.h"

#include <algorithm>
#include <new>

#include "platform/display_device_state.h"
#include "platform/render_lock.h"

namespace platform {

// Entries are matched by raw address because a surface already being destroyed can no longer be
// reached through its weak reference.
void DeviceShared::Forget(const Surface* surface) {
    std::erase_if(surfaces, [&](const auto& entry) { return entry.first == surface; });
}

// The strong references in the result keep each surface alive while the caller loops, even if the
// device's list changes meanwhile.
std::vector<SurfacePtr> DeviceShared::AliveSurfaces() const {
    std::vector<SurfacePtr> alive;
    for (const auto& entry : surfaces) {
        if (auto s = entry.second.lock()) alive.push_back(std::move(s));
    }
    return alive;
}

// The ramp is stored even with no target, so GetGammaRamp can answer it at any time.
uint32_t GammaControl::SetGammaRamp(uint32_t /*flags*/, const GammaRamp& ramp) {
    RenderLockGuard lock;
    m_device->gamma = ramp;
    if (m_device->target) m_device->target->ApplyGammaRamp(ramp);
    return DD_OK;
}

uint32_t GammaControl::GetGammaRamp(uint32_t /*flags*/, GammaRamp* out) const {
    if (!out) return DDERR_INVALIDPARAMS;
    RenderLockGuard lock;
    *out = m_device->gamma;
    return DD_OK;
}

namespace {

// Any depth other than 32 bits is treated as 16-bit RGB565.
PixelFormat ModeFormat(uint32_t bitCount) { return bitCount == 32 ? formats::kXRGB8888 : formats::kRGB565; }

// A FourCC format passes at once because CreateSurface has already looked it up in the driver's
// list.
bool IsKnownLayout(const PixelFormat& f) {
    if (f.fourCC) return true;
    return f.bitCount == 16 || f.bitCount == 24 || f.bitCount == 32;
}

// Bytes a surface of this size and format takes, and its pitch.
void MemoryLayout(const PixelFormat& f, int32_t w, int32_t h, int32_t* pitch, uint32_t* size) {
    // Rounds a row up to a multiple of four bytes: 5 pixels of 16 bits take 10 bytes, and (10 + 3)
    // & ~3 gives a pitch of 12. The sum is 64-bit so that it can't overflow before the cast.
    auto align4 = [](int64_t v) { return static_cast<int32_t>((v + 3) & ~int64_t{3}); };
    if (f.fourCC) {
        const uint32_t low3 = f.fourCC & 0x00FFFFFF;
        if (low3 == 0x545844) {  // "DXT": 4x4 blocks
            // Partial blocks count as whole ones, and a side has at least one. A 10 by 10 DXT1
            // surface is 3 by 3 blocks of 8 bytes: pitch 24, size 72. For these formats the pitch
            // is a row of blocks, not of pixels.
            const int64_t bw = std::max(1, (w + 3) / 4), bh = std::max(1, (h + 3) / 4);
            const int64_t block = f.fourCC == MakeFourCC('D', 'X', 'T', '1') ? 8 : 16;
            *pitch = static_cast<int32_t>(bw * block);
            *size = static_cast<uint32_t>(bw * bh * block);
        } else if (f.fourCC == MakeFourCC('Y', 'V', '1', '2')) {
            *pitch = align4(w);
            *size = static_cast<uint32_t>(int64_t{*pitch} * h * 3 / 2);
        } else if (f.fourCC == MakeFourCC('Y', 'V', 'U', '9')) {
            *pitch = align4(w);
            *size = static_cast<uint32_t>(int64_t{*pitch} * h + 2 * ((int64_t{*pitch} / 4) * ((h + 3) / 4)));
        } else {  // packed 4:2:2 formats
            *pitch = align4(int64_t{w} * 2);
            *size = static_cast<uint32_t>(int64_t{*pitch} * h);
        }
        return;
    }
    *pitch = align4(int64_t{w} * f.BytesPerPixel());
    *size = static_cast<uint32_t>(int64_t{*pitch} * h);
}

// With sides up to 16384 and four bytes per pixel a level takes at most 1 GiB, so its size fits
// into 32 bits.
constexpr int32_t kMaxSide = 16384;

} // namespace

DisplayDevice::DisplayDevice(std::shared_ptr<DeviceShared> shared) : m_shared(std::move(shared)) {}

DisplayDevice::~DisplayDevice() {
    RenderLockGuard lock;
    // Surfaces may outlive the device; they stay plain memory and show nothing.
    m_shared->target = nullptr;
}

// A null driver selects the first one listed without an identifier. The description is copied into
// the shared state, since the list is local to this call. The new device starts in the desktop
// mode with no cooperative level; on failure *out is left as it was.
uint32_t DisplayDevice::Create(const DriverGuid* driver, std::unique_ptr<DisplayDevice>* out) {
    if (!out) return DDERR_INVALIDPARAMS;
    HardwareDescription hw = GetHardwareDescription();
    for (const DriverDescription& d : hw.drivers) {
        const bool match = driver ? (d.hasGuid && d.guid == *driver) : !d.hasGuid;
        if (!match) continue;
        auto shared = std::make_shared<DeviceShared>();
        shared->driver = d;
        shared->mode = d.desktopMode;
        out->reset(new DisplayDevice(std::move(shared)));
        return DD_OK;
    }
    return DDERR_INVALIDDIRECTDRAWGUID;
}

const DriverDescription& DisplayDevice::Driver() const { return m_shared->driver; }

uint32_t DisplayDevice::GetCaps(DeviceCaps* driverCaps, DeviceCaps* emulationCaps) const {
    RenderLockGuard lock;
    if (driverCaps) {
        *driverCaps = m_shared->driver.caps;
        driverCaps->videoMemoryTotal = m_shared->driver.videoMemory;
        // Taking the smaller value first stops the unsigned subtraction from wrapping when more is
        // in use than the driver reports.
        driverCaps->videoMemoryFree = m_shared->driver.videoMemory - std::min(m_shared->driver.videoMemory, m_shared->videoUsed);
    }
    if (emulationCaps) *emulationCaps = DeviceCaps{};
    return DD_OK;
}

// The callback runs without the render lock; the mode list is filled in by Create and not changed
// by the device afterwards.
uint32_t DisplayDevice::EnumDisplayModes(const std::function<int(const DisplayMode&)>& callback) const {
    for (const DisplayMode& m : m_shared->driver.modes) {
        if (callback(m) == DDENUMRET_CANCEL) break;
    }
    return DD_OK;
}

uint32_t DisplayDevice::GetDisplayMode(DisplayMode* out) const {
    if (!out) return DDERR_INVALIDPARAMS;
    RenderLockGuard lock;
    *out = m_shared->mode;
    return DD_OK;
}

uint32_t DisplayDevice::SetCooperativeLevel(PresentTarget* target, uint32_t flags) {
    const bool full = (flags & DDSCL_FULLSCREEN) != 0;
    // Full screen and exclusive must come together: either flag alone is refused, and with
    // neither, DDSCL_NORMAL is required.
    if (full != ((flags & DDSCL_EXCLUSIVE) != 0)) return DDERR_INVALIDPARAMS;
    if (!full && !(flags & DDSCL_NORMAL)) return DDERR_INVALIDPARAMS;
    if (full && !target) return DDERR_INVALIDPARAMS;
    RenderLockGuard lock;
    // This must run before the new flags are stored, because Exclusive() reads the old ones.
    // Leaving exclusive mode brings back the desktop mode.
    if (m_shared->Exclusive() && !full) m_shared->mode = m_shared->driver.desktopMode;
    m_shared->cooperativeLevelSet = true;
    m_shared->cooperativeFlags = flags;
    m_shared->target = target;
    return DD_OK;
}

uint32_t DisplayDevice::CooperativeLevel() const {
    RenderLockGuard lock;
    return m_shared->cooperativeFlags;
}

// The first listed mode that fits wins, so with refresh rate 0 the driver's order decides the
// rate. Only the recorded mode changes; existing surfaces keep the size and format they were
// created with.
uint32_t DisplayDevice::SetDisplayMode(int32_t width, int32_t height, uint32_t bitCount, uint32_t refreshRate,
                                       uint32_t /*flags*/) {
    RenderLockGuard lock;
    if (!m_shared->Exclusive()) return DDERR_NOEXCLUSIVEMODE;
    for (const DisplayMode& m : m_shared->driver.modes) {
        if (m.width == width && m.height == height && m.bitCount == bitCount &&
            (refreshRate == 0 || m.refreshRate == refreshRate)) {
            m_shared->mode = m;
            return DD_OK;
        }
    }
    return DDERR_INVALIDMODE;
}

uint32_t DisplayDevice::RestoreDisplayMode() {
    RenderLockGuard lock;
    m_shared->mode = m_shared->driver.desktopMode;
    return DD_OK;
}

// Creation rules:
// - The primary surface needs a cooperative level; there is one at a time. It
//   has the display mode's size in full screen and the window's client size in
//   a window, and the display's format. DDSCAPS_FLIP | DDSCAPS_COMPLEX with a
//   back buffer count makes a flipping chain (exclusive mode only).
// - Other surfaces need a width and a height; without a pixel format they take
//   the display's. FourCC formats are created only when the driver lists them;
//   z-buffers need a depth format.
// - Memory: DDSCAPS_SYSTEMMEMORY or a managed texture is system memory;
//   DDSCAPS_VIDEOMEMORY must fit into the free video memory; without either the
//   surface goes to video memory when it fits, else to system memory.
// - DDSCAPS_MIPMAP | DDSCAPS_COMPLEX makes a chain of halved levels, as many as
//   the mipmap count asks (or down to 1 by 1).
uint32_t DisplayDevice::CreateSurface(const SurfaceDesc& desc, SurfacePtr* out) {
    // All checks on the description come before any allocation or accounting, so a refused request
    // leaves the device unchanged.
    if (!out) return DDERR_INVALIDPARAMS;
    RenderLockGuard lock;
    DeviceShared& dev = *m_shared;
    const uint32_t caps = (desc.flags & DDSD_CAPS) ? desc.caps : 0;
    const bool primary = (caps & DDSCAPS_PRIMARYSURFACE) != 0;

    int32_t width = desc.width, height = desc.height;
    PixelFormat format = ModeFormat(dev.mode.bitCount);
    uint32_t backBuffers = 0;
    if (primary) {
        if (!dev.cooperativeLevelSet) return DDERR_NOCOOPERATIVELEVELSET;
        // The device holds the primary weakly, so a new one can be made once the last outside
        // reference to the old one is gone.
        if (!dev.primary.expired()) return DDERR_PRIMARYSURFACEALREADYEXISTS;
        if ((desc.flags & (DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT))) return DDERR_INVALIDPARAMS;
        // A windowed primary without a target has no client area to measure and takes the mode's
        // size instead.
        if (dev.Exclusive() || !dev.target) {
            width = dev.mode.width;
            height = dev.mode.height;
        } else {
            width = dev.target->ClientWidth();
            height = dev.target->ClientHeight();
        }
        // DDSCAPS_FLIP without a back buffer count above zero falls to the branch below and is
        // refused.
        if ((caps & DDSCAPS_FLIP) && (desc.flags & DDSD_BACKBUFFERCOUNT) && desc.backBufferCount > 0) {
            if (!(caps & DDSCAPS_COMPLEX)) return DDERR_INVALIDPARAMS;
            if (!dev.Exclusive()) return DDERR_NOEXCLUSIVEMODE;
            backBuffers = desc.backBufferCount;
        } else if (caps & DDSCAPS_FLIP) {
            return DDERR_INVALIDPARAMS;
        }
    } else {
        if ((desc.flags & (DDSD_WIDTH | DDSD_HEIGHT)) != (DDSD_WIDTH | DDSD_HEIGHT)) return DDERR_INVALIDPARAMS;
        if (desc.flags & DDSD_PIXELFORMAT) format = desc.format;
        // Depth formats and DDSCAPS_ZBUFFER go together: a z-buffer must name a depth format, and
        // no other surface may use one.
        if (caps & DDSCAPS_ZBUFFER) {
            if (!(desc.flags & DDSD_PIXELFORMAT) || !format.isDepth) return DDERR_INVALIDPIXELFORMAT;
        } else if (format.isDepth) {
            return DDERR_INVALIDPIXELFORMAT;
        }
        if (format.fourCC) {
            const auto& list = dev.driver.fourCCs;
            if (std::find(list.begin(), list.end(), format.fourCC) == list.end()) return DDERR_UNSUPPORTEDFORMAT;
        }
        if (!IsKnownLayout(format)) return DDERR_INVALIDPIXELFORMAT;
    }
    // This also refuses a windowed primary while the client area is empty.
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return DDERR_INVALIDPARAMS;

    // Where the memory goes.
    const bool managed = (desc.caps2 & (DDSCAPS2_TEXTUREMANAGE | DDSCAPS2_D3DTEXTUREMANAGE)) != 0;
    const bool wantSystem = (caps & DDSCAPS_SYSTEMMEMORY) || managed;
    // A primary counts as wanting video memory, so when it doesn't fit, creation fails instead of
    // falling back to system memory.
    const bool wantVideo = (caps & DDSCAPS_VIDEOMEMORY) || primary;
    if (wantSystem && (caps & DDSCAPS_VIDEOMEMORY)) return DDERR_INVALIDPARAMS;

    // Levels of the surface: 1, the flipping chain, or the mipmap chain.
    struct Level {
        int32_t w, h;
        int32_t pitch;
        uint32_t size;
    };
    std::vector<Level> levels;
    const bool mip = (caps & DDSCAPS_MIPMAP) && (caps & DDSCAPS_COMPLEX) && !primary;
    uint32_t mipCount = 1;
    if (mip) {
        if (desc.flags & DDSD_MIPMAPCOUNT) {
            mipCount = std::max(1u, desc.mipMapCount);
        } else {
            mipCount = 1;
            // Counts the halvings of the longer side: 256 by 64 takes eight steps to reach 1,
            // giving nine levels. The largest side, 16384, gives 15, which stays within the limit
            // of 16.
            for (int32_t s = std::max(width, height); s > 1; s /= 2) ++mipCount;
        }
        if (mipCount > 16) return DDERR_INVALIDPARAMS;
    }
    const size_t count = primary ? 1 + backBuffers : mipCount;
    if (backBuffers > 16) return DDERR_INVALIDPARAMS;
    // The sum is 64-bit because a chain of large levels can pass 4 GiB although each level fits
    // into 32 bits.
    uint64_t total = 0;
    for (size_t i = 0; i < count; ++i) {
        Level l{};
        // The shorter side reaches zero first and is held at 1: in a 256 by 64 chain, level 7 is 2
        // by 1 and level 8 is 1 by 1.
        l.w = mip ? std::max(1, width >> i) : width;
        l.h = mip ? std::max(1, height >> i) : height;
        MemoryLayout(format, l.w, l.h, &l.pitch, &l.size);
        total += l.size;
        levels.push_back(l);
    }
    const uint64_t freeVideo = dev.driver.videoMemory - std::min(dev.driver.videoMemory, dev.videoUsed);
    bool inVideo;
    if (wantSystem) {
        inVideo = false;
    } else if (total <= freeVideo) {
        inVideo = true;
    } else if (wantVideo) {
        return DDERR_OUTOFVIDEOMEMORY;
    } else {
        inVideo = false;
    }

    // The memory flags asked for are replaced by the place actually chosen, so a surface's caps
    // tell where it really lives.
    uint32_t baseCaps = caps & ~(DDSCAPS_SYSTEMMEMORY | DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM | DDSCAPS_NONLOCALVIDMEM);
    baseCaps |= inVideo ? (DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM) : DDSCAPS_SYSTEMMEMORY;

    std::vector<SurfacePtr> made;
    for (size_t i = 0; i < count; ++i) {
        SurfacePtr s(new Surface(m_shared));
        s->m_width = levels[i].w;
        s->m_height = levels[i].h;
        s->m_pitch = levels[i].pitch;
        s->m_linearSize = format.fourCC ? levels[i].size : 0;
        s->m_format = format;
        try {
            // Memory is allocated before the video bytes are counted and the surface is listed, so
            // a failed level adds nothing to either.
            s->m_memory.assign(levels[i].size, 0);
        } catch (const std::bad_alloc&) {
            return DDERR_OUTOFMEMORY;  // the levels made so far go with `made`
        }
        s->m_caps2 = desc.caps2;
        if (inVideo) {
            s->m_videoBytes = levels[i].size;
            dev.videoUsed += levels[i].size;
        }
        if (primary && i == 0) {
            s->m_caps = baseCaps | DDSCAPS_FRONTBUFFER | DDSCAPS_VISIBLE;
            s->m_backBufferCount = backBuffers;
        } else if (primary) {
            // Only the first buffer behind the front carries DDSCAPS_BACKBUFFER; later ones are
            // reached through the attachments. The link back to the front is a raw pointer, since
            // a strong one would form a cycle with the attachments and keep the chain alive
            // forever.
            s->m_caps = (baseCaps & ~(DDSCAPS_PRIMARYSURFACE)) | (i == 1 ? DDSCAPS_BACKBUFFER : 0);
            s->m_chainFront = made.front().get();
        } else {
            s->m_caps = baseCaps;
            // Each level counts itself and the smaller ones after it, so a chain of nine levels
            // reads 9, 8 and so on down to 1.
            if (mip) s->m_mipMapCount = static_cast<uint32_t>(count - i);
        }
        // The colour key goes to the first surface only, not to back buffers or smaller mipmap
        // levels.
        if ((desc.flags & DDSD_CKSRCBLT) && i == 0) {
            s->m_hasColorKey = true;
            s->m_colorKey = desc.srcColorKey;
        }
        // Each surface owns the next one. The caller gets only the first, so these links keep the
        // rest of the chain alive once `made` goes away.
        if (!made.empty()) made.back()->m_attached.push_back(s);
        dev.surfaces.emplace_back(s.get(), s);
        made.push_back(std::move(s));
    }
    if (primary) dev.primary = made.front();
    *out = made.front();
    return DD_OK;
}

uint32_t DisplayDevice::GetAvailableVidMem(uint32_t caps, uint32_t* total, uint32_t* free) const {
    RenderLockGuard lock;
    const DriverDescription& d = m_shared->driver;
    uint32_t t = d.videoMemory;
    if (caps & DDSCAPS_TEXTURE) {
        t = d.textureMemory;
    } else if (caps & DDSCAPS_LOCALVIDMEM) {
        t = d.localVideoMemory;
    }
    if (total) *total = t;
    // There is one usage counter for all kinds of memory, so the same used bytes are taken off
    // whichever total was chosen, and the result stops at zero.
    if (free) *free = t - std::min(t, m_shared->videoUsed);
    return DD_OK;
}

uint32_t DisplayDevice::WaitForVerticalBlank(uint32_t /*flags*/) { return DD_OK; }

uint32_t DisplayDevice::TestCooperativeLevel() const {
    RenderLockGuard lock;
    return m_shared->displayLost ? DDERR_NOEXCLUSIVEMODE : DD_OK;
}

uint32_t DisplayDevice::RestoreAllSurfaces() {
    RenderLockGuard lock;
    if (m_shared->displayLost) return DDERR_WRONGMODE;
    // Restore is called on every living surface, lost or not, and its individual results are not
    // passed on.
    for (const SurfacePtr& s : m_shared->AliveSurfaces()) s->Restore();
    return DD_OK;
}

void DisplayDevice::SetDisplayLost(bool lost) {
    RenderLockGuard lock;
    m_shared->displayLost = lost;
    if (!lost) return;
    for (const SurfacePtr& s : m_shared->AliveSurfaces()) {
        // Surfaces in system memory keep their state when the display goes away.
        if (s->m_caps & DDSCAPS_VIDEOMEMORY) s->m_lost = true;
    }
}

SurfacePtr DisplayDevice::Primary() const {
    RenderLockGuard lock;
    return m_shared->primary.lock();
}

size_t DisplayDevice::SurfaceCount() const {
    RenderLockGuard lock;
    return m_shared->surfaces.size();
}

} // namespace platform
