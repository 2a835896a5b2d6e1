/*
 * Tests the adapters that let the software 3D device draw into, and sample from, surfaces made by
 * the display device. The fixture creates a display for each test and makes surfaces through it. A
 * test wraps them in SurfaceRenderTarget or SurfaceTexture, hands the wrapper's address to a
 * SoftwareDevice, and then reads pixels back through the surface to see what arrived. The hardware
 * description outlives a single test, so it is reset before and after.
 */
#include "platform/d3d/d3d_surface_glue.h"

#include <gtest/gtest.h>

#include "d3d_test_support.h"
#include "platform/d3d/d3d_software_device.h"
#include "platform/display_device.h"
#include "platform/hardware_description.h"

using namespace platform;
using namespace platform::d3d;
using d3d_test::V;

namespace {

class SurfaceGlue : public ::testing::Test {
protected:
    void SetUp() override {
        ResetHardwareDescription();
        ASSERT_EQ(DisplayDevice::Create(nullptr, &display), DD_OK);
        ASSERT_EQ(display->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
    }
    void TearDown() override { ResetHardwareDescription(); }

    SurfacePtr Make(int32_t w, int32_t h, const PixelFormat& f, uint32_t caps, uint32_t mipLevels = 0) {
        SurfaceDesc d;
        d.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        d.width = w;
        d.height = h;
        d.caps = caps;
        d.format = f;
        // Zero asks for a plain surface; 3 on an 8x8 surface asks for a chain of 8, 4 and 2
        // pixels.
        if (mipLevels) {
            d.flags |= DDSD_MIPMAPCOUNT;
            d.mipMapCount = mipLevels;
            d.caps |= DDSCAPS_MIPMAP | DDSCAPS_COMPLEX;
        }
        SurfacePtr s;
        EXPECT_EQ(display->CreateSurface(d, &s), DD_OK);
        return s;
    }

    std::unique_ptr<DisplayDevice> display;
};

} // namespace

TEST_F(SurfaceGlue, DrawsIntoSurfaceAndReadsDepthBackByBlit) {
    SurfacePtr render = Make(16, 16, formats::kRGB565, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE);
    SurfacePtr z = Make(16, 16, formats::kZ16, DDSCAPS_ZBUFFER);
    SurfacePtr readBack = Make(1, 1, formats::kZ16, DDSCAPS_ZBUFFER);
    ASSERT_EQ(render->AddAttachedSurface(z), DD_OK);
    SoftwareDevice dev;
    SurfaceRenderTarget target(render);
    ASSERT_EQ(dev.SetRenderTarget(&target), kOk);
    ASSERT_EQ(dev.Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0, 1.0f, 0), kOk);
    dev.SetTextureStageState(0, TSS_COLOROP, TOP_DISABLE);
    // Covers the half of the target where x + y is below 16, so (2, 2) is drawn and (15, 15) keeps
    // its cleared values.
    TLVertex v[3] = {V(0, 0, 0.25f, 0xFF00FF00), V(16, 0, 0.25f, 0xFF00FF00), V(0, 16, 0.25f, 0xFF00FF00)};
    ASSERT_EQ(dev.DrawPrimitive(PT_TRIANGLELIST, kFvfTLVertex, v, 3, 0), kOk);
    EXPECT_EQ(render->View().GetPixel(2, 2), 0x07E0u);

    // The one-pixel blit of the depth read-back, then a lock of the copy.
    const platform::Rect src{2, 2, 3, 3};
    ASSERT_EQ(readBack->Blt(nullptr, z.get(), &src, DDBLT_WAIT, nullptr), DD_OK);
    SurfaceView locked;
    ASSERT_EQ(readBack->Lock(nullptr, &locked, DDLOCK_WAIT | DDLOCK_READONLY), DD_OK);
    // 0.25 * 65535 is 16383.75, so the tolerance accepts rounding to either 16383 or 16384.
    EXPECT_NEAR(static_cast<double>(locked.GetPixel(0, 0)), 0.25 * 0xFFFF, 1.0);
    readBack->Unlock();
    EXPECT_EQ(z->View().GetPixel(15, 15), 0xFFFFu);

    // Without its z-buffer the target draws with no depth test.
    ASSERT_EQ(render->DeleteAttachedSurface(z.get()), DD_OK);
    uint32_t raw = 0;
    // The target stays bound across the detach, so the device must notice the missing z-buffer
    // without a new SetRenderTarget.
    EXPECT_EQ(dev.ReadDepth(2, 2, &raw), kInvalidParams);
    v[0].diffuse = v[1].diffuse = v[2].diffuse = 0xFFFF0000;
    // 0.9 lies behind the 0.25 drawn before; a less-or-equal depth test would keep the green
    // pixel.
    for (auto& p : v) p.z = 0.9f;
    dev.DrawPrimitive(PT_TRIANGLELIST, kFvfTLVertex, v, 3, 0);
    EXPECT_EQ(render->View().GetPixel(2, 2), 0xF800u);
}

TEST_F(SurfaceGlue, TextureLoadsFromStagingChainAndSamplesItsLevels) {
    // One colour per level, so a sampled pixel tells which level it came from.
    const uint32_t levelColor[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    SurfacePtr staging = Make(8, 8, formats::kARGB8888, DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY, 3);
    SurfacePtr texture = Make(8, 8, formats::kRGB565, DDSCAPS_TEXTURE, 3);
    SurfaceTexture stagingTex(staging), textureTex(texture);
    ASSERT_EQ(stagingTex.Levels().size(), 3u);
    for (size_t l = 0; l < 3; ++l) {
        SurfaceView view = stagingTex.Levels()[l];
        EXPECT_EQ(view.width, 8 >> l);
        for (int y = 0; y < view.height; ++y)
            for (int x = 0; x < view.width; ++x) view.SetPixel(x, y, levelColor[l]);
    }
    SoftwareDevice dev;
    ASSERT_EQ(dev.Load(&textureTex, &stagingTex), kOk);
    // The two chains differ in format, so the load must convert: red arrives as 0xF800, green as
    // 0x07E0.
    for (size_t l = 0; l < 3; ++l) EXPECT_EQ(textureTex.Levels()[l].GetPixel(0, 0), PackColor(formats::kRGB565, levelColor[l]));

    // Drawn at half size with point mip selection, level 1 shows.
    SurfacePtr render = Make(8, 8, formats::kARGB8888, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE);
    SurfaceRenderTarget target(render);
    ASSERT_EQ(dev.SetRenderTarget(&target), kOk);
    dev.SetTexture(0, &textureTex);
    dev.SetTextureStageState(0, TSS_MIPFILTER, TFP_POINT);
    // Eight texels across four pixels is two texels a pixel, and log2(2) selects level 1, the
    // green one.
    TLVertex v[4] = {V(0, 0, 0.5f, 0xFFFFFFFF, 0, 0), V(4, 0, 0.5f, 0xFFFFFFFF, 1, 0), V(0, 4, 0.5f, 0xFFFFFFFF, 0, 1),
                     V(4, 4, 0.5f, 0xFFFFFFFF, 1, 1)};
    ASSERT_EQ(dev.DrawPrimitive(PT_TRIANGLESTRIP, kFvfTLVertex, v, 4, 0), kOk);
    EXPECT_EQ(render->View().GetPixel(1, 1), 0xFF00FF00u);
}
