/*
 * Installs made-up hardware descriptions, then checks what driver enumeration and DisplayDevice
 * report from them. A description has to be set before EnumerateDisplayDrivers or
 * DisplayDevice::Create runs, and the fixture resets it after each of its tests. Tests that set
 * none run against the default description. From a created device the checks go on to modes,
 * memory figures, surfaces and the gamma control of the primary surface. The render lock test at
 * the end stands apart and needs no device.
 */
#include "platform/display_device.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/hardware_description.h"
#include "platform/render_lock.h"

namespace platform {
namespace {

// The description is shared by the whole process, so without this reset the three drivers of one
// test would still be there in the next.
class DisplayDeviceTest : public ::testing::Test {
protected:
    void TearDown() override { ResetHardwareDescription(); }
};

// Builds on the default driver, copied by value, so the later push_back calls cannot disturb it.
// The third driver is copied from the second only after its fields are set: it keeps hasGuid and
// the name "card2" and differs in identifier, description and the cleared gamma bit.
HardwareDescription ThreeDrivers() {
    HardwareDescription hw = DefaultHardwareDescription();
    DriverDescription second = hw.drivers[0];
    second.hasGuid = true;
    second.guid[0] = 2;
    second.description = "second";
    second.name = "card2";
    DriverDescription third = second;
    third.guid[0] = 3;
    third.description = "third";
    third.caps.caps2 &= ~DDCAPS2_PRIMARYGAMMA;
    hw.drivers.push_back(second);
    hw.drivers.push_back(third);
    return hw;
}

TEST_F(DisplayDeviceTest, DriversEnumerateInOrderThePrimaryWithoutIdentifier) {
    SetHardwareDescription(ThreeDrivers());
    std::vector<std::string> seen;
    std::vector<bool> withId;
    EnumerateDisplayDrivers(
        [&](const DriverGuid* guid, const std::string& description, const std::string&, uintptr_t) {
            seen.push_back(description);
            withId.push_back(guid != nullptr);
            return DDENUMRET_OK;
        },
        DDENUM_ATTACHEDSECONDARYDEVICES | DDENUM_NONDISPLAYDEVICES);
    EXPECT_EQ(seen, (std::vector<std::string>{"Primary Display Driver", "second", "third"}));
    EXPECT_EQ(withId, (std::vector<bool>{false, true, true}));

    // A callback may stop the enumeration.
    int calls = 0;
    // Three drivers are installed, so a count of 2 shows that the third was not visited after the
    // cancel.
    EnumerateDisplayDrivers([&](auto, auto&, auto&, auto) { return ++calls == 2 ? DDENUMRET_CANCEL : DDENUMRET_OK; }, 0);
    EXPECT_EQ(calls, 2);

    std::unique_ptr<DisplayDevice> device;
    DriverGuid g{};
    g[0] = 3;
    ASSERT_EQ(DisplayDevice::Create(&g, &device), DD_OK);
    EXPECT_EQ(device->Driver().description, "third");
    // The installed identifiers start with 2 and 3, so 9 matches no driver.
    g[0] = 9;
    EXPECT_EQ(DisplayDevice::Create(&g, &device), DDERR_INVALIDDIRECTDRAWGUID);
}

TEST_F(DisplayDeviceTest, CapsModesAndMemoryFollowTheDescription) {
    std::unique_ptr<DisplayDevice> device;
    ASSERT_EQ(DisplayDevice::Create(nullptr, &device), DD_OK);
    DeviceCaps caps, emulation;
    ASSERT_EQ(device->GetCaps(&caps, &emulation), DD_OK);
    EXPECT_TRUE(caps.caps & DDCAPS_3D);
    EXPECT_TRUE(caps.surfaceCaps & DDSCAPS_TEXTURE);
    EXPECT_TRUE(caps.caps2 & DDCAPS2_PRIMARYGAMMA);
    EXPECT_EQ(emulation.caps, 0u);
    DisplayMode mode;
    device->GetDisplayMode(&mode);
    EXPECT_EQ(mode, (DisplayMode{800, 600, 16, 60}));

    std::vector<DisplayMode> modes;
    device->EnumDisplayModes([&](const DisplayMode& m) {
        modes.push_back(m);
        return DDENUMRET_OK;
    });
    EXPECT_EQ(modes.size(), 6u);
    EXPECT_EQ(modes.front(), (DisplayMode{640, 480, 16, 60}));

    // Sizes are in bytes: 16u << 20 is 16777216, or 16 MiB. Asking for texture and local memory
    // together gives 64 MiB, not the 16 MiB of local memory alone. No surface has been created on
    // this device, so free equals total.
    struct Case {
        uint32_t caps;
        uint32_t total;
    } cases[] = {{0, 32u << 20}, {DDSCAPS_LOCALVIDMEM, 16u << 20}, {DDSCAPS_TEXTURE | DDSCAPS_LOCALVIDMEM, 64u << 20}};
    for (const Case& c : cases) {
        uint32_t total = 0, free = 0;
        device->GetAvailableVidMem(c.caps, &total, &free);
        EXPECT_EQ(total, c.total) << c.caps;
        EXPECT_EQ(free, c.total) << c.caps;
    }

    // Full screen: only listed modes; leaving exclusive mode brings the desktop back.
    struct Target final : PresentTarget {
        // A stub that presents nothing; the calls below need a target only because full screen
        // refuses a null one.
        void PresentFront(const SurfaceView&) override {}
        int32_t ClientWidth() const override { return 1; }
        int32_t ClientHeight() const override { return 1; }
        bool ApplyGammaRamp(const GammaRamp&) override { return true; }
    } target;
    EXPECT_EQ(device->SetCooperativeLevel(nullptr, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE), DDERR_INVALIDPARAMS);
    ASSERT_EQ(device->SetCooperativeLevel(&target, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE), DD_OK);
    EXPECT_EQ(device->SetDisplayMode(1024, 768, 32, 0, 0), DD_OK);
    // The refused mode must leave the earlier one in force, which the width of 1024 read next
    // confirms.
    EXPECT_EQ(device->SetDisplayMode(1280, 1024, 16, 0, 0), DDERR_INVALIDMODE);
    device->GetDisplayMode(&mode);
    EXPECT_EQ(mode.width, 1024);
    EXPECT_EQ(device->RestoreDisplayMode(), DD_OK);
    device->GetDisplayMode(&mode);
    EXPECT_EQ(mode.width, 800);
}

TEST_F(DisplayDeviceTest, GammaRampReadsBackAndNeedsTheGammaCap) {
    SetHardwareDescription(ThreeDrivers());
    // Guid 0 becomes a null pointer for Create and opens the primary driver; 3 opens the driver
    // whose gamma bit ThreeDrivers cleared.
    struct Case {
        uint8_t guid;  // 0: the primary driver
        bool gamma;
    } cases[] = {{0, true}, {3, false}};
    for (const Case& c : cases) {
        std::unique_ptr<DisplayDevice> device;
        DriverGuid g{};
        g[0] = c.guid;
        ASSERT_EQ(DisplayDevice::Create(c.guid ? &g : nullptr, &device), DD_OK);
        ASSERT_EQ(device->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
        SurfaceDesc d;
        d.flags = DDSD_CAPS;
        d.caps = DDSCAPS_PRIMARYSURFACE;
        SurfacePtr primary;
        ASSERT_EQ(device->CreateSurface(d, &primary), DD_OK);
        std::shared_ptr<GammaControl> gamma;
        if (!c.gamma) {
            EXPECT_EQ(primary->QueryGammaControl(&gamma), DDERR_NOINTERFACE);
            continue;
        }
        ASSERT_EQ(primary->QueryGammaControl(&gamma), DD_OK);
        GammaRamp ramp;
        // Each channel gets its own curve, red rising to 65280, green falling from 65535 to 65280
        // and blue rising to 765, so swapped channels would fail the comparison. All 256 entries
        // are filled.
        for (int i = 0; i < 256; ++i) {
            ramp.red[i] = static_cast<uint16_t>(i * 256);
            ramp.green[i] = static_cast<uint16_t>(65535 - i);
            ramp.blue[i] = static_cast<uint16_t>(i * 3);
        }
        GammaRamp back;
        // Before any ramp is set, the control reports the identity ramp.
        ASSERT_EQ(gamma->GetGammaRamp(0, &back), DD_OK);
        EXPECT_EQ(back, IdentityGammaRamp());
        ASSERT_EQ(gamma->SetGammaRamp(DDSGR_CALIBRATE, ramp), DD_OK);
        ASSERT_EQ(gamma->GetGammaRamp(0, &back), DD_OK);
        EXPECT_EQ(back, ramp);

        // Offscreen surfaces have no gamma control.
        SurfaceDesc o;
        o.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
        o.width = o.height = 2;
        o.caps = DDSCAPS_OFFSCREENPLAIN;
        SurfacePtr off;
        ASSERT_EQ(device->CreateSurface(o, &off), DD_OK);
        EXPECT_EQ(off->QueryGammaControl(&gamma), DDERR_NOINTERFACE);
    }
}

TEST(RenderLockTest, IsRecursiveAndExcludesOtherThreads) {
    RenderLockGuard outer;
    RenderLockGuard inner;  // the holder may take it again
    // Starts as true so that the final false can only come from the other thread.
    bool taken = true;
    // Uses try_lock because this thread keeps the lock while it joins; a blocking lock would leave
    // both waiting forever.
    std::thread other([&] { taken = RenderLock().try_lock(); });
    other.join();
    EXPECT_FALSE(taken);
}

} // namespace
} // namespace platform
