// 32-bit MMP pictures loaded into DirectDraw surfaces: a new offscreen surface
// in the display's 16-bit format (converted by the graphics processor), and an
// existing surface of the picture's claimed size.
#include "core/errors.h"
#include "fuzz_support.h"
#include "gfx/dx_direct_draw.h"
#include "gfx/dx_direct_draw_surface.h"
#include "gfx/dx_holder.h"
#include "gfx/gfx_test_support.h"
#include "gfx/mmp_picture.h"

namespace {

uint32_t Pattern(uint32_t x, uint32_t y) { return 0xFF000000u | (x * 37 % 256) << 16 | (y * 91 % 256) << 8 | ((x ^ y) & 0xFF); }

// A windowed driver on a 16-bit display.
struct Device {
    Device() : hw(gfx_test::HardwareWithDepth(16)), window(64, 64) {
        dd.Reset(new CDXDirectDraw(&window, nullptr, false, 64, 64, 16, 0, 1, false));
    }
    gfx_test::HardwareScope hw;
    gfx_test::FakeWindow window;
    TDXHolder<CDXDirectDraw> dd;
};

} // namespace

void DmFuzzSeeds(FuzzSeeds& seeds) {
    // Width, height, format, bits and the extra block length.
    seeds.AddWithLargeClaims("picture", MakeMmpPicture8888(6, 5, Pattern, 3), {4, 8, 16, 20, 72});
    seeds.Add("one", MakeMmpPicture8888(1, 1, Pattern));
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    static Device* device = new Device;
    fuzz::Guarded([&] {
        try {
            TDXHolder<CDXDirectDrawSurface> fresh;
            fresh.Reset(new CDXDirectDrawSurface(device->dd.Get(), data, size, false));
        } catch (const CDXException&) {
        }
    });
    fuzz::Guarded([&] {
        platform::SurfaceDesc desc;
        desc.flags = platform::DDSD_CAPS | platform::DDSD_WIDTH | platform::DDSD_HEIGHT | platform::DDSD_PIXELFORMAT;
        desc.width = 6;
        desc.height = 5;
        desc.caps = platform::DDSCAPS_OFFSCREENPLAIN | platform::DDSCAPS_SYSTEMMEMORY;
        desc.format = platform::formats::kRGB565;
        TDXHolder<CDXDirectDrawSurface> existing;
        existing.Reset(new CDXDirectDrawSurface(device->dd.Get(), desc));
        existing->LoadPicture(data, size, false);
    });
}
