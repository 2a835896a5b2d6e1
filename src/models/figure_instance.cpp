/*
 * Keeps many named meshes packed end to end in shared arrays of blocks, normals, texture
 * coordinates, records, pairs and indices; m_ranges tells which slice of each array belongs to a
 * name. Drawing starts with the caller's colour arrays, filled by LightMesh or FillColours, which
 * the draw methods pass to Submit. Submit hands the slices to the library's device and keeps the
 * mesh's screen rectangle in its header, and UpdateScreenRect later unites those rectangles.
 * Records, pairs and indices count from the start of their own mesh's slices, so moving a slice
 * changes only its range, never its contents. Pointers into the arrays should not be kept across
 * AddMesh or RemoveMesh.
 */
#include "models/figure_instance.h"

#include <algorithm>
#include <cstring>

#include "gfx/dx_direct_draw_surface.h"
#include "gfx/light.h"
#include "gfx/material.h"
#include "models/figure_library.h"
#include "platform/d3d/d3d_types.h"

// Submit reinterprets stored records as the device's record type, so the two must have the same
// size. Only the size is checked here; the order of the fields must be kept equal by hand.
static_assert(sizeof(SVertexRecord) == sizeof(SMeshVertexRecord));
// Submit passes texture coordinates as a plain run of floats, which works only while the struct
// has no padding or further fields.
static_assert(sizeof(STexCoord) == 2 * sizeof(float));

namespace {

// The displaced-blocks scratch shared by every instance (main thread only).
CAlignedArray<SVertexBlock>& DisplacedBlocks() {
    static CAlignedArray<SVertexBlock> blocks;
    return blocks;
}

constexpr uint32_t kRenderStateSpecularEnable = 29;
constexpr uint32_t kMaterialSpecularFlag = 0x10;
// Both this value and its negative fit in 32 bits, whose limit is about 2147 million, and lie far
// outside real screen coordinates.
constexpr int32_t kRectStart = 2000000000;

// Appends count elements to the array and answers where they start.
template <class T>
uint32_t AppendSlice(CAlignedArray<T>& array, const T* data, int32_t count, uint32_t& outCount) {
    const int32_t start = array.GetSize();
    if (count > 0) {
        array.SetSize(start + count);
        std::memcpy(array.GetData() + start, data, sizeof(T) * static_cast<size_t>(count));
    }
    outCount = static_cast<uint32_t>(std::max(count, 0));
    return static_cast<uint32_t>(start);
}

// Moves the elements behind a slice down over it.
template <class T>
void EraseSlice(CAlignedArray<T>& array, uint32_t start, uint32_t count) {
    if (count == 0) return;
    T* data = array.GetData();
    const int32_t size = array.GetSize();
    std::memmove(data + start, data + start + count, sizeof(T) * (static_cast<size_t>(size) - start - count));
    array.SetSize(size - static_cast<int32_t>(count));
}

} // namespace

// Without a library the instance falls back to the process-wide pipeline, but it then has no
// device: it can still light and project, while Submit answers 2.
CFigureInstance::CFigureInstance(CFigureLibrary* library, const std::string& name, float f1, float f2, float f3)
    : CFigureInstanceBase(name), m_factors{f1, f2, f3}, m_library(library),
      m_pipeline(library ? library->GetPipeline() : GetFigurePipeline()) {}

CD3DDevice* CFigureInstance::Device() const { return m_library ? m_library->GetDevice() : nullptr; }

// The pointer leads into m_ranges itself, so it must not be used after RemoveMesh has dropped that
// name.
const SMeshRange* CFigureInstance::FindRange(const std::string& name) const {
    auto it = m_ranges.find(name);
    return it == m_ranges.end() ? nullptr : &it->second;
}

void CFigureInstance::UpdateScreenRect() {
    // An inside-out start lets the first rectangle replace all four sides. If no mesh has a
    // rectangle, it stays inside out, with left greater than right.
    m_screenRect = {kRectStart, kRectStart, -kRectStart, -kRectStart};
    for (const auto& [name, header] : m_headers) {
        const platform::Rect& r = header.screenRect;
        // Submit clears the rectangle of a mesh drawn without bounds; taking it in would drag the
        // union towards the screen origin.
        if (r.IsEmpty()) continue;
        // For example, (10, 10, 50, 50) and (30, 5, 80, 40) unite to (10, 5, 80, 50).
        m_screenRect.left = std::min(m_screenRect.left, r.left);
        m_screenRect.top = std::min(m_screenRect.top, r.top);
        m_screenRect.right = std::max(m_screenRect.right, r.right);
        m_screenRect.bottom = std::max(m_screenRect.bottom, r.bottom);
    }
}

// Names are added behind whatever the vector already holds; it is not cleared first.
void CFigureInstance::GetMeshNames(std::vector<std::string>& names) const {
    for (const auto& entry : m_ranges) names.push_back(entry.first);
}

// With a library the request is passed on to it together with this instance; without one, the
// answer only tells whether the mesh is already here.
bool CFigureInstance::EnsureMesh(const std::string& name) {
    return m_library ? m_library->EnsureMesh(this, name) : HasMesh(name);
}

bool CFigureInstance::AddMesh(const std::string& name, const SVertexBlock* blocks, int32_t blockCount,
                              const SVertexBlock* normals, int32_t normalCount, const STexCoord* texCoords,
                              int32_t texCoordCount, const SVertexRecord* records, int32_t recordCount,
                              const SLightingPair* pairs, int32_t pairCount, const uint16_t* indices,
                              int32_t indexCount) {
    // A taken name is refused before anything is appended, so the arrays keep no slice that no
    // range points to. To replace a mesh, remove it first.
    if (HasMesh(name)) return false;
    SMeshRange r;
    // The new slices go to the end of every array in the same call, which gives the common order
    // that RemoveMesh relies on.
    r.blockStart = AppendSlice(m_blocks, blocks, blockCount, r.blockCount);
    r.normalStart = AppendSlice(m_normals, normals, normalCount, r.normalCount);
    r.texCoordStart = AppendSlice(m_texCoords, texCoords, texCoordCount, r.texCoordCount);
    r.recordStart = AppendSlice(m_records, records, recordCount, r.recordCount);
    r.pairStart = AppendSlice(m_pairs, pairs, pairCount, r.pairCount);
    r.indexStart = AppendSlice(m_indices, indices, indexCount, r.indexCount);
    m_ranges[name] = r;
    return true;
}

bool CFigureInstance::RemoveMesh(const std::string& name) {
    auto it = m_ranges.find(name);
    if (it == m_ranges.end()) return false;
    // The range is copied because erasing the entry destroys it, while its starts and counts are
    // still needed to close the gaps and move the other ranges.
    const SMeshRange gone = it->second;
    m_ranges.erase(it);
    EraseSlice(m_blocks, gone.blockStart, gone.blockCount);
    EraseSlice(m_normals, gone.normalStart, gone.normalCount);
    EraseSlice(m_texCoords, gone.texCoordStart, gone.texCoordCount);
    EraseSlice(m_records, gone.recordStart, gone.recordCount);
    EraseSlice(m_pairs, gone.pairStart, gone.pairCount);
    EraseSlice(m_indices, gone.indexStart, gone.indexCount);
    // Meshes lie in the order they were added in every array, so those behind
    // the removed one in the index array are behind it everywhere.
    for (auto& [other, r] : m_ranges) {
        if (r.indexStart <= gone.indexStart) continue;
        // If the removed mesh had 4 blocks at 10, a mesh that started at block 14 now starts at
        // 10. The counts stay as they are.
        r.blockStart -= gone.blockCount;
        r.normalStart -= gone.normalCount;
        r.texCoordStart -= gone.texCoordCount;
        r.recordStart -= gone.recordCount;
        r.pairStart -= gone.pairCount;
        r.indexStart -= gone.indexCount;
    }
    return true;
}

// Any output pointer may be null when the caller does not need that value. The results point into
// the shared arrays rather than at copies, and nothing is written when the name is unknown.
bool CFigureInstance::GetMesh(const std::string& name, const SVertexBlock** blocks, const SVertexRecord** records,
                              const uint16_t** indices, int32_t* blockCount, int32_t* indexCount) const {
    const SMeshRange* r = FindRange(name);
    if (!r) return false;
    if (blocks) *blocks = m_blocks.GetData() + r->blockStart;
    if (records) *records = m_records.GetData() + r->recordStart;
    if (indices) *indices = m_indices.GetData() + r->indexStart;
    if (blockCount) *blockCount = static_cast<int32_t>(r->blockCount);
    if (indexCount) *indexCount = static_cast<int32_t>(r->indexCount);
    return true;
}

bool CFigureInstance::SetVertexBlocks(const std::string& name, const SVertexBlock* blocks, int32_t count) {
    const SMeshRange* r = FindRange(name);
    if (!r) return false;
    // The slice cannot grow, because the next mesh follows directly behind it. Extra blocks are
    // therefore dropped, and a shorter input leaves the remaining blocks as they were. A negative
    // count copies nothing, yet the call still succeeds for a known name.
    const int32_t copied = std::min(std::max(count, 0), static_cast<int32_t>(r->blockCount));
    if (copied > 0) std::memcpy(m_blocks.GetData() + r->blockStart, blocks, sizeof(SVertexBlock) * size_t(copied));
    return true;
}

bool CFigureInstance::FillColours(const std::string& name, uint32_t diffuse, uint32_t specular,
                                  CAlignedArray<uint32_t>& diffuseOut, CAlignedArray<uint32_t>& specularOut) const {
    const SMeshRange* r = FindRange(name);
    if (!r) return false;
    // Colours go with normals, not positions, at four to a block: 3 normal blocks give 12 entries
    // in both arrays.
    const int32_t count = 4 * static_cast<int32_t>(r->normalCount);
    diffuseOut.SetSize(count);
    specularOut.SetSize(count);
    std::fill(diffuseOut.begin(), diffuseOut.end(), diffuse);
    std::fill(specularOut.begin(), specularOut.end(), specular);
    return true;
}

// Diffuse colours come from the pipeline, vertex by vertex, while the specular array gets one
// constant value made of the fog and, if the material's flag asks for it, the material's specular
// colour.
bool CFigureInstance::LightMesh(const std::string& name, CLight* const* lights, int32_t lightCount,
                                const CMaterial& material, uint8_t fog, CAlignedArray<uint32_t>& diffuse,
                                CAlignedArray<uint32_t>& specular) {
    const SMeshRange* r = FindRange(name);
    if (!r) return false;
    const int32_t count = 4 * static_cast<int32_t>(r->normalCount);
    diffuse.SetSize(count);
    specular.SetSize(count);
    const SColorValue& e = material.Block().emissive;
    const float emissive[6] = {e.r, e.g, e.b, e.r, e.g, e.b};
    if (m_pipeline && r->pairCount > 0)
        m_pipeline->LightVertices(m_blocks.GetData() + r->blockStart, m_normals.GetData() + r->normalStart,
                                  diffuse.GetData(), m_pairs.GetData() + r->pairStart,
                                  static_cast<int32_t>(r->pairCount), lights, lightCount, emissive);
    // Fog takes the top byte of the specular colour. It is widened to unsigned first, as shifting
    // a fog of 128 or more by 24 would not fit a signed int.
    uint32_t value = uint32_t{fog} << 24;
    if (material.GetFlags() & kMaterialSpecularFlag) {
        const SColorValue& s = material.Block().specular;
        // The product is truncated, not rounded, so 0.5 becomes 127, and the mask keeps a channel
        // out of its neighbour's bits. With fog 0x40, a specular colour of (1.0, 0.5, 0.0) gives
        // 0x40FF7F00.
        auto channel = [](float c) { return static_cast<uint32_t>(static_cast<int32_t>(c * 255.0f)) & 0xFFu; };
        value |= channel(s.r) << 16 | channel(s.g) << 8 | channel(s.b);
    }
    std::fill(specular.begin(), specular.end(), value);
    return true;
}

// Without a usable displacement the stored blocks are returned directly. Otherwise the displaced
// blocks go to the shared scratch, which leaves the stored mesh undisturbed; the result must be
// used before the next displaced call of any instance.
const SVertexBlock* CFigureInstance::PositionsOf(const SMeshRange& r, const SDisplacement* displacement) const {
    const SVertexBlock* blocks = m_blocks.GetData() + r.blockStart;
    if (!displacement || displacement->count <= 0 || !displacement->data || r.blockCount == 0) return blocks;
    return DisplaceBlocks(DisplacedBlocks(), blocks, static_cast<int32_t>(r.blockCount), displacement->data,
                          displacement->count);
}

// The common path of the four draw methods, which differ only in whether they pass surfaces and a
// displacement. An unknown name or a missing device gives 2, the same result for which no screen
// rectangle is kept below.
int CFigureInstance::Submit(const std::string& name, uint32_t flags, CDXDirectDrawSurface* base,
                            CDXDirectDrawSurface* overlay, bool overlayPass, CAlignedArray<uint32_t>& diffuse,
                            CAlignedArray<uint32_t>& specular, const SDisplacement* displacement, float u,
                            float v) {
    const SMeshRange* r = FindRange(name);
    if (!r) return 2;
    CD3DDevice* device = Device();
    if (!device) return 2;
    // The colour arrays hold one entry per normal; a caller's short array is
    // grown so the device never reads past it.
    const int32_t colours = 4 * static_cast<int32_t>(r->normalCount);
    if (diffuse.GetSize() < colours) diffuse.SetSize(colours);
    if (specular.GetSize() < colours) specular.SetSize(colours);

    SMeshArrays mesh;
    // The struct only borrows pointers, so nothing may resize the arrays or displace another mesh
    // until the device call has returned.
    mesh.positions = PositionsOf(*r, displacement);
    mesh.positionBlockCount = static_cast<int32_t>(r->blockCount);
    mesh.normals = m_normals.GetData() + r->normalStart;
    mesh.normalBlockCount = static_cast<int32_t>(r->normalCount);
    mesh.diffuse = diffuse.GetData();
    mesh.specular = specular.GetData();
    mesh.texCoords = reinterpret_cast<const float*>(m_texCoords.GetData() + r->texCoordStart);
    mesh.texCoordCount = static_cast<int32_t>(r->texCoordCount);
    mesh.records = reinterpret_cast<const SMeshVertexRecord*>(m_records.GetData() + r->recordStart);
    mesh.recordCount = static_cast<int32_t>(r->recordCount);
    mesh.pairs = m_pairs.GetData() + r->pairStart;
    mesh.pairCount = static_cast<int32_t>(r->pairCount);
    mesh.indices = m_indices.GetData() + r->indexStart;
    mesh.indexCount = static_cast<int32_t>(r->indexCount);

    // The specular state is switched on only for a plain draw whose flags ask for it; an overlay
    // draw leaves the state alone.
    const bool specularPass = !overlayPass && (flags & kSpecularFlag);
    platform::d3d::Device* d3d = device->GetD3DDevice();
    if (specularPass && d3d) device->StoreResult(d3d->SetRenderState(kRenderStateSpecularEnable, 1));
    const int result = overlayPass ? device->DrawMeshWithOverlay(base, overlay, mesh, u, v, 255, flags)
                                   : device->DrawMesh(mesh, u, v, 255, flags);
    // The state goes back to 0, not to its earlier value, so after such a draw specular is off
    // whatever the caller had set.
    if (specularPass && d3d) device->StoreResult(d3d->SetRenderState(kRenderStateSpecularEnable, 0));

    SMeshHeader& header = GetMeshHeader(name);
    // Bounds are taken from the device only if the flags asked for them and the draw did not
    // answer 2. Clearing the rectangle otherwise keeps an older draw's area out of
    // UpdateScreenRect.
    if ((flags & kMeshScreenBounds) && result != 2) header.screenRect = device->ScreenBounds();
    else header.screenRect = {};
    return result;
}

// The displacement is this call's own copy, so its address stays valid for the whole of Submit;
// the offsets it points at still belong to the caller.
int CFigureInstance::DrawDisplaced(const std::string& name, uint32_t flags, CAlignedArray<uint32_t>& diffuse,
                                   CAlignedArray<uint32_t>& specular, SDisplacement displacement, float u, float v) {
    return Submit(name, flags, nullptr, nullptr, false, diffuse, specular, &displacement, u, v);
}

// The null displacement makes Submit draw the stored blocks directly, without touching the
// scratch.
int CFigureInstance::Draw(const std::string& name, uint32_t flags, CAlignedArray<uint32_t>& diffuse,
                          CAlignedArray<uint32_t>& specular, float u, float v) {
    return Submit(name, flags, nullptr, nullptr, false, diffuse, specular, nullptr, u, v);
}

// The two surfaces matter only here and in DrawWithOverlay, where the overlay argument is true;
// the plain draws pass null for both.
int CFigureInstance::DrawDisplacedWithOverlay(const std::string& name, uint32_t flags, CDXDirectDrawSurface* base,
                                              CDXDirectDrawSurface* overlay, CAlignedArray<uint32_t>& diffuse,
                                              CAlignedArray<uint32_t>& specular, SDisplacement displacement,
                                              float u, float v) {
    return Submit(name, flags, base, overlay, true, diffuse, specular, &displacement, u, v);
}

int CFigureInstance::DrawWithOverlay(const std::string& name, uint32_t flags, CDXDirectDrawSurface* base,
                                     CDXDirectDrawSurface* overlay, CAlignedArray<uint32_t>& diffuse,
                                     CAlignedArray<uint32_t>& specular, float u, float v) {
    return Submit(name, flags, base, overlay, true, diffuse, specular, nullptr, u, v);
}

int CFigureInstance::ProjectVertices(const std::string& name, SDisplacement displacement, const CMatrix& matrix,
                                     SProjectedPoint* points, const SProjectionParams* params) {
    const SMeshRange* r = FindRange(name);
    if (!r) return 0;
    const int32_t blockCount = static_cast<int32_t>(r->blockCount);
    if (m_pipeline && points && blockCount > 0)
        m_pipeline->ProjectBlocks(matrix, PositionsOf(*r, &displacement), points, blockCount, params);
    // The count is returned even if nothing was projected, so a call with null `points` tells how
    // many points the mesh has: 5 blocks give 20.
    return 4 * blockCount;
}

// The points should come from ProjectVertices for the same mesh, because the records name
// positions by their place in it. Unlike Submit, this goes on without a device and passes a null
// graphics processor.
int CFigureInstance::RasterizeTriangles(const std::string& name, const SProjectedPoint* points,
                                        SFigureTriangle& triangle) {
    const SMeshRange* r = FindRange(name);
    if (!r) return 0;
    CD3DDevice* device = Device();
    const int32_t positions = 4 * static_cast<int32_t>(r->blockCount);
    RasterizeMesh(device ? device->GetGraphicsProcessor() : nullptr, true, points,
                  {m_texCoords.GetData() + r->texCoordStart, static_cast<int32_t>(r->texCoordCount)},
                  {m_records.GetData() + r->recordStart, static_cast<int32_t>(r->recordCount)},
                  {m_indices.GetData() + r->indexStart, static_cast<int32_t>(r->indexCount)}, positions, triangle);
    return positions;
}

int32_t CFigureInstance::GetMemoryUsage() const {
    // The factors are bytes per element. A mesh of 2 blocks, 1 normal block, 3 texture
    // coordinates, 3 records, no pairs and 3 indices adds 128 + 64 + 24 + 18 + 0 + 6 = 240 bytes,
    // plus its range. Mesh headers and the shared scratch are not counted.
    return kBaseMemoryUsage + 64 * m_blocks.GetSize() + 64 * m_normals.GetSize() + 8 * m_texCoords.GetSize() +
           6 * m_records.GetSize() + 4 * m_pairs.GetSize() + 2 * m_indices.GetSize() +
           kMeshRangeBytes * static_cast<int32_t>(m_ranges.size());
}
