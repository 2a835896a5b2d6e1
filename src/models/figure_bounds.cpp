// Per-figure computations outside the draw call: taking the animation's
// vertex offsets, widening an object's box by a figure, and the software
// path that projects a figure and rasterises its triangles for shadows.
#include <algorithm>
#include <cmath>

#include "models/figure.h"

namespace {

// A texture coordinate times 255, rounded once per mesh, so records that share a coordinate share
// its conversion.
struct STexel {
    int32_t u;
    int32_t v;
};

// Scratch arrays shared by every figure (main thread only): they grow to the
// largest figure seen and are never shrunk, so the kernels do not allocate
// from frame to frame.
CAlignedArray<SVertexBlock>& ScratchBlocks() {
    static CAlignedArray<SVertexBlock> blocks;
    return blocks;
}

CAlignedArray<STexel>& ScratchTexels() {
    static CAlignedArray<STexel> texels;
    return texels;
}

// A count of zero or less leaves the array as the last mesh left it, so callers go by their own
// counts and not by the array's size.
template <class T>
void GrowTo(CAlignedArray<T>& array, int32_t count) {
    if (count > 0) array.SetSize(count);
}

// Two separate tests, so one value can set both ends when the caller starts from an inverted box.
// A NaN fails both and changes nothing.
void Widen(float value, float& maximum, float& minimum) {
    if (value > maximum) maximum = value;
    if (value < minimum) minimum = value;
}

} // namespace

int32_t ToTexel(float value) {
    const float scaled = value * 255.0f;
    // Both tests are negated so that NaN, which fails every comparison, is caught here and answers
    // 0. The limit 2147483520 is the largest float below 2^31, so whatever reaches lround fits the
    // result. For example 0.5 gives 127.5 and rounds away from zero to 128.
    if (!(scaled > -2147483520.0f)) return scaled != scaled ? 0 : INT32_MIN;
    if (!(scaled < 2147483520.0f)) return INT32_MAX;
    return static_cast<int32_t>(std::lround(scaled));
}

const SVertexBlock* DisplaceBlocks(CAlignedArray<SVertexBlock>& scratch, const SVertexBlock* blocks,
                                   int32_t blockCount, const CVector* offsets, int32_t offsetCount) {
    GrowTo(scratch, blockCount);
    // Whole blocks are copied first, so the source stays untouched and positions without an offset
    // keep their place.
    for (int32_t b = 0; b < blockCount; ++b) scratch[b] = blocks[b];
    // Surplus offsets are ignored: 3 blocks hold 12 positions, so 20 offsets move 12 and 5 offsets
    // move the first 5.
    const int32_t moved = std::min(offsetCount, 4 * blockCount);
    for (int32_t i = 0; i < moved; ++i) {
        // Position 6 lies in block 1, lane 2.
        SVertexBlock& to = scratch[i / 4];
        const int lane = i % 4;
        to.x[lane] += offsets[i].x;
        to.y[lane] += offsets[i].y;
        to.z[lane] += offsets[i].z;
    }
    return scratch.GetData();
}

// The offsets are copied, so the caller's array need not outlive the call. A count of 0 turns
// displacement off, because projection and drawing test the array's size.
void CFigure::SetVertexOffsets(const CVector* offsets, int32_t count) {
    m_vertexOffsets.SetSize(count);
    if (offsets && count > 0) std::copy(offsets, offsets + count, m_vertexOffsets.begin());
}

void CFigure::ExtendBox(float& maxX, float& maxY, float& maxZ, float& minX, float& minY, float& minZ) const {
    // The limit is a distance of 10000 units; a figure exactly on it still counts.
    if (LocalPosition().LengthSquared() > kExtendReachSquared) return;
    // The matrix below is a pure rotation only for a quaternion of unit length; nothing here
    // normalises it.
    const CQuaternion& q = WorldOrientation();
    const float w = q.w, x = q.x, y = q.y, z = q.z;
    // Rows of the placement, applied to row vectors.
    const float m[3][3] = {
        {1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)},
        {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w)},
        {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)},
    };
    const CVector& p = WorldPosition();
    const CBoundingVolume& b = m_bounds;
    // Bits 0, 1 and 2 choose the maximum or minimum of x, y and z: corner 5 (binary 101) takes
    // maximum x, minimum y, maximum z. All eight are needed, since after a rotation any of them
    // may be the outermost.
    for (int corner = 0; corner < 8; ++corner) {
        const CVector c = b.centre + CVector(corner & 1 ? b.boxMax.x : b.boxMin.x, corner & 2 ? b.boxMax.y : b.boxMin.y,
                                             corner & 4 ? b.boxMax.z : b.boxMin.z);
        Widen(c.x * m[0][0] + c.y * m[1][0] + c.z * m[2][0] + p.x, maxX, minX);
        Widen(c.x * m[0][1] + c.y * m[1][1] + c.z * m[2][1] + p.y, maxY, minY);
        Widen(c.x * m[0][2] + c.y * m[1][2] + c.z * m[2][2] + p.z, maxZ, minZ);
    }
}

int32_t CFigure::ProjectVertices(const CTransformLibrary& holder, const CMatrix& matrix, SProjectedPoint* out,
                                 const SProjectionParams* params) const {
    const int32_t blockCount = m_vertexBlocks.count;
    const SVertexBlock* source = m_vertexBlocks.data;
    // The stored positions are never changed; the displaced copy in the scratch lasts until the
    // next displaced projection.
    if (m_vertexOffsets.GetSize() > 0 && blockCount > 0)
        source = DisplaceBlocks(ScratchBlocks(), source, blockCount, m_vertexOffsets.GetData(), m_vertexOffsets.GetSize());
    ITLPipeline* pipeline = holder.GetPipeline();
    if (pipeline && blockCount > 0) pipeline->ProjectBlocks(matrix, source, out, blockCount, params);
    // The count includes every lane of the last block and is answered even without a pipeline,
    // when the output is not written.
    return 4 * blockCount;
}

// The triangle loop runs while the third index of triangle k exists: with 8 indices, triangle 2
// would need index 8, so two are drawn and two indices are left over. The 64-bit product keeps
// that test from overflowing.
void RasterizeMesh(IGraphicsProcessor* processor, bool plainOnly, const SProjectedPoint* points,
                   SMeshView<const STexCoord> texCoords, SMeshView<const SVertexRecord> records,
                   SMeshView<const uint16_t> indices, int32_t positions, SFigureTriangle& triangle) {
    CAlignedArray<STexel>& texels = ScratchTexels();
    GrowTo(texels, texCoords.count);
    for (int32_t i = 0; i < texCoords.count; ++i)
        texels[i] = {ToTexel(texCoords.data[i].u), ToTexel(texCoords.data[i].v)};
    // Whole triangles only; a corner that names something the mesh lacks
    // (a figure whose views were copied from another) drops its triangle.
    for (int32_t k = 0; points && 3 * int64_t{k} + 2 < indices.count; ++k) {
        bool whole = true;
        for (int corner = 0; corner < 3 && whole; ++corner) {
            const uint16_t index = indices.data[3 * k + corner];
            if (index >= records.count) {
                whole = false;
                break;
            }
            // The record's normal goes unchecked because nothing here reads it.
            const SVertexRecord& r = records.data[index];
            if (r.position >= positions || r.texCoord >= texCoords.count) {
                whole = false;
                break;
            }
            // Corners are written as they pass, so a triangle dropped at its third corner has
            // already replaced the first two in the record.
            SRasterVertex& v = triangle.raster.corners[corner];
            v.x = points[r.position].x;
            v.y = points[r.position].y;
            v.u = texels[r.texCoord].u;
            v.v = texels[r.texCoord].v;
        }
        // Without a processor the loop still runs and fills in the corners, but nothing is drawn.
        if (!whole || !processor) continue;
        if (triangle.mode != 0 && !plainOnly) processor->FillTexturedTriangle(triangle.raster);
        else processor->FillTriangle(triangle.raster);
    }
}

int32_t CFigure::RasterizeTriangles(IGraphicsProcessor& processor, const SProjectedPoint* points,
                                    SFigureTriangle& triangle) const {
    // Also the number of points the caller must supply, as record positions are checked against it
    // and not against the points array.
    const int32_t positions = 4 * m_vertexBlocks.count;
    RasterizeMesh(&processor, false, points, m_texCoords, m_vertexRecords, m_indices, positions, triangle);
    return positions;
}
