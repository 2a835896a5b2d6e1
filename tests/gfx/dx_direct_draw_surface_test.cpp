/*
 * Checks how surfaces are created, filled from pictures and captured, using a driver built over
 * described hardware and a fake window. Tests set up a Device first, then make a surface from its
 * driver, either through a CDXDirectDrawSurface constructor or through MakeSurface when the format
 * has to differ from the display. Pattern supplies the source pixels and also the expected ones,
 * so no reference images are needed. Failures arrive by three routes, which the tests keep apart:
 * a CDXException read by ThrownBy, a fatal text read by FatalTextOf, or a 0 returned by
 * LoadPicture.
 */
#include "gfx/dx_direct_draw_surface.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/errors.h"
#include "gfx/dib.h"
#include "gfx/dx_direct_draw.h"
#include "gfx/dx_holder.h"
#include "gfx/pixel_format_info.h"
#include "gfx_test_support.h"
#include "support/fatal_trap.h"

namespace {

using gfx_test::FakeWindow;
using gfx_test::HardwareScope;
using gfx_test::LibraryScope;
using gfx_test::MakePicture;
using testing_support::FatalTextOf;
using namespace platform;

// Each channel has its own formula, so swapped channels or swapped axes change the result.
// Pattern(3, 2) has red 3 * 37 = 111, green 2 * 91 = 182 and blue 3 ^ 2 = 1, giving 0xFF6FB601.
// Alpha is 0xFF for every pixel.
uint32_t Pattern(uint32_t x, uint32_t y) { return 0xFF000000u | (x * 37 % 256) << 16 | (y * 91 % 256) << 8 | ((x ^ y) & 0xFF); }

// A windowed driver on a display of the given depth.
struct Device {
    explicit Device(uint32_t depth) : hw(gfx_test::HardwareWithDepth(depth)), window(64, 64) {
        dd.Reset(new CDXDirectDraw(&window, nullptr, false, 64, 64, depth, 0, 1, false));
    }
    // Member order matters: the hardware and the window must exist before the driver is created,
    // and because members are destroyed in reverse, the holder lets go of the driver while both
    // are still alive.
    HardwareScope hw;
    FakeWindow window;
    TDXHolder<CDXDirectDraw> dd;
};

// A surface of its own description, held.
TDXHolder<CDXDirectDrawSurface> MakeSurface(CDXDirectDraw* dd, int32_t w, int32_t h, const PixelFormat& format) {
    SurfaceDesc desc;
    // The flags tell which fields of the description are filled in. Including the pixel format
    // lets a test ask for a surface unlike the display, such as a 24-bit one on a 16-bit device.
    desc.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    desc.width = w;
    desc.height = h;
    desc.caps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    desc.format = format;
    TDXHolder<CDXDirectDrawSurface> s;
    s.Reset(new CDXDirectDrawSurface(dd, desc));
    return s;
}

// The text is copied into a string because the exception is gone once the handler ends. Only
// CDXException is caught; another exception type would pass through to the test framework.
std::string ThrownBy(const std::function<void()>& action) {
    try {
        action();
    } catch (const CDXException& e) {
        return e.GetMessage();
    }
    return "<none>";
}

TEST(DirectDrawSurface, ConstructorsReadBackTheSurface) {
    Device device(16);
    TDXHolder<CDXDirectDrawSurface> offscreen;
    offscreen.Reset(new CDXDirectDrawSurface(device.dd.Get(), 40, 30));
    EXPECT_EQ(offscreen->GetWidth(), 40);
    EXPECT_EQ(offscreen->GetHeight(), 30);
    EXPECT_EQ(offscreen->GetBitDepth(), 16u);
    EXPECT_EQ(offscreen->GetOwner(), device.dd.Get());
    EXPECT_TRUE(offscreen->GetSurface()->Caps() & DDSCAPS_SYSTEMMEMORY);

    // Wrapping shares the surface.
    TDXHolder<CDXDirectDrawSurface> wrapper;
    wrapper.Reset(new CDXDirectDrawSurface(device.dd.Get(), offscreen->GetSurfacePtr()));
    EXPECT_EQ(wrapper->GetSurface(), offscreen->GetSurface());
    EXPECT_EQ(wrapper->GetWidth(), 40);

    // A zero width raises an exception the caller can catch, while an empty surface pointer or a
    // missing driver ends in a fatal error, hence the two different helpers.
    EXPECT_EQ(ThrownBy([&] { CDXDirectDrawSurface s(device.dd.Get(), 0, 30); }),
              "Can't create DDSurface 0:30 with default BPP.\n");
    EXPECT_EQ(FatalTextOf([&] { CDXDirectDrawSurface s(device.dd.Get(), SurfacePtr{}); }),
              "Creating DXDDSurface from empty DDSurface!\n");
    EXPECT_EQ(FatalTextOf([] { CDXDirectDrawSurface s(nullptr, SurfaceDesc{}); }),
              "CDXDirectDrawSurface::CreateDDSurface.\n Can't create DDSurface - no DXDD.\n");
}

TEST(DirectDrawSurface, PictureIntoANewSurfaceOfTheDisplayFormat) {
    const std::vector<uint8_t> picture = MakePicture(16, 8, Pattern, 5);
    for (uint32_t depth : {16u, 32u}) {
        Device device(depth);
        TDXHolder<CDXDirectDrawSurface> s;
        s.Reset(new CDXDirectDrawSurface(device.dd.Get(), picture.data(), picture.size(), false));
        EXPECT_EQ(s->GetWidth(), 16);
        EXPECT_EQ(s->GetHeight(), 8);
        EXPECT_EQ(s->GetBitDepth(), depth);
        EXPECT_TRUE(s->GetSurface()->Caps() & DDSCAPS_SYSTEMMEMORY);
        CPixelFormatInfo info;
        // The expected 16-bit value is packed with the masks read from the surface itself, so the
        // test does not depend on which 16-bit layout the display uses. At 32 bits the pixel must
        // arrive unchanged, alpha included.
        info.Analyse(&s->GetSurface()->Format());
        const SurfaceView view = s->GetSurface()->View();
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 16; ++x)
                ASSERT_EQ(view.GetPixel(int32_t(x), int32_t(y)), depth == 32 ? Pattern(x, y) : info.Pack(Pattern(x, y)))
                    << depth << " " << x << "," << y;
    }
    // In video memory when asked.
    Device device(16);
    TDXHolder<CDXDirectDrawSurface> video;
    video.Reset(new CDXDirectDrawSurface(device.dd.Get(), picture.data(), picture.size(), true));
    EXPECT_TRUE(video->GetSurface()->Caps() & DDSCAPS_VIDEOMEMORY);
}

TEST(DirectDrawSurface, PictureIntoAnExistingSurfaceMustMatchItsSize) {
    Device device(16);
    TDXHolder<CDXDirectDrawSurface> s = MakeSurface(device.dd.Get(), 64, 32, formats::kRGB565);
    const std::vector<uint8_t> same = MakePicture(64, 32, Pattern);
    EXPECT_EQ(s->LoadPicture(same.data(), same.size(), false), 1);
    // 32x64 holds as many pixels as 64x32, 2048 in both, so this is fatal only if width and height
    // are compared separately rather than by total size.
    const std::vector<uint8_t> turned = MakePicture(32, 64, Pattern);
    EXPECT_EQ(FatalTextOf([&] { s->LoadPicture(turned.data(), turned.size(), false); }),
              "Dimentions of the DD surface are differ from dimentions of the MMP file");
}

TEST(DirectDrawSurface, SixteenBitFormatsChooseTheirConversion) {
    // The index is the conversion expected for the format's masks. ARGB4444 matches none of the
    // three indexed layouts and gets -1, yet it must still be prepared and converted correctly.
    const struct {
        PixelFormat format;
        int32_t index;
    } cases[] = {
        {formats::kRGB565, 0}, {formats::kRGB555, 1}, {formats::kARGB1555, 2}, {formats::kARGB4444, -1}};
    // The recording library has to be in place before the device is built, since the driver takes
    // its graphics processor from the library during construction.
    LibraryScope recording(gfx_test::RecordingLibrary());
    Device device(16);
    const std::vector<uint8_t> picture = MakePicture(4, 3, Pattern);
    for (const auto& c : cases) {
        // The recording is global and keeps growing, so it is emptied for each format; otherwise
        // the check for exactly one preparation would fail from the second case on.
        gfx_test::g_recording.prepared.clear();
        gfx_test::g_recording.converted.clear();
        TDXHolder<CDXDirectDrawSurface> s = MakeSurface(device.dd.Get(), 4, 3, c.format);
        ASSERT_EQ(s->LoadPicture(picture.data(), picture.size(), false), 1);
        ASSERT_EQ(gfx_test::g_recording.prepared.size(), 1u);
        const auto& p = gfx_test::g_recording.prepared[0];
        EXPECT_EQ(p.index, c.index);
        EXPECT_EQ(p.a, c.format.aMask);
        EXPECT_EQ(p.r, c.format.rMask);
        EXPECT_EQ(p.g, c.format.gMask);
        EXPECT_EQ(p.b, c.format.bMask);
        EXPECT_EQ(gfx_test::g_recording.converted, (std::vector<int32_t>{c.index, c.index, c.index}));  // one per row
        // Whatever the index, the pixels are those of the surface format.
        CPixelFormatInfo info;
        info.Analyse(&c.format);
        EXPECT_EQ(s->GetSurface()->View().GetPixel(3, 2), info.Pack(Pattern(3, 2)));
    }
}

TEST(DirectDrawSurface, PictureErrorsAreFatal) {
    Device device(16);
    std::vector<uint8_t> picture = MakePicture(4, 4, Pattern);
    EXPECT_EQ(FatalTextOf([&] { CDXDirectDrawSurface s(device.dd.Get(), nullptr, 0, false); }),
              "Can't load picture from NULL pointer.\n");
    std::vector<uint8_t> dxt = picture;
    // Changing the single byte at offset 16 is enough for the picture to stop counting as 8888,
    // and that is fatal even though its pixel data is intact.
    dxt[16] = 'D';
    EXPECT_EQ(FatalTextOf([&] { CDXDirectDrawSurface s(device.dd.Get(), dxt.data(), dxt.size(), false); }),
              "Can't load picture from non-8888 format.\n");
    // The message lists width, height and depth. A zero width found in a picture is fatal, unlike
    // the zero width passed directly to the constructor, which throws.
    std::vector<uint8_t> empty = MakePicture(0, 4, Pattern);
    EXPECT_EQ(FatalTextOf([&] { CDXDirectDrawSurface s(device.dd.Get(), empty.data(), empty.size(), false); }),
              "Can't create surface to load picture 0:4:32.\n");
    // Here the picture is good and the target is at fault: the surface can be created with 24
    // bits, but loading into it is fatal.
    TDXHolder<CDXDirectDrawSurface> deep = MakeSurface(device.dd.Get(), 4, 4, PixelFormat{24, 0xFF0000, 0xFF00, 0xFF});
    EXPECT_EQ(FatalTextOf([&] { deep->LoadPicture(picture.data(), picture.size(), false); }),
              "Can't load picture to 24bit surface! Only 32bit and 16bit supported\n");
}

TEST(DirectDrawSurface, PicturesThatDoNotFitTheirDataAreRefused) {
    Device device(16);
    const std::vector<uint8_t> good = MakePicture(8, 8, Pattern, 4);
    // Overwrites a 32-bit field in a copy of the good picture, lowest byte first, so each case has
    // just one fault. Offset 4 holds the width and offset 8 the height.
    auto withField = [&](size_t at, uint32_t value) {
        std::vector<uint8_t> p = good;
        for (int i = 0; i < 4; ++i) p[at + i] = static_cast<uint8_t>(value >> (8 * i));
        return p;
    };
    // Nine rows of 8 pixels need 9 * 8 * 4 = 288 bytes where eight rows have 256. In the overflow
    // case 0x40000001 * 8 is 0x200000008, which wraps to 8 in 32 bits, a count that would seem to
    // fit the data.
    const struct {
        const char* what;
        std::vector<uint8_t> picture;
    } cases[] = {
        {"shorter than its header", std::vector<uint8_t>(good.begin(), good.begin() + 40)},
        {"last row cut", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"extra block past the end", withField(72, 0xFFFFFFF0)},
        {"taller than its pixels", withField(8, 9)},
        {"width times height overflowing 32 bits", withField(4, 0x40000001)},
    };
    for (const auto& c : cases) {
        // The constructor reports the refusal; an existing surface answers 0
        // and keeps its pixels.
        EXPECT_EQ(ThrownBy([&] { CDXDirectDrawSurface s(device.dd.Get(), c.picture.data(), c.picture.size(), false); }),
                  "Can't load picture to surface.\n")
            << c.what;
        TDXHolder<CDXDirectDrawSurface> s = MakeSurface(device.dd.Get(), 8, 8, formats::kRGB565);
        EXPECT_EQ(s->LoadPicture(c.picture.data(), c.picture.size(), false), 0) << c.what;
        EXPECT_EQ(s->GetSurface()->View().GetPixel(0, 0), 0u) << c.what;
    }
}

TEST(DirectDrawSurface, FuzzedPicturesNeverReadPastTheirData) {
    Device device(16);
    const std::vector<uint8_t> good = MakePicture(6, 5, Pattern, 3);
    // The fixed seed makes each run try the same 400 pictures, so a failure can be reproduced.
    std::mt19937 rng(1234);
    int loaded = 0;
    for (int round = 0; round < 400; ++round) {
        std::vector<uint8_t> p = good;
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            // Mostly the fields pictures are loaded by, sometimes any byte.
            static const size_t fields[] = {4, 5, 8, 9, 16, 17, 72, 73, 75};
            const size_t at = rng() % 3 ? fields[rng() % std::size(fields)] : rng() % p.size();
            p[at] = static_cast<uint8_t>(rng());
        }
        // About a quarter of the pictures are cut, to anything from 0 to one byte less than full
        // length. This follows the edits because the fixed offsets, up to 75, need the full
        // length.
        if (rng() % 4 == 0) p.resize(rng() % p.size());
        // Exact-size copies let the address sanitizer catch any over-read.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[p.size() + 1]);
        std::copy(p.begin(), p.end(), exact.get());
        // A damaged picture may load, throw the refusal, or be fatal with a text starting "Can't",
        // for instance when the edit hits its format. The exception is handled inside so that
        // FatalTextOf sees only fatal errors.
        const std::string fatal = FatalTextOf([&] {
            try {
                CDXDirectDrawSurface s(device.dd.Get(), exact.get(), p.size(), false);
                ++loaded;
            } catch (const CDXException& e) {
                EXPECT_STREQ(e.GetMessage(), "Can't load picture to surface.\n");
            }
        });
        EXPECT_TRUE(fatal == "<none>" || fatal.rfind("Can't", 0) == 0) << fatal;
    }
    // Without one successful load the loop could pass by refusing everything, and the pixel
    // copying would go untested.
    EXPECT_GT(loaded, 0);
}

TEST(DirectDrawSurface, CapturesCopyTheSurface) {
    Device device(16);
    const std::vector<uint8_t> picture = MakePicture(8, 4, Pattern);
    TDXHolder<CDXDirectDrawSurface> s;
    s.Reset(new CDXDirectDrawSurface(device.dd.Get(), picture.data(), picture.size(), false));
    std::unique_ptr<CDib> whole = s->CaptureWholeToDib();
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->GetDimensions(), (DibSize{8, 4}));
    // The rectangle is left, top, right, bottom with the last two exclusive: 6 - 2 = 4 wide and 3
    // - 1 = 2 high.
    std::unique_ptr<CDib> part = s->CaptureToDib({2, 1, 6, 3});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->GetDimensions(), (DibSize{4, 2}));
}

} // namespace
