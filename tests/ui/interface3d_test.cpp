/*
 * Checks the interface root: its fonts and layout scaling, the stack of screens, the frozen
 * pictures behind dialogs, and the state it saves. Screens are created with new and handed to the
 * root, which disposes of them. CloseScreen only leaves a code behind; the next Update closes the
 * screen and passes the code to the one below, so the stack tests call Update before they look at
 * the result. Recording screens write their calls into a shared log, whose order is compared, and
 * the rig's host notes what the root asks of the game.
 */
#include "ui/interface3d.h"

#include <gtest/gtest.h>

#include "core/memory_stream.h"
#include "platform/file.h"
#include "support/fatal_trap.h"
#include "ui/i3d_surface.h"
#include "ui/plain_screen.h"
#include "ui_test_support.h"

using namespace ui_test;
using platform::Rect;

TEST(InterfaceFonts, SizesFollowTheScreenWidthAndTruncate) {
    struct Case {
        int32_t width;
        int32_t tenths[3];
    };
    const Case cases[] = {{640, {83, 89, 115}}, {800, {103, 111, 143}}, {1024, {133, 143, 184}}};
    // Sizes are in tenths of a point, so 103 stands for 10.3 points.
    for (const Case& c : cases) {
        int32_t out[3];
        InterfaceFontTenths(c.width, 1.0f, out);
        EXPECT_EQ(out[0], c.tenths[0]) << c.width;
        EXPECT_EQ(out[1], c.tenths[1]) << c.width;
        EXPECT_EQ(out[2], c.tenths[2]) << c.width;
    }
}

TEST(InterfaceFonts, TheRootMakesItsThreeFontsAtThoseSizes) {
    UiRig rig(800, 600);
    const int32_t expected[3] = {103, 111, 143};
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(rig.root.GetFontTenths(i), expected[i]);
        ASSERT_NE(rig.root.GetFont(i), nullptr);
        EXPECT_EQ(rig.root.GetFont(i)->GetDesc().height, platform::PointSizeToHeight(expected[i]));
    }
    // "FPS:" in font 1 is measured in layout units against the pinned face.
    const platform::TextSize size = rig.root.MeasureText("FPS:", 1);
    // Bounds are used here instead of an exact width, which would tie the test to the metrics of
    // the face.
    EXPECT_GT(size.cx, 20);
    EXPECT_LT(size.cx, 60);
}

TEST(InterfaceLayout, ScalingTruncatesBothWays) {
    UiRig rig(1024, 768, "scale");
    // The factor is 1024 / 800 = 1.28: 799 becomes 1022.72 and 599 becomes 766.72, both cut down.
    EXPECT_EQ(rig.root.ScaleRect(Rect{1, 1, 799, 599}), (Rect{1, 1, 1022, 766}));
    EXPECT_EQ(rig.root.UnscaleRect(Rect{1, 1, 1023, 767}), (Rect{0, 0, 799, 599}));
    int32_t x = 3, y = 7;
    rig.root.ScalePoint(x, y);
    EXPECT_EQ(x, 3);  // 3.84
    EXPECT_EQ(y, 8);  // 8.96
    // The point is changed in place and each way truncates, so the round trip turns (3, 7) into
    // (2, 6). Coordinates must not be converted back and forth repeatedly.
    rig.root.UnscalePoint(x, y);
    EXPECT_EQ(x, 2);  // 2.34
    EXPECT_EQ(y, 6);  // 6.25
}

TEST(InterfaceKeyboard, LayoutChoiceByLanguageThenUsEnglishThenCurrent) {
    // The language is matched against the low word of the layout: 0x419 finds 0x04190419 although
    // another layout is current.
    EXPECT_EQ(ChooseKeyboardLayout({0x04070407u, 0x04190419u}, 0x04070407u, 0x419), 0x04190419u);
    // No layout has the language 0x40C. The fallback takes 0x04090409 and passes over 0x00000409,
    // which comes earlier and has the same low word.
    EXPECT_EQ(ChooseKeyboardLayout({0x04070407u, 0x00000409u, 0x04090409u}, 0x04070407u, 0x40C), 0x04090409u);
    EXPECT_EQ(ChooseKeyboardLayout({0x04070407u, 0x04190419u}, 0x04190419u, 0x40C), 0x04190419u);
}

namespace {

// A stack of `count` recording screens over the rig's root, named s0, s1, ...
std::vector<RecordingScreen*> Stack(UiRig& rig, std::vector<std::string>& log, int count) {
    // The pointers are borrowed from the root and are good only until it closes the screen.
    std::vector<RecordingScreen*> screens;
    for (int i = 0; i < count; ++i) {
        auto* screen = new RecordingScreen(&rig.root, &log, "s" + std::to_string(i));
        screens.push_back(screen);
        // The first screen has to be the base; the others go on top without a snapshot or a
        // thumbnail.
        if (i == 0) rig.root.SetBaseScreen(screen);
        else rig.root.ActivateScreen(screen, false, false);
    }
    return screens;
}

} // namespace

TEST(InterfaceStack, ClosingTheTopHandsItsCodeDownAndAClosingSecondGoesInTheSameUpdate) {
    std::vector<std::string> log;
    UiRig rig;
    std::vector<RecordingScreen*> s = Stack(rig, log, 3);
    log.clear();
    // Closing from within OnCommand happens while the root is already working through a close, so
    // the new code 9 must be picked up by the same Update.
    s[1]->onCommand = [&](int32_t code) {
        if (code == 7) rig.root.CloseScreen(9);
    };
    EXPECT_EQ(rig.root.CloseScreen(7), 7);
    EXPECT_EQ(rig.root.GetScreenCount(), 3);  // closing waits for the update
    rig.root.Update();
    EXPECT_EQ(rig.root.GetScreenCount(), 1);
    // Each closed screen gets OnCancel and then Close, after which the one below is shown and
    // receives the code. Only the screen left at the end is updated.
    const std::vector<std::string> expected = {"s2.OnCancel", "s2.Close",      "s1.Show 1", "s1.OnCommand 7",
                                               "s1.OnCancel", "s1.Close",      "s0.Show 1", "s0.OnCommand 9",
                                               "s0.Update"};
    EXPECT_EQ(log, expected);
}

TEST(InterfaceStack, TheDisconnectOkEmptiesTheStackAndAsksForTheMainMenu) {
    std::vector<std::string> log;
    UiRig rig;
    Stack(rig, log, 2);
    rig.root.CloseScreen(CInterface3D::kDisconnectOk);
    rig.root.Update();
    // One code removes both screens, unlike an ordinary close, which removes the top one.
    EXPECT_EQ(rig.root.GetScreenCount(), 0);
    EXPECT_TRUE(rig.host.Called("CloseSessions"));
    EXPECT_TRUE(rig.host.Called("RequestMainMenu"));
    EXPECT_FALSE(IsInterfaceReady());
}

TEST(InterfaceStack, MainScreenKindsWithoutAScreenChangeNothing) {
    std::vector<std::string> log;
    UiRig rig;
    Stack(rig, log, 2);
    for (int32_t kind : {0, 6, 10, -1}) {
        rig.root.SetMainScreen(kind);
        EXPECT_EQ(rig.root.GetScreenCount(), 2) << kind;
    }
    rig.root.SetMainScreen(2);
    // The stack is replaced at once here, with no Update in between.
    ASSERT_EQ(rig.root.GetScreenCount(), 1);
    auto* plain = dynamic_cast<CPlainScreen*>(rig.root.GetActiveScreen());
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetKind(), 2);
    EXPECT_TRUE(Has(log, "s1.Close"));
    EXPECT_TRUE(Has(log, "s0.Close"));
}

TEST(InterfaceStack, ANullScreenIsFatal) {
    UiRig rig;
    EXPECT_EQ(testing_support::FatalTextOf([&] { rig.root.ActivateScreen(nullptr, false, false); }),
              "Cannot activate NULL interface screen\n");
}

TEST(InterfaceStack, TheFirstDialogPausesASinglePlayerServerAndClosingRestoresIt) {
    std::vector<std::string> log;
    UiRig rig;
    Stack(rig, log, 1);
    // Forgets what the host recorded while the base screen was set up.
    rig.host.calls.clear();
    rig.root.ActivateScreen(new RecordingScreen(&rig.root, &log, "dialog"), false, false);
    EXPECT_TRUE(rig.host.paused);
    // A second dialog over the first remembers nothing new.
    rig.root.ActivateScreen(new RecordingScreen(&rig.root, &log, "inner"), false, false);
    rig.root.CloseScreen(1);
    rig.root.Update();
    // The pause belongs to the first dialog, so closing the inner one must not lift it.
    EXPECT_TRUE(rig.host.paused);  // closed down to two screens only
    rig.root.CloseScreen(1);
    rig.root.Update();
    EXPECT_FALSE(rig.host.paused);
    EXPECT_FALSE(rig.root.HasRememberedPause());

    // A server paused before stays paused; a multiplayer server is never paused.
    rig.host.paused = true;
    // Only the base screen is left by now, so this counts as a first dialog again. It remembers a
    // server that was already paused, and closing puts that state back.
    rig.root.ActivateScreen(new RecordingScreen(&rig.root, &log, "again"), false, false);
    rig.root.CloseScreen(1);
    rig.root.Update();
    EXPECT_TRUE(rig.host.paused);
    rig.host.paused = false;
    rig.host.multiplayer = true;
    rig.root.ActivateScreen(new RecordingScreen(&rig.root, &log, "mp"), false, false);
    EXPECT_FALSE(rig.host.paused);
}

TEST(InterfaceSnapshot, TheFirstDialogFreezesAGreyPictureAndAThumbnail) {
    std::vector<std::string> log;
    UiRig rig(800, 600, "snapshot");
    Stack(rig, log, 1);
    // A white back buffer to freeze.
    rig.renderer.BeginScene();
    rig.renderer.EndScene();
    // Taken before the dialog opens, since the expected values for both pictures are derived from
    // it.
    const uint32_t behind = rig.Pixel(400, 300);
    rig.root.ActivateScreen(new RecordingScreen(&rig.root, &log, "dialog"), true, true);
    EXPECT_EQ(rig.root.GetSnapshotState(), CInterface3D::kSnapshotShown);
    ASSERT_NE(rig.root.GetSnapshot(), nullptr);
    EXPECT_EQ(rig.root.GetSnapshot()->GetWidth(), 800);
    // The thumbnail keeps the picture's colour in 5:6:5; the frozen picture
    // behind the dialog turns grey.
    ASSERT_EQ(rig.root.GetThumbnail().size(), size_t{256 * 192});
    // The index is x + y * 256, so this is the centre (128, 96). It corresponds to (400, 300) on
    // the 800 x 600 screen.
    EXPECT_EQ(rig.root.GetThumbnail()[128 + 96 * 256], ThumbnailPixel(behind));
    // Grey is computed from the 5:6:5 value and not from the 24-bit colour, because the surface
    // has already lost the lower bits.
    const uint16_t behind565 = ThumbnailPixel(behind);
    EXPECT_EQ(rig.root.GetSnapshot()->GetPixel(400, 300),
              platform::UnpackColor(platform::formats::kRGB565, GreyPixel565(behind565)) & 0xFFFFFFu);

    // Over two screens a thumbnail snapshot takes nothing.
    rig.root.ActivateScreen(new RecordingScreen(&rig.root, &log, "second"), true, true);
    // The state and the first picture stay as they were, so nothing moves into the previous slot.
    EXPECT_EQ(rig.root.GetSnapshotState(), CInterface3D::kSnapshotShown);
    EXPECT_EQ(rig.root.GetPreviousSnapshot(), nullptr);

    // Closing back to the main screen drops the pictures.
    rig.root.CloseScreen(1);
    // Each close needs its own Update, as the stack goes from three screens to two and then to
    // one.
    rig.root.Update();
    rig.root.CloseScreen(1);
    rig.root.Update();
    EXPECT_EQ(rig.root.GetSnapshotState(), CInterface3D::kNoSnapshot);
    EXPECT_EQ(rig.root.GetSnapshot(), nullptr);
    EXPECT_TRUE(rig.root.GetThumbnail().empty());
}

TEST(InterfaceSnapshot, AFurtherSnapshotKeepsThePreviousOneHiddenAndClosingRestoresIt) {
    std::vector<std::string> log;
    UiRig rig(400, 300, "further");
    rig.host.lowVideo = true;
    Stack(rig, log, 2);
    // With two screens already open and no thumbnail wanted, the picture counts as a further one.
    rig.root.ActivateScreen(new RecordingScreen(&rig.root, &log, "a"), true, false);
    ASSERT_EQ(rig.root.GetSnapshotState(), CInterface3D::kFurtherShown);
    // Low video memory: a half-size surface stretched to the whole screen.
    EXPECT_EQ(rig.root.GetSnapshot()->GetWidth(), 200);
    EXPECT_EQ(rig.root.GetSnapshot()->GetTargetRect(), (Rect{0, 0, 400, 300}));
    CI3DSurface* first = rig.root.GetSnapshot();
    rig.root.ActivateScreen(new RecordingScreen(&rig.root, &log, "b"), true, false);
    EXPECT_EQ(rig.root.GetPreviousSnapshot(), first);
    EXPECT_FALSE(first->IsPresent());  // hidden, its pixels in memory
    rig.root.CloseScreen(1);
    rig.root.Update();
    // The same pointer comes back, which shows that the old picture is restored and not taken
    // anew.
    EXPECT_EQ(rig.root.GetSnapshot(), first);
    EXPECT_TRUE(first->IsPresent());
    EXPECT_EQ(rig.root.GetSnapshotState(), CInterface3D::kSnapshotShown);
}

TEST(InterfaceState, TheMissionSaveFieldsRoundTripAndOldVersionsReadFewer) {
    CInterface3D root;
    root.PanelFlag(0) = 1;
    root.PanelFlag(2) = 1;
    root.PanelValue(0) = 5;
    root.PanelValue(1) = -2;
    root.PanelValue(2) = 77;
    root.ScriptTutorialPage() = "intro";
    root.ScriptTutorialStep() = 3;
    root.LastQuest() = "q.zone.find";
    CMemoryStream stream;
    root.WriteState(stream);
    EXPECT_EQ(stream.GetSize(), 3 + 12 + 4 + 6 + 4 + 12);

    CInterface3D back;
    stream.Seek(0);
    // The stream's version decides how many fields ReadState expects; the bytes themselves are
    // unchanged.
    stream.SetVersion(95);
    back.ReadState(stream);
    EXPECT_EQ(back.PanelFlag(2), 1);
    EXPECT_EQ(back.PanelValue(2), 77);
    EXPECT_EQ(back.ScriptTutorialPage(), "intro");
    EXPECT_EQ(back.ScriptTutorialStep(), 3);
    EXPECT_EQ(back.LastQuest(), "q.zone.find");
    // Ending exactly at the size shows that reading consumes all that was written.
    EXPECT_EQ(stream.GetPosition(), stream.GetSize());

    // Before version 71 only the flags and the first two values are there.
    CInterface3D old;
    // The same bytes serve for the old version because its fields are the beginning of the newer
    // layout.
    stream.Seek(0);
    stream.SetVersion(70);
    old.ReadState(stream);
    EXPECT_EQ(old.PanelValue(1), -2);
    EXPECT_EQ(old.PanelValue(2), 0);
    // Three flags of one byte and two values of four bytes: 3 + 8 = 11.
    EXPECT_EQ(stream.GetPosition(), 11);
    old.ResetPanelStates();
    EXPECT_EQ(old.PanelFlag(0), 0);
    EXPECT_EQ(old.PanelValue(0), 0);
}

TEST(InterfaceTutorialFile, IsReadAtCreationAndWrittenBackInMapOrder) {
    const std::filesystem::path folder = ScratchFolder("tutorial");
    std::filesystem::create_directories(folder / "config");
    ASSERT_TRUE(platform::WriteWholeFile(folder / "config" / "tutorial.ini",
                                         std::string("zeta 4\nalpha x\nlonely\nbeta 2\r\n")));
    {
        UiRig rig(800, 600, "tutorial-rig");
        // The file is read in Create, so the root is taken down and created again once the host
        // points at the scratch folder.
        rig.root.Destroy();
        rig.host.folder = folder;
        rig.root.Create(&rig.renderer, kResources);
        // "lonely" has no value and is dropped. The size is checked first because looking up a
        // missing key with [] would add it.
        EXPECT_EQ(rig.root.TutorialMap().size(), 3u);
        EXPECT_EQ(rig.root.TutorialMap()["zeta"], 4);
        EXPECT_EQ(rig.root.TutorialMap()["alpha"], 0);  // not a number
        EXPECT_EQ(rig.root.TutorialMap()["beta"], 2);
        rig.root.TutorialMap()["gamma"] = 1;
    }
    std::string text;
    // The file is written when the rig goes away, so it can be read only after the inner scope has
    // ended.
    ASSERT_TRUE(platform::ReadWholeFile(folder / "config" / "tutorial.ini", text));
    // Entries come out sorted by key with plain line ends, and the unreadable value of alpha is
    // now a written 0.
    EXPECT_EQ(text, "alpha 0\nbeta 2\ngamma 1\nzeta 4\n");
}
