#include "gfx/d3d_formats.h"

#include <bit>

#include "core/errors.h"
#include "platform/surface_types.h"

uint32_t TextureFormatKey(uint32_t redBits, uint32_t greenBits, uint32_t blueBits, uint32_t alphaBits) {
    if (redBits == 5 && greenBits == 6 && blueBits == 5 && alphaBits == 0) return kTextureFormat565;
    if (redBits == 5 && greenBits == 5 && blueBits == 5 && alphaBits == 0) return kTextureFormat555;
    if (redBits == 5 && greenBits == 5 && blueBits == 5 && alphaBits == 1) return kTextureFormat1555;
    if (redBits == 4 && greenBits == 4 && blueBits == 4 && alphaBits == 4) return kTextureFormat4444;
    if (redBits == 8 && greenBits == 8 && blueBits == 8 && alphaBits == 8) return kTextureFormat8888;
    return 0;
}

void CTextureFormatTable::Assign(const std::vector<platform::PixelFormat>& formats) {
    m_formats = formats;
    m_table.clear();
    m_largestKey = 0;
    for (size_t i = 0; i < m_formats.size(); ++i) {
        const platform::PixelFormat& format = m_formats[i];
        const uint32_t flags = platform::PixelFormatFlags(format);
        uint32_t key = 0;
        if (flags & platform::DDPF_FOURCC) {
            if (!IsDxtCode(format.fourCC)) {
                const char name[5] = {static_cast<char>(format.fourCC), static_cast<char>(format.fourCC >> 8),
                                      static_cast<char>(format.fourCC >> 16), static_cast<char>(format.fourCC >> 24),
                                      0};
                TraceWarning("Non-DXT FourCC format found: 0x%.8X = %s.\n", format.fourCC, name);
                continue;
            }
            key = format.fourCC;
        } else if (flags & platform::DDPF_RGB) {
            const uint32_t red = std::popcount(format.rMask);
            const uint32_t green = std::popcount(format.gMask);
            const uint32_t blue = std::popcount(format.bMask);
            const uint32_t alpha = std::popcount(format.aMask);
            // 5-6-5 is entered whatever its alpha says.
            key = red == 5 && green == 6 && blue == 5 ? kTextureFormat565 : TextureFormatKey(red, green, blue, alpha);
        }
        if (!key) continue;
        m_table[key] = i;
        if (key > m_largestKey) m_largestKey = key;
    }
}

const platform::PixelFormat* CTextureFormatTable::Find(uint32_t key) const {
    auto it = m_table.find(key);
    return it == m_table.end() ? nullptr : &m_formats[it->second];
}

const platform::PixelFormat* CTextureFormatTable::FindForPicture(uint32_t formatCode, uint32_t redBits,
                                                                 uint32_t greenBits, uint32_t blueBits,
                                                                 uint32_t alphaBits) const {
    if (!IsDxtCode(formatCode)) return Find(formatCode);
    if (const platform::PixelFormat* compressed = Find(formatCode)) return compressed;
    // A compressed picture the device cannot take falls back to the
    // uncompressed format of the same layout.
    const uint32_t key = TextureFormatKey(redBits, greenBits, blueBits, alphaBits);
    return key ? Find(key) : nullptr;
}

int32_t ChooseHalDevice(const std::vector<platform::d3d::DeviceInfo>& devices) {
    int32_t chosen = -1;
    for (size_t i = 0; i < devices.size(); ++i) {
        const platform::d3d::Guid& guid = devices[i].desc.deviceGuid;
        if (guid == platform::d3d::kTnLHalDeviceGuid) continue;
        if (guid == platform::d3d::kHalDeviceGuid) chosen = static_cast<int32_t>(i);
    }
    return chosen;
}

uint32_t RenderDepthFlag(uint32_t bits) {
    switch (bits) {
    case 16: return platform::d3d::DDBD_16;
    case 24: return platform::d3d::DDBD_24;
    case 32: return platform::d3d::DDBD_32;
    default: return 0;
    }
}

uint32_t ZBufferBitDepth(const platform::PixelFormat& format) { return format.isDepth ? format.bitCount : 0; }

uint32_t StencilBitDepth(const platform::PixelFormat& format) { return std::popcount(format.stencilMask); }

const platform::PixelFormat* MatchZBufferFormat(const std::vector<platform::PixelFormat>& formats,
                                                uint32_t requestFlags, uint32_t zBits, uint32_t stencilBits) {
    const bool wantZ = (requestFlags & platform::DDPF_ZBUFFER) != 0;
    const bool wantStencil = (requestFlags & platform::DDPF_STENCILBUFFER) != 0;
    if (!wantZ && !wantStencil) return nullptr;
    for (const platform::PixelFormat& format : formats) {
        if (wantZ && ZBufferBitDepth(format) != zBits) continue;
        if (wantStencil && StencilBitDepth(format) != stencilBits) continue;
        return &format;
    }
    return nullptr;
}
