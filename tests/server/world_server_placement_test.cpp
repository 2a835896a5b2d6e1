// The placement check of a zone's objects: the places where units stand to
// work an object must be open to a standing unit.
#include "rpg/lever_database.h"
#include "world/lever_object.h"
#include "world/map_object_kinds.h"
#include "world_services_support.h"

namespace server_testing {
namespace {

class WorldServerPlacement : public WorldServicesTest {
protected:
    void SetUp() override {
        WorldServicesTest::SetUp();
        // One use point two units along the lever's x axis.
        LeverRecord record;
        record.name = "lv.test";
        record.points = {2.0f, 0.0f, 0.0f, 0.0f};
        record.pointCount = 1;
        record.stretchScale = 1.0f;
        GetLeverDatabase().Levers().Append(record);
    }
    void TearDown() override {
        GetLeverDatabase().Clear();
        WorldServicesTest::TearDown();
    }
    // A lever at the place, filed in the server.
    int32_t MakeLever(const CVector& at) {
        auto* lever = dynamic_cast<CLeverObject*>(Server().GetMapObjectManager()->RegisterInstant(kMobLever, -1));
        EXPECT_NE(lever, nullptr);
        if (!lever) return -1;
        lever->SetModelName("lv.test");
        lever->Position() = at;
        Server().AddObject(lever);
        return lever->GetKey();
    }
    // Blocks the tiles around a world point for every movement class.
    void BlockAround(float x, float y) {
        const int32_t c = static_cast<int32_t>(2.0f * x), r = static_cast<int32_t>(2.0f * y);
        for (int32_t dr = -2; dr <= 2; ++dr)
            for (int32_t dc = -2; dc <= 2; ++dc) path_test::Block(Server().GetMap(), c + dc, r + dr);
    }
};

TEST_F(WorldServerPlacement, AClearZoneAnswersTrue) {
    MakeLever(CVector(10.0f, 10.0f, 0.0f));
    MakeUnit(CVector(5.0f, 20.0f, 0.0f));
    int32_t key = 77;
    EXPECT_TRUE(Server().CheckObjectPlacement(key));
    EXPECT_EQ(key, 77) << "the key is only given for a misplaced object";
}

TEST_F(WorldServerPlacement, AnObjectWorkedFromBlockedGroundIsReportedWithItsKey) {
    MakeLever(CVector(10.0f, 10.0f, 0.0f));
    const int32_t walled = MakeLever(CVector(20.0f, 15.0f, 0.0f));
    // The second lever's use point (2.5 along x: its offset plus the
    // standing distance) lies on blocked ground.
    BlockAround(22.5f, 15.0f);
    int32_t key = -1;
    EXPECT_FALSE(Server().CheckObjectPlacement(key));
    EXPECT_EQ(key, walled);
}

TEST_F(WorldServerPlacement, ObjectsWithoutUsePointsAreNeverMisplaced) {
    // A unit standing on blocked ground offers no place to be worked from.
    BlockAround(10.0f, 10.0f);
    MakeUnit(CVector(10.0f, 10.0f, 0.0f));
    int32_t key = -1;
    EXPECT_TRUE(Server().CheckObjectPlacement(key));
}

} // namespace
} // namespace server_testing
