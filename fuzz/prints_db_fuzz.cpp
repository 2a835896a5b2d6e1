// The prints database ("prints.db"): a keyed chunk archive of three tables,
// read whole, asked for every material in every table, and written again.
#include "fuzz_support.h"
#include "terrain/prints_database.h"

void DmFuzzSeeds(FuzzSeeds& seeds) {
    CPrintsDatabase db;
    db.Blood().push_back({"Grass", {0.9f, 100, 40}, {0.5f, 50, 20}});
    db.Blood().push_back({"Ground", {0.8f, 200, 40}, {0.4f, 50, 20}});
    CFootPrintParams foot;
    foot.name = "Grass";
    foot.fair = {0.3f, 60, 20};
    foot.third = {0.2f, 30, 10};
    db.Foot().push_back(foot);
    db.Fire().push_back({"Grass", {1.0f, 300, 100}, {1.0f, 100, 50}});
    seeds.Add("prints", db.WriteImage());
    seeds.Add("empty", FuzzBytes{});
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    CPrintsDatabase db;
    db.ReadImage(data, size);
    SPrintParams params;
    for (int32_t table = 0; table <= 4; ++table)
        for (int32_t material = -1; material <= 17; ++material)
            for (bool wet : {false, true}) db.GetParams(table, material, wet, params);
    db.WriteImage();
}
