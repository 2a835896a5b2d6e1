#pragma once
// The 3D screens' first input listener, and the menu scene: a screen that is
// nothing but the world view with the unit and camera listeners.
#include "ui/input_handler.h"
#include "ui/screen.h"

class CD3DVisualizator;
class IScreenServices;

// Clears the depth (and stencil) buffer after the world is drawn, so that the
// screen's figures draw over the zone whatever its depth.
void ClearDepthOverWorld(CD3DVisualizator* renderer);

// Sees every event first and handles none: a double click goes to its own
// (empty) button-down, so the listeners after it receive every event as it
// came.
class CViewInputHandler : public CInputHandler {
public:
    explicit CViewInputHandler(CInterface3D* owner) : CInputHandler(owner) {}
    void OnLButtonDblClk(uint32_t keys, int32_t x, int32_t y) override { OnLButtonDown(keys, x, y); }
    void OnRButtonDblClk(uint32_t keys, int32_t x, int32_t y) override { OnRButtonDown(keys, x, y); }
};

class CMenuSceneScreen : public CScreen {
public:
    // The point the camera looks at and its turn about the x axis.
    static constexpr float kTargetX = 30.0f;
    static constexpr float kTargetY = 30.0f;
    static constexpr float kTurnDegrees = 225.0f;

    CMenuSceneScreen(CInterface3D* owner, IScreenServices& services) : CScreen(owner), m_services(services) {}

    // Listeners, then the camera: free to move, looking at the target, turned.
    void Build() override;
    // Freezes the camera again.
    void Close() override;
    bool Draw(CD3DVisualizator* renderer) override;

private:
    IScreenServices& m_services;
};
