/*
 * Tests the message box: where its buttons lie, which command it sends to the screen beneath, and
 * its text field. A box is built with a base code and a set of flags; OK answers base + 1 and
 * Cancel base + 2, and the answer arrives at the next Update. The rig logs commands in decimal, so
 * the expected codes go through std::to_string. The quit box differs, because its OK plays a movie
 * and asks to quit without closing.
 */
#include "screens/message_box.h"

#include <gtest/gtest.h>

#include "platform/window_messages.h"
#include "screens/screen_maker.h"
#include "screens_test_support.h"
#include "ui/controls.h"
#include "ui/widget.h"

namespace {

using screens_test::ScreenRig;

// One set of button flags with the left edges expected from it. Bit 1 shows OK and bit 2 shows
// Cancel; with neither, Cancel is shown all the same.
struct ButtonCase {
    int32_t flags;
    int32_t okLeft;      // -1: region 0 is empty
    int32_t cancelLeft;  // -1: no region 1
};

class MessageBoxButtons : public testing::TestWithParam<ButtonCase> {};

// Two buttons stand at 263 and 463. A lone one stands at 363, which centres its 74 pixels on an
// 800 pixel screen: (800 - 74) / 2 = 363.
TEST_P(MessageBoxButtons, PlacesButtonsUnderTheCentredBox) {
    const ButtonCase c = GetParam();
    ScreenRig rig;
    auto* box = new CMessageBox(&rig.root, rig.services, "title", "message", 0x30000, c.flags, 1);
    rig.Open(box);

    // One line each: the title in font 2, the message in font 2.
    const int32_t h1 = rig.root.MeasureText("title", 2).cy;
    const int32_t h2 = rig.root.MeasureText("message", 2).cy;
    EXPECT_EQ(box->GetHeight(), h1 + h2 + 60);
    // The box is centred in the upper 550 rows. With two lines of 20 the height would be 100, the
    // top 225 and the buttons at 351 to 399.
    EXPECT_EQ(box->GetTop(), (550 - box->GetHeight()) / 2);
    const int32_t y = box->GetTop() + box->GetHeight();

    const auto& regions = box->GetHitRegions();
    // Region 0 belongs to OK even when that button is not shown; it is then disabled, so Cancel
    // keeps index 1.
    ASSERT_EQ(regions.size(), c.cancelLeft < 0 ? 1u : 2u);
    auto expectButton = [&](const CHitRegion& region, int32_t left) {
        EXPECT_EQ(region.GetRect().left, left);
        EXPECT_EQ(region.GetRect().right, left + 74);
        EXPECT_EQ(region.GetRect().top, y + 26);
        EXPECT_EQ(region.GetRect().bottom, y + 74);
    };
    if (c.okLeft >= 0)
        expectButton(*regions[0], c.okLeft);
    else
        EXPECT_FALSE(regions[0]->IsEnabled());
    if (c.cancelLeft >= 0) expectButton(*regions[1], c.cancelLeft);
}

INSTANTIATE_TEST_SUITE_P(Flags, MessageBoxButtons,
                         testing::Values(ButtonCase{3, 263, 463}, ButtonCase{1, 363, -1}, ButtonCase{2, -1, 363},
                                         ButtonCase{0, -1, 363}));

TEST(MessageBox, ClicksAnswerTheBaseWithOkOrCancel) {
    ScreenRig rig;
    rig.Open(new CMessageBox(&rig.root, rig.services, "overwrite", "overwrite_msg", 0x20000, 3, 1));
    auto* box = static_cast<CMessageBox*>(rig.root.GetActiveScreen());
    // The buttons span 26 to 74 below the box, so 30 is inside. At that height x = 300 hits OK
    // (263 to 337) and x = 500 hits Cancel (463 to 537). The second box has the same texts, so y
    // holds for it too.
    const int32_t y = box->GetTop() + box->GetHeight() + 30;
    rig.Click(300, y);
    rig.root.Update();
    EXPECT_TRUE(rig.BaseGot("OnCommand " + std::to_string(0x20001)));
    EXPECT_TRUE(rig.sound.Played("buttons\\messbox\\ok.wav"));

    rig.Open(new CMessageBox(&rig.root, rig.services, "overwrite", "overwrite_msg", 0x20000, 3, 1));
    rig.Click(500, y);
    rig.root.Update();
    EXPECT_TRUE(rig.BaseGot("OnCommand " + std::to_string(0x20002)));
    EXPECT_TRUE(rig.sound.Played("buttons\\messbox\\cancel.wav"));
    EXPECT_EQ(rig.root.GetScreenCount(), 1);
}

TEST(MessageBox, EnterAndEscapeAnswerWhateverButtonsShow) {
    ScreenRig rig;
    // Flags 2 show Cancel alone, yet Enter still answers OK; below, flags 1 show OK alone and
    // Escape still answers Cancel.
    rig.Open(new CMessageBox(&rig.root, rig.services, "t", "m", 0x10000, 2, 1));
    rig.Key(platform::VK_RETURN);
    rig.root.Update();
    EXPECT_TRUE(rig.BaseGot("OnCommand " + std::to_string(0x10001)));

    rig.Open(new CMessageBox(&rig.root, rig.services, "t", "m", 0x10000, 1, 1));
    rig.Key(platform::VK_ESCAPE);
    rig.root.Update();
    EXPECT_TRUE(rig.BaseGot("OnCommand " + std::to_string(0x10002)));

    // A click beside the buttons and another key answer nothing.
    rig.Open(new CMessageBox(&rig.root, rig.services, "t", "m", 0x10000, 3, 1));
    rig.Click(10, 10);
    rig.Key('A');
    rig.root.Update();
    EXPECT_EQ(rig.root.GetScreenCount(), 2);
}

TEST(MessageBox, QuitBoxPlaysTheExitMovieAndEndsWithoutClosing) {
    ScreenRig rig;
    rig.Open(new CMessageBox(&rig.root, rig.services, "quit", "quit_msg", CMessageBox::kQuitBase, 3, 1));
    rig.Key(platform::VK_RETURN);
    rig.root.Update();
    EXPECT_EQ(rig.services.calls,
              (std::vector<std::string>{"PlayMovieModal Movies\\Exit.bik 011", "RequestQuit 0"}));
    // The base and the box: the box is still open, so it can be cancelled next.
    EXPECT_EQ(rig.root.GetScreenCount(), 2);

    auto* box = static_cast<CMessageBox*>(rig.root.GetActiveScreen());
    rig.Click(500, box->GetTop() + box->GetHeight() + 30);
    rig.root.Update();
    // The quit base has its top bit set, so as a signed number the answer is negative: 0xFFFF0002
    // is logged as -65534.
    EXPECT_TRUE(rig.BaseGot("OnCommand " + std::to_string(static_cast<int32_t>(0xFFFF0002u))));
}

TEST(MessageBox, TextFieldCopiesTheTypedTextOnOkOnly) {
    ScreenRig rig;
    // The box takes its starting text from this buffer and writes the result back into it on OK,
    // so the buffer must outlive the box. The extra byte is for the terminating zero.
    char buffer[CMessageBox::kFieldLength + 1] = "host";
    // Flags 7 are both buttons plus 4, which adds the text field.
    auto* box = new CMessageBox(&rig.root, rig.services, "address", buffer, 0x30000, 7, 1);
    rig.Open(box);
    ASSERT_NE(box->GetTextField(), nullptr);
    EXPECT_EQ(box->GetTextField()->GetText(), "host");
    box->GetTextField()->SetText("elsewhere");
    rig.Key(platform::VK_ESCAPE);
    rig.root.Update();
    EXPECT_STREQ(buffer, "host");

    box = new CMessageBox(&rig.root, rig.services, "address", buffer, 0x30000, 7, 1);
    rig.Open(box);
    box->GetTextField()->SetText("elsewhere");
    rig.Click(300, box->GetTop() + box->GetHeight() + 30);
    rig.root.Update();
    EXPECT_STREQ(buffer, "elsewhere");
    EXPECT_TRUE(rig.BaseGot("OnCommand " + std::to_string(0x30001)));
}

TEST(MessageBox, RootMakesItsBoxesThroughTheScreenMaker) {
    ScreenRig rig;
    CScreenMaker maker(rig.services);
    CScreen* screen = maker.MakeMessageBox(rig.root, "disconnect", "disconnect_msg", 0x990000, 1, 0);
    auto* box = dynamic_cast<CMessageBox*>(screen);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetBase(), 0x990000);
    EXPECT_EQ(box->GetTitle(), "disconnect");  // no texts: the key itself
    // The maker only builds the box; it was never opened on the root, so the test has to delete
    // it.
    delete screen;
}

} // namespace
