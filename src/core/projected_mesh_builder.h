#pragma once
// Builds the mesh of a projected texture (shadows and decals laid onto terrain
// and objects): the parts of world triangles inside a projector's unit square
// and in front of its clip plane, with texture coordinates and 16-bit indices.
//
// Positions are kept four vertices to a block (x0..x3, y0..y3, z0..z3, 4
// unused) so the renderer can transform them four at a time.
#include <cstdint>

#include "core/aligned_array.h"
#include "core/vector.h"

struct CVertexBlock4 {
    float x[4];
    float y[4];
    float z[4];
    float unused[4];
};

struct CTexCoord {
    float u;
    float v;
};

class CProjectedMeshBuilder {
public:
    // A projector given as a 3 x 4 matrix of rows of four floats: columns 0, 2
    // and 3 are the points A (V axis end), B (U axis end) and the origin T.
    using ProjectorMatrix = float[3][4];

    // Empties the stores and sets the projection up; the builder fills the
    // stores until Finish.
    void Begin(CAlignedArray<CVertexBlock4>* positions, CAlignedArray<CTexCoord>* texCoords,
               CAlignedArray<uint16_t>* indices, const ProjectorMatrix& projector, const CVector& direction,
               const CVector& reference, float radius);
    // Makes room for triangleCount more triangles.
    void Reserve(int32_t triangleCount);
    // Clips the triangle to the square and the plane and appends what is left
    // (no vertex sharing). Triangles past the 16-bit index range are dropped.
    void AddTriangle(const CVector& p0, const CVector& p1, const CVector& p2);
    // Whether a sphere may reach the unit square.
    bool SphereTouches(const CVector& centre, float radius) const;
    // Trims the stores to their counts, pads the last position block with
    // vertex 0 and lets the stores go.
    void Finish();

    // The unit projection direction.
    const CVector& GetDirection() const { return m_direction; }
    int32_t GetVertexCount() const { return m_vertexCount; }
    int32_t GetIndexCount() const { return m_indexCount; }
    // (u, v) of a point.
    CTexCoord Project(const CVector& p) const;
    // Signed distance to the clip plane (kept when >= 0).
    float PlaneDistance(const CVector& p) const { return m_direction.Dot(p) + m_planeOffset; }

private:
    struct ClipVertex {
        float c[5];  // x, y, z, u, v
    };
    void Emit(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c);
    void GrowTo(int32_t vertices, int32_t indices);

    CAlignedArray<CVertexBlock4>* m_positions = nullptr;
    CAlignedArray<CTexCoord>* m_texCoords = nullptr;
    CAlignedArray<uint16_t>* m_indices = nullptr;
    CVector m_axisU;
    CVector m_axisV;
    CVector m_direction;  // unit
    CVector m_origin;
    CVector m_directionOverZ;
    CVector m_reference;
    float m_u0 = 0.0f;
    float m_v0 = 0.0f;
    float m_planeOffset = 0.0f;
    float m_reachU = 0.0f;
    float m_reachV = 0.0f;
    int32_t m_vertexCount = 0;
    int32_t m_indexCount = 0;
};

// Trims positions to the blocks of vertexCount vertices and fills the unused
// lanes of the last block with vertex 0, so four-at-a-time transforms stay valid.
void PadVertexBlocks(CAlignedArray<CVertexBlock4>& positions, int32_t vertexCount);

// The one builder of the process (main thread only).
CProjectedMeshBuilder& GetProjectedMeshBuilder();
