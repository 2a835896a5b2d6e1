/*
 * Fills Direct3D textures from MMP images, from BMP files with an optional alpha picture, or
 * leaves them empty for a caller to write. The two loaders share one path: describe a
 * system-memory staging surface and a matching managed texture, write the pixels into the staging
 * one, then let the device copy it across. MMP levels pass through one walker that locks each mip
 * level and hands it to a copy, convert or decode routine, chosen from the stored format and the
 * texture's pixel format. That pixel format has to be set before a load, because both surfaces are
 * made from it. The loaded flag is set last and makes later loads return at once until the texture
 * is unloaded.
 */
#include "gfx/texture.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "core/errors.h"
#include "core/resource_base.h"
#include "core/resource_manager.h"
#include "gfx/d3d_device.h"
#include "gfx/dib.h"
#include "gfx/graphics_library.h"
#include "gfx/graphics_processor.h"
#include "gfx/pixel_format_info.h"
#include "gfx/texture_manager.h"
#include "platform/d3d/d3d_surface_glue.h"
#include "platform/device_context.h"
#include "platform/file.h"
#include "platform/render_lock.h"

using namespace platform;

namespace {

constexpr uint32_t kLevelLockFlags = DDLOCK_WAIT | DDLOCK_WRITEONLY | DDLOCK_NOSYSLOCK;  // 0x821
constexpr uint32_t kStagingLockFlags = DDLOCK_WAIT | DDLOCK_WRITEONLY;                  // 0x21
constexpr uint32_t kDescFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;  // 0x1007
constexpr uint32_t kChainCaps = DDSCAPS_MIPMAP | DDSCAPS_COMPLEX;

// The fatal texts of a level walk's lock and unlock failures.
struct SWalkTexts {
    const char* lock;
    const char* unlock;
};
constexpr SWalkTexts kCopyTexts{"CTexture::CopyToSurface\n Can't lock surface\n",
                                "CTexture::CopyToSurface\n Can't unlock surface\n"};
constexpr SWalkTexts kUnpackTexts{"CTexture::UnpackToSurface\n Can't lock render surface\n",
                                  "CTexture::UnpackToSurface\n Can't unlock render surface\n"};

// One level of the walk: the locked memory, the level's stored bytes (and how
// many bytes the image holds from there), its size.
struct SLevel {
    // Refers to the walker's own view, so it is valid only while that level is locked, inside the
    // write callback.
    const SurfaceView& view;
    // Points at the image's end when the level starts past it; available is then 0 and nothing may
    // be read.
    const uint8_t* source;
    size_t available;
    uint32_t width;
    uint32_t height;
    // The size the header gives for this level, which can be more than available when the image is
    // cut short.
    uint64_t storedBytes;
};

// Walks the staging chain from the plan's first level: locks each surface,
// lets `write` fill it (answering the bytes it counts), unlocks, and goes on
// with the attached mip level until the plan or the chain ends.
template <class Write>
uint32_t WalkLevels(CDXDirectDrawSurface* staging, const SMmpHeader& header, const uint8_t* image, size_t size,
                    const SMmpLevelPlan& plan, const SWalkTexts& texts, Write write) {
    // Holding each level in a SurfacePtr keeps it alive while its attached surface is fetched and
    // takes its place.
    SurfacePtr level = staging->GetSurfacePtr();
    uint64_t at = plan.offset;
    uint32_t width = plan.width, height = plan.height;
    uint64_t total = 0;
    for (uint32_t i = 0; i < plan.count && level; ++i) {
        SurfaceView view;
        uint32_t result = level->Lock(nullptr, &view, kLevelLockFlags);
        if (Failed(result)) ReportFatalHResult(result, "%s", texts.lock);
        const uint64_t stored = header.LevelSize(plan.first + i);
        // With size 1000 and a level starting at 1200 this gives 0 instead of a wrapped huge
        // number, and the pointer below stops at the image's end.
        const size_t available = at < size ? size - static_cast<size_t>(at) : 0;
        total += write(SLevel{view, image + std::min<uint64_t>(at, size), available, width, height, stored});
        result = level->Unlock(nullptr);
        if (Failed(result)) ReportFatalHResult(result, "%s", texts.unlock);
        // Advances by the stored size, not by the bytes the callback counted, since a converted or
        // decoded level has another size in the surface than in the image.
        at += stored;
        SurfacePtr next;
        // The smallest surface has no further mip level attached, so a failure here is the normal
        // end of a chain and is not reported.
        if (level->GetAttachedSurface(DDSCAPS_TEXTURE | DDSCAPS_MIPMAP, &next) != DD_OK) break;
        level = std::move(next);
        width >>= 1;
        height >>= 1;
    }
    // The sum is kept in 64 bits and capped, so a huge total cannot wrap to a small byte size.
    return static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX));
}

// The level's bytes as stored. Pixel rows go row by row (a surface row may be
// wider than a stored row); compressed blocks go as one run.
uint64_t CopyLevel(const SLevel& level) {
    // A truncated image copies what it has, while the full stored size is still returned as the
    // level's count.
    const size_t bytes = static_cast<size_t>(std::min<uint64_t>(level.storedBytes, level.available));
    const SurfaceView& view = level.view;
    if (view.format.fourCC) {
        // Compressed data is counted in rows of 4x4 blocks, with the pitch taken as the bytes of
        // one block row. The height is rounded up: 10 pixel rows need (10 + 3) / 4 = 3 block rows.
        const size_t room = static_cast<size_t>(view.pitch) * static_cast<size_t>((view.height + 3) / 4);
        std::memcpy(view.bits, level.source, std::min(bytes, room));
        return level.storedBytes;
    }
    // The stored row length follows from the level size: 65536 bytes over 128 rows are 512 bytes a
    // row. A height of 0 gives 0 and skips the loop.
    const size_t row = level.height ? static_cast<size_t>(level.storedBytes / level.height) : 0;
    const size_t copy = std::min(row, static_cast<size_t>(view.pitch));
    for (uint32_t y = 0; y < level.height && y < static_cast<uint32_t>(view.height); ++y) {
        const size_t from = size_t{y} * row;
        // Stops at the first row that lies wholly past the data; the copy below shortens a row
        // that is only partly there.
        if (from >= bytes) break;
        std::memcpy(view.Row(static_cast<int32_t>(y)), level.source + from, std::min(copy, bytes - from));
    }
    return level.storedBytes;
}

// 0xAARRGGBB stored pixels packed into the surface's format.
uint64_t ConvertLevel(const SLevel& level, const CPixelFormatInfo& info) {
    const SurfaceView& view = level.view;
    const uint32_t bytesPerPixel = view.format.BytesPerPixel();
    // Clipping to the surface limits what is written, but source positions still step by the full
    // stored width, so a clipped row does not shift the rows after it.
    const uint32_t width = std::min(level.width, static_cast<uint32_t>(view.width));
    const uint32_t height = std::min(level.height, static_cast<uint32_t>(view.height));
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* out = view.Row(static_cast<int32_t>(y));
        for (uint32_t x = 0; x < width; ++x) {
            const size_t at = (size_t{y} * level.width + x) * 4;
            // Stops at the first pixel not fully present, leaving the rest of the surface as it
            // was; the count returned is still that of the full level.
            if (at + 4 > level.available) return uint64_t{level.width} * level.height * bytesPerPixel;
            const uint8_t* p = level.source + at;
            // Bytes are stored lowest first: 11 22 33 44 (hex) become 0x44332211, so the fourth
            // byte is the alpha. It is cast before the shift because a value of 0x80 or more would
            // overflow a signed int.
            const uint32_t argb = p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
            WritePixel(out + size_t{x} * bytesPerPixel, bytesPerPixel, info.Pack(argb));
        }
    }
    return uint64_t{level.width} * level.height * bytesPerPixel;
}

// The layouts a compressed picture is decoded into, by the texture format's
// channel bit counts: 30 for 5-6-5, 31 for 5-5-5, 32 for 1-5-5-5, 33 for
// 4-4-4-4, 34 for 8-8-8-8, 0 for anything else.
int32_t DecodeClass(const CPixelFormatInfo& info) {
    const uint32_t r = info.red.bitCount, g = info.green.bitCount, b = info.blue.bitCount, a = info.alpha.bitCount;
    if (r == 5 && g == 6 && b == 5 && a == 0) return 30;
    // 5-5-5 with an alpha count other than 0 or 1 has no layout here and yields 0, which
    // FillFromMMP treats as fatal.
    if (r == 5 && g == 5 && b == 5) return a == 0 ? 31 : a == 1 ? 32 : 0;
    if (r == 4 && g == 4 && b == 4 && a == 4) return 33;
    if (r == 8 && g == 8 && b == 8 && a == 8) return 34;
    return 0;
}

// The processor's decode index that writes the class's format directly, or
// -1 when none does.
int32_t DirectDecodeIndex(uint32_t format, int32_t decodeClass) {
    // Relies on the processor's indexes 0, 1 and 2 being the DXT1 decodes to 5-6-5, 5-5-5 and
    // 1-5-5-5 in that order: class 31 gives index 1. Renumbering either side breaks this.
    if (format == kMmpFormatDxt1 && decodeClass >= 30 && decodeClass <= 32) return decodeClass - 30;
    if (decodeClass != 33) return -1;
    switch (format) {
    case kMmpFormatDxt2: return kDecodeDxt2To4444;
    case kMmpFormatDxt3: return kDecodeDxt3To4444;
    case kMmpFormatDxt4: return kDecodeDxt4To4444;
    case kMmpFormatDxt5: return kDecodeDxt5To4444;
    default: return -1;
    }
}

// For the other pairs (DXT1 onto 4-4-4-4 or 8-8-8-8, the four-channel kinds
// onto anything but 4-4-4-4): the kind's own 16-bit decode, then each pixel
// repacked into the texture's format.
int32_t NaturalDecodeIndex(uint32_t format) {
    // An unlisted format falls through to the DXT5 decode, so the caller must have established a
    // compressed format first, as FillFromMMP does with IsMmpDxt.
    switch (format) {
    case kMmpFormatDxt1: return kDecodeDxt1To1555;
    case kMmpFormatDxt2: return kDecodeDxt2To4444;
    case kMmpFormatDxt3: return kDecodeDxt3To4444;
    case kMmpFormatDxt4: return kDecodeDxt4To4444;
    default: return kDecodeDxt5To4444;
    }
}

// Prefers the processor of the DirectDraw object that owns the surface and falls back to the
// global one when the surface, its owner or that processor is null.
IGraphicsProcessor* ProcessorOf(const CDXDirectDrawSurface* surface) {
    const CDXDirectDraw* owner = surface ? surface->GetOwner() : nullptr;
    return owner && owner->GetGraphicsProcessor() ? owner->GetGraphicsProcessor() : ::GetGraphicsProcessor();
}

// A level decoded through the processor: straight into the surface when its
// rows are the decoded rows, else through a scratch picture.
uint64_t UnpackLevel(const SLevel& level, IGraphicsProcessor* processor, int32_t index, bool direct,
                     const CPixelFormatInfo& target, std::vector<uint16_t>& scratch) {
    const SurfaceView& view = level.view;
    const auto w = static_cast<int32_t>(std::min(level.width, static_cast<uint32_t>(view.width)));
    const auto h = static_cast<int32_t>(std::min(level.height, static_cast<uint32_t>(view.height)));
    const uint32_t bytesPerPixel = view.format.BytesPerPixel();
    // The decoder writes rows of w 16-bit pixels with no gap. A width of 256 needs a pitch of
    // exactly 512; with a pitch of 1024 the rows would land in the wrong places, so the scratch
    // picture is used.
    if (direct && view.pitch == w * 2) {
        processor->DecodeBlocks(reinterpret_cast<uint16_t*>(view.bits), level.source, level.available, index, w, h);
        return uint64_t{level.width} * level.height * 2;
    }
    // The vector belongs to the caller and is reused from level to level, so the smaller levels
    // that follow fit in the memory of the first.
    scratch.assign(size_t(w) * h, 0);
    processor->DecodeBlocks(scratch.data(), level.source, level.available, index, w, h);
    CPixelFormatInfo decoded;
    if (!direct) {
        // An indirect decode has an index from NaturalDecodeIndex, which yields either the 1-5-5-5
        // result of DXT1 or a 4-4-4-4 one, so these two mask sets cover the cases.
        if (index == kDecodeDxt1To1555)
            decoded.AnalyseMasks(0x8000, 0x7C00, 0x03E0, 0x001F);
        else
            decoded.AnalyseMasks(0xF000, 0x0F00, 0x00F0, 0x000F);
    }
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* out = view.Row(y);
        const uint16_t* in = scratch.data() + size_t(y) * w;
        // Here the decoded pixels already have the surface's format and only the pitch differs, so
        // whole rows are copied without repacking.
        if (direct) {
            std::memcpy(out, in, size_t(w) * 2);
            continue;
        }
        for (int32_t x = 0; x < w; ++x)
            WritePixel(out + size_t(x) * bytesPerPixel, bytesPerPixel, target.Pack(decoded.Unpack(in[x])));
    }
    return uint64_t{level.width} * level.height * (direct ? 2 : bytesPerPixel);
}

// Bit counts without a flag of their own give 0; as LoadMMP clears the old alpha flags first, such
// a texture ends up with none set.
uint32_t AlphaFlagOf(uint32_t alphaBits) {
    switch (alphaBits) {
    case 0: return kTextureAlphaNone;
    case 1: return kTextureAlpha1;
    case 4: return kTextureAlpha4;
    case 8: return kTextureAlpha8;
    default: return 0;
    }
}

// The caps2 hint of the texture's kind flags.
uint32_t HintCaps2(uint32_t flags) {
    // The order decides when several flags are set: opaque wins over static, and static over the
    // dynamic, shared and system-memory kinds.
    if (flags & kTextureHintOpaque) return DDSCAPS2_OPAQUE;
    if (flags & kTextureHintStatic) return DDSCAPS2_HINTSTATIC;
    if (flags & (kTextureHintDynamic | kTextureHintShared | kTextureHintSystemMemory)) return DDSCAPS2_HINTDYNAMIC;
    return 0;
}

} // namespace

// Puts "a_" before the file name, not before the folder: "gfx\tree.bmp" becomes "gfx\a_tree.bmp".
// Only a backslash counts as the separator.
std::string AlphaPicturePath(const std::string& imagePath) {
    const size_t cut = imagePath.find_last_of('\\');
    if (cut == std::string::npos) return "a_" + imagePath;
    return imagePath.substr(0, cut + 1) + "a_" + imagePath.substr(cut + 1);
}

// Lock keeps the render lock until Unlock, so a texture destroyed while locked must give it back
// here.
CTexture::~CTexture() {
    if (m_locked) Unlock();
}

// Resets the pixel format along with the name and sizes, so the format has to be set after this
// call and before a surface is made.
int CTexture::Create() {
    m_name.clear();
    m_surface.Reset();
    m_width = m_height = 0;
    m_byteSize = 0;
    m_pixelFormat = PixelFormat{};
    m_stamp = 0;
    m_extra.SetSize(0);
    return 1;
}

void CTexture::Destroy() {
    // Has to come before the surface is reset, because Unlock reaches the locked memory through
    // m_surface.
    if (m_locked) Unlock();
    m_pixels.SetSize(0);
    m_surface.Reset();
    m_stamp = 0;
    SetFlags(0);
}

// Drops the surface and the data but, unlike Destroy, clears just the loaded flag. The name, pixel
// format and hint flags remain, so the same texture can be loaded again.
void CTexture::Unload() {
    if (m_locked) Unlock();
    m_byteSize = 0;
    m_extra.SetSize(0);
    m_pixels.SetSize(0);
    m_surface.Reset();
    SetFlags(GetFlags() & ~kTextureLoaded);
}

// Falls back to default options when the texture has no manager or one of another type, since the
// cast then gives null.
STextureLoadOptions CTexture::GetLoadOptions() const {
    const auto* manager = dynamic_cast<const CTextureManager*>(GetManager());
    return manager ? manager->GetLoadOptions() : STextureLoadOptions{};
}

// Does nothing without a surface; the device's answer is kept as the surface's last result and is
// not treated as fatal.
void CTexture::SetPriority(uint32_t priority) {
    if (!m_surface) return;
    m_surface->SetLastResult(static_cast<int32_t>(m_surface->GetSurface()->SetPriority(priority)));
}

// Describes the system-memory surface the pixels are written to. The mip-map count and chain caps
// are added only for more than one level, so a single level stays a plain surface.
SurfaceDesc CTexture::StagingDesc(uint32_t width, uint32_t height, uint32_t levels) const {
    SurfaceDesc desc;
    desc.flags = kDescFlags;
    desc.width = static_cast<int32_t>(width);
    desc.height = static_cast<int32_t>(height);
    desc.caps = DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY;
    desc.format = m_pixelFormat;
    if (levels > 1) {
        desc.flags |= DDSD_MIPMAPCOUNT;
        desc.mipMapCount = levels;
        desc.caps |= kChainCaps;
    }
    return desc;
}

// Starts from the staging description so that size, format and level count agree, which the
// device's copy between the two depends on. Only the memory kind and the hints differ.
SurfaceDesc CTexture::TextureDesc(uint32_t width, uint32_t height, uint32_t levels) const {
    SurfaceDesc desc = StagingDesc(width, height, levels);
    desc.caps = (desc.caps & ~DDSCAPS_SYSTEMMEMORY) | DDSCAPS_WRITEONLY;
    desc.caps2 = DDSCAPS2_D3DTEXTUREMANAGE | HintCaps2(GetFlags());
    return desc;
}

// The caller owns the new surface and uses it without a null test, so this relies on
// ReportFatalHResult not returning. The error code comes from the device's last result, as the
// exception supplies just the text.
CDXDirectDrawSurface* MakeTextureSurface(CD3DDevice* device, const SurfaceDesc& desc) {
    try {
        return new CDXDirectDrawSurface(device, desc);
    } catch (const CDXException& e) {
        ReportFatalHResult(static_cast<uint32_t>(device->GetLastResult()), "%s", e.GetMessage());
    }
}

// Needs m_surface and the staging surface to exist and be unlocked. It takes the render lock
// itself, and the outcome is stored as the device's last result.
void CTexture::LoadFromStaging(CD3DDevice* device, CDXDirectDrawSurface* staging) {
    RenderLockGuard lock;
    const d3d::SurfaceTexture to(m_surface->GetSurfacePtr()), from(staging->GetSurfacePtr());
    device->SetLastResult(static_cast<int32_t>(device->GetD3DDevice()->Load(&to, &from)));
}

// Loads an MMP image already in memory, starting at firstLevel or smaller. Returns 1 when loaded,
// also if it was before (the new image is then ignored), and 0 for a damaged image. Everything
// kept is copied, so the image may be freed afterwards.
int CTexture::LoadMMP(CD3DDevice* device, const uint8_t* image, size_t size, uint32_t firstLevel) {
    if (IsLoaded()) return 1;
    SMmpLevelPlan plan;
    const STextureLoadOptions options = GetLoadOptions();
    const SMmpHeader header = image && size >= kMmpHeaderSize ? SMmpHeader::Load(image) : SMmpHeader{};
    uint32_t first = firstLevel;
    // Skips levels until both sides are below 512: a 2048x1024 picture goes through 1024x512 and
    // 512x256 to 256x128, so first becomes 3. The limit of 31 keeps the shifts within a 32-bit
    // value.
    if (options.smallTextures)
        while (first < 31 && ((header.width >> first) >= 512 || (header.height >> first) >= 512)) ++first;
    // Without mip-mapping the plan is held to one level, which makes both surfaces single.
    if (!device || !image || !PlanMmpLevels(header, size, first, options.mipmapping ? UINT32_MAX : 1, &plan)) {
        TraceWarning("CTexture::LoadMMP.\n Texture \"%s\" is damaged.\n", m_name.c_str());
        return 0;
    }
    // These are the sizes of the first level taken, not of the full picture in the header, so
    // skipped levels make the texture report a smaller size.
    m_width = plan.width;
    m_height = plan.height;
    TDXHolder<CDXDirectDrawSurface> staging;
    staging.Reset(MakeTextureSurface(device, StagingDesc(plan.width, plan.height, plan.count)));
    m_surface.Reset(MakeTextureSurface(device, TextureDesc(plan.width, plan.height, plan.count)));
    {
        RenderLockGuard lock;
        m_byteSize = FillFromMMP(staging.Get(), header, image, size, plan);
    }
    LoadFromStaging(device, staging.Get());
    // Old alpha flags are removed before the new one is added, so a reused texture does not keep
    // two alpha kinds at once.
    SetFlags((GetFlags() & ~kTextureAlphaFlags) | AlphaFlagOf(header.alpha.bits) | kTextureLoaded);
    SetPriority(kTexturePriorityInUse);
    // The extra bytes lie between the header and the first level; a copy is kept because the image
    // belongs to the caller.
    m_extra.SetSize(static_cast<int32_t>(header.extraSize));
    if (header.extraSize) std::memcpy(m_extra.GetData(), image + kMmpHeaderSize, header.extraSize);
    return 1;
}

// Chooses one of three ways for the whole chain: decode compressed blocks for an uncompressed
// texture, repack 32-bit pixels for a texture of another depth, or copy the bytes as stored.
// Returns the bytes counted over the levels written, or 0 without a staging surface or image.
uint32_t CTexture::FillFromMMP(CDXDirectDrawSurface* staging, const SMmpHeader& header, const uint8_t* image,
                               size_t size, const SMmpLevelPlan& plan) {
    if (!staging || !image) return 0;
    const bool textureIsCompressed = (PixelFormatFlags(m_pixelFormat) & DDPF_FOURCC) != 0;
    if (IsMmpDxt(header.format) && !textureIsCompressed) {
        CPixelFormatInfo target;
        target.Analyse(&m_pixelFormat);
        const int32_t decodeClass = DecodeClass(target);
        if (decodeClass == 0) ReportFatalError("Can't find decode format.\n");
        const int32_t direct = DirectDecodeIndex(header.format, decodeClass);
        // A direct decode writes the texture's format itself; otherwise the level is decoded to 16
        // bits and repacked pixel by pixel, which costs more.
        const int32_t index = direct >= 0 ? direct : NaturalDecodeIndex(header.format);
        IGraphicsProcessor* processor = ProcessorOf(staging);
        std::vector<uint16_t> scratch;
        return WalkLevels(staging, header, image, size, plan, kUnpackTexts, [&](const SLevel& level) {
            return UnpackLevel(level, processor, index, direct >= 0, target, scratch);
        });
    }
    if (header.format == 0x8888 && !textureIsCompressed && m_pixelFormat.bitCount != 32) {
        CPixelFormatInfo target;
        target.Analyse(&m_pixelFormat);
        return WalkLevels(staging, header, image, size, plan, kCopyTexts,
                          [&](const SLevel& level) { return ConvertLevel(level, target); });
    }
    return WalkLevels(staging, header, image, size, plan, kCopyTexts, CopyLevel);
}

// Borrows the entry from the resource manager for the time of the load. It can be released right
// after, whatever the result, since LoadMMP keeps no pointer into it. A negative size is passed on
// as 0.
int CTexture::LoadMMPEntry(CD3DDevice* device, CResourceManager* manager, const std::string& entry,
                           uint32_t firstLevel) {
    if (!manager) return 0;
    int32_t size = 0;
    const uint8_t* image = manager->GetEntry(entry, size);
    if (!image) return 0;
    const int result = LoadMMP(device, image, size > 0 ? static_cast<size_t>(size) : 0, firstLevel);
    manager->ReleaseEntry(image);
    return result;
}

// A texture loaded under another name also returns 1 unchanged, because FillSurface stops at the
// loaded flag; call Unload first to replace the picture.
int CTexture::Load(CD3DDevice* device, const std::string& imagePath) {
    if (IsLoaded() && m_name == imagePath) {
        TraceWarning("CTexture::Load.\n Texture \"%s\" already loaded.\n", imagePath.c_str());
        return 1;
    }
    return FillSurface(device, imagePath, AlphaPicturePath(imagePath));
}

namespace {

// A BMP file read as a bitmap; false when it does not open or read.
bool ReadBitmap(const std::string& path, CDib& dib) {
    File file;
    return file.Open(ResolveGameFilePath(path.c_str()), File::kRead) && dib.Read(file);
}

} // namespace

// Builds a single-level texture from a BMP picture and, if there is one, an alpha picture. A
// missing or unusable alpha picture is no failure: the texture is then opaque. Returns 0 only when
// the colour picture cannot be read or drawn.
int CTexture::FillSurface(CD3DDevice* device, const std::string& imagePath, const std::string& alphaPath) {
    if (IsLoaded()) return 1;
    // The picture drawn, as any bitmap draws, into 0xAARRGGBB pixels (top-down).
    CDib picture;
    std::vector<uint32_t> pixels;
    const bool read = device && ReadBitmap(imagePath, picture);
    const BitmapInfoHeader info = picture.GetHeader();
    // As unsigned numbers, negative sizes become huge and fail the side limit below: -64 turns
    // into 4294967232.
    const auto width = static_cast<uint32_t>(info.biWidth), height = static_cast<uint32_t>(info.biHeight);
    if (read && width <= kMmpMaxSide && height <= kMmpMaxSide) {
        pixels.assign(size_t{width} * height, 0);
        // The view lays a 32-bit surface over the pixel vector, so the bitmap's own drawing does
        // the conversion from whatever depth the file has.
        SurfaceView view;
        view.bits = reinterpret_cast<uint8_t*>(pixels.data());
        view.width = static_cast<int32_t>(width);
        view.height = static_cast<int32_t>(height);
        view.pitch = static_cast<int32_t>(width * 4);
        view.format = formats::kARGB8888;
        DeviceContext dc(view);
        if (!picture.Draw(dc, 0, 0)) pixels.clear();
    }
    // An empty vector stands for each failure so far: no device, an unreadable file, a side too
    // long or zero, or a failed draw.
    if (pixels.empty()) {
        TraceWarning("CTexture::FillSurface.\n Can't Load texture %s.\n", imagePath.c_str());
        return 0;
    }
    m_width = width;
    m_height = height;

    // The alpha picture counts only as 8-bit grey: its colour indexes are the alphas.
    CDib alphaPicture;
    std::vector<uint8_t> alphas;
    uint32_t alphaWidth = 0, alphaHeight = 0;
    if (ReadBitmap(alphaPath, alphaPicture)) {
        const BitmapInfoHeader alphaInfo = alphaPicture.GetHeader();
        if (alphaInfo.biBitCount == 8 && alphaPicture.DecodeIndexes8(alphas)) {
            alphaWidth = static_cast<uint32_t>(alphaInfo.biWidth);
            alphaHeight = static_cast<uint32_t>(alphaInfo.biHeight);
        } else {
            TraceWarning("Alpha-file %s must be 8bit gray instead of %d", alphaPath.c_str(), alphaInfo.biBitCount);
        }
    }

    TDXHolder<CDXDirectDrawSurface> staging;
    staging.Reset(MakeTextureSurface(device, StagingDesc(width, height, 1)));
    m_surface.Reset(MakeTextureSurface(device, TextureDesc(width, height, 1)));
    CPixelFormatInfo target;
    target.Analyse(&m_pixelFormat);
    const uint32_t bytesPerPixel = m_pixelFormat.BytesPerPixel();
    {
        RenderLockGuard lock;
        SurfaceView view;
        uint32_t result = staging->GetSurface()->Lock(nullptr, &view, kStagingLockFlags);
        if (Failed(result)) ReportFatalHResult(result, "Can't lock surface.\n");
        // The decoded pixels are top-down; the stored order puts the bottom
        // row (of a bottom-up bitmap) first, and that row becomes the top.
        for (uint32_t y = 0; y < height; ++y) {
            // With a height of 64, surface row 0 takes picture row 63 and row 63 takes row 0.
            const uint32_t* row = pixels.data() + size_t{height - 1 - y} * width;
            // The alpha picture is flipped by its own height and may be smaller. With 32 alpha
            // rows for a 64-row picture, surface rows 0 to 31 take alpha rows 31 to 0, and the
            // rest get 0xFF.
            const uint8_t* alphaRow =
                y < alphaHeight ? alphas.data() + size_t{alphaHeight - 1 - y} * alphaWidth : nullptr;
            uint8_t* out = view.Row(static_cast<int32_t>(y));
            for (uint32_t x = 0; x < width; ++x) {
                const uint32_t alpha = alphaRow && x < alphaWidth ? alphaRow[x] : 0xFF;
                const uint32_t argb = (row[x] & 0x00FFFFFF) | alpha << 24;
                WritePixel(out + size_t{x} * bytesPerPixel, bytesPerPixel, target.Pack(argb));
            }
        }
        result = staging->GetSurface()->Unlock(nullptr);
        if (Failed(result)) ReportFatalHResult(result, "Can't unlock surface.\n");
    }
    LoadFromStaging(device, staging.Get());
    m_byteSize = width * height * bytesPerPixel;
    SetFlags(GetFlags() | kTextureLoaded);
    return 1;
}

// Makes a surface from the header's size and level count without writing pixels or setting the
// loaded flag; the contents are for the caller to fill through Lock. A zero or oversized side
// returns 0.
int CTexture::CreateEmpty(CD3DDevice* device, const SMmpHeader& header) {
    m_pixels.SetSize(0);
    if (!device || header.width == 0 || header.height == 0 || header.width > kMmpMaxSide ||
        header.height > kMmpMaxSide)
        return 0;
    SurfaceDesc desc;
    desc.flags = kDescFlags;
    desc.width = static_cast<int32_t>(header.width);
    desc.height = static_cast<int32_t>(header.height);
    desc.caps = DDSCAPS_TEXTURE;
    desc.format = m_pixelFormat;
    if (header.levels > 1) {
        desc.flags |= DDSD_MIPMAPCOUNT;
        desc.mipMapCount = header.levels;
        desc.caps |= kChainCaps;
    }
    // System memory and texture management exclude each other here: a texture hinted for system
    // memory stays there, and others are left to the texture manager.
    if (GetFlags() & kTextureHintSystemMemory)
        desc.caps |= DDSCAPS_SYSTEMMEMORY;
    else
        desc.caps2 = DDSCAPS2_TEXTUREMANAGE;
    desc.caps2 |= HintCaps2(GetFlags());
    m_surface.Reset(MakeTextureSurface(device, desc));
    // Counts the top level only: 16 bits at 256x256 are 131072 bytes. The product is taken in 64
    // bits because it is in bits before the division.
    m_byteSize = static_cast<uint32_t>(uint64_t{m_pixelFormat.bitCount} * header.width * header.height / 8);
    return 1;
}

// On success the render lock stays held until Unlock, so each successful call needs its Unlock
// soon after. Returns 0 without a surface or view, or when already locked, and then takes no lock.
int CTexture::Lock(SurfaceView* view) {
    if (!m_surface || !view || m_locked) return 0;
    EnterRenderLock();
    *view = SurfaceView{};
    const uint32_t result = m_surface->GetSurface()->Lock(nullptr, view, kLevelLockFlags);
    if (Failed(result)) {
        // The render lock is given back before the fatal report, since m_locked is still false and
        // Unlock would not release it.
        LeaveRenderLock();
        ReportFatalHResult(result, "Can't lock surface.\n");
    }
    m_locked = true;
    return 1;
}

// Does nothing when the texture is not locked, so the clean-up methods need no knowledge of how
// the last Lock ended.
void CTexture::Unlock() {
    if (!m_locked) return;
    m_locked = false;
    LeaveRenderLock();
    const uint32_t result = m_surface ? m_surface->GetSurface()->Unlock(nullptr) : DD_OK;
    if (Failed(result)) ReportFatalHResult(result, "Can't unlock surface.\n");
}

// Decodes one level of at most 256x256 into m_pixels as 1-5-5-5 pixels, apart from the surface and
// the loaded flag. The header's format is not consulted, so the caller must pass a DXT1 image.
int CTexture::MakeSmallCopy(CD3DDevice* device, const uint8_t* image, size_t size) {
    if (!image || size < kMmpHeaderSize) return 0;
    const SMmpHeader header = SMmpHeader::Load(image);
    // A 1024x512 picture stops at level 2, 256x128; a side of exactly 256 is kept.
    uint32_t level = 0;
    while (level < 31 && ((header.width >> level) > 256 || (header.height >> level) > 256)) ++level;
    const uint32_t width = header.width >> level, height = header.height >> level;
    const uint64_t start = uint64_t{kMmpHeaderSize} + header.extraSize +
                           MmpLevelOffset(header.LevelZeroSize(), level);
    // A very narrow picture can shrink to nothing: 1024x2 needs level 2, where the height is 0, so
    // no copy is made. A level starting past the data is refused too.
    if (width == 0 || height == 0 || start > size) return 0;
    m_pixels.SetSize(static_cast<int32_t>(width * height));
    IGraphicsProcessor* processor = device && device->GetGraphicsProcessor() ? device->GetGraphicsProcessor()
                                                                             : ::GetGraphicsProcessor();
    processor->DecodeBlocks(m_pixels.GetData(), image + start, size - static_cast<size_t>(start), kDecodeDxt1To1555,
                            static_cast<int32_t>(width), static_cast<int32_t>(height));
    return 1;
}
