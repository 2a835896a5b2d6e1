/*
 * Turns surfaces into the memory views the device works on, following attached mip levels or the
 * z-buffer.
 */
#include "platform/d3d/d3d_surface_glue.h"

namespace platform::d3d {

namespace {
constexpr int kMaxChain = 16;
}

const std::vector<SurfaceView>& SurfaceTexture::Levels() const {
    // The list is reused, so a reference returned earlier shows the new contents.
    m_levels.clear();
    SurfacePtr level = m_top;
    // The limit ends the walk even if the chain loops back.
    while (level && static_cast<int>(m_levels.size()) < kMaxChain) {
        m_levels.push_back(level->View());
        SurfacePtr next;
        if (level->GetAttachedSurface(DDSCAPS_MIPMAP, &next) != DD_OK) break;
        level = std::move(next);
    }
    return m_levels;
}

bool SurfaceRenderTarget::Resolve(SurfaceView* color, SurfaceView* depth, bool* hasDepth) const {
    if (!m_target || !color || !depth || !hasDepth) return false;
    *color = m_target->View();
    SurfacePtr z;
    *hasDepth = m_target->GetAttachedSurface(DDSCAPS_ZBUFFER, &z) == DD_OK && z;
    *depth = *hasDepth ? z->View() : SurfaceView{};
    return true;
}

} // namespace platform::d3d
