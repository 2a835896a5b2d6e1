/*
 * Builds the default display driver description and keeps one process-wide copy that can be read,
 * replaced or reset. Reads and writes go by value under one mutex, so a caller's copy does not
 * change when the description is replaced. Driver enumeration works on such a copy.
 */
#include "platform/hardware_description.h"

#include <mutex>

#include "platform/d3d/d3d_software_device.h"

namespace platform {

HardwareDescription DefaultHardwareDescription() {
    DriverDescription d;
    d.hasGuid = false;
    d.description = "Primary Display Driver";
    d.name = "display";
    d.caps.caps = DDCAPS_3D | DDCAPS_BLT | DDCAPS_BLTQUEUE | DDCAPS_BLTSTRETCH | DDCAPS_COLORKEY |
                  DDCAPS_BLTCOLORFILL | DDCAPS_BLTDEPTHFILL;
    d.caps.caps2 = DDCAPS2_NONLOCALVIDMEM | DDCAPS2_CANRENDERWINDOWED | DDCAPS2_PRIMARYGAMMA;
    d.caps.surfaceCaps = DDSCAPS_BACKBUFFER | DDSCAPS_COMPLEX | DDSCAPS_FLIP | DDSCAPS_FRONTBUFFER |
                         DDSCAPS_OFFSCREENPLAIN | DDSCAPS_PRIMARYSURFACE | DDSCAPS_SYSTEMMEMORY | DDSCAPS_TEXTURE |
                         DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY | DDSCAPS_ZBUFFER | DDSCAPS_MIPMAP |
                         DDSCAPS_LOCALVIDMEM | DDSCAPS_NONLOCALVIDMEM;
    // Depth is the outer loop, so the three 16-bit modes are reported before the three 32-bit
    // ones.
    for (uint32_t bits : {16u, 32u}) {
        for (auto [w, h] : {std::pair{640, 480}, std::pair{800, 600}, std::pair{1024, 768}}) {
            d.modes.push_back({w, h, bits, 60});
        }
    }
    d.desktopMode = {800, 600, 16, 60};
    // Shifting by 20 turns MiB into bytes: 32 << 20 is 33554432.
    d.videoMemory = 32u << 20;
    d.localVideoMemory = 16u << 20;
    d.textureMemory = 64u << 20;
    // Repeats the total inside the caps; keep both equal when changing the amount.
    d.caps.videoMemoryTotal = d.videoMemory;
    d.textureFormats = {formats::kRGB565, formats::kRGB555, formats::kARGB1555, formats::kARGB4444,
                        formats::kARGB8888};
    d.zBufferFormats = {formats::kZ16, formats::kZ24};
    d.devices3D = d3d::EnumerateDevices();
    HardwareDescription hw;
    hw.drivers.push_back(std::move(d));
    return hw;
}

namespace {
std::mutex g_mutex;
// Builds the default on first use. Callers must hold g_mutex while they use the reference.
HardwareDescription& Current() {
    static HardwareDescription hw = DefaultHardwareDescription();
    return hw;
}
} // namespace

HardwareDescription GetHardwareDescription() {
    std::lock_guard lock(g_mutex);
    return Current();
}

void SetHardwareDescription(const HardwareDescription& description) {
    std::lock_guard lock(g_mutex);
    Current() = description;
}

// Takes no lock itself: g_mutex is not recursive and SetHardwareDescription locks it.
void ResetHardwareDescription() { SetHardwareDescription(DefaultHardwareDescription()); }

uint32_t EnumerateDisplayDrivers(const DriverCallback& callback, uint32_t /*flags*/) {
    // The flags choose secondary and non-display devices; the description
    // lists exactly what is reported.
    HardwareDescription hw = GetHardwareDescription();
    // The lock is already released here, so the callback may itself get or set the description; a
    // change does not affect this run.
    for (const DriverDescription& d : hw.drivers) {
        if (callback(d.hasGuid ? &d.guid : nullptr, d.description, d.name, d.monitor) == DDENUMRET_CANCEL) break;
    }
    return DD_OK;
}

} // namespace platform
