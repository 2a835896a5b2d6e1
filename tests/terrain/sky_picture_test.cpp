// The sky dome as the software renderer draws it: a morning sky seen from
// the ground, looking along +y and a little up, with the sun's glow ahead
// and the dome fading into the fog colour towards the horizon.
#include <gtest/gtest.h>

#include <cmath>

#include "client/golden_picture.h"
#include "gfx/renderer_test_support.h"
#include "sky_fixture.h"

namespace terrain_testing {
namespace {

using namespace platform::d3d;

const char* const kReference = DM_REFDATA_DIR "/terrain/sky_320x240.ppm";

// World (z up) to view (x right, y down the screen, z ahead) for a camera
// looking along +y, pitched up by the angle.
CMatrix LookNorthAndUp(float pitch) {
    const float c = std::cos(pitch), s = std::sin(pitch);
    CMatrix m;
    m.m[0][0] = 1.0f;
    m.m[1][1] = s;
    m.m[1][2] = -c;
    m.m[2][1] = c;
    m.m[2][2] = s;
    m.m[3][3] = 1.0f;
    return m;
}

TEST_F(SkyTest, TheDomeAsTheSoftwareRendererDrawsIt) {
    gfx_test::RendererRig rig;
    CreateWithSky(rig.renderer.GetDevice());
    ASSERT_NE(record, nullptr);
    ASSERT_NE(record->GetFigure(), nullptr);
    record->BindTexture(CWorldClient::kOpenSky, true);

    // Mid-morning: the sun ahead at 30 degrees, blue ambient, pale fog.
    const float elevation = 0.5235988f;
    const CVector sunDirection(0.0f, -std::cos(elevation), -std::sin(elevation));
    const float ambient[4] = {0.45f, 0.6f, 0.85f, 1.0f};
    const float sun[4] = {1.0f, 0.85f, 0.55f, 1.0f};
    const float sky[4] = {0.75f, 0.8f, 0.88f, 1.0f};
    record->SetLight(sunDirection, ambient, sun, sky);
    const uint32_t fog = 0xFF000000u | (191u << 16) | (204u << 8) | 224u;

    CTransformLibrary& stacks = *rig.renderer.GetTransformLibrary();
    const CMatrix view = LookNorthAndUp(0.2f);
    stacks.PushMultiplied(view, kClipStack);
    stacks.PushMultiplied(view, kScreenStack);
    rig.renderer.SetBackgroundColor(fog);
    rig.renderer.SetFogColor(fog);
    rig.renderer.SetActive(true);
    rig.renderer.BeginScene();
    Device& d3d = rig.D3D();
    d3d.SetRenderState(RS_ALPHATESTENABLE, 0);
    d3d.SetRenderState(RS_ZWRITEENABLE, 0);
    d3d.SetRenderState(RS_CULLMODE, CULL_NONE);
    d3d.SetRenderState(RS_SPECULARENABLE, 1);
    d3d.SetRenderState(RS_FOGENABLE, 1);
    rig.renderer.GetDevice()->SetPostPass(false);
    record->Draw(rig.renderer, CVector(0.0f, 0.0f, 0.0f));
    rig.renderer.GetDevice()->SetPostPass(true);
    const golden::SFrame frame = golden::ReadFrame(*rig.renderer.GetDevice()->GetRenderSurface());
    rig.renderer.EndScene();
    stacks.Pop(kClipStack);
    stacks.Pop(kScreenStack);
    golden::ExpectMatchesReference(frame, kReference, "sky");
    client.Destroy();
}

} // namespace
} // namespace terrain_testing
