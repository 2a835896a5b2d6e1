// Picking over the pick list the frame leaves: which record a frame may
// leave, the order of the candidates under the mouse, units among them, the
// dragged frame, and the nearest visible unit of a side.
#include <gtest/gtest.h>

#include "client_fixture.h"
#include "world/object3d_client.h"

namespace client_testing {
namespace {

class PickingTest : public ClientTest {
protected:
    // A unit drawn this frame over the rectangle, one part covering it all,
    // at a depth (with no screen transform the depth is the height).
    CUnit* DrawnUnit(int32_t key, platform::Rect rect, float depth) {
        CUnit* unit = MakeUnit(key, CVector(20.0f, 20.0f, depth));
        client.AddObject(unit);
        parts.push_back({unit, std::make_unique<DrawnPart>("body", rect)});
        unit->AddPart(parts.back().second.get());
        unit->ScreenRect() = rect;
        unit->SetFlags(unit->GetFlags() | CObject3D::kOnScreen);
        EXPECT_TRUE(client.AddPickRecord(unit, client.PickList()));
        return unit;
    }
    // Takes the parts off the units before they go.
    void DropParts(CUnit* only = nullptr) {
        for (auto& [unit, part] : parts)
            if (unit && (!only || unit == only)) {
                unit->RemovePart(part.get());
                unit = nullptr;
            }
    }
    void TearDown() override {
        DropParts();
        ClientTest::TearDown();
    }
    std::vector<std::pair<CUnit*, std::unique_ptr<DrawnPart>>> parts;
};

TEST_F(PickingTest, OnlyObjectsDrawnThisFrameAndNotHiddenLeaveARecord) {
    Create();
    CUnit* unit = MakeUnit(7);
    client.AddObject(unit);
    unit->ScreenRect() = {1, 2, 3, 4};
    struct Case {
        uint32_t flags;
        bool recorded;
    } cases[] = {
        {0, false},
        {CObject3D::kOnScreen | CObject3D::kHidden, false},
        {CObject3D::kOnScreen, true},
    };
    for (const Case& c : cases) {
        client.PickList().clear();
        unit->SetFlags((unit->GetFlags() & ~(CObject3D::kOnScreen | CObject3D::kHidden)) | c.flags);
        EXPECT_EQ(client.AddPickRecord(unit, client.PickList()), c.recorded) << c.flags;
        EXPECT_EQ(client.PickList().size(), c.recorded ? 1u : 0u);
    }
    ASSERT_EQ(client.PickList().size(), 1u);
    const SPickRecord& record = client.PickList()[0];
    EXPECT_EQ(record.classId, 80);
    EXPECT_EQ(record.key, 7);
    EXPECT_EQ(record.rect.right, 3);
}

TEST_F(PickingTest, ALivingUnitWinsOverANearerDeadOneAndTheNearerOfTwoLivingOnesWins) {
    Create();
    CUnit* dead = DrawnUnit(1, {0, 0, 50, 50}, 1.0f);
    CUnit* far = DrawnUnit(2, {0, 0, 50, 50}, 9.0f);
    CUnit* near = DrawnUnit(3, {0, 0, 50, 50}, 5.0f);
    dead->SetDead(true);
    EXPECT_EQ(client.PickPreciseAt(10, 10), near);
    EXPECT_EQ(client.PickAt(10, 10), near);
    ASSERT_EQ(client.GetPickCandidates().size(), 3u);
    EXPECT_EQ(client.GetPickCandidates()[1].key, 2);
    EXPECT_EQ(client.GetPickCandidates()[2].key, 1);
    (void)far;
    // Outside every rectangle nothing is picked.
    EXPECT_EQ(client.PickAt(60, 10), nullptr);
    EXPECT_TRUE(client.GetPickCandidates().empty());
}

TEST_F(PickingTest, HiddenAndRemovedObjectsAreNeverPicked) {
    Create();
    CUnit* behind = DrawnUnit(1, {0, 0, 50, 50}, 9.0f);
    CUnit* hidden = DrawnUnit(2, {0, 0, 50, 50}, 1.0f);
    CUnit* removed = DrawnUnit(3, {0, 0, 50, 50}, 2.0f);
    // Hidden after its record was left: the hit tests see it is not drawn.
    hidden->SetFlags((hidden->GetFlags() | CObject3D::kHidden) & ~CObject3D::kOnScreen);
    // Removed since the frame: its record stays but finds nothing.
    DropParts(removed);
    client.RemoveObject(3);
    EXPECT_EQ(client.PickPreciseAt(10, 10), behind);
    EXPECT_EQ(client.PickAt(10, 10), behind);
    EXPECT_EQ(client.PickUnitAt(10, 10), behind);
}

TEST_F(PickingTest, APointBetweenTheDrawnPartsFindsAUnitOnlyNear) {
    Create();
    CUnit* unit = MakeUnit(4);
    client.AddObject(unit);
    DrawnPart head("head", {10, 0, 20, 10}), feet("feet", {10, 40, 20, 50});
    unit->AddPart(&head);
    unit->AddPart(&feet);
    unit->ScreenRect() = {10, 0, 20, 50};
    unit->SetFlags(unit->GetFlags() | CObject3D::kOnScreen);
    client.AddPickRecord(unit, client.PickList());
    EXPECT_EQ(client.PickUnitAt(15, 25), nullptr);
    EXPECT_EQ(client.PickUnitNear(15, 25), unit);
    EXPECT_EQ(client.PickUnitAt(15, 5), unit);
    // A dragged frame meets the unit only where a part is.
    std::vector<CMapObject*> framed;
    client.CollectObjectsInRect({0, 20, 30, 30}, framed);
    EXPECT_TRUE(framed.empty());
    client.CollectObjectsInRect({0, 45, 30, 60}, framed);
    EXPECT_EQ(framed, std::vector<CMapObject*>{unit});
    unit->RemovePart(&head);
    unit->RemovePart(&feet);
}

TEST_F(PickingTest, TheNearestVisibleUnitIsLivingAndCountsTheReferencesSideInBothMasks) {
    Create();
    CUnit* reference = MakeUnit(100, CVector(0.0f, 0.0f, 0.0f));
    client.AddObject(reference);
    reference->SetPlayerNumber(3);
    auto enemy = [&](int32_t key, float x, int32_t mask, int32_t filter) {
        CUnit* unit = MakeUnit(key, CVector(x, 0.0f, 50.0f));
        client.AddObject(unit);
        unit->SetEnemyMask(mask);
        unit->SetEnemyFilter(filter);
        return unit;
    };
    CUnit* dead = enemy(1, 1.0f, 8, 8);
    enemy(2, 2.0f, 8, 0);  // the filter lacks the side
    enemy(3, 3.0f, 0, 8);  // so does the mask
    CUnit* found = enemy(4, 4.0f, 8 | 1, 8 | 2);
    enemy(5, 5.0f, 8, 8);
    enemy(6, 0.5f, 8, 8);  // nearest, but not listed as visible
    dead->SetDead(true);
    client.SetVisibleUnits({1, 2, 3, 5, 4}, false, 0);
    EXPECT_EQ(client.FindNearestVisibleUnit(reference), found);
    EXPECT_EQ(client.FindNearestVisibleUnit(nullptr), nullptr);
    client.SetVisibleUnits({1, 2, 3}, false, 0);
    EXPECT_EQ(client.FindNearestVisibleUnit(reference), nullptr);
}

} // namespace
} // namespace client_testing
