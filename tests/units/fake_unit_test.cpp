// The importer's unit: made by the map-object manager for the kind "unit",
// an ordinary unit without figures until a scene is loaded.
#include "units/fake_unit.h"

#include <gtest/gtest.h>

#include "unit_fixtures.h"

namespace unit_testing {
namespace {

class FakeUnitTest : public UnitTest {};

TEST_F(FakeUnitTest, TheUnitKindMakesAFakeUnitWithUnitParts) {
    UnitWorld w;
    CMapObjectManager manager;
    manager.Attach(&w.world);
    auto* unit = dynamic_cast<CFakeUnit*>(manager.RegisterInstant(57, -1));
    ASSERT_NE(unit, nullptr);
    EXPECT_STREQ(unit->GetClassName(), "CFakeUnit");
    EXPECT_EQ(unit->GetClassId(), 80);
    EXPECT_NE(unit->GetUnitSpecific(), nullptr);
    // Created: the skeleton is reset and belongs to the unit; no model yet.
    EXPECT_EQ(unit->GetSkeleton().GetOwner(), unit);
    EXPECT_EQ(unit->GetSkeleton().GetName(), "none");
    EXPECT_TRUE(unit->GetSkeleton().GetNodes().empty());
    EXPECT_TRUE(unit->Figures().empty());
    EXPECT_TRUE(unit->Meshes().empty());
    manager.Destroy();
}

TEST_F(FakeUnitTest, DestroyLetsGoOfTheModel) {
    CFakeUnit unit;
    ASSERT_EQ(unit.Create(), 1);
    unit.GetSkeleton().AddNode("hip", "");
    unit.Figures().push_back(std::make_unique<CMorphFigure>());
    unit.Meshes().push_back(std::make_unique<CFakeFigure>());
    unit.Destroy();
    EXPECT_EQ(unit.GetSkeleton().GetOwner(), nullptr);
    EXPECT_TRUE(unit.GetSkeleton().GetNodes().empty());
    EXPECT_TRUE(unit.Figures().empty());
    // A reused unit is created afresh.
    ASSERT_EQ(unit.Create(), 1);
    EXPECT_EQ(unit.GetSkeleton().GetOwner(), &unit);
}

} // namespace
} // namespace unit_testing
