#pragma once
// The numbers and plain records of the surface layer: result codes, the flag
// words of surface descriptions, locks, blits, flips and device capabilities,
// and the records passed through them. The values are those of DirectDraw 7,
// which the graphics code compares against and passes through unchanged.
#include <array>
#include <cstdint>

#include "platform/pixel_format.h"

namespace platform {

// ---- Result codes -------------------------------------------------------
constexpr uint32_t DD_OK = 0;
constexpr uint32_t DD_FALSE = 1;  // success, nothing to do
constexpr uint32_t DDERR_UNSUPPORTED = 0x80004001;
constexpr uint32_t DDERR_NOINTERFACE = 0x80004002;
constexpr uint32_t DDERR_GENERIC = 0x80004005;
constexpr uint32_t DDERR_OUTOFMEMORY = 0x8007000E;
constexpr uint32_t DDERR_INVALIDPARAMS = 0x80070057;

constexpr uint32_t DDResult(uint32_t n) { return 0x88760000u + n; }
constexpr uint32_t DDERR_INVALIDMODE = DDResult(120);
constexpr uint32_t DDERR_INVALIDOBJECT = DDResult(130);
constexpr uint32_t DDERR_INVALIDPIXELFORMAT = DDResult(145);
constexpr uint32_t DDERR_INVALIDRECT = DDResult(150);
constexpr uint32_t DDERR_LOCKEDSURFACES = DDResult(160);
constexpr uint32_t DDERR_NOCOOPERATIVELEVELSET = DDResult(212);
constexpr uint32_t DDERR_NOCOLORKEY = DDResult(215);
constexpr uint32_t DDERR_NOEXCLUSIVEMODE = DDResult(225);
constexpr uint32_t DDERR_NOTFOUND = DDResult(255);
constexpr uint32_t DDERR_OUTOFVIDEOMEMORY = DDResult(380);
constexpr uint32_t DDERR_SURFACEALREADYATTACHED = DDResult(410);
constexpr uint32_t DDERR_SURFACEBUSY = DDResult(430);
constexpr uint32_t DDERR_SURFACELOST = DDResult(450);
constexpr uint32_t DDERR_SURFACENOTATTACHED = DDResult(460);
constexpr uint32_t DDERR_UNSUPPORTEDFORMAT = DDResult(510);
constexpr uint32_t DDERR_WASSTILLDRAWING = DDResult(540);
constexpr uint32_t DDERR_INVALIDDIRECTDRAWGUID = DDResult(561);
constexpr uint32_t DDERR_PRIMARYSURFACEALREADYEXISTS = DDResult(564);
constexpr uint32_t DDERR_NOTFLIPPABLE = DDResult(582);
constexpr uint32_t DDERR_NOTLOCKED = DDResult(584);
constexpr uint32_t DDERR_WRONGMODE = DDResult(587);
constexpr uint32_t D3DERR_TEXTURE_NO_SUPPORT = DDResult(720);

constexpr bool Succeeded(uint32_t result) { return static_cast<int32_t>(result) >= 0; }
constexpr bool Failed(uint32_t result) { return static_cast<int32_t>(result) < 0; }

// ---- Surface description flags (which fields of SurfaceDesc are valid) ----
constexpr uint32_t DDSD_CAPS = 0x1;
constexpr uint32_t DDSD_HEIGHT = 0x2;
constexpr uint32_t DDSD_WIDTH = 0x4;
constexpr uint32_t DDSD_PITCH = 0x8;
constexpr uint32_t DDSD_BACKBUFFERCOUNT = 0x20;
constexpr uint32_t DDSD_ZBUFFERBITDEPTH = 0x40;
constexpr uint32_t DDSD_LPSURFACE = 0x800;
constexpr uint32_t DDSD_PIXELFORMAT = 0x1000;
constexpr uint32_t DDSD_CKSRCBLT = 0x10000;
constexpr uint32_t DDSD_MIPMAPCOUNT = 0x20000;
constexpr uint32_t DDSD_REFRESHRATE = 0x40000;
constexpr uint32_t DDSD_LINEARSIZE = 0x80000;

// ---- Surface capabilities ----
constexpr uint32_t DDSCAPS_ALPHA = 0x2;
constexpr uint32_t DDSCAPS_BACKBUFFER = 0x4;
constexpr uint32_t DDSCAPS_COMPLEX = 0x8;
constexpr uint32_t DDSCAPS_FLIP = 0x10;
constexpr uint32_t DDSCAPS_FRONTBUFFER = 0x20;
constexpr uint32_t DDSCAPS_OFFSCREENPLAIN = 0x40;
constexpr uint32_t DDSCAPS_OVERLAY = 0x80;
constexpr uint32_t DDSCAPS_PRIMARYSURFACE = 0x200;
constexpr uint32_t DDSCAPS_SYSTEMMEMORY = 0x800;
constexpr uint32_t DDSCAPS_TEXTURE = 0x1000;
constexpr uint32_t DDSCAPS_3DDEVICE = 0x2000;
constexpr uint32_t DDSCAPS_VIDEOMEMORY = 0x4000;
constexpr uint32_t DDSCAPS_VISIBLE = 0x8000;
constexpr uint32_t DDSCAPS_WRITEONLY = 0x10000;
constexpr uint32_t DDSCAPS_ZBUFFER = 0x20000;
constexpr uint32_t DDSCAPS_OWNDC = 0x40000;
constexpr uint32_t DDSCAPS_MIPMAP = 0x400000;
constexpr uint32_t DDSCAPS_NONLOCALVIDMEM = 0x8000000;
constexpr uint32_t DDSCAPS_LOCALVIDMEM = 0x10000000;
// Second capability word. Either texture-manage bit makes a managed texture:
// its memory is the system's, it is never lost, and it takes a priority.
constexpr uint32_t DDSCAPS2_HINTDYNAMIC = 0x4;
constexpr uint32_t DDSCAPS2_HINTSTATIC = 0x8;
constexpr uint32_t DDSCAPS2_TEXTUREMANAGE = 0x10;
constexpr uint32_t DDSCAPS2_OPAQUE = 0x80;
constexpr uint32_t DDSCAPS2_D3DTEXTUREMANAGE = 0x20000;

// ---- Pixel format flags (see PixelFormatFlags) ----
constexpr uint32_t DDPF_ALPHAPIXELS = 0x1;
constexpr uint32_t DDPF_FOURCC = 0x4;
constexpr uint32_t DDPF_RGB = 0x40;
constexpr uint32_t DDPF_ZBUFFER = 0x400;
constexpr uint32_t DDPF_STENCILBUFFER = 0x4000;

// ---- Lock flags (read-only and write-only are accepted; memory is always both) ----
constexpr uint32_t DDLOCK_SURFACEMEMORYPTR = 0x0;
constexpr uint32_t DDLOCK_WAIT = 0x1;
constexpr uint32_t DDLOCK_READONLY = 0x10;
constexpr uint32_t DDLOCK_WRITEONLY = 0x20;
constexpr uint32_t DDLOCK_NOSYSLOCK = 0x800;
constexpr uint32_t DDLOCK_DISCARDCONTENTS = 0x2000;
constexpr uint32_t DDLOCK_DONOTWAIT = 0x4000;

// ---- Blit flags ----
constexpr uint32_t DDBLT_ASYNC = 0x200;
constexpr uint32_t DDBLT_COLORFILL = 0x400;
constexpr uint32_t DDBLT_DDFX = 0x800;
constexpr uint32_t DDBLT_KEYDEST = 0x2000;
constexpr uint32_t DDBLT_KEYSRC = 0x8000;
constexpr uint32_t DDBLT_KEYSRCOVERRIDE = 0x10000;
constexpr uint32_t DDBLT_WAIT = 0x1000000;
constexpr uint32_t DDBLT_DEPTHFILL = 0x2000000;
constexpr uint32_t DDBLT_DONOTWAIT = 0x8000000;

constexpr uint32_t DDBLTFAST_NOCOLORKEY = 0x0;
constexpr uint32_t DDBLTFAST_SRCCOLORKEY = 0x1;
constexpr uint32_t DDBLTFAST_DESTCOLORKEY = 0x2;
constexpr uint32_t DDBLTFAST_WAIT = 0x10;
constexpr uint32_t DDBLTFAST_DONOTWAIT = 0x20;

constexpr uint32_t DDFLIP_WAIT = 0x1;

// ---- Colour keys ----
constexpr uint32_t DDCKEY_DESTBLT = 0x2;
constexpr uint32_t DDCKEY_SRCBLT = 0x8;

// ---- Cooperative levels ----
constexpr uint32_t DDSCL_FULLSCREEN = 0x1;
constexpr uint32_t DDSCL_NORMAL = 0x8;
constexpr uint32_t DDSCL_EXCLUSIVE = 0x10;
constexpr uint32_t DDSCL_MULTITHREADED = 0x400;
constexpr uint32_t DDSCL_FPUSETUP = 0x800;

// ---- Vertical blank wait ----
constexpr uint32_t DDWAITVB_BLOCKBEGIN = 0x1;

// ---- Gamma ----
constexpr uint32_t DDSGR_CALIBRATE = 0x1;

// ---- Driver enumeration ----
constexpr uint32_t DDENUM_ATTACHEDSECONDARYDEVICES = 0x1;
constexpr uint32_t DDENUM_DETACHEDSECONDARYDEVICES = 0x2;
constexpr uint32_t DDENUM_NONDISPLAYDEVICES = 0x4;
constexpr int DDENUMRET_CANCEL = 0;
constexpr int DDENUMRET_OK = 1;

// ---- Driver capabilities (DeviceCaps::caps, caps2) ----
constexpr uint32_t DDCAPS_3D = 0x1;
constexpr uint32_t DDCAPS_BLT = 0x40;
constexpr uint32_t DDCAPS_BLTQUEUE = 0x80;
constexpr uint32_t DDCAPS_BLTFOURCC = 0x100;
constexpr uint32_t DDCAPS_BLTSTRETCH = 0x200;
constexpr uint32_t DDCAPS_OVERLAY = 0x800;
constexpr uint32_t DDCAPS_OVERLAYFOURCC = 0x2000;
constexpr uint32_t DDCAPS_OVERLAYSTRETCH = 0x4000;
constexpr uint32_t DDCAPS_COLORKEY = 0x400000;
constexpr uint32_t DDCAPS_BLTCOLORFILL = 0x4000000;
constexpr uint32_t DDCAPS_BLTDEPTHFILL = 0x10000000;
constexpr uint32_t DDCAPS2_NONLOCALVIDMEM = 0x200;
constexpr uint32_t DDCAPS2_CANRENDERWINDOWED = 0x80000;
constexpr uint32_t DDCAPS2_PRIMARYGAMMA = 0x20000;
constexpr uint32_t DDCAPS2_CANCALIBRATEGAMMA = 0x100000;

// Four-character codes are stored little-endian: "YV12" is 0x32315659.
constexpr uint32_t MakeFourCC(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}

// The DDPF_* flags that describe a pixel format (RGB, alpha, FourCC, depth, stencil).
uint32_t PixelFormatFlags(const PixelFormat& format);

// ---- Records ----

// Left, top inclusive; right, bottom exclusive.
struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool operator==(const Rect&) const = default;
};

// Pixels whose raw value lies in low .. high (inclusive) match the key.
struct ColorKey {
    uint32_t low = 0;
    uint32_t high = 0;
};

// Extra blit parameters: the fill value (a raw pixel) of DDBLT_COLORFILL, the
// depth of DDBLT_DEPTHFILL and the source key of DDBLT_KEYSRCOVERRIDE.
struct BltFx {
    uint32_t fillColor = 0;
    uint32_t fillDepth = 0;
    ColorKey srcColorKey;
};

// What a surface is asked to be and, read back, what it is. `flags` says which
// fields were given (DDSD_*).
struct SurfaceDesc {
    uint32_t flags = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t pitch = 0;          // read back
    uint32_t linearSize = 0;    // read back for FourCC surfaces: bytes of the whole image
    uint32_t backBufferCount = 0;
    uint32_t mipMapCount = 0;
    uint32_t refreshRate = 0;
    uint32_t caps = 0;          // DDSCAPS_*
    uint32_t caps2 = 0;         // DDSCAPS2_*
    ColorKey srcColorKey;       // with DDSD_CKSRCBLT
    PixelFormat format;         // with DDSD_PIXELFORMAT
};

// One display mode of a driver.
struct DisplayMode {
    int32_t width = 0;
    int32_t height = 0;
    uint32_t bitCount = 0;
    uint32_t refreshRate = 0;
    bool operator==(const DisplayMode&) const = default;
};

// The capability words of a driver, as its caps query answers them.
struct DeviceCaps {
    uint32_t caps = 0;          // DDCAPS_*
    uint32_t caps2 = 0;         // DDCAPS2_*
    uint32_t surfaceCaps = 0;   // DDSCAPS_* the driver can create
    uint32_t videoMemoryTotal = 0;
    uint32_t videoMemoryFree = 0;
};

// 256 entries per channel, 0 .. 65535.
struct GammaRamp {
    std::array<uint16_t, 256> red{};
    std::array<uint16_t, 256> green{};
    std::array<uint16_t, 256> blue{};
    bool operator==(const GammaRamp&) const = default;
};

// The ramp that leaves colours unchanged: entry i = i * 257.
GammaRamp IdentityGammaRamp();

} // namespace platform
