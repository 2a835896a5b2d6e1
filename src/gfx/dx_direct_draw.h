#pragma once
// The DirectDraw side of the graphics device: the list of display drivers and
// the choice among them, and CDXDirectDraw, which owns the display device of
// the chosen driver, the cooperative level, the display mode and its restore,
// the primary and render surfaces and the presentation of a finished frame.
// CDXDirectDraw is the base part of the Direct3D device.
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "gfx/dx_direct_draw_surface.h"
#include "gfx/dx_holder.h"
#include "gfx/dx_object.h"
#include "platform/d3d/d3d_types.h"
#include "platform/display_device.h"

class IGraphicsProcessor;
struct SGraphicsLibrary;

// One display driver as the enumeration reports it.
struct SDriverRecord {
    platform::DriverGuid guid{};
    const platform::DriverGuid* id = nullptr;  // &guid, or null for the primary display driver
    std::string name;
    std::string description;
    uintptr_t monitor = 0;
};

// A driver as the choosing functions hand it out: its GUID and the identifier
// to create its device with (null for the primary display driver). The
// identifier points into the driver list and is valid until the list is
// enumerated again.
struct SDriverIdentifier {
    platform::DriverGuid guid{};
    const platform::DriverGuid* id = nullptr;
};

// The process-wide driver list, in report order.
const std::list<SDriverRecord>& GetDriverList();
// Empties the list and fills it from the enumeration; a failing enumeration
// is fatal ("Can't enumerate direct draw drivers.\n"). Answers 1.
int EnumerateDrivers();
// The driver to render with: the first one with 3D and textures that has
// non-local video memory, else the last one with 3D and textures. None is
// fatal ("Can't find any driver with HW 3D.\n"), as is a driver whose device
// or capabilities cannot be had.
SDriverIdentifier FindHardware3DDriver();
// Index 0 is the first driver; a positive index moves that many drivers on, a
// negative one that many back, round the list and its end marker (with three
// drivers 3 and -1 land on the marker, 4 on the first driver). Landing on the
// marker is fatal ("Can't find driver by index.\n").
SDriverIdentifier GetDriverByIndex(int32_t index);

// The enumeration callbacks: each appends a copy of what is reported to the
// list given as context and answers 1, so the enumeration runs to its end.
int DriverCallback(const platform::DriverGuid* guid, const std::string& description, const std::string& name,
                   uintptr_t monitor, std::list<SDriverRecord>* list);
int DisplayModeCallback(const platform::DisplayMode& mode, std::vector<platform::DisplayMode>* list);
int Direct3DDeviceCallback(const std::string& description, const std::string& name,
                           const platform::d3d::DeviceDesc& desc, std::vector<platform::d3d::DeviceInfo>* list);

// The FourCC codes probed for blits and overlays, in order.
constexpr uint32_t kProbedFourCCs[6] = {
    platform::MakeFourCC('Y', 'U', 'Y', '2'), platform::MakeFourCC('U', 'Y', 'V', 'Y'),
    platform::MakeFourCC('U', 'Y', 'N', 'V'), platform::MakeFourCC('Y', 'U', 'N', 'V'),
    platform::MakeFourCC('Y', 'V', '1', '2'), platform::MakeFourCC('Y', 'V', 'U', '9')};

class CDXDirectDraw : public CDXObject {
public:
    static constexpr uint32_t kFullScreenFlags = platform::DDSCL_FULLSCREEN | platform::DDSCL_EXCLUSIVE;  // 17
    static constexpr uint32_t kWindowedFlags = platform::DDSCL_NORMAL;                                   // 8
    static constexpr uint32_t kMaxBackBuffers = 10;

    // Builds the driver part: checks the processor, loads the 2D graphics
    // library, creates the display device of the driver (null: the primary
    // display driver) and lists its modes, sets the cooperative level with the
    // viewport (0, 0, width, height), in full screen the display mode, makes
    // the primary and render surfaces (`threeD`: ones the 3D device can render
    // to), reads the driver's capabilities and probes its FourCC codes. Every
    // failure is a fatal report.
    CDXDirectDraw(platform::PresentTarget* window, const platform::DriverGuid* driver, bool fullScreen, int32_t width,
                  int32_t height, uint32_t bitDepth, uint32_t refreshRate, uint32_t backBufferCount, bool threeD);
    ~CDXDirectDraw() override;

    // Full screen (exclusive) or windowed; the viewport becomes the rectangle,
    // or empty without one. Throws CDXException without a window and when the
    // device refuses.
    void SetCooperativeLevel(bool fullScreen, const platform::Rect* rect);
    // Throws CDXException when the device refuses. Answers 0.
    int SetDisplayMode(int32_t width, int32_t height, uint32_t bitDepth, uint32_t refreshRate);
    // In full screen, back to the desktop mode; throws CDXException when the
    // device refuses.
    void RestoreDisplayMode();
    // Makes the primary surface and the render surface: in full screen a
    // flipping chain with `backBufferCount` back buffers (the render surface
    // is the first back buffer, or the primary itself without any); in a
    // window the primary and an offscreen video-memory surface of the
    // viewport's size (or the primary itself without back buffers). Throws
    // CDXException for more than 10 back buffers and when a surface cannot be
    // made.
    void CreatePrimarySurface(uint32_t backBufferCount, bool threeD);
    // Shows the render surface: nothing when it is the primary itself (answers
    // 0), a flip in full screen, a copy to the viewport's top-left corner of
    // the primary in a window. Answers the device's result, which is also
    // stored as the last result.
    uint32_t Present();

    platform::DisplayDevice* GetDisplayDevice() const { return m_device.get(); }
    const platform::DriverGuid* GetDriverId() const { return m_driverId; }
    CDXDirectDrawSurface* GetPrimarySurface() const { return m_primary.Get(); }
    CDXDirectDrawSurface* GetRenderSurface() const { return m_render.Get(); }
    uint32_t GetCooperativeFlags() const { return m_cooperativeFlags; }
    bool IsFullScreen() const { return (m_cooperativeFlags & 1) != 0; }
    const platform::Rect& GetViewport() const { return m_viewport; }
    platform::PresentTarget* GetWindow() const { return m_window; }
    const std::vector<platform::DisplayMode>& GetDisplayModes() const { return m_modes; }
    const platform::DeviceCaps& GetDriverCaps() const { return m_caps; }
    uint32_t GetBlitFourCC() const { return m_blitFourCC; }
    uint32_t GetOverlayFourCC() const { return m_overlayFourCC; }
    bool HasOverlayStretch() const { return m_overlayStretch; }
    // The graphics processor of this driver's library (the picture loader, the
    // texture decoding and the figure instances use it).
    IGraphicsProcessor* GetGraphicsProcessor() const { return m_processor; }

private:
    struct SLibraryDeleter {
        void operator()(SGraphicsLibrary* library) const;
    };
    void Construct(bool fullScreen, int32_t width, int32_t height, uint32_t bitDepth, uint32_t refreshRate,
                   uint32_t backBufferCount, bool threeD);
    uint32_t ProbeFourCC(uint32_t caps);

    std::unique_ptr<platform::DisplayDevice> m_device;
    platform::DriverGuid m_driverGuid{};
    const platform::DriverGuid* m_driverId = nullptr;  // &m_driverGuid, or null
    TDXHolder<CDXDirectDrawSurface> m_primary;
    TDXHolder<CDXDirectDrawSurface> m_render;
    uint32_t m_cooperativeFlags = 0;
    platform::Rect m_viewport;
    platform::PresentTarget* m_window = nullptr;
    std::vector<platform::DisplayMode> m_modes;
    platform::DeviceCaps m_caps;
    uint32_t m_blitFourCC = 0;
    uint32_t m_overlayFourCC = 0;
    bool m_overlayStretch = false;
    std::unique_ptr<SGraphicsLibrary, SLibraryDeleter> m_library;
    IGraphicsProcessor* m_processor = nullptr;
};
