/*
 * Copies the camera part of the program's settings into a block of its own, runs the camera on
 * that block and hands the camera to the client world. Setup makes these links; Detach cuts the
 * ones to the client world, and the destructor calls it. The camera holds a pointer to m_settings,
 * so a stored view travels from there back into g_GameSettings. The speeds for the interface's
 * listeners bypass the block and are read from g_GameSettings on each request.
 */
#include "app/camera_service.h"

#include "app/game_settings.h"
#include "app/key_bindings.h"
#include "app/world_client_service.h"
#include "platform/paths.h"

namespace {

// Returns a copy, so a later change in g_GameSettings reaches m_settings only when Setup runs
// again.
SCameraSettings CameraSettingsFrom(const CGameSettings& g) {
    SCameraSettings c;
    c.minHeight = g.cameraMinHeight;
    c.maxHeight = g.cameraMaxHeight;
    c.defaultHeight = g.cameraDefaultHeight;
    c.defaultX = g.cameraDefaultXDeploy;
    c.defaultY = g.cameraDefaultYDeploy;
    c.minDistance = g.cameraMinDistanceToCarrier;
    c.maxDistance = g.cameraMaxDistanceToCarrier;
    c.minLimitDistance = g.cameraMinLimitDistanceToCarrier;
    c.maxLimitDistance = g.cameraMaxLimitDistanceToCarrier;
    c.defaultDistance = g.cameraDefaultDistanceToCarrier;
    c.defaultMinPitch = g.cameraDefaultMinPitch;
    c.defaultMaxPitch = g.cameraDefaultMaxPitch;
    c.briefingMinDistance = g.cameraBriefingMinDistanceToCarrier;
    c.briefingMaxDistance = g.cameraBriefingMaxDistanceToCarrier;
    c.briefingMinLimitDistance = g.cameraBriefingMinLimitDistanceToCarrier;
    c.briefingMaxLimitDistance = g.cameraBriefingMaxLimitDistanceToCarrier;
    c.briefingMinPitch = g.cameraBriefingMinPitch;
    c.briefingMaxPitch = g.cameraBriefingMaxPitch;
    c.terrainSensitiveArea = g.cameraTerrainSensetiveArea;
    for (int i = 0; i < 4; ++i) {
        const CCameraShortcut& s = g.cameraShortcuts[i];
        // Filled by position: the order here has to match the fields of the shortcut type, and
        // StoreSettings relies on the same order on the way back.
        c.shortcuts[i] = {s.distance, s.axisX, s.axisY, s.axisZ, s.angle, s.pitch};
    }
    return c;
}

} // namespace

CCameraService::CCameraService(CWorldClientService& client)
    : m_client(client), m_world(client.Client()), m_view(m_camera) {
    m_camera.Create();
}

// Detach goes through m_client, so the client service must outlive this object.
CCameraService::~CCameraService() { Detach(); }

void CCameraService::Detach() {
    m_client.Client().SetCamera(nullptr);
    m_camera.SetWorld(nullptr);
}

void CCameraService::Setup(float nearClip, float farClip, float fieldOfView) {
    // The block is filled before the camera gets its address. It is a member, so the pointer stays
    // good as long as the camera does.
    m_settings = CameraSettingsFrom(g_GameSettings);
    m_camera.Setup(&m_settings, nearClip, farClip, fieldOfView);
    m_camera.SetWorld(&m_world);
    // With no work path set, recordings go to "camera" under the current folder.
    const std::string work = g_GameSettings.workPath.empty() ? "." : g_GameSettings.workPath;
    m_camera.SetWorkPath(work);
    m_camera.SetRecordingFolder(platform::JoinGamePath(work, "camera"));
    m_client.Client().SetCamera(&m_view);
}

void CCameraService::SetStartPosition(float x, float y, float height) {
    m_camera.SetPose(CVector(x, y, height), m_camera.Orientation());
}

// Copies back the four shortcuts and nothing else; the other camera settings flow one way, from
// the program to the camera.
void CCameraService::StoreSettings() {
    for (int i = 0; i < 4; ++i) {
        const SCameraSettings::Shortcut& s = m_settings.shortcuts[i];
        g_GameSettings.cameraShortcuts[i] = {s.distance, s.axisX, s.axisY, s.axisZ, s.angle, s.pitch};
    }
}

void CCameraService::Update(float ticks) {
    m_camera.Update(ticks);
}

SCameraControlSettings CCameraService::GetControlSettings() {
    const CGameSettings& g = g_GameSettings;
    SCameraControlSettings s;
    s.scrollSpeed = g.cameraDefaultScrollSpeed;
    s.scrollPowerMouse = g.cameraDefaultScrollPowerMouse;
    s.scrollPowerKeyboard = g.cameraDefaultScrollPowerKeyboard;
    s.rotateSpeed = g.cameraDefaultRotateSpeed;
    s.rotatePowerMouse = g.cameraDefaultRotatePowerMouse;
    s.rotatePowerKeyboard = g.cameraDefaultRotatePowerKeyboard;
    s.pitchSpeed = g.cameraDefaultPitchSpeed;
    s.pitchPowerMouse = g.cameraDefaultPitchPowerMouse;
    s.pitchPowerKeyboard = g.cameraDefaultPitchPowerKeyboard;
    s.zoomSpeed = g.cameraDefaultZoomSpeed;
    s.zoomPowerMouse = g.cameraDefaultZoomPowerMouse;
    s.zoomPowerKeyboard = g.cameraDefaultZoomPowerKeyboard;
    s.flipX = g.cameraFlipXAxis;
    s.flipY = g.cameraFlipYAxis;
    s.borderScrollArea = g.cameraBorderScrollArea;
    return s;
}

// Compares exactly with zero and looks at x and y alone, so a vertical part would not count as
// scrolling.
bool CCameraService::IsScrolling() {
    const CVector& v = m_camera.GetScrollVelocity();
    return v.x != 0.0f || v.y != 0.0f;
}

void CCameraService::StoreShortcut(int32_t n) {
    // The sign is tested before the cast, since -1 would turn into 4294967295. The settings are
    // written only when the camera reports that it stored the view.
    if (n >= 0 && m_camera.StoreShortcut(static_cast<uint32_t>(n))) StoreSettings();
}

void CCameraService::RecallShortcut(int32_t n) {
    if (n >= 0) m_camera.RecallShortcut(static_cast<uint32_t>(n));
}
