#pragma once
// A unit whose model is not one of the game's model files: the model
// importer builds its figures, skeleton and materials from an exported scene
// and keeps them here, with the scene's meshes and each figure's baked
// frames. Until a scene is loaded it is an ordinary unit without figures.
#include <memory>
#include <string>
#include <vector>

#include "gfx/material.h"
#include "models/model_importer.h"
#include "units/unit.h"

// A texture of the unit's look: its kind (the texture type) and its name.
struct SImportedTexture {
    int32_t textureType = 0;
    std::string name;
};

// A material of the unit's look, for the figures of one texture type.
struct SImportedMaterial {
    int32_t textureType = 0;
    std::unique_ptr<CMaterial> material;
};

class CFakeUnit : public CUnit {
public:
    CFakeUnit() = default;
    ~CFakeUnit() override;

    // Resets the skeleton (no nodes, model "none") and makes the unit its
    // owner, then creates the unit.
    int Create() override;
    // Clears the skeleton and lets go of its owner, destroys the unit, then
    // the figures.
    void Destroy() override;
    const char* GetClassName() const override { return "CFakeUnit"; }

    // Imports the scene (registry path empty: the one of the scene's name)
    // into the unit: its model, its textures and materials, and its place
    // (0, 0, 2000) at animation time 0. Answers 0 when the scene cannot be
    // read (the unit is then without a model); see CImportedModel::Import for
    // the fatal faults.
    int ImportScene(const std::string& path, const std::string& registryPath = std::string());
    int LoadFromScene(const std::string& path, const std::string& registryPath = std::string()) {
        return ImportScene(path, registryPath);
    }

    CBoneSkeleton& GetSkeleton() { return m_model.Skeleton(); }
    // One morphing figure per scene mesh, in mesh order.
    std::vector<std::unique_ptr<CMorphFigure>>& Figures() { return m_model.Figures(); }
    // The scene's meshes as the scene reader delivered them.
    CFakeFigureList& Meshes() { return m_model.Meshes(); }
    // Per figure, the baked frame records of its scene object.
    std::vector<std::vector<SSceneFrame>>& BakedFrames() { return m_model.BakedFrames(); }
    CMaterialList& SceneMaterials() { return m_model.SceneMaterials(); }
    CImportedModel& Model() { return m_model; }
    // The look the import gave: one texture per texture type and one
    // material per (texture type, material type) pair.
    const std::vector<SImportedTexture>& Textures() const { return m_textures; }
    const std::vector<SImportedMaterial>& Materials() const { return m_materials; }

    // The imported figures are the unit's parts, each with its figure client
    // part when the unit's world makes them.
    void TakeImportedParts();
    // Removes them from the parts before they go.
    void DropImportedParts();

private:
    // The texture of a type, made when missing.
    SImportedTexture& GetTextureSlot(int32_t textureType);
    // The material of a pair, made when missing.
    CMaterial& GetMaterial(int32_t textureType, int32_t materialType);

    CImportedModel m_model;
    std::vector<SImportedTexture> m_textures;
    std::vector<SImportedMaterial> m_materials;
};
