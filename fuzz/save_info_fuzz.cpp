// The save slot description "info.sav" of every version.
#include "fuzz_support.h"
#include "screens/save_slots.h"

void DmFuzzSeeds(FuzzSeeds& seeds) {
    SSaveInfo info;
    info.gameTime = 49.5f;
    info.region = "isle";
    info.zone = "z1";
    info.saveTime = 1700000000;
    info.title = "Before the gate";
    FuzzBytes bytes = save_slots::WriteInfo(info);
    seeds.Add("v3", bytes);
    fuzz::PutU32(bytes, 4, 2);
    seeds.Add("v2", bytes);
    fuzz::PutU32(bytes, 4, 1);
    seeds.Add("v1", bytes);
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    SSaveInfo info;
    if (save_slots::ReadInfo(data, size, info)) {
        // What was read writes back and reads the same.
        const FuzzBytes again = save_slots::WriteInfo(info);
        SSaveInfo back;
        if (!save_slots::ReadInfo(again.data(), again.size(), back) || back.zone != info.zone ||
            back.region != info.region)
            __builtin_trap();
    }
}
