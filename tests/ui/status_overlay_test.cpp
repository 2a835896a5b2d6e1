// The status overlay (messages with colour codes, the chat line) and the
// input listeners that steer the camera and give orders, met through the
// root's input routing.
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "ui/input_listeners.h"
#include "ui/mouse_cursor.h"
#include "ui/status_overlay.h"
#include "ui_test_support.h"

using namespace ui_test;

namespace {

// Puts a manual clock in place of the platform's for one test. The clock member is built before
// the constructor body installs it and is taken out of use before it dies; declared ahead of the
// UiRig, the scope also outlives the rig.
struct OverlayClockScope {
    OverlayClockScope() { platform::SetClock(&clock); }
    ~OverlayClockScope() { platform::SetClock(nullptr); }
    platform::ManualClock clock{50000};
};

// The rig with a recording camera and a screen carrying the camera listener.
struct ListenerRig {
    // The screen gets no log, so only the camera's and the host's calls are recorded. Nothing here
    // deletes the screen or the listener after handing them over.
    ListenerRig() {
        rig.root.SetCamera(&camera);
        screen = new RecordingScreen(&rig.root, nullptr, "screen");
        listener = new CHotSpot2(&rig.root);
        screen->AddInputListener(listener);
        rig.root.SetBaseScreen(screen);
    }
    // The camera is declared after the rig and so dies first; the root must let go of it before
    // that.
    ~ListenerRig() { rig.root.SetCamera(nullptr); }
    bool Called(const std::string& call) const {
        return std::find(camera.calls.begin(), camera.calls.end(), call) != camera.calls.end();
    }
    UiRig rig;
    FakeCamera camera;
    RecordingScreen* screen = nullptr;
    CHotSpot2* listener = nullptr;
};

} // namespace

TEST(StatusOverlay, ColourCodesSwitchColoursAndOtherCharactersSelectWhite) {
    struct Case {
        const char* text;
        std::vector<std::pair<std::string, uint32_t>> segments;
    };
    // Colours hold red in the lowest byte, so ^4 gives 0x0000FF. A caret and its character are
    // both removed, a code at the start leaves no empty segment, and a lone caret at the end
    // disappears.
    const Case cases[] = {
        {"^4red ^2green", {{"red ", 0x0000FF}, {"green", 0x00FF00}}},
        {"^xabc", {{"abc", 0xFFFFFF}}},
        {"plain ^7white ^0black ^1blue", {{"plain ", 0xFFFFFF}, {"white ", 0xFFFFFF}, {"black ", 0}, {"blue", 0xFF0000}}},
        {"end^", {{"end", 0xFFFFFF}}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, uint32_t>> got;
        for (const auto& s : SplitColorCodes(c.text)) got.emplace_back(s.text, s.color);
        EXPECT_EQ(got, c.segments) << c.text;
    }
}

TEST(StatusOverlay, KeepsTwelveLinesForTwentySeconds) {
    OverlayClockScope time;
    UiRig rig;
    CStatusOverlay& overlay = *rig.root.GetStatusOverlay();
    for (int32_t i = 0; i < 11; ++i) overlay.AddMessage("message " + std::to_string(i));
    time.clock.Advance(1000);
    // A message of two lines pushes out the oldest one.
    std::string wide;
    while (rig.root.MeasureText(wide, 1).cx <= 900) wide += "word ";
    // Wider than 900 against a line limit of 780, the text takes two lines: 11 + 2 makes 13, and
    // message 0 goes.
    overlay.AddMessage(wide);
    ASSERT_EQ(overlay.GetMessages().size(), 12u);
    EXPECT_EQ(overlay.GetMessages().front().plain, "message 1");
    for (const auto& message : overlay.GetMessages()) EXPECT_LE(rig.root.MeasureText(message.plain, 1).cx, 780);
    // The first eleven are now 20500 ms old and go at the update, while the two later lines, at
    // 19500, stay until the next second has passed.
    time.clock.Advance(19500);
    rig.root.Update();
    EXPECT_EQ(overlay.GetMessages().size(), 2u);
    time.clock.Advance(1000);
    rig.root.Update();
    EXPECT_TRUE(overlay.GetMessages().empty());
}

TEST(StatusOverlay, ChatTakesTextInMultiplayerUpTo200CharactersOr780Units) {
    UiRig rig;
    rig.host.multiplayer = true;
    rig.root.SetBaseScreen(new RecordingScreen(&rig.root, nullptr, "screen"));
    rig.root.BeginMessageInput();
    CStatusOverlay& overlay = *rig.root.GetStatusOverlay();
    // The narrowest of a few characters fits 200 times into the line.
    char narrow = '.';
    for (char c : std::string(".,'|il:;!"))
        if (rig.root.MeasureText(std::string(200, c), 1).cx < rig.root.MeasureText(std::string(200, narrow), 1).cx)
            narrow = c;
    ASSERT_LT(rig.root.MeasureText(std::string(200, narrow), 1).cx, 780);
    for (int32_t i = 0; i < 250; ++i) rig.root.OnChar(uint32_t(narrow), 1, 52);
    EXPECT_EQ(overlay.GetChatText().size(), 200u);
    // Asked again while active, the root keeps the line and its text.
    EXPECT_TRUE(rig.root.BeginMessageInput());
    EXPECT_EQ(overlay.GetChatText().size(), 200u);
    // Called on the overlay directly, this starts an empty line, unlike the root's call above.
    overlay.BeginInput(true);
    for (int32_t i = 0; i < 250; ++i) rig.root.OnChar('W', 1, 17);
    const size_t wide = overlay.GetChatText().size();
    EXPECT_LT(wide, 200u);
    EXPECT_LT(rig.root.MeasureText(overlay.GetChatText(), 1).cx, 780);
    // Together with the check before it this fixes the limit: a character that would bring the
    // line to 780 is refused.
    EXPECT_GE(rig.root.MeasureText(overlay.GetChatText() + "W", 1).cx, 780);
    // Left at 0 stays at 0; Enter sends the text and ends the input.
    rig.root.OnKeyDown(36, 1, 71);
    // 36 was Home, which brings the caret to 0; 37 is Left, with no room to move, and 13 below is
    // Enter.
    rig.root.OnKeyDown(37, 1, 75);
    EXPECT_EQ(overlay.GetCaret(), 0);
    rig.root.OnKeyDown(13, 1, 28);
    EXPECT_EQ(rig.host.chat, (std::vector<std::string>{overlay.GetChatText()}));
    EXPECT_FALSE(rig.root.IsMessageInputActive());
    // Outside multiplayer the characters go to the screen.
    rig.host.multiplayer = false;
    EXPECT_FALSE(rig.root.BeginMessageInput());
    rig.root.OnChar('a', 1, 30);
    EXPECT_EQ(overlay.GetChatText(), "");
}

TEST(CameraListener, TheTopLeftBorderScrollsUpAndLeftWithItsArrow) {
    ListenerRig t;
    t.camera.settings.borderScrollArea = 10;
    t.rig.root.OnMouseMove(0, 2, 3);
    EXPECT_EQ(t.rig.host.cursorShapes.back(), 12);
    EXPECT_TRUE(t.Called("Scroll -1 -1"));
    struct Case {
        int32_t x, y, shape;
    };
    // The rig is 800 by 600, so with a border of 10, 795 and 595 lie in it and 400, 300 does not.
    // Shapes run clockwise from 5 at the top to 12 at the top left; 0 is the shape away from the
    // borders.
    for (const Case& c : {Case{400, 300, 0}, Case{795, 300, 7}, Case{400, 595, 9}, Case{795, 595, 8},
                          Case{2, 595, 10}, Case{795, 2, 6}, Case{400, 2, 5}, Case{2, 300, 11}}) {
        t.rig.root.OnMouseMove(0, c.x, c.y);
        EXPECT_EQ(t.rig.host.cursorShapes.back(), c.shape) << c.x << "," << c.y;
    }
}

TEST(CameraListener, CameraKeysRecallViewsAndStoreThemWithCtrl) {
    ListenerRig t;
    // The map is keyed by scan code, the third argument below; camera2 becomes index 1, as the
    // camera's shortcuts count from 0.
    t.rig.host.keyMap[3] = 14;  // "camera2" on the key 2
    t.rig.root.OnKeyDown('2', 1, 3);
    EXPECT_EQ(t.camera.calls, (std::vector<std::string>{"RecallShortcut 1"}));
    t.rig.root.OnKeyDown(17, 1, 29);
    t.rig.root.OnKeyDown('2', 1, 3);
    EXPECT_EQ(t.camera.calls.back(), "StoreShortcut 1");
    t.rig.root.OnKeyUp(17, 1, 29);
    // A movement key sets the speeds in order and its release stops them.
    t.camera.calls.clear();
    t.rig.host.keyMap[17] = 5;  // "camera_up"
    t.rig.root.OnKeyDown('W', 1, 17);
    EXPECT_EQ(t.camera.calls, (std::vector<std::string>{"Scroll 0 -1", "Rotate 0", "ZoomSpeed 0", "Pitch 0"}));
    t.rig.root.OnKeyUp('W', 1, 17);
    // calls[4] is the first call after the four above. The stopped upward speed is a negative
    // zero, which %g prints as -0.
    EXPECT_EQ(t.camera.calls[4], "Scroll 0 -0");
}

TEST(CameraListener, ARightDragTurnsTheCameraAndWithCtrlScrollsIt) {
    ListenerRig t;
    CMouseCursor& cursor = GetMouseCursor();
    t.rig.root.OnRButtonDown(0, 400, 300);
    EXPECT_TRUE(t.listener->IsDragging());
    // The motion is set by hand, while the position stays mid-screen so that no border scroll
    // mixes in.
    cursor.SetMotion(40, 0);
    t.rig.root.OnMouseMove(0, 400, 300);
    EXPECT_TRUE(t.Called("Rotate 1"));
    EXPECT_TRUE(t.Called("Pitch 0"));
    EXPECT_EQ(t.rig.host.cursorShapes.back(), CHotSpot2::kCameraShape);
    int32_t dx = 0, dy = 0;
    cursor.GetMotion(dx, dy);
    // The move used up the motion; left in place, it would turn the camera again at the next move.
    EXPECT_EQ(dx, 0);
    t.camera.calls.clear();
    t.rig.root.OnKeyDown(17, 1, 29);
    cursor.SetMotion(40, 30);
    t.rig.root.OnMouseMove(0, 400, 300);
    // The whole vector is compared, so with Ctrl nothing rotates. Motions of 40 and 30 both come
    // out as 0.1.
    EXPECT_EQ(t.camera.calls, (std::vector<std::string>{"Scroll 0.1 0.1"}));
    t.rig.root.OnKeyUp(17, 1, 29);
    t.rig.root.OnRButtonUp(0, 400, 300);
    EXPECT_FALSE(t.listener->IsDragging());
    EXPECT_TRUE(t.Called("Rotate 0"));
    // The wheel zooms by a step a notch.
    t.rig.root.OnMouseWheel(0, 240, 400, 300);
    // A notch is 120, so 240 makes two steps, and a positive delta gives a negative zoom.
    EXPECT_EQ(t.camera.calls.back(), "Zoom -2");
}

TEST(OrderListener, ClicksSelectUnitsAndSendThemToTheGroundOrAtATarget) {
    struct Picking : IInterfacePicking {
        std::vector<std::string> calls;
        // Unit 7 stands left of 100, unit 9 left of 200, and 0 means no unit there.
        int32_t PickUnitAt(int32_t x, int32_t) override { return x < 100 ? 7 : (x < 200 ? 9 : 0); }
        void Select(int32_t unit) override { calls.push_back("Select " + std::to_string(unit)); }
        void Deselect() override { calls.push_back("Deselect"); }
        bool ScreenToGround(int32_t x, int32_t y, SGroundPoint& out) override {
            out = {float(x), float(y), 0.0f};
            return true;
        }
        bool UnitExists(int32_t unit) override { return unit == 7; }
        void SendMoveCommand(int32_t unit, const SGroundPoint& p) override {
            calls.push_back("Move " + std::to_string(unit) + " " + std::to_string(int(p.x)));
        }
        void SendTargetCommand(int32_t unit, int32_t target) override {
            calls.push_back("Target " + std::to_string(unit) + " " + std::to_string(target));
        }
    } picking;
    UiRig rig;
    rig.root.SetPicking(&picking);
    auto* screen = new RecordingScreen(&rig.root, nullptr, "screen");
    screen->AddInputListener(new CHotSpot4(&rig.root));
    rig.root.SetBaseScreen(screen);
    rig.root.OnLButtonDown(0, 50, 10);
    rig.root.OnLButtonDown(0, 150, 10);
    rig.root.OnLButtonDown(0, 300, 10);
    rig.root.OnKeyDown(17, 1, 29);
    rig.root.OnLButtonDown(0, 150, 10);
    rig.root.OnKeyUp(17, 1, 29);
    rig.root.OnRButtonDown(0, 5, 5);
    rig.root.SetPicking(nullptr);
    // The click at 300 meets no unit and becomes a move; with Ctrl held, the click on unit 9
    // becomes a target order instead of a selection. Both orders name 7, the one unit UnitExists
    // confirms.
    EXPECT_EQ(picking.calls, (std::vector<std::string>{"Select 7", "Select 9", "Move 7 300", "Target 7 9", "Deselect"}));
    EXPECT_EQ(rig.host.cursorShapes.back(), 0);
}
