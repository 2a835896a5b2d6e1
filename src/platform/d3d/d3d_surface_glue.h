#pragma once
// The device over the memory surfaces: a texture that reads a surface's mip
// chain and a render target that reads a surface and its attached z-buffer,
// both looked up at every use, so that flips (which swap a chain's memory),
// restores and re-attached z-buffers are followed. Loading a texture from a
// staging chain is Device::Load with two SurfaceTextures; the depth read-back
// is a blit of the z-buffer surface, which holds what the device wrote.
#include <vector>

#include "platform/d3d/d3d_device.h"
#include "platform/surface.h"

namespace platform::d3d {

class SurfaceTexture final : public Texture {
public:
    explicit SurfaceTexture(SurfacePtr top) : m_top(std::move(top)) {}
    const SurfacePtr& Top() const { return m_top; }
    // The surface and the mipmap levels attached below it, largest first.
    const std::vector<SurfaceView>& Levels() const override;

private:
    SurfacePtr m_top;
    mutable std::vector<SurfaceView> m_levels;
};

class SurfaceRenderTarget final : public RenderTarget {
public:
    explicit SurfaceRenderTarget(SurfacePtr target) : m_target(std::move(target)) {}
    const SurfacePtr& Target() const { return m_target; }
    // The target's memory and that of the z-buffer attached to it, if any.
    bool Resolve(SurfaceView* color, SurfaceView* depth, bool* hasDepth) const override;

private:
    SurfacePtr m_target;
};

} // namespace platform::d3d
