#include "platform/d3d/raster.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

namespace platform::d3d {
namespace raster_detail {

// Pixels handled per step of the pixel pipeline; also the length over which
// perspective-correct attributes are interpolated linearly.
constexpr int kChunk = 16;
// 1 / n for the lengths of a chunk.
constexpr std::array<float, kChunk + 1> kInverse = [] {
    std::array<float, kChunk + 1> t{};
    for (int n = 1; n <= kChunk; ++n) t[static_cast<size_t>(n)] = 1.0f / static_cast<float>(n);
    return t;
}();
// Textures larger than this on a side are sampled as a missing texture.
constexpr int32_t kMaxTextureSide = 16384;
constexpr int kMaxLevels = 16;
// Screen coordinates beyond this many pixels from the origin are not drawn.
constexpr float kCoordLimit = 1000000.0f;

enum class TexFmt : uint8_t { R565, X555, A1555, A4444, A8888, X8888, Other, Count };
enum class TgtFmt : uint8_t { R565, X555, C8888, Other };
enum class ZKind : uint8_t { Off, Z16, Z32 };
enum class BlendKind : uint8_t { Off, SrcAlpha, Generic };
// The texture of the fused loop: 5-6-5, one with alpha (4-4-4-4, 1-5-5-5,
// 8-8-8-8), or none (opaque white).
enum class FusedTex : uint8_t { R565, A4444, A1555, A8888, White };

struct TexLevel {
    const uint8_t* bits;
    int32_t w, h, pitch;
};

using SampleFn = void (*)(const TexLevel&, const PixelFormat&, uint32_t u, int32_t du, uint32_t v, int32_t dv,
                          int n, uint32_t* out);

struct StageSetup {
    uint32_t colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2;
    bool textured;
    PixelFormat format;
    std::array<TexLevel, kMaxLevels> levels;
    int levelCount;
    bool magLinear, minLinear, mip;
    bool needLod;
    SampleFn sample[2];  // point, bilinear
};

struct ChunkValues {
    int64_t z, dz;
    int32_t c[8], dc[8];  // diffuse a r g b, specular r g b, fog; 8.16 fixed
    bool diffConst, specConst;
    uint32_t diffPacked, specPacked;
    uint32_t u[2], v[2];
    int32_t du[2], dv[2];
    int level[2];
    int linear[2];
};

struct Setup;
using ZTestFn = int (*)(const Setup&, int x, int y, int n, int64_t z, int64_t dz, uint32_t* zv, uint8_t* mask);
using ZWriteFn = void (*)(const Setup&, int x, int y, int n, const uint32_t* zv, const uint8_t* mask);
using WriteFn = void (*)(const Setup&, int x, int y, int n, const uint32_t* src, const uint8_t* mask);
// The whole pipeline of a chunk in one loop, for the common state combination.
using FusedFn = void (*)(Setup&, const ChunkValues&, int x, int y, int n);

struct Setup {
    uint8_t* cbits = nullptr;
    int32_t cpitch = 0;
    PixelFormat cformat;
    uint8_t* zbits = nullptr;
    int32_t zpitch = 0;
    // Widths of the target and the z-buffer: the fused loop reads and writes
    // back a whole chunk where it fits.
    int cRowPixels = 0, zRowPixels = 0;
    uint32_t zmask = 0;
    double zscale = 0;  // depth 1.0 in 48.16 fixed z-buffer units
    uint32_t zfunc = CMP_LESSEQUAL;
    bool zwrite = false;
    double zbias = 0;
    int clipX0 = 0, clipY0 = 0, clipX1 = 0, clipY1 = 0;
    bool flat = false, perspective = true;
    uint32_t cull = CULL_CCW;
    int stageCount = 0;
    StageSetup st[2]{};
    bool specular = false, fog = false, needSpec = false;
    uint32_t fogColor = 0;
    bool alphaTest = false;
    uint32_t alphaFunc = CMP_ALWAYS, alphaRef = 0;
    uint32_t srcBlend = BLEND_ONE, dstBlend = BLEND_ZERO;
    ZTestFn ztest = nullptr;
    ZWriteFn zwriteFn = nullptr;
    WriteFn write = nullptr;
    // Set when the draw's states fit the fused loop: point and bilinear.
    FusedFn fused[2] = {nullptr, nullptr};
    // With source-alpha blending, the loops without it, for triangles whose
    // alpha is 255 throughout: blending an opaque source gives the source.
    FusedFn fusedOpaque[2] = {nullptr, nullptr};
    uint32_t fusedAlphaOr = 0;  // 255 when the stage's alpha is the texture's (opaque) alpha
    uint64_t covered = 0;
    uint64_t rectangles = 0;
    bool ready = false;
};

// ---------------------------------------------------------------- helpers

inline uint32_t Mul8(uint32_t a, uint32_t b) {
    uint32_t t = a * b + 128;
    return (t + (t >> 8)) >> 8;  // a * b / 255, rounded
}

inline uint32_t Ch(uint32_t c, int shift) { return (c >> shift) & 0xFF; }

inline uint32_t Pack(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return (a << 24) | (r << 16) | (g << 8) | b; }

inline uint32_t AddSat(uint32_t x, uint32_t y) {
    uint32_t rb = (x & 0x00FF00FF) + (y & 0x00FF00FF);
    uint32_t ag = ((x >> 8) & 0x00FF00FF) + ((y >> 8) & 0x00FF00FF);
    rb = (rb | (((rb >> 8) & 0x00010001) * 0xFF)) & 0x00FF00FF;
    ag = (ag | (((ag >> 8) & 0x00010001) * 0xFF)) & 0x00FF00FF;
    return rb | (ag << 8);
}

inline uint32_t ModulatePacked(uint32_t x, uint32_t y) {
    return Pack(Mul8(Ch(x, 24), Ch(y, 24)), Mul8(Ch(x, 16), Ch(y, 16)), Mul8(Ch(x, 8), Ch(y, 8)),
                Mul8(Ch(x, 0), Ch(y, 0)));
}

inline uint32_t Replicate(uint32_t a) { return a * 0x01010101u; }

inline uint32_t Expand565(uint32_t p) {
    uint32_t r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
    return Pack(255, (r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2));
}
inline uint32_t Expand555(uint32_t p, uint32_t a) {
    uint32_t r = (p >> 10) & 31, g = (p >> 5) & 31, b = p & 31;
    return Pack(a, (r << 3) | (r >> 2), (g << 3) | (g >> 2), (b << 3) | (b >> 2));
}
inline uint32_t Expand4444(uint32_t p) {
    return Pack(((p >> 12) & 15) * 17, ((p >> 8) & 15) * 17, ((p >> 4) & 15) * 17, (p & 15) * 17);
}
inline uint32_t To565(uint32_t c) { return ((c >> 8) & 0xF800) | ((c >> 5) & 0x07E0) | ((c >> 3) & 0x001F); }
inline uint32_t To555(uint32_t c) { return ((c >> 9) & 0x7C00) | ((c >> 6) & 0x03E0) | ((c >> 3) & 0x001F); }

inline uint32_t Load16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void Store16(uint8_t* p, uint32_t v) {
    auto s = static_cast<uint16_t>(v);
    std::memcpy(p, &s, 2);
}
inline void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

inline uint32_t LoadAny(const uint8_t* p, uint32_t bytes) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < bytes; ++i) v |= uint32_t{p[i]} << (8 * i);
    return v;
}
inline void StoreAny(uint8_t* p, uint32_t bytes, uint32_t v) {
    for (uint32_t i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline bool Compare(uint32_t func, uint32_t a, uint32_t b) {
    switch (func) {
    case CMP_NEVER: return false;
    case CMP_LESS: return a < b;
    case CMP_EQUAL: return a == b;
    case CMP_LESSEQUAL: return a <= b;
    case CMP_GREATER: return a > b;
    case CMP_NOTEQUAL: return a != b;
    case CMP_GREATEREQUAL: return a >= b;
    default: return true;
    }
}

// Clamps that also turn NaN into the low end.
inline float Clamp255(float v) { return v > 0.0f ? (v < 255.0f ? v : 255.0f) : 0.0f; }
inline double Clamp01(double v) { return v > 0.0 ? (v < 1.0 ? v : 1.0) : 0.0; }

inline int64_t FloorDiv(int64_t a, int64_t b) {  // b > 0
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// A float in texture-coordinate units to 16.16 fixed point, wrapped modulo
// 65536 whole units (wrap addressing only looks at the fraction).
inline uint32_t ToFixedWrap(double v) {
    double d = v * 65536.0;
    if (!(d > -1e15 && d < 1e15)) return 0;
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(d)));
}
inline int32_t ToFixedStep(double v) {
    double d = v * 65536.0;
    if (!(d > -1e9 && d < 1e9)) return 0;
    return static_cast<int32_t>(d);
}

// ---------------------------------------------------------------- texture sampling

template <TexFmt F>
inline uint32_t Fetch(const TexLevel& l, const PixelFormat& pf, int32_t x, int32_t y) {
    const uint8_t* row = l.bits + static_cast<intptr_t>(y) * l.pitch;
    if constexpr (F == TexFmt::A8888) {
        return Load32(row + x * 4);
    } else if constexpr (F == TexFmt::X8888) {
        return Load32(row + x * 4) | 0xFF000000u;
    } else if constexpr (F == TexFmt::R565) {
        return Expand565(Load16(row + x * 2));
    } else if constexpr (F == TexFmt::X555) {
        return Expand555(Load16(row + x * 2), 255);
    } else if constexpr (F == TexFmt::A1555) {
        uint32_t p = Load16(row + x * 2);
        return Expand555(p, (p & 0x8000) ? 255 : 0);
    } else if constexpr (F == TexFmt::A4444) {
        return Expand4444(Load16(row + x * 2));
    } else {
        uint32_t bytes = pf.BytesPerPixel();
        return UnpackColor(pf, LoadAny(row + static_cast<intptr_t>(x) * bytes, bytes));
    }
}

// Lerp of two colours with weight w in 0..256 towards b.
inline uint32_t Lerp(uint32_t a, uint32_t b, uint32_t w) {
    uint32_t iw = 256 - w;
    uint32_t rb = ((a & 0x00FF00FF) * iw + (b & 0x00FF00FF) * w) >> 8;
    uint32_t ag = (((a >> 8) & 0x00FF00FF) * iw + ((b >> 8) & 0x00FF00FF) * w) >> 8;
    return (rb & 0x00FF00FF) | ((ag & 0x00FF00FF) << 8);
}

// 5-6-5 texels spread to 0x07E0F81F (green above red and blue) leave five
// spare bits above each channel, so a whole texel is weighted with one
// multiply (weights 0..32).
inline uint32_t Spread565(uint32_t p) { return (p | (p << 16)) & 0x07E0F81Fu; }
inline uint32_t LerpSpread(uint32_t a, uint32_t b, uint32_t w) { return ((a * (32 - w) + b * w) >> 5) & 0x07E0F81Fu; }

template <TexFmt F, bool Linear>
void Sample(const TexLevel& l, const PixelFormat& pf, uint32_t u, int32_t du, uint32_t v, int32_t dv, int n,
            uint32_t* out) {
    const auto w = static_cast<uint32_t>(l.w), h = static_cast<uint32_t>(l.h);
    const auto udu = static_cast<uint32_t>(du), vdv = static_cast<uint32_t>(dv);
    for (int i = 0; i < n; ++i) {
        if constexpr (!Linear) {
            auto x = static_cast<int32_t>(((u & 0xFFFF) * w) >> 16);
            auto y = static_cast<int32_t>(((v & 0xFFFF) * h) >> 16);
            out[i] = Fetch<F>(l, pf, x, y);
        } else if constexpr (F == TexFmt::R565) {
            auto tx = static_cast<int32_t>((u & 0xFFFF) * w) - 0x8000;
            auto ty = static_cast<int32_t>((v & 0xFFFF) * h) - 0x8000;
            if (tx < 0) tx += static_cast<int32_t>(w << 16);
            if (ty < 0) ty += static_cast<int32_t>(h << 16);
            int32_t x0 = tx >> 16, y0 = ty >> 16;
            int32_t x1 = x0 + 1 == l.w ? 0 : x0 + 1;
            int32_t y1 = y0 + 1 == l.h ? 0 : y0 + 1;
            const uint8_t* r0 = l.bits + static_cast<intptr_t>(y0) * l.pitch;
            const uint8_t* r1 = l.bits + static_cast<intptr_t>(y1) * l.pitch;
            uint32_t fx = (static_cast<uint32_t>(tx) >> 11) & 31, fy = (static_cast<uint32_t>(ty) >> 11) & 31;
            uint32_t top = LerpSpread(Spread565(Load16(r0 + x0 * 2)), Spread565(Load16(r0 + x1 * 2)), fx);
            uint32_t bottom = LerpSpread(Spread565(Load16(r1 + x0 * 2)), Spread565(Load16(r1 + x1 * 2)), fx);
            uint32_t m = LerpSpread(top, bottom, fy);
            out[i] = Expand565((m | (m >> 16)) & 0xFFFF);
        } else {
            // Texel centres sit at half texels; neighbours wrap.
            auto tx = static_cast<int32_t>((u & 0xFFFF) * w) - 0x8000;
            auto ty = static_cast<int32_t>((v & 0xFFFF) * h) - 0x8000;
            if (tx < 0) tx += static_cast<int32_t>(w << 16);
            if (ty < 0) ty += static_cast<int32_t>(h << 16);
            int32_t x0 = tx >> 16, y0 = ty >> 16;
            int32_t x1 = x0 + 1 == l.w ? 0 : x0 + 1;
            int32_t y1 = y0 + 1 == l.h ? 0 : y0 + 1;
            uint32_t fx = ((static_cast<uint32_t>(tx) >> 8) & 0xFF) + 1;
            uint32_t fy = ((static_cast<uint32_t>(ty) >> 8) & 0xFF) + 1;
            if (fx == 1) fx = 0;
            if (fy == 1) fy = 0;
            uint32_t top = Lerp(Fetch<F>(l, pf, x0, y0), Fetch<F>(l, pf, x1, y0), fx);
            uint32_t bottom = Lerp(Fetch<F>(l, pf, x0, y1), Fetch<F>(l, pf, x1, y1), fx);
            out[i] = Lerp(top, bottom, fy);
        }
        u += udu;
        v += vdv;
    }
}

template <TexFmt F>
void PickSamplers(SampleFn* fns) {
    fns[0] = &Sample<F, false>;
    fns[1] = &Sample<F, true>;
}

TexFmt ClassifyTexture(const PixelFormat& f) {
    if (f.isDepth || f.fourCC) return TexFmt::Other;
    if (f.bitCount == 16 && f.rMask == 0xF800 && f.gMask == 0x07E0 && f.bMask == 0x001F) return TexFmt::R565;
    if (f.bitCount == 16 && f.rMask == 0x7C00 && f.gMask == 0x03E0 && f.bMask == 0x001F)
        return f.aMask == 0x8000 ? TexFmt::A1555 : f.aMask == 0 ? TexFmt::X555 : TexFmt::Other;
    if (f.bitCount == 16 && f.aMask == 0xF000 && f.rMask == 0x0F00 && f.gMask == 0x00F0 && f.bMask == 0x000F)
        return TexFmt::A4444;
    if (f.bitCount == 32 && f.rMask == 0xFF0000 && f.gMask == 0xFF00 && f.bMask == 0xFF)
        return f.aMask == 0xFF000000 ? TexFmt::A8888 : f.aMask == 0 ? TexFmt::X8888 : TexFmt::Other;
    return TexFmt::Other;
}

// ---------------------------------------------------------------- depth

template <ZKind K, bool LessEqual>
int ZTest(const Setup& s, int x, int y, int n, int64_t z, int64_t dz, uint32_t* zv, uint8_t* mask) {
    if constexpr (K == ZKind::Off) {
        std::memset(mask, 1, static_cast<size_t>(n));
        return n;
    } else {
        // The caller keeps z within 0 .. the depth mask (in 48.16 fixed point).
        const uint8_t* row = s.zbits + static_cast<intptr_t>(y) * s.zpitch;
        int live = 0;
        for (int i = 0; i < n; ++i) {
            auto zq = static_cast<uint32_t>(z >> 16);
            zv[i] = zq;
            uint32_t stored =
                K == ZKind::Z16 ? Load16(row + (x + i) * 2) : (Load32(row + (x + i) * 4) & s.zmask);
            bool pass = LessEqual ? zq <= stored : Compare(s.zfunc, zq, stored);
            mask[i] = pass;
            live += pass;
            z += dz;
        }
        return live;
    }
}

template <ZKind K>
void ZWrite(const Setup& s, int x, int y, int n, const uint32_t* zv, const uint8_t* mask) {
    uint8_t* row = s.zbits + static_cast<intptr_t>(y) * s.zpitch;
    for (int i = 0; i < n; ++i) {
        if (!mask[i]) continue;
        if constexpr (K == ZKind::Z16) {
            Store16(row + (x + i) * 2, zv[i]);
        } else {
            uint8_t* p = row + (x + i) * 4;
            Store32(p, (Load32(p) & ~s.zmask) | zv[i]);
        }
    }
}

// ---------------------------------------------------------------- blend and write

inline uint32_t BlendFactor(uint32_t f, uint32_t src, uint32_t dst) {
    switch (f) {
    case BLEND_ZERO: return 0;
    case BLEND_SRCCOLOR: return src;
    case BLEND_SRCALPHA: return Replicate(src >> 24);
    case BLEND_INVSRCALPHA: return Replicate(255 - (src >> 24));
    case BLEND_DESTCOLOR: return dst;
    default: return 0xFFFFFFFF;  // ONE, and the factors this device does not offer
    }
}

template <TgtFmt T>
inline uint32_t LoadTarget(const Setup& s, const uint8_t* p) {
    if constexpr (T == TgtFmt::R565) return Expand565(Load16(p));
    else if constexpr (T == TgtFmt::X555) return Expand555(Load16(p), 255);
    else if constexpr (T == TgtFmt::C8888) return Load32(p);
    else return UnpackColor(s.cformat, LoadAny(p, s.cformat.BytesPerPixel()));
}

template <TgtFmt T>
inline void StoreTarget(const Setup& s, uint8_t* p, uint32_t c) {
    if constexpr (T == TgtFmt::R565) Store16(p, To565(c));
    else if constexpr (T == TgtFmt::X555) Store16(p, To555(c));
    else if constexpr (T == TgtFmt::C8888) Store32(p, c);
    else StoreAny(p, s.cformat.BytesPerPixel(), PackColor(s.cformat, c));
}

template <TgtFmt T>
constexpr int TargetBytes() {
    return T == TgtFmt::C8888 ? 4 : 2;
}

template <TgtFmt T, BlendKind B>
void Write(const Setup& s, int x, int y, int n, const uint32_t* src, const uint8_t* mask) {
    const intptr_t bpp = T == TgtFmt::Other ? s.cformat.BytesPerPixel() : TargetBytes<T>();
    uint8_t* p = s.cbits + static_cast<intptr_t>(y) * s.cpitch + x * bpp;
    for (int i = 0; i < n; ++i, p += bpp) {
        if (!mask[i]) continue;
        uint32_t c = src[i];
        if constexpr (B == BlendKind::SrcAlpha) {
            uint32_t d = LoadTarget<T>(s, p);
            uint32_t a = c >> 24, ia = 255 - a;
            auto mix = [&](int sh) { return std::min<uint32_t>(255, Mul8(Ch(c, sh), a) + Mul8(Ch(d, sh), ia)); };
            // Targets without alpha bits store no alpha, so none is blended.
            constexpr bool kHasAlpha = T == TgtFmt::C8888 || T == TgtFmt::Other;
            c = Pack(kHasAlpha ? mix(24) : 255, mix(16), mix(8), mix(0));
        } else if constexpr (B == BlendKind::Generic) {
            uint32_t d = LoadTarget<T>(s, p);
            c = AddSat(ModulatePacked(c, BlendFactor(s.srcBlend, c, d)),
                       ModulatePacked(d, BlendFactor(s.dstBlend, c, d)));
        }
        StoreTarget<T>(s, p, c);
    }
}

template <TgtFmt T>
WriteFn PickWrite(BlendKind b) {
    switch (b) {
    case BlendKind::SrcAlpha: return &Write<T, BlendKind::SrcAlpha>;
    case BlendKind::Generic: return &Write<T, BlendKind::Generic>;
    default: return &Write<T, BlendKind::Off>;
    }
}

// ---------------------------------------------------------------- texture combiner

bool SupportedOp(uint32_t op) {
    switch (op) {
    case TOP_SELECTARG1:
    case TOP_MODULATE:
    case TOP_MODULATE2X:
    case TOP_ADD:
    case TOP_BLENDTEXTUREALPHA: return true;
    default: return false;
    }
}

template <uint32_t Op>
inline uint32_t OpScalar(uint32_t a, uint32_t b, uint32_t ta) {
    if constexpr (Op == TOP_SELECTARG1) return a;
    else if constexpr (Op == TOP_MODULATE) return Mul8(a, b);
    else if constexpr (Op == TOP_MODULATE2X) return std::min<uint32_t>(255, 2 * Mul8(a, b));
    else if constexpr (Op == TOP_ADD) return std::min<uint32_t>(255, a + b);
    else return std::min<uint32_t>(255, Mul8(a, ta) + Mul8(b, 255 - ta));  // BLENDTEXTUREALPHA
}

template <uint32_t Op>
void ColorLoop(const uint32_t* a1, const uint32_t* a2, const uint32_t* tex, uint32_t* out, int n) {
    for (int i = 0; i < n; ++i) {
        uint32_t x = a1[i], y = a2[i], ta = tex[i] >> 24;
        out[i] = Pack(0, OpScalar<Op>(Ch(x, 16), Ch(y, 16), ta), OpScalar<Op>(Ch(x, 8), Ch(y, 8), ta),
                      OpScalar<Op>(Ch(x, 0), Ch(y, 0), ta));
    }
}

template <uint32_t Op>
void AlphaLoop(const uint32_t* a1, const uint32_t* a2, const uint32_t* tex, uint32_t* out, int n) {
    for (int i = 0; i < n; ++i)
        out[i] = (out[i] & 0x00FFFFFF) | (OpScalar<Op>(a1[i] >> 24, a2[i] >> 24, tex[i] >> 24) << 24);
}

void RunColorOp(uint32_t op, const uint32_t* a1, const uint32_t* a2, const uint32_t* tex, uint32_t* out, int n) {
    switch (op) {
    case TOP_SELECTARG1: ColorLoop<TOP_SELECTARG1>(a1, a2, tex, out, n); break;
    case TOP_MODULATE: ColorLoop<TOP_MODULATE>(a1, a2, tex, out, n); break;
    case TOP_MODULATE2X: ColorLoop<TOP_MODULATE2X>(a1, a2, tex, out, n); break;
    case TOP_ADD: ColorLoop<TOP_ADD>(a1, a2, tex, out, n); break;
    default: ColorLoop<TOP_BLENDTEXTUREALPHA>(a1, a2, tex, out, n); break;
    }
}

void RunAlphaOp(uint32_t op, const uint32_t* a1, const uint32_t* a2, const uint32_t* tex, const uint32_t* current,
                uint32_t* out, int n) {
    switch (op) {
    case TOP_SELECTARG1: AlphaLoop<TOP_SELECTARG1>(a1, a2, tex, out, n); break;
    case TOP_MODULATE: AlphaLoop<TOP_MODULATE>(a1, a2, tex, out, n); break;
    case TOP_MODULATE2X: AlphaLoop<TOP_MODULATE2X>(a1, a2, tex, out, n); break;
    case TOP_ADD: AlphaLoop<TOP_ADD>(a1, a2, tex, out, n); break;
    case TOP_BLENDTEXTUREALPHA: AlphaLoop<TOP_BLENDTEXTUREALPHA>(a1, a2, tex, out, n); break;
    default:  // a disabled alpha operation passes the current alpha on
        for (int i = 0; i < n; ++i) out[i] = (out[i] & 0x00FFFFFF) | (current[i] & 0xFF000000);
        break;
    }
}

// ---------------------------------------------------------------- the pixel pipeline

void InterpolatePacked(const int32_t* c, const int32_t* dc, int n, uint32_t* out) {
    int32_t a = c[0], r = c[1], g = c[2], b = c[3];
    for (int i = 0; i < n; ++i) {
        out[i] = Pack(static_cast<uint32_t>(a >> 16), static_cast<uint32_t>(r >> 16), static_cast<uint32_t>(g >> 16),
                      static_cast<uint32_t>(b >> 16));
        a += dc[0];
        r += dc[1];
        g += dc[2];
        b += dc[3];
    }
}

// 8-bit product a * b / 255 rounded (as Mul8) in 16-bit lanes: a and b are at
// most 255, so every step fits, the sum t + (t >> 8) too (at most 65407).
// Saying so keeps the vectorised loops in 16-bit lanes instead of widening
// each product to 32 bits and narrowing it back.
inline uint16_t Mul8x16(uint16_t a, uint16_t b) {
    auto t = static_cast<uint16_t>(a * b + 128);
    return static_cast<uint16_t>(static_cast<uint16_t>(t + (t >> 8)) >> 8);
}

// Lerp of 5- or 6-bit channels with weights 0..32, as LerpSpread does it for
// each field of a spread texel.
inline uint16_t Lerp5(uint16_t a, uint16_t b, uint16_t w) {
    const auto wa = static_cast<uint16_t>(a * static_cast<uint16_t>(32 - w)), wb = static_cast<uint16_t>(b * w);
    return static_cast<uint16_t>(static_cast<uint16_t>(wa + wb) >> 5);
}

// Copies an even number of bytes below 64 in fixed-size pieces, which the
// compiler inlines; a loop or a copy of variable size would call memcpy.
inline void CopyShort(void* to, const void* from, unsigned bytes) {
    auto* d = static_cast<uint8_t*>(to);
    const auto* s = static_cast<const uint8_t*>(from);
    unsigned at = 0;
    auto piece = [&](unsigned size) {
        if (bytes & size) {
            std::memcpy(d + at, s + at, size);
            at += size;
        }
    };
    piece(32);
    piece(16);
    piece(8);
    piece(4);
    piece(2);
}

// A chunk's 16 lanes of 16 bits as one vector (a GCC and Clang extension),
// so that a whole row piece moves in one load or store: copied through
// memcpy, it would go in halves and be read back as a whole, a stall.
using Lanes = uint16_t __attribute__((vector_size(32), may_alias));
using RowLanes = uint16_t __attribute__((vector_size(32), aligned(1), may_alias));
static_assert(sizeof(Lanes) == kChunk * 2);
inline void LoadLanes(uint16_t* lanes, const uint8_t* row) {
    *reinterpret_cast<Lanes*>(lanes) = *reinterpret_cast<const RowLanes*>(row);
}
inline void StoreLanes(uint8_t* row, const uint16_t* lanes) {
    *reinterpret_cast<RowLanes*>(row) = *reinterpret_cast<const Lanes*>(lanes);
}
inline void ClearLanes(uint16_t* lanes) { *reinterpret_cast<Lanes*>(lanes) = Lanes{}; }
// The same for a chunk of 32-bit pixels.
using Pixels = uint32_t __attribute__((vector_size(64), may_alias));
using RowPixels = uint32_t __attribute__((vector_size(64), aligned(1), may_alias));
static_assert(sizeof(Pixels) == kChunk * 4);
inline void LoadPixels(uint32_t* pixels, const uint8_t* row) {
    *reinterpret_cast<Pixels*>(pixels) = *reinterpret_cast<const RowPixels*>(row);
}
inline void StorePixels(uint8_t* row, const uint32_t* pixels) {
    *reinterpret_cast<RowPixels*>(row) = *reinterpret_cast<const Pixels*>(pixels);
}
inline void ClearPixels(uint32_t* pixels) { *reinterpret_cast<Pixels*>(pixels) = Pixels{}; }
// The 16-bit texels at the given byte offsets, built up in a register: put
// into memory one by one, they would be read back as a vector with a stall.
template <size_t... I>
inline void FetchLanes(uint16_t* lanes, const uint8_t* bits, const int32_t* at, std::index_sequence<I...>) {
    *reinterpret_cast<Lanes*>(lanes) = Lanes{static_cast<uint16_t>(Load16(bits + at[I]))...};
}

// The same for 32-bit texels.
template <size_t... I>
inline void FetchLanes(uint32_t* lanes, const uint8_t* bits, const int32_t* at, std::index_sequence<I...>) {
    *reinterpret_cast<Pixels*>(lanes) = Pixels{Load32(bits + at[I])...};
}

// Textures with alpha in the fused loop: their texels, and each channel of a
// texel (0 alpha, 1 red, 2 green, 3 blue) widened to 8 bits as Fetch does.
constexpr bool HasAlpha(FusedTex x) { return x == FusedTex::A4444 || x == FusedTex::A1555 || x == FusedTex::A8888; }
template <FusedTex X>
using TexelOf = std::conditional_t<X == FusedTex::A8888, uint32_t, uint16_t>;
template <FusedTex X, int C>
inline uint16_t TexelChannel(uint32_t p) {
    if constexpr (X == FusedTex::A4444) {
        return static_cast<uint16_t>(((p >> (12 - 4 * C)) & 15) * 17);
    } else if constexpr (X == FusedTex::A1555) {
        if constexpr (C == 0) {
            return (p & 0x8000) ? 255 : 0;
        } else {
            const uint32_t v = (p >> (15 - 5 * C)) & 31;
            return static_cast<uint16_t>((v << 3) | (v >> 2));
        }
    } else {
        return static_cast<uint16_t>((p >> (24 - 8 * C)) & 0xFF);
    }
}

// From kLaneMaskTable + kChunk - n: all ones in the first n lanes, zero after.
constexpr std::array<uint16_t, 2 * kChunk> kLaneMaskTable = [] {
    std::array<uint16_t, 2 * kChunk> t{};
    for (int i = 0; i < kChunk; ++i) t[static_cast<size_t>(i)] = 0xFFFF;
    return t;
}();

// Clears the pass lanes whose alpha fails the test.
inline void AlphaTestLanes(uint32_t func, const uint16_t* alpha, uint32_t ref, uint16_t* pass) {
    auto test = [&](auto keep) {
        for (int i = 0; i < kChunk; ++i) pass[i] = keep(uint32_t{alpha[i]}) ? pass[i] : 0;
    };
    switch (func) {
    case CMP_NEVER: test([](uint32_t) { return false; }); break;
    case CMP_LESS: test([ref](uint32_t a) { return a < ref; }); break;
    case CMP_EQUAL: test([ref](uint32_t a) { return a == ref; }); break;
    case CMP_LESSEQUAL: test([ref](uint32_t a) { return a <= ref; }); break;
    case CMP_GREATER: test([ref](uint32_t a) { return a > ref; }); break;
    case CMP_NOTEQUAL: test([ref](uint32_t a) { return a != ref; }); break;
    case CMP_GREATEREQUAL: test([ref](uint32_t a) { return a >= ref; }); break;
    default: break;
    }
}

// The fused pipeline: a 5-6-5 or 32-bit target, one stage modulating a 5-6-5
// texture (or none: opaque white) by the diffuse colour, alpha from the
// texture or the diffuse colour, an optional alpha test, a 16-bit
// less-or-equal depth test or none, and either no blending or source-alpha
// blending; or the same with a point-sampled or bilinear 4-4-4-4, 1-5-5-5
// or 8-8-8-8 texture whose colour and alpha are both modulated by the
// diffuse colour (the particles' sprites, the interface's pictures). The specular colour may be added and fog may be on.
// The arithmetic is that of the general pipeline step for step, so both draw
// the same pixels. Every pass runs over all 16 lanes of a chunk, whatever its
// length, so the compiler vectorises each without a scalar tail; lanes past
// the end are masked off, and only the texel fetches and the target and
// depth rows touch just the n pixels (point-sampled lanes past them fetch the
// first pixel's texel). Pixels that fail a test are written back unchanged.
template <TgtFmt T, bool Linear, ZKind K, bool ZWrite, bool Blend, FusedTex X>
[[gnu::always_inline]] inline void FusedBody(Setup& s, const ChunkValues& cv, int x, int y, int n) {
    static_assert(T == TgtFmt::R565 || T == TgtFmt::C8888);
    s.covered += static_cast<uint64_t>(n);
    const uint16_t* lanes = kLaneMaskTable.data() + (kChunk - n);
    // Whole chunks of the rows are read and written back (lanes past n with
    // their old values) where the surfaces are wide enough; only near a
    // row's end are just the n pixels copied, in pieces, which costs a stall
    // when the chunk is read back as a vector.
    const bool wholeRow = x + kChunk <= s.cRowPixels && (K == ZKind::Off || x + kChunk <= s.zRowPixels);
    // Bytes of the chunk's 16-bit rows (depth, and a 5-6-5 target).
    const auto rowBytes = wholeRow ? unsigned{kChunk * 2} : static_cast<unsigned>(n) * 2;
    alignas(32) uint16_t zq[kChunk], zold[kChunk], pass[kChunk];
    uint8_t* zrow = nullptr;
    {
        // z stays within 0 .. 0xFFFF in 16.16 over the n pixels: 32 bits hold
        // it and its steps (the lanes past the end wrap harmlessly).
        const auto z = static_cast<uint32_t>(cv.z), dz = static_cast<uint32_t>(cv.dz);
        if constexpr (K == ZKind::Z16) {
            zrow = s.zbits + static_cast<intptr_t>(y) * s.zpitch + static_cast<intptr_t>(x) * 2;
            if (wholeRow) {
                LoadLanes(zold, zrow);
            } else {
                ClearLanes(zold);
                CopyShort(zold, zrow, rowBytes);
            }
        }
        uint16_t live = 0;
        for (int i = 0; i < kChunk; ++i) {
            zq[i] = static_cast<uint16_t>((z + dz * static_cast<uint32_t>(i)) >> 16);
            uint16_t p = 0xFFFF;
            if constexpr (K == ZKind::Z16) p = zq[i] <= zold[i] ? 0xFFFF : 0;
            pass[i] = p & lanes[i];
            live |= pass[i];
        }
        if (!live) return;
    }

    alignas(32) uint16_t alpha[kChunk], dr[kChunk], dg[kChunk], db[kChunk];
    {
        const auto ca = static_cast<uint32_t>(cv.c[0]), cr = static_cast<uint32_t>(cv.c[1]),
                   cg = static_cast<uint32_t>(cv.c[2]), cb = static_cast<uint32_t>(cv.c[3]);
        const auto da = static_cast<uint32_t>(cv.dc[0]), dr0 = static_cast<uint32_t>(cv.dc[1]),
                   dg0 = static_cast<uint32_t>(cv.dc[2]), db0 = static_cast<uint32_t>(cv.dc[3]);
        const auto alphaOr = static_cast<uint16_t>(s.fusedAlphaOr);
        for (int i = 0; i < kChunk; ++i) {
            const auto k = static_cast<uint32_t>(i);
            // Within 0..255 over the n pixels; the mask bounds the lanes past them.
            alpha[i] = static_cast<uint16_t>((((ca + da * k) >> 16) & 0xFF) | alphaOr);
            dr[i] = static_cast<uint16_t>(((cr + dr0 * k) >> 16) & 0xFF);
            dg[i] = static_cast<uint16_t>(((cg + dg0 * k) >> 16) & 0xFF);
            db[i] = static_cast<uint16_t>(((cb + db0 * k) >> 16) & 0xFF);
        }
    }
    // With a texture with alpha the alpha is known after the fetch.
    if (!HasAlpha(X) && s.alphaTest) AlphaTestLanes(s.alphaFunc, alpha, s.alphaRef, pass);

    // The texture: 5-, 6- and 5-bit channels, or 8-bit ones widened from a
    // texel with alpha (with its alpha); none for opaque white.
    using Texel = TexelOf<X>;
    constexpr int32_t kTexelBytes = sizeof(Texel);
    [[maybe_unused]] alignas(32) uint16_t tr[kChunk], tg[kChunk], tb[kChunk], ta[kChunk];
    if constexpr (X != FusedTex::White) {
        const TexLevel& l = s.st[0].levels[static_cast<size_t>(cv.level[0])];
        const auto w = static_cast<uint32_t>(l.w), h = static_cast<uint32_t>(l.h);
        uint32_t u = cv.u[0], v = cv.v[0];
        const auto du = static_cast<uint32_t>(cv.du[0]), dv = static_cast<uint32_t>(cv.dv[0]);
        if constexpr (!Linear) {
            // All 16 lanes are fetched, into a register: the offsets are
            // worked out as vectors, and the lanes past n read the first
            // pixel's texel again (in the cache already) instead of wherever
            // their own coordinates point.
            auto offset = [&](uint32_t k) {
                const auto tx = static_cast<int32_t>((((u + du * k) & 0xFFFF) * w) >> 16);
                const auto ty = static_cast<int32_t>((((v + dv * k) & 0xFFFF) * h) >> 16);
                return ty * l.pitch + tx * kTexelBytes;
            };
            const int32_t first = offset(0);
            alignas(32) int32_t at[kChunk];
            for (int i = 0; i < kChunk; ++i) at[i] = i < n ? offset(static_cast<uint32_t>(i)) : first;
            alignas(64) Texel texel[kChunk];
            FetchLanes(texel, l.bits, at, std::make_index_sequence<kChunk>{});
            for (int i = 0; i < kChunk; ++i) {
                if constexpr (HasAlpha(X)) {
                    ta[i] = TexelChannel<X, 0>(texel[i]);
                    tr[i] = TexelChannel<X, 1>(texel[i]);
                    tg[i] = TexelChannel<X, 2>(texel[i]);
                    tb[i] = TexelChannel<X, 3>(texel[i]);
                } else {
                    tr[i] = static_cast<uint16_t>(texel[i] >> 11);
                    tg[i] = static_cast<uint16_t>((texel[i] >> 5) & 63);
                    tb[i] = static_cast<uint16_t>(texel[i] & 31);
                }
            }
        } else {
            // Texel centres sit at half texels; neighbours wrap. Every lane's
            // coordinates fall inside the texture, the fetches are made only
            // for the n pixels: each row's two texels in one load (left one
            // in the low half) unless the right one wraps round.
            using Pair = std::conditional_t<sizeof(Texel) == 4, uint64_t, uint32_t>;
            constexpr int kTexelBits = 8 * kTexelBytes;
            alignas(64) Pair pair0[kChunk] = {}, pair1[kChunk] = {};
            alignas(32) uint16_t fx[kChunk], fy[kChunk];
            alignas(32) int32_t at0[kChunk], at1[kChunk], x0[kChunk];
            for (int i = 0; i < kChunk; ++i) {
                const auto k = static_cast<uint32_t>(i);
                auto tx = static_cast<int32_t>(((u + du * k) & 0xFFFF) * w) - 0x8000;
                auto ty = static_cast<int32_t>(((v + dv * k) & 0xFFFF) * h) - 0x8000;
                if (tx < 0) tx += static_cast<int32_t>(w << 16);
                if (ty < 0) ty += static_cast<int32_t>(h << 16);
                const int32_t y0 = ty >> 16, y1 = y0 + 1 == l.h ? 0 : y0 + 1;
                x0[i] = tx >> 16;
                // Offsets fit in 32 bits: sides are at most 16384 and the fused
                // loop takes only pitches up to 65536 bytes.
                at0[i] = y0 * l.pitch + x0[i] * kTexelBytes;
                at1[i] = y1 * l.pitch + x0[i] * kTexelBytes;
                if constexpr (HasAlpha(X)) {
                    // 8-bit channels take weights 0 or 2..256, as Lerp does.
                    const auto wx = static_cast<uint16_t>(((static_cast<uint32_t>(tx) >> 8) & 0xFF) + 1);
                    const auto wy = static_cast<uint16_t>(((static_cast<uint32_t>(ty) >> 8) & 0xFF) + 1);
                    fx[i] = wx == 1 ? 0 : wx;
                    fy[i] = wy == 1 ? 0 : wy;
                } else {
                    fx[i] = static_cast<uint16_t>((static_cast<uint32_t>(tx) >> 11) & 31);
                    fy[i] = static_cast<uint16_t>((static_cast<uint32_t>(ty) >> 11) & 31);
                }
            }
            for (int i = 0; i < n; ++i) {
                const uint8_t* p0 = l.bits + at0[i];
                const uint8_t* p1 = l.bits + at1[i];
                if (x0[i] + 1 < l.w) {
                    std::memcpy(&pair0[i], p0, sizeof(Pair));
                    std::memcpy(&pair1[i], p1, sizeof(Pair));
                } else {
                    Texel a, b, c, d;
                    std::memcpy(&a, p0, sizeof(Texel));
                    std::memcpy(&b, p0 - x0[i] * kTexelBytes, sizeof(Texel));
                    std::memcpy(&c, p1, sizeof(Texel));
                    std::memcpy(&d, p1 - x0[i] * kTexelBytes, sizeof(Texel));
                    pair0[i] = a | (Pair{b} << kTexelBits);
                    pair1[i] = c | (Pair{d} << kTexelBits);
                }
            }
            alignas(64) Texel p00[kChunk], p01[kChunk], p10[kChunk], p11[kChunk];
            for (int i = 0; i < kChunk; ++i) {
                p00[i] = static_cast<Texel>(pair0[i]);
                p01[i] = static_cast<Texel>(pair0[i] >> kTexelBits);
                p10[i] = static_cast<Texel>(pair1[i]);
                p11[i] = static_cast<Texel>(pair1[i] >> kTexelBits);
            }
            if constexpr (HasAlpha(X)) {
                // Each channel widened to 8 bits, then weighed as Lerp does.
                auto lerp8 = [](uint16_t a, uint16_t b, uint16_t weight) {
                    return static_cast<uint16_t>(
                        static_cast<uint16_t>(a * static_cast<uint16_t>(256 - weight) + b * weight) >> 8);
                };
                auto channel = [&]<int C>(int i) {
                    auto c = [&](const Texel* p) { return TexelChannel<X, C>(p[i]); };
                    const uint16_t top = lerp8(c(p00), c(p01), fx[i]), bottom = lerp8(c(p10), c(p11), fx[i]);
                    return lerp8(top, bottom, fy[i]);
                };
                for (int i = 0; i < kChunk; ++i) {
                    ta[i] = channel.template operator()<0>(i);
                    tr[i] = channel.template operator()<1>(i);
                    tg[i] = channel.template operator()<2>(i);
                    tb[i] = channel.template operator()<3>(i);
                }
            } else {
                for (int i = 0; i < kChunk; ++i) {
                    auto channel = [&](int shift, uint16_t mask) {
                        auto c = [&](const uint16_t* p) { return static_cast<uint16_t>((p[i] >> shift) & mask); };
                        uint16_t top = Lerp5(c(p00), c(p01), fx[i]), bottom = Lerp5(c(p10), c(p11), fx[i]);
                        return Lerp5(top, bottom, fy[i]);
                    };
                    tr[i] = channel(11, 31);
                    tg[i] = channel(5, 63);
                    tb[i] = channel(0, 31);
                }
            }
        }
    }

    // The source colour: the texel's channels widened to 8 bits as the
    // general pipeline does, times the diffuse colour (white times the
    // diffuse colour is the diffuse colour).
    alignas(32) uint16_t sr[kChunk], sg[kChunk], sb[kChunk];
    if constexpr (X == FusedTex::White) {
        for (int i = 0; i < kChunk; ++i) {
            sr[i] = dr[i];
            sg[i] = dg[i];
            sb[i] = db[i];
        }
    } else if constexpr (HasAlpha(X)) {
        for (int i = 0; i < kChunk; ++i) {
            sr[i] = Mul8x16(tr[i], dr[i]);
            sg[i] = Mul8x16(tg[i], dg[i]);
            sb[i] = Mul8x16(tb[i], db[i]);
            alpha[i] = Mul8x16(ta[i], alpha[i]);
        }
        if (s.alphaTest) AlphaTestLanes(s.alphaFunc, alpha, s.alphaRef, pass);
    } else {
        for (int i = 0; i < kChunk; ++i) {
            sr[i] = Mul8x16(static_cast<uint16_t>((tr[i] << 3) | (tr[i] >> 2)), dr[i]);
            sg[i] = Mul8x16(static_cast<uint16_t>((tg[i] << 2) | (tg[i] >> 4)), dg[i]);
            sb[i] = Mul8x16(static_cast<uint16_t>((tb[i] << 3) | (tb[i] >> 2)), db[i]);
        }
    }
    // Specular: the vertex's specular colour added, each channel saturating.
    if (s.specular) {
        const auto cr = static_cast<uint32_t>(cv.c[4]), cg = static_cast<uint32_t>(cv.c[5]),
                   cb = static_cast<uint32_t>(cv.c[6]);
        const auto dr0 = static_cast<uint32_t>(cv.dc[4]), dg0 = static_cast<uint32_t>(cv.dc[5]),
                   db0 = static_cast<uint32_t>(cv.dc[6]);
        auto added = [](uint16_t c, uint32_t sc) {
            const auto m = static_cast<uint16_t>(c + static_cast<uint16_t>((sc >> 16) & 0xFF));
            return m < 255 ? m : static_cast<uint16_t>(255);
        };
        for (int i = 0; i < kChunk; ++i) {
            const auto k = static_cast<uint32_t>(i);
            sr[i] = added(sr[i], cr + dr0 * k);
            sg[i] = added(sg[i], cg + dg0 * k);
            sb[i] = added(sb[i], cb + db0 * k);
        }
    }
    // Fog: the colour drawn towards the fog colour by the vertex's fog value.
    if (s.fog) {
        const auto cf = static_cast<uint32_t>(cv.c[7]), df = static_cast<uint32_t>(cv.dc[7]);
        const auto fr = static_cast<uint16_t>(Ch(s.fogColor, 16)), fg = static_cast<uint16_t>(Ch(s.fogColor, 8)),
                   fb = static_cast<uint16_t>(Ch(s.fogColor, 0));
        auto fogged = [](uint16_t c, uint16_t f, uint16_t fc) {
            const auto m = static_cast<uint16_t>(Mul8x16(c, f) + Mul8x16(fc, static_cast<uint16_t>(255 - f)));
            return m < 255 ? m : static_cast<uint16_t>(255);
        };
        for (int i = 0; i < kChunk; ++i) {
            const auto f = static_cast<uint16_t>(((cf + df * static_cast<uint32_t>(i)) >> 16) & 0xFF);
            sr[i] = fogged(sr[i], f, fr);
            sg[i] = fogged(sg[i], f, fg);
            sb[i] = fogged(sb[i], f, fb);
        }
    }
    // Source-alpha blending of one 8-bit channel.
    auto mix = [](uint16_t c, uint16_t dc, uint16_t a) {
        auto m = static_cast<uint16_t>(Mul8x16(c, a) + Mul8x16(dc, static_cast<uint16_t>(255 - a)));
        return m < 255 ? m : static_cast<uint16_t>(255);
    };
    uint8_t* crow = s.cbits + static_cast<intptr_t>(y) * s.cpitch + static_cast<intptr_t>(x) * TargetBytes<T>();
    if constexpr (T == TgtFmt::R565) {
        alignas(32) uint16_t out[kChunk];
        if (wholeRow) {
            LoadLanes(out, crow);
        } else {
            ClearLanes(out);
            CopyShort(out, crow, rowBytes);
        }
        for (int i = 0; i < kChunk; ++i) {
            const uint16_t old = out[i];
            uint16_t r = sr[i], g = sg[i], b = sb[i];
            if constexpr (Blend) {
                const uint16_t a = alpha[i];
                const auto d5r = static_cast<uint16_t>(old >> 11), d6g = static_cast<uint16_t>((old >> 5) & 63),
                           d5b = static_cast<uint16_t>(old & 31);
                r = mix(r, static_cast<uint16_t>((d5r << 3) | (d5r >> 2)), a);
                g = mix(g, static_cast<uint16_t>((d6g << 2) | (d6g >> 4)), a);
                b = mix(b, static_cast<uint16_t>((d5b << 3) | (d5b >> 2)), a);
            }
            const auto c = static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
            out[i] = static_cast<uint16_t>((c & pass[i]) | (old & ~pass[i]));
        }
        if (wholeRow) StoreLanes(crow, out);
        else CopyShort(crow, out, rowBytes);
    } else {
        // Alpha is stored too (blended like the colour channels).
        alignas(64) uint32_t out[kChunk];
        if (wholeRow) {
            LoadPixels(out, crow);
        } else {
            ClearPixels(out);
            CopyShort(out, crow, static_cast<unsigned>(n) * 4);
        }
        // Worked on as 16-bit halves (alpha and red, green and blue), so the
        // arithmetic stays in 16-bit lanes; put together again at the end.
        alignas(32) uint16_t high[kChunk], low[kChunk];
        for (int i = 0; i < kChunk; ++i) {
            high[i] = static_cast<uint16_t>(out[i] >> 16);
            low[i] = static_cast<uint16_t>(out[i]);
        }
        for (int i = 0; i < kChunk; ++i) {
            uint16_t a = alpha[i], r = sr[i], g = sg[i], b = sb[i];
            if constexpr (Blend) {
                r = mix(r, static_cast<uint16_t>(high[i] & 0xFF), a);
                g = mix(g, static_cast<uint16_t>(low[i] >> 8), a);
                b = mix(b, static_cast<uint16_t>(low[i] & 0xFF), a);
                a = mix(a, static_cast<uint16_t>(high[i] >> 8), a);
            }
            const auto h = static_cast<uint16_t>((a << 8) | r), l = static_cast<uint16_t>((g << 8) | b);
            high[i] = static_cast<uint16_t>((h & pass[i]) | (high[i] & ~pass[i]));
            low[i] = static_cast<uint16_t>((l & pass[i]) | (low[i] & ~pass[i]));
        }
        for (int i = 0; i < kChunk; ++i) out[i] = (uint32_t{high[i]} << 16) | low[i];
        if (wholeRow) StorePixels(crow, out);
        else CopyShort(crow, out, static_cast<unsigned>(n) * 4);
    }
    if constexpr (ZWrite) {
        for (int i = 0; i < kChunk; ++i) zq[i] = static_cast<uint16_t>((zq[i] & pass[i]) | (zold[i] & ~pass[i]));
        if (wholeRow) StoreLanes(zrow, zq);
        else CopyShort(zrow, zq, rowBytes);
    }
}

template <TgtFmt T, bool Linear, ZKind K, bool ZWrite, bool Blend, FusedTex X>
void FusedChunk(Setup& s, const ChunkValues& cv, int x, int y, int n) {
    FusedBody<T, Linear, K, ZWrite, Blend, X>(s, cv, x, y, n);
}

#if defined(__x86_64__)
// The same loop compiled for processors with 256-bit integer vectors, where
// a chunk's 16 lanes fill one register; chosen at run time.
template <TgtFmt T, bool Linear, ZKind K, bool ZWrite, bool Blend, FusedTex X>
[[gnu::target("avx2")]] void FusedChunkWide(Setup& s, const ChunkValues& cv, int x, int y, int n) {
    FusedBody<T, Linear, K, ZWrite, Blend, X>(s, cv, x, y, n);
}
bool WideVectors() {
    static const bool wide = __builtin_cpu_supports("avx2");
    return wide;
}
#else
template <TgtFmt T, bool Linear, ZKind K, bool ZWrite, bool Blend, FusedTex X>
void FusedChunkWide(Setup& s, const ChunkValues& cv, int x, int y, int n) {
    FusedBody<T, Linear, K, ZWrite, Blend, X>(s, cv, x, y, n);
}
bool WideVectors() { return false; }
#endif

bool g_allowWide = true;

template <TgtFmt T, bool Linear, ZKind K, bool ZWrite, bool Blend, FusedTex X>
FusedFn PickFusedWidth() {
    return g_allowWide && WideVectors() ? &FusedChunkWide<T, Linear, K, ZWrite, Blend, X>
                                        : &FusedChunk<T, Linear, K, ZWrite, Blend, X>;
}

template <TgtFmt T, bool Linear, ZKind K, bool ZWrite, FusedTex X>
FusedFn PickFusedBlend(bool blend) {
    return blend ? PickFusedWidth<T, Linear, K, ZWrite, true, X>()
                 : PickFusedWidth<T, Linear, K, ZWrite, false, X>();
}

template <TgtFmt T, bool Linear, FusedTex X>
FusedFn PickFusedDepth(ZKind k, bool zwrite, bool blend) {
    if (k == ZKind::Off) return PickFusedBlend<T, Linear, ZKind::Off, false, X>(blend);
    return zwrite ? PickFusedBlend<T, Linear, ZKind::Z16, true, X>(blend)
                  : PickFusedBlend<T, Linear, ZKind::Z16, false, X>(blend);
}

template <bool Linear, FusedTex X>
FusedFn PickFused(TgtFmt t, ZKind k, bool zwrite, bool blend) {
    return t == TgtFmt::C8888 ? PickFusedDepth<TgtFmt::C8888, Linear, X>(k, zwrite, blend)
                              : PickFusedDepth<TgtFmt::R565, Linear, X>(k, zwrite, blend);
}

void RunChunk(Setup& s, const ChunkValues& cv, int x, int y, int n) {
    if (s.fused[0]) {
        s.fused[cv.linear[0] ? 1 : 0](s, cv, x, y, n);
        return;
    }
    alignas(32) uint32_t zv[kChunk];
    alignas(32) uint8_t mask[kChunk];
    s.covered += static_cast<uint64_t>(n);
    if (!s.ztest(s, x, y, n, cv.z, cv.dz, zv, mask)) return;

    alignas(32) uint32_t diff[kChunk], spec[kChunk], tex[2][kChunk], bufA[kChunk], bufB[kChunk], tmp[2][kChunk];
    if (cv.diffConst) std::fill_n(diff, n, cv.diffPacked);
    else InterpolatePacked(cv.c, cv.dc, n, diff);
    if (s.needSpec) {
        if (cv.specConst) {
            std::fill_n(spec, n, cv.specPacked);
        } else {
            // Packed as fog in the alpha byte and specular red, green, blue.
            const int32_t c4[4] = {cv.c[7], cv.c[4], cv.c[5], cv.c[6]};
            const int32_t d4[4] = {cv.dc[7], cv.dc[4], cv.dc[5], cv.dc[6]};
            InterpolatePacked(c4, d4, n, spec);
        }
    }

    const uint32_t* cur = diff;  // stage 0's CURRENT is the diffuse colour
    uint32_t* bufs[2] = {bufA, bufB};
    for (int st = 0; st < s.stageCount; ++st) {
        const StageSetup& ss = s.st[st];
        if (ss.textured) {
            int lv = cv.level[st];
            ss.sample[cv.linear[st]](ss.levels[static_cast<size_t>(lv)], ss.format, cv.u[st], cv.du[st], cv.v[st],
                                     cv.dv[st], n, tex[st]);
        } else {
            std::fill_n(tex[st], n, 0xFFFFFFFFu);  // a stage without texture reads opaque white
        }
        auto resolve = [&](uint32_t arg, uint32_t* scratch) -> const uint32_t* {
            const uint32_t* src;
            switch (arg & TA_SELECTMASK) {
            case TA_CURRENT: src = cur; break;
            case TA_TEXTURE: src = tex[st]; break;
            default: src = diff; break;
            }
            if (arg & TA_ALPHAREPLICATE) {
                for (int i = 0; i < n; ++i) scratch[i] = Replicate(src[i] >> 24);
                return scratch;
            }
            return src;
        };
        uint32_t* out = bufs[st & 1];
        RunColorOp(ss.colorOp, resolve(ss.colorArg1, tmp[0]), resolve(ss.colorArg2, tmp[1]), tex[st], out, n);
        const uint32_t* aa1 = (ss.alphaArg1 & TA_SELECTMASK) == TA_CURRENT   ? cur
                              : (ss.alphaArg1 & TA_SELECTMASK) == TA_TEXTURE ? tex[st]
                                                                              : diff;
        const uint32_t* aa2 = (ss.alphaArg2 & TA_SELECTMASK) == TA_CURRENT   ? cur
                              : (ss.alphaArg2 & TA_SELECTMASK) == TA_TEXTURE ? tex[st]
                                                                              : diff;
        RunAlphaOp(ss.alphaOp, aa1, aa2, tex[st], cur, out, n);
        cur = out;
    }
    uint32_t* color = const_cast<uint32_t*>(cur);
    if (cur == diff) {
        std::copy_n(diff, n, bufA);
        color = bufA;
    }

    if (s.specular) {
        for (int i = 0; i < n; ++i) color[i] = AddSat(color[i], spec[i] & 0x00FFFFFF);
    }
    if (s.fog) {
        const uint32_t fc = s.fogColor;
        for (int i = 0; i < n; ++i) {
            uint32_t c = color[i], f = spec[i] >> 24, inv = 255 - f;
            auto mix = [&](int sh) { return std::min<uint32_t>(255, Mul8(Ch(c, sh), f) + Mul8(Ch(fc, sh), inv)); };
            color[i] = Pack(c >> 24, mix(16), mix(8), mix(0));
        }
    }
    if (s.alphaTest) {
        int live = 0;
        for (int i = 0; i < n; ++i) {
            mask[i] = mask[i] && Compare(s.alphaFunc, color[i] >> 24, s.alphaRef);
            live += mask[i];
        }
        if (!live) return;
    }
    s.write(s, x, y, n, color, mask);
    if (s.zwriteFn) s.zwriteFn(s, x, y, n, zv, mask);
}

// ---------------------------------------------------------------- triangle setup

struct Plane {
    float v0 = 0, dx = 0, dy = 0;
    float At(float x, float y) const { return v0 + dx * x + dy * y; }
};

struct TriSetup {
    float ox, oy;  // plane origin: the first vertex's snapped position
    bool affine;
    Plane q;
    Plane u[2], v[2];
    Plane c[8];
    bool cconst[8];
    int varying[8], varyingCount;  // the channels that are not constant
    double z0, zdx, zdy;
    int64_t zstep;  // zdx in fixed z-buffer units, 0 when it does not fit
};

// Gradients of a value over the triangle (positions relative to vertex 0).
struct GradientBasis {
    float x1, y1, x2, y2, inv;
    Plane Make(float a0, float a1, float a2) const {
        Plane p;
        p.v0 = a0;
        p.dx = ((a1 - a0) * y2 - (a2 - a0) * y1) * inv;
        p.dy = ((a2 - a0) * x1 - (a1 - a0) * x2) * inv;
        return p;
    }
};

struct Edge {
    int64_t q = 0, r = 0, den = 1, sq = 0, sr = 0;
    // The first pixel column whose centre is right of (or on) the edge at row j.
    void Init(int64_t xa, int64_t ya, int64_t xb, int64_t yb, int j) {
        int64_t dx = xb - xa, dy = yb - ya;
        den = 16 * dy;
        int64_t num = xa * dy + (16 * static_cast<int64_t>(j) + 8 - ya) * dx - 8 * dy;
        int64_t m = num + den - 1;
        DivideFloor(m, den, q, r);
        DivideFloor(16 * dx, den, sq, sr);
    }
    // q = floor(a / b) and r = a - q * b for b > 0: a double division (far
    // quicker than a 64-bit integer one) corrected by one where it rounded.
    static void DivideFloor(int64_t a, int64_t b, int64_t& q, int64_t& r) {
        if (a > -(int64_t{1} << 52) && a < (int64_t{1} << 52)) {
            q = static_cast<int64_t>(std::floor(static_cast<double>(a) / static_cast<double>(b)));
            r = a - q * b;
            if (r < 0) {
                --q;
                r += b;
            } else if (r >= b) {
                ++q;
                r -= b;
            }
        } else {
            q = FloorDiv(a, b);
            r = a - q * b;
        }
    }
    void Step() {
        q += sq;
        r += sr;
        if (r >= den) {
            ++q;
            r -= den;
        }
    }
};

inline uint32_t ChannelOf(const RasterVertex& v, int ch) {
    switch (ch) {
    case 0: return v.diffuse >> 24;
    case 1: return (v.diffuse >> 16) & 0xFF;
    case 2: return (v.diffuse >> 8) & 0xFF;
    case 3: return v.diffuse & 0xFF;
    case 4: return (v.specular >> 16) & 0xFF;
    case 5: return (v.specular >> 8) & 0xFF;
    case 6: return v.specular & 0xFF;
    default: return v.specular >> 24;
    }
}

[[gnu::always_inline]] inline void PickLevel(const StageSetup& ss, float dudx, float dvdx, float dudy, float dvdy, int& level, int& linear) {
    const float w = static_cast<float>(ss.levels[0].w), h = static_cast<float>(ss.levels[0].h);
    float ax = dudx * w, bx = dvdx * h, ay = dudy * w, by = dvdy * h;
    float rho2 = std::max(ax * ax + bx * bx, ay * ay + by * by);
    if (!(rho2 > 1.0f)) {  // magnified (or degenerate)
        level = 0;
        linear = ss.magLinear;
        return;
    }
    linear = ss.minLinear;
    level = 0;
    if (ss.mip) {
        // Nearest level, log2(rho) rounded: level l covers log2(rho^2) in
        // [2l - 1, 2l + 1), so the exponent of rho^2 decides it.
        int e = static_cast<int>((std::bit_cast<uint32_t>(rho2) >> 23) & 0xFF) - 127;
        level = std::min((e + 1) >> 1, ss.levelCount - 1);
    }
}

// Asks for a row's colour and depth between columns l and r while an
// earlier row is drawn: rows of small triangles and sprites are short, and
// each starts with a cache miss.
inline void PrefetchRow(const Setup& s, int j, int64_t l, int64_t r) {
    const int xl = static_cast<int>(std::max<int64_t>(l, s.clipX0));
    const int xr = static_cast<int>(std::min<int64_t>(r, s.clipX1));
    if (xl >= xr) return;
    const intptr_t cbpp = s.cformat.BytesPerPixel();
    const uint8_t* crow = s.cbits + static_cast<intptr_t>(j) * s.cpitch;
    for (intptr_t at = (xl * cbpp) & ~intptr_t{63}; at < xr * cbpp; at += 64) __builtin_prefetch(crow + at, 1);
    if (s.zscale != 0) {
        const intptr_t zbpp = s.zmask > 0xFFFF ? 4 : 2;
        const uint8_t* zrow = s.zbits + static_cast<intptr_t>(j) * s.zpitch;
        for (intptr_t at = (xl * zbpp) & ~intptr_t{63}; at < xr * zbpp; at += 64) __builtin_prefetch(zrow + at, 1);
    }
}
// Rows asked for ahead of the one drawn in narrow triangles and sprites.
constexpr int kRowsAhead = 4;

// The first pixel row (or column) whose centre lies at or past a snapped
// coordinate (in 1/16 pixel).
inline int FirstCell(int64_t c) { return static_cast<int>(FloorDiv(c - 8 + 15, 16)); }

bool g_allowRectangles = true;

} // namespace raster_detail

using namespace raster_detail;

void AllowWideVectors(bool allow) { g_allowWide = allow; }
void AllowRectangles(bool allow) { g_allowRectangles = allow; }

Rasteriser::Rasteriser() : m_setup(new Setup) {}
Rasteriser::~Rasteriser() { delete m_setup; }

uint64_t Rasteriser::CoveredPixels() const { return m_setup->covered; }
uint64_t Rasteriser::FilledRectangles() const { return m_setup->rectangles; }

namespace {

bool SetupStage(const StateSet& states, uint32_t index, StageSetup& ss) {
    ss.colorOp = states.Stage(index, TSS_COLOROP);
    if (!SupportedOp(ss.colorOp)) return false;
    ss.colorArg1 = states.Stage(index, TSS_COLORARG1);
    ss.colorArg2 = states.Stage(index, TSS_COLORARG2);
    ss.alphaOp = states.Stage(index, TSS_ALPHAOP);
    ss.alphaArg1 = states.Stage(index, TSS_ALPHAARG1);
    ss.alphaArg2 = states.Stage(index, TSS_ALPHAARG2);
    ss.textured = false;
    ss.levelCount = 0;
    const Texture* t = states.StageTexture(index);
    const std::vector<SurfaceView>* levels = t ? &t->Levels() : nullptr;  // asked once: it may be rebuilt
    if (levels && !levels->empty()) {
        ss.format = (*levels)[0].format;
        for (const SurfaceView& l : *levels) {
            // Levels must share the format and stay within the size limits;
            // the chain stops at the first that does not.
            if (ss.levelCount == kMaxLevels || !l.bits || l.width <= 0 || l.height <= 0 ||
                l.width > kMaxTextureSide || l.height > kMaxTextureSide || !(l.format == ss.format) ||
                l.format.BytesPerPixel() == 0 || l.format.BytesPerPixel() > 4 ||
                l.pitch < l.width * static_cast<int32_t>(l.format.BytesPerPixel()))
                break;
            ss.levels[static_cast<size_t>(ss.levelCount++)] = {l.bits, l.width, l.height, l.pitch};
        }
        ss.textured = ss.levelCount > 0;
    }
    if (ss.textured) {
        switch (ClassifyTexture(ss.format)) {
        case TexFmt::R565: PickSamplers<TexFmt::R565>(ss.sample); break;
        case TexFmt::X555: PickSamplers<TexFmt::X555>(ss.sample); break;
        case TexFmt::A1555: PickSamplers<TexFmt::A1555>(ss.sample); break;
        case TexFmt::A4444: PickSamplers<TexFmt::A4444>(ss.sample); break;
        case TexFmt::A8888: PickSamplers<TexFmt::A8888>(ss.sample); break;
        case TexFmt::X8888: PickSamplers<TexFmt::X8888>(ss.sample); break;
        default: PickSamplers<TexFmt::Other>(ss.sample); break;
        }
        ss.magLinear = states.Stage(index, TSS_MAGFILTER) == TFG_LINEAR;
        ss.minLinear = states.Stage(index, TSS_MINFILTER) == TFN_LINEAR;
        ss.mip = states.Stage(index, TSS_MIPFILTER) != TFP_NONE && ss.levelCount > 1;
        ss.needLod = ss.mip || ss.magLinear != ss.minLinear;
    }
    return true;
}

constexpr FusedTex kNoFusedTex = FusedTex(0xFF);

// The fused loop's kind of a stage's texture, kNoFusedTex for the formats it
// does not take.
FusedTex FusedTexOf(const StageSetup& ss) {
    if (!ss.textured) return FusedTex::White;
    switch (ClassifyTexture(ss.format)) {
    case TexFmt::R565: return FusedTex::R565;
    case TexFmt::A4444: return FusedTex::A4444;
    case TexFmt::A1555: return FusedTex::A1555;
    case TexFmt::A8888: return FusedTex::A8888;
    default: return kNoFusedTex;
    }
}

// Whether a stage's colour is its texture (or none, which reads opaque
// white) modulated by the diffuse colour, plain (no complement or alpha
// replication).
bool FusedColor(const StageSetup& ss) {
    if (ss.colorOp != TOP_MODULATE) return false;
    auto diffuse = [](uint32_t arg) { return arg == TA_DIFFUSE || arg == TA_CURRENT; };
    return (ss.colorArg1 == TA_TEXTURE && diffuse(ss.colorArg2)) || (diffuse(ss.colorArg1) && ss.colorArg2 == TA_TEXTURE);
}

constexpr uint32_t kNotFused = 0xFFFFFFFF;

// Whether every level's row offsets fit in 32 bits, as the fused loop keeps them.
bool FusedPitches(const StageSetup& ss) {
    for (int i = 0; i < ss.levelCount; ++i)
        if (ss.levels[static_cast<size_t>(i)].pitch > kMaxTextureSide * 4) return false;
    return true;
}

// The alpha of a stage over an opaque texture, as the fused loop takes it:
// 255 when it is the texture's, 0 when it is the diffuse alpha (ORed with
// it), kNotFused otherwise. Mirrors RunAlphaOp: arguments other than the
// texture read the diffuse colour, and operations it lacks pass CURRENT on.
uint32_t FusedAlpha(const StageSetup& ss) {
    const bool t1 = (ss.alphaArg1 & TA_SELECTMASK) == TA_TEXTURE, t2 = (ss.alphaArg2 & TA_SELECTMASK) == TA_TEXTURE;
    switch (ss.alphaOp) {
    case TOP_SELECTARG1: return t1 ? 255 : 0;
    case TOP_MODULATE: return t1 && t2 ? 255 : t1 || t2 ? 0 : kNotFused;
    case TOP_MODULATE2X:
    case TOP_ADD:
    case TOP_BLENDTEXTUREALPHA: return kNotFused;
    default: return 0;
    }
}

// The same for a texture with alpha, whose alpha the fused loop takes only
// as the texture's times the diffuse alpha (0).
uint32_t FusedAlphaOfTexture(const StageSetup& ss) {
    const bool t1 = (ss.alphaArg1 & TA_SELECTMASK) == TA_TEXTURE, t2 = (ss.alphaArg2 & TA_SELECTMASK) == TA_TEXTURE;
    return ss.alphaOp == TOP_MODULATE && t1 != t2 ? 0 : kNotFused;
}

template <ZKind K>
ZTestFn PickZTest(uint32_t func) {
    return func == CMP_LESSEQUAL ? &ZTest<K, true> : &ZTest<K, false>;
}

} // namespace

bool Rasteriser::Prepare(const StateSet& states, const SurfaceView& target, const SurfaceView* zbuffer,
                         const Viewport& viewport) {
    Setup& s = *m_setup;
    s.ready = false;
    if (!target.bits || target.width <= 0 || target.height <= 0) return false;
    const PixelFormat& cf = target.format;
    TgtFmt tf;
    if (cf.isDepth || cf.fourCC || cf.BytesPerPixel() < 2 || cf.BytesPerPixel() > 4) return false;
    if (cf.bitCount == 16 && cf.rMask == 0xF800 && cf.gMask == 0x07E0 && cf.bMask == 0x001F) tf = TgtFmt::R565;
    else if (cf.bitCount == 16 && cf.rMask == 0x7C00 && cf.gMask == 0x03E0 && cf.bMask == 0x001F && cf.aMask == 0)
        tf = TgtFmt::X555;
    else if (cf.bitCount == 32 && cf.rMask == 0xFF0000 && cf.gMask == 0xFF00 && cf.bMask == 0xFF)
        tf = TgtFmt::C8888;
    else tf = TgtFmt::Other;
    s.cbits = target.bits;
    s.cpitch = target.pitch;
    s.cRowPixels = target.width;
    s.zRowPixels = 0;
    s.cformat = cf;

    s.clipX0 = static_cast<int>(std::min<uint32_t>(viewport.x, 1u << 30));
    s.clipY0 = static_cast<int>(std::min<uint32_t>(viewport.y, 1u << 30));
    s.clipX1 = static_cast<int>(std::min<uint64_t>(uint64_t{viewport.x} + viewport.width, static_cast<uint64_t>(target.width)));
    s.clipY1 = static_cast<int>(std::min<uint64_t>(uint64_t{viewport.y} + viewport.height, static_cast<uint64_t>(target.height)));

    ZKind zk = ZKind::Off;
    if (zbuffer && zbuffer->bits && states.Render(RS_ZENABLE) != ZB_FALSE) {
        uint32_t bytes = zbuffer->format.BytesPerPixel();
        if (bytes == 2 || bytes == 4) {
            zk = bytes == 2 ? ZKind::Z16 : ZKind::Z32;
            uint32_t mask = zbuffer->format.depthMask ? zbuffer->format.depthMask : (bytes == 2 ? 0xFFFFu : 0xFFFFFFFFu);
            if (bytes == 2) mask &= 0xFFFF;
            s.zmask = mask;
            s.zbits = zbuffer->bits;
            s.zpitch = zbuffer->pitch;
            s.zRowPixels = zbuffer->width;
            s.zscale = static_cast<double>(mask) * 65536.0;
            s.clipX1 = std::min(s.clipX1, zbuffer->width);
            s.clipY1 = std::min(s.clipY1, zbuffer->height);
        }
    }
    s.zfunc = states.Render(RS_ZFUNC);
    s.zbias = static_cast<double>(std::min<uint32_t>(states.Render(RS_ZBIAS), 16)) / 65536.0;
    switch (zk) {
    case ZKind::Z16:
        s.ztest = PickZTest<ZKind::Z16>(s.zfunc);
        s.zwriteFn = states.Render(RS_ZWRITEENABLE) ? &ZWrite<ZKind::Z16> : nullptr;
        break;
    case ZKind::Z32:
        s.ztest = PickZTest<ZKind::Z32>(s.zfunc);
        s.zwriteFn = states.Render(RS_ZWRITEENABLE) ? &ZWrite<ZKind::Z32> : nullptr;
        break;
    default:
        s.ztest = &ZTest<ZKind::Off, true>;
        s.zwriteFn = nullptr;
        s.zscale = 0;
        break;
    }

    s.flat = states.Render(RS_SHADEMODE) == SHADE_FLAT;
    s.perspective = states.Render(RS_TEXTUREPERSPECTIVE) != 0;
    s.cull = states.Render(RS_CULLMODE);

    s.stageCount = 0;
    for (uint32_t i = 0; i < 2; ++i) {
        if (!SetupStage(states, i, s.st[i])) break;
        ++s.stageCount;
    }

    s.specular = states.Render(RS_SPECULARENABLE) != 0;
    s.fog = states.Render(RS_FOGENABLE) != 0;
    s.needSpec = s.specular || s.fog;
    s.fogColor = states.Render(RS_FOGCOLOR);
    s.alphaTest = states.Render(RS_ALPHATESTENABLE) != 0;
    s.alphaFunc = states.Render(RS_ALPHAFUNC);
    s.alphaRef = states.Render(RS_ALPHAREF);

    BlendKind bk = BlendKind::Off;
    s.srcBlend = states.Render(RS_SRCBLEND);
    s.dstBlend = states.Render(RS_DESTBLEND);
    if (states.Render(RS_ALPHABLENDENABLE)) {
        if (s.srcBlend == BLEND_SRCALPHA && s.dstBlend == BLEND_INVSRCALPHA) bk = BlendKind::SrcAlpha;
        else if (!(s.srcBlend == BLEND_ONE && s.dstBlend == BLEND_ZERO)) bk = BlendKind::Generic;
    }
    switch (tf) {
    case TgtFmt::R565: s.write = PickWrite<TgtFmt::R565>(bk); break;
    case TgtFmt::X555: s.write = PickWrite<TgtFmt::X555>(bk); break;
    case TgtFmt::C8888: s.write = PickWrite<TgtFmt::C8888>(bk); break;
    default: s.write = PickWrite<TgtFmt::Other>(bk); break;
    }
    // A texture with alpha goes through the fused loop with its alpha times
    // the diffuse alpha.
    const FusedTex ft = FusedTexOf(s.st[0]);
    const uint32_t alphaOr = HasAlpha(ft) ? FusedAlphaOfTexture(s.st[0]) : FusedAlpha(s.st[0]);
    const bool fusable = (tf == TgtFmt::R565 || tf == TgtFmt::C8888) && s.stageCount == 1 && ft != kNoFusedTex &&
                         FusedColor(s.st[0]) && FusedPitches(s.st[0]) && alphaOr != kNotFused &&
                         bk != BlendKind::Generic && (zk == ZKind::Off || (zk == ZKind::Z16 && s.zfunc == CMP_LESSEQUAL));
    s.fused[0] = s.fused[1] = nullptr;
    s.fusedOpaque[0] = s.fusedOpaque[1] = nullptr;
    s.fusedAlphaOr = alphaOr;
    const bool zwrite = s.zwriteFn != nullptr, blend = bk == BlendKind::SrcAlpha;
    auto pick = [&]<FusedTex X>() {
        if constexpr (X == FusedTex::White) {
            // Without a texture there is nothing to filter: one loop serves both.
            s.fused[0] = s.fused[1] = PickFused<false, X>(tf, zk, zwrite, blend);
        } else {
            s.fused[0] = PickFused<false, X>(tf, zk, zwrite, blend);
            s.fused[1] = PickFused<true, X>(tf, zk, zwrite, blend);
        }
        // With an opaque texture, triangles whose alpha is 255 throughout
        // may skip the blending.
        if constexpr (!HasAlpha(X)) {
            if (blend) {
                s.fusedOpaque[0] = PickFused<false, X>(tf, zk, zwrite, false);
                s.fusedOpaque[1] = X == FusedTex::White ? s.fusedOpaque[0] : PickFused<true, X>(tf, zk, zwrite, false);
            }
        }
    };
    if (fusable) {
        switch (ft) {
        case FusedTex::R565: pick.template operator()<FusedTex::R565>(); break;
        case FusedTex::A4444: pick.template operator()<FusedTex::A4444>(); break;
        case FusedTex::A1555: pick.template operator()<FusedTex::A1555>(); break;
        case FusedTex::A8888: pick.template operator()<FusedTex::A8888>(); break;
        default: pick.template operator()<FusedTex::White>(); break;
        }
    }
    s.ready = s.clipX0 < s.clipX1 && s.clipY0 < s.clipY1;
    return true;
}

void Rasteriser::DrawTriangle(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c,
                              const RasterVertex& flat) {
    Setup& s = *m_setup;
    if (!s.ready) return;
    const RasterVertex* v[3] = {&a, &b, &c};
    int64_t X[3], Y[3];
    for (int i = 0; i < 3; ++i) {
        if (!(std::fabs(v[i]->x) < kCoordLimit && std::fabs(v[i]->y) < kCoordLimit)) return;
        X[i] = std::lrintf(v[i]->x * 16.0f);
        Y[i] = std::lrintf(v[i]->y * 16.0f);
    }
    // Positive area: clockwise on the screen (y grows downwards).
    int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
    if (area == 0) return;
    if (s.cull == CULL_CW && area > 0) return;
    if (s.cull == CULL_CCW && area < 0) return;

    TriSetup t;
    t.ox = static_cast<float>(X[0]) / 16.0f;
    t.oy = static_cast<float>(Y[0]) / 16.0f;
    GradientBasis gb;
    gb.x1 = static_cast<float>(X[1] - X[0]) / 16.0f;
    gb.y1 = static_cast<float>(Y[1] - Y[0]) / 16.0f;
    gb.x2 = static_cast<float>(X[2] - X[0]) / 16.0f;
    gb.y2 = static_cast<float>(Y[2] - Y[0]) / 16.0f;
    gb.inv = 256.0f / static_cast<float>(area);

    float q[3];
    for (int i = 0; i < 3; ++i) q[i] = std::isfinite(v[i]->rhw) && v[i]->rhw > 1e-20f ? v[i]->rhw : 1e-20f;
    t.affine = !s.perspective || (q[0] == q[1] && q[1] == q[2]);
    if (t.affine) q[0] = q[1] = q[2] = 1.0f;
    t.q = gb.Make(q[0], q[1], q[2]);
    for (int st = 0; st < s.stageCount; ++st) {
        if (!s.st[st].textured) continue;
        t.u[st] = gb.Make(v[0]->tex[st][0] * q[0], v[1]->tex[st][0] * q[1], v[2]->tex[st][0] * q[2]);
        t.v[st] = gb.Make(v[0]->tex[st][1] * q[0], v[1]->tex[st][1] * q[1], v[2]->tex[st][1] * q[2]);
    }
    for (int ch = 0; ch < 8; ++ch) {
        if (ch >= 4 && !s.needSpec) {
            t.cconst[ch] = true;
            continue;
        }
        // Flat shading takes colours (not the fog factor) from one vertex.
        if (s.flat && ch < 7) {
            t.cconst[ch] = true;
            t.c[ch].v0 = static_cast<float>(ChannelOf(flat, ch));
            continue;
        }
        uint32_t c0 = ChannelOf(*v[0], ch), c1 = ChannelOf(*v[1], ch), c2 = ChannelOf(*v[2], ch);
        t.cconst[ch] = c0 == c1 && c1 == c2;
        if (t.cconst[ch]) {
            t.c[ch].v0 = static_cast<float>(c0);
        } else {
            t.c[ch] = gb.Make(static_cast<float>(c0) * q[0], static_cast<float>(c1) * q[1], static_cast<float>(c2) * q[2]);
        }
    }
    {
        double dx1 = gb.x1, dy1 = gb.y1, dx2 = gb.x2, dy2 = gb.y2;
        double inv = 256.0 / static_cast<double>(area);
        double z0 = v[0]->z, z1 = v[1]->z, z2 = v[2]->z;
        t.z0 = z0;
        t.zdx = ((z1 - z0) * dy2 - (z2 - z0) * dy1) * inv;
        t.zdy = ((z2 - z0) * dx1 - (z1 - z0) * dx2) * inv;
        if (!std::isfinite(t.z0) || !std::isfinite(t.zdx) || !std::isfinite(t.zdy)) return;
        const double step = t.zdx * s.zscale;
        t.zstep = std::fabs(step) < 0x1p62 ? static_cast<int64_t>(step) : 0;
    }
    t.varyingCount = 0;
    for (int ch = 0; ch < 8; ++ch)
        if (!t.cconst[ch]) t.varying[t.varyingCount++] = ch;

    // Scan order: top, middle, bottom.
    int o[3] = {0, 1, 2};
    // A stable insertion sort: vertices on one row keep their order.
    if (Y[o[1]] < Y[o[0]]) std::swap(o[0], o[1]);
    if (Y[o[2]] < Y[o[1]]) {
        std::swap(o[1], o[2]);
        if (Y[o[1]] < Y[o[0]]) std::swap(o[0], o[1]);
    }
    const int64_t xt = X[o[0]], yt = Y[o[0]], xm = X[o[1]], ym = Y[o[1]], xb = X[o[2]], yb = Y[o[2]];
    int jt = FirstCell(yt), jm = FirstCell(ym), jb = FirstCell(yb);
    bool longLeft = (xm - xt) * (yb - yt) - (ym - yt) * (xb - xt) > 0;

    ChunkValues cv{};
    cv.diffConst = t.cconst[0] && t.cconst[1] && t.cconst[2] && t.cconst[3];
    cv.specConst = t.cconst[4] && t.cconst[5] && t.cconst[6] && t.cconst[7];
    if (cv.diffConst)
        cv.diffPacked = Pack(static_cast<uint32_t>(t.c[0].v0), static_cast<uint32_t>(t.c[1].v0),
                             static_cast<uint32_t>(t.c[2].v0), static_cast<uint32_t>(t.c[3].v0));
    if (cv.specConst)
        cv.specPacked = Pack(static_cast<uint32_t>(t.c[7].v0), static_cast<uint32_t>(t.c[4].v0),
                             static_cast<uint32_t>(t.c[5].v0), static_cast<uint32_t>(t.c[6].v0));
    for (int ch = 0; ch < 8; ++ch) {
        if (t.cconst[ch]) {
            cv.c[ch] = static_cast<int32_t>(t.c[ch].v0) << 16;
            cv.dc[ch] = 0;
        }
    }

    // The fused loops for this triangle: those without blending where its
    // alpha is 255 at every pixel (the texture's opaque alpha, or a constant
    // diffuse alpha of 255).
    FusedFn* const fused =
        s.fusedOpaque[0] && (s.fusedAlphaOr == 255 || (t.cconst[0] && cv.c[0] == (255 << 16))) ? s.fusedOpaque
                                                                                             : s.fused;
    const auto zlimit = static_cast<int64_t>(s.zscale);
    auto span = [&](int y, int xl, int xr) {
        const float py = static_cast<float>(y) + 0.5f - t.oy;
        const double pyd = static_cast<double>(y) + 0.5 - t.oy;
        for (int x = xl; x < xr; x += kChunk) {
            const int n = std::min(kChunk, xr - x);
            const float px = static_cast<float>(x) + 0.5f - t.ox;
            const float fn = static_cast<float>(n);
            // Depth is linear on the screen.
            if (s.zscale != 0) {
                double pxd = static_cast<double>(x) + 0.5 - t.ox;
                double zs = t.z0 + t.zdx * pxd + t.zdy * pyd - s.zbias;
                // Inside the depth range at both ends, the triangle's own step
                // is taken; otherwise both ends are clamped, so every pixel
                // between stays in range.
                bool stepped = false;
                if (zs >= 0.0 && zs <= 1.0) {
                    cv.z = static_cast<int64_t>(zs * s.zscale);
                    const int64_t zend = cv.z + t.zstep * (n - 1);
                    cv.dz = t.zstep;
                    stepped = zend >= 0 && zend <= zlimit;
                }
                if (!stepped) {
                    double ze = Clamp01(zs + t.zdx * (n - 1)) * s.zscale;
                    zs = Clamp01(zs) * s.zscale;
                    cv.z = static_cast<int64_t>(zs);
                    cv.dz = n > 1 ? static_cast<int64_t>((ze - zs) / (n - 1)) : 0;
                }
            }
            // An affine triangle's q is 1 everywhere: its divisions are skipped.
            float is = 1.0f, ie = 1.0f;
            if (!t.affine) {
                float qs = t.q.At(px, py), qe = qs + t.q.dx * fn;
                qs = std::max(qs, 1e-20f);
                qe = std::max(qe, 1e-20f);
                is = 1.0f / qs;
                ie = 1.0f / qe;
            }
            const float inv_n = kInverse[static_cast<size_t>(n)];
            for (int k = 0; k < t.varyingCount; ++k) {
                const int ch = t.varying[k];
                float cs = t.c[ch].At(px, py), ce = cs + t.c[ch].dx * fn;
                cs = Clamp255(cs * is);
                ce = Clamp255(ce * ie);
                cv.c[ch] = static_cast<int32_t>(cs * 65536.0f);
                cv.dc[ch] = static_cast<int32_t>((ce - cs) * inv_n * 65536.0f);
            }
            for (int st = 0; st < s.stageCount; ++st) {
                const StageSetup& ss = s.st[st];
                if (!ss.textured) continue;
                float us = t.u[st].At(px, py), vs = t.v[st].At(px, py);
                float ue = us + t.u[st].dx * fn, ve = vs + t.v[st].dx * fn;
                us *= is;
                vs *= is;
                ue *= ie;
                ve *= ie;
                cv.u[st] = ToFixedWrap(us);
                cv.v[st] = ToFixedWrap(vs);
                cv.du[st] = ToFixedStep((ue - us) * inv_n);
                cv.dv[st] = ToFixedStep((ve - vs) * inv_n);
                if (ss.needLod) {
                    float dudx = (t.u[st].dx - us * t.q.dx) * is, dvdx = (t.v[st].dx - vs * t.q.dx) * is;
                    float dudy = (t.u[st].dy - us * t.q.dy) * is, dvdy = (t.v[st].dy - vs * t.q.dy) * is;
                    PickLevel(ss, dudx, dvdx, dudy, dvdy, cv.level[st], cv.linear[st]);
                } else {
                    cv.level[st] = 0;
                    cv.linear[st] = ss.magLinear;
                }
            }
            if (fused[0]) fused[cv.linear[0] ? 1 : 0](s, cv, x, y, n);
            else RunChunk(s, cv, x, y, n);
        }
    };

    auto prefetch = [&](int j, int64_t l, int64_t r) { PrefetchRow(s, j, l, r); };
    // A narrow triangle's rows are asked for several rows ahead, across its
    // bounding box: their spans are too short to hide a miss behind one row.
    // Wider rows are asked for one ahead, between the edges.
    const int64_t boxL = FloorDiv(std::min({X[0], X[1], X[2]}), 16);
    const int64_t boxR = FloorDiv(std::max({X[0], X[1], X[2]}), 16) + 1;
    const bool narrow = boxR - boxL <= 64;
    const int rowsEnd = std::min(jb, s.clipY1);
    if (narrow) {
        for (int j = std::max(jt, s.clipY0); j < std::min(rowsEnd, std::max(jt, s.clipY0) + kRowsAhead); ++j)
            prefetch(j, boxL, boxR);
    }
    auto walk = [&](int j0, int j1, Edge& left, Edge& right) {
        for (int j = j0; j < j1; ++j) {
            int xl = static_cast<int>(std::max<int64_t>(left.q, s.clipX0));
            int xr = static_cast<int>(std::min<int64_t>(right.q, s.clipX1));
            left.Step();
            right.Step();
            if (narrow) {
                if (j + kRowsAhead < rowsEnd) prefetch(j + kRowsAhead, boxL, boxR);
            } else if (j + 1 < j1) {
                prefetch(j + 1, left.q, right.q);
            }
            if (xl < xr) span(j, xl, xr);
        }
    };

    Edge longEdge, shortEdge;
    // Upper part: rows [jt, jm) between the long edge and top-middle.
    int j0 = std::max(jt, s.clipY0), j1 = std::min(jm, s.clipY1);
    if (j0 < j1) {
        longEdge.Init(xt, yt, xb, yb, j0);
        shortEdge.Init(xt, yt, xm, ym, j0);
        if (longLeft) walk(j0, j1, longEdge, shortEdge);
        else walk(j0, j1, shortEdge, longEdge);
    }
    // The long edge walked down to row jm goes on from there.
    const bool longAtMiddle = j0 < j1 && j1 == jm;
    j0 = std::max(jm, s.clipY0);
    j1 = std::min(jb, s.clipY1);
    if (j0 < j1) {
        if (!longAtMiddle) longEdge.Init(xt, yt, xb, yb, j0);
        shortEdge.Init(xm, ym, xb, yb, j0);
        if (longLeft) walk(j0, j1, longEdge, shortEdge);
        else walk(j0, j1, shortEdge, longEdge);
    }
}

bool Rasteriser::DrawRectangle(const RasterVertex* const first[3], const RasterVertex* const second[3]) {
    Setup& s = *m_setup;
    if (!g_allowRectangles) return false;
    const RasterVertex* const v[6] = {first[0], first[1], first[2], second[0], second[1], second[2]};
    int64_t X[6], Y[6];
    for (int i = 0; i < 6; ++i) {
        if (!(std::fabs(v[i]->x) < kCoordLimit && std::fabs(v[i]->y) < kCoordLimit)) return false;
        X[i] = std::lrintf(v[i]->x * 16.0f);
        Y[i] = std::lrintf(v[i]->y * 16.0f);
    }
    const int64_t x0 = *std::min_element(X, X + 6), x1 = *std::max_element(X, X + 6);
    const int64_t y0 = *std::min_element(Y, Y + 6), y1 = *std::max_element(Y, Y + 6);
    if (x0 == x1 || y0 == y1) return false;
    // Every vertex sits at a corner (bit 0: right, bit 1: bottom); each
    // triangle has three different corners, and the corners they lack are
    // opposite, so they meet along a diagonal and cover the rectangle once.
    int corner[6];
    for (int i = 0; i < 6; ++i) {
        if ((X[i] != x0 && X[i] != x1) || (Y[i] != y0 && Y[i] != y1)) return false;
        corner[i] = (X[i] == x1 ? 1 : 0) | (Y[i] == y1 ? 2 : 0);
    }
    auto lacking = [&](int at) {
        const unsigned seen = (1u << corner[at]) | (1u << corner[at + 1]) | (1u << corner[at + 2]);
        return std::popcount(seen) == 3 ? std::countr_zero(~seen) : -1;
    };
    const int lackA = lacking(0), lackB = lacking(3);
    if (lackA < 0 || lackB != 3 - lackA) return false;
    for (int t = 0; t < 6; t += 3) {
        const int64_t area = (X[t + 1] - X[t]) * (Y[t + 2] - Y[t]) - (X[t + 2] - X[t]) * (Y[t + 1] - Y[t]);
        if ((s.cull == CULL_CW && area > 0) || (s.cull == CULL_CCW && area < 0)) return false;
    }
    // One depth, rhw (unless interpolation is affine anyway) and colour pair.
    const RasterVertex& r = *v[0];
    if (!std::isfinite(r.z)) return false;
    for (const RasterVertex* p : v) {
        if (p->z != r.z || p->diffuse != r.diffuse || p->specular != r.specular) return false;
        if (s.perspective && !(p->rhw == r.rhw)) return false;
    }
    // Per stage: u taken at the left and right edges, v at the top and bottom.
    float edgeU[2][2], edgeV[2][2];
    for (int st = 0; st < s.stageCount; ++st) {
        if (!s.st[st].textured) continue;
        bool knownU[2] = {false, false}, knownV[2] = {false, false};
        for (int i = 0; i < 6; ++i) {
            const float tu = v[i]->tex[st][0], tv = v[i]->tex[st][1];
            if (!std::isfinite(tu) || !std::isfinite(tv)) return false;
            const int side = corner[i] & 1, edge = corner[i] >> 1;
            if (knownU[side] && edgeU[st][side] != tu) return false;
            if (knownV[edge] && edgeV[st][edge] != tv) return false;
            edgeU[st][side] = tu;
            edgeV[st][edge] = tv;
            knownU[side] = knownV[edge] = true;
        }
    }
    if (!s.ready) return true;
    ++s.rectangles;

    const int xl = std::max(FirstCell(x0), s.clipX0), xr = std::min(FirstCell(x1), s.clipX1);
    const int yt = std::max(FirstCell(y0), s.clipY0), yb = std::min(FirstCell(y1), s.clipY1);
    if (xl >= xr || yt >= yb) return true;

    // The values a triangle of these corners would give: constant colours
    // and depth, texture coordinates stepping along their own axis only.
    ChunkValues cv{};
    for (int ch = 0; ch < 8; ++ch)
        cv.c[ch] = ch >= 4 && !s.needSpec ? 0 : static_cast<int32_t>(ChannelOf(r, ch) << 16);
    cv.diffConst = cv.specConst = true;
    cv.diffPacked = r.diffuse;
    cv.specPacked = r.specular;
    if (s.zscale != 0) cv.z = static_cast<int64_t>(Clamp01(static_cast<double>(r.z) - s.zbias) * s.zscale);
    const double left = static_cast<double>(x0) / 16.0, top = static_cast<double>(y0) / 16.0;
    double dudx[2] = {0, 0}, dvdy[2] = {0, 0};
    for (int st = 0; st < s.stageCount; ++st) {
        const StageSetup& ss = s.st[st];
        if (!ss.textured) continue;
        dudx[st] = (static_cast<double>(edgeU[st][1]) - edgeU[st][0]) * 16.0 / static_cast<double>(x1 - x0);
        dvdy[st] = (static_cast<double>(edgeV[st][1]) - edgeV[st][0]) * 16.0 / static_cast<double>(y1 - y0);
        cv.du[st] = ToFixedStep(dudx[st]);
        cv.dv[st] = 0;
        cv.level[st] = 0;
        cv.linear[st] = ss.magLinear;
        if (ss.needLod)
            PickLevel(ss, static_cast<float>(dudx[st]), 0.0f, 0.0f, static_cast<float>(dvdy[st]), cv.level[st],
                      cv.linear[st]);
    }
    FusedFn* const fused =
        s.fusedOpaque[0] && (s.fusedAlphaOr == 255 || (r.diffuse >> 24) == 255) ? s.fusedOpaque : s.fused;
    for (int j = yt; j < std::min(yb, yt + kRowsAhead); ++j) PrefetchRow(s, j, xl, xr);
    for (int y = yt; y < yb; ++y) {
        if (y + kRowsAhead < yb) PrefetchRow(s, y + kRowsAhead, xl, xr);
        const double py = static_cast<double>(y) + 0.5 - top;
        for (int st = 0; st < s.stageCount; ++st)
            if (s.st[st].textured) cv.v[st] = ToFixedWrap(edgeV[st][0] + py * dvdy[st]);
        for (int x = xl; x < xr; x += kChunk) {
            const int n = std::min(kChunk, xr - x);
            const double px = static_cast<double>(x) + 0.5 - left;
            for (int st = 0; st < s.stageCount; ++st)
                if (s.st[st].textured) cv.u[st] = ToFixedWrap(edgeU[st][0] + px * dudx[st]);
            if (fused[0]) fused[cv.linear[0] ? 1 : 0](s, cv, x, y, n);
            else RunChunk(s, cv, x, y, n);
        }
    }
    return true;
}

void Rasteriser::DrawLine(const RasterVertex& a, const RasterVertex& b) {
    Setup& s = *m_setup;
    if (!s.ready) return;
    if (!(std::fabs(a.x) < kCoordLimit && std::fabs(a.y) < kCoordLimit && std::fabs(b.x) < kCoordLimit &&
          std::fabs(b.y) < kCoordLimit))
        return;
    // Steps along the major axis through the pixel containing each end; the
    // minor coordinate is taken at the pixel centre of the major axis.
    const float dx = b.x - a.x, dy = b.y - a.y;
    const bool xMajor = std::fabs(dx) >= std::fabs(dy);
    const float a0 = xMajor ? a.x : a.y, a1 = xMajor ? b.x : b.y;
    int i0 = static_cast<int>(std::floor(a0)), i1 = static_cast<int>(std::floor(a1));
    const int stepDir = i1 >= i0 ? 1 : -1;
    const float len = a1 - a0;
    // Only the steps inside the clip rectangle along the major axis matter.
    const int lo = xMajor ? s.clipX0 : s.clipY0, hi = (xMajor ? s.clipX1 : s.clipY1) - 1;
    if (std::max(i0, i1) < lo || std::min(i0, i1) > hi) return;
    i0 = std::clamp(i0, lo, hi);
    i1 = std::clamp(i1, lo, hi);
    ChunkValues cv{};
    for (int i = i0;; i += stepDir) {
        float tt = len != 0 ? (static_cast<float>(i) + 0.5f - a0) / len : 0.0f;
        tt = std::clamp(tt, 0.0f, 1.0f);
        float minor = xMajor ? a.y + dy * tt : a.x + dx * tt;
        int m = static_cast<int>(std::floor(minor));
        int px = xMajor ? i : m, py = xMajor ? m : i;
        if (px >= s.clipX0 && px < s.clipX1 && py >= s.clipY0 && py < s.clipY1) {
            if (s.zscale != 0) {
                double z = Clamp01(static_cast<double>(a.z) + (static_cast<double>(b.z) - a.z) * tt - s.zbias);
                cv.z = static_cast<int64_t>(z * s.zscale);
            }
            const RasterVertex& cs = a;
            for (int ch = 0; ch < 8; ++ch) {
                float c0 = static_cast<float>(ChannelOf(a, ch)), c1 = static_cast<float>(ChannelOf(b, ch));
                float c = (s.flat && ch < 7) ? static_cast<float>(ChannelOf(cs, ch)) : c0 + (c1 - c0) * tt;
                cv.c[ch] = static_cast<int32_t>(Clamp255(c) * 65536.0f);
            }
            for (int st = 0; st < s.stageCount; ++st) {
                cv.u[st] = ToFixedWrap(a.tex[st][0] + (b.tex[st][0] - a.tex[st][0]) * tt);
                cv.v[st] = ToFixedWrap(a.tex[st][1] + (b.tex[st][1] - a.tex[st][1]) * tt);
                cv.linear[st] = s.st[st].magLinear;
            }
            RunChunk(s, cv, px, py, 1);
        }
        if (i == i1) break;
    }
}

} // namespace platform::d3d
