// The saved state of a unit's server part: the two animation queues, the
// movement order, the action sequence, both actions, the stats, the item
// spells and the later fields of newer versions. The first byte picks the
// stream version.
#include "fuzz_support.h"
#include "units/unit_server.h"

namespace {

constexpr int32_t kVersions[] = {kStreamNoVersion, 66, 68, 71, 72, 74, 76, 80, 84, 104, 105, 115, 116};

} // namespace

void DmFuzzSeeds(FuzzSeeds& seeds) {
    CUnitServer part;
    part.Create();
    part.CurrentAction().kind = CUnitAction::kAttack;
    part.CurrentAction().parameter = CUnitAction::kAnyPart;
    const FuzzBytes written = fuzz::Written([&](CStream& s) { part.Write(s); });
    for (uint8_t version = 0; version < sizeof kVersions / sizeof kVersions[0]; ++version)
        seeds.Add("state" + std::to_string(kVersions[version]), fuzz::Selected(version, written));
    // The animation queue's entry count (after the two flag bytes) claiming
    // more entries than any stream holds.
    FuzzBytes huge = written;
    fuzz::PutU32(huge, 2, 0x7FFFFFFFu);
    seeds.Add("huge-queue", fuzz::Selected(0, huge));
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    if (size < 1) return;
    CMemoryStream stream = fuzz::StreamOf(data + 1, size - 1);
    stream.SetVersion(kVersions[data[0] % (sizeof kVersions / sizeof kVersions[0])]);
    CUnitServer part;
    part.Create();
    if (part.ReadPending(stream)) part.CommitPending();
}
