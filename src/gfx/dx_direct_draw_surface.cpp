/*
 * Creates a display surface, wraps one handed in or fills one from a picture, and keeps its size
 * and bit depth as the surface itself reports them. The constructors go through CreateDDSurface,
 * LoadPicture or ReadDescription, so an object that finishes construction holds a surface.
 * LoadPicture validates the header, makes a surface if none is held, then copies or converts the
 * rows between Lock and Unlock. The Direct3D texture is a cache over the held surface and is
 * dropped whenever that surface is replaced.
 */
#include "gfx/dx_direct_draw_surface.h"

#include <cstring>

#include "core/errors.h"
#include "gfx/dib.h"
#include "gfx/dx_direct_draw.h"
#include "gfx/graphics_library.h"
#include "gfx/graphics_processor.h"
#include "gfx/pixel_format_info.h"
#include "platform/render_lock.h"

using namespace platform;

namespace {

// The fields of an MMP picture header that pictures are loaded by.
constexpr size_t kPictureHeaderSize = 76;
constexpr uint32_t kPictureFormat8888 = 0x8888;

// Assembles a little-endian word byte by byte, so p needs no alignment. The top byte is widened to
// unsigned first because shifting it by 24 as an int could reach the sign bit.
uint32_t Get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

struct SPicture {
    uint32_t width, height, format, bitsPerPixel, extra;
};

// Reads up to byte 75, so the caller must already have checked that kPictureHeaderSize bytes are
// there.
SPicture ReadPictureHeader(const uint8_t* p) {
    return {Get32(p + 4), Get32(p + 8), Get32(p + 16), Get32(p + 20), Get32(p + 72)};
}

// Whether the header, the extra block and the 32-bit level 0 fit in `size`.
bool PictureFits(const SPicture& picture, size_t size) {
    if (size < kPictureHeaderSize) return false;
    const uint64_t start = uint64_t{kPictureHeaderSize} + picture.extra;
    const uint64_t pixels = uint64_t{picture.width} * picture.height * 4;
    // The first test must come first: it keeps size - start from wrapping below zero. A 16 x 16
    // picture with no extra block needs 76 + 1024 = 1100 bytes and fits in exactly that many.
    return start <= size && pixels <= size - start;
}

// The picture converter's index for a 16-bit surface format.
int32_t ConversionIndex(const CPixelFormatInfo& info) {
    const bool rgb555 = info.red.bitCount == 5 && info.green.bitCount == 5 && info.blue.bitCount == 5;
    const bool rgb565 = info.red.bitCount == 5 && info.green.bitCount == 6 && info.blue.bitCount == 5;
    if (rgb555 && info.alpha.bitCount == 1) return kConvert1555;
    if (rgb555 && info.alpha.bitCount == 0) return kConvert555;
    if (rgb565 && info.alpha.bitCount == 0) return kConvert565;
    // An index outside 0 .. 3 makes the processor convert by the surface's channel masks, which is
    // how a 4-4-4-4 surface is handled here.
    return -1;
}

} // namespace

CDXDirectDrawSurface::CDXDirectDrawSurface(CDXDirectDraw* owner, int32_t width, int32_t height) : m_owner(owner) {
    SurfaceDesc desc;
    desc.flags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
    desc.width = width;
    desc.height = height;
    desc.caps = DDSCAPS_SYSTEMMEMORY | DDSCAPS_OFFSCREENPLAIN;
    if (!owner) ReportFatalError("CDXDirectDrawSurface::CreateDDSurface.\n Can't create DDSurface - no DXDD.\n");
    const CDXDirectDrawSurface* primary = owner->GetPrimarySurface();
    // A missing primary surface is turned into an error code, so that both failures end in the one
    // report below.
    const uint32_t result = primary ? primary->GetSurface()->GetPixelFormat(&desc.format) : DDERR_INVALIDOBJECT;
    if (Failed(result)) ReportFatalHResult(result, "Can't get pixel format from surface.\n");
    if (Failed(CreateDDSurface(desc))) throw CDXException("Can't create DDSurface %d:%d with default BPP.\n", width, height);
}

CDXDirectDrawSurface::CDXDirectDrawSurface(CDXDirectDraw* owner, const SurfaceDesc& desc) : m_owner(owner) {
    if (Failed(CreateDDSurface(desc)))
        throw CDXException("Can't create DDSurface %d:%d with default BPP.\n", desc.width, desc.height);
}

CDXDirectDrawSurface::CDXDirectDrawSurface(CDXDirectDraw* owner, const uint8_t* picture, size_t size, bool videoMemory)
    : m_owner(owner) {
    // No surface is held yet, so LoadPicture takes its creating branch. Only its 0 answer, for
    // data that is too short, reaches this throw.
    if (!LoadPicture(picture, size, videoMemory)) throw CDXException("Can't load picture to surface.\n");
}

CDXDirectDrawSurface::CDXDirectDrawSurface(CDXDirectDraw* owner, SurfacePtr surface)
    : m_owner(owner), m_surface(std::move(surface)) {
    // The member is tested rather than the parameter, which has already been moved from.
    if (!m_surface) ReportFatalError("Creating DXDDSurface from empty DDSurface!\n");
    ReadDescription();
}

CDXDirectDrawSurface::~CDXDirectDrawSurface() = default;

uint32_t CDXDirectDrawSurface::CreateDDSurface(const SurfaceDesc& desc) {
    if (!m_owner || !m_owner->GetDisplayDevice())
        ReportFatalError("CDXDirectDrawSurface::CreateDDSurface.\n Can't create DDSurface - no DXDD.\n");
    // Receives the new surface separately, so a failed call leaves the held surface and its
    // texture as they were.
    SurfacePtr made;
    uint32_t result;
    {
        RenderLockGuard lock;
        result = m_owner->GetDisplayDevice()->CreateSurface(desc, &made);
    }
    m_owner->SetLastResult(static_cast<int32_t>(result));
    if (Succeeded(result)) {
        m_surface = std::move(made);
        // The cached texture was made from the previous surface; GetD3DTexture makes another from
        // the new one when next asked.
        m_texture.reset();
        ReadDescription();
    }
    return result;
}

int CDXDirectDrawSurface::ReadDescription() {
    SurfaceDesc desc;
    const uint32_t result = m_surface ? m_surface->GetSurfaceDesc(&desc) : DDERR_INVALIDOBJECT;
    if (Failed(result)) ReportFatalHResult(result, "Can't get surface description.\n");
    m_width = desc.width;
    m_height = desc.height;
    m_bitDepth = desc.format.bitCount;
    return 1;
}

int CDXDirectDrawSurface::LoadPicture(const uint8_t* data, size_t size, bool videoMemory) {
    if (!data) ReportFatalError("Can't load picture from NULL pointer.\n");
    // Must precede ReadPictureHeader, which does no bounds check of its own.
    if (size < kPictureHeaderSize) return 0;
    const SPicture picture = ReadPictureHeader(data);
    if (picture.format != kPictureFormat8888) ReportFatalError("Can't load picture from non-8888 format.\n");
    if (!PictureFits(picture, size)) return 0;

    if (m_surface) {
        // Existing surfaces are never resized or replaced here; the picture has to match them
        // exactly.
        if (static_cast<uint32_t>(m_width) != picture.width || static_cast<uint32_t>(m_height) != picture.height)
            ReportFatalError("Dimentions of the DD surface are differ from dimentions of the MMP file");
    } else {
        RenderLockGuard lock;
        const CDXDirectDrawSurface* primary = m_owner ? m_owner->GetPrimarySurface() : nullptr;
        PixelFormat display;
        // Also covers a null owner: it gives no primary, hence a fatal report, so m_owner can be
        // used without a test further down.
        const uint32_t result = primary ? primary->GetSurface()->GetPixelFormat(&display) : DDERR_INVALIDOBJECT;
        if (Failed(result)) ReportFatalHResult(result, "Can't get pixel format from surface.\n");
        SurfaceDesc desc;
        // No pixel format flag is set, so the format is left to the device and read back from the
        // finished surface.
        desc.flags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
        desc.width = static_cast<int32_t>(picture.width);
        desc.height = static_cast<int32_t>(picture.height);
        desc.caps = DDSCAPS_OFFSCREENPLAIN | (videoMemory ? DDSCAPS_VIDEOMEMORY : DDSCAPS_SYSTEMMEMORY);
        SurfacePtr made;
        SurfaceDesc madeDesc;
        // Larger sizes would turn negative in the signed description fields. The test stands first
        // in the condition below, so such a description never reaches the device.
        const bool sizeOk = picture.width <= 0x7FFFFFFF && picture.height <= 0x7FFFFFFF;
        if (!sizeOk || Failed(m_owner->GetDisplayDevice()->CreateSurface(desc, &made)) ||
            Failed(made->GetSurfaceDesc(&madeDesc)))
            ReportFatalError("Can't create surface to load picture %d:%d:%d.\n", static_cast<int>(picture.width),
                             static_cast<int>(picture.height), static_cast<int>(picture.bitsPerPixel));
        m_surface = std::move(made);
        m_texture.reset();
        m_width = madeDesc.width;
        m_height = madeDesc.height;
        m_bitDepth = madeDesc.format.bitCount;
    }

    // Asked of the surface itself, since one that was already held need not have the display's
    // format.
    PixelFormat format;
    uint32_t result = m_surface->GetPixelFormat(&format);
    if (Failed(result)) ReportFatalHResult(result, "Can't get pixel format from surface.\n");

    // The extra block lies between header and pixels: with 20 extra bytes the pixels start at
    // offset 96.
    const uint8_t* source = data + kPictureHeaderSize + picture.extra;
    // Source rows have no padding, so a width of 64 gives 256 bytes. The surface's rows may be
    // spaced differently, hence the copying row by row through view.Row.
    const size_t sourceRow = size_t{picture.width} * 4;
    {
        RenderLockGuard lock;
        SurfaceView view;
        result = m_surface->Lock(nullptr, &view, DDLOCK_WAIT | DDLOCK_WRITEONLY | DDLOCK_NOSYSLOCK);
        if (Failed(result)) ReportFatalHResult(result, "Can't lock surface.\n");
        switch (format.bitCount) {
        case 32:
            for (uint32_t y = 0; y < picture.height; ++y)
                std::memcpy(view.Row(static_cast<int32_t>(y)), source + sourceRow * y, sourceRow);
            break;
        case 16: {
            CPixelFormatInfo info;
            info.Analyse(&format);
            const int32_t index = ConversionIndex(info);
            // The owner's processor is preferred; the process-wide one serves when there is no
            // owner or it has none.
            IGraphicsProcessor* processor = m_owner && m_owner->GetGraphicsProcessor()
                                                ? m_owner->GetGraphicsProcessor()
                                                : ::GetGraphicsProcessor();
            // Has to run before ConvertPixels, which writes zeros for an index of -1 that was not
            // prepared. For the fixed layouts the call does nothing.
            processor->PrepareConversion(index, format.aMask, format.rMask, format.gMask, format.bMask);
            for (uint32_t y = 0; y < picture.height; ++y)
                processor->ConvertPixels(reinterpret_cast<uint16_t*>(view.Row(static_cast<int32_t>(y))),
                                         source + sourceRow * y, index, static_cast<int32_t>(picture.width));
            break;
        }
        case 24: ReportFatalError("Can't load picture to 24bit surface! Only 32bit and 16bit supported\n");
        default: break;
        }
    }
    result = m_surface->Unlock(nullptr);
    if (Failed(result)) ReportFatalHResult(result, "Can't unlock surface.\n");
    return 1;
}

// The leading :: picks the free function; without it the name would find this member. A surface
// must be held, as the pointer is dereferenced untested.
std::unique_ptr<CDib> CDXDirectDrawSurface::CaptureToDib(const Rect& rect) { return ::CaptureToDib(*m_surface, rect); }

std::unique_ptr<CDib> CDXDirectDrawSurface::CaptureWholeToDib() { return ::CaptureWholeToDib(*m_surface); }

// The texture stays owned by this object, so the pointer answered is good only until the surface
// is replaced or the object goes.
const platform::d3d::Texture* CDXDirectDrawSurface::GetD3DTexture() {
    if (!m_texture) m_texture = std::make_unique<platform::d3d::SurfaceTexture>(m_surface);
    return m_texture.get();
}
