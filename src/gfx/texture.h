#pragma once
// CTexture: one picture that Direct3D draws with. The texture manager
// (texture_manager.h) registers every texture under a kind and a name; the
// texture fills its surfaces from an MMP image (with the quality level skip,
// the mip chain, and the decoding or conversion of what the device cannot
// take as it is), from a BMP picture with an optional 8-bit alpha picture, or
// makes an empty surface of a given format.
//
// A texture's pixels go into a staging surface in system memory and are then
// loaded into the texture surface, a managed texture of the device, which the
// texture holds.
#include <cstdint>
#include <string>

#include "core/aligned_array.h"
#include "core/game_object.h"
#include "gfx/dx_direct_draw_surface.h"
#include "gfx/dx_holder.h"
#include "gfx/mmp_format.h"
#include "platform/pixel_format.h"

class CD3DDevice;
class CResourceManager;

constexpr int32_t kTextureClassId = 6;

// Flags of a texture's flag word.
constexpr uint32_t kTextureLoaded = 0x08;
// Marks other subsystems set on textures worth keeping in the cache when
// released even though they are not loaded.
constexpr uint32_t kTextureKeepMarks = 0x10 | 0x20;
// Surface hints, from the kind at registration.
constexpr uint32_t kTextureHintOpaque = 0x40;
constexpr uint32_t kTextureHintStatic = 0x80;
constexpr uint32_t kTextureHintDynamic = 0x100;
constexpr uint32_t kTextureHintShared = 0x200;
constexpr uint32_t kTextureHintSystemMemory = 0x400;
constexpr uint32_t kTextureHintFlags = 0x40 | 0x80 | 0x100 | 0x200 | 0x400;
// The alpha class of an MMP texture: 0, 1, 4 or 8 alpha bits.
constexpr uint32_t kTextureAlphaNone = 0x4000;
constexpr uint32_t kTextureAlpha1 = 0x8000;
constexpr uint32_t kTextureAlpha4 = 0x10000;
constexpr uint32_t kTextureAlpha8 = 0x20000;
constexpr uint32_t kTextureAlphaFlags = 0x4000 | 0x8000 | 0x10000 | 0x20000;

// Surface priorities: a texture in use, and one the cache keeps.
constexpr uint32_t kTexturePriorityInUse = 100;
constexpr uint32_t kTexturePriorityCached = 0;

// What a load takes from the texture's manager: whether the device takes no
// texture above 256 (levels of 512 and more are skipped), and whether mip
// chains are kept (off: one level).
struct STextureLoadOptions {
    bool smallTextures = false;
    bool mipmapping = true;
};

class CTexture : public CGameObject {
public:
    CTexture() = default;
    ~CTexture() override;

    // Empties the texture (name, surface, sizes, pixel format, stamp, extra
    // bytes); returns 1.
    int Create() override;
    // Frees the pixel buffer, drops the surface, clears the stamp and every flag.
    void Destroy() override;
    const char* GetName() const override { return m_name.c_str(); }
    const char* GetClassName() const override { return "CTexture"; }
    int32_t GetClassId() const override { return kTextureClassId; }

    // Loads the surfaces from an MMP image of `size` bytes, starting at level
    // `firstLevel`. The pixel format must be set. A loaded texture is left as
    // it is (1). 0, with a warning, for an image that cannot be a texture
    // (PlanMmpLevels); the texture stays as it was.
    int LoadMMP(CD3DDevice* device, const uint8_t* image, size_t size, uint32_t firstLevel);
    // Reads the archive entry through the manager, loads it, releases it.
    // 0 when the entry is missing.
    int LoadMMPEntry(CD3DDevice* device, CResourceManager* manager, const std::string& entry, uint32_t firstLevel);
    // Fills a staging chain with the planned levels of an image (copy,
    // converting copy or decode, by the image's format and the texture's);
    // answers the bytes written.
    uint32_t FillFromMMP(CDXDirectDrawSurface* staging, const SMmpHeader& header, const uint8_t* image, size_t size,
                         const SMmpLevelPlan& plan);

    // Loads a BMP picture: nothing when the texture is loaded under that very
    // name; else the alpha picture is the path's last component with "a_"
    // before it. Answers FillSurface.
    int Load(CD3DDevice* device, const std::string& imagePath);
    // Loads a BMP picture (any depth) and an optional 8-bit alpha picture
    // (another depth: a warning, the picture loads opaque). The picture's
    // first stored row becomes the texture's top row. 1 on success and for a
    // loaded texture; 0 with a warning when the picture cannot be read.
    int FillSurface(CD3DDevice* device, const std::string& imagePath, const std::string& alphaPath);

    // The texture surface (with its mip chain) for a header's size and level
    // count, without pixels. Answers 1.
    int CreateEmpty(CD3DDevice* device, const SMmpHeader& header);

    // Locks the texture surface for writing and returns with the render lock
    // held; 0 without a surface. Unlock leaves the lock.
    int Lock(platform::SurfaceView* view);
    void Unlock();

    // Decodes the first level of the image whose sides are both at most 256
    // into the texture's pixel buffer (16-bit, DXT1 blocks to 1-5-5-5).
    // 0 for an image that holds no such level.
    int MakeSmallCopy(CD3DDevice* device, const uint8_t* image, size_t size);

    // Drops the surface, the extra bytes and the pixel buffer; not loaded.
    void Unload();

    void SetName(const std::string& name) { m_name = name; }
    const std::string& Name() const { return m_name; }
    uint32_t GetWidth() const { return m_width; }
    uint32_t GetHeight() const { return m_height; }
    void SetSize(uint32_t width, uint32_t height) {
        m_width = width;
        m_height = height;
    }
    uint32_t GetByteSize() const { return m_byteSize; }
    const platform::PixelFormat& GetPixelFormat() const { return m_pixelFormat; }
    void SetPixelFormat(const platform::PixelFormat& format) { m_pixelFormat = format; }
    CDXDirectDrawSurface* GetSurface() const { return m_surface.Get(); }
    void SetSurface(CDXDirectDrawSurface* surface) { m_surface.Reset(surface); }
    const CAlignedArray<uint8_t>& GetExtraBytes() const { return m_extra; }
    const CAlignedArray<uint16_t>& GetPixelBuffer() const { return m_pixels; }
    uint32_t GetStamp() const { return m_stamp; }
    void SetStamp(uint32_t stamp) { m_stamp = stamp; }
    bool IsLoaded() const { return (GetFlags() & kTextureLoaded) != 0; }

    // Gives the texture surface a priority; nothing without a surface.
    void SetPriority(uint32_t priority);

private:
    STextureLoadOptions GetLoadOptions() const;
    // The texture surface description (hints from the flags) and the staging
    // surface description, for a size and level count.
    platform::SurfaceDesc TextureDesc(uint32_t width, uint32_t height, uint32_t levels) const;
    platform::SurfaceDesc StagingDesc(uint32_t width, uint32_t height, uint32_t levels) const;
    // Copies the staging chain into the texture surface under the render lock.
    void LoadFromStaging(CD3DDevice* device, CDXDirectDrawSurface* staging);

    std::string m_name;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_byteSize = 0;
    CAlignedArray<uint8_t> m_extra;
    platform::PixelFormat m_pixelFormat;
    TDXHolder<CDXDirectDrawSurface> m_surface;
    CAlignedArray<uint16_t> m_pixels;
    uint32_t m_stamp = 0;
    bool m_locked = false;
};

// A new surface of the device from a description; a refusal is the fatal
// DirectX report of the surface's text.
CDXDirectDrawSurface* MakeTextureSurface(CD3DDevice* device, const platform::SurfaceDesc& desc);

// The alpha picture's path for a BMP picture's: the last component (after the
// last backslash) gets "a_" before it.
std::string AlphaPicturePath(const std::string& imagePath);
