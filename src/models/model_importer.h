#pragma once
// The model importer: an exported scene (".amf") becomes a model in memory:
// one morphing figure per scene mesh (welded, indexed, texture coordinates
// moved into their atlas rectangles), a skeleton of first-generation bone
// nodes baked frame by frame, each figure's baked frame records, and the
// (texture type, material type) pairs and main textures the model is drawn
// with. The fake unit holds one and adds what only a unit has (its parts,
// its client part's textures and materials, its place).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gfx/material.h"
#include "models/bone_node.h"
#include "models/fake_figure.h"
#include "models/figure.h"
#include "models/importer_materials.h"
#include "models/scene_object.h"

class CImportedModel {
public:
    CImportedModel() = default;
    ~CImportedModel();
    CImportedModel(const CImportedModel&) = delete;
    CImportedModel& operator=(const CImportedModel&) = delete;

    // Imports the scene at a game path (backslashes allowed). The registry
    // path, when empty, comes from the scene path ("scenes\x.amf" reads
    // "Ini's\x.reg"); a path without ".amf" keeps its texture coordinates and
    // leaves every type 0. Answers 0, with a message box "Can't open file
    // %s.\n" and the model emptied, when the scene cannot be read; a scene
    // that does not fit its format, two top-level objects and the faults of
    // the steps are fatal. The figures are left attached to the skeleton's
    // nodes of their names, in the rest pose.
    int Import(const std::string& path, const std::string& registryPath = std::string());
    // Takes the figures off the skeleton and empties every list.
    void Clear();

    CBoneSkeleton& Skeleton() { return m_skeleton; }
    std::vector<std::unique_ptr<CMorphFigure>>& Figures() { return m_figures; }
    CFakeFigureList& Meshes() { return m_meshes; }
    std::vector<std::vector<SSceneFrame>>& BakedFrames() { return m_bakedFrames; }
    CMaterialList& SceneMaterials() { return m_sceneMaterials; }
    const std::vector<SMaterialPair>& MaterialPairs() const { return m_pairs; }
    const std::vector<STextureEntry>& TextureEntries() const { return m_textures; }

private:
    // Figure i from mesh i: name, types, and every array drawing needs.
    void FillFigure(CMorphFigure& figure, const CFakeFigure& mesh) const;

    CBoneSkeleton m_skeleton;
    std::vector<std::unique_ptr<CMorphFigure>> m_figures;
    CFakeFigureList m_meshes;
    std::vector<std::vector<SSceneFrame>> m_bakedFrames;
    CMaterialList m_sceneMaterials;
    std::vector<SMaterialPair> m_pairs;
    std::vector<STextureEntry> m_textures;
};
