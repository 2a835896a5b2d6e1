/*
 * Stores polyline points in blocks of four, projects them and draws the visible runs, and also
 * holds the face plane and triangle stream helpers. Draw sends whole blocks through the pipeline
 * in two steps, the clipping transform and then the completion, with the results passing through
 * arrays that the polylines share. Those arrays are overwritten by each drawing, so two polylines
 * cannot be drawn at the same time.
 */
#include "gfx/polyline.h"

#include <cstring>

#include "core/stream.h"
#include "gfx/d3d_device.h"
#include "gfx/transform_library.h"

namespace {

// Shared by every polyline; they only grow.
CAlignedArray<SVector4> g_projected;
CAlignedArray<uint8_t> g_clipCodes;
CAlignedArray<CTLVertex> g_finished;

void SetLane(SVertexBlock& block, int32_t lane, const CVector& p) {
    block.x[lane] = p.x;
    block.y[lane] = p.y;
    block.z[lane] = p.z;
    block.w[lane] = 1.0f;
}

} // namespace

int32_t CPolyline::AddPoint(const CVector& point) {
    // The blocks are full when the count reaches four times their number; the fifth point, for
    // example, adds the second block.
    if (m_pointCount == m_blocks.GetSize() * 4) m_blocks.SetSize(m_blocks.GetSize() + 1);
    SVertexBlock& block = m_blocks[m_pointCount / 4];
    // Fills the lanes after the new point too, because Draw projects whole blocks. Five added
    // points are sent as eight, and the last three repeat the fifth, so they add no visible
    // length.
    for (int32_t lane = m_pointCount % 4; lane < 4; ++lane) SetLane(block, lane, point);
    return ++m_pointCount;
}

void CPolyline::SetPoint(int32_t index, const CVector& point) {
    if (index < 0 || index >= m_pointCount) return;
    SetLane(m_blocks[index / 4], index % 4, point);
}

CVector CPolyline::GetPoint(int32_t index) const {
    if (index < 0 || index >= m_pointCount) return CVector();
    return BlockPoint(m_blocks.GetData(), index);
}

int CPolyline::Draw(CTransformLibrary& library, CD3DDevice& device) {
    const int32_t blocks = m_blocks.GetSize();
    if (blocks <= 0) return 1;
    const int32_t count = blocks * 4;
    g_projected.SetSize(count);
    g_clipCodes.SetSize(count);
    g_finished.SetSize(count);
    ITLPipeline* pipeline = library.GetPipeline();
    const int result = pipeline->TransformClip(library.GetTop(kClipStack), m_blocks.GetData(), g_projected.GetData(),
                                               g_clipCodes.GetData(), blocks);
    // With this result nothing is drawn, and the call still counts as done.
    if (result == 2) return 1;

    // The clipping transform leaves the points before the perspective divide.
    CTLVertex* finished = g_finished.GetData();
    for (int32_t i = 0; i < count; ++i) {
        const SVector4& p = g_projected[i];
        // CompleteClipped works in place on CTLVertex records, so the points are repacked for it;
        // colours and texture coordinates stay 0, as the strip takes its colour from m_colour.
        finished[i] = CTLVertex{p.x, p.y, p.z, p.w, 0, 0, 0.0f, 0.0f};
    }
    pipeline->CompleteClipped(finished, count);
    SVector4* points = g_projected.GetData();
    for (int32_t i = 0; i < count; ++i) points[i] = {finished[i].sx, finished[i].sy, finished[i].sz, finished[i].rhw};

    // Points behind the camera have no place on the screen: the strip is
    // drawn in the runs between them.
    const uint8_t* codes = g_clipCodes.GetData();
    int32_t start = 0;
    while (start < count) {
        while (start < count && (codes[start] & kClipNear)) ++start;
        int32_t end = start;
        while (end < count && !(codes[end] & kClipNear)) ++end;
        // A run of one point makes no line. If point 3 of 8 is behind the camera, the runs are 0
        // to 2 and 4 to 7, and both segments touching point 3 are left out.
        if (end - start >= 2) device.DrawLineStrip(points + start, end - start, m_colour);
        start = end;
    }
    return 1;
}

CVector BlockPoint(const SVertexBlock* blocks, int32_t index) {
    const SVertexBlock& block = blocks[index / 4];
    const int32_t lane = index % 4;
    return {block.x[lane], block.y[lane], block.z[lane]};
}

void ComputeFacePlane(const CVector& a, const CVector& b, const CVector& c, CVector& normal, float& plane) {
    CVector e1 = c - b;
    CVector e2 = a - b;
    // The limit is on the squared length, so edges up to about 1e-5 long stay unscaled instead of
    // being divided by almost nothing.
    if (e1.LengthSquared() > 1e-10f) e1 = e1.Normalized();
    if (e2.LengthSquared() > 1e-10f) e2 = e2.Normalized();
    // The corner order sets the side: A (1,0,0), B (0,0,0), C (0,1,0) give (0,0,-1), and swapping
    // A and C turns it round.
    normal = e1.Cross(e2).Normalized();
    plane = normal.Dot(b);
}

void WriteTrianglePoints(const CVector points[3], CStream& stream) {
    for (int i = 0; i < 3; ++i) {
        uint8_t bytes[12];
        const float values[3] = {points[i].x, points[i].y, points[i].z};
        for (int k = 0; k < 3; ++k) {
            uint32_t bits;
            std::memcpy(&bits, &values[k], 4);
            // Written byte by byte through the bit pattern, so the stream is little-endian on any
            // host.
            for (int b = 0; b < 4; ++b) bytes[4 * k + b] = static_cast<uint8_t>(bits >> (8 * b));
        }
        stream.Write(bytes, 12);
    }
}

bool ReadTrianglePoints(CVector points[3], CStream& stream) {
    bool complete = true;
    for (int i = 0; i < 3; ++i) {
        uint8_t bytes[12] = {};
        // A short read does not end the loop: the zeroed buffer supplies the missing values, and
        // all three points are still set.
        if (stream.Read(bytes, 12) != 12) complete = false;
        float values[3];
        for (int k = 0; k < 3; ++k) {
            uint32_t bits = 0;
            for (int b = 0; b < 4; ++b) bits |= static_cast<uint32_t>(bytes[4 * k + b]) << (8 * b);
            std::memcpy(&values[k], &bits, 4);
        }
        points[i].Set(values[0], values[1], values[2]);
    }
    return complete;
}
