/*
 * Checks the surfaces a display device hands out: locking, blits, fills, flips, loss and restore,
 * memory accounting, formats and attachments. The fixture gives each test a windowed device bound
 * to a target that counts presents, so a test can tell when the visible surface was shown. Most
 * tests fill surfaces with numbered pixels, run one operation and read the result back through
 * View. Tests that change the hardware description must create a new device afterwards, and
 * full-screen work needs the exclusive cooperative level first.
 */
#include "platform/surface.h"

#include <gtest/gtest.h>

#include "platform/display_device.h"
#include "platform/hardware_description.h"
#include "platform/render_lock.h"

namespace platform {
namespace {

// A windowed device with a fixed-size target that counts what it is shown.
class CountingTarget final : public PresentTarget {
public:
    void PresentFront(const SurfaceView& front) override {
        ++presents;
        // Lets the flip test tell the 800-pixel display mode from the 16-pixel client area.
        lastWidth = front.width;
    }
    // The windowed primary surface takes its size from this client area, and the fast blit test
    // relies on 16 when it computes expected values.
    int32_t ClientWidth() const override { return 16; }
    int32_t ClientHeight() const override { return 16; }
    bool ApplyGammaRamp(const GammaRamp&) override { return true; }
    int presents = 0;
    int32_t lastWidth = 0;
};

class SurfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The description is shared outside the fixture, so it is reset before the device is
        // created and again in TearDown; a test that changes it does not affect the next one.
        ResetHardwareDescription();
        ASSERT_EQ(DisplayDevice::Create(nullptr, &device), DD_OK);
        ASSERT_EQ(device->SetCooperativeLevel(&target, DDSCL_NORMAL), DD_OK);
    }
    void TearDown() override { ResetHardwareDescription(); }

    // Creation is checked with EXPECT because gtest's fatal assertions only work in functions that
    // return void.
    SurfacePtr Make(int32_t w, int32_t h, const PixelFormat& f = formats::kRGB565, uint32_t caps = DDSCAPS_OFFSCREENPLAIN) {
        SurfaceDesc d;
        d.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        d.width = w;
        d.height = h;
        d.caps = caps;
        d.format = f;
        SurfacePtr s;
        EXPECT_EQ(device->CreateSurface(d, &s), DD_OK);
        return s;
    }
    SurfacePtr MakePrimary() {
        SurfaceDesc d;
        // No size is passed: the primary surface gets its dimensions from the device.
        d.flags = DDSD_CAPS;
        d.caps = DDSCAPS_PRIMARYSURFACE;
        SurfacePtr s;
        EXPECT_EQ(device->CreateSurface(d, &s), DD_OK);
        return s;
    }
    // Numbers the pixels row by row from base, so a copied pixel reveals where it came from. In an
    // 8-wide surface with base 0, pixel (2, 3) holds 3 * 8 + 2 = 26.
    static void FillPattern(Surface& s, uint32_t base) {
        SurfaceView v = s.View();
        for (int y = 0; y < v.height; ++y)
            for (int x = 0; x < v.width; ++x) v.SetPixel(x, y, base + static_cast<uint32_t>(y * v.width + x));
    }

    CountingTarget target;
    // Declared after target, so it is destroyed first, while the target it was given still exists.
    std::unique_ptr<DisplayDevice> device;
};

TEST_F(SurfaceTest, DescribesA565SurfaceAndLocksWithItsPitch) {
    SurfacePtr s = Make(64, 32);
    SurfaceDesc d;
    ASSERT_EQ(s->GetSurfaceDesc(&d), DD_OK);
    EXPECT_EQ(d.width, 64);
    EXPECT_EQ(d.height, 32);
    EXPECT_EQ(d.format.bitCount, 16u);
    EXPECT_EQ(d.format.rMask, 0xF800u);
    EXPECT_EQ(d.format.gMask, 0x07E0u);
    EXPECT_EQ(d.format.bMask, 0x001Fu);
    EXPECT_EQ(PixelFormatFlags(d.format), DDPF_RGB);
    EXPECT_TRUE(d.caps & DDSCAPS_VIDEOMEMORY);

    SurfaceView v;
    ASSERT_EQ(s->Lock(nullptr, &v, DDLOCK_WAIT | DDLOCK_WRITEONLY), DD_OK);
    // 64 pixels of 2 bytes make 128 bytes a row; the pitch may be larger, so rows must be stepped
    // by pitch and not by width.
    EXPECT_GE(v.pitch, 128);
    EXPECT_EQ(v.width, 64);
    // The refused second lock does not count: one Unlock releases the surface, and the next one
    // finds nothing locked.
    EXPECT_EQ(s->Lock(nullptr, &v, DDLOCK_WAIT), DDERR_SURFACEBUSY);
    EXPECT_EQ(s->Unlock(), DD_OK);
    EXPECT_EQ(s->Unlock(), DDERR_NOTLOCKED);
}

TEST_F(SurfaceTest, RectangleLockPointsIntoTheSurface) {
    SurfacePtr s = Make(8, 8);
    FillPattern(*s, 0);
    // Right and bottom are exclusive, so this covers columns 2 to 4 and rows 3 to 6, a view of 3
    // by 4.
    Rect r{2, 3, 5, 7};
    SurfaceView v;
    ASSERT_EQ(s->Lock(&r, &v, DDLOCK_READONLY), DD_OK);
    EXPECT_EQ(v.width, 3);
    EXPECT_EQ(v.height, 4);
    // The view's origin is surface pixel (2, 3), value 26; its last pixel (2, 3) is surface pixel
    // (4, 6), value 52.
    EXPECT_EQ(v.GetPixel(0, 0), 3u * 8 + 2);
    EXPECT_EQ(v.GetPixel(2, 3), 6u * 8 + 4);
    ASSERT_EQ(s->Unlock(&r), DD_OK);
    // The right edge 9 passes the width of 8; the lock is refused, not clipped.
    Rect outside{4, 4, 9, 8};
    EXPECT_EQ(s->Lock(&outside, &v, 0), DDERR_INVALIDRECT);
}

TEST_F(SurfaceTest, FastBlitChangesExactlyTheTargetPixels) {
    // The 16 by 16 visible surface of the windowed device.
    SurfacePtr primary = MakePrimary();
    ASSERT_EQ(primary->Width(), 16);
    FillPattern(*primary, 0);
    SurfacePtr small = Make(8, 8);
    // The source holds 0x8000 to 0x803F and the primary 0 to 255, so no copied pixel can be
    // mistaken for an old one.
    FillPattern(*small, 0x8000);
    // Taken after the setup, so that only the blit is counted.
    const int before = target.presents;
    ASSERT_EQ(primary->BltFast(4, 4, small.get(), nullptr, DDBLTFAST_WAIT), DD_OK);
    EXPECT_EQ(target.presents, before + 1);
    SurfaceView v = primary->View();
    int changed = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const bool inside = x >= 4 && x < 12 && y >= 4 && y < 12;
            const uint32_t expected = inside ? 0x8000u + static_cast<uint32_t>((y - 4) * 8 + (x - 4))
                                             : static_cast<uint32_t>(y * 16 + x);
            EXPECT_EQ(v.GetPixel(x, y), expected) << x << "," << y;
            changed += inside;
        }
    }
    EXPECT_EQ(changed, 64);
    // 9 + 8 = 17 exceeds 16: BltFast refuses a copy that would cross the edge and does not clip
    // it.
    EXPECT_EQ(primary->BltFast(9, 9, small.get(), nullptr, 0), DDERR_INVALIDRECT);
}

TEST_F(SurfaceTest, SourceColourKeyLeavesKeyedPixelsUnchanged) {
    SurfacePtr dst = Make(4, 4);
    SurfacePtr src = Make(4, 4);
    FillPattern(*dst, 100);
    SurfaceView sv = src->View();
    // A checkerboard: pixels with an odd x + y carry the key colour, the others 0x1234.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) sv.SetPixel(x, y, (x + y) % 2 ? 0xF81F : 0x1234);
    ColorKey key{0xF81F, 0xF81F};
    ASSERT_EQ(src->SetColorKey(DDCKEY_SRCBLT, &key), DD_OK);

    struct Case {
        const char* name;
        uint32_t flags;
        bool useFx;
    } cases[] = {{"own key", DDBLT_KEYSRC | DDBLT_WAIT, false}, {"override", DDBLT_KEYSRCOVERRIDE, true}};
    for (const Case& c : cases) {
        // Refilled because the previous case has overwritten half of the pixels.
        FillPattern(*dst, 100);
        BltFx fx;
        fx.srcColorKey = key;
        ASSERT_EQ(dst->Blt(nullptr, src.get(), nullptr, c.flags, c.useFx ? &fx : nullptr), DD_OK) << c.name;
        SurfaceView dv = dst->View();
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(dv.GetPixel(x, y), (x + y) % 2 ? 100u + static_cast<uint32_t>(y * 4 + x) : 0x1234u)
                    << c.name << " " << x << "," << y;
    }
    // BltFast with the source key does the same.
    FillPattern(*dst, 100);
    ASSERT_EQ(dst->BltFast(0, 0, src.get(), nullptr, DDBLTFAST_SRCCOLORKEY), DD_OK);
    // Pixel (1, 0) is keyed and keeps 100 + 1; pixel (0, 0) is copied.
    EXPECT_EQ(dst->View().GetPixel(1, 0), 101u);
    EXPECT_EQ(dst->View().GetPixel(0, 0), 0x1234u);
    // Without a key set, keyed blits are refused.
    SurfacePtr plain = Make(4, 4);
    EXPECT_EQ(dst->Blt(nullptr, plain.get(), nullptr, DDBLT_KEYSRC, nullptr), DDERR_NOCOLORKEY);
}

TEST_F(SurfaceTest, StretchBlitRepeatsEachPixelInABlock) {
    SurfacePtr src = Make(2, 2, formats::kXRGB8888);
    SurfacePtr dst = Make(4, 4, formats::kXRGB8888);
    FillPattern(*src, 0x10);
    // Null rectangles mean the whole surfaces, so differing sizes cause the stretch. Target pixel
    // (3, 2) reads source pixel (1, 1), which is 0x10 + 3 = 0x13.
    ASSERT_EQ(dst->Blt(nullptr, src.get(), nullptr, DDBLT_WAIT, nullptr), DD_OK);
    SurfaceView v = dst->View();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(v.GetPixel(x, y), 0x10u + static_cast<uint32_t>((y / 2) * 2 + x / 2)) << x << "," << y;
    // Shrinking takes every second pixel.
    SurfacePtr back = Make(2, 2, formats::kXRGB8888);
    FillPattern(*dst, 0);
    ASSERT_EQ(back->Blt(nullptr, dst.get(), nullptr, 0, nullptr), DD_OK);
    // Target pixel (1, 1) samples source pixel (2, 2), value 10; neighbours are not averaged in.
    EXPECT_EQ(back->View().GetPixel(1, 1), 2u * 4 + 2);
}

TEST_F(SurfaceTest, ColourAndDepthFill) {
    SurfacePtr s = Make(6, 4);
    BltFx fx;
    fx.fillColor = 0xABCD;
    // Two columns by one row, hence the two filled pixels expected below.
    Rect r{1, 1, 3, 2};
    ASSERT_EQ(s->Blt(&r, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
    SurfaceView v = s->View();
    int filled = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) filled += v.GetPixel(x, y) == 0xABCD;
    EXPECT_EQ(filled, 2);
    // A depth fill needs a depth format, so the 5-6-5 surface refuses it.
    EXPECT_EQ(s->Blt(nullptr, nullptr, nullptr, DDBLT_DEPTHFILL, &fx), DDERR_INVALIDPIXELFORMAT);

    SurfacePtr z = Make(6, 4, formats::kZ16, DDSCAPS_ZBUFFER);
    fx.fillDepth = 0xFFFF;
    ASSERT_EQ(z->Blt(nullptr, nullptr, nullptr, DDBLT_DEPTHFILL, &fx), DD_OK);
    EXPECT_EQ(z->View().GetPixel(5, 3), 0xFFFFu);
}

TEST_F(SurfaceTest, OverlappingBlitWithinOneSurfaceCopiesTheOldPixels) {
    SurfacePtr s = Make(4, 1);
    FillPattern(*s, 1);  // 1 2 3 4
    Rect src{0, 0, 3, 1}, dst{1, 0, 4, 1};
    // Copying left to right in place would smear the first pixel into 1 1 1 1. The blit must
    // behave as if the source were read before any write, giving 1 1 2 3.
    ASSERT_EQ(s->Blt(&dst, s.get(), &src, 0, nullptr), DD_OK);
    SurfaceView v = s->View();
    EXPECT_EQ(v.GetPixel(0, 0), 1u);
    EXPECT_EQ(v.GetPixel(1, 0), 1u);
    EXPECT_EQ(v.GetPixel(2, 0), 2u);
    EXPECT_EQ(v.GetPixel(3, 0), 3u);
}

TEST_F(SurfaceTest, BlitRefusals) {
    SurfacePtr a = Make(4, 4);
    SurfacePtr b = Make(4, 4, formats::kXRGB8888);
    Rect big{0, 0, 5, 4};
    // Blt does not convert between pixel formats.
    EXPECT_EQ(a->Blt(nullptr, b.get(), nullptr, 0, nullptr), DDERR_INVALIDPIXELFORMAT);
    EXPECT_EQ(a->Blt(&big, a.get(), nullptr, 0, nullptr), DDERR_INVALIDRECT);
    // Without a source, a fill flag is required.
    EXPECT_EQ(a->Blt(nullptr, nullptr, nullptr, 0, nullptr), DDERR_INVALIDPARAMS);
    SurfaceView v;
    ASSERT_EQ(a->Lock(nullptr, &v, 0), DD_OK);
    // A locked surface cannot take part in a blit until it is unlocked.
    EXPECT_EQ(a->Blt(nullptr, a.get(), nullptr, 0, nullptr), DDERR_SURFACEBUSY);
    a->Unlock();
}

TEST_F(SurfaceTest, FlipSwapsTheChainAndPresentsIt) {
    // Exclusive mode has to come before SetDisplayMode and the flipping chain; both are refused
    // without it.
    ASSERT_EQ(device->SetCooperativeLevel(&target, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE | DDSCL_MULTITHREADED | DDSCL_FPUSETUP),
              DD_OK);
    ASSERT_EQ(device->SetDisplayMode(800, 600, 16, 0, 0), DD_OK);
    SurfaceDesc d;
    d.flags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    d.caps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE;
    d.backBufferCount = 1;
    SurfacePtr primary;
    ASSERT_EQ(device->CreateSurface(d, &primary), DD_OK);
    EXPECT_EQ(primary->Width(), 800);
    SurfacePtr back;
    ASSERT_EQ(primary->GetAttachedSurface(DDSCAPS_BACKBUFFER, &back), DD_OK);
    EXPECT_TRUE(back->Caps() & DDSCAPS_3DDEVICE);
    EXPECT_EQ(device->CreateSurface(d, &back), DDERR_PRIMARYSURFACEALREADYEXISTS);
    // Fetched again because the refused CreateSurface was given the same output pointer.
    ASSERT_EQ(primary->GetAttachedSurface(DDSCAPS_BACKBUFFER, &back), DD_OK);

    // Different marks show that the flip exchanges the pixels while primary and back keep their
    // roles as front and back.
    back->View().SetPixel(0, 0, 0x1111);
    primary->View().SetPixel(0, 0, 0x2222);
    const int before = target.presents;
    ASSERT_EQ(primary->Flip(nullptr, DDFLIP_WAIT), DD_OK);
    EXPECT_EQ(target.presents, before + 1);
    EXPECT_EQ(target.lastWidth, 800);
    EXPECT_EQ(primary->View().GetPixel(0, 0), 0x1111u);
    EXPECT_EQ(back->View().GetPixel(0, 0), 0x2222u);
    // Only the front of the chain can start a flip.
    EXPECT_EQ(back->Flip(nullptr, 0), DDERR_NOTFLIPPABLE);
}

// The fixture leaves the device at the normal level, so both calls must fail.
TEST_F(SurfaceTest, FlippingChainNeedsExclusiveMode) {
    SurfaceDesc d;
    d.flags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    d.caps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    d.backBufferCount = 1;
    SurfacePtr s;
    EXPECT_EQ(device->CreateSurface(d, &s), DDERR_NOEXCLUSIVEMODE);
    EXPECT_EQ(device->SetDisplayMode(800, 600, 16, 0, 0), DDERR_NOEXCLUSIVEMODE);
}

TEST_F(SurfaceTest, LostSurfacesRefuseWorkUntilRestored) {
    SurfacePtr video = Make(4, 4);
    SurfacePtr system = Make(4, 4, formats::kRGB565, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY);
    FillPattern(*video, 7);
    device->SetDisplayLost(true);
    SurfaceView v;
    EXPECT_EQ(video->IsLost(), DDERR_SURFACELOST);
    EXPECT_EQ(video->Lock(nullptr, &v, 0), DDERR_SURFACELOST);
    EXPECT_EQ(system->Blt(nullptr, video.get(), nullptr, 0, nullptr), DDERR_SURFACELOST);
    EXPECT_EQ(system->IsLost(), DD_OK);  // system memory is never lost
    // Nothing can be restored while the display itself is still lost.
    EXPECT_EQ(video->Restore(), DDERR_WRONGMODE);
    EXPECT_EQ(device->RestoreAllSurfaces(), DDERR_WRONGMODE);
    EXPECT_EQ(device->TestCooperativeLevel(), DDERR_NOEXCLUSIVEMODE);

    device->SetDisplayLost(false);
    // Getting the display back is not enough: video surfaces stay lost until they are explicitly
    // restored.
    EXPECT_EQ(video->IsLost(), DDERR_SURFACELOST);
    EXPECT_EQ(device->RestoreAllSurfaces(), DD_OK);
    EXPECT_EQ(video->IsLost(), DD_OK);
    EXPECT_EQ(video->View().GetPixel(0, 0), 0u);  // the owner must reload the pixels
    EXPECT_EQ(video->Lock(nullptr, &v, 0), DD_OK);
    video->Unlock();
}

TEST_F(SurfaceTest, VideoMemoryIsCountedAndExhausted) {
    HardwareDescription hw = DefaultHardwareDescription();
    // The two sizes differ so that the queries show which one they report: texture memory for the
    // first, video memory for the later ones with caps 0.
    hw.drivers[0].videoMemory = 4096;
    hw.drivers[0].textureMemory = 8192;
    SetHardwareDescription(hw);
    // Replaces the device from SetUp, which was created under the old description.
    ASSERT_EQ(DisplayDevice::Create(nullptr, &device), DD_OK);
    uint32_t total = 0, free = 0;
    ASSERT_EQ(device->GetAvailableVidMem(DDSCAPS_TEXTURE | DDSCAPS_LOCALVIDMEM, &total, &free), DD_OK);
    EXPECT_EQ(total, 8192u);
    SurfacePtr a = Make(32, 32, formats::kRGB565, DDSCAPS_VIDEOMEMORY);  // 2048 bytes
    device->GetAvailableVidMem(0, &total, &free);
    EXPECT_EQ(free, 2048u);
    SurfaceDesc d;
    d.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    d.width = 64;
    d.height = 32;
    d.caps = DDSCAPS_VIDEOMEMORY | DDSCAPS_OFFSCREENPLAIN;
    SurfacePtr b;
    // Even at 16 bits a pixel, 64 by 32 needs 4096 bytes, and only 2048 are left. Asking for video
    // memory explicitly rules out a fallback.
    EXPECT_EQ(device->CreateSurface(d, &b), DDERR_OUTOFVIDEOMEMORY);
    d.caps = DDSCAPS_OFFSCREENPLAIN;  // no preference: falls back to system memory
    ASSERT_EQ(device->CreateSurface(d, &b), DD_OK);
    EXPECT_TRUE(b->Caps() & DDSCAPS_SYSTEMMEMORY);
    a.reset();
    device->GetAvailableVidMem(0, &total, &free);
    // Releasing the surface returns its 2048 bytes, and b takes none because it lies in system
    // memory.
    EXPECT_EQ(free, 4096u);
}

TEST_F(SurfaceTest, FourCCSurfacesOnlyWhenTheDriverListsThem) {
    const uint32_t yv12 = MakeFourCC('Y', 'V', '1', '2');
    // The first character goes in the lowest byte: 'Y' is 0x59, 'V' 0x56, '1' 0x31 and '2' 0x32.
    EXPECT_EQ(yv12, 0x32315659u);
    PixelFormat f;
    f.fourCC = yv12;
    SurfaceDesc d;
    d.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    d.width = d.height = 100;
    d.caps = DDSCAPS_VIDEOMEMORY;
    d.format = f;
    SurfacePtr s;
    EXPECT_EQ(device->CreateSurface(d, &s), DDERR_UNSUPPORTEDFORMAT);

    HardwareDescription hw = DefaultHardwareDescription();
    hw.drivers[0].caps.caps |= DDCAPS_BLTFOURCC;
    hw.drivers[0].fourCCs = {yv12};
    SetHardwareDescription(hw);
    ASSERT_EQ(DisplayDevice::Create(nullptr, &device), DD_OK);
    ASSERT_EQ(device->CreateSurface(d, &s), DD_OK);
    SurfaceDesc back;
    s->GetSurfaceDesc(&back);
    EXPECT_EQ(PixelFormatFlags(back.format), DDPF_FOURCC);
    // YV12 averages 12 bits a pixel, a full brightness plane and two quarter-size colour planes:
    // 15000 bytes here.
    EXPECT_EQ(back.linearSize, 100u * 100 * 3 / 2);
    f.fourCC = MakeFourCC('Y', 'U', 'Y', '2');
    d.format = f;
    // The capability flag alone does not admit a code; it must be in the driver's list.
    EXPECT_EQ(device->CreateSurface(d, &s), DDERR_UNSUPPORTEDFORMAT);
}

TEST_F(SurfaceTest, MipmapChainAndZBufferAttachment) {
    SurfaceDesc d;
    d.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT | DDSD_MIPMAPCOUNT;
    d.width = 64;
    d.height = 16;
    d.mipMapCount = 3;
    d.caps = DDSCAPS_TEXTURE | DDSCAPS_MIPMAP | DDSCAPS_COMPLEX;
    d.format = formats::kARGB4444;
    SurfacePtr tex;
    ASSERT_EQ(device->CreateSurface(d, &tex), DD_OK);
    SurfacePtr level = tex;
    std::vector<std::pair<int, int>> sizes;
    // Walks down the chain through the attached surfaces; each level halves both sides, and the
    // last has no further level, which ends the loop.
    while (level) {
        sizes.emplace_back(level->Width(), level->Height());
        SurfacePtr next;
        if (level->GetAttachedSurface(DDSCAPS_TEXTURE | DDSCAPS_MIPMAP, &next) != DD_OK) break;
        level = next;
    }
    EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{64, 16}, {32, 8}, {16, 4}}));

    SurfacePtr render = Make(64, 16, formats::kRGB565, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE);
    SurfacePtr z = Make(64, 16, formats::kZ16, DDSCAPS_ZBUFFER);
    EXPECT_EQ(render->AddAttachedSurface(z), DD_OK);
    EXPECT_EQ(render->AddAttachedSurface(z), DDERR_SURFACEALREADYATTACHED);
    SurfacePtr found;
    ASSERT_EQ(render->GetAttachedSurface(DDSCAPS_ZBUFFER, &found), DD_OK);
    // The same surface object comes back, not a copy.
    EXPECT_EQ(found, z);
    EXPECT_EQ(render->DeleteAttachedSurface(z.get()), DD_OK);
    EXPECT_EQ(render->GetAttachedSurface(DDSCAPS_ZBUFFER, &found), DDERR_NOTFOUND);
    // A colour format is no z-buffer.
    SurfaceDesc zd;
    zd.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    zd.width = zd.height = 4;
    zd.caps = DDSCAPS_ZBUFFER;
    zd.format = formats::kRGB565;
    EXPECT_EQ(device->CreateSurface(zd, &found), DDERR_INVALIDPIXELFORMAT);
}

TEST_F(SurfaceTest, SurfacesOutliveTheirDevice) {
    SurfacePtr primary = MakePrimary();
    // The test still holds primary, so the surface stays usable; with the device gone, drawing on
    // it succeeds but no longer presents to the target.
    device.reset();
    const int before = target.presents;
    BltFx fx;
    EXPECT_EQ(primary->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
    EXPECT_EQ(target.presents, before);
}

} // namespace
} // namespace platform
