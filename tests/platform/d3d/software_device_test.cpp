/*
 * Draws small scenes on a software Direct3D-style device and checks the pixels, raw depth values
 * and result codes that come back. Most tests build a Rig, which binds a cleared colour target and
 * z-buffer to a fresh device, then set states, send vertices already in screen coordinates and
 * compare single pixels with values worked out by hand. Several of the later tests instead draw
 * one seeded scene twice, along two paths or under two settings, and compare the two results. The
 * switches for wide vectors and rectangle filling are not part of a device, so a test that changes
 * one turns it back on before the next drawing relies on it.
 */
#include "platform/d3d/d3d_software_device.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "d3d_test_support.h"

using namespace platform;
using namespace platform::d3d;
using d3d_test::Image;
using d3d_test::OwnedTexture;
using d3d_test::V;

namespace {

// A device drawing into a 5-6-5 (or other) target with a 16-bit z-buffer.
struct Rig {
    // Members are built in this order whatever the constructor's list says. The images must come
    // before rt, which is made from their views, and rt before dev, which is handed its address;
    // on the way out dev goes first, while its target still exists.
    Image target;
    Image depth;
    ViewRenderTarget rt;
    SoftwareDevice dev;
    // Starts from a known state: colour 0 and the farthest depth. That is why the tests can read
    // any non-zero pixel as drawn, and a raw 0xFFFF in the 16-bit z-buffer as untouched.
    Rig(int32_t w, int32_t h, const PixelFormat& fmt = formats::kRGB565, const PixelFormat& zfmt = formats::kZ16)
        : target(w, h, fmt), depth(w, h, zfmt), rt(target.view, &depth.view) {
        EXPECT_EQ(dev.SetRenderTarget(&rt), kOk);
        EXPECT_EQ(dev.Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0, 1.0f, 0), kOk);
    }
    // Ends the stage cascade at stage 0, so the diffuse colour and its alpha reach the target.
    // Left at its defaults, stage 0 takes alpha from the texture, and the diffuse alpha that the
    // blending tests depend on would be lost.
    void Untextured() {
        dev.SetTextureStageState(0, TSS_COLOROP, TOP_DISABLE);
        dev.SetTextureStageState(0, TSS_ALPHAOP, TOP_DISABLE);
    }
    // Under the default CULL_CCW only a clockwise triangle (y down) shows, so the corners must be
    // given in that order unless the test turns culling off.
    HResult Tri(const TLVertex& a, const TLVertex& b, const TLVertex& c) {
        TLVertex v[3] = {a, b, c};
        return dev.DrawPrimitive(PT_TRIANGLELIST, kFvfTLVertex, v, 3, 0);
    }
    // A rectangle as a two-triangle strip (clockwise triangles).
    HResult Quad(float x0, float y0, float x1, float y1, float z, uint32_t diffuse, uint32_t specular = 0xFF000000,
                 float u0 = 0, float v0 = 0, float u1 = 1, float v1 = 1) {
        // Corners go top-left, top-right, bottom-left, bottom-right, the order a strip needs for a
        // rectangle. The default specular of 0xFF000000 is neutral: alpha 255 means no fog and
        // black adds nothing. The default coordinates spread the whole texture over the rectangle.
        TLVertex v[4] = {V(x0, y0, z, diffuse, u0, v0, specular), V(x1, y0, z, diffuse, u1, v0, specular),
                         V(x0, y1, z, diffuse, u0, v1, specular), V(x1, y1, z, diffuse, u1, v1, specular)};
        return dev.DrawPrimitive(PT_TRIANGLESTRIP, kFvfTLVertex, v, 4, 0);
    }
};

// Coverage of a pixel centre by the top-left rule, from the edge equations of
// a clockwise triangle (y down).
bool Covers(const float (*p)[2], float px, float py) {
    for (int i = 0; i < 3; ++i) {
        const float* a = p[i];
        const float* b = p[(i + 1) % 3];
        // Positive for a point on the inner side of the edge from a to b. For the edge (1,1) to
        // (14,1) and a centre at y = 1.5 it is 13 * 0.5 = 6.5, inside. The sign holds only for
        // clockwise corners; the other winding would reject the interior.
        float e = (b[0] - a[0]) * (py - a[1]) - (b[1] - a[1]) * (px - a[0]);
        // A horizontal edge running right has the interior below it, and an edge running up has it
        // to the right. Only a centre lying exactly on one of those two kinds belongs to the
        // triangle, so two triangles sharing an edge never both claim it.
        bool topLeft = (b[1] == a[1] && b[0] > a[0]) || b[1] < a[1];
        if (e < 0 || (e == 0 && !topLeft)) return false;
    }
    return true;
}

// A sprite as two triangles of a list, the way particles come: corners
// top-left, top-right, bottom-right, bottom-left, triangles 0 2 1 and 0 3 2.
struct Sprite {
    float x0, y0, x1, y1, z;
    uint32_t diffuse, specular;
    float u0, v0, u1, v1;
    // Expands the four corners to six vertices, so out needs room for six. Afterwards out[0] is
    // top-left, out[1] bottom-right, out[2] top-right and out[4] bottom-left; the strip drawing in
    // a later test picks its corners by these positions.
    void Into(TLVertex* out) const {
        const TLVertex c[4] = {V(x0, y0, z, diffuse, u0, v0, specular), V(x1, y0, z, diffuse, u1, v0, specular),
                               V(x1, y1, z, diffuse, u1, v1, specular), V(x0, y1, z, diffuse, u0, v1, specular)};
        // Both triangles run counter-clockwise on the screen, so a sprite is visible only with
        // CULL_NONE or CULL_CW.
        const int order[6] = {0, 2, 1, 0, 3, 2};
        for (int k = 0; k < 6; ++k) out[k] = c[order[k]];
    }
};

// Random sprites over a 48 x 40 target, some past its sides. Exact ones sit
// on whole pixels and take a sixteenth of a texture unit per pixel, so their
// texture coordinates are exact at every pixel centre.
std::vector<TLVertex> RandomSprites(std::mt19937& rng, int count, bool exact, bool opaque, bool fog) {
    // The same generator state and arguments give the same list, which lets a caller repeat a
    // scene. Positions from -10 to 52 with sizes up to 30 push some sprites over the edges of the
    // target, so clipping is exercised too.
    std::uniform_real_distribution<float> pos(-10.0f, 52.0f), size(0.5f, 30.0f), unit(0.0f, 1.0f), tc(-2.0f, 2.0f);
    std::vector<TLVertex> out(static_cast<size_t>(count) * 6);
    for (int i = 0; i < count; ++i) {
        Sprite sp{};
        sp.x0 = pos(rng);
        sp.y0 = pos(rng);
        sp.x1 = sp.x0 + size(rng);
        sp.y1 = sp.y0 + size(rng);
        sp.u0 = tc(rng);
        sp.v0 = tc(rng);
        if (exact) {
            sp.x0 = std::floor(sp.x0);
            sp.y0 = std::floor(sp.y0);
            // Adding one after rounding down keeps a sprite at least one pixel wide. From x0 = 3.2
            // and x1 = 3.7, plain rounding would give 3 and 3, an empty sprite; this gives 3 and
            // 4.
            sp.x1 = std::floor(sp.x1) + 1.0f;
            sp.y1 = std::floor(sp.y1) + 1.0f;
            sp.u0 = std::floor(sp.u0 * 16.0f) / 16.0f;
            sp.v0 = std::floor(sp.v0 * 16.0f) / 16.0f;
            // One sixteenth per pixel, starting from a multiple of a sixteenth, puts a pixel
            // centre on a multiple of 1/32, which a float holds exactly. On a 16-texel texture
            // that is the middle of a texel, as far as possible from an edge where rounding could
            // choose the neighbour.
            sp.u1 = sp.u0 + (sp.x1 - sp.x0) / 16.0f;
            sp.v1 = sp.v0 + (sp.y1 - sp.y0) / 16.0f;
        } else {
            sp.u1 = tc(rng);
            sp.v1 = tc(rng);
        }
        sp.z = unit(rng);
        // The mask sets only the alpha bits, so opaque sprites keep random colours.
        sp.diffuse = static_cast<uint32_t>(rng()) | (opaque ? 0xFF000000u : 0u);
        // With fog, the random word supplies both the fog factor in its alpha and a specular
        // colour; otherwise the neutral value has no influence.
        sp.specular = fog ? static_cast<uint32_t>(rng()) : 0xFF000000u;
        sp.Into(&out[static_cast<size_t>(i) * 6]);
    }
    return out;
}

} // namespace

// Checks coverage against Covers, an independent computation, for a right triangle whose diagonal
// passes exactly through pixel centres. Pixel (7,7) has its centre at 7.5 + 7.5 = 15, on the line
// from (14,1) to (1,14); this is neither a top nor a left edge, so the pixel stays empty. Covered
// pixels are those with x and y from 1 and x + y up to 13, 78 in number.
TEST(SoftwareDevice, TriangleCoverageFollowsTopLeftRule) {
    Rig rig(16, 16);
    rig.Untextured();
    ASSERT_EQ(rig.Tri(V(1, 1, 0.5f, 0xFFFF0000), V(14, 1, 0.5f, 0xFFFF0000), V(1, 14, 0.5f, 0xFFFF0000)), kOk);
    EXPECT_EQ(rig.target.At(2, 2), 0xF800u);
    EXPECT_EQ(rig.target.At(14, 14), 0u);
    // Same corners in the same clockwise order as the drawn triangle, as Covers requires.
    const float tri[3][2] = {{1, 1}, {14, 1}, {1, 14}};
    int expected = 0, drawn = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            bool in = Covers(tri, x + 0.5f, y + 0.5f);
            expected += in;
            drawn += rig.target.At(x, y) != 0;
            EXPECT_EQ(rig.target.At(x, y) != 0, in) << x << "," << y;
        }
    EXPECT_EQ(drawn, expected);
}

TEST(SoftwareDevice, SharedEdgesAreDrawnOnceAndLeaveNoGaps) {
    // Additive blending shows double coverage as a brighter pixel.
    Rig rig(32, 32, formats::kARGB8888);
    // With texturing off, the small diffuse value is added as it stands: a pixel covered once
    // holds 0x10 per channel, one covered twice 0x20, and a gap stays 0.
    rig.Untextured();
    rig.dev.SetRenderState(RS_CULLMODE, CULL_NONE);
    // Depth is taken out of play, so a second hit on a pixel could not be hidden by the z-test.
    rig.dev.SetRenderState(RS_ZENABLE, ZB_FALSE);
    rig.dev.SetRenderState(RS_ALPHABLENDENABLE, 1);
    rig.dev.SetRenderState(RS_SRCBLEND, BLEND_ONE);
    rig.dev.SetRenderState(RS_DESTBLEND, BLEND_ONE);
    // A fan of triangles around an off-grid centre covering the square.
    const float c[2] = {13.3f, 17.7f};
    // Neighbouring triangles share a slanted edge from the centre to a corner of the square, and
    // those four edges are where a gap or a double hit would appear.
    const float ring[][2] = {{2, 2}, {30, 2}, {30, 30}, {2, 30}};
    for (int i = 0; i < 4; ++i) {
        const float* a = ring[i];
        const float* b = ring[(i + 1) % 4];
        rig.Tri(V(c[0], c[1], 0, 0xFF101010), V(a[0], a[1], 0, 0xFF101010), V(b[0], b[1], 0, 0xFF101010));
    }
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // The square's own sides lie on whole coordinates, between pixel centres: the centre
            // 2.5 is inside and 30.5 is outside, hence 2 up to but not including 30.
            bool inside = x >= 2 && x < 30 && y >= 2 && y < 30;
            EXPECT_EQ(rig.target.Argb(x, y) & 0xFFFFFF, inside ? 0x101010u : 0u) << x << "," << y;
        }
}

// A cull mode names the winding that is dropped. Both windings are tried under each of the three
// modes, with a new Rig per case so that no earlier triangle can remain in the target.
TEST(SoftwareDevice, CullModes) {
    struct Case {
        uint32_t cull;
        bool clockwise;
        bool drawn;
    } cases[] = {
        {CULL_CCW, true, true},  {CULL_CCW, false, false}, {CULL_CW, true, false},
        {CULL_CW, false, true},  {CULL_NONE, true, true},  {CULL_NONE, false, true},
    };
    for (const auto& c : cases) {
        Rig rig(8, 8);
        rig.Untextured();
        rig.dev.SetRenderState(RS_CULLMODE, c.cull);
        // In the order a, b, d these corners run clockwise with y down; swapping the last two
        // reverses the winding without changing the area covered.
        TLVertex a = V(0, 0, 0, 0xFFFFFFFF), b = V(8, 0, 0, 0xFFFFFFFF), d = V(0, 8, 0, 0xFFFFFFFF);
        if (c.clockwise) rig.Tri(a, b, d);
        else rig.Tri(a, d, b);
        EXPECT_EQ(rig.target.At(1, 1) != 0, c.drawn) << c.cull << " " << c.clockwise;
    }
}

// The two rectangles overlap from 4 to 12, so pixel (8,8) is contested while (14,14) belongs to
// the farther green one alone. Drawing them in both orders separates a real depth test from plain
// overpainting.
TEST(SoftwareDevice, DepthTestKeepsNearerSurfaceInEitherOrder) {
    for (bool nearFirst : {true, false}) {
        Rig rig(16, 16);
        rig.Untextured();
        if (nearFirst) {
            rig.Quad(0, 0, 12, 12, 0.3f, 0xFFFF0000);
            rig.Quad(4, 4, 16, 16, 0.6f, 0xFF00FF00);
        } else {
            rig.Quad(4, 4, 16, 16, 0.6f, 0xFF00FF00);
            rig.Quad(0, 0, 12, 12, 0.3f, 0xFFFF0000);
        }
        EXPECT_EQ(rig.target.At(8, 8), 0xF800u) << nearFirst;
        EXPECT_EQ(rig.target.At(14, 14), 0x07E0u);
        uint32_t raw = 0;
        ASSERT_EQ(rig.dev.ReadDepth(8, 8, &raw), kOk);
        // 0.3 * 65535 is 19660.5, so a tolerance of one accepts rounding in either direction.
        EXPECT_NEAR(raw, 0.3 * 0xFFFF, 1.0);
    }
}

// The first draw passes the test but must not record its 0.3. The farther second draw then still
// compares 0.6 with the cleared 1.0 and replaces the red.
TEST(SoftwareDevice, DepthWriteOffLeavesClearedDepth) {
    Rig rig(16, 16);
    rig.Untextured();
    rig.dev.SetRenderState(RS_ZWRITEENABLE, 0);
    rig.Quad(0, 0, 16, 16, 0.3f, 0xFFFF0000);
    rig.Quad(0, 0, 16, 16, 0.6f, 0xFF00FF00);
    uint32_t raw = 0;
    ASSERT_EQ(rig.dev.ReadDepth(5, 5, &raw), kOk);
    EXPECT_EQ(raw, 0xFFFFu);
    EXPECT_EQ(rig.target.At(5, 5), 0x07E0u);  // nothing held the later draw back
}

// Depth 0.5 is stored as half of the format's largest value, which shows that the scale follows
// the number of depth bits. In 16 bits that is 32767.5, so the tolerance of two covers the
// rounding.
TEST(SoftwareDevice, DepthFormatsStoreScaledDepth) {
    struct Case {
        PixelFormat fmt;
        uint32_t expected;
    } cases[] = {
        {formats::kZ16, 0x8000},
        {formats::kZ24, 0x800000},
        {formats::kZ32, 0x80000000},
    };
    for (const auto& c : cases) {
        Rig rig(8, 8, formats::kRGB565, c.fmt);
        rig.Untextured();
        rig.Quad(0, 0, 8, 8, 0.5f, 0xFFFFFFFF);
        uint32_t raw = 0;
        ASSERT_EQ(rig.dev.ReadDepth(3, 3, &raw), kOk);
        // The mask leaves only the depth bits, so whatever shares the word with a 24-bit depth
        // cannot affect the comparison.
        EXPECT_NEAR(static_cast<double>(raw & c.fmt.depthMask), c.expected, 2.0) << c.fmt.bitCount;
        // Equal depth passes LESSEQUAL; a farther surface does not.
        rig.Quad(0, 0, 8, 8, 0.5f, 0xFF00FF00);
        EXPECT_EQ(rig.target.At(3, 3), 0x07E0u);
        rig.Quad(0, 0, 8, 8, 0.51f, 0xFF0000FF);
        EXPECT_EQ(rig.target.At(3, 3), 0x07E0u);
    }
}

// CMP_LESS makes an equal depth fail, so the second draw at 0.5 leaves the red in place. With a
// bias of one the same draw must count as slightly nearer and win.
TEST(SoftwareDevice, ZBiasPullsCoplanarDrawForward) {
    Rig rig(8, 8);
    rig.Untextured();
    rig.dev.SetRenderState(RS_ZFUNC, CMP_LESS);
    rig.Quad(0, 0, 8, 8, 0.5f, 0xFFFF0000);
    rig.Quad(0, 0, 8, 8, 0.5f, 0xFF00FF00);
    EXPECT_EQ(rig.target.At(4, 4), 0xF800u);
    rig.dev.SetRenderState(RS_ZBIAS, 1);
    rig.Quad(0, 0, 8, 8, 0.5f, 0xFF00FF00);
    EXPECT_EQ(rig.target.At(4, 4), 0x07E0u);
}

// The default alpha of stage 0 comes from the texture, so the texel's alpha is what gets tested.
// An alpha of 200 against a reference of 200 fails because the comparison is strict; 201 passes
// and is stored as 0xC9FFFFFF.
TEST(SoftwareDevice, AlphaTestGreaterThanReference) {
    for (uint32_t alpha : {200u, 201u}) {
        Rig rig(8, 8, formats::kARGB8888);
        OwnedTexture tex(1, 1, 1, formats::kARGB8888, [&](int, int, int) { return (alpha << 24) | 0x00FFFFFF; });
        rig.dev.SetTexture(0, &tex.texture);
        rig.dev.SetRenderState(RS_ALPHATESTENABLE, 1);
        rig.dev.SetRenderState(RS_ALPHAFUNC, CMP_GREATER);
        rig.dev.SetRenderState(RS_ALPHAREF, 200);
        rig.Quad(0, 0, 8, 8, 0.5f, 0xFFFFFFFF);
        EXPECT_EQ(rig.target.At(4, 4), alpha == 200 ? 0u : ((alpha << 24) | 0xFFFFFF)) << alpha;
        uint32_t raw = 0;
        rig.dev.ReadDepth(4, 4, &raw);
        EXPECT_EQ(raw == 0xFFFF, alpha == 200);  // a rejected pixel writes no depth either
    }
}

// The result is source * source factor + background * destination factor, limited to 255. Worked
// through: 0x80 + 0xC0 = 0x140 becomes 0xFF; multiplying 0x80 by 0x80 / 255 gives 64, which is
// 0x40; white scaled by a source alpha of 0x40 gives 0x40 as well. Alpha in the target is not
// compared.
TEST(SoftwareDevice, BlendFactors) {
    struct Case {
        uint32_t src, dst, background, color, expected;
    } cases[] = {
        {BLEND_SRCALPHA, BLEND_INVSRCALPHA, 0xFF000000, 0x80FFFFFF, 0x80},
        {BLEND_ONE, BLEND_ONE, 0xFF808080, 0xFFC0C0C0, 0xFF},
        {BLEND_DESTCOLOR, BLEND_ZERO, 0xFF808080, 0xFF808080, 0x40},
        {BLEND_ZERO, BLEND_SRCCOLOR, 0xFF808080, 0xFF808080, 0x40},
        {BLEND_ZERO, BLEND_SRCALPHA, 0xFFFFFFFF, 0x40000000, 0x40},
    };
    for (const auto& c : cases) {
        Rig rig(4, 4, formats::kARGB8888);
        rig.Untextured();
        // The background goes in after the Rig's own clear, which would otherwise leave black for
        // the destination factors to read.
        rig.target.Fill(c.background);
        rig.dev.SetRenderState(RS_ALPHABLENDENABLE, 1);
        rig.dev.SetRenderState(RS_SRCBLEND, c.src);
        rig.dev.SetRenderState(RS_DESTBLEND, c.dst);
        rig.Quad(0, 0, 4, 4, 0.5f, c.color);
        uint32_t got = rig.target.At(1, 1);
        for (int sh : {0, 8, 16})
            EXPECT_NEAR(static_cast<int>((got >> sh) & 0xFF), static_cast<int>(c.expected), 1)
                << c.src << "/" << c.dst << " channel " << sh;
    }
}

// The diffuse colour is 0xFF8000FF throughout. Modulating the grey 0x80 texel gives 0x40, 0 and
// 0x80; adding gives 0x100, 0x80 and 0x17F, limited to FF, 80 and FF; doubling the product gives
// 0x80, 0 and again the limit.
TEST(SoftwareDevice, TextureCombinerOperations) {
    struct Case {
        const char* name;
        uint32_t texel;
        uint32_t op;
        uint32_t expected;  // RGB
    } cases[] = {
        {"modulate", 0xFF808080, TOP_MODULATE, 0x400080},
        {"add saturates", 0xFF808080, TOP_ADD, 0xFF80FF},
        {"modulate2x", 0xFF808080, TOP_MODULATE2X, 0x8000FF},
        {"select texture", 0xFF123456, TOP_SELECTARG1, 0x123456},
        {"blend by texture alpha 0 keeps current", 0x00FFFFFF, TOP_BLENDTEXTUREALPHA, 0x8000FF},
        {"blend by texture alpha 255 takes texture", 0xFF00FF00, TOP_BLENDTEXTUREALPHA, 0x00FF00},
    };
    for (const auto& c : cases) {
        Rig rig(4, 4, formats::kARGB8888);
        OwnedTexture tex(1, 1, 1, formats::kARGB8888, [&](int, int, int) { return c.texel; });
        rig.dev.SetTexture(0, &tex.texture);
        rig.dev.SetTextureStageState(0, TSS_COLOROP, c.op);
        rig.dev.SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
        // Blending by texture alpha mixes the texture with the second argument. In stage 0 no
        // earlier stage has produced a colour, so TA_CURRENT yields the diffuse colour, the
        // 0x8000FF expected for a texture alpha of 0.
        rig.dev.SetTextureStageState(0, TSS_COLORARG2, c.op == TOP_BLENDTEXTUREALPHA ? TA_CURRENT : TA_DIFFUSE);
        rig.Quad(0, 0, 4, 4, 0.5f, 0xFF8000FF);
        uint32_t got = rig.target.At(1, 1);
        for (int sh : {0, 8, 16})
            EXPECT_NEAR(static_cast<int>((got >> sh) & 0xFF), static_cast<int>((c.expected >> sh) & 0xFF), 1)
                << c.name << " channel " << sh;
    }
}

// Stage 0 gives 0x808080 * 0x8000FF = 0x400080, and adding the 0x202020 of stage 1 gives 0x6020A0.
// With stage 1 disabled, the first value has to come through unchanged.
TEST(SoftwareDevice, SecondStageCascadesAndDisableEndsIt) {
    OwnedTexture base(1, 1, 1, formats::kARGB8888, [](int, int, int) { return 0xFF808080u; });
    OwnedTexture glow(1, 1, 1, formats::kARGB8888, [](int, int, int) { return 0xFF202020u; });
    for (bool secondOn : {true, false}) {
        Rig rig(4, 4, formats::kARGB8888);
        rig.dev.SetTexture(0, &base.texture);
        rig.dev.SetTexture(1, &glow.texture);
        rig.dev.SetTextureStageState(0, TSS_COLORARG2, TA_DIFFUSE);
        rig.dev.SetTextureStageState(1, TSS_COLOROP, secondOn ? TOP_ADD : TOP_DISABLE);
        rig.dev.SetTextureStageState(1, TSS_COLORARG1, TA_TEXTURE);
        rig.dev.SetTextureStageState(1, TSS_COLORARG2, TA_CURRENT);
        // A third stage that would change everything were it reached.
        rig.dev.SetTextureStageState(2, TSS_COLOROP, TOP_ADD);
        // This stage stays enabled in both rounds. When stage 1 is off the cascade has already
        // ended; when stage 1 is on, the third stage still has to be without effect, since the
        // device combines two stages at most.
        rig.dev.SetTextureStageState(2, TSS_COLORARG1, TA_DIFFUSE);
        rig.Quad(0, 0, 4, 4, 0.5f, 0xFF8000FF);
        uint32_t got = rig.target.At(1, 1) & 0xFFFFFF;
        EXPECT_EQ(got, secondOn ? 0x6020A0u : 0x400080u) << secondOn;
    }
}

// The texel is red with alpha 0x40. Replicating copies that alpha into the colour channels, so
// modulating with white gives 0x404040 and no red.
TEST(SoftwareDevice, AlphaReplicateAndDisabledStageZeroPassDiffuse) {
    Rig rig(4, 4, formats::kARGB8888);
    OwnedTexture tex(1, 1, 1, formats::kARGB8888, [](int, int, int) { return 0x40FF0000u; });
    rig.dev.SetTexture(0, &tex.texture);
    rig.dev.SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE | TA_ALPHAREPLICATE);
    rig.dev.SetTextureStageState(0, TSS_COLORARG2, TA_DIFFUSE);
    rig.Quad(0, 0, 4, 4, 0.5f, 0xFFFFFFFF);
    EXPECT_EQ(rig.target.At(1, 1) & 0xFFFFFF, 0x404040u);

    // Only the colour operation is switched off, yet the expected alpha is the 0xFF of the diffuse
    // colour, not the texture's 0x40: a disabled colour operation ends the stage for alpha as
    // well. The next rectangle is nearer, so the depth test lets it replace the first.
    rig.dev.SetTextureStageState(0, TSS_COLOROP, TOP_DISABLE);
    rig.Quad(0, 0, 4, 4, 0.4f, 0xFF123456);
    EXPECT_EQ(rig.target.At(1, 1), 0xFF123456u);
}

// No texture is set and stage 0 is left as it starts out, so modulation works with 0xFFFFFFFF.
// Reading black or transparent instead would blank untextured geometry.
TEST(SoftwareDevice, MissingTextureReadsOpaqueWhite) {
    Rig rig(4, 4, formats::kARGB8888);
    rig.Quad(0, 0, 4, 4, 0.5f, 0xFF8000FF);  // default stage 0: texture x diffuse, texture alpha
    EXPECT_EQ(rig.target.At(1, 1), 0xFF8000FFu);
}

// The specular alpha is the share of the pixel's own colour, the rest coming from the fog colour.
// At 0x80, red keeps 0x80 and green receives 255 - 128 = 0x7F; at 0 only fog remains and at 0xFF
// there is none.
TEST(SoftwareDevice, VertexFogFromSpecularAlpha) {
    struct Case {
        uint32_t fog;
        uint32_t expected;
    } cases[] = {{0x00, 0x00FF00}, {0xFF, 0xFF0000}, {0x80, 0x807F00}};
    for (const auto& c : cases) {
        Rig rig(4, 4, formats::kARGB8888);
        rig.Untextured();
        rig.dev.SetRenderState(RS_FOGENABLE, 1);
        rig.dev.SetRenderState(RS_FOGCOLOR, 0xFF00FF00);
        rig.Quad(0, 0, 4, 4, 0.5f, 0xFFFF0000, c.fog << 24);
        uint32_t got = rig.target.At(1, 1);
        for (int sh : {0, 8, 16})
            EXPECT_NEAR(static_cast<int>((got >> sh) & 0xFF), static_cast<int>((c.expected >> sh) & 0xFF), 1)
                << c.fog << " channel " << sh;
    }
}

// Red shows the limit, since 0x80 + 0xA0 = 0x120 is held at 0xFF, while green and blue simply take
// the specular 0x10 and 0x20. Switched off, the same vertices must give the bare diffuse colour.
TEST(SoftwareDevice, SpecularAddsOnlyWhenEnabled) {
    for (bool on : {false, true}) {
        Rig rig(4, 4, formats::kARGB8888);
        rig.Untextured();
        rig.dev.SetRenderState(RS_SPECULARENABLE, on);
        rig.Quad(0, 0, 4, 4, 0.5f, 0xFF800000, 0xFFA01020);
        EXPECT_EQ(rig.target.At(1, 1) & 0xFFFFFF, on ? 0xFF1020u : 0x800000u);
    }
}

// Two texels stretch over eight pixels. Pixel 3 has its centre at 3.5 / 8 * 2 = 0.875, still texel
// 0, and pixel 4 at 1.125, texel 1, so the colour changes exactly between them. An error of half a
// pixel in the sampling would move that border.
TEST(SoftwareDevice, CheckerStripFillsQuadrantsExactly) {
    const uint32_t colors[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    OwnedTexture tex(2, 2, 1, formats::kRGB565, [&](int, int x, int y) { return colors[y * 2 + x]; });
    Rig rig(8, 8);
    rig.dev.SetTexture(0, &tex.texture);
    rig.Quad(0, 0, 8, 8, 0.5f, 0xFFFFFFFF);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(rig.target.At(x, y), PackColor(formats::kRGB565, colors[(y / 4) * 2 + x / 4])) << x << "," << y;
}

TEST(SoftwareDevice, TextureCoordinatesArePerspectiveCorrect) {
    // Texel i of a 16 by 1 texture has blue = i. A horizontal band whose
    // right end is four times as far: halfway across the screen the texture
    // coordinate is (0 + 0.25) / (1 + 0.25) = 0.2, texel 3 (not 8).
    OwnedTexture tex(16, 1, 1, formats::kARGB8888, [](int, int x, int) { return 0xFF000000u | uint32_t(x); });
    Rig rig(64, 4, formats::kARGB8888);
    rig.dev.SetTexture(0, &tex.texture);
    // Selecting the texture alone keeps the texel number readable in the blue channel.
    rig.dev.SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    // The last argument is the reciprocal of the distance: 1.0 on the left and 0.25 on the right.
    // The depth is the same everywhere, so only the texture interpolation depends on it.
    TLVertex v[4] = {V(0, 0, 0.5f, 0xFFFFFFFF, 0, 0, 0xFF000000, 1.0f), V(64, 0, 0.5f, 0xFFFFFFFF, 1, 0, 0xFF000000, 0.25f),
                     V(0, 4, 0.5f, 0xFFFFFFFF, 0, 1, 0xFF000000, 1.0f), V(64, 4, 0.5f, 0xFFFFFFFF, 1, 1, 0xFF000000, 0.25f)};
    ASSERT_EQ(rig.dev.DrawPrimitive(PT_TRIANGLESTRIP, kFvfTLVertex, v, 4, 0), kOk);
    // The centre of pixel 32 is at 32.5 / 64 = 0.508, slightly past the middle. That gives a
    // coordinate of 0.127 / 0.619 = 0.205, times 16 = 3.28, so still texel 3.
    EXPECT_EQ(rig.target.At(32, 2) & 0xFF, 3u);
    // Switched off, the interpolation is affine.
    rig.dev.SetRenderState(RS_TEXTUREPERSPECTIVE, 0);
    // The second strip has the depth already in the buffer; accepting everything keeps the depth
    // test out of the comparison. An affine coordinate of 0.508 * 16 = 8.1 then selects texel 8.
    rig.dev.SetRenderState(RS_ZFUNC, CMP_ALWAYS);
    rig.dev.DrawPrimitive(PT_TRIANGLESTRIP, kFvfTLVertex, v, 4, 0);
    EXPECT_EQ(rig.target.At(32, 2) & 0xFF, 8u);
}

TEST(SoftwareDevice, BilinearFilterBlendsNeighbours) {
    OwnedTexture tex(2, 1, 1, formats::kARGB8888, [](int, int x, int) { return x ? 0xFFFFFFFFu : 0xFF000000u; });
    Rig rig(8, 1, formats::kARGB8888);
    rig.dev.SetTexture(0, &tex.texture);
    rig.dev.SetTextureStageState(0, TSS_MAGFILTER, TFG_LINEAR);
    rig.dev.SetTextureStageState(0, TSS_MINFILTER, TFN_LINEAR);
    rig.Quad(0, 0, 8, 1, 0.5f, 0xFFFFFFFF);
    // Pixel 3's centre is u = 3.5 / 8, a quarter texel left of the boundary;
    // wrap makes pixel 0 mix texel 1 in too.
    uint32_t mid = rig.target.At(3, 0) & 0xFF, left = rig.target.At(0, 0) & 0xFF;
    // In texels the position is 3.5 / 8 * 2 - 0.5 = 0.375 from the middle of texel 0 towards texel
    // 1, so white contributes 0.375 * 255 = 96. Pixel 0 lies at -0.375, which wraps to texel 1
    // with the same weight.
    EXPECT_NEAR(static_cast<int>(mid), 96, 3);
    EXPECT_NEAR(static_cast<int>(left), 96, 3);
    // Pixel 4 is at 0.625 on the same scale, about 159, so brightness must rise across the
    // boundary.
    EXPECT_GT(rig.target.At(4, 0) & 0xFF, mid);
}

// Each level has its own colour, so the pixel reveals which one was read. Eight texels on four
// pixels are two per pixel, level 1; on two pixels, level 2. One pixel would need level 3, but the
// chain ends at level 2, which is used instead. Enlarging, or a mip filter of TFP_NONE, stays on
// level 0.
TEST(SoftwareDevice, PointMipSelection) {
    const uint32_t levelColor[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    OwnedTexture tex(8, 8, 3, formats::kARGB8888, [&](int l, int, int) { return levelColor[l]; });
    struct Case {
        uint32_t mipFilter;
        float size;  // screen size of the whole texture
        uint32_t expected;
    } cases[] = {
        {TFP_POINT, 8, 0xFF0000},  {TFP_POINT, 4, 0x00FF00}, {TFP_POINT, 2, 0x0000FF},
        {TFP_POINT, 1, 0x0000FF},  {TFP_NONE, 2, 0xFF0000},  {TFP_POINT, 32, 0xFF0000},
    };
    for (const auto& c : cases) {
        Rig rig(32, 32, formats::kARGB8888);
        rig.dev.SetTexture(0, &tex.texture);
        rig.dev.SetTextureStageState(0, TSS_MIPFILTER, c.mipFilter);
        rig.Quad(0, 0, c.size, c.size, 0.5f, 0xFFFFFFFF);
        EXPECT_EQ(rig.target.At(0, 0) & 0xFFFFFF, c.expected) << c.mipFilter << " " << c.size;
    }
}

// White modulated with the diffuse colour must return that colour exactly. This works only if the
// highest value of a narrow channel widens to 255: five bits of ones read as 248 would darken the
// result. The formats without alpha must read as opaque.
TEST(SoftwareDevice, TextureFormatsSampleAlike) {
    const PixelFormat fmts[] = {formats::kRGB565, formats::kRGB555, formats::kARGB1555, formats::kARGB4444,
                                formats::kARGB8888, formats::kXRGB8888};
    for (const auto& f : fmts) {
        OwnedTexture tex(1, 1, 1, f, [](int, int, int) { return 0xFFFFFFFFu; });
        Rig rig(4, 4, formats::kARGB8888);
        rig.dev.SetTexture(0, &tex.texture);
        rig.Quad(0, 0, 4, 4, 0.5f, 0xFF336699);
        EXPECT_EQ(rig.target.At(1, 1), 0xFF336699u) << f.bitCount << " " << std::hex << f.rMask << " " << f.aMask;
    }
}

// Pixel (7,1) has its centre at (7.5, 1.5), which gives the red corner a weight of 1 - 9 / 16 =
// 0.44. Smooth shading therefore leaves about 112 of red and 143 of blue, while flat shading must
// show the first vertex's pure red.
TEST(SoftwareDevice, FlatShadingTakesFirstVertexColour) {
    for (uint32_t mode : {SHADE_FLAT, SHADE_GOURAUD}) {
        Rig rig(16, 16, formats::kARGB8888);
        rig.Untextured();
        rig.dev.SetRenderState(RS_SHADEMODE, mode);
        rig.Tri(V(0, 0, 0.5f, 0xFFFF0000), V(16, 0, 0.5f, 0xFF0000FF), V(0, 16, 0.5f, 0xFF0000FF));
        uint32_t px = rig.target.At(7, 1) & 0xFFFFFF;
        if (mode == SHADE_FLAT) {
            EXPECT_EQ(px, 0xFF0000u);
        } else {
            EXPECT_GT(px & 0xFF, 0x60u);  // blend of red and blue near the middle
            EXPECT_GT(px >> 16, 0x40u);
        }
    }
}

// Red fills the five bits below the unused top bit, 0x7C00. The 5-6-5 layout would have produced
// 0xF800.
TEST(SoftwareDevice, WritesFiveFiveFiveTargets) {
    Rig rig(4, 4, formats::kRGB555);
    rig.Untextured();
    rig.Quad(0, 0, 4, 4, 0.5f, 0xFFFF0000);
    EXPECT_EQ(rig.target.At(2, 2), 0x7C00u);
}

// Both end pixels belong to a line, so columns 2 and 10 are lit, nine in all, and the corner
// shared by the two segments is lit as well. Opaque white without blending hides that the corner
// is drawn twice.
TEST(SoftwareDevice, LineStripDrawsBothEnds) {
    Rig rig(16, 16);
    rig.Untextured();
    rig.dev.SetRenderState(RS_SHADEMODE, SHADE_FLAT);
    TLVertexNoTex v[3] = {{2, 3, 0, 1, 0xFFFFFFFF, 0xFF000000}, {10, 3, 0, 1, 0xFFFFFFFF, 0xFF000000},
                          {10, 12, 0, 1, 0xFFFFFFFF, 0xFF000000}};
    ASSERT_EQ(rig.dev.DrawPrimitive(PT_LINESTRIP, kFvfTLVertexNoTex, v, 3, 0), kOk);
    for (int x = 0; x < 16; ++x) EXPECT_EQ(rig.target.At(x, 3) != 0, x >= 2 && x <= 10) << x;
    for (int y = 3; y <= 12; ++y) EXPECT_NE(rig.target.At(10, y), 0u) << y;
    EXPECT_EQ(rig.target.At(10, 13), 0u);

    // A line reaching far outside draws its visible part only.
    Rig far(16, 16);
    far.Untextured();
    // The line enters from far beyond the left side, so clipping must keep both its row and its
    // right end: columns 0 to 7 are lit, the last being the one containing 7.5.
    TLVertexNoTex w[2] = {{-900000.0f, 5.5f, 0, 1, 0xFFFFFFFF, 0xFF000000}, {7.5f, 5.5f, 0, 1, 0xFFFFFFFF, 0xFF000000}};
    ASSERT_EQ(far.dev.DrawPrimitive(PT_LINESTRIP, kFvfTLVertexNoTex, w, 2, 0), kOk);
    for (int x = 0; x < 16; ++x) EXPECT_EQ(far.target.At(x, 5) != 0, x <= 7) << x;
}

TEST(SoftwareDevice, ClearRectanglesStayInsideViewport) {
    Rig rig(16, 16, formats::kARGB8888, formats::kZ24);
    // The viewport covers pixels 4 to 11 in both directions. Of the two rectangles that follow,
    // the first reaches into it at the top-left corner and the second at the bottom-right, leaving
    // (8,8) between them untouched.
    ASSERT_EQ(rig.dev.SetViewport({4, 4, 8, 8, 0.0f, 1.0f}), kOk);
    ClearRect rects[2] = {{0, 0, 6, 6}, {10, 10, 20, 20}};
    ASSERT_EQ(rig.dev.Clear(2, rects, CLEAR_TARGET, 0xFF112233, 0.0f, 0), kOk);
    EXPECT_EQ(rig.target.At(5, 5), 0xFF112233u);
    EXPECT_EQ(rig.target.At(3, 3), 0u);
    EXPECT_EQ(rig.target.At(11, 11), 0xFF112233u);
    EXPECT_EQ(rig.target.At(12, 12), 0u);
    EXPECT_EQ(rig.target.At(8, 8), 0u);
    // Stencil lands in the bits outside the depth, depth stays.
    ASSERT_EQ(rig.dev.Clear(0, nullptr, CLEAR_STENCIL, 0, 0.0f, 0x5A), kOk);
    uint32_t raw = 0;
    rig.dev.ReadDepth(6, 6, &raw);
    // The stencil value occupies the top byte above 24 bits of depth. The depth must still be the
    // 0xFFFFFF from the Rig's clear, although this call passes 0.0 for it.
    EXPECT_EQ(raw, 0x5AFFFFFFu);
    rig.dev.ReadDepth(0, 0, &raw);
    // This pixel lies outside the viewport, so its stencil is still 0: a clear without rectangles
    // is limited to the viewport too.
    EXPECT_EQ(raw, 0x00FFFFFFu);
    // Depth values outside 0..1 (and NaN, read as 0) are clamped.
    const struct {
        float z;
        uint32_t stored;
    } depths[] = {{-1.0f, 0}, {2.0f, 0xFFFFFF}, {NAN, 0}};
    for (const auto& d : depths) {
        ASSERT_EQ(rig.dev.Clear(0, nullptr, CLEAR_ZBUFFER, 0, d.z, 0), kOk);
        rig.dev.ReadDepth(6, 6, &raw);
        // Only the low 24 bits are compared, because the stencil written above shares the word.
        EXPECT_EQ(raw & 0xFFFFFF, d.stored) << d.z;
    }
}

TEST(SoftwareDevice, ViewportClipsDrawing) {
    Rig rig(16, 16);
    rig.Untextured();
    ASSERT_EQ(rig.dev.SetViewport({4, 4, 8, 8, 0.0f, 1.0f}), kOk);
    // The vertices are already in screen coordinates, so the viewport cuts the oversized rectangle
    // rather than moving or scaling it.
    rig.Quad(-100, -100, 100, 100, 0.5f, 0xFFFFFFFF);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(rig.target.At(x, y) != 0, x >= 4 && x < 12 && y >= 4 && y < 12) << x << "," << y;
    // 10 + 8 = 18 reaches past the 16-pixel target. Such a viewport has to be refused, since
    // drawing is clipped to it.
    EXPECT_EQ(rig.dev.SetViewport({10, 10, 8, 8, 0.0f, 1.0f}), kInvalidParams);
}

// Between BeginStateBlock and EndStateBlock, state calls go into the block and leave the device as
// it was; ApplyStateBlock sets them later. This is why the source blend still reads BLEND_ONE
// right after the recording.
TEST(SoftwareDevice, StateBlockRecordsWithoutApplying) {
    SoftwareDevice dev;
    uint32_t handle = 0, value = 0;
    ASSERT_EQ(dev.BeginStateBlock(), kOk);
    dev.SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
    dev.SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    ASSERT_EQ(dev.EndStateBlock(&handle), kOk);
    dev.GetRenderState(RS_SRCBLEND, &value);
    EXPECT_EQ(value, static_cast<uint32_t>(BLEND_ONE));

    // A value different from the recorded one is needed here, as TOP_MODULATE is also the default
    // and applying the block would otherwise change nothing visible.
    dev.SetTextureStageState(0, TSS_COLOROP, TOP_ADD);
    ASSERT_EQ(dev.ApplyStateBlock(handle), kOk);
    dev.GetTextureStageState(0, TSS_COLOROP, &value);
    EXPECT_EQ(value, static_cast<uint32_t>(TOP_MODULATE));
    dev.GetRenderState(RS_SRCBLEND, &value);
    EXPECT_EQ(value, static_cast<uint32_t>(BLEND_SRCALPHA));

    // Capture takes the current values of the block's states.
    dev.SetTextureStageState(0, TSS_COLOROP, TOP_ADD);
    ASSERT_EQ(dev.CaptureStateBlock(handle), kOk);
    // Yet another value, so the TOP_ADD read afterwards can only have come from the captured
    // block. Capturing refreshes the values but keeps the choice of states made while recording.
    dev.SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    dev.ApplyStateBlock(handle);
    dev.GetTextureStageState(0, TSS_COLOROP, &value);
    EXPECT_EQ(value, static_cast<uint32_t>(TOP_ADD));

    // Deleting ends the life of the handle: both applying it and deleting it again must be
    // refused.
    EXPECT_EQ(dev.DeleteStateBlock(handle), kOk);
    EXPECT_EQ(dev.ApplyStateBlock(handle), kInvalidParams);
    EXPECT_EQ(dev.DeleteStateBlock(handle), kInvalidParams);
}

// Scenes do not nest, and an end needs a beginning. A failed call leaves the state alone: after
// the refused second BeginScene, one EndScene still closes the scene. The numeric literals pin the
// codes a caller would see, independently of the named constants.
TEST(SoftwareDevice, SceneBracketsAnswerTheirErrors) {
    SoftwareDevice dev;
    EXPECT_EQ(dev.EndScene(), kSceneNotInScene);
    EXPECT_EQ(dev.EndScene(), 0x887602FBu);
    EXPECT_EQ(dev.BeginScene(), kOk);
    EXPECT_EQ(dev.BeginScene(), 0x887602F8u);
    EXPECT_EQ(dev.EndScene(), kOk);
    EXPECT_EQ(dev.EndScene(), kSceneNotInScene);
}

TEST(SoftwareDevice, DefaultStates) {
    SoftwareDevice dev;
    struct Case {
        uint32_t state, value;
    } render[] = {{RS_ZENABLE, ZB_TRUE},         {RS_ZWRITEENABLE, 1},         {RS_ZFUNC, CMP_LESSEQUAL},
                  {RS_SRCBLEND, BLEND_ONE},      {RS_DESTBLEND, BLEND_ZERO},   {RS_CULLMODE, CULL_CCW},
                  {RS_SHADEMODE, SHADE_GOURAUD}, {RS_ALPHAFUNC, CMP_ALWAYS},   {RS_ALPHABLENDENABLE, 0},
                  {RS_FOGENABLE, 0},             {RS_FILLMODE, FILL_SOLID},    {RS_TEXTUREFACTOR, 0xFFFFFFFF}};
    for (const auto& c : render) {
        // The odd starting value shows up if the getter reports success without writing anything.
        uint32_t v = 12345;
        ASSERT_EQ(dev.GetRenderState(c.state, &v), kOk);
        EXPECT_EQ(v, c.value) << c.state;
    }
    uint32_t v = 0;
    dev.GetTextureStageState(0, TSS_COLOROP, &v);
    EXPECT_EQ(v, static_cast<uint32_t>(TOP_MODULATE));
    dev.GetTextureStageState(1, TSS_COLOROP, &v);
    EXPECT_EQ(v, static_cast<uint32_t>(TOP_DISABLE));
    // A stage reads the coordinate set with its own number until told otherwise, so stage 3 starts
    // with set 3.
    dev.GetTextureStageState(3, TSS_TEXCOORDINDEX, &v);
    EXPECT_EQ(v, 3u);
    // Both calls use the first index past the end, the smallest one that must be refused.
    EXPECT_EQ(dev.SetRenderState(kRenderStateCount, 0), kInvalidParams);
    EXPECT_EQ(dev.SetTextureStageState(kMaxTextureStages, TSS_COLOROP, 0), kInvalidParams);
}

// Programs choose their rendering path from these lists, so a capability announced without being
// supported would lead them wrong. The two bump-mapping operations must therefore be absent, and
// the operations checked in the loop present.
TEST(SoftwareDevice, EnumerationOffersHalAndTnlHal) {
    auto devices = EnumerateDevices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].desc.deviceGuid, kHalDeviceGuid);
    EXPECT_EQ(devices[1].desc.deviceGuid, kTnLHalDeviceGuid);
    DeviceDesc caps = SoftwareDeviceCaps();
    EXPECT_EQ(caps.maxSimultaneousTextures, 2);
    EXPECT_TRUE(caps.deviceRenderBitDepth & DDBD_16);
    EXPECT_TRUE(caps.deviceRenderBitDepth & DDBD_32);
    for (uint32_t op : {TOP_DISABLE, TOP_SELECTARG1, TOP_MODULATE, TOP_MODULATE2X, TOP_ADD, TOP_BLENDTEXTUREALPHA})
        EXPECT_TRUE(caps.textureOpCaps & TexOpCap(op)) << op;
    EXPECT_FALSE(caps.textureOpCaps & TexOpCap(TOP_BUMPENVMAP));
    EXPECT_FALSE(caps.textureOpCaps & TexOpCap(TOP_BUMPENVMAPLUMINANCE));
    EXPECT_TRUE(caps.triRasterCaps & PRASTERCAPS_ANTIALIASSORTINDEPENDENT);
    EXPECT_EQ(EnumerateZBufferFormats().size(), 3u);
    std::vector<PixelFormat> tex;
    SoftwareDevice dev;
    ASSERT_EQ(dev.EnumTextureFormats(&tex), kOk);
    EXPECT_EQ(tex.size(), 5u);
}

TEST(SoftwareDevice, LoadCopiesStagingChainWithConversion) {
    // Level, x and y go into the high four bits of red, green and blue, the bits that survive
    // reduction to 4-4-4-4. Level 1, x 1, y 0 is 0xF0101000 here and must arrive as 0xF110, so a
    // swapped coordinate or a wrong level shows up.
    OwnedTexture staging(4, 4, 3, formats::kARGB8888, [](int l, int x, int y) {
        return 0xF0000000u | (uint32_t(l) << 20) | (uint32_t(x) << 12) | (uint32_t(y) << 4);
    });
    // One level fewer than the source: copying has to stop at the end of the destination's chain.
    OwnedTexture texture(4, 4, 2, formats::kARGB4444, [](int, int, int) { return 0u; });
    SoftwareDevice dev;
    ASSERT_EQ(dev.Load(&texture.texture, &staging.texture), kOk);
    for (int l = 0; l < 2; ++l)
        for (int y = 0; y < (4 >> l); ++y)
            for (int x = 0; x < (4 >> l); ++x)
                EXPECT_EQ(texture.images[size_t(l)].At(x, y), 0xF000u | (uint32_t(l) << 8) | (uint32_t(x) << 4) | uint32_t(y));
    EXPECT_EQ(dev.Load(&texture.texture, nullptr), kInvalidParams);
}

// A draw while the buffer is locked must be refused and leave the target untouched, because its
// contents may be half written. After Unlock the same call has to draw.
TEST(SoftwareDevice, VertexBuffersDrawWhenUnlocked) {
    Rig rig(8, 8);
    rig.Untextured();
    VertexBuffer vb({VBCAPS_WRITEONLY | VBCAPS_DONOTCLIP, kFvfTLVertex, 4});
    void* mem = nullptr;
    ASSERT_EQ(vb.Lock(&mem), kOk);
    TLVertex v[4] = {V(0, 0, 0.5f, 0xFFFF0000), V(8, 0, 0.5f, 0xFFFF0000), V(0, 8, 0.5f, 0xFFFF0000),
                     V(8, 8, 0.5f, 0xFFFF0000)};
    std::memcpy(mem, v, sizeof v);
    // Two clockwise triangles forming a square. Pixel (7,7) lies in the second, so it also proves
    // that the later indices are used.
    const uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
    EXPECT_EQ(rig.dev.DrawIndexedPrimitiveVB(PT_TRIANGLELIST, &vb, 0, 4, idx, 6, 0), kVertexBufferLocked);
    EXPECT_EQ(rig.target.At(7, 7), 0u);
    ASSERT_EQ(vb.Unlock(), kOk);
    EXPECT_EQ(rig.dev.DrawIndexedPrimitiveVB(PT_TRIANGLELIST, &vb, 0, 4, idx, 6, 0), kOk);
    EXPECT_EQ(rig.target.At(7, 7), 0xF800u);
    // Starting at vertex 2 with four vertices would end at 6 in a buffer of four; the range is
    // refused as a whole.
    EXPECT_EQ(rig.dev.DrawIndexedPrimitiveVB(PT_TRIANGLELIST, &vb, 2, 4, idx, 6, 0), kInvalidParams);
}

TEST(SoftwareDevice, ThreeCoordinateSetsFollowTexCoordIndex) {
    // Format 0x3C4: stage 0 reads set 2 here.
    struct V3 {
        // The field order is the memory layout that the vertex format describes: position with
        // rhw, diffuse, specular, then three coordinate pairs. Any reordering would make the
        // device read the wrong values.
        float x, y, z, rhw;
        uint32_t diffuse, specular;
        float uv[3][2];
    };
    OwnedTexture tex(2, 1, 1, formats::kARGB8888, [](int, int x, int) { return x ? 0xFF00FF00u : 0xFFFF0000u; });
    Rig rig(4, 4, formats::kARGB8888);
    rig.dev.SetTexture(0, &tex.texture);
    rig.dev.SetTextureStageState(0, TSS_TEXCOORDINDEX, 2);
    // Sets 0 and 1 point at the red texel, and only set 2, with 0.75 * 2 = 1.5, at the green one.
    // Reading a wrong set therefore shows as red.
    V3 v[3] = {{0, 0, 0.5f, 1, 0xFFFFFFFF, 0xFF000000, {{0, 0}, {0, 0}, {0.75f, 0}}},
               {8, 0, 0.5f, 1, 0xFFFFFFFF, 0xFF000000, {{0, 0}, {0, 0}, {0.75f, 0}}},
               {0, 8, 0.5f, 1, 0xFFFFFFFF, 0xFF000000, {{0, 0}, {0, 0}, {0.75f, 0}}}};
    ASSERT_EQ(rig.dev.DrawPrimitive(PT_TRIANGLELIST, kFvfTLVertexTex3, v, 3, 0), kOk);
    EXPECT_EQ(rig.target.At(0, 0), 0xFF00FF00u);
}

// Bad arguments are answered with a code and no drawing. A missing target is reported as an
// invalid call rather than invalid parameters, since the vertices themselves are acceptable.
TEST(SoftwareDevice, RejectsWhatItCannotDraw) {
    SoftwareDevice dev;
    TLVertex v[3] = {V(0, 0, 0, 0), V(1, 0, 0, 0), V(0, 1, 0, 0)};
    EXPECT_EQ(dev.DrawPrimitive(PT_TRIANGLELIST, kFvfTLVertex, v, 3, 0), kInvalidCall);  // no target
    Rig rig(4, 4);
    EXPECT_EQ(rig.dev.DrawPrimitive(PT_TRIANGLELIST, 0x142 /* untransformed */, v, 3, 0), kInvalidParams);
    EXPECT_EQ(rig.dev.DrawPrimitive(PT_POINTLIST, kFvfTLVertex, v, 3, 0), kInvalidParams);
    EXPECT_EQ(rig.dev.DrawPrimitive(PT_TRIANGLELIST, kFvfTLVertex, nullptr, 3, 0), kInvalidParams);
    // Smaller than the 4 by 4 colour target, so writing depth for its right or lower pixels would
    // run past the z-buffer. The same surface serves below as a colour target in a depth format,
    // which is refused too.
    Image small(2, 2, formats::kZ16);
    ViewRenderTarget smallDepth(rig.target.view, &small.view), depthAsColour(small.view);
    EXPECT_EQ(rig.dev.SetRenderTarget(&smallDepth), kInvalidParams);
    EXPECT_EQ(rig.dev.SetRenderTarget(&depthAsColour), kInvalidParams);
    EXPECT_EQ(rig.dev.SetRenderTarget(nullptr), kInvalidParams);
    // Indices past the vertex count drop their triangle only.
    rig.Untextured();
    // Index 7 lies past the three vertices, so the first triangle is skipped, while the second,
    // with valid indices, still has to appear. The draw also shows that the refused targets left
    // the earlier one bound.
    const uint16_t idx[6] = {0, 1, 7, 0, 1, 2};
    TLVertex w[3] = {V(0, 0, 0.5f, 0xFFFFFFFF), V(4, 0, 0.5f, 0xFFFFFFFF), V(0, 4, 0.5f, 0xFFFFFFFF)};
    EXPECT_EQ(rig.dev.DrawIndexedPrimitive(PT_TRIANGLELIST, kFvfTLVertex, w, 3, idx, 6, 0), kOk);
    EXPECT_NE(rig.target.At(0, 0), 0u);
}

TEST(SoftwareDevice, RandomTrianglesStayInsideTheirSurfaces) {
    // Odd coordinates, states and values must never write outside the target,
    // the z-buffer or the spare bytes after each row.
    std::mt19937 rng(1234);
    // Screen positions reach well outside the 37 by 23 target, and depth and rhw go below 0 and
    // above 1, so clipping and clamping are both needed.
    std::uniform_real_distribution<float> coord(-60.0f, 100.0f), unit(-0.5f, 1.5f), tc(-40.0f, 40.0f);
    OwnedTexture tex(8, 8, 4, formats::kARGB4444, [](int l, int x, int y) { return 0x80000000u | uint32_t(l * 64 + x * 8 + y); });
    // Infinite, not-a-number and huge values are the ones whose conversion to an integer pixel or
    // texel index is undefined in C++ unless they are limited beforehand.
    const float odd[] = {NAN, INFINITY, -INFINITY, 1e30f, -1e30f, 0.0f, 1e-30f};
    for (int round = 0; round < 300; ++round) {
        // The remainder by three also selects the primitive type further down: 32-bit targets get
        // triangle lists, 5-6-5 strips and 5-5-5 line strips. The depth format alternates
        // separately, by odd and even rounds.
        const PixelFormat tf = round % 3 == 0 ? formats::kARGB8888 : round % 3 == 1 ? formats::kRGB565 : formats::kRGB555;
        Rig rig(37, 23, tf, round % 2 ? formats::kZ32 : formats::kZ16);
        rig.dev.SetTexture(0, &tex.texture);
        rig.dev.SetTexture(1, round % 4 ? &tex.texture : nullptr);
        rig.dev.SetRenderState(RS_CULLMODE, CULL_NONE);
        rig.dev.SetRenderState(RS_ALPHABLENDENABLE, round % 5 != 0);
        rig.dev.SetRenderState(RS_SRCBLEND, 1 + rng() % 13);
        rig.dev.SetRenderState(RS_DESTBLEND, 1 + rng() % 13);
        rig.dev.SetRenderState(RS_FOGENABLE, rng() % 2);
        rig.dev.SetRenderState(RS_SPECULARENABLE, rng() % 2);
        rig.dev.SetRenderState(RS_ALPHATESTENABLE, rng() % 2);
        rig.dev.SetRenderState(RS_ALPHAFUNC, 1 + rng() % 8);
        rig.dev.SetRenderState(RS_ZFUNC, 1 + rng() % 8);
        rig.dev.SetRenderState(RS_ZBIAS, rng() % 20);
        rig.dev.SetRenderState(RS_SHADEMODE, 1 + rng() % 2);
        // The range deliberately goes beyond the operations checked in the capabilities, and the
        // calls' results are ignored: an unsupported state may be refused or replaced, but must
        // not lead to stray writes.
        rig.dev.SetTextureStageState(0, TSS_COLOROP, 1 + rng() % 24);
        rig.dev.SetTextureStageState(1, TSS_COLOROP, 1 + rng() % 24);
        rig.dev.SetTextureStageState(0, TSS_MINFILTER, 1 + rng() % 2);
        rig.dev.SetTextureStageState(0, TSS_MAGFILTER, 1 + rng() % 2);
        rig.dev.SetTextureStageState(0, TSS_MIPFILTER, 1 + rng() % 3);
        rig.dev.SetTextureStageState(1, TSS_COLORARG1, rng() % 0x40);
        if (round % 7 == 0) rig.dev.SetViewport({3, 2, 30, 20, 0.0f, 1.0f});
        TLVertex v[12];
        for (auto& x : v) {
            // C++ does not fix the order in which the arguments are evaluated, so the same seed
            // can give other triangles with another compiler. The check below holds for any
            // triangles.
            x = V(coord(rng), coord(rng), unit(rng), rng(), tc(rng), tc(rng), rng(), unit(rng));
            if (rng() % 10 == 0) x.x = odd[rng() % 7];
            if (rng() % 10 == 0) x.rhw = odd[rng() % 7];
            if (rng() % 10 == 0) x.tu = odd[rng() % 7];
            if (rng() % 10 == 0) x.z = odd[rng() % 7];
        }
        const uint32_t types[] = {PT_TRIANGLELIST, PT_TRIANGLESTRIP, PT_LINESTRIP};
        rig.dev.DrawPrimitive(types[round % 3], kFvfTLVertex, v, 12, 0);
        for (const Image* im : {&rig.target, &rig.depth}) {
            const int32_t rowBytes = im->view.width * static_cast<int32_t>(im->view.format.BytesPerPixel());
            for (int32_t y = 0; y < im->view.height; ++y)
                for (int32_t b = rowBytes; b < im->view.pitch; ++b)
                    ASSERT_EQ(im->mem[static_cast<size_t>(y * im->view.pitch + b)], 0) << round;
        }
    }
}

TEST(SoftwareDevice, DitherAndAntialiasAreAcceptedWithoutEffect) {
    auto draw = [](bool extras) {
        Rig rig(24, 24);
        rig.Untextured();
        EXPECT_EQ(rig.dev.SetRenderState(RS_DITHERENABLE, extras), kOk);
        EXPECT_EQ(rig.dev.SetRenderState(RS_ANTIALIAS, extras ? ANTIALIAS_SORTINDEPENDENT : ANTIALIAS_NONE), kOk);
        // A colour gradient and slanted edges at fractional positions are where dithering or edge
        // smoothing would change pixels. The whole memory of both targets has to match.
        rig.Tri(V(1.3f, 0.7f, 0.5f, 0xFFFF0000), V(23.1f, 5.2f, 0.5f, 0xFF00FF00), V(4.4f, 22.9f, 0.5f, 0xFF0000FF));
        return rig.target.mem;
    };
    EXPECT_EQ(draw(true), draw(false));
}

TEST(SoftwareDevice, CommonStatesDrawWhatTheGeneralPipelineDraws) {
    // A 5-6-5 texture modulated by the diffuse colour into a 5-6-5 or a 32-bit
    // target has a loop of its own, and so have a point-sampled or bilinear
    // 4-4-4-4, 1-5-5-5 or 8-8-8-8 texture whose colour and alpha the diffuse
    // colour modulates and no texture at all (opaque white), with or without
    // the specular colour added and fog; a second stage passing the colour on sends the same draw through the
    // general pipeline, which must give the same pixels, for triangles and
    // for sprites filled as rectangles.
    // opaque: every vertex has alpha 255, so source-alpha blending leaves the source.
    struct Case {
        bool linear, mip, zenable, zwrite, blend, alphaFromTexture, alphaTest, opaque;
    } cases[] = {
        {false, true, true, true, false, true, false, false},   {true, true, true, true, false, true, false, false},
        {false, true, true, true, true, false, false, false},   {true, true, true, false, true, false, false, false},
        {false, false, false, false, true, false, true, false}, {true, false, true, true, false, false, true, false},
        {true, true, false, false, false, true, false, false},  {false, false, false, false, true, false, false, true},
        {true, true, true, true, true, false, true, true},      {false, true, true, false, true, true, false, false},
    };
    // Fixed seeds keep the textures the same from run to run. The generator is shared, so adding
    // or reordering textures changes the contents of those after it.
    std::mt19937 texRng(5);
    OwnedTexture tex565(16, 16, 5, formats::kRGB565, [&](int, int, int) { return 0xFF000000u | (texRng() & 0xFFFFFF); });
    OwnedTexture tex4444(16, 16, 5, formats::kARGB4444, [&](int, int, int) { return static_cast<uint32_t>(texRng()); });
    OwnedTexture tex1555(16, 16, 5, formats::kARGB1555, [&](int, int, int) { return static_cast<uint32_t>(texRng()); });
    OwnedTexture tex8888(16, 16, 5, formats::kARGB8888, [&](int, int, int) { return static_cast<uint32_t>(texRng()); });
    // The fused loop has a 128-bit and an AVX2 build; both are compared.
    for (const bool wide : {true, false}) {
        for (const Case& c : cases) {
            for (int look = 0; look < 20; ++look) {
                // Textures: 5-6-5, 4-4-4-4, 1-5-5-5, 8-8-8-8, none.
                const int texture = look % 5;
                // Together with the texture number, twenty looks cover every combination once: the
                // remainder by five and the parity pair up fully within ten, and specular is off
                // for the first ten and on for the rest. Look 7 is the 1-5-5-5 texture with fog
                // and no specular.
                const bool fog = (look & 1) != 0, specular = look >= 10;
                for (const PixelFormat& format : {formats::kRGB565, formats::kXRGB8888}) {
                    // A process-wide setting, not a state of the Rig, so it is chosen before
                    // drawing and set back below, before the comparisons.
                    AllowWideVectors(wide);
                    auto draw = [&](bool general) {
                        Rig rig(48, 40, format);
                        const OwnedTexture* textures[5] = {&tex565, &tex4444, &tex1555, &tex8888, nullptr};
                        rig.dev.SetTexture(0, textures[texture] ? &textures[texture]->texture : nullptr);
                        rig.dev.SetRenderState(RS_FOGENABLE, fog);
                        rig.dev.SetRenderState(RS_SPECULARENABLE, specular);
                        rig.dev.SetRenderState(RS_FOGCOLOR, 0x00336699);
                        // Random triangles come in both windings, and the sprites are
                        // counter-clockwise; the default culling would drop them.
                        rig.dev.SetRenderState(RS_CULLMODE, CULL_NONE);
                        rig.dev.SetRenderState(RS_ZENABLE, c.zenable);
                        rig.dev.SetRenderState(RS_ZWRITEENABLE, c.zwrite);
                        rig.dev.SetRenderState(RS_ALPHABLENDENABLE, c.blend);
                        rig.dev.SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
                        rig.dev.SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
                        rig.dev.SetRenderState(RS_ALPHATESTENABLE, c.alphaTest);
                        rig.dev.SetRenderState(RS_ALPHAFUNC, CMP_GREATER);
                        rig.dev.SetRenderState(RS_ALPHAREF, 100);
                        rig.dev.SetTextureStageState(0, TSS_MAGFILTER, c.linear ? TFG_LINEAR : TFG_POINT);
                        rig.dev.SetTextureStageState(0, TSS_MINFILTER, c.linear ? TFN_LINEAR : TFN_POINT);
                        rig.dev.SetTextureStageState(0, TSS_MIPFILTER, c.mip ? TFP_POINT : TFP_NONE);
                        rig.dev.SetTextureStageState(0, TSS_ALPHAOP, c.alphaFromTexture ? TOP_SELECTARG1 : TOP_MODULATE);
                        rig.dev.SetTextureStageState(0, TSS_ALPHAARG2, TA_DIFFUSE);
                        // Stage 1 hands on the current colour unchanged, so the image should not
                        // depend on it; its only effect is that the draw no longer fits the
                        // specialised loops.
                        if (general) {
                            rig.dev.SetTextureStageState(1, TSS_COLOROP, TOP_SELECTARG1);
                            rig.dev.SetTextureStageState(1, TSS_COLORARG1, TA_CURRENT);
                        }
                        // Seeded inside the lambda, so both calls receive the same triangles,
                        // lines and sprites.
                        std::mt19937 rng(99);
                        std::uniform_real_distribution<float> pos(-8.0f, 56.0f), unit(0.0f, 1.0f), tc(-3.0f, 3.0f);
                        TLVertex v[60];
                        // Adding 0.2 keeps rhw above zero while it still varies between vertices,
                        // so perspective is part of the comparison. Specular words are random only
                        // if fog or specular colour makes use of them.
                        for (auto& x : v)
                            x = V(pos(rng), pos(rng), unit(rng), rng() | (c.opaque ? 0xFF000000u : 0u), tc(rng), tc(rng),
                                  fog || specular ? rng() : 0xFF000000, 0.2f + unit(rng));
                        EXPECT_EQ(rig.dev.DrawPrimitive(PT_TRIANGLELIST, kFvfTLVertex, v, 60, 0), kOk);
                        rig.dev.DrawPrimitive(PT_LINESTRIP, kFvfTLVertex, v, 8, 0);
                        // Sprites, which take the rectangle path.
                        const std::vector<TLVertex> sprites = RandomSprites(rng, 12, false, c.opaque, fog || specular);
                        EXPECT_EQ(rig.dev.DrawPrimitive(PT_TRIANGLELIST, kFvfTLVertex, sprites.data(),
                                                        static_cast<uint32_t>(sprites.size()), 0),
                                  kOk);
                        // Holds for both calls. Without it, sprites quietly falling back to
                        // triangles would leave the rectangle path untested.
                        EXPECT_GT(rig.dev.FilledRectangles(), 0u);
                        return std::make_pair(rig.target.mem, rig.depth.mem);
                    };
                    const auto fused = draw(false), general = draw(true);
                    AllowWideVectors(true);
                    const auto label = [&] {
                        return testing::Message() << format.bitCount << wide << c.linear << c.mip << c.zenable << c.zwrite
                                                  << c.blend << c.opaque << texture << fog << specular;
                    };
                    // Compared as one true or false value, so a mismatch prints the label of the
                    // failing combination instead of two whole buffers.
                    EXPECT_TRUE(fused.first == general.first) << label();
                    EXPECT_TRUE(fused.second == general.second) << label();
                    int drawn = 0;
                    // Counts non-zero 16-bit halves, so a 32-bit pixel may count twice. It is only
                    // a guard against two empty images passing as equal.
                    for (size_t i = 0; i < fused.first.size(); i += 2) drawn += fused.first[i] || fused.first[i + 1];
                    EXPECT_GT(drawn, 200);
                }
            }
        }
    }
}

TEST(SoftwareDevice, SpritesFillWhatTheirTwoTrianglesCover) {
    // The same sprites filled as rectangles and drawn as triangles: the pixels
    // covered and their depth agree exactly, and so do the colours where the
    // texture coordinates are exact at every pixel centre; elsewhere only a
    // pixel whose coordinate meets a texel edge within rounding may differ.
    std::mt19937 texRng(3);
    OwnedTexture tex(16, 16, 1, formats::kARGB4444, [&](int, int, int) { return static_cast<uint32_t>(texRng()); });
    for (const bool exact : {true, false}) {
        for (int round = 0; round < 24; ++round) {
            const bool blend = round % 2 == 0, fog = round % 3 == 0, strip = round % 4 == 3;
            const PixelFormat& format = round % 5 == 0 ? formats::kXRGB8888 : formats::kRGB565;
            std::mt19937 rng(static_cast<uint32_t>(round));
            // Built once outside the lambda, so both drawings use identical vertices.
            const std::vector<TLVertex> sprites = RandomSprites(rng, 30, exact, false, fog);
            auto draw = [&](bool rectangles) {
                // Another setting shared by later drawing; it is restored right after the draws,
                // before the result is read back.
                AllowRectangles(rectangles);
                Rig rig(48, 40, format);
                // A background other than black gives blending something to mix with, and lets
                // covered pixels be told apart even where a sprite draws black.
                rig.target.Fill(0xFF203040);
                rig.dev.SetTexture(0, &tex.texture);
                rig.dev.SetRenderState(RS_CULLMODE, CULL_NONE);
                rig.dev.SetRenderState(RS_FOGENABLE, fog);
                rig.dev.SetRenderState(RS_FOGCOLOR, 0x00336699);
                rig.dev.SetRenderState(RS_ALPHABLENDENABLE, blend);
                rig.dev.SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
                rig.dev.SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
                rig.dev.SetTextureStageState(0, TSS_ALPHAOP, TOP_MODULATE);
                if (strip) {
                    // Each sprite as a strip of its own: top-left, top-right,
                    // bottom-left, bottom-right.
                    for (size_t i = 0; i < sprites.size(); i += 6) {
                        // Positions 0, 2, 4 and 1 of the six are top-left, top-right, bottom-left
                        // and bottom-right, as Sprite::Into lays them out.
                        const TLVertex v[4] = {sprites[i], sprites[i + 2], sprites[i + 4], sprites[i + 1]};
                        EXPECT_EQ(rig.dev.DrawPrimitive(PT_TRIANGLESTRIP, kFvfTLVertex, v, 4, 0), kOk);
                    }
                } else {
                    EXPECT_EQ(rig.dev.DrawPrimitive(PT_TRIANGLELIST, kFvfTLVertex, sprites.data(),
                                                    static_cast<uint32_t>(sprites.size()), 0),
                              kOk);
                }
                AllowRectangles(true);
                // The counter must be positive exactly when rectangles are allowed; otherwise both
                // drawings would have used the same path and their agreement would mean nothing.
                EXPECT_EQ(rig.dev.FilledRectangles() > 0, rectangles);
                std::vector<uint32_t> pixels;
                for (int32_t y = 0; y < 40; ++y)
                    for (int32_t x = 0; x < 48; ++x) pixels.push_back(rig.target.At(x, y));
                return std::make_pair(pixels, rig.depth.mem);
            };
            const auto filled = draw(true), drawn = draw(false);
            // Depth has to agree to the last bit even for inexact sprites, since texture rounding
            // has no part in it.
            EXPECT_TRUE(filled.second == drawn.second) << exact << " " << round;
            int differing = 0, covered = 0;
            for (size_t i = 0; i < drawn.first.size(); ++i) {
                differing += filled.first[i] != drawn.first[i];
                covered += drawn.first[i] != PackColor(format, 0xFF203040);
            }
            EXPECT_GT(covered, 400) << round;
            // Up to one pixel in a hundred may differ when coordinates are inexact, for example 6
            // of 640 covered ones. Exact coordinates allow none.
            if (exact) EXPECT_EQ(differing, 0) << round;
            else EXPECT_LE(differing, covered / 100) << round;
        }
    }
}

TEST(SoftwareDevice, TrianglePairsThatAreNoSpriteDrawAsTriangles) {
    // Each pair misses one condition of a screen-aligned rectangle; drawn
    // blended, a pair wrongly filled as one would show.
    struct Case {
        const char* name;
        uint16_t indices[6];
        // Alters the corners in place before drawing; an empty function leaves them alone where
        // the indices alone make the pair unsuitable.
        void (*change)(TLVertex* v);
    } cases[] = {
        {"the texture turned", {0, 2, 1, 0, 3, 2}, [](TLVertex* v) { std::swap(v[1].tu, v[3].tu), std::swap(v[1].tv, v[3].tv); }},
        {"a corner of another colour", {0, 2, 1, 0, 3, 2}, [](TLVertex* v) { v[2].diffuse = 0x80FF0000; }},
        {"a sloping depth", {0, 2, 1, 0, 3, 2}, [](TLVertex* v) { v[3].z = 0.9f; }},
        {"perspective", {0, 2, 1, 0, 3, 2}, [](TLVertex* v) { v[1].rhw = 0.5f; }},
        {"one half twice", {0, 2, 1, 0, 2, 1}, [](TLVertex*) {}},
        {"a corner moved", {0, 2, 1, 0, 3, 2}, [](TLVertex* v) { v[2].x += 0.3f; }},
        {"halves of two rectangles", {0, 2, 1, 4, 3, 2}, [](TLVertex* v) { v[4].x -= 3.0f; }},
    };
    std::mt19937 texRng(4);
    OwnedTexture tex(8, 8, 1, formats::kARGB4444, [&](int, int, int) { return static_cast<uint32_t>(texRng()); });
    for (const Case& c : cases) {
        auto draw = [&](bool rectangles) {
            AllowRectangles(rectangles);
            Rig rig(40, 40);
            rig.target.Fill(0xFF808080);
            rig.dev.SetTexture(0, &tex.texture);
            rig.dev.SetRenderState(RS_CULLMODE, CULL_NONE);
            rig.dev.SetRenderState(RS_ALPHABLENDENABLE, 1);
            rig.dev.SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
            rig.dev.SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
            // Corners 0 to 3 form the rectangle, and vertex 4 repeats the top-left one. Only the
            // last case indexes vertex 4, moving it 3 to the left so that the two triangles no
            // longer share their left side. The alpha of 0x80 makes a pixel blended twice differ
            // from one blended once.
            TLVertex v[5] = {V(4.2f, 5.1f, 0.5f, 0x80FFFFFF, 0, 0), V(33.7f, 5.1f, 0.5f, 0x80FFFFFF, 1, 0),
                             V(33.7f, 30.6f, 0.5f, 0x80FFFFFF, 1, 1), V(4.2f, 30.6f, 0.5f, 0x80FFFFFF, 0, 1),
                             V(4.2f, 5.1f, 0.5f, 0x80FFFFFF, 0, 0)};
            c.change(v);
            EXPECT_EQ(rig.dev.DrawIndexedPrimitive(PT_TRIANGLELIST, kFvfTLVertex, v, 5, c.indices, 6, 0), kOk);
            AllowRectangles(true);
            // Zero is expected in both modes: even with rectangles allowed, the pair must be
            // recognised as unsuitable and go to the triangle path.
            EXPECT_EQ(rig.dev.FilledRectangles(), 0u) << c.name;
            return rig.target.mem;
        };
        EXPECT_TRUE(draw(true) == draw(false)) << c.name;
    }
    // Culling decides for the triangles: a sprite's pair is counter-clockwise
    // on the screen, so CULL_CCW leaves it out.
    Rig rig(40, 40);
    rig.Untextured();
    rig.dev.SetRenderState(RS_CULLMODE, CULL_CCW);
    TLVertex v[6];
    Sprite{2, 2, 30, 30, 0.5f, 0xFFFFFFFF, 0xFF000000, 0, 0, 1, 1}.Into(v);
    EXPECT_EQ(rig.dev.DrawPrimitive(PT_TRIANGLELIST, kFvfTLVertex, v, 6, 0), kOk);
    EXPECT_EQ(rig.target.At(15, 15), 0u);
    // Checked along with the pixel, because a rectangle path that ignored winding would fill a
    // sprite that its triangles leave out.
    EXPECT_EQ(rig.dev.FilledRectangles(), 0u);
}
