// Hit regions (rectangles and clockwise convex polygons) and the tooltips
// they carry, met frame by frame as the mouse rests over a widget.
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/device_context.h"
#include "ui/text_label.h"
#include "ui_test_support.h"

using namespace ui_test;
using platform::Rect;

namespace {

struct Point {
    int32_t x, y;
};

std::unique_ptr<CHitRegion> Polygon(std::initializer_list<Point> points) {
    auto region = std::make_unique<CHitRegion>(nullptr);
    for (const Point& p : points) region->AddPoint(p.x, p.y);
    return region;
}

// The render surface's colour of a GDI colour after packing into its format.
uint32_t OnScreen(UiRig& rig, uint32_t gdi) {
    const platform::PixelFormat format = rig.renderer.GetDevice()->GetRenderSurface()->GetSurface()->View().format;
    return platform::UnpackColor(format, platform::PackColor(format, platform::ColorRefToArgb(gdi))) & 0xFFFFFFu;
}

// The rig with one screen holding a widget whose only region carries a tip.
struct TipRig {
    explicit TipRig(const std::string& text, int32_t action = 0) {
        platform::SetClock(&clock);
        screen = new RecordingScreen(&rig.root, nullptr, "screen");
        widget = screen->AddChild(new CWidget(&rig.root));
        region = widget->AddHitRegion();
        region->SetRect(100, 100, 200, 150);
        region->SetTipText(text, 1, action);
        rig.root.SetBaseScreen(screen);
    }
    ~TipRig() { platform::SetClock(nullptr); }
    // One frame of 125 ms with the mouse at a screen point.
    void Frame(int32_t x, int32_t y) {
        rig.host.cursorX = x;
        rig.host.cursorY = y;
        clock.Advance(125);
        rig.root.Update();
        rig.Frame();
    }
    platform::ManualClock clock{10000};
    UiRig rig;
    RecordingScreen* screen = nullptr;
    CWidget* widget = nullptr;
    CHitRegion* region = nullptr;
};

} // namespace

TEST(HitRegion, PolygonsMustBeClockwiseOnTheScreen) {
    const auto clockwise = Polygon({{0, 0}, {30, 0}, {0, 30}});
    const auto counter = Polygon({{0, 0}, {0, 30}, {30, 0}});
    EXPECT_TRUE(clockwise->Contains(10, 10));
    EXPECT_TRUE(clockwise->Contains(0, 15));  // on an edge
    EXPECT_FALSE(clockwise->Contains(25, 25));
    for (const Point p : {Point{10, 10}, Point{1, 1}, Point{5, 20}}) EXPECT_FALSE(counter->Contains(p.x, p.y));
}

TEST(HitRegion, TwoPointsLeaveTheRegionDisabledAndTheLargestXIsOutside) {
    CHitRegion region(nullptr);
    region.AddPoint(10, 10);
    region.AddPoint(50, 40);
    EXPECT_EQ(region.GetRect(), (Rect{10, 10, 50, 40}));
    EXPECT_FALSE(region.IsEnabled());
    EXPECT_FALSE(region.Contains(20, 20));
    region.AddPoint(10, 40);
    EXPECT_TRUE(region.IsEnabled());
    EXPECT_TRUE(region.Contains(10, 39));
    EXPECT_FALSE(region.Contains(50, 40));
    EXPECT_FALSE(region.Contains(49, 40));
}

TEST(HitRegion, ARectangleGivenPointsStillTestsOnlyTheRectangle) {
    CHitRegion region(nullptr);
    region.SetRect(0, 0, 100, 100);
    region.AddPoint(0, 0);
    region.AddPoint(0, 50);
    region.AddPoint(50, 0);
    // The points widen the bounding rectangle, but the polygon (counter-
    // clockwise, holding nothing) is not tested.
    EXPECT_EQ(region.GetRect(), (Rect{0, 0, 50, 50}));
    EXPECT_TRUE(region.Contains(40, 40));
    region.SetOffset(10, 20);
    EXPECT_FALSE(region.Contains(5, 5));
    EXPECT_TRUE(region.Contains(15, 25));
}

TEST(HitRegion, ATipNumberWithoutTextShowsItsKey) {
    CHitRegion region(nullptr);
    region.SetTip(12, 1, 0);
    ASSERT_NE(region.GetTip(), nullptr);
    EXPECT_EQ(region.GetTip()->GetLines(), (std::vector<std::string>{"tip 12"}));
    region.SetTip(0, 1, 0);
    EXPECT_TRUE(region.GetTip()->GetLines().empty());
}

TEST(Tooltip, AppearsAfterTheDelayOfRestAndGoesInTheFrameTheMouseLeaves) {
    TipRig t("Open the gate\nwith the lever");
    t.Frame(20, 20);
    std::vector<bool> shown;
    for (int32_t frame = 0; frame < 6; ++frame) {
        t.Frame(150, 120);
        shown.push_back(t.region->IsTipShown());
    }
    // Four frames of 125 ms make the half second; the fifth shows the tip.
    EXPECT_EQ(shown, (std::vector<bool>{false, false, false, false, true, true}));
    ASSERT_EQ(t.region->GetTip()->GetState(), CTextLabel::kShown);
    // The tip stands 24 pixels right of and below the mouse.
    const Rect box = t.region->GetTip()->GetBox();
    EXPECT_EQ(box.left, 174);
    EXPECT_EQ(box.top, 144);
    // Its frame and fill.
    EXPECT_EQ(t.rig.Pixel(box.left, box.top), OnScreen(t.rig, CTextLabel::kHighlightColor));
    EXPECT_EQ(t.rig.Pixel(box.right - 2, box.bottom - 2), OnScreen(t.rig, CTextLabel::kFillColor));
    t.Frame(20, 20);
    EXPECT_FALSE(t.region->IsTipShown());
    EXPECT_TRUE(t.region->GetTip()->GetSurfaces().empty());
}

TEST(Tooltip, ADelayOfZeroSwitchesTipsOff) {
    TipRig t("Never");
    t.Frame(20, 20);
    t.rig.host.tooltipDelay = 0.0f;
    for (int32_t frame = 0; frame < 8; ++frame) t.Frame(150, 120);
    EXPECT_FALSE(t.region->IsTipShown());
    EXPECT_EQ(t.region->GetTip()->GetState(), CTextLabel::kHidden);
}

TEST(Tooltip, AtTheRightAndBottomEdgesTheTipIsClampedAndPlacedAboveTheMouse) {
    TipRig t("A tip near the corner");
    t.Frame(20, 20);
    t.region->SetRect(0, 0, 800, 600);
    for (int32_t frame = 0; frame < 6; ++frame) t.Frame(790, 590);
    const CTextLabel& tip = *t.region->GetTip();
    ASSERT_TRUE(t.region->IsTipShown());
    EXPECT_EQ(tip.GetBox().right, 800);
    EXPECT_EQ(tip.GetBox().bottom, 590);
    EXPECT_EQ(tip.GetBox().bottom - tip.GetBox().top, tip.GetHeight());
}

TEST(Tooltip, TheFirstLineNamesTheKeyOfItsAction) {
    TipRig t("Cast", 42);
    t.Frame(20, 20);
    t.rig.host.keyNames[42] = "G";
    for (int32_t frame = 0; frame < 6; ++frame) t.Frame(150, 120);
    const CTextLabel& tip = *t.region->GetTip();
    EXPECT_EQ(tip.GetAnnotation(), "G");
    EXPECT_EQ(tip.GetBox().right - tip.GetBox().left, t.rig.root.MeasureText("Cast  ( G )", 0).cx + 12);
}
