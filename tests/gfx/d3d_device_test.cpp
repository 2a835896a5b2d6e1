/*
 * Builds devices on described, simulated hardware and checks what construction picks, what it
 * refuses and what destruction leaves behind. A test sets up a hardware description, puts it in
 * force with a HardwareScope, and then constructs a device on a fake window, so the scope has to
 * exist before the device and outlast it. Choices are read back through the device's getters.
 * Failures during construction are fatal, and their text is caught and compared. The stage state
 * blocks are shared by the whole process, so devices that live at the same time affect each
 * other's handles.
 */
#include "gfx/d3d_device.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors.h"
#include "gfx/transform_library.h"
#include "gfx_test_support.h"
#include "platform/d3d/d3d_software_device.h"
#include "support/fatal_trap.h"

namespace {

using gfx_test::FakeWindow;
using gfx_test::HardwareScope;
using gfx_test::HardwareWithDepth;
using testing_support::FatalTextOf;
using namespace platform;
namespace d3d = platform::d3d;

// A windowed 320 x 240 device on a display of the given depth.
struct Windowed {
    // The same depth is used for the simulated display and for the depth argument of the device.
    explicit Windowed(uint32_t displayBits, uint32_t zBits = 16, uint32_t stencilBits = 0)
        : scope(HardwareWithDepth(displayBits)), window(320, 240),
          device(&window, nullptr, false, 320, 240, displayBits, 0, 1, zBits, stencilBits) {}
    // Members are built in this order and destroyed in reverse: the device needs the hardware and
    // the window both while it is constructed and while it is torn down.
    HardwareScope scope;
    FakeWindow window;
    CD3DDevice device;
};

// Replaces the 3D devices of the first driver and keeps the rest of the 16-bit hardware, so the
// order given here is the order in which they are reported.
HardwareDescription WithDevices(std::vector<d3d::DeviceInfo> devices) {
    HardwareDescription hw = HardwareWithDepth(16);
    hw.drivers.front().devices3D = std::move(devices);
    return hw;
}

std::string ConstructionFailure(const HardwareDescription& hw, uint32_t zBits = 16) {
    HardwareScope scope(hw);
    FakeWindow window(320, 240);
    return FatalTextOf([&] { CD3DDevice device(&window, nullptr, false, 320, 240, 16, 0, 1, zBits, 0); });
}

} // namespace

TEST(D3DDevice, BuildsTheHalDeviceWithItsFormatsAndZBuffer) {
    Windowed w(16);
    CD3DDevice& device = w.device;
    ASSERT_NE(device.GetD3DDevice(), nullptr);
    EXPECT_EQ(device.GetDeviceId(), d3d::kHalDeviceGuid);
    EXPECT_EQ(device.GetDeviceList().size(), 2u);
    EXPECT_EQ(device.GetZBufferType(), 1u);
    EXPECT_EQ(device.GetZBufferFormat(), formats::kZ16);
    ASSERT_NE(device.GetZBuffer(), nullptr);
    SurfacePtr attached;
    EXPECT_EQ(device.GetRenderSurface()->GetSurface()->GetAttachedSurface(DDSCAPS_ZBUFFER, &attached), 0u);
    // The z-buffer has to be attached to the render surface itself. Merely having been created is
    // not enough for drawing to use it.
    EXPECT_EQ(attached, device.GetZBuffer()->GetSurfacePtr());
    EXPECT_EQ(device.GetDepthReadSurface()->GetWidth(), 1);
    EXPECT_EQ(device.GetConstantColor(), 0xFF000000u);
    EXPECT_FALSE(device.IsPostPassOn());
    for (int32_t stage = 0; stage < CD3DDevice::kStageCount; ++stage) EXPECT_EQ(device.StageTexture(stage), nullptr);
    d3d::Viewport viewport;
    device.GetD3DDevice()->GetViewport(&viewport);
    EXPECT_EQ(viewport, (d3d::Viewport{0, 0, 320, 240, 0.0f, 1.0f}));
    PixelFormat format;
    EXPECT_TRUE(device.GetTextureFormat(kTextureFormat565, &format));
    EXPECT_EQ(format, formats::kRGB565);
    EXPECT_FALSE(device.GetTextureFormat(0x1234, &format));
    // A compressed picture the device lacks falls back to its layout.
    EXPECT_TRUE(device.FindTextureFormat(MakeFourCC('D', 'X', 'T', '3'), 4, 4, 4, 4, &format));
    EXPECT_EQ(format, formats::kARGB4444);
    EXPECT_FALSE(device.FindTextureFormat(MakeFourCC('D', 'X', 'T', '1'), 3, 3, 2, 0, &format));
}

TEST(D3DDevice, TheStateBlocksHoldTheStageOperations) {
    Windowed w(16);
    d3d::Device* device = w.device.GetD3DDevice();
    // The fields stand in the same order as the states array below, because the check walks them
    // as six consecutive numbers. Reordering one means reordering the other.
    struct Expected {
        uint32_t colorArg1, colorOp, colorArg2, alphaArg1, alphaOp, alphaArg2;
    };
    // Block b is at index b - 1. Block 1 combines the colour with the previous stage, the others
    // with the diffuse colour. Blocks 2 to 4 differ in alpha: texture times diffuse, texture
    // alone, diffuse alone.
    const Expected blocks[4] = {
        {d3d::TA_TEXTURE, d3d::TOP_MODULATE, d3d::TA_CURRENT, d3d::TA_TEXTURE, d3d::TOP_SELECTARG1, d3d::TA_CURRENT},
        {d3d::TA_TEXTURE, d3d::TOP_MODULATE, d3d::TA_DIFFUSE, d3d::TA_TEXTURE, d3d::TOP_MODULATE, d3d::TA_DIFFUSE},
        {d3d::TA_TEXTURE, d3d::TOP_MODULATE, d3d::TA_DIFFUSE, d3d::TA_TEXTURE, d3d::TOP_SELECTARG1, d3d::TA_CURRENT},
        {d3d::TA_TEXTURE, d3d::TOP_MODULATE, d3d::TA_DIFFUSE, d3d::TA_DIFFUSE, d3d::TOP_SELECTARG1, d3d::TA_CURRENT},
    };
    const uint32_t states[6] = {d3d::TSS_COLORARG1, d3d::TSS_COLOROP,  d3d::TSS_COLORARG2,
                                d3d::TSS_ALPHAARG1, d3d::TSS_ALPHAOP, d3d::TSS_ALPHAARG2};
    for (int32_t b = 1; b <= 4; ++b) {
        ASSERT_NE(CD3DDevice::GetStageStateBlock(b), 0u);
        // Scramble stage 0, then the block puts back exactly its operations.
        for (uint32_t state : states) device->SetTextureStageState(0, state, 0x7F);
        ASSERT_EQ(device->ApplyStateBlock(CD3DDevice::GetStageStateBlock(b)), d3d::kOk);
        const uint32_t* expected = &blocks[b - 1].colorArg1;
        for (int s = 0; s < 6; ++s) {
            uint32_t value = 0;
            device->GetTextureStageState(0, states[s], &value);
            EXPECT_EQ(value, expected[s]) << "block " << b << " state " << states[s];
        }
    }
    // Numbers outside 1 to 4 answer 0 instead of reading past the handles.
    EXPECT_EQ(CD3DDevice::GetStageStateBlock(0), 0u);
    EXPECT_EQ(CD3DDevice::GetStageStateBlock(5), 0u);
}

TEST(D3DDevice, ChoosesTheHalDeviceAndRefusesTnLOnly) {
    const std::vector<d3d::DeviceInfo> both = d3d::EnumerateDevices();
    {
        // T&L HAL reported first, HAL second: the HAL device is taken.
        HardwareScope scope(WithDevices({both[1], both[0]}));
        FakeWindow window(320, 240);
        CD3DDevice device(&window, nullptr, false, 320, 240, 16, 0, 1, 16, 0);
        EXPECT_EQ(device.GetDeviceId(), d3d::kHalDeviceGuid);
    }
    const std::string tnlOnly = ConstructionFailure(WithDevices({both[1]}));
    // Searching backwards from position 0 can match just at the start, so this is a test for a
    // prefix. The error code is looked for separately in the text.
    EXPECT_EQ(tnlOnly.rfind("Can't create HW IDirect3DDevice# interface (w/ or w/o T&L).\n", 0), 0u) << tnlOnly;
    EXPECT_NE(tnlOnly.find("(0x80004005)"), std::string::npos) << tnlOnly;

    // A device that cannot render at the surface's depth.
    d3d::DeviceInfo only32 = both[0];
    // The HAL device is otherwise acceptable but renders at 32 bits only, while the surface has
    // 16. The refusal has its own text and its own code.
    only32.desc.deviceRenderBitDepth = d3d::DDBD_32;
    const std::string depth = ConstructionFailure(WithDevices({only32}));
    EXPECT_EQ(depth.rfind("Can't create HW IDirect3DDevice# interface - unsupported render bit depth.\n", 0), 0u)
        << depth;
    EXPECT_NE(depth.find("(0x88760091)"), std::string::npos) << depth;
}

TEST(D3DDevice, EveryDirect3DFailureIsFatalWithItsText) {
    struct Case {
        // Makes one step of the construction fail. Two cases break the texture formats in
        // different ways, because a lack of support is reported apart from a failed enumeration.
        void (*configure)(DriverDescription&);
        const char* text;
    };
    const Case cases[] = {
        {[](DriverDescription& d) { d.createDeviceResult = d3d::kOutOfMemory; },
         "Can't create HW IDirect3DDevice# interface (w/ or w/o T&L).\n"},
        {[](DriverDescription& d) { d.enumTextureFormatsResult = d3d::kTextureNoSupport; },
         "Choosen HW device have no texture support.\n"},
        {[](DriverDescription& d) { d.enumTextureFormatsResult = d3d::kFail; }, "Can't enumerate texture formats.\n"},
        {[](DriverDescription& d) { d.enumZBufferFormatsResult = d3d::kFail; }, "Can't enumerate z-buffer formats.\n"},
    };
    for (const Case& c : cases) {
        // A fresh description for each case, so one failure does not hide the next.
        HardwareDescription hw = HardwareWithDepth(16);
        c.configure(hw.drivers.front());
        const std::string text = ConstructionFailure(hw);
        EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
    }
}

TEST(D3DDevice, ZBufferFollowsTheRenderDepthBeforeTheSetting) {
    HardwareDescription only16 = HardwareWithDepth(16);
    only16.drivers.front().zBufferFormats = {formats::kZ16};
    {
        // A 16-bit display finds its 16-bit format; the setting of 24 is not used.
        HardwareScope scope(only16);
        FakeWindow window(320, 240);
        // The setting asks for 24 bits, but the render depth of 16 is tried first and finds its
        // match.
        CD3DDevice device(&window, nullptr, false, 320, 240, 16, 0, 1, 24, 0);
        EXPECT_EQ(device.GetZBufferFormat(), formats::kZ16);
    }
    HardwareDescription on32 = only16;
    on32.drivers.front().desktopMode.bitCount = 32;
    // Neither the desktop's 32 bits nor the setting of 24 finds a format when kZ16 is the only
    // one. The text names the setting as depth bits and stencil bits, 24:0.
    EXPECT_EQ(ConstructionFailure(on32, 24), "Can't find acceptable z-buffer format 24:0.\n");
    // Falling back to the setting when the render depth finds nothing.
    HardwareDescription fallback = on32;
    fallback.drivers.front().zBufferFormats = {formats::kZ16};
    HardwareScope scope(fallback);
    FakeWindow window(320, 240);
    // Depth 32 finds nothing, then the setting of 16 matches.
    CD3DDevice device(&window, nullptr, false, 320, 240, 32, 0, 1, 16, 0);
    EXPECT_EQ(device.GetZBufferFormat(), formats::kZ16);
}

TEST(D3DDevice, ReadDepthAnswersTheStoredWordScaled) {
    struct Case {
        uint32_t displayBits;
        float clearZ;
        uint32_t raw;  // the word the z-buffer holds after the clear
    };
    // Half of 65535 is 32767.5, which is stored as 0x7FFF or a neighbour, hence the tolerance of 1
    // below. A depth of 1.0 fills the 24 depth bits.
    for (const Case& c : {Case{16, 0.5f, 0x7FFF}, Case{32, 1.0f, 0x00FFFFFF}}) {
        Windowed w(c.displayBits, c.displayBits);
        d3d::Device* device = w.device.GetD3DDevice();
        ASSERT_EQ(device->Clear(0, nullptr, d3d::CLEAR_ZBUFFER, 0, c.clearZ, 0), d3d::kOk);
        uint32_t stored = 0;
        ASSERT_EQ(device->ReadDepth(10, 20, &stored), d3d::kOk);
        EXPECT_NEAR(static_cast<double>(stored), static_cast<double>(c.raw), 1.0);
        // The factor is 1 / 2^32 for both formats. A stored 32767 therefore reads as about
        // 0.0000076 and not as 0.5, so results from different z-buffer formats cannot be compared
        // directly.
        EXPECT_FLOAT_EQ(w.device.ReadDepth(10, 20), static_cast<float>(stored) * 2.3283064e-10f);
        // Column 320 is one past the last. Points outside answer -1, which no stored word can
        // give.
        EXPECT_EQ(w.device.ReadDepth(320, 0), -1.0f);
        EXPECT_EQ(w.device.ReadDepth(-1, 5), -1.0f);
    }
}

TEST(D3DDevice, HoldsItsTransformLibraryAndMakesVertexBuffers) {
    Windowed w(16);
    auto* library = new CTransformLibrary(GetTLPipeline());
    w.device.SetTransformLibrary(library);
    // A count of 1 after the handover means the device holds the one reference, so the test does
    // not delete the library.
    EXPECT_EQ(library->GetRefCount(), 1);
    EXPECT_EQ(w.device.GetTransformLibrary(), library);

    CD3DVertexBuffer buffer(&w.device, {d3d::VBCAPS_WRITEONLY | d3d::VBCAPS_DONOTCLIP, d3d::kFvfTLVertex, 64});
    ASSERT_NE(buffer.GetBuffer(), nullptr);
    // Four floats for the position, two colours and two texture coordinates, at 4 bytes each: 8 *
    // 4 = 32.
    EXPECT_EQ(buffer.GetBuffer()->Stride(), 32u);
    EXPECT_EQ(buffer.GetDevice(), &w.device);
    try {
        // Unlike a failed device, a failed vertex buffer throws an exception that a caller can
        // catch. Reaching the next line means that nothing was thrown.
        CD3DVertexBuffer bad(&w.device, {0, d3d::FVF_XYZ, 64});
        ADD_FAILURE() << "a buffer of untransformed vertices was made";
    } catch (const CDXException& e) {
        EXPECT_EQ(std::string(e.GetMessage()).rfind("Can't create vertex buffer.\n", 0), 0u);
    }
}

TEST(D3DDevice, DestructionDeletesTheStateBlocks) {
    {
        Windowed w(16);
        EXPECT_NE(CD3DDevice::GetStageStateBlock(1), 0u);
        {
            // A second device replaces the process-wide handles; each device
            // deletes only the blocks it recorded.
            FakeWindow window(320, 240);
            CD3DDevice second(&window, nullptr, false, 320, 240, 16, 0, 1, 16, 0);
        }
        // The second device is gone by now, yet handle 1 can still be applied on the first one
        // without a fatal error.
        EXPECT_EQ(FatalTextOf([&] { w.device.GetD3DDevice()->ApplyStateBlock(1); }), "<none>");
    }
    // With both devices destroyed, the shared handles are back at 0, so a stale one cannot be
    // picked up later.
    for (int32_t b = 1; b <= 4; ++b) EXPECT_EQ(CD3DDevice::GetStageStateBlock(b), 0u);
}
