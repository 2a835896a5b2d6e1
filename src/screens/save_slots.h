#pragma once
// Save slots: the folders under "saves" that hold one saved game each, and
// the two small files that describe a slot to the player: "info.sav" (game
// time, region, zone, save time, title) and "shot.sav" (a 256 x 192 picture
// in 5-6-5 pixels, rows top first). Folder names: "saveq" the quick save,
// "savea" and "saveb" the automatic saves, "save<number>" the player's.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct SSaveInfo {
    float gameTime = 0.0f;  // hours
    std::string region;
    std::string zone;
    int32_t saveTime = 0;  // seconds since 1970
    std::string title;
};

namespace save_slots {

constexpr uint32_t kInfoSignature = 273;
constexpr uint32_t kInfoVersion = 3;
constexpr const char* kInfoFile = "info.sav";
constexpr const char* kShotFile = "shot.sav";
constexpr int32_t kShotWidth = 256;
constexpr int32_t kShotHeight = 192;
constexpr size_t kShotBytes = size_t(kShotWidth) * kShotHeight * 2;
// The title field holds this many characters and its terminating byte.
constexpr size_t kTitleLength = 59;
// "info.sav" files larger than this are not read.
constexpr size_t kMaxInfoSize = 1 << 16;
// Room a save needs besides what the zones of the game in progress hold.
constexpr uint64_t kSaveReserve = 1000000;

constexpr const char* kQuickSave = "saveq";
constexpr const char* kEnterSave = "savea";
constexpr const char* kExitSave = "saveb";

std::vector<uint8_t> WriteInfo(const SSaveInfo& info);
// Versions 1 to 3; version 1 ends after the zone, version 2 after the save
// time. False (and `info` empty) for another signature or version, or a file
// that ends inside a field.
bool ReadInfo(const uint8_t* data, size_t size, SSaveInfo& info);

// The picture as the bytes of "shot.sav" and back; a file of another size
// gives no picture.
std::vector<uint8_t> WriteShot(const std::vector<uint16_t>& pixels);
std::vector<uint16_t> ReadShot(const std::vector<uint8_t>& bytes);

// The number a slot folder takes part in the numbering with: the value of
// what follows "save" (0 for the reserved slots and what is no number), -1
// for a name of four characters or fewer.
int32_t SlotNumber(const std::string& folder);
bool IsReservedSlot(const std::string& folder);

struct SSlot {
    std::string folder;
    SSaveInfo info;
    bool broken = false;  // no "info.sav": listed, never loaded
};

// The slot folders of "saves", oldest save first, and the highest slot
// number among them (0 when there is none).
std::vector<SSlot> ReadSlots(const std::filesystem::path& saves, int32_t& highest);

// Whole minutes of the game time as day (from 1), hour and minute.
void GameDayTime(float gameTime, int32_t& day, int32_t& hour, int32_t& minute);

// The room a save needs: the reserve and every file of "saves\current".
uint64_t CurrentSavesSize(const std::filesystem::path& saves);

// Reads a whole small file; empty when it is missing or larger than `limit`.
std::vector<uint8_t> ReadSmallFile(const std::filesystem::path& path, size_t limit);

} // namespace save_slots
