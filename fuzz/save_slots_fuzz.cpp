// The slot list read over a "saves" folder of damaged slots: the input is cut
// at 0xFF bytes into slots, each a folder name line and the rest its
// "info.sav" ("-" alone: a folder without one; "*" first: a "shot.sav" of the
// rest), then the folder is listed and each slot's picture read.
#include <string>

#include "fuzz_support.h"
#include "platform/file.h"
#include "screens/save_slots.h"

namespace {

FuzzBytes Slot(const std::string& name, const FuzzBytes& info) {
    FuzzBytes out(name.begin(), name.end());
    out.push_back('\n');
    out.insert(out.end(), info.begin(), info.end());
    return out;
}

} // namespace

void DmFuzzSeeds(FuzzSeeds& seeds) {
    SSaveInfo info;
    info.zone = "z1";
    info.title = "t";
    FuzzBytes all;
    for (const char* name : {"saveq", "save3", "save12"}) {
        info.saveTime += 5;
        const FuzzBytes slot = Slot(name, save_slots::WriteInfo(info));
        all.insert(all.end(), slot.begin(), slot.end());
        all.push_back(0xFF);
    }
    const FuzzBytes broken = Slot("save5", {'-'});
    all.insert(all.end(), broken.begin(), broken.end());
    all.push_back(0xFF);
    const FuzzBytes shot = Slot("save6", FuzzBytes(1 + save_slots::kShotBytes, '*'));
    all.insert(all.end(), shot.begin(), shot.end());
    seeds.Add("slots", all);
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    const std::filesystem::path saves = fuzz::ScratchFolder() / "saves";
    std::error_code ec;
    std::filesystem::remove_all(saves, ec);
    std::filesystem::create_directories(saves, ec);
    size_t at = 0;
    for (int slots = 0; at < size && slots < 32; ++slots) {
        size_t end = at;
        while (end < size && data[end] != 0xFF) ++end;
        const uint8_t* line = data + at;
        size_t n = 0;
        while (at + n < end && line[n] != '\n') ++n;
        // Plain names only: the fuzzer picks the folder's name, not its place.
        std::string name = "save";
        for (size_t i = 0; i < n && name.size() < 24; ++i) {
            const char c = static_cast<char>(line[i]);
            if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) name += c;
        }
        const std::filesystem::path folder = saves / name;
        std::filesystem::create_directories(folder, ec);
        const size_t bodyAt = std::min(at + n + 1, end);
        const FuzzBytes body(data + bodyAt, data + end);
        if (!body.empty() && body[0] == '*')
            platform::WriteWholeFile(folder / save_slots::kShotFile, body.data() + 1, body.size() - 1);
        else if (!(body.size() == 1 && body[0] == '-'))
            platform::WriteWholeFile(folder / save_slots::kInfoFile, body.data(), body.size());
        at = end + 1;
    }
    int32_t highest = 0;
    for (const save_slots::SSlot& slot : save_slots::ReadSlots(saves, highest))
        save_slots::ReadShot(save_slots::ReadSmallFile(saves / slot.folder / save_slots::kShotFile,
                                                       save_slots::kShotBytes));
}
