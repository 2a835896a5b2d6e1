/*
 * Ties a drawing context's life to a surface lock, so the context holds a pixel view only between
 * a successful Open and the matching Close.
 */
#include "platform/device_context_surface.h"

namespace platform {

uint32_t SurfaceDC::Open(const SurfacePtr& surface) {
    Close();
    if (!surface) return DDERR_INVALIDPARAMS;
    SurfaceView view;
    uint32_t hr = surface->Lock(nullptr, &view, DDLOCK_WAIT);
    if (hr != DD_OK) return hr;
    m_surface = surface;
    m_dc = DeviceContext(view);
    return DD_OK;
}

uint32_t SurfaceDC::Close() {
    if (!m_surface) return DDERR_NOTLOCKED;
    // The local reference keeps the surface alive through Unlock.
    SurfacePtr surface = std::move(m_surface);
    m_surface = nullptr;
    m_dc = DeviceContext();
    return surface->Unlock(nullptr);
}

} // namespace platform
