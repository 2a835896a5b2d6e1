/*
 * Transforms, clips, lights and fogs vertices on the CPU. Transform and TransformPoints divide by
 * w at once, while the clip variants keep undivided x, y, z and w with a code byte per vertex.
 * Clip-form vertices go through ClipTriangles, then CompleteClipped divides them and maps them to
 * the screen, and PostPass reads the resulting 1/w to put fog in the specular alpha. Screen size,
 * projection, lights and fog range are state kept between calls, so they have to be set before the
 * steps that read them.
 */
#include "gfx/tl_pipeline.h"

#include <algorithm>
#include <cmath>

#include "gfx/light.h"
#include "gfx/transform_library.h"

// The loops below keep the four lanes of a block in step so that the compiler
// turns each into vector instructions; branches inside them are written as
// selects.

namespace {

// A w this close to zero is taken as this, with its sign, so that a position
// in the plane of the eye still divides to finite values.
constexpr float kTinyW = 1e-30f;

inline float SafeW(float w) { return std::fabs(w) < kTinyW ? (w < 0.0f ? -kTinyW : kTinyW) : w; }

// A coordinate exactly on a plane counts as inside: with w = 2, x = 2 gives no bit and x = 3 gives
// kClipPosX. With a negative w both bits of an axis can be set, as for x = 0 and w = -1. Depth
// runs from 0 to w, not from -w.
inline uint8_t ClipCode(float x, float y, float z, float w) {
    return static_cast<uint8_t>((x < -w ? kClipNegX : 0) | (x > w ? kClipPosX : 0) | (y < -w ? kClipNegY : 0) |
                                (y > w ? kClipPosY : 0) | (z < 0.0f ? kClipNear : 0) | (z > w ? kClipFar : 0));
}

// 2 when all positions are outside one plane, 0 when all are inside, else 1;
// nothing at all is outside.
inline int Classify(uint32_t all, uint32_t any, int32_t count) {
    if (count <= 0 || all) return 2;
    return any ? 1 : 0;
}

// Channel value 0..1 to a byte, rounded; NaN reads as 0.
inline uint32_t ToByte(float v) {
    float clamped = v > 0.0f ? v : 0.0f;
    clamped = clamped < 1.0f ? clamped : 1.0f;
    return static_cast<uint32_t>(static_cast<int32_t>(clamped * 255.0f + 0.5f));
}

// Saturating conversion to 16.16 fixed point.
inline int32_t ToFixed(float v) {
    // 2147483520 is the largest float below 2^31, so whatever passes both tests fits an int32_t.
    // The tests are negated so that NaN fails the first one and comes out as INT32_MAX. For
    // example 1.5 gives 98304, and 40000 saturates.
    const float scaled = v * 65536.0f;
    if (!(scaled < 2147483520.0f)) return scaled >= 0.0f || scaled != scaled ? INT32_MAX : INT32_MIN;
    if (!(scaled > -2147483520.0f)) return INT32_MIN;
    return static_cast<int32_t>(std::lrint(scaled));
}

// Signed distance of a clip-form vertex from one plane of the view volume
// (the plane of clip code bit `plane`); inside where it is not negative.
float PlaneDistance(const CTLVertex& v, int plane) {
    // Clip form keeps w in rhw, so these are the tests of ClipCode written as differences. The
    // case numbers have to follow the bit order of the kClip constants, because ClipTriangles uses
    // one number both to test a code and to pick the plane.
    switch (plane) {
    case 0: return v.sx + v.rhw;
    case 1: return v.rhw - v.sx;
    case 2: return v.sy + v.rhw;
    case 3: return v.rhw - v.sy;
    case 4: return v.sz;
    default: return v.rhw - v.sz;
    }
}

// Puts a vertex made by clipping exactly inside the volume, so that rounding
// never leaves it a hair outside the screen after the divide. Only for the
// corners of a polygon clipped against every plane it crossed: a corner made
// at one plane may still lie far outside another, and moving it onto that
// plane would leave its texture point and colours behind (the texture of a
// large figure would be drawn stretched towards the screen's corners).
void SnapInside(CTLVertex& v) {
    const float w = v.rhw;
    // std::clamp needs a low bound no greater than its high one, which -w and w break for a
    // negative w. NaN fails this test too.
    if (!(w > 0.0f)) return;
    v.sx = std::clamp(v.sx, -w, w);
    v.sy = std::clamp(v.sy, -w, w);
    v.sz = std::clamp(v.sz, 0.0f, w);
}

class CTLPipeline final : public ITLPipeline {
public:
    CTLPipeline() { m_projection = CMatrix::Identity(); }

    // The clamp keeps the size in int32_t range before the cast, and the shift drops the odd
    // pixel: a width of 641 gives a half of 320. The full size is stored as given, for the
    // outcodes of particle corners.
    void SetScreenSize(float width, float height) override {
        // The same integer halves as the viewport matrix.
        m_halfWidth = static_cast<float>(static_cast<int32_t>(std::clamp(width, 0.0f, 1e9f)) >> 1);
        m_halfHeight = static_cast<float>(static_cast<int32_t>(std::clamp(height, 0.0f, 1e9f)) >> 1);
        m_width = width;
        m_height = height;
    }
    // Only the pointer is kept, without taking a reference, so the light has to stay alive while
    // LightVertices may use it. Null is allowed and gives an alpha of 255.
    void SetLight(CLight* light) override { m_light = light; }
    void SetAmbient(float red, float green, float blue) override {
        m_ambient[0] = red;
        m_ambient[1] = green;
        m_ambient[2] = blue;
    }
    void SetProjection(const CMatrix& transposed) override {
        m_projection = transposed;
        // w grows by this per unit of view depth; without a perspective
        // projection w is the depth itself.
        const float perDepth = transposed.m[2][3];
        m_wPerDepth = perDepth > 0.0f ? perDepth : 1.0f;
    }
    void SetFogRange(float start, float end) override {
        m_fogStart = start;
        m_fogEnd = end;
    }

    void ComputeBounds(CBoundingVolume& volume, const SVertexBlock* blocks, int32_t blockCount) override;
    int TransformPointsClip(const CMatrix& m, const CVector* points, SVector4* out, uint8_t* codes,
                            int32_t count) override;
    int TransformClip(const CMatrix& m, const SVertexBlock* blocks, SVector4* out, uint8_t* codes,
                      int32_t blockCount) override;
    void TransformPoints(const CMatrix& m, const CVector* points, SVector4* out, int32_t count) override;
    int Transform(const CMatrix& m, const SVertexBlock* blocks, SVector4* out, int32_t blockCount) override;
    int TransformTerrainClip(const CMatrix& m, const SVector4* points, SVector4* out, uint8_t* codes,
                             int32_t count) override;
    int TransformTerrain(const CMatrix& m, const SVector4* points, SVector4* out, int32_t count) override;
    int TransformParticles(const CMatrix& transposed, const SParticleRecord* particles, CTLVertex* vertices,
                           uint8_t* codes, int32_t count) override;
    void ProjectBlocks(const CMatrix& m, const SVertexBlock* blocks, SProjectedPoint* out, int32_t blockCount,
                       const SProjectionParams* params) override;
    void CompleteClipped(CTLVertex* vertices, int32_t count) override;
    void PostPass(CTLVertex* vertices, int32_t count) override;
    void ClipTriangles(CTLVertex* vertices, const uint8_t* codes, const uint16_t* indices, uint16_t* outIndices,
                       int32_t& vertexCount, int32_t& indexCount) override;
    void LightVertices(const SVertexBlock* blocks, const SVertexBlock* normals, uint32_t* diffuse,
                       const SLightingPair* pairs, int32_t pairCount, CLight* const* lights, int32_t lightCount,
                       const float* emissive) override;

private:
    // Clip form (and, with codes, clip codes) of points with x, y and z members.
    template <class Point>
    int ClipPoints(const CMatrix& m, const Point* points, SVector4* out, uint8_t* codes, int32_t count);

    float m_width = 0.0f;
    float m_height = 0.0f;
    float m_halfWidth = 0.0f;
    float m_halfHeight = 0.0f;
    CLight* m_light = nullptr;
    float m_ambient[3] = {};
    // Stored transposed, as handed over. TransformParticles reads only its diagonal scales, which
    // transposing leaves in place.
    CMatrix m_projection;
    float m_wPerDepth = 1.0f;
    float m_fogStart = 0.0f;
    float m_fogEnd = 0.0f;
};

// Finds the box lane by lane, folds the four lanes together, then takes the radius from a second
// pass around the box centre. All four lanes of each block count, so spare lanes must hold a
// position that belongs to the mesh or they stretch the bounds. With no blocks the volume stays as
// its constructor leaves it.
void CTLPipeline::ComputeBounds(CBoundingVolume& volume, const SVertexBlock* blocks, int32_t blockCount) {
    volume = CBoundingVolume();
    if (blockCount <= 0 || !blocks) return;
    float low[3][4];
    float high[3][4];
    for (int l = 0; l < 4; ++l) {
        low[0][l] = high[0][l] = blocks[0].x[l];
        low[1][l] = high[1][l] = blocks[0].y[l];
        low[2][l] = high[2][l] = blocks[0].z[l];
    }
    for (int32_t b = 1; b < blockCount; ++b) {
        const SVertexBlock& block = blocks[b];
        for (int l = 0; l < 4; ++l) {
            low[0][l] = std::min(low[0][l], block.x[l]);
            high[0][l] = std::max(high[0][l], block.x[l]);
            low[1][l] = std::min(low[1][l], block.y[l]);
            high[1][l] = std::max(high[1][l], block.y[l]);
            low[2][l] = std::min(low[2][l], block.z[l]);
            high[2][l] = std::max(high[2][l], block.z[l]);
        }
    }
    float lo[3];
    float hi[3];
    for (int a = 0; a < 3; ++a) {
        lo[a] = std::min(std::min(low[a][0], low[a][1]), std::min(low[a][2], low[a][3]));
        hi[a] = std::max(std::max(high[a][0], high[a][1]), std::max(high[a][2], high[a][3]));
    }
    const CVector centre((lo[0] + hi[0]) * 0.5f, (lo[1] + hi[1]) * 0.5f, (lo[2] + hi[2]) * 0.5f);
    float farthest = 0.0f;
    for (int32_t b = 0; b < blockCount; ++b) {
        const SVertexBlock& block = blocks[b];
        for (int l = 0; l < 4; ++l) {
            const float dx = block.x[l] - centre.x;
            const float dy = block.y[l] - centre.y;
            const float dz = block.z[l] - centre.z;
            farthest = std::max(farthest, dx * dx + dy * dy + dz * dz);
        }
    }
    volume.flags = CBoundingVolume::kRadiusValid | CBoundingVolume::kBoxValid;
    volume.centre = centre;
    volume.radius = std::sqrt(farthest);
    // The box is stored relative to the centre: x from 2 to 6 gives a centre of 4 and an extent of
    // -2 to 2.
    volume.boxMin = CVector(lo[0], lo[1], lo[2]) - centre;
    volume.boxMax = CVector(hi[0], hi[1], hi[2]) - centre;
}

// Leaves 1/w in the fourth member and makes no clip codes. It is for positions in front of the
// eye: w is used as it is and must not be zero. The answer 0 matches Classify's value for nothing
// outside. The output takes four entries per block.
int CTLPipeline::Transform(const CMatrix& m, const SVertexBlock* blocks, SVector4* out, int32_t blockCount) {
    const float m00 = m.m[0][0], m01 = m.m[0][1], m02 = m.m[0][2], m03 = m.m[0][3];
    const float m10 = m.m[1][0], m11 = m.m[1][1], m12 = m.m[1][2], m13 = m.m[1][3];
    const float m20 = m.m[2][0], m21 = m.m[2][1], m22 = m.m[2][2], m23 = m.m[2][3];
    const float m30 = m.m[3][0], m31 = m.m[3][1], m32 = m.m[3][2], m33 = m.m[3][3];
    for (int32_t b = 0; b < blockCount; ++b) {
        const SVertexBlock& block = blocks[b];
        float sx[4], sy[4], sz[4], rhw[4];
        for (int l = 0; l < 4; ++l) {
            const float x = block.x[l], y = block.y[l], z = block.z[l];
            const float r = 1.0f / (m30 * x + m31 * y + m32 * z + m33);
            sx[l] = (m00 * x + m01 * y + m02 * z + m03) * r;
            sy[l] = (m10 * x + m11 * y + m12 * z + m13) * r;
            sz[l] = (m20 * x + m21 * y + m22 * z + m23) * r;
            rhw[l] = r;
        }
        SVector4* o = out + 4 * b;
        for (int l = 0; l < 4; ++l) o[l] = {sx[l], sy[l], sz[l], rhw[l]};
    }
    return 0;
}

// Keeps x, y, z and w undivided, because an edge that crosses the plane of the eye can only be cut
// correctly before the divide. Fills four entries of out and codes per block, and spare lanes take
// part in the answer.
int CTLPipeline::TransformClip(const CMatrix& m, const SVertexBlock* blocks, SVector4* out, uint8_t* codes,
                               int32_t blockCount) {
    const float m00 = m.m[0][0], m01 = m.m[0][1], m02 = m.m[0][2], m03 = m.m[0][3];
    const float m10 = m.m[1][0], m11 = m.m[1][1], m12 = m.m[1][2], m13 = m.m[1][3];
    const float m20 = m.m[2][0], m21 = m.m[2][1], m22 = m.m[2][2], m23 = m.m[2][3];
    const float m30 = m.m[3][0], m31 = m.m[3][1], m32 = m.m[3][2], m33 = m.m[3][3];
    // The first mask keeps the planes that every vertex is outside of, the second those that at
    // least one is outside of. Codes 1 and 5 leave all = 1 and the answer 2; codes 1 and 4 leave
    // all = 0 and the answer 1, even if nothing turns out visible.
    uint32_t all = 0x3F;
    uint32_t any = 0;
    for (int32_t b = 0; b < blockCount; ++b) {
        const SVertexBlock& block = blocks[b];
        float X[4], Y[4], Z[4], W[4];
        uint8_t code[4];
        for (int l = 0; l < 4; ++l) {
            const float x = block.x[l], y = block.y[l], z = block.z[l];
            X[l] = m00 * x + m01 * y + m02 * z + m03;
            Y[l] = m10 * x + m11 * y + m12 * z + m13;
            Z[l] = m20 * x + m21 * y + m22 * z + m23;
            W[l] = m30 * x + m31 * y + m32 * z + m33;
            code[l] = ClipCode(X[l], Y[l], Z[l], W[l]);
        }
        SVector4* o = out + 4 * b;
        uint8_t* c = codes + 4 * b;
        for (int l = 0; l < 4; ++l) {
            o[l] = {X[l], Y[l], Z[l], W[l]};
            c[l] = code[l];
            all &= code[l];
            any |= code[l];
        }
    }
    return Classify(all, any, blockCount);
}

template <class Point>
int CTLPipeline::ClipPoints(const CMatrix& m, const Point* points, SVector4* out, uint8_t* codes, int32_t count) {
    uint32_t all = 0x3F;
    uint32_t any = 0;
    for (int32_t i = 0; i < count; ++i) {
        // A fourth member of the point is not read; the position counts as having w = 1.
        const float x = points[i].x, y = points[i].y, z = points[i].z;
        const float X = m.m[0][0] * x + m.m[0][1] * y + m.m[0][2] * z + m.m[0][3];
        const float Y = m.m[1][0] * x + m.m[1][1] * y + m.m[1][2] * z + m.m[1][3];
        const float Z = m.m[2][0] * x + m.m[2][1] * y + m.m[2][2] * z + m.m[2][3];
        const float W = m.m[3][0] * x + m.m[3][1] * y + m.m[3][2] * z + m.m[3][3];
        out[i] = {X, Y, Z, W};
        if (codes) {
            const uint8_t code = ClipCode(X, Y, Z, W);
            codes[i] = code;
            all &= code;
            any |= code;
        }
    }
    return Classify(all, any, count);
}

int CTLPipeline::TransformPointsClip(const CMatrix& m, const CVector* points, SVector4* out, uint8_t* codes,
                                     int32_t count) {
    return ClipPoints(m, points, out, codes, count);
}

void CTLPipeline::TransformPoints(const CMatrix& m, const CVector* points, SVector4* out, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const float x = points[i].x, y = points[i].y, z = points[i].z;
        const float r = 1.0f / (m.m[3][0] * x + m.m[3][1] * y + m.m[3][2] * z + m.m[3][3]);
        out[i] = {(m.m[0][0] * x + m.m[0][1] * y + m.m[0][2] * z + m.m[0][3]) * r,
                  (m.m[1][0] * x + m.m[1][1] * y + m.m[1][2] * z + m.m[1][3]) * r,
                  (m.m[2][0] * x + m.m[2][1] * y + m.m[2][2] * z + m.m[2][3]) * r, r};
    }
}

int CTLPipeline::TransformTerrainClip(const CMatrix& m, const SVector4* points, SVector4* out, uint8_t* codes,
                                      int32_t count) {
    return ClipPoints(m, points, out, codes, count);
}

// The result stays undivided, unlike that of Transform. Without codes the mask in ClipPoints stays
// 0x3F and its answer says nothing about the points, so 0 is returned in its place.
int CTLPipeline::TransformTerrain(const CMatrix& m, const SVector4* points, SVector4* out, int32_t count) {
    ClipPoints(m, points, out, static_cast<uint8_t*>(nullptr), count);
    return 0;
}

// Turns each particle into a screen-aligned quad of four vertices, writing only position, depth
// and 1/w. The vertices are on the screen already, so CompleteClipped must not run over them.
// Screen size and projection have to be set first.
int CTLPipeline::TransformParticles(const CMatrix& t, const SParticleRecord* particles, CTLVertex* vertices,
                                    uint8_t* codes, int32_t count) {
    // The clip matrix is handed over transposed.
    const float kx = m_projection.m[0][0] * m_halfWidth;
    const float ky = m_projection.m[1][1] * m_halfHeight;
    bool allOutside = true;
    uint32_t any = 0;
    for (int32_t i = 0; i < count; ++i) {
        const SParticleRecord& p = particles[i];
        const float X = t.m[0][0] * p.x + t.m[1][0] * p.y + t.m[2][0] * p.z + t.m[3][0];
        const float Y = t.m[0][1] * p.x + t.m[1][1] * p.y + t.m[2][1] * p.z + t.m[3][1];
        const float Z = t.m[0][2] * p.x + t.m[1][2] * p.y + t.m[2][2] * p.z + t.m[3][2];
        const float W = t.m[0][3] * p.x + t.m[1][3] * p.y + t.m[2][3] * p.z + t.m[3][3];
        CTLVertex* v = vertices + 4 * i;
        uint8_t* c = codes + 4 * i;
        uint32_t particleAll = 0x3F;
        // Negated comparisons send a NaN depth or w into this branch as well, so the division
        // below sees only a positive w.
        if (!(W > kTinyW) || !(Z >= 0.0f)) {
            // Behind the near plane: a negative depth drops the particle.
            for (int k = 0; k < 4; ++k) {
                v[k].sx = v[k].sy = 0.0f;
                v[k].sz = -1.0f;
                v[k].rhw = 0.0f;
                c[k] = static_cast<uint8_t>(kOutNear);
            }
            particleAll = kOutNear;
            any |= kOutNear;
        } else {
            const float r = 1.0f / W;
            const float x = m_halfWidth + m_halfWidth * X * r;
            const float y = m_halfHeight - m_halfHeight * Y * r;
            const float z = Z * r;
            // The size is half a side before projection: size 1, a projection scale of 1, a half
            // width of 320 and w = 4 give hx = 80, a quad 160 pixels wide.
            const float hx = p.size * kx * r;
            const float hy = p.size * ky * r;
            // Corners run top left, top right, bottom right, bottom left, since screen y grows
            // downwards.
            const float cx[4] = {x - hx, x + hx, x + hx, x - hx};
            const float cy[4] = {y - hy, y - hy, y + hy, y + hy};
            for (int k = 0; k < 4; ++k) {
                v[k].sx = cx[k];
                v[k].sy = cy[k];
                v[k].sz = z;
                v[k].rhw = r;
                const uint32_t code = ComputeOutcode(v[k], m_width, m_height);
                c[k] = static_cast<uint8_t>(code);
                particleAll &= code;
                any |= code;
            }
        }
        // Each particle is tested by itself, so one off the left edge and one off the right
        // together still answer 2. Combining the codes of all vertices, as TransformClip does,
        // would answer 1 there.
        allOutside = allOutside && particleAll != 0;
    }
    return Classify(allOutside ? 1u : 0u, any, count);
}

void CTLPipeline::ProjectBlocks(const CMatrix& m, const SVertexBlock* blocks, SProjectedPoint* out,
                                int32_t blockCount, const SProjectionParams* params) {
    const SProjectionParams identity;
    const SProjectionParams& p = params ? *params : identity;
    for (int32_t b = 0; b < blockCount; ++b) {
        const SVertexBlock& block = blocks[b];
        for (int l = 0; l < 4; ++l) {
            const float x = block.x[l], y = block.y[l], z = block.z[l];
            const float X = m.m[0][0] * x + m.m[0][1] * y + m.m[0][2] * z + m.m[0][3];
            const float Y = m.m[1][0] * x + m.m[1][1] * y + m.m[1][2] * z + m.m[1][3];
            // SafeW keeps the reciprocal finite at w = 0, and ToFixed saturates what falls outside
            // the 16.16 range. A projected x of 0.5 with a scale of 256 and no offset gives 128,
            // stored as 8388608.
            const float r = 1.0f / SafeW(m.m[3][0] * x + m.m[3][1] * y + m.m[3][2] * z + m.m[3][3]);
            out[4 * b + l] = {ToFixed(X * r * p.scaleX + p.offsetX), ToFixed(Y * r * p.scaleY + p.offsetY)};
        }
    }
}

// Expects w in rhw and replaces it by 1/w, so it must run once per vertex, after ClipTriangles and
// before PostPass, and over the vertices that clipping added too. With w = 2 and a half width of
// 320, x = 1 lands at 480 and x = -2 at 0.
void CTLPipeline::CompleteClipped(CTLVertex* vertices, int32_t count) {
    const float hw = m_halfWidth;
    const float hh = m_halfHeight;
    for (int32_t i = 0; i < count; ++i) {
        CTLVertex& v = vertices[i];
        // Divisions rather than a product with the reciprocal: a corner that
        // clipping put on a plane (X = -W) then maps exactly onto the edge.
        const float w = SafeW(v.rhw);
        v.sx = hw + hw * (v.sx / w);
        v.sy = hh - hh * (v.sy / w);
        v.sz = v.sz / w;
        v.rhw = 1.0f / w;
    }
}

void CTLPipeline::PostPass(CTLVertex* vertices, int32_t count) {
    // Linear fog over the view depth: 1 (clear) before the start, 0 past the
    // end. A range that is empty or reversed fogs everything past its end.
    const float span = m_fogEnd - m_fogStart;
    const float inverseSpan = span > 0.0f ? 1.0f / span : 0.0f;
    const float end = m_fogEnd;
    const float wPerDepth = m_wPerDepth;
    for (int32_t i = 0; i < count; ++i) {
        CTLVertex& v = vertices[i];
        // Since rhw is 1/w and w is the depth times wPerDepth, this gets the view depth back. A
        // vertex with rhw = 0 comes out infinitely deep.
        const float depth = 1.0f / (v.rhw * wPerDepth);
        float clear = span > 0.0f ? (end - depth) * inverseSpan : (depth < end ? 1.0f : 0.0f);
        clear = clear > 0.0f ? (clear < 1.0f ? clear : 1.0f) : 0.0f;
        // Fog scales the alpha already there, so a second pass would fog twice. With a range of 10
        // to 50 and a depth of 20, clear is 0.75 and an alpha of 255 becomes 191.
        const uint32_t alpha = static_cast<uint32_t>(static_cast<float>(v.specular >> 24) * clear + 0.5f);
        v.specular = (v.specular & 0x00FFFFFFu) | alpha << 24;
    }
}

// Cuts each triangle against the planes its corners are outside of, appends new vertices after the
// given ones and writes a new index list. The vertex array needs room for kClipGrowth times the
// incoming count, capped at 65536. A triangle cut by all six planes can reach nine corners, thus
// seven triangles and 21 indices, so outIndices must allow for growth and must not be the input
// list.
void CTLPipeline::ClipTriangles(CTLVertex* vertices, const uint8_t* codes, const uint16_t* indices,
                                uint16_t* outIndices, int32_t& vertexCount, int32_t& indexCount) {
    const int32_t inVertices = vertexCount;
    const int32_t inIndices = indexCount;
    indexCount = 0;
    if (inVertices <= 0 || inIndices <= 0) return;
    // Indices have 16 bits, hence the cap of 0x10000 vertices. The product is formed in 64 bits so
    // that it cannot overflow.
    const int64_t vertexLimit = std::min<int64_t>(int64_t(kClipGrowth) * inVertices, 0x10000);
    int32_t vertices_ = inVertices;
    int32_t written = 0;

    // A clipped polygon: corners with the index they came from (-1 for new ones).
    constexpr int kMaxCorners = 16;
    struct Corner {
        CTLVertex v;
        int32_t index;
    };
    Corner polygon[kMaxCorners];
    Corner next[kMaxCorners];

    for (int32_t t = 0; t + 2 < inIndices; t += 3) {
        const uint16_t i0 = indices[t], i1 = indices[t + 1], i2 = indices[t + 2];
        // Codes exist only for the incoming vertices, so a triangle with an index beyond them is
        // left out.
        if (i0 >= inVertices || i1 >= inVertices || i2 >= inVertices) continue;
        const uint32_t c0 = codes[i0], c1 = codes[i1], c2 = codes[i2];
        if (c0 & c1 & c2) continue;
        const uint32_t planes = c0 | c1 | c2;
        if (!planes) {
            outIndices[written++] = i0;
            outIndices[written++] = i1;
            outIndices[written++] = i2;
            continue;
        }
        int n = 3;
        polygon[0] = {vertices[i0], i0};
        polygon[1] = {vertices[i1], i1};
        polygon[2] = {vertices[i2], i2};
        bool overflow = false;
        for (int plane = 0; plane < 6 && n >= 3 && !overflow; ++plane) {
            // A plane that holds all three original corners needs no cut: new corners lie between
            // existing ones and cannot leave it.
            if (!(planes & (1u << plane))) continue;
            int m = 0;
            for (int k = 0; k < n; ++k) {
                // Each edge adds at most two corners; a polygon that would
                // outgrow the buffer (only non-finite data does that) is dropped.
                if (m + 2 > kMaxCorners) {
                    overflow = true;
                    break;
                }
                const Corner& a = polygon[k];
                const Corner& b = polygon[k + 1 < n ? k + 1 : 0];
                const float da = PlaneDistance(a.v, plane);
                const float db = PlaneDistance(b.v, plane);
                const bool inA = da >= 0.0f;
                if (inA) next[m++] = a;
                if (inA != (db >= 0.0f)) {
                    // Clip-form fields interpolate linearly like the others.
                    next[m] = {LerpTLVertex(a.v, b.v, da / (da - db)), -1};
                    ++m;
                }
            }
            std::copy(next, next + m, polygon);
            n = m;
        }
        if (overflow || n < 3) continue;
        // New corners are counted before any is stored, so a triangle that does not fit is dropped
        // whole, with no vertex or index left behind. Later triangles are still tried.
        int fresh = 0;
        for (int k = 0; k < n; ++k) fresh += polygon[k].index < 0;
        if (vertices_ + fresh > vertexLimit) continue;
        for (int k = 0; k < n; ++k) {
            if (polygon[k].index >= 0) continue;
            SnapInside(polygon[k].v);
            vertices[vertices_] = polygon[k].v;
            polygon[k].index = vertices_++;
        }
        // A fan around the first corner keeps the winding: five corners give (0,1,2), (0,2,3) and
        // (0,3,4).
        for (int k = 1; k + 1 < n; ++k) {
            outIndices[written++] = static_cast<uint16_t>(polygon[0].index);
            outIndices[written++] = static_cast<uint16_t>(polygon[k].index);
            outIndices[written++] = static_cast<uint16_t>(polygon[k + 1].index);
        }
    }
    vertexCount = vertices_;
    indexCount = written;
}

// Starts each pair from the clamped sum of emissive and ambient, adds m_light and then the listed
// lights, and packs the result as 0xAARRGGBB. A light that is both m_light and in the list counts
// twice. Null entries are skipped, and a null emissive counts as black.
void CTLPipeline::LightVertices(const SVertexBlock* blocks, const SVertexBlock* normals, uint32_t* diffuse,
                                const SLightingPair* pairs, int32_t pairCount, CLight* const* lights,
                                int32_t lightCount, const float* emissive) {
    const float baseR = std::min(1.0f, (emissive ? emissive[0] : 0.0f) + m_ambient[0]);
    const float baseG = std::min(1.0f, (emissive ? emissive[1] : 0.0f) + m_ambient[1]);
    const float baseB = std::min(1.0f, (emissive ? emissive[2] : 0.0f) + m_ambient[2]);
    const uint32_t alpha = ToByte(m_light ? m_light->GetLitDiffuse().a : 1.0f) << 24;

    // Pairs go through in batches: gathered into lanes, lit light by light
    // with straight loops, then packed.
    constexpr int kBatch = 64;
    alignas(32) float px[kBatch], py[kBatch], pz[kBatch], nx[kBatch], ny[kBatch], nz[kBatch];
    alignas(32) float r[kBatch], g[kBatch], b[kBatch];
    alignas(32) uint32_t packed[kBatch];

    auto addDirectional = [&](int n, const CVector& dir, const SColorValue& colour) {
        for (int i = 0; i < n; ++i) {
            // The direction runs the way the light travels, hence the minus: direction (0, 0, 1)
            // on normal (0, 0, -1) gives 1. Surfaces facing away give a negative value, cut to 0
            // so that they are not darkened.
            float c = -(dir.x * nx[i] + dir.y * ny[i] + dir.z * nz[i]);
            c = c > 0.0f ? c : 0.0f;
            r[i] = std::min(1.0f, c * colour.r + r[i]);
            g[i] = std::min(1.0f, c * colour.g + g[i]);
            b[i] = std::min(1.0f, c * colour.b + b[i]);
        }
    };
    auto addPoint = [&](int n, const CVector& at, float inverseSquaredRange, const SColorValue& colour) {
        for (int i = 0; i < n; ++i) {
            const float dx = at.x - px[i], dy = at.y - py[i], dz = at.z - pz[i];
            const float q = dx * dx + dy * dy + dz * dz;
            // Falls off with the squared distance: at range 10 (factor 0.01) and distance 5 it is
            // 1 - 25 * 0.01 = 0.75.
            const float c = 1.0f - q * inverseSquaredRange;
            // s: cosine between the direction to the light and the normal;
            // surfaces facing away fade out as it reaches -1. A position on
            // the light has a zero product and counts as facing it.
            const float s = (dx * nx[i] + dy * ny[i] + dz * nz[i]) / std::sqrt(std::max(q, 1e-30f));
            // 1 for s > 0, else s + 1; no light past the range.
            const float w = std::min(1.0f, s + 1.0f);
            // Past the range c is negative, and the max keeps the light from subtracting colour.
            // The cosine in s holds only for normals of unit length.
            const float gain = w * std::max(c, 0.0f);
            r[i] = std::min(1.0f, gain * colour.r + r[i]);
            g[i] = std::min(1.0f, gain * colour.g + g[i]);
            b[i] = std::min(1.0f, gain * colour.b + b[i]);
        }
    };

    for (int32_t start = 0; start < pairCount; start += kBatch) {
        const int n = static_cast<int>(std::min<int32_t>(kBatch, pairCount - start));
        for (int i = 0; i < n; ++i) {
            const SLightingPair& pair = pairs[start + i];
            // An index counts single vertices across blocks of four: 14 is block 3, lane 2.
            const SVertexBlock& p = blocks[pair.position >> 2];
            const SVertexBlock& q = normals[pair.normal >> 2];
            const int pl = pair.position & 3;
            const int ql = pair.normal & 3;
            px[i] = p.x[pl];
            py[i] = p.y[pl];
            pz[i] = p.z[pl];
            nx[i] = q.x[ql];
            ny[i] = q.y[ql];
            nz[i] = q.z[ql];
            r[i] = baseR;
            g[i] = baseG;
            b[i] = baseB;
        }
        if (m_light) addDirectional(n, m_light->ObjectDirection(), m_light->GetLitDiffuse());
        for (int32_t k = 0; k < lightCount; ++k) {
            const CLight* light = lights[k];
            if (!light) continue;
            if (light->Desc().type == kLightDirectional) {
                addDirectional(n, light->ObjectDirection(), light->GetLitDiffuse());
            } else {
                addPoint(n, light->WorldPosition(), light->GetInverseSquaredRange(), light->GetLitDiffuse());
            }
        }
        // Channels to bytes. The base and every light's addition are clamped
        // at 1 already; here from below (NaN reads as 0), then rounded.
        for (int i = 0; i < n; ++i) {
            r[i] = r[i] > 0.0f ? r[i] : 0.0f;
            g[i] = g[i] > 0.0f ? g[i] : 0.0f;
            b[i] = b[i] > 0.0f ? b[i] : 0.0f;
        }
        for (int i = 0; i < n; ++i) {
            // Adding 0.5 before the cast rounds to the nearest byte: 0.5 gives 128. A channel of
            // at most 1 gives at most 255, so none spills into its neighbour.
            packed[i] = alpha | static_cast<uint32_t>(static_cast<int32_t>(r[i] * 255.0f + 0.5f)) << 16 |
                        static_cast<uint32_t>(static_cast<int32_t>(g[i] * 255.0f + 0.5f)) << 8 |
                        static_cast<uint32_t>(static_cast<int32_t>(b[i] * 255.0f + 0.5f));
        }
        // Results are filed by normal index, so diffuse needs an entry for every normal a pair
        // names. Entries that no pair names keep their old value, and where two pairs share a
        // normal the later one stays.
        for (int i = 0; i < n; ++i) diffuse[pairs[start + i].normal] = packed[i];
    }
}

} // namespace

std::unique_ptr<ITLPipeline> CreateTLPipeline() { return std::make_unique<CTLPipeline>(); }

// One instance shared by all callers, made on the first call and owned here, so it must not be
// deleted. Settings made through it stay until replaced and hold for every other user of it.
ITLPipeline* GetTLPipeline() {
    static CTLPipeline pipeline;
    return &pipeline;
}
