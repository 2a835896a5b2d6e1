// Stored forms of units: the parameter record (every stream version), the
// hit-point record and lock records. The first byte picks the reader, the
// second the stream version of the parameter record.
#include "fuzz_support.h"
#include "rpg/unit_base_record.h"
#include "rpg/unit_rules.h"
#include "rpg/unit_stats.h"

void DmFuzzSeeds(FuzzSeeds& seeds) {
    CUnitStats stats;
    const FuzzBytes written = fuzz::Written([&](CStream& s) { stats.Write(s); });
    for (uint8_t version : {0, 1, 2, 3}) {
        FuzzBytes input{version};
        input.insert(input.end(), written.begin(), written.end());
        seeds.Add("stats" + std::to_string(version), fuzz::Selected(0, input));
    }
    CUnitBaseRecord record;
    seeds.Add("base", fuzz::Selected(1, fuzz::Written([&](CStream& s) { record.Write(s); })));
    CLockRecord lock;
    seeds.Add("lock", fuzz::Selected(2, fuzz::Written([&](CStream& s) { lock.Write(s); })));
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    if (size < 2) return;
    CMemoryStream stream = fuzz::StreamOf(data + 2, size - 2);
    switch (data[0] % 3) {
    case 0: {
        // Older streams hold shorter prefixes of the record.
        static const int32_t kVersions[] = {kStreamNoVersion, 66, 68, 79, 98, 116};
        stream.SetVersion(kVersions[data[1] % (sizeof kVersions / sizeof kVersions[0])]);
        CUnitStats stats;
        stats.Read(stream);
        break;
    }
    case 1: {
        CUnitBaseRecord record;
        record.Read(stream);
        break;
    }
    default: {
        CLockRecord lock;
        lock.Read(stream);
        break;
    }
    }
}
