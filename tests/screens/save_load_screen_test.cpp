/*
 * Exercises the save and load dialog from keys, clicks and typed characters down to the slot
 * folders on disk and the requests made of the game services. Slots are written before the screen
 * is opened, since its rows are built from those folders. Outcomes are read from the rows, from
 * the recorded service calls, or from the command the base screen receives. Message boxes open on
 * top of the dialog, so after a question the next Return answers the box and not the dialog, and a
 * root update has to run before the base screen hears of a close.
 */
#include "screens/save_load_screen.h"

#include <fstream>
#include <gtest/gtest.h>

#include "platform/window_messages.h"
#include "screens/message_box.h"
#include "screens_test_support.h"
#include "ui/controls.h"
#include "ui/i3d_figure.h"

namespace {

using screens_test::ScreenRig;

// The save time decides the slot's place in the list. Without info only the empty folder is made,
// which the screen shows as a broken save. The title stays empty in either case.
void MakeSlot(const std::filesystem::path& saves, const std::string& name, int32_t saveTime, bool withInfo = true) {
    std::filesystem::create_directories(saves / name);
    if (!withInfo) return;
    SSaveInfo info;
    info.saveTime = saveTime;
    info.zone = "z1";
    const std::vector<uint8_t> bytes = save_slots::WriteInfo(info);
    std::ofstream(saves / name / save_slots::kInfoFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The returned pointer is only borrowed: the screen is handed to the rig, and it is valid until
// the screen closes.
CSaveLoadScreen* OpenScreen(ScreenRig& rig, bool saveMode) {
    auto* screen = new CSaveLoadScreen(&rig.root, rig.services, saveMode, false);
    rig.Open(screen);
    return screen;
}

// The slots are written with times 10 to 14, so they list in that order below the new row, giving
// 5 + 1 rows. The highest number is 12, from save12, although five slots exist, and so the new one
// is save13.
TEST(SaveLoadScreen, NewSaveTakesTheNextNumberAfterTheHighestSlot) {
    ScreenRig rig("save-numbering");
    const auto saves = rig.host.folder / "saves";
    int32_t t = 10;
    for (const char* name : {"saveq", "savea", "save", "save3", "save12"}) MakeSlot(saves, name, t++);
    rig.services.zone = "z1";
    rig.services.gameTime = 49.5f;
    CSaveLoadScreen* screen = OpenScreen(rig, true);
    ASSERT_EQ(screen->GetRows().size(), 6u);
    EXPECT_EQ(screen->GetRows()[0].slot.folder, "save13");
    // The row for the new save already carries the running game's time, before anything is
    // written.
    EXPECT_EQ(screen->GetRows()[0].slot.info.gameTime, 49.5f);
    EXPECT_EQ(screen->GetSelected(), 0);
    // The reserved slots show their texts; no texts: the keys.
    EXPECT_EQ(screen->GetRows()[1].title, "save_quick");
    EXPECT_EQ(screen->GetRows()[2].title, "save_auto_enter");
}

// Load mode has no row for a new save, so there are exactly 17. A scroll range of 1 means 16 rows
// are visible, and a page down from row 0 lands on row 16, which pulls the first visible row to 1.
TEST(SaveLoadScreen, SeventeenSlotsScrollByOneAndPageDownReachesTheLast) {
    ScreenRig rig("save-scroll");
    for (int32_t i = 1; i <= 17; ++i) MakeSlot(rig.host.folder / "saves", "save" + std::to_string(i), i);
    CSaveLoadScreen* screen = OpenScreen(rig, false);
    ASSERT_EQ(screen->GetRows().size(), 17u);
    EXPECT_EQ(screen->GetScrollBar()->GetRange(), 1);
    rig.Key(platform::VK_NEXT);
    EXPECT_EQ(screen->GetSelected(), 16);
    EXPECT_EQ(screen->GetFirstVisible(), 1);
    EXPECT_EQ(screen->GetScrollBar()->GetPosition(), 1);
    EXPECT_TRUE(rig.sound.Played("buttons\\save\\select.wav"));
}

TEST(SaveLoadScreen, NotEnoughRoomShowsTheDiskFullBoxWhoseOkCloses) {
    ScreenRig rig("save-disk-full");
    // With no current folder a save needs 1000000 bytes, so this is one byte short.
    rig.services.freeSpace = 999999;  // below the reserve alone
    OpenScreen(rig, true);
    rig.Key(platform::VK_RETURN);
    auto* box = dynamic_cast<CMessageBox*>(rig.root.GetActiveScreen());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetBase(), 0x30000);
    EXPECT_EQ(box->GetTitle(), "no_disc_space");
    EXPECT_EQ(box->GetFlags(), 1);
    // The room is checked before the game is asked to save, so no call was recorded.
    EXPECT_FALSE(rig.services.Called("SaveGame save1"));
    rig.Key(platform::VK_RETURN);
    rig.root.Update();  // the box closes, the screen closes itself
    rig.root.Update();
    EXPECT_TRUE(rig.BaseGot("OnCommand " + std::to_string(CSaveLoadScreen::kSaved)));
}

TEST(SaveLoadScreen, CancelAndEscapeCloseAsCancelled) {
    ScreenRig rig("save-cancel");
    OpenScreen(rig, true);
    // This point lies on the Cancel button.
    rig.Click(600, 550);
    rig.root.Update();
    EXPECT_TRUE(rig.BaseGot("OnCommand " + std::to_string(CSaveLoadScreen::kCancelled)));
    // Without clearing the log, the second check would pass on the command left by the first
    // close.
    rig.log.clear();
    OpenScreen(rig, false);
    rig.Key(platform::VK_ESCAPE);
    rig.root.Update();
    EXPECT_TRUE(rig.BaseGot("OnCommand " + std::to_string(CSaveLoadScreen::kCancelled)));
    EXPECT_TRUE(rig.sound.Played("buttons\\messbox\\cancel.wav"));
}

TEST(SaveLoadScreen, SavingWritesTheGameWithInfoAndPictureAndCloses) {
    ScreenRig rig("save-new");
    rig.services.zone = "z1";
    rig.services.region = "isle";
    rig.services.gameTime = 3.25f;
    OpenScreen(rig, true);
    // The characters go to the active screen one at a time, as typing does, and build the title of
    // the selected new row.
    for (char c : std::string("Camp")) rig.root.GetActiveScreen()->OnChar(static_cast<uint8_t>(c), 1, 0);
    rig.Key(platform::VK_RETURN);
    // The slot is new, so Return saves directly, without the overwrite question.
    EXPECT_TRUE(rig.services.Called("SaveGame save1"));
    ASSERT_FALSE(rig.services.savedFiles.empty());
    // The info record is handed over first and the picture second; the later checks index the
    // files in that order.
    EXPECT_EQ(rig.services.savedFiles[0].name, "info.sav");
    SSaveInfo info;
    const auto& bytes = rig.services.savedFiles[0].bytes;
    ASSERT_TRUE(save_slots::ReadInfo(bytes.data(), bytes.size(), info));
    EXPECT_EQ(info.title, "Camp");
    EXPECT_EQ(info.zone, "z1");
    EXPECT_EQ(info.region, "isle");
    EXPECT_EQ(info.gameTime, 3.25f);
    EXPECT_EQ(info.saveTime, rig.services.now);
    // The frozen frame of the game behind the screen is the slot's picture.
    ASSERT_EQ(rig.services.savedFiles.size(), 2u);
    // 256 x 192 pixels at two bytes each make 98304 bytes.
    EXPECT_EQ(rig.services.savedFiles[1].bytes.size(), 98304u);
    // One frame of half a second is long enough for the dialog to close after the save.
    rig.root.SetFrameSeconds(0.5f);
    rig.root.Update();
    EXPECT_TRUE(rig.BaseGot("OnCommand " + std::to_string(CSaveLoadScreen::kSaved)));
    // Back over the game, the word that it was saved is still there to read.
    EXPECT_TRUE(rig.root.IsMessageLineShown());
}

// A save the game could not write (no room, no rights) is not passed off as
// saved: the disk-full box comes up over the screen, which stays open on
// the slot it had (the game flow leaves a failed save's slot untouched).
TEST(SaveLoadScreen, ASaveThatCouldNotBeWrittenShowsTheBoxAndKeepsTheSlot) {
    ScreenRig rig("save-failed");
    const auto saves = rig.host.folder / "saves";
    MakeSlot(saves, "save4", 5);
    // Makes the service report failure while still recording the call, so a refused save can be
    // told from one that was not attempted.
    rig.services.saveResult = false;
    CSaveLoadScreen* screen = OpenScreen(rig, true);
    // Row 0 is the new save, so Down moves to save4.
    rig.Key(platform::VK_DOWN);
    rig.Key(platform::VK_RETURN);  // overwrite?
    rig.Key(platform::VK_RETURN);  // yes
    rig.root.Update();
    EXPECT_TRUE(rig.services.Called("SaveGame save4"));
    EXPECT_FALSE(rig.BaseGot("OnCommand " + std::to_string(CSaveLoadScreen::kSaved)));
    auto* box = dynamic_cast<CMessageBox*>(rig.root.GetActiveScreen());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetBase(), CSaveLoadScreen::kDiskFullBase);
    EXPECT_EQ(box->GetTitle(), "no_disc_space");
    // The list still shows the slot's old save.
    EXPECT_EQ(screen->GetRows()[1].slot.info.saveTime, 5);
}

TEST(SaveLoadScreen, OverwritingAsksFirstAndKeepsTheSlotTitle) {
    ScreenRig rig("save-overwrite");
    MakeSlot(rig.host.folder / "saves", "save4", 5);
    CSaveLoadScreen* screen = OpenScreen(rig, true);
    rig.Key(platform::VK_DOWN);
    ASSERT_EQ(screen->GetSelected(), 1);
    // Read from the row and not from the file, because MakeSlot stores an empty title; the text
    // shown in the row is what the overwrite has to write.
    const std::string title = screen->GetRows()[1].title;
    rig.Key(platform::VK_RETURN);
    auto* box = dynamic_cast<CMessageBox*>(rig.root.GetActiveScreen());
    ASSERT_NE(box, nullptr);
    // The base tells the questions apart: 0x20000 asks about overwriting, 0x30000 reports a full
    // disk.
    EXPECT_EQ(box->GetBase(), 0x20000);
    rig.Key(platform::VK_RETURN);
    rig.root.Update();
    EXPECT_TRUE(rig.services.Called("SaveGame save4"));
    SSaveInfo info;
    // With at(), a save that wrote no files throws here instead of reading past the end of the
    // vector.
    const auto& bytes = rig.services.savedFiles.at(0).bytes;
    ASSERT_TRUE(save_slots::ReadInfo(bytes.data(), bytes.size(), info));
    EXPECT_EQ(info.title, title);
    EXPECT_TRUE(rig.BaseGot("OnCommand " + std::to_string(CSaveLoadScreen::kSaved)));
}

// Forty characters stay under the limit of 59, so only the measured width can have stopped the
// title. The two width checks together show it stopped at the last character that fits.
TEST(SaveLoadScreen, TitleCharactersStopAtTheWidthOfTheField) {
    ScreenRig rig("save-title-width");
    CSaveLoadScreen* screen = OpenScreen(rig, true);
    for (int i = 0; i < 40; ++i) rig.root.GetActiveScreen()->OnChar('W', 1, 0);
    const std::string& title = screen->GetTitleBuffer();
    ASSERT_FALSE(title.empty());
    EXPECT_LT(rig.root.MeasureText(title, 1).cx, CSaveLoadScreen::kTitleWidth);
    EXPECT_GE(rig.root.MeasureText(title + "W", 1).cx, CSaveLoadScreen::kTitleWidth);
    EXPECT_TRUE(screen->IsEditing());
}

TEST(SaveLoadScreen, TitleStopsAtFiftyNineCharactersAndAtTheFieldWidth) {
    std::string title;
    int32_t caret = 0;
    // A width of 0 takes the field width out of play, leaving the length limit to refuse the last
    // 11 of the 70 characters.
    const auto narrow = [](const std::string&) { return 0; };
    for (int i = 0; i < 70; ++i) CSaveLoadScreen::InsertTitleCharacter(title, caret, 'a', narrow);
    EXPECT_EQ(title.size(), 59u);
    EXPECT_EQ(caret, 59);
    // Inserted at the caret; refused when the width would reach 178.
    title = "ac";
    caret = 1;
    // At 59 units a character, "abc" measures 177 and is accepted, while a fourth would make 236.
    const auto wide = [](const std::string& t) { return static_cast<int32_t>(t.size()) * 59; };
    EXPECT_TRUE(CSaveLoadScreen::InsertTitleCharacter(title, caret, 'b', wide));
    EXPECT_EQ(title, "abc");
    EXPECT_FALSE(CSaveLoadScreen::InsertTitleCharacter(title, caret, 'd', wide));
    EXPECT_EQ(title, "abc");
    // The accepted character moved the caret from 1 to 2; the refused one left it there.
    EXPECT_EQ(caret, 2);
}

TEST(SaveLoadScreen, AFolderWithoutInfoIsAnErrorSaveThatDoesNotLoad) {
    ScreenRig rig("save-broken");
    MakeSlot(rig.host.folder / "saves", "save2", 0, false);
    CSaveLoadScreen* screen = OpenScreen(rig, false);
    ASSERT_EQ(screen->GetRows().size(), 1u);
    EXPECT_EQ(screen->GetRows()[0].title, "Error Save");
    EXPECT_TRUE(screen->GetRows()[0].slot.broken);
    rig.Key(platform::VK_RETURN);
    // Return on a broken slot makes no service call at all, and the screen stays open.
    EXPECT_TRUE(rig.services.calls.empty());
    EXPECT_EQ(rig.root.GetActiveScreen(), screen);
}

TEST(SaveLoadScreen, LoadingHandsTheSlotToTheGameFlow) {
    ScreenRig rig("save-load");
    MakeSlot(rig.host.folder / "saves", "save2", 3);
    // The picture must have exactly the expected size; ReadShot returns nothing for a file even
    // one byte short.
    std::ofstream(rig.host.folder / "saves" / "save2" / "shot.sav", std::ios::binary) << std::string(98304, '\x1f');
    CSaveLoadScreen* screen = OpenScreen(rig, false);
    ASSERT_NE(screen->GetPicture(), nullptr);
    EXPECT_TRUE(screen->GetPicture()->IsVisible());
    rig.Key(platform::VK_RETURN);
    // Comparing the whole list also fixes the order, sounds stopped before the load is requested,
    // and shows nothing else was called.
    EXPECT_EQ(rig.services.calls, (std::vector<std::string>{"StopAllSounds", "RequestLoadGame save2"}));
}

TEST(SaveLoadScreen, DeleteAsksThenRemovesTheFolderAndKeepsTheSelectionInRange) {
    ScreenRig rig("save-delete");
    const auto saves = rig.host.folder / "saves";
    MakeSlot(saves, "save1", 1);
    MakeSlot(saves, "save2", 2);
    CSaveLoadScreen* screen = OpenScreen(rig, false);
    // Oldest first puts save2 in row 1. Once it is deleted that index is past the end, so the
    // selection has to fall back to 0.
    rig.Key(platform::VK_DOWN);
    rig.Click(400, 550);  // Delete
    ASSERT_NE(dynamic_cast<CMessageBox*>(rig.root.GetActiveScreen()), nullptr);
    rig.Key(platform::VK_RETURN);
    rig.root.Update();
    EXPECT_FALSE(std::filesystem::exists(saves / "save2"));
    ASSERT_EQ(screen->GetRows().size(), 1u);
    EXPECT_EQ(screen->GetSelected(), 0);
    // The last slot gone, nothing is selected and Load does nothing.
    rig.Click(400, 550);
    // This Return answers the delete question; the one after the update goes to the list, which is
    // now empty.
    rig.Key(platform::VK_RETURN);
    rig.root.Update();
    EXPECT_EQ(screen->GetSelected(), -1);
    rig.Key(platform::VK_RETURN);
    EXPECT_FALSE(rig.services.Called("RequestLoadGame save1"));
}

} // namespace
