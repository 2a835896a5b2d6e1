/*
 * Drives the text overlay with a hand-moved clock and an owner that counts draws, so both the
 * stored entries and the redraw timing can be checked without real waiting.
 */
#include "app/screen_text_output.h"

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace {
class Owner : public ITextOverlayOwner {
public:
    ConsoleRect ScaleRect(const ConsoleRect& r) override { return {r.left * 2, r.top * 2, r.right * 2, r.bottom * 2}; }
    int32_t GetScreenWidth() override { return 1600; }
    int32_t GetScreenHeight() override { return 1200; }
    void DrawOverlay(const CScreenTextOutput&) override { ++draws; }
    int draws = 0;
};
} // namespace

TEST(ScreenTextOutput, KeepsValuesInKeyOrderAndRedrawsAtMostTwiceASecond) {
    platform::ManualClock clock(0);
    platform::SetClock(&clock);
    Owner owner;
    CScreenTextOutput overlay;
    overlay.Create(&owner);
    EXPECT_EQ(overlay.GetPlacedRect(), (ConsoleRect{20, 20, 580, 580}));
    overlay.SetText("b", "2");
    overlay.SetText("a", "1");
    // Setting a key again replaces its value and removing an unknown key changes nothing, so two
    // entries remain.
    overlay.SetText("b", "3");
    overlay.RemoveText("missing");
    ASSERT_EQ(overlay.GetEntries().size(), 2u);
    EXPECT_EQ(overlay.GetEntries().begin()->first, "a");
    EXPECT_EQ(overlay.GetEntries().at("b"), "3");

    overlay.Update();
    EXPECT_EQ(owner.draws, 0);  // closed: nothing drawn
    overlay.Show(true);
    EXPECT_EQ(owner.draws, 1);
    // The limit is strict: 500 ms after the draw at time 0 is still too early, 501 ms is enough.
    clock.Advance(500);
    overlay.Update();
    EXPECT_EQ(owner.draws, 1);
    clock.Advance(1);
    overlay.Update();
    EXPECT_EQ(owner.draws, 2);
    overlay.SetRect({0, 0, 10, 2});  // re-opened at its minimum size
    EXPECT_EQ(overlay.GetPlacedRect(), (ConsoleRect{0, 0, 100, 15}));
    // The new rectangle draws at once, though the clock has not moved since the second draw.
    EXPECT_EQ(owner.draws, 3);
    // The clock lives on this test's stack, so the global pointer to it must be cleared before it
    // goes.
    platform::SetClock(nullptr);
}
