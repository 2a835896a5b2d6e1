// The renderer's drawing operations: transformed triangles, figures, lines,
// ribbons, particles, the selection marker and the 2D overlays.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/aligned_array.h"
#include "core/clip_screen_triangle.h"
#include "gfx/polyline.h"
#include "gfx/texture.h"
#include "gfx/visualizator.h"
#include "platform/render_lock.h"

using namespace platform;
using namespace platform::d3d;

namespace {

// In a transformed vertex the alpha of the specular colour is the fog factor, and 255 means no
// fog. The zero colour bytes add no highlight.
constexpr uint32_t kNoFog = 0xFF000000;
constexpr uint32_t kHiddenFigure = 0x80;

// A vertex of the untextured overlays (0xC4).
struct SColourVertex {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
};
// The device steps through the array by the size it derives from the vertex format, four floats
// and two colours, so padding or an extra field would shift each vertex after the first.
static_assert(sizeof(SColourVertex) == 24);

// Scratch of the ribbons and particles, shared by every call; they only grow.
CAlignedArray<SVector4> g_ribbonPoints;
CAlignedArray<uint8_t> g_ribbonCodes;
CAlignedArray<CTLVertex> g_ribbonPointVertices;
CAlignedArray<CTLVertex> g_ribbonVertices;
CAlignedArray<uint16_t> g_ribbonIndices;

// Sprites are transformed into this array in the caller's order, then copied to g_sortedVertices
// in drawing order; the two code arrays follow the same path.
CAlignedArray<CTLVertex> g_particleVertices;
CAlignedArray<CTLVertex> g_sortedVertices;
CAlignedArray<uint8_t> g_particleCodes;
CAlignedArray<uint8_t> g_sortedCodes;
CAlignedArray<uint16_t> g_particleIndices;
CAlignedArray<uint32_t> g_sortKeys;
CAlignedArray<uint16_t> g_sortOrder;
CAlignedArray<uint16_t> g_sortSpare;

// Grows to at least `count` elements without keeping what was there.
template <class T>
T* Reserve(CAlignedArray<T>& array, int32_t count) {
    // Dropping the elements first means that growing has nothing to copy. A pointer from an
    // earlier call on the same array must not be used after this.
    if (count > array.GetCapacity()) array.SetSize(0);
    // At least one element is kept, so that the array has data to point to even for a count of 0.
    array.SetSize(std::max<int32_t>(count, 1));
    return array.GetData();
}

// For floats that are not negative, the bit patterns compare as unsigned integers in the same
// order as the values: 1.0 is 0x3F800000 and 2.0 is 0x40000000. A set top bit marks a negative
// number. This lets depths be sorted as integers.
uint32_t BitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// Orders particle numbers by their keys, largest first; equal keys keep
// their order. Above 128 particles a radix sort over the key bytes, least
// significant first; below, an insertion sort.
void SortFarthestFirst(const uint32_t* keys, uint16_t* order, int32_t count) {
    // The keys are looked up by particle number, not by position in the order, so they may have
    // gaps where particles were dropped.
    if (count < 2) return;
    if (count > 128) {
        uint16_t* spare = Reserve(g_sortSpare, count);
        uint16_t* from = order;
        uint16_t* to = spare;
        for (int shift = 0; shift < 32; shift += 8) {
            // Counts go one slot up, so that after the running sum starts[b] is the first place
            // for digit b. Two zeros and three ones give starts[0] = 0 and starts[1] = 2.
            int32_t starts[257] = {};
            // The complement turns the ascending sort into a descending one, since byte 0xFF
            // becomes digit 0 and goes first.
            for (int32_t i = 0; i < count; ++i) ++starts[(~keys[from[i]] >> shift & 0xFF) + 1];
            for (int b = 0; b < 256; ++b) starts[b + 1] += starts[b];
            // Walking forwards keeps equal digits in their order, and each later pass relies on
            // that to preserve the work of the earlier ones.
            for (int32_t i = 0; i < count; ++i) to[starts[~keys[from[i]] >> shift & 0xFF]++] = from[i];
            std::swap(from, to);
        }
        // Four passes end where they began.
        return;
    }
    // Insertion keeps equal keys in order and, unlike the library's stable
    // sort, needs no buffer from the heap, as every frame sorts here.
    for (int32_t i = 1; i < count; ++i) {
        const uint16_t moving = order[i];
        int32_t j = i;
        // The strict comparison stops at an equal key, which keeps ties in order. Keys 5, 9, 9 for
        // particles 0, 1, 2 end as 1, 2, 0.
        for (; j > 0 && keys[order[j - 1]] < keys[moving]; --j) order[j] = order[j - 1];
        order[j] = moving;
    }
}

} // namespace

// The common end of plain triangles, ribbons and particles. The device must exist, which the
// callers check. The post-pass changes the caller's vertices in place, so an array that has been
// through here is no longer in its earlier state.
void CD3DVisualizator::DrawTransformed(CTLVertex* vertices, int32_t count, const uint16_t* indices,
                                       int32_t indexCount) {
    CD3DDevice& device = *m_device;
    if (device.IsPostPassOn()) m_transformLibrary->GetPipeline()->PostPass(vertices, count);
    {
        // The lock is held for the device call alone; the counters are updated after it is
        // released.
        RenderLockGuard lock;
        device.StoreResult(D3D()->DrawIndexedPrimitive(PT_TRIANGLELIST, kFvfTLVertex, vertices,
                                                       static_cast<uint32_t>(count), indices,
                                                       static_cast<uint32_t>(indexCount), 0));
    }
    device.Statistics().vertices += static_cast<uint32_t>(count);
    device.Statistics().triangles += static_cast<uint32_t>(indexCount) / 3;
    device.Statistics().calls += 1;
}

int CD3DVisualizator::DrawTriangles(CTLVertex* vertices, int32_t count, const uint16_t* indices,
                                    int32_t indexCount) {
    // An empty list is not an error: it answers 1 and leaves the counters alone.
    if (!m_device || count <= 0 || indexCount <= 0) return 1;
    DrawTransformed(vertices, count, indices, indexCount);
    return 1;
}

int CD3DVisualizator::DrawFigure(IFigureDrawing* figure, void* lights, void* material, uint8_t fog,
                                 Rect* screenRect, CTexture* baseTexture, CTexture* overlayTexture) {
    // A missing or hidden figure counts as drawn. The flags are asked for on each call, so hiding
    // takes effect at once.
    if (!figure || (figure->GetFigureFlags() & kHiddenFigure) || !m_device) return 1;
    return figure->DrawLit(*m_device, lights, material, fog, screenRect, baseTexture, overlayTexture);
}

int CD3DVisualizator::DrawFigureBounded(IFigureDrawing* figure, uint8_t fog, Rect* screenRect) {
    if (!figure || (figure->GetFigureFlags() & kHiddenFigure) || !m_device) return 1;
    return figure->Draw(*m_device, fog, screenRect);
}

int CD3DVisualizator::DrawLines(CPolyline& lines) {
    if (!m_device || !m_transformLibrary) return 1;
    return lines.Draw(*m_transformLibrary, *m_device);
}

// ---- Ribbons ----

int CD3DVisualizator::DrawRibbon(const CVector* points, int32_t count, float width, int32_t mode,
                                 float alongLength, float acrossStart, float acrossWidth) {
    // Mode 2 draws nothing. Mode 1 goes through the clipping transform, and other modes go
    // straight to the screen. At least two points are needed, which also keeps count - 1 below
    // from being zero.
    if (mode == 2 || count < 2 || !points || !m_device) return 1;
    ITLPipeline* pipeline = m_transformLibrary->GetPipeline();
    SVector4* transformed = Reserve(g_ribbonPoints, count);
    uint8_t* codes = Reserve(g_ribbonCodes, count);
    CTLVertex* pointVertices = Reserve(g_ribbonPointVertices, count);
    // A band never needs more than one pair for each point: restarting after a gap costs an extra
    // pair, but the skipped segment before it has saved one.
    CTLVertex* out = Reserve(g_ribbonVertices, 2 * count + 100);
    g_ribbonIndices.Clear();

    float along = 0.0f;
    // The texture runs evenly over the points, whatever the distance between them: a length of 4
    // over 5 points gives steps of 1, from 0 to 4. A length of 0 holds the whole band at the one
    // texture column 0.875.
    float step = alongLength / static_cast<float>(count - 1);
    if (alongLength == 0.0f) {
        along = 0.875f;
        step = 0.0f;
    }
    const float left = acrossStart;
    const float right = acrossStart + acrossWidth;

    int result = 0;
    if (mode == 1) {
        result = pipeline->TransformPointsClip(m_transformLibrary->GetTop(kClipStack), points, transformed, codes,
                                               count);
        // The transform's answer steers the rest: 2 means nothing to draw, 0 means that each
        // segment is drawn, and otherwise the codes decide segment by segment.
        if (result == 2) return 1;
    } else {
        // The result stays 0 on this path, so the whole band is drawn without looking at the
        // codes.
        pipeline->TransformPoints(m_transformLibrary->GetTop(kScreenStack), points, transformed, count);
        std::memset(codes, 0, static_cast<size_t>(count));
    }
    for (int32_t i = 0; i < count; ++i) {
        CTLVertex& v = pointVertices[i];
        v = CTLVertex{transformed[i].x, transformed[i].y, transformed[i].z, transformed[i].w, 0xFFFFFFFF, kNoFog,
                      0.0f, 0.0f};
    }
    // The band fades out at both ends.
    pointVertices[0].diffuse = 0x00FFFFFF;
    pointVertices[count - 1].diffuse = 0x00FFFFFF;
    // The clipping transform leaves the points before the perspective divide.
    if (mode == 1) pipeline->CompleteClipped(pointVertices, count);

    int32_t written = 0;
    // Writes the two edge vertices of a point, moved apart at right angles to the direction (dx,
    // dy). Each is 15 * width * rhw pixels from the point, so the band narrows with distance. For
    // direction (3, 4), width 1 and rhw 0.1, d is 0.3 and the offsets are (1.2, -0.9) and (-1.2,
    // 0.9).
    const auto pair = [&](int32_t i, float dx, float dy) {
        const CTLVertex& p = pointVertices[i];
        const float length = std::sqrt(dx * dx + dy * dy);
        // Neighbours on the same pixel give no direction, so both edge vertices fall on the point
        // itself instead of dividing by zero.
        const float d = length > 0.0f ? width * p.rhw * 15.0f / length : 0.0f;
        CTLVertex a = p;
        a.sx += d * dy;
        a.sy -= d * dx;
        // The lambda reads the current value of along, so the callers must advance it before they
        // write the pair.
        a.tu = along;
        a.tv = left;
        CTLVertex b = p;
        b.sx -= d * dy;
        b.sy += d * dx;
        b.tu = along;
        b.tv = right;
        out[written++] = a;
        out[written++] = b;
    };
    // An inner point takes the line between its two neighbours, so that adjoining quads share one
    // edge and the bend is smooth. The first and last points have a single neighbour and take
    // their own segment.
    const auto direction = [&](int32_t i, float& dx, float& dy) {
        const int32_t from = i == 0 ? 0 : i - 1;
        const int32_t to = i == 0 ? 1 : (i == count - 1 ? i : i + 1);
        dx = pointVertices[to].sx - pointVertices[from].sx;
        dy = pointVertices[to].sy - pointVertices[from].sy;
    };
    const auto pairOf = [&](int32_t i) {
        float dx, dy;
        direction(i, dx, dy);
        pair(i, dx, dy);
    };
    // Joins the last two pairs, so it may only follow the second pair of a run. With 4 vertices
    // written it adds 0, 1, 2 and 2, 1, 3. The indices have 16 bits, which limits a band to 32768
    // points.
    const auto quad = [&]() {
        const auto c = static_cast<uint16_t>(written);
        for (const uint16_t index : {uint16_t(c - 4), uint16_t(c - 3), uint16_t(c - 2), uint16_t(c - 2),
                                     uint16_t(c - 3), uint16_t(c - 1)})
            g_ribbonIndices.Add(index);
    };

    if (result == 0) {
        for (int32_t j = 1; j < count; ++j) {
            if (j == 1) pairOf(0);
            along += step;
            pairOf(j);
            quad();
        }
    } else {
        bool broken = true;
        for (int32_t j = 1; j < count; ++j) {
            // A segment is left out only when both of its ends are marked; with one end marked it
            // is drawn in full. The texture still advances over the gap, so the pattern does not
            // shift behind it.
            if (codes[j - 1] && codes[j]) {
                along += step;
                broken = true;
                continue;
            }
            // A run starts with its own pair at j - 1, so that it is not joined to the band before
            // the gap. Codes 1, 1, 0, 0 skip the first segment, then write pairs for points 1, 2
            // and 3 and two quads. The direction is that of this segment, as the one before it was
            // skipped.
            if (broken) {
                pair(j - 1, pointVertices[j].sx - pointVertices[j - 1].sx, pointVertices[j].sy - pointVertices[j - 1].sy);
                broken = false;
            }
            along += step;
            pairOf(j);
            quad();
        }
    }
    // Leaves before the blend factors are touched when each segment was skipped.
    if (g_ribbonIndices.GetSize() == 0) return 1;

    uint32_t src = 0, dest = 0;
    // The present factors are read so that they can be put back; the caller may have set its own.
    D3D()->GetRenderState(RS_SRCBLEND, &src);
    D3D()->GetRenderState(RS_DESTBLEND, &dest);
    // The band is added to the picture in proportion to its alpha.
    D3D()->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    D3D()->SetRenderState(RS_DESTBLEND, BLEND_ONE);
    DrawTransformed(out, written, g_ribbonIndices.GetData(), g_ribbonIndices.GetSize());
    D3D()->SetRenderState(RS_SRCBLEND, src);
    D3D()->SetRenderState(RS_DESTBLEND, dest);
    return 1;
}

// ---- Particles ----

namespace {
// Whether a sprite's corners lie within a band around the screen that the
// device draws exactly (it leaves out anything past a million pixels).
bool InsideGuardBand(const CTLVertex* corners) {
    constexpr float kBand = 16384.0f;
    // Written as a negated "less than", so that a coordinate that is not a number also fails and
    // the sprite is sent to the clipper.
    for (int k = 0; k < 4; ++k)
        if (!(std::fabs(corners[k].sx) < kBand && std::fabs(corners[k].sy) < kBand)) return false;
    return true;
}
} // namespace

int CD3DVisualizator::DrawParticles(bool additive, const SParticleRecord* particles, const SParticleSprite* sprites,
                                    int32_t count) {
    // Works in chunks: transform, sort by depth, clip where needed, draw. The depth order holds
    // only within a chunk, and the chunks themselves are drawn in the caller's order.
    if (!m_device || !particles || !sprites || count <= 0) return 1;
    constexpr int32_t kChunk = 511;
    ITLPipeline* pipeline = m_transformLibrary->GetPipeline();
    CMatrix matrix;
    const CMatrix& clip = m_transformLibrary->GetTop(kClipStack);
    // The particle transform is given the clip matrix with rows and columns exchanged. The copy is
    // made once and serves all the chunks.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) matrix.m[r][c] = clip.m[c][r];

    uint32_t src = 0, dest = 0;
    // Without additive the sprites are drawn with whatever blend factors the caller has set.
    if (additive) {
        D3D()->GetRenderState(RS_SRCBLEND, &src);
        D3D()->GetRenderState(RS_DESTBLEND, &dest);
        D3D()->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
        D3D()->SetRenderState(RS_DESTBLEND, BLEND_ONE);
    }
    // Room for a chunk and what clipping its triangles may add.
    constexpr int32_t kVertexRoom = 8192;
    CTLVertex* vertices = Reserve(g_particleVertices, 4 * kChunk);
    CTLVertex* sorted = Reserve(g_sortedVertices, kVertexRoom);
    uint8_t* codes = Reserve(g_particleCodes, 4 * kChunk);
    uint8_t* sortedCodes = Reserve(g_sortedCodes, 4 * kChunk);
    // Unclipped sprites need at most 511 * 6 = 3066 indices; the rest is for the triangles that
    // clipping adds.
    uint16_t* indices = Reserve(g_particleIndices, 12288);
    uint32_t* keys = Reserve(g_sortKeys, kChunk);
    uint16_t* order = Reserve(g_sortOrder, kChunk);
    const float width = static_cast<float>(m_device->GetRenderSurface()->GetWidth());
    const float height = static_cast<float>(m_device->GetRenderSurface()->GetHeight());

    for (int32_t first = 0; first < count; first += kChunk) {
        // 1200 particles are drawn as 511, 511 and 178.
        const int32_t m = std::min(kChunk, count - first);
        for (int32_t i = 0; i < m; ++i) {
            const SParticleSprite& sprite = sprites[first + i];
            const float* uv = sprite.uv;
            // A sprite without a rectangle shows the whole texture.
            const float u0 = uv ? uv[0] : 0.0f, v0 = uv ? uv[1] : 0.0f;
            const float u1 = uv ? uv[2] : 1.0f, v1 = uv ? uv[3] : 1.0f;
            const float corners[4][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
            for (int k = 0; k < 4; ++k) {
                // Colour and texture are filled in here, four vertices to a sprite in order around
                // its edge; the transform below supplies the positions.
                CTLVertex& v = vertices[4 * i + k];
                v.diffuse = sprite.colour;
                v.specular = kNoFog;
                v.tu = corners[k][0];
                v.tv = corners[k][1];
            }
        }
        // The answer is used as for the ribbons: 2 draws nothing, 0 needs no clipping, and
        // otherwise the corner codes are examined.
        const int r = pipeline->TransformParticles(matrix, particles + first, vertices, codes, m);

        // Farthest first; particles behind the viewer are dropped.
        int32_t kept = 0;
        for (int32_t i = 0; i < m; ++i) {
            // The depth of the first corner stands for the whole sprite. A set sign bit means a
            // negative depth, and such a particle never enters the order.
            const uint32_t key = BitsOf(vertices[4 * i].sz);
            if (key & 0x80000000u) continue;
            // Stored under the particle's number, as the sort looks it up, while order is packed
            // without gaps.
            keys[i] = key;
            order[kept++] = static_cast<uint16_t>(i);
        }
        SortFarthestFirst(keys, order, kept);
        for (int32_t i = 0; i < kept; ++i) {
            std::memcpy(sorted + 4 * i, vertices + 4 * order[i], 4 * sizeof(CTLVertex));
            // The codes must move with their vertices, because clipping finds both by the same
            // index.
            std::memcpy(sortedCodes + 4 * i, codes + 4 * order[i], 4);
        }
        int32_t vertexCount = 4 * kept;
        // Passes over this chunk only; the next one may still be visible.
        if (r == 2 || kept == 0) continue;

        int32_t indexCount = 0;
        const auto corner = [](int32_t base, int k) { return static_cast<uint16_t>(base + k); };
        // The sprite's two triangles as they are.
        const auto whole = [&](int32_t b) {
            for (const uint16_t index : {corner(b, 0), corner(b, 2), corner(b, 1), corner(b, 0), corner(b, 3),
                                         corner(b, 2)})
                indices[indexCount++] = index;
        };
        if (r == 0) {
            for (int32_t i = 0; i < kept; ++i) whole(4 * i);
        } else {
            uint32_t outcodes[4 * kChunk];
            for (int32_t i = 0; i < vertexCount; ++i) outcodes[i] = sortedCodes[i];
            for (int32_t i = 0; i < kept; ++i) {
                const int32_t b = 4 * i;
                // A sprite crossing only the screen's sides goes on whole (the
                // device clips it to the viewport and fills it as one
                // rectangle); one wholly outside a side is dropped; the rest,
                // or one too large for the device, are clipped here.
                const uint32_t* c = outcodes + b;
                // A bit common to the four codes means that the sprite lies wholly beyond one
                // side. Codes 1, 1, 1, 1 are dropped, but 1, 2, 1, 2 share no bit and go on, since
                // the sprite may still cross the screen.
                if (c[0] & c[1] & c[2] & c[3]) continue;
                if (!((c[0] | c[1] | c[2] | c[3]) & (kOutNear | kOutFar)) && InsideGuardBand(sorted + b)) {
                    if (indexCount + 6 <= 12288) whole(b);
                    continue;
                }
                const uint16_t triangles[2][3] = {{corner(b, 0), corner(b, 2), corner(b, 1)},
                                                  {corner(b, 0), corner(b, 3), corner(b, 2)}};
                for (const auto& triangle : triangles) {
                    // Each triangle is clipped on a copy of its indices, which may grow, while new
                    // vertices go behind the sprites' own in the sorted array.
                    uint16_t clipped[kMaxClippedIndices] = {triangle[0], triangle[1], triangle[2]};
                    int32_t clippedCount = 3;
                    ClipScreenTriangle(sorted, outcodes, clipped, clippedCount, vertexCount, kVertexRoom, width,
                                       height);
                    // Indices come in threes and 12288 is divisible by 3, so a full array still
                    // ends on a whole triangle.
                    for (int32_t k = 0; k < clippedCount && indexCount < 12288; ++k)
                        indices[indexCount++] = clipped[k];
                }
            }
        }
        // Drawn before the next chunk starts, because that chunk reuses the same scratch arrays.
        if (indexCount > 0) DrawTransformed(sorted, vertexCount, indices, indexCount);
    }
    if (additive) {
        D3D()->SetRenderState(RS_SRCBLEND, src);
        D3D()->SetRenderState(RS_DESTBLEND, dest);
    }
    return 1;
}

// ---- Marker ----

int CD3DVisualizator::DrawMarker(const CVector& p, float s, const CVector& a, const CVector& b) {
    // Draws a flat triangular ring in the plane of the two axes, shifted 0.3 along z from the
    // point. The position along z does not follow the axes, so the ring stays level even if they
    // are tilted.
    if (!m_device) return 1;
    const float z = p.z + 0.3f;
    const auto at = [&](float fa, float fb) {
        return CVector(p.x + fa * a.x + fb * b.x, p.y + fa * a.y + fb * b.y, z);
    };
    // The first three corners are the outer triangle and the next three the inner one. For size 3
    // the outer lies at (3, 2), (-3, 2), (0, -5) along the axes, the inner at (2, 1.4), (-2, 1.4),
    // (0, -4). The last two only fill the second block of four.
    const CVector corners[8] = {at(s, 2 * s / 3),         at(-s, 2 * s / 3),         at(0, -5 * s / 3),
                                at(2 * s / 3, 1.4f * s / 3), at(-2 * s / 3, 1.4f * s / 3), at(0, -4 * s / 3),
                                at(0, 0),                  at(0, 0)};
    alignas(32) SVertexBlock blocks[2];
    for (int i = 0; i < 8; ++i) {
        // A block holds four vertices with each coordinate in a row of its own, so corner 5 goes
        // to block 1, place 1.
        blocks[i / 4].x[i % 4] = corners[i].x;
        blocks[i / 4].y[i % 4] = corners[i].y;
        blocks[i / 4].z[i % 4] = corners[i].z;
        blocks[i / 4].w[i % 4] = 1.0f;
    }
    static const float kNoTexture[16] = {};
    // Two triangles for each of the three sides, between the outer corners 0 to 2 and the inner
    // corners 3 to 5; the middle stays open. The filler corners 6 and 7 are not used.
    static const uint16_t kRing[18] = {0, 4, 3, 0, 1, 4, 1, 5, 4, 1, 2, 5, 2, 3, 5, 2, 0, 3};
    // The colour is green at about half opacity, and the number 2 counts blocks, not vertices.
    m_device->DrawMeshInBox(blocks, kNoTexture, 2, kRing, 18, 0x8000FF00, kNoFog, nullptr, 1.0f);
    return 1;
}

// ---- 2D overlays ----

int CD3DVisualizator::FillRect(int32_t left, int32_t top, int32_t right, int32_t bottom, uint8_t alpha, bool frame) {
    // Reversed edges are refused with 0, while a rectangle without width or height is let through.
    if (right < left || bottom < top) return 0;
    if (!m_device) return 1;
    CD3DDevice& device = *m_device;
    // Black with the given alpha. How it mixes with the picture depends on the blend factors in
    // force, which are not set here.
    const uint32_t fill = static_cast<uint32_t>(alpha) << 24;
    // With a frame the fill shrinks by one pixel on each side to leave room for the outline: edges
    // 10 and 20 give a fill from 11 to 19.
    const float o1 = frame ? 1.0f : 0.0f;
    const float o2 = frame ? -1.0f : 0.0f;
    const auto l = static_cast<float>(left), t = static_cast<float>(top);
    const auto r = static_cast<float>(right), b = static_cast<float>(bottom);
    const SColourVertex quad[4] = {{l + o1, t + o1, 0.0f, 1.0f, fill, kNoFog},
                                   {l + o1, b + o2, 0.0f, 1.0f, fill, kNoFog},
                                   {r + o2, b + o2, 0.0f, 1.0f, fill, kNoFog},
                                   {r + o2, t + o1, 0.0f, 1.0f, fill, kNoFog}};
    static const uint16_t kQuad[6] = {0, 1, 2, 0, 2, 3};
    // These vertices carry no texture coordinates, so a texture left on the stage has to go. It is
    // not put back, so the next textured drawing must set its own.
    if (device.StageTexture(0)) device.SetStageSurface(0, nullptr);
    D3D()->SetRenderState(RS_ZBIAS, 0);
    {
        RenderLockGuard lock;
        device.StoreResult(D3D()->DrawIndexedPrimitive(PT_TRIANGLELIST, kFvfTLVertexNoTex, quad, 4, kQuad, 6, 0));
    }
    device.Statistics().vertices += 4;
    device.Statistics().triangles += 2;
    device.Statistics().calls += 1;
    if (frame) {
        // Four sides take five points, as a line strip does not close itself.
        const SColourVertex outline[5] = {{l, t, 0.0f, 1.0f, 0xFFFFFFFF, kNoFog},
                                          {l, b, 0.0f, 1.0f, 0xFFFFFFFF, kNoFog},
                                          {r, b, 0.0f, 1.0f, 0xFFFFFFFF, kNoFog},
                                          {r, t, 0.0f, 1.0f, 0xFFFFFFFF, kNoFog},
                                          {l, t, 0.0f, 1.0f, 0xFFFFFFFF, kNoFog}};
        D3D()->SetRenderState(RS_SHADEMODE, SHADE_FLAT);
        // Fill and outline have the same depth; the higher bias puts the outline in front.
        D3D()->SetRenderState(RS_ZBIAS, 1);
        D3D()->SetTextureStageState(0, TSS_COLOROP, TOP_DISABLE);
        D3D()->SetTextureStageState(0, TSS_ALPHAOP, TOP_DISABLE);
        {
            RenderLockGuard lock;
            device.StoreResult(D3D()->DrawPrimitive(PT_LINESTRIP, kFvfTLVertexNoTex, outline, 5, 0));
        }
        device.Statistics().vertices += 5;
        device.Statistics().triangles += 1;
        device.Statistics().calls += 1;
        // The stage and shading go back to fixed values, not to ones read beforehand, so other
        // drawing must expect modulation and Gouraud shading.
        D3D()->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
        D3D()->SetTextureStageState(0, TSS_ALPHAOP, TOP_MODULATE);
        D3D()->SetRenderState(RS_SHADEMODE, SHADE_GOURAUD);
        D3D()->SetRenderState(RS_ZBIAS, 0);
    }
    return 1;
}

int CD3DVisualizator::DrawPolyline(const SScreenPoint* points, int32_t count, uint32_t colour) {
    // A line needs two points; fewer are answered with 0, whereas a missing device gives 1.
    if (count < 2 || !points) return 0;
    if (!m_device) return 1;
    CD3DDevice& device = *m_device;
    CAlignedArray<SColourVertex> vertices;
    vertices.SetSize(count);
    // The line is made opaque whatever alpha the caller passes.
    const uint32_t diffuse = colour | 0xFF000000;
    for (int32_t i = 0; i < count; ++i)
        vertices[i] = {static_cast<float>(points[i].x), static_cast<float>(points[i].y), 0.0f, 1.0f, diffuse, kNoFog};
    // With the stage disabled the vertex colour comes through alone, so a texture still set there
    // has no effect and can stay.
    D3D()->SetTextureStageState(0, TSS_COLOROP, TOP_DISABLE);
    D3D()->SetTextureStageState(0, TSS_ALPHAOP, TOP_DISABLE);
    {
        RenderLockGuard lock;
        device.StoreResult(
            D3D()->DrawPrimitive(PT_LINESTRIP, kFvfTLVertexNoTex, vertices.GetData(), static_cast<uint32_t>(count), 0));
    }
    device.Statistics().vertices += static_cast<uint32_t>(count);
    device.Statistics().triangles += static_cast<uint32_t>(count) / 3;
    device.Statistics().calls += 1;
    D3D()->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
    D3D()->SetTextureStageState(0, TSS_ALPHAOP, TOP_MODULATE);
    return 1;
}

int CD3DVisualizator::DrawSprite(CTexture* texture, float x, float y, float scale) {
    if (!texture) return 0;
    if (!m_device) return 1;
    CD3DDevice& device = *m_device;
    // The size on screen follows the texture: 64 by 32 at scale 0.5 covers 32 by 16 pixels, with
    // (x, y) as the upper left corner.
    const float w = static_cast<float>(texture->GetWidth()) * scale;
    const float h = static_cast<float>(texture->GetHeight()) * scale;
    // The corners go in a zigzag, left top, left bottom, right top, right bottom, as a triangle
    // strip needs; going around the edge would leave part of the rectangle unfilled. Depth 0.9
    // puts the sprite towards the far end of the depth range.
    const CTLVertex quad[4] = {{x, y, 0.9f, 1.0f, 0xFFFFFFFF, kNoFog, 0.0f, 0.0f},
                               {x, y + h, 0.9f, 1.0f, 0xFFFFFFFF, kNoFog, 0.0f, 1.0f},
                               {x + w, y, 0.9f, 1.0f, 0xFFFFFFFF, kNoFog, 1.0f, 0.0f},
                               {x + w, y + h, 0.9f, 1.0f, 0xFFFFFFFF, kNoFog, 1.0f, 1.0f}};
    // The texture stays set on stage 0 after the call.
    SetTexture(0, texture);
    {
        RenderLockGuard lock;
        device.StoreResult(D3D()->DrawPrimitive(PT_TRIANGLESTRIP, kFvfTLVertex, quad, 4, 0));
    }
    device.Statistics().vertices += 4;
    device.Statistics().triangles += 1;
    device.Statistics().calls += 1;
    return 1;
}
