/*
 * Turns packed figure data into drawable mesh state and moves meshes to and from a stream.
 * Unpacking parses the data into a layout, blends the shape variants with three factors into
 * vertex blocks, copies the normals, and then either copies the topology or points at it in place.
 * The base figure holds only views (pointer and count), while the derived figures own the arrays
 * behind them, so views have to be bound again whenever an array is resized. The unpacked flag
 * makes a repeated Unpack a no-op until Done clears it.
 */
#include "models/figure.h"

#include <bit>
#include <cstring>
#include <vector>

#include "core/stream.h"
#include "models/figure_data.h"
#include "models/proportion_blend.h"

// The topology views of a shared figure read the data's little-endian arrays
// in place.
static_assert(std::endian::native == std::endian::little);

namespace {

// Null means that no separate pipeline is set for figures and GetFigurePipeline falls back to
// GetTLPipeline. The pointer is not owned: replacing it deletes nothing.
ITLPipeline* g_figurePipeline = nullptr;

constexpr uint32_t kWhite = 0xFFFFFFFFu;
// Black with full alpha: no specular light and no fog (the alpha is the fog
// factor).
constexpr uint32_t kBlackSpecular = 0xFF000000u;

template <class T>
void Fill(CAlignedArray<T>& array, T value) {
    for (T& item : array) item = value;
}

// Tells whether an address may be read as an array of T in place. For a two-byte index an odd
// address fails the test, and the caller then has to copy.
template <class T>
bool IsAlignedFor(const uint8_t* p) {
    return reinterpret_cast<uintptr_t>(p) % alignof(T) == 0;
}

// Fills all sixteen floats of a block through a pointer to its first one, which relies on the four
// groups of four lying directly behind each other with x first. ReadMesh uses it for position
// blocks too, since the stream stores both kinds whole.
void ReadNormalBlock(const uint8_t* p, SVertexBlock& block) {
    float* out = &block.x[0];
    for (int i = 0; i < 16; ++i) out[i] = LoadFloatLE(p + 4 * i);
}

// The view borrows the array's storage. It goes stale when the array is resized or destroyed, so
// it is taken only after the array has its final size.
template <class T>
SMeshView<const T> ViewOf(const CAlignedArray<T>& array) {
    return {array.GetData(), array.GetSize()};
}

// Like the three copy helpers after it, this decodes each element field by field instead of
// copying memory, so the file layout and the layout in memory need not match. The count is trusted
// here; callers have had it checked against the data before.
void CopyTexCoords(const uint8_t* p, int32_t count, CAlignedArray<STexCoord>& out) {
    out.SetSize(count);
    for (int32_t i = 0; i < count; ++i, p += kTexCoordSize) out[i] = {LoadFloatLE(p), LoadFloatLE(p + 4)};
}

void CopyIndices(const uint8_t* p, int32_t count, CAlignedArray<uint16_t>& out) {
    out.SetSize(count);
    for (int32_t i = 0; i < count; ++i, p += kIndexSize) out[i] = LoadUInt16LE(p);
}

void CopyRecords(const uint8_t* p, int32_t count, CAlignedArray<SVertexRecord>& out) {
    out.SetSize(count);
    for (int32_t i = 0; i < count; ++i, p += kVertexRecordSize)
        out[i] = {LoadUInt16LE(p), LoadUInt16LE(p + 2), LoadUInt16LE(p + 4)};
}

void CopyPairs(const uint8_t* p, int32_t count, CAlignedArray<SLightingPair>& out) {
    out.SetSize(count);
    for (int32_t i = 0; i < count; ++i, p += kLightingPairSize) out[i] = {LoadUInt16LE(p), LoadUInt16LE(p + 2)};
}

// Reads a count and its elements' bytes from the stream; false when the count
// is negative or its bytes are not all there.
bool ReadCountedBytes(CStream& stream, size_t element, int32_t& count, std::vector<uint8_t>& bytes) {
    // The position moves on even when a later check fails, so after false the stream cannot simply
    // be read again from where it stands.
    if (stream.GetSize() - stream.GetPosition() < 4) return false;
    count = stream.ReadInt32();
    if (count < 0) return false;
    // The product is formed in 64 bits because a large count times 64 does not fit in 32. It is
    // compared with the bytes left before the buffer is resized, so a corrupt count fails here
    // instead of causing a huge allocation.
    const uint64_t need = static_cast<uint64_t>(count) * element;
    const int64_t left = int64_t{stream.GetSize()} - stream.GetPosition();
    if (left < 0 || need > static_cast<uint64_t>(left)) return false;
    bytes.resize(static_cast<size_t>(need));
    // An empty list succeeds without a read, as an empty vector may have no buffer to pass.
    return need == 0 || stream.Read(bytes.data(), static_cast<int32_t>(need)) == static_cast<int32_t>(need);
}

// The count written is in blocks, not vertices: three blocks give the number 3 and then 48 floats,
// covering twelve lanes.
void WriteBlocks(CStream& stream, SMeshView<const SVertexBlock> view) {
    stream.WriteInt32(view.count);
    for (int32_t b = 0; b < view.count; ++b) {
        const float* f = &view.data[b].x[0];
        for (int i = 0; i < 16; ++i) stream.WriteFloat(f[i]);
    }
}

void WriteVector(CStream& stream, const CVector& v) {
    stream.WriteFloat(v.x);
    stream.WriteFloat(v.y);
    stream.WriteFloat(v.z);
}

} // namespace

// Computes the positions of one shape from the stored variants. The layout must come from a
// successful parse, because the source pointers are followed without further checks.
void BlendVertexBlocks(const SFigureLayout& l, float a, float b, float c, CAlignedArray<SVertexBlock>& blocks) {
    // Each group of a block holds its variants one after another, 16 bytes each.
    const size_t groupBytes = 16 * static_cast<size_t>(l.variants);
    blocks.SetSize(l.vertexBlockCount);
    for (int32_t i = 0; i < l.vertexBlockCount; ++i) {
        const uint8_t* src = l.vertexBlocks + l.VertexBlockBytes() * static_cast<size_t>(i);
        SVertexBlock& block = blocks[i];
        float* groups[3] = {block.x, block.y, block.z};
        // The address picks group and lane, and the step of 16 leads to the same lane in the next
        // variant. With 8 variants a group takes 128 bytes, so y of lane 2 starts at 128 + 8 =
        // 136, and its second variant lies at 152.
        for (int g = 0; g < 3; ++g)
            for (int lane = 0; lane < 4; ++lane)
                groups[g][lane] = BlendFloat(src + groupBytes * size_t(g) + 4 * size_t(lane), 16, l.variants, a, b, c);
        // The source holds only the x, y and z groups, so w is set here to make each lane a point.
        for (float& w : block.w) w = 1.0f;
    }
}

// Normals are stored once, not per variant, so the blend factors have no effect on them.
void CopyNormalBlocks(const SFigureLayout& l, CAlignedArray<SVertexBlock>& normals) {
    normals.SetSize(l.normalBlockCount);
    for (int32_t i = 0; i < l.normalBlockCount; ++i)
        ReadNormalBlock(l.normalBlocks + kNormalBlockSize * static_cast<size_t>(i), normals[i]);
}

// Gives the caller its own copy of everything that does not depend on the blend factors, so the
// source data may go away afterwards.
void CopyTopology(const SFigureLayout& l, CAlignedArray<STexCoord>& texCoords, CAlignedArray<SVertexRecord>& records,
                  CAlignedArray<SLightingPair>& pairs, CAlignedArray<uint16_t>& indices) {
    CopyTexCoords(l.texCoords, l.texCoordCount, texCoords);
    CopyIndices(l.indices, l.indexCount, indices);
    CopyRecords(l.vertexRecords, l.vertexRecordCount, records);
    CopyPairs(l.lightingPairs, l.lightingPairCount, pairs);
}

ITLPipeline* GetFigurePipeline() { return g_figurePipeline ? g_figurePipeline : GetTLPipeline(); }

// Answers the pipeline that was in effect, which is the general one when none had been set.
// Passing that answer back later therefore fixes the general pipeline explicitly; passing null
// makes figures follow GetTLPipeline again.
ITLPipeline* SetFigurePipeline(ITLPipeline* pipeline) {
    ITLPipeline* previous = GetFigurePipeline();
    g_figurePipeline = pipeline;
    return previous;
}

CFigure::CFigure() { CFigure::Init(); }

// The call is qualified because the derived part is already gone at this point. Derived figures
// free their own arrays through their members' destructors.
CFigure::~CFigure() { CFigure::Done(); }

void CFigure::ClearViews() {
    m_vertexBlocks = {};
    m_normalBlocks = {};
    m_texCoords = {};
    m_vertexRecords = {};
    m_lightingPairs = {};
    m_indices = {};
}

int CFigure::Init() {
    SetFlags(0);
    // The slot is cleared without a release: Init runs on a fresh or a
    // Done figure, which holds none.
    m_specific = nullptr;
    ClearViews();
    m_textureOffsetU = m_textureOffsetV = 0.0f;
    m_meshValue = 0;
    m_textureMode = 0;
    m_carried = 0;
    m_radius = 0.0f;
    m_bounds = CBoundingVolume();
    m_attachment = CNodeRecord();
    m_constantDiffuse = m_constantSpecular = kWhite;
    return 1;
}

// Derived figures empty their arrays first and then call this, which drops the views onto them.
// Radius, bounds, attachment and constant colours keep their values here; Init is what resets
// those.
void CFigure::Done() {
    m_name.clear();
    m_folder.clear();
    m_vertexOffsets.SetSize(0);
    m_diffuse.SetSize(0);
    m_specular.SetSize(0);
    ClearViews();
    m_meshValue = 0;
    m_textureMode = 0;
    SetSpecific(nullptr);
    // A released figure belongs to nobody: when it is taken again from the
    // released instances, the object that owned it may be gone.
    m_ownerObject = nullptr;
    SetFlags(0);
}

void CFigure::SetSpecific(CFigureSpecific* specific) {
    // The slot is emptied before the old object is told and released, so code that runs during
    // those calls finds no specific here instead of one that is going away.
    if (CFigureSpecific* old = m_specific) {
        m_specific = nullptr;
        old->SetFigure(nullptr);
        old->Release();
    }
    m_specific = specific;
    if (specific) {
        specific->SetFigure(this);
        specific->AddRef();
    }
}

// Copies the topology as views, not as arrays: both figures then read the same storage, and the
// other figure's arrays must stay alive and unresized while this one uses them. Vertex blocks,
// normal blocks and colours are not taken over, and the texture offsets start again at zero.
void CFigure::CopyShape(const CFigure& other) {
    CopyPlacement(other);
    m_name = other.m_name;
    m_texCoords = other.m_texCoords;
    m_vertexRecords = other.m_vertexRecords;
    m_lightingPairs = other.m_lightingPairs;
    m_indices = other.m_indices;
    m_carried = other.m_carried;
    m_centre = other.m_centre;
    m_boxMin = other.m_boxMin;
    m_boxMax = other.m_boxMax;
    m_radius = other.m_radius;
    m_meshValue = other.m_meshValue;
    m_textureMode = other.m_textureMode;
    m_textureOffsetU = m_textureOffsetV = 0.0f;
}

// The base figure has no data form of its own: it marks itself unpacked and leaves the cursor
// where it was.
bool CFigure::Unpack(const uint8_t*&, const uint8_t*, float, float, float) {
    SetFlags(GetFlags() | kUnpacked);
    return true;
}

// The part of unpacking shared by the derived figures: it fills the caller's block arrays and
// points the views at them. Topology views are left for the caller to set.
bool CFigure::UnpackGeometry(const SFigureLayout& l, float a, float b, float c, CAlignedArray<SVertexBlock>& blocks,
                             CAlignedArray<SVertexBlock>& normals) {
    m_meshValue = l.meshValue;
    m_textureMode = l.textureMode;

    const size_t vector = l.VectorBytes();
    // The bounds hold centre, box minimum and box maximum one after another, each with all its
    // variants, followed by the radius, whose variants are 4 bytes apart. They are blended with
    // the same factors as the vertices so that they match the shape.
    const CVector centre = BlendVector(l.bounds, l.variants, a, b, c);
    const CVector boxMin = BlendVector(l.bounds + vector, l.variants, a, b, c);
    const CVector boxMax = BlendVector(l.bounds + 2 * vector, l.variants, a, b, c);
    const float radius = BlendFloat(l.bounds + 3 * vector, 4, l.variants, a, b, c);
    m_bounds.centre = centre;
    m_bounds.radius = radius;
    m_bounds.flags |= CBoundingVolume::kRadiusValid;
    m_bounds.boxMin = boxMin;
    m_bounds.boxMax = boxMax;
    m_bounds.flags |= CBoundingVolume::kBoxValid;
    // Only tagged data also sets the figure's own centre, box and radius; with untagged data these
    // keep their earlier values and just the bounding volume is filled.
    if (l.tagged) {
        m_centre = centre;
        m_boxMin = boxMin;
        m_boxMax = boxMax;
        m_radius = radius;
    }

    BlendVertexBlocks(l, a, b, c, blocks);
    // Needs the finished blocks, so it follows the blend. Without any blocks the bounds blended
    // from the data stand.
    if (l.vertexBlockCount != 0) GetFigurePipeline()->ComputeBounds(m_bounds, blocks.GetData(), l.vertexBlockCount);

    CopyNormalBlocks(l, normals);
    // Drawing computes the colours; until then they are white with a black
    // specular.
    m_diffuse.SetSize(4 * l.normalBlockCount);
    m_specular.SetSize(4 * l.normalBlockCount);
    Fill(m_diffuse, kWhite);
    Fill(m_specular, kBlackSpecular);

    // Taken last, once both arrays have their final size and storage.
    m_vertexBlocks = ViewOf(blocks);
    m_normalBlocks = ViewOf(normals);
    return true;
}

// Field order and widths must stay in step with ReadMesh. The mesh is read through the views, so a
// figure that shares its topology is written like one that owns it. An empty, unnamed mesh takes
// eight 4-byte words and a 48-byte tail, 80 bytes in all. Colours and the bounding volume are not
// written.
void CFigure::WriteMesh(CStream& stream) const {
    stream.WriteInt32(static_cast<int32_t>(m_name.size()));
    if (!m_name.empty()) stream.Write(m_name.data(), static_cast<int32_t>(m_name.size()));
    WriteBlocks(stream, m_vertexBlocks);
    WriteBlocks(stream, m_normalBlocks);
    stream.WriteInt32(m_texCoords.count);
    for (int32_t i = 0; i < m_texCoords.count; ++i) {
        stream.WriteFloat(m_texCoords.data[i].u);
        stream.WriteFloat(m_texCoords.data[i].v);
    }
    stream.WriteInt32(0);
    stream.WriteInt32(m_vertexRecords.count);
    for (int32_t i = 0; i < m_vertexRecords.count; ++i) {
        const SVertexRecord& r = m_vertexRecords.data[i];
        stream.WriteUInt16(r.position);
        stream.WriteUInt16(r.normal);
        stream.WriteUInt16(r.texCoord);
    }
    stream.WriteInt32(m_lightingPairs.count);
    for (int32_t i = 0; i < m_lightingPairs.count; ++i) {
        stream.WriteUInt16(m_lightingPairs.data[i].position);
        stream.WriteUInt16(m_lightingPairs.data[i].normal);
    }
    stream.WriteInt32(m_indices.count);
    for (int32_t i = 0; i < m_indices.count; ++i) stream.WriteUInt16(m_indices.data[i]);
    WriteVector(stream, m_centre);
    WriteVector(stream, m_boxMin);
    WriteVector(stream, m_boxMax);
    stream.WriteFloat(m_radius);
    stream.WriteInt32(m_meshValue);
    stream.WriteInt32(m_textureMode);
}

// ---- CMorphFigure ----------------------------------------------------------

void CMorphFigure::Done() {
    m_blocks.SetSize(0);
    m_normals.SetSize(0);
    m_records.SetSize(0);
    m_pairs.SetSize(0);
    m_indexArray.SetSize(0);
    m_texCoordArray.SetSize(0);
    CFigure::Done();
}

bool CMorphFigure::Unpack(const uint8_t*& cursor, const uint8_t* end, float a, float b, float c) {
    // A figure already unpacked answers true without moving the cursor, so a caller walking
    // through several figures cannot count on the cursor having passed this one's data.
    if (GetFlags() & kUnpacked) return true;
    if (!cursor || end < cursor) return false;
    const bool done = IsTaggedFigureData(cursor, static_cast<size_t>(end - cursor)) ? UnpackTagged(cursor, end, a, b, c)
                                                                                   : UnpackUntagged(cursor, end, a, b, c);
    if (done) SetFlags(GetFlags() | kUnpacked);
    return done;
}

bool CMorphFigure::UnpackTagged(const uint8_t*& cursor, const uint8_t* end, float a, float b, float c) {
    return UnpackForm(cursor, end, true, a, b, c);
}

bool CMorphFigure::UnpackUntagged(const uint8_t*& cursor, const uint8_t* end, float a, float b, float c) {
    return UnpackForm(cursor, end, false, a, b, c);
}

// Data of the other form is refused even when it parses, which matters when UnpackTagged or
// UnpackUntagged is called directly. On failure neither figure nor cursor has changed; on success
// the cursor stands just behind this figure's data, ready for what follows.
bool CMorphFigure::UnpackForm(const uint8_t*& cursor, const uint8_t* end, bool tagged, float a, float b, float c) {
    SFigureLayout l;
    if (!cursor || end < cursor || !ParseFigureData(cursor, static_cast<size_t>(end - cursor), l) || l.tagged != tagged)
        return false;
    UnpackGeometry(l, a, b, c, m_blocks, m_normals);
    CopyTopology(l, m_texCoordArray, m_records, m_pairs, m_indexArray);
    BindArrays();
    SetFlags(GetFlags() | kUnpacked);
    cursor = l.end;
    return true;
}

// Has to run after any change to the size of the owned arrays, since the views would otherwise
// keep old pointers and counts. Each normal block has four lanes and so needs four diffuse and
// four specular colours: 3 blocks give 12 of each.
void CMorphFigure::BindArrays() {
    m_vertexBlocks = ViewOf(m_blocks);
    m_normalBlocks = ViewOf(m_normals);
    m_texCoords = ViewOf(m_texCoordArray);
    m_vertexRecords = ViewOf(m_records);
    m_lightingPairs = ViewOf(m_pairs);
    m_indices = ViewOf(m_indexArray);
    DiffuseColors().SetSize(4 * m_normals.GetSize());
    SpecularColors().SetSize(4 * m_normals.GetSize());
}

// Negates one axis of positions and normals in place, so the views stay valid. The bounds are not
// touched; UpdateBounds brings them in line.
void CMorphFigure::MirrorGroup(int group) {
    for (CAlignedArray<SVertexBlock>* array : {&m_blocks, &m_normals})
        for (SVertexBlock& block : *array)
            for (float& v : (group == 0 ? block.x : block.y)) v = -v;
    const int32_t triangles = m_indexArray.GetSize() / 3;
    // Mirroring turns every triangle's winding round, and swapping its first two corners turns it
    // back: 5, 6, 7 becomes 6, 5, 7. Without this, front and back faces would change places.
    // Mirroring both axes swaps twice and restores the order, as fits a half turn.
    for (int32_t t = 0; t < triangles; ++t) std::swap(m_indexArray[3 * t], m_indexArray[3 * t + 1]);
}

void CMorphFigure::MirrorX() { MirrorGroup(0); }

void CMorphFigure::MirrorY() { MirrorGroup(1); }

void CMorphFigure::UpdateBounds() {
    // With no blocks there is nothing to measure, and the earlier bounds stay.
    if (m_blocks.GetSize() > 0) GetFigurePipeline()->ComputeBounds(Bounds(), m_blocks.GetData(), m_blocks.GetSize());
}

// Fills the owned arrays and plain values from what WriteMesh wrote. The views and the bounding
// volume are not refreshed here: BindArrays and UpdateBounds do that, in this order after a
// successful read or at least before the figure is used.
bool CMorphFigure::ReadMesh(CStream& stream) {
    // Everything is read and checked before the figure changes.
    int32_t nameLength = 0, blockCount = 0, normalCount = 0, texCount = 0, recordCount = 0, pairCount = 0,
            indexCount = 0;
    std::vector<uint8_t> name, blocks, normals, texCoords, records, pairs, indices, tail;
    if (!ReadCountedBytes(stream, 1, nameLength, name) || !ReadCountedBytes(stream, 64, blockCount, blocks) ||
        !ReadCountedBytes(stream, 64, normalCount, normals) || !ReadCountedBytes(stream, 8, texCount, texCoords))
        return false;
    // A word the writer sets to 0 and the reader ignores.
    if (stream.GetSize() - stream.GetPosition() < 4) return false;
    stream.ReadInt32();
    if (!ReadCountedBytes(stream, 6, recordCount, records) || !ReadCountedBytes(stream, 4, pairCount, pairs) ||
        !ReadCountedBytes(stream, 2, indexCount, indices))
        return false;
    // Centre, box minimum and maximum, radius, mesh value and texture mode.
    constexpr int32_t kTailSize = 12 * 3 + 4 + 4 + 4;
    if (stream.GetSize() - stream.GetPosition() < kTailSize) return false;
    tail.resize(kTailSize);
    if (stream.Read(tail.data(), kTailSize) != kTailSize) return false;
    // Converts blocks to addressable lanes, capped at 65536 because a 16-bit index cannot reach
    // further: 10 blocks give 40, while 20000 blocks would give 80000 and are cut to 65536.
    auto lanes = [](int32_t count) { return static_cast<int32_t>(std::min<int64_t>(4 * int64_t{count}, 65536)); };
    // Checks the indices, records and pairs against the sizes of the lists they point into, while
    // the figure is still untouched. Later code follows these numbers directly.
    if (!MeshReferencesFit(lanes(blockCount), lanes(normalCount), texCount, indices.data(), indexCount,
                           records.data(), recordCount, pairs.data(), pairCount))
        return false;

    SetName(std::string(name.begin(), name.end()));
    m_blocks.SetSize(blockCount);
    for (int32_t i = 0; i < blockCount; ++i) ReadNormalBlock(blocks.data() + 64 * size_t(i), m_blocks[i]);
    m_normals.SetSize(normalCount);
    for (int32_t i = 0; i < normalCount; ++i) ReadNormalBlock(normals.data() + 64 * size_t(i), m_normals[i]);
    CopyTexCoords(texCoords.data(), texCount, m_texCoordArray);
    CopyRecords(records.data(), recordCount, m_records);
    CopyPairs(pairs.data(), pairCount, m_pairs);
    CopyIndices(indices.data(), indexCount, m_indexArray);
    m_centre = LoadVectorLE(tail.data());
    m_boxMin = LoadVectorLE(tail.data() + 12);
    m_boxMax = LoadVectorLE(tail.data() + 24);
    m_radius = LoadFloatLE(tail.data() + 36);
    SetMeshValue(LoadInt32LE(tail.data() + 40));
    SetTextureMode(LoadInt32LE(tail.data() + 44));
    return true;
}

// ---- CFigureVariant2 -------------------------------------------------------

void CFigureVariant2::Done() {
    m_blocks.SetSize(0);
    m_normals.SetSize(0);
    m_texCoordCopy.SetSize(0);
    m_indexCopy.SetSize(0);
    m_recordCopy.SetSize(0);
    m_pairCopy.SetSize(0);
    m_sharesData = false;
    CFigure::Done();
}

// Done must run before such a figure can take other data or other blend factors, as the flag ends
// the call here.
bool CFigureVariant2::Unpack(const uint8_t*& cursor, const uint8_t* end, float a, float b, float c) {
    if (GetFlags() & kUnpacked) return true;
    if (!cursor || end < cursor) return false;
    const bool done = IsTaggedFigureData(cursor, static_cast<size_t>(end - cursor)) ? UnpackTagged(cursor, end, a, b, c)
                                                                                   : UnpackUntagged(cursor, end, a, b, c);
    if (done) SetFlags(GetFlags() | kUnpacked);
    return done;
}

bool CFigureVariant2::UnpackTagged(const uint8_t*& cursor, const uint8_t* end, float a, float b, float c) {
    return UnpackForm(cursor, end, true, a, b, c);
}

bool CFigureVariant2::UnpackUntagged(const uint8_t*& cursor, const uint8_t* end, float a, float b, float c) {
    return UnpackForm(cursor, end, false, a, b, c);
}

// Vertices and normals always go into the figure's own arrays, because they are blended or
// decoded; only the topology can be shared. A figure that shares it needs the source buffer to
// stay in place for as long as its views are used.
bool CFigureVariant2::UnpackForm(const uint8_t*& cursor, const uint8_t* end, bool tagged, float a, float b,
                                 float c) {
    SFigureLayout l;
    if (!cursor || end < cursor || !ParseFigureData(cursor, static_cast<size_t>(end - cursor), l) || l.tagged != tagged)
        return false;
    UnpackGeometry(l, a, b, c, m_blocks, m_normals);
    // The topology is used in place when the data is aligned for it (archive
    // entries of our tools are); otherwise the figure keeps its own copy.
    m_sharesData = IsAlignedFor<STexCoord>(l.texCoords) && IsAlignedFor<uint16_t>(l.indices) &&
                   IsAlignedFor<SVertexRecord>(l.vertexRecords) && IsAlignedFor<SLightingPair>(l.lightingPairs);
    // Sharing is all or nothing: if just the indices start at an odd address, all four lists are
    // copied, so one flag describes the whole topology.
    if (m_sharesData) {
        m_texCoords = {reinterpret_cast<const STexCoord*>(l.texCoords), l.texCoordCount};
        m_indices = {reinterpret_cast<const uint16_t*>(l.indices), l.indexCount};
        m_vertexRecords = {reinterpret_cast<const SVertexRecord*>(l.vertexRecords), l.vertexRecordCount};
        m_lightingPairs = {reinterpret_cast<const SLightingPair*>(l.lightingPairs), l.lightingPairCount};
    } else {
        CopyTexCoords(l.texCoords, l.texCoordCount, m_texCoordCopy);
        CopyIndices(l.indices, l.indexCount, m_indexCopy);
        CopyRecords(l.vertexRecords, l.vertexRecordCount, m_recordCopy);
        CopyPairs(l.lightingPairs, l.lightingPairCount, m_pairCopy);
        m_texCoords = ViewOf(m_texCoordCopy);
        m_indices = ViewOf(m_indexCopy);
        m_vertexRecords = ViewOf(m_recordCopy);
        m_lightingPairs = ViewOf(m_pairCopy);
    }
    SetFlags(GetFlags() | kUnpacked);
    cursor = l.end;
    return true;
}
