#pragma once
// The shell's camera service over the program's one camera (CCamera): set up
// from the settings, stepped by the main loop, recording and playing paths
// in the "camera" folder of the work folder, steered by the camera keys of
// the interface's camera listener (keys of the key map, the mouse wheel,
// drags and the screen border), and given to the client world and the
// renderer. What the camera follows is the screens' choice (the battle
// display's first entry into a zone, its track key and double clicks).
#include <cstdint>

#include "app/shell_services.h"
#include "client/camera.h"
#include "client/camera_world.h"
#include "gfx/transform_library.h"
#include "ui/interface_host.h"

class CWorldClientService;

class CCameraService : public ICameraService, public ICameraClipSource, public IInterfaceCamera {
public:
    explicit CCameraService(CWorldClientService& client);
    ~CCameraService() override;

    // ICameraService
    void Setup(float nearClip, float farClip, float fieldOfView) override;
    void SetStartPosition(float x, float y, float height) override;
    void Update(float ticks) override;
    uint32_t GetFlags() override { return m_camera.GetFlags(); }
    void RecordKey(float time) override { m_camera.RecordKey(time); }
    void PlayPath(float time) override { m_camera.PlayPath(time); }

    // ICameraClipSource: the renderer's projection.
    void GetClipValues(float& nearClip, float& farClip, float& fieldOfView) const override {
        m_camera.GetProjection(nearClip, farClip, fieldOfView);
    }

    // IInterfaceCamera: what the interface's listeners steer.
    SCameraControlSettings GetControlSettings() override;
    void SetScrollSpeed(float dx, float dy) override { m_camera.SetScrollSpeed(dx, dy); }
    void SetRotateSpeed(float speed) override { m_camera.SetRotateSpeed(speed); }
    void SetPitchSpeed(float speed) override { m_camera.SetPitchSpeed(speed); }
    void SetZoomSpeed(float speed) override { m_camera.SetZoomSpeed(speed); }
    void Zoom(float step) override { m_camera.Zoom(step); }
    void StopMotion() override { m_camera.StopMotion(); }
    bool IsScrolling() override;
    // A stored view also goes into the program's settings.
    void StoreShortcut(int32_t n) override;
    void RecallShortcut(int32_t n) override;

    // The player's stored views go back into the program's settings.
    void StoreSettings();
    // Lets the client world go (before it is destroyed).
    void Detach();

    CCamera& Camera() { return m_camera; }

private:
    CWorldClientService& m_client;
    SCameraSettings m_settings;
    CCamera m_camera;
    CClientCameraWorld m_world;
    CCameraClientView m_view;
};
