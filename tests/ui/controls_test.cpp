// The scroll bar, the list box and the edit box as screens use them.
#include <gtest/gtest.h>

#include "ui/controls.h"
#include "ui/i3d_figure.h"
#include "ui_test_support.h"

using namespace ui_test;

namespace {

// Windows virtual-key codes, as OnKeyDown takes them; OnChar takes characters instead.
constexpr uint32_t kVkBack = 8, kVkEnd = 35;

// True when all figures of the widget share the given visibility. A widget without figures gives
// false for either value, so a bar that built nothing can't pass as hidden.
bool AllFigures(const CWidget& widget, bool visible) {
    for (CI3DFigure* figure : widget.GetFigures())
        if (figure->IsVisible() != visible) return false;
    return !widget.GetFigures().empty();
}

} // namespace

TEST(ScrollBar, ANegativeRangeHidesTheBarAtZero) {
    UiRig rig;
    CScrollBar bar(&rig.root, 100, 100, 300, 400, 2.0f, 50, 1.0f);
    // Moved off zero first, so that the position of 0 below must come from SetRange.
    bar.SetPosition(30);
    EXPECT_TRUE(AllFigures(bar, true));
    bar.SetRange(-5);
    EXPECT_EQ(bar.GetRange(), 0);
    EXPECT_EQ(bar.GetPosition(), 0);
    EXPECT_TRUE(AllFigures(bar, false));
}

TEST(ScrollBar, PollReportsOnceAfterANewRangeEvenWithoutAMove) {
    UiRig rig;
    CScrollBar bar(&rig.root, 100, 100, 300, 400, 2.0f, 50, 1.0f);
    int32_t position = -1;
    // Takes whatever report is pending from construction; the result is not checked. The polls
    // after it then start from a bar with nothing to report.
    bar.PollPosition(position);
    EXPECT_EQ(bar.PollPosition(position), 0);
    bar.SetRange(60);
    EXPECT_EQ(bar.PollPosition(position), 1);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(bar.PollPosition(position), 0);
}

TEST(ScrollBar, APressOnAnArrowMovesOneHoldingASecondMoves16AndANotchMovesOne) {
    UiRig rig;
    CScrollBar bar(&rig.root, 100, 100, 300, 400, 2.0f, 100, 1.0f);
    // The increase arrow is the bar's bottom 12 units (the rig is 800 x 600).
    // A click let go before any frame still moves one step.
    bar.OnLButtonDown(0, 295, 395);
    bar.OnLButtonUp(0, 295, 395);
    EXPECT_EQ(bar.GetPosition(), 1);
    bar.OnLButtonDown(0, 295, 395);
    EXPECT_EQ(bar.GetPressState(), CScrollBar::kIncrease);
    EXPECT_EQ(bar.GetPosition(), 2);
    // 20 frames of 0.05 make one second, worth 16 steps: 2 + 16 = 18.
    for (int32_t frame = 0; frame < 20; ++frame) bar.StepArrows(0.05f);
    EXPECT_EQ(bar.GetPosition(), 18);
    bar.OnLButtonUp(0, 295, 395);
    // The release ended the hold, so further time moves nothing.
    bar.StepArrows(0.05f);
    EXPECT_EQ(bar.GetPosition(), 18);
    // The decrease arrow, the bar's top 12 units, moves back one.
    bar.OnLButtonDown(0, 295, 105);
    bar.OnLButtonUp(0, 295, 105);
    EXPECT_EQ(bar.GetPosition(), 17);
    // Wheel notches over the content area: down moves on, up moves back.
    EXPECT_EQ(bar.OnMouseWheel(0, -120, 150, 200), 1);
    bar.StepArrows(0.0f);
    EXPECT_EQ(bar.GetPosition(), 18);
    bar.OnMouseWheel(0, 240, 150, 200);
    bar.StepArrows(0.0f);
    EXPECT_EQ(bar.GetPosition(), 16);
    // The wheel over the bar itself is not taken.
    EXPECT_EQ(bar.OnMouseWheel(0, 120, 295, 200), 0);
}

TEST(ScrollBar, DraggingTheThumbFollowsTheTrackAndAZeroTrackDividesNothing) {
    UiRig rig;
    CScrollBar bar(&rig.root, 100, 100, 300, 400, 2.0f, 100, 1.0f);
    // The thumb's centre runs from y 126 to 374.
    bar.OnLButtonDown(0, 295, 126);
    EXPECT_EQ(bar.GetPressState(), CScrollBar::kThumb);
    // The track is 374 - 126 = 248 units long, so y 250 is (250 - 126) / 248 = half of the range
    // of 100. A mouse beyond the track is held at its end.
    bar.OnMouseMove(0, 295, 250);
    EXPECT_EQ(bar.GetPosition(), 50);
    bar.OnMouseMove(0, 295, 900);
    EXPECT_EQ(bar.GetPosition(), 100);
    bar.OnLButtonUp(0, 0, 0);
    // A bar of 52 units has a track of no length.
    CScrollBar flat(&rig.root, 100, 100, 300, 152, 2.0f, 100, 1.0f);
    // Each end of the track lies 26 units inside the bar: 100 + 26 and 152 - 26 are both 126. With
    // a length of zero the drag must leave the position at 0 rather than divide by it.
    flat.OnLButtonDown(0, 295, 126);
    flat.OnMouseMove(0, 295, 140);
    EXPECT_EQ(flat.GetPosition(), 0);
}

TEST(ScrollBar, TheHorizontalBarRunsAlongTheBottom) {
    UiRig rig;
    CScrollBar2 bar(&rig.root, 100, 100, 400, 200, 2.0f, 100, 1.0f);
    EXPECT_EQ(bar.GetTrack(), (platform::Rect{126, 190, 374, 200}));
    bar.SetPosition(50);
    // Position 50 puts the thumb's centre at 126 + 248 / 2 = 250, and the thumb reaches 14 units
    // to either side. With the 12 units of an arrow that gives the 26 between the bar's end and
    // the track's.
    EXPECT_EQ(bar.GetThumbRect(), (platform::Rect{236, 190, 264, 200}));
    bar.OnLButtonDown(0, 250, 195);
    bar.OnMouseMove(0, 374, 195);
    EXPECT_EQ(bar.GetPosition(), 100);
}

TEST(ListBox, AClickStepsToTheNextEntryAndPastTheEndToTheFirst) {
    UiRig rig;
    CListBox box(&rig.root, 10, 10, 200, 30, "low");
    box.AddEntry("middle");
    box.AddEntry("high");
    // The constructor's "low" is entry 0, so 2 is "high", the last one. A selection set by code is
    // reported by the next poll just like a click.
    box.SetSelection(2);
    int32_t index = -1;
    EXPECT_EQ(box.PollSelection(index), 1);
    EXPECT_EQ(index, 2);
    box.OnLButtonDown(0, 20, 20);
    // The click changes the selection without marking the box as handled; the change is learned by
    // polling.
    EXPECT_FALSE(box.IsHandled());
    EXPECT_EQ(box.PollSelection(index), 1);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(box.PollSelection(index), 0);
    // 7 lies past the three entries, and the selection still reads 0.
    box.SetSelection(7);
    EXPECT_EQ(box.GetSelection(), 0);
}

TEST(EditBox, TheFirstKeyDecidesWhatHappensToThePresetText) {
    UiRig rig;
    struct Case {
        const char* name;
        bool character;
        // A character when character is true, otherwise a virtual-key code.
        uint32_t code;
        const char* text;
        int32_t caret;
    };
    const Case cases[] = {
        {"letter", true, 'x', "x", 1},
        {"end", false, kVkEnd, "gate", 4},
        {"backspace", false, kVkBack, "", 0},
    };
    for (const Case& c : cases) {
        // A new box for each case, since only the first key after SetText is under test.
        CEditBox box(&rig.root, 10, 10, 300, 30);
        box.SetText("gate");
        if (c.character) box.OnChar(c.code, 1, 0);
        else box.OnKeyDown(c.code, 1, 0);
        EXPECT_EQ(box.GetText(), c.text) << c.name;
        EXPECT_EQ(box.GetCaret(), c.caret) << c.name;
        // End counts as an edit too, although it leaves the text as it was.
        EXPECT_TRUE(box.IsEdited()) << c.name;
        EXPECT_TRUE(box.IsHandled()) << c.name;
    }
}

TEST(EditBox, ClassesLengthAndWidthLimitTheInput) {
    UiRig rig;
    CEditBox digits(&rig.root, 10, 10, 300, 30);
    // The 3 is the greatest length: "1234" below ends as "123".
    digits.SetStyle(CEditBox::kDigits, false, 1, 3, 0xFFFFFF, 255);
    digits.OnChar('a', 1, 0);
    EXPECT_FALSE(digits.IsHandled());
    EXPECT_EQ(digits.GetText(), "");
    for (char c : std::string("1234")) {
        // Cleared before each key, so every digit has to set it again. The fourth is dropped for
        // length and still counts as handled, unlike the letter above.
        digits.SetHandled(false);
        digits.OnChar(uint32_t(c), 1, 0);
        EXPECT_TRUE(digits.IsHandled());
    }
    EXPECT_EQ(digits.GetText(), "123");
    // A text as wide as the box takes nothing more.
    const int32_t width = rig.root.MeasureText("WW", 1).cx;
    // The inside is exactly as wide as "WW", and the second W is already refused: a text has to
    // stay narrower than the box.
    CEditBox narrow(&rig.root, 10, 10, 10 + width, 30);
    for (int32_t i = 0; i < 3; ++i) narrow.OnChar('W', 1, 0);
    EXPECT_EQ(narrow.GetText(), "W");
    // Ctrl held: nothing is typed.
    rig.root.OnKeyDown(17, 1, 29);
    CEditBox held(&rig.root, 10, 10, 300, 30);
    held.OnChar('q', 1, 0);
    EXPECT_EQ(held.GetText(), "");
    rig.root.OnKeyUp(17, 1, 29);
}
