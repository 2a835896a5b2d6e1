/*
 * Pins down the stored form of a save slot and the helpers around it: the info record, the
 * picture, folder numbers, the slot list, the game clock and the room a save needs. The record
 * tests compare with literal bytes, so a change of field order or width is noticed even if writer
 * and reader still agree with each other. The folder tests build real directories in a scratch
 * folder and fill them through WriteInfo, so they depend on the record format checked first.
 */
#include "screens/save_slots.h"

#include <fstream>
#include <gtest/gtest.h>

#include "ui/ui_test_support.h"

namespace {

using namespace save_slots;


TEST(SaveInfo, WritesSignatureVersionAndFieldsInOrderAndReadsThemBack) {
    SSaveInfo info;
    info.gameTime = 49.5f;
    info.region = "isle";
    info.zone = "z1";
    info.saveTime = 0x01020304;
    info.title = "Camp";
    const std::vector<uint8_t> bytes = WriteInfo(info);
    // Numbers are little-endian and strings end in a zero byte. After the signature comes version
    // 3, then 49.5f, which is 0x42460000 and so reads 0, 0, 0x46, 0x42, then region, zone, the
    // save time as 4, 3, 2, 1, and the title.
    const std::vector<uint8_t> expected = {0x11, 1, 0, 0, 3, 0, 0, 0, 0, 0, 0x46, 0x42, 'i', 's', 'l', 'e', 0,
                                           'z',  '1', 0, 4, 3, 2, 1, 'C', 'a', 'm', 'p', 0};
    EXPECT_EQ(bytes, expected);
    SSaveInfo back;
    ASSERT_TRUE(ReadInfo(bytes.data(), bytes.size(), back));
    EXPECT_EQ(back.gameTime, 49.5f);
    EXPECT_EQ(back.region, "isle");
    EXPECT_EQ(back.zone, "z1");
    EXPECT_EQ(back.saveTime, 0x01020304);
    EXPECT_EQ(back.title, "Camp");
}

TEST(SaveInfo, OlderVersionsStopAfterTheZoneOrTheSaveTime) {
    // Version 1: time, region, zone.
    const std::vector<uint8_t> v1 = {0x11, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0x80, 0x3F, 'r', 0, 'z', 0};
    SSaveInfo info;
    ASSERT_TRUE(ReadInfo(v1.data(), v1.size(), info));
    EXPECT_EQ(info.gameTime, 1.0f);
    EXPECT_EQ(info.zone, "z");
    // Version 1 has no such field, so the reader has to leave 0 here and not expect more bytes.
    EXPECT_EQ(info.saveTime, 0);
    // Version 2 adds the save time only.
    const std::vector<uint8_t> v2 = {0x11, 1, 0, 0, 2, 0, 0, 0, 0, 0, 0x80, 0x3F, 'r', 0, 'z', 0, 9, 0, 0, 0};
    // The same info object is read into again, so the values of the first record have to be
    // replaced.
    ASSERT_TRUE(ReadInfo(v2.data(), v2.size(), info));
    EXPECT_EQ(info.saveTime, 9);
    EXPECT_TRUE(info.title.empty());
}

TEST(SaveInfo, RefusesOtherSignaturesVersionsAndCutFiles) {
    // Apart from the empty one, each record has a single defect. The version 0 bytes, for example,
    // would be a complete version 1 record, so only the version number can cause the refusal. The
    // empty vector may hand over a null pointer with size 0, so the size has to be checked before
    // the data is touched.
    const std::vector<std::vector<uint8_t>> bad = {
        {},
        {0x12, 1, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // signature
        {0x11, 1, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // version
        {0x11, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},                 // version 0
        {0x11, 1, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 'r', 'e', 'g'},       // region never ends
        {0x11, 1, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2},           // save time cut
    };
    for (const auto& bytes : bad) {
        SSaveInfo info;
        // Filled beforehand to prove that a failed read clears the record instead of leaving old
        // values for the caller.
        info.zone = "left over";
        EXPECT_FALSE(ReadInfo(bytes.data(), bytes.size(), info));
        EXPECT_TRUE(info.zone.empty());
    }
}

// The round trip shows that 80 characters become 59, but not whether the writer or the reader cuts
// them.
TEST(SaveInfo, TitlesKeepFiftyNineCharacters) {
    SSaveInfo info;
    info.title = std::string(80, 'x');
    const std::vector<uint8_t> bytes = WriteInfo(info);
    SSaveInfo back;
    ASSERT_TRUE(ReadInfo(bytes.data(), bytes.size(), back));
    EXPECT_EQ(back.title.size(), kTitleLength);
    EXPECT_EQ(kTitleLength, 59u);
}

TEST(SaveShot, IsExactlyTheTwoHundredFiftySixBy192PictureIn565) {
    std::vector<uint16_t> pixels(256 * 192);
    // The products wrap at 65536, but since 7 is odd all 49152 pixels still differ, so a swapped
    // or shifted pixel would be noticed.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint16_t>(i * 7);
    const std::vector<uint8_t> bytes = WriteShot(pixels);
    ASSERT_EQ(bytes.size(), 98304u);
    // Pixel 1 has the value 7 and starts at byte 2, so its low byte comes first.
    EXPECT_EQ(bytes[2], 7);
    EXPECT_EQ(ReadShot(bytes), pixels);
    EXPECT_TRUE(ReadShot(std::vector<uint8_t>(98303)).empty());
}

// Digits directly after "save" count and later text is ignored, so save7x is 7. A bare save gives
// -1, while a letter suffix or a number too large for the type gives 0.
TEST(SaveSlots, NumbersFoldersAfterSave) {
    const std::vector<std::pair<std::string, int32_t>> cases = {
        {"saveq", 0}, {"savea", 0}, {"saveb", 0}, {"save", -1}, {"save3", 3}, {"save12", 12}, {"save7x", 7},
        {"save99999999999", 0}};
    for (const auto& [name, number] : cases) EXPECT_EQ(SlotNumber(name), number) << name;
}

// A null info makes the folder only, which the slot list reports as broken.
void Touch(const std::filesystem::path& folder, const SSaveInfo* info) {
    std::filesystem::create_directories(folder);
    if (!info) return;
    const std::vector<uint8_t> bytes = WriteInfo(*info);
    std::ofstream(folder / kInfoFile, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                              static_cast<std::streamsize>(bytes.size()));
}

TEST(SaveSlots, ListsSaveFoldersOldestFirstAndMarksThoseWithoutInfo) {
    const auto saves = ui_test::ScratchFolder("slot-list");
    int32_t t = 100;
    for (const char* name : {"saveq", "savea", "save", "save3", "save12"}) {
        SSaveInfo info;
        // Times fall from 100 for saveq to 96 for save12, so oldest first reverses the order in
        // which the folders are made.
        info.saveTime = t--;
        Touch(saves / name, &info);
    }
    Touch(saves / "save5", nullptr);  // no info.sav
    Touch(saves / "current", nullptr);
    std::ofstream(saves / "save40") << "a file, not a folder";
    int32_t highest = -1;
    const std::vector<SSlot> slots = ReadSlots(saves, highest);
    // The plain file save40 does not count, otherwise this would be 40. The folder current is left
    // out of the list as well.
    EXPECT_EQ(highest, 12);
    ASSERT_EQ(slots.size(), 6u);
    // The slot without info comes before the dated ones.
    EXPECT_EQ(slots[0].folder, "save5");
    EXPECT_TRUE(slots[0].broken);
    EXPECT_EQ(slots[1].folder, "save12");
    EXPECT_EQ(slots[5].folder, "saveq");
    EXPECT_FALSE(slots[5].broken);
}

// Three slots share time 5 and fall back to the name, where digits sort before letters: save1,
// save2, savea. The later time 7 puts saveq last.
TEST(SaveSlots, SavesOfTheSameSecondFollowTheirFolderNames) {
    const auto saves = ui_test::ScratchFolder("slot-ties");
    for (const char* name : {"save2", "savea", "save1", "saveq"}) {
        SSaveInfo info;
        info.saveTime = std::string(name) == "saveq" ? 7 : 5;
        Touch(saves / name, &info);
    }
    int32_t highest = 0;
    const std::vector<SSlot> slots = ReadSlots(saves, highest);
    ASSERT_EQ(slots.size(), 4u);
    const std::vector<std::string> order = {slots[0].folder, slots[1].folder, slots[2].folder, slots[3].folder};
    EXPECT_EQ(order, (std::vector<std::string>{"save1", "save2", "savea", "saveq"}));
}

TEST(SaveSlots, GameTimeShowsDayHourAndMinute) {
    struct Case {
        float time;
        int32_t day, hour, minute;
    };
    // Days count from 1 and minutes are cut, not rounded: 49.5 hours are two full days and 1.5
    // hours, so day 3 at 1:30, and 23.99 gives 59.4 minutes, shown as 59.
    for (const Case c : {Case{49.5f, 3, 1, 30}, Case{0.0f, 1, 0, 0}, Case{23.99f, 1, 23, 59}, Case{24.0f, 2, 0, 0}}) {
        int32_t day = 0, hour = 0, minute = 0;
        GameDayTime(c.time, day, hour, minute);
        EXPECT_EQ(day, c.day);
        EXPECT_EQ(hour, c.hour);
        EXPECT_EQ(minute, c.minute);
    }
}

TEST(SaveSlots, ASaveNeedsTheReserveAndTheCurrentZones) {
    const auto saves = ui_test::ScratchFolder("slot-size");
    // A missing current folder adds nothing to the reserve of 1000000 and is not an error.
    EXPECT_EQ(CurrentSavesSize(saves), 1000000u);
    std::filesystem::create_directories(saves / "current");
    // The temporary stream closes at the end of this statement, so all 1234 bytes are in the file
    // before the size is measured.
    std::ofstream(saves / "current" / "z1.sav") << std::string(1234, 'x');
    EXPECT_EQ(CurrentSavesSize(saves), 1001234u);
}

} // namespace
