#include "models/mesh_preparation.h"

#include "gfx/polyline.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

constexpr int32_t kMaxIndex16 = 65536;

int32_t BlockCount(int32_t count) { return (count + 3) / 4; }

void SetLane(SVertexBlock& block, int lane, const CVector& v) {
    block.x[lane] = v.x;
    block.y[lane] = v.y;
    block.z[lane] = v.z;
    block.w[lane] = 1.0f;
}

// Fills `blocks` with the points four at a time; lanes past the last point
// hold `pad`.
void FillBlocks(CAlignedArray<SVertexBlock>& blocks, const CAlignedArray<CVector>& points, const CVector& pad) {
    const int32_t count = points.GetSize();
    blocks.SetSize(BlockCount(count));
    for (SVertexBlock& block : blocks)
        for (int lane = 0; lane < 4; ++lane) SetLane(block, lane, pad);
    for (int32_t k = 0; k < count; ++k) SetLane(blocks[k / 4], k % 4, points[k]);
}

// The welding of points closer than kWeldDistance, in N dimensions. Points are
// looked up in a grid of cells twice the weld distance wide, so that a point
// within the distance of another lies in one of the 3^N cells around it; of
// the kept points found there the first kept one wins, as a walk over all
// kept points in order would choose.
template <int N>
class CWelder {
public:
    using Point = std::array<float, N>;

    // The index of the kept point that p merges into; p is kept (and answers
    // its new index) when none is close enough.
    int32_t Weld(const Point& p) {
        bool finite = true;
        Cell cell{};
        for (int d = 0; d < N; ++d) {
            if (!std::isfinite(p[d])) finite = false;
            else cell[d] = CellOf(p[d]);
        }
        // A point with an infinite or undefined coordinate is never closer
        // than the distance to anything: it is kept and never found.
        if (!finite) return Keep(p, nullptr);
        int32_t best = -1;
        Cell around{};
        Visit(cell, around, 0, p, best);
        return best >= 0 ? best : Keep(p, &cell);
    }

    int32_t KeptCount() const { return static_cast<int32_t>(m_kept.size()); }
    const Point& Kept(int32_t i) const { return m_kept[static_cast<size_t>(i)]; }

private:
    using Cell = std::array<int64_t, N>;
    struct CellHash {
        size_t operator()(const Cell& c) const {
            uint64_t h = 0x9E3779B97F4A7C15ull;
            for (int64_t v : c) h = (h ^ static_cast<uint64_t>(v)) * 0x100000001B3ull;
            return static_cast<size_t>(h ^ (h >> 29));
        }
    };

    static int64_t CellOf(float v) {
        // Beyond 2^40 cells a float's spacing is far wider than a cell, so
        // only equal coordinates can be close there and they share the
        // clamped cell.
        constexpr double kLimit = 1099511627776.0;
        const double c = std::floor(static_cast<double>(v) / (2.0 * kWeldDistance));
        return static_cast<int64_t>(std::clamp(c, -kLimit, kLimit));
    }

    static bool Close(const Point& a, const Point& b) {
        if constexpr (N == 2) {
            return std::hypot(a[0] - b[0], a[1] - b[1]) < kWeldDistance;
        } else {
            const float dx = a[0] - b[0];
            const float dy = a[1] - b[1];
            const float dz = a[2] - b[2];
            return std::sqrt(dx * dx + dy * dy + dz * dz) < kWeldDistance;
        }
    }

    void Visit(const Cell& centre, Cell& around, int d, const Point& p, int32_t& best) const {
        if (d == N) {
            auto found = m_heads.find(around);
            if (found == m_heads.end()) return;
            for (int32_t k = found->second; k >= 0; k = m_next[static_cast<size_t>(k)])
                if ((best < 0 || k < best) && Close(m_kept[static_cast<size_t>(k)], p)) best = k;
            return;
        }
        for (int64_t step = -1; step <= 1; ++step) {
            around[d] = centre[d] + step;
            Visit(centre, around, d + 1, p, best);
        }
    }

    int32_t Keep(const Point& p, const Cell* cell) {
        const int32_t index = static_cast<int32_t>(m_kept.size());
        m_kept.push_back(p);
        m_next.push_back(-1);
        if (cell) {
            auto [head, fresh] = m_heads.try_emplace(*cell, index);
            if (!fresh) m_next.back() = std::exchange(head->second, index);
        }
        return index;
    }

    std::vector<Point> m_kept;
    // Per kept point: the kept point before it in its cell, -1 at the end.
    std::vector<int32_t> m_next;
    std::unordered_map<Cell, int32_t, CellHash> m_heads;
};

// Rewrites an index through the record of the old list; an index outside it
// stays.
void Remap(int32_t& index, const std::vector<int32_t>& records) {
    if (index >= 0 && static_cast<size_t>(index) < records.size()) index = records[static_cast<size_t>(index)];
}

void WeldMesh(CFakeFigure& mesh, CSceneObject* object) {
    CWelder<3> positions;
    std::vector<int32_t> positionRecords(static_cast<size_t>(mesh.positions.GetSize()));
    for (int32_t j = 0; j < mesh.positions.GetSize(); ++j) {
        const CVector& v = mesh.positions[j];
        positionRecords[static_cast<size_t>(j)] = positions.Weld({v.x, v.y, v.z});
    }
    const int32_t keptPositions = positions.KeptCount();
    mesh.positions.SetSize(keptPositions);
    for (int32_t k = 0; k < keptPositions; ++k) {
        const auto& p = positions.Kept(k);
        mesh.positions[k] = {p[0], p[1], p[2]};
    }

    if (object) {
        for (CMorphKey& key : object->morphKeys) {
            std::vector<CVector> welded(static_cast<size_t>(keptPositions));
            const size_t old = std::min(key.positions.size(), positionRecords.size());
            for (size_t j = 0; j < old; ++j) welded[static_cast<size_t>(positionRecords[j])] = key.positions[j];
            key.positions = std::move(welded);
        }
    }

    CWelder<2> texCoords;
    std::vector<int32_t> texCoordRecords(static_cast<size_t>(mesh.texCoords.GetSize()));
    for (int32_t j = 0; j < mesh.texCoords.GetSize(); ++j)
        texCoordRecords[static_cast<size_t>(j)] = texCoords.Weld({mesh.texCoords[j].u, mesh.texCoords[j].v});
    mesh.texCoords.SetSize(texCoords.KeptCount());
    for (int32_t k = 0; k < texCoords.KeptCount(); ++k) mesh.texCoords[k] = {texCoords.Kept(k)[0], texCoords.Kept(k)[1]};

    for (SFakeFace& face : mesh.faces) {
        for (int c = 0; c < 3; ++c) {
            Remap(face.position[c], positionRecords);
            Remap(face.texCoord[c], texCoordRecords);
        }
    }
}

bool InRange(int32_t index, int32_t count) { return index >= 0 && index < count && index < kMaxIndex16; }

bool CornersInRange(const SFakeFace& face, const CFakeFigure& mesh) {
    for (int c = 0; c < 3; ++c) {
        if (!InRange(face.position[c], mesh.positions.GetSize()) || !InRange(face.normal[c], mesh.normals.GetSize()) ||
            !InRange(face.texCoord[c], mesh.texCoords.GetSize()))
            return false;
    }
    return true;
}

void NormalsOf(CFakeFigure& mesh) {
    const int32_t count = mesh.positions.GetSize();
    std::vector<CVector> sums(static_cast<size_t>(count));
    for (SFakeFace& face : mesh.faces) {
        const int32_t* p = face.position;
        if (!InRange(p[0], count) || !InRange(p[1], count) || !InRange(p[2], count)) {
            face.faceNormal = CVector();
            face.plane = 0.0f;
            continue;
        }
        ComputeFacePlane(mesh.positions[p[0]], mesh.positions[p[1]], mesh.positions[p[2]], face.faceNormal,
                         face.plane);
        // A face counts once for each position it uses, however many of its
        // corners name it.
        sums[static_cast<size_t>(p[0])] += face.faceNormal;
        if (p[1] != p[0]) sums[static_cast<size_t>(p[1])] += face.faceNormal;
        if (p[2] != p[0] && p[2] != p[1]) sums[static_cast<size_t>(p[2])] += face.faceNormal;
    }
    mesh.normals.SetSize(count);
    for (int32_t k = 0; k < count; ++k) {
        const CVector& sum = sums[static_cast<size_t>(k)];
        mesh.normals[k] = sum.Length() > 0.00001f ? sum.Normalized() : CVector();
    }
    for (SFakeFace& face : mesh.faces)
        for (int c = 0; c < 3; ++c) face.normal[c] = face.position[c];
    const CVector pad = count > 0 ? mesh.normals[count - 1] : CVector(1.0f, 0.0f, 0.0f);
    FillBlocks(mesh.normalBlocks, mesh.normals, pad);
}

void RenderVerticesOf(CFakeFigure& mesh) {
    // Keys sort as (position, normal, texture coordinate): each index is
    // below 2^16.
    std::vector<uint64_t> corners;
    std::vector<uint32_t> pairs;
    corners.reserve(static_cast<size_t>(mesh.faces.GetSize()) * 3);
    for (const SFakeFace& face : mesh.faces) {
        if (!CornersInRange(face, mesh)) continue;
        for (int c = 0; c < 3; ++c) {
            const auto p = static_cast<uint64_t>(face.position[c]);
            const auto n = static_cast<uint64_t>(face.normal[c]);
            corners.push_back(p << 32 | n << 16 | static_cast<uint64_t>(face.texCoord[c]));
            pairs.push_back(static_cast<uint32_t>(p << 16 | n));
        }
    }
    std::vector<uint64_t> distinct = corners;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());

    mesh.renderVertices.SetSize(static_cast<int32_t>(distinct.size()));
    for (size_t i = 0; i < distinct.size(); ++i) {
        const uint64_t key = distinct[i];
        mesh.renderVertices[static_cast<int32_t>(i)] = {static_cast<uint16_t>(key >> 32),
                                                        static_cast<uint16_t>(key >> 16),
                                                        static_cast<uint16_t>(key)};
    }
    mesh.cornerIndices.SetSize(static_cast<int32_t>(corners.size()));
    for (size_t i = 0; i < corners.size(); ++i) {
        const auto at = std::lower_bound(distinct.begin(), distinct.end(), corners[i]);
        mesh.cornerIndices[static_cast<int32_t>(i)] = static_cast<uint16_t>(at - distinct.begin());
    }

    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    mesh.lightingPairs.SetSize(static_cast<int32_t>(pairs.size()));
    for (size_t i = 0; i < pairs.size(); ++i)
        mesh.lightingPairs[static_cast<int32_t>(i)] = {static_cast<uint16_t>(pairs[i] >> 16),
                                                       static_cast<uint16_t>(pairs[i])};
    // Padding lights the last position with the normals after its own, which
    // lie in the normal blocks' unused lanes; where those lanes do not exist
    // the last pair is repeated, so that lighting never reads or writes past
    // the blocks.
    const int32_t lanes = 4 * BlockCount(mesh.normals.GetSize());
    int32_t count = mesh.lightingPairs.GetSize();
    if (count == 0) return;
    const SLightingPair last = mesh.lightingPairs[count - 1];
    for (int32_t k = 1; count % 4 != 0; ++k, ++count) {
        const int32_t normal = last.normal + k;
        mesh.lightingPairs.Add(normal < lanes && normal < kMaxIndex16 ? SLightingPair{last.position, static_cast<uint16_t>(normal)} : last);
    }
}

} // namespace

void WeldVertices(CFakeFigureList& meshes, CSceneObjectList& objects) {
    for (size_t i = 0; i < meshes.size(); ++i)
        if (meshes[i]) WeldMesh(*meshes[i], i < objects.size() ? &objects[i] : nullptr);
}

void BuildVertexBlocks(CFakeFigureList& meshes) {
    for (auto& mesh : meshes)
        if (mesh) FillBlocks(mesh->positionBlocks, mesh->positions, CVector());
}

void ComputeNormals(CFakeFigureList& meshes) {
    for (auto& mesh : meshes)
        if (mesh) NormalsOf(*mesh);
}

void BuildRenderVertices(CFakeFigureList& meshes) {
    for (auto& mesh : meshes)
        if (mesh) RenderVerticesOf(*mesh);
}

void ComputeBounds(CFakeFigure& mesh) {
    constexpr float kFar = 3.4028235e38f;
    CVector low(kFar, kFar, kFar);
    CVector high(-kFar, -kFar, -kFar);
    for (const CVector& p : mesh.positions) {
        low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
        high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
    }
    mesh.centre = (low + high) * 0.5f;
    mesh.radius = ((high - low) * 0.5f).Length();
    mesh.boxMin = low - mesh.centre;
    mesh.boxMax = high - mesh.centre;
}
