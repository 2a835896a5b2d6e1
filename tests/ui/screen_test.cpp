// Input dispatch of a screen: listeners first, then children in list order,
// until one marks the event handled.
#include "ui/screen.h"

#include <gtest/gtest.h>

#include "ui_test_support.h"

using namespace ui_test;

namespace {

// A child or listener that notes what reaches it and handles what it is told to.
class Probe : public CWidget {
public:
    // The log is shared by the probes of a test and not owned, so the order of its entries is the
    // order of dispatch across them.
    Probe(CInterface3D* owner, std::vector<std::string>* log, std::string name, bool handles)
        : CWidget(owner), m_log(log), m_name(std::move(name)), m_handles(handles) {}
    void OnCancel() override { Note("OnCancel"); }
    void OnLButtonDown(uint32_t, int32_t x, int32_t y) override {
        Note("OnLButtonDown " + std::to_string(x) + "," + std::to_string(y));
    }
    void OnLButtonUp(uint32_t, int32_t x, int32_t y) override {
        Note("OnLButtonUp " + std::to_string(x) + "," + std::to_string(y));
    }
    void OnRButtonDown(uint32_t, int32_t, int32_t) override { Note("OnRButtonDown"); }
    void OnRButtonUp(uint32_t, int32_t, int32_t) override { Note("OnRButtonUp"); }
    void OnMouseMove(uint32_t, int32_t, int32_t) override { Note("OnMouseMove"); }
    void OnKeyDown(uint32_t key, uint32_t, uint32_t) override { Note("OnKeyDown " + std::to_string(key)); }
    // Answers 0, so a 1 from the screen's own OnMouseWheel cannot have come from a probe.
    int32_t OnMouseWheel(uint32_t, int32_t delta, int32_t, int32_t) override {
        Note("OnMouseWheel " + std::to_string(delta));
        return 0;
    }
    void Update() override { Note("Update"); }
    void UpdateTips() override { Note("UpdateTips"); }
    void DrawTips() override { Note("DrawTips"); }

private:
    // Logs before it marks the event, so a probe that stops an event still shows up in the log.
    // The mark is made for whatever event arrives, and a probe does not clear it itself.
    void Note(const std::string& what) {
        m_log->push_back(m_name + "." + what);
        if (m_handles) m_handled = true;
    }
    std::vector<std::string>* m_log;
    std::string m_name;
    bool m_handles;
};

// A screen without content of its own.
class BareScreen : public CScreen {
public:
    explicit BareScreen(CInterface3D* owner) : CScreen(owner) {}
    void Build() override {}
    void Close() override {}
};

// Two children over the same layout rectangle, 100..200 both ways.
struct DispatchRig {
    // The children are added in the order first, second, and that is the list order the tests rely
    // on. Neither handles anything unless the test asks for it.
    explicit DispatchRig(bool firstHandles, bool secondHandles) : screen(&rig.root) {
        first = new Probe(&rig.root, &log, "first", firstHandles);
        second = new Probe(&rig.root, &log, "second", secondHandles);
        first->SetRect(100, 100, 200, 200);
        second->SetRect(100, 100, 200, 200);
        screen.AddChild(first);
        screen.AddChild(second);
    }
    // The order of these members matters: the screen is built on the rig's root, so the rig must
    // come before it. On the way out the screen goes first, while the log and the root still
    // exist.
    UiRig rig;
    std::vector<std::string> log;
    BareScreen screen;
    Probe* first = nullptr;
    Probe* second = nullptr;
};

} // namespace

TEST(ScreenDispatch, AListenerThatHandlesAClickStopsIt) {
    DispatchRig t(false, false);
    // The listener has no rectangle set and still gets the click, and it gets it before both
    // children, which lie under the point.
    t.screen.AddInputListener(new Probe(&t.rig.root, &t.log, "listener", true));
    t.screen.OnLButtonDown(1, 150, 150);
    EXPECT_EQ(t.log, (std::vector<std::string>{"listener.OnLButtonDown 150,150"}));
    EXPECT_TRUE(t.screen.IsHandled());
}

TEST(ScreenDispatch, OverlappingChildrenGoInListOrderUntilOneHandles) {
    struct Case {
        bool firstHandles;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {true, {"first.OnLButtonDown 150,150"}},
        {false, {"first.OnLButtonDown 150,150", "second.OnLButtonDown 150,150"}},
    };
    // The second child does not handle anything, so IsHandled follows the first alone: false means
    // the event passed through both children and nobody took it.
    for (const Case& c : cases) {
        DispatchRig t(c.firstHandles, false);
        t.screen.OnLButtonDown(1, 150, 150);
        EXPECT_EQ(t.log, c.expected);
        EXPECT_EQ(t.screen.IsHandled(), c.firstHandles);
    }
}

TEST(ScreenDispatch, MouseEventsOutsideAChildAndRightAndBottomEdgesMissIt) {
    DispatchRig t(false, false);
    // One point just left of the rectangle, one on its right edge and one on its bottom edge. The
    // right and bottom edges are outside, while the corner 100,100 below is inside.
    for (auto [x, y] : {std::pair{99, 150}, {200, 150}, {150, 200}}) t.screen.OnLButtonDown(1, x, y);
    EXPECT_TRUE(t.log.empty());
    t.screen.OnLButtonDown(1, 100, 100);
    EXPECT_EQ(t.log.size(), 2u);
}

TEST(ScreenDispatch, AHiddenChildGetsOnlyCancelAndUpdate) {
    DispatchRig t(false, false);
    t.second->SetVisible(false, false);
    t.screen.OnLButtonDown(1, 150, 150);
    // The key code of 'K' is 75, which is what the log shows.
    t.screen.OnKeyDown('K', 1, 37);
    t.screen.OnCancel();
    t.screen.Update();
    // Cancel and Update must reach a hidden child too, so it can drop or carry on its state while
    // it is not shown.
    const std::vector<std::string> expected = {"first.OnLButtonDown 150,150", "first.OnKeyDown 75", "first.OnCancel",
                                               "second.OnCancel", "first.Update", "second.Update"};
    EXPECT_EQ(t.log, expected);
}

TEST(ScreenDispatch, EachTipPassReachesEveryVisibleChildOnce) {
    DispatchRig t(false, false);
    t.second->SetVisible(false, false);
    t.screen.UpdateTips();
    t.screen.DrawTips();
    EXPECT_EQ(t.log, (std::vector<std::string>{"first.UpdateTips", "first.DrawTips"}));
}

TEST(ScreenDispatch, KeysReachEveryVisibleChildWithoutAPointTest) {
    DispatchRig t(false, true);
    // With an empty rectangle no point can hit the first child, so a key that still reaches it was
    // not sent by position.
    t.first->SetRect(0, 0, 0, 0);
    t.screen.OnKeyDown('K', 1, 37);
    EXPECT_EQ(t.log, (std::vector<std::string>{"first.OnKeyDown 75", "second.OnKeyDown 75"}));
    EXPECT_TRUE(t.screen.IsHandled());
}

TEST(ScreenDispatch, TheWheelAnswersOneAndADoubleClickActsAsAPress) {
    DispatchRig t(false, false);
    EXPECT_EQ(t.screen.OnMouseWheel(0, -240, 150, 150), 1);
    // A screen with no children answers 1 as well, so the answer does not depend on a child being
    // under the mouse.
    BareScreen empty(&t.rig.root);
    EXPECT_EQ(empty.OnMouseWheel(0, 120, 0, 0), 1);
    // The wheel has left its own entries in the log, which would spoil the comparison.
    t.log.clear();
    t.screen.OnLButtonDblClk(1, 150, 150);
    EXPECT_EQ(t.log, (std::vector<std::string>{"first.OnLButtonDown 150,150", "second.OnLButtonDown 150,150"}));
}

// A child that handles a press holds the mouse until that button is released. The first takes the
// left button, so moves over the second and over empty space still go to it, and so does the
// release at 350,350.
TEST(ScreenDispatch, TheChildThatTakesAPressGetsTheMovesAndItsReleaseWhereverTheMouseGoes) {
    DispatchRig t(true, true);
    t.second->SetRect(300, 300, 400, 400);
    t.screen.OnLButtonDown(1, 150, 150);
    t.screen.OnMouseMove(1, 350, 350);
    // Another button goes where the mouse is and takes nothing over.
    t.screen.OnRButtonDown(2, 350, 350);
    // The second child handles the right button too, but the hold stays with the first: the next
    // move, at 500,500, is logged by the first.
    t.screen.OnRButtonUp(0, 350, 350);
    t.screen.OnMouseMove(1, 500, 500);
    t.screen.OnLButtonUp(0, 350, 350);
    // Let go: the moves and presses go by the point again.
    t.screen.OnMouseMove(0, 350, 350);
    t.screen.OnMouseMove(0, 150, 150);
    const std::vector<std::string> expected = {
        "first.OnLButtonDown 150,150", "first.OnMouseMove", "second.OnRButtonDown", "second.OnRButtonUp",
        "first.OnMouseMove",           "first.OnLButtonUp 350,350", "second.OnMouseMove", "first.OnMouseMove"};
    EXPECT_EQ(t.log, expected);
}

// Two ways for the mouse to be free: a press that was seen but not handled starts no hold, so the
// release goes by position to the second child; and a cancel ends the hold the second gained with
// the right button, so the last move goes to the first.
TEST(ScreenDispatch, APressNobodyTakesOrACancelLeavesTheMouseFree) {
    DispatchRig t(false, true);
    t.second->SetRect(300, 300, 400, 400);
    t.screen.OnLButtonDown(1, 150, 150);  // the first child sees it but does not take it
    t.screen.OnLButtonUp(0, 350, 350);
    t.screen.OnRButtonDown(2, 350, 350);  // taken by the second
    t.screen.OnCancel();
    t.screen.OnMouseMove(2, 150, 150);
    const std::vector<std::string> expected = {"first.OnLButtonDown 150,150", "second.OnLButtonUp 350,350",
                                               "second.OnRButtonDown", "first.OnCancel", "second.OnCancel",
                                               "first.OnMouseMove"};
    EXPECT_EQ(t.log, expected);
}

TEST(Widget, AFreshWidgetIsVisibleWithAnEmptyRectangleAndNoHits) {
    UiRig rig;
    CWidget widget(&rig.root);
    EXPECT_TRUE(widget.IsVisible());
    EXPECT_TRUE(widget.GetRect().IsEmpty());
    // An empty rectangle does not contain even its own corner.
    EXPECT_FALSE(widget.ContainsPoint(0, 0));
    // -1 stands for no region; otherwise the answer is the region's index in the order of adding.
    EXPECT_EQ(widget.HitTest(0, 0), -1);
    EXPECT_STREQ(widget.GetClassName(), "Sorry, no other way.");
    EXPECT_EQ(widget.GetClassId(), 69);
    // Overlapping hit regions: the one added first.
    widget.AddHitRegion()->SetRect(0, 0, 100, 100);
    widget.AddHitRegion()->SetRect(50, 50, 150, 150);
    // 60,60 lies in both regions and gives the earlier one, 0. 120,120 is past the first region's
    // edge at 100 and gives 1.
    EXPECT_EQ(widget.HitTest(60, 60), 0);
    EXPECT_EQ(widget.HitTest(120, 120), 1);
    EXPECT_EQ(widget.RemoveHitRegion(0), 1);
}
