#pragma once
// The display device: the object the graphics code creates for one driver of
// the hardware description. It holds the cooperative level and the display
// mode, creates surfaces (the primary surface with its back buffers,
// offscreen, texture and z-buffer surfaces), counts video memory, answers the
// driver's capabilities, keeps the primary's gamma ramp and can lose and
// restore all its surfaces. What becomes visible goes to a PresentTarget (the
// game window); with none, presentation goes nowhere.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/hardware_description.h"
#include "platform/surface.h"
#include "platform/surface_types.h"

namespace platform {

// Receives the visible surface whenever its pixels change (a flip, or a blit,
// fill or unlock on the primary surface). Called with the render lock held,
// from whatever thread changed the pixels.
class PresentTarget {
public:
    virtual ~PresentTarget() = default;
    virtual void PresentFront(const SurfaceView& front) = 0;
    // Client area size; the windowed primary surface has this size.
    virtual int32_t ClientWidth() const = 0;
    virtual int32_t ClientHeight() const = 0;
    // Applies a gamma ramp to what is shown; false when the display can't.
    virtual bool ApplyGammaRamp(const GammaRamp& ramp) = 0;
};

// The gamma ramp of the primary surface.
class GammaControl {
public:
    explicit GammaControl(std::shared_ptr<DeviceShared> device) : m_device(std::move(device)) {}
    uint32_t SetGammaRamp(uint32_t flags, const GammaRamp& ramp);
    uint32_t GetGammaRamp(uint32_t flags, GammaRamp* out) const;

private:
    std::shared_ptr<DeviceShared> m_device;
};

class DisplayDevice {
public:
    // Creates the device of the driver with this identifier (null: the driver
    // listed without one). DDERR_INVALIDPARAMS when no driver matches.
    static uint32_t Create(const DriverGuid* driver, std::unique_ptr<DisplayDevice>* out);
    ~DisplayDevice();
    DisplayDevice(const DisplayDevice&) = delete;
    DisplayDevice& operator=(const DisplayDevice&) = delete;

    // The driver's capabilities (the emulation caps are answered empty); free
    // video memory is the total minus what surfaces use.
    uint32_t GetCaps(DeviceCaps* driverCaps, DeviceCaps* emulationCaps) const;
    // Calls back with every display mode in report order until it answers
    // DDENUMRET_CANCEL.
    uint32_t EnumDisplayModes(const std::function<int(const DisplayMode&)>& callback) const;
    uint32_t GetDisplayMode(DisplayMode* out) const;

    // DDSCL_NORMAL (windowed) or DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE; other bits
    // are accepted. target may be null only for DDSCL_NORMAL.
    uint32_t SetCooperativeLevel(PresentTarget* target, uint32_t flags);
    uint32_t CooperativeLevel() const;
    // Only in exclusive mode (DDERR_NOEXCLUSIVEMODE); the mode must be listed
    // (refresh rate 0 matches any) or DDERR_INVALIDMODE.
    uint32_t SetDisplayMode(int32_t width, int32_t height, uint32_t bitCount, uint32_t refreshRate, uint32_t flags);
    // Back to the driver's desktop mode.
    uint32_t RestoreDisplayMode();

    // Creates a surface from the description (see the .cpp for the rules); the
    // result has the described fields filled in.
    uint32_t CreateSurface(const SurfaceDesc& desc, SurfacePtr* out);
    // Total and free bytes of the memory kind in caps: DDSCAPS_TEXTURE gives
    // the texture memory, DDSCAPS_LOCALVIDMEM the local video memory, else
    // the video memory.
    uint32_t GetAvailableVidMem(uint32_t caps, uint32_t* total, uint32_t* free) const;
    uint32_t WaitForVerticalBlank(uint32_t flags);
    // DD_OK, or DDERR_NOEXCLUSIVEMODE while the display is away.
    uint32_t TestCooperativeLevel() const;
    // Restores every lost surface of the device.
    uint32_t RestoreAllSurfaces();

    // The loss switch. true: the display went away (another program took the
    // screen): every video-memory surface is lost, and restoring fails until
    // the switch is false again. false: the display is back; surfaces stay
    // lost until restored.
    void SetDisplayLost(bool lost);

    const DriverDescription& Driver() const;
    // The surface that is visible (the primary), or null.
    SurfacePtr Primary() const;
    // The number of surfaces alive.
    size_t SurfaceCount() const;

private:
    explicit DisplayDevice(std::shared_ptr<DeviceShared> shared);
    std::shared_ptr<DeviceShared> m_shared;
};

} // namespace platform
