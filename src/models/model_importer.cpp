/*
 * Builds a drawable model from a scene file. Import reads the file into fake figures, materials
 * and scene objects, corrects and welds the meshes, lets ResolveNodesAMF build the skeleton, and
 * then copies the finished meshes into morph figures that are hung on the skeleton. Mesh, figure
 * and baked frame list share one index throughout, so the three lists must keep the same order.
 * The scene objects live only as long as the call.
 */
#include "models/model_importer.h"

#include <cstring>

#include "core/errors.h"
#include "core/memory_stream.h"
#include "core/resource_base.h"
#include "gfx/material.h"
#include "models/amf_reader.h"
#include "models/mesh_preparation.h"
#include "models/scene_hierarchy.h"
#include "platform/file.h"
#include "platform/message_box.h"

namespace {

// The elements are copied as raw bytes, so T must be trivially copyable. An empty source empties
// the target and skips the copy, as its data pointer may be null.
template <class T>
void CopyArray(CAlignedArray<T>& to, const CAlignedArray<T>& from) {
    to.SetSize(from.GetSize());
    if (from.GetSize() > 0) std::memcpy(to.GetData(), from.GetData(), sizeof(T) * static_cast<size_t>(from.GetSize()));
}

}  // namespace

// Members are destroyed in reverse order of declaration, which would free the figures before the
// skeleton that refers to them; Clear takes them in the right order.
CImportedModel::~CImportedModel() { Clear(); }

void CImportedModel::Clear() {
    // The nodes hold the figures: they go first.
    m_skeleton.RemoveNodes();
    m_figures.clear();
    m_bakedFrames.clear();
    m_sceneMaterials.clear();
    m_meshes.clear();
    m_pairs.clear();
    m_textures.clear();
}

// The arrays are copies, so this has to run after the last step that changes the mesh. The name
// and the two types are not set here but in Import, when the figure is created.
void CImportedModel::FillFigure(CMorphFigure& figure, const CFakeFigure& mesh) const {
    CopyArray(figure.VertexBlockArray(), mesh.positionBlocks);
    CopyArray(figure.NormalBlockArray(), mesh.normalBlocks);
    // Drawing needs the topology too; the scene's lists are already in the
    // figure's own forms.
    CopyArray(figure.TexCoordArray(), mesh.texCoords);
    CopyArray(figure.VertexRecordArray(), mesh.renderVertices);
    CopyArray(figure.LightingPairArray(), mesh.lightingPairs);
    CopyArray(figure.IndexArray(), mesh.cornerIndices);
    figure.SetStoredBounds(mesh.centre, mesh.boxMin, mesh.boxMax, mesh.radius);
}

int CImportedModel::Import(const std::string& path, const std::string& registryPath) {
    Clear();
    std::vector<uint8_t> bytes;
    if (!platform::ReadWholeFile(ResolveGameFilePath(path.c_str()), bytes)) {
        std::string text = "Can't open file " + path + ".\n";
        platform::GetMessageBoxService().Show(text, "Duskmoor", platform::MB_ICONHAND);
        return 0;
    }
    CMemoryStream file;
    file.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    file.Seek(0);
    CSceneObjectList objects;
    CAMFReader reader;
    if (!reader.Read(file, m_meshes, m_sceneMaterials, objects)) {
        // A file that does not fit its own counts is refused like a missing one.
        std::string text = "Wrong format of scene file " + path + ".\n";
        platform::GetMessageBoxService().Show(text, "Duskmoor", platform::MB_ICONHAND);
        // The reader fills the member lists directly, so whatever it stored before it failed is
        // dropped.
        Clear();
        return 0;
    }

    std::string topLevel;
    int32_t topCount = 0;
    for (const CSceneObject& object : objects)
        if (object.parentName.empty()) {
            topLevel += object.name + "\n";
            ++topCount;
        }
    // FindTopLevelObject keeps the last object without a parent, so a second root would cost the
    // first one its whole subtree. A scene with no root is reported later, by ResolveNodesAMF.
    if (topCount >= 2) {
        std::string text = "Scene \"" + path + "\" have more then one top-level object!\nCheck links!\n TopLevelObjects:\n";
        ReportFatalError("%s", (text + topLevel).c_str());
    }

    if (path.find(".amf") != std::string::npos) {
        std::string registry = registryPath.empty() ? RegistryPathOfScene(path) : registryPath;
        CorrectMappings(m_meshes, m_sceneMaterials, registry, m_pairs, m_textures);
        WeldVertices(m_meshes, objects);
    }

    m_figures.clear();
    for (const auto& mesh : m_meshes) {
        auto figure = std::make_unique<CMorphFigure>();
        figure->SetName(mesh->name);
        figure->SetMeshValue(mesh->materialType);
        figure->SetTextureMode(mesh->textureType);
        m_figures.push_back(std::move(figure));
    }

    // 30 frames give 29. No frames give -1, for which no frame is baked.
    int32_t lastFrame = static_cast<int32_t>(reader.GetFrameCount()) - 1;
    // This moves the mesh positions into the space of their nodes, so it comes after the welding
    // and before the blocks, normals and bounds.
    if (!ResolveNodesAMF(m_meshes, objects, lastFrame, m_skeleton))
        ReportFatalError("Model File Name = \"%s\".\n", path.c_str());
    BuildVertexBlocks(m_meshes);

    m_bakedFrames.assign(m_figures.size(), {});
    for (size_t i = 0; i < m_figures.size(); ++i)
        for (const CSceneObject& object : objects)
            if (object.name == m_figures[i]->GetName()) m_bakedFrames[i] = object.frameRecords;

    ComputeNormals(m_meshes);
    BuildRenderVertices(m_meshes);
    for (auto& mesh : m_meshes) ComputeBounds(*mesh);
    std::vector<CWorldObject*> parts;
    for (size_t i = 0; i < m_figures.size(); ++i) {
        FillFigure(*m_figures[i], *m_meshes[i]);
        m_figures[i]->BindArrays();
        parts.push_back(m_figures[i].get());
    }
    // The skeleton receives plain pointers; m_figures stays the owner.
    m_skeleton.AttachObjects(parts);
    m_skeleton.ShowRestPose();
    return 1;
}
