/*
 * Checks how display drivers are listed and chosen, then how CDXDirectDraw is built, presents,
 * changes mode and is released. The driver list is shared state filled by EnumerateDrivers, so
 * driver tests install a HardwareScope, enumerate, and only then look drivers up. Presentation
 * follows the construction arguments: a window gets a copy of the offscreen render surface, full
 * screen flips a back buffer, and full screen without back buffers has nothing to present. Errors
 * during construction are fatal, while the same errors from later calls reach the caller as
 * CDXException.
 */
#include "gfx/dx_direct_draw.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/errors.h"
#include "gfx/graphics_library.h"
#include "gfx/graphics_processor.h"
#include "gfx_test_support.h"
#include "support/fatal_trap.h"

namespace {

using gfx_test::FakeWindow;
using gfx_test::HardwareScope;
using gfx_test::LibraryScope;
using testing_support::FatalTextOf;
using namespace platform;

// Starts from a copy of the first default driver, so what is not set here, such as its display
// modes, keeps usable values. The GUID bytes are filled even when hasGuid is false; that flag
// decides whether the driver counts as having one.
DriverDescription Driver(const std::string& name, bool hasGuid, uint8_t guidByte, uint32_t caps, uint32_t caps2,
                         uint32_t surfaceCaps) {
    DriverDescription d = DefaultHardwareDescription().drivers.front();
    d.name = name;
    d.description = name + " driver";
    d.hasGuid = hasGuid;
    d.guid.fill(guidByte);
    d.caps.caps = caps;
    d.caps.caps2 = caps2;
    d.caps.surfaceCaps = surfaceCaps;
    return d;
}

HardwareDescription Drivers(std::vector<DriverDescription> drivers) {
    HardwareDescription hw;
    hw.drivers = std::move(drivers);
    return hw;
}

// Compares identifier pointers, not GUID contents. A driver without a GUID has a null id, so a
// test list should hold at most one of those, or the first would answer for both.
std::string NameOf(const SDriverIdentifier& id) {
    for (const SDriverRecord& r : GetDriverList())
        if (r.id == id.id) return r.name;
    return "?";
}

// Watches the warning trace for a scope.
struct Warnings {
    // The hook captures this object's address, so the object must stay where it is until its
    // destructor puts the previous hook back. Declare it before the action whose warnings are
    // wanted.
    Warnings() {
        previous = SetTraceWarningHook([this](const std::string& text) { texts.push_back(text); });
    }
    ~Warnings() { SetTraceWarningHook(previous); }
    // The whole text has to match, including the line break that ends the messages.
    bool Saw(const std::string& text) const {
        for (const auto& t : texts)
            if (t == text) return true;
        return false;
    }
    std::vector<std::string> texts;
    TraceWarningHook previous;
};

// ---- Driver list ----------------------------------------------------------------------

TEST(DirectDrawDrivers, OneDriverWithoutGuidIsTheFirstRecord) {
    HardwareScope hw(DefaultHardwareDescription());
    EXPECT_EQ(EnumerateDrivers(), 1);
    ASSERT_EQ(GetDriverList().size(), 1u);
    EXPECT_EQ(GetDriverList().front().id, nullptr);
    EXPECT_EQ(GetDriverByIndex(0).id, nullptr);
}

TEST(DirectDrawDrivers, IndexesRunRoundTheListAndItsEndMarker) {
    HardwareScope hw(Drivers({Driver("a", false, 0, 0, 0, 0), Driver("b", true, 2, 0, 0, 0), Driver("c", true, 3, 0, 0, 0)}));
    EnumerateDrivers();
    // Three drivers and the end marker make a ring of four places, with the marker at place 3.
    // Index 9 is 2 * 4 + 1 and gives "b"; -2 steps back to place 2, "c"; -1 and -5 both land on
    // the marker and are fatal.
    const struct {
        int32_t index;
        const char* expected;  // null: fatal
    } cases[] = {{0, "a"}, {1, "b"}, {2, "c"}, {3, nullptr}, {4, "a"}, {-1, nullptr}, {-2, "c"}, {-4, "a"}, {-5, nullptr}, {9, "b"}};
    for (const auto& c : cases) {
        if (c.expected) {
            EXPECT_EQ(NameOf(GetDriverByIndex(c.index)), c.expected) << c.index;
        } else {
            EXPECT_EQ(FatalTextOf([&] { GetDriverByIndex(c.index); }), "Can't find driver by index.\n") << c.index;
        }
    }
    // The identifier of a driver with a GUID points at its record's GUID.
    const SDriverIdentifier b = GetDriverByIndex(1);
    ASSERT_NE(b.id, nullptr);
    EXPECT_EQ(*b.id, b.guid);
    EXPECT_EQ(b.guid[0], 2);
}

TEST(DirectDrawDrivers, HardwareThreeDChoice) {
    const uint32_t td = DDCAPS_3D, tex = DDSCAPS_TEXTURE, nonLocal = DDCAPS2_NONLOCALVIDMEM;
    // A candidate needs both 3D and texture surfaces, which is why "no textures" loses despite its
    // non-local memory. Among candidates without non-local memory the last one wins, but one that
    // has it ends the search, so "agp" beats "later".
    const struct {
        const char* what;
        std::vector<DriverDescription> drivers;
        const char* expected;
    } cases[] = {
        {"the later of two without non-local memory",
         {Driver("plain", false, 0, 0, 0, 0), Driver("first", true, 1, td, 0, tex), Driver("second", true, 2, td, 0, tex),
          Driver("no textures", true, 3, td, nonLocal, 0)},
         "second"},
        {"one with non-local memory at once",
         {Driver("agp", true, 1, td, nonLocal, tex), Driver("later", true, 2, td, 0, tex)},
         "agp"},
    };
    for (const auto& c : cases) {
        HardwareScope hw(Drivers(c.drivers));
        EnumerateDrivers();
        EXPECT_EQ(NameOf(FindHardware3DDriver()), c.expected) << c.what;
    }
    HardwareScope none(Drivers({Driver("2d only", false, 0, DDCAPS_BLT, 0, tex)}));
    // The list still describes the previous case's hardware until it is enumerated again.
    EnumerateDrivers();
    EXPECT_EQ(FatalTextOf([] { FindHardware3DDriver(); }), "Can't find any driver with HW 3D.\n");
}

TEST(DirectDrawDrivers, CallbacksAppendAndGoOn) {
    std::vector<DisplayMode> modes;
    // The return value 1 asks the enumeration to continue. The last argument is the caller's
    // vector, handed through as the context, and the callback appends to it.
    EXPECT_EQ(DisplayModeCallback({640, 480, 16, 0}, &modes), 1);
    EXPECT_EQ(modes, (std::vector<DisplayMode>{{640, 480, 16, 0}}));
    std::vector<d3d::DeviceInfo> devices;
    d3d::DeviceDesc desc;
    desc.deviceGuid = d3d::kHalDeviceGuid;
    EXPECT_EQ(Direct3DDeviceCallback("hal", "HAL", desc, &devices), 1);
    ASSERT_EQ(devices.size(), 1u);
    // The second string is the one kept as the name, not the first.
    EXPECT_EQ(devices[0].name, "HAL");
    EXPECT_EQ(devices[0].desc.deviceGuid, d3d::kHalDeviceGuid);
}

// ---- Construction -----------------------------------------------------------------------

TEST(DirectDraw, WindowedConstructionMakesAnOffscreenRenderSurface) {
    HardwareScope hw(DefaultHardwareDescription());
    FakeWindow window(320, 240);
    // Listening starts before construction because both messages looked for below are issued by
    // the constructor.
    Warnings warnings;
    CDXDirectDraw dd(&window, nullptr, false, 320, 240, 16, 0, 1, true);
    EXPECT_FALSE(dd.IsFullScreen());
    EXPECT_EQ(dd.GetCooperativeFlags(), 8u);
    EXPECT_EQ(dd.GetViewport(), (Rect{0, 0, 320, 240}));
    EXPECT_EQ(dd.GetDisplayModes(), DefaultHardwareDescription().drivers.front().modes);
    ASSERT_NE(dd.GetGraphicsProcessor(), nullptr);
    EXPECT_TRUE(warnings.Saw("MMX graphics release library loaded.\n"));
    EXPECT_TRUE(warnings.Saw("Acquiring graphics processor from graphics library.\n"));

    CDXDirectDrawSurface* render = dd.GetRenderSurface();
    ASSERT_NE(render, nullptr);
    ASSERT_NE(render->GetSurface(), dd.GetPrimarySurface()->GetSurface());
    EXPECT_EQ(render->GetWidth(), 320);
    EXPECT_EQ(render->GetHeight(), 240);
    EXPECT_EQ(render->GetBitDepth(), 16u);
    // Masking and then comparing with both bits requires both to be set; a plain truth test would
    // pass with either one.
    EXPECT_EQ(render->GetSurface()->Caps() & (DDSCAPS_VIDEOMEMORY | DDSCAPS_3DDEVICE),
              DDSCAPS_VIDEOMEMORY | DDSCAPS_3DDEVICE);
    // The default driver can blit no FourCC codes.
    EXPECT_EQ(dd.GetBlitFourCC(), 0u);
}

TEST(DirectDraw, WindowedPresentCopiesToTheViewportCorner) {
    HardwareScope hw(DefaultHardwareDescription());
    FakeWindow window(100, 80);
    CDXDirectDraw dd(&window, nullptr, false, 64, 48, 16, 0, 1, false);
    // The render surface keeps its size; the viewport moves to (8, 4).
    const Rect moved{8, 4, 72, 52};
    // The new viewport is as large as the render surface, 72 - 8 = 64 by 52 - 4 = 48, so the copy
    // is only moved, not stretched.
    dd.SetCooperativeLevel(false, &moved);
    BltFx fx;
    fx.fillColor = 0xF800;
    ASSERT_EQ(dd.GetRenderSurface()->GetSurface()->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
    EXPECT_EQ(dd.Present(), DD_OK);
    EXPECT_EQ(window.shownWidth, 100);
    // Two probes are opposite corners inside the viewport and four lie one pixel outside its
    // edges. Right and bottom are exclusive: (71, 51) is the last filled pixel, while x = 72 and y
    // = 52 still show 0.
    const struct {
        int32_t x, y;
        uint32_t expected;
    } probes[] = {{8, 4, 0xF800}, {71, 51, 0xF800}, {7, 4, 0}, {8, 3, 0}, {72, 51, 0}, {71, 52, 0}};
    for (const auto& p : probes) EXPECT_EQ(window.ShownPixel(p.x, p.y), p.expected) << p.x << "," << p.y;
}

TEST(DirectDraw, FullScreenWithoutBackBuffersPresentsNothing) {
    HardwareScope hw(DefaultHardwareDescription());
    FakeWindow window(800, 600);
    CDXDirectDraw dd(&window, nullptr, true, 640, 480, 16, 0, 0, true);
    EXPECT_TRUE(dd.IsFullScreen());
    EXPECT_EQ(dd.GetCooperativeFlags(), 17u);
    DisplayMode mode;
    dd.GetDisplayDevice()->GetDisplayMode(&mode);
    EXPECT_EQ(mode.width, 640);
    // With no back buffer the render surface is the primary surface itself, so drawing already
    // goes to the screen and Present has no work.
    EXPECT_EQ(dd.GetRenderSurface()->GetSurface(), dd.GetPrimarySurface()->GetSurface());
    // Counted after construction, so that only a presentation made by Present itself could change
    // the number.
    const int before = window.presents;
    EXPECT_EQ(dd.Present(), 0u);
    EXPECT_EQ(window.presents, before);
}

TEST(DirectDraw, FullScreenPresentFlipsTheBackBuffer) {
    HardwareScope hw(DefaultHardwareDescription());
    FakeWindow window(800, 600);
    CDXDirectDraw dd(&window, nullptr, true, 800, 600, 32, 0, 1, true);
    Surface* back = dd.GetRenderSurface()->GetSurface();
    ASSERT_NE(back, dd.GetPrimarySurface()->GetSurface());
    EXPECT_TRUE(back->Caps() & DDSCAPS_BACKBUFFER);
    BltFx fx;
    fx.fillColor = 0x00123456;
    // Only the back buffer is filled, so the colour can reach the window's last pixel only through
    // the flip in Present.
    back->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx);
    EXPECT_EQ(dd.Present(), DD_OK);
    EXPECT_EQ(window.ShownPixel(799, 599), 0x00123456u);
}

TEST(DirectDraw, BackBufferCounts) {
    HardwareScope hw(DefaultHardwareDescription());
    FakeWindow window(800, 600);
    EXPECT_EQ(FatalTextOf([&] { CDXDirectDraw dd(&window, nullptr, true, 800, 600, 16, 0, 11, false); }),
              "Probably, this is a PROGRAMMERS ERROR - too many back buffer surfaces requested (>10).\n");
    // Created after the fatal attempt so that it hears only the second construction, where 4
    // buffers are accepted with a warning. The limit is 10, and 11 is refused.
    Warnings warnings;
    CDXDirectDraw dd(&window, nullptr, true, 800, 600, 16, 0, 4, false);
    EXPECT_TRUE(warnings.Saw("Check correctness of the back buffer count!\n"));
    SurfaceDesc desc;
    dd.GetPrimarySurface()->GetSurface()->GetSurfaceDesc(&desc);
    EXPECT_EQ(desc.backBufferCount, 4u);
    // Outside construction the exception reaches the caller.
    try {
        dd.CreatePrimarySurface(11, false);
        ADD_FAILURE() << "no exception";
    } catch (const CDXException& e) {
        EXPECT_STREQ(e.GetMessage(),
                     "Probably, this is a PROGRAMMERS ERROR - too many back buffer surfaces requested (>10).\n");
    }
}

TEST(DirectDraw, FourCCProbeTakesTheFirstCreatableCode) {
    HardwareDescription hw = DefaultHardwareDescription();
    DriverDescription& d = hw.drivers.front();
    d.caps.caps |= DDCAPS_BLTFOURCC | DDCAPS_OVERLAYFOURCC | DDCAPS_OVERLAYSTRETCH;
    // YVU9 is listed first, yet YV12 is expected, so the result does not simply follow the
    // driver's list. The code is stored lowest byte first: 'Y' 0x59, 'V' 0x56, '1' 0x31, '2' 0x32
    // make 0x32315659.
    d.fourCCs = {MakeFourCC('Y', 'V', 'U', '9'), MakeFourCC('Y', 'V', '1', '2')};
    HardwareScope scope(hw);
    FakeWindow window(320, 240);
    CDXDirectDraw dd(&window, nullptr, false, 320, 240, 16, 0, 1, false);
    EXPECT_EQ(dd.GetBlitFourCC(), 0x32315659u);
    EXPECT_EQ(dd.GetOverlayFourCC(), 0x32315659u);
    EXPECT_TRUE(dd.HasOverlayStretch());

    // Without the blit capability nothing is probed.
    d.caps.caps = DefaultHardwareDescription().drivers.front().caps.caps;
    HardwareScope plain(hw);
    CDXDirectDraw other(&window, nullptr, false, 320, 240, 16, 0, 1, false);
    EXPECT_EQ(other.GetBlitFourCC(), 0u);
    EXPECT_EQ(other.GetOverlayFourCC(), 0u);
    EXPECT_FALSE(other.HasOverlayStretch());
}

TEST(DirectDraw, ConstructionFailuresAreFatal) {
    HardwareScope hw(DefaultHardwareDescription());
    FakeWindow window(320, 240);
    // Builds a driver with one argument or one part of the surroundings wrong and returns the
    // fatal text, so each check below reaches a different construction step.
    auto construct = [&](PresentTarget* target, const DriverGuid* driver, bool full, int32_t w, int32_t h) {
        return FatalTextOf([&] { CDXDirectDraw dd(target, driver, full, w, h, 16, 0, 1, true); });
    };
    EXPECT_EQ(construct(nullptr, nullptr, false, 320, 240), "CDXDirectDraw::SetCooperativeLevel.\n No valid window handle.\n");
    DriverGuid unknown;
    unknown.fill(7);
    // Searching backwards from position 0 tests for a prefix, since only the start of the message
    // is fixed here.
    EXPECT_EQ(construct(&window, &unknown, false, 320, 240).rfind("Can't create IDirectDraw# object.\n", 0), 0u);
    // A mode the driver does not list.
    EXPECT_EQ(construct(&window, nullptr, true, 333, 222).rfind("Can't set display mode.\n", 0), 0u);
    {
        // With no library entries at all, loading itself fails. The enclosing block ends the
        // scope, so the next case does not inherit the empty set.
        LibraryScope noLibrary(std::vector<SGraphicsLibraryEntry>{});
        EXPECT_EQ(construct(&window, nullptr, false, 320, 240), "Can't load 2D graphics library.\n");
    }
    {
        // This library is found but exports nothing, so construction gets one step further and
        // fails on looking up the function.
        LibraryScope noExport(std::vector<SGraphicsLibraryEntry>{{"2vuzoriv.DLL", {}}});
        EXPECT_EQ(construct(&window, nullptr, false, 320, 240),
                  "Loaded 2D graphics library have no function \"GetGraphicsProcessor\".\n");
    }
}

TEST(DirectDraw, CooperativeLevelAndDisplayModeLater) {
    HardwareScope hw(DefaultHardwareDescription());
    FakeWindow window(320, 240);
    CDXDirectDraw dd(&window, nullptr, false, 320, 240, 16, 0, 0, false);
    dd.SetCooperativeLevel(false, nullptr);
    // A null viewport leaves an empty rectangle; it does not fall back to the window's size.
    EXPECT_EQ(dd.GetViewport(), Rect{});
    // Windowed: restoring the display mode does nothing.
    EXPECT_NO_THROW(dd.RestoreDisplayMode());
    // Full screen has to be entered first, because in windowed mode RestoreDisplayMode would leave
    // the display as it is and the last check would prove nothing.
    dd.SetCooperativeLevel(true, nullptr);
    EXPECT_EQ(dd.SetDisplayMode(1024, 768, 32, 0), 0);
    try {
        dd.SetDisplayMode(1, 1, 8, 0);
        ADD_FAILURE() << "no exception";
    } catch (const CDXException& e) {
        EXPECT_EQ(e.GetResult(), DDERR_INVALIDMODE);
        EXPECT_EQ(std::string(e.GetMessage()).rfind("Can't set display mode.\n", 0), 0u);
    }
    // The refused mode must not disturb the restore: the display goes from 1024x768 back to the
    // driver's desktop mode.
    dd.RestoreDisplayMode();
    DisplayMode mode;
    dd.GetDisplayDevice()->GetDisplayMode(&mode);
    EXPECT_EQ(mode, DefaultHardwareDescription().drivers.front().desktopMode);
}

TEST(DirectDraw, ReleaseDestroysWithTheLastReference) {
    HardwareScope hw(DefaultHardwareDescription());
    FakeWindow window(320, 240);
    // Allocated with new because the last Release destroys the object. A new object starts without
    // references: one AddRef followed by one Release brings the count to 0. Neither dd nor the
    // device pointer taken from it may be used after that.
    auto* dd = new CDXDirectDraw(&window, nullptr, true, 800, 600, 16, 0, 1, false);
    dd->AddRef();
    dd->SetDisplayMode(1024, 768, 16, 0);
    DisplayDevice* device = dd->GetDisplayDevice();
    DisplayMode mode;
    device->GetDisplayMode(&mode);
    EXPECT_EQ(mode.width, 1024);
    EXPECT_EQ(dd->Release(), 0);  // restores the desktop mode and frees everything (ASan checks)
}

} // namespace
