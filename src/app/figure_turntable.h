#pragma once
// The demo models on a turntable: until the world client draws zones, the
// program shows what the figure drawing can do on its first screen. Each demo
// model is taken from the figure library as the figure instance of its link
// file, its meshes hung on the nodes of its skeleton at rest (bone offsets
// from the figure manager), and drawn lit through the renderer's figure
// drawing, turning a little every frame, in a row across the middle of the
// screen.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/visualizator_renderer.h"
#include "gfx/material.h"
#include "models/figure_client_specific.h"
#include "models/figure_library.h"
#include "models/figure_manager.h"

class CFigureTurntable {
public:
    // The demo models shown, left to right.
    static const std::vector<std::string>& ModelNames();
    // Turn per frame, in radians.
    static constexpr float kTurnPerFrame = 0.02f;

    explicit CFigureTurntable(CVisualizatorRenderer& renderer);
    ~CFigureTurntable();
    CFigureTurntable(const CFigureTurntable&) = delete;
    CFigureTurntable& operator=(const CFigureTurntable&) = delete;

    // Draws the models at the turn of the current frame and moves on one frame.
    void Draw();
    void Shutdown();

    // The frame whose turn the next Draw shows.
    void SetFrame(uint32_t frame) { m_frame = frame; }
    int32_t GetModelCount() const { return static_cast<int32_t>(m_models.size()); }
    int32_t GetFigureCount() const;
    CFigureLibrary* GetLibrary() const { return m_library; }

private:
    struct Part;
    struct Model;

    void SetUp(CD3DDevice* device);
    void LoadModel(const std::string& name, size_t slot, size_t slots);

    CVisualizatorRenderer& m_renderer;
    CD3DDevice* m_device = nullptr;
    CFigureLibrary* m_library = nullptr;
    CFigureManager m_manager;
    bool m_managerCreated = false;
    CMaterial m_material;
    std::vector<std::unique_ptr<Model>> m_models;
    uint32_t m_frame = 0;
};
