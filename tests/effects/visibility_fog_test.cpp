// The visibility fog: puffs fade in where the grid marks cells and out where
// it stops, keep their places, and big fogs are culled by their bounds.
#include <gtest/gtest.h>

#include "ai/visibility_grid.h"
#include "core/random.h"
#include "effects/visibility_fog.h"
#include "recording_renderer.h"

namespace {

// The fog is held by the test as well as by the manager, so TearDown releases it before the
// manager is destroyed. A test that releases it earlier must set the pointer to null, or it would
// be released twice.
class VisibilityFogTest : public ::testing::Test {
protected:
    void SetUp() override {
        random.InitWithSeed(4u);
        manager.SetRandom(&random);
        manager.SetHeightSource([](float x, float) { return x > 100.0f ? 2.0f : 1.0f; });
        manager.Create();
        fog = manager.CreateFog();
    }
    void TearDown() override {
        if (fog) fog->Release();
        manager.Destroy();
    }

    // A grid marking the square of cells [x0, x0 + n) x [y0, y0 + n).
    static CVisibilityGrid Square(int32_t x0, int32_t y0, int32_t n) {
        CVisibilityGrid grid;
        // The centre is halved in whole numbers: Square(10, 20, 2) covers around (11, 21) and
        // marks columns 10 and 11 in rows 20 and 21.
        grid.Cover(x0 + n / 2, y0 + n / 2, n);
        for (int32_t y = y0; y < y0 + n; ++y)
            for (int32_t x = x0; x < x0 + n; ++x) grid.Mark(x, y);
        return grid;
    }

    CRandom random;
    CVisFogManager manager;
    CVisibilityFog* fog = nullptr;
};

TEST_F(VisibilityFogTest, MarkedCellsThickenAndKeepTheirPlaces) {
    fog->SetVisibleCells(Square(10, 20, 2));
    ASSERT_EQ(fog->GetCellCount(), 4u);
    // A cell's key is y * 65536 + x, here 1310730 for column 10 in row 20.
    const CFogCell* cell = fog->FindCell(20 * 65536 + 10);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->opacity, 0.0f);
    // Cells are 0.5 wide and a puff is moved by up to a quarter of a cell, so column 10 gives an x
    // from 4.875 up to 5.125.
    EXPECT_GE(cell->x, (10 - 0.25f) * 0.5f);
    EXPECT_LT(cell->x, (10 + 0.25f) * 0.5f);
    // The height source answers 1 here, and the puff floats 0.5 above it.
    EXPECT_FLOAT_EQ(cell->z, 1.5f);
    // A copy, because the later checks need the old values after the fog has changed; the cell
    // itself is looked up again by key.
    const CFogCell before = *cell;
    fog->Segment();
    // Each tick closes half of the gap to 1: 0, 0.5, 0.75.
    EXPECT_FLOAT_EQ(fog->FindCell(before.key)->opacity, 0.5f);
    fog->Segment();
    EXPECT_FLOAT_EQ(fog->FindCell(before.key)->opacity, 0.75f);

    // Marking again keeps position and opacity; new cells get new puffs.
    fog->SetVisibleCells(Square(10, 20, 3));
    const CFogCell* again = fog->FindCell(before.key);
    EXPECT_EQ(again->x, before.x);
    EXPECT_EQ(again->y, before.y);
    EXPECT_FLOAT_EQ(again->opacity, 0.75f);
    EXPECT_EQ(fog->GetCellCount(), 9u);
}

TEST_F(VisibilityFogTest, AnUnmarkedFogEmptiesAndIsDroppedOnceLetGo) {
    fog->SetVisibleCells(Square(0, 0, 3));
    // Twelve halvings leave the opacity 1/4096 short of 1, so the fade out starts from practically
    // full puffs.
    for (int i = 0; i < 12; ++i) manager.Segment(false);
    fog->SetVisibleCells(CVisibilityGrid());
    int ticks = 0;
    // The limit of 20 ends the loop if the cells never go; the check after it wants exactly 7.
    while (fog->GetCellCount() > 0 && ticks < 20) {
        manager.Segment(false);
        ++ticks;
    }
    EXPECT_EQ(ticks, 7);
    EXPECT_EQ(manager.GetFogCount(), 1);  // still held by its effect
    fog->Release();
    fog = nullptr;
    // Release alone does not remove the fog: the manager drops an empty fog that nobody else holds
    // in its next step.
    manager.Segment(false);
    EXPECT_EQ(manager.GetFogCount(), 0);
}

TEST_F(VisibilityFogTest, OnlyFogsAboveTwelveThousandCellsGetBounds) {
    // 120 x 100 = 12000 cells: never culled, bounds never computed.
    CVisibilityGrid grid;
    grid.Cover(60, 50, 60);
    for (int32_t y = 0; y < 100; ++y)
        for (int32_t x = 0; x < 120; ++x) grid.Mark(x, y);
    fog->SetVisibleCells(grid);
    ASSERT_EQ(fog->GetCellCount(), 12000u);
    effects_test::RecordingRenderer renderer;
    manager.Draw(&renderer);
    EXPECT_FALSE(fog->AreBoundsValid());
    ASSERT_EQ(renderer.batches.size(), 1u);
    EXPECT_EQ(renderer.batches[0].positions.size(), 12000u);
    EXPECT_FLOAT_EQ(renderer.batches[0].positions[0].size, 0.4f);
    // No step has run, so the opacity is still 0; the puffs are handed to the renderer all the
    // same, with a zero alpha byte.
    EXPECT_EQ(renderer.batches[0].looks[0].colour >> 24, 0u);
    // One more cell takes the fog past the limit, and the next Draw has to compute the bounds.
    grid.Mark(120, 0);
    fog->SetVisibleCells(grid);
    ASSERT_EQ(fog->GetCellCount(), 12001u);
    manager.Draw(&renderer);
    EXPECT_TRUE(fog->AreBoundsValid());
    const CBoundingVolume& b = fog->GetBounds();
    EXPECT_EQ(b.flags, 3u);
    // The box is relative to its centre, so the sum is its right edge: column 120 lies at 60, plus
    // a margin of 0.5. The tolerance takes in the random shift of the puffs.
    EXPECT_NEAR(b.centre.x + b.boxMax.x, 120.0f * 0.5f + 0.5f, 0.3f);
}

// These frames fill their quarter of the atlas with no inset. Frame 6 = 1 * 4 + 2 is column 2 of
// row 1, so its left edge is 0.5 and its top 0.75.
TEST_F(VisibilityFogTest, FramesComeFromTheFogAtlas) {
    const float* f0 = manager.GetFrame(0);
    EXPECT_FLOAT_EQ(f0[0], 0.0f);
    EXPECT_FLOAT_EQ(f0[1], 1.0f);
    EXPECT_FLOAT_EQ(f0[2], 0.25f);
    EXPECT_FLOAT_EQ(f0[3], 0.75f);
    const float* f6 = manager.GetFrame(6);
    EXPECT_FLOAT_EQ(f6[0], 0.5f);
    EXPECT_FLOAT_EQ(f6[1], 0.75f);
}

}  // namespace
