#pragma once
// The readable source form of the databases (described in docs/databases.md):
// one text per database, tables as "table NAME" sections, each record a
// "record" line followed by one "field value..." line per field. Writing
// prints every field of every record; reading gives a field that a record
// leaves out zero or empty, as the database reader does with a missing chunk.
#include <string>
#include <string_view>

class CItemDatabase;
class CSpellDatabase;
class CLeverDatabase;
class CQuestDatabase;

std::string WriteDatabaseText(CItemDatabase& db);
std::string WriteDatabaseText(CSpellDatabase& db);
std::string WriteDatabaseText(CLeverDatabase& db);
std::string WriteDatabaseText(CQuestDatabase& db);

// Each replaces the tables that the text names (a table the text leaves out
// becomes empty) and rebuilds the indexes. False with "line N: reason" in
// `error` on the first fault; the database is then left empty.
bool ReadDatabaseText(std::string_view text, CItemDatabase& db, std::string& error);
bool ReadDatabaseText(std::string_view text, CSpellDatabase& db, std::string& error);
bool ReadDatabaseText(std::string_view text, CLeverDatabase& db, std::string& error);
bool ReadDatabaseText(std::string_view text, CQuestDatabase& db, std::string& error);
