#pragma once
// The description of the graphics "hardware" the surface layer pretends to be:
// the display drivers with their identifiers, capability bits, display modes,
// FourCC codes, memory totals and the formats their 3D devices accept. One
// process-wide description; tests replace it to walk the branches the graphics
// code takes on real machines. The default is one capable 16-bit driver whose
// desktop is 800 by 600.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/d3d/d3d_types.h"
#include "platform/pixel_format.h"
#include "platform/surface_types.h"

namespace platform {

using DriverGuid = std::array<uint8_t, 16>;

struct DriverDescription {
    bool hasGuid = false;  // the primary display driver is reported without one
    DriverGuid guid{};
    std::string description;
    std::string name;
    uintptr_t monitor = 0;

    DeviceCaps caps;                     // videoMemoryFree is computed, not read
    std::vector<DisplayMode> modes;      // in report order
    DisplayMode desktopMode;             // the mode restored when the game lets go
    std::vector<uint32_t> fourCCs;       // FourCC codes surfaces can be created in
    uint32_t videoMemory = 0;            // bytes of video memory
    uint32_t localVideoMemory = 0;       // of it, on the card
    uint32_t textureMemory = 0;          // bytes textures may use (local + non-local)
    std::vector<PixelFormat> textureFormats;  // offered by its 3D device, in report order
    std::vector<PixelFormat> zBufferFormats;  // likewise
    std::vector<d3d::DeviceInfo> devices3D;   // the 3D devices its Direct3D object reports, in order
    // What the Direct3D calls answer on this driver where they fail (0: they work).
    uint32_t createDeviceResult = 0;
    uint32_t enumTextureFormatsResult = 0;
    uint32_t enumZBufferFormatsResult = 0;
};

struct HardwareDescription {
    std::vector<DriverDescription> drivers;  // in report order
};

// The default: one primary driver without identifier ("display"), 3D with
// textures, blits with stretch, colour keys, colour and depth fill, non-local
// video memory, primary gamma; modes 640x480, 800x600, 1024x768 at 16 and 32
// bits; no FourCC codes; 32 MiB video memory (16 MiB local), 64 MiB for
// textures; texture formats 5-6-5, 5-5-5, 1-5-5-5, 4-4-4-4, 8-8-8-8; z formats
// 16 and 24 bits; a HAL and a T&L HAL 3D device.
HardwareDescription DefaultHardwareDescription();

// The process-wide description. Devices read it when they are created.
HardwareDescription GetHardwareDescription();
void SetHardwareDescription(const HardwareDescription& description);
void ResetHardwareDescription();

// Calls the callback for every driver in order with its identifier (null for a
// driver without one), description and name; stops when it answers
// DDENUMRET_CANCEL. Answers DD_OK.
using DriverCallback =
    std::function<int(const DriverGuid* guid, const std::string& description, const std::string& name,
                      uintptr_t monitor)>;
uint32_t EnumerateDisplayDrivers(const DriverCallback& callback, uint32_t flags);

} // namespace platform
