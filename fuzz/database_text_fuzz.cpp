// The readable source form of the databases (what `dmdb build` reads). The
// first byte picks the database.
#include "fuzz_support.h"
#include "support/sample_databases.h"
#include "rpg/database_text.h"
#include "rpg/unit_database_text.h"

namespace {

// Takes six database types through their text form. Seeds are filled sample databases written as
// text; a run parses text into an empty database and, if that succeeds, writes it out again. The
// selector numbers in the seeds must agree with the switch in the run function.
template <class Db>
FuzzBytes Text() {
    Db db;
    testing_support::Fill(db);
    const std::string text = WriteDatabaseText(db);
    return FuzzBytes(text.begin(), text.end());
}

template <class Db>
void Read(std::string_view text) {
    Db db;
    std::string error;
    // Refused text is an ordinary outcome: the error message is dropped and the partly read
    // database is not written.
    if (ReadDatabaseText(text, db, error)) WriteDatabaseText(db);
}

} // namespace

void DmFuzzSeeds(FuzzSeeds& seeds) {
    seeds.Add("items", fuzz::Selected(0, Text<CItemDatabase>()));
    seeds.Add("spells", fuzz::Selected(1, Text<CSpellDatabase>()));
    seeds.Add("levers", fuzz::Selected(2, Text<CLeverDatabase>()));
    seeds.Add("quests", fuzz::Selected(3, Text<CQuestDatabase>()));
    seeds.Add("units", fuzz::Selected(4, Text<CUnitDatabase>()));
    seeds.Add("perks", fuzz::Selected(5, Text<CPerkDatabase>()));
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    if (size == 0) return;
    // The view is bounded by its length alone; the input has no terminating zero to rely on.
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 6) {
    case 0: Read<CItemDatabase>(text); break;
    case 1: Read<CSpellDatabase>(text); break;
    case 2: Read<CLeverDatabase>(text); break;
    case 3: Read<CQuestDatabase>(text); break;
    case 4: Read<CUnitDatabase>(text); break;
    default: Read<CPerkDatabase>(text); break;
    }
}
