#pragma once
// A unit whose model is not one of the game's model files: the model
// importer builds its figures, skeleton and materials from an exported scene
// and keeps them here, with the scene's meshes and each figure's baked
// frames. Until a scene is loaded it is an ordinary unit without figures.
#include <memory>
#include <vector>

#include "gfx/material.h"
#include "models/bone_node.h"
#include "models/fake_figure.h"
#include "models/figure.h"
#include "models/scene_object.h"
#include "units/unit.h"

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

    CBoneSkeleton& GetSkeleton() { return m_skeleton; }
    // One morphing figure per scene mesh, in mesh order.
    std::vector<std::unique_ptr<CMorphFigure>>& Figures() { return m_figures; }
    // The scene's meshes as the scene reader delivered them.
    CFakeFigureList& Meshes() { return m_meshes; }
    // Per figure, the baked frame records of its scene object.
    std::vector<std::vector<SSceneFrame>>& BakedFrames() { return m_bakedFrames; }
    CMaterialList& SceneMaterials() { return m_sceneMaterials; }

private:
    CBoneSkeleton m_skeleton;
    std::vector<std::unique_ptr<CMorphFigure>> m_figures;
    CFakeFigureList m_meshes;
    std::vector<std::vector<SSceneFrame>> m_bakedFrames;
    CMaterialList m_sceneMaterials;
};
