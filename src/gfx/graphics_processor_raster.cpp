// The triangle fill and the smoothing passes of shadow images.
//
// A triangle is walked row by row: for each row the span of texel centres
// inside all three edges is found by dividing the edge equations, so no
// texel outside the triangle is tested. Edge equations run on 64-bit
// integers; corners further than 2^28 texels from the origin make the
// triangle be skipped, which keeps every product exact.
#include <algorithm>
#include <cmath>
#include <vector>

#include "gfx/graphics_processor.h"

namespace {

constexpr int64_t kMaxCoordinate = int64_t{1} << 28;

// floor(n / d) for d > 0.
inline int64_t FloorDiv(int64_t n, int64_t d) { return n >= 0 ? n / d : -((-n + d - 1) / d); }
// ceil(n / d) for d > 0.
inline int64_t CeilDiv(int64_t n, int64_t d) { return -FloorDiv(-n, d); }

// E(x, y) = a·x + b·y + c, positive inside; a texel on the edge (E = 0)
// belongs to the triangle when the edge is a top or a left edge (threshold 0),
// else it needs E >= 1.
struct SEdge {
    int64_t a, b, c, threshold;
};

SEdge MakeEdge(const SRasterVertex& p, const SRasterVertex& q) {
    const int64_t dx = int64_t{q.x} - p.x, dy = int64_t{q.y} - p.y;
    const bool topLeft = dy < 0 || (dy == 0 && dx > 0);
    return {-dy, dx, dy * p.x - dx * p.y, topLeft ? 0 : 1};
}

// Narrows [left, right] to the x where the edge holds on row y.
inline void ClipSpan(const SEdge& e, int64_t y, int64_t& left, int64_t& right) {
    const int64_t k = e.b * y + e.c;
    if (e.a > 0) {
        left = std::max(left, CeilDiv(e.threshold - k, e.a));
    } else if (e.a < 0) {
        right = std::min(right, FloorDiv(k - e.threshold, -e.a));
    } else if (k < e.threshold) {
        right = left - 1;
    }
}

struct SSetup {
    SRasterVertex v[3];
    SEdge edges[3];
    int64_t area;  // twice the area, > 0
    int64_t top, bottom;
};

// Orders the corners so that the area is positive and clips the rows to the
// target; false when nothing is to be drawn.
bool Setup(const SRasterTriangle& t, SSetup& s) {
    if (!t.target || t.targetWidth <= 0 || t.targetHeight <= 0 || t.targetWidth > IGraphicsProcessor::kMaxPictureSide ||
        t.targetHeight > IGraphicsProcessor::kMaxPictureSide || t.targetPitch < 2 * int64_t{t.targetWidth})
        return false;
    for (const SRasterVertex& c : t.corners) {
        if (std::abs(int64_t{c.x}) > kMaxCoordinate || std::abs(int64_t{c.y}) > kMaxCoordinate) return false;
    }
    s.v[0] = t.corners[0];
    s.v[1] = t.corners[1];
    s.v[2] = t.corners[2];
    s.area = (int64_t{s.v[1].x} - s.v[0].x) * (int64_t{s.v[2].y} - s.v[0].y) -
             (int64_t{s.v[2].x} - s.v[0].x) * (int64_t{s.v[1].y} - s.v[0].y);
    if (s.area == 0) return false;
    if (s.area < 0) {
        std::swap(s.v[1], s.v[2]);
        s.area = -s.area;
    }
    s.edges[0] = MakeEdge(s.v[1], s.v[2]);  // opposite corner 0: its weight
    s.edges[1] = MakeEdge(s.v[2], s.v[0]);
    s.edges[2] = MakeEdge(s.v[0], s.v[1]);
    s.top = std::max<int64_t>(0, std::min({s.v[0].y, s.v[1].y, s.v[2].y}));
    s.bottom = std::min<int64_t>(t.targetHeight - 1, std::max({s.v[0].y, s.v[1].y, s.v[2].y}));
    return s.top <= s.bottom;
}

// Calls span(y, left, right) for every row with covered texels.
template <class Span>
void WalkSpans(const SSetup& s, int32_t width, Span span) {
    const int64_t minX = std::max<int64_t>(0, std::min({s.v[0].x, s.v[1].x, s.v[2].x}));
    const int64_t maxX = std::min<int64_t>(width - 1, std::max({s.v[0].x, s.v[1].x, s.v[2].x}));
    for (int64_t y = s.top; y <= s.bottom; ++y) {
        int64_t left = minX, right = maxX;
        for (const SEdge& e : s.edges) ClipSpan(e, y, left, right);
        if (left <= right) span(static_cast<int32_t>(y), static_cast<int32_t>(left), static_cast<int32_t>(right));
    }
}

inline uint16_t* TargetRow(const SRasterTriangle& t, int32_t y) {
    return reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(t.target) + static_cast<ptrdiff_t>(y) * t.targetPitch);
}

// A texel coordinate wrapped into 0 .. size − 1.
inline int32_t Wrap(int64_t texel, int32_t size, bool powerOfTwo) {
    if (powerOfTwo) return static_cast<int32_t>(texel & (size - 1));
    const int64_t m = texel % size;
    return static_cast<int32_t>(m < 0 ? m + size : m);
}

// 16.16 fixed point of a texel coordinate; absurd values (from slivers with
// long edges) are clamped so that stepping across a whole row stays exact.
inline int64_t ToFixed(double texels) {
    constexpr double kLimit = 17592186044416.0;  // 2^44
    return static_cast<int64_t>(std::floor(std::clamp(texels * 65536.0, -kLimit, kLimit)));
}

// 32-bit words of spread 4-4-4-4 channels: one channel per byte.
inline uint32_t Spread(uint16_t p) { return (p & 0x0F0Fu) | ((p & 0xF0F0u) << 12); }
inline uint16_t Gather(uint32_t s) { return static_cast<uint16_t>((s & 0x0F0Fu) | ((s >> 12) & 0xF0F0u)); }
inline uint16_t Smooth(uint32_t before, uint32_t centre, uint32_t after) {
    return Gather(((before + 2 * centre + after) >> 2) & 0x0F0F0F0Fu);
}

bool SmoothArgumentsOk(const uint16_t* texels, int32_t width, int32_t height) {
    return texels && width > 0 && height > 0 && width <= IGraphicsProcessor::kMaxPictureSide &&
           height <= IGraphicsProcessor::kMaxPictureSide;
}

} // namespace

void CGraphicsProcessor::FillTriangle(const SRasterTriangle& triangle) {
    SSetup s;
    if (!Setup(triangle, s)) return;
    const uint16_t fill = triangle.fill;
    WalkSpans(s, triangle.targetWidth, [&](int32_t y, int32_t left, int32_t right) {
        std::fill(TargetRow(triangle, y) + left, TargetRow(triangle, y) + right + 1, fill);
    });
}

void CGraphicsProcessor::FillTexturedTriangle(const SRasterTriangle& triangle) {
    const SRasterTriangle& t = triangle;
    if (!t.texture || t.textureWidth <= 0 || t.textureHeight <= 0 || t.textureWidth > kMaxPictureSide ||
        t.textureHeight > kMaxPictureSide) {
        FillTriangle(t);
        return;
    }
    SSetup s;
    if (!Setup(t, s)) return;
    // The texture coordinate in texels is a plane over the target: each
    // corner's weight is its opposite edge's value divided by the area.
    const double toTexelU = t.textureWidth / 256.0, toTexelV = t.textureHeight / 256.0;
    double dudx = 0, dudy = 0, uc = 0, dvdx = 0, dvdy = 0, vc = 0;
    for (int i = 0; i < 3; ++i) {
        const SEdge& e = s.edges[i];
        const double w = 1.0 / static_cast<double>(s.area);
        const double u = s.v[i].u * toTexelU * w, v = s.v[i].v * toTexelV * w;
        dudx += static_cast<double>(e.a) * u, dudy += static_cast<double>(e.b) * u, uc += static_cast<double>(e.c) * u;
        dvdx += static_cast<double>(e.a) * v, dvdy += static_cast<double>(e.b) * v, vc += static_cast<double>(e.c) * v;
    }
    const bool uPow2 = (t.textureWidth & (t.textureWidth - 1)) == 0;
    const bool vPow2 = (t.textureHeight & (t.textureHeight - 1)) == 0;
    const uint16_t fill = t.fill;
    WalkSpans(s, t.targetWidth, [&](int32_t y, int32_t left, int32_t right) {
        uint16_t* row = TargetRow(t, y);
        // 16.16 fixed point along the span.
        const double u0 = dudx * left + dudy * y + uc, v0 = dvdx * left + dvdy * y + vc;
        int64_t u = ToFixed(u0), v = ToFixed(v0);
        const int64_t du = ToFixed(dudx), dv = ToFixed(dvdx);
        for (int32_t x = left; x <= right; ++x, u += du, v += dv) {
            const int32_t tx = Wrap(u >> 16, t.textureWidth, uPow2), ty = Wrap(v >> 16, t.textureHeight, vPow2);
            if (t.texture[static_cast<size_t>(ty) * static_cast<size_t>(t.textureWidth) + static_cast<size_t>(tx)] & 0x8000)
                row[x] = fill;
        }
    });
}

void CGraphicsProcessor::SmoothRows(uint16_t* texels, int32_t width, int32_t height) {
    if (!SmoothArgumentsOk(texels, width, height)) return;
    for (int32_t y = 0; y < height; ++y) {
        uint16_t* row = texels + static_cast<size_t>(y) * static_cast<size_t>(width);
        uint32_t before = Spread(row[0]), centre = before;
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t after = x + 1 < width ? Spread(row[x + 1]) : centre;
            row[x] = Smooth(before, centre, after);
            before = centre;
            centre = after;
        }
    }
}

void CGraphicsProcessor::SmoothColumns(uint16_t* texels, int32_t width, int32_t height) {
    if (!SmoothArgumentsOk(texels, width, height)) return;
    const size_t w = static_cast<size_t>(width);
    // The row above as it was before this pass.
    std::vector<uint32_t> above(w), centre(w);
    for (size_t x = 0; x < w; ++x) above[x] = centre[x] = Spread(texels[x]);
    for (int32_t y = 0; y < height; ++y) {
        uint16_t* row = texels + static_cast<size_t>(y) * w;
        const uint16_t* next = y + 1 < height ? row + w : nullptr;
        for (size_t x = 0; x < w; ++x) {
            const uint32_t below = next ? Spread(next[x]) : centre[x];
            row[x] = Smooth(above[x], centre[x], below);
            above[x] = centre[x];
            centre[x] = below;
        }
    }
}
