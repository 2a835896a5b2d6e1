#pragma once
// Internal: the state a display device shares with its surfaces, which may
// outlive it. Guarded by the render lock.
#include <memory>
#include <vector>

#include "platform/display_device.h"

namespace platform {

struct DeviceShared {
    DriverDescription driver;
    bool cooperativeLevelSet = false;
    uint32_t cooperativeFlags = 0;
    PresentTarget* target = nullptr;
    DisplayMode mode;
    uint32_t videoUsed = 0;
    bool displayLost = false;
    GammaRamp gamma = IdentityGammaRamp();
    // Every surface alive, by address (a weak reference to lock it).
    std::vector<std::pair<const Surface*, std::weak_ptr<Surface>>> surfaces;

    std::vector<SurfacePtr> AliveSurfaces() const;
    std::weak_ptr<Surface> primary;

    bool Exclusive() const { return (cooperativeFlags & DDSCL_EXCLUSIVE) != 0; }
    void Forget(const Surface* surface);
};

} // namespace platform
