#pragma once
// Input listeners that a screen showing the 3D world registers: CHotSpot2
// steers the camera from the mouse and the keys (right-button drag turns or,
// with Ctrl or Alt, scrolls; the screen borders scroll; the camera keys move,
// turn, zoom and recall or store the four views), CHotSpot4 gives the menu
// scene's units simple orders. They reach the camera and the world client
// only through the root's IInterfaceCamera and IInterfacePicking.
#include <cstdint>
#include <vector>

#include "ui/input_handler.h"

class CHotSpot2 : public CInputHandler {
public:
    // Cursor shapes it sets.
    static constexpr int32_t kCameraShape = 22;
    // Key actions of the key map.
    enum : int32_t {
        kCameraUp = 5, kCameraDown = 6, kCameraLeft = 7, kCameraRight = 8, kZoomIn = 9, kZoomOut = 10,
        kCamera1 = 13, kCamera4 = 16
    };

    explicit CHotSpot2(CInterface3D* owner) : CInputHandler(owner) {}

    void OnRButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    void OnRButtonUp(uint32_t keys, int32_t x, int32_t y) override;
    void OnMouseMove(uint32_t keys, int32_t x, int32_t y) override;
    void OnKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) override;
    void OnKeyUp(uint32_t key, uint32_t repeat, uint32_t flags) override;
    int32_t OnMouseWheel(uint32_t keys, int32_t delta, int32_t x, int32_t y) override;
    void OnCancel() override;

    bool IsDragging() const { return m_drag != 0; }
    float GetForward() const { return m_forward; }
    float GetSideways() const { return m_sideways; }
    float GetZoom() const { return m_zoom; }

    // The cursor shape of a border push (sx, sy each -1, 0 or 1).
    static int32_t BorderShape(int32_t sx, int32_t sy);

private:
    void ApplyKeySpeeds();
    bool ModifierDown() const;

    int32_t m_drag = 0;
    float m_forward = 0.0f;
    float m_sideways = 0.0f;
    float m_zoom = 0.0f;
};

class CHotSpot4 : public CInputHandler {
public:
    static constexpr int32_t kAttackShape = 1;
    static constexpr int32_t kTargetOrder = 6;

    explicit CHotSpot4(CInterface3D* owner) : CInputHandler(owner) {}

    void OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    void OnRButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    void OnKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) override;
    void OnKeyUp(uint32_t key, uint32_t repeat, uint32_t flags) override;

    const std::vector<int32_t>& GetSelection() const { return m_selection; }

private:
    std::vector<int32_t> m_selection;
};
