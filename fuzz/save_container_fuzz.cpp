// The save container of zone saves, "scenario.sav", "mission.sav" and party
// files, in every version a reader accepts.
#include "fuzz_support.h"
#include "world/save_container.h"

void DmFuzzSeeds(FuzzSeeds& seeds) {
    CMemoryStream payload;
    for (int i = 0; i < 200; ++i) payload.WriteInt32(i % 7);
    payload.WriteSz("a saved zone");
    for (int32_t version : {kSaveOldestVersion, 100, 110, kSaveVersion}) {
        CMemoryStream file;
        payload.Seek(0);
        if (!WriteSaveContainer(file, kSaveSignatureZone, version, payload)) continue;
        // Signature and version, then the checksum or the compressed length.
        seeds.AddWithLargeClaims("v" + std::to_string(version), fuzz::BytesOf(file), {0, 4, 8, 12, 13});
    }
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    CMemoryStream source = fuzz::StreamOf(data, size);
    CMemoryStream target;
    ReadSaveContainer(target, kSaveSignatureZone, kSaveVersion, kSaveOldestVersion, source);
}
