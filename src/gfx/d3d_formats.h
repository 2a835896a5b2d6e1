#pragma once
// The format decisions of the Direct3D device: which of the reported devices
// to render with, which render depths it takes, the table of texture formats
// by key (the format codes of texture files) and the choice of a z-buffer
// format.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/d3d/d3d_types.h"
#include "platform/pixel_format.h"

// Texture format keys: four hexadecimal digits of red, green, blue and alpha
// bits; compressed formats are keyed by their FourCC code ("DXT1".."DXT5").
constexpr uint32_t kTextureFormat565 = 0x5650;
constexpr uint32_t kTextureFormat555 = 0x5550;
constexpr uint32_t kTextureFormat1555 = 0x5551;
constexpr uint32_t kTextureFormat4444 = 0x4444;
constexpr uint32_t kTextureFormat8888 = 0x8888;

// Whether the low three bytes of a code read "DXT".
constexpr bool IsDxtCode(uint32_t code) { return (code & 0x00FFFFFF) == 0x00545844; }

// The key of an uncompressed layout by its bit counts, 0 for none of the five.
uint32_t TextureFormatKey(uint32_t redBits, uint32_t greenBits, uint32_t blueBits, uint32_t alphaBits);

// The texture formats a device reports, in report order, and the table from
// key to format.
class CTextureFormatTable {
public:
    // Replaces the list and enters each format in order: a DXT FourCC by its
    // code (other FourCC codes go to the warning trace), an RGB format by the
    // key of its mask widths (5-6-5 whatever its alpha); a later format with
    // the same key replaces an earlier one.
    void Assign(const std::vector<platform::PixelFormat>& formats);

    // The format entered under the key, or null.
    const platform::PixelFormat* Find(uint32_t key) const;
    // The format for a texture file's format code and bit counts: a DXT code
    // the device has; else, for a DXT code, the uncompressed format of the
    // same bit counts; else the format under the code itself. Null for none.
    const platform::PixelFormat* FindForPicture(uint32_t formatCode, uint32_t redBits, uint32_t greenBits,
                                                uint32_t blueBits, uint32_t alphaBits) const;

    uint32_t GetLargestKey() const { return m_largestKey; }
    const std::vector<platform::PixelFormat>& GetFormats() const { return m_formats; }

private:
    std::vector<platform::PixelFormat> m_formats;
    std::unordered_map<uint32_t, size_t> m_table;
    uint32_t m_largestKey = 0;
};

// The index of the device to render with: the last one with the HAL device
// identifier (T&L HAL devices are passed over), or -1.
int32_t ChooseHalDevice(const std::vector<platform::d3d::DeviceInfo>& devices);

// The render-depth flag of a colour depth: 16, 24 and 32 bits have one, any
// other depth 0.
uint32_t RenderDepthFlag(uint32_t bits);

// The depth and stencil widths of a z-buffer format as the device reports them.
uint32_t ZBufferBitDepth(const platform::PixelFormat& format);
uint32_t StencilBitDepth(const platform::PixelFormat& format);

// The first z-buffer format that answers the request: its z-buffer depth when
// the request asks for a z-buffer (DDPF_ZBUFFER) and its stencil depth when it
// asks for stencil (DDPF_STENCILBUFFER); the format's own flags are not
// compared. A request with neither flag answers null.
const platform::PixelFormat* MatchZBufferFormat(const std::vector<platform::PixelFormat>& formats,
                                                uint32_t requestFlags, uint32_t zBits, uint32_t stencilBits);
