/*
 * Lays a projector's texture onto world triangles by clipping each one to the projector's unit
 * square and to a plane across its direction. Begin borrows three arrays from the caller and turns
 * the projector into linear equations for u and v; AddTriangle clips, then hands the surviving
 * pieces to Emit, which appends them. While building, the arrays may be larger than the running
 * counts, so their sizes mean nothing until Finish trims them.
 */
#include "core/projected_mesh_builder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

constexpr int32_t kMaxVertices = 0x10000;  // 16-bit indices

// (B - T) without its component along n, over its squared length.
CVector ProjectorAxis(const CVector& edge, const CVector& n) {
    // Dividing by the squared length makes the far end of the edge land on exactly 1. With n = (0,
    // 0, 1) and edge = (4, 0, 3), flat is (4, 0, 0) and the result (0.25, 0, 0), whose dot product
    // with the edge is 1. An edge parallel to n has no flat part, hence the test before the
    // division.
    CVector flat = edge - n * edge.Dot(n);
    float lengthSquared = flat.LengthSquared();
    return lengthSquared > 0.0f ? flat * (1.0f / lengthSquared) : CVector();
}

} // namespace

void CProjectedMeshBuilder::Begin(CAlignedArray<CVertexBlock4>* positions, CAlignedArray<CTexCoord>* texCoords,
                                  CAlignedArray<uint16_t>* indices, const ProjectorMatrix& projector,
                                  const CVector& direction, const CVector& reference, float radius) {
    m_positions = positions;
    m_texCoords = texCoords;
    m_indices = indices;
    m_positions->SetSize(0);
    m_texCoords->SetSize(0);
    m_indices->SetSize(0);
    m_vertexCount = 0;
    m_indexCount = 0;

    CVector a(projector[0][0], projector[1][0], projector[2][0]);
    CVector b(projector[0][2], projector[1][2], projector[2][2]);
    CVector t(projector[0][3], projector[1][3], projector[2][3]);
    m_direction = direction.Normalized();
    m_directionOverZ = direction.z != 0.0f ? direction * (1.0f / std::fabs(direction.z)) : direction;
    m_origin = t;
    m_reference = reference;
    m_axisU = ProjectorAxis(b - t, m_direction);
    m_axisV = ProjectorAxis(a - t, m_direction);
    // These offsets make T itself map to (0, 0).
    m_u0 = -m_axisU.Dot(t);
    m_v0 = -m_axisV.Dot(t);
    // The length of an axis is the most u or v can change per unit of distance; SphereTouches uses
    // it to turn a radius into texture units.
    m_reachU = m_axisU.Length();
    m_reachV = m_axisV.Length();
    // The plane lies 0.33 radii behind the reference point, and the side ahead of it is kept. With
    // a radius of 3 the reference point itself has distance +0.99.
    m_planeOffset = -m_direction.Dot(reference - m_direction * (0.33f * radius));
}

CTexCoord CProjectedMeshBuilder::Project(const CVector& p) const {
    return {m_axisU.Dot(p) + m_u0, m_axisV.Dot(p) + m_v0};
}

// Errs towards true: a sphere near a corner of the square can pass both axis tests without
// reaching it, and the clip plane is not considered. With a reach of 0.125 and a radius of 2 the
// square widens by 0.25 on each side, so a centre at u = -0.2 still passes.
bool CProjectedMeshBuilder::SphereTouches(const CVector& centre, float radius) const {
    CTexCoord c = Project(centre);
    return c.u - radius * m_reachU <= 1.0f && c.u + radius * m_reachU >= 0.0f && c.v - radius * m_reachV <= 1.0f &&
           c.v + radius * m_reachV >= 0.0f;
}

// Only ever enlarges, so room made by Reserve survives the smaller requests from Emit. Blocks
// round up: 5 vertices need 2 blocks.
void CProjectedMeshBuilder::GrowTo(int32_t vertices, int32_t indices) {
    int32_t blocks = (vertices + 3) / 4;
    if (m_positions->GetSize() < blocks) m_positions->SetSize(blocks);
    if (m_texCoords->GetSize() < vertices) m_texCoords->SetSize(vertices);
    if (m_indices->GetSize() < indices) m_indices->SetSize(indices);
}

void CProjectedMeshBuilder::Reserve(int32_t triangleCount) {
    if (!m_positions || triangleCount <= 0) return;
    // Worked out in 64 bits because three times a large triangle count would overflow 32 bits; the
    // caps then bring both totals back into range.
    int64_t vertices = std::min<int64_t>(m_vertexCount + 3LL * triangleCount, kMaxVertices);
    int64_t indices = m_indexCount + 3LL * triangleCount;
    if (indices > 3LL * kMaxVertices * 2) indices = 3LL * kMaxVertices * 2;
    GrowTo(static_cast<int32_t>(vertices), static_cast<int32_t>(indices));
}

void CProjectedMeshBuilder::Emit(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c) {
    // Whole triangles are dropped, never single corners. The last one that fits is number 21845,
    // which brings the count to 65535.
    if (m_vertexCount + 3 > kMaxVertices) return;
    GrowTo(m_vertexCount + 3, m_indexCount + 3);
    for (const ClipVertex* v : {&a, &b, &c}) {
        int32_t i = m_vertexCount++;
        // Vertex 6, for example, goes to block 1, lane 2.
        CVertexBlock4& block = (*m_positions)[i / 4];
        block.x[i % 4] = v->c[0];
        block.y[i % 4] = v->c[1];
        block.z[i % 4] = v->c[2];
        block.unused[i % 4] = 0.0f;
        (*m_texCoords)[i] = {v->c[3], v->c[4]};
        (*m_indices)[m_indexCount++] = static_cast<uint16_t>(i);
    }
}

void CProjectedMeshBuilder::AddTriangle(const CVector& p0, const CVector& p1, const CVector& p2) {
    if (!m_positions) return;
    using Triangle = std::array<ClipVertex, 3>;
    std::vector<Triangle> triangles;
    Triangle first;
    const CVector* points[3] = {&p0, &p1, &p2};
    for (int k = 0; k < 3; ++k) {
        // u and v are linear in position, so they can be computed once per corner and interpolated
        // along the edges together with x, y and z.
        CTexCoord uv = Project(*points[k]);
        first[k] = {{points[k]->x, points[k]->y, points[k]->z, uv.u, uv.v}};
    }
    triangles.push_back(first);

    // Signed distances of the five clips, in order: the plane, u >= 0, v >= 0,
    // 1 - u >= 0, 1 - v >= 0.
    auto distance = [this](int clip, const ClipVertex& v) {
        switch (clip) {
            case 0: return m_direction.Dot(CVector(v.c[0], v.c[1], v.c[2])) + m_planeOffset;
            case 1: return v.c[3];
            case 2: return v.c[4];
            case 3: return 1.0f - v.c[3];
            default: return 1.0f - v.c[4];
        }
    };
    // Each pass cuts the survivors of the pass before, so a piece left at the end satisfies all
    // five limits.
    for (int clip = 0; clip < 5; ++clip) {
        std::vector<Triangle> kept;
        for (const Triangle& tri : triangles) {
            float d[3];
            int inside = 0;
            for (int k = 0; k < 3; ++k) {
                d[k] = distance(clip, tri[k]);
                if (d[k] >= 0.0f) ++inside;
            }
            if (inside == 0) continue;
            if (inside == 3) {
                kept.push_back(tri);
                continue;
            }
            // Walk the edges keeping inside corners and crossing points; the
            // result is a triangle (one corner inside) or a quadrilateral (two).
            ClipVertex polygon[4];
            int count = 0;
            for (int k = 0; k < 3; ++k) {
                int n = (k + 1) % 3;
                bool hereIn = d[k] >= 0.0f;
                bool nextIn = d[n] >= 0.0f;
                if (hereIn) polygon[count++] = tri[k];
                if (hereIn != nextIn) {
                    // (b A - a B) / (b - a) with a, b the distances of A, B.
                    float a = d[k];
                    // The distances lie on opposite sides of zero, so b - a cannot be zero. With a
                    // = 1 and b = -3 the crossing is 0.75 A + 0.25 B, a quarter of the way from A.
                    float b = d[n];
                    ClipVertex crossing;
                    for (int c = 0; c < 5; ++c) crossing.c[c] = (b * tri[k].c[c] - a * tri[n].c[c]) / (b - a);
                    polygon[count++] = crossing;
                }
            }
            // The polygon was gathered in edge order, so splitting it from corner 0 keeps the
            // winding of the source triangle.
            kept.push_back({polygon[0], polygon[1], polygon[2]});
            if (count == 4) kept.push_back({polygon[0], polygon[2], polygon[3]});
        }
        triangles.swap(kept);
        if (triangles.empty()) return;
    }
    for (const Triangle& tri : triangles) Emit(tri[0], tri[1], tri[2]);
}

void PadVertexBlocks(CAlignedArray<CVertexBlock4>& positions, int32_t vertexCount) {
    int32_t blocks = (std::max(vertexCount, 0) + 3) / 4;
    positions.SetSize(blocks);
    if (blocks == 0) return;
    CVertexBlock4& last = positions[blocks - 1];
    const CVertexBlock4& first = positions[0];
    // With 6 vertices the last block has lanes 2 and 3 filled; a multiple of 4 starts at lane 4
    // and fills none. Lane 0 is never overwritten, so copying works even when first and last are
    // the same block.
    for (int lane = vertexCount % 4 == 0 ? 4 : vertexCount % 4; lane < 4; ++lane) {
        last.x[lane] = first.x[0];
        last.y[lane] = first.y[0];
        last.z[lane] = first.z[0];
        last.unused[lane] = 0.0f;
    }
}

void CProjectedMeshBuilder::Finish() {
    if (!m_positions) return;
    PadVertexBlocks(*m_positions, m_vertexCount);
    m_texCoords->SetSize(m_vertexCount);
    m_indices->SetSize(m_indexCount);
    // With the pointers cleared, Reserve, AddTriangle and a second Finish do nothing until the
    // next Begin. The counts stay readable.
    m_positions = nullptr;
    m_texCoords = nullptr;
    m_indices = nullptr;
}

CProjectedMeshBuilder& GetProjectedMeshBuilder() {
    static CProjectedMeshBuilder builder;
    return builder;
}
