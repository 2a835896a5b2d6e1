/*
 * Checks that the 3D interface answers from the hardware description set for the process. Each
 * test edits a copy of the default description, installs it with SetHardwareDescription, and only
 * then creates the display device and the Direct3D object over it. Enumeration, device creation
 * and texture formats must then match the edited driver entry, including the error codes placed in
 * it.
 */
#include "platform/d3d/direct3d.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/d3d/d3d_software_device.h"
#include "platform/d3d/d3d_surface_glue.h"
#include "platform/hardware_description.h"

namespace platform::d3d {
namespace {

class Direct3DTest : public ::testing::Test {
protected:
    // The description is shared by the whole process, so an edited one would otherwise leak into
    // later tests.
    void TearDown() override { ResetHardwareDescription(); }

    std::unique_ptr<DisplayDevice> MakeDevice() {
        std::unique_ptr<DisplayDevice> device;
        EXPECT_EQ(DisplayDevice::Create(nullptr, &device), 0u);
        return device;
    }
};

TEST_F(Direct3DTest, ReportsTheDriversDevicesAndFormats) {
    HardwareDescription hw = DefaultHardwareDescription();
    hw.drivers[0].devices3D = {EnumerateDevices()[1]};  // only the T&L HAL device
    hw.drivers[0].zBufferFormats = {formats::kZ32, formats::kZ16};
    SetHardwareDescription(hw);
    auto display = MakeDevice();
    Direct3D direct3d(*display);
    std::vector<Guid> devices;
    direct3d.EnumDevices([&](const std::string&, const std::string&, const DeviceDesc& desc) {
        devices.push_back(desc.deviceGuid);
        // Returning 1 continues the enumeration; both z-buffer formats arrive below through
        // callbacks that do the same.
        return 1;
    });
    EXPECT_EQ(devices, std::vector<Guid>{kTnLHalDeviceGuid});
    std::vector<PixelFormat> zFormats;
    EXPECT_EQ(direct3d.EnumZBufferFormats(kTnLHalDeviceGuid,
                                          [&](const PixelFormat& f) {
                                              zFormats.push_back(f);
                                              return 1;
                                          }),
              kOk);
    EXPECT_EQ(zFormats, (std::vector<PixelFormat>{formats::kZ32, formats::kZ16}));
    // A kind the driver does not report cannot be had.
    EXPECT_EQ(direct3d.EnumZBufferFormats(kHalDeviceGuid, [](const PixelFormat&) { return 1; }), kInvalidParams);
    SurfaceDesc desc;
    desc.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    // The surface is made as a 3D target because it is wrapped as the render target for
    // CreateDevice.
    desc.caps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE;
    desc.width = 8;
    desc.height = 8;
    SurfacePtr surface;
    ASSERT_EQ(display->CreateSurface(desc, &surface), 0u);
    SurfaceRenderTarget target(surface);
    std::unique_ptr<Device> device;
    // Same target as the next call, so the refusal is due to the device kind: only the T&L HAL
    // device is listed.
    EXPECT_EQ(direct3d.CreateDevice(kHalDeviceGuid, &target, &device), kInvalidParams);
    EXPECT_EQ(direct3d.CreateDevice(kTnLHalDeviceGuid, &target, &device), kOk);
    ASSERT_NE(device, nullptr);
    std::vector<PixelFormat> textures;
    EXPECT_EQ(device->EnumTextureFormats(&textures), kOk);
    EXPECT_EQ(textures, hw.drivers[0].textureFormats);
}

TEST_F(Direct3DTest, FailuresOfTheDescriptionAreAnswered) {
    HardwareDescription hw = DefaultHardwareDescription();
    // Two different codes, so each call shows that it returns its own configured result.
    hw.drivers[0].enumTextureFormatsResult = kTextureNoSupport;
    hw.drivers[0].enumZBufferFormatsResult = kFail;
    SetHardwareDescription(hw);
    auto display = MakeDevice();
    Direct3D direct3d(*display);
    EXPECT_EQ(direct3d.EnumZBufferFormats(kHalDeviceGuid, [](const PixelFormat&) { return 1; }), kFail);
    SurfaceDesc desc;
    desc.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    desc.caps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE;
    desc.width = desc.height = 4;
    SurfacePtr surface;
    ASSERT_EQ(display->CreateSurface(desc, &surface), 0u);
    SurfaceRenderTarget target(surface);
    std::unique_ptr<Device> device;
    // Device creation still succeeds; the texture format failure appears only when the formats are
    // asked for.
    ASSERT_EQ(direct3d.CreateDevice(kHalDeviceGuid, &target, &device), kOk);
    std::vector<PixelFormat> textures;
    EXPECT_EQ(device->EnumTextureFormats(&textures), kTextureNoSupport);

    hw.drivers[0].createDeviceResult = kOutOfMemory;
    SetHardwareDescription(hw);
    auto second = MakeDevice();
    // The same GUID and target worked above, so the failure comes from createDeviceResult.
    EXPECT_EQ(Direct3D(*second).CreateDevice(kHalDeviceGuid, &target, &device), kOutOfMemory);

    std::unique_ptr<VertexBuffer> buffer;
    EXPECT_EQ(direct3d.CreateVertexBuffer({0, kFvfTLVertex, 16}, &buffer), kOk);
    ASSERT_NE(buffer, nullptr);
    // Four floats for position and rhw, two 32-bit colors and two texture coordinates: 16 + 8 + 8
    // = 32 bytes.
    EXPECT_EQ(buffer->Stride(), 32u);
    // A format with a bare FVF_XYZ position is refused, though flags and count are those that
    // worked above.
    EXPECT_EQ(direct3d.CreateVertexBuffer({0, FVF_XYZ, 16}, &buffer), kInvalidParams);
}

} // namespace
} // namespace platform::d3d
