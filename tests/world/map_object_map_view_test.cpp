// Map objects that are not units on the AI map: the view their server part
// places them with lays the figure nodes their body-part names list, at the
// object's place and turn, and follows the object's changes.
#include <gtest/gtest.h>

#include <cmath>

#include "ai/ai_test_support.h"
#include "world/lever_object.h"
#include "world/map_object_manager.h"
#include "world/map_object_map_view.h"
#include "world/map_object_specific.h"
#include "world/world_fakes.h"

namespace {

constexpr int32_t kBuildingKind = 54;
constexpr int32_t kLeverKind = 60;
constexpr int kStandingClass = 3;

class MapObjectMapViewTest : public testing::Test {
protected:
    MapObjectMapViewTest() {
        ai_test::MakeFlatMap(map);
        // The model "hut": walls (a 2 x 2 box), a ledge beside them and an
        // empty node, all hung at the object's origin.
        world_test::FakeFigureManager& figures = fixture.Figures();
        figures.skeleton = {{"walls", CVector()}, {"ledge", CVector(3.0f, 0.0f, 0.0f)}, {"EMPTYpeg", CVector()}};
        CNodeRecord box;
        box.boxMin = CVector(-1.0f, -1.0f, 0.0f);
        box.boxMax = CVector(1.0f, 1.0f, 2.0f);
        figures.nodeRecords = {{"walls", box}, {"ledge", box}, {"EMPTYpeg", box}};
    }
    ~MapObjectMapViewTest() override {
        for (CMapObject* object : made) {
            if (CMapObjectMapView* view = ObjectMapViewOf(*object); view && view->IsPlaced())
                map.GetObjectGrid().RemoveObject(*view);
            object->Release();
        }
    }
    // An object of the kind made as the world makes it, with its body-part
    // names, placed at (x, y) with its model's nodes.
    CMapObject* Make(int32_t kind, const std::vector<std::string>& parts, float x, float y, bool model = true) {
        if (!model) fixture.Figures().skeleton.clear();
        auto* object = dynamic_cast<CMapObject*>(fixture.world.GetMapObjectManager()->RegisterInstant(kind, -1));
        EXPECT_NE(object, nullptr);
        object->AddRef();
        made.push_back(object);
        dynamic_cast<CMapObjectServer*>(object->GetMapSpecific())->BodyPartNames() = parts;
        object->Position() = CVector(x, y, 0.0f);
        object->SetModelName("hut");
        object->SetModel("hut");
        return object;
    }
    bool Passable(float x, float y) const {
        return map.GetPassability(WorldToTile(x), WorldToTile(y), kStandingClass) != 0;
    }

    world_test::WorldFixture fixture;
    CAIMap map;
    std::vector<CMapObject*> made;
};

TEST_F(MapObjectMapViewTest, AnObjectLaysTheNodesItsBodyPartsNameAndLiftsThemAgain) {
    CMapObject* hut = Make(kBuildingKind, {"walls", "EMPTYpeg"}, 16.0f, 16.0f);
    CMapObjectMapView* view = ObjectMapViewOf(*hut);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(map.GetObjectGrid().AddObject(*view));
    EXPECT_TRUE(view->IsPlaced());
    EXPECT_NE(hut->GetFlags() & kPlacedOnGridFlag, 0u);
    // The walls stand in the way; the ledge is not listed and the empty node
    // never lays anything.
    EXPECT_FALSE(Passable(16.0f, 16.0f));
    EXPECT_TRUE(Passable(19.0f, 16.0f));
    // Turned a quarter round, the walls still cover the middle; moved, they
    // go with the object.
    ASSERT_TRUE(map.GetObjectGrid().MoveObject(*view, CVector(24.0f, 16.0f, 0.0f)));
    EXPECT_TRUE(Passable(16.0f, 16.0f));
    EXPECT_FALSE(Passable(24.0f, 16.0f));
    ASSERT_TRUE(map.GetObjectGrid().RemoveObject(*view));
    EXPECT_TRUE(Passable(24.0f, 16.0f));
    EXPECT_FALSE(view->IsPlaced());
}

TEST_F(MapObjectMapViewTest, ATurnTurnsTheSpans) {
    CMapObject* hut = Make(kBuildingKind, {"ledge"}, 16.0f, 16.0f);
    CMapObjectMapView* view = ObjectMapViewOf(*hut);
    ASSERT_TRUE(map.GetObjectGrid().AddObject(*view));
    EXPECT_FALSE(Passable(19.0f, 16.0f));
    const float half = std::sqrt(0.5f);
    ASSERT_TRUE(map.SetObjectOrientation(*view, CQuaternion(half, 0.0f, 0.0f, half)));
    EXPECT_TRUE(Passable(19.0f, 16.0f));
    EXPECT_FALSE(Passable(16.0f, 19.0f));
    EXPECT_EQ(hut->Orientation(), CQuaternion(half, 0.0f, 0.0f, half));
}

// An object whose model gave it no nodes (not loaded on this side) has
// nothing to lay; a part its figure lacks is a broken zone and ends the
// program.
TEST_F(MapObjectMapViewTest, WithoutNodesNothingIsLaidAndAMissingPartIsFatal) {
    CMapObject* bare = Make(kBuildingKind, {"walls"}, 16.0f, 16.0f, false);
    CMapObjectMapView* view = ObjectMapViewOf(*bare);
    EXPECT_TRUE(view->GetAIPartNames().empty());
    ASSERT_TRUE(map.GetObjectGrid().AddObject(*view));
    EXPECT_TRUE(Passable(16.0f, 16.0f));

    fixture.Figures().skeleton = {{"walls", CVector()}};
    CMapObject* broken = Make(kBuildingKind, {"roof"}, 8.0f, 8.0f);
    broken->SetName("Old barn");
    EXPECT_EQ(ai_test::FatalTextOf([&] { map.GetObjectGrid().AddObject(*ObjectMapViewOf(*broken)); }),
              "Bodypart \"roof\" for object \"Old barn\" not found\n");
}

// What the view answers for its object; a lever refreshes the block graph
// only when its flag B says so.
TEST_F(MapObjectMapViewTest, TheViewAnswersForItsObject) {
    CMapObject* hut = Make(kBuildingKind, {"walls"}, 5.0f, 6.0f);
    CMapObjectMapView& view = *ObjectMapViewOf(*hut);
    EXPECT_EQ(view.GetClassId(), hut->GetClassId());
    EXPECT_FALSE(view.IsUnit());
    EXPECT_EQ(view.GetPosition(), CVector(5.0f, 6.0f, 0.0f));
    EXPECT_EQ(view.GetName(), "hut");
    hut->SetName("Toll hut");
    EXPECT_EQ(view.GetName(), "Toll hut");
    EXPECT_TRUE(view.RefreshesBlockGraph());

    auto* lever = dynamic_cast<CLeverObject*>(Make(kLeverKind, {}, 5.0f, 6.0f));
    ASSERT_NE(lever, nullptr);
    CLeverBlock block;
    block.states = 2;
    for (uint8_t flagB : {0, 1}) {
        block.flagB = flagB;
        lever->Setup(block);
        EXPECT_EQ(ObjectMapViewOf(*lever)->RefreshesBlockGraph(), flagB != 0);
    }
}

} // namespace
