/*
 * Keeps a process-wide list of display drivers, picks one from it, and brings up a display device
 * with its surfaces on the chosen driver. EnumerateDrivers() has to fill the list before
 * FindHardware3DDriver() or GetDriverByIndex() can find anything; either result supplies the
 * driver GUID for the CDXDirectDraw constructor. Construct() then works in a fixed order, because
 * the cooperative flags and viewport stored by one step decide how the surfaces are made and later
 * how Present() shows a frame. Steps that fail throw CDXException, which the constructor turns
 * into a fatal report, while Present() just hands the device's result back.
 */
#include "gfx/dx_direct_draw.h"

#include "core/errors.h"
#include "gfx/graphics_library.h"
#include "platform/hardware_description.h"
#include "platform/render_lock.h"

using namespace platform;

namespace {

// The list is built on first use and shared by the functions below. It has to be a node-based
// container: each record may hold a pointer to its own GUID, and std::list never moves its
// elements as it grows.
std::list<SDriverRecord>& DriverList() {
    static std::list<SDriverRecord> list;
    return list;
}

// The GUID is copied, but the id still points into the record, so clearing the list leaves it
// dangling.
SDriverIdentifier IdentifierOf(const SDriverRecord& record) { return {record.guid, record.id}; }

constexpr const char* kProcessorLibrary = "2VuzoRIV.dll";

} // namespace

// ---- Driver list ----------------------------------------------------------------

const std::list<SDriverRecord>& GetDriverList() { return DriverList(); }

int DriverCallback(const DriverGuid* guid, const std::string& description, const std::string& name, uintptr_t monitor,
                   std::list<SDriverRecord>* list) {
    // The record is filled in place, since id must point at the GUID of the stored element; a
    // record built elsewhere and copied in would point at the temporary's GUID. A null guid leaves
    // id null and the GUID zeroed.
    SDriverRecord& record = list->emplace_back();
    record.name = name;
    record.description = description;
    record.monitor = monitor;
    if (guid) {
        record.guid = *guid;
        record.id = &record.guid;
    }
    return DDENUMRET_OK;
}

int DisplayModeCallback(const DisplayMode& mode, std::vector<DisplayMode>* list) {
    list->push_back(mode);
    return DDENUMRET_OK;
}

int Direct3DDeviceCallback(const std::string& description, const std::string& name, const d3d::DeviceDesc& desc,
                           std::vector<d3d::DeviceInfo>* list) {
    list->push_back({description, name, desc});
    return 1;  // D3DENUMRET_OK
}

int EnumerateDrivers() {
    std::list<SDriverRecord>& list = DriverList();
    // Without this a second enumeration would append the same drivers again. It also ends the life
    // of identifiers handed out earlier.
    list.clear();
    const uint32_t result = EnumerateDisplayDrivers(
        [&list](const DriverGuid* guid, const std::string& description, const std::string& name, uintptr_t monitor) {
            return ::DriverCallback(guid, description, name, monitor, &list);
        },
        DDENUM_ATTACHEDSECONDARYDEVICES | DDENUM_NONDISPLAYDEVICES);
    if (Failed(result)) ReportFatalError("Can't enumerate direct draw drivers.\n");
    return 1;
}

SDriverIdentifier FindHardware3DDriver() {
    const SDriverRecord* chosen = nullptr;
    for (const SDriverRecord& record : DriverList()) {
        std::unique_ptr<DisplayDevice> device;
        uint32_t result = DisplayDevice::Create(record.id, &device);
        if (Failed(result))
            ReportFatalHResult(result, "Can't create IDirectDraw# object for driver \"%s\".\n", record.description.c_str());
        DeviceCaps caps;
        result = device->GetCaps(&caps, nullptr);
        if (Failed(result))
            ReportFatalHResult(result, "Can't get caps from IDirectDraw# object for driver \"%s\".\n",
                               record.description.c_str());
        device.reset();
        // Both capabilities are required; a driver lacking either is passed over and an earlier
        // choice stands.
        if (!(caps.caps & DDCAPS_3D) || !(caps.surfaceCaps & DDSCAPS_TEXTURE)) continue;
        if (caps.caps2 & DDCAPS2_NONLOCALVIDMEM) return IdentifierOf(record);
        // Later matches overwrite earlier ones. With two matching drivers and no non-local video
        // memory on either, the second is returned; if the first has it, the loop returns there
        // and never creates the second's device.
        chosen = &record;
    }
    if (!chosen) ReportFatalError("Can't find any driver with HW 3D.\n");
    return IdentifierOf(*chosen);
}

SDriverIdentifier GetDriverByIndex(int32_t index) {
    // The list is a ring of its records and one end marker after the last.
    const std::list<SDriverRecord>& list = DriverList();
    const int64_t ring = static_cast<int64_t>(list.size()) + 1;
    // The remainder takes the sign of the index, so the ring size is added and a second remainder
    // taken. With three records the ring is 4: index -2 gives -2, then 2, the third record; index
    // 5 gives 1, the second. An empty list has a ring of 1, so every index lands on the marker and
    // is fatal. The 64-bit arithmetic keeps extreme indexes from overflowing.
    const int64_t position = ((int64_t{index} % ring) + ring) % ring;
    if (position == ring - 1) ReportFatalError("Can't find driver by index.\n");
    auto it = list.begin();
    std::advance(it, position);
    return IdentifierOf(*it);
}

// ---- CDXDirectDraw --------------------------------------------------------------

void CDXDirectDraw::SLibraryDeleter::operator()(SGraphicsLibrary* library) const { FreeGraphicsLibrary(library); }

CDXDirectDraw::CDXDirectDraw(PresentTarget* window, const DriverGuid* driver, bool fullScreen, int32_t width,
                             int32_t height, uint32_t bitDepth, uint32_t refreshRate, uint32_t backBufferCount,
                             bool threeD)
    : m_window(window) {
    if (driver) {
        // The GUID is copied into the object so that m_driverId stays valid when the driver list
        // is enumerated again.
        m_driverGuid = *driver;
        m_driverId = &m_driverGuid;
    }
    try {
        Construct(fullScreen, width, height, bitDepth, refreshRate, backBufferCount, threeD);
    } catch (const CDXException& e) {
        ReportFatalError("%s", e.GetMessage());
    }
}

void CDXDirectDraw::Construct(bool fullScreen, int32_t width, int32_t height, uint32_t bitDepth, uint32_t refreshRate,
                              uint32_t backBufferCount, bool threeD) {
    ProbeProcessor();
    if (!HasMmx()) ReportFatalError("MMX required in this version !!!.\n");

    m_library.reset(LoadGraphicsLibrary(kProcessorLibrary));
    TraceWarning("MMX graphics release library loaded.\n");
    if (!m_library) throw CDXException("Can't load 2D graphics library.\n");
    auto getProcessor =
        reinterpret_cast<GetGraphicsProcessorExport>(GetGraphicsLibraryExport(m_library.get(), "GetGraphicsProcessor"));
    if (!getProcessor) throw CDXException("Loaded 2D graphics library have no function \"GetGraphicsProcessor\".\n");
    TraceWarning("Acquiring graphics processor from graphics library.\n");
    // The processor comes out of the loaded library and is not owned here, so it may be used only
    // while m_library is held.
    m_processor = getProcessor();

    uint32_t result = DisplayDevice::Create(m_driverId, &m_device);
    SetLastResult(static_cast<int32_t>(result));
    if (Failed(result)) throw CDXException(result, "Can't create IDirectDraw# object.\n");
    m_modes.clear();
    result = m_device->EnumDisplayModes([this](const DisplayMode& mode) { return DisplayModeCallback(mode, &m_modes); });
    if (Failed(result)) throw CDXException(result, "Can't enumerate display modes.\n");

    const Rect viewport{0, 0, width, height};
    // This comes before the mode and the surfaces: it stores the flags that IsFullScreen() reads
    // and the viewport that sizes a windowed render surface.
    SetCooperativeLevel(fullScreen, &viewport);
    if (fullScreen) SetDisplayMode(width, height, bitDepth, refreshRate);
    CreatePrimarySurface(backBufferCount, threeD);
    SetLastResult(static_cast<int32_t>(m_device->GetCaps(&m_caps, nullptr)));

    // The probes rely on the capabilities just read and on a working device. A driver without the
    // capability bit is not probed, and its code stays 0.
    if (m_caps.caps & DDCAPS_BLTFOURCC) m_blitFourCC = ProbeFourCC(DDSCAPS_VIDEOMEMORY);
    if (m_caps.caps & DDCAPS_OVERLAYFOURCC) {
        m_overlayFourCC = ProbeFourCC(DDSCAPS_VIDEOMEMORY | DDSCAPS_OVERLAY);
        m_overlayStretch = (m_caps.caps & DDCAPS_OVERLAYSTRETCH) != 0;
    }
}

// The first candidate code in which a 100 x 100 surface of these caps can be
// made, or 0.
uint32_t CDXDirectDraw::ProbeFourCC(uint32_t caps) {
    for (uint32_t code : kProbedFourCCs) {
        SurfaceDesc desc;
        desc.flags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
        desc.width = 100;
        desc.height = 100;
        desc.caps = caps;
        desc.format.fourCC = code;
        SurfacePtr surface;
        RenderLockGuard lock;
        // A refusal is an ordinary answer here, so it is neither thrown nor stored as the last
        // result; the next code is tried. The test surface is local and lasts for one pass only.
        if (Succeeded(m_device->CreateSurface(desc, &surface))) return code;
    }
    return 0;
}

CDXDirectDraw::~CDXDirectDraw() {
    if (m_device && IsFullScreen()) {
        // A destructor cannot pass the failure on; the desktop mode is the
        // device's to keep when it refuses.
        const uint32_t result = m_device->RestoreDisplayMode();
        if (Failed(result)) TraceWarning("Can't restore display mode.\n");
    }
    m_library.reset();
    m_processor = nullptr;
    // The surfaces are let go before the device that made them.
    m_render.Reset();
    m_primary.Reset();
    m_device.reset();
    m_modes.clear();
}

void CDXDirectDraw::SetCooperativeLevel(bool fullScreen, const Rect* rect) {
    if (!m_window) throw CDXException("CDXDirectDraw::SetCooperativeLevel.\n No valid window handle.\n");
    // IsFullScreen() tests bit 0 of this value: 17 for full screen has it set, 8 for windowed does
    // not. The flags change before the device is asked, the viewport only after it has agreed.
    m_cooperativeFlags = fullScreen ? kFullScreenFlags : kWindowedFlags;
    const uint32_t result =
        m_device->SetCooperativeLevel(m_window, m_cooperativeFlags | DDSCL_MULTITHREADED | DDSCL_FPUSETUP);
    SetLastResult(static_cast<int32_t>(result));
    if (Failed(result)) throw CDXException(result, "pDD->SetCooperativeLevel: DDSCL_FPUSETUP | dwCooperativeLevelFlags.\n");
    m_viewport = rect ? *rect : Rect{};
}

int CDXDirectDraw::SetDisplayMode(int32_t width, int32_t height, uint32_t bitDepth, uint32_t refreshRate) {
    const uint32_t result = m_device->SetDisplayMode(width, height, bitDepth, refreshRate, 0);
    SetLastResult(static_cast<int32_t>(result));
    if (Failed(result)) throw CDXException(result, "Can't set display mode.\n");
    return 0;
}

void CDXDirectDraw::RestoreDisplayMode() {
    if (!IsFullScreen()) return;
    const uint32_t result = m_device->RestoreDisplayMode();
    SetLastResult(static_cast<int32_t>(result));
    if (Failed(result)) throw CDXException(result, "Can't restore display mode.\n");
}

void CDXDirectDraw::CreatePrimarySurface(uint32_t backBufferCount, bool threeD) {
    // Counts from 4 to 10 are accepted with just a trace warning; 11 and above throw.
    if (backBufferCount > kMaxBackBuffers)
        throw CDXException("Probably, this is a PROGRAMMERS ERROR - too many back buffer surfaces requested (>10).\n");
    if (backBufferCount > 3) TraceWarning("Check correctness of the back buffer count!\n");

    SurfaceDesc desc;
    desc.flags = DDSD_CAPS;
    desc.caps = DDSCAPS_PRIMARYSURFACE;
    if (IsFullScreen()) {
        // The flip and complex flags go in only when there are back buffers to chain to the
        // primary.
        if (backBufferCount > 0) {
            desc.flags |= DDSD_BACKBUFFERCOUNT;
            desc.caps |= DDSCAPS_FLIP | DDSCAPS_COMPLEX;
            desc.backBufferCount = backBufferCount;
        }
        if (threeD) desc.caps |= DDSCAPS_3DDEVICE;
        m_primary.Reset(new CDXDirectDrawSurface(this, desc));
        if (backBufferCount == 0) {
            // A second wrapper is put around the same surface. Present() recognises this case by
            // comparing the two surface pointers.
            m_render.Reset(new CDXDirectDrawSurface(this, m_primary->GetSurfacePtr()));
            return;
        }
        SurfacePtr back;
        // The back buffers were created together with the primary, so the render surface is
        // fetched from the chain instead of being created.
        const uint32_t result = m_primary->GetSurface()->GetAttachedSurface(DDSCAPS_BACKBUFFER, &back);
        SetLastResult(static_cast<int32_t>(result));
        if (Failed(result)) throw CDXException(result, "Can't get back buffer, attached to primary surface.\n");
        m_render.Reset(new CDXDirectDrawSurface(this, std::move(back)));
        return;
    }

    m_primary.Reset(new CDXDirectDrawSurface(this, desc));
    // In a window the count only chooses between drawing straight to the primary and using one
    // offscreen surface; 1 and 3 give the same result.
    if (backBufferCount == 0) {
        m_render.Reset(new CDXDirectDrawSurface(this, m_primary->GetSurfacePtr()));
        return;
    }
    SurfaceDesc render;
    render.flags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
    render.width = m_viewport.Width();
    render.height = m_viewport.Height();
    render.caps = DDSCAPS_VIDEOMEMORY | DDSCAPS_OFFSCREENPLAIN | (threeD ? DDSCAPS_3DDEVICE : 0);
    // The offscreen surface takes the primary's pixel format, so both sides of the copy in
    // Present() have the same layout.
    uint32_t result = m_primary->GetSurface()->GetPixelFormat(&render.format);
    if (Failed(result)) ReportFatalHResult(result, "Can't get pixel format from surface.\n");
    m_render.Reset(new CDXDirectDrawSurface(this, render));
    SurfaceDesc made;
    // The description is read back to check where the surface was really placed, not just what was
    // requested.
    result = m_render->GetSurface()->GetSurfaceDesc(&made);
    if (Failed(result)) ReportFatalHResult(result, "Can't get surface description.\n");
    if (!(made.caps & DDSCAPS_VIDEOMEMORY)) throw CDXException("Back buffer is not in video memory.\n");
}

uint32_t CDXDirectDraw::Present() {
    // Missing surfaces also answer 0, and the last result keeps its former value on this path.
    if (!m_primary || !m_render || m_primary->GetSurface() == m_render->GetSurface()) return 0;
    uint32_t result;
    if (IsFullScreen()) {
        result = m_primary->GetSurface()->Flip(nullptr, 0);
    } else {
        RenderLockGuard lock;
        // The null source rectangle copies the whole render surface, and only the viewport's
        // corner is used. A viewport changed later through SetCooperativeLevel() therefore moves
        // the picture, but its size stays until CreatePrimarySurface() runs again.
        result = m_primary->GetSurface()->BltFast(m_viewport.left, m_viewport.top, m_render->GetSurface(), nullptr,
                                                  DDBLTFAST_WAIT);
    }
    SetLastResult(static_cast<int32_t>(result));
    return result;
}
