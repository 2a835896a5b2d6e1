/*
 * Checks the geometry, texture points and drawing of CI3DFigure, mostly by reading its buffers
 * after a builder has run. Layout points on an 800 x 600 screen become view positions at a depth,
 * and builders size their shapes in model units, a given number of layout units each. Scale and
 * position then bring the shape back onto its layout rectangle. The last test draws a figure
 * through a renderer and reads pixels.
 */
#include "ui/i3d_figure.h"

#include <gtest/gtest.h>

#include "ui_test_support.h"

using namespace ui_test;

namespace {

// A created figure outside any manager.
struct Figure : CI3DFigure {
    // No manager creates or destroys this figure, so the struct pairs the two calls itself. Each
    // test can then keep one on the stack.
    Figure() { Create(); }
    ~Figure() override { Destroy(); }
};

// Positions lie in blocks of four with x and y in separate arrays: vertex 11 is lane 3 of block 2.
// There is no range check, so i must stay below four times the block count.
float VertexX(const CI3DFigure& f, int32_t i) { return f.GetVertexBlocks().data[i / 4].x[i % 4]; }
float VertexY(const CI3DFigure& f, int32_t i) { return f.GetVertexBlocks().data[i / 4].y[i % 4]; }
// Each triangle takes three indices of its own; there are no strips or fans.
int32_t Triangles(const CI3DFigure& f) { return f.GetIndices().count / 3; }

} // namespace

TEST(I3DFigure, LayoutPointsMapToTheViewAndBack) {
    Figure f;
    f.SetScreenPosition(0, 0, 10);
    // At depth 10 the view reaches 4.8157463 to each side and 3.6118097 up and down, the 4:3 of
    // the layout. The layout's top left is negative in both, so y grows downwards here too.
    EXPECT_FLOAT_EQ(f.LocalPosition().x, -4.8157463f);
    EXPECT_FLOAT_EQ(f.LocalPosition().y, -3.6118097f);
    EXPECT_FLOAT_EQ(f.LocalPosition().z, 10.0f);
    f.SetScreenPosition(800, 600, 10);
    EXPECT_FLOAT_EQ(f.LocalPosition().x, 4.8157463f);
    EXPECT_FLOAT_EQ(f.LocalPosition().y, 3.6118097f);
    // The middle of the layout lies on the view axis, so it maps to zero at any depth.
    f.SetScreenPosition(400, 300, 3);
    EXPECT_FLOAT_EQ(f.LocalPosition().x, 0.0f);
    EXPECT_FLOAT_EQ(f.LocalPosition().y, 0.0f);
    f.SetScreenPosition(123, 456, 7);
    float x, y, z;
    f.GetScreenPosition(x, y, z);
    // The way there and back rounds in float, hence the tolerance; the depth is handed through as
    // it is.
    EXPECT_NEAR(x, 123.0f, 1e-3f);
    EXPECT_NEAR(y, 456.0f, 1e-3f);
    EXPECT_FLOAT_EQ(z, 7.0f);
}

TEST(I3DFigure, CreationDefaults) {
    Figure f;
    EXPECT_EQ(f.GetClassId(), 70);
    EXPECT_TRUE(f.IsVisible());
    EXPECT_FLOAT_EQ(f.GetTint()[1], 1.0f);
    EXPECT_FLOAT_EQ(f.LocalPosition().z, 10.0f);
    EXPECT_FLOAT_EQ(f.GetScaleX(), 1.0f);
    // Opaque black as ARGB.
    EXPECT_EQ(f.GetConstantDiffuse(), 0xFF000000u);
    EXPECT_EQ(f.GetTexture(), nullptr);
}

TEST(I3DFigure, AFullScreenRectangle) {
    Figure f;
    f.CreateRect(10, 100, 0, 0, 800, 600, 0, 0, 256, 256);
    ASSERT_EQ(f.GetVertexBlocks().count, 1);
    // 100 layout units make one model unit, so 800 x 600 becomes 8 x 6 around the centre. The
    // corners run down the left side, then down the right.
    const float xs[4] = {-4, -4, 4, 4}, ys[4] = {-3, 3, -3, 3};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(VertexX(f, i), xs[i]);
        EXPECT_FLOAT_EQ(VertexY(f, i), ys[i]);
    }
    // The scale fits the shape to the view at its depth: 4 * 1.2039366 = 4.8157463, the view's
    // half width at depth 10.
    EXPECT_FLOAT_EQ(f.GetScaleX(), 1.2039366f);
    EXPECT_FLOAT_EQ(f.GetScaleZ(), 1.2039366f);
    EXPECT_FLOAT_EQ(f.LocalPosition().x, 0.0f);
    EXPECT_FLOAT_EQ(f.LocalPosition().z, 10.0f);
    EXPECT_EQ(Triangles(f), 2);
    // Texture points end half a texel in: u in {1/512, 1 + 1/512}, v in {1 - 1/512, -1/512}.
    const STexCoord* t = f.GetTexCoords().data;
    const float half = 1.0f / 512.0f;
    EXPECT_FLOAT_EQ(t[0].u, half);
    EXPECT_FLOAT_EQ(t[0].v, 1.0f - half);
    EXPECT_FLOAT_EQ(t[3].u, 1.0f + half);
    EXPECT_FLOAT_EQ(t[3].v, -half);
    // A mirrored picture takes both u one texel lower.
    f.CreateRect(10, 100, 0, 0, 800, 600, 64, 0, 0, 256);
    // The picture runs from texel 64 back to 0. One texel lower gives 63 and -1, and the half
    // texel is then added to both.
    EXPECT_FLOAT_EQ(f.GetTexCoords().data[0].u, 63.0f / 256.0f + half);
    EXPECT_FLOAT_EQ(f.GetTexCoords().data[2].u, -1.0f / 256.0f + half);
}

// A figure made anew by a builder (a manager hands out figures it had
// before) reports the box of its new shape, not one it held before: the
// inventory's info panel fits an item's picture by that box.
TEST(I3DFigure, ABuiltShapeReportsItsOwnBox) {
    Figure f;
    // Plants an old box of 0.16 to each side, so a builder that fails to replace it is caught.
    f.SetStoredBounds(CVector(), CVector(-0.16f, -0.16f, 0.0f), CVector(0.16f, 0.16f, 0.0f), 0.2f);
    // The top (100) is given below the bottom (0), which flips the shape, yet the box keeps its
    // minimum below its maximum. At 70 units to one model unit, half of 100 is 100 / 140.
    f.CreateRect(10, 70, 0, 100, 100, 0, 0, 0, 128, 128);
    EXPECT_FLOAT_EQ(f.GetBoxMin().x, -100.0f / 140.0f);
    EXPECT_FLOAT_EQ(f.GetBoxMin().y, -100.0f / 140.0f);
    EXPECT_FLOAT_EQ(f.GetBoxMax().x, 100.0f / 140.0f);
    EXPECT_FLOAT_EQ(f.GetBoxMax().y, 100.0f / 140.0f);
    // A grid lies from its corner on.
    f.CreateGrid(10, 100, 0, 0, 200, 100, 0, 0, 64, 64, 2, 1);
    // 200 x 100 layout units at 100 each give a box of 2 x 1, not centred as the rectangle's is.
    EXPECT_FLOAT_EQ(f.GetBoxMin().x, 0.0f);
    EXPECT_FLOAT_EQ(f.GetBoxMax().x, 2.0f);
    EXPECT_FLOAT_EQ(f.GetBoxMax().y, 1.0f);
}

TEST(I3DFigure, BuilderCounts) {
    struct Case {
        const char* name;
        std::function<void(CI3DFigure&)> build;
        // A block holds four positions and is counted whole, so the triangle's three points still
        // take one. The grid of 3 x 2 cells has 4 * 3 = 12 points in 3 blocks, while its 6 cells
        // use 4 corners and 2 triangles each: 24 and 12. The disc is cut into 16 - 2 = 14
        // triangles.
        int32_t blocks, corners, texCoords, triangles;
    };
    const Case cases[] = {
        {"grid 3 x 2", [](CI3DFigure& f) { f.CreateGrid(10, 1, 100, 100, 400, 300, 0, 0, 64, 64, 3, 2); }, 3, 24, 4,
         12},
        {"border", [](CI3DFigure& f) { f.CreateBorder(10, 1, 0, 0, 200, 100, 8, 0, 0, 64, 16); }, 2, 16, 4, 8},
        {"frame", [](CI3DFigure& f) { f.CreateFrame(10, 1, 0, 0, 200, 100, 8, 0, 0, 64, 64); }, 2, 8, 8, 8},
        {"disc of 16", [](CI3DFigure& f) { f.CreateDisc(10, 1, 400, 300, 50, 16, 128, 128, 100); }, 4, 16, 16, 14},
        {"ring of 8", [](CI3DFigure& f) { f.CreateRing(10, 1, 400, 300, 50, 8, 10, 0, 0, 64, 16); }, 4, 32, 4, 16},
        {"triangle", [](CI3DFigure& f) { f.CreateTriangle(10, 1, 0, 0, 10, 0, 0, 10, 0, 0, 1, 0, 0, 1); }, 1, 4, 4,
         1},
    };
    for (const Case& c : cases) {
        // A new figure for each builder, so no count can be left over from the case before.
        Figure f;
        c.build(f);
        EXPECT_EQ(f.GetVertexBlocks().count, c.blocks) << c.name;
        EXPECT_EQ(f.GetVertexRecords().count, c.corners) << c.name;
        EXPECT_EQ(f.GetTexCoords().count, c.texCoords) << c.name;
        EXPECT_EQ(Triangles(f), c.triangles) << c.name;
        EXPECT_EQ(f.GetNormalBlocks().count, 1) << c.name;
        EXPECT_EQ(f.DiffuseColors().GetSize(), 4) << c.name;
        // Indices point at corner records, and the records point at positions. Both steps are
        // checked, because an index past either array would make drawing read outside it.
        for (int32_t i = 0; i < f.GetIndices().count; ++i)
            ASSERT_LT(f.GetIndices().data[i], c.corners) << c.name;
        for (int32_t i = 0; i < c.corners; ++i) {
            // The limit is the room in the blocks, so it also admits the unused lanes of the last
            // one.
            ASSERT_LT(f.GetVertexRecords().data[i].position, 4 * c.blocks) << c.name;
            ASSERT_EQ(f.GetVertexRecords().data[i].normal, 0) << c.name;
        }
    }
}

TEST(I3DFigure, AGridStartsAtItsTopLeftAndRepeatsThePicture) {
    Figure f;
    f.CreateGrid(10, 2, 100, 100, 400, 300, 0, 0, 64, 64, 3, 2);
    float x, y, z;
    f.GetScreenPosition(x, y, z);
    EXPECT_NEAR(x, 100.0f, 1e-3f);
    EXPECT_NEAR(y, 100.0f, 1e-3f);
    // Column 3 of row 2 is the bottom-right corner: (300 / 2, 200 / 2) model units.
    EXPECT_FLOAT_EQ(VertexX(f, 11), 150.0f);
    EXPECT_FLOAT_EQ(VertexY(f, 11), 100.0f);
    // Every cell shows the whole texture rectangle.
    for (int32_t k = 0; k < 6; ++k) EXPECT_EQ(f.GetVertexRecords().data[4 * k + 3].texCoord, 3);
}

TEST(I3DFigure, DrawingLeavesTheStacksAndTheAmbientColourAsBefore) {
    UiRig rig(320, 240, "figure-draw");
    Figure f;
    f.CreateRect(10, 1, 100, 100, 300, 200, 0, 0, 256, 256);
    CTransformLibrary& stacks = *rig.renderer.GetTransformLibrary();
    // An unusual colour, so that a Draw which resets the ambient colour to some default instead of
    // restoring it is noticed.
    rig.renderer.SetAmbientColor(0xFF123456u);
    // Taken before the scene: Draw may push onto both stacks but must pop as much as it pushed.
    const int32_t clip = stacks.GetCount(kClipStack), screen = stacks.GetCount(kScreenStack);
    rig.renderer.BeginScene();
    ApplyInterfaceRenderStates(rig.renderer.GetDevice());
    EXPECT_EQ(f.Draw(&rig.renderer), 1);
    rig.renderer.EndScene();
    EXPECT_EQ(stacks.GetCount(kClipStack), clip);
    EXPECT_EQ(stacks.GetCount(kScreenStack), screen);
    EXPECT_EQ(rig.renderer.GetAmbientColor(), 0xFF123456u);
    // The quad in white covers its rectangle: layout (200, 150) is pixel (80, 60).
    EXPECT_EQ(rig.Pixel(80, 60), 0xFFFFFFu);
    // Pixel (20, 20) is layout (50, 50), outside the rectangle, so the white above comes from the
    // figure and not from the background.
    EXPECT_NE(rig.Pixel(20, 20), 0xFFFFFFu);

    // An invisible figure draws nothing and touches nothing.
    f.SetVisible(false);
    // Red would show if the hidden figure were drawn after all. Draw still returns 1, so its
    // result does not tell whether anything was drawn.
    f.SetTint(1, 0, 0);
    rig.renderer.BeginScene();
    EXPECT_EQ(f.Draw(&rig.renderer), 1);
    rig.renderer.EndScene();
    EXPECT_NE(rig.Pixel(80, 60), 0xFF0000u);
}
