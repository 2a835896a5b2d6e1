#pragma once
// Figures: one mesh of a model (a body part of a unit, a piece of a building,
// a tree crown, a sky dome, an interface element), placed as a world object.
//
// The mesh is laid out for the transform pipeline: positions and normals in
// blocks of four (x of four vertices, then y, z and a fourth group), texture
// coordinates, vertex records joining a position, a normal and a texture
// coordinate, triangles as triples of record indices, and the lighting pairs
// (position, normal) the pipeline lights. The figure reaches its mesh through
// six views; the classes differ in what the views point at:
// - CMorphFigure owns all six arrays, copied from the data;
// - CFigureVariant2 owns its positions and normals and points its other views
//   into the figure data it was unpacked from, which must outlive it (shared
//   topology of figures that many objects use).
//
// Stored values come in variants, one per body build, blended once at unpack
// time with three proportion factors (proportion_blend.h).
#include <cstdint>
#include <string>

#include "core/aligned_array.h"
#include "core/matrix.h"
#include "core/world_object.h"
#include "gfx/graphics_processor.h"
#include "gfx/tl_pipeline.h"
#include "gfx/transform_library.h"
#include "models/model_services.h"

class CFigure;
class CStream;
struct SFigureLayout;

struct STexCoord {
    float u;
    float v;
};
static_assert(sizeof(STexCoord) == 8);

struct SVertexRecord {
    uint16_t position;
    uint16_t normal;
    uint16_t texCoord;
};
static_assert(sizeof(SVertexRecord) == 6);

// A pointer into mesh storage with its element count.
template <class T>
struct SMeshView {
    T* data = nullptr;
    int32_t count = 0;
};

// The part of a figure on one side of the game (its client part draws it).
// The figure holds one reference; the part keeps a plain back reference.
class CFigureSpecific : public CGameObject {
public:
    CFigure* GetFigure() const { return m_figure; }
    void SetFigure(CFigure* figure) { m_figure = figure; }

private:
    CFigure* m_figure = nullptr;
};

// A triangle for the software rasteriser: the processor's record (corners,
// texture, target) and a mode word set by the caller. A non-zero mode fills
// through the texture's alpha, zero fills plainly.
struct SFigureTriangle {
    SRasterTriangle raster;
    int32_t mode = 0;
};

// The transform pipeline the figures compute their bounds with: the
// process-wide one unless another was set. Set returns the previous one; null
// restores the process-wide pipeline.
ITLPipeline* GetFigurePipeline();
ITLPipeline* SetFigurePipeline(ITLPipeline* pipeline);

// A texture coordinate times 255, to the nearest whole number; values beyond
// the integer range (and NaN) are held at the range.
int32_t ToTexel(float value);
// Copies the blocks into the scratch array (grown, never shrunk) with offset i
// added to x, y and z of position i for every i below the offset count, and
// answers the copy. Each block keeps the w row of its source.
const SVertexBlock* DisplaceBlocks(CAlignedArray<SVertexBlock>& scratch, const SVertexBlock* blocks,
                                   int32_t blockCount, const CVector* offsets, int32_t offsetCount);

// Figure data in memory form: the positions blended for the factors (w 1.0),
// and copies of the other arrays. The layout must have been checked.
void BlendVertexBlocks(const SFigureLayout& layout, float a, float b, float c, CAlignedArray<SVertexBlock>& blocks);
void CopyNormalBlocks(const SFigureLayout& layout, CAlignedArray<SVertexBlock>& normals);
void CopyTopology(const SFigureLayout& layout, CAlignedArray<STexCoord>& texCoords,
                  CAlignedArray<SVertexRecord>& records, CAlignedArray<SLightingPair>& pairs,
                  CAlignedArray<uint16_t>& indices);

// Hands every whole triangle of a mesh to the processor (plain fills only, or
// textured ones for a triangle record whose mode is not 0) with the projected
// points of its corners and its texture coordinates x 255; the record holds the
// last triangle's corners. A corner naming something the mesh lacks drops its
// triangle. The scaled coordinates go through a process-wide scratch array.
void RasterizeMesh(IGraphicsProcessor* processor, bool plainOnly, const SProjectedPoint* points,
                   SMeshView<const STexCoord> texCoords, SMeshView<const SVertexRecord> records,
                   SMeshView<const uint16_t> indices, int32_t positions, SFigureTriangle& triangle);

// The figure serves the world objects' view of it (IFigure): its texture kind
// is its texture mode, its material key its mesh value, and its attachment
// block the node record its object fills from the model's bounds.
class CFigure : public IFigure {
public:
    static constexpr int32_t kClassId = 68;

    // Object flags.
    enum : uint32_t {
        kColorsValid = 0x10,     // diffuse and specular colours are lit; lighting is skipped
        kUnpacked = 0x20,        // the data was unpacked; Unpack does nothing more
        kDrawn = 0x40,           // drawn (not culled) in the last frame
        kHidden = 0x80,          // drawing succeeds without drawing
        kConstantColors = 0x100, // drawing fills the colours with the constant ones
    };

    // Beyond this squared distance from its parent a figure does not widen
    // its owner's box (a part parked far away).
    static constexpr float kExtendReachSquared = 100000000.0f;

    CFigure();
    ~CFigure() override;

    // Create: clears the flags, the side-part slot (without releasing), the
    // views, texture offsets, mesh value, texture mode, the carried value, the
    // radius and the bounding volume; both constant colours become white.
    int Create() override { return Init(); }
    // Destroy: back to the empty state before the manager reuses the figure.
    void Destroy() override { Done(); }
    int Init();
    virtual void Done();

    const char* GetName() const override { return m_name.c_str(); }
    const char* GetClassName() const override { return "CFigure"; }
    int32_t GetClassId() const override { return kClassId; }

    // A figure's placement slots carry its mesh: writing writes the stream
    // form (WriteMesh); the morphing figure reads it back (ReadMesh).
    void WritePlacement(CStream& stream) override { WriteMesh(stream); }
    void WriteMesh(CStream& stream) const;

    // Takes another figure's placement, name, the views of its topology
    // (texture coordinates, records, pairs, indices: pointers, not data), the
    // carried value, stored bounds, mesh value and texture mode; the texture
    // offsets become 0. Positions, normals, colours, flags and the bounding
    // volume stay.
    virtual void CopyShape(const CFigure& other);
    // Unpacks figure data at the cursor (which moves past what was used) for
    // the factors a, b, c. False, with figure and cursor unchanged, for data
    // that does not fit its counts; nothing happens once unpacked. The base
    // figure has no storage and only marks itself unpacked.
    virtual bool Unpack(const uint8_t*& cursor, const uint8_t* end, float a, float b, float c);

    // Holds the side part (one reference); releases the one held before.
    void SetSpecific(CFigureSpecific* specific);
    CFigureSpecific* GetSpecific() const { return m_specific; }
    // The object (a 3D object or an interface widget) the figure belongs to.
    void SetOwner(CGameObject* owner) { m_ownerObject = owner; }
    CGameObject* GetOwnerObject() const { return m_ownerObject; }

    // The world objects' view.
    CGameObject* GetFigureOwner() const override { return m_ownerObject; }
    void SetFigureOwner(CGameObject* owner) override { m_ownerObject = owner; }
    CNodeRecord& GetAttachment() override { return m_attachment; }
    int32_t GetTextureKind() const override { return m_textureMode; }
    void SetTextureKind(int32_t kind) override { m_textureMode = kind; }
    int32_t GetMaterialKey() const override { return m_meshValue; }
    void SetMaterialKey(int32_t key) override { m_meshValue = key; }
    // The constant colours, which drawing uses while flag 0x100 is set.
    void SetColor(uint32_t argb) override { m_constantDiffuse = argb; }
    void SetSpecular(uint32_t argb) override { m_constantSpecular = argb; }
    // The client part draws the figure; none without one.
    IFigureDrawing* GetDrawing() override;
    platform::Rect GetScreenRect() const override;
    // The positions (with the vertex offsets) through the figure pipeline;
    // nothing when they do not fit the room.
    int32_t ProjectShadow(const CMatrix& matrix, SProjectedPoint* points, int32_t capacity) override;
    void RasterizeShadow(IGraphicsProcessor& processor, const SProjectedPoint* texels, int32_t count,
                         SFigureTriangle& triangle) override;
    // The attachment block from the bounding volume: offset, radius and box;
    // flags and rest position stay.
    void FillAttachmentFromBounds();

    void SetName(const std::string& name) { m_name = name; }
    // The prefix under which the figure's ".fig" file is found.
    const std::string& GetFolder() const { return m_folder; }
    void SetFolder(const std::string& folder) { m_folder = folder; }

    // Per-position offsets added to the positions when drawn (animation).
    void SetVertexOffsets(const CVector* offsets, int32_t count);
    const CAlignedArray<CVector>& GetVertexOffsets() const { return m_vertexOffsets; }
    // Widens the box to the figure's box in world space, unless the figure
    // stands beyond kExtendReachSquared from its parent.
    void ExtendBox(float& maxX, float& maxY, float& maxZ, float& minX, float& minY, float& minZ) const;
    // Recomputes the bounding volume from the figure's own positions (only a
    // figure that owns them does).
    virtual void UpdateBounds() {}
    // Projects the positions (with the vertex offsets) through the holder's
    // pipeline into `out` (4 x block count points) and answers their count.
    int32_t ProjectVertices(const CTransformLibrary& holder, const CMatrix& matrix, SProjectedPoint* out,
                            const SProjectionParams* params) const;
    // Hands every triangle to the processor with the projected points of its
    // corners and its texture coordinates (x 255); answers 4 x block count.
    int32_t RasterizeTriangles(IGraphicsProcessor& processor, const SProjectedPoint* points,
                               SFigureTriangle& triangle) const;

    // The mesh views.
    SMeshView<const SVertexBlock> GetVertexBlocks() const { return m_vertexBlocks; }
    SMeshView<const SVertexBlock> GetNormalBlocks() const { return m_normalBlocks; }
    SMeshView<const STexCoord> GetTexCoords() const { return m_texCoords; }
    SMeshView<const SVertexRecord> GetVertexRecords() const { return m_vertexRecords; }
    SMeshView<const SLightingPair> GetLightingPairs() const { return m_lightingPairs; }
    SMeshView<const uint16_t> GetIndices() const { return m_indices; }

    // Filled by the owner's client part before drawing: the rotation of the
    // local orientation with the local position in elements 3, 7 and 11.
    CMatrix& Placement() { return m_placement; }
    const CMatrix& Placement() const { return m_placement; }
    float GetTextureOffsetU() const { return m_textureOffsetU; }
    float GetTextureOffsetV() const { return m_textureOffsetV; }
    void SetTextureOffsets(float u, float v) {
        m_textureOffsetU = u;
        m_textureOffsetV = v;
    }
    uint32_t GetConstantDiffuse() const { return m_constantDiffuse; }
    uint32_t GetConstantSpecular() const { return m_constantSpecular; }
    void SetConstantColors(uint32_t diffuse, uint32_t specular) {
        m_constantDiffuse = diffuse;
        m_constantSpecular = specular;
    }
    uint32_t GetCarriedValue() const { return m_carried; }
    void SetCarriedValue(uint32_t value) { m_carried = value; }
    CAlignedArray<uint32_t>& DiffuseColors() { return m_diffuse; }
    CAlignedArray<uint32_t>& SpecularColors() { return m_specular; }
    // Taken from the data; the importer stores a material type here.
    int32_t GetMeshValue() const { return m_meshValue; }
    void SetMeshValue(int32_t value) { m_meshValue = value; }
    // 13, 14 and 16 make the texture an animated atlas.
    int32_t GetTextureMode() const { return m_textureMode; }
    void SetTextureMode(int32_t mode) { m_textureMode = mode; }
    // The stored bounds (the tagged unpackers and the stream reader set them).
    const CVector& GetCentre() const { return m_centre; }
    const CVector& GetBoxMin() const { return m_boxMin; }
    const CVector& GetBoxMax() const { return m_boxMax; }
    float GetRadius() const { return m_radius; }
    // Bounds measured elsewhere (the importer measures its meshes).
    void SetStoredBounds(const CVector& centre, const CVector& boxMin, const CVector& boxMax, float radius) {
        m_centre = centre;
        m_boxMin = boxMin;
        m_boxMax = boxMax;
        m_radius = radius;
    }
    CBoundingVolume& Bounds() { return m_bounds; }
    const CBoundingVolume& Bounds() const { return m_bounds; }

protected:
    // Unpacks what every figure with its own positions does: the bounds, the
    // blended positions (and their bounding volume), the normals and the
    // colour array sizes. The topology is left to the caller. False when the
    // data does not fit or is not of the asked form.
    bool UnpackGeometry(const SFigureLayout& layout, float a, float b, float c, CAlignedArray<SVertexBlock>& blocks,
                        CAlignedArray<SVertexBlock>& normals);

    SMeshView<const SVertexBlock> m_vertexBlocks;
    SMeshView<const SVertexBlock> m_normalBlocks;
    SMeshView<const STexCoord> m_texCoords;
    SMeshView<const SVertexRecord> m_vertexRecords;
    SMeshView<const SLightingPair> m_lightingPairs;
    SMeshView<const uint16_t> m_indices;
    CVector m_centre;
    CVector m_boxMin;
    CVector m_boxMax;
    float m_radius = 0.0f;

private:
    void ClearViews();

    CMatrix m_placement;
    CFigureSpecific* m_specific = nullptr;
    CGameObject* m_ownerObject = nullptr;
    float m_textureOffsetU = 0.0f;
    float m_textureOffsetV = 0.0f;
    uint32_t m_constantDiffuse = 0xFFFFFFFFu;
    uint32_t m_constantSpecular = 0xFFFFFFFFu;
    uint32_t m_carried = 0;
    std::string m_name;
    std::string m_folder;
    CAlignedArray<CVector> m_vertexOffsets;
    CAlignedArray<uint32_t> m_diffuse;
    CAlignedArray<uint32_t> m_specular;
    int32_t m_meshValue = 0;
    int32_t m_textureMode = 0;
    CBoundingVolume m_bounds;
    CNodeRecord m_attachment;
};

// A figure that owns its whole mesh.
class CMorphFigure : public CFigure {
public:
    void Done() override;

    // The stream form of WriteMesh into the figure's own arrays. The views,
    // colour arrays and flags are left alone: BindArrays makes the mesh
    // usable. False, with the arrays unchanged, for a stream whose counts do
    // not fit its bytes or whose indices point past what they index.
    void ReadPlacement(CStream& stream) override { ReadMesh(stream); }
    bool ReadMesh(CStream& stream);

    bool Unpack(const uint8_t*& cursor, const uint8_t* end, float a, float b, float c) override;
    virtual bool UnpackTagged(const uint8_t*& cursor, const uint8_t* end, float a, float b, float c);
    virtual bool UnpackUntagged(const uint8_t*& cursor, const uint8_t* end, float a, float b, float c);
    // Mirrors the mesh in x (or y): the group of every position and normal
    // block is negated and every triangle's winding turned.
    virtual void MirrorX();
    virtual void MirrorY();
    void UpdateBounds() override;

    // Points the views at the owned arrays and sizes the colour arrays to
    // four per normal block.
    void BindArrays();

    CAlignedArray<SVertexBlock>& VertexBlockArray() { return m_blocks; }
    CAlignedArray<SVertexBlock>& NormalBlockArray() { return m_normals; }
    CAlignedArray<SVertexRecord>& VertexRecordArray() { return m_records; }
    CAlignedArray<SLightingPair>& LightingPairArray() { return m_pairs; }
    CAlignedArray<uint16_t>& IndexArray() { return m_indexArray; }
    CAlignedArray<STexCoord>& TexCoordArray() { return m_texCoordArray; }

private:
    bool UnpackForm(const uint8_t*& cursor, const uint8_t* end, bool tagged, float a, float b, float c);
    void MirrorGroup(int group);

    CAlignedArray<SVertexBlock> m_blocks;
    CAlignedArray<SVertexBlock> m_normals;
    CAlignedArray<SVertexRecord> m_records;
    CAlignedArray<SLightingPair> m_pairs;
    CAlignedArray<uint16_t> m_indexArray;
    CAlignedArray<STexCoord> m_texCoordArray;
};

// A figure that owns its positions and normals and shares its topology with
// the data it was unpacked from.
class CFigureVariant2 : public CFigure {
public:
    void Done() override;

    bool Unpack(const uint8_t*& cursor, const uint8_t* end, float a, float b, float c) override;
    virtual bool UnpackTagged(const uint8_t*& cursor, const uint8_t* end, float a, float b, float c);
    virtual bool UnpackUntagged(const uint8_t*& cursor, const uint8_t* end, float a, float b, float c);

    // True when the topology views point into the figure data (false when
    // the data was not aligned for that and a copy was taken).
    bool SharesData() const { return m_sharesData; }

private:
    bool UnpackForm(const uint8_t*& cursor, const uint8_t* end, bool tagged, float a, float b, float c);

    CAlignedArray<SVertexBlock> m_blocks;
    CAlignedArray<SVertexBlock> m_normals;
    // Copies of the topology for data that is not aligned for direct use.
    CAlignedArray<STexCoord> m_texCoordCopy;
    CAlignedArray<uint16_t> m_indexCopy;
    CAlignedArray<SVertexRecord> m_recordCopy;
    CAlignedArray<SLightingPair> m_pairCopy;
    bool m_sharesData = false;
};

// A morphing figure answering the class name and id of a figure kind whose
// own class belongs to another subsystem (the sky dome, the interface figure)
// until that subsystem installs its maker with the figure manager.
class CStandInFigure : public CMorphFigure {
public:
    CStandInFigure(const char* className, int32_t classId) : m_className(className), m_classId(classId) {}
    const char* GetClassName() const override { return m_className; }
    int32_t GetClassId() const override { return m_classId; }

private:
    const char* m_className;
    int32_t m_classId;
};
