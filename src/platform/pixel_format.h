#pragma once
// Pixel formats and a plain view of pixel memory, shared by the surfaces, the
// software rasteriser and text output.
#include <cstdint>

namespace platform {

struct PixelFormat {
    uint32_t bitCount = 0;  // 16 or 32 for colour; 16, 24 or 32 for depth
    uint32_t rMask = 0;
    uint32_t gMask = 0;
    uint32_t bMask = 0;
    uint32_t aMask = 0;
    uint32_t fourCC = 0;    // nonzero for compressed or YUV formats
    bool isDepth = false;
    uint32_t depthMask = 0;
    uint32_t stencilMask = 0;  // depth formats with stencil bits

    uint32_t BytesPerPixel() const { return (bitCount + 7) / 8; }
    bool operator==(const PixelFormat&) const = default;
};

namespace formats {
constexpr PixelFormat kRGB565{16, 0xF800, 0x07E0, 0x001F, 0, 0, false, 0};
constexpr PixelFormat kRGB555{16, 0x7C00, 0x03E0, 0x001F, 0, 0, false, 0};
constexpr PixelFormat kARGB1555{16, 0x7C00, 0x03E0, 0x001F, 0x8000, 0, false, 0};
constexpr PixelFormat kARGB4444{16, 0x0F00, 0x00F0, 0x000F, 0xF000, 0, false, 0};
constexpr PixelFormat kXRGB8888{32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0, 0, false, 0};
constexpr PixelFormat kARGB8888{32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, 0, false, 0};
constexpr PixelFormat kZ16{16, 0, 0, 0, 0, 0, true, 0xFFFF};
constexpr PixelFormat kZ24{32, 0, 0, 0, 0, 0, true, 0x00FFFFFF};
constexpr PixelFormat kZ32{32, 0, 0, 0, 0, 0, true, 0xFFFFFFFF};
constexpr PixelFormat kZ24S8{32, 0, 0, 0, 0, 0, true, 0x00FFFFFF, 0xFF000000};
} // namespace formats

// Packs a 0xAARRGGBB colour into the format (channels are truncated to the
// mask width) and unpacks a pixel back, replicating high bits into low ones.
uint32_t PackColor(const PixelFormat& fmt, uint32_t argb);
uint32_t UnpackColor(const PixelFormat& fmt, uint32_t pixel);

// One pixel of 1 to 4 bytes at p, little-endian.
uint32_t ReadPixel(const uint8_t* p, uint32_t bytesPerPixel);
void WritePixel(uint8_t* p, uint32_t bytesPerPixel, uint32_t pixel);

// A rectangle of pixels in memory. Does not own the memory.
struct SurfaceView {
    uint8_t* bits = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t pitch = 0;  // bytes from one row to the next
    PixelFormat format;

    uint8_t* Row(int32_t y) const { return bits + static_cast<intptr_t>(y) * pitch; }
    uint32_t GetPixel(int32_t x, int32_t y) const;
    void SetPixel(int32_t x, int32_t y, uint32_t pixel) const;
};

} // namespace platform
