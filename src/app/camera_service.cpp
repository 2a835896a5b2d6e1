#include "app/camera_service.h"

#include "app/game_settings.h"
#include "app/key_bindings.h"
#include "app/world_client_service.h"
#include "platform/paths.h"
#include "world/map_object.h"

namespace {

// The key map's camera actions.
enum : uint8_t {
    kActionUp = 5,
    kActionDown = 6,
    kActionLeft = 7,
    kActionRight = 8,
    kActionZoomIn = 9,
    kActionZoomOut = 10,
    kActionShortcut1 = 13,
    kActionShortcut4 = 16,
};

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
        c.shortcuts[i] = {s.distance, s.axisX, s.axisY, s.axisZ, s.angle, s.pitch};
    }
    return c;
}

} // namespace

CCameraService::CCameraService(CWorldClientService& client)
    : m_client(client), m_world(client.Client()), m_view(m_camera) {
    m_camera.Create();
}

CCameraService::~CCameraService() { Detach(); }

void CCameraService::Detach() {
    m_client.Client().SetCamera(nullptr);
    m_camera.SetWorld(nullptr);
}

void CCameraService::Setup(float nearClip, float farClip, float fieldOfView) {
    m_settings = CameraSettingsFrom(g_GameSettings);
    m_camera.Setup(&m_settings, nearClip, farClip, fieldOfView);
    m_camera.SetWorld(&m_world);
    const std::string work = g_GameSettings.workPath.empty() ? "." : g_GameSettings.workPath;
    m_camera.SetWorkPath(work);
    m_camera.SetRecordingFolder(platform::JoinGamePath(work, "camera"));
    m_client.Client().SetCamera(&m_view);
}

void CCameraService::SetStartPosition(float x, float y, float height) {
    m_camera.SetPose(CVector(x, y, height), m_camera.Orientation());
}

void CCameraService::StoreSettings() {
    for (int i = 0; i < 4; ++i) {
        const SCameraSettings::Shortcut& s = m_settings.shortcuts[i];
        g_GameSettings.cameraShortcuts[i] = {s.distance, s.axisX, s.axisY, s.axisZ, s.angle, s.pitch};
    }
}

void CCameraService::FollowParty() {
    CWorldClient& client = m_client.Client();
    if (client.GetZoneLoads() == m_zoneLoads) return;
    m_zoneLoads = client.GetZoneLoads();
    const std::vector<int32_t> own = client.GetOwnUnits();
    CMapObject* first = own.empty() ? nullptr : client.FindHeldObject(own.front());
    if (!first) {
        m_zoneLoads = 0;  // the party comes later: ask again
        return;
    }
    m_camera.SetFixed(false);
    m_camera.SetCarrier(first);
    m_view.FocusAt(first->Position());
}

void CCameraService::Update(float ticks) {
    FollowParty();
    m_camera.Update(ticks);
}

bool CCameraService::OnKey(int32_t scanIndex, bool down, bool ctrl) {
    if (scanIndex < 0 || scanIndex >= kKeyMapSize) return false;
    const uint8_t action = GetKeyMap()[static_cast<size_t>(scanIndex)];
    const float scroll = g_GameSettings.cameraDefaultScrollSpeed * g_GameSettings.cameraDefaultScrollPowerKeyboard;
    const float zoom = g_GameSettings.cameraDefaultZoomSpeed * g_GameSettings.cameraDefaultZoomPowerKeyboard;
    switch (action) {
    case kActionUp:
    case kActionDown:
    case kActionLeft:
    case kActionRight: {
        m_held[action - kActionUp] = down;
        // Screen up is the view's way forward along the ground.
        const float dy = (m_held[0] ? scroll : 0.0f) - (m_held[1] ? scroll : 0.0f);
        const float dx = (m_held[3] ? scroll : 0.0f) - (m_held[2] ? scroll : 0.0f);
        m_camera.SetScrollSpeed(dx, -dy);
        return true;
    }
    case kActionZoomIn: m_camera.SetZoomSpeed(down ? -zoom : 0.0f); return true;
    case kActionZoomOut: m_camera.SetZoomSpeed(down ? zoom : 0.0f); return true;
    default: break;
    }
    if (action >= kActionShortcut1 && action <= kActionShortcut4) {
        if (down) {
            const auto slot = static_cast<uint32_t>(action - kActionShortcut1);
            if (ctrl && m_camera.StoreShortcut(slot)) StoreSettings();
            else if (!ctrl) m_camera.RecallShortcut(slot);
        }
        return true;
    }
    return false;
}

void CCameraService::OnWheel(int32_t delta) { m_camera.Zoom(static_cast<float>(-delta) / 120.0f); }
