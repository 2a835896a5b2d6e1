// Stored forms of a party's state: game-state variables, player relations and
// water levels. The first byte picks the reader.
#include "fuzz_support.h"
#include "world/game_state_vars.h"
#include "world/player_relations.h"
#include "world/water_levels.h"

namespace {

// ReadAndApply needs a terrain to hand its levels to. This one drops them, so only the reading and
// the calls are exercised.
class Terrain : public IWaterTerrain {
public:
    void SetWaterLevel(int32_t, float) override {}
};

} // namespace

void DmFuzzSeeds(FuzzSeeds& seeds) {
    CGameStateVars vars;
    for (int i = 0; i < 4; ++i) vars.SetVar("q.v" + std::to_string(i), static_cast<float>(i + 1));
    // The selector numbers here and below have to match the cases in DmFuzzOne: 0 for variables, 1
    // for relations, 2 for water.
    seeds.Add("vars", fuzz::Selected(0, fuzz::Written([&](CStream& s) { vars.Write(s); })));
    CPlayerRelations relations;
    seeds.Add("relations", fuzz::Selected(1, fuzz::Written([&](CStream& s) { relations.Write(s); })));
    CWaterLevels water;
    water.SetTarget(1, 5.0f, 3);
    water.SetTarget(2, -1.0f, 1);
    seeds.AddWithLargeClaims("water", fuzz::Selected(2, fuzz::Written([&](CStream& s) { water.Write(s); })), {1});
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    // This test has to come first: data[0] would not exist, and size - 1 would wrap round to a
    // huge length.
    if (size == 0) return;
    CMemoryStream stream = fuzz::StreamOf(data + 1, size - 1);
    // Any first byte picks a reader: 5 leaves 2 and lands in the default case, the water levels.
    switch (data[0] % 3) {
    case 0: {
        CGameStateVars vars;
        vars.Read(stream);
        break;
    }
    case 1: {
        CPlayerRelations relations;
        relations.Read(stream);
        break;
    }
    default: {
        CWaterLevels water;
        Terrain terrain;
        water.ReadAndApply(stream, terrain);
        break;
    }
    }
}
