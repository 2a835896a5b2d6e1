/*
 * Clips a triangle with the Sutherland-Hodgman method: the polygon, held as vertex indices, passes
 * through six boundaries in turn, and each pass feeds the next. Outcodes computed beforehand
 * settle the cheap cases, wholly outside one boundary or wholly inside. Crossing points are
 * interpolated and appended to the caller's vertex array, and the result leaves as a fan in the
 * caller's index array.
 */
#include "core/clip_screen_triangle.h"

#include <cmath>

namespace {

constexpr int kScratchSize = 32;

// One boundary: which coordinate, where, and which side is inside.
struct Boundary {
    int axis;  // 0 x, 1 y, 2 z
    float value;
    bool insideBelow;  // inside when coordinate <= value; else when > value
};

float Coordinate(const CTLVertex& v, int axis) { return axis == 0 ? v.sx : axis == 1 ? v.sy : v.sz; }

bool Inside(const CTLVertex& v, const Boundary& b) {
    float c = Coordinate(v, b.axis);
    return b.insideBelow ? c <= b.value : c > b.value;
}

} // namespace

uint32_t LerpColour(uint32_t from, uint32_t to, float t) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        int a = static_cast<int>((from >> shift) & 0xFF);
        int b = static_cast<int>((to >> shift) & 0xFF);
        // The signed difference lets a channel fall as well as rise. In the default rounding mode
        // halves go to even: from 10 to 20 at t 0.25 is 10 + 2 = 12.
        long value = a + std::lrint(t * static_cast<float>(b - a));
        out |= (static_cast<uint32_t>(value) & 0xFF) << shift;
    }
    return out;
}

CTLVertex LerpTLVertex(const CTLVertex& a, const CTLVertex& b, float t) {
    CTLVertex r;
    r.sx = a.sx + t * (b.sx - a.sx);
    r.sy = a.sy + t * (b.sy - a.sy);
    r.sz = a.sz + t * (b.sz - a.sz);
    r.rhw = a.rhw + t * (b.rhw - a.rhw);
    r.tu = a.tu + t * (b.tu - a.tu);
    r.tv = a.tv + t * (b.tv - a.tv);
    r.diffuse = LerpColour(a.diffuse, b.diffuse, t);
    r.specular = LerpColour(a.specular, b.specular, t);
    return r;
}

uint32_t ComputeOutcode(const CTLVertex& v, float right, float bottom) {
    uint32_t code = 0;
    if (v.sx > right) code |= kOutRight;
    // The negated tests make 0 itself, and a NaN, count as outside; the edges must agree with
    // Inside.
    if (!(v.sx > 0.0f)) code |= kOutLeft;
    if (!(v.sy > 0.0f)) code |= kOutTop;
    if (v.sy > bottom) code |= kOutBottom;
    if (v.sz > 1.0f) code |= kOutFar;
    if (!(v.sz > 0.0f)) code |= kOutNear;
    return code;
}

int ClipScreenTriangle(CTLVertex* vertices, const uint32_t* outcodes, uint16_t* indices, int32_t& indexCount,
                       int32_t& vertexCount, int32_t vertexCapacity, float right, float bottom) {
    uint32_t c0 = outcodes[indices[0]];
    uint32_t c1 = outcodes[indices[1]];
    uint32_t c2 = outcodes[indices[2]];
    // A shared bit means all three corners lie beyond the same boundary, so nothing can be
    // visible.
    if ((c0 & c1 & c2 & 0x3F) != 0) {
        indexCount = 0;
        return -1;
    }
    if ((c0 | c1 | c2) == 0) return 0;

    const Boundary boundaries[] = {
        {0, right, true}, {0, 0.0f, false}, {1, 0.0f, false}, {1, bottom, true}, {2, 1.0f, true}, {2, 0.0f, false},
    };
    int polygon[kScratchSize];
    int clipped[kScratchSize];
    int count = 3;
    for (int i = 0; i < 3; ++i) polygon[i] = indices[i];
    int32_t vertexTotal = vertexCount;

    for (const Boundary& boundary : boundaries) {
        int out = 0;
        for (int i = 0; i < count; ++i) {
            const CTLVertex& here = vertices[polygon[i]];
            int nextIndex = polygon[(i + 1) % count];
            const CTLVertex& next = vertices[nextIndex];
            bool hereInside = Inside(here, boundary);
            // Room for this vertex and a crossing point.
            if (out + 2 > kScratchSize) {
                indexCount = 0;
                return -1;
            }
            if (hereInside) clipped[out++] = polygon[i];
            if (hereInside == Inside(next, boundary)) continue;
            float from = Coordinate(here, boundary.axis);
            float to = Coordinate(next, boundary.axis);
            // The two ends lie on different sides, so the divisor is not zero for ordinary
            // numbers. From x 90 to x 130 with right at 100, t is 10 / 40 = 0.25.
            float t = (boundary.value - from) / (to - from);
            if (t > 1.0f || t < 0.0f) {
                clipped[out++] = nextIndex;
                continue;
            }
            // Indices are 16 bits wide, so 65535 is the last usable slot. Rejecting here leaves
            // vertexCount unchanged.
            if (vertexTotal >= vertexCapacity || vertexTotal > 0xFFFF) {
                indexCount = 0;
                return -1;
            }
            vertices[vertexTotal] = LerpTLVertex(here, next, t);
            clipped[out++] = vertexTotal++;
        }
        count = out;
        for (int i = 0; i < count; ++i) polygon[i] = clipped[i];
        if (count < 3) break;
    }
    vertexCount = vertexTotal;
    // Each of the six boundaries can add one corner to the three: 9 corners, 7 triangles, 21
    // indices.
    if (count < 3 || 3 * (count - 2) > kMaxClippedIndices) {
        indexCount = 0;
        return -1;
    }
    int32_t n = 0;
    // Five corners give the triangles (0,1,2), (0,2,3) and (0,3,4).
    for (int k = 2; k < count; ++k) {
        indices[n++] = static_cast<uint16_t>(polygon[0]);
        indices[n++] = static_cast<uint16_t>(polygon[k - 1]);
        indices[n++] = static_cast<uint16_t>(polygon[k]);
    }
    indexCount = n;
    return 1;
}
