// Pixel conversions and the layer operations of the graphics processor. The
// inner loops are written as plain element-wise loops over 32-bit words (the
// four channels as two 16-bit lanes where they are multiplied) so that the
// compiler turns them into vector code.
#include <algorithm>
#include <cstring>

#include "gfx/graphics_processor.h"
#include "gfx/pixel_format_info.h"

namespace {

// Copying the bytes allows any alignment, which a cast to a word pointer would not.
inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

template <class Convert>
void ConvertLoop(uint16_t* dst, const uint8_t* src, int32_t count, Convert convert) {
    for (int32_t i = 0; i < count; ++i) dst[i] = static_cast<uint16_t>(convert(Load32(src + 4 * static_cast<size_t>(i))));
}

// Selects two channels with eight free bits above each, so one 32-bit operation can work on both.
constexpr uint32_t kLanes = 0x00FF00FF;

// x × f / 255, rounded, for two 8-bit lanes of x (0x00XX00XX) and f in 0 .. 255.
inline uint32_t ScaleLanes(uint32_t lanes, uint32_t f) {
    // Adding t's own high byte before the shift turns division by 256 into rounded division by
    // 255. For x = 200 and f = 128: 25600 + 128 = 25728, plus 100 is 25828, and shifted by 8 gives
    // 100. A lane peaks at 65407, so nothing carries into its neighbour.
    const uint32_t t = lanes * f + 0x00800080;
    return ((t + ((t >> 8) & kLanes)) >> 8) & kLanes;
}

// Two lanes of up to 9 bits each clamped to 255.
inline uint32_t SaturateLanes(uint32_t lanes) {
    // A lane with bit 8 set yields 0x100 - 1 = 0xFF, which fills its low byte. So 0x12C becomes
    // 0xFF, while lanes up to 255 pass unchanged.
    const uint32_t over = lanes & 0x01000100;
    return (lanes | (over - (over >> 8))) & kLanes;
}

inline uint32_t Premultiply(uint32_t p) {
    const uint32_t a = p >> 24;
    // Green is scaled alone so that alpha, its lane partner, stays as it was: 0x80FF4020 becomes
    // 0x80802010.
    return (p & 0xFF000000) | ScaleLanes(p & kLanes, a) | (ScaleLanes((p >> 8) & 0xFF, a) << 8);
}

// A premultiplied pixel over a plain one: every channel (alpha included)
// becomes layer + canvas × (255 − layer alpha) / 255.
inline uint32_t Over(uint32_t layer, uint32_t canvas) {
    // An opaque layer pixel gives 0 and replaces the canvas; an all-zero one gives 255 and leaves
    // it. The sums below reach at most 510, the nine bits that SaturateLanes can take.
    const uint32_t keep = 255 - (layer >> 24);
    const uint32_t rb = SaturateLanes((layer & kLanes) + ScaleLanes(canvas & kLanes, keep));
    const uint32_t ag = SaturateLanes(((layer >> 8) & kLanes) + ScaleLanes((canvas >> 8) & kLanes, keep));
    return rb | (ag << 8);
}

} // namespace

void CGraphicsProcessor::PrepareConversion(int32_t index, uint32_t alphaMask, uint32_t redMask, uint32_t greenMask,
                                           uint32_t blueMask) {
    if (index >= kConvert565 && index <= kConvert4444) return;
    CPixelFormatInfo info;
    // Only one layout is remembered, so preparing a second index makes the first one write zeros.
    m_hasCustom = info.AnalyseMasks(alphaMask, redMask, greenMask, blueMask) != 0;
    m_customIndex = index;
    const CPixelFormatInfo::SChannel* channels[4] = {&info.alpha, &info.red, &info.green, &info.blue};
    for (int i = 0; i < 4; ++i) {
        m_custom[i].shift = channels[i]->shift;
        // A 5-bit channel drops 3 bits, taking 255 to 31. An absent channel drops all 8 and so
        // adds nothing to the pixel.
        m_custom[i].drop = 8 - channels[i]->bitCount;
    }
}

void CGraphicsProcessor::ConvertPixels(uint16_t* dst, const uint8_t* src, int32_t index, int32_t count) {
    if (!dst || !src || count <= 0) return;
    switch (index) {
    case kConvert565:
        // Each shift brings a channel's top bits straight to their place and the mask cuts off the
        // rest: 0xFFFF8040 becomes 0xFC08.
        ConvertLoop(dst, src, count, [](uint32_t p) { return ((p >> 8) & 0xF800) | ((p >> 5) & 0x07E0) | ((p >> 3) & 0x1F); });
        return;
    case kConvert555:
        ConvertLoop(dst, src, count, [](uint32_t p) { return ((p >> 9) & 0x7C00) | ((p >> 6) & 0x03E0) | ((p >> 3) & 0x1F); });
        return;
    case kConvert1555:
        ConvertLoop(dst, src, count, [](uint32_t p) {
            // Only the top alpha bit survives, so alpha 128 and above counts as opaque.
            return ((p >> 16) & 0x8000) | ((p >> 9) & 0x7C00) | ((p >> 6) & 0x03E0) | ((p >> 3) & 0x1F);
        });
        return;
    case kConvert4444:
        ConvertLoop(dst, src, count, [](uint32_t p) {
            return ((p >> 16) & 0xF000) | ((p >> 12) & 0x0F00) | ((p >> 8) & 0x00F0) | ((p >> 4) & 0x000F);
        });
        return;
    default:
        break;
    }
    if (!m_hasCustom || index != m_customIndex) {
        // Still writes all `count` pixels, so the target row does not keep old contents.
        std::fill_n(dst, count, uint16_t{0});
        return;
    }
    const SChannel a = m_custom[0], r = m_custom[1], g = m_custom[2], b = m_custom[3];
    ConvertLoop(dst, src, count, [a, r, g, b](uint32_t p) {
        return (((p >> 24) >> a.drop) << a.shift) | ((((p >> 16) & 0xFF) >> r.drop) << r.shift) |
               ((((p >> 8) & 0xFF) >> g.drop) << g.shift) | (((p & 0xFF) >> b.drop) << b.shift);
    });
}

void CGraphicsProcessor::PaintLayer(uint32_t* canvas, const uint8_t* layer, int32_t count, int32_t flag) {
    if (!canvas || !layer || count <= 0) return;
    if (flag == 0) {
        for (int32_t i = 0; i < count; ++i) canvas[i] = Over(Load32(layer + 4 * static_cast<size_t>(i)), canvas[i]);
    } else {
        // Plain pixels are premultiplied first because Over adds the layer's colour unscaled.
        for (int32_t i = 0; i < count; ++i)
            canvas[i] = Over(Premultiply(Load32(layer + 4 * static_cast<size_t>(i))), canvas[i]);
    }
}

void CGraphicsProcessor::PackPixels(uint32_t* buffer, int32_t count) {
    if (!buffer || count <= 0) return;
    // Must run once per buffer: at alpha 128 a channel of 255 becomes 128, and a second pass would
    // make it 64.
    for (int32_t i = 0; i < count; ++i) buffer[i] = Premultiply(buffer[i]);
}

void CGraphicsProcessor::HalvePicture(uint32_t* dst, const uint32_t* src, int32_t newWidth) {
    if (!dst || !src || newWidth <= 0 || newWidth > kMaxPictureSide / 2) return;
    const size_t w = static_cast<size_t>(newWidth);
    for (size_t y = 0; y < w; ++y) {
        // Source rows are 2w pixels long and two of them go into each output row, hence 4 x w x y.
        // With w = 4, output row 1 starts at source pixel 16.
        const uint32_t* r0 = src + 4 * w * y;
        const uint32_t* r1 = r0 + 2 * w;
        uint32_t* out = dst + w * y;
        for (size_t x = 0; x < w; ++x) {
            const uint32_t p0 = r0[2 * x], p1 = r0[2 * x + 1], p2 = r1[2 * x], p3 = r1[2 * x + 1];
            // Four lanes of 255 plus 2 make 1022, which stays inside its 16 bits. The 2 rounds the
            // division by 4: 1, 2, 2, 2 sum to 7, and 9 >> 2 gives 2.
            const uint32_t rb = (p0 & kLanes) + (p1 & kLanes) + (p2 & kLanes) + (p3 & kLanes) + 0x00020002;
            const uint32_t ag = ((p0 >> 8) & kLanes) + ((p1 >> 8) & kLanes) + ((p2 >> 8) & kLanes) +
                                ((p3 >> 8) & kLanes) + 0x00020002;
            out[x] = ((rb >> 2) & kLanes) | (((ag >> 2) & kLanes) << 8);
        }
    }
}
