#pragma once
// Screen-space rasteriser of pre-transformed vertices: fixed-point edge
// walking with the top-left fill rule, perspective-correct attributes in
// chunks of up to 16 pixels, and a pixel pipeline assembled per draw from
// span functions specialised (templates) for the texture formats, filters,
// z-buffer kind, blend mode and target format in use.
#include <array>
#include <cstdint>

#include "platform/d3d/d3d_state.h"
#include "platform/pixel_format.h"

namespace platform::d3d {

// A vertex as the rasteriser takes it; tex holds the coordinate pairs that
// stages 0 and 1 read (chosen by their coordinate index).
struct RasterVertex {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float tex[2][2];
};

namespace raster_detail {
struct Setup;
}

class Rasteriser {
public:
    Rasteriser();
    ~Rasteriser();
    Rasteriser(const Rasteriser&) = delete;
    Rasteriser& operator=(const Rasteriser&) = delete;

    // Takes the states, target, z-buffer and viewport for the draws that
    // follow. Answers false when nothing can be drawn (no target, unsupported
    // target format).
    bool Prepare(const StateSet& states, const SurfaceView& target, const SurfaceView* zbuffer,
                 const Viewport& viewport);

    // Draws one triangle; flat shading takes its colours from `flat`.
    void DrawTriangle(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c,
                      const RasterVertex& flat);
    // Draws two triangles that together make a screen-aligned rectangle (a
    // sprite: equal depth, rhw and colours at every corner, u following x and
    // v following y) row by row, without edge tests, covering the pixels the
    // two triangles would. Answers false, drawing nothing, when they do not
    // make one or when culling would drop either; the caller then draws them
    // as triangles.
    bool DrawRectangle(const RasterVertex* const first[3], const RasterVertex* const second[3]);
    // Draws a line including both end pixels.
    void DrawLine(const RasterVertex& a, const RasterVertex& b);

    // Pixels that passed coverage since construction (before depth and alpha
    // tests); the benchmark reports it.
    uint64_t CoveredPixels() const;
    // Triangle pairs drawn as rectangles since construction.
    uint64_t FilledRectangles() const;

private:
    raster_detail::Setup* m_setup;
};

// Whether draws prepared from now on may take the fused loop's AVX2 build on
// processors that have it (the default); tests turn it off to run the
// 128-bit build too.
void AllowWideVectors(bool allow);
// Whether pairs of triangles making a rectangle may take the rectangle path
// (the default); tests turn it off to draw them as triangles.
void AllowRectangles(bool allow);

} // namespace platform::d3d
