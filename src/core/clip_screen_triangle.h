#pragma once
// Clipping of screen-space triangles of transformed vertices against the
// viewport box, giving a triangle fan.
#include <cstdint>

// The transformed, lit vertex of the renderer (32 bytes): screen position,
// depth, reciprocal w, diffuse and specular colours (bytes blue, green, red,
// alpha from the lowest) and texture coordinates.
struct CTLVertex {
    float sx = 0.0f;
    float sy = 0.0f;
    float sz = 0.0f;
    float rhw = 0.0f;
    uint32_t diffuse = 0;
    uint32_t specular = 0;
    float tu = 0.0f;
    float tv = 0.0f;
};

// Outcode bits, one per violated boundary of the box 0 < x <= right,
// 0 < y <= bottom, 0 < z <= 1.
constexpr uint32_t kOutRight = 0x01;
constexpr uint32_t kOutLeft = 0x02;
constexpr uint32_t kOutTop = 0x04;
constexpr uint32_t kOutBottom = 0x08;
constexpr uint32_t kOutFar = 0x10;
constexpr uint32_t kOutNear = 0x20;

uint32_t ComputeOutcode(const CTLVertex& v, float right, float bottom);

// The vertex at t on the way from a to b: every field linear in t, colours
// channel by channel, rounded.
uint32_t LerpColour(uint32_t from, uint32_t to, float t);
CTLVertex LerpTLVertex(const CTLVertex& a, const CTLVertex& b, float t);

// The most indices a clipped triangle yields: a 9-gon fan.
constexpr int32_t kMaxClippedIndices = 21;

// Clips the triangle indices[0..2] of vertices. Returns -1 when it is rejected
// (indexCount 0), 0 when it needs no clipping (unchanged), 1 when it was
// clipped: indices then hold a fan of 3 x (n - 2) entries (indices must have
// room for kMaxClippedIndices) and the new vertices are appended to vertices,
// raising vertexCount. A clip that would pass vertexCapacity, or leaves fewer
// than three corners, rejects the triangle.
int ClipScreenTriangle(CTLVertex* vertices, const uint32_t* outcodes, uint16_t* indices, int32_t& indexCount,
                       int32_t& vertexCount, int32_t vertexCapacity, float right, float bottom);
