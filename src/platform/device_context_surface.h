#pragma once
// A device context on a surface, handed out the way a DirectDraw surface hands
// out its GDI context: Open locks the whole surface and aims a fresh context
// at its pixels; Close unlocks it (which shows the pixels when the surface is
// the visible one).
#include "platform/device_context.h"
#include "platform/surface.h"

#include <cstdint>

namespace platform {

class SurfaceDC {
public:
    SurfaceDC() = default;
    ~SurfaceDC() { Close(); }
    SurfaceDC(const SurfaceDC&) = delete;
    SurfaceDC& operator=(const SurfaceDC&) = delete;

    // DD_OK, or the surface's lock failure: DDERR_SURFACEBUSY while the surface
    // is locked (another context open on it included), DDERR_SURFACELOST, or
    // DDERR_INVALIDPARAMS for no surface. A context already open is closed first.
    uint32_t Open(const SurfacePtr& surface);
    // DD_OK, or DDERR_NOTLOCKED when no context is open.
    uint32_t Close();
    bool IsOpen() const { return m_surface != nullptr; }

    // The context; it draws nowhere while closed.
    DeviceContext& Context() { return m_dc; }
    DeviceContext* operator->() { return &m_dc; }

private:
    SurfacePtr m_surface;
    DeviceContext m_dc;
};

} // namespace platform
