// The stored form of a unit's perception record: lists of object ids, the
// danger point, ignore pairs and delayed sounds with their texts. Ids 1 to 3
// name units; the rest name nothing and are dropped.
#include "../tests/ai/sense_test_support.h"
#include "fuzz_support.h"

namespace {

struct Units {
    Units() : a(1, 1, 1.0f, 1.0f), b(2, 2, 2.0f, 2.0f), c(3, 1, 3.0f, 3.0f) {}
    ISenseUnit* Resolve(int32_t id) {
        switch (id) {
        case 1: return &a;
        case 2: return &b;
        case 3: return &c;
        default: return nullptr;
        }
    }
    sense_test::FakeSenseUnit a;
    sense_test::FakeSenseUnit b;
    sense_test::FakeSenseUnit c;
};

} // namespace

void DmFuzzSeeds(FuzzSeeds& seeds) {
    Units units;
    CUnitPerception p;
    p.Candidates().emplace_back(&units.a);
    p.Seen().emplace_back(&units.b);
    p.Corpses().emplace_back(&units.c);
    p.AllyCorpses().emplace_back(&units.c);
    p.NoteDangerPoint({1.0f, 2.0f, 0.0f}, 900, -3);
    p.Ignore(units.b, 20);
    p.AddDelayedSound({1.0f, 2.0f, 3.0f}, 26, "Unit 1 heard unit 2");
    p.AddDelayedEvent(5, 30, "");
    const FuzzBytes written = fuzz::Written([&](CStream& s) { p.Write(s); });
    seeds.AddWithLargeClaims("record", written, {0, 8, 16, 24});
    p.Reset();
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    Units units;
    CMemoryStream stream = fuzz::StreamOf(data, size);
    CUnitPerception p;
    p.Read(stream, [&](int32_t id) { return units.Resolve(id); });
    CMemoryStream out;
    p.Write(out);
    p.Reset();
}
