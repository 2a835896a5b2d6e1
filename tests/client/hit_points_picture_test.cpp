// The floating numbers as the software renderer draws them: a fight's
// damage, a hit with a label, experience half way up and a marker, over
// four units, from the demo texture "numbers".
#include <gtest/gtest.h>

#include "client/hit_points.h"
#include "client_fixture.h"
#include "gfx/renderer_test_support.h"
#include "golden_picture.h"
#include "platform/clock.h"

namespace client_testing {
namespace {

using namespace platform::d3d;

const char* const kReference = DM_REFDATA_DIR "/client/hit_points_320x240.ppm";

TEST_F(ClientTest, FloatingNumbersAsTheSoftwareRendererDrawsThem) {
    // The age of each number is taken from this clock, so the frame shows the same moments of
    // their flight on each run and can be compared with a stored picture.
    platform::ManualClock clock(50000);
    platform::SetClock(&clock);
    gfx_test::RendererRig rig;
    CFlyingHitPoints* numbers = nullptr;
    SWorldClientMakers makers = CWorldClient::GetMakers();
    // The world owns what this maker returns; numbers only borrows it and must not be used once
    // the world has been destroyed.
    makers.hitPoints = [this, &numbers] {
        auto made = std::make_unique<CFlyingHitPoints>(client);
        made->AttachTexture(dynamic_cast<CTextureManager*>(client.GetTextureManager()));
        numbers = made.get();
        return made;
    };
    CWorldClient::SetMakers(makers);
    const STextureSettings savedTextures = ClientSettings().textures;
    ClientSettings().textures.resourcesPath = std::string(DM_DEMO_DATA_DIR) + "/res/";
    Create();
    client.AttachDevice(rig.renderer.GetDevice());
    ASSERT_NE(numbers, nullptr);
    ASSERT_NE(numbers->GetTexture(), nullptr);
    ASSERT_TRUE(numbers->GetTexture()->IsLoaded());

    std::vector<std::unique_ptr<DrawnPart>> heads;
    // Puts a unit into the world with a 10 by 10 head centred on (x, y), the point its number
    // starts from. The heads vector owns the part and the unit only points to it. Both flags are
    // needed, since a number over a unit not drawn or not seen stays away.
    auto unitAt = [&](int32_t key, int32_t x, int32_t y) {
        CUnit* unit = MakeUnit(key);
        client.AddObject(unit);
        heads.push_back(std::make_unique<DrawnPart>("hd", platform::Rect{x - 5, y - 5, x + 5, y + 5}));
        unit->AddPart(heads.back().get());
        unit->SetFlags(unit->GetFlags() | CObject3D::kOnScreen | CWorldClient::kSeenBySide);
        return unit;
    };
    unitAt(1, 60, 200);
    unitAt(2, 150, 180);
    unitAt(3, 60, 100);
    unitAt(4, 250, 60);
    numbers->Add(3, 120, CFlyingHitPoints::kExperience);
    clock.Advance(1250);  // experience a quarter of the way up
    numbers->Add(1, 57, 0);
    numbers->Add(2, 1234, CFlyingHitPoints::kLabel1 | CFlyingHitPoints::kLabel2);
    numbers->Add(4, 0, CFlyingHitPoints::kMarker);
    // Experience is now 1550 ms old and, after its 500 ms wait, (1550 - 500) / 3000 = 0.35 of the
    // way up; the plain damage stands at 300 / 3000 = 0.1. The marker lives for one drawn frame,
    // so the scene is drawn just once.
    clock.Advance(300);

    rig.renderer.SetBackgroundColor(0xFF283040);
    rig.renderer.BeginScene();
    Device& d3d = rig.D3D();
    // Depth and the alpha test off: the numbers fade over everything.
    d3d.SetRenderState(RS_ZENABLE, 0);
    d3d.SetRenderState(RS_ALPHATESTENABLE, 0);
    d3d.SetRenderState(RS_ALPHABLENDENABLE, 1);
    // Each number is mixed by its own alpha: at 0x7F about half of the background shows through.
    d3d.SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    d3d.SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
    d3d.ApplyStateBlock(CD3DDevice::GetStageStateBlock(2));
    EXPECT_EQ(numbers->Draw(rig.renderer), 1);
    rig.renderer.EndScene();
    golden::ExpectMatchesReference(golden::ReadFrame(*rig.renderer.GetDevice()->GetRenderSurface()), kReference,
                                   "hit_points");

    // Objects and heads pair up by index because both were added in the same order. The parts come
    // off before the world is destroyed, as the vector still owns them.
    for (size_t i = 0; i < heads.size(); ++i)
        static_cast<CObject3D*>(client.GetObjects()[i])->RemovePart(heads[i].get());
    client.Destroy();
    ClientSettings().textures = savedTextures;
    platform::SetClock(nullptr);
}

} // namespace
} // namespace client_testing
