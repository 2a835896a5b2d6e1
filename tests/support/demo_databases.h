#pragma once
// The demo data's databases (perks, units, spells, items), loaded from the
// built demo data folder with the AI parameters reset first: what tests that
// play on the demo content start from.
#include <string>

#include "ai/ai_parameters.h"
#include "rpg/item_database.h"
#include "rpg/spell_database.h"
#include "units/perk_database.h"
#include "units/unit_database.h"

namespace testing_support {

inline std::string DemoResourcesFolder() { return std::string(DM_DEMO_DATA_DIR) + "/res/"; }

// True when every database loaded.
inline bool LoadDemoDatabases() {
    g_AIParameters.Reset();
    const std::string folder = DemoResourcesFolder();
    return GetPerkDatabase().LoadPerkDatabase(folder, "database.res") &&
           GetUnitDatabase().LoadUnitDatabase(folder, "database.res") &&
           GetSpellDatabase().LoadSpellDatabase(folder, "database.res") &&
           GetItemDatabase().LoadItemDatabase(folder, "database.res");
}

// Empties what LoadDemoDatabases filled.
inline void ClearDemoDatabases() {
    GetItemDatabase().Clear();
    GetSpellDatabase().Clear();
    GetUnitDatabase().Clear();
    GetPerkDatabase().Clear();
}

} // namespace testing_support
