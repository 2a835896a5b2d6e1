// The order in which one frame draws the interface's figures: farthest first
// across the whole screen, whichever widget owns them, each figure as it was
// when its widget drew it, once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/i3d_figure.h"
#include "ui_test_support.h"

// A namespace of its own: the file shares a unity batch with others.
namespace figure_order {

using namespace ui_test;

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kBlue = 0xFF0000FFu;

class EmptyScreen : public CScreen {
public:
    using CScreen::CScreen;
    void Build() override {}
    void Close() override {}
};

// An untextured rectangle of the widget over the layout square (100, 100) -
// (300, 300) at a depth.
CI3DFigure* AddSquare(CWidget& widget, float depth, uint32_t argb) {
    CI3DFigure* figure = widget.AddFigure(std::string());
    if (!figure) return nullptr;
    figure->CreateRect(depth, 100.0f, 100, 100, 300, 300, 0, 0, 0, 0);
    figure->SetTexture(nullptr);
    figure->SetColor(argb);
    return figure;
}

// The colour at the middle of the square (layout (200, 200)).
uint32_t Middle(UiRig& rig) { return rig.Pixel(200 * kWidth / 800, 200 * kHeight / 600); }

// Where each of two overlapping squares belongs.
enum Owner { kScreenItself, kFirstChild, kSecondChild };

struct SOrderCase {
    const char* what;
    Owner redOwner;
    float redDepth;
    Owner blueOwner;
    float blueDepth;
    uint32_t seen;
};

TEST(FigureOrder, TheNearerFigureCoversTheFartherWhicheverWidgetOwnsIt) {
    const SOrderCase cases[] = {
        {"the screen's own figure in front of its child's background", kScreenItself, 3.0f, kFirstChild, 8.0f,
         kRed & 0xFFFFFFu},
        {"an earlier child's figure in front of a later child's", kFirstChild, 3.0f, kSecondChild, 8.0f,
         kRed & 0xFFFFFFu},
        {"a child's figure in front of the screen's own", kFirstChild, 3.0f, kScreenItself, 8.0f, kRed & 0xFFFFFFu},
        {"at one depth the later in the tree covers the earlier", kScreenItself, 5.0f, kFirstChild, 5.0f,
         kBlue & 0xFFFFFFu},
    };
    for (const SOrderCase& c : cases) {
        SCOPED_TRACE(c.what);
        UiRig rig(kWidth, kHeight, "figure-order");
        auto* screen = new EmptyScreen(&rig.root);
        rig.root.SetBaseScreen(screen);
        CWidget* first = screen->AddChild(new CWidget(&rig.root));
        CWidget* second = screen->AddChild(new CWidget(&rig.root));
        CWidget* owners[3] = {screen, first, second};
        ASSERT_NE(AddSquare(*owners[c.redOwner], c.redDepth, kRed), nullptr);
        ASSERT_NE(AddSquare(*owners[c.blueOwner], c.blueDepth, kBlue), nullptr);
        rig.Frame();
        EXPECT_EQ(Middle(rig), c.seen);
    }
}

// A widget that draws its one figure twice in a frame, in two places and two
// colours, as the inventory draws one item picture in every slot.
class TwiceDrawingWidget : public CWidget {
public:
    using CWidget::CWidget;
    bool Draw(CD3DVisualizator* renderer) override {
        CI3DFigure* figure = GetFigures().front();
        figure->SetScreenPosition(200.0f, 200.0f, 4.0f);
        figure->SetColor(kRed);
        figure->Draw(renderer);
        figure->SetScreenPosition(600.0f, 200.0f, 4.0f);
        figure->SetColor(kBlue);
        figure->Draw(renderer);
        // Left hidden, as widgets leave their passing figures.
        figure->SetVisible(false);
        return true;
    }
};

TEST(FigureOrder, AFigureDrawnTwiceInAFrameShowsAsItWasEachTime) {
    UiRig rig(kWidth, kHeight, "figure-twice");
    auto* screen = new EmptyScreen(&rig.root);
    rig.root.SetBaseScreen(screen);
    auto* widget = static_cast<TwiceDrawingWidget*>(screen->AddChild(new TwiceDrawingWidget(&rig.root)));
    CI3DFigure* figure = AddSquare(*widget, 4.0f, kRed);
    ASSERT_NE(figure, nullptr);
    // A farther figure of a later widget lies behind both.
    CWidget* behind = screen->AddChild(new CWidget(&rig.root));
    CI3DFigure* ground = behind->AddFigure(std::string());
    ASSERT_NE(ground, nullptr);
    ground->CreateRect(9.0f, 100.0f, 0, 0, 800, 600, 0, 0, 0, 0);
    ground->SetTexture(nullptr);
    ground->SetColor(0xFF00FF00u);
    rig.Frame();
    EXPECT_EQ(Middle(rig), 0xFF0000u);
    EXPECT_EQ(rig.Pixel(600 * kWidth / 800, 200 * kHeight / 600), 0x0000FFu);
    EXPECT_EQ(rig.Pixel(10, 10), 0x00FF00u);
    // The widget's figure is left as the widget left it.
    EXPECT_FALSE(figure->IsVisible());
    EXPECT_NEAR(figure->GetTint()[2], 1.0f, 1e-6f);
}

TEST(FigureOrder, ATranslucentFigureIsDrawnOnce) {
    UiRig rig(kWidth, kHeight, "figure-once");
    rig.renderer.SetBackgroundColor(0);
    auto* screen = new EmptyScreen(&rig.root);
    rig.root.SetBaseScreen(screen);
    CWidget* child = screen->AddChild(new CWidget(&rig.root));
    ASSERT_NE(AddSquare(*child, 4.0f, 0xA0FFFFFFu), nullptr);
    rig.Frame();
    // White at 0xA0 over black, once: 0xA0 in each channel (twice would be 0xE0).
    const uint32_t seen = Middle(rig);
    EXPECT_NEAR(static_cast<int32_t>(seen & 0xFF), 0xA0, 8);
}

} // namespace figure_order
