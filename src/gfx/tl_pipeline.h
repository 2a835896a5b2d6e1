#pragma once
// The transform-and-lighting pipeline: the vertex work of every frame.
// Positions arrive in blocks of four (four x, four y, four z, four spare
// floats), are transformed by the top matrix of one of the transform
// library's stacks and leave as one four-float position each.
//
// Two output forms exist:
// - screen form (x, y in pixels, z depth 0..1, rhw = 1 / w): what Transform,
//   TransformPoints and TransformParticles write (their matrix already maps to
//   the screen, or the pipeline maps it);
// - clip form (X, Y, Z, W before the perspective divide): what the clipping
//   transforms write (TransformClip, TransformPointsClip and the terrain
//   transforms), so that ClipTriangles can cut triangles against the view
//   volume without losing perspective; CompleteClipped then maps vertices
//   from clip form to screen form in place.
//
// Clip codes are one byte per position: bit 0 X < -W, bit 1 X > W, bit 2
// Y < -W, bit 3 Y > W, bit 4 Z < 0, bit 5 Z > W; 0 inside. Classifications
// answer 0 when every position is inside, 2 when all lie outside one plane,
// 1 otherwise.
#include <cstdint>
#include <memory>

#include "core/clip_screen_triangle.h"
#include "core/matrix.h"
#include "core/vector.h"

class CLight;
struct CBoundingVolume;

// Four positions or normals: x of the four, then y, z and a fourth group
// that the pipeline never reads (positions are taken with w = 1).
struct alignas(16) SVertexBlock {
    float x[4];
    float y[4];
    float z[4];
    float w[4];
};
static_assert(sizeof(SVertexBlock) == 64);

// One transformed position (screen or clip form), or one terrain point.
struct SVector4 {
    float x, y, z, w;
};
static_assert(sizeof(SVector4) == 16);

// A particle: world position and size (half the edge of its square).
struct SParticleRecord {
    float x, y, z, size;
};
static_assert(sizeof(SParticleRecord) == 16);

// Which position and which normal one lit colour is made from; the colour
// goes to the normal's index.
struct SLightingPair {
    uint16_t position;
    uint16_t normal;
};
static_assert(sizeof(SLightingPair) == 4);

// A position projected for the software rasteriser: x and y in 16.16 fixed
// point.
struct SProjectedPoint {
    int32_t x, y;
};
static_assert(sizeof(SProjectedPoint) == 8);

// How ProjectBlocks maps projected x and y (after the division by w) to its
// output: x * scaleX + offsetX, y * scaleY + offsetY. Null stands for the
// identity.
struct SProjectionParams {
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
};

enum : uint8_t {
    kClipNegX = 0x01,
    kClipPosX = 0x02,
    kClipNegY = 0x04,
    kClipPosY = 0x08,
    kClipNear = 0x10,
    kClipFar = 0x20,
};

// The clipped output of a triangle list stays within this many times the
// input's vertex and index counts.
constexpr int32_t kClipGrowth = 10;

class ITLPipeline {
public:
    virtual ~ITLPipeline() = default;

    // Size of the viewport in pixels; the screen mapping of clip-form
    // positions uses the integer halves, as the viewport matrix does.
    virtual void SetScreenSize(float width, float height) = 0;
    // The scene light for LightVertices (held without a reference; null for none).
    virtual void SetLight(CLight* light) = 0;
    // Ambient light added to every lit colour (0 to 1).
    virtual void SetAmbient(float red, float green, float blue) = 0;
    // The projection matrix, transposed; its w row gives view depth from w.
    virtual void SetProjection(const CMatrix& transposed) = 0;
    // Distances at which the post-pass fog starts and becomes complete.
    virtual void SetFogRange(float start, float end) = 0;

    // Fills the volume (centre, radius and box) from the positions of the blocks.
    virtual void ComputeBounds(CBoundingVolume& volume, const SVertexBlock* blocks, int32_t blockCount) = 0;

    virtual int TransformPointsClip(const CMatrix& matrix, const CVector* points, SVector4* out, uint8_t* codes,
                                    int32_t count) = 0;
    virtual int TransformClip(const CMatrix& matrix, const SVertexBlock* blocks, SVector4* out, uint8_t* codes,
                              int32_t blockCount) = 0;
    virtual void TransformPoints(const CMatrix& matrix, const CVector* points, SVector4* out, int32_t count) = 0;
    // Answers 0: the caller transforms only what it knows to be inside.
    virtual int Transform(const CMatrix& matrix, const SVertexBlock* blocks, SVector4* out, int32_t blockCount) = 0;
    // Terrain points are four floats each (the fourth not read); both write clip form.
    virtual int TransformTerrainClip(const CMatrix& matrix, const SVector4* points, SVector4* out, uint8_t* codes,
                                     int32_t count) = 0;
    virtual int TransformTerrain(const CMatrix& matrix, const SVector4* points, SVector4* out, int32_t count) = 0;

    // Four screen-aligned corners per particle, in the order top-left,
    // top-right, bottom-right, bottom-left; writes x, y, z, rhw of each and a
    // screen outcode per vertex (the bits of ComputeOutcode). A particle
    // behind the near plane gets a negative z. The matrix is the clip
    // matrix, transposed.
    virtual int TransformParticles(const CMatrix& transposed, const SParticleRecord* particles, CTLVertex* vertices,
                                   uint8_t* codes, int32_t count) = 0;

    virtual void ProjectBlocks(const CMatrix& matrix, const SVertexBlock* blocks, SProjectedPoint* out,
                               int32_t blockCount, const SProjectionParams* params) = 0;

    // Maps clip-form positions at the head of the vertices to screen form.
    virtual void CompleteClipped(CTLVertex* vertices, int32_t count) = 0;
    // Vertex fog over screen-form vertices: scales the specular alpha (the
    // fog factor, 255 = clear) by the fog of the vertex's view depth.
    virtual void PostPass(CTLVertex* vertices, int32_t count) = 0;
    // Clips a triangle list of clip-form vertices against the view volume.
    // vertexCount and indexCount go in as the input counts and come back as
    // the output counts; new vertices are appended after the given ones (the
    // vertex array has room for kClipGrowth times the input count, the output
    // indices for kClipGrowth times the input indices). Triangles with an
    // index past the vertices are dropped.
    virtual void ClipTriangles(CTLVertex* vertices, const uint8_t* codes, const uint16_t* indices,
                               uint16_t* outIndices, int32_t& vertexCount, int32_t& indexCount) = 0;
    // One diffuse colour per lighting pair, written at the pair's normal
    // index: emissive (three floats) plus ambient plus the scene light and the
    // given lights, each channel clamped to 1.
    virtual void LightVertices(const SVertexBlock* blocks, const SVertexBlock* normals, uint32_t* diffuse,
                               const SLightingPair* pairs, int32_t pairCount, CLight* const* lights,
                               int32_t lightCount, const float* emissive) = 0;
};

// The process-wide pipeline (the transform library holds it without owning it).
ITLPipeline* GetTLPipeline();
// A pipeline of its own, for code that must not share the process-wide state.
std::unique_ptr<ITLPipeline> CreateTLPipeline();
