/*
 * Converts four databases to and from text. Each has one visitor template that hands every table's
 * name and records to a callback, and both writing and reading go through it, so the two
 * directions share the same names and order. The public functions only bind a database type to its
 * visitor and pass it to WriteAll or ReadAll.
 */
#include "rpg/database_text.h"

#include "rpg/database_text_form.h"
#include "rpg/item_database.h"
#include "rpg/lever_database.h"
#include "rpg/quest_database.h"
#include "rpg/spell_database.h"

namespace {

using namespace dbtext;

// The callback is called once per table with a different record type, so it must be generic. A new
// table needs a line here to be both written and read; renaming one stops older texts from
// matching.
template <class Fn>
void ItemTables(CItemDatabase& db, Fn fn) {
    fn("materials", db.Materials().Records());
    fn("weapons", db.Weapons().Records());
    fn("armor", db.Armor().Records());
    fn("quickItems", db.QuickItems().Records());
    fn("questItems", db.QuestItems().Records());
    fn("loot", db.Loot().Records());
}

template <class Fn>
void SpellTables(CSpellDatabase& db, Fn fn) {
    fn("prototypes", db.Prototypes().Records());
    fn("runes", db.Runes().Records());
    // The recipe lists are passed directly, without the Records() step of the two tables above.
    fn("containerRecipes", db.ContainerRecipes());
    fn("armorRecipes", db.ArmorRecipes());
    fn("weaponRecipes", db.WeaponRecipes());
}

template <class Fn>
void LeverTables(CLeverDatabase& db, Fn fn) {
    fn("levers", db.Levers().Records());
}

template <class Fn>
void QuestTables(CQuestDatabase& db, Fn fn) {
    fn("quests", db.Quests().Records());
    fn("briefings", db.Briefings().Records());
}

} // namespace

// The database isn't const because the visitor is shared with reading, which fills the same
// records.
std::string WriteDatabaseText(CItemDatabase& db) {
    // A function template can't be passed as an argument by itself, so a generic lambda wraps it.
    return WriteAll(db, [](CItemDatabase& d, auto fn) { ItemTables(d, fn); });
}
std::string WriteDatabaseText(CSpellDatabase& db) {
    return WriteAll(db, [](CSpellDatabase& d, auto fn) { SpellTables(d, fn); });
}
std::string WriteDatabaseText(CLeverDatabase& db) {
    return WriteAll(db, [](CLeverDatabase& d, auto fn) { LeverTables(d, fn); });
}
std::string WriteDatabaseText(CQuestDatabase& db) {
    return WriteAll(db, [](CQuestDatabase& d, auto fn) { QuestTables(d, fn); });
}

bool ReadDatabaseText(std::string_view text, CItemDatabase& db, std::string& error) {
    return ReadAll(text, db, [](CItemDatabase& d, auto fn) { ItemTables(d, fn); }, error);
}
bool ReadDatabaseText(std::string_view text, CSpellDatabase& db, std::string& error) {
    return ReadAll(text, db, [](CSpellDatabase& d, auto fn) { SpellTables(d, fn); }, error);
}
bool ReadDatabaseText(std::string_view text, CLeverDatabase& db, std::string& error) {
    return ReadAll(text, db, [](CLeverDatabase& d, auto fn) { LeverTables(d, fn); }, error);
}
bool ReadDatabaseText(std::string_view text, CQuestDatabase& db, std::string& error) {
    return ReadAll(text, db, [](CQuestDatabase& d, auto fn) { QuestTables(d, fn); }, error);
}
