// One frame of the world: the lighting brought to the hour, the camera's
// transform on the stacks, then the passes in their fixed order: sky,
// ground, objects, water, the blended effects and the floating numbers.
#include "client/world_client.h"
#include "gfx/transform_library.h"
#include "gfx/visualizator.h"

namespace {

constexpr float kViewRadius = 100.0f;

} // namespace

int CWorldClient::Draw() {
    UpdateDayLight();
    if (m_particles) m_particles->SetSunColour(m_dayLight.sun.r, m_dayLight.sun.g, m_dayLight.sun.b);
    IFrameDevice& device = *m_frameDevice;
    CVisualizator* renderer = device.GetRenderer();
    const uint32_t switches = GetFlags();
    device.Flush();
    // The world is a scene with depth, whatever the screens drew last.
    if (renderer) device.SetState(IFrameDevice::kZEnable, renderer->GetZBufferMode());

    // The camera's transform: stack 9 keeps the screen mapping under the
    // frame's view (world to screen, which the screen queries and the render
    // lists read); the clip and screen stacks take the view over their own.
    CTransformLibrary* stacks = GetScreenStacks();
    const CWorldObject* camera = CameraOrNull().GetPlacement();
    const CVector eye = camera ? camera->LocalPosition() : m_viewCentre;
    const bool placed = stacks && camera;
    if (placed) {
        CMatrix view;
        CTransformLibrary::MakeViewMatrix(view, *camera);
        if (stacks->GetCount(kCameraStack) == 0) stacks->PushMultiplied(stacks->GetTop(kScreenStack2), kCameraStack);
        while (stacks->GetCount(kCameraStack) > 1) stacks->Pop(kCameraStack);
        stacks->PushMultiplied(view, kCameraStack);
        for (int32_t stack : {kClipStack, kScreenStack, kClipStack2}) stacks->PushMultiplied(view, stack);
    }

    if ((switches & kDrawSky) && m_skyRecord && renderer) {
        device.SetState(IFrameDevice::kAlphaTest, 0);
        device.ApplyStateBlock(IFrameDevice::kDefaultBlock);
        device.SetState(IFrameDevice::kZWrite, 0);
        device.SetState(IFrameDevice::kCull, IFrameDevice::kCullNone);
        device.SetState(IFrameDevice::kSpecular, 1);
        device.SetState(IFrameDevice::kPostPass, 0);
        m_skyRecord->Draw(*renderer, eye);
        device.Flush();
        device.SetState(IFrameDevice::kPostPass, 1);
        device.SetState(IFrameDevice::kCull, IFrameDevice::kCullClockwise);
        device.SetState(IFrameDevice::kSpecular, 0);
        device.SetState(IFrameDevice::kZWrite, 1);
    }
    // The network is ticked by the main loop, never from inside drawing.
    const bool ground = (switches & kDrawTerrain) && m_terrain->IsLoaded();
    if (ground) {
        m_terrain->SetViewSquare(eye.x, eye.y, kViewRadius, eye);
        device.ApplyStateBlock(IFrameDevice::kTerrainBlock);
        m_terrain->DrawGround(renderer);
        device.Flush();
    }
    DrawObjects();
    device.Flush();
    if (ground) {
        m_terrain->SetViewSquare(eye.x, eye.y, kViewRadius, eye);
        device.SetState(IFrameDevice::kAlphaTest, 0);
        device.ApplyStateBlock(IFrameDevice::kDefaultBlock);
        m_terrain->DrawWater(renderer);
        device.Flush();
    }
    if (switches & kDrawBlended) {
        device.ApplyStateBlock(IFrameDevice::kBlendedBlock);
        const auto blend = [&device] {
            device.SetState(IFrameDevice::kSourceBlend, IFrameDevice::kBlendSourceAlpha);
            device.SetState(IFrameDevice::kDestinationBlend, IFrameDevice::kBlendInverseSourceAlpha);
        };
        device.SetState(IFrameDevice::kAlphaBlend, 1);
        device.SetState(IFrameDevice::kAlphaTest, 0);
        blend();
        device.SetState(IFrameDevice::kZWrite, 0);
        SEffectsFrame frame;
        frame.cameraPosition = eye;
        if (camera) frame.cameraOrientation = camera->LocalOrientation();
        frame.tick = GetTick();
        frame.fraction = m_tickFraction;
        // Each effect family draws, then the batches go and the blending is
        // set again for the next.
        const auto pass = [&](auto& member) {
            if (member) member->Draw(renderer, frame);
            device.Flush();
            blend();
        };
        pass(m_fog);
        pass(m_particles);
        pass(m_lightning);
        pass(m_weather);
        device.SetState(IFrameDevice::kZWrite, 1);
    }
    device.ApplyStateBlock(IFrameDevice::kDefaultBlock);
    if (placed)
        for (int32_t stack : {kClipStack2, kClipStack, kScreenStack}) stacks->Pop(stack);
    if ((switches & kDrawHitPoints) && m_hitPoints && renderer) {
        const uint32_t depth = device.GetState(IFrameDevice::kZEnable);
        device.SetState(IFrameDevice::kZEnable, 0);
        device.ApplyStateBlock(IFrameDevice::kBlendedBlock);
        device.SetState(IFrameDevice::kPostPass, 0);
        m_hitPoints->Draw(*renderer);
        device.SetState(IFrameDevice::kPostPass, 1);
        device.Flush();
        device.SetState(IFrameDevice::kZEnable, depth);
    }
    return 1;
}
