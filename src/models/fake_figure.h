#pragma once
// One mesh of an imported scene: the raw lists the scene reader delivers
// (positions, texture coordinates, faces split by material group) and the
// forms the importer derives from them for a figure (vertex and normal
// blocks, render vertices, lighting pairs, corner indices, bounds). It is a
// placed object that is never drawn itself.
#include <cstdint>
#include <string>
#include <vector>

#include "core/aligned_array.h"
#include "core/world_object.h"
#include "gfx/tl_pipeline.h"
#include "models/figure.h"
#include "models/scene_object.h"

// A face: three position, texture-coordinate and normal indices, the face
// normal and the plane value (face normal . second corner).
struct SFakeFace {
    int32_t position[3] = {0, 0, 0};
    int32_t texCoord[3] = {0, 0, 0};
    int32_t normal[3] = {0, 0, 0};
    CVector faceNormal;
    float plane = 0.0f;
};
static_assert(sizeof(SFakeFace) == 52);

class CFakeFigure : public CWorldObject {
public:
    static constexpr int32_t kClassId = 71;

    int Create() override { return 1; }
    void Destroy() override {}
    const char* GetName() const override { return name.c_str(); }
    const char* GetClassName() const override { return "CFakeFigure"; }
    int32_t GetClassId() const override { return kClassId; }
    // A mesh has no placement of its own to keep: nothing is written or read.
    void WritePlacement(CStream&) override {}
    void ReadPlacement(CStream&) override {}

    // The name of the mesh's scene object.
    std::string name;
    // Positions and normals four at a time (w = 1.0).
    CAlignedArray<SVertexBlock> positionBlocks;
    CAlignedArray<SVertexBlock> normalBlocks;
    CAlignedArray<CVector> positions;
    CAlignedArray<STexCoord> texCoords;
    CAlignedArray<CVector> normals;
    // (position, normal, texture coordinate)
    CAlignedArray<SVertexRecord> renderVertices;
    // (position, normal); a multiple of four.
    CAlignedArray<SLightingPair> lightingPairs;
    // Three render-vertex indices per face, in face order.
    CAlignedArray<uint16_t> cornerIndices;
    CAlignedArray<SFakeFace> faces;
    std::vector<CMaterialGroup> materialGroups;
    CVector centre;
    // Relative to the centre.
    CVector boxMin;
    CVector boxMax;
    float radius = 0.0f;
    int32_t materialType = 0;
    int32_t textureType = 0;
};
