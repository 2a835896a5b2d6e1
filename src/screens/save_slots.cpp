/*
 * Turns a slot's description and picture into bytes and back, and scans the saves folder for the
 * slots to list. WriteInfo and WriteShot build their bytes in memory, while ReadSlots goes the
 * other way: it loads each slot's info through ReadSmallFile and hands it to ReadInfo. The write
 * and read pairs must change together, since both fix the field order and byte order by hand. No
 * state is kept between calls, and a missing or malformed file gives an empty result.
 */
#include "screens/save_slots.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

namespace save_slots {

namespace {

// Stores the low byte first, whatever the machine's own order: 273 becomes 17, 1, 0, 0.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutText(std::vector<uint8_t>& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

// A forward reader that refuses to pass the end of the bytes.
struct Cursor {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool Get32(uint32_t& v) {
        // `at` never passes `size`, so the subtraction cannot wrap. A refused read leaves `at`
        // where it was.
        if (size - at < 4) return false;
        v = uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
            uint32_t(data[at + 3]) << 24;
        at += 4;
        return true;
    }
    bool GetText(std::string& text) {
        // The search stops at the end of the data, so a text without its zero byte is refused
        // rather than read past the buffer.
        const void* end = std::memchr(data + at, 0, size - at);
        if (!end) return false;
        const size_t n = static_cast<const uint8_t*>(end) - (data + at);
        text.assign(reinterpret_cast<const char*>(data + at), n);
        at += n + 1;
        return true;
    }
};

} // namespace

std::vector<uint8_t> WriteInfo(const SSaveInfo& info) {
    std::vector<uint8_t> out;
    Put32(out, kInfoSignature);
    Put32(out, kInfoVersion);
    uint32_t time;
    // The float's bits are copied unchanged, so ReadInfo gets back exactly the same value.
    std::memcpy(&time, &info.gameTime, 4);
    Put32(out, time);
    PutText(out, info.region);
    PutText(out, info.zone);
    Put32(out, static_cast<uint32_t>(info.saveTime));
    PutText(out, info.title.substr(0, kTitleLength));
    return out;
}

bool ReadInfo(const uint8_t* data, size_t size, SSaveInfo& info) {
    info = SSaveInfo();
    if (!data) return false;
    Cursor in{data, size};
    // Fields go into a local copy and reach `info` only when all are read, so a file cut off
    // halfway leaves `info` empty, not half filled.
    SSaveInfo read;
    uint32_t signature = 0, version = 0, time = 0;
    if (!in.Get32(signature) || signature != kInfoSignature || !in.Get32(version) || version < 1 ||
        version > kInfoVersion)
        return false;
    if (!in.Get32(time) || !in.GetText(read.region) || !in.GetText(read.zone)) return false;
    std::memcpy(&read.gameTime, &time, 4);
    // Each version adds its field at the end, so what an older file lacks keeps its default:
    // version 1 gives a save time of 0 and an empty title.
    if (version >= 2) {
        uint32_t saved = 0;
        if (!in.Get32(saved)) return false;
        read.saveTime = static_cast<int32_t>(saved);
    }
    if (version >= 3) {
        if (!in.GetText(read.title)) return false;
        if (read.title.size() > kTitleLength) read.title.resize(kTitleLength);
    }
    info = std::move(read);
    return true;
}

std::vector<uint8_t> WriteShot(const std::vector<uint16_t>& pixels) {
    // The result has kShotBytes bytes whatever the input: missing pixels stay zero and extra ones
    // are dropped, because ReadShot refuses any other size.
    std::vector<uint8_t> out(kShotBytes, 0);
    const size_t n = std::min(pixels.size(), kShotBytes / 2);
    for (size_t i = 0; i < n; ++i) {
        out[2 * i] = static_cast<uint8_t>(pixels[i]);
        out[2 * i + 1] = static_cast<uint8_t>(pixels[i] >> 8);
    }
    return out;
}

std::vector<uint16_t> ReadShot(const std::vector<uint8_t>& bytes) {
    if (bytes.size() != kShotBytes) return {};
    std::vector<uint16_t> pixels(kShotBytes / 2);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return pixels;
}

// "save12" and "save12b" give 12, "saveq" gives 0, "save-3" gives -3 and "save" gives -1. The
// prefix is not checked here; ReadSlots does that before it calls.
int32_t SlotNumber(const std::string& folder) {
    if (folder.size() <= 4) return -1;
    // The leading digits after "save", as a C conversion reads them.
    int64_t value = 0;
    size_t i = 4;
    const bool negative = folder[i] == '-';
    if (folder[i] == '-' || folder[i] == '+') ++i;
    for (; i < folder.size() && folder[i] >= '0' && folder[i] <= '9'; ++i) {
        value = value * 10 + (folder[i] - '0');
        // Tested after every digit, so a long run of digits cannot overflow the 64-bit value.
        if (value > INT32_MAX) return 0;
    }
    return static_cast<int32_t>(negative ? -value : value);
}

bool IsReservedSlot(const std::string& folder) {
    return folder == kQuickSave || folder == kEnterSave || folder == kExitSave;
}

std::vector<uint8_t> ReadSmallFile(const std::filesystem::path& path, size_t limit) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return {};
    const auto size = std::filesystem::file_size(path, ec);
    // The limit is tested before the buffer is allocated, so an oversized file costs no memory.
    if (ec || size > limit) return {};
    std::ifstream file(path, std::ios::binary);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (!file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) return {};
    return bytes;
}

std::vector<SSlot> ReadSlots(const std::filesystem::path& saves, int32_t& highest) {
    highest = 0;
    std::vector<SSlot> slots;
    std::error_code ec;
    std::filesystem::directory_iterator it(saves, ec), end;
    // `ec` belongs to the walk alone: a missing folder sets it and the list stays empty. Checks on
    // single entries use `kind`, so a failure there does not end the loop.
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The prefix and number are taken from a lower-case copy, while the slot keeps the
        // spelling found on disk.
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::error_code kind;
        if (lower.compare(0, 4, "save") != 0 || !it->is_directory(kind)) continue;
        SSlot slot;
        slot.folder = name;
        const std::filesystem::path info = it->path() / kInfoFile;
        if (std::filesystem::is_regular_file(info, kind)) {
            const std::vector<uint8_t> bytes = ReadSmallFile(info, kMaxInfoSize);
            // The result is not needed: a slot whose info cannot be read stays listed with default
            // info, and its save time of 0 sorts it ahead of later ones.
            ReadInfo(bytes.data(), bytes.size(), slot.info);
        } else {
            slot.broken = true;
        }
        // Starting from 0, `highest` is not lowered by the -1 of a bare "save" or by a negative
        // number.
        highest = std::max(highest, SlotNumber(lower));
        slots.push_back(std::move(slot));
    }
    // Saves made in the same second keep the order of their folder names,
    // not the order the file system happens to list them in.
    std::sort(slots.begin(), slots.end(), [](const SSlot& a, const SSlot& b) {
        if (a.info.saveTime != b.info.saveTime) return a.info.saveTime < b.info.saveTime;
        return a.folder < b.folder;
    });
    return slots;
}

// For 25.5 hours there are 1530 minutes: 1530 / 1440 + 1 is day 2, and the remaining 90 minutes
// give 1:30.
void GameDayTime(float gameTime, int32_t& day, int32_t& hour, int32_t& minute) {
    const double minutes = std::trunc(static_cast<double>(gameTime) * 60.0);
    // The clamp keeps the day within 32 bits, and a time that is not finite counts as 0, which is
    // day 1 at 0:00.
    const int64_t m = std::isfinite(minutes) ? static_cast<int64_t>(std::clamp(minutes, -2e12, 2e12)) : 0;
    day = static_cast<int32_t>(m / 1440 + 1);
    hour = static_cast<int32_t>((m % 1440) / 60);
    minute = static_cast<int32_t>(m % 60);
}

uint64_t CurrentSavesSize(const std::filesystem::path& saves) {
    // Counting from the reserve means that a missing "current" folder still asks for kSaveReserve
    // bytes.
    uint64_t total = kSaveReserve;
    std::error_code ec;
    std::filesystem::recursive_directory_iterator it(saves / "current", ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        if (it->is_regular_file(kind)) total += it->file_size(kind);
    }
    return total;
}

} // namespace save_slots
