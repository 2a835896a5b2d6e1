#pragma once
// Figure instances: every mesh of one figure (a unit's body, a building)
// blended for one set of three proportion factors, packed into six arrays that
// all meshes of the instance share. The arrays have the layouts the transform
// pipeline and the device's mesh submission take, so a mesh is drawn, lit,
// projected or rasterised by passing slices of them without copying.
//
// The figure library makes, fills and caches instances; world objects hold one
// each (counted), make sure their body-part meshes are held and draw, light
// and shadow them by mesh name.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/aligned_array.h"
#include "core/ref_counted.h"
#include "core/vector.h"
#include "gfx/d3d_device.h"
#include "gfx/tl_pipeline.h"
#include "gfx/transform_library.h"
#include "models/figure.h"
#include "models/model_services.h"
#include "platform/surface_types.h"

class CFigureLibrary;
class CDXDirectDrawSurface;
class CLight;
class CMaterial;

// What an instance keeps of every mesh name it ever loaded.
struct SMeshHeader {
    int32_t textureMode = 0;
    int32_t meshValue = 0;
    CBoundingVolume bounds;
    // The device's screen bounds of the last draw that asked for them, else zero.
    platform::Rect screenRect;
};

// Where one mesh lies in the six arrays: start and count in each.
struct SMeshRange {
    uint32_t blockStart = 0, blockCount = 0;
    uint32_t normalStart = 0, normalCount = 0;
    uint32_t texCoordStart = 0, texCoordCount = 0;
    uint32_t recordStart = 0, recordCount = 0;
    uint32_t pairStart = 0, pairCount = 0;
    uint32_t indexStart = 0, indexCount = 0;
};

// Per-position offsets added to a mesh's positions (data and count).
struct SDisplacement {
    const CVector* data = nullptr;
    int32_t count = 0;
};

class CFigureInstanceBase : public CRefCounted {
public:
    explicit CFigureInstanceBase(const std::string& name) : m_name(name) {}

    // Widens the instance's rectangle over every mesh header whose rectangle
    // is not empty, from the inverted start (2e9, 2e9, -2e9, -2e9).
    virtual void UpdateScreenRect() = 0;
    virtual bool HasMesh(const std::string& name) const = 0;
    // Appends the held mesh names in name order.
    virtual void GetMeshNames(std::vector<std::string>& names) const = 0;
    // Loads the mesh through the library when it is not held.
    virtual bool EnsureMesh(const std::string& name) = 0;
    virtual bool RemoveMesh(const std::string& name) = 0;
    virtual bool GetMesh(const std::string& name, const SVertexBlock** blocks, const SVertexRecord** records,
                         const uint16_t** indices, int32_t* blockCount, int32_t* indexCount) const = 0;
    // Sizes both arrays to one entry per normal and fills them.
    virtual bool FillColours(const std::string& name, uint32_t diffuse, uint32_t specular,
                             CAlignedArray<uint32_t>& diffuseOut, CAlignedArray<uint32_t>& specularOut) const = 0;
    // The pipeline writes the diffuse colours; the specular colours carry the
    // fog byte (and the material's specular colour when its flag 0x10 is set).
    virtual bool LightMesh(const std::string& name, CLight* const* lights, int32_t lightCount,
                           const CMaterial& material, uint8_t fog, CAlignedArray<uint32_t>& diffuse,
                           CAlignedArray<uint32_t>& specular) = 0;
    // The draws answer 2 for an absent mesh, else the submission's result.
    virtual int DrawDisplaced(const std::string& name, uint32_t flags, CAlignedArray<uint32_t>& diffuse,
                              CAlignedArray<uint32_t>& specular, SDisplacement displacement, float u,
                              float v) = 0;
    virtual int Draw(const std::string& name, uint32_t flags, CAlignedArray<uint32_t>& diffuse,
                     CAlignedArray<uint32_t>& specular, float u, float v) = 0;
    virtual int DrawDisplacedWithOverlay(const std::string& name, uint32_t flags, CDXDirectDrawSurface* base,
                                         CDXDirectDrawSurface* overlay, CAlignedArray<uint32_t>& diffuse,
                                         CAlignedArray<uint32_t>& specular, SDisplacement displacement, float u,
                                         float v) = 0;
    virtual int DrawWithOverlay(const std::string& name, uint32_t flags, CDXDirectDrawSurface* base,
                                CDXDirectDrawSurface* overlay, CAlignedArray<uint32_t>& diffuse,
                                CAlignedArray<uint32_t>& specular, float u, float v) = 0;
    // Projects the (displaced) positions into one point each; 0 when absent,
    // else 4 x the block count.
    virtual int ProjectVertices(const std::string& name, SDisplacement displacement, const CMatrix& matrix,
                                SProjectedPoint* points, const SProjectionParams* params) = 0;
    // Hands every triangle with its projected corners and scaled texture
    // coordinates to the device's 2D processor; 0 when absent, else 4 x the
    // block count.
    virtual int RasterizeTriangles(const std::string& name, const SProjectedPoint* points,
                                   SFigureTriangle& triangle) = 0;

    const std::string& GetName() const { return m_name; }
    const platform::Rect& GetScreenRect() const { return m_screenRect; }

protected:
    std::string m_name;
    std::map<std::string, SMeshHeader> m_headers;
    platform::Rect m_screenRect;
};

// An instance also serves the world objects' view of a shared model
// (IFigureInstance): a part is a held mesh, and its record carries the mesh
// header's texture mode as texture kind, its mesh value as material key and
// its bounds as node record.
class CFigureInstance final : public CFigureInstanceBase, public IFigureInstance {
public:
    // Submission flag handled by the instance: specular lighting on for the draw.
    static constexpr uint32_t kSpecularFlag = 8;
    static constexpr int32_t kBaseMemoryUsage = 176;
    static constexpr int32_t kMeshRangeBytes = 48;

    CFigureInstance(CFigureLibrary* library, const std::string& name, float f1, float f2, float f3);

    void AddRef() override { CRefCounted::AddRef(); }
    void Release() override { CRefCounted::Release(); }
    bool HasPart(const std::string& name) const override { return HasMesh(name); }
    const CFigurePartRecord* FindPart(const std::string& name) const override;

    void UpdateScreenRect() override;
    bool HasMesh(const std::string& name) const override { return m_ranges.count(name) != 0; }
    void GetMeshNames(std::vector<std::string>& names) const override;
    bool EnsureMesh(const std::string& name) override;
    bool RemoveMesh(const std::string& name) override;
    bool GetMesh(const std::string& name, const SVertexBlock** blocks, const SVertexRecord** records,
                 const uint16_t** indices, int32_t* blockCount, int32_t* indexCount) const override;
    bool FillColours(const std::string& name, uint32_t diffuse, uint32_t specular,
                     CAlignedArray<uint32_t>& diffuseOut, CAlignedArray<uint32_t>& specularOut) const override;
    bool LightMesh(const std::string& name, CLight* const* lights, int32_t lightCount, const CMaterial& material,
                   uint8_t fog, CAlignedArray<uint32_t>& diffuse, CAlignedArray<uint32_t>& specular) override;
    int DrawDisplaced(const std::string& name, uint32_t flags, CAlignedArray<uint32_t>& diffuse,
                      CAlignedArray<uint32_t>& specular, SDisplacement displacement, float u, float v) override;
    int Draw(const std::string& name, uint32_t flags, CAlignedArray<uint32_t>& diffuse,
             CAlignedArray<uint32_t>& specular, float u, float v) override;
    int DrawDisplacedWithOverlay(const std::string& name, uint32_t flags, CDXDirectDrawSurface* base,
                                 CDXDirectDrawSurface* overlay, CAlignedArray<uint32_t>& diffuse,
                                 CAlignedArray<uint32_t>& specular, SDisplacement displacement, float u,
                                 float v) override;
    int DrawWithOverlay(const std::string& name, uint32_t flags, CDXDirectDrawSurface* base,
                        CDXDirectDrawSurface* overlay, CAlignedArray<uint32_t>& diffuse,
                        CAlignedArray<uint32_t>& specular, float u, float v) override;
    int ProjectVertices(const std::string& name, SDisplacement displacement, const CMatrix& matrix,
                        SProjectedPoint* points, const SProjectionParams* params) override;
    int RasterizeTriangles(const std::string& name, const SProjectedPoint* points,
                           SFigureTriangle& triangle) override;

    // Appends one mesh behind the others; false (nothing changed) when the
    // name is held.
    bool AddMesh(const std::string& name, const SVertexBlock* blocks, int32_t blockCount,
                 const SVertexBlock* normals, int32_t normalCount, const STexCoord* texCoords,
                 int32_t texCoordCount, const SVertexRecord* records, int32_t recordCount,
                 const SLightingPair* pairs, int32_t pairCount, const uint16_t* indices, int32_t indexCount);
    // Copies at most the mesh's block count of blocks over its positions.
    bool SetVertexBlocks(const std::string& name, const SVertexBlock* blocks, int32_t count);
    void SetFactors(float f1, float f2, float f3) {
        m_factors[0] = f1;
        m_factors[1] = f2;
        m_factors[2] = f3;
    }
    float GetFactor(int i) const { return m_factors[i]; }
    int32_t GetMemoryUsage() const;
    // The header of a mesh name, made zero-filled on first access.
    SMeshHeader& GetMeshHeader(const std::string& name) { return m_headers[name]; }
    const SMeshRange* FindRange(const std::string& name) const;
    int32_t GetMeshCount() const { return static_cast<int32_t>(m_ranges.size()); }
    CFigureLibrary* GetLibrary() const { return m_library; }

    // The whole arrays (for inspection).
    const CAlignedArray<SVertexBlock>& VertexBlocks() const { return m_blocks; }
    const CAlignedArray<SVertexBlock>& NormalBlocks() const { return m_normals; }
    const CAlignedArray<STexCoord>& TexCoords() const { return m_texCoords; }
    const CAlignedArray<SVertexRecord>& VertexRecords() const { return m_records; }
    const CAlignedArray<SLightingPair>& LightingPairs() const { return m_pairs; }
    const CAlignedArray<uint16_t>& Indices() const { return m_indices; }

private:
    // The submission shared by the four draws.
    int Submit(const std::string& name, uint32_t flags, CDXDirectDrawSurface* base, CDXDirectDrawSurface* overlay,
               bool overlayPass, CAlignedArray<uint32_t>& diffuse, CAlignedArray<uint32_t>& specular,
               const SDisplacement* displacement, float u, float v);
    // The mesh's blocks, or a displaced copy of them in the shared scratch array.
    const SVertexBlock* PositionsOf(const SMeshRange& range, const SDisplacement* displacement) const;
    CD3DDevice* Device() const;

    float m_factors[3];
    CAlignedArray<SVertexBlock> m_blocks;
    CAlignedArray<SVertexBlock> m_normals;
    CAlignedArray<STexCoord> m_texCoords;
    CAlignedArray<SVertexRecord> m_records;
    CAlignedArray<SLightingPair> m_pairs;
    CAlignedArray<uint16_t> m_indices;
    std::map<std::string, SMeshRange> m_ranges;
    CFigureLibrary* m_library;
    ITLPipeline* m_pipeline;
    // The records FindPart answers, made anew from the headers on each call.
    mutable std::map<std::string, CFigurePartRecord> m_partRecords;
};
