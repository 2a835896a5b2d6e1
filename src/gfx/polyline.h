#pragma once
// Coloured line strips for debug and marker geometry (paths, outlines,
// boxes): a polyline keeps world points four to a block so that the transform
// pipeline projects whole blocks, and draws them as one untextured,
// flat-shaded strip. Also the face plane of three corners and the exchange of
// triangle corners with a stream, for the model importer.
#include <cstdint>

#include "core/aligned_array.h"
#include "core/vector.h"
#include "gfx/tl_pipeline.h"

class CStream;
class CTransformLibrary;
class CD3DDevice;

class CPolyline {
public:
    CPolyline() = default;
    CPolyline(const CPolyline&) = delete;
    CPolyline& operator=(const CPolyline&) = delete;

    // Appends a point; a partly filled block repeats its last point in the
    // lanes after it. Answers the new point count.
    int32_t AddPoint(const CVector& point);
    // Writes (w = 1) or reads one point; indices outside the points are ignored
    // (and read as the zero vector).
    void SetPoint(int32_t index, const CVector& point);
    CVector GetPoint(int32_t index) const;

    // Projects the points through the clip stack and draws what lies before
    // the camera as line strips in the polyline's colour. Answers 1.
    int Draw(CTransformLibrary& library, CD3DDevice& device);

    int32_t GetPointCount() const { return m_pointCount; }
    int32_t GetBlockCount() const { return m_blocks.GetSize(); }
    const SVertexBlock* GetBlocks() const { return m_blocks.GetData(); }
    void SetGrowStep(int32_t step) { m_blocks.SetGrowBy(step); }
    uint32_t GetColour() const { return m_colour; }
    void SetColour(uint32_t colour) { m_colour = colour; }

private:
    CAlignedArray<SVertexBlock> m_blocks;
    int32_t m_pointCount = 0;
    uint32_t m_colour = 0xFFFFFF;
};

// The unit normal of the face A, B, C (the edges C - B and A - B, each made
// unit length unless nearly zero, crossed; zero for a degenerate face) and
// the plane value n . B.
void ComputeFacePlane(const CVector& a, const CVector& b, const CVector& c, CVector& normal, float& plane);
// The same for corners read from four-wide point blocks (point k in block k / 4, lane k % 4).
CVector BlockPoint(const SVertexBlock* blocks, int32_t index);

// Face records with corner indices a, b, c and fields normal and plane.
template <class Face>
void ComputeFacePlane(Face& face, const CVector* positions) {
    ComputeFacePlane(positions[face.a], positions[face.b], positions[face.c], face.normal, face.plane);
}
template <class Face>
void ComputeFacePlaneBlocks(Face& face, const SVertexBlock* blocks) {
    ComputeFacePlane(BlockPoint(blocks, face.a), BlockPoint(blocks, face.b), BlockPoint(blocks, face.c),
                     face.normal, face.plane);
}

// Three consecutive 12-byte points (x, y, z little-endian floats), one point
// per write or read. Reading answers false when the stream ran short (the
// missing values read as 0).
void WriteTrianglePoints(const CVector points[3], CStream& stream);
bool ReadTrianglePoints(CVector points[3], CStream& stream);
