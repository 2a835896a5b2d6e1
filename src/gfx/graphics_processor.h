#pragma once
// The 2D graphics processor: the pixel kernels the graphics device and the
// models hand their bulk work to. Conversions of 0xAARRGGBB pixels into 16-bit
// surface formats, decoding of S3 compressed blocks, the layer operations of
// composed skins (paint, pack, halve), and the software triangle fill and
// smoothing of object shadows.
//
// Callers reach it through IGraphicsProcessor, obtained from the graphics
// library "2VuzoRIV.dll" (graphics_library.h); the operations are listed in
// the order of the library's table. Every operation works on the memory it is
// given and keeps inside the counts it is given; a count of 0 or less does
// nothing.
#include <cstddef>
#include <cstdint>

// Conversion indexes of PrepareConversion and ConvertPixels.
enum : int32_t {
    kConvert565 = 0,
    kConvert555 = 1,
    kConvert1555 = 2,
    kConvert4444 = 3,
};

// Decode indexes of DecodeBlocks: the block kind and the 16-bit format written.
enum : int32_t {
    kDecodeDxt1To565 = 0,
    kDecodeDxt1To555 = 1,
    kDecodeDxt1To1555 = 2,   // transparent texels of three-colour blocks get alpha 0
    kDecodeDxt2To4444 = 3,   // premultiplied colours are written as stored
    kDecodeDxt3To4444 = 4,
    kDecodeDxt4To4444 = 5,   // premultiplied colours are written as stored
    kDecodeDxt5To4444 = 6,
};

// One corner of a triangle handed to the triangle fill: its point in texels of
// the target, then its texture coordinate times 255 (0 .. 255 spans the
// texture once; values outside repeat it).
struct SRasterVertex {
    int32_t x = 0;
    int32_t y = 0;
    int32_t u = 0;
    int32_t v = 0;
};

// The triangle record: three corners, the texture whose alpha shapes the fill
// (16-bit 1-5-5-5 texels, width × height, rows without padding; null for a
// plain fill, which is what FillTriangle does in any case), and the 16-bit
// target with its pitch in bytes and size in texels.
struct SRasterTriangle {
    SRasterVertex corners[3];
    const uint16_t* texture = nullptr;
    int32_t textureWidth = 0;
    int32_t textureHeight = 0;
    uint16_t* target = nullptr;
    int32_t targetPitch = 0;
    int32_t targetWidth = 0;
    int32_t targetHeight = 0;
    uint16_t fill = 0;
};

class IGraphicsProcessor {
public:
    // Pictures and targets wider or taller than this are left alone.
    static constexpr int32_t kMaxPictureSide = 65536;

    virtual ~IGraphicsProcessor() = default;

    // Makes a conversion index ready for a 16-bit target with these channel
    // masks. Indexes 0 .. 3 are fixed layouts and need nothing; any other
    // index converts by the masks last prepared for it (channels keep their
    // top bits, as CPixelFormatInfo::Pack does).
    virtual void PrepareConversion(int32_t index, uint32_t alphaMask, uint32_t redMask, uint32_t greenMask,
                                   uint32_t blueMask) = 0;
    // Writes `count` 16-bit pixels converted from 0xAARRGGBB source pixels
    // (little-endian, any alignment). An index never prepared writes zeros.
    virtual void ConvertPixels(uint16_t* dst, const uint8_t* src, int32_t index, int32_t count) = 0;

    // Paints layer pixels over a canvas of 0xAARRGGBB pixels: each canvas
    // pixel becomes the layer pixel over it (colour blended by the layer's
    // alpha, alphas combined). flag 0: the layer is in the packed form that
    // PackPixels makes; flag 1: plain 0xAARRGGBB.
    virtual void PaintLayer(uint32_t* canvas, const uint8_t* layer, int32_t count, int32_t flag) = 0;
    // Turns canvas pixels into the packed form in place: colour channels
    // premultiplied by alpha, alpha kept.
    virtual void PackPixels(uint32_t* buffer, int32_t count) = 0;
    // Halves a square picture of (2 × newWidth)² pixels into newWidth², each
    // pixel the rounded mean of its 2 × 2 source pixels, channel by channel.
    virtual void HalvePicture(uint32_t* dst, const uint32_t* src, int32_t newWidth) = 0;

    // Fills the target texels whose centres the triangle covers with the
    // record's fill value. Texel (x, y) has its centre at (x, y); a texel on
    // an edge belongs to the triangle when the edge is a top or a left edge,
    // so triangles that share an edge fill each texel once. Either winding.
    virtual void FillTriangle(const SRasterTriangle& triangle) = 0;
    // The same, writing only where the texture texel at the interpolated
    // coordinate has its alpha bit set; without a texture a plain fill.
    virtual void FillTexturedTriangle(const SRasterTriangle& triangle) = 0;

    // Decodes the S3 compressed blocks of a width × height picture into
    // width × height 16-bit pixels, rows without padding. `size` is the number
    // of bytes of block data; pixels of blocks it does not hold become 0, as
    // do all pixels for an unknown index.
    virtual void DecodeBlocks(uint16_t* dst, const uint8_t* blocks, size_t size, int32_t index, int32_t width,
                              int32_t height) = 0;

    // The two smoothing passes of a shadow image of 16-bit 4-4-4-4 texels
    // (rows without padding): each channel of each texel becomes
    // (left + 2 × centre + right) / 4 along the rows, or the same along the
    // columns; the border texels count their own value for the missing one.
    virtual void SmoothRows(uint16_t* texels, int32_t width, int32_t height) = 0;
    virtual void SmoothColumns(uint16_t* texels, int32_t width, int32_t height) = 0;
};

// Our processor. Its only state is the conversions prepared for indexes
// outside 0 .. 3.
class CGraphicsProcessor final : public IGraphicsProcessor {
public:
    void PrepareConversion(int32_t index, uint32_t alphaMask, uint32_t redMask, uint32_t greenMask,
                           uint32_t blueMask) override;
    void ConvertPixels(uint16_t* dst, const uint8_t* src, int32_t index, int32_t count) override;
    void PaintLayer(uint32_t* canvas, const uint8_t* layer, int32_t count, int32_t flag) override;
    void PackPixels(uint32_t* buffer, int32_t count) override;
    void HalvePicture(uint32_t* dst, const uint32_t* src, int32_t newWidth) override;
    void FillTriangle(const SRasterTriangle& triangle) override;
    void FillTexturedTriangle(const SRasterTriangle& triangle) override;
    void DecodeBlocks(uint16_t* dst, const uint8_t* blocks, size_t size, int32_t index, int32_t width,
                      int32_t height) override;
    void SmoothRows(uint16_t* texels, int32_t width, int32_t height) override;
    void SmoothColumns(uint16_t* texels, int32_t width, int32_t height) override;

private:
    struct SChannel {
        uint32_t shift = 0;  // position of the lowest mask bit
        uint32_t drop = 8;   // 8 - bit count: low bits of the 8-bit channel that are lost
    };
    bool m_hasCustom = false;
    int32_t m_customIndex = 0;
    SChannel m_custom[4];  // alpha, red, green, blue
};
