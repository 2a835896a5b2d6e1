// Database images (members of "database.res"): items, spells, levers, quests,
// units and perks. The first byte picks the database.
#include "fuzz_support.h"
#include "support/sample_databases.h"

namespace {

template <class Db>
FuzzBytes Image() {
    Db db;
    testing_support::Fill(db);
    return db.WriteImage();
}

template <class Db>
void Read(const uint8_t* data, size_t size) {
    Db db;
    db.ReadImage(data, size);
}

} // namespace

void DmFuzzSeeds(FuzzSeeds& seeds) {
    // The first section's length code and the first record's size.
    const std::initializer_list<size_t> claims{2, 7};
    seeds.AddWithLargeClaims("items", fuzz::Selected(0, Image<CItemDatabase>()), claims);
    seeds.AddWithLargeClaims("spells", fuzz::Selected(1, Image<CSpellDatabase>()), claims);
    seeds.AddWithLargeClaims("levers", fuzz::Selected(2, Image<CLeverDatabase>()), claims);
    seeds.AddWithLargeClaims("quests", fuzz::Selected(3, Image<CQuestDatabase>()), claims);
    seeds.AddWithLargeClaims("units", fuzz::Selected(4, Image<CUnitDatabase>()), claims);
    seeds.AddWithLargeClaims("perks", fuzz::Selected(5, Image<CPerkDatabase>()), claims);
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    if (size == 0) return;
    switch (data[0] % 6) {
    case 0: Read<CItemDatabase>(data + 1, size - 1); break;
    case 1: Read<CSpellDatabase>(data + 1, size - 1); break;
    case 2: Read<CLeverDatabase>(data + 1, size - 1); break;
    case 3: Read<CQuestDatabase>(data + 1, size - 1); break;
    case 4: Read<CUnitDatabase>(data + 1, size - 1); break;
    default: Read<CPerkDatabase>(data + 1, size - 1); break;
    }
}
