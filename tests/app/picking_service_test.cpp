// The program's picking service over the client world: the unit under the
// mouse from the frame's pick list, the selection, the ground under a point
// once a frame has left its screen transform, and the units it knows.
#include "app/picking_service.h"

#include <gtest/gtest.h>

#include "client/client_fixture.h"
#include "gfx/tl_pipeline.h"
#include "gfx/transform_library.h"

namespace client_testing {
namespace {

class PickingServiceTest : public ClientTest {
protected:
    void TearDown() override {
        if (unit) unit->RemovePart(&body);
        ClientTest::TearDown();
    }

    CUnit* unit = nullptr;
    DrawnPart body{"bd", {100, 100, 140, 180}};
};

TEST_F(PickingServiceTest, TheUnitUnderTheMouseIsSelectedAndDeselectedByKey) {
    Create();
    CPickingService picking(client, [] { return false; });
    unit = MakeUnit(31);
    client.AddObject(unit);
    unit->AddPart(&body);
    unit->ScreenRect() = {100, 100, 140, 180};
    unit->SetFlags(unit->GetFlags() | CObject3D::kOnScreen);
    client.AddPickRecord(unit, client.PickList());

    EXPECT_EQ(picking.PickUnitAt(120, 150), 31);
    EXPECT_EQ(picking.PickUnitAt(20, 20), 0);
    EXPECT_TRUE(picking.UnitExists(31));
    EXPECT_FALSE(picking.UnitExists(32));
    picking.Select(31);
    EXPECT_TRUE(client.IsSelected(31));
    picking.Deselect();
    EXPECT_FALSE(client.IsSelected(31));
    EXPECT_TRUE(client.GetSelection().empty());
    // Orders go nowhere while the channel is down, and break nothing.
    picking.SendMoveCommand(31, {5.0f, 6.0f, 0.0f});
    picking.SendTargetCommand(31, 31);
}

TEST_F(PickingServiceTest, TheGroundUnderAPointNeedsTheFramesScreenTransform) {
    Create();
    CPickingService picking(client, nullptr);
    SGroundPoint point;
    EXPECT_FALSE(picking.ScreenToGround(160, 120, point));
    // A transform that looks straight down: screen x, y are world x, y.
    CTransformLibrary stacks(GetTLPipeline());
    CMatrix down = CMatrix::Identity();
    down.m[2][2] = 0.0f;
    down.m[2][3] = 1.0f;
    stacks.PushMultiplied(down, kCameraStack);
    client.SetScreenStacks(&stacks);
    ASSERT_TRUE(picking.ScreenToGround(30, 40, point));
    EXPECT_NEAR(point.x, 30.0f, 0.01f);
    EXPECT_NEAR(point.y, 40.0f, 0.01f);
    client.SetScreenStacks(nullptr);
}

} // namespace
} // namespace client_testing
