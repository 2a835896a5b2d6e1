// The grid of 16-unit cells: which cell a point falls in, moves across and
// out of cells, resizing, and the client world's radius search over it.
#include <gtest/gtest.h>

#include "client/client_object_grid.h"
#include "client_fixture.h"
#include "core/world_object.h"

namespace client_testing {
namespace {

// A placed object outside any manager (a reference count and a position).
class Placed : public CWorldObject {
public:
    explicit Placed(const CVector& at) { LocalPosition() = at; }
    int Create() override { return 1; }
    void Destroy() override {}
    const char* GetClassName() const override { return "Placed"; }
    int32_t GetClassId() const override { return 1; }
};

// The cell an object is filed in, or (-1, -1).
std::pair<int32_t, int32_t> CellHolding(const CClientObjectGrid& grid, const CWorldObject* object) {
    for (int32_t row = 0; row < grid.GetRows(); ++row)
        for (int32_t column = 0; column < grid.GetColumns(); ++column)
            for (const CWorldObject* entry : grid.GetCell(column, row))
                if (entry == object) return {column, row};
    return {-1, -1};
}

TEST(ClientObjectGrid, MovesRefileAnObjectOnlyWhenItsRoundedCellChanges) {
    CClientObjectGrid grid;
    grid.Resize(4, 4);
    struct Case {
        float from, to;
        int32_t before, after;
    } cases[] = {
        {15.6f, 16.4f, 1, 1},  // both round to 16
        {15.4f, 15.6f, 0, 1},
        {16.4f, 15.4f, 1, 0},
        {31.4f, 31.6f, 1, 2},
    };
    for (const Case& c : cases) {
        Placed object(CVector(c.from, 5.0f, 0.0f));
        grid.Add(&object);
        EXPECT_EQ(CellHolding(grid, &object).first, c.before) << c.from;
        grid.MoveObject(&object, CVector(c.to, 5.0f, 1.0f));
        EXPECT_EQ(CellHolding(grid, &object).first, c.after) << c.from << " -> " << c.to;
        EXPECT_EQ(object.LocalPosition(), CVector(c.to, 5.0f, 1.0f));
        EXPECT_EQ(grid.CountEntries(), 1);
        grid.Remove(&object);
        EXPECT_EQ(object.GetRefCount(), 0);
    }
}

TEST(ClientObjectGrid, AnObjectMovedOffTheGridLeavesEveryCellButKeepsItsPosition) {
    CClientObjectGrid grid;
    grid.Resize(4, 4);
    Placed object(CVector(20.0f, 20.0f, 0.0f));
    grid.Add(&object);
    for (const CVector& outside : {CVector(-3.0f, 20.0f, 0.0f), CVector(20.0f, 64.0f, 0.0f)}) {
        grid.MoveObject(&object, outside);
        EXPECT_EQ(grid.CountEntries(), 0);
        EXPECT_EQ(object.LocalPosition(), outside);
        EXPECT_EQ(object.GetRefCount(), 0);
        grid.MoveObject(&object, CVector(20.0f, 20.0f, 0.0f));
        EXPECT_EQ(CellHolding(grid, &object), (std::pair<int32_t, int32_t>{1, 1}));
    }
    // A position that names no cell at all is taken as outside.
    grid.MoveObject(&object, CVector(std::nanf(""), 1.0e30f, 0.0f));
    EXPECT_EQ(grid.CountEntries(), 0);
}

TEST(ClientObjectGrid, ResizingToTheSameSizeKeepsTheEntriesAndToAnotherDropsThem) {
    CClientObjectGrid grid;
    grid.Resize(4, 4);
    Placed object(CVector(40.0f, 8.0f, 0.0f));
    grid.Add(&object);
    grid.Resize(4, 4);
    EXPECT_EQ(grid.CountEntries(), 1);
    grid.Resize(5, 4);
    EXPECT_EQ(grid.CountEntries(), 0);
    EXPECT_EQ(object.GetRefCount(), 0);
    EXPECT_EQ(grid.GetUsedColumns(), 5);
    grid.Resize(0, 3);
    EXPECT_EQ(grid.Allocate(), 0);
    grid.Add(&object);
    EXPECT_EQ(grid.CountEntries(), 0) << "an empty grid files nothing";
}

TEST(ClientObjectGrid, TheUsedSizeBoundsWhatIsFiled) {
    CClientObjectGrid grid;
    grid.Resize(4, 4);
    grid.SetUsedSize(2, 2);
    Placed inside(CVector(20.0f, 20.0f, 0.0f)), beyond(CVector(40.0f, 20.0f, 0.0f));
    grid.Add(&inside);
    grid.Add(&beyond);
    EXPECT_EQ(grid.CountEntries(), 1);
    grid.ReleaseAll();
    EXPECT_EQ(inside.GetRefCount(), 0);
}

TEST_F(ClientTest, TheRadiusSearchComparesOnlyXAndYWithTheObjectsBoxes) {
    Create();
    CClientObjectGrid& grid = client.GetObjectGrid();
    grid.Resize(16, 8);
    Placed near(CVector(30.0f, 30.0f, 50.0f));   // 50 units above the point
    Placed edge(CVector(35.9f, 30.0f, 0.0f));
    Placed far(CVector(36.1f, 30.0f, 0.0f));
    Placed corner(CVector(0.0f, 0.0f, 0.0f));
    for (Placed* p : {&near, &edge, &far, &corner}) grid.Add(p);
    std::vector<CWorldObject*> found;
    client.FindObjectsInRadius(CVector(30.0f, 30.0f, 0.0f), 6.0f, found);
    EXPECT_EQ(found, (std::vector<CWorldObject*>{&near, &edge}));
    // A box widens an object's reach by its half diagonal in x and y.
    CUnit* unit = MakeUnit(3, CVector(38.0f, 30.0f, 0.0f));
    client.AddObject(unit);
    found.clear();
    client.FindObjectsInRadius(CVector(30.0f, 30.0f, 0.0f), 6.0f, found);
    EXPECT_EQ(found.size(), 2u) << "a unit without a box counts as a point";
    // A window beyond the zone is clipped to it.
    found.clear();
    client.FindObjectsInRadius(CVector(-100.0f, -100.0f, 0.0f), 142.0f, found);
    EXPECT_EQ(found, std::vector<CWorldObject*>{&corner});
    grid.ReleaseAll();
}

} // namespace
} // namespace client_testing
