// Exported scenes (".amf"): header, mesh and geometry-free objects with their
// keys, materials. What the reader accepts also goes through the importer's
// mesh preparation, then the hierarchy step and the node file writers.
#include "fuzz_support.h"
#include "gfx/material.h"
#include "modelwriter/scene_writer.h"
#include "core/memory_stream.h"
#include "models/amf_reader.h"
#include "models/bone_export.h"
#include "models/fake_figure.h"
#include "models/mesh_preparation.h"
#include "models/scene_hierarchy.h"

namespace {

modelwriter::AmfScene Scene(uint32_t tag) {
    modelwriter::AmfScene scene;
    scene.tag = tag;
    scene.frameCount = 8;
    modelwriter::AmfObject o;
    o.name = "hull";
    o.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    o.textureVertices = {{0, 0}, {1, 0}, {0, 1}};
    o.faces = {{{0, 1, 2}, {0, 1, 2}}, {{1, 3, 2}, {1, 0, 2}}};
    o.groups = {{"paint", {0, 1}}, {"rust", {1}}};
    o.positionKeys = {{0, {0, 0, 0}}, {8, {0, 0, 1}}};
    o.rotationKeys = {{0, {0, 0, 1}, 0.0f}, {8, {0, 0, 1}, 1.0f}};
    o.morphKeys = {{4, {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}}}};
    scene.meshes.push_back(o);
    modelwriter::AmfObject helper;
    helper.name = "mark";
    helper.parent = "hull";
    helper.freeVertexCount = 1;
    helper.positionKeys = {{0, {1, 1, 1}}};
    helper.morphKeys = {{0, {{2, 2, 2}}}};
    scene.freeObjects.push_back(helper);
    modelwriter::AmfMaterial m;
    m.name = "paint";
    m.texture = "hull.bmp";
    scene.materials.push_back(m);
    return scene;
}

} // namespace

void DmFuzzSeeds(FuzzSeeds& seeds) {
    // Header counts, then the first object's counts.
    seeds.AddWithLargeClaims("scaled", modelwriter::WriteAmfScene(Scene(0x1468FCCA)),
                             {4, 8, 12, 24, 28, 32, 36, 52, 56, 60});
    seeds.Add("unscaled", modelwriter::WriteAmfScene(Scene(0)));
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    CMemoryStream stream = fuzz::StreamOf(data, size);
    CFakeFigureList figures;
    CMaterialList materials;
    CSceneObjectList objects;
    CAMFReader reader;
    if (!reader.Read(stream, figures, materials, objects)) return;
    WeldVertices(figures, objects);
    BuildVertexBlocks(figures);
    ComputeNormals(figures);
    BuildRenderVertices(figures);
    for (auto& figure : figures) ComputeBounds(*figure);
    // The hierarchy's faults are fatal reports, which end only this input.
    CBoneSkeleton skeleton;
    fuzz::Guarded([&] {
        ResolveNodesAMF(figures, objects, int32_t(reader.GetFrameCount()) - 1, skeleton);
        for (CBoneNode* node : skeleton.GetNodes()) {
            CMemoryStream ani, ast;
            SplitAnimation(*node, ani, ast, -1);
            CBoneNode back;
            back.Load(ani.GetData(), ani.GetSize());
        }
    });
}
