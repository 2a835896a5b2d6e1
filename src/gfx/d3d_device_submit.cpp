// Mesh submission, stage binding, batches and line strips of CD3DDevice.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "core/errors.h"
#include "gfx/d3d_device.h"
#include "gfx/graphics_managers.h"
#include "gfx/render_effects.h"
#include "gfx/texture.h"
#include "gfx/texture_manager.h"
#include "gfx/texture_ref.h"
#include "gfx/transform_library.h"
#include "platform/render_lock.h"

using namespace platform;
using namespace platform::d3d;

namespace {

// Scratch shared by the mesh operations, refilled on every call; they only grow.
CAlignedArray<SVector4> g_transformed;
// One clip code per position, as the transform writes them.
CAlignedArray<uint8_t> g_positionCodes;
// Holds the vertices of the last mesh, which ScratchVertices exposes. The next mesh overwrites
// them.
CAlignedArray<CTLVertex> g_vertices;
// One clip code per assembled vertex. Several records can share a position, so SubmitMesh spreads
// the position codes into this array.
CAlignedArray<uint8_t> g_vertexCodes;
CAlignedArray<uint16_t> g_clippedIndices;

// The strip vertices of the line drawing.
struct SStripVertex {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
};
// Direct3D steps through the array by the size that the vertex format implies. Four floats and two
// colours make 24 bytes, and padding or another field would shift every vertex after the first.
static_assert(sizeof(SStripVertex) == 24);
CAlignedArray<SStripVertex> g_stripVertices;

// For transformed vertices Direct3D takes the fog factor from the alpha of the specular colour,
// and 0xFF there means no fog.
constexpr uint32_t kNoFog = 0xFF000000;

// Grows without keeping the contents: the arrays are rewritten whole.
template <class T>
T* Scratch(CAlignedArray<T>& array, int32_t count) {
    // Emptied before growing, so there are no old elements to carry over. Pointers from an earlier
    // call on the same array must not be used after this.
    if (count > array.GetCapacity()) array.SetSize(0);
    // At least one element, so a count of 0 still leaves the array with storage.
    array.SetSize(std::max<int32_t>(count, 1));
    return array.GetData();
}

// Expands each record into a full vertex. Output vertex i is record i, which is why the mesh
// indices can be used on the result unchanged. The record's indices are not checked, so they must
// fit the transformed positions, the colour arrays and the texture coordinates.
void AssembleVertices(CTLVertex* out, const SVector4* transformed, const SMeshArrays& mesh, float uOffset,
                      float vOffset) {
    // Without an offset the coordinates are copied as they are and the additions are skipped.
    const bool plain = uOffset == 0.0f && vOffset == 0.0f;
    for (int32_t i = 0; i < mesh.recordCount; ++i) {
        const SMeshVertexRecord& r = mesh.records[i];
        const SVector4& p = transformed[r.position];
        CTLVertex& v = out[i];
        v.sx = p.x;
        v.sy = p.y;
        v.sz = p.z;
        v.rhw = p.w;
        v.diffuse = mesh.diffuse[r.normal];
        v.specular = mesh.specular[r.normal];
        // Two floats per pair: texCoord 3 reads elements 6 and 7.
        const float* uv = mesh.texCoords + 2 * size_t{r.texCoord};
        v.tu = plain ? uv[0] : uv[0] + uOffset;
        v.tv = plain ? uv[1] : uv[1] + vOffset;
    }
}

// Rounds by the current floating-point mode, by default to nearest with ties to even, so 2.5 gives
// 2 and 3.5 gives 4.
int32_t NearestInt(float value) { return static_cast<int32_t>(std::lrint(value)); }

} // namespace

const CAlignedArray<CTLVertex>& CD3DDevice::ScratchVertices() { return g_vertices; }

// ---- Screen bounds ----

namespace {

// The limits start inverted, at the largest float for the minima and the smallest for the maxima,
// so the first point sets all four edges.
struct BoundsAccumulator {
    float minX = 3.4028235e38f, minY = 3.4028235e38f, maxX = -3.4028235e38f, maxY = -3.4028235e38f;
    bool any = false;
    void Add(float x, float y) {
        minX = std::min(minX, x);
        minY = std::min(minY, y);
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
        any = true;
    }
    Rect Result() const {
        // One infinite edge makes the sum infinite or NaN, so a single test covers all four.
        // INT_MIN in every field marks that there are no usable bounds, as with no points at all.
        if (!any || !std::isfinite(minX + minY + maxX + maxY)) return Rect{INT_MIN, INT_MIN, INT_MIN, INT_MIN};
        // Two thousand million still fits in int32_t, so the conversion cannot overflow: an edge
        // at 3.0e9 becomes 2000000000.
        const auto clamp = [](float v) { return NearestInt(std::clamp(v, -2.0e9f, 2.0e9f)); };
        return Rect{clamp(minX), clamp(minY), clamp(maxX), clamp(maxY)};
    }
};

} // namespace

// Takes every transformed position, including any that no record refers to.
void CD3DDevice::SetScreenBounds(const SVector4* points, int32_t count) {
    BoundsAccumulator bounds;
    for (int32_t i = 0; i < count; ++i) bounds.Add(points[i].x, points[i].y);
    m_screenBounds = bounds.Result();
}

// A non-zero clip code marks a vertex outside the view, which is left out. Null codes mean that
// all vertices count.
void CD3DDevice::SetScreenBounds(const CTLVertex* vertices, const uint8_t* codes, int32_t count) {
    BoundsAccumulator bounds;
    for (int32_t i = 0; i < count; ++i)
        if (!codes || codes[i] == 0) bounds.Add(vertices[i].sx, vertices[i].sy);
    m_screenBounds = bounds.Result();
}

// ---- Meshes ----

int CD3DDevice::DrawMesh(const SMeshArrays& mesh, float uOffset, float vOffset, uint8_t fog, uint32_t flags) {
    // With both surfaces null the mesh is drawn with whatever the stages hold, and with the bound
    // effect.
    return SubmitMesh(nullptr, nullptr, mesh, uOffset, vOffset, fog, flags);
}

int CD3DDevice::DrawMeshWithOverlay(CDXDirectDrawSurface* base, CDXDirectDrawSurface* overlay,
                                    const SMeshArrays& mesh, float uOffset, float vOffset, uint8_t fog,
                                    uint32_t flags) {
    return SubmitMesh(base, overlay, mesh, uOffset, vOffset, fog, flags);
}

// Transforms the positions, then follows the classification: 2 draws nothing, 0 draws the mesh
// with its own indices, and the rest goes through the clipper. A missing library or an empty
// position array also answers 2. The scratch arrays are shared, so calls must not overlap.
int CD3DDevice::SubmitMesh(CDXDirectDrawSurface* base, CDXDirectDrawSurface* overlay, const SMeshArrays& mesh,
                           float uOffset, float vOffset, uint8_t fog, uint32_t flags) {
    CTransformLibrary* library = GetTransformLibrary();
    if (!library || mesh.positionBlockCount <= 0) return 2;
    ITLPipeline* pipeline = library->GetPipeline();
    // A block holds four positions, so 3 blocks give 12.
    const int32_t n = 4 * mesh.positionBlockCount;
    const int32_t m = mesh.recordCount;
    const int32_t k = mesh.indexCount;
    // Either surface is enough to select the two-pass draw.
    const bool twoPass = overlay != nullptr || base != nullptr;

    SVector4* transformed = Scratch(g_transformed, n);
    uint8_t* positionCodes = nullptr;
    int classification;
    // The clip stack gives positions before the divide together with clip codes, the screen stack
    // finished screen positions without codes. A non-null positionCodes therefore also tells the
    // code below that the divide is still to be done.
    if (flags & kMeshMayCross) {
        positionCodes = Scratch(g_positionCodes, n);
        classification = pipeline->TransformClip(library->GetTop(kClipStack), mesh.positions, transformed,
                                                 positionCodes, mesh.positionBlockCount);
    } else {
        classification = pipeline->Transform(library->GetTop(kScreenStack), mesh.positions, transformed,
                                             mesh.positionBlockCount);
    }
    // Leaves before the colours are written, so a mesh outside the view keeps its colour arrays as
    // they were.
    if (classification == 2) return 2;

    if (flags & kMeshConstantColours) {
        // Writes whole blocks into the caller's arrays: 5 normal blocks need room for 20 entries
        // in both diffuse and specular. The values stay there after the draw.
        const int32_t colours = 4 * mesh.normalBlockCount;
        // Fog 128 gives 0x80000000: the factor sits in the alpha byte and adds no specular light.
        const uint32_t fogColour = static_cast<uint32_t>(fog) << 24;
        for (int32_t i = 0; i < colours; ++i) {
            mesh.diffuse[i] = m_constantColor;
            mesh.specular[i] = fogColour;
        }
    }
    // Placed after the colour step, so a mesh without records or indices still gets its constant
    // colours.
    if (m <= 0 || k <= 0) return 1;

    if (classification == 0) {
        CTLVertex* vertices = Scratch(g_vertices, m);
        AssembleVertices(vertices, transformed, mesh, uOffset, vOffset);
        // The clipping transform leaves positions before the divide.
        if (positionCodes) pipeline->CompleteClipped(vertices, m);
        if (flags & kMeshScreenBounds) {
            // After CompleteClipped only the vertices hold screen coordinates, as the transformed
            // array is still in clip form. Without codes the transformed array is already in
            // screen form.
            if (positionCodes) SetScreenBounds(vertices, nullptr, m);
            else SetScreenBounds(transformed, n);
        }
        if (IsPostPassOn()) pipeline->PostPass(vertices, m);
        ReserveBatch(m);
        if (twoPass) DrawIndexedTwoPass(base, overlay, PT_TRIANGLELIST, kFvfTLVertex, vertices, m, mesh.indices, k, 0);
        else DrawIndexed(PT_TRIANGLELIST, kFvfTLVertex, vertices, m, mesh.indices, k, 0);
        return 1;
    }

    // Clipping adds vertices and indices, so both arrays get kClipGrowth times the input size. The
    // originals occupy the first m places and new vertices follow them.
    CTLVertex* vertices = Scratch(g_vertices, kClipGrowth * m);
    uint16_t* clipped = Scratch(g_clippedIndices, kClipGrowth * k);
    AssembleVertices(vertices, transformed, mesh, uOffset, vOffset);
    uint8_t* codes = Scratch(g_vertexCodes, kClipGrowth * m);
    // Without the may-cross flag there are no position codes, and every vertex is entered as
    // inside.
    for (int32_t i = 0; i < m; ++i) codes[i] = positionCodes ? positionCodes[mesh.records[i].position] : 0;
    int32_t vertexCount = m;
    int32_t indexCount = k;
    // The counts go in as the input sizes and come back as the output sizes. The indices in
    // clipped replace those of the mesh from here on.
    pipeline->ClipTriangles(vertices, codes, mesh.indices, clipped, vertexCount, indexCount);
    // Nothing is left to draw, yet the answer is 1: only the classification leads to 2.
    if (vertexCount <= 0 || indexCount <= 0) return 1;
    // Vertices made by clipping lie inside.
    std::memset(codes + m, 0, static_cast<size_t>(std::max(0, vertexCount - m)));
    // The divide has to wait until after clipping, since new vertices are cut in clip form. It
    // covers the added vertices too.
    pipeline->CompleteClipped(vertices, vertexCount);
    if (IsPostPassOn()) pipeline->PostPass(vertices, vertexCount);
    // The codes keep original vertices outside the view from widening the bounds.
    if (flags & kMeshScreenBounds) SetScreenBounds(vertices, codes, vertexCount);
    ReserveBatch(vertexCount);
    if (twoPass)
        DrawIndexedTwoPass(base, overlay, PT_TRIANGLELIST, kFvfTLVertex, vertices, vertexCount, clipped, indexCount, 0);
    else DrawIndexed(PT_TRIANGLELIST, kFvfTLVertex, vertices, vertexCount, clipped, indexCount, 0);
    return 1;
}

// Unlike SubmitMesh this has no records: vertex i is position i, with one diffuse and one specular
// colour for all. The box is classified first, so a mesh outside it costs no transform. Screen
// bounds and the post pass are not touched here.
int CD3DDevice::DrawMeshInBox(const SVertexBlock* positions, const float* texCoords, int32_t blockCount,
                              const uint16_t* indices, int32_t indexCount, uint32_t diffuse, uint32_t specular,
                              const CBoundingVolume* box, float depthScale) {
    CTransformLibrary* library = GetTransformLibrary();
    if (!library || blockCount <= 0) return 2;
    ITLPipeline* pipeline = library->GetPipeline();
    const int32_t n = 4 * blockCount;
    const int32_t k = indexCount;
    SVector4* transformed = Scratch(g_transformed, n);
    // Sized for the clipper's output already, because these codes go to ClipTriangles directly
    // instead of through a copy for each vertex.
    uint8_t* codes = Scratch(g_positionCodes, kClipGrowth * n);
    const int classification = library->ClassifyBox(box);
    if (classification == 2) return 2;
    // Only a box wholly inside, class 0, allows the direct screen transform.
    const bool clipForm = classification != 0;
    const int result = clipForm ? pipeline->TransformClip(library->GetTop(kClipStack), positions, transformed, codes,
                                                          blockCount)
                                : pipeline->Transform(library->GetTop(kScreenStack), positions, transformed,
                                                      blockCount);
    // A box that crosses the view can still hold a mesh that lies wholly outside it.
    if (result == 2) return 2;
    if (k <= 0) return 0;

    // Room for added vertices is needed only when the clipper will run.
    CTLVertex* vertices = Scratch(g_vertices, result == 0 ? n : kClipGrowth * n);
    for (int32_t i = 0; i < n; ++i) {
        CTLVertex& v = vertices[i];
        v.sx = transformed[i].x;
        v.sy = transformed[i].y;
        v.sz = transformed[i].z;
        v.rhw = transformed[i].w;
        v.diffuse = diffuse;
        v.specular = specular;
        // When given, the array must hold a pair for every position of every block: 4 blocks read
        // 32 floats. Null sets all coordinates to 0.
        v.tu = texCoords ? texCoords[2 * i] : 0.0f;
        v.tv = texCoords ? texCoords[2 * i + 1] : 0.0f;
    }
    // Must run after CompleteClipped, when the depth is final. A scale of 0.5 turns a depth of 0.8
    // into 0.4, and 1.0 skips the loop.
    const auto scaleDepth = [&](int32_t count) {
        if (depthScale != 1.0f)
            for (int32_t i = 0; i < count; ++i) vertices[i].sz *= depthScale;
    };
    if (result == 0) {
        // The box may cross the view while every vertex lies inside. Clipping is then skipped, but
        // the divide is still due.
        if (clipForm) pipeline->CompleteClipped(vertices, n);
        scaleDepth(n);
        DrawIndexed(PT_TRIANGLELIST, kFvfTLVertex, vertices, n, indices, k, 0);
        return 0;
    }
    uint16_t* clipped = Scratch(g_clippedIndices, kClipGrowth * k);
    int32_t vertexCount = n;
    int32_t outCount = k;
    pipeline->ClipTriangles(vertices, codes, indices, clipped, vertexCount, outCount);
    if (vertexCount <= 0 || outCount <= 0) return 0;
    pipeline->CompleteClipped(vertices, vertexCount);
    scaleDepth(vertexCount);
    DrawIndexed(PT_TRIANGLELIST, kFvfTLVertex, vertices, vertexCount, clipped, outCount, 0);
    return 0;
}

// ---- Drawing with effects ----

void CD3DDevice::DrawPlain(uint32_t type, uint32_t fvf, const void* vertices, int32_t vertexCount,
                           const uint16_t* indices, int32_t indexCount, uint32_t drawFlags) {
    {
        // The scope holds the render lock for the draw call alone and frees it before the
        // statistics are updated.
        RenderLockGuard lock;
        StoreResult(m_device->DrawIndexedPrimitive(type, fvf, vertices, static_cast<uint32_t>(vertexCount), indices,
                                                   static_cast<uint32_t>(indexCount), drawFlags));
    }
    // Counted for each draw call, so a mesh of 100 vertices drawn in three passes adds 300.
    m_statistics.vertices += static_cast<uint32_t>(vertexCount);
    m_statistics.triangles += static_cast<uint32_t>(indexCount) / 3;
    m_statistics.calls += 1;
}

// Points a stage at one layer of the binding: coordinate index, transform flags, then texture. A
// layer index past the end clears the stage's texture and leaves its other states alone. The
// flagsFirst argument changes only the order of the two state calls.
void CD3DDevice::BindLayer(int32_t stage, CEffectBinding& binding, size_t layer, bool flagsFirst) {
    if (layer >= binding.layers.size()) {
        SetStageSurface(stage, nullptr);
        return;
    }
    SEffectLayer& l = binding.layers[layer];
    const auto s = static_cast<uint32_t>(stage);
    // Direct3D keeps the number of the coordinate set in the low 16 bits and the mode for
    // generated coordinates above them. An index of 1 is therefore a plain set, while 0x20000 asks
    // for generated coordinates and gets the two-component transform.
    const bool transformed = l.texCoordIndex > 0xFFFF;
    if (flagsFirst && transformed) m_device->SetTextureStageState(s, TSS_TEXTURETRANSFORMFLAGS, TTFF_COUNT2);
    m_device->SetTextureStageState(s, TSS_TEXCOORDINDEX, l.texCoordIndex);
    if (!flagsFirst && transformed) m_device->SetTextureStageState(s, TSS_TEXTURETRANSFORMFLAGS, TTFF_COUNT2);
    SetStageTextureRef(stage, l.texture);
}

// Without an effect this is one plain draw. With one, the first pass fills several stages at once
// and each later pass draws the same geometry again with a single layer on stage 0.
int CD3DDevice::DrawIndexed(uint32_t type, uint32_t fvf, const void* vertices, int32_t vertexCount,
                            const uint16_t* indices, int32_t indexCount, uint32_t drawFlags) {
    CEffectBinding* binding = m_effect;
    CD3DStateBlock* effect = binding ? binding->GetEffect() : nullptr;
    if (!effect) {
        DrawPlain(type, fvf, vertices, vertexCount, indices, indexCount, drawFlags);
        return 1;
    }
    const int32_t passes = effect->GetPassCount();
    const int32_t stages = effect->GetFirstPassStages();
    const std::vector<uint32_t>& handles = effect->GetHandles();
    if (passes <= 1) {
        // The blend states set here stay in force after the draw, as this branch does not save the
        // old ones.
        if (binding->alphaBlend) {
            m_device->SetRenderState(RS_ALPHABLENDENABLE, 1);
            m_device->SetRenderState(RS_SRCBLEND, binding->srcBlend);
            m_device->SetRenderState(RS_DESTBLEND, binding->destBlend);
        } else {
            m_device->SetRenderState(RS_ALPHABLENDENABLE, 0);
        }
        // Comes before the layers, so their coordinate indices and textures replace any that the
        // block sets. An empty handle list passes 0 instead of reading the vector.
        m_device->ApplyStateBlock(handles.empty() ? 0 : handles[0]);
        for (int32_t i = 0; i < stages; ++i) BindLayer(i, *binding, static_cast<size_t>(i), false);
        DrawPlain(type, fvf, vertices, vertexCount, indices, indexCount, drawFlags);
        return 1;
    }

    // The blend states are read back first because the passes replace them, and the caller's
    // values return at the end.
    uint32_t blendEnable = 0, src = 0, dest = 0;
    m_device->GetRenderState(RS_ALPHABLENDENABLE, &blendEnable);
    m_device->GetRenderState(RS_SRCBLEND, &src);
    m_device->GetRenderState(RS_DESTBLEND, &dest);
    m_device->SetRenderState(RS_ALPHABLENDENABLE, 1);
    m_device->SetRenderState(RS_SRCBLEND, binding->srcBlend);
    m_device->SetRenderState(RS_DESTBLEND, binding->destBlend);
    // From here the handle list is indexed by pass, so it must hold one handle for each.
    m_device->ApplyStateBlock(handles[0]);
    for (int32_t i = 0; i < stages; ++i) BindLayer(i, *binding, static_cast<size_t>(i), true);
    DrawPlain(type, fvf, vertices, vertexCount, indices, indexCount, drawFlags);
    for (int32_t p = 1; p < passes; ++p) {
        m_device->ApplyStateBlock(handles[static_cast<size_t>(p)]);
        // Later layers follow those of the first pass: with 2 stages, pass 1 takes layer 2 and
        // pass 2 takes layer 3.
        BindLayer(0, *binding, static_cast<size_t>(stages + p - 1), true);
        DrawPlain(type, fvf, vertices, vertexCount, indices, indexCount, drawFlags);
    }
    m_device->SetRenderState(RS_ALPHABLENDENABLE, blendEnable);
    m_device->SetRenderState(RS_SRCBLEND, src);
    m_device->SetRenderState(RS_DESTBLEND, dest);
    return 1;
}

// Draws the same geometry twice through DrawPlain, so a bound effect plays no part here.
int CD3DDevice::DrawIndexedTwoPass(CDXDirectDrawSurface* base, CDXDirectDrawSurface* overlay, uint32_t type,
                                   uint32_t fvf, const void* vertices, int32_t vertexCount, const uint16_t* indices,
                                   int32_t indexCount, uint32_t drawFlags) {
    SetStageSurface(0, base);
    DrawPlain(type, fvf, vertices, vertexCount, indices, indexCount, drawFlags);
    // Set only after the base has been drawn, so the overlay covers it by its own alpha: at alpha
    // 0.25 a quarter overlay and three quarters base. These states and the overlay on stage 0
    // remain after the return.
    m_device->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    m_device->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
    m_device->SetRenderState(RS_ALPHABLENDENABLE, 1);
    SetStageSurface(0, overlay);
    // The overlay uses the first coordinate set, whatever index an earlier layer left on the
    // stage.
    m_device->SetTextureStageState(0, TSS_TEXCOORDINDEX, 0);
    DrawPlain(type, fvf, vertices, vertexCount, indices, indexCount, drawFlags);
    return 1;
}

bool CD3DDevice::BindEffect(CEffectBinding* binding) {
    // The new reference is taken before the old one is released, so binding the same object again
    // cannot destroy it in between.
    if (binding) binding->AddRef();
    if (m_effect) m_effect->Release();
    m_effect = binding;
    // The destructor also comes through here, possibly without a device when construction stopped
    // early.
    if (!binding && m_device) {
        m_device->SetTextureStageState(1, TSS_COLOROP, TOP_DISABLE);
        m_device->SetTextureStageState(1, TSS_ALPHAOP, TOP_DISABLE);
    }
    return true;
}

// ---- Stage binding ----

int CD3DDevice::SetStageSurface(int32_t stage, CDXDirectDrawSurface* surface) {
    // A stage number outside 0..7 is ignored and still answers 1.
    if (stage < 0 || stage >= kStageCount || m_stageTextures[stage] == surface) return 1;
    m_stageTextures[stage] = surface;
    // Triangles waiting in the batch were collected under the old texture, so they must be drawn
    // before the device gets the new one.
    FlushBatch();
    StoreResult(m_device->SetTexture(static_cast<uint32_t>(stage), surface ? surface->GetD3DTexture() : nullptr));
    m_statistics.textureChanges += 1;
    return 1;
}

int CD3DDevice::SetStageTexture(int32_t stage, CTexture* texture) {
    return SetStageSurface(stage, texture ? texture->GetSurface() : nullptr);
}

// Tries the texture already resolved, then the name. An empty name clears the stage without a
// search.
int CD3DDevice::SetStageTextureRef(int32_t stage, CNamedTextureRef& reference) {
    if (reference.Get()) return SetStageTexture(stage, reference.Get());
    if (reference.GetName().empty()) return SetStageSurface(stage, nullptr);
    CTexture* found = g_TextureManager ? g_TextureManager->FindTexture(reference.GetName()) : nullptr;
    // Stores a found texture in the reference, so later calls stop at the first test above.
    reference.Reset(found);
    return SetStageTexture(stage, found);
}

// ---- Batches ----

void* CD3DDevice::ReserveBatch(int32_t vertexCount) {
    (void)vertexCount;
    return nullptr;
}

void CD3DDevice::Flush(Batch& batch) {
    // A current buffer means a batch is open, with its buffer locked and the render lock held.
    // Without one there is nothing to do, so stage changes can call this freely.
    if (!batch.current) return;
    VertexBuffer* buffer = batch.current->GetBuffer();
    // The buffer has to be unlocked before the draw, as Direct3D does not draw from a locked
    // vertex buffer.
    const HResult unlocked = buffer->Unlock();
    batch.current->SetLastResult(static_cast<int32_t>(unlocked));
    // The lock was taken when the buffer was locked.
    LeaveRenderLock();
    if (Failed(unlocked)) ReportFatalHResult(unlocked, "Can't unlock vertex buffer.\n");
    const int32_t indexCount = batch.indices.GetSize();
    // A batch without vertices or indices skips the draw, but its buffer is still handed back
    // below.
    if (batch.vertexCount > 0 && indexCount > 0) {
        {
            RenderLockGuard lock;
            StoreResult(m_device->DrawIndexedPrimitiveVB(PT_TRIANGLELIST, buffer, 0,
                                                         static_cast<uint32_t>(batch.vertexCount),
                                                         batch.indices.GetData(), static_cast<uint32_t>(indexCount), 0));
        }
        m_statistics.vertices += static_cast<uint32_t>(batch.vertexCount);
        m_statistics.triangles += static_cast<uint32_t>(indexCount) / 3;
        m_statistics.calls += 1;
    }
    // Returns the buffer to the end of the list and closes the batch. ResetBatch releases only
    // listed buffers, so this also puts it back within its reach.
    batch.buffers.push_back(batch.current);
    batch.current = nullptr;
    batch.write = nullptr;
    batch.vertexCount = 0;
    batch.indices.Clear();
}

void CD3DDevice::FlushBatch() { Flush(m_batches[0]); }
void CD3DDevice::FlushBatch2() { Flush(m_batches[1]); }

// Releases the old buffers before creating new ones. A buffer that cannot be created throws out of
// the loop from its constructor.
void CD3DDevice::ResetBatch(Batch& batch, int32_t bufferCount, int32_t verticesPerBuffer, uint32_t fvf) {
    for (CD3DVertexBuffer* buffer : batch.buffers) buffer->Release();
    batch.buffers.clear();
    for (int32_t i = 0; i < bufferCount; ++i) {
        VertexBufferDesc desc;
        // The vertices arrive transformed and already clipped, so Direct3D is told to leave
        // clipping out, and the program never reads the buffer back.
        desc.caps = VBCAPS_WRITEONLY | VBCAPS_DONOTCLIP;
        desc.fvf = fvf;
        desc.numVertices = static_cast<uint32_t>(verticesPerBuffer);
        auto* buffer = new CD3DVertexBuffer(this, desc);
        // The list holds one reference for each buffer, which the Release at the top of this
        // method gives back.
        buffer->AddRef();
        batch.buffers.push_back(buffer);
    }
    // Ten indices per vertex: 1000 vertices give 10000. Clearing afterwards sets the count to 0,
    // which Flush takes as an empty batch. A negative vertex count is treated as 0.
    batch.indices.SetSize(10 * std::max(verticesPerBuffer, 0));
    batch.indices.Clear();
}

void CD3DDevice::CreateBatches(int32_t bufferCount, int32_t verticesPerBuffer, bool second) {
    ResetBatch(m_batches[0], bufferCount, verticesPerBuffer, kFvfTLVertex);
    // The second batch differs only in its vertex format. Without the flag it is left as it is.
    if (second) ResetBatch(m_batches[1], bufferCount, verticesPerBuffer, kFvfTLVertexTex3);
}

// ---- Lines ----

void CD3DDevice::DrawLineStrip(const SVector4* points, int32_t count, uint32_t colour) {
    if (count <= 0) return;
    SStripVertex* vertices = Scratch(g_stripVertices, count);
    // The alpha of the given colour is overridden with full opacity: 0x0000FF00 becomes
    // 0xFF00FF00.
    const uint32_t diffuse = 0xFF000000 | colour;
    for (int32_t i = 0; i < count; ++i)
        vertices[i] = {points[i].x, points[i].y, points[i].z, points[i].w, diffuse, kNoFog};
    m_device->SetRenderState(RS_SHADEMODE, SHADE_FLAT);
    // Disabling stage 0 takes the texture out of the result, so the bound texture can stay where
    // it is and only the vertex colour shows.
    m_device->SetTextureStageState(0, TSS_COLOROP, TOP_DISABLE);
    m_device->SetTextureStageState(0, TSS_ALPHAOP, TOP_DISABLE);
    {
        RenderLockGuard lock;
        StoreResult(m_device->DrawPrimitive(PT_LINESTRIP, kFvfTLVertexNoTex, vertices, static_cast<uint32_t>(count), 0));
    }
    m_statistics.vertices += static_cast<uint32_t>(count);
    m_statistics.triangles += static_cast<uint32_t>(count) / 3;
    m_statistics.calls += 1;
    // Sets fixed values, not the ones found on entry. A caller that had other stage 0 operations
    // or flat shading must set them again.
    m_device->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
    m_device->SetTextureStageState(0, TSS_ALPHAOP, TOP_MODULATE);
    m_device->SetRenderState(RS_SHADEMODE, SHADE_GOURAUD);
}

// Two vertices on the stack are enough, so the shared strip array is not touched.
void CD3DDevice::DrawLine(const SVector4& first, const SVector4& second, uint32_t colour) {
    const uint32_t diffuse = 0xFF000000 | colour;
    // Unlike DrawLineStrip this moves both ends half a pixel left and up: (100, 50) is sent as
    // (99.5, 49.5).
    const SStripVertex vertices[2] = {{first.x - 0.5f, first.y - 0.5f, first.z, first.w, diffuse, kNoFog},
                                      {second.x - 0.5f, second.y - 0.5f, second.z, second.w, diffuse, kNoFog}};
    m_device->SetRenderState(RS_SHADEMODE, SHADE_FLAT);
    m_device->SetTextureStageState(0, TSS_COLOROP, TOP_DISABLE);
    m_device->SetTextureStageState(0, TSS_ALPHAOP, TOP_DISABLE);
    {
        RenderLockGuard lock;
        StoreResult(m_device->DrawPrimitive(PT_LINESTRIP, kFvfTLVertexNoTex, vertices, 2, 0));
    }
    m_statistics.vertices += 2;
    m_statistics.calls += 1;
    // Leaves the same fixed stage and shading states behind as DrawLineStrip.
    m_device->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
    m_device->SetTextureStageState(0, TSS_ALPHAOP, TOP_MODULATE);
    m_device->SetRenderState(RS_SHADEMODE, SHADE_GOURAUD);
}
