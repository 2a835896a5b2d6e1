/*
 * Shows the world view as a screen of its own, freeing and aiming the camera when built and fixing
 * it again when closed, and offers the depth clear that other drawing over the world needs.
 */
#include "screens/menu_scene.h"

#include <numbers>

#include "client/camera.h"
#include "gfx/d3d_device.h"
#include "gfx/visualizator.h"
#include "platform/d3d/d3d_device.h"
#include "platform/d3d/d3d_types.h"
#include "platform/render_lock.h"
#include "core/quaternion.h"
#include "screens/screen_services.h"
#include "ui/input_listeners.h"
#include "ui/interface3d.h"

void CMenuSceneScreen::Build() {
    AddInputListener(new CViewInputHandler(m_interface));
    AddInputListener(new CHotSpot4(m_interface));
    AddInputListener(new CHotSpot2(m_interface));
    CCamera* camera = m_services.GetCamera();
    // Without a camera the screen still has its listeners.
    if (!camera) return;
    camera->SetFlags(camera->GetFlags() & ~CCamera::kFixed);
    camera->SetFocus(CVector(kTargetX, kTargetY, 0.0f));
    const float angle = static_cast<float>(std::numbers::pi / 180.0) * kTurnDegrees;
    const CQuaternion turn = CQuaternion::FromAngleAxis(angle, CVector(1.0f, 0.0f, 0.0f));
    // The turn is combined with the orientation the camera already has, so the result depends on
    // that too.
    camera->LocalOrientation() = CQuaternion::Product(turn, camera->LocalOrientation());
}

void CMenuSceneScreen::Close() {
    if (CCamera* camera = m_services.GetCamera()) camera->SetFlags(camera->GetFlags() | CCamera::kFixed);
}

bool CMenuSceneScreen::Draw(CD3DVisualizator* renderer) {
    (void)renderer;
    m_interface->DrawWorld();
    return true;
}

void ClearDepthOverWorld(CD3DVisualizator* renderer) {
    CD3DDevice* device = renderer ? renderer->GetDevice() : nullptr;
    if (!device) return;
    // Direct3D rejects a stencil clear on a depth format without stencil bits, so the flag is
    // added only when the format has them.
    const bool stencil = device->GetZBufferFormat().stencilMask != 0;
    platform::RenderLockGuard lock;
    device->GetD3DDevice()->Clear(
        0, nullptr, platform::d3d::CLEAR_ZBUFFER | (stencil ? uint32_t{platform::d3d::CLEAR_STENCIL} : 0u), 0, 1.0f, 0);
}
