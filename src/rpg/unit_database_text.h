#pragma once
// The readable source form (docs/databases.md) of the units and perks
// databases, in the same form as the other databases: "table NAME" sections,
// "record" lines and one "field value..." line per field; the fields of a
// model's body parts and a prototype's loot money read "bodyPart0.name",
// "firstMoney.chance" and so on.
#include <string>
#include <string_view>

class CUnitDatabase;
class CPerkDatabase;

std::string WriteDatabaseText(CUnitDatabase& db);
std::string WriteDatabaseText(CPerkDatabase& db);

// Each replaces the tables that the text names (a table the text leaves out
// becomes empty), rebuilds the indexes and resolves the units database's
// positions by name. False with "line N: reason" in `error` on the first
// fault; the database is then left empty.
bool ReadDatabaseText(std::string_view text, CUnitDatabase& db, std::string& error);
bool ReadDatabaseText(std::string_view text, CPerkDatabase& db, std::string& error);
