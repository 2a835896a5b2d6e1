/*
 * Converts the units and perks databases to and from their text form. One template per database
 * lists its tables by name. Writing and reading both walk that list, through WriteAll and ReadAll,
 * so a table added there reaches both directions.
 */
#include "rpg/unit_database_text.h"

#include "rpg/database_text_form.h"
#include "rpg/perk_database.h"
#include "rpg/unit_database.h"

namespace {

using namespace dbtext;

// Tables in the order the member stores them.
template <class Fn>
void UnitTables(CUnitDatabase& db, Fn fn) {
    fn("bodyParts", db.BodyParts().Records());
    fn("models", db.Models().Records());
    fn("prototypes", db.Prototypes().Records());
    fn("heroes", db.HeroRecords().Records());
}

template <class Fn>
void PerkTables(CPerkDatabase& db, Fn fn) {
    fn("skills", db.Skills());
    fn("perks", db.Perks());
}

} // namespace

std::string WriteDatabaseText(CUnitDatabase& db) {
    // The generic lambda is needed because a function template such as UnitTables cannot itself be
    // passed as an argument.
    return WriteAll(db, [](CUnitDatabase& d, auto fn) { UnitTables(d, fn); });
}
std::string WriteDatabaseText(CPerkDatabase& db) {
    return WriteAll(db, [](CPerkDatabase& d, auto fn) { PerkTables(d, fn); });
}

bool ReadDatabaseText(std::string_view text, CUnitDatabase& db, std::string& error) {
    return ReadAll(text, db, [](CUnitDatabase& d, auto fn) { UnitTables(d, fn); }, error);
}
bool ReadDatabaseText(std::string_view text, CPerkDatabase& db, std::string& error) {
    return ReadAll(text, db, [](CPerkDatabase& d, auto fn) { PerkTables(d, fn); }, error);
}
