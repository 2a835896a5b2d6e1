/*
 * Drives a console with typed characters, key presses and arriving text, and checks the lines,
 * history, selection and scroll position it ends up with. AddText feeds the output, OnChar the
 * edit line, while OnKeyDown and OnKeyUp carry the movement keys and held modifiers, so the order
 * of calls is the scenario itself. A null owner is enough except where the depth and the rectangle
 * are tested.
 */
#include "app/console_window.h"

#include <gtest/gtest.h>

namespace {

// Scaling returns the rectangle unchanged, so a test can compare the placed rectangle with plain
// console sizes.
class FakeOwner : public IConsoleOwner {
public:
    ConsoleRect ScaleRect(const ConsoleRect& r) override { return r; }
    int32_t GetScreenWidth() override { return 800; }
    int32_t GetScreenHeight() override { return 600; }
    void OnConsoleRectChanged(const ConsoleRect& placed) override { lastPlaced = placed; }
    void DrawConsole(const CConsoleWindow&) override { ++draws; }
    ConsoleRect lastPlaced;
    int draws = 0;
};

} // namespace

TEST(ConsoleWindow, OutputKeepsTheNewestLinesUpToTheDepth) {
    FakeOwner owner;
    CConsoleWindow console(&owner, nullptr);
    for (int i = 0; i < 300; ++i) console.AddText("line " + std::to_string(i) + "\n");
    // Each text ends with a line feed, so an empty last line follows the newest.
    ASSERT_EQ(console.GetLines().size(), 256u);
    EXPECT_EQ(console.GetLines()[254], "line 299");
    EXPECT_EQ(console.GetLines().back(), "");
    console.SetHistoryDepth(10);
    EXPECT_EQ(console.GetLines().size(), 10u);
}

TEST(ConsoleWindow, TextContinuesTheLastLine) {
    CConsoleWindow console(nullptr, nullptr);
    console.AddText("a");
    // "b" joins the open line "a", the spaces around "c" are trimmed, and the last line feed opens
    // an empty third line.
    console.AddText("b\n  c  \n");
    ASSERT_EQ(console.GetLines().size(), 3u);
    EXPECT_EQ(console.GetLines()[0], "ab");
    EXPECT_EQ(console.GetLines()[1], "c");
}

TEST(ConsoleWindow, CommandHistoryKeepsThirtyAndUpRecallsTheLast) {
    std::vector<std::string> ran;
    CConsoleWindow console(nullptr, [&](const std::string& l) { ran.push_back(l); });
    // One command more than the history holds: "cmd0" drops out, leaving "cmd30" in front and
    // "cmd1" at the back.
    for (int i = 0; i < 31; ++i) {
        for (char c : "cmd" + std::to_string(i)) console.OnChar(static_cast<uint8_t>(c));
        console.OnChar(13);
    }
    EXPECT_EQ(ran.size(), 31u);
    EXPECT_EQ(console.GetCommandHistory().size(), 30u);
    EXPECT_EQ(console.GetCommandHistory().front(), "cmd30");
    EXPECT_EQ(console.GetCommandHistory().back(), "cmd1");
    console.OnKeyDown(CConsoleWindow::kVkUp);
    EXPECT_EQ(console.GetEditLine(), "cmd30");
    console.OnKeyDown(CConsoleWindow::kVkDown);
    EXPECT_EQ(console.GetEditLine(), "");
}

TEST(ConsoleWindow, TypingReplacesTheSelection) {
    CConsoleWindow console(nullptr, nullptr);
    for (char c : std::string("hello")) console.OnChar(static_cast<uint8_t>(c));
    console.OnKeyDown(CConsoleWindow::kVkShift);
    // Two steps left with Shift held select "lo", which the next character replaces.
    console.OnKeyDown(CConsoleWindow::kVkLeft);
    console.OnKeyDown(CConsoleWindow::kVkLeft);
    console.OnKeyUp(CConsoleWindow::kVkShift);
    console.OnChar('X');
    EXPECT_EQ(console.GetEditLine(), "helX");
    EXPECT_EQ(console.GetCaret(), 4);
    console.OnChar(8);
    EXPECT_EQ(console.GetEditLine(), "hel");
    console.OnKeyDown(CConsoleWindow::kVkControl);
    console.OnChar('z');  // ignored while Ctrl is held
    EXPECT_EQ(console.GetEditLine(), "hel");
    // Escape clears the line even though Ctrl is still down, no release having been sent.
    console.OnChar(27);
    EXPECT_EQ(console.GetEditLine(), "");
}

TEST(ConsoleWindow, NarrowRectangleIsWidened) {
    FakeOwner owner;
    CConsoleWindow console(&owner, nullptr);
    console.SetRect({0, 0, 50, 20});
    EXPECT_EQ(console.GetWidth(), 76);
    EXPECT_EQ(console.GetHeight(), 69);
    EXPECT_EQ(owner.lastPlaced, (ConsoleRect{0, 0, 76, 69}));
    console.SetRect({0, 0, 800, 150});
    // 126 / 15 gives 8 rows, less one makes 7.
    EXPECT_EQ(console.GetVisibleLines(), (150 - 24) / 15 - 1);
}

TEST(ConsoleWindow, ScrolledViewStaysOnItsLines) {
    CConsoleWindow console(nullptr, nullptr);
    for (int i = 0; i < 50; ++i) console.AddText("x\n");
    console.OnKeyDown(CConsoleWindow::kVkPrior);
    EXPECT_EQ(console.GetScrollOffset(), 1);
    console.AddText("y\nz\n");
    EXPECT_EQ(console.GetScrollOffset(), 4);
    console.OnKeyDown(CConsoleWindow::kVkControl);
    // Offset 0 is the newest end of the output, where Ctrl+End returns.
    console.OnKeyDown(CConsoleWindow::kVkEnd);
    EXPECT_EQ(console.GetScrollOffset(), 0);
}
