#pragma once
// Small fixtures for the device tests: memory targets, z-buffers and textures.
#include <cstdint>
#include <vector>

#include "platform/d3d/d3d_device.h"
#include "platform/pixel_format.h"

namespace d3d_test {

using platform::PixelFormat;
using platform::SurfaceView;

// Pixel memory with a view over it. Rows carry 8 spare bytes so that writes
// past a row end would show.
struct Image {
    std::vector<uint8_t> mem;
    SurfaceView view;
    Image(int32_t w, int32_t h, const PixelFormat& fmt) {
        int32_t pitch = w * static_cast<int32_t>(fmt.BytesPerPixel()) + 8;
        mem.assign(static_cast<size_t>(pitch) * static_cast<size_t>(h), 0);
        view = {mem.data(), w, h, pitch, fmt};
    }
    uint32_t At(int32_t x, int32_t y) const { return view.GetPixel(x, y); }
    uint32_t Argb(int32_t x, int32_t y) const { return platform::UnpackColor(view.format, At(x, y)); }
    void Fill(uint32_t argb) {
        for (int32_t y = 0; y < view.height; ++y)
            for (int32_t x = 0; x < view.width; ++x) view.SetPixel(x, y, platform::PackColor(view.format, argb));
    }
};

// A texture whose levels are owned images; level i is (w >> i) by (h >> i),
// each filled from a function of (level, x, y) giving ARGB.
struct OwnedTexture {
    std::vector<Image> images;
    platform::d3d::Texture texture;
    template <typename F>
    OwnedTexture(int32_t w, int32_t h, int levels, const PixelFormat& fmt, F argbAt) {
        images.reserve(static_cast<size_t>(levels));
        std::vector<SurfaceView> views;
        for (int l = 0; l < levels; ++l) {
            images.emplace_back(std::max(1, w >> l), std::max(1, h >> l), fmt);
            Image& im = images.back();
            for (int32_t y = 0; y < im.view.height; ++y)
                for (int32_t x = 0; x < im.view.width; ++x)
                    im.view.SetPixel(x, y, platform::PackColor(fmt, argbAt(l, x, y)));
            views.push_back(im.view);
        }
        texture.SetLevels(views);
    }
};

inline platform::d3d::TLVertex V(float x, float y, float z, uint32_t diffuse, float u = 0, float v = 0,
                                 uint32_t specular = 0xFF000000, float rhw = 1.0f) {
    return {x, y, z, rhw, diffuse, specular, u, v};
}

} // namespace d3d_test
